#pragma once
// The one connection of the program to its database: an embedded SQLite file or a PostgreSQL
// server, chosen by the connection string. Every SQL text passes TranslateSql for the backend
// here, once, before it reaches the driver.
//
// Connection strings are "Key=Value;Key=Value;...", keys case-insensitive, blanks around keys and
// values ignored:
//   Provider=SQLite;Data Source=/path/Kadrix.db
//   Provider=PostgreSQL;Host=srv;Port=5432;Database=kadrix;User ID=hr;Password=secret
// A value that holds ";", a quote or leading/trailing blanks is written in double quotes (or
// single quotes), the quote character doubled inside: Password="a;b ""c""" is a;b "c".
// Accepted keys: Provider (SQLite | PostgreSQL), Data Source (the SQLite file; for PostgreSQL the
// host when Host is absent), Host / Server, Port, Database / Initial Catalog, User ID / User /
// UID, Password / PWD, SSL Mode, Connect Timeout (seconds), Application Name. Other keys
// (Persist Security Info, Mode, ...) are accepted and ignored.

#include "DbTypes.h"
#include "SqlDialect.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TKDataSet;
class IDbDriver;
struct TDbValue;
struct TDataSetData;

// Default command time-outs, in seconds.
constexpr int kHelperTimeout = 30;
constexpr int kScriptTimeout = 300;

// The wait window's text while a command waits for another workstation's lock.
QString LockWaitText();

// Parsing and building of connection strings (see the quoting rules above).
namespace KConnStr {
struct TItem
{
    QString key; // as written, trimmed
    QString value; // unquoted
};
QList<TItem> Parse(const QString &connectionString);
// The value of the first item whose key equals one of the names (case-insensitive), or empty.
QString Value(const QString &connectionString, const QStringList &keys);
// Key=Value with the value quoted when it needs it.
QString FormatItem(const QString &key, const QString &value);
QString Build(const QList<TItem> &items);
} // namespace KConnStr

class TKConnection : public QObject
{
    Q_OBJECT
public:
    explicit TKConnection(QObject *parent = nullptr);
    ~TKConnection() override; // closes; bound datasets are closed and unbound

    QString ConnectionString() const { return m_connectionString; }
    // Changing it closes an open connection first.
    void SetConnectionString(const QString &value);

    // The backend named by the connection string (SQLite when no provider is given).
    // Raises EDbError for an unknown provider.
    TDbBackend Backend() const;

    // Opens the connection: LoginPrompt -> OnLogin; then AfterConnect. Raises EDbError (Russian
    // message) when the file or server cannot be reached or the credentials are refused.
    void Open();
    // BeforeDisconnect, then the bound open datasets are closed, then the connection.
    void Close();
    bool Connected() const;
    void SetConnected(bool value);

    // SQLite: Open reports a missing file; only where the user asked for a new database is it
    // created instead. Off by default.
    bool CreateMissingFile() const { return m_createMissingFile; }
    void SetCreateMissingFile(bool value) { m_createMissingFile = value; }

    // When on, Open asks OnLogin for the user name and password (initially those of the
    // connection string); the answers are used for this open only and are not stored.
    bool LoginPrompt() const { return m_loginPrompt; }
    void SetLoginPrompt(bool value) { m_loginPrompt = value; }

    // The database of the open connection: the database name on PostgreSQL, the file path on
    // SQLite; empty while closed.
    QString DefaultDatabase() const;

    // Runs a command (or, on SQLite, several separated by ";") without fetching rows and returns
    // the number of rows it changed. Parameters bind to "?" placeholders in order. The command is
    // interrupted after timeoutSeconds (0: no limit). Raises EDbError.
    int Execute(
        const QString &sql, int timeoutSeconds = kHelperTimeout, const QVariantList &params = {});

    // A short check that the connection works: runs the command (a plain read), waiting at most
    // waitMs for it. Raises EDbError; kind Locked or Timeout means the database is busy, not
    // lost.
    void Probe(const QString &sql, int waitMs);

    // One transaction at a time: BeginTrans while one is open raises EDbError, as do Commit and
    // Rollback without one. A COMMIT the database refuses is rolled back before the error goes
    // on, so the connection is never left inside a transaction it no longer counts.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return m_transactionLevel > 0; }

    // The datasets bound to this connection, in the order they were bound.
    const QList<TKDataSet *> &DataSets() const { return m_dataSets; }
    int DataSetCount() const { return int(m_dataSets.size()); }

    // The SQL text as it goes to this connection's backend.
    QString Translate(const QString &sql) const;

    // Events. They may be detached and attached again (the reconnection does so).
    std::function<void(TKConnection &)> AfterConnect;
    std::function<void(TKConnection &)> BeforeDisconnect;
    std::function<void(TKConnection &, QString &userName, QString &password)> OnLogin;

    // For the datasets: the driver of the open connection (raises EDbError when closed).
    IDbDriver &Driver() const;

    // The writes of this program's datasets to the table (lower-case name): a number that grows
    // with each post or delete through any dataset on the connection, 0 before the first.
    quint64 TableWrites(const QString &table) const { return m_tableWrites.value(table); }

private:
    friend class TKDataSet;
    friend struct TDataSetData;
    // Runs a translated command with parameters already converted (posting keeps the stored
    // representation of its old values).
    int ExecuteValues(const QString &sql, const std::vector<TDbValue> &values, int timeoutSeconds);
    void AttachDataSet(TKDataSet *dataSet);
    void DetachDataSet(TKDataSet *dataSet);
    void CheckDdl(const QString &sql);
    quint64 NoteTableWrite(const QString &table); // the new count of the table

    QString m_connectionString;
    bool m_loginPrompt = false;
    bool m_createMissingFile = false;
    int m_transactionLevel = 0;
    std::unique_ptr<IDbDriver> m_driver; // null while closed
    QList<TKDataSet *> m_dataSets; // not owned
    QHash<QString, quint64> m_tableWrites;
};

// A transaction for the lifetime of the object, for work that must be saved whole or not at all:
// begun by the constructor, rolled back by the destructor unless committed. When the connection
// has a transaction open already, the object takes part in it and leaves its end to whoever began
// it (Owner() is false; Commit does nothing, Rollback rolls the whole transaction back). A null or
// closed connection gets no transaction: the work itself reports that it cannot be saved.
class TKTransaction
{
public:
    explicit TKTransaction(TKConnection *connection);
    ~TKTransaction(); // rolls back when still open; never raises
    TKTransaction(const TKTransaction &) = delete;
    TKTransaction &operator=(const TKTransaction &) = delete;

    bool Owner() const { return m_owner; }
    // True until committed or rolled back (always false when not the owner).
    bool Open() const { return m_owner && !m_done; }
    // Raises EDbError when the database refuses; the transaction is then rolled back.
    void Commit();
    // Never raises: a lost connection has dropped the transaction already.
    void Rollback() noexcept;

private:
    TKConnection *m_connection; // not owned
    bool m_owner = false;
    bool m_done = false;
};
