#pragma once
// Fixtures of the users tests: quick hash limits, users rows on the test database, and a main
// window with the program's two status panels (the database, the messages).

#include "AppHelpers.h"
#include "DbTestKit.h"
#include "KDataSet.h"
#include "KField.h"
#include "KStatusBar.h"
#include "Passwords.h"
#include "SqlHelpers.h"

#include <QMainWindow>
#include <QVariant>

namespace KTest {

inline TPasswordSettings FastPasswordSettings()
{
    TPasswordSettings settings;
    settings.OpsLimit = TPasswordSettings::MinOpsLimit;
    settings.MemLimit = TPasswordSettings::MinMemLimit;
    return settings;
}

// A null stored value is passed as an invalid QVariant.
inline void AddUser(TKConnection *connection, int id, const QString &login, int role,
    const QString &name, const QVariant &pswd, bool deleted = false)
{
    connection->Execute(QStringLiteral("INSERT INTO users (id, login, type, name, pswd, deleted) "
                                       "VALUES (?, ?, ?, ?, ?, ?)"),
        30, { id, login, role, name, pswd, deleted ? 1 : 0 });
}

// users.pswd of the row; "<null>" for a null value, "<none>" without the row.
inline QString StoredPassword(TKConnection *connection, int id)
{
    TKQuery *q
        = OpenQuery(connection, QStringLiteral("SELECT pswd FROM users WHERE id=%1").arg(id), 30);
    const QString value = q->IsEmpty() ? QStringLiteral("<none>")
        : q->Field(0)->IsNull()        ? QStringLiteral("<null>")
                                       : q->Field(0)->AsString();
    FreeQuery(q);
    return value;
}

// The main window's status bar as the program has it: panel 0 the database, panel 1 (the Tag)
// the messages. Registered as the main form for its lifetime.
class MainWindowWithStatus
{
public:
    MainWindowWithStatus()
    {
        m_window.resize(640, 400);
        m_bar = new TKStatusBar(&m_window);
        m_bar->setObjectName(QStringLiteral("StatusBar"));
        m_bar->addPanel(160, QStringLiteral("Not connected"));
        m_bar->addPanel(0);
        m_bar->setTag(1);
        m_window.setStatusBar(m_bar);
        SetMainForm(&m_window);
    }
    ~MainWindowWithStatus() { SetMainForm(nullptr); }
    QString panel(int index) const { return m_bar->panelText(index); }
    QMainWindow *window() { return &m_window; }

private:
    QMainWindow m_window;
    TKStatusBar *m_bar; // owned by the window
};

} // namespace KTest
