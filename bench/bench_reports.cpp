// The ready staff list of the employees register over 100,000 employees in their teams: the
// report prepared from the template the creation script stores, then written to PDF, beside the
// bare drawing of the same rows' texts with QPainter to a QPdfWriter, measured in the same run.
//
// The register's own dataset is read as the register reads it (every column, the looked-up
// names of team, post, category and status) over the program's data module, signed in through
// its dialog. Every phase runs in a child process of its own (this program started again with
// --child), so that each child's peak resident set size (VmHWM) is its own; each phase runs
// --runs times and the report gives medians. "idle" is a child that read the rows and drew
// nothing: the other phases' memory is also given above it.

#include "BenchSupport.h"

#include "BaseData.h"
#include "DemoData.h"
#include "EmployeesData.h"
#include "FormLogin.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "Passwords.h"
#include "RptEngine.h"
#include "RptExport.h"
#include "RptFormat.h"
#include "SqlHelpers.h"
#include "UserData.h"

#include <QFileInfo>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The same login and password serve both ends of the sign-in: addBenchUser() stores them in the
// users table and TModalWatch types them into the dialog, so a change here does not reach a
// database kept from an earlier run.
const char *const kLogin = "bench";
const char *const kPassword = "Rb7vKq2mXw";
// Serves as the lookup key in ss_reports, so it must match the stored name exactly; with no such
// row the report phase ends through fail().
const QString kReportName = QStringLiteral("Список сотрудников по бригадам");

// Exit code 2 is how a child tells measure() that its phase failed; measure() then repeats the
// child's stderr in its own message. std::exit does not unwind the stack, so destructors of the
// callers' locals do not run.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_reports: %s\n", message.toUtf8().constData());
    std::exit(2);
}

// Used both for the stored hash of the bench user and for the data module that signs in. Each
// child signs in before its phase starts a stopwatch, so the hash settings do not enter the
// reported times.
TPasswordSettings cheapHashes()
{
    TPasswordSettings settings;
    settings.OpsLimit = TPasswordSettings::MinOpsLimit;
    settings.MemLimit = TPasswordSettings::MinMemLimit;
    return settings;
}

