// The workbook reader over workbooks made in the test: by libxlsxwriter as a spreadsheet
// program's files are, and by hand for what only other writers produce (the 1904 date system,
// inline and rich strings with phonetic runs, rows without references, cached formula values of
// every type, prefixed and strict namespaces). Files that are no workbook are refused with a
// message that says to save them as .xlsx, and hostile files are refused, each read in a child
// process whose peak memory is measured.

#include "TestSupport.h"
#include "XlsxReader.h"
#include "XlsxTestKit.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

using KTest::TWorkbookShape;
using KTest::TZipEntry;
using KTest::WorkbookParts;

using TBuilder = std::function<bool(const QString &path)>;

namespace {

// "A1=text" lines of the used range's cells that hold a value, row by row.
QStringList CellLines(const TXlsxSheet &sheet)
{
    // An empty sheet reports row 0 for both ends of its range (emptySheetHasNoRange checks it), so
    // the plain comparison would run once with row 0; the extra r > 0 keeps the list empty.
    QStringList lines;
    for (int r = sheet.FirstRow(); r <= sheet.LastRow() && r > 0; ++r) {
        for (int c = sheet.FirstColumn(); c <= sheet.LastColumn(); ++c) {
            // Cells without a value leave no line, so the list has one line per cell with a value,
            // and the tests can compare its length with CellCount().
            if (sheet.Kind(r, c) == TXlsxValueKind::Empty)
                continue;
            QString letters;
            // Column letters are base 26 without a zero digit, hence the k - 1 in both places.
            // Column 28 gives 27 % 26 = 1, so B, then k = 27 / 26 = 1 gives A in front: AB.
            for (int k = c; k > 0; k = (k - 1) / 26)
                letters.prepend(QChar(u'A' + (k - 1) % 26));
            // The cell's text goes in with the last arg(), so a percent sign and digit inside the
            // text cannot be taken for a placeholder.
            lines << QStringLiteral("%1%2=%3").arg(letters).arg(r).arg(sheet.Text(r, c));
        }
    }
    return lines;
}

QString RangeText(const TXlsxSheet &sheet)
{
    // Row comes before column and both count from 1: "3,3:1000,28" is C3 to AB1000. A sheet
    // without values gives "0,0:0,0".
    return QStringLiteral("%1,%2:%3,%4")
        .arg(sheet.FirstRow())
        .arg(sheet.FirstColumn())
        .arg(sheet.LastRow())
        .arg(sheet.LastColumn());
}

// ---- workbooks made with libxlsxwriter -------------------------------------------------------

bool WriteLxwValues(const QString &path)
{
    // libxlsxwriter holds the cells in memory and writes the file in workbook_close(), which also
    // frees the workbook with its sheets and formats. The function's result therefore rests on
    // that last call.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Сотрудники");
    lxw_format *date = workbook_add_format(wb);
    // In the file a date is a plain number, and only the cell's number format tells it apart. The
    // three formats here must come back as Date, DateTime and Time; keepsKindsNumbersAndSheetName
    // checks those kinds.
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format *stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "dd.mm.yyyy hh:mm");
    lxw_format *time = workbook_add_format(wb);
    format_set_num_format(time, "hh:mm:ss");
    lxw_format *money = workbook_add_format(wb);
    // A currency format with a quoted sign must leave the cell a Number, and neither the sign nor
    // the two decimals may reach the text: 1234.5 is expected as "1234,5".
    format_set_num_format(money, "#,##0.00 \"₽\"");
    worksheet_write_string(ws, 0, 0, "ФИО", nullptr);
    worksheet_write_string(ws, 0, 1, "Ставка", nullptr);
    worksheet_write_string(ws, 0, 2, "Дата рождения", nullptr);
    worksheet_write_string(ws, 0, 3, "Штатный", nullptr);
    worksheet_write_string(ws, 1, 0, "Иванов Иван Иванович", nullptr);
    worksheet_write_number(ws, 1, 1, 1234.5, money);
    // Stored as serial 31123, the number that keepsKindsNumbersAndSheetName expects for this cell.
    lxw_datetime born = { 1985, 3, 17, 0, 0, 0 };
    worksheet_write_datetime(ws, 1, 2, &born, date);
    worksheet_write_boolean(ws, 1, 3, 1, nullptr);
    // Ampersand, quotes and angle brackets are escaped in the XML and have to come back as they
    // were.
    worksheet_write_string(ws, 2, 0, "Петрова А. & \"К°\" <ООО>", nullptr);
    worksheet_write_number(ws, 2, 1, -0.1, nullptr);
    // The format shows hours and minutes only, yet the expected text ends in seconds, "08:30:00":
    // the text follows the kind of value, not the exact format.
    lxw_datetime shift = { 2024, 5, 1, 8, 30, 0 };
    worksheet_write_datetime(ws, 2, 2, &shift, stamp);
    worksheet_write_boolean(ws, 2, 3, 0, nullptr);
    // Seventeen digits are more than the text keeps. It is rounded to 15 significant digits with
    // an exponent, so 1.2345678901234567 becomes "1,23456789012346E+16".
    worksheet_write_number(ws, 3, 1, 12345678901234567.0, nullptr);
    // With year, month and day at 0 libxlsxwriter stores only the fraction of a day: 47730 of
    // 86400 seconds, about 0.5524.
    lxw_datetime lunch = { 0, 0, 0, 13, 15, 30 };
    worksheet_write_datetime(ws, 3, 2, &lunch, time);
    // libxlsxwriter does not calculate formulas; the last argument is stored as the cached result,
    // and that is what the reader must return. Here 2469 is 2 * 1234.5, so the file agrees with
    // itself.
    worksheet_write_formula_num(ws, 4, 1, "=B2*2", nullptr, 2469);
    worksheet_write_formula_str(ws, 4, 0, "=A2&\"!\"", nullptr, "Иванов Иван Иванович!");
    worksheet_write_string(ws, 5, 0, "Строка 1\nСтрока 2", nullptr);
    return workbook_close(wb) == LXW_NO_ERROR;
}

