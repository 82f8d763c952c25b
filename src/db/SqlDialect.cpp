#include "SqlDialect.h"

#include "DateLiteral.h"

#include <algorithm>

namespace {

inline bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Copies a quoted run that starts at sql[i] (quote character q, doubled inside) and returns the
// index after it; an unterminated run ends the text.
qsizetype quotedEnd(const QChar *s, qsizetype n, qsizetype i, QChar q)
{
    for (++i; i < n; ++i) {
        if (s[i] == q) {
            if (i + 1 < n && s[i + 1] == q) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    return n;
}

// A LIKE pattern literal: "*" and "?" are the wildcards "%" and "_"; on PostgreSQL, whose LIKE
// takes "\" as its escape character, a backslash is doubled so that it stays a plain character.
void appendPattern(QString &out, const QChar *s, qsizetype from, qsizetype to, TDbBackend backend)
{
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = s[i];
        if (c == u'*')
            out += u'%';
        else if (c == u'?')
            out += u'_';
        else if (c == u'\\' && backend == TDbBackend::PostgreSQL)
            out += QLatin1String("\\\\");
        else
            out += c;
    }
}

// The literal ending before s[i] is followed by an ESCAPE clause: its pattern is written in the
// backends' own wildcards with its own escape character, and must reach them unchanged.
bool escapeClauseFollows(const QChar *s, qsizetype n, qsizetype i)
{
    while (i < n && s[i].isSpace())
        ++i;
    if (n - i < 6 || QStringView(s + i, 6).compare(u"escape", Qt::CaseInsensitive) != 0)
        return false;
    return i + 6 == n || !isWordChar(s[i + 6]);
}

// #...# on one line holding only date characters; returns the index after the closing "#" or -1.
qsizetype dateLiteralEnd(const QChar *s, qsizetype n, qsizetype i)
{
    const qsizetype limit = std::min(n, i + 40);
    for (qsizetype j = i + 1; j < limit; ++j) {
        const QChar c = s[j];
        if (c == u'#')
            return j > i + 1 ? j + 1 : -1;
        const bool ok = (c >= u'0' && c <= u'9') || c == u'/' || c == u'.' || c == u'-' || c == u':'
            || c == u' ' || c == u'A' || c == u'a' || c == u'P' || c == u'p' || c == u'M'
            || c == u'm' || c == u'T';
        if (!ok)
            return -1;
    }
    return -1;
}

// PostgreSQL's $tag$...$tag$ body starting at s[i]; returns the index after it, or -1 when s[i]
// does not open one ($1 placeholders, names with "$").
qsizetype dollarQuotedEnd(const QChar *s, qsizetype n, qsizetype i)
{
    qsizetype j = i + 1;
    while (j < n && (s[j].isLetter() || s[j] == u'_' || (j > i + 1 && s[j].isDigit())))
        ++j;
    if (j >= n || s[j] != u'$')
        return -1;
    const QStringView tag(s + i, j - i + 1);
    const QStringView rest(s + j + 1, n - j - 1);
    const qsizetype close = rest.indexOf(tag);
    return close < 0 ? n : j + 1 + close + tag.size();
}

} // namespace

QString QuoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

QString DbBackendName(TDbBackend backend)
{
    return backend == TDbBackend::PostgreSQL ? QStringLiteral("PostgreSQL")
                                             : QStringLiteral("SQLite");
}

QString TranslateSql(const QString &sql, TDbBackend backend)
{
    const QChar *s = sql.constData();
    const qsizetype n = sql.size();
    const bool pg = backend == TDbBackend::PostgreSQL;

    QString out;
    out.reserve(n + 16);
    bool afterLike = false; // the previous significant token was LIKE
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            out += c;
            ++i;
            continue;
        }
        if (c == u'\'') {
            const qsizetype end = quotedEnd(s, n, i, c);
            if (afterLike && !escapeClauseFollows(s, n, end))
                appendPattern(out, s, i, end, backend);
            else
                out.append(s + i, end - i);
            i = end;
            afterLike = false;
            continue;
        }
        afterLike = false;
        if (c == u'"') {
            const qsizetype end = quotedEnd(s, n, i, c);
            out.append(s + i, end - i);
            i = end;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            qsizetype end = i;
            while (end < n && s[end] != u'\n')
                ++end;
            out.append(s + i, end - i);
            i = end;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            qsizetype end = i + 2;
            while (end + 1 < n && !(s[end] == u'*' && s[end + 1] == u'/'))
                ++end;
            end = std::min(n, end + 2);
            out.append(s + i, end - i);
            i = end;
        } else if (c == u'[') {
            qsizetype end = i + 1;
            while (end < n && s[end] != u']')
                ++end;
            if (end >= n || !pg) {
                // SQLite reads [name] itself; an unclosed bracket is left for the server's error.
                end = std::min(n, end + 1);
                out.append(s + i, end - i);
            } else {
                out += u'"';
                for (qsizetype j = i + 1; j < end; ++j) {
                    const QChar ch = s[j];
                    if (ch == u'"')
                        out += QLatin1String("\"\"");
                    else
                        out += ch.toLower();
                }
                out += u'"';
                ++end;
            }
            i = end;
        } else if (c == u'$' && pg && dollarQuotedEnd(s, n, i) > 0) {
            const qsizetype end = dollarQuotedEnd(s, n, i);
            out.append(s + i, end - i);
            i = end;
        } else if (c == u'#') {
            const qsizetype end = dateLiteralEnd(s, n, i);
            TDateLiteral date;
            if (end > 0
                && ParseDateLiteral(
                    QStringView(s + i + 1, end - i - 2), TDateOrder::MonthFirst, date)) {
                out += u'\'';
                out += date.value.toString(date.hasTime ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                                        : QStringLiteral("yyyy-MM-dd"));
                out += u'\'';
                i = end;
            } else {
                out += c;
                ++i;
            }
        } else if (isWordChar(c)) {
            qsizetype end = i + 1;
            while (end < n && isWordChar(s[end]))
                ++end;
            const QStringView word(s + i, end - i);
            if (word.size() == 4 && word.compare(u"like", Qt::CaseInsensitive) == 0) {
                afterLike = true;
                if (pg)
                    out += word.front().isLower() ? u'i' : u'I';
            }
            out.append(s + i, end - i);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString SqlMonthDay(const QString &expression, TDbBackend backend)
{
    if (backend == TDbBackend::PostgreSQL)
        return QStringLiteral(
            "CAST(EXTRACT(MONTH FROM %1) * 100 + EXTRACT(DAY FROM %1) AS INTEGER)")
            .arg(expression);
    return QStringLiteral("CAST(strftime('%m%d', %1) AS INTEGER)").arg(expression);
}
