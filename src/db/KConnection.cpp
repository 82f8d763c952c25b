/*
 * Opens a database connection from a "key=value;..." string, picks the SQLite or PostgreSQL driver
 * from it, and passes SQL to that driver after translating it for the backend. Open reads the
 * string through KConnStr and installs a driver. Execute, Probe and ExecuteValues then need that
 * driver and throw without it. Bound data sets are held as plain pointers and closed before the
 * driver goes. The transaction level allows a single transaction at a time, and TKTransaction lets
 * nested code join one that is already running.
 */
#include "KConnection.h"

#include "DbDriver.h"
#include "DbLog.h"
#include "FormWait.h"
#include "KDataSet.h"

// Messages below warning are off by default, so the debug notes on connecting and disconnecting
// show only when the logging rules enable this category.
Q_LOGGING_CATEGORY(lcDb, "kadrix.db", QtWarningMsg)

QString LockWaitText()
{
    return QStringLiteral("База данных занята другим пользователем.\nОжидание освобождения "
                          "данных...");
}

// --- connection strings ---

namespace KConnStr {

// Items keep the order of the text and repeated keys stay in the list. An unquoted value runs to
// the next ";", so "a=b=c" gives key "a" and value "b=c".
QList<TItem> Parse(const QString &text)
{
    QList<TItem> items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // key: up to "=" or ";"
        qsizetype k = i;
        while (k < n && text[k] != u'=' && text[k] != u';')
            ++k;
        TItem item;
        item.key = text.mid(i, k - i).trimmed();
        // A key without "=" is kept with an empty value, while the empty stretch in ";;" is
        // skipped.
        if (k >= n || text[k] == u';') {
            i = k + 1;
            if (!item.key.isEmpty())
                items.append(item);
            continue;
        }
        // value
        qsizetype v = k + 1;
        while (v < n && text[v].isSpace() && text[v] != u';')
            ++v;
        // Quotes let a value hold ";" and outer blanks, which the unquoted branch would cut or
        // trim.
        if (v < n && (text[v] == u'"' || text[v] == u'\'')) {
            const QChar q = text[v];
            QString value;
            qsizetype j = v + 1;
            bool closed = false;
            while (j < n) {
                if (text[j] == q) {
                    // A doubled quote stands for one: "a""b" gives a"b. The other kind of quote is
                    // an ordinary character here.
                    if (j + 1 < n && text[j + 1] == q) {
                        value += q;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                value += text[j++];
            }
            if (!closed)
                throw EDbError(QStringLiteral("Ошибка в строке подключения: не закрыта кавычка в "
                                              "значении параметра \"%1\".")
                                   .arg(item.key));
            // anything up to the next ";" after the closing quote is ignored blanks
            while (j < n && text[j] != u';')
                ++j;
            item.value = value;
            i = j + 1;
        } else {
            qsizetype j = v;
            while (j < n && text[j] != u';')
                ++j;
            item.value = text.mid(v, j - v).trimmed();
            i = j + 1;
        }
        // A value without a key, as in "=x", is dropped.
        if (!item.key.isEmpty())
            items.append(item);
    }
    return items;
}

// The order of the string decides, not the order of keys: with keys "Data Source" and "Database",
// the string "Database=a;Data Source=b" gives "a". Keys match without regard to case, and an
// absent one gives an empty text.
QString Value(const QString &connectionString, const QStringList &keys)
{
    const QList<TItem> items = Parse(connectionString);
    for (const TItem &item : items)
        for (const QString &k : keys)
            if (item.key.compare(k, Qt::CaseInsensitive) == 0)
                return item.value;
    return QString();
}

QString FormatItem(const QString &key, const QString &value)
{
    // Left bare, a ";" would end the value in Parse, a leading quote would open a quoted value and
    // outer blanks would be trimmed.
    const bool quote = value.contains(u';') || value.contains(u'"') || value.contains(u'\'')
        || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote)
        return key + u'=' + value;
    return key + u'=' + QuoteIdentifier(value);
}

QString Build(const QList<TItem> &items)
{
    QStringList parts;
    for (const TItem &item : items)
        parts.append(FormatItem(item.key, item.value));
    return parts.join(u';');
}

} // namespace KConnStr

// --- the connection ---

TKConnection::TKConnection(QObject *parent)
    : QObject(parent)
{ }

TKConnection::~TKConnection()
{
    // no events from a destructor: their owners may be gone already
    AfterConnect = nullptr;
    BeforeDisconnect = nullptr;
    // An exception leaving a destructor would end the program, so a failed close is only logged.
    try {
        Close();
    } catch (const std::exception &e) {
        qCWarning(lcDb) << "closing the connection failed:" << e.what();
    }
    // Iterates over a copy, since a data set losing its connection may take itself off m_dataSets
    // during the loop.
    const QList<TKDataSet *> bound = m_dataSets;
    for (TKDataSet *ds : bound)
        ds->SetConnection(nullptr);
}

