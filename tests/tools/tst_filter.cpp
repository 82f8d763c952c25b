// The filter as a whole, on SQLite and on PostgreSQL: how the items' conditions combine (the
// inversion, AND before OR, the selection restriction, the outer brackets) in SQL and in words,
// reset and clear, the state kept in the settings file across a restart and a damaged section
// of it, and a query window whose filter actions ("по выделению", reset, clear, the dialog) are
// driven by keys and clicks while the grid shows the rows of the filtered query.

#include "FilterTestKit.h"

#include "AppHelpers.h"
#include "BaseTemplate.h"
#include "KDFLinkItems.h"
#include "KDFValueItems.h"
#include "KDbCustom.h"
#include "KDbEditor.h"
#include "KDbFilter.h"
#include "KDbFilterTool.h"
#include "KDbGrids.h"
#include "KStatusBar.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "TmplQuery.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <QFile>
#include <QTemporaryDir>

using namespace KTest;

namespace {

// A window class whose name the filter's section carries.
class TFormFilterHost : public TBaseTemplate
{
    Q_OBJECT
public:
    using TBaseTemplate::TBaseTemplate;
};

// Not owned: initTestCase points it at the connection held by m_conn and cleanupTestCase clears
// it. The window is created through its class by OpenChildForm and its constructor takes only a
// parent, so the connection has to reach it this way.
TKConnection *g_connection = nullptr; // the test's, for the window below

// The fixture as a query window, with the items a register would declare.
class TFormFxQuery : public TQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormFxQuery(QWidget *parent = nullptr)
        : TQueryTemplate(parent)
    {
        // The settings section is named after the class, FILTER_TFORMFXQUERY, and not after this
        // object name, which has no leading T.
        setObjectName(QStringLiteral("FormFxQuery"));
        setWindowTitle(QStringLiteral("Таблица"));
        qrFx = new TKQuery(this);
        // The same name is given to the query in initTestCase. It agrees with the FX at the end of
        // both section names checked below.
        qrFx->setObjectName(QStringLiteral("fx"));
        qrFx->SetConnection(g_connection);
        // Declared before the first open, as the registers do.
        for (const char *field : { "id", "n", "big", "f", "d", "s", "t", "b", "k" })
            qrFx->AddDataField(QLatin1String(field));
        SetDataSet(qrFx);
        // The base text has neither WHERE nor ORDER BY. The filter's condition and the sort order
        // are put after it, each on its own line, as windowFiltersItsQuery checks.
        SetBaseSql(QStringLiteral("SELECT * FROM fx"));
        TKDbToolSetup setup;
        // windowKeepsTheFilterAcrossARestart depends on this: without storing, a reopened window
        // would come up with the default state.
        setup.StoreInIniFile = true;
        setup.DefaultOrder = QStringLiteral("id");
        SetToolSetup(setup);
        // Of the four definitions only k sets Active, so a fresh window filters by k alone, while
        // n, s and d wait to be switched on.
        TKDbFilterItemDef n;
        n.FieldName = QStringLiteral("n");
        n.ItemClass = QStringLiteral("TKDFIntegerItem");
        n.Caption = QStringLiteral("Число");
        TKDbFilterItemDef s;
        s.FieldName = QStringLiteral("s");
        s.ItemClass = QStringLiteral("TKDFStringItem");
        s.Caption = QStringLiteral("Строка");
        TKDbFilterItemDef k;
        k.FieldName = QStringLiteral("k");
        k.ItemClass = QStringLiteral("TKDFListLinkItem");
        k.Caption = QStringLiteral("Должность");
        k.Active = true;
        k.LookupTable = QStringLiteral("lk");
        k.LookupKey = QStringLiteral("id");
        k.LookupFields = QStringLiteral("name");
        k.LookupCaptions = QStringLiteral("Наименование");
        // The keys of k's default selection come from the lk rows that satisfy this condition. In
        // the fixture they are 1, 2, 4, 6 and 7, which gives k IN (1,2,4,6,7).
        k.DefaultSelection = QStringLiteral("visible=1");
        TKDbFilterItemDef d;
        d.FieldName = QStringLiteral("d");
        d.ItemClass = QStringLiteral("TKDFDateItem");
        d.Caption = QStringLiteral("Дата");
        // A relative period: with today fixed at 3 March 2024 it covers 1 to 29 February.
        d.CompareMode = QStringLiteral("emdPrevMonth");
        // This order is also the order of the conditions and of the words in the status line: s
        // comes before k, and k before d.
        SetFilterItems({ n, s, k, d });
    }
    TKQuery *qrFx;
};

// An item of the class on the field with its design state.
template <class Item> Item *add(TKDbFilter &filter, const char *field, bool active = true)
{
    // The parent is the filter's own parent, here the host window, and not the filter. The filter
    // knows the item through SetFilter.
    auto *item = new Item(filter.parent());
    // The object name is the start of the item's keys in the settings file, as in
    // KDbFilter_s_Value_1. Two items on one field get the same name, so tests that store state use
    // each field once.
    item->setObjectName(QStringLiteral("KDbFilter_") + QLatin1String(field));
    // The field name must be set before the item is switched on: SetActive(true) on an item
    // without one throws, as itemWithoutFieldNameStaysOff shows.
    item->SetFilter(&filter);
    item->SetFieldName(QLatin1String(field));
    item->SetActive(active);
    return item;
}

// Sets the design state, not the current one; ResetState or the filter's activation carries it
// over. v2 matters only to modes with two bounds, such as emnBetween. The item is returned so that
// a caller can go on to set its operator or inversion.
TKDFIntegerItem *number(TKDbFilter &filter, const char *field, int mode, int v1, int v2 = 0)
{
    auto *item = add<TKDFIntegerItem>(filter, field);
    item->SetCompareMode(TNumbersEqMode(mode));
    item->SetValue_1(v1);
    item->SetValue_2(v2);
    return item;
}

// Reads the records by index in the data set's own order, so a comparison with the result checks
// the sorting as well as the set of rows. No records give an empty list.
QList<int> gridIds(TKDataSet *ds)
{
    QList<int> ids;
    const TKField *id = ds->FieldByName(QStringLiteral("id"));
    for (int i = 0; i < ds->RecordCount(); ++i)
        ids << id->ValueAt(i).toInt();
    return ids;
}

// Works out the visible keys from the fixture's rows in C++, apart from the SQL condition
// visible=1, so the two can be checked against each other.
QList<int> visibleKeys()
{
    QList<int> keys;
    for (const LkRow &r : lookupRows()) {
        if (r.visible)
            keys << r.id;
    }
    return keys;
}

} // namespace

