/*
 * Converts values between the types callers use and the type of a dataset column, and puts field
 * writes through the dataset's state checks. Reads ask the dataset's data object for the value at
 * the current or a given record, and the typed getters turn null into zero, false or an empty
 * value. The setters all end in SetValueChecked, which coerces the value, stores it in the edit
 * buffer, recalculates dependent fields and then notifies. A lookup field stores nothing on a
 * write: the matching row of the lookup dataset is found and its keys are written to the key
 * fields. Values that cannot be converted raise EDataSetError.
 */
#include "KField.h"

#include "DataSetData.h"
#include "DateLiteral.h"
#include "DisplayFormat.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <cmath>
#include <limits>

namespace {

// Gives whole numbers one variant type per column: int while the value fits, qlonglong otherwise,
// and qlonglong throughout for ftLargeint. Outside ftLargeint, 5 becomes an int and 3000000000 a
// qlonglong; the larger value is widened, not refused.
QVariant canonicalInt(qint64 v, TFieldType type)
{
    if (type != TFieldType::ftLargeint && v >= std::numeric_limits<int>::min()
        && v <= std::numeric_limits<int>::max())
        return QVariant(int(v));
    return QVariant(qlonglong(v));
}

bool isNumberVariant(const QVariant &v)
{
    // Bool is left out, so callers that accept it as a number test for it themselves.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// "1 234,5" and "1234.5" both read as numbers.
bool textToDouble(const QString &text, double &out)
{
    QString t = text.trimmed();
    t.remove(u' ');
    t.remove(QChar(0x00A0));
    // The comma is taken as a decimal sign, so "1,234.5" turns into "1.234.5" and is refused.
    t.replace(u',', u'.');
    // A blank text is not a number here and does not read as zero.
    if (t.isEmpty())
        return false;
    bool ok = false;
    out = t.toDouble(&ok);
    return ok;
}

bool textToDateTime(const QString &text, QDateTime &out, bool &hasTime)
{
    TDateLiteral lit;
    const QString t = text.trimmed();
    // The outputs are written only after a successful parse, so a caller's values survive a
    // refused text.
    if (!ParseDateLiteral(t, TDateOrder::DayFirstDots, lit) || !lit.value.isValid())
        return false;
    out = lit.value;
    hasTime = lit.hasTime;
    return true;
}

bool textToTime(const QString &text, QTime &out)
{
    const QString t = text.trimmed();
    // fromString must match the whole text, so "14:05" fails the first format and is taken by the
    // second.
    for (const char *fmt : { "H:mm:ss", "H:mm", "H:mm:ss.zzz" }) {
        const QTime v = QTime::fromString(t, QString::fromLatin1(fmt));
        if (v.isValid()) {
            out = v;
            return true;
        }
    }
    // A text with a date in front of the time is accepted as well, and only its time part is kept.
    QDateTime dt;
    bool hasTime = false;
    if (textToDateTime(t, dt, hasTime)) {
        out = dt.time();
        return true;
    }
    return false;
}

// Marked noreturn so that the conversions can call it in place of a return. The message uses the
// display label, the name the user knows the field by.
[[noreturn]] void badValue(const TKField *f, const QVariant &value, const char *what)
{
    throw EDataSetError(QStringLiteral("'%1' не является допустимым значением (%2) для поля '%3'.")
                            .arg(value.toString(), QString::fromUtf8(what), f->DisplayLabel()));
}

bool boolFromText(const TKField *f, const QString &text, bool &out)
{
    const QString t = text.trimmed();
    // The field's own pair of words is tried before the general lists, so it wins where they
    // disagree: with display values "No;Yes" the text "no" reads as true.
    const QStringList values = f->DisplayValues().isEmpty()
        ? QStringList { QStringLiteral("Да"), QStringLiteral("Нет") }
        : f->DisplayValues().split(u';');
    // value() answers an empty text for a missing part. Empty parts are skipped, otherwise a blank
    // text would match a pair that has only one word.
    if (!values.value(0).isEmpty() && t.compare(values.value(0), Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (!values.value(1).isEmpty() && t.compare(values.value(1), Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    static const char *const yes[] = { "true", "t", "1", "yes", "y", "да", "д" };
    static const char *const no[] = { "false", "f", "0", "no", "n", "нет", "н" };
    for (const char *w : yes)
        if (t.compare(QString::fromUtf8(w), Qt::CaseInsensitive) == 0) {
            out = true;
            return true;
        }
    for (const char *w : no)
        if (t.compare(QString::fromUtf8(w), Qt::CaseInsensitive) == 0) {
            out = false;
            return true;
        }
    return false;
}

QString floatText(double v)
{
    return FormatFloatDelphi(QString(), v);
}

} // namespace

QVariant CoerceToFieldType(const TKField *f, const QVariant &value)
{
    // Every form of null becomes the invalid QVariant, whatever the field type, so the conversions
    // below deal with real values only.
    if (!value.isValid() || value.isNull())
        return QVariant();
    const TFieldType type = f->DataType();
    const int typeId = value.typeId();
    if (IsIntegerFieldType(type)) {
        if (typeId == QMetaType::Bool)
            return canonicalInt(value.toBool() ? 1 : 0, type);
        if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
            const double d = value.toDouble();
            // The bound lies just under the qint64 limit of about 9.22e18, so the rounding below
            // cannot overflow; NaN and infinity are refused too.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                badValue(f, value, "целое число");
            // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
            return canonicalInt(qint64(std::llround(d)), type);
        }
        if (isNumberVariant(value))
            return canonicalInt(value.toLongLong(), type);
        bool ok = false;
        // Text must be a plain whole number: "1 234" and "5.0" raise, although a float field takes
        // both. Empty text raises too, which is why SetAsString turns it into null beforehand.
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            badValue(f, value, "целое число");
        return canonicalInt(v, type);
    }
    if (IsFloatFieldType(type)) {
        // Bool counts as a number for float fields and gives 1 or 0.
        if (isNumberVariant(value) || typeId == QMetaType::Bool)
            return QVariant(value.toDouble());
        double d = 0;
        if (!textToDouble(value.toString(), d))
            badValue(f, value, "число");
        return QVariant(d);
    }
    switch (type) {
    case TFieldType::ftBoolean: {
        if (typeId == QMetaType::Bool)
            return value;
        // Any number other than zero is true, fractions included, because the test is made on the
        // double.
        if (isNumberVariant(value))
            return QVariant(value.toDouble() != 0);
        bool b = false;
        if (!boolFromText(f, value.toString(), b))
            badValue(f, value, "логическое значение");
        return QVariant(b);
    }
    case TFieldType::ftDate: {
        // A variant can hold an invalid date without being null itself, so validity is tested here
        // and an invalid date is stored as null.
        if (typeId == QMetaType::QDate)
            return value.toDate().isValid() ? value : QVariant();
        if (typeId == QMetaType::QDateTime)
            return QVariant(value.toDateTime().date());
        QDateTime dt;
        bool hasTime = false;
        // Blank text means null for the date and time types, whereas text that is present but
        // unreadable raises.
        if (value.toString().trimmed().isEmpty())
            return QVariant();
        if (!textToDateTime(value.toString(), dt, hasTime))
            badValue(f, value, "дата");
        return QVariant(dt.date());
    }
    case TFieldType::ftTime: {
        if (typeId == QMetaType::QTime)
            return value.toTime().isValid() ? value : QVariant();
        if (typeId == QMetaType::QDateTime)
            return QVariant(value.toDateTime().time());
        if (value.toString().trimmed().isEmpty())
            return QVariant();
        QTime t;
        if (!textToTime(value.toString(), t))
            badValue(f, value, "время");
        return QVariant(t);
    }
    case TFieldType::ftDateTime: {
        if (typeId == QMetaType::QDateTime)
            return value.toDateTime().isValid() ? value : QVariant();
        // A date alone gets midnight as its time.
        if (typeId == QMetaType::QDate)
            return value.toDate().isValid() ? QVariant(QDateTime(value.toDate(), QTime(0, 0)))
                                            : QVariant();
        if (value.toString().trimmed().isEmpty())
            return QVariant();
        QDateTime dt;
        bool hasTime = false;
        if (!textToDateTime(value.toString(), dt, hasTime))
            badValue(f, value, "дата и время");
        return QVariant(dt);
    }
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        if (typeId == QMetaType::QByteArray)
            return value;
        // Anything that is not already bytes is stored as the UTF-8 form of its text.
        return QVariant(value.toString().toUtf8());
    default:
        break;
    }
    // text types
    QString s;
    // Floating-point numbers and dates are written in the program's own formats, since QVariant
    // would turn a date into ISO form. Bytes are decoded as UTF-8, matching the way text goes into
    // a blob.
    if (typeId == QMetaType::QByteArray)
        s = QString::fromUtf8(value.toByteArray());
    else if (typeId == QMetaType::Double || typeId == QMetaType::Float)
        s = floatText(value.toDouble());
    else if (typeId == QMetaType::QDate)
        s = value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    else if (typeId == QMetaType::QDateTime)
        s = FormatDateTimeDelphi(QString(), value.toDateTime());
    else
        s = value.toString();
    // Too long a text is cut silently and not refused: with size 5, "abcdefg" is stored as
    // "abcde". Size 0 means no limit, and field types outside the string group are not cut.
    if (IsStringFieldType(type) && f->Size() > 0 && s.size() > f->Size())
        s.truncate(f->Size());
    return QVariant(s);
}

TKField::TKField(
    TKDataSet *dataSet, const QString &name, TFieldKind kind, TFieldType type, int size)
    : m_dataSet(dataSet)
    , m_fieldName(name)
    , m_kind(kind)
    , m_type(type)
    , m_size(size)
{
    // Set directly and not through SetAlignment, so the default neither raises m_alignmentSet nor
    // sends a notification.
    m_alignment = IsNumericFieldType(type) ? Qt::AlignRight : Qt::AlignLeft;
}

int TKField::Index() const
{
    return m_index;
}

QString TKField::Origin() const
{
    // An origin of which only one half is known is answered as no origin at all.
    if (m_originTable.isEmpty() || m_originColumn.isEmpty())
        return QString();
    return m_originTable + u'.' + m_originColumn;
}

bool TKField::IsNull() const
{
    // The field holds no value of its own. The dataset decides through currentRef which record is
    // meant, and it must outlive the field, since the pointer is used unchecked.
    const TDataSetData *d = m_dataSet->d.get();
    return d->isNull(this, d->currentRef());
}

void TKField::Clear()
{
    SetValueChecked(QVariant());
}

QVariant TKField::AsVariant() const
{
    const TDataSetData *d = m_dataSet->d.get();
    return d->value(this, d->currentRef());
}

void TKField::SetAsVariant(const QVariant &value)
{
    SetValueChecked(value);
}

QVariant TKField::OldValue() const
{
    const TDataSetData *d = m_dataSet->d.get();
    // Edits go to the buffer while the stored row keeps the earlier value, so the row is read
    // directly: after changing 5 to 7, AsVariant gives 7 and this gives 5.
    if (d->state == TDataSetState::dsEdit && m_kind == TFieldKind::fkData) {
        const int row = d->currentRow();
        if (row >= 0)
            return d->value(this, TRowRef::Row(row));
    }
    // A record being inserted has no earlier value, so its data fields answer null. Other field
    // kinds and other states fall through to the current value.
    if (d->state == TDataSetState::dsInsert && m_kind == TFieldKind::fkData)
        return QVariant();
    return AsVariant();
}

qint64 TKField::AsLargeInt() const
{
    const TDataSetData *d = m_dataSet->d.get();
    const TRowRef ref = d->currentRef();
    // the common case without a QVariant: a stored integer of a browsed row
    if (m_kind == TFieldKind::fkData && ref.kind == TRowRef::Kind::Row
        && (IsIntegerFieldType(m_type) || m_type == TFieldType::ftBoolean)) {
        // m_column is an index into the column stores here but into d->calc for a calculated
        // field, so the field kind has to be tested before this line.
        const TColumnStore &c = d->columns[size_t(m_column)];
        return c.IsNull(ref.row) ? 0 : c.Int(ref.row);
    }
    const QVariant v = d->value(this, ref);
    if (!v.isValid() || v.isNull())
        return 0;
    // Rounds and limits doubles the same way as CoerceToFieldType does, so 2.5 reads as 3.
    if (v.typeId() == QMetaType::Double) {
        const double x = v.toDouble();
        if (!std::isfinite(x) || std::fabs(x) > 9.2e18)
            throw EDataSetError(
                QStringLiteral("Значение поля '%1' не является целым числом.").arg(DisplayLabel()));
        return qint64(std::llround(x));
    }
    if (isNumberVariant(v) || v.typeId() == QMetaType::Bool)
        return v.toLongLong();
    // Text is not rounded: "12.5" does not parse as a whole number and goes on to the exception
    // below.
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 r = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return r;
    }
    throw EDataSetError(
        QStringLiteral("Значение поля '%1' не является целым числом.").arg(DisplayLabel()));
}

int TKField::AsInteger() const
{
    // The value must fit an int; read columns with larger numbers through AsLargeInt.
    return int(AsLargeInt());
}

void TKField::SetAsInteger(int value)
{
    SetValueChecked(QVariant(value));
}

void TKField::SetAsLargeInt(qint64 value)
{
    SetValueChecked(QVariant(qlonglong(value)));
}

double TKField::AsFloat() const
{
    const TDataSetData *d = m_dataSet->d.get();
    const TRowRef ref = d->currentRef();
    // Null is answered before any conversion, so only a value that is present can raise.
    if (d->isNull(this, ref))
        return 0;
    // Date and time fields get their numeric form from the data object, as their variants are
    // neither numbers nor number texts.
    if (IsDateTimeFieldType(m_type))
        return d->number(this, ref);
    const QVariant v = d->value(this, ref);
    if (isNumberVariant(v) || v.typeId() == QMetaType::Bool)
        return v.toDouble();
    double x = 0;
    // Text is read by the same rules as on a write, so "1 234,5" gives 1234.5.
    if (textToDouble(v.toString(), x))
        return x;
    throw EDataSetError(
        QStringLiteral("Значение поля '%1' не является числом.").arg(DisplayLabel()));
}

void TKField::SetAsFloat(double value)
{
    SetValueChecked(QVariant(value));
}

QString TKField::AsString() const
{
    const TDataSetData *d = m_dataSet->d.get();
    return d->asString(this, d->currentRef());
}

void TKField::SetAsString(const QString &value)
{
    // an empty text clears non-text fields, as an emptied edit box does
    if (value.isEmpty() && !IsTextFieldType(m_type)) {
        SetValueChecked(QVariant());
        return;
    }
    // In a text field an empty text is stored as text and does not become null; use Clear for
    // null.
    SetValueChecked(QVariant(value));
}

bool TKField::AsBoolean() const
{
    const QVariant v = AsVariant();
    if (!v.isValid() || v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumberVariant(v))
        return v.toDouble() != 0;
    bool b = false;
    // Understands the same words as a write does, including the field's own display values.
    if (boolFromText(this, v.toString(), b))
        return b;
    throw EDataSetError(
        QStringLiteral("Значение поля '%1' не является логическим значением.").arg(DisplayLabel()));
}

void TKField::SetAsBoolean(bool value)
{
    SetValueChecked(QVariant(value));
}

QDateTime TKField::AsDateTime() const
{
    const QVariant v = AsVariant();
    if (!v.isValid() || v.isNull())
        return QDateTime();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        // A time without a date is placed on the Delphi zero day. This keeps the QDateTime valid,
        // which AsTime relies on when it takes the time back out.
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    default:
        break;
    }
    if (isNumberVariant(v))
        return FilterNumberToDateTime(v.toDouble());
    QDateTime dt;
    bool hasTime = false;
    if (textToDateTime(v.toString(), dt, hasTime))
        return dt;
    throw EDataSetError(
        QStringLiteral("Значение поля '%1' не является датой.").arg(DisplayLabel()));
}

void TKField::SetAsDateTime(const QDateTime &value)
{
    // An invalid value is the way to clear the field; it is turned into null here before any
    // conversion.
    SetValueChecked(value.isValid() ? QVariant(value) : QVariant());
}

QDate TKField::AsDate() const
{
    return AsDateTime().date();
}

void TKField::SetAsDate(const QDate &value)
{
    SetValueChecked(value.isValid() ? QVariant(value) : QVariant());
}

QTime TKField::AsTime() const
{
    const QDateTime dt = AsDateTime();
    // An invalid QDateTime stands for null, so the answer is then an invalid QTime and not
    // midnight.
    return dt.isValid() ? dt.time() : QTime();
}

void TKField::SetAsTime(const QTime &value)
{
    SetValueChecked(value.isValid() ? QVariant(value) : QVariant());
}

QByteArray TKField::AsBytes() const
{
    const QVariant v = AsVariant();
    if (!v.isValid() || v.isNull())
        return QByteArray();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Fields that do not hold bytes answer their AsString text in UTF-8, which is also what the
    // stream and file exports write.
    return AsString().toUtf8();
}

void TKField::SetAsBytes(const QByteArray &value)
{
    // Blob and graphic fields are excluded by name so that their bytes go in untouched; decoding
    // as UTF-8 would replace sequences that are not valid text.
    if (IsTextFieldType(m_type)
        && !(m_type == TFieldType::ftBlob || m_type == TFieldType::ftGraphic))
        SetValueChecked(QVariant(QString::fromUtf8(value)));
    else
        SetValueChecked(QVariant(value));
}

void TKField::LoadFromStream(QIODevice &device)
{
    // The caller opens the device and keeps it. Reading starts at the device's current position
    // and goes to its end.
    if (!device.isReadable())
        throw EDataSetError(QStringLiteral("Поток для загрузки поля '%1' не открыт для чтения.")
                                .arg(DisplayLabel()));
    const QByteArray data = device.readAll();
    // readAll has no error result, and errorString may hold a text even when nothing failed. A
    // failure is therefore assumed only when no data came although the device is not at its end.
    if (!device.errorString().isEmpty() && data.isEmpty() && !device.atEnd())
        throw EDataSetError(QStringLiteral("Ошибка чтения данных для поля '%1': %2")
                                .arg(DisplayLabel(), device.errorString()));
    SetAsBytes(data);
}

void TKField::SaveToStream(QIODevice &device) const
{
    if (!device.isWritable())
        throw EDataSetError(QStringLiteral("Поток для выгрузки поля '%1' не открыт для записи.")
                                .arg(DisplayLabel()));
    const QByteArray data = AsBytes();
    // A short write counts as a failure; what was already written stays in the device.
    if (device.write(data) != data.size())
        throw EDataSetError(QStringLiteral("Ошибка записи данных поля '%1': %2")
                                .arg(DisplayLabel(), device.errorString()));
}

void TKField::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDataSetError(
            QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(fileName, file.errorString()));
    // The field is set only after the whole file was read without error, so a failed read leaves
    // its value as it was.
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EDataSetError(
            QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(fileName, file.errorString()));
    SetAsBytes(data);
}

void TKField::SaveToFile(const QString &fileName) const
{
    // QSaveFile writes to a temporary file and puts it in place on commit. An existing file thus
    // survives a failed write, and also an exception from AsBytes below.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EDataSetError(
            QStringLiteral("Не удалось создать файл \"%1\": %2").arg(fileName, file.errorString()));
    const QByteArray data = AsBytes();
    if (file.write(data) != data.size() || !file.commit())
        throw EDataSetError(
            QStringLiteral("Ошибка записи файла \"%1\": %2").arg(fileName, file.errorString()));
}

