// The employees register over the program's tables, signed in through the real dialog, on each
// backend: the teams tree and the employees of a team, the default columns and the info panel,
// the status colouring, the history row written by every qualifying save (and deleted with the
// employee), team names from the template, the rights by role, and the team filter item
// following the tree panel.

#include "GridTestKit.h"
#include "PersonnelTestKit.h"

#include "DataSetModel.h"
#include "DemoData.h"
#include "EmployeesData.h"
#include "FormEmployees.h"
#include "FormEmployeesProp.h"
#include "FormTreeGroup.h"
#include "FormTreeMove.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KDbSettings.h"
#include "KDbTreeEditor.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "OpenChildForm.h"
#include "SqlHelpers.h"
#include "TestSupport.h"
#include "WindowTestKit.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPushButton>

using KTest::ModalAnswerer;

namespace {

// Teams 1 "Монтаж" (with 2 "Монтаж-1" under it) and 3 "Склад"; employees 1-3 in team 2,
// 4 in team 3, 5 in team 1. Category 2 is hidden by default. Status 2 has its own colours.
void FillRegister(TKConnection *c)
{
    // Posts, categories, statuses and teams come first because the employees inserted below refer
    // to them. An owner_id of 0 marks a top team, so team 2 with owner 1 lies under team 1.
    const QStringList sql = {
        QStringLiteral("INSERT INTO posts (id, name) VALUES (1, 'Монтажник'), (2, 'Кладовщик')"),
        QStringLiteral("INSERT INTO categories (id, name, visible, cell_color, font_color, "
                       "font_style) VALUES (1, 'Основной состав', 1, -1, -1, -1), "
                       "(2, 'Архив', 0, 12632256, 8421504, 2)"),
        QStringLiteral("INSERT INTO states (id, name, cell_color, font_color, font_style) VALUES "
                       "(1, 'Работает', -1, -1, -1), (2, 'Отпуск', 65535, 255, 3)"),
        QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Монтаж'), "
                       "(2, 1, 'Монтаж-1'), (3, 0, 'Склад')"),
    };
    for (const QString &s : sql)
        c->Execute(s, 30);
    // The values stand in the order id, team, category, post, status, so { 2, 2, 1, 1, 2 } is
    // employee 2 in team 2 with status 2. Employee 6 is the one in the hidden category, and with
    // employee 4 makes two in team 3; the expected counts in the tests rest on these rows.
    const struct
    {
        int id, team, category, post, state;
        const char *fio;
        const char *birthday;
    } rows[] = {
        { 1, 2, 1, 1, 1, "Иванов Иван Иванович", "1980-05-01" },
        { 2, 2, 1, 1, 2, "Петров Пётр Петрович", "1985-07-12" },
        { 3, 2, 1, 1, 1, "Сидоров Сидор Сидорович", "1990-01-30" },
        { 4, 3, 1, 2, 1, "Козлова Анна Сергеевна", "1975-11-03" },
        { 5, 1, 1, 1, 1, "Орлов Олег Олегович", "1999-02-14" },
        { 6, 3, 2, 2, 1, "Архипов Архип Архипович", "1960-03-03" },
    };
    // Values are bound as parameters, the birthday as a date and not as text, so one statement
    // serves both backends.
    for (const auto &r : rows)
        c->Execute(
            QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                           "id_categories, id_posts, id_states) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            30,
            { r.id, r.team, QString::fromUtf8(r.fio),
                QDate::fromString(QLatin1String(r.birthday), Qt::ISODate), r.category, r.post,
                r.state });
}

// Sorts the ids, so a comparison tells which employees are shown and not in what order.
// IdsInOrder() is the one to use where the order matters.
QList<int> Ids(TKDataSet *ds)
{
    QList<int> ids;
    for (int i = 0; i < ds->RecordCount(); ++i)
        ids << ds->FieldByName(QStringLiteral("id"))->ValueAt(i).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The history of an employee as "number:team:category:post:state" in number order.
QString History(TKConnection *c, int id)
{
    // An empty field gives nothing between its colons: a row with number 1, team 2 and no other
    // values reads "1:2:::". An employee without history gives an empty string.
    TKQuery *q = OpenQuery(c,
        QStringLiteral("SELECT id_records, id_teams, id_categories, id_posts, id_states FROM "
                       "history WHERE id_employees = %1 ORDER BY id_records")
            .arg(id),
        30);
    QStringList rows;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList values;
        for (int i = 0; i < 5; ++i)
            values << q->Field(i)->AsString();
        rows << values.join(u':');
    }
    FreeQuery(q);
    return rows.join(u' ');
}

// The first column of a query's rows, in their order.
QList<int> Ids(TKConnection *c, const QString &sql)
{
    // Keeps the order of the query, unlike the dataset version above, which sorts. A test of the
    // order therefore has to put its own ORDER BY into the SQL.
    QList<int> ids;
    TKQuery *q = OpenQuery(c, sql, 30);
    for (q->First(); !q->Eof(); q->Next())
        ids << q->Field(0)->AsInteger();
    FreeQuery(q);
    return ids;
}

// Returns the first column of the first row as a number. It is also used for single values such as
// max(id) or id_changer, so the query has to return a row; an aggregate does so even on an empty
// table.
int Count(TKConnection *c, const QString &sql)
{
    TKQuery *q = OpenQuery(c, sql, 30);
    const int value = q->Field(0)->AsInteger();
    FreeQuery(q);
    return value;
}

// Makes the table refuse an operation with an error raised by the database; unlockTable lifts it.
void lockTable(TKConnection *c, const QString &table, const QString &operation)
{
    // SQLite takes the refusal inside the trigger itself. ABORT undoes the statement and leaves
    // the transaction open, so undoing the earlier statements is left to the program under test.
    if (KTest::currentBackend() == KTest::Backend::SQLite) {
        c->Execute(QStringLiteral("CREATE TRIGGER %1_locked BEFORE %2 ON %1 "
                                  "BEGIN SELECT RAISE(ABORT, 'the table is locked'); END")
                       .arg(table, operation),
            30);
        return;
    }
    // PostgreSQL needs a function for the trigger to call, so it is created first. Both names
    // derive from the table, as history_locked for history, and unlockTable() rebuilds them in the
    // same way; a table can thus hold one such lock at a time.
    c->Execute(QStringLiteral("CREATE FUNCTION %1_locked() RETURNS trigger AS $$ "
                              "BEGIN RAISE EXCEPTION 'the table is locked'; END $$ "
                              "LANGUAGE plpgsql")
                   .arg(table),
        30);
    // A row trigger fires only when a row is really touched, so a statement that matches no row
    // still succeeds.
    c->Execute(QStringLiteral("CREATE TRIGGER %1_locked BEFORE %2 ON %1 FOR EACH ROW EXECUTE "
                              "FUNCTION %1_locked()")
                   .arg(table, operation),
        30);
}

