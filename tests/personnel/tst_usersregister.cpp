// The register of the program's users: defaults of a new account, the password reset and the
// sign-in after it, the rights, blocked accounts, unique logins, the last active administrator,
// and the update of an old database whose logins are not unique.

#include "PersonnelTestKit.h"

#include "DbVersion.h"
#include "FormChPwd.h"
#include "FormUsers.h"
#include "FormUsersProp.h"
#include "KDFLinkItems.h"
#include "KDFValueItems.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KField.h"
#include "SqlHelpers.h"
#include "ToolsLayer.h"
#include "UserAccounts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>

using KTest::ModalAnswerer;

// Lets lists of this type travel in the QVariant cells of a test data table, as the rows of
// lastAdministratorCheckOfSeveralChanges do. It stands outside the anonymous namespace because the
// macro specialises a Qt template at global scope.
Q_DECLARE_METATYPE(TUserAccountState)

namespace {

// prepare() gives this one password to all accounts it adds, so it can sign in as whichever login
// the test asks for.
const QString kPassword = QStringLiteral("Пароль-123");
const QString kInitial = QStringLiteral("71930485"); // the installation's own initial password

// Turns the first row of the result into one string, its cells joined by '|'. NULL becomes
// "<null>", so it differs from an empty text. A result without rows gives an empty string, and
// rows after the first are ignored.
QString row(TKConnection *connection, const QString &sql, const QVariantList &params = {})
{
    TKQuery *q = OpenQuery(connection, sql, params, 30);
    QStringList cells;
    if (!q->IsEmpty())
        for (TKField *f : q->Fields())
            cells << (f->IsNull() ? QStringLiteral("<null>") : f->AsString());
    // The cells are already copied into strings here, so nothing read from the query is needed
    // after it is freed.
    FreeQuery(q);
    return cells.join(u'|');
}

// Replaces the whole content of an edit through key events: select all, delete, then type. The
// window is activated first because setFocus takes effect only in the active window.
void typeInto(QWidget *edit, const QString &text)
{
    QApplication::setActiveWindow(edit->window());
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    ModalAnswerer::typeText(edit, text);
}

// Runs the step on the user dialog once it is shown (later, from the dialog's own loop).
void onDialog(ModalAnswerer &answerer, std::function<void(TFormUsersProp *)> step)
{
    // The cast is done at once, but the step waits for a zero timer, so the modal's event loop is
    // already running and the step may open further dialogs from inside it. The modal is the
    // timer's context object, so the step is dropped if the dialog is destroyed first. A failing
    // QVERIFY marks the test failed and leaves only the lambda.
    answerer.enqueue([step](QWidget *modal) {
        auto *dialog = qobject_cast<TFormUsersProp *>(modal);
        QTimer::singleShot(0, modal, [dialog, step] {
            QVERIFY(dialog);
            step(dialog);
        });
    });
}

void click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Writes a picture only on the SQLite run and only into folders that already exist, so a run
// without such folders leaves no files behind.
void saveShot(QWidget *w, const QString &name)
{
    if (KTest::currentBackend() != KTest::Backend::SQLite)
        return;
    for (const QString &folder :
        { qEnvironmentVariable("KADRIX_SCREENSHOT_DIR"), QStringLiteral("/tmp/shots-users") }) {
        // The test for an empty name matters: QDir with an empty path means the current directory,
        // which exists, so an unset variable would otherwise drop pictures there.
        if (!folder.isEmpty() && QDir(folder).exists())
            w->grab().save(QDir(folder).filePath(name));
    }
}

// A second workstation's data module that signs in and answers the forced password change.
class Workstation : public KTest::SignedInData
{
public:
    // Signs in; when the account must change its password, the new one is typed in the change
    // dialog. mustChange tells whether that happened.
    bool signInChanging(const QString &login, const QString &password, const QString &newPassword,
        bool &mustChange, QStringList &messages)
    {
        // The answers are used in the order they are queued: login dialog, warning, change dialog,
        // confirmation. All four must be in place before UserLogin(), which returns only when its
        // dialogs are finished.
        ModalAnswerer answerer;
        answerer.enqueue([login, password](QWidget *modal) {
            auto *dialog = qobject_cast<TFormLogin *>(modal);
            QTimer::singleShot(0, modal, [dialog, login, password] {
                QVERIFY(dialog);
                // The login dialog is answered by keys alone. Return is sent in each field after
                // its text, and no button is clicked.
                typeInto(dialog->NameEdit, login);
                QTest::keyClick(dialog->NameEdit, Qt::Key_Return);
                typeInto(dialog->PwdEdit, password);
                QTest::keyClick(dialog->PwdEdit, Qt::Key_Return);
            });
        });
        answerer.press(QMessageBox::Ok); // "Необходимо сменить пароль!"
        // The change dialog gets the same new password in both fields before OK.
        answerer.enqueue([newPassword](QWidget *modal) {
            auto *change = qobject_cast<TFormChPwd *>(modal);
            QTimer::singleShot(0, modal, [change, newPassword] {
                QVERIFY(change);
                typeInto(change->NewPwdEdit, newPassword);
                typeInto(change->CnfPwdEdit, newPassword);
                click(change->OkBtn);
            });
        });
        answerer.press(QMessageBox::Ok); // "Пароль успешно изменен!"
        const bool signedIn = UserLogin();
        // The result is ignored on purpose of the interface: a sign-in that demanded no change
        // leaves answers unused, and the caller learns that from mustChange.
        answerer.waitDone(3000);
        // A dialog without a message text is listed by its class name, so the joined list still
        // shows which windows appeared when a check fails.
        for (const ModalAnswerer::Seen &s : answerer.seen())
            messages << (s.text.isEmpty() ? s.className : s.text);
        mustChange = messages.contains(QStringLiteral("Необходимо сменить пароль!"));
        // Both must hold: the call has to report success and the module has to be in the signed-in
        // state afterwards.
        return signedIn && IsSignedIn();
    }
};

} // namespace

