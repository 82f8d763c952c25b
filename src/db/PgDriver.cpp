// The server backend: libpq, text results in single-row mode straight into the column storage.

#include "DbDriver.h"
#include "DbLog.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <climits>
#include <libpq-fe.h>
#include <poll.h>

namespace {

// Type OIDs of the built-in types the program meets.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kMoney = 790,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kNumeric = 1700
};

TFieldType typeOfOid(Oid oid, int fmod, int &size)
{
    size = 0;
    switch (oid) {
    case kBool:
        return TFieldType::ftBoolean;
    case kBytea:
        return TFieldType::ftBlob;
    case kInt8:
    case kOid:
        return TFieldType::ftLargeint;
    case kInt2:
        return TFieldType::ftSmallint;
    case kInt4:
        return TFieldType::ftInteger;
    case kText:
        return TFieldType::ftMemo;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return TFieldType::ftFloat;
    case kMoney:
        return TFieldType::ftCurrency;
    case kBpchar:
        size = fmod >= 4 ? fmod - 4 : 0;
        return TFieldType::ftFixedChar;
    case kVarchar:
        size = fmod >= 4 ? fmod - 4 : 0;
        return TFieldType::ftString;
    case kName:
        size = 63;
        return TFieldType::ftString;
    case kDate:
        return TFieldType::ftDate;
    case kTime:
        return TFieldType::ftTime;
    case kTimestamp:
    case kTimestamptz:
        return TFieldType::ftDateTime;
    default:
        return TFieldType::ftString; // anything else is shown as the server writes it
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// bytea in the text format: "\x" and hex digits.
QByteArray decodeBytea(const char *s, size_t n)
{
    if (n >= 2 && s[0] == '\\' && s[1] == 'x') {
        QByteArray r;
        r.resize(qsizetype((n - 2) / 2));
        char *out = r.data();
        size_t k = 0;
        for (size_t i = 2; i + 1 < n; i += 2) {
            const int hi = hexValue(s[i]);
            const int lo = hexValue(s[i + 1]);
            if (hi < 0 || lo < 0)
                break;
            out[k++] = char(hi * 16 + lo);
        }
        r.resize(qsizetype(k));
        return r;
    }
    size_t len = 0;
    unsigned char *u = PQunescapeBytea(reinterpret_cast<const unsigned char *>(s), &len);
    QByteArray r(reinterpret_cast<const char *>(u), qsizetype(len));
    PQfreemem(u);
    return r;
}

struct TAttribute
{
    QString name;
    QString domain; // the type name when the column's type is a domain
    bool notNull = false;
    bool hasDefault = false;
    bool primaryKey = false;
};

struct TTableInfo
{
    QString name;
    QHash<int, TAttribute> attributes; // by attnum
};

class TResult
{
public:
    explicit TResult(PGresult *r = nullptr)
        : m_r(r)
    { }
    ~TResult() { PQclear(m_r); }
    TResult(const TResult &) = delete;
    TResult &operator=(const TResult &) = delete;
    void reset(PGresult *r)
    {
        PQclear(m_r);
        m_r = r;
    }
    PGresult *get() const { return m_r; }
    PGresult *release()
    {
        PGresult *r = m_r;
        m_r = nullptr;
        return r;
    }

private:
    PGresult *m_r;
};

void ignoreNotice(void *, const char *) { }

// The cursor of a reading session (one read at a time on each).
constexpr const char *kReadCursor = "kadrix_rows";

// The server sorts this many rows in about a fifth of a second: beyond it the cursor's first
// rows come sooner than the plain plan's; below it the plain plan reads the whole result faster
// (a cursor gets no parallel workers, and the server builds each FETCH before sending it).
int g_plainReadRowLimit = 150000;
// Rows a FETCH asks for after the first block: large enough that the round trips cost little,
// small enough that a batch arrives well within one slice of the event loop.
constexpr int kFetchRows = 2000;
// While storing a batch, the rows of the next one arriving meanwhile are taken in from the socket
// every this many rows, so that the server is not held up by a full socket buffer.
constexpr int kConsumeEveryRows = 64;

class TPgDriver final : public IDbDriver
{
public:
    ~TPgDriver() override { Close(); }

    TDbBackend Backend() const override { return TDbBackend::PostgreSQL; }

    void Open(const TDbOpenParams &params) override
    {
        Close();
        const QByteArray conninfo = BuildPgConnInfo(params);
        PGconn *conn = PQconnectdb(conninfo.constData());
        if (!conn)
            throw EDbError(QStringLiteral("Не удалось подключиться к серверу PostgreSQL: "
                                          "недостаточно памяти."),
                TDbErrorKind::ConnectionFailed);
        if (PQstatus(conn) != CONNECTION_OK) {
            const QString msg = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            PQfinish(conn);
            throw EDbError(
                QStringLiteral("Не удалось подключиться к серверу PostgreSQL: %1").arg(msg),
                TDbErrorKind::ConnectionFailed);
        }
        m_conn = conn;
        PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
        m_timeoutMs = -1;
        m_tables.clear();
        try {
            setUpSession(m_conn);
        } catch (...) {
            Close();
            throw;
        }
    }

    void Close() override
    {
        if (!m_conn)
            return;
        for (TReader *r : std::vector<TReader *>(m_readers))
            r->Detach();
        m_readers.clear();
        for (PGconn *conn : m_idleReaders)
            PQfinish(conn);
        m_idleReaders.clear();
        PQfinish(m_conn);
        m_conn = nullptr;
        m_tables.clear();
    }

    bool IsOpen() const override { return m_conn != nullptr; }

    QString DatabaseName() const override
    {
        return m_conn ? QString::fromUtf8(PQdb(m_conn)) : QString();
    }

    void InvalidateMetadata() override { m_tables.clear(); }

    int Execute(
        const QString &sql, const std::vector<TDbValue> &params, int timeoutSeconds) override
    {
        checkOpen();
        setTimeout(timeoutSeconds);
        TResult res;
        if (params.empty()) {
            // the simple protocol runs several statements of one text
            res.reset(PQexec(m_conn, sql.toUtf8().constData()));
        } else {
            const QByteArray text = NumberPlaceholders(sql).toUtf8();
            TParams p(params);
            res.reset(PQexecParams(m_conn, text.constData(), int(params.size()), p.types.data(),
                p.values.data(), p.lengths.data(), p.formats.data(), 0));
        }
        check(res.get(), timeoutSeconds);
        const char *tuples = PQcmdTuples(res.get());
        return tuples && *tuples ? atoi(tuples) : 0;
    }

    void Probe(const QString &sql, int waitMs) override
    {
        checkOpen();
        setTimeoutMs(qMax(1, waitMs), 1);
        TResult res(PQexec(m_conn, sql.toUtf8().constData()));
        check(res.get(), 1);
    }

    void Query(const QString &sql, const std::vector<TDbValue> &params, int timeoutSeconds,
        TQueryResult &result) override
    {
        checkOpen();
        setTimeout(timeoutSeconds);
        const QByteArray text = (params.empty() ? sql : NumberPlaceholders(sql)).toUtf8();
        TParams p(params);
        const std::vector<Oid> oids = describeSelect(text, p, timeoutSeconds, result);
        // sent as text again: the catalog query above replaced the unnamed statement
        sendSelect(m_conn, text, p);
        int rows = 0;
        while (readRows(m_conn, oids, result.store, 0, QDeadlineTimer(QDeadlineTimer::Forever),
            timeoutSeconds, rows)) { }
        result.rows = rows;
    }

    // The rows come over a connection of the reader's own (a connection has one result at a
    // time, and the program's statements must run meanwhile), taken from the idle ones or opened
    // with this connection's parameters. Inside a transaction the reader could not see its
    // uncommitted rows: then the rows are read at once here.
    //
    // The reading session reads through a cursor in a transaction of its own: for a cursor the
    // planner favours a plan that yields the first rows soon (an index in the query's order
    // rather than sorting every row first), and the rows come in batches of one FETCH each, the
    // next batch asked for before the last one is stored. The transaction only reads: it holds
    // the shared lock a SELECT holds, which no writer waits for. A result the planner expects
    // to be small streams its plain plan in single-row mode instead.
    std::unique_ptr<IDbRowReader> OpenReader(const QString &sql,
        const std::vector<TDbValue> &params, int timeoutSeconds, TQueryResult &result) override
    {
        checkOpen();
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
            Query(sql, params, timeoutSeconds, result);
            return std::make_unique<TReader>(
                *this, nullptr, std::vector<Oid>(), timeoutSeconds, result.columns);
        }
        setTimeout(timeoutSeconds);
        const QByteArray text = (params.empty() ? sql : NumberPlaceholders(sql)).toUtf8();
        TParams p(params);
        PGconn *conn = nullptr;
        try {
            conn = takeReaderConnection();
        } catch (const EDbError &e) {
            // no second session to be had (a connection limit): every row now on this one
            qCDebug(lcDb) << "no reading connection:" << e.message();
            Query(sql, params, timeoutSeconds, result);
            return std::make_unique<TReader>(
                *this, nullptr, std::vector<Oid>(), timeoutSeconds, result.columns);
        }
        std::vector<Oid> oids;
        bool cursor = true;
        try {
            oids = describeSelect(text, p, timeoutSeconds, result);
            if (plannedRowsAtMost(text, p, g_plainReadRowLimit)) {
                setSessionTimeout(conn, timeoutSeconds);
                sendSelect(conn, text, p);
                return std::make_unique<TReader>(
                    *this, conn, oids, timeoutSeconds, result.columns, false);
            }
            // The time-out holds for each FETCH, within the reading transaction. Compiling the
            // plan to machine code would hold up the first rows for tens of milliseconds and
            // gains little on reading rows out.
            const qint64 ms = timeoutSeconds > 0 ? qint64(timeoutSeconds) * 1000 : 0;
            const QByteArray timeout = QByteArray::number(ms);
            TResult res(PQexec(conn,
                QByteArray("BEGIN; SELECT set_config('statement_timeout', '" + timeout
                    + "', true), set_config('jit', 'off', true)")
                    .constData()));
            check(res.get(), timeoutSeconds, conn);
            const QByteArray declare
                = QByteArray("DECLARE ") + kReadCursor + " NO SCROLL CURSOR FOR " + text;
            res.reset(PQexecParams(conn, declare.constData(), int(p.values.size()), p.types.data(),
                p.values.data(), p.lengths.data(), p.formats.data(), 0));
            if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
                if (PQstatus(conn) == CONNECTION_BAD)
                    failConnection(conn);
                // Not a statement a cursor runs (a command with RETURNING, SHOW, ...): its rows
                // stream in single-row mode instead; an error of the statement itself comes
                // with its first rows.
                cursor = false;
                res.reset(PQexec(conn,
                    QByteArray("ROLLBACK; SELECT set_config('statement_timeout', '" + timeout
                        + "', false)")
                        .constData()));
                check(res.get(), timeoutSeconds, conn);
                sendSelect(conn, text, p);
            }
        } catch (...) {
            giveBackReaderConnection(conn); // kept only when it is idle and sound
            throw;
        }
        return std::make_unique<TReader>(*this, conn, oids, timeoutSeconds, result.columns, cursor);
    }

private:
    // Parameters in the text format; BLOBs binary.
    struct TParams
    {
        explicit TParams(const std::vector<TDbValue> &params)
        {
            const size_t n = params.size();
            texts.resize(n);
            values.resize(n);
            lengths.resize(n);
            formats.resize(n);
            types.resize(n);
            for (size_t i = 0; i < n; ++i) {
                const TDbValue &v = params[i];
                switch (v.kind) {
                case TDbValue::Kind::Null:
                    values[i] = nullptr;
                    continue;
                case TDbValue::Kind::Int:
                    texts[i] = QByteArray::number(v.i);
                    break;
                case TDbValue::Kind::Float:
                    // shortest exact text, so that a numeric column compares equal
                    texts[i] = QByteArray::number(v.f, 'g', QLocale::FloatingPointShortest);
                    break;
                case TDbValue::Kind::Text:
                    texts[i] = v.bytes;
                    break;
                case TDbValue::Kind::Blob:
                    texts[i] = v.bytes;
                    formats[i] = 1;
                    types[i] = kBytea;
                    break;
                }
                values[i] = texts[i].constData();
                lengths[i] = int(texts[i].size());
            }
        }
        std::vector<QByteArray> texts;
        std::vector<const char *> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        std::vector<Oid> types;
    };

    class TReader final : public IDbRowReader
    {
    public:
        // conn null: the rows were read already.
        // cursor: the rows come from the cursor of the reading transaction, else as the result
        // in progress on the connection.
        TReader(TPgDriver &driver, PGconn *conn, std::vector<Oid> oids, int timeoutSeconds,
            const std::vector<TColumnMeta> &columns, bool cursor = false)
            : m_driver(&driver)
            , m_conn(conn)
            , m_oids(std::move(oids))
            , m_timeoutSeconds(timeoutSeconds)
            , m_columns(columns)
            , m_atEnd(!conn)
            , m_cursor(cursor)
        {
            driver.m_readers.push_back(this);
        }
        ~TReader() override
        {
            if (m_driver) {
                std::erase(m_driver->m_readers, this);
                if (m_conn && m_atEnd && !m_failed)
                    m_driver->giveBackReaderConnection(m_conn);
                else if (m_conn)
                    PQfinish(m_conn); // ends a read in progress at once
            } else if (m_conn) {
                PQfinish(m_conn);
            }
        }

        int Fetch(
            std::vector<TColumnStore> &store, int maxRows, const QDeadlineTimer &deadline) override
        {
            if (m_atEnd)
                return 0;
            if (!m_driver || !m_conn)
                throw EDbError(QStringLiteral("Соединение с базой данных не открыто."),
                    TDbErrorKind::ConnectionFailed);
            int rows = 0;
            try {
                if (!m_cursor) {
                    m_atEnd = !m_driver->readRows(
                        m_conn, m_oids, store, maxRows, deadline, m_timeoutSeconds, rows);
                    return rows;
                }
                while (maxRows <= 0 || rows < maxRows) {
                    if (m_row >= m_batchRows) {
                        // the first batch is waited for (an open has its first rows), a later
                        // one only until the deadline: a slow server holds up no window
                        if (m_lastBatch || (m_started && !batchArrives(deadline)))
                            break;
                        if (!nextBatch(maxRows - rows))
                            break;
                    }
                    if (!storeRows(store, maxRows, deadline, rows))
                        break;
                }
                if (m_lastBatch && m_row >= m_batchRows)
                    finish();
            } catch (...) {
                m_atEnd = m_failed = true;
                throw;
            }
            return rows;
        }

        bool AtEnd() const override { return m_atEnd; }
        const std::vector<TColumnMeta> &Columns() const override { return m_columns; }

        void Detach()
        {
            if (m_conn)
                PQfinish(m_conn);
            m_conn = nullptr;
            m_driver = nullptr;
        }

    private:
        void sendFetch(int rows)
        {
            const QByteArray fetch = "FETCH " + QByteArray::number(rows) + " FROM " + kReadCursor;
            if (!PQsendQuery(m_conn, fetch.constData()))
                m_driver->failConnection(m_conn);
            m_fetchSent = true;
            m_asked = rows;
        }

        // Whether the FETCH on its way has its result complete, waiting for it at most until the
        // deadline.
        bool batchArrives(const QDeadlineTimer &deadline)
        {
            if (!m_fetchSent)
                return true;
            for (;;) {
                // a failure shows at the result
                if (!PQconsumeInput(m_conn) || !PQisBusy(m_conn))
                    return true;
                const qint64 left = deadline.remainingTime();
                if (left == 0)
                    return false;
                pollfd socket { PQsocket(m_conn), POLLIN, 0 };
                ::poll(&socket, 1, left < 0 ? -1 : int(std::min<qint64>(left, INT_MAX)));
            }
        }

        // The next batch of the cursor; false once it has no more rows. The FETCH after it is
        // sent at once, so that the server reads on while this batch is stored.
        bool nextBatch(int want)
        {
            m_batch.reset(nullptr);
            m_row = m_batchRows = 0;
            if (!m_fetchSent)
                sendFetch(want > 0 ? std::min(want, kFetchRows) : kFetchRows);
            TResult res(PQgetResult(m_conn));
            m_fetchSent = false;
            m_started = true;
            if (!res.get())
                m_driver->failConnection(m_conn);
            // the FETCH has one result; the null after it frees the connection for the next
            while (PGresult *rest = PQgetResult(m_conn))
                PQclear(rest);
            if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
                QString error, errorCode, errorDetail;
                TDbErrorKind errorKind = TDbErrorKind::General;
                m_driver->describe(
                    res.get(), m_timeoutSeconds, error, errorKind, errorCode, errorDetail, m_conn);
                throw EDbError(error, errorKind, errorCode, errorDetail);
            }
            m_batchRows = PQntuples(res.get());
            m_lastBatch = m_batchRows < m_asked;
            if (!m_lastBatch)
                sendFetch(kFetchRows);
            if (m_batchRows == 0)
                return false;
            m_batch.reset(res.release());
            return true;
        }

        // Stores rows of the batch until it ends, maxRows were stored or the deadline has
        // passed (false: stop here).
        bool storeRows(std::vector<TColumnStore> &store, int maxRows,
            const QDeadlineTimer &deadline, int &rows)
        {
            PGresult *r = m_batch.get();
            const int n = int(m_oids.size());
            while (m_row < m_batchRows) {
                if (maxRows > 0 && rows >= maxRows)
                    return false;
                for (int c = 0; c < n; ++c)
                    readValue(r, m_row, c, m_oids[size_t(c)], store[size_t(c)]);
                ++m_row;
                ++rows;
                if (rows % kConsumeEveryRows == 0) {
                    if (m_fetchSent)
                        PQconsumeInput(m_conn); // a failure shows at the next result
                    if (deadline.hasExpired())
                        return false;
                }
            }
            return true;
        }

        // Every row is read: the transaction ends and the session is idle again.
        void finish()
        {
            m_batch.reset(nullptr);
            TResult res(PQexec(m_conn, "COMMIT"));
            m_driver->check(res.get(), m_timeoutSeconds, m_conn);
            m_atEnd = true;
        }

        TPgDriver *m_driver; // not owned; null once the connection closed
        PGconn *m_conn; // owned
        std::vector<Oid> m_oids;
        int m_timeoutSeconds;
        std::vector<TColumnMeta> m_columns;
        bool m_atEnd;
        bool m_cursor;
        bool m_failed = false;
        // The cursor's batch being stored (rows m_row.. of m_batchRows), whether a FETCH is on
        // its way and how many rows it asked for; a batch shorter than asked was the last.
        TResult m_batch;
        int m_row = 0;
        int m_batchRows = 0;
        bool m_fetchSent = false;
        int m_asked = 0;
        bool m_lastBatch = false;
        bool m_started = false; // the first batch has come
    };

    // Prepares and describes a SELECT on the connection: result.columns and an empty store
    // per column; returns the columns' type OIDs.
    std::vector<Oid> describeSelect(
        const QByteArray &text, TParams &p, int timeoutSeconds, TQueryResult &result)
    {
        // Describe first: the column types (and domains) must be known before rows arrive.
        TResult prep(PQprepare(m_conn, "", text.constData(), int(p.values.size()), p.types.data()));
        check(prep.get(), timeoutSeconds);
        TResult desc(PQdescribePrepared(m_conn, ""));
        check(desc.get(), timeoutSeconds);
        const int n = PQnfields(desc.get());
        loadTables(desc.get(), n);

        result.columns.assign(size_t(n), TColumnMeta());
        std::vector<Oid> oids(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            TColumnMeta &m = result.columns[size_t(c)];
            m.name = QString::fromUtf8(PQfname(desc.get(), c));
            oids[size_t(c)] = PQftype(desc.get(), c);
            m.type = typeOfOid(oids[size_t(c)], PQfmod(desc.get(), c), m.size);
            const Oid table = PQftable(desc.get(), c);
            const int attnum = PQftablecol(desc.get(), c);
            if (table != InvalidOid && attnum > 0) {
                const auto t = m_tables.constFind(table);
                if (t != m_tables.constEnd()) {
                    const TAttribute a = t->attributes.value(attnum);
                    if (!a.name.isEmpty()) {
                        m.originTable = t->name;
                        m.originColumn = a.name;
                        m.notNull = a.notNull;
                        m.hasDefault = a.hasDefault;
                        m.primaryKey = a.primaryKey;
                        if (!a.domain.isEmpty()) {
                            int size = 0;
                            const TFieldType dt = FieldTypeFromDeclaredType(a.domain, &size);
                            if (dt != TFieldType::ftUnknown) {
                                m.type = dt;
                                if (size > 0)
                                    m.size = size;
                            }
                        }
                    }
                }
            }
        }
        if (result.adjustColumns)
            result.adjustColumns(result.columns);
        result.store.clear();
        result.store.reserve(size_t(n));
        for (int c = 0; c < n; ++c) {
            TFieldType t = result.columns[size_t(c)].type;
            if (t == TFieldType::ftUnknown)
                t = result.columns[size_t(c)].type = TFieldType::ftString;
            result.store.emplace_back(t);
        }
        result.rows = 0;
        return oids;
    }

    // Whether the planner expects the statement to give at most limit rows; false when it
    // cannot say (not a statement EXPLAIN takes): the cursor path decides then.
    bool plannedRowsAtMost(const QByteArray &text, TParams &p, int limit)
    {
        if (limit <= 0)
            return false;
        const QByteArray explain = "EXPLAIN (FORMAT JSON) " + text;
        TResult res(PQexecParams(m_conn, explain.constData(), int(p.values.size()), p.types.data(),
            p.values.data(), p.lengths.data(), p.formats.data(), 0));
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK || PQntuples(res.get()) < 1) {
            if (PQstatus(m_conn) == CONNECTION_BAD)
                failConnection(m_conn);
            return false;
        }
        const QJsonDocument plan = QJsonDocument::fromJson(QByteArray(PQgetvalue(res.get(), 0, 0)));
        const QJsonValue rows = plan.array()
                                    .at(0)
                                    .toObject()
                                    .value(QLatin1String("Plan"))
                                    .toObject()
                                    .value(QLatin1String("Plan Rows"));
        return rows.isDouble() && rows.toDouble() <= double(limit);
    }

    // The statement time-out of a read streamed outside a transaction; no JIT, as for a cursor.
    void setSessionTimeout(PGconn *conn, int timeoutSeconds)
    {
        const qint64 ms = timeoutSeconds > 0 ? qint64(timeoutSeconds) * 1000 : 0;
        TResult res(PQexec(conn,
            QByteArray("SELECT set_config('statement_timeout', '" + QByteArray::number(ms)
                + "', false), set_config('jit', 'off', false)")
                .constData()));
        check(res.get(), timeoutSeconds, conn);
    }

    void sendSelect(PGconn *conn, const QByteArray &text, TParams &p)
    {
        if (!PQsendQueryParams(conn, text.constData(), int(p.values.size()), p.types.data(),
                p.values.data(), p.lengths.data(), p.formats.data(), 0))
            failConnection(conn);
        if (!PQsetSingleRowMode(conn))
            qCDebug(lcDb) << "single-row mode refused";
    }

    // Reads rows of the result in progress on conn until maxRows (0: all) or the deadline;
    // rows counts the rows appended. Returns false once the result has ended.
    bool readRows(PGconn *conn, const std::vector<Oid> &oids, std::vector<TColumnStore> &store,
        int maxRows, const QDeadlineTimer &deadline, int timeoutSeconds, int &rows)
    {
        const int n = int(oids.size());
        const int start = rows;
        while ((maxRows <= 0 || rows - start < maxRows)
            && (((rows - start) & 7) != 0 || rows == start || !deadline.hasExpired())) {
            PGresult *r = PQgetResult(conn);
            if (!r) {
                if (PQstatus(conn) == CONNECTION_BAD)
                    failConnection(conn);
                return false;
            }
            TResult res(r);
            const ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
                const int nt = PQntuples(r);
                for (int row = 0; row < nt; ++row) {
                    for (int c = 0; c < n; ++c)
                        readValue(r, row, c, oids[size_t(c)], store[size_t(c)]);
                    ++rows;
                }
            } else if (st != PGRES_COMMAND_OK) {
                QString error, errorCode, errorDetail;
                TDbErrorKind errorKind = TDbErrorKind::General;
                describe(r, timeoutSeconds, error, errorKind, errorCode, errorDetail, conn);
                res.reset(nullptr);
                while (PGresult *rest = PQgetResult(conn))
                    PQclear(rest);
                throw EDbError(error, errorKind, errorCode, errorDetail);
            }
        }
        return true;
    }

    // Text in UTF-8, dates as yyyy-mm-dd whatever the server's settings. A backslash in a quoted
    // literal must stay an ordinary character, or doubling the quotes would not keep a value from
    // ending its literal early: a session that cannot promise it is not used.
    void setUpSession(PGconn *conn)
    {
        TResult res(PQexec(conn,
            "SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; "
            "SET IntervalStyle = 'postgres'; SET standard_conforming_strings = on"));
        check(res.get(), 30, conn);
        const char *conforming = PQparameterStatus(conn, "standard_conforming_strings");
        if (!conforming || qstrcmp(conforming, "on") != 0)
            throw EDbError(QStringLiteral("Сервер PostgreSQL не включил режим "
                                          "standard_conforming_strings: строковые значения "
                                          "в запросах были бы небезопасны."),
                TDbErrorKind::ConnectionFailed);
    }

    PGconn *takeReaderConnection()
    {
        while (!m_idleReaders.empty()) {
            PGconn *conn = m_idleReaders.back();
            m_idleReaders.pop_back();
            if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE)
                return conn;
            PQfinish(conn);
        }
        // the parameters this connection was opened with, password included (kept in memory)
        PQconninfoOption *options = PQconninfo(m_conn);
        std::vector<const char *> keys, values;
        for (PQconninfoOption *o = options; o && o->keyword; ++o) {
            if (o->val && *o->val) {
                keys.push_back(o->keyword);
                values.push_back(o->val);
            }
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 0);
        PQconninfoFree(options);
        if (!conn || PQstatus(conn) != CONNECTION_OK) {
            const QString msg
                = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
            PQfinish(conn);
            throw EDbError(
                QStringLiteral("Не удалось подключиться к серверу PostgreSQL: %1").arg(msg),
                TDbErrorKind::ConnectionFailed);
        }
        PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
        try {
            setUpSession(conn);
        } catch (...) {
            PQfinish(conn);
            throw;
        }
        return conn;
    }

    void giveBackReaderConnection(PGconn *conn)
    {
        if (m_idleReaders.size() < 2 && PQstatus(conn) == CONNECTION_OK
            && PQtransactionStatus(conn) == PQTRANS_IDLE)
            m_idleReaders.push_back(conn);
        else
            PQfinish(conn);
    }

    void checkOpen() const
    {
        if (!m_conn)
            throw EDbError(QStringLiteral("Соединение с базой данных не открыто."),
                TDbErrorKind::ConnectionFailed);
    }

    [[noreturn]] void failConnection(PGconn *conn = nullptr)
    {
        const QString msg = QString::fromUtf8(PQerrorMessage(conn ? conn : m_conn)).trimmed();
        throw EDbError(QStringLiteral("Соединение с сервером базы данных потеряно."),
            TDbErrorKind::ConnectionFailed, QString(),
            QStringLiteral("Сообщение сервера: %1").arg(msg));
    }

    void describe(PGresult *r, int timeoutSeconds, QString &message, TDbErrorKind &kind,
        QString &code, QString &detailText, PGconn *conn = nullptr)
    {
        if (!conn)
            conn = m_conn;
        const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        code = state ? QString::fromLatin1(state) : QString();
        const QString primary
            = r ? QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) : QString();
        QString text
            = primary.isEmpty() ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : primary;
        if (r) {
            const char *detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
            if (detail && *detail)
                text += QStringLiteral(" (") + QString::fromUtf8(detail) + u')';
        }
        kind = TDbErrorKind::General;
        if (code == QLatin1String("57014")) {
            kind = TDbErrorKind::Timeout;
            message = QStringLiteral("Превышено время ожидания выполнения команды (%1 с).")
                          .arg(timeoutSeconds);
            return;
        }
        if (code == QLatin1String("23505"))
            kind = TDbErrorKind::UniqueViolation;
        else if (code == QLatin1String("23503"))
            kind = TDbErrorKind::ForeignKeyViolation;
        else if (code == QLatin1String("23502"))
            kind = TDbErrorKind::NotNullViolation;
        else if (code == QLatin1String("23514"))
            kind = TDbErrorKind::CheckViolation;
        else if (code == QLatin1String("55P03") || code == QLatin1String("40P01"))
            kind = TDbErrorKind::Locked;
        else if (code == QLatin1String("25006"))
            kind = TDbErrorKind::ReadOnly;
        else if (code == QLatin1String("53100"))
            kind = TDbErrorKind::DiskFull;
        else if ((code.startsWith(QLatin1String("08")) && code != QLatin1String("08P01"))
            || code.startsWith(QLatin1String("57P")) || PQstatus(conn) == CONNECTION_BAD)
            kind = TDbErrorKind::ConnectionFailed;
        detailText = QStringLiteral("Сообщение сервера: %1").arg(text);
        if (kind == TDbErrorKind::ConnectionFailed)
            message = QStringLiteral("Соединение с сервером базы данных потеряно.");
        else if (kind != TDbErrorKind::General)
            message = DbErrorSentence(kind);
        else
            message = QStringLiteral("Ошибка базы данных PostgreSQL.");
    }

    void check(PGresult *r, int timeoutSeconds, PGconn *conn = nullptr)
    {
        const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_SINGLE_TUPLE
            || st == PGRES_EMPTY_QUERY)
            return;
        QString message, code, detailText;
        TDbErrorKind kind = TDbErrorKind::General;
        describe(r, timeoutSeconds, message, kind, code, detailText, conn);
        throw EDbError(message, kind, code, detailText);
    }

    // statement_timeout follows the command's time-out; set only when it changes. A value set
    // inside a transaction is undone by a rollback, so it is not trusted after one.
    void setTimeout(int timeoutSeconds)
    {
        setTimeoutMs(timeoutSeconds > 0 ? qint64(timeoutSeconds) * 1000 : 0, timeoutSeconds);
    }

    void setTimeoutMs(qint64 ms, int timeoutSeconds)
    {
        const PGTransactionStatusType ts = PQtransactionStatus(m_conn);
        if (m_timeoutInTransaction && ts == PQTRANS_IDLE)
            m_timeoutMs = -1;
        // In a failed transaction only ROLLBACK is accepted; the next command fails anyway and
        // must not be masked by a failing set_config.
        if (ms == m_timeoutMs || ts == PQTRANS_INERROR)
            return;
        const QByteArray sql
            = "SELECT set_config('statement_timeout', '" + QByteArray::number(ms) + "', false)";
        TResult res(PQexec(m_conn, sql.constData()));
        check(res.get(), timeoutSeconds);
        m_timeoutMs = ms;
        m_timeoutInTransaction = ts != PQTRANS_IDLE;
    }

    // Names, NOT NULL, defaults, keys and domains of the tables the result's columns come from.
    void loadTables(PGresult *desc, int n)
    {
        QByteArray list;
        QList<Oid> wanted;
        for (int c = 0; c < n; ++c) {
            const Oid t = PQftable(desc, c);
            if (t == InvalidOid || wanted.contains(t))
                continue;
            const auto known = m_tables.constFind(t);
            if (known != m_tables.constEnd() && known->attributes.contains(PQftablecol(desc, c)))
                continue;
            wanted.append(t);
            if (!list.isEmpty())
                list += ',';
            list += QByteArray::number(t);
        }
        if (wanted.isEmpty())
            return;
        const QByteArray array = '{' + list + '}';
        const char *values[1] = { array.constData() };
        TResult res(PQexecParams(m_conn,
            "SELECT a.attrelid, a.attnum, a.attname, a.attnotnull, a.atthasdef, t.typname, "
            "t.typtype, c.relname, EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid "
            "AND i.indisprimary AND a.attnum = ANY (i.indkey)) "
            "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
            "JOIN pg_class c ON c.oid = a.attrelid "
            "WHERE a.attrelid = ANY ($1::oid[]) AND a.attnum > 0 AND NOT a.attisdropped",
            1, nullptr, values, nullptr, nullptr, 0));
        check(res.get(), 30);
        for (const Oid t : wanted)
            m_tables.remove(t);
        const int rows = PQntuples(res.get());
        for (int r = 0; r < rows; ++r) {
            const Oid rel = Oid(strtoul(PQgetvalue(res.get(), r, 0), nullptr, 10));
            TTableInfo &info = m_tables[rel];
            info.name = QString::fromUtf8(PQgetvalue(res.get(), r, 7));
            TAttribute a;
            a.name = QString::fromUtf8(PQgetvalue(res.get(), r, 2));
            a.notNull = PQgetvalue(res.get(), r, 3)[0] == 't';
            a.hasDefault = PQgetvalue(res.get(), r, 4)[0] == 't';
            if (PQgetvalue(res.get(), r, 6)[0] == 'd')
                a.domain = QString::fromUtf8(PQgetvalue(res.get(), r, 5));
            a.primaryKey = PQgetvalue(res.get(), r, 8)[0] == 't';
            info.attributes.insert(atoi(PQgetvalue(res.get(), r, 1)), a);
        }
    }

    static void readValue(PGresult *r, int row, int c, Oid oid, TColumnStore &col)
    {
        if (PQgetisnull(r, row, c)) {
            col.AppendNull();
            return;
        }
        const char *v = PQgetvalue(r, row, c);
        const size_t len = size_t(PQgetlength(r, row, c));
        if (oid == kBytea) {
            const QByteArray b = decodeBytea(v, len);
            col.AppendBytes(b.constData(), size_t(b.size()));
            return;
        }
        if (col.Kind() == TStoreKind::Bytes)
            col.AppendBytes(v, len);
        else
            col.AppendParsed(v, len);
    }

    PGconn *m_conn = nullptr;
    qint64 m_timeoutMs = -1; // the session's statement_timeout, -1 unknown
    bool m_timeoutInTransaction = false;
    QHash<Oid, TTableInfo> m_tables;
    std::vector<TReader *> m_readers; // not owned; detached when the connection closes
    std::vector<PGconn *> m_idleReaders; // owned: reader connections kept for the next read
};

} // namespace

std::unique_ptr<IDbDriver> CreatePgDriver()
{
    return std::make_unique<TPgDriver>();
}

int PgPlainReadRowLimit()
{
    return g_plainReadRowLimit;
}

void SetPgPlainReadRowLimit(int rows)
{
    g_plainReadRowLimit = rows;
}
