/*
 * Builds .xlsx files from text and writes them through minizip, with no library that knows
 * workbooks in between. The XML helpers return whole parts, WorkbookParts joins them into the
 * entries of a one-sheet workbook, and WriteZip turns the entries into an archive. Parts too large
 * to hold in memory take a second path: Repeated cuts them into head, unit and tail, and WriteZip
 * packs the unit once and writes the packed bytes as often as asked. HostileCases puts both paths
 * behind closures that write a file when called with a path, each paired with the text its refusal
 * must contain. The functions share no state, so callers may use them in any order.
 */
#pragma once
// Workbooks put together by hand for the reader's tests, its benchmark and its fuzz seeds: the
// minimal parts of a workbook around a sheet's XML, zip archives written entry by entry (stored,
// deflated, or as a deflate stream of one piece repeated many times, which makes a sheet of
// gigabytes in a few kilobytes), and the hostile files the reader must refuse.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <algorithm>
#include <functional>
#include <minizip/zip.h>
#include <zlib.h>

namespace KTest {

// One part of the archive, held whole in memory and handed to minizip in one call. Name is written
// as UTF-8 exactly as given, which lets the hostile cases use names that leave the package.
struct TZipEntry
{
    QString Name;
    QByteArray Data;
    bool Stored = false; // else deflated
};

// A deflated entry of Head, then Unit Repeat times, then Tail. DeclaredSize, when not -1, is
// written into the archive in place of the true unpacked size (a lying header).
struct TRepeatedEntry
{
    QString Name;
    QByteArray Head;
    QByteArray Unit;
    // Copies of Unit in the unpacked part; with 0 the part is Head followed directly by Tail.
    qint64 Repeat = 0;
    QByteArray Tail;
    // Changes the size in the archive's headers alone: the packed data and the CRC still describe
    // the real content.
    qint64 DeclaredSize = -1;
};

namespace Detail {

// Raw deflate of one piece ending in a full flush: every piece starts afresh, so the bytes of a
// piece are the same wherever it stands in the stream.
inline bool DeflatePiece(z_stream &zs, const QByteArray &in, int flush, QByteArray &out)
{
    out.clear();
    // zlib declares next_in without const, but deflate does not write to its input, so the cast
    // leaves the caller's array untouched.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    // avail_in is a 32-bit count, so one piece has to stay below 4 GiB; Repeated keeps its units
    // near a megabyte.
    zs.avail_in = uInt(in.size());
    char buffer[65536];
    int rc = Z_OK;
    // A full output buffer means deflate may hold more, so the loop goes round until it leaves
    // room. With Z_FINISH it also runs until Z_STREAM_END, or the stream would lack its final
    // block.
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        rc = deflate(&zs, flush);
        // Z_BUF_ERROR is let through on purpose: it comes when the previous round filled the
        // buffer exactly and nothing is left to flush, which is no failure.
        if (rc == Z_STREAM_ERROR)
            return false;
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
}

inline zip_fileinfo FileInfo()
{
    // Zeroed first, so dosDate stays 0 and minizip takes the time from tmz_date. The fixed date
    // keeps the clock out of the archive's bytes. tm_mon counts from 0, so 4 is May.
    zip_fileinfo info {};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mon = 4;
    info.tmz_date.tm_mday = 1;
    return info;
}

} // namespace Detail

// Writes the archive; false when minizip refuses.
inline bool WriteZip(const QString &path, const QList<TZipEntry> &entries,
    const QList<TRepeatedEntry> &repeated = {})
{
    // APPEND_STATUS_CREATE starts a new archive, replacing a file already at the path.
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    bool ok = true;
    for (const TZipEntry &e : entries) {
        const zip_fileinfo info = Detail::FileInfo();
        const QByteArray name = e.Name.toUtf8();
        // Once one call fails, ok stays false and the && chain skips the remaining minizip calls,
        // while the loop itself runs on harmlessly to zipClose.
        ok = ok
            && zipOpenNewFileInZip64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                   e.Stored ? 0 : Z_DEFLATED, e.Stored ? 0 : Z_DEFAULT_COMPRESSION, 0)
                == ZIP_OK
            && zipWriteInFileInZip(zf, e.Data.constData(), unsigned(e.Data.size())) == ZIP_OK
            && zipCloseFileInZip(zf) == ZIP_OK;
    }
    for (const TRepeatedEntry &e : repeated) {
        // The pieces are packed here with zlib and go into the archive as raw data, because
        // minizip's own compression would have to run over all the gigabytes of the unpacked part.
        z_stream zs {};
        // Negative window bits give raw deflate without the zlib header and checksum, which is the
        // form a zip entry holds.
        if (deflateInit2(&zs, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            ok = false;
            break;
        }
        // All four pieces go through one z_stream in the order they have in the file. Unit is
        // packed twice, first after Head and then after itself, to show that its packed bytes
        // don't depend on what precedes them. Only Tail uses Z_FINISH, so the final block stands
        // at the end of the stream.
        QByteArray head, unit, again, tail;
        ok = ok && Detail::DeflatePiece(zs, e.Head, Z_FULL_FLUSH, head)
            && Detail::DeflatePiece(zs, e.Unit, Z_FULL_FLUSH, unit)
            && Detail::DeflatePiece(zs, e.Unit, Z_FULL_FLUSH, again)
            && Detail::DeflatePiece(zs, e.Tail, Z_FINISH, tail);
        // Comes before ok is tested, so the stream's memory is released also when a piece failed.
        deflateEnd(&zs);
        // the piece must come out the same each time for the copies to be one stream
        ok = ok && unit == again;
        if (!ok)
            break;
        // A raw entry needs its CRC from the caller, taken over the unpacked bytes. It is put
        // together from the CRCs of head, unit and tail, without running over the copies.
        uLong crc
            = crc32(0, reinterpret_cast<const Bytef *>(e.Head.constData()), uInt(e.Head.size()));
        const uLong unitCrc
            = crc32(0, reinterpret_cast<const Bytef *>(e.Unit.constData()), uInt(e.Unit.size()));
        // the copies' CRC by doubling: crc of 2^k copies combined as the bits of Repeat say
        uLong block = unitCrc;
        z_off_t blockLength = z_off_t(e.Unit.size());
        // For Repeat = 5, binary 101: the first round adds 1 copy, the second adds none and the
        // third adds a block of 4, so 5 copies in 3 rounds. The order of the blocks doesn't
        // matter, since they all consist of the same unit. With Repeat = 0 the loop is skipped and
        // crc stays that of Head.
        for (qint64 n = e.Repeat; n > 0; n >>= 1) {
            if (n & 1)
                crc = crc32_combine(crc, block, blockLength);
            // block must be doubled before blockLength, because crc32_combine needs the length of
            // the second half as it was before the doubling.
            block = crc32_combine(block, block, blockLength);
            blockLength *= 2;
        }
        crc = crc32_combine(crc,
            crc32(0, reinterpret_cast<const Bytef *>(e.Tail.constData()), uInt(e.Tail.size())),
            z_off_t(e.Tail.size()));
        // the stream: head, the unit's copies (one of which is `again`), tail
        const qint64 unpacked = e.Head.size() + e.Unit.size() * e.Repeat + e.Tail.size();
        const zip_fileinfo info = Detail::FileInfo();
        const QByteArray name = e.Name.toUtf8();
        // The 1 after the level marks the entry as raw: minizip stores the bytes as they come and
        // computes neither size nor CRC. The last argument asks for zip64 fields when the true
        // size exceeds 32 bits; 2 GiB, for example, still does without them.
        ok = zipOpenNewFileInZip2_64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                 Z_DEFLATED, 1, 1, unpacked > 0xFFFFFFFFll ? 1 : 0)
            == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zf, head.constData(), unsigned(head.size())) == ZIP_OK;
        // Memory use stays at one packed unit however large the part is: 2 GiB of blanks are 2048
        // writes of the same packed megabyte.
        for (qint64 i = 0; ok && i < e.Repeat; ++i)
            ok = zipWriteInFileInZip(zf, unit.constData(), unsigned(unit.size())) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zf, tail.constData(), unsigned(tail.size())) == ZIP_OK;
        // The raw form of closing takes the unpacked size and the CRC as arguments. A DeclaredSize
        // of 0 or more replaces the size here and nowhere else.
        ok = ok
            && zipCloseFileInZipRaw64(
                   zf, ZPOS64_T(e.DeclaredSize >= 0 ? e.DeclaredSize : unpacked), crc)
                == ZIP_OK;
        if (!ok)
            break;
    }
    // zipClose stands first so that it runs even when ok is already false; it writes the central
    // directory and releases the handle. After a failure a file may still be left at the path.
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

