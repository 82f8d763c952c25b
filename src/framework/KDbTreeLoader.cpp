/*
 * Fills a TKTreeView from a dataset of groups and a dataset of items, and passes edits of single
 * nodes to the editor of the node's type. Rows are first indexed with the filters off, then turned
 * into nodes: FillNode recurses for the branch of one node, while a whole tree goes through a
 * TBuild, whose explicit stack lets BuildSlice stop and resume. StartLoadTree prepares that build,
 * ContinueLoadTree runs the first slice, a timer the later ones, and FinishLoadTree or
 * StopLoadTree ends it; LoadTree does it all in one call. Both walks share the datasets' current
 * record, from which the editors read texts, images and keys, so a record must be made current
 * before its node is created. The editing methods check the node, its editor and the rights, in
 * that order, before they touch a record.
 */
#include "KDbTreeLoader.h"

#include "DbTypes.h"
#include "Exceptions.h"
#include "FormProgress.h"
#include "KDataSet.h"
#include "KDbTreeEditor.h"
#include "KField.h"

#include <QHash>
#include <QList>
#include <QVector>

namespace {

// The progress of a tree's load is shown at most this often.
constexpr qint64 kProgressStepMs = 40;
// One slice of a background load: short enough that input and paints never wait long. The
// first one runs before the window's first paint: it finishes a small tree, and no more.
constexpr qint64 kSliceMs = 25;
constexpr qint64 kFirstSliceMs = 10;

const QString &LoadText()
{
    static const QString text = QStringLiteral("Загрузка данных. Подождите пожалуйста...");
    return text;
}

// A null field counts as not integer, so the result of KeyField() or OwnerField() can be passed in
// untested.
bool IsIntegerField(const TKField *field)
{
    return field && IsIntegerFieldType(field->DataType());
}

// A dataset's filter switch, turned off for reading every row and given back afterwards,
// together with its current record.
class TBorrowedFilter
{
public:
    TBorrowedFilter(TKDataSet *dataSet, bool disableControls)
        : m_dataSet(dataSet)
    {
        // With a closed dataset m_active stays false, and the destructor then leaves filter and
        // position alone.
        if (!m_dataSet || !m_dataSet->Active())
            return;
        m_filtered = m_dataSet->Filtered();
        // Taken before the filter goes off, while the cursor still stands on the row to return to.
        m_bookmark = m_dataSet->GetBookmark();
        if (disableControls) {
            m_dataSet->DisableControls();
            m_controlsDisabled = true;
        }
        if (m_filtered)
            m_dataSet->SetFiltered(false);
        m_active = true;
    }
    ~TBorrowedFilter()
    {
        if (!m_dataSet)
            return;
        // The filter comes back before the bookmark, so BookmarkValid judges the row against the
        // restored view. Controls are enabled last, outside the try, so that a failure here cannot
        // leave them off.
        try {
            if (m_active && m_dataSet->Active()) {
                if (m_filtered)
                    m_dataSet->SetFiltered(true);
                if (m_dataSet->BookmarkValid(m_bookmark))
                    m_dataSet->GotoBookmark(m_bookmark);
            }
        } catch (const std::exception &) {
            // the filter was accepted when it was set; a row gone meanwhile is no loss
        }
        if (m_controlsDisabled)
            m_dataSet->EnableControls();
    }
    TBorrowedFilter(const TBorrowedFilter &) = delete;
    TBorrowedFilter &operator=(const TBorrowedFilter &) = delete;

private:
    // Becomes null when the dataset is destroyed during the loan; the destructor then does
    // nothing.
    QPointer<TKDataSet> m_dataSet;
    TBookmark m_bookmark;
    bool m_filtered = false;
    bool m_active = false;
    bool m_controlsDisabled = false;
};

// The filter text and switch of a dataset for the length of a load; restored whatever happens.
class TSavedFilter
{
public:
    // Unlike TBorrowedFilter this does not require an open dataset and keeps no bookmark: it spans
    // OpenDataSets, which closes and reopens the dataset, so an old position would mean nothing.
    TSavedFilter(TKDataSet *dataSet, bool disableControls)
        : m_dataSet(dataSet)
    {
        if (!m_dataSet)
            return;
        if (disableControls) {
            m_dataSet->DisableControls();
            m_controlsDisabled = true;
        }
        m_text = m_dataSet->Filter();
        m_filtered = m_dataSet->Filtered();
        m_dataSet->SetFiltered(false);
    }
    ~TSavedFilter()
    {
        if (!m_dataSet)
            return;
        try {
            // The text is put back only if the load changed it, and with the filter off, so that
            // it takes effect no earlier than the saved switch is set below.
            if (m_dataSet->Filter() != m_text) {
                m_dataSet->SetFiltered(false);
                m_dataSet->SetFilter(m_text);
            }
            m_dataSet->SetFiltered(m_filtered);
        } catch (const std::exception &) {
            // the text was in force before the load, so it parses; nothing else can fail here
        }
        if (m_controlsDisabled)
            m_dataSet->EnableControls();
    }
    TSavedFilter(const TSavedFilter &) = delete;
    TSavedFilter &operator=(const TSavedFilter &) = delete;

private:
    QPointer<TKDataSet> m_dataSet;
    QString m_text;
    bool m_filtered = false;
    bool m_controlsDisabled = false;
};

} // namespace

