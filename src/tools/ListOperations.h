#pragma once
// Small operations on report lists (TKSortListView or any flat QTreeWidget), used by every
// dialog with an ordered or ticked list. "The selected row" is the first selected row in list
// order. Rows keep their identity when they move: an item pointer follows its row.

#include <QList>
#include <Qt>
#include <functional>

class QString;
class QTreeWidget;
class QTreeWidgetItem;

// The role of column 0 that holds a row's integer key.
inline constexpr int ItemKeyRole = Qt::UserRole + 75;

// The row's key; -1 for no row or a row without a key.
int ItemKey(const QTreeWidgetItem *Row);
void SetItemKey(QTreeWidgetItem *Row, int Key);
void ClearItemKey(QTreeWidgetItem *Row);

// The first selected row in list order; null for none.
QTreeWidgetItem *SelectedItem(const QTreeWidget *List);
// Makes the row the current and only selected one (null: no selection).
void SelectItem(QTreeWidget *List, QTreeWidgetItem *Row);

// Puts the rows in the order the function leaves the list in (it may only reorder it), with
// row updates held; the current and the selected rows stay so.
void ReorderRows(
    QTreeWidget *List, const std::function<void(QList<QTreeWidgetItem *> &Rows)> &Reorder);

// The first row whose key is Key; null for none.
QTreeWidgetItem *FindItemByKey(const QTreeWidget *List, int Key);
// The first row from the top whose caption or any sub-item contains Text, ignoring case; null
// for none (also for an empty Text).
QTreeWidgetItem *FindItemByText(const QTreeWidget *List, const QString &Text);

// Exchanges rows I and J whole (texts, check mark, picture, key); nothing when either does not
// exist. A selected or current row stays so at its new place.
void SwapItems(QTreeWidget *List, int I, int J);
// Scrolls just as far as needed for the row to be shown; nothing without a row.
void ScrollIntoView(QTreeWidget *List, QTreeWidgetItem *Row);
void ScrollSelectedIntoView(QTreeWidget *List);
// The selected row changes places with the one above (below), stays selected and is scrolled
// into view; nothing for the first (last) row or without a selection.
void MoveSelectedUp(QTreeWidget *List);
void MoveSelectedDown(QTreeWidget *List);
// The row moves to stand at Index of the list as it is before the move (a row from above ends
// at Index - 1); an Index past the end moves it to the end. Returns the row; null (and nothing
// done) for no row or a negative Index.
QTreeWidgetItem *MoveItemTo(QTreeWidget *List, QTreeWidgetItem *Row, int Index);
// Ticked rows first in their present order, then the unticked ones in theirs; the selection
// stays with its rows.
void GatherCheckedToTop(QTreeWidget *List);
