/*
 * Shows a folder tree beside a record grid and keeps the two in step. Selecting a node leads
 * through TreeViewChange and LoadDetailData to a query restricted to that node's branch, while
 * LoadTreeData rebuilds the tree, restores the selection and then loads the records. m_treeLoaded,
 * m_shownNode and m_shownNodeIndex are the shared state: they tell whether the tree can be used
 * and which node the grid belongs to. The tree may arrive in slices after the first rows, so code
 * that needs every node calls WholeTree first. The base class holds this flow and the commands,
 * the middle class binds the grid's editor, and the last class supplies the database tree and the
 * SQL.
 */
#include "TmplTree.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "DataSetData.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormStorage.h"
#include "FormTreeMove.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KDbTreeEditor.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "OpenChildForm.h"
#include "SqlHelpers.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kLoadingText = QStringLiteral("Загрузка данных. Подождите пожалуйста...");

// Carries the messages of this unit's own checks: no data set for the detail, a folder that is
// still in use, and a record's folder that is not found after a reload.
KADRIX_DECLARE_EXCEPTION(ETreeDetailError, EKadrixException)

// The folder a node stands for: the root or a group itself, an item's group; null for none.
TKTreeNode *FolderOf(TKTreeNode *node)
{
    switch (TKTreeView::GetNodeType(node)) {
    case ntRoot:
    case ntGroup:
        return node;
    case ntItem:
        return node->parent();
    default:
        return nullptr;
    }
}

} // namespace

// One shared set of optional tools, built at the first call. Its entries may be empty, so the code
// here tests a tool before calling it and disables the command that depends on it.
TKDbTreeTools &KDbTreeTools()
{
    static TKDbTreeTools tools;
    return tools;
}

// =================================================================================================

TTreeDetailTemplate::TTreeDetailTemplate(QWidget *parent)
    : TQueryCustomTemplate(parent)
{
    // The order matters. WatchTree and CreateTreeActions connect widgets of the panel, and the
    // menu lists read the renamed record actions and the tree menus, so these come before
    // BuildMenus. BuildMenus runs a second time here because the base constructor could not reach
    // this class's EditMenuItems and DataMenuItems.
    CreateTreePanel();
    WatchTree();
    RenameRecordActions();
    CreateTreeActions();
    CreateTreeMenus();
    BuildMenus();
    BuildTreeMenus();
}

void TTreeDetailTemplate::CreateTreePanel()
{
    // The right side keeps the grid windows' content; the tree goes left of it.
    auto *client = static_cast<QVBoxLayout *>(ClientPanel->layout());
    DetailPanel = new QWidget(ClientPanel);
    DetailPanel->setObjectName(QStringLiteral("DetailPanel"));
    auto *detailLayout = new QVBoxLayout(DetailPanel);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    for (QWidget *w :
        { static_cast<QWidget *>(FindPanel), DataPanel, static_cast<QWidget *>(InfoPanel) }) {
        // The widgets leave the old layout before they join the new one, and adding them makes
        // DetailPanel their parent. Only DataPanel has a stretch of 1, so it takes the spare
        // height while the find and info panels keep their own.
        client->removeWidget(w);
        detailLayout->addWidget(w, w == DataPanel ? 1 : 0);
    }

    Splitter = new QSplitter(Qt::Horizontal, ClientPanel);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setChildrenCollapsible(false);
    client->addWidget(Splitter, 1);

    TreePanel = new QFrame(Splitter);
    TreePanel->setObjectName(QStringLiteral("TreePanel"));
    TreePanel->setFrameShape(QFrame::StyledPanel);
    TreePanel->setFrameShadow(QFrame::Plain);
    auto *treeLayout = new QVBoxLayout(TreePanel);
    treeLayout->setContentsMargins(1, 1, 1, 1);
    treeLayout->setSpacing(0);

    TreeHeaderPanel = new QWidget(TreePanel);
    TreeHeaderPanel->setObjectName(QStringLiteral("TreeHeaderPanel"));
    auto *headerLayout = new QHBoxLayout(TreeHeaderPanel);
    headerLayout->setContentsMargins(4, 0, 0, 0);
    headerLayout->setSpacing(0);
    TreeHeaderLabel = new QLabel(QStringLiteral("Папки"), TreeHeaderPanel);
    TreeHeaderLabel->setObjectName(QStringLiteral("TreeHeaderLabel"));
    headerLayout->addWidget(TreeHeaderLabel, 1);
    TreeCloseBtn = new QToolButton(TreeHeaderPanel);
    TreeCloseBtn->setObjectName(QStringLiteral("TreeCloseBtn"));
    TreeCloseBtn->setAutoRaise(true);
    TreeCloseBtn->setToolTip(QStringLiteral("Закрыть панель"));
    TreeCloseBtn->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    TreeCloseBtn->setFocusPolicy(Qt::NoFocus);
    headerLayout->addWidget(TreeCloseBtn, 0, Qt::AlignRight | Qt::AlignVCenter);
    treeLayout->addWidget(TreeHeaderPanel);
    auto *bevel = new QFrame(TreePanel);
    bevel->setObjectName(QStringLiteral("TreeBevel"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    treeLayout->addWidget(bevel);

    TreeView = new TKTreeView(TreePanel);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setAllColumnsShowFocus(true);
    TreeView->setIndentation(19);
    // A branch without keys is listed as -1, so the detail condition stays valid SQL, for example
    // "id_groups IN (-1)" instead of empty parentheses.
    TreeView->SetListEmptyValue(QStringLiteral("-1"));
    TreeView->SetListDelimChar(QLatin1Char(','));
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView->setFrameShape(QFrame::NoFrame);
    treeLayout->addWidget(TreeView, 1);

    // The order of these two calls fixes the indexes used below: 0 is the tree and 1 the detail.
    // With stretches 0 and 1, widening the window widens the grid and leaves the tree's width
    // alone.
    Splitter->addWidget(TreePanel);
    Splitter->addWidget(DetailPanel);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({ TreePanelWidth, 600 });
}

void TTreeDetailTemplate::WatchTree()
{
    connect(TreeView, &TKTreeView::NodeChanged, this, [this] { TreeViewChange(); });
    // Any deletion drops the shown node's pointer, which might otherwise point to a freed node.
    // The index becomes -1 as well, so the next TreeViewChange reloads the detail. During a full
    // reload the index is kept, because LoadTreeData uses it to select the same place again.
    connect(TreeView, &TKTreeView::NodeDeleting, this, [this] {
        m_shownNode = nullptr;
        if (!m_reloadingTree)
            m_shownNodeIndex = -1;
    });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this] { TreeDoubleClick(); });
    connect(TreeView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { ShowTreePopup(at); });
    // Feeds eventFilter, which refreshes the commands when the tree receives the focus.
    TreeView->installEventFilter(this);
}

void TTreeDetailTemplate::RenameRecordActions()
{
    // The new names point to the same action objects as the old ones, so enabling or hiding
    // NewRecord does the same to DataSetInsert. The object names do change, and a search by the
    // former name no longer finds them.
    NewRecord = DataSetInsert;
    NewRecord->setObjectName(QStringLiteral("NewRecord"));
    NewRecord->setText(QStringLiteral("Создать запись"));
    CopyRecord = DataSetCopy;
    CopyRecord->setObjectName(QStringLiteral("CopyRecord"));
    Properties = DataSetEdit;
    Properties->setObjectName(QStringLiteral("Properties"));
    Properties->setStatusTip(QStringLiteral("Просмотр и изменение свойств объекта"));
    Properties->setToolTip(Properties->statusTip());
    Delete = DataSetDelete;
    Delete->setObjectName(QStringLiteral("Delete"));
    Delete->setStatusTip(QStringLiteral("Удалить объект или выделенные записи"));
    Delete->setToolTip(Delete->statusTip());
    ExportToExcel->setObjectName(QStringLiteral("DataSetExportToExcel"));
    ExportToFile->setObjectName(QStringLiteral("DataSetExportToFile"));
    CreateDynamicReport->setObjectName(QStringLiteral("DataSetCreateDynamicReport"));
}

