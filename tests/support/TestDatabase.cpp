/*
 * Gives a test a database of its own that lives as long as the object. The constructor creates an
 * empty file in a temporary folder or runs CREATE DATABASE on the PostgreSQL server; a failure is
 * left in m_error, so callers check isValid() before using the rest. The PostgreSQL paths start
 * from the conninfo file in KADRIX_PG_DIR, and the destructor drops the server database again.
 */
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <libpq-fe.h>

namespace KTest {

namespace {
std::atomic<int> g_counter { 0 };
}

QString TestDatabase::pgServerConnInfo(QString *error)
{
    const QString dir = qEnvironmentVariable("KADRIX_PG_DIR");
    QFile f(dir + QStringLiteral("/conninfo"));
    if (dir.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("PostgreSQL test server is not running (KADRIX_PG_DIR=%1)")
                         .arg(dir);
        return {};
    }
    // Trimmed because configSection() splits at spaces only: a newline at the end would stay in
    // the last value.
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString TestDatabase::pgAdminExec(const QString &sql)
{
    QString err;
    const QString ci = pgServerConnInfo(&err);
    if (ci.isEmpty())
        return err;
    PGconn *c = PQconnectdb(ci.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        err = QString::fromUtf8(PQerrorMessage(c));
        // A failed connection still has to be released, and its message is copied first because it
        // belongs to the connection.
        PQfinish(c);
        return err;
    }
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        err = QString::fromUtf8(PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(c);
    return err;
}

TestDatabase::TestDatabase(Backend backend)
    : m_backend(backend)
{
    const int n = ++g_counter;
    // The process id separates programs running at once, the counter the databases within one: the
    // second of process 4321 is kt_4321_2.
    m_name = QStringLiteral("kt_%1_%2").arg(QCoreApplication::applicationPid()).arg(n);
    if (backend == Backend::SQLite) {
        if (!m_dir.isValid())
            m_error = QStringLiteral("cannot create a temporary folder");
        m_sqlitePath = m_dir.filePath(m_name + QStringLiteral(".db"));
        // An empty file is an empty SQLite database; the program never makes a missing one.
        QFile file(m_sqlitePath);
        if (m_error.isEmpty() && !file.open(QIODevice::WriteOnly))
            m_error = QStringLiteral("cannot create %1").arg(m_sqlitePath);
        return;
    }
    m_error = pgAdminExec(QStringLiteral("CREATE DATABASE %1").arg(m_name));
    // The empty name tells the destructor that there is nothing to drop.
    if (!m_error.isEmpty())
        m_name.clear();
}

TestDatabase::~TestDatabase()
{
    // FORCE ends sessions that are still connected; they would otherwise make the drop fail.
    if (m_backend == Backend::PostgreSQL && !m_name.isEmpty())
        pgAdminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}

QString TestDatabase::pgConnInfo() const
{
    QString ci = pgServerConnInfo();
    // A plain text replacement: the conninfo has to name the maintenance database exactly as
    // dbname=postgres.
    ci.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=") + m_name);
    return ci;
}

QString TestDatabase::configSection() const
{
    if (m_backend == Backend::SQLite)
        return QStringLiteral("[Connection]\nBackend=SQLite\nFile=%1\n").arg(m_sqlitePath);
    const QString ci = pgConnInfo();
    const auto value = [&](const QString &key) {
        for (const QString &item : ci.split(u' ', Qt::SkipEmptyParts))
            if (item.section(u'=', 0, 0) == key)
                return item.section(u'=', 1);
        return QString();
    };
    return QStringLiteral(
        "[Connection]\nBackend=PostgreSQL\nHost=%1\nPort=%2\nDatabase=%3\nUser=%4\n")
        .arg(value(QStringLiteral("host")), value(QStringLiteral("port")),
            value(QStringLiteral("dbname")), value(QStringLiteral("user")));
}

} // namespace KTest
