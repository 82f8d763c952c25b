// The employees register with its filter, on each backend: the categories hidden by default,
// filters by category, post, status, creator and team (the tree's nodes clicked, the team item
// in force while the panel of teams is hidden), "по выделению", "Без фильтра" and "Фильтр \"по
// умолчанию\"" by their keys, and the filter kept across a restart of the register. The filter
// dialog is not part of this program yet: where a person would use it, the test installs a form
// that changes the items as the dialog would and confirms it, and the window's own F8 opens it.

#include "GridTestKit.h"
#include "PersonnelTestKit.h"

#include "FormEmployees.h"
#include "KDFLinkItems.h"
#include "KDFValueItems.h"
#include "KDataSet.h"
#include "KDbCustom.h"
#include "KDbEditor.h"
#include "KDbFilter.h"
#include "KDbFilterTool.h"
#include "KDbGrids.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "KStatusBar.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <QFile>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {

// One employee row as plain keys. FillRegister inserts these rows and IdsWhere works out the
// expected results from the same list, so the data and the expectations cannot drift apart.
struct TEmployee
{
    // The creator is a user id, 10 or 11, the two users that init adds; the other keys point at
    // the rows that FillRegister inserts.
    int id, team, category, post, state, creator;
    const char *fio;
};

// Teams 1 "Монтаж" (2 "Монтаж-1" under it) and 3 "Склад"; category 3 "Архив" hidden by default.
const QList<TEmployee> &Employees()
{
    // Rows must stay in ascending id, because IdsWhere returns them in this order and does not
    // sort. Ids 6 and 9 are in the hidden category 3, so the default filter leaves 1, 2, 3, 4, 5,
    // 7, 8 and 10.
    static const QList<TEmployee> rows = {
        { 1, 2, 1, 1, 1, 10, "Иванов Иван Иванович" },
        { 2, 2, 1, 1, 2, 10, "Петров Пётр Петрович" },
        { 3, 2, 2, 3, 1, 11, "Сидоров Сидор Сидорович" },
        { 4, 3, 1, 2, 1, 11, "Козлова Анна Сергеевна" },
        { 5, 1, 2, 1, 3, 10, "Орлов Олег Олегович" },
        { 6, 3, 3, 2, 1, 10, "Архипов Архип Архипович" },
        { 7, 3, 2, 2, 2, 11, "Ёлкина Вера Павловна" },
        { 8, 1, 1, 3, 1, 10, "Белов Борис Борисович" },
        { 9, 2, 3, 1, 3, 11, "Фомин Фома Фомич" },
        { 10, 1, 2, 2, 1, 10, "Жукова Дарья Ильинична" },
    };
    return rows;
}

// Puts the dictionary rows in first and then the employees that refer to them by key. The expected
// texts of the status bar in the tests are built from the names given here.
void FillRegister(TKConnection *c)
{
    const QStringList sql = {
        QStringLiteral("INSERT INTO posts (id, name) VALUES (1, 'Монтажник'), (2, 'Кладовщик'), "
                       "(3, 'Мастер')"),
        QStringLiteral("INSERT INTO categories (id, name, visible, cell_color, font_color, "
                       "font_style) VALUES (1, 'Основной состав', 1, -1, -1, -1), "
                       "(2, 'Стажёры', 1, -1, -1, -1), (3, 'Архив', 0, -1, -1, -1)"),
        QStringLiteral("INSERT INTO states (id, name, cell_color, font_color, font_style) VALUES "
                       "(1, 'Работает', -1, -1, -1), (2, 'Отпуск', -1, -1, -1), "
                       "(3, 'Больничный', -1, -1, -1)"),
        QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Монтаж'), "
                       "(2, 1, 'Монтаж-1'), (3, 0, 'Склад')"),
    };
    for (const QString &s : sql)
        c->Execute(s, 30);
    // Values go in as parameters. The birthday is derived from the id, so it differs in each row:
    // id 1 gives 1 January 1980 plus 100 days, which is 10 April 1980.
    for (const TEmployee &e : Employees())
        c->Execute(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                                  "id_categories, id_posts, id_states, id_creator) VALUES (?, ?, "
                                  "?, ?, ?, ?, ?, ?)"),
            30,
            { e.id, e.team, QString::fromUtf8(e.fio), QDate(1980, 1, 1).addDays(e.id * 100),
                e.category, e.post, e.state, e.creator });
}