// Except for the update test, each test calls prepare() for a database of its own, and those about
// the window then call openWindow() and pick an account with clickRow(). Answers to dialogs are
// queued before press() or another triggering call, because that call does not return while a
// modal dialog is open. Results are then read back from the database with row() or userRow().
class TestUsersRegister : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // The order of these three members matters: they are destroyed in reverse, so the window goes
    // before the data module it works with, and that before the database. cleanup() and prepare()
    // keep the same order.
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<TFormUsers> m_window;

    // Valid only after prepare() has created m_data; the update test has no data module and opens
    // its own connection.
    TKConnection *connection() const { return m_data->Connection(); }

    // A fresh database with four accounts: admin (administrator), ivanov (view only), blocked
    // (personnel editing, blocked) and novice (view only, still with the initial password);
    // signed in as signInAs.
    bool prepare(const QString &signInAs = QStringLiteral("admin"), int extraRole = -1)
    {
        // What the previous state left open is closed from the top down before the database under
        // it is replaced.
        m_window.reset();
        m_data.reset();
        m_db = std::make_unique<KTest::TestDatabase>();
        if (!m_db->isValid())
            return false;
        m_data = std::make_unique<KTest::SignedInData>();
        if (!m_data->open(*m_db, true))
            return false;
        // The initial password is set on this data module. A second workstation has its own
        // settings and must be given the same value, as resetPasswordForcesAChangeAtSignIn does.
        TPasswordSettings settings = m_data->PasswordSettings();
        settings.InitialPassword = kInitial;
        m_data->SetPasswordSettings(settings);
        // Without the creation script's first administrator.
        connection()->Execute(QStringLiteral("DELETE FROM users"));
        // The tests refer to the accounts by these fixed ids. The third argument is the stored
        // role: 0 administrator, 1 full access, 2 personnel editing, 3 view only. The display name
        // comes out equal to the login.
        m_data->addUser(50, QStringLiteral("admin"), 0, kPassword);
        m_data->addUser(51, QStringLiteral("ivanov"), 3, kPassword);
        m_data->addUser(52, QStringLiteral("blocked"), 2, kPassword);
        m_data->addUser(53, QStringLiteral("novice"), 3, kPassword);
        // Role 0 is a real role, so "no extra account" is marked by -1. With the default the
        // register holds exactly four rows, which registerShowsTheAccounts relies on.
        if (extraRole >= 0)
            m_data->addUser(54, QStringLiteral("other"), extraRole, kPassword);
        // The blocked flag and the missing password are set by plain SQL, after the accounts
        // exist, so they do not pass through the editor whose rules are being tested.
        connection()->Execute(QStringLiteral("UPDATE users SET deleted=1 WHERE id=52"));
        connection()->Execute(QStringLiteral("UPDATE users SET pswd=NULL WHERE id=53"));
        // Signing in comes last, since the account it names must already be stored with its role
        // and password.
        return m_data->signIn(signInAs, kPassword);
    }

    // Returns false when the window refuses to load its data. m_window stays set in that case, so
    // a test can still look at the refused window.
    bool openWindow()
    {
        m_window.reset(static_cast<TFormUsers *>(FinishFormCreation(new TFormUsers(nullptr))));
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        if (!m_window->LoadData())
            return false;
        // Refreshes the actions now instead of waiting for the event loop, because tests read
        // their enabled state right after opening.
        m_window->UpdateActions();
        return true;
    }

    // Finds the row whose login text matches exactly, letter case included, or gives -1. Rows are
    // sought again on each call, since a changed login can move an account in the ordered list.
    int rowOf(const QString &login) const
    {
        QAbstractItemModel *model = m_window->DbGrid->model();
        // Position 1 is the second column as shown on screen. The header translates it to the
        // model's column, which differs once columns are moved or hidden.
        const int column = m_window->DbGrid->horizontalHeader()->logicalIndex(1);
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, column).data().toString() == login)
                return r;
        return -1;
    }

    // A click on the account's row, as a user picks it.
    void clickRow(const QString &login)
    {
        const int r = rowOf(login);
        QVERIFY2(r >= 0, qPrintable(login));
        QApplication::setActiveWindow(m_window.get());
        // visualRect is in viewport coordinates, so the click below is sent to the viewport and
        // not to the grid itself.
        const QRect rect = m_window->DbGrid->visualRect(m_window->DbGrid->model()->index(r, 1));
        QTest::mouseClick(
            m_window->DbGrid->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        m_window->UpdateActions();
        // Makes sure that the dataset's current record followed the click, because the dialogs and
        // ModifyRecord calls that come next act on the current record.
        QCOMPARE(m_window->Users->FieldByName(QStringLiteral("login"))->AsString(), login);
    }

    // The shortcut typed into the grid.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        // Ctrl is held unless told otherwise: press(Qt::Key_Return) is Ctrl+Enter, which opens the
        // account's dialog, and press(Qt::Key_Delete) is Ctrl+Delete, which asks to block it.
        QApplication::setActiveWindow(m_window.get());
        m_window->DbGrid->setFocus();
        QTest::keyClick(m_window->DbGrid, Qt::Key(key), modifiers);
    }

    QString userRow(int id)
    {
        // Gives login, role, blocked flag and password in this order, for example
        // "novice|3|0|<null>". Callers cut parts out by position, so a new column belongs at the
        // end. The multiplication makes the flag come out as a number, 0 or 1.
        return row(connection(),
            QStringLiteral("SELECT login, type, deleted * 1, pswd FROM users WHERE id=?"), { id });
    }