QString TKField::DisplayText() const
{
    const TDataSetData *d = m_dataSet->d.get();
    return d->displayText(this, d->currentRef());
}

bool TKField::IsNullAt(int recIndex) const
{
    const TDataSetData *d = m_dataSet->d.get();
    // refAt names the record by its index, so it can be read without moving the current one; the
    // other At methods work the same way.
    return d->isNull(this, d->refAt(recIndex));
}

QVariant TKField::ValueAt(int recIndex) const
{
    const TDataSetData *d = m_dataSet->d.get();
    return d->value(this, d->refAt(recIndex));
}

QString TKField::DisplayTextAt(int recIndex) const
{
    const TDataSetData *d = m_dataSet->d.get();
    return d->displayText(this, d->refAt(recIndex));
}

QString TKField::AsStringAt(int recIndex) const
{
    const TDataSetData *d = m_dataSet->d.get();
    return d->asString(this, d->refAt(recIndex));
}

void TKField::SetDisplayLabel(const QString &value)
{
    // An unchanged value stops here, which spares the listeners a layout notification.
    if (m_displayLabel == value)
        return;
    m_displayLabel = value;
    m_dataSet->d->notify(TDataSetData::TNote::Layout);
}

void TKField::SetDisplayFormat(const QString &value)
{
    if (m_displayFormat == value)
        return;
    m_displayFormat = value;
    m_dataSet->d->notify(TDataSetData::TNote::Layout);
}

