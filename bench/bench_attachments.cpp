// Attached files on SQLite and, with --pg, on a PostgreSQL server: attaching a 20 MB file,
// saving it back, and opening the list of a record that carries ten files of 5 MB. Each figure
// stands beside a baseline measured in the same run: the bare INSERT of the same bytes, the bare
// SELECT of the bytes written to a file unchecked, and the list read with every file's bytes
// ("SELECT *"). Median of --runs runs.

#include "BenchSupport.h"

#include "AttachmentStore.h"
#include "DemoData.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

// std::exit does not run the destructors of local objects, so cleanup that matters has to come
// before the call, as main does with DROP DATABASE.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_attachments: %s\n", message.toUtf8().constData());
    std::exit(2);
}

// Fills the array in whole 32-bit words, so the size must be a multiple of 4 or the last bytes
// stay uninitialised; the callers pass whole megabytes. A fixed seed gives the same bytes in each
// run, and random bytes leave a compressing backend nothing to gain.
QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// of four, the third smallest.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median seconds of the step over the runs; prepare runs untimed before each.
double Measure(int runs, const std::function<void()> &prepare, const std::function<void()> &step)
{
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        // The stopwatch starts when it is constructed, so it has to come after prepare.
        const TStopwatch watch;
        step();
        seconds.push_back(watch.seconds());
    }
    return Median(seconds);
}

void Line(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    // Flushed at once so that each figure appears as it is ready, even when the output goes to a
    // pipe or a file.
    std::fflush(stdout);
}

