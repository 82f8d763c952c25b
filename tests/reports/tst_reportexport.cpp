// The outputs of a prepared report, each read back by another program: PDF with pdftotext and
// pdffonts (every font embedded), HTML, the ODF text document and the workbook with Python's
// zipfile, XML and openpyxl, CSV with Python's csv module, plain text, PNG and JPEG pages; files
// private to their owner and written whole or not at all; a prepared report saved and opened.

#include "ReportsTestKit.h"
#include "RptEngine.h"
#include "RptExport.h"
#include "RptRender.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace KTest;

namespace {

// An absolute path, unlike pdftotext, pdffonts and pdfinfo below, which are looked up through
// PATH.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Staff by team with a frame, a filled title and a number per row.
TRptReport staffReport()
{
    TRptReport r;
    r.HasTitle = true;
    TRptObject title = Text(QStringLiteral("Title"), QStringLiteral("Сотрудники по бригадам"));
    title.Font.Size = 14;
    title.Font.Bold = true;
    title.HAlign = TRptHAlign::Center;
    title.Fill = QColor(0xE8, 0xEE, 0xF8);
    title.Height = 9;
    r.Title = Band(TRptBandKind::ReportTitle, QStringLiteral("TitleBand"), 12, { title });
    // A line object of zero height is a horizontal rule, its thickness taken from Frame.Width. The
    // HTML test looks for this rule as a line element.
    TRptObject line;
    line.Kind = TRptObjectKind::Line;
    line.Name = QStringLiteral("Rule");
    line.Top = 10;
    line.Width = 170;
    line.Height = 0;
    line.Frame.Width = 0.4;
    r.Title.Objects << line;
    TRptDataBand data;
    data.DataSet = QStringLiteral("staff");
    // The two cells of a row touch: the name starts at 10 and is 80 wide, so it ends at 90, where
    // the age begins. The CSV and workbook tests expect exactly these two values in a row, in this
    // order.
    TRptObject fio = Text(QStringLiteral("Fio"), QStringLiteral("[staff.\"fio\"]"), 10, 80);
    fio.Frame.SetAll(true);
    TRptObject age = Text(QStringLiteral("Age"), QStringLiteral("[staff.\"age\"]"), 90, 20);
    age.HAlign = TRptHAlign::Right;
    age.Frame.SetAll(true);
    data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 5, { fio, age });
    TRptGroup team;
    team.Condition = QStringLiteral("staff.\"team\"");
    TRptObject head = Text(QStringLiteral("Team"), QStringLiteral("Бригада «[staff.\"team\"]»"));
    head.Font.Bold = true;
    team.Header = Band(TRptBandKind::GroupHeader, QStringLiteral("TeamHeader"), 7, { head });
    // COUNT() in a group footer covers the rows of that team; the PDF test compares it with a
    // count made straight from StaffRows().
    team.Footer = Band(TRptBandKind::GroupFooter, QStringLiteral("TeamFooter"), 7,
        { Text(QStringLiteral("Count"), QStringLiteral("Итого в бригаде: [COUNT()]")) });
    data.Groups << team;
    r.Data << data;
    r.HasPageFooter = true;
    r.PageFooter = Band(TRptBandKind::PageFooter, QStringLiteral("Foot"), 6,
        { Text(QStringLiteral("PageNo"), QStringLiteral("Страница [Page] из [TotalPages]")) });
    return r;
}

// Runs a program without a shell, so arguments need no quoting, and returns its standard output
// followed by its error output, which puts a tool's complaint into the failure message. If the
// program doesn't finish within 60 seconds, or can't be started, the fixed text comes back and
// exitCode keeps the caller's value.
QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("(timed out)");
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput())
        + QString::fromUtf8(p.readAllStandardError());
}

// Readable and writable by its owner, by nobody else.
bool privateFile(const QString &file)
{
    const QFileDevice::Permissions p = QFileInfo(file).permissions();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    // Mode 0600 passes, while 0640 fails because ReadGroup is among the bits that must be clear.
    // The owner's execute bit is not looked at.
    return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
}

