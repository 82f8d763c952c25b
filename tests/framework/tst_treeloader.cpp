// The tree loader and the tree editor over a table of teams and a table of their employees, on
// each backend: which rows become nodes and where, the load modes, the borrowed filters, and
// creating, editing, moving and deleting teams with the tree kept in step.

#include "../db/DbTestKit.h"
#include "AppHelpers.h"
#include "DialogTemplate.h"
#include "Exceptions.h"
#include "FormProgress.h"
#include "KDataSet.h"
#include "KDbTreeEditor.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "KelTreeView.h"

#include <QLineEdit>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(TTreeLoadMode)
Q_DECLARE_METATYPE(TEditMode)

namespace {

bool isEditing(const TKDataSet *ds)
{
    return ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
}

// Every node in pre-order as "id@depth" (items as "i<id>@depth").
QString outline(const TKTreeView &view)
{
    QStringList list;
    for (int i = 0; i < view.Count(); ++i) {
        const TKTreeNode *n = view.NodeByIndex(i);
        int depth = 0;
        for (const TKTreeNode *p = n->parent(); p; p = p->parent())
            ++depth;
        const QString prefix = TKTreeView::GetNodeType(n) == ntItem ? QStringLiteral("i")
                                                                    : QString();
        list << QStringLiteral("%1%2@%3").arg(prefix).arg(TKTreeView::GetNodeId(n)).arg(depth);
    }
    return list.join(QLatin1Char(' '));
}

} // namespace

// The dialog of a team: its name on one line, written back on OK.
class TTeamDialog : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TTeamDialog(QWidget *parent)
        : TDialogTemplate(parent)
    {
        setObjectName(QStringLiteral("TTeamDialog"));
        auto *layout = new QVBoxLayout(ClientArea());
        Name = new QLineEdit(ClientArea());
        Name->setObjectName(QStringLiteral("edName"));
        layout->addWidget(Name);
    }
    void Bind(TKDataSet *dataSet)
    {
        m_dataSet = dataSet;
        Name->setText(dataSet->FieldByName(QStringLiteral("name"))->AsString());
    }
    bool CheckDialogValues() override
    {
        if (m_dataSet && isEditing(m_dataSet))
            m_dataSet->FieldByName(QStringLiteral("name"))->SetAsString(Name->text());
        return true;
    }
    QLineEdit *Name = nullptr; // owned by the dialog

private:
    TKDataSet *m_dataSet = nullptr; // not owned
};

