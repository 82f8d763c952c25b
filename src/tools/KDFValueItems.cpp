#include "KDFValueItems.h"

#include "DisplayFormat.h"
#include "SqlHelpers.h"

#include <QSettings>
#include <cmath>

namespace {

const QString kNullText = QStringLiteral("значение не задано (null)");
const QString kBadModeText = QStringLiteral("Некорректное значение CompareMode!");

bool validMode(int mode, int count)
{
    return mode >= 0 && mode < count;
}

// The texts of the floats: two decimals, the user's decimal separator.
QString floatText(double value)
{
    return FormatFloatDelphi(QStringLiteral("0.00"), value);
}

qint64 readInt64(QSettings &ini, const QString &key, qint64 defaultValue)
{
    const QVariant v = ini.value(key);
    if (!v.isValid())
        return defaultValue;
    QString text = v.toString().trimmed();
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    return ok ? value : defaultValue;
}

} // namespace

// ---- TKDFNullItem ----------------------------------------------------------------------------

TKDFNullItem::TKDFNullItem(QObject *owner)
    : TKDFItem(owner)
{ }

TKDFNullItem::~TKDFNullItem()
{
    Detach();
}

void TKDFNullItem::ResetState()
{
    TKDFItem::ResetState();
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

void TKDFNullItem::LoadFromIni(QSettings &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    ini.beginGroup(section);
    m_cur = ReadBool(ini, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    ini.endGroup();
}

void TKDFNullItem::SaveToIni(QSettings &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.beginGroup(section);
    WriteBool(ini, IniKey(QStringLiteral("CompareMode")), m_cur);
    ini.endGroup();
}

QString TKDFNullItem::ItemText(bool &)
{
    return m_cur ? QStringLiteral("любое действительное значение (кроме null)") : kNullText;
}

QString TKDFNullItem::ItemWhere()
{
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

void TKDFBooleanItem::LoadFromIni(QSettings &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    ini.beginGroup(section);
    m_cur = ReadInt(ini, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    ini.endGroup();
}

void TKDFBooleanItem::SaveToIni(QSettings &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.beginGroup(section);
    ini.setValue(IniKey(QStringLiteral("CompareMode")), m_cur);
    ini.endGroup();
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
        return QStringLiteral("(%1>=%2) and (%1<=%3)").arg(field, value1, value2);
    default:
        return QString();
    }
}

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

void TKDFIntegerItem::LoadFromIni(QSettings &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    ini.beginGroup(section);
    m_cur1 = ReadInt(ini, IniKey(QStringLiteral("Value_1")), m_value1);
    m_cur2 = ReadInt(ini, IniKey(QStringLiteral("Value_2")), m_value2);
    m_curMode = ReadInt(ini, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    ini.endGroup();
}

void TKDFIntegerItem::SaveToIni(QSettings &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.beginGroup(section);
    ini.setValue(IniKey(QStringLiteral("Value_1")), m_cur1);
    ini.setValue(IniKey(QStringLiteral("Value_2")), m_cur2);
    ini.setValue(IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.endGroup();
}

QString TKDFIntegerItem::ItemText(bool &)
{
    return NumbersText(QString::number(m_cur1), QString::number(m_cur2));
}

QString TKDFIntegerItem::ItemWhere()
{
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

void TKDFInt64Item::LoadFromIni(QSettings &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    ini.beginGroup(section);
    m_cur1 = readInt64(ini, IniKey(QStringLiteral("Value_1")), m_value1);
    m_cur2 = readInt64(ini, IniKey(QStringLiteral("Value_2")), m_value2);
    m_curMode = ReadInt(ini, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    ini.endGroup();
}

void TKDFInt64Item::SaveToIni(QSettings &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.beginGroup(section);
    ini.setValue(IniKey(QStringLiteral("Value_1")), QString::number(m_cur1));
    ini.setValue(IniKey(QStringLiteral("Value_2")), QString::number(m_cur2));
    ini.setValue(IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.endGroup();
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

void TKDFFloatItem::LoadFromIni(QSettings &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    ini.beginGroup(section);
    m_cur1 = ReadFloat(ini, IniKey(QStringLiteral("Value_1")), m_value1);
    m_cur2 = ReadFloat(ini, IniKey(QStringLiteral("Value_2")), m_value2);
    m_curMode = ReadInt(ini, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    ini.endGroup();
}

void TKDFFloatItem::SaveToIni(QSettings &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.beginGroup(section);
    if (std::isfinite(m_cur1))
        WriteFloat(ini, IniKey(QStringLiteral("Value_1")), m_cur1);
    if (std::isfinite(m_cur2))
        WriteFloat(ini, IniKey(QStringLiteral("Value_2")), m_cur2);
    ini.setValue(IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.endGroup();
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
    const bool second = m_curMode == emnLess || m_curMode == emnLessEq || m_curMode == emnBetween;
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
    const QDate today = KDFToday();
    m_curMode = m_compareMode;
    m_cur1 = KDFStartDate(m_curMode, m_value1, today);
    m_cur2 = KDFEndDate(m_curMode, m_value2, today);
}

void TKDFDateItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedMode = m_curMode;
    m_stored1 = m_cur1;
    m_stored2 = m_cur2;
}

void TKDFDateItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curMode = m_storedMode;
    m_cur1 = m_stored1;
    m_cur2 = m_stored2;
}

void TKDFDateItem::LoadFromIni(QSettings &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    ini.beginGroup(section);
    const QDate today = KDFToday();
    m_curMode = ReadInt(ini, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    m_cur1 = KDFStartDate(m_curMode, ReadDate(ini, IniKey(QStringLiteral("Value_1")), m_value1), today);
    m_cur2 = KDFEndDate(m_curMode, ReadDate(ini, IniKey(QStringLiteral("Value_2")), m_value2), today);
    ini.endGroup();
}

void TKDFDateItem::SaveToIni(QSettings &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.beginGroup(section);
    WriteDate(ini, IniKey(QStringLiteral("Value_1")), m_cur1);
    WriteDate(ini, IniKey(QStringLiteral("Value_2")), m_cur2);
    ini.setValue(IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.endGroup();
}

QString TKDFDateItem::ItemText(bool &)
{
    return DateModeText(m_curMode, m_cur1, m_cur2);
}

QString TKDFDateItem::ItemWhere()
{
    if (!validMode(m_curMode, kDateEqModeCount))
        return QString();
    return DateModeWhere(SqlFieldName(), m_curMode, m_cur1, m_cur2, DateFormatWhere());
}

// ---- string and text items -------------------------------------------------------------------

void TKDFTextValueItem::AddToHistory(const QString &value)
{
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

void TKDFStringItem::LoadFromIni(QSettings &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    ini.beginGroup(section);
    m_curMode = ReadInt(ini, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    m_cur = ReadString(ini, IniKey(QStringLiteral("Value_1")), m_value);
    m_curCaseSensitive = ReadBool(ini, IniKey(QStringLiteral("CaseSensitive")), m_caseSensitive);
    ini.endGroup();
}

void TKDFStringItem::SaveToIni(QSettings &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.beginGroup(section);
    ini.setValue(IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.setValue(IniKey(QStringLiteral("Value_1")), m_cur);
    WriteBool(ini, IniKey(QStringLiteral("CaseSensitive")), m_curCaseSensitive);
    ini.endGroup();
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
    const bool fold = CaseFolding(m_curCaseSensitive);
    const QString field = fold ? QStringLiteral("UPPER(%1)").arg(name) : name;
    // The same Unicode mapping as the upper() the program gives SQLite; PostgreSQL's own
    // folds the Russian alphabet (Ё included) alike.
    const QString value = fold ? m_cur.toUpper() : m_cur;
    switch (m_curMode) {
    case emsEqual:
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

void TKDFTextItem::LoadFromIni(QSettings &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    ini.beginGroup(section);
    m_curMode = ReadInt(ini, IniKey(QStringLiteral("CompareMode")), m_compareMode);
    m_cur = ReadString(ini, IniKey(QStringLiteral("Value_1")), m_value);
    ini.endGroup();
}

void TKDFTextItem::SaveToIni(QSettings &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.beginGroup(section);
    ini.setValue(IniKey(QStringLiteral("CompareMode")), m_curMode);
    ini.setValue(IniKey(QStringLiteral("Value_1")), m_cur);
    ini.endGroup();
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
