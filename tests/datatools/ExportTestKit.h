#pragma once
// Fixtures of the export tests: a staff table with every kind of value (Cyrillic, empty values,
// dates, numbers with decimals, Booleans, long and formula-like texts) in a grid window, the
// reading back of written files by an independent reader (/usr/bin/python3 with openpyxl and the
// csv module), and mouse and key helpers for the export dialogs.

#include "DbTestKit.h"
#include "ExpDialog.h"
#include "GridTestKit.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KField.h"
#include "TmplDb.h"
#include "WindowTestKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace KTest {

inline TKConnection *&StaffConnection()
{
    static TKConnection *connection = nullptr; // the current test's, owned by the test object
    return connection;
}

// One record of the staff table; a null QVariant is a NULL.
struct TStaffRow
{
    int id;
    QVariant fio, born, salary, active, hired, notes;
};

inline QString LongNote()
{
    // Longer than a sheet cell holds: 40,000 characters.
    return QStringLiteral("Длинный текст. ").repeated(2667).left(40000);
}

inline const QList<TStaffRow> &StaffRows()
{
    static const QList<TStaffRow> rows = {
        { 1, QStringLiteral("Иванов Иван Иванович"), QDate(1980, 3, 15), 12345.67, 1,
            QDateTime(QDate(2020, 1, 10), QTime(10, 30)), QStringLiteral("=1+1") },
        { 2, QStringLiteral("Петрова Анна"), QVariant(), QVariant(), 0, QVariant(),
            QStringLiteral("+7 (495) 123-45-67") },
        { 3, QStringLiteral("Сидоров-Кузнецов Пётр"), QDate(1975, 7, 1), -0.5, QVariant(),
            QDateTime(QDate(2001, 2, 3), QTime(0, 0)), QStringLiteral("-5") },
        { 4, QString(), QDate(2000, 2, 29), 0.0, 1, QDateTime(QDate(2019, 12, 31), QTime(23, 59)),
            QStringLiteral("@home") },
        { 5, QStringLiteral("Ёлкин Семён"), QDate(1999, 12, 31), 1500000.25, 0, QVariant(),
            LongNote() },
        { 6, QStringLiteral("Щукина \"Мила\"; Ольга"), QDate(1990, 1, 1), 3.14, 1, QVariant(),
            QStringLiteral("строка 1\r\nстрока 2") },
    };
    return rows;
}

// The staff table (id, fio, born, salary, active, hired, notes) with the rows given.
inline void CreateStaffTable(TKConnection &connection, const QList<TStaffRow> &rows = StaffRows())
{
    if (connection.Backend() == TDbBackend::PostgreSQL)
        connection.Execute(QStringLiteral(
            "CREATE DOMAIN bool01 AS INTEGER CONSTRAINT ck_bool01 CHECK (VALUE IN (0, 1))"));
    connection.Execute(QStringLiteral(
        "CREATE TABLE staff (id INTEGER NOT NULL PRIMARY KEY, fio VARCHAR(128), born DATE, "
        "salary FLOAT, active bool01, hired TIMESTAMP, notes TEXT)"));
    for (const TStaffRow &r : rows) {
        connection.Execute(QStringLiteral("INSERT INTO staff (id, fio, born, salary, active, "
                                          "hired, notes) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            30, { r.id, r.fio, r.born, r.salary, r.active, r.hired, r.notes });
    }
}

// The staff register: a grid window whose editor exports.
class TFormStaff : public TDbTemplate
{
public:
    explicit TFormStaff(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setObjectName(QStringLiteral("FormStaff"));
        setWindowTitle(QStringLiteral("Сотрудники"));
        tbStaff = new TKTable(this);
        tbStaff->setObjectName(QStringLiteral("staff"));
        tbStaff->SetConnection(StaffConnection());
        tbStaff->SetTableName(QStringLiteral("staff"));
        tbStaff->SetIndexFieldNames(QStringLiteral("id"));
        tbStaff->SetTag(1);
        SetDataSet(tbStaff);
        tbStaff->AfterOpen = [](TKDataSet &ds) {
            const std::pair<const char *, const char *> labels[]
                = { { "id", "Код" }, { "fio", "Фамилия Имя Отчество" }, { "born", "Дата рождения" },
                      { "salary", "Оклад" }, { "active", "Работает" }, { "hired", "Принят" },
                      { "notes", "Примечание" } };
            // A test may take a column away.
            for (const auto &[name, label] : labels) {
                if (TKField *f = ds.FindField(QString::fromLatin1(name)))
                    f->SetDisplayLabel(QString::fromUtf8(label));
            }
            ds.FieldByName(QStringLiteral("born"))->SetDisplayFormat(QStringLiteral("dd.mm.yyyy"));
            ds.FieldByName(QStringLiteral("salary"))->SetDisplayFormat(QStringLiteral("#,##0.00"));
            ds.FieldByName(QStringLiteral("hired"))
                ->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:nn"));
        };
    }

    TKTable *tbStaff;
};

// ---- reading files back ---------------------------------------------------------------------

// Runs a Python program with arguments; its standard output, or a failure text.
inline QByteArray RunPython(const QString &program, const QStringList &args, QString *error)
{
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral("-c"), program } + args);
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError()) + python.errorString();
        return QByteArray();
    }
    return python.readAllStandardOutput();
}

