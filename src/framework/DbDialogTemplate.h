#pragma once
// The dialog of one record: the plain dialog with a data source bound to the edited dataset.
// On its first show every data-aware control is prepared (hint, read-only state and colour,
// maximum length, bold captions of required fields, label Tag styles); OK writes what the
// controls still hold and refuses to close while a required field is empty; closing without OK
// is refused while the Cancel button is disabled (changes in dependent tables were saved).
//
// The window that shows the dialog points DataSource at the dataset (already in edit or insert
// state, or in browse state for viewing) and sets the caption before the first show.

#include "DialogTemplate.h"

class TKDataSource;
class TKDbControl;
class TKField;

class TDbDialogTemplate : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TDbDialogTemplate(QWidget *parent = nullptr);
    ~TDbDialogTemplate() override;

    // Owned by the dialog; AutoEdit is off: the controls never start an edit themselves.
    TKDataSource *DataSource = nullptr;

    // DataSource's dataset is set and in edit or insert state.
    bool Editing() const;
    // The field of DataSource's dataset with that name; null when there is none.
    TKField *FindDataField(const QString &name) const;

    // The base check, then the controls' pending texts are written and the required fields
    // checked; the first failure is shown to the user and focused.
    bool CheckDialogValues() override;
    void done(int result) override;

    // The helpers below over the whole dialog.
    void PrepareControls();
    bool UpdateControls();
    bool CheckRequiredFields();

protected:
    void InitFormVariables() override;
    void InitFormData() override;
    bool FormCloseQuery() override;

    // The hooks of the first show, in this order: BeforePrepare, the preparation, AfterPrepare
    // (also when the preparation failed), UpdateButtons (in every case).
    virtual void BeforePrepare(bool editing);
    virtual void AfterPrepare(bool editing);
    // OK is visible and enabled exactly while editing.
    virtual void UpdateButtons();

private:
    int m_closingResult;
};

// The data-aware control of a widget bound to a data source that has a dataset; null otherwise.
TKDbControl *BoundDbControl(QWidget *widget);

// Data-aware control helpers, over every control inside the container, nested controls first.
//
// Prepares each control: its hint (the field's label, with the key that clears it), read-only
// state (also when the field is missing or read-only or its dataset is not being edited) with
// the parent's colour, or the window colour when editable; a text field's size as its maximum
// length; and each label's font: a positive "Tag" property gives its styles (1 bold, 2 italic,
// 4 underline, 8 strike-out), else it is bold exactly when its buddy's field is required.
void PrepareDbControls(QWidget *container);
// Writes what the controls hold into their fields; false (after an error message, with the
// control focused) when a text is not a value of its field.
bool UpdateDbControls(QWidget *container);
// True when every required field of a data-aware control is filled (for lookup controls: with
// an entry of its list); else the first failure is shown and its control focused.
bool CheckDbRequiredFields(QWidget *container);