void unlockTable(TKConnection *c, const QString &table)
{
    // Has to run on the same backend and table as lockTable(), but any connection to the database
    // will do; one test lifts the lock through a second one.
    if (KTest::currentBackend() == KTest::Backend::SQLite) {
        c->Execute(QStringLiteral("DROP TRIGGER %1_locked").arg(table), 30);
        return;
    }
    // The trigger depends on the function, so PostgreSQL would refuse to drop the function first.
    c->Execute(QStringLiteral("DROP TRIGGER %1_locked ON %1").arg(table), 30);
    c->Execute(QStringLiteral("DROP FUNCTION %1_locked()").arg(table), 30);
}

// Types into a line of the dialog as the user does: focus, clear, keys.
void TypeInto(QLineEdit *edit, const QString &text)
{
    // Keyboard focus follows the active window, so the dialog is activated before its line takes
    // the focus.
    QApplication::setActiveWindow(edit->window());
    edit->setFocus(Qt::TabFocusReason);
    // The old text is removed by a key and not by setText(), because QLineEdit reports textEdited
    // only for changes made by the user.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    ModalAnswerer::typeText(edit, text);
}

// Sets fields of the record in the employee dialog, then presses OK.
ModalAnswerer::Action EditEmployee(const QList<QPair<QString, QVariant>> &values)
{
    // Returns an action that runs later, when the dialog appears, so the values are captured by
    // copy and the caller may pass a temporary list.
    return [values](QWidget *modal) {
        auto *dialog = qobject_cast<TFormEmployeesProp *>(modal);
        // An unexpected modal is closed, so the test goes on to its checks instead of hanging in
        // that window's event loop.
        if (!dialog) {
            modal->close();
            return;
        }
        // The fields are set on the dialog's dataset and not typed into its controls. This tests
        // the saving of a record; tests about typed text use TypeInto().
        TKDataSet *ds = dialog->DataSource->DataSet();
        for (const auto &[field, value] : values)
            ds->FieldByName(field)->SetAsVariant(value);
        dialog->OkBtn->click();
    };
}

// The employees' ids in the order of the dataset's rows.
QList<int> IdsInOrder(TKDataSet *ds)
{
    // Leaves the rows as the register has them, since the caller compares the sort order too.
    QList<int> ids;
    for (int i = 0; i < ds->RecordCount(); ++i)
        ids << ds->FieldByName(QStringLiteral("id"))->ValueAt(i).toInt();
    return ids;
}

// Lets employees.id_teams hold NULL or a team that does not exist, as a database of another
// origin or of version 1 may: PostgreSQL drops the constraints, SQLite (which cannot) makes the
// table again from its own text without them.
void AllowNullTeams(TKConnection *c)
{
    // Both limits have to go: NOT NULL would refuse an employee without a team, and the foreign
    // key one whose team id does not exist.
    if (c->Backend() == TDbBackend::PostgreSQL) {
        c->Execute(QStringLiteral("ALTER TABLE employees ALTER COLUMN id_teams DROP NOT NULL"), 30);
        c->Execute(QStringLiteral("ALTER TABLE employees DROP CONSTRAINT fk_employees_teams"), 30);
        return;
    }
    // The table's own CREATE text is read before the rename below, because SQLite rewrites the
    // stored text with the new name.
    TKQuery *q = OpenQuery(c,
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'employees'"),
        30);
    QString table = q->Field(0)->AsString();
    FreeQuery(q);
    // Indexes that SQLite makes by itself for keys and unique columns have no text and return with
    // the table. The others are kept here to be created again.
    q = OpenQuery(c,
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                       "'employees' AND sql IS NOT NULL"),
        30);
    QStringList indexes;
    for (q->First(); !q->Eof(); q->Next())
        indexes << q->Field(0)->AsString();
    FreeQuery(q);
    // replace() would silently do nothing if the schema were worded differently, so the exact text
    // is checked first. A failed QVERIFY2 leaves just this helper; the calling test goes on.
    const QString strict = QStringLiteral("id_teams INT NOT NULL");
    QVERIFY2(table.contains(strict), qPrintable(table));
    table.replace(strict, QStringLiteral("id_teams INT"));
    // The text starts with the comma before the constraint, so that removing it leaves a valid
    // column list.
    const QString reference = QStringLiteral(
        ",\n  CONSTRAINT fk_employees_teams FOREIGN KEY (id_teams) REFERENCES teams (id)");
    QVERIFY2(table.contains(reference), qPrintable(table));
    table.remove(reference);
    // The old table steps aside, the new one takes its name and then its rows. SELECT * is enough
    // because only constraints changed and the columns keep their order.
    c->Execute(QStringLiteral("ALTER TABLE employees RENAME TO employees_strict"), 30);
    c->Execute(table, 30);
    c->Execute(QStringLiteral("INSERT INTO employees SELECT * FROM employees_strict"), 30);
    c->Execute(QStringLiteral("DROP TABLE employees_strict"), 30);
    // Index names are unique in a database and the old table held them, so they can be created
    // only after it is dropped.
    for (const QString &index : indexes)
        c->Execute(index, 30);
}

// Walks the focused tree to the node with the keys a person uses: Home, then Right to open a
// parent on the way and Down to the next row.
void KeyToNode(TKTreeView *tree, QTreeWidgetItem *node)
{
    // The keys are sent to the tree, so the caller has to focus it first, as focusTree() does.
    QVERIFY(tree->hasFocus());
    QTest::keyClick(tree, Qt::Key_Home);
    // The limit of 100 steps ends the walk when the node cannot be reached; the comparison after
    // the loop then reports it. It also bounds how far down a tree this helper can go.
    for (int step = 0; step < 100 && tree->currentItem() != node; ++step) {
        QTreeWidgetItem *current = tree->currentItem();
        // True when the current row is an ancestor of the target. Only a collapsed ancestor needs
        // Right; other rows are passed with Down. To reach team 2 under a collapsed team 1: Down
        // from the root to team 1, Right to open it, Down to team 2. A null current item cannot
        // match an ancestor, so isExpanded() is not called on null.
        bool above = false;
        for (QTreeWidgetItem *p = node->parent(); p && !above; p = p->parent())
            above = p == current;
        QTest::keyClick(tree, above && !current->isExpanded() ? Qt::Key_Right : Qt::Key_Down);
    }
    QCOMPARE(tree->currentItem(), node);
}

} // namespace

