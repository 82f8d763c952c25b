// The import wizard over the employees register, signed in through the real dialog, on each
// backend: employees imported with a team selected in the tree land in that team, get their
// category and post from the dictionaries by name, and each gets its first history row as an
// employee typed in by hand does.

#include "GridTestKit.h"
#include "PersonnelTestKit.h"

#include "DataToolsLayer.h"
#include "FormEmployees.h"
#include "GridTools.h"
#include "KDbImport.h"
#include "KField.h"
#include "OpenChildForm.h"
#include "SqlHelpers.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "WindowTestKit.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <xlsxwriter.h>

using KTest::ModalAnswerer;

namespace {

// The names here are what the sheet's cells must be matched with, and team 3 is the one the test
// selects, so that a default of the first team would be noticed.
void FillDictionaries(TKConnection *c)
{
    for (const char *sql : {
             "INSERT INTO posts (id, name) VALUES (1, 'Монтажник'), (2, 'Кладовщик')",
             "INSERT INTO categories (id, name, visible, cell_color, font_color, font_style) "
             "VALUES (1, 'Основной состав', 1, -1, -1, -1)",
             "INSERT INTO states (id, name, cell_color, font_color, font_style) VALUES "
             "(1, 'Работает', -1, -1, -1)",
             "INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Монтаж'), (3, 0, 'Склад')",
         })
        c->Execute(QString::fromUtf8(sql), 30);
}

// Makes the workbook the wizard reads: captions in row 0, employees from row 1. Two captions are
// field names and two are ordinary words, so both ways of matching a column are used.
bool WriteAgencySheet(const QString &path)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *date = workbook_add_format(wb);
    // A workbook stores a date as a number, and it is the cell's format that marks it as a date.
    format_set_num_format(date, "dd.mm.yyyy");
    const char *header[] = { "fio", "birthday", "Категория", "Должность" };
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), header[c], nullptr);
    // Some names differ from the dictionaries on purpose: "основной состав" in small letters and "
    // монтажник" with a leading space must still find their rows.
    const struct
    {
        const char *fio;
        lxw_datetime born;
        const char *category;
        const char *post;
    } rows[] = {
        { "Белов Борис Борисович", { 1991, 4, 12, 0, 0, 0 }, "основной состав", "Кладовщик" },
        { "Зайцева Зоя Зиновьевна", { 1988, 9, 30, 0, 0, 0 }, "Основной состав", " монтажник" },
    };
    for (int r = 0; r < 2; ++r) {
        worksheet_write_string(ws, lxw_row_t(r + 1), 0, rows[r].fio, nullptr);
        // The library takes a pointer to a non-const date, while the table is const, hence the
        // copy.
        lxw_datetime born = rows[r].born;
        worksheet_write_datetime(ws, lxw_row_t(r + 1), 1, &born, date);
        worksheet_write_string(ws, lxw_row_t(r + 1), 2, rows[r].category, nullptr);
        worksheet_write_string(ws, lxw_row_t(r + 1), 3, rows[r].post, nullptr);
    }
    // The file is written only now, and closing also frees the workbook with its sheet and format.
    // The result of the close therefore tells whether the file exists.
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Finds a row of the field list by the exact field name in column 1; null when the wizard does not
// offer the field.
QTreeWidgetItem *FieldItem(TFormDbImport *w, const QString &fieldName)
{
    for (int i = 0; i < w->lvFields->topLevelItemCount(); ++i) {
        if (w->lvFields->topLevelItem(i)->text(1) == fieldName)
            return w->lvFields->topLevelItem(i);
    }
    return nullptr;
}

// Clicks the row's caption and toggles its check box with Space; false when that missed.
bool ToggleField(TFormDbImport *w, const QString &fieldName)
{
    QTreeWidgetItem *item = FieldItem(w, fieldName);
    if (!item)
        return false;
    // The key press below needs the window to be active, so a window that does not become active
    // counts as a miss.
    QApplication::setActiveWindow(w);
    if (!QTest::qWaitForWindowActive(w))
        return false;
    // Scrolling comes first because the rectangle used for the click depends on the scroll
    // position.
    w->lvFields->scrollToItem(item);
    const QHeaderView *header = w->lvFields->header();
    // Takes the horizontal place from the middle of the first column and the vertical one from the
    // row. The click makes the row current; Space then acts on that row.
    QTest::mouseClick(w->lvFields->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
            w->lvFields->visualItemRect(item).center().y()));
    if (w->lvFields->currentItem() != item)
        return false;
    const Qt::CheckState before = item->checkState(0);
    QTest::keyClick(w->lvFields, Qt::Key_Space);
    // Comparing the states catches a row that cannot be ticked, where the key does nothing.
    return item->checkState(0) != before;
}

// One string for the whole history, a row per employee in order of name, as
// name:record:team:category:post. An employee without history is left out by the join, so a
// missing row shortens the string.
QString History(TKConnection *c)
{
    TKQuery *q = OpenQuery(c,
        QStringLiteral("SELECT e.fio, h.id_records, h.id_teams, h.id_categories, h.id_posts FROM "
                       "history h JOIN employees e ON e.id = h.id_employees ORDER BY e.fio"),
        30);
    QStringList rows;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList values;
        for (int i = 0; i < 5; ++i)
            values << q->Field(i)->AsString();
        rows << values.join(u':');
    }
    FreeQuery(q);
    return rows.join(u',');
}

} // namespace

class TestEmployeesImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<KTest::TTestMainForm> m_main;

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<KTest::TempProgramFolder>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        // The tools are registered for each test and cleared again in cleanup; they have to be in
        // place before the register opens.
        InstallDataTools();
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
        m_data = std::make_unique<KTest::SignedInData>();
        QVERIFY(m_data->open(*m_db, true));
        FillDictionaries(m_data->Connection());
        // User 10 is the one signed in, and so the creator expected in the imported rows.
        m_data->addUser(10, QStringLiteral("clerk"), urAdministrator, QStringLiteral("Gh7pQw2xZ"));
        QVERIFY(m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ")));
    }

    // Children close before the main form, and the windows go before the session and database they
    // read from.
    void cleanup()
    {
        KDbGridToolFactories() = TKDbGridToolFactories();
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        m_data.reset();
        m_db.reset();
        m_folder.reset();
        QCOMPARE(WaitCount(), 0);
    }

    // Triggering the import blocks until the wizard closes, so the whole course of the wizard is
    // queued beforehand as answers and runs from inside its event loop.
    void importedEmployeesLandInTheSelectedTeamWithTheirHistory()
    {
        const QString sheet = m_folder->filePath(QStringLiteral("agency.xlsx"));
        QVERIFY(WriteAgencySheet(sheet));
        auto *w = qobject_cast<TFormEmployees *>(
            OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
        QVERIFY(w);
        QVERIFY(KTest::SelectGroup(w->TreeView, 3));
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        bool ran = false;
        answerer.enqueue([&](QWidget *modal) {
            auto *wizard = qobject_cast<TFormDbImport *>(modal);
            // Some other modal window is dismissed, since it would otherwise keep the import from
            // returning.
            if (!wizard) {
                static_cast<QDialog *>(modal)->reject();
                return;
            }
            // The wizard becomes the front modal again once the file dialog has gone; ignoring it
            // keeps it from using up an answer.
            answerer.ignore(wizard);
            // Put off to the next turn of the event loop, so that the answer returns first and the
            // wizard is already running when it is clicked.
            QTimer::singleShot(0, wizard, [&, wizard] {
                // Queued before the click, because the click opens the file dialog and does not
                // come back until that is answered.
                answerer.enqueue([sheet](QWidget *dialog) {
                    ModalAnswerer::chooseFile(qobject_cast<QFileDialog *>(dialog), sheet);
                });
                QTest::mouseClick(wizard->btnFile, Qt::LeftButton);
                QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
                // the team is the owner: ticked as required, with the selected team's key
                QVERIFY(FieldItem(wizard, QStringLiteral("id_teams")));
                QCOMPARE(FieldItem(wizard, QStringLiteral("id_teams"))->checkState(0), Qt::Checked);
                QCOMPARE(
                    FieldItem(wizard, QStringLiteral("id_teams"))->text(4), QStringLiteral("3"));
                // Column 3 of the list names the sheet column matched to the field: the dictionary
                // field "categories" was found by its caption.
                QCOMPARE(FieldItem(wizard, QStringLiteral("categories"))->text(3),
                    QStringLiteral("Категория"));
                // The two dictionary fields start unticked and are switched on by hand; fio and
                // birthday are imported without a click.
                QVERIFY(ToggleField(wizard, QStringLiteral("categories")));
                QVERIFY(ToggleField(wizard, QStringLiteral("posts")));
                // Leaving the field page runs the import, after which the count of added records
                // is final.
                QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
                ran = wizard->AddedCount() == 2;
                QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
                // The wizard should have closed by itself; if it is still there, closing it lets
                // the blocked trigger below return.
                if (wizard->isVisible())
                    wizard->done(QDialog::Rejected);
            });
        });
        w->UpdateActions();
        QVERIFY(w->ImportDS->isEnabled());
        w->ImportDS->trigger();
        // Stays false if the wizard never appeared or added another number of rows; the collected
        // reports then give the reason.
        QVERIFY2(ran, qPrintable(reports.summary()));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(reports.count(), 0);
        TKConnection *c = m_data->Connection();
        // Read from the table itself, so the check does not depend on what the register has
        // loaded.
        TKQuery *q = OpenQuery(c,
            QStringLiteral("SELECT fio, id_teams, id_categories, id_posts, birthday, id_creator "
                           "FROM employees ORDER BY fio"),
            30);
        QStringList rows;
        for (q->First(); !q->Eof(); q->Next()) {
            QStringList values;
            for (int i = 0; i < 6; ++i)
                values << q->Field(i)->AsString();
            rows << values.join(u'|');
        }
        FreeQuery(q);
        // The first row traced: team 3 from the tree, category 1 found from small letters, post 2,
        // the date from the sheet, creator 10. The second gets post 1 despite the leading space.
        QCOMPARE(rows,
            QStringList({ QStringLiteral("Белов Борис Борисович|3|1|2|12.04.1991|10"),
                QStringLiteral("Зайцева Зоя Зиновьевна|3|1|1|30.09.1988|10") }));
        // the first history row of each, as a saved new employee gets
        QCOMPARE(History(c),
            QStringLiteral("Белов Борис Борисович:1:3:1:2,Зайцева Зоя Зиновьевна:1:3:1:1"));
        // the register shows them in the team
        QCOMPARE(w->Employees->RecordCount(), 2);
    }
};

KADRIX_DB_TEST_MAIN(TestEmployeesImport)
#include "tst_employeesimport.moc"
