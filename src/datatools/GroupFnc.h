#pragma once
// The choice of one result column: a number field (the same one may be chosen again for another
// function) and one of the five functions, the first preselected. OK needs both.

#include "DialogTemplate.h"

class QComboBox;
class QLabel;
class TKDataSet;

class TFormGroupFnc : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormGroupFnc(QWidget *parent = nullptr);
    ~TFormGroupFnc() override;

    // Children, owned by the dialog.
    QLabel *lbField = nullptr;
    QComboBox *cbField = nullptr;
    QLabel *lbFunction = nullptr;
    QComboBox *cbFunction = nullptr;

    // The number fields of the dataset.
    void SetFields(const TKDataSet &dataSet);
    // Empty without a choice.
    QString FieldName() const;
    // The chosen function (TGroupFunction); -1 without a choice.
    int Function() const;

    bool CheckDialogValues() override;

private:
    void UpdateOkButton();
};
