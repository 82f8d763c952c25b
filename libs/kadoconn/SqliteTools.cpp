/*
 * Tries, creates, checks, copies and deletes SQLite database files. Each operation that opens a
 * database does so through its own TDb, which closes the handle on return, so no connection
 * outlives a call and the functions can be called in any order. SQLite failures go through fail,
 * which puts the text from ErrorText into the caller's string and returns false. CheckDatabase
 * words its own two verdicts, on damage and on missing tables, because SQLite reports no error
 * code for them.
 */
#include "SqliteTools.h"

#include "ConnContext.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace KAdoConn::Sqlite {

namespace {

constexpr int kBusyTimeoutMs = 5000; // each handle waits this long for a lock
// Counts retries, not attempts: BackupDatabase gives up on the fourth busy answer.
constexpr int kBusyRetries = 3;

// Owns one sqlite3 handle.
class TDb
{
public:
    TDb() = default;
    // SQLite usually hands out a handle even when opening fails, so it has to be closed then too;
    // closing a null handle does nothing.
    ~TDb() { sqlite3_close_v2(m_db); }
    TDb(const TDb &) = delete;
    TDb &operator=(const TDb &) = delete;

    // Call it once per object: a second call would overwrite m_db and lose the first handle. After
    // a failure the handle is kept, so that message and code can still read the reason from it.
    int open(const QString &path, int flags)
    {
        const QByteArray name = QFile::encodeName(path);
        const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
        if (rc == SQLITE_OK)
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        return rc;
    }
    sqlite3 *handle() const { return m_db; }
    QString message() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString(); }
    // After an open, a null handle means that SQLite could not allocate one, hence SQLITE_NOMEM.
    int code() const { return m_db ? sqlite3_errcode(m_db) : SQLITE_NOMEM; }

private:
    sqlite3 *m_db = nullptr;
};

// The result is false in every case, so that a caller can report and leave in one statement.
bool fail(QString *error, int code, const QString &engineMessage)
{
    if (error)
        *error = ErrorText(code, engineMessage);
    return false;
}

} // namespace

QString ErrorText(int code, const QString &engineMessage)
{
    QString reason;
    // The low byte is the primary code, so extended codes share its text: SQLITE_IOERR_READ is
    // 266, or 0x10A, and masks to 10, SQLITE_IOERR.
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        reason = QStringLiteral("файл не является базой данных SQLite");
        break;
    case SQLITE_CORRUPT:
        reason = QStringLiteral("файл базы данных повреждён");
        break;
    case SQLITE_CANTOPEN:
        reason = QStringLiteral("не удаётся открыть файл");
        break;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        reason = QStringLiteral("нет прав на запись в файл");
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        reason = QStringLiteral("база данных занята другим процессом");
        break;
    case SQLITE_FULL:
        reason = QStringLiteral("недостаточно места на диске");
        break;
    case SQLITE_IOERR:
        reason = QStringLiteral("ошибка чтения или записи файла");
        break;
    case SQLITE_NOMEM:
        reason = QStringLiteral("недостаточно памяти");
        break;
    default:
        reason = QStringLiteral("ошибка SQLite");
        break;
    }
    if (!engineMessage.isEmpty())
        reason += QStringLiteral(" (") + engineMessage + u')';
    return reason;
}

namespace {
// Opens the file with the flags and reads its catalogue: a file that is no database fails.
bool openAndRead(const QString &path, int flags, QString *error)
{
    TDb db;
    if (db.open(path, flags) != SQLITE_OK)
        return fail(error, db.code(), db.message());
    // Opening does not read the content yet, so a file of other data gets past sqlite3_open_v2.
    // This query forces the read and brings out SQLITE_NOTADB.
    const int rc = sqlite3_exec(
        db.handle(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(error, rc, db.message());
    return true;
}
} // namespace

bool Probe(const QString &path, QString *error)
{
    return openAndRead(path, SQLITE_OPEN_READWRITE, error);
}

bool CreateDatabase(const QString &path, QString *error)
{
    return openAndRead(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
}

bool CheckDatabase(const QString &path, QString *error)
{
    TDb db;
    if (db.open(path, SQLITE_OPEN_READONLY) != SQLITE_OK)
        return fail(error, db.code(), db.message());
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db.handle(), "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return fail(error, rc, db.message());
    rc = sqlite3_step(stmt);
    QString verdict;
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied first.
    // An intact database gives the single row "ok"; otherwise the first row goes into the error
    // text.
    if (rc == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        return fail(error, db.code(), db.message());
    if (verdict != u"ok") {
        if (error)
            *error = QStringLiteral("проверка целостности не пройдена (%1)").arg(verdict);
        return false;
    }
    rc = sqlite3_prepare_v2(
        db.handle(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return fail(error, rc, db.message());
    rc = sqlite3_step(stmt);
    const int tables = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        return fail(error, db.code(), db.message());
    // An empty file opens as an empty database; restoring it would wipe every record.
    if (tables == 0) {
        if (error)
            *error = QStringLiteral("в файле нет ни одной таблицы");
        return false;
    }
    return true;
}

bool BackupDatabase(
    const QString &source, const QString &target, bool readOnlySource, QString *error, int *code)
{
    // Passes the SQLite code out beside the text, so that the caller can tell a busy database from
    // a full disk.
    auto failed = [&](int rc, const QString &message) {
        if (code)
            *code = rc;
        return fail(error, rc, message);
    };
    TDb src;
    if (src.open(source, readOnlySource ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE)
        != SQLITE_OK)
        return failed(src.code(), src.message());
    TDb dst;
    if (dst.open(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK)
        return failed(dst.code(), dst.message());
    // SQLite stores an error of this call in the destination handle, so the reason is read from
    // dst.
    sqlite3_backup *backup = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
    if (!backup)
        return failed(dst.code(), dst.message());
    int rc = SQLITE_OK;
    int busy = 0;
    do {
        // With -1 all remaining pages are copied in one call, and success is SQLITE_DONE. The busy
        // count is not reset: three busy answers bring a 100 ms pause each, the fourth leaves the
        // loop with the busy code in rc.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (++busy > kBusyRetries)
                break;
            sqlite3_sleep(100);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Has to run before the two handles close, and also abandons an unfinished copy. The outcome
    // is still judged by rc from the last step.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        qCDebug(lcKAdoConn) << "backup of" << source << "into" << target << "failed:" << rc;
        const QString message = QString::fromUtf8(sqlite3_errstr(rc));
        return failed(rc, message);
    }
    if (code)
        *code = SQLITE_OK;
    return true;
}

void RemoveDatabaseFiles(const QString &path)
{
    // The companions often do not exist, so the result of each removal is ignored. They have to go
    // with the file: SQLite could take a leftover journal or WAL for part of a new database under
    // the same name.
    for (const char *suffix : { "", "-journal", "-wal", "-shm" })
        QFile::remove(path + QString::fromLatin1(suffix));
}

} // namespace KAdoConn::Sqlite