private Q_SLOTS:
    // Runs once, before the first window with a grid is created.
    void initTestCase() { InstallGridTools(); }
    void init() { ResetWait(); }
    void cleanup()
    {
        // Qt Test calls this after a failed test too, so a window left by a broken check does not
        // reach the next test.
        m_window.reset();
        m_data.reset();
        m_db.reset();
    }

    // The window's columns, its colours and the texts of its tools.
    void registerShowsTheAccounts()
    {
        QVERIFY(prepare());
        QVERIFY(openWindow());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Пользователи системы"));
        QAbstractItemModel *model = m_window->DbGrid->model();
        QHeaderView *header = m_window->DbGrid->horizontalHeader();
        QStringList titles;
        // Titles and cells are read by position on screen and translated to model columns, so the
        // test also fixes the order in which the columns appear.
        for (int c = 0; c < model->columnCount(); ++c)
            titles << model->headerData(header->logicalIndex(c), Qt::Horizontal).toString();
        QCOMPARE(titles,
            (QStringList { "Код (id)", "Логин", "ФИО пользователя", "Роль", "Удален",
                "Дополнительные сведения" }));
        // Ordered by login; the role by its name, "Удален" only for the blocked account.
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c)
                cells << model->index(r, header->logicalIndex(c)).data().toString();
            rows << cells.join(u'|');
        }
        QCOMPARE(rows,
            (QStringList { "50|admin|admin|Администратор||",
                "52|blocked|blocked|Редактирование "
                "персонала|Удален|",
                "51|ivanov|ivanov|Только просмотр||", "53|novice|novice|Только просмотр||" }));

        clickRow(QStringLiteral("ivanov"));
        const auto text = [this](const char *name) {
            auto *t = m_window->InfoPanel->findChild<TKDbText *>(QLatin1String(name));
            return t ? t->FieldText() : QStringLiteral("<none>");
        };
        QCOMPARE(text("dtLogin"), QStringLiteral("ivanov"));
        QCOMPARE(text("dtRole"), QStringLiteral("Только просмотр"));

        // The filter items are found by object name, the prefix followed by the field name.
        auto *flag = m_window->findChild<TKDFBooleanItem *>(QStringLiteral("KDbFilter_deleted"));
        QVERIFY(flag);
        QCOMPARE(flag->ValueTextTrue(), QStringLiteral("Удален"));
        QCOMPARE(flag->ValueTextFalse(), QStringLiteral("Действующий"));
        auto *roles = m_window->findChild<TKDFStringListItem *>(QStringLiteral("KDbFilter_type"));
        QVERIFY(roles);
        QCOMPARE(roles->Strings(), UserRoleNames());
        QStringList updaterRoles;
        // Names and stored values are put in one list, so a single comparison checks both: four
        // role names followed by "0" to "3". A name out of step with its value would store the
        // wrong role in a group change.
        for (const TKDbUpdaterItemDef &item : m_window->UpdaterItems())
            if (item.FieldName == QLatin1String("type"))
                updaterRoles = item.Strings + item.Values;
        const QStringList expectedRoles = UserRoleNames() + QStringList { "0", "1", "2", "3" };
        QCOMPARE(updaterRoles, expectedRoles);

        // The pending events are handled before the picture is taken, so that it shows the window
        // in its new size.
        m_window->resize(900, 360);
        QCoreApplication::processEvents();
        saveShot(m_window.get(), QStringLiteral("users-register.png"));
    }

    // Given an administrator, when Ctrl+Insert creates an account and OK saves it, then it is
    // "Только просмотр", not blocked, without a password, under a new key.
    void newUserHasItsDefaults()
    {
        QVERIFY(prepare());
        QVERIFY(openWindow());
        // An active account has to be current, because on a blocked one even the insert is
        // disabled.
        clickRow(QStringLiteral("admin"));
        QVERIFY(m_window->DataSetInsert->isEnabled());
        ModalAnswerer answerer;
        // The key is known only inside the dialog, so the step hands it out through this variable.
        // It stays 0 if the step never ran, which the check for a positive value catches.
        int shownId = 0;
        onDialog(answerer, [&shownId](TFormUsersProp *d) {
            QCOMPARE(d->deType->currentText(), QStringLiteral("Только просмотр"));
            // A new account has no stored password, so there is nothing to reset yet and the
            // password field is empty.
            QVERIFY(!d->btnResetPassword->isEnabled());
            QVERIFY(d->dePswd->text().isEmpty());
            QCOMPARE(d->focusWidget(), static_cast<QWidget *>(d->deLogin));
            shownId = d->deId->text().toInt();
            typeInto(d->deLogin, QStringLiteral("petrov"));
            typeInto(d->deName, QStringLiteral("Петров Пётр"));
            saveShot(d, QStringLiteral("user-dialog-new.png"));
            click(d->OkBtn);
        });
        press(Qt::Key_Insert);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(shownId > 0);
        // The accounts of prepare() take 50 to 53, so a key in that range would belong to one of
        // them.
        QVERIFY(shownId < 50 || shownId > 53);
        QCOMPARE(userRow(shownId), QStringLiteral("petrov|3|0|<null>"));
        QCOMPARE(
            row(connection(), QStringLiteral("SELECT name FROM users WHERE id=?"), { shownId }),
            QStringLiteral("Петров Пётр"));
    }

    // Enter in the notes adds no line break: it moves on, as in the other fields.
    void enterInTheNotesAddsNoLine()
    {
        QVERIFY(prepare());
        QVERIFY(openWindow());
        clickRow(QStringLiteral("novice"));
        ModalAnswerer answerer;
        QString typed;
        onDialog(answerer, [&typed](TFormUsersProp *d) {
            typeInto(d->deNotes, QStringLiteral("стажёр"));
            QTest::keyClick(d->deNotes, Qt::Key_Return);
            // The text is read before OK closes the dialog. It is compared apart from the stored
            // value, so a line break trimmed only on saving would still be noticed.
            typed = d->deNotes->toPlainText();
            click(d->OkBtn);
        });
        press(Qt::Key_Return);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(typed, QStringLiteral("стажёр"));
        QCOMPARE(row(connection(), QStringLiteral("SELECT notes FROM users WHERE id=53")),
            QStringLiteral("стажёр"));
    }

    // An account without a stored password has nothing to reset; one with a password offers the
    // reset with the installation's initial password in its hint, only while editing.
    void resetNeedsAStoredPassword_data()
    {
        QTest::addColumn<QString>("login");
        // The flag decides the whole course of the test: whether the button works, whether a
        // question is expected, and whether a hash or NULL must be stored at the end.
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty password") << QStringLiteral("novice") << false;
        QTest::newRow("stored password") << QStringLiteral("ivanov") << true;
    }
    void resetNeedsAStoredPassword()
    {
        QFETCH(QString, login);
        QFETCH(bool, enabled);
        QVERIFY(prepare());
        QVERIFY(openWindow());
        clickRow(login);
        ModalAnswerer answerer;
        bool seen = false;
        onDialog(answerer, [&](TFormUsersProp *d) {
            seen = true;
            QCOMPARE(d->btnResetPassword->isEnabled(), enabled);
            // The hint is checked for both rows, so it names the initial password even while the
            // button is disabled.
            QCOMPARE(d->btnResetPassword->toolTip(),
                QStringLiteral("Сбросить пароль на \"%1\"").arg(kInitial));
            // The stored value is shown masked, and the field can neither be edited nor reached by
            // the keyboard, which leaves the button as the way to change it here.
            QCOMPARE(d->dePswd->echoMode(), QLineEdit::Password);
            QVERIFY(d->dePswd->ReadOnly());
            QCOMPARE(d->dePswd->focusPolicy(), Qt::NoFocus);
            // A click on a disabled button asks nothing.
            click(d->btnResetPassword);
            if (enabled)
                saveShot(d, QStringLiteral("user-dialog.png"));
            d->CancelBtn->click();
        });
        // The question opens from inside the dialog step, so its answer is queued after that step.
        // For the disabled button no answer may be queued: it would never be used, and waitDone()
        // would fail.
        if (enabled)
            answerer.press(QMessageBox::No);
        press(Qt::Key_Return);
        QVERIFY(answerer.waitDone());
        QVERIFY(seen);
        QCOMPARE(answerer.unexpectedCount(), 0);
        // Answered "No" (or never asked): the stored value stays as it was.
        const int id = login == QLatin1String("novice") ? 53 : 51;
        const QString stored
            = row(connection(), QStringLiteral("SELECT pswd FROM users WHERE id=?"), { id });
        // ivanov's value must still be a hash. The other account gives "<null>", which is not one,
        // so the same flag serves as the expected result for both rows.
        QCOMPARE(IsPasswordHash(stored), enabled);
        // Entry 0 of the seen windows is the account's dialog and entry 1 the question asked over
        // it.
        if (enabled)
            QCOMPARE(answerer.seen().at(1).text,
                QStringLiteral("Установить временный пароль (%1) ?").arg(kInitial));
        else
            QCOMPARE(stored, QStringLiteral("<null>"));
    }

    // Given ivanov's stored password, when the administrator resets it and saves, then ivanov
    // signs in with the initial password on another workstation and must change it at once.
    void resetPasswordForcesAChangeAtSignIn()
    {
        QVERIFY(prepare());
        QVERIFY(openWindow());
        clickRow(QStringLiteral("ivanov"));
        {
            // The inner scope ends this answerer before signInChanging() creates its own, so the
            // two never compete for the same dialog.
            ModalAnswerer answerer;
            onDialog(answerer, [](TFormUsersProp *d) {
                QVERIFY(d->btnResetPassword->isEnabled());
                // The click returns only after the question has been answered with Yes, so the
                // checks below see the dialog with the reset already applied.
                click(d->btnResetPassword);
                QVERIFY(!d->btnResetPassword->isEnabled());
                QVERIFY(d->dePswd->text().isEmpty());
                click(d->OkBtn);
            });
            answerer.press(QMessageBox::Yes);
            press(Qt::Key_Return);
            QVERIFY(answerer.waitDone());
            QCOMPARE(answerer.unexpectedCount(), 0);
            QCOMPARE(answerer.seen().at(1).text,
                QStringLiteral("Установить временный пароль (%1) ?").arg(kInitial));
            // The default button is "No", so an absent-minded Enter does not drop a password.
            QCOMPARE(answerer.seen().at(1).defaultButton, QStringLiteral("Нет"));
        }
        // The reset stores NULL and not a hash of the initial password. The sign-in below shows
        // that such an account accepts the initial password and is then made to change it.
        QCOMPARE(userRow(51), QStringLiteral("ivanov|3|0|<null>"));

        Workstation other;
        QVERIFY(other.open(*m_db, false));
        TPasswordSettings settings = other.PasswordSettings();
        settings.InitialPassword = kInitial;
        other.SetPasswordSettings(settings);
        bool mustChange = false;
        QStringList messages;
        QVERIFY(other.signInChanging(
            QStringLiteral("ivanov"), kInitial, QStringLiteral("Nw7kPq2x"), mustChange, messages));
        QVERIFY2(mustChange, qPrintable(messages.join(u'\n')));
        QVERIFY(messages.contains(QStringLiteral("Пароль успешно изменен!")));
        // Read through the first workstation's connection, so the new hash is known to be
        // committed and not just visible to the one that wrote it.
        const QString stored
            = row(connection(), QStringLiteral("SELECT pswd FROM users WHERE id=51"));
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(VerifyPasswordHash(stored, QStringLiteral("Nw7kPq2x")));
    }

    // Only an administrator opens the register; the window refuses anyone else on its own.
    void onlyAnAdministratorOpensTheRegister_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("opens");
        QTest::newRow("0 administrator") << 0 << true;
        QTest::newRow("1 full access") << 1 << false;
        QTest::newRow("3 view only") << 3 << false;
    }
    void onlyAnAdministratorOpensTheRegister()
    {
        QFETCH(int, role);
        QFETCH(bool, opens);
        // Adds a fifth account with the role under test, id 54, and signs in as that account
        // instead of the administrator.
        QVERIFY(prepare(QStringLiteral("other"), role));
        // This is the program's own check before opening. The window is created directly below, so
        // its refusal is tested independently of this one.
        QCOMPARE(m_data->CheckOpenRight(okUsers), opens);
        // The recorder must exist before the window loads, as the refusal arrives as a report and
        // not as a return value with a text.
        KTest::ReportRecorder reports;
        QCOMPARE(openWindow(), opens);
        if (!opens) {
            QCOMPARE(reports.count(), 1);
            QCOMPARE(reports.all().first().ExceptMessage,
                QStringLiteral("Недостаточно прав для работы со списком пользователей системы!"));
            // A refused window must not have opened its dataset, otherwise the accounts would be
            // readable in spite of the message.
            QVERIFY(!m_window->Users->Active());
        } else {
            QCOMPARE(reports.count(), 0);
        }
    }

    // A blocked account's row is pale red and takes no editor action, not even an insert;
    // an active one's row is pale green and takes them all.
    void blockedRowIsPaleRedAndTakesNoAction()
    {
        QVERIFY(prepare());
        QVERIFY(openWindow());
        const QList<QAction *> actions = { m_window->DataSetInsert, m_window->DataSetCopy,
            m_window->DataSetEdit, m_window->DataSetDelete };
        // The active account comes first as a comparison: it shows that the actions are disabled
        // below because of the row and not because of the signed-in user.
        clickRow(QStringLiteral("ivanov"));
        for (QAction *a : actions)
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(m_window->KDbEditor->CanModify(true));
        clickRow(QStringLiteral("blocked"));
        // The edit action is left out of this list, because Ctrl+Enter still opens the dialog of a
        // blocked account, though only for viewing.
        for (QAction *a :
            { m_window->DataSetInsert, m_window->DataSetCopy, m_window->DataSetDelete })
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!m_window->KDbEditor->CanEdit(true));
        QVERIFY(!m_window->KDbEditor->CanModify(true));
        QVERIFY(!m_window->KDbEditor->CanInsert(true));

        // The shortcuts change nothing either: no question, and the account's dialog only
        // shows it, with neither OK nor the reset.
        ModalAnswerer answerer;
        // No answer is queued yet, so a dialog or question raised by one of these keys would
        // appear in the list of seen windows, which must stay empty.
        for (int key : { int(Qt::Key_Insert), int(Qt::Key_K), int(Qt::Key_Delete) })
            press(key);
        QCoreApplication::processEvents();
        QCOMPARE(answerer.seen().size(), 0);
        bool viewOnly = false;
        onDialog(answerer, [&viewOnly](TFormUsersProp *d) {
            // All four signs are gathered into one flag before the dialog is cancelled, and
            // checked after it has closed.
            viewOnly = !d->OkBtn->isVisible() && !d->btnResetPassword->isEnabled()
                && !d->deLogin->CanEdit() && !d->Editing();
            d->CancelBtn->click();
        });
        press(Qt::Key_Return);
        QVERIFY(answerer.waitDone());
        QVERIFY(viewOnly);
        // The password part of the expected text is taken from the row itself, so the comparison
        // covers only login, role and blocked flag: "blocked|2|1".
        QCOMPARE(userRow(52), QStringLiteral("blocked|2|1|") + userRow(52).section(u'|', 3));

        // The other row is current now: the colours of both are those of their state.
        clickRow(QStringLiteral("admin"));
        const int column = 2;
        QCOMPARE(m_window->DbGrid->CellParams(rowOf(QStringLiteral("blocked")), column).Background,
            QColor(0xFF, 0xEA, 0xEA));
        QCOMPARE(m_window->DbGrid->CellParams(rowOf(QStringLiteral("ivanov")), column).Background,
            QColor(0xEA, 0xFF, 0xEA));
    }

    // A login another account has is refused with a message, and the dialog stays open; the
    // sign-in tells logins apart by letter case, so a login differing only in case is another
    // account's.
    void duplicateLoginIsRefused_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same") << QStringLiteral("ivanov") << true;
        QTest::newRow("blocked account's") << QStringLiteral("blocked") << true;
        // "Ivanov" and "ivanov" count as two logins, so this one is saved and becomes novice's new
        // login.
        QTest::newRow("other case") << QStringLiteral("Ivanov") << false;
    }
    void duplicateLoginIsRefused()
    {
        QFETCH(QString, login);
        QFETCH(bool, refused);
        QVERIFY(prepare());
        QVERIFY(openWindow());
        clickRow(QStringLiteral("novice"));
        ModalAnswerer answerer;
        onDialog(answerer, [login](TFormUsersProp *d) {
            typeInto(d->deLogin, login);
            click(d->OkBtn);
        });
        if (refused) {
            answerer.press(QMessageBox::Ok);
            // The same dialog is still open after the message and is met as the current modal
            // again, so a second step can examine and close it.
            onDialog(answerer, [](TFormUsersProp *d) {
                // The focus is read first and verified after Cancel. A check failing before it
                // would return from the step with the dialog still open, and press() would not
                // come back.
                const bool focused = d->focusWidget() == d->deLogin;
                d->CancelBtn->click();
                QVERIFY(focused);
            });
        }
        KTest::ReportRecorder reports;
        press(Qt::Key_Return);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        // Inside the dialog the refusal is a message box. Only changes made without the dialog
        // turn it into a report, as the next test shows.
        QCOMPARE(reports.count(), 0);
        if (refused) {
            QCOMPARE(answerer.seen().at(1).text, LoginTakenText(login));
            QCOMPARE(answerer.seen().at(1).icon, QMessageBox::Critical);
        }
        QCOMPARE(userRow(53).section(u'|', 0, 0), refused ? QStringLiteral("novice") : login);
    }

    // A change without the dialog (as a group change makes it) is refused all the same.
    void duplicateLoginIsRefusedWithoutTheDialog()
    {
        QVERIFY(prepare());
        QVERIFY(openWindow());
        clickRow(QStringLiteral("novice"));
        KTest::ReportRecorder reports;
        // The callback sets the field on the current record, and ModifyRecord then saves it. A
        // refused save gives false, and the reason arrives as a report with the same text the
        // dialog shows.
        const bool changed = m_window->KDbEditor->ModifyRecord(
            QVariant(), QString(),
            [](QObject *, TKDbEditor *editor, const QVariant &, bool &) {
                editor->DataSet()
                    ->FieldByName(QStringLiteral("login"))
                    ->SetAsString(QStringLiteral("ivanov"));
            },
            nullptr);
        QVERIFY(!changed);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().first().ExceptMessage, LoginTakenText(QStringLiteral("ivanov")));
        QCOMPARE(userRow(53).section(u'|', 0, 0), QStringLiteral("novice"));
    }

    // The only active administrator can be neither demoted in the dialog, nor blocked, nor
    // changed without the dialog; with a second one, the first may be blocked.
    void lastActiveAdministratorStays()
    {
        QVERIFY(prepare());
        QVERIFY(openWindow());
        clickRow(QStringLiteral("admin"));
        {
            ModalAnswerer answerer;
            onDialog(answerer, [](TFormUsersProp *d) {
                QApplication::setActiveWindow(d);
                d->deType->setFocus();
                // One step down the list goes from the administrator, role 0, to full access, role
                // 1. The text is checked so that the test does not pass with an unchanged role.
                QTest::keyClick(d->deType, Qt::Key_Down);
                QCOMPARE(d->deType->currentText(), QStringLiteral("Полный доступ"));
                click(d->OkBtn);
            });
            answerer.press(QMessageBox::Ok);
            // The dialog remains open after the refusal and has to be cancelled, otherwise press()
            // would not return.
            onDialog(answerer, [](TFormUsersProp *d) { d->CancelBtn->click(); });
            press(Qt::Key_Return);
            QVERIFY(answerer.waitDone());
            QCOMPARE(answerer.unexpectedCount(), 0);
            QCOMPARE(answerer.seen().at(1).text, LastAdministratorText());
            QCOMPARE(userRow(50).section(u'|', 0, 2), QStringLiteral("admin|0|0"));
        }
        {
            KTest::ReportRecorder reports;
            ModalAnswerer answerer;
            // The question is answered with Yes, so it is the rule about the last administrator
            // that stops the change and not the user.
            answerer.press(QMessageBox::Yes);
            press(Qt::Key_Delete);
            QVERIFY(answerer.waitDone());
            QCOMPARE(reports.count(), 1);
            QCOMPARE(reports.all().first().ExceptMessage, LastAdministratorText());
            QCOMPARE(userRow(50).section(u'|', 0, 2), QStringLiteral("admin|0|0"));
        }
        {
            KTest::ReportRecorder reports;
            // The third way round the dialog: the role is set to 3 directly. No question is asked
            // here, so no answerer is needed.
            QVERIFY(!m_window->KDbEditor->ModifyRecord(
                QVariant(), QString(),
                [](QObject *, TKDbEditor *editor, const QVariant &, bool &) {
                    editor->DataSet()->FieldByName(QStringLiteral("type"))->SetAsInteger(3);
                },
                nullptr));
            QCOMPARE(reports.count(), 1);
            QCOMPARE(reports.all().first().ExceptMessage, LastAdministratorText());
            QCOMPARE(userRow(50).section(u'|', 0, 2), QStringLiteral("admin|0|0"));
        }
        // Promote ivanov; then admin may be blocked.
        clickRow(QStringLiteral("ivanov"));
        // ivanov goes from role 3 to role 0 and is active, so two active administrators exist and
        // blocking one leaves the other.
        QVERIFY(m_window->KDbEditor->ModifyRecord(
            QVariant(), QString(),
            [](QObject *, TKDbEditor *editor, const QVariant &, bool &) {
                editor->DataSet()->FieldByName(QStringLiteral("type"))->SetAsInteger(0);
            },
            nullptr));
        clickRow(QStringLiteral("admin"));
        {
            KTest::ReportRecorder reports;
            ModalAnswerer answerer;
            answerer.press(QMessageBox::Yes);
            press(Qt::Key_Delete);
            QVERIFY(answerer.waitDone());
            QCOMPARE(reports.count(), 0);
            // The row is still there with its flag at 1: deleting an account in the register only
            // marks it as blocked.
            QCOMPARE(userRow(50).section(u'|', 0, 2), QStringLiteral("admin|0|1"));
        }
        // The data module's accounts, which name creators and changers elsewhere, follow.
        TKDataSet *moduleUsers = m_data->Users();
        QVERIFY(moduleUsers->Active());
        TKField *id = moduleUsers->FieldByName(QStringLiteral("id"));
        TKField *type = moduleUsers->FieldByName(QStringLiteral("type"));
        TKField *deleted = moduleUsers->FieldByName(QStringLiteral("deleted"));
        QStringList states;
        // ValueAt() reads by row number, so the current record of the shared dataset is not moved.
        for (int r = 0; r < moduleUsers->RecordCount(); ++r)
            if (id->ValueAt(r).toInt() == 50 || id->ValueAt(r).toInt() == 51)
                states << QStringLiteral("%1:%2:%3")
                              .arg(id->ValueAt(r).toInt())
                              .arg(type->ValueAt(r).toInt())
                              .arg(deleted->ValueAt(r).toBool());
        // Sorted so that the comparison does not depend on the order in which the module keeps its
        // accounts.
        states.sort();
        QCOMPARE(states, (QStringList { "50:0:1", "51:0:0" }));
    }

    // The check a group change calls: the new states of several accounts at once.
    void lastAdministratorCheckOfSeveralChanges_data()
    {
        QTest::addColumn<QList<TUserAccountState>>("changes");
        QTest::addColumn<bool>("leavesNone");
        using S = TUserAccountState;
        // A change is an id, the new role and the new blocked flag; accounts not listed keep their
        // stored state. The start is the same each time: 50 is the only active administrator, 51
        // and 53 are active with view-only rights, 52 is blocked. An empty list therefore leaves
        // 50 in place.
        QTest::newRow("nothing changes") << QList<S> {} << false;
        QTest::newRow("the administrator demoted") << QList<S> { { 50, 1, false } } << true;
        QTest::newRow("the administrator blocked") << QList<S> { { 50, 0, true } } << true;
        // The list is judged as a whole: 50 steps down, but 51 becomes an active administrator in
        // the same change, so one remains. Judging entry by entry would refuse it.
        QTest::newRow("another promoted with it")
            << QList<S> { { 50, 3, false }, { 51, 0, false } } << false;
        // 52 gets role 0 but stays blocked, and a blocked administrator does not count, so none is
        // left.
        QTest::newRow("a blocked one promoted")
            << QList<S> { { 50, 3, false }, { 52, 0, true } } << true;
        // 52 becomes an active administrator while 50 is blocked, so one remains.
        QTest::newRow("a blocked administrator unblocked")
            << QList<S> { { 52, 0, false }, { 50, 0, true } } << false;
        QTest::newRow("others only") << QList<S> { { 51, 1, true }, { 53, 2, false } } << false;
    }
    void lastAdministratorCheckOfSeveralChanges()
    {
        QFETCH(QList<TUserAccountState>, changes);
        QFETCH(bool, leavesNone);
        QVERIFY(prepare());
        // The changes are only passed to the check and not stored, so the answer combines the
        // stored accounts with the list.
        QCOMPARE(LeavesNoActiveAdministrator(connection(), changes), leavesNone);
    }

    // While a change to accounts is in its transaction, another workstation can take no write
    // lock on them on PostgreSQL (SQLite lets one writer at a time anyway); once it commits, it
    // can.
    void accountsStayLockedUntilTheChangeCommits()
    {
        QVERIFY(prepare());
        auto other = KTest::OpenConnection(*m_db);
        const bool pg = connection()->Backend() == TDbBackend::PostgreSQL;
        // Tries to take the lock that an ordinary INSERT or UPDATE takes on PostgreSQL. On SQLite
        // it answers true without trying, so there the expectations below hold trivially.
        const auto otherMayWrite = [&other, pg] {
            if (!pg)
                return true;
            // PostgreSQL accepts LOCK TABLE only inside a transaction.
            other->BeginTrans();
            bool taken = true;
            try {
                // NOWAIT turns a held lock into an error at once. Both connections are used from
                // this one thread, so waiting for the other to commit would never end.
                other->Execute(QStringLiteral("LOCK TABLE users IN ROW EXCLUSIVE MODE NOWAIT"));
            } catch (const std::exception &) {
                taken = false;
            }
            // Needed in both outcomes: it releases a lock that was taken and ends a transaction
            // that the error has left unusable.
            other->RollbackTrans();
            return taken;
        };
        {
            TKTransaction transaction(connection());
            LockAccountsForChange(connection());
            QCOMPARE(otherMayWrite(), !pg);
            // The check still works in the transaction that holds the lock, which is the order a
            // change needs: lock, check, write, commit. With no changes listed, the administrator
            // is still there.
            QVERIFY(!LeavesNoActiveAdministrator(connection(), {}));
            transaction.Commit();
        }
        QVERIFY(otherMayWrite());
        // Outside a transaction it locks nothing.
        LockAccountsForChange(connection());
        QVERIFY(otherMayWrite());
        // A real write from the other connection, on both databases. The result 1 is the number of
        // rows changed.
        QCOMPARE(other->Execute(QStringLiteral("UPDATE users SET notes='x' WHERE id=51")), 1);
    }

    // Given a database of version 3 that lost its unique login index and holds two pairs of
    // accounts with one login (one of 32 characters), the update keeps every account: the
    // smallest id keeps the login, the others get their id appended with the old login in their
    // notes, and from then on a duplicate is refused by the database.
    void updateMakesLoginsUniqueAgain()
    {
        // prepare() is not used here, because it would give a current database, whereas this test
        // needs an old one to update.
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY(m_db->isValid());
        auto c = KTest::OpenConnection(*m_db);
        QTemporaryDir scripts;
        QVERIFY(scripts.isValid());
        const QString v2 = scripts.filePath(QStringLiteral("CreateDb_2.sql"));
        // Each database type has its own creation script, so the fixture folder follows the
        // backend of the current run.
        QVERIFY(QFile::copy(QStringLiteral(KADRIX_TEST_FIXTURES "/%1/CreateDb_2.sql")
                                .arg(KTest::currentBackend() == KTest::Backend::SQLite
                                        ? QStringLiteral("sqlite")
                                        : QStringLiteral("postgresql")),
            v2));
        {
            ModalAnswerer refuser;
            TDbVersionControl creator(c.get());
            QVERIFY(creator.ExecScriptFile(0, v2));
        }
        // Collects the installed update scripts numbered from 2 up to KadrixDbVersion - 1, so a
        // newly added version is included without changing the test.
        for (int n = 2; n < KadrixDbVersion; ++n) {
            const QString name = TDbVersionControl::ScriptFileName(n);
            QVERIFY(QFile::copy(KTest::InstalledScript(*c, name), scripts.filePath(name)));
        }
        // 26 letters and 6 digits make the 32 characters, so an id can be appended only after
        // something is cut off.
        const QString longLogin = QStringLiteral("abcdefghijklmnopqrstuvwxyz012345");
        // The index has to go before the rows are inserted, since it would refuse the second
        // account of each pair.
        c->Execute(QStringLiteral("DROP INDEX ix_users_login"));
        // Together with account 1, which the creation script adds, this gives the pairs 1 and 2
        // for "admin" and 3 and 40 for the long login. Account 5 has a login of its own and must
        // come through unchanged.
        c->Execute(QStringLiteral("INSERT INTO users (id, login, type, name, deleted, notes) "
                                  "VALUES (2, 'admin', 3, 'Второй', 0, 'из филиала'), "
                                  "(3, ?, 3, 'Длинный', 0, NULL), (40, ?, 2, 'Ещё длинный', 0, "
                                  "NULL), (5, 'petrov', 1, 'Петров', 0, NULL)"),
            30, { longLogin, longLogin });

        ModalAnswerer answers;
        answers.press(QMessageBox::Yes); // update now
        answers.press(QMessageBox::Yes); // without a rescue copy
        KTest::ReportRecorder reports;
        TDbVersionControl version(c.get());
        // The updater must be pointed to the collected scripts before the check, which starts the
        // update.
        version.SetScriptFolder(scripts.path());
        QVERIFY(version.CheckDbVersion());
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(version.GetDbVersion(), KadrixDbVersion);

        const QStringList rows = [&] {
            QStringList list;
            TKQuery *q = OpenQuery(
                c.get(), QStringLiteral("SELECT id, login, notes FROM users ORDER BY id"), 30);
            for (q->First(); !q->Eof(); q->Next())
                list << QStringLiteral("%1|%2|%3")
                            .arg(q->Field(0)->AsString(), q->Field(1)->AsString(),
                                q->Field(2)->AsString());
            FreeQuery(q);
            return list;
        }();
        // Account 2 becomes "admin~2", and its old login is put before the existing note with "; "
        // between them. For account 40 the suffix "~40" takes 3 of the 32 characters, so the login
        // is cut to 29, ending in "012". The full old login survives in the note, which has no
        // separator because there was no note before.
        QCOMPARE(rows,
            (QStringList { QStringLiteral("1|admin|"),
                QStringLiteral("2|admin~2|Логин до обновления БД: admin; из филиала"),
                QStringLiteral("3|%1|").arg(longLogin), QStringLiteral("5|petrov|"),
                QStringLiteral("40|abcdefghijklmnopqrstuvwxyz012~40|Логин до обновления БД: %1")
                    .arg(longLogin) }));
        bool refused = false;
        try {
            // Id 60 is free, so the only thing this row can collide with is the login of account
            // 5.
            c->Execute(QStringLiteral("INSERT INTO users (id, login, type, name, deleted) "
                                      "VALUES (60, 'petrov', 3, 'Двойник', 0)"));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
    }
};

// The test class is defined in this .cpp file, so the code moc generates for it has to be included
// at the end, after the class.
KADRIX_DB_TEST_MAIN(TestUsersRegister)
#include "tst_usersregister.moc"
