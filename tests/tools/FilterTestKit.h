#pragma once
// The fixture of the filter tests: a small table "fx" with a column of every kind the items
// compare (numbers, dates with times of day at the edges of the periods, strings that carry
// quotes, wildcards, comment marks and Cyrillic with Ё, nulls), a reference table "lk" and a
// history table "hist" — the same rows in the database and in C++, so that the rows a
// condition selects can be compared with those a plain predicate over the C++ copy selects.

#include "DbTestKit.h"

#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QDateTime>
#include <QList>
#include <QVariant>
#include <functional>
#include <optional>

namespace KTest {

struct FxRow
{
    int id = 0;
    std::optional<int> n;
    std::optional<qint64> big;
    std::optional<double> f;
    std::optional<QDateTime> d;
    std::optional<QString> s;
    std::optional<QString> t;
    std::optional<int> b;
    std::optional<int> k;
};

struct LkRow
{
    int id;
    const char *name;
    int visible;
};

struct HistRow
{
    int id;
    int idFx;
    int idLk;
    QDateTime dt;
};

inline QDateTime at(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

// A long text that ends in a word found only there.
inline QString longText()
{
    return QString(5000, QChar(0x436)) + QStringLiteral("конец");
}

// The strings of the fixture: each hostile value is there next to decoys that a wildcard or
// a lost quote would also match.
inline const QList<std::optional<QString>> &fixtureStrings()
{
    static const QList<std::optional<QString>> strings = { QStringLiteral("Иванов"),
        QStringLiteral("иванов"), QStringLiteral("ИВАНОВ"), QStringLiteral("Ёлкин"),
        QStringLiteral("ёлкин"), QStringLiteral("Елкин"), QStringLiteral("O'Neil"),
        QStringLiteral("o'neil"), QStringLiteral("100%"), QStringLiteral("100 процентов"),
        QStringLiteral("a_b"), QStringLiteral("axb"), QStringLiteral("a*b"), QStringLiteral("a?b"),
        QStringLiteral("[x]"), QStringLiteral("x"), QStringLiteral("C:\\dir\\file"),
        QStringLiteral("C:dirfile"), QStringLiteral("semi;colon"), QStringLiteral("-- comment"),
        QStringLiteral("/* c */"), QStringLiteral("a!b"), QStringLiteral("ab"), QString(""),
        longText(), QStringLiteral("x'; DROP TABLE fx; --"), std::nullopt };
    return strings;
}

// Around the periods of 3 March 2024 (a Sunday, in a leap year).
inline const QList<std::optional<QDateTime>> &fixtureDates()
{
    static const QList<std::optional<QDateTime>> dates = { at(2023, 12, 31, 23, 59, 59),
        at(2024, 1, 1), at(2024, 1, 31, 23, 59, 59), at(2024, 2, 1), at(2024, 2, 18, 12),
        at(2024, 2, 19), at(2024, 2, 25, 23, 59, 59), at(2024, 2, 26), at(2024, 2, 28, 23, 59, 59),
        at(2024, 2, 29), at(2024, 2, 29, 23, 59, 59), at(2024, 3, 1, 10),
        at(2024, 3, 2, 23, 59, 59), at(2024, 3, 3), at(2024, 3, 3, 23, 59, 59), at(2024, 3, 4),
        at(2024, 3, 6, 23, 59, 59), at(2024, 3, 10, 23, 59, 59), at(2024, 3, 11),
        at(2024, 3, 31, 23, 59, 59), at(2024, 4, 1), at(2024, 12, 31, 23, 59, 59), at(2025, 1, 1),
        at(2025, 6, 15, 8), at(2023, 6, 1, 12), at(2022, 2, 28, 23, 59, 59), std::nullopt };
    return dates;
}

inline const QList<FxRow> &fixtureRows()
{
    static const QList<FxRow> rows = [] {
        const QList<std::optional<int>> ns
            = { -5, 0, 1, 2, 3, 10, 100, std::nullopt, 2, 3, 7, -1, 1000 };
        const QList<std::optional<qint64>> bigs
            = { 5000000000LL, -5000000000LL, 1, 4294967296LL, std::nullopt, 4294967297LL, 0 };
        const QList<std::optional<double>> fs
            = { 1.5, -2.25, 0.0, 3.75, 1e10, std::nullopt, 1.25, 2.5 };
        const QList<std::optional<QString>> ts = { QStringLiteral("Отпуск с 1 марта"),
            QStringLiteral("больничный"), QStringLiteral("ОТПУСК"), QStringLiteral("50% премии"),
            std::nullopt, QStringLiteral("перевод_в отдел") };
        const QList<std::optional<int>> bs = { 1, 0, std::nullopt, 1, 0 };
        const QList<std::optional<int>> ks = { 1, 2, 3, 4, 5, 6, 7, std::nullopt, 9, 0, 2 };
        QList<FxRow> list;
        const qsizetype count = qMax(fixtureStrings().size(), fixtureDates().size());
        for (qsizetype i = 0; i < count; ++i) {
            FxRow r;
            r.id = int(i) + 1;
            r.n = ns.at(i % ns.size());
            r.big = bigs.at(i % bigs.size());
            r.f = fs.at(i % fs.size());
            r.d = fixtureDates().value(i);
            r.s = fixtureStrings().value(i);
            r.t = ts.at(i % ts.size());
            r.b = bs.at(i % bs.size());
            r.k = ks.at(i % ks.size());
            list << r;
        }
        return list;
    }();
    return rows;
}

inline const QList<LkRow> &lookupRows()
{
    static const QList<LkRow> rows
        = { { 1, "Водитель", 1 }, { 2, "Грузчик", 1 }, { 3, "Кладовщик", 0 }, { 4, "Охранник", 1 },
              { 5, "Повар", 0 }, { 6, "Сварщик", 1 }, { 7, "Токарь", 1 } };
    return rows;
}

inline const QList<HistRow> &historyRows()
{
    static const QList<HistRow> rows = { { 1, 1, 2, at(2024, 3, 1, 9) },
        { 2, 2, 2, at(2024, 1, 15) }, { 3, 3, 1, at(2024, 3, 2) }, { 4, 4, 2, at(2024, 2, 29, 23) },
        { 5, 5, 3, at(2024, 3, 3, 23, 59, 59) }, { 6, 1, 4, at(2024, 2, 10) },
        { 7, 6, 2, at(2024, 3, 4) } };
    return rows;
}

inline QVariant opt(const auto &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Creates and fills the three tables.
inline void CreateFilterFixture(TKConnection *c)
{
    c->Execute(QStringLiteral(
        "CREATE TABLE fx (id INTEGER PRIMARY KEY, n INTEGER, big BIGINT, f DOUBLE PRECISION, "
        "d TIMESTAMP, s VARCHAR(6000), t TEXT, b INTEGER, k INTEGER)"));
    c->Execute(QStringLiteral(
        "CREATE TABLE lk (id INTEGER PRIMARY KEY, name VARCHAR(64), visible INTEGER)"));
    c->Execute(QStringLiteral(
        "CREATE TABLE hist (id INTEGER PRIMARY KEY, id_fx INTEGER, id_lk INTEGER, dt TIMESTAMP)"));
    c->BeginTrans();
    for (const FxRow &r : fixtureRows())
        c->Execute(QStringLiteral("INSERT INTO fx VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            kHelperTimeout,
            { r.id, opt(r.n), opt(r.big), opt(r.f), opt(r.d), opt(r.s), opt(r.t), opt(r.b),
                opt(r.k) });
    for (const LkRow &r : lookupRows())
        c->Execute(QStringLiteral("INSERT INTO lk VALUES (?, ?, ?)"), kHelperTimeout,
            { r.id, QString::fromUtf8(r.name), r.visible });
    for (const HistRow &r : historyRows())
        c->Execute(QStringLiteral("INSERT INTO hist VALUES (?, ?, ?, ?)"), kHelperTimeout,
            { r.id, r.idFx, r.idLk, r.dt });
    c->CommitTrans();
}

// The ids of the rows the predicate selects, in order.
inline QList<int> idsWhere(const std::function<bool(const FxRow &)> &predicate)
{
    QList<int> ids;
    for (const FxRow &r : fixtureRows()) {
        if (predicate(r))
            ids << r.id;
    }
    return ids;
}

// The ids of "SELECT id FROM fx WHERE condition ORDER BY id" (all rows for no condition).
inline QList<int> idsOfQuery(TKConnection *c, const QString &condition)
{
    QString sql = QStringLiteral("SELECT id FROM fx");
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    sql += QStringLiteral(" ORDER BY id");
    TKQuery *q = OpenQuery(c, sql, kHelperTimeout);
    QList<int> ids;
    for (q->First(); !q->Eof(); q->Next())
        ids << q->Field(0)->AsInteger();
    FreeQuery(q);
    return ids;
}

// A day range [from, to] of the fixture's dates, the end inclusive.
inline bool inDays(const std::optional<QDateTime> &d, const QDate &from, const QDate &to)
{
    return d && d->date() >= from && d->date() <= to;
}

} // namespace KTest