// The rows of one load, indexed once: groups by owner and items by group.
struct TKDbTreeLoader::TLoadIndex
{
    TKDbTreeEditor *groupsEditor = nullptr;
    TKDataSet *groups = nullptr;
    // Null when the key field is not an integer one; GroupIdAt then gives -1 for every row.
    TKField *groupKey = nullptr;
    // True when the groups have an integer owner field. Otherwise allGroups serves as the list of
    // top groups, and topGroups and groupsByOwner stay empty.
    bool nested = false;
    QList<int> allGroups; // record indexes in dataset order
    QList<int> topGroups; // owner 0 or empty
    QHash<int, QList<int>> groupsByOwner;
    QHash<int, int> groupRecord; // id -> record index (first one)
    // This also ends loops that duplicate ids can make. Take rows A (id 1, owner 0), B (id 1,
    // owner 2) and C (id 2, owner 1): A gets C, C gets B, and B asks for the children of id 1,
    // which is C again, already placed.
    QVector<bool> placed; // each group row becomes at most one node

    bool loadItems = false;
    TKDbTreeEditor *itemsEditor = nullptr;
    TKDataSet *items = nullptr;
    TKField *itemKey = nullptr;
    QHash<int, QList<int>> itemsByOwner;
};

namespace {
// Reads the key by position without moving the cursor. Record indexes count from 0 and RecNo from
// 1, hence the + 1 wherever an index is given to SetRecNo.
int GroupIdAt(const TKDbTreeLoader::TLoadIndex &index, int recIndex)
{
    if (!index.groupKey || index.groupKey->IsNullAt(recIndex))
        return -1;
    return index.groupKey->ValueAt(recIndex).toInt();
}
} // namespace

// A load of the whole tree that can stop after any node and go on later. The walk is the one
// of the recursive load, kept on a stack: a group's node, its nested groups, its items; a
// group's children are sorted once all of them are there, and a top group goes into the tree
// with its whole branch, at its sorted place.
struct TKDbTreeLoader::TBuild
{
    struct TFrame
    {
        TKTreeNode *node;
        int id;
        int recIndex;
        QList<int> children; // record indexes of the nested groups
        // Position in children of the next nested group to visit. Once it reaches the end, the
        // group's items are added and the frame is popped.
        int next;
    };

    TLoadIndex index;
    bool loadGroups = false;
    // A build lives on between timer events, when a dataset may be destroyed. BuildSlice tests
    // these guarded pointers before it uses the plain ones in index.
    QPointer<TKDataSet> groups;
    QPointer<TKDataSet> items;
    // Row counts at the time of indexing, with the filter off. Each slice compares them with the
    // current ones.
    int groupRows = 0;
    int itemRows = 0;
    TKTreeNode *root = nullptr; // in the tree, or none
    int nextTop = 0;
    std::vector<TFrame> stack; // the first frame's node is a top group not in the tree yet
    // How many group nodes the finished tree will hold under the root, at all depths; -1 when this
    // cannot be told beforehand.
    int rootGroups = -1;

    TBuild() = default;
    TBuild(const TBuild &) = delete;
    TBuild &operator=(const TBuild &) = delete;
    // The bottom frame's node is not in the tree yet, so nothing else owns it. The nodes of the
    // higher frames are its descendants and go with it: for a stack of A, B, C, deleting A is
    // enough, and deleting B as well would free it twice.
    ~TBuild()
    {
        if (!stack.empty())
            delete stack.front().node;
    }
};

TKDbTreeLoader::TKDbTreeLoader(QObject *owner)
    : QObject(owner)
{
    // Single shot, because RunSlice queues the next slice itself once the current one is over;
    // slices cannot pile up.
    m_sliceTimer.setSingleShot(true);
    connect(&m_sliceTimer, &QTimer::timeout, this, [this] { RunSlice(false, kSliceMs); });
}

// Defined here because TBuild is complete only in this file, and destroying m_build may have to
// delete one.
TKDbTreeLoader::~TKDbTreeLoader() = default;

// ---- tests ---------------------------------------------------------------------------------

bool TKDbTreeLoader::EditorReady(const TKDbTreeEditor *editor, bool Force) const
{
    if (!editor)
        return false;
    // Without Force, an editor that does not check its dataset's state counts as ready even when
    // the dataset is closed. The loading code passes true, since it is about to read rows; the
    // rights tests pass false.
    if (!Force && !editor->CheckDataSetState())
        return true;
    return editor->DataSetActive();
}

bool TKDbTreeLoader::GroupsReady(bool Force) const
{
    return EditorReady(m_groupsEditor, Force);
}

bool TKDbTreeLoader::ItemsReady(bool Force) const
{
    return EditorReady(m_itemsEditor, Force);
}

bool TKDbTreeLoader::GroupsNested() const
{
    // An integer owner field is what makes the groups a hierarchy; without one they form a flat
    // list.
    return m_groupsEditor && IsIntegerField(m_groupsEditor->OwnerField());
}

bool TKDbTreeLoader::CanLoadGroups(bool Force) const
{
    return m_treeView && GroupsReady(Force);
}

bool TKDbTreeLoader::CanLoadItems(bool Force) const
{
    // Items need the groups to be ready too, since an item node hangs under a group node. The
    // modes lmGroups and lmGroupsParam load no items.
    return m_treeView && GroupsReady(Force) && ItemsReady(Force)
        && (m_loadMode == lmAll || m_loadMode == lmAllParam || m_loadMode == lmItemsParam);
}

bool TKDbTreeLoader::CheckLoadNode(TNodeType NodeType, int RecordId)
{
    // Only the Param modes reach OnCheckLoadNode: lmAllParam for every type, lmGroupsParam for
    // root and groups, lmItemsParam for items. With no handler the node is loaded. Refusing a
    // group drops its whole branch, because both walks return before they visit its children.
    const bool rootOrGroup = NodeType == ntRoot || NodeType == ntGroup;
    bool load = true;
    switch (m_loadMode) {
    case lmAll:
        return true;
    case lmGroups:
        return rootOrGroup;
    case lmAllParam:
        break;
    case lmGroupsParam:
        if (!rootOrGroup)
            return false;
        break;
    case lmItemsParam:
        if (rootOrGroup)
            return true;
        break;
    }
    if (OnCheckLoadNode)
        OnCheckLoadNode(this, m_loadMode, NodeType, RecordId, load);
    return load;
}

