/*
 * Builds the dialogs that ask for the new value of a table column, one for each kind of value, on
 * a common base with the choice between clearing the field and setting it. Changing the choice
 * runs UpdateControls, which lets the derived dialog enable its value controls and then asks
 * OkAllowed whether the OK button may be used. Dialogs whose value can be missing run it on value
 * changes too. The dialogs only hold the controls: the code that opens one presets them and reads
 * them afterwards.
 */
#include "FormDbUpdaterItem.h"

#include "KelClrCombo.h"
#include "KelSpin64.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <limits>

namespace {

constexpr int kRow = 22;
constexpr int kButtonsHeight = 40; // the template's button panel below the client area

} // namespace

TFormDbUpdaterItem::TFormDbUpdaterItem(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem"));
    setWindowTitle(QStringLiteral("Ввод значения"));
    SetEnterAsTab(true);
    QWidget *area = ClientArea();
    lbField = new QLabel(QStringLiteral("Столбец таблицы:"), area);
    lbField->setGeometry(8, 4, kWidth - 16, 16);
    edField = new QLineEdit(area);
    edField->setObjectName(QStringLiteral("edField"));
    edField->setReadOnly(true);
    edField->setFocusPolicy(Qt::NoFocus);
    edField->setGeometry(8, 22, kWidth - 16, kRow);
    lbField->setBuddy(edField);
    // Radio buttons with the same parent exclude each other, so rbFind of the string dialog,
    // placed in this area too, becomes a third choice beside these two.
    rbClear = new QRadioButton(QStringLiteral("Удалить данные из поля (очистить поле)"), area);
    rbClear->setObjectName(QStringLiteral("rbClear"));
    rbClear->setGeometry(8, 50, kWidth - 16, kRow);
    rbSet = new QRadioButton(QStringLiteral("Установить введенное ниже значение:"), area);
    rbSet->setObjectName(QStringLiteral("rbSet"));
    rbSet->setGeometry(8, 72, kWidth - 16, kRow);
    // Checked before the signals are connected: UpdateControls relies on functions the derived
    // dialogs override, and their controls do not exist yet.
    rbSet->setChecked(true);
    connect(rbClear, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(rbSet, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    // One value row of 22, a margin of 14 and the button panel of 40 make kValueTop + 76. Dialogs
    // with another layout set their own size afterwards.
    setFixedSize(kWidth, kValueTop + kRow + 14 + kButtonsHeight);
}

TFormDbUpdaterItem::~TFormDbUpdaterItem() = default;

// Clearing can be preset only where it is allowed: (false, true) still checks rbSet, and with both
// buttons disabled a value is then the only way.
void TFormDbUpdaterItem::SetNullChoice(bool nullEnable, bool clearValue)
{
    rbClear->setEnabled(nullEnable);
    rbSet->setEnabled(nullEnable);
    if (nullEnable && clearValue)
        rbClear->setChecked(true);
    else
        rbSet->setChecked(true);
    // Called outright, since no signal comes when the right button was checked already.
    UpdateControls();
}

bool TFormDbUpdaterItem::ClearChosen() const
{
    return rbClear->isChecked();
}

// One click can run this twice, for the button going off and the one going on, so overrides should
// only derive their state from the controls and change no value.
void TFormDbUpdaterItem::UpdateControls()
{
    EnableValueControls(rbSet->isChecked());
    OkBtn->setEnabled(OkAllowed());
}

void TFormDbUpdaterItem::EnableValueControls(bool) { }

// Holds for dialogs whose control has a value at all times, such as the spin boxes; those that can
// be left without one override it.
bool TFormDbUpdaterItem::OkAllowed() const
{
    return true;
}

void TFormDbUpdaterItem::showEvent(QShowEvent *event)
{
    TDialogTemplate::showEvent(event);
    // Brings the controls in line with whatever was preset before showing, including the
    // constructor's choice of rbSet, which raised no signal here.
    UpdateControls();
}

// ---- the two choices only ----

TFormDbUpdaterItem_Null::TFormDbUpdaterItem_Null(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_Null"));
    // No value row, so the height is kValueTop + 48 instead of the base's kValueTop + 76.
    setFixedSize(kWidth, kValueTop + 8 + kButtonsHeight);
}

// ---- Boolean ----

TFormDbUpdaterItem_Boolean::TFormDbUpdaterItem_Boolean(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_Boolean"));
    cbValue = new QComboBox(ClientArea());
    cbValue->setObjectName(QStringLiteral("cbValue"));
    cbValue->setEditable(false);
    cbValue->setGeometry(32, kValueTop, kWidth - 40, kRow);
    // The list starts empty, and Qt selects the first entry added to it. For an undecided start
    // the index has to be set to -1 after filling; OK then waits for a choice.
    connect(cbValue, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
}

void TFormDbUpdaterItem_Boolean::EnableValueControls(bool setChosen)
{
    cbValue->setEnabled(setChosen);
}

bool TFormDbUpdaterItem_Boolean::OkAllowed() const
{
    return ClearChosen() || cbValue->currentIndex() >= 0;
}

// ---- integers ----

TFormDbUpdaterItem_Integer::TFormDbUpdaterItem_Integer(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_Integer"));
    seValue = new QSpinBox(ClientArea());
    seValue->setObjectName(QStringLiteral("seValue"));
    // Without this a QSpinBox accepts only 0 to 99.
    seValue->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    seValue->setGeometry(32, kValueTop, 150, kRow);
}

void TFormDbUpdaterItem_Integer::EnableValueControls(bool setChosen)
{
    seValue->setEnabled(setChosen);
}

TFormDbUpdaterItem_Int64::TFormDbUpdaterItem_Int64(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_Int64"));
    seValue = new TSpinEdit64(ClientArea());
    seValue->setObjectName(QStringLiteral("seValue"));
    seValue->setGeometry(32, kValueTop, 200, kRow);
}

void TFormDbUpdaterItem_Int64::EnableValueControls(bool setChosen)
{
    seValue->setEnabled(setChosen);
}

// ---- colour ----

TFormDbUpdaterItem_Color::TFormDbUpdaterItem_Color(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_Color"));
    cbValue = new TKColorCombo(ClientArea());
    cbValue->setObjectName(QStringLiteral("cbValue"));
    cbValue->setGeometry(32, kValueTop, kWidth - 40, kRow);
}

void TFormDbUpdaterItem_Color::EnableValueControls(bool setChosen)
{
    cbValue->setEnabled(setChosen);
}

// ---- float ----

TFormDbUpdaterItem_Float::TFormDbUpdaterItem_Float(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_Float"));
    edValue = new QDoubleSpinBox(ClientArea());
    edValue->setObjectName(QStringLiteral("edValue"));
    // ",0.00": thousands grouped, two decimals
    edValue->setLocale(QLocale(QLocale::Russian));
    // Set before the range, whose limits are rounded to the decimals in force. With the Russian
    // locale 1234567.5 shows as "1 234 567,50", and a value of 2.718 is kept as 2.72.
    edValue->setDecimals(2);
    edValue->setGroupSeparatorShown(true);
    edValue->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The default range would end at 99.99 and refuse negative numbers.
    edValue->setRange(-1e15, 1e15);
    edValue->setGeometry(32, kValueTop, 180, kRow);
}

void TFormDbUpdaterItem_Float::EnableValueControls(bool setChosen)
{
    edValue->setEnabled(setChosen);
}

// ---- date and time ----

TFormDbUpdaterItem_Date::TFormDbUpdaterItem_Date(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_Date"));
    dtDate = new QDateEdit(ClientArea());
    dtDate->setObjectName(QStringLiteral("dtDate"));
    dtDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dtDate->setCalendarPopup(true);
    dtTime = new QTimeEdit(ClientArea());
    dtTime->setObjectName(QStringLiteral("dtTime"));
    dtTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    ShowPickers(true, false);
}

// Chooses which parts of the value are asked for: date, time or both. A hidden picker keeps its
// value, so the reader has to know which ones were shown.
void TFormDbUpdaterItem_Date::ShowPickers(bool date, bool time)
{
    dtDate->setVisible(date);
    dtTime->setVisible(time);
    dtDate->setGeometry(32, kValueTop, 140, kRow);
    // Beside the date the time starts at 184, which is 32 + 140 and a gap of 12; alone it takes
    // the date's place at 32.
    dtTime->setGeometry(date ? 184 : 32, kValueTop, 120, kRow);
}

void TFormDbUpdaterItem_Date::EnableValueControls(bool setChosen)
{
    dtDate->setEnabled(setChosen);
    dtTime->setEnabled(setChosen);
}

// ---- string ----

TFormDbUpdaterItem_String::TFormDbUpdaterItem_String(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_String"));
    QWidget *area = ClientArea();
    cbValue = new QComboBox(area);
    cbValue->setObjectName(QStringLiteral("cbValue"));
    cbValue->setEditable(true);
    // Enter in the edit field must not add the typed text to the list.
    cbValue->setInsertPolicy(QComboBox::NoInsert);
    cbValue->setGeometry(32, kValueTop, kWidth - 40, kRow);
    rbFind = new QRadioButton(QStringLiteral("Найти указанный текст и заменить его другим:"), area);
    rbFind->setObjectName(QStringLiteral("rbFind"));
    rbFind->setGeometry(8, 122, kWidth - 16, kRow);
    lbFind = new QLabel(QStringLiteral("Что искать"), area);
    lbFind->setGeometry(32, 146, 90, 18);
    edFind = new QLineEdit(area);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setGeometry(124, 144, kWidth - 132, kRow);
    lbFind->setBuddy(edFind);
    lbReplace = new QLabel(QStringLiteral("Чем заменить"), area);
    lbReplace->setGeometry(32, 172, 90, 18);
    edReplace = new QLineEdit(area);
    edReplace->setObjectName(QStringLiteral("edReplace"));
    edReplace->setGeometry(124, 170, kWidth - 132, kRow);
    lbReplace->setBuddy(edReplace);
    connect(rbFind, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    // Typing is reported by this signal; in list mode there is no edit field, and the index signal
    // below reports the choice.
    connect(cbValue, &QComboBox::editTextChanged, this, [this] { UpdateControls(); });
    connect(cbValue, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    connect(edFind, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    // Comes last because it shows or hides the find controls, which must exist by then.
    SetListMode(false);
}

// In list mode the value can only be picked from the list, and finding and replacing is not
// offered.
void TFormDbUpdaterItem_String::SetListMode(bool listMode)
{
    m_listMode = listMode;
    cbValue->setEditable(!listMode);
    // The casts give the initializer list one common element type.
    for (QWidget *w : { static_cast<QWidget *>(rbFind), static_cast<QWidget *>(lbFind),
             static_cast<QWidget *>(edFind), static_cast<QWidget *>(lbReplace),
             static_cast<QWidget *>(edReplace) })
        w->setVisible(!listMode);
    // Less the button panel of 40, 240 leaves 200 for the area, and the replace field ends at 170
    // + 22 = 192. List mode needs no room for the find controls.
    setFixedSize(kWidth, listMode ? 190 : 240);
}

// rbFind may still be checked while hidden, so list mode is tested as well.
bool TFormDbUpdaterItem_String::FindChosen() const
{
    return !m_listMode && rbFind->isChecked();
}

// The base disables rbSet when clearing is not allowed; here it is enabled again, or there would
// be no way back from rbFind. The base also checks rbClear or rbSet, so a preset of rbFind has to
// follow this call.
void TFormDbUpdaterItem_String::SetNullChoice(bool nullEnable, bool clearValue)
{
    TFormDbUpdaterItem::SetNullChoice(nullEnable, clearValue);
    // Without clearing, setting and finding stay a choice.
    rbClear->setEnabled(nullEnable);
    rbSet->setEnabled(true);
    rbFind->setEnabled(true);
    UpdateControls();
}

void TFormDbUpdaterItem_String::EnableValueControls(bool setChosen)
{
    cbValue->setEnabled(setChosen);
    // Not the opposite of setChosen: with rbClear checked both are false and all fields are
    // disabled.
    const bool find = FindChosen();
    edFind->setEnabled(find);
    edReplace->setEnabled(find);
    lbFind->setEnabled(find);
    lbReplace->setEnabled(find);
}

bool TFormDbUpdaterItem_String::OkAllowed() const
{
    if (ClearChosen())
        return true;
    // Only the search text is required. The replacement may stay empty, which does not hold back
    // OK.
    if (FindChosen())
        return !edFind->text().trimmed().isEmpty();
    // Blanks alone do not count as a value; emptying the field is what rbClear is for.
    return !cbValue->currentText().trimmed().isEmpty();
}

// ---- lookup ----

TFormDbUpdaterItem_Combo::TFormDbUpdaterItem_Combo(QWidget *parent)
    : TFormDbUpdaterItem(parent)
{
    setObjectName(QStringLiteral("FormDbUpdaterItem_Combo"));
    cbValue = new QComboBox(ClientArea());
    cbValue->setObjectName(QStringLiteral("cbValue"));
    cbValue->setEditable(false);
    btnSelect = new QPushButton(QStringLiteral("..."), ClientArea());
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setToolTip(QStringLiteral("Вызов справочника"));
    connect(cbValue, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    // Also gives both controls their geometry, which is not set above.
    SetSelectButton(false);
}

void TFormDbUpdaterItem_Combo::SetSelectButton(bool shown)
{
    // The right edge stays at 325 either way: 32 + 293 without the button, or 32 + 270, a gap of 1
    // and the button's 22.
    cbValue->setGeometry(32, kValueTop, shown ? 270 : 293, kRow);
    btnSelect->setGeometry(32 + 270 + 1, kValueTop, kRow, kRow);
    btnSelect->setVisible(shown);
}

// 0 stands for no selection, so an entry whose own key is 0 cannot be told from it.
int TFormDbUpdaterItem_Combo::Key() const
{
    return cbValue->currentIndex() < 0 ? 0 : cbValue->currentData().toInt();
}

void TFormDbUpdaterItem_Combo::SetKey(int key)
{
    // An unknown key gives -1 from findData, which clears the selection; Key() then returns 0.
    cbValue->setCurrentIndex(cbValue->findData(key));
}

// Locks the list but not the select button, which stays usable while rbSet is checked.
void TFormDbUpdaterItem_Combo::SetComboReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    cbValue->setBackgroundRole(readOnly ? QPalette::Window : QPalette::Base);
    UpdateControls();
}

void TFormDbUpdaterItem_Combo::EnableValueControls(bool setChosen)
{
    cbValue->setEnabled(setChosen && !m_readOnly);
    btnSelect->setEnabled(setChosen);
}

// Tests the text and not the index, so an entry with a blank caption counts as no value too.
bool TFormDbUpdaterItem_Combo::OkAllowed() const
{
    return ClearChosen() || !cbValue->currentText().trimmed().isEmpty();
}
