#pragma once
// A tree control whose every node carries a node type and a record id: the tree of groups (and
// their items) of the tree-detail windows. It sorts siblings by type, id or text, expands itself
// by one of four modes after a load, and gives the ids of a branch as one delimited text.
//
// A node made by AddNode carries its record for its whole life; any other item counts as
// ntEmpty with id -1. Node images are indices into Images(): NrmImage normally, SelImage while
// the node is selected.

#include "FormStorage.h"
#include "KImageList.h"

#include <QCollator>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QTreeWidget>

enum TNodeType : int {
    ntEmpty = 0,
    ntRoot = 1,
    ntGroup = 2,
    ntItem = 3,
    ntSubItem = 4,
    ntULevel1 = 5,
    ntULevel2 = 6,
    ntULevel3 = 7
};
// A set of node types: bit n for the type of value n ({group} is 4, {root, group} is 6).
using TNodeTypes = unsigned;
constexpr TNodeTypes ntFlag(TNodeType type)
{
    return 1u << unsigned(type);
}
constexpr bool ntInSet(TNodeTypes set, TNodeType type)
{
    return (set & ntFlag(type)) != 0;
}

enum TSortMode : int { stNone, stTypeId, stTypeName, stRecordId, stRecordName };
enum TAExpMode : int { emNone, emRoot, emGroups, emAll };

using TKTreeNode = QTreeWidgetItem;

class TKTreeView : public QTreeWidget, public ILayoutTreeView
{
    Q_OBJECT
public:
    explicit TKTreeView(QWidget *parent = nullptr);
    ~TKTreeView() override;

    // ---- properties ----
    TSortMode SortMode() const { return m_sortType; }
    // Re-sorts at once when the tree has nodes.
    void SetSortMode(TSortMode value);
    TAExpMode AutoExpMode() const { return m_autoExpandMode; }
    void SetAutoExpMode(TAExpMode value) { m_autoExpandMode = value; }
    bool ListRootOnly() const { return m_listRootOnly; }
    void SetListRootOnly(bool value) { m_listRootOnly = value; }
    QString ListEmptyValue() const { return m_listEmptyValue; }
    void SetListEmptyValue(const QString &value) { m_listEmptyValue = value; }
    QChar ListDelimChar() const { return m_listDelimChar; }
    void SetListDelimChar(QChar value) { m_listDelimChar = value; }

    // The pictures of the nodes (not owned); null draws none.
    TKImageList *Images() const { return m_images; }
    void SetImages(TKImageList *images);

    // ---- ILayoutTreeView ----
    QString LayoutName() const override { return objectName(); }
    bool ShowRootOnly() const override { return m_listRootOnly; }
    void SetShowRootOnly(bool showRootOnly) override { m_listRootOnly = showRootOnly; }
    int SortType() const override { return int(m_sortType); }
    void SetSortType(int sortType) override;
    int AutoExpandMode() const override { return int(m_autoExpandMode); }
    void SetAutoExpandMode(int mode) override;

    // ---- nodes ----
    // A child of Parent (top level without one) carrying the type and id.
    TKTreeNode *AddNode(TKTreeNode *Parent, TNodeType NodeType, const QString &Text, int SelImage,
        int NrmImage, int RecordId);
    // The same node belonging to no tree yet (the caller owns it until it is added): a branch
    // built away from the control costs no model updates.
    TKTreeNode *CreateNode(
        TNodeType NodeType, const QString &Text, int SelImage, int NrmImage, int RecordId);
    // Sorts the children of one node by SortMode (not their children), as SortNodes would; also
    // for a node that is in no tree yet. With dropKeys the children forget their texts' sort
    // keys afterwards (made again when they are next sorted): a loader sorting each branch once
    // keeps no key per node.
    void SortChildren(TKTreeNode *Node, bool dropKeys = false);
    // Adds Node under Parent (top level without one) where SortMode puts it among the children
    // sorted already: after the ones it does not go before, as a stable sort would.
    void InsertSorted(TKTreeNode *Parent, TKTreeNode *Node);
    // The first node in tree order whose type is in NodeTypes and whose id is RecordId.
    TKTreeNode *FindNode(TNodeTypes NodeTypes, int RecordId) const;
    int Count() const; // all nodes, collapsed ones included
    // By absolute index in tree order; null outside 0..Count()-1.
    TKTreeNode *NodeByIndex(int Index) const;
    int GetNodeIndex(const TKTreeNode *Node) const; // -1 for none
    // -1 and ntEmpty for none and for a node without record.
    static int GetNodeId(const TKTreeNode *Node);
    static TNodeType GetNodeType(const TKTreeNode *Node);
    static void GetNodeData(const TKTreeNode *Node, TNodeType &NodeType, int &RecordId);
    // The tree a node belongs to, or null.
    static TKTreeView *ViewOf(const TKTreeNode *Node);
    // The first top-level node of type ntRoot, or null.
    TKTreeNode *RootNode() const;
    static bool HasNodeRecord(const TKTreeNode *Node);
    // Images of an existing node.
    void SetNodeImages(TKTreeNode *Node, int SelImage, int NrmImage);
    int NodeSelImage(const TKTreeNode *Node) const;
    int NodeNrmImage(const TKTreeNode *Node) const;

