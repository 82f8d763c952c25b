/*
 * Supplies what the benchmark programs measure with: memory figures read from /proc, a generated
 * database on either backend, and timed scans straight through sqlite3 or libpq. The PostgreSQL
 * helpers start from a libpq conninfo, which parseConnInfo splits into items that are rebuilt
 * either as the program's connection string or as a conninfo for another database. Failures come
 * back as a result value and, where a parameter exists for it, an error text. Client connections
 * opened here are closed before the function returns.
 */
#include "BenchSupport.h"

#include "DemoData.h"
#include "KConnection.h"

#include <QFile>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>

namespace {
// Returns the number from the first line that begins with key, or 0 if the file cannot be opened
// or no line matches. The key includes the colon: with "VmRSS:" and the line "VmRSS:   5120 kB",
// trimming leaves "5120 kB" and the cut at the space gives 5120.
qint64 statusValueKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // procfs files report size 0: read to the end instead of testing atEnd().
    const QByteArray wanted(key);
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(wanted)) {
            const QByteArray v = line.mid(wanted.size()).trimmed();
            return v.left(v.indexOf(' ')).toLongLong();
        }
    }
    return 0;
}
} // namespace

qint64 PeakRssKb()
{
    return statusValueKb("VmHWM:");
}

qint64 CurrentRssKb()
{
    return statusValueKb("VmRSS:");
}

bool CreateBenchDatabase(
    const QString &connectionString, int employees, TDemoDataInfo &info, QString &error)
{
    // Exceptions derived from std::exception end here as the error text; info is assigned only
    // when the generation succeeds.
    try {
        TKConnection connection;
        connection.SetConnectionString(connectionString);
        connection.SetCreateMissingFile(true); // a new benchmark database
        connection.Open();
        TDemoDataOptions options;
        options.Employees = employees;
        options.Seed = kBenchSeed;
        options.Today = QDate(2024, 5, 1);
        info = CreateDemoDatabase(&connection, options);
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

QString SqliteConnectionString(const QString &path)
{
    return KConnStr::Build({ { QStringLiteral("Provider"), QStringLiteral("SQLite") },
        { QStringLiteral("Data Source"), path } });
}

namespace {
// The conninfo's items with a value, in libpq's order; false with the message when malformed.
bool parseConnInfo(
    const QString &conninfo, QList<QPair<QByteArray, QString>> &items, QString &error)
{
    char *err = nullptr;
    // The array lists the options libpq knows, with a null value for those the string does not
    // set. It belongs to libpq, so names and values are copied out before PQconninfoFree.
    PQconninfoOption *opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!opts) {
        error = err ? QString::fromUtf8(err).trimmed() : QStringLiteral("malformed conninfo");
        PQfreemem(err);
        return false;
    }
    for (PQconninfoOption *o = opts; o->keyword; ++o)
        if (o->val && *o->val)
            items.append({ QByteArray(o->keyword), QString::fromUtf8(o->val) });
    PQconninfoFree(opts);
    return true;
}
} // namespace

QString PgProgramConnectionString(const QString &conninfo, QString &error)
{
    static const std::map<QByteArray, QString> keys = { { "host", QStringLiteral("Host") },
        { "port", QStringLiteral("Port") }, { "dbname", QStringLiteral("Database") },
        { "user", QStringLiteral("User ID") }, { "password", QStringLiteral("Password") } };
    QList<QPair<QByteArray, QString>> items;
    if (!parseConnInfo(conninfo, items, error))
        return QString();
    QList<KConnStr::TItem> program { { QStringLiteral("Provider"), QStringLiteral("PostgreSQL") } };
    // Only the five mapped keys carry over; other items, such as sslmode, are left out. "host=db
    // dbname=hr" yields Provider, Host and Database.
    for (const auto &[key, value] : items) {
        const auto k = keys.find(key);
        if (k != keys.end())
            program << KConnStr::TItem { k->second, value };
    }
    return KConnStr::Build(program);
}

QString PgConnInfoWithDatabase(const QString &conninfo, const QString &database, QString &error)
{
    QList<QPair<QByteArray, QString>> items;
    if (!parseConnInfo(conninfo, items, error))
        return QString();
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslashes just added. The value it's becomes 'it\'s'.
    const auto quoted = [](QString v) -> QString {
        return u'\'' + v.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"))
            + u'\'';
    };
    QStringList parts;
    for (const auto &[key, value] : items)
        if (key != "dbname")
            parts << QString::fromLatin1(key) + u'=' + quoted(value);
    parts << QStringLiteral("dbname=") + quoted(database);
    return parts.join(u' ');
}

bool PgCommand(const QString &conninfo, const QByteArray &sql, QString &error)
{
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult *r = PQexec(c, sql.constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    // The message belongs to the connection, so it is read before PQfinish, which is needed after
    // a failed connect too.
    if (!ok)
        error = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    PQfinish(c);
    return ok;
}

QString PgServerVersionText(const QString &conninfo)
{
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    const int v = PQstatus(c) == CONNECTION_OK ? PQserverVersion(c) : 0;
    PQfinish(c);
    // libpq packs the version as major * 10000 + minor: 150006 splits into 15 and 6, giving
    // "15.6".
    return v ? QStringLiteral("%1.%2").arg(v / 10000).arg(v % 10000) : QStringLiteral("?");
}

bool RawScanSqlite(const QString &path, TRawScan &scan, QString &error, const QByteArray &sql)
{
    scan = TRawScan();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        // A failed open normally still yields a handle, which supplies the message and has to be
        // closed.
        error
            = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return false;
    }
    // The clock starts after the open, so it covers preparing, stepping and finalizing.
    TStopwatch watch;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    const int columns = sqlite3_column_count(st);
    int step;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                scan.check += sqlite3_column_int64(st, c);
                break;
            case SQLITE_FLOAT:
                scan.check += qint64(sqlite3_column_double(st, c));
                break;
            case SQLITE_NULL:
                break;
            default: {
                // Text and blobs add their byte length plus their first byte: "AB" adds 2 + 65 =
                // 67. The text is fetched before the length because the fetch may convert the
                // value.
                const unsigned char *t = sqlite3_column_text(st, c);
                scan.check += sqlite3_column_bytes(st, c) + (t ? t[0] : 0);
            }
            }
        }
        ++scan.rows;
    }
    sqlite3_finalize(st);
    scan.seconds = watch.seconds();
    const bool ok = step == SQLITE_DONE;
    if (!ok)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

