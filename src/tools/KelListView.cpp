/*
 * Sorts and draws a flat list whose rows are ordered by one column, with optional check boxes and
 * grid lines. Header clicks, setters and restored layouts change the sort column or direction,
 * then mark the header and run Sort. Sort reads the row texts into keys, merges the keys and hands
 * the new order to ReorderRows, which moves the items themselves; in owner-data mode it only calls
 * the owner's handler. Check boxes are given through GiveCheckBox, both to rows already present
 * and to rows that arrive later. Selection and keys are delegated to the ListOperations functions.
 */
#include "KelListView.h"

#include "AppHelpers.h"
#include "Exceptions.h"
#include "ListOperations.h"

#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cmath>
#include <vector>

namespace {

// The text as a number: its first "," read as ".", the whole text a finite number.
bool readNumber(const QString &text, double &value)
{
    // Only the first comma is replaced: "1,5" reads as 1.5, while "1,2,3" becomes "1.2,3", fails
    // to convert and is compared as text.
    QString copy = text;
    const qsizetype comma = copy.indexOf(QLatin1Char(','));
    if (comma >= 0)
        copy[comma] = QLatin1Char('.');
    bool ok = false;
    // The output is written even when the answer is false, so callers use it only after a true
    // answer. The finite check leaves texts such as "nan" and "inf" to the text comparison; a NaN
    // would compare equal to any number.
    value = copy.toDouble(&ok);
    return ok && std::isfinite(value);
}

int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Rows a little taller than the text, so that the grid lines do not touch it.
class TRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The extra height belongs here because drawRow puts its line on the bottom pixel row of
        // the item.
        size.setHeight(size.height() + 4);
        return size;
    }
};

} // namespace

// A row's texts for one sort, read once: the sort column's and the caption's, with their numbers.
struct TKSortListView::TSortKey
{
    // The number has a meaning only while numeric is true.
    struct TText
    {
        QString text;
        double number = 0;
        bool numeric = false;
    };
    // Not owned; the pointer stays valid while the row is taken out of the list and put back.
    QTreeWidgetItem *item = nullptr;
    bool hasColumn = false; // the row has the sort column's sub-item
    TText column;
    TText caption;
};

TKSortListView::TKSortListView(QWidget *parent)
    : QTreeWidget(parent)
    , m_collator(QLocale(QLocale::Russian, QLocale::Russia))
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not take ownership of a delegate, so the parent given here is what deletes it.
    setItemDelegate(new TRowDelegate(this));
    // Qt's own sorting stays off; with it on, rows would move as they are added or edited. This
    // call also makes the header unclickable, so the clickable setting has to come after it.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    // The selection stays visible while the list has no focus.
    QPalette p = palette();
    p.setColor(
        QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
        p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    SetGridLines(false);
    connect(header(), &QHeaderView::sectionClicked, this, &TKSortListView::HeaderClicked);
    ShowSortIndicator();
}

TKSortListView::~TKSortListView() = default;

// ---- sorting
// -------------------------------------------------------------------------------------

void TKSortListView::SetSortColumn(int Value)
{
    if (Value == m_sortColumn)
        return;
    // The check comes before any change, so a refused column leaves order and header as they were.
    // With 4 columns the accepted values are -1 to 3.
    if (Value < -1 || Value >= columnCount()) {
        throw EKadrixException(
            QStringLiteral("Некорректное занчение номера столбца сортировки (%1)").arg(Value));
    }
    m_sortColumn = Value;
    ShowSortIndicator();
    Sort();
}

void TKSortListView::SetSortDirection(TSortDirection Value)
{
    // An unchanged direction does not sort again; after adding rows the owner calls Sort itself.
    if (Value == m_sortDirection)
        return;
    m_sortDirection = Value;
    ShowSortIndicator();
    Sort();
}

int TKSortListView::LayoutSortOrder() const
{
    return m_sortDirection == sdDescending ? int(Qt::DescendingOrder) : int(Qt::AscendingOrder);
}

void TKSortListView::SetLayoutSort(int column, int order)
{
    // The column goes first: if it is out of range the exception leaves the direction untouched
    // too. When both values differ from the present ones the rows are sorted twice. Any order
    // other than descending counts as ascending.
    SetSortColumn(column);
    SetSortDirection(order == int(Qt::DescendingOrder) ? sdDescending : sdAscending);
}

