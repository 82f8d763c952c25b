/*
 * Joins a frameless masked edit, an arrow button and a pop-up calendar into one control over a
 * dataset field. Typed text reaches the field through WriteField; F4, Alt+Down and the button lead
 * to DropDown, whose popup hands the chosen day to Picked and on to WritePickedDate. The button
 * and the painted frame follow the edit's state, so the edit notifies the picker when that state
 * changes. m_popup and m_calendar are set together in DropDown and cleared in PopupClosed, so the
 * calendar pointer is of use only while the popup is up.
 */
#include "DBEditDateTimePicker.h"

#include "ExceptHandler.h"
#include "KDataSet.h"
#include "KField.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kWriteErrorText = QStringLiteral("Ошибка записи значения поля!");

// Judges by the produced text, so digits of the keypad count too, while Ctrl+5 is left to the
// shortcuts.
bool isDigitKey(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9';
}

bool opensCalendar(const QKeyEvent *event)
{
    // Qt can report arrow keys with the keypad flag on some platforms, which would make the
    // comparison with plain Alt fail.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_F4 && mods == Qt::NoModifier)
        || (event->key() == Qt::Key_Down && mods == Qt::AltModifier);
}

// Sets a date field to a date; a date-time field keeps its time of day (midnight when it had
// none).
void assignDate(TKField &field, const QDate &date)
{
    if (field.DataType() == TFieldType::ftDateTime)
        field.SetAsDateTime(
            QDateTime(date, field.IsNull() ? QTime(0, 0) : field.AsDateTime().time()));
    else
        field.SetAsDate(date);
}

} // namespace

// ---- the drop-down calendar ------------------------------------------------------------------

class TDBEditDateTimePicker::TPopup : public QFrame
{
public:
    explicit TPopup(TDBEditDateTimePicker *picker)
        : QFrame(picker, Qt::Popup)
        , m_picker(picker)
    {
        // Closing deletes the popup later, from the event loop, so code running inside one of its
        // signals can still finish.
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        Calendar = new QCalendarWidget(this);
        // The program speaks Russian: month names and Monday first, whatever the system says.
        Calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Calendar->setFirstDayOfWeek(Qt::Monday);
        QTextCharFormat today;
        today.setFontWeight(QFont::Bold);
        Calendar->setDateTextFormat(QDate::currentDate(), today);
        layout->addWidget(Calendar);
    }

    // The picker goes away before its children: nothing may reach it then.
    void Detach() { m_picker = nullptr; }

    QCalendarWidget *Calendar = nullptr; // owned by the popup

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
            close();
            event->accept();
            return;
        }
        QFrame::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A click on the picker's own button only closes the calendar: replayed, it would open
        // it again at once.
        if (m_picker && !rect().contains(event->position().toPoint())) {
            const QWidget *button = m_picker->m_button;
            const QPoint local = button->mapFromGlobal(event->globalPosition().toPoint());
            // Set anew at every press outside the popup: a click on the button is swallowed, one
            // elsewhere is still replayed to the widget under it.
            setAttribute(Qt::WA_NoMouseReplay, button->rect().contains(local));
        }
        QFrame::mousePressEvent(event);
    }
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        if (m_picker)
            m_picker->PopupClosed();
        // Cleared after the first hide, so that a further hide event, as during destruction, does
        // not report the closing twice.
        m_picker = nullptr;
    }

private:
    TDBEditDateTimePicker *m_picker; // the parent, null once detached
};

// ---- TDateTimePickerDBEdit -------------------------------------------------------------------

TDateTimePickerDBEdit::TDateTimePickerDBEdit(TDBEditDateTimePicker *picker)
    : TKDbEdit(picker)
    , m_picker(picker)
{
    // The picker paints the frame around both the edit and the button, so the edit must not draw
    // its own.
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
}

TDateTimePickerDBEdit::~TDateTimePickerDBEdit() = default;

void TDateTimePickerDBEdit::ApplyEditState()
{
    TKDbEdit::ApplyEditState();
    m_picker->UpdateButton();
}

