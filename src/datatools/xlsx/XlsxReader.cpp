#include "XlsxReader.h"

#include "XlsxParts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QUrl>
#include <cmath>
#include <cstring>
#include <unzip.h>

namespace {

// ---- the archive, read through minizip from a QIODevice -----------------------------------------

voidpf ZCALLBACK DeviceOpen(voidpf opaque, const void *, int mode)
{
    return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ZCALLBACK DeviceRead(voidpf, voidpf stream, void *buffer, uLong size)
{
    const qint64 n
        = static_cast<QIODevice *>(stream)->read(static_cast<char *>(buffer), qint64(size));
    return n < 0 ? 0 : uLong(n);
}

uLong ZCALLBACK DeviceWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK DeviceTell(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QIODevice *>(stream)->pos());
}

long ZCALLBACK DeviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *device = static_cast<QIODevice *>(stream);
    const qint64 size = device->size();
    if (offset > ZPOS64_T(size))
        return -1;
    qint64 target = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        target = qint64(offset);
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        target = device->pos() + qint64(offset);
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        target = size + qint64(offset);
        break;
    default:
        return -1;
    }
    if (target < 0 || target > size)
        return -1;
    return device->seek(target) ? 0 : -1;
}

int ZCALLBACK DeviceClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK DeviceError(voidpf, voidpf)
{
    return 0;
}

// What FindWorkbook answers for an archive that holds no workbook of ours.
struct TBinaryWorkbook
{
};
struct TForeignPackage
{
};

QString PartText(const QString &name)
{
    return QStringLiteral("«%1»").arg(name);
}

// An entry name that no workbook has: one that climbs out of the package, is absolute, or holds
// characters no part name may hold.
bool SafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0))
        || (name.size() >= 2 && name.at(1) == u':'))
        return false;
    const QStringList segments = name.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &s = segments.at(i);
        if (s == QLatin1String("..") || s == QLatin1String("."))
            return false;
        if (s.isEmpty() && i != segments.size() - 1) // "a//b"; a folder entry ends with '/'
            return false;
    }
    return true;
}

class TPackage;

// The unpacked bytes of one entry, counted against its limit.
class TEntrySource : public IXlsxByteSource
{
public:
    TEntrySource(TPackage &package, const QString &name, qint64 limit);
    ~TEntrySource() override;
    qint64 Read(char *buffer, qint64 maxSize) override;
    // How much of the packed bytes has been read, 0..1.
    double Fraction() const;

private:
    TPackage &m_package;
    QString m_name;
    qint64 m_limit;
    qint64 m_read = 0;
    bool m_open = false;
    ZPOS64_T m_start = 0;
    ZPOS64_T m_packed = 0;
};

class TPackage
{
public:
    TPackage(QIODevice &device, const TXlsxLimits &limits)
        : m_device(device)
        , m_limits(limits)
    {
        zlib_filefunc64_def functions {};
        functions.zopen64_file = DeviceOpen;
        functions.zread_file = DeviceRead;
        functions.zwrite_file = DeviceWrite;
        functions.ztell64_file = DeviceTell;
        functions.zseek64_file = DeviceSeek;
        functions.zclose_file = DeviceClose;
        functions.zerror_file = DeviceError;
        functions.opaque = &m_device;
        m_zip = unzOpen2_64("", &functions);
        if (!m_zip)
            throw EXlsxError(QStringLiteral("архив книги неполон или испорчен"));
        // a constructor that raises runs no destructor
        try {
            ReadDirectory();
        } catch (...) {
            unzClose(m_zip);
            m_zip = nullptr;
            throw;
        }
    }
    ~TPackage()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    TPackage(const TPackage &) = delete;
    TPackage &operator=(const TPackage &) = delete;

    unzFile Zip() const { return m_zip; }
    const TXlsxLimits &Limits() const { return m_limits; }

    bool Has(const QString &name) const { return m_entries.contains(name.toLower()); }