void TKField::SetDisplayValues(const QString &value)
{
    m_displayValues = value;
    const QStringList parts = value.split(u';');
    // "Open;Closed" gives the true text "Open" and the false text "Closed"; "Open" alone leaves
    // the false text empty. boolFromText splits the same string in the same order, so shown words
    // can be typed back.
    m_trueText = value.isEmpty() ? QString() : parts.value(0);
    m_falseText = value.isEmpty() ? QString() : parts.value(1);
    m_dataSet->d->notify(TDataSetData::TNote::Layout);
}

void TKField::SetVisible(bool value)
{
    if (m_visible == value)
        return;
    m_visible = value;
    m_dataSet->d->notify(TDataSetData::TNote::Layout);
}

void TKField::SetAlignment(Qt::Alignment value)
{
    // Raised before the comparison, so choosing the value that is already the default still counts
    // as an explicit choice.
    m_alignmentSet = true;
    if (m_alignment == value)
        return;
    m_alignment = value;
    m_dataSet->d->notify(TDataSetData::TNote::Layout);
}

int TKField::DisplayWidth() const
{
    // A width that was set wins over the one derived from the type.
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (m_type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        // Size 12 gives 12, size 200 is held to 40, and an unknown size gives 20.
        return m_size > 0 ? qMin(m_size, 40) : 20;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
        return 30;
    case TFieldType::ftBoolean:
        return 5;
    case TFieldType::ftDate:
        return 10;
    case TFieldType::ftTime:
        return 8;
    case TFieldType::ftDateTime:
        return 19;
    default:
        return 10;
    }
}