// Checks the text before the base class converts it. An incomplete date puts the cursor on the
// first gap and throws, so the field is not touched.
void TDateTimePickerDBEdit::WriteField(TKField &field)
{
    const int missing = FirstMissingDigit(field);
    if (missing >= 0) {
        setCursorPosition(missing);
        throw EDataSetError(
            QStringLiteral("Значение \"%1\" поля '%2' введено не полностью или неверно!")
                .arg(MaskedEditText(), field.DisplayLabel()));
    }
    TKDbEdit::WriteField(field);
}

QString TDateTimePickerDBEdit::MaskedEditText() const
{
    // With an input mask, text() leaves out the blanks and would shift the positions;
    // displayText() keeps them. Without one the text is laid out by the field's edit mask, so both
    // ways match the positions of the mask's layout.
    return inputMask().isEmpty() ? EditMask().EditTextFromValue(text()) : displayText();
}

// Walks the digit groups of the mask in layout order. With two-digit groups at 0, 3 and 6,
// "12.0_.24" gives 4, the blank in the second group. For a time group at 9, "__" is accepted, but
// "1_" gives 10.
int TDateTimePickerDBEdit::FirstMissingDigit(const TKField &field) const
{
    if (!IsMasked() || !IsDateTimeFieldType(field.DataType()))
        return -1;
    const TKEditMask &mask = EditMask();
    const TKEditMask::TDateTimeLayout layout
        = mask.DateTimeLayout(DateOrderOfFormat(field.DisplayFormat()));
    const QString edit = MaskedEditText();
    if (!layout.IsValid() || mask.IsBlank(edit))
        return -1;
    // Every part of the date needs all its digits, every part of the time all or none.
    for (const TKEditMask::TDateGroup &group : layout.groups) {
        bool typed = false;
        int firstBlank = -1;
        for (int pos = group.start; pos < group.start + group.length; ++pos) {
            // A text shorter than the mask counts as blank from its end on, which also keeps the
            // index in range.
            const QChar c = pos < edit.size() ? edit.at(pos) : mask.Blank();
            if (c != mask.Blank() && c != u' ')
                typed = true;
            else if (firstBlank < 0)
                firstBlank = pos;
        }
        const bool datePart = group.part == TKEditMask::dpDay || group.part == TKEditMask::dpMonth
            || group.part == TKEditMask::dpYear;
        if (firstBlank >= 0 && (typed || datePart))
            return firstBlank;
    }
    return -1;
}

void TDateTimePickerDBEdit::StartFromToday()
{
    TKField *field = Field();
    if (!field || !field->IsNull() || !CanEdit())
        return;
    // Writing the field replaces the text and with it the cursor and selection, so both are
    // remembered before the edit begins.
    const int cursor = cursorPosition();
    const int selStart = selectionStart();
    const int selLength = int(selectedText().size());
    if (!BeginUserEdit())
        return;
    try {
        assignDate(*field, QDate::currentDate());
    } catch (const std::exception &e) {
        // The failure is reported and goes no further; keyPressEvent then still passes the digit
        // to the edit.
        HandleExcept(e, this, kWriteErrorText);
        return;
    }
    // The field's change showed today's date; the key goes where the user put the cursor.
    if (selStart >= 0 && selLength > 0)
        setSelection(selStart, selLength);
    else
        setCursorPosition(cursor);
}

void TDateTimePickerDBEdit::ReformatOnExit()
{
    // Without the mask a text of blanks is nothing; anything typed stays exactly as it is, so
    // that a partly typed date is neither shifted by the mask nor read as another date.
    const bool empty = IsMasked() ? EditMask().IsBlank(displayText()) : text().trimmed().isEmpty();
    if (empty && !text().isEmpty())
        setText(QString());
}

// True only when the field was really written, which is what makes Picked emit DatePicked. The
// comparison comes before BeginUserEdit, so picking the date already held does not start an edit
// of the record.
bool TDateTimePickerDBEdit::WritePickedDate(const QDate &date)
{
    TKField *field = Field();
    if (!field || !date.isValid() || !CanEdit())
        return false;
    // Only the date part changes, so the same date means the same value.
    if (!field->IsNull() && field->AsDate() == date) {
        // The field holds the date already; the calendar's answer replaces what was typed.
        if (DataLink().Modified())
            DataLink().Reset();
        return false;
    }
    if (!BeginUserEdit())
        return false;
    try {
        assignDate(*field, date);
        return true;
    } catch (const std::exception &e) {
        HandleExcept(e, this, kWriteErrorText);
        return false;
    }
}

