/*
 * Turns a filter item's settings into an SQL condition and into words. The date functions map a
 * compare mode and today to a first and a last day, and DateModeText and DateModeWhere both build
 * on that pair. An item keeps its design values apart from the current ones: ResetState and
 * LoadFromIni set the current ones, Edit changes them, and StoreState and RestoreState hold one
 * copy to go back to. IsUsed decides whether the item takes part, and GetText, GetWhere and
 * OperatorText rest on it. Names and date literals that do not pass their checks raise
 * EKDbFilterError.
 */
#include "KDFItem.h"

#include "AppHelpers.h"
#include "DisplayFormat.h"
#include "FormDbFilter.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbCustom.h"
#include "KDbFilter.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Position is the mode's number: CompareModeName reads by it and DateEqModeByName returns it, so a
// name out of order would turn one mode into another.
const char *const kDateModeNames[kDateEqModeCount]
    = { "emdNull", "emdEqual", "emdAfter", "emdBefore", "emdPeriod", "emdCurrentDay",
          "emdAfterCurrentDay", "emdBeforeCurrentDay", "emdPrevDay", "emdNextDay", "emdCurrentWeek",
          "emdPrevWeek", "emdNextWeek", "emdCurrentMonth", "emdPrevMonth", "emdNextMonth",
          "emdCurrentYear", "emdPrevYear", "emdNextYear", "emdLast3Days", "emdLast10Days",
          "emdLast20Days", "emdLast30Days", "emdLast60Days", "emdLast90Days", "emdLast180Days",
          "emdNext3Days", "emdNext10Days", "emdNext20Days", "emdNext30Days", "emdNext60Days",
          "emdNext90Days", "emdNext180Days", "emdAnnivCurrentMonth", "emdAnnivNextDays" };

// The editor entries of the relative periods, which their texts begin with.
const char *const kDateModeEntries[kDateEqModeCount]
    = { "значение не задано (null)", "за указанную дату", "с указанной даты", "до указанной даты",
          "произвольный период", "текущий день", "от текущего дня и позже",
          "до текущего дня и ранее", "предыдущий день", "следующий день", "текущая неделя",
          "предыдущая неделя", "следующая неделя", "текущий месяц", "предыдущий месяц",
          "следующий месяц", "текущий год", "предыдущий год", "следующий год", "последние 3 дня",
          "последние 10 дней", "последние 20 дней", "последние 30 дней", "последние 60 дней",
          "последние 90 дней", "последние 180 дней", "следующие 3 дня", "следующие 10 дней",
          "следующие 20 дней", "следующие 30 дней", "следующие 60 дней", "следующие 90 дней",
          "следующие 180 дней", "годовщина в текущем месяце", "годовщина в ближайшие N дней" };

// Lengths for the Last and the Next modes alike, picked by the distance from the first of the run:
// emdLast20Days is 2 past emdLast3Days and gets 20. Both runs must keep this order without gaps.
constexpr int kPeriodDays[] = { 3, 10, 20, 30, 60, 90, 180 };

// The result is the position in the list, so callers must list the names in the order of their
// enum values. Case is ignored; an unknown name gives -1.
int modeByName(const QString &name, std::initializer_list<const char *> names)
{
    int index = 0;
    for (const char *n : names) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return index;
        ++index;
    }
    return -1;
}

// dayOfWeek runs from 1 for Monday to 7 for Sunday: a Wednesday goes back 2 days, a Sunday 6, a
// Monday none.
QDate mondayOf(const QDate &day)
{
    return day.addDays(1 - day.dayOfWeek());
}

QDate firstOfMonth(const QDate &day, int monthShift)
{
    // Shifting from the 1st keeps addMonths from cutting the day to a shorter month's length: 31
    // March and -1 give 1 March, then 1 February.
    const QDate first(day.year(), day.month(), 1);
    return first.addMonths(monthShift);
}

QDate &todayOverride()
{
    static QDate today;
    return today;
}

