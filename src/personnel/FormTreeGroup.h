#pragma once
// The dialog of a team of the employees tree: its code and owner (both read-only), name and
// notes.

#include "DbDialogTemplate.h"

class QLabel;
class TKDbEdit;
class TKDbMemo;

class TFormTreeGroup : public TDbDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormTreeGroup(QWidget *parent = nullptr);
    ~TFormTreeGroup() override;

    // Children of the dialog, owned by it.
    QLabel *lbId = nullptr;
    QLabel *lbOwnerId = nullptr;
    QLabel *lbName = nullptr;
    QLabel *lbNotes = nullptr;
    TKDbEdit *deId = nullptr; // "ID", read-only
    TKDbEdit *deOwnerId = nullptr; // "OWNER_ID", read-only
    TKDbEdit *deName = nullptr; // "NAME", focused first
    TKDbMemo *deNotes = nullptr; // "NOTES"; Enter moves on

protected:
    void InitFormData() override;
};
