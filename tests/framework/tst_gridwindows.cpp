// The grid windows over a real posts table, hosted as MDI children of a database main window:
// the menus merged by group index, the actions with their captions, shortcuts and enable rules
// (each record action run from its QAction and from its key), the editor events the windows
// answer (new keys, dialog captions and data source), quick search, multi-select and select
// all, the grid's mouse menus and column alignment, the tools of later layers in their slots,
// the load lifecycle, the query windows' filter and order actions, picking a record with
// SelectFromWindow and SelectIntoField, and a screenshot of a grid window.

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "BaseDataTemplate.h"
#include "DataSetModel.h"
#include "DataSetTools.h"
#include "Exceptions.h"
#include "FormDbEditor.h"
#include "GridTestKit.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KDbStatus.h"
#include "KField.h"
#include "KStatusBar.h"
#include "OpenChildForm.h"
#include "SelectWindow.h"
#include "SqlHelpers.h"
#include "TmplQuery.h"
#include "WindowTestKit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

using KTest::ModalAnswerer;

namespace {

// The form classes below are created through OpenChildForm and SelectFromWindow, which pass no
// connection, so their constructors take it from here. init sets it before a window opens, and
// cleanup clears it after the windows are closed and before the connection is destroyed.
TKConnection *g_connection = nullptr; // the current test's, owned by the test object
// The handler in TFormTestPosts looks here each time the editor asks for a right, with the mode
// turned into an int. The set outlives a test, so init empties it; otherwise a refused mode would
// carry over to the next window.
QSet<int> g_deniedModes; // edit modes the test windows' rights refuse

// The ids run from 1 to 12 without gaps, so in id order the record number equals the id and the
// grid row is the id less one: post 8 is record 8 in row 7. The next free key is 13, which the
// insert and clone tests expect. The names are not in alphabetical order, so a sort by name is
// visible.
const QList<QPair<int, QString>> &PostRows()
{
    static const QList<QPair<int, QString>> rows = {
        { 1, QStringLiteral("Бригадир") },
        { 2, QStringLiteral("Инженер") },
        { 3, QStringLiteral("Ивент-менеджер") },
        { 4, QStringLiteral("Кладовщик") },
        { 5, QStringLiteral("Мастер участка") },
        { 6, QStringLiteral("Монтажник") },
        { 7, QStringLiteral("Оператор") },
        { 8, QStringLiteral("Сварщик") },
        { 9, QStringLiteral("Слесарь") },
        { 10, QStringLiteral("Токарь") },
        { 11, QStringLiteral("Электрик") },
        { 12, QStringLiteral("Водитель") },
    };
    return rows;
}

// Notes of some posts: 2 starts with "Ив", 4 and 7 hold it inside.
QVariant PostNotes(int id)
{
    switch (id) {
    case 2:
        return QStringLiteral("Ивлев П.С. по совместительству");
    case 4:
        return QStringLiteral("Склад №2, Иваново");
    case 5:
        return QStringLiteral("Старший смены");
    case 7:
        return QStringLiteral("Активный наставник");
    // The remaining posts get an invalid QVariant, which is bound as NULL. The notes text on the
    // info panel shows it as an empty string, as the opening test checks on post 1.
    default:
        return QVariant();
    }
}

void CreatePostsSchema(TKConnection &connection)
{
    connection.Execute(QStringLiteral("CREATE TABLE posts (id INTEGER NOT NULL PRIMARY KEY, "
                                      "name VARCHAR(64) NOT NULL, notes VARCHAR(255))"));
    // A row stands in this table for a new key held while its record dialog is open.
    // cancelledInsertLeavesNothingAndReleasesKey counts one row during the dialog and none after
    // it. The primary key over name and id stops the same key from being held twice for one table.
    connection.Execute(
        QStringLiteral("CREATE TABLE ss_blockids (name VARCHAR(64) NOT NULL, "
                       "id INTEGER NOT NULL, reserved_at TIMESTAMP, workstation VARCHAR(128), "
                       "session VARCHAR(64), PRIMARY KEY (name, id))"));
    connection.Execute(QStringLiteral("CREATE TABLE staff (id INTEGER NOT NULL PRIMARY KEY, "
                                      "name VARCHAR(64), post_id INTEGER)"));
    // The values are bound as parameters and not written into the text, so quotes in a name or
    // note need no care and the missing notes reach the table as NULL.
    for (const auto &[id, name] : PostRows())
        connection.Execute(QStringLiteral("INSERT INTO posts (id, name, notes) VALUES (?, ?, ?)"),
            30, { id, name, PostNotes(id) });
    // The only staff member starts with post 2. selectIntoFieldWritesTheIdAndReopensTheLists
    // expects the selection window to open on that post and then replaces the value with 50.
    connection.Execute(QStringLiteral("INSERT INTO staff (id, name, post_id) VALUES "
                                      "(1, 'Петров', 2)"));
}

QVariant Scalar(const QString &sql)
{
    // The value is read by a query of its own, so the tests compare with what is stored in the
    // database and not with what the window's dataset still holds in memory. No rows give an
    // invalid QVariant, which turns into 0 or an empty string. The value is copied out before the
    // query is freed.
    TKQuery *query = OpenQuery(g_connection, sql, 30);
    const QVariant value = query->IsEmpty() ? QVariant() : query->Field(0)->AsVariant();
    FreeQuery(query);
    return value;
}

int Count(const QString &table)
{
    // A table name cannot be bound as a parameter, so it goes straight into the text. The callers
    // pass fixed names from this test.
    return Scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
}

// A register over the posts table, with the id-name-notes dialog and a notes text on the info
// panel.
class TFormTestPosts : public TDbTemplate
{
    Q_OBJECT
public:
    // The constructor sets the table up completely and hands it over with SetDataSet, but does not
    // open it. Opening is left to the window's load, so the handlers and factories that must act
    // before or after opening still get their turn.
    explicit TFormTestPosts(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestPosts"));
        setWindowTitle(QStringLiteral("Должности"));
        tbPosts = new TKTable(this);
        tbPosts->setObjectName(QStringLiteral("posts"));
        tbPosts->SetConnection(g_connection);
        tbPosts->SetTableName(QStringLiteral("posts"));
        // Sorting by id is what keeps record numbers equal to ids. Post 40, inserted behind the
        // window's back, therefore lands at the end and does not shift record 6 in the refresh
        // test.
        tbPosts->SetIndexFieldNames(QStringLiteral("id"));
        tbPosts->SetTag(1); // the operation tag: the posts' object kind
        SetDataSet(tbPosts);
        // The id is left out of the copied fields on purpose of the key: a clone must get a new
        // one. Cloning post 5 gives post 13 with the same name and notes.
        KDbEditor->SetCopiedFields(QStringLiteral("name;notes"));
        KDbEditor->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &editorClass) {
            editorClass = EditorClassOf<TFormDbEditor>();
        };
        // The right is looked up when the editor asks and not when the window is built, so a test
        // may refuse a mode at any time. A refused edit mode turns the record dialog into a
        // read-only view.
        KDbEditor->OnGetEditRights = [](TKDbEditor *, TEditMode mode, bool &enable) {
            enable = !g_deniedModes.contains(int(mode));
        };
        // The labels are set in AfterOpen because the plain window declares no fields beforehand,
        // so they can be looked up only once the table is open. The handler works on the dataset
        // passed to it and runs again at each opening.
        tbPosts->AfterOpen = [](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("id"))->SetDisplayLabel(QStringLiteral("Код"));
            ds.FieldByName(QStringLiteral("name"))->SetDisplayLabel(QStringLiteral("Наименование"));
            ds.FieldByName(QStringLiteral("notes"))
                ->SetDisplayLabel(QStringLiteral("Дополнительные сведения"));
        };
        auto *label = new QLabel(QStringLiteral("Дополнительные сведения:"), InfoPanel);
        // The label has no layout to size it, so adjustSize must come first: its width places the
        // notes text beside it, and its height decides the height of the text and of the panel.
        // The text starts at 4 and is 6 taller than the label, which leaves 4 pixels below it in a
        // panel 14 taller than the label.
        label->adjustSize();
        label->move(8, 7);
        notesText = new TKDbText(InfoPanel);
        notesText->SetDataSource(DataSource);
        notesText->SetDataField(QStringLiteral("notes"));
        notesText->SetAutoSize(false);
        notesText->setGeometry(label->width() + 16, 4, 300, label->height() + 6);
        notesText->setProperty("Tag", -8);
        InfoPanel->setMinimumHeight(label->height() + 14);
    }

    // Both objects belong to their Qt parents, the table to the window and the text to the info
    // panel. The pointers are good for as long as the window lives, and tests must not use them
    // after closing it.
    TKTable *tbPosts;
    TKDbText *notesText;
};

// The same register with its key declared before opening (the attachments need it).
class TFormTestPostsKeyed : public TFormTestPosts
{
    Q_OBJECT
public:
    // The field is added after the base constructor has set the table up and still before the load
    // opens it. With the key known that early the attachments action is visible; in the plain
    // window it stays hidden. Being derived, this window also answers a single opening of
    // TFormTestPosts.
    explicit TFormTestPostsKeyed(QWidget *parent = nullptr)
        : TFormTestPosts(parent)
    {
        tbPosts->AddDataField(QStringLiteral("id"), TFieldType::ftInteger);
    }
};

// The posts as a query window.
class TFormTestPostsQuery : public TQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormTestPostsQuery(QWidget *parent = nullptr)
        : TQueryTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestPostsQuery"));
        setWindowTitle(QStringLiteral("Должности"));
        qrPosts = new TKQuery(this);
        qrPosts->setObjectName(QStringLiteral("posts"));
        qrPosts->SetConnection(g_connection);
        qrPosts->SetTag(1);
        SetDataSet(qrPosts);
        // This is the bare query. The window adds the filter and the order to it as further lines
        // on loading, for example a second line "WHERE id IN (5,9,12)" or "ORDER BY name". The
        // text itself therefore carries neither.
        SetBaseSql(QStringLiteral("SELECT * FROM posts"));
    }
    TKQuery *qrPosts;
};

// The posts read by a query in a plain grid window (refresh reads the rows again in place).
class TFormTestPostsView : public TDbTemplate
{
    Q_OBJECT
public:
    explicit TFormTestPostsView(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setWindowTitle(QStringLiteral("Должности"));
        qrPosts = new TKQuery(this);
        qrPosts->setObjectName(QStringLiteral("posts"));
        qrPosts->SetConnection(g_connection);
        // The order is fixed in the text, so reading the rows again keeps the remaining ones in
        // the same sequence, and the list of selected keys can be compared as "3,6,9" and then
        // "3,9".
        qrPosts->SetSQL(QStringLiteral("SELECT * FROM posts ORDER BY id"));
        qrPosts->SetTag(1);
        SetDataSet(qrPosts);
    }
    TKQuery *qrPosts;
};

// A query whose column name the client filter cannot spell.
class TFormOddColumn : public TDbTemplate
{
    Q_OBJECT
public:
    explicit TFormOddColumn(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setWindowTitle(QStringLiteral("Должности"));
        qrPosts = new TKQuery(this);
        qrPosts->setObjectName(QStringLiteral("posts"));
        qrPosts->SetConnection(g_connection);
        // The quoted alias is valid SQL, so the window opens normally with all the posts. The
        // closing bracket in the name only matters when the quick search builds its filter
        // expression, and that is the failure the test wants.
        qrPosts->SetSQL(QStringLiteral("SELECT id, name AS \"Имя]\" FROM posts ORDER BY id"));
        qrPosts->SetTag(1);
        SetDataSet(qrPosts);
    }
    TKQuery *qrPosts;
};

// A data window that records its load steps.
class TFormLifecycle : public TDataTemplate
{
    Q_OBJECT
public:
    using TDataTemplate::TDataTemplate;
    // The overrides log their names and do not call the base versions, so no data is needed and
    // the list shows just which steps LoadData takes and in what order. The flags below choose the
    // outcome of a run.
    QStringList steps;
    bool canLoad = true;
    bool openResult = true;
    bool openRaises = false;

    void LoadDetails() override { steps << QStringLiteral("LoadDetails"); }
    bool CanLoadData() override
    {
        steps << QStringLiteral("CanLoadData");
        return canLoad;
    }
    bool OpenData() override
    {
        // The step is logged before the throw, so the list shows OpenData as reached even when it
        // fails. The exception has to be caught by LoadData, which then reports it and returns
        // false.
        steps << QStringLiteral("OpenData");
        if (openRaises)
            throw EDatabaseError(QStringLiteral("нет связи с сервером"));
        return openResult;
    }
    void BeforeLoadData() override { steps << QStringLiteral("BeforeLoadData"); }
    void AfterLoadData() override { steps << QStringLiteral("AfterLoadData"); }
    bool LoadSucceeded() override
    {
        steps << QStringLiteral("LoadSucceeded");
        return true;
    }
    void LoadDataDone() override { steps << QStringLiteral("LoadDataDone"); }
};

