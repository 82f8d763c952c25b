// Reading speed of the workbook reader over a 100,000-row × 31-column workbook written by
// libxlsxwriter in the run, beside python3-openpyxl in read-only mode on the same file; and the
// time and memory of refusing each hostile file of the reader's tests.
//
// Every phase runs in a child process of its own (this program started again with --child, or
// the Python interpreter), so that its peak resident set size is its own. Each phase runs --runs
// times; the report shows the median time of the phase's work (not the process start) and the
// median peak memory, also above an idle child.

#include "BenchSupport.h"

#include "XlsxReader.h"
#include "XlsxTestKit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <xlsxwriter.h>

namespace {

// Sets both the columns written and the figure in the report's heading. With the default 100,000
// rows and the header row, the sheet holds 100,001 × 31 = 3,100,031 cells, all of them filled.
constexpr int kColumns = 31;

// Ends the whole process with code 2, which main does not otherwise return. In a child the message
// reaches the parent through standard error, and Measure repeats it before failing in turn.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_xlsxread: %s\n", message.toUtf8().constData());
    std::exit(2);
}

// ---- the workbook ------------------------------------------------------------------------------

// A register's sheet: a header row, then rows of names, texts, dates and numbers much as an
// agency's list of employees has them (14 text, 8 date and 9 number columns).
bool WriteBenchWorkbook(const QString &path, int rows)
{
    static const char *const surnames[] = { "Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов",
        "Попов", "Васильев", "Соколов", "Михайлов", "Новиков", "Фёдоров", "Морозов" };
    static const char *const names[]
        = { "Иван", "Пётр", "Сергей", "Алексей", "Дмитрий", "Андрей", "Николай", "Михаил" };
    static const char *const posts[] = { "Сварщик", "Монтажник", "Электрик", "Слесарь", "Оператор",
        "Кладовщик", "Водитель", "Токарь", "Инженер" };
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Сотрудники");
    lxw_format *date = workbook_add_format(wb);
    // A date goes into the file as a plain serial number; this format is what marks it as a date.
    format_set_num_format(date, "dd.mm.yyyy");
    for (int c = 0; c < kColumns; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c),
            QStringLiteral("Поле %1").arg(c + 1).toUtf8().constData(), nullptr);
    // The fixed seed makes each run draw from the same sequence. The generator works modulo 2^32,
    // so the unsigned overflow is part of it, and the shift drops the 8 lowest bits, which repeat
    // after short periods; next() therefore gives 0 to 16,777,215.
    quint32 seed = 20240501;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    QByteArray text;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // The column number alone picks the type, so a column keeps one type below its header:
            // c % 4 of 0 or 3 is text, 1 a date and 2 a number, except that column 1 is text. Over
            // 31 columns that makes 16 text, 7 date and 8 number columns.
            const int kind = c % 4;
            if (kind == 0 || kind == 3 || c == 1) {
                // A second cycle, of five, varies the content among the text columns: column 8 is
                // text because 8 % 4 = 0, and 8 % 5 = 3 gives it addresses.
                switch (c % 5) {
                case 0:
                    text = QByteArray(surnames[next() % 12]) + ' ' + names[next() % 8] + ' '
                        + names[next() % 8] + "ович";
                    break;
                case 1:
                    text = posts[next() % 9];
                    break;
                case 2:
                    text = "+7 9" + QByteArray::number(10 + next() % 90) + ' '
                        + QByteArray::number(100 + next() % 900) + '-'
                        + QByteArray::number(1000 + next() % 9000);
                    break;
                case 3:
                    text = "г. Москва, ул. Строителей, д. " + QByteArray::number(1 + next() % 200)
                        + ", кв. " + QByteArray::number(1 + next() % 300);
                    break;
                default:
                    // Differs from row to row, unlike the posts drawn from a list of nine, so the
                    // workbook also has strings that do not repeat down a column.
                    text = "Примечание " + QByteArray::number(r);
                    break;
                }
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.constData(), nullptr);
            } else if (kind == 1 && c < 30) {
                // Adds 0 to 19,999 days, which gives dates from 1 January 1960 to 3 October 2014.
                const QDate d = QDate(1960, 1, 1).addDays(next() % 20000);
                lxw_datetime dt = { d.year(), d.month(), d.day(), 0, 0, 0 };
                worksheet_write_datetime(ws, lxw_row_t(r), lxw_col_t(c), &dt, date);
            } else {
                worksheet_write_number(
                    ws, lxw_row_t(r), lxw_col_t(c), double(next() % 1000000) / 100.0, nullptr);
            }
        }
    }
    // Closing is what writes the file. It also frees the workbook with its sheet and format, so
    // none of these pointers may be used afterwards.
    return workbook_close(wb) == LXW_NO_ERROR;
}

