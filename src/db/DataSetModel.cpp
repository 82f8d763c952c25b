/*
 * Presents a dataset to Qt views as a table whose cells are read from the fields on demand, so the
 * model itself holds only the column list, titles and row counts. Dataset notifications arrive in
 * pairs around each insert, removal or append and are turned into Qt's begin/end calls; when a
 * pair does not fit the known row count, the model resets instead. Appended rows may wait in a
 * pending count, and handlers that use record indexes or the current record show them first. The
 * current row travels both ways between dataset and selection model, with one flag stopping the
 * echo.
 */
#include "DataSetModel.h"

#include <algorithm>

#include "DbLog.h"
#include "ExceptHandler.h"
#include "KDataSet.h"
#include "KField.h"

namespace {
// Appended rows are shown at once while the model holds fewer rows than this (more than a
// screen of any view), later at most this often.
constexpr int kShowAtOnceRows = 256;
constexpr int kShowAppendedMs = 400;
} // namespace

TKDataSetModel::TKDataSetModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(kShowAppendedMs);
    connect(&m_showTimer, &QTimer::timeout, this, &TKDataSetModel::ShowAppendedRows);
}

TKDataSetModel::TKDataSetModel(TKDataSet *dataSet, QObject *parent)
    : TKDataSetModel(parent)
{
    SetDataSet(dataSet);
}

TKDataSetModel::~TKDataSetModel()
{
    // The selection model is not owned and may outlive this object; disconnecting here keeps its
    // signal from arriving while the members are already being destroyed.
    if (m_selectionConnection)
        disconnect(m_selectionConnection);
}

int TKDataSetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children, so only the root reports
    // rows. Pending rows are left out until they are announced.
    return parent.isValid() ? 0 : m_rows;
}

int TKDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TKDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= int(m_columns.size()) || !Active())
        return QVariant();
    const TKField *f = m_columns[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return f->DisplayTextAt(index.row());
    case Qt::EditRole:
        return f->ValueAt(index.row());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(int(f->Alignment() | Qt::AlignVCenter));
    default:
        return QVariant();
    }
}

QVariant TKDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < m_rows)
            return section + 1;
        return QVariant();
    }
    if (section < 0 || section >= int(m_columns.size()))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const TKField *f = m_columns[size_t(section)];
        const auto title = m_titles.constFind(f);
        return title != m_titles.constEnd() ? *title : f->DisplayLabel();
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(int(Qt::AlignCenter));
    default:
        return QVariant();
    }
}

void TKDataSetModel::SetColumnTitle(const TKField *field, const QString &title)
{
    // Titles are keyed by field, not by column number, so they survive a rebuild of the columns. A
    // title for a field not shown is kept without a signal.
    if (title.isEmpty())
        m_titles.remove(field);
    else
        m_titles.insert(field, title);
    const auto it = std::find(m_columns.begin(), m_columns.end(), field);
    if (it != m_columns.end()) {
        const int column = int(it - m_columns.begin());
        Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    }
}

TKField *TKDataSetModel::FieldOfColumn(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)] : nullptr;
}

int TKDataSetModel::ColumnOfField(const TKField *field) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i] == field)
            return int(i);
    return -1;
}

int TKDataSetModel::CurrentRow() const
{
    if (!Active() || DataSet()->State() == TDataSetState::dsInsert)
        return -1;
    // RecNo counts from 1: record 5 is row 4, and 0 gives -1. A record still among the pending
    // rows lies beyond m_rows and also gives -1.
    const int row = DataSet()->RecNo() - 1;
    return row >= 0 && row < m_rows ? row : -1;
}

void TKDataSetModel::SetSelectionModel(QItemSelectionModel *selectionModel)
{
    if (m_selectionConnection)
        disconnect(m_selectionConnection);
    m_selectionConnection = {};
    m_selection = selectionModel;
    if (selectionModel) {
        m_selectionConnection = connect(selectionModel, &QItemSelectionModel::currentChanged, this,
            &TKDataSetModel::ViewCurrentChanged);
        SyncSelection();
    }
}

void TKDataSetModel::RebuildColumns()
{
    m_columns.clear();
    if (!Active())
        return;
    for (TKField *f : DataSet()->Fields())
        if (f->Visible())
            m_columns.push_back(f);
}

void TKDataSetModel::Reset()
{
    // The loaded count taken below starts afresh, so rows left pending would be counted twice when
    // the timer fired.
    m_showTimer.stop();
    m_pendingRows = 0;
    m_appending = false;
    beginResetModel();
    RebuildColumns();
    m_rows = Active() ? DataSet()->LoadedRecordCount() : 0; // rows still read come appended
    endResetModel();
    // Forgetting the last row makes SyncSelection emit currentRowChanged for a current record even
    // if its number is the same as before the reset.
    m_lastRow = -1;
    SyncSelection();
}

void TKDataSetModel::SyncSelection()
{
    const int row = CurrentRow();
    if (m_selection && !m_syncing && m_selection->model() == this) {
        m_syncing = true;
        if (row < 0) {
            m_selection->clearCurrentIndex();
        } else {
            // The view's column is kept, clamped to the existing ones: no current index (-1)
            // becomes 0, and column 5 of a model with three columns becomes 2.
            const int column = qBound(
                0, m_selection->currentIndex().column(), qMax(0, int(m_columns.size()) - 1));
            if (!m_columns.empty() && m_selection->currentIndex().row() != row)
                m_selection->setCurrentIndex(index(row, column), m_flags);
        }
        m_syncing = false;
    }
    // This stands outside the guard above, so listeners hear of a new row even without a selection
    // model or while the view is moving the dataset.
    if (row != m_lastRow) {
        m_lastRow = row;
        Q_EMIT currentRowChanged(row);
    }
}

