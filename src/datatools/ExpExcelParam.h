#pragma once
// The column-properties dialog of the Excel export ("Параметры поля"): the header text, the
// alignment of the data and the width of one column.

#include "DialogTemplate.h"
#include "ExpColumns.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

class TFormExpExcelParam : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormExpExcelParam(QWidget *parent = nullptr);

    // Children of the dialog, owned by it.
    QLabel *lbCaption = nullptr;
    QLineEdit *edCaption = nullptr;
    QLabel *lbAlign = nullptr;
    QComboBox *cbAlign = nullptr;
    QLabel *lbWidth = nullptr;
    QDoubleSpinBox *edWidth = nullptr;

    // The column's values into the controls, and back (the width with two decimals).
    void ShowColumn(const TExpColumn &column);
    void ApplyTo(TExpColumn &column) const;
};
