#pragma once
// The items of a filter: typed conditions on one column each, switched on and off and joined by
// the filter. An item keeps three copies of its condition: the design values (its properties,
// the defaults), the run-time state (the Cur... values, which the text, the SQL condition, the
// settings file and the dialogs use) and a stored copy of the run-time state (StoreState /
// RestoreState, for a dialog that is cancelled).
//
// SQL conditions never take a value as typed text: numbers and dates are formatted by the
// program, strings are quoted literals, LIKE patterns escape every wildcard of the value (an
// ESCAPE clause), key lists are rebuilt from the integers they hold, and every column name is
// checked to be a plain identifier of the filter's dataset before it is written.

#include "Exceptions.h"
#include "SqlDialect.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class TKIniFile;
class QWidget;
class TKDbFilter;
class TKDFItem;

enum TLogicalOperation : int { loAnd, loOr };

enum TBooleanEqMode : int { embNull, embTrue, embFalse };
enum TNumbersEqMode : int { emnNull, emnEqual, emnMore, emnMoreEq, emnLess, emnLessEq, emnBetween };
enum TStringEqMode : int { emsNull, emsEqual, emsLike, emsBegin };
enum TTextEqMode : int { emtNull, emtLike, emtBegin };
// The numbers are what the settings file stores.
enum TDateEqMode : int {
    emdNull,
    emdEqual,
    emdAfter,
    emdBefore,
    emdPeriod,
    emdCurrentDay,
    emdAfterCurrentDay,
    emdBeforeCurrentDay,
    emdPrevDay,
    emdNextDay,
    emdCurrentWeek,
    emdPrevWeek,
    emdNextWeek,
    emdCurrentMonth,
    emdPrevMonth,
    emdNextMonth,
    emdCurrentYear,
    emdPrevYear,
    emdNextYear,
    emdLast3Days,
    emdLast10Days,
    emdLast20Days,
    emdLast30Days,
    emdLast60Days,
    emdLast90Days,
    emdLast180Days,
    emdNext3Days,
    emdNext10Days,
    emdNext20Days,
    emdNext30Days,
    emdNext60Days,
    emdNext90Days,
    emdNext180Days,
    // After the others, so that stored numbers keep their meaning: the day and month of the
    // date in the current month / from today to N days later, whatever its year; 29 February
    // counts on 28 February in other years.
    emdAnnivCurrentMonth,
    emdAnnivNextDays
};
inline constexpr int kDateEqModeCount = emdAnnivNextDays + 1;
// The N of "годовщина в ближайшие N дней", as the date editor offers it.
inline constexpr int kAnniversaryDays[] = { 7, 30, 90 };
bool IsAnniversaryDays(int days);

// The day 0 of the design values of dates: no day was given.
inline const QDate kKDFZeroDate = QDate(1899, 12, 30);

// The mode's identifier ("emdEqual") and back; -1 for an unknown name.
QString CompareModeName(TDateEqMode mode);
int DateEqModeByName(const QString &name);
int NumbersEqModeByName(const QString &name);
int StringEqModeByName(const QString &name);
int TextEqModeByName(const QString &name);
int BooleanEqModeByName(const QString &name);

// The editor entries of the date modes, in enumeration order.
QStringList DateModeEntries();

// The days a date mode stands for (weeks run Monday to Sunday); `today` is the day of use.
QDate KDFStartDate(int mode, const QDate &value, const QDate &today);
QDate KDFEndDate(int mode, const QDate &value, const QDate &today);
// The day the relative modes refer to: the current date, or the override (tests).
QDate KDFToday();
void SetKDFTodayOverride(const QDate &today);
void ClearKDFTodayOverride();
// The date item's text and SQL condition for a mode and its two days (empty for an unknown
// mode); `dateFormat` is the filter's DateFormatWhere.
// `days` is the N of the anniversary mode; `backend` writes its date functions.
QString DateModeText(int mode, const QDate &value1, const QDate &value2, int days = 30);
QString DateModeWhere(const QString &field, int mode, const QDate &value1, const QDate &value2,
    const QString &dateFormat, TDbBackend backend = TDbBackend::SQLite, int days = 30);
// The date's anniversary in the year: the same day and month, 29 February on 28 February in a
// year without it.
QDate KDFAnniversary(const QDate &date, int year);

// The editor form of an item (made by the filter dialog's layer).
using TKDFEditorClass = std::function<QDialog *(QWidget *owner)>;
using TOnGetTextNotifyEvent = std::function<void(TKDFItem *Sender, QString &Value)>;
using TKDFNotifyEvent = std::function<void(TKDFItem *Sender)>;

class TKDFItem : public QObject
{
    Q_OBJECT
public:
    explicit TKDFItem(QObject *owner = nullptr);
    ~TKDFItem() override;

    // The filter the item belongs to; setting it appends the item to the end of the filter's
    // Items, clearing it removes the item from there.
    TKDbFilter *Filter() const { return m_filter; }
    void SetFilter(TKDbFilter *filter);

