// Reading speed and memory of the dataset layer over 100,000 employees, beside the speed of the
// database's own client library measured in the same run.
//
// Every phase runs in a child process of its own (this program started again with --child), so
// that the peak resident set size (VmHWM of /proc/self/status) of each phase is its own and not
// that of an earlier phase. Each phase runs --runs times; the report shows the median time of
// the phase's work (not the process start) and the median peak memory, also as the amount above
// an idle child that only starts up.

#include "BenchSupport.h"

#include "ClientFilter.h"
#include "DataSetModel.h"
#include "DemoData.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>

namespace {

// ---- the phases, run in the child ------------------------------------------------------------

struct TPhaseResult
{
    // The meaning of these slots depends on the phase: modelTexts puts its column count into
    // seconds2, and progressiveOpen puts microseconds into check. Code that prints a phase must
    // read them the way that phase filled them. The idle phase leaves all four at zero.
    double seconds = 0;
    double seconds2 = 0; // a second figure of the phase (locate after filter, reads after open)
    qint64 rows = 0;
    qint64 check = 0; // a checksum, so that no work is optimised away
};

// Used by parent and child alike. In a child, the message on stderr and the exit code 2 are what
// measure() picks up, and the parent then fails with that text in its own message.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_dataset: %s\n", message.toUtf8().constData());
    std::exit(2);
}

// The raw scan, the connection string and the server commands are the shared ones; a failure
// ends the child.
TPhaseResult rawScan(const QString &sqlitePath, const QString &pg)
{
    TRawScan scan;
    QString error;
    // An empty pg selects SQLite. The same convention holds in runChild, measure and runBackend.
    const bool ok
        = pg.isEmpty() ? RawScanSqlite(sqlitePath, scan, error) : RawScanPg(pg, scan, error);
    if (!ok)
        fail(error);
    TPhaseResult r;
    r.seconds = scan.seconds;
    r.rows = scan.rows;
    r.check = scan.check;
    return r;
}

// Turns a libpq conninfo into the form that TKConnection is given. An empty result counts as
// failure, so callers get a usable string or the process ends.
QString adoConnectionString(const QString &conninfo)
{
    QString error;
    const QString result = PgProgramConnectionString(conninfo, error);
    if (result.isEmpty())
        fail(error);
    return result;
}

QString withDatabase(const QString &conninfo, const QString &database)
{
    QString error;
    const QString result = PgConnInfoWithDatabase(conninfo, database, error);
    if (result.isEmpty())
        fail(error);
    return result;
}

// The employees query, its five dictionaries and their connection, built alike for the dataset
// phases. The connection is declared first, so it is destroyed last, after the queries that were
// given its address. The handlers set in addRegisterFields capture this, so the object has to stay
// where it was built.
struct TRegister
{
    TKConnection connection;
    TKQuery employees;
    TKQuery teams, categories, posts, states, users;
    // Taken once, so that the ages of all rows are counted to the same moment and the clock is not
    // read for each row.
    QDateTime now = QDateTime::currentDateTime();
    // The three field pointers are kept so that OnCalcFields, which works per record, does not
    // search for fields by name. They stay null until addRegisterFields; birthday stays null until
    // the dataset has opened.
    TKField *number = nullptr;
    TKField *age = nullptr;
    TKField *birthday = nullptr;