void TTreeDetailTemplate::CreateTreeActions()
{
    using T = TTreeDetailTemplate;
    // The handler keeps the pointer to the member, not the action, because the action does not
    // exist yet when the table is built. The member is read when the command runs, and
    // NewNodeExecute compares it to tell the three commands apart.
    const auto newNode
        = [](QAction *T::*member) { return [member](T &w) { w.NewNodeExecute(w.*member); }; };
    const auto sortBy = [](TSortMode mode) { return [mode](T &w) { w.TreeSortExecute(mode); }; };
    const auto sortedBy
        = [](TSortMode mode) { return [mode](T &w, QAction *a) { w.TreeSortUpdate(a, mode); }; };
    const auto expand = [](TAExpMode mode) { return [mode](T &w) { w.ExpandModeExecute(mode); }; };
    const auto expanded
        = [](TAExpMode mode) { return [mode](T &w, QAction *a) { w.ExpandModeUpdate(a, mode); }; };
    // Serves the on/off options that have no effect until the settings are saved or restored: the
    // command just flips the flag, and this handler shows it as a check mark.
    const auto remembered = [](bool T::*flag) {
        return [flag](T &w, QAction *a) {
            a->setEnabled(IsNotWait());
            a->setChecked(w.*flag);
        };
    };
    const TActionRow<T> actions[] = {
        { &T::NewGroup, "NewGroup", "Создать папку", { Qt::CTRL | Qt::Key_N },
            "Создать новую папку", diInsert, newNode(&T::NewGroup), &T::NewNodeUpdate },
        { &T::NewSubGroup, "NewSubGroup", "Создать подпапку", { Qt::CTRL | Qt::SHIFT | Qt::Key_N },
            "Создать новую подпапку в текущей папке", diInsert, newNode(&T::NewSubGroup),
            &T::NewNodeUpdate },
        { &T::NewItem, "NewItem", "Создать элемент", { Qt::SHIFT | Qt::ALT | Qt::Key_N },
            "Создать новый элемент в текущей папке", diInsert, newNode(&T::NewItem),
            &T::NewNodeUpdate },
        { &T::Move, "Move", "Переместить", { Qt::CTRL | Qt::Key_M },
            "Переместить объект в другую папку", -1, &T::MoveExecute, &T::MoveUpdate },
        { &T::FindTree, "FindTree", "Поиск в папках", { Qt::CTRL | Qt::Key_F7 },
            "Поиск папки по наименованию", diFind, &T::FindTreeExecute, &T::FindTreeUpdate },
        { &T::TreeSort_None, "TreeSort_None", "без сортировки", {},
            "Сортировка папок без сортировки", -1, sortBy(stNone), sortedBy(stNone) },
        { &T::TreeSort_Id, "TreeSort_Id", "по идентификатору", {},
            "Сортировка папок по идентификатору", -1, sortBy(stRecordId), sortedBy(stRecordId) },
        { &T::TreeSort_TypeId, "TreeSort_TypeId", "по типу и идентификатору",
            { Qt::CTRL | Qt::SHIFT | Qt::Key_S }, "Сортировка папок по типу и идентификатору", -1,
            sortBy(stTypeId), sortedBy(stTypeId) },
        { &T::TreeSort_Name, "TreeSort_Name", "по наименованию", {},
            "Сортировка папок по наименованию", -1, sortBy(stRecordName), sortedBy(stRecordName) },
        { &T::TreeSort_TypeName, "TreeSort_TypeName", "по типу и наименованию",
            { Qt::CTRL | Qt::Key_S }, "Сортировка папок по типу и наименованию", -1,
            sortBy(stTypeName), sortedBy(stTypeName) },
        { &T::EM_None, "EM_None", "не разворачивать", {}, "При загрузке: не разворачивать", -1,
            expand(emNone), expanded(emNone) },
        { &T::EM_Root, "EM_Root", "развернуть главную ветвь", {},
            "При загрузке: развернуть главную ветвь", -1, expand(emRoot), expanded(emRoot) },
        { &T::EM_Groups, "EM_Groups", "развернуть все ветви", {},
            "При загрузке: развернуть все ветви", -1, expand(emGroups), expanded(emGroups) },
        { &T::EM_All, "EM_All", "развернуть всю структуру", {},
            "При загрузке: развернуть всю структуру", -1, expand(emAll), expanded(emAll) },
        { &T::SelectSaveEM, "SelectSaveEM", "Запоминать режим загрузки", {},
            "Запоминать режим загрузки при закрытии окна", -1,
            [](T &w) { w.m_restoreExpMode = !w.m_restoreExpMode; },
            remembered(&T::m_restoreExpMode) },
        { &T::SaveTreePosition, "SaveTreePosition", "Запоминать текущую позицию", {},
            "Запоминать текущую папку при закрытии окна", -1,
            [](T &w) { w.m_restorePosition = !w.m_restorePosition; },
            remembered(&T::m_restorePosition) },
        { &T::TreeRootOnly, "TreeRootOnly", "Включая вложенные записи", {},
            "Показывать записи вложенных папок", -1, &T::TreeRootOnlyExecute,
            &T::TreeRootOnlyUpdate },
        { &T::ExpandAll, "ExpandAll", "Развернуть все", { Qt::CTRL | Qt::Key_Q },
            "Развернуть все папки", -1, [](T &w) { w.ExpandCollapseExecute(true); },
            &T::ExpandCollapseUpdate },
        { &T::CollapseAll, "CollapseAll", "Свернуть все", { Qt::CTRL | Qt::Key_W },
            "Свернуть все папки", -1, [](T &w) { w.ExpandCollapseExecute(false); },
            &T::ExpandCollapseUpdate },
        { &T::TreeVisible, "TreeVisible", "Панель папок", {}, "Скрыть / показать панель папок", -1,
            &T::TreeVisibleExecute, &T::TreeVisibleUpdate },
    };
    // From here on the members named in the table hold their actions, so the lines below can
    // change them.
    AddActions(*this, actions);

    // Hidden at first, since not each tree has items; a window whose tree has them shows the
    // command.
    NewItem->setVisible(false);
    TreeVisible->setProperty("Category", QStringLiteral("Вид"));
    for (QAction *a :
        { TreeSort_None, TreeSort_Id, TreeSort_TypeId, TreeSort_Name, TreeSort_TypeName, EM_None,
            EM_Root, EM_Groups, EM_All, SelectSaveEM, SaveTreePosition, TreeRootOnly, TreeVisible })
        a->setCheckable(true);
    // The button goes through the action instead of hiding the panel directly, so the button and
    // the menu command take the same path and the check mark stays right.
    connect(TreeCloseBtn, &QToolButton::clicked, this, [this] { ExecuteAction(TreeVisible); });
}

void TTreeDetailTemplate::CreateTreeMenus()
{
    TreeSortMenu = new QMenu(QStringLiteral("Сортировка папок"), this);
    TreeSortMenu->setObjectName(QStringLiteral("TreeSortMenu"));
    TreeSortMenu->menuAction()->setStatusTip(
        QStringLiteral("Сортировка структуры папок (групп записей)"));
    TreeLoadMenu = new QMenu(QStringLiteral("Режимы загрузки"), this);
    TreeLoadMenu->setObjectName(QStringLiteral("TreeLoadMenu"));
    TreeLoadMenu->menuAction()->setStatusTip(
        QStringLiteral("Выбор режимов загрузки структуры папок (групп записей)"));
    TreeDataMenu = new QMenu(QStringLiteral("Данные"), this);
    TreeDataMenu->setObjectName(QStringLiteral("TreeDataMenu"));
    TreePopupMenu = new QMenu(this);
    TreePopupMenu->setObjectName(QStringLiteral("TreePopupMenu"));
    NewPopupMenu = new QMenu(this);
    NewPopupMenu->setObjectName(QStringLiteral("NewPopupMenu"));
    // The state of the commands depends on the focus and the selected node, so it is worked out
    // again just before a menu is shown.
    for (QMenu *menu : { TreeSortMenu, TreeLoadMenu, TreeDataMenu, TreePopupMenu, NewPopupMenu })
        connect(menu, &QMenu::aboutToShow, this, &TDataTemplate::UpdateActions);
}

TTreeDetailTemplate::~TTreeDetailTemplate() = default;

// Fills the tree's menus from actions that exist already. It runs after CreateTreeMenus, and the
// sub-menus made here belong to TreeDataMenu and are destroyed with it.
void TTreeDetailTemplate::BuildTreeMenus()
{
    FillMenu(TreeSortMenu,
        { TreeSort_None, TreeSort_Id, TreeSort_TypeId, TreeSort_Name, TreeSort_TypeName });
    FillMenu(TreeLoadMenu,
        { SaveTreePosition, SelectSaveEM, nullptr, EM_None, EM_Root, EM_Groups, EM_All });
    // The pop-up's own sub-menus: the same items under shorter titles.
    auto *popupSort = new QMenu(QStringLiteral("Сортировка"), TreeDataMenu);
    // The very same action objects are added, so the check marks and the enabled state agree in
    // both menus without extra code.
    popupSort->addActions(TreeSortMenu->actions());
    auto *popupLoad = new QMenu(QStringLiteral("Режимы загрузки"), TreeDataMenu);
    popupLoad->addActions(TreeLoadMenu->actions());
    FillMenu(TreeDataMenu,
        { popupSort->menuAction(), popupLoad->menuAction(), nullptr, TreeRootOnly, nullptr,
            ExpandAll, CollapseAll });
    FillMenu(TreePopupMenu,
        { NewGroup, NewSubGroup, NewItem, nullptr, CopyRecord, Properties, Delete, nullptr, Move,
            nullptr, FindTree, TreeDataMenu->menuAction(), nullptr, TreeVisible, nullptr, Refresh,
            CloseCancel });
    TreePopupMenu->setDefaultAction(Properties);
    FillMenu(NewPopupMenu, { NewGroup, NewSubGroup, NewItem, nullptr, NewRecord });
}

QList<QAction *> TTreeDetailTemplate::EditMenuItems() const
{
    return { NewGroup, NewSubGroup, NewItem, NewRecord, nullptr, CopyRecord, Properties, Delete,
        Move, nullptr, MultiSelectOnOff, SelectAll, nullptr, SelectDefaultValues, nullptr,
        CloseSelect, CloseCancel };
}

