/*
 * Gives a Qt tree widget nodes that carry a type, an id and two image numbers, held in a private
 * item class that record() recognises by its item type. Sorting by Qt, by branch and by single
 * insertion share one comparison, NodeLess, which reads text keys cached in the nodes. A change of
 * current node passes through CurrentChanged, which completes the selection before it emits
 * NodeChanged; deletes and moves hold m_changeLocked meanwhile, so listeners do not see the steps
 * in between.
 */
#include "KelTreeView.h"

#include "KImageList.h"

#include <QHeaderView>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <optional>

namespace {

// Values from UserType up are left to applications by Qt, so its plain items never carry this one
// and record() can tell them apart.
constexpr int kNodeItemType = QTreeWidgetItem::UserType + 44;

// A node with its record. The order of siblings comes from the tree's sort mode.
class TKTreeNodeItem : public QTreeWidgetItem
{
public:
    TKTreeNodeItem(TNodeType type, int id, int selImage, int nrmImage)
        : QTreeWidgetItem(kNodeItemType)
        , NodeType(type)
        , RecordId(id)
        , SelImage(selImage)
        , NrmImage(nrmImage)
    { }

    // Qt's own sorting calls this. A node outside a TKTreeView is never less than another, which
    // is why SortChildren and InsertSorted call NodeLess directly: it needs no tree behind the
    // node.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const auto *tree = qobject_cast<const TKTreeView *>(treeWidget());
        return tree && tree->NodeLess(this, &other);
    }

    // setText ends here too, so each way of changing the text drops the stale sort key. Icons use
    // another role and keep it.
    void setData(int column, int role, const QVariant &value) override
    {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            m_key.reset();
        QTreeWidgetItem::setData(column, role, value);
    }

    // The collation key of the text: made once per text, so that sorting compares keys and not
    // texts by the locale's rules at every comparison.
    const QCollatorSortKey &Key(const QCollator &collator) const
    {
        // The key does not remember which collator made it, so calls must pass the same one, set
        // up the same way; NodeLess passes m_collator.
        if (!m_key)
            m_key.emplace(collator.sortKey(text(0)));
        return *m_key;
    }
    void DropKey() { m_key.reset(); }

    TNodeType NodeType;
    int RecordId;
    int SelImage;
    int NrmImage;

private:
    // Mutable because the key is filled in during comparisons, which see the node as const.
    mutable std::optional<QCollatorSortKey> m_key;
};

// The type check makes the static cast valid; null and plain tree items both give null, so callers
// need one test only.
const TKTreeNodeItem *record(const QTreeWidgetItem *node)
{
    return node && node->type() == kNodeItemType ? static_cast<const TKTreeNodeItem *>(node)
                                                 : nullptr;
}

TKTreeNodeItem *record(QTreeWidgetItem *node)
{
    return node && node->type() == kNodeItemType ? static_cast<TKTreeNodeItem *>(node) : nullptr;
}

int compareInt(int a, int b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Counts Node itself and all levels below it. It must visit and test the nodes as appendKeys does,
// or NodeKeyCount would disagree with GetNodeKeys.
int countKeys(const QTreeWidgetItem *node, TNodeTypes types)
{
    int n = 0;
    if (const TKTreeNodeItem *r = record(node); r && ntInSet(types, r->NodeType))
        ++n;
    for (int i = 0; i < node->childCount(); ++i)
        n += countKeys(node->child(i), types);
    return n;
}

// Writing a node before its children gives the pre-order. A node of another type is left out, but
// its children are still visited: with types 8 (items only), a group 5 holding items 7 and 9 gives
// 7, 9.
void appendKeys(const QTreeWidgetItem *node, TNodeTypes types, QStringList &out)
{
    if (const TKTreeNodeItem *r = record(node); r && ntInSet(types, r->NodeType))
        out << QString::number(r->RecordId);
    for (int i = 0; i < node->childCount(); ++i)
        appendKeys(node->child(i), types, out);
}

} // namespace