QStringList LxwValuesExpected()
{
    // The lines stand in CellLines() order, row by row and left to right. A4 is missing because
    // nothing is written there, and the rows with gaps show that absent cells take no place in the
    // list.
    return { QStringLiteral("A1=ФИО"), QStringLiteral("B1=Ставка"),
        QStringLiteral("C1=Дата рождения"), QStringLiteral("D1=Штатный"),
        QStringLiteral("A2=Иванов Иван Иванович"), QStringLiteral("B2=1234,5"),
        QStringLiteral("C2=17.03.1985"), QStringLiteral("D2=TRUE"),
        QStringLiteral("A3=Петрова А. & \"К°\" <ООО>"), QStringLiteral("B3=-0,1"),
        QStringLiteral("C3=01.05.2024 08:30:00"), QStringLiteral("D3=FALSE"),
        QStringLiteral("B4=1,23456789012346E+16"), QStringLiteral("C4=13:15:30"),
        QStringLiteral("A5=Иванов Иван Иванович!"), QStringLiteral("B5=2469"),
        QStringLiteral("A6=Строка 1\nСтрока 2") };
}

// The same cells in libxlsxwriter's constant-memory mode, which writes inline strings.
bool WriteLxwInline(const QString &path)
{
    // Value initialisation zeroes the options not set here; workbook_new_opt() reads the whole
    // structure.
    lxw_workbook_options options {};
    // In this mode a row is flushed when a later one begins, so the cells below must be written in
    // row order; a write to an earlier row would be lost.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    worksheet_write_string(ws, 0, 0, "Код", nullptr);
    worksheet_write_string(ws, 0, 1, "Наименование", nullptr);
    worksheet_write_number(ws, 1, 0, 7, nullptr);
    worksheet_write_string(ws, 1, 1, "Сварщик", nullptr);
    worksheet_write_number(ws, 2, 0, 8, nullptr);
    // Leading and trailing spaces belong to the value, so a reader that trims strings fails on
    // this cell.
    worksheet_write_string(ws, 2, 1, "  с пробелами  ", nullptr);
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Rich strings go into the shared-string table as runs.
bool WriteLxwRich(const QString &path)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_rich_string_tuple a = { nullptr, const_cast<char *>("Главный ") };
    lxw_rich_string_tuple b = { bold, const_cast<char *>("инженер") };
    lxw_rich_string_tuple c = { nullptr, const_cast<char *>(" проекта") };
    // The list of runs has no length argument; the null pointer at the end marks where it stops.
    // The reader has to join the three runs into one text, whatever their formats.
    lxw_rich_string_tuple *rich[] = { &a, &b, &c, nullptr };
    worksheet_write_rich_string(ws, 0, 0, rich, nullptr);
    worksheet_write_string(ws, 0, 1, "простая", nullptr);
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Sparse cells far apart, and column widths.
bool WriteLxwSparse(const QString &path)
{
    // libxlsxwriter counts rows and columns from 0, the reader from 1: (6, 4) here is E7 there,
    // and (999, 27) is AB1000.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    // The widths are checked by givesColumnWidths, which uses this same workbook: index 2 is
    // column 3 for the reader, and indexes 4 to 6 are columns 5 to 7.
    worksheet_set_column(ws, 2, 2, 30, nullptr);
    worksheet_set_column(ws, 4, 6, 5.5, nullptr);
    worksheet_write_string(ws, 2, 2, "C3", nullptr);
    worksheet_write_number(ws, 6, 4, 5, nullptr);
    worksheet_write_string(ws, 999, 27, "AB1000", nullptr);
    // This cell is AE1201, below and to the right of all values. The expected range still ends at
    // row 1000, column 28, since a style alone does not extend it.
    worksheet_write_blank(ws, 1200, 30, workbook_add_format(wb)); // formatted, no value
    return workbook_close(wb) == LXW_NO_ERROR;
}

// ---- workbooks put together by hand ----------------------------------------------------------

bool WriteParts(const QString &path, const QList<TZipEntry> &parts)
{
    return KTest::WriteZip(path, parts);
}

bool WriteDates1904(const QString &path)
{
    // A cell's s attribute is a position in the list given to StylesXml(), not a format number:
    // s="1" picks 14 (a date), s="2" picks 22 (date and time), s="3" picks 21 (a time). The same
    // serial 44317 stands in B1 and E1, and only B1 becomes a date, because s="0" is the general
    // format. In this system day 0 is 01.01.1904, which makes 44317 02.05.2025.
    TWorkbookShape shape;
    shape.Date1904 = true;
    shape.Styles = KTest::StylesXml({ 0, 14, 22, 21 });
    return WriteParts(path,
        WorkbookParts(KTest::SheetXml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c>"
                                      "<c r=\"B1\" s=\"1\"><v>44317</v></c>"
                                      "<c r=\"C1\" s=\"2\"><v>44317.75</v></c>"
                                      "<c r=\"D1\" s=\"3\"><v>0.25</v></c>"
                                      "<c r=\"E1\" s=\"0\"><v>44317</v></c></row>"),
            shape));
}

