/*
 * Keeps the values of one dataset column in packed form: integers, booleans, dates and times as
 * 64-bit numbers, floats as doubles, and the rest as length-prefixed bytes in one shared buffer
 * that rows point into by offset. StoreKindOf picks the form from the field type, and every later
 * step branches on it. Text goes through AppendBytes or AppendParsed and the parsers above them,
 * while variants go through AppendValue or SetValue. A bitmap with one bit per row marks nulls and
 * has to grow in step with the value array. Short repeated byte values share one copy through a
 * hash dictionary of offsets, so stored bytes are not changed in place.
 */
#include "ColumnStore.h"

#include "DbLog.h"

#include <QHashFunctions>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Day 0 of the filter numbers. Subtracting it from a stored Julian day gives 0 for 1899-12-30 and
// 1 for 1899-12-31.
constexpr qint64 kJulianDay18991230 = 2415019;

// Values up to this length (one length byte) are looked up in a column's dictionary of
// repeated values.
constexpr size_t kDictMaxLength = 127;
// The dictionary is given up once it holds more than this many values, or when (checked at
// each power of two of the values looked up, from kDictCheckFrom) more than half were new.
constexpr size_t kDictMaxCount = size_t(1) << 20;
// A power of two, so the first check falls exactly on this count: the dictionary is dropped there
// if more than 4096 of the 8192 values were new.
constexpr size_t kDictCheckFrom = 8192;

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

