// The embedded backend: SQLite's C API, rows read straight into the column storage.

#include "DbDriver.h"
#include "DbLog.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <cmath>
#include <sqlite3.h>

namespace {

// --- SQL functions that know Cyrillic: upper, lower, like, the RUSSIAN collation ---

QString argText(sqlite3_value *v)
{
    // The text call comes first because it converts the value to UTF-8; the byte count asked for
    // afterwards is then the length of that converted text.
    const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return QString::fromUtf8(t, sqlite3_value_bytes(v));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. The copy is needed because
// b is destroyed at the end of this function.
void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

// NULL stays NULL, as with SQLite's own upper; a number is converted to its text first. The work
// is done on QString so that letters outside ASCII change case too.
void fnUpper(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, argText(argv[0]).toUpper());
}

void fnLower(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, argText(argv[0]).toLower());
}

// Folds one UTF-16 unit at a time, so the length does not change and "_" in a pattern still stands
// for one unit of the original text. Pattern, escape character and compared text must all go
// through the same folding, or likeMatch would compare different cases.
QString fold(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        c = c.toCaseFolded();
    return r;
}

// A LIKE pattern folded once per statement (kept as auxiliary data of the pattern argument).
struct TLikePattern
{
    QString folded;
    QChar escape;
    bool hasEscape = false;
};

void deletePattern(void *p)
{
    delete static_cast<TLikePattern *>(p);
}

// '%' any run, '_' one character, the escape character makes the next one literal.
bool likeMatch(const QChar *p, qsizetype pn, const QChar *s, qsizetype sn, const TLikePattern &lp)
{
    // starP is the position of the last "%" seen (-1 for none) and starS the text position where
    // its run currently ends. Only the last "%" is ever retried, so no recursion is needed.
    qsizetype pi = 0, si = 0, starP = -1, starS = 0;
    while (si < sn) {
        if (pi < pn) {
            QChar pc = p[pi];
            // An escape character at the very end of the pattern has nothing to escape and is
            // compared as an ordinary character. When the escaped character differs from the text,
            // control drops to the retry below.
            if (lp.hasEscape && pc == lp.escape && pi + 1 < pn) {
                if (p[pi + 1] == s[si]) {
                    pi += 2;
                    ++si;
                    continue;
                }
            } else if (pc == u'%') {
                starP = pi++;
                starS = si;
                continue;
            } else if (pc == u'_' || pc == s[si]) {
                ++pi;
                ++si;
                continue;
            }
        }
        // A mismatch without an earlier "%" is final. Otherwise that "%" takes one more character
        // and matching resumes behind it. With "a%b" and "axbb", "%" first takes "x" and "b"
        // matches too early, leaving one "b" over; the retry lets it take "xb", and the last "b"
        // ends both strings.
        if (starP < 0)
            return false;
        pi = starP + 1;
        si = ++starS;
    }
    // The text is used up, so what remains of the pattern may only be "%", each matching an empty
    // run: "ab%" matches "ab", "ab_" does not.
    while (pi < pn && p[pi] == u'%')
        ++pi;
    return pi == pn;
}

// Serves the LIKE operator: SQLite turns "X LIKE Y ESCAPE Z" into like(Y, X, Z), so argv[0] is the
// pattern and argv[1] the text. A NULL in any argument gives NULL, not false.
void fnLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL
        || (argc == 3 && sqlite3_value_type(argv[2]) == SQLITE_NULL)) {
        sqlite3_result_null(ctx);
        return;
    }
    // SQLite keeps auxiliary data between rows only while the argument is constant in the
    // statement. For a constant pattern the folding is therefore done once; a pattern taken from a
    // column arrives here with null for each row.
    auto *lp = static_cast<TLikePattern *>(sqlite3_get_auxdata(ctx, 0));
    if (!lp) {
        auto owned = std::make_unique<TLikePattern>();
        owned->folded = fold(argText(argv[0]));
        if (argc == 3) {
            const QString esc = argText(argv[2]);
            // The size counts UTF-16 units, so an empty text and a character outside the basic
            // plane are both refused. The later at(0) calls rely on this check.
            if (esc.size() != 1) {
                sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
                return;
            }
            owned->escape = esc.at(0).toCaseFolded();
            owned->hasEscape = true;
        }
        lp = owned.get();
        sqlite3_set_auxdata(ctx, 0, owned.release(), deletePattern);
        // SQLite may drop the auxiliary data at once; read it back to know who owns it.
        lp = static_cast<TLikePattern *>(sqlite3_get_auxdata(ctx, 0));
        if (!lp) {
            // SQLite has already deleted the stored pattern through deletePattern, so the pointer
            // given to it must not be used. The pattern is built again on the stack for this one
            // call.
            TLikePattern local;
            local.folded = fold(argText(argv[0]));
            if (argc == 3) {
                local.escape = argText(argv[2]).at(0).toCaseFolded();
                local.hasEscape = true;
            }
            const QString s = fold(argText(argv[1]));
            sqlite3_result_int(ctx,
                likeMatch(
                    local.folded.constData(), local.folded.size(), s.constData(), s.size(), local));
            return;
        }
    }
    const QString s = fold(argText(argv[1]));
    sqlite3_result_int(
        ctx, likeMatch(lp->folded.constData(), lp->folded.size(), s.constData(), s.size(), *lp));
}

