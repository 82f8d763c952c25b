// The password rules, the password settings, hashes and the forms a stored value can take, and
// the change-password dialog.
#include "DbTestKit.h"
#include "FormChPwd.h"
#include "LegacyCipher.h"
#include "ModalAnswerer.h"
#include "Passwords.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Lowest hashing limits, 1 pass and 8192 bytes, so that the many hashes made below cost little.
// The other fields keep their defaults, and rows rely on that: the initial password stays
// "50827364" and the only legacy key form is lkfBase40.
TPasswordSettings fastSettings()
{
    TPasswordSettings settings;
    settings.OpsLimit = TPasswordSettings::MinOpsLimit;
    settings.MemLimit = TPasswordSettings::MinMemLimit;
    return settings;
}

// These seven texts are compared whole with what NewPasswordError returns, and two of them also
// with the text of a message box, so a change in wording, punctuation or the line break in kLength
// must be made here too.
const QString kWrongCurrent = QStringLiteral("Введен неверный текущий пароль!");
const QString kNoConfirmation
    = QStringLiteral("Подтверждение пароля не совпадает с введенным паролем!");
const QString kSameAsCurrent = QStringLiteral("Введенный пароль совпадает с текущим паролем!");
const QString kInitial
    = QStringLiteral("Введенный пароль не удовлетворяет требованиям безопасности!");
const QString kLength
    = QStringLiteral("Недопустимая длина пароля!\nМинимальная длина пароля 4 символов.");
const QString kRepeats = QStringLiteral("В введенном пароле обнаружены повторяющие символы!");
const QString kSequence = QStringLiteral("В введенном пароле обнаружены последовательные символы!");

// Fills the dialog's three edits and presses OK once the current event is handled, so that a box
// it opens is answered by the answerer's next action.
void fillAndPressOk(TFormChPwd *dialog, const QString &current, const QString &newPassword,
    const QString &confirmation)
{
    dialog->OldPwdEdit->setText(current);
    // Typing adds to what the edit already holds. The forced-change test fills the same dialog
    // twice, and without the clearing the second attempt would be joined to the "x9z" of the
    // first.
    dialog->NewPwdEdit->clear();
    KTest::ModalAnswerer::typeText(dialog->NewPwdEdit, newPassword);
    dialog->CnfPwdEdit->clear();
    KTest::ModalAnswerer::typeText(dialog->CnfPwdEdit, confirmation);
    QTimer::singleShot(0, dialog->OkBtn, &QPushButton::click);
}

// Counts the close hook: a refused close must not run it.
class TCountingChPwd : public TFormChPwd
{
public:
    using TFormChPwd::TFormChPwd;
    int closes = 0;

protected:
    // The override still calls the base method, so the dialog does its own closing work and
    // behaves just as the plain class does.
    void DoneFormData() override
    {
        ++closes;
        TFormChPwd::DoneFormData();
    }
};