// Works over a connection of its own that closes with the scope. Any standard exception becomes a
// false result with its text in error, which main() passes to fail().
bool addBenchUser(const QString &connectionString, QString &error)
{
    try {
        TKConnection connection;
        connection.SetConnectionString(connectionString);
        connection.Open();
        // MAX over an empty table is NULL, which COALESCE turns into 0, so the first id is 1; with
        // a highest id of 7 the new one is 8.
        TKQuery *q = OpenQuery(
            &connection, QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM users"), 30);
        const int id = q->Field(0)->AsInteger();
        FreeQuery(q);
        connection.Execute(
            QStringLiteral("INSERT INTO users (id, login, type, name, pswd, deleted) "
                           "VALUES (?, ?, ?, ?, ?, 0)"),
            30,
            { id, QString::fromLatin1(kLogin), int(urPersonnelEditing),
                QStringLiteral("Замер быстродействия"),
                HashPassword(QString::fromLatin1(kPassword), cheapHashes()) });
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

class TBenchData : public TBaseData
{
public:
    // The hash settings and the connection must be in place before signIn() is called.
    void open(const QString &connectionString)
    {
        SetPasswordSettings(cheapHashes());
        Connection()->SetConnectionString(connectionString);
        Connection()->Open();
    }
    // AfterLogin() runs only once UserLogin() has accepted the user; the final answer is the
    // module's own signed-in state, not merely the dialog's result.
    bool signIn()
    {
        if (!UserLogin())
            return false;
        AfterLogin();
        return IsSignedIn();
    }
};

// Answers the sign-in dialog; any other modal window ends the phase with its text.
class TModalWatch : public QObject
{
public:
    // The timer is what lets the sign-in go on without a person: its ticks are also delivered in
    // the nested event loop of a modal dialog, while the code that opened the dialog is still
    // blocked.
    TModalWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // The dialog already answered stays modal while its clicks are being processed; without
        // the m_answered test the next tick, 10 ms later, would queue a second answer.
        if (!modal || modal == m_answered || !modal->isVisible())
            return;
        if (auto *login = qobject_cast<TFormLogin *>(modal)) {
            m_answered = login;
            // Queued rather than done here, so that poll() returns at once and the timer stays
            // free to notice a message box opened by one of the clicks. With login as the context
            // object, the call is dropped if the dialog is destroyed first.
            QTimer::singleShot(0, login, [login] {
                login->NameEdit->setText(QString::fromLatin1(kLogin));
                login->OkBtn->click();
                // The first click submits the login name. The password is typed only if that moved
                // the dialog to its password stage.
                if (login->Stage() != TFormLogin::TStage::lsPassword)
                    return;
                login->PwdEdit->setText(QString::fromLatin1(kPassword));
                login->OkBtn->click();
            });
            return;
        }
        QString text;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            text = box->text();
        // Nobody can close a window in an unattended child, and measure() waits for the child
        // without a time limit, so an unexpected window has to end the process instead of hanging
        // the benchmark.
        fail(QStringLiteral("unexpected window \"%1\" %2").arg(modal->windowTitle(), text));
    }

    QTimer m_timer;
    // A QPointer becomes null when the dialog is destroyed, so a later dialog created at the same
    // address is not mistaken for the answered one.
    QPointer<QWidget> m_answered;
};

// The register's datasets, read whole, on the signed-in data module.
struct TRegisterData
{
    // Brings the rows into memory before any phase starts its stopwatch, so reading the database
    // is not part of the measured times. A TModalWatch must already exist, since the sign-in waits
    // on a dialog.
    explicit TRegisterData(const QString &connectionString)
    {
        data.open(connectionString);
        if (!data.signIn())
            fail(QStringLiteral("the sign-in did not succeed"));
        teams = new TKTable(&owner);
        teams->setObjectName(QStringLiteral("teams"));
        teams->SetConnection(data.Connection());
        teams->SetTableName(QStringLiteral("teams"));
        teams->Open();
        teams->ReadAll();
        employees = CreateEmployeesQuery(&owner, teams, &data);
        // Ordering by team first keeps each team's rows adjacent; baselinePhase() finds a new team
        // only by comparing a row with the one before it.
        employees->SetSQL(
            QStringLiteral("SELECT * FROM employees ORDER BY id_teams, id_posts, fio"));
        employees->Open();
        employees->ReadAll();
    }

    // Declared before owner and so destroyed after it: the datasets that owner deletes go while
    // the connection they use still exists.
    TBenchData data;
    QObject owner;
    TKTable *teams = nullptr; // owned by owner
    TKQuery *employees = nullptr; // owned by owner
};

struct TPhaseResult
{
    // Drawing time in the baseline phase, template reading and preparation in the report phase;
    // stays 0 for idle.
    double seconds = 0;
    // PDF export time, set by the report phase alone.
    double seconds2 = 0;
    qint64 rows = 0;
    qint64 pages = 0;
};

// The same texts the staff list prints for each row, drawn at fixed places with nothing else:
// the team's heading where the team changes, its count after its last row, a new page when
// the sheet is full.
TPhaseResult baselinePhase(TRegisterData &reg, const QString &file)
{
    TStopwatch watch;
    QPdfWriter writer(file);
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(8);
    painter.setFont(font);
    // Device pixels per millimetre at the 600 dpi set above, about 23.62; a text at 20 mm
    // therefore starts near pixel 472. Positions below are kept in millimetres and multiplied by k
    // only when drawing.
    const double k = 600 / 25.4;
    // Left edges in millimetres, matched by index with the fields array; both must keep the same
    // length and order.
    const double columns[] = { 20, 28, 86, 105, 142, 176 };
    const char *const fields[] = { "number", "fio", "birthday", "posts", "categories", "states" };
    TKDataSet *ds = reg.employees;
    // The fields are looked up by name once here, so the row loop does not pay for the lookup.
    std::vector<TKField *> f;
    for (const char *name : fields)
        f.push_back(ds->FieldByName(QLatin1String(name)));
    TKField *team = ds->FieldByName(QStringLiteral("id_teams"));
    TKField *teamName = ds->FieldByName(QStringLiteral("teams"));
    double y = 10;
    qint64 pages = 1;
    int inTeam = 0;
    QVariant last;
    const int count = ds->RecordCount();
    // Moves down before the text is drawn, so y is the baseline of the text that follows. From y =
    // 278 a step of 5 gives 283, past the limit of 280, so a new page starts and the text lands at
    // 15.
    const auto line = [&](double height) {
        y += height;
        if (y > 280) {
            writer.newPage();
            ++pages;
            y = 10 + height;
        }
    };
    for (int row = 0; row < count; ++row) {
        const QVariant id = team->ValueAt(row);
        // The row == 0 test forces the first heading, whatever the first id compares to while last
        // is still unset.
        if (row == 0 || id != last) {
            if (row > 0) {
                // inTeam still counts the previous team here, so its total must be drawn before
                // the counter is reset below.
                line(8);
                painter.drawText(QPointF(150 * k, y * k),
                    QStringLiteral("Итого по бригаде: %1 чел.").arg(inTeam));
            }
            line(7);
            painter.drawText(
                QPointF(20 * k, y * k), QStringLiteral("Бригада: ") + teamName->DisplayTextAt(row));
            inTeam = 0;
            last = id;
        }
        ++inTeam;
        line(5);
        for (size_t c = 0; c < f.size(); ++c)
            painter.drawText(QPointF(columns[c] * k, y * k), f[c]->DisplayTextAt(row));
    }
    // Ending the painter completes the PDF, so this has to come before the stopwatch is read for
    // the time to include finishing the file.
    painter.end();
    TPhaseResult r;
    r.seconds = watch.seconds();
    r.rows = count;
    r.pages = pages;
    return r;
}

// Times two steps separately, preparing and exporting, on the rows already in memory. The template
// is fetched from the database before the first stopwatch starts.
TPhaseResult reportPhase(TRegisterData &reg, const QString &file)
{
    TKQuery *q = OpenQuery(reg.data.Connection(),
        QStringLiteral("SELECT report FROM ss_reports WHERE form = 'FormEmployees' AND name = '%1'")
            .arg(QuoteSql(kReportName)),
        30);
    // A missing row and an empty template both end as an empty array and so as the same failure.
    // The bytes are taken before the query is freed.
    const QByteArray stored = q->IsEmpty() ? QByteArray() : q->Field(0)->AsBytes();
    FreeQuery(q);
    if (stored.isEmpty())
        fail(QStringLiteral("the database has no report \"%1\"").arg(kReportName));
    TStopwatch watch;
    const TRptReport report = ReadReportTemplate(stored, kReportName);
    TRptEngine engine;
    engine.SetDataSets({ reg.employees, reg.teams });
    engine.SetVariables({ QStringLiteral("FilterTree="), QStringLiteral("FilterUser=") });
    engine.SetReportName(kReportName);
    const auto doc = engine.Prepare(report);
    TPhaseResult r;
    r.seconds = watch.seconds();
    TStopwatch exportWatch;
    ExportRptDocument(*doc, TRptExportFormat::Pdf, file);
    r.seconds2 = exportWatch.seconds();
    r.rows = reg.employees->RecordCount();
    r.pages = doc->PageCount();
    return r;
}

int runChild(const QString &phase, const QString &sqlitePath, const QString &output)
{
    TPhaseResult r;
    try {
        // Must come before TRegisterData, whose constructor opens the sign-in dialog and would
        // otherwise wait for an answer.
        TModalWatch modals;
        TRegisterData reg(SqliteConnectionString(sqlitePath));
        // The idle phase matches neither drawing branch and leaves r at its zeros; its useful
        // figure is the peak memory printed below.
        if (phase == QLatin1String("baseline"))
            r = baselinePhase(reg, output);
        else if (phase == QLatin1String("report"))
            r = reportPhase(reg, output);
        else if (phase != QLatin1String("idle"))
            fail(QStringLiteral("unknown phase %1").arg(phase));
    } catch (const std::exception &e) {
        fail(QStringLiteral("%1: %2").arg(phase, QString::fromUtf8(e.what())));
    }
    // The field order is a contract with measure(), which reads them by position: two times, rows,
    // pages, peak in kilobytes. The datasets are already destroyed here, but VmHWM is a high-water
    // mark and still includes them.
    std::printf(
        "RESULT %.6f %.6f %lld %lld %lld\n", r.seconds, r.seconds2, r.rows, r.pages, PeakRssKb());
    std::fflush(stdout);
    return 0;
}

// Times and peak memory are medians over the runs; rows, pages and bytes are simply those of the
// last run.
struct TMeasured
{
    double seconds = 0;
    double seconds2 = 0;
    double peakMb = 0;
    qint64 rows = 0;
    qint64 pages = 0;
    qint64 bytes = 0;
};

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 yields 3. No samples yield 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

TMeasured measure(const QString &phase, const QString &sqlitePath, int runs, const QString &folder)
{
    std::vector<double> secs, secs2, peaks;
    TMeasured m;
    for (int i = 0; i < runs; ++i) {
        // Both variables below point into a folder made for this run and removed after it, so
        // nothing a child stores there can reach the next run.
        QTemporaryDir programFolder;
        QDir(programFolder.path()).mkpath(QStringLiteral("config"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KADRIX_PROGRAM_FOLDER"), programFolder.path());
        env.insert(
            QStringLiteral("XDG_CONFIG_HOME"), programFolder.filePath(QStringLiteral("config")));
        const QString output = QDir(folder).filePath(phase + QStringLiteral(".pdf"));
        // Removes the previous run's file, so the size taken below belongs to this run. The idle
        // phase writes no file, and its size comes out as 0.
        QFile::remove(output);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--child"), phase, QStringLiteral("--sqlite"), sqlitePath,
                QStringLiteral("--output"), output });
        // A child that could not start, crashed or returned a nonzero code stops the whole
        // benchmark, as a median over the remaining runs would hide the failure.
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            fail(QStringLiteral("phase %1 failed: %2")
                     .arg(phase, QString::fromUtf8(p.readAllStandardError()).trimmed()));
        bool seen = false;
        // Other output of the child is skipped; only the line with the RESULT prefix counts.
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("RESULT "))
                continue;
            const QList<QByteArray> f = line.mid(7).split(' ');
            // A short line leaves seen false, so it is reported below as a missing result rather
            // than read as zeros.
            if (f.size() < 5)
                break;
            secs.push_back(f[0].toDouble());
            secs2.push_back(f[1].toDouble());
            m.rows = f[2].toLongLong();
            m.pages = f[3].toLongLong();
            peaks.push_back(f[4].toDouble() / 1024.0);
            seen = true;
        }
        if (!seen)
            fail(QStringLiteral("phase %1 gave no result").arg(phase));
        m.bytes = QFileInfo(output).size();
    }
    m.seconds = median(secs);
    m.seconds2 = median(secs2);
    m.peakMb = median(peaks);
    return m;
}

