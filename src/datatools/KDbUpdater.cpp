/*
 * Gives many records the same new field values in one go. A TKDUItem holds the new value for one
 * field and knows how to edit it in a small form, show it, compare it with the current record and
 * write it. TKDbUpdater shows the items in a dialog, walks the selected rows once without writing
 * to count and sample the changes, and after a confirmation lets the record editor visit the rows
 * and save them. Both passes decide through SkipReason, which judges whatever record the dataset
 * stands on. Items reach their field through updater, editor and dataset, so they need that chain
 * before they can apply.
 */
#include "KDbUpdater.h"

#include "AppHelpers.h"
#include "Exceptions.h"
#include "FormDbUpdater.h"
#include "FormDbUpdaterItem.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbSelection.h"
#include "KField.h"
#include "KelClrCombo.h"
#include "KelSpin64.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTimeEdit>

namespace {

const QString kClearText = QStringLiteral("Очистить поле (null)");
const QString kArrow = QStringLiteral(" → ");

// The cast gives null for another form class, and the callers use the result at once. CreateEditor
// of an item class must therefore build exactly the form that its LoadEditor and SaveEditor ask
// for.
template <class Form> Form *formAs(TFormDbUpdaterItem *form)
{
    return qobject_cast<Form *>(form);
}

bool isInt64Field(const TKField *field)
{
    return field && field->DataType() == TFieldType::ftLargeint;
}

// The text argument is computed by the caller before the null test, so it is read from the field
// even when the field is null and the text is then dropped.
QString nullAware(const TKField *field, const QString &text)
{
    return field->IsNull() ? QStringLiteral("(пусто)") : text;
}

} // namespace

// =================================================================================================
// TKDUItem

TKDUItem::TKDUItem(QObject *owner)
    : QObject(owner)
{ }

// An item deleted on its own takes itself out of the updater's list, so no dangling pointer stays
// there. When the updater is being destroyed it has emptied the list already, and the list is left
// alone.
TKDUItem::~TKDUItem()
{
    if (m_updater && !m_updater->m_destroying)
        m_updater->m_items.removeOne(this);
}

// Moves the item between updaters: out of the old list first, then into the new one, so it never
// sits in both. Null just detaches it.
void TKDUItem::SetUpdater(TKDbUpdater *updater)
{
    if (m_updater == updater)
        return;
    if (m_updater)
        m_updater->m_items.removeOne(this);
    m_updater = updater;
    if (m_updater)
        m_updater->m_items.append(this);
    // Set again with the same name because the dataset may be reachable only now, which lets an
    // empty caption be taken from the field.
    SetFieldName(m_fieldName);
}

// Stores the trimmed name. An empty name also switches the item off, which keeps the rule of
// SetActive that an active item has a field name. The caption is filled from the field's label
// only while it is empty, so one set earlier survives a change of field.
void TKDUItem::SetFieldName(const QString &value)
{
    m_fieldName = value.trimmed();
    if (m_fieldName.isEmpty()) {
        m_active = false;
        return;
    }
    if (m_fieldCaption.isEmpty()) {
        if (const TKField *field = GetField())
            m_fieldCaption = field->DisplayLabel();
    }
}

// Switching on without a field name throws and leaves the flag as it was; switching off is
// accepted in every case.
void TKDUItem::SetActive(bool value)
{
    if (value && m_fieldName.isEmpty())
        throw EKDbUpdaterError(
            QStringLiteral("Для компонента \"%1\" не определено имя поля набора данных FieldName!")
                .arg(objectName()));
    m_active = value;
}

TKDataSet *TKDUItem::DataSet() const
{
    const TKDbEditor *editor = m_updater ? m_updater->Editor() : nullptr;
    return editor ? editor->DataSet() : nullptr;
}

// Looks the field up by name on each call instead of keeping a pointer, so the result follows a
// change of editor or dataset. Null means that some link is missing: updater, editor, dataset,
// name or the field itself.
TKField *TKDUItem::GetField() const
{
    TKDataSet *ds = DataSet();
    return ds && !m_fieldName.isEmpty() ? ds->FindField(m_fieldName) : nullptr;
}

bool TKDUItem::IsAvailable() const
{
    if (!m_visible)
        return false;
    const TKField *field = GetField();
    return field && !field->ReadOnly();
}

// The one test for whether an item takes part in a run. It includes IsAvailable, so after a true
// result GetField is not null and the field is not read-only; Plan relies on this when it uses the
// field unchecked.
bool TKDUItem::IsApplied() const
{
    return m_active && m_enabled && IsAvailable();
}

void TKDUItem::LoadEditor(TFormDbUpdaterItem *) { }

void TKDUItem::SaveEditor(TFormDbUpdaterItem *) { }

// Keeps one saved state, overwritten by the next call. Item classes with a value of their own
// extend this pair and must call the base version, or the active flag and the clear choice would
// not come back after a cancelled dialog.
void TKDUItem::StoreState()
{
    m_storedActive = m_active;
    m_storedClearValue = m_clearValue;
}

void TKDUItem::RestoreState()
{
    m_active = m_storedActive;
    m_clearValue = m_storedClearValue;
}

void TKDUItem::GetValueText(QString &) { }

bool TKDUItem::FieldIsNull(TKField *Field)
{
    return Field->IsNull();
}

void TKDUItem::ClearField(TKField *Field, bool &)
{
    Field->Clear();
}

// Writes the item's value, or clears the field, in the current record. State is both input and
// result: false stops the items that follow. A missing field sets it to false without calling the
// handler; otherwise OnModifyValue runs after the write and can change both the field and State.
void TKDUItem::ModifyValue(TKDbUpdater *, bool &State)
{
    TKField *field = GetField();
    if (!field) {
        State = false;
        return;
    }
    const bool nullValue = ClearsField();
    if (nullValue)
        ClearField(field, State);
    else
        SetField(field, State);
    if (OnModifyValue)
        OnModifyValue(this, field, nullValue, State);
}

// The text for the item list: empty for an inactive item, the clearing phrase when the field is to
// be cleared, else the value. ValueText skips these cases and gives the value even for an inactive
// item.
void TKDUItem::GetDisplayText(QString &Text)
{
    if (!m_active)
        Text.clear();
    else if (ClearsField())
        Text = kClearText;
    else
        GetValueText(Text);
}

QString TKDUItem::ValueText()
{
    QString text;
    GetValueText(text);
    return text;
}

QString TKDUItem::DisplayText()
{
    QString text;
    GetDisplayText(text);
    return text;
}

