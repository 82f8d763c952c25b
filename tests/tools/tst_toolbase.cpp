// The base of the tool components over real datasets and grids: the life cycle and its order,
// the link messages, section names, the settings file (round trip, erased sections, a damaged or
// unwritable file) and the field combo of the order and search dialogs.

#include "DbTestKit.h"

#include "BaseTemplate.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KDbCustom.h"
#include "KDbGrids.h"
#include "KField.h"
#include "SysUtils.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// A window class of its own, whose class name the sections carry.
class TFormToolHost : public TBaseTemplate
{
    Q_OBJECT
public:
    using TBaseTemplate::TBaseTemplate;
};

// A second window class: a tool moved to it shows whether the owner's class name is taken afresh.
class TFormOtherHost : public TBaseTemplate
{
    Q_OBJECT
public:
    using TBaseTemplate::TBaseTemplate;
};

// The state a test tool keeps in the settings file.
struct TTestState
{
    // Not empty on purpose: a missing key, which leaves this text, can then be told from a key
    // stored with an empty value.
    QString Text = QStringLiteral("по умолчанию");
    int Number = 0;
    qint64 Big = 0;
    bool Flag = false;
    double Amount = 0;
    // Left null, so isValid() is false until a readable date comes from the file.
    QDate Day;
};

// What every test tool records and stores; the tools below share it.
struct TToolProbe
{
    // The log of the virtual calls in the order they came; the tests compare it whole, so an extra
    // or swapped step shows.
    QStringList calls;
    TTestState state;
    QStringList extraKeys; // written as well, to see erased sections
    // The switches make load() and save() throw after they have logged their call but before they
    // touch the file.
    bool failLoad = false;
    bool failSave = false;

    // Each read passes the field's present value as its default, so a missing or unreadable key
    // leaves the field alone. For TTestTool that value is the default of TTestState, since its
    // PrepareData has just reset the state.
    void load(TKDbCustom &tool)
    {
        calls << QStringLiteral("LoadState");
        if (failLoad)
            throw EKelDbError(QStringLiteral("Сбой чтения состояния"));
        // With storage off neither the file nor the section name is asked for, so the log gets no
        // CheckLinks from here.
        if (!tool.StoreInIniFile())
            return;
        TKIniFile ini(tool.GetIniFileName());
        // The section name is built from the linked dataset, and asking for it checks the links.
        // With storage on, a TTestTool therefore logs CheckLinks right after LoadState or
        // SaveState.
        const QString s = tool.GetSectionName();
        state.Text = ini.ReadString(s, QStringLiteral("Text"), state.Text);
        state.Number = ini.ReadInteger(s, QStringLiteral("Number"), state.Number);
        state.Big = ini.ReadInt64(s, QStringLiteral("Big"), state.Big);
        state.Flag = ini.ReadBool(s, QStringLiteral("Flag"), state.Flag);
        state.Amount = ini.ReadFloat(s, QStringLiteral("Amount"), state.Amount);
        state.Day = ini.ReadDate(s, QStringLiteral("Day"), state.Day);
    }

    // Mirrors load() key for key: a field added to TTestState has to be added to both, or the
    // round trip loses it.
    void save(TKDbCustom &tool)
    {
        calls << QStringLiteral("SaveState");
        if (failSave)
            throw EKelDbError(QStringLiteral("Сбой записи состояния"));
        if (!tool.StoreInIniFile())
            return;
        TKIniFile ini(tool.GetIniFileName());
        const QString s = tool.GetSectionName();
        // Keys of an earlier save that are not written this time would otherwise stay in the
        // section; eachSaveErasesTheSection relies on this.
        ini.EraseSection(s);
        ini.WriteString(s, QStringLiteral("Text"), state.Text);
        ini.WriteInteger(s, QStringLiteral("Number"), state.Number);
        ini.WriteInt64(s, QStringLiteral("Big"), state.Big);
        ini.WriteBool(s, QStringLiteral("Flag"), state.Flag);
        ini.WriteFloat(s, QStringLiteral("Amount"), state.Amount);
        ini.WriteDate(s, QStringLiteral("Day"), state.Day);
        // std::as_const keeps the range loop from detaching the shared Qt list, which would copy
        // it.
        for (const QString &key : std::as_const(extraKeys))
            ini.WriteString(s, key, QStringLiteral("x"));
        // Called by hand, because an error thrown here can travel up through SetActive to the
        // test; a destructor, noexcept by default, could not pass one on.
        ini.UpdateFile();
    }
};

// A dataset tool that does nothing but log its steps and hand loading and saving to the probe. The
// probe has to outlive the tool, whose destructor may still save through it; the tests declare the
// probe first, so it is destroyed last.
class TTestTool : public TKDbCustomDS
{
    Q_OBJECT
public:
    explicit TTestTool(QObject *owner, TToolProbe *probe, TKDbToolKind kind = TKDbToolKind::Filter)
        : TKDbCustomDS(owner)
        , m_probe(probe)
        , m_kind(kind)
    {
        // Called from the most derived constructor: during the base constructor a virtual call
        // would not reach the InitData below. A class derived from this one would have the steps
        // run before its own part is built.
        AfterConstruction();
    }
    // The counterpart of AfterConstruction. It has to run while this class still exists, since
    // SaveState and DoneData are overridden here and use m_probe; in the base destructor both
    // would be out of reach.
    ~TTestTool() override { BeforeDestruction(); }

