#pragma once
// Reads a self-referencing groups dataset (and optionally a dataset of items hanging under the
// groups) into a TKTreeView, and answers which node operations are allowed. The record work of
// the operations is done by the two tree editors.
//
// Loading builds the tree in one pass over each dataset: the groups are indexed by owner and the
// tree is grown from the top groups (owner 0 or empty), so a group whose owner does not exist,
// and everything below it, is not shown. The datasets' own filters are switched off while the
// rows are read and are given back as they were.
//
// A load can also run in the background of the event loop (StartLoadTree, ContinueLoadTree):
// the root node comes at once and each top group arrives with its whole branch, already sorted,
// a time slice at a time, so that a window can show its records before the tree is complete.

#include "KDbEditor.h"
#include "KDbTreeEditor.h"
#include "KelTreeView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <memory>

class TKDbTreeLoader;

enum TTreeLoadMode : int { lmAll, lmGroups, lmAllParam, lmGroupsParam, lmItemsParam };
enum TTreePrgsMode : int { pmNone, pmAlways, pmAuto };

using TKTreeCheckLoadEvent = std::function<void(TKDbTreeLoader *Sender, TTreeLoadMode LoadMode,
    TNodeType NodeType, int RecordId, bool &LoadNode)>;
using TKTreeCompletedEvent = std::function<void(TKDbTreeLoader *Sender, bool &Completed)>;
using TKTreeNotifyEvent = std::function<void(TKDbTreeLoader *Sender)>;
using TKTreeRootImageEvent = std::function<void(TKDbTreeLoader *Sender, bool Selected, int &Value)>;
using TKTreeRootTextEvent = std::function<void(TKDbTreeLoader *Sender, QString &Value)>;
using TKTreeEditRightsEvent
    = std::function<void(TKDbTreeLoader *Sender, TNodeType NodeType, TEditMode Mode, bool &Enable)>;

class TKDbTreeLoader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString RootText READ RootText WRITE SetRootText)
    Q_PROPERTY(bool LinkedItemsDS READ LinkedItemsDS WRITE SetLinkedItemsDS)
    Q_PROPERTY(
        bool EnableParentNodeDelete READ EnableParentNodeDelete WRITE SetEnableParentNodeDelete)
public:
    explicit TKDbTreeLoader(QObject *owner = nullptr);
    ~TKDbTreeLoader() override;

    QString Name() const { return objectName(); }

    // ---- properties ----
    TKTreeView *TreeView() const { return m_treeView; } // not owned
    void SetTreeView(TKTreeView *view) { m_treeView = view; }
    TTreeLoadMode LoadMode() const { return m_loadMode; }
    void SetLoadMode(TTreeLoadMode value) { m_loadMode = value; }
    TTreePrgsMode ShowIndicator() const { return m_showIndicator; }
    void SetShowIndicator(TTreePrgsMode value) { m_showIndicator = value; }
    QString RootText() const { return m_rootText; }
    void SetRootText(const QString &value) { m_rootText = value; }
    int RootNrmImage() const { return m_rootNrmImage; }
    void SetRootNrmImage(int value) { m_rootNrmImage = value; }
    int RootSelImage() const { return m_rootSelImage; }
    void SetRootSelImage(int value) { m_rootSelImage = value; }
    // Not owned; forgotten when they go away.
    TKDbTreeEditor *GroupsEditor() const { return m_groupsEditor; }
    void SetGroupsEditor(TKDbTreeEditor *editor) { m_groupsEditor = editor; }
    TKDbTreeEditor *ItemsEditor() const { return m_itemsEditor; }
    void SetItemsEditor(TKDbTreeEditor *editor) { m_itemsEditor = editor; }
    bool LinkedItemsDS() const { return m_linkedItemsDS; }
    void SetLinkedItemsDS(bool value) { m_linkedItemsDS = value; }
    bool EnableParentNodeDelete() const { return m_enableParentNodeDelete; }
    void SetEnableParentNodeDelete(bool value) { m_enableParentNodeDelete = value; }
    // True while the progress window open is the one this loader opened.
    bool OwnProgress() const { return m_ownProgress; }

    // ---- events ----
    TKTreeCheckLoadEvent OnCheckLoadNode;
    TKTreeCompletedEvent OnOpenDataSets;
    // Fired by the tree-detail window around its tree load (LoadTree itself does not).
    TKTreeCompletedEvent OnBeforeLoadTree, OnAfterLoadTree;
    TKTreeNotifyEvent OnCloseDataSets;
    TKTreeRootImageEvent OnRootGetImage;
    TKTreeRootTextEvent OnRootGetText;
    TKTreeEditRightsEvent OnGetEditRights;

    // ---- tests ----
    bool GroupsReady(bool Force) const;
    bool ItemsReady(bool Force) const;
    bool GroupsNested() const;
    bool CanLoadGroups(bool Force) const;
    bool CanLoadItems(bool Force) const;

    // ---- loading ----
    // Rebuilds the whole tree; false when the datasets did not open or loading failed (the
    // error goes on to the caller).
    bool LoadTree();
    // Rebuilds the branch below Node; null rebuilds the whole tree from the open datasets.
    void FillNode(TKTreeNode *Node);
    bool OpenDataSets();
    void CloseDataSets();
    int CountNodes() const;
    bool CheckLoadNode(TNodeType NodeType, int RecordId);

    // ---- loading in the background of the event loop ----
    // Opens the datasets, reads every group and puts the root node into the emptied tree; the
    // rest is built once ContinueLoadTree is called. No progress window. False when the
    // datasets did not open; errors go on to the caller.
    bool StartLoadTree();
    // Builds a first slice now and the rest a slice at a time from the event loop.
    void ContinueLoadTree();
    bool TreeLoading() const { return m_build != nullptr; }
    // Builds what is left at once; false when the load failed or was stopped.
    bool FinishLoadTree();
    // Abandons the load in progress: the tree keeps the branches added so far.
    void StopLoadTree();
    // The groups the root node's branch holds once the load in progress is done; -1 when that
    // is known only at the end (the load asks OnCheckLoadNode) or nothing is loading.
    int LoadingRootGroups() const;
    // The most nodes one slice builds; 0 (the default): as many as its time allows.
    int SliceNodes() const { return m_sliceNodes; }
    void SetSliceNodes(int value) { m_sliceNodes = value; }
    // What ended the last background load, when it failed.
    std::exception_ptr LoadError() const { return m_loadError; }

    // ---- the record behind a node ----
    bool LocateNodeRecord(const TKTreeNode *Node);
    // A snapshot of the node's record, or null.
    TRecordDataPtr NodeRecordData(const TKTreeNode *Node);

    // ---- rights ----
    bool CanInsertNode(const TKTreeNode *Node, TNodeType NodeType, bool Ask);
    bool CanCopyNode(const TKTreeNode *Node, bool Ask);
    bool CanOpenNode(const TKTreeNode *Node, bool Ask);
    bool CanEditNode(const TKTreeNode *Node, bool Ask);
    bool CanMoveNode(const TKTreeNode *Node, bool Ask);
    bool CanDeleteNode(const TKTreeNode *Node, bool Ask);

    // ---- editing; a node without record or an editor that is not set raises EKDbEditorError
    bool InsertTreeNode(TKTreeNode *Parent, TNodeType NodeType);
    bool CopyTreeNode(TKTreeNode *Node);
    bool EditTreeNode(TKTreeNode *Node, bool AllowEdit);
    bool MoveTreeNode(TKTreeNode *Node, TKTreeNode *Target);
    bool DeleteTreeNode(TKTreeNode *Node, bool Ask);
    // Puts the node under the node of its record's owner.
    void RepositionNode(TKTreeNode *Node);

    // The editor of a node type; raises EKDbEditorError when there is none.
    TKDbTreeEditor *EditorOf(TNodeType NodeType) const;

    // The rows of one load (internal).
    struct TLoadIndex;
    struct TBuild;