    // Makes the entry current and opens it for reading.
    void OpenEntry(const QString &name, ZPOS64_T &packedStart, ZPOS64_T &packedSize)
    {
        const auto it = m_entries.constFind(name.toLower());
        if (it == m_entries.cend())
            throw EXlsxError(QStringLiteral("в архиве нет части %1").arg(PartText(name)));
        unz64_file_pos pos = it->Position;
        if (unzGoToFilePos64(m_zip, &pos) != UNZ_OK)
            throw EXlsxError(QStringLiteral("часть %1 не читается").arg(PartText(name)));
        if (it->Encrypted)
            throw EXlsxError(QStringLiteral("часть %1 зашифрована").arg(PartText(name)));
        if (it->Method != 0 && it->Method != Z_DEFLATED)
            throw EXlsxError(QStringLiteral("часть %1 сжата неизвестным способом (%2)")
                                 .arg(PartText(name))
                                 .arg(it->Method));
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            throw EXlsxError(QStringLiteral("часть %1 не читается").arg(PartText(name)));
        packedStart = unzGetCurrentFileZStreamPos64(m_zip);
        packedSize = it->Packed;
    }

private:
    struct TEntry
    {
        unz64_file_pos Position;
        ZPOS64_T Packed = 0;
        int Method = 0;
        bool Encrypted = false;
    };

    void ReadDirectory()
    {
        unz_global_info64 global {};
        if (unzGetGlobalInfo64(m_zip, &global) != UNZ_OK)
            throw EXlsxError(QStringLiteral("каталог архива испорчен"));
        if (global.number_entry > ZPOS64_T(m_limits.MaxEntries))
            throw EXlsxLimitError(
                QStringLiteral("в архиве больше %1 частей").arg(m_limits.MaxEntries));
        int count = 0;
        for (int rc = unzGoToFirstFile(m_zip); rc != UNZ_END_OF_LIST_OF_FILE;
             rc = unzGoToNextFile(m_zip)) {
            if (rc != UNZ_OK)
                throw EXlsxError(QStringLiteral("каталог архива испорчен"));
            if (++count > m_limits.MaxEntries)
                throw EXlsxLimitError(
                    QStringLiteral("в архиве больше %1 частей").arg(m_limits.MaxEntries));
            unz_file_info64 info {};
            char raw[1024];
            if (unzGetCurrentFileInfo64(m_zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0)
                != UNZ_OK)
                throw EXlsxError(QStringLiteral("каталог архива испорчен"));
            if (info.size_filename >= sizeof raw)
                throw EXlsxError(
                    QStringLiteral("имя части в архиве длиннее %1 байт").arg(sizeof raw - 1));
            const QString name = QString::fromUtf8(raw, qsizetype(info.size_filename));
            if (!SafeEntryName(name) || std::memchr(raw, 0, info.size_filename))
                throw EXlsxError(QStringLiteral("недопустимое имя части в архиве «%1»")
                                     .arg(name.left(200).replace(QChar(0), u'?')));
            const QString key = name.toLower();
            if (m_entries.contains(key))
                throw EXlsxError(QStringLiteral("часть «%1» в архиве повторяется").arg(name));
            TEntry entry;
            if (unzGetFilePos64(m_zip, &entry.Position) != UNZ_OK)
                throw EXlsxError(QStringLiteral("каталог архива испорчен"));
            entry.Packed = info.compressed_size;
            entry.Method = int(info.compression_method);
            entry.Encrypted = (info.flag & 1) != 0;
            m_entries.insert(key, entry);
        }
    }

    QIODevice &m_device;
    TXlsxLimits m_limits;
    unzFile m_zip = nullptr;
    QHash<QString, TEntry> m_entries; // by the lower-cased name: part names ignore case
};

TEntrySource::TEntrySource(TPackage &package, const QString &name, qint64 limit)
    : m_package(package)
    , m_name(name)
    , m_limit(limit)
{
    package.OpenEntry(name, m_start, m_packed);
    m_open = true;
}