// Plays every tool of the later layers and records what it was asked.
class TFakeTool : public QObject,
                  public IKDbSearchTool,
                  public IKDbColumnViews,
                  public IKDbGroupUpdater,
                  public IKDbAttachments,
                  public IKDbImportWizard,
                  public IKDbReportCatalogue,
                  public IKDbRecordPrint,
                  public IKDbQueryFilter,
                  public IKDbQueryOrder,
                  public IKDbFilterSource,
                  public IKDbOrderSource,
                  public IKDbStatusFilter
{
public:
    // The owner becomes the Qt parent, so a fake made for a window dies with it. Being a QObject
    // also lets a window notice when the tool is destroyed, which toolActionsWaitForTheirTools
    // checks by deleting one.
    explicit TFakeTool(const QString &name, QObject *owner)
        : QObject(owner)
    {
        setObjectName(name);
    }

    // Requests that do something are logged here, with their arguments after a colon. Plain
    // questions such as Active, HasItems or OrderText are not, since a window may ask them any
    // number of times while updating its actions. Tests compare the whole list, so an extra call
    // fails as surely as a missing one.
    QStringList calls;
    bool active = true;
    bool hasItems = true;
    bool dialogResult = true;
    bool changed = true;
    QString keysWhere;
    QString keysText;
    QString orderText;
    QStringList views;
    int currentView = 0;
    // The window leaves its handler here when the tool is put in its slot. A test changes views
    // and currentView first and then calls it, which makes the window read both again.
    std::function<void()> viewsChanged;
    // The two hooks run after their call has been logged. One lets a test look at the window at
    // the moment of saving, the other lets it throw from inside the loading of the counter.
    std::function<void()> onSave;
    std::function<void()> onLoadCounter;
    TKDbReportRequest lastRequest;

    void record(const QString &call) { calls << call; }

    QObject *ToolObject() override { return this; }
    bool Active() const override { return active; }
    bool HasDataSet() const override { return true; }
    void LoadToolState() override { record(QStringLiteral("LoadToolState")); }
    void SaveToolState() override
    {
        record(QStringLiteral("SaveToolState"));
        if (onSave)
            onSave();
    }
    // Four tool interfaces share the name Execute and are told apart by their parameters: a field
    // name for search, an editor with an owner id for import, a request for reports and a dataset
    // for printing. A search without a column passes an empty name and is logged as "Execute:".
    void Execute(const QString &fieldName) override
    {
        record(QStringLiteral("Execute:") + fieldName);
    }
    // column views
    bool ShowSetupDialog() override
    {
        record(QStringLiteral("ShowSetupDialog"));
        return dialogResult;
    }
    void RestoreDefaultColumns() override { record(QStringLiteral("RestoreDefaultColumns")); }
    QStringList ViewNames() const override { return views; }
    int CurrentView() const override { return currentView; }
    void SetCurrentView(int index) override
    {
        currentView = index;
        record(QStringLiteral("SetCurrentView:%1").arg(index));
    }
    void SetViewsChangedHandler(std::function<void()> handler) override { viewsChanged = handler; }
    // updater
    bool HasItems() const override { return hasItems; }
    bool GroupEdit() override
    {
        record(QStringLiteral("GroupEdit"));
        return true;
    }
    bool SelectDefaultValues() override
    {
        record(QStringLiteral("SelectDefaultValues"));
        return true;
    }
    // The reference parameter is left as it was. The test only needs to know that a new record
    // asked for its default values.
    void WriteDefaultValues(bool &) override { record(QStringLiteral("WriteDefaultValues")); }
    // attachments
    void PrepareDataSet(TKDataSet *) override { record(QStringLiteral("PrepareDataSet")); }
    void LoadCounter() override
    {
        record(QStringLiteral("LoadCounter"));
        if (onLoadCounter)
            onLoadCounter();
    }
    void FreeCounter() override { record(QStringLiteral("FreeCounter")); }
    // Tag 0 with the right to modify is logged as "ShowAttachments:0:1", because the bool is
    // written as a number. The answer false does not affect what the tests check.
    bool ShowAttachments(int tag, bool canModify) override
    {
        record(QStringLiteral("ShowAttachments:%1:%2").arg(tag).arg(canModify));
        return false;
    }
    // The answer is true, and the deletion of the record that asked goes through, as the row count
    // in editorEventsReachTheUpdaterAndAttachments shows.
    bool DeleteAttachments() override
    {
        record(QStringLiteral("DeleteAttachments"));
        return true;
    }
    // import, reports, record print
    void Execute(TKDbEditor *editor, int ownerId) override
    {
        // The owner id is added only when it is not zero, so an import from an ordinary window is
        // logged as "Import:KDbEditor".
        record(QStringLiteral("Import:") + editor->objectName()
            + (ownerId ? QStringLiteral(":%1").arg(ownerId) : QString()));
    }
    void Execute(const TKDbReportRequest &request) override
    {
        lastRequest = request;
        record(QStringLiteral("Reports:") + request.Name);
    }
    void Execute(TKDataSet *dataSet) override
    {
        record(QStringLiteral("Print:") + dataSet->objectName());
    }
    // filter
    IKDbFilterSource *FilterSource() override { return this; }
    IKDbStatusFilter *StatusFilter() override { return this; }
    QString GetText() const override { return keysText; }
    void SetDateFormatWhere(const QString &format) override
    {
        record(QStringLiteral("DateFormat:") + format);
    }
    void SetUpperEnabled(bool enabled) override { record(QStringLiteral("Upper:%1").arg(enabled)); }
    bool ShowFilterDialog() override
    {
        record(QStringLiteral("ShowFilterDialog"));
        return dialogResult;
    }
    void SetDefaultFilter() override { record(QStringLiteral("SetDefaultFilter")); }
    void ClearFilter() override
    {
        // Both fields are emptied before the call is logged, so the load that follows finds no
        // condition and the query runs without a WHERE line.
        keysWhere.clear();
        keysText.clear();
        record(QStringLiteral("ClearFilter"));
    }
    void SetKeys(const QString &where, const QString &text) override
    {
        keysWhere = where;
        keysText = text;
        record(QStringLiteral("SetKeys:") + where + u'|' + text);
    }
    void Activate() override { record(QStringLiteral("Activate")); }
    QString SqlCondition() const override { return keysWhere; }
    QObject *StatusFilterObject() override { return this; }
    bool FilterActive() const override { return active; }
    // order
    IKDbOrderSource *OrderSource() override { return this; }
    bool ShowOrderDialog() override
    {
        record(QStringLiteral("ShowOrderDialog"));
        return dialogResult;
    }
    void SetDefaultOrder() override
    {
        orderText.clear();
        record(QStringLiteral("SetDefaultOrder"));
    }
    bool SortsBy(const QString &fieldName, bool descending) const override
    {
        // The comparison is exact and matches the text SortBy builds: after SortBy of name in
        // descending order the text is "name DESC", so only the descending action shows its check
        // mark.
        return orderText == fieldName + (descending ? QStringLiteral(" DESC") : QString());
    }
    void SortBy(const QString &fieldName, bool descending) override
    {
        orderText = fieldName + (descending ? QStringLiteral(" DESC") : QString());
        record(QStringLiteral("SortBy:") + orderText);
    }
    QString OrderText() const override { return orderText; }
};

// The titles of the visible top menus of a menu bar.
QStringList MenuTitles(const QMenuBar *bar)
{
    // Hidden entries are skipped because merging hides a replaced menu and does not take it away:
    // the main window's help menu stays in the bar while the child's stands in for it. Without the
    // check "Помощь" would be listed twice.
    QStringList titles;
    const auto items = bar->actions();
    for (const QAction *item : items) {
        if (item->isVisible() && item->menu())
            titles << item->menu()->title();
    }
    return titles;
}

QStringList VisibleItems(const QMenu *menu)
{
    // Separators are dropped, while submenus stay in under their titles. That is why "Данные",
    // "Операции" and "Отчеты" close the list of the grid's popup menu.
    QStringList items;
    const auto actions = menu->actions();
    for (const QAction *a : actions) {
        if (a->isVisible() && !a->isSeparator())
            items << a->text();
    }
    return items;
}

QList<int> DataSetIds(TKDataSet *ds)
{
    QList<int> ids;
    // The values are read by row number over RecordCount rows, so an active filter limits the list
    // to the rows that pass it. The position is remembered and restored, which lets a test call
    // this without moving the cursor; the restoring is skipped when there is no valid bookmark.
    const TBookmark here = ds->GetBookmark();
    for (int i = 0; i < ds->RecordCount(); ++i)
        ids << ds->FieldByName(QStringLiteral("id"))->ValueAt(i).toInt();
    if (here.IsValid())
        ds->GotoBookmark(here);
    return ids;
}

QPoint CellCenter(TKDbStyledGrid *grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    // The cell has to be scrolled into view first, as visualRect gives a usable rectangle only for
    // a visible cell. The point is in viewport coordinates, so the mouse events must be sent to
    // the viewport and not to the grid.
    grid->scrollTo(index);
    return grid->visualRect(index).center();
}

int ColumnOf(TKDbStyledGrid *grid, const QString &fieldName)
{
    // Columns are found through the field, so the tests do not depend on the order of the columns
    // in the grid.
    return grid->DataModel()->ColumnOfField(grid->DataSet()->FindField(fieldName));
}

// Fills the record dialog's name (replacing what is there) and presses OK.
ModalAnswerer::Action EnterName(const QString &name)
{
    // The name is captured by value because the function runs later, from inside the modal
    // dialog's event loop. A window of another kind is closed at once; otherwise it would stay
    // open and hold up the test that is waiting for it.
    return [name](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbEditor *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->deName->setFocus();
        // With the old text selected a single Backspace empties the edit, so the typed name
        // replaces it and is not added to it. The click on OK comes last because it ends the
        // dialog.
        dialog->deName->selectAll();
        QTest::keyClick(dialog->deName, Qt::Key_Backspace);
        ModalAnswerer::typeText(dialog->deName, name);
        dialog->OkBtn->click();
    };
}

} // namespace

// Each test and data row works on its own database, connection and main window, since nearly all
// of them change rows, menus or tools. The helpers above the slots open a window, give its grid
// the focus and run an action; the tests then check the window, the tool's log and the database.
class TestGridWindows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::TTestMainForm> m_main;
    // AppStyle gives access to one shared style record, and several tests change its flags. init
    // keeps a copy here and cleanup writes it back, so a hidden panel or a changed search mode
    // does not leak into the next test.
    TAppStyleRecord m_savedStyle {};

    TFormTestPosts *openPosts(int parameter = 0, bool single = false)
    {
        // The parameter reaches the window as its OpeningMode, and single asks for a window of the
        // class that is already open. A failed opening or a window of another class gives a null
        // pointer, which the callers check first.
        return qobject_cast<TFormTestPosts *>(
            OpenChildForm(FormClassOf<TFormTestPosts>(), 0, single, parameter));
    }

    // Focus in the grid of the active window, so that its shortcuts are live.
    bool focusGrid(TDbCustomTemplate *w)
    {
        // The main window is made active by hand because a test run cannot count on the desktop to
        // do it. The events are processed so that the focus change has reached the window before
        // the result is read.
        QApplication::setActiveWindow(m_main.get());
        w->DbGrid->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        return w->DbGrid->hasFocus();
    }

    // Runs the action from its QAction or from its first key, pressed in the target (the grid
    // by default) of the active window.
    void runAction(TDataTemplate *w, QAction *action, bool byKey, QWidget *target = nullptr)
    {
        // A disabled QAction ignores both trigger and its key, and the enabled state follows the
        // record, the tools and the selection only when UpdateActions runs. Without this call an
        // action could still carry the state from before the last step of the test.
        w->UpdateActions();
        if (!byKey) {
            action->trigger();
            return;
        }
        const QKeySequence key = action->shortcut();
        // On a missing shortcut QVERIFY2 returns from this helper alone. The failure is recorded,
        // but the calling test goes on with its next line.
        QVERIFY2(!key.isEmpty(), qPrintable(action->objectName()));
        if (!target) {
            auto *grid = qobject_cast<TDbCustomTemplate *>(w);
            // The key is pressed in the grid if the window has one and otherwise in the window
            // itself. Callers can name another widget when the focus matters.
            target = grid ? static_cast<QWidget *>(grid->DbGrid) : w;
        }
        QApplication::setActiveWindow(w->window());
        target->setFocus(Qt::OtherFocusReason);
        // Only the first combination of the shortcut is pressed. For "Ctrl+Alt+M" that is the key
        // M together with the Ctrl and Alt modifiers.
        const QKeyCombination combination = key[0];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    }

