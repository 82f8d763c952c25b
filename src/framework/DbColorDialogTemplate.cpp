/*
 * Keeps three optional marking fields of the record in step with a group of check boxes and a
 * preview line. When the dialog is prepared, DecodeColors reads the fields into the boxes and into
 * the working values. From then on a user's click goes through its handler to WriteMarking, which
 * puts the working value or -1 into the field and redraws the preview. Every redraw ends in
 * UpdateEnabled, so what can be clicked follows the boxes and the dataset's state.
 */
#include "DbColorDialogTemplate.h"

#include "AppStyleRecord.h"
#include "ExceptHandler.h"
#include "KDbControls.h"
#include "KField.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kCellColorField = QStringLiteral("cell_color");
const QString kFontColorField = QStringLiteral("font_color");
const QString kFontStyleField = QStringLiteral("font_style");

// A marking value; null counts as none.
int32_t MarkingValue(const TKField *field)
{
    // Folding null into -1 lets the caller decide on the sign alone: a value of 0 or more is a
    // marking, so black (0) counts as one.
    return field->IsNull() ? -1 : int32_t(field->AsInteger());
}

QColor ColorOr(int32_t value, int32_t fallback)
{
    // A stored number that gives no valid colour falls back to the given system colour, so the
    // preview is not painted with an invalid one.
    const QColor color = StyleColorToQColor(value);
    return color.isValid() ? color : StyleColorToQColor(fallback);
}

} // namespace

TDbColorDialogTemplate::TDbColorDialogTemplate(QWidget *parent)
    : TDbDialogTemplate(parent)
    , m_cellColor(clSysWindow)
    , m_fontColor(clSysWindowText)
{
    auto *clientLayout = new QVBoxLayout(ClientArea());
    clientLayout->setContentsMargins(8, 8, 8, 8);
    clientLayout->setSpacing(8);

    // The stretch factor 1 gives the spare height to this panel; the marking group below has none
    // and keeps its natural height.
    PropertyPanel = new QWidget(ClientArea());
    PropertyPanel->setObjectName(QStringLiteral("PropertyPanel"));
    clientLayout->addWidget(PropertyPanel, 1);

    ColorGroupBox = new QGroupBox(QStringLiteral(" Выделение цветом или шрифтом "), ClientArea());
    ColorGroupBox->setObjectName(QStringLiteral("ColorGroupBox"));
    clientLayout->addWidget(ColorGroupBox);

    auto *grid = new QGridLayout(ColorGroupBox);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);

    TestText = new QLabel(QStringLiteral("Тестовая строка"), ColorGroupBox);
    TestText->setObjectName(QStringLiteral("TestText"));
    TestText->setAlignment(Qt::AlignCenter);
    TestText->setFrameShape(QFrame::StyledPanel);
    TestText->setFrameShadow(QFrame::Sunken);
    // Without its own background fill the label would let the group box show through, and the
    // chosen cell colour would not be seen.
    TestText->setAutoFillBackground(true);
    TestText->setMinimumHeight(TestText->fontMetrics().height() + 12);
    grid->addWidget(TestText, 0, 0, 1, 2);

    CellColorCheckBox = new QCheckBox(QStringLiteral("Выделение цветом фона"), ColorGroupBox);
    CellColorCheckBox->setObjectName(QStringLiteral("CellColorCheckBox"));
    CellColorBtn = new QPushButton(QStringLiteral("Выбор цвета"), ColorGroupBox);
    CellColorBtn->setObjectName(QStringLiteral("CellColorBtn"));
    CellColorBtn->setToolTip(QStringLiteral("Выбор цвета фоня ячейки таблицы"));
    grid->addWidget(CellColorCheckBox, 1, 0);
    grid->addWidget(CellColorBtn, 1, 1, Qt::AlignLeft);

    FontColorCheckBox = new QCheckBox(QStringLiteral("Выделение цветом текста"), ColorGroupBox);
    FontColorCheckBox->setObjectName(QStringLiteral("FontColorCheckBox"));
    FontColorBtn = new QPushButton(QStringLiteral("Выбор цвета"), ColorGroupBox);
    FontColorBtn->setObjectName(QStringLiteral("FontColorBtn"));
    FontColorBtn->setToolTip(QStringLiteral("Выбор цвета текста"));
    grid->addWidget(FontColorCheckBox, 2, 0);
    grid->addWidget(FontColorBtn, 2, 1, Qt::AlignLeft);

    FontStyleCheckBox = new QCheckBox(QStringLiteral("Выделение стилем шрифта"), ColorGroupBox);
    FontStyleCheckBox->setObjectName(QStringLiteral("FontStyleCheckBox"));
    grid->addWidget(FontStyleCheckBox, 3, 0);
    auto *styles = new QHBoxLayout;
    styles->setSpacing(10);
    BoldCheckBox = new QCheckBox(QStringLiteral("Жирный"), ColorGroupBox);
    BoldCheckBox->setObjectName(QStringLiteral("BoldCheckBox"));
    ItalicCheckBox = new QCheckBox(QStringLiteral("Наклонный"), ColorGroupBox);
    ItalicCheckBox->setObjectName(QStringLiteral("ItalicCheckBox"));
    UnderlineCheckBox = new QCheckBox(QStringLiteral("Подчеркнутый"), ColorGroupBox);
    UnderlineCheckBox->setObjectName(QStringLiteral("UnderlineCheckBox"));
    StrikeCheckBox = new QCheckBox(QStringLiteral("Зачеркнутый"), ColorGroupBox);
    StrikeCheckBox->setObjectName(QStringLiteral("StrikeCheckBox"));
    for (QCheckBox *box : { BoldCheckBox, ItalicCheckBox, UnderlineCheckBox, StrikeCheckBox })
        styles->addWidget(box);
    styles->addStretch(1);
    grid->addLayout(styles, 3, 1);
    grid->setColumnStretch(1, 1);

    ColorDialog = new QColorDialog(this);
    ColorDialog->setObjectName(QStringLiteral("ColorDialog"));
    ColorDialog->setOption(QColorDialog::DontUseNativeDialog);
    ColorDialog->setWindowTitle(QStringLiteral("Выбор цвета"));

    // The handlers hang on clicked, which Qt emits for the user's clicks but not for setChecked.
    // Loading a record or redrawing the preview can therefore set the boxes without writing
    // anything back to the fields.
    connect(CellColorCheckBox, &QCheckBox::clicked, this, &TDbColorDialogTemplate::SetCellColor);
    connect(FontColorCheckBox, &QCheckBox::clicked, this, &TDbColorDialogTemplate::SetFontColor);
    connect(FontStyleCheckBox, &QCheckBox::clicked, this, &TDbColorDialogTemplate::SetFontStyle);
    connect(CellColorBtn, &QPushButton::clicked, this, &TDbColorDialogTemplate::CellColorBtnClick);
    connect(FontColorBtn, &QPushButton::clicked, this, &TDbColorDialogTemplate::FontColorBtnClick);
    for (QCheckBox *box : { BoldCheckBox, ItalicCheckBox, UnderlineCheckBox, StrikeCheckBox })
        connect(box, &QCheckBox::clicked, this, &TDbColorDialogTemplate::SetFontStyleProp);
}