// Tells whether writing the item would change the current record. Clearing counts as a change when
// the field is not empty yet, a value when it differs by the rules of the item class. OnCheckValue
// may overrule the answer, but it is not asked about a missing or read-only field.
bool TKDUItem::CheckValue()
{
    TKField *field = GetField();
    if (!field || field->ReadOnly())
        return false;
    const bool nullValue = ClearsField();
    bool state = nullValue ? !FieldIsNull(field) : !FieldIsEqual(field);
    if (OnCheckValue)
        OnCheckValue(this, field, nullValue, state);
    return state;
}

// Runs the item's form modally near the given point and returns whether it was accepted. Load and
// save are left to the item class; the caption, the null choice and the placing are common to all
// of them. After a cancel the item keeps its old value, though both handlers have run.
bool TKDUItem::Edit(int Left, int Top)
{
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    std::unique_ptr<TFormDbUpdaterItem> form(CreateEditor(owner));
    const QRect desk = owner && owner->screen() ? owner->screen()->availableGeometry()
        : QApplication::primaryScreen()         ? QApplication::primaryScreen()->availableGeometry()
                                                : QRect(0, 0, 1024, 768);
    // Moves the form up when it would pass the bottom of the screen, with 32 pixels kept free
    // below it. With the bottom at 767, a height of 200 and Top 600, the sum 832 is too large and
    // Top becomes 535.
    if (Top + form->height() + 32 > desk.bottom())
        Top = desk.bottom() - form->height() - 32;
    if (Left + form->width() > desk.right())
        Left = desk.right() - form->width();
    form->move(Left, Top);
    form->edField->setText(m_fieldCaption);
    form->SetNullChoice(m_nullEnable, m_clearValue);
    LoadEditor(form.get());
    // Comes after LoadEditor so that the controls are brought in line with the loaded value, and
    // before OnBeforeEdit so that the handler meets a finished form.
    form->UpdateControls();
    if (OnBeforeEdit)
        OnBeforeEdit(this);
    const bool ok = form->exec() == QDialog::Accepted;
    if (ok) {
        // The clear choice is stored before SaveEditor, so an override that asks the item whether
        // it clears sees the new answer.
        m_clearValue = form->ClearChosen();
        SaveEditor(form.get());
    }
    if (OnAfterEdit)
        OnAfterEdit(this);
    return ok;
}

QString TKDUItem::FieldText(TKField *Field)
{
    return nullAware(Field, Field->DisplayText());
}

// The text the field would have after the update, for the plan's samples. The base version ignores
// the field; classes whose result depends on the old content or on a special empty value override
// it.
QString TKDUItem::NewText(TKField *)
{
    return ClearsField() ? QStringLiteral("(пусто)") : ValueText();
}

// =================================================================================================
// the item classes

TKDUNullItem::TKDUNullItem(QObject *owner)
    : TKDUItem(owner)
{ }

TFormDbUpdaterItem *TKDUNullItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_Null(parent);
}

void TKDUNullItem::GetValueText(QString &Text)
{
    Text = kClearText;
}

// A null field is equal to this item's value, so records where the field is empty already count as
// unchanged.
bool TKDUNullItem::FieldIsEqual(TKField *Field)
{
    return Field->IsNull();
}

void TKDUNullItem::SetField(TKField *Field, bool &)
{
    Field->Clear();
}

// ---- Boolean ----

TKDUBooleanItem::TKDUBooleanItem(QObject *owner)
    : TKDUItem(owner)
{
    // Clearing is not offered at first. UpdateNullEnable can still allow it for an item with
    // NullAutoCheck when the field is not required.
    m_nullEnable = false;
}

TFormDbUpdaterItem *TKDUBooleanItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_Boolean(parent);
}

void TKDUBooleanItem::LoadEditor(TFormDbUpdaterItem *form)
{
    auto *f = formAs<TFormDbUpdaterItem_Boolean>(form);
    f->cbValue->clear();
    f->cbValue->addItems({ ValueTextFalse, ValueTextTrue });
    f->cbValue->setCurrentIndex(Value ? 1 : 0);
}

void TKDUBooleanItem::SaveEditor(TFormDbUpdaterItem *form)
{
    Value = formAs<TFormDbUpdaterItem_Boolean>(form)->cbValue->currentIndex() == 1;
}

void TKDUBooleanItem::StoreState()
{
    TKDUItem::StoreState();
    m_stored = Value;
}

void TKDUBooleanItem::RestoreState()
{
    TKDUItem::RestoreState();
    Value = m_stored;
}

// The handler gets the finished text and may replace it. FieldText does not call it, so in the
// plan the old value keeps the plain true or false text even when the new one is changed by the
// handler.
void TKDUBooleanItem::GetValueText(QString &Text)
{
    Text = Value ? ValueTextTrue : ValueTextFalse;
    if (OnGetText)
        OnGetText(this, Text);
}

// A null field equals neither value, so setting false on an empty field counts as a change.
bool TKDUBooleanItem::FieldIsEqual(TKField *Field)
{
    return !Field->IsNull() && Field->AsBoolean() == Value;
}

void TKDUBooleanItem::SetField(TKField *Field, bool &)
{
    Field->SetAsBoolean(Value);
}

QString TKDUBooleanItem::FieldText(TKField *Field)
{
    return nullAware(Field, Field->AsBoolean() ? ValueTextTrue : ValueTextFalse);
}

// ---- integers ----

TKDUIntegerItem::TKDUIntegerItem(QObject *owner)
    : TKDUItem(owner)
{ }

TFormDbUpdaterItem *TKDUIntegerItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_Integer(parent);
}

void TKDUIntegerItem::LoadEditor(TFormDbUpdaterItem *form)
{
    QSpinBox *spin = formAs<TFormDbUpdaterItem_Integer>(form)->seValue;
    // Both limits at 0 mean no limits, and the form keeps its own range. Otherwise the two are put
    // in order first: MinValue 100 with MaxValue 10 gives the range 10 to 100. The range must
    // precede setValue, because QSpinBox forces a value into the range in force at that moment.
    if (MinValue != 0 || MaxValue != 0)
        spin->setRange(qMin(MinValue, MaxValue), qMax(MinValue, MaxValue));
    spin->setValue(Value);
}

void TKDUIntegerItem::SaveEditor(TFormDbUpdaterItem *form)
{
    Value = formAs<TFormDbUpdaterItem_Integer>(form)->seValue->value();
}

void TKDUIntegerItem::StoreState()
{
    TKDUItem::StoreState();
    m_stored = Value;
}

void TKDUIntegerItem::RestoreState()
{
    TKDUItem::RestoreState();
    Value = m_stored;
}

void TKDUIntegerItem::GetValueText(QString &Text)
{
    Text = QString::number(Value);
}