void line(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, which picks the platform plugin. A value
    // already set is respected, and the children inherit either one through the environment
    // measure() copies.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Report engine benchmark"));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("employees"),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("runs per phase"),
        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption childOpt(
        QStringLiteral("child"), QStringLiteral("internal"), QStringLiteral("phase"));
    const QCommandLineOption sqliteOpt(
        QStringLiteral("sqlite"), QStringLiteral("internal"), QStringLiteral("file"));
    const QCommandLineOption outputOpt(
        QStringLiteral("output"), QStringLiteral("internal"), QStringLiteral("file"));
    // Given by the benchmark runner to every benchmark: the report reads the rows of a dataset
    // already in memory, the same on both backends, so it is measured on SQLite at one size.
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"), QStringLiteral("ignored: SQLite only"), QStringLiteral("conninfo"));
    const QCommandLineOption scaleOpt(QStringLiteral("scale"), QStringLiteral("ignored"));
    const QCommandLineOption keepOpt(QStringLiteral("keep"),
        QStringLiteral("keep the benchmark database in this file (made when missing)"),
        QStringLiteral("file"));
    parser.addOptions(
        { rowsOpt, runsOpt, childOpt, sqliteOpt, outputOpt, pgOpt, scaleOpt, keepOpt });
    parser.process(app);
    // A child leaves here, before the temporary folder and the database are prepared; it works on
    // the paths given by its parent.
    if (parser.isSet(childOpt))
        return runChild(parser.value(childOpt), parser.value(sqliteOpt), parser.value(outputOpt));

    const int rows = parser.value(rowsOpt).toInt();
    // Text that is not a number converts to 0 and is raised to 1, so every phase has at least one
    // sample.
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    // Holds the PDFs and, without --keep, the database as well; it is removed when main() returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString sqlitePath = parser.isSet(keepOpt) ? parser.value(keepOpt)
                                                     : dir.filePath(QStringLiteral("employees.db"));
    QString error;
    TDemoDataInfo info;
    TStopwatch gen;
    // An existing file skips both steps, so --rows has no effect on a kept database, and that file
    // must already hold the bench user. For a new one the database comes first, as the user is
    // inserted into its users table.
    if (!QFile::exists(sqlitePath)
        && (!CreateBenchDatabase(SqliteConnectionString(sqlitePath), rows, info, error)
            || !addBenchUser(SqliteConnectionString(sqlitePath), error)))
        fail(error);
    const double genSeconds = gen.seconds();
    if (info.Employees == 0) {
        // A kept database: its counts from itself.
        TKConnection connection;
        connection.SetConnectionString(SqliteConnectionString(sqlitePath));
        connection.Open();
        TKQuery *q = OpenQuery(&connection,
            QStringLiteral("SELECT (SELECT count(*) FROM employees), (SELECT count(*) FROM teams)"),
            30);
        info.Employees = q->Field(0)->AsInteger();
        info.Teams = q->Field(1)->AsInteger();
        FreeQuery(q);
    }

    const TMeasured idle = measure(QStringLiteral("idle"), sqlitePath, runs, dir.path());
    const TMeasured bare = measure(QStringLiteral("baseline"), sqlitePath, runs, dir.path());
    const TMeasured report = measure(QStringLiteral("report"), sqlitePath, runs, dir.path());
    // The sum of two medians, not the median of each run's sum, so it need not equal the total of
    // any single run.
    const double total = report.seconds + report.seconds2;

    line(QString());
    line(QStringLiteral("Report benchmark: the ready staff list over %1 employees in %2 teams "
                        "(SQLite, seed %3; generated in %4 s).")
             .arg(info.Employees)
             .arg(info.Teams)
             .arg(kBenchSeed)
             .arg(genSeconds, 0, 'f', 2));
    line(QStringLiteral("Each phase runs %1 times in a child process of its own after the "
                        "register's rows are read: median time, median peak RSS (VmHWM); +MB is "
                        "above a child that read the rows and drew nothing (%2 MB).")
             .arg(runs)
             .arg(idle.peakMb, 0, 'f', 1));
    // Negative widths align left and positive ones right; they must match the widths in row()
    // below for the columns to line up.
    line(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
             .arg(QStringLiteral("phase"), -52)
             .arg(QStringLiteral("time, s"), 9)
             .arg(QStringLiteral("× (a)"), 7)
             .arg(QStringLiteral("pages"), 7)
             .arg(QStringLiteral("PDF MB"), 8)
             .arg(QStringLiteral("peak MB"), 9)
             .arg(QStringLiteral("+MB"), 7));
    // The time is passed apart from m because one report measurement feeds three table rows. Those
    // rows share the same peak memory, which covers preparing and exporting together. Without a
    // file the PDF column stays blank.
    const auto row = [&](const QString &name, double seconds, const TMeasured &m, bool withFile) {
        line(
            QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                .arg(name, -52)
                .arg(seconds, 9, 'f', 3)
                .arg(seconds / bare.seconds, 7, 'f', 2)
                .arg(m.pages, 7)
                .arg(withFile ? QString::number(double(m.bytes) / 1048576.0, 'f', 1) : QString(), 8)
                .arg(m.peakMb, 9, 'f', 1)
                .arg(m.peakMb - idle.peakMb, 7, 'f', 1));
    };
    row(QStringLiteral("(a) bare QPainter texts of the rows to a QPdfWriter"), bare.seconds, bare,
        true);
    row(QStringLiteral("report prepared"), report.seconds, report, false);
    row(QStringLiteral("report written to PDF"), report.seconds2, report, true);
    row(QStringLiteral("report prepared and written to PDF"), total, report, true);
    // The targets are only text beside the figures; missing them does not change the exit code.
    line(QStringLiteral("Staff list, %1 employees: prepared and written in %2 s = %3 × the bare "
                        "drawing (target ≤ 3), peak %4 MB (target ≤ 500).")
             .arg(report.rows)
             .arg(total, 0, 'f', 2)
             .arg(total / bare.seconds, 0, 'f', 2)
             .arg(report.peakMb, 0, 'f', 1));
    return 0;
}
