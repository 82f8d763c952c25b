/*
 * Binds Qt widgets to dataset fields. A TKDataSource hands its dataset to the TKFieldDataLinks
 * registered with it, and a link passes dataset events to its control through callbacks that show
 * the value, apply the edit state or write the field. User input goes the other way: BeginUserEdit
 * puts the record into edit mode, the control marks the link modified, and UpdateRecord calls
 * WriteField on focus loss, right after a pick or toggle, or through UpdateData. Edit mode must
 * start before the link is marked, since a redraw drops the mark. m_showing tells the code's own
 * changes from the user's.
 */
#include "KDbControls.h"

#include "DisplayFormat.h"
#include "ExceptHandler.h"
#include "KDataSet.h"
#include "KField.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QWheelEvent>

namespace {

const QString kEditErrorText = QStringLiteral("Ошибка перехода в режим редактирования записи!");
const QString kWriteErrorText = QStringLiteral("Ошибка записи значения поля!");

bool isDateType(TFieldType type)
{
    return type == TFieldType::ftDate || type == TFieldType::ftDateTime;
}

// A key that changes the text of an edit box.
bool changesText(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)
        || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)
        || event->matches(QKeySequence::DeleteStartOfWord)
        || event->matches(QKeySequence::DeleteEndOfWord)
        || event->matches(QKeySequence::DeleteEndOfLine))
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    // Shift and the keypad flag still produce text: Shift+A and keypad 5 count, Ctrl+A does not.
    // Text that arrives past this test is caught later by the controls' text-change handlers.
    const Qt::KeyboardModifiers mods
        = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString text = event->text();
    return mods == Qt::NoModifier && !text.isEmpty() && text.at(0).isPrint();
}

// A key that moves a list to another entry.
bool movesInList(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Alt+Down opens the list of a combo box instead of moving in it, so it starts no edit.
        return !(event->modifiers() & Qt::AltModifier);
    default:
        return false;
    }
}

// A date format made only of day, month and year parts and separators, which the edit text of
// a date can use and be read back from.
QString DateEditFormat(const TKField *field)
{
    const QString format = field->DisplayFormat();
    if (format.isEmpty())
        return QString();
    // Counts runs of equal letters. "dd.mm.yyyy" has three runs and is accepted; "d mmm yy" fails
    // at the run of three, and "mm.yyyy" ends with two parts.
    int parts = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i).toLower();
        if (c == u'd' || c == u'm' || c == u'y') {
            int run = 1;
            while (i + 1 < format.size() && format.at(i + 1).toLower() == c) {
                ++run;
                ++i;
            }
            if ((c == u'y' && run != 2 && run != 4) || (c != u'y' && run > 2))
                return QString();
            ++parts;
        } else if (c.isLetterOrNumber() || c == u'"' || c == u'\'') {
            return QString();
        }
    }
    // An empty result makes EditText and WriteField fall back to the field's plain string form.
    return parts == 3 ? format : QString();
}

// The date of a text written in a day/month/year format: the digit groups in the format's
// order; a short year as ExpandShortYear resolves it (`held`: the field's date now). Invalid
// when the text is not a date.
QDate DateFromText(const QString &text, const QString &format, bool pastDates, const QDate &held)
{
    // For "5.3.24" the groups are 5, 3 and 24 with lengths 1, 1 and 2. The lengths are kept
    // because the year's length, not its value, decides whether it is short.
    QList<int> numbers;
    QList<int> lengths;
    QString digits;
    auto flush = [&] {
        if (!digits.isEmpty()) {
            // A group too long for an int becomes 0, which QDate refuses as a day, month or year.
            numbers << digits.toInt();
            lengths << int(digits.size());
            digits.clear();
        }
    };
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digits += c;
        } else if (c.isSpace() || c.isPunct() || c.isSymbol()) {
            flush();
        } else {
            return QDate();
        }
    }
    // The last group has no separator after it, so it is closed here.
    flush();
    if (numbers.size() != 3)
        return QDate();
    const QString order = DateOrderOfFormat(format);
    int day = 0, month = 0, year = 0;
    bool shortYear = false;
    for (int k = 0; k < 3; ++k) {
        const QChar p = order.at(k);
        if (p == u'd') {
            day = numbers.at(k);
        } else if (p == u'm') {
            month = numbers.at(k);
        } else {
            year = numbers.at(k);
            // "24" is expanded, while "0024" is taken literally as the year 24.
            shortYear = lengths.at(k) <= 2;
        }
    }
    if (shortYear)
        year = ExpandShortYear(year, month, day, pastDates, held);
    // An impossible date such as 31.02 gives an invalid QDate; the caller tests for that.
    return QDate(year, month, day);
}

// Writes a date into a date field, keeping the time of day a date-time field holds.
void WriteDate(TKField &field, const QDate &date)
{
    // A null date-time field has no time of day to keep and takes the date alone.
    if (field.DataType() == TFieldType::ftDateTime && !field.IsNull())
        field.SetAsDateTime(QDateTime(date, field.AsDateTime().time()));
    else
        field.SetAsDate(date);
}

[[noreturn]] void RaiseBadDate(const TKField &field, const QString &text)
{
    throw EDataSetError(QStringLiteral("Значение \"%1\" поля '%2' не является правильной датой!")
                            .arg(text.trimmed(), field.DisplayLabel()));
}