    // The answer NeedsStorage gives; the storage warning test switches it on halfway.
    bool needsStorage = false;

    void CheckLinks() override
    {
        // Logged before the base check, so the call is on record even when that check throws.
        m_probe->calls << QStringLiteral("CheckLinks");
        TKDbCustomDS::CheckLinks();
    }
    bool NeedsStorage() const override { return needsStorage; }
    // Fails with the missing link message when no dataset is set, so it is not a harmless getter.
    QString GetSectionName() override { return DataSetSectionName(m_kind); }
    bool Execute() override { return false; }

protected:
    void InitData() override { m_probe->calls << QStringLiteral("InitData"); }
    void DoneData() override { m_probe->calls << QStringLiteral("DoneData"); }
    void PrepareData() override
    {
        // Runs between CheckLinks and LoadState. The reset makes each activation start from the
        // defaults; without it, values left from the previous activation could pass for loaded
        // ones.
        m_probe->calls << QStringLiteral("PrepareData");
        m_probe->state = TTestState();
    }
    void LoadState() override { m_probe->load(*this); }
    void SaveState() override { m_probe->save(*this); }

private:
    TToolProbe *m_probe; // not owned
    TKDbToolKind m_kind;
};

// The same kind of probe tool for a grid, whose dataset comes through the grid. It does not log
// CheckLinks and its PrepareData leaves the state as it is, so its log is shorter than that of
// TTestTool.
class TTestGridTool : public TKDbCustomDG
{
    Q_OBJECT
public:
    TTestGridTool(QObject *owner, TToolProbe *probe)
        : TKDbCustomDG(owner)
        , m_probe(probe)
    {
        // Here and in the destructor for the same reason as in TTestTool: the overrides are
        // reachable only while this class is alive.
        AfterConstruction();
    }
    ~TTestGridTool() override { BeforeDestruction(); }

    QString GetSectionName() override { return GridSectionName(TKDbToolKind::Columns); }
    bool Execute() override { return false; }

protected:
    void InitData() override { }
    void DoneData() override { }
    void PrepareData() override { m_probe->calls << QStringLiteral("PrepareData"); }
    void LoadState() override { m_probe->load(*this); }
    void SaveState() override { m_probe->save(*this); }

private:
    TToolProbe *m_probe; // not owned
};

// Runs the step and returns the message of the EKelDbError it throws, or an empty string when it
// throws nothing. Exceptions of other types pass through and fail the test.
QString errorOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const EKelDbError &e) {
        return e.message();
    }
    return QString();
}