// Measures one file size on one database, which must already exist. Record 1 serves for attaching
// and saving, record 2 for the lists; both use ss_attachments, which is emptied between the parts.
// Errors thrown on the way are left to main.
void RunBackend(const QString &title, const QString &connectionString, const QString &folder,
    int runs, int bigMb)
{
    TKConnection connection;
    connection.SetConnectionString(connectionString);
    connection.Open();
    TKConnection *c = &connection;
    const qsizetype bigSize = qsizetype(bigMb) * 1024 * 1024;
    const QByteArray big = RandomBytes(bigSize, 1);
    const QString source = QDir(folder).filePath(QStringLiteral("source.bin"));
    {
        // The block closes the file, and so writes out its buffer, before StoreAttachment is given
        // the path.
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(big) != big.size())
            fail(QStringLiteral("cannot write %1").arg(source));
    }
    const QString clear = QStringLiteral("DELETE FROM ss_attachments");
    Line(QStringLiteral("%1:").arg(title));

    // This query stays open through the attach and save parts, because StoreAttachment and
    // ExtractAttachment both take it, and is freed before the lists are measured.
    TKQuery *list = OpenAttachmentList(c, QStringLiteral("employees"), 1);
    // Each run starts from an emptied table, and the DELETE is not timed; the bare INSERT below
    // gets the same treatment.
    const double attach = Measure(
        runs, [&] { c->Execute(clear); },
        [&] { StoreAttachment(list, QStringLiteral("employees"), 1, source); });
    // Counts up across the runs, so each INSERT uses a new key.
    int next = 1000000;
    const double bareInsert = Measure(
        runs, [&] { c->Execute(clear); },
        [&] {
            c->Execute(QStringLiteral("INSERT INTO ss_attachments (id, object_name, object_id, "
                                      "filename, filesize, filedata) VALUES (?, 'employees', 1, "
                                      "'source.bin', ?, ?)"),
                kHelperTimeout, { next++, qint64(big.size()), big });
        });
    Line(QStringLiteral("  attach %1 MB: %2 s (bare INSERT of the bytes: %3 s; the rest is "
                        "reading the file, its SHA-256, the key and the list)")
             .arg(bigMb)
             .arg(attach, 0, 'f', 3)
             .arg(bareInsert, 0, 'f', 3));

    // Removes the row of the bare INSERT, so that one stored file remains. Its id, read from the
    // list, lets the bare SELECT fetch the same bytes that ExtractAttachment saves.
    c->Execute(clear);
    StoreAttachment(list, QStringLiteral("employees"), 1, source);
    const int id = list->FieldByName(QStringLiteral("id"))->AsInteger();
    const QString target = QDir(folder).filePath(QStringLiteral("target.bin"));
    const double save = Measure(runs, nullptr, [&] { ExtractAttachment(list, target); });
    const double bareSave = Measure(runs, nullptr, [&] {
        TKQuery *q
            = OpenQuery(c, QStringLiteral("SELECT filedata FROM ss_attachments WHERE id = ?"),
                { id }, kHelperTimeout);
        // The bytes are put in a local before the query is freed, and the file is written after
        // that.
        const QByteArray bytes = q->Field(0)->AsBytes();
        FreeQuery(q);
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            fail(QStringLiteral("cannot write %1").arg(target));
    });
    Line(QStringLiteral("  save %1 MB: %2 s, checked by size and SHA-256 and read back "
                        "(bare SELECT written unchecked: %3 s)")
             .arg(bigMb)
             .arg(save, 0, 'f', 3)
             .arg(bareSave, 0, 'f', 3));
    FreeQuery(list);

    // The table is empty again, so the fixed ids 1 to 10 cannot collide. Ten files of 5 MB make 50
    // MB that the list should not need to load and that SELECT * does.
    c->Execute(clear);
    const QByteArray five = RandomBytes(5 * 1024 * 1024, 2);
    for (int i = 0; i < 10; ++i) {
        c->Execute(QStringLiteral("INSERT INTO ss_attachments (id, object_name, object_id, "
                                  "filename, filesize, filedata) VALUES (?, 'employees', 2, ?, "
                                  "?, ?)"),
            kHelperTimeout,
            { i + 1, QStringLiteral("file%1.bin").arg(i), qint64(five.size()), five });
    }
    // Holds the growth seen in the last run, while the time is a median over all runs.
    qint64 rssList = 0;
    const double openList = Measure(runs, nullptr, [&] {
        const qint64 before = CurrentRssKb();
        TKQuery *q = OpenAttachmentList(c, QStringLiteral("employees"), 2);
        q->ReadAll();
        // Read before FreeQuery, while the rows are still held. Resident memory can also shrink,
        // hence the lower bound of 0. Both list measurements time these readings and FreeQuery as
        // well, so they are burdened alike.
        rssList = std::max<qint64>(0, CurrentRssKb() - before);
        FreeQuery(q);
    });
    qint64 rssAll = 0;
    const double openAll = Measure(runs, nullptr, [&] {
        const qint64 before = CurrentRssKb();
        TKQuery *q = OpenQuery(c,
            QStringLiteral("SELECT * FROM ss_attachments WHERE object_name = 'employees' AND "
                           "object_id = 2"),
            kHelperTimeout);
        q->ReadAll();
        rssAll = std::max<qint64>(0, CurrentRssKb() - before);
        FreeQuery(q);
    });
    Line(QStringLiteral("  list of 10 files of 5 MB: %1 s, +%2 MB resident (with every file's "
                        "bytes, SELECT *: %3 s, +%4 MB)")
             .arg(openList, 0, 'f', 4)
             .arg(double(rssList) / 1024.0, 0, 'f', 1)
             .arg(openAll, 0, 'f', 4)
             .arg(double(rssAll) / 1024.0, 0, 'f', 1));
    // Leaves the table empty for the next file size, which main runs on the same database.
    c->Execute(clear);
}

} // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform plugin on construction, so this has to come first. The
    // offscreen plugin needs no display; a value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Attached files benchmark"));
    parser.addHelpOption();
    const QCommandLineOption runsOpt(
        QStringLiteral("runs"), QStringLiteral("runs per figure"), QStringLiteral("n"), "3");
    const QCommandLineOption pgOpt(QStringLiteral("pg"),
        QStringLiteral("libpq conninfo of a PostgreSQL server to measure as well"),
        QStringLiteral("conninfo"));
    const QCommandLineOption scaleOpt(
        QStringLiteral("scale"), QStringLiteral("also attach and save a 100 MB file"));
    parser.addOptions({ runsOpt, pgOpt, scaleOpt });
    parser.process(app);
    // toInt gives 0 for text that is not a number, so "abc", "0" and "-5" all end up as one run.
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    std::vector<int> sizes { 20 };
    if (parser.isSet(scaleOpt))
        sizes.push_back(100);

    // Holds the SQLite file and the source and target files of both backends, so it has to outlive
    // all the runs.
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    QString error;
    TDemoDataInfo info;
    const QString sqlite = SqliteConnectionString(dir.filePath(QStringLiteral("attach.db")));
    if (!CreateBenchDatabase(sqlite, 2, info, error))
        fail(error);
    Line(QStringLiteral("Attachments benchmark, median of %1 runs.").arg(runs));
    try {
        for (int mb : sizes)
            RunBackend(QStringLiteral("SQLite %1").arg(QString::fromLatin1(sqlite3_libversion())),
                sqlite, dir.path(), runs, mb);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }

    if (!parser.isSet(pgOpt))
        return 0;
    const QString server = parser.value(pgOpt);
    // The process id keeps simultaneous runs apart. The name has only lower-case letters, digits
    // and underscores, so it works in SQL without quotes.
    const QByteArray name
        = "kadrix_bench_attach_" + QByteArray::number(QCoreApplication::applicationPid());
    // The database is created, and later dropped, over the server's own conninfo, because
    // PostgreSQL cannot drop the database a session is connected to.
    if (!PgCommand(server, "CREATE DATABASE " + name, error))
        fail(QStringLiteral("PostgreSQL: %1").arg(error));
    const QString conninfo = PgConnInfoWithDatabase(server, QString::fromLatin1(name), error);
    const QString pg = conninfo.isEmpty() ? QString() : PgProgramConnectionString(conninfo, error);
    // An empty pg means that one of the two conversions failed; the new database exists by then,
    // so it is dropped on this path too.
    if (pg.isEmpty() || !CreateBenchDatabase(pg, 2, info, error)) {
        PgCommand(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", error);
        fail(QStringLiteral("PostgreSQL: %1").arg(error));
    }
    try {
        for (int mb : sizes)
            RunBackend(QStringLiteral("PostgreSQL %1").arg(PgServerVersionText(conninfo)), pg,
                dir.path(), runs, mb);
    } catch (const std::exception &e) {
        // The connection of RunBackend was already destroyed while the exception unwound; FORCE
        // ends any session still open on the database, which would otherwise block the drop.
        PgCommand(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", error);
        fail(QString::fromUtf8(e.what()));
    }
    PgCommand(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", error);
    return 0;
}