QList<QAction *> TTreeDetailTemplate::DataMenuItems() const
{
    QList<QAction *> items = TQueryCustomTemplate::DataMenuItems();
    // The panel switch stays reachable while the panel (and its pop-up) is hidden.
    items << nullptr << FindTree << TreeSortMenu->menuAction() << TreeLoadMenu->menuAction()
          << TreeRootOnly << ExpandAll << CollapseAll << nullptr << TreeVisible;
    return items;
}

QString TTreeDetailTemplate::TreeCaption() const
{
    return TreeHeaderLabel->text();
}

void TTreeDetailTemplate::SetTreeCaption(const QString &caption)
{
    TreeHeaderLabel->setText(caption);
}

bool TTreeDetailTemplate::TreePanelVisible() const
{
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
    // window is not on screen yet, and a first load at that time would leave the tree out.
    return !TreePanel->isHidden();
}

bool TTreeDetailTemplate::TreeFocused() const
{
    return TreeView->hasFocus();
}

bool TTreeDetailTemplate::TreeIdle() const
{
    return IsNotWait() && TreePanelVisible();
}

// The owner given to new, copied and imported records: the selected node's id, or 0 when the panel
// is hidden and no folder is chosen.
int TTreeDetailTemplate::DetailOwnerId() const
{
    return TreePanelVisible() ? TKTreeView::GetNodeId(TreeView->Selected()) : 0;
}

// ---- loading -----------------------------------------------------------------------------------

bool TTreeDetailTemplate::OpenData()
{
    // Cleared before either path is taken. With the panel hidden only the records are loaded, and
    // the false flag later tells TreePanelShow that the tree must be loaded first.
    m_treeLoaded = false;
    // The splitter's handle goes with the panel.
    TreeVisibleChanged(TreePanelVisible());
    return TreePanelVisible() ? LoadTreeData(true) : LoadDetailData();
}

// Decides whether the records can be loaded before the tree is complete. Index 0 means yes and
// index 5 means no. At index -1 it depends on the saved position: a saved group needs the full
// tree to be found, while a saved root or no restoring at all leaves the top node selected.
bool TTreeDetailTemplate::RootSelectedFirst() const
{
    // the top node is selected then, and the tree's top node is its root
    if (m_shownNodeIndex > 0)
        return false;
    return m_shownNodeIndex == 0 || !m_restorePosition || m_savedNodeType == ntRoot;
}

// Rebuilds the tree and, with WithDetail, loads the records of the node selected afterwards. The
// result is that of the detail load, so a call without it returns false even when the tree was
// loaded.
bool TTreeDetailTemplate::LoadTreeData(bool WithDetail)
{
    bool result = false;
    m_treeLoaded = false;
    // A load still in progress adds nodes to the tree that is about to be cleared, so it is
    // stopped first.
    StopTreeNodes();
    try {
        if (BeforeLoadTree()) {
            // The lock keeps clearing and selecting from starting a detail load for each passing
            // selection, and the update bracket holds back repainting. The second step below
            // undoes both even when the load throws.
            TreeView->LockChange();
            TreeView->BeginUpdate();
            // Tells the NodeDeleting handler that the tree is being cleared for a reload, so
            // m_shownNodeIndex survives and can be used for the selection below.
            m_reloadingTree = true;
            RunThenAlways(
                [this, WithDetail] {
                    m_shownNode = nullptr;
                    TreeView->clear();
                    // The root's records do not need the tree: its nodes come after the
                    // grid's first rows.
                    if (WithDetail && RootSelectedFirst() && CanLoadTreeNodesLater()) {
                        m_treeLoaded = StartTreeNodes();
                    } else {
                        // A load done in one go is sorted afterwards in one pass; the sliced load
                        // sorts its branches as they are built.
                        m_treeLoaded = LoadTreeNodes();
                        TreeView->SortNodes();
                    }
                    TreeView->AutoExpand();
                    // The saved node counts only while no node has been shown, at index -1. After
                    // a reload the former place wins: with index 4 the fifth node is selected,
                    // whatever position the settings hold.
                    if (m_shownNodeIndex < 0 && m_restorePosition)
                        TreeView->SelectNode(ntFlag(m_savedNodeType), m_savedNodeId, 2);
                    else
                        TreeView->SelectByIndex(m_shownNodeIndex, 2);
                },
                [this] {
                    m_reloadingTree = false;
                    TreeView->EndUpdate();
                    TreeView->UnlockChange();
                    // While slices are still to come the tree is not complete, so AfterLoadTree is
                    // left to TreeNodesDone.
                    if (!TreeNodesLoading())
                        AfterLoadTree();
                });
        }
    } catch (const EAbort &) {
        // EAbort is a silent cancel: the tree counts as not loaded, but no message is shown.
        m_treeLoaded = false;
    } catch (const std::exception &e) {
        m_treeLoaded = false;
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки структуры данных!"));
    }
    // Covers a failure after the sliced load was started, so that no further slices reach a tree
    // marked as not loaded.
    if (!m_treeLoaded)
        StopTreeNodes();
    // Lets the tree be painted before the detail query takes the thread. User input stays out, so
    // no command can start in the middle of the load.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_treeLoaded && WithDetail)
        result = LoadDetailData();
    // The state is asked again at this point because the detail query may have finished the tree
    // itself, as BuildDetailQuery does when it needs the ids of the root's branch.
    if (TreeNodesLoading())
        ContinueTreeNodes();
    return result;
}

void TTreeDetailTemplate::TreeNodesAdded()
{
    // nodes went in before the shown one
    if (m_shownNode)
        m_shownNodeIndex = TreeView->GetNodeIndex(m_shownNode);
}

// Ends a sliced load: the branches that came late are expanded by the same mode, the shown node's
// index is corrected, and AfterLoadTree, postponed by LoadTreeData, runs in both outcomes.
void TTreeDetailTemplate::TreeNodesDone(bool completed, const std::exception_ptr &error)
{
    TreeView->AutoExpand();
    TreeNodesAdded();
    if (!completed) {
        m_treeLoaded = false;
        try {
            // The stored exception is thrown again to tell a cancel from a failure by its type. A
            // load that stopped without an exception is not reported.
            if (error)
                std::rethrow_exception(error);
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            HandleExcept(e, this, QStringLiteral("Ошибка загрузки структуры данных!"));
        }
    }
    AfterLoadTree();
    UpdateActions();
}

// Call this before code that searches, copies, sorts or changes the tree. It waits for the
// remaining slices and returns false when there is no loaded tree to work on.
bool TTreeDetailTemplate::WholeTree()
{
    if (TreeNodesLoading()) {
        TBusyScope busy;
        FinishTreeNodes();
    }
    // Read after the wait, since TreeNodesDone may have cleared the flag when the rest of the load
    // failed.
    return m_treeLoaded;
}

// Loads the records for the selected node, or without a node when the panel is hidden. False means
// that the load was refused, cancelled or failed; a failure has been reported by then.
bool TTreeDetailTemplate::LoadDetailData()
{
    bool result = false;
    try {
        if (TreePanelVisible()) {
            // The shown node is recorded before the query runs, so a later TreeViewChange for the
            // same node starts no second load, not even after a failed one.
            m_shownNode = TreeView->Selected();
            m_shownNodeIndex = TreeView->GetNodeIndex(m_shownNode);
        }
        result = CanLoadDetail();
        if (result) {
            BeforeLoadDetail();
            // AfterLoadDetail runs whenever BeforeLoadDetail has finished, even if the query
            // throws, so an override can safely undo there what it prepared.
            RunThenAlways(
                [&] {
                    LoadDetails();
                    result = OpenDetail(TreePanelVisible(), TreeView->Selected());
                },
                [this] { AfterLoadDetail(); });
            if (result)
                result = DetailLoaded();
        }
    } catch (const EAbort &) {
        result = false;
    } catch (const std::exception &e) {
        result = false;
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки данных!"));
    }
    return result;
}

// Runs a loading step under the busy state with the waiting text in the status bar. The text is
// cleared only after success, and only once the busy scope has ended.
bool TTreeDetailTemplate::WaitLoading(const std::function<bool()> &step)
{
    bool result = false;
    {
        TBusyScope busy;
        ShowInStatusBar(kLoadingText);
        result = step();
    }
    if (result)
        ShowInStatusBar(QString());
    return result;
}

bool TTreeDetailTemplate::LoadTreeWait(bool WithDetail)
{
    return WaitLoading([this, WithDetail] { return LoadTreeData(WithDetail); });
}

bool TTreeDetailTemplate::LoadDetailWait()
{
    return WaitLoading([this] { return LoadDetailData(); });
}

void TTreeDetailTemplate::ReloadQuery()
{
    // A tree that did not load has no node to show the detail of.
    if (TreePanelVisible() && !m_treeLoaded)
        LoadData();
    else
        LoadDetailWait();
}

