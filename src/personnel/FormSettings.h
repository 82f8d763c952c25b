#pragma once
// The program settings dialog: the formats and masks of the employees windows, the name
// template of new teams and the two size limits of attachments, shared by every workstation
// through the settings store.

#include "DialogTemplate.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
struct TSystemParameters;

class TFormSettings : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormSettings(QWidget *parent = nullptr);
    ~TFormSettings() override;

    // Children of the dialog, owned by it.
    QGroupBox *gbFormats = nullptr;
    QLineEdit *edDateFmt = nullptr;
    QLineEdit *edDateMask = nullptr;
    QLineEdit *edPhoneMask = nullptr;
    QLineEdit *edPassportMask = nullptr;
    QLineEdit *edTeamTmpl = nullptr;
    QGroupBox *gbFiles = nullptr;
    QSpinBox *edWrnFileSize = nullptr;
    QSpinBox *edMaxFileSize = nullptr;

    // The edits from the values: the five texts, then the two sizes.
    void LoadValues(const TSystemParameters &params);
    // The edits into the values, texts exactly as typed.
    void StoreValues(TSystemParameters &params) const;

protected:
    void InitFormData() override;
};

// The settings command of the main window: the dialog over the data module's values; OK takes
// the edits into them and writes all seven to the settings store.
void ShowSettings();
