// Changing the signed-in user's password in the database: a new hash is stored, a cancel or a
// failure changes nothing, a legacy value is replaced only while it is unchanged.
#include "FormChPwd.h"
#include "ModalAnswerer.h"
#include "TestSupport.h"
#include "UserData.h"
#include "UsersTestKit.h"

#include <QLineEdit>
#include <QPushButton>

using KTest::ModalAnswerer;

namespace {

// Every test starts with kOld as the stored password of user 5, because init() hashes it into the
// row. kNew is the replacement that the dialog has to accept.
const QString kOld = QStringLiteral("Old7pass");
const QString kNew = QStringLiteral("Tr7#kLm2");

// Turns the windows the answerer met into one comparable list, in order of appearance. Message
// boxes appear as their text and other windows as their title in brackets, so a dialog followed by
// a notice gives { "[title]", "text" }.
QStringList transcript(const ModalAnswerer &answerer)
{
    QStringList lines;
    for (const ModalAnswerer::Seen &s : answerer.seen())
        lines << (s.className == QLatin1String("QMessageBox")
                ? s.text
                : QStringLiteral("[%1]").arg(s.title));
    return lines;
}

// Fills the change dialog and presses OK once the current event is handled.
void changeLater(QWidget *modal, const QString &current, const QString &newPassword,
    std::function<void()> before = {})
{
    // The timer lets the answerer's handler return before OK is clicked. With d as its context the
    // call is dropped if the dialog is destroyed first, and the values are captured by copy
    // because the parameters are gone by then.
    auto *d = qobject_cast<TFormChPwd *>(modal);
    QTimer::singleShot(0, d, [d, current, newPassword, before] {
        // setText replaces the whole field, including a current password that the dialog filled in
        // itself.
        d->OldPwdEdit->setText(current);
        ModalAnswerer::typeText(d->NewPwdEdit, newPassword);
        ModalAnswerer::typeText(d->CnfPwdEdit, newPassword);
        // Runs with the fields filled but before OK, so a test can alter the database between the
        // dialog's opening and the save.
        if (before)
            before();
        d->OkBtn->click();
    });
}

} // namespace

