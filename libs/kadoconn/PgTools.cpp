/*
 * Connects to a PostgreSQL server in two ways from the same settings: directly through libpq for a
 * connection test, and through client programs run as child processes. The test passes the
 * settings as libpq parameters; the child gets host, port, user and password in its environment,
 * while the caller puts the database name among the arguments. Empty text settings are left out of
 * both, so libpq's defaults apply. Failures come back as false with a text for the user.
 */
#include "PgTools.h"

#include "ConnConfig.h"
#include "ConnContext.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <libpq-fe.h>
#include <vector>

namespace KAdoConn::Pg {

namespace {

// Kept as text because both the libpq parameter and the environment variable take a string.
constexpr const char *kConnectTimeoutSeconds = "10";

// Backslashes are doubled first; in the other order the ones added before quotes would be doubled
// too. Example: o'b\c becomes 'o\'b\\c'.
QString conninfoQuoted(const QString &value)
{
    QString v = value;
    v.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    v.replace(QStringLiteral("'"), QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

// The last lines of a program's error output: the useful part of a long report.
QString tail(const QString &text, int lines)
{
    // Empty lines are dropped before counting. With 12 lines left and a limit of 8, mid(4) keeps
    // the last 8.
    QStringList all = text.trimmed().split(u'\n', Qt::SkipEmptyParts);
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join(u'\n');
}

} // namespace

bool ToolsAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pg_dump")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pg_restore")).isEmpty();
}

bool Probe(const TConnConfig &config, QString *error)
{
    // These arrays must live until PQconnectdbParams returns, because the values vector holds only
    // pointers to their data.
    const QByteArray host = config.Host.toUtf8();
    const QByteArray port = QByteArray::number(config.Port);
    const QByteArray dbname = config.Database.toUtf8();
    const QByteArray user = config.User.toUtf8();
    const QByteArray password = config.Password.toUtf8();
    std::vector<const char *> keys;
    std::vector<const char *> values;
    auto add = [&](const char *key, const QByteArray &value) {
        if (value.isEmpty())
            return; // libpq's own default: environment, socket, ~/.pgpass
        keys.push_back(key);
        values.push_back(value.constData());
    };
    add("host", host);
    add("port", port);
    add("dbname", dbname);
    add("user", user);
    add("password", password);
    keys.push_back("connect_timeout");
    values.push_back(kConnectTimeoutSeconds);
    keys.push_back("application_name");
    values.push_back("Kadrix");
    // libpq finds the end of the parameters by the null key.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument, 0, turns off expansion of dbname, so a name containing "=" is used as a
    // name and not parsed as a connection string.
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 0);
    const bool ok = conn && PQstatus(conn) == CONNECTION_OK;
    if (!ok && error)
        *error = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed()
                      : QStringLiteral("недостаточно памяти");
    // Needed after a failed connection too, and harmless for null. The error text belongs to conn,
    // so it is copied before this call.
    PQfinish(conn);
    return ok;
}

QString DatabaseArgument(const TConnConfig &config)
{
    // QProcess starts programs without a shell, so the single quotes reach libpq's parser intact.
    return QStringLiteral("--dbname=dbname=") + conninfoQuoted(config.Database);
}

bool RunTool(
    const QString &program, const QStringList &arguments, const TConnConfig &config, QString *error)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("программа %1 не найдена.").arg(program);
        return false;
    }
    // Starts from the program's own environment, so an inherited PGHOST, PGUSER or PGPASSWORD
    // stays in force when the matching setting is empty. The port is set in every case.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!config.Host.isEmpty())
        env.insert(QStringLiteral("PGHOST"), config.Host);
    env.insert(QStringLiteral("PGPORT"), QString::number(config.Port));
    if (!config.User.isEmpty())
        env.insert(QStringLiteral("PGUSER"), config.User);
    if (!config.Password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), config.Password);
    if (!env.contains(QStringLiteral("PGCONNECT_TIMEOUT")))
        env.insert(
            QStringLiteral("PGCONNECT_TIMEOUT"), QString::fromLatin1(kConnectTimeoutSeconds));

    QProcess process;
    process.setProcessEnvironment(env);
    // With a null input the child cannot wait for typed answers. Its standard output is discarded,
    // so results must go to a file or the server; only the error output is collected.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    qCDebug(lcKAdoConn) << "running" << path << arguments;
    process.start(path, arguments);
    if (!process.waitForStarted()) {
        if (error)
            *error = QStringLiteral("не удалось запустить программу %1 (%2).")
                         .arg(program, process.errorString());
        return false;
    }
    // A dump of a large database takes a while: keep the windows painted meanwhile.
    while (process.state() != QProcess::NotRunning) {
        // A false result here usually means just that 100 ms have passed; the loop condition
        // decides when to stop. User input is held back meanwhile, so a click cannot start a
        // second operation. There is no overall time limit.
        if (!process.waitForFinished(100))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    // Tested before the exit code, which means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit) {
        if (error)
            *error = QStringLiteral("программа %1 завершилась аварийно.").arg(program);
        return false;
    }
    if (process.exitCode() != 0) {
        qCDebug(lcKAdoConn) << program << "exit code" << process.exitCode();
        if (error) {
            *error = QStringLiteral("программа %1 завершилась с кодом %2.")
                         .arg(program)
                         .arg(process.exitCode());
            const QString details = tail(errors, 8);
            if (!details.isEmpty())
                *error += u'\n' + details;
        }
        return false;
    }
    return true;
}

} // namespace KAdoConn::Pg
