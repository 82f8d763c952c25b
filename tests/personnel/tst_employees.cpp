// The employees register over the program's tables, signed in through the real dialog, on each
// backend: the teams tree and the employees of a team, the default columns and the info panel,
// the status colouring, the history row written by every qualifying save (and deleted with the
// employee), team names from the template, the rights by role, and the team filter item
// following the tree panel.

#include "PersonnelTestKit.h"
#include "GridTestKit.h"

#include "DataSetModel.h"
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
#include "WindowTestKit.h"
#include "OpenChildForm.h"
#include "SqlHelpers.h"
#include "TestSupport.h"

#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPushButton>

using KTest::ModalAnswerer;

namespace {

// Teams 1 "Монтаж" (with 2 "Монтаж-1" under it) and 3 "Склад"; employees 1-3 in team 2,
// 4 in team 3, 5 in team 1. Category 2 is hidden by default. Status 2 has its own colours.
void FillRegister(TKConnection *c)
{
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
    for (const auto &r : rows)
        c->Execute(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                                  "id_categories, id_posts, id_states) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            30,
            { r.id, r.team, QString::fromUtf8(r.fio), QDate::fromString(QLatin1String(r.birthday),
                                                          Qt::ISODate),
                r.category, r.post, r.state });
}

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

int Count(TKConnection *c, const QString &sql)
{
    TKQuery *q = OpenQuery(c, sql, 30);
    const int value = q->Field(0)->AsInteger();
    FreeQuery(q);
    return value;
}

// Sets fields of the record in the employee dialog, then presses OK.
ModalAnswerer::Action EditEmployee(const QList<QPair<QString, QVariant>> &values)
{
    return [values](QWidget *modal) {
        auto *dialog = qobject_cast<TFormEmployeesProp *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        TKDataSet *ds = dialog->DataSource->DataSet();
        for (const auto &[field, value] : values)
            ds->FieldByName(field)->SetAsVariant(value);
        dialog->OkBtn->click();
    };
}

} // namespace

