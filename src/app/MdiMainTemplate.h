#pragma once
// The MDI main window: the frame with its MDI area, the menus, the window and help actions, the
// cool bar (the application and system tool bars), the status bar and the deferred start-up.
//
// Actions are enabled by their update handlers, which one idle timer runs for all actions of the
// window; every handler disables its action while the busy counter is above zero.

#include "StorageTemplate.h"

#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class TKStatusBar;

class TMdiMainTemplate : public TMainStorageTemplate
{
    Q_OBJECT
public:
    // Group indexes of the main menus; an MDI child's menu merges between them.
    static constexpr int FileMenuGroup = 1;
    static constexpr int ViewMenuGroup = 30;
    static constexpr int PersonnelMenuGroup = 100;
    static constexpr int ReferencesMenuGroup = 150;
    static constexpr int WindowMenuGroup = 200;
    static constexpr int HelpMenuGroup = 220;
    // The interval of the idle timer that runs the update handlers.
    static constexpr int UpdateInterval = 150;
    static constexpr int StartupDelay = 250;

    explicit TMdiMainTemplate(QWidget *parent = nullptr);
    ~TMdiMainTemplate() override;

    QMdiArea *MdiArea() const { return m_mdiArea; }
    TKStatusBar *StatusBar() const { return m_statusBar; }
    QToolBar *AppToolBar() const { return m_appToolBar; }
    QToolBar *BaseToolBar() const { return m_baseToolBar; }
    // The cool bar's popup menu, rebuilt each time it opens.
    QMenu *BarPopupMenu() const { return m_barPopup; }
    void RebuildBarPopup();
    // The cool bar: both tool bars, shown or hidden together; each band keeps its own visibility.
    bool CoolBarVisible() const { return m_coolBarVisible; }
    void SetCoolBarVisible(bool visible);
    bool BandVisible(QToolBar *band) const;
    void SetBandVisible(QToolBar *band, bool visible);

    QMenu *FileMenu() const { return m_fileMenu; }
    QMenu *WindowMenu() const { return m_windowMenu; }
    QMenu *HelpMenu() const { return m_helpMenu; }
    // A top-level menu placed among the others by its group index (property "GroupIndex").
    QMenu *AddMainMenu(const QString &name, const QString &title, int groupIndex);
    static int MenuGroupIndex(const QMenu *menu);

    // The window's actions in the order they were added; each has a "Category" property.
    QList<QAction *> Actions() const;
    QAction *Action(const QString &name) const;
    // Runs every update handler now (the idle timer does it on its own).
    void UpdateActions();

    bool CloseAppQuery() const { return m_closeAppQuery; }
    void SetCloseAppQuery(bool ask) { m_closeAppQuery = ask; }

    // Whether a register window opens once only (brought to front when open again).
    virtual bool SingleChildWindows();
    virtual bool InitApplication();
    virtual void InitExceptionHandlers();
    // Closes every MDI child, the last first.
    virtual void CloseAllChildren();

    // The start-up timer is armed until its tick ran.
    bool StartupPending() const { return m_startupTimer != nullptr; }
    // The start-up tick: exception handlers, then InitApplication; the busy counter is reset.
    void StartupTimerTick();

    void SetFormStyle() override;

    // The visible MDI children, in the frame's order.
    QList<QMdiSubWindow *> ChildWindows() const;

protected:
    // Closes the visible MDI children, the last first, until none is left or one refuses.
    void CloseChildWindows();
    using TExecute = std::function<void()>;
    using TUpdate = std::function<void(QAction *)>;
    QAction *AddAction(const QString &name, const QString &category, const QString &caption,
        const QString &hint, TExecute execute, TUpdate update);

    void InitFormComponents() override;
    void DoneFormData() override;
    void LoadFormSettings() override;
    void SaveFormSettings() override;
    bool FormCloseQuery() override;
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QMenu *createPopupMenu() override;

    // The hint of the control under the mouse goes to the message panel while not busy.
    void ShowHint(const QString &hint);

    void FileExitExecute();
    void FileExitUpdate(QAction *action);
    void WindowCloseExecute();
    void WindowCloseUpdate(QAction *action);
    void WindowCascadeExecute();
    void WindowTileHorizontalExecute();
    void WindowTileVerticalExecute();
    void WindowMinimizeAllExecute();
    void WindowArrangeExecute();
    // The window arrangement actions: not busy and a child is open.
    void WindowActionUpdate(QAction *action);
    void HelpKeywordExecute();
    void HelpKeywordUpdate(QAction *action);
    void AboutExecute();
    void AboutUpdate(QAction *action);

private:
    struct TActionEntry
    {
        QAction *action; // owned by the form
        TUpdate update;
    };

    void RebuildWindowList();
    void TileChildren(bool horizontal);
    void ApplyBandVisibility();

    QMdiArea *m_mdiArea = nullptr; // owned by the form
    TKStatusBar *m_statusBar = nullptr; // owned by the form
    QToolBar *m_appToolBar = nullptr; // owned by the form
    QToolBar *m_baseToolBar = nullptr; // owned by the form
    QMenu *m_barPopup = nullptr; // owned by the form
    QMenu *m_fileMenu = nullptr; // owned by the menu bar
    QMenu *m_windowMenu = nullptr; // owned by the menu bar
    QMenu *m_helpMenu = nullptr; // owned by the menu bar
    QList<QAction *> m_windowListItems; // owned by the window menu
    QTimer *m_updateTimer = nullptr; // owned by the form
    QTimer *m_startupTimer = nullptr; // owned by the form until its tick
    std::vector<TActionEntry> m_actions;
    bool m_closeAppQuery = false;
    bool m_coolBarVisible = true;
    bool m_startupDone = false;
};