bool SameKey(const QVariant &a, const QVariant &b)
{
    // A null key matches nothing, not even another null, so an empty field selects no list entry.
    if (!a.isValid() || !b.isValid() || a.isNull() || b.isNull())
        return false;
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA);
    const double db = b.toDouble(&okB);
    const auto isText = [](const QVariant &v) { return v.typeId() == QMetaType::QString; };
    // A number and a numeric string compare by value, so 1 equals "1". Two strings compare as
    // text, so "01" and "1" stay different keys.
    if (okA && okB && !(isText(a) && isText(b)))
        return da == db;
    return a.toString() == b.toString();
}

} // namespace

// ---- TKDataSource ----------------------------------------------------------------------------

TKDataSource::TKDataSource(QObject *parent)
    : QObject(parent)
{ }

TKDataSource::~TKDataSource()
{
    // The links outlive the source. Each one forgets it before losing its dataset, so that neither
    // the callbacks nor the link's own destructor reach back into a source that is going away.
    const QList<TKFieldDataLink *> links = m_links;
    m_links.clear();
    for (TKFieldDataLink *link : links) {
        link->m_dataSource = nullptr;
        link->SetDataSet(nullptr);
    }
}

TKDataSet *TKDataSource::DataSet() const
{
    return static_cast<TKDataSet *>(m_dataSet.data());
}

void TKDataSource::SetDataSet(TKDataSet *dataSet)
{
    if (DataSet() == dataSet)
        return;
    // Stored first, because Rebind reads it through ActiveDataSet. The signal comes last, when the
    // links are already bound to the new dataset.
    m_dataSet = dataSet;
    Rebind();
    Q_EMIT DataSetChanged();
}

void TKDataSource::SetAutoEdit(bool value)
{
    if (m_autoEdit == value)
        return;
    m_autoEdit = value;
    // Works on a copy and checks membership before each call, because a control's reaction may
    // detach or destroy links of this source.
    const QList<TKFieldDataLink *> links = m_links;
    for (TKFieldDataLink *link : links) {
        if (m_links.contains(link))
            link->EditingChange();
    }
}

void TKDataSource::SetEnabled(bool value)
{
    if (m_enabled == value)
        return;
    // Disabling gives the links a null dataset but keeps m_dataSet, so enabling again restores the
    // same binding.
    m_enabled = value;
    Rebind();
    Q_EMIT DataSetChanged();
}

TDataSetState TKDataSource::State() const
{
    if (!m_enabled || !DataSet())
        return TDataSetState::dsInactive;
    return DataSet()->State();
}

bool TKDataSource::Editing() const
{
    const TDataSetState state = State();
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

TKDataSet *TKDataSource::ActiveDataSet() const
{
    return m_enabled ? DataSet() : nullptr;
}

void TKDataSource::Rebind()
{
    // Guarded like the loop in SetAutoEdit: a link removed by an earlier callback is skipped.
    const QList<TKFieldDataLink *> links = m_links;
    for (TKFieldDataLink *link : links) {
        if (m_links.contains(link))
            link->SetDataSet(ActiveDataSet());
    }
}

// ---- TKFieldDataLink -------------------------------------------------------------------------

TKFieldDataLink::~TKFieldDataLink()
{
    // Leaves the source's list, which would otherwise keep a dangling pointer.
    if (m_dataSource)
        m_dataSource->m_links.removeAll(this);
}

void TKFieldDataLink::SetDataSource(TKDataSource *source)
{
    if (m_dataSource != source) {
        if (m_dataSource)
            m_dataSource->m_links.removeAll(this);
        m_dataSource = source;
        if (m_dataSource)
            m_dataSource->m_links.append(this);
    }
    // Moving between two sources of one dataset, or from none to none, changes no dataset.
    // ActiveChanged is then called directly so the control still refreshes.
    TKDataSet *target = m_dataSource ? m_dataSource->ActiveDataSet() : nullptr;
    if (DataSet() == target)
        ActiveChanged();
    else
        SetDataSet(target);
}

void TKFieldDataLink::SetFieldName(const QString &name)
{
    if (m_fieldName == name)
        return;
    m_fieldName = name;
    ActiveChanged();
}

TKField *TKFieldDataLink::Field() const
{
    // The field is looked up by name on each call and not cached, so a rebuilt field list leaves
    // no stale pointer here.
    if (m_fieldName.isEmpty() || !Active())
        return nullptr;
    return DataSet()->FindField(m_fieldName);
}

bool TKFieldDataLink::CanModify() const
{
    const TKField *field = Field();
    if (!field || field->ReadOnly() || field->Calculated())
        return false;
    // Once the record is being edited, AutoEdit no longer matters. Otherwise an edit may start
    // just from browse state, with AutoEdit on and a modifiable dataset that has a record.
    if (Editing())
        return true;
    const TKDataSet *dataSet = DataSet();
    return m_dataSource && m_dataSource->AutoEdit() && dataSet->State() == TDataSetState::dsBrowse
        && dataSet->CanModify() && !dataSet->IsEmpty();
}

bool TKFieldDataLink::Edit()
{
    if (!CanModify())
        return false;
    if (!Editing())
        DataSet()->Edit();
    // Reports the state really reached. An exception from the dataset passes through to the
    // caller; BeginUserEdit shows it to the user.
    return Editing();
}

void TKFieldDataLink::Reset()
{
    m_modified = false;
    if (OnDataChange)
        OnDataChange();
}

void TKFieldDataLink::UpdateRecord()
{
    // m_updating stops a second write from starting while the control is still writing its field.
    if (!m_modified || m_updating)
        return;
    // With the field gone, or edit mode refused, the pending input cannot be stored; it is dropped
    // and the control shows the field again.
    if (!Field() || (!Editing() && !Edit())) {
        Reset();
        return;
    }
    m_updating = true;
    try {
        if (OnUpdateData)
            OnUpdateData();
    } catch (...) {
        // m_modified is not cleared on this path, so rejected input can be corrected and written
        // again.
        m_updating = false;
        throw;
    }
    m_updating = false;
    m_modified = false;
}

void TKFieldDataLink::DataChange()
{
    // Showing the field's value replaces what was typed, so nothing is pending any more.
    m_modified = false;
    if (OnDataChange)
        OnDataChange();
}

void TKFieldDataLink::EditingChange()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TKFieldDataLink::ActiveChanged()
{
    // The dataset may vanish while the window is being torn down, so the control is refreshed
    // later from the event loop. Pending input is dropped at once. With m_context as the receiver,
    // Qt discards the queued call if the control is destroyed first.
    if (!DataSet() && m_context) {
        m_modified = false;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                EditingChange();
                DataChange();
            },
            Qt::QueuedConnection);
        return;
    }
    EditingChange();
    DataChange();
}

