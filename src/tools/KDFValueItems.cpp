/*
 * Holds one filter condition on a database field, shows it as Russian text and turns it into an
 * SQL condition, for null checks, booleans, numbers, dates and strings. Each item keeps its mode
 * and operands three times: as defaults, as current values and as a stored snapshot. ResetState
 * copies the defaults to the current values, StoreState copies those to the snapshot and
 * RestoreState brings them back. ItemText and ItemWhere work from the current values, which
 * LoadFromIni and SaveToIni exchange with an ini section. For editing, the dialog made through
 * GetEditorClass is filled by LoadEditor and read back by SaveEditor, and both do nothing if given
 * a dialog of another type.
 */
#include "KDFValueItems.h"

#include "DisplayFormat.h"
#include "FormDbFilter.h"
#include "KDbCustom.h"
#include "KDbFilter.h"
#include "KelFloatEdit.h"
#include "KelSpin64.h"
#include "SqlHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <cmath>

namespace {

const QString kNullText = QStringLiteral("значение не задано (null)");
const QString kBadModeText = QStringLiteral("Некорректное значение CompareMode!");

// Guards modes that come from an ini file, where any integer may stand. The count is one past the
// last mode, so callers pass the last enumerator plus one: with a count of 4, modes 0 to 3 pass,
// while -1 and 4 fail.
bool validMode(int mode, int count)
{
    return mode >= 0 && mode < count;
}

// The texts of the floats: two decimals, the user's decimal separator.
QString floatText(double value)
{
    // For display only: conditions get their numbers from FloatToSql, so the rounding and the
    // local separator here never reach the SQL.
    return FormatFloatDelphi(QStringLiteral("0.00"), value);
}

// Decimal, or hexadecimal with "0x" / "0X" (taken as "$").
qint64 readInt64(const TKIniFile &ini, const QString &section, const QString &key, qint64 def)
{
    // The empty default makes a missing key look the same as a blank value, and both end in def
    // below.
    QString text = ini.ReadString(section, key, QString()).trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = u'$' + text.mid(2);
    if (text.isEmpty())
        return def;
    // The whole text must be a number that fits qint64. "0x1F" becomes "$1F" and gives 31, while
    // "12abc" and "$FFFFFFFFFFFFFFFF" fail to convert and give def. A sign before the prefix, as
    // in "-0x10", is not recognised as hexadecimal and also gives def.
    bool ok = false;
    const qint64 value
        = text.startsWith(u'$') ? text.mid(1).toLongLong(&ok, 16) : text.toLongLong(&ok, 10);
    return ok ? value : def;
}

} // namespace

// ---- TKDFNullItem ----------------------------------------------------------------------------

TKDFNullItem::TKDFNullItem(QObject *owner)
    : TKDFItem(owner)
{ }

// Detach is called in the destructor of each concrete item and not left to the base class: here
// the object is still a complete TKDFNullItem, whereas in a base destructor virtual calls no
// longer reach the overrides of this class. A new item class needs the same call.
TKDFNullItem::~TKDFNullItem()
{
    Detach();
}

void TKDFNullItem::ResetState()
{
    TKDFItem::ResetState();
    // The mode of this item is a plain flag: true asks for IS NOT NULL, false for IS NULL.
    m_cur = m_compareMode;
}

void TKDFNullItem::StoreState()
{
    TKDFItem::StoreState();
    m_stored = m_cur;
}

void TKDFNullItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_cur = m_stored;
}

void TKDFNullItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    // A missing key falls back to the default mode, not to the current one, so loading from a
    // section without the key has the effect of a reset. The other items load their values by the
    // same rule.
    m_cur = ini.ReadBool(section, IniKey(QStringLiteral("CompareMode")), m_compareMode);
}

void TKDFNullItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteBool(section, IniKey(QStringLiteral("CompareMode")), m_cur);
}

QString TKDFNullItem::ItemText(bool &)
{
    return m_cur ? QStringLiteral("любое действительное значение (кроме null)") : kNullText;
}

QString TKDFNullItem::ItemWhere()
{
    // Both outcomes of the flag give a condition, so this item has no invalid mode to handle.
    return (m_cur ? QStringLiteral("%1 IS NOT NULL") : QStringLiteral("%1 IS NULL"))
        .arg(SqlFieldName());
}

// ---- TKDFBooleanItem -------------------------------------------------------------------------

TKDFBooleanItem::TKDFBooleanItem(QObject *owner)
    : TKDFItem(owner)
{ }