// Days in the texts: the short date form.
QString dayText(const QDate &day)
{
    return FormatDateDelphi(QStringLiteral("dd.mm.yyyy"), day);
}

// A date literal of the filter's format. The format comes from the connection settings, so
// what it makes is checked to be a date and nothing else before it goes into SQL.
QString dateLiteral(const QString &format, const QDate &day)
{
    const QString literal = DateToSql(format, day);
    QStringView inner(literal);
    bool enclosed = false;
    if (literal.size() >= 2
        && ((literal.startsWith(u'\'') && literal.endsWith(u'\''))
            || (literal.startsWith(u'#') && literal.endsWith(u'#')))) {
        inner = inner.mid(1, inner.size() - 2);
        enclosed = true;
    }
    // Letters and spaces pass only between the marks: '10 May 2024' in quotes is accepted, the
    // same text bare is refused. An empty inner part is refused too, and so is a further quote
    // inside.
    bool ok = !inner.isEmpty();
    for (QChar c : inner) {
        const bool separator
            = c == u'.' || c == u'/' || c == u'-' || c == u':' || (enclosed && c == u' ');
        if (!c.isDigit() && !separator && !(enclosed && c.isLetter()))
            ok = false;
    }
    if (!ok)
        throw EKDbFilterError(
            QStringLiteral("Формат дат \"%1\" не дает даты для условия отбора записей!")
                .arg(format));
    return literal;
}

// The upper end is left out, so it has to be the day after the last one wanted. The texts go into
// one arg call, which keeps a percent sign in one of them from being taken for a place marker.
QString rangeWhere(const QString &field, const QString &from, const QString &before)
{
    return QStringLiteral("(%1>=%2) and (%1<%3)").arg(field, from, before);
}

} // namespace

// ---- compare modes and dates ---------------------------------------------------------------

QString CompareModeName(TDateEqMode mode)
{
    return mode >= 0 && mode < kDateEqModeCount ? QLatin1String(kDateModeNames[mode]) : QString();
}

