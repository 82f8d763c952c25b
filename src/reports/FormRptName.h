#pragma once
// The properties of a report in the catalogue ("Свойства отчета"): its name and its description,
// bound to the catalogue's record.

#include "DbDialogTemplate.h"

class QLabel;
class TKDbEdit;

class TFormRptName : public TDbDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormRptName(QWidget *parent = nullptr);
    ~TFormRptName() override;

    // Children of the dialog, owned by it.
    QLabel *lbName = nullptr;
    TKDbEdit *deName = nullptr; // "name"
    QLabel *lbNotes = nullptr;
    TKDbEdit *deNotes = nullptr; // "notes"

protected:
    void InitFormData() override;
};