bool WriteDates1900(const QString &path)
{
    // Positions 4 to 8 are custom formats. Escaped hyphens and bracketed elapsed hours still make
    // a date or time, while a percentage, quoted text and bracketed colours or conditions must
    // not: "[Red]" contains a d that is no day code. So B2 is a date, and E2 and F2 with the same
    // 45000 stay numbers.
    TWorkbookShape shape;
    shape.Styles = KTest::StylesXml({ 0, 14, 22, 20, 164, 165, 166, 167, 168 },
        { { 164, "yyyy\\-mm\\-dd" }, { 165, "[h]:mm:ss" }, { 166, "0.00%" },
            { 167, "&quot;Дата: &quot;0" }, { 168, "[Red][&lt;=100]0;[Blue]0" } });
    // Row 1 walks over serial 60, the 29.02.1900 that this date system counts although it never
    // existed, so 61 has to be 01.03.1900. In E1 the fraction .99998 is 86398.27 seconds, hence
    // 23:59:58. G2 has a date style but a negative value, which has no date and remains "-3". H2
    // and I2 hold ISO text instead of serials, and I2 shows that type "d" needs no style.
    return WriteParts(path,
        WorkbookParts(KTest::SheetXml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c>"
                                      "<c r=\"B1\" s=\"1\"><v>59</v></c>"
                                      "<c r=\"C1\" s=\"1\"><v>60</v></c>"
                                      "<c r=\"D1\" s=\"1\"><v>61</v></c>"
                                      "<c r=\"E1\" s=\"2\"><v>45412.99998</v></c></row>"
                                      "<row r=\"2\"><c r=\"A2\" s=\"3\"><v>0.5</v></c>"
                                      "<c r=\"B2\" s=\"4\"><v>45000</v></c>"
                                      "<c r=\"C2\" s=\"5\"><v>1.5</v></c>"
                                      "<c r=\"D2\" s=\"6\"><v>0.15</v></c>"
                                      "<c r=\"E2\" s=\"7\"><v>45000</v></c>"
                                      "<c r=\"F2\" s=\"8\"><v>45000</v></c>"
                                      "<c r=\"G2\" s=\"1\"><v>-3</v></c>"
                                      "<c r=\"H2\" s=\"1\" t=\"d\"><v>2024-02-29</v></c>"
                                      "<c r=\"I2\" t=\"d\"><v>2024-02-29T18:45:00</v></c></row>"),
            shape));
}

bool WriteInlineRich(const QString &path)
{
    // In B1 the two runs are joined to "Жирный текст", and the text of the rPh element, a reading
    // aid, must not be added. C1 has an empty string, which counts as no value, so the range ends
    // at column 2.
    return WriteParts(path,
        WorkbookParts(KTest::SheetXml(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Простой</t></is></c>"
            "<c r=\"B1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Жир</t></r><r><t "
            "xml:space=\"preserve\">ный текст</t></r><rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh>"
            "</is></c><c r=\"C1\" t=\"inlineStr\"><is><t></t></is></c></row>")));
}

bool WriteSharedRich(const QString &path)
{
    TWorkbookShape shape;
    // Cells refer to these entries by position, from 0. The empty third entry has to keep its
    // place, or index 3 in D1 would point past the end. In the fourth, _x005F_ stands for an
    // underscore, so "_x005F_x0041_" yields the literal "_x0041_" and must not be decoded a second
    // time to "A"; the last two escapes form one surrogate pair.
    shape.SharedStrings = KTest::SharedStringsXml(
        "<si><t>первая</t></si><si><r><t>Рас</t></r><r><rPr><i/></rPr><t>крашенная</t></r>"
        "<rPh sb=\"0\" eb=\"2\"><t>лишнее</t></rPh><phoneticPr fontId=\"1\"/></si><si/>"
        "<si><t>_x000D_перевод_x005F_x0041_ и _xD83D__xDE00_</t></si>");
    return WriteParts(path,
        WorkbookParts(KTest::SheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c>"
                                      "<c r=\"B1\" t=\"s\"><v>0</v></c>"
                                      "<c r=\"C1\" t=\"s\"><v>2</v></c>"
                                      "<c r=\"D1\" t=\"s\"><v>3</v></c></row>"),
            shape));
}

// The first row has no number and becomes row 1 with A1 and B1. After B4 the next cell is C4, and
// the row after row 4 is row 5, which agrees with its cell's D5. Row 6 is empty and leaves the
// range at "1,1:5,4".
bool WriteSparseRows(const QString &path)
{
    // rows and cells without references count on from the one before; a row may be skipped
    return WriteParts(path,
        WorkbookParts(
            KTest::SheetXml("<row><c><v>1</v></c><c><v>2</v></c></row>"
                            "<row r=\"4\" spans=\"2:3\"><c r=\"B4\"><v>3</v></c><c><v>4</v></c>"
                            "</row><row><c r=\"D5\"><v>5</v></c></row><row r=\"6\"/>")));
}

bool WriteFormulas(const QString &path)
{
    // The t attribute gives the type of the cached value in v, not of the formula. F1 has no
    // cached value and G1 an empty one; both count as empty, so the range stops at column 5.
    return WriteParts(path,
        WorkbookParts(KTest::SheetXml("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c>"
                                      "<c r=\"B1\" t=\"str\"><f>\"а\"&amp;\"б\"</f><v>аб</v></c>"
                                      "<c r=\"C1\" t=\"b\"><f>1&gt;0</f><v>1</v></c>"
                                      "<c r=\"D1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                                      "<c r=\"E1\" t=\"e\"><f>NA()</f><v>#N/A</v></c>"
                                      "<c r=\"F1\"><f>A1*2</f></c>" // no cached value: empty
                                      "<c r=\"G1\" t=\"str\"><f>\"\"</f><v></v></c></row>")));
}

// What other writers do: a prefix on the main namespace, absolute and percent-encoded targets,
// character references and CDATA, CR LF line ends.
bool WriteOddMarkup(const QString &path)
{
    // The target starts with a slash, so it counts from the root of the package and not from the
    // workbook's folder, and it decodes to the part name set on the next line, with Cyrillic
    // letters and a space.
    TWorkbookShape shape;
    shape.SheetTarget = "/xl/worksheets/%D0%BB%D0%B8%D1%81%D1%82%201.xml";
    shape.SheetPart = QStringLiteral("xl/worksheets/лист 1.xml");
    // A1 mixes a decimal and a hexadecimal reference (А and Б), the five named entities and a
    // CDATA section, all of which must end up in one text. In B1 an XML parser has to turn CR LF
    // into a single LF. The spaces around 42 in C1 must not stop it from being read as a number.
    const QByteArray sheet
        = "<?xml version='1.0' encoding='utf-8'?>\r\n<!-- written by another program -->\r\n"
          "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<x:sheetData>\r\n  <x:row r='1'>\r\n    <x:c r='A1' "
          "t='inlineStr'><x:is><x:t>&#1040;&#x411;"
          "&lt;&amp;&gt;&quot;&apos;<![CDATA[<сырой & текст>]]></x:t></x:is></x:c>\r\n"
          "<x:c r='B1' t='inlineStr'><x:is><x:t>раз\r\nдва</x:t></x:is></x:c>"
          "<x:c r = 'C1' ><x:v> 42 </x:v></x:c></x:row>\r\n</x:sheetData></x:worksheet>";
    return WriteParts(path, WorkbookParts(sheet, shape));
}

