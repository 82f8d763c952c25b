#pragma once
// The ready record dialog of a table with an id, a name and notes.

#include "DbDialogTemplate.h"

class QLabel;
class TKDbEdit;
class TKDbMemo;

class TFormDbEditor : public TDbDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormDbEditor(QWidget *parent = nullptr);
    ~TFormDbEditor() override;

    // Children of the dialog, owned by it.
    QLabel *lbId = nullptr;
    QLabel *lbName = nullptr;
    QLabel *lbNotes = nullptr;
    TKDbEdit *deId = nullptr; // "ID", read-only
    TKDbEdit *deName = nullptr; // "NAME", focused first
    TKDbMemo *deNotes = nullptr; // "NOTES"; Enter moves on

protected:
    void InitFormData() override;
};
