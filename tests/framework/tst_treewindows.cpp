// The tree-detail window over a table of teams and a table of their members, hosted as an MDI
// child of a database main window, on each backend: which members a team node shows (its
// branch, the root-only switch, the hidden panel, no teams at all), the panel switch and the
// stored tree settings, the node actions on the tree and the record actions on the grid with the
// tree kept in step, refresh and sorting without needless reloads, and the export texts.

#include "AppHelpers.h"
#include "Exceptions.h"
#include "FormDbEditor.h"
#include "FormTreeMove.h"
#include "GridTestKit.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbTreeEditor.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "KStatusBar.h"
#include "OpenChildForm.h"
#include "SqlHelpers.h"
#include "TmplTree.h"
#include "WindowTestKit.h"

#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolButton>

using KTest::ModalAnswerer;

namespace {

TKConnection *g_connection = nullptr; // the current test's, owned by the test object
// Nodes per slice of the tree load of the next window (0: by time) and its sort mode.
int g_sliceNodes = 0;
TSortMode g_sortMode = stTypeName;
// Unbinds the teams of the next window from the connection once their first rows are read,
// which ends their read there.
bool g_breakTeamsRead = false;

// Team 5 hangs under a team that does not exist; member 6 belongs to it, member 7 to no team.
const char *const kTeams[]
    = { "1::Север", "2:1:Север-1", "3:1:Север-2", "4:0:Юг", "5:99:Потерянная", "6:2:Север-1а" };
const char *const kMembers[] = { "1:1:Иванов", "2:2:Петров", "3:6:Сидоров", "4:3:Козлов",
    "5:4:Орлов", "6:5:Лисин", "7:0:Нулев" };

void CreateSchema(TKConnection &connection)
{
    connection.Execute(QStringLiteral("CREATE TABLE teams (id INTEGER NOT NULL PRIMARY KEY, "
                                      "owner_id INTEGER, name VARCHAR(64) NOT NULL, "
                                      "notes VARCHAR(255))"));
    connection.Execute(QStringLiteral("CREATE TABLE members (id INTEGER NOT NULL PRIMARY KEY, "
                                      "id_teams INTEGER NOT NULL, name VARCHAR(64) NOT NULL, "
                                      "notes VARCHAR(255))"));
    connection.Execute(
        QStringLiteral("CREATE TABLE ss_blockids (name VARCHAR(64) NOT NULL, "
                       "id INTEGER NOT NULL, reserved_at TIMESTAMP, workstation VARCHAR(128), "
                       "session VARCHAR(64), PRIMARY KEY (name, id))"));
    for (const char *row : kTeams) {
        const QStringList p = QString::fromUtf8(row).split(u':');
        connection.Execute(
            QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (?, ?, ?)"), 30,
            { p[0].toInt(), p[1].isEmpty() ? QVariant() : QVariant(p[1].toInt()), p[2] });
    }
    for (const char *row : kMembers) {
        const QStringList p = QString::fromUtf8(row).split(u':');
        connection.Execute(
            QStringLiteral("INSERT INTO members (id, id_teams, name) VALUES (?, ?, ?)"), 30,
            { p[0].toInt(), p[1].toInt(), p[2] });
    }
}

QVariant Scalar(const QString &sql)
{
    TKQuery *query = OpenQuery(g_connection, sql, 30);
    const QVariant value = query->IsEmpty() ? QVariant() : query->Field(0)->AsVariant();
    FreeQuery(query);
    return value;
}

// The register of teams and their members.
class TFormTestTeams : public TDbTreeQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormTestTeams(QWidget *parent = nullptr)
        : TDbTreeQueryTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestTeams"));
        setWindowTitle(QStringLiteral("Состав бригад"));
        SetTreeCaption(QStringLiteral("Бригады"));

        tbTeams = new TKTable(this);
        tbTeams->setObjectName(QStringLiteral("teams"));
        tbTeams->SetConnection(g_connection);
        tbTeams->SetTableName(QStringLiteral("teams"));
        tbTeams->SetIndexFieldNames(QStringLiteral("id"));
        qrMembers = new TKQuery(this);
        qrMembers->setObjectName(QStringLiteral("members"));
        qrMembers->SetConnection(g_connection);
        qrMembers->AfterOpen = [this](TKDataSet &) { ++detailOpens; };
        SetDataSet(qrMembers);

        const auto dialog = [](TKDbCustomEditor *, TEditorClass &editorClass) {
            editorClass = EditorClassOf<TFormDbEditor>();
        };
        KDbEditor->SetOwnerFieldName(QStringLiteral("id_teams"));
        KDbEditor->SetCheckTags(false);
        KDbEditor->OnGetEditorClass = dialog;
        GroupsEditor->SetDataSet(tbTeams);
        GroupsEditor->SetCheckTags(false);
        GroupsEditor->OnGetEditorClass = dialog;
        TreeLoader->SetRootText(QStringLiteral("Все бригады"));
        TreeLoader->OnOpenDataSets = [this](TKDbTreeLoader *, bool &Completed) {
            Completed = OpenDataSetAndLookups(nullptr, tbTeams, true, 0);
        };
        TreeLoader->OnCloseDataSets = [this](TKDbTreeLoader *) { tbTeams->Close(); };
        TreeLoader->SetSliceNodes(g_sliceNodes);
        TreeView->SetSortMode(g_sortMode);
        if (g_breakTeamsRead) {
            tbTeams->SetReadBlockRows(5);
            tbTeams->AfterOpen = [](TKDataSet &ds) { ds.SetConnection(nullptr); };
        }
    }

    bool OpenDetail(bool TreeShown, TKTreeNode *Node) override
    {
        return BuildDetailQuery(TreeShown, Node, 0);
    }
    void TreeVisibleChanged(bool Visible) override { visibility << Visible; }

    TKTable *tbTeams;
    TKQuery *qrMembers;
    int detailOpens = 0;
    QList<bool> visibility;
};