bool WriteStrict(const QString &path)
{
    // The sheet is already given in the strict namespace; the other parts come from the kit in the
    // usual form and are converted in the loop below.
    QList<TZipEntry> parts = WorkbookParts(
        "<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">"
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>строгий</t></is>"
        "</c></row></sheetData></worksheet>");
    for (TZipEntry &e : parts) {
        // The replacement works on any occurrence, so it changes the namespace as well as the
        // relationship types that begin with the same address. Both have to change for the book to
        // be strict throughout.
        e.Data.replace("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
            "http://purl.oclc.org/ooxml/officeDocument/relationships");
        e.Data.replace("http://schemas.openxmlformats.org/spreadsheetml/2006/main",
            "http://purl.oclc.org/ooxml/spreadsheetml/main");
    }
    return WriteParts(path, parts);
}

// The first sheet is the first of <sheets>, whatever the relationship ids say; a macro workbook
// reads the same.
bool WriteSheetOrder(const QString &path)
{
    // Names and order are crossed on purpose: the first listed sheet lies in sheet2.xml and the
    // second in sheet1.xml. A reader that goes by the part name would return "второй" instead of
    // "первый".
    TWorkbookShape shape;
    shape.SheetTarget = "worksheets/sheet2.xml";
    shape.SheetPart = QStringLiteral("xl/worksheets/sheet2.xml");
    shape.SheetName = "Первый";
    shape.ExtraSheets = "<sheet name=\"Второй\" sheetId=\"2\" r:id=\"rId2\"/>";
    shape.ExtraRelationships
        = "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>";
    QList<TZipEntry> parts = WorkbookParts(
        KTest::SheetXml(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>первый</t></is></c></row>"),
        shape);
    parts << TZipEntry { QStringLiteral("xl/worksheets/sheet1.xml"),
        KTest::SheetXml(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>второй</t></is></c></row>") };
    // The content is no real macro project; the part is only there so that the reader meets a part
    // it has no use for.
    parts << TZipEntry { QStringLiteral("xl/vbaProject.bin"), QByteArray(512, '\x01') };
    // Relies on the kit putting the part with the workbook's content type first. If that order
    // changes, replace() finds nothing, no error shows, and this case tests an ordinary workbook.
    parts[0].Data.replace("sheet.main+xml", "sheet.macroEnabled.main+xml");
    return WriteParts(path, parts);
}

} // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after. Without it TBuilder could not be a column
// of a test table.
Q_DECLARE_METATYPE(TBuilder)

namespace {

// ---- reading in a child process --------------------------------------------------------------

qint64 StatusKb(const char *field)
{
    // Takes the field name with its colon, as in "VmRSS:", and returns the first word after it: a
    // line "VmRSS:    5120 kB" gives 5120. An absent field or an unreadable file gives 0.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// What the child reports through the pipe, with Exited added by the parent. The defaults describe
// a child that delivered nothing, so a test that checks Exited or Outcome fails on them.
struct TChildRead
{
    // True only for a normal exit with code 0; a child killed by a signal leaves it false.
    bool Exited = false;
    int Outcome = -1; // 0 read, 1 EXlsxError, 2 EXlsxLimitError, 3 other exception
    // The number of cells as text when the file was read, otherwise the text of the exception.
    QString Message;
    qint64 GrowthKb = 0; // peak resident memory above the child's start
};

// Reads the file in a forked child, so that its peak memory is its own.
TChildRead ReadInChild(const QString &path)
{
    TChildRead result;
    int fds[2];
    // The untouched result has Exited false and Outcome -1, so a failed pipe cannot pass for a
    // successful read.
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // the peak starts afresh at what the child holds now
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        // QFile may hold the written byte in its buffer; closing hands it to the kernel. This has
        // to happen before the next line takes the starting point.
        clear.close();
        const qint64 start = StatusKb("VmRSS:");
        int outcome = 0;
        QString message;
        try {
            const TXlsxSheet sheet = ReadXlsxFirstSheet(path);
            message = QString::number(sheet.CellCount());
        } catch (const EXlsxLimitError &e) {
            // This handler has to stay before the one for EXlsxError: handlers are tried from top
            // to bottom, and a limit error that is also an EXlsxError would otherwise be reported
            // as 1.
            outcome = 2;
            message = e.message();
        } catch (const EXlsxError &e) {
            outcome = 1;
            message = e.message();
        } catch (const std::exception &e) {
            // No test expects 3, so a file that makes the reader run out of memory with
            // std::bad_alloc fails its test instead of counting as refused.
            outcome = 3;
            message = QString::fromUtf8(e.what());
        }
        // VmHWM is the highest resident size reached, so the growth includes memory that was freed
        // before this line, such as that of the sheet or of an abandoned read.
        const qint64 growth = StatusKb("VmHWM:") - start;
        // The message comes last because it may contain line breaks itself; the parent splits only
        // at the first two.
        const QByteArray out = QByteArray::number(outcome) + '\n' + QByteArray::number(growth)
            + '\n' + message.toUtf8();
        qsizetype written = 0;
        // write() may take only part of the data, so it is repeated from where it stopped.
        while (written < out.size()) {
            const ssize_t n
                = write(fds[1], out.constData() + written, size_t(out.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        // Ends the child at once, without the exit handlers and buffered output inherited from the
        // parent. If the child returned instead, a second process would run the remaining tests
        // and use the same temporary directory.
        _exit(0);
    }
    // The parent must give up its copy of the write end, or read() below would never see the end
    // of the data and would wait forever.
    close(fds[1]);
    QByteArray in;
    char buffer[4096];
    // The pipe is emptied before waitpid(): a child with a message larger than the pipe's buffer
    // blocks in write(), and waiting for it first would leave both processes stuck.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        in.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.Exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // For "2\n5120\nКнига…" a is 1 and b is 6, which gives outcome 2, growth 5120 and the rest as
    // the message. If either line break is missing, the condition below fails and the defaults
    // stay.
    const qsizetype a = in.indexOf('\n');
    const qsizetype b = in.indexOf('\n', a + 1);
    if (a > 0 && b > a) {
        result.Outcome = in.left(a).toInt();
        result.GrowthKb = in.mid(a + 1, b - a - 1).toLongLong();
        result.Message = QString::fromUtf8(in.mid(b + 1));
    }
    return result;
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills
// the table for the slot of the same name, which is then called once per row and picks up its
// values with QFETCH. The tests share only the temporary directory, so each uses file names of its
// own.
class TestXlsxReader : public QObject
{
    Q_OBJECT

private:
    // Removes itself with everything in it when the test object is destroyed, so files left by a
    // failed test need no cleaning up.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Runs before all the other tests; if it fails, Qt Test does not run them, and none writes to
    // a path without a directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // ---- real-shaped workbooks -------------------------------------------------------------

    void readsWorkbooksToTheirTexts_data()
    {
        QTest::addColumn<QString>("file");
        // The functions are wrapped in TBuilder in each row because the type streamed in has to
        // match the column's type exactly.
        QTest::addColumn<TBuilder>("write");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("range");

        QTest::newRow("libxlsxwriter: strings, numbers, Booleans, dates, formulas")
            << "values.xlsx" << TBuilder(WriteLxwValues) << LxwValuesExpected()
            << QStringLiteral("1,1:6,4");
        QTest::newRow("libxlsxwriter constant memory: inline strings")
            << "inline.xlsx" << TBuilder(WriteLxwInline)
            << QStringList { QStringLiteral("A1=Код"), QStringLiteral("B1=Наименование"),
                   QStringLiteral("A2=7"), QStringLiteral("B2=Сварщик"), QStringLiteral("A3=8"),
                   QStringLiteral("B3=  с пробелами  ") }
            << QStringLiteral("1,1:3,2");
        QTest::newRow("libxlsxwriter: rich string in the shared table")
            << "rich.xlsx" << TBuilder(WriteLxwRich)
            << QStringList { QStringLiteral("A1=Главный инженер проекта"),
                   QStringLiteral("B1=простая") }
            << QStringLiteral("1,1:1,2");
        QTest::newRow("libxlsxwriter: sparse cells, a formatted blank outside the range")
            << "sparse.xlsx" << TBuilder(WriteLxwSparse)
            << QStringList { QStringLiteral("C3=C3"), QStringLiteral("E7=5"),
                   QStringLiteral("AB1000=AB1000") }
            << QStringLiteral("3,3:1000,28");
        QTest::newRow("1904 date system")
            << "d1904.xlsx" << TBuilder(WriteDates1904)
            << QStringList { QStringLiteral("A1=01.01.1904"), QStringLiteral("B1=02.05.2025"),
                   QStringLiteral("C1=02.05.2025 18:00:00"), QStringLiteral("D1=06:00:00"),
                   QStringLiteral("E1=44317") }
            << QStringLiteral("1,1:1,5");
        QTest::newRow("1900 date system: the leap day that never was, times, formats")
            << "d1900.xlsx" << TBuilder(WriteDates1900)
            << QStringList { QStringLiteral("A1=01.01.1900"), QStringLiteral("B1=28.02.1900"),
                   QStringLiteral("C1=29.02.1900"), QStringLiteral("D1=01.03.1900"),
                   QStringLiteral("E1=30.04.2024 23:59:58"), QStringLiteral("A2=12:00:00"),
                   QStringLiteral("B2=15.03.2023"), QStringLiteral("C2=01.01.1900 12:00:00"),
                   QStringLiteral("D2=0,15"), QStringLiteral("E2=45000"),
                   QStringLiteral("F2=45000"), QStringLiteral("G2=-3"),
                   QStringLiteral("H2=29.02.2024"), QStringLiteral("I2=29.02.2024 18:45:00") }
            << QStringLiteral("1,1:2,9");
        QTest::newRow("inline rich strings with a phonetic run")
            << "inlinerich.xlsx" << TBuilder(WriteInlineRich)
            << QStringList { QStringLiteral("A1=Простой"), QStringLiteral("B1=Жирный текст") }
            << QStringLiteral("1,1:1,2");
        QTest::newRow("shared rich runs, phonetic runs, escapes")
            << "sharedrich.xlsx" << TBuilder(WriteSharedRich)
            << QStringList { QStringLiteral("A1=Раскрашенная"), QStringLiteral("B1=первая"),
                   QStringLiteral("D1=\rперевод_x0041_ и 😀") }
            << QStringLiteral("1,1:1,4");
        QTest::newRow("rows and cells without references")
            << "sparserows.xlsx" << TBuilder(WriteSparseRows)
            << QStringList { QStringLiteral("A1=1"), QStringLiteral("B1=2"), QStringLiteral("B4=3"),
                   QStringLiteral("C4=4"), QStringLiteral("D5=5") }
            << QStringLiteral("1,1:5,4");
        QTest::newRow("formulas with cached values of every type")
            << "formulas.xlsx" << TBuilder(WriteFormulas)
            << QStringList { QStringLiteral("A1=2"), QStringLiteral("B1=аб"),
                   QStringLiteral("C1=TRUE"), QStringLiteral("D1=#DIV/0!"),
                   QStringLiteral("E1=#N/A") }
            << QStringLiteral("1,1:1,5");
        QTest::newRow("prefixed namespace, encoded target, references, CDATA, CR LF")
            << "odd.xlsx" << TBuilder(WriteOddMarkup)
            << QStringList { QStringLiteral("A1=АБ<&>\"'<сырой & текст>"),
                   QStringLiteral("B1=раз\nдва"), QStringLiteral("C1=42") }
            << QStringLiteral("1,1:1,3");
        QTest::newRow("strict namespaces")
            << "strict.xlsx" << TBuilder(WriteStrict)
            << QStringList { QStringLiteral("A1=строгий") } << QStringLiteral("1,1:1,1");
        QTest::newRow("macro workbook: first sheet by order")
            << "order.xlsm" << TBuilder(WriteSheetOrder)
            << QStringList { QStringLiteral("A1=первый") } << QStringLiteral("1,1:1,1");
    }

    // The texts are compared first, since a difference there says the most. The count then has to
    // equal the number of lines, which shows that the sheet counts no empty cell and has no value
    // outside its used range.
    void readsWorkbooksToTheirTexts()
    {
        QFETCH(QString, file);
        QFETCH(TBuilder, write);
        QFETCH(QStringList, cells);
        QFETCH(QString, range);
        QVERIFY(write(path(file)));
        const TXlsxSheet sheet = ReadXlsxFirstSheet(path(file));
        QCOMPARE(CellLines(sheet), cells);
        QCOMPARE(RangeText(sheet), range);
        QCOMPARE(sheet.CellCount(), qint64(cells.size()));
    }

    void keepsKindsNumbersAndSheetName()
    {
        QVERIFY(WriteLxwValues(path(QStringLiteral("kinds.xlsx"))));
        const TXlsxSheet sheet = ReadXlsxFirstSheet(path(QStringLiteral("kinds.xlsx")));
        QCOMPARE(sheet.Name(), QStringLiteral("Сотрудники"));
        QVERIFY(!sheet.Date1904());
        QCOMPARE(sheet.Kind(1, 1), TXlsxValueKind::Text);
        QCOMPARE(sheet.Kind(2, 2), TXlsxValueKind::Number);
        QCOMPARE(sheet.Number(2, 2), 1234.5);
        QCOMPARE(sheet.Kind(2, 3), TXlsxValueKind::Date);
        // Serials count days with 01.01.1900 as 1; the number stays available unconverted beside
        // the date text.
        QCOMPARE(sheet.Number(2, 3), 31123.0); // 17.03.1985
        QCOMPARE(sheet.Kind(3, 3), TXlsxValueKind::DateTime);
        QCOMPARE(sheet.Kind(4, 3), TXlsxValueKind::Time);
        QCOMPARE(sheet.Kind(2, 4), TXlsxValueKind::Boolean);
        QCOMPARE(sheet.Number(2, 4), 1.0);
        QCOMPARE(sheet.Kind(5, 2), TXlsxValueKind::Number); // a formula's cached number
        QCOMPARE(sheet.Kind(4, 1), TXlsxValueKind::Empty);
        QCOMPARE(sheet.Text(4, 1), QString());
        // A position far outside the used range is answered as an empty cell and not as an error.
        QCOMPARE(sheet.Kind(100, 100), TXlsxValueKind::Empty);

        QVERIFY(WriteFormulas(path(QStringLiteral("errors.xlsx"))));
        const TXlsxSheet errors = ReadXlsxFirstSheet(path(QStringLiteral("errors.xlsx")));
        QCOMPARE(errors.Kind(1, 4), TXlsxValueKind::Error);
        // An error value has a text, "#DIV/0!", but no number, and asking for one gives 0.
        QCOMPARE(errors.Number(1, 4), 0.0);
        QCOMPARE(errors.Kind(1, 6), TXlsxValueKind::Empty);

        QVERIFY(WriteDates1904(path(QStringLiteral("kinds1904.xlsx"))));
        QVERIFY(ReadXlsxFirstSheet(path(QStringLiteral("kinds1904.xlsx"))).Date1904());
    }

    void givesColumnWidths()
    {
        QVERIFY(WriteLxwSparse(path(QStringLiteral("widths.xlsx"))));
        const TXlsxSheet sheet = ReadXlsxFirstSheet(path(QStringLiteral("widths.xlsx")));
        // libxlsxwriter stores the width with the cell padding it adds
        QCOMPARE(sheet.ColumnWidth(3), 30.7109375);
        // libxlsxwriter reckons 7 pixels per character and 5 for padding: 5.5 characters are 39
        // pixels after rounding, 44 with padding, and 44 / 7 cut down to a multiple of 1/256 is
        // 6.28515625. The 30 above becomes 215 / 7 in the same way.
        QCOMPARE(sheet.ColumnWidth(5), 6.28515625);
        // One definition covers columns 5 to 7, so its last column must have the width as well;
        // columns 1 and 8 lie outside any definition and get the default of 8.43.
        QCOMPARE(sheet.ColumnWidth(5), sheet.ColumnWidth(7));
        QCOMPARE(sheet.ColumnWidth(1), 8.43);
        QCOMPARE(sheet.ColumnWidth(8), 8.43);

        // The sheet's own default takes the place of 8.43 for column 1, while the width set for
        // column 2 goes before that default.
        QVERIFY(WriteParts(path(QStringLiteral("defaultwidth.xlsx")),
            WorkbookParts(KTest::SheetXml("<row><c><v>1</v></c></row>",
                "<sheetFormatPr defaultColWidth=\"12.5\"/><cols><col min=\"2\" max=\"2\" "
                "width=\"3\"/></cols>"))));
        const TXlsxSheet other = ReadXlsxFirstSheet(path(QStringLiteral("defaultwidth.xlsx")));
        QCOMPARE(other.ColumnWidth(1), 12.5);
        QCOMPARE(other.ColumnWidth(2), 3.0);
    }

    void emptySheetHasNoRange()
    {
        // The sheet has a row and a cell, but the cell carries only a style. That makes the sheet
        // empty, with a range of zeros and not one that starts at B3.
        QVERIFY(WriteParts(path(QStringLiteral("empty.xlsx")),
            WorkbookParts(KTest::SheetXml("<row r=\"3\"><c r=\"B3\" s=\"0\"/></row>"))));
        const TXlsxSheet sheet = ReadXlsxFirstSheet(path(QStringLiteral("empty.xlsx")));
        QVERIFY(sheet.IsEmpty());
        QCOMPARE(RangeText(sheet), QStringLiteral("0,0:0,0"));
        QCOMPARE(sheet.Text(3, 2), QString());
    }

    void readsFromADevice()
    {
        QVERIFY(WriteLxwRich(path(QStringLiteral("device.xlsx"))));
        QFile f(path(QStringLiteral("device.xlsx")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QBuffer buffer;
        // QBuffer accepts new data only while it is closed, so this has to come before open().
        buffer.setData(f.readAll());
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const TXlsxSheet sheet = ReadXlsxFirstSheet(buffer, QStringLiteral("в памяти"));
        QCOMPARE(sheet.Text(1, 1), QStringLiteral("Главный инженер проекта"));
    }

    void reportsProgressByRows()
    {
        // Each row holds one cell with its own number, and the dimension element announces 20000
        // rows; that figure is what the callback receives as the expected count.
        QByteArray cells;
        for (int r = 1; r <= 20000; ++r)
            cells += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                + "\"><v>" + QByteArray::number(r) + "</v></c></row>";
        QVERIFY(WriteParts(path(QStringLiteral("progress.xlsx")),
            WorkbookParts(KTest::SheetXml(cells, "<dimension ref=\"A1:A20000\"/>"))));
        QList<QPair<int, int>> calls;
        const TXlsxSheet sheet = ReadXlsxFirstSheet(path(QStringLiteral("progress.xlsx")),
            TXlsxLimits(), [&](int row, int expected) { calls << qMakePair(row, expected); });
        QCOMPARE(sheet.LastRow(), 20000);
        // The callback comes at row 1 and then every 4096 rows: 1 + 4 * 4096 = 16385 is the last
        // one, as the next, 20481, lies past the end. There is no final call for row 20000.
        QCOMPARE(calls.size(), 5); // rows 1, 4097, 8193, 12289, 16385
        QCOMPARE(calls.first(), qMakePair(1, 20000));
        QCOMPARE(calls.last(), qMakePair(16385, 20000));
    }

    void dateTextsOfSerials_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        // The kind travels as an int and is cast back in the test, so the enumeration need not be
        // known to Qt's type system.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const int date = int(TXlsxValueKind::Date);
        const int time = int(TXlsxValueKind::Time);
        QTest::newRow("first day") << 1.0 << false << date << QStringLiteral("01.01.1900");
        QTest::newRow("day before the leap day")
            << 59.0 << false << date << QStringLiteral("28.02.1900");
        QTest::newRow("the leap day") << 60.0 << false << date << QStringLiteral("29.02.1900");
        QTest::newRow("day after") << 61.0 << false << date << QStringLiteral("01.03.1900");
        // A whole part of 0 is no date, so only the time is given although the kind asks for a
        // date. The next row is the reverse: kind Time, but with a whole day in the value, so the
        // date is shown too.
        QTest::newRow("time of day 0") << 0.75 << false << date << QStringLiteral("18:00:00");
        QTest::newRow("time past a day")
            << 1.25 << false << time << QStringLiteral("01.01.1900 06:00:00");
        // The value is less than a hundredth of a second short of 45000. Rounding to seconds has
        // to carry over into the date, or the text would be the day before.
        QTest::newRow("rounds to the next day")
            << 44999.9999999 << false << date << QStringLiteral("15.03.2023");
        QTest::newRow("last day") << 2958465.0 << false << date << QStringLiteral("31.12.9999");
        // Past 31.12.9999, as below zero, there is no date text, and the result is an empty
        // string.
        QTest::newRow("past the last day") << 2958466.0 << false << date << QString();
        QTest::newRow("negative") << -1.0 << false << date << QString();
        QTest::newRow("1904 day 0") << 0.0 << true << date << QStringLiteral("01.01.1904");
        QTest::newRow("1904 time") << 0.5 << true << time << QStringLiteral("12:00:00");
        // Days count from 0 here: 31 in January and 29 in February make 60, so serial 60 is the
        // first of March, and the real 29.02.1904 is serial 59.
        QTest::newRow("1904 has no leap day")
            << 60.0 << true << date << QStringLiteral("01.03.1904");
    }

    void dateTextsOfSerials()
    {
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(XlsxSerialDateText(serial, date1904, TXlsxValueKind(kind)), text);
    }

    // ---- what is not a workbook --------------------------------------------------------------

    void refusesWhatIsNoXlsxWorkbook_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<TBuilder>("write");
        QTest::addColumn<QString>("expected");
        // The data is captured by copy because the builder runs only after this function has
        // returned.
        const auto bytes = [](const QByteArray &data) {
            return TBuilder([data](const QString &p) {
                QFile f(p);
                return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
            });
        };
        // The lengths are given explicitly since the strings contain zero bytes, at which a length
        // taken from the literal would stop. The name "Workbook" in two-byte characters takes 16
        // bytes and begins at 8 + 504 = 512.
        QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        ole += QByteArray(504, '\0') + QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16)
            + QByteArray(3000, '\0');
        // Starts with the same eight bytes as the file above, but the name inside is another one.
        // The two must be told apart by it, as they lead to different messages.
        QByteArray protectedBook("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        protectedBook += QByteArray(1000, '\0')
            + QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32)
            + QByteArray(100, '\0');
        const QString saveAs = QStringLiteral("сохраните в формате «Книга Excel (*.xlsx)»");
        QTest::newRow("binary .xls")
            << "old.xls" << bytes(ole)
            << QStringLiteral("книга старого формата Microsoft Excel (.xls)");
        // Each row checks for one phrase, so the same bytes are tested twice: once for what the
        // file is, once for the advice on what to do.
        QTest::newRow(".xls says to save as .xlsx") << "old2.xls" << bytes(ole) << saveAs;
        QTest::newRow("password-protected workbook")
            << "locked.xlsx" << bytes(protectedBook) << QStringLiteral("защищена паролем");
        QTest::newRow("CSV text") << "list.xlsx" << bytes("ФИО;Дата\nИванов;01.01.1990\n")
                                  << QStringLiteral(
                                         "не является книгой Microsoft Excel в формате .xlsx");
        QTest::newRow("empty file") << "empty.xlsx" << bytes(QByteArray()) << saveAs;
        QTest::newRow("binary .xlsb") << "book.xlsb" << TBuilder([](const QString &p) {
            QList<TZipEntry> parts = WorkbookParts(QByteArray());
            parts.removeIf([](const TZipEntry &e) { return e.Name == u"xl/workbook.xml"; });
            // The index is applied after the removal above and must hit the part that names the
            // workbook. The file is then a whole package whose main part is binary instead of XML.
            parts[1].Data.replace("xl/workbook.xml", "xl/workbook.bin");
            parts << TZipEntry { QStringLiteral("xl/workbook.bin"), QByteArray(64, '\x02') };
            return KTest::WriteZip(p, parts);
        }) << QStringLiteral("сохранена в двоичном формате (.xlsb)");
        QTest::newRow("spreadsheet of another program")
            << "table.ods" << TBuilder([](const QString &p) {
                   // Being a readable ZIP is not enough: this one has no workbook part, and the
                   // user still gets the advice to save it as .xlsx.
                   return KTest::WriteZip(p,
                       { { QStringLiteral("mimetype"),
                             "application/vnd.oasis.opendocument.spreadsheet", true },
                           { QStringLiteral("content.xml"), "<office:document-content/>" } });
               })
            << saveAs;
        QTest::newRow("chart sheet first") << "chart.xlsx" << TBuilder([](const QString &p) {
            TWorkbookShape shape;
            QList<TZipEntry> parts = WorkbookParts(KTest::SheetXml(QByteArray()), shape);
            // Only the type of the relationship changes; the sheet part stays valid. The refusal
            // therefore has to come from the declared type, and its message names the sheet.
            parts[3].Data.replace("relationships/worksheet", "relationships/chartsheet");
            return KTest::WriteZip(p, parts);
        }) << QStringLiteral("первый лист книги «Лист1» — не таблица с данными");
    }

    void refusesWhatIsNoXlsxWorkbook()
    {
        QFETCH(QString, file);
        QFETCH(TBuilder, write);
        QFETCH(QString, expected);
        QVERIFY(write(path(file)));
        try {
            ReadXlsxFirstSheet(path(file));
            QFAIL("read");
        } catch (const EXlsxLimitError &e) {
            // A limit error would be the wrong kind here: these files are to be refused for what
            // they are, not for their size. The handler stands first so that the one below cannot
            // take such an error.
            QFAIL(qPrintable(e.message()));
        } catch (const EXlsxError &e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            QVERIFY2(e.message().contains(path(file)), qPrintable(e.message()));
        }
    }

    void refusesMissingFile()
    {
        try {
            // The message is compared whole, so it must name the full path and say that the file
            // is not there, not that it is no workbook.
            ReadXlsxFirstSheet(path(QStringLiteral("нет такого.xlsx")));
            QFAIL("read");
        } catch (const EXlsxError &e) {
            QCOMPARE(e.message(),
                QStringLiteral("Файл \"%1\" не найден.")
                    .arg(path(QStringLiteral("нет такого.xlsx"))));
        }
    }

    // ---- hostile files ---------------------------------------------------------------------

    void refusesHostileFilesWithinMemory_data()
    {
        // The table carries only the position, and the test calls HostileCases() again to fetch
        // the case. The list must therefore come out in the same order on every call.
        QTest::addColumn<int>("index");
        const QList<KTest::THostileCase> cases = KTest::HostileCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(cases.at(i).Name)) << i;
    }

    void refusesHostileFilesWithinMemory()
    {
        QFETCH(int, index);
        const KTest::THostileCase c = KTest::HostileCases().at(index);
        const QString file = path(QStringLiteral("hostile%1.xlsx").arg(index));
        QVERIFY(c.Write(file));
        // A crash or a runaway allocation then ends only the child, and the test goes on to report
        // it.
        const TChildRead read = ReadInChild(file);
        QVERIFY2(read.Exited, "the reading process crashed");
        // A file stopped by a limit and one refused as damaged must be told apart, so being
        // refused for the wrong reason fails as well.
        QCOMPARE(read.Outcome, c.Limit ? 2 : 1);
        QVERIFY2(read.Message.contains(c.Expected), qPrintable(read.Message));
        QVERIFY2(read.Message.startsWith(QStringLiteral("Книга \"%1\"").arg(file)),
            qPrintable(read.Message));
        // Both figures are in kilobytes, so the bound is 204800, or 200 MB above what the child
        // held before it began to read.
        QVERIFY2(read.GrowthKb < 200 * 1024, qPrintable(QString::number(read.GrowthKb)));
        // Frees the disk space before the next case; after a failed check this line is not
        // reached, and the file goes with the temporary directory.
        QFile::remove(file);
    }

    // A sheet just within the limits is read whole.
    void readsUpToTheLimits()
    {
        const QString file = path(QStringLiteral("last-row.xlsx"));
        // The rows have no references, so they number themselves from 1 up to 1048576, the last
        // row an .xlsx sheet can have.
        QVERIFY(
            KTest::WriteRepeatedSheet(file, QByteArray(), "<row><c><v>1</v></c></row>", 1048576));
        const TChildRead read = ReadInChild(file);
        QCOMPARE(read.Outcome, 0);
        // On success the child's message is the cell count: one cell per row, so none was dropped
        // on the way to the last row.
        QCOMPARE(read.Message, QStringLiteral("1048576"));
        QVERIFY2(read.GrowthKb < 200 * 1024, qPrintable(QString::number(read.GrowthKb)));
    }
};

// The moc file is included below because a class with Q_OBJECT is defined in this .cpp and its
// generated code needs that definition.
KADRIX_TEST_MAIN(TestXlsxReader)
#include "tst_xlsxreader.moc"