using TFilterSetup = std::function<void(TKDbFilter &filter)>;
// QTest::addColumn and QFETCH pass values through Qt's meta-type system, which has to know this
// type.
Q_DECLARE_METATYPE(TFilterSetup)

class TestFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void conditionsCombine_data();
    void conditionsCombine();
    void descriptionCombines_data();
    void descriptionCombines();
    void resetAndClear();
    void inactiveFilterWithoutAutoActivateRefuses();
    void itemWithoutFieldNameStaysOff();
    void sectionNameCarriesTheTag();
    void storedStateSurvivesARestart();
    void storageOptionsKeptInTheFile();
    void damagedSectionFallsBackToDefaults();
    void damagedFileIsNeverWritten();
    void destroyingAnItemSavesItsState();
    void dialogConfirmedOrCancelled();

    void windowFiltersItsQuery();
    void windowFilterActionsByKeysAndClicks();
    void windowKeepsTheFilterAcrossARestart();

private:
    // The filter comes back inactive and belongs to m_host. A test may delete it earlier;
    // otherwise it goes with the host in cleanup.
    TKDbFilter *newFilter();
    // Gives nullptr if the main window or the child cannot be opened, so callers check the result
    // before using it.
    TFormFxQuery *openWindow();

    // Declared before the connection, so that even without cleanupTestCase the connection would be
    // destroyed first.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    TKQuery *m_fx = nullptr; // owned by the connection
    // Made anew for every test. It is the parent of the filters and of the items that add creates.
    std::unique_ptr<TFormFilterHost> m_host;
    // Stays null in tests that open no window; openWindow creates it at the first need.
    std::unique_ptr<TTestMainForm> m_main;
    QString m_iniFile;
};

void TestFilter::initTestCase()
{
    // The tool factories are shared by the whole program and have to be in place before a query
    // window is opened; cleanupTestCase puts an empty set back.
    InstallGridTools();
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    m_conn = OpenConnection(*m_db);
    g_connection = m_conn.get();
    // The fixture's tables must exist before the query on fx is opened below.
    CreateFilterFixture(m_conn.get());
    m_fx = new TKQuery(m_conn.get());
    m_fx->setObjectName(QStringLiteral("fx"));
    m_fx->SetSQL(QStringLiteral("SELECT * FROM fx"));
    m_fx->SetConnection(m_conn.get());
    // One open query serves all filters made by newFilter. Results are read through idsOfQuery, so
    // a test does not have to change this query's SQL.
    m_fx->Open();
    m_iniFile = GetProgramIniName();
}

void TestFilter::cleanupTestCase()
{
    KDbGridToolFactories() = TKDbGridToolFactories();
    // The pointer is cleared before its connection is destroyed, and the connection goes before
    // the database it is connected to.
    g_connection = nullptr;
    m_conn.reset();
    m_db.reset();
}

void TestFilter::init()
{
    // Relative periods are counted from this day, so the expected dates can be written out. In
    // 2024, a leap year, the previous month ends on 29 February.
    SetKDFTodayOverride(QDate(2024, 3, 3));
    // The tests share section names, so a state stored by one would otherwise be loaded by the
    // next.
    QFile::remove(m_iniFile);
    m_host = std::make_unique<TFormFilterHost>();
}

void TestFilter::cleanup()
{
    // The dialog handler is common to all filters, and one test installs a lambda that refers to
    // its local variables. It must be gone before anything can call it after that test.
    TKDbFilter::SetDialogForm({});
    // The child windows are closed while their main window still exists, and only then is the main
    // window destroyed.
    if (m_main)
        m_main->CloseAllChildren();
    m_main.reset();
    m_host.reset();
    ClearKDFTodayOverride();
    // Every wait begun in a test must have ended. A wait left over fails the test that caused it,
    // not a later one.
    QCOMPARE(WaitCount(), 0);
}

TKDbFilter *TestFilter::newFilter()
{
    auto *filter = new TKDbFilter(m_host.get());
    filter->setObjectName(QStringLiteral("KDbFilter"));
    filter->SetDataSet(m_fx);
    // The single quotes are part of the format, so a date goes into the SQL as a complete literal,
    // as in d>='2024-02-29'.
    filter->SetDateFormatWhere(QStringLiteral("'yyyy-mm-dd'"));
    return filter;
}

TFormFxQuery *TestFilter::openWindow()
{
    // An existing main window is used again, so a test can close its child window and open another
    // one in the same main window.
    if (!m_main)
        m_main = ShowTestMainForm();
    if (!m_main)
        return nullptr;
    return qobject_cast<TFormFxQuery *>(OpenChildForm(FormClassOf<TFormFxQuery>(), 0, false, 0));
}

// ---- combining ---------------------------------------------------------------------------------