TKTreeView::TKTreeView(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    // the tree keeps its own order; the view never sorts on insertion
    setSortingEnabled(false);
    connect(this, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *current, QTreeWidgetItem *) { CurrentChanged(current); });
}

TKTreeView::~TKTreeView() = default;

// With stNone the nodes stay in the order they have now; an earlier order is not restored.
void TKTreeView::SetSortMode(TSortMode value)
{
    m_sortType = value;
    if (topLevelItemCount() > 0)
        SortNodes();
}

// Takes a plain number, so it is checked before the cast: 0 to 4 are modes, anything else keeps
// the present one.
void TKTreeView::SetSortType(int sortType)
{
    if (sortType >= stNone && sortType <= stRecordName)
        SetSortMode(TSortMode(sortType));
}

// Only stores the mode; the nodes expand when AutoExpand is called.
void TKTreeView::SetAutoExpandMode(int mode)
{
    if (mode >= emNone && mode <= emAll)
        m_autoExpandMode = TAExpMode(mode);
}

void TKTreeView::SetImages(TKImageList *images)
{
    // Without this the former list would go on triggering icon rebuilds here after it was
    // replaced.
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (images) {
        setIconSize(images->ImageSize());
        connect(images, &TKImageList::changed, this, &TKTreeView::ImagesChanged);
    }
    ImagesChanged();
}

// Cached icons hold pixmaps of the old pictures and size, so the cache is emptied before any node
// asks for its icon again.
void TKTreeView::ImagesChanged()
{
    m_icons.clear();
    if (m_images)
        setIconSize(m_images->ImageSize());
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        ApplyIcon(*it);
}

void TKTreeView::ApplyIcon(TKTreeNode *Node)
{
    const TKTreeNodeItem *r = record(Node);
    if (!r)
        return;
    if (!m_images || (r->NrmImage < 0 && r->SelImage < 0)) {
        Node->setIcon(0, QIcon());
        return;
    }
    // A missing number borrows the other: normal -1 with selected 4 shows picture 4 in both
    // states. Both are therefore at least 0 from here on.
    const int normal = r->NrmImage >= 0 ? r->NrmImage : r->SelImage;
    const int selected = r->SelImage >= 0 ? r->SelImage : r->NrmImage;
    // Packs the pair into one hash key, normal in the high half: normal 3 and selected 5 give 3 *
    // 2^32 + 5 = 12884901893. The order matters, as 5 and 3 swapped is a different icon.
    const quint64 key = (quint64(quint32(normal)) << 32) | quint32(selected);
    auto icon = m_icons.constFind(key);
    if (icon == m_icons.constEnd()) {
        QIcon made;
        const QSize size = m_images->ImageSize();
        made.addPixmap(m_images->Icon(normal).pixmap(size), QIcon::Normal);
        made.addPixmap(m_images->Icon(selected).pixmap(size), QIcon::Selected);
        icon = m_icons.insert(key, made);
    }
    Node->setIcon(0, *icon);
}

TKTreeNode *TKTreeView::AddNode(TKTreeNode *Parent, TNodeType NodeType, const QString &Text,
    int SelImage, int NrmImage, int RecordId)
{
    TKTreeNode *node = CreateNode(NodeType, Text, SelImage, NrmImage, RecordId);
    if (Parent)
        Parent->addChild(node); // owned by the parent node
    else
        addTopLevelItem(node); // owned by the tree
    return node;
}

TKTreeNode *TKTreeView::CreateNode(
    TNodeType NodeType, const QString &Text, int SelImage, int NrmImage, int RecordId)
{
    // The constructor takes the record as type, id, selected, normal, an order unlike this
    // method's own parameters; the three numbers are all int, so the compiler would not notice a
    // swap.
    auto *node = new TKTreeNodeItem(NodeType, RecordId, SelImage, NrmImage);
    node->setText(0, Text);
    ApplyIcon(node);
    return node;
}

