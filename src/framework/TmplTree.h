#pragma once
// Tree-detail windows: a tree of folders (the groups of a self-referencing table) on the left and
// the grid of the records of the selected folder — and of the folders below it — on the right.
// Every record action works on the tree while the tree has the input focus and on the grid
// otherwise.
//
// TTreeDetailTemplate has the tree panel, its actions and stored settings and the load cycle of
// tree and detail; TTreeQueryTemplate binds the detail actions to the grid's record editor;
// TDbTreeQueryTemplate fills the tree through a tree loader with two tree editors and builds the
// detail query from the selected folder. A concrete window names its datasets, dialogs and
// rights and implements OpenDetail (usually with BuildDetailQuery).
//
// The tree side stands on the query windows, so the detail grid has every grid tool of those.
// The detail record actions are the grid windows' record actions under the names NewRecord,
// CopyRecord, Properties and Delete.

#include "KelTreeView.h"
#include "TmplQuery.h"

#include <exception>
#include <functional>

class QFrame;
class QLabel;
class QSplitter;
class QToolButton;
class TKDbCustomEditor;
class TKDbTreeEditor;
class TKDbTreeLoader;
struct TRecordData;

// What the tree windows need of tools of higher layers; empty while no layer provides them (the
// actions stay disabled meanwhile).
struct TKDbTreeTools
{
    // The search dialog over the nodes of a tree.
    std::function<void(TKTreeView *tree)> FindInTreeView;
    // The attachments of the current record of the editor's dataset; true when changed.
    std::function<bool(QWidget *window, TKDbCustomEditor *editor, int tag, bool canModify)>
        ShowAttachments;
    // Deletes the attachments of the editor's current record; false refuses the deletion.
    std::function<bool(QWidget *window, TKDbCustomEditor *editor)> DeleteAttachments;
};
TKDbTreeTools &KDbTreeTools();

class TTreeDetailTemplate : public TQueryCustomTemplate
{
    Q_OBJECT
public:
    static constexpr int TreePanelWidth = 221;

    explicit TTreeDetailTemplate(QWidget *parent = nullptr);
    ~TTreeDetailTemplate() override;

    // Children of the window, owned by it.
    QSplitter *Splitter = nullptr;
    QFrame *TreePanel = nullptr;
    QWidget *TreeHeaderPanel = nullptr;
    QLabel *TreeHeaderLabel = nullptr;
    QToolButton *TreeCloseBtn = nullptr;
    TKTreeView *TreeView = nullptr;
    QWidget *DetailPanel = nullptr; // the right side: quick search, grid, info panel
    QMenu *TreePopupMenu = nullptr;
    QMenu *NewPopupMenu = nullptr;
    QMenu *TreeSortMenu = nullptr; // "Сортировка папок" / "Сортировка"
    QMenu *TreeLoadMenu = nullptr; // "Режимы загрузки"
    QMenu *TreeDataMenu = nullptr; // "Данные" of the tree's pop-up

    // The detail record actions (the grid windows' record actions, renamed).
    QAction *NewRecord = nullptr;
    QAction *CopyRecord = nullptr;
    QAction *Properties = nullptr;
    QAction *Delete = nullptr;
    QAction *NewGroup = nullptr;
    QAction *NewSubGroup = nullptr;
    QAction *NewItem = nullptr;
    QAction *Move = nullptr;
    QAction *FindTree = nullptr;
    QAction *TreeSort_None = nullptr;
    QAction *TreeSort_Id = nullptr;
    QAction *TreeSort_TypeId = nullptr;
    QAction *TreeSort_Name = nullptr;
    QAction *TreeSort_TypeName = nullptr;
    QAction *EM_None = nullptr;
    QAction *EM_Root = nullptr;
    QAction *EM_Groups = nullptr;
    QAction *EM_All = nullptr;
    QAction *SelectSaveEM = nullptr;
    QAction *SaveTreePosition = nullptr;
    QAction *TreeRootOnly = nullptr;
    QAction *ExpandAll = nullptr;
    QAction *CollapseAll = nullptr;
    QAction *TreeVisible = nullptr;

    // The caption of the tree's header ("Папки").
    QString TreeCaption() const;
    void SetTreeCaption(const QString &caption);