// A file that cannot be opened gives the same empty result as an empty file, so compare with
// expected bytes rather than test for emptiness.
QByteArray fileBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because QVERIFY leaves the function with a plain return when it fails. The content
// is flushed and the file closed when f goes out of scope, before the caller opens it again.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// The database and the connection serve the whole run; the window with its two open tables and the
// settings file are made anew around each test. The smart pointers are declared in order of
// dependence, so even without cleanupTestCase they are destroyed window first, database last.
class TestToolBase : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TFormToolHost> m_form;
    // Both plain pointers dangle once m_form is reset, until openTables sets them again. A test
    // that deletes a table itself has to clear its pointer.
    TKTable *m_people = nullptr; // owned by m_form
    TKTable *m_posts = nullptr; // owned by m_form

    // Needed for the type name of the binary column, which differs between the databases.
    bool pg() const { return m_conn->Backend() == TDbBackend::PostgreSQL; }

    // "people" (id, name, notes memo, photo BLOB, id_posts hidden, the post's name looked up
    // and a calculated length of the name) and "posts" (id, name).
    void openTables()
    {
        // Opened before "people", whose lookup field takes its values from this table.
        m_posts = new TKTable(m_form.get());
        m_posts->setObjectName(QStringLiteral("tbPosts"));
        m_posts->SetConnection(m_conn.get());
        m_posts->SetTableName(QStringLiteral("posts"));
        m_posts->Open();

        m_people = new TKTable(m_form.get());
        // The object name, in capitals, is the dataset part of the section names: "People" gives
        // FILTER_TFORMTOOLHOST.PEOPLE.
        m_people->setObjectName(QStringLiteral("People"));
        m_people->SetConnection(m_conn.get());
        m_people->SetTableName(QStringLiteral("people"));
        m_people->SetIndexFieldNames(QStringLiteral("id"));
        // The order in which the fields are added here is the order fillFieldCombo expects in the
        // list.
        m_people->AddDataField(QStringLiteral("id"));
        m_people->AddDataField(QStringLiteral("name"));
        m_people->AddDataField(QStringLiteral("notes"));
        m_people->AddDataField(QStringLiteral("photo"));
        m_people->AddDataField(QStringLiteral("id_posts"));
        // The value of id_posts is sought in posts.id and the name found there is shown: the one
        // person has id_posts 1, which gives "Мастер".
        m_people->AddLookupField(QStringLiteral("post_name"), TFieldType::ftString, 40,
            QStringLiteral("id_posts"), m_posts, QStringLiteral("id"), QStringLiteral("name"));
        m_people->AddCalcField(QStringLiteral("name_len"), TFieldType::ftInteger);
        // Set before Open, so the handler is in place when the first record is read. For "Ёлкин
        // Пётр" it gives 10: five letters, a space and four letters.
        m_people->OnCalcFields = [](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("name_len"))
                ->SetAsInteger(int(ds.FieldByName(QStringLiteral("name"))->AsString().size()));
        };
        m_people->Open();
        // The labels differ from the field names, so the combo tests can tell which of the two is
        // shown. "id" and "id_posts" get no label and appear under their names.
        m_people->FieldByName(QStringLiteral("name"))
            ->SetDisplayLabel(QStringLiteral("Фамилия, имя"));
        // The one hidden field, for the combo cases with and without hidden fields.
        m_people->FieldByName(QStringLiteral("id_posts"))->SetVisible(false);
        m_people->FieldByName(QStringLiteral("post_name"))
            ->SetDisplayLabel(QStringLiteral("Должность"));
        m_people->FieldByName(QStringLiteral("name_len"))->SetDisplayLabel(QStringLiteral("Длина"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        m_conn->Execute(QStringLiteral("CREATE TABLE posts (id INTEGER NOT NULL PRIMARY KEY, "
                                       "name VARCHAR(40))"));
        // The placeholder takes BYTEA on PostgreSQL and BLOB elsewhere. The inserted row names no
        // photo, so that column stays NULL.
        m_conn->Execute(QStringLiteral("CREATE TABLE people (id INTEGER NOT NULL PRIMARY KEY, "
                                       "name VARCHAR(40), notes TEXT, photo %1, id_posts INTEGER)")
                            .arg(pg() ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
        m_conn->Execute(QStringLiteral("INSERT INTO posts (id, name) VALUES (1, 'Мастер')"));
        m_conn->Execute(QStringLiteral(
            "INSERT INTO people (id, name, notes, id_posts) VALUES (1, 'Ёлкин Пётр', 'x', 1)"));
    }

    void cleanupTestCase()
    {
        // The tables in the window use the connection and the connection uses the database, so
        // they are released in that order.
        m_form.reset();
        m_conn.reset();
        m_db.reset();
    }

    void init()
    {
        // The tests share the program's settings file, and some check that it does not exist; one
        // left by an interrupted run would spoil them.
        QFile::remove(GetProgramIniName());
        m_form = std::make_unique<TFormToolHost>();
        m_form->CreateForm();
        openTables();
    }

    void cleanup()
    {
        // The window goes first: a tool it still owns may save its state while being destroyed, so
        // the file is removed after that. Tools declared inside a test are gone by now and have
        // left their parent's list of children.
        m_form.reset();
        QFile::remove(GetProgramIniName());
    }

    // ---- life cycle ----------------------------------------------------------------------------

    void creationAndActivationRunTheStepsInOrder()
    {
        TToolProbe probe;
        // On the heap, since the test destroys the tool itself and then looks at the log.
        auto *tool = new TTestTool(m_form.get(), &probe);
        tool->setObjectName(QStringLiteral("KDbTest"));
        QCOMPARE(probe.calls, QStringList { QStringLiteral("InitData") });
        QVERIFY(!tool->Active());
        tool->SetDataSet(m_people);

        QStringList events;
        // By the time of the event the flag is already switched: Active() is true in OnActivate
        // and false in OnDeactivate. A handler may rely on the new state.
        tool->OnActivate = [&](TKDbCustom *sender) {
            QCOMPARE(sender, tool);
            QVERIFY(sender->Active());
            events << QStringLiteral("activated");
        };
        tool->OnDeactivate = [&](TKDbCustom *sender) {
            QVERIFY(!sender->Active());
            events << QStringLiteral("deactivated");
        };
        probe.calls.clear();
        tool->SetActive(true);
        QVERIFY(tool->Active());
        QCOMPARE(probe.calls,
            (QStringList { QStringLiteral("CheckLinks"), QStringLiteral("PrepareData"),
                QStringLiteral("LoadState") }));
        tool->SetActive(true); // no change: nothing runs again
        QCOMPARE(probe.calls.size(), 3);

        probe.calls.clear();
        tool->SetActive(false);
        QVERIFY(!tool->Active());
        // Storage is off, so save() returns before it asks for the section name and no CheckLinks
        // follows.
        QCOMPARE(probe.calls, QStringList { QStringLiteral("SaveState") });
        QCOMPARE(
            events, (QStringList { QStringLiteral("activated"), QStringLiteral("deactivated") }));

        // Destroying an active tool saves its state first, then frees its data.
        tool->SetActive(true);
        probe.calls.clear();
        delete tool;
        QCOMPARE(
            probe.calls, (QStringList { QStringLiteral("SaveState"), QStringLiteral("DoneData") }));
    }

    void failedLoadOrSaveStillChangesTheState()
    {
        TToolProbe probe;
        // A local tool with the window as parent is destroyed at the end of the test, before
        // cleanup() resets the window, so it is not deleted twice.
        TTestTool tool(m_form.get(), &probe);
        tool.setObjectName(QStringLiteral("KDbTest"));
        tool.SetDataSet(m_people);
        int activated = 0;
        tool.OnActivate = [&](TKDbCustom *) { ++activated; };

        // The error reaches the caller of SetActive, yet the tool stays active; what is skipped is
        // OnActivate.
        probe.failLoad = true;
        QCOMPARE(errorOf([&] { tool.SetActive(true); }), QStringLiteral("Сбой чтения состояния"));
        QVERIFY(tool.Active());
        QCOMPARE(activated, 0);

        // Leaving the active state works the same way: the failed save is reported, but it cannot
        // keep the tool active.
        probe.failSave = true;
        QCOMPARE(errorOf([&] { tool.SetActive(false); }), QStringLiteral("Сбой записи состояния"));
        QVERIFY(!tool.Active());
        // Off again before the tool is destroyed, since an exception that leaves a destructor ends
        // the program.
        probe.failSave = false;
    }

    void missingLinkKeepsTheToolInactive()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.setObjectName(QStringLiteral("KDbTest"));
        // The component is named by its class and its object name with a dot between them, so the
        // test has to set the object name first.
        const QString message
            = QStringLiteral("Для компонента \"TTestTool.KDbTest\" не определено свойство "
                             "\"DataSet\"!");
        // CheckLinks fails ahead of the flag and of the load, unlike a failed LoadState, which
        // leaves the tool active.
        QCOMPARE(errorOf([&] { tool.SetActive(true); }), message);
        QVERIFY(!tool.Active());
        QVERIFY(!probe.calls.contains(QStringLiteral("LoadState")));
        // StoreInIniFile needs the link as well.
        QCOMPARE(errorOf([&] { tool.SetStoreInIniFile(true); }), message);
        // The refused switch keeps its former value.
        QVERIFY(!tool.StoreInIniFile());
        QCOMPARE(errorOf([&] { tool.GetSectionName(); }), message);
    }

    void loadingOnlyRemembersTheActivation()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.setObjectName(QStringLiteral("KDbTest"));
        tool.BeginLoading();
        // No link is checked while loading.
        tool.SetStoreInIniFile(true);
        // Between BeginLoading and EndLoading the properties may come in any order, here the
        // activation before the dataset. The value is merely remembered, and EndLoading carries it
        // out once the link is there.
        tool.SetActive(true);
        QVERIFY(!tool.Active());
        tool.SetDataSet(m_people);
        tool.EndLoading();
        QVERIFY(tool.Active());
        QVERIFY(tool.StoreInIniFile());

        // A False remembered while loading leaves the tool as it was.
        tool.BeginLoading();
        tool.SetActive(true);
        // The later value replaces the remembered True, and EndLoading acts on a remembered True
        // alone, so the tool stays active as before.
        tool.SetActive(false);
        tool.EndLoading();
        QVERIFY(tool.Active());
    }

    void checkActiveActivatesOrFails()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.setObjectName(QStringLiteral("KDbTest"));
        tool.SetDataSet(m_people);
        // On from the start, so CheckActive activates an inactive tool by itself; with it off the
        // same call throws and the tool stays inactive.
        QVERIFY(tool.AutoActivate());
        QVERIFY(tool.CheckActive());
        QVERIFY(tool.Active());

        tool.SetActive(false);
        tool.SetAutoActivate(false);
        QCOMPARE(errorOf([&] { tool.CheckActive(); }),
            QStringLiteral("Компонент \"TTestTool.KDbTest\" не активирован!"));
        QVERIFY(!tool.Active());
    }

    void destroyedDataSetDeactivatesAndStopsStorage()
    {
        // Given an active stored tool, when its dataset is destroyed, the state is saved in the
        // dataset's section and the tool stops storing.
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.setObjectName(QStringLiteral("KDbTest"));
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true);
        // Changed after the load, so this text can be in the file only if the deletion of the
        // dataset caused a save.
        probe.state.Text = QStringLiteral("сохранено при удалении");
        delete m_people;
        // The window no longer owns this table, and the pointer would dangle until the next
        // openTables.
        m_people = nullptr;
        QVERIFY(!tool.Active());
        QVERIFY(!tool.DataSet());
        QVERIFY(!tool.StoreInIniFile());
        TKIniFile ini(GetProgramIniName());
        QCOMPARE(ini.ReadString(QStringLiteral("FILTER_TFORMTOOLHOST.PEOPLE"),
                     QStringLiteral("Text"), QString()),
            QStringLiteral("сохранено при удалении"));
    }

    void dataSetSetToNoneDeactivatesAndStopsStorage()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.setObjectName(QStringLiteral("KDbTest"));
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true);
        probe.calls.clear();
        tool.SetDataSet(nullptr);
        // Saved while the dataset was still bound (its section name asks for the link).
        QCOMPARE(probe.calls,
            (QStringList { QStringLiteral("SaveState"), QStringLiteral("CheckLinks") }));
        QVERIFY(!tool.Active());
        QVERIFY(!tool.StoreInIniFile());

        // While loading, the switch stays.
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.BeginLoading();
        tool.SetDataSet(nullptr);
        tool.EndLoading();
        // Outside loading, the same SetDataSet(nullptr) switched storage off a few lines above.
        QVERIFY(tool.StoreInIniFile());
    }

    void ownerClassNameIsTakenAgainAtActivation()
    {
        TToolProbe probe;
        auto *tool = new TTestTool(m_form.get(), &probe);
        tool->setObjectName(QStringLiteral("KDbTest"));
        QCOMPARE(tool->OwnerClassName(), QStringLiteral("TFormToolHost"));
        TFormOtherHost other;
        tool->setParent(&other);
        // The name is kept from construction: a new parent alone does not change it, the next
        // activation does. Section names follow the kept name, so they change at the same moment.
        QCOMPARE(tool->OwnerClassName(), QStringLiteral("TFormToolHost"));
        tool->SetDataSet(m_people);
        tool->SetActive(true);
        QCOMPARE(tool->OwnerClassName(), QStringLiteral("TFormOtherHost"));
        QCOMPARE(tool->GetSectionName(), QStringLiteral("FILTER_TFORMOTHERHOST.PEOPLE"));
        delete tool;

        // With no owner the class name is empty, and asking for it is no error.
        TTestTool orphan(nullptr, &probe);
        QCOMPARE(orphan.OwnerClassName(), QString());
    }

    void gridToolChecksItsGridThenTheGridsDataSet()
    {
        TToolProbe probe;
        TTestGridTool tool(m_form.get(), &probe);
        tool.setObjectName(QStringLiteral("KDbGridTuner"));
        // The grid is checked before the dataset, so the first message names "DbGrid"; once a grid
        // without a dataset is set, the same call complains of "DataSet".
        QCOMPARE(errorOf([&] { tool.SetActive(true); }),
            QStringLiteral("Для компонента \"TTestGridTool.KDbGridTuner\" не определено "
                           "свойство \"DbGrid\"!"));
        auto *grid = new TKDbStyledGrid(m_form.get());
        grid->setObjectName(QStringLiteral("DbGrid"));
        tool.SetDbGrid(grid);
        QCOMPARE(errorOf([&] { tool.SetActive(true); }),
            QStringLiteral("Для компонента \"TTestGridTool.KDbGridTuner\" не определено "
                           "свойство \"DataSet\"!"));
        grid->SetDataSet(m_people);
        // The tool was given no dataset of its own; it reads the one of its grid.
        QCOMPARE(tool.DataSet(), m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true);
        QVERIFY(tool.Active());
        // A grid tool adds the grid's object name as a third part, so two grids over one dataset
        // keep separate sections.
        QCOMPARE(tool.GetSectionName(), QStringLiteral("COLUMNS_TFORMTOOLHOST.PEOPLE.DBGRID"));

        // A destroyed grid can no longer be read: inactive, not saved, no longer stored.
        probe.calls.clear();
        delete grid;
        QVERIFY(!tool.Active());
        QVERIFY(!tool.DbGrid());
        QVERIFY(!probe.calls.contains(QStringLiteral("SaveState")));
        QVERIFY(!tool.StoreInIniFile());
        // Neither the activation with storage on nor the loss of the grid made a file: loading
        // does not create one, and no save took place.
        QVERIFY(!QFile::exists(GetProgramIniName()));
    }

    // ---- section names ------------------------------------------------------------------------

    void sectionNames_data()
    {
        // The kind travels as an int and is cast back in the test, so the enum needs no
        // registration as a Qt meta type.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("dataSetName");
        QTest::addColumn<QString>("section");
        QTest::newRow("filter") << int(TKDbToolKind::Filter) << 0 << "Employees"
                                << "FILTER_TFORMTOOLHOST.EMPLOYEES";
        QTest::newRow("order") << int(TKDbToolKind::Order) << 0 << "qrPosts"
                               << "ORDER_TFORMTOOLHOST.QRPOSTS";
        QTest::newRow("search") << int(TKDbToolKind::Search) << 0 << "People"
                                << "SEARCH_TFORMTOOLHOST.PEOPLE";
        QTest::newRow("locate") << int(TKDbToolKind::Find) << 0 << "People"
                                << "FIND_TFORMTOOLHOST.PEOPLE";
        // The tag is padded to three digits after a dot: 7 gives ".007", 1234 keeps its four
        // digits, and -5 gives ".-005", the sign not counting as a digit. Tag 0 adds nothing, not
        // even the dot.
        QTest::newRow("tag 7") << int(TKDbToolKind::Filter) << 7 << "People"
                               << "FILTER_TFORMTOOLHOST.PEOPLE.007";
        QTest::newRow("tag 1234") << int(TKDbToolKind::Order) << 1234 << "People"
                                  << "ORDER_TFORMTOOLHOST.PEOPLE.1234";
        QTest::newRow("negative tag") << int(TKDbToolKind::Order) << -5 << "People"
                                      << "ORDER_TFORMTOOLHOST.PEOPLE.-005";
        // An empty object name leaves the dot at the end, so unnamed datasets of one window class
        // would share a section.
        QTest::newRow("unnamed dataset") << int(TKDbToolKind::Find) << 0 << ""
                                         << "FIND_TFORMTOOLHOST.";
    }

    void sectionNames()
    {
        QFETCH(int, kind);
        QFETCH(int, tag);
        QFETCH(QString, dataSetName);
        QFETCH(QString, section);
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe, TKDbToolKind(kind));
        // The new name does not reach the other rows, because init() builds a new window and new
        // tables for each row.
        m_people->setObjectName(dataSetName);
        tool.SetDataSet(m_people);
        tool.SetTag(tag);
        QCOMPARE(tool.GetSectionName(), section);
        QCOMPARE(tool.GetTagSuffix().isEmpty(), tag == 0);
    }

    void iniFileNameFallsBackToTheProgramsFile()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        QCOMPARE(tool.GetIniFileName(), GetProgramIniName());
        QVERIFY(GetProgramIniName().endsWith(QStringLiteral(".ini")));
        // The path is merely set and read back; the tool is not activated, so nothing is written
        // there.
        tool.SetIniFileName(QStringLiteral("/tmp/other.ini"));
        QCOMPARE(tool.GetIniFileName(), QStringLiteral("/tmp/other.ini"));
    }

    // ---- storage --------------------------------------------------------------------------------

    void storedStateSurvivesARestart()
    {
        // Another part of the program keeps its own section in the same file.
        writeFile(GetProgramIniName(), "[Passwords]\nInitialPassword=12345678\n");
        // Listed in the field order of TTestState. The text holds quotes, a semicolon, a percent
        // sign, an equals sign and Cyrillic letters, which an ini file could mistake for syntax or
        // mangle; 9000000000 does not fit in 32 bits; 29 February exists in leap years alone.
        const TTestState stored { QStringLiteral("Иванов, \"Пётр\"; 100% = 'ё'"), -42,
            Q_INT64_C(9000000000), true, 1234.5678, QDate(2024, 2, 29) };
        {
            TToolProbe probe;
            TTestTool tool(m_form.get(), &probe);
            tool.setObjectName(QStringLiteral("KDbFilter"));
            tool.SetDataSet(m_people);
            tool.SetStoreInIniFile(true);
            tool.SetActive(true);
            // Set after the activation, whose PrepareData would have reset it to the defaults.
            probe.state = stored;
        } // destroyed: saved

        // A new window, dataset and tool, as after a restart.
        m_form = std::make_unique<TFormToolHost>();
        m_form->CreateForm();
        openTables();
        // The new probe holds the defaults, so values equal to the stored ones must come from the
        // file. This tool gets no object name: the name is no part of the section, so the state is
        // found all the same.
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true);
        QCOMPARE(probe.state.Text, stored.Text);
        QCOMPARE(probe.state.Number, stored.Number);
        QCOMPARE(probe.state.Big, stored.Big);
        QCOMPARE(probe.state.Flag, stored.Flag);
        // QCOMPARE compares doubles with a small relative tolerance, so this does not demand that
        // the last bit survives the text form.
        QCOMPARE(probe.state.Amount, stored.Amount);
        QCOMPARE(probe.state.Day, stored.Day);

        TKIniFile ini(GetProgramIniName());
        // Erasing the tool's own section must leave the other sections of the shared file in
        // place.
        QCOMPARE(ini.ReadString(
                     QStringLiteral("Passwords"), QStringLiteral("InitialPassword"), QString()),
            QStringLiteral("12345678"));
    }

    void withoutStorageNothingIsWrittenOrRead()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.SetDataSet(m_people);
        tool.SetActive(true);
        probe.state.Number = 5;
        tool.SetActive(false);
        // Storage is off unless switched on, so the changed number goes nowhere.
        QVERIFY(!QFile::exists(GetProgramIniName()));
    }

    void eachSaveErasesTheSection()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true);
        // Set after the activation and written by the next save. The second round drops Item2,
        // which has to vanish from the file, while Item1 is written again.
        probe.extraKeys = { QStringLiteral("Item1"), QStringLiteral("Item2") };
        tool.SetActive(false);
        tool.SetActive(true);
        probe.extraKeys = { QStringLiteral("Item1") };
        tool.SetActive(false);
        TKIniFile ini(GetProgramIniName());
        const QStringList keys = ini.ReadSection(QStringLiteral("FILTER_TFORMTOOLHOST.PEOPLE"));
        QVERIFY(keys.contains(QStringLiteral("Item1")));
        QVERIFY(!keys.contains(QStringLiteral("Item2")));
    }

    void missingOrWrongValuesKeepTheirDefaults()
    {
        // Text is missing; "many" is no number, "perhaps" no truth value, 1e999 is too large for a
        // double and 30 February does not exist. Each leaves its default and raises no error. Big
        // is valid: the dollar sign marks hexadecimal, and 1F is 16 + 15 = 31.
        writeFile(GetProgramIniName(),
            "[FILTER_TFORMTOOLHOST.PEOPLE]\nNumber=many\nFlag=perhaps\nAmount=1e999\n"
            "Day=2024-02-30\nBig=$1F\n");
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true);
        QCOMPARE(probe.state.Text, TTestState().Text);
        QCOMPARE(probe.state.Number, 0);
        QCOMPARE(probe.state.Flag, false);
        QCOMPARE(probe.state.Amount, 0.0);
        QVERIFY(!probe.state.Day.isValid());
        QCOMPARE(probe.state.Big, qint64(31));
    }

    void handWrittenValuesAreRead()
    {
        // Forms a person may type: a comma as the decimal sign, the day before the month (5 March,
        // not 3 May) and hexadecimal $10, which is 16. The comma in Text belongs to the value and
        // does not split it into a list.
        writeFile(GetProgramIniName(),
            "[FILTER_TFORMTOOLHOST.PEOPLE]\nText=Иванов, Петров\nFlag=true\nAmount=2,5\n"
            "Day=05.03.2010\nNumber=$10\n");
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true);
        QCOMPARE(probe.state.Text, QStringLiteral("Иванов, Петров"));
        QCOMPARE(probe.state.Flag, true);
        QCOMPARE(probe.state.Amount, 2.5);
        QCOMPARE(probe.state.Day, QDate(2010, 3, 5));
        QCOMPARE(probe.state.Number, 16);
    }

    void damagedFileIsReadButNeverRewritten()
    {
        // The second section header has no closing bracket, which is what makes the file count as
        // damaged.
        const QByteArray damaged = "[Passwords]\nInitialPassword=1\n[FILTER_TFORMTOOLHOST.PEOPLE\n"
                                   "Number=7\n; a person's note\n";
        writeFile(GetProgramIniName(), damaged);
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true); // reads what it can, no crash
        QVERIFY(tool.Active());
        // The save is refused with an error instead of writing back the part that could be read,
        // which would lose the rest. As with other failed saves, the tool still becomes inactive.
        const QString error = errorOf([&] { tool.SetActive(false); });
        QVERIFY2(error.contains(QStringLiteral("повреждён")), qPrintable(error));
        QVERIFY(!tool.Active());
        // Compared byte for byte, so even the comment line has to survive.
        QCOMPARE(fileBytes(GetProgramIniName()), damaged);
    }

    void unwritableFileIsReported()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.SetDataSet(m_people);
        // A folder that cannot be made: a file stands in its place.
        const QString blocker = GetProgramFolder() + QStringLiteral("blocker");
        writeFile(blocker, "x");
        const QString name = blocker + QStringLiteral("/kadrix.ini");
        tool.SetIniFileName(name);
        tool.SetStoreInIniFile(true);
        // A settings file that cannot be there is no error for loading: the defaults stay. The
        // failure is reported when the state is saved.
        tool.SetActive(true);
        QCOMPARE(errorOf([&] { tool.SetActive(false); }),
            QStringLiteral("Не удалось записать файл настроек \"%1\"!").arg(name));
        // It lies beside the settings file, and cleanup() removes only the latter.
        QFile::remove(blocker);
    }

    void savedFileReplacesTheOldOneWhole()
    {
        // The file is replaced by a new one (never rewritten in place), so a reader holding
        // the old file still sees it whole.
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.SetDataSet(m_people);
        tool.SetStoreInIniFile(true);
        tool.SetActive(true);
        // The first save creates the file that is then held open across the second one.
        tool.SetActive(false);
        QFile before(GetProgramIniName());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray old = before.readAll();
        tool.SetActive(true);
        probe.state.Text = QStringLiteral("новое значение, длиннее прежнего");
        tool.SetActive(false);
        // Reads again through the handle opened before the second save. A rewrite in place would
        // show the new bytes here; after a replacement the handle still leads to the old content,
        // while the name leads to the new.
        QVERIFY(before.seek(0));
        QCOMPARE(before.readAll(), old);
        QVERIFY(fileBytes(GetProgramIniName()).contains("Number"));
        QVERIFY(fileBytes(GetProgramIniName()) != old);
    }

    void badSectionOrKeyNamesAreRefused()
    {
        TKIniFile ini(GetProgramIniName());
        // The slash in a section name and the backslash in a key are refused by WriteString
        // itself, before any UpdateFile. The empty braces are an empty value, so the name alone
        // can be at fault.
        QVERIFY(!errorOf([&] {
            ini.WriteString(QStringLiteral("A/B"), QStringLiteral("k"), {});
        }).isEmpty());
        QVERIFY(!errorOf([&] {
            ini.WriteString(QStringLiteral("A"), QStringLiteral("..\\k"), {});
        }).isEmpty());
    }

    void checkStorageWarnsWhenStorageIsOff()
    {
        TToolProbe probe;
        TTestTool tool(m_form.get(), &probe);
        tool.setObjectName(QStringLiteral("KDbTest"));
        tool.SetDataSet(m_people);
        KTest::ModalAnswerer answerer;
        tool.CheckStorage(); // does not need storage: no box
        tool.needsStorage = true;
        // Needs the dataset set above, since switching storage on checks the link.
        tool.SetStoreInIniFile(true);
        tool.CheckStorage(); // stored and linked: no box
        QCOMPARE(answerer.seen().size(), 0);

        tool.SetStoreInIniFile(false);
        // The answer is prepared before the call, because the modal box holds CheckStorage until
        // somebody presses a button.
        answerer.press(QMessageBox::Ok);
        tool.CheckStorage();
        QVERIFY(answerer.waitDone());
        // The count covers the whole test, so it also proves that the two earlier calls showed no
        // box.
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("TTestTool.KDbTest"));
        QCOMPARE(answerer.seen().at(0).text,
            QStringLiteral("Внимание! Не установлено свойство \"StoreInIniFile\"\nНекоторые опции "
                           "не будут активированы!"));
    }

    // ---- the field combo ------------------------------------------------------------------------

    void fillFieldCombo_data()
    {
        // The three flags are passed on to FillFieldCombo in this order. "selected" is the
        // expected index in the list, and -1 means that no entry is chosen.
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("calculated");
        QTest::addColumn<bool>("lookup");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected");
        // The texts the combo shows: the label, or the field name where no label was set. The memo
        // "notes" and the binary "photo" appear in none of the expected lists, whatever the flags.
        const QString id = QStringLiteral("id");
        const QString name = QStringLiteral("Фамилия, имя");
        const QString post = QStringLiteral("id_posts");
        const QString lookup = QStringLiteral("Должность");
        const QString calc = QStringLiteral("Длина");
        // "NAME" finds the field "name": the wanted field is sought without regard to case.
        QTest::newRow("data fields only")
            << false << false << false << "NAME" << QStringList { id, name } << 1;
        QTest::newRow("hidden too")
            << true << false << false << "id_posts" << QStringList { id, name, post } << 2;
        // The name exists in the dataset, but its field is not in the list, so nothing is selected
        // rather than some other entry.
        QTest::newRow("a hidden field is not selected")
            << false << false << false << "id_posts" << QStringList { id, name } << -1;
        QTest::newRow("calculated")
            << false << true << false << "Name_Len" << QStringList { id, name, calc } << 2;
        QTest::newRow("lookup") << false << false << true << "post_name"
                                << QStringList { id, name, lookup } << 2;
        QTest::newRow("everything")
            << true << true << true << "" << QStringList { id, name, post, lookup, calc } << -1;
        // "notes" is a real field of the dataset, but a memo is not offered, so the name matches
        // no entry.
        QTest::newRow("unknown name selects nothing")
            << true << true << true << "notes" << QStringList { id, name, post, lookup, calc }
            << -1;
    }

    void fillFieldCombo()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, calculated);
        QFETCH(bool, lookup);
        QFETCH(QString, fieldName);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);
        QComboBox combo;
        // An old entry, to prove that the combo is emptied before it is filled; left in place it
        // would make the field check below fail for item 0.
        combo.addItem(QStringLiteral("прежняя запись"));
        TKDbCustom::FillFieldCombo(&combo, m_people, fieldName, hidden, calculated, lookup);
        QStringList shown;
        for (int i = 0; i < combo.count(); ++i) {
            shown << combo.itemText(i);
            // Each item carries its field besides the text, so the dialogs can get from a choice
            // to the field without searching by label.
            TKField *field = TKDbCustom::ComboField(&combo, i);
            QVERIFY(field);
            QCOMPARE(field->DisplayLabel(), combo.itemText(i));
            QCOMPARE(field->DataSet(), m_people);
        }
        QCOMPARE(shown, entries);
        QCOMPARE(combo.currentIndex(), selected);
        // Without an index ComboField takes the current item, and gives null when none is
        // selected. Both names are lowered, since the rows ask in mixed case.
        if (selected >= 0)
            QCOMPARE(TKDbCustom::ComboField(&combo)->FieldName().toLower(), fieldName.toLower());
        else
            QVERIFY(!TKDbCustom::ComboField(&combo));
    }

    void fillFieldComboWithoutDataSetIsEmpty()
    {
        QComboBox combo;
        combo.addItem(QStringLiteral("прежняя запись"));
        // Without a dataset the call empties the combo and returns without an error, even with all
        // flags on and a field name given.
        TKDbCustom::FillFieldCombo(&combo, nullptr, QStringLiteral("id"), true, true, true);
        QCOMPARE(combo.count(), 0);
    }
};

// Supplies the program's main function for this test class. The .moc include after it is needed
// because the Q_OBJECT classes are defined in a .cpp file and not in a header.
KADRIX_DB_TEST_MAIN(TestToolBase)
#include "tst_toolbase.moc"
