/*
 * Finds, selects and moves rows of a flat tree list. Moves go through ReorderRows, which takes all
 * rows out, lets a function permute them and puts them back with current row and selection
 * restored. The items themselves are moved, not copied, so texts, ticks and keys travel with them
 * and pointers held by callers stay valid.
 */
#include "ListOperations.h"

#include <QItemSelectionModel>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace {

// The rows of the list in their order, taken out with their current and selected marks, and put
// back in another order with the marks restored; item pointers stay valid throughout.
class TRowShuffle
{
public:
    explicit TRowShuffle(QTreeWidget *list)
        : m_list(list)
        , m_current(list->currentItem())
    {
        // Current row and selection must be read before the rows are taken out, since removal
        // clears them. From takeChildren until putBack the items belong to no list.
        const QList<QTreeWidgetItem *> selected = list->selectedItems();
        m_selected = QSet<QTreeWidgetItem *>(selected.begin(), selected.end());
        m_rows = list->invisibleRootItem()->takeChildren();
    }

    QList<QTreeWidgetItem *> &rows() { return m_rows; }

    void putBack()
    {
        m_list->addTopLevelItems(m_rows);
        QItemSelectionModel *model = m_list->selectionModel();
        // NoUpdate moves the current mark without touching the selection, which is set as a whole
        // below.
        if (m_current)
            model->setCurrentIndex(m_list->indexFromItem(m_current), QItemSelectionModel::NoUpdate);
        // One selection of the runs of selected rows.
        QItemSelection selection;
        int start = -1;
        // Runs one step past the last row to close a run that reaches the end. With rows 1, 2 and
        // 4 of 5 selected, i = 3 closes the run 1 to 2 and i = 5 closes the run 4 to 4.
        for (int i = 0; i <= int(m_rows.size()); ++i) {
            const bool marked = i < int(m_rows.size()) && m_selected.contains(m_rows.at(i));
            if (marked && start < 0)
                start = i;
            if (!marked && start >= 0) {
                selection.select(m_list->indexFromItem(m_rows.at(start)),
                    m_list->indexFromItem(m_rows.at(i - 1)));
                start = -1;
            }
        }
        // An empty selection clears whatever the view selected by itself.
        model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

private:
    QTreeWidget *m_list;
    QTreeWidgetItem *m_current;
    QSet<QTreeWidgetItem *> m_selected;
    QList<QTreeWidgetItem *> m_rows;
};

bool isChecked(const QTreeWidgetItem *row)
{
    return row->checkState(0) != Qt::Unchecked;
}

} // namespace

int ItemKey(const QTreeWidgetItem *Row)
{
    if (!Row)
        return -1;
    const QVariant key = Row->data(0, ItemKeyRole);
    // A stored key of -1 cannot be told from no key; 0 is an ordinary key.
    return key.isValid() ? key.toInt() : -1;
}

void SetItemKey(QTreeWidgetItem *Row, int Key)
{
    if (Row)
        Row->setData(0, ItemKeyRole, Key);
}

void ClearItemKey(QTreeWidgetItem *Row)
{
    // An invalid variant makes ItemKey answer -1 again.
    if (Row)
        Row->setData(0, ItemKeyRole, QVariant());
}