// ---- loading -------------------------------------------------------------------------------

int TKDbTreeLoader::CountNodes() const
{
    // Linked items are left out: their dataset holds the rows of the current group only, so its
    // count says nothing about the whole tree. AddItems accordingly makes no progress steps for
    // them.
    int count = m_rootText.isEmpty() ? 0 : 1;
    if (CanLoadGroups(true))
        count += m_groupsEditor->DataSet()->RecordCount();
    if (CanLoadItems(true) && !m_linkedItemsDS)
        count += m_itemsEditor->DataSet()->RecordCount();
    return count;
}

bool TKDbTreeLoader::OpenDataSets()
{
    // A handler replaces the default opening altogether and has to set Completed itself, as it
    // starts out false.
    if (OnOpenDataSets) {
        bool Completed = false;
        OnOpenDataSets(this, Completed);
        return Completed;
    }
    TKDataSet *groups = m_groupsEditor ? m_groupsEditor->DataSet() : nullptr;
    if (!groups)
        return false;
    if (groups->Active())
        groups->Close();
    groups->Open();
    // The result is the state of the last dataset that had to open. If the groups fail to open,
    // the items are not tried and last still points to the groups, so the answer is false.
    TKDataSet *last = groups;
    TKDataSet *items = m_itemsEditor ? m_itemsEditor->DataSet() : nullptr;
    if (groups->Active() && items) {
        if (items->Active())
            items->Close();
        items->Open();
        last = items;
    }
    return last->Active();
}

void TKDbTreeLoader::CloseDataSets()
{
    // A handler replaces the default closing. Without one, the items are closed before the groups,
    // the reverse of the opening order.
    if (OnCloseDataSets) {
        OnCloseDataSets(this);
        return;
    }
    // only the datasets of the loader's own window
    if (ItemsReady(true) && m_itemsEditor->DataSet()->parent() == parent())
        m_itemsEditor->DataSet()->Close();
    if (GroupsReady(true) && m_groupsEditor->DataSet()->parent() == parent())
        m_groupsEditor->DataSet()->Close();
}

void TKDbTreeLoader::Advance()
{
    // Steps count only for a progress window this load opened itself. In a background load, or
    // when the window was already shown by someone else, this does nothing.
    if (!m_ownProgress)
        return;
    // every step repaints the window: show them in steps of about one per cent, and not more
    // often than a screen would show them
    if (++m_progressPending >= m_progressChunk && m_progressShown.elapsed() >= kProgressStepMs)
        FlushProgress();
}

void TKDbTreeLoader::FlushProgress()
{
    if (m_ownProgress && m_progressPending > 0 && ProgressShown())
        StepProgress(m_progressPending);
    // Cleared even when nothing was shown, and the clock restarts, so the next step again waits
    // for a full chunk and the minimum interval.
    m_progressPending = 0;
    m_progressShown.start();
}

bool TKDbTreeLoader::LoadTree()
{
    m_progressShown.start();
    // OnBeforeLoadTree and OnAfterLoadTree are fired by the window around the whole tree load
    // (with its selection and expansion), not here.
    m_ownProgress = false;
    m_progressPending = 0;
    m_progressChunk = 1;
    // Used on both ways out of the load. It closes only a window that this load opened, never one
    // that was showing before.
    auto closeProgress = [this] {
        if (m_ownProgress) {
            m_progressPending = 0;
            CloseProgress();
            m_ownProgress = false;
        }
    };
    bool result = false;
    try {
        // pmAlways shows the window before the datasets are opened, with 100 as a provisional
        // maximum that is replaced once the nodes are counted. pmAuto waits for the count and
        // shows it from 10 nodes up.
        if (m_showIndicator == pmAlways && !ProgressShown()) {
            ShowProgress(LoadText(), 100, false);
            m_ownProgress = true;
        }
        {
            // The saved filters live in this inner block, so they are given back before the
            // progress window closes, also on an exception. A dataset that is still closed here
            // gets no TSavedFilter; BeginBuild borrows its filter once it is open.
            const bool loadItems = CanLoadItems(true);
            std::unique_ptr<TSavedFilter> groupsFilter;
            std::unique_ptr<TSavedFilter> itemsFilter;
            // With linked items the group dataset keeps its controls enabled, because the items
            // must follow its current record during the load.
            if (CanLoadGroups(true))
                groupsFilter = std::make_unique<TSavedFilter>(
                    m_groupsEditor->DataSet(), !loadItems || !m_linkedItemsDS);
            if (loadItems)
                itemsFilter = std::make_unique<TSavedFilter>(m_itemsEditor->DataSet(), true);

            result = OpenDataSets();
            if (result) {
                const int count = CountNodes();
                if (m_ownProgress)
                    SetProgressMax(count);
                else if (m_showIndicator == pmAuto && count > 9 && !ProgressShown()) {
                    ShowProgress(LoadText(), count, false);
                    m_ownProgress = true;
                }
                // For example, a root, 40 groups and 500 items give 541 nodes and a chunk of 5.
                // Under 100 nodes the division gives 0, and qMax makes it one step per node.
                m_progressChunk = qMax(1, count / 100);
                FillNode(nullptr);
                FlushProgress();
                if (m_treeView)
                    m_treeView->AutoExpand();
            }
        }
    } catch (...) {
        closeProgress();
        throw;
    }
    closeProgress();
    return result;
}

TKTreeNode *TKDbTreeLoader::AddRootNode()
{
    QString text = m_rootText;
    if (OnRootGetText)
        OnRootGetText(this, text);
    int nrm = m_rootNrmImage;
    int sel = m_rootSelImage;
    // The handler is called once for each image and starts from the configured value, so it may
    // leave either unchanged. AddNode takes the selected image before the normal one.
    if (OnRootGetImage) {
        OnRootGetImage(this, false, nrm);
        OnRootGetImage(this, true, sel);
    }
    return m_treeView->AddNode(nullptr, ntRoot, text, sel, nrm, -1);
}

