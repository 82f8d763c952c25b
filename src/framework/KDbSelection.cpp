/*
 * Keeps the rows picked in a table view as dataset bookmarks in m_rows and mirrors them into the
 * view's own selection. Calls from the program edit m_rows and then repaint the view through
 * ShowSelection; clicks of the user travel the other way, through ViewSelectionChanged, which
 * rebuilds m_rows from the view. Two guards keep these directions apart: m_showing while the view
 * is being written, and m_modelChanging between the before and after signals of a model change.
 * The model is attached once, in the constructor, so the view needs it by then.
 */
#include "KDbSelection.h"

#include "DataSetModel.h"
#include "KDataSet.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>

TKDbGridSelection::TKDbGridSelection(QTableView *view)
    : QObject(view)
    , m_view(view)
{
    Q_ASSERT(view);
    // ViewSelectionChanged reads selectedRows(), which lists only rows selected in all their
    // columns, so clicks have to select whole rows.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    AttachModel();
}

TKDbGridSelection::~TKDbGridSelection()
{
    for (const QMetaObject::Connection &c : std::as_const(m_modelConnections))
        disconnect(c);
    if (m_selectionConnection)
        disconnect(m_selectionConnection);
}

QTableView *TKDbGridSelection::View() const
{
    return m_view;
}

TKDataSetModel *TKDbGridSelection::Model() const
{
    if (!m_view)
        return nullptr;
    // If the view has been given another model since construction, this yields null, and callers
    // do nothing rather than mix bookmarks of one dataset with rows of another.
    auto *model = qobject_cast<TKDataSetModel *>(m_view->model());
    return model == m_model ? model : nullptr;
}

TKDataSet *TKDbGridSelection::SelectionDataSet() const
{
    TKDataSetModel *model = Model();
    return model ? model->DataSet() : nullptr;
}

void TKDbGridSelection::AttachModel()
{
    m_model = qobject_cast<TKDataSetModel *>(m_view->model());
    if (!m_model)
        return;
    QItemSelectionModel *selection = m_view->selectionModel();
    if (m_model->SelectionModel() != selection)
        m_model->SetSelectionModel(selection);
    // In single-selection mode the highlighted row simply follows the dataset's cursor;
    // SetMultiSelect swaps these flags.
    m_model->SetCursorSelectionFlags(
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // The bookmarks stay valid over every change of the rows; only the view's selection has to
    // be shown again afterwards. Between the two halves of a change the rows and the dataset
    // disagree, so the view's selection is not read then.
    TKDataSetModel *m = m_model;
    m_modelConnections
        << connect(m, &QAbstractItemModel::modelAboutToBeReset, this,
               &TKDbGridSelection::BeginModelChange)
        << connect(m, &QAbstractItemModel::modelReset, this, &TKDbGridSelection::EndModelChange)
        << connect(m, &QAbstractItemModel::rowsAboutToBeInserted, this,
               &TKDbGridSelection::BeginModelChange)
        << connect(m, &QAbstractItemModel::rowsInserted, this, &TKDbGridSelection::EndModelChange)
        << connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this,
               &TKDbGridSelection::BeginModelChange)
        << connect(m, &QAbstractItemModel::rowsRemoved, this, &TKDbGridSelection::EndModelChange)
        << connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this,
               &TKDbGridSelection::BeginModelChange)
        << connect(m, &QAbstractItemModel::layoutChanged, this, &TKDbGridSelection::EndModelChange);
    m_selectionConnection = connect(selection, &QItemSelectionModel::selectionChanged, this,
        &TKDbGridSelection::ViewSelectionChanged);
}