void TTreeDetailTemplate::TreeViewChange()
{
    // Compares places, not pointers, so events that leave the selection where it was do not repeat
    // the query. A deleted node has set the index to -1, which differs from the place of a
    // selected node and so causes a load.
    if (TreeView->GetNodeIndex(TreeView->Selected()) == m_shownNodeIndex)
        return;
    LoadDetailWait();
}

// Hiding the panel removes the restriction to a folder, so the records must be loaded again. The
// panel is hidden before LoadDetailData, which asks TreePanelVisible.
void TTreeDetailTemplate::TreePanelHide()
{
    WaitLoading([this] {
        TreePanel->hide();
        TreeVisibleChanged(false);
        return LoadDetailData();
    });
    UpdateActions();
}

void TTreeDetailTemplate::TreePanelShow()
{
    WaitLoading([this] {
        TreePanel->show();
        TreeVisibleChanged(true);
        // A tree loaded earlier is used again with its selection. If it was never loaded, because
        // the window opened with the panel hidden or the load failed, it is loaded now together
        // with its records.
        return m_treeLoaded ? LoadDetailData() : LoadTreeData(true);
    });
    UpdateActions();
}

// ---- virtual operations with defaults ----------------------------------------------------------

void TTreeDetailTemplate::BeforeLoadDetail() { }

void TTreeDetailTemplate::AfterLoadDetail() { }

bool TTreeDetailTemplate::DetailLoaded()
{
    LoadDataDone();
    return true;
}

void TTreeDetailTemplate::TreeVisibleChanged(bool) { }

bool TTreeDetailTemplate::SelectTreeNode(TNodeTypes NodeTypes, int RecordId)
{
    // The node may be in a branch that has not arrived yet, so the search waits for the whole
    // tree.
    WholeTree();
    TKTreeNode *node = TreeView->FindNode(NodeTypes, RecordId);
    if (node)
        TreeView->SetSelected(node);
    return node != nullptr;
}

// ---- positions -----------------------------------------------------------------------------

void TTreeDetailTemplate::PositionTo(int GroupId, int Id)
{
    // With the panel hidden, or the tree not loaded, only the record is looked for among the rows
    // shown. Otherwise the folder is selected first, so that the grid holds the record when it is
    // located.
    if (TreePanelVisible() && WholeTree())
        TreeView->SelectNode(ntFlag(ntGroup) | ntFlag(ntItem), GroupId, 2);
    LocateRecord(Id);
}

// True means that both values come from the current record. With no record, or with a key that is
// not an integer, GroupId is the selected node's id, Id is -1 and the result is false.
bool TTreeDetailTemplate::QueryPosition(int &GroupId, int &Id)
{
    if (KDbEditor->KeyIsInteger() && KDbEditor->HasRecords()) {
        GroupId = KDbEditor->GetOwnerValue();
        Id = KDbEditor->GetKeyValue();
        return true;
    }
    GroupId = TKTreeView::GetNodeId(TreeView->Selected());
    Id = -1;
    return false;
}

// ---- settings and style ------------------------------------------------------------------------

void TTreeDetailTemplate::LoadFormSettings()
{
    const auto loadOwn = [this] {
        RestorePanelSize(this, TreePanel, false, true, true);
        // The type travels as a plain int so that a stored number can be checked before it becomes
        // a TNodeType.
        int type = int(m_savedNodeType);
        int id = m_savedNodeId;
        RestoreTreeView(this, TreeView, m_restoreExpMode, type, id, m_restorePosition);
        // A stored type outside the known range falls back to the root, so a damaged or foreign
        // setting cannot yield an invalid type.
        m_savedNodeType = type >= ntEmpty && type <= ntULevel3 ? TNodeType(type) : ntRoot;
        m_savedNodeId = id;
    };
    RunThenAlways([this] { TQueryCustomTemplate::LoadFormSettings(); }, loadOwn);
}

void TTreeDetailTemplate::SaveFormSettings()
{
    const auto saveOwn = [this] {
        // With the panel hidden the position read at the start is written back unchanged, so
        // closing the window that way does not lose it.
        if (TreePanelVisible()) {
            const TKTreeNode *node = TreeView->Selected();
            // A visible tree without a selection is saved as ntEmpty with -1, which replaces the
            // earlier position.
            m_savedNodeType = node ? TKTreeView::GetNodeType(node) : ntEmpty;
            m_savedNodeId = node ? TKTreeView::GetNodeId(node) : -1;
        }
        SavePanelSize(this, TreePanel);
        SaveTreeView(this, TreeView, m_restoreExpMode, int(m_savedNodeType), m_savedNodeId,
            m_restorePosition);
    };
    RunThenAlways([this] { TQueryCustomTemplate::SaveFormSettings(); }, saveOwn);
}

void TTreeDetailTemplate::SetFormStyle()
{
    TQueryCustomTemplate::SetFormStyle();
    const TAppStyleRecord &style = AppStyle();
    QFont font = TreeView->font();
    ApplyFont(style.TreeFont, font);
    TreeView->setFont(font);
    QPalette palette = TreeView->palette();
    const QColor color = StyleColorToQColor(style.TreeColor);
    // A style colour that does not convert to a valid one leaves the palette's present colour in
    // place; the text colour below follows the same rule.
    if (color.isValid())
        palette.setColor(QPalette::Base, color);
    const QColor text = StyleColorToQColor(style.TreeFont.Color);
    if (text.isValid())
        palette.setColor(QPalette::Text, text);
    // The selection stays visible while the tree has no focus.
    for (QPalette::ColorRole role : { QPalette::Highlight, QPalette::HighlightedText })
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    TreeView->setPalette(palette);
}

void TTreeDetailTemplate::showEvent(QShowEvent *event)
{
    // Done once, at the first show, from the font the window has by then. For a font height of 16
    // the header becomes 20 high, the button 18 by 18 and its icon 14 by 14.
    if (!m_headerSized) {
        m_headerSized = true;
        const int height = QFontMetrics(font()).height() + 4;
        TreeHeaderPanel->setFixedHeight(height);
        TreeCloseBtn->setFixedSize(height - 2, height - 2);
        TreeCloseBtn->setIconSize(QSize(height - 6, height - 6));
    }
    TQueryCustomTemplate::showEvent(event);
}

// ---- tree events -------------------------------------------------------------------------------

bool TTreeDetailTemplate::eventFilter(QObject *watched, QEvent *event)
{
    // The record commands act on the node or on the grid depending on the focus, so a change of
    // focus can change which of them are allowed.
    if (watched == TreeView && event->type() == QEvent::FocusIn)
        UpdateActions();
    return TQueryCustomTemplate::eventFilter(watched, event);
}

void TTreeDetailTemplate::TreeDoubleClick()
{
    TKTreeNode *node = TreeView->Selected();
    // A double click on a node with children is left to the tree's own expanding and collapsing,
    // so only a node without children opens its properties.
    if (!node || node->childCount() > 0)
        return;
    // Properties chooses its target by the focus, so the tree must have it before the action runs.
    TreeView->setFocus(Qt::OtherFocusReason);
    ExecuteAction(Properties);
}

void TTreeDetailTemplate::ShowTreePopup(const QPoint &at)
{
    // A right click picks the node under the mouse first, as a file tree does.
    if (TKTreeNode *node = TreeView->itemAt(at); node && node != TreeView->Selected())
        TreeView->SetSelected(node);
    // The focus comes first: UpdateActions and the commands in the menu use it to choose between
    // the node and the grid's record.
    TreeView->setFocus(Qt::OtherFocusReason);
    UpdateActions();
    TreePopupMenu->popup(TreeView->viewport()->mapToGlobal(at));
}

// ---- node and record actions -------------------------------------------------------------------

void TTreeDetailTemplate::NewNodeExecute(QAction *action)
{
    if (!WholeTree())
        return;
    TKTreeNode *node = TreeView->Selected();
    // Inserting a node can move the selection. The lock holds back the reload until the work is
    // done, and TreeViewChange below then loads the detail at most once.
    TreeView->LockChange();
    RunThenAlways(
        [&] {
            if (action == NewGroup)
                CreateGroup(node);
            else if (action == NewSubGroup)
                CreateSubGroup(node);
            else
                CreateItem(node);
        },
        [this] { TreeView->UnlockChange(); });
    TreeViewChange();
}

void TTreeDetailTemplate::NewNodeUpdate(QAction *action)
{
    TKTreeNode *node = TreeView->Selected();
    bool enabled = TreeIdle();
    // A new group is allowed to ask with no node selected, as in an empty tree; a subgroup and an
    // item need a selected node to go into.
    if (action == NewGroup)
        enabled = enabled && NewGroupEnabled(node);
    else if (action == NewSubGroup)
        enabled = enabled && node && NewSubGroupEnabled(node);
    else
        enabled = enabled && node && NewItemEnabled(node);
    action->setEnabled(enabled);
}

void TTreeDetailTemplate::DataSetInsertExecute()
{
    KDbEditor->InsertRecord(DetailOwnerId());
}

void TTreeDetailTemplate::DataSetInsertUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && NewRecordEnabled());
}

