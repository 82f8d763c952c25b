#pragma once
// The dialog that edits a list of items, shared by the filter, sort-order, column-views and
// group-updater dialogs: a tool bar, a report list filling the window, a status line with the
// number of rows, and the actions OK (Enter), Cancel (Esc), grid lines, help and about. It
// opens centred on the screen and keeps its placement, the list's grid lines and column widths
// in the layout file.
//
// Descendants add their columns, rows and actions (AddAction, then AddToolButtons and the "Правка"
// menu). Actions are enabled by their update handlers, run on an idle timer and before every
// execution; each handler disables its action while the busy counter is above zero.

#include "ActionHandlers.h"
#include "StorageTemplate.h"

#include <QKeySequence>
#include <QList>
#include <functional>
#include <vector>

class QAction;
class QFrame;
class QMenu;
class QMenuBar;
class QTimer;
class QToolBar;
class TKSortListView;
class TKStatusBar;

class TEditorsTemplate : public TDialogStorageTemplate
{
    Q_OBJECT
public:
    static constexpr int UpdateInterval = 150;

    explicit TEditorsTemplate(QWidget *parent = nullptr);
    ~TEditorsTemplate() override;

    // Children of the dialog, owned by it.
    QMenuBar *MainMenu = nullptr;
    QMenu *menuFile = nullptr;
    QMenu *menuEdit = nullptr; // filled by descendants; hidden while empty
    QMenu *menuService = nullptr;
    QMenu *menuHelp = nullptr;
    QMenu *PopupMenu = nullptr; // the list's
    QFrame *CoolBar = nullptr;
    QToolBar *ToolBar = nullptr;
    TKSortListView *ListView = nullptr;
    TKStatusBar *StatusBar = nullptr;

    QAction *CloseOk = nullptr;
    QAction *CloseCancel = nullptr;
    QAction *ShowGridLines = nullptr;
    QAction *HelpContext = nullptr;
    QAction *AboutBox = nullptr;

    // The dialog's own help file (empty: the application's) and its topic.
    QString HelpFile() const { return m_helpFile; }
    void SetHelpFile(const QString &fileName) { m_helpFile = fileName; }
    QString HelpKeyword() const { return m_helpKeyword; }
    void SetHelpKeyword(const QString &keyword) { m_helpKeyword = keyword; }
    // The own help file when it exists, else the application's; empty when neither exists.
    QString EffectiveHelpFile() const;

    // "Всего элементов: %d" with the number of rows (also done each time the dialog shows).
    void ShowItemsCount();

    QList<QAction *> Actions() const;
    QAction *FindAction(const QString &name) const;
    // Runs every update handler now.
    void UpdateActions();
    // Runs the action's update handler, then its execution when it is enabled.
    void ExecuteAction(QAction *action);

    void SetFormStyle() override;
    // Closing by OK or Cancel runs the close hooks (the layout is saved) like any close.
    void done(int result) override;

protected:
    using TExecute = TActionHandlers::TExecute;
    using TUpdate = TActionHandlers::TUpdate;
    // A new action of the dialog with its picture (a TDataImage, -1 for none).
    QAction *AddAction(const QString &name, const QString &caption,
        const QList<QKeySequence> &shortcuts, const QString &hint, int image, TExecute execute,
        TUpdate update);
    // Tool-bar buttons for the actions after those of the template; null is a separator.
    void AddToolButtons(const QList<QAction *> &actions);

    void InitFormData() override;
    void LoadFormSettings() override;
    void SaveFormSettings() override;

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    virtual void CloseOkExecute();
    virtual void CloseOkUpdate(QAction *action);
    virtual void CloseCancelExecute();
    virtual void CloseCancelUpdate(QAction *action);
    virtual void ShowGridLinesExecute();
    virtual void ShowGridLinesUpdate(QAction *action);
    virtual void HelpContextExecute();
    virtual void HelpContextUpdate(QAction *action);
    virtual void AboutBoxExecute();
    virtual void AboutBoxUpdate(QAction *action);

private:
    TActionHandlers m_actions;
    QTimer *m_updateTimer = nullptr; // owned by the dialog
    QString m_helpFile;
    QString m_helpKeyword;
};