class TestTreeLoader : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::ReportRecorder> m_reports;
    std::unique_ptr<QWidget> m_form;
    TKTreeView *m_tree = nullptr;           // owned by m_form
    TKTable *m_teams = nullptr;             // owned by m_form
    TKTable *m_employees = nullptr;         // owned by m_form
    TKDbTreeEditor *m_groups = nullptr;     // owned by m_form
    TKDbTreeEditor *m_items = nullptr;      // owned by m_form
    TKDbTreeLoader *m_loader = nullptr;     // owned by m_form
    QList<TEditMode> m_denied;
    QStringList m_updates; // OnAfterUpdateNode as "id:mode"

    void exec(const QString &sql) { m_conn->Execute(sql, 30); }

    QString teamsInDb()
    {
        TKQuery q;
        q.SetConnection(m_conn.get());
        q.SetSQL(QStringLiteral("SELECT id, owner_id, name FROM teams ORDER BY id"));
        q.Open();
        QStringList list;
        for (q.First(); !q.Eof(); q.Next())
            list << QStringLiteral("%1:%2:%3").arg(q.Field(0)->AsString(), q.Field(1)->AsString(),
                                                   q.Field(2)->AsString());
        return list.join(QLatin1Char(' '));
    }

    // rows "id:owner:name[:notes]", owner empty for null
    void createTables(const QString &teams, const QString &employees)
    {
        exec(QStringLiteral("CREATE TABLE teams (id INTEGER NOT NULL PRIMARY KEY, "
                            "owner_id INTEGER, name VARCHAR(64) NOT NULL, notes VARCHAR(255))"));
        exec(QStringLiteral("CREATE TABLE employees (id INTEGER NOT NULL PRIMARY KEY, "
                            "id_teams INTEGER NOT NULL, fio VARCHAR(128) NOT NULL)"));
        for (const QString &row : teams.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList p = row.split(u':');
            m_conn->Execute(
                QStringLiteral("INSERT INTO teams (id, owner_id, name, notes) VALUES (?, ?, ?, ?)"),
                30,
                { p[0].toInt(), p[1].isEmpty() ? QVariant() : QVariant(p[1].toInt()), p[2],
                  p.size() > 3 ? QVariant(p[3]) : QVariant() });
        }
        for (const QString &row : employees.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList p = row.split(u':');
            m_conn->Execute(
                QStringLiteral("INSERT INTO employees (id, id_teams, fio) VALUES (?, ?, ?)"), 30,
                { p[0].toInt(), p[1].toInt(), p[2] });
        }
    }

    void createWindow()
    {
        m_form = std::make_unique<QWidget>();
        m_form->setWindowTitle(QStringLiteral("Бригады"));
        auto *layout = new QVBoxLayout(m_form.get());
        m_tree = new TKTreeView(m_form.get());
        m_tree->setObjectName(QStringLiteral("TreeView"));
        layout->addWidget(m_tree);

        m_teams = new TKTable(m_form.get());
        m_teams->setObjectName(QStringLiteral("teams"));
        m_teams->SetConnection(m_conn.get());
        m_teams->SetTableName(QStringLiteral("teams"));
        m_teams->SetIndexFieldNames(QStringLiteral("id"));
        m_employees = new TKTable(m_form.get());
        m_employees->setObjectName(QStringLiteral("employees"));
        m_employees->SetConnection(m_conn.get());
        m_employees->SetTableName(QStringLiteral("employees"));
        m_employees->SetIndexFieldNames(QStringLiteral("id"));
        m_teams->SetTag(20);
        m_employees->SetTag(21);

        auto newKey = [this](TKDbCustomEditor *editor, int &value) {
            TKQuery q;
            q.SetConnection(m_conn.get());
            q.SetSQL(QStringLiteral("SELECT MAX(id) FROM ") + editor->DataSet()->objectName());
            q.Open();
            value = q.Field(0)->AsInteger() + 1;
        };
        m_groups = new TKDbTreeEditor(m_form.get());
        m_groups->setObjectName(QStringLiteral("GroupsEditor"));
        m_groups->SetDataSet(m_teams);
        m_groups->SetKeyFieldName(QStringLiteral("id"));
        m_groups->SetOwnerFieldName(QStringLiteral("owner_id"));
        m_groups->SetNameFieldName(QStringLiteral("name"));
        m_groups->SetNotesFieldName(QStringLiteral("notes"));
        m_groups->SetNrmImage(1);
        m_groups->SetSelImage(2);
        m_groups->OnGetNewKey = newKey;
        m_groups->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &cls) {
            cls = EditorClassOf<TTeamDialog>();
        };
        m_groups->OnBeforeShowEditor = [this](TKDbCustomEditor *, QDialog *editor, TEditMode,
                                              int, bool &) {
            static_cast<TTeamDialog *>(editor)->Bind(m_teams);
        };
        m_groups->OnAfterUpdateNode = [this](TKDbTreeEditor *, TKTreeNode *node, TEditMode mode) {
            m_updates << QStringLiteral("%1:%2").arg(TKTreeView::GetNodeId(node)).arg(int(mode));
        };

        m_items = new TKDbTreeEditor(m_form.get());
        m_items->setObjectName(QStringLiteral("ItemsEditor"));
        m_items->SetDataSet(m_employees);
        m_items->SetKeyFieldName(QStringLiteral("id"));
        m_items->SetOwnerFieldName(QStringLiteral("id_teams"));
        m_items->SetNameFieldName(QStringLiteral("fio"));

        m_loader = new TKDbTreeLoader(m_form.get());
        m_loader->setObjectName(QStringLiteral("TreeLoader"));
        m_loader->SetTreeView(m_tree);
        m_loader->SetGroupsEditor(m_groups);
        m_loader->SetItemsEditor(m_items);
        m_loader->SetRootText(QStringLiteral("Все бригады"));
        m_loader->SetShowIndicator(pmNone);
        m_loader->OnGetEditRights = [this](TKDbTreeLoader *, TNodeType, TEditMode mode,
                                           bool &enable) {
            if (m_denied.contains(mode))
                enable = false;
        };
        m_form->resize(320, 400);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // False (with the reason logged) when the database is not there.
    bool setUp(const QString &teams, const QString &employees = QString())
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        if (!m_db->isValid()) {
            qWarning("%s", qPrintable(m_db->error()));
            return false;
        }
        m_conn = KTest::OpenConnection(*m_db);
        m_reports = std::make_unique<KTest::ReportRecorder>();
        createTables(teams, employees);
        createWindow();
        return !QTest::currentTestFailed();
    }