    // ---- run-time values ----
    bool TreeLoaded() const { return m_treeLoaded; }
    // The absolute index of the node whose detail is shown; -1 for none.
    int ShownNodeIndex() const { return m_shownNodeIndex; }
    bool RestoreExpMode() const { return m_restoreExpMode; }
    void SetRestoreExpMode(bool value) { m_restoreExpMode = value; }
    bool RestorePosition() const { return m_restorePosition; }
    void SetRestorePosition(bool value) { m_restorePosition = value; }
    TNodeType SavedNodeType() const { return m_savedNodeType; }
    int SavedNodeId() const { return m_savedNodeId; }
    void SetSavedNode(TNodeType type, int id)
    {
        m_savedNodeType = type;
        m_savedNodeId = id;
    }
    bool RootOnlyVisible() const { return m_rootOnlyVisible; }
    void SetRootOnlyVisible(bool value) { m_rootOnlyVisible = value; }
    // The tree panel is shown (also while the window itself is not).
    bool TreePanelVisible() const;
    // Whether the tree view has the input focus (the actions then work on the tree).
    bool TreeFocused() const;

    // ---- loading ----
    bool LoadTreeData(bool WithDetail);
    bool LoadDetailData();
    // The same between StartWait and StopWait with "Загрузка данных. Подождите пожалуйста...".
    bool LoadTreeWait(bool WithDetail);
    bool LoadDetailWait();
    // The detail of the selected node, unless it is already shown.
    void TreeViewChange();
    void TreePanelHide();
    void TreePanelShow();
    // ---- virtual operations, in slot order ----
    virtual bool BeforeLoadTree() { return true; }
    virtual bool LoadTreeNodes() = 0;
    virtual bool AfterLoadTree() { return true; }
    virtual bool CanLoadDetail() { return true; }
    virtual void BeforeLoadDetail();
    virtual bool OpenDetail(bool TreeShown, TKTreeNode *Node) = 0;
    virtual void AfterLoadDetail();
    virtual bool DetailLoaded();
    virtual void TreeVisibleChanged(bool Visible);
    virtual void CreateGroup(TKTreeNode *Node) = 0;
    virtual void CreateSubGroup(TKTreeNode *Node) = 0;
    virtual void CreateItem(TKTreeNode *Node) = 0;
    virtual TKTreeNode *ChooseNodeTarget(TKTreeNode *Node) = 0;
    virtual bool MoveGroupNode(TKTreeNode *Node, TKTreeNode *Target) = 0;
    virtual bool CloneNode(TKTreeNode *Node) = 0;
    virtual bool OpenTreeNode(TKTreeNode *Node) = 0;
    virtual bool DeleteGroupNode(TKTreeNode *Node) = 0;
    virtual TKTreeNode *ChooseRecordTarget(TKTreeNode *Node) = 0;
    virtual bool MoveDetailRecords(TKTreeNode *Node) = 0;
    virtual void SyncTreeWithDetail() = 0;
    virtual bool CloneDetailRecord() = 0;
    virtual void OpenDetailRecord() = 0;
    virtual bool DeleteDetailRecords() = 0;
    virtual bool SelectTreeNode(TNodeTypes NodeTypes, int RecordId);

    // ---- a tree load that goes on after the detail has opened ----
    // Whether the tree can be built after the root's detail (the root is then selected at
    // once); false by default.
    virtual bool CanLoadTreeNodesLater() { return false; }
    // Puts what is known at once into the emptied tree (the root node); false when it failed.
    virtual bool StartTreeNodes() { return false; }
    // Builds a first part now and the rest from the event loop, telling TreeNodesAdded and
    // TreeNodesDone.
    virtual void ContinueTreeNodes() { }
    virtual bool TreeNodesLoading() const { return false; }
    // Builds the rest at once; false when the load failed.
    virtual bool FinishTreeNodes() { return true; }
    virtual void StopTreeNodes() { }

    // ---- enable tests ----
    virtual bool NewGroupEnabled(TKTreeNode *) { return false; }
    virtual bool NewSubGroupEnabled(TKTreeNode *) { return false; }
    virtual bool NewItemEnabled(TKTreeNode *) { return false; }
    virtual bool CopyNodeEnabled(TKTreeNode *) { return true; }
    virtual bool OpenNodeEnabled(TKTreeNode *) { return true; }
    virtual bool MoveNodeEnabled(TKTreeNode *) { return false; }
    virtual bool EditNodeEnabled(TKTreeNode *) { return false; }
    virtual bool DetailEmpty() { return true; }
    virtual bool DeleteNodeEnabled(TKTreeNode *) { return false; }
    virtual bool NewRecordEnabled() { return false; }
    virtual bool CopyRecordEnabled() { return false; }
    virtual bool OpenRecordEnabled() { return false; }
    virtual bool MoveRecordEnabled() { return false; }
    virtual bool EditRecordEnabled() { return false; }
    virtual bool DeleteRecordEnabled() { return false; }