// Sends a command to the node when the tree has the focus and to the record otherwise. A command
// on a node waits for the whole tree and is dropped when the tree is not loaded.
void TTreeDetailTemplate::OnTreeOrGrid(
    const std::function<void(TKTreeNode *)> &onNode, const std::function<void()> &onRecord)
{
    if (!TreeFocused())
        onRecord();
    else if (WholeTree())
        onNode(TreeView->Selected());
}

void TTreeDetailTemplate::EnableOnTreeOrGrid(QAction *action,
    const std::function<bool(TKTreeNode *)> &nodeEnabled,
    const std::function<bool()> &recordEnabled)
{
    // The counterpart of OnTreeOrGrid for the enabled state, using the same focus rule so that a
    // command is enabled for the object it will act on. It does not wait for the tree, and a
    // focused tree without a selection disables the command.
    TKTreeNode *node = TreeView->Selected();
    action->setEnabled(
        IsNotWait() && (TreeFocused() ? node && nodeEnabled(node) : recordEnabled()));
}

void TTreeDetailTemplate::DataSetCopyExecute()
{
    OnTreeOrGrid([this](TKTreeNode *node) { CloneNode(node); }, [this] { CloneDetailRecord(); });
}

void TTreeDetailTemplate::DataSetCopyUpdate(QAction *action)
{
    EnableOnTreeOrGrid(
        action, [this](TKTreeNode *node) { return CopyNodeEnabled(node); },
        [this] { return CopyRecordEnabled(); });
}

void TTreeDetailTemplate::DataSetEditExecute()
{
    OnTreeOrGrid([this](TKTreeNode *node) { OpenTreeNode(node); }, [this] { OpenDetailRecord(); });
}

void TTreeDetailTemplate::DataSetEditUpdate(QAction *action)
{
    EnableOnTreeOrGrid(
        action, [this](TKTreeNode *node) { return OpenNodeEnabled(node); },
        [this] { return OpenRecordEnabled(); });
}

void TTreeDetailTemplate::DataSetDeleteExecute()
{
    OnTreeOrGrid(
        [this](TKTreeNode *node) { DeleteGroupNode(node); }, [this] { DeleteDetailRecords(); });
}

void TTreeDetailTemplate::DataSetDeleteUpdate(QAction *action)
{
    // A folder goes only when nothing is left in it.
    EnableOnTreeOrGrid(
        action, [this](TKTreeNode *node) { return DetailEmpty() && DeleteNodeEnabled(node); },
        [this] { return DeleteRecordEnabled(); });
}

void TTreeDetailTemplate::ImportDSExecute()
{
    // Imported records get the selected folder as their owner; without a wizard the command does
    // nothing.
    if (IKDbImportWizard *wizard = KDbImport())
        wizard->Execute(KDbEditor, DetailOwnerId());
}

void TTreeDetailTemplate::MoveExecute()
{
    // the target is chosen in a copy of the whole tree
    if (!WholeTree())
        return;
    TKTreeNode *node = TreeView->Selected();
    // With the focus in the tree the folder itself moves, and a null target means that no folder
    // was chosen. Otherwise the grid's records move, and the selection follows them to the target
    // after success.
    if (TreeFocused()) {
        if (TKTreeNode *target = ChooseNodeTarget(node))
            MoveGroupNode(node, target);
        return;
    }
    TKTreeNode *target = ChooseRecordTarget(node);
    if (!target)
        return;
    // The node is found again: keeping the tree in step may have rebuilt it.
    const TNodeType type = TKTreeView::GetNodeType(target);
    const int id = TKTreeView::GetNodeId(target);
    if (MoveDetailRecords(target))
        TreeView->SelectNode(ntFlag(type), id, 0);
}

void TTreeDetailTemplate::MoveUpdate(QAction *action)
{
    TKTreeNode *node = TreeView->Selected();
    // Moving records needs the visible panel even though the grid has the focus, because their
    // target is a node of the tree.
    action->setEnabled(IsNotWait()
        && (TreeFocused() ? node && MoveNodeEnabled(node)
                          : TreePanelVisible() && MoveRecordEnabled()));
}

void TTreeDetailTemplate::FindTreeExecute()
{
    if (!WholeTree())
        return;
    // The search is supplied by another layer and may be absent; FindTreeUpdate disables the
    // command in that case.
    if (const auto &find = KDbTreeTools().FindInTreeView)
        find(TreeView);
}

void TTreeDetailTemplate::FindTreeUpdate(QAction *action)
{
    action->setVisible(TreePanelVisible());
    action->setEnabled(IsNotWait() && TreePanelVisible() && TreeView->topLevelItemCount() > 0
        && bool(KDbTreeTools().FindInTreeView));
}

void TTreeDetailTemplate::TreeSortExecute(TSortMode mode)
{
    TBusyStatus status(QStringLiteral("Сортировка данных..."));
    WholeTree(); // the branches still to come are sorted as they are built
    TreeView->SetSortMode(mode);
    // The node keeps its detail: only its index changed.
    m_shownNodeIndex = TreeView->GetNodeIndex(TreeView->Selected());
    // Reports the end of the work without a new query: the same node stays selected, so its
    // records are still the right ones.
    LoadDataDone();
}

void TTreeDetailTemplate::TreeSortUpdate(QAction *action, TSortMode mode)
{
    action->setEnabled(TreeIdle());
    action->setChecked(TreeView->SortMode() == mode);
}

void TTreeDetailTemplate::ExpandModeExecute(TAExpMode mode)
{
    // Changes nothing in the tree at once; the mode is used when AutoExpand runs after a load.
    TreeView->SetAutoExpMode(mode);
}

void TTreeDetailTemplate::ExpandModeUpdate(QAction *action, TAExpMode mode)
{
    action->setEnabled(IsNotWait());
    action->setChecked(TreeView->AutoExpMode() == mode);
}

void TTreeDetailTemplate::TreeRootOnlyExecute()
{
    {
        // The key list of a branch depends on this flag, so the detail query is run again after it
        // is flipped. The inner scope ends the busy state before LoadDetailWait begins its own.
        TBusyScope busy;
        TreeView->SetListRootOnly(!TreeView->ListRootOnly());
    }
    LoadDetailWait();
}

void TTreeDetailTemplate::TreeRootOnlyUpdate(QAction *action)
{
    action->setVisible(m_rootOnlyVisible);
    action->setEnabled(TreeIdle());
    // The mark is the reverse of the flag, because the command's text speaks of including nested
    // records: checked means that ListRootOnly is off.
    action->setChecked(!TreeView->ListRootOnly());
}

void TTreeDetailTemplate::ExpandCollapseExecute(bool expand)
{
    {
        TBusyStatus status(QStringLiteral("Подождите пожалуйста..."));
        // Branches that arrive later would miss the command, so the whole tree is awaited before
        // it is expanded or collapsed.
        WholeTree();
        if (expand)
            TreeView->expandAll();
        else
            TreeView->collapseAll();
    }
    // Collapsing may move the selection from a hidden child to a visible node; the detail is
    // reloaded only if the selected place has changed.
    TreeViewChange();
}

void TTreeDetailTemplate::ExpandCollapseUpdate(QAction *action)
{
    action->setEnabled(TreeIdle() && TreeView->topLevelItemCount() > 0);
}

void TTreeDetailTemplate::TreeVisibleExecute()
{
    if (TreePanelVisible())
        TreePanelHide();
    else
        TreePanelShow();
}

void TTreeDetailTemplate::TreeVisibleUpdate(QAction *action)
{
    // The close button decides whether the panel may be switched at all: a window that hides or
    // disables the button withdraws this command along with it.
    action->setVisible(!TreeCloseBtn->isHidden());
    action->setEnabled(IsNotWait() && TreeCloseBtn->isEnabled());
    action->setChecked(TreePanelVisible());
}

// =================================================================================================