// A new string closes the open connection and does not reopen it; the same string leaves
// everything as it is.
void TKConnection::SetConnectionString(const QString &value)
{
    if (value == m_connectionString)
        return;
    if (Connected())
        Close();
    m_connectionString = value;
}

// An existing driver decides before the string does. Without one the Provider key is read, and a
// missing Provider means SQLite, so this also works before Open.
TDbBackend TKConnection::Backend() const
{
    if (m_driver)
        return m_driver->Backend();
    const QString provider
        = KConnStr::Value(m_connectionString, { QStringLiteral("Provider") }).trimmed().toLower();
    if (provider.isEmpty() || provider == QLatin1String("sqlite")
        || provider == QLatin1String("sqlite3"))
        return TDbBackend::SQLite;
    if (provider == QLatin1String("postgresql") || provider == QLatin1String("postgres")
        || provider == QLatin1String("pgsql") || provider == QLatin1String("pg"))
        return TDbBackend::PostgreSQL;
    throw EDbError(QStringLiteral("Неизвестный поставщик данных \"%1\" в строке подключения. "
                                  "Допустимые значения: SQLite, PostgreSQL.")
                       .arg(provider),
        TDbErrorKind::ConnectionFailed);
}

void TKConnection::Open()
{
    if (Connected())
        return;
    const TDbBackend backend = Backend();
    const QString &cs = m_connectionString;
    auto value = [&cs](std::initializer_list<const char *> keys) {
        QStringList list;
        for (const char *k : keys)
            list.append(QString::fromLatin1(k));
        return KConnStr::Value(cs, list);
    };
    TDbOpenParams params;
    QString user = value({ "User ID", "User", "UID", "User Name" });
    QString password = value({ "Password", "PWD" });
    // The handler runs before the parameters are filled, so the user and password it leaves here
    // are the ones PostgreSQL gets.
    if (m_loginPrompt && OnLogin)
        OnLogin(*this, user, password);
    // "Data Source" names the file for SQLite but the host for PostgreSQL.
    if (backend == TDbBackend::SQLite) {
        params.fileName = value({ "Data Source", "Database", "File", "FileName" });
        params.createFile = m_createMissingFile;
    } else {
        params.host = value({ "Host", "Server", "Data Source" });
        params.port = value({ "Port" });
        params.database = value({ "Database", "Initial Catalog" });
        params.user = user;
        params.password = password;
        params.sslMode = value({ "SSL Mode", "SSLMode" });
        params.connectTimeout = value({ "Connect Timeout", "Timeout" });
        params.applicationName = value({ "Application Name" });
    }
    // The driver stays local until it has opened; if Open throws, m_driver and the transaction
    // level are untouched.
    std::unique_ptr<IDbDriver> driver
        = backend == TDbBackend::SQLite ? CreateSqliteDriver() : CreatePgDriver();
    driver->Open(params);
    // A command that waits for another workstation's lock says so; a wait window opened by
    // someone else (reconnecting, progress) stays as it is.
    driver->OnLockWait = [opened = false](bool waiting) mutable {
        if (waiting)
            opened = ShowWaitWindowNow(LockWaitText());
        else if (opened)
            CloseWaitWindowNow();
        if (!waiting)
            opened = false;
    };
    m_driver = std::move(driver);
    m_transactionLevel = 0;
    qCDebug(lcDb) << "connected to" << DbBackendName(backend) << m_driver->DatabaseName();
    if (AfterConnect)
        AfterConnect(*this);
}

void TKConnection::Close()
{
    if (!m_driver)
        return;
    // Runs while the driver is still there, so the handler can still use the connection.
    if (BeforeDisconnect)
        BeforeDisconnect(*this);
    const QList<TKDataSet *> bound = m_dataSets;
    for (TKDataSet *ds : bound) {
        if (ds->Active())
            ds->Close();
    }
    // The handler or a closing data set may have called Close itself, so the driver is tested
    // again.
    if (m_driver) {
        m_driver->Close();
        m_driver.reset();
    }
    m_transactionLevel = 0;
    qCDebug(lcDb) << "disconnected";
}

bool TKConnection::Connected() const
{
    return m_driver && m_driver->IsOpen();
}

void TKConnection::SetConnected(bool value)
{
    if (value)
        Open();
    else
        Close();
}

QString TKConnection::DefaultDatabase() const
{
    return m_driver ? m_driver->DatabaseName() : QString();
}

// Tests only that a driver exists; one whose IsOpen is false is returned as well.
IDbDriver &TKConnection::Driver() const
{
    if (!m_driver)
        throw EDbError(QStringLiteral("Соединение с базой данных не открыто."),
            TDbErrorKind::ConnectionFailed);
    return *m_driver;
}

QString TKConnection::Translate(const QString &sql) const
{
    return TranslateSql(sql, Backend());
}

