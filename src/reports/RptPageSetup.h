#pragma once
// The page setup of a report: the paper (a standard size or a size of its own), the orientation
// and the four margins, in millimetres.

#include "DialogTemplate.h"
#include "RptTemplate.h"

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

class TFormRptPageSetup : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormRptPageSetup(QWidget *parent = nullptr);
    ~TFormRptPageSetup() override;

    void SetPageSetup(const TRptPageSetup &setup);
    TRptPageSetup PageSetup() const;

    // Children, owned by the dialog.
    QComboBox *PaperCombo = nullptr;
    QDoubleSpinBox *WidthSpin = nullptr;
    QDoubleSpinBox *HeightSpin = nullptr;
    QRadioButton *PortraitRadio = nullptr;
    QRadioButton *LandscapeRadio = nullptr;
    QDoubleSpinBox *LeftSpin = nullptr;
    QDoubleSpinBox *TopSpin = nullptr;
    QDoubleSpinBox *RightSpin = nullptr;
    QDoubleSpinBox *BottomSpin = nullptr;

    // The margins leave at least 10 mm each way.
    bool CheckDialogValues() override;

private:
    void paperChanged();
    void orientationChanged();
};