TTreeQueryTemplate::TTreeQueryTemplate(QWidget *parent)
    : TTreeDetailTemplate(parent)
{
    // This column ties a record to its folder. BuildDetailQuery uses it for the branch condition,
    // and GetOwnerValue gives the folder in which SyncTreeWithDetail looks for the record.
    KDbEditor->SetOwnerFieldName(QStringLiteral("id_groups"));
    KDbEditor->SetLogEnable(true);
    KDbEditor->SetOpenMode(omAuto);
    KDbEditor->SetCheckTags(true);
    KDbEditor->SetAutoEdit(false);

    KDbEditor->OnAfterPostLogged
        = [this](TKDbCustomEditor *, QDialog *Editor, const TRecordData *OldData,
              const TRecordData *NewData, TEditMode Mode, int EditTag, bool &Complete) {
              DetailAfterPostLogged(Editor, OldData, NewData, Mode, EditTag, Complete);
          };
    KDbEditor->OnAfterProcessRecord
        = [this](TKDbCustomEditor *, TEditMode, int, bool &) { LoadDataDone(); };
    // Runs once after a run over several records, so the tree is brought into step a single time.
    // DetailAfterPostLogged leaves the tree alone during such a run.
    KDbEditor->OnAfterProcessRecords = [this](TKDbEditor *) {
        if (TreePanelVisible())
            SyncTreeWithDetail();
        LoadDataDone();
    };
    KDbEditor->OnBeforeDelete
        = [this](TKDbCustomEditor *, const TRecordData *OldData, const TRecordData *, TEditMode,
              int, bool &Complete) { DetailBeforeDelete(OldData, Complete); };
    // Replaces the handler set by the base constructor and puts the folder in front of the filter.
    // With the caption "Папки", the node "A" and the filter text "x > 1" the comment reads "Папки:
    // A; x > 1".
    KDbEditor->OnGetExcelComment = [this](TKDbExportEditor *, QString &Value) {
        IKDbQueryFilter *filter = KDbFilter();
        const bool filtered = filter && filter->Active();
        const QString filterText = filtered ? filter->GetText() : QString();
        const TKTreeNode *node = TreePanelVisible() ? TreeView->Selected() : nullptr;
        if (!node)
            Value = filterText;
        else if (filtered)
            Value = QStringLiteral("%1: %2; ").arg(TreeCaption(), node->text(0)) + filterText;
        else
            Value = QStringLiteral("%1: %2").arg(TreeCaption(), node->text(0));
    };

    NewPopupMenu->menuAction()->setText(QStringLiteral("Создать"));
    AddToolButtons({ DataSetFirst, DataSetPrior, DataSetNext, DataSetLast, nullptr });
    QToolButton *newButton = AddDropDownButton(
        QStringLiteral("btnNew"), QStringLiteral("Создать"), diInsert, NewPopupMenu);
    newButton->setToolTip(QStringLiteral("Создать новый объект"));
    AddToolButtons({ Properties, Delete, nullptr, Find });
    AddDropDownButton(
        QStringLiteral("btnData"), QStringLiteral("Данные"), diDataMenu, DataPopupMenu);
    QToolButton *operations = AddDropDownButton(QStringLiteral("btnOperations"),
        QStringLiteral("Операции"), diOperationsMenu, OperationsPopupMenu);
    // Hidden at first; a window with operations of its own shows it.
    for (QAction *a : ToolBar->actions()) {
        // A widget on a QToolBar is shown and hidden through its action, so the action that
        // belongs to the button has to be found first.
        if (ToolBar->widgetForAction(a) == operations)
            a->setVisible(false);
    }
    AddDropDownButton(
        QStringLiteral("btnReports"), QStringLiteral("Отчеты"), diReportsMenu, ReportsPopupMenu);
    AddToolButtons({ nullptr, Refresh, nullptr, CloseSelect, CloseCancel });
}

TTreeQueryTemplate::~TTreeQueryTemplate() = default;

bool TTreeQueryTemplate::DetailLoaded()
{
    const bool result = TTreeDetailTemplate::DetailLoaded();
    // The selection was made among the rows of the former node or filter, so it does not carry
    // over to the new ones.
    KDbEditor->ClearSelection();
    return result;
}

bool TTreeQueryTemplate::MoveDetailRecords(TKTreeNode *Node)
{
    return KDbEditor->MoveRecords(TKTreeView::GetNodeId(Node));
}

bool TTreeQueryTemplate::CloneDetailRecord()
{
    return KDbEditor->CopyRecord(DetailOwnerId(), true);
}

void TTreeQueryTemplate::OpenDetailRecord()
{
    IKDbGroupUpdater *updater = KDbUpdater();
    // The group editor opens only for two or more selected records and only when it has items to
    // change; otherwise the current record is opened alone.
    if (updater && updater->HasItems() && KDbEditor->GetSelectedCount() > 1)
        updater->GroupEdit();
    else
        KDbEditor->EditRecord(true);
}

bool TTreeQueryTemplate::DeleteDetailRecords()
{
    return KDbEditor->DeleteRecords(true);
}

bool TTreeQueryTemplate::DetailEmpty()
{
    // A data set that is not open counts as not empty, so a folder whose records are unknown is
    // not offered for deletion.
    return KDbEditor->DataSetActive() && KDbEditor->DataSet()->IsEmpty();
}

bool TTreeQueryTemplate::NewRecordEnabled()
{
    return KDbEditor->CanInsert(true);
}

bool TTreeQueryTemplate::CopyRecordEnabled()
{
    return KDbEditor->CanCopy(true);
}

bool TTreeQueryTemplate::OpenRecordEnabled()
{
    return KDbEditor->CanOpen(true);
}

bool TTreeQueryTemplate::MoveRecordEnabled()
{
    return KDbEditor->CanMove(true);
}

bool TTreeQueryTemplate::EditRecordEnabled()
{
    return KDbEditor->CanEdit(true);
}

bool TTreeQueryTemplate::DeleteRecordEnabled()
{
    return KDbEditor->CanDelete(true);
}

QString TTreeQueryTemplate::NodeFilterText() const
{
    const TKTreeNode *node = TreePanelVisible() ? TreeView->Selected() : nullptr;
    // The trailing "; " lets a filter description follow directly. Without a visible tree or a
    // selected node the text is empty and needs no separator.
    return node ? QStringLiteral("%1: %2; ").arg(TreeCaption(), node->text(0)) : QString();
}

QString TTreeQueryTemplate::GetFilterTreeText()
{
    return NodeFilterText();
}

void TTreeQueryTemplate::DetailAfterPostLogged(
    QDialog *, const TRecordData *, const TRecordData *, TEditMode Mode, int, bool &)
{
    // These are the changes that can put a record into another folder or add one to it. Any other
    // mode leaves the tree as it is.
    const bool placed = Mode == etInsert || Mode == etImport || Mode == etEdit || Mode == etMove
        || Mode == etModify;
    if (placed && TreePanelVisible() && !KDbEditor->MultiRecordRun())
        SyncTreeWithDetail();
}

void TTreeQueryTemplate::DetailBeforeDelete(const TRecordData *, bool &Complete)
{
    KDbEditorBeforeDelete(Complete);
}

// =================================================================================================

TDbTreeQueryTemplate::TDbTreeQueryTemplate(QWidget *parent)
    : TTreeQueryTemplate(parent)
{
    // Groups refer to their parent group through "owner_id", items to their group through
    // "id_groups". CheckNodeUnused counts children by these columns, so a window with other column
    // names must set them here.
    GroupsEditor = new TKDbTreeEditor(this);
    GroupsEditor->setObjectName(QStringLiteral("GroupsEditor"));
    GroupsEditor->SetOwnerFieldName(QStringLiteral("owner_id"));
    ItemsEditor = new TKDbTreeEditor(this);
    ItemsEditor->setObjectName(QStringLiteral("ItemsEditor"));
    ItemsEditor->SetOwnerFieldName(QStringLiteral("id_groups"));
    for (TKDbTreeEditor *editor : { GroupsEditor, ItemsEditor })
        WireTreeEditor(editor);

    TreeLoader = new TKDbTreeLoader(this);
    TreeLoader->setObjectName(QStringLiteral("TreeLoader"));
    TreeLoader->SetTreeView(TreeView);
    TreeLoader->SetRootNrmImage(-1);
    TreeLoader->SetRootSelImage(-1);
    TreeLoader->SetGroupsEditor(GroupsEditor);
    TreeLoader->SetItemsEditor(ItemsEditor);
    // The loader announces slices and the end of the load by signals. These connections lead them
    // to the base class, which knows nothing of the loader.
    connect(TreeLoader, &TKDbTreeLoader::TreeSliceBuilt, this, [this] { TreeNodesAdded(); });
    connect(TreeLoader, &TKDbTreeLoader::TreeLoadDone, this,
        [this](bool completed) { TreeNodesDone(completed, TreeLoader->LoadError()); });

    TreeAttachments = AddAction(
        QStringLiteral("TreeAttachments"), QStringLiteral("Прикрепленные файлы"),
        { QKeySequence(Qt::CTRL | Qt::Key_F12) }, QStringLiteral("Файлы, прикрепленные к папке"),
        diAttachment, [this] { TreeAttachmentsExecute(); },
        [this](QAction *a) { TreeAttachmentsUpdate(a); });
    // Hidden along with its divider until LoadFormSettings knows whether one of the tree's keys is
    // an integer.
    TreeAttachments->setVisible(false);
    m_treeAttachmentsDivider = TreePopupMenu->addSeparator();
    m_treeAttachmentsDivider->setVisible(false);
    TreePopupMenu->addAction(TreeAttachments);
}

TDbTreeQueryTemplate::~TDbTreeQueryTemplate()
{
    // Stops the sliced load while this object is still complete, because the loader's signals call
    // methods of this class.
    TreeLoader->StopLoadTree();
}