bool TDBEditDateTimePicker::PastDates() const
{
    return m_edit->PastDates();
}

void TDBEditDateTimePicker::SetPastDates(bool value)
{
    m_edit->SetPastDates(value);
}

// Prefers typed text that has not reached the field yet, so the calendar opens on what the user
// sees. Text that is incomplete or does not convert to a valid date falls back to the field's
// value, and a null field gives an invalid date.
QDate TDateTimePickerDBEdit::ShownDate() const
{
    const TKField *field = Field();
    if (!field)
        return QDate();
    if (DataLink().Modified() && IsMasked() && FirstMissingDigit(*field) < 0) {
        const TKEditMask::TDateTimeLayout layout
            = EditMask().DateTimeLayout(DateOrderOfFormat(field->DisplayFormat()));
        bool ok = false;
        const QDateTime typed = layout.IsValid()
            ? EditMask().DateTimeFromEditText(
                layout, MaskedEditText(), &ok, field->IsNull() ? QDate() : field->AsDate())
            : QDateTime();
        if (ok && typed.isValid())
            return typed.date();
    }
    return field->IsNull() ? QDate() : field->AsDate();
}

void TDateTimePickerDBEdit::keyPressEvent(QKeyEvent *event)
{
    if (opensCalendar(event)) {
        // click() does nothing on a disabled button, so the keys obey the same condition as the
        // mouse. The key counts as handled either way.
        m_picker->m_button->click();
        event->accept();
        return;
    }
    // Must come before the base class handles the key, so that the digit lands in today's date and
    // not in an empty text.
    if (isDigitKey(event))
        StartFromToday();
    TKDbEdit::keyPressEvent(event);
}

void TDateTimePickerDBEdit::focusInEvent(QFocusEvent *event)
{
    TKField *field = Field();
    // The mask is stored in the field itself, before the base class handles the focus and so finds
    // it there. It stays with the field afterwards, and a mask the field already has is never
    // replaced.
    if (field && field->EditMask().isEmpty() && m_picker->AutoApplyEditMask())
        field->SetEditMask(m_picker->DefaultEditMask());
    TKDbEdit::focusInEvent(event);
    m_picker->update();
}

void TDateTimePickerDBEdit::focusOutEvent(QFocusEvent *event)
{
    // Opening a popup also takes the focus away, with PopupFocusReason; the typed text must
    // survive that for ShownDate. On a real exit the blanks are dropped before the base class
    // handles the loss of focus.
    if (event->reason() != Qt::PopupFocusReason && DataLink().Modified())
        ReformatOnExit();
    TKDbEdit::focusOutEvent(event);
    m_picker->update();
}

void TDateTimePickerDBEdit::changeEvent(QEvent *event)
{
    TKDbEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        m_picker->UpdateButton();
    // The picker paints its frame from the edit's state and palette, so it has to be repainted
    // when either changes.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        m_picker->update();
}

// ---- TDBEditDateTimePicker -------------------------------------------------------------------

TDBEditDateTimePicker::TDBEditDateTimePicker(QWidget *parent)
    : QWidget(parent)
{
    // Not a tab stop: the focus goes straight into the edit.
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Window);

    m_edit = new TDateTimePickerDBEdit(this);
    m_edit->setObjectName(QStringLiteral("Edit"));
    // Setting the focus on the picker, by code or through a label's buddy, ends up in the edit.
    setFocusProxy(m_edit);

    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("DropDownButton"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRepeat(false);
    connect(m_button, &QToolButton::clicked, this, &TDBEditDateTimePicker::DropDown);
    // Whoever enables the controls of a dialog enables the button too; whether it may be
    // enabled is the picker's call.
    m_button->installEventFilter(this);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    UpdateButton();
    LayoutChildren();
}

TDBEditDateTimePicker::~TDBEditDateTimePicker()
{
    // Detach comes first, as deleting a visible popup hides it, and its hideEvent would otherwise
    // call PopupClosed on a picker that is being destroyed.
    if (m_popup) {
        m_popup->Detach();
        delete m_popup.data();
    }
    m_calendar = nullptr;
}