    explicit TRegister(const QString &connectionString)
    {
        // Connecting happens in the constructor, and the phases start their stopwatch after
        // building the register, so the time to connect is not part of any dataset figure.
        connection.SetConnectionString(connectionString);
        connection.Open();
        employees.setObjectName(QStringLiteral("employees"));
        employees.SetConnection(&connection);
        employees.SetSQL(QStringLiteral("SELECT * FROM employees"));
        // The dictionary queries are only set up here. datasetOpen leaves them closed; the other
        // phases have them opened by OpenDataSetAndLookups.
        const std::pair<TKQuery *, const char *> dictionaries[]
            = { { &teams, "teams" }, { &categories, "categories" }, { &posts, "posts" },
                  { &states, "states" }, { &users, "users" } };
        for (const auto &[q, table] : dictionaries) {
            q->setObjectName(QString::fromLatin1(table));
            q->SetConnection(&connection);
            q->SetSQL(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QLatin1String(table)));
        }
    }

    // The client-side fields of the employees register: 8 lookups and the row number and age.
    void addRegisterFields()
    {
        // The arguments read from left to right: new field, type, size, key field in employees,
        // dictionary, its key, its result field. A row with id_teams 7 thus shows the name of the
        // team whose id is 7.
        employees.AddLookupField(
            "teams", TFieldType::ftString, 64, "id_teams", &teams, "id", "name");
        employees.AddLookupField(
            "categories", TFieldType::ftString, 64, "id_categories", &categories, "id", "name");
        employees.AddLookupField(
            "posts", TFieldType::ftString, 64, "id_posts", &posts, "id", "name");
        employees.AddLookupField(
            "states", TFieldType::ftString, 64, "id_states", &states, "id", "name");
        // creator and changer look into the same users dataset through different keys. The 8
        // lookup fields need 5 dictionaries, as the two colour fields below also reuse categories
        // and states.
        employees.AddLookupField(
            "creator", TFieldType::ftString, 64, "id_creator", &users, "id", "name");
        employees.AddLookupField(
            "changer", TFieldType::ftString, 64, "id_changer", &users, "id", "name");
        employees.AddLookupField("cell_color", TFieldType::ftInteger, 0, "id_categories",
            &categories, "id", "cell_color");
        employees.AddLookupField("states_cell_color", TFieldType::ftInteger, 0, "id_states",
            &states, "id", "cell_color");
        number = employees.AddCalcField("number", TFieldType::ftInteger);
        age = employees.AddCalcField("age", TFieldType::ftInteger);
        // birthday is a column of the query and not added here, so it is looked up once the
        // dataset is open. OnCalcFields uses the pointer without a test and depends on this
        // handler having run first.
        employees.AfterOpen = [this](TKDataSet &ds) { birthday = ds.FieldByName("birthday"); };
        employees.OnCalcFields = [this](TKDataSet &ds) {
            // The row number is the record number, raised to 1 where RecNo gives less.
            number->SetAsInteger(std::max(1, ds.RecNo()));
            if (birthday->IsNull()) {
                age->Clear();
            } else {
                // Milliseconds to days, made positive whichever of the two dates is later. 10,000
                // days / 365.25 = 27.38, which the cast below cuts to an age of 27.
                const double days
                    = std::fabs(double(birthday->AsDateTime().msecsTo(now)) / 86400000.0);
                age->SetAsInteger(int(days / 365.25));
            }
        };
    }
};

// The plain dataset without lookup or calculated fields, so the difference from the raw scan is
// the cost of the dataset layer itself. check holds the field count here.
TPhaseResult datasetOpen(const QString &connectionString)
{
    TRegister reg(connectionString);
    TPhaseResult r;
    TStopwatch watch;
    reg.employees.Open();
    reg.employees.ReadAll(); // every row, as the figure compares with the raw scan
    r.seconds = watch.seconds();
    r.rows = reg.employees.RecordCount();
    r.check = reg.employees.FieldCount();
    return r;
}