// The root of a worksheet around the cells (what goes inside <sheetData>), with `before` (the
// dimension, the columns) ahead of the cells.
inline QByteArray SheetXml(const QByteArray &cells, const QByteArray &before = QByteArray())
{
    // Both arguments are inserted as they are, without escaping, so callers can pass malformed or
    // hostile markup as easily as proper rows.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                             "2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
                             "officeDocument/2006/relationships\">")
        + before + "<sheetData>" + cells + "</sheetData></worksheet>";
}

inline QByteArray SharedStringsXml(const QByteArray &items)
{
    // The items are whole <si> elements; a cell with t="s" refers to them by position, counted
    // from 0.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                             "main\">")
        + items + "</sst>";
}

// Styles whose cell formats (by index) use the number formats with these ids; custom formats
// are "id=code" pairs.
inline QByteArray StylesXml(
    const QList<int> &xfFormats, const QList<QPair<int, QByteArray>> &custom = {})
{
    // A cell's s attribute is an index into xfFormats: with { 0, 14 }, s="1" gives number format
    // 14. Format codes go into an attribute unescaped, so the caller must escape quotes and
    // ampersands in them.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<styleSheet "
                     "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!custom.isEmpty()) {
        xml += "<numFmts count=\"" + QByteArray::number(custom.size()) + "\">";
        for (const auto &[id, code] : custom)
            xml += "<numFmt numFmtId=\"" + QByteArray::number(id) + "\" formatCode=\"" + code
                + "\"/>";
        xml += "</numFmts>";
    }
    // This xf belongs to the named styles and must not be counted among the cell formats. A reader
    // that collected each <xf> regardless of its parent would find 22 at index 0 and have the real
    // formats shifted by one.
    xml += "<cellStyleXfs count=\"1\"><xf numFmtId=\"22\"/></cellStyleXfs>";
    xml += "<cellXfs count=\"" + QByteArray::number(xfFormats.size()) + "\">";
    for (const int id : xfFormats)
        xml += "<xf numFmtId=\"" + QByteArray::number(id) + "\" fontId=\"0\"/>";
    xml += "</cellXfs></styleSheet>";
    return xml;
}