TDbColorDialogTemplate::~TDbColorDialogTemplate() = default;

TKField *TDbColorDialogTemplate::CellColorField() const
{
    return FindDataField(kCellColorField);
}

TKField *TDbColorDialogTemplate::FontColorField() const
{
    return FindDataField(kFontColorField);
}

TKField *TDbColorDialogTemplate::FontStyleField() const
{
    return FindDataField(kFontStyleField);
}

void TDbColorDialogTemplate::InitFormComponents()
{
    TDbDialogTemplate::InitFormComponents();
    FormCreate();
}

// Puts the working values into their neutral state before a record is read; DecodeColors starts
// from the same values.
void TDbColorDialogTemplate::FormCreate()
{
    m_cellColor = clSysWindow;
    m_fontColor = clSysWindowText;
    m_fontStyle = 0;
    UpdatePreview();
}

// Runs after the general preparation of the controls, so the enabled states set at the end of
// DecodeColors are the last word for the marking boxes and buttons.
void TDbColorDialogTemplate::AfterPrepare(bool editing)
{
    TDbDialogTemplate::AfterPrepare(editing);
    DecodeColors();
}

// The defaults come first and only a real marking replaces them. With cell_color null the value is
// -1, the box is cleared and the working colour stays clSysWindow, which is what ticking the box
// would write. With font_style 5 the box is ticked and the working style becomes 5, shown as bold
// and underlined.
void TDbColorDialogTemplate::DecodeColors()
{
    m_cellColor = clSysWindow;
    m_fontColor = clSysWindowText;
    m_fontStyle = 0;
    const struct
    {
        TKField *field;
        QCheckBox *box;
        int32_t *working;
    } markings[] = { { CellColorField(), CellColorCheckBox, &m_cellColor },
        { FontColorField(), FontColorCheckBox, &m_fontColor },
        { FontStyleField(), FontStyleCheckBox, &m_fontStyle } };
    for (const auto &m : markings) {
        // For an absent field the box stays as it is; UpdateEnabled then disables it.
        if (!m.field)
            continue;
        const int32_t value = MarkingValue(m.field);
        const QSignalBlocker blocker(m.box);
        m.box->setChecked(value >= 0);
        if (value >= 0)
            *m.working = value;
    }
    UpdatePreview();
}

// The null test stands first, so an absent field simply counts as not changeable and callers can
// pass the result of a field lookup directly.
bool TDbColorDialogTemplate::FieldChangeable(const TKField *field) const
{
    return field && Editing() && !field->ReadOnly();
}