// ---- the phases, run in the child --------------------------------------------------------------

struct TPhase
{
    double seconds = 0;
    qint64 count = 0;
    int outcome = 0; // 0 read, 1 refused as damaged, 2 refused as too large
    qint64 peakKb = 0;
};

// Does the work of one phase and answers with a single RESULT line on standard output: seconds,
// count, outcome and peak memory in kB. Measure reads these fields by position, and the Python
// script prints the same line, so a change of the order has to be made in all three places.
int RunChild(const QString &phase, const QString &file)
{
    TPhase r;
    if (phase == QLatin1String("idle")) {
        // only the start-up
    } else if (phase == QLatin1String("read") || phase == QLatin1String("read-text")) {
        TStopwatch watch;
        try {
            // The sheet lives only inside the try block, so the time taken after it includes
            // freeing the sheet as well as reading it.
            const TXlsxSheet sheet = ReadXlsxFirstSheet(file);
            r.count = sheet.CellCount();
            if (phase == QLatin1String("read-text")) {
                qint64 chars = 0;
                for (int row = sheet.FirstRow(); row <= sheet.LastRow(); ++row)
                    for (int c = sheet.FirstColumn(); c <= sheet.LastColumn(); ++c)
                        chars += sheet.Text(row, c).size();
                // Uses the sum of the lengths, so that the calls of Text() have a visible result
                // and cannot be dropped as dead code. The count stays the cell count unless the
                // whole sheet gave no text.
                r.count += chars > 0 ? 0 : 1;
            }
        } catch (const std::exception &e) {
            fail(QString::fromUtf8(e.what()));
        }
        r.seconds = watch.seconds();
    } else if (phase == QLatin1String("hostile")) {
        TStopwatch watch;
        // Only the reader's own two refusals are turned into an outcome. Another exception leaves
        // the child uncaught and ends it abnormally, which Measure treats as a failure of the
        // benchmark and not as a refusal.
        try {
            r.count = ReadXlsxFirstSheet(file).CellCount();
        } catch (const EXlsxLimitError &) {
            r.outcome = 2;
        } catch (const EXlsxError &) {
            r.outcome = 1;
        }
        r.seconds = watch.seconds();
    } else {
        fail(QStringLiteral("unknown phase %1").arg(phase));
    }
    // The peak is asked for last, after the phase's work, so that it covers all of it.
    std::printf("RESULT %.6f %lld %d %lld\n", r.seconds, r.count, r.outcome, PeakRssKb());
    return 0;
}

// openpyxl's own timing: the file opened read-only and every row's values taken; the peak
// resident size of the interpreter from getrusage.
const char *const kOpenpyxlScript = R"(
import resource, sys, time
import openpyxl
start = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
cells = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    cells += sum(1 for v in row if v is not None)
wb.close()
seconds = time.perf_counter() - start
print("RESULT %.6f %d 0 %d" % (seconds, cells, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
print("VERSION " + openpyxl.__version__)
)";

// ---- the parent --------------------------------------------------------------------------------

struct TMeasured
{
    double seconds = 0;
    double peakMb = 0;
    qint64 count = 0;
    int outcome = 0;
    QString version;
};

// Takes its own copy because it sorts. An even number of values gives the upper of the two middle
// ones, so four runs report the third smallest; an empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the program the given number of times, one after the other, and collects its RESULT lines.
// Times and peaks become medians, while count, outcome and version are those of the last run.
// Other output lines are ignored.
TMeasured Measure(const QString &program, const QStringList &args, int runs)
{
    std::vector<double> secs, peaks;
    TMeasured m;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(program, args);
        // Waits without a time limit. A program that cannot be started also ends up here, so a
        // missing Python interpreter stops the whole benchmark.
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            fail(QStringLiteral("%1 %2 failed: %3")
                     .arg(program, args.join(u' '), QString::fromUtf8(p.readAllStandardError())));
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("RESULT ")) {
                // "RESULT 1.500000 3100031 0 51200" gives 1.5 s, 3,100,031 cells, outcome 0 and
                // 51200 / 1024 = 50 MB. A missing field reads as 0.
                const QList<QByteArray> f = line.mid(7).split(' ');
                secs.push_back(f.value(0).toDouble());
                m.count = f.value(1).toLongLong();
                m.outcome = f.value(2).toInt();
                peaks.push_back(f.value(3).toDouble() / 1024.0);
            } else if (line.startsWith("VERSION ")) {
                m.version = QString::fromUtf8(line.mid(8));
            }
        }
    }
    m.seconds = Median(secs);
    m.peakMb = Median(peaks);
    return m;
}

