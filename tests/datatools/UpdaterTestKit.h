#pragma once
// The register the group updater's tests work on: two teams, two posts and categories, three
// statuses and as many employees as asked, and the readers of what the runs left behind.

#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QDate>
#include <QStringList>

namespace KTest {

// The statuses, by key.
inline const QStringList &StatusNames()
{
    static const QStringList names
        = { QStringLiteral("Работает"), QStringLiteral("Уволен"), QStringLiteral("Отпуск") };
    return names;
}

// The notes of employee i: "ABC", none, "xAx" and "other" by turns.
inline QVariant NotesOf(int i)
{
    switch (i % 4) {
    case 0:
        return QStringLiteral("ABC");
    case 1:
        return QVariant();
    case 2:
        return QStringLiteral("xAx");
    default:
        return QStringLiteral("other");
    }
}

// Employees 1..count in team 1 with status 1, the last inTeam2 of them in team 2.
inline void FillUpdaterRegister(TKConnection *c, int count, int inTeam2 = 0)
{
    for (const char *sql : {
             "INSERT INTO posts (id, name) VALUES (1, 'Монтажник'), (2, 'Мастер')",
             "INSERT INTO categories (id, name, visible, cell_color, font_color, font_style) "
             "VALUES (1, 'Основной состав', 1, -1, -1, 0), (2, 'Резерв', 1, -1, -1, 0)",
             "INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Монтаж'), (2, 0, 'Наладка')",
         })
        c->Execute(QString::fromUtf8(sql), 30);
    for (int i = 0; i < StatusNames().size(); ++i)
        c->Execute(QStringLiteral("INSERT INTO states (id, name, cell_color, font_color, "
                                  "font_style) VALUES (?, ?, -1, -1, 0)"),
            30, { i + 1, StatusNames().at(i) });
    TKTransaction transaction(c);
    for (int i = 1; i <= count; ++i) {
        c->Execute(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                                  "id_categories, id_posts, id_states, notes) "
                                  "VALUES (?, ?, ?, ?, 1, 1, 1, ?)"),
            30,
            { i, i > count - inTeam2 ? 2 : 1,
                QStringLiteral("Работник %1").arg(i, 4, 10, QChar(u'0')),
                QDate(1980, 1, 1).addDays(i), NotesOf(i) });
    }
    transaction.Commit();
}

inline int CountOf(TKConnection *c, const QString &sql)
{
    TKQuery *q = OpenQuery(c, sql, 30);
    const int value = q->Field(0)->AsInteger();
    FreeQuery(q);
    return value;
}

// Every row of the query as "a|b|c", in the query's order.
inline QStringList RowsOf(TKConnection *c, const QString &sql)
{
    TKQuery *q = OpenQuery(c, sql, 30);
    QStringList rows;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList values;
        for (int i = 0; i < q->FieldCount(); ++i)
            values << (q->Field(i)->IsNull() ? QStringLiteral("<null>") : q->Field(i)->AsString());
        rows << values.join(u'|');
    }
    FreeQuery(q);
    return rows;
}

} // namespace KTest
