/*
 * Lets the user edit a TRptPageSetup in a dialog. SetPageSetup spreads a setup over the widgets
 * and PageSetup builds one from them; in between, the widgets are the only store. A change of
 * paper or orientation runs both in turn, so the size fields show what ApplyPaper made of the
 * choice.
 */
#include "RptPageSetup.h"

#include "MessageBoxes.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// One decimal means that a value is rounded to tenths when set: 12.34 becomes 12.3. The parent
// owns the spin box.
QDoubleSpinBox *millimetres(QWidget *parent, const char *name, double max)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setDecimals(1);
    spin->setRange(0, max);
    spin->setSingleStep(1);
    spin->setSuffix(QStringLiteral(" мм"));
    return spin;
}

} // namespace

TFormRptPageSetup::TFormRptPageSetup(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormRptPageSetup"));
    setWindowTitle(QStringLiteral("Параметры страницы"));
    auto *layout = new QVBoxLayout(ClientArea());

    auto *paperBox = new QGroupBox(QStringLiteral("Бумага"), ClientArea());
    auto *paper = new QFormLayout(paperBox);
    PaperCombo = new QComboBox(paperBox);
    PaperCombo->setObjectName(QStringLiteral("PaperCombo"));
    for (const char *name : { "A3", "A4", "A5", "Letter", "Legal" })
        PaperCombo->addItem(QLatin1String(name), QLatin1String(name));
    // The data, not the visible text, becomes Paper and is compared in SetPageSetup. This entry
    // has to stay last, because an unknown paper falls back to the last one.
    PaperCombo->addItem(QStringLiteral("Другой размер"), QStringLiteral("Custom"));
    paper->addRow(QStringLiteral("Размер:"), PaperCombo);
    WidthSpin = millimetres(paperBox, "WidthSpin", 2000);
    WidthSpin->setMinimum(30);
    HeightSpin = millimetres(paperBox, "HeightSpin", 2000);
    HeightSpin->setMinimum(30);
    paper->addRow(QStringLiteral("Ширина:"), WidthSpin);
    paper->addRow(QStringLiteral("Высота:"), HeightSpin);
    auto *orientation = new QHBoxLayout;
    PortraitRadio = new QRadioButton(QStringLiteral("Книжная"), paperBox);
    PortraitRadio->setObjectName(QStringLiteral("PortraitRadio"));
    LandscapeRadio = new QRadioButton(QStringLiteral("Альбомная"), paperBox);
    LandscapeRadio->setObjectName(QStringLiteral("LandscapeRadio"));
    orientation->addWidget(PortraitRadio);
    orientation->addWidget(LandscapeRadio);
    orientation->addStretch(1);
    paper->addRow(QStringLiteral("Ориентация:"), orientation);
    layout->addWidget(paperBox);

    auto *marginBox = new QGroupBox(QStringLiteral("Поля"), ClientArea());
    auto *margins = new QFormLayout(marginBox);
    LeftSpin = millimetres(marginBox, "LeftSpin", 500);
    TopSpin = millimetres(marginBox, "TopSpin", 500);
    RightSpin = millimetres(marginBox, "RightSpin", 500);
    BottomSpin = millimetres(marginBox, "BottomSpin", 500);
    margins->addRow(QStringLiteral("Левое:"), LeftSpin);
    margins->addRow(QStringLiteral("Верхнее:"), TopSpin);
    margins->addRow(QStringLiteral("Правое:"), RightSpin);
    margins->addRow(QStringLiteral("Нижнее:"), BottomSpin);
    layout->addWidget(marginBox);
    layout->addStretch(1);

    // Connected only now because the slots read all the fields, and adding the first item to the
    // combo box already changes its index.
    connect(PaperCombo, &QComboBox::currentIndexChanged, this, &TFormRptPageSetup::paperChanged);
    // One button is enough: the two exclude each other, so choosing either toggles this one.
    connect(PortraitRadio, &QRadioButton::toggled, this, &TFormRptPageSetup::orientationChanged);
    SetPageSetup(TRptPageSetup());
    resize(380, 420);
}

TFormRptPageSetup::~TFormRptPageSetup() = default;

void TFormRptPageSetup::SetPageSetup(const TRptPageSetup &setup)
{
    // Without the blockers, setting the combo box or the button would run the slots on a
    // half-filled form and load it again from there.
    const QSignalBlocker a(PaperCombo);
    const QSignalBlocker b(PortraitRadio);
    const int index = PaperCombo->findData(setup.Paper);
    PaperCombo->setCurrentIndex(index >= 0 ? index : PaperCombo->count() - 1);
    PortraitRadio->setChecked(!setup.Landscape);
    // Needed besides the line above: Qt does not uncheck the checked button of an exclusive group,
    // so a switch to landscape happens here.
    LandscapeRadio->setChecked(setup.Landscape);
    // The spin boxes clamp to their ranges, so a width of 20 shows as 30.
    WidthSpin->setValue(setup.Width);
    HeightSpin->setValue(setup.Height);
    LeftSpin->setValue(setup.MarginLeft);
    TopSpin->setValue(setup.MarginTop);
    RightSpin->setValue(setup.MarginRight);
    BottomSpin->setValue(setup.MarginBottom);
    const bool custom = PaperCombo->currentData().toString() == QLatin1String("Custom");
    WidthSpin->setEnabled(custom);
    HeightSpin->setEnabled(custom);
}

TRptPageSetup TFormRptPageSetup::PageSetup() const
{
    TRptPageSetup s;
    s.Paper = PaperCombo->currentData().toString();
    s.Landscape = LandscapeRadio->isChecked();
    s.Width = WidthSpin->value();
    s.Height = HeightSpin->value();
    // Runs once paper, orientation and size are set. The margins follow, so they come straight
    // from the form.
    s.ApplyPaper();
    s.MarginLeft = LeftSpin->value();
    s.MarginTop = TopSpin->value();
    s.MarginRight = RightSpin->value();
    s.MarginBottom = BottomSpin->value();
    return s;
}

// Reading and reloading the form also enables the size fields for a custom paper and disables them
// for the others.
void TFormRptPageSetup::paperChanged()
{
    TRptPageSetup s = PageSetup();
    SetPageSetup(s);
}

void TFormRptPageSetup::orientationChanged()
{
    TRptPageSetup s = PageSetup();
    SetPageSetup(s);
}

bool TFormRptPageSetup::CheckDialogValues()
{
    const TRptPageSetup s = PageSetup();
    // Each margin may be up to 500, so values that are valid singly can together use up the page.
    // Exactly 10 still passes; after a refusal the focus goes to the left margin, whichever
    // direction is too small.
    if (s.PrintableWidth() < 10 || s.PrintableHeight() < 10) {
        NoteBox(QStringLiteral("Поля страницы не оставляют места для печати!"));
        LeftSpin->setFocus();
        return false;
    }
    return TDialogTemplate::CheckDialogValues();
}
