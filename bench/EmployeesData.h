#pragma once
// A seeded generator of personnel data for the benchmarks: the employees table with its 31
// columns and the dictionaries it refers to (teams, posts, categories, states, users), written
// to an SQLite file or a PostgreSQL database. The same seed gives the same rows on both.

#include <QString>

struct TBenchData
{
    int employees = 100000;
    quint64 seed = 20240501;
};

// Figures of a generated database, for the benchmark's report.
struct TBenchDataInfo
{
    qint64 rows = 0;
    qint64 textCharacters = 0; // characters of all text values of employees
    int teams = 0, posts = 0, categories = 0, states = 0, users = 0;
};

// The column list of employees in table order.
const QStringList &EmployeeColumns();

// Creates the tables (dropping them first) and fills them. False with a message on failure.
bool CreateSqliteBenchData(const QString &path, const TBenchData &data, TBenchDataInfo &info,
                           QString &error);
bool CreatePgBenchData(const QString &conninfo, const TBenchData &data, TBenchDataInfo &info,
                       QString &error);
