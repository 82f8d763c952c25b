#pragma once
// The statistics of a dataset: how many records share each combination of the display texts of
// chosen fields, letter case aside, with the share of all records in percent; shown as a table
// ("Кол-во", "%%") and as a pie with one slice per combination.

#include "StatCalc.h"
#include "StatResultForm.h"

class TKDbCustomEditor;

class TFormStatRes : public TStatResultTemplate
{
    Q_OBJECT
public:
    explicit TFormStatRes(QWidget *parent = nullptr);
    ~TFormStatRes() override;

    // Counts the combinations of the fields over every record of the dataset under the progress
    // window, with the dataset's controls disabled and its cursor left where it is, and fills
    // the table and the pie. False when the user cancelled.
    bool Prepare(TKDataSet &dataSet, const QList<const TKField *> &fields);
    const TStatisticsTable &Table() const { return m_table; }

protected:
    // The count and the share sort by the count.
    bool SortValue(int key, int column, double &value) const override;

private:
    TStatisticsTable m_table;
};

// The statistics of the fields (names separated by ',' or ';'; those the editor's dataset lacks
// are left out) in the result window, captioned with the editor's object description. Failures
// are reported; nothing is shown when the user cancels the pass.
void ShowStatistics(TKDbCustomEditor &Editor, const QString &FieldList);
