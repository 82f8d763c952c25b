#pragma once
// A small ZIP archive writer for the ODF export: entries stored or deflated (zlib), written in
// memory, with the central directory at the end. No ZIP64: an archive stays below 4 GB.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

class TRptZipWriter
{
public:
    explicit TRptZipWriter(const QDateTime &time = QDateTime::currentDateTime());

    // An entry with the name (a relative path with "/"); compress false stores it as it is.
    void Add(const QString &name, const QByteArray &data, bool compress = true);
    // The whole archive.
    QByteArray Finish();

private:
    struct TEntry
    {
        QByteArray name;
        quint32 crc;
        quint32 size;
        quint32 packedSize;
        quint16 method;
        quint32 offset;
    };
    QByteArray m_out;
    std::vector<TEntry> m_entries;
    quint16 m_dosTime;
    quint16 m_dosDate;
};