bool TKDUIntegerItem::FieldIsEqual(TKField *Field)
{
    return !Field->IsNull() && Field->AsInteger() == Value;
}

void TKDUIntegerItem::SetField(TKField *Field, bool &)
{
    Field->SetAsInteger(Value);
}

TKDUInt64Item::TKDUInt64Item(QObject *owner)
    : TKDUItem(owner)
{ }

TFormDbUpdaterItem *TKDUInt64Item::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_Int64(parent);
}

void TKDUInt64Item::LoadEditor(TFormDbUpdaterItem *form)
{
    TSpinEdit64 *spin = formAs<TFormDbUpdaterItem_Int64>(form)->seValue;
    // The limits are put in order here too, but are passed on even when both are 0, unlike in the
    // int and float items.
    spin->SetMinValue(qMin(MinValue, MaxValue));
    spin->SetMaxValue(qMax(MinValue, MaxValue));
    spin->SetValue(Value);
}

void TKDUInt64Item::SaveEditor(TFormDbUpdaterItem *form)
{
    Value = formAs<TFormDbUpdaterItem_Int64>(form)->seValue->Value();
}

void TKDUInt64Item::StoreState()
{
    TKDUItem::StoreState();
    m_stored = Value;
}

void TKDUInt64Item::RestoreState()
{
    TKDUItem::RestoreState();
    Value = m_stored;
}

void TKDUInt64Item::GetValueText(QString &Text)
{
    Text = QString::number(Value);
}

bool TKDUInt64Item::FieldIsEqual(TKField *Field)
{
    return isInt64Field(Field) && !Field->IsNull() && Field->AsLargeInt() == Value;
}

// Fields of another type are left untouched, without changing State; the item writes to ftLargeint
// fields alone.
void TKDUInt64Item::SetField(TKField *Field, bool &)
{
    if (isInt64Field(Field))
        Field->SetAsLargeInt(Value);
}

// ---- colour ----

TKDUColorItem::TKDUColorItem(QObject *owner)
    : TKDUItem(owner)
{ }

TFormDbUpdaterItem *TKDUColorItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_Color(parent);
}

void TKDUColorItem::LoadEditor(TFormDbUpdaterItem *form)
{
    formAs<TFormDbUpdaterItem_Color>(form)->cbValue->SetColorValue(Value);
}

void TKDUColorItem::SaveEditor(TFormDbUpdaterItem *form)
{
    Value = formAs<TFormDbUpdaterItem_Color>(form)->cbValue->ColorValue();
}

void TKDUColorItem::StoreState()
{
    TKDUItem::StoreState();
    m_stored = Value;
}

void TKDUColorItem::RestoreState()
{
    TKDUItem::RestoreState();
    Value = m_stored;
}

void TKDUColorItem::GetValueText(QString &Text)
{
    Text = Value == -1 ? QString() : ColorToName(Value);
}

// For colours the stored number -1 stands for "empty", so this class tests for it and ClearField
// writes it instead of a database null. The two must stay a pair: a field cleared by this item is
// then found empty by CheckValue and is not written again.
bool TKDUColorItem::FieldIsNull(TKField *Field)
{
    return Field->AsInteger() == -1;
}

bool TKDUColorItem::FieldIsEqual(TKField *Field)
{
    return !Field->IsNull() && Field->AsInteger() == Value;
}

void TKDUColorItem::ClearField(TKField *Field, bool &)
{
    Field->SetAsInteger(-1);
}

void TKDUColorItem::SetField(TKField *Field, bool &)
{
    Field->SetAsInteger(Value);
}

// A null field and a stored -1 read the same to the user, so both are shown as empty. NewText does
// likewise for a chosen value of -1.
QString TKDUColorItem::FieldText(TKField *Field)
{
    if (Field->IsNull() || Field->AsInteger() == -1)
        return QStringLiteral("(пусто)");
    return ColorToName(Field->AsInteger());
}

QString TKDUColorItem::NewText(TKField *Field)
{
    if (ClearsField() || Value == -1)
        return QStringLiteral("(пусто)");
    return TKDUItem::NewText(Field);
}

// ---- float ----

TKDUFloatItem::TKDUFloatItem(QObject *owner)
    : TKDUItem(owner)
{ }

TFormDbUpdaterItem *TKDUFloatItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_Float(parent);
}

void TKDUFloatItem::LoadEditor(TFormDbUpdaterItem *form)
{
    QDoubleSpinBox *edit = formAs<TFormDbUpdaterItem_Float>(form)->edValue;
    // As for integers, two zero limits leave the form's own range in place. QDoubleSpinBox rounds
    // to its number of decimals, so the value saved back may have fewer digits than the one
    // loaded.
    if (MinValue != 0 || MaxValue != 0)
        edit->setRange(qMin(MinValue, MaxValue), qMax(MinValue, MaxValue));
    edit->setValue(Value);
}

void TKDUFloatItem::SaveEditor(TFormDbUpdaterItem *form)
{
    Value = formAs<TFormDbUpdaterItem_Float>(form)->edValue->value();
}

void TKDUFloatItem::StoreState()
{
    TKDUItem::StoreState();
    m_stored = Value;
}

void TKDUFloatItem::RestoreState()
{
    TKDUItem::RestoreState();
    Value = m_stored;
}

void TKDUFloatItem::GetValueText(QString &Text)
{
    // "%.<digits>n" groups thousands, "%.<digits>f" does not; the digits default to 2.
    static const QRegularExpression format(QStringLiteral("^%\\.?(\\d*)([nfNF])$"));
    const QRegularExpressionMatch m = format.match(DisplayFormat);
    // Example for 1234.5: "%.3f" gives "1234,500" without a thousands separator, "%.0n" asks for
    // no decimals with grouping, and "%n" falls back to 2 decimals. A format that does not match
    // the pattern at all is shown with 2 decimals and grouping.
    const int digits = m.hasMatch() && !m.captured(1).isEmpty() ? m.captured(1).toInt() : 2;
    QLocale locale(QLocale::Russian);
    if (m.hasMatch() && m.captured(2).compare(QLatin1String("f"), Qt::CaseInsensitive) == 0)
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
    Text = locale.toString(Value, 'f', digits);
}

// The comparison is exact, with no tolerance: a field that differs in the last bit counts as a
// change.
bool TKDUFloatItem::FieldIsEqual(TKField *Field)
{
    return !Field->IsNull() && Field->AsFloat() == Value;
}

void TKDUFloatItem::SetField(TKField *Field, bool &)
{
    Field->SetAsFloat(Value);
}

// ---- date and time ----

TKDUDateTimeItem::TKDUDateTimeItem(QObject *owner)
    : TKDUItem(owner)
{ }

TFormDbUpdaterItem *TKDUDateTimeItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_Date(parent);
}