int DateEqModeByName(const QString &name)
{
    for (int i = 0; i < kDateEqModeCount; ++i) {
        if (name.compare(QLatin1String(kDateModeNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int NumbersEqModeByName(const QString &name)
{
    return modeByName(name,
        { "emnNull", "emnEqual", "emnMore", "emnMoreEq", "emnLess", "emnLessEq", "emnBetween" });
}

int StringEqModeByName(const QString &name)
{
    return modeByName(name, { "emsNull", "emsEqual", "emsLike", "emsBegin" });
}

int TextEqModeByName(const QString &name)
{
    return modeByName(name, { "emtNull", "emtLike", "emtBegin" });
}

int BooleanEqModeByName(const QString &name)
{
    return modeByName(name, { "embNull", "embTrue", "embFalse" });
}

// The first day a mode covers. For the relative periods it comes from today and value is ignored;
// the other modes, emdEqual and emdPeriod among them, return value unchanged. With today at
// Wednesday 15 May 2024, emdPrevWeek steps back to 8 May and then to its Monday, 6 May.
QDate KDFStartDate(int mode, const QDate &value, const QDate &today)
{
    switch (mode) {
    case emdCurrentDay:
    case emdAfterCurrentDay:
    case emdBeforeCurrentDay:
        return today;
    case emdPrevDay:
        return today.addDays(-1);
    case emdNextDay:
        return today.addDays(1);
    case emdCurrentWeek:
        return mondayOf(today);
    case emdPrevWeek:
        return mondayOf(today.addDays(-7));
    case emdNextWeek:
        return mondayOf(today.addDays(7));
    case emdCurrentMonth:
        return firstOfMonth(today, 0);
    case emdPrevMonth:
        return firstOfMonth(today, -1);
    case emdNextMonth:
        return firstOfMonth(today, 1);
    case emdCurrentYear:
        return QDate(today.year(), 1, 1);
    case emdPrevYear:
        return QDate(today.year() - 1, 1, 1);
    case emdNextYear:
        return QDate(today.year() + 1, 1, 1);
    default:
        break;
    }
    if (mode >= emdLast3Days && mode <= emdLast180Days)
        return today.addDays(-kPeriodDays[mode - emdLast3Days]);
    if (mode >= emdNext3Days && mode <= emdNext180Days)
        return today;
    return value;
}

// The last day, itself included, built on KDFStartDate so that both ends use the same week, month
// or year. The callers here pass value2 as value, not the start.
QDate KDFEndDate(int mode, const QDate &value, const QDate &today)
{
    switch (mode) {
    case emdCurrentDay:
    case emdAfterCurrentDay:
    case emdBeforeCurrentDay:
    case emdPrevDay:
    case emdNextDay:
        return KDFStartDate(mode, value, today);
    case emdCurrentWeek:
    case emdPrevWeek:
    case emdNextWeek:
        return KDFStartDate(mode, value, today).addDays(6);
    case emdCurrentMonth:
    case emdPrevMonth:
    case emdNextMonth:
        // One month on and one day back finds the month's length by itself: 1 February 2024
        // becomes 1 March, then 29 February.
        return KDFStartDate(mode, value, today).addMonths(1).addDays(-1);
    case emdCurrentYear:
    case emdPrevYear:
    case emdNextYear:
        return QDate(KDFStartDate(mode, value, today).year(), 12, 31);
    default:
        break;
    }
    if (mode >= emdLast3Days && mode <= emdLast180Days)
        return today;
    if (mode >= emdNext3Days && mode <= emdNext180Days)
        return today.addDays(kPeriodDays[mode - emdNext3Days]);
    return value;
}

QDate KDFToday()
{
    return todayOverride().isValid() ? todayOverride() : QDate::currentDate();
}

void SetKDFTodayOverride(const QDate &today)
{
    todayOverride() = today;
}

void ClearKDFTodayOverride()
{
    todayOverride() = QDate();
}

QStringList DateModeEntries()
{
    QStringList entries;
    for (const char *entry : kDateModeEntries)
        entries << QString::fromUtf8(entry);
    return entries;
}

bool IsAnniversaryDays(int days)
{
    return std::find(std::begin(kAnniversaryDays), std::end(kAnniversaryDays), days)
        != std::end(kAnniversaryDays);
}

// 29 February falls on the 28th in a year without it, since QDate(2023, 2, 29) would be an invalid
// date. In 2024 it stays on the 29th.
QDate KDFAnniversary(const QDate &date, int year)
{
    if (date.month() == 2 && date.day() == 29 && !QDate::isLeapYear(year))
        return QDate(year, 2, 28);
    return QDate(year, date.month(), date.day());
}

QString DateModeText(int mode, const QDate &value1, const QDate &value2, int days)
{
    if (mode < 0 || mode >= kDateEqModeCount)
        return QString();
    const QDate today = KDFToday();
    const QString start = dayText(KDFStartDate(mode, value1, today));
    const QString end = dayText(KDFEndDate(mode, value2, today));
    switch (mode) {
    case emdNull:
        return QStringLiteral("значение не задано (null)");
    case emdEqual:
        return QStringLiteral("равно %1 г.").arg(start);
    case emdAfter:
        return QStringLiteral("с %1 г. включительно").arg(start);
    case emdBefore:
        return QStringLiteral("до %1 г. включительно").arg(end);
    case emdPeriod:
        return QStringLiteral("с %1 г. по %2 г. включительно").arg(start, end);
    case emdCurrentDay:
        return QStringLiteral("текущий день: %1 г.").arg(start);
    case emdAfterCurrentDay:
        return QStringLiteral("от текущего дня и позже (с %1 г. включительно)").arg(start);
    case emdBeforeCurrentDay:
        return QStringLiteral("до текущего дня и ранее (до %1 г. включительно)").arg(end);
    case emdPrevDay:
        return QStringLiteral("предыдущий день: %1 г.").arg(start);
    case emdNextDay:
        return QStringLiteral("следующий день: %1 г.").arg(start);
    case emdAnnivCurrentMonth:
        return QStringLiteral("годовщина в текущем месяце");
    case emdAnnivNextDays:
        return QStringLiteral("годовщина в ближайшие %1 дней (с %2 г. по %3 г.)")
            .arg(days)
            .arg(dayText(today), dayText(today.addDays(days)));
    default:
        return QStringLiteral("%1: с %2 г. по %3 г.")
            .arg(QString::fromUtf8(kDateModeEntries[mode]), start, end);
    }
}

namespace {

// The anniversaries from day `from` to day `to` of one year: their month*100+day numbers; in a
// year without 29 February that day's dates count on the 28th.
QString anniversaryRange(const QString &monthDay, const QDate &from, const QDate &to)
{
    const int a = from.month() * 100 + from.day();
    const int b = to.month() * 100 + to.day();
    QString condition = QStringLiteral("%1 BETWEEN %2 AND %3").arg(monthDay).arg(a).arg(b);
    // Dates of 29 February have the number 229. A range ending on 228 misses them and needs the
    // extra test; one running past it, say 220 to 305, already holds 229, and one starting later
    // must leave it out.
    if (!QDate::isLeapYear(from.year()) && a <= 228 && b == 228)
        condition = QStringLiteral("(%1 OR %2=229)").arg(condition, monthDay);
    return condition;
}

QString anniversaryWhere(
    const QString &field, int mode, const QDate &today, TDbBackend backend, int days)
{
    const QString monthDay = SqlMonthDay(field, backend);
    // 31 serves for shorter months too, as a number such as 431 stands for no date. February, 201
    // to 231, takes in 229 in a leap year or not.
    if (mode == emdAnnivCurrentMonth)
        return QStringLiteral("%1 BETWEEN %2 AND %3")
            .arg(monthDay)
            .arg(today.month() * 100 + 1)
            .arg(today.month() * 100 + 31);
    const QDate end = today.addDays(IsAnniversaryDays(days) ? days : 30);
    if (end.year() == today.year())
        return anniversaryRange(monthDay, today, end);
    // The numbers start again at 101 in January, so a span over New Year is cut in two: 30 days
    // from 20 December give 1220 to 1231 or 101 to 119.
    return QStringLiteral("(%1 OR %2)")
        .arg(anniversaryRange(monthDay, today, QDate(today.year(), 12, 31)),
            anniversaryRange(monthDay, QDate(end.year(), 1, 1), end));
}

} // namespace

// An unknown mode gives an empty condition. field goes into the SQL as it is, so the caller must
// have checked it, as SqlName does; the date literals are checked in dateLiteral, which throws.
QString DateModeWhere(const QString &field, int mode, const QDate &value1, const QDate &value2,
    const QString &dateFormat, TDbBackend backend, int days)
{
    if (mode < 0 || mode >= kDateEqModeCount)
        return QString();
    if (mode == emdNull)
        return QStringLiteral("%1 IS NULL").arg(field);
    const QDate today = KDFToday();
    if (mode == emdAnnivCurrentMonth || mode == emdAnnivNextDays)
        return anniversaryWhere(field, mode, today, backend, days);
    const QDate start = KDFStartDate(mode, value1, today);
    // The day after the last one: columns with a time of day are caught whole.
    const QDate afterEnd = KDFEndDate(mode, value2, today).addDays(1);
    switch (mode) {
    // KDFEndDate returns value2 here, which has no part in a single day, so the upper bound comes
    // from start: 10 May gives from 10 May to before 11 May.
    case emdEqual:
        return rangeWhere(
            field, dateLiteral(dateFormat, start), dateLiteral(dateFormat, start.addDays(1)));
    case emdAfter:
    case emdAfterCurrentDay:
        return QStringLiteral("%1>=%2").arg(field, dateLiteral(dateFormat, start));
    case emdBefore:
    case emdBeforeCurrentDay:
        return QStringLiteral("%1<%2").arg(field, dateLiteral(dateFormat, afterEnd));
    default:
        return rangeWhere(field, dateLiteral(dateFormat, start), dateLiteral(dateFormat, afterEnd));
    }
}

// ---- SQL helpers ---------------------------------------------------------------------------

namespace KDFSql {

QString Literal(const QString &value)
{
    return u'\'' + QuoteSql(value) + u'\'';
}

// Wildcards inside the value are escaped so that they match themselves, and so is the escape sign;
// the outer percent signs are added outside the loop and keep their meaning. With both flags
// 50%_a! becomes '%50!%!_a!!%' ESCAPE '!'.
QString LikePattern(const QString &value, bool anyBefore, bool anyAfter)
{
    // "!" has no meaning in any dialect's literals, unlike the backslash.
    constexpr QChar kEscape = u'!';
    QString pattern;
    pattern.reserve(value.size() + 8);
    if (anyBefore)
        pattern += u'%';
    for (QChar c : value) {
        if (c == u'%' || c == u'_' || c == kEscape)
            pattern += kEscape;
        pattern += c;
    }
    if (anyAfter)
        pattern += u'%';
    return Literal(pattern) + QStringLiteral(" ESCAPE '!'");
}

// The ranges are written out because QChar::isLetter would let in Cyrillic and other letters.
// "sum_1" passes; "1sum", "a.b" and an empty name do not.
bool IsPlainName(const QString &name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

} // namespace KDFSql

// ---- TKDFItem ------------------------------------------------------------------------------

TKDFItem::TKDFItem(QObject *owner)
    : QObject(owner)
{ }

TKDFItem::~TKDFItem()
{
    Detach();
    if (OnDestroy)
        OnDestroy(this);
}

// A second call finds m_filter null and does nothing. The filter is switched off while the item is
// still in its list, unless it is being destroyed itself; leaving the list first would save the
// state without this item.
void TKDFItem::Detach()
{
    if (!m_filter)
        return;
    TKDbFilter *filter = m_filter;
    if (filter->Active() && !filter->Destroying()) {
        // The state is saved with the item still listed; a failure to save must not stop the
        // destruction.
        try {
            filter->SetActive(false);
        } catch (const std::exception &) { }
    }
    m_curActive = false;
    SetFilter(nullptr);
}

// The item's pointer and the filter's list change together here. Joining puts the item at the end,
// and that place counts in IsFirstUsed. The list holds bare pointers, which is why the destructor
// has to detach.
void TKDFItem::SetFilter(TKDbFilter *filter)
{
    if (filter == m_filter)
        return;
    if (m_filter)
        m_filter->m_items.removeAll(this);
    m_filter = filter;
    if (m_filter)
        m_filter->m_items.append(this);
}

// A blank name switches the item off, design value included. The caption is looked up just while
// it is empty, so one that was set before, even from an earlier field, stays.
void TKDFItem::SetFieldName(const QString &name)
{
    m_fieldName = name.trimmed();
    if (m_fieldName.isEmpty()) {
        m_active = false;
        m_curActive = false;
        return;
    }
    if (m_fieldCaption.isEmpty() && m_filter && m_filter->DataSet()) {
        if (const TKField *field = m_filter->DataSet()->FindField(m_fieldName))
            m_fieldCaption = field->DisplayLabel();
    }
}

static EKDbFilterError noFieldNameError(const TKDFItem *item)
{
    return EKDbFilterError(QStringLiteral(
        "Для компонента фильтра \"%1\" не определено имя поля набора данных FieldName!")
                               .arg(item->objectName()));
}

void TKDFItem::SetActive(bool value)
{
    if (value && m_fieldName.isEmpty())
        throw noFieldNameError(this);
    m_active = value;
}

void TKDFItem::SetCurActive(bool value)
{
    if (value == m_curActive)
        return;
    if (value && m_fieldName.isEmpty())
        throw noFieldNameError(this);
    m_curActive = value;
}

TKDFEditorClass TKDFItem::GetEditorClass() const
{
    return {};
}

void TKDFItem::LoadEditor(QDialog *form)
{
    Q_UNUSED(form)
}

void TKDFItem::SaveEditor(QDialog *form)
{
    Q_UNUSED(form)
}

// False when there is no editor, when the form is of another kind or when the user cancels;
// nothing is written back then. LoadEditor runs after the common controls are filled, and
// SaveEditor after the common values are stored.
bool TKDFItem::Edit(int left, int top)
{
    const TKDFEditorClass editorClass = GetEditorClass();
    if (!editorClass)
        return false;
    std::unique_ptr<QDialog> dialog(editorClass(QApplication::activeWindow()));
    auto *form = qobject_cast<TFormDbFilterItem *>(dialog.get());
    if (!form)
        return false;
    {
        TBusyScope busy;
        form->adjustSize();
        // Kept inside the desktop, with a margin for the task bar at the bottom.
        const QRect desktop = QGuiApplication::primaryScreen()
            ? QGuiApplication::primaryScreen()->availableGeometry()
            : QRect(0, 0, 1024, 768);
        if (top + form->height() + 32 > desktop.height())
            top = desktop.height() - form->height() - 32;
        if (left + form->width() > desktop.width())
            left = desktop.width() - form->width();
        form->move(left, top);
        form->cbOperation->clear();
        form->cbOperation->addItems(
            { QStringLiteral("И (сложение)"), QStringLiteral("ИЛИ (умножение)") });
        form->FieldLabel->setText(m_fieldCaption);
        form->cbActive->setChecked(IsUsed());
        form->cbInvert->setChecked(m_curInverted);
        form->cbOperation->setCurrentIndex(int(m_curOperation));
        form->cbOperation->setEnabled(!IsFirstUsed());
        LoadEditor(form);
    }
    if (form->exec() != QDialog::Accepted)
        return false;
    TBusyScope busy;
    SetCurActive(form->cbActive->isChecked());
    m_curInverted = form->cbInvert->isChecked();
    m_curOperation = form->cbOperation->currentIndex() == 1 ? loOr : loAnd;
    SaveEditor(form);
    return true;
}

void TKDFItem::ResetState()
{
    // Without a field name the design value cannot be in force.
    m_curActive = m_active && !m_fieldName.isEmpty();
    m_curInverted = m_invert;
    m_curOperation = m_operation;
}

void TKDFItem::StoreState()
{
    m_stored.active = m_curActive;
    m_stored.inverted = m_curInverted;
    m_stored.operation = m_curOperation;
}

void TKDFItem::RestoreState()
{
    // The name may have been cleared since StoreState, so it is tested again.
    m_curActive = m_stored.active && !m_fieldName.isEmpty();
    m_curInverted = m_stored.inverted;
    m_curOperation = m_stored.operation;
}

// A missing key falls back to the design value. The operator is compared with the two known
// values, so a damaged entry gives m_operation instead of an enum value out of range.
void TKDFItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    const bool active = ini.ReadBool(section, IniKey(QStringLiteral("Active")), m_active);
    m_curInverted = ini.ReadBool(section, IniKey(QStringLiteral("Inverted")), m_invert);
    const int operation
        = ini.ReadInteger(section, IniKey(QStringLiteral("LogicalOperator")), m_operation);
    m_curOperation = operation == loOr ? loOr : operation == loAnd ? loAnd : m_operation;
    // A stored "on" for an item without a field keeps it off.
    m_curActive = active && !m_fieldName.isEmpty();
}

void TKDFItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    ini.WriteString(section, IniKey(QStringLiteral("FieldName")), m_fieldName);
    ini.WriteBool(section, IniKey(QStringLiteral("Active")), m_curActive);
    ini.WriteBool(section, IniKey(QStringLiteral("Inverted")), m_curInverted);
    ini.WriteInteger(section, IniKey(QStringLiteral("LogicalOperator")), int(m_curOperation));
}

bool TKDFItem::IsReady() const
{
    return !m_fieldName.isEmpty();
}

QString TKDFItem::GetText()
{
    QString text;
    if (IsUsed()) {
        bool invertible = true;
        text = ItemText(invertible);
        if (m_curInverted && invertible && !text.isEmpty())
            text = QStringLiteral("кроме (%1)").arg(text);
    }
    if (OnGetText)
        OnGetText(this, text);
    return text;
}

QString TKDFItem::GetWhere()
{
    QString text;
    if (IsUsed())
        text = ItemWhere();
    if (OnGetWhere)
        OnGetWhere(this, text);
    return text;
}

// The item's own switch comes first; a disabled or hidden item then counts only if the matching
// option allows it, and one that is both needs both options. Without a filter the default options
// decide.
bool TKDFItem::IsUsed() const
{
    if (!m_curActive)
        return false;
    const TKDFOptions options = m_filter ? m_filter->Options() : TKDbFilter::DefaultOptions();
    return (m_enabled || options.testFlag(foItemsDisabledActive))
        && (m_visible || options.testFlag(foItemsHiddenActive));
}

// Looks at the items before this one in list order, and does not ask whether this one is used
// itself. With A off, B on and C on, it is true for A and B and false for C.
bool TKDFItem::IsFirstUsed() const
{
    if (!m_filter)
        return true;
    for (const TKDFItem *item : m_filter->Items()) {
        if (item == this)
            return true;
        if (item->IsUsed())
            return false;
    }
    return true;
}

// The operator is left out for the first item in force unless afterOthers says that something
// precedes it. A disabled item that is still used and joined by loOr shows "БЛК ИЛИ" after another
// one; a disabled item not in use shows "БЛК".
QString TKDFItem::OperatorText(bool afterOthers) const
{
    QString text;
    if (IsUsed() && (afterOthers || !IsFirstUsed()))
        text = m_curOperation == loOr ? QStringLiteral("ИЛИ") : QStringLiteral("И");
    if (!m_enabled || m_blocked)
        text = text.isEmpty() ? QStringLiteral("БЛК") : QStringLiteral("БЛК %1").arg(text);
    return text;
}

// The object name is the prefix, so items sharing a section need different names, and a renamed
// item no longer finds its stored state.
QString TKDFItem::IniKey(const QString &suffix) const
{
    return objectName() + u'_' + suffix;
}

// The name is checked as SQL text first, then as a field of kind fkData in the dataset. With no
// dataset, or one that has no fields yet, the second test is skipped and a plain name is enough.
QString TKDFItem::SqlDataField(const QString &fieldName) const
{
    const QString name = SqlName(fieldName);
    const TKDataSet *dataSet = m_filter ? m_filter->DataSet() : nullptr;
    if (dataSet && dataSet->FieldCount() > 0) {
        const TKField *field = dataSet->FindField(name);
        if (!field || field->FieldKind() != TFieldKind::fkData)
            throw EKDbFilterError(
                QStringLiteral("Поле \"%1\" элемента фильтра \"%2\" не найдено в наборе данных "
                               "\"%3\"!")
                    .arg(name, objectName(), dataSet->objectName()));
    }
    return name;
}

QString TKDFItem::SqlName(const QString &name) const
{
    if (!KDFSql::IsPlainName(name))
        throw EKDbFilterError(
            QStringLiteral("Имя \"%1\" элемента фильтра \"%2\" не может быть использовано в "
                           "условии отбора записей!")
                .arg(name, objectName()));
    return name;
}

// True means that case is to be ignored: the caller must not ask for case, and both the item and
// its filter must allow folding. Having no filter counts as allowing it.
bool TKDFItem::CaseFolding(bool caseSensitive) const
{
    return !caseSensitive && m_caseStringsEnabled && (!m_filter || m_filter->CaseStringsEnabled());
}

TDbBackend TKDFItem::SqlBackend() const
{
    const TKDataSet *ds = m_filter ? m_filter->DataSet() : nullptr;
    return ds && ds->Connection() ? ds->Connection()->Backend() : TDbBackend::SQLite;
}

QString TKDFItem::DateFormatWhere() const
{
    return m_filter ? m_filter->DateFormatWhere() : TKDbFilter::DefaultDateFormatWhere();
}