void TKDbTreeLoader::AddGroupBranch(TLoadIndex &index, TKTreeNode *parent, int recIndex)
{
    if (index.placed[recIndex])
        return;
    // Marked before the check and the descent, so neither a refused group nor a loop of owners
    // brings the walk back to this row.
    index.placed[recIndex] = true;
    const int id = GroupIdAt(index, recIndex);
    if (!CheckLoadNode(ntGroup, id)) {
        Advance();
        return;
    }
    // the texts and images come from the current record, which the editor's events read
    index.groups->SetRecNo(recIndex + 1);
    TKDbTreeEditor *editor = index.groupsEditor;
    TKTreeNode *node = m_treeView->AddNode(parent, ntGroup, editor->GetNodeText(),
        editor->GetNodeImage(true), editor->GetNodeImage(false), editor->GetKeyValue());
    Advance();
    if (index.nested)
        AddGroupChildren(index, node, id);
    if (index.loadItems)
        AddItems(index, node, id, recIndex);
}

void TKDbTreeLoader::AddGroupChildren(TLoadIndex &index, TKTreeNode *node, int groupId)
{
    const auto it = index.groupsByOwner.constFind(groupId);
    if (it == index.groupsByOwner.constEnd())
        return;
    const QList<int> children = it.value();
    for (int rec : children)
        AddGroupBranch(index, node, rec);
}

void TKDbTreeLoader::AddTopGroups(TLoadIndex &index, TKTreeNode *parent)
{
    // Without an owner field each group is a top group.
    const QList<int> &groups = index.nested ? index.topGroups : index.allGroups;
    for (int rec : groups)
        AddGroupBranch(index, parent, rec);
}

void TKDbTreeLoader::AddItems(TLoadIndex &index, TKTreeNode *node, int groupId, int groupRecIndex)
{
    TKDbTreeEditor *editor = index.itemsEditor;
    TKDataSet *items = index.items;
    // Makes a node from the current item record; the caller must have moved the dataset there.
    auto addCurrent = [&] {
        const int id = editor->GetKeyValue();
        if (CheckLoadNode(ntItem, id))
            m_treeView->AddNode(node, ntItem, editor->GetNodeText(), editor->GetNodeImage(true),
                editor->GetNodeImage(false), id);
    };
    // By now the nested groups have moved the group dataset on, so this group's record is made
    // current again before its items are read. The move is skipped when the record is current
    // already.
    if (m_linkedItemsDS) {
        // the items follow the current group
        if (groupRecIndex >= 0 && index.groups->RecNo() != groupRecIndex + 1)
            index.groups->SetRecNo(groupRecIndex + 1);
        for (items->First(); !items->Eof(); items->Next())
            addCurrent();
        return;
    }
    // A group without items has no entry in the index; that is the normal case and not an error.
    const auto it = index.itemsByOwner.constFind(groupId);
    if (it == index.itemsByOwner.constEnd())
        return;
    for (int rec : it.value()) {
        items->SetRecNo(rec + 1);
        addCurrent();
        // Counted for a refused item too, because CountNodes counted its row.
        Advance();
    }
}

void TKDbTreeLoader::IndexRows(TLoadIndex &index)
{
    // The datasets must be open and their filters off: the indexes stored here are positions among
    // all rows and are later given to SetRecNo under the same condition.
    if (index.groupsEditor) {
        index.groups = index.groupsEditor->DataSet();
        index.groupKey = index.groupsEditor->KeyField();
        if (!IsIntegerField(index.groupKey))
            index.groupKey = nullptr; // every group then carries id -1, as GetKeyValue says
        TKField *owner = index.nested ? index.groupsEditor->OwnerField() : nullptr;
        const int count = index.groups->RecordCount();
        index.placed.fill(false, count);
        index.allGroups.reserve(count);
        for (int i = 0; i < count; ++i) {
            index.allGroups << i;
            const int id = GroupIdAt(index, i);
            if (!index.groupRecord.contains(id))
                index.groupRecord.insert(id, i);
            if (!owner)
                continue;
            // A null owner counts as 0. Owners null, 0 and 7 in rows 0, 1 and 2 put rows 0 and 1
            // into topGroups and row 2 under owner 7. If no group has id 7, row 2 is never reached
            // from the top and stays out of a whole tree.
            const int ownerId = owner->IsNullAt(i) ? 0 : owner->ValueAt(i).toInt();
            if (ownerId == 0)
                index.topGroups << i;
            else
                index.groupsByOwner[ownerId] << i;
        }
    }
    if (index.loadItems) {
        index.items = index.itemsEditor->DataSet();
        index.itemKey = index.itemsEditor->KeyField();
        TKField *owner = index.itemsEditor->OwnerField();
        // For linked items itemsByOwner stays empty, as AddItems reads them through the cursor. An
        // item without an owner is left out and not put at the top, as a group would be.
        if (!m_linkedItemsDS && IsIntegerField(owner)) {
            const int count = index.items->RecordCount();
            for (int i = 0; i < count; ++i) {
                if (!owner->IsNullAt(i))
                    index.itemsByOwner[owner->ValueAt(i).toInt()] << i;
            }
        }
    }
}

