#pragma once
// A date control: the data-aware masked edit of a date field with a drop-down calendar. The
// edit takes the field's edit mask, or DefaultEditMask when the field has none; picking a date
// in the calendar changes only the date part of the field's value.

#include "KDbControls.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QCalendarWidget;
class QToolButton;
class TDBEditDateTimePicker;

// The edit inside the picker: a TKDbEdit without a frame.
class TDateTimePickerDBEdit : public TKDbEdit
{
    Q_OBJECT
public:
    explicit TDateTimePickerDBEdit(TDBEditDateTimePicker *picker);
    ~TDateTimePickerDBEdit() override;

    TDBEditDateTimePicker *Picker() const { return m_picker; } // the parent

protected:
    void ApplyEditState() override;
    // Also refuses a date part typed only in part (a year "2_" is not 2002).
    void WriteField(TKField &field) override;

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class TDBEditDateTimePicker;
    // Puts today's date into an empty field before the first digit is typed.
    void StartFromToday();
    // Drops a text that holds no typed character, so that leaving clears the field.
    void ReformatOnExit();
    // Writes the picked date into the field, keeping its time of day.
    bool WritePickedDate(const QDate &date);
    // The date the edit shows: the typed one when it is complete, else the field's.
    QDate ShownDate() const;
    // The edit text with one character per mask position.
    QString MaskedEditText() const;
    // The position of the first digit a date part still misses; -1 when the text is complete
    // or holds nothing, or the field is not a masked date.
    int FirstMissingDigit(const TKField &field) const;

    TDBEditDateTimePicker *m_picker; // the parent
};

// A date control: the data-aware masked edit with a drop-down calendar button.
class TDBEditDateTimePicker : public QWidget
{
    Q_OBJECT
public:
    explicit TDBEditDateTimePicker(QWidget *parent = nullptr);
    ~TDBEditDateTimePicker() override;

    TKDataSource *DataSource() const;
    void SetDataSource(TKDataSource *source);
    QString DataField() const;
    void SetDataField(const QString &name);
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    // The calendar shows week numbers.
    bool WeekNumbers() const { return m_weekNumbers; }
    void SetWeekNumbers(bool value);
    // The mask the edit takes when the field has none and AutoApplyEditMask is set.
    QString DefaultEditMask() const { return m_defaultEditMask; }
    void SetDefaultEditMask(const QString &value) { m_defaultEditMask = value; }
    bool AutoApplyEditMask() const { return m_autoApplyEditMask; }
    void SetAutoApplyEditMask(bool value) { m_autoApplyEditMask = value; }
    // The date is in the past (a date of birth): see TKDbEdit::PastDates.
    bool PastDates() const;
    void SetPastDates(bool value);

    TDateTimePickerDBEdit *Edit() const { return m_edit; } // owned by the picker

    // Opens the calendar (what F4 and the button do); the calendar widget while it is open.
    void DropDown();
    QCalendarWidget *Calendar() const; // null while closed
    bool DroppedDown() const;
    // Closes the calendar without a change.
    void CloseUp();

    // A field is bound, the control is not read-only and the dataset can be modified.
    bool CanChangeField() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A date was picked in the calendar and written into the field.
    void DatePicked(const QDate &date);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TDateTimePickerDBEdit;
    class TPopup;

    void LayoutChildren();
    void UpdateButton();
    void Picked(const QDate &date);
    void PopupClosed();
    QRect PopupGeometry(const QSize &size) const;

    TDateTimePickerDBEdit *m_edit = nullptr; // owned by the picker
    QToolButton *m_button = nullptr; // owned by the picker
    QPointer<TPopup> m_popup; // owned by the picker while open
    QCalendarWidget *m_calendar = nullptr; // owned by m_popup
    bool m_weekNumbers = false;
    QString m_defaultEditMask = QStringLiteral("!99/99/99;1;_");
    bool m_autoApplyEditMask = true;
    bool m_settingUp = false;
};
