/*
 * Keeps a prepared report's styles and pictures in shared tables and packs the whole document into
 * one compressed block and back. AddStyle() and AddImage() return the index of an equal entry if
 * there is one, and page items refer to the tables by these indexes. Save() writes a short plain
 * header and then the zlib-packed stream; Load() checks the header, unpacks, validates what it
 * reads and rebuilds the lookups. The two must handle the same fields in the same order, so a
 * change to one needs the same change in the other.
 */
#include "RptDocument.h"

#include "RptExpr.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QImageReader>
#include <zlib.h>

namespace {

const char kMagic[] = "KRPD";
constexpr quint8 kDocFormat = 1;
// Four bytes of kMagic, one of format and four of unpacked size.
constexpr int kHeaderSize = 9;
constexpr qint64 kMaxUnpacked = 512ll * 1024 * 1024;
constexpr quint32 kMaxPages = 200000;
constexpr quint32 kMaxItems = 200000;
constexpr quint32 kMaxText = 65536;

void writeFont(QDataStream &s, const TRptFont &f)
{
    s << f.Family << f.Size << f.Bold << f.Italic << f.Underline << f.StrikeOut;
}

void readFont(QDataStream &s, TRptFont &f)
{
    s >> f.Family >> f.Size >> f.Bold >> f.Italic >> f.Underline >> f.StrikeOut;
}

void writeStyle(QDataStream &s, const TRptDocStyle &st)
{
    writeFont(s, st.Font);
    // The alignments go out as qint32, so their width in the file doesn't depend on the enums'
    // underlying type.
    s << st.TextColor << st.Fill << qint32(st.HAlign) << qint32(st.VAlign) << st.WordWrap
      << st.Frame.Left << st.Frame.Top << st.Frame.Right << st.Frame.Bottom << st.Frame.Width
      << st.Frame.Color << st.Padding;
}

void readStyle(QDataStream &s, TRptDocStyle &st)
{
    readFont(s, st.Font);
    qint32 h = 0;
    qint32 v = 0;
    s >> st.TextColor >> st.Fill >> h >> v >> st.WordWrap >> st.Frame.Left >> st.Frame.Top
        >> st.Frame.Right >> st.Frame.Bottom >> st.Frame.Width >> st.Frame.Color >> st.Padding;
    // An alignment out of range is pulled to the nearest allowed value instead of failing the
    // load: 7 becomes 3.
    st.HAlign = TRptHAlign(qBound(0, int(h), 3));
    st.VAlign = TRptVAlign(qBound(0, int(v), 2));
}

// Serialises the style so that two styles with equal fields give equal bytes. The key lives only
// in m_styleIndex and is not written to the file, but a field left out of writeStyle() would make
// different styles share one entry.
QByteArray styleKey(const TRptDocStyle &style)
{
    QByteArray key;
    QDataStream s(&key, QIODevice::WriteOnly);
    writeStyle(s, style);
    return key;
}

[[noreturn]] void fail(const QString &fileName, const QString &reason)
{
    throw ERptError(QStringLiteral("Файл подготовленного отчета \"%1\": %2").arg(fileName, reason));
}

} // namespace

TRptDocument::TRptDocument() = default;
TRptDocument::~TRptDocument() = default;

int TRptDocument::AddStyle(const TRptDocStyle &style)
{
    const QByteArray key = styleKey(style);
    const auto it = m_styleIndex.constFind(key);
    if (it != m_styleIndex.constEnd())
        return *it;
    // Load() accepts up to 65535 styles too, so the last index is 65534.
    if (m_styles.size() >= 65535)
        throw ERptError(QStringLiteral("В отчете больше 65535 разных оформлений текста!"));
    m_styles.push_back(style);
    const int index = int(m_styles.size() - 1);
    m_styleIndex.insert(key, index);
    return index;
}

int TRptDocument::AddImage(const QByteArray &encoded)
{
    // The hash covers the encoded bytes, not the pixels: the same picture as PNG and as JPEG takes
    // two entries.
    const QByteArray key = QCryptographicHash::hash(encoded, QCryptographicHash::Sha256);
    const auto it = m_imageIndex.constFind(key);
    if (it != m_imageIndex.constEnd())
        return *it;
    m_images.push_back(encoded);
    const int index = int(m_images.size() - 1);
    m_imageIndex.insert(key, index);
    return index;
}

