#pragma once
// Fixtures of the report tests: a staff table with known rows (nulls among them) on the test
// database, small builders of templates, and readers of a prepared document's texts.

#include "DbTestKit.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "RptDocument.h"
#include "RptTemplate.h"

#include <QCollator>
#include <QDir>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>

namespace KTest {

struct TStaffRow
{
    int id;
    QString team;
    QString post;
    QString fio;
    QVariant salary; // null for every ninth
    int age;
};

// Rows in id order; team and post do not follow it, so the engine must sort them.
inline const QList<TStaffRow> &StaffRows()
{
    static const QList<TStaffRow> rows = [] {
        const QStringList teams { QStringLiteral("Альфа"), QStringLiteral("Бета"),
            QStringLiteral("Гамма"), QStringLiteral("Дельта") };
        const QStringList posts { QStringLiteral("Монтажник"), QStringLiteral("Сварщик"),
            QStringLiteral("Электрик") };
        QList<TStaffRow> list;
        for (int i = 1; i <= 60; ++i) {
            TStaffRow r;
            r.id = i;
            r.team = teams.at((i * 7) % 4);
            r.post = posts.at((i * 5) % 3);
            r.fio = QStringLiteral("Сотрудник %1").arg(i, 3, 10, QLatin1Char('0'));
            r.salary = i % 9 == 0 ? QVariant() : QVariant(1000 + i * 37.5);
            r.age = 20 + (i * 13) % 31;
            list << r;
        }
        return list;
    }();
    return rows;
}

inline void CreateStaffTable(TKConnection &connection)
{
    const bool pg = connection.Backend() == TDbBackend::PostgreSQL;
    connection.Execute(QStringLiteral("CREATE TABLE staff (id INTEGER NOT NULL PRIMARY KEY, "
                                      "team VARCHAR(32), post VARCHAR(32), fio VARCHAR(64), "
                                      "salary DOUBLE PRECISION, age INTEGER, photo %1)")
                           .arg(pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
    for (const TStaffRow &r : StaffRows())
        connection.Execute(QStringLiteral("INSERT INTO staff (id, team, post, fio, salary, age) "
                                          "VALUES (?, ?, ?, ?, ?, ?)"),
            30, { r.id, r.team, r.post, r.fio, r.salary, r.age });
}

inline std::unique_ptr<TKQuery> StaffQuery(TKConnection &connection, bool open = true)
{
    auto q = std::make_unique<TKQuery>();
    q->setObjectName(QStringLiteral("staff"));
    q->SetConnection(&connection);
    q->SetSQL(QStringLiteral("SELECT * FROM staff ORDER BY id"));
    if (open)
        q->Open();
    return q;
}

// The staff rows sorted as the engine groups them: by team, then post, then id.
inline QList<TStaffRow> StaffByTeamAndPost(const QList<TStaffRow> &rows = StaffRows())
{
    QList<TStaffRow> sorted = rows;
    QCollator collator { QLocale(QLocale::Russian, QLocale::Russia) };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TStaffRow &a, const TStaffRow &b) {
        const int t = collator.compare(a.team, b.team);
        if (t != 0)
            return t < 0;
        return collator.compare(a.post, b.post) < 0;
    });
    return sorted;
}

inline TRptObject Text(const QString &name, const QString &text, double left = 0,
    double width = 170, double height = 5)
{
    TRptObject o;
    o.Name = name;
    o.Text = text;
    o.Left = left;
    o.Width = width;
    o.Height = height;
    return o;
}

inline TRptBand Band(
    TRptBandKind kind, const QString &name, double height, const QList<TRptObject> &objects = {})
{
    TRptBand b;
    b.Kind = kind;
    b.Name = name;
    b.Height = height;
    b.Objects = objects;
    return b;
}

// Every text of the document in print order (page by page, top to bottom as placed).
inline QStringList DocumentTexts(const TRptDocument &doc, const QString &prefix = QString())
{
    QStringList texts;
    for (const TRptDocPage &page : doc.Pages) {
        for (const TRptItem &item : page.Items) {
            if (item.Kind == TRptItemKind::Text && item.Text.startsWith(prefix))
                texts << item.Text;
        }
    }
    return texts;
}

inline QStringList PageTexts(const TRptDocument &doc, int page, const QString &prefix = QString())
{
    QStringList texts;
    for (const TRptItem &item : doc.Pages.at(size_t(page)).Items) {
        if (item.Kind == TRptItemKind::Text && item.Text.startsWith(prefix))
            texts << item.Text;
    }
    return texts;
}

// Keeps a picture for a person to look at: in /tmp/shots-reports, and in KADRIX_SCREENSHOT_DIR
// when that is set.
inline bool SaveShot(const QImage &image, const QString &name)
{
    if (image.isNull())
        return false;
    bool ok = true;
    QStringList folders { QStringLiteral("/tmp/shots-reports") };
    if (!qEnvironmentVariableIsEmpty("KADRIX_SCREENSHOT_DIR"))
        folders << qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
    for (const QString &folder : folders) {
        QDir().mkpath(folder);
        ok = image.save(QDir(folder).filePath(name)) && ok;
    }
    return ok;
}

} // namespace KTest