// Collects the ids of the rows the dataset holds now. It reads by row index instead of stepping
// through the records, and sorts the result, so comparisons do not depend on the order of the
// register.
QList<int> Ids(TKDataSet *ds)
{
    QList<int> ids;
    for (int i = 0; i < ds->RecordCount(); ++i)
        ids << ds->FieldByName(QStringLiteral("id"))->ValueAt(i).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The expected counterpart of Ids: the ids of the test rows that satisfy the predicate, ascending
// because the list itself is.
QList<int> IdsWhere(const std::function<bool(const TEmployee &)> &predicate)
{
    QList<int> ids;
    for (const TEmployee &e : Employees()) {
        if (predicate(e))
            ids << e.id;
    }
    return ids;
}

// Mirrors the zero in the visible column of category 3 in FillRegister; the two have to change
// together.
bool Visible(const TEmployee &e)
{
    return e.category != 3;
}

// The teams under a team, itself included.
bool InBranch(int team, int root)
{
    // The tree of FillRegister is spelled out here, with its single nesting: InBranch(2, 1) is
    // true, InBranch(1, 2) is false. A new subteam needs a new condition.
    return team == root || (root == 1 && team == 2);
}

// Reaches the filter object behind the window's filter tool. The result is null when the tool is
// absent or of another type, which the first test checks for.
TKDbFilter *FilterOf(TFormEmployees *w)
{
    auto *tool = dynamic_cast<TKDbFilterTool *>(w->KDbFilter());
    return tool ? tool->Filter() : nullptr;
}

// Presses the key in the grid of the register, as a person does.
void Press(TFormEmployees *w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A disabled action ignores its shortcut, so the state of the actions is refreshed before the
    // key is sent instead of waiting for the program to do it when idle.
    w->UpdateActions();
    QTest::keyClick(w->DbGrid, key, modifiers);
}

} // namespace

