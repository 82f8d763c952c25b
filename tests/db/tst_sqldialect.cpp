// Translation of the program's SQL texts for each backend.

#include "SqlDialect.h"
#include "TestSupport.h"

// Checks TranslateSql by feeding it one source text and comparing the results for SQLite and
// PostgreSQL with texts written out by hand. A table of named rows supplies the source and both
// expected texts, and Qt Test runs the comparing method once for each row. No database is opened,
// so a row pins down the exact characters, not whether a backend accepts them. A separate case
// sends a long script through both backends and expects it back unchanged.
class TestSqlDialect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void translates_data();
    void translates();
    void keepsTextWithoutSpecialParts();
};

void TestSqlDialect::translates_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("postgres");

    // SQLite accepts names in brackets, so its text stays as it is. PostgreSQL needs double
    // quotes, and the name is lowered as well, because quoted names there match by exact case
    // while unquoted ones fold to lower case: [id_Teams] becomes "id_teams".
    QTest::newRow("brackets") << "select [ID], [Fio] from [Employees] where [id_Teams]=3"
                              << "select [ID], [Fio] from [Employees] where [id_Teams]=3"
                              << "select \"id\", \"fio\" from \"employees\" where \"id_teams\"=3";
    // Once the name itself stands in double quotes, a quote inside it has to be doubled, or it
    // would end the name early.
    QTest::newRow("bracket name with space and quote") << "select [Tab \"N\"] from t"
                                                       << "select [Tab \"N\"] from t"
                                                       << "select \"tab \"\"n\"\"\" from t";
    QTest::newRow("bracket inside string") << "select * from t where a='[x]' and [b]=1"
                                           << "select * from t where a='[x]' and [b]=1"
                                           << "select * from t where a='[x]' and \"b\"=1";
    QTest::newRow("doubled quote keeps string open")
        << "where a='it''s [x] #01/02/2003#' and [B]=#01/02/2003#"
        << "where a='it''s [x] #01/02/2003#' and [B]='2003-01-02'"
        << "where a='it''s [x] #01/02/2003#' and \"b\"='2003-01-02'";
    // Two quotes side by side are a complete empty literal here, not a doubled quote inside one.
    // Read the other way, the string would still be open at [b] and the name would be copied
    // instead of quoted.
    QTest::newRow("empty string literal") << "where a='' and [b]=''"
                                          << "where a='' and [b]=''"
                                          << "where a='' and \"b\"=''";
    QTest::newRow("quoted identifier untouched") << "select \"[Odd]\" , [x] from t"
                                                 << "select \"[Odd]\" , [x] from t"
                                                 << "select \"[Odd]\" , \"x\" from t";
    QTest::newRow("quoted identifier with doubled quote") << "select \"a\"\"[b]\" from t"
                                                          << "select \"a\"\"[b]\" from t"
                                                          << "select \"a\"\"[b]\" from t";
    // Both backends get ISO text in single quotes, with month and day padded to two digits:
    // #3/6/2007# is the sixth of March and gives '2007-03-06'.
    QTest::newRow("date literal month first") << "where d >= #03/05/2007# and d < #3/6/2007#"
                                              << "where d >= '2007-03-05' and d < '2007-03-06'"
                                              << "where d >= '2007-03-05' and d < '2007-03-06'";
    QTest::newRow("date literal with dots is month first") << "where d = #12.31.2006#"
                                                           << "where d = '2006-12-31'"
                                                           << "where d = '2006-12-31'";
    // 25 cannot be a month, so the first two parts change places: day 25, month 12.
    QTest::newRow("impossible month swaps to day") << "where d = #25/12/2006#"
                                                   << "where d = '2006-12-25'"
                                                   << "where d = '2006-12-25'";
    QTest::newRow("date literal with time") << "where d < #03/05/2007 14:30:15#"
                                            << "where d < '2007-03-05 14:30:15'"
                                            << "where d < '2007-03-05 14:30:15'";
    // The hour is turned into 24-hour form and missing seconds are filled with zeros, so 2:30 PM
    // becomes 14:30:00.
    QTest::newRow("date literal with PM") << "where d < #3/5/2007 2:30 PM#"
                                          << "where d < '2007-03-05 14:30:00'"
                                          << "where d < '2007-03-05 14:30:00'";
    QTest::newRow("ISO date literal") << "where d = #2007-03-05#"
                                      << "where d = '2007-03-05'"
                                      << "where d = '2007-03-05'";
    // A hash may be an operator, part of a string or a delimiter around text that does not parse
    // as a date. In these cases it is copied, together with what follows it.
    QTest::newRow("hash that is no date stays")
        << "select a # b, '#x#' from t where c = #not a date#"
        << "select a # b, '#x#' from t where c = #not a date#"
        << "select a # b, '#x#' from t where c = #not a date#";
    // 13 is no month in either order, so swapping does not help and the literal keeps its hashes.
    QTest::newRow("invalid date stays") << "where d = #13/13/2007#"
                                        << "where d = #13/13/2007#"
                                        << "where d = #13/13/2007#";
    // In a pattern, star becomes percent and question mark becomes underscore, while percent and
    // underscore already there go on working as wildcards. PostgreSQL's LIKE is case-sensitive,
    // hence ILIKE, written in the letter case of the original keyword.
    QTest::newRow("like wildcards") << "where [fio] LIKE 'Ив*' and b like '?x_%'"
                                    << "where [fio] LIKE 'Ив%' and b like '_x_%'"
                                    << "where \"fio\" ILIKE 'Ив%' and b ilike '_x_%'";
    QTest::newRow("not like") << "where fio NOT LIKE '*ов'"
                              << "where fio NOT LIKE '%ов'"
                              << "where fio NOT ILIKE '%ов'";
    // A literal counts as a pattern when it directly follows the keyword. Here a function call
    // stands between them, so the star in 'x*' stays, although the keyword is still replaced for
    // PostgreSQL.
    QTest::newRow("star outside pattern stays")
        << "select count(*) from t where a like upper('x*') and b = '*'"
        << "select count(*) from t where a like upper('x*') and b = '*'"
        << "select count(*) from t where a ilike upper('x*') and b = '*'";
    // The SQL text holds a single backslash. PostgreSQL treats it as the escape character of LIKE
    // by default, so it is doubled there; SQLite has no default escape character and gets it
    // unchanged.
    QTest::newRow("backslash in pattern is a plain character") << "where p like 'C:\\dir*'"
                                                               << "where p like 'C:\\dir%'"
                                                               << "where p ilike 'C:\\\\dir%'";
    QTest::newRow("like inside names and strings") << "select alike, [like], 'like ''*''' from t"
                                                   << "select alike, [like], 'like ''*''' from t"
                                                   << "select alike, \"like\", 'like ''*''' from t";
    // With an ESCAPE clause the pattern is copied character by character, so the translation has
    // to look past the literal before changing it. The exemption covers that one pattern: 'y*'
    // later in the same text is translated again.
    QTest::newRow("pattern with an escape clause is the backends' own")
        << "where a LIKE '%*?!%\\x%' ESCAPE '!' and b like 'y*'"
        << "where a LIKE '%*?!%\\x%' ESCAPE '!' and b like 'y%'"
        << "where a ILIKE '%*?!%\\x%' ESCAPE '!' and b ilike 'y%'";
    QTest::newRow("escape clause on the next line, any case") << "where a like 'x*'\n  escape '!'"
                                                              << "where a like 'x*'\n  escape '!'"
                                                              << "where a ilike 'x*'\n  escape '!'";
    // The clause is recognised as a whole word, so "escaped" does not exempt the pattern before
    // it.
    QTest::newRow("a word beginning with escape is no clause") << "where a like 'x*' escaped"
                                                               << "where a like 'x%' escaped"
                                                               << "where a ilike 'x%' escaped";
    QTest::newRow("pattern with doubled quote") << "where a like '*O''Br*'"
                                                << "where a like '%O''Br%'"
                                                << "where a ilike '%O''Br%'";
    // The quote inside the comment must not open a string. If it did, [t] on the next line would
    // be taken for string text and left in brackets.
    QTest::newRow("line comment") << "select [a] -- [b] 'x\nfrom [t]"
                                  << "select [a] -- [b] 'x\nfrom [t]"
                                  << "select \"a\" -- [b] 'x\nfrom \"t\"";
    QTest::newRow("block comment") << "select /* [b] #1/2/2003# ' */ [a] from t"
                                   << "select /* [b] #1/2/2003# ' */ [a] from t"
                                   << "select /* [b] #1/2/2003# ' */ \"a\" from t";
    QTest::newRow("unterminated string copied") << "where a = 'abc [x]"
                                                << "where a = 'abc [x]"
                                                << "where a = 'abc [x]";
    QTest::newRow("unterminated bracket copied") << "where [abc"
                                                 << "where [abc"
                                                 << "where [abc";
    QTest::newRow("cyrillic bracket name") << "select [Должность] from t"
                                           << "select [Должность] from t"
                                           << "select \"должность\" from t";
    // For PostgreSQL a dollar-quoted body is a string and is copied whole, with translation
    // resuming after the closing delimiter. SQLite has no such quoting, so the pattern inside the
    // body is translated like the rest.
    QTest::newRow("dollar-quoted body") << "create function f() returns int as $$ select [a] from "
                                           "t where b like 'x*' $$ language sql; select [c]"
                                        << "create function f() returns int as $$ select [a] from "
                                           "t where b like 'x%' $$ language sql; select [c]"
                                        << "create function f() returns int as $$ select [a] from "
                                           "t where b like 'x*' $$ language sql; select \"c\"";
    // A body may carry a tag between its dollars and ends at the same tag. The dollar of the
    // placeholder $1 and the one inside the name a$b open no body, which is why [t] after them is
    // still translated.
    QTest::newRow("tagged dollar body and placeholders")
        << "do $b$ begin perform [x]; end $b$; select $1, a$b from [t]"
        << "do $b$ begin perform [x]; end $b$; select $1, a$b from [t]"
        << "do $b$ begin perform [x]; end $b$; select $1, a$b from \"t\"";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestSqlDialect::translates()
{
    QFETCH(QString, sql);
    QFETCH(QString, sqlite);
    QFETCH(QString, postgres);
    QCOMPARE(TranslateSql(sql, TDbBackend::SQLite), sqlite);
    QCOMPARE(TranslateSql(sql, TDbBackend::PostgreSQL), postgres);
}

void TestSqlDialect::keepsTextWithoutSpecialParts()
{
    // A long script without brackets, dates or LIKE passes through unchanged on both backends.
    QString sql;
    // Each line has a literal holding a semicolon and double quotes, so the scanner goes in and
    // out of strings 2000 times. Losing its place once would show up as a difference. Both %1
    // marks receive the same number.
    for (int i = 0; i < 2000; ++i)
        sql += QStringLiteral("insert into t (id, name) values (%1, 'Имя %1; \"q\"');\n").arg(i);
    QCOMPARE(TranslateSql(sql, TDbBackend::SQLite), sql);
    QCOMPARE(TranslateSql(sql, TDbBackend::PostgreSQL), sql);
}

KADRIX_TEST_MAIN(TestSqlDialect)
#include "tst_sqldialect.moc"
