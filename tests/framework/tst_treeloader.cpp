// The tree loader and the tree editor over a table of teams and a table of their employees, on
// each backend: which rows become nodes and where, the load modes, the borrowed filters, items
// read from a dataset that follows the current team, and creating, copying, editing, moving and
// deleting teams and employees with the tree kept in step.

#include "AppHelpers.h"
#include "DbTestKit.h"
#include "DialogTemplate.h"
#include "Exceptions.h"
#include "FormProgress.h"
#include "KDataLink.h"
#include "KDataSet.h"
#include "KDbTreeEditor.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "KelTreeView.h"

#include <QLineEdit>
#include <QVBoxLayout>

// Runs a tree view, a groups editor, an items editor and a loader against a real database built
// afresh for each data row. A test starts with setUp, which creates the tables from short row
// strings and then the window with its wired-up components; the test sets modes and handlers,
// calls the loader or an editor, and compares the outcome. Results are compared as text: outline
// renders the tree, rowsInDb renders what the database holds, and the fixture's string lists
// record which handlers ran. Modal dialogs open inside the call under test, so their answers are
// queued beforehand. The cleanup slot then takes the objects down in dependency order and empties
// the recorded lists.
Q_DECLARE_METATYPE(TTreeLoadMode)
Q_DECLARE_METATYPE(TEditMode)

namespace {

// True for a changed existing record and for a new one alike. The dialog uses it to decide whether
// it may write its value, and the tests use it to prove that no operation leaves a record open.
bool isEditing(const TKDataSet *ds)
{
    return ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
}

// Every node in pre-order as "id@depth" (items as "i<id>@depth").
QString outline(const TKTreeView &view)
{
    // The whole tree becomes one line, so a single comparison checks membership, order and nesting
    // together. An employee 13 in team 3, itself in team 1 under the root, comes out as "i13@3".
    QStringList list;
    for (int i = 0; i < view.Count(); ++i) {
        // Follows the view's own index order, so the active sort mode shows in the result. Tests
        // that compare siblings set a sort mode first.
        const TKTreeNode *n = view.NodeByIndex(i);
        int depth = 0;
        // Depth is the number of ancestors: the root node has none and gives 0, a top team under
        // it gives 1. When the tree is loaded without a root, the same team gives 0.
        for (const TKTreeNode *p = n->parent(); p; p = p->parent())
            ++depth;
        // Teams and employees take their ids from different tables, so the same number can occur
        // in both; the prefix keeps the two apart.
        const QString prefix
            = TKTreeView::GetNodeType(n) == ntItem ? QStringLiteral("i") : QString();
        list << QStringLiteral("%1%2@%3").arg(prefix).arg(TKTreeView::GetNodeId(n)).arg(depth);
    }
    return list.join(QLatin1Char(' '));
}

// The employees of the current team, read again whenever the teams dataset moves to another
// team: the detail of a master-detail pair.
class TTeamMembersLink : public TKDataLink
{
public:
    // The query must outlive the link, or at least not be touched after it is gone, since the link
    // keeps a bare pointer to it.
    explicit TTeamMembersLink(TKQuery *members)
        : m_members(members)
    { }
    // Filled by Follow after a successful open, so it lists actual reads and not mere
    // notifications.
    QList<int> Followed; // the teams read, in order

protected:
    // The three notifications share one handler: opening or closing the teams, a change of their
    // data and a move to another record can each change which team is current.
    void ActiveChanged() override { Follow(); }
    void DataSetChanged() override { Follow(); }
    void DataSetScrolled() override { Follow(); }

private:
    // Brings the members query in line with the current team. It can be called repeatedly for the
    // same record, because a query that is already open on that team is left alone.
    void Follow()
    {
        TKDataSet *teams = DataSet();
        // Without a current team there is nothing to follow: the link may be detached, the teams
        // closed or their set empty. Closing the members keeps the previous team's employees from
        // being taken for current ones.
        if (!teams || !teams->Active() || teams->IsEmpty()) {
            m_members->Close();
            return;
        }
        // The id is put into the SQL text itself, which makes that text usable as the mark of
        // which team was read last.
        const int team = teams->FieldByName(QStringLiteral("id"))->AsInteger();
        const QString sql
            = QStringLiteral("SELECT id, id_teams, fio FROM employees WHERE id_teams = %1")
                  .arg(team);
        // Several notifications can arrive for one team. Returning here keeps the members'
        // position and adds no second entry to Followed. The price is that new rows of the same
        // team are not seen until the query was closed or another team was read in between.
        if (m_members->Active() && m_members->SQL() == sql)
            return;
        m_members->SetSQL(sql);
        m_members->Open();
        // Recorded last, so a team whose query fails to open is not listed as read.
        Followed << team;
    }

    // Belongs to the test window; see cleanup for the order in which the two are released.
    TKQuery *m_members; // not owned
};

} // namespace

// The dialog of a team (or an employee): its name on one line, written back on OK.
class TTeamDialog : public TDialogTemplate
{
    Q_OBJECT
public:
    // Puts the edit line into the client area that the base dialog provides and leaves the base's
    // own buttons alone. Until Bind is called the dialog has no dataset and writes nothing.
    explicit TTeamDialog(QWidget *parent)
        : TDialogTemplate(parent)
    {
        setObjectName(QStringLiteral("TTeamDialog"));
        auto *layout = new QVBoxLayout(ClientArea());
        Name = new QLineEdit(ClientArea());
        Name->setObjectName(QStringLiteral("edName"));
        layout->addWidget(Name);
    }
    // Called from OnBeforeShowEditor, when the record is already in its edit or insert state.
    // Besides filling the line it takes a snapshot of that state and of the notes, which a test
    // can read while the dialog is open.
    void Bind(TKDataSet *dataSet, const QString &field = QStringLiteral("name"))
    {
        m_dataSet = dataSet;
        m_field = field;
        Name->setText(dataSet->FieldByName(field)->AsString());
        // Kept as a copy because the dataset leaves this state as soon as the record is posted or
        // cancelled.
        ShownState = dataSet->State();
        // Looked up with FindField and tested for null, since the employees have no such field;
        // ShownNotes then stays empty.
        if (TKField *notes = dataSet->FindField(QStringLiteral("notes")))
            ShownNotes = notes->AsString();
    }
    // Moves the typed name into the record and leaves posting to the editor. It returns true in
    // every case, so an empty or duplicate name is not held back here but reaches the database.
    bool CheckDialogValues() override
    {
        // Covers both a dialog that was never bound and a dataset that is merely browsing, where
        // assigning a field would have no open record to go to.
        if (m_dataSet && isEditing(m_dataSet))
            m_dataSet->FieldByName(m_field)->SetAsString(Name->text());
        return true;
    }
    QLineEdit *Name = nullptr; // owned by the dialog
    // The record as the dialog found it.
    TDataSetState ShownState = TDataSetState::dsInactive;
    // Stays empty when the bound dataset has no notes field.
    QString ShownNotes;

private:
    // Null until Bind is called.
    TKDataSet *m_dataSet = nullptr; // not owned
    QString m_field;
};