void TKFieldDataLink::DataSetChanged()
{
    EditingChange();
    DataChange();
}

void TKFieldDataLink::DataSetScrolled()
{
    DataChange();
}

void TKFieldDataLink::RecordChanged(TKField *field)
{
    // Lookup and calculated values follow other fields of the record.
    const TKField *own = Field();
    // A null field is treated as a change of the whole record. A change to some other field leaves
    // the control of a plain data field alone, so text typed there but not yet written survives.
    if (!field || field == own || (own && own->FieldKind() != TFieldKind::fkData)) {
        // The control's own write shows its normalised value; a change from elsewhere replaces
        // what the user typed.
        DataChange();
    }
}

void TKFieldDataLink::LayoutChanged()
{
    EditingChange();
    DataChange();
}

void TKFieldDataLink::EditingChanged()
{
    EditingChange();
}

void TKFieldDataLink::UpdateData()
{
    UpdateRecord();
}

// ---- TKDbControl -----------------------------------------------------------------------------

TKDbControl::TKDbControl()
{
    // The callbacks reach the derived control's overrides through virtual calls. They must
    // therefore be removed by ReleaseLink before the derived part is destroyed.
    m_link.OnDataChange = [this] { DataChange(); };
    m_link.OnEditingChange = [this] { ApplyEditState(); };
    m_link.OnUpdateData = [this] {
        if (TKField *field = Field())
            WriteField(*field);
    };
}

TKDbControl::~TKDbControl() = default;

void TKDbControl::ReleaseLink()
{
    // The controls call this from their own destructors. The callbacks go first, so that detaching
    // from the source cannot call into a half-destroyed control.
    m_link.OnDataChange = nullptr;
    m_link.OnEditingChange = nullptr;
    m_link.OnUpdateData = nullptr;
    m_link.SetDataSource(nullptr);
}

void TKDbControl::SetReadOnly(bool value)
{
    m_readOnly = value;
    ApplyEditState();
}

void TKDbControl::SetMaxLength(int value)
{
    // A negative limit becomes 0, which means no limit of the control's own; EffectiveMaxLength
    // then looks at the field.
    m_maxLength = qMax(0, value);
    ApplyEditState();
}

bool TKDbControl::BeginUserEdit()
{
    if (!CanEdit())
        return false;
    if (m_link.Editing())
        return true;
    // Failures are reported to the user here, so callers just test the result and refuse the
    // input. Entering edit mode may redraw the control, which is why callers start it before
    // applying a change or put the change back afterwards.
    try {
        return m_link.Edit();
    } catch (const std::exception &e) {
        HandleExcept(e, ControlWidget(), kEditErrorText);
        return false;
    }
}

int TKDbControl::EffectiveMaxLength() const
{
    // The control's own limit wins over the field's size. With no own limit and a string field of
    // size 50 the result is 50; 0 means unlimited.
    if (m_maxLength > 0)
        return m_maxLength;
    const TKField *field = Field();
    if (field && IsStringFieldType(field->DataType()) && field->Size() > 0)
        return field->Size();
    return 0;
}

void TKDbControl::CommitOnExit()
{
    if (!m_link.Modified())
        return;
    // If this throws, the link stays modified, which tells focusOutEvent not to redraw over the
    // rejected text.
    try {
        m_link.UpdateRecord();
    } catch (const EDataSetError &) {
        // The text stays for the user to correct; the dialog's check and the post report it.
    } catch (const std::exception &e) {
        HandleExcept(e, ControlWidget(), kWriteErrorText);
    }
}

TKDbControl *DbControlOf(QWidget *widget)
{
    // QWidget and TKDbControl are separate bases of a control, so this is a cross-cast; it gives
    // null for null and for a widget that is not data-bound.
    return dynamic_cast<TKDbControl *>(widget);
}

// ---- TKDbEdit --------------------------------------------------------------------------------

TKDbEdit::TKDbEdit(QWidget *parent)
    : QLineEdit(parent)
{
    m_link.SetContext(this);
    connect(this, &QLineEdit::textEdited, this, &TKDbEdit::TextEdited);
    ApplyEditState();
}

