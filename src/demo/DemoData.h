#pragma once
// A demonstration database: the program's schema from the installed creation script, filled with
// realistic Russian personnel data of a chosen size — a three-level tree of teams, posts,
// categories and statuses with their colours, users of every role with the initial password,
// employees and the history of their assignments. The benchmarks build their databases with it.
//
// Seeded: the same seed and reference day give the same rows on every backend. Everything is
// written in one transaction, so a failure leaves the database as it was.

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class QTextStream;
class TKConnection;

constexpr int kDemoMaxEmployees = 10000000;
constexpr quint64 kDemoDefaultSeed = 20240501;

struct TDemoDataOptions
{
    int Employees = 500;
    quint64 Seed = kDemoDefaultSeed;
    // The day the data is "as of": every date and audit time lies before it. Invalid: today.
    QDate Today;
    // The folder with CreateDb.sql of the connection's backend; empty: where the program looks
    // for its scripts.
    QString ScriptFolder;
    // The objects the creation script makes are dropped first (in the same transaction);
    // otherwise a database that has any table is refused.
    bool ReplaceExisting = false;
    // Called every few thousand employees and at the end: (written, total).
    std::function<void(int written, int total)> OnProgress;
};

struct TDemoDataInfo
{
    qint64 Employees = 0;
    qint64 History = 0;
    int Teams = 0;
    int Posts = 0;
    int Categories = 0;
    int States = 0;
    int Users = 0; // every row of users, the creation script's own included
    qint64 TextCharacters = 0; // characters of all text values of employees
};

// The columns of employees in table order, as the generator writes them.
const QStringList &DemoEmployeeColumns();

// The tables of the connection's database (the current schema on PostgreSQL), sorted.
QStringList DatabaseTables(TKConnection *connection);

// Creates the schema and fills it on the open connection. Raises EKelDbError with a Russian
// message (the transaction is rolled back) when the database is not empty and ReplaceExisting is
// off, when the script is missing or fails, or when a row cannot be written.
TDemoDataInfo CreateDemoDatabase(TKConnection *connection, const TDemoDataOptions &options);

// The command line of kadrix-demo (arguments without the program name):
//   [--employees N] [--seed S] [--force] <SQLite file | --pg "<connection string>">
// Messages are Russian. 0: created; 1: refused or failed (nothing changed); 2: wrong arguments.
int DemoCommandMain(const QStringList &arguments, QTextStream &out, QTextStream &err);