void TKTreeView::SortChildren(TKTreeNode *Node, bool dropKeys)
{
    if (!Node || m_sortType == stNone || Node->childCount() < 2)
        return;
    // The children are taken out, sorted as a plain list and put back in one go. Ownership is with
    // the list in between, so nothing may return early before addChildren.
    QList<QTreeWidgetItem *> children = Node->takeChildren();
    std::stable_sort(children.begin(), children.end(),
        [this](const QTreeWidgetItem *a, const QTreeWidgetItem *b) { return NodeLess(a, b); });
    if (dropKeys) {
        for (QTreeWidgetItem *child : children)
            if (TKTreeNodeItem *r = record(child))
                r->DropKey();
    }
    Node->addChildren(children);
}

void TKTreeView::InsertSorted(TKTreeNode *Parent, TKTreeNode *Node)
{
    const int count = Parent ? Parent->childCount() : topLevelItemCount();
    auto at = [&](int i) { return Parent ? Parent->child(i) : topLevelItem(i); };
    // the first sibling that Node goes before (none without sorting: the end)
    int lo = 0;
    // Binary search, right only if the siblings are already in order. By record id, putting 3
    // among 1, 3, 3, 5: mid 2 is not greater, so lo is 3; mid 3 holds 5, so hi is 3, and the node
    // lands after the equal ones. With stNone the loop is skipped and hi stays at the end.
    int hi = count;
    while (m_sortType != stNone && lo < hi) {
        const int mid = (lo + hi) / 2;
        if (NodeLess(Node, at(mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (Parent)
        Parent->insertChild(hi, Node);
    else
        insertTopLevelItem(hi, Node);
}

TKTreeNode *TKTreeView::FindNode(TNodeTypes NodeTypes, int RecordId) const
{
    // The iterator wants a non-const tree, hence the cast; the walk changes nothing.
    for (QTreeWidgetItemIterator it(const_cast<TKTreeView *>(this)); *it; ++it) {
        const TKTreeNodeItem *r = record(*it);
        // A plain item can be found as well, by id -1 and a set that holds ntEmpty (bit value 1).
        const TNodeType type = r ? r->NodeType : ntEmpty;
        const int id = r ? r->RecordId : -1;
        if (ntInSet(NodeTypes, type) && id == RecordId)
            return *it;
    }
    return nullptr;
}

int TKTreeView::Count() const
{
    int count = 0;
    for (QTreeWidgetItemIterator it(const_cast<TKTreeView *>(this)); *it; ++it)
        ++count;
    return count;
}

// Walks from the start, so the cost grows with the index. It counts in the same order as
// GetNodeIndex, which makes the two inverses of each other while the tree is unchanged.
TKTreeNode *TKTreeView::NodeByIndex(int Index) const
{
    if (Index < 0)
        return nullptr;
    int i = 0;
    for (QTreeWidgetItemIterator it(const_cast<TKTreeView *>(this)); *it; ++it, ++i) {
        if (i == Index)
            return *it;
    }
    return nullptr;
}

int TKTreeView::GetNodeIndex(const TKTreeNode *Node) const
{
    // A node of another tree, or of none, is turned away without a walk.
    if (!Node || Node->treeWidget() != this)
        return -1;
    int i = 0;
    for (QTreeWidgetItemIterator it(const_cast<TKTreeView *>(this)); *it; ++it, ++i) {
        if (*it == Node)
            return i;
    }
    return -1;
}

int TKTreeView::GetNodeId(const TKTreeNode *Node)
{
    const TKTreeNodeItem *r = record(Node);
    return r ? r->RecordId : -1;
}

TNodeType TKTreeView::GetNodeType(const TKTreeNode *Node)
{
    const TKTreeNodeItem *r = record(Node);
    return r ? r->NodeType : ntEmpty;
}

TKTreeView *TKTreeView::ViewOf(const TKTreeNode *Node)
{
    return Node ? qobject_cast<TKTreeView *>(Node->treeWidget()) : nullptr;
}

// Looks at the top level only; an ntRoot node deeper down is not found.
TKTreeNode *TKTreeView::RootNode() const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (GetNodeType(topLevelItem(i)) == ntRoot)
            return topLevelItem(i);
    }
    return nullptr;
}

void TKTreeView::GetNodeData(const TKTreeNode *Node, TNodeType &NodeType, int &RecordId)
{
    NodeType = GetNodeType(Node);
    RecordId = GetNodeId(Node);
}

bool TKTreeView::HasNodeRecord(const TKTreeNode *Node)
{
    return record(Node) != nullptr;
}

// Stores both numbers before rebuilding the icon, since ApplyIcon reads them from the record.
// Plain items are left alone.
void TKTreeView::SetNodeImages(TKTreeNode *Node, int SelImage, int NrmImage)
{
    if (TKTreeNodeItem *r = record(Node)) {
        r->SelImage = SelImage;
        r->NrmImage = NrmImage;
        ApplyIcon(Node);
    }
}

int TKTreeView::NodeSelImage(const TKTreeNode *Node) const
{
    const TKTreeNodeItem *r = record(Node);
    return r ? r->SelImage : -1;
}

int TKTreeView::NodeNrmImage(const TKTreeNode *Node) const
{
    const TKTreeNodeItem *r = record(Node);
    return r ? r->NrmImage : -1;
}

TKTreeNode *TKTreeView::Selected() const
{
    TKTreeNode *current = currentItem();
    // The current node counts only while it is selected; otherwise the selection itself decides.
    if (current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem *> items = selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

// Making a node current runs CurrentChanged, so NodeChanged is emitted from inside this call
// unless changes are locked. Choosing the node that is current already emits nothing.
void TKTreeView::SetSelected(TKTreeNode *Node)
{
    if (!Node) {
        setCurrentItem(nullptr);
        clearSelection();
        return;
    }
    setCurrentItem(Node);
    Node->setSelected(true);
    scrollToItem(Node);
}

TKTreeNode *TKTreeView::TopVisibleNode() const
{
    if (TKTreeNode *node = itemAt(QPoint(1, 1)))
        return node;
    return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
}

namespace {
// Shared end of SelectNode and SelectByIndex. The result is read back from the view, so with
// fallback 0 and nothing found it is the node that was selected before.
TKTreeNode *applyFallback(TKTreeView *view, TKTreeNode *found, int fallback)
{
    if (found)
        view->SetSelected(found);
    else if (fallback == 1)
        view->SetSelected(nullptr);
    else if (fallback == 2)
        view->SetSelected(view->TopVisibleNode());
    return view->Selected();
}
} // namespace

TKTreeNode *TKTreeView::SelectNode(TNodeTypes NodeTypes, int RecordId, int Fallback)
{
    return applyFallback(this, FindNode(NodeTypes, RecordId), Fallback);
}

TKTreeNode *TKTreeView::SelectByIndex(int Index, int Fallback)
{
    return applyFallback(this, NodeByIndex(Index), Fallback);
}

// Equal nodes give false both ways round, as the sorts require, and so keep their order. By type
// and name, a group "b" (2) goes before an item "a" (3), because the text counts only within one
// type.
bool TKTreeView::NodeLess(const TKTreeNode *a, const TKTreeNode *b) const
{
    const TKTreeNodeItem *ra = record(a);
    const TKTreeNodeItem *rb = record(b);
    // A plain item has nothing to compare, so it ranks equal to its neighbours.
    if (!ra || !rb)
        return false;
    int c = 0;
    switch (m_sortType) {
    case stNone:
        return false;
    case stTypeId:
        c = compareInt(ra->NodeType, rb->NodeType);
        if (c == 0)
            c = compareInt(ra->RecordId, rb->RecordId);
        break;
    case stTypeName:
        c = compareInt(ra->NodeType, rb->NodeType);
        if (c == 0)
            c = ra->Key(m_collator).compare(rb->Key(m_collator));
        break;
    case stRecordId:
        c = compareInt(ra->RecordId, rb->RecordId);
        break;
    case stRecordName:
        c = ra->Key(m_collator).compare(rb->Key(m_collator));
        break;
    }
    return c < 0;
}

void TKTreeView::SortNodes()
{
    // the model's sort is stable and recursive, and keeps expansion and selection
    if (m_sortType != stNone && topLevelItemCount() > 0)
        sortItems(0, Qt::AscendingOrder);
}

QString TKTreeView::GetNodeKeys(const TKTreeNode *Node, TNodeTypes NodeTypes) const
{
    QStringList keys;
    if (Node) {
        const TKTreeNodeItem *r = record(Node);
        // Root-only applies when Node itself matches. For group 5 with subgroups 7 and 8 and types
        // 4 it gives "5", otherwise "5,7,8". If Node does not match, the branch is listed in
        // either mode.
        if (r && ntInSet(NodeTypes, r->NodeType) && m_listRootOnly)
            keys << QString::number(r->RecordId);
        else
            appendKeys(Node, NodeTypes, keys);
    }
    // Also the result for a null Node; the default "-1" keeps the text from being empty.
    return keys.isEmpty() ? m_listEmptyValue : keys.join(m_listDelimChar);
}

int TKTreeView::NodeKeyCount(const TKTreeNode *Node, TNodeTypes NodeTypes) const
{
    if (!Node)
        return 0;
    const TKTreeNodeItem *r = record(Node);
    // Same test as in GetNodeKeys; change the two together.
    if (r && ntInSet(NodeTypes, r->NodeType) && m_listRootOnly)
        return 1;
    return countKeys(Node, NodeTypes);
}

// Climbs from Node through its parents, so the cost is the depth and not the size of the branch.
bool TKTreeView::IsInBranch(const TKTreeNode *Node, const TKTreeNode *Branch)
{
    if (!Node || !Branch)
        return false;
    for (const TKTreeNode *n = Node; n; n = n->parent()) {
        if (n == Branch)
            return true;
    }
    return false;
}

// Descends only through roots and groups: the first node of another type ends the walk there, and
// groups below it stay as they are.
void TKTreeView::ExpandGroups(TKTreeNode *Node)
{
    const TNodeType type = GetNodeType(Node);
    if (type != ntRoot && type != ntGroup)
        return;
    Node->setExpanded(true);
    for (int i = 0; i < Node->childCount(); ++i)
        ExpandGroups(Node->child(i));
}

void TKTreeView::ExpandNodes(TAExpMode Mode)
{
    switch (Mode) {
    case emNone:
        break;
    // Opens each top-level node whatever its type, one level deep.
    case emRoot:
        for (int i = 0; i < topLevelItemCount(); ++i)
            topLevelItem(i)->setExpanded(true);
        break;
    case emGroups:
        for (int i = 0; i < topLevelItemCount(); ++i)
            ExpandGroups(topLevelItem(i));
        break;
    case emAll:
        expandAll();
        break;
    }
}

void TKTreeView::DeleteSelected()
{
    TKTreeNode *node = Selected();
    if (!node)
        return;
    BeginUpdate();
    // as the control itself does: the next sibling, else the previous one, else the parent
    TKTreeNode *parent = node->parent();
    // The neighbours must be worked out while the node still has its place; after the delete its
    // index is gone.
    const int index = parent ? parent->indexOfChild(node) : indexOfTopLevelItem(node);
    const int siblings = parent ? parent->childCount() : topLevelItemCount();
    auto sibling = [&](int i) { return parent ? parent->child(i) : topLevelItem(i); };
    TKTreeNode *next
        = index + 1 < siblings ? sibling(index + 1) : (index > 0 ? sibling(index - 1) : parent);
    // Emitted while the node is still in the tree, so listeners can read its record and children.
    Q_EMIT NodeDeleting(node);
    // While the node goes the control makes a neighbour current on its own; the change is
    // reported once, for the node chosen here.
    const bool locked = m_changeLocked;
    m_changeLocked = true;
    // Deleting the item also takes it out of the tree, with its whole branch.
    delete node;
    SetSelected(next);
    // Puts back the earlier state instead of simply unlocking, so a caller's own LockChange stays
    // in force and also holds back the signal below.
    m_changeLocked = locked;
    EndUpdate();
    if (!m_changeLocked)
        Q_EMIT NodeChanged(Selected());
}

void TKTreeView::MoveNode(TKTreeNode *Node, TKTreeNode *NewParent)
{
    // A node cannot go under itself or one of its descendants, which would cut the branch loose in
    // a loop. A null NewParent passes the test and means the top level.
    if (!Node || IsInBranch(NewParent, Node))
        return;
    const bool wasSelected = Selected() == Node;
    // Taking a node out of the tree loses its expanded state and its selection, so both are noted
    // first and restored once it is back in.
    const bool wasExpanded = Node->isExpanded();
    BeginUpdate();
    const bool locked = m_changeLocked;
    m_changeLocked = true; // the node stays the same; only its place changes
    if (TKTreeNode *parent = Node->parent())
        parent->removeChild(Node);
    else
        takeTopLevelItem(indexOfTopLevelItem(Node));
    if (NewParent)
        NewParent->addChild(Node);
    else
        addTopLevelItem(Node);
    Node->setExpanded(wasExpanded);
    if (wasSelected)
        SetSelected(Node);
    m_changeLocked = locked;
    EndUpdate();
}

void TKTreeView::DeleteChildren(TKTreeNode *Node)
{
    if (!Node)
        return;
    if (Node->childCount() == 0)
        return;
    Q_EMIT NodeDeleting(Node->child(0));
    // Detaches the children in one step before destroying them, so the tree is not updated once
    // per child.
    const QList<QTreeWidgetItem *> children = Node->takeChildren();
    qDeleteAll(children);
}

// Only the outermost call stops painting, so a method such as MoveNode can use the bracket inside
// a caller's own.
void TKTreeView::BeginUpdate()
{
    if (m_updateCount++ == 0)
        setUpdatesEnabled(false);
}

void TKTreeView::EndUpdate()
{
    // Painting resumes when the count returns to 0; a call without a matching BeginUpdate does
    // nothing.
    if (m_updateCount > 0 && --m_updateCount == 0)
        setUpdatesEnabled(true);
}

void TKTreeView::CurrentChanged(QTreeWidgetItem *current)
{
    // A mouse press makes the node current before it selects it; whoever follows the change
    // reads the selection, so it must already be the new node.
    if (current && !current->isSelected())
        selectionModel()->select(indexFromItem(current),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The lock holds back the signal only; the selection above is brought in line even while it is
    // set.
    if (!m_changeLocked)
        Q_EMIT NodeChanged(current);
}

QItemSelectionModel::SelectionFlags TKTreeView::selectionCommand(
    const QModelIndex &index, const QEvent *event) const
{
    // The selected node is always the current one: Ctrl+click and Ctrl+arrows do not leave a
    // current node unselected or a selection without the current node. A button released over
    // a node selects nothing (it was pressed elsewhere, the current node stays).
    if (selectionMode() == QAbstractItemView::SingleSelection) {
        if (event && event->type() == QEvent::MouseButtonRelease)
            return QItemSelectionModel::NoUpdate;
        // A press on empty space has no valid index and is left to the base class, as are the
        // other selection modes.
        if (index.isValid())
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QTreeWidget::selectionCommand(index, event);
}