// The fixture and its tests in one class. Its raw pointers are valid from createWindow until
// cleanup destroys m_form, so they must be used within a test that has passed setUp.
class TestTreeLoader : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Shared by the datasets under test and by the helper queries, so it has to outlive them all.
    std::unique_ptr<TKConnection> m_conn;
    // Collects the error reports raised during a test. Most tests expect a count of 0; those that
    // provoke a failure check the text of the report.
    std::unique_ptr<KTest::ReportRecorder> m_reports;
    std::unique_ptr<QWidget> m_form;
    TKTreeView *m_tree = nullptr; // owned by m_form
    TKTable *m_teams = nullptr; // owned by m_form
    TKTable *m_employees = nullptr; // owned by m_form
    TKDbTreeEditor *m_groups = nullptr; // owned by m_form
    TKDbTreeEditor *m_items = nullptr; // owned by m_form
    TKDbTreeLoader *m_loader = nullptr; // owned by m_form
    // Modes that the OnGetEditRights handler refuses. Empty at the start of a test, so everything
    // the loader asks about is left as it was proposed.
    QList<TEditMode> m_denied;
    QStringList m_asked; // OnGetEditRights as "type:mode"
    QStringList m_updates; // OnAfterUpdateNode as "id:mode"
    QStringList m_keys; // keys taken and released as "new:id", "free:id"
    // Used when the items follow the current team. It points at m_teams and at a query, both owned
    // by m_form, so it is released before the form.
    std::unique_ptr<TTeamMembersLink> m_membersLink;

    void exec(const QString &sql) { m_conn->Execute(sql, 30); }

    // The rows of a query as "a:b:c" (null as empty), separated by blanks.
    QString rowsInDb(const QString &sql)
    {
        TKQuery q;
        q.SetConnection(m_conn.get());
        q.SetSQL(sql);
        q.Open();
        QStringList rows;
        for (q.First(); !q.Eof(); q.Next()) {
            // Empty values keep their place between the colons: a team 5 without owner and notes
            // reads "5::Южная:". This is how the tests tell a null owner from an owner of 0, which
            // reads "5:0:".
            QStringList values;
            for (int i = 0; i < q.FieldCount(); ++i)
                values << q.Field(i)->AsString();
            rows << values.join(QLatin1Char(':'));
        }
        // Blanks separate the rows, so a value with a blank in it can be told apart only when a
        // single row is read.
        return rows.join(QLatin1Char(' '));
    }
    QString teamsInDb()
    {
        return rowsInDb(QStringLiteral("SELECT id, owner_id, name FROM teams ORDER BY id"));
    }
    QString employeesInDb()
    {
        return rowsInDb(QStringLiteral("SELECT id, id_teams, fio FROM employees ORDER BY id"));
    }
    // "id:owner:name:notes" of one team; empty when there is none
    QString teamRow(int id)
    {
        // No matching row gives an empty string, which tests use to state that a record was not
        // created.
        return rowsInDb(
            QStringLiteral("SELECT id, owner_id, name, notes FROM teams WHERE id = %1").arg(id));
    }

    // Answers the dialog of a record: keeps the name it shows, replaces it unless typed is
    // empty, and presses OK.
    static KTest::ModalAnswerer::Action answerName(const QString &typed, QString *shown)
    {
        // The text is captured by value because the answer runs later, inside the modal call. The
        // shown pointer is not copied in that way: its target must live until the dialog has been
        // answered.
        return [typed, shown](QWidget *modal) {
            // A dialog of another class is rejected before the check fails. The check returns from
            // this lambda and not from the test, so without the reject the modal loop would go on
            // waiting.
            auto *dialog = qobject_cast<TTeamDialog *>(modal);
            if (!dialog)
                qobject_cast<QDialog *>(modal)->reject();
            QVERIFY2(dialog, modal->metaObject()->className());
            // Read before anything is typed, so it holds the name the new record came with.
            if (shown)
                *shown = dialog->Name->text();
            if (!typed.isEmpty()) {
                // Typing adds to what the line holds; without clearing it, a copied name would
                // stay in front of the typed one.
                dialog->Name->clear();
                KTest::ModalAnswerer::typeText(dialog->Name, typed);
            }
            dialog->OkBtn->click();
        };
    }

    // The employees of a team as a query that follows the teams dataset's current record.
    TKQuery *useLinkedMembers()
    {
        // Call it after setUp and before the load. It replaces the items editor's dataset, so from
        // here on m_employees is no longer what the editor works on.
        auto *members = new TKQuery(m_form.get());
        members->setObjectName(QStringLiteral("qrMembers"));
        members->SetConnection(m_conn.get());
        // Carries over the tag of the table it stands in for, so code that reads the dataset's tag
        // sees the same value.
        members->SetTag(m_employees->Tag());
        m_membersLink = std::make_unique<TTeamMembersLink>(members);
        // The link is attached to the teams before the loader is told that the items are linked,
        // so the members already follow when the loader starts moving through the teams.
        m_membersLink->SetDataSet(m_teams);
        m_items->SetDataSet(members);
        m_loader->SetLinkedItemsDS(true);
        return members;
    }

    // rows "id:owner:name[:notes]", owner empty for null
    void createTables(const QString &teams, const QString &employees)
    {
        // The owner may be null and carries no foreign key. That lets the tests store top teams as
        // 0 or null, owners that do not exist and a team that owns itself.
        exec(QStringLiteral("CREATE TABLE teams (id INTEGER NOT NULL PRIMARY KEY, "
                            "owner_id INTEGER, name VARCHAR(64) NOT NULL, notes VARCHAR(255))"));
        // The team is required but not checked against the teams table, so an employee may point
        // to a team that is not there, as 77 in several tests.
        exec(QStringLiteral("CREATE TABLE employees (id INTEGER NOT NULL PRIMARY KEY, "
                            "id_teams INTEGER NOT NULL, fio VARCHAR(128) NOT NULL)"));
        // Blanks and colons are the separators, so they cannot be part of a value; names use an
        // underscore instead. An empty string yields no rows and leaves the table empty.
        for (const QString &row : teams.split(u' ', Qt::SkipEmptyParts)) {
            // Empty parts are kept here, unlike in the split by blanks. "2::Юг" therefore gives
            // three parts with an empty second one, stored as a null owner, while "1:0:Север"
            // stores the number 0.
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

    // Builds the components in the order they refer to one another: tree and tables, then the two
    // editors, then the loader that joins them. It needs m_conn and existing tables.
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
        // Sorted by id, which fixes the order in which records are met and so the order of the
        // OnCheckLoadNode calls that loadModes expects.
        m_teams->SetIndexFieldNames(QStringLiteral("id"));
        m_employees = new TKTable(m_form.get());
        m_employees->setObjectName(QStringLiteral("employees"));
        m_employees->SetConnection(m_conn.get());
        m_employees->SetTableName(QStringLiteral("employees"));
        m_employees->SetIndexFieldNames(QStringLiteral("id"));
        m_teams->SetTag(20);
        m_employees->SetTag(21);

        // Serves both editors and picks the table by the calling editor; m_items is read when a
        // key is asked for, by which time it has been assigned. The key is the highest id plus
        // one: with teams 1 to 4 it is 5.
        auto newKey = [this](TKDbCustomEditor *editor, int &value) {
            TKQuery q;
            q.SetConnection(m_conn.get());
            q.SetSQL(editor == m_items ? QStringLiteral("SELECT MAX(id) FROM employees")
                                       : QStringLiteral("SELECT MAX(id) FROM teams"));
            q.Open();
            value = q.Field(0)->AsInteger() + 1;
            m_keys << QStringLiteral("new:%1").arg(value);
        };
        // Keeps a record of the release and does nothing else. The tests compare it with the
        // matching "new:" entry to prove that a key is given back whether the record was posted or
        // not.
        auto freeKey = [this](TKDbCustomEditor *, int &value) {
            m_keys << QStringLiteral("free:%1").arg(value);
        };
        // One dialog class serves teams and employees; the field it shows is chosen in Bind.
        auto dialogClass
            = [](TKDbCustomEditor *, TEditorClass &cls) { cls = EditorClassOf<TTeamDialog>(); };
        m_groups = new TKDbTreeEditor(m_form.get());
        m_groups->setObjectName(QStringLiteral("GroupsEditor"));
        m_groups->SetDataSet(m_teams);
        m_groups->SetKeyFieldName(QStringLiteral("id"));
        m_groups->SetOwnerFieldName(QStringLiteral("owner_id"));
        m_groups->SetNameFieldName(QStringLiteral("name"));
        // With notes present the node's text becomes name and notes together, as "Север
        // (основная)"; without them it is the name alone.
        m_groups->SetNotesFieldName(QStringLiteral("notes"));
        // The two images differ so that a test can tell from a node whether the normal and the
        // selected one were mixed up.
        m_groups->SetNrmImage(1);
        m_groups->SetSelImage(2);
        m_groups->OnGetNewKey = newKey;
        m_groups->OnFreeNewKey = freeKey;
        m_groups->OnGetEditorClass = dialogClass;
        // The cast relies on dialogClass being the handler that names the editor's class. A test
        // that supplies another dialog must replace this handler too.
        m_groups->OnBeforeShowEditor
            = [this](TKDbCustomEditor *, QDialog *editor, TEditMode, int, bool &) {
                  static_cast<TTeamDialog *>(editor)->Bind(m_teams);
              };
        // Lists the nodes that an insert, edit or move has brought up to date. The mode is stored
        // as a number: 1 for a new or copied record, 3 for an edit, 6 for a move.
        m_groups->OnAfterUpdateNode = [this](TKDbTreeEditor *, TKTreeNode *node, TEditMode mode) {
            m_updates << QStringLiteral("%1:%2").arg(TKTreeView::GetNodeId(node)).arg(int(mode));
        };

        // Set up like the groups editor but with the team as owner field and without notes or
        // images, so an employee's node shows the plain name.
        m_items = new TKDbTreeEditor(m_form.get());
        m_items->setObjectName(QStringLiteral("ItemsEditor"));
        m_items->SetDataSet(m_employees);
        m_items->SetKeyFieldName(QStringLiteral("id"));
        m_items->SetOwnerFieldName(QStringLiteral("id_teams"));
        m_items->SetNameFieldName(QStringLiteral("fio"));
        m_items->OnGetNewKey = newKey;
        m_items->OnFreeNewKey = freeKey;
        m_items->OnGetEditorClass = dialogClass;
        // Takes the dataset from the sender, not from m_employees, because useLinkedMembers gives
        // the editor another one.
        m_items->OnBeforeShowEditor = [this](TKDbCustomEditor *sender, QDialog *editor, TEditMode,
                                          int, bool &) {
            static_cast<TTeamDialog *>(editor)->Bind(sender->DataSet(), QStringLiteral("fio"));
        };
        m_items->OnAfterUpdateNode = [this](TKDbTreeEditor *, TKTreeNode *node, TEditMode mode) {
            m_updates << QStringLiteral("i%1:%2").arg(TKTreeView::GetNodeId(node)).arg(int(mode));
        };

        m_loader = new TKDbTreeLoader(m_form.get());
        m_loader->setObjectName(QStringLiteral("TreeLoader"));
        m_loader->SetTreeView(m_tree);
        m_loader->SetGroupsEditor(m_groups);
        m_loader->SetItemsEditor(m_items);
        // A non-empty text makes the loader put a root node with id -1 above the top teams.
        // whichTeamsLoadWhere empties it to load without that node.
        m_loader->SetRootText(QStringLiteral("Все бригады"));
        // Most tests run without progress display; those that check that it is taken down again
        // turn it on.
        m_loader->SetShowIndicator(pmNone);
        // Records each question before answering it, so a test can check that the rights were
        // asked exactly as often as expected. The flag is left untouched for modes that are not
        // denied.
        m_loader->OnGetEditRights
            = [this](TKDbTreeLoader *, TNodeType type, TEditMode mode, bool &enable) {
                  m_asked << QStringLiteral("%1:%2").arg(int(type)).arg(int(mode));
                  if (m_denied.contains(mode))
                      enable = false;
              };
        m_form->resize(320, 400);
        m_form->show();
        // This check ends createWindow and not the test that called it, which is why setUp looks
        // at the test's state afterwards.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // False (with the reason logged) when the database is not there.
    bool setUp(const QString &teams, const QString &employees = QString())
    {
        // The steps depend on one another: the connection needs the database, the tables need the
        // connection, and the window's tables need both. Tests wrap the call in QVERIFY so that
        // they stop when it returns false.
        m_db = std::make_unique<KTest::TestDatabase>();
        if (!m_db->isValid()) {
            qWarning("%s", qPrintable(m_db->error()));
            return false;
        }
        m_conn = KTest::OpenConnection(*m_db);
        m_reports = std::make_unique<KTest::ReportRecorder>();
        createTables(teams, employees);
        createWindow();
        // Checks made inside the helpers return from those helpers alone. Asking for the state
        // here turns such a failure into a false result.
        return !QTest::currentTestFailed();
    }

private Q_SLOTS:
    // Qt Test calls it after each test function and each data row, including failed ones, so every
    // row starts from an empty fixture.
    void cleanup()
    {
        // Goes against the order of creation. The link must leave the teams dataset while that
        // still exists, and the form must take its datasets with it before the connection and then
        // the database are closed.
        m_membersLink.reset();
        m_form.reset();
        m_reports.reset();
        m_conn.reset();
        m_db.reset();
        m_denied.clear();
        m_asked.clear();
        m_updates.clear();
        m_keys.clear();
        // A row that fails between StartWait and StopWait leaves the count raised. Resetting it
        // keeps the next row from being treated as busy.
        ResetWait();
    }

    // The row names state the rule; the outlines and key lists are written for sorting by record
    // id. An empty rootKeys goes with an empty root text, where there is no root to ask.
    void whichTeamsLoadWhere_data()
    {
        QTest::addColumn<QString>("ownerField");
        QTest::addColumn<QString>("rootText");
        QTest::addColumn<QString>("teams");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("rootKeys");
        // Two branches and a broken one: 6 hangs under 3 and 3 under 1, while 4 names an owner 99
        // that does not exist and 5 hangs under 4.
        const QString teams = QStringLiteral(
            "1:0:Север 2::Юг 3:1:Лесная 4:99:Потерянная 5:4:Под_потерянной 6:3:Озерная");
        // Loading works down from the top teams, so 4 is never reached, and neither is 5, although
        // its own owner does exist. The remaining teams give 1, 3, 6, 2.
        QTest::newRow("owner 0 and null are top, a dangling owner is left out")
            << "owner_id"
            << "Все бригады" << teams << "-1@0 1@1 3@2 6@3 2@1"
            << "1,3,6,2";
        // Without an owner field there is no nesting to fail, so teams 4 and 5 appear as well.
        QTest::newRow("no owner field: flat under the root")
            << ""
            << "Все бригады" << teams << "-1@0 1@1 2@1 3@1 4@1 5@1 6@1"
            << "1,2,3,4,5,6";
        // The name column holds text, so it cannot serve as an owner id and is treated like having
        // no owner field.
        QTest::newRow("owner field not an integer: flat")
            << "name"
            << "Все бригады" << teams << "-1@0 1@1 2@1 3@1 4@1 5@1 6@1"
            << "1,2,3,4,5,6";
        // The same teams as in the first row, each one level higher because the root node is
        // missing.
        QTest::newRow("without a root the top teams are top nodes")
            << "owner_id"
            << "" << teams << "1@0 3@1 6@2 2@0"
            << "";
        QTest::newRow("no root and no teams: empty") << "owner_id"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "";
        // Team 2 could only be reached through itself, so no path leads to it from the top. The
        // row also shows that the load ends in such a case.
        QTest::newRow("a team owning itself never shows") << "owner_id"
                                                          << "Все бригады"
                                                          << "1:0:Север 2:2:Сама"
                                                          << "-1@0 1@1"
                                                          << "1";
    }
    void whichTeamsLoadWhere()
    {
        QFETCH(QString, ownerField);
        QFETCH(QString, rootText);
        QFETCH(QString, teams);
        QFETCH(QString, tree);
        QFETCH(QString, rootKeys);
        QVERIFY(setUp(teams));
        // Changed after setUp, which sets the fixture's usual field and root text, and before the
        // load that reads them.
        m_groups->SetOwnerFieldName(ownerField);
        m_loader->SetRootText(rootText);
        m_loader->SetLoadMode(lmGroups);
        m_tree->SetSortMode(stRecordId);
        QVERIFY(m_loader->LoadTree());
        QCOMPARE(outline(*m_tree), tree);
        // Keys come in pre-order: a team is followed by its whole branch before the next sibling,
        // so 2 comes after 6 in "1,3,6,2".
        if (!rootText.isEmpty())
            QCOMPARE(m_tree->GetNodeKeys(m_tree->RootNode(), ntFlag(ntGroup)), rootKeys);
        // a branch that is not there lists the empty value
        QCOMPARE(m_tree->GetNodeKeys(m_tree->FindNode(ntFlag(ntGroup), 999), ntFlag(ntGroup)),
            QStringLiteral("-1"));
        QCOMPARE(m_reports->count(), 0);
    }

    // Shows how the id list of a branch is built and what ListRootOnly changes.
    void idListsOfBranches()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север 2::Юг 3:1:Лесная 4:3:Озерная 5:2:Степная")));
        m_loader->SetLoadMode(lmGroups);
        QVERIFY(m_loader->LoadTree());
        TKTreeNode *north = m_tree->FindNode(ntFlag(ntGroup), 1);
        // The list starts with the team itself and goes down through its levels: 3 is a child of
        // 1, and 4 a child of 3.
        QCOMPARE(m_tree->GetNodeKeys(north, ntFlag(ntGroup)), QStringLiteral("1,3,4"));
        // For a team the list now shrinks to its own id. The root node has no team of its own to
        // list, so it still gives the ids of the whole tree.
        m_tree->SetListRootOnly(true);
        QCOMPARE(m_tree->GetNodeKeys(north, ntFlag(ntGroup)), QStringLiteral("1"));
        QCOMPARE(
            m_tree->GetNodeKeys(m_tree->RootNode(), ntFlag(ntGroup)), QStringLiteral("1,3,4,2,5"));
    }

    // Employee 14 belongs to a team 77 that does not exist; the test follows it through both the
    // load and the count.
    void itemsHangUnderTheirTeams()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север:основная 2:0:Юг 3:1:Лесная"),
            QStringLiteral("11:1:Яковлев 12:1:Абрамов 13:3:Белов 14:77:Без_бригады")));
        m_loader->SetLoadMode(lmAll);
        // By type and then by text, so Абрамов (12) comes before Яковлев (11) although his id is
        // higher.
        m_tree->SetSortMode(stTypeName);
        QVERIFY(m_loader->LoadTree());
        // groups before items at each level, each sorted by text
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 i13@3 i12@2 i11@2 2@1"));
        // The team has notes, which follow its name in brackets.
        QCOMPARE(m_tree->FindNode(ntFlag(ntGroup), 1)->text(0), QStringLiteral("Север (основная)"));
        QCOMPARE(m_tree->FindNode(ntFlag(ntItem), 12)->text(0), QStringLiteral("Абрамов"));
        QCOMPARE(m_tree->NodeNrmImage(m_tree->FindNode(ntFlag(ntGroup), 2)), 1);
        QCOMPARE(m_tree->NodeSelImage(m_tree->FindNode(ntFlag(ntGroup), 2)), 2);
        // the root expands one level after the load
        QVERIFY(m_tree->RootNode()->isExpanded());
        QVERIFY(!m_tree->FindNode(ntFlag(ntGroup), 1)->isExpanded());
        // Counts the records to be loaded, not the nodes that result: root, three teams and four
        // employees give 8, while the outline has 7 nodes because employee 14 found no place.
        QCOMPARE(m_loader->CountNodes(), 1 + 3 + 4);
    }

    // The expected questions also fix the order of loading: a team, its sub-teams, its own
    // employees, and after that the next team.
    void loadModes_data()
    {
        QTest::addColumn<TTreeLoadMode>("mode");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QStringList>("asked"); // what OnCheckLoadNode was asked, "type:id"
        // The modes without a question must leave the handler uncalled, so the refusals it would
        // give have no effect here.
        QTest::newRow("all") << lmAll << "-1@0 1@1 3@2 i13@3 i11@2 2@1" << QStringList();
        QTest::newRow("groups") << lmGroups << "-1@0 1@1 3@2 2@1" << QStringList();
        // the handler refuses group 3 and item 11
        QTest::newRow("all, asked")
            << lmAllParam << "-1@0 1@1 2@1" << QStringList { "2:1", "2:3", "3:11", "2:2" };
        // Employees are not loaded in this mode, so only teams are asked about; refusing team 3
        // leaves 1 and 2.
        QTest::newRow("groups, asked")
            << lmGroupsParam << "-1@0 1@1 2@1" << QStringList { "2:1", "2:3", "2:2" };
        // Teams load without being asked, so 3 stays and its employee 13 is reached. In the mode
        // that asks about everything, refusing team 3 also means that 13 is never asked about.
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
        // Installed for every mode, so that a mode which should not ask is caught doing so. It
        // refers to a local list, so the load has to happen within this function.
        m_loader->OnCheckLoadNode
            = [&](TKDbTreeLoader *, TTreeLoadMode, TNodeType type, int id, bool &load) {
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

    // The loader needs to see the whole table while the user's filter hides part of it. The test
    // checks that it works around the filter and puts back both its text and its state.
    void filtersAreBorrowedAndGivenBack()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная")));
        m_teams->Open();
        // Hides team 3, the one the tree has to contain nevertheless.
        m_teams->SetFilter(QStringLiteral("[id]<>3"));
        m_teams->SetFiltered(true);
        m_loader->SetLoadMode(lmGroups);
        m_loader->SetShowIndicator(pmAlways);
        QVERIFY(m_loader->LoadTree());
        QVERIFY(m_tree->FindNode(ntFlag(ntGroup), 3));
        QCOMPARE(m_teams->Filter(), QStringLiteral("[id]<>3"));
        QVERIFY(m_teams->Filtered());
        // Two of three teams show that the filter is in force again, not merely stored.
        QCOMPARE(m_teams->RecordCount(), 2);
        // A count left over here would keep the controls bound to the teams from updating after
        // the load.
        QVERIFY(!m_teams->ControlsDisabled());
        QVERIFY(!ProgressShown());
        // rebuilding one branch leaves them as they are too
        m_loader->FillNode(m_tree->FindNode(ntFlag(ntGroup), 1));
        QVERIFY(m_tree->FindNode(ntFlag(ntGroup), 3));
        QVERIFY(m_teams->Filtered());
        QCOMPARE(m_teams->RecordCount(), 2);
    }

    // The error path of the same rule: a load that breaks off must let the exception out and still
    // restore the filter and close the progress display.
    void failedLoadGivesBackFiltersAndProgress()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север")));
        m_teams->SetFilter(QStringLiteral("[id]>0"));
        m_teams->SetFiltered(true);
        m_loader->SetShowIndicator(pmAlways);
        // Throws from a handler the loader calls during the load, which gives a failure at a known
        // point without needing a broken connection.
        m_loader->OnOpenDataSets = [](TKDbTreeLoader *, bool &) {
            throw EDatabaseError(QStringLiteral("Соединение с сервером потеряно"));
        };
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_loader->LoadTree());
        QVERIFY(!ProgressShown());
        QCOMPARE(m_teams->Filter(), QStringLiteral("[id]>0"));
        QVERIFY(m_teams->Filtered());
    }

    // Each digit of the rights string is the answer of one call in nodeRights, in the order given
    // beside the column, with 1 for allowed.
    void nodeRights_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<QList<TEditMode>>("denied");
        QTest::addColumn<QString>("rights"); // insert group, insert item, edit, move, delete
        // Team 3 has no children and nothing is denied, so every operation is open.
        QTest::newRow("leaf team") << 3 << QList<TEditMode>() << "11111";
        // Team 1 has the sub-team 3. That alone blocks deletion, without the rights handler
        // refusing it.
        QTest::newRow("team with children is not deleted") << 1 << QList<TEditMode>() << "11110";
        QTest::newRow("root: only new teams") << -1 << QList<TEditMode>() << "10000";
        QTest::newRow("moving refused") << 3 << QList<TEditMode> { etMove } << "11101";
        // One mode covers new teams and new employees alike, so denying it clears the first two
        // digits.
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
        // Set after the load, and consulted by the handler at each question from then on.
        m_denied = denied;
        // The types are combined as flags so that one call finds both the root, by its id -1, and
        // the teams.
        TKTreeNode *n = m_tree->FindNode(ntFlag(ntRoot) | ntFlag(ntGroup), node);
        // The tree was loaded with teams only; the wider mode is what makes inserting an employee
        // possible. The tree is not loaded again, because the answers depend on the mode and the
        // node.
        m_loader->SetLoadMode(lmAll);
        QString got;
        // The last argument asks for the rights to be checked through OnGetEditRights as well,
        // which is what brings m_denied into play.
        got += m_loader->CanInsertNode(n, ntGroup, true) ? u'1' : u'0';
        got += m_loader->CanInsertNode(n, ntItem, true) ? u'1' : u'0';
        got += m_loader->CanEditNode(n, true) ? u'1' : u'0';
        got += m_loader->CanMoveNode(n, true) ? u'1' : u'0';
        got += m_loader->CanDeleteNode(n, true) ? u'1' : u'0';
        QCOMPARE(got, rights);
        // Lifts the block on teams with children. The rights are left out of the check, so the
        // result is the same in every row, whatever is denied.
        m_loader->SetEnableParentNodeDelete(true);
        QCOMPARE(m_loader->CanDeleteNode(m_tree->FindNode(ntFlag(ntGroup), 1), false), true);
    }

    // One tree goes through insert, edit, move and delete in sequence; each step starts from the
    // state the previous one left, so the steps cannot be reordered.
    void editingTeamsKeepsTheTreeInStep()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная")));
        m_loader->SetLoadMode(lmGroups);
        m_tree->SetSortMode(stRecordId);
        QVERIFY(m_loader->LoadTree());
        // Must exist before the first operation, since a dialog is answered while the call that
        // opened it is still running.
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
        // The key handler gives 4, one above the highest id. The two replacements turn the empty
        // owners of teams 1 and 2 into the 0 they were created with, so the text compared has
        // "1:0:Север".
        QCOMPARE(teamsInDb(),
            QStringLiteral("1::Север 2::Юг 3:1:Лесная 4:1:Речная")
                .replace(QStringLiteral("1::"), QStringLiteral("1:0:"))
                .replace(QStringLiteral("2::"), QStringLiteral("2:0:")));
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 4@2 2@1"));
        // A new team becomes the selected node.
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
        // Removed again, or each later post would move its team under 2 as well.
        m_groups->OnBeforePost = nullptr;
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 2@1 4@2"));
        QCOMPARE(m_tree->FindNode(ntFlag(ntGroup), 4)->text(0), QStringLiteral("Горная"));

        // Лесная moves to the root: its owner is cleared
        QVERIFY(m_loader->MoveTreeNode(m_tree->FindNode(ntFlag(ntGroup), 3), m_tree->RootNode()));
        // Team 4 stays with its owner 2, and 3 now stands beside 1 and 2 one level below the root.
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 2@1 4@2 3@1"));
        // The empty place between the colons means null: a move to the root does not write the
        // root node's id -1 or a 0.
        QVERIFY(teamsInDb().contains(QStringLiteral("3::Лесная")));
        // a team cannot move into its own branch
        QVERIFY(!m_loader->MoveTreeNode(
            m_tree->FindNode(ntFlag(ntGroup), 2), m_tree->FindNode(ntFlag(ntGroup), 4)));

        // Юг has a child and is not deleted; Горная is, after the question
        QVERIFY(!m_loader->DeleteTreeNode(m_tree->FindNode(ntFlag(ntGroup), 2), true));
        // Queued before the call, because the question is asked inside it. The refused deletion
        // above asks nothing.
        answers.press(QMessageBox::Yes);
        QVERIFY(m_loader->DeleteTreeNode(m_tree->FindNode(ntFlag(ntGroup), 4), true));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().last().text, QStringLiteral("Удалить выделенную запись?"));
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 2@1 3@1"));
        // With its only child gone, Юг takes the selection from the deleted node.
        QCOMPARE(TKTreeView::GetNodeId(m_tree->Selected()), 2);
        QVERIFY(!teamsInDb().contains(QStringLiteral("Горная")));
        // New team 4, edit of 4, move of 3. The refused move and the deletion leave no entry.
        QCOMPARE(m_updates, (QStringList { "4:1", "4:3", "3:6" }));
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->count(), 0);
        // Each operation has to lower the busy count it raised; a remainder would make later
        // operations see the program as busy.
        QCOMPARE(WaitCount(), 0);
        m_form->grab().save(QStringLiteral("/tmp/h15shots/teams.png"));
    }

    // The record is already open for insertion when its dialog is cancelled, so the test checks
    // that neither the tree nor the table keeps a trace of it.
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

    // Inserting and copying go through the same steps; the events tell them apart.
    void newAndCopiedTeamsRaiseTheirEventsInOrder_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("answer"); // "ok:<name>", "cancel" or "" (no dialog)
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("stopInCreateNode");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("row"); // team 5 afterwards

        // Turns a blank-separated text into the list to compare, which keeps the long event
        // sequences readable.
        const auto list = [](const char *text) {
            return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        // The key is taken before the record is created, and the parent's data is offered before
        // the dialog opens. The handler writes "из " and the parent's name into the notes, which
        // is where the end of the expected row comes from.
        QTest::newRow("new team under a team")
            << "insert under 1"
            << "ok:Речная" << false << false << true
            << list("GetEditorClass BeforeProcessRecord(1) GetNewKey CreateNewRecord(1) "
                    "CreateNewNode(1:Север) BeforeShowEditor(1) BeforePost(1) AfterPost(1) "
                    "AfterPostLogged(1) FreeNewKey BeforeFreeEditor(1) AfterUpdateNode(5:1) "
                    "AfterProcessRecord(1)")
            << "5:1:Речная:из Север";
        // The root stands for no team, so the handler gets no parent data, shown as "-", and
        // writes no notes. The owner is null.
        QTest::newRow("new team under the root: no parent record")
            << "insert under root"
            << "ok:Речная" << false << false << true
            << list("GetEditorClass BeforeProcessRecord(1) GetNewKey CreateNewRecord(1) "
                    "CreateNewNode(1:-) BeforeShowEditor(1) BeforePost(1) AfterPost(1) "
                    "AfterPostLogged(1) FreeNewKey BeforeFreeEditor(1) AfterUpdateNode(5:1) "
                    "AfterProcessRecord(1)")
            << "5::Речная:";
        // The post events give way to BeforeCalcel. The key is still released, the editor freed
        // and AfterProcessRecord raised, while AfterUpdateNode does not appear.
        QTest::newRow("new team cancelled")
            << "insert under 1"
            << "cancel" << false << false << false
            << list("GetEditorClass BeforeProcessRecord(1) GetNewKey CreateNewRecord(1) "
                    "CreateNewNode(1:Север) BeforeShowEditor(1) BeforeCalcel(1) FreeNewKey "
                    "BeforeFreeEditor(1) AfterProcessRecord(1)")
            << "";
        // The handler of CreateNewNode refuses to go on. The dialog is never shown, yet what was
        // started is undone as after a cancel, BeforeFreeEditor included.
        QTest::newRow("new team stopped before its dialog")
            << "insert under 1"
            << "" << false << true << false
            << list("GetEditorClass BeforeProcessRecord(1) GetNewKey CreateNewRecord(1) "
                    "CreateNewNode(1:Север) BeforeCalcel(1) FreeNewKey BeforeFreeEditor(1) "
                    "AfterProcessRecord(1)")
            << "";
        // Refused before the first event, so not even a key is taken.
        QTest::newRow("new team while busy") << "insert under 1"
                                             << "" << true << false << false << QStringList() << "";
        // The source is read first, with CopyRecord, and its values go into the new record with
        // PasteRecord. That takes the place of CreateNewNode, which a copy does not raise.
        QTest::newRow("copy")
            << "copy 3"
            << "ok:Ясная" << false << false << true
            << list("GetEditorClass CopyRecord BeforeProcessRecord(1) GetNewKey "
                    "CreateNewRecord(1) PasteRecord BeforeShowEditor(1) BeforePost(1) "
                    "AfterPost(1) AfterPostLogged(1) FreeNewKey BeforeFreeEditor(1) "
                    "AfterUpdateNode(5:1) AfterProcessRecord(1)")
            << "5:1:Ясная:у_озера";
        QTest::newRow("copy cancelled")
            << "copy 3"
            << "cancel" << false << false << false
            << list("GetEditorClass CopyRecord BeforeProcessRecord(1) GetNewKey "
                    "CreateNewRecord(1) PasteRecord BeforeShowEditor(1) BeforeCalcel(1) "
                    "FreeNewKey BeforeFreeEditor(1) AfterProcessRecord(1)")
            << "";
        QTest::newRow("copy while busy") << "copy 3"
                                         << "" << true << false << false << QStringList() << "";
        // without its dialog a copy does not wait for an idle program
        QTest::newRow("copy without the dialog, while busy")
            << "copy 3 silently"
            << "" << true << false << true
            << list("CopyRecord BeforeProcessRecord(1) GetNewKey CreateNewRecord(1) "
                    "PasteRecord BeforePost(1) AfterPost(1) AfterPostLogged(1) FreeNewKey "
                    "AfterUpdateNode(5:1) AfterProcessRecord(1)")
            << "5:1:Лесная:у_озера";
    }
    void newAndCopiedTeamsRaiseTheirEventsInOrder()
    {
        QFETCH(QString, operation);
        QFETCH(QString, answer);
        QFETCH(bool, busy);
        QFETCH(bool, stopInCreateNode);
        QFETCH(bool, result);
        QFETCH(QStringList, events);
        QFETCH(QString, row);
        // Four teams exist, so the new one gets the key 5, which the rows and the checks below
        // rely on.
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная:у_озера 4:3:Озерная")));
        m_loader->SetLoadMode(lmGroups);
        QVERIFY(m_loader->LoadTree());
        // Name and notes are copied; the owner is not in the list, since it follows from the
        // parent node.
        m_groups->SetCopiedFields(QStringLiteral("name;notes"));

        QStringList seen;
        // Makes a handler that notes the event's name with its mode. The name is kept as a
        // pointer, which is enough for the string literals passed here.
        const auto mode = [&](const char *name) {
            return [&seen, name](TKDbCustomEditor *, TEditMode m, int, bool &) {
                seen << QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(int(m));
            };
        };
        // The same for the post events, whose handlers have more parameters.
        const auto post = [&](const char *name) {
            return [&seen, name](TKDbCustomEditor *, QDialog *, const TRecordData *,
                       const TRecordData *, TEditMode m, int, bool &) {
                seen << QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(int(m));
            };
        };
        // The fixture's handlers do the actual work of supplying keys, the dialog class and its
        // binding. They are saved so that the recording versions can call on to them.
        const auto newKey = m_groups->OnGetNewKey;
        const auto freeKey = m_groups->OnFreeNewKey;
        const auto showEditor = m_groups->OnBeforeShowEditor;
        const auto editorClass = m_groups->OnGetEditorClass;
        m_groups->OnGetEditorClass = [&, editorClass](TKDbCustomEditor *e, TEditorClass &cls) {
            seen << QStringLiteral("GetEditorClass");
            editorClass(e, cls);
        };
        m_groups->OnBeforeProcessRecord = mode("BeforeProcessRecord");
        m_groups->OnAfterProcessRecord = mode("AfterProcessRecord");
        m_groups->OnCreateNewRecord = mode("CreateNewRecord");
        m_groups->OnBeforeCalcel = mode("BeforeCalcel");
        // Hooked although no row lists it, so its being raised would show up as a difference.
        m_groups->OnAfterCalcel = mode("AfterCalcel");
        m_groups->OnGetNewKey = [&, newKey](TKDbCustomEditor *e, int &value) {
            seen << QStringLiteral("GetNewKey");
            newKey(e, value);
        };
        m_groups->OnFreeNewKey = [&, freeKey](TKDbCustomEditor *e, int &value) {
            seen << QStringLiteral("FreeNewKey");
            freeKey(e, value);
        };
        m_groups->OnCopyRecord
            = [&](TKDbCustomEditor *, TCopyBuffer &) { seen << QStringLiteral("CopyRecord"); };
        m_groups->OnPasteRecord
            = [&](TKDbCustomEditor *, TCopyBuffer &) { seen << QStringLiteral("PasteRecord"); };
        m_groups->OnCreateNewNode
            = [&](TKDbTreeEditor *e, const TRecordData *parent, TEditMode m, int, bool &complete) {
                  // The parent's name is taken from the record data passed in, not from the
                  // dataset, which stands on the new record at this point.
                  const QString name = parent
                      ? FindFieldData(parent, QStringLiteral("name")).Value.toString()
                      : QStringLiteral("-");
                  seen << QStringLiteral("CreateNewNode(%1:%2)").arg(int(m)).arg(name);
                  // Writes into the new record before its dialog opens, which proves that the
                  // record can already be changed here.
                  if (parent)
                      e->DataSet()
                          ->FieldByName(QStringLiteral("notes"))
                          ->SetAsString(QStringLiteral("из ") + name);
                  if (stopInCreateNode)
                      complete = false;
              };
        m_groups->OnBeforeShowEditor = [&, showEditor](TKDbCustomEditor *e, QDialog *d, TEditMode m,
                                           int tag, bool &complete) {
            seen << QStringLiteral("BeforeShowEditor(%1)").arg(int(m));
            showEditor(e, d, m, tag, complete);
        };
        m_groups->OnBeforeFreeEditor
            = [&](TKDbCustomEditor *, QDialog *, TEditMode m, int, bool &) {
                  seen << QStringLiteral("BeforeFreeEditor(%1)").arg(int(m));
              };
        m_groups->OnBeforePost = post("BeforePost");
        m_groups->OnAfterPost = post("AfterPost");
        m_groups->OnAfterPostLogged = post("AfterPostLogged");
        // Replaces the fixture's handler without calling it, so m_updates is not filled in this
        // test.
        m_groups->OnAfterUpdateNode = [&](TKDbTreeEditor *, TKTreeNode *node, TEditMode m) {
            seen << QStringLiteral("AfterUpdateNode(%1:%2)")
                        .arg(TKTreeView::GetNodeId(node))
                        .arg(int(m));
        };

        KTest::ModalAnswerer answers;
        // An empty answer queues nothing. If a dialog does open then, it counts as unexpected and
        // fails the check at the end.
        if (answer == QLatin1String("cancel"))
            answers.reject();
        else if (answer.startsWith(QLatin1String("ok:")))
            answers.enqueue(answerName(answer.mid(3), nullptr));
        // Raises the count from outside, as a long-running operation elsewhere in the program
        // would.
        if (busy)
            StartWait();
        bool done = false;
        TKTreeNode *team1 = m_tree->FindNode(ntFlag(ntGroup), 1);
        TKTreeNode *team3 = m_tree->FindNode(ntFlag(ntGroup), 3);
        TKTreeNode *parent = nullptr;
        if (operation == QLatin1String("insert under 1")) {
            done = m_loader->InsertTreeNode(team1, ntGroup);
            parent = team1;
        } else if (operation == QLatin1String("insert under root")) {
            done = m_loader->InsertTreeNode(m_tree->RootNode(), ntGroup);
            parent = m_tree->RootNode();
        } else if (operation == QLatin1String("copy 3")) {
            done = m_loader->CopyTreeNode(team3);
            parent = team1;
        } else {
            // Goes to the editor directly, because the choice to copy without a dialog is a
            // parameter of its CopyNode.
            done = m_groups->CopyNode(m_loader, team3, false);
            parent = team1;
        }
        QVERIFY(answers.waitDone());
        // The count must be back where it was before the call: 1 if the test had raised it, 0
        // otherwise.
        QCOMPARE(WaitCount(), busy ? 1 : 0);
        if (busy)
            StopWait();
        QCOMPARE(done, result);
        QCOMPARE(seen, events);
        QCOMPARE(teamRow(5), row);
        TKTreeNode *node = m_tree->FindNode(ntFlag(ntGroup), 5);
        // A node for team 5 exists exactly when the operation reported success.
        QCOMPARE(node != nullptr, result);
        if (node) {
            QCOMPARE(node->parent(), parent);
            QCOMPARE(m_tree->Selected(), node);
        }
        // A key is taken once an operation has got past its first events, and is then released
        // even after a cancel. The rows refused while busy raise no event and take none.
        QCOMPARE(m_keys,
            result || !seen.isEmpty() ? (QStringList { "new:5", "free:5" }) : QStringList());
        QVERIFY(!isEditing(m_teams));
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->count(), 0);
    }

    // For each copy the row gives the record, the text of its node and its place in the tree. The
    // tree is sorted by type and text, so the name decides whether 5 stands before or after the
    // original.
    void copyingATeamPutsTheCopyBesideIt_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<QString>("copiedFields");
        QTest::addColumn<QString>("shownName"); // what the dialog shows of the copy
        QTest::addColumn<QString>("typed"); // empty: the shown name is kept
        QTest::addColumn<QString>("row"); // the copy in the database
        QTest::addColumn<QString>("text"); // its node's text
        QTest::addColumn<QString>("tree");
        // Лесная (3, notes "у_озера", a sub-team 4) under Север (1)
        QTest::newRow("notes copied, the name typed; sorted before the original")
            << 3 << "notes"
            << ""
            << "Берёзовая"
            << "5:1:Берёзовая:у_озера"
            << "Берёзовая (у_озера)"
            << "-1@0 1@1 5@2 3@2 4@3 2@1";
        // The field list is matched without regard to case and split at the comma and the line
        // break, so both name and notes are copied.
        QTest::newRow("names in any case and separators; the shown name replaced")
            << 3 << "Name,\r\nNOTES"
            << "Лесная"
            << "Ясная"
            << "5:1:Ясная:у_озера"
            << "Ясная (у_озера)"
            << "-1@0 1@1 3@2 4@3 5@2 2@1";
        // Nothing is typed, so the copied name is kept. Without notes the text is just "Лесная",
        // which sorts before "Лесная (у_озера)".
        QTest::newRow("the name alone: no notes on the copy") << 3 << "name"
                                                              << "Лесная"
                                                              << ""
                                                              << "5:1:Лесная:"
                                                              << "Лесная"
                                                              << "-1@0 1@1 5@2 3@2 4@3 2@1";
        // the owner comes from the parent node: the root gives none, whatever the original had
        QTest::newRow("a top team: the copy's owner is cleared") << 2 << "notes"
                                                                 << ""
                                                                 << "Южная"
                                                                 << "5::Южная:"
                                                                 << "Южная"
                                                                 << "-1@0 1@1 3@2 4@3 2@1 5@1";
    }
    void copyingATeamPutsTheCopyBesideIt()
    {
        QFETCH(int, team);
        QFETCH(QString, copiedFields);
        QFETCH(QString, shownName);
        QFETCH(QString, typed);
        QFETCH(QString, row);
        QFETCH(QString, text);
        QFETCH(QString, tree);
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная:у_озера 4:3:Озерная")));
        m_loader->SetLoadMode(lmGroups);
        m_tree->SetSortMode(stTypeName);
        QVERIFY(m_loader->LoadTree());
        m_groups->SetCopiedFields(copiedFields);
        // another team is current and another node selected: the copy is of the node asked for
        QVERIFY(m_teams->Locate(QStringLiteral("id"), 4));
        // Puts the selection on a different node as well, so a copy that relied on either the
        // current record or the selection would pick team 4.
        m_tree->SetSelected(m_tree->FindNode(ntFlag(ntGroup), 4));
        // Taken before the copy to show afterwards that the source record was not changed.
        const QString original = teamRow(team);

        KTest::ModalAnswerer answers;
        QString shown;
        // The answer writes into the local variable, which is read after waitDone has confirmed
        // that the dialog was dealt with.
        answers.enqueue(answerName(typed, &shown));
        QVERIFY(m_loader->CopyTreeNode(m_tree->FindNode(ntFlag(ntGroup), team)));
        QVERIFY(answers.waitDone());
        QCOMPARE(shown, shownName);

        QCOMPARE(teamRow(5), row);
        QCOMPARE(teamRow(team), original);
        QCOMPARE(outline(*m_tree), tree);
        // The copy is expected to be selected, which gives access to its node without searching
        // for it.
        TKTreeNode *copy = m_tree->Selected();
        QCOMPARE(TKTreeView::GetNodeType(copy), ntGroup);
        QCOMPARE(TKTreeView::GetNodeId(copy), 5);
        QCOMPARE(copy->parent(), m_tree->FindNode(ntFlag(ntGroup), team)->parent());
        QCOMPARE(copy->text(0), text);
        QCOMPARE(copy->childCount(), 0); // the sub-teams stay with the original
        QCOMPARE(m_tree->NodeNrmImage(copy), 1);
        QCOMPARE(m_tree->NodeSelImage(copy), 2);
        QCOMPARE(m_updates, QStringList { "5:1" });
        QCOMPARE(m_keys, (QStringList { "new:5", "free:5" }));
        // A copy counts as an insert: the rights are asked once, for a team and mode 1, and not
        // for editing.
        QCOMPARE(m_asked, QStringList { "2:1" });
        QVERIFY(!isEditing(m_teams));
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->count(), 0);
        QCOMPARE(WaitCount(), 0);
    }

    // The dialog of a copy opens on a new record that already holds the copied values.
    void copyDialogShowsTheNewRecord()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север 3:1:Лесная:у_озера")));
        m_loader->SetLoadMode(lmGroups);
        QVERIFY(m_loader->LoadTree());
        m_groups->SetCopiedFields(QStringLiteral("notes"));
        KTest::ModalAnswerer answers;
        // Starts with a state the dialog cannot report for an open record, so an answer that never
        // ran is noticed.
        TDataSetState state = TDataSetState::dsInactive;
        QString notes;
        answers.enqueue([&](QWidget *modal) {
            auto *dialog = qobject_cast<TTeamDialog *>(modal);
            if (!dialog)
                qobject_cast<QDialog *>(modal)->reject();
            QVERIFY(dialog);
            state = dialog->ShownState;
            notes = dialog->ShownNotes;
            // Typed without clearing first, since the name is not among the copied fields and the
            // line is empty.
            KTest::ModalAnswerer::typeText(dialog->Name, QStringLiteral("Новая"));
            dialog->OkBtn->click();
        });
        QVERIFY(m_loader->CopyTreeNode(m_tree->FindNode(ntFlag(ntGroup), 3)));
        QVERIFY(answers.waitDone());
        // An insert state means the dialog works on the new record, not on the source opened for
        // editing.
        QCOMPARE(state, TDataSetState::dsInsert);
        QCOMPARE(notes, QStringLiteral("у_озера"));
        QCOMPARE(teamRow(4), QStringLiteral("4:1:Новая:у_озера"));
    }

    // Two ways for a copy to end without a record. They differ in the error report: a cancel is
    // silent, a refusal by the database gives one.
    void copyNotPostedLeavesNothing_data()
    {
        QTest::addColumn<bool>("cancelled"); // else the database refuses the copy
        QTest::addColumn<int>("reports");
        QTest::newRow("dialog cancelled") << true << 0;
        QTest::newRow("post refused by the database") << false << 1;
    }
    void copyNotPostedLeavesNothing()
    {
        QFETCH(bool, cancelled);
        QFETCH(int, reports);
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная:у_озера")));
        // a second team of the same name is refused
        exec(QStringLiteral("CREATE UNIQUE INDEX ix_teams_name ON teams (name)"));
        m_loader->SetLoadMode(lmGroups);
        // Sorting by id keeps the expected outline independent of the names.
        m_tree->SetSortMode(stRecordId);
        QVERIFY(m_loader->LoadTree());
        m_groups->SetCopiedFields(QStringLiteral("name;notes"));
        // A node other than the source, so that a selection moved by the failed copy would be
        // noticed.
        TKTreeNode *selected = m_tree->FindNode(ntFlag(ntGroup), 2);
        m_tree->SetSelected(selected);
        const QString before = teamsInDb();
        // Compared later to make sure that the dataset itself keeps no unposted row, which the
        // query on the database could not show.
        const int records = m_teams->RecordCount();

        KTest::ModalAnswerer answers;
        if (cancelled) {
            answers.reject();
        } else {
            // Keeping the copied name "Лесная" breaks the unique index, so the post fails after OK
            // was pressed.
            answers.enqueue(answerName(QString(), nullptr));
            // the refused copy is offered again, and then given up
            answers.reject();
        }
        QVERIFY(!m_loader->CopyTreeNode(m_tree->FindNode(ntFlag(ntGroup), 3)));
        QVERIFY(answers.waitDone());

        QCOMPARE(teamsInDb(), before);
        QCOMPARE(m_teams->RecordCount(), records);
        QVERIFY(!isEditing(m_teams));
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 2@1"));
        // The same node object as before: a copy that fails neither moves the selection nor
        // rebuilds the tree.
        QCOMPARE(m_tree->Selected(), selected);
        QVERIFY(m_updates.isEmpty());
        // the key taken for the copy is given back either way
        QCOMPARE(m_keys, (QStringList { "new:4", "free:4" }));
        QCOMPARE(m_reports->count(), reports);
        if (reports > 0)
            QCOMPARE(
                m_reports->all().first().Description, QStringLiteral("Ошибка добавления записи!"));
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(WaitCount(), 0);
    }

    // The two answers are kept apart: available tells whether copying makes sense for the node,
    // allowed adds the user's rights. A node that is not available is never asked about.
    void copyRights_data()
    {
        QTest::addColumn<int>("nodeType");
        QTest::addColumn<int>("nodeId");
        QTest::addColumn<QString>("copiedFields");
        QTest::addColumn<bool>("pasteHandler");
        QTest::addColumn<TTreeLoadMode>("mode");
        QTest::addColumn<QList<TEditMode>>("denied");
        QTest::addColumn<bool>("available"); // without asking the rights
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QStringList>("asked");
        const QList<TEditMode> none;
        const QList<TEditMode> noInsert { etInsert };
        QTest::newRow("team with copied fields") << int(ntGroup) << 3 << "notes" << false << lmAll
                                                 << none << true << true << QStringList { "2:1" };
        // A handler can fill the new record by itself, so its presence replaces a list of copied
        // fields.
        QTest::newRow("team with a paste handler only")
            << int(ntGroup) << 3 << "" << true << lmAll << none << true << true
            << QStringList { "2:1" };
        // With neither fields nor handler a copy would be an empty record, so it is ruled out
        // before the rights are asked.
        QTest::newRow("team with nothing to paste")
            << int(ntGroup) << 3 << "" << false << lmAll << none << false << false << QStringList();
        QTest::newRow("team, inserting refused")
            << int(ntGroup) << 3 << "notes" << false << lmAll << noInsert << true << false
            << QStringList { "2:1" };
        // Copying needs the right to insert; the right to edit plays no part.
        QTest::newRow("team, only editing refused")
            << int(ntGroup) << 3 << "notes" << false << lmAll << QList<TEditMode> { etEdit } << true
            << true << QStringList { "2:1" };
        QTest::newRow("employee asked as an item") << int(ntItem) << 11 << "fio" << false << lmAll
                                                   << none << true << true << QStringList { "3:1" };
        // The employee's node is there, but the current load mode has no place for employees, so
        // the operation is not offered.
        QTest::newRow("employee while only teams load")
            << int(ntItem) << 11 << "fio" << false << lmGroups << none << false << false
            << QStringList();
        QTest::newRow("employee, inserting refused")
            << int(ntItem) << 11 << "fio" << false << lmAll << noInsert << true << false
            << QStringList { "3:1" };
    }
    void copyRights()
    {
        QFETCH(int, nodeType);
        QFETCH(int, nodeId);
        QFETCH(QString, copiedFields);
        QFETCH(bool, pasteHandler);
        QFETCH(TTreeLoadMode, mode);
        QFETCH(QList<TEditMode>, denied);
        QFETCH(bool, available);
        QFETCH(bool, allowed);
        QFETCH(QStringList, asked);
        QVERIFY(
            setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная"), QStringLiteral("11:3:Яковлев")));
        // Loads before the mode is changed, so the employee's node exists even in the row where
        // only teams are to be loaded.
        QVERIFY(m_loader->LoadTree());
        TKDbTreeEditor *editor = nodeType == ntGroup ? m_groups : m_items;
        editor->SetCopiedFields(copiedFields);
        // An empty handler is enough, because it is its presence that is examined here.
        if (pasteHandler)
            editor->OnPasteRecord = [](TKDbCustomEditor *, TCopyBuffer &) {};
        m_loader->SetLoadMode(mode);
        m_denied = denied;
        TKTreeNode *node = m_tree->FindNode(ntFlag(TNodeType(nodeType)), nodeId);
        QVERIFY(node);
        QCOMPARE(m_loader->CanCopyNode(node, true), allowed);
        QCOMPARE(m_asked, asked);
        // Emptied so that the second call, made without asking the rights, can be shown to leave
        // it empty.
        m_asked.clear();
        QCOMPARE(m_loader->CanCopyNode(node, false), available);
        QVERIFY(m_asked.isEmpty());
        // For allowed rows the rights were the whole point; going on would open a dialog for which
        // no answer is queued.
        if (allowed)
            return;
        // a refused copy shows nothing, takes no key and writes nothing
        const QString before = teamsInDb();
        // Nothing is queued. The object is there to catch a dialog that should not appear, which
        // would otherwise block the test.
        KTest::ModalAnswerer answers;
        QVERIFY(!m_loader->CopyTreeNode(node));
        // a dialog would have been modal inside the call, answered as unexpected
        QVERIFY(answers.seen().isEmpty());
        QVERIFY(m_keys.isEmpty());
        QCOMPARE(teamsInDb(), before);
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 i11@3 2@1"));
        QCOMPARE(m_reports->count(), 0);
        QCOMPARE(WaitCount(), 0);
    }

    // With LinkedItemsDS the items dataset holds only the current team's employees: each team
    // is made current before its items are read, the items are not counted in advance, and an
    // operation on an employee first makes its team current.
    void linkedItemsFollowTheCurrentTeam()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная"),
            QStringLiteral("11:1:Яковлев 12:1:Абрамов 13:3:Белов 14:2:Гусев 15:77:Без_бригады")));
        // Has to come before the load, because it changes both the dataset the items are read from
        // and the way the loader reads them.
        TKQuery *members = useLinkedMembers();
        m_items->SetCopiedFields(QStringLiteral("fio"));
        m_tree->SetSortMode(stTypeId);
        QVERIFY(m_loader->LoadTree());
        // Employee 15 is missing: its team 77 never becomes current, so the query for it is never
        // run.
        QCOMPARE(outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 i13@3 i11@2 i12@2 2@1 i14@2"));
        QCOMPARE(m_tree->FindNode(ntFlag(ntItem), 12)->text(0), QStringLiteral("Абрамов"));
        // every team was read as the current one
        for (int team : { 1, 2, 3 })
            QVERIFY2(m_membersLink->Followed.contains(team),
                qPrintable(QStringLiteral("team %1 not read").arg(team)));
        // the root and the teams; the employees are not known before their team is current
        QVERIFY(members->RecordCount() > 0);
        // Gives 4 even though the members query holds rows at this moment: those belong to one
        // team only, and adding them would give a misleading total.
        QCOMPARE(m_loader->CountNodes(), 1 + 3);
        QVERIFY(!m_teams->ControlsDisabled());
        QVERIFY(!members->ControlsDisabled());

        // one team's branch read again finds its employees anew
        exec(QStringLiteral("INSERT INTO employees (id, id_teams, fio) VALUES (16, 3, 'Волков')"));
        // Leaves team 3, so that the link has another team's query open. Coming back to 3 then
        // runs a new SELECT that finds employee 16; with 3 still current the link would keep what
        // it had read before.
        QVERIFY(m_teams->Locate(QStringLiteral("id"), 2));
        m_loader->FillNode(m_tree->FindNode(ntFlag(ntGroup), 3));
        QCOMPARE(
            outline(*m_tree), QStringLiteral("-1@0 1@1 3@2 i13@3 i16@3 i11@2 i12@2 2@1 i14@2"));

        // a copy of Белов while Юг is the current team: his team is made current first
        QVERIFY(m_teams->Locate(QStringLiteral("id"), 2));
        KTest::ModalAnswerer answers;
        QString shown;
        // The typed name differs from the copied one, so the test can check both what the dialog
        // offered and what was stored.
        answers.enqueue(answerName(QStringLiteral("Белова"), &shown));
        QVERIFY(m_loader->CopyTreeNode(m_tree->FindNode(ntFlag(ntItem), 13)));
        QVERIFY(answers.waitDone());
        QCOMPARE(shown, QStringLiteral("Белов"));
        // The new employee gets 17, one above the highest id, and team 3 as owner, although team 2
        // was current when the copy was asked for.
        QCOMPARE(employeesInDb(),
            QStringLiteral("11:1:Яковлев 12:1:Абрамов 13:3:Белов "
                           "14:2:Гусев 15:77:Без_бригады 16:3:Волков "
                           "17:3:Белова"));
        TKTreeNode *copy = m_tree->Selected();
        QCOMPARE(TKTreeView::GetNodeType(copy), ntItem);
        QCOMPARE(TKTreeView::GetNodeId(copy), 17);
        // The parent is compared by id, which ties the node's place to the id_teams value stored
        // above.
        QCOMPARE(TKTreeView::GetNodeId(copy->parent()), 3);
        QCOMPARE(outline(*m_tree),
            QStringLiteral("-1@0 1@1 3@2 i13@3 i16@3 i17@3 i11@2 i12@2 2@1 i14@2"));
        QCOMPARE(m_updates, QStringList { "i17:1" });
        QCOMPARE(m_keys, (QStringList { "new:17", "free:17" }));
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->count(), 0);
        QCOMPARE(WaitCount(), 0);
    }

    // A team's branch read again gets both its sub-teams and its own employees.
    void refilledTeamKeepsSubTeamsAndEmployees()
    {
        // Team 1 has a sub-team and an employee of its own, so a refill that handled just one of
        // the two kinds would lose the other.
        QVERIFY(setUp(QStringLiteral("1:0:Север 2:0:Юг 3:1:Лесная"),
            QStringLiteral("11:1:Яковлев 13:3:Белов 14:2:Гусев")));
        m_tree->SetSortMode(stTypeId);
        QVERIFY(m_loader->LoadTree());
        const QString tree = QStringLiteral("-1@0 1@1 3@2 i13@3 i11@2 2@1 i14@2");
        QCOMPARE(outline(*m_tree), tree);
        // The outline must come out unchanged: the old children are replaced, not added to, and
        // the level below is filled again too.
        m_loader->FillNode(m_tree->FindNode(ntFlag(ntGroup), 1));
        QCOMPARE(outline(*m_tree), tree);
        // Refilling the root goes through the same path for the whole tree, and must not add a
        // second root.
        m_loader->FillNode(m_tree->RootNode());
        QCOMPARE(outline(*m_tree), tree);
    }

    // Two kinds of failure are told apart. Misuse of the loader, such as no node or no editor,
    // throws EKDbEditorError; a record that is missing is reported and the operation returns
    // false.
    void nodeErrors()
    {
        QVERIFY(setUp(QStringLiteral("1:0:Север"), QStringLiteral("11:1:Яковлев")));
        m_loader->SetLoadMode(lmGroups);
        QVERIFY(m_loader->LoadTree());
        try {
            m_loader->EditTreeNode(nullptr, true);
            // Reached only if nothing was thrown. QFAIL returns from the test, so the handler
            // below is not mistaken for a success.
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
        // Takes the editor away while a node of its type is about to be added by hand, since the
        // loader in this mode loads teams only.
        m_loader->SetItemsEditor(nullptr);
        TKTreeNode *item = m_tree->AddNode(
            m_tree->FindNode(ntFlag(ntGroup), 1), ntItem, QStringLiteral("Яковлев"), -1, -1, 11);
        try {
            m_loader->DeleteTreeNode(item, false);
            QFAIL("no error for a missing editor");
        } catch (const EKDbEditorError &e) {
            QCOMPARE(e.message(), QStringLiteral("TreeLoader: Не определен редактор элементов!"));
        }
        // a node whose record is gone: the operation reports it and changes nothing
        TKTreeNode *ghost
            = m_tree->AddNode(m_tree->RootNode(), ntGroup, QStringLiteral("Нет"), -1, -1, 77);
        // Calls the editor directly with a node whose id 77 has no record. The dialog does not
        // open, because the record is located first.
        QVERIFY(!m_groups->EditNode(m_loader, ghost, true));
        QCOMPARE(m_reports->count(), 1);
        QCOMPARE(
            m_reports->all().first().Description, QStringLiteral("Ошибка редактирования записи!"));
        QCOMPARE(m_reports->all().first().ExceptMessage,
            QStringLiteral("Запись с id=77 в наборе данных \"teams\" не найдена!"));
        QCOMPARE(WaitCount(), 0);
        // the same for a copy of a ghost, and of no node at all; no key is taken
        const int nodes = m_tree->Count();
        QVERIFY(!m_groups->CopyNode(m_loader, ghost, true));
        // Without a node the search runs for id -1, which is why that number appears in the last
        // message.
        QVERIFY(!m_groups->CopyNode(m_loader, nullptr, true));
        QCOMPARE(m_reports->count(), 3);
        QCOMPARE(m_reports->all().at(1).Description, QStringLiteral("Ошибка добавления записи!"));
        QCOMPARE(m_reports->all().at(1).ExceptMessage,
            QStringLiteral("Запись с id=77 в наборе данных \"teams\" не найдена!"));
        QCOMPARE(m_reports->all().at(2).ExceptMessage,
            QStringLiteral("Запись с id=-1 в наборе данных \"teams\" не найдена!"));
        // The source is looked up before a key is taken, so a failed search leaves none to be
        // released.
        QVERIFY(m_keys.isEmpty());
        QCOMPARE(m_tree->Count(), nodes);
        QCOMPARE(WaitCount(), 0);
        // an item whose team is not in the tree cannot be placed
        m_loader->SetItemsEditor(m_items);
        m_employees->Open();
        // Written past the dataset with plain SQL, so the open table still holds the old team
        // until Requery reads it again.
        exec(QStringLiteral("UPDATE employees SET id_teams = 5 WHERE id = 11"));
        m_employees->Requery();
        try {
            // The record now names team 5, which has no node. The message gives that id and not
            // the employee's own 11, since the missing parent is what stops the move.
            m_loader->RepositionNode(item);
            QFAIL("no error for an item without its team");
        } catch (const EKDbEditorError &e) {
            QCOMPARE(e.message(), QStringLiteral("Объект с id=5 в структуре данных не найден!"));
        }
    }
};

// The moc file is included below because classes with Q_OBJECT are defined in this source file,
// and their generated code needs to see them.
KADRIX_DB_TEST_MAIN(TestTreeLoader)
#include "tst_treeloader.moc"