// Options of a hand-made workbook.
struct TWorkbookShape
{
    bool Date1904 = false;
    QByteArray SharedStrings; // the whole part; none when empty
    QByteArray Styles; // the whole part; none when empty
    QByteArray SheetName = "Лист1";
    // Relative to xl/, the workbook's folder. It is separate from SheetPart so that a test can let
    // the relationship point somewhere other than where the sheet is stored.
    QByteArray SheetTarget = "worksheets/sheet1.xml"; // as the workbook's relationship says
    QString SheetPart = QStringLiteral("xl/worksheets/sheet1.xml"); // where the sheet is stored
    // Their r:id values need matching elements in ExtraRelationships; rId1, rId8 and rId9 are used
    // by WorkbookParts itself.
    QByteArray ExtraSheets; // more <sheet> elements after the first
    QByteArray ExtraRelationships;
};

// The parts of a workbook of one sheet.
inline QList<TZipEntry> WorkbookParts(const QByteArray &sheetXml, const TWorkbookShape &shape = {})
{
    // The sheet is appended last, and the "damaged packed data" case relies on that to find it in
    // the archive.
    QList<TZipEntry> parts;
    // Just the workbook has a content type of its own; the sheet, styles and strings fall under
    // the default for .xml.
    parts << TZipEntry { QStringLiteral("[Content_Types].xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+"
        "xml\"/></Types>" };
    parts << TZipEntry { QStringLiteral("_rels/.rels"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>" };
    parts << TZipEntry { QStringLiteral("xl/workbook.xml"),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook "
                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships\"><workbookPr")
            + (shape.Date1904 ? " date1904=\"1\"" : "") + "/><sheets><sheet name=\""
            + shape.SheetName + "\" sheetId=\"1\" r:id=\"rId1\"/>" + shape.ExtraSheets
            + "</sheets></workbook>" };
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/worksheet\" Target=\""
        + shape.SheetTarget + "\"/>";
    // The relationship and the part itself depend on the same test, so a non-empty SharedStrings
    // gives both. The large-table cases use this to get the relationship and then replace the
    // part.
    if (!shape.SharedStrings.isEmpty())
        rels += "<Relationship Id=\"rId8\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!shape.Styles.isEmpty())
        rels += "<Relationship Id=\"rId9\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "styles\" Target=\"styles.xml\"/>";
    rels += shape.ExtraRelationships + "</Relationships>";
    parts << TZipEntry { QStringLiteral("xl/_rels/workbook.xml.rels"), rels };
    if (!shape.SharedStrings.isEmpty())
        parts << TZipEntry { QStringLiteral("xl/sharedStrings.xml"), shape.SharedStrings };
    if (!shape.Styles.isEmpty())
        parts << TZipEntry { QStringLiteral("xl/styles.xml"), shape.Styles };
    // Tests for null, not empty: WriteRepeatedSheet passes a null array to leave the sheet out and
    // adds its own entry, while an empty but non-null array would still be stored as an empty
    // part.
    if (!sheetXml.isNull())
        parts << TZipEntry { shape.SheetPart, sheetXml };
    return parts;
}

// A repeated entry of `count` copies of the piece between head and tail, the copies grouped into
// units of about a megabyte (what is left over goes before the tail).
inline TRepeatedEntry Repeated(const QString &name, const QByteArray &head, const QByteArray &piece,
    qint64 count, const QByteArray &tail)
{
    // The piece must not be empty, since its size is the divisor. Ten million 26-byte rows give
    // 40329 rows per unit, 247 units and 38737 rows left over for the tail. The inner min keeps a
    // small count from getting a unit larger than itself, and the max keeps perUnit at 1 or more
    // when count is 0 or the piece exceeds a megabyte.
    const qint64 perUnit = std::max<qint64>(1, std::min<qint64>(count, (1 << 20) / piece.size()));
    TRepeatedEntry e;
    e.Name = name;
    e.Head = head;
    e.Unit = piece.repeated(perUnit);
    e.Repeat = count / perUnit;
    e.Tail = piece.repeated(count % perUnit) + tail;
    return e;
}

// A workbook whose sheet is the repeated entry; the other parts are those of WorkbookParts.
inline bool WriteRepeatedSheet(const QString &path, const QByteArray &cellsHead,
    const QByteArray &piece, qint64 count, const QByteArray &cellsTail = QByteArray(),
    const TWorkbookShape &shape = {}, qint64 declaredSize = -1)
{
    // "@@" marks where the cells belong; cutting there gives the opening and closing XML for the
    // repeated entry, and at + 2 skips the mark.
    const QByteArray whole = SheetXml("@@");
    const qsizetype at = whole.indexOf("@@");
    TRepeatedEntry sheet = Repeated(
        shape.SheetPart, whole.left(at) + cellsHead, piece, count, cellsTail + whole.mid(at + 2));
    sheet.DeclaredSize = declaredSize;
    return WriteZip(path, WorkbookParts(QByteArray(), shape), { sheet });
}

// One hostile file: what it is, how it is written, and what the refusal says.
struct THostileCase
{
    QString Name;
    // Returns false when the file could not be written, which is a failure of the test's setup and
    // not a refusal by the reader.
    std::function<bool(const QString &path)> Write;
    QString Expected; // a part of the message
    bool Limit = false; // refused as too large rather than as damaged
};

// Building the list writes nothing; the work is done when a case's Write is called. The closures
// outlive this function, so they must hold copies of any locals they use.
inline QList<THostileCase> HostileCases()
{
    using P = const QString &;
    // A row without r attributes, whose position the reader has to count itself. The "ten million
    // rows" case captures it by value.
    const QByteArray row = "<row><c><v>1</v></c></row>";
    QList<THostileCase> list;
    // Blanks between rows add no rows, cells or text, so the unpacked size is the one limit this
    // file exceeds: 4096 × 2^19 bytes, or 2 GiB.
    list << THostileCase { QStringLiteral("zip bomb"),
        [](P path) {
            // 2 GB of blanks between the rows, packed into about two megabytes
            return WriteRepeatedSheet(
                path, "<row><c><v>1</v></c></row>", QByteArray(4096, ' '), qint64(1) << 19);
        },
        QStringLiteral("после распаковки больше 256 МБ"), true };
    list << THostileCase { QStringLiteral("zip bomb with a lying size"),
        [](P path) {
            // The same 2 GiB, but with 4096 as the size in the archive's headers. The expected
            // refusal is for damage, since content and header disagree, hence Limit is false.
            return WriteRepeatedSheet(path, "<row><c><v>1</v></c></row>", QByteArray(4096, ' '),
                qint64(1) << 19, QByteArray(), {}, 4096);
        },
        QStringLiteral("повреждена"), false };
    list << THostileCase { QStringLiteral("entity bomb"),
        [](P path) {
            // Each entity repeats the one before it ten times, so a9 would expand to 10^9 copies
            // of "ha", about 2 GB from a part of less than a kilobyte. The refusal has to name the
            // DTD, not a size.
            QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE sst [<!ENTITY a0 \"ha\">";
            for (int i = 1; i < 10; ++i)
                dtd += "<!ENTITY a" + QByteArray::number(i) + " \""
                    + QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
            dtd += "]><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                   "<si><t>&a9;</t></si></sst>";
            TWorkbookShape shape;
            shape.SharedStrings = dtd;
            return WriteZip(path,
                WorkbookParts(
                    SheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"), shape));
        },
        QStringLiteral("DTD"), false };
    list << THostileCase { QStringLiteral("external DTD"),
        [](P path) {
            QByteArray xml = SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
            // A DOCTYPE is allowed between the XML declaration and the root element, so it is
            // inserted right before <worksheet.
            xml.insert(
                xml.indexOf("<worksheet"), "<!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">");
            return WriteZip(path, WorkbookParts(xml));
        },
        QStringLiteral("DTD"), false };
    list << THostileCase { QStringLiteral("entry climbing out of its folder"),
        [](P path) {
            QList<TZipEntry> parts = WorkbookParts(SheetXml("<row><c><v>1</v></c></row>"));
            // The workbook around this part is complete, so the refusal can only come from the
            // entry's name, even though no relationship refers to it.
            parts << TZipEntry { QStringLiteral("../../evil.sh"), "rm -rf ~" };
            return WriteZip(path, parts);
        },
        QStringLiteral("недопустимое имя части в архиве «../../evil.sh»"), false };
    list << THostileCase { QStringLiteral("absolute entry name"),
        [](P path) {
            QList<TZipEntry> parts = WorkbookParts(SheetXml("<row><c><v>1</v></c></row>"));
            parts << TZipEntry { QStringLiteral("/etc/cron.d/evil"), "* * * * * root true" };
            return WriteZip(path, parts);
        },
        QStringLiteral("недопустимое имя части"), false };
    list << THostileCase { QStringLiteral("relationship out of the package"),
        [](P path) {
            TWorkbookShape shape;
            // SheetPart keeps its default, so the sheet does exist in the archive; the target is
            // what leaves the package.
            shape.SheetTarget = "../../../../etc/passwd";
            return WriteZip(path, WorkbookParts(SheetXml("<row><c><v>1</v></c></row>"), shape));
        },
        QStringLiteral("за пределы книги"), false };
    list << THostileCase { QStringLiteral("truncated archive"),
        [](P path) {
            // Multiplying by 7919 modulo 10007 gives 2000 different values (7919, 5831, 3743 and
            // so on), so the sheet doesn't shrink to almost nothing when packed.
            QByteArray cells;
            for (int r = 1; r <= 2000; ++r)
                cells += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                    + "\"><v>" + QByteArray::number(r * 7919 % 10007) + "</v></c></row>";
            if (!WriteZip(path, WorkbookParts(SheetXml(cells))))
                return false;
            // Keeps the first 60 percent of the file. A zip's central directory lies at the end,
            // so it is cut off along with the last of the data.
            QFile f(path);
            return f.resize(f.size() * 6 / 10);
        },
        QStringLiteral("архив книги неполон или испорчен"), false };
    list << THostileCase { QStringLiteral("damaged packed data"),
        [](P path) {
            QByteArray cells;
            for (int r = 1; r <= 2000; ++r)
                cells += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                    + "\"><v>" + QByteArray::number(r * 7919 % 10007) + "</v></c></row>";
            TWorkbookShape shape;
            // Must equal the name searched for in the bytes below.
            shape.SheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
            QList<TZipEntry> parts = WorkbookParts(SheetXml(cells), shape);
            if (!WriteZip(path, parts))
                return false;
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite))
                return false;
            // The name stands in the archive twice, in the entry's local header and in the central
            // directory. Searching backwards from the first directory record, PK\x01\x02, finds
            // the local one, which the packed data follows.
            QByteArray bytes = f.readAll();
            // the sheet is the last entry: spoil the middle of its packed data
            const qsizetype local
                = bytes.lastIndexOf("xl/worksheets/sheet1.xml", bytes.indexOf("PK\x01\x02"));
            if (local < 0)
                return false;
            // The name takes 24 bytes, so an offset of 400 is well inside the packed data. XOR
            // with a non-zero value changes each of the 80 bytes, while headers, directory and
            // file length stay intact and the archive still opens.
            for (qsizetype i = local + 400; i < local + 480; ++i)
                bytes[i] = char(bytes[i] ^ 0x5A);
            // readAll left the position at the end; without going back, the bytes would be
            // appended as a second copy.
            f.seek(0);
            return f.write(bytes) == bytes.size();
        },
        QStringLiteral("повреждена"), false };
    list << THostileCase { QStringLiteral("huge shared-string table"),
        [](P path) {
            TWorkbookShape shape;
            shape.SharedStrings = "x"; // a placeholder: the table is written repeated below
            QList<TZipEntry> parts
                = WorkbookParts(SheetXml("<row><c t=\"s\"><v>0</v></c></row>"), shape);
            // The placeholder has done its work by adding the relationship. Its entry must go, or
            // the archive would hold two parts with the same name.
            parts.removeIf(
                [](const TZipEntry &e) { return e.Name.endsWith(u"sharedStrings.xml"); });
            // Ten million items of 28 bytes each. The limit of 4194304 items is reached after
            // about 112 MiB, before the 128 MB limit on the unpacked table could apply.
            const QByteArray whole = SharedStringsXml("@@");
            const qsizetype at = whole.indexOf("@@");
            return WriteZip(path, parts,
                { Repeated(QStringLiteral("xl/sharedStrings.xml"), whole.left(at),
                    "<si><t>строка</t></si>", 10000000, whole.mid(at + 2)) });
        },
        QStringLiteral("в таблице строк больше 4194304 строк"), true };
    list << THostileCase { QStringLiteral("shared strings beyond the text kept"),
        [](P path) {
            // Two million items stay below the item limit, but each carries 120 bytes of text, 240
            // MB in all, so the limit on text is the one to be met.
            TWorkbookShape shape;
            shape.SharedStrings = "x";
            QList<TZipEntry> parts
                = WorkbookParts(SheetXml("<row><c t=\"s\"><v>0</v></c></row>"), shape);
            parts.removeIf(
                [](const TZipEntry &e) { return e.Name.endsWith(u"sharedStrings.xml"); });
            const QByteArray whole = SharedStringsXml("@@");
            const qsizetype at = whole.indexOf("@@");
            return WriteZip(path, parts,
                { Repeated(QStringLiteral("xl/sharedStrings.xml"), whole.left(at),
                    "<si><t>" + QByteArray("Иванов Иван Иванович, ").repeated(3) + "</t></si>",
                    2000000, whole.mid(at + 2)) });
        },
        QStringLiteral("текста в ячейках больше 64 МБ"), true };
    list << THostileCase { QStringLiteral("shared-string table past its size"),
        [](P path) {
            // A single item of one letter followed by about 410 MB of blanks: neither the item
            // count nor the amount of text grows, which leaves the unpacked size as the reason to
            // refuse.
            TWorkbookShape shape;
            shape.SharedStrings = "x";
            QList<TZipEntry> parts
                = WorkbookParts(SheetXml("<row><c t=\"s\"><v>0</v></c></row>"), shape);
            parts.removeIf(
                [](const TZipEntry &e) { return e.Name.endsWith(u"sharedStrings.xml"); });
            const QByteArray whole = SharedStringsXml("@@");
            const qsizetype at = whole.indexOf("@@");
            return WriteZip(path, parts,
                { Repeated(QStringLiteral("xl/sharedStrings.xml"),
                    whole.left(at) + "<si><t>а</t></si>", QByteArray(4096, ' '), 100000,
                    whole.mid(at + 2)) });
        },
        QStringLiteral("после распаковки больше 128 МБ"), true };
    list << THostileCase { QStringLiteral("cell beyond the columns"),
        [](P path) {
            // XFE is column 24 × 676 + 6 × 26 + 5 = 16385, one past XFD, the last column of a
            // sheet.
            return WriteZip(
                path, WorkbookParts(SheetXml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")));
        },
        QStringLiteral("ячейка «XFE1» за пределами листа"), true };
    list << THostileCase { QStringLiteral("cell reference overflowing"),
        [](P path) {
            // The row number is 2^64 + 1, which would wrap round to row 1 in a 64-bit counter, and
            // the letters overflow a column number in the same way. The reader must notice this
            // and not end up at a valid cell.
            return WriteZip(path,
                WorkbookParts(SheetXml(
                    "<row r=\"1\"><c "
                    "r=\"AAAAAAAAAAAAAAAAAAAAAAAAA18446744073709551617\"><v>1</v></c></row>")));
        },
        QStringLiteral("за пределами листа"), true };
    list << THostileCase { QStringLiteral("row beyond the sheet"),
        [](P path) {
            // One past 1048576, the last row of a sheet, and stated explicitly; the next case
            // reaches the same row by counting.
            return WriteZip(path,
                WorkbookParts(SheetXml("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>")));
        },
        QStringLiteral("строка 1048577 за пределами листа"), true };
    list << THostileCase { QStringLiteral("ten million rows"),
        [row](P path) { return WriteRepeatedSheet(path, QByteArray(), row, 10000000); },
        QStringLiteral("строка 1048577 за пределами листа"), true };
    list << THostileCase { QStringLiteral("too many cells"),
        [](P path) {
            // Five cells in each of a million rows: the rows stay within the sheet, while the
            // limit of 4194304 cells is passed in row 838861.
            return WriteRepeatedSheet(path, QByteArray(),
                "<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c><v>4</v></c><c><v>5</v></c></"
                "row>",
                1000000);
        },
        QStringLiteral("заполненных ячеек на листе больше 4194304"), true };
    list << THostileCase { QStringLiteral("deep nesting"),
        [](P path) {
            // The tags are properly closed, so the XML is well-formed and its depth is the only
            // ground for refusal.
            return WriteZip(path,
                WorkbookParts(SheetXml("<row><c><v>" + QByteArray("<x>").repeated(100000)
                    + QByteArray("</x>").repeated(100000) + "</v></c></row>")));
        },
        QStringLiteral("вложенность элементов глубже 64"), true };
    list << THostileCase { QStringLiteral("endless tag"),
        [](P path) {
            // One attribute value of 8 MiB, twice the limit, so the reader has to give up before
            // it finds the end of the tag.
            return WriteZip(path,
                WorkbookParts(SheetXml(
                    "<row><c r=\"A1\" x=\"" + QByteArray(8 << 20, 'x') + "\"><v>1</v></c></row>")));
        },
        QStringLiteral("длиннее 4194304 байт"), true };
    list << THostileCase { QStringLiteral("too many entries"),
        [](P path) {
            // With the workbook's own five parts the archive has 10006 entries. The added ones are
            // stored, as packing four bytes would gain nothing.
            QList<TZipEntry> parts = WorkbookParts(SheetXml("<row><c><v>1</v></c></row>"));
            for (int i = 0; i < 10001; ++i)
                parts << TZipEntry { QStringLiteral("customXml/item%1.xml").arg(i), "<a/>", true };
            return WriteZip(path, parts);
        },
        QStringLiteral("в архиве больше 10000 частей"), true };
    list << THostileCase { QStringLiteral("endless cell text"),
        [](P path) {
            // An inline string keeps the text in the sheet itself, so the limit for one cell is
            // tested without a shared-string table.
            return WriteZip(path,
                WorkbookParts(SheetXml("<row><c t=\"inlineStr\"><is><t>" + QByteArray(40000, 'x')
                    + "</t></is></c></row>")));
        },
        QStringLiteral("текст длиннее 32767 знаков"), true };
    return list;
}

} // namespace KTest
