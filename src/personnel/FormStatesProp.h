#pragma once
// The record dialog of a status: code, name and notes above the colour and font marking that
// the employees register gives the rows of employees with this status.

#include "DbColorDialogTemplate.h"

class QGridLayout;
class QLabel;
class TKDbEdit;
class TKDbMemo;

class TFormStatesProp : public TDbColorDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormStatesProp(QWidget *parent = nullptr);
    ~TFormStatesProp() override;

    // Children of the dialog, owned by it.
    QLabel *lbId = nullptr;
    QLabel *lbName = nullptr;
    QLabel *lbNotes = nullptr;
    TKDbEdit *deId = nullptr; // "id", read-only, skipped by Tab
    TKDbEdit *deName = nullptr; // "name", focused first
    TKDbMemo *deNotes = nullptr; // "notes"

protected:
    void InitFormData() override;
    // The layout of PropertyPanel; descendants add their rows below the notes.
    QGridLayout *PropertyLayout() const { return m_layout; }

private:
    QGridLayout *m_layout = nullptr; // owned by PropertyPanel
};