QTreeWidgetItem *SelectedItem(const QTreeWidget *List)
{
    if (!List)
        return nullptr;
    QTreeWidgetItem *current = List->currentItem();
    // Shortcut for single selection. The current row may be unselected, as after SelectItem with
    // null, hence the isSelected test.
    if (current && current->isSelected()
        && List->selectionMode() == QAbstractItemView::SingleSelection)
        return current;
    const QModelIndexList rows = List->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    // The selection model lists rows in no promised order, so the topmost is searched for.
    const auto first = std::min_element(rows.begin(), rows.end(),
        [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return List->topLevelItem(first->row());
}

void SelectItem(QTreeWidget *List, QTreeWidgetItem *Row)
{
    if (!List)
        return;
    if (!Row) {
        // The current row stays current; only the selection goes.
        List->clearSelection();
        return;
    }
    List->setCurrentItem(Row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QTreeWidgetItem *FindItemByKey(const QTreeWidget *List, int Key)
{
    if (!List)
        return nullptr;
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = List->topLevelItem(i);
        // Key -1 finds the first row that has no key.
        if (ItemKey(row) == Key)
            return row;
    }
    return nullptr;
}

QTreeWidgetItem *FindItemByText(const QTreeWidget *List, const QString &Text)
{
    if (!List || Text.isEmpty())
        return nullptr;
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = List->topLevelItem(i);
        for (int c = 0; c < row->columnCount(); ++c) {
            if (row->text(c).contains(Text, Qt::CaseInsensitive))
                return row;
        }
    }
    return nullptr;
}

void ReorderRows(
    QTreeWidget *List, const std::function<void(QList<QTreeWidgetItem *> &Rows)> &Reorder)
{
    if (!List || List->topLevelItemCount() == 0)
        return;
    // The former state is restored rather than simply switched on, so a call between BeginUpdate
    // and EndUpdate does not start painting early.
    const bool updates = List->updatesEnabled();
    List->setUpdatesEnabled(false);
    TRowShuffle shuffle(List);
    try {
        // The function may only permute: an item dropped from the list here would not return to
        // the tree, and one added twice would be inserted twice.
        Reorder(shuffle.rows());
    } catch (...) {
        // Without this an exception would leave the list empty; the rows return in whatever order
        // the function had reached.
        shuffle.putBack();
        List->setUpdatesEnabled(updates);
        throw;
    }
    shuffle.putBack();
    List->setUpdatesEnabled(updates);
}

void SwapItems(QTreeWidget *List, int I, int J)
{
    if (!List || I == J || I < 0 || J < 0 || I >= List->topLevelItemCount()
        || J >= List->topLevelItemCount())
        return;
    ReorderRows(List, [I, J](QList<QTreeWidgetItem *> &rows) { rows.swapItemsAt(I, J); });
}

void ScrollIntoView(QTreeWidget *List, QTreeWidgetItem *Row)
{
    if (!List || !Row || List->topLevelItemCount() == 0)
        return;
    List->scrollToItem(Row, QAbstractItemView::EnsureVisible);
}

void ScrollSelectedIntoView(QTreeWidget *List)
{
    ScrollIntoView(List, SelectedItem(List));
}

void MoveSelectedUp(QTreeWidget *List)
{
    QTreeWidgetItem *row = SelectedItem(List);
    const int index = row ? List->indexOfTopLevelItem(row) : -1;
    // Covers both no selection (-1) and the top row (0).
    if (index <= 0)
        return;
    SwapItems(List, index, index - 1);
    // With several rows selected, only the moved one stays selected.
    SelectItem(List, row);
    ScrollSelectedIntoView(List);
}

void MoveSelectedDown(QTreeWidget *List)
{
    QTreeWidgetItem *row = SelectedItem(List);
    const int index = row ? List->indexOfTopLevelItem(row) : -1;
    if (index < 0 || index >= List->topLevelItemCount() - 1)
        return;
    SwapItems(List, index, index + 1);
    SelectItem(List, row);
    ScrollSelectedIntoView(List);
}

QTreeWidgetItem *MoveItemTo(QTreeWidget *List, QTreeWidgetItem *Row, int Index)
{
    if (!List || !Row || Index < 0)
        return nullptr;
    // A child row or a row of another list gives -1 and is refused.
    const int from = List->indexOfTopLevelItem(Row);
    if (from < 0)
        return nullptr;
    const int count = List->topLevelItemCount();
    // Where the row stands once the original place is gone.
    int to = std::min(Index, count);
    // Taking the row out shifts the later ones up by one. In 5 rows, moving row 1 to Index 3 gives
    // 2, and Index 9 is cut to 5 and gives 4. Index 1 or 2 leaves row 1 in place, and the row is
    // still returned.
    if (from < to)
        --to;
    if (to != from)
        ReorderRows(List, [from, to](QList<QTreeWidgetItem *> &rows) { rows.move(from, to); });
    return Row;
}

void GatherCheckedToTop(QTreeWidget *List)
{
    ReorderRows(List, [](QList<QTreeWidgetItem *> &rows) {
        // The stable form is what keeps both groups in their present order; partially checked rows
        // go with the ticked ones.
        std::stable_partition(rows.begin(), rows.end(), isChecked);
    });
}
