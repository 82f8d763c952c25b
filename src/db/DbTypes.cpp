/*
 * Sorts field types into groups and converts between types and names. The group tests build on one
 * another, so adding a type to a narrow group also changes the wider ones.
 * FieldTypeFromDeclaredType goes from a column's declared SQL type to a field type by cutting the
 * text down to a bare name and looking it up in a table. All functions depend on their arguments
 * only.
 */
#include "DbTypes.h"

#include <iterator>

// ftBoolean is not in this group, so IsNumericFieldType is false for it as well.
bool IsIntegerFieldType(TFieldType t)
{
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
        return true;
    default:
        return false;
    }
}

bool IsFloatFieldType(TFieldType t)
{
    // Currency and BCD count as floating point here, next to ftFloat.
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftBCD;
}

bool IsNumericFieldType(TFieldType t)
{
    return IsIntegerFieldType(t) || IsFloatFieldType(t);
}

bool IsStringFieldType(TFieldType t)
{
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar
        || t == TFieldType::ftWideString;
}

bool IsMemoFieldType(TFieldType t)
{
    return t == TFieldType::ftMemo || t == TFieldType::ftFmtMemo;
}

bool IsBlobFieldType(TFieldType t)
{
    // Covers memos as well as binary data, so a true result does not mean that the value is raw
    // bytes.
    return IsMemoFieldType(t) || t == TFieldType::ftBlob || t == TFieldType::ftGraphic;
}

// Includes ftBlob and ftGraphic by way of IsBlobFieldType. Code that must treat binary data
// differently has to test for those two first, as bufferParam does.
bool IsTextFieldType(TFieldType t)
{
    return IsStringFieldType(t) || IsBlobFieldType(t);
}