QImage TRptDocument::Image(int index) const
{
    // A negative index is legal in an item and gives a null image.
    if (index < 0 || index >= int(m_images.size()))
        return QImage();
    const auto it = m_decoded.constFind(index);
    if (it != m_decoded.constEnd())
        return *it;
    QBuffer buffer;
    buffer.setData(m_images.at(size_t(index)));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A picture from a database field is outside input: its size is checked before decoding.
    const QSize size = reader.size();
    QImage image;
    // The product is taken in 64 bits so that huge sides can't overflow int. 8000 x 5000 just
    // passes; a size the reader can't tell beforehand is refused.
    if (size.isValid() && qint64(size.width()) * size.height() <= 40'000'000)
        image = reader.read();
    // A null result is kept as well, so a picture that can't be decoded is tried only once.
    m_decoded.insert(index, image);
    return image;
}

QByteArray TRptDocument::Save() const
{
    QByteArray raw;
    {
        QDataStream s(&raw, QIODevice::WriteOnly);
        // Fixes the encoding whatever Qt the program is built with; Load() sets the same version.
        s.setVersion(QDataStream::Qt_6_4);
        s << Name << quint32(m_styles.size());
        for (const TRptDocStyle &st : m_styles)
            writeStyle(s, st);
        s << quint32(m_images.size());
        for (const QByteArray &image : m_images)
            s << image;
        s << quint32(Pages.size());
        for (const TRptDocPage &page : Pages) {
            s << page.Width << page.Height << quint32(page.Items.size());
            for (const TRptItem &item : page.Items)
                s << item.X << item.Y << item.W << item.H << item.TextW << quint8(item.Kind)
                  << item.Flags << item.Style << item.Image << item.Number << item.Text;
        }
        s << quint32(Outline.size());
        for (const TRptOutlineEntry &e : Outline)
            s << e.Text << qint32(e.Level) << qint32(e.Page) << e.Y;
    }
    // The worst-case packed size, so the buffer has room; compress2() then puts the real length
    // into bound and the buffer is cut to it.
    uLongf bound = compressBound(uLong(raw.size()));
    QByteArray out(kHeaderSize + qsizetype(bound), Qt::Uninitialized);
    memcpy(out.data(), kMagic, 4);
    uchar *h = reinterpret_cast<uchar *>(out.data());
    h[4] = kDocFormat;
    const quint32 size = quint32(raw.size());
    // High byte first, as Load() puts it together: 70000 is stored as 00 01 11 70.
    h[5] = uchar(size >> 24);
    h[6] = uchar(size >> 16);
    h[7] = uchar(size >> 8);
    h[8] = uchar(size);
    compress2(h + kHeaderSize, &bound, reinterpret_cast<const Bytef *>(raw.constData()),
        uLong(raw.size()), Z_DEFAULT_COMPRESSION);
    out.resize(kHeaderSize + qsizetype(bound));
    return out;
}

