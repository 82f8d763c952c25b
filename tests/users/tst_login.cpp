// Signing in: the dialog's stages and texts, the login looked up exactly as typed, refused and
// deleted logins, three wrong passwords, the forced change after the initial password, legacy
// stored values replaced by hashes, and the last login remembered per database.
#include "AppStyleRecord.h"
#include "FormAbout.h"
#include "FormChPwd.h"
#include "FormLogin.h"
#include "LegacyCipher.h"
#include "ModalAnswerer.h"
#include "TestSupport.h"
#include "UsersTestKit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using KTest::ModalAnswerer;

namespace {

const QString kCaption = QStringLiteral("Регистрация пользователя");
// The login dialog as transcript() writes it. It repeats kCaption, so the two have to be changed
// together.
const QString kDialogSeen = QStringLiteral("[Регистрация пользователя]");
const QString kGoodPassword = QStringLiteral("Tr7#kLm2");
const QString kWrongPassword = QStringLiteral("Неверно!");
const QString kWrong = QStringLiteral("Пароль доступа неверен!");
// Begins with the whole of kWrong, so only an exact comparison tells the third refusal from the
// earlier ones.
const QString kDenied = QStringLiteral("Пароль доступа неверен! Доступ в систему запрещен.");
// Expected in two places at once: the dialog's status line and panel 1 of the main window.
const QString kLoginStatus
    = QStringLiteral("Введите логин (имя учетной записи) и нажмите Enter...");
const QString kPasswordStatus = QStringLiteral("Введите пароль и нажмите Enter...");

QString notRegistered(const QString &login)
{
    // A single arg() call does not scan the inserted text again, so logins with percent signs,
    // such as "ivan%", come through unchanged.
    return QStringLiteral("Пользователь с учетной записью \"%1\" в системе не зарегистрирован!")
        .arg(login);
}

// What the test saw, in order: message texts, and dialogs by caption in brackets.
QStringList transcript(const ModalAnswerer &answerer)
{
    // A dialog that becomes the active modal again after a box is listed again, so one refused
    // login reads as dialog, box, dialog.
    QStringList lines;
    for (const ModalAnswerer::Seen &s : answerer.seen())
        lines << (s.className == QLatin1String("QMessageBox")
                ? s.text
                : QStringLiteral("[%1]").arg(s.title));
    return lines;
}

// For handlers that are given a message box and still need the dialog behind it. Returns null when
// no login dialog is visible, which also serves to check that it has closed.
TFormLogin *loginDialog()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *d = qobject_cast<TFormLogin *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// Enters the edit (as the user would, by Tab), types the text and presses Enter once the
// current event is handled, then runs `then`. A box that Enter opens is answered by the
// answerer's next action before `then` runs.
void enterLater(QLineEdit *edit, const QString &text, std::function<void()> then = {})
{
    // Text and continuation are captured by value because the caller has returned by the time this
    // runs. The edit is the timer's context, so nothing is called if it is destroyed first.
    QTimer::singleShot(0, edit, [edit, text, then] {
        // Focus events reach a widget only in the active window, and the dialog's stages depend on
        // focus.
        QApplication::setActiveWindow(edit->window());
        edit->setFocus(Qt::TabFocusReason);
        // The edit may already hold the remembered login or what an earlier step typed.
        edit->clear();
        ModalAnswerer::typeText(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        if (then)
            then();
    });
}

// Signs in with the login and password in one go; the password only when the login was found.
void signInLater(TFormLogin *dialog, const QString &login, const QString &password)
{
    enterLater(dialog->NameEdit, login, [dialog, password] {
        // The password edit is enabled only after a successful lookup. For a refused login nothing
        // more is queued, and the answerer's next action decides how to go on.
        if (dialog->PwdEdit->isEnabled())
            enterLater(dialog->PwdEdit, password);
    });
}

void cancelLater(TFormLogin *dialog)
{
    // Posted, so that the answerer's handler returns before the dialog closes.
    QTimer::singleShot(0, dialog->CancelBtn, &QPushButton::click);
}

QString shotFolder()
{
    // Empty when the variable is not set, and then no picture is saved.
    return qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
}

} // namespace

// Each test queues its answers first and then calls UserLogin, which blocks in modal dialogs while
// the answerer works through the queue. The order of the queued actions must match the order in
// which dialogs and boxes appear. Results are compared after UserLogin has returned.
class TestLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after the database, so it is also destroyed before it, the order that cleanup()
    // follows.
    std::unique_ptr<TKConnection> m_conn;
    TPasswordSettings m_settings;
    QString m_dbName;