// Qt Test wraps each test and data row in init() and cleanup(), which give it a folder, a database
// and a main window of its own. A test then calls start() with a role, or builds its own data and
// signs in, before openRegister(). Dialog answers are queued before the action that opens the
// dialog, and results are read back by SQL through conn() or a second connection.
class TestEmployees : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    // The connection in m_data uses this database, so it has to outlive m_data.
    std::unique_ptr<KTest::TestDatabase> m_db;
    // Null until start() or the test itself creates it; conn() must not be called before that.
    std::unique_ptr<KTest::SignedInData> m_data;
    // Hosts the register as a child window, so the register has to be closed before this is
    // destroyed.
    std::unique_ptr<KTest::TTestMainForm> m_main;

    // The program's own connection. Changes meant to come from another workstation go through a
    // separate KTest::OpenConnection() instead.
    TKConnection *conn() const { return m_data->Connection(); }

    // The order matters: the tables, the rows, the user, then the sign-in, which looks the user up
    // and reads the reference tables. The user's id 10 is what the audit field is expected to hold
    // after a save.
    bool start(int role)
    {
        m_data = std::make_unique<KTest::SignedInData>();
        if (!m_data->open(*m_db, true))
            return false;
        FillRegister(conn());
        m_data->addUser(10, QStringLiteral("clerk"), role, QStringLiteral("Gh7pQw2xZ"));
        return m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ"));
    }

    // Opens the register inside the main window. The pointer is for use only, as cleanup() closes
    // the child windows; it is null when the window could not be opened or has another class.
    TFormEmployees *openRegister()
    {
        return qobject_cast<TFormEmployees *>(
            OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
    }

    // A failed check here leaves this helper and not the test, so the test goes on with the old
    // selection; the message names the team that could not be selected.
    void selectTeam(TFormEmployees *w, int id)
    {
        QVERIFY2(
            KTest::SelectGroup(w->TreeView, id), qPrintable(QStringLiteral("team %1").arg(id)));
    }

    // Properties and Delete act on the focused side: with the grid focused they concern the
    // employee, with the tree focused the team. A test therefore sets the focus before it runs
    // either action, and again after a dialog has closed.
    void focusGrid(TFormEmployees *w) { QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid)); }

    void focusTree(TFormEmployees *w) { QVERIFY(KTest::FocusInMain(m_main.get(), w->TreeView)); }