// The register opened as a window does: the first rows at once, the rest read from the event
// loop with a grid model on the dataset. seconds: open → first rows; seconds2: open → every
// row; check: the longest gap between two turns of the event loop during the read, in µs.
TPhaseResult progressiveOpen(const QString &connectionString)
{
    TRegister reg(connectionString);
    reg.addRegisterFields();
    // The model is attached before the open, so that its work while rows arrive is part of the
    // measured time. modelTexts, by contrast, builds its model after everything is read.
    TKDataSetModel model(&reg.employees);
    TPhaseResult r;
    TStopwatch watch;
    if (!OpenDataSetAndLookups(&reg.connection, &reg.employees, false, 0))
        fail(QStringLiteral("OpenDataSetAndLookups failed"));
    r.seconds = watch.seconds();
    // Guards the meaning of the first figure: time to first rows counts only if the model already
    // shows some when the open returns.
    if (model.rowCount() == 0)
        fail(QStringLiteral("no rows at open"));
    // a turn of the event loop is seen by a zero timer that notes the time between its calls
    double last = watch.seconds();
    double longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QEventLoop loop;
    // A timer with interval 0 fires once per turn of the loop, so work done by the dataset between
    // two calls shows up as a gap. Calls at 10, 12 and 45 ms give gaps of 2 and 33 ms, and longest
    // becomes 33 ms. The gap is noted before the test for the end, so the last stretch of reading
    // counts too.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = watch.seconds();
        longest = std::max(longest, now - last);
        last = now;
        if (!reg.employees.Reading())
            loop.quit();
    });
    // exec() blocks until the probe sees Reading() turn false. If the read was already over, the
    // first call of the probe ends the loop.
    probe.start();
    loop.exec();
    // Read from the same watch as seconds, so this figure includes the time to the first rows. In
    // datasetLookups seconds2 is a separate span instead.
    r.seconds2 = watch.seconds();
    r.rows = model.rowCount();
    // Whole microseconds, as check is an integer: a gap of 0.033 s is stored as about 33000.
    // reportProgressive divides by 1e6 to get seconds back.
    r.check = qint64(longest * 1e6);
    // Once reading has ended, the model must have followed every batch of rows. A difference means
    // the timing describes an incomplete grid, so the phase fails.
    if (r.rows != reg.employees.RecordCount())
        fail(QStringLiteral("the model has %1 rows of %2")
                 .arg(r.rows)
                 .arg(reg.employees.RecordCount()));
    return r;
}

// Opens the register's dataset with its lookups the way the windows do (lookups first).
TPhaseResult datasetLookups(const QString &connectionString, bool readAll)
{
    TRegister reg(connectionString);
    reg.addRegisterFields();
    TPhaseResult r;
    TStopwatch watch;
    if (!OpenDataSetAndLookups(&reg.connection, &reg.employees, false, 0))
        fail(QStringLiteral("OpenDataSetAndLookups failed"));
    // Inside the timed span, so that seconds covers every row and can be set against the raw scan.
    reg.employees.ReadAll();
    r.seconds = watch.seconds();
    r.rows = reg.employees.RecordCount();
    // readAll does not steer the ReadAll() above, which runs either way. It adds a second pass,
    // timed on its own, over the values of the client-side fields.
    if (readAll) {
        // Every lookup and calculated value of every row read once.
        TStopwatch reads;
        QList<TKField *> clientFields;
        // Everything that is not a plain column of the query: the 8 lookups and 2 calculated
        // fields. With 100,000 rows the loop below makes 1,000,000 reads.
        for (TKField *f : reg.employees.Fields())
            if (f->FieldKind() != TFieldKind::fkData)
                clientFields << f;
        // check ends up as the number of values that are not null. Rows are addressed by index
        // from 0, without moving the current record.
        for (int row = 0; row < r.rows; ++row)
            for (TKField *f : clientFields)
                r.check += f->IsNullAt(row) ? 0 : 1;
        r.seconds2 = reads.seconds();
    }
    return r;
}

// Times the client filter and then a search within its result. Opening and reading come before the
// first stopwatch and are not counted.
TPhaseResult filterAndLocate(const QString &connectionString, QString *what)
{
    TRegister reg(connectionString);
    reg.addRegisterFields();
    if (!OpenDataSetAndLookups(&reg.connection, &reg.employees, false, 0))
        fail(QStringLiteral("OpenDataSetAndLookups failed"));
    reg.employees.ReadAll(); // the operation below over every row
    const QString filter = QStringLiteral("fio LIKE '*ова*' AND [id_categories]<>2");
    TPhaseResult r;
    TStopwatch watch;
    // Setting the text and switching the filter on are timed together, so the cost is counted
    // whichever of the two calls does the work.
    reg.employees.SetFilter(filter);
    reg.employees.SetFiltered(true);
    r.seconds = watch.seconds();
    r.rows = reg.employees.RecordCount();
    // The last record's name, looked for from the first record, case-insensitively.
    reg.employees.Last();
    // Upper case makes the target differ from the stored spelling, so the case-insensitive
    // comparison is really put to use. Taking the name from the last filtered record makes the
    // search long.
    const QString target = reg.employees.FieldByName("fio")->AsString().toUpper();
    reg.employees.First();
    TStopwatch locate;
    const bool found = reg.employees.Locate("fio", target, TLocateOption::loCaseInsensitive);
    r.seconds2 = locate.seconds();
    // The record number where the search stopped, or -1 if nothing was found. A miss does not end
    // the phase; it shows in the note that the parent prints.
    r.check = found ? reg.employees.RecNo() : -1;
    if (what)
        *what = QStringLiteral("%1 → %2 records; locate found record %3")
                    .arg(filter)
                    .arg(r.rows)
                    .arg(r.check);
    return r;
}