TKDataSource *TDBEditDateTimePicker::DataSource() const
{
    return m_edit->DataSource();
}

void TDBEditDateTimePicker::SetDataSource(TKDataSource *source)
{
    m_edit->SetDataSource(source);
    // Whether the edit can change its field depends on the binding, so the button is judged again
    // after each new source or field name.
    UpdateButton();
}

QString TDBEditDateTimePicker::DataField() const
{
    return m_edit->DataField();
}

void TDBEditDateTimePicker::SetDataField(const QString &name)
{
    m_edit->SetDataField(name);
    UpdateButton();
}

bool TDBEditDateTimePicker::ReadOnly() const
{
    return m_edit->ReadOnly();
}

void TDBEditDateTimePicker::SetReadOnly(bool value)
{
    m_edit->SetReadOnly(value);
}

void TDBEditDateTimePicker::SetWeekNumbers(bool value)
{
    m_weekNumbers = value;
    // A calendar that is already open changes at once; a later one reads m_weekNumbers in
    // DropDown.
    if (m_calendar)
        m_calendar->setVerticalHeaderFormat(
            value ? QCalendarWidget::ISOWeekNumbers : QCalendarWidget::NoVerticalHeader);
}

bool TDBEditDateTimePicker::CanChangeField() const
{
    return m_edit->CanEdit();
}

QCalendarWidget *TDBEditDateTimePicker::Calendar() const
{
    return DroppedDown() ? m_calendar : nullptr;
}

bool TDBEditDateTimePicker::DroppedDown() const
{
    return m_popup && m_popup->isVisible();
}

// Builds a new popup for each opening and prepares it fully before showing it: date and week
// numbers first, as the size is measured afterwards. A call while the calendar is open does
// nothing.
void TDBEditDateTimePicker::DropDown()
{
    if (DroppedDown())
        return;
    // Also opens for viewing when the field cannot be changed; a pick then changes nothing.
    if (m_edit->isEnabled() && !m_edit->hasFocus())
        m_edit->setFocus(Qt::MouseFocusReason);

    auto *popup = new TPopup(this);
    m_popup = popup;
    m_calendar = popup->Calendar;
    // A mouse click emits clicked, Enter emits activated. Should one choice raise both, the second
    // finds the date already in the field, and WritePickedDate returns false, so DatePicked is not
    // repeated.
    connect(m_calendar, &QCalendarWidget::clicked, this, &TDBEditDateTimePicker::Picked);
    connect(m_calendar, &QCalendarWidget::activated, this, &TDBEditDateTimePicker::Picked);
    // Picked ignores anything the calendar emits while its starting date is being set, so opening
    // it cannot write the field.
    m_settingUp = true;
    const QDate shown = m_edit->ShownDate();
    const QDate date = shown.isValid() ? shown : QDate::currentDate();
    m_calendar->setVerticalHeaderFormat(
        m_weekNumbers ? QCalendarWidget::ISOWeekNumbers : QCalendarWidget::NoVerticalHeader);
    m_calendar->setSelectedDate(date);
    m_calendar->setCurrentPage(date.year(), date.month());
    m_settingUp = false;

    // The style has to be applied before the size hint is asked for, or the popup may be measured
    // with other fonts and margins.
    popup->ensurePolished();
    const QSize size = popup->minimumSizeHint() + QSize(2, 0);
    popup->setGeometry(PopupGeometry(size));
    popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void TDBEditDateTimePicker::CloseUp()
{
    if (m_popup)
        m_popup->close();
}

// Prefers the place under the control. With a screen area of rows 0 to 1079, a control at row
// 1000, 24 high, and a popup 200 high, the lower place would end at 1223, so the popup moves up to
// rows 800 to 999. Without room above it stays below.
QRect TDBEditDateTimePicker::PopupGeometry(const QSize &size) const
{
    const QPoint below = mapToGlobal(QPoint(0, height()));
    QRect rect(below, size);
    const QScreen *screen = this->screen();
    if (!screen)
        return rect;
    const QRect area = screen->availableGeometry();
    if (rect.bottom() > area.bottom()) {
        const QPoint above = mapToGlobal(QPoint(0, 0)) - QPoint(0, size.height());
        if (above.y() >= area.top())
            rect.moveTopLeft(above);
    }
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    // Tested after the right edge, so a popup wider than the screen keeps its left side visible.
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    return rect;
}

void TDBEditDateTimePicker::Picked(const QDate &date)
{
    if (m_settingUp)
        return;
    // Closes before writing, so that an error message or a DatePicked handler does not meet an
    // open popup. The calendar that sent the signal still exists here, as its deletion is
    // deferred.
    CloseUp();
    if (!CanChangeField())
        return;
    if (m_edit->WritePickedDate(date))
        Q_EMIT DatePicked(date);
}

void TDBEditDateTimePicker::PopupClosed()
{
    m_calendar = nullptr;
    // Cleared now rather than when the deferred deletion comes, so DropDown can open a new
    // calendar at once.
    m_popup = nullptr; // the popup deletes itself on close
}

void TDBEditDateTimePicker::UpdateButton()
{
    // The constructor creates the edit before the button, so a notification from the edit in
    // between would find none.
    if (!m_button)
        return;
    m_button->setEnabled(m_edit->isEnabled() && m_edit->CanEdit());
}

bool TDBEditDateTimePicker::eventFilter(QObject *watched, QEvent *event)
{
    // Correcting the state raises another EnabledChange; the call it causes finds the right value
    // already set, so the exchange ends there. The event itself is passed on, not consumed.
    if (watched == m_button && event->type() == QEvent::EnabledChange)
        UpdateButton();
    return QWidget::eventFilter(watched, event);
}

// The button takes the right end inside the frame, the edit the rest. At 120 by 24 with a frame of
// 2 and a button width of 16, the client spans 2 to 117, the button 102 to 117 and the edit 2 to
// 99, which leaves two pixels between them.
void TDBEditDateTimePicker::LayoutChildren()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QRect client = rect().adjusted(frame, frame, -frame, -frame);
    m_button->setGeometry(
        client.right() + 1 - buttonWidth, client.top(), buttonWidth, client.height());
    // Clamped to zero, since a very narrow or low control would give a negative size.
    m_edit->setGeometry(2, 2, qMax(0, client.width() - buttonWidth - 2), qMax(0, height() - 4));
}