void trim(const char *&s, size_t &n)
{
    while (n > 0 && (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')) {
        ++s;
        --n;
    }
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        --n;
}

// Gives false for blank text, trailing characters, a fraction or a number out of range. The output
// may already be overwritten by then ("12.5" leaves 12 in it), so callers must look at the result
// first.
bool parseInt64(const char *s, size_t n, qint64 &out)
{
    trim(s, n);
    if (n == 0)
        return false;
    const char *b = s;
    if (*b == '+') {
        ++b;
        --n;
    }
    const auto r = std::from_chars(b, b + n, out);
    if (r.ec == std::errc() && r.ptr == b + n)
        return true;
    // "12.0", "1e3": a number that is integral
    double d = 0;
    // Starts again from the first digit, because the integer pass stops early: for "1e3" it reads
    // 1 and stops at "e", while this pass reads 1000. The 9.2e18 bound keeps the cast to qint64
    // within range.
    const auto rd = std::from_chars(b, b + n, d);
    if (rd.ec == std::errc() && rd.ptr == b + n && std::isfinite(d) && d == std::floor(d)
        && std::fabs(d) < 9.2e18) {
        out = qint64(d);
        return true;
    }
    return false;
}

// The whole trimmed text has to be a number. The leading "+" is removed by hand because
// std::from_chars does not accept one.
bool parseDouble(const char *s, size_t n, double &out)
{
    trim(s, n);
    if (n == 0)
        return false;
    if (*s == '+') {
        ++s;
        --n;
    }
    const auto r = std::from_chars(s, s + n, out);
    if (r.ec == std::errc() && r.ptr == s + n)
        return true;
    // Infinity / NaN as PostgreSQL writes them
    if (n == 8 && std::memcmp(s, "Infinity", 8) == 0) {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (n == 9 && std::memcmp(s, "-Infinity", 9) == 0) {
        out = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (n == 3 && std::memcmp(s, "NaN", 3) == 0) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

bool parseBool(const char *s, size_t n, qint64 &out)
{
    trim(s, n);
    if (n == 0)
        return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter and leaves digits as they are,
    // so "T" and "t" take the same branch.
    const char c = char(s[0] | 0x20);
    if (n == 1 && (c == 't' || c == 'y')) {
        out = 1;
        return true;
    }
    if (n == 1 && (c == 'f' || c == 'n')) {
        out = 0;
        return true;
    }
    auto eq = [&](const char *w) {
        const size_t l = std::strlen(w);
        if (l != n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (char(s[i] | 0x20) != w[i])
                return false;
        return true;
    };
    if (eq("true") || eq("yes") || eq("on")) {
        out = 1;
        return true;
    }
    if (eq("false") || eq("no") || eq("off")) {
        out = 0;
        return true;
    }
    qint64 v = 0;
    // Numeric text comes last: 0 is false and any other integer is true, so "2" is stored as 1.
    if (parseInt64(s, n, v)) {
        out = v != 0 ? 1 : 0;
        return true;
    }
    return false;
}

// Reads exactly `count` digits.
bool digits(const char *s, size_t n, size_t &pos, int count, int &value)
{
    // The length is checked before anything is read, and pos moves only when all the digits were
    // found.
    if (pos + size_t(count) > n)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[pos + size_t(i)];
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    pos += size_t(count);
    return true;
}

// Reads yyyy-m-d from pos and leaves pos just after the day, so the caller decides what may
// follow. "2007-3-5" and "2007-03-05" give the same day number.
bool parseDatePart(const char *s, size_t n, size_t &pos, qint64 &jd)
{
    int y = 0, m = 0, d = 0;
    // years of 4 digits, optionally a sign and more digits are not used here
    if (!digits(s, n, pos, 4, y) || pos >= n || s[pos] != '-')
        return false;
    ++pos;
    // month and day of one or two digits
    auto small = [&](int &v) {
        if (pos >= n || !isDigit(s[pos]))
            return false;
        v = s[pos++] - '0';
        if (pos < n && isDigit(s[pos]))
            v = v * 10 + (s[pos++] - '0');
        return true;
    };
    if (!small(m) || pos >= n || s[pos] != '-')
        return false;
    ++pos;
    if (!small(d))
        return false;
    // The calendar check happens here: 2007-02-30 has well-formed digits but is refused.
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    jd = date.toJulianDay();
    return true;
}

// Reads h:mm, optionally with seconds and a fraction, into microseconds since midnight.
// "10:30:15.25" gives 37815 seconds and a fraction of 250000, so 37815250000.
bool parseTimePart(const char *s, size_t n, size_t &pos, qint64 &usec)
{
    int h = 0, mi = 0, se = 0;
    auto small = [&](int &v) {
        if (pos >= n || !isDigit(s[pos]))
            return false;
        v = s[pos++] - '0';
        if (pos < n && isDigit(s[pos]))
            v = v * 10 + (s[pos++] - '0');
        return true;
    };
    if (!small(h) || pos >= n || s[pos] != ':')
        return false;
    ++pos;
    if (!digits(s, n, pos, 2, mi))
        return false;
    qint64 frac = 0;
    if (pos < n && s[pos] == ':') {
        ++pos;
        if (!digits(s, n, pos, 2, se))
            return false;
        if (pos < n && (s[pos] == '.' || s[pos] == ',')) {
            ++pos;
            // The first digit after the point is worth 100000 microseconds and each further one a
            // tenth of that. From the seventh digit on the scale is 0, so extra digits are read
            // but cut off, not rounded.
            qint64 scale = 100000;
            while (pos < n && isDigit(s[pos])) {
                frac += (s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
        }
    }
    // Hour 24 and second 60 pass here, and the total is limited below: 24:00:00 is accepted as
    // exactly one full day, 24:00:01 is refused, and 10:30:60 becomes 10:31:00.
    if (h > 24 || mi > 59 || se > 60)
        return false;
    usec = ((qint64(h) * 60 + mi) * 60 + se) * 1000000 + frac;
    if (usec > kUsecPerDay)
        return false;
    return true;
}

// After a time: nothing, or a zone ("Z", "+03", "+03:00", " +0300") that is ignored: the
// program keeps wall-clock times.
bool restIsZone(const char *s, size_t n, size_t pos)
{
    while (pos < n && s[pos] == ' ')
        ++pos;
    if (pos == n)
        return true;
    if (s[pos] == 'Z' || s[pos] == 'z')
        return pos + 1 == n;
    if (s[pos] != '+' && s[pos] != '-')
        return false;
    // Only the characters are checked, not the size or layout of the offset, since its value is
    // not used: "10:30+03" stays 10:30.
    for (++pos; pos < n; ++pos)
        if (!isDigit(s[pos]) && s[pos] != ':')
            return false;
    return true;
}

// Two digits with a leading zero; v must be from 0 to 99.
QByteArray two(int v)
{
    char b[2] = { char('0' + v / 10), char('0' + v % 10) };
    return QByteArray(b, 2);
}

} // namespace

// Types that are not integer, Boolean, date-time or float all fall to Bytes, so a new field type
// is kept as text unless it is added to one of these tests.
TStoreKind StoreKindOf(TFieldType type)
{
    if (IsIntegerFieldType(type) || type == TFieldType::ftBoolean || IsDateTimeFieldType(type))
        return TStoreKind::Int;
    if (IsFloatFieldType(type))
        return TStoreKind::Float;
    return TStoreKind::Bytes;
}

// --- date and time numbers ---

QDate StoredToDate(qint64 v)
{
    return QDate::fromJulianDay(v);
}

QTime StoredToTime(qint64 v)
{
    // Wraps a value outside one day back into it; the second addition is for negative input, whose
    // remainder is negative in C++. A full day (24:00) becomes 00:00, and -1 becomes the last
    // microsecond of the day.
    if (v < 0 || v >= kUsecPerDay)
        v = ((v % kUsecPerDay) + kUsecPerDay) % kUsecPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(v / 1000));
}

QDateTime StoredToDateTime(qint64 v)
{
    qint64 day = v / kUsecPerDay;
    qint64 rest = v % kUsecPerDay;
    // Division truncates toward zero, so a negative value needs a step back to the day before: -1
    // gives day 0 and rest -1, corrected to day -1 and the last microsecond of it. Without this
    // QTime would get a negative time.
    if (rest < 0) {
        rest += kUsecPerDay;
        --day;
    }
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(rest / 1000)));
}

qint64 DateToStored(const QDate &d)
{
    return d.toJulianDay();
}

qint64 TimeToStored(const QTime &t)
{
    return qint64(t.msecsSinceStartOfDay()) * 1000;
}

// Takes the date and the clock time separately, not through an epoch, so no time-zone shift enters
// the stored number.
qint64 DateTimeToStored(const QDateTime &dt)
{
    return dt.date().toJulianDay() * kUsecPerDay + qint64(dt.time().msecsSinceStartOfDay()) * 1000;
}

QByteArray StoredDateToIso(qint64 v)
{
    const QDate d = QDate::fromJulianDay(v);
    QByteArray y = QByteArray::number(d.year());
    while (y.size() < 4)
        y.prepend('0');
    return y + '-' + two(d.month()) + '-' + two(d.day());
}

// Writes hh:mm:ss and adds a fraction only when there is one: 37815250000 gives "10:30:15.250000",
// or "10:30:15.250" with millisecondsOnly. In that mode a remainder under one millisecond is left
// out entirely.
QByteArray StoredTimeToIso(qint64 v, bool millisecondsOnly)
{
    if (v < 0)
        v = 0;
    const qint64 sec = v / 1000000;
    const qint64 frac = v % 1000000;
    QByteArray r = two(int(sec / 3600)) + ':' + two(int(sec / 60 % 60)) + ':' + two(int(sec % 60));
    if (millisecondsOnly) {
        if (frac / 1000 != 0) {
            QByteArray f = QByteArray::number(frac / 1000);
            while (f.size() < 3)
                f.prepend('0');
            r += '.' + f;
        }
    } else if (frac != 0) {
        QByteArray f = QByteArray::number(frac);
        while (f.size() < 6)
            f.prepend('0');
        r += '.' + f;
    }
    return r;
}

QByteArray StoredDateTimeToIso(qint64 v, bool millisecondsOnly)
{
    qint64 day = v / kUsecPerDay;
    qint64 rest = v % kUsecPerDay;
    if (rest < 0) {
        rest += kUsecPerDay;
        --day;
    }
    return StoredDateToIso(day) + ' ' + StoredTimeToIso(rest, millisecondsOnly);
}

// The result is written only on success. A time after the date has to be well formed although it
// is then discarded, so "2007-03-05 10:30" gives the day and "2007-03-05 abc" fails.
bool ParseIsoDate(const char *s, size_t n, qint64 &stored)
{
    trim(s, n);
    size_t pos = 0;
    qint64 jd = 0;
    if (!parseDatePart(s, n, pos, jd))
        return false;
    if (pos != n) {
        // a date-time text gives its date
        if (s[pos] != ' ' && s[pos] != 'T')
            return false;
        size_t p = pos + 1;
        qint64 t = 0;
        if (!parseTimePart(s, n, p, t) || !restIsZone(s, n, p))
            return false;
    }
    stored = jd;
    return true;
}

bool ParseIsoTime(const char *s, size_t n, qint64 &stored)
{
    trim(s, n);
    size_t pos = 0;
    qint64 t = 0;
    // A plain time is tried first. A date fails here quickly, since "20" of "2007-03-05" is not
    // followed by a colon, and then goes to the date-time parser.
    if (parseTimePart(s, n, pos, t) && restIsZone(s, n, pos)) {
        stored = t;
        return true;
    }
    qint64 dt = 0;
    if (ParseIsoDateTime(s, n, dt)) {
        stored = ((dt % kUsecPerDay) + kUsecPerDay) % kUsecPerDay;
        return true;
    }
    return false;
}

// A date alone means midnight. A time of 24:00 adds a whole day, so "2007-03-05 24:00" is stored
// as 2007-03-06 00:00.
bool ParseIsoDateTime(const char *s, size_t n, qint64 &stored)
{
    trim(s, n);
    size_t pos = 0;
    qint64 jd = 0;
    if (!parseDatePart(s, n, pos, jd))
        return false;
    qint64 t = 0;
    if (pos < n) {
        if (s[pos] != ' ' && s[pos] != 'T')
            return false;
        ++pos;
        if (!parseTimePart(s, n, pos, t) || !restIsZone(s, n, pos))
            return false;
    }
    stored = jd * kUsecPerDay + t;
    return true;
}

// Produces the number that IFilterRowSource::FilterNumber promises: whole days since 1899-12-30
// with the time as the fraction. 1899-12-31 06:00 gives 1.25, and a time-only field at noon gives
// 0.5. Other types pass their integer through.
double StoredToFilterNumber(TFieldType type, qint64 v)
{
    switch (type) {
    case TFieldType::ftDate:
        return double(v - kJulianDay18991230);
    case TFieldType::ftTime:
        return double(v) / double(kUsecPerDay);
    case TFieldType::ftDateTime: {
        qint64 day = v / kUsecPerDay;
        qint64 rest = v % kUsecPerDay;
        if (rest < 0) {
            rest += kUsecPerDay;
            --day;
        }
        // Days and time of day are turned into doubles separately, because the full microsecond
        // count can exceed the 53 bits a double holds exactly.
        return double(day - kJulianDay18991230) + double(rest) / double(kUsecPerDay);
    }
    default:
        return double(v);
    }
}

// --- the column ---

void TColumnStore::SetType(TFieldType type)
{
    const TStoreKind kind = StoreKindOf(type);
    if (m_rows == 0) {
        m_type = type;
        m_kind = kind;
        return;
    }
    if (type == m_type)
        return;
    if (kind == m_kind && kind != TStoreKind::Int) {
        m_type = type; // the same representation
        return;
    }
    // Convert the values read so far (rare: an expression column of mixed value kinds).
    TColumnStore other(type);
    // The values are rebuilt in a second column that replaces this one at the end. Each row
    // appends exactly one value or null, so row numbers stay the same, but views into the old
    // bytes do not survive.
    other.Reserve(m_rows);
    for (int r = 0; r < m_rows; ++r) {
        if (IsNull(r)) {
            other.AppendNull();
            continue;
        }
        if (m_kind == TStoreKind::Int && kind == TStoreKind::Float) {
            other.AppendFloat(double(Int(r)));
        } else if (kind == TStoreKind::Bytes) {
            QByteArray text;
            if (m_kind == TStoreKind::Int)
                text = QByteArray::number(Int(r));
            else if (m_kind == TStoreKind::Float)
                text = QByteArray::number(Float(r), 'g', 17);
            else
                text = QByteArray(Bytes(r).data(), qsizetype(Bytes(r).size()));
            other.AppendBytes(text.constData(), size_t(text.size()));
        } else if (m_kind == TStoreKind::Bytes) {
            const std::string_view b = Bytes(r);
            // Text that does not parse as the new type becomes null.
            other.AppendParsed(b.data(), b.size());
        } else if (m_kind == TStoreKind::Float && kind == TStoreKind::Int) {
            // Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
            other.AppendInt(qint64(std::llround(Float(r))));
        } else {
            other.AppendInt(Int(r));
        }
    }
    *this = std::move(other);
}

void TColumnStore::Reserve(int rows)
{
    // One 64-bit word per 64 rows, rounded up: 65 rows need 2 words.
    m_nulls.reserve(size_t(rows + 63) / 64);
    switch (m_kind) {
    case TStoreKind::Int:
        m_ints.reserve(size_t(rows));
        break;
    case TStoreKind::Float:
        m_floats.reserve(size_t(rows));
        break;
    case TStoreKind::Bytes:
        m_offsets.reserve(size_t(rows));
        break;
    }
}

// Adds one row with a zero value and a clear null bit, so the bitmap and the value array stay the
// same length in rows.
void TColumnStore::GrowOne()
{
    // This has to be tested before the row count goes up: a new word is due when rows 0, 64, 128
    // and so on are added.
    if ((m_rows & 63) == 0)
        m_nulls.push_back(0);
    ++m_rows;
    switch (m_kind) {
    case TStoreKind::Int:
        m_ints.push_back(0);
        break;
    case TStoreKind::Float:
        m_floats.push_back(0);
        break;
    case TStoreKind::Bytes:
        // The zero byte at offset 0 is a length prefix of 0, so offset 0 reads as an empty value
        // for null and empty rows.
        if (m_bytes.empty())
            m_bytes.push_back(0);
        m_offsets.push_back(0);
        break;
    }
}

void TColumnStore::AppendNull()
{
    GrowOne();
    SetNullBit(m_rows - 1, true);
}

// Decodes the prefix written by AddBytes: seven bits per byte, lowest first, with the high bit set
// while more follow. 300 is stored as 0xAC 0x02 and read as 44 + (2 << 7). The view points into
// the column's buffer, so it must not be kept across an append that may move it.
std::string_view TColumnStore::LongBytes(const unsigned char *p)
{
    size_t length = 0;
    int shift = 0;
    do {
        length |= size_t(*p & 0x7F) << shift;
        shift += 7;
    } while (*p++ & 0x80);
    return std::string_view(reinterpret_cast<const char *>(p), length);
}

// Appends the length prefix and the data and returns where the prefix starts. Rows keep 32-bit
// offsets, hence the limit, which is tested before anything is written so that a failure leaves
// the buffer unchanged. The 5 in the sum is the longest prefix: five groups of seven bits cover
// any 32-bit length.
quint32 TColumnStore::AddBytes(const char *data, size_t length)
{
    const size_t offset = m_bytes.size();
    if (offset + length + 5 > std::numeric_limits<quint32>::max())
        throw EDbError(QStringLiteral("Слишком большой объем данных в одном столбце набора данных "
                                      "(более 4 ГБ)."));
    char prefix[5];
    size_t n = 0;
    size_t rest = length;
    do {
        prefix[n++] = char((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0));
        rest >>= 7;
    } while (rest);
    m_bytes.append(prefix, n);
    m_bytes.append(data, length);
    return quint32(offset);
}

bool TColumnStore::SameBytes(quint32 offset, const char *data, size_t length) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.data()) + offset;
    // dictionary values are short: one length byte
    return *p == length && std::memcmp(p + 1, data, length) == 0;
}

// Frees only the lookup table. Offsets already held by rows stay valid, because the bytes are not
// touched; later values are simply appended without a search for duplicates.
void TColumnStore::DropDictionary()
{
    m_dictOn = false;
    TPodVector<quint32>().swap(m_dict);
    m_dictCount = 0;
}

void TColumnStore::GrowDictionary()
{
    // The size stays a power of two, so that "& mask" can replace a remainder when picking a slot.
    const size_t size = m_dict.empty() ? 256 : m_dict.size() * 2;
    TPodVector<quint32> grown;
    grown.reserve(size);
    for (size_t i = 0; i < size; ++i)
        grown.push_back(0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < m_dict.size(); ++i) {
        const quint32 offset = m_dict[i];
        if (!offset)
            continue;
        const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.data()) + offset;
        // Slots depend on the table size, so every entry is placed again from the hash of its
        // stored bytes. Reading the length from a single byte works because values longer than
        // kDictMaxLength are not entered.
        size_t slot = qHashBits(p + 1, *p) & mask;
        while (grown[slot])
            slot = (slot + 1) & mask;
        grown[slot] = offset;
    }
    m_dict.swap(grown);
}