TKDbEdit::~TKDbEdit()
{
    ReleaseLink();
}

bool TKDbEdit::UpdateMask(const TKField *field)
{
    // The key joins what the mask depends on. The 0x1F separators keep different splits of the
    // same characters apart, and an unchanged key avoids setting the input mask again on every
    // redraw.
    const QString source = field ? field->EditMask() + QChar(0x1F) + field->DisplayFormat()
            + QChar(0x1F) + FieldTypeName(field->DataType())
                                 : QString();
    if (source == m_maskSource)
        return false;
    m_maskSource = source;
    if (!field || field->EditMask().isEmpty()) {
        m_mask = TKEditMask();
        m_dateLayout = TKEditMask::TDateTimeLayout();
    } else {
        const QString format = field->DisplayFormat();
        m_mask = TKEditMask(field->EditMask(), DateSeparatorOfFormat(format));
        m_mask.SetPastDates(m_pastDates);
        // The layout of date and time parts is worked out for date and time fields alone; other
        // masked fields are handled as strings.
        m_dateLayout = IsDateTimeFieldType(field->DataType())
            ? m_mask.DateTimeLayout(DateOrderOfFormat(format))
            : TKEditMask::TDateTimeLayout();
    }
    const QString qtMask = m_mask.QtInputMask();
    // Setting a mask makes QLineEdit rewrite its text; the flag marks that as the code's doing.
    m_showing = true;
    setInputMask(qtMask);
    m_showing = false;
    // False when the mask has no Qt form. The user then types freely, and WriteField fits the text
    // to the mask.
    m_qtMasked = !qtMask.isEmpty();
    return true;
}

void TKDbEdit::ApplyFieldMask()
{
    // DataChange calls UpdateMask again, but the key now matches, so this does not loop. Typed
    // text is kept rather than redrawn.
    if (UpdateMask(Field()) && !m_link.Modified())
        DataChange();
}

QString TKDbEdit::MaskedText(const TKField *field) const
{
    // A null field is passed on as an invalid date-time or an empty string, so the mask itself
    // decides how an absent value looks.
    if (m_dateLayout.IsValid())
        return m_mask.EditTextFromDateTime(
            m_dateLayout, field->IsNull() ? QDateTime() : field->AsDateTime());
    return m_mask.EditTextFromValue(field->IsNull() ? QString() : field->AsString());
}

QString TKDbEdit::EditText(const TKField *field) const
{
    if (field->IsNull())
        return QString();
    if (isDateType(field->DataType())) {
        // WriteField chooses its date parser by the same DateEditFormat test, so a date offered
        // here for editing can be read back in the same format. Keep the two in step.
        const QString format = DateEditFormat(field);
        if (!format.isEmpty())
            return FormatDateDelphi(format, field->AsDate());
    }
    return field->AsString();
}

void TKDbEdit::ShowText(const QString &text)
{
    m_showing = true;
    setText(text);
    setModified(false);
    m_showing = false;
}