    // --- design values ---
    QString FieldName() const { return m_fieldName; }
    // Trimmed. A name of the filter's dataset gives an empty FieldCaption the field's label; an
    // empty name switches the item off.
    void SetFieldName(const QString &name);
    QString FieldCaption() const { return m_fieldCaption; }
    void SetFieldCaption(const QString &caption) { m_fieldCaption = caption; }
    bool Active() const { return m_active; }
    // True requires FieldName (EKDbFilterError).
    void SetActive(bool value);
    bool Invert() const { return m_invert; }
    void SetInvert(bool value) { m_invert = value; }
    TLogicalOperation Operation() const { return m_operation; }
    void SetOperation(TLogicalOperation value) { m_operation = value; }
    // Not enabled: listed, but neither switched nor edited by the user, neither stored nor
    // loaded, left alone by ClearFilter, and in force only with foItemsDisabledActive.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    // Blocked: listed, but neither switched nor edited by the user.
    bool Blocked() const { return m_blocked; }
    void SetBlocked(bool value) { m_blocked = value; }
    // Not visible: not listed, in force only with foItemsHiddenActive.
    bool Visible() const { return m_visible; }
    void SetVisible(bool value) { m_visible = value; }
    bool CaseStringsEnabled() const { return m_caseStringsEnabled; }
    void SetCaseStringsEnabled(bool value) { m_caseStringsEnabled = value; }

    // Raised last in GetText / GetWhere with the finished text, also an empty one.
    TOnGetTextNotifyEvent OnGetText;
    TOnGetTextNotifyEvent OnGetWhere;
    // Raised while the item is destroyed.
    TKDFNotifyEvent OnDestroy;

    // --- run-time state ---
    bool CurActive() const { return m_curActive; }
    // Switching on requires FieldName: EKDbFilterError, the item stays off.
    void SetCurActive(bool value);
    bool CurInverted() const { return m_curInverted; }
    void SetCurInverted(bool value) { m_curInverted = value; }
    TLogicalOperation CurOperation() const { return m_curOperation; }
    void SetCurOperation(TLogicalOperation value) { m_curOperation = value; }

    // --- the operations every class defines ---
    // The editor form and the exchange of the run-time state with it belong to the filter
    // dialog's layer; here an item has no editor form, and Edit answers false (not confirmed).
    virtual TKDFEditorClass GetEditorClass() const;
    virtual void LoadEditor(QDialog *form);
    virtual void SaveEditor(QDialog *form);
    virtual bool Edit(int left, int top);
    // Run-time state := design values.
    virtual void ResetState();
    virtual void StoreState();
    virtual void RestoreState();
    // The run-time state in the section; a missing or unreadable key gives the design value.
    // The keys are the item's object name joined to a suffix by "_".
    virtual void LoadFromIni(TKIniFile &ini, const QString &section);
    virtual void SaveToIni(TKIniFile &ini, const QString &section) const;
    // The item could take part.
    virtual bool IsReady() const;

    // The condition in words and in SQL; empty when the item is not used. The text of an
    // inverted item is "кроме (...)"; the SQL condition is never inverted (the filter does that).
    QString GetText();
    QString GetWhere();

    // Switched on, and enabled or disabled items in force, and visible or hidden items in force.
    bool IsUsed() const;
    // No filter, or no used item before this one.
    bool IsFirstUsed() const;
    // "И" / "ИЛИ" (empty for an unused item and, unless afterOthers, for the first used one);
    // "БЛК ..." for an item that is not enabled or is blocked.
    QString OperatorText(bool afterOthers) const;

    // The key of the settings file for this item: "<object name>_<suffix>".
    QString IniKey(const QString &suffix) const;

protected:
    // The class's own text; `invertible` false keeps it from the "кроме" wrapping.
    virtual QString ItemText(bool &invertible) = 0;
    // The class's own SQL condition.
    virtual QString ItemWhere() = 0;

    // FieldName checked for SQL: a plain identifier, and a field of the filter's dataset when
    // that has fields. EKDbFilterError otherwise.
    QString SqlFieldName() const { return SqlDataField(m_fieldName); }
    // The same for another column of the filter's dataset.
    QString SqlDataField(const QString &name) const;
    // Another column or table name of the item's declaration: a plain identifier.
    QString SqlName(const QString &name) const;
    // The filter's options and settings (the defaults without a filter).
    bool CaseFolding(bool caseSensitive) const;
    QString DateFormatWhere() const;
    // The backend of the filter's dataset (SQLite without a connection).
    TDbBackend SqlBackend() const;

    // Leaves the filter; a class's destructor calls it first, so that an active filter saves the
    // state with the whole item still there.
    void Detach();

private:
    friend class TKDbFilter;

    TKDbFilter *m_filter = nullptr; // not owned
    QString m_fieldName;
    QString m_fieldCaption;
    bool m_active = false;
    bool m_invert = false;
    TLogicalOperation m_operation = loAnd;
    bool m_enabled = true;
    bool m_blocked = false;
    bool m_visible = true;
    bool m_caseStringsEnabled = true;

    bool m_curActive = false;
    bool m_curInverted = false;
    TLogicalOperation m_curOperation = loAnd;
    struct
    {
        bool active = false;
        bool inverted = false;
        TLogicalOperation operation = loAnd;
    } m_stored;
};

// The SQL helpers of the items.
namespace KDFSql {
// A string literal: the value in single quotes, each inner quote doubled.
QString Literal(const QString &value);
// A LIKE pattern with its ESCAPE clause: "%", "_" and the escape character of the value are
// matched literally; `anyBefore` / `anyAfter` add a "%" wildcard at that end.
QString LikePattern(const QString &value, bool anyBefore, bool anyAfter);
// A plain identifier: an ASCII letter or "_", then letters, digits and "_".
bool IsPlainName(const QString &name);
} // namespace KDFSql