// Returns the offset of the value, reusing an earlier copy when the dictionary has one. Offset 0
// is kept for the empty value, which lets 0 also mean a free dictionary slot.
quint32 TColumnStore::StoreBytes(const char *data, size_t length)
{
    if (m_bytes.empty())
        m_bytes.push_back(0);
    if (length == 0)
        return 0;
    // Long values and binary fields skip the dictionary: they are appended each time and do not
    // count as looked up.
    if (!m_dictOn || length > kDictMaxLength || m_type == TFieldType::ftBlob
        || m_type == TFieldType::ftGraphic)
        return AddBytes(data, length);

    if (m_dict.empty())
        GrowDictionary();
    size_t mask = m_dict.size() - 1;
    size_t slot = qHashBits(data, length) & mask;
    quint32 offset = 0;
    // Linear probing: the search ends at an equal value or at the first free slot, which is where
    // a new value goes. At least half of the table is kept free, so a free slot is always met.
    for (; m_dict[slot]; slot = (slot + 1) & mask) {
        if (SameBytes(m_dict[slot], data, length)) {
            offset = m_dict[slot];
            break;
        }
    }
    if (!offset) {
        offset = AddBytes(data, length);
        m_dict[slot] = offset;
        // Grows when more than half full: in a table of 256 slots, the 129th distinct value
        // doubles it to 512.
        if (++m_dictCount * 2 > m_dict.size())
            GrowDictionary();
    }
    ++m_dictSeen;
    // x & (x - 1) is 0 only for a power of two, so the share of new values is tested at 8192,
    // 16384 and so on, while the limit on the count is tested on every lookup.
    if (m_dictCount > kDictMaxCount
        || (m_dictSeen >= kDictCheckFrom && (m_dictSeen & (m_dictSeen - 1)) == 0
            && m_dictCount * 2 > m_dictSeen))
        DropDictionary();
    return offset;
}