TPhaseResult quickSearch(const QString &connectionString)
{
    TRegister reg(connectionString);
    reg.addRegisterFields();
    if (!OpenDataSetAndLookups(&reg.connection, &reg.employees, false, 0))
        fail(QStringLiteral("OpenDataSetAndLookups failed"));
    reg.employees.ReadAll(); // the operation below over every row
    TPhaseResult r;
    TStopwatch watch;
    // The register has its lookup and calculated fields at this point, so the search runs on the
    // full set of fields, not just on the columns of the table.
    ApplySearchFilter(&reg.employees, QStringLiteral("Иван"), true, QString());
    r.seconds = watch.seconds();
    r.rows = reg.employees.RecordCount();
    return r;
}

TPhaseResult modelTexts(const QString &connectionString)
{
    TRegister reg(connectionString);
    reg.addRegisterFields();
    if (!OpenDataSetAndLookups(&reg.connection, &reg.employees, false, 0))
        fail(QStringLiteral("OpenDataSetAndLookups failed"));
    reg.employees.ReadAll(); // the operation below over every row
    TKDataSetModel model(&reg.employees);
    TPhaseResult r;
    TStopwatch watch;
    // Building the model lies outside the timed span, while asking it for its size lies inside.
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < columns; ++col)
            r.check += model.data(model.index(row, col)).toString().size();
    r.seconds = watch.seconds();
    r.rows = rows;
    // Not a time: the column count travels in this slot, and runBackend prints it in the line for
    // (e).
    r.seconds2 = columns;
    return r;
}

// Runs one phase and writes its result to stdout for measure() to parse. Failures leave through
// fail() with exit code 2, so a return of 0 means that a RESULT line was printed.
int runChild(const QString &phase, const QString &sqlitePath, const QString &pg)
{
    const QString sqliteConn = SqliteConnectionString(sqlitePath);
    const QString conn = pg.isEmpty() ? sqliteConn : adoConnectionString(pg);
    TPhaseResult r;
    QString note;
    try {
        // The idle phase opens no database. Its peak memory is that of a process that has only
        // started, which the parent subtracts from the other peaks.
        if (phase == QLatin1String("idle"))
            ;
        else if (phase == QLatin1String("scan"))
            r = rawScan(sqlitePath, pg);
        else if (phase == QLatin1String("open"))
            r = datasetOpen(conn);
        else if (phase == QLatin1String("lookups"))
            r = datasetLookups(conn, false);
        else if (phase == QLatin1String("lookups-read"))
            r = datasetLookups(conn, true);
        else if (phase == QLatin1String("filter"))
            r = filterAndLocate(conn, &note);
        else if (phase == QLatin1String("search"))
            r = quickSearch(conn);
        else if (phase == QLatin1String("model"))
            r = modelTexts(conn);
        else if (phase == QLatin1String("progressive"))
            r = progressiveOpen(conn);
        else
            fail(QStringLiteral("unknown phase %1").arg(phase));
    } catch (const std::exception &e) {
        // An exception becomes a message and a nonzero exit code, which is the form in which the
        // parent expects failures.
        fail(QStringLiteral("%1: %2").arg(phase, QString::fromUtf8(e.what())));
    }
    // The parent reads these five values by position, separated by single spaces, so a change of
    // order must be made in measure() as well. The phase's objects are gone by now, but the peak
    // is a high-water mark and still includes them.
    std::printf(
        "RESULT %.6f %.6f %lld %lld %lld\n", r.seconds, r.seconds2, r.rows, r.check, PeakRssKb());
    // The note contains spaces, so it gets a line of its own and is taken whole after its prefix.
    // It must not contain a line break.
    if (!note.isEmpty())
        std::printf("NOTE %s\n", note.toUtf8().constData());
    return 0;
}

