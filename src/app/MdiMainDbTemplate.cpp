/*
 * Adds a database connection to the main window: status panels, a references menu, and File menu
 * commands for the connection settings, the backup and the restore. InitApplication opens the
 * connection once the base start has succeeded, and CloseAllChildren ends it. Connecting and
 * disconnecting go through ConnectToDatabase and DisconnectFromDatabase, which call the
 * AfterDbConnect and BeforeDbDisconnect steps around the data module's own calls. The shared state
 * is m_dataModule, which may be null, so its users test it first.
 */
#include "MdiMainDbTemplate.h"

#include "AppHelpers.h"
#include "DataModuleLink.h"
#include "ExceptHandler.h"
#include "KStatusBar.h"
#include "MessageBoxes.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

TMdiMainDbTemplate::TMdiMainDbTemplate(QWidget *parent)
    : TMdiMainStyledTemplate(parent)
{
    StatusBar()->addPanel(DatabasePanelWidth, QStringLiteral("Not connected"));
    StatusBar()->addPanel(0);
    StatusBar()->setTag(1);

    m_referencesMenu = AddMainMenu(
        QStringLiteral("ReferencesMenu"), QStringLiteral("Справочники"), ReferencesMenuGroup);

    const QString file = QStringLiteral("Файл");
    QAction *params = AddAction(
        QStringLiteral("SetDbConnectParams"), file, QStringLiteral("Настройка соединения с БД"),
        QStringLiteral("Установка параметров соединения с базой данных"),
        [this] { SetDbConnectParamsExecute(); },
        [this](QAction *a) { SetDbConnectParamsUpdate(a); });
    QAction *create = AddAction(
        QStringLiteral("CreateResqueCopyDb"), file, QStringLiteral("Создать резервную копию БД"),
        QStringLiteral("Создать резервную копию базы данных"),
        [this] { CreateResqueCopyDbExecute(); }, [this](QAction *a) { ResqueCopyDbUpdate(a); });
    QAction *restore = AddAction(
        QStringLiteral("RestoreResqueCopyDb"), file,
        QStringLiteral("Восстановить БД из резервной копии"),
        QStringLiteral("Восстановить базу данных из ранее созданной резервной копии"),
        [this] { RestoreResqueCopyDbExecute(); }, [this](QAction *a) { ResqueCopyDbUpdate(a); });

    // Both insertions go directly before the exit action, so the menu reads: settings, backup,
    // restore, separator, exit. Swapping the two calls would put the separator above the three
    // commands.
    QAction *exit = Action(QStringLiteral("FileExit"));
    FileMenu()->insertActions(exit, { params, create, restore });
    FileMenu()->insertSeparator(exit);
}

TMdiMainDbTemplate::~TMdiMainDbTemplate() = default;

bool TMdiMainDbTemplate::DbConnected() const
{
    return m_dataModule && m_dataModule->Connected();
}

// The result is the base class's alone: a connection that could not be made does not turn it to
// false.
bool TMdiMainDbTemplate::InitApplication()
{
    const bool result = TMdiMainStyledTemplate::InitApplication();
    if (result)
        ConnectToDatabase();
    return result;
}

void TMdiMainDbTemplate::ConnectToDatabase()
{
    TBusyStatus busy(QStringLiteral("Установка соединения с базой данных..."));
    if (!m_dataModule) {
        ErrorBox(QStringLiteral("Модуль соединения с базой данных не инициализирован!"));
        return;
    }
    // AfterDbConnect runs only when Connect returned true. If it then refuses, the connection is
    // closed before the program is ended; a false from Connect just leaves the program
    // unconnected.
    if (m_dataModule->Connect() && !AfterDbConnect()) {
        m_dataModule->Disconnect();
        TerminateApplication();
    }
}

void TMdiMainDbTemplate::DisconnectFromDatabase()
{
    TBusyStatus busy(QStringLiteral("Завершение соединения с базой данных..."));
    if (!m_dataModule)
        return;
    // The data module disconnects also when closing the windows failed.
    try {
        // Runs while the connection is still open, so closing windows can still reach their data.
        BeforeDbDisconnect();
    } catch (...) {
        m_dataModule->Disconnect();
        throw;
    }
    m_dataModule->Disconnect();
}

// The base step runs on both paths, and an exception from disconnecting is passed on only after
// it. Without a data module DisconnectFromDatabase returns early and the base step does all the
// closing.
void TMdiMainDbTemplate::CloseAllChildren()
{
    try {
        DisconnectFromDatabase();
    } catch (...) {
        TMdiMainStyledTemplate::CloseAllChildren();
        throw;
    }
    TMdiMainStyledTemplate::CloseAllChildren();
}

// Returning false here makes ConnectToDatabase disconnect and end the program.
bool TMdiMainDbTemplate::AfterDbConnect()
{
    return true;
}

void TMdiMainDbTemplate::BeforeDbDisconnect()
{
    CloseChildWindows();
}

void TMdiMainDbTemplate::TerminateApplication()
{
    ::TerminateApplication(ExitCodeTerminated);
}

bool TMdiMainDbTemplate::FormCloseQuery()
{
    // Never while an operation runs; the question only once the user works with the data.
    if (!IsNotWait())
        return false;
    // With no data module, or one that is not ready, the window closes without asking the base
    // class.
    if (m_dataModule && m_dataModule->Ready())
        return TMdiMainStyledTemplate::FormCloseQuery();
    return true;
}

void TMdiMainDbTemplate::SetDbConnectParamsExecute()
{
    if (!m_dataModule || !m_dataModule->EditConnectionParams())
        return;
    if (m_dataModule->Connected()) {
        if (QueryBox(
                QStringLiteral("Выполнить переподключение к базе данных с новыми параметрами?"))
            != QMessageBox::Yes)
            return;
        // Reached only after a yes; any other answer keeps the present connection open.
        DisconnectFromDatabase();
        ConnectToDatabase();
    } else {
        ConnectToDatabase();
    }
}

void TMdiMainDbTemplate::SetDbConnectParamsUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && m_dataModule);
}

void TMdiMainDbTemplate::CreateResqueCopyDbExecute()
{
    RunRescueOperation(false);
}

void TMdiMainDbTemplate::RestoreResqueCopyDbExecute()
{
    RunRescueOperation(true);
}

void TMdiMainDbTemplate::RunRescueOperation(bool restore)
{
    if (!m_dataModule)
        return;
    if (QueryBox(QStringLiteral("Для выполнения запрошенной операции необходимо закрыть все окна и "
                                "соединение с базой данных. Продолжить?"))
        != QMessageBox::Yes)
        return;
    // Stands outside the try, so an exception here leaves the method before any copying or
    // restoring starts.
    DisconnectFromDatabase();
    try {
        if (restore)
            m_dataModule->RestoreRescueCopy();
        else
            m_dataModule->CreateRescueCopy();
    } catch (const std::exception &e) {
        // The program connects again whatever became of the copy.
        HandleExcept(e, this, QString());
    }
    ConnectToDatabase();
}

void TMdiMainDbTemplate::ResqueCopyDbUpdate(QAction *action)
{
    // Serves both the backup and the restore action; the null test must stay ahead of the
    // RescueCopySupported call.
    action->setEnabled(IsNotWait() && m_dataModule && m_dataModule->RescueCopySupported());
}