    // Reads m_settings at the time of the call, so it is of use only after init() has filled them.
    QString hash(const QString &password) { return HashPassword(password, m_settings); }

private Q_SLOTS:
    void cleanupTestCase()
    {
        // Every value was removed by its test; the emptied file goes too.
        QString file;
        // The settings object lives in the inner block, so it is gone before the file is removed
        // and cannot write it again.
        bool empty = false;
        {
            const QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                QStringLiteral("Kelware"), QStringLiteral("tst_login"));
            file = settings.fileName();
            empty = settings.allKeys().isEmpty();
        }
        // A key left behind by a failed test keeps the file, and with it the trace.
        if (empty)
            QFile::remove(file);
    }
    void init()
    {
        // QtTest calls init() before every test function and every data row. Each row thus has its
        // own database and may use the same user ids again.
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        QVERIFY(KTest::CreateProgramSchema(m_conn.get()));
        // Assigned anew each time, because the legacy test changes the list of key forms.
        m_settings = KTest::FastPasswordSettings();
        m_dbName = m_db->databaseName();
        // The busy counter is shared by the whole process, so a test that stopped halfway must not
        // pass its count on to the next.
        ResetWait();
    }
    void cleanup()
    {
        // Signing in writes the last login to the user's settings, outside the test database.
        // Without this the value would outlive the database it belongs to.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kelware"),
            QStringLiteral("tst_login"))
            .remove(TFormLogin::LastUserValueName(m_dbName));
        // The connection has to be closed before the database under it goes away.
        m_conn.reset();
        m_db.reset();
        ResetWait();
    }

    // Given the connect sequence holding the busy counter and a stale record, when a user of
    // the role signs in, the record is that user's, ReportsEditable follows the role, the
    // name is in the status panel and the counter is as it was.
    void signInAsEachRole_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("reportsEditable");
        // Roles 0 and 1 may edit reports, roles 2 and 3 may not.
        QTest::newRow("0 administrator") << 0 << true;
        QTest::newRow("1 full access") << 1 << true;
        QTest::newRow("2 personnel editing") << 2 << false;
        QTest::newRow("3 view only") << 3 << false;
    }
    void signInAsEachRole()
    {
        QFETCH(int, role);
        QFETCH(bool, reportsEditable);
        KTest::AddUser(m_conn.get(), 5, QStringLiteral("ivanov"), role,
            QStringLiteral("Иванов Иван Иванович"), hash(kGoodPassword));
        KTest::MainWindowWithStatus main;
        ModalAnswerer answerer;
        // A value the comparison with 0 cannot accept, so the test also fails if the handler never
        // ran.
        int waitDuringDialog = -1;
        answerer.enqueue([&](QWidget *modal) {
            waitDuringDialog = WaitCount();
            signInLater(qobject_cast<TFormLogin *>(modal), QStringLiteral("ivanov"), kGoodPassword);
        });
        TUserData user;
        user.Id = 1;
        user.Role = 0;
        user.SignedIn = true;
        // Starts as the opposite of what is expected, so a UserLogin that left it alone would fail
        // the comparison.
        bool editable = !reportsEditable;
        // Raises the counter to 1, as a caller in the middle of connecting would. It must read 0
        // while the dialog waits for the user and 1 again afterwards.
        StartWait();
        const bool signedIn = UserLogin(m_conn.get(), m_dbName, m_settings, user, &editable);
        const int waitAfter = WaitCount();
        QVERIFY(answerer.waitDone());
        QVERIFY(signedIn);
        QCOMPARE(transcript(answerer), QStringList { kDialogSeen });
        QCOMPARE(user.Id, 5);
        QCOMPARE(user.Login, QStringLiteral("ivanov"));
        QCOMPARE(user.Name, QStringLiteral("Иванов Иван Иванович"));
        QCOMPARE(user.Role, role);
        QVERIFY(user.SignedIn);
        QVERIFY(!user.Deleted);
        QVERIFY(!user.MustChangePassword);
        QCOMPARE(editable, reportsEditable);
        QCOMPARE(main.panel(1), QStringLiteral("Иванов Иван Иванович"));
        QCOMPARE(waitDuringDialog, 0);
        QCOMPARE(waitAfter, 1);
        QCOMPARE(TFormLogin::ReadLastUser(m_dbName), QStringLiteral("ivanov"));
    }

    // The controls, their hints, and what each stage shows in the dialog and the main window.
    void stagesHintsAndStatusTexts()
    {
        KTest::AddUser(m_conn.get(), 5, QStringLiteral("ivanov"), 1,
            QStringLiteral("Иванов Иван Иванович"), hash(kGoodPassword));
        KTest::MainWindowWithStatus main;
        ModalAnswerer answerer;
        // Differences are collected and compared at the end. A failing QCOMPARE inside the lambda
        // would return from the lambda alone, skip the click on Cancel, and leave UserLogin
        // waiting in the dialog.
        QStringList checks;
        auto check = [&checks](
                         const QString &what, const QString &actual, const QString &expected) {
            if (actual != expected)
                checks
                    << QStringLiteral("%1: \"%2\" instead of \"%3\"").arg(what, actual, expected);
        };
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormLogin *>(modal);
            // Runs from the dialog's own event loop, after the handler has returned. Capturing
            // locals by reference holds because UserLogin does not return before the dialog is
            // closed.
            QTimer::singleShot(0, d, [&, d] {
                check("caption", d->windowTitle(), kCaption);
                check("name label", d->NameLabel->text(),
                    "Введите имя учетной записи пользователя системы:");
                check("password label", d->PwdLabel->text(), "Введите пароль доступа в систему:");
                check("name hint", d->NameEdit->toolTip(),
                    "Введите имя пользователя и нажмите Enter...");
                check("password hint", d->PwdEdit->toolTip(), "Введите пароль и нажмите Enter...");
                check("user panel hint", d->UserPanel->toolTip(),
                    "Информация о текущем пользователе системы");
                check("indicator hint", d->CapsLockText->toolTip(),
                    "Режим ввода символов с клавиатуры");
                check("cancel hint", d->CancelBtn->toolTip(), "Выход из программы");
                // Put together from the program's own version data, so a new version does not
                // break the test.
                check("program line", d->ProgramName->text(),
                    QStringLiteral("%1, версия %2")
                        .arg(ProgramVersionInfo().FileDescription,
                            ProgramVersionInfo().ProductVersion));
                check("product", d->ProductName->text(), ProgramVersionInfo().ProductName);
                // Sizes are relative to the style's main font: 3 points more for the product and 1
                // more for the program line.
                check("product font", QString::number(d->ProductName->font().pointSize()),
                    QString::number(AppStyle().MainFont.Size + 3));
                check("program font", QString::number(d->ProgramName->font().pointSize()),
                    QString::number(AppStyle().MainFont.Size + 1));
                check("password mask", QString::number(int(d->PwdEdit->echoMode())),
                    QString::number(int(QLineEdit::Password)));
                // With this off and OK as the default button, Enter confirms the current stage
                // instead of just moving the focus.
                check("enter as tab", d->EnterAsTab() ? "on" : "off", "off");
                check("OK is default", d->OkBtn->isDefault() ? "yes" : "no", "yes");

                // Login stage.
                check("stage at start",
                    d->Stage() == TFormLogin::TStage::lsLogin ? "login" : "password", "login");
                check("status at start", d->StaticText->text(), kLoginStatus);
                check("message panel at start", main.panel(1), kLoginStatus);
                check("OK hint at start", d->OkBtn->toolTip(),
                    "Поиск учетной записи пользователя системы...");
                check("password edit at start", d->PwdEdit->isEnabled() ? "enabled" : "disabled",
                    "disabled");
                check("focus at start",
                    d->focusWidget() ? d->focusWidget()->objectName() : QString(), "NameEdit");

                // Enter after the login: the password stage.
                ModalAnswerer::typeText(d->NameEdit, QStringLiteral("ivanov"));
                // Sent directly, without enterLater: the code already runs in a posted call, and a
                // login that is found opens no box.
                QTest::keyClick(d->NameEdit, Qt::Key_Return);
                check("stage after lookup",
                    d->Stage() == TFormLogin::TStage::lsLogin ? "login" : "password", "password");
                check("user panel", d->UserPanel->text(),
                    "\"Иванов Иван Иванович\", попытка: 1 из 3");
                check("status in password stage", d->StaticText->text(), kPasswordStatus);
                check("message panel in password stage", main.panel(1), kPasswordStatus);
                check("OK hint in password stage", d->OkBtn->toolTip(), "Проверка пароля...");
                check("password edit after lookup",
                    d->PwdEdit->isEnabled() ? "enabled" : "disabled", "enabled");
                check("focus after lookup",
                    d->focusWidget() ? d->focusWidget()->objectName() : QString(), "PwdEdit");
                ModalAnswerer::typeText(d->PwdEdit, QStringLiteral("abc"));
                // Only the length and the absence of the typed letter are checked, since the mask
                // character depends on the widget style.
                check("password shown masked",
                    d->PwdEdit->displayText().size() == 3
                            && !d->PwdEdit->displayText().contains(u'a')
                        ? "masked"
                        : d->PwdEdit->displayText(),
                    "masked");
                if (!shotFolder().isEmpty())
                    d->grab().save(shotFolder() + QStringLiteral("/login-password-stage.png"));

                // Back to the login: the password edit is disabled again.
                d->NameEdit->setFocus(Qt::BacktabFocusReason);
                check("stage back",
                    d->Stage() == TFormLogin::TStage::lsLogin ? "login" : "password", "login");
                check("password edit back", d->PwdEdit->isEnabled() ? "enabled" : "disabled",
                    "disabled");
                check("status back", d->StaticText->text(), kLoginStatus);
                // Has to come last, because it ends the dialog and lets UserLogin return.
                d->CancelBtn->click();
            });
        });
        TUserData user;
        // Starts as true, so the check after the call shows that a cancelled sign-in takes the
        // right to edit reports away.
        bool editable = true;
        QVERIFY(!UserLogin(m_conn.get(), m_dbName, m_settings, user, &editable));
        QVERIFY(answerer.waitDone());
        QVERIFY2(checks.isEmpty(), qPrintable(checks.join(u'\n')));
        QCOMPARE(transcript(answerer), QStringList { kDialogSeen });
        // A role of -1 stands for nobody signed in and is distinct from 0, the administrator.
        QCOMPARE(user.Role, -1);
        QVERIFY(!user.SignedIn);
        QVERIFY(!editable);
        QVERIFY(TFormLogin::ReadLastUser(m_dbName).isEmpty());
    }

    // The typed text is the value compared with users.login, character for character; it never
    // changes the statement.
    void loginMatchedExactlyAsTyped_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        // In the rows marked true the typed login repeats the stored one, including characters
        // that mean something in statement text or in patterns. In the rows marked false it
        // differs, if only by case or by a blank.
        QTest::newRow("quote") << "o'brien"
                               << "o'brien" << true;
        QTest::newRow("two quotes and a blank") << "d'' art"
                                                << "d'' art" << true;
        QTest::newRow("backslash") << "dom\\ivan"
                                   << "dom\\ivan" << true;
        QTest::newRow("brackets and hashes") << "[adm]#1#"
                                             << "[adm]#1#" << true;
        QTest::newRow("wildcards") << "100%*?_"
                                   << "100%*?_" << true;
        QTest::newRow("Cyrillic") << "Иванов"
                                  << "Иванов" << true;
        QTest::newRow("statement text as a login") << "x' OR '1'='1"
                                                   << "x' OR '1'='1" << true;
        QTest::newRow("statement text finds nobody") << "ivan"
                                                     << "' OR '1'='1" << false;
        QTest::newRow("other case") << "ivan"
                                    << "IVAN" << false;
        QTest::newRow("other case, Cyrillic") << "Иванов"
                                              << "иванов" << false;
        // Some databases ignore blanks at the end of a text when comparing; here they count.
        QTest::newRow("trailing blank") << "ivan"
                                        << "ivan " << false;
        QTest::newRow("leading blank") << "ivan"
                                       << " ivan" << false;
        QTest::newRow("prefix") << "ivanov"
                                << "ivan" << false;
        // Under LIKE the text "ivan%" would match "ivanov"; under equality it matches nobody.
        QTest::newRow("wildcard is no wildcard") << "ivanov"
                                                 << "ivan%" << false;
    }
    void loginMatchedExactlyAsTyped()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        KTest::AddUser(
            m_conn.get(), 7, stored, 2, QStringLiteral("Сотрудник"), hash(kGoodPassword));
        KTest::MainWindowWithStatus main;
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        QString statusAfter, loginAfter;
        bool passwordEnabled = true;
        // The password is right in every row, so only the lookup of the login can make the outcome
        // differ.
        answerer.enqueue([&](QWidget *modal) {
            signInLater(qobject_cast<TFormLogin *>(modal), typed, kGoodPassword);
        });
        // A refusal brings two more modals: the message box, and the dialog again. The dialog is
        // read before it is cancelled, since it no longer exists once UserLogin has returned.
        if (!found) {
            answerer.press(QMessageBox::Ok);
            answerer.enqueue([&](QWidget *modal) {
                auto *d = qobject_cast<TFormLogin *>(modal);
                statusAfter = d->StaticText->text();
                loginAfter = d->NameEdit->text();
                passwordEnabled = d->PwdEdit->isEnabled();
                cancelLater(d);
            });
        }
        TUserData user;
        const bool signedIn = UserLogin(m_conn.get(), m_dbName, m_settings, user);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(reports.count(), 0);
        QCOMPARE(signedIn, found);
        if (found) {
            QCOMPARE(user.Login, stored);
            QCOMPARE(user.Id, 7);
            // The typed text is what gets remembered.
            QCOMPARE(TFormLogin::ReadLastUser(m_dbName), typed);
        } else {
            QCOMPARE(transcript(answerer),
                (QStringList { kDialogSeen, notRegistered(typed), kDialogSeen }));
            // The refusal stays in the status line after its box is closed, while the login edit
            // is emptied.
            QCOMPARE(statusAfter, notRegistered(typed));
            QVERIFY(loginAfter.isEmpty());
            QVERIFY(!passwordEnabled);
            QCOMPARE(user.Role, -1);
        }
    }

    // Given a server whose sessions start with backslashes escaping quotes in literals, a login
    // built to end the literal early finds nobody, so the administrator's initial password
    // cannot sign it in.
    void craftedLoginFindsNobodyWhereBackslashesEscape()
    {
        if (m_db->backend() == KTest::Backend::PostgreSQL) {
            // A setting made with ALTER DATABASE applies only to sessions opened later, so the
            // connection is closed before the change and opened anew after it.
            m_conn.reset();
            QCOMPARE(KTest::TestDatabase::pgAdminExec(
                         QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off")
                             .arg(m_dbName)),
                QString());
            m_conn = KTest::OpenConnection(*m_db);
        }
        // The creation script's administrator, still with the initial password.
        QCOMPARE(
            KTest::StoredPassword(m_conn.get(), 1).replace(QStringLiteral("<null>"), QString()),
            QString());
        // The C++ literal stands for x\' OR 1=1 --. As a bound value it is compared as a whole
        // with users.login, and no user has such a login.
        const QString crafted = QStringLiteral("x\\' OR 1=1 --");
        KTest::MainWindowWithStatus main;
        ModalAnswerer answerer;
        bool passwordEnabled = true;
        answerer.enqueue([&](QWidget *modal) {
            // This password would be accepted for the administrator's row, so a lookup that
            // wrongly found that row would show up as a completed sign-in.
            signInLater(qobject_cast<TFormLogin *>(modal), crafted, m_settings.InitialPassword);
        });
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormLogin *>(modal);
            passwordEnabled = d->PwdEdit->isEnabled();
            cancelLater(d);
        });
        TUserData user;
        const bool signedIn = UserLogin(m_conn.get(), m_dbName, m_settings, user);
        QVERIFY(answerer.waitDone());
        QVERIFY(!signedIn);
        QVERIFY(!user.SignedIn);
        QCOMPARE(user.Role, -1);
        QVERIFY(!passwordEnabled);
        QCOMPARE(transcript(answerer),
            (QStringList { kDialogSeen, notRegistered(crafted), kDialogSeen }));
    }

    // A refused login keeps the dialog open, the login emptied and focused; another login can
    // then sign in.
    void refusedLoginsKeepTheDialogOpen_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status"); // empty: the login stage's
        QTest::newRow("unknown") << "sidorov" << notRegistered(QStringLiteral("sidorov"))
                                 << notRegistered(QStringLiteral("sidorov"));
        QTest::newRow("deleted") << "petrov"
                                 << "Пользователь \"petrov\" был удален администратором системы!"
                                 << "Пользователь \"petrov\" был удален администратором системы!";
        // An empty login has its own message, and the status line keeps the text of the login
        // stage.
        QTest::newRow("empty") << ""
                               << "Не указано имя пользователя системы!" << QString();
    }
    void refusedLoginsKeepTheDialogOpen()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, status);
        // The account that signs in at the end of each row. It shows that a refusal leaves the
        // dialog fully usable.
        KTest::AddUser(m_conn.get(), 5, QStringLiteral("ivanov"), 1, QStringLiteral("Иванов"),
            hash(kGoodPassword));
        // The deleted account's password would be right: it must not matter.
        KTest::AddUser(m_conn.get(), 6, QStringLiteral("petrov"), 0, QStringLiteral("Петров"),
            hash(kGoodPassword), true);
        KTest::MainWindowWithStatus main;
        ModalAnswerer answerer;
        QStringList after;
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormLogin *>(modal);
            signInLater(d, typed, kGoodPassword);
        });
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormLogin *>(modal);
            // Read before the next login is typed: the emptied login, the focused edit, the
            // disabled password edit, the status line and the empty user panel.
            after << d->NameEdit->text()
                  << (d->focusWidget() ? d->focusWidget()->objectName() : QString())
                  << (d->PwdEdit->isEnabled() ? "enabled" : "disabled") << d->StaticText->text()
                  << d->UserPanel->text();
            signInLater(d, QStringLiteral("ivanov"), kGoodPassword);
        });
        TUserData user;
        QVERIFY(UserLogin(m_conn.get(), m_dbName, m_settings, user));
        QVERIFY(answerer.waitDone());
        QCOMPARE(transcript(answerer), (QStringList { kDialogSeen, message, kDialogSeen }));
        // Entry 0 is the dialog itself, so entry 1 is the box with the refusal.
        QCOMPARE(answerer.seen().at(1).icon, QMessageBox::Critical);
        QCOMPARE(after,
            (QStringList { QString(), "NameEdit", "disabled",
                status.isEmpty() ? kLoginStatus : status, QString() }));
        QCOMPARE(user.Id, 5);
    }

    // Three wrong passwords, counted across logins, close the dialog without signing in.
    void threeWrongPasswordsEndTheSignIn()
    {
        KTest::AddUser(m_conn.get(), 5, QStringLiteral("ivanov"), 0, QStringLiteral("Иванов"),
            hash(kGoodPassword));
        KTest::AddUser(m_conn.get(), 6, QStringLiteral("petrov"), 0, QStringLiteral("Петров"),
            hash(QStringLiteral("Petr0v#x")));
        KTest::MainWindowWithStatus main;
        ModalAnswerer answerer;
        QStringList panels;
        QString passwordAfterWrong;
        // The active modal is the message box at this point, so the dialog is looked up among the
        // top-level windows. Its panel has already moved on: during the first box it reads attempt
        // 2 of 3.
        auto notePanel = [&panels](QWidget *) {
            if (TFormLogin *d = loginDialog())
                panels << d->UserPanel->text();
        };
        answerer.enqueue([&](QWidget *modal) {
            signInLater(
                qobject_cast<TFormLogin *>(modal), QStringLiteral("ivanov"), kWrongPassword);
        });
        answerer.enqueue([&](QWidget *box) {
            notePanel(box);
            ModalAnswerer::findButton(box, QStringLiteral("OK"))->click();
        });
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormLogin *>(modal);
            passwordAfterWrong = d->PwdEdit->text();
            // Another login keeps the count.
            enterLater(d->NameEdit, QStringLiteral("petrov"), [&, d] {
                // The new login has been found, and the panel shows the new name with the count
                // still at 2 of 3.
                panels << d->UserPanel->text();
                // Right for "ivanov" but wrong for "petrov", whose password is another one, so
                // this is the second failure.
                enterLater(d->PwdEdit, kGoodPassword);
            });
        });
        answerer.enqueue([&](QWidget *box) {
            notePanel(box);
            ModalAnswerer::findButton(box, QStringLiteral("OK"))->click();
        });
        answerer.enqueue([&](QWidget *modal) {
            // Only the password is typed: after a wrong one the dialog stays in the password stage
            // with the same login. This is the third failure.
            enterLater(qobject_cast<TFormLogin *>(modal)->PwdEdit, QStringLiteral("petrov"));
        });
        answerer.enqueue([&](QWidget *box) {
            notePanel(box);
            ModalAnswerer::findButton(box, QStringLiteral("OK"))->click();
        });
        TUserData user;
        const bool signedIn = UserLogin(m_conn.get(), m_dbName, m_settings, user);
        QVERIFY(answerer.waitDone());
        QVERIFY(!signedIn);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(transcript(answerer),
            (QStringList { kDialogSeen, kWrong, kDialogSeen, kWrong, kDialogSeen, kDenied }));
        // Four readings: first box, after the change of login, second box, third box. The last one
        // has no count any more, only the denial.
        QCOMPARE(panels,
            (QStringList { "\"Иванов\", попытка: 2 из 3", "\"Петров\", попытка: 2 из 3",
                "\"Петров\", попытка: 3 из 3", "\"Петров\": доступ запрещен!" }));
        QVERIFY(passwordAfterWrong.isEmpty());
        // The denial stays in the main window after the dialog is gone.
        QCOMPARE(main.panel(1), kDenied);
        QCOMPARE(user.Role, -1);
        QVERIFY(!user.SignedIn);
        QVERIFY(TFormLogin::ReadLastUser(m_dbName).isEmpty());
        QVERIFY(loginDialog() == nullptr);
    }

    // An empty stored value: the initial password signs in, then the change is forced and
    // cannot be escaped; the new password is stored as a hash.
    void initialPasswordForcesTheChange_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QVariant>("stored"); // invalid: the creation script's own administrator
        QTest::addColumn<bool>("reportsEditable");
        // Null, empty text and blanks all count as no password set. The invalid QVariant tells the
        // test to add no user and to use the one with id 1.
        QTest::newRow("null, the script's administrator") << "admin" << QVariant() << true;
        QTest::newRow("empty text") << "kadr" << QVariant(QString()) << false;
        QTest::newRow("blanks") << "kadr" << QVariant(QStringLiteral("   ")) << false;
    }
    void initialPasswordForcesTheChange()
    {
        QFETCH(QString, login);
        QFETCH(QVariant, stored);
        QFETCH(bool, reportsEditable);
        int id = 1;
        if (stored.isValid()) {
            // An id apart from the script's administrator, who is also in the table.
            id = 8;
            KTest::AddUser(m_conn.get(), id, login, 2, QStringLiteral("Кадровик"), stored);
        }
        KTest::MainWindowWithStatus main;
        ModalAnswerer answerer;
        QStringList dialogState;
        int waitInChange = -1;
        answerer.enqueue([&](QWidget *modal) {
            signInLater(qobject_cast<TFormLogin *>(modal), login, m_settings.InitialPassword);
        });
        // Second of four modals: the warning that the password must be changed. After it come the
        // change dialog and the box confirming the new password.
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormChPwd *>(modal);
            // The busy counter must be released for this dialog too, not just for the login.
            waitInChange = WaitCount();
            QTimer::singleShot(0, d, [&, d] {
                dialogState << (d->CancelBtn->isEnabled() ? "cancel enabled" : "cancel disabled")
                            << (d->OldPwdEdit->text() == m_settings.InitialPassword
                                       ? "initial filled in"
                                       : "current empty")
                            << (d->focusWidget() ? d->focusWidget()->objectName() : QString());
                // Three ways out are tried: Escape, closing the window, and a click on the
                // disabled Cancel button. Pending events are then handled, so that a delayed close
                // would show in isVisible().
                QTest::keyClick(d->NewPwdEdit, Qt::Key_Escape);
                d->close();
                QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
                QCoreApplication::processEvents();
                dialogState << (d->isVisible() ? "still open" : "closed");
                ModalAnswerer::typeText(d->NewPwdEdit, kGoodPassword);
                ModalAnswerer::typeText(d->CnfPwdEdit, kGoodPassword);
                // Posted because a successful change opens another box, which is left to the
                // answerer's next action.
                QTimer::singleShot(0, d->OkBtn, &QPushButton::click);
            });
        });
        answerer.press(QMessageBox::Ok);
        TUserData user;
        bool editable = !reportsEditable;
        StartWait();
        const bool signedIn = UserLogin(m_conn.get(), m_dbName, m_settings, user, &editable);
        const int waitAfter = WaitCount();
        QVERIFY(answerer.waitDone());
        QVERIFY(signedIn);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(transcript(answerer),
            (QStringList { kDialogSeen, "Необходимо сменить пароль!", "[Смена пароля]",
                "Пароль успешно изменен!" }));
        QCOMPARE(answerer.seen().at(1).icon, QMessageBox::Warning);
        QCOMPARE(dialogState,
            (QStringList { "cancel disabled", "initial filled in", "NewPwdEdit", "still open" }));
        QCOMPARE(waitInChange, 0);
        QCOMPARE(waitAfter, 1);
        QCOMPARE(user.Id, id);
        QVERIFY(user.SignedIn);
        QVERIFY(!user.MustChangePassword);
        QCOMPARE(editable, reportsEditable);
        const QString now = KTest::StoredPassword(m_conn.get(), id);
        // Read back from the database: the value must be a hash that accepts the new password and
        // no longer the initial one.
        QVERIFY2(IsPasswordHash(now), qPrintable(now));
        QVERIFY(VerifyPasswordHash(now, kGoodPassword));
        QVERIFY(!VerifyPasswordHash(now, m_settings.InitialPassword));
    }

    // A value in the legacy form signs in once more and is then a hash.
    void legacyStoredValueSignsInAndIsReplaced_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("forms"); // the setting
        QTest::newRow("rc2-40, the default")
            << int(KLegacyCipher::TLegacyKeyForm::lkfBase40) << "rc2-40";
        // The value does not read under the first form in the list, so signing in depends on the
        // second being tried as well.
        QTest::newRow("rc2-128-40 listed second")
            << int(KLegacyCipher::TLegacyKeyForm::lkfStrong128Eff40) << "rc2-40,rc2-128-40";
    }
    void legacyStoredValueSignsInAndIsReplaced()
    {
        QFETCH(int, form);
        QFETCH(QString, forms);
        // Drops the forms that init() set, so only those named in the row are tried.
        m_settings.LegacyKeyForms.clear();
        for (const QString &name : forms.split(u',')) {
            KLegacyCipher::TLegacyKeyForm f;
            QVERIFY(KLegacyCipher::KeyFormFromName(name, f));
            m_settings.LegacyKeyForms << f;
        }
        const QString password = QStringLiteral("Пароль9");
        const QString legacy = KLegacyCipher::Encipher(
            password, m_settings.Passphrase, KLegacyCipher::TLegacyKeyForm(form));
        KTest::AddUser(
            m_conn.get(), 5, QStringLiteral("ivanov"), 1, QStringLiteral("Иванов"), legacy);
        KTest::MainWindowWithStatus main;
        KTest::ReportRecorder reports;
        // The first pass meets the legacy value and replaces it, the second meets the hash. Both
        // must let the same password in, without boxes or a forced change.
        for (int pass = 0; pass < 2; ++pass) {
            ModalAnswerer answerer;
            answerer.enqueue([&](QWidget *modal) {
                signInLater(qobject_cast<TFormLogin *>(modal), QStringLiteral("ivanov"), password);
            });
            TUserData user;
            QVERIFY(UserLogin(m_conn.get(), m_dbName, m_settings, user));
            QVERIFY(answerer.waitDone());
            QCOMPARE(transcript(answerer), QStringList { kDialogSeen });
            QVERIFY(!user.MustChangePassword);
            const QString now = KTest::StoredPassword(m_conn.get(), 5);
            QVERIFY2(IsPasswordHash(now), qPrintable(now));
            QVERIFY(VerifyPasswordHash(now, password));
        }
        // Trying a form that does not fit is part of the normal course and must leave no report.
        QCOMPARE(reports.count(), 0);
    }

    // A value that this workstation's passphrase cannot read: no typed password matches, and
    // the value stays for an administrator to reset.
    void unreadableStoredValueCannotSignIn_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("reported");
        // QUJD is Base64 for ABC, and ABC is the password the test types. A value that was merely
        // decoded and never deciphered would match it.
        QTest::newRow("not whole blocks") << "QUJD" << true;
        // Starts like an Argon2id hash, but the rest cannot be parsed as one.
        QTest::newRow("damaged hash") << "$argon2id$v=19$broken" << true;
    }
    void unreadableStoredValueCannotSignIn()
    {
        QFETCH(QString, stored);
        QFETCH(bool, reported);
        KTest::AddUser(
            m_conn.get(), 5, QStringLiteral("ivanov"), 1, QStringLiteral("Иванов"), stored);
        KTest::MainWindowWithStatus main;
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            signInLater(
                qobject_cast<TFormLogin *>(modal), QStringLiteral("ivanov"), QStringLiteral("ABC"));
        });
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([&](QWidget *modal) { cancelLater(qobject_cast<TFormLogin *>(modal)); });
        TUserData user;
        QVERIFY(!UserLogin(m_conn.get(), m_dbName, m_settings, user));
        QVERIFY(answerer.waitDone());
        QCOMPARE(transcript(answerer), (QStringList { kDialogSeen, kWrong, kDialogSeen }));
        QCOMPARE(reports.count() > 0, reported);
        // A failed sign-in must not rewrite what it could not read.
        QCOMPARE(KTest::StoredPassword(m_conn.get(), 5), stored);
    }

    // A legacy value written under another passphrase does not read as the password.
    void legacyValueOfAnotherPassphraseIsRefused()
    {
        // The typed password is the right one; only the passphrase differs from the one in
        // m_settings.
        const QString legacy = KLegacyCipher::Encipher(QStringLiteral("Пароль9"),
            QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
            KLegacyCipher::TLegacyKeyForm::lkfBase40);
        KTest::AddUser(
            m_conn.get(), 5, QStringLiteral("ivanov"), 1, QStringLiteral("Иванов"), legacy);
        KTest::MainWindowWithStatus main;
        // The count is not compared here. Under a wrong key deciphering can fail or give some
        // other text, and both have to end as a wrong password.
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            signInLater(qobject_cast<TFormLogin *>(modal), QStringLiteral("ivanov"),
                QStringLiteral("Пароль9"));
        });
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([&](QWidget *modal) { cancelLater(qobject_cast<TFormLogin *>(modal)); });
        TUserData user;
        QVERIFY(!UserLogin(m_conn.get(), m_dbName, m_settings, user));
        QVERIFY(answerer.waitDone());
        QCOMPARE(transcript(answerer), (QStringList { kDialogSeen, kWrong, kDialogSeen }));
        QCOMPARE(KTest::StoredPassword(m_conn.get(), 5), legacy);
    }

    // A failing lookup is reported with the statement (the login bound to it) and counts as not
    // found.
    void failingLookupIsReported()
    {
        // Makes the lookup fail on a working connection. The table need not be renamed back, since
        // every test has its own database.
        m_conn->Execute(QStringLiteral("ALTER TABLE users RENAME TO users_old"), 30);
        KTest::MainWindowWithStatus main;
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            signInLater(
                qobject_cast<TFormLogin *>(modal), QStringLiteral("o'brien"), kGoodPassword);
        });
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([&](QWidget *modal) { cancelLater(qobject_cast<TFormLogin *>(modal)); });
        TUserData user;
        QVERIFY(!UserLogin(m_conn.get(), m_dbName, m_settings, user));
        QVERIFY(answerer.waitDone());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().first().Description,
            QStringLiteral("Ошибка загрузки данных пользователя!"));
        // The reported statement keeps the placeholder, so the quote in the typed login never
        // becomes part of its text.
        QVERIFY2(reports.all().first().SqlStatement.endsWith(QStringLiteral("WHERE login=?")),
            qPrintable(reports.all().first().SqlStatement));
        // The user sees the ordinary message about an unknown login; the cause is in the report
        // alone.
        QCOMPARE(transcript(answerer),
            (QStringList { kDialogSeen, notRegistered(QStringLiteral("o'brien")), kDialogSeen }));
    }

    // The last login is kept per program and database.
    void lastLoginIsRememberedPerDatabase()
    {
        KTest::AddUser(m_conn.get(), 5, QStringLiteral("Иванов"), 3, QStringLiteral("Иванов"),
            hash(kGoodPassword));
        KTest::MainWindowWithStatus main;
        ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            signInLater(qobject_cast<TFormLogin *>(modal), QStringLiteral("Иванов"), kGoodPassword);
        });
        TUserData user;
        QVERIFY(UserLogin(m_conn.get(), m_dbName, m_settings, user));
        QVERIFY(answerer.waitDone());

        // Read straight from the settings and not through ReadLastUser, so the place and the name
        // of the value are checked too.
        const QSettings stored(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Kelware"), QStringLiteral("tst_login"));
        QCOMPARE(stored.value(QStringLiteral("LastUser_") + m_dbName).toString(),
            QStringLiteral("Иванов"));
        // A form that is built but not shown already has the remembered login filled in.
        auto same = MakeForm<TFormLogin>(m_conn.get(), m_dbName, m_settings, TUserData());
        QCOMPARE(same->NameEdit->text(), QStringLiteral("Иванов"));
        // The same connection under another database name: the name alone decides which login is
        // remembered.
        auto other = MakeForm<TFormLogin>(
            m_conn.get(), m_dbName + QStringLiteral("_other"), m_settings, TUserData());
        QVERIFY(other->NameEdit->text().isEmpty());
    }

    void lastLoginValueNames_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("name");
        QTest::newRow("server database") << "kadrix"
                                         << "LastUser_kadrix";
        QTest::newRow("none") << ""
                              << "LastUser_";
        // QSettings uses the slash to separate groups, so slashes and backslashes become
        // underscores, while colons and dots stay. The leading slash follows the underscore of the
        // prefix, hence two in a row.
        QTest::newRow("file path") << "/srv/db/Kadrix.db"
                                   << "LastUser__srv_db_Kadrix.db";
        QTest::newRow("windows path") << "C:\\db\\k.db"
                                      << "LastUser_C:_db_k.db";
    }
    void lastLoginValueNames()
    {
        QFETCH(QString, database);
        QFETCH(QString, name);
        QCOMPARE(TFormLogin::LastUserValueName(database), name);
        TFormLogin::WriteLastUser(database, QStringLiteral("ivanov"));
        QCOMPARE(TFormLogin::ReadLastUser(database), QStringLiteral("ivanov"));
        // cleanup() removes only the value belonging to m_dbName, so the names made up here have
        // to be removed by the test itself.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kelware"),
            QStringLiteral("tst_login"))
            .remove(name);
    }
};

KADRIX_DB_TEST_MAIN(TestLogin)
#include "tst_login.moc"
