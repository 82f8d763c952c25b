#pragma once
// Small helpers of the benchmark programs: the process's memory figures, a stopwatch, the
// benchmark database, its PostgreSQL counterpart and the raw scan the readers are compared with.

#include <QElapsedTimer>
#include <QString>

struct TDemoDataInfo;

// The seed of the benchmark databases.
constexpr quint64 kBenchSeed = 20240501;

// The demonstration database with `employees` employees on the connection string (the program's
// form), from kBenchSeed and a fixed reference day: the same rows on every backend and in every
// run. False with the message on failure.
bool CreateBenchDatabase(
    const QString &connectionString, int employees, TDemoDataInfo &info, QString &error);
// The program's connection string of an SQLite file.
QString SqliteConnectionString(const QString &path);

// ---- PostgreSQL, given as a libpq conninfo ("host=... dbname=...") ----

// The program's connection string for the conninfo; empty with the message when it is malformed.
QString PgProgramConnectionString(const QString &conninfo, QString &error);
// The conninfo with another database name; empty with the message when it is malformed.
QString PgConnInfoWithDatabase(const QString &conninfo, const QString &database, QString &error);
// Runs one command that returns no rows (CREATE / DROP DATABASE). False with the message.
bool PgCommand(const QString &conninfo, const QByteArray &sql, QString &error);
// "15.6"; "?" when the server cannot be reached.
QString PgServerVersionText(const QString &conninfo);

// ---- the baseline: every column of every employee through the database's own client ----

struct TRawScan
{
    double seconds = 0;
    qint64 rows = 0;
    qint64 check = 0; // a checksum of the values, so that no read is optimised away
};
// Every row of the query (SELECT * FROM employees by default) with the sqlite3 C API, read-only.
// False with the message.
bool RawScanSqlite(const QString &path, TRawScan &scan, QString &error,
    const QByteArray &sql = "SELECT * FROM employees");
// The same with libpq in single-row mode.
bool RawScanPg(const QString &conninfo, TRawScan &scan, QString &error,
    const QByteArray &sql = "SELECT * FROM employees");

// Peak resident set size of this process (VmHWM), in kB; 0 when /proc is not readable.
qint64 PeakRssKb();
// Current resident set size (VmRSS), in kB.
qint64 CurrentRssKb();

class TStopwatch
{
public:
    TStopwatch() { m_timer.start(); }
    double seconds() const { return double(m_timer.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer m_timer;
};