// arg is the driver's m_collator. The texts come with byte lengths and need not be
// zero-terminated, hence the explicit n1 and n2. As the collator ignores case, texts differing
// only in case compare as equal in ORDER BY, "=" and unique indexes that use RUSSIAN.
int collateRussian(void *arg, int n1, const void *s1, int n2, const void *s2)
{
    const auto *collator = static_cast<const QCollator *>(arg);
    const QString a = QString::fromUtf8(static_cast<const char *>(s1), n1);
    const QString b = QString::fromUtf8(static_cast<const char *>(s2), n2);
    return collator->compare(a, b);
}

// One SQLite connection with its time limits, lock waits and open readers. Each command calls
// startDeadline before its first SQLite call; the progress and busy handlers then read the limits
// from the members, and fail turns the result code into an EDbError. Since those members are
// shared and unguarded, commands of one driver must not run at the same time.
class TSqliteDriver final : public IDbDriver
{
public:
    ~TSqliteDriver() override { Close(); }

    TDbBackend Backend() const override { return TDbBackend::SQLite; }

    void Open(const TDbOpenParams &params) override
    {
        // Opening an open driver ends the previous connection first, including its readers, even
        // when the checks below then refuse the new file.
        Close();
        const QString file = params.fileName.trimmed();
        if (file.isEmpty())
            throw EDbError(QStringLiteral("Не указан файл базы данных (параметр \"Data Source\")."),
                TDbErrorKind::ConnectionFailed);
        const QFileInfo info(file);
        const bool inMemory = file == QLatin1String(":memory:");
        if (!inMemory && !info.exists() && !info.absoluteDir().exists())
            throw EDbError(QStringLiteral("Не удалось открыть файл базы данных \"%1\": папка "
                                          "\"%2\" не существует.")
                               .arg(file, info.absolutePath()),
                TDbErrorKind::ConnectionFailed);
        // A mistyped name must not leave an empty database behind.
        if (!inMemory && !info.exists() && !params.createFile)
            throw EDbError(QStringLiteral("Файл базы данных \"%1\" не найден!")
                               .arg(QDir::toNativeSeparators(info.absoluteFilePath())),
                TDbErrorKind::ConnectionFailed);
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db,
            SQLITE_OPEN_READWRITE
                | (params.createFile ? SQLITE_OPEN_CREATE : 0)
                // one thread uses a connection: no locking per call
                | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually returns a handle even when opening fails, and that handle holds the
            // message. The text must be copied before the handle is closed; closing a null handle
            // does nothing.
            const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db))
                                   : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(db);
            throw EDbError(
                QStringLiteral("Не удалось открыть файл базы данных \"%1\": %2").arg(file, msg),
                TDbErrorKind::ConnectionFailed, QString::number(rc));
        }
        m_db = db;
        m_file = info.absoluteFilePath();
        // Without extended codes every broken constraint would arrive as plain SQLITE_CONSTRAINT,
        // and fail could not tell a duplicate key from a missing parent row.
        sqlite3_extended_result_codes(m_db, 1);
        // SQLite calls progress about every 1000 virtual machine steps while a statement runs.
        // This is what lets a long computation be stopped when its time is over.
        sqlite3_progress_handler(m_db, 1000, &TSqliteDriver::progress, this);
        registerFunctions();
        try {
            // Reading the schema finds a file that is not a database (or is damaged) now,
            // not at the first query.
            Execute(QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, 30);
            // SQLite keeps this setting per connection and normally has it off, so it has to be
            // switched on at each opening.
            Execute(QStringLiteral("PRAGMA foreign_keys = ON"), {}, 30);
        } catch (const EDbError &e) {
            // Closing first leaves the driver in the closed state when the exception reaches the
            // caller. The message and code are taken from e, which does not depend on the
            // connection.
            Close();
            throw EDbError(QStringLiteral("Файл \"%1\" не является базой данных SQLite или "
                                          "поврежден: %2")
                               .arg(file, e.message()),
                TDbErrorKind::ConnectionFailed, e.nativeCode());
        }
    }

    // The order matters: the readers' statements are finalized before the handle is closed. The
    // reader objects themselves belong to their callers and live on detached. A second call does
    // nothing.
    void Close() override
    {
        if (!m_db)
            return;
        for (TReader *r : std::vector<TReader *>(m_readers))
            r->Detach();
        m_readers.clear();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        m_file.clear();
    }

    bool IsOpen() const override { return m_db != nullptr; }
    QString DatabaseName() const override { return m_file; }

    void Probe(const QString &sql, int waitMs) override
    {
        // At least 1, because 0 means "not probing". While it is set, startDeadline uses it
        // instead of the seconds given, so the 1 passed to Execute below has no effect on the
        // limits.
        m_probeWaitMs = qMax(1, waitMs);
        struct TReset
        {
            // Resets the wait on leaving, also when Execute raises; otherwise later commands would
            // keep the short probing limit.
            int &value;
            ~TReset() { value = 0; }
        } reset { m_probeWaitMs };
        Execute(sql, {}, 1);
    }

    // Runs the statements of the text one after another under a single time limit; parameters are
    // accepted only for a single statement. The result counts rows inserted, updated and deleted,
    // including those changed by triggers and foreign key actions, since it is the difference of
    // the connection's running total.
    int Execute(
        const QString &sql, const std::vector<TDbValue> &params, int timeoutSeconds) override
    {
        checkOpen();
        const TLockWaitEnd lockWaitEnd(this);
        const QByteArray text = sql.toUtf8();
        const char *tail = text.constData();
        const char *end = tail + text.size();
        const sqlite3_int64 before = sqlite3_total_changes64(m_db);
        bool first = true;
        // The limit starts before the prepare, because preparing may have to read the schema and
        // so can already meet another connection's lock.
        startDeadline(timeoutSeconds);
        while (tail < end) {
            sqlite3_stmt *stmt = nullptr;
            const char *next = nullptr;
            int rc = sqlite3_prepare_v2(m_db, tail, int(end - tail), &stmt, &next);
            if (rc != SQLITE_OK)
                fail(rc);
            tail = next;
            if (!stmt) // blank text or a comment
                continue;
            TStmt guard(stmt);
            if (first) {
                bind(stmt, params);
                first = false;
            } else if (!params.empty()) {
                throw EDbError(QStringLiteral("Команда с параметрами должна состоять из одного "
                                              "оператора SQL."));
            }
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) { }
            if (rc != SQLITE_DONE)
                fail(rc);
        }
        return int(sqlite3_total_changes64(m_db) - before);
    }

    // Reads the whole result at once through a temporary reader. The reader takes the columns by
    // reference and copies them in its constructor, after prepareSelect has filled them.
    void Query(const QString &sql, const std::vector<TDbValue> &params, int timeoutSeconds,
        TQueryResult &result) override
    {
        TReader reader(*this, prepareSelect(sql, params, timeoutSeconds, result), timeoutSeconds,
            result.columns);
        // With maxRows 0 and a deadline that never expires, Fetch returns only at the end of the
        // rows or by raising.
        while (!reader.AtEnd())
            reader.Fetch(result.store, 0, QDeadlineTimer(QDeadlineTimer::Forever));
        // Taken again from the reader, because the types of expression columns are known only
        // after their values were read.
        result.columns = reader.Columns();
        result.rows = result.store.empty() ? 0 : result.store.front().Rows();
    }

    std::unique_ptr<IDbRowReader> OpenReader(const QString &sql,
        const std::vector<TDbValue> &params, int timeoutSeconds, TQueryResult &result) override
    {
        // Only prepares: no row is read yet and result.store holds empty columns. The reader owns
        // the statement from here on, and the final column types are in its Columns() once AtEnd
        // is true.
        sqlite3_stmt *stmt = prepareSelect(sql, params, timeoutSeconds, result);
        return std::make_unique<TReader>(*this, stmt, timeoutSeconds, result.columns);
    }