// A colour button or style box needs both a changeable field and its ticked main box, because the
// working value reaches the field only while that box is ticked. The main boxes depend on the
// field alone, otherwise an unmarked record could never be marked.
void TDbColorDialogTemplate::UpdateEnabled()
{
    const bool cell = FieldChangeable(CellColorField());
    const bool font = FieldChangeable(FontColorField());
    const bool style = FieldChangeable(FontStyleField());
    CellColorCheckBox->setEnabled(cell);
    FontColorCheckBox->setEnabled(font);
    FontStyleCheckBox->setEnabled(style);
    CellColorBtn->setEnabled(cell && CellColorCheckBox->isChecked());
    FontColorBtn->setEnabled(font && FontColorCheckBox->isChecked());
    const bool styles = style && FontStyleCheckBox->isChecked();
    for (QCheckBox *box : { BoldCheckBox, ItalicCheckBox, UnderlineCheckBox, StrikeCheckBox })
        box->setEnabled(styles);
}

// Draws from the boxes and working values, not from the fields, so a caller must bring those up to
// date first. An unticked colour box shows the system colour although its working value is kept.
void TDbColorDialogTemplate::UpdatePreview()
{
    QPalette palette = TestText->palette();
    palette.setColor(QPalette::Window,
        CellColorCheckBox->isChecked() ? ColorOr(m_cellColor, clSysWindow)
                                       : StyleColorToQColor(clSysWindow));
    palette.setColor(QPalette::WindowText,
        FontColorCheckBox->isChecked() ? ColorOr(m_fontColor, clSysWindowText)
                                       : StyleColorToQColor(clSysWindowText));
    TestText->setPalette(palette);

    QFont font = TestText->font();
    // Starting from a plain font clears the styles of the previous redraw when the style box is no
    // longer ticked.
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    if (FontStyleCheckBox->isChecked()) {
        const struct
        {
            QCheckBox *box;
            int bit;
        } styles[] = { { BoldCheckBox, 1 }, { ItalicCheckBox, 2 }, { UnderlineCheckBox, 4 },
            { StrikeCheckBox, 8 } };
        // The style boxes are set from the bit mask: 5 is 1 + 4, so bold and underline are ticked,
        // italic and strike-out are not. While the main style box is unticked this is skipped and
        // they keep their ticks.
        for (const auto &s : styles) {
            const QSignalBlocker blocker(s.box);
            s.box->setChecked(m_fontStyle & s.bit);
        }
        font.setBold(m_fontStyle & 1);
        font.setItalic(m_fontStyle & 2);
        font.setUnderline(m_fontStyle & 4);
        font.setStrikeOut(m_fontStyle & 8);
    }
    TestText->setFont(font);
    UpdateEnabled();
}

// Clearing the box writes -1 but leaves the working value alone. A cell colour of 255 thus becomes
// -1 in the field when unticked, and ticking the box again brings 255 back.
void TDbColorDialogTemplate::WriteMarking(TKField *field, const QCheckBox *box, int32_t value)
{
    if (!FieldChangeable(field))
        return;
    try {
        field->SetAsInteger(box->isChecked() ? value : -1);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка изменения выделения записи!"));
        // The field refused the value, so boxes and working values are read back from it;
        // otherwise the dialog would show a marking the record does not have.
        DecodeColors();
        return;
    }
    UpdatePreview();
}

void TDbColorDialogTemplate::SetCellColor()
{
    WriteMarking(CellColorField(), CellColorCheckBox, m_cellColor);
}

void TDbColorDialogTemplate::SetFontColor()
{
    WriteMarking(FontColorField(), FontColorCheckBox, m_fontColor);
}

void TDbColorDialogTemplate::SetFontStyle()
{
    WriteMarking(FontStyleField(), FontStyleCheckBox, m_fontStyle);
}

// The mask is rebuilt from all four boxes at each click: bold and strike-out give 1 + 8 = 9. With
// all four cleared it is 0, which is still a marking with a plain font; only the main style box
// writes -1.
void TDbColorDialogTemplate::SetFontStyleProp()
{
    m_fontStyle = (BoldCheckBox->isChecked() ? 1 : 0) | (ItalicCheckBox->isChecked() ? 2 : 0)
        | (UnderlineCheckBox->isChecked() ? 4 : 0) | (StrikeCheckBox->isChecked() ? 8 : 0);
    SetFontStyle();
}

// The colour is changed only when the picker is accepted; after a cancel the caller's value is
// untouched and false tells it to write nothing.
bool TDbColorDialogTemplate::PickColor(int32_t &color)
{
    ColorDialog->setCurrentColor(StyleColorToQColor(color));
    if (ColorDialog->exec() != QDialog::Accepted)
        return false;
    // The current colour stands in when the picker reports no valid selected one.
    const QColor chosen = ColorDialog->selectedColor().isValid() ? ColorDialog->selectedColor()
                                                                 : ColorDialog->currentColor();
    color = QColorToStyleColor(chosen);
    return true;
}

// The button is enabled only while its box is ticked, so the new colour itself goes to the field
// and not -1.
void TDbColorDialogTemplate::CellColorBtnClick()
{
    if (PickColor(m_cellColor))
        SetCellColor();
}

void TDbColorDialogTemplate::FontColorBtnClick()
{
    if (PickColor(m_fontColor))
        SetFontColor();
}
