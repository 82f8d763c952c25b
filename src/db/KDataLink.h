#pragma once
// An observer of a dataset: grids and data-aware controls derive from it and are told what
// changed. While the dataset's controls are disabled only ActiveChanged is delivered; the rest
// is gathered into one DataSetChanged when the controls are enabled again.

#include <QtGlobal>

class TKDataSet;
class TKField;

class TKDataLink
{
public:
    TKDataLink() = default;
    virtual ~TKDataLink(); // leaves the dataset's list
    TKDataLink(const TKDataLink &) = delete;
    TKDataLink &operator=(const TKDataLink &) = delete;

    TKDataSet *DataSet() const { return m_dataSet; } // not owned
    void SetDataSet(TKDataSet *dataSet); // calls ActiveChanged
    bool Active() const; // bound to an open dataset
    bool Editing() const; // the dataset is in edit or insert state

protected:
    friend class TKDataSet;
    friend struct TDataSetData;
    // Opened or closed (also when the dataset is destroyed: DataSet() is then null).
    virtual void ActiveChanged() { }
    // Everything may have changed: rows, their order and values (open, requery, filter).
    virtual void DataSetChanged() { }
    // The current record moved to another one.
    virtual void DataSetScrolled() { }
    // A field of the current record changed its value; null: the whole record (post, cancel).
    virtual void RecordChanged(TKField *field) { Q_UNUSED(field) }
    // Fields were added or removed, or a field's visibility, label or format changed.
    virtual void LayoutChanged() { }
    // The dataset entered or left edit or insert state.
    virtual void EditingChanged() { }
    // Exact row changes, by record index (RecNo() - 1) at the time of the change: a posted
    // insert, a deleted record, a posted edit. The "about to" calls come while the rows are
    // still as they were.
    virtual void RowAboutToBeInserted(int recIndex) { Q_UNUSED(recIndex) }
    virtual void RowInserted(int recIndex) { Q_UNUSED(recIndex) }
    virtual void RowAboutToBeRemoved(int recIndex) { Q_UNUSED(recIndex) }
    virtual void RowRemoved(int recIndex) { Q_UNUSED(recIndex) }
    virtual void RowChanged(int recIndex) { Q_UNUSED(recIndex) }
    // Rows read by a progressive read were appended at the end, record indexes first..last.
    virtual void RowsAboutToBeAppended(int first, int last)
    {
        Q_UNUSED(first)
        Q_UNUSED(last)
    }
    virtual void RowsAppended(int first, int last)
    {
        Q_UNUSED(first)
        Q_UNUSED(last)
    }
    // A progressive read ended (every row read, stopped or failed).
    virtual void ReadingChanged() { }
    // Before a post: a control writes the text it holds into its field.
    virtual void UpdateData() { }

private:
    TKDataSet *m_dataSet = nullptr;
};
