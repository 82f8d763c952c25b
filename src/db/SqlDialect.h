#pragma once
// The program writes its SQL in one dialect (square-bracket identifiers, "#"-delimited date
// literals, LIKE with "*"/"?" or "%"/"_" wildcards); TranslateSql turns such a text into what the
// backend of the connection accepts. Every SQL text passes here once before it reaches a driver.

#include <QString>

enum class TDbBackend { SQLite, PostgreSQL };

// One pass over the text; string literals, quoted identifiers, comments and (PostgreSQL)
// $tag$-quoted bodies are copied unchanged except as stated:
//  - [name] becomes "name" (lower-cased for PostgreSQL, whose schema names are lower case);
//  - #date# outside literals becomes 'date' (a date literal in the configured format);
//  - the pattern literal right after LIKE has "*" turned into "%" and "?" into "_", unless an
//    ESCAPE clause follows it: such a pattern is in the backends' own wildcards ("%", "_" and
//    its escape character) and is copied unchanged, so that no character of a value becomes a
//    wildcard;
//  - on PostgreSQL, LIKE becomes ILIKE: text comparison in LIKE ignores case on both backends
//    (SQLite connections register a Unicode-aware LIKE).
QString TranslateSql(const QString &sql, TDbBackend backend);

// The name in double quotes with each inner double quote doubled: an identifier of any spelling on
// both backends. Connection strings quote their values the same way.
QString QuoteIdentifier(const QString &name);

// The month and day of a date or timestamp expression as one integer, month * 100 + day (229
// for 29 February; NULL for NULL), in the backend's own date functions.
QString SqlMonthDay(const QString &expression, TDbBackend backend);

// The backend's display name for messages ("SQLite", "PostgreSQL").
QString DbBackendName(TDbBackend backend);