// Starts this same executable again; main sees --child and goes to RunChild before it would write
// a workbook of its own.
TMeasured MeasureChild(const QString &phase, const QString &file, int runs)
{
    return Measure(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--child"), phase, QStringLiteral("--file"), file }, runs);
}

void Line(const QString &text)
{
    // Qt::endl flushes, so each line appears as soon as its phase is done and not at the end of a
    // long run.
    QTextStream(stdout) << text << Qt::endl;
}

// Thousands of cells per second: 3,100,031 cells in 2 s give "1550k". A time of zero gives an
// empty column instead of a division by zero.
QString Rate(double cells, double seconds)
{
    return seconds > 0 ? QStringLiteral("%1k").arg(cells / seconds / 1000, 0, 'f', 0) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Workbook reading benchmark"));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("rows"),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("runs per phase"),
        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption childOpt(
        QStringLiteral("child"), QStringLiteral("internal"), QStringLiteral("phase"));
    const QCommandLineOption fileOpt(
        QStringLiteral("file"), QStringLiteral("internal"), QStringLiteral("file"));
    // the options every benchmark of the runner is given
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"), QStringLiteral("ignored"), QStringLiteral("conninfo"));
    const QCommandLineOption scaleOpt(QStringLiteral("scale"), QStringLiteral("ignored"));
    parser.addOptions({ rowsOpt, runsOpt, childOpt, fileOpt, pgOpt, scaleOpt });
    // An option the parser does not know ends the program here with an error, which is why the
    // ignored ones are declared too.
    parser.process(app);
    if (parser.isSet(childOpt))
        return RunChild(parser.value(childOpt), parser.value(fileOpt));

    const int rows = parser.value(rowsOpt).toInt();
    // At least one run, since the medians of no runs would be reported as zeros.
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString book = dir.filePath(QStringLiteral("register.xlsx"));
    TStopwatch written;
    if (!WriteBenchWorkbook(book, rows))
        fail(QStringLiteral("libxlsxwriter could not write the workbook"));
    const double writeSeconds = written.seconds();

    // Measured before the other phases because its peak is subtracted from theirs; it stands for
    // what a started Qt process takes without reading anything.
    const TMeasured idle = MeasureChild(QStringLiteral("idle"), QString(), runs);
    Line(QStringLiteral("Workbook reading benchmark: %1 rows × %2 columns, %3 MB file written by "
                        "libxlsxwriter %4 in %5 s")
             .arg(rows)
             .arg(kColumns)
             .arg(double(QFileInfo(book).size()) / 1e6, 0, 'f', 1)
             .arg(QLatin1String(LXW_VERSION))
             .arg(writeSeconds, 0, 'f', 1));
    Line(QStringLiteral("Each phase runs %1 times in a child process: median time of its work, "
                        "median peak RSS; +MB is above an idle child (%2 MB).")
             .arg(runs)
             .arg(idle.peakMb, 0, 'f', 1));
    Line(QString());
    // A negative width aligns to the left. The widths are repeated in the row lambda below and
    // have to change together with it.
    Line(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
             .arg(QStringLiteral("phase"), -52)
             .arg(QStringLiteral("time, s"), 9)
             .arg(QStringLiteral("cells/s"), 9)
             .arg(QStringLiteral("(a)/this"), 9)
             .arg(QStringLiteral("target"), 8)
             .arg(QStringLiteral("peak MB"), 9)
             .arg(QStringLiteral("+MB"), 7));
    // Counts the missed targets of both tables and decides the exit code.
    int missed = 0;
    // Prints one line of the first table. The ratio says how many times faster than the baseline
    // the phase was: against 20 s, a phase of 2 s gives 10.0 and meets a target of 5, while one of
    // 5 s gives 4.0 and is counted as missed. A target of 0 prints no verdict and counts nothing.
    const auto row = [&](const QString &name, const TMeasured &m, double baseline, double target,
                         double above) {
        const double ratio = m.seconds > 0 ? baseline / m.seconds : 0;
        QString verdict;
        if (target > 0) {
            verdict = ratio >= target ? QStringLiteral("ok") : QStringLiteral("MISSED");
            missed += ratio >= target ? 0 : 1;
        }
        Line(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                 .arg(name, -52)
                 .arg(m.seconds, 9, 'f', 3)
                 .arg(Rate(double(m.count), m.seconds), 9)
                 .arg(QString::number(ratio, 'f', 1), 9)
                 .arg(target > 0 ? QStringLiteral("≥%1×").arg(target, 0, 'f', 0) : QString(), 8)
                 .arg(m.peakMb, 9, 'f', 1)
                 .arg(m.peakMb - above, 7, 'f', 1)
                 .arg(verdict));
    };

    // Comes first because its time is the baseline of the two phases after it. With -c the script
    // sees the workbook's path as sys.argv[1]. The script starts its clock after importing
    // openpyxl, so the import is left out of the time but not out of the peak.
    const TMeasured py = Measure(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromUtf8(kOpenpyxlScript), book }, runs);
    // Compared with itself, so its ratio is 1.0; with nothing subtracted, its +MB column repeats
    // the whole peak.
    row(QStringLiteral("(a) openpyxl %1, read-only, every row's values").arg(py.version), py,
        py.seconds, 0, 0);
    const TMeasured read = MeasureChild(QStringLiteral("read"), book, runs);
    row(QStringLiteral("(b) ReadXlsxFirstSheet"), read, py.seconds, 5, idle.peakMb);
    // A separate process that reads the file anew, so its time contains that of (b) and the
    // difference between them is the cost of the texts.
    const TMeasured text = MeasureChild(QStringLiteral("read-text"), book, runs);
    row(QStringLiteral("(c) (b), then the text of every cell"), text, py.seconds, 5, idle.peakMb);
    // A difference is only reported; it does not count as a missed target.
    if (read.count != py.count)
        Line(QStringLiteral("    NOTE: openpyxl saw %1 values, the reader %2 cells")
                 .arg(py.count)
                 .arg(read.count));

    Line(QString());
    Line(QStringLiteral("Hostile files of the reader's tests, each refused (target: within 2 s "
                        "and 200 MB above an idle child)"));
    Line(QStringLiteral("%1 %2 %3 %4 %5")
             .arg(QStringLiteral("file"), -44)
             .arg(QStringLiteral("size, kB"), 10)
             .arg(QStringLiteral("time, s"), 9)
             .arg(QStringLiteral("+MB"), 7)
             .arg(QStringLiteral("refused as"), 12));
    const QList<KTest::THostileCase> cases = KTest::HostileCases();
    for (int i = 0; i < cases.size(); ++i) {
        const QString file = dir.filePath(QStringLiteral("hostile%1.xlsx").arg(i));
        if (!cases.at(i).Write(file))
            fail(QStringLiteral("could not write the hostile file \"%1\"").arg(cases.at(i).Name));
        const TMeasured m = MeasureChild(QStringLiteral("hostile"), file, runs);
        const double above = m.peakMb - idle.peakMb;
        // All three must hold, so a file that was read after all is a miss however quick it was. A
        // peak of 60 MB beside an idle 25 MB counts as 35 MB.
        const bool ok = m.outcome != 0 && m.seconds < 2.0 && above < 200;
        missed += ok ? 0 : 1;
        Line(QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(cases.at(i).Name, -44)
                 .arg(double(QFileInfo(file).size()) / 1024, 10, 'f', 0)
                 .arg(m.seconds, 9, 'f', 3)
                 .arg(above, 7, 'f', 1)
                 .arg(m.outcome == 2      ? QStringLiteral("too large")
                         : m.outcome == 1 ? QStringLiteral("damaged")
                                          : QStringLiteral("READ"),
                     12)
                 .arg(ok ? QStringLiteral("ok") : QStringLiteral("MISSED")));
        // Each file goes as soon as it is measured, so that they do not pile up in the temporary
        // folder.
        QFile::remove(file);
    }
    return missed == 0 ? 0 : 1;
}