void TKDUDateTimeItem::LoadEditor(TFormDbUpdaterItem *form)
{
    auto *f = formAs<TFormDbUpdaterItem_Date>(form);
    // Shows the date picker unless the item is a pure time, and the time picker unless it is a
    // pure date.
    f->ShowPickers(Kind != dtTime, Kind != dtDate);
    const QDateTime now = QDateTime::currentDateTime();
    // An unset value starts the pickers at the present moment. A single reading of the clock
    // serves both, so date and time cannot fall on different sides of midnight.
    f->dtDate->setDate(Value.isValid() ? Value.date() : now.date());
    f->dtTime->setTime(Value.isValid() ? Value.time() : now.time());
}

void TKDUDateTimeItem::SaveEditor(TFormDbUpdaterItem *form)
{
    auto *f = formAs<TFormDbUpdaterItem_Date>(form);
    // The part the user did not choose gets a fixed value: midnight for a pure date, 30.12.1899,
    // the zero day of Delphi dates, for a pure time. Values of one kind thus differ only in the
    // part that counts.
    switch (Kind) {
    case dtDate:
        Value = QDateTime(f->dtDate->date(), QTime(0, 0));
        break;
    case dtTime:
        Value = QDateTime(QDate(1899, 12, 30), f->dtTime->time());
        break;
    case dtDateTime:
        Value = QDateTime(f->dtDate->date(), f->dtTime->time());
        break;
    }
}

void TKDUDateTimeItem::StoreState()
{
    TKDUItem::StoreState();
    m_stored = Value;
}

void TKDUDateTimeItem::RestoreState()
{
    TKDUItem::RestoreState();
    Value = m_stored;
}

void TKDUDateTimeItem::GetValueText(QString &Text)
{
    // An unset value is shown as the zero date and midnight. SetField writes the same substitute,
    // so the text agrees with what would be stored.
    const QDateTime v = Value.isValid() ? Value : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    switch (Kind) {
    case dtDate:
        Text = v.toString(QStringLiteral("dd.MM.yyyy"));
        break;
    case dtTime:
        Text = v.toString(QStringLiteral("hh.mm.ss"));
        break;
    case dtDateTime:
        Text = v.toString(QStringLiteral("dd.MM.yyyy hh.mm.ss"));
        break;
    }
}

// Compares only the part the item edits: for a pure date, a field with 05.03.2024 14:30 equals the
// value 05.03.2024. A null field or an unset value is equal to nothing, so such a record counts as
// one to change.
bool TKDUDateTimeItem::FieldIsEqual(TKField *Field)
{
    if (Field->IsNull() || !Value.isValid())
        return false;
    const QDateTime f = Field->AsDateTime();
    switch (Kind) {
    case dtDate:
        return f.date() == Value.date();
    case dtTime:
        return f.time() == Value.time();
    case dtDateTime:
        return f == Value;
    }
    return false;
}

void TKDUDateTimeItem::SetField(TKField *Field, bool &)
{
    const QDateTime v = Value.isValid() ? Value : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    switch (Kind) {
    case dtDate:
        // Date fields get a bare date. Fields of other types get a full date and time with
        // midnight, which replaces a time of day they held before. The time branch below does the
        // same with the zero date.
        if (Field->DataType() == TFieldType::ftDate)
            Field->SetAsDate(v.date());
        else
            Field->SetAsDateTime(QDateTime(v.date(), QTime(0, 0)));
        break;
    case dtTime:
        if (Field->DataType() == TFieldType::ftTime)
            Field->SetAsTime(v.time());
        else
            Field->SetAsDateTime(QDateTime(QDate(1899, 12, 30), v.time()));
        break;
    case dtDateTime:
        Field->SetAsDateTime(v);
        break;
    }
}

QString TKDUDateTimeItem::FieldText(TKField *Field)
{
    if (Field->IsNull())
        return QStringLiteral("(пусто)");
    const QDateTime f = Field->AsDateTime();
    return f.toString(Kind == dtDate ? QStringLiteral("dd.MM.yyyy")
            : Kind == dtTime         ? QStringLiteral("hh.mm.ss")
                                     : QStringLiteral("dd.MM.yyyy hh.mm.ss"));
}

// ---- string ----

TKDUStringItem::TKDUStringItem(QObject *owner)
    : TKDUItem(owner)
{ }

TFormDbUpdaterItem *TKDUStringItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_String(parent);
}

void TKDUStringItem::LoadEditor(TFormDbUpdaterItem *form)
{
    auto *f = formAs<TFormDbUpdaterItem_String>(form);
    // The form class is shared with the string list item, so the mode must be set here: free text
    // with find and replace, against a choice from a fixed list.
    f->SetListMode(false);
    // The fixed strings come first, then those remembered values that are not among them, so an
    // entry known to both appears once. The comparison minds letter case.
    QStringList entries = Strings;
    if (UseHistory) {
        for (const QString &h : std::as_const(m_history)) {
            if (!entries.contains(h))
                entries << h;
        }
    }
    f->cbValue->clear();
    f->cbValue->addItems(entries);
    f->cbValue->setEditText(Value);
    f->edFind->setText(ValueFind);
    f->edReplace->setText(ValueReplace);
    f->SetNullChoice(NullEnable(), ClearValue());
    // Find and replace is chosen in the form only when clearing is not, so a stored wish to clear
    // the field takes precedence over the flag.
    if (FindAndReplace && !(NullEnable() && ClearValue()))
        f->rbFind->setChecked(true);
}

void TKDUStringItem::SaveEditor(TFormDbUpdaterItem *form)
{
    auto *f = formAs<TFormDbUpdaterItem_String>(form);
    FindAndReplace = f->FindChosen();
    Value = f->cbValue->currentText();
    ValueFind = f->edFind->text();
    ValueReplace = f->edReplace->text();
    // Remembers new non-empty values once and keeps them sorted. The history is not part of
    // StoreState, so values entered in a dialog that is cancelled later are still offered next
    // time.
    if (UseHistory && !Value.isEmpty() && !m_history.contains(Value)) {
        m_history << Value;
        m_history.sort();
    }
}

void TKDUStringItem::StoreState()
{
    TKDUItem::StoreState();
    m_stored = { Value, ValueFind, ValueReplace, FindAndReplace };
}

void TKDUStringItem::RestoreState()
{
    TKDUItem::RestoreState();
    Value = m_stored.value;
    ValueFind = m_stored.find;
    ValueReplace = m_stored.replace;
    FindAndReplace = m_stored.findAndReplace;
}

