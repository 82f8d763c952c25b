#pragma once
// The PostgreSQL side of the library: trying a server connection with libpq, and running the
// server's client programs pg_dump and pg_restore for rescue copies. The password reaches a
// child program only through its PGPASSWORD environment, never its command line.

#include <QString>
#include <QStringList>

namespace KAdoConn {
struct TConnConfig;
}

namespace KAdoConn::Pg {

// Both pg_dump and pg_restore are found on PATH.
bool ToolsAvailable();

// Connects and disconnects; false with libpq's reason.
bool Probe(const TConnConfig &config, QString *error);

// "--dbname=dbname='<name>'": the database given as a connection string of one item, so that no
// character of the name can be taken for an option or for other connection settings.
QString DatabaseArgument(const TConnConfig &config);

// Runs the client program (found on PATH) for the configured server and waits, keeping the
// windows painted; false with a Russian text and the program's error output.
bool RunTool(const QString &program, const QStringList &arguments, const TConnConfig &config,
    QString *error);

} // namespace KAdoConn::Pg
