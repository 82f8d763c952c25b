/*
 * Reads and writes single settings as rows of ss_settings, hands out integer keys through
 * reservation rows in ss_blockids, and moves the whole parameter structure between memory and the
 * database. Small helpers build and run the SQL and let exceptions through; the functions on top
 * catch them, report them with the SQL text and answer a fallback value. Key allocation reads the
 * highest key, skips the reserved ones, inserts a reservation and then reads the highest key
 * again. The holder gives the reservation back with FreeNewId, while renewal and stale cleanup
 * work on the same rows by session and workstation.
 */
#include "KDbSettings.h"

#include "AppHelpers.h"
#include "DbLog.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

namespace {

const QString kKeyError = QStringLiteral("Ошибка генерации идентификатора записи!");

// A reservation attempt fails only when another workstation takes the same key at the same
// moment; this many in a row means something else is wrong.
constexpr int kMaxReserveAttempts = 100;

QString readErrorText(int id)
{
    return QStringLiteral("Ошибка чтения глобального параметра id=%1! Установлено значение по "
                          "умолчанию.")
        .arg(id);
}

QString writeErrorText(int id)
{
    return QStringLiteral("Ошибка сохранения глобального параметра id=%1!").arg(id);
}

// Table and column names reach the SQL text as they are, so only plain names pass.
void CheckIdentifier(const QString &name)
{
    // Letters, digits and underscores, not starting with a digit, with optional square brackets:
    // "[order]" passes, while "a b" and a schema-qualified "main.t" raise.
    static const QRegularExpression plain(QStringLiteral("^\\[?[A-Za-z_][A-Za-z0-9_]*\\]?$"));
    if (!plain.match(name).hasMatch())
        throw EKelDbError(QStringLiteral("Недопустимое имя таблицы или поля \"%1\"!").arg(name));
}

// The first column of the first row, or nothing when there is no row.
template <typename Read>
bool ReadFirstValue(TKConnection *connection, const QString &sql, Read read)
{
    // The query belongs to this function and has to be freed on both ways out. The catch takes
    // every exception type, because the callback converts field values and may raise as well, and
    // then passes the exception on.
    TKQuery *query = OpenQuery(connection, sql, kHelperTimeout);
    bool found = false;
    try {
        // Without a row the callback is not called, so the caller's variable keeps the value it
        // had; this is how a default survives a missing setting.
        if (!query->IsEmpty() && query->FieldCount() > 0) {
            read(*query->Field(0));
            found = true;
        }
    } catch (...) {
        FreeQuery(query);
        throw;
    }
    FreeQuery(query);
    return found;
}

int QueryCount(TKConnection *connection, const QString &sql)
{
    int count = 0;
    ReadFirstValue(connection, sql, [&count](const TKField &f) { count = f.AsInteger(); });
    return count;
}

int MaxIdQuery(TKConnection *connection, const QString &sql)
{
    int result = 1;
    try {
        // Max over no rows still yields one row, holding null, which counts as 0 and gives 1. A
        // highest key of 41 gives 42.
        ReadFirstValue(connection, sql,
            [&result](const TKField &f) { result = (f.IsNull() ? 0 : f.AsInteger()) + 1; });
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, kKeyError);
        result = 1;
    }
    return result;
}

// Shared by the check and the delete, so both address the same row. GetNewId stores the name
// through the same QuoteSql, so FreeNewId needs the table name spelled as it was given to
// GetNewId.
QString ReservationCondition(const QString &table, int id)
{
    return QStringLiteral("name='%1' AND id=%2").arg(QuoteSql(table)).arg(id);
}

} // namespace

int ReadSettingInt(TKConnection *connection, int id, int defaultValue)
{
    int result = defaultValue;
    const QString sql = QStringLiteral("SELECT value_int FROM ss_settings WHERE id=%1").arg(id);
    try {
        // A row whose value is null gives 0 and not the default; the default stands only for a
        // missing row or a failed read.
        ReadFirstValue(connection, sql,
            [&result](const TKField &f) { result = f.IsNull() ? 0 : f.AsInteger(); });
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskLogOnly, 0, 0, readErrorText(id));
        result = defaultValue;
    }
    return result;
}

QString ReadSettingText(TKConnection *connection, int id, const QString &defaultValue)
{
    QString result = defaultValue;
    const QString sql = QStringLiteral("SELECT value_char FROM ss_settings WHERE id=%1").arg(id);
    try {
        ReadFirstValue(connection, sql,
            [&result](const TKField &f) { result = f.IsNull() ? QString() : f.AsString(); });
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskLogOnly, 0, 0, readErrorText(id));
        result = defaultValue;
    }
    return result;
}