void TKDbTreeLoader::FillNode(TKTreeNode *Node)
{
    TKTreeView *view = m_treeView;
    if (!view)
        return;
    if (!Node) {
        // the whole tree: the walk of a background load, run to its end at once
        StopLoadTree();
        view->BeginUpdate();
        // Ends the build and then the tree's update on every way out. On an exception, dropping
        // the build frees a top group that is only half made.
        struct TEndBuild
        {
            TKDbTreeLoader *loader;
            TKTreeView *view;
            ~TEndBuild()
            {
                loader->m_build.reset();
                view->EndUpdate();
            }
        } endBuild { this, view };
        BeginBuild();
        // No clock and no node limit, so it returns only when the tree is complete.
        BuildSlice(nullptr, 0, 0);
        return;
    }
    TLoadIndex index;
    const bool loadGroups = CanLoadGroups(true);
    index.loadItems = CanLoadItems(true);
    std::unique_ptr<TBorrowedFilter> groupsFilter;
    std::unique_ptr<TBorrowedFilter> itemsFilter;
    if (loadGroups) {
        index.groupsEditor = m_groupsEditor;
        index.nested = GroupsNested();
        groupsFilter = std::make_unique<TBorrowedFilter>(
            m_groupsEditor->DataSet(), !index.loadItems || !m_linkedItemsDS);
    }
    if (index.loadItems) {
        index.itemsEditor = m_itemsEditor;
        itemsFilter = std::make_unique<TBorrowedFilter>(m_itemsEditor->DataSet(), true);
    }
    IndexRows(index);

    view->BeginUpdate();
    struct TEndUpdate
    {
        TKTreeView *view;
        ~TEndUpdate() { view->EndUpdate(); }
    } endUpdate { view };

    // The old children go only after the rows are indexed, so an error while reading them leaves
    // the branch as it was.
    view->DeleteChildren(Node);
    const TNodeType type = TKTreeView::GetNodeType(Node);
    if (type == ntRoot && loadGroups) {
        AddTopGroups(index, Node);
    } else if (type == ntGroup && loadGroups) {
        const int id = TKTreeView::GetNodeId(Node);
        // Gives -1 when the group's record is gone from the dataset. Nested groups are still
        // looked up by the node's id then, but no row can be marked as placed.
        const int rec = index.groupRecord.value(id, -1);
        if (rec >= 0)
            index.placed[rec] = true; // the node itself is in the tree already
        if (index.nested)
            AddGroupChildren(index, Node, id);
        if (index.loadItems)
            AddItems(index, Node, id, rec);
    }
    view->SortNodes();
}

// ---- the whole tree, a slice at a time -------------------------------------------------------

void TKDbTreeLoader::BeginBuild()
{
    m_build = std::make_unique<TBuild>();
    TBuild &build = *m_build;
    TLoadIndex &index = build.index;
    build.loadGroups = CanLoadGroups(true);
    index.loadItems = CanLoadItems(true);
    {
        // The filters are lent only while the rows are indexed. Between slices the datasets have
        // their own filter and current record back, and each slice borrows them anew.
        std::unique_ptr<TBorrowedFilter> groupsFilter;
        std::unique_ptr<TBorrowedFilter> itemsFilter;
        if (build.loadGroups) {
            index.groupsEditor = m_groupsEditor;
            index.nested = GroupsNested();
            groupsFilter = std::make_unique<TBorrowedFilter>(
                m_groupsEditor->DataSet(), !index.loadItems || !m_linkedItemsDS);
        }
        if (index.loadItems) {
            index.itemsEditor = m_itemsEditor;
            itemsFilter = std::make_unique<TBorrowedFilter>(m_itemsEditor->DataSet(), true);
        }
        IndexRows(index);
        // a read that broke off leaves groups out: such a tree would show a part as the whole
        for (const TKDataSet *ds : { index.groups, index.items })
            if (ds && ds->ReadFailed())
                throw EKDbEditorError(
                    QStringLiteral("%1: Набор данных \"%2\" прочитан не полностью!")
                        .arg(Name(), ds->objectName()));
        build.groups = index.groups;
        build.items = index.items;
        build.groupRows = index.placed.size();
        // Linked items get 0, as their row count changes with the current group; BuildSlice does
        // not compare it for them.
        build.itemRows = index.items && !m_linkedItemsDS ? index.items->RecordCount() : 0;
    }
    // The old tree is cleared only after the rows were read in full, so a failed read leaves it on
    // show.
    m_treeView->clear();
    if (!m_rootText.isEmpty()) {
        build.root = AddRootNode();
        Advance();
        // the groups the walk will place: those reached from the top groups, each once
        if (build.loadGroups && m_loadMode != lmAllParam && m_loadMode != lmGroupsParam) {
            if (!index.nested) {
                build.rootGroups = index.allGroups.size();
            } else {
                // The same walk as the real one, on row indexes alone. With groups 1 (owner 0), 2
                // (owner 1) and 3 (owner 9, which no group has), pending starts with group 1,
                // which brings in group 2; the count is 2 and group 3 is not part of it. The order
                // of visits does not matter for a count.
                QVector<bool> reached(index.placed.size(), false);
                QList<int> pending = index.topGroups;
                int count = 0;
                while (!pending.isEmpty()) {
                    const int rec = pending.takeLast();
                    if (reached[rec])
                        continue;
                    reached[rec] = true;
                    ++count;
                    pending << index.groupsByOwner.value(GroupIdAt(index, rec));
                }
                build.rootGroups = count;
            }
        } else if (!build.loadGroups) {
            build.rootGroups = 0;
        }
    }
}