void TKSortListView::ShowSortIndicator()
{
    // With column -1 the arrow is hidden. Setting the indicator moves no rows, since the built-in
    // sorting is off.
    header()->setSortIndicatorShown(m_sortColumn >= 0);
    header()->setSortIndicator(
        m_sortColumn, m_sortDirection == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TKSortListView::HeaderClicked(int section)
{
    if (m_sortOnHeaderClick) {
        if (section == m_sortColumn) {
            SetSortDirection(m_sortDirection == sdAscending ? sdDescending : sdAscending);
        } else {
            // One sort for both changes.
            m_sortDirection = sdAscending;
            // The fields are set directly because the two setters would each run a sort.
            m_sortColumn = section;
            ShowSortIndicator();
            Sort();
        }
    } else {
        ShowSortIndicator(); // the header marks the click itself
    }
    // Raised after the sort, so the handler finds the rows in their new order.
    if (OnColumnClick)
        OnColumnClick(this, section);
}

int TKSortListView::CompareTexts(const QString &Text1, const QString &Text2) const
{
    double a = 0;
    double b = 0;
    // Both texts must be numbers: "9" stands before "10" by value, but "9" and "10a" are compared
    // by the collator.
    if (readNumber(Text1, a) && readNumber(Text2, b))
        return a < b ? -1 : (a > b ? 1 : 0);
    return sign(m_collator.compare(Text1, Text2));
}

// Both items must exist. With sort column -1 the result stays 0 until OnCompare changes it. Sort
// repeats this rule on its prepared keys, so a change here has to be made there as well.
int TKSortListView::CompareItems(QTreeWidgetItem *Item1, QTreeWidgetItem *Item2)
{
    int result = 0;
    if (m_sortColumn == 0) {
        result = CompareTexts(Item1->text(0), Item2->text(0));
    } else if (m_sortColumn > 0) {
        if (Item1->columnCount() > m_sortColumn && Item2->columnCount() > m_sortColumn)
            result = CompareTexts(Item1->text(m_sortColumn), Item2->text(m_sortColumn));
        if (result == 0)
            result = CompareTexts(Item1->text(0), Item2->text(0));
    }
    // Negated before OnCompare, so the handler receives a result that already accounts for the
    // direction, and its answer is final. The caption tie-break is reversed along with the column.
    if (m_sortDirection == sdDescending)
        result = -result;
    if (OnCompare)
        OnCompare(this, Item1, Item2, m_sortColumn, result);
    return result;
}

bool TKSortListView::Sort()
{
    // Lives until the function returns, so the early returns are covered as well.
    TBusyScope busy;
    if (m_ownerData) {
        if (!OnOwnerSort)
            return false;
        OnOwnerSort(this, m_sortColumn, m_sortDirection);
        viewport()->update();
        return true;
    }
    // Column -1 keeps the rows in their present order; fewer than two rows need no work.
    if (m_sortColumn < 0 || topLevelItemCount() < 2)
        return true;

    // Reading and converting each text once avoids repeating it for every comparison of the merge.
    auto readText = [](const QString &text) {
        TSortKey::TText t;
        t.text = text;
        t.numeric = readNumber(text, t.number);
        return t;
    };
    std::vector<TSortKey> keys(static_cast<size_t>(topLevelItemCount()));
    // The item pointers and the row count gathered here are relied on up to ReorderRows, so
    // OnCompare must not add or delete rows.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        TSortKey &k = keys[size_t(i)];
        k.item = topLevelItem(i);
        k.caption = readText(k.item->text(0));
        // For column 0 this stays false and the caption alone decides.
        k.hasColumn = m_sortColumn > 0 && k.item->columnCount() > m_sortColumn;
        if (k.hasColumn)
            k.column = readText(k.item->text(m_sortColumn));
    }
    auto compareText = [this](const TSortKey::TText &a, const TSortKey::TText &b) {
        if (a.numeric && b.numeric)
            return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        return sign(m_collator.compare(a.text, b.text));
    };
    // The same rule as CompareItems, on the texts read once.
    auto compare = [&](const TSortKey &a, const TSortKey &b) {
        int result = 0;
        if (m_sortColumn > 0 && a.hasColumn && b.hasColumn)
            result = compareText(a.column, b.column);
        if (result == 0)
            result = compareText(a.caption, b.caption);
        if (m_sortDirection == sdDescending)
            result = -result;
        if (OnCompare)
            OnCompare(this, a.item, b.item, m_sortColumn, result);
        return result;
    };
    // A merge sort: stable, and safe with any answers of OnCompare.
    std::vector<TSortKey> buffer(keys.size());
    // Sorted runs double in length with each pass. With 5 rows the widths are 1, 2 and 4; in the
    // last pass rows 0 to 3 are merged with row 4. The bounds are cut to the row count, so a run
    // without a partner is just carried over.
    for (size_t width = 1; width < keys.size(); width *= 2) {
        for (size_t lo = 0; lo < keys.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, keys.size());
            const size_t hi = std::min(lo + 2 * width, keys.size());
            size_t i = lo;
            size_t j = mid;
            size_t out = lo;
            // The right-hand row goes first only when strictly smaller, which keeps equal rows in
            // their earlier order. Each step uses up exactly one row, so even contradictory
            // answers from OnCompare neither lose a row nor prevent the end.
            while (i < mid && j < hi)
                buffer[out++] = std::move(compare(keys[j], keys[i]) < 0 ? keys[j++] : keys[i++]);
            while (i < mid)
                buffer[out++] = std::move(keys[i++]);
            while (j < hi)
                buffer[out++] = std::move(keys[j++]);
        }
        // After the swap keys holds the latest result, and the moved-from entries in buffer are
        // overwritten by the next pass.
        keys.swap(buffer);
    }
    // The list passed in holds the same items as keys, so writing by index yields a pure
    // permutation, as ReorderRows requires.
    ReorderRows(this, [&keys](QList<QTreeWidgetItem *> &rows) {
        for (size_t i = 0; i < keys.size(); ++i)
            rows[qsizetype(i)] = keys[i].item;
    });
    return true;
}