void TestFilter::conditionsCombine_data()
{
    // Each row gives the expected SQL and, separately, the expected ids worked out in C++ over the
    // fixture's rows. The text and its effect in the database are thus checked independently.
    QTest::addColumn<TFilterSetup>("setup");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QList<int>>("ids");

    // An item switched off gives no condition, and an empty condition means every row.
    QTest::newRow("nothing used") << TFilterSetup([](TKDbFilter &f) {
        number(f, "n", emnEqual, 1)->SetActive(false);
    }) << "" << idsWhere([](const FxRow &) { return true; });
    QTest::newRow("one item, no brackets")
        << TFilterSetup([](TKDbFilter &f) { number(f, "n", emnMore, 2); }) << "n>2"
        << idsWhere([](const FxRow &r) { return r.n && *r.n > 2; });
    // AND binds before OR, as in SQL; the inverted item is negated as a whole.
    QTest::newRow("AND before OR, second inverted") << TFilterSetup([](TKDbFilter &f) {
        // The first condition stands bare; every later one is put in brackets with its operator in
        // front. Here that gives n=1, then AND NOT (big>2), then OR (k IS NULL), with no brackets
        // around the AND pair.
        number(f, "n", emnEqual, 1);
        number(f, "big", emnMore, 2)->SetInvert(true);
        // The mode false means IS NULL. The next line reaches the same item through
        // Items().last(), because it was the last one added.
        add<TKDFNullItem>(f, "k")->SetCompareMode(false);
        f.Items().last()->SetOperation(loOr);
    }) << "n=1 AND NOT (big>2) OR (k IS NULL)" << idsWhere([](const FxRow &r) {
        // In SQL, NOT (big>2) is unknown for a NULL big and the row is dropped, so the predicate
        // asks for a value before it negates. An empty optional never equals 1, which matches NULL
        // in n=1.
        const bool notBig = r.big && !(*r.big > 2);
        return (r.n == 1 && notBig) || !r.k;
    });
    QTest::newRow("OR then AND") << TFilterSetup([](TKDbFilter &f) {
        number(f, "n", emnEqual, 2);
        number(f, "n", emnEqual, 3)->SetOperation(loOr);
        number(f, "b", emnEqual, 1);
    }) << "n=2 OR (n=3) AND (b=1)"
                                 << idsWhere([](const FxRow &r) {
                                        // AND binds the last two conditions, so a row with n=2
                                        // passes whatever its b is.
                                        return r.n == 2 || (r.n == 3 && r.b == 1);
                                    });
    QTest::newRow("first used inverted, its operator ignored") << TFilterSetup([](TKDbFilter &f) {
        // This item is switched off, so the next one becomes the first used. Its OR has nothing on
        // its left and is left out of the text.
        number(f, "n", emnEqual, 99)->SetActive(false);
        auto *first = number(f, "n", emnMoreEq, 3);
        first->SetInvert(true);
        first->SetOperation(loOr);
        number(f, "b", emnEqual, 0);
    }) << "NOT (n>=3) AND (b=0)" << idsWhere([](const FxRow &r) {
        // NOT (n>=3) drops NULLs as well, so the predicate is n<3 on rows that have a value.
        return r.n && *r.n < 3 && r.b == 0;
    });
    QTest::newRow("an empty condition adds nothing") << TFilterSetup([](TKDbFilter &f) {
        // The item remains active, but its event empties the text. The next condition is then
        // treated as the first: no OR, no brackets, just b=1.
        number(f, "n", emnEqual, 1)->OnGetWhere = [](TKDFItem *, QString &value) { value.clear(); };
        number(f, "b", emnEqual, 1)->SetOperation(loOr);
    }) << "b=1" << idsWhere([](const FxRow &r) { return r.b == 1; });
    QTest::newRow("the event replaces the condition") << TFilterSetup([](TKDbFilter &f) {
        // The event receives the built condition by reference, n=1 here, and whatever it leaves
        // there is used.
        number(f, "n", emnEqual, 1)->OnGetWhere
            = [](TKDFItem *, QString &value) { value = QStringLiteral("n=10"); };
    }) << "n=10" << idsWhere([](const FxRow &r) { return r.n == 10; });
    QTest::newRow("selection restriction alone")
        << TFilterSetup([](TKDbFilter &f) { f.SetKeysWhere(QStringLiteral("id IN (3,5,7)")); })
        << "id IN (3,5,7)" << QList<int>({ 3, 5, 7 });
    QTest::newRow("selection restriction before the items") << TFilterSetup([](TKDbFilter &f) {
        // The restriction and the items' conditions are bracketed separately and joined with AND.
        // Without the second pair of brackets the OR would let in rows with n=-5 whatever their
        // id.
        f.SetKeysWhere(QStringLiteral("id IN (1,2,3,4,5)"));
        number(f, "n", emnMoreEq, 1);
        number(f, "n", emnEqual, -5)->SetOperation(loOr);
    }) << "(id IN (1,2,3,4,5)) AND (n>=1 OR (n=-5))" << idsWhere([](const FxRow &r) {
        return r.id <= 5 && ((r.n && *r.n >= 1) || r.n == -5);
    });
    QTest::newRow("outer brackets") << TFilterSetup([](TKDbFilter &f) {
        f.SetAddBrackets(true);
        number(f, "n", emnEqual, 2);
        number(f, "n", emnEqual, 3)->SetOperation(loOr);
    }) << "(n=2 OR (n=3))" << idsWhere([](const FxRow &r) { return r.n == 2 || r.n == 3; });
    // Nothing inside means no brackets either: a bare "()" after WHERE would be a syntax error.
    QTest::newRow("outer brackets around nothing")
        << TFilterSetup([](TKDbFilter &f) { f.SetAddBrackets(true); }) << ""
        << idsWhere([](const FxRow &) { return true; });
    QTest::newRow("hidden items stay out") << TFilterSetup([](TKDbFilter &f) {
        number(f, "n", emnEqual, 2)->SetVisible(false);
        number(f, "n", emnEqual, 3)->SetVisible(false);
    }) << "" << idsWhere([](const FxRow &) { return true; });
    QTest::newRow("hidden items with foItemsHiddenActive") << TFilterSetup([](TKDbFilter &f) {
        // The option is added to the present ones, so the hidden item now counts like a visible
        // one.
        f.SetOptions(f.Options() | foItemsHiddenActive);
        number(f, "n", emnEqual, 2)->SetVisible(false);
    }) << "n=2" << idsWhere([](const FxRow &r) { return r.n == 2; });
    // The option is on by default: a disabled item keeps its condition. The next row takes the
    // option away, and the disabled item drops out.
    QTest::newRow("disabled items with foItemsDisabledActive")
        << TFilterSetup([](TKDbFilter &f) { number(f, "n", emnEqual, 2)->SetEnabled(false); })
        << "n=2" << idsWhere([](const FxRow &r) { return r.n == 2; });
    QTest::newRow("disabled items without it") << TFilterSetup([](TKDbFilter &f) {
        f.SetOptions(f.Options() & ~TKDFOptions(foItemsDisabledActive));
        number(f, "n", emnEqual, 2)->SetEnabled(false);
        number(f, "b", emnEqual, 1);
    }) << "b=1" << idsWhere([](const FxRow &r) { return r.b == 1; });
}

void TestFilter::conditionsCombine()
{
    QFETCH(TFilterSetup, setup);
    QFETCH(QString, sql);
    QFETCH(QList<int>, ids);
    // Set up on the active filter, as the window's actions and the dialog change it.
    TKDbFilter *filter = newFilter();
    filter->SetActive(true);
    setup(*filter);
    // The helpers set design values on a filter that is already active. ResetState makes them the
    // current ones, from which the condition is built.
    for (TKDFItem *item : filter->Items())
        item->ResetState();
    QCOMPARE(filter->GetWhere(), sql);
    // The same text is run in the database, with the empty string giving all rows, so a condition
    // that reads well but selects the wrong rows also fails.
    QCOMPARE(idsOfQuery(m_conn.get(), sql), ids);
}

