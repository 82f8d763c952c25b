/*
 * Copies a dataset's current record into a list of owned entries and later turns those entries
 * into text or numbers, or writes them back into fields. CreateRecordData fills the list in field
 * order, and the comparing functions pair two snapshots by that position. ValueText is shared by
 * the log texts and the comparisons, so two values count as different when their texts differ. The
 * entries hold raw field pointers, so a path that looks into a field first checks that the
 * snapshot's dataset pointer is still set.
 */
#include "RecordData.h"

#include "DisplayFormat.h"
#include "KDataSet.h"
#include "KField.h"
#include "SysUtils.h"

#include <QRegularExpression>

namespace {

// 30.12.1899 is day 0 of the program's date numbers.
const qint64 kDateZeroJulianDay = QDate(1899, 12, 30).toJulianDay();

// The field of an entry while its dataset still exists.
const TKField *LiveField(const TRecordData &data, const TFieldData &entry)
{
    // QPointer turns null by itself when the dataset is destroyed, which is the signal that the
    // raw field pointer may dangle.
    return data.DataSet ? entry.Field : nullptr;
}

bool IsDataField(const TKField *field)
{
    return field && field->FieldKind() == TFieldKind::fkData;
}

// The general form of a float with up to 15 significant digits and the decimal comma, as the
// program writes numbers for people ("1,5", "1E20").
QString FloatText(double value)
{
    // Qt writes 1e20 as "1e+20" and 0.00000015 as "1.5e-07"; the steps below turn these into
    // "1E20" and "1,5E-7".
    QString s = QString::number(value, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString mantissa = s.left(e);
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        if (exponent.startsWith(u'-') || exponent.startsWith(u'+'))
            exponent.remove(0, 1);
        // The size test keeps one digit, so an exponent of only zeros does not become empty.
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        s = mantissa + (negative ? QStringLiteral("E-") : QStringLiteral("E")) + exponent;
    }
    s.replace(u'.', u',');
    return s;
}

// The type stored in the variant picks the format, not the field's kind. ValueText handles null
// entries before it gets here.
QString VariantText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatText(value.toDouble());
    case QMetaType::QDate:
        return FormatDateDelphi(QStringLiteral("dd.mm.yyyy"), value.toDate());
    case QMetaType::QTime:
        // The formatter takes a date-time, so the bare time is put on day 0; the format prints no
        // date part.
        return FormatDateTimeDelphi(
            QStringLiteral("h:nn:ss"), QDateTime(QDate(1899, 12, 30), value.toTime()));
    case QMetaType::QDateTime:
        return FormatDateTimeDelphi(QString(), value.toDateTime());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

// Bytes to be summed by the CRC: binary values as they are, others through their UTF-8 text, so
// that a memo with Cyrillic letters gives a well-defined byte sequence.
QByteArray ValueBytes(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toUtf8();
}

QString ValueText(const TRecordData &data, const TFieldData &entry)
{
    if (entry.IsNull)
        return QStringLiteral("<NULL>");
    // Without a live dataset the BLOB test cannot be made, and the value is then written out by
    // VariantText instead of as a checksum.
    const TKField *field = LiveField(data, entry);
    // The checksum is padded to eight digits: a CRC of 0x1a2b gives "{DATA [00001A2B]}".
    // Comparisons of BLOB values go by this text, so they compare checksums and not contents.
    if (field && field->IsBlob())
        return QStringLiteral("{DATA [%1]}")
            .arg(QString::number(TextCrc32(ValueBytes(entry.Value)), 16)
                     .toUpper()
                     .rightJustified(8, QLatin1Char('0')));
    return VariantText(entry.Value);
}

QString EntryText(const TRecordData &data, const TFieldData &entry)
{
    return QStringLiteral("%1=\"%2\"").arg(entry.FieldName, ValueText(data, entry));
}

// The dataset's key field counts for any kind of dataset; the index list is looked at only when
// the dataset is a TKTable. A field without a dataset is not an index field.
bool IsIndexField(const TKField &field)
{
    const TKDataSet *dataSet = field.DataSet();
    if (!dataSet)
        return false;
    if (field.FieldName().compare(dataSet->KeyFieldName(), Qt::CaseInsensitive) == 0)
        return true;
    if (auto *table = qobject_cast<const TKTable *>(dataSet)) {
        const QStringList names = table->IndexFieldNames().split(u';', Qt::SkipEmptyParts);
        for (const QString &name : names) {
            if (name.trimmed().compare(field.FieldName(), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// The criteria are joined by "or": with rdfRequired and rdfHidden set, a visible required field
// and a hidden optional one are both marked. A field with tag 255 meets rdfTagged as well as
// rdfTag255. With no flag set nothing is marked, which makes ChangedFieldsText list the changed
// fields alone.
bool IsMarked(const TKField &field, int flags)
{
    if (flags & rdfAll)
        return true;
    return ((flags & rdfRequired) && field.Required()) || ((flags & rdfVisible) && field.Visible())
        || ((flags & rdfHidden) && !field.Visible()) || ((flags & rdfIndex) && IsIndexField(field))
        || ((flags & rdfNamedId)
            && field.FieldName().compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
        || ((flags & rdfTagZero) && field.Tag() == 0) || ((flags & rdfTagged) && field.Tag() != 0)
        || ((flags & rdfTag255) && field.Tag() == 255);
}

// Each separator character splits by itself, so "A\r\nB" gives "A", an empty word and "B". Words
// are not trimmed here; PasteFromCopyBuffer trims and drops empty ones itself.
QStringList SplitFieldList(const QString &list)
{
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
    return list.split(separators);
}

// Guards the loops that use one index for both snapshots: equal sizes keep the index in range, and
// live datasets keep the field pointers usable. Names are not compared, so the two snapshots
// should come from the same field layout.
bool Comparable(const TRecordData *data, const TRecordData *other)
{
    return data && other && data->DataSet && other->DataSet && !data->Fields.empty()
        && data->Fields.size() == other->Fields.size();
}

} // namespace

TRecordDataPtr CreateRecordData(TKDataSet *dataSet)
{
    if (!dataSet)
        return nullptr;
    auto data = std::make_unique<TRecordData>();
    data->DataSet = dataSet;
    const int count = dataSet->FieldCount();
    data->Fields.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        TKField *field = dataSet->Field(i);
        TFieldData entry;
        entry.Field = field;
        entry.FieldName = field->FieldName();
        entry.IsNull = field->IsNull();
        // The value is read only for a field that is not null, which keeps the rule that a null
        // entry has an invalid Value.
        if (!entry.IsNull)
            entry.Value = field->AsVariant();
        data->Fields.push_back(std::move(entry));
    }
    return data;
}

void FreeRecordData(TRecordDataPtr &data)
{
    data.reset();
}

void AddToCopyBuffer(TKDataSet *dataSet, TCopyBuffer &buffer)
{
    // With no dataset a null pointer is still appended, so code that walks a buffer has to test
    // its entries, as PasteFromCopyBuffer does.
    buffer.push_back(CreateRecordData(dataSet));
}

void PasteFromCopyBuffer(TKDataSet *dataSet, const TCopyBuffer &buffer, const QString &fieldList)
{
    if (!dataSet)
        return;
    QStringList names;
    for (const QString &word : SplitFieldList(fieldList)) {
        const QString name = word.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    // Each matching snapshot is written into the same current record, so with several of them the
    // values of the last one remain.
    for (const TRecordDataPtr &data : buffer) {
        // A snapshot whose dataset was destroyed holds null here and so differs from dataSet; it
        // is skipped before its field pointers are used.
        if (!data || data->DataSet != dataSet)
            continue;
        for (const TFieldData &entry : data->Fields) {
            if (!IsDataField(entry.Field) || !names.contains(entry.FieldName, Qt::CaseInsensitive))
                continue;
            // Null is written too: a named field that was null in the snapshot is cleared in the
            // target record, not left as it was.
            if (entry.IsNull)
                entry.Field->Clear();
            else
                entry.Field->SetAsVariant(entry.Value);
        }
    }
}

void ClearCopyBuffer(TCopyBuffer &buffer)
{
    // Popping from the back gives the last-first order; clear() would not promise any order.
    while (!buffer.empty())
        buffer.pop_back();
}

QString EntryValueText(const TRecordData *data, int index)
{
    if (!data || index < 0 || index >= int(data->Fields.size()))
        return {};
    return ValueText(*data, data->Fields[size_t(index)]);
}

QString FieldEntryText(const TRecordData *data, int index)
{
    if (!data || index < 0 || index >= int(data->Fields.size()))
        return {};
    return EntryText(*data, data->Fields[size_t(index)]);
}

TFieldData FindFieldData(const TRecordData *data, const QString &name)
{
    if (data) {
        for (const TFieldData &entry : data->Fields) {
            if (entry.FieldName.compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        }
    }
    TFieldData none;
    none.FieldName = name;
    return none;
}

int FieldAsInteger(const TRecordData *data, const QString &name)
{
    const TFieldData entry = FindFieldData(data, name);
    // A stored -1 cannot be told from null or a missing field by the result.
    return entry.IsNull ? -1 : entry.Value.toInt();
}

QString FieldAsSqlText(const TRecordData *data, const QString &name)
{
    const TFieldData entry = FindFieldData(data, name);
    // The value passes through toInt, so a fraction or text does not reach the SQL as written.
    return entry.IsNull ? QStringLiteral("NULL") : QString::number(entry.Value.toInt());
}

double FieldAsFloat(const TRecordData *data, const QString &name)
{
    const TFieldData entry = FindFieldData(data, name);
    if (entry.IsNull)
        return -1;
    QDateTime dateTime;
    if (entry.Value.typeId() == QMetaType::QDate)
        dateTime = QDateTime(entry.Value.toDate(), QTime(0, 0));
    else if (entry.Value.typeId() == QMetaType::QDateTime)
        dateTime = entry.Value.toDateTime();
    if (dateTime.isValid()) {
        // Julian days give whole days without time zone or daylight saving effects. 1.1.1900 12:00
        // is two days after day 0 and 43200000 of 86400000 ms into the day, which gives 2.5.
        const double days = double(dateTime.date().toJulianDay() - kDateZeroJulianDay);
        return days + dateTime.time().msecsSinceStartOfDay() / 86400000.0;
    }
    return entry.Value.toDouble();
}

QDateTime FieldAsDateTime(const TRecordData *data, const QString &name)
{
    const TFieldData entry = FindFieldData(data, name);
    if (entry.IsNull)
        return {};
    if (entry.Value.typeId() == QMetaType::QDate)
        return QDateTime(entry.Value.toDate(), QTime(0, 0));
    if (entry.Value.typeId() == QMetaType::QDateTime)
        return entry.Value.toDateTime();
    return {};
}

QString RecordDataText(const TRecordData *data, int flags)
{
    if (!data || !data->DataSet)
        return {};
    QStringList parts;
    for (const TFieldData &entry : data->Fields) {
        // The field pointer can be used directly, because the dataset was found alive above.
        const TKField *field = entry.Field;
        if (!field || field->Lookup() || !IsMarked(*field, flags))
            continue;
        parts << EntryText(*data, entry);
    }
    return parts.join(QLatin1String(", "));
}

QString ChangedFieldsText(const TRecordData *data, const TRecordData *other, int flags)
{
    if (!Comparable(data, other))
        return {};
    QStringList parts;
    for (size_t i = 0; i < data->Fields.size(); ++i) {
        const TFieldData &entry = data->Fields[i];
        const TKField *field = entry.Field;
        if (!IsDataField(field))
            continue;
        // A marked field is listed even when it did not change, which lets a log line carry
        // identifying fields next to the changed ones. The text shown is the one from data, not
        // from other.
        if (IsMarked(*field, flags)
            || !SameValueText(ValueText(*data, entry), ValueText(*other, other->Fields[i])))
            parts << EntryText(*data, entry);
    }
    return parts.join(QLatin1String(", "));
}

bool AnyFieldChanged(const TRecordData *data, const TRecordData *other, const QString &fieldList)
{
    if (!Comparable(data, other))
        return false;
    const QStringList words = SplitFieldList(fieldList);
    for (const QString &word : words) {
        // The star counts only as a whole word of the list; the other words are compared with the
        // field names.
        const bool any = word == QLatin1String("*");
        for (size_t i = 0; i < data->Fields.size(); ++i) {
            const TFieldData &entry = data->Fields[i];
            if (!any && entry.FieldName.compare(word, Qt::CaseInsensitive) != 0)
                continue;
            if (!IsDataField(entry.Field))
                continue;
            if (!SameValueText(ValueText(*other, other->Fields[i]), ValueText(*data, entry)))
                return true;
        }
    }
    return false;
}

// Folds the 26 Latin letters by hand and leaves other characters alone: "abc" equals "ABC", but
// Cyrillic "а" and "А" differ. A wider case folding would hide such edits from the change log.
bool SameValueText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - u'a' + u'A');
        if (x != y)
            return false;
    }
    return true;
}