// ---- the parent: runs the phases and prints the report ---------------------------------------

struct TMeasured
{
    // What the parent keeps of several runs of a phase. The times, the peak and check are medians;
    // rows and note come from the last run.
    double seconds = 0, seconds2 = 0;
    double peakMb = 0;
    qint64 rows = 0;
    double check = 0;
    QString note;
};

// Takes the vector by value, so the caller's order is kept. For an even count it returns the upper
// of the two middle values: 1, 2, 3, 4 gives index 2, so 3. An empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The children run one after another, each awaited before the next starts, so that the runs of a
// phase do not compete with each other.
TMeasured measure(const QString &phase, const QString &sqlitePath, const QString &pg, int runs)
{
    std::vector<double> secs, secs2, peaks, checks;
    TMeasured m;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QStringList args { QStringLiteral("--child"), phase, QStringLiteral("--sqlite"),
            sqlitePath };
        if (!pg.isEmpty())
            args << QStringLiteral("--pg") << pg;
        p.start(QCoreApplication::applicationFilePath(), args);
        // -1 means no time limit, as a phase may take long on a large database. A child that
        // cannot be started is caught here too, as waiting then returns false.
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            fail(QStringLiteral("phase %1 failed: %2")
                     .arg(phase, QString::fromUtf8(p.readAllStandardError())));
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            // Lines with neither prefix are skipped, so other output of the child does not disturb
            // the parsing. mid(7) cuts off the prefix with its space.
            if (line.startsWith("RESULT ")) {
                const QList<QByteArray> f = line.mid(7).split(' ');
                secs.push_back(f[0].toDouble());
                secs2.push_back(f[1].toDouble());
                m.rows = f[2].toLongLong();
                checks.push_back(f[3].toDouble());
                // The child reports kilobytes: 51200 becomes 50 MB.
                peaks.push_back(f[4].toDouble() / 1024.0);
            } else if (line.startsWith("NOTE ")) {
                m.note = QString::fromUtf8(line.mid(5));
            }
        }
    }
    m.seconds = median(secs);
    m.seconds2 = median(secs2);
    m.peakMb = median(peaks);
    m.check = median(checks);
    return m;
}

// Prints the table and counts the missed targets over all backends. The idle peak has to be
// measured before the report is built, as each memory row subtracts it.
class TReport
{
public:
    explicit TReport(double idleMb)
        : m_idleMb(idleMb)
    { }
    void header()
    {
        // The widths match those in row(), and a negative width aligns to the left. The verdict at
        // the end of a row has no heading.
        line(QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(QStringLiteral("phase"), -52)
                 .arg(QStringLiteral("time, s"), 9)
                 .arg(QStringLiteral("× (a)"), 7)
                 .arg(QStringLiteral("target"), 14)
                 .arg(QStringLiteral("peak MB"), 9)
                 .arg(QStringLiteral("+MB"), 7));
    }
    // ratioTarget: the time target as a ratio to (a); secondsTarget: as an absolute time;
    // mbTarget: peak memory target.
    void row(const QString &name, double seconds, double baseline, double peakMb,
        double ratioTarget = 0, double secondsTarget = 0, double mbTarget = 0)
    {
        // A baseline of 0 means that a comparison with (a) makes no sense for this row; the ratio
        // cell then stays empty.
        const double ratio = baseline > 0 ? seconds / baseline : 0;
        QString target;
        bool ok = true;
        // A ratio target takes precedence, and a time target given beside it is not judged. With
        // 0.30 s against a baseline of 0.15 s the ratio is 2.00, which meets a target of 2.5.
        if (ratioTarget > 0) {
            target = QStringLiteral("≤%1×").arg(ratioTarget, 0, 'f', 1);
            ok = ratio <= ratioTarget;
        } else if (secondsTarget > 0) {
            target = QStringLiteral("<%1ms").arg(secondsTarget * 1000, 0, 'f', 0);
            ok = seconds < secondsTarget;
        }
        QString mem = peakMb > 0 ? QString::number(peakMb, 'f', 1) : QStringLiteral("");
        QString above = peakMb > 0 ? QString::number(peakMb - m_idleMb, 'f', 1) : QString();
        // Judged on the whole peak, not on the amount above idle, and in addition to a time
        // target: both must hold. The cell then reads, for example, "≤2.5× ≤100MB".
        if (mbTarget > 0) {
            target += QStringLiteral(" ≤%1MB").arg(mbTarget, 0, 'f', 0);
            ok = ok && peakMb <= mbTarget;
        }
        const bool hasTarget = ratioTarget > 0 || secondsTarget > 0 || mbTarget > 0;
        line(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                 .arg(name, -52)
                 .arg(seconds, 9, 'f', 4)
                 .arg(baseline > 0 ? QString::number(ratio, 'f', 2) : QString(), 7)
                 .arg(target, 14)
                 .arg(mem, 9)
                 .arg(above, 7)
                 .arg(hasTarget ? (ok ? QStringLiteral("ok") : QStringLiteral("MISSED"))
                                : QString()));
        // Rows without a target carry no verdict and do not count as missed.
        if (hasTarget && !ok)
            ++m_missed;
    }
    // Qt::endl flushes, so finished rows appear while later phases are still running.
    void line(const QString &text) { QTextStream(stdout) << text << Qt::endl; }
    int missed() const { return m_missed; }

private:
    double m_idleMb;
    int m_missed = 0;
};

