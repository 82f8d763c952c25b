#pragma once
// The table model of a dataset for QTableView: one column per visible field, in field order; one
// row per visible record. Display text, alignment and headers come from the fields; the current
// record and the view's current row follow each other. Rows appended by a progressive read are
// shown a batch at a time once the model holds more than a screen: a view lays itself out and
// repaints for every batch, which for every block read would cost as much as the read itself.

#include "KDataLink.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>
#include <vector>

class TKDataSetModel : public QAbstractTableModel, public TKDataLink
{
    Q_OBJECT
public:
    explicit TKDataSetModel(QObject *parent = nullptr);
    explicit TKDataSetModel(TKDataSet *dataSet, QObject *parent = nullptr);
    ~TKDataSetModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    TKField *FieldOfColumn(int column) const;
    int ColumnOfField(const TKField *field) const; // -1 when not shown
    // The model row of the current record, -1 when none.
    int CurrentRow() const;

    // The view's selection model to keep in step (not owned): the dataset's current record
    // becomes the current row (selected with the flags), and a current row picked in the view
    // moves the dataset there.
    void SetSelectionModel(QItemSelectionModel *selectionModel);
    QItemSelectionModel *SelectionModel() const { return m_selection; }
    void SetCursorSelectionFlags(QItemSelectionModel::SelectionFlags flags) { m_flags = flags; }
    // A column title other than the field's display label (empty: the label again).
    void SetColumnTitle(const TKField *field, const QString &title);

Q_SIGNALS:
    // The dataset's current record moved (row -1: none).
    void currentRowChanged(int row);

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TKField *field) override;
    void LayoutChanged() override;
    void EditingChanged() override;
    void RowAboutToBeInserted(int recIndex) override;
    void RowInserted(int recIndex) override;
    void RowAboutToBeRemoved(int recIndex) override;
    void RowRemoved(int recIndex) override;
    void RowChanged(int recIndex) override;
    void RowsAboutToBeAppended(int first, int last) override;
    void RowsAppended(int first, int last) override;
    void ReadingChanged() override;

private:
    void Reset();
    void RebuildColumns();
    void SyncSelection();
    void ViewCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    // Announces the appended rows not shown yet; every other change of the dataset comes after
    // them, so its record indexes mean the same to the views.
    void ShowAppendedRows();

    std::vector<TKField *> m_columns; // fields of the dataset
    QHash<const TKField *, QString> m_titles;
    int m_rows = 0;
    bool m_inserting = false; // between the two calls of an insert or removal
    bool m_removing = false;
    bool m_appending = false;
    int m_pendingRows = 0; // appended to the dataset, not yet to the model
    QTimer m_showTimer; // shows the pending rows
    int m_lastRow = -1;
    bool m_syncing = false;
    QPointer<QItemSelectionModel> m_selection;
    QMetaObject::Connection m_selectionConnection;
    QItemSelectionModel::SelectionFlags m_flags
        = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
};
