#pragma once
// Fixtures of the personnel tests: the program's data module on the test database with the
// program's tables, signed in through the real sign-in dialog as a user of a chosen role.

#include "AppHelpers.h"
#include "BaseData.h"
#include "DbTestKit.h"
#include "FormLogin.h"
#include "KConnection.h"
#include "ModalAnswerer.h"
#include "Passwords.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <memory>

namespace KTest {

class SignedInData : public TBaseData
{
public:
    // Opens the module's connection on the database; with createSchema the program's tables are
    // made first.
    bool open(const TestDatabase &db, bool createSchema)
    {
        TPasswordSettings fast;
        fast.OpsLimit = TPasswordSettings::MinOpsLimit;
        fast.MemLimit = TPasswordSettings::MinMemLimit;
        SetPasswordSettings(fast);
        Connection()->SetConnectionString(ConnectionStringOf(db));
        Connection()->Open();
        return Connection()->Connected() && (!createSchema || CreateProgramSchema(Connection()));
    }

    void addUser(int id, const QString &login, int role, const QString &password)
    {
        Connection()->Execute(
            QStringLiteral("INSERT INTO users (id, login, type, name, pswd, deleted) "
                           "VALUES (?, ?, ?, ?, ?, 0)"),
            30, { id, login, role, login, HashPassword(password, PasswordSettings()) });
    }

    // Signs in through the dialog, then opens the reference tables and reads the settings.
    bool signIn(const QString &login, const QString &password)
    {
        ModalAnswerer answerer;
        answerer.enqueue([login, password](QWidget *modal) {
            auto *dialog = qobject_cast<TFormLogin *>(modal);
            if (!dialog)
                return;
            QTimer::singleShot(0, dialog, [dialog, login, password] {
                enter(dialog->NameEdit, login);
                if (dialog->PwdEdit->isEnabled())
                    enter(dialog->PwdEdit, password);
            });
        });
        if (!UserLogin() || !answerer.waitDone())
            return false;
        AfterLogin();
        return IsSignedIn();
    }

private:
    static void enter(QLineEdit *edit, const QString &text)
    {
        QApplication::setActiveWindow(edit->window());
        edit->setFocus(Qt::TabFocusReason);
        edit->clear();
        ModalAnswerer::typeText(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

} // namespace KTest
