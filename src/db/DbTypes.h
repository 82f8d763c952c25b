#pragma once
// Types shared by the connection, the datasets and their fields.

#include "Exceptions.h"

#include <QFlags>
#include <QString>
#include <QtGlobal>

enum class TFieldType {
    ftUnknown,
    ftSmallint,
    ftInteger,
    ftWord,
    ftLargeint,
    ftAutoInc,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftString,
    ftFixedChar,
    ftWideString,
    ftMemo,
    ftFmtMemo,
    ftBlob,
    ftGraphic,
    ftDate,
    ftTime,
    ftDateTime
};

enum class TFieldKind { fkData, fkLookup, fkCalculated };

// Every state of a dataset; the data layer itself enters inactive, opening, browse, edit, insert
// and calculating fields (while OnCalcFields runs); the others exist for the state names.
enum class TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

// The answer of a post-error or delete-error handler: raise the error (fail), end the operation
// silently with EAbort (abort), or try the operation again (retry).
enum class TDataAction { daFail, daAbort, daRetry };

enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// A stable row identity: survives filter changes, inserts and deletes of other rows, and a
// requery while the row exists (rows are matched by their key field). A plain value: copying
// and dropping it needs no freeing.
struct TBookmark
{
    qint64 id = -1;
    bool IsValid() const { return id >= 0; }
    friend bool operator==(const TBookmark &a, const TBookmark &b) { return a.id == b.id; }
};

// What went wrong in the database, for callers that react to a kind of error (a taken key, a
// lost server) rather than just reporting it.
enum class TDbErrorKind {
    General,
    Timeout, // the command ran longer than its time-out and was interrupted
    ConnectionFailed, // could not connect, or the connection was lost
    UniqueViolation, // a unique or primary key was taken
    ForeignKeyViolation,
    NotNullViolation,
    RecordChanged, // another workstation changed or deleted the row being posted
    Locked, // another workstation holds a lock the command needed; the connection is fine
    ReadOnly, // the database (file, server or session) accepts no changes
    DiskFull, // no room left to write
    CheckViolation // a value broke a CHECK constraint
};

// An error of the database engine or its client library. className() stays "EDatabaseError".
class EDbError : public EDatabaseError
{
public:
    EDbError(const QString &message, TDbErrorKind kind = TDbErrorKind::General,
        const QString &nativeCode = QString(), const QString &detail = QString())
        : EDatabaseError(detail.isEmpty() ? message : message + u'\n' + detail)
        , m_kind(kind)
        , m_nativeCode(nativeCode)
        , m_detail(detail)
    { }
    TDbErrorKind kind() const { return m_kind; }
    // SQLSTATE on PostgreSQL, the extended result code on SQLite.
    const QString &nativeCode() const { return m_nativeCode; }
    // The engine's own words, kept below the Russian sentence of message(); may be empty.
    const QString &detail() const { return m_detail; }

private:
    TDbErrorKind m_kind;
    QString m_nativeCode;
    QString m_detail;
};

// Type groups of the field types.
bool IsIntegerFieldType(
    TFieldType t); // small integer, integer, word, auto-increment, large integer
bool IsFloatFieldType(TFieldType t); // float, currency, BCD
bool IsNumericFieldType(TFieldType t); // the two above
bool IsStringFieldType(TFieldType t); // string, fixed-char, wide string
bool IsMemoFieldType(TFieldType t); // memo, formatted memo
bool IsBlobFieldType(TFieldType t); // memo, formatted memo, BLOB, graphic
bool IsTextFieldType(TFieldType t); // string group, memo group, BLOB, graphic
bool IsDateTimeFieldType(TFieldType t); // date, time, date-time
QString FieldTypeName(TFieldType t); // "ftInteger", ...

// The field type of a declared column type, with the size of a sized text type
// ("VARCHAR(64)" -> ftString, 64). Used for SQLite's declared types and PostgreSQL's type or
// domain names. A Boolean column is an integer 0/1 column declared BOOLEAN, BOOL, BIT, LOGICAL,
// YESNO or BOOL01 (on PostgreSQL: a domain of that name over an integer type, e.g.
// CREATE DOMAIN bool01 AS integer CHECK (VALUE IN (0, 1))). Unknown names give ftUnknown.
TFieldType FieldTypeFromDeclaredType(const QString &declared, int *size = nullptr);
