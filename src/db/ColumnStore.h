#pragma once
// Typed column storage of a dataset's rows: numbers as numbers, text and BLOBs as bytes in one
// buffer per column. Internal to the database layer (drivers write it, datasets read it).
//
// Representation by field type:
//   integers, Booleans      -> Int (0/1 for Booleans)
//   date                    -> Int, the Julian day number
//   time                    -> Int, microseconds since midnight
//   date-time               -> Int, microseconds since Julian day 0 (kUsecPerDay * day + time)
//   float, currency, BCD    -> Float
//   text types              -> Bytes, UTF-8
//   BLOB, graphic           -> Bytes, as stored

#include "DbTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

constexpr qint64 kUsecPerDay = 86400LL * 1000 * 1000;

// A growable array of plain values kept with realloc: large blocks grow in place (the system
// remaps their pages), so reading a big result copies nothing and never holds two buffers.
template <typename T> class TPodVector
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TPodVector() = default;
    TPodVector(const TPodVector &o) { *this = o; }
    TPodVector(TPodVector &&o) noexcept { swap(o); }
    ~TPodVector() { std::free(m_data); }
    TPodVector &operator=(const TPodVector &o)
    {
        if (this != &o) {
            clear();
            reserve(o.m_size);
            if (o.m_size)
                std::memcpy(m_data, o.m_data, o.m_size * sizeof(T));
            m_size = o.m_size;
        }
        return *this;
    }
    TPodVector &operator=(TPodVector &&o) noexcept
    {
        swap(o);
        return *this;
    }
    void swap(TPodVector &o) noexcept
    {
        std::swap(m_data, o.m_data);
        std::swap(m_size, o.m_size);
        std::swap(m_capacity, o.m_capacity);
    }

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](size_t i) { return m_data[i]; }
    const T &operator[](size_t i) const { return m_data[i]; }
    T &back() { return m_data[m_size - 1]; }
    T *begin() { return m_data; }
    T *end() { return m_data + m_size; }
    void clear() { m_size = 0; }

    void reserve(size_t n)
    {
        if (n <= m_capacity)
            return;
        void *p = std::realloc(m_data, n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        m_data = static_cast<T *>(p);
        m_capacity = n;
    }
    void push_back(const T &v)
    {
        if (m_size == m_capacity)
            reserve(m_capacity < 16 ? 16 : m_capacity * 2);
        m_data[m_size++] = v;
    }
    void append(const T *values, size_t n)
    {
        if (m_size + n > m_capacity)
            reserve(std::max(m_size + n, m_capacity * 2));
        if (n)
            std::memcpy(m_data + m_size, values, n * sizeof(T));
        m_size += n;
    }

private:
    T *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

enum class TStoreKind : quint8 { Int, Float, Bytes };

TStoreKind StoreKindOf(TFieldType type);

class TColumnStore
{
public:
    explicit TColumnStore(TFieldType type = TFieldType::ftUnknown) { SetType(type); }

    TFieldType Type() const { return m_type; }
    TStoreKind Kind() const { return m_kind; }
    int Rows() const { return m_rows; }
    // Changes the type of an empty column, or converts the values read so far (a column of an
    // expression whose values turned out to be of another kind).
    void SetType(TFieldType type);
    void Reserve(int rows);

    bool IsNull(int row) const { return (m_nulls[size_t(row) >> 6] >> (row & 63)) & 1; }
    qint64 Int(int row) const { return m_ints[size_t(row)]; }
    double Float(int row) const { return m_floats[size_t(row)]; }
    std::string_view Bytes(int row) const
    {
        const auto *p
            = reinterpret_cast<const unsigned char *>(m_bytes.data()) + m_offsets[size_t(row)];
        if (*p < 0x80)
            return std::string_view(reinterpret_cast<const char *>(p + 1), *p);
        return LongBytes(p);
    }
    QString Text(int row) const
    {
        const std::string_view b = Bytes(row);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }

    // Appending (a new row at the end).
    void AppendNull();
    // Int and Float only for columns of that kind (the reading loop keeps to it).
    void AppendInt(qint64 v)
    {
        if ((m_rows & 63) == 0)
            m_nulls.push_back(0);
        ++m_rows;
        m_ints.push_back(v);
    }
    void AppendFloat(double v)
    {
        if ((m_rows & 63) == 0)
            m_nulls.push_back(0);
        ++m_rows;
        m_floats.push_back(v);
    }
    void AppendBytes(const char *data, size_t length);
    // Text as the database gives it, parsed by the column's type (ints, floats, ISO dates,
    // Booleans t/f/true/false/1/0); text that does not parse is stored as null.
    void AppendParsed(const char *data, size_t length);

    // Overwriting (a posted edit); replaced bytes stay in the buffer until the next read.
    void SetNull(int row);
    void SetInt(int row, qint64 v);
    void SetFloat(int row, double v);
    void SetBytes(int row, const char *data, size_t length);

    // A row as a QVariant of the type (qint64, bool, double, QString, QByteArray, QDate, QTime,
    // QDateTime); null QVariant for null.
    QVariant Value(int row) const;
    // Stores a QVariant converted to the column's type; raises EDataSetError when it does not
    // convert.
    void SetValue(int row, const QVariant &value);
    void AppendValue(const QVariant &value);

    size_t MemoryBytes() const;

private:
    static std::string_view LongBytes(const unsigned char *p);
    void GrowOne();
    void SetNullBit(int row, bool null)
    {
        quint64 &w = m_nulls[size_t(row) >> 6];
        const quint64 bit = quint64(1) << (row & 63);
        w = null ? (w | bit) : (w & ~bit);
    }
    // The offset of the value in m_bytes: a repeated short value is found in the dictionary,
    // anything else is added.
    quint32 StoreBytes(const char *data, size_t length);
    quint32 AddBytes(const char *data, size_t length);
    bool SameBytes(quint32 offset, const char *data, size_t length) const;
    void GrowDictionary();
    void DropDictionary();

    TFieldType m_type = TFieldType::ftUnknown;
    TStoreKind m_kind = TStoreKind::Bytes;
    int m_rows = 0;
    TPodVector<quint64> m_nulls;
    TPodVector<qint64> m_ints;
    TPodVector<double> m_floats;
    // Text and BLOBs: per row the offset of its value in m_bytes, where each value is its length
    // (7 bits a byte, low bits first, the high bit set on all but the last byte) followed by its
    // bytes. Offset 0 holds the empty value, which nulls point at as well. Rows with the same
    // short value may share it, so a value is never changed in place.
    TPodVector<quint32> m_offsets;
    TPodVector<char> m_bytes;
    // Open-addressing set of the offsets of short values (0: a free slot), kept while values
    // repeat enough to be worth it; m_dictSeen counts the values looked up.
    TPodVector<quint32> m_dict;
    size_t m_dictCount = 0;
    size_t m_dictSeen = 0;
    bool m_dictOn = true;
};

// Conversions between the stored numbers and Qt values.
QDate StoredToDate(qint64 v);
QTime StoredToTime(qint64 v);
QDateTime StoredToDateTime(qint64 v);
qint64 DateToStored(const QDate &d);
qint64 TimeToStored(const QTime &t);
qint64 DateTimeToStored(const QDateTime &dt);
// ISO text of a stored value: "yyyy-mm-dd", "hh:mm:ss[.ffffff]", "yyyy-mm-dd hh:mm:ss[.ffffff]"
// (the fraction only when not zero; milliseconds only when millisecondsOnly).
QByteArray StoredDateToIso(qint64 v);
QByteArray StoredTimeToIso(qint64 v, bool millisecondsOnly = false);
QByteArray StoredDateTimeToIso(qint64 v, bool millisecondsOnly = false);
// Parsing of ISO dates, times and date-times ("2007-03-05", "10:30[:15[.123456]]",
// "2007-03-05 10:30:15", "2007-03-05T10:30:15+03"); false when the text is not one.
bool ParseIsoDate(const char *s, size_t n, qint64 &stored);
bool ParseIsoTime(const char *s, size_t n, qint64 &stored);
bool ParseIsoDateTime(const char *s, size_t n, qint64 &stored);
// Days since 1899-12-30 with the time as the fraction (the client filter's number).
double StoredToFilterNumber(TFieldType type, qint64 v);