private Q_SLOTS:
    void init()
    {
        m_savedStyle = AppStyle();
        g_deniedModes.clear();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // The order matters here: the shared pointer needs the open connection, the schema is
        // created through it, and the main window is shown last, when a window opened from it
        // would find its tables.
        g_connection = m_conn.get();
        CreatePostsSchema(*m_conn);
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    void cleanup()
    {
        // The shared tools and factories go first. Many tests put lambdas there that refer to
        // their local variables, and these are gone by now, so closing the windows must not be
        // able to reach them.
        SetKDbEditorTools(TKDbEditorTools());
        KDbGridToolFactories() = TKDbGridToolFactories();
        // The main window is missing when init stopped early. Otherwise the children are closed
        // before the connection is destroyed, because their datasets still use it.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        AppStyle() = m_savedStyle;
        g_connection = nullptr;
        m_conn.reset();
        m_db.reset();
        // StartWait and StopWait must be paired. A count left above zero would disable all actions
        // in the tests that follow, so an unbalanced one is reported against the test that caused
        // it.
        QCOMPARE(WaitCount(), 0);
    }

    // ---- opening, menus, layout ------------------------------------------------------------

    void opensAsMaximisedMdiChildWithItsData()
    {
        // The recorder collects the errors that the program reports, so the zero count at the end
        // proves that the opening went through without one, even if the window looks right.
        KTest::ReportRecorder reports;
        TFormTestPosts *w = openPosts(7);
        QVERIFY(w);
        QVERIFY(w->IsMdiChild());
        QVERIFY(w->MdiSubWindow()->isMaximized());
        QCOMPARE(w->OpeningMode(), 7);
        QVERIFY(w->tbPosts->Active());
        QCOMPARE(w->DbGrid->model()->rowCount(), PostRows().size());
        QCOMPARE(w->StatusBar->panelText(0), QStringLiteral("Запись: 1 из 12"));
        QCOMPARE(w->StatusBar->panelText(1), QStringLiteral("Просмотр"));
        QCOMPARE(w->notesText->text(), QString());
        // Moving the table's cursor is enough: the notes text follows through the window's data
        // source and the status bar through the dataset, with no update call in between.
        w->tbPosts->Locate(QStringLiteral("id"), 2);
        QCOMPARE(w->notesText->text(), PostNotes(2).toString());
        QCOMPARE(w->StatusBar->panelText(0), QStringLiteral("Запись: 2 из 12"));
        // The own menu bar stays hidden while the menus are in the main window's.
        QVERIFY(!w->MainMenu->isVisible());
        QCOMPARE(reports.count(), 0);
    }

    void menusMergeByGroupIndexWhileActive()
    {
        // The titles are taken before any child opens and compared again after all are closed,
        // which shows that merging leaves nothing behind in the main window's bar.
        const QStringList mainOnly = MenuTitles(m_main->menuBar());
        QCOMPARE(mainOnly,
            QStringList({ QStringLiteral("Файл"), QStringLiteral("Вид"),
                QStringLiteral("Справочники"), QStringLiteral("Окно"), QStringLiteral("Помощь") }));
        QMenu *mainHelp = m_main->HelpMenu();

        TFormTestPosts *first = openPosts();
        QVERIFY(first && first->MenusMerged());
        const QStringList merged
            = { QStringLiteral("Файл"), QStringLiteral("Правка"), QStringLiteral("Вид"),
                  QStringLiteral("Данные"), QStringLiteral("Операции"), QStringLiteral("Отчеты"),
                  QStringLiteral("Справочники"), QStringLiteral("Окно"), QStringLiteral("Помощь") };
        QCOMPARE(MenuTitles(m_main->menuBar()), merged);
        // The window's help menu stands in for the main window's.
        QVERIFY(!mainHelp->menuAction()->isVisible());
        QVERIFY(first->menuHelp->menuAction()->isVisible());

        // Two windows of one class have the same titles, so the lists cannot show whose menus are
        // in the bar. The test therefore looks for the menu actions themselves: only the active
        // window's data menu may be there, and activating the first window swaps them back.
        TFormTestPosts *second = openPosts();
        QVERIFY(second && second->MenusMerged());
        QVERIFY(!first->MenusMerged());
        QCOMPARE(MenuTitles(m_main->menuBar()), merged);
        QVERIFY(m_main->menuBar()->actions().contains(second->menuData->menuAction()));
        QVERIFY(!m_main->menuBar()->actions().contains(first->menuData->menuAction()));

        m_main->MdiArea()->setActiveSubWindow(first->MdiSubWindow());
        QVERIFY(first->MenusMerged());
        QVERIFY(!second->MenusMerged());

        m_main->CloseAllChildren();
        QCOMPARE(MenuTitles(m_main->menuBar()), mainOnly);
        QVERIFY(mainHelp->menuAction()->isVisible());
    }

    void singleOpeningBringsTheOpenWindowForward()
    {
        // Given two windows of the class (the later one of a derived class) under a window of
        // another class, the single opening brings forward the first of the class in the
        // frame's child order (topmost first), not the first one created.
        TFormTestPosts *first = openPosts(0, true);
        QWidget *derived = OpenChildForm(FormClassOf<TFormTestPostsKeyed>(), 0, false, 0);
        auto *view = qobject_cast<TFormTestPostsView *>(
            OpenChildForm(FormClassOf<TFormTestPostsView>(), 0, false, 0));
        QVERIFY(first && derived && view);
        QCOMPARE(m_main->MdiArea()->activeSubWindow(), view->MdiSubWindow());
        // The topmost window is of another class and is passed over. The next one down is the
        // derived window, which counts as a TFormTestPosts. The number of children stays at 3, so
        // the call reused a window and did not create one.
        QCOMPARE(OpenChildForm(FormClassOf<TFormTestPosts>(), 0, true, 0), derived);
        QCOMPARE(m_main->MdiArea()->activeSubWindow()->widget(), derived);
        QCOMPARE(m_main->ChildWindows().size(), 3);
        // The user brings the first one up; now it is the first in child order.
        m_main->MdiArea()->setActiveSubWindow(first->MdiSubWindow());
        // The view is activated again after the first window, so the order from the top is now
        // view, first, derived. The search passes over the view and meets the first window before
        // the derived one.
        m_main->MdiArea()->setActiveSubWindow(view->MdiSubWindow());
        QCOMPARE(OpenChildForm(FormClassOf<TFormTestPosts>(), 0, true, 0), first);
        QCOMPARE(m_main->MdiArea()->activeSubWindow()->widget(), first);
        QCOMPARE(m_main->ChildWindows().size(), 3);
    }

    void actionTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        // Each row holds an action's object name, its caption and its shortcut in Qt's portable
        // form; an empty string means no key. A renamed action fails in FindAction, and a changed
        // caption or key in the comparisons after it.
        const QList<std::array<const char *, 3>> rows = {
            { "CloseSelect", "Выбор", "Return" },
            { "CloseCancel", "Закрыть", "Ctrl+F4" },
            { "ShowHelp", "Справка", "F1" },
            { "AboutBox", "О программе", "" },
            { "Refresh", "Обновить", "F5" },
            { "DataSetFirst", "В начало", "Home" },
            { "DataSetPrior", "Назад", "" },
            { "DataSetNext", "Вперед", "" },
            { "DataSetLast", "В конец", "End" },
            { "DataSetInsert", "Создать", "Ctrl+Ins" },
            { "DataSetCopy", "Клонировать", "Ctrl+K" },
            { "DataSetEdit", "Свойства", "Ctrl+Return" },
            { "DataSetDelete", "Удалить", "Ctrl+Del" },
            { "ImportDS", "Мастер импорта...", "" },
            { "Find", "Поиск", "F7" },
            { "FindColumn", "Поиск...", "" },
            { "FindFast", "Поиск", "" },
            { "DbLocate", "Перейти к...", "Alt+F7" },
            { "DbGridSetup", "Настройка столбцов...", "" },
            { "DbGridDefault", "Столбцы \"по умолчанию\"", "" },
            { "DataSetReportList", "Настраиваемые отчеты", "Ctrl+P" },
            { "ExportToExcel", "Экспорт в Excel", "Ctrl+E" },
            { "ExportToFile", "Экспорт в файл", "Ctrl+F" },
            { "CreateDynamicReport", "Печать записи", "Ctrl+R" },
            { "Attachments", "Прикрепленные файлы", "F12" },
            { "MultiSelectOnOff", "Мультиобработка", "Ctrl+Alt+M" },
            { "SelectAll", "Выделить все", "Ctrl+A" },
            { "SelectDefaultValues", "Значения \"по умолчанию\"", "Ctrl+Alt+D" },
            { "ColumnLeft", "По левому краю", "" },
            { "ColumnCenter", "По центру", "" },
            { "ColumnRight", "По правому краю", "" },
            { "DataSetStatistic", "Статистика", "Ctrl+U" },
            { "ColumnStatistic", "Статистика", "" },
            { "DateSetGrouping", "Группировка", "Ctrl+G" },
            { "FilterUser", "Фильтр пользователя...", "F8" },
            { "FilterDefault", "Фильтр \"по умолчанию\"", "Ctrl+F8" },
            { "FilterSelected", "Фильтр \"по выделению\"", "Ctrl+Alt+F8" },
            { "FilterNone", "Без фильтра", "Alt+F8" },
            { "SortUser", "Сортировка...", "F9" },
            { "SortDefault", "Сортировка \"по умолчанию\"", "Ctrl+F9" },
            { "SetCurrOrderAsc", "По возрастанию", "" },
            { "SetCurrOrderDesc", "По убыванию", "" },
        };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1])
                                  << QString::fromUtf8(row[2]);
    }
    void actionTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        // The query window is used because the table also lists the filter and sort actions.
        auto *w = qobject_cast<TDataTemplate *>(
            OpenChildForm(FormClassOf<TFormTestPostsQuery>(), 0, false, 0));
        QVERIFY(w);
        QAction *action = w->FindAction(name);
        QVERIFY2(action, qPrintable(name));
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
        QVERIFY(!action->toolTip().isEmpty());
        QVERIFY(!action->icon().isNull());
        // Every action is disabled while the program is busy.
        StartWait();
        w->UpdateActions();
        const bool enabledWhileBusy = action->isEnabled();
        StopWait();
        QVERIFY(!enabledWhileBusy);
    }

    void busyCounterDisablesEveryAction()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        w->UpdateActions();
        QVERIFY(w->DataSetInsert->isEnabled());
        QVERIFY(w->Refresh->isEnabled());
        StartWait();
        w->UpdateActions();
        // The names of wrongly enabled actions are collected and not checked one by one, so a
        // failure lists all of them and the counter is lowered before the test can stop.
        QStringList enabled;
        for (QAction *a : w->Actions()) {
            if (a->isEnabled())
                enabled << a->objectName();
        }
        // A busy window does not start anything, also not through its keys.
        QVERIFY(focusGrid(w));
        // Ctrl+Ins would open the record dialog if the insert action were live. No answer is
        // queued for a dialog here, and the unchanged row count confirms that nothing was started.
        QTest::keyClick(w->DbGrid, Qt::Key_Insert, Qt::ControlModifier);
        StopWait();
        QCOMPARE(enabled, QStringList());
        QCOMPARE(Count(QStringLiteral("posts")), PostRows().size());
        w->UpdateActions();
        QVERIFY(w->DataSetInsert->isEnabled());
    }

    void statisticsAbsentWithoutStatisticFields()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        // Visibility and enabling depend on different things. Statistic fields make the action and
        // its menu items appear, and a registered ShowStatistics tool makes it enabled. The test
        // goes through both steps in that order and then runs the action by its key.
        w->UpdateActions();
        QVERIFY(!w->DataSetStatistic->isVisible());
        QVERIFY(!VisibleItems(w->menuOperations).contains(QStringLiteral("Статистика")));
        QVERIFY(!VisibleItems(w->OperationsPopupMenu).contains(QStringLiteral("Статистика")));
        w->KDbEditor->SetStatisticFields(QStringLiteral("name"));
        w->UpdateActions();
        QVERIFY(w->DataSetStatistic->isVisible());
        QVERIFY(VisibleItems(w->menuOperations).contains(QStringLiteral("Статистика")));
        // The statistics tool is not there: the action waits for it.
        QVERIFY(!w->DataSetStatistic->isEnabled());
        QStringList shown;
        TKDbEditorTools tools;
        tools.ShowStatistics
            = [&shown](TKDbCustomEditor &, const QString &fields) { shown << fields; };
        SetKDbEditorTools(tools);
        QVERIFY(focusGrid(w));
        runAction(w, w->DataSetStatistic, true);
        QCOMPARE(shown, QStringList({ QStringLiteral("name") }));
    }

    void findPanelLayout()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QVERIFY(w->FindPanel->isVisible());
        const QRect edit = w->edFastFind->geometry();
        const QRect button = w->btnFastFind->geometry();
        const int width = w->FindPanel->width();
        // The numbers fix the margins. In a panel 500 wide with a button of 80, the edit is 410
        // wide and the button covers 416 to 495, which leaves 4 pixels at the right edge. The
        // extra 1 is there because QRect::right is the last pixel inside the rectangle.
        QCOMPARE(w->FindPanel->height(), edit.height() + 10);
        QCOMPARE(edit.width(), width - button.width() - 10);
        QCOMPARE(button.right(), width - 1 - 4);
        QCOMPARE(button.height(), edit.height());
        QVERIFY(edit.right() < button.left());
        QCOMPARE(w->btnFastFind->text(), QStringLiteral("Поиск"));
        QVERIFY(w->edFastFind->toolTip().startsWith(
            QStringLiteral("Введите текст для поиска и нажмите [ Enter ]")));
        // The style record hides the panels it governs.
        AppStyle().DataFindPanel = false;
        AppStyle().DataToolBar = false;
        AppStyle().DataStatusBar = false;
        AppStyle().InfoPanel = false;
        w->SetFormStyle();
        QVERIFY(!w->FindPanel->isVisible());
        QVERIFY(!w->CoolBar->isVisible());
        QVERIFY(!w->StatusBar->isVisible());
        QVERIFY(!w->InfoPanel->isVisible());
        AppStyle().DataToolCaptions = false;
        w->SetFormStyle();
        QCOMPARE(w->ToolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }

    // ---- record actions, from the action and from the key -----------------------------------

    void insertCreatesRecordWithNewKey_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("action") << false;
        QTest::newRow("Ctrl+Ins") << true;
    }
    void insertCreatesRecordWithNewKey()
    {
        QFETCH(bool, byKey);
        KTest::ReportRecorder reports;
        TFormTestPosts *w = openPosts();
        QVERIFY(w && focusGrid(w));
        ModalAnswerer answerer;
        // The answer must be queued before the action runs, because runAction does not return
        // until the dialog is closed. In this and the other dialog tests waitDone then confirms
        // that the expected window really appeared.
        answerer.enqueue(EnterName(QStringLiteral("Прораб")));
        runAction(w, w->DataSetInsert, byKey);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Должности: новая запись"));
        // The highest key in the table is 12, so the new record gets 13. The reservation table is
        // empty again after posting, and the window stands on the new record.
        QCOMPARE(Scalar(QStringLiteral("SELECT name FROM posts WHERE id = 13")).toString(),
            QStringLiteral("Прораб"));
        QCOMPARE(Count(QStringLiteral("ss_blockids")), 0);
        QCOMPARE(w->KDbEditor->GetKeyValue(), 13);
        QCOMPARE(reports.count(), 0);
    }

    void cancelledInsertLeavesNothingAndReleasesKey()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w && focusGrid(w));
        ModalAnswerer answerer;
        int reserved = -1;
        // The count is taken from inside the open dialog, the only moment when the reservation
        // exists. The starting value of -1 would remain if the dialog had not appeared.
        answerer.enqueue([&reserved](QWidget *modal) {
            reserved = Count(QStringLiteral("ss_blockids"));
            qobject_cast<QDialog *>(modal)->reject();
        });
        runAction(w, w->DataSetInsert, true);
        QVERIFY(answerer.waitDone());
        QCOMPARE(reserved, 1); // the key was held while the dialog was open
        QCOMPARE(Count(QStringLiteral("posts")), PostRows().size());
        QCOMPARE(Count(QStringLiteral("ss_blockids")), 0);
    }

    void cloneCopiesTheCurrentRecord_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("action") << false;
        QTest::newRow("Ctrl+K") << true;
    }
    void cloneCopiesTheCurrentRecord()
    {
        QFETCH(bool, byKey);
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 5));
        QVERIFY(focusGrid(w));
        ModalAnswerer answerer;
        QString shownName;
        // The dialog is accepted unchanged, so what is stored under key 13 comes from the copy
        // alone. The name is read from the dialog and the notes from the database, which covers
        // both copied fields.
        answerer.enqueue([&shownName](QWidget *modal) {
            auto *dialog = qobject_cast<TFormDbEditor *>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            shownName = dialog->deName->text();
            dialog->OkBtn->click();
        });
        runAction(w, w->DataSetCopy, byKey);
        QVERIFY(answerer.waitDone());
        QCOMPARE(shownName, QStringLiteral("Мастер участка"));
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Должности: новая запись"));
        QCOMPARE(Scalar(QStringLiteral("SELECT notes FROM posts WHERE id = 13")).toString(),
            PostNotes(5).toString());
        QCOMPARE(Count(QStringLiteral("posts")), PostRows().size() + 1);
    }

    void propertiesEditOrViewByRights_data()
    {
        QTest::addColumn<int>("how"); // 0 action, 1 Ctrl+Enter, 2 double click
        QTest::addColumn<bool>("editDenied");
        QTest::addColumn<QString>("caption");
        QTest::newRow("action") << 0 << false << QStringLiteral("Должности: редактирование");
        QTest::newRow("Ctrl+Enter") << 1 << false << QStringLiteral("Должности: редактирование");
        QTest::newRow("double click") << 2 << false << QStringLiteral("Должности: редактирование");
        QTest::newRow("view only") << 1 << true << QStringLiteral("Должности: просмотр");
    }
    void propertiesEditOrViewByRights()
    {
        QFETCH(int, how);
        QFETCH(bool, editDenied);
        QFETCH(QString, caption);
        // The right is refused before the window opens, so its first update already sees it. With
        // editing denied Properties still opens the dialog, but as a view: another title, no OK
        // button, and the stored name stays "Сварщик".
        if (editDenied)
            g_deniedModes << etEdit;
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 8));
        QVERIFY(focusGrid(w));
        ModalAnswerer answerer;
        bool okVisible = true;
        TKDataSet *dialogData = nullptr;
        answerer.enqueue([&, editDenied](QWidget *modal) {
            auto *dialog = qobject_cast<TFormDbEditor *>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            okVisible = dialog->OkBtn->isVisible();
            // The dialog works on the window's own table and not on a copy, so an accepted change
            // is already in the grid. The pointer is only compared after the dialog closes.
            dialogData = dialog->DataSource->DataSet();
            if (editDenied) {
                dialog->reject();
                return;
            }
            EnterName(QStringLiteral("Сварщик 5 разряда"))(modal);
        });
        if (how == 2) {
            // Grid rows count from zero, so post 8 is in row 7.
            const QPoint cell
                = CellCenter(w->DbGrid, 7, ColumnOf(w->DbGrid, QStringLiteral("name")));
            QTest::mouseDClick(w->DbGrid->viewport(), Qt::LeftButton, {}, cell);
        } else {
            runAction(w, w->DataSetEdit, how == 1);
        }
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().first().title, caption);
        QCOMPARE(dialogData, w->tbPosts);
        QCOMPARE(okVisible, !editDenied);
        QCOMPARE(Scalar(QStringLiteral("SELECT name FROM posts WHERE id = 8")).toString(),
            editDenied ? QStringLiteral("Сварщик") : QStringLiteral("Сварщик 5 разряда"));
    }

    void deleteAsksAndRemoves_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("action, yes") << false << true;
        QTest::newRow("Ctrl+Del, yes") << true << true;
        QTest::newRow("Ctrl+Del, no") << true << false;
    }
    void deleteAsksAndRemoves()
    {
        QFETCH(bool, byKey);
        QFETCH(bool, confirm);
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 10));
        QVERIFY(focusGrid(w));
        ModalAnswerer answerer;
        // The default button is "Нет", so a quick Enter in the question deletes nothing. For the
        // answer No both the stored row and the window's record count must stay as they were.
        answerer.press(confirm ? QMessageBox::Yes : QMessageBox::No);
        runAction(w, w->DataSetDelete, byKey);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().first().text, QStringLiteral("Удалить выделенную запись?"));
        QCOMPARE(answerer.seen().first().defaultButton, QStringLiteral("Нет"));
        QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM posts WHERE id = 10")).toInt(),
            confirm ? 0 : 1);
        QCOMPARE(w->tbPosts->RecordCount(), PostRows().size() - (confirm ? 1 : 0));
    }

    void refreshRereadsKeepingPosition_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("action") << false;
        QTest::newRow("F5") << true;
    }
    void refreshRereadsKeepingPosition()
    {
        QFETCH(bool, byKey);
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 6));
        // Both changes go past the window, so it shows them only after a refresh. Post 40 sorts to
        // the end and makes 13 records, and the window finds its place again on key 6, which is
        // still record 6.
        m_conn->Execute(QStringLiteral("INSERT INTO posts (id, name) VALUES (40, 'Крановщик')"));
        m_conn->Execute(
            QStringLiteral("UPDATE posts SET name = 'Монтажник-высотник' WHERE id = 6"));
        QVERIFY(focusGrid(w));
        runAction(w, w->Refresh, byKey);
        QCOMPARE(w->tbPosts->RecordCount(), PostRows().size() + 1);
        QCOMPARE(w->KDbEditor->GetKeyValue(), 6);
        QCOMPARE(w->tbPosts->FieldByName(QStringLiteral("name"))->AsString(),
            QStringLiteral("Монтажник-высотник"));
        QCOMPARE(w->StatusBar->panelText(0), QStringLiteral("Запись: 6 из 13"));
    }

    void navigationFollowsTheRecordNumber()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w && focusGrid(w));
        // On the first record the backward actions are off, and on the last one the forward
        // actions. "Назад" has no key of its own, so it is run from its action, while the moves to
        // the ends use End and Home.
        w->UpdateActions();
        QVERIFY(!w->DataSetFirst->isEnabled());
        QVERIFY(!w->DataSetPrior->isEnabled());
        QVERIFY(w->DataSetNext->isEnabled());
        runAction(w, w->DataSetLast, true);
        QCOMPARE(w->tbPosts->RecNo(), PostRows().size());
        w->UpdateActions();
        QVERIFY(!w->DataSetNext->isEnabled());
        QVERIFY(!w->DataSetLast->isEnabled());
        runAction(w, w->DataSetPrior, false);
        QCOMPARE(w->tbPosts->RecNo(), PostRows().size() - 1);
        runAction(w, w->DataSetFirst, true);
        QCOMPARE(w->tbPosts->RecNo(), 1);
    }

    void closeCancelClosesTheWindow()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w && focusGrid(w));
        QPointer<QWidget> guard(w);
        runAction(w, w->CloseCancel, true);
        // A closed window is deleted later, through a deferred event. The test has to deliver
        // these events itself; otherwise the guarded pointer would still point to the closed
        // window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        QVERIFY(m_main->ChildWindows().isEmpty());
    }

    // ---- quick search ---------------------------------------------------------------------------

    void quickSearchFiltersOnEveryField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("anywhere");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("ids");
        // The search text becomes a pattern with an asterisk at its end. Post 3 matches by its
        // name and post 2 by its notes, so one condition per text field, joined by OR, is needed
        // to find both.
        QTest::newRow("Ив from the start")
            << QStringLiteral("Ив") << false
            << QStringLiteral("(name LIKE 'Ив*') OR (notes LIKE 'Ив*')") << QList<int>({ 2, 3 });
        // With an asterisk on both sides posts 4 and 7 are added. Post 7 holds the letters inside
        // "Активный" in lower case, so the match does not depend on case.
        QTest::newRow("Ив anywhere") << QStringLiteral("Ив") << true
                                     << QStringLiteral("(name LIKE '*Ив*') OR (notes LIKE '*Ив*')")
                                     << QList<int>({ 2, 3, 4, 7 });
        // The spaces around the text are trimmed. As the rest is a number, an equality on the
        // integer key is added, and that is what finds post 12: no name or note starts with these
        // digits.
        QTest::newRow("a number also matches the key")
            << QStringLiteral(" 12 ") << false
            << QStringLiteral("(id=12) OR (name LIKE '12*') OR (notes LIKE '12*')")
            << QList<int>({ 12 });
        // The quote is doubled inside the pattern, so it cannot end the string early. No post
        // matches, which also covers the empty result: the filter stays on and the focus stays in
        // the edit.
        QTest::newRow("a quote stays inside the pattern")
            << QStringLiteral("O'Ив") << false
            << QStringLiteral("(name LIKE 'O''Ив*') OR (notes LIKE 'O''Ив*')") << QList<int>();
    }
    void quickSearchFiltersOnEveryField()
    {
        QFETCH(QString, text);
        QFETCH(bool, anywhere);
        QFETCH(QString, filter);
        QFETCH(QList<int>, ids);
        // The search mode is set before the window opens, and the text is typed key by key into
        // the focused edit, so the path is the same as for a user. Assigning the text would pass
        // over the edit's key handling.
        AppStyle().FindAnywhere = anywhere;
        AppStyle().FindFocusGrid = true;
        KTest::ReportRecorder reports;
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QApplication::setActiveWindow(m_main.get());
        w->edFastFind->setFocus();
        ModalAnswerer::typeText(w->edFastFind, text);
        QTest::keyClick(w->edFastFind, Qt::Key_Return);
        QCOMPARE(w->tbPosts->Filter(), filter);
        QVERIFY(w->tbPosts->Filtered());
        QCOMPARE(DataSetIds(w->tbPosts), ids);
        QCOMPARE(w->FastFindText(), text.trimmed());
        // Records left: the focus goes to the grid; none: it stays.
        QCOMPARE(w->DbGrid->hasFocus(), !ids.isEmpty());
        QCOMPARE(reports.count(), 0);

        // Escape empties the edit and shows every record again.
        w->edFastFind->setFocus();
        QTest::keyClick(w->edFastFind, Qt::Key_Escape);
        QCOMPARE(w->edFastFind->text(), QString());
        QVERIFY(!w->tbPosts->Filtered());
        QCOMPARE(w->tbPosts->RecordCount(), PostRows().size());
        QVERIFY(w->DbGrid->hasFocus());
    }

    void quickSearchFromTheButtonAndEmptyText()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        w->edFastFind->setText(QStringLiteral("  Инж "));
        w->UpdateActions();
        QVERIFY(w->FindFast->isEnabled());
        w->btnFastFind->click();
        QCOMPARE(DataSetIds(w->tbPosts), QList<int>({ 2 }));
        // Text made of spaces counts as empty: the filter is taken off and all rows return, and no
        // pattern of spaces is applied.
        w->edFastFind->setText(QStringLiteral("   "));
        w->FindFast->trigger();
        QVERIFY(!w->tbPosts->Filtered());
        QCOMPARE(w->tbPosts->RecordCount(), PostRows().size());
        // Without focus-to-grid the focus stays in the edit.
        AppStyle().FindFocusGrid = false;
        QApplication::setActiveWindow(m_main.get());
        w->edFastFind->setFocus();
        w->edFastFind->setText(QStringLiteral("Слес"));
        QTest::keyClick(w->edFastFind, Qt::Key_Enter);
        QCOMPARE(DataSetIds(w->tbPosts), QList<int>({ 9 }));
        QVERIFY(w->edFastFind->hasFocus());
    }

    void quickSearchFailureSwitchesTheFilterOff()
    {
        KTest::ReportRecorder reports;
        auto *w = qobject_cast<TFormOddColumn *>(
            OpenChildForm(FormClassOf<TFormOddColumn>(), 0, false, 0));
        QVERIFY(w);
        // The text is ordinary; the column name makes the filter fail. The window then has to
        // return to a usable state: one report, no filter text, all records shown and no
        // remembered search.
        w->edFastFind->setText(QStringLiteral("Слес"));
        w->FindFast->trigger();
        QCOMPARE(reports.descriptions(),
            QStringList({ QStringLiteral("Ошибка применения фильтра для условия 'Слес'!") }));
        QVERIFY(!w->qrPosts->Filtered());
        QCOMPARE(w->qrPosts->Filter(), QString());
        QCOMPARE(w->qrPosts->RecordCount(), PostRows().size());
        QCOMPARE(w->FastFindText(), QString());
    }

    void fastFindEditTakesEnterHomeAndEnd()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w && focusGrid(w));
        QVERIFY(!w->DataSetFirst->shortcuts().isEmpty());
        w->edFastFind->setFocus();
        QCoreApplication::processEvents();
        // While the search edit has the focus, these actions give up Return, Home and End, because
        // a live window shortcut would take the keys before the edit sees them. When the focus
        // returns to the grid the keys are given back.
        QVERIFY(w->CloseSelect->shortcuts().isEmpty());
        QVERIFY(w->DataSetFirst->shortcuts().isEmpty());
        QVERIFY(w->DataSetLast->shortcuts().isEmpty());
        w->edFastFind->setText(QStringLiteral("Токарь"));
        QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 4));
        // Home moves the text cursor to the start, and the grid stays on post 4. If the action
        // still owned the key, the grid would have jumped to the first record.
        QTest::keyClick(w->edFastFind, Qt::Key_Home);
        QCOMPARE(w->edFastFind->cursorPosition(), 0);
        QCOMPARE(w->KDbEditor->GetKeyValue(), 4); // the grid did not move
        w->DbGrid->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(w->DataSetFirst->shortcut(), QKeySequence(Qt::Key_Home));
        QCOMPARE(w->DataSetLast->shortcut(), QKeySequence(Qt::Key_End));
        QCOMPARE(w->CloseSelect->shortcut(), QKeySequence(Qt::Key_Return));
    }

    void infoPanelCopiesTheTextUnderThePointer()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 4));
        QCOMPARE(w->InfoPanel->PopupMenu(), w->InfoPanelPopupMenu);
        // The event is sent to the notes text and not to the panel, because the copy action takes
        // its text from the control under the pointer. The result in the clipboard is the note of
        // post 4.
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(5, 5), w->notesText->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w->notesText, &event);
        QCOMPARE(QApplication::activePopupWidget(), w->InfoPanelPopupMenu);
        QAction *copy = w->InfoPanel->CopyAction();
        QCOMPARE(copy->text(), QStringLiteral("Копировать"));
        QCOMPARE(copy->toolTip(), QStringLiteral("Копировать в буфер обмена"));
        QVERIFY(copy->isEnabled());
        // Triggering the action from code does not close the open popup, so the menu is closed by
        // hand. Left open, it would stay the active popup.
        copy->trigger();
        w->InfoPanelPopupMenu->close();
        QCOMPARE(QGuiApplication::clipboard()->text(), PostNotes(4).toString());
    }

    // ---- multi-select and select all ------------------------------------------------------------

    void multiSelectAndSelectAll_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("actions") << false;
        QTest::newRow("Ctrl+Alt+M, Ctrl+A") << true;
    }
    void multiSelectAndSelectAll()
    {
        QFETCH(bool, byKey);
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 7));
        QVERIFY(focusGrid(w));
        w->UpdateActions();
        // Selecting all is possible only in multi-select mode, so the action turns on after the
        // mode does. The action that switches the mode shows it with its check mark.
        QVERIFY(!w->SelectAll->isEnabled());
        QVERIFY(!w->MultiSelectOnOff->isChecked());
        runAction(w, w->MultiSelectOnOff, byKey);
        QVERIFY(w->KDbEditor->GetMultiSelect());
        w->UpdateActions();
        QVERIFY(w->MultiSelectOnOff->isChecked());
        QVERIFY(w->SelectAll->isEnabled());
        // The grid and the editor must agree on the number of selected rows. Selecting goes
        // through all the records, so the test also checks that the cursor is back on post 7 and
        // that the busy counter has returned to zero.
        runAction(w, w->SelectAll, byKey);
        QCOMPARE(w->DbGrid->SelectedCount(), PostRows().size());
        QCOMPARE(w->KDbEditor->GetSelectedCount(), PostRows().size());
        QCOMPARE(w->KDbEditor->GetKeyValue(), 7); // back on the remembered record
        QCOMPARE(WaitCount(), 0);
        runAction(w, w->MultiSelectOnOff, byKey);
        QVERIFY(!w->KDbEditor->GetMultiSelect());
        QCOMPARE(w->DbGrid->SelectedCount(), 0);
    }

    void deletingSeveralSelectedRecords()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w && focusGrid(w));
        runAction(w, w->MultiSelectOnOff, true);
        for (int id : { 3, 6, 11 }) {
            // The selection works on the current row, so the cursor has to be placed on each
            // record before that row is marked.
            QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), id));
            w->DbGrid->SetCurrentRowSelected(true);
        }
        ModalAnswerer answerer;
        // Two messages follow each other, the question and then the summary, and their answers are
        // taken in the order they were queued. With 3 records marked the question names 3, and the
        // summary counts 3 processed and 0 skipped.
        answerer.press(QMessageBox::Yes);
        answerer.press(QMessageBox::Ok);
        runAction(w, w->DataSetDelete, true, w->DbGrid);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(0).text,
            QStringLiteral("Удалить все выделенные записи (всего будет удалено 3 "
                           "записи(ей))?"));
        QCOMPARE(answerer.seen().at(1).text,
            QStringLiteral("Из 3 записей успешно обработано - 3, пропущено - 0."));
        QCOMPARE(
            Scalar(QStringLiteral("SELECT count(*) FROM posts WHERE id IN (3, 6, 11)")).toInt(), 0);
        QCOMPARE(Count(QStringLiteral("posts")), PostRows().size() - 3);
    }

    // ---- grid mouse menus and columns ----------------------------------------------------------

    void rightClickOpensTheMenuOfThePlace()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QMenu notesMenu;
        notesMenu.addAction(QStringLiteral("Копировать примечание"));
        w->SetColumnPopupMenu(QStringLiteral("notes"), &notesMenu);
        QHeaderView *header = w->DbGrid->horizontalHeader();
        const int nameColumn = ColumnOf(w->DbGrid, QStringLiteral("name"));
        const int notesColumn = ColumnOf(w->DbGrid, QStringLiteral("notes"));
        // The section position is already given in the header's viewport, so the point fits the
        // mouse events sent there. Half the section size keeps it away from the borders, where a
        // press would start resizing.
        const auto titlePoint = [header](int column) {
            return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                header->height() / 2);
        };

        // A right click on a title opens the title menu and remembers its column for the actions
        // in it. The sort items are missing from the list because the window has no order tool.
        QTest::mouseClick(header->viewport(), Qt::RightButton, {}, titlePoint(nameColumn));
        QCOMPARE(QApplication::activePopupWidget(), w->TitleGridPopupMenu);
        QCOMPARE(w->RememberedColumn(), QStringLiteral("name"));
        QCOMPARE(VisibleItems(w->TitleGridPopupMenu),
            QStringList({ QStringLiteral("По левому краю"), QStringLiteral("По центру"),
                QStringLiteral("По правому краю"), QStringLiteral("Поиск..."),
                QStringLiteral("Статистика"), QStringLiteral("Настройка столбцов..."),
                QStringLiteral("Столбцы \"по умолчанию\"") }));
        w->TitleGridPopupMenu->close();

        // A column with a menu of its own gets that one, and the other data cells get the window's
        // general menu. Each popup is closed before the next click, since an open popup would
        // receive that click itself.
        QTest::mouseClick(
            w->DbGrid->viewport(), Qt::RightButton, {}, CellCenter(w->DbGrid, 2, notesColumn));
        QCOMPARE(QApplication::activePopupWidget(), &notesMenu);
        QCOMPARE(w->RememberedColumn(), QString()); // a data cell forgets the column
        notesMenu.close();

        QTest::mouseClick(
            w->DbGrid->viewport(), Qt::RightButton, {}, CellCenter(w->DbGrid, 2, nameColumn));
        QCOMPARE(QApplication::activePopupWidget(), w->PopupMenu);
        QCOMPARE(VisibleItems(w->PopupMenu),
            QStringList({ QStringLiteral("Создать"), QStringLiteral("Клонировать"),
                QStringLiteral("Свойства"), QStringLiteral("Удалить"),
                QStringLiteral("Мультиобработка"), QStringLiteral("Выделить все"),
                QStringLiteral("Обновить"), QStringLiteral("Данные"), QStringLiteral("Операции"),
                QStringLiteral("Отчеты") }));
        w->PopupMenu->close();

        // A left click remembers the column under it, outside the columns none.
        QTest::mouseClick(
            w->DbGrid->viewport(), Qt::LeftButton, {}, CellCenter(w->DbGrid, 1, notesColumn));
        QCOMPARE(w->RememberedColumn(), QStringLiteral("notes"));
        // The point lies two pixels from the lower right corner of the viewport, past the last
        // column and row, so there is no column to remember.
        QTest::mouseClick(w->DbGrid->viewport(), Qt::LeftButton, {},
            QPoint(w->DbGrid->viewport()->width() - 2, w->DbGrid->viewport()->height() - 2));
        QCOMPARE(w->RememberedColumn(), QString());
    }

    void columnAlignmentFromTheTitleMenu_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("alignment");
        QTest::newRow("left") << QStringLiteral("ColumnLeft") << int(Qt::AlignLeft);
        QTest::newRow("centre") << QStringLiteral("ColumnCenter") << int(Qt::AlignHCenter);
        QTest::newRow("right") << QStringLiteral("ColumnRight") << int(Qt::AlignRight);
    }
    void columnAlignmentFromTheTitleMenu()
    {
        QFETCH(QString, action);
        QFETCH(int, alignment);
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        w->UpdateActions();
        // The alignment actions need a remembered column. The right click on the title further
        // down supplies "id", after which they can be used.
        QVERIFY(!w->FindAction(action)->isEnabled()); // no column remembered yet
        QHeaderView *header = w->DbGrid->horizontalHeader();
        const int idColumn = ColumnOf(w->DbGrid, QStringLiteral("id"));
        QTest::mouseClick(header->viewport(), Qt::RightButton, {},
            QPoint(header->sectionViewportPosition(idColumn) + 5, header->height() / 2));
        QCOMPARE(QApplication::activePopupWidget(), w->TitleGridPopupMenu);
        // The id column is a number: right-aligned until told otherwise.
        QVERIFY(w->ColumnRight->isChecked());
        w->FindAction(action)->trigger();
        w->TitleGridPopupMenu->close();
        // One action has to reach three places: the field, the column title and the grid cells,
        // which ask the model through the alignment role. The mask removes the vertical part, so
        // only the horizontal flag is compared. The title of "name" keeps its centred default, so
        // the change stays within one column.
        const TKField *id = w->tbPosts->FieldByName(QStringLiteral("id"));
        QCOMPARE(int(id->Alignment() & Qt::AlignHorizontal_Mask), alignment);
        QCOMPARE(int(w->TitleAlignment(QStringLiteral("id"))), alignment);
        QCOMPARE(int(w->TitleAlignment(QStringLiteral("name"))), int(Qt::AlignHCenter));
        const QModelIndex cell = w->DbGrid->model()->index(0, idColumn);
        QCOMPARE(cell.data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, alignment);
        w->UpdateActions();
        QCOMPARE(w->ColumnLeft->isChecked(), alignment == Qt::AlignLeft);
        QCOMPARE(w->ColumnCenter->isChecked(), alignment == Qt::AlignHCenter);
        QCOMPARE(w->ColumnRight->isChecked(), alignment == Qt::AlignRight);
        QCOMPARE(WaitCount(), 0);
    }

    // ---- the tools of later layers
    // ----------------------------------------------------------------

    void toolActionsWaitForTheirTools_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("call");
        // The third value is the complete log expected from the fake. "Find" passes no column, so
        // it ends with the colon, while "FindColumn" passes the remembered column "name".
        QTest::newRow("Find") << QStringLiteral("Find") << QStringLiteral("find")
                              << QStringLiteral("Execute:");
        QTest::newRow("FindColumn") << QStringLiteral("FindColumn") << QStringLiteral("find")
                                    << QStringLiteral("Execute:name");
        QTest::newRow("DbLocate") << QStringLiteral("DbLocate") << QStringLiteral("locate")
                                  << QStringLiteral("Execute:");
        QTest::newRow("DbGridSetup") << QStringLiteral("DbGridSetup") << QStringLiteral("tuner")
                                     << QStringLiteral("ShowSetupDialog");
        QTest::newRow("SelectDefaultValues")
            << QStringLiteral("SelectDefaultValues") << QStringLiteral("updater")
            << QStringLiteral("SelectDefaultValues");
        QTest::newRow("ImportDS") << QStringLiteral("ImportDS") << QStringLiteral("import")
                                  << QStringLiteral("Import:KDbEditor");
        QTest::newRow("DataSetReportList")
            << QStringLiteral("DataSetReportList") << QStringLiteral("reports")
            << QStringLiteral("Reports:FormTestPosts");
        QTest::newRow("CreateDynamicReport")
            << QStringLiteral("CreateDynamicReport") << QStringLiteral("print")
            << QStringLiteral("Print:posts");
        QTest::newRow("Attachments")
            << QStringLiteral("Attachments") << QStringLiteral("attachments")
            << QStringLiteral("ShowAttachments:0:1");
    }
    void toolActionsWaitForTheirTools()
    {
        QFETCH(QString, action);
        QFETCH(QString, tool);
        QFETCH(QString, call);
        // The keyed window is used for all rows because the attachments action needs a key field
        // known before opening; the other actions do not mind.
        auto *w = qobject_cast<TFormTestPosts *>(
            OpenChildForm(FormClassOf<TFormTestPostsKeyed>(), 0, false, 0));
        QVERIFY(w);
        w->SetRememberedColumn(QStringLiteral("name"));
        QAction *a = w->FindAction(action);
        w->UpdateActions();
        QVERIFY2(!a->isEnabled(), "enabled without its tool");
        // A disabled QAction ignores the call. If it did run something, there is no tool yet to
        // take it.
        a->trigger(); // does nothing without the tool

        // The fake belongs to the window and goes into a single slot chosen by its name. The other
        // slots stay empty, so the action is seen to depend on this tool alone.
        auto *fake = new TFakeTool(tool, w);
        if (tool == QLatin1String("find"))
            w->SetKDbFind(fake);
        else if (tool == QLatin1String("locate"))
            w->SetKDbLocate(fake);
        else if (tool == QLatin1String("tuner"))
            w->SetKDbGridTuner(fake);
        else if (tool == QLatin1String("updater"))
            w->SetKDbUpdater(fake);
        else if (tool == QLatin1String("import"))
            w->SetKDbImport(fake);
        else if (tool == QLatin1String("reports"))
            w->SetKDbReports(fake);
        else if (tool == QLatin1String("print"))
            w->SetKDbRecordPrint(fake);
        else if (tool == QLatin1String("attachments"))
            w->SetKDbAttachments(fake);
        w->UpdateActions();
        QVERIFY2(a->isVisible() && a->isEnabled(), "not enabled with its tool");
        if (!a->shortcut().isEmpty()) {
            QVERIFY(focusGrid(w));
            runAction(w, a, true);
        } else {
            a->trigger();
        }
        // The log holds exactly one entry, which also shows that filling the slot and updating the
        // actions ask nothing that is recorded.
        QCOMPARE(fake->calls, QStringList({ call }));

        // An inactive tool keeps its actions off; a destroyed one empties its slot.
        fake->active = false;
        w->UpdateActions();
        // Only these three tools are checked for being switched off while they are still in their
        // slots.
        if (tool == QLatin1String("find") || tool == QLatin1String("locate")
            || tool == QLatin1String("tuner"))
            QVERIFY(!a->isEnabled());
        // The tool is destroyed without being taken out of its slot first. The window has to
        // notice this, and the update that follows must find the slot empty and switch the action
        // off.
        delete fake;
        w->UpdateActions();
        QVERIFY(!a->isEnabled());
    }

    void editorEventsReachTheUpdaterAndAttachments()
    {
        auto *w = qobject_cast<TFormTestPosts *>(
            OpenChildForm(FormClassOf<TFormTestPostsKeyed>(), 0, false, 0));
        QVERIFY(w);
        QVERIFY(w->Attachments->isVisible()); // an integer key and an attachment column
        auto *updater = new TFakeTool(QStringLiteral("updater"), w);
        auto *attachments = new TFakeTool(QStringLiteral("attachments"), w);
        w->SetKDbUpdater(updater);
        w->SetKDbAttachments(attachments);
        QVERIFY(focusGrid(w));

        // A new record takes the updater's default values.
        ModalAnswerer answerer;
        // The accepted insert leaves the window on the new record. The deletion further down
        // removes that one, which is why the table ends with its original number of rows.
        answerer.enqueue(EnterName(QStringLiteral("Стропальщик")));
        runAction(w, w->DataSetInsert, true);
        QVERIFY(answerer.waitDone());
        QCOMPARE(updater->calls, QStringList({ QStringLiteral("WriteDefaultValues") }));

        // Deleting deletes the attachments first.
        answerer.press(QMessageBox::Yes);
        runAction(w, w->DataSetDelete, true);
        QVERIFY(answerer.waitDone());
        QCOMPARE(attachments->calls, QStringList({ QStringLiteral("DeleteAttachments") }));
        QCOMPARE(Count(QStringLiteral("posts")), PostRows().size());

        // Several selected records with updater items: Properties is the group edit.
        runAction(w, w->MultiSelectOnOff, false);
        runAction(w, w->SelectAll, false);
        runAction(w, w->DataSetEdit, true);
        QCOMPARE(updater->calls.last(), QStringLiteral("GroupEdit"));
        QCOMPARE(answerer.seen().size(), 2); // no record dialog
    }

    void columnViewsFillTheTabs()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        // A single view needs no choice, so the tab bar stays hidden until there are at least two,
        // and it hides again when the list shrinks to one.
        QVERIFY(!w->TabViews->isVisible());
        QCOMPARE(w->TabViews->count(), 1);
        QCOMPARE(w->TabViews->tabText(0), QStringLiteral("По умолчанию"));
        auto *tuner = new TFakeTool(QStringLiteral("tuner"), w);
        w->SetKDbGridTuner(tuner);
        tuner->views = { QStringLiteral("По умолчанию"), QStringLiteral("Кратко"),
            QStringLiteral("Подробно") };
        tuner->currentView = 2;
        // The window takes the names and the current index from the tool. Filling the tabs changes
        // their current index as well, and this must not come back to the tool as a choice of the
        // user, so its log has to stay empty.
        tuner->viewsChanged();
        QCOMPARE(w->TabViews->count(), 3);
        QVERIFY(w->TabViews->isVisible());
        QCOMPARE(w->TabViews->currentIndex(), 2);
        QVERIFY(tuner->calls.isEmpty()); // refilling does not switch the view
        w->TabViews->setCurrentIndex(1);
        QCOMPARE(tuner->calls, QStringList({ QStringLiteral("SetCurrentView:1") }));
        tuner->views = { QStringLiteral("По умолчанию") };
        tuner->currentView = 0;
        tuner->viewsChanged();
        QVERIFY(!w->TabViews->isVisible());

        // The default columns after the question, answered No then Yes.
        w->SetRememberedColumn(QStringLiteral("name"));
        ModalAnswerer answerer;
        // The answers are queued for two runs of the action. After No the tool is not called and
        // the remembered column is kept; after Yes the columns are restored once and the column is
        // forgotten.
        answerer.press(QMessageBox::No);
        answerer.press(QMessageBox::Yes);
        tuner->calls.clear();
        w->UpdateActions();
        w->DbGridDefault->trigger();
        QCOMPARE(w->RememberedColumn(), QStringLiteral("name"));
        w->DbGridDefault->trigger();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().first().text,
            QStringLiteral("Удалить пользовательские настройки столбцов таблицы?"));
        QCOMPARE(answerer.seen().first().defaultButton, QStringLiteral("Нет"));
        QCOMPARE(tuner->calls, QStringList({ QStringLiteral("RestoreDefaultColumns") }));
        QCOMPARE(w->RememberedColumn(), QString());
    }

    void settingsStepsDriveTheTools()
    {
        // The fakes are made without an owner, because the window does not exist yet, and each
        // factory hands its fake to the window that asks. The factories have to be set before the
        // opening, since a window fetches its tools while it loads its settings.
        auto *find = new TFakeTool(QStringLiteral("find"), nullptr);
        auto *tuner = new TFakeTool(QStringLiteral("tuner"), nullptr);
        KDbGridToolFactories().Search = [find](TDbCustomTemplate &w) {
            find->setParent(&w);
            return find;
        };
        KDbGridToolFactories().ColumnViews = [tuner](TDbCustomTemplate &w) {
            tuner->setParent(&w);
            return tuner;
        };
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QCOMPARE(w->KDbFind(), find);
        QCOMPARE(w->KDbGridTuner(), tuner);
        QCOMPARE(find->calls, QStringList({ QStringLiteral("LoadToolState") }));
        QCOMPARE(tuner->calls, QStringList({ QStringLiteral("LoadToolState") }));
        QVERIFY(w->DataSetReportList->isVisible());
        QVERIFY(!w->Attachments->isVisible()); // the key field is not known before opening

        // Closing switches a quick search off, then stores the tools' states.
        w->edFastFind->setText(QStringLiteral("Ив"));
        w->FindFast->trigger();
        QVERIFY(w->tbPosts->Filtered());
        int filteredAtSave = -1;
        // The hook looks at the filter at the very moment the tool saves its state. It must read
        // 0, as a quick search still on would otherwise be there during the saving; -1 would mean
        // that the hook did not run.
        find->onSave = [&filteredAtSave, w] { filteredAtSave = w->tbPosts->Filtered() ? 1 : 0; };
        find->calls.clear();
        tuner->calls.clear();
        // The logs can still be read after this call, because a closed window is deleted later and
        // the fakes belong to it.
        w->MdiSubWindow()->close();
        QCOMPARE(find->calls, QStringList({ QStringLiteral("SaveToolState") }));
        QCOMPARE(tuner->calls, QStringList({ QStringLiteral("SaveToolState") }));
        QCOMPARE(filteredAtSave, 0);
    }

    void exportsAndStatisticsWaitForTheEditorTools()
    {
        auto *w = qobject_cast<TDbCustomTemplate *>(
            OpenChildForm(FormClassOf<TFormTestPostsQuery>(), 0, false, 0));
        QVERIFY(w);
        w->SetRememberedColumn(QStringLiteral("name"));
        w->UpdateActions();
        // The remembered column is already set, so the column statistics can only be off for want
        // of a tool.
        for (QAction *a :
            { w->ExportToExcel, w->ExportToFile, w->DateSetGrouping, w->ColumnStatistic })
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));

        QStringList calls;
        TKDbExcelExportRequest excel;
        TKDbEditorTools tools;
        // The lambdas refer to local variables of this test, which is fine while it runs; cleanup
        // removes them before the window is closed. The request is copied, so that its fields can
        // be checked after the export has returned.
        tools.ExportToExcel = [&](TKDbExportEditor &, const TKDbExcelExportRequest &request) {
            excel = request;
            calls << QStringLiteral("excel");
            return true;
        };
        tools.ExportToCsv = [&](TKDbExportEditor &, QString &) {
            calls << QStringLiteral("csv");
            return 0;
        };
        tools.ShowStatistics = [&](TKDbCustomEditor &, const QString &fields) {
            calls << QStringLiteral("statistics:") + fields;
        };
        tools.ShowGrouping = [&](TKDbCustomEditor &) { calls << QStringLiteral("grouping"); };
        SetKDbEditorTools(tools);
        // The filter is there only for its text, which is expected to come back as the comment of
        // the exported workbook.
        auto *filter = new TFakeTool(QStringLiteral("filter"), w);
        filter->keysText = QStringLiteral("Наименование начинается с \"С\"");
        static_cast<TQueryCustomTemplate *>(w)->SetKDbFilter(filter);

        runAction(w, w->ExportToExcel, true);
        runAction(w, w->ExportToFile, true);
        runAction(w, w->DateSetGrouping, true);
        w->SetRememberedColumn(QStringLiteral("notes"));
        runAction(w, w->ColumnStatistic, false);
        QCOMPARE(calls,
            QStringList({ QStringLiteral("excel"), QStringLiteral("csv"),
                QStringLiteral("grouping"), QStringLiteral("statistics:notes") }));
        // The workbook is captioned with the window and commented with the filter.
        QCOMPARE(excel.Caption, QStringLiteral("Должности"));
        QCOMPARE(excel.Comment, filter->keysText);
        QCOMPARE(excel.ObjectName, QStringLiteral("posts"));

        // An empty dataset has nothing to export.
        m_conn->Execute(QStringLiteral("DELETE FROM posts"));
        runAction(w, w->Refresh, false);
        w->UpdateActions();
        QVERIFY(!w->ExportToExcel->isEnabled());
        QVERIFY(w->DataSetInsert->isEnabled());
    }

    void refreshDropsVanishedSelectedRows()
    {
        // Over a query the dataset is read again in place, so the other picked rows stay.
        auto *w = qobject_cast<TFormTestPostsView *>(
            OpenChildForm(FormClassOf<TFormTestPostsView>(), 0, false, 0));
        QVERIFY(w && focusGrid(w));
        runAction(w, w->MultiSelectOnOff, true);
        for (int id : { 3, 6, 9 }) {
            QVERIFY(w->qrPosts->Locate(QStringLiteral("id"), id));
            w->DbGrid->SetCurrentRowSelected(true);
        }
        // The selected keys come as one comma-separated list. Post 6 is then deleted and post 20
        // added, so the record count is 12 again and cannot hide the change: the selection drops
        // to "3,9" and the cursor stays on 9.
        QCOMPARE(w->KDbEditor->GetSelectedKeys(), QStringLiteral("3,6,9"));
        m_conn->Execute(QStringLiteral("DELETE FROM posts WHERE id = 6"));
        m_conn->Execute(QStringLiteral("INSERT INTO posts (id, name) VALUES (20, 'Штукатур')"));
        runAction(w, w->Refresh, true);
        QCOMPARE(w->qrPosts->RecordCount(), PostRows().size());
        QCOMPARE(w->DbGrid->SelectedCount(), 2);
        QCOMPARE(w->KDbEditor->GetSelectedKeys(), QStringLiteral("3,9"));
        QCOMPARE(w->KDbEditor->GetKeyValue(), 9);
    }

    void attachmentsFromTheCounterColumn()
    {
        KTest::ReportRecorder reports;
        // The counter column has to exist before the window opens, because the fields are taken
        // from the table at that moment. Post 3 gets the value, and it is the row clicked later.
        m_conn->Execute(QStringLiteral("ALTER TABLE posts ADD attachs_cnt INTEGER"));
        m_conn->Execute(QStringLiteral("UPDATE posts SET attachs_cnt = 2 WHERE id = 3"));
        TFakeTool *attachments = nullptr;
        bool counterFails = true;
        // The factory keeps a pointer to the fake it makes, which the test reads after the
        // opening. The fake's hook throws as if the attachments table were missing, and the log
        // shows the loading followed by the freeing of the counter.
        KDbGridToolFactories().Attachments = [&](TDbCustomTemplate &window) {
            attachments = new TFakeTool(QStringLiteral("attachments"), &window);
            attachments->onLoadCounter = [&counterFails] {
                if (counterFails)
                    throw EDatabaseError(QStringLiteral("нет таблицы ss_attachments"));
            };
            return attachments;
        };
        auto *w = qobject_cast<TFormTestPosts *>(
            OpenChildForm(FormClassOf<TFormTestPostsKeyed>(), 0, false, 0));
        QVERIFY(w && attachments);
        // The counter field went in before opening; its failure is reported and the window
        // stays open.
        QCOMPARE(attachments->calls,
            QStringList({ QStringLiteral("PrepareDataSet"), QStringLiteral("LoadCounter"),
                QStringLiteral("FreeCounter") }));
        QCOMPARE(reports.descriptions(),
            QStringList({ QStringLiteral("Ошибка загрузки счетчика прикрепленных файлов!") }));
        QVERIFY(w->isVisible());

        attachments->calls.clear();
        ModalAnswerer answerer;
        const int counterColumn = ColumnOf(w->DbGrid, QStringLiteral("attachs_cnt"));
        QVERIFY(counterColumn >= 0);
        // Row 2 is post 3. A double click in the counter column goes to the attachments, and no
        // dialog may appear; the same row clicked in the name column opens the record dialog,
        // which the queued answer rejects.
        QTest::mouseDClick(
            w->DbGrid->viewport(), Qt::LeftButton, {}, CellCenter(w->DbGrid, 2, counterColumn));
        QCOMPARE(attachments->calls, QStringList({ QStringLiteral("ShowAttachments:0:1") }));
        QCOMPARE(answerer.seen().size(), 0);

        // Elsewhere the double click opens the record.
        answerer.reject();
        QTest::mouseDClick(w->DbGrid->viewport(), Qt::LeftButton, {},
            CellCenter(w->DbGrid, 2, ColumnOf(w->DbGrid, QStringLiteral("name"))));
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Должности: редактирование"));
        QCOMPARE(attachments->calls.size(), 1);
    }

    void queryWindowSettingsUseTheConnectionOptions()
    {
        TFakeTool *filter = nullptr;
        TFakeTool *order = nullptr;
        KDbGridToolFactories().Filter = [&](TQueryCustomTemplate &window) {
            // The fake filter has a text but no condition, and the fake order has a text. The
            // query therefore gets an ORDER BY line and no WHERE line, while the filter's text
            // still shows in the third panel.
            filter = new TFakeTool(QStringLiteral("filter"), &window);
            filter->keysText = QStringLiteral("Все должности");
            return filter;
        };
        KDbGridToolFactories().Order = [&](TQueryCustomTemplate &window) {
            order = new TFakeTool(QStringLiteral("order"), &window);
            order->orderText = QStringLiteral("name");
            return order;
        };
        auto *w = qobject_cast<TFormTestPostsQuery *>(
            OpenChildForm(FormClassOf<TFormTestPostsQuery>(), 0, false, 0));
        QVERIFY(w && filter && order);
        // Default options stand for those of the connection, so the date format passed to the
        // filter tool can be compared without spelling it out here.
        const TConnectionOptions defaults;
        QCOMPARE(filter->calls,
            QStringList({ QStringLiteral("DateFormat:") + defaults.DateFormat,
                QStringLiteral("Upper:0") }));
        QCOMPARE(w->qrPosts->SQL(), QStringLiteral("SELECT * FROM posts\nORDER BY name"));
        QCOMPARE(DataSetIds(w->qrPosts).first(), 1); // Бригадир
        QCOMPARE(w->StatusBar->panelText(2), QStringLiteral("Все должности"));
        filter->calls.clear();
        w->MdiSubWindow()->close();
        QCOMPARE(filter->calls, QStringList({ QStringLiteral("SaveToolState") }));
        QCOMPARE(order->calls, QStringList({ QStringLiteral("SaveToolState") }));
    }

    void helpAndAboutFollowTheWindow()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        w->UpdateActions();
        QVERIFY(w->AboutBox->isVisible());
        QCOMPARE(w->ShowHelp->isEnabled(), !w->EffectiveHelpFile().isEmpty());
        QTemporaryDir dir;
        // The help file must really exist, because the window looks for it on the disk. The
        // temporary folder removes it at the end of the test.
        const QString help = dir.filePath(QStringLiteral("posts.html"));
        QFile file(help);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body>Должности</body></html>");
        file.close();
        w->SetHelpFile(help);
        w->UpdateActions();
        QVERIFY(w->ShowHelp->isEnabled());
        QCOMPARE(w->EffectiveHelpFile(), help);
        // A missing own file falls back to the application's.
        w->SetHelpFile(dir.filePath(QStringLiteral("missing.html")));
        // The fallback itself may be missing in a test run. The expected value therefore depends
        // on whether the application's file is there, and is empty if it is not.
        QCOMPARE(w->EffectiveHelpFile(),
            QFileInfo(ApplicationHelpFile()).isFile() ? ApplicationHelpFile() : QString());
    }

    // ---- the load lifecycle
    // ------------------------------------------------------------------------

    void loadLifecycleOrder_data()
    {
        QTest::addColumn<bool>("canLoad");
        QTest::addColumn<bool>("openResult");
        QTest::addColumn<bool>("openRaises");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("steps");
        // The steps are written as one string with spaces between them. LoadDataDone closes all
        // four runs, while LoadSucceeded appears only in the one that loaded. A refusal skips
        // everything between the first and the last step, and after a failed or raising open
        // AfterLoadData still runs.
        QTest::newRow("loaded") << true << true << false << true
                                << QStringLiteral("CanLoadData BeforeLoadData LoadDetails "
                                                  "OpenData AfterLoadData LoadSucceeded "
                                                  "LoadDataDone");
        QTest::newRow("refused") << false << true << false << false
                                 << QStringLiteral("CanLoadData LoadDataDone");
        QTest::newRow("not opened") << true << false << false << false
                                    << QStringLiteral("CanLoadData BeforeLoadData LoadDetails "
                                                      "OpenData AfterLoadData LoadDataDone");
        QTest::newRow("open raises") << true << true << true << false
                                     << QStringLiteral("CanLoadData BeforeLoadData LoadDetails "
                                                       "OpenData AfterLoadData LoadDataDone");
    }
    void loadLifecycleOrder()
    {
        QFETCH(bool, canLoad);
        QFETCH(bool, openResult);
        QFETCH(bool, openRaises);
        QFETCH(bool, result);
        QFETCH(QString, steps);
        KTest::ReportRecorder reports;
        TFormPtr<TFormLifecycle> w = MakeForm<TFormLifecycle>();
        w->canLoad = canLoad;
        w->openResult = openResult;
        w->openRaises = openRaises;
        // LoadData is called directly on a window outside the main window, so only the order of
        // the steps is tested. The exception must not come out of it: the result is false and the
        // error goes to the report.
        QCOMPARE(w->LoadData(), result);
        QCOMPARE(w->steps.join(u' '), steps);
        QCOMPARE(WaitCount(), 0);
        QCOMPARE(reports.descriptions(),
            openRaises ? QStringList({ QStringLiteral("Ошибка загрузки данных!") })
                       : QStringList());
        // The main window's status bar keeps the number of its message panel in its tag. A text is
        // left there only when the opening raised; a plain false result stays silent.
        const QString status = m_main->StatusBar()->panelText(m_main->StatusBar()->tag());
        QCOMPARE(status.isEmpty(), !openRaises);
    }

    void failedLoadClosesTheMdiWindow()
    {
        KTest::ReportRecorder reports;
        // Without the table the load of the new window has to fail. OpenChildForm then returns
        // null, and the deferred deletion is delivered so that the list of children can be checked
        // as empty.
        m_conn->Execute(QStringLiteral("DROP TABLE posts"));
        QWidget *w = OpenChildForm(FormClassOf<TFormTestPosts>(), 0, false, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
        QVERIFY(m_main->ChildWindows().isEmpty());
        QVERIFY(reports.count() >= 1);
        QCOMPARE(WaitCount(), 0);
    }

    // ---- query windows
    // -----------------------------------------------------------------------------

    void filterBySelectionReloadsTheQuery()
    {
        auto *w = qobject_cast<TFormTestPostsQuery *>(
            OpenChildForm(FormClassOf<TFormTestPostsQuery>(), 0, false, 0));
        QVERIFY(w);
        QCOMPARE(w->qrPosts->RecordCount(), PostRows().size());
        w->UpdateActions();
        QVERIFY(!w->FilterSelected->isEnabled());
        auto *filter = new TFakeTool(QStringLiteral("filter"), w);
        w->SetKDbFilter(filter);
        QVERIFY(focusGrid(w));
        runAction(w, w->MultiSelectOnOff, true);
        for (int id : { 5, 9, 12 }) {
            QVERIFY(w->qrPosts->Locate(QStringLiteral("id"), id));
            w->DbGrid->SetCurrentRowSelected(true);
        }
        // The keys of the marked rows become the condition "id IN (5,9,12)", which goes into the
        // filter with its text. The reload then takes the condition back from the filter and adds
        // it to the base query as a line of its own.
        runAction(w, w->FilterSelected, true, w->DbGrid);
        QCOMPARE(
            filter->calls, QStringList({ QStringLiteral("SetKeys:id IN (5,9,12)|По выделению") }));
        QCOMPARE(DataSetIds(w->qrPosts), QList<int>({ 5, 9, 12 }));
        QCOMPARE(w->qrPosts->SQL(), QStringLiteral("SELECT * FROM posts\nWHERE id IN (5,9,12)"));
        QCOMPARE(w->StatusBar->panelText(2), QStringLiteral("По выделению"));
        QCOMPARE(w->GetFilterUserText(), QStringLiteral("По выделению"));
        QCOMPARE(w->DbGrid->SelectedCount(), 0); // a load clears the selection

        runAction(w, w->FilterNone, true, w->DbGrid);
        QCOMPARE(w->qrPosts->RecordCount(), PostRows().size());
        QCOMPARE(filter->calls.last(), QStringLiteral("ClearFilter"));
    }

    void orderFromTheTitleMenuReloadsTheQuery()
    {
        auto *w = qobject_cast<TFormTestPostsQuery *>(
            OpenChildForm(FormClassOf<TFormTestPostsQuery>(), 0, false, 0));
        QVERIFY(w);
        auto *order = new TFakeTool(QStringLiteral("order"), w);
        QHeaderView *header = w->DbGrid->horizontalHeader();
        const int nameColumn = ColumnOf(w->DbGrid, QStringLiteral("name"));
        // The point is worked out once and used for both clicks, before and after the order tool
        // is set. The sort items are in the title menu only when the tool is there.
        const QPoint title(header->sectionViewportPosition(nameColumn) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::RightButton, {}, title);
        QVERIFY(!VisibleItems(w->TitleGridPopupMenu).contains(QStringLiteral("По убыванию")));
        w->TitleGridPopupMenu->close();
        w->SetKDbOrder(order);
        QTest::mouseClick(header->viewport(), Qt::RightButton, {}, title);
        QVERIFY(VisibleItems(w->TitleGridPopupMenu).contains(QStringLiteral("По убыванию")));
        QVERIFY(!w->SetCurrOrderDesc->isChecked());
        // The column comes from the right click on its title. Sorting goes to the tool first, and
        // the reload then takes the order text from it: descending by name puts post 11 first and
        // post 1 last.
        w->SetCurrOrderDesc->trigger();
        w->TitleGridPopupMenu->close();
        QCOMPARE(order->calls, QStringList({ QStringLiteral("SortBy:name DESC") }));
        const QList<int> ids = DataSetIds(w->qrPosts);
        QCOMPARE(ids.first(), 11); // Электрик
        QCOMPARE(ids.last(), 1); // Бригадир
        w->UpdateActions();
        QVERIFY(w->SetCurrOrderDesc->isChecked());
        QVERIFY(!w->SetCurrOrderAsc->isChecked());
        // Refresh of a query window is a load.
        m_conn->Execute(QStringLiteral("INSERT INTO posts (id, name) VALUES (30, 'Ягодник')"));
        QVERIFY(focusGrid(w));
        runAction(w, w->Refresh, true);
        QCOMPARE(DataSetIds(w->qrPosts).first(), 30);
    }

    // ---- picking a record
    // -----------------------------------------------------------------------------

    void selectFromWindowReturnsTheChosenRecord_data()
    {
        QTest::addColumn<bool>("query");
        QTest::addColumn<bool>("choose");
        QTest::newRow("table, Выбор by Enter") << false << true;
        QTest::newRow("table, closed") << false << false;
        // A query window closes its query on closing: the choice is read before.
        QTest::newRow("query, Выбор by Enter") << true << true;
    }
    void selectFromWindowReturnsTheChosenRecord()
    {
        QFETCH(bool, query);
        QFETCH(bool, choose);
        ModalAnswerer answerer;
        int startedOn = -1;
        int mode = -1;
        int tag = -1;
        bool selectVisible = false;
        QPointer<QWidget> window;
        // The function runs while the window is open as a modal one. It copies what it sees into
        // the outer variables, because the window is freed before they are checked.
        answerer.enqueue([&, choose](QWidget *modal) {
            auto *w = qobject_cast<TDbCustomTemplate *>(modal);
            if (!w) {
                modal->close();
                return;
            }
            QApplication::setActiveWindow(w);
            window = w;
            startedOn = w->KDbEditor->GetKeyValue();
            mode = w->OpeningMode();
            tag = FormTag(w);
            w->UpdateActions();
            // A window opened for picking differs from an MDI child in three ways checked here:
            // the select action can be used, the about box is not offered, and the menu bar is
            // visible in the window itself.
            selectVisible = w->CloseSelect->isVisible() && w->CloseSelect->isEnabled()
                && !w->AboutBox->isVisible() && w->MainMenu->isVisible();
            w->DbGrid->setFocus();
            // Two steps down from post 5 lead to post 7. Return takes it; Ctrl+F4 closes the
            // window without a choice.
            QTest::keyClick(w->DbGrid, Qt::Key_Down);
            QTest::keyClick(w->DbGrid, Qt::Key_Down);
            if (choose)
                QTest::keyClick(w->DbGrid, Qt::Key_Return);
            else
                QTest::keyClick(w->DbGrid, Qt::Key_F4, Qt::ControlModifier);
        });
        // The variable is both input and output. The window starts on post 5, a choice replaces
        // the value with 7, and closing without one leaves it at 5. The 3 in the call arrives as
        // the form's tag and the 1 as its opening mode.
        int id = 5;
        const TFormClass windowClass
            = query ? FormClassOf<TFormTestPostsQuery>() : FormClassOf<TFormTestPosts>();
        const bool chosen = SelectFromWindow(windowClass, 3, id, 1);
        QVERIFY(answerer.waitDone());
        QCOMPARE(chosen, choose);
        QCOMPARE(startedOn, 5);
        QCOMPARE(mode, 1);
        QCOMPARE(tag, 3);
        QVERIFY(selectVisible);
        QCOMPARE(id, choose ? 7 : 5);
        QVERIFY(!window); // freed
        QCOMPARE(WaitCount(), 0);
    }

    void enterInQuickSearchDoesNotSelect()
    {
        ModalAnswerer answerer;
        bool stillOpen = false;
        int filteredRows = -1;
        answerer.enqueue([&](QWidget *modal) {
            auto *w = qobject_cast<TFormTestPosts *>(modal);
            if (!w) {
                modal->close();
                return;
            }
            QApplication::setActiveWindow(w);
            w->edFastFind->setFocus();
            ModalAnswerer::typeText(w->edFastFind, QStringLiteral("Ив"));
            // The first Return belongs to the search edit and only filters, leaving posts 2 and 3.
            // The second one, in the grid, is the select action and takes the first of them, so
            // the result is 2.
            QTest::keyClick(w->edFastFind, Qt::Key_Return);
            stillOpen = w->isVisible();
            filteredRows = w->tbPosts->RecordCount();
            // the focus went to the grid: Enter there is the select action
            QTest::keyClick(w->DbGrid, Qt::Key_Return);
        });
        int id = -1;
        QVERIFY(SelectFromWindow(FormClassOf<TFormTestPosts>(), 0, id));
        QVERIFY(answerer.waitDone());
        QVERIFY(stillOpen);
        QCOMPARE(filteredRows, 2);
        QCOMPARE(id, 2);
    }

    void selectFromWindowRefusals()
    {
        // Busy: a warning and nothing opened.
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        int id = 4;
        // The counter is lowered right after the call and before any check, as a failed check
        // would return and leave the program busy. The refused call must also leave the id at 4.
        StartWait();
        const bool busyResult = SelectFromWindow(FormClassOf<TFormTestPosts>(), 0, id);
        StopWait();
        QVERIFY(answerer.waitDone());
        QVERIFY(!busyResult);
        QCOMPARE(answerer.seen().first().text,
            QStringLiteral("Запрашиваемая форма уже создана. Загрузка данных, подождите..."));
        QCOMPARE(id, 4);
        // Without an MDI main window: the error names the class.
        QWidget plain;
        // The plain widget is a local, so the real main window is put back before the checks. This
        // refusal is an exception and not a message box, which is why the answerer has still seen
        // one window only.
        SetMainForm(&plain);
        QString message;
        try {
            SelectFromWindow(FormClassOf<TFormTestPosts>(), 0, id);
        } catch (const EKadrixException &e) {
            message = e.message();
        }
        SetMainForm(m_main.get());
        QCOMPARE(message,
            QStringLiteral("Ошибка создания формы TFormTestPosts! Главная форма не "
                           "является управляющей MDI формой."));
        QCOMPARE(answerer.seen().size(), 1);
    }

    void selectIntoFieldWritesTheIdAndReopensTheLists()
    {
        auto staff = std::make_unique<TKTable>();
        staff->setObjectName(QStringLiteral("staff"));
        staff->SetConnection(g_connection);
        staff->SetTableName(QStringLiteral("staff"));
        staff->Open();
        // This list is opened before post 50 exists. It can find the new name at the end only if
        // the selection opened it again, which is what the last argument of SelectIntoField is
        // for.
        auto posts = std::make_unique<TKTable>();
        posts->setObjectName(QStringLiteral("posts"));
        posts->SetConnection(g_connection);
        posts->SetTableName(QStringLiteral("posts"));
        posts->Open();
        // The chosen id is written into a field, so the staff record has to be in edit mode first.
        // The value reaches the database only with the Post further down.
        staff->Edit();
        ModalAnswerer answerer;
        int startedOn = -1;
        answerer.enqueue([&](QWidget *modal) {
            auto *w = qobject_cast<TFormTestPosts *>(modal);
            if (!w) {
                modal->close();
                return;
            }
            startedOn = w->KDbEditor->GetKeyValue();
            // A post added meanwhile (as from the window's own insert) and chosen.
            g_connection->Execute(
                QStringLiteral("INSERT INTO posts (id, name) VALUES (50, 'Геодезист')"));
            w->Refresh->trigger();
            QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 50));
            w->UpdateActions();
            w->CloseSelect->trigger();
        });
        TKField *postId = staff->FieldByName(QStringLiteral("post_id"));
        QVERIFY(SelectIntoField(FormClassOf<TFormTestPosts>(), 0, postId, posts.get()));
        QVERIFY(answerer.waitDone());
        QCOMPARE(startedOn, 2);
        QCOMPARE(postId->AsInteger(), 50);
        QCOMPARE(posts->Lookup(QStringLiteral("id"), { 50 }, QStringLiteral("name")).toString(),
            QStringLiteral("Геодезист"));
        staff->Post();
        QCOMPARE(Scalar(QStringLiteral("SELECT post_id FROM staff WHERE id = 1")).toInt(), 50);
    }

    // ---- the look
    // --------------------------------------------------------------------------------------

    void screenshotOfAGridWindow()
    {
        TFormTestPosts *w = openPosts();
        QVERIFY(w);
        QVERIFY(w->tbPosts->Locate(QStringLiteral("id"), 4));
        w->edFastFind->setText(QStringLiteral("Кладовщик"));
        QApplication::setActiveWindow(m_main.get());
        w->DbGrid->setFocus();
        w->UpdateActions();
        QCoreApplication::processEvents();
        // The tool-bar buttons sit side by side.
        QList<QRect> buttons;
        // Only buttons placed directly on the tool bar are taken. A button inside another widget
        // reports its geometry in that widget's coordinates, and comparing those would find
        // overlaps that are not there.
        for (QToolButton *b : w->ToolBar->findChildren<QToolButton *>()) {
            if (b->isVisible() && b->parentWidget() == w->ToolBar)
                buttons << b->geometry();
        }
        QVERIFY(buttons.size() >= 10);
        // Each pair is compared once, with the second index starting behind the first, so a button
        // is not compared with itself.
        for (int i = 0; i < buttons.size(); ++i)
            for (int j = i + 1; j < buttons.size(); ++j)
                QVERIFY(!buttons[i].intersects(buttons[j]));
        QVERIFY(!w->edFastFind->geometry().intersects(w->btnFastFind->geometry()));
        const QImage image = m_main->grab().toImage();
        // The backend's name goes into the file name, so runs over different databases do not
        // overwrite each other's picture.
        const QString name = KTest::backendName(KTest::currentBackend()).toLower();
        QVERIFY(KTest::SaveScreenshot(image, qEnvironmentVariable("KADRIX_PROGRAM_FOLDER"),
            QStringLiteral("gridwindow-%1.png").arg(name)));
    }
};

KADRIX_DB_TEST_MAIN(TestGridWindows)

#include "tst_gridwindows.moc"
