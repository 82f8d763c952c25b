#pragma once
// Small helpers of the benchmark programs: the process's memory figures, a stopwatch and the
// benchmark database.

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