// Gives both tree editors the same columns and handlers. The handlers receive the sender, so one
// method can serve groups and items alike.
void TDbTreeQueryTemplate::WireTreeEditor(TKDbTreeEditor *editor)
{
    editor->SetKeyFieldName(QStringLiteral("id"));
    editor->SetBlockValue(false);
    editor->SetNameFieldName(QStringLiteral("name"));
    editor->SetNotesFieldName(QStringLiteral("notes"));
    editor->SetLogEnable(true);
    editor->SetOpenMode(omAuto);
    editor->SetCheckTags(true);
    editor->SetAutoEdit(false);
    editor->SetNrmImage(-1);
    editor->SetSelImage(-1);
    editor->OnGetNewKey
        = [this](TKDbCustomEditor *sender, int &Value) { EditorNewKey(sender, Value); };
    editor->OnFreeNewKey
        = [this](TKDbCustomEditor *sender, int &Value) { EditorFreeKey(sender, Value); };
    editor->OnBeforeShowEditor = [this](TKDbCustomEditor *sender, QDialog *Editor, TEditMode Mode,
                                     int, bool &) { PrepareEditorDialog(sender, Editor, Mode); };
    editor->OnBeforeDelete = [this](TKDbCustomEditor *sender, const TRecordData *,
                                 const TRecordData *, TEditMode, int, bool &Complete) {
        // Attachments are removed only if the deletion has not been refused already and the tool
        // is present. Its result becomes Complete, so a failed removal is passed on to the editor.
        if (const auto &remove = KDbTreeTools().DeleteAttachments; Complete && remove)
            Complete = remove(this, sender);
    };
}

namespace {

// The condition of a branch that holds every record of the tree's table, as a correlated
// EXISTS on that table: the same rows as the branch's id list, without a list of one literal per
// node, and without forcing a plan through the owner column, so that an index matching the
// window's order serves it without a sort. Empty when the branch may be less than the table (a
// filtered or master-linked set, records the loader left out, such as a group whose owner is
// missing), so that the caller lists the ids.
QString WholeTableCondition(
    TKDbTreeEditor *editor, bool linked, int branchKeys, const QString &outer, const QString &owner)
{
    auto *table = editor ? qobject_cast<TKTable *>(editor->DataSet()) : nullptr;
    // The comparison of counts is what proves the branch is complete: 12 keys in the branch and 12
    // records in an unfiltered, open table qualify, 11 keys do not. A branch without keys is
    // refused as well.
    if (!table || linked || !table->Active() || table->Filtered() || table->TableName().isEmpty()
        || branchKeys <= 0 || branchKeys != table->RecordCount())
        return QString();
    const TKField *key = editor->KeyField();
    if (!key || !IsIntegerFieldType(key->DataType()))
        return QString();
    // With a table "groups", the key "id", the view "users" and the owner column "id_groups", the
    // condition matches users whose id_groups equals some tree_.id. Records with no owner or an
    // unknown one stay out, as they would with the list of ids.
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 tree_ WHERE tree_.%2 = %3.%4)")
        .arg(BracketSqlName(table->TableName()), BracketSqlName(key->FieldName()),
            BracketSqlName(outer), BracketSqlName(owner));
}

} // namespace

// Opens the grid's query for the node. The condition is empty without a tree, an EXISTS test when
// the branch covers the whole table, and a list of ids otherwise. It is passed as the extra
// condition, so the filter and the order still apply.
bool TDbTreeQueryTemplate::BuildDetailQuery(bool TreeShown, TKTreeNode *Node, int Tag)
{
    auto *query = qobject_cast<TKQuery *>(KDbEditor->DataSet());
    if (!query)
        throw ETreeDetailError(
            QStringLiteral("%1: Свойство DataSet не определено!").arg(KDbEditor->Name()));
    QString condition;
    if (TreeShown) {
        // Records belong to items when the tree can load them and to groups otherwise, so this
        // choice decides which keys are collected from the branch.
        const TNodeTypes types = TreeLoader->CanLoadItems(true) ? ntFlag(ntItem) : ntFlag(ntGroup);
        const bool items = types == ntFlag(ntItem);
        // While the tree loads, a node in it has its whole branch already, except the root,
        // whose records are those of the whole table when every group will be in its branch.
        if (TreeLoader->TreeLoading() && Node && Node == TreeView->RootNode()) {
            // Uses the number of groups the loader expects in the root's branch, since the nodes
            // themselves are not all there yet. With items in the tree this short cut is not
            // taken, and the load is finished first.
            const QString whole = items
                ? QString()
                : WholeTableCondition(GroupsEditor, false, TreeLoader->LoadingRootGroups(),
                    KDbEditor->GetObjectName(etView), KDbEditor->OwnerFieldName());
            if (!whole.isEmpty())
                return OpenFilteredQuery(query,
                    QStringLiteral("SELECT * FROM %1").arg(KDbEditor->GetObjectName(etView)),
                    QStringLiteral("(%1)").arg(whole), Tag);
            // the ids of the root's branch are known once every node is there
            if (!TreeLoader->FinishLoadTree())
                return false;
        }
        const QString whole = WholeTableCondition(items ? ItemsEditor : GroupsEditor,
            items && TreeLoader->LinkedItemsDS(), TreeView->NodeKeyCount(Node, types),
            KDbEditor->GetObjectName(etView), KDbEditor->OwnerFieldName());
        // For a branch with the keys 3, 4 and 7 the list form is "(id_groups IN (3,4,7))". The
        // outer parentheses keep the condition in one piece when it is joined with the filter's.
        condition = whole.isEmpty()
            ? QStringLiteral("(%1 IN (%2))")
                  .arg(KDbEditor->OwnerFieldName(), TreeView->GetNodeKeys(Node, types))
            : QStringLiteral("(%1)").arg(whole);
    }
    const QString baseSql
        = QStringLiteral("SELECT * FROM %1").arg(KDbEditor->GetObjectName(etView));
    return OpenFilteredQuery(query, baseSql, condition, Tag);
}

// A handler that sets completed to false makes LoadTreeData skip the load, so the present nodes
// stay but the tree counts as not loaded.
bool TDbTreeQueryTemplate::BeforeLoadTree()
{
    bool completed = true;
    if (TreeLoader->OnBeforeLoadTree)
        TreeLoader->OnBeforeLoadTree(TreeLoader, completed);
    return completed;
}

bool TDbTreeQueryTemplate::LoadTreeNodes()
{
    return TreeLoader->LoadTree();
}

bool TDbTreeQueryTemplate::CanLoadTreeNodesLater()
{
    // the root comes first and is the node selected; it shows the records of every group
    // (with items in the tree the root's records are known only from the whole tree: the
    // detail query waits for it)
    return !TreeLoader->RootText().isEmpty() && GroupsEditor->DataSet();
}

bool TDbTreeQueryTemplate::StartTreeNodes()
{
    return TreeLoader->StartLoadTree();
}

void TDbTreeQueryTemplate::ContinueTreeNodes()
{
    TreeLoader->ContinueLoadTree();
}

bool TDbTreeQueryTemplate::TreeNodesLoading() const
{
    return TreeLoader->TreeLoading();
}

bool TDbTreeQueryTemplate::FinishTreeNodes()
{
    return TreeLoader->FinishLoadTree();
}

void TDbTreeQueryTemplate::StopTreeNodes()
{
    TreeLoader->StopLoadTree();
}

bool TDbTreeQueryTemplate::AfterLoadTree()
{
    bool completed = true;
    if (TreeLoader->OnAfterLoadTree)
        TreeLoader->OnAfterLoadTree(TreeLoader, completed);
    return completed;
}

void TDbTreeQueryTemplate::InsertGroup(TKTreeNode *Parent)
{
    // A null parent means the top level, as with a group that has no node above it; the new group
    // then goes under the root node.
    TreeLoader->InsertTreeNode(Parent ? Parent : TreeView->FindNode(ntFlag(ntRoot), -1), ntGroup);
}

void TDbTreeQueryTemplate::CreateGroup(TKTreeNode *Node)
{
    // Beside the selected group; into the root when the root is selected.
    TKTreeNode *folder = FolderOf(Node);
    // With an item of group B selected, where B lies in A, the folder is B and the new group goes
    // into A, beside B. With the root selected it goes into the root itself.
    InsertGroup(folder && TKTreeView::GetNodeType(Node) != ntRoot ? folder->parent() : folder);
}

void TDbTreeQueryTemplate::CreateSubGroup(TKTreeNode *Node)
{
    // Into the selected group, or into the group of the selected item. When FolderOf finds none,
    // InsertGroup falls back to the root.
    InsertGroup(FolderOf(Node));
}

void TDbTreeQueryTemplate::CreateItem(TKTreeNode *Node)
{
    // Items live in groups only.
    const TNodeType type = TKTreeView::GetNodeType(Node);
    if (type == ntGroup || type == ntItem)
        TreeLoader->InsertTreeNode(FolderOf(Node), ntItem);
}

TKTreeNode *TDbTreeQueryTemplate::ChooseNodeTarget(TKTreeNode *)
{
    const TNodeTypes types = ntFlag(ntRoot) | ntFlag(ntGroup);
    return SelectTargetNode(TreeView, false, types, types);
}

bool TDbTreeQueryTemplate::MoveGroupNode(TKTreeNode *Node, TKTreeNode *Target)
{
    return TreeLoader->MoveTreeNode(Node, Target);
}

bool TDbTreeQueryTemplate::CloneNode(TKTreeNode *Node)
{
    return TreeLoader->CopyTreeNode(Node);
}

bool TDbTreeQueryTemplate::OpenTreeNode(TKTreeNode *Node)
{
    // The right to edit is checked separately from the right to open and handed over, so a node
    // can be opened without being editable.
    return TreeLoader->EditTreeNode(Node, TreeLoader->CanEditNode(Node, true));
}

