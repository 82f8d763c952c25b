#pragma once
// A report-style list (a flat QTreeWidget: a caption column and sub-item columns) that sorts its
// rows itself by any column on a header click, comparing numbers as numbers and other texts in
// Russian order without regard to case.
//
// A row has as many sub-items as columns it was given text for (columnCount() - 1), so a row
// may have fewer than the list has columns. Rows carry an integer key (ListOperations.h). Rows
// are sorted when Sort runs (the sort column or direction changes, a header is clicked, or the
// owner asks), never behind the owner's back while rows are added or ticked.

#include "FormStorage.h"

#include <QCollator>
#include <QTreeWidget>
#include <functional>

enum TSortDirection : int { sdAscending, sdDescending };

class TKSortListView : public QTreeWidget, public ILayoutListSort
{
    Q_OBJECT
public:
    // Called after the list's own comparison with Data = SortColumn; may change Compare.
    using TListCompareEvent = std::function<void(TKSortListView *Sender, QTreeWidgetItem *Item1,
        QTreeWidgetItem *Item2, int Data, int &Compare)>;
    // Sorts a list whose rows the owner supplies (owner-data mode).
    using TOwnerSortEvent
        = std::function<void(TKSortListView *Sender, int SortColumn, TSortDirection SortDirection)>;
    using TColumnClickEvent = std::function<void(TKSortListView *Sender, int Column)>;

    explicit TKSortListView(QWidget *parent = nullptr);
    ~TKSortListView() override;

    // ---- sorting ----
    // -1 no sorting, 0 the caption column, k >= 1 the k-th sub-item column. Another value raises
    // "Некорректное занчение номера столбца сортировки (%d)" and leaves the column; a change
    // sorts.
    int SortColumn() const { return m_sortColumn; }
    void SetSortColumn(int Value);
    TSortDirection SortDirection() const { return m_sortDirection; }
    void SetSortDirection(TSortDirection Value);
    // Between StartWait and StopWait. An ordinary list sorts its rows and answers true; an
    // owner-data list calls OnOwnerSort and repaints (true), or answers false without it.
    bool Sort();
    // A header click sorts (the same column again flips the direction, another becomes the sort
    // column ascending), then OnColumnClick is raised. Without it only OnColumnClick.
    bool SortOnHeaderClick() const { return m_sortOnHeaderClick; }
    void SetSortOnHeaderClick(bool Value) { m_sortOnHeaderClick = Value; }
    bool OwnerData() const { return m_ownerData; }
    void SetOwnerData(bool Value) { m_ownerData = Value; }

    TListCompareEvent OnCompare;
    TOwnerSortEvent OnOwnerSort;
    TColumnClickEvent OnColumnClick;

    // The comparison of the list: rows by the sort column (captions where a row lacks the
    // sub-item, and as the tie-break), negated when descending, then OnCompare. -1, 0 or 1.
    int CompareItems(QTreeWidgetItem *Item1, QTreeWidgetItem *Item2);
    // Two texts: numbers (the first "," read as ".") as numbers when both read completely,
    // otherwise the texts in Russian order without regard to case. -1, 0 or 1.
    int CompareTexts(const QString &Text1, const QString &Text2) const;

    // ---- rows ----
    // A new row at the end: the caption, the sub-items and the key (-1: none). With check boxes
    // it is unticked.
    QTreeWidgetItem *AddItem(
        const QString &Caption, const QStringList &SubItems = {}, int Key = -1);
    int Count() const { return topLevelItemCount(); }
    QTreeWidgetItem *Item(int Index) const { return topLevelItem(Index); }
    int IndexOf(QTreeWidgetItem *Item) const { return indexOfTopLevelItem(Item); }
    // The first selected row in list order; null for none.
    QTreeWidgetItem *Selected() const;
    // Makes the row the current and only selected one (null: no selection).
    void SetSelected(QTreeWidgetItem *Item);
    // Every row ticked or unticked (check boxes only).
    bool Checked(QTreeWidgetItem *Item) const;
    void SetChecked(QTreeWidgetItem *Item, bool Value);

    // Row updates held: the list is not repainted until the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // ---- look and behaviour ----
    // Every row gets a check box (also the rows added later).
    bool CheckBoxes() const { return m_checkBoxes; }
    void SetCheckBoxes(bool Value);
    // The "GridLines" property the layout file keeps; lines between rows and columns.
    bool GridLines() const;
    void SetGridLines(bool Value);
    // Several rows can be selected (with Ctrl and Shift).
    bool MultiSelect() const;
    void SetMultiSelect(bool Value);

    // ---- ILayoutListSort ----
    int LayoutSortColumn() const override { return m_sortColumn; }
    int LayoutSortOrder() const override;
    void SetLayoutSort(int column, int order) override;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

private:
    struct TSortKey;
    void HeaderClicked(int section);
    void ShowSortIndicator();
    void GiveCheckBox(QTreeWidgetItem *item);

    int m_sortColumn = 0;
    TSortDirection m_sortDirection = sdAscending;
    bool m_sortOnHeaderClick = true;
    bool m_ownerData = false;
    bool m_checkBoxes = false;
    int m_updateCount = 0;
    QCollator m_collator;
};