// Runs a script given as text; args reach it as sys.argv[1] and on. A failed assert or uncaught
// exception makes Python exit with a nonzero code, and the result then starts with "(failed)"
// followed by the traceback. Callers test for that prefix before they read the output.
QString python(const QString &script, const QStringList &args)
{
    // Starts as a failure, because run() leaves it alone when the program never finishes.
    int code = -1;
    const QString out = run(kPython, QStringList { QStringLiteral("-c"), script } + args, &code);
    return code == 0 ? out : QStringLiteral("(failed) ") + out;
}

} // namespace

// Each test function, and each data row, gets a new database and a newly prepared document from
// init(), and the tests only export or save that document and read the result back.
class TestReportExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKQuery> m_staff;
    std::unique_ptr<TRptDocument> m_doc;
    // Lives as long as the test object, so files of earlier tests and data rows are still there
    // when later ones run. File names must therefore differ wherever a test looks at what the
    // directory holds.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        CreateStaffTable(*m_conn);
        m_staff = StaffQuery(*m_conn);
        // The engine is gone when init() returns, so the tests work from the prepared document
        // alone.
        TRptEngine engine;
        engine.SetDataSets({ m_staff.get() });
        engine.SetReportName(QStringLiteral("Сотрудники"));
        m_doc = engine.Prepare(staffReport());
        // The picture test reads the second file of the list, and page breaks can only be checked
        // when there is more than one page.
        QVERIFY(m_doc->PageCount() >= 2);
    }
    // Releases things in the reverse of the order init() made them: the query works on the
    // connection, and the connection on the database.
    void cleanup()
    {
        m_doc.reset();
        m_staff.reset();
        m_conn.reset();
        m_db.reset();
    }

    // Every employee, every team's count and every page number is in the PDF's text, and every
    // font it uses is embedded.
    void pdfHoldsTheTextsWithFontsEmbedded()
    {
        const QString file = path(QStringLiteral("staff.pdf"));
        TRptExportOptions options;
        options.Subject = QStringLiteral("Список сотрудников");
        // A format that makes one file returns a list with just the path it was given.
        QCOMPARE(
            ExportRptDocument(*m_doc, TRptExportFormat::Pdf, file, options), QStringList { file });
        // The dash sends the text to standard output; -layout keeps words that share a line on the
        // page together in the output.
        const QString text = run(
            QStringLiteral("pdftotext"), { QStringLiteral("-layout"), file, QStringLiteral("-") });
        for (const TStaffRow &row : StaffRows())
            QVERIFY2(text.contains(row.fio), qPrintable(row.fio));
        QMap<QString, int> counts;
        for (const TStaffRow &row : StaffRows())
            ++counts[row.team];
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
            QVERIFY(text.contains(QStringLiteral("Бригада «%1»").arg(it.key())));
            QVERIFY(text.contains(QStringLiteral("Итого в бригаде: %1").arg(it.value())));
        }
        // One arg() fills both places of %1, so with 3 pages this looks for "Страница 3 из 3", the
        // footer of the last page.
        QVERIFY(text.contains(QStringLiteral("Страница %1 из %1").arg(m_doc->PageCount())));
        const QString fonts = run(QStringLiteral("pdffonts"), { file });
        // pdffonts prints a line of column names and a line of dashes before the fonts; both are
        // dropped.
        const QStringList lines = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
        // Without this check a failed run or a PDF with no fonts would pass, since the loop would
        // have nothing to test.
        QVERIFY2(!lines.isEmpty(), qPrintable(fonts));
        for (const QString &line : lines) {
            // Columns are counted from the end because the font type may hold spaces. "ABCDEF+Sans
            // CID TrueType Identity-H yes yes yes 12 0" gives 9 columns, and index 9 - 5 = 4 is
            // the first "yes", the embedded flag.
            const QStringList columns = line.simplified().split(u' ');
            // name type [encoding] emb sub uni object id
            QVERIFY2(columns.size() >= 5 && columns.at(columns.size() - 5) == QLatin1String("yes"),
                qPrintable(line));
        }
        const QString info = run(QStringLiteral("pdfinfo"), { file });
        // The newline after the number keeps a count of 2 from matching 20.
        QVERIFY2(info.contains(
                     QRegularExpression(QStringLiteral("Pages:\\s+%1\n").arg(m_doc->PageCount()))),
            qPrintable(info));
        // This is the report name that init() gave the engine; the export options here set only
        // the subject.
        QVERIFY2(info.contains(QStringLiteral("Сотрудники")), qPrintable(info));
        // The subject is looked for in the XMP metadata, which pdfinfo prints only with -meta.
        const QString meta = run(QStringLiteral("pdfinfo"), { QStringLiteral("-meta"), file });
        QVERIFY2(meta.contains(QStringLiteral("Список сотрудников")), qPrintable(meta));
        QVERIFY(privateFile(file));
    }

    void htmlHoldsEveryPage()
    {
        const QString file = path(QStringLiteral("staff.html"));
        ExportRptDocument(*m_doc, TRptExportFormat::Html, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        QCOMPARE(html.count(QStringLiteral("<div class=\"page\"")), m_doc->PageCount());
        QVERIFY(html.contains(QStringLiteral("Бригада «Альфа»")));
        QVERIFY(html.contains(QStringLiteral("<line ")));
        // The name has to be the whole content of a paragraph, so one split into several elements
        // would not be found.
        for (const TStaffRow &row : StaffRows())
            QVERIFY(html.contains(QStringLiteral("<p>%1</p>").arg(row.fio)));
    }

    // The ODF document: "mimetype" first and stored, a manifest, content.xml well formed with a
    // page break before each page after the first and every text in a frame.
    void odtIsAValidTextDocument()
    {
        const QString file = path(QStringLiteral("staff.odt"));
        ExportRptDocument(*m_doc, TRptExportFormat::Odt, file);
        // testzip() returns None when every entry's checksum is right. The script prints the
        // number of paragraphs directly under office:text, then the text of each text box at any
        // depth, with nested spans joined.
        const QString out = python(QStringLiteral(R"(
import sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
first = z.infolist()[0]
assert first.filename == 'mimetype' and first.compress_type == zipfile.ZIP_STORED, first
assert z.read('mimetype') == b'application/vnd.oasis.opendocument.text'
ns = {'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0',
      'draw': 'urn:oasis:names:tc:opendocument:xmlns:drawing:1.0',
      'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
      'manifest': 'urn:oasis:names:tc:opendocument:xmlns:manifest:1.0'}
manifest = ET.fromstring(z.read('META-INF/manifest.xml'))
paths = [e.get('{%s}full-path' % ns['manifest']) for e in manifest]
assert '/' in paths and 'content.xml' in paths and 'styles.xml' in paths, paths
ET.fromstring(z.read('styles.xml'))
content = ET.fromstring(z.read('content.xml'))
body = content.find('office:body/office:text', ns)
pages = body.findall('text:p', ns)
frames = [''.join(p.itertext()) for p in body.iter('{%s}text-box' % ns['draw'])]
print(len(pages))
print('\n'.join(frames))
)"),
            { file });
        QVERIFY2(!out.startsWith(QStringLiteral("(failed)")), qPrintable(out));
        const QStringList lines = out.split(u'\n');
        // Each page is one top-level paragraph, so their number must equal the page count.
        QCOMPARE(lines.value(0).toInt(), m_doc->PageCount());
        // The list is searched for a whole line, so a frame must hold the name and nothing else.
        for (const TStaffRow &row : StaffRows())
            QVERIFY2(lines.contains(row.fio), qPrintable(row.fio));
        QVERIFY(lines.contains(QStringLiteral("Бригада «Гамма»")));
    }

    // The workbook: a row per line of the report, names as texts and ages as numbers.
    void workbookHoldsTypedCells()
    {
        const QString file = path(QStringLiteral("staff.xlsx"));
        ExportRptDocument(*m_doc, TRptExportFormat::Xlsx, file);
        // Empty cells are skipped, so columns that only serve the layout don't matter. Each value
        // is printed with its Python type in front, which tells a number from digits stored as
        // text.
        const QString out = python(QStringLiteral(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(values_only=True):
    cells = [c for c in row if c is not None]
    if cells:
        print('|'.join('%s:%s' % (type(c).__name__, c) for c in cells))
)"),
            { file });
        QVERIFY2(!out.startsWith(QStringLiteral("(failed)")), qPrintable(out));
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        // An employee aged 40 must give a line ending in "|int:40"; an age written as text would
        // give "str:40" and fail. The output in the failure message is cut to 2000 characters.
        for (const TStaffRow &row : StaffRows())
            QVERIFY2(lines.contains(QStringLiteral("str:%1|int:%2").arg(row.fio).arg(row.age)),
                qPrintable(row.fio + u'\n' + out.left(2000)));
        QVERIFY(lines.contains(QStringLiteral("str:Сотрудники по бригадам")));
        QVERIFY(privateFile(file));
        // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
        QVERIFY(QDir(m_dir.path())
                    .entryList(QDir::Hidden | QDir::Files)
                    .filter(QStringLiteral(".tmp"))
                    .isEmpty());
    }

    void csvAndTextHoldTheRows()
    {
        const QString csvFile = path(QStringLiteral("staff.csv"));
        ExportRptDocument(*m_doc, TRptExportFormat::Csv, csvFile);
        // utf-8-sig drops a byte order mark if there is one, which would otherwise stick to the
        // first field; newline='' leaves line ends to the csv module.
        const QString out = python(QStringLiteral(R"(
import sys, csv
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    for row in csv.reader(f, delimiter=';'):
        print('|'.join(row))
)"),
            { csvFile });
        QVERIFY2(!out.startsWith(QStringLiteral("(failed)")), qPrintable(out));
        const QStringList rows = out.split(u'\n', Qt::SkipEmptyParts);
        for (const TStaffRow &row : StaffRows())
            QVERIFY(rows.contains(QStringLiteral("%1|%2").arg(row.fio).arg(row.age)));

        const QString textFile = path(QStringLiteral("staff.txt"));
        ExportRptDocument(*m_doc, TRptExportFormat::Text, textFile);
        QFile f(textFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Form feeds stand between pages and not after the last, so 3 pages have 2.
        QCOMPARE(text.count(u'\f'), m_doc->PageCount() - 1);
        for (const TStaffRow &row : StaffRows())
            QVERIFY(text.contains(row.fio));
        QVERIFY(text.contains(QStringLiteral("Итого в бригаде:")));
    }

    void picturesOfEveryPage_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << int(TRptExportFormat::Png) << QStringLiteral("page.png");
        QTest::newRow("jpeg") << int(TRptExportFormat::Jpeg) << QStringLiteral("page.jpg");
    }
    void picturesOfEveryPage()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        TRptExportOptions options;
        // At 72 dpi a pixel is one point. An A4 page of 210 x 297 mm is 595.28 x 841.89 points,
        // which rounded up gives the 596 x 842 expected below.
        options.ImageDpi = 72;
        const QStringList files
            = ExportRptDocument(*m_doc, TRptExportFormat(format), path(name), options);
        QCOMPARE(files.size(), m_doc->PageCount());
        // Files come back in page order, and the second one gets its number before the suffix:
        // page.png becomes page_2.png.
        QCOMPARE(QFileInfo(files.at(1)).fileName(),
            QFileInfo(name).completeBaseName() + QStringLiteral("_2.") + QFileInfo(name).suffix());
        QImageReader reader(files.at(0));
        QCOMPARE(reader.size(), QSize(596, 842));
        // Saved for the PNG row only, and rendered from the document itself, not taken from the
        // exported file.
        if (TRptExportFormat(format) == TRptExportFormat::Png)
            QVERIFY(
                SaveShot(RenderRptPageImage(*m_doc, 0, 110), QStringLiteral("export-page1.png")));
        // A range of a single page keeps the plain name without a number. The "one_" prefix keeps
        // it apart from the files made above.
        options.FirstPage = 1;
        options.LastPage = 1;
        QCOMPARE(ExportRptDocument(*m_doc, TRptExportFormat(format),
                     path(QStringLiteral("one_") + name), options),
            QStringList { path(QStringLiteral("one_") + name) });
    }

    // A stopped export leaves the file that was there untouched, for every format.
    void stoppedExportKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("format");
        // The rows come from the exporter's own list, so a format added there is tested here as
        // well.
        for (const TRptExportFormatInfo &info : RptExportFormats())
            QTest::newRow(qPrintable(info.Extension)) << int(info.Format);
    }
    void stoppedExportKeepsTheOldFile()
    {
        QFETCH(int, format);
        const QString file = path(
            QStringLiteral("kept.") + RptExportFormatInfo(TRptExportFormat(format)).Extension);
        {
            // The inner block closes the file, so "old" is on disk before the export starts.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        TRptExportOptions options;
        // Answers false from page number 1 on, which has to end the export with EAbort; any other
        // exception escapes the catch below and fails the test.
        options.OnPage = [](int page) { return page < 1; };
        bool stopped = false;
        try {
            ExportRptDocument(*m_doc, TRptExportFormat(format), file, options);
        } catch (const EAbort &) {
            stopped = true;
        }
        QVERIFY(stopped);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        // No temporary file and no numbered picture is left beside it.
        const QString ext = QFileInfo(file).suffix();
        // The directory still holds the kept files of earlier rows, so the check filters by this
        // row's extension. The filter matches part of a name, so a leftover such as "kept.pdf.tmp"
        // would make the list longer than one.
        const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(
            left.filter(QStringLiteral("kept.") + ext), QStringList { QFileInfo(file).fileName() });
        QCOMPARE(left.filter(QStringLiteral("kept_")), QStringList());
    }

    void unwritablePlaceIsReported()
    {
        bool reported = false;
        try {
            // Directories can't be created under /proc even by root, so the failure doesn't depend
            // on who runs the test.
            ExportRptDocument(
                *m_doc, TRptExportFormat::Pdf, QStringLiteral("/proc/no/such/dir/x.pdf"));
        } catch (const ERptError &e) {
            reported = e.message().startsWith(QStringLiteral("Не удалось записать файл"));
        }
        QVERIFY(reported);
    }

    void preparedReportSavedAndOpened()
    {
        const QByteArray saved = m_doc->Save();
        const auto read = TRptDocument::Load(saved, QStringLiteral("a.krd"));
        QCOMPARE(read->PageCount(), m_doc->PageCount());
        QCOMPARE(DocumentTexts(*read), DocumentTexts(*m_doc));
        QCOMPARE(read->Outline.size(), m_doc->Outline.size());
        // Saving the opened copy must give the same bytes, which also covers saved data that the
        // comparisons above don't look at.
        QCOMPARE(read->Save(), saved);

        // Three kinds of damage: bytes that were never a report, a file cut in half, and a real
        // file whose first nine bytes are replaced. The explicit length makes the replacement
        // exactly as long as the part that mid(9) leaves out.
        const QList<QByteArray> damaged { QByteArray("garbage"), saved.left(saved.size() / 2),
            QByteArray(QByteArray("KRPD\x01\x7f\xff\xff\xff", 9) + saved.mid(9)) };
        for (const QByteArray &bad : damaged) {
            bool refused = false;
            try {
                TRptDocument::Load(bad, QStringLiteral("a.krd"));
            } catch (const ERptError &e) {
                // The message must name the file as it was passed to Load(). Only ERptError is
                // caught, so damaged data that led to another exception would fail the test.
                refused = e.message().startsWith(
                    QStringLiteral("Файл подготовленного отчета \"a.krd\""));
            }
            QVERIFY(refused);
        }
    }
};

// Stands after the class together with the moc include: a Q_OBJECT class defined in a .cpp file
// needs its generated code compiled in the same file.
KADRIX_DB_TEST_MAIN(TestReportExport)
#include "tst_reportexport.moc"
