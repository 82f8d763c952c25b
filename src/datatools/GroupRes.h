#pragma once
// The grouping of a dataset: groups of records whose group fields show the same texts, letter
// case aside, with per group the sum, minimum, maximum, average or count of chosen number
// fields; shown as a table and as bars, one bar set per group.

#include "GroupParams.h"
#include "StatCalc.h"
#include "StatResultForm.h"

class TKDbCustomEditor;

class TFormGroupRes : public TStatResultTemplate
{
    Q_OBJECT
public:
    explicit TFormGroupRes(QWidget *parent = nullptr);
    ~TFormGroupRes() override;

    // Groups every record of the dataset by the parameters under the progress window (one step
    // per record, then one for the table and one for the chart), with the dataset's controls
    // disabled and its cursor left where it is. False when the user cancelled. Raises
    // EKadrixException when a parameter names a field the dataset lacks.
    bool Prepare(TKDataSet &dataSet, const TGroupingParams &params);
    const TGroupingTable &Table() const { return m_table; }

protected:
    // The result columns sort by their values, whatever their display format.
    bool SortValue(int key, int column, double &value) const override;

private:
    TGroupingTable m_table;
};

// The parameter dialog over the editor's dataset with the remembered parameters; on OK they are
// remembered and the result window follows. Failures are reported.
void ShowGrouping(TKDbCustomEditor &Editor);