QList<int> MemberIds(TKDataSet *ds)
{
    QList<int> ids;
    for (int i = 0; i < ds->RecordCount(); ++i)
        ids << ds->FieldByName(QStringLiteral("id"))->ValueAt(i).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every node in pre-order as "id@depth" (the root as "r@0").
QString Outline(const TKTreeView *view)
{
    QStringList list;
    for (int i = 0; i < view->Count(); ++i) {
        const TKTreeNode *n = view->NodeByIndex(i);
        int depth = 0;
        for (const TKTreeNode *p = n->parent(); p; p = p->parent())
            ++depth;
        list << (TKTreeView::GetNodeType(n) == ntRoot
                ? QStringLiteral("r@0")
                : QStringLiteral("%1@%2").arg(TKTreeView::GetNodeId(n)).arg(depth));
    }
    return list.join(u' ');
}

// Every node in pre-order as "text@depth".
QString NamedOutline(const TKTreeView *view)
{
    QStringList list;
    for (int i = 0; i < view->Count(); ++i) {
        const TKTreeNode *n = view->NodeByIndex(i);
        int depth = 0;
        for (const TKTreeNode *p = n->parent(); p; p = p->parent())
            ++depth;
        list << QStringLiteral("%1@%2").arg(n->text(0)).arg(depth);
    }
    return list.join(u' ');
}

// Teams of every kind of name, each under an existing team or at the top; team 5, whose owner
// does not exist, is gone (its member 6 stays, belonging to no team in the tree).
const char *const kMoreTeams[] = { "10::альфа", "11:1:Яблоко", "12:1:яблоко", "13:1:ёлка",
    "14:1:Ель", "15:4:елка", "16::Бета", "17:16:abc", "18:16:Abc", "19:16:10", "20:16:9",
    "21:2:а-б", "22:2:аб", "23::Альфа", "24:4:Юг-2", "25::Ёж", "26::Аз" };

void MakeWholeTree()
{
    g_connection->Execute(QStringLiteral("DELETE FROM teams WHERE id = 5"));
    for (const char *row : kMoreTeams) {
        const QStringList p = QString::fromUtf8(row).split(u':');
        g_connection->Execute(
            QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (?, ?, ?)"), 30,
            { p[0].toInt(), p[1].isEmpty() ? QVariant() : QVariant(p[1].toInt()), p[2] });
    }
}

// The tree of the teams table as the window shows it, computed on its own: the root, then each
// team's sub-teams in the sort mode's order (names in the locale's order, equal ones in the
// order of their ids).
QString ExpectedOutline(TSortMode mode)
{
    struct TTeam
    {
        int id;
        int owner;
        QString name;
    };
    QList<TTeam> teams;
    TKQuery *q = OpenQuery(
        g_connection, QStringLiteral("SELECT id, owner_id, name FROM teams ORDER BY id"), 30);
    for (q->First(); !q->Eof(); q->Next())
        teams.append({ q->Field(0)->AsInteger(),
            q->Field(1)->IsNull() ? 0 : q->Field(1)->AsInteger(), q->Field(2)->AsString() });
    FreeQuery(q);
    QStringList out { QStringLiteral("Все бригады@0") };
    std::function<void(int, int)> add = [&](int owner, int depth) {
        QList<TTeam> children;
        for (const TTeam &t : teams)
            if (t.owner == owner)
                children << t;
        std::stable_sort(children.begin(), children.end(), [mode](const TTeam &a, const TTeam &b) {
            if (mode == stRecordId || mode == stTypeId)
                return a.id < b.id;
            if (mode == stNone)
                return false;
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
        for (const TTeam &t : children) {
            out << QStringLiteral("%1@%2").arg(t.name).arg(depth);
            add(t.id, depth + 1);
        }
    };
    add(0, 1);
    return out.join(u' ');
}

// Types a name into the record dialog and presses OK.
ModalAnswerer::Action EnterName(const QString &name)
{
    return [name](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbEditor *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->deName->setFocus();
        dialog->deName->selectAll();
        QTest::keyClick(dialog->deName, Qt::Key_Backspace);
        ModalAnswerer::typeText(dialog->deName, name);
        dialog->OkBtn->click();
    };
}

// Sets the owner of the record in the dialog's dataset and presses OK.
ModalAnswerer::Action SetOwner(int owner)
{
    return [owner](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbEditor *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->DataSource->DataSet()->FieldByName(QStringLiteral("id_teams"))->SetAsInteger(owner);
        dialog->OkBtn->click();
    };
}

// Picks the node with the id in the move dialog (recording the ids it offered) and presses OK.
ModalAnswerer::Action PickTarget(int id, QString *offered = nullptr)
{
    return [id, offered](QWidget *modal) {
        auto *dialog = qobject_cast<TFormTreeMove *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        if (offered)
            *offered = Outline(dialog->TreeView);
        TKTreeNode *node = dialog->TreeView->FindNode(ntFlag(ntGroup) | ntFlag(ntRoot), id);
        if (!KTest::ClickNode(dialog->TreeView, node) || !dialog->OkBtn->isEnabled()) {
            dialog->CancelBtn->click();
            return;
        }
        dialog->OkBtn->click();
    };
}

// Clicks the nodes with the ids in the move dialog one after another and records, after each
// click, whether OK may be pressed; then cancels.
ModalAnswerer::Action ProbeTargets(QList<int> ids, QList<bool> *okEnabled)
{
    return [ids, okEnabled](QWidget *modal) {
        auto *dialog = qobject_cast<TFormTreeMove *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        for (int id : ids) {
            TKTreeNode *node = dialog->TreeView->FindNode(ntFlag(ntGroup) | ntFlag(ntRoot), id);
            const bool clicked = KTest::ClickNode(dialog->TreeView, node);
            *okEnabled << (clicked && dialog->OkBtn->isEnabled());
        }
        dialog->CancelBtn->click();
    };
}

} // namespace

class TestTreeWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    std::unique_ptr<KTest::TTestMainForm> m_main;

    TFormTestTeams *openTeams()
    {
        return qobject_cast<TFormTestTeams *>(
            OpenChildForm(FormClassOf<TFormTestTeams>(), 0, true, 0));
    }

    void closeWindow(TFormTestTeams *w)
    {
        QPointer<TFormTestTeams> guard(w);
        w->MdiSubWindow()->close();
        QTRY_VERIFY(guard.isNull());
    }

    void selectTeam(TFormTestTeams *w, int id)
    {
        QVERIFY2(
            KTest::SelectGroup(w->TreeView, id), qPrintable(QStringLiteral("team %1").arg(id)));
    }

    void focusTree(TFormTestTeams *w) { QVERIFY(KTest::FocusInMain(m_main.get(), w->TreeView)); }

    // Clicks the team's item in the tree as a person does: it becomes selected and the tree
    // gets the focus.
    void clickTeam(TFormTestTeams *w, int id)
    {
        TKTreeNode *node = w->TreeView->FindNode(ntFlag(ntGroup), id);
        QVERIFY2(node, qPrintable(QStringLiteral("team %1").arg(id)));
        QApplication::setActiveWindow(m_main.get());
        w->TreeView->scrollToItem(node);
        const QRect rect = w->TreeView->visualItemRect(node);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(w->TreeView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QCOMPARE(w->TreeView->Selected(), node);
        QVERIFY(w->TreeView->hasFocus());
    }

    void focusGrid(TFormTestTeams *w) { QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid)); }

    static int selectedId(const TFormTestTeams *w)
    {
        return TKTreeView::GetNodeId(w->TreeView->Selected());
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<KTest::TempProgramFolder>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        g_connection = m_conn.get();
        CreateSchema(*m_conn);
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    void cleanup()
    {
        g_sliceNodes = 0;
        g_sortMode = stTypeName;
        g_breakTeamsRead = false;
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        g_connection = nullptr;
        m_conn.reset();
        m_db.reset();
        m_folder.reset();
        QCOMPARE(WaitCount(), 0);
    }

    void treeShowsTeamsUnderTheRoot()
    {
        KTest::ReportRecorder reports;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        QVERIFY(w->TreeLoaded());
        // The dangling team 5 is left out; the root is expanded, the top node selected.
        QCOMPARE(Outline(w->TreeView), QStringLiteral("r@0 1@1 2@2 6@3 3@2 4@1"));
        QCOMPARE(w->TreeView->Selected(), w->TreeView->RootNode());
        QCOMPARE(w->TreeView->RootNode()->text(0), QStringLiteral("Все бригады"));
        QCOMPARE(w->ShownNodeIndex(), 0);
        QCOMPARE(w->TreeCaption(), QStringLiteral("Бригады"));
        QVERIFY(w->Splitter->isVisible());
        QCOMPARE(w->visibility, QList<bool> { true });
        QCOMPARE(reports.count(), 0);
    }

    void selectingANodeShowsItsBranch_data()
    {
        QTest::addColumn<int>("team"); // -1: the root
        QTest::addColumn<bool>("rootOnly");
        QTest::addColumn<QList<int>>("members");
        QTest::addColumn<QString>("condition");
        QTest::newRow("root") << -1 << false << QList<int> { 1, 2, 3, 4, 5 }
                              << QStringLiteral("(id_teams IN (1,2,6,3,4))");
        QTest::newRow("branch") << 1 << false << QList<int> { 1, 2, 3, 4 }
                                << QStringLiteral("(id_teams IN (1,2,6,3))");
        QTest::newRow("leaf") << 6 << false << QList<int> { 3 }
                              << QStringLiteral("(id_teams IN (6))");
        QTest::newRow("root only")
            << 1 << true << QList<int> { 1 } << QStringLiteral("(id_teams IN (1))");
        QTest::newRow("root only at the root") << -1 << true << QList<int> { 1, 2, 3, 4, 5 }
                                               << QStringLiteral("(id_teams IN (1,2,6,3,4))");
    }

    void selectingANodeShowsItsBranch()
    {
        QFETCH(int, team);
        QFETCH(bool, rootOnly);
        QFETCH(QList<int>, members);
        QFETCH(QString, condition);
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        if (rootOnly) {
            // The switch reads "including nested records" and is ticked while they are.
            w->UpdateActions();
            QVERIFY(w->TreeRootOnly->isChecked());
            w->ExecuteAction(w->TreeRootOnly);
            QVERIFY(w->TreeView->ListRootOnly());
            QVERIFY(!w->TreeRootOnly->isChecked());
        }
        if (team < 0) {
            selectTeam(w, 4);
            QVERIFY(KTest::ClickNode(w->TreeView, w->TreeView->RootNode()));
        } else {
            selectTeam(w, team);
        }
        QCOMPARE(MemberIds(w->qrMembers), members);
        QVERIFY2(w->qrMembers->SQL().contains(QStringLiteral("WHERE ") + condition),
            qPrintable(w->qrMembers->SQL()));
        QCOMPARE(w->ShownNodeIndex(), w->TreeView->GetNodeIndex(w->TreeView->Selected()));
    }

    void eachClickShowsTheClickedTeam()
    {
        // Given the window on the root, when teams are clicked one after another, then after
        // each click the grid shows that team's branch, not the one clicked before.
        KTest::ReportRecorder reports;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        const QList<QPair<int, QList<int>>> clicks = { { 4, { 5 } }, { 3, { 4 } }, { 6, { 3 } },
            { 2, { 2, 3 } }, { 4, { 5 } }, { 1, { 1, 2, 3, 4 } } };
        for (const auto &[team, members] : clicks) {
            selectTeam(w, team);
            QCOMPARE(selectedId(w), team);
            QCOMPARE(MemberIds(w->qrMembers), members);
            QCOMPARE(w->ShownNodeIndex(), w->TreeView->GetNodeIndex(w->TreeView->Selected()));
        }
        // The keyboard moves the same way: down from team 1 to its sub-team 2.
        focusTree(w);
        QTest::keyClick(w->TreeView, Qt::Key_Down);
        QCOMPARE(selectedId(w), 2);
        QCOMPARE(MemberIds(w->qrMembers), (QList<int> { 2, 3 }));
        QTest::keyClick(w->TreeView, Qt::Key_Up);
        QCOMPARE(selectedId(w), 1);
        QCOMPARE(MemberIds(w->qrMembers), (QList<int> { 1, 2, 3, 4 }));
        QCOMPARE(reports.count(), 0);
    }

    void clickedTeamDecidesTheNodeActions()
    {
        // Given an empty team shown, when a team with members is clicked, then the tree's delete
        // and properties act on the clicked team.
        ModalAnswerer answers;
        KTest::ReportRecorder reports;
        m_conn->Execute(QStringLiteral("DELETE FROM members WHERE id_teams = 4"));
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 4);
        QCOMPARE(w->qrMembers->RecordCount(), 0);
        selectTeam(w, 3);
        focusTree(w);
        w->UpdateActions();
        QVERIFY(!w->DetailEmpty());
        QVERIFY(!w->Delete->isEnabled());
        answers.enqueue(EnterName(QStringLiteral("Север-2б")));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QCOMPARE(Scalar(QStringLiteral("SELECT name FROM teams WHERE id = 3")).toString(),
            QStringLiteral("Север-2б"));
        QCOMPARE(Scalar(QStringLiteral("SELECT name FROM teams WHERE id = 4")).toString(),
            QStringLiteral("Юг"));
        QCOMPARE(reports.count(), 0);
        QCOMPARE(answers.unexpectedCount(), 0);
    }

    void moveDialogJudgesTheClickedTarget()
    {
        // Records go into a team, never into the root: OK follows each click in the dialog.
        ModalAnswerer answers;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 4);
        focusGrid(w);
        QList<bool> okEnabled;
        answers.enqueue(ProbeTargets({ 3, -1, 2, -1, 4 }, &okEnabled));
        w->ExecuteAction(w->Move);
        QVERIFY(answers.waitDone());
        QCOMPARE(okEnabled, (QList<bool> { true, false, true, false, true }));
        QCOMPARE(Scalar(QStringLiteral("SELECT id_teams FROM members WHERE id = 5")).toInt(), 4);
        // A team moves under the root or a team: both are targets there.
        focusTree(w);
        okEnabled.clear();
        answers.enqueue(ProbeTargets({ 1, -1 }, &okEnabled));
        w->ExecuteAction(w->Move);
        QVERIFY(answers.waitDone());
        QCOMPARE(okEnabled, (QList<bool> { true, true }));
        QCOMPARE(answers.unexpectedCount(), 0);
    }

    void loadEventsFireOncePerLoad()
    {
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        int before = 0;
        int after = 0;
        bool allow = true;
        w->TreeLoader->OnBeforeLoadTree = [&](TKDbTreeLoader *, bool &Completed) {
            ++before;
            Completed = allow;
        };
        w->TreeLoader->OnAfterLoadTree = [&](TKDbTreeLoader *, bool &) { ++after; };
        w->ExecuteAction(w->Refresh);
        QCOMPARE(before, 1);
        QCOMPARE(after, 1);
        QVERIFY(w->TreeLoaded());
        w->ExecuteAction(w->Refresh);
        QCOMPARE(before, 2);
        QCOMPARE(after, 2);
        // A refused load leaves the tree unloaded and fires nothing after it.
        allow = false;
        w->ExecuteAction(w->Refresh);
        QCOMPARE(before, 3);
        QCOMPARE(after, 2);
        QVERIFY(!w->TreeLoaded());
        w->TreeLoader->OnBeforeLoadTree = nullptr;
        w->TreeLoader->OnAfterLoadTree = nullptr;
    }

    void hiddenPanelShowsEveryRecordAndComesBackFromTheSettings()
    {
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 2);
        w->UpdateActions();
        QVERIFY(w->TreeVisible->isChecked());
        // The header's close button hides the panel: every member, teamless ones too.
        w->TreeCloseBtn->click();
        QVERIFY(!w->TreePanelVisible());
        QVERIFY(!w->Splitter->handle(1)->isVisible());
        QCOMPARE(MemberIds(w->qrMembers), (QList<int> { 1, 2, 3, 4, 5, 6, 7 }));
        QVERIFY(!w->qrMembers->SQL().contains(QStringLiteral("WHERE")));
        QCOMPARE(w->visibility.last(), false);
        w->UpdateActions();
        QVERIFY(!w->TreeVisible->isChecked());
        QVERIFY(!w->FindTree->isVisible());
        QVERIFY(!w->NewGroup->isEnabled());
        // The Data menu still offers the panel switch.
        QVERIFY(w->menuData->actions().contains(w->TreeVisible));
        closeWindow(w);

        // Opened again hidden: only the detail is loaded.
        w = openTeams();
        QVERIFY(w);
        QVERIFY(!w->TreePanelVisible());
        QVERIFY(!w->TreeLoaded());
        QCOMPARE(w->TreeView->Count(), 0);
        QCOMPARE(MemberIds(w->qrMembers).size(), 7);
        w->ExecuteAction(w->TreeVisible);
        QVERIFY(w->TreePanelVisible());
        QVERIFY(w->TreeLoaded());
        QCOMPARE(Outline(w->TreeView), QStringLiteral("r@0 1@1 2@2 6@3 3@2 4@1"));
        QCOMPARE(MemberIds(w->qrMembers), (QList<int> { 1, 2, 3, 4, 5 }));
        QCOMPARE(WaitCount(), 0);
    }

    void noTeamsGiveAnEmptyGrid()
    {
        m_conn->Execute(QStringLiteral("DELETE FROM teams"));
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        QCOMPARE(Outline(w->TreeView), QStringLiteral("r@0"));
        QVERIFY2(w->qrMembers->SQL().contains(QStringLiteral("(id_teams IN (-1))")),
            qPrintable(w->qrMembers->SQL()));
        QVERIFY(w->qrMembers->Active());
        QCOMPARE(w->qrMembers->RecordCount(), 0);
    }

    void storedTreeSettingsComeBack()
    {
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        w->ExecuteAction(w->SaveTreePosition);
        w->ExecuteAction(w->TreeSort_Id);
        w->ExecuteAction(w->EM_All);
        selectTeam(w, 3);
        QVERIFY(w->RestorePosition());
        QVERIFY(!w->RestoreExpMode());
        closeWindow(w);

        w = openTeams();
        QVERIFY(w);
        QVERIFY(w->RestorePosition());
        QCOMPARE(selectedId(w), 3);
        QCOMPARE(MemberIds(w->qrMembers), QList<int> { 4 });
        QCOMPARE(w->TreeView->SortMode(), stRecordId);
        // The expansion mode is kept only while its own switch is on.
        QCOMPARE(w->TreeView->AutoExpMode(), emRoot);
        w->ExecuteAction(w->SelectSaveEM);
        w->ExecuteAction(w->EM_Groups);
        closeWindow(w);
        w = openTeams();
        QVERIFY(w);
        QCOMPARE(w->TreeView->AutoExpMode(), emGroups);
    }

    void refreshSortingAndExpandingReloadOnlyWhenNeeded()
    {
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 6);
        const int index = w->TreeView->GetNodeIndex(w->TreeView->Selected());
        const int opens = w->detailOpens;
        // Sorting by name moves "Юг" nowhere but re-sorts; the detail stays.
        w->ExecuteAction(w->TreeSort_Name);
        QVERIFY(w->TreeSort_Name->isChecked());
        QCOMPARE(selectedId(w), 6);
        QCOMPARE(w->ShownNodeIndex(), w->TreeView->GetNodeIndex(w->TreeView->Selected()));
        w->ExecuteAction(w->ExpandAll);
        w->ExecuteAction(w->CollapseAll);
        QCOMPARE(w->detailOpens, opens);
        // Refresh selects the node at the same place again and reads the detail once.
        w->ExecuteAction(w->TreeSort_TypeName);
        selectTeam(w, 6);
        const int before = w->detailOpens;
        m_conn->Execute(
            QStringLiteral("INSERT INTO members (id, id_teams, name) VALUES (8, 6, 'Новиков')"));
        w->ExecuteAction(w->Refresh);
        QCOMPARE(w->TreeView->GetNodeIndex(w->TreeView->Selected()), index);
        QCOMPARE(MemberIds(w->qrMembers), (QList<int> { 3, 8 }));
        QCOMPARE(w->detailOpens, before + 1);
        QCOMPARE(WaitCount(), 0);
    }

    void groupOperationsKeepTheTreeInStep()
    {
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        focusTree(w);

        // A new team under the root, then a sub-team under it.
        answers.enqueue(EnterName(QStringLiteral("Восток")));
        w->ExecuteAction(w->NewGroup);
        QVERIFY(answers.waitDone());
        const int east
            = Scalar(QStringLiteral("SELECT id FROM teams WHERE name = 'Восток'")).toInt();
        QVERIFY(east > 6);
        QCOMPARE(
            Scalar(QStringLiteral("SELECT owner_id FROM teams WHERE id = %1").arg(east)).toInt(),
            0);
        QCOMPARE(selectedId(w), east);
        QCOMPARE(w->TreeView->Selected()->parent(), w->TreeView->RootNode());
        QCOMPARE(w->qrMembers->RecordCount(), 0);
        answers.enqueue(EnterName(QStringLiteral("Восток-1")));
        w->ExecuteAction(w->NewSubGroup);
        QVERIFY(answers.waitDone());
        const int east1
            = Scalar(QStringLiteral("SELECT id FROM teams WHERE name = 'Восток-1'")).toInt();
        QCOMPARE(
            Scalar(QStringLiteral("SELECT owner_id FROM teams WHERE id = %1").arg(east1)).toInt(),
            east);
        QCOMPARE(TKTreeView::GetNodeId(w->TreeView->Selected()->parent()), east);

        // Properties on the tree edits the team, not a member.
        selectTeam(w, 4);
        focusTree(w);
        answers.enqueue(EnterName(QStringLiteral("Юг-Запад")));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QCOMPARE(w->TreeView->Selected()->text(0), QStringLiteral("Юг-Запад"));
        QCOMPARE(Scalar(QStringLiteral("SELECT name FROM teams WHERE id = 4")).toString(),
            QStringLiteral("Юг-Запад"));

        // Moving team 1: the dialog offers neither it nor its branch.
        selectTeam(w, 1);
        focusTree(w);
        QString offered;
        answers.enqueue(PickTarget(4, &offered));
        w->ExecuteAction(w->Move);
        QVERIFY(answers.waitDone());
        QVERIFY2(!offered.contains(QStringLiteral("1@")) && !offered.contains(QStringLiteral("2@"))
                && !offered.contains(QStringLiteral("6@")),
            qPrintable(offered));
        QCOMPARE(Scalar(QStringLiteral("SELECT owner_id FROM teams WHERE id = 1")).toInt(), 4);
        QCOMPARE(TKTreeView::GetNodeId(w->TreeView->Selected()->parent()), 4);

        // A team with members cannot be deleted; an empty one can.
        selectTeam(w, 3);
        focusTree(w);
        w->UpdateActions();
        QVERIFY(!w->Delete->isEnabled());
        selectTeam(w, east1);
        focusTree(w);
        w->UpdateActions();
        QVERIFY(w->Delete->isEnabled());
        answers.press(QMessageBox::Yes);
        w->ExecuteAction(w->Delete);
        QVERIFY(answers.waitDone());
        QVERIFY(
            Scalar(QStringLiteral("SELECT count(*) FROM teams WHERE id = %1").arg(east1)).toInt()
            == 0);
        QVERIFY(!w->TreeView->FindNode(ntFlag(ntGroup), east1));
        // The detail follows the node that took the deleted one's place.
        QCOMPARE(w->ShownNodeIndex(), w->TreeView->GetNodeIndex(w->TreeView->Selected()));
        QCOMPARE(reports.count(), 0);
        QCOMPARE(answers.unexpectedCount(), 0);
    }

    // Whether a team may go is asked of the database: the grid may show none of its members
    // because a quick-search text hides them, and another workstation may have added a sub-team
    // the tree does not show yet. The user confirms whatever is asked.
    void teamIsDeletedOnlyWhenNothingRefersToIt_data()
    {
        QTest::addColumn<QString>("change"); // made in the database after the window opened
        QTest::addColumn<QString>("refusal"); // empty: the team is deleted
        QTest::newRow("member hidden by the quick search")
            << QString()
            << QStringLiteral("Папка \"Юг\" не может быть удалена: записей в ней — 1, "
                              "вложенных папок — 0.");
        QTest::newRow("sub-team added elsewhere")
            << QStringLiteral("UPDATE members SET id_teams = 3 WHERE id = 5; "
                              "INSERT INTO teams (id, owner_id, name) VALUES (8, 4, 'Юг-2')")
            << QStringLiteral("Папка \"Юг\" не может быть удалена: записей в ней — 0, "
                              "вложенных папок — 1.");
        QTest::newRow("empty team")
            << QStringLiteral("UPDATE members SET id_teams = 3 WHERE id = 5") << QString();
    }

    void teamIsDeletedOnlyWhenNothingRefersToIt()
    {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        KTest::ReportRecorder reports;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        // Selected first so that the detail follows whatever the click handling does; the
        // clicks then put the focus on the team's item.
        selectTeam(w, 4);
        clickTeam(w, 4);
        QCOMPARE(MemberIds(w->qrMembers), QList<int> { 5 });
        w->UpdateActions();
        QVERIFY(!w->Delete->isEnabled()); // the grid shows a member

        QApplication::setActiveWindow(m_main.get());
        w->edFastFind->setFocus();
        ModalAnswerer::typeText(w->edFastFind, QStringLiteral("Щ"));
        QTest::keyClick(w->edFastFind, Qt::Key_Return);
        QCOMPARE(w->qrMembers->RecordCount(), 0);
        for (const QString &statement : change.split(u';', Qt::SkipEmptyParts))
            m_conn->Execute(statement.trimmed());

        clickTeam(w, 4);
        w->UpdateActions();
        QVERIFY(w->Delete->isEnabled()); // nothing shown: the user may ask
        ModalAnswerer answers;
        answers.press(QMessageBox::Yes);
        w->ExecuteAction(w->Delete);
        QCoreApplication::processEvents();
        const int left = Scalar(QStringLiteral("SELECT count(*) FROM teams WHERE id = 4")).toInt();
        if (refusal.isEmpty()) {
            QVERIFY(answers.waitDone());
            QCOMPARE(left, 0);
            QVERIFY(!w->TreeView->FindNode(ntFlag(ntGroup), 4));
            QCOMPARE(reports.count(), 0);
        } else {
            // Refused before the question, with what still refers to the team.
            QCOMPARE(answers.pending(), 1);
            QCOMPARE(left, 1);
            QVERIFY(w->TreeView->FindNode(ntFlag(ntGroup), 4));
            QCOMPARE(reports.count(), 1);
            QCOMPARE(reports.all().first().Description, QStringLiteral("Ошибка удаления записи!"));
            QCOMPARE(reports.all().first().ExceptMessage, refusal);
        }
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(WaitCount(), 0);
    }

    void teamWithSubTeamsIsNotDeleted()
    {
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        m_conn->Execute(QStringLiteral("DELETE FROM members"));
        w->ExecuteAction(w->Refresh);
        selectTeam(w, 2);
        focusTree(w);
        w->UpdateActions();
        QVERIFY(w->DetailEmpty());
        QVERIFY(!w->Delete->isEnabled());
        w->TreeLoader->SetEnableParentNodeDelete(true);
        w->UpdateActions();
        QVERIFY(w->Delete->isEnabled());
    }

    void movedRecordsSelectTheirNewTeam()
    {
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 4);
        QCOMPARE(MemberIds(w->qrMembers), QList<int> { 5 });
        focusGrid(w);
        answers.enqueue(PickTarget(3));
        w->ExecuteAction(w->Move);
        QVERIFY(answers.waitDone());
        QCOMPARE(Scalar(QStringLiteral("SELECT id_teams FROM members WHERE id = 5")).toInt(), 3);
        QCOMPARE(selectedId(w), 3);
        QCOMPARE(MemberIds(w->qrMembers), (QList<int> { 4, 5 }));
        QCOMPARE(reports.count(), 0);
    }

    void postedRecordsKeepOrMoveTheSelection()
    {
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        // Inside the selected branch: the selection stays.
        selectTeam(w, 1);
        QVERIFY(w->qrMembers->Locate(QStringLiteral("id"), 3));
        focusGrid(w);
        answers.enqueue(SetOwner(2));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QCOMPARE(selectedId(w), 1);
        // Outside it: the owner's team becomes selected and shows the record.
        QVERIFY(w->qrMembers->Locate(QStringLiteral("id"), 3));
        focusGrid(w);
        answers.enqueue(SetOwner(4));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QCOMPARE(selectedId(w), 4);
        QCOMPARE(MemberIds(w->qrMembers), (QList<int> { 3, 5 }));
        // A new record goes into the selected team.
        focusGrid(w);
        answers.enqueue(EnterName(QStringLiteral("Белов")));
        w->ExecuteAction(w->NewRecord);
        QVERIFY(answers.waitDone());
        QCOMPARE(
            Scalar(QStringLiteral("SELECT id_teams FROM members WHERE name = 'Белов'")).toInt(), 4);
        QCOMPARE(w->qrMembers->RecordCount(), 3);
        QCOMPARE(reports.count(), 0);
    }

    void recordOfAVanishedTeamIsReported()
    {
        ModalAnswerer answers;
        KTest::ReportRecorder reports;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 3);
        focusGrid(w);
        answers.enqueue(SetOwner(77));
        w->ExecuteAction(w->Properties);
        QVERIFY(answers.waitDone());
        QVERIFY2(reports.summary().contains(
                     QStringLiteral("Объект с id=77 в структуре данных не найден!")),
            qPrintable(reports.summary()));
        QCOMPARE(WaitCount(), 0);
    }

    void exportAndReportTextsNameTheTeam()
    {
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 2);
        QCOMPARE(w->GetFilterTreeText(), QStringLiteral("Бригады: Север-1; "));
        QString comment;
        w->KDbEditor->OnGetExcelComment(w->KDbEditor, comment);
        QCOMPARE(comment, QStringLiteral("Бригады: Север-1"));
        w->ExecuteAction(w->TreeVisible);
        QCOMPARE(w->GetFilterTreeText(), QString());
        w->KDbEditor->OnGetExcelComment(w->KDbEditor, comment);
        QCOMPARE(comment, QString());
    }

    void actionsFollowTheFocus()
    {
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 4);
        focusGrid(w);
        w->UpdateActions();
        QVERIFY(w->Properties->isEnabled()); // member 5
        QVERIFY(w->Delete->isEnabled()); // the member, from the grid
        // From the tree the same team is not offered for deletion while it shows a member.
        focusTree(w);
        w->UpdateActions();
        QVERIFY(!w->Delete->isEnabled());
        focusGrid(w);
        w->UpdateActions();
        QCOMPARE(w->NewRecord->text(), QStringLiteral("Создать запись"));
        QCOMPARE(w->NewRecord->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
        QCOMPARE(w->Move->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QCOMPARE(w->NewGroup->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(w->TreeSort_TypeName->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QVERIFY(!w->NewItem->isVisible());
        // The root is no team: it cannot be opened or moved from the tree.
        QVERIFY(KTest::ClickNode(w->TreeView, w->TreeView->RootNode()));
        focusTree(w);
        w->UpdateActions();
        QVERIFY(!w->Properties->isEnabled());
        QVERIFY(!w->Move->isEnabled());
        QVERIFY(w->NewGroup->isEnabled());
        // Busy: everything waits.
        StartWait();
        w->UpdateActions();
        const bool anyEnabled = w->NewGroup->isEnabled() || w->Properties->isEnabled()
            || w->TreeSort_Id->isEnabled() || w->TreeVisible->isEnabled();
        StopWait();
        QVERIFY(!anyEnabled);
    }

    // Given many members in two teams, when another team is chosen in the tree while the
    // members of the first are still being read, the read stops and the new team's members
    // come, each once; the status line counts them as they come and ends with the final count;
    // closing the window in the middle ends the read.
    void switchingTheNodeDuringAReadStartsTheNewRead()
    {
        // members 100, 101, ... alternately of teams 3 and 4
        const int many = 400000;
        if (m_db->backend() == KTest::Backend::PostgreSQL)
            m_conn->Execute(QStringLiteral("INSERT INTO members (id, id_teams, name) SELECT "
                                           "100 + g, CASE WHEN g % 2 = 1 THEN 4 ELSE 3 END, "
                                           "'Член ' || g FROM generate_series(0, ? - 1) g"),
                60, { many });
        else
            m_conn->Execute(QStringLiteral("WITH RECURSIVE g(x) AS (SELECT 0 UNION ALL SELECT "
                                           "x + 1 FROM g WHERE x + 1 < ?) INSERT INTO members "
                                           "(id, id_teams, name) SELECT 100 + x, CASE WHEN "
                                           "x % 2 = 1 THEN 4 ELSE 3 END, 'Член ' || x FROM g"),
                60, { many });
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        // keys into the focused tree, as a person moves through it
        focusTree(w);
        const auto key = [w](Qt::Key k, int id) {
            QTest::keyClick(w->TreeView, k);
            QCOMPARE(w->TreeView->Selected(), w->TreeView->FindNode(ntFlag(ntGroup), id));
        };
        key(Qt::Key_Down, 1); // from the root to team 1 and its branch: 2, 6, 3
        QVERIFY(w->qrMembers->Reading());
        QVERIFY(w->qrMembers->LoadedRecordCount() < many / 2 + 4);
        const QString status = w->StatusBar->panelText(0);
        QVERIFY2(status.startsWith(QStringLiteral("Запись: 1 из ")), qPrintable(status));
        QVERIFY2(status.endsWith(QStringLiteral("…")), qPrintable(status));
        // the grid answers while the rows come: a click on the third row makes it current
        const QModelIndex third = w->DbGrid->model()->index(2, 0);
        QTest::mouseClick(w->DbGrid->viewport(), Qt::LeftButton, Qt::NoModifier,
            w->DbGrid->visualRect(third).center());
        QCOMPARE(w->qrMembers->RecNo(), 3);
        QVERIFY(w->qrMembers->Reading());

        focusTree(w);
        key(Qt::Key_Down, 4); // team 1 is collapsed: the next team is 4
        QVERIFY2(w->qrMembers->SQL().contains(QStringLiteral("(id_teams IN (4))")),
            qPrintable(w->qrMembers->SQL()));
        QVERIFY(w->qrMembers->Reading());
        QVERIFY(QTest::qWaitFor([w] { return !w->qrMembers->Reading(); }, 60000));
        QList<int> expected { 5 };
        for (int i = 1; i < many; i += 2)
            expected << 100 + i;
        QCOMPARE(MemberIds(w->qrMembers), expected);
        QCOMPARE(w->DbGrid->model()->rowCount(), many / 2 + 1);
        QCOMPARE(w->StatusBar->panelText(0), QStringLiteral("Запись: 1 из %1").arg(many / 2 + 1));

        // closing in the middle of a read
        key(Qt::Key_Up, 1);
        QVERIFY(w->qrMembers->Reading());
        QPointer<TKQuery> members(w->qrMembers);
        closeWindow(w);
        QVERIFY(members.isNull());
        if (m_db->backend() == KTest::Backend::SQLite)
            m_conn->Execute(QStringLiteral("DROP TABLE members")); // no statement left on it
    }

    // The window shows the root's members before its tree is complete; the tree then grows a
    // branch at a time and ends exactly as the teams table says, in every sort mode.
    void treeComesAfterTheRootsMembers_data()
    {
        QTest::addColumn<TSortMode>("mode");
        QTest::newRow("type and name") << stTypeName;
        QTest::newRow("name") << stRecordName;
        QTest::newRow("id") << stRecordId;
        QTest::newRow("none") << stNone;
    }
    void treeComesAfterTheRootsMembers()
    {
        QFETCH(TSortMode, mode);
        MakeWholeTree();
        g_sliceNodes = 1;
        g_sortMode = mode;
        KTest::ReportRecorder reports;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        const int nodes = int(Scalar(QStringLiteral("SELECT COUNT(*) FROM teams")).toInt()) + 1;
        QVERIFY(w->TreeLoader->TreeLoading());
        QVERIFY(w->TreeView->Count() < nodes);
        QCOMPARE(TKTreeView::GetNodeType(w->TreeView->Selected()), ntRoot);
        QVERIFY2(w->qrMembers->SQL().contains(QStringLiteral("EXISTS")),
            qPrintable(w->qrMembers->SQL()));
        QCOMPARE(MemberIds(w->qrMembers), QList<int>({ 1, 2, 3, 4, 5 }));
        QTRY_VERIFY(!w->TreeLoader->TreeLoading());
        QVERIFY(w->TreeLoaded());
        QCOMPARE(NamedOutline(w->TreeView), ExpectedOutline(mode));
        QVERIFY(w->TreeView->RootNode()->isExpanded());
        QCOMPARE(w->detailOpens, 1);
        // a whole load of the same rows gives the same tree
        QVERIFY(w->TreeLoader->LoadTree());
        QCOMPARE(NamedOutline(w->TreeView), ExpectedOutline(mode));
        QCOMPARE(reports.summary(), QString());
    }

    // A team clicked while the tree is still growing shows its branch; the teams that come
    // afterwards in front of it keep it the shown node, so a click on the node now at its old
    // place shows that node's members.
    void clickingATeamWhileTheTreeGrows()
    {
        MakeWholeTree();
        g_sliceNodes = 1;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        QVERIFY(w->TreeLoader->TreeLoading());
        // a round of the event loop at a time: each builds one node
        for (int i = 0; i < 1000 && !w->TreeView->FindNode(ntFlag(ntGroup), 4); ++i)
            QCoreApplication::processEvents();
        QVERIFY(w->TreeView->FindNode(ntFlag(ntGroup), 4));
        QVERIFY(w->TreeLoader->TreeLoading());
        clickTeam(w, 4);
        QCOMPARE(MemberIds(w->qrMembers), QList<int>({ 5 }));
        const int indexAtClick = w->TreeView->GetNodeIndex(w->TreeView->Selected());
        QTRY_VERIFY(!w->TreeLoader->TreeLoading());
        QCOMPARE(selectedId(w), 4);
        QCOMPARE(MemberIds(w->qrMembers), QList<int>({ 5 }));
        const int indexNow = w->TreeView->GetNodeIndex(w->TreeView->Selected());
        QVERIFY(indexNow > indexAtClick); // "Аз", "Альфа", "альфа", "Бета"... came before it
        QCOMPARE(w->ShownNodeIndex(), indexNow);
        TKTreeNode *other = w->TreeView->NodeByIndex(indexAtClick);
        QVERIFY(other && TKTreeView::GetNodeType(other) == ntGroup);
        clickTeam(w, TKTreeView::GetNodeId(other));
        QVERIFY2(w->qrMembers->SQL().contains(
                     QStringLiteral("IN (%1").arg(TKTreeView::GetNodeId(other))),
            qPrintable(w->qrMembers->SQL()));
        // and the root again: all members of the tree's teams
        clickTeam(w, 1);
        QCOMPARE(MemberIds(w->qrMembers), QList<int>({ 1, 2, 3, 4 }));
    }

    // What needs every node waits for the rest of the tree: the team found by its id, the
    // sort order chosen, "Развернуть все", the move dialog's copy of the tree.
    void wholeTreeActionsWaitForTheTree_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("select by id") << "select";
        QTest::newRow("sort by id") << "sort";
        QTest::newRow("expand all") << "expand";
        QTest::newRow("move dialog") << "move";
    }
    void wholeTreeActionsWaitForTheTree()
    {
        QFETCH(QString, what);
        MakeWholeTree();
        g_sliceNodes = 1;
        ModalAnswerer answers;
        KTest::ReportRecorder reports;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        QVERIFY(w->TreeLoader->TreeLoading());
        TSortMode order = stTypeName;
        QString offered;
        if (what == QLatin1String("select")) {
            QVERIFY(w->SelectTreeNode(ntFlag(ntGroup), 22));
            QCOMPARE(selectedId(w), 22);
            QCOMPARE(MemberIds(w->qrMembers), QList<int>());
        } else if (what == QLatin1String("sort")) {
            w->ExecuteAction(w->TreeSort_Id);
            order = stRecordId;
        } else if (what == QLatin1String("expand")) {
            w->ExecuteAction(w->ExpandAll);
            for (int i = 0; i < w->TreeView->Count(); ++i) {
                const TKTreeNode *n = w->TreeView->NodeByIndex(i);
                QVERIFY2(n->childCount() == 0 || n->isExpanded(), qPrintable(n->text(0)));
            }
        } else {
            focusGrid(w);
            answers.enqueue(PickTarget(-999, &offered)); // looks, then cancels
            w->ExecuteAction(w->Move);
            QVERIFY(answers.waitDone());
        }
        QVERIFY(!w->TreeLoader->TreeLoading());
        QVERIFY(w->TreeLoaded());
        QCOMPARE(NamedOutline(w->TreeView), ExpectedOutline(order));
        if (what == QLatin1String("move"))
            QCOMPARE(offered, Outline(w->TreeView));
        QCOMPARE(reports.summary(), QString());
    }

    // Closing the window while its tree grows ends the load with the window.
    void closingTheWindowWhileTheTreeGrows()
    {
        MakeWholeTree();
        g_sliceNodes = 1;
        KTest::ReportRecorder reports;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        QVERIFY(w->TreeLoader->TreeLoading());
        QPointer<TKDbTreeLoader> loader(w->TreeLoader);
        QPointer<TKTable> teams(w->tbTeams);
        closeWindow(w);
        QVERIFY(loader.isNull());
        QVERIFY(teams.isNull());
        QTest::qWait(50);
        QCOMPARE(reports.summary(), QString());
    }

    // Teams read again with other rows while the tree grows: the load ends with the tree
    // error, the tree counts as not loaded, and "Обновить" loads it again with the new team.
    void teamsChangedWhileTheTreeGrowsAreReported()
    {
        MakeWholeTree();
        g_sliceNodes = 1;
        ModalAnswerer answers;
        KTest::ReportRecorder reports;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        QVERIFY(w->TreeLoader->TreeLoading());
        m_conn->Execute(
            QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (30, 0, 'Новая')"));
        w->tbTeams->Requery();
        QTRY_VERIFY(!w->TreeLoader->TreeLoading());
        QVERIFY(!w->TreeLoaded());
        QVERIFY2(reports.summary().contains(QStringLiteral("Ошибка загрузки структуры данных!")),
            qPrintable(reports.summary()));
        QVERIFY(w->TreeLoader->LoadError());
        g_sliceNodes = 0;
        w->TreeLoader->SetSliceNodes(0);
        w->ExecuteAction(w->Refresh);
        QTRY_VERIFY(!w->TreeLoader->TreeLoading());
        QVERIFY(w->TreeLoaded());
        QVERIFY(w->TreeView->FindNode(ntFlag(ntGroup), 30));
        QCOMPARE(NamedOutline(w->TreeView), ExpectedOutline(stTypeName));
    }

    // Teams whose read broke off after the first rows give no tree (a part of it would pass
    // for the whole, and the root would show every member): the tree error is reported and
    // the window does not open; once the teams can be read it opens with the whole tree.
    void brokenOffTeamsReadGivesNoTree()
    {
        MakeWholeTree();
        g_breakTeamsRead = true;
        ModalAnswerer answers;
        KTest::ReportRecorder reports;
        QVERIFY(!openTeams());
        QVERIFY2(reports.summary().contains(QStringLiteral("Ошибка загрузки структуры данных!")),
            qPrintable(reports.summary()));
        QVERIFY2(reports.summary().contains(QStringLiteral("прочитан не полностью")),
            qPrintable(reports.summary()));
        g_breakTeamsRead = false;
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        QTRY_VERIFY(!w->TreeLoader->TreeLoading());
        QVERIFY(w->TreeLoaded());
        QCOMPARE(NamedOutline(w->TreeView), ExpectedOutline(stTypeName));
        QCOMPARE(MemberIds(w->qrMembers), QList<int>({ 1, 2, 3, 4, 5 }));
    }

    void screenshotOfATreeWindow()
    {
        TFormTestTeams *w = openTeams();
        QVERIFY(w);
        selectTeam(w, 1);
        m_main->resize(1000, 600);
        QCoreApplication::processEvents();
        QVERIFY(KTest::SaveScreenshot(
            m_main->grab().toImage(), m_folder->path(), QStringLiteral("tree-window.png")));
    }
};

KADRIX_DB_TEST_MAIN(TestTreeWindows)
#include "tst_treewindows.moc"