class TestEmployees : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<KTest::TTestMainForm> m_main;

    TKConnection *conn() const { return m_data->Connection(); }

    bool start(int role)
    {
        m_data = std::make_unique<KTest::SignedInData>();
        if (!m_data->open(*m_db, true))
            return false;
        FillRegister(conn());
        m_data->addUser(10, QStringLiteral("clerk"), role, QStringLiteral("Gh7pQw2xZ"));
        return m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ"));
    }

    TFormEmployees *openRegister()
    {
        return qobject_cast<TFormEmployees *>(
            OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
    }

    void selectTeam(TFormEmployees *w, int id)
    {
        QVERIFY2(KTest::SelectGroup(w->TreeView, id),
            qPrintable(QStringLiteral("team %1").arg(id)));
    }

    void focusGrid(TFormEmployees *w) { QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid)); }

    void focusTree(TFormEmployees *w) { QVERIFY(KTest::FocusInMain(m_main.get(), w->TreeView)); }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<KTest::TempProgramFolder>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    void cleanup()
    {
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        m_data.reset();
        m_db.reset();
        m_folder.reset();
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
        QCOMPARE(w->TreeView->Count(), 4);
        // The root shows every team's employees of the visible categories.
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3, 4, 5, 6 }));
        selectTeam(w, 1);
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3, 5 }));
        selectTeam(w, 2);
        QCOMPARE(Ids(w->Employees), (QList<int> { 1, 2, 3 }));
        // Without an order tool the window's default order holds.
        QVERIFY2(w->Employees->SQL().endsWith(QStringLiteral("ORDER BY id_teams, id_posts, fio")),
            qPrintable(w->Employees->SQL()));

        // Default columns in their order, with their titles.
        QStringList titles;
        QHeaderView *header = w->DbGrid->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical))
                titles << w->DbGrid->model()->headerData(logical, Qt::Horizontal).toString();
        }
        QCOMPARE(titles.mid(0, 5),
            (QStringList { QStringLiteral("Бригада"), QStringLiteral("Номер"),
                QStringLiteral("Фамилия Имя Отчество"), QStringLiteral("Дата рожд."),
                QStringLiteral("Возраст") }));
        QCOMPARE(titles.size(), 17);
        QVERIFY(titles.contains(QStringLiteral("Выдан")));
        // Row numbers and the looked-up names.
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 2));
        QCOMPARE(w->Employees->FieldByName(QStringLiteral("states"))->AsString(),
            QStringLiteral("Отпуск"));
        QCOMPARE(w->Employees->FieldByName(QStringLiteral("teams"))->AsString(),
            QStringLiteral("Монтаж-1"));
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
        w->UpdateActions();
        QVERIFY(!w->TreeAttachments->isEnabled());
        QVERIFY(w->TreeRootOnly->isVisible());
        QCOMPARE(reports.count(), 0);
    }

    void saveWithoutAChangeWritesNoHistory_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("history");
        QTest::newRow("notes only") << QStringLiteral("notes") << QVariant(QStringLiteral("x"))
                                    << QString();
        QTest::newRow("status only") << QStringLiteral("id_states") << QVariant(2)
                                     << QStringLiteral("1:2:1:1:2");
        QTest::newRow("post only") << QStringLiteral("id_posts") << QVariant(2)
                                   << QStringLiteral("1:2:1:2:1");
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
        answers.enqueue(EditEmployee({ { field, value } }));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QCOMPARE(History(conn(), 1), history);
        QCOMPARE(reports.count(), 0);
        // The audit fields were filled by the save.
        QCOMPARE(Count(conn(), QStringLiteral("SELECT id_changer FROM employees WHERE id = 1")),
            10);
    }

    void historyContinuesFromTheHighestNumber()
    {
        QVERIFY(start(urAdministrator));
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
        w->KDbEditor->SetMultiSelect(true);
        w->DbGrid->SelectAll();
        QCOMPARE(w->KDbEditor->GetSelectedCount(), 3);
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
        QCOMPARE(Count(conn(), QStringLiteral("SELECT count(*) FROM employees WHERE id_teams = 3")),
            5);
        for (int id : { 1, 2, 3 })
            QCOMPARE(History(conn(), id).split(u' ').size(), 1);
        QCOMPARE(History(conn(), 2), QStringLiteral("1:3:1:1:2"));
        QCOMPARE(Count(conn(), QStringLiteral("SELECT count(*) FROM history")), 3);
        // The register follows the employees into their new team.
        QCOMPARE(TKTreeView::GetNodeId(w->TreeView->Selected()), 3);
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
    }

    void deletingAnEmployeeDeletesItsHistoryFirst()
    {
        QVERIFY(start(urAdministrator));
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
        QVERIFY(reports.count() >= 1);
    }

    void newTeamIsNamedFromTheTemplate()
    {
        QVERIFY(start(urAdministrator));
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
            shownName = dialog->deName->text();
            dialog->OkBtn->click();
        });
        w->ExecuteAction(w->NewGroup);
        QVERIFY(answers.waitDone());
        QCOMPARE(shownName, QStringLiteral("Бригада 07"));
        QCOMPARE(TKTreeView::GetNodeId(w->TreeView->Selected()), 7);
        QCOMPARE(w->TreeView->Selected()->text(0), QStringLiteral("Бригада 07"));
        QCOMPARE(TFormEmployees::TeamName(QStringLiteral("Бригада %.2d"), 123),
            QStringLiteral("Бригада 123"));
        QCOMPARE(TFormEmployees::TeamName(QStringLiteral("%s-я бригада"), 7),
            QStringLiteral("7-я бригада"));
    }

    void teamFilterItemFollowsThePanel()
    {
        QVERIFY(start(urAdministrator));
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        const TKDbFilterItemDef *item = w->FilterItem(QStringLiteral("id_teams"));
        QVERIFY(item);
        QVERIFY(!item->Enabled);
        w->ExecuteAction(w->TreeVisible);
        QVERIFY(w->FilterItem(QStringLiteral("id_teams"))->Enabled);
        // The category item is in force by default and lists the visible categories.
        const TKDbFilterItemDef *cats = w->FilterItem(QStringLiteral("id_categories"));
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
        QVERIFY(w->KDbEditor->CanOpen(true));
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
        const int rec = w->Employees->RecNo() - 1;
        TKField *states = w->Employees->FieldByName(QStringLiteral("states"));
        TKField *fio = w->Employees->FieldByName(QStringLiteral("fio"));
        TCellFont font;
        QColor background(Qt::white);
        w->DbGrid->OnGetCellParams(*w->DbGrid, states, rec, font, background, false, false);
        QCOMPARE(background, QColor(255, 255, 0)); // 65535 is yellow as BGR
        QCOMPARE(font.Color, QColor(255, 0, 0));
        QVERIFY(font.Font.bold() && font.Font.italic());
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
        QCoreApplication::processEvents();
        QVERIFY(KTest::SaveScreenshot(
            m_main->grab().toImage(), m_folder->path(), QStringLiteral("employees.png")));
    }
};

KADRIX_DB_TEST_MAIN(TestEmployees)
#include "tst_employees.moc"