// Expects a driver to be present. Eight characters are enough for the longest keyword: "  create
// table t" becomes "CREATE T".
void TKConnection::CheckDdl(const QString &sql)
{
    const QString head = sql.trimmed().left(8).toUpper();
    if (head.startsWith(QLatin1String("CREATE")) || head.startsWith(QLatin1String("ALTER"))
        || head.startsWith(QLatin1String("DROP")))
        m_driver->InvalidateMetadata();
}

int TKConnection::Execute(const QString &sql, int timeoutSeconds, const QVariantList &params)
{
    IDbDriver &driver = Driver();
    std::vector<TDbValue> values;
    values.reserve(size_t(params.size()));
    for (const QVariant &v : params)
        values.push_back(TDbValue::FromVariant(v, driver.Backend()));
    const int rows = driver.Execute(TranslateSql(sql, driver.Backend()), values, timeoutSeconds);
    // Comes after the statement, so a failed one keeps the cached metadata and a successful one
    // drops what was cached before the change.
    CheckDdl(sql);
    return rows;
}

void TKConnection::Probe(const QString &sql, int waitMs)
{
    IDbDriver &driver = Driver();
    driver.Probe(TranslateSql(sql, driver.Backend()), waitMs);
}

// Takes values already converted for the driver and does not drop cached metadata, so schema
// changes belong in Execute.
int TKConnection::ExecuteValues(
    const QString &sql, const std::vector<TDbValue> &values, int timeoutSeconds)
{
    IDbDriver &driver = Driver();
    return driver.Execute(TranslateSql(sql, driver.Backend()), values, timeoutSeconds);
}

// Writes to A, B and A give 1, 2 and 3, leaving A at 3 and B at 2. Numbers start at 1, so 0 is
// never given to a write.
quint64 TKConnection::NoteTableWrite(const QString &table)
{
    // one count for all tables, so that a number is never given twice
    static quint64 writes = 0;
    const quint64 n = ++writes;
    m_tableWrites.insert(table, n);
    return n;
}

void TKConnection::BeginTrans()
{
    if (m_transactionLevel > 0)
        throw EDbError(QStringLiteral("Транзакция уже начата."));
    Execute(QStringLiteral("BEGIN"));
    // Set only after BEGIN has succeeded, so a failed start leaves no transaction on record.
    m_transactionLevel = 1;
}

void TKConnection::CommitTrans()
{
    if (m_transactionLevel == 0)
        throw EDbError(QStringLiteral("Транзакция не начата."));
    // Cleared before COMMIT, so the level is 0 whether it succeeds or throws.
    m_transactionLevel = 0;
    try {
        Execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // SQLite keeps the transaction open after a refused COMMIT; PostgreSQL has ended it.
        try {
            if (Connected())
                Execute(QStringLiteral("ROLLBACK"));
        } catch (const std::exception &) { }
        // The caller gets the COMMIT error; a failure of the ROLLBACK above is swallowed so as not
        // to hide it.
        throw;
    }
}

void TKConnection::RollbackTrans()
{
    if (m_transactionLevel == 0)
        throw EDbError(QStringLiteral("Транзакция не начата."));
    m_transactionLevel = 0;
    Execute(QStringLiteral("ROLLBACK"));
}

TKTransaction::TKTransaction(TKConnection *connection)
    : m_connection(connection)
{
    // Without an open connection, or inside a running transaction, the object does not become
    // owner and starts nothing.
    if (!connection || !connection->Connected() || connection->InTransaction())
        return;
    connection->BeginTrans();
    m_owner = true;
}

TKTransaction::~TKTransaction()
{
    if (Open())
        Rollback();
}

void TKTransaction::Commit()
{
    if (!Open())
        return;
    // Set before the call: if COMMIT throws, CommitTrans has already tried to roll back, and the
    // destructor must not do it again.
    m_done = true;
    m_connection->CommitTrans();
}

void TKTransaction::Rollback() noexcept
{
    if (!m_connection)
        return;
    if (!m_owner) {
        // Taking part only: the whole transaction is undone, its owner finds it closed.
        if (m_connection->InTransaction()) {
            try {
                m_connection->RollbackTrans();
            } catch (const std::exception &) { }
        }
        return;
    }
    if (m_done)
        return;
    m_done = true;
    try {
        // A participant may already have rolled the transaction back, and RollbackTrans throws
        // when none is running.
        if (m_connection->InTransaction())
            m_connection->RollbackTrans();
    } catch (const std::exception &) {
        qCDebug(lcDb) << "rollback failed; the connection has dropped the transaction";
    }
}

// Attaching twice keeps one entry. The connection does not own the data set.
void TKConnection::AttachDataSet(TKDataSet *dataSet)
{
    if (!m_dataSets.contains(dataSet))
        m_dataSets.append(dataSet);
}

// Close and the destructor call through these pointers, so a data set has to be detached before it
// is destroyed.
void TKConnection::DetachDataSet(TKDataSet *dataSet)
{
    m_dataSets.removeAll(dataSet);
}