    bool OpenData() override;
    void PositionTo(int GroupId, int Id) override;
    bool QueryPosition(int &GroupId, int &Id) override;
    void SetFormStyle() override;

    // The owner id new and imported detail records get: the selected node's when the tree is
    // shown, else 0.
    int DetailOwnerId() const;
    // Waits for a tree load in progress (what needs every node calls it first); false when the
    // tree did not load.
    bool WholeTree();

protected:
    void LoadFormSettings() override;
    void SaveFormSettings() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QList<QAction *> EditMenuItems() const override;
    QList<QAction *> DataMenuItems() const override;
    // Adds the tree's menus to those of the query windows.
    void BuildTreeMenus();

    // Only the detail: the tree does not depend on the detail's filter and order.
    void ReloadQuery() override;
    // The record actions of the grid windows, answering for tree or grid.
    void DataSetInsertExecute() override;
    void DataSetInsertUpdate(QAction *action) override;
    void DataSetCopyExecute() override;
    void DataSetCopyUpdate(QAction *action) override;
    void DataSetEditExecute() override;
    void DataSetEditUpdate(QAction *action) override;
    void DataSetDeleteExecute() override;
    void DataSetDeleteUpdate(QAction *action) override;
    void ImportDSExecute() override;

    virtual void NewNodeExecute(QAction *action);
    virtual void NewNodeUpdate(QAction *action);
    virtual void MoveExecute();
    virtual void MoveUpdate(QAction *action);
    virtual void FindTreeExecute();
    virtual void FindTreeUpdate(QAction *action);
    virtual void TreeSortExecute(TSortMode mode);
    virtual void TreeSortUpdate(QAction *action, TSortMode mode);
    virtual void ExpandModeExecute(TAExpMode mode);
    virtual void ExpandModeUpdate(QAction *action, TAExpMode mode);
    virtual void TreeRootOnlyExecute();
    virtual void TreeRootOnlyUpdate(QAction *action);
    virtual void ExpandCollapseExecute(bool expand);
    virtual void ExpandCollapseUpdate(QAction *action);
    virtual void TreeVisibleExecute();
    virtual void TreeVisibleUpdate(QAction *action);

    // Idle and the tree panel shown.
    bool TreeIdle() const;

    // A later tree load added branches; it ended (completed, or failed with the error).
    void TreeNodesAdded();
    void TreeNodesDone(bool completed, const std::exception_ptr &error);

private:
    // The parts of the window, built once, in this order, by the constructor.
    void CreateTreePanel();
    void WatchTree();
    void RenameRecordActions();
    void CreateTreeActions();
    void CreateTreeMenus();

    // A record action works on the selected node while the tree has the focus, else on the
    // grid; on the tree it is disabled without a node.
    void OnTreeOrGrid(
        const std::function<void(TKTreeNode *)> &onNode, const std::function<void()> &onRecord);
    void EnableOnTreeOrGrid(QAction *action, const std::function<bool(TKTreeNode *)> &nodeEnabled,
        const std::function<bool()> &recordEnabled);

    // The step between StartWait and StopWait with the loading text, emptied when it succeeds.
    bool WaitLoading(const std::function<bool()> &step);
    void TreeDoubleClick();
    void ShowTreePopup(const QPoint &at);

    // The selected node is the root once the tree is loaded.
    bool RootSelectedFirst() const;

    bool m_treeLoaded = false;
    int m_shownNodeIndex = -1;
    // The node whose detail is shown, kept while a later tree load inserts nodes before it.
    TKTreeNode *m_shownNode = nullptr;
    TNodeType m_savedNodeType = ntRoot;
    int m_savedNodeId = -1;
    bool m_restoreExpMode = false;
    bool m_restorePosition = false;
    bool m_rootOnlyVisible = true;
    bool m_reloadingTree = false; // node deletions of a reload keep the shown-node index
    bool m_headerSized = false;
};

class TTreeQueryTemplate : public TTreeDetailTemplate
{
    Q_OBJECT
public:
    explicit TTreeQueryTemplate(QWidget *parent = nullptr);
    ~TTreeQueryTemplate() override;