// Every cell of the workbook's first sheet that has a value or a style, with its value, type
// and format, the column widths, the sheet's name and orientation, as openpyxl reads them.
inline QJsonObject ReadWorkbook(const QString &fileName, QString *error = nullptr)
{
    static const QString program = QStringLiteral(R"(
import sys, json, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = {"sheet": ws.title, "sheets": len(wb.worksheets), "orientation": ws.page_setup.orientation,
       "cells": {}, "widths": {}}
for row in ws.iter_rows():
    for c in row:
        if c.value is None and not c.has_style:
            continue
        v = c.value
        t = type(v).__name__
        if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
            v = v.isoformat()
        out["cells"]["%d,%d" % (c.row, c.column)] = {"t": t, "v": v, "dt": c.data_type,
            "fmt": c.number_format, "size": c.font.sz, "b": bool(c.font.b), "i": bool(c.font.i),
            "h": c.alignment.horizontal, "vert": c.alignment.vertical,
            "wrap": bool(c.alignment.wrap_text), "border": c.border.left.style}
for k, d in ws.column_dimensions.items():
    out["widths"][k] = d.width
print(json.dumps(out, ensure_ascii=False))
)");
    const QByteArray out = RunPython(program, { fileName }, error);
    return QJsonDocument::fromJson(out).object();
}

// One cell of a read workbook (row and column from 1); empty when the sheet has none there.
inline QJsonObject SheetCell(const QJsonObject &book, int row, int column)
{
    return book.value(QStringLiteral("cells"))
        .toObject()
        .value(QStringLiteral("%1,%2").arg(row).arg(column))
        .toObject();
}

// The rows of a CSV file as Python's csv module reads them (delimiter and encoding given).
inline QList<QStringList> ReadCsv(
    const QString &fileName, const QString &delimiter, const QString &encoding, QString *error)
{
    static const QString program = QStringLiteral(R"(
import sys, json, csv
with open(sys.argv[1], newline='', encoding=sys.argv[3]) as f:
    rows = list(csv.reader(f, delimiter=sys.argv[2]))
print(json.dumps(rows, ensure_ascii=False))
)");
    const QByteArray out = RunPython(program, { fileName, delimiter, encoding }, error);
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(out).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// ---- driving the dialogs --------------------------------------------------------------------

// Answers the one modal window that a step opens over another modal window while the step runs
// inside the answer to that window (where the answer queue's own timer does not run); the outer
// window is never touched.
class TNestedAnswer : public QObject
{
public:
    TNestedAnswer(QWidget *outer, std::function<void(QWidget *)> action)
        : m_outer(outer)
        , m_action(std::move(action))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    // The outer window becomes active again, as the window system makes it when the window over
    // it closes.
    ~TNestedAnswer() override
    {
        m_timer.stop();
        if (m_outer && m_outer->isVisible()) {
            QApplication::setActiveWindow(m_outer);
            if (!QTest::qWaitForWindowActive(m_outer))
                qWarning("TNestedAnswer: the outer window did not become active again");
        }
    }
    bool done() const { return m_done; }
    QString title() const { return m_title; }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (m_done || !modal || modal == m_outer || !modal->isVisible())
            return;
        m_done = true;
        m_title = modal->windowTitle();
        m_action(modal);
    }

    QPointer<QWidget> m_outer;
    std::function<void(QWidget *)> m_action;
    QTimer m_timer;
    bool m_done = false;
    QString m_title;
};

inline void ClickWidget(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Clicks into the edit, selects its text with Ctrl+A and types the new one key by key.
inline void TypeInto(QWidget *edit, const QString &text)
{
    ClickWidget(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    ModalAnswerer::typeText(edit, text);
}

// The row of the list whose physical field (or list column) is the name.
inline QTreeWidgetItem *ListRow(const TExpDialogTemplate *form, const QString &physical)
{
    for (int i = 0; i < form->lvColumns->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = form->lvColumns->topLevelItem(i);
        if (form->RowColumn(item).PhysicalName == physical)
            return item;
    }
    return nullptr;
}

// The physical names of the list's rows, ticked ones marked with "+".
inline QStringList ListState(const TExpDialogTemplate *form)
{
    QStringList state;
    for (const TExpColumn &c : form->ListColumns())
        state << (c.Ticked ? QStringLiteral("+") : QStringLiteral("-")) + c.PhysicalName;
    return state;
}

// Clicks a row of the list in its middle (it becomes current).
inline bool ClickRow(QTreeWidget *list, QTreeWidgetItem *item)
{
    list->scrollToItem(item);
    const QRect rect = list->visualItemRect(item);
    if (!rect.isValid())
        return false;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    return list->currentItem() == item;
}

// Clicks the check box of a row, as a person ticks it.
inline bool ClickRowCheck(QTreeWidget *list, QTreeWidgetItem *item)
{
    list->scrollToItem(item);
    const Qt::CheckState before = item->checkState(0);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(list->indexFromItem(item, 0));
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect check
        = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, check.center());
    return item->checkState(0) != before;
}

} // namespace KTest