TKTreeNode *TKDbTreeLoader::MakeGroupNode(TBuild &build, int recIndex, TKTreeNode *parent)
{
    TLoadIndex &index = build.index;
    index.placed[recIndex] = true;
    const int id = GroupIdAt(index, recIndex);
    // Null means refused: no frame is pushed, so the walk goes on with the next group and skips
    // this one's branch.
    if (!CheckLoadNode(ntGroup, id)) {
        Advance();
        return nullptr;
    }
    // the texts and images come from the current record, which the editor's events read
    index.groups->SetRecNo(recIndex + 1);
    TKDbTreeEditor *editor = index.groupsEditor;
    const QString text = editor->GetNodeText();
    const int sel = editor->GetNodeImage(true);
    const int nrm = editor->GetNodeImage(false);
    const int key = editor->GetKeyValue();
    // A top group is created outside the tree and enters it when its branch is complete. Nested
    // groups attach to their parent, which is itself still outside.
    TKTreeNode *node = parent ? m_treeView->AddNode(parent, ntGroup, text, sel, nrm, key)
                              : m_treeView->CreateNode(ntGroup, text, sel, nrm, key);
    Advance();
    TBuild::TFrame frame { node, id, recIndex, {}, 0 };
    if (index.nested)
        frame.children = index.groupsByOwner.value(id);
    // This may move the stack's storage, so a reference to a frame held by the caller is invalid
    // afterwards.
    build.stack.push_back(std::move(frame));
    return node;
}

bool TKDbTreeLoader::BuildSlice(const QElapsedTimer *clock, qint64 sliceMs, int maxNodes)
{
    // Returns true when the whole tree is built and false when the slice ran out, in which case
    // the next call goes on from the same stack. Requires a build made by BeginBuild.
    TBuild &build = *m_build;
    TLoadIndex &index = build.index;
    TKTreeView *view = m_treeView;
    // what the walk stands on must not have changed since the rows were indexed
    const bool rootGone = build.root && (!view || view->indexOfTopLevelItem(build.root) < 0);
    if (!view || rootGone || (build.loadGroups && !build.groups)
        || (index.loadItems && !build.items))
        throw EKDbEditorError(
            QStringLiteral("%1: Дерево изменилось во время загрузки!").arg(Name()));
    std::unique_ptr<TBorrowedFilter> groupsFilter;
    std::unique_ptr<TBorrowedFilter> itemsFilter;
    if (build.loadGroups)
        groupsFilter
            = std::make_unique<TBorrowedFilter>(build.groups, !index.loadItems || !m_linkedItemsDS);
    if (index.loadItems)
        itemsFilter = std::make_unique<TBorrowedFilter>(build.items, true);
    // Compared with the filters off, as the rows were counted. If rows had come or gone, the
    // stored record indexes could point at other records.
    const bool groupsChanged = build.loadGroups
        && (!build.groups->Active() || build.groups->RecordCount() != build.groupRows);
    const bool itemsChanged = index.loadItems && !m_linkedItemsDS
        && (!build.items->Active() || build.items->RecordCount() != build.itemRows);
    if (groupsChanged || itemsChanged)
        throw EKDbEditorError(
            QStringLiteral("%1: Набор данных изменился во время загрузки дерева!").arg(Name()));

    const QList<int> &tops = index.nested ? index.topGroups : index.allGroups;
    int built = 0;
    // A limit of 0 nodes or a null clock means no limit. Only groups count towards maxNodes, and
    // the items of one group are added in a single step, so a slice can run over its time by that
    // much.
    const auto sliceOver = [&] {
        return (maxNodes > 0 && built >= maxNodes) || (clock && clock->elapsed() >= sliceMs);
    };
    // Take a top group 1 with a nested group 2. The first turn pushes 1, the second pushes 2; the
    // third finds 2 without children, adds its items and pops it; the fourth does the same for 1,
    // which empties the stack, and inserts the whole branch into the tree.
    while (true) {
        if (build.stack.empty()) {
            if (!build.loadGroups || build.nextTop >= tops.size())
                return true;
            if (sliceOver())
                return false;
            // nextTop moves on before the row is looked at, so a placed or refused group cannot
            // stall the loop.
            const int rec = tops[build.nextTop++];
            if (index.placed[rec])
                continue;
            MakeGroupNode(build, rec, nullptr);
            ++built;
            continue;
        }
        if (sliceOver())
            return false;
        // Not to be used after MakeGroupNode, which pushes onto the same vector. That is why next
        // is advanced before the call and the loop starts over after it.
        TBuild::TFrame &frame = build.stack.back();
        if (frame.next < frame.children.size()) {
            const int rec = frame.children[frame.next++];
            if (index.placed[rec])
                continue;
            MakeGroupNode(build, rec, frame.node);
            ++built;
            continue;
        }
        if (index.loadItems)
            AddItems(index, frame.node, frame.id, frame.recIndex);
        view->SortChildren(frame.node, true); // the children's places are final
        // Copied out because pop_back destroys the frame.
        TKTreeNode *done = frame.node;
        build.stack.pop_back();
        if (build.stack.empty())
            view->InsertSorted(build.root, done);
    }
}

void TKDbTreeLoader::RunSlice(bool unbounded, qint64 sliceMs)
{
    // ContinueLoadTree and FinishLoadTree call this directly, perhaps with a timer shot still
    // pending; that shot must not add a second slice.
    m_sliceTimer.stop();
    if (!m_build)
        return;
    bool done = false;
    try {
        QElapsedTimer clock;
        clock.start();
        done = BuildSlice(unbounded ? nullptr : &clock, sliceMs, unbounded ? 0 : m_sliceNodes);
    } catch (...) {
        // Kept and not thrown on, because a timer event has no caller to catch it. The build is
        // dropped before the signal, so its handlers find no load in progress.
        m_loadError = std::current_exception();
        m_build.reset();
        Q_EMIT TreeLoadDone(false);
        return;
    }
    // Dropped before the signals, so that their handlers see the load as over.
    if (done)
        m_build.reset();
    Q_EMIT TreeSliceBuilt();
    // A handler of TreeSliceBuilt may have stopped the load or run it to its end, so m_build is
    // tested again before the next slice is queued. The zero interval lets waiting events be
    // handled first.
    if (done)
        Q_EMIT TreeLoadDone(true);
    else if (m_build && !m_sliceTimer.isActive())
        m_sliceTimer.start(0);
}