bool SettingExists(TKConnection *connection, int id)
{
    const QString sql
        = QStringLiteral("SELECT Count(*) AS cnt FROM ss_settings WHERE id=%1").arg(id);
    try {
        return QueryCount(connection, sql) > 0;
    } catch (const std::exception &e) {
        // After a failed query the answer is the same false as for a missing row, so false alone
        // does not prove that the setting is absent.
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, readErrorText(id));
        return false;
    }
}

namespace {

// Updates the setting's row when it exists, else inserts it; raises on failure. `sql` is left
// holding the statement that ran last, for the report.
void writeSetting(
    TKConnection *connection, int id, const QString &column, const QString &literal, QString &sql)
{
    sql = QStringLiteral("SELECT Count(*) AS cnt FROM ss_settings WHERE id=%1").arg(id);
    const bool exists = QueryCount(connection, sql) > 0;
    // With id 1102 and value 2048 this is either "UPDATE ss_settings SET value_int=2048 WHERE
    // id=1102" or "INSERT INTO ss_settings (id, value_int) VALUES (1102, 2048)". The column comes
    // as a fixed name from the two functions below and the literal must already be complete SQL,
    // quotes included.
    sql = exists
        ? QStringLiteral("UPDATE ss_settings SET %1=%2 WHERE id=%3").arg(column, literal).arg(id)
        : QStringLiteral("INSERT INTO ss_settings (id, %1) VALUES (%2, %3)")
              .arg(column)
              .arg(id)
              .arg(literal);
    ExecCommand(connection, sql, kHelperTimeout);
}

void writeSettingInt(TKConnection *connection, int id, int value, QString &sql)
{
    writeSetting(connection, id, QStringLiteral("value_int"), QString::number(value), sql);
}

void writeSettingText(TKConnection *connection, int id, const QString &value, QString &sql)
{
    writeSetting(connection, id, QStringLiteral("value_char"),
        QLatin1Char('\'') + SqlText(value, 255) + QLatin1Char('\''), sql);
}

} // namespace

// A failed write is reported once, whether the check for the row or the write itself failed.
bool WriteSettingInt(TKConnection *connection, int id, int value)
{
    // Declared outside the try block so that the handler can still report the statement that
    // failed.
    QString sql;
    try {
        writeSettingInt(connection, id, value, sql);
        return true;
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, writeErrorText(id));
        return false;
    }
}

bool WriteSettingText(TKConnection *connection, int id, const QString &value)
{
    QString sql;
    try {
        writeSettingText(connection, id, value, sql);
        return true;
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, writeErrorText(id));
        return false;
    }
}

int GetMaxId(TKConnection *connection, const QString &table, const QString &keyField)
{
    // The names are checked before any SQL is built, so a refused name is reported without a
    // statement and never reaches the database.
    try {
        CheckIdentifier(table);
        CheckIdentifier(keyField);
    } catch (const std::exception &e) {
        HandleExcept(e, connection, kKeyError);
        return 1;
    }
    return MaxIdQuery(
        connection, QStringLiteral("SELECT Max(%1) AS max_id FROM %2").arg(keyField, table));
}

int GetMaxIdWhere(TKConnection *connection, const QString &table, const QString &keyField,
    const QString &condition)
{
    try {
        CheckIdentifier(table);
        CheckIdentifier(keyField);
    } catch (const std::exception &e) {
        HandleExcept(e, connection, kKeyError);
        return 1;
    }
    // The result is unique only within the condition: with matching keys 3 and 7 and another row
    // holding 20, the answer is 8.
    return MaxIdQuery(connection,
        QStringLiteral("SELECT Max(%1) AS max_id FROM %2 WHERE %3")
            .arg(keyField, table, condition));
}

bool IdReserved(TKConnection *connection, const QString &table, int id)
{
    const QString sql = QStringLiteral("SELECT Count(*) as cnt FROM ss_blockids WHERE ")
        + ReservationCondition(table, id);
    try {
        return QueryCount(connection, sql) > 0;
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, kKeyError);
        // Answering "not reserved" after a failure also ends the counting loop in GetNewId, which
        // would go on for as long as the answer was true.
        return false;
    }
}

