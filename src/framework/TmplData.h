#pragma once
// The base of every data window: its menus (merged into the main window's menu bar by group
// index while it is the active MDI child, shown in its own menu bar otherwise), the tool bar in
// its cool bar, the status bar, the select, close, help, about and refresh actions, the load
// lifecycle and the modal showing used to pick a record. Grid windows (TmplDb.h, TmplQuery.h)
// and tree-detail windows derive from it.
//
// Actions are enabled by their update handlers, which one idle timer of the window runs for all
// of them (UpdateActions runs them at once). Executing an action runs its update handler first
// and does nothing when that leaves the action disabled or hidden; every handler disables its
// action while the busy counter is above zero. Handlers are the virtual ...Execute and ...Update
// operations, so that descendants replace them.

#include "ActionHandlers.h"
#include "OpenChildForm.h"
#include "StorageTemplate.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <functional>
#include <vector>

class QAction;
class QEventLoop;
class QFrame;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QTimer;
class QToolBar;
class QToolButton;
class TKImageList;
class TKStatusBar;

// Pictures of the data windows' actions, by index.
enum TDataImage : int {
    diInsert = 0,
    diCopy,
    diEdit,
    diDelete,
    diRefresh,
    diFirst,
    diPrior,
    diNext,
    diLast,
    diFind,
    diFindFast,
    diLocate,
    diGridSetup,
    diGridDefault,
    diReportList,
    diExportExcel,
    diExportFile,
    diRecordPrint,
    diMultiSelect,
    diSelectAll,
    diDefaultValues,
    diAlignLeft,
    diAlignCenter,
    diAlignRight,
    diStatistic,
    diGrouping,
    diFilterUser,
    diFilterDefault,
    diFilterSelected,
    diFilterNone,
    diSortUser,
    diSortDefault,
    diSortAsc,
    diSortDesc,
    diSelect,
    diClose,
    diHelp,
    diAbout,
    diAttachment = 38, // the grid's attachment cells
    diImport,
    diDataMenu,
    diOperationsMenu,
    diReportsMenu,
    diTreeRoot, // the root of a tree of groups
    diTreeGroup, // a group (a team) in a tree
    diImageCount
};

// The shared picture list of the data windows (owned by the application object).
TKImageList *DataWindowImages();

class TDataTemplate : public TStorageTemplate, public IDataWindow
{
    Q_OBJECT
public:
    // Group indexes of the window's menus among those of the main window; the help menu takes
    // the place of the main window's own while merged.
    static constexpr int EditMenuGroup = 10;
    static constexpr int DataMenuGroup = 40;
    static constexpr int OperationsMenuGroup = 50;
    static constexpr int ReportsMenuGroup = 60;
    static constexpr int HelpMenuGroup = 220;
    static constexpr int UpdateInterval = 150;

    explicit TDataTemplate(QWidget *parent = nullptr);
    ~TDataTemplate() override;

    // Children of the window, owned by it.
    QMenuBar *MainMenu = nullptr; // hidden while the window is an MDI child
    QMenu *menuEdit = nullptr;
    QMenu *menuData = nullptr;
    QMenu *menuOperations = nullptr;
    QMenu *menuReports = nullptr;
    QMenu *menuHelp = nullptr;
    QMenu *PopupMenu = nullptr; // the grid's, with the sub-menus below
    QMenu *popupData = nullptr;
    QMenu *popupOperations = nullptr;
    QMenu *popupReports = nullptr;
    QMenu *DataPopupMenu = nullptr; // drop-down menus of the tool bar
    QMenu *OperationsPopupMenu = nullptr;
    QMenu *ReportsPopupMenu = nullptr;
    QFrame *CoolBar = nullptr;
    QToolBar *ToolBar = nullptr;
    QWidget *ClientPanel = nullptr; // between the cool bar and the status bar
    TKStatusBar *StatusBar = nullptr;

    QAction *CloseSelect = nullptr;
    QAction *CloseCancel = nullptr;
    QAction *ShowHelp = nullptr;
    QAction *AboutBox = nullptr;
    QAction *Refresh = nullptr;

    // The integer handed over by the opening operations (0 by default; reset on closing).
    int OpeningMode() const { return m_openingMode; }
    void SetOpeningMode(int mode) { m_openingMode = mode; }
    // Whether the window may serve to pick a record (set at initialisation and for selection).
    bool SelectCapable() const { return m_selectCapable; }
    void SetSelectCapable(bool value) { m_selectCapable = value; }

    // The window's own help file (empty: the application's) and its topic.
    QString HelpFile() const { return m_helpFile; }
    void SetHelpFile(const QString &fileName) { m_helpFile = fileName; }
    QString HelpKeyword() const { return m_helpKeyword; }
    void SetHelpKeyword(const QString &keyword) { m_helpKeyword = keyword; }
    // The help file the help action opens: the window's own when it exists, else the
    // application's; empty when neither exists.
    QString EffectiveHelpFile() const;

    // IDataWindow: the parameter is the opening mode; opening the data is LoadData.
    void SetParameter(int parameter) override;
    bool OpenDataSets() override;