void TKDUStringItem::GetValueText(QString &Text)
{
    // Both texts go into one arg call, which fills the places in a single pass. With two calls in
    // a row, a search text that contains "%2" would be taken for a place to fill.
    Text = FindAndReplace ? QStringLiteral("\"%1\" >> \"%2\"").arg(ValueFind, ValueReplace) : Value;
}

// Replaces every occurrence, whatever its letter case: with "BOX" to "bag", "Box box" becomes "bag
// bag". An empty search text returns the input, since QString would otherwise insert the
// replacement between the characters.
QString TKDUStringItem::Replaced(const QString &text) const
{
    if (ValueFind.isEmpty())
        return text;
    QString result = text;
    return result.replace(ValueFind, ValueReplace, Qt::CaseInsensitive);
}

// "Equal" means nothing to do. In find mode that is an empty search text or one that does not
// occur; a null field is read as an empty text and so has no match. In value mode letter case is
// ignored, so "abc" and "ABC" are equal, and a null field differs even from an empty value.
bool TKDUStringItem::FieldIsEqual(TKField *Field)
{
    const QString text = Field->IsNull() ? QString() : Field->AsString();
    if (FindAndReplace)
        return ValueFind.isEmpty() || !text.contains(ValueFind, Qt::CaseInsensitive);
    return !Field->IsNull() && text.compare(Value, Qt::CaseInsensitive) == 0;
}

void TKDUStringItem::SetField(TKField *Field, bool &)
{
    if (FindAndReplace) {
        // Find and replace leaves null fields null instead of turning them into empty strings.
        if (!Field->IsNull())
            Field->SetAsString(Replaced(Field->AsString()));
    } else {
        Field->SetAsString(Value);
    }
}

QString TKDUStringItem::NewText(TKField *Field)
{
    // The result of a replacement depends on the record, so the sample shows this field's text
    // after replacing, not the general "find >> replace" text of GetValueText.
    if (!ClearsField() && FindAndReplace)
        return nullAware(Field, Replaced(Field->AsString()));
    return TKDUItem::NewText(Field);
}

// ---- string list ----

TKDUStringListItem::TKDUStringListItem(QObject *owner)
    : TKDUItem(owner)
{ }

TFormDbUpdaterItem *TKDUStringListItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_String(parent);
}

void TKDUStringListItem::LoadEditor(TFormDbUpdaterItem *form)
{
    auto *f = formAs<TFormDbUpdaterItem_String>(form);
    f->SetListMode(true);
    f->cbValue->clear();
    f->cbValue->addItems(Strings);
    // Nothing chosen yet preselects the first entry, so accepting the form at once chooses it.
    // With an empty list the index stays negative.
    f->cbValue->setCurrentIndex(ItemIndex < 0 && !Strings.isEmpty() ? 0 : ItemIndex);
}

void TKDUStringListItem::SaveEditor(TFormDbUpdaterItem *form)
{
    ItemIndex = formAs<TFormDbUpdaterItem_String>(form)->cbValue->currentIndex();
}

void TKDUStringListItem::StoreState()
{
    TKDUItem::StoreState();
    m_stored = ItemIndex;
}

void TKDUStringListItem::RestoreState()
{
    TKDUItem::RestoreState();
    ItemIndex = m_stored;
}

void TKDUStringListItem::GetValueText(QString &Text)
{
    Text = ItemIndex >= 0 && ItemIndex < Strings.size() ? Strings.at(ItemIndex) : QString();
}

// Strings holds the texts shown and Values the texts stored, matched by index. With Strings "Yes",
// "No", Values "Y", "N" and ItemIndex 1, the user sees "No" and the field is compared with "N". An
// index outside Values is equal to nothing, and SetField then clears the field.
bool TKDUStringListItem::FieldIsEqual(TKField *Field)
{
    if (ItemIndex < 0 || ItemIndex >= Values.size() || Field->IsNull())
        return false;
    return Field->AsString().compare(Values.at(ItemIndex), Qt::CaseInsensitive) == 0;
}

void TKDUStringListItem::SetField(TKField *Field, bool &)
{
    if (ItemIndex >= 0 && ItemIndex < Values.size())
        Field->SetAsString(Values.at(ItemIndex));
    else
        Field->Clear();
}

QString TKDUStringListItem::FieldText(TKField *Field)
{
    if (Field->IsNull())
        return QStringLiteral("(пусто)");
    // Translates the stored text back to the shown one over the length of the shorter list; the
    // first match wins. A stored value that is not in the list is shown as it is.
    for (int i = 0; i < Values.size() && i < Strings.size(); ++i) {
        if (Field->AsString().compare(Values.at(i), Qt::CaseInsensitive) == 0)
            return Strings.at(i);
    }
    return Field->AsString();
}

// ---- lookup ----

TKDULinkComboItem::TKDULinkComboItem(QObject *owner)
    : TKDUItem(owner)
{ }

// Taking the dataset away also forgets the field names, which belong to it. Replacing it by
// another one keeps them, without checking them against the new dataset.
void TKDULinkComboItem::SetLookupDataSet(TKDataSet *dataSet)
{
    m_lookupDataSet = dataSet;
    if (!dataSet) {
        m_keyField.clear();
        m_lookupFields.clear();
        m_lookupFieldIndex = 0;
    }
}

void TKDULinkComboItem::SetKeyField(const QString &value)
{
    const QString name = value.trimmed();
    // The name can be checked only when the dataset already has fields; before that it is
    // accepted, and TextOfKey reports a wrong one later. The exception comes before the
    // assignment, so the old name stays in force.
    if (m_lookupDataSet && !name.isEmpty() && m_lookupDataSet->FieldCount() > 0
        && !m_lookupDataSet->FindField(name))
        throw EKDbUpdaterError(
            QStringLiteral("В наборе данных \"%1\" поле с именем \"%2\" не найдено!")
                .arg(m_lookupDataSet->objectName(), name));
    m_keyField = name;
}

// Takes names separated by semicolons and checks all of them before storing any, on the same
// condition as SetKeyField. An index past the new list falls back to 0: with "Name;Code" and index
// 1, a change to "Name" shows that field.
void TKDULinkComboItem::SetLookupFields(const QString &value)
{
    const QStringList names = value.split(u';', Qt::SkipEmptyParts);
    if (m_lookupDataSet && m_lookupDataSet->FieldCount() > 0) {
        for (const QString &n : names) {
            if (!m_lookupDataSet->FindField(n.trimmed()))
                throw EKDbUpdaterError(
                    QStringLiteral("В наборе данных \"%1\" поле с именем \"%2\" не найдено!")
                        .arg(m_lookupDataSet->objectName(), n.trimmed()));
        }
    }
    m_lookupFields = value;
    if (m_lookupFieldIndex >= names.size())
        m_lookupFieldIndex = 0;
}