void TKField::SetLookupDataSet(TKDataSet *value)
{
    if (m_lookupDataSet == value)
        return;
    // Comes after the comparison, so setting the same dataset again is accepted in any state.
    m_dataSet->CheckInactive("LookupDataSet");
    // The link is kept on both sides: the field leaves the old dataset's client list before it
    // joins the new one's. Skipping either step would leave a dataset with a wrong list of the
    // fields that depend on it.
    if (m_lookupDataSet)
        m_lookupDataSet->d->lookupClients.removeAll(this);
    m_lookupDataSet = value;
    if (m_lookupDataSet)
        m_lookupDataSet->d->lookupClients.append(this);
}

void TKField::SetKeyFields(const QString &value)
{
    // Only the names are kept here; the resolved fields live in m_lookupKeys. The state check
    // stands before the assignment, so a refused change leaves the old names in place, as in the
    // two setters below.
    m_dataSet->CheckInactive("KeyFields");
    m_keyFields = value;
}

void TKField::SetLookupKeyFields(const QString &value)
{
    m_dataSet->CheckInactive("LookupKeyFields");
    m_lookupKeyFields = value;
}

void TKField::SetLookupResultField(const QString &value)
{
    m_dataSet->CheckInactive("LookupResultField");
    m_lookupResultField = value;
}