TKDFBooleanItem::~TKDFBooleanItem()
{
    Detach();
}

void TKDFBooleanItem::ResetState()
{
    TKDFItem::ResetState();
    m_cur = m_compareMode;
}

void TKDFBooleanItem::StoreState()
{
    TKDFItem::StoreState();
    m_stored = m_cur;
}

void TKDFBooleanItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_cur = m_stored;
}

void TKDFBooleanItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    // The number is taken over unchecked. A value outside the three modes survives until use,
    // where ItemText shows the bad-mode message and ItemWhere returns an empty condition.
    m_cur = ini.ReadInteger(section, IniKey(QStringLiteral("CompareMode")), m_compareMode);
}

void TKDFBooleanItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteInteger(section, IniKey(QStringLiteral("CompareMode")), m_cur);
}

QString TKDFBooleanItem::ItemText(bool &)
{
    switch (m_cur) {
    case embNull:
        return kNullText;
    case embTrue:
        return m_textTrue;
    case embFalse:
        return m_textFalse;
    default:
        return kBadModeText;
    }
}

// m_whereTrue and m_whereFalse go into the SQL exactly as they stand, with no quoting, so they
// must already be valid SQL values. With "1" as m_whereTrue and a field F the result is F=1.
QString TKDFBooleanItem::ItemWhere()
{
    switch (m_cur) {
    case embNull:
        return QStringLiteral("%1 IS NULL").arg(SqlFieldName());
    case embTrue:
        return QStringLiteral("%1=%2").arg(SqlFieldName(), m_whereTrue);
    case embFalse:
        return QStringLiteral("%1=%2").arg(SqlFieldName(), m_whereFalse);
    default:
        return QString();
    }
}

// ---- numeric items ---------------------------------------------------------------------------

QString TKDFNumberItem::NumbersText(const QString &value1, const QString &value2) const
{
    // The "more" modes and equality use the first value, the "less" modes use the second, and only
    // the range uses both. With 5 and 10, emnMore speaks of 5 and emnLess of 10. NumbersWhere must
    // pick the same operands, or the text would describe another condition than the one executed.
    switch (m_curMode) {
    case emnNull:
        return kNullText;
    case emnEqual:
        return QStringLiteral("равно %1").arg(value1);
    case emnMore:
        return QStringLiteral("больше %1").arg(value1);
    case emnMoreEq:
        return QStringLiteral("больше или равно %1").arg(value1);
    case emnLess:
        return QStringLiteral("меньше %1").arg(value2);
    case emnLessEq:
        return QStringLiteral("меньше или равно %1").arg(value2);
    case emnBetween:
        return QStringLiteral("от %1 до %2 включительно").arg(value1, value2);
    default:
        return kBadModeText;
    }
}

// Expects values already written as SQL numbers and inserts them unchanged. Operands that the mode
// does not use are ignored, so a caller may pass an empty string for them.
QString TKDFNumberItem::NumbersWhere(
    const QString &field, const QString &value1, const QString &value2) const
{
    switch (m_curMode) {
    case emnNull:
        return QStringLiteral("%1 IS NULL").arg(field);
    case emnEqual:
        return QStringLiteral("%1=%2").arg(field, value1);
    case emnMore:
        return QStringLiteral("%1>%2").arg(field, value1);
    case emnMoreEq:
        return QStringLiteral("%1>=%2").arg(field, value1);
    case emnLess:
        return QStringLiteral("%1<%2").arg(field, value2);
    case emnLessEq:
        return QStringLiteral("%1<=%2").arg(field, value2);
    case emnBetween:
        // The field is inserted twice and both ends belong to the range: a field F with 5 and 10
        // gives (F>=5) and (F<=10).
        return QStringLiteral("(%1>=%2) and (%1<=%3)").arg(field, value1, value2);
    // An unknown mode yields an empty string, which stands for "no condition" throughout the
    // ItemWhere methods.
    default:
        return QString();
    }
}