QString TKDULinkComboItem::ShownField() const
{
    const QStringList names = m_lookupFields.split(u';', Qt::SkipEmptyParts);
    return m_lookupFieldIndex >= 0 && m_lookupFieldIndex < names.size()
        ? names.at(m_lookupFieldIndex).trimmed()
        : QString();
}

TFormDbUpdaterItem *TKDULinkComboItem::CreateEditor(QWidget *parent)
{
    return new TFormDbUpdaterItem_Combo(parent);
}

void TKDULinkComboItem::LoadEditor(TFormDbUpdaterItem *form)
{
    auto *f = formAs<TFormDbUpdaterItem_Combo>(form);
    f->cbValue->clear();
    TKDataSet *ds = m_lookupDataSet;
    // The list stays empty unless the dataset is open and both fields are found. The rows are read
    // by index, without moving the dataset's cursor.
    const TKField *key = ds && ds->Active() ? ds->FindField(m_keyField) : nullptr;
    const TKField *shown = key ? ds->FindField(ShownField()) : nullptr;
    if (key && shown) {
        const int n = ds->RecordCount();
        for (int i = 0; i < n; ++i) {
            // The integer key travels as the entry's user data behind the visible text. Rows with
            // a null key are left out, since toInt would turn them into key 0.
            if (!key->IsNullAt(i))
                f->cbValue->addItem(shown->AsStringAt(i), key->ValueAt(i).toInt());
        }
    }
    f->SetKey(Value);
    f->SetSelectButton(bool(OnSelectKey));
    f->SetComboReadOnly(ComboBoxReadOnly);
    if (OnSelectKey) {
        // The form is the context object of the connection, so the connection ends with the form
        // that Edit destroys. The handler starts from the key chosen now, and its choice is taken
        // over only when it reports completion.
        QObject::connect(f->btnSelect, &QPushButton::clicked, f, [this, f] {
            int chosen = f->Key();
            bool complete = false;
            OnSelectKey(this, chosen, complete);
            if (complete)
                f->SetKey(chosen);
        });
    }
}

void TKDULinkComboItem::SaveEditor(TFormDbUpdaterItem *form)
{
    Value = formAs<TFormDbUpdaterItem_Combo>(form)->Key();
}

void TKDULinkComboItem::StoreState()
{
    TKDUItem::StoreState();
    m_stored = Value;
}

void TKDULinkComboItem::RestoreState()
{
    TKDUItem::RestoreState();
    Value = m_stored;
}

// Gives the text for a key or, when the item is not set up fully, a message saying what is
// missing. It returns the message instead of throwing because the result is meant for display, in
// the item list and in the plan's samples.
QString TKDULinkComboItem::TextOfKey(int keyValue)
{
    TKDataSet *ds = m_lookupDataSet;
    if (!ds)
        return QStringLiteral("ОШИБКА! Не определено свойство LookupDataSet!");
    if (!ds->Active())
        return QStringLiteral("ОШИБКА! Нет доступа к LookupDataSet!");
    if (m_keyField.isEmpty())
        return QStringLiteral("ОШИБКА! Не определено свойство KeyField!");
    const TKField *key = ds->FindField(m_keyField);
    if (!key)
        return QStringLiteral("ОШИБКА! Поле \"%1\" в наборе данных не найдено!").arg(m_keyField);
    const QString shownName = ShownField();
    if (shownName.isEmpty())
        return QStringLiteral("ОШИБКА! Не определено свойство LookupFieldName[%1]!")
            .arg(m_lookupFieldIndex);
    const TKField *shown = ds->FindField(shownName);
    if (!shown)
        return QStringLiteral("ОШИБКА! Поле \"%1\" в наборе данных не найдено!").arg(shownName);
    // The rows are read where they are: the lookup dataset's cursor stays put.
    if (LookupDisabled)
        ds->DisableControls();
    // Stays as the result when no row has the key. The rows are searched from the start and the
    // first match is taken.
    QString text = QStringLiteral("< Выберите запись из списка >");
    const int n = ds->RecordCount();
    for (int i = 0; i < n; ++i) {
        if (!key->IsNullAt(i) && key->ValueAt(i).toInt() == keyValue) {
            text = shown->AsStringAt(i);
            break;
        }
    }
    if (LookupDisabled)
        ds->EnableControls();
    return text;
}

void TKDULinkComboItem::GetValueText(QString &Text)
{
    Text = TextOfKey(Value);
}

bool TKDULinkComboItem::FieldIsEqual(TKField *Field)
{
    return !Field->IsNull() && Field->AsInteger() == Value;
}

void TKDULinkComboItem::SetField(TKField *Field, bool &)
{
    Field->SetAsInteger(Value);
}

QString TKDULinkComboItem::FieldText(TKField *Field)
{
    if (Field->IsNull())
        return QStringLiteral("(пусто)");
    return TextOfKey(Field->AsInteger());
}

// Creates an item from its class name, which must match exactly, letter case included; an unknown
// name gives null. The item gets its owner but no updater, so SetUpdater has to follow before it
// can find a field. A new item class needs an entry in this table to be created by name.
TKDUItem *CreateUpdaterItem(const QString &className, QObject *owner)
{
    static const QHash<QString, std::function<TKDUItem *(QObject *)>> classes = {
        { QStringLiteral("TKDUNullItem"), [](QObject *o) { return new TKDUNullItem(o); } },
        { QStringLiteral("TKDUBooleanItem"), [](QObject *o) { return new TKDUBooleanItem(o); } },
        { QStringLiteral("TKDUIntegerItem"), [](QObject *o) { return new TKDUIntegerItem(o); } },
        { QStringLiteral("TKDUInt64Item"), [](QObject *o) { return new TKDUInt64Item(o); } },
        { QStringLiteral("TKDUColorItem"), [](QObject *o) { return new TKDUColorItem(o); } },
        { QStringLiteral("TKDUFloatItem"), [](QObject *o) { return new TKDUFloatItem(o); } },
        { QStringLiteral("TKDUDateTimeItem"), [](QObject *o) { return new TKDUDateTimeItem(o); } },
        { QStringLiteral("TKDUStringItem"), [](QObject *o) { return new TKDUStringItem(o); } },
        { QStringLiteral("TKDUStringListItem"),
            [](QObject *o) { return new TKDUStringListItem(o); } },
        { QStringLiteral("TKDULinkComboItem"),
            [](QObject *o) { return new TKDULinkComboItem(o); } },
    };
    const auto it = classes.find(className);
    return it == classes.end() ? nullptr : it.value()(owner);
}

// =================================================================================================
// TKDbUpdater