bool TDbTreeQueryTemplate::DeleteGroupNode(TKTreeNode *)
{
    TKTreeNode *node = TreeView->Selected();
    try {
        // The check reads the database before the deletion starts. Its exception is shown here and
        // ends the command with false, so the loader is not asked to delete.
        CheckNodeUnused(node);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка удаления записи!"));
        return false;
    }
    return TreeLoader->DeleteTreeNode(node, true);
}

namespace {

// The table that holds a dataset's rows; empty when it cannot be told.
QString TableOf(const TKDataSet *ds)
{
    if (const auto *table = qobject_cast<const TKTable *>(ds))
        return table->TableName();
    // A query's declared update table takes precedence; without one the name is taken from its SQL
    // text, which works only when the text names a single table.
    if (const auto *query = qobject_cast<const TKQuery *>(ds))
        return query->UpdateTable().isEmpty() ? TKQuery::SingleTableOf(query->SQL())
                                              : query->UpdateTable();
    return {};
}

} // namespace

// Throws when records or child nodes still refer to the node, and returns quietly otherwise. The
// counts come from the tables themselves, so records hidden by the grid's filter are counted too.
void TDbTreeQueryTemplate::CheckNodeUnused(const TKTreeNode *Node)
{
    if (!TKTreeView::HasNodeRecord(Node))
        return;
    const TNodeType type = TKTreeView::GetNodeType(Node);
    if (type != ntGroup && type != ntItem)
        return;
    const int id = TKTreeView::GetNodeId(Node);
    const auto count = [id](const TKDbCustomEditor *editor) {
        TKDataSet *ds = editor ? editor->DataSet() : nullptr;
        const QString table = TableOf(ds);
        // Without a table or an owner column there is nothing to count by, so the answer is 0 and
        // this editor does not hinder the deletion.
        if (table.isEmpty() || editor->OwnerFieldName().isEmpty())
            return 0;
        return CountReferences(ds->Connection(), table, editor->OwnerFieldName(), id);
    };

    const bool itemsOwnDetail = TreeLoader->CanLoadItems(true);
    // The grid's records are counted only for the node type that owns them: an item when the tree
    // has items, a group when it has none. For a group in a tree with items this is 0, and its
    // items are counted below as children.
    const int records = (type == ntItem) == itemsOwnDetail ? count(KDbEditor) : 0;
    int children = 0;
    // With parent deletion allowed the window has chosen to delete folders with their content.
    if (type == ntGroup && !TreeLoader->EnableParentNodeDelete()) {
        // Groups count as children only if the tree nests them. A group with two subgroups and
        // three items gives 5 when items are loaded as well.
        if (TreeLoader->GroupsNested())
            children += count(GroupsEditor);
        if (itemsOwnDetail)
            children += count(ItemsEditor);
    }
    if (records > 0 || children > 0) {
        const QString text = m_nodeInUseText.isEmpty()
            ? QStringLiteral("Папка \"%1\" не может быть удалена: записей в ней — %2, "
                             "вложенных папок — %3.")
            : m_nodeInUseText;
        // A text set by the window is filled in the same order: %1 is the node's name, %2 the
        // number of records and %3 the number of children.
        throw ETreeDetailError(text.arg(Node->text(0)).arg(records).arg(children));
    }
}

TKTreeNode *TDbTreeQueryTemplate::ChooseRecordTarget(TKTreeNode *)
{
    // The last set of types names what can own a record: items when the tree has them, otherwise
    // groups. The root is listed so that the way down to them can be shown.
    if (TreeLoader->CanLoadItems(true))
        return SelectTargetNode(
            TreeView, true, ntFlag(ntRoot) | ntFlag(ntGroup) | ntFlag(ntItem), ntFlag(ntItem));
    return SelectTargetNode(TreeView, true, ntFlag(ntRoot) | ntFlag(ntGroup), ntFlag(ntGroup));
}

// Makes sure that the current record's folder is in the tree and that the selected branch contains
// it. It is called after records were saved, moved or processed in a run.
void TDbTreeQueryTemplate::SyncTreeWithDetail()
{
    const int owner = KDbEditor->GetOwnerValue();
    // A negative owner stands for no folder, so there is no node to look for.
    if (owner < 0)
        return;
    WholeTree();
    const TNodeTypes types
        = TreeLoader->CanLoadItems(true) ? ntFlag(ntItem) : ntFlag(ntRoot) | ntFlag(ntGroup);
    TKTreeNode *node = TreeView->FindNode(types, owner);
    // The folder may have been added to the database after the tree was loaded, so the tree is
    // reloaded once. If it is still missing, the caller receives an exception.
    if (!node) {
        LoadTreeWait(true);
        node = TreeView->FindNode(types, owner);
    }
    if (!node)
        throw ETreeDetailError(
            QStringLiteral("Объект с id=%1 в структуре данных не найден!").arg(owner));
    // The selection stays when the folder lies inside the selected branch. With A selected and a
    // record moved to its subfolder B nothing changes; a record moved to a folder outside A
    // selects that folder.
    if (TKTreeNode *selected = TreeView->Selected();
        selected && !TKTreeView::IsInBranch(node, selected))
        TreeView->SetSelected(node);
}

bool TDbTreeQueryTemplate::NewGroupEnabled(TKTreeNode *Node)
{
    return TreeLoader->CanInsertNode(Node, ntGroup, true);
}

bool TDbTreeQueryTemplate::NewSubGroupEnabled(TKTreeNode *Node)
{
    return TreeLoader->CanInsertNode(Node, ntGroup, true);
}

bool TDbTreeQueryTemplate::NewItemEnabled(TKTreeNode *Node)
{
    return TreeLoader->CanInsertNode(Node, ntItem, true);
}

bool TDbTreeQueryTemplate::CopyNodeEnabled(TKTreeNode *Node)
{
    return TreeLoader->CanCopyNode(Node, true);
}

bool TDbTreeQueryTemplate::OpenNodeEnabled(TKTreeNode *Node)
{
    return TreeLoader->CanOpenNode(Node, true);
}

bool TDbTreeQueryTemplate::MoveNodeEnabled(TKTreeNode *Node)
{
    return TreeLoader->CanMoveNode(Node, true);
}

bool TDbTreeQueryTemplate::EditNodeEnabled(TKTreeNode *Node)
{
    return TreeLoader->CanEditNode(Node, true);
}

bool TDbTreeQueryTemplate::DeleteNodeEnabled(TKTreeNode *Node)
{
    return TreeLoader->CanDeleteNode(Node, true);
}

void TDbTreeQueryTemplate::LoadFormSettings()
{
    const auto loadOwn = [this] {
        const bool items = ItemsEditor->DataSet() && ItemsEditor->Enabled();
        // The switch for nested records is offered only for trees of groups, where a record can
        // belong to any level of the branch.
        SetRootOnlyVisible(!items);
        // Files are attached by an integer key, so one such editor is enough to show the command;
        // AttachmentsEditor then decides for the selected node.
        const bool attachments = GroupsEditor->KeyIsInteger() || ItemsEditor->KeyIsInteger();
        TreeAttachments->setVisible(attachments);
        m_treeAttachmentsDivider->setVisible(attachments);
    };
    RunThenAlways([this] { TTreeQueryTemplate::LoadFormSettings(); }, loadOwn);
}

void TDbTreeQueryTemplate::CloseData()
{
    // The loader reads the tree's data sets, so it stops before anything is closed. The grid's
    // query is closed next and the tree's own data sets last.
    TreeLoader->StopLoadTree();
    TTreeQueryTemplate::CloseData();
    TreeLoader->CloseDataSets();
}

// Gives the editor that holds the selected node's record, or null for the root, for no selection
// and for a key that is not an integer.
TKDbTreeEditor *TDbTreeQueryTemplate::AttachmentsEditor() const
{
    const TKTreeNode *node = TreeView->Selected();
    switch (TKTreeView::GetNodeType(node)) {
    case ntGroup:
        return GroupsEditor->KeyIsInteger() ? GroupsEditor : nullptr;
    case ntItem:
        return ItemsEditor->KeyIsInteger() ? ItemsEditor : nullptr;
    default:
        return nullptr;
    }
}

void TDbTreeQueryTemplate::TreeAttachmentsExecute()
{
    TKTreeNode *node = TreeView->Selected();
    TKDbTreeEditor *editor = AttachmentsEditor();
    const auto &show = KDbTreeTools().ShowAttachments;
    // LocateNodeRecord comes last, so the data set is moved to the node's record only when the
    // dialog can really be shown. The dialog receives the editor, not the node, and therefore
    // depends on that position.
    if (!editor || !show || !TreeLoader->LocateNodeRecord(node))
        return;
    show(this, editor, FormTag(this), TreeLoader->CanOpenNode(node, true));
}

void TDbTreeQueryTemplate::TreeAttachmentsUpdate(QAction *action)
{
    // Visibility is tested too, because a hidden action would still answer to its shortcut in code
    // that only looks at the enabled state.
    action->setEnabled(IsNotWait() && action->isVisible() && TreePanelVisible()
        && AttachmentsEditor() && bool(KDbTreeTools().ShowAttachments));
}