private Q_SLOTS:
    void cleanup()
    {
        m_form.reset();
        m_reports.reset();
        m_conn.reset();
        m_db.reset();
        m_denied.clear();
        m_updates.clear();
        ResetWait();
    }

    void whichTeamsLoadWhere_data()
    {
        QTest::addColumn<QString>("ownerField");
        QTest::addColumn<QString>("rootText");
        QTest::addColumn<QString>("teams");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("rootKeys");
        const QString teams = QStringLiteral(
            "1:0:Север 2::Юг 3:1:Лесная 4:99:Потерянная 5:4:Под_потерянной 6:3:Озерная");
        QTest::newRow("owner 0 and null are top, a dangling owner is left out")
            << "owner_id" << "Все бригады" << teams << "-1@0 1@1 3@2 6@3 2@1" << "1,3,6,2";
        QTest::newRow("no owner field: flat under the root")
            << "" << "Все бригады" << teams << "-1@0 1@1 2@1 3@1 4@1 5@1 6@1"
            << "1,2,3,4,5,6";
        QTest::newRow("owner field not an integer: flat")
            << "name" << "Все бригады" << teams << "-1@0 1@1 2@1 3@1 4@1 5@1 6@1"
            << "1,2,3,4,5,6";
        QTest::newRow("without a root the top teams are top nodes")
            << "owner_id" << "" << teams << "1@0 3@1 6@2 2@0" << "";
        QTest::newRow("no root and no teams: empty") << "owner_id" << "" << "" << "" << "";
        QTest::newRow("a team owning itself never shows")
            << "owner_id" << "Все бригады" << "1:0:Север 2:2:Сама" << "-1@0 1@1" << "1";
    }
    void whichTeamsLoadWhere()
    {
        QFETCH(QString, ownerField);
        QFETCH(QString, rootText);
        QFETCH(QString, teams);
        QFETCH(QString, tree);
        QFETCH(QString, rootKeys);
        QVERIFY(setUp(teams));
        m_groups->SetOwnerFieldName(ownerField);
        m_loader->SetRootText(rootText);
        m_loader->SetLoadMode(lmGroups);
        m_tree->SetSortMode(stRecordId);
        QVERIFY(m_loader->LoadTree());
        QCOMPARE(outline(*m_tree), tree);
        if (!rootText.isEmpty())
            QCOMPARE(m_tree->GetNodeKeys(m_tree->RootNode(), ntFlag(ntGroup)), rootKeys);
        // a branch that is not there lists the empty value
        QCOMPARE(m_tree->GetNodeKeys(m_tree->FindNode(ntFlag(ntGroup), 999), ntFlag(ntGroup)),
                 QStringLiteral("-1"));
        QCOMPARE(m_reports->count(), 0);
    }

    void idListsOfBranches()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север 2::Юг 3:1:Лесная 4:3:Озерная 5:2:Степная")));
        m_loader->SetLoadMode(lmGroups);
        QVERIFY(m_loader->LoadTree());
        TKTreeNode *north = m_tree->FindNode(ntFlag(ntGroup), 1);
        QCOMPARE(m_tree->GetNodeKeys(north, ntFlag(ntGroup)), QStringLiteral("1,3,4"));
        m_tree->SetListRootOnly(true);
        QCOMPARE(m_tree->GetNodeKeys(north, ntFlag(ntGroup)), QStringLiteral("1"));
        QCOMPARE(m_tree->GetNodeKeys(m_tree->RootNode(), ntFlag(ntGroup)),
                 QStringLiteral("1,3,4,2,5"));
    }

    void itemsHangUnderTheirTeams()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север:основная 2:0:Юг 3:1:Лесная"),
              QStringLiteral("11:1:Яковлев 12:1:Абрамов 13:3:Белов 14:77:Без_бригады")));
        m_loader->SetLoadMode(lmAll);
        m_tree->SetSortMode(stTypeName);
        QVERIFY(m_loader->LoadTree());
        // groups before items at each level, each sorted by text
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 i13@3 i12@2 i11@2 2@1"));
        QCOMPARE(m_tree->FindNode(ntFlag(ntGroup), 1)->text(0),
                 QStringLiteral("Север (основная)"));
        QCOMPARE(m_tree->FindNode(ntFlag(ntItem), 12)->text(0), QStringLiteral("Абрамов"));
        QCOMPARE(m_tree->NodeNrmImage(m_tree->FindNode(ntFlag(ntGroup), 2)), 1);
        QCOMPARE(m_tree->NodeSelImage(m_tree->FindNode(ntFlag(ntGroup), 2)), 2);
        // the root expands one level after the load
        QVERIFY(m_tree->RootNode()->isExpanded());
        QVERIFY(!m_tree->FindNode(ntFlag(ntGroup), 1)->isExpanded());
        QCOMPARE(m_loader->CountNodes(), 1 + 3 + 4);
    }

    void loadModes_data()
    {
        QTest::addColumn<TTreeLoadMode>("mode");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QStringList>("asked"); // what OnCheckLoadNode was asked, "type:id"
        QTest::newRow("all") << lmAll << "-1@0 1@1 3@2 i13@3 i11@2 2@1" << QStringList();
        QTest::newRow("groups") << lmGroups << "-1@0 1@1 3@2 2@1" << QStringList();
        // the handler refuses group 3 and item 11
        QTest::newRow("all, asked") << lmAllParam << "-1@0 1@1 2@1"
                                    << QStringList { "2:1", "2:3", "3:11", "2:2" };
        QTest::newRow("groups, asked")
            << lmGroupsParam << "-1@0 1@1 2@1" << QStringList { "2:1", "2:3", "2:2" };
        QTest::newRow("items asked")
            << lmItemsParam << "-1@0 1@1 3@2 i13@3 2@1" << QStringList { "3:13", "3:11" };
    }
    void loadModes()
    {
        QFETCH(TTreeLoadMode, mode);
        QFETCH(QString, tree);
        QFETCH(QStringList, asked);
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная"),
              QStringLiteral("11:1:Яковлев 13:3:Белов")));
        QStringList seen;
        m_loader->OnCheckLoadNode = [&](TKDbTreeLoader *, TTreeLoadMode, TNodeType type, int id,
                                        bool &load) {
            seen << QStringLiteral("%1:%2").arg(int(type)).arg(id);
            if ((type == ntGroup && id == 3) || (type == ntItem && id == 11))
                load = false;
        };
        m_loader->SetLoadMode(mode);
        m_tree->SetSortMode(stTypeId);
        QVERIFY(m_loader->LoadTree());
        QCOMPARE(outline(*m_tree), tree);
        QCOMPARE(seen, asked);
    }

    void filtersAreBorrowedAndGivenBack()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная")));
        m_teams->Open();
        m_teams->SetFilter(QStringLiteral("[id]<>3"));
        m_teams->SetFiltered(true);
        m_loader->SetLoadMode(lmGroups);
        m_loader->SetShowIndicator(pmAlways);
        QVERIFY(m_loader->LoadTree());
        QVERIFY(m_tree->FindNode(ntFlag(ntGroup), 3));
        QCOMPARE(m_teams->Filter(), QStringLiteral("[id]<>3"));
        QVERIFY(m_teams->Filtered());
        QCOMPARE(m_teams->RecordCount(), 2);
        QVERIFY(!m_teams->ControlsDisabled());
        QVERIFY(!ProgressShown());
        // rebuilding one branch leaves them as they are too
        m_loader->FillNode(m_tree->FindNode(ntFlag(ntGroup), 1));
        QVERIFY(m_tree->FindNode(ntFlag(ntGroup), 3));
        QVERIFY(m_teams->Filtered());
        QCOMPARE(m_teams->RecordCount(), 2);
    }

    void failedLoadGivesBackFiltersAndProgress()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север")));
        m_teams->SetFilter(QStringLiteral("[id]>0"));
        m_teams->SetFiltered(true);
        m_loader->SetShowIndicator(pmAlways);
        m_loader->OnOpenDataSets = [](TKDbTreeLoader *, bool &) {
            throw EDatabaseError(QStringLiteral("Соединение с сервером потеряно"));
        };
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_loader->LoadTree());
        QVERIFY(!ProgressShown());
        QCOMPARE(m_teams->Filter(), QStringLiteral("[id]>0"));
        QVERIFY(m_teams->Filtered());
    }

    void nodeRights_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<QList<TEditMode>>("denied");
        QTest::addColumn<QString>("rights"); // insert group, insert item, edit, move, delete
        QTest::newRow("leaf team") << 3 << QList<TEditMode>() << "11111";
        QTest::newRow("team with children is not deleted") << 1 << QList<TEditMode>() << "11110";
        QTest::newRow("root: only new teams") << -1 << QList<TEditMode>() << "10000";
        QTest::newRow("moving refused") << 3 << QList<TEditMode> { etMove } << "11101";
        QTest::newRow("inserting refused") << 3 << QList<TEditMode> { etInsert } << "00111";
    }
    void nodeRights()
    {
        QFETCH(int, node);
        QFETCH(QList<TEditMode>, denied);
        QFETCH(QString, rights);
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная")));
        m_loader->SetLoadMode(lmGroups);
        QVERIFY(m_loader->LoadTree());
        m_denied = denied;
        TKTreeNode *n = m_tree->FindNode(ntFlag(ntRoot) | ntFlag(ntGroup), node);
        m_loader->SetLoadMode(lmAll);
        QString got;
        got += m_loader->CanInsertNode(n, ntGroup, true) ? u'1' : u'0';
        got += m_loader->CanInsertNode(n, ntItem, true) ? u'1' : u'0';
        got += m_loader->CanEditNode(n, true) ? u'1' : u'0';
        got += m_loader->CanMoveNode(n, true) ? u'1' : u'0';
        got += m_loader->CanDeleteNode(n, true) ? u'1' : u'0';
        QCOMPARE(got, rights);
        m_loader->SetEnableParentNodeDelete(true);
        QCOMPARE(m_loader->CanDeleteNode(m_tree->FindNode(ntFlag(ntGroup), 1), false), true);
    }

    void editingTeamsKeepsTheTreeInStep()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная")));
        m_loader->SetLoadMode(lmGroups);
        m_tree->SetSortMode(stRecordId);
        QVERIFY(m_loader->LoadTree());
        KTest::ModalAnswerer answers;

        // a new team under Север
        answers.enqueue([](QWidget *modal) {
            auto *dialog = qobject_cast<TTeamDialog *>(modal);
            if (!dialog)
                qobject_cast<QDialog *>(modal)->reject();
            QVERIFY2(dialog, modal->metaObject()->className());
            dialog->Name->clear();
            KTest::ModalAnswerer::typeText(dialog->Name, QStringLiteral("Речная"));
            dialog->OkBtn->click();
        });
        QVERIFY(m_loader->InsertTreeNode(m_tree->FindNode(ntFlag(ntGroup), 1), ntGroup));
        QVERIFY(answers.waitDone());
        QCOMPARE(teamsInDb(), QStringLiteral("1::Север 2::Юг 3:1:Лесная 4:1:Речная")
                                  .replace(QStringLiteral("1::"), QStringLiteral("1:0:"))
                                  .replace(QStringLiteral("2::"), QStringLiteral("2:0:")));
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 4@2 2@1"));
        QCOMPARE(TKTreeView::GetNodeId(m_tree->Selected()), 4);
        QCOMPARE(m_tree->Selected()->text(0), QStringLiteral("Речная"));

        // renamed, and its owner changed meanwhile: the node follows
        m_groups->OnBeforePost = [](TKDbCustomEditor *editor, QDialog *, const TRecordData *,
                                    const TRecordData *, TEditMode, int, bool &) {
            editor->DataSet()->FieldByName(QStringLiteral("owner_id"))->SetAsInteger(2);
        };
        answers.enqueue([](QWidget *modal) {
            auto *dialog = qobject_cast<TTeamDialog *>(modal);
            if (!dialog)
                qobject_cast<QDialog *>(modal)->reject();
            QVERIFY(dialog);
            dialog->Name->clear();
            KTest::ModalAnswerer::typeText(dialog->Name, QStringLiteral("Горная"));
            dialog->OkBtn->click();
        });
        QVERIFY(m_loader->EditTreeNode(m_tree->FindNode(ntFlag(ntGroup), 4), true));
        QVERIFY(answers.waitDone());
        m_groups->OnBeforePost = nullptr;
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 2@1 4@2"));
        QCOMPARE(m_tree->FindNode(ntFlag(ntGroup), 4)->text(0), QStringLiteral("Горная"));

        // Лесная moves to the root: its owner is cleared
        QVERIFY(m_loader->MoveTreeNode(m_tree->FindNode(ntFlag(ntGroup), 3), m_tree->RootNode()));
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 2@1 4@2 3@1"));
        QVERIFY(teamsInDb().contains(QStringLiteral("3::Лесная")));
        // a team cannot move into its own branch
        QVERIFY(!m_loader->MoveTreeNode(m_tree->FindNode(ntFlag(ntGroup), 2),
                                        m_tree->FindNode(ntFlag(ntGroup), 4)));

        // Юг has a child and is not deleted; Горная is, after the question
        QVERIFY(!m_loader->DeleteTreeNode(m_tree->FindNode(ntFlag(ntGroup), 2), true));
        answers.press(QMessageBox::Yes);
        QVERIFY(m_loader->DeleteTreeNode(m_tree->FindNode(ntFlag(ntGroup), 4), true));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().last().text, QStringLiteral("Удалить выделенную запись?"));
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 2@1 3@1"));
        QCOMPARE(TKTreeView::GetNodeId(m_tree->Selected()), 2);
        QVERIFY(!teamsInDb().contains(QStringLiteral("Горная")));
        QCOMPARE(m_updates, (QStringList { "4:1", "4:3", "3:6" }));
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->count(), 0);
        QCOMPARE(WaitCount(), 0);
        m_form->grab().save(QStringLiteral("/tmp/h15shots/teams.png"));
    }

    void cancelledInsertAddsNoNode()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север")));
        m_loader->SetLoadMode(lmGroups);
        QVERIFY(m_loader->LoadTree());
        KTest::ModalAnswerer answers;
        answers.reject();
        QVERIFY(!m_loader->InsertTreeNode(m_tree->RootNode(), ntGroup));
        QVERIFY(answers.waitDone());
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1"));
        QCOMPARE(teamsInDb(), QStringLiteral("1:0:Север"));
        QCOMPARE(WaitCount(), 0);
    }

    void nodeErrors()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север"), QStringLiteral("11:1:Яковлев")));
        m_loader->SetLoadMode(lmGroups);
        QVERIFY(m_loader->LoadTree());
        try {
            m_loader->EditTreeNode(nullptr, true);
            QFAIL("no error without a node");
        } catch (const EKDbEditorError &e) {
            QCOMPARE(e.message(), QStringLiteral("TreeLoader: Не указан редактируемый элемент!"));
        }
        // the root has a node record but no editor
        try {
            m_loader->EditTreeNode(m_tree->RootNode(), true);
            QFAIL("no error for the root node");
        } catch (const EKDbEditorError &e) {
            QCOMPARE(e.message(), QStringLiteral("TreeLoader: Не определен редактор элементов!"));
        }
        m_loader->SetItemsEditor(nullptr);
        TKTreeNode *item = m_tree->AddNode(m_tree->FindNode(ntFlag(ntGroup), 1), ntItem,
                                           QStringLiteral("Яковлев"), -1, -1, 11);
        try {
            m_loader->DeleteTreeNode(item, false);
            QFAIL("no error for a missing editor");
        } catch (const EKDbEditorError &e) {
            QCOMPARE(e.message(), QStringLiteral("TreeLoader: Не определен редактор элементов!"));
        }
        // a node whose record is gone: the operation reports it and changes nothing
        TKTreeNode *ghost = m_tree->AddNode(m_tree->RootNode(), ntGroup, QStringLiteral("Нет"),
                                            -1, -1, 77);
        QVERIFY(!m_groups->EditNode(m_loader, ghost, true));
        QCOMPARE(m_reports->count(), 1);
        QCOMPARE(m_reports->all().first().Description, QStringLiteral("Ошибка редактирования записи!"));
        QCOMPARE(m_reports->all().first().ExceptMessage,
                 QStringLiteral("Запись с id=77 в наборе данных \"teams\" не найдена!"));
        QCOMPARE(WaitCount(), 0);
        // an item whose team is not in the tree cannot be placed
        m_loader->SetItemsEditor(m_items);
        m_employees->Open();
        exec(QStringLiteral("UPDATE employees SET id_teams = 5 WHERE id = 11"));
        m_employees->Requery();
        try {
            m_loader->RepositionNode(item);
            QFAIL("no error for an item without its team");
        } catch (const EKDbEditorError &e) {
            QCOMPARE(e.message(), QStringLiteral("Объект с id=5 в структуре данных не найден!"));
        }
    }
};

KADRIX_DB_TEST_MAIN(TestTreeLoader)
#include "tst_treeloader.moc"