void TKDbEdit::DataChange()
{
    const TKField *field = Field();
    UpdateMask(field);
    if (field)
        setAlignment((field->Alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    // A masked edit has one form, focused or not. An unmasked one shows the editable form while
    // the user can type in it and the formatted display text otherwise.
    if (!field)
        ShowText(QString());
    else if (IsMasked())
        ShowText(MaskedText(field));
    else if (hasFocus() && CanEdit())
        ShowText(EditText(field));
    else
        ShowText(field->DisplayText());
}

void TKDbEdit::ApplyEditState()
{
    ApplyFieldMask();
    const bool editable = CanEdit();
    QLineEdit::setReadOnly(!editable);
    if (!IsMasked()) {
        const int max = EffectiveMaxLength();
        // 32767 is QLineEdit's default length and stands for no limit. A masked edit is left out
        // because its mask sets the length.
        setMaxLength(max > 0 ? max : 32767);
    }
    // Focused and turning editable: the edit form of the value replaces its display form.
    if (editable != m_wasEditable) {
        m_wasEditable = editable;
        if (hasFocus() && !m_link.Modified() && !IsMasked())
            DataChange();
    }
}

void TKDbEdit::WriteField(TKField &field)
{
    if (IsMasked()) {
        // displayText keeps the mask's literals and blanks, which text() would strip, so the
        // position found by Validate is also a cursor position. A negative result means the text
        // fits the mask.
        const QString edit = m_qtMasked ? displayText() : m_mask.EditTextFromValue(text());
        const int bad = m_mask.Validate(edit);
        if (bad >= 0) {
            setCursorPosition(bad);
            throw EDataSetError(
                QStringLiteral("Значение \"%1\" поля '%2' введено не полностью или неверно!")
                    .arg(edit, field.DisplayLabel()));
        }
        if (m_dateLayout.IsValid()) {
            bool ok = false;
            // The date held now goes along with the typed text. A null field or a time field has
            // none and passes an invalid QDate.
            const bool holdsDate = !field.IsNull() && field.DataType() != TFieldType::ftTime;
            const QDateTime value = m_mask.DateTimeFromEditText(
                m_dateLayout, edit, &ok, holdsDate ? field.AsDate() : QDate());
            if (!ok)
                RaiseBadDate(field, edit);
            // Parsing succeeded without a value: the mask was left blank, so the field becomes
            // null. Otherwise a time field takes the time alone, a mask without a time part keeps
            // the stored time through WriteDate, and a date field drops a typed time.
            if (!value.isValid())
                field.Clear();
            else if (field.DataType() == TFieldType::ftTime)
                field.SetAsTime(value.time());
            else if (!m_dateLayout.hasTime)
                WriteDate(field, value.date());
            else if (field.DataType() == TFieldType::ftDate)
                field.SetAsDate(value.date());
            else
                field.SetAsDateTime(value);
            return;
        }
        const QString value = m_mask.ValueFromEditText(edit);
        if (value.isEmpty())
            field.Clear();
        else
            field.SetAsString(value);
        return;
    }
    const QString value = text();
    // Spaces alone count as empty in a number or date field and make it null. In a text field they
    // are a value and are stored as typed.
    if (value.trimmed().isEmpty() && !IsTextFieldType(field.DataType())) {
        field.Clear();
        return;
    }
    if (value.isEmpty()) {
        field.Clear();
        return;
    }
    if (isDateType(field.DataType())) {
        const QString format = DateEditFormat(&field);
        if (!format.isEmpty()) {
            // The field's present date helps to resolve a two-digit year.
            const QDate held = field.IsNull() ? QDate() : field.AsDate();
            const QDate date = DateFromText(value, format, m_pastDates, held);
            if (!date.isValid())
                RaiseBadDate(field, value);
            WriteDate(field, date);
            return;
        }
    }
    // Also the way for dates whose display format cannot be edited part by part; the field then
    // converts the string itself.
    field.SetAsString(value);
}

void TKDbEdit::TextEdited()
{
    if (m_showing)
        return;
    // A change that came without a key (a paste from the menu) starts the edit here.
    if (!m_link.Editing()) {
        // Entering edit mode can redraw the field's old value over the new text, so text and
        // cursor are saved first and put back below.
        const QString typed = text();
        const int cursor = cursorPosition();
        if (!BeginUserEdit()) {
            // Edit mode was refused: the change is undone by showing the field's value again.
            m_link.Reset();
            return;
        }
        if (text() != typed) {
            ShowText(typed);
            setCursorPosition(cursor);
        }
    }
    // Must come after BeginUserEdit, since a redraw during the switch to edit mode clears the
    // flag.
    m_link.SetModified();
}

void TKDbEdit::keyPressEvent(QKeyEvent *event)
{
    // Edit mode starts before the key is applied, so the redraw it causes cannot swallow the
    // character. A refused key is accepted, which keeps it from travelling on to the parent.
    if (changesText(event) && !BeginUserEdit()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TKDbEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Just the committed text changes the value; a composition still in progress passes without
    // starting an edit.
    if (!event->commitString().isEmpty() && !BeginUserEdit()) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TKDbEdit::dropEvent(QDropEvent *event)
{
    if (!BeginUserEdit()) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

void TKDbEdit::focusInEvent(QFocusEvent *event)
{
    const TKField *field = Field();
    ApplyFieldMask();
    // The edit form is set before the base handler runs, because QLineEdit selects the text on Tab
    // focus and a later setText would lose that selection. Text left over from a failed write is
    // kept.
    if (field && !IsMasked() && CanEdit() && !m_link.Modified())
        ShowText(EditText(field));
    QLineEdit::focusInEvent(event);
}

void TKDbEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A popup such as the context menu borrows the focus; the user has not left the control, so
    // nothing is written.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    CommitOnExit();
    // Returns to the formatted display text, unless the write failed and the typed text is still
    // waiting for correction.
    if (!m_link.Modified() && !IsMasked())
        DataChange();
}

// ---- TKDbMemo --------------------------------------------------------------------------------

TKDbMemo::TKDbMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    m_link.SetContext(this);
    // Tab leaves the memo instead of inserting a tab character.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &TKDbMemo::TextChanged);
    ApplyEditState();
}

TKDbMemo::~TKDbMemo()
{
    ReleaseLink();
}

void TKDbMemo::DataChange()
{
    const TKField *field = Field();
    // textChanged also fires for setPlainText, so without the flag a redraw would look like typing
    // and start an edit.
    m_showing = true;
    setPlainText(field && !field->IsNull() ? field->AsString() : QString());
    m_showing = false;
}

void TKDbMemo::ApplyEditState()
{
    QPlainTextEdit::setReadOnly(!CanEdit());
    // A shorter limit cuts what is shown only when the user changes it.
}

void TKDbMemo::WriteField(TKField &field)
{
    const QString value = toPlainText();
    if (value.isEmpty())
        field.Clear();
    else
        field.SetAsString(value);
}

void TKDbMemo::TextChanged()
{
    if (m_showing)
        return;
    if (!m_link.Editing()) {
        // Saved and put back as in TKDbEdit::TextEdited, since the switch to edit mode may redraw
        // the old value.
        const QString typed = toPlainText();
        if (!BeginUserEdit()) {
            m_link.Reset();
            return;
        }
        if (toPlainText() != typed) {
            m_showing = true;
            setPlainText(typed);
            m_showing = false;
        }
    }
    const int max = EffectiveMaxLength();
    // The limit is applied after the change. With a limit of 100, a paste that makes 120
    // characters is cut to the first 100, and a cursor at 110 moves back to 100.
    if (max > 0 && toPlainText().size() > max) {
        QTextCursor cursor = textCursor();
        const int position = qMin(cursor.position(), max);
        m_showing = true;
        setPlainText(toPlainText().left(max));
        m_showing = false;
        // Taken afresh, because setPlainText has replaced the document's content and reset the
        // cursor.
        cursor = textCursor();
        cursor.setPosition(position);
        setTextCursor(cursor);
    }
    m_link.SetModified();
}

void TKDbMemo::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && !m_wantReturns) {
        if (mods == Qt::NoModifier) {
            event->ignore(); // the dialog moves on to the next control
            return;
        }
        if (mods == Qt::ControlModifier) { // a line break all the same
            if (BeginUserEdit())
                textCursor().insertBlock();
            event->accept();
            return;
        }
    }
    // Enter with another modifier, such as Shift, arrives here and needs edit mode like any text
    // key, as does plain Enter when returns are wanted.
    if ((enter || changesText(event)) && !BeginUserEdit()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TKDbMemo::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() && !BeginUserEdit()) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void TKDbMemo::insertFromMimeData(const QMimeData *source)
{
    // QPlainTextEdit sends both pastes and drops through this method, so one check covers them.
    if (!BeginUserEdit())
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TKDbMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        CommitOnExit();
}

// ---- TKDbCheckBox ----------------------------------------------------------------------------

TKDbCheckBox::TKDbCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    m_link.SetContext(this);
}

TKDbCheckBox::TKDbCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    m_link.SetContext(this);
}