// The folder for pictures of the dialog. With the variable unset the result is empty, and the test
// that asks for it then skips the picture.
QString shotFolder()
{
    return qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
}

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills a table first, and
// the slot of the same name then runs once for each row, fetching the columns by name. The values
// of a row must follow the order of its addColumn calls.
class TestPasswordPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rules in order: current, confirmation, same as current, initial, length, repeats,
    // sequences. Typed current is "Mn4kp#" unless the row is about it.
    void rulesInOrder_data()
    {
        QTest::addColumn<bool>("currentMatches");
        QTest::addColumn<QString>("typedCurrent");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        const QString current = QStringLiteral("Mn4kp#");
        // Rows made here have a correct current password and a confirmation equal to the new
        // password, so the first two rules cannot fire and the expected text comes from a later
        // one. An empty expected text means that the password is accepted.
        auto row = [&](const char *name, const QString &newPassword, const QString &error) {
            QTest::newRow(name) << true << current << newPassword << newPassword << error;
        };
        // This input breaks several rules at once: the current password is wrong, "aaa" differs
        // from "b", and "aaa" is both short and repeated. Only the first broken rule may be
        // reported.
        QTest::newRow("wrong current comes first")
            << false << QStringLiteral("wrong") << QStringLiteral("aaa") << QStringLiteral("b")
            << kWrongCurrent;
        QTest::newRow("confirmation differs") << true << current << QStringLiteral("Tr7#kLm2")
                                              << QStringLiteral("Tr7#kLm3") << kNoConfirmation;
        QTest::newRow("confirmation differs in case")
            << true << current << QStringLiteral("Tr7#kLm2") << QStringLiteral("tr7#kLm2")
            << kNoConfirmation;
        // "Mn4kp#" passes the length, repeat and sequence rules, so nothing but the comparison
        // with the current password can refuse it.
        row("same as current", current, kSameAsCurrent);
        // Eight characters without a repeat or a sequence: only the rule about the initial
        // password stands in the way.
        row("the initial password", QStringLiteral("50827364"), kInitial);
        row("three characters", QStringLiteral("x9z"), kLength);
        // An empty password equals its empty confirmation and differs from the current one, so it
        // gets as far as the length rule.
        row("empty", QString(), kLength);
        row("short and repeated: length first", QStringLiteral("aaa"), kLength);
        // The lower boundary: three characters are refused in the row "three characters", four are
        // accepted here.
        row("four characters are enough", QStringLiteral("x9zq"), QString());
        row("one letter three times at the start", QStringLiteral("aaaK7p"), kRepeats);
        row("a digit three times inside", QStringLiteral("Kp777x"), kRepeats);
        row("Cyrillic letter three times", QStringLiteral("4жжжq"), kRepeats);
        // A repeat needs three equal characters side by side. Here each of a, b and 1 occurs
        // twice, so no three neighbours are equal.
        row("two and two are no run", QStringLiteral("aabb11"), QString());
        row("first three letters of the alphabet", QStringLiteral("abcd"), kSequence);
        // A sequence must be three neighbouring characters. The triples here are "ab5", "b5c" and
        // "5cd", and none of them is a run, although a, b, c and d all appear in order.
        row("digit between the second and the third", QStringLiteral("ab5cd"), QString());
        // A run counts only when all of it is in one case: "Qwe" is neither the lower-case "qwe"
        // nor the upper-case "QWE", which the next two rows refuse.
        row("keyboard row with case", QStringLiteral("Qwe1"), QString());
        row("keyboard row lower case", QStringLiteral("qwe1"), kSequence);
        row("keyboard row upper case", QStringLiteral("QWE1"), kSequence);
        row("mixed case alphabet", QStringLiteral("aBc1"), QString());
        row("upper-case alphabet", QStringLiteral("9XYZ"), kSequence);
        row("Cyrillic alphabet", QStringLiteral("где7"), kSequence);
        // The letter ё has its place right after е, so "деё" is a run. An alphabet of 32 letters
        // without ё would let this password through.
        row("Cyrillic alphabet with yo", QStringLiteral("1деё"), kSequence);
        row("Cyrillic keyboard row", QStringLiteral("Zйцу8"), kSequence);
        row("Cyrillic keyboard row upper case", QStringLiteral("ФЫВ8"), kSequence);
        // The two alphabets are one sequence: z runs on into а.
        row("Latin z into Cyrillic а", QStringLiteral("1yzа"), kSequence);
        row("digits", QStringLiteral("x123y"), kSequence);
        // Neither "890" nor "901" counts as a run, so the digits must be stored with 0 ahead of 1
        // and not after 9.
        row("digits are not wrapped", QStringLiteral("8901"), QString());
        // "zab" would be a run only if the Latin alphabet started again after z. What follows z in
        // the set is the Cyrillic а, a different character from the Latin a typed here.
        row("alphabet is not wrapped", QStringLiteral("zab9"), QString());
        row("sequences are not reversed", QStringLiteral("cba9"), QString());
        row("punctuation", QStringLiteral("k!@#1"), kSequence);
        // The doubled backslash is C++ escaping for a single one: the password under test is
        // k\,.1, five characters long.
        row("punctuation with the solidus", QStringLiteral("k\\,.1"), kSequence);
        row("punctuation with quotes", QStringLiteral("k:\";1"), kSequence);
        row("good password", QStringLiteral("Tr7#kLm2"), QString());
    }
    void rulesInOrder()
    {
        QFETCH(bool, currentMatches);
        QFETCH(QString, typedCurrent);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        // The rules are called as a plain function, with no dialog or message box involved.
        // Whether the current password is right comes in as a ready flag, and the typed current
        // password is passed as well because the new one is compared with it.
        QCOMPARE(NewPasswordError(currentMatches, typedCurrent, newPassword, confirmation,
                     QStringLiteral("50827364")),
            error);
    }

    void sequencesOfTheRule()
    {
        // The rows above try only a few triples. The checks here cover the sets as a whole: a
        // letter lost or doubled in one of them changes its size even if no row touches it.
        const QStringList sets = SequentialCharacterSets();
        QCOMPARE(sets.size(), 6);
        // The upper-case sets must be exact counterparts of the lower-case ones, otherwise a run
        // could be refused in one case and accepted in the other.
        QCOMPARE(sets.at(2), sets.at(0).toUpper());
        QCOMPARE(sets.at(3), sets.at(1).toUpper());
        // 26 Latin letters and 33 Cyrillic ones, ё included, make 59.
        QCOMPARE(sets.at(0).size(), 26 + 33);
        QCOMPARE(sets.at(1).size(), 26 + 33);
        QCOMPARE(sets.at(5).size(), 27);
    }

    void settingsHaveTheirDefaults()
    {
        QTemporaryDir dir;
        // The file does not exist, so no key is found and each setting has to come from its
        // default.
        QSettings ini(dir.filePath(QStringLiteral("Kadrix.ini")), QSettings::IniFormat);
        const TPasswordSettings s = ReadPasswordSettings(ini);
        // The defaults are written out here, while settingsAreRead compares with the constants of
        // TPasswordSettings. A default changed by mistake is therefore noticed here. The
        // passphrase matters most: stored legacy values can be deciphered only with the passphrase
        // they were enciphered with.
        QCOMPARE(s.Passphrase, QStringLiteral("3C7599751B8E779504559E494666CE31"));
        QCOMPARE(s.InitialPassword, QStringLiteral("50827364"));
        QCOMPARE(s.OpsLimit, uint64_t(2));
        // The memory limit is in bytes: 64 * 1024 * 1024 = 67108864.
        QCOMPARE(s.MemLimit, size_t(64u * 1024u * 1024u));
        QCOMPARE(s.LegacyKeyForms, QList { KLegacyCipher::TLegacyKeyForm::lkfBase40 });
    }

    void settingsAreRead_data()
    {
        QTest::addColumn<QString>("text"); // the [Passwords] section
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<qulonglong>("ops");
        QTest::addColumn<qulonglong>("mem");
        QTest::addColumn<QString>("legacy");
        // The quotes around the LegacyKeys value keep it one string, because QSettings splits an
        // unquoted value at its commas. The order of the key forms is kept, and the blank after
        // the comma is dropped.
        QTest::newRow("all set")
            << "Passphrase=00112233445566778899AABBCCDDEEFF\nInitialPassword=11112222\n"
               "HashOpsLimit=3\nHashMemLimit=1048576\nLegacyKeys=\"rc2-128, rc2-40\"\n"
            << "00112233445566778899AABBCCDDEEFF"
            << "11112222" << 3ull << 1048576ull << "rc2-128,rc2-40";
        // A number that can be read but is too small is raised to the minimum: 0 passes become 1,
        // and 100 bytes become 8192. Keys that are absent take their defaults.
        QTest::newRow("below the minimum")
            << "HashOpsLimit=0\nHashMemLimit=100\n"
            << TPasswordSettings::DefaultPassphrase << TPasswordSettings::DefaultInitialPassword
            << 1ull << 8192ull << "rc2-40";
        // Unlike a number that is merely too small, "many" and -5 give the defaults of 2 passes
        // and 64 MiB, not the minimums. An empty passphrase or initial password counts as not set,
        // and a list without a single known key form falls back to rc2-40.
        QTest::newRow("unreadable and empty values")
            << "Passphrase=\nInitialPassword=\nHashOpsLimit=many\nHashMemLimit=-5\n"
               "LegacyKeys=des, rc4\n"
            << TPasswordSettings::DefaultPassphrase << TPasswordSettings::DefaultInitialPassword
            << 2ull << qulonglong(64u * 1024u * 1024u) << "rc2-40";
    }
    void settingsAreRead()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        QFETCH(QString, initial);
        QFETCH(qulonglong, ops);
        QFETCH(qulonglong, mem);
        QFETCH(QString, legacy);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Passwords]\n") + text.toUtf8());
        // Closing writes the buffered text to disk. QSettings opens the file by its path, so it
        // could otherwise find it empty.
        file.close();
        QSettings ini(path, QSettings::IniFormat);
        const TPasswordSettings s = ReadPasswordSettings(ini);
        QCOMPARE(s.Passphrase, passphrase);
        QCOMPARE(s.InitialPassword, initial);
        QCOMPARE(qulonglong(s.OpsLimit), ops);
        QCOMPARE(qulonglong(s.MemLimit), mem);
        // The key forms are turned back into their names and joined, so that one text column
        // checks both which forms were read and their order.
        QStringList forms;
        for (auto form : s.LegacyKeyForms)
            forms << KLegacyCipher::KeyFormName(form);
        QCOMPARE(forms.join(u','), legacy);
    }

    // A hash carries its own salt: hashing the same password twice gives two stored texts,
    // both verifying it.
    void hashesVerifyAndAreSalted()
    {
        const TPasswordSettings settings = fastSettings();
        const QString password = QStringLiteral("Пароль-7x");
        const QString first = HashPassword(password, settings);
        const QString second = HashPassword(password, settings);
        // The stored text records its own limits, with memory in KiB: the 8192 bytes of
        // fastSettings appear as m=8 and the single pass as t=1.
        QVERIFY2(first.startsWith(QLatin1String("$argon2id$v=19$m=8,t=1,")), qPrintable(first));
        QVERIFY(first != second);
        QVERIFY(IsPasswordHash(first));
        QVERIFY(VerifyPasswordHash(first, password));
        QVERIFY(VerifyPasswordHash(second, password));
        // Differs from the right password only in the case of its first, Cyrillic letter.
        QVERIFY(!VerifyPasswordHash(first, QStringLiteral("пароль-7x")));
        QVERIFY(!VerifyPasswordHash(first, QString()));
        QVERIFY(first.size() < 255);
    }

    void defaultLimitsAreTheInteractiveOnes()
    {
        const QString hash = HashPassword(QStringLiteral("Tr7#kLm2"), TPasswordSettings());
        // The default 67108864 bytes divided by 1024 give m=65536. This test takes the default
        // settings on purpose and so pays the full price of hashing, which the others avoid with
        // fastSettings.
        QVERIFY2(hash.startsWith(QLatin1String("$argon2id$v=19$m=65536,t=2,")), qPrintable(hash));
        QVERIFY(VerifyPasswordHash(hash, QStringLiteral("Tr7#kLm2")));
    }

    // What a stored value means: which typed passwords it accepts and whether reading it was
    // reported as a failure.
    void storedValueForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("report"); // start of the reported message, empty: none
        const TPasswordSettings settings = fastSettings();
        // The hash is made at run time because its salt differs on each call, so the text cannot
        // be written down as a constant.
        const QString hash = HashPassword(QStringLiteral("Tr7#kLm2"), settings);
        // Enciphered with the passphrase and the key form that fastSettings contains, since
        // storedValueForms reads the value back with those same settings.
        const QString legacy = KLegacyCipher::Encipher(QStringLiteral("Пароль9"),
            settings.Passphrase, KLegacyCipher::TLegacyKeyForm::lkfBase40);
        // What the user types is taken exactly: one digit missing or one blank added at the end is
        // refused.
        QTest::newRow("empty: the initial password")
            << QString() << int(TStoredPassword::spInitial) << true << QStringList { "50827364" }
            << QStringList { "", "5082736", "50827364 " } << QString();
        // Blanks in the stored value mean the same as nothing stored, but they do not become a
        // password themselves: typing the three blanks is refused.
        QTest::newRow("blanks only: the initial password")
            << QStringLiteral("   ") << int(TStoredPassword::spInitial) << true
            << QStringList { "50827364" } << QStringList { "   " } << QString();
        // Once an account has its own hash, the initial password no longer opens it.
        QTest::newRow("hash") << hash << int(TStoredPassword::spHash) << true
                              << QStringList { "Tr7#kLm2" }
                              << QStringList { "50827364", "tr7#kLm2", "" } << QString();
        QTest::newRow("hash with blanks around")
            << QStringLiteral(" %1 ").arg(hash) << int(TStoredPassword::spHash) << true
            << QStringList { "Tr7#kLm2" } << QStringList { "50827364" } << QString();
        // The beginning of the text decides the form, so a damaged hash is still spHash. It does
        // not fall back to the legacy or the initial form, and with nothing to verify against it
        // accepts none of the typed passwords.
        QTest::newRow("damaged hash")
            << QStringLiteral("$argon2id$v=19$m=8,t=1,p=1$garbage") << int(TStoredPassword::spHash)
            << false << QStringList() << QStringList { "Tr7#kLm2", "50827364", "" }
            << QStringLiteral("Ошибка проверки пароля");
        // The enciphered text is itself among the refused passwords: knowing what is stored must
        // not be enough to log in.
        QTest::newRow("legacy value")
            << legacy << int(TStoredPassword::spLegacy) << true << QStringList { "Пароль9" }
            << QStringList { "пароль9", "50827364", legacy } << QString();
        // A value that cannot be deciphered stays spLegacy and becomes unusable. It must not be
        // treated as empty, because then the initial password would open the account.
        QTest::newRow("legacy value that does not decipher")
            << QStringLiteral("QUJD") << int(TStoredPassword::spLegacy) << false << QStringList()
            << QStringList { "ABC", "50827364", "" } << QStringLiteral("Ошибка дешифрования: ");
    }
    void storedValueForms()
    {
        QFETCH(QString, stored);
        QFETCH(int, form);
        QFETCH(bool, usable);
        QFETCH(QStringList, accepted);
        QFETCH(QStringList, refused);
        QFETCH(QString, report);
        // The recorder is created before the value, so that a failure reported while the stored
        // text is being read is caught too.
        KTest::ReportRecorder reports;
        const TStoredPassword value = TStoredPassword::FromStored(stored, fastSettings());
        QCOMPARE(int(value.Form()), form);
        QCOMPARE(value.Usable(), usable);
        // The original text is kept as it was, blanks included, even where they are ignored in
        // working out the form.
        QCOMPARE(value.StoredValue(), stored);
        QCOMPARE(value.MustChangePassword(), form == TStoredPassword::spInitial);
        for (const QString &typed : accepted)
            QVERIFY2(value.Matches(typed), qPrintable(typed));
        for (const QString &typed : refused)
            QVERIFY2(!value.Matches(typed), qPrintable(typed));
        if (report.isEmpty()) {
            QCOMPARE(reports.count(), 0);
        } else {
            // Exactly one report, although the failing rows go on to try three passwords each: the
            // attempts must not repeat it.
            QCOMPARE(reports.count(), 1);
            QVERIFY2(reports.all().first().ExceptMessage.startsWith(report),
                qPrintable(reports.all().first().ExceptMessage));
        }
    }

    // Legacy values may come from another CryptoAPI provider; the settings list the key forms.
    void legacyValuesFollowTheConfiguredKeyForms()
    {
        TPasswordSettings settings = fastSettings();
        // Enciphered with a key form that is not among the defaults, so the result depends on the
        // list given in the settings below.
        const QString stored = KLegacyCipher::Encipher(QStringLiteral("Пароль9"),
            settings.Passphrase, KLegacyCipher::TLegacyKeyForm::lkfStrong128Eff40);
        {
            KTest::ReportRecorder reports;
            // The form that fits stands second in the list. The value must still be read, and with
            // no report, since a form that does not fit is no failure while another one does.
            settings.LegacyKeyForms = { KLegacyCipher::TLegacyKeyForm::lkfBase40,
                KLegacyCipher::TLegacyKeyForm::lkfStrong128Eff40 };
            QVERIFY(
                TStoredPassword::FromStored(stored, settings).Matches(QStringLiteral("Пароль9")));
            QCOMPARE(reports.count(), 0);
        }
        // With the fitting form gone from the list the same stored text no longer accepts its
        // password, even though the passphrase is unchanged.
        settings.LegacyKeyForms = { KLegacyCipher::TLegacyKeyForm::lkfStrong128 };
        KTest::ReportRecorder reports;
        QVERIFY(!TStoredPassword::FromStored(stored, settings).Matches(QStringLiteral("Пароль9")));
    }

    void checkNewPasswordShowsTheBrokenRule()
    {
        const TPasswordSettings settings = fastSettings();
        const TStoredPassword current = TStoredPassword::FromStored(
            HashPassword(QStringLiteral("Old7pass"), settings), settings);
        KTest::ModalAnswerer answerer;
        // The answer is queued before the call, because CheckNewPassword does not return until its
        // message box has been closed.
        answerer.press(QMessageBox::Ok);
        // The typed current password differs from the stored one only in the case of its first
        // letter, while the new password and its confirmation are good.
        QVERIFY(!CheckNewPassword(current, QStringLiteral("old7pass"), QStringLiteral("Tr7#kLm2"),
            QStringLiteral("Tr7#kLm2"), settings));
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().text, kWrongCurrent);
        QCOMPARE(answerer.seen().first().icon, QMessageBox::Critical);
        QVERIFY(CheckNewPassword(current, QStringLiteral("Old7pass"), QStringLiteral("Tr7#kLm2"),
            QStringLiteral("Tr7#kLm2"), settings));
        // Still one box in all: a password that passes every rule is accepted without showing
        // anything.
        QCOMPARE(answerer.seen().size(), 1);
    }

    // An account with the initial password: it is filled in and the new password has the focus.
    void dialogStartsAccordingToTheStoredValue_data()
    {
        QTest::addColumn<bool>("initial");
        // Whether the dialog may be cancelled is passed to it separately and does not follow from
        // the stored value, hence the two rows with the initial password.
        QTest::addColumn<bool>("cancellable");
        QTest::newRow("initial password, forced") << true << false;
        QTest::newRow("initial password, cancellable") << true << true;
        QTest::newRow("own password") << false << true;
    }
    void dialogStartsAccordingToTheStoredValue()
    {
        QFETCH(bool, initial);
        QFETCH(bool, cancellable);
        const TPasswordSettings settings = fastSettings();
        // An empty stored text gives the form with the initial password, a hash gives an account
        // with its own password.
        const TStoredPassword current = TStoredPassword::FromStored(
            initial ? QString() : HashPassword(QStringLiteral("Old7pass"), settings), settings);
        auto dialog = MakeForm<TFormChPwd>(current, settings, cancellable);
        dialog->show();
        // The checks wait until the window is active, so that the dialog has settled its initial
        // focus before it is compared.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Смена пароля"));
        // The current password is filled in only when it is the initial one. With a hash the field
        // stays empty, and the focus goes there instead of to the new password.
        QCOMPARE(dialog->OldPwdEdit->text(), initial ? settings.InitialPassword : QString());
        QCOMPARE(dialog->focusWidget(), initial ? dialog->NewPwdEdit : dialog->OldPwdEdit);
        QCOMPARE(dialog->CancelBtn->isEnabled(), cancellable);
        QCOMPARE(dialog->Cancellable(), cancellable);
        for (QLineEdit *edit : { dialog->OldPwdEdit, dialog->NewPwdEdit, dialog->CnfPwdEdit })
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog->OldPwdLabel->text(), QStringLiteral("Текущий пароль:"));
        QCOMPARE(dialog->NewPwdLabel->text(), QStringLiteral("Новый пароль:"));
        QCOMPARE(dialog->CnfPwdLabel->text(), QStringLiteral("Подтверждение пароля:"));
        QCOMPARE(dialog->OldPwdEdit->toolTip(), QStringLiteral("Текущий пароль"));
        QCOMPARE(dialog->NewPwdEdit->toolTip(), QStringLiteral("Новый пароль"));
        QCOMPARE(dialog->CnfPwdEdit->toolTip(), QStringLiteral("Подтверждение пароля"));
        // Runs only when a folder for pictures is set, and after all the checks, so that the typed
        // text cannot affect them. The row name becomes part of the file name, which keeps the
        // pictures of the three rows apart.
        if (!shotFolder().isEmpty()) {
            KTest::ModalAnswerer::typeText(dialog->NewPwdEdit, QStringLiteral("Tr7#kLm2"));
            dialog->grab().save(
                shotFolder() + QStringLiteral("/chpwd-%1.png").arg(QTest::currentDataTag()));
        }
    }

    // A forced change has no way out but a valid new password.
    void forcedChangeCannotBeClosedOtherwise_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
        QTest::newRow("reject") << "reject";
    }
    void forcedChangeCannotBeClosedOtherwise()
    {
        QFETCH(QString, way);
        const TPasswordSettings settings = fastSettings();
        auto dialog = MakeForm<TCountingChPwd>(
            TStoredPassword::FromStored(QString(), settings), settings, false);
        KTest::ModalAnswerer answerer;
        bool stillOpen = false;
        // Starts at -1, and stillOpen at false, so that the checks after exec() fail if the first
        // action never ran.
        int closesWhileOpen = -1;
        // exec() below blocks, so everything that happens while the dialog is open is queued
        // beforehand. The answerer goes through three steps in order: the dialog, the box about
        // the length of "x9z", then the dialog again.
        answerer.enqueue([&](QWidget *modal) {
            QCOMPARE(modal, dialog.get());
            if (way == QLatin1String("cancel"))
                QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
            else if (way == QLatin1String("escape"))
                QTest::keyClick(dialog->NewPwdEdit, Qt::Key_Escape);
            else if (way == QLatin1String("close"))
                dialog->close();
            else
                dialog->reject();
            // Lets a close that was only posted take effect before the dialog is asked whether it
            // is still visible.
            QCoreApplication::processEvents();
            stillOpen = dialog->isVisible();
            closesWhileOpen = dialog->closes;
            // A rule broken keeps it open too; then a good password closes it.
            fillAndPressOk(dialog.get(), settings.InitialPassword, QStringLiteral("x9z"),
                QStringLiteral("x9z"));
        });
        // Answers the box opened by the three-character password. The dialog stays open behind it
        // and is the next modal window the answerer meets.
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([&](QWidget *modal) {
            QCOMPARE(modal, dialog.get());
            fillAndPressOk(dialog.get(), settings.InitialPassword, QStringLiteral("Tr7#kLm2"),
                QStringLiteral("Tr7#kLm2"));
        });
        QCOMPARE(dialog->exec(), int(QDialog::Accepted));
        QVERIFY(answerer.waitDone());
        QVERIFY(stillOpen);
        // Neither the attempt to leave nor anything before it ran the close hook. The total of 1
        // checked next belongs to the accepted password, so the refused "x9z" did not run the hook
        // either.
        QCOMPARE(closesWhileOpen, 0);
        QCOMPARE(dialog->closes, 1);
        QCOMPARE(answerer.unexpectedCount(), 0);
        // Index 0 is the dialog itself, handled by the first action. The message box comes second,
        // at index 1.
        QCOMPARE(answerer.seen().at(1).text, kLength);
        QCOMPARE(dialog->NewPassword(), QStringLiteral("Tr7#kLm2"));
    }

    void cancellableChangeClosesWithEscape()
    {
        const TPasswordSettings settings = fastSettings();
        auto dialog = MakeForm<TFormChPwd>(
            TStoredPassword::FromStored(
                HashPassword(QStringLiteral("Old7pass"), settings), settings),
            settings, true);
        KTest::ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *) {
            // A good new password is typed first, so that the check below proves something: after
            // Escape, NewPassword() must be empty even though the edit was filled in.
            KTest::ModalAnswerer::typeText(dialog->NewPwdEdit, QStringLiteral("Tr7#kLm2"));
            QTest::keyClick(dialog->NewPwdEdit, Qt::Key_Escape);
        });
        QCOMPARE(dialog->exec(), int(QDialog::Rejected));
        QVERIFY(dialog->NewPassword().isEmpty());
    }
};

// The .moc file included after this line holds the meta-object code of the test class. It is
// needed because a class with Q_OBJECT is defined in a .cpp file, and it has to come after the
// class definition.
KADRIX_TEST_MAIN(TestPasswordPolicy)
#include "tst_passwordpolicy.moc"
