#pragma once
// The choice of the fields of the whole-record statistics: one row per statistics field of the
// record editor that the dataset has, ticked when it is in the current list; "Продолжить" while
// at least one row is ticked.

#include "DialogTemplate.h"

class QLabel;
class TKDataSet;
class TKDbCustomEditor;
class TKSortListView;

class TFormStatPrm : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormStatPrm(QWidget *parent = nullptr);
    ~TFormStatPrm() override;

    // Children, owned by the dialog.
    QLabel *lbFields = nullptr;
    TKSortListView *lvFields = nullptr;

    // Rows for the names of statisticFields (separated by ',' or ';') the dataset has, ticked
    // when the name is one of current (exact match).
    void SetFields(
        const TKDataSet &dataSet, const QString &statisticFields, const QString &current);
    // The ticked field names joined with ";".
    QString PickedFields() const;

private:
    void UpdateOkButton();
};

// The dialog over the editor's statistics fields; false when cancelled, else Picked holds the
// chosen list.
bool PickStatisticFields(TKDbCustomEditor &Editor, const QString &Fields, QString &Picked);