void TColumnStore::AppendBytes(const char *data, size_t length)
{
    if (m_kind != TStoreKind::Bytes) {
        AppendParsed(data, length);
        return;
    }
    // The bytes are stored before the row is added, so if the size limit throws, the row count,
    // bitmap and offsets still agree.
    const quint32 offset = StoreBytes(data, length);
    if ((m_rows & 63) == 0)
        m_nulls.push_back(0);
    ++m_rows;
    m_offsets.push_back(offset);
}

// Adds exactly one row whatever the text is. In number, date and Boolean columns, unreadable or
// empty text becomes null; in a byte column, empty text stays an empty value, distinct from null.
void TColumnStore::AppendParsed(const char *data, size_t length)
{
    switch (m_kind) {
    case TStoreKind::Bytes:
        AppendBytes(data, length);
        return;
    case TStoreKind::Float: {
        double d = 0;
        if (parseDouble(data, length, d))
            AppendFloat(d);
        else
            AppendNull();
        return;
    }
    case TStoreKind::Int:
        break;
    }
    qint64 v = 0;
    bool ok = false;
    switch (m_type) {
    case TFieldType::ftBoolean:
        ok = parseBool(data, length, v);
        break;
    case TFieldType::ftDate:
        ok = ParseIsoDate(data, length, v);
        break;
    case TFieldType::ftTime:
        ok = ParseIsoTime(data, length, v);
        break;
    case TFieldType::ftDateTime:
        ok = ParseIsoDateTime(data, length, v);
        break;
    default:
        ok = parseInt64(data, length, v);
        break;
    }
    if (ok) {
        AppendInt(v);
    } else {
        // Empty text becomes null without a log line; only text that was present but unreadable is
        // reported.
        if (length > 0)
            qCDebug(lcDb) << "value does not fit its column type" << FieldTypeName(m_type);
        AppendNull();
    }
}