// Opens the datasets, indexes the rows and makes the root node, but no groups yet: those come with
// ContinueLoadTree or FinishLoadTree. On false there is no build and the old tree is untouched.
bool TKDbTreeLoader::StartLoadTree()
{
    StopLoadTree();
    m_loadError = nullptr;
    m_ownProgress = false;
    m_progressPending = 0;
    if (!m_treeView)
        return false;
    const bool loadItems = CanLoadItems(true);
    // Released on return, before the first slice runs; the slices do their own borrowing.
    std::unique_ptr<TSavedFilter> groupsFilter;
    std::unique_ptr<TSavedFilter> itemsFilter;
    if (CanLoadGroups(true))
        groupsFilter = std::make_unique<TSavedFilter>(
            m_groupsEditor->DataSet(), !loadItems || !m_linkedItemsDS);
    if (loadItems)
        itemsFilter = std::make_unique<TSavedFilter>(m_itemsEditor->DataSet(), true);
    if (!OpenDataSets())
        return false;
    BeginBuild();
    return true;
}

void TKDbTreeLoader::ContinueLoadTree()
{
    RunSlice(false, kFirstSliceMs);
}

bool TKDbTreeLoader::FinishLoadTree()
{
    // Runs the remaining walk without limits, signals included. With no build in progress it just
    // reports whether the last load ended without an error.
    if (m_build)
        RunSlice(true, 0);
    return !m_loadError && !m_build;
}

void TKDbTreeLoader::StopLoadTree()
{
    // Frees the unfinished top group and emits no signal. Top groups already inserted stay in the
    // tree.
    m_sliceTimer.stop();
    m_build.reset();
}

int TKDbTreeLoader::LoadingRootGroups() const
{
    return m_build ? m_build->rootGroups : -1;
}

// ---- the record behind a node --------------------------------------------------------------

void TKDbTreeLoader::LocateParentGroup(const TKTreeNode *Node)
{
    // Does nothing unless items are linked. Then an item's record can be found only while its
    // group is current, so callers must do this before they look for the item.
    if (!m_linkedItemsDS || TKTreeView::GetNodeType(Node) != ntItem || !m_groupsEditor)
        return;
    const TKTreeNode *parent = Node->parent();
    if (TKTreeView::GetNodeType(parent) == ntGroup)
        m_groupsEditor->LocateNode(parent);
}

bool TKDbTreeLoader::LocateNodeRecord(const TKTreeNode *Node)
{
    // Moves the cursor of the node's dataset as its way of finding the record. Nodes that are
    // neither group nor item have no record here and give false.
    const TNodeType type = TKTreeView::GetNodeType(Node);
    const int id = TKTreeView::GetNodeId(Node);
    if (type == ntGroup)
        return m_groupsEditor && m_groupsEditor->DataSetActive() && m_groupsEditor->LocateKey(id);
    if (type == ntItem) {
        if (!m_itemsEditor || !m_itemsEditor->DataSetActive())
            return false;
        LocateParentGroup(Node);
        return m_itemsEditor->LocateKey(id);
    }
    return false;
}

TRecordDataPtr TKDbTreeLoader::NodeRecordData(const TKTreeNode *Node)
{
    if (!LocateNodeRecord(Node))
        return nullptr;
    // The editor cannot be null here: LocateNodeRecord succeeds only for a group or an item whose
    // editor is set and open.
    TKDbTreeEditor *editor
        = TKTreeView::GetNodeType(Node) == ntGroup ? m_groupsEditor.data() : m_itemsEditor.data();
    return CreateRecordData(editor->DataSet());
}

// ---- rights --------------------------------------------------------------------------------

bool TKDbTreeLoader::AskRights(TNodeType NodeType, TEditMode Mode, bool Ask)
{
    // Everything is allowed unless a handler objects; with Ask false the handler is not consulted.
    bool Enable = true;
    if (Ask && OnGetEditRights)
        OnGetEditRights(this, NodeType, Mode, Enable);
    return Enable;
}

bool TKDbTreeLoader::NodeAvailable(const TKTreeNode *Node) const
{
    switch (TKTreeView::GetNodeType(Node)) {
    case ntGroup:
        return CanLoadGroups(false);
    case ntItem:
        return CanLoadItems(false);
    default:
        return false;
    }
}

bool TKDbTreeLoader::CanInsertNode(const TKTreeNode *Node, TNodeType NodeType, bool Ask)
{
    bool available = false;
    // The target node matters only for items, which need a group, or an item whose group can be
    // used. A group may be inserted anywhere.
    if (NodeType == ntGroup) {
        available = CanLoadGroups(false);
    } else if (NodeType == ntItem) {
        const TNodeType type = TKTreeView::GetNodeType(Node);
        available = CanLoadItems(false) && (type == ntGroup || type == ntItem);
    }
    return available && AskRights(NodeType, etInsert, Ask);
}

bool TKDbTreeLoader::CanCopyNode(const TKTreeNode *Node, bool Ask)
{
    // A copy makes a new record, so it is the right to insert that is asked for.
    const TNodeType type = TKTreeView::GetNodeType(Node);
    bool available = false;
    if (type == ntGroup)
        available = CanLoadGroups(false) && m_groupsEditor->CanPaste();
    else if (type == ntItem)
        available = CanLoadItems(false) && m_itemsEditor->CanPaste();
    return available && AskRights(type, etInsert, Ask);
}

bool TKDbTreeLoader::CanOpenNode(const TKTreeNode *Node, bool Ask)
{
    if (!NodeAvailable(Node))
        return false;
    const TNodeType type = TKTreeView::GetNodeType(Node);
    // NodeAvailable has already made sure that the editor of this type exists. With omEdit,
    // opening needs the right to edit, with omCheck the right to view; any other mode opens
    // without asking.
    const TKDbTreeEditor *editor = type == ntGroup ? m_groupsEditor.data() : m_itemsEditor.data();
    if (editor->OpenMode() == omEdit)
        return CanEditNode(Node, Ask);
    if (editor->OpenMode() == omCheck)
        return AskRights(type, etView, Ask);
    return true;
}