void TKDataSetModel::ViewCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    Q_UNUSED(previous)
    if (m_syncing || !current.isValid() || !Active() || current.row() == CurrentRow())
        return;
    // Moving the dataset can call back into SyncSelection; the flag keeps that from changing the
    // view's selection midway. Both handlers swallow their exception, so the flag is cleared after
    // a failure too.
    m_syncing = true;
    try {
        DataSet()->SetRecNo(current.row() + 1);
    } catch (const EAbort &) {
        // a handler ended it silently
    } catch (const std::exception &e) {
        HandleExcept(e, DataSet(), QStringLiteral("Ошибка перехода к другой записи!"));
    }
    m_syncing = false;
    SyncSelection(); // the dataset may have stayed where it was
}

void TKDataSetModel::ActiveChanged()
{
    Reset();
}

void TKDataSetModel::DataSetChanged()
{
    Reset();
}

void TKDataSetModel::DataSetScrolled()
{
    // Must come first: with 300 rows shown and 200 pending, record 401 is row 400, which
    // CurrentRow reports as -1 until m_rows has grown to 500.
    ShowAppendedRows();
    SyncSelection();
}

void TKDataSetModel::RecordChanged(TKField *field)
{
    Q_UNUSED(field)
    ShowAppendedRows();
    const int row = CurrentRow();
    if (row < 0 || m_columns.empty())
        return;
    // the whole row: calculated and lookup columns follow the field that changed
    Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void TKDataSetModel::LayoutChanged()
{
    ShowAppendedRows();
    std::vector<TKField *> before = m_columns;
    std::vector<TKField *> now;
    if (Active())
        for (TKField *f : DataSet()->Fields())
            if (f->Visible())
                now.push_back(f);
    // A different set or order of visible fields changes the columns themselves, which needs a
    // reset; otherwise repainting headers and cells is enough and the selection stays.
    if (now != before) {
        Reset();
        return;
    }
    // labels, formats or alignment
    if (!m_columns.empty()) {
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
        if (m_rows > 0)
            Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
    }
}

void TKDataSetModel::EditingChanged()
{
    ShowAppendedRows();
    SyncSelection();
}

void TKDataSetModel::RowAboutToBeInserted(int recIndex)
{
    ShowAppendedRows();
    // An index equal to m_rows is valid and means insertion after the last row.
    if (recIndex < 0 || recIndex > m_rows)
        return; // RowInserted resets
    beginInsertRows(QModelIndex(), recIndex, recIndex);
    m_inserting = true;
}

void TKDataSetModel::RowInserted(int recIndex)
{
    // No insertion was begun, so endInsertRows would be unpaired; the reset takes the new count
    // from the dataset.
    if (!m_inserting)
        return Reset();
    m_inserting = false;
    ++m_rows;
    endInsertRows();
    Q_UNUSED(recIndex)
}

void TKDataSetModel::RowAboutToBeRemoved(int recIndex)
{
    ShowAppendedRows();
    if (recIndex < 0 || recIndex >= m_rows)
        return;
    // Qt needs the begin call while the row still counts; m_rows drops only in RowRemoved, just
    // before the matching end call.
    beginRemoveRows(QModelIndex(), recIndex, recIndex);
    m_removing = true;
}

void TKDataSetModel::RowRemoved(int recIndex)
{
    if (!m_removing)
        return Reset();
    m_removing = false;
    --m_rows;
    endRemoveRows();
    Q_UNUSED(recIndex)
}

void TKDataSetModel::RowChanged(int recIndex)
{
    ShowAppendedRows();
    if (recIndex < 0 || recIndex >= m_rows || m_columns.empty())
        return;
    Q_EMIT dataChanged(index(recIndex, 0), index(recIndex, int(m_columns.size()) - 1));
}

// With 300 rows shown and 200 pending, the next block has to start at 500; a gap, an overlap or an
// empty range leaves the flag false.
void TKDataSetModel::RowsAboutToBeAppended(int first, int last)
{
    // RowsAppended resets when the rows do not follow those the model knows of
    m_appending = first == m_rows + m_pendingRows && last >= first;
}

void TKDataSetModel::RowsAppended(int first, int last)
{
    if (!m_appending)
        return Reset();
    m_appending = false;
    m_pendingRows += last - first + 1;
    // The test looks at rows already shown: at 200, a block of 200 appears at once and makes 400,
    // and the next one waits. A running timer is not restarted, so steady blocks cannot keep
    // postponing the display.
    if (m_rows < kShowAtOnceRows)
        ShowAppendedRows();
    else if (!m_showTimer.isActive())
        m_showTimer.start();
}

void TKDataSetModel::ReadingChanged()
{
    ShowAppendedRows(); // the read ended: the last rows at once
}

void TKDataSetModel::ShowAppendedRows()
{
    m_showTimer.stop();
    if (m_pendingRows <= 0)
        return;
    // Qt takes an inclusive range: 300 shown and 200 pending announce rows 300 to 499. The early
    // return above avoids an inverted range when nothing is pending.
    beginInsertRows(QModelIndex(), m_rows, m_rows + m_pendingRows - 1);
    m_rows += m_pendingRows;
    m_pendingRows = 0;
    endInsertRows();
}