bool IsDateTimeFieldType(TFieldType t)
{
    return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

QString FieldTypeName(TFieldType t)
{
    // Indexed by the numeric value of the type, so the names must stay in the order of the
    // TFieldType enumerators; a type added in the middle there needs its name at the same place
    // here.
    static const char *const names[] = { "ftUnknown", "ftSmallint", "ftInteger", "ftWord",
        "ftLargeint", "ftAutoInc", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD", "ftString",
        "ftFixedChar", "ftWideString", "ftMemo", "ftFmtMemo", "ftBlob", "ftGraphic", "ftDate",
        "ftTime", "ftDateTime" };
    const int i = int(t);
    // A value outside the table gets the name of ftUnknown instead of reading past the array.
    if (i < 0 || i >= int(std::size(names)))
        return QStringLiteral("ftUnknown");
    return QString::fromLatin1(names[i]);
}

TFieldType FieldTypeFromDeclaredType(const QString &declared, int *size)
{
    // Cleared before anything else, so the caller finds 0 on the paths that set no size: an empty
    // text, an unknown name or a type without a length.
    if (size)
        *size = 0;
    QString d = declared.trimmed().toUpper();
    if (d.isEmpty())
        return TFieldType::ftUnknown;
    // "VARCHAR(64)", "NUMERIC(10, 2)", "CHARACTER VARYING(20)"
    int length = 0;
    // For "NUMERIC(10, 2)" the parentheses are at 7 and 13, inner is the 5 characters "10, 2", the
    // length is 10 and d becomes "NUMERIC". That type is not marked as sized, so the 10 is not
    // reported.
    const qsizetype paren = d.indexOf(u'(');
    if (paren >= 0) {
        // Without a closing parenthesis the count is -1, which makes mid take the rest:
        // "VARCHAR(64" still gives 64.
        const qsizetype close = d.indexOf(u')', paren);
        const QString inner = d.mid(paren + 1, close > paren ? close - paren - 1 : -1);
        // A length that is not a number, as in "VARCHAR(MAX)", turns into 0.
        length = inner.section(u',', 0, 0).trimmed().toInt();
        // Text after the parentheses is dropped too: "TIMESTAMP(6) WITH TIME ZONE" is looked up as
        // "TIMESTAMP".
        d = d.left(paren).trimmed();
    }
    // Runs of spaces inside the name become one, so that names of several words match their table
    // entry.
    d = d.simplified();
    if (d.startsWith(QLatin1String("UNSIGNED ")))
        d = d.mid(9);

    // One known type name. It must be written in upper case with single spaces, because the
    // declared text has been brought to that form before the comparison. The sized flag says
    // whether the number in parentheses is a length worth reporting.
    struct TName
    {
        const char *name;
        TFieldType type;
        bool sized;
    };
    static const TName names[] = {
        { "BOOLEAN", TFieldType::ftBoolean, false },
        { "BOOL", TFieldType::ftBoolean, false },
        { "BOOL01", TFieldType::ftBoolean, false },
        { "BIT", TFieldType::ftBoolean, false },
        { "LOGICAL", TFieldType::ftBoolean, false },
        { "YESNO", TFieldType::ftBoolean, false },
        { "INTEGER", TFieldType::ftInteger, false },
        { "INT", TFieldType::ftInteger, false },
        { "INT4", TFieldType::ftInteger, false },
        { "LONG", TFieldType::ftInteger, false },
        { "MEDIUMINT", TFieldType::ftInteger, false },
        { "SMALLINT", TFieldType::ftSmallint, false },
        { "INT2", TFieldType::ftSmallint, false },
        { "TINYINT", TFieldType::ftSmallint, false },
        { "SHORT", TFieldType::ftSmallint, false },
        { "BYTE", TFieldType::ftWord, false },
        { "WORD", TFieldType::ftWord, false },
        { "BIGINT", TFieldType::ftLargeint, false },
        { "INT8", TFieldType::ftLargeint, false },
        { "LARGEINT", TFieldType::ftLargeint, false },
        { "COUNTER", TFieldType::ftAutoInc, false },
        { "AUTOINCREMENT", TFieldType::ftAutoInc, false },
        { "SERIAL", TFieldType::ftAutoInc, false },
        { "BIGSERIAL", TFieldType::ftAutoInc, false },
        { "REAL", TFieldType::ftFloat, false },
        { "FLOAT", TFieldType::ftFloat, false },
        { "FLOAT4", TFieldType::ftFloat, false },
        { "FLOAT8", TFieldType::ftFloat, false },
        { "DOUBLE", TFieldType::ftFloat, false },
        { "DOUBLE PRECISION", TFieldType::ftFloat, false },
        { "NUMERIC", TFieldType::ftFloat, false },
        { "DECIMAL", TFieldType::ftFloat, false },
        { "CURRENCY", TFieldType::ftCurrency, false },
        { "MONEY", TFieldType::ftCurrency, false },
        { "VARCHAR", TFieldType::ftString, true },
        { "CHARACTER VARYING", TFieldType::ftString, true },
        { "NVARCHAR", TFieldType::ftWideString, true },
        { "VARCHAR2", TFieldType::ftString, true },
        { "STRING", TFieldType::ftString, true },
        { "NAME", TFieldType::ftString, true },
        { "CHAR", TFieldType::ftFixedChar, true },
        { "CHARACTER", TFieldType::ftFixedChar, true },
        { "BPCHAR", TFieldType::ftFixedChar, true },
        { "NCHAR", TFieldType::ftFixedChar, true },
        { "TEXT", TFieldType::ftMemo, false },
        { "MEMO", TFieldType::ftMemo, false },
        { "LONGTEXT", TFieldType::ftMemo, false },
        { "LONGCHAR", TFieldType::ftMemo, false },
        { "CLOB", TFieldType::ftMemo, false },
        { "NTEXT", TFieldType::ftMemo, false },
        { "BLOB", TFieldType::ftBlob, false },
        { "BYTEA", TFieldType::ftBlob, false },
        { "BINARY", TFieldType::ftBlob, false },
        { "VARBINARY", TFieldType::ftBlob, false },
        { "LONGBINARY", TFieldType::ftBlob, false },
        { "OLEOBJECT", TFieldType::ftBlob, false },
        { "IMAGE", TFieldType::ftGraphic, false },
        { "GRAPHIC", TFieldType::ftGraphic, false },
        { "DATE", TFieldType::ftDate, false },
        { "TIME", TFieldType::ftTime, false },
        { "TIME WITHOUT TIME ZONE", TFieldType::ftTime, false },
        { "DATETIME", TFieldType::ftDateTime, false },
        { "TIMESTAMP", TFieldType::ftDateTime, false },
        { "TIMESTAMP WITHOUT TIME ZONE", TFieldType::ftDateTime, false },
        { "TIMESTAMPTZ", TFieldType::ftDateTime, false },
        { "TIMESTAMP WITH TIME ZONE", TFieldType::ftDateTime, false },
    };
    // The whole name has to match, not just its beginning, so "INT" and "INTEGER" need entries of
    // their own and their order does not matter.
    for (const TName &n : names) {
        if (d == QLatin1String(n.name)) {
            // A negative length is reported as 0, the same as no length.
            if (size && n.sized)
                *size = length > 0 ? length : 0;
            return n.type;
        }
    }
    // An unlisted name is not an error; the caller gets ftUnknown and a size of 0.
    return TFieldType::ftUnknown;
}