// Generates the three state methods for the numeric items, whose code is the same while their
// value types differ. The class given must have the members m_value1, m_cur1, m_stored1 and their
// second counterparts. The methods call TKDFItem directly, so an override of them added to
// TKDFNumberItem would be bypassed, and the mode has to be copied here as well. A new operand must
// be added to all three methods to survive a cancelled or restored state.
#define KDF_NUMBER_STATE(Class)                                                                    \
    void Class::ResetState()                                                                       \
    {                                                                                              \
        TKDFItem::ResetState();                                                                    \
        m_curMode = m_compareMode;                                                                 \
        m_cur1 = m_value1;                                                                         \
        m_cur2 = m_value2;                                                                         \
    }                                                                                              \
    void Class::StoreState()                                                                       \
    {                                                                                              \
        TKDFItem::StoreState();                                                                    \
        m_storedMode = m_curMode;                                                                  \
        m_stored1 = m_cur1;                                                                        \
        m_stored2 = m_cur2;                                                                        \
    }                                                                                              \
    void Class::RestoreState()                                                                     \
    {                                                                                              \
        TKDFItem::RestoreState();                                                                  \
        m_curMode = m_storedMode;                                                                  \
        m_cur1 = m_stored1;                                                                        \
        m_cur2 = m_stored2;                                                                        \
    }

KDF_NUMBER_STATE(TKDFIntegerItem)
KDF_NUMBER_STATE(TKDFInt64Item)
KDF_NUMBER_STATE(TKDFFloatItem)

#undef KDF_NUMBER_STATE

TKDFIntegerItem::TKDFIntegerItem(QObject *owner)
    : TKDFNumberItem(owner)
{ }

TKDFIntegerItem::~TKDFIntegerItem()
{
    Detach();
}

void TKDFIntegerItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    // Both values are loaded whatever the mode is, so the one that is not in use now is still
    // there when the mode changes.
    m_cur1 = ini.ReadInteger(section, IniKey(QStringLiteral("Value_1")), m_value1);
    m_cur2 = ini.ReadInteger(section, IniKey(QStringLiteral("Value_2")), m_value2);
    m_curMode = ini.ReadInteger(section, IniKey(QStringLiteral("CompareMode")), m_compareMode);
}

void TKDFIntegerItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteInteger(section, IniKey(QStringLiteral("Value_1")), m_cur1);
    ini.WriteInteger(section, IniKey(QStringLiteral("Value_2")), m_cur2);
    ini.WriteInteger(section, IniKey(QStringLiteral("CompareMode")), m_curMode);
}

QString TKDFIntegerItem::ItemText(bool &)
{
    return NumbersText(QString::number(m_cur1), QString::number(m_cur2));
}

QString TKDFIntegerItem::ItemWhere()
{
    // Leaves before the field name is requested. NumbersWhere would return an empty string for
    // such a mode too.
    if (!validMode(m_curMode, emnBetween + 1))
        return QString();
    return NumbersWhere(SqlFieldName(), QString::number(m_cur1), QString::number(m_cur2));
}

TKDFInt64Item::TKDFInt64Item(QObject *owner)
    : TKDFNumberItem(owner)
{ }

TKDFInt64Item::~TKDFInt64Item()
{
    Detach();
}

void TKDFInt64Item::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    // The 64-bit values travel as strings, since readInt64 parses them itself. A hexadecimal entry
    // is accepted here but SaveToIni writes decimal: "0x1F" is loaded as 31 and saved as "31".
    m_cur1 = readInt64(ini, section, IniKey(QStringLiteral("Value_1")), m_value1);
    m_cur2 = readInt64(ini, section, IniKey(QStringLiteral("Value_2")), m_value2);
    m_curMode = ini.ReadInteger(section, IniKey(QStringLiteral("CompareMode")), m_compareMode);
}

void TKDFInt64Item::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteString(section, IniKey(QStringLiteral("Value_1")), QString::number(m_cur1));
    ini.WriteString(section, IniKey(QStringLiteral("Value_2")), QString::number(m_cur2));
    ini.WriteInteger(section, IniKey(QStringLiteral("CompareMode")), m_curMode);
}

QString TKDFInt64Item::ItemText(bool &)
{
    return NumbersText(QString::number(m_cur1), QString::number(m_cur2));
}

QString TKDFInt64Item::ItemWhere()
{
    if (!validMode(m_curMode, emnBetween + 1))
        return QString();
    return NumbersWhere(SqlFieldName(), QString::number(m_cur1), QString::number(m_cur2));
}

TKDFFloatItem::TKDFFloatItem(QObject *owner)
    : TKDFNumberItem(owner)
{ }

TKDFFloatItem::~TKDFFloatItem()
{
    Detach();
}

void TKDFFloatItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    m_cur1 = ini.ReadFloat(section, IniKey(QStringLiteral("Value_1")), m_value1);
    m_cur2 = ini.ReadFloat(section, IniKey(QStringLiteral("Value_2")), m_value2);
    m_curMode = ini.ReadInteger(section, IniKey(QStringLiteral("CompareMode")), m_compareMode);
}

void TKDFFloatItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    // An infinity or NaN is not written, and this method then leaves the key alone. If the section
    // has no such key, the next load takes the default value. The mode is written in either case.
    if (std::isfinite(m_cur1))
        ini.WriteFloat(section, IniKey(QStringLiteral("Value_1")), m_cur1);
    if (std::isfinite(m_cur2))
        ini.WriteFloat(section, IniKey(QStringLiteral("Value_2")), m_cur2);
    ini.WriteInteger(section, IniKey(QStringLiteral("CompareMode")), m_curMode);
}

QString TKDFFloatItem::ItemText(bool &)
{
    return NumbersText(floatText(m_cur1), floatText(m_cur2));
}

QString TKDFFloatItem::ItemWhere()
{
    if (!validMode(m_curMode, emnBetween + 1))
        return QString();
    // Only the values the mode compares with are written.
    const bool first = m_curMode != emnNull && m_curMode != emnLess && m_curMode != emnLessEq;
    // Together with the flag above this mirrors the choice of operands in NumbersWhere: equality
    // and the "more" modes need the first, the "less" modes the second, the range both and the
    // null check neither. A new mode has to be added in both places.
    const bool second = m_curMode == emnLess || m_curMode == emnLessEq || m_curMode == emnBetween;
    // SQL has no plain number for infinity or NaN, so a needed operand of that kind drops the
    // whole condition. An unneeded one does no harm: emnMore with 5 and NaN still gives F>5.
    if ((first && !std::isfinite(m_cur1)) || (second && !std::isfinite(m_cur2)))
        return QString();
    return NumbersWhere(SqlFieldName(), first ? FloatToSql(m_cur1) : QString(),
        second ? FloatToSql(m_cur2) : QString());
}

// ---- TKDFDateItem ----------------------------------------------------------------------------

TKDFDateItem::TKDFDateItem(QObject *owner)
    : TKDFItem(owner)
{ }

TKDFDateItem::~TKDFDateItem()
{
    Detach();
}

void TKDFDateItem::ResetState()
{
    TKDFItem::ResetState();
    // The day is read once and used for both limits, so they refer to the same day even if
    // midnight passes between the two calls.
    const QDate today = KDFToday();
    // The mode has to be set first, because the two calls below compute the dates from it.
    m_curMode = m_compareMode;
    m_cur1 = KDFStartDate(m_curMode, m_value1, today);
    m_cur2 = KDFEndDate(m_curMode, m_value2, today);
    m_curDays = m_anniversaryDays;
}

void TKDFDateItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedMode = m_curMode;
    m_stored1 = m_cur1;
    m_stored2 = m_cur2;
    m_storedDays = m_curDays;
}

void TKDFDateItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curMode = m_storedMode;
    m_cur1 = m_stored1;
    m_cur2 = m_stored2;
    m_curDays = m_storedDays;
}

void TKDFDateItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    const QDate today = KDFToday();
    // Read before the dates, unlike in the numeric items: KDFStartDate and KDFEndDate take the
    // loaded mode along with the stored day and today. With the old mode still in place the limits
    // would be computed for the wrong kind of period.
    m_curMode = ini.ReadInteger(section, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    m_cur1 = KDFStartDate(
        m_curMode, ini.ReadDate(section, IniKey(QStringLiteral("Value_1")), m_value1), today);
    m_cur2 = KDFEndDate(
        m_curMode, ini.ReadDate(section, IniKey(QStringLiteral("Value_2")), m_value2), today);
    const int days
        = ini.ReadInteger(section, IniKey(QStringLiteral("AnniversaryDays")), m_anniversaryDays);
    // A day count that IsAnniversaryDays rejects is replaced by the default, so an edited ini file
    // cannot bring in one that the item does not support.
    m_curDays = IsAnniversaryDays(days) ? days : m_anniversaryDays;
}

void TKDFDateItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteDate(section, IniKey(QStringLiteral("Value_1")), m_cur1);
    ini.WriteDate(section, IniKey(QStringLiteral("Value_2")), m_cur2);
    ini.WriteInteger(section, IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.WriteInteger(section, IniKey(QStringLiteral("AnniversaryDays")), m_curDays);
}

// Sets the default count, with 30 as the last resort. The current count is not touched; it follows
// at the next ResetState, or when SetCurAnniversaryDays rejects its argument.
void TKDFDateItem::SetAnniversaryDays(int days)
{
    m_anniversaryDays = IsAnniversaryDays(days) ? days : 30;
}