TKDbUpdater::TKDbUpdater(QObject *owner)
    : QObject(owner)
{ }

TKDbUpdater::~TKDbUpdater()
{
    // The list is copied and emptied, and the back pointers are reset, before anything is deleted.
    // Item destructors then have no list to change while the loop runs. Items still attached are
    // deleted here whatever their QObject owner.
    m_destroying = true;
    const QList<TKDUItem *> items = m_items;
    m_items.clear();
    for (TKDUItem *item : items) {
        item->m_updater = nullptr;
        delete item;
    }
}

TKDUItem *TKDbUpdater::FindItem(const QString &fieldName) const
{
    for (TKDUItem *item : m_items) {
        if (item->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

void TKDbUpdater::SetEditor(TKDbEditor *editor)
{
    if (m_editor == editor)
        return;
    m_editor = editor;
    if (editor && editor->DataSet()) {
        // Setting the names again lets items without a caption take it from the new dataset. The
        // null permissions follow from its required fields.
        for (TKDUItem *item : std::as_const(m_items))
            item->SetFieldName(item->FieldName());
        UpdateNullEnable();
    }
}

// Throws when there is no editor. The public operations call it first, because the methods behind
// them use the editor without a test of their own.
void TKDbUpdater::CheckEditor() const
{
    if (!m_editor) {
        const QString owner = parent() ? parent()->objectName() : QString();
        throw EKDbUpdaterError(
            QStringLiteral("Для компонента \"%1.%2\" не определено свойство \"Editor\"!")
                .arg(owner, objectName()));
    }
}

// Allows clearing exactly where the field is not required, for items that have NullAutoCheck on.
// Items whose field is not in the dataset keep their setting.
void TKDbUpdater::UpdateNullEnable()
{
    TKDataSet *ds = m_editor ? m_editor->DataSet() : nullptr;
    if (!ds)
        return;
    for (const TKField *field : ds->Fields()) {
        for (TKDUItem *item : std::as_const(m_items)) {
            if (item->NullAutoCheck()
                && item->FieldName().compare(field->FieldName(), Qt::CaseInsensitive) == 0)
                item->SetNullEnable(!field->Required());
        }
    }
}

void TKDbUpdater::StoreItemsState()
{
    for (TKDUItem *item : std::as_const(m_items))
        item->StoreState();
}

void TKDbUpdater::RestoreItemsState()
{
    for (TKDUItem *item : std::as_const(m_items))
        item->RestoreState();
}

bool TKDbUpdater::ShowDialog(const QString &caption)
{
    // Saved before OnBeforeDialog, so a cancel also undoes what that handler changed in the items.
    // OnAfterDialog runs before the restore, so its changes to the saved values are undone as
    // well.
    StoreItemsState();
    if (OnBeforeDialog)
        OnBeforeDialog(this);
    QWidget *owner = QApplication::activeWindow();
    TFormDbUpdater form(this, owner);
    form.setWindowTitle(caption);
    form.LoadItems();
    const bool ok = form.exec() == QDialog::Accepted;
    if (OnAfterDialog)
        OnAfterDialog(this);
    if (!ok)
        RestoreItemsState();
    return ok;
}

// Dialog, then plan, then question, then the run. False means cancelled, nothing to change,
// declined, or a run that did not succeed. After a declined question the items keep the values
// accepted in the dialog; only cancelling the dialog itself restores them.
bool TKDbUpdater::EditRecords()
{
    CheckEditor();
    UpdateNullEnable();
    if (!ShowDialog(QStringLiteral("Мультиредактор")))
        return false;
    const TKDbUpdatePlan plan = Plan();
    if (plan.Change == 0) {
        InfoBox(PlanText(plan));
        return false;
    }
    if (QueryBox(PlanText(plan)) != QMessageBox::Yes)
        return false;
    return UpdateRecords();
}

bool TKDbUpdater::SelectDefaults()
{
    CheckEditor();
    UpdateNullEnable();
    return ShowDialog(QStringLiteral("Значения \"по умолчанию\"..."));
}

// Writes the items straight into the fields of the current record and neither begins nor saves an
// edit, which is up to the caller. Items that would change nothing are passed over, so unlike
// ApplyToRecord this does not rewrite equal fields.
bool TKDbUpdater::SetDefaults()
{
    CheckEditor();
    bool State = true;
    for (TKDUItem *item : std::as_const(m_items)) {
        if (!item->IsApplied() || !item->CheckValue())
            continue;
        item->ModifyValue(this, State);
        if (!State)
            break;
    }
    return State;
}

// Decides for the current record why it would be left out. Rights come first, so a blocked record
// is not also counted as equal. One applied item with a difference is enough for None. The editor
// must be set; the callers see to that.
TKDbUpdater::TSkip TKDbUpdater::SkipReason()
{
    if (!m_editor->CanModify(true))
        return !m_editor->EditBlockedRecords() && m_editor->RecordBlocked() ? TSkip::Blocked
                                                                            : TSkip::NoRight;
    for (TKDUItem *item : std::as_const(m_items)) {
        if (item->IsApplied() && item->CheckValue())
            return TSkip::None;
    }
    return TSkip::Equal;
}

// Names the current record for messages by its key and the first visible text field that is not
// null: key 12 with "Bolt" gives "Запись 12 (Bolt)". Empty columns are passed over in favour of a
// later one.
QString TKDbUpdater::RecordTitle() const
{
    const int key = m_editor->GetKeyValue();
    QString title = QStringLiteral("Запись %1").arg(key);
    // The first visible text column names the record for a reader.
    if (TKDataSet *ds = m_editor->DataSet()) {
        for (const TKField *f : ds->Fields()) {
            if (f->Visible() && f->FieldKind() == TFieldKind::fkData
                && (f->DataType() == TFieldType::ftString
                    || f->DataType() == TFieldType::ftWideString)
                && !f->IsNull()) {
                title += QStringLiteral(" (%1)").arg(f->AsString());
                break;
            }
        }
    }
    return title;
}

void TKDbUpdater::CheckRecord(bool &Process)
{
    Process = SkipReason() == TSkip::None;
    if (!Process)
        ++m_result.Skipped;
}

// Writes all applied items, including those whose value is equal already, since CheckRecord has
// found at least one difference. It stops at the first item that reports false, and that answer
// goes back to the editor as Complete.
void TKDbUpdater::ApplyToRecord(bool &State)
{
    for (TKDUItem *item : std::as_const(m_items)) {
        if (!item->IsApplied())
            continue;
        item->ModifyValue(this, State);
        if (!State)
            break;
    }
}

void TKDbUpdater::ProcessRecord(bool &State)
{
    // Taken before the edit, so a failure is reported under the name the user knows even when the
    // edit changes the column the title is made of.
    const QString title = RecordTitle();
    QString conflict;
    State = m_editor->ModifyRecord(
        QVariant(), KDbEditorTexts::kSaveText,
        [this](
            QObject *, TKDbEditor *, const QVariant &, bool &Complete) { ApplyToRecord(Complete); },
        this, &conflict);
    if (State) {
        ++m_result.Done;
    } else if (!conflict.isEmpty()) {
        // Counted, not asked about: the run goes on with the next record.
        m_result.Failed << title + QStringLiteral(": ") + conflict.section(u'\n', 0, 0);
        State = true;
    } else {
        // A failure without a conflict text is listed too, but here State stays false and is
        // handed back to ProcessSelected.
        m_result.Failed << title + QStringLiteral(": ")
                + QStringLiteral("Ошибка редактирования записи!");
    }
}

bool TKDbUpdater::UpdateRecords()
{
    CheckEditor();
    m_result = {};
    // Two callbacks share m_result: the second counts each record it is asked about and says
    // whether to process it, the first edits and saves. The same test as in Plan is made anew,
    // because a record may have changed since the plan was shown.
    const bool ok = m_editor->ProcessSelected(
        QVariant(), KDbEditorTexts::kSaveText, m_disableCtrls, m_forwardScan, false,
        [this](TKDbEditor *, const QVariant &, bool &Complete) { ProcessRecord(Complete); },
        [this](TKDbEditor *, bool &Allowed) {
            ++m_result.Total;
            CheckRecord(Allowed);
        });
    if (m_showResults) {
        const QString text = ResultText(m_result);
        ShowInStatusBar(text.section(u'\n', 0, 0));
        // A single record without a failure is reported in the status bar alone; a message box
        // appears for several records or when something was not saved.
        if (m_result.Total > 1 || !m_result.Failed.isEmpty())
            InfoBox(text);
    }
    return ok;
}

// A trial run over the selected rows that writes nothing: it counts the reasons for skipping and
// collects old and new texts for the first changes. Without an open dataset the plan is empty.
TKDbUpdatePlan TKDbUpdater::Plan()
{
    CheckEditor();
    TKDbUpdatePlan plan;
    TKDataSet *ds = m_editor->DataSet();
    if (!ds || !ds->Active())
        return plan;
    IKDbSelection *grid = m_editor->DbGrid();
    QList<TBookmark> rows = grid ? grid->SelectedRows() : QList<TBookmark>();
    // With no grid or no selection the current record stands for the selection, if there is one.
    if (rows.isEmpty() && ds->GetBookmark().IsValid())
        rows << ds->GetBookmark();
    const TBookmark current = ds->GetBookmark();
    // SkipReason and the samples read the current record, so the cursor really has to move.
    // Visible controls are held off meanwhile, and the old position is restored on both ways out,
    // normal and by exception.
    ds->DisableControls();
    try {
        for (const TBookmark &b : std::as_const(rows)) {
            // Rows whose bookmark is no longer valid are not counted, so Selected can be smaller
            // than the number of rows marked in the grid.
            if (!ds->BookmarkValid(b))
                continue;
            ds->GotoBookmark(b);
            ++plan.Selected;
            // Inside the switch, continue goes on with the next row, while break leaves only the
            // switch. Just the None case therefore reaches the counting of changes below.
            switch (SkipReason()) {
            case TSkip::Blocked:
                ++plan.Blocked;
                continue;
            case TSkip::NoRight:
                ++plan.NoRight;
                continue;
            case TSkip::Equal:
                ++plan.Equal;
                continue;
            case TSkip::None:
                break;
            }
            ++plan.Change;
            // Counting goes on past the limit, but no more samples are collected; PlanText derives
            // the number of unnamed records from the difference.
            if (plan.Change > SampleCount)
                continue;
            plan.Samples << RecordTitle() + QLatin1Char(':');
            for (TKDUItem *item : std::as_const(m_items)) {
                if (!item->IsApplied())
                    continue;
                TKField *field = item->GetField();
                plan.Samples << QStringLiteral("    %1: %2%3%4")
                                    .arg(item->FieldCaption(), item->FieldText(field), kArrow,
                                        item->NewText(field));
            }
        }
    } catch (...) {
        if (ds->BookmarkValid(current))
            ds->GotoBookmark(current);
        ds->EnableControls();
        throw;
    }
    if (ds->BookmarkValid(current))
        ds->GotoBookmark(current);
    ds->EnableControls();
    return plan;
}

// Builds the question from the plan. With nothing to change it ends in a statement, which
// EditRecords shows without asking. If samples were limited to 3 and 8 records would change, the
// tail would name 5 more.
QString TKDbUpdater::PlanText(const TKDbUpdatePlan &plan)
{
    QString text = QStringLiteral("Выделено записей: %1.\nБудет изменено: %2.\n"
                                  "Будет пропущено: %3 (заблокированных - %4, без права "
                                  "изменения - %5, со значениями без изменений - %6).")
                       .arg(plan.Selected)
                       .arg(plan.Change)
                       .arg(plan.Skipped())
                       .arg(plan.Blocked)
                       .arg(plan.NoRight)
                       .arg(plan.Equal);
    if (plan.Change == 0)
        return text + QStringLiteral("\n\nНи одна из выделенных записей изменена не будет.");
    // The samples are appended after the numbers have been filled in, so a percent sign in the
    // data cannot be taken for a place to fill.
    text += QStringLiteral("\n\nПервые изменения:\n") + plan.Samples.join(u'\n');
    if (plan.Change > SampleCount)
        text += QStringLiteral("\n    ... и еще записей: %1").arg(plan.Change - SampleCount);
    return text + QStringLiteral("\n\nИзменить записи?");
}

// The totals, and the count of failures if there are some, must stay on the first line, since
// UpdateRecords puts just that line in the status bar.
QString TKDbUpdater::ResultText(const TKDbUpdateResult &result)
{
    QString text = QStringLiteral("Из %1 записей успешно обработано - %2, пропущено - %3.")
                       .arg(result.Total)
                       .arg(result.Done)
                       .arg(result.Skipped);
    if (result.Failed.isEmpty())
        return text;
    text += QStringLiteral(" Не сохранено - %1:").arg(result.Failed.size());
    constexpr int kShown = 10;
    for (int i = 0; i < result.Failed.size() && i < kShown; ++i)
        text += u'\n' + result.Failed.at(i);
    // Lists at most ten failures to keep the box readable: of 13, ten are named and the last line
    // speaks of 3 more.
    if (result.Failed.size() > kShown)
        text += QStringLiteral("\n... и еще записей: %1").arg(result.Failed.size() - kShown);
    return text;
}