void TColumnStore::SetNull(int row)
{
    // The offset goes back to the empty value, but the old bytes stay in the buffer, since other
    // rows may share them. Number columns keep the old number under the null bit, so null has to
    // be tested before the value is used.
    if (m_kind == TStoreKind::Bytes)
        m_offsets[size_t(row)] = 0;
    SetNullBit(row, true);
}

void TColumnStore::SetInt(int row, qint64 v)
{
    m_ints[size_t(row)] = v;
    SetNullBit(row, false);
}

void TColumnStore::SetFloat(int row, double v)
{
    m_floats[size_t(row)] = v;
    SetNullBit(row, false);
}

void TColumnStore::SetBytes(int row, const char *data, size_t length)
{
    // The new value is stored beside the old one, whose space is not reclaimed, so repeated edits
    // with new values keep enlarging the buffer towards its limit.
    m_offsets[size_t(row)] = StoreBytes(data, length);
    SetNullBit(row, false);
}

QVariant TColumnStore::Value(int row) const
{
    if (IsNull(row))
        return QVariant();
    switch (m_kind) {
    case TStoreKind::Int: {
        const qint64 v = Int(row);
        switch (m_type) {
        case TFieldType::ftBoolean:
            return QVariant(v != 0);
        case TFieldType::ftDate:
            return QVariant(StoredToDate(v));
        case TFieldType::ftTime:
            return QVariant(StoredToTime(v));
        case TFieldType::ftDateTime:
            return QVariant(StoredToDateTime(v));
        case TFieldType::ftLargeint:
            return QVariant(qlonglong(v));
        default:
            // A value that fits in int is returned as int and a larger one as qlonglong, so the
            // variant's type can differ between rows. For ftLargeint it is qlonglong for every
            // row.
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                return QVariant(int(v));
            return QVariant(qlonglong(v));
        }
    }
    case TStoreKind::Float:
        return QVariant(Float(row));
    case TStoreKind::Bytes: {
        const std::string_view b = Bytes(row);
        if (m_type == TFieldType::ftBlob || m_type == TFieldType::ftGraphic)
            return QVariant(QByteArray(b.data(), qsizetype(b.size())));
        return QVariant(QString::fromUtf8(b.data(), qsizetype(b.size())));
    }
    }
    return QVariant();
}

