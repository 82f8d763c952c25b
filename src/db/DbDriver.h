#pragma once
// The narrow interface between the connection and a database client library. Two
// implementations: SQLite's C API (SqliteDriver.cpp) and libpq (PgDriver.cpp). Internal to the
// database layer. Texts arrive already translated for the backend; parameters bind to "?"
// placeholders in order. Every failure raises EDbError with a Russian message.

#include "ColumnStore.h"
#include "SqlDialect.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

// A bound parameter: null, an integer, a float, UTF-8 text or BLOB bytes.
struct TDbValue
{
    enum class Kind { Null, Int, Float, Text, Blob };
    Kind kind = Kind::Null;
    qint64 i = 0;
    double f = 0;
    QByteArray bytes;

    static TDbValue Null() { return {}; }
    static TDbValue Int(qint64 v)
    {
        TDbValue r;
        r.kind = Kind::Int;
        r.i = v;
        return r;
    }
    static TDbValue Float(double v)
    {
        TDbValue r;
        r.kind = Kind::Float;
        r.f = v;
        return r;
    }
    static TDbValue Text(const QByteArray &utf8)
    {
        TDbValue r;
        r.kind = Kind::Text;
        r.bytes = utf8;
        return r;
    }
    static TDbValue Blob(const QByteArray &b)
    {
        TDbValue r;
        r.kind = Kind::Blob;
        r.bytes = b;
        return r;
    }
    // Dates and times as ISO text (milliseconds on SQLite, microseconds on PostgreSQL).
    static TDbValue FromVariant(const QVariant &v, TDbBackend backend);
};

// What the backend says about a result column.
struct TColumnMeta
{
    QString name;
    TFieldType type = TFieldType::ftUnknown; // ftUnknown: decided by the values (expressions)
    int size = 0;
    QString originTable; // the base table of a plain column reference, else empty
    QString originColumn; // its column name there
    bool notNull = false;
    bool hasDefault = false;
    bool primaryKey = false;
};

struct TQueryResult
{
    std::vector<TColumnMeta> columns;
    std::vector<TColumnStore> store; // one per column, filled by the driver
    int rows = 0;
    // Called once the columns are known and before any row is read: the dataset fixes the
    // types of the columns its declared fields give a type.
    std::function<void(std::vector<TColumnMeta> &)> adjustColumns;
};

struct TDbOpenParams
{
    // SQLite
    QString fileName;
    bool createFile = false; // a missing file is made only for a new database the user asked for
    // PostgreSQL (libpq keywords are quoted by the driver)
    QString host;
    QString port;
    QString database;
    QString user;
    QString password;
    QString sslMode;
    QString connectTimeout;
    QString applicationName;
};

// The rows of one SELECT, read a block at a time into column storage. Other statements of the
// connection may run between two blocks. Destroying the reader ends the read at once.
class IDbRowReader
{
public:
    virtual ~IDbRowReader() = default;
    // Appends rows to store (one column store per result column) until maxRows were appended
    // (0: no limit), the deadline has passed or the result ended; returns the rows appended.
    // Raises EDbError; the rows appended before the failure stay whole in the store.
    virtual int Fetch(std::vector<TColumnStore> &store, int maxRows, const QDeadlineTimer &deadline)
        = 0;
    virtual bool AtEnd() const = 0;
    // The final column types (expression columns decided by their values), valid at the end.
    virtual const std::vector<TColumnMeta> &Columns() const = 0;
};

class IDbDriver
{
public:
    virtual ~IDbDriver() = default;
    virtual TDbBackend Backend() const = 0;
    virtual void Open(const TDbOpenParams &params) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual QString DatabaseName() const = 0;
    // Returns the rows changed. timeoutSeconds 0: no limit.
    virtual int Execute(const QString &sql, const std::vector<TDbValue> &params, int timeoutSeconds)
        = 0;
    virtual void Query(const QString &sql, const std::vector<TDbValue> &params, int timeoutSeconds,
        TQueryResult &result)
        = 0;
    // Starts reading the rows of a SELECT: result.columns and result.store (empty) are set
    // before it returns, and the returned reader appends the rows.
    virtual std::unique_ptr<IDbRowReader> OpenReader(const QString &sql,
        const std::vector<TDbValue> &params, int timeoutSeconds, TQueryResult &result)
        = 0;
    // Cached schema facts (column types, NOT NULL) are dropped; called after DDL.
    virtual void InvalidateMetadata() { }
    // Runs a short command that must not wait long: after waitMs (a lock held elsewhere, a busy
    // server) it gives up with EDbError of kind Locked or Timeout.
    virtual void Probe(const QString &sql, int waitMs) = 0;

    // Told (true) when a command has waited a while for another workstation's lock, and (false)
    // when that command ends. Called inside the command: it must not process events.
    std::function<void(bool waiting)> OnLockWait;
};

// How long a command waits for another workstation's lock before the user is told (ms).
constexpr int kLockWaitNoticeMs = 500;

// The Russian sentence for a common kind of database error, empty for the others (General,
// RecordChanged); the drivers put the engine's own text below it.
QString DbErrorSentence(TDbErrorKind kind);

std::unique_ptr<IDbDriver> CreateSqliteDriver();
std::unique_ptr<IDbDriver> CreatePgDriver();
// A PostgreSQL read the planner expects to give at most this many rows streams through the
// plain plan (parallel scan and sort); a larger one goes through a cursor, whose fast-start plan
// yields the first rows soon. 0: always the cursor. For tests and tuning.
int PgPlainReadRowLimit();
void SetPgPlainReadRowLimit(int rows);

// The libpq conninfo text of the parameters, every value single-quoted with "\" and "'"
// escaped.
QByteArray BuildPgConnInfo(const TDbOpenParams &params);
// "?" placeholders outside literals, quoted names and comments become $1, $2, ...
QString NumberPlaceholders(const QString &sql);