QSize TDBEditDateTimePicker::sizeHint() const
{
    // As high as a framed edit box, so that the control lines up with the edits around it.
    const int buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QFontMetrics metrics(m_edit->font());
    const QMargins text = m_edit->textMargins();
    const QMargins margins = m_edit->contentsMargins();
    // The contents of a line edit: a line of text with a pixel above and below.
    const QSize contents(metrics.horizontalAdvance(QStringLiteral("00.00.0000")) + 12 + buttonWidth,
        qMax(metrics.height(), 14) + 2 + text.top() + text.bottom() + margins.top()
            + margins.bottom());
    QStyleOptionFrame option;
    option.initFrom(m_edit);
    option.rect = QRect(QPoint(0, 0), contents);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // The style adds its own frame and padding for a line edit, so the contents above must not
    // include them.
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, this);
}

QSize TDBEditDateTimePicker::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    const int buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // May shrink to three button widths, cutting the date off, but never below the preferred
    // height.
    return QSize(buttonWidth * 3, hint.height());
}

void TDBEditDateTimePicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutChildren();
}

void TDBEditDateTimePicker::paintEvent(QPaintEvent *)
{
    // The frame of an edit box, filled with the edit's own colour (read-only dialogs give the
    // edit another one).
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // Focus, enabled and read-only states are taken from the edit, since it is the part the user
    // works in.
    if (m_edit->hasFocus())
        option.state |= QStyle::State_HasFocus;
    if (!m_edit->isEnabled())
        option.state &= ~QStyle::State_Enabled;
    if (m_edit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    option.palette.setColor(QPalette::Base, m_edit->palette().color(QPalette::Base));
    // Has to follow the call above, which sets the base colour for all colour groups, the disabled
    // one included.
    option.palette.setColor(QPalette::Disabled, QPalette::Base,
        m_edit->palette().color(QPalette::Disabled, QPalette::Base));
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void TDBEditDateTimePicker::mousePressEvent(QMouseEvent *event)
{
    // A click on the frame around the edit enters the control as well.
    if (m_edit->isEnabled())
        m_edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}