void TKField::ClearLookupBinding()
{
    // The resolved field pointers and the cache built on them are dropped together, so no pointer
    // into the lookup dataset outlives the binding. The configured names stay, and a new binding
    // can be made from them.
    m_lookupKeys.clear();
    m_lookupTargetKeys.clear();
    m_lookupResult = nullptr;
    m_lookupCache.reset();
    m_lookupCacheVersion = -1;
}

void TKField::SetValueChecked(const QVariant &value)
{
    TDataSetData *d = m_dataSet->d.get();
    d->checkActive();
    if (m_kind == TFieldKind::fkCalculated) {
        // While a row is being calculated the result goes straight into the column of calculated
        // values, with no edit state needed and no notification.
        if (d->calcRow >= 0) {
            d->calc[size_t(m_column)].SetValue(d->calcRow, CoerceToFieldType(this, value));
            return;
        }
        // Outside row calculation a calculated field is written to the buffer. With calcBuffer set
        // the write stays silent; otherwise it notifies at once. Neither path marks the record as
        // modified.
        if (d->calcBuffer || d->editing()) {
            d->buffer[size_t(m_index)] = CoerceToFieldType(this, value);
            if (!d->calcBuffer)
                d->notify(TDataSetData::TNote::Record, -1, this);
            return;
        }
        throw EDataSetError(QStringLiteral("Набор данных '%1' не находится в режиме "
                                           "редактирования или вставки (поле '%2').")
                                .arg(d->name(), m_fieldName));
    }
    if (!d->editing())
        throw EDataSetError(QStringLiteral("Набор данных '%1' не находится в режиме "
                                           "редактирования или вставки (поле '%2').")
                                .arg(d->name(), m_fieldName));
    // Tested after the calculated branch has returned, so a read-only mark does not stop
    // calculated fields from receiving their results.
    if (m_readOnly)
        throw EDataSetError(
            QStringLiteral("Поле '%1' не может быть изменено.").arg(DisplayLabel()));
    if (m_kind == TFieldKind::fkLookup) {
        // a picked value sets the key fields from the lookup row that gives it
        d->resolveLookups();
        if (!m_lookupDataSet || !m_lookupResult || m_lookupKeys.empty())
            throw EDataSetError(
                QStringLiteral("Поле подстановки '%1' не настроено.").arg(m_fieldName));
        if (!value.isValid() || value.isNull()) {
            // Clearing a lookup field clears all of its key fields.
            for (TKField *k : m_lookupKeys)
                k->SetValueChecked(QVariant());
        } else {
            TDataSetData *ld = m_lookupDataSet->d.get();
            int found = -1;
            // The first match wins: if two rows show the same text with keys 3 and 8 and the row
            // with 3 comes first, 3 is stored.
            for (const int r : ld->all) {
                if (MatchValue(ld, m_lookupResult, r, value, {})) {
                    found = r;
                    break;
                }
            }
            if (found < 0)
                throw EDataSetError(QStringLiteral("Значение '%1' не найдено в справочнике поля "
                                                   "'%2'.")
                                        .arg(value.toString(), DisplayLabel()));
            // The two key lists run in parallel, entry i of one belonging to entry i of the other.
            // Each key goes through this same method, so it is checked, coerced and announced like
            // a direct write, and its own OnChange runs.
            for (size_t i = 0; i < m_lookupKeys.size(); ++i)
                m_lookupKeys[i]->SetValueChecked(
                    ld->value(m_lookupTargetKeys[i], TRowRef::Row(found)));
        }
        // Runs after the key fields are set, so the handler already sees the new keys.
        if (OnChange)
            OnChange(*this);
        return;
    }
    // The conversion comes first: if it raises, the buffer and both flags below stay as they were.
    d->buffer[size_t(m_index)] = CoerceToFieldType(this, value);
    d->assigned[size_t(m_index)] = true;
    d->modified = true;
    // Calculated fields are brought up to date before the notification and OnChange, so listeners
    // do not read results based on the old value.
    d->calcBufferFields();
    d->notify(TDataSetData::TNote::Record, -1, this);
    if (OnChange)
        OnChange(*this);
}
