#pragma once
// The source table of the import wizard: the used range of a workbook's first sheet as a
// read-only table model, one column per sheet column, one row per sheet row after the caption
// row (when the first row holds the column names). Texts come from the sheet when a view asks.

#include "XlsxReader.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <memory>

class TImportSourceModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TImportSourceModel(QObject *parent = nullptr);
    ~TImportSourceModel() override;

    // Shows the sheet; the captions are the cells of its first row when firstRowNames, else
    // "Column %d" with the column number from 1 (an empty caption cell is named so too).
    void SetSheet(std::shared_ptr<const TXlsxSheet> sheet, bool firstRowNames);
    void Clear();

    const TXlsxSheet *Sheet() const { return m_sheet.get(); }
    const QStringList &Captions() const { return m_captions; }
    // The sheet's width of the column, in characters.
    double ColumnWidth(int column) const;
    // The row's number on the sheet.
    int SheetRow(int row) const { return m_firstRow + row; }
    QString Text(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const TXlsxSheet> m_sheet;
    QStringList m_captions;
    int m_firstRow = 0; // the sheet row of model row 0
    int m_firstColumn = 0; // the sheet column of model column 0
    int m_rows = 0;
};