    // ---- selection ----
    TKTreeNode *Selected() const;
    void SetSelected(TKTreeNode *Node); // null selects nothing
    // When nothing is found, Fallback 1 selects nothing, 2 the top visible node, any other value
    // leaves the selection as it is. Returns the selected node.
    TKTreeNode *SelectNode(TNodeTypes NodeTypes, int RecordId, int Fallback);
    TKTreeNode *SelectByIndex(int Index, int Fallback);
    // The first node shown at the top of the view (the first node when none is shown yet).
    TKTreeNode *TopVisibleNode() const;

    // ---- tree operations ----
    void SortNodes();
    // Takes NodeChanged off the selection changes and puts it back; not counted.
    void LockChange() { m_changeLocked = true; }
    void UnlockChange() { m_changeLocked = false; }
    bool ChangeLocked() const { return m_changeLocked; }
    // Pre-order ids of the branch's nodes whose type is in NodeTypes, see ListRootOnly.
    QString GetNodeKeys(const TKTreeNode *Node, TNodeTypes NodeTypes) const;
    // How many ids GetNodeKeys lists (0 where it gives ListEmptyValue).
    int NodeKeyCount(const TKTreeNode *Node, TNodeTypes NodeTypes) const;
    // Node is Branch or lies below it.
    static bool IsInBranch(const TKTreeNode *Node, const TKTreeNode *Branch);
    void ExpandNodes(TAExpMode Mode);
    void AutoExpand() { ExpandNodes(m_autoExpandMode); }
    // Removes the selected node and selects the one the control would choose next.
    void DeleteSelected();
    // Moves Node (with its branch) to the end of NewParent's children, or to the top level.
    void MoveNode(TKTreeNode *Node, TKTreeNode *NewParent);
    void DeleteChildren(TKTreeNode *Node);

    // ---- update bracket (counted) ----
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updateCount > 0; }

    // Order of two siblings by SortMode: true when a goes before b.
    bool NodeLess(const TKTreeNode *a, const TKTreeNode *b) const;

Q_SIGNALS:
    // The selected node changed (not while LockChange is in force); Selected() is already the
    // new node, also for a mouse click.
    void NodeChanged(TKTreeNode *node);
    // A node is about to be deleted by DeleteSelected or DeleteChildren (not by clear()).
    void NodeDeleting(TKTreeNode *node);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex &index, const QEvent *event = nullptr) const override;

private:
    void CurrentChanged(QTreeWidgetItem *current);
    void ImagesChanged();
    void ApplyIcon(TKTreeNode *Node);
    void ExpandGroups(TKTreeNode *Node);

    TSortMode m_sortType = stTypeName;
    TAExpMode m_autoExpandMode = emRoot;
    bool m_listRootOnly = false;
    QString m_listEmptyValue = QStringLiteral("-1");
    QChar m_listDelimChar = QLatin1Char(',');
    QPointer<TKImageList> m_images; // not owned
    // The icon of each pair of images (normal, selected) in use: nodes share it.
    QHash<quint64, QIcon> m_icons;
    // Compares node texts as the locale does, through a key per text made when it is first
    // compared (see NodeLess).
    QCollator m_collator;
    bool m_changeLocked = false;
    int m_updateCount = 0;
};