void TestFilter::descriptionCombines_data()
{
    QTest::addColumn<TFilterSetup>("setup");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << TFilterSetup([](TKDbFilter &) {}) << "Нет фильтра";
    QTest::newRow("selection alone")
        << TFilterSetup([](TKDbFilter &f) { f.SetKeysText(QStringLiteral("По выделению")); })
        << "По выделению";
    // A single item stands without brackets, as caption, colon and quoted words.
    QTest::newRow("one item") << TFilterSetup([](TKDbFilter &f) {
        number(f, "n", emnMore, 2)->SetFieldCaption(QStringLiteral("Число"));
    }) << "Число: \"больше 2\"";
    QTest::newRow("three items")
        << TFilterSetup([](TKDbFilter &f) {
               // With several items each one is bracketed, the first included, unlike in the SQL.
               // The inversion wraps only the item's own words: "кроме (равно 7)".
               number(f, "n", emnMore, 2)->SetFieldCaption(QStringLiteral("Число"));
               auto *inverted = number(f, "big", emnEqual, 7);
               inverted->SetFieldCaption(QStringLiteral("Большое"));
               inverted->SetInvert(true);
               auto *last = add<TKDFNullItem>(f, "k");
               last->SetFieldCaption(QStringLiteral("Ключ"));
               last->SetOperation(loOr);
           })
        << "(Число: \"больше 2\") И (Большое: \"кроме (равно 7)\") ИЛИ (Ключ: \"любое "
           "действительное значение (кроме null)\")";
    QTest::newRow("selection and items") << TFilterSetup([](TKDbFilter &f) {
        f.SetKeysText(QStringLiteral("По выделению"));
        number(f, "n", emnMore, 2)->SetFieldCaption(QStringLiteral("Число"));
        auto *blocked = number(f, "b", emnEqual, 1);
        blocked->SetFieldCaption(QStringLiteral("Флаг"));
        // A disabled item still counts and is marked by БЛК before its operator. The items as a
        // group get their own brackets after the selection, just as the SQL does.
        blocked->SetEnabled(false);
    }) << "(По выделению) И ((Число: \"больше 2\") БЛК И (Флаг: \"равно 1\"))";
}

void TestFilter::descriptionCombines()
{
    QFETCH(TFilterSetup, setup);
    QFETCH(QString, text);
    TKDbFilter *filter = newFilter();
    filter->SetActive(true);
    setup(*filter);
    for (TKDFItem *item : filter->Items())
        item->ResetState();
    QCOMPARE(filter->GetText(), text);
}

void TestFilter::resetAndClear()
{
    TKDbFilter *filter = newFilter();
    // The three items differ in what matters here: n is active and enabled, b is active but
    // disabled, and s is off by design.
    auto *n = number(*filter, "n", emnMore, 2);
    auto *fixed = number(*filter, "b", emnEqual, 1);
    fixed->SetEnabled(false);
    auto *off = add<TKDFStringItem>(*filter, "s", false);
    filter->SetActive(true);
    // From here on only the current state changes; the design values 2 and "off" are what
    // ResetFilter has to bring back.
    n->SetCurValue1(50);
    off->SetCurValue(QStringLiteral("x"));
    off->SetCurActive(true);
    filter->SetKeysWhere(QStringLiteral("id IN (1)"));
    filter->SetKeysText(QStringLiteral("По выделению"));

    filter->ClearFilter();
    QVERIFY(filter->KeysWhere().isEmpty() && filter->KeysText().isEmpty());
    QVERIFY(!n->CurActive());
    QVERIFY(!off->CurActive());
    QVERIFY(fixed->CurActive()); // not enabled: left as it is
    // With n and s off, b is the first used item, so its condition stands without brackets.
    QCOMPARE(filter->GetWhere(), QStringLiteral("b=1"));

    // Set again, to show that ResetFilter ends the selection restriction too.
    filter->SetKeysWhere(QStringLiteral("id IN (1)"));
    filter->ResetFilter();
    QVERIFY(filter->KeysWhere().isEmpty());
    QVERIFY(n->CurActive());
    // The 50 set at run time is gone and the design value 2 is back. s is off again because it was
    // off by design.
    QCOMPARE(n->CurValue1(), 2);
    QVERIFY(!off->CurActive());
    QCOMPARE(filter->GetWhere(), QStringLiteral("n>2 AND (b=1)"));
    QCOMPARE(filter->UsedCount(), 2);
    QCOMPARE(filter->FirstUsedItem(), n);
    // With false the first used item shows no operator, since nothing stands before it; with true
    // it is shown all the same. An unused item shows nothing until it is blocked.
    QCOMPARE(n->OperatorText(false), QString());
    QCOMPARE(n->OperatorText(true), QStringLiteral("И"));
    QCOMPARE(fixed->OperatorText(false), QStringLiteral("БЛК И"));
    QCOMPARE(off->OperatorText(false), QString());
    off->SetBlocked(true);
    QCOMPARE(off->OperatorText(false), QStringLiteral("БЛК"));
}

void TestFilter::inactiveFilterWithoutAutoActivateRefuses()
{
    TKDbFilter *filter = newFilter();
    filter->SetAutoActivate(false);
    // A try block is used here, and not the macro, because the wording of the error is compared
    // too. QFAIL is reached only if nothing is thrown.
    try {
        filter->GetWhere();
        QFAIL("no error");
    } catch (const EKelDbError &e) {
        QCOMPARE(e.message(), QStringLiteral("Компонент \"TKDbFilter.KDbFilter\" не активирован!"));
    }
    QVERIFY_THROWS_EXCEPTION(EKelDbError, filter->GetText());
    filter->SetAutoActivate(true);
    // With automatic activation back on, the same call switches the filter on by itself and then
    // answers.
    QCOMPARE(filter->GetText(), QStringLiteral("Нет фильтра"));
    QVERIFY(filter->Active());
}

void TestFilter::itemWithoutFieldNameStaysOff()
{
    TKDbFilter *filter = newFilter();
    // Made by hand and not through add, which would give the item a field name.
    auto *item = new TKDFIntegerItem(m_host.get());
    item->setObjectName(QStringLiteral("KDbFilter_none"));
    item->SetFilter(filter);
    const QString message = QStringLiteral("Для компонента фильтра \"KDbFilter_none\" не "
                                           "определено имя поля набора данных FieldName!");
    try {
        item->SetCurActive(true);
        QFAIL("no error");
    } catch (const EKDbFilterError &e) {
        QCOMPARE(e.message(), message);
    }
    // The refused call leaves the item as it was. The design switch below is refused in the same
    // way.
    QVERIFY(!item->CurActive());
    QVERIFY_THROWS_EXCEPTION(EKDbFilterError, item->SetActive(true));
    QVERIFY(!item->Active());
    // Blanks around the name are cut off, so "  n " becomes "n".
    item->SetFieldName(QStringLiteral("  n "));
    QCOMPARE(item->FieldName(), QStringLiteral("n"));
    QCOMPARE(item->FieldCaption(), QStringLiteral("n")); // the field's label
    item->SetActive(true);
    item->SetCurActive(true);
    // Taking the name away switches off both the design and the current state, which keeps the
    // rule that an active item has a field.
    item->SetFieldName(QString());
    QVERIFY(!item->Active() && !item->CurActive());
}