private:
    // Steps one statement; the driver's Close ends it (a later Fetch raises).
    class TReader final : public IDbRowReader
    {
    public:
        TReader(TSqliteDriver &driver, sqlite3_stmt *stmt, int timeoutSeconds,
            const std::vector<TColumnMeta> &columns)
            : m_driver(&driver)
            , m_stmt(stmt)
            , m_timeoutSeconds(timeoutSeconds)
            , m_columns(columns)
        {
            // A column stays marked for the reader's whole life, even after its first value gave
            // it a type, so that later rows can still widen it.
            for (const TColumnMeta &m : m_columns)
                m_undecided.push_back(m.type == TFieldType::ftUnknown);
            driver.m_readers.push_back(this);
        }
        ~TReader() override
        {
            // After Detach the driver may no longer exist, so it is not touched. The statement is
            // null then, and finalizing null does nothing.
            if (m_driver)
                std::erase(m_driver->m_readers, this);
            sqlite3_finalize(m_stmt);
        }

        int Fetch(
            std::vector<TColumnStore> &store, int maxRows, const QDeadlineTimer &deadline) override
        {
            // Checked before the connection, so a reader that has finished keeps answering 0 even
            // after the connection was closed.
            if (m_atEnd)
                return 0;
            if (!m_driver)
                throw EDbError(QStringLiteral("Соединение с базой данных не открыто."),
                    TDbErrorKind::ConnectionFailed);
            // Each Fetch gets the full time-out anew; time the caller spends between two fetches
            // does not count.
            m_driver->startDeadline(m_timeoutSeconds);
            const int n = int(m_columns.size());
            int rows = 0;
            int rc = SQLITE_ROW;
            // the clock every few rows: a row that has to come from the disk may take a while
            while ((maxRows <= 0 || rows < maxRows)
                && ((rows & 7) != 0 || rows == 0 || !deadline.hasExpired())) {
                rc = sqlite3_step(m_stmt);
                if (rc != SQLITE_ROW)
                    break;
                for (int c = 0; c < n; ++c)
                    readValue(m_stmt, c, store[size_t(c)], m_undecided, m_columns);
                ++rows;
            }
            // Stopped by the row limit or the deadline, not by the end. If exactly the last row
            // was just read, AtEnd is still false and the next call returns 0 and sets it.
            if (rc == SQLITE_ROW)
                return rows;
            // Set before a possible error, so a statement that failed is not stepped again: the
            // next Fetch returns 0.
            m_atEnd = true;
            if (rc != SQLITE_DONE)
                m_driver->fail(rc);
            for (int c = 0; c < n; ++c) {
                // No value ever decided the type: the column was NULL in all rows, or there were
                // none. It becomes a text column so that no unknown type is left at the end.
                if (store[size_t(c)].Type() == TFieldType::ftUnknown)
                    store[size_t(c)].SetType(TFieldType::ftString);
                m_columns[size_t(c)].type = store[size_t(c)].Type();
            }
            return rows;
        }

        bool AtEnd() const override { return m_atEnd; }
        const std::vector<TColumnMeta> &Columns() const override { return m_columns; }

        // The connection closes: the statement goes with it.
        void Detach()
        {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            m_driver = nullptr;
        }

    private:
        TSqliteDriver *m_driver; // not owned; null once the connection closed
        sqlite3_stmt *m_stmt;
        int m_timeoutSeconds;
        std::vector<TColumnMeta> m_columns;
        std::vector<bool> m_undecided;
        bool m_atEnd = false;
    };

    // Prepares and binds a single SELECT and describes its columns into result (store empty,
    // one per column). The caller owns the statement.
    sqlite3_stmt *prepareSelect(const QString &sql, const std::vector<TDbValue> &params,
        int timeoutSeconds, TQueryResult &result)
    {
        checkOpen();
        const TLockWaitEnd lockWaitEnd(this);
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        startDeadline(timeoutSeconds);
        int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, &tail);
        if (rc != SQLITE_OK)
            fail(rc);
        if (!stmt)
            throw EDbError(QStringLiteral("Текст запроса пуст."));
        TStmt guard(stmt);
        // Only blanks and semicolons may follow the statement. "SELECT 1; " passes, while a second
        // statement or a comment after the semicolon raises.
        for (const char *t = tail; t && *t; ++t) {
            if (*t != ' ' && *t != '\t' && *t != '\r' && *t != '\n' && *t != ';')
                throw EDbError(
                    QStringLiteral("Текст запроса содержит более одного оператора SQL."));
        }
        bind(stmt, params);

        const int n = sqlite3_column_count(stmt);
        result.columns.assign(size_t(n), TColumnMeta());
        QHash<QString, QHash<QString, TColumnMeta>> tableInfo;
        for (int c = 0; c < n; ++c) {
            TColumnMeta &m = result.columns[size_t(c)];
            m.name = QString::fromUtf8(sqlite3_column_name(stmt, c));
            // Null for an expression such as count(*); only a direct table column has a declared
            // type. The type of an expression is later decided by its values in readValue.
            const char *decl = sqlite3_column_decltype(stmt, c);
            if (decl)
                m.type = FieldTypeFromDeclaredType(QString::fromUtf8(decl), &m.size);
            // Both give the real table and column behind an alias, and null for an expression.
            // They exist only in a SQLite built with SQLITE_ENABLE_COLUMN_METADATA.
            const char *table = sqlite3_column_table_name(stmt, c);
            const char *origin = sqlite3_column_origin_name(stmt, c);
            if (table && origin) {
                m.originTable = QString::fromUtf8(table);
                m.originColumn = QString::fromUtf8(origin);
                const QString key = m.originTable.toLower();
                // The table description is read once per query and table, however many of its
                // columns are selected. The key is in lower case because SQLite's names ignore
                // case.
                if (!tableInfo.contains(key))
                    tableInfo.insert(key, readTableInfo(m.originTable));
                const TColumnMeta info = tableInfo.value(key).value(m.originColumn.toLower());
                m.notNull = info.notNull;
                m.hasDefault = info.hasDefault;
                m.primaryKey = info.primaryKey;
                if (decl && m.type == TFieldType::ftUnknown)
                    qCDebug(lcDb) << "unknown declared type" << decl << "of" << m.name;
            }
        }
        // The caller may change the columns here. It has to happen before the stores are created,
        // since each store takes its type from the adjusted column.
        if (result.adjustColumns)
            result.adjustColumns(result.columns);
        result.store.clear();
        result.store.reserve(size_t(n));
        for (int c = 0; c < n; ++c)
            result.store.emplace_back(result.columns[size_t(c)].type);
        result.rows = 0;
        // Hands the statement over to the caller. Up to this point any exception lets the guard
        // finalize it.
        guard.stmt = nullptr;
        return stmt;
    }

    // Finalizes the statement on every way out, including exceptions. Setting stmt to null gives
    // up ownership.
    struct TStmt
    {
        explicit TStmt(sqlite3_stmt *s)
            : stmt(s)
        { }
        ~TStmt() { sqlite3_finalize(stmt); }
        sqlite3_stmt *stmt;
    };

    // A non-zero result makes SQLite stop the statement with SQLITE_INTERRUPT. m_timedOut records
    // that the time limit was the reason, which fail needs to report a time-out.
    static int progress(void *self)
    {
        auto *d = static_cast<TSqliteDriver *>(self);
        if (d->m_deadlineMs > 0 && d->m_clock.elapsed() > d->m_deadlineMs) {
            d->m_timedOut = true;
            return 1;
        }
        return 0;
    }

    // Tells the end of a lock wait once the command is over, however it ends.
    struct TLockWaitEnd
    {
        explicit TLockWaitEnd(TSqliteDriver *d)
            : driver(d)
        { }
        // OnLockWait(false) is sent only if busyWait sent true before, so the two calls come in
        // pairs. The flag is cleared before the callback runs.
        ~TLockWaitEnd()
        {
            if (driver->m_lockWaitTold) {
                driver->m_lockWaitTold = false;
                if (driver->OnLockWait)
                    driver->OnLockWait(false);
            }
        }
        TSqliteDriver *driver;
    };

    // Waiting for another workstation's lock is part of the command's time; after a short while
    // the user is told what the program waits for.
    static int busyWait(void *self, int count)
    {
        auto *d = static_cast<TSqliteDriver *>(self);
        if (count == 0)
            d->m_busyClock.start();
        const qint64 waited = d->m_busyClock.elapsed();
        if (d->m_busyLimitMs > 0 && waited >= d->m_busyLimitMs)
            return 0;
        // A probe never announces its wait, and one wait is announced once only.
        if (!d->m_lockWaitTold && d->m_probeWaitMs == 0 && waited >= kLockWaitNoticeMs) {
            d->m_lockWaitTold = true;
            if (d->OnLockWait)
                d->OnLockWait(true);
        }
        // The first ten pauses are 2 ms so that a short lock costs little, later ones 20 ms. The
        // last pause is cut to the time left: with a limit of 1000 ms and 995 ms waited it sleeps
        // 5 ms, and the next call gives up.
        const int step = count < 10 ? 2 : 20;
        sqlite3_sleep(
            d->m_busyLimitMs > 0 ? int(qMin<qint64>(step, d->m_busyLimitMs - waited)) : step);
        return 1;
    }

    // Prepares the limits for one command or one Fetch and must run before its first SQLite call.
    // A time-out of 30 gives 30000 ms, 0 or less means no limit, and a probe replaces either with
    // its own wait. m_clock runs through lock waits too, so waiting uses up the command's time.
    void startDeadline(int timeoutSeconds)
    {
        m_timedOut = false;
        m_timeoutSeconds = timeoutSeconds;
        m_deadlineMs = timeoutSeconds > 0 ? qint64(timeoutSeconds) * 1000 : 0;
        if (m_probeWaitMs > 0)
            m_deadlineMs = m_probeWaitMs;
        m_busyLimitMs = m_deadlineMs;
        m_clock.start();
        sqlite3_busy_handler(m_db, &TSqliteDriver::busyWait, this);
    }

    void checkOpen() const
    {
        if (!m_db)
            throw EDbError(QStringLiteral("Соединение с базой данных не открыто."),
                TDbErrorKind::ConnectionFailed);
    }

    // Must be called before another call on the connection replaces its last error; code and
    // message are therefore read first.
    [[noreturn]] void fail(int rc)
    {
        const QString native = QString::number(sqlite3_extended_errcode(m_db));
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        // The low byte is the basic code and the rest tells the variant: SQLITE_CONSTRAINT_UNIQUE
        // is 2067, and 2067 & 0xff gives 19, SQLITE_CONSTRAINT. The switch below compares the full
        // code, its default branch the basic one.
        const int primary = rc & 0xff;
        if (primary == SQLITE_INTERRUPT && m_timedOut)
            throw EDbError(QStringLiteral("Превышено время ожидания выполнения команды (%1 с).")
                               .arg(m_timeoutSeconds),
                TDbErrorKind::Timeout, native);
        TDbErrorKind kind = TDbErrorKind::General;
        switch (rc) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            kind = TDbErrorKind::UniqueViolation;
            break;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            kind = TDbErrorKind::ForeignKeyViolation;
            break;
        case SQLITE_CONSTRAINT_NOTNULL:
            kind = TDbErrorKind::NotNullViolation;
            break;
        case SQLITE_CONSTRAINT_CHECK:
            kind = TDbErrorKind::CheckViolation;
            break;
        default:
            if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
                kind = TDbErrorKind::Locked;
            else if (primary == SQLITE_READONLY)
                kind = TDbErrorKind::ReadOnly;
            else if (primary == SQLITE_FULL)
                kind = TDbErrorKind::DiskFull;
            else if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN
                || primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
                kind = TDbErrorKind::ConnectionFailed;
            break;
        }
        const QString detail = QStringLiteral("Сообщение SQLite: %1").arg(msg);
        QString sentence = DbErrorSentence(kind);
        if (kind == TDbErrorKind::ConnectionFailed)
            sentence = QStringLiteral("Файл базы данных недоступен или поврежден.");
        else if (sentence.isEmpty())
            sentence = primary == SQLITE_CONSTRAINT
                ? QStringLiteral("Значение нарушает ограничение базы данных.")
                : QStringLiteral("Ошибка базы данных SQLite.");
        throw EDbError(sentence, kind, native, detail);
    }

    void bind(sqlite3_stmt *stmt, const std::vector<TDbValue> &params)
    {
        // A wrong number is refused, because SQLite would silently treat an unbound placeholder as
        // NULL.
        const int expected = sqlite3_bind_parameter_count(stmt);
        if (expected != int(params.size()))
            throw EDbError(QStringLiteral("Число параметров команды (%1) не совпадает с числом "
                                          "переданных значений (%2).")
                               .arg(expected)
                               .arg(params.size()));
        for (int i = 0; i < expected; ++i) {
            const TDbValue &v = params[size_t(i)];
            int rc = SQLITE_OK;
            switch (v.kind) {
            case TDbValue::Kind::Null:
                // SQLite numbers the placeholders from 1, the vector from 0.
                rc = sqlite3_bind_null(stmt, i + 1);
                break;
            case TDbValue::Kind::Int:
                rc = sqlite3_bind_int64(stmt, i + 1, v.i);
                break;
            case TDbValue::Kind::Float:
                rc = sqlite3_bind_double(stmt, i + 1, v.f);
                break;
            case TDbValue::Kind::Text:
                // The bytes are copied because a reader steps the statement long after the
                // caller's params may be gone. The blob below is copied for the same reason.
                rc = sqlite3_bind_text64(stmt, i + 1, v.bytes.constData(),
                    sqlite3_uint64(v.bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case TDbValue::Kind::Blob:
                rc = sqlite3_bind_blob64(stmt, i + 1, v.bytes.constData(),
                    sqlite3_uint64(v.bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK)
                fail(rc);
        }
    }

    // NOT NULL, DEFAULT and primary key of the columns of a table, by lower-case name.
    QHash<QString, TColumnMeta> readTableInfo(const QString &table)
    {
        QHash<QString, TColumnMeta> r;
        const QByteArray sql
            = (QStringLiteral("PRAGMA table_info(") + QuoteIdentifier(table) + u')').toUtf8();
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK
            || !stmt) {
            // A failure here is not an error of the query: the columns merely keep the default
            // flags.
            sqlite3_finalize(stmt);
            return r;
        }
        TStmt guard(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            TColumnMeta m;
            m.name
                = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
            m.notNull = sqlite3_column_int(stmt, 3) != 0;
            m.hasDefault = sqlite3_column_type(stmt, 4) != SQLITE_NULL;
            // The value is the column's place in the primary key, counted from 1, and 0 outside
            // it. Every column of a composite key is therefore marked.
            m.primaryKey = sqlite3_column_int(stmt, 5) != 0;
            r.insert(m.name.toLower(), m);
        }
        return r;
    }

    static TFieldType typeOfValue(int sqliteType)
    {
        switch (sqliteType) {
        case SQLITE_INTEGER:
            return TFieldType::ftLargeint;
        case SQLITE_FLOAT:
            return TFieldType::ftFloat;
        case SQLITE_BLOB:
            return TFieldType::ftBlob;
        // Only text arrives here, since readValue handles NULL before it asks for a type.
        default:
            return TFieldType::ftString;
        }
    }

    static void readValue(sqlite3_stmt *stmt, int c, TColumnStore &col,
        std::vector<bool> &undecided, std::vector<TColumnMeta> &columns)
    {
        const int t = sqlite3_column_type(stmt, c);
        // NULL says nothing about the type, so an undecided column stays undecided.
        if (t == SQLITE_NULL) {
            col.AppendNull();
            return;
        }
        if (undecided[size_t(c)]) {
            // An expression column: its values decide; a later value of a wider kind widens it.
            const TFieldType want = typeOfValue(t);
            const TFieldType have = col.Type();
            // Types only widen. The values 1, 2.5 and 'a' take the column from ftLargeint to
            // ftFloat to ftString; an integer after 2.5 leaves it ftFloat. Once the column stores
            // bytes, its type no longer changes.
            if (have == TFieldType::ftUnknown)
                col.SetType(want);
            else if (have == TFieldType::ftLargeint && want == TFieldType::ftFloat)
                col.SetType(TFieldType::ftFloat);
            else if (have != want && StoreKindOf(have) != TStoreKind::Bytes
                && (want == TFieldType::ftString || want == TFieldType::ftBlob))
                col.SetType(want);
            columns[size_t(c)].type = col.Type();
        }
        // SQLite types each value, not the column, so a column declared as a number or date can
        // still deliver text. Every storage kind therefore looks at the actual type t as well.
        switch (col.Kind()) {
        case TStoreKind::Int: {
            const TFieldType ft = col.Type();
            if (t == SQLITE_INTEGER) {
                const sqlite3_int64 v = sqlite3_column_int64(stmt, c);
                // An integer in a date column is taken as seconds since 1970 in UTC: 86400 gives
                // 1970-01-02, stored as Julian day 2440589.
                if (ft == TFieldType::ftDate)
                    col.AppendInt(QDateTime::fromSecsSinceEpoch(v, Qt::UTC).date().toJulianDay());
                else if (ft == TFieldType::ftDateTime)
                    col.AppendInt(
                        DateTimeToStored(QDateTime::fromSecsSinceEpoch(v, Qt::UTC).toUTC()));
                else
                    col.AppendInt(v);
            } else if (t == SQLITE_FLOAT) {
                const double d = sqlite3_column_double(stmt, c);
                if (ft == TFieldType::ftDate || ft == TFieldType::ftDateTime) {
                    // a Julian day number with the time as a fraction (SQLite's julianday())
                    const double shifted = d + 0.5;
                    const qint64 day = qint64(std::floor(shifted));
                    const qint64 usec = qint64((shifted - double(day)) * double(kUsecPerDay) + 0.5);
                    col.AppendInt(ft == TFieldType::ftDate ? day : day * kUsecPerDay + usec);
                } else {
                    // Rounded to the nearest integer, halves away from zero: 2.5 is stored as 3
                    // and -2.5 as -3.
                    col.AppendInt(qint64(std::llround(d)));
                }
            } else {
                // As in argText, the text is requested before its length, because the request may
                // convert the value.
                const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                col.AppendParsed(p, size_t(sqlite3_column_bytes(stmt, c)));
            }
            return;
        }
        case TStoreKind::Float:
            if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
                col.AppendFloat(sqlite3_column_double(stmt, c));
            } else {
                const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                col.AppendParsed(p, size_t(sqlite3_column_bytes(stmt, c)));
            }
            return;
        case TStoreKind::Bytes:
            if (t == SQLITE_BLOB) {
                const void *p = sqlite3_column_blob(stmt, c);
                col.AppendBytes(
                    static_cast<const char *>(p), size_t(sqlite3_column_bytes(stmt, c)));
            } else {
                const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                col.AppendBytes(p, size_t(sqlite3_column_bytes(stmt, c)));
            }
            return;
        }
    }

    void registerFunctions()
    {
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        sqlite3_create_function_v2(
            m_db, "upper", 1, flags, nullptr, fnUpper, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(
            m_db, "lower", 1, flags, nullptr, fnLower, nullptr, nullptr, nullptr);
        // Replacing the functions named like changes the LIKE operator itself. The forms with and
        // without ESCAPE have different argument counts and need a registration each.
        sqlite3_create_function_v2(
            m_db, "like", 2, flags, nullptr, fnLike, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(
            m_db, "like", 3, flags, nullptr, fnLike, nullptr, nullptr, nullptr);
        // SQLite keeps the address of m_collator, so the collator must outlive the connection. It
        // does, because the destructor's Close runs before the members are destroyed.
        m_collator = QCollator(QLocale(QLocale::Russian, QLocale::Russia));
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        sqlite3_create_collation_v2(
            m_db, "RUSSIAN", SQLITE_UTF8, &m_collator, collateRussian, nullptr);
    }

    sqlite3 *m_db = nullptr;
    QString m_file;
    std::vector<TReader *> m_readers; // not owned; detached when the connection closes
    QCollator m_collator;
    QElapsedTimer m_clock;
    QElapsedTimer m_busyClock; // since the current lock wait began
    // 0 means no limit; measured by m_clock from the last startDeadline.
    qint64 m_deadlineMs = 0;
    qint64 m_busyLimitMs = 0; // 0: wait for the lock without limit
    int m_probeWaitMs = 0; // while probing: the whole wait allowed
    // Kept only for the text of the time-out message; the limits themselves are in milliseconds
    // above.
    int m_timeoutSeconds = 0;
    bool m_timedOut = false;
    bool m_lockWaitTold = false;
};

} // namespace

// The driver is returned closed; Open must succeed before commands, which otherwise raise
// ConnectionFailed.
std::unique_ptr<IDbDriver> CreateSqliteDriver()
{
    return std::make_unique<TSqliteDriver>();
}
