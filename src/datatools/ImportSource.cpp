/*
 * Presents a worksheet to Qt views as a read-only table. SetSheet computes the captions and the
 * offsets of the used range, and the other methods translate model positions through them, so no
 * cell text except the captions is copied.
 */
#include "ImportSource.h"

TImportSourceModel::TImportSourceModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

TImportSourceModel::~TImportSourceModel() = default;

void TImportSourceModel::SetSheet(std::shared_ptr<const TXlsxSheet> sheet, bool firstRowNames)
{
    // The reset brackets all the changes, since attached views must drop their old indexes and
    // counts.
    beginResetModel();
    m_sheet = std::move(sheet);
    m_captions.clear();
    m_rows = 0;
    m_firstRow = 0;
    m_firstColumn = 0;
    if (m_sheet && !m_sheet->IsEmpty()) {
        m_firstColumn = m_sheet->FirstColumn();
        // Both ends count: first column 2 and last column 4 give three columns.
        const int columns = m_sheet->LastColumn() - m_firstColumn + 1;
        for (int c = 0; c < columns; ++c) {
            QString caption;
            if (firstRowNames)
                caption = m_sheet->Text(m_sheet->FirstRow(), m_firstColumn + c).trimmed();
            // The number counts from the first used column, so it can differ from the column's
            // place on the sheet.
            if (caption.isEmpty())
                caption = QStringLiteral("Column %1").arg(c + 1);
            m_captions << caption;
        }
        m_firstRow = m_sheet->FirstRow() + (firstRowNames ? 1 : 0);
        // A sheet holding nothing but its caption row gives 0 rows.
        m_rows = std::max(0, m_sheet->LastRow() - m_firstRow + 1);
    }
    endResetModel();
}

void TImportSourceModel::Clear()
{
    SetSheet(nullptr, false);
}

double TImportSourceModel::ColumnWidth(int column) const
{
    return m_sheet ? m_sheet->ColumnWidth(m_firstColumn + column) : 0;
}

QString TImportSourceModel::Text(int row, int column) const
{
    // Positions outside the table give an empty text and never reach the sheet.
    if (!m_sheet || row < 0 || row >= m_rows || column < 0 || column >= m_captions.size())
        return QString();
    return m_sheet->Text(m_firstRow + row, m_firstColumn + column);
}

int TImportSourceModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent must give 0.
    return parent.isValid() ? 0 : m_rows;
}

int TImportSourceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_captions.size());
}

QVariant TImportSourceModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return Text(index.row(), index.column());
}

QVariant TImportSourceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Numbers the model rows from 1; SheetRow gives the place on the sheet.
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_captions.value(section);
}
