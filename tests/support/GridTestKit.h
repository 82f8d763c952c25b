#pragma once
// Fixtures of the grid, info panel and status tests: a table of 25 records with marking fields
// and an attachment counter, and saving of screenshots.

#include "DbTestKit.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbStatus.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QWidget>

namespace KTest {

// Marking values of the first records of "marks"; the others have -1 everywhere and no
// attachments. A null QVariant is a NULL in the table.
struct TMarkRow
{
    int id;
    QVariant fontStyle, fontColor, cellColor, attachs;
};

inline const QList<TMarkRow> &MarkRows()
{
    static const QList<TMarkRow> rows = {
        { 1, -1, -1, -1, 0 }, { 2, QVariant(), QVariant(), QVariant(), QVariant() },
        { 3, 5, 0x0000FF, 0xCCFFFF, 3 }, // bold underlined red on pale yellow
        { 4, 2, 0x008000, -1, 0 }, // italic green
        { 5, 8, -1, 0xEAEAFF, 1 }, // struck out on pale red
        { 6, 15, int(0x80000005), 0x01000000, 0 }, // a system colour and no colour at all
        { 7, 0, 0, 0, 0 }, // black on black: 0 is a colour
    };
    return rows;
}

inline constexpr int kMarkRecords = 25;

// The table "marks" (id, name, font_style, font_color, cell_color, attachs_cnt) with
// kMarkRecords records named "Запись <id>".
inline void CreateMarksTable(TKConnection &connection)
{
    connection.Execute(QStringLiteral(
        "CREATE TABLE marks (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), "
        "font_style INTEGER, font_color INTEGER, cell_color INTEGER, attachs_cnt INTEGER)"));
    for (int id = 1; id <= kMarkRecords; ++id) {
        TMarkRow row { id, -1, -1, -1, 0 };
        if (id <= MarkRows().size())
            row = MarkRows().at(id - 1);
        connection.Execute(QStringLiteral("INSERT INTO marks (id, name, font_style, font_color, "
                                          "cell_color, attachs_cnt) VALUES (?, ?, ?, ?, ?, ?)"),
            30,
            { id, QStringLiteral("Запись %1").arg(id), row.fontStyle, row.fontColor, row.cellColor,
                row.attachs });
    }
}

inline std::unique_ptr<TKTable> OpenMarksTable(TKConnection &connection)
{
    auto table = std::make_unique<TKTable>();
    table->setObjectName(QStringLiteral("tbMarks"));
    table->SetConnection(&connection);
    table->SetTableName(QStringLiteral("marks"));
    table->SetIndexFieldNames(QStringLiteral("id"));
    table->Open();
    return table;
}

// A filter as the status sees it: a description and an active switch.
class TTextFilter : public QObject, public IKDbStatusFilter
{
public:
    explicit TTextFilter(const QString &description, QObject *parent = nullptr)
        : QObject(parent)
        , text(description)
    { }
    QObject *StatusFilterObject() override { return this; }
    bool FilterActive() const override { return active; }
    QString GetText() const override { return text; }

    QString text;
    bool active = true;
};

// Saves the picture into folder and, when KADRIX_SCREENSHOT_DIR is set, copies it there.
inline bool SaveScreenshot(const QImage &image, const QString &folder, const QString &name)
{
    if (image.isNull())
        return false;
    const QString file = QDir(folder).filePath(name);
    if (!image.save(file))
        return false;
    const QString target = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
    if (target.isEmpty())
        return true;
    if (!QDir().mkpath(target))
        return false;
    const QString copy = QDir(target).filePath(name);
    QFile::remove(copy);
    return QFile::copy(file, copy);
}

} // namespace KTest