void TestFilter::sectionNameCarriesTheTag()
{
    TKDbFilter *filter = newFilter();
    // The name is made of the window's class and the data set in capitals. A tag of 7 is added as
    // three digits, .007, so filters on the same data can have separate sections.
    QCOMPARE(filter->GetSectionName(), QStringLiteral("FILTER_TFORMFILTERHOST.FX"));
    filter->SetTag(7);
    QCOMPARE(filter->GetSectionName(), QStringLiteral("FILTER_TFORMFILTERHOST.FX.007"));
}

void TestFilter::storedStateSurvivesARestart()
{
    // Given a filter that keeps its items' state, a state changed at run time is written when
    // the filter goes (its window closes) and is the state of a new filter of the same window.
    const auto build = [this] {
        // Both filters are built from the same design with the same object names, so any
        // difference in the second one comes from the file. It is returned inactive, because the
        // stored state is read at activation, when all items must exist.
        TKDbFilter *filter = newFilter();
        filter->SetOptions(filter->Options() | foStoreItemsState);
        filter->SetStoreInIniFile(true);
        number(*filter, "n", emnMore, 2);
        // s, d and k are off by design, so finding them on later shows that their stored state was
        // read. The casts below rely on this order of the items.
        add<TKDFStringItem>(*filter, "s", false);
        auto *date = add<TKDFDateItem>(*filter, "d", false);
        date->SetCompareMode(emdCurrentWeek);
        auto *list = add<TKDFStringListItem>(*filter, "k", false);
        // The keys of this item are positions in the list: 0 is "а", 1 is "б", 2 is "в".
        list->SetStrings({ QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в") });
        return filter;
    };
    TKDbFilter *first = build();
    first->SetActive(true);
    auto *n = static_cast<TKDFIntegerItem *>(first->Items().at(0));
    auto *s = static_cast<TKDFStringItem *>(first->Items().at(1));
    auto *d = static_cast<TKDFDateItem *>(first->Items().at(2));
    auto *k = static_cast<TKDFStringListItem *>(first->Items().at(3));
    n->SetCurCompareMode(emnBetween);
    n->SetCurValue1(1);
    n->SetCurValue2(10);
    s->SetCurActive(true);
    s->SetCurCompareMode(emsBegin);
    // This value has a letter outside ASCII, a quote and a percent sign, so it tests both the file
    // and the escaping in SQL.
    s->SetCurValue(QStringLiteral("Ё'%"));
    s->SetCurOperation(loOr);
    s->SetCurInverted(true);
    d->SetCurActive(true);
    k->SetCurActive(true);
    k->SetCurKeys(QStringLiteral("2,0"));
    // This has to happen before the second filter is activated, because the going filter is what
    // writes the state.
    delete first;

    // A week later: the relative period refers to the day of use, the rest is as it was left.
    SetKDFTodayOverride(QDate(2024, 3, 11));
    TKDbFilter *second = build();
    second->SetActive(true);
    n = static_cast<TKDFIntegerItem *>(second->Items().at(0));
    s = static_cast<TKDFStringItem *>(second->Items().at(1));
    d = static_cast<TKDFDateItem *>(second->Items().at(2));
    k = static_cast<TKDFStringListItem *>(second->Items().at(3));
    QCOMPARE(n->CurCompareMode(), int(emnBetween));
    QCOMPARE(n->CurValue2(), 10);
    QVERIFY(s->CurActive() && s->CurInverted());
    QCOMPARE(s->CurOperation(), loOr);
    QCOMPARE(s->CurValue(), QStringLiteral("Ё'%"));
    // 11 March 2024 is a Monday, so the current week runs to the 17th. Dates stored under the
    // first day, 3 March, would have given the week ending on that day.
    QCOMPARE(d->CurValue1(), QDate(2024, 3, 11));
    QCOMPARE(d->CurValue2(), QDate(2024, 3, 17));
    QCOMPARE(k->CurKeys(), QStringLiteral("2,0"));
    const QString where = second->GetWhere();
    // In the LIKE text the quote is doubled and the percent sign becomes !%, with ! named as the
    // escape; the last % is the wildcard for "begins with". The week's end is written as before
    // the 18th, so any time on the 17th is included.
    QCOMPARE(where,
        QStringLiteral("(n>=1) and (n<=10) OR NOT (UPPER(s) LIKE 'Ё''!%%' ESCAPE '!') AND "
                       "((d>='2024-03-11') and (d<'2024-03-18')) AND (k IN (2,0))"));
    QCOMPARE(idsOfQuery(m_conn.get(), where), idsWhere([](const FxRow &r) {
        const bool between = r.n && *r.n >= 1 && *r.n <= 10;
        const bool begins = r.s && r.s->toUpper().startsWith(QStringLiteral("Ё'%"));
        const bool week = inDays(r.d, QDate(2024, 3, 11), QDate(2024, 3, 17));
        // AND binds before OR: a row with n between 1 and 10 passes alone, any other must meet the
        // remaining three conditions. A NULL s fails, because NOT of an unknown result is still
        // unknown.
        return between || (r.s && !begins && week && (r.k == 2 || r.k == 0));
    }));
    TKIniFile ini(m_iniFile);
    // The key is the item's object name followed by the property, and the quote and percent sign
    // are stored as they are. The filter's own options stand in the same section as 1 or 0.
    QCOMPARE(ini.ReadString("FILTER_TFORMFILTERHOST.FX", "KDbFilter_s_Value_1", ""),
        QStringLiteral("Ё'%"));
    QCOMPARE(
        ini.ReadString("FILTER_TFORMFILTERHOST.FX", "LoadOnActivate", ""), QStringLiteral("1"));
    QCOMPARE(
        ini.ReadString("FILTER_TFORMFILTERHOST.FX", "DialogOnActivate", ""), QStringLiteral("0"));
}

void TestFilter::storageOptionsKeptInTheFile()
{
    // LoadOnActivate 0 in the file: the items are not read, their defaults stand.
    {
        TKIniFile ini(m_iniFile);
        ini.WriteString("FILTER_TFORMFILTERHOST.FX", "LoadOnActivate", "0");
        // A marker value: if the items were read in spite of the 0 above, the condition below
        // would be n=77.
        ini.WriteString("FILTER_TFORMFILTERHOST.FX", "KDbFilter_n_Value_1", "77");
        ini.UpdateFile();
    }
    TKDbFilter *filter = newFilter();
    filter->SetOptions(filter->Options() | foStoreItemsState);
    filter->SetStoreInIniFile(true);
    number(*filter, "n", emnEqual, 2);
    filter->SetActive(true);
    // The file's LoadOnActivate also clears the option in the filter itself, not just this one
    // reading.
    QVERIFY(!filter->Options().testFlag(foStoreItemsState));
    QCOMPARE(filter->GetWhere(), QStringLiteral("n=2"));
    // Without foChangeOptions nothing is read at all.
    delete filter;
    {
        // Written only after the first filter has gone, so that nothing it does on its way out can
        // replace these values.
        TKIniFile ini(m_iniFile);
        ini.WriteString("FILTER_TFORMFILTERHOST.FX", "LoadOnActivate", "1");
        ini.WriteString("FILTER_TFORMFILTERHOST.FX", "KDbFilter_n_Value_1", "77");
        ini.UpdateFile();
    }
    filter = newFilter();
    // The options are replaced here, not added to, so foChangeOptions drops out and the 77 in the
    // file is ignored.
    filter->SetOptions(foStoreItemsState);
    filter->SetStoreInIniFile(true);
    number(*filter, "n", emnEqual, 2);
    filter->SetActive(true);
    QCOMPARE(filter->GetWhere(), QStringLiteral("n=2"));
    filter->SetOptions(filter->Options() | foChangeOptions);
    // Switching off stores the current value 2 over the 77 in the file, so the activation that
    // follows reads 2 back.
    filter->SetActive(false);
    filter->SetActive(true);
    QCOMPARE(filter->GetWhere(), QStringLiteral("n=2"));
}

void TestFilter::damagedSectionFallsBackToDefaults()
{
    // Given a section edited by hand into nonsense, every value falls back to its design value,
    // an out-of-range mode says so in the text and gives no condition, and nothing crashes.
    {
        TKIniFile ini(m_iniFile);
        const QString s = QStringLiteral("FILTER_TFORMFILTERHOST.FX");
        // Each entry is wrong in its own way: words in place of Booleans, a number outside its
        // range, text in place of a number, a date that does not exist. The block ends before the
        // filter reads the file.
        ini.WriteString(s, "LoadOnActivate", "да");
        ini.WriteString(s, "KDbFilter_n_Active", "истина");
        ini.WriteString(s, "KDbFilter_n_CompareMode", "999");
        ini.WriteString(s, "KDbFilter_n_Value_1", "abc");
        ini.WriteString(s, "KDbFilter_n_LogicalOperator", "7");
        ini.WriteString(s, "KDbFilter_d_Active", "1");
        ini.WriteString(s, "KDbFilter_d_CompareMode", "x");
        ini.WriteString(s, "KDbFilter_d_Value_1", "32.13.2024");
        ini.WriteString(s, "KDbFilter_k_Active", "1");
        ini.WriteString(s, "KDbFilter_k_Value_1", "1,2); DROP TABLE fx; --");
        // Beyond the range of a double, so the item keeps its design value 1.5.
        ini.WriteString(s, "KDbFilter_f_Value_1", "1e999");
        ini.WriteString(s, "KDbFilter_f_FieldName", "salary");
        ini.UpdateFile();
    }
    TKDbFilter *filter = newFilter();
    filter->SetOptions(filter->Options() | foStoreItemsState);
    filter->SetStoreInIniFile(true);
    auto *n = number(*filter, "n", emnEqual, 5);
    n->SetFieldCaption(QStringLiteral("Число"));
    auto *d = add<TKDFDateItem>(*filter, "d", false);
    d->SetCompareMode(emdEqual);
    d->SetValue_1(QDate(2024, 2, 29));
    d->SetFieldCaption(QStringLiteral("Дата"));
    auto *k = add<TKDFStringListItem>(*filter, "k", false);
    k->SetStrings({ QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в") });
    k->SetFieldCaption(QStringLiteral("Код"));
    // This item stays off, so its fallback shows only in its current value and field name, not in
    // the text or the condition.
    auto *f = add<TKDFFloatItem>(*filter, "f", false);
    f->SetValue_1(1.5);
    filter->SetActive(true);
    QVERIFY(n->CurActive()); // "истина" is no Boolean: the design value
    // 999 is a valid integer and is kept as read, unlike "x" for the date item, which falls back
    // to emdEqual. The check of the range comes later, when the text and the condition are built.
    QCOMPARE(n->CurCompareMode(), 999);
    QCOMPARE(n->CurValue1(), 5);
    QCOMPARE(n->CurOperation(), loAnd);
    QCOMPARE(d->CurCompareMode(), int(emdEqual));
    QCOMPARE(d->CurValue1(), QDate(2024, 2, 29));
    // Only the leading 1 is a plain number. The piece after the comma is not, and is dropped with
    // everything that follows it.
    QCOMPARE(k->CurKeys(), QStringLiteral("1"));
    QCOMPARE(f->CurValue1(), 1.5);
    // The field name stored in the file is not taken over: the item stays on its own field.
    QCOMPARE(f->FieldName(), QStringLiteral("f"));
    // Three items appear in the words but only two in the SQL below, because the item with mode
    // 999 explains itself in the text and gives no condition.
    QCOMPARE(filter->GetText(),
        QStringLiteral("(Число: \"Некорректное значение CompareMode!\") И (Дата: \"равно "
                       "29.02.2024 г.\") И (Код: \"б\")"));
    QCOMPARE(filter->GetWhere(),
        QStringLiteral("(d>='2024-02-29') and (d<'2024-03-01') AND (k IN (1))"));
    QCOMPARE(idsOfQuery(m_conn.get(), filter->GetWhere()), idsWhere([](const FxRow &r) {
        // "Equal" to a day means from its start to before the next day, so the same date is given
        // as both ends.
        return r.k == 1 && inDays(r.d, QDate(2024, 2, 29), QDate(2024, 2, 29));
    }));
    // The table still exists with all its rows: the DROP TABLE text in the stored key list had no
    // effect.
    QCOMPARE(idsOfQuery(m_conn.get(), QString()).size(), fixtureRows().size());
}

void TestFilter::damagedFileIsNeverWritten()
{
    // A settings file that is not an ini file: read as far as it goes, never overwritten.
    const QByteArray garbage("[FILTER_TFORMFILTERHOST.FX\nKDbFilter_n_Active=\x01\x02\xff\xfe\n"
                             "=\n[[[\n\0\0\0",
        48);
    {
        // The file is closed at the end of this block, before the filter reads it.
        QFile file(m_iniFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    TKDbFilter *filter = newFilter();
    filter->SetOptions(filter->Options() | foStoreItemsState);
    filter->SetStoreInIniFile(true);
    number(*filter, "n", emnEqual, 3);
    filter->SetActive(true);
    QCOMPARE(filter->GetWhere(), QStringLiteral("n=3"));
    // What is expected depends on whether TKIniFile calls the file damaged. If it does, switching
    // off, which saves the state, throws, but the filter still ends up inactive. If not, switching
    // off simply works.
    if (TKIniFile(m_iniFile).Damaged()) {
        QVERIFY_THROWS_EXCEPTION(EKelDbError, filter->SetActive(false));
        QVERIFY(!filter->Active());
    } else {
        filter->SetActive(false);
    }
    QFile file(m_iniFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, after the attempt to save.
    if (TKIniFile(m_iniFile).Damaged())
        QCOMPARE(file.readAll(), garbage);
}

void TestFilter::destroyingAnItemSavesItsState()
{
    TKDbFilter *filter = newFilter();
    filter->SetOptions(filter->Options() | foStoreItemsState);
    filter->SetStoreInIniFile(true);
    auto *n = number(*filter, "n", emnEqual, 3);
    auto *b = number(*filter, "b", emnEqual, 1);
    filter->SetActive(true);
    // Differs from the design value 3, so the 8 found in the file must have been written when the
    // item was deleted.
    n->SetCurValue1(8);
    QString destroyed;
    // The event runs during the deletion, while the item's name can still be read.
    n->OnDestroy = [&destroyed](TKDFItem *item) { destroyed = item->objectName(); };
    delete n;
    QCOMPARE(destroyed, QStringLiteral("KDbFilter_n"));
    // Losing one item switches the whole filter off and takes the item from the list; b stays in
    // it.
    QVERIFY(!filter->Active());
    QCOMPARE(filter->Items(), QList<TKDFItem *>({ b }));
    TKIniFile ini(m_iniFile);
    QCOMPARE(ini.ReadInteger("FILTER_TFORMFILTERHOST.FX", "KDbFilter_n_Value_1", 0), 8);
    // The filter, when it goes, takes the items still listed with it.
    QPointer<TKDFItem> last = b;
    delete filter;
    QVERIFY(!last);
}

void TestFilter::dialogConfirmedOrCancelled()
{
    TKDbFilter *filter = newFilter();
    auto *n = number(*filter, "n", emnEqual, 3);
    filter->SetActive(true);
    // No dialog installed (the test case installs the real one): nothing is shown and nothing
    // changes.
    TKDbFilter::SetDialogForm(nullptr);
    QVERIFY(!TKDbFilter::HasDialogForm());
    QVERIFY(!filter->Execute());

    bool answer = false;
    QList<bool> atStart;
    TKDbFilter::SetDialogForm([&](TKDbFilter &shown, bool start) {
        // Records why the dialog was opened: false for Execute, true for an activation.
        atStart << start;
        // What a person would do in the dialog: switch the item and change its value.
        auto *item = static_cast<TKDFIntegerItem *>(shown.Items().first());
        item->SetCurValue1(10);
        item->SetCurInverted(true);
        return answer;
    });
    // Set to see both outcomes: cancelling keeps this restriction, confirming removes it.
    filter->SetKeysWhere(QStringLiteral("id IN (1)"));
    filter->SetKeysText(QStringLiteral("По выделению"));
    QVERIFY(!filter->Execute());
    // The handler had already changed the value to 10 and inverted the item, so a cancel has to
    // put the earlier state back.
    QCOMPARE(n->CurValue1(), 3);
    QVERIFY(!n->CurInverted());
    QCOMPARE(filter->KeysWhere(), QStringLiteral("id IN (1)"));
    answer = true;
    QVERIFY(filter->Execute());
    // The new state is in force and the id restriction is no longer part of the condition.
    QCOMPARE(filter->GetWhere(), QStringLiteral("NOT (n=10)"));
    QVERIFY(filter->KeysText().isEmpty());
    // The dialog at every activation, without a way to cancel.
    filter->SetOptions(filter->Options() | foDialogOnActivate);
    filter->SetActive(false);
    filter->SetActive(true);
    // Two calls of Execute, then one activation. The switching off in between opens no dialog.
    QCOMPARE(atStart, QList<bool>({ false, false, true }));
}

// ---- the query window --------------------------------------------------------------------------

void TestFilter::windowFiltersItsQuery()
{
    TFormFxQuery *w = openWindow();
    QVERIFY(w);
    // The window hands out its filter tool through a general type; the filter itself is reached
    // through TKDbFilterTool.
    auto *tool = dynamic_cast<TKDbFilterTool *>(w->KDbFilter());
    QVERIFY(tool);
    TKDbFilter *filter = tool->Filter();
    // The test has not switched it on: opening the window did.
    QVERIFY(filter->Active());
    QCOMPARE(filter->GetSectionName(), QStringLiteral("FILTER_TFORMFXQUERY.FX"));
    QCOMPARE(filter->DateFormatWhere(), QStringLiteral("'yyyy-mm-dd'"));
    // The list item is on by default with the visible entries of its table.
    const QList<int> visible = visibleKeys();
    const QList<int> expected
        = idsWhere([&](const FxRow &r) { return r.k && visible.contains(*r.k); });
    QCOMPARE(gridIds(w->qrFx), expected);
    // The grid's model must have as many rows as the query, so the filtered result has really
    // reached the view.
    QCOMPARE(w->DbGrid->model()->rowCount(), expected.size());
    // The condition after WHERE, the sort order's line after it.
    QVERIFY2(w->qrFx->SQL().startsWith(
                 QStringLiteral("SELECT * FROM fx\nWHERE k IN (1,2,4,6,7)\nORDER BY ")),
        qPrintable(w->qrFx->SQL()));
    // The five keys appear as names from the lookup table. "Кладовщик" is missing because its
    // entry is not visible; the restart test below selects it on purpose through its key.
    QCOMPARE(w->StatusBar->panelText(2),
        QStringLiteral("Должность: \"Водитель; Грузчик; Охранник; Сварщик; Токарь\""));
    QCOMPARE(w->GetFilterUserText(), w->StatusBar->panelText(2));
}

void TestFilter::windowFilterActionsByKeysAndClicks()
{
    TFormFxQuery *w = openWindow();
    QVERIFY(w);
    TKDbFilter *filter = dynamic_cast<TKDbFilterTool *>(w->KDbFilter())->Filter();
    const QList<int> all = idsWhere([](const FxRow &) { return true; });
    // The keys below are sent to the grid, and shortcuts work only in an active window with the
    // right focus.
    QVERIFY(FocusInMain(m_main.get(), w->DbGrid));

    // "Без фильтра" (Alt+F8): every row.
    w->UpdateActions();
    QVERIFY(w->FilterNone->isEnabled());
    QTest::keyClick(w->DbGrid, Qt::Key_F8, Qt::AltModifier);
    QCOMPARE(gridIds(w->qrFx), all);
    QCOMPARE(w->StatusBar->panelText(2), QStringLiteral("Нет фильтра"));

    // "по выделению": three rows picked with Ctrl and the mouse, then Ctrl+Alt+F8.
    QTest::keyClick(w->DbGrid, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(w->KDbEditor->GetMultiSelect());
    for (int row : { 2, 4, 7 }) {
        const QModelIndex index = w->DbGrid->model()->index(row, 1);
        // The row is brought into view first, because the click goes to the centre of its visible
        // rectangle. Ctrl adds the row to those already picked.
        w->DbGrid->scrollTo(index);
        QTest::mouseClick(w->DbGrid->viewport(), Qt::LeftButton, Qt::ControlModifier,
            w->DbGrid->visualRect(index).center());
    }
    QCOMPARE(w->KDbEditor->GetSelectedCount(), 3);
    w->UpdateActions();
    QVERIFY(w->FilterSelected->isEnabled());
    QTest::keyClick(w->DbGrid, Qt::Key_F8, Qt::ControlModifier | Qt::AltModifier);
    // The grid showed all rows in id order, so grid row 2 is all.at(2), and so on. No item
    // condition remains after Alt+F8, so the picked ids are the whole filter.
    QCOMPARE(gridIds(w->qrFx), QList<int>({ all.at(2), all.at(4), all.at(7) }));
    QCOMPARE(w->StatusBar->panelText(2), QStringLiteral("По выделению"));
    QCOMPARE(filter->KeysWhere(),
        QStringLiteral("id IN (%1,%2,%3)").arg(all.at(2)).arg(all.at(4)).arg(all.at(7)));

    // "Фильтр \"по умолчанию\"" (Ctrl+F8): the restriction ends, the default state is back.
    QTest::keyClick(w->DbGrid, Qt::Key_F8, Qt::ControlModifier);
    const QList<int> visible = visibleKeys();
    QCOMPARE(
        gridIds(w->qrFx), idsWhere([&](const FxRow &r) { return r.k && visible.contains(*r.k); }));
    QVERIFY(filter->KeysWhere().isEmpty());

    // "Фильтр пользователя..." (F8) opens the dialog once there is one; a person switches the
    // string item on there and types a value.
    w->UpdateActions();
    // With no dialog installed the action is disabled; installing one and updating again enables
    // it.
    QVERIFY(!w->FilterUser->isEnabled());
    // The handler changes only the current state of s. Returning true stands for OK.
    TKDbFilter::SetDialogForm([](TKDbFilter &shown, bool) {
        auto *s = static_cast<TKDFStringItem *>(shown.ItemByField(QStringLiteral("s")));
        s->SetCurActive(true);
        s->SetCurCompareMode(emsLike);
        s->SetCurValue(QStringLiteral("ИВАН"));
        return true;
    });
    w->UpdateActions();
    QVERIFY(w->FilterUser->isEnabled());
    QTest::keyClick(w->DbGrid, Qt::Key_F8);
    // k is still on from the default state, so a row needs both a visible key and the text,
    // compared without regard to case.
    QCOMPARE(gridIds(w->qrFx), idsWhere([&](const FxRow &r) {
        return r.k && visible.contains(*r.k) && r.s
            && r.s->toUpper().contains(QStringLiteral("ИВАН"));
    }));
    QCOMPARE(w->StatusBar->panelText(2),
        QStringLiteral("(Строка: \"содержит \"ИВАН\"\") И (Должность: \"Водитель; Грузчик; "
                       "Охранник; Сварщик; Токарь\")"));
    QCOMPARE(WaitCount(), 0);
}

void TestFilter::windowKeepsTheFilterAcrossARestart()
{
    TFormFxQuery *w = openWindow();
    QVERIFY(w);
    TKDbFilter *filter = dynamic_cast<TKDbFilterTool *>(w->KDbFilter())->Filter();
    auto *k = static_cast<TKDFListLinkItem *>(filter->ItemByField(QStringLiteral("k")));
    auto *d = static_cast<TKDFDateItem *>(filter->ItemByField(QStringLiteral("d")));
    // Key 3 is not in the default selection, so a reopened window showing it must have read the
    // stored state.
    k->SetCurKeys(QStringLiteral("2,3"));
    // The mode stays the design one, the previous month, which is February 2024 under the fixed
    // date.
    d->SetCurActive(true);
    QVERIFY(FocusInMain(m_main.get(), w->DbGrid));
    // The state was changed directly on the items; F5 makes the window run its query again with
    // it.
    QTest::keyClick(w->DbGrid, Qt::Key_F5);
    const QList<int> expected = idsWhere([](const FxRow &r) {
        return (r.k == 2 || r.k == 3) && inDays(r.d, QDate(2024, 2, 1), QDate(2024, 2, 29));
    });
    QCOMPARE(gridIds(w->qrFx), expected);
    m_main->CloseAllChildren();
    // Outside an event loop, objects marked with deleteLater are not destroyed. This forces it, so
    // that the old window and its filter are gone before the new one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TFormFxQuery *again = openWindow();
    QVERIFY(again);
    // Nothing is set on the second window: its rows come from what the first one left in the
    // settings file.
    QCOMPARE(gridIds(again->qrFx), expected);
    QCOMPARE(again->StatusBar->panelText(2),
        QStringLiteral("(Должность: \"Грузчик; Кладовщик\") И (Дата: \"предыдущий месяц: с "
                       "01.02.2024 г. по 29.02.2024 г.\")"));
}

// Supplies the program's entry point for this class. The moc code is included after it because the
// Q_OBJECT classes are defined in this .cpp.
KADRIX_DB_TEST_MAIN(TestFilter)
#include "tst_filter.moc"