void TKDFDateItem::SetCurAnniversaryDays(int days)
{
    m_curDays = IsAnniversaryDays(days) ? days : m_anniversaryDays;
}

QString TKDFDateItem::ItemText(bool &)
{
    return DateModeText(m_curMode, m_cur1, m_cur2, m_curDays);
}

QString TKDFDateItem::ItemWhere()
{
    // The mode is checked here because the helper below is given it as a plain integer, together
    // with the date format and the database backend for which the SQL is to be written.
    if (!validMode(m_curMode, kDateEqModeCount))
        return QString();
    return DateModeWhere(
        SqlFieldName(), m_curMode, m_cur1, m_cur2, DateFormatWhere(), SqlBackend(), m_curDays);
}

// ---- string and text items -------------------------------------------------------------------

void TKDFTextValueItem::AddToHistory(const QString &value)
{
    // Blank values are judged after trimming but stored as typed, so " abc" and "abc" are two
    // entries. The duplicate test is case-sensitive as well and keeps both "Abc" and "abc". New
    // values go to the end, so the list stays in order of entry.
    if (m_valuesHistory && !value.trimmed().isEmpty() && !m_valuesList.contains(value))
        m_valuesList << value;
}

bool TKDFTextValueItem::IsReady() const
{
    return TKDFItem::IsReady() && !m_cur.isEmpty();
}

TKDFStringItem::TKDFStringItem(QObject *owner)
    : TKDFTextValueItem(owner)
{
    // Sets the stored mode too, so that a RestoreState without an earlier StoreState yields the
    // default mode.
    m_curMode = m_storedMode = m_compareMode;
}

TKDFStringItem::~TKDFStringItem()
{
    Detach();
}

void TKDFStringItem::ResetState()
{
    TKDFItem::ResetState();
    m_curMode = m_compareMode;
    m_cur = m_value;
    m_curCaseSensitive = m_caseSensitive;
}

void TKDFStringItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedMode = m_curMode;
    m_storedValue = m_cur;
    m_storedCaseSensitive = m_curCaseSensitive;
}

void TKDFStringItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curMode = m_storedMode;
    m_cur = m_storedValue;
    m_curCaseSensitive = m_storedCaseSensitive;
}

void TKDFStringItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    m_curMode = ini.ReadInteger(section, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    // A loaded value is not added to the history here; SaveEditor does that for values confirmed
    // in the dialog.
    m_cur = ini.ReadString(section, IniKey(QStringLiteral("Value_1")), m_value);
    m_curCaseSensitive
        = ini.ReadBool(section, IniKey(QStringLiteral("CaseSensitive")), m_caseSensitive);
}

void TKDFStringItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteInteger(section, IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.WriteString(section, IniKey(QStringLiteral("Value_1")), m_cur);
    ini.WriteBool(section, IniKey(QStringLiteral("CaseSensitive")), m_curCaseSensitive);
}

QString TKDFStringItem::ItemText(bool &)
{
    switch (m_curMode) {
    case emsNull:
        return kNullText;
    case emsEqual:
        return QStringLiteral("равно \"%1\"").arg(m_cur);
    case emsLike:
        return QStringLiteral("содержит \"%1\"").arg(m_cur);
    case emsBegin:
        return QStringLiteral("начинается с \"%1\"").arg(m_cur);
    default:
        return QString();
    }
}

QString TKDFStringItem::ItemWhere()
{
    if (!validMode(m_curMode, emsBegin + 1))
        return QString();
    const QString name = SqlFieldName();
    if (m_curMode == emsNull)
        return QStringLiteral("%1 IS NULL").arg(name);
    // Folding must change both sides or neither. With folding on, "Ёлка" becomes "ЁЛКА" and is
    // compared with UPPER(F); if only the value were folded, rows holding "Ёлка" would no longer
    // match.
    const bool fold = CaseFolding(m_curCaseSensitive);
    const QString field = fold ? QStringLiteral("UPPER(%1)").arg(name) : name;
    // The same Unicode mapping as the upper() the program gives SQLite; PostgreSQL's own
    // folds the Russian alphabet (Ё included) alike.
    const QString value = fold ? m_cur.toUpper() : m_cur;
    // Invalid modes and the null check have already returned, so the default branch is emsBegin.
    // The user's text goes through Literal or LikePattern and is never pasted in directly. The two
    // flags of LikePattern say whether other characters may stand before and after the text: both
    // for "contains", only after for "begins with".
    switch (m_curMode) {
    case emsEqual:
        // The two-argument form of arg fills both places in one pass. Chained calls would scan the
        // inserted text again and replace a "%2" that is part of the field or the value.
        return QStringLiteral("%1=%2").arg(field, KDFSql::Literal(value));
    case emsLike:
        return QStringLiteral("%1 LIKE %2").arg(field, KDFSql::LikePattern(value, true, true));
    default:
        return QStringLiteral("%1 LIKE %2").arg(field, KDFSql::LikePattern(value, false, true));
    }
}