TKDbCheckBox::~TKDbCheckBox()
{
    ReleaseLink();
}

void TKDbCheckBox::SetValueChecked(const QString &value)
{
    m_valueChecked = value;
    DataChange();
}

void TKDbCheckBox::SetValueUnchecked(const QString &value)
{
    m_valueUnchecked = value;
    DataChange();
}

bool TKDbCheckBox::FieldChecked(const TKField *field) const
{
    // No field and a null value both show as unchecked; there is no third state.
    if (!field || field->IsNull())
        return false;
    if (field->DataType() == TFieldType::ftBoolean)
        return field->AsBoolean();
    const QString text = field->AsString().trimmed();
    // With "Y;1" as the checked value, "y" and "1" both check the box: entries are trimmed and
    // compared without regard to case.
    const QStringList values = m_valueChecked.split(u';');
    for (const QString &value : values) {
        if (text.compare(value.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TKDbCheckBox::DataChange()
{
    m_showing = true;
    setChecked(FieldChecked(Field()));
    m_showing = false;
}

// QCheckBox has no read-only mode; hitButton, keyPressEvent and nextCheckState refuse the user's
// input instead.
void TKDbCheckBox::ApplyEditState() { }

void TKDbCheckBox::WriteField(TKField &field)
{
    if (field.DataType() == TFieldType::ftBoolean) {
        field.SetAsBoolean(isChecked());
        return;
    }
    // Reading accepts each listed value, but writing uses the first: "Y;1" writes "Y". An empty
    // entry makes the field null.
    const QString value = (isChecked() ? m_valueChecked : m_valueUnchecked).section(u';', 0, 0);
    if (value.isEmpty())
        field.Clear();
    else
        field.SetAsString(value);
}

bool TKDbCheckBox::hitButton(const QPoint &pos) const
{
    // A click that hits nothing is ignored by the button, so a read-only box keeps its enabled
    // look.
    return CanEdit() && QCheckBox::hitButton(pos);
}

void TKDbCheckBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !CanEdit()) {
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

void TKDbCheckBox::nextCheckState()
{
    // Edit mode comes before the toggle; the other way round, the redraw on entering it could undo
    // the user's click.
    if (m_showing || !BeginUserEdit())
        return;
    QCheckBox::nextCheckState();
    m_link.SetModified();
    try {
        // A toggle is complete in itself, so it is written at once and not on focus loss. If the
        // write fails, Reset puts the box back to the field's value.
        m_link.UpdateRecord();
    } catch (const std::exception &e) {
        HandleExcept(e, this, kWriteErrorText);
        m_link.Reset();
    }
}

// ---- TKDbComboBox ----------------------------------------------------------------------------

TKDbComboBox::TKDbComboBox(QWidget *parent)
    : QComboBox(parent)
{
    m_link.SetContext(this);
    setEditable(true);
    // Text confirmed with Enter goes to the field and is not added to the list.
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::textEdited, this, &TKDbComboBox::TextEdited);
    // activated reports the user's picks; index changes made by code do not reach Picked.
    connect(this, &QComboBox::activated, this, &TKDbComboBox::Picked);
    // Filling the list selects its first entry, which would replace the text shown.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &TKDbComboBox::ItemsChanged);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &TKDbComboBox::ItemsChanged);
    connect(model(), &QAbstractItemModel::modelReset, this, &TKDbComboBox::ItemsChanged);
    ApplyEditState();
}

TKDbComboBox::~TKDbComboBox()
{
    ReleaseLink();
}

void TKDbComboBox::DataChange()
{
    const TKField *field = Field();
    m_showing = true;
    // The text goes straight into the line edit, so a value absent from the list is shown as well.
    lineEdit()->setText(field && !field->IsNull() ? field->AsString() : QString());
    m_showing = false;
}

void TKDbComboBox::ApplyEditState()
{
    lineEdit()->setReadOnly(!CanEdit());
    const int max = EffectiveMaxLength();
    lineEdit()->setMaxLength(max > 0 ? max : 32767);
}

void TKDbComboBox::WriteField(TKField &field)
{
    const QString value = lineEdit()->text();
    if (value.isEmpty())
        field.Clear();
    else
        field.SetAsString(value);
}

void TKDbComboBox::showPopup()
{
    if (!CanEdit())
        return;
    QComboBox::showPopup();
}

void TKDbComboBox::keyPressEvent(QKeyEvent *event)
{
    if ((changesText(event) || movesInList(event)) && !BeginUserEdit()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TKDbComboBox::wheelEvent(QWheelEvent *event)
{
    if (!BeginUserEdit()) {
        // An ignored turn goes to the parent, so a form can still scroll with the pointer over a
        // read-only box.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TKDbComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        CommitOnExit();
}

void TKDbComboBox::Picked(int index)
{
    if (m_showing || index < 0)
        return;
    if (!BeginUserEdit()) {
        // The combo box already shows the picked entry; the field's value is put back.
        DataChange();
        return;
    }
    m_showing = true;
    // Entering edit mode may have redrawn the old value over the pick, so the picked text is set
    // again before it is written.
    lineEdit()->setText(itemText(index));
    m_showing = false;
    m_typed = itemText(index);
    m_link.SetModified();
    try {
        // On failure the text is kept, unlike in the check box, and stays pending, so leaving the
        // control tries the write again.
        m_link.UpdateRecord();
    } catch (const std::exception &e) {
        HandleExcept(e, this, kWriteErrorText);
    }
}

void TKDbComboBox::ItemsChanged()
{
    if (m_showing)
        return;
    // Without pending input the field's value is the right text. Otherwise the list change may
    // have overwritten the user's text, which is restored from m_typed.
    if (!m_link.Modified()) {
        DataChange();
        return;
    }
    m_showing = true;
    lineEdit()->setText(m_typed);
    m_showing = false;
}

void TKDbComboBox::TextEdited()
{
    if (m_showing)
        return;
    if (!m_link.Editing()) {
        const QString typed = lineEdit()->text();
        if (!BeginUserEdit()) {
            m_link.Reset();
            return;
        }
        if (lineEdit()->text() != typed) {
            m_showing = true;
            lineEdit()->setText(typed);
            m_showing = false;
        }
    }
    // Remembered for ItemsChanged, in case the list is refilled before the text is written.
    m_typed = lineEdit()->text();
    m_link.SetModified();
}

// ---- TKDbLookupComboBox ----------------------------------------------------------------------

// Watches the list dataset: posted rows, reopening and field changes rebuild the list.
class TKDbLookupComboBox::TListLink final : public TKDataLink
{
public:
    explicit TListLink(TKDbLookupComboBox *owner)
        : m_owner(owner)
    { }

protected:
    // Losing the dataset may happen while the window deletes its children: rebuilt later.
    void ActiveChanged() override
    {
        if (DataSet()) {
            m_owner->RebuildList();
            return;
        }
        // The pointer is copied out because the queued call may run after this link is gone. With
        // the owner as receiver, the call is dropped if the combo box is destroyed.
        TKDbLookupComboBox *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner] { owner->RebuildList(); }, Qt::QueuedConnection);
    }
    void DataSetChanged() override { m_owner->RebuildList(); }
    void LayoutChanged() override { m_owner->RebuildList(); }
    void RowInserted(int) override { m_owner->RebuildList(); }
    void RowRemoved(int) override { m_owner->RebuildList(); }
    void RowChanged(int) override { m_owner->RebuildList(); }

private:
    TKDbLookupComboBox *m_owner; // the owner of the link
};

TKDbLookupComboBox::TKDbLookupComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_listLink(std::make_unique<TListLink>(this))
{
    m_link.SetContext(this);
    setEditable(false);
    connect(this, &QComboBox::activated, this, &TKDbLookupComboBox::Picked);
}

TKDbLookupComboBox::~TKDbLookupComboBox()
{
    // The list link calls back into this object, so it goes before the rest is taken apart.
    m_listLink.reset();
    ReleaseLink();
}

void TKDbLookupComboBox::SetListSource(TKDataSource *source)
{
    if (m_listSource == source)
        return;
    // Cuts the old source off entirely, so its later changes no longer rebuild this list.
    if (m_listSource)
        disconnect(m_listSource, nullptr, this, nullptr);
    m_listSource = source;
    if (m_listSource) {
        connect(m_listSource, &TKDataSource::DataSetChanged, this,
            &TKDbLookupComboBox::ListSourceChanged);
        connect(m_listSource, &QObject::destroyed, this, &TKDbLookupComboBox::ListSourceChanged);
    }
    ListSourceChanged();
}

void TKDbLookupComboBox::SetKeyField(const QString &name)
{
    m_keyField = name;
    RebuildList();
}

void TKDbLookupComboBox::SetListField(const QString &name)
{
    m_listField = name;
    RebuildList();
}

void TKDbLookupComboBox::ListSourceChanged()
{
    TKDataSet *dataSet = m_listSource ? m_listSource->ActiveDataSet() : nullptr;
    // With the dataset unchanged, the list is rebuilt directly instead of relying on the link to
    // notice a change.
    if (m_listLink->DataSet() == dataSet)
        RebuildList();
    else
        m_listLink->SetDataSet(dataSet); // rebuilds
}

TKDataSet *TKDbLookupComboBox::ListDataSet() const
{
    TKDataSet *dataSet = m_listLink->DataSet();
    // A closed dataset counts as none, which leaves the list empty.
    return dataSet && dataSet->Active() ? dataSet : nullptr;
}

void TKDbLookupComboBox::RebuildList()
{
    // clear and the first addItem change the current index; the flag marks these changes as the
    // code's own.
    m_showing = true;
    clear();
    if (TKDataSet *dataSet = ListDataSet()) {
        // The first of several list fields is shown: "NAME;CODE" gives "NAME". With no list field
        // the key itself is shown.
        const QString shown
            = (m_listField.isEmpty() ? m_keyField : m_listField).section(u';', 0, 0);
        const TKField *key = m_keyField.isEmpty() ? nullptr : dataSet->FindField(m_keyField);
        const TKField *list = shown.isEmpty() ? nullptr : dataSet->FindField(shown);
        if (key && list) {
            // Rows are read by index, so filling the list makes no call that moves the dataset's
            // current record.
            const int count = dataSet->RecordCount();
            for (int row = 0; row < count; ++row)
                addItem(list->DisplayTextAt(row), key->ValueAt(row));
        }
    }
    m_showing = false;
    // Rebuilding lost the selection, so it is found again from the field's key.
    ShowKey();
}

int TKDbLookupComboBox::IndexOfKey(const QVariant &key) const
{
    for (int i = 0; i < count(); ++i) {
        if (SameKey(itemData(i), key))
            return i;
    }
    return -1;
}

void TKDbLookupComboBox::ShowKey()
{
    const TKField *field = Field();
    // A null key, or one with no entry in the list, gives -1 and an empty box; the field itself is
    // not changed by this.
    const int index = field && !field->IsNull() ? IndexOfKey(field->AsVariant()) : -1;
    m_showing = true;
    setCurrentIndex(index);
    m_showing = false;
}

QVariant TKDbLookupComboBox::KeyValue() const
{
    // Follows the entry shown, so the result is invalid when the field holds a key that the list
    // lacks.
    return currentIndex() >= 0 ? itemData(currentIndex()) : QVariant();
}

void TKDbLookupComboBox::DataChange()
{
    ShowKey();
}

// As with the check box, there is no read-only mode to set; the popup, key and wheel handlers
// check instead.
void TKDbLookupComboBox::ApplyEditState() { }

void TKDbLookupComboBox::WriteField(TKField &field)
{
    // The key comes from m_pendingKey and not from the current index, which a redraw or rebuild
    // may have moved since the pick.
    if (!m_pendingKey.isValid() || m_pendingKey.isNull())
        field.Clear();
    else
        field.SetAsVariant(m_pendingKey);
}

void TKDbLookupComboBox::SetKeyValue(const QVariant &key)
{
    // A refused change restores the entry of the field's present key.
    if (!BeginUserEdit()) {
        ShowKey();
        return;
    }
    // A null key is allowed and clears the field. The key need not be in the list; it is then
    // written but shows as no selection.
    m_pendingKey = key;
    m_link.SetModified();
    try {
        m_link.UpdateRecord();
    } catch (const std::exception &e) {
        HandleExcept(e, this, kWriteErrorText);
        m_link.Reset();
    }
}

void TKDbLookupComboBox::Picked(int index)
{
    if (m_showing || index < 0)
        return;
    // The entry's key is read before SetKeyValue starts the edit, so a redraw there cannot change
    // what was picked.
    SetKeyValue(itemData(index));
}

void TKDbLookupComboBox::showPopup()
{
    if (!CanEdit())
        return;
    QComboBox::showPopup();
}

void TKDbLookupComboBox::keyPressEvent(QKeyEvent *event)
{
    // The shortcut is consumed even when the control is read-only, so it is not taken for a search
    // character.
    if (!m_nullValueKey.isEmpty() && QKeySequence(event->keyCombination()) == m_nullValueKey) {
        event->accept();
        if (CanEdit())
            SetKeyValue(QVariant());
        return;
    }
    // In a non-editable combo box a printable character searches the list and can change the
    // entry, so it needs edit mode like the arrow keys.
    const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint();
    if ((movesInList(event) || typed) && !BeginUserEdit()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TKDbLookupComboBox::wheelEvent(QWheelEvent *event)
{
    if (!BeginUserEdit()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

// ---- TKDbText --------------------------------------------------------------------------------

TKDbText::TKDbText(QWidget *parent)
    : QLabel(parent)
{
    m_link.SetContext(this);
    // Field values containing markup are shown literally, where QLabel would otherwise detect rich
    // text.
    setTextFormat(Qt::PlainText);
}

TKDbText::~TKDbText()
{
    ReleaseLink();
}

void TKDbText::SetNullText(const QString &text)
{
    m_nullText = text;
    DataChange();
}

void TKDbText::SetAutoSize(bool value)
{
    m_autoSize = value;
    if (m_autoSize)
        adjustSize();
}

QString TKDbText::FieldText() const
{
    const TKField *field = Field();
    if (!field)
        return QString();
    // The null text stands for an empty value in a present field; without a field the label stays
    // blank.
    if (field->IsNull())
        return m_nullText;
    // Memo fields bypass the display text and show their content itself.
    if (IsMemoFieldType(field->DataType()))
        return field->AsString();
    return field->DisplayText();
}

void TKDbText::DataChange()
{
    setText(FieldText());
    // The label is resized after each new text, since its needed size changes with the value.
    if (m_autoSize)
        adjustSize();
}