    // The load lifecycle; true when the data were loaded.
    bool LoadData();
    // Between StartWait and StopWait with "Позиционирование...".
    void GoToRecord(int Id);
    int GetPosition();

    // ---- virtual operations, in slot order ----
    virtual void LoadDetails();
    virtual bool CanLoadData();
    virtual bool OpenData();
    virtual void BeforeLoadData();
    // Also after a failed load.
    virtual void AfterLoadData();
    // Only after a successful load; its result is the load's.
    virtual bool LoadSucceeded();
    virtual void LocateRecord(int Id);
    virtual int CurrentRecordId();
    virtual void PositionTo(int GroupId, int Id);
    virtual bool QueryPosition(int &GroupId, int &Id);
    // At the very end of every load.
    virtual void LoadDataDone();

    // Shows the (top-level) window modally until it closes; the result is QDialog::Accepted
    // after the select action, else QDialog::Rejected.
    int ShowModal();
    bool ShowingModal() const { return m_modalLoop != nullptr; }
    int ModalResult() const { return m_modalResult; }
    // GetPosition taken when the modal window closed with the select action, before its data
    // were closed; -1 otherwise.
    int SelectedPosition() const { return m_selectedPosition; }

    // The window's actions in the order they were added.
    QList<QAction *> Actions() const;
    QAction *FindAction(const QString &name) const;
    // Runs every update handler now (the idle timer does so on its own).
    void UpdateActions();
    // Runs the action's update handler, then its execution when it is enabled and visible.
    void ExecuteAction(QAction *action);

    // The window's menus are in the main window's menu bar.
    bool MenusMerged() const { return !m_mergedMenus.isEmpty(); }
    // The window's top menus in group order.
    QList<QMenu *> MainMenus() const;
    static int MenuGroup(const QMenu *menu);

    void SetFormStyle() override;

protected:
    using TExecute = TActionHandlers::TExecute;
    using TUpdate = TActionHandlers::TUpdate;
    // A new action of the window, with its picture (a TDataImage, -1 for none); it is added to
    // the window so that its shortcuts work while the window has the focus.
    QAction *AddAction(const QString &name, const QString &caption,
        const QList<QKeySequence> &shortcuts, const QString &hint, int image, TExecute execute,
        TUpdate update);
    // One row of a window's table of actions: the member that keeps the action, then what
    // AddAction takes (texts in UTF-8); the handlers are called on the window.
    template <class TWindow> struct TActionRow
    {
        QAction *TWindow::*member;
        const char *name;
        const char *caption;
        QList<QKeySequence> shortcuts;
        const char *hint;
        int image;
        std::function<void(TWindow &)> execute;
        std::function<void(TWindow &, QAction *)> update;
    };
    // Adds the actions of the rows in their order.
    template <class TWindow, std::size_t N>
    void AddActions(TWindow &window, const TActionRow<TWindow> (&rows)[N])
    {
        for (const TActionRow<TWindow> &row : rows) {
            window.*row.member = AddAction(
                QString::fromLatin1(row.name), QString::fromUtf8(row.caption), row.shortcuts,
                QString::fromUtf8(row.hint), row.image,
                [&window, execute = row.execute] { execute(window); },
                [&window, update = row.update](QAction *action) { update(window, action); });
        }
    }
    // Clears the menu and fills it with the items; a null item is a separator.
    static void FillMenu(QMenu *menu, const QList<QAction *> &items);
    // A tool-bar button that opens the menu.
    QToolButton *AddDropDownButton(
        const QString &name, const QString &caption, int image, QMenu *menu);
    // Tool-bar buttons for the actions; a null item is a separator.
    void AddToolButtons(const QList<QAction *> &actions);

    void InitFormVariables() override;
    void InitFormData() override;
    void DoneFormData() override;
    // Closing the window's data (on closing, before its settings are saved).
    virtual void CloseData();

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    virtual void CloseSelectExecute();
    virtual void CloseSelectUpdate(QAction *action);
    virtual void CloseCancelExecute();
    virtual void CloseCancelUpdate(QAction *action);
    virtual void ShowHelpExecute();
    virtual void ShowHelpUpdate(QAction *action);
    virtual void AboutBoxExecute();
    virtual void AboutBoxUpdate(QAction *action);
    virtual void RefreshExecute();
    virtual void RefreshUpdate(QAction *action);

    // Puts the window's menus into the main window's menu bar, or takes them out again.
    void MergeMenus(bool merge);

private:
    void SubWindowActivated(QMdiSubWindow *sub);

    int m_openingMode = 0;
    bool m_selectCapable = false;
    QString m_helpFile;
    QString m_helpKeyword;
    TActionHandlers m_actions;
    QTimer *m_updateTimer = nullptr; // owned by the form
    QEventLoop *m_modalLoop = nullptr; // on the stack of ShowModal
    int m_modalResult = 0;
    int m_selectedPosition = -1;
    bool m_mdiWatched = false;
    QPointer<QMenuBar> m_mergedInto;
    QList<QAction *> m_mergedMenus; // our menus' actions in that menu bar
    QList<QPointer<QAction>> m_hiddenMainItems; // the main window's items we stand in for
};