TEntrySource::~TEntrySource()
{
    if (m_open)
        unzCloseCurrentFile(m_package.Zip());
}

qint64 TEntrySource::Read(char *buffer, qint64 maxSize)
{
    if (!m_open)
        return 0;
    const unsigned size = unsigned(std::min<qint64>(maxSize, 1 << 20));
    const int n = unzReadCurrentFile(m_package.Zip(), buffer, size);
    if (n < 0)
        throw EXlsxError(
            QStringLiteral("часть %1 не распаковывается (ошибка %2)").arg(PartText(m_name)).arg(n));
    if (n == 0) {
        m_open = false;
        if (unzCloseCurrentFile(m_package.Zip()) == UNZ_CRCERROR)
            throw EXlsxError(
                QStringLiteral("контрольная сумма части %1 не сходится").arg(PartText(m_name)));
        return 0;
    }
    m_read += n;
    if (m_read > m_limit)
        throw EXlsxLimitError(QStringLiteral("часть %1 после распаковки больше %2 МБ")
                                  .arg(PartText(m_name))
                                  .arg(m_limit >> 20));
    return n;
}

double TEntrySource::Fraction() const
{
    if (!m_open || m_packed == 0)
        return 0;
    const ZPOS64_T now = unzGetCurrentFileZStreamPos64(m_package.Zip());
    return now > m_start ? std::min(1.0, double(now - m_start) / double(m_packed)) : 0;
}

// ---- the workbook's structure
// --------------------------------------------------------------------

// The folder of a part ("xl/" of "xl/workbook.xml").
QString FolderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship's target as a part name: relative to the source's folder unless absolute;
// empty when it leaves the package.
QString ResolveTarget(const QString &sourcePart, const std::string &target)
{
    // a target is a URI: its special characters come percent-encoded
    QString t = QUrl::fromPercentEncoding(QByteArray(target.data(), qsizetype(target.size())));
    const qsizetype hash = t.indexOf(u'#');
    if (hash >= 0)
        t.truncate(hash);
    t.replace(u'\\', u'/');
    QString path = t.startsWith(u'/') ? t.mid(1) : FolderOf(sourcePart) + t;
    QStringList out;
    for (const QString &segment : path.split(u'/')) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (out.isEmpty())
                return QString();
            out.removeLast();
            continue;
        }
        out << segment;
    }
    return out.join(u'/');
}

QString RelsPartOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1)
        + QStringLiteral(".rels");
}

class TWorkbookReader
{
public:
    TWorkbookReader(TPackage &package, const TXlsxLimits &limits, const TXlsxProgress &progress)
        : m_package(package)
        , m_limits(limits)
        , m_progress(progress)
    { }