// Each test function runs on its own folder, database, session and main form, made in init and
// taken down in cleanup, so nothing stored by one test reaches the next.
class TestEmployeesFilter : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    // The members are declared in the order they are made. Should they be destroyed with the
    // object, that happens in reverse, the same order cleanup uses.
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<KTest::TTestMainForm> m_main;

    // Opens the register as a child window and puts the focus in its grid, where Press sends the
    // keys. Returns null if no window of this class came up, so callers verify the result first.
    TFormEmployees *openRegister()
    {
        auto *w = qobject_cast<TFormEmployees *>(
            OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
        if (w)
            KTest::FocusInMain(m_main.get(), w->DbGrid);
        return w;
    }

    // The dialog as a person would leave it: the changes made, then OK.
    static void InstallDialog(std::function<void(TKDbFilter &)> changes)
    {
        // The form is set on the class, not on one filter, so it serves each filter until cleanup
        // removes it. The lambda holds its own copy of the changes; returning true stands for OK.
        TKDbFilter::SetDialogForm([changes](TKDbFilter &filter, bool) {
            changes(filter);
            return true;
        });
    }

    // Null both when the filter has no item for the field and when the item is of another type.
    template <class Item> static Item *ItemOf(TKDbFilter &filter, const char *field)
    {
        return qobject_cast<Item *>(filter.ItemByField(QLatin1String(field)));
    }

private Q_SLOTS:
    // The grid tools are registered once for the whole run and must be there before a register
    // opens, as FilterOf looks for one of them.
    void initTestCase() { InstallGridTools(); }
    void cleanupTestCase() { KDbGridToolFactories() = TKDbGridToolFactories(); }

    // The order matters: the session needs the database, and the dictionaries are filled through
    // its connection before a user signs in and a register is opened. A failed check here keeps
    // the test function from running.
    void init()
    {
        m_folder = std::make_unique<KTest::TempProgramFolder>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
        m_data = std::make_unique<KTest::SignedInData>();
        QVERIFY(m_data->open(*m_db, true));
        FillRegister(m_data->Connection());
        // The ids 10 and 11 are those in the creator column of the test rows, and the name "boss"
        // is what the creator filter shows in its description.
        m_data->addUser(10, QStringLiteral("clerk"), urAdministrator, QStringLiteral("Gh7pQw2xZ"));
        m_data->addUser(11, QStringLiteral("boss"), urAdministrator, QStringLiteral("Gh7pQw2xZ"));
        QVERIFY(m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ")));
    }

    // Takes down in the reverse order of init: windows first, since they use the session's data,
    // then the session, then its database and folder.
    void cleanup()
    {
        // The installed form is shared by the class, so without this the next test would start
        // with the previous test's changes.
        TKDbFilter::SetDialogForm({});
        // Init may have stopped at a failed check before the main form existed.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        m_data.reset();
        m_db.reset();
        m_folder.reset();
        // Checked after everything is gone, so a test that leaves the wait count raised fails
        // here.
        QCOMPARE(WaitCount(), 0);
    }

    void hiddenCategoriesStayOutByDefault()
    {
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        TKDbFilter *filter = FilterOf(w);
        QVERIFY(filter && filter->Active());
        // The filter's settings are stored under this section name; filterKeptAcrossARestart reads
        // the same section from the ini file.
        QCOMPARE(filter->GetSectionName(), QStringLiteral("FILTER_TFORMEMPLOYEES.EMPLOYEES"));
        QVERIFY(filter->AddBrackets());
        QCOMPARE(Ids(w->Employees), IdsWhere(Visible));
        QCOMPARE(
            w->StatusBar->panelText(2), QStringLiteral("Категория: \"Основной состав; Стажёры\""));
        // The default shows up in the query text itself, not just in the rows: keys 1 and 2 are
        // listed because category 3 has visible set to 0.
        QVERIFY2(w->Employees->SQL().contains(QStringLiteral("(id_categories IN (1,2))")),
            qPrintable(w->Employees->SQL()));
        QCOMPARE(reports.count(), 0);
    }

    // The description is made once per change of the filter, not at every move of the cursor:
    // moving through the register never walks the reference tables.
    void movingTheCursorLeavesTheReferenceTablesAlone()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        int moves = 0;
        // A scroll of the categories dataset means that somebody is walking it, for instance to
        // rebuild the description.
        m_data->Cats()->AfterScroll = [&moves](TKDataSet &) { ++moves; };
        for (int i = 0; i < 4; ++i)
            Press(w, Qt::Key_Down);
        // The handler refers to a local variable, so it is taken off before the checks below,
        // which leave the function at the first failure.
        m_data->Cats()->AfterScroll = nullptr;
        // Four steps down from record 1 give 5. This proves that the keys reached the grid,
        // without which zero moves would mean nothing.
        QCOMPARE(w->Employees->RecNo(), 5);
        QCOMPARE(moves, 0);
        QCOMPARE(
            w->StatusBar->panelText(2), QStringLiteral("Категория: \"Основной состав; Стажёры\""));
    }

    // Each row gives the field, the keys chosen in its item, the ids that remain and the
    // description. The names follow the order of the keys: "3,2" puts "Архив" first, "2,3" puts
    // "Отпуск" first.
    void filtersByCategoryPostStatusAndCreator_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("text");
        // Keys chosen for the category replace the default ones, so the hidden category can be
        // asked for: ids 3, 5, 6, 7, 9 and 10.
        QTest::newRow("category, the hidden one too")
            << "id_categories"
            << "3,2" << IdsWhere([](const TEmployee &e) { return e.category >= 2; })
            << "Категория: \"Архив; Стажёры\"";
        // A filter on another field is joined to the category default. Employee 6 has post 2 too
        // but is in the hidden category, which leaves 4, 7 and 10.
        QTest::newRow("post") << "id_posts"
                              << "2" << IdsWhere([](const TEmployee &e) {
                                     return Visible(e) && e.post == 2;
                                 })
                              << "(Категория: \"Основной состав; Стажёры\") И (Должность: "
                                 "\"Кладовщик\")";
        // Several keys in one item mean any of them: 2, 5 and 7 match, while 9 is on sick leave
        // but hidden.
        QTest::newRow("status") << "id_states"
                                << "2,3" << IdsWhere([](const TEmployee &e) {
                                       return Visible(e) && (e.state == 2 || e.state == 3);
                                   })
                                << "(Категория: \"Основной состав; Стажёры\") И (Статус: "
                                   "\"Отпуск; Больничный\")";
        QTest::newRow("creator") << "id_creator"
                                 << "11" << IdsWhere([](const TEmployee &e) {
                                        return Visible(e) && e.creator == 11;
                                    })
                                 << "(Категория: \"Основной состав; Стажёры\") И (Пользователь, "
                                    "создавший запись : \"boss\")";
    }

    void filtersByCategoryPostStatusAndCreator()
    {
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(QList<int>, ids);
        QFETCH(QString, text);
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        // Captured by value, because the form stays installed after this statement and runs only
        // when F8 is pressed.
        InstallDialog([field, keys](TKDbFilter &filter) {
            auto *item = qobject_cast<TKDFListLinkItem *>(filter.ItemByField(field));
            item->SetCurActive(true);
            item->SetCurKeys(keys);
        });
        Press(w, Qt::Key_F8);
        QCOMPARE(Ids(w->Employees), ids);
        QCOMPARE(w->StatusBar->panelText(2), text);
        QCOMPARE(WaitCount(), 0);
        QTemporaryDir shots;
        QVERIFY(KTest::SaveScreenshot(m_main->grab().toImage(), shots.path(),
            QStringLiteral("employees-filter-%1.png").arg(field)));
    }

    void filtersByTeam()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        // With the panel of teams the tree restricts the team; the team item stays out.
        QVERIFY(KTest::SelectGroup(w->TreeView, 1));
        // A node stands for its whole branch: team 1 shows its own employees and those of team 2,
        // ids 1, 2, 3, 5, 8 and 10.
        QCOMPARE(Ids(w->Employees),
            IdsWhere([](const TEmployee &e) { return Visible(e) && InBranch(e.team, 1); }));
        QVERIFY(KTest::SelectGroup(w->TreeView, 3));
        QCOMPARE(Ids(w->Employees),
            IdsWhere([](const TEmployee &e) { return Visible(e) && e.team == 3; }));
        // A team item switched on while the panel is shown changes nothing.
        auto *team = ItemOf<TKDFIntegerItem>(*FilterOf(w), "id_teams");
        // The item is disabled while the tree does the restricting. The pointer is kept and used
        // again after the panel is hidden, to see the same item become enabled.
        QVERIFY(team && !team->Enabled());
        InstallDialog([](TKDbFilter &filter) {
            auto *item = ItemOf<TKDFIntegerItem>(filter, "id_teams");
            item->SetCurActive(true);
            item->SetCurCompareMode(emnEqual);
            item->SetCurValue1(2);
        });
        // Selecting a node worked in the tree, so the focus goes back to the grid before the keys.
        KTest::FocusInMain(m_main.get(), w->DbGrid);
        Press(w, Qt::Key_F8);
        QCOMPARE(Ids(w->Employees),
            IdsWhere([](const TEmployee &e) { return Visible(e) && e.team == 3; }));
        // The panel hidden by its button: the whole register, restricted by the team item.
        w->UpdateActions();
        QVERIFY(w->TreeVisible->isEnabled());
        w->TreeVisible->trigger();
        // The value set while the item was disabled has been kept; from here on it takes part in
        // the query.
        QVERIFY(team->Enabled());
        KTest::FocusInMain(m_main.get(), w->DbGrid);
        Press(w, Qt::Key_F5);
        // The item compares for equality and knows no branches: team 2 alone gives ids 1, 2 and 3,
        // with 9 hidden by its category.
        QCOMPARE(Ids(w->Employees),
            IdsWhere([](const TEmployee &e) { return Visible(e) && e.team == 2; }));
        // Only a part is compared, as the description also holds the category condition.
        QVERIFY2(w->StatusBar->panelText(2).contains(QStringLiteral("\"равно 2\"")),
            qPrintable(w->StatusBar->panelText(2)));
    }

    // A change of the filter re-opens the employees of the team shown; the tree stays as it is.
    void filterChangeKeepsTheTree()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(KTest::SelectGroup(w->TreeView, 1));
        // The node itself is remembered, since a reloaded tree would have new nodes even where the
        // same team is selected again.
        TKTreeNode *team = w->TreeView->Selected();
        int treeLoads = 0;
        const auto openTree = w->TreeLoader->OnOpenDataSets;
        // Wraps the loader's own handler: it counts the call and passes it on, so the tree still
        // loads as usual.
        w->TreeLoader->OnOpenDataSets = [&treeLoads, openTree](TKDbTreeLoader *loader, bool &done) {
            ++treeLoads;
            openTree(loader, done);
        };
        KTest::FocusInMain(m_main.get(), w->DbGrid);
        // Alt+F8 switches the filter off, but the team in the tree still holds: employee 9 of the
        // hidden category appears, those of team 3 do not.
        Press(w, Qt::Key_F8, Qt::AltModifier);
        QCOMPARE(
            Ids(w->Employees), IdsWhere([](const TEmployee &e) { return InBranch(e.team, 1); }));
        // Ctrl+F8 brings the default back, and 9 goes again.
        Press(w, Qt::Key_F8, Qt::ControlModifier);
        QCOMPARE(Ids(w->Employees),
            IdsWhere([](const TEmployee &e) { return Visible(e) && InBranch(e.team, 1); }));
        QCOMPARE(treeLoads, 0);
        QCOMPARE(w->TreeView->Selected(), team);
        // The refresh action reloads the tree as well.
        Press(w, Qt::Key_F5);
        // Exactly one load, which also shows that the counter works and that the zero above was a
        // real result.
        QCOMPARE(treeLoads, 1);
        QCOMPARE(Ids(w->Employees),
            IdsWhere([](const TEmployee &e) { return Visible(e) && InBranch(e.team, 1); }));
        // The wrapper refers to the local counter, while the window lives on until cleanup; the
        // original handler has to be back before this function returns.
        w->TreeLoader->OnOpenDataSets = openTree;
    }

    void selectionResetAndClearByKeys()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        TKDbFilter *filter = FilterOf(w);
        const QList<int> defaults = IdsWhere(Visible);
        QCOMPARE(Ids(w->Employees), defaults);

        // Two rows picked with Ctrl and the mouse, then "Фильтр \"по выделению\"".
        Press(w, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        // The key combination above switched the grid to picking several rows; without that mode
        // the clicks would leave one row picked.
        QVERIFY(w->KDbEditor->GetMultiSelect());
        QList<int> picked;
        for (int row : { 1, 3 }) {
            const QModelIndex index = w->DbGrid->model()->index(row, 2);
            // The rectangle of a cell is of use for a click only when the cell is in view.
            w->DbGrid->scrollTo(index);
            QTest::mouseClick(w->DbGrid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                w->DbGrid->visualRect(index).center());
            // A click makes its row the current record, so the id is read from there and the test
            // need not know how the register is sorted.
            picked << w->Employees->FieldByName(QStringLiteral("id"))->AsInteger();
        }
        // Ids returns sorted numbers, whereas the rows were picked in grid order.
        std::sort(picked.begin(), picked.end());
        QCOMPARE(w->KDbEditor->GetSelectedCount(), 2);
        Press(w, Qt::Key_F8, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(Ids(w->Employees), picked);
        // Filtering by the selection adds to the conditions already in force instead of replacing
        // them.
        QCOMPARE(w->StatusBar->panelText(2),
            QStringLiteral("(По выделению) И (Категория: \"Основной состав; Стажёры\")"));

        // "Без фильтра": everyone, the hidden category too.
        Press(w, Qt::Key_F8, Qt::AltModifier);
        QCOMPARE(Ids(w->Employees), IdsWhere([](const TEmployee &) { return true; }));
        QCOMPARE(w->StatusBar->panelText(2), QStringLiteral("Нет фильтра"));
        // The picked keys are dropped as well, not merely left unused.
        QVERIFY(filter->KeysWhere().isEmpty());

        // "Фильтр \"по умолчанию\"": the visible categories again.
        Press(w, Qt::Key_F8, Qt::ControlModifier);
        QCOMPARE(Ids(w->Employees), defaults);
    }

    void filterKeptAcrossARestart()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        InstallDialog([](TKDbFilter &filter) {
            ItemOf<TKDFListLinkItem>(filter, "id_posts")->SetCurActive(true);
            ItemOf<TKDFListLinkItem>(filter, "id_posts")->SetCurKeys(QStringLiteral("1,3"));
            auto *fio = ItemOf<TKDFStringItem>(filter, "fio");
            fio->SetCurActive(true);
            fio->SetCurCompareMode(emsLike);
            fio->SetCurValue(QStringLiteral("ов"));
        });
        Press(w, Qt::Key_F8);
        // Works out to ids 1, 2, 3, 5 and 8: a post of 1 or 3, a visible category and "ов"
        // somewhere in the name, as the "like" mode of the name item does.
        const QList<int> expected = IdsWhere([](const TEmployee &e) {
            return Visible(e) && (e.post == 1 || e.post == 3)
                && QString::fromUtf8(e.fio).contains(QStringLiteral("ов"), Qt::CaseInsensitive);
        });
        QCOMPARE(Ids(w->Employees), expected);
        const QString text = w->StatusBar->panelText(2);
        // Turns null when the window is destroyed. Closing alone is not enough, since the deletion
        // may come later from the event loop.
        QPointer<TFormEmployees> guard(w);
        w->MdiSubWindow()->close();
        QTRY_VERIFY(guard.isNull());
        TKIniFile ini(GetProgramIniName());
        // Fixes the stored form: a key made of the item's field name and value number, holding the
        // chosen keys as typed. Changing it would lose the filters users have saved.
        QCOMPARE(
            ini.ReadString("FILTER_TFORMEMPLOYEES.EMPLOYEES", "KDbFilter_id_posts_Value_1", ""),
            QStringLiteral("1,3"));

        KTest::ReportRecorder reports;
        // No dialog is opened this time; whatever the new window filters by comes from the stored
        // settings.
        TFormEmployees *again = openRegister();
        QVERIFY2(again, qPrintable(reports.summary()));
        QCOMPARE(Ids(again->Employees), expected);
        QCOMPARE(again->StatusBar->panelText(2), text);
    }
};

KADRIX_DB_TEST_MAIN(TestEmployeesFilter)
#include "tst_employeesfilter.moc"