TKDFTextItem::TKDFTextItem(QObject *owner)
    : TKDFTextValueItem(owner)
{
    m_curMode = m_storedMode = m_compareMode;
}

TKDFTextItem::~TKDFTextItem()
{
    Detach();
}

void TKDFTextItem::ResetState()
{
    TKDFItem::ResetState();
    m_curMode = m_compareMode;
    m_cur = m_value;
}

void TKDFTextItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedMode = m_curMode;
    m_storedValue = m_cur;
}

void TKDFTextItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curMode = m_storedMode;
    m_cur = m_storedValue;
}

void TKDFTextItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    m_curMode = ini.ReadInteger(section, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    m_cur = ini.ReadString(section, IniKey(QStringLiteral("Value_1")), m_value);
}

void TKDFTextItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteInteger(section, IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.WriteString(section, IniKey(QStringLiteral("Value_1")), m_cur);
}

QString TKDFTextItem::ItemText(bool &)
{
    switch (m_curMode) {
    case emtNull:
        return kNullText;
    case emtLike:
        return QStringLiteral("содержит \"%1\"").arg(m_cur);
    case emtBegin:
        return QStringLiteral("начинается с \"%1\"").arg(m_cur);
    default:
        return QString();
    }
}

// Unlike the string item, this one compares the field and the text as they are, so whether letter
// case matters is up to the LIKE of the database. Modes out of range end in the default branch,
// which makes a separate check needless.
QString TKDFTextItem::ItemWhere()
{
    switch (m_curMode) {
    case emtNull:
        return QStringLiteral("%1 IS NULL").arg(SqlFieldName());
    case emtLike:
        return QStringLiteral("%1 like %2")
            .arg(SqlFieldName(), KDFSql::LikePattern(m_cur, true, true));
    case emtBegin:
        return QStringLiteral("%1 like %2")
            .arg(SqlFieldName(), KDFSql::LikePattern(m_cur, false, true));
    default:
        return QString();
    }
}

// ---- the editors
// ---------------------------------------------------------------------------------

namespace {

// The position of an entry is its mode: LoadEditor selects by the mode and SaveEditor stores the
// selected index. The order must therefore match the ems constants. The list is built at the first
// call and the reference stays valid afterwards.
const QStringList &stringModeEntries()
{
    static const QStringList entries = { QStringLiteral("значение не задано (null)"),
        QStringLiteral("точное соответствие"), QStringLiteral("содержит введенные символы"),
        QStringLiteral("начинается с строки символов") };
    return entries;
}

// Has no exact match, so the same wording has another index than in stringModeEntries: "contains"
// is 1 here and 2 there. The two lists, and the emt and ems constants, must not be mixed.
const QStringList &textModeEntries()
{
    static const QStringList entries = { QStringLiteral("значение не задано (null)"),
        QStringLiteral("содержит введенные символы"),
        QStringLiteral("начинается с строки символов") };
    return entries;
}

// The string dialog with a mode list added, shared by the string and text items, which differ in
// the entries they pass. It has no Q_OBJECT macro, so qobject_cast cannot target it; the load and
// save methods cast to its base class instead.
class TFormDbFilterItem_StringModes : public TFormDbFilterItem_String
{
public:
    TFormDbFilterItem_StringModes(QWidget *parent, const QStringList &modes)
        : TFormDbFilterItem_String(parent)
    {
        AddModeList(modes);
        // The mode list stands above the value.
        BodyLayout->insertWidget(0, cbMode);
        // Inserted at position 0 after the list, the label pushes the list down. The final order
        // is label, mode list, value.
        BodyLayout->insertWidget(0, ModeLabel);
    }
};

// The date pickers show a day; the item's day 0 (none given) shows as today.
QDate shownDay(const QDate &day)
{
    return day.isValid() && day != kKDFZeroDate ? day : KDFToday();
}

} // namespace

// Returns a function that makes the dialog, not the dialog itself; each call creates a new one
// with the given owner as its parent. The type made here must be the one LoadEditor and SaveEditor
// cast to, otherwise the edit is silently ignored.
TKDFEditorClass TKDFDateItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_Date(owner); };
}

void TKDFDateItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Date *>(form);
    if (!f)
        return;
    f->deStart->setDate(shownDay(m_cur1));
    f->deEnd->setDate(shownDay(m_cur2));
    // An invalid mode is moved to the nearest entry, for instance -3 to the first, because a combo
    // box given an index out of range would show nothing. The list must already have entries here.
    // The item keeps its old mode until SaveEditor runs.
    f->cbMode->setCurrentIndex(qBound(0, m_curMode, f->cbMode->count() - 1));
    f->cbDays->setCurrentIndex(f->cbDays->findData(m_curDays));
    // Each mode shows its own days, computed from the item's run-time days.
    f->OnModeChange = [this, f](QWidget *start, QWidget *end, int mode) {
        // The casts are unchecked, so the dialog must pass its two date editors. The handler reads
        // m_cur1 and m_cur2 through the captured item each time it runs, which means the item has
        // to live as long as the dialog can call it.
        ApplyDateModeRules(
            static_cast<QDateEdit *>(start), static_cast<QDateEdit *>(end), mode, m_cur1, m_cur2);
        f->cbDays->setEnabled(mode == emdAnnivNextDays);
    };
}

void TKDFDateItem::SaveEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Date *>(form);
    if (!f)
        return;
    m_curMode = f->cbMode->currentIndex();
    // A date that was not given and was shown as today is stored as today's date, if the picker
    // still holds it.
    m_cur1 = f->deStart->date();
    m_cur2 = f->deEnd->date();
    // With no selection the data is invalid and toInt gives 0; the setter then uses the default
    // count unless 0 is an allowed one.
    SetCurAnniversaryDays(f->cbDays->currentData().toInt());
}

TKDFEditorClass TKDFStringItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * {
        return new TFormDbFilterItem_StringModes(owner, stringModeEntries());
    };
}

void TKDFStringItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_String *>(form);
    if (!f)
        return;
    QStringList values = m_valuesList;
    // Sorts a copy, so the history itself keeps its order of entry.
    values.sort(Qt::CaseInsensitive);
    f->cbValue->clear();
    f->cbValue->addItems(values);
    // Must follow addItems: the first entry added to an empty combo box becomes current and would
    // overwrite the text set before.
    f->cbValue->setEditText(m_cur);
    // Folding needs the consent of the item and of its filter; an item without a filter decides
    // alone.
    const bool folding = CaseStringsEnabled() && (!Filter() || Filter()->CaseStringsEnabled());
    f->cbCaseSensitive->setEnabled(false);
    // Where folding is not possible the comparison is case-sensitive anyway, so the box is shown
    // ticked. SaveEditor reads the box, so that tick goes into the item when the dialog is saved.
    f->cbCaseSensitive->setChecked(m_curCaseSensitive || !folding);
    f->cbMode->setCurrentIndex(qBound(0, m_curMode, f->cbMode->count() - 1));
    f->OnModeChange = [this, folding](QWidget *start, QWidget *end, int mode) {
        auto *value = static_cast<QComboBox *>(start);
        value->setEditText(m_cur);
        value->setEnabled(mode != emsNull);
        // The second widget becomes usable only if there is a value to compare and folding is
        // possible. The null check needs neither of the two.
        end->setEnabled(mode != emsNull && folding);
    };
}

void TKDFStringItem::SaveEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_String *>(form);
    if (!f)
        return;
    m_curMode = f->cbMode->currentIndex();
    // Takes the edit text rather than a list entry, because the user may type a value that is not
    // in the history.
    m_cur = f->cbValue->currentText();
    m_curCaseSensitive = f->cbCaseSensitive->isChecked();
    if (m_valuesHistory)
        AddToHistory(m_cur);
}

TKDFEditorClass TKDFTextItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * {
        return new TFormDbFilterItem_StringModes(owner, textModeEntries());
    };
}

void TKDFTextItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_String *>(form);
    if (!f)
        return;
    QStringList values = m_valuesList;
    values.sort(Qt::CaseInsensitive);
    f->cbValue->clear();
    f->cbValue->addItems(values);
    f->cbValue->setEditText(m_cur);
    // Long text is never folded.
    f->cbCaseSensitive->setEnabled(false);
    // The box just informs the user; SaveEditor of this item does not read it.
    f->cbCaseSensitive->setChecked(true);
    f->cbMode->setCurrentIndex(qBound(0, m_curMode, f->cbMode->count() - 1));
    f->OnModeChange = [this](QWidget *start, QWidget *, int mode) {
        auto *value = static_cast<QComboBox *>(start);
        value->setEditText(m_cur);
        value->setEnabled(mode != emtNull);
    };
}