class TestPasswords : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Opened on m_db, so it has to be closed before the database is destroyed.
    std::unique_ptr<TKConnection> m_conn;
    TPasswordSettings m_settings;
    TUserData m_user;

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so each one gets its own
    // database, with one user whose password is kOld.
    void init()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        QVERIFY(KTest::CreateProgramSchema(m_conn.get()));
        m_settings = KTest::FastPasswordSettings();
        KTest::AddUser(m_conn.get(), 5, QStringLiteral("ivanov"), 1, QStringLiteral("Иванов"),
            HashPassword(kOld, m_settings));
        // The test object outlives each test, so the record is rebuilt from scratch. Its Id must
        // match the row added above, since the tests read and damage the row with id 5.
        m_user = TUserData();
        m_user.Id = 5;
        m_user.Login = QStringLiteral("ivanov");
        m_user.Role = 1;
        m_user.SignedIn = true;
        // The wait count is shared by the whole program, and several tests compare it with zero.
        ResetWait();
    }
    void cleanup()
    {
        // The connection goes first, while the database it uses still exists.
        m_conn.reset();
        m_db.reset();
        ResetWait();
    }

    // The same password twice gives two different stored texts, each verifying it.
    void changeStoresANewHash()
    {
        // Set once before the loop: the first change has to clear it, and the later passes check
        // that it stays cleared.
        m_user.MustChangePassword = true;
        QStringList hashes;
        QString current = kOld;
        // The chain is kOld to kNew, kNew to Zx9&vbq4, then back to kNew, so entries 0 and 2 of
        // hashes belong to the same password.
        for (const QString &next : { kNew, QStringLiteral("Zx9&vbq4"), kNew }) {
            ModalAnswerer answerer;
            // The handler runs inside ChangeUserPassword. current may be captured by reference
            // because it moves on only at the end of the pass.
            answerer.enqueue([&, next](QWidget *modal) { changeLater(modal, current, next); });
            answerer.press(QMessageBox::Ok);
            QVERIFY(ChangeUserPassword(m_conn.get(), m_settings, m_user, true));
            QVERIFY(answerer.waitDone());
            QCOMPARE(transcript(answerer),
                (QStringList { "[Смена пароля]", "Пароль успешно изменен!" }));
            // Entry 0 is the dialog and entry 1 the notice; the comparison above has already
            // proved that both exist.
            QCOMPARE(answerer.seen().at(1).icon, QMessageBox::Information);
            QVERIFY(!m_user.MustChangePassword);
            const QString stored = KTest::StoredPassword(m_conn.get(), 5);
            QVERIFY2(stored.startsWith(QLatin1String("$argon2id$")), qPrintable(stored));
            QVERIFY(VerifyPasswordHash(stored, next));
            QVERIFY(!VerifyPasswordHash(stored, current));
            hashes << stored;
            current = next;
        }
        // Argon2 mixes a salt into each hash. With a fixed salt, the two hashes of kNew would be
        // equal and this would fail.
        QVERIFY(hashes.at(0) != hashes.at(2));
        QCOMPARE(WaitCount(), 0);
    }

    // A broken rule keeps the dialog open; Cancel then leaves everything as it was.
    void cancelChangesNothing()
    {
        const QString before = KTest::StoredPassword(m_conn.get(), 5);
        m_user.MustChangePassword = true;
        ModalAnswerer answerer;
        // Three answers are queued in the order the windows come up: the dialog with a wrong
        // current password, the error message, then the dialog again for Cancel.
        answerer.enqueue(
            [&](QWidget *modal) { changeLater(modal, QStringLiteral("wrong"), kNew); });
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([](QWidget *modal) {
            QTimer::singleShot(
                0, qobject_cast<TFormChPwd *>(modal)->CancelBtn, &QPushButton::click);
        });
        QVERIFY(!ChangeUserPassword(m_conn.get(), m_settings, m_user, true));
        QVERIFY(answerer.waitDone());
        QCOMPARE(transcript(answerer),
            (QStringList {
                "[Смена пароля]", "Введен неверный текущий пароль!", "[Смена пароля]" }));
        QCOMPARE(KTest::StoredPassword(m_conn.get(), 5), before);
        QVERIFY(m_user.MustChangePassword);
    }

    // The account of the current password decides what "current" is: the initial password for
    // an empty value, the deciphered text for a legacy value.
    void currentPasswordComesFromTheStoredValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("filledIn");
        // A NULL column expects the dialog to open with the current password already filled in.
        // For the legacy value the field has to stay empty, though the typed password is still
        // accepted.
        QTest::newRow("null") << QVariant() << "50827364" << true;
        QTest::newRow("legacy value") << QVariant(KLegacyCipher::Encipher(QStringLiteral("Пароль9"),
            QString::fromLatin1(TPasswordSettings::DefaultPassphrase),
            KLegacyCipher::TLegacyKeyForm::lkfBase40))
                                      << "Пароль9" << false;
    }
    void currentPasswordComesFromTheStoredValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, current);
        QFETCH(bool, filledIn);
        m_conn->Execute(QStringLiteral("UPDATE users SET pswd=? WHERE id=5"), 30, { stored });
        ModalAnswerer answerer;
        QString shownCurrent;
        answerer.enqueue([&](QWidget *modal) {
            // Has to be read before changeLater, whose timer later overwrites the field with the
            // typed password.
            shownCurrent = qobject_cast<TFormChPwd *>(modal)->OldPwdEdit->text();
            changeLater(modal, current, kNew);
        });
        answerer.press(QMessageBox::Ok);
        QVERIFY(ChangeUserPassword(m_conn.get(), m_settings, m_user, false));
        QVERIFY(answerer.waitDone());
        QCOMPARE(shownCurrent, filledIn ? current : QString());
        QVERIFY(VerifyPasswordHash(KTest::StoredPassword(m_conn.get(), 5), kNew));
    }

    // The row cannot be read: the failure is reported and no dialog offers a change.
    void unreadableAccountOffersNoChange_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("row deleted") << "DELETE FROM users WHERE id=5";
        QTest::newRow("table gone") << "ALTER TABLE users RENAME TO users_old";
    }
    void unreadableAccountOffersNoChange()
    {
        QFETCH(QString, damage);
        m_conn->Execute(damage, 30);
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        m_user.MustChangePassword = true;
        // The call is entered with a wait already running, and the count must be back at zero
        // afterwards even though the call fails.
        StartWait();
        QVERIFY(!ChangeUserPassword(m_conn.get(), m_settings, m_user, true));
        QCOMPARE(WaitCount(), 0);
        // No answer was queued, so a dialog or message box of any kind would show up here.
        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(reports.descriptions(), QStringList { "Ошибка загрузки данных пользователя!" });
        QCOMPARE(reports.all().first().SqlStatement,
            QStringLiteral("SELECT pswd FROM users WHERE id=5"));
        QVERIFY(m_user.MustChangePassword);
    }

    // The account goes away, or the column does, while the dialog is open: the new password is
    // not reported as changed.
    void failedSaveIsReportedAndChangesNothing_data()
    {
        // The two rows fail differently. An UPDATE on a deleted row is valid SQL that changes no
        // rows, so only the affected row count reveals it, while a renamed column makes the
        // statement itself fail.
        QTest::addColumn<QString>("damage");
        QTest::newRow("row deleted meanwhile") << "DELETE FROM users WHERE id=5";
        QTest::newRow("column renamed meanwhile")
            << "ALTER TABLE users RENAME COLUMN pswd TO pswd_old";
    }
    void failedSaveIsReportedAndChangesNothing()
    {
        QFETCH(QString, damage);
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        m_user.MustChangePassword = true;
        answerer.enqueue([&](QWidget *modal) {
            // The stored value has been read by now, because the dialog opens only after a
            // successful read. The damage therefore hits the save alone.
            changeLater(modal, kOld, kNew, [&] { m_conn->Execute(damage, 30); });
        });
        QVERIFY(!ChangeUserPassword(m_conn.get(), m_settings, m_user, true));
        QVERIFY(answerer.waitDone());
        // The dialog is the only window, so the success message was not shown.
        QCOMPARE(transcript(answerer), QStringList { "[Смена пароля]" });
        QCOMPARE(reports.descriptions(), QStringList { "Ошибка сохранения данных пользователя!" });
        QCOMPARE(reports.all().first().SqlStatement,
            QStringLiteral("UPDATE users SET pswd=? WHERE id=?"));
        QVERIFY(m_user.MustChangePassword);
        QCOMPARE(WaitCount(), 0);
    }

    // The legacy value is replaced only while the row still holds it.
    void legacyValueReplacedOnlyWhileUnchanged()
    {
        const QString legacy = KLegacyCipher::Encipher(QStringLiteral("Пароль9"),
            m_settings.Passphrase, KLegacyCipher::TLegacyKeyForm::lkfBase40);
        m_conn->Execute(QStringLiteral("UPDATE users SET pswd=? WHERE id=5"), 30, { legacy });
        KTest::ReportRecorder reports;
        // The row still holds the legacy text, so it is replaced by a hash of the same password.
        QVERIFY(
            ReplaceLegacyPassword(m_conn.get(), 5, legacy, QStringLiteral("Пароль9"), m_settings));
        const QString hash = KTest::StoredPassword(m_conn.get(), 5);
        QVERIFY(VerifyPasswordHash(hash, QStringLiteral("Пароль9")));
        // An administrator's reset came first: it stays.
        m_conn->Execute(QStringLiteral("UPDATE users SET pswd=NULL WHERE id=5"), 30);
        // Same arguments again, but the row is now NULL and no longer matches the legacy text.
        // Nothing is written, yet the call returns true: a lost race does not count as a failure.
        QVERIFY(
            ReplaceLegacyPassword(m_conn.get(), 5, legacy, QStringLiteral("Пароль9"), m_settings));
        // StoredPassword gives SQL NULL as this text, which keeps it apart from an empty string.
        QCOMPARE(KTest::StoredPassword(m_conn.get(), 5), QStringLiteral("<null>"));
        QCOMPARE(reports.count(), 0);
        QCOMPARE(WaitCount(), 0);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
KADRIX_DB_TEST_MAIN(TestPasswords)
#include "tst_passwords.moc"