// `value` must already be of the column's type (the field converts it).
void TColumnStore::SetValue(int row, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        SetNull(row);
        return;
    }
    switch (m_kind) {
    case TStoreKind::Int:
        switch (m_type) {
        case TFieldType::ftDate:
            SetInt(row, DateToStored(value.toDate()));
            break;
        case TFieldType::ftTime:
            SetInt(row, TimeToStored(value.toTime()));
            break;
        case TFieldType::ftDateTime:
            SetInt(row, DateTimeToStored(value.toDateTime()));
            break;
        case TFieldType::ftBoolean:
            SetInt(row, value.toBool() ? 1 : 0);
            break;
        default:
            SetInt(row, value.toLongLong());
            break;
        }
        break;
    case TStoreKind::Float:
        SetFloat(row, value.toDouble());
        break;
    case TStoreKind::Bytes: {
        // A byte array is kept byte for byte; other values become UTF-8 text, the encoding Value
        // decodes for fields that are not blobs or graphics.
        const QByteArray b = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                     : value.toString().toUtf8();
        SetBytes(row, b.constData(), size_t(b.size()));
        break;
    }
    }
}

void TColumnStore::AppendValue(const QVariant &value)
{
    // The row is added as null first, because SetValue writes only to an existing row. If storing
    // the value throws, the row remains as null.
    AppendNull();
    if (value.isValid() && !value.isNull())
        SetValue(m_rows - 1, value);
}

size_t TColumnStore::MemoryBytes() const
{
    // Counts capacity, not used size, so reserved but unfilled space is included, as is the
    // dictionary.
    return m_nulls.capacity() * sizeof(quint64) + m_ints.capacity() * sizeof(qint64)
        + m_floats.capacity() * sizeof(double) + m_offsets.capacity() * sizeof(quint32)
        + m_bytes.capacity() + m_dict.capacity() * sizeof(quint32);
}