// (f): the register as a window opens it, with a grid model.
void reportProgressive(TReport &report, const TMeasured &m, double a)
{
    // The peak is passed as 0 here and shown in the next row instead, since one child measured
    // both figures.
    report.row(QStringLiteral("(f) (c) opened progressively: first rows shown"), m.seconds, a, 0, 0,
        0.300);
    report.row(
        QStringLiteral("(f) … every row read from the event loop"), m.seconds2, a, m.peakMb, 1.5);
    // check is in microseconds, the row wants seconds. The target is an absolute 100 ms, as a
    // pause is felt regardless of how fast the raw scan is.
    report.row(QStringLiteral("(f) … longest gap between two turns of the event loop"),
        m.check / 1e6, 0, 0, 0, 0.100);
}

void runBackend(TReport &report, const QString &title, const QString &sqlitePath, const QString &pg,
    int runs, bool full)
{
    report.line(QString());
    report.line(title);
    report.header();
    const TMeasured scan = measure(QStringLiteral("scan"), sqlitePath, pg, runs);
    // The raw scan on the same backend in this same run is the yardstick for the ratios below,
    // which makes them comparable between machines of different speed.
    const double a = scan.seconds;
    report.row(pg.isEmpty() ? QStringLiteral("(a) sqlite3 C API scan of every column")
                            : QStringLiteral("(a) libpq single-row-mode fetch of every column"),
        a, a, scan.peakMb);
    const TMeasured open = measure(QStringLiteral("open"), sqlitePath, pg, runs);
    report.row(QStringLiteral("(b) SELECT * FROM employees as a dataset"), open.seconds, a,
        open.peakMb, 1.5);
    const TMeasured lookups = measure(QStringLiteral("lookups"), sqlitePath, pg, runs);
    // The 0 skips the absolute time target, so that 100 lands in the parameter for the memory
    // target.
    report.row(QStringLiteral("(c) + 8 lookup and 2 calculated fields (open)"), lookups.seconds, a,
        lookups.peakMb, 2.5, 0, 100);
    const TMeasured read = measure(QStringLiteral("lookups-read"), sqlitePath, pg, runs);
    // The two spans are timed apart in the child and do not overlap, so their sum is the time to
    // open and then read every value.
    report.row(QStringLiteral("(c') (c), then each lookup/calculated value read"),
        read.seconds + read.seconds2, a, read.peakMb);
    reportProgressive(report, measure(QStringLiteral("progressive"), sqlitePath, pg, runs), a);
    // What follows measures work on rows already in memory. With full false, the report ends after
    // the reading phases.
    if (!full)
        return;
    const TMeasured filter = measure(QStringLiteral("filter"), sqlitePath, pg, runs);
    // The 0 baseline leaves the ratio empty: filtering loaded rows has no counterpart in the raw
    // scan, so an absolute limit of 50 ms applies.
    report.row(QStringLiteral("(d) client filter over (c)"), filter.seconds, 0, 0, 0, 0.050);
    report.row(
        QStringLiteral("(d) locate over the filtered records"), filter.seconds2, 0, 0, 0, 0.050);
    const TMeasured search = measure(QStringLiteral("search"), sqlitePath, pg, runs);
    report.row(
        QStringLiteral("(d') quick search \"Иван\" over every field of (c)"), search.seconds, 0, 0);
    const TMeasured model = measure(QStringLiteral("model"), sqlitePath, pg, runs);
    report.row(QStringLiteral("(e) display text of every cell through the grid model"),
        model.seconds, a, model.peakMb);
    report.line(QStringLiteral("    (d): %1").arg(filter.note));
    report.line(QStringLiteral("    (d'): %1 records; (e): %2 rows × %3 columns")
                    .arg(search.rows)
                    .arg(model.rows)
                    .arg(model.seconds2));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Dataset reading benchmark"));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("employees"),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("runs per phase"),
        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"),
        QStringLiteral("libpq conninfo of a PostgreSQL database to "
                       "fill and measure as well"),
        QStringLiteral("conninfo"));
    const QCommandLineOption scaleOpt(
        QStringLiteral("scale"), QStringLiteral("also measure 10 × the rows (SQLite)"));
    // measure() passes --child and --sqlite by these names when it starts the program again, so
    // the names must be changed in both places together.
    const QCommandLineOption childOpt(
        QStringLiteral("child"), QStringLiteral("internal"), QStringLiteral("phase"));
    const QCommandLineOption sqliteOpt(
        QStringLiteral("sqlite"), QStringLiteral("internal"), QStringLiteral("file"));
    parser.addOptions({ rowsOpt, runsOpt, pgOpt, scaleOpt, childOpt, sqliteOpt });
    parser.process(app);

    // Must come before any database is made. A child that went past this point would fill a
    // database of its own and start children in turn.
    if (parser.isSet(childOpt))
        return runChild(parser.value(childOpt), parser.value(sqliteOpt), parser.value(pgOpt));

    const int rows = parser.value(rowsOpt).toInt();
    // At least one run, as medians over no runs would all be 0. Text that is not a number also
    // ends up as 1.
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    // Holds the SQLite files, the large one of --scale included, and removes them when main
    // returns. The children open the files by path, so the folder has to outlive them.
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));

    QString error;
    TDemoDataInfo info;
    const QString sqlitePath = dir.filePath(QStringLiteral("employees.db"));
    TStopwatch gen;
    if (!CreateBenchDatabase(SqliteConnectionString(sqlitePath), rows, info, error))
        fail(error);
    const double genSeconds = gen.seconds();

    // An empty pg keeps the connection string on the SQLite side; the idle phase opens neither
    // backend.
    const TMeasured idle = measure(QStringLiteral("idle"), sqlitePath, QString(), runs);
    TReport report(idle.peakMb);
    report.line(
        QStringLiteral("Dataset benchmark: %1 employees × %2 columns, %3 million characters "
                       "of text (seed %4; generated in %5 s)")
            .arg(info.Employees)
            .arg(DemoEmployeeColumns().size())
            .arg(double(info.TextCharacters) / 1e6, 0, 'f', 2)
            .arg(kBenchSeed)
            .arg(genSeconds, 0, 'f', 2));
    report.line(QStringLiteral("Each phase runs %1 times in a child process of its own: median "
                               "time of the phase's work, median peak RSS (VmHWM) of the child; "
                               "+MB is above an idle child (%2 MB).")
                    .arg(runs)
                    .arg(idle.peakMb, 0, 'f', 1));
    runBackend(report, QStringLiteral("SQLite %1").arg(QLatin1String(sqlite3_libversion())),
        sqlitePath, QString(), runs, true);

    if (parser.isSet(pgOpt)) {
        // A database of its own on the given server, dropped again at the end: the benchmark
        // never touches the tables of the database it is pointed at.
        const QString server = parser.value(pgOpt);
        // The process id keeps two benchmarks running on one machine apart. The name is made of
        // lower-case letters, underscores and digits, so it can stand unquoted in the SQL commands
        // below.
        const QByteArray name
            = "kadrix_bench_" + QByteArray::number(QCoreApplication::applicationPid());
        if (!PgCommand(server, "CREATE DATABASE " + name, error))
            fail(QStringLiteral("PostgreSQL: %1").arg(error));
        const QString pg = withDatabase(server, QString::fromLatin1(name));
        TDemoDataInfo pgInfo;
        TStopwatch pgGen;
        const bool filled = CreateBenchDatabase(adoConnectionString(pg), rows, pgInfo, error);
        // pgGen is read while the title is put together, before runBackend starts its first phase,
        // so the figure does not include the measurements.
        if (filled)
            runBackend(report,
                QStringLiteral("PostgreSQL %1 (filled in %2 s)")
                    .arg(PgServerVersionText(pg))
                    .arg(pgGen.seconds(), 0, 'f', 2),
                sqlitePath, pg, runs, true);
        QString dropError;
        // Sent over the original connection, as PostgreSQL does not drop the database a session is
        // connected to; FORCE ends sessions still open on it. A separate error string keeps the
        // reason of a failed fill for the message below.
        PgCommand(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", dropError);
        // Comes after the drop because fail() ends the process, and the new database would
        // otherwise stay on the server.
        if (!filled)
            fail(error);
    }

    if (parser.isSet(scaleOpt)) {
        const int bigRows = rows * 10;
        TDemoDataInfo bigInfo;
        const QString bigPath = dir.filePath(QStringLiteral("employees-big.db"));
        if (!CreateBenchDatabase(SqliteConnectionString(bigPath), bigRows, bigInfo, error))
            fail(error);
        // The small database is measured again rather than reusing the earlier figures, so that
        // both sizes are timed close together under similar conditions.
        const TMeasured scan = measure(QStringLiteral("scan"), sqlitePath, QString(), runs);
        const TMeasured open = measure(QStringLiteral("lookups"), sqlitePath, QString(), runs);
        const TMeasured bigScan = measure(QStringLiteral("scan"), bigPath, QString(), runs);
        const TMeasured bigOpen = measure(QStringLiteral("lookups"), bigPath, QString(), runs);
        const TMeasured bigProgressive
            = measure(QStringLiteral("progressive"), bigPath, QString(), runs);
        report.line(QString());
        report.line(QStringLiteral("Scale: %1 → %2 employees (SQLite), (c) open with lookups")
                        .arg(rows)
                        .arg(bigRows));
        // With ten times the rows, a factor near 10 means that time grows in step with the row
        // count; a clearly larger one means that it grows faster.
        report.line(QStringLiteral("  (a) scan %1 s → %2 s (× %3)")
                        .arg(scan.seconds, 0, 'f', 3)
                        .arg(bigScan.seconds, 0, 'f', 3)
                        .arg(bigScan.seconds / scan.seconds, 0, 'f', 1));
        // Memory is compared after taking off the idle peak, as the fixed cost of the process
        // would hide the growth. With 20 MB idle, peaks of 30 and 120 MB give 10 → 100 MB, a
        // factor of 10, not 4.
        report.line(
            QStringLiteral("  (c) time %1 s → %2 s (× %3); memory above idle %4 MB → %5 MB "
                           "(× %6)")
                .arg(open.seconds, 0, 'f', 3)
                .arg(bigOpen.seconds, 0, 'f', 3)
                .arg(bigOpen.seconds / open.seconds, 0, 'f', 1)
                .arg(open.peakMb - idle.peakMb, 0, 'f', 1)
                .arg(bigOpen.peakMb - idle.peakMb, 0, 'f', 1)
                .arg((bigOpen.peakMb - idle.peakMb) / (open.peakMb - idle.peakMb), 0, 'f', 1));
        report.header();
        // The same targets apply at ten times the rows, with the large scan as baseline, and
        // misses here add to the count in the closing line.
        reportProgressive(report, bigProgressive, bigScan.seconds);
    }
    report.line(QString());
    // Missed targets change this text but not the exit code, which is 0 for every completed run.
    report.line(report.missed() ? QStringLiteral("%1 target(s) missed.").arg(report.missed())
                                : QStringLiteral("All targets met."));
    return 0;
}