int GetNewId(TKConnection *connection, const QString &table, const QString &keyField)
{
    int candidate = GetMaxId(connection, table, keyField);
    for (int attempt = 0; attempt < kMaxReserveAttempts; ++attempt) {
        // With 41 as the highest stored key and reservations on 42 and 43, the candidate moves
        // from 42 to 44.
        while (IdReserved(connection, table, candidate))
            ++candidate;
        // The key of ss_blockids refuses a second reservation of one key: a workstation that
        // checked at the same moment as another gets no row inserted and takes the next key.
        const QString sql = QStringLiteral("INSERT INTO ss_blockids (name, id, reserved_at, "
                                           "workstation, session) VALUES ('%1', %2, "
                                           "CURRENT_TIMESTAMP, ?, ?) ON CONFLICT DO NOTHING")
                                .arg(QuoteSql(table))
                                .arg(candidate);
        try {
            // Zero affected rows mean that the conflict clause dropped the insert: the key was
            // taken after the check above. The next number then goes through the reservation check
            // again, and the try counts as one attempt.
            if (connection->Execute(
                    sql, kHelperTimeout, { ReservationWorkstation(), ReservationSession() })
                == 0) {
                ++candidate;
                continue;
            }
        } catch (const std::exception &e) {
            HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, kKeyError);
            return candidate;
        }
        // Between reading the maximum and reserving, another workstation may have posted this
        // very key and dropped its reservation; the maximum tells.
        const int next = GetMaxId(connection, table, keyField);
        // If 42 was reserved and the highest key is still 41, next is 42 and the candidate stands.
        // If 42 was posted meanwhile, next is 43, so 42 is given back and the search goes on from
        // 43.
        if (candidate >= next)
            return candidate;
        qCDebug(lcDb) << "key" << candidate << "of" << table << "was posted meanwhile";
        // The reservation has to be dropped before candidate is overwritten, since nothing else
        // remembers which key it was.
        FreeNewId(connection, table, candidate);
        candidate = next;
    }
    // The exception object is built only to be reported and is not thrown. The caller still
    // receives a number, but no reservation stands behind it.
    HandleExcept(EKelDbError(QStringLiteral("Не удалось зарезервировать идентификатор записи "
                                            "таблицы \"%1\"!")
                                 .arg(table)),
        connection, kKeyError);
    return candidate;
}

void FreeNewId(TKConnection *connection, const QString &table, int id)
{
    // A key without a reservation is passed over silently, so a second call for the same key does
    // nothing. The delete goes by table and key without looking at the session, so call it only
    // for a key this program reserved.
    if (!IdReserved(connection, table, id))
        return;
    const QString sql
        = QStringLiteral("DELETE FROM ss_blockids WHERE ") + ReservationCondition(table, id);
    try {
        ExecCommand(connection, sql, kHelperTimeout);
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, kKeyError);
    }
}

QString ReservationWorkstation()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    // Host "pc7" and user "clerk" give "pc7/clerk". The text is stored with each reservation and
    // compared again by ReleaseStaleReservations, so cutting it here keeps both sides equal; after
    // a change of format, older rows are released only by age.
    return QString(QSysInfo::machineHostName() + u'/' + user).left(128);
}

QString ReservationSession()
{
    // One per program run: a new run never takes the reservations of an earlier one for its own.
    static const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return session;
}

namespace {
QString staleCondition(TKConnection *connection)
{
    // With 24 hours this becomes CURRENT_TIMESTAMP - INTERVAL '24 hours' or datetime('now', '-24
    // hours'), as the two backends write date arithmetic differently.
    const QString cutoff = connection->Backend() == TDbBackend::PostgreSQL
        ? QStringLiteral("CURRENT_TIMESTAMP - INTERVAL '%1 hours'").arg(kReservationSafeAgeHours)
        : QStringLiteral("datetime('now', '-%1 hours')").arg(kReservationSafeAgeHours);
    // A null time needs its own test because a comparison with null is never true. The result is a
    // bare OR, so the caller has to put it in parentheses.
    return QStringLiteral("reserved_at IS NULL OR reserved_at < ") + cutoff;
}
} // namespace

int ReleaseStaleReservations(TKConnection *connection)
{
    QString sql;
    try {
        if (!connection)
            return 0;
        // This run's own reservations are never released here, however old.
        sql = QStringLiteral("DELETE FROM ss_blockids WHERE (session IS NULL OR session <> ?) AND "
                             "(workstation = ? OR ")
            + staleCondition(connection) + u')';
        // The values bind in the order of the question marks, session first and workstation
        // second. A row of another run on this workstation goes whatever its age, one from
        // elsewhere only when it is stale.
        const int released = connection->Execute(
            sql, kHelperTimeout, { ReservationSession(), ReservationWorkstation() });
        qCDebug(lcDb) << "stale key reservations released:" << released;
        return released;
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskLogOnly, 0, 0,
            QStringLiteral("Ошибка освобождения устаревших резервов идентификаторов записей!"));
        return 0;
    }
}

