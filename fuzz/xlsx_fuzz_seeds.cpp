// Writes the seed inputs of the reader's fuzz target into a folder: whole workbooks (stored and
// deflated) and the XML of single parts, each behind the byte that tells the target what it is.

#include "../tests/datatools/XlsxTestKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Puts the mode byte in front of the content. The fuzz target takes that byte modulo 6: 0 is a
// whole workbook, 1 to 5 the XML of one part. A short write counts as failure, hence the size plus
// one.
bool Save(const QString &folder, const QString &name, char mode, const QByteArray &bytes)
{
    QFile f(QDir(folder).filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(1, mode) + bytes) == bytes.size() + 1;
}

QByteArray Sheet()
{
    // Covers the forms a cell can take: shared, inline and formula strings, a boolean, an error,
    // numbers and an ISO date. The second row and its cells carry no references, so their place
    // follows from what precedes them, and the last row jumps to 9.
    return KTest::SheetXml(
        "<row r=\"1\" spans=\"1:5\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
        "s=\"1\"><v>45000.5</v>"
        "</c><c r=\"C1\" t=\"inlineStr\"><is><r><t>ра</t></r><r><t>з</t></r></is></c>"
        "<c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>"
        "<row><c><v>-1.5E-3</v></c><c t=\"str\"><f>A1</f><v>_x000D_&amp;&#1040;</v></c>"
        "<c t=\"d\"><v>2024-02-29T10:00:00</v></c></row><row r=\"9\"><c r=\"C9\" "
        "s=\"2\"><v>0.25</v></c></row>",
        "<dimension ref=\"A1:E9\"/><sheetFormatPr defaultColWidth=\"10\"/><cols><col min=\"1\" "
        "max=\"2\" width=\"20.5\"/></cols>");
}

QByteArray Strings()
{
    // Four entries: a plain text, one of two runs with a phonetic part, an empty one and a CDATA
    // section. The sheet's A1 refers to the first by index 0.
    return KTest::SharedStringsXml(
        "<si><t>первая</t></si><si><r><rPr><b/></rPr><t>вто</t></r><r><t "
        "xml:space=\"preserve\">рая </t></r><rPh><t>x</t></rPh></si><si/>"
        "<si><t><![CDATA[<c>]]></t></si>");
}

QByteArray Styles()
{
    return KTest::StylesXml({ 0, 14, 21, 164 }, { { 164, "dd/mm/yyyy\\ hh:mm;@" } });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: xlsx_fuzz_seeds <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QTemporaryDir dir;
    KTest::TWorkbookShape shape;
    shape.SharedStrings = Strings();
    shape.Styles = Styles();
    // Once a step fails, the && chains skip all later writing and the program returns 1.
    bool ok = true;
    for (const bool stored : { true, false }) {
        QList<KTest::TZipEntry> parts = KTest::WorkbookParts(Sheet(), shape);
        for (KTest::TZipEntry &e : parts)
            e.Stored = stored;
        const QString file = dir.filePath(QStringLiteral("book.xlsx"));
        ok = ok && KTest::WriteZip(file, parts);
        QFile f(file);
        ok = ok && f.open(QIODevice::ReadOnly)
            && Save(folder,
                stored ? QStringLiteral("book-stored") : QStringLiteral("book-deflated"), 0,
                f.readAll());
    }
    // The same parts once more, now for their XML alone.
    const QList<KTest::TZipEntry> parts = KTest::WorkbookParts(Sheet(), shape);
    ok = ok && Save(folder, QStringLiteral("sheet"), 1, Sheet());
    ok = ok && Save(folder, QStringLiteral("strings"), 2, Strings());
    ok = ok && Save(folder, QStringLiteral("styles"), 3, Styles());
    for (const KTest::TZipEntry &e : parts) {
        if (e.Name == u"xl/workbook.xml")
            ok = ok && Save(folder, QStringLiteral("workbook"), 4, e.Data);
        // There can be several .rels parts; the size in the name keeps those of different length
        // from overwriting each other.
        if (e.Name.endsWith(u".rels"))
            ok = ok
                && Save(
                    folder, QStringLiteral("rels-") + QString::number(e.Data.size()), 5, e.Data);
    }
    return ok ? 0 : 1;
}