    bool DetailLoaded() override;
    bool MoveDetailRecords(TKTreeNode *Node) override;
    bool CloneDetailRecord() override;
    void OpenDetailRecord() override;
    bool DeleteDetailRecords() override;

    bool DetailEmpty() override;
    bool NewRecordEnabled() override;
    bool CopyRecordEnabled() override;
    bool OpenRecordEnabled() override;
    bool MoveRecordEnabled() override;
    bool EditRecordEnabled() override;
    bool DeleteRecordEnabled() override;

    QString GetFilterTreeText() override;

protected:
    // After a detail record was posted and logged; the concrete window adds its own work after
    // calling this.
    virtual void DetailAfterPostLogged(QDialog *Editor, const TRecordData *OldData,
        const TRecordData *NewData, TEditMode Mode, int EditTag, bool &Complete);
    // Before a detail record is deleted (per record); likewise.
    virtual void DetailBeforeDelete(const TRecordData *OldData, bool &Complete);
    // "<header>: <node>" prefix of the export and report texts; empty without a node.
    QString NodeFilterText() const;
};

class TDbTreeQueryTemplate : public TTreeQueryTemplate
{
    Q_OBJECT
public:
    explicit TDbTreeQueryTemplate(QWidget *parent = nullptr);
    ~TDbTreeQueryTemplate() override;

    // Owned by the window.
    TKDbTreeLoader *TreeLoader = nullptr;
    TKDbTreeEditor *GroupsEditor = nullptr;
    TKDbTreeEditor *ItemsEditor = nullptr;
    QAction *TreeAttachments = nullptr;

    // The usual body of OpenDetail: the detail query from the folder, the filter and the order.
    bool BuildDetailQuery(bool TreeShown, TKTreeNode *Node, int Tag);

    // The refusal of a node that records still refer to: %1 the node's text, %2 the detail
    // records that belong to it, %3 its sub-folders.
    QString NodeInUseText() const { return m_nodeInUseText; }
    void SetNodeInUseText(const QString &text) { m_nodeInUseText = text; }
    // Raises ETreeDetailError with NodeInUseText when the database holds detail records or
    // sub-folders of the node. Asked of the database, not of the grid: a quick search or a
    // filter may hide records that still belong to the node.
    void CheckNodeUnused(const TKTreeNode *Node);

    bool BeforeLoadTree() override;
    bool LoadTreeNodes() override;
    bool AfterLoadTree() override;
    bool CanLoadTreeNodesLater() override;
    bool StartTreeNodes() override;
    void ContinueTreeNodes() override;
    bool TreeNodesLoading() const override;
    bool FinishTreeNodes() override;
    void StopTreeNodes() override;
    void CreateGroup(TKTreeNode *Node) override;
    void CreateSubGroup(TKTreeNode *Node) override;
    void CreateItem(TKTreeNode *Node) override;
    TKTreeNode *ChooseNodeTarget(TKTreeNode *Node) override;
    bool MoveGroupNode(TKTreeNode *Node, TKTreeNode *Target) override;
    bool CloneNode(TKTreeNode *Node) override;
    bool OpenTreeNode(TKTreeNode *Node) override;
    bool DeleteGroupNode(TKTreeNode *Node) override;
    TKTreeNode *ChooseRecordTarget(TKTreeNode *Node) override;
    void SyncTreeWithDetail() override;

    bool NewGroupEnabled(TKTreeNode *Node) override;
    bool NewSubGroupEnabled(TKTreeNode *Node) override;
    bool NewItemEnabled(TKTreeNode *Node) override;
    bool CopyNodeEnabled(TKTreeNode *Node) override;
    bool OpenNodeEnabled(TKTreeNode *Node) override;
    bool MoveNodeEnabled(TKTreeNode *Node) override;
    bool EditNodeEnabled(TKTreeNode *Node) override;
    bool DeleteNodeEnabled(TKTreeNode *Node) override;

protected:
    void LoadFormSettings() override;
    void CloseData() override;

    virtual void TreeAttachmentsExecute();
    virtual void TreeAttachmentsUpdate(QAction *action);

private:
    void WireTreeEditor(TKDbTreeEditor *editor);
    // A new group under the parent, under the root for none.
    void InsertGroup(TKTreeNode *Parent);
    // The editor of the selected node's record for attachments, or null.
    TKDbTreeEditor *AttachmentsEditor() const;
    QAction *m_treeAttachmentsDivider = nullptr; // owned by the form
    QString m_nodeInUseText;
};