Q_SIGNALS:
    // A slice of a background load added branches to the tree.
    void TreeSliceBuilt();
    // The background load ended: completed, or failed (LoadError) or stopped.
    void TreeLoadDone(bool completed);

private:
    bool EditorReady(const TKDbTreeEditor *editor, bool Force) const;
    bool AskRights(TNodeType NodeType, TEditMode Mode, bool Ask);
    bool NodeAvailable(const TKTreeNode *Node) const;
    void CheckNode(const TKTreeNode *Node) const;
    void LocateParentGroup(const TKTreeNode *Node);
    void Advance();
    void FlushProgress();
    TKTreeNode *AddRootNode();
    void AddGroupBranch(TLoadIndex &index, TKTreeNode *parent, int recIndex);
    void AddGroupChildren(TLoadIndex &index, TKTreeNode *node, int groupId);
    void AddTopGroups(TLoadIndex &index, TKTreeNode *parent);
    void AddItems(TLoadIndex &index, TKTreeNode *node, int groupId, int groupRecIndex);
    void IndexRows(TLoadIndex &index);
    void BeginBuild();
    // Builds until the clock shows sliceMs (no clock: to the end); true when the tree is
    // complete.
    bool BuildSlice(const QElapsedTimer *clock, qint64 sliceMs, int maxNodes);
    TKTreeNode *MakeGroupNode(TBuild &build, int recIndex, TKTreeNode *parent);
    void RunSlice(bool unbounded, qint64 sliceMs);

    QPointer<TKTreeView> m_treeView;
    TTreeLoadMode m_loadMode = lmAll;
    TTreePrgsMode m_showIndicator = pmAuto;
    QString m_rootText;
    int m_rootNrmImage = -1;
    int m_rootSelImage = -1;
    QPointer<TKDbTreeEditor> m_groupsEditor;
    QPointer<TKDbTreeEditor> m_itemsEditor;
    bool m_linkedItemsDS = false;
    bool m_enableParentNodeDelete = false;
    bool m_ownProgress = false;
    int m_progressPending = 0; // steps not yet shown
    int m_progressChunk = 1;
    QElapsedTimer m_progressShown; // since the steps were last shown
    std::unique_ptr<TBuild> m_build; // the load in progress
    QTimer m_sliceTimer;
    int m_sliceNodes = 0;
    std::exception_ptr m_loadError;
};