bool TKDbTreeLoader::CanEditNode(const TKTreeNode *Node, bool Ask)
{
    return NodeAvailable(Node) && AskRights(TKTreeView::GetNodeType(Node), etEdit, Ask);
}

bool TKDbTreeLoader::CanMoveNode(const TKTreeNode *Node, bool Ask)
{
    return NodeAvailable(Node) && AskRights(TKTreeView::GetNodeType(Node), etMove, Ask);
}

bool TKDbTreeLoader::CanDeleteNode(const TKTreeNode *Node, bool Ask)
{
    if (!NodeAvailable(Node))
        return false;
    // A node with children can be deleted only when m_enableParentNodeDelete is set; this is
    // decided before the rights are asked.
    if (!m_enableParentNodeDelete && Node->childCount() > 0)
        return false;
    return AskRights(TKTreeView::GetNodeType(Node), etDelete, Ask);
}

// ---- editing -------------------------------------------------------------------------------

void TKDbTreeLoader::CheckNode(const TKTreeNode *Node) const
{
    if (!TKTreeView::HasNodeRecord(Node))
        throw EKDbEditorError(QStringLiteral("%1: Не указан редактируемый элемент!").arg(Name()));
}

TKDbTreeEditor *TKDbTreeLoader::EditorOf(TNodeType NodeType) const
{
    TKDbTreeEditor *editor = nullptr;
    if (NodeType == ntGroup)
        editor = m_groupsEditor;
    else if (NodeType == ntItem)
        editor = m_itemsEditor;
    if (!editor)
        throw EKDbEditorError(QStringLiteral("%1: Не определен редактор элементов!").arg(Name()));
    return editor;
}

bool TKDbTreeLoader::InsertTreeNode(TKTreeNode *Parent, TNodeType NodeType)
{
    TKDbTreeEditor *editor = EditorOf(NodeType);
    // an item hangs under a group: a new item next to an item goes to that item's group
    if (NodeType == ntItem && TKTreeView::GetNodeType(Parent) == ntItem)
        Parent = Parent->parent();
    if (!CanInsertNode(Parent, NodeType, true))
        return false;
    // A snapshot is needed because a parent group and a new nested group are records of one
    // dataset, and inserting moves off the parent's record.
    const TRecordDataPtr parentData = NodeRecordData(Parent);
    return editor->InsertNode(this, Parent, NodeType, parentData.get());
}

bool TKDbTreeLoader::CopyTreeNode(TKTreeNode *Node)
{
    CheckNode(Node);
    TKDbTreeEditor *editor = EditorOf(TKTreeView::GetNodeType(Node));
    if (!CanCopyNode(Node, true))
        return false;
    LocateParentGroup(Node);
    return editor->CopyNode(this, Node, true);
}

bool TKDbTreeLoader::EditTreeNode(TKTreeNode *Node, bool AllowEdit)
{
    CheckNode(Node);
    TKDbTreeEditor *editor = EditorOf(TKTreeView::GetNodeType(Node));
    if (!CanOpenNode(Node, true))
        return false;
    LocateParentGroup(Node);
    // A refused right to edit does not stop the opening; the editor is just told not to allow
    // changes.
    return editor->EditNode(this, Node, AllowEdit && CanEditNode(Node, true));
}

bool TKDbTreeLoader::MoveTreeNode(TKTreeNode *Node, TKTreeNode *Target)
{
    CheckNode(Node);
    TKDbTreeEditor *editor = EditorOf(TKTreeView::GetNodeType(Node));
    // a branch cannot go inside itself
    if (TKTreeView::IsInBranch(Target, Node))
        return false;
    if (!CanMoveNode(Node, true))
        return false;
    LocateParentGroup(Node);
    return editor->MoveNode(Node, Target);
}

bool TKDbTreeLoader::DeleteTreeNode(TKTreeNode *Node, bool Ask)
{
    CheckNode(Node);
    TKDbTreeEditor *editor = EditorOf(TKTreeView::GetNodeType(Node));
    // The rights are asked whatever Ask says; Ask is only handed on to the editor.
    if (!CanDeleteNode(Node, true))
        return false;
    LocateParentGroup(Node);
    return editor->DeleteNode(Node, Ask);
}

void TKDbTreeLoader::RepositionNode(TKTreeNode *Node)
{
    CheckNode(Node);
    TKTreeView *view = TKTreeView::ViewOf(Node);
    if (!view)
        return;
    const TNodeType type = TKTreeView::GetNodeType(Node);
    TKDbTreeEditor *editor = EditorOf(type);
    LocateParentGroup(Node);
    // Makes the node's record current, since the owner is read from it next; raises an error if
    // the record is not there.
    editor->LocateNode(Node);
    const int owner = editor->GetOwnerValue();
    // An owner of 0, or one that has no group node in the tree, leaves parent null. A group then
    // goes under the root node, while an item cannot be shown without its group and raises the
    // error.
    TKTreeNode *parent = owner > 0 ? view->FindNode(ntFlag(ntGroup), owner) : nullptr;
    if (type == ntGroup) {
        if (!parent)
            parent = view->RootNode();
    } else if (!parent) {
        throw EKDbEditorError(
            QStringLiteral("Объект с id=%1 в структуре данных не найден!").arg(owner));
    }
    // The node already hangs where its record says, so the move and the sorting of the tree are
    // spared.
    if (parent == Node->parent())
        return;
    // an owner inside the node's own branch cannot be shown; the node keeps its place
    if (TKTreeView::IsInBranch(parent, Node))
        return;
    view->MoveNode(Node, parent);
    view->SortNodes();
}
