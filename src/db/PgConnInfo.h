#pragma once
// libpq's own connection strings ("host=/tmp dbname=kadrix user=hr"), read by libpq itself, for
// the tools that take one on their command line.

#include <QString>

// The program's connection string (Provider=PostgreSQL;Host=...) for a libpq connection string.
// Raises EKelDbError with a Russian message when libpq cannot read it, or when it holds an option
// the program cannot pass on (certificates, services, ...): such an option is refused rather than
// dropped, as the connection would not be the one asked for.
QString PgConnectionStringFromConnInfo(const QString &connInfo);