    TXlsxSheet Read()
    {
        const QString workbook = FindWorkbook();
        const std::vector<TXlsxRelationship> rels = Relationships(workbook);
        TXlsxWorkbookInfo info;
        {
            TEntrySource source(m_package, workbook, m_limits.MaxPartBytes);
            TXlsxXml xml(source, workbook, m_limits);
            info = ParseXlsxWorkbook(xml, m_limits);
        }
        if (info.Sheets.empty())
            throw EXlsxError(QStringLiteral("в книге нет ни одного листа"));
        const TXlsxWorkbookInfo::TSheet &first = info.Sheets.front();
        const TXlsxRelationship *sheetRel = nullptr;
        for (const TXlsxRelationship &r : rels) {
            if (r.Id == first.RelationshipId && !r.External)
                sheetRel = &r;
        }
        if (!sheetRel)
            throw EXlsxError(QStringLiteral("первый лист книги не найден в архиве"));
        const std::string_view kind = XlsxRelationshipKind(sheetRel->Type);
        if (kind != "worksheet")
            throw EXlsxError(QStringLiteral("первый лист книги «%1» — не таблица с данными")
                                 .arg(QString::fromStdString(first.Name)));
        const QString sheetPart = ResolveTarget(workbook, sheetRel->Target);
        if (sheetPart.isEmpty())
            throw EXlsxError(QStringLiteral("ссылка на лист ведёт за пределы книги"));

        auto data = std::make_unique<TXlsxSheetData>();
        data->Name = QString::fromStdString(first.Name);
        data->Date1904 = info.Date1904;

        std::vector<TXlsxValueKind> formats;
        const QString stylesPart = RelatedPart(workbook, rels, "styles");
        if (!stylesPart.isEmpty()) {
            TEntrySource source(m_package, stylesPart, m_limits.MaxPartBytes);
            TXlsxXml xml(source, stylesPart, m_limits);
            formats = ParseXlsxStyles(xml, m_limits);
        }
        std::vector<TXlsxTextRef> strings;
        const QString stringsPart = RelatedPart(workbook, rels, "sharedStrings");
        if (!stringsPart.isEmpty()) {
            TEntrySource source(m_package, stringsPart, m_limits.MaxStringsBytes);
            TXlsxXml xml(source, stringsPart, m_limits);
            strings = ParseXlsxSharedStrings(xml, data->Pool, m_limits);
        }
        {
            TEntrySource source(m_package, sheetPart, m_limits.MaxSheetBytes);
            TXlsxXml xml(source, sheetPart, m_limits);
            ParseXlsxSheet(xml, *data, strings, formats, m_limits, m_progress,
                [&source] { return source.Fraction(); });
        }
        return TXlsxSheet(std::move(data));
    }

private:
    QString FindWorkbook()
    {
        const QString rootRels = QStringLiteral("_rels/.rels");
        if (m_package.Has(rootRels)) {
            for (const TXlsxRelationship &r : Relationships(QString(), rootRels)) {
                if (XlsxRelationshipKind(r.Type) != "officeDocument" || r.External)
                    continue;
                const QString part = ResolveTarget(QString(), r.Target);
                if (part.isEmpty())
                    throw EXlsxError(QStringLiteral("ссылка на книгу ведёт за пределы архива"));
                if (part.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
                    throw TBinaryWorkbook();
                if (m_package.Has(part))
                    return part;
            }
        }
        if (m_package.Has(QStringLiteral("xl/workbook.xml")))
            return QStringLiteral("xl/workbook.xml");
        if (m_package.Has(QStringLiteral("xl/workbook.bin")))
            throw TBinaryWorkbook();
        throw TForeignPackage();
    }

    std::vector<TXlsxRelationship> Relationships(const QString &part, QString relsPart = QString())
    {
        if (relsPart.isEmpty())
            relsPart = RelsPartOf(part);
        if (!m_package.Has(relsPart))
            return {};
        TEntrySource source(m_package, relsPart, m_limits.MaxPartBytes);
        TXlsxXml xml(source, relsPart, m_limits);
        return ParseXlsxRelationships(xml);
    }

    // The part of the workbook's relationship of that kind; the usual place when the workbook
    // names none and it exists.
    QString RelatedPart(
        const QString &workbook, const std::vector<TXlsxRelationship> &rels, std::string_view kind)
    {
        for (const TXlsxRelationship &r : rels) {
            if (XlsxRelationshipKind(r.Type) == kind && !r.External) {
                const QString part = ResolveTarget(workbook, r.Target);
                if (part.isEmpty())
                    throw EXlsxError(
                        QStringLiteral("ссылка на часть книги ведёт за пределы архива"));
                return m_package.Has(part) ? part : QString();
            }
        }
        const QString usual = FolderOf(workbook)
            + QString::fromLatin1(kind.data(), qsizetype(kind.size())) + QStringLiteral(".xml");
        return rels.empty() && m_package.Has(usual) ? usual : QString();
    }

    TPackage &m_package;
    const TXlsxLimits &m_limits;
    const TXlsxProgress &m_progress;
};

QString SaveAsXlsxHint()
{
    return QStringLiteral("Откройте её в программе электронных таблиц, сохраните в формате «Книга "
                          "Excel (*.xlsx)» и выберите сохранённый файл.");
}

// A compound document (.xls and password-protected workbooks) by its signature.
bool IsCompoundDocument(const QByteArray &head)
{
    return head.startsWith(QByteArray::fromRawData("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

// A protected workbook is a compound document with an "EncryptedPackage" stream.
bool IsEncryptedWorkbook(QIODevice &device)
{
    static const QByteArray name
        = QByteArray::fromRawData("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    device.seek(0);
    const QByteArray head = device.read(4 << 20);
    if (head.contains(name))
        return true;
    // the directory may also sit at the end
    const qint64 size = device.size();
    if (size > head.size()) {
        device.seek(std::max<qint64>(0, size - (4 << 20)));
        return device.read(4 << 20).contains(name);
    }
    return false;
}

} // namespace

// ---- the sheet ---------------------------------------------------------------------------------

TXlsxSheet::TXlsxSheet()
    : d(std::make_unique<TXlsxSheetData>())
{ }

TXlsxSheet::TXlsxSheet(std::unique_ptr<TXlsxSheetData> data)
    : d(std::move(data))
{ }

TXlsxSheet::~TXlsxSheet() = default;
TXlsxSheet::TXlsxSheet(TXlsxSheet &&) noexcept = default;
TXlsxSheet &TXlsxSheet::operator=(TXlsxSheet &&) noexcept = default;

QString TXlsxSheet::Name() const
{
    return d->Name;
}

bool TXlsxSheet::Date1904() const
{
    return d->Date1904;
}

bool TXlsxSheet::IsEmpty() const
{
    return d->Cells.Count() == 0;
}

int TXlsxSheet::FirstRow() const
{
    return d->FirstRow;
}

int TXlsxSheet::LastRow() const
{
    return d->LastRow;
}

int TXlsxSheet::FirstColumn() const
{
    return d->FirstColumn;
}

int TXlsxSheet::LastColumn() const
{
    return d->LastColumn;
}

qint64 TXlsxSheet::CellCount() const
{
    return d->Cells.Count();
}

TXlsxValueKind TXlsxSheet::Kind(int row, int column) const
{
    const TXlsxCell *cell = d->Find(row, column);
    return cell ? cell->Kind : TXlsxValueKind::Empty;
}

namespace {
QString NumberText(double value)
{
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', u',');
    return text.toUpper();
}
} // namespace

QString TXlsxSheet::Text(int row, int column) const
{
    const TXlsxCell *cell = d->Find(row, column);
    if (!cell)
        return QString();
    switch (cell->Kind) {
    case TXlsxValueKind::Text:
    case TXlsxValueKind::Error: {
        const std::string_view s = d->Pool.Get({ cell->Text.Offset, cell->Text.Length });
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    case TXlsxValueKind::Boolean:
        return cell->Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TXlsxValueKind::Number:
        return NumberText(cell->Number);
    case TXlsxValueKind::Date:
    case TXlsxValueKind::Time:
    case TXlsxValueKind::DateTime:
        return XlsxSerialDateText(cell->Number, d->Date1904, cell->Kind);
    case TXlsxValueKind::Empty:
        break;
    }
    return QString();
}

double TXlsxSheet::Number(int row, int column) const
{
    const TXlsxCell *cell = d->Find(row, column);
    if (!cell || cell->Kind == TXlsxValueKind::Text || cell->Kind == TXlsxValueKind::Error)
        return 0;
    return cell->Number;
}

double TXlsxSheet::ColumnWidth(int column) const
{
    for (const TXlsxColumnWidth &w : d->Widths) {
        if (column >= w.First && column <= w.Last)
            return w.Width;
    }
    return d->DefaultWidth;
}

qint64 TXlsxSheet::MemoryBytes() const
{
    return d->Pool.Reserved() + d->Cells.Reserved()
        + qint64(d->Widths.capacity() * sizeof(TXlsxColumnWidth))
        + qint64(d->RowStarts.capacity() * sizeof(quint32));
}

bool XlsxSerialIsDate(double serial)
{
    return std::isfinite(serial) && serial >= 0 && serial < 2958466;
}

QString XlsxSerialDateText(double serial, bool date1904, TXlsxValueKind kind)
{
    if (!XlsxSerialIsDate(serial))
        return QString();
    double whole = std::floor(serial);
    qint64 seconds = qint64(std::llround((serial - whole) * 86400.0));
    if (seconds >= 86400) {
        whole += 1;
        seconds -= 86400;
    }
    const qint64 days = qint64(whole);
    const QString time = QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("hh:mm:ss"));
    // A time of day alone: a time format, or a date-time of day 0 (no date at all).
    if (days == 0 && (!date1904 || kind == TXlsxValueKind::Time))
        return time;
    QString date;
    if (!date1904 && days == 60) {
        date = QStringLiteral(
            "29.02.1900"); // the day the 1900 system counts and the calendar has not
    } else {
        const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, days < 60 ? 31 : 30);
        const QDate d = base.addDays(days);
        if (!d.isValid() || d.year() > 9999)
            return QString();
        date = d.toString(QStringLiteral("dd.MM.yyyy"));
    }
    return seconds == 0 ? date : date + u' ' + time;
}

// ---- reading ------------------------------------------------------------------------------------

TXlsxSheet ReadXlsxFirstSheet(QIODevice &device, const QString &displayName,
    const TXlsxLimits &limits, const TXlsxProgress &progress)
{
    const QString book = QStringLiteral("Книга \"%1\"").arg(displayName);
    const QByteArray head = device.peek(8);
    if (IsCompoundDocument(head)) {
        if (IsEncryptedWorkbook(device))
            throw EXlsxError(book
                + QStringLiteral(" защищена паролем. Снимите пароль в программе электронных "
                                 "таблиц, сохраните книгу в формате «Книга Excel (*.xlsx)» и "
                                 "выберите сохранённый файл."));
        throw EXlsxError(
            QStringLiteral("Файл \"%1\" — книга старого формата Microsoft Excel (.xls), "
                           "такие книги не читаются. ")
                .arg(displayName)
            + SaveAsXlsxHint());
    }
    const QString foreign = QStringLiteral("Файл \"%1\" не является книгой Microsoft Excel в "
                                           "формате .xlsx. ")
                                .arg(displayName)
        + SaveAsXlsxHint();
    if (!head.startsWith("PK\x03\x04") && !head.startsWith("PK\x05\x06"))
        throw EXlsxError(foreign);
    try {
        TPackage package(device, limits);
        TWorkbookReader reader(package, limits, progress);
        return reader.Read();
    } catch (const EXlsxLimitError &e) {
        throw EXlsxLimitError(
            book + QStringLiteral(" слишком велика для импорта: %1.").arg(e.message()));
    } catch (const EXlsxError &e) {
        throw EXlsxError(book + QStringLiteral(" повреждена: %1.").arg(e.message()));
    } catch (const TBinaryWorkbook &) {
        throw EXlsxError(
            book + QStringLiteral(" сохранена в двоичном формате (.xlsb). ") + SaveAsXlsxHint());
    } catch (const TForeignPackage &) {
        throw EXlsxError(foreign);
    } catch (const std::bad_alloc &) {
        throw EXlsxLimitError(
            book + QStringLiteral(" слишком велика для импорта: не хватает памяти."));
    }
}

TXlsxSheet ReadXlsxFirstSheet(
    const QString &fileName, const TXlsxLimits &limits, const TXlsxProgress &progress)
{
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile())
        throw EXlsxError(QStringLiteral("Файл \"%1\" не найден.").arg(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw EXlsxError(
            QStringLiteral("Файл \"%1\" не открывается: %2.").arg(fileName, file.errorString()));
    return ReadXlsxFirstSheet(file, fileName, limits, progress);
}