// ---- rows
// ----------------------------------------------------------------------------------------

QTreeWidgetItem *TKSortListView::AddItem(
    const QString &Caption, const QStringList &SubItems, int Key)
{
    // The item is filled before it joins the list, so it arrives complete; sub-item i goes to
    // column i + 1. The row is appended without sorting.
    auto *item = new QTreeWidgetItem();
    item->setText(0, Caption);
    for (qsizetype i = 0; i < SubItems.size(); ++i)
        item->setText(int(i) + 1, SubItems.at(i));
    if (Key >= 0)
        SetItemKey(item, Key);
    GiveCheckBox(item);
    addTopLevelItem(item);
    return item;
}

QTreeWidgetItem *TKSortListView::Selected() const
{
    return SelectedItem(this);
}

void TKSortListView::SetSelected(QTreeWidgetItem *Item)
{
    SelectItem(this, Item);
}

bool TKSortListView::Checked(QTreeWidgetItem *Item) const
{
    // A partially checked row counts as ticked; a null item does not.
    return Item && Item->checkState(0) != Qt::Unchecked;
}

void TKSortListView::SetChecked(QTreeWidgetItem *Item, bool Value)
{
    // Without check boxes nothing is set, because storing a check state would by itself make a box
    // appear.
    if (Item && m_checkBoxes)
        Item->setCheckState(0, Value ? Qt::Checked : Qt::Unchecked);
}

void TKSortListView::BeginUpdate()
{
    // Calls may nest; only the outermost pair switches painting off and on.
    if (m_updateCount++ == 0)
        setUpdatesEnabled(false);
}

void TKSortListView::EndUpdate()
{
    // A surplus EndUpdate is ignored, so the counter never falls below zero.
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0)
        setUpdatesEnabled(true);
}

// ---- look and behaviour
// --------------------------------------------------------------------------

void TKSortListView::GiveCheckBox(QTreeWidgetItem *item)
{
    // A row that already has a check state keeps it. This matters when rows are put back after
    // reordering, which passes through rowsInserted again.
    if (!m_checkBoxes || item->data(0, Qt::CheckStateRole).isValid())
        return;
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
}

void TKSortListView::SetCheckBoxes(bool Value)
{
    if (Value == m_checkBoxes)
        return;
    // Set before the loop, because GiveCheckBox does nothing while the flag is off.
    m_checkBoxes = Value;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        if (Value) {
            GiveCheckBox(item);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            // Clearing the flag only stops the user from ticking; the stored state must go too for
            // the box to disappear. The ticks are lost.
            item->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
}

void TKSortListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTreeWidget::rowsInserted(parent, start, end);
    // Only top-level rows get boxes; a valid parent means child rows.
    if (!m_checkBoxes || parent.isValid())
        return;
    for (int i = start; i <= end; ++i) {
        if (QTreeWidgetItem *item = topLevelItem(i))
            GiveCheckBox(item);
    }
}

bool TKSortListView::GridLines() const
{
    return ListViewGridLines(this);
}

void TKSortListView::SetGridLines(bool Value)
{
    SetListViewGridLines(this, Value);
}

bool TKSortListView::MultiSelect() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection
        || selectionMode() == QAbstractItemView::MultiSelection;
}

void TKSortListView::SetMultiSelect(bool Value)
{
    if (Value == MultiSelect())
        return;
    // Read before the mode changes, while several rows may still be selected; it is the first of
    // them in list order.
    QTreeWidgetItem *selected = Selected();
    setSelectionMode(
        Value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Leaving multi-select keeps one selected row.
    if (!Value)
        SetSelected(selected);
}

void TKSortListView::drawRow(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row is painted first so that the lines lie on top of its background and selection.
    QTreeWidget::drawRow(painter, option, index);
    if (!GridLines())
        return;
    painter->save();
    painter->setPen(palette().color(QPalette::Mid));
    const QRect r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    const QHeaderView *h = header();
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (h->isSectionHidden(logical))
            continue;
        // The last pixel column of the section: at position 100 with width 50 the line is at x =
        // 149. Viewport positions already include horizontal scrolling.
        const int x = h->sectionViewportPosition(logical) + h->sectionSize(logical) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->restore();
}
