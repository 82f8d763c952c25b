#pragma once
// The main window linked to the data module: connecting at start-up, disconnecting, the
// connection settings and the rescue copies. The status bar has the database panel (0) and the
// message panel (1).

#include "MdiMainStyledTemplate.h"

class IDataModuleLink;

class TMdiMainDbTemplate : public TMdiMainStyledTemplate
{
    Q_OBJECT
public:
    static constexpr int DatabasePanelWidth = 160;

    explicit TMdiMainDbTemplate(QWidget *parent = nullptr);
    ~TMdiMainDbTemplate() override;

    // The data module links itself here when it is created; not owned.
    void SetDataModule(IDataModuleLink *dataModule) { m_dataModule = dataModule; }
    IDataModuleLink *DataModule() const { return m_dataModule; }
    // A data module is linked and its connection is open.
    bool DbConnected() const;

    QMenu *ReferencesMenu() const { return m_referencesMenu; }

    // Connects when the inherited steps succeeded.
    bool InitApplication() override;
    void ConnectToDatabase();
    void DisconnectFromDatabase();
    // Disconnects first, then closes whatever children are left.
    void CloseAllChildren() override;

protected:
    // After a successful connect; false disconnects and ends the program.
    virtual bool AfterDbConnect();
    // Before the data module disconnects: every MDI child is closed, the last first.
    virtual void BeforeDbDisconnect();
    // Ends the program (the event loop stops as soon as it runs).
    virtual void TerminateApplication();

    bool FormCloseQuery() override;

    void SetDbConnectParamsExecute();
    void SetDbConnectParamsUpdate(QAction *action);
    void CreateResqueCopyDbExecute();
    void RestoreResqueCopyDbExecute();
    void ResqueCopyDbUpdate(QAction *action);

private:
    void RunRescueOperation(bool restore);

    IDataModuleLink *m_dataModule = nullptr; // not owned: the data module lives on its own
    QMenu *m_referencesMenu = nullptr; // owned by the menu bar
};