private Q_SLOTS:
    void init()
    {
        // Built in this order and taken apart in reverse by cleanup(), with the signed-in data,
        // made later by the test, released between the main window and the database.
        m_folder = std::make_unique<KTest::TempProgramFolder>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    void cleanup()
    {
        // The child windows close first, while the connection their datasets use is still there.
        // The main window may be null if init() stopped early.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        m_data.reset();
        m_db.reset();
        m_folder.reset();
        // A wait that was begun and not ended would carry over into the next test, so the test
        // that left it fails here.
        QCOMPARE(WaitCount(), 0);
    }

    void registerShowsTeamsAndTheirEmployees()
    {
        QVERIFY(start(urAdministrator));
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Персонал"));
        QCOMPARE(w->TreeCaption(), QStringLiteral("Бригады"));
        QCOMPARE(w->TreeView->RootNode()->text(0), QStringLiteral("Все бригады"));
        // The root and three teams.
        QCOMPARE(w->TreeView->Count(), 4);
        // The root shows every team's employees of the visible categories.
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3, 4, 5, 6 }));
        selectTeam(w, 1);
        // A team shows its own employees together with those of the teams below: employee 5 is in
        // team 1 itself, 1 to 3 come from team 2.
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3, 5 }));
        selectTeam(w, 2);
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3 }));
        // Without an order tool the window's default order holds.
        QVERIFY2(w->Employees->SQL().endsWith(QStringLiteral("ORDER BY id_teams, id_posts, fio")),
            qPrintable(w->Employees->SQL()));

        // Default columns in their order, with their titles.
        QStringList titles;
        QHeaderView *header = w->DbGrid->horizontalHeader();
        // Walks the header by position on screen and maps each position to its column, since the
        // two differ once columns are moved. Hidden columns are left out of the titles.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical))
                titles << w->DbGrid->model()->headerData(logical, Qt::Horizontal).toString();
        }
        QCOMPARE(titles.mid(0, 5),
            (QStringList { QStringLiteral("Бригада"), QStringLiteral("Номер"),
                QStringLiteral("Фамилия Имя Отчество"), QStringLiteral("Дата рожд."),
                QStringLiteral("Возраст") }));
        // Only the first five titles are compared in order; the count covers the rest.
        QCOMPARE(titles.size(), 17);
        QVERIFY(titles.contains(QStringLiteral("Выдан")));
        // Row numbers and the looked-up names.
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 2));
        // Employee 2 holds status 2 and team 2, so the lookups have to turn these keys into the
        // names stored in FillRegister().
        QCOMPARE(w->Employees->FieldByName(QStringLiteral("states"))->AsString(),
            QStringLiteral("Отпуск"));
        QCOMPARE(w->Employees->FieldByName(QStringLiteral("teams"))->AsString(),
            QStringLiteral("Монтаж-1"));
        // The number shown to the user is the row's position, counted from 1 as RecNo() does.
        QCOMPARE(w->Employees->FieldByName(QStringLiteral("number"))->AsInteger(),
            w->Employees->RecNo());
        // The info panel's first row follows the record.
        auto *fio = w->InfoPanel->findChild<TKDbText *>(QStringLiteral("dt_fio"));
        QVERIFY(fio);
        QCOMPARE(fio->text(), QStringLiteral("Петров Пётр Петрович"));
        QCOMPARE(w->InfoPanel->height(), 115);
        // Teams have integer keys, so the tree offers attachments (once that tool is there);
        // the tree has no element level, so the root-only switch is offered.
        QVERIFY(w->TreeAttachments->isVisible());
        // The action is visible but not yet usable, so both properties are checked, the second
        // after the states are refreshed.
        w->UpdateActions();
        QVERIFY(!w->TreeAttachments->isEnabled());
        QVERIFY(w->TreeRootOnly->isVisible());
        QCOMPARE(reports.count(), 0);
    }

    void clickingThroughTheDemoTeamsShowsEachTeam()
    {
        // Given the register on the demo data, when ten teams are clicked one after another,
        // then after each click the grid holds exactly the employees the database has for that
        // team and the teams below it.
        m_data = std::make_unique<KTest::SignedInData>();
        // The tables are not created here because the demo data builder makes them from the script
        // folder given below.
        QVERIFY(m_data->open(*m_db, false));
        TDemoDataOptions options;
        options.Employees = 300;
        // The helper gives the path of one script, while the builder wants the folder that holds
        // it.
        options.ScriptFolder
            = QFileInfo(KTest::InstalledScript(*conn(), QStringLiteral("CreateDb.sql")))
                  .absolutePath();
        QVERIFY(CreateDemoDatabase(conn(), options).Teams >= 10);
        // The demo data brings its own users, so the clerk takes the next free id.
        const int userId = Count(conn(), QStringLiteral("SELECT max(id) FROM users")) + 1;
        m_data->addUser(
            userId, QStringLiteral("clerk"), urAdministrator, QStringLiteral("Gh7pQw2xZ"));
        QVERIFY(m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ")));
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister();
        QVERIFY(w);

        // The teams below each team, from the table itself.
        QMultiHash<int, int> children;
        // Maps an owner to the teams directly under it, hence the owner as the key and the team as
        // the value.
        TKQuery *q = OpenQuery(conn(), QStringLiteral("SELECT id, owner_id FROM teams"), 30);
        for (q->First(); !q->Eof(); q->Next())
            children.insert(q->Field(1)->AsInteger(), q->Field(0)->AsInteger());
        FreeQuery(q);
        // The list grows while it is walked, so each added team has its own children looked up in
        // turn. With team 2 under team 1 it starts as {1}, gains 2, finds nothing under 2 and ends
        // as {1, 2}. It ends only if no team is its own ancestor.
        const auto branch = [&](int team) {
            QList<int> ids { team };
            for (qsizetype i = 0; i < ids.size(); ++i)
                ids += children.values(ids.at(i));
            return ids;
        };
        // Works out the expected employees straight from the tables, without the tree or the
        // register's query, so an error there cannot hide in both sides of the comparison.
        const auto employeesOf = [&](int team) {
            QStringList keys;
            for (int id : branch(team))
                keys << QString::number(id);
            TKQuery *e = OpenQuery(conn(),
                QStringLiteral("SELECT id FROM employees WHERE id_teams IN (%1)")
                    .arg(keys.join(u',')),
                30);
            QList<int> ids;
            for (e->First(); !e->Eof(); e->Next())
                ids << e->Field(0)->AsInteger();
            FreeQuery(e);
            std::sort(ids.begin(), ids.end());
            return ids;
        };

        // Every third team in tree order: top teams, sub-teams and their own sub-teams mixed.
        QList<int> teams;
        // Takes nodes 1, 4, 7 and so on, which skips the root at 0. Ten teams need the tree to
        // reach node 28; the check after the loop fails if it does not.
        for (int i = 0; i < w->TreeView->Count() && teams.size() < 10; ++i) {
            const TKTreeNode *node = w->TreeView->NodeByIndex(i);
            if (TKTreeView::GetNodeType(node) == ntGroup && i % 3 == 1)
                teams << TKTreeView::GetNodeId(node);
        }
        QCOMPARE(teams.size(), 10);
        // These flags keep the loop from proving nothing: at least one clicked team must have
        // teams below it and at least one must have employees.
        bool someNested = false;
        bool someEmployees = false;
        for (int team : teams) {
            selectTeam(w, team);
            // Confirms that the click really moved the selection before the grid is judged by it.
            QCOMPARE(TKTreeView::GetNodeId(w->TreeView->Selected()), team);
            const QList<int> expected = employeesOf(team);
            QVERIFY2(
                Ids(w->Employees) == expected, qPrintable(QStringLiteral("team %1").arg(team)));
            someNested = someNested || branch(team).size() > 1;
            someEmployees = someEmployees || !expected.isEmpty();
        }
        QVERIFY(someNested);
        QVERIFY(someEmployees);
        QCOMPARE(reports.count(), 0);
    }

    void userColumnsOutliveReloadsAndTheWindow()
    {
        // Given the register with its designed columns, when the user widens «Фамилия Имя
        // Отчество» and drags «Возраст» to the front with the mouse, then a team change, a
        // refresh and the next window keep that layout.
        QVERIFY(start(urAdministrator));
        // The drags below use the mouse on the header, so the window is made wide enough for the
        // columns involved.
        m_main->resize(1280, 800);
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        // Finds the column by its field, because its place on screen changes during the test. The
        // form is a parameter so that the same code can measure the second window.
        const auto columnOf = [](TFormEmployees *form, const char *field) {
            return form->DbGrid->DataModel()->ColumnOfField(
                form->Employees->FindField(QLatin1String(field)));
        };
        // "fio <width> @<place>, age @<place>, <columns>"
        const auto layout = [&](TFormEmployees *form) {
            // sectionSize() and visualIndex() both take the column and not its place. Putting
            // width, places and column count into one text lets each step compare the whole layout
            // at once.
            QHeaderView *h = form->DbGrid->horizontalHeader();
            return QStringLiteral("fio %1 @%2, age @%3, %4")
                .arg(h->sectionSize(columnOf(form, "fio")))
                .arg(h->visualIndex(columnOf(form, "fio")))
                .arg(h->visualIndex(columnOf(form, "age")))
                .arg(h->count());
        };
        QHeaderView *header = w->DbGrid->horizontalHeader();
        // The designed width is measured and not written as a number, so the expected widths below
        // follow from what this run really shows.
        const int designed = header->sectionSize(columnOf(w, "fio"));
        QVERIFY(designed >= 300);
        QCOMPARE(layout(w), QStringLiteral("fio %1 @2, age @4, 17").arg(designed));
        QVERIFY(KTest::DragHeaderEdge(header, columnOf(w, "fio"), 80));
        QVERIFY(KTest::DragHeaderSection(header, columnOf(w, "age"), 0));
        // The width grows by the 80 dragged. Moving the age from place 4 to the front pushes the
        // name from 2 to 3.
        const QString chosen = QStringLiteral("fio %1 @3, age @0, 17").arg(designed + 80);
        QCOMPARE(layout(w), chosen);

        // Changing the team reloads the employees, which must not rebuild the columns.
        selectTeam(w, 2);
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3 }));
        QCOMPARE(layout(w), chosen);
        selectTeam(w, 3);
        QCOMPARE(layout(w), chosen);
        w->ExecuteAction(w->Refresh);
        QCOMPARE(layout(w), chosen);

        // Closing destroys the window with a delay. The guard turns null once it is gone, so the
        // layout of the next window can come only from what the first one stored.
        QPointer<TFormEmployees> guard(w);
        w->MdiSubWindow()->close();
        QTRY_VERIFY(guard.isNull());
        w = openRegister();
        QVERIFY(w);
        QCOMPARE(layout(w), chosen);
    }

    // The employees the tree's root and a branch show, in the register's order, are those of
    // a plain list of the branch's team ids sorted without any index: whatever form the team
    // condition takes, an employee of a team outside the tree, with a missing team or without
    // one stays out, and names keep the database's own order.
    void treeNodesShowTheirTeamsEmployeesInOrder_data()
    {
        QTest::addColumn<bool>("lostTeam");
        QTest::newRow("every team in the tree") << false;
        QTest::newRow("a team whose upper team is missing") << true;
    }
    void treeNodesShowTheirTeamsEmployeesInOrder()
    {
        QFETCH(bool, lostTeam);
        m_data = std::make_unique<KTest::SignedInData>();
        // start() is not used because the table has to be relaxed and the odd employees added
        // before the sign-in.
        QVERIFY(m_data->open(*m_db, true));
        FillRegister(conn());
        AllowNullTeams(conn());
        // Team 77 does not exist, so team 5 hangs under nothing and cannot be reached from the
        // root.
        if (lostTeam)
            conn()->Execute(QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES "
                                           "(5, 77, 'Без бригады верхнего уровня')"),
                30);
        // Names that differ in case and in Е/Ё, in one team and post, so that only their order
        // decides; a team id that no team has; no team at all; the team outside the tree.
        const struct
        {
            int id;
            // A QVariant, because employee 29 has no team at all and an int could not hold NULL.
            QVariant team;
            int post;
            const char *fio;
        } extra[] = {
            { 20, 3, 2, "Ёлкин Борис" },
            { 21, 3, 2, "Елкин Борис" },
            { 22, 3, 2, "ежов Иван" },
            { 23, 3, 2, "Жуков Олег" },
            { 24, 3, 2, "Яковлев Ян" },
            { 25, 3, 2, "абрамов Лев" },
            { 26, 3, 2, "Абрамов Лев" },
            { 27, 1, 2, "Щукин Ефим" },
            { 28, 99, 1, "Потерянный" },
            { 29, QVariant(), 1, "Без бригады" },
            { 30, 5, 1, "В бригаде без верхней" },
        };
        // Employees 28 to 30 must stay out in both data rows: team 99 does not exist, 29 has no
        // team, and team 5 is either absent or outside the tree.
        for (const auto &e : extra)
            conn()->Execute(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                                           "id_categories, id_posts, id_states) VALUES "
                                           "(?, ?, ?, ?, 1, ?, 1)"),
                30, { e.id, e.team, QString::fromUtf8(e.fio), QDate(1980, 1, 1), e.post });
        m_data->addUser(10, QStringLiteral("clerk"), urAdministrator, QStringLiteral("Gh7pQw2xZ"));
        QVERIFY(m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ")));
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QCOMPARE(w->TreeView->Count(), 4); // the lost team has no place in the tree

        // Adding 0 or an empty text turns each column into an expression, which an index on the
        // plain column cannot sort. The result is an ordering worked out independently of the way
        // the register's own query is carried out.
        const auto expected = [this](const QString &keys) {
            return Ids(conn(),
                QStringLiteral("SELECT id FROM employees WHERE (id_teams IN (%1)) "
                               "ORDER BY id_teams + 0, id_posts + 0, fio || ''")
                    .arg(keys));
        };
        TKTreeNode *team1 = w->TreeView->FindNode(ntFlag(ntGroup), 1);
        QVERIFY(team1);
        TKTreeNode *root = w->TreeView->RootNode();
        focusTree(w);
        // Goes to a team, to the root and back, so the team condition is replaced in both
        // directions and a leftover of the previous one would show.
        for (TKTreeNode *node : { team1, root, team1 }) {
            KeyToNode(w->TreeView, node);
            QVERIFY(w->Employees->Active());
            // The team ids under the node as a comma-separated list. It feeds the expected query
            // and is also searched for in the register's SQL: with every team in the tree the root
            // can do without it, while a lost team makes a condition necessary to keep its
            // employee out.
            const QString keys = w->TreeView->GetNodeKeys(node, ntFlag(ntGroup));
            QCOMPARE(IdsInOrder(w->Employees), expected(keys));
            if (node == root && !lostTeam) // the whole tree needs no list of its team ids
                QVERIFY2(!w->Employees->SQL().contains(keys), qPrintable(w->Employees->SQL()));
        }
        KeyToNode(w->TreeView, root);
        // The six employees of FillRegister() and the eight with ids 20 to 27.
        QCOMPARE(IdsInOrder(w->Employees).size(), 14);
        QCOMPARE(reports.count(), 0);
    }

    void saveWithoutAChangeWritesNoHistory_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("history");
        // Notes are not part of a history row, so this save is expected to add none.
        QTest::newRow("notes only")
            << QStringLiteral("notes") << QVariant(QStringLiteral("x")) << QString();
        // The expected text reads as history row 1, team 2, category 1, post 1, status 2. A row
        // stores the employee's whole new state and not just the changed field.
        QTest::newRow("status only")
            << QStringLiteral("id_states") << QVariant(2) << QStringLiteral("1:2:1:1:2");
        QTest::newRow("post only")
            << QStringLiteral("id_posts") << QVariant(2) << QStringLiteral("1:2:1:2:1");
    }

    void saveWithoutAChangeWritesNoHistory()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, history);
        QVERIFY(start(urAdministrator));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        selectTeam(w, 2);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 1));
        focusGrid(w);
        // Queued before the action, because ExecuteAction() does not return until the dialog is
        // closed.
        answers.enqueue(EditEmployee({ { field, value } }));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        // The register's user sees no message either way, so the table itself has to show whether
        // a row was written.
        QCOMPARE(History(conn(), 1), history);
        QCOMPARE(reports.count(), 0);
        // The audit fields were filled by the save.
        QCOMPARE(
            Count(conn(), QStringLiteral("SELECT id_changer FROM employees WHERE id = 1")), 10);
    }

    void historyContinuesFromTheHighestNumber()
    {
        QVERIFY(start(urAdministrator));
        // The numbers 1 and 4 leave a gap on purpose: counting the rows would give 3 for the next
        // one, the highest number plus one gives 5.
        conn()->Execute(QStringLiteral("INSERT INTO history (id_employees, id_records, id_teams) "
                                       "VALUES (1, 1, 2), (1, 4, 2)"),
            30);
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 1));
        focusGrid(w);
        answers.enqueue(EditEmployee({ { QStringLiteral("id_states"), 2 } }));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        // The two prepared rows have just a team, so their other fields are blank; the new row is
        // complete.
        QCOMPARE(History(conn(), 1), QStringLiteral("1:2::: 4:2::: 5:2:1:1:2"));
    }

    void movingThreeEmployeesWritesThreeRows()
    {
        QVERIFY(start(urAdministrator));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        selectTeam(w, 2);
        focusGrid(w);
        // Multiple selection has to be on before SelectAll() can mark more than the current row.
        w->KDbEditor->SetMultiSelect(true);
        w->DbGrid->SelectAll();
        QCOMPARE(w->KDbEditor->GetSelectedCount(), 3);
        // Two windows follow each other in this run, the choice of the team and then the summary,
        // so the answers are queued in that order.
        answers.enqueue([](QWidget *modal) {
            auto *dialog = qobject_cast<TFormTreeMove *>(modal);
            QVERIFY(dialog);
            dialog->TreeView->SetSelected(dialog->TreeView->FindNode(ntFlag(ntGroup), 3));
            dialog->OkBtn->click();
        });
        answers.press(QMessageBox::Ok); // the summary of the run
        w->ExecuteAction(w->Move);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().last().text,
            QStringLiteral("Из 3 записей успешно обработано - 3, пропущено - 0."));
        // Team 3 already had employees 4 and 6, and the three moved ones make five.
        QCOMPARE(
            Count(conn(), QStringLiteral("SELECT count(*) FROM employees WHERE id_teams = 3")), 5);
        // Rows are separated by spaces, so one part means no more than one row. An empty history
        // also splits into one part; the total of three below rules that out.
        for (int id : { 1, 2, 3 })
            QCOMPARE(History(conn(), id).split(u' ').size(), 1);
        // Employee 2 shows that the row takes the new team 3 but keeps the employee's own status
        // 2.
        QCOMPARE(History(conn(), 2), QStringLiteral("1:3:1:1:2"));
        QCOMPARE(Count(conn(), QStringLiteral("SELECT count(*) FROM history")), 3);
        // The register follows the employees into their new team.
        QCOMPARE(TKTreeView::GetNodeId(w->TreeView->Selected()), 3);
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
    }

    void deletingAnEmployeeDeletesItsHistoryFirst()
    {
        QVERIFY(start(urAdministrator));
        // Employee 5 gets a history row too, to show that the deletion touches no one else's.
        conn()->Execute(QStringLiteral("INSERT INTO history (id_employees, id_records, id_teams) "
                                       "VALUES (4, 1, 3), (4, 2, 3), (5, 1, 1)"),
            30);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 4));
        focusGrid(w);
        answers.press(QMessageBox::Yes);
        w->ExecuteAction(w->Delete);
        QVERIFY(answers.waitDone());
        QCOMPARE(Count(conn(), QStringLiteral("SELECT count(*) FROM employees WHERE id = 4")), 0);
        QCOMPARE(History(conn(), 4), QString());
        QCOMPARE(History(conn(), 5), QStringLiteral("1:1:::"));

        // When the history cannot be deleted the employee stays.
        conn()->Execute(QStringLiteral("DROP TABLE history"), 30);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 5));
        focusGrid(w);
        answers.press(QMessageBox::Yes);
        w->ExecuteAction(w->Delete);
        QVERIFY(answers.waitDone());
        QCOMPARE(Count(conn(), QStringLiteral("SELECT count(*) FROM employees WHERE id = 5")), 1);
        // At least one report is asked for and not an exact number, since the test is about the
        // employee staying and the user being told.
        QVERIFY(reports.count() >= 1);
    }

    // Given the history refuses the row, the employee's save is undone with it: the database
    // keeps the employee as it was, and the dialog is offered again with the change.
    void historyRowAndEmployeeCommitTogether()
    {
        QVERIFY(start(urAdministrator));
        // Only inserts are refused, so the employee's own update can succeed and the failure comes
        // from the history row. That is the case where saving the two separately would leave a
        // changed employee without a history row.
        lockTable(conn(), QStringLiteral("history"), QStringLiteral("INSERT"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 1));
        focusGrid(w);
        answers.enqueue(EditEmployee({ { QStringLiteral("id_states"), 2 } }));
        // No status has the id 0, so the comparison with 2 fails if the dialog is not offered
        // again.
        int offeredState = 0;
        // Answers the second showing of the dialog, after the failed save. It notes the status
        // still held there and cancels, so the change is given up.
        answers.enqueue([&offeredState](QWidget *modal) {
            auto *dialog = qobject_cast<TFormEmployeesProp *>(modal);
            QVERIFY(dialog);
            TKDataSet *ds = dialog->DataSource->DataSet();
            offeredState = ds->FieldByName(QStringLiteral("id_states"))->AsInteger();
            dialog->CancelBtn->click();
        });
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QCOMPARE(offeredState, 2);
        // Read from the database and not from the window, because the undone save has to be gone
        // there too.
        QCOMPARE(Count(conn(), QStringLiteral("SELECT id_states FROM employees WHERE id = 1")), 1);
        QCOMPARE(History(conn(), 1), QString());
        QVERIFY(reports.count() >= 1);
        // The register still shows the employee as the database holds it.
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 1));
        QCOMPARE(w->Employees->FieldByName(QStringLiteral("id_states"))->AsInteger(), 1);

        // Once the history takes rows again, the same save writes both.
        unlockTable(conn(), QStringLiteral("history"));
        focusGrid(w);
        answers.enqueue(EditEmployee({ { QStringLiteral("id_states"), 2 } }));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QCOMPARE(Count(conn(), QStringLiteral("SELECT id_states FROM employees WHERE id = 1")), 2);
        // The number is 1, so the refused attempt has left no row behind.
        QCOMPARE(History(conn(), 1), QStringLiteral("1:2:1:1:2"));
    }

    // Given the employee cannot be deleted, its history is not deleted either.
    void refusedDeletionKeepsTheHistory()
    {
        QVERIFY(start(urAdministrator));
        conn()->Execute(QStringLiteral("INSERT INTO history (id_employees, id_records, id_teams) "
                                       "VALUES (4, 1, 3), (4, 2, 3)"),
            30);
        // The history is deleted before the employee, so by the time this trigger refuses, the
        // history rows are already gone inside the transaction. They can be back afterwards only
        // if the two deletions are undone together.
        lockTable(conn(), QStringLiteral("employees"), QStringLiteral("DELETE"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 4));
        focusGrid(w);
        answers.press(QMessageBox::Yes);
        w->ExecuteAction(w->Delete);
        QVERIFY(answers.waitDone());
        QCOMPARE(Count(conn(), QStringLiteral("SELECT count(*) FROM employees WHERE id = 4")), 1);
        // Both rows are back with their numbers and teams.
        QCOMPARE(History(conn(), 4), QStringLiteral("1:3::: 2:3:::"));
        QVERIFY(reports.count() >= 1);
    }

    // Given another workstation changed the employee after it was read, deleting it is refused
    // with the conflict message: the employee and its history stay.
    void staleDeletionIsRefused()
    {
        QVERIFY(start(urAdministrator));
        conn()->Execute(QStringLiteral("INSERT INTO history (id_employees, id_records, id_teams) "
                                       "VALUES (4, 1, 3)"),
            30);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 4));
        // A second connection plays the other workstation. The register has already read employee
        // 4, so the update makes its copy out of date without its knowledge.
        auto other = KTest::OpenConnection(*m_db);
        other->Execute(QStringLiteral("UPDATE employees SET id_states = 2 WHERE id = 4"), 30);
        focusGrid(w);
        answers.press(QMessageBox::Yes);
        w->ExecuteAction(w->Delete);
        QVERIFY(answers.waitDone());
        QCOMPARE(Count(conn(), QStringLiteral("SELECT count(*) FROM employees WHERE id = 4")), 1);
        QCOMPARE(History(conn(), 4), QStringLiteral("1:3:::"));
        QStringList messages;
        // The conflict text is looked for among all the reports, because its place and their
        // number are not part of the rule being tested.
        for (const KExceptRecord &r : reports.all())
            messages << r.ExceptMessage;
        QVERIFY2(messages.join(u'\n').contains(
                     QStringLiteral("Запись была изменена или удалена другим пользователем.")),
            qPrintable(reports.summary()));
        // Deleted by the other workstation meanwhile: done, without a word.
        other->Execute(QStringLiteral("DELETE FROM history WHERE id_employees = 5"), 30);
        other->Execute(QStringLiteral("DELETE FROM employees WHERE id = 5"), 30);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 5));
        // The refused deletion above has already left reports, so the count is compared with this
        // value and not with zero.
        const int before = reports.count();
        focusGrid(w);
        answers.press(QMessageBox::Yes);
        w->ExecuteAction(w->Delete);
        QVERIFY(answers.waitDone());
        QCOMPARE(reports.count(), before);
        // The deletion ends as if it had succeeded: the row leaves the register although the other
        // connection removed it.
        QVERIFY(!w->Employees->Locate(QStringLiteral("id"), 5));
    }

    // Given the save fails after OK, what was typed is still in the dialog, offered again; a
    // second OK once the cause is gone saves it.
    void failedSaveKeepsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("the database refuses") << QStringLiteral("trigger");
        QTest::newRow("the session is lost") << QStringLiteral("session");
    }
    void failedSaveKeepsWhatWasTyped()
    {
        QFETCH(QString, cause);
        const bool session = cause == QLatin1String("session");
        // SQLite works inside the program's own process and has no server session to end, so that
        // row is skipped there.
        if (session && KTest::currentBackend() != KTest::Backend::PostgreSQL)
            QSKIP("a server session is PostgreSQL's");
        QVERIFY(start(urAdministrator));
        // Opened before anything fails. It later ends the program's sessions or lifts the lock,
        // and finally reads the result independently of the connection being tested.
        auto other = KTest::OpenConnection(*m_db);
        // Set after start(), so the preparation is not hindered; of the later work just updates of
        // employees are refused.
        if (!session)
            lockTable(conn(), QStringLiteral("employees"), QStringLiteral("UPDATE"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 1));
        focusGrid(w);
        const QString fio = QStringLiteral("Иванов Иван Ильич");
        const QString issued = QStringLiteral("ОВД Центрального района");
        const QString address = QStringLiteral("ул. Ленина, д. 5");
        // Captures by reference, which holds because these variables live until waitDone()
        // returns.
        answers.enqueue([&](QWidget *modal) {
            auto *dialog = qobject_cast<TFormEmployeesProp *>(modal);
            QVERIFY(dialog);
            // The text goes in by keys, since it is the contents of the controls that have to
            // outlive the failed save.
            TypeInto(dialog->deFio, fio);
            TypeInto(dialog->deDocIssued, issued);
            TypeInto(dialog->deAddressFact, address);
            // The sessions end after the typing and before OK, so the save itself is the first to
            // meet the loss. Leaving out pg_backend_pid() spares the connection that sends the
            // command, and the 5000 makes the server wait up to five seconds for each session to
            // be gone.
            if (session) {
                // every session of the program: the main one and those reading rows
                TKQuery *q = OpenQuery(other.get(),
                    QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                                   "WHERE datname = current_database() "
                                   "AND pid <> pg_backend_pid()"),
                    30);
                FreeQuery(q);
            }
            QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
        });
        QStringList offered;
        // Answers the dialog offered after the failure. The texts are read before the second OK; a
        // lock is then lifted, while after a lost session there is nothing to undo and the program
        // has to connect again by itself.
        answers.enqueue([&](QWidget *modal) {
            auto *dialog = qobject_cast<TFormEmployeesProp *>(modal);
            QVERIFY(dialog);
            offered << dialog->deFio->text() << dialog->deDocIssued->text()
                    << dialog->deAddressFact->text();
            if (!session)
                unlockTable(other.get(), QStringLiteral("employees"));
            QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
        });
        w->ExecuteAction(w->Properties);
        // Allows more time than usual, as reconnecting after a lost session may be slow.
        QVERIFY(answers.waitDone(20000));
        QCOMPARE(offered, (QStringList { fio, issued, address }));
        QVERIFY(reports.count() >= 1);
        TKQuery *q = OpenQuery(other.get(),
            QStringLiteral("SELECT fio, doc_issued, address_fact FROM employees WHERE id = 1"), 30);
        const QStringList saved { q->Field(0)->AsString(), q->Field(1)->AsString(),
            q->Field(2)->AsString() };
        FreeQuery(q);
        QCOMPARE(saved, (QStringList { fio, issued, address }));
        // In the session case this shows that the program's own connection was restored and the
        // save did not merely go out some other way.
        QVERIFY(conn()->Connected());
    }

    // Given the register, clicking another team keeps the team names read with the tree: a
    // rename by another workstation shows after F5, the refresh a person asks for, and a rename
    // in the team's properties dialog shows in the grid at once and after the next click.
    void teamNamesFollowRefreshAndEditsAcrossTeamClicks()
    {
        QVERIFY(start(urAdministrator));
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        // Gives the team name the grid has for an employee. A missing record gives a text of its
        // own, so a failed comparison tells a wrong name from a lost row.
        const auto teamOf = [w](int employee) {
            return w->Employees->Locate(QStringLiteral("id"), employee)
                ? w->Employees->FieldByName(QStringLiteral("teams"))->AsString()
                : QStringLiteral("(нет записи %1)").arg(employee);
        };
        // The serial rises with each reading of the teams, which lets the test tell whether they
        // were read again and not just what they contain.
        const quint64 teamsRead = w->Teams->ReadSerial();
        QVERIFY(teamsRead > 0);
        auto other = KTest::OpenConnection(*m_db);
        other->Execute(QStringLiteral("UPDATE teams SET name = 'Монтаж-первый' WHERE id = 2"));

        selectTeam(w, 1);
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3, 5 }));
        // The same serial proves that the click did not read the teams again; the old name on the
        // next line is the visible result of that.
        QCOMPARE(w->Teams->ReadSerial(), teamsRead);
        QCOMPARE(teamOf(2), QStringLiteral("Монтаж-1"));

        focusGrid(w);
        // A real key press needs the focus in the grid, so this also covers the shortcut and not
        // just the refresh behind it.
        QTest::keyClick(w->DbGrid, Qt::Key_F5);
        QVERIFY(w->Teams->ReadSerial() > teamsRead);
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3, 5 }));
        QCOMPARE(teamOf(2), QStringLiteral("Монтаж-первый"));
        QCOMPARE(
            w->TreeView->FindNode(ntFlag(ntGroup), 2)->text(0), QStringLiteral("Монтаж-первый"));

        // With the tree focused, Properties opens the team's dialog and not the employee's.
        selectTeam(w, 2);
        focusTree(w);
        ModalAnswerer answers;
        answers.enqueue([](QWidget *modal) {
            auto *dialog = qobject_cast<TFormTreeGroup *>(modal);
            QVERIFY(dialog);
            dialog->deName->setFocus();
            // Ctrl+A selects the old name so that the typed text replaces it instead of being
            // added to it.
            QTest::keyClick(dialog->deName, Qt::Key_A, Qt::ControlModifier);
            ModalAnswerer::typeText(dialog->deName, QStringLiteral("Монтаж-второй"));
            QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
        });
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QCOMPARE(Count(conn(),
                     QStringLiteral("SELECT Count(*) FROM teams WHERE id = 2 AND "
                                    "name = 'Монтаж-второй'")),
            1);
        // Checked before any click or refresh: the edit itself has to bring the new name into the
        // grid.
        QCOMPARE(teamOf(2), QStringLiteral("Монтаж-второй"));
        selectTeam(w, 1);
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3, 5 }));
        QCOMPARE(teamOf(2), QStringLiteral("Монтаж-второй"));
        QCOMPARE(reports.count(), 0);
    }

    void newTeamIsNamedFromTheTemplate()
    {
        QVERIFY(start(urAdministrator));
        // Together with teams 1 to 3 this makes six teams, so the next id is 7. The short names
        // show that the number is not taken from the names of existing teams.
        conn()->Execute(QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES "
                                       "(4, 3, 'a'), (5, 3, 'b'), (6, 3, 'c')"),
            30);
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        focusTree(w);
        QString shownName;
        answers.enqueue([&shownName](QWidget *modal) {
            auto *dialog = qobject_cast<TFormTreeGroup *>(modal);
            QVERIFY(dialog);
            // The name is read before OK, because the template has to fill it in as soon as the
            // dialog opens and not only on saving.
            shownName = dialog->deName->text();
            dialog->OkBtn->click();
        });
        w->ExecuteAction(w->NewGroup);
        QVERIFY(answers.waitDone());
        QCOMPARE(shownName, QStringLiteral("Бригада 07"));
        QCOMPARE(TKTreeView::GetNodeId(w->TreeView->Selected()), 7);
        QCOMPARE(w->TreeView->Selected()->text(0), QStringLiteral("Бригада 07"));
        // %.2d means at least two digits: 7 becomes 07, while 123 is kept whole.
        QCOMPARE(TFormEmployees::TeamName(QStringLiteral("Бригада %.2d"), 123),
            QStringLiteral("Бригада 123"));
        QCOMPARE(TFormEmployees::TeamName(QStringLiteral("%s-я бригада"), 7),
            QStringLiteral("7-я бригада"));
    }

    // Given team "Склад" whose two employees a quick-search text hides, deleting the team from
    // the tree is refused with the number of its employees, after the user confirmed nothing.
    void teamWithHiddenEmployeesIsNotDeleted()
    {
        QVERIFY(start(urAdministrator));
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        selectTeam(w, 3);
        QCOMPARE(Ids(w->Employees), (QList<int> { 4, 6 }));
        QApplication::setActiveWindow(m_main.get());
        w->edFastFind->setFocus();
        // Neither employee of the team matches this letter, so the grid is empty although the team
        // is not. A refusal based on the shown rows would let the deletion through.
        ModalAnswerer::typeText(w->edFastFind, QStringLiteral("Щ"));
        QTest::keyClick(w->edFastFind, Qt::Key_Return);
        QCOMPARE(w->Employees->RecordCount(), 0);

        // A click on the team's item puts the focus on the tree.
        TKTreeNode *node = w->TreeView->FindNode(ntFlag(ntGroup), 3);
        QVERIFY(node);
        QApplication::setActiveWindow(m_main.get());
        // The rectangle is in viewport coordinates, so the click is sent to the viewport.
        const QRect rect = w->TreeView->visualItemRect(node);
        QTest::mouseClick(w->TreeView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QVERIFY(w->TreeView->hasFocus());
        w->UpdateActions();
        QVERIFY(w->Delete->isEnabled());
        ModalAnswerer answers;
        // This answer is meant to stay unused. It is queued so that a question asked by mistake
        // would be answered and lower pending() instead of blocking the test.
        answers.press(QMessageBox::Yes);
        w->ExecuteAction(w->Delete);
        // Lets anything the action may have posted run before the answers are counted.
        QCoreApplication::processEvents();
        QCOMPARE(answers.pending(), 1); // refused before the question
        QCOMPARE(Count(conn(), QStringLiteral("SELECT Count(*) FROM teams WHERE id = 3")), 1);
        QCOMPARE(
            Count(conn(), QStringLiteral("SELECT Count(*) FROM employees WHERE id_teams = 3")), 2);
        QVERIFY(w->TreeView->FindNode(ntFlag(ntGroup), 3));
        QCOMPARE(reports.count(), 1);
        // The number 2 comes from the database and includes both employees hidden by the search.
        QCOMPARE(reports.all().first().ExceptMessage,
            QStringLiteral("Бригада \"Склад\" не может быть удалена: работников в ней — 2, "
                           "суббригад — 0."));
    }

    void teamFilterItemFollowsThePanel()
    {
        QVERIFY(start(urAdministrator));
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        const TKDbFilterItemDef *item = w->FilterItem(QStringLiteral("id_teams"));
        QVERIFY(item);
        // While the tree panel is shown it chooses the team, so the filter item is off; hiding the
        // panel turns the item on.
        QVERIFY(!item->Enabled);
        w->ExecuteAction(w->TreeVisible);
        // The item is looked up again after the switch instead of relying on the pointer taken
        // before it.
        QVERIFY(w->FilterItem(QStringLiteral("id_teams"))->Enabled);
        // The category item is in force by default and lists the visible categories.
        const TKDbFilterItemDef *cats = w->FilterItem(QStringLiteral("id_categories"));
        // The null check comes first, so a missing item fails the test here and the next line can
        // use the pointer.
        QVERIFY(cats && cats->Active);
        QCOMPARE(cats->DefaultSelection, QStringLiteral("visible=1"));
        QCOMPARE(w->ToolSetup().DefaultOrder, QStringLiteral("id_teams, id_posts, fio"));
        QCOMPARE(w->UpdaterItems().size(), 25);
        QCOMPARE(w->TreeVisible->text(), QStringLiteral("Панель бригад"));
        QCOMPARE(w->NewGroup->text(), QStringLiteral("Создать бригаду"));
        QCOMPARE(w->NewSubGroup->text(), QStringLiteral("Создать суббригаду"));
    }

    void rightsFollowTheRole_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remove");
        // Editing and deleting are separate columns because the personnel editing role has the
        // first right without the second.
        QTest::newRow("administrator") << int(urAdministrator) << true << true;
        QTest::newRow("personnel editing") << int(urPersonnelEditing) << true << false;
        QTest::newRow("view only") << int(urViewOnly) << false << false;
    }

    void rightsFollowTheRole()
    {
        QFETCH(int, role);
        QFETCH(bool, edit);
        QFETCH(bool, remove);
        QVERIFY(start(role));
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 1));
        QCOMPARE(w->KDbEditor->CanEdit(true), edit);
        QCOMPARE(w->KDbEditor->CanInsert(true), edit);
        QCOMPARE(w->KDbEditor->CanDelete(true), remove);
        // Opening a record is allowed for each of these roles; without the right to edit it is
        // just for viewing.
        QVERIFY(w->KDbEditor->CanOpen(true));
        // The state of the tree's actions depends on the focus, so the tree is focused before the
        // actions are refreshed.
        focusTree(w);
        w->UpdateActions();
        QCOMPARE(w->NewGroup->isEnabled(), edit);
    }

    void statusCellsTakeTheStatusColours()
    {
        QVERIFY(start(urAdministrator));
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 2));
        // RecNo() counts from 1 while the handler wants a row counted from 0.
        const int rec = w->Employees->RecNo() - 1;
        TKField *states = w->Employees->FieldByName(QStringLiteral("states"));
        TKField *fio = w->Employees->FieldByName(QStringLiteral("fio"));
        // The handler is called directly, without painting. Font and background start at plain
        // values, so whatever differs afterwards was set by the handler.
        TCellFont font;
        QColor background(Qt::white);
        w->DbGrid->OnGetCellParams(*w->DbGrid, states, rec, font, background, false, false);
        QCOMPARE(background, QColor(255, 255, 0)); // 65535 is yellow as BGR
        // The stored 255 has its low byte in red, which gives pure red; the stored style 3 stands
        // for bold and italic together.
        QCOMPARE(font.Color, QColor(255, 0, 0));
        QVERIFY(font.Font.bold() && font.Font.italic());
        // A second cell of the same employee starts from fresh values, to show that the colours
        // stay in the status column and do not spread over the row.
        TCellFont plain;
        QColor other(Qt::white);
        w->DbGrid->OnGetCellParams(*w->DbGrid, fio, rec, plain, other, false, false);
        QCOMPARE(other, QColor(Qt::white));
        QVERIFY(!plain.Font.bold());
    }

    void screenshotOfTheRegister()
    {
        QVERIFY(start(urAdministrator));
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        selectTeam(w, 2);
        m_main->resize(1200, 700);
        // Lets the new size reach the layout before the window is captured.
        QCoreApplication::processEvents();
        QVERIFY(KTest::SaveScreenshot(
            m_main->grab().toImage(), m_folder->path(), QStringLiteral("employees.png")));
    }
};

KADRIX_DB_TEST_MAIN(TestEmployees)
#include "tst_employees.moc"