std::unique_ptr<TRptDocument> TRptDocument::Load(const QByteArray &data, const QString &fileName)
{
    // The length is tested first, since the header bytes are read directly below.
    if (data.size() < kHeaderSize || !data.startsWith(kMagic))
        fail(fileName, QStringLiteral("это не подготовленный отчет"));
    const uchar *h = reinterpret_cast<const uchar *>(data.constData());
    if (h[4] != kDocFormat)
        fail(fileName, QStringLiteral("неизвестная версия файла"));
    const quint32 declared
        = (quint32(h[5]) << 24) | (quint32(h[6]) << 16) | (quint32(h[7]) << 8) | quint32(h[8]);
    // Must come before the buffer is allocated, because the size is taken from the file itself.
    if (declared > kMaxUnpacked)
        fail(fileName, QStringLiteral("распакованный отчет больше %1 МБ").arg(kMaxUnpacked >> 20));
    // At least one byte, so that uncompress() has a real buffer even when the declared size is 0.
    QByteArray raw(qMax<qsizetype>(declared, 1), Qt::Uninitialized);
    uLongf length = declared;
    const int rc = uncompress(reinterpret_cast<Bytef *>(raw.data()), &length, h + kHeaderSize,
        uLong(data.size() - kHeaderSize));
    // uncompress() sets length to what it really produced, so data shorter than declared is
    // refused here; longer data makes it return an error.
    if (rc != Z_OK || length != declared)
        fail(fileName, QStringLiteral("сжатые данные повреждены"));
    raw.resize(qsizetype(length));

    auto doc = std::make_unique<TRptDocument>();
    QDataStream s(raw);
    s.setVersion(QDataStream::Qt_6_4);
    // QDataStream doesn't throw on a short read, it only sets its status; this turns that into
    // ERptError.
    const auto check = [&s, &fileName] {
        if (s.status() != QDataStream::Ok)
            fail(fileName, QStringLiteral("данные повреждены"));
    };
    // Every table size goes through here, so a damaged number is refused before it drives a
    // reserve() or a loop.
    const auto count = [&](quint32 limit) {
        quint32 n = 0;
        s >> n;
        check();
        if (n > limit)
            fail(fileName, QStringLiteral("данные повреждены"));
        return n;
    };
    s >> doc->Name;
    const quint32 styles = count(65535);
    for (quint32 i = 0; i < styles; ++i) {
        TRptDocStyle st;
        readStyle(s, st);
        check();
        doc->m_styles.push_back(st);
    }
    const quint32 images = count(100000);
    for (quint32 i = 0; i < images; ++i) {
        QByteArray bytes;
        s >> bytes;
        check();
        doc->m_images.push_back(bytes);
    }
    const quint32 pages = count(kMaxPages);
    doc->Pages.reserve(pages);
    for (quint32 p = 0; p < pages; ++p) {
        TRptDocPage page;
        s >> page.Width >> page.Height;
        const quint32 items = count(kMaxItems);
        // Both ends are excluded: 0 and 5000 are refused. A failed read of the size has already
        // been caught by count().
        if (!(page.Width > 0 && page.Width < 5000 && page.Height > 0 && page.Height < 5000))
            fail(fileName, QStringLiteral("неверный размер страницы"));
        page.Items.reserve(items);
        for (quint32 i = 0; i < items; ++i) {
            TRptItem item;
            quint8 kind = 0;
            s >> item.X >> item.Y >> item.W >> item.H >> item.TextW >> kind >> item.Flags
                >> item.Style >> item.Image >> item.Number >> item.Text;
            check();
            // The kind is tested before it is cast to the enum. The style must exist in the table,
            // while the image has only an upper bound, as a negative one means no picture.
            if (kind > quint8(TRptItemKind::Image) || item.Style >= doc->m_styles.size()
                || item.Image >= qint32(doc->m_images.size()) || item.Text.size() > int(kMaxText))
                fail(fileName, QStringLiteral("данные повреждены"));
            item.Kind = TRptItemKind(kind);
            page.Items.push_back(std::move(item));
        }
        doc->Pages.push_back(std::move(page));
    }
    const quint32 outline = count(kMaxItems * 4);
    for (quint32 i = 0; i < outline; ++i) {
        TRptOutlineEntry e;
        qint32 level = 0;
        qint32 page = 0;
        s >> e.Text >> level >> page >> e.Y;
        check();
        // An entry must point at a page that was read, so a document without pages can't have an
        // outline.
        if (page < 0 || page >= qint32(pages))
            fail(fileName, QStringLiteral("данные повреждены"));
        // Too deep a level is not an error: 40 becomes 32.
        e.Level = qBound(0, int(level), 32);
        e.Page = page;
        doc->Outline.push_back(e);
    }
    check();
    // Only pages without items can get this far with no styles, as the item test refuses any style
    // index into an empty table. The default entry gives such a document a style 0.
    if (doc->m_styles.empty() && pages > 0)
        doc->m_styles.push_back(TRptDocStyle());
    // The lookups aren't stored in the file. Rebuilding them lets AddStyle() and AddImage() reuse
    // loaded entries when the document is added to later.
    for (size_t i = 0; i < doc->m_styles.size(); ++i)
        doc->m_styleIndex.insert(styleKey(doc->m_styles[i]), int(i));
    for (size_t i = 0; i < doc->m_images.size(); ++i)
        doc->m_imageIndex.insert(
            QCryptographicHash::hash(doc->m_images[i], QCryptographicHash::Sha256), int(i));
    return doc;
}