void TKDFTextItem::SaveEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_String *>(form);
    if (!f)
        return;
    m_curMode = f->cbMode->currentIndex();
    m_cur = f->cbValue->currentText();
    if (m_valuesHistory)
        AddToHistory(m_cur);
}

TKDFEditorClass TKDFNullItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_Null(owner); };
}

void TKDFNullItem::LoadEditor(QDialog *form)
{
    // Ticking one button is enough, since radio buttons under the same parent release each other.
    // SaveEditor relies on this and reads only rbNotNull; with neither ticked it would store the
    // null check.
    if (auto *f = qobject_cast<TFormDbFilterItem_Null *>(form))
        (m_cur ? f->rbNotNull : f->rbNull)->setChecked(true);
}

void TKDFNullItem::SaveEditor(QDialog *form)
{
    if (auto *f = qobject_cast<TFormDbFilterItem_Null *>(form))
        m_cur = f->rbNotNull->isChecked();
}

TKDFEditorClass TKDFBooleanItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_Boolean(owner); };
}

void TKDFBooleanItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Boolean *>(form);
    if (!f)
        return;
    // The entries are rebuilt for each item because the texts for true and false belong to the
    // item. Their order must match the emb constants, as SaveEditor stores the index as the mode.
    f->cbMode->clear();
    f->cbMode->addItems({ QStringLiteral("значение не задано (null)"), m_textTrue, m_textFalse });
    // The limit 2 is the last index of the three entries above, so a stored mode of 7 appears as
    // the text for false.
    f->cbMode->setCurrentIndex(qBound(0, m_cur, 2));
}

void TKDFBooleanItem::SaveEditor(QDialog *form)
{
    if (auto *f = qobject_cast<TFormDbFilterItem_Boolean *>(form))
        m_cur = f->cbMode->currentIndex();
}

TKDFEditorClass TKDFIntegerItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_Integer(owner); };
}

void TKDFIntegerItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Integer *>(form);
    if (!f)
        return;
    f->seStart->setValue(m_cur1);
    f->seEnd->setValue(m_cur2);
    f->cbMode->setCurrentIndex(qBound(0, CurCompareMode(), f->cbMode->count() - 1));
    // A free function serves all three numeric dialogs, since it is not tied to a value type. It
    // captures nothing from the item, so unlike the date and string handlers it does not depend on
    // the item's lifetime.
    f->OnModeChange = &ApplyNumbersModeRules;
}

void TKDFIntegerItem::SaveEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Integer *>(form);
    if (!f)
        return;
    // Mode and both values are stored together, including a value the chosen mode does not use, so
    // it reappears when the dialog is opened again.
    SetCurCompareMode(f->cbMode->currentIndex());
    m_cur1 = f->seStart->value();
    m_cur2 = f->seEnd->value();
}

TKDFEditorClass TKDFInt64Item::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_Int64(owner); };
}

void TKDFInt64Item::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Int64 *>(form);
    if (!f)
        return;
    // These editors handle qint64; a QSpinBox holds an int and could not show the full range of
    // the item.
    f->seStart->SetValue(m_cur1);
    f->seEnd->SetValue(m_cur2);
    f->cbMode->setCurrentIndex(qBound(0, CurCompareMode(), f->cbMode->count() - 1));
    f->OnModeChange = &ApplyNumbersModeRules;
}

void TKDFInt64Item::SaveEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Int64 *>(form);
    if (!f)
        return;
    SetCurCompareMode(f->cbMode->currentIndex());
    m_cur1 = f->seStart->Value();
    m_cur2 = f->seEnd->Value();
}

TKDFEditorClass TKDFFloatItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_Float(owner); };
}

void TKDFFloatItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Float *>(form);
    if (!f)
        return;
    f->feStart->SetValue(m_cur1);
    f->feEnd->SetValue(m_cur2);
    f->cbMode->setCurrentIndex(qBound(0, CurCompareMode(), f->cbMode->count() - 1));
    f->OnModeChange = &ApplyNumbersModeRules;
}

void TKDFFloatItem::SaveEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_Float *>(form);
    if (!f)
        return;
    SetCurCompareMode(f->cbMode->currentIndex());
    // The values are taken over without a check for finiteness; ItemWhere and SaveToIni make that
    // check when they use them.
    m_cur1 = f->feStart->Value();
    m_cur2 = f->feEnd->Value();
}