bool RawScanPg(const QString &conninfo, TRawScan &scan, QString &error, const QByteArray &sql)
{
    scan = TRawScan();
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        TStopwatch watch;
        // Single-row mode must be set right after PQsendQuery, before the first PQgetResult. Each
        // row then comes in its own PGresult, and an empty PGRES_TUPLES_OK ends the set, so the
        // client never holds the whole result.
        ok = PQsendQuery(c, sql.constData()) && PQsetSingleRowMode(c);
        while (PGresult *res = ok ? PQgetResult(c) : nullptr) {
            if (PQresultStatus(res) == PGRES_SINGLE_TUPLE) {
                // Values arrive as text here: the integer 42 adds 2 + 52 = 54, where the SQLite
                // scan adds 42, so checks are not comparable between backends. An empty string
                // adds 0, since its terminator is read as the first byte.
                const int columns = PQnfields(res);
                for (int col = 0; col < columns; ++col)
                    if (!PQgetisnull(res, 0, col))
                        scan.check += PQgetlength(res, 0, col) + PQgetvalue(res, 0, col)[0];
                ++scan.rows;
            } else if (PQresultStatus(res) != PGRES_TUPLES_OK) {
                error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
                ok = false;
                PQclear(res);
                // The rest of the results are drained so that the connection closes cleanly.
                while (PGresult *rest = PQgetResult(c))
                    PQclear(rest);
                break;
            }
            PQclear(res);
        }
        scan.seconds = watch.seconds();
    }
    if (!ok && error.isEmpty())
        error = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    PQfinish(c);
    return ok;
}