void RenewReservations(TKConnection *connection)
{
    const QString sql = QStringLiteral(
        "UPDATE ss_blockids SET reserved_at = CURRENT_TIMESTAMP WHERE session = ?");
    try {
        // Without an open connection the renewal is skipped without a report. Each renewal
        // restarts the age that staleCondition measures.
        if (connection && connection->Connected())
            connection->Execute(sql, kHelperTimeout, { ReservationSession() });
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskLogOnly, 0, 0,
            QStringLiteral("Ошибка продления резервов идентификаторов записей!"));
    }
}

TSystemParameters &SystemParameters()
{
    // Built with the defaults on first use and shared from then on: callers get a reference, so a
    // change made through it is seen everywhere.
    static TSystemParameters params;
    return params;
}

void LoadParameters(TKConnection *connection, TSystemParameters &params)
{
    // The fallbacks come from a fresh structure and not from params, so a reload replaces earlier
    // values with the built-in ones where a row is missing.
    const TSystemParameters defaults;
    params.DateFormat = ReadSettingText(connection, sidDateFormat, defaults.DateFormat);
    params.DateMask = ReadSettingText(connection, sidDateMask, defaults.DateMask);
    params.PhoneMask = ReadSettingText(connection, sidPhoneMask, defaults.PhoneMask);
    params.DocNumberMask = ReadSettingText(connection, sidDocNumberMask, defaults.DocNumberMask);
    params.TeamNameTemplate
        = ReadSettingText(connection, sidTeamNameTemplate, defaults.TeamNameTemplate);
}

bool LoadSystemParameters(TKConnection *connection, TSystemParameters &params)
{
    bool result = true;
    try {
        ShowInStatusBar(QStringLiteral("Загрузка параметров системы..."));
        LoadParameters(connection, params);
        // Lets the status text appear, but also runs other pending events, whose handlers can meet
        // params with new texts and old sizes.
        QCoreApplication::processEvents();
        const TSystemParameters defaults;
        params.AttachWarnSize
            = ReadSettingInt(connection, sidAttachWarnSize, defaults.AttachWarnSize);
        params.AttachMaxSize = ReadSettingInt(connection, sidAttachMaxSize, defaults.AttachMaxSize);
        QCoreApplication::processEvents();
    } catch (const std::exception &e) {
        HandleExcept(
            e, connection, QStringLiteral("Ошибка загрузки параметров системы из базы данных!"));
        result = false;
    }
    // Reached after success and after a caught failure, so the loading text does not stay in the
    // status bar.
    ShowInStatusBar(QString());
    return result;
}

bool SaveSystemParameters(TKConnection *connection, const TSystemParameters &params)
{
    // The seven are one change: all are written or none, and a failing store (a lost server, a
    // missing table) is reported once rather than for every setting.
    int id = sidAttachWarnSize;
    QString sql;
    bool inTransaction = false;
    try {
        if (!connection)
            throw EKelDbError(QStringLiteral("Нет соединения с базой данных!"));
        // Only a transaction opened here is committed or rolled back here. Inside a caller's
        // transaction the outcome is left to that caller.
        inTransaction = !connection->InTransaction();
        if (inTransaction)
            connection->BeginTrans();
        writeSettingInt(connection, id, params.AttachWarnSize, sql);
        // The id is assigned within the argument so that the handler can name the setting being
        // written: a failure on the phone mask leaves 2010 in it.
        writeSettingInt(connection, id = sidAttachMaxSize, params.AttachMaxSize, sql);
        writeSettingText(connection, id = sidDateFormat, params.DateFormat, sql);
        writeSettingText(connection, id = sidDateMask, params.DateMask, sql);
        writeSettingText(connection, id = sidPhoneMask, params.PhoneMask, sql);
        writeSettingText(connection, id = sidDocNumberMask, params.DocNumberMask, sql);
        writeSettingText(connection, id = sidTeamNameTemplate, params.TeamNameTemplate, sql);
        if (inTransaction) {
            // Cleared before the commit, so that a commit that raises is not followed by a
            // rollback.
            inTransaction = false;
            connection->CommitTrans();
        }
        return true;
    } catch (const std::exception &e) {
        if (inTransaction) {
            // An error of the rollback is swallowed so that the report below still describes the
            // original failure.
            try {
                connection->RollbackTrans();
            } catch (const std::exception &) {
                // a lost connection has rolled back by itself
            }
        }
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0,
            writeErrorText(id) + QStringLiteral("\nПараметры программы не сохранены."));
        return false;
    }
}