void TKDbGridSelection::SetMultiSelect(bool on)
{
    if (!m_view || on == m_multiSelect)
        return;
    m_multiSelect = on;
    // Switching in either direction starts with no picked rows, so m_rows is empty whenever
    // multi-select is off.
    m_rows.clear();
    m_view->setSelectionMode(
        on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    TKDataSetModel *model = Model();
    if (!model)
        return;
    // In multi-select mode moving the cursor must not touch the picked rows.
    model->SetCursorSelectionFlags(on
            ? QItemSelectionModel::NoUpdate
            : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Both calls below emit selectionChanged at once; the flag makes ViewSelectionChanged ignore
    // them.
    m_showing = true;
    QItemSelectionModel *selection = m_view->selectionModel();
    selection->clearSelection();
    const int row = model->CurrentRow();
    // Back in single mode the cursor's row is highlighted again; a negative row means there is no
    // current record to show.
    if (!on && row >= 0)
        selection->select(
            model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_showing = false;
}

int TKDbGridSelection::SelectedCount() const
{
    return m_multiSelect ? int(m_rows.size()) : 0;
}

QList<TBookmark> TKDbGridSelection::SelectedRows() const
{
    return m_multiSelect ? m_rows : QList<TBookmark>();
}

bool TKDbGridSelection::CurrentRowSelected() const
{
    TKDataSet *ds = SelectionDataSet();
    if (!m_multiSelect || !ds || !ds->Active() || ds->IsEmpty())
        return false;
    return m_rows.contains(ds->GetBookmark());
}

void TKDbGridSelection::SetCurrentRowSelected(bool selected)
{
    TKDataSet *ds = SelectionDataSet();
    if (!m_multiSelect || !ds || !ds->Active() || ds->IsEmpty())
        return;
    const TBookmark current = ds->GetBookmark();
    // A record without a valid bookmark could not be found again later, so it is not picked.
    if (!current.IsValid())
        return;
    const bool present = m_rows.contains(current);
    if (selected == present)
        return;
    if (selected) {
        // The new row goes to the end and is then sorted into place: with records 2 and 7 picked,
        // adding 4 gives 2, 7, 4 and then 2, 4, 7.
        m_rows.append(current);
        SortRows();
    } else {
        m_rows.removeAll(current);
    }
    ShowSelection();
}

void TKDbGridSelection::ClearSelection()
{
    if (!m_multiSelect)
        return;
    m_rows.clear();
    // With m_rows empty this selects an empty range with ClearAndSelect, which removes the
    // highlight.
    ShowSelection();
}

void TKDbGridSelection::SelectAll()
{
    TKDataSet *ds = SelectionDataSet();
    if (!m_multiSelect || !ds || !ds->Active())
        return;
    m_rows.clear();
    const int count = ds->RecordCount();
    m_rows.reserve(count);
    // Walking the record indexes upwards yields the bookmarks in record order already, so no
    // SortRows is needed.
    for (int i = 0; i < count; ++i)
        m_rows.append(ds->BookmarkAt(i));
    ShowSelection();
}

bool TKDbGridSelection::RefreshSelection()
{
    TKDataSet *ds = SelectionDataSet();
    const qsizetype before = m_rows.size();
    // A closed dataset has no rows to check the bookmarks against, so all of them go. In single
    // mode the list is empty anyway and the result is false.
    if (!ds || !ds->Active())
        m_rows.clear();
    else
        m_rows.removeIf([ds](const TBookmark &b) { return !ds->BookmarkValid(b); });
    const bool dropped = m_rows.size() != before;
    if (dropped)
        ShowSelection();
    return dropped;
}

void TKDbGridSelection::ViewSelectionChanged(const QItemSelection &, const QItemSelection &)
{
    // Single mode keeps no bookmarks; under m_showing the change comes from this class itself; and
    // during a model change BookmarkAt could give the bookmark of a different row than the one the
    // view means.
    if (!m_multiSelect || m_showing || m_modelChanging > 0)
        return;
    TKDataSet *ds = SelectionDataSet();
    TKDataSetModel *model = Model();
    if (!ds || !model || !ds->Active())
        return;
    // A click, a Ctrl+click or a Shift+click of the user: the view's selection is the truth.
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    QList<int> recIndexes;
    recIndexes.reserve(rows.size());
    for (const QModelIndex &index : rows)
        recIndexes.append(index.row());
    // selectedRows() follows the order of the selection ranges, not of the rows: a click on row 7
    // and a Ctrl+click on row 3 can come as 7, 3 and are put back to 3, 7.
    std::sort(recIndexes.begin(), recIndexes.end());
    m_rows.clear();
    m_rows.reserve(recIndexes.size());
    for (int row : std::as_const(recIndexes)) {
        const TBookmark b = ds->BookmarkAt(row);
        if (b.IsValid())
            m_rows.append(b);
    }
}

void TKDbGridSelection::BeginModelChange()
{
    // A counter rather than a flag, because changes can nest: 0, 1, 2, 1, 0, and only the last end
    // restores the selection.
    ++m_modelChanging;
}

void TKDbGridSelection::EndModelChange()
{
    // An end without a counted begin must not take the counter to -1, or the next begin would
    // bring it just to 0 and the guard would be off during that change.
    if (m_modelChanging > 0)
        --m_modelChanging;
    if (m_modelChanging == 0 && m_multiSelect) {
        // Rows deleted or filtered out meanwhile are no longer the user's selection.
        if (TKDataSet *ds = SelectionDataSet(); ds && ds->Active())
            m_rows.removeIf([ds](const TBookmark &b) { return !ds->BookmarkValid(b); });
        else
            m_rows.clear();
        // A changed sort order of the dataset moves the records, so the bookmarks are put in order
        // again even when none was dropped.
        SortRows();
        ShowSelection();
    }
}

void TKDbGridSelection::SortRows()
{
    TKDataSet *ds = SelectionDataSet();
    if (!ds || !ds->Active())
        return;
    // Rows that cannot be reached keep their place at the front; RefreshSelection drops them.
    std::stable_sort(m_rows.begin(), m_rows.end(), [ds](const TBookmark &a, const TBookmark &b) {
        return ds->RecIndexOf(a) < ds->RecIndexOf(b);
    });
}

void TKDbGridSelection::ShowSelection()
{
    TKDataSetModel *model = Model();
    TKDataSet *ds = SelectionDataSet();
    // Nothing is lost by leaving here during a change: EndModelChange calls this again once the
    // counter is back at 0.
    if (!model || !m_view || m_modelChanging > 0)
        return;
    QItemSelectionModel *selection = m_view->selectionModel();
    const int columns = model->columnCount();
    QItemSelection shown;
    if (ds && ds->Active() && columns > 0) {
        QList<int> recIndexes;
        recIndexes.reserve(m_rows.size());
        for (const TBookmark &b : std::as_const(m_rows)) {
            const int row = ds->RecIndexOf(b);
            // A bookmark without a row in the model is skipped for display only; it stays in
            // m_rows.
            if (row >= 0 && row < model->rowCount())
                recIndexes.append(row);
        }
        std::sort(recIndexes.begin(), recIndexes.end());
        // One range per run of adjacent rows keeps "select all" of a large table cheap.
        qsizetype i = 0;
        while (i < recIndexes.size()) {
            qsizetype j = i;
            // Rows 2, 3, 4, 8 give the ranges 2 to 4 and 8 to 8. The comparison is <= so that a
            // repeated row number stays within its run.
            while (j + 1 < recIndexes.size() && recIndexes[j + 1] <= recIndexes[j] + 1)
                ++j;
            // The select call below does not pass the Rows flag, so each range spans the columns
            // from first to last itself.
            shown.select(model->index(recIndexes[i], 0), model->index(recIndexes[j], columns - 1));
            i = j + 1;
        }
    }
    m_showing = true;
    // Replaces the old highlight in one step; with no dataset open, shown is empty and the
    // highlight is just cleared.
    selection->select(shown, QItemSelectionModel::ClearAndSelect);
    m_showing = false;
}
