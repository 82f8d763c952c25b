/*
 * Builds a ZIP archive in memory. Add writes an entry's local header and bytes to the output at
 * once and remembers its sizes, checksum and offset; Finish writes the central directory from
 * these records, then the end record. Finish appends to the same buffer, so it is called once,
 * after the last Add.
 */
#include "RptZip.h"

#include "RptExpr.h"

#include <zlib.h>

namespace {

// ZIP numbers are stored low byte first: 0x04034b50 goes out as 50 4B 03 04.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream s {};
    // Negative window bits: a raw deflate stream, as ZIP entries hold it.
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ERptError(QStringLiteral("Не удалось сжать данные архива!"));
    // deflateBound gives the largest possible result, so one deflate call with Z_FINISH can
    // complete the stream.
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    // Checked after deflateEnd, so zlib's state is released on failure too.
    if (rc != Z_STREAM_END)
        throw ERptError(QStringLiteral("Не удалось сжать данные архива!"));
    return out;
}

} // namespace

TRptZipWriter::TRptZipWriter(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // DOS time counts seconds in twos: 13:45:31 is stored as 13, 45 and 15, and reads back as
    // 13:45:30.
    m_dosTime = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    // Years count from 1980, so 2024 is stored as 44; an earlier year becomes 1980 with its month
    // and day kept.
    m_dosDate = quint16(((qMax(1980, d.year()) - 1980) << 9) | (d.month() << 5) | d.day());
}

void TRptZipWriter::Add(const QString &name, const QByteArray &data, bool compress)
{
    TEntry e;
    e.name = name.toUtf8();
    // The checksum covers the data before compression, whichever method is used.
    e.crc
        = quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    e.size = quint32(data.size());
    QByteArray packed;
    if (compress) {
        packed = rawDeflate(data);
        e.method = 8;
    } else {
        packed = data;
        e.method = 0;
    }
    e.packedSize = quint32(packed.size());
    // Taken before the header is written, because the central directory must point at the start of
    // the local header.
    e.offset = quint32(m_out.size());
    put32(m_out, 0x04034b50);
    put16(m_out, 20); // version needed: 2.0
    put16(m_out, 0); // flags
    put16(m_out, e.method);
    put16(m_out, m_dosTime);
    put16(m_out, m_dosDate);
    put32(m_out, e.crc);
    put32(m_out, e.packedSize);
    put32(m_out, e.size);
    put16(m_out, quint16(e.name.size()));
    put16(m_out, 0); // no extra field
    m_out.append(e.name);
    m_out.append(packed);
    m_entries.push_back(e);
}

QByteArray TRptZipWriter::Finish()
{
    // The end record needs the directory's start and length, so the start is noted here and the
    // length taken before that record is appended.
    const quint32 start = quint32(m_out.size());
    for (const TEntry &e : m_entries) {
        put32(m_out, 0x02014b50);
        put16(m_out, 20); // made by
        put16(m_out, 20); // needed
        put16(m_out, 0);
        put16(m_out, e.method);
        put16(m_out, m_dosTime);
        put16(m_out, m_dosDate);
        put32(m_out, e.crc);
        put32(m_out, e.packedSize);
        put32(m_out, e.size);
        put16(m_out, quint16(e.name.size()));
        put16(m_out, 0); // extra
        put16(m_out, 0); // comment
        put16(m_out, 0); // disk
        put16(m_out, 0); // internal attributes
        put32(m_out, 0); // external attributes
        put32(m_out, e.offset);
        m_out.append(e.name);
    }
    const quint32 size = quint32(m_out.size()) - start;
    put32(m_out, 0x06054b50);
    put16(m_out, 0);
    put16(m_out, 0);
    // The count appears twice, for this disk and for the whole archive; they are equal in a
    // single-volume archive.
    put16(m_out, quint16(m_entries.size()));
    put16(m_out, quint16(m_entries.size()));
    put32(m_out, size);
    put32(m_out, start);
    put16(m_out, 0);
    return m_out;
}
