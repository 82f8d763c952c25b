// The filter's items, class by class and mode by mode: the text, the SQL condition, and the rows
// that condition selects from the fixture compared with the rows a plain C++ predicate over the
// same data selects — on SQLite and on PostgreSQL. Hostile strings are found literally and never
// change the statement; the lookup items keep their reference table as they found it.

#include "FilterTestKit.h"

#include "KDFLinkItems.h"
#include "KDFValueItems.h"
#include "KDbCustom.h"
#include "KDbFilter.h"
#include "TestSupport.h"

#include <QPushButton>
#include <QTemporaryDir>

using namespace KTest;

using TItemSetup = std::function<TKDFItem *(TKDbFilter &filter, TKDataSet *lookup)>;
// QTest::addColumn and QFETCH carry a column's values in a QVariant, so the std::function type has
// to be registered here, at global scope and before its first use as a column. The rows store a
// function rather than a finished item because QtTest runs a _data function before init() has
// built the filter that the row will use.
Q_DECLARE_METATYPE(TItemSetup)

namespace {

// An item of the class on the field, switched on, in the filter.
template <class Item> Item *add(TKDbFilter &filter, const char *field)
{
    auto *item = new Item(&filter);
    // The object name is part of what the tests check. It prefixes the item's keys in the settings
    // file, as in "KDbFilter_s_Active" for the field "s", and it appears in the error about an
    // invalid DefaultSelection. Changing the pattern here breaks those expectations.
    item->setObjectName(QStringLiteral("KDbFilter_") + QLatin1String(field));
    item->SetFilter(&filter);
    item->SetFieldName(QLatin1String(field));
    // This is the run-time switch, not the design property Active. While it is off, GetText() and
    // GetWhere() both return an empty string, so a forgotten call would look like an item without
    // a condition. A later ResetState() overwrites it with the design value.
    item->SetCurActive(true);
    return item;
}

// The single quotes belong to the format, so the literal comes out already quoted: 29 February
// 2024 is written as '2024-02-29', quotes included.
const QString kIso = QStringLiteral("'yyyy-mm-dd'");

// A null value becomes an empty string, so contains() and startsWith() with a non-empty needle are
// false for it, just as a LIKE on NULL selects nothing. An empty needle would match null rows too,
// so callers must pass text or test the optional first.
QString upper(const std::optional<QString> &s)
{
    return s ? s->toUpper() : QString();
}

// The lookup table as a link item sees it: "id" and "name".
template <class Item> Item *addLink(TKDbFilter &filter, const char *field, TKDataSet *lookup)
{
    // The data set has to be given before the names. SetKeyField() and SetLookupFields() look
    // their names up in it and raise an error for an unknown one, and setting the data set to null
    // clears the key field, the lookup fields and the captions.
    Item *item = add<Item>(filter, field);
    item->SetLookupDataSet(lookup);
    item->SetKeyField(QStringLiteral("id"));
    // Two fields, so that an index into the list can be tested: index 0 is the name that the
    // descriptions show, index 1 is the "visible" flag, which lookupTextErrors() reads for record
    // 3 as "0".
    item->SetLookupFields(QStringLiteral("name;visible"));
    item->SetLookupCaptions(QStringLiteral("Наименование;Видимость"));
    return item;
}

// Expected result of a sub-query on the history: the ids of the main table that have at least one
// history row with the key on a day from "from" to "to", both included. The time of day is cut off
// by date(), so a row late on the last day still counts. Several matching rows of one id yield
// that id once, as IN does, and the sorting is needed because QCOMPARE compares the lists element
// by element.
QList<int> idsOfHistory(int key, const QDate &from, const QDate &to)
{
    QList<int> fx;
    for (const HistRow &h : historyRows()) {
        if (h.idLk == key && h.dt.date() >= from && h.dt.date() <= to && !fx.contains(h.idFx))
            fx << h.idFx;
    }
    std::sort(fx.begin(), fx.end());
    return fx;
}

} // namespace

// One connection, one fixture and the two open data sets serve the whole run, while init() builds
// a new filter for each test function and each data row. A test may therefore change its filter
// freely, but whatever it does to the lookup table or its records stays visible to the next test
// unless init() or the test itself undoes it.
class TestFilterItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // QtTest finds the table of a test by name, the slot's name plus "_data", so the two must be
    // renamed together.
    void itemConditions_data();
    void itemConditions();
    void hostileStringsAreFoundLiterally_data();
    void hostileStringsAreFoundLiterally();
    void datePeriodsAtMonthEndsLeapDaysAndWeeks_data();
    void datePeriodsAtMonthEndsLeapDaysAndWeeks();
    void dateLiteralFormatThatIsNoDateIsRefused();
    void fieldsOutsideTheDataSetAreRefused_data();
    void fieldsOutsideTheDataSetAreRefused();
    void stateCopiesAndTheSettingsFile();
    void int64ValuesReadHexadecimal();
    void stringListKeys();
    void listLinkDefaultSelection_data();
    void listLinkDefaultSelection();
    void listLinkLeavesItsTableAsItFoundIt();
    void listLinkKeyValidation();
    void linkItemPropertyChecks();
    void keysDelimiterMustHaveACharacter();
    void comboLinkDefaultKey();
    void procLinkSelection();
    void lookupTextErrors();

private:
    // Members are destroyed in reverse order of declaration, so the filter goes before the
    // connection and the connection before the database, the same order cleanupTestCase() uses.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    TKQuery *m_fx = nullptr; // owned by the test
    TKTable *m_lk = nullptr; // owned by the test
    std::unique_ptr<TKDbFilter> m_filter;
};

void TestFilterItems::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    // QVERIFY2 returns from the function when it fails, so no connection is tried on a database
    // that could not be set up. QtTest then skips the test functions, and they need not check the
    // pointers themselves.
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    m_conn = OpenConnection(*m_db);
    CreateFilterFixture(m_conn.get());
    m_fx = new TKQuery(m_conn.get());
    m_fx->setObjectName(QStringLiteral("fx"));
    // The filter takes its field names from this query, but the query itself is never filtered
    // here. The rows of a condition are read separately by idsOfQuery() over the connection.
    m_fx->SetSQL(QStringLiteral("SELECT * FROM fx"));
    m_fx->SetConnection(m_conn.get());
    m_fx->Open();
    m_lk = new TKTable(m_conn.get());
    m_lk->setObjectName(QStringLiteral("lk"));
    m_lk->SetTableName(QStringLiteral("lk"));
    // The order by id is relied on later: a default selection lists its keys as "1,2,4,6,7", and
    // Last() on the hidden records 3 and 5 has to stop at 5.
    m_lk->SetIndexFieldNames(QStringLiteral("id"));
    m_lk->SetConnection(m_conn.get());
    m_lk->Open();
}

void TestFilterItems::cleanupTestCase()
{
    // The filter refers to the query and through its items to the lookup table, so it is released
    // while the connection behind them still exists.
    m_filter.reset();
    m_conn.reset();
    m_db.reset();
}

void TestFilterItems::init()
{
    // A fixed "today" makes the relative periods repeatable. 3 March 2024 is a Sunday just after a
    // leap day, so the current week, the previous month and the last 3 days each reach back over
    // the end of February. Rows that need another day override it again.
    SetKDFTodayOverride(QDate(2024, 3, 3));
    // A failed check returns from the test at once, so a test that closed the table may never get
    // to reopen it. Opening it here keeps one failure from spreading to the tests after it.
    if (!m_lk->Active())
        m_lk->Open();
    // listLinkDefaultSelection() and listLinkLeavesItsTableAsItFoundIt() end with their own filter
    // still on the table. Without this reset the next test would look up its names in a part of
    // the records.
    m_lk->SetFiltered(false);
    m_lk->SetFilter(QString());
    m_filter = std::make_unique<TKDbFilter>();
    m_filter->setObjectName(QStringLiteral("KDbFilter"));
    m_filter->SetDataSet(m_fx);
    m_filter->SetDateFormatWhere(kIso);
    m_filter->SetActive(true);
}

void TestFilterItems::cleanup()
{
    m_filter.reset();
    // The override is set through a free function and not kept in the filter, so dropping the
    // filter does not remove it.
    ClearKDFTodayOverride();
}

// ---- every class and mode ----------------------------------------------------------------------

void TestFilterItems::itemConditions_data()
{
    // Each row gives a function that builds the item, the description, the exact SQL and the ids
    // that SQL has to select. The ids come from a C++ predicate over the fixture's data, so a
    // condition that is spelled as expected but selects the wrong rows still fails.
    QTest::addColumn<TItemSetup>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QList<int>>("ids");

    // -- null / not null
    QTest::newRow("null: is null") << TItemSetup([](TKDbFilter &f, TKDataSet *) {
        auto *i = add<TKDFNullItem>(f, "n");
        // For this item the compare mode is a yes/no value: false asks for NULL, true for any
        // value.
        i->SetCurCompareMode(false);
        return i;
    }) << "значение не задано (null)"
                                   << "n IS NULL" << idsWhere([](const FxRow &r) { return !r.n; });
    // No mode is set here, which also checks the default: a new item asks for rows that do have a
    // value.
    QTest::newRow("null: any value")
        << TItemSetup([](TKDbFilter &f, TKDataSet *) { return add<TKDFNullItem>(f, "n"); })
        << "любое действительное значение (кроме null)"
        << "n IS NOT NULL" << idsWhere([](const FxRow &r) { return bool(r.n); });

    // -- Boolean
    const auto boolean = [](int mode) {
        // The mode is captured by value because the inner function runs in itemConditions(), long
        // after boolean() has returned. The other factories below capture with [=] for the same
        // reason.
        return TItemSetup([mode](TKDbFilter &f, TKDataSet *) {
            auto *i = add<TKDFBooleanItem>(f, "b");
            i->SetCurCompareMode(mode);
            return i;
        });
    };
    QTest::newRow("boolean: null") << boolean(embNull) << "значение не задано (null)"
                                   << "b IS NULL" << idsWhere([](const FxRow &r) { return !r.b; });
    QTest::newRow("boolean: true") << boolean(embTrue) << "Истина"
                                   << "b=1" << idsWhere([](const FxRow &r) { return r.b == 1; });
    QTest::newRow("boolean: false") << boolean(embFalse) << "Ложь"
                                    << "b=0" << idsWhere([](const FxRow &r) { return r.b == 0; });
    // A mode outside the enumeration gives an error text and an empty condition instead of an
    // exception. The empty id list is a placeholder: itemConditions() runs no query for an empty
    // condition.
    QTest::newRow("boolean: mode out of range")
        << boolean(7) << "Некорректное значение CompareMode!"
        << "" << QList<int>();
    // The text and the SQL value are separate properties. "Нет" replaces the usual description,
    // while the SQL value is set to the same 0 that the plain row above produces, so the condition
    // does not change.
    QTest::newRow("boolean: own texts and values")
        << TItemSetup([](TKDbFilter &f, TKDataSet *) {
               auto *i = add<TKDFBooleanItem>(f, "b");
               i->SetValueTextFalse(QStringLiteral("Нет"));
               i->SetValueWhereFalse(QStringLiteral("0"));
               i->SetCurCompareMode(embFalse);
               return i;
           })
        << "Нет"
        << "b=0" << idsWhere([](const FxRow &r) { return r.b == 0; });

    // -- integers: "<" and "<=" compare with the second value
    const auto integer = [](int mode, int v1, int v2) {
        // Both values are set in each mode, and the rows give the unused one a number that would
        // show if it were taken by mistake. "Equal" with 2 and 99 must write n=2, and "more" with
        // 3 and -100 must write n>3.
        return TItemSetup([=](TKDbFilter &f, TKDataSet *) {
            auto *i = add<TKDFIntegerItem>(f, "n");
            i->SetCurCompareMode(mode);
            i->SetCurValue1(v1);
            i->SetCurValue2(v2);
            return i;
        });
    };
    QTest::newRow("integer: null") << integer(emnNull, 1, 2) << "значение не задано (null)"
                                   << "n IS NULL" << idsWhere([](const FxRow &r) { return !r.n; });
    QTest::newRow("integer: equal") << integer(emnEqual, 2, 99) << "равно 2"
                                    << "n=2" << idsWhere([](const FxRow &r) { return r.n == 2; });
    QTest::newRow("integer: negative equal")
        << integer(emnEqual, -5, 0) << "равно -5"
        << "n=-5" << idsWhere([](const FxRow &r) { return r.n == -5; });
    // Equality with an empty optional is simply false, but an ordering needs the test of r.n
    // first, since an empty optional must not be dereferenced. Null rows thus drop out of the
    // expected ids as they drop out of a SQL comparison.
    QTest::newRow("integer: more")
        << integer(emnMore, 3, -100) << "больше 3"
        << "n>3" << idsWhere([](const FxRow &r) { return r.n && *r.n > 3; });
    QTest::newRow("integer: more or equal")
        << integer(emnMoreEq, 3, -100) << "больше или равно 3"
        << "n>=3" << idsWhere([](const FxRow &r) { return r.n && *r.n >= 3; });
    // With 100 and 1 the condition is n<1. Had the first value been taken it would be n<100 and
    // select many more numbers.
    QTest::newRow("integer: less uses the second value")
        << integer(emnLess, 100, 1) << "меньше 1"
        << "n<1" << idsWhere([](const FxRow &r) { return r.n && *r.n < 1; });
    QTest::newRow("integer: less or equal uses the second value")
        << integer(emnLessEq, 100, -1) << "меньше или равно -1"
        << "n<=-1" << idsWhere([](const FxRow &r) { return r.n && *r.n <= -1; });
    QTest::newRow("integer: between inclusive")
        << integer(emnBetween, 1, 3) << "от 1 до 3 включительно"
        << "(n>=1) and (n<=3)"
        << idsWhere([](const FxRow &r) { return r.n && *r.n >= 1 && *r.n <= 3; });
    // Reversed bounds are written as given and not swapped: no number is both at least 10 and at
    // most 1, so the query runs and returns nothing.
    QTest::newRow("integer: between reversed selects nothing")
        << integer(emnBetween, 10, 1) << "от 10 до 1 включительно"
        << "(n>=10) and (n<=1)" << QList<int>();
    QTest::newRow("integer: mode out of range")
        << integer(42, 1, 2) << "Некорректное значение CompareMode!"
        << "" << QList<int>();

    // -- 64-bit integers beyond 32 bits
    const auto int64 = [](int mode, qint64 v1, qint64 v2) {
        return TItemSetup([=](TKDbFilter &f, TKDataSet *) {
            auto *i = add<TKDFInt64Item>(f, "big");
            i->SetCurCompareMode(mode);
            i->SetCurValue1(v1);
            i->SetCurValue2(v2);
            return i;
        });
    };
    // 5000000000 does not fit into 32 bits. Cut down to them it would become 705032704, so a
    // narrowing anywhere between the setter and the SQL text shows up in this row.
    QTest::newRow("int64: equal") << int64(emnEqual, 5000000000LL, 0) << "равно 5000000000"
                                  << "big=5000000000"
                                  << idsWhere([](const FxRow &r) { return r.big == 5000000000LL; });
    QTest::newRow("int64: more") << int64(emnMore, 4294967296LL, 0) << "больше 4294967296"
                                 << "big>4294967296" << idsWhere([](const FxRow &r) {
                                        return r.big && *r.big > 4294967296LL;
                                    });
    QTest::newRow("int64: less") << int64(emnLess, 0, -1) << "меньше -1"
                                 << "big<-1"
                                 << idsWhere([](const FxRow &r) { return r.big && *r.big < -1; });
    // The upper bound is 2^32 + 1, which would be 1 after a cut to 32 bits. The period from 1 to
    // 4294967297 would then shrink to the single value 1.
    QTest::newRow("int64: between")
        << int64(emnBetween, 1, 4294967297LL) << "от 1 до 4294967297 включительно"
        << "(big>=1) and (big<=4294967297)"
        << idsWhere([](const FxRow &r) { return r.big && *r.big >= 1 && *r.big <= 4294967297LL; });
    QTest::newRow("int64: null") << int64(emnNull, 0, 0) << "значение не задано (null)"
                                 << "big IS NULL"
                                 << idsWhere([](const FxRow &r) { return !r.big; });

    // -- floats: two decimals with a comma in the text, plain decimals in SQL
    const auto real = [](int mode, double v1, double v2) {
        return TItemSetup([=](TKDbFilter &f, TKDataSet *) {
            auto *i = add<TKDFFloatItem>(f, "f");
            i->SetCurCompareMode(mode);
            i->SetCurValue1(v1);
            i->SetCurValue2(v2);
            return i;
        });
    };
    // The values compared for equality or at a boundary, such as 1.5, 2.5 and -2.25, have an exact
    // binary form, so the comparison in C++ and the one in the database cannot differ by rounding.
    QTest::newRow("float: equal") << real(emnEqual, 1.5, 0) << "равно 1,50"
                                  << "f=1.5" << idsWhere([](const FxRow &r) { return r.f == 1.5; });
    QTest::newRow("float: more or equal")
        << real(emnMoreEq, 2.5, 0) << "больше или равно 2,50"
        << "f>=2.5" << idsWhere([](const FxRow &r) { return r.f && *r.f >= 2.5; });
    QTest::newRow("float: less or equal")
        << real(emnLessEq, 0, -2.25) << "меньше или равно -2,25"
        << "f<=-2.25" << idsWhere([](const FxRow &r) { return r.f && *r.f <= -2.25; });
    // 1e9 has to be written out as 1000000000. A general number format could turn it into an
    // exponent form, both in the description and in the SQL.
    QTest::newRow("float: big value without exponent")
        << real(emnMore, 1e9, 0) << "больше 1000000000,00"
        << "f>1000000000" << idsWhere([](const FxRow &r) { return r.f && *r.f > 1e9; });
    QTest::newRow("float: between")
        << real(emnBetween, 0, 2.5) << "от 0,00 до 2,50 включительно"
        << "(f>=0) and (f<=2.5)"
        << idsWhere([](const FxRow &r) { return r.f && *r.f >= 0 && *r.f <= 2.5; });
    // NaN has a description but no condition, so nothing like f=nan ever reaches the database. As
    // with a mode out of range, no query is run for this row.
    QTest::newRow("float: not a number gives no condition")
        << real(emnEqual, std::nan(""), 0) << "равно NAN"
        << "" << QList<int>();

    // -- strings (case folding off: the connection's upper-case switch; on: both switches)
    const auto string = [](int mode, const QString &value, bool fold, bool caseSensitive) {
        return TItemSetup([=](TKDbFilter &f, TKDataSet *) {
            // Two switches decide about case: this one belongs to the filter,
            // SetCurCaseSensitive() to the item. The rows below show that UPPER() is written when
            // folding is enabled and the item is not case-sensitive, and that either switch alone
            // is enough to leave it out.
            f.SetCaseStringsEnabled(fold);
            auto *i = add<TKDFStringItem>(f, "s");
            i->SetCurCompareMode(mode);
            i->SetCurValue(value);
            i->SetCurCaseSensitive(caseSensitive);
            return i;
        });
    };
    QTest::newRow("string: null") << string(emsNull, "x", true, false)
                                  << "значение не задано (null)"
                                  << "s IS NULL" << idsWhere([](const FxRow &r) { return !r.s; });
    // Folding works on both sides: the column goes through UPPER() and the value is put into upper
    // case before it is written, while the description keeps the spelling as typed. SQLite's
    // built-in UPPER() changes ASCII letters alone, so this row also shows that the connection
    // provides one that handles Cyrillic.
    QTest::newRow("string: equal, folded")
        << string(emsEqual, "иванов", true, false) << "равно \"иванов\""
        << "UPPER(s)='ИВАНОВ'"
        << idsWhere([](const FxRow &r) { return r.s && upper(r.s) == QStringLiteral("ИВАНОВ"); });
    QTest::newRow("string: equal, case-sensitive")
        << string(emsEqual, "иванов", true, true) << "равно \"иванов\""
        << "s='иванов'" << idsWhere([](const FxRow &r) { return r.s == QStringLiteral("иванов"); });
    QTest::newRow("string: equal, folding switched off")
        << string(emsEqual, "Иванов", false, false) << "равно \"Иванов\""
        << "s='Иванов'" << idsWhere([](const FxRow &r) { return r.s == QStringLiteral("Иванов"); });
    // Ё lies outside the continuous range А to Я in Unicode and its distance to ё differs from
    // that of the other letters. A folding that adds a fixed offset passes the row with "иванов"
    // and fails here.
    QTest::newRow("string: equal, Ё folded")
        << string(emsEqual, "ёлкин", true, false) << "равно \"ёлкин\""
        << "UPPER(s)='ЁЛКИН'"
        << idsWhere([](const FxRow &r) { return upper(r.s) == QStringLiteral("ЁЛКИН"); });
    QTest::newRow("string: contains, folded")
        << string(emsLike, "ванов", true, false) << "содержит \"ванов\""
        << "UPPER(s) LIKE '%ВАНОВ%' ESCAPE '!'"
        << idsWhere([](const FxRow &r) { return upper(r.s).contains(QStringLiteral("ВАНОВ")); });
    // LIKE ignores case on both backends by itself.
    QTest::newRow("string: contains, not folded")
        << string(emsLike, "ванов", false, false) << "содержит \"ванов\""
        << "s LIKE '%ванов%' ESCAPE '!'"
        << idsWhere([](const FxRow &r) { return upper(r.s).contains(QStringLiteral("ВАНОВ")); });
    // "Begins" differs from "contains" by the missing leading percent sign: 'Ё%' against
    // '%ВАНОВ%'.
    QTest::newRow("string: begins")
        << string(emsBegin, "ё", true, false) << "начинается с \"ё\""
        << "UPPER(s) LIKE 'Ё%' ESCAPE '!'"
        << idsWhere([](const FxRow &r) { return upper(r.s).startsWith(QStringLiteral("Ё")); });
    // In the SQL the apostrophe is doubled, so O'Neil becomes 'O''Neil', whereas the description
    // shows it once. The predicate compares with the undoubled text, which is what the database
    // stores.
    QTest::newRow("string: quote doubled")
        << string(emsEqual, "O'Neil", false, false) << "равно \"O'Neil\""
        << "s='O''Neil'"
        << idsWhere([](const FxRow &r) { return r.s == QStringLiteral("O'Neil"); });
    // Unlike the number items, the string item answers an unknown mode with an empty description
    // and no error text.
    QTest::newRow("string: mode out of range") << string(9, "x", true, false) << ""
                                               << "" << QList<int>();

    // -- long text: no equality, no folding, "like" in lower case
    const auto longTextItem = [](int mode, const QString &value) {
        return TItemSetup([=](TKDbFilter &f, TKDataSet *) {
            auto *i = add<TKDFTextItem>(f, "t");
            // Long text has an enumeration of its own, emtNull, emtLike and emtBegin, without an
            // equality. The values of the string modes must not be passed here.
            i->SetCurCompareMode(mode);
            i->SetCurValue(value);
            return i;
        });
    };
    QTest::newRow("text: null") << longTextItem(emtNull, "") << "значение не задано (null)"
                                << "t IS NULL" << idsWhere([](const FxRow &r) { return !r.t; });
    QTest::newRow("text: contains")
        << longTextItem(emtLike, "отпуск") << "содержит \"отпуск\""
        << "t like '%отпуск%' ESCAPE '!'"
        << idsWhere([](const FxRow &r) { return upper(r.t).contains(QStringLiteral("ОТПУСК")); });
    // In '50!%%' the first percent sign follows the escape character and stands for itself, the
    // second is the wildcard of "begins with". Without the escape, '50%%' would also find texts
    // that start with 50 and no percent sign.
    QTest::newRow("text: begins, percent literal")
        << longTextItem(emtBegin, "50%") << "начинается с \"50%\""
        << "t like '50!%%' ESCAPE '!'"
        << idsWhere([](const FxRow &r) { return r.t && r.t->startsWith(QStringLiteral("50%")); });
    // An unescaped underscore matches any single character, so '%д_в%' would accept a text with
    // some other character between the two letters. The escaped form asks for the underscore
    // itself.
    QTest::newRow("text: underscore literal")
        << longTextItem(emtLike, "д_в") << "содержит \"д_в\""
        << "t like '%д!_в%' ESCAPE '!'"
        << idsWhere([](const FxRow &r) { return r.t && r.t->contains(QStringLiteral("д_в")); });

    // -- fixed list: codes are the indexes unless OnGetValue says otherwise
    const auto roles = [](const QString &keys, bool inverted, int max) {
        return TItemSetup([=](TKDbFilter &f, TKDataSet *) {
            auto *i = add<TKDFStringListItem>(f, "k");
            // Without an OnGetValue handler the entries have the codes 0 to 3 in this order, so
            // reordering the strings changes what the keys in the rows below mean.
            i->SetStrings({ QStringLiteral("Администратор"), QStringLiteral("Полный доступ"),
                QStringLiteral("Редактор"), QStringLiteral("Просмотр") });
            i->SetMaxTextValues(max);
            i->SetCurKeys(keys);
            i->SetCurInverted(inverted);
            return i;
        });
    };
    // The order of the keys is kept in the description and in the SQL, and the blank after the
    // comma is dropped: "2, 0" gives "Редактор; Администратор" and k IN (2,0).
    QTest::newRow("string list: chosen")
        << roles("2, 0", false, 10) << "Редактор; Администратор"
        << "k IN (2,0)" << idsWhere([](const FxRow &r) { return r.k == 2 || r.k == 0; });
    // Inversion changes the item's description but not its own condition. GetWhere() still returns
    // k IN (1), so the ids expected here are those of the plain condition, and code that uses
    // GetWhere() alone must take CurInverted() into account itself.
    QTest::newRow("string list: inverted")
        << roles("1", true, 10) << "кроме (Полный доступ)"
        << "k IN (1)" << idsWhere([](const FxRow &r) { return r.k == 1; });
    // An empty list of keys means "no value" and becomes IS NULL, not an empty IN (), which is a
    // syntax error in PostgreSQL.
    QTest::newRow("string list: none is null")
        << roles("", true, 10) << "кроме (значение не задано (null))"
        << "k IS NULL" << idsWhere([](const FxRow &r) { return !r.k; });
    // Three keys exceed the maximum of two, so the description lists the codes instead of the
    // names. The limit affects the text alone: the condition still holds all three keys.
    QTest::newRow("string list: above the maximum the keys")
        << roles("0,1,2", false, 2) << "список ID: 0,1,2"
        << "k IN (0,1,2)" << idsWhere([](const FxRow &r) { return r.k && *r.k >= 0 && *r.k <= 2; });
    // The handler gives the entry at index i the code (i + 1) * 3, so the three strings have the
    // codes 3, 6 and 9, and the keys "6,9" name the second and the third. It is set before the
    // keys, so that they are codes of the list from the start.
    QTest::newRow("string list: codes of OnGetValue") << TItemSetup([](TKDbFilter &f, TKDataSet *) {
        auto *i = add<TKDFStringListItem>(f, "k");
        i->SetStrings({ QStringLiteral("один"), QStringLiteral("два"), QStringLiteral("три") });
        i->OnGetValue
            = [](TKDFItem *, int index, const QString &, int &value) { value = (index + 1) * 3; };
        i->SetCurKeys(QStringLiteral("6,9"));
        return i;
    }) << "два; три"
                                                      << "k IN (6,9)"
                                                      << idsWhere([](const FxRow &r) {
                                                             return r.k == 6 || r.k == 9;
                                                         });
    // The key text is split at the commas into "1" and "2) OR (1=1". The second piece is no
    // integer and is dropped, which leaves k IN (1). The SQL is built from numbers that were
    // parsed, not from the text that was passed in.
    QTest::newRow("string list: text in the keys never reaches SQL")
        << roles("1,2) OR (1=1", false, 10) << "Полный доступ"
        << "k IN (1)" << idsWhere([](const FxRow &r) { return r.k == 1; });

    // -- reference list
    const auto list = [](const QString &keys, bool inverted, bool useNull, bool subQuery) {
        return TItemSetup([=](TKDbFilter &f, TKDataSet *lookup) {
            // A direct link compares the row's own field "k" with the keys. With a sub-query the
            // item stands on "id", and the keys are looked for in the history table, whose parent
            // field leads back to that id.
            auto *i = addLink<TKDFListLinkItem>(f, subQuery ? "id" : "k", lookup);
            i->SetUseNullValue(useNull);
            if (subQuery) {
                i->SetSubQueryLink(true);
                i->SetSubQueryTableName(QStringLiteral("hist"));
                i->SetSubQueryKeyField(QStringLiteral("id_lk"));
                i->SetSubQueryParentField(QStringLiteral("id_fx"));
            }
            i->SetCurKeys(keys);
            i->SetCurInverted(inverted);
            return i;
        });
    };
    QTest::newRow("list link: chosen")
        << list("2,4", false, true, false) << "Грузчик; Охранник"
        << "k IN (2,4)" << idsWhere([](const FxRow &r) { return r.k == 2 || r.k == 4; });
    // A key without a record stays in the condition and is reported inside the description in
    // place of its name. Neither SetCurKeys() nor GetText() removes it; that is left to
    // ValidateKeys().
    QTest::newRow("list link: a key without record")
        << list("1,9", true, true, false) << "кроме (Водитель; ОШИБКА! Запись с id=9 не найдена!)"
        << "k IN (1,9)" << idsWhere([](const FxRow &r) { return r.k == 1 || r.k == 9; });
    QTest::newRow("list link: none with null value")
        << list("", false, true, false) << "значение не задано (null)"
        << "k IS NULL" << idsWhere([](const FxRow &r) { return !r.k; });
    // Without the null value an empty choice becomes a comparison with -1, the key that stands for
    // "no record". The statement stays valid and selects nothing, whereas the row above, with the
    // null value allowed, selects the rows where k is null.
    QTest::newRow("list link: none without null value")
        << list("", false, false, false) << "ОШИБКА! Запись с id=-1 не найдена!"
        << "k=-1" << QList<int>();
    // The maximum is not set here, so the row checks the default of the link item: six keys are
    // already too many for names and the description lists the ids.
    QTest::newRow("list link: six keys above five")
        << list("1,2,3,4,5,6", false, true, false) << "список id: 1,2,3,4,5,6"
        << "k IN (1,2,3,4,5,6)"
        << idsWhere([](const FxRow &r) { return r.k && *r.k >= 1 && *r.k <= 6; });
    // The period from 1900 to 2100 switches off the date test of idsOfHistory(), because this item
    // filters the history by key alone.
    QTest::newRow("list link: sub-query") << list("2", false, true, true) << "Грузчик"
                                          << "id IN (SELECT id_fx FROM hist WHERE id_lk IN (2))"
                                          << idsOfHistory(2, QDate(1900, 1, 1), QDate(2100, 1, 1));
    QTest::newRow("list link: sub-query, none")
        << list("", false, false, true) << "ОШИБКА! Запись с id=-1 не найдена!"
        << "id IN (SELECT id_fx FROM hist WHERE id_lk=-1)" << QList<int>();

    // -- one reference record
    const auto combo = [](int key, bool inverted, bool subQuery) {
        return TItemSetup([=](TKDbFilter &f, TKDataSet *lookup) {
            auto *i = addLink<TKDFComboLinkItem>(f, subQuery ? "id" : "k", lookup);
            if (subQuery) {
                i->SetSubQueryLink(true);
                i->SetSubQueryTableName(QStringLiteral("hist"));
                i->SetSubQueryKeyField(QStringLiteral("id_lk"));
                i->SetSubQueryParentField(QStringLiteral("id_fx"));
            }
            // The key -1 stands for "no entry". In this item it becomes IS NULL, in contrast to
            // the list item without the null value, which writes it as a number.
            i->SetCurKey(key);
            i->SetCurInverted(inverted);
            return i;
        });
    };
    QTest::newRow("combo link: key") << combo(3, false, false) << "Кладовщик"
                                     << "k=3" << idsWhere([](const FxRow &r) { return r.k == 3; });
    QTest::newRow("combo link: inverted")
        << combo(3, true, false) << "кроме (Кладовщик)"
        << "k=3" << idsWhere([](const FxRow &r) { return r.k == 3; });
    // The item is inverted, yet the error text is not put inside "кроме (...)". The condition does
    // not depend on the lookup and is written for key 9 all the same.
    QTest::newRow("combo link: no record keeps the error unwrapped")
        << combo(9, true, false) << "ОШИБКА! Запись с id=9 не найдена!"
        << "k=9" << idsWhere([](const FxRow &r) { return r.k == 9; });
    QTest::newRow("combo link: no entry")
        << combo(-1, false, false) << "значение не задано (null)"
        << "k IS NULL" << idsWhere([](const FxRow &r) { return !r.k; });
    QTest::newRow("combo link: sub-query") << combo(1, false, true) << "Водитель"
                                           << "id IN (SELECT id_fx FROM hist WHERE id_lk=1)"
                                           << idsOfHistory(1, QDate(1900, 1, 1), QDate(2100, 1, 1));
    // The null test moves into the sub-query, so it asks for history rows without a key and not
    // for main rows without history. The fixture has no such history rows, hence the empty result.
    QTest::newRow("combo link: sub-query, no entry")
        << combo(-1, false, true) << "значение не задано (null)"
        << "id IN (SELECT id_fx FROM hist WHERE id_lk IS NULL)" << QList<int>();

    // -- one reference record and a period, in the history
    const auto comboDate = [](int key, int mode, const QDate &v1, const QDate &v2, bool inverted) {
        return TItemSetup([=](TKDbFilter &f, TKDataSet *lookup) {
            auto *i = addLink<TKDFComboDateItem>(f, "id", lookup);
            // Key and period are tested in one sub-query and therefore on the same history row. A
            // main row with the key on one date and another key inside the period does not match.
            // The key column is set with SetKeyFieldName() here, not with SetSubQueryKeyField() as
            // in the other two link items.
            i->SetKeyFieldName(QStringLiteral("id_lk"));
            i->SetDateFieldName(QStringLiteral("dt"));
            i->SetSubQueryLink(true);
            i->SetSubQueryTableName(QStringLiteral("hist"));
            i->SetSubQueryParentField(QStringLiteral("id_fx"));
            i->SetCurKey(key);
            i->SetCurCompareMode(mode);
            i->SetCurValue1(v1);
            i->SetCurValue2(v2);
            i->SetCurInverted(inverted);
            return i;
        });
    };
    // Three days before 3 March 2024 is 29 February, so the period covers four calendar days. The
    // upper bound is the day after the last one with "<", which keeps history rows with a time of
    // day on 3 March inside. The two zero dates are not used by this mode.
    QTest::newRow("combo date: key and the last 3 days")
        << comboDate(2, emdLast3Days, kKDFZeroDate, kKDFZeroDate, false)
        << "(Грузчик) + (последние 3 дня: с 29.02.2024 г. по 03.03.2024 г.)"
        << "id IN (SELECT id_fx FROM hist WHERE (id_lk=2) AND ((dt>='2024-02-29') and "
           "(dt<'2024-03-04')))"
        << idsOfHistory(2, QDate(2024, 2, 29), QDate(2024, 3, 3));
    // The inversion wraps the description of key and period together, while the condition again
    // stays as it is. The last day, 29 February, becomes the bound dt<'2024-03-01'.
    QTest::newRow("combo date: inverted, period")
        << comboDate(2, emdPeriod, QDate(2024, 1, 1), QDate(2024, 2, 29), true)
        << "кроме ((Грузчик) + (с 01.01.2024 г. по 29.02.2024 г. включительно))"
        << "id IN (SELECT id_fx FROM hist WHERE (id_lk=2) AND ((dt>='2024-01-01') and "
           "(dt<'2024-03-01')))"
        << idsOfHistory(2, QDate(2024, 1, 1), QDate(2024, 2, 29));
    // With an unknown mode the period disappears from the description and from the SQL, and the
    // key is left alone without the brackets that join two parts. The expected rows are those with
    // the key on any date.
    QTest::newRow("combo date: mode out of range keeps the key")
        << comboDate(3, 77, kKDFZeroDate, kKDFZeroDate, false) << "Кладовщик"
        << "id IN (SELECT id_fx FROM hist WHERE id_lk=3)"
        << idsOfHistory(3, QDate(1900, 1, 1), QDate(2100, 1, 1));

    // -- a record chosen by the application
    QTest::newRow("proc link: own names") << TItemSetup([](TKDbFilter &f, TKDataSet *lookup) {
        auto *i = addLink<TKDFProcLinkItem>(f, "k", lookup);
        // This switches the name from the lookup table to the OnGetLookupText handler, so the
        // description reads "запись 4" and not the name stored for record 4.
        i->SetIntLookupText(false);
        i->OnGetLookupText = [](TKDFItem *, int key, QString &name) {
            name = QStringLiteral("запись %1").arg(key);
        };
        i->SetCurKey(4);
        i->SetCurInverted(true);
        return i;
    }) << "кроме (запись 4)"
                                          << "k=4"
                                          << idsWhere([](const FxRow &r) { return r.k == 4; });
    // Without the handler the description is an error text, again not wrapped by the inversion,
    // but the condition needs no name and works as usual.
    QTest::newRow("proc link: no name handler")
        << TItemSetup([](TKDbFilter &f, TKDataSet *lookup) {
               auto *i = addLink<TKDFProcLinkItem>(f, "k", lookup);
               i->SetIntLookupText(false);
               i->SetCurKey(5);
               i->SetCurInverted(true);
               return i;
           })
        << "ОШИБКА! Не определен метод OnGetLookupText!"
        << "k=5" << idsWhere([](const FxRow &r) { return r.k == 5; });
}

void TestFilterItems::itemConditions()
{
    QFETCH(TItemSetup, setup);
    QFETCH(QString, text);
    QFETCH(QString, sql);
    QFETCH(QList<int>, ids);

    // The setup runs here because m_filter is the one init() has just created for this row. It
    // adds the item and returns it ready to be asked for its text and its condition.
    TKDFItem *item = setup(*m_filter, m_lk);
    QCOMPARE(item->GetText(), text);
    const QString where = item->GetWhere();
    QCOMPARE(where, sql);
    // An empty condition would make idsOfQuery() select the whole table, so rows that expect no
    // SQL must skip the query. Their id list is not checked.
    if (!where.isEmpty())
        QCOMPARE(idsOfQuery(m_conn.get(), where), ids);

    // Switched off, an item has neither text nor condition.
    item->SetCurActive(false);
    QCOMPARE(item->GetText(), QString());
    QCOMPARE(item->GetWhere(), QString());
}

// ---- hostile strings ---------------------------------------------------------------------------

void TestFilterItems::hostileStringsAreFoundLiterally_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fold");

    // The values cover the quote, the backslash, the LIKE wildcards, the wildcards of other
    // dialects, comment and statement marks, the escape character "!" itself, Ё in both cases and
    // very long texts. With "a!b" the escape character has to be escaped too, or the b after it
    // would be read as the escaped one.
    const QStringList values = { QStringLiteral("'"), QStringLiteral("O'Neil"),
        QStringLiteral("\\"), QStringLiteral("C:\\dir"), QStringLiteral("%"),
        QStringLiteral("100%"), QStringLiteral("_"), QStringLiteral("a_b"), QStringLiteral("*"),
        QStringLiteral("a*b"), QStringLiteral("?"), QStringLiteral("a?b"), QStringLiteral("["),
        QStringLiteral("[x]"), QStringLiteral(";"), QStringLiteral("--"), QStringLiteral("/*"),
        QStringLiteral("!"), QStringLiteral("a!b"), QStringLiteral("ё"), QStringLiteral("Ё"),
        QStringLiteral("ЁЛК"), QStringLiteral("x'; DROP TABLE fx; --"), longText(),
        longText().right(4000) };
    for (const QString &v : values) {
        // Row names stay short: a value of more than 20 characters is shown by its length, so the
        // text with DROP TABLE, which has 21, appears as "21 chars". The name is passed as an
        // argument of "%s", so percent signs in a value are not read as format codes.
        const QString shown = v.size() > 20 ? QStringLiteral("%1 chars").arg(v.size()) : v;
        // Each of the 25 values runs in three modes, with and without folding, which makes 150
        // rows.
        for (int mode : { int(emsEqual), int(emsLike), int(emsBegin) }) {
            for (bool fold : { false, true })
                QTest::addRow("%s mode %d fold %d", qPrintable(shown), mode, int(fold))
                    << v << mode << fold;
        }
    }
}

void TestFilterItems::hostileStringsAreFoundLiterally()
{
    QFETCH(QString, value);
    QFETCH(int, mode);
    QFETCH(bool, fold);

    // Given the value typed into a string item, the condition finds exactly the rows holding
    // the value as text (LIKE ignoring case on both backends), raises no SQL error and leaves
    // the table and its rows as they were.
    m_filter->SetCaseStringsEnabled(fold);
    auto *item = add<TKDFStringItem>(*m_filter, "s");
    item->SetCurCompareMode(mode);
    item->SetCurValue(value);
    // The expected rows follow the rule of each mode: equality depends on the folding switch,
    // whereas "contains" and "begins" ignore case in both settings. Null rows are sorted out first
    // and never match.
    const QList<int> expected = idsWhere([&](const FxRow &r) {
        if (!r.s)
            return false;
        if (mode == emsEqual)
            return fold ? upper(r.s) == value.toUpper() : *r.s == value;
        if (mode == emsLike)
            return upper(r.s).contains(value.toUpper());
        // The one mode left after the two tests above is emsBegin. A mode added to the data
        // function needs its own branch before this line.
        return upper(r.s).startsWith(value.toUpper());
    });
    QCOMPARE(idsOfQuery(m_conn.get(), item->GetWhere()), expected);
    // An empty condition reads the whole table. The count equals that of the fixture as long as
    // the value has been treated as data; a dropped table would raise an error and deleted rows
    // would change the number.
    QCOMPARE(idsOfQuery(m_conn.get(), QString()).size(), fixtureRows().size());
}

// ---- dates ------------------------------------------------------------------------------------

void TestFilterItems::datePeriodsAtMonthEndsLeapDaysAndWeeks_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QDate>("value1");
    QTest::addColumn<QDate>("value2");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QList<int>>("ids");

    const QDate sunday(2024, 3, 3);
    const QDate zero = kKDFZeroDate;
    // A range of days, both ends inclusive, as the fixture's rows see it.
    const auto days = [](const QDate &from, const QDate &to) {
        // The expected days are inclusive at both ends, while the SQL excludes its upper bound.
        // Comparing the two forms on real rows is what catches a bound that is off by one day.
        return idsWhere([=](const FxRow &r) { return inDays(r.d, from, to); });
    };
    // The second argument is the first day that no longer belongs to the period. February 2024 is
    // therefore range("2024-02-01", "2024-03-01").
    const auto range = [](const char *from, const char *before) {
        return QStringLiteral("(d>='%1') and (d<'%2')")
            .arg(QLatin1String(from), QLatin1String(before));
    };
    // "today" comes last so that it can default to the Sunday that init() uses as well. The few
    // rows about another starting day pass their own.
    const auto row
        = [&](const char *name, int mode, const QDate &v1, const QDate &v2, const QString &text,
              const QString &sql, const QList<int> &ids, const QDate &today = QDate(2024, 3, 3)) {
              QTest::newRow(name) << today << mode << v1 << v2 << kIso << text << sql << ids;
          };

    row("null", emdNull, zero, zero, "значение не задано (null)", "d IS NULL",
        idsWhere([](const FxRow &r) { return !r.d; }));
    // Equality with a day is written as a half-open range and not as d='2024-02-29', which would
    // miss a value with a time of day on that date. The bound after the leap day is 1 March.
    row("equal, leap day", emdEqual, QDate(2024, 2, 29), zero, "равно 29.02.2024 г.",
        range("2024-02-29", "2024-03-01"), days(QDate(2024, 2, 29), QDate(2024, 2, 29)));
    row("after", emdAfter, sunday, zero, "с 03.03.2024 г. включительно", "d>='2024-03-03'",
        days(sunday, QDate(9999, 1, 1)));
    // As with the numbers, "before" reads the second value. The first is set to 2030, so taking it
    // by mistake would give d<'2030-01-02' and a different description.
    row("before uses the second day", emdBefore, QDate(2030, 1, 1), QDate(2024, 2, 29),
        "до 29.02.2024 г. включительно", "d<'2024-03-01'",
        days(QDate(1, 1, 1), QDate(2024, 2, 29)));
    row("period", emdPeriod, QDate(2024, 2, 26), sunday,
        "с 26.02.2024 г. по 03.03.2024 г. включительно", range("2024-02-26", "2024-03-04"),
        days(QDate(2024, 2, 26), sunday));
    row("current day", emdCurrentDay, zero, zero, "текущий день: 03.03.2024 г.",
        range("2024-03-03", "2024-03-04"), days(sunday, sunday));
    row("from today", emdAfterCurrentDay, zero, zero,
        "от текущего дня и позже (с 03.03.2024 г. включительно)", "d>='2024-03-03'",
        days(sunday, QDate(9999, 1, 1)));
    row("up to today", emdBeforeCurrentDay, zero, zero,
        "до текущего дня и ранее (до 03.03.2024 г. включительно)", "d<'2024-03-04'",
        days(QDate(1, 1, 1), sunday));
    row("previous day", emdPrevDay, zero, zero, "предыдущий день: 02.03.2024 г.",
        range("2024-03-02", "2024-03-03"), days(QDate(2024, 3, 2), QDate(2024, 3, 2)));
    row("next day", emdNextDay, zero, zero, "следующий день: 04.03.2024 г.",
        range("2024-03-04", "2024-03-05"), days(QDate(2024, 3, 4), QDate(2024, 3, 4)));
    // Weeks run from Monday to Sunday. 3 March 2024 is the last day of its week, which began on 26
    // February; counting from Sunday would give the week from 3 to 9 March instead.
    row("current week on a Sunday", emdCurrentWeek, zero, zero,
        "текущая неделя: с 26.02.2024 г. по 03.03.2024 г.", range("2024-02-26", "2024-03-04"),
        days(QDate(2024, 2, 26), sunday));
    // The other edge of the same week: when today is Monday 26 February the period has to start
    // today, with the same bounds as in the row before.
    row("current week on a Monday", emdCurrentWeek, zero, zero,
        "текущая неделя: с 26.02.2024 г. по 03.03.2024 г.", range("2024-02-26", "2024-03-04"),
        days(QDate(2024, 2, 26), sunday), QDate(2024, 2, 26));
    row("previous week", emdPrevWeek, zero, zero,
        "предыдущая неделя: с 19.02.2024 г. по 25.02.2024 г.", range("2024-02-19", "2024-02-26"),
        days(QDate(2024, 2, 19), QDate(2024, 2, 25)));
    row("next week", emdNextWeek, zero, zero, "следующая неделя: с 04.03.2024 г. по 10.03.2024 г.",
        range("2024-03-04", "2024-03-11"), days(QDate(2024, 3, 4), QDate(2024, 3, 10)));
    row("current month", emdCurrentMonth, zero, zero,
        "текущий месяц: с 01.03.2024 г. по 31.03.2024 г.", range("2024-03-01", "2024-04-01"),
        days(QDate(2024, 3, 1), QDate(2024, 3, 31)));
    row("previous month, leap February", emdPrevMonth, zero, zero,
        "предыдущий месяц: с 01.02.2024 г. по 29.02.2024 г.", range("2024-02-01", "2024-03-01"),
        days(QDate(2024, 2, 1), QDate(2024, 2, 29)));
    row("next month", emdNextMonth, zero, zero, "следующий месяц: с 01.04.2024 г. по 30.04.2024 г.",
        range("2024-04-01", "2024-05-01"), days(QDate(2024, 4, 1), QDate(2024, 4, 30)));
    // 31 January has no counterpart in February. Adding 30 days would land on 1 March and skip the
    // month, so the period has to come from the calendar month and not from a number of days.
    row("next month from the 31st", emdNextMonth, zero, zero,
        "следующий месяц: с 01.02.2024 г. по 29.02.2024 г.", range("2024-02-01", "2024-03-01"),
        days(QDate(2024, 2, 1), QDate(2024, 2, 29)), QDate(2024, 1, 31));
    // The same problem going backwards: 31 March 2022 less one month is no valid date, and
    // February of that year ends on the 28th, so the excluded bound is still 1 March.
    row("previous month of a common year", emdPrevMonth, zero, zero,
        "предыдущий месяц: с 01.02.2022 г. по 28.02.2022 г.", range("2022-02-01", "2022-03-01"),
        days(QDate(2022, 2, 1), QDate(2022, 2, 28)), QDate(2022, 3, 31));
    row("current year", emdCurrentYear, zero, zero, "текущий год: с 01.01.2024 г. по 31.12.2024 г.",
        range("2024-01-01", "2025-01-01"), days(QDate(2024, 1, 1), QDate(2024, 12, 31)));
    row("previous year", emdPrevYear, zero, zero,
        "предыдущий год: с 01.01.2023 г. по 31.12.2023 г.", range("2023-01-01", "2024-01-01"),
        days(QDate(2023, 1, 1), QDate(2023, 12, 31)));
    row("next year", emdNextYear, zero, zero, "следующий год: с 01.01.2025 г. по 31.12.2025 г.",
        range("2025-01-01", "2026-01-01"), days(QDate(2025, 1, 1), QDate(2025, 12, 31)));
    // The last N days are N + 1 calendar days: today and the N before it.
    const struct
    {
        int mode;
        const char *name;
        // The first day is written out three times, for the description, for the SQL and as a date
        // for the expected rows. Computing the three here would repeat the arithmetic under test
        // and could repeat its mistake.
        const char *from;
        const char *fromIso;
        QDate fromDay;
    } lasts[] = {
        { emdLast3Days, "последние 3 дня", "29.02.2024", "2024-02-29", QDate(2024, 2, 29) },
        { emdLast10Days, "последние 10 дней", "22.02.2024", "2024-02-22", QDate(2024, 2, 22) },
        { emdLast20Days, "последние 20 дней", "12.02.2024", "2024-02-12", QDate(2024, 2, 12) },
        { emdLast30Days, "последние 30 дней", "02.02.2024", "2024-02-02", QDate(2024, 2, 2) },
        { emdLast60Days, "последние 60 дней", "03.01.2024", "2024-01-03", QDate(2024, 1, 3) },
        { emdLast90Days, "последние 90 дней", "04.12.2023", "2023-12-04", QDate(2023, 12, 4) },
        { emdLast180Days, "последние 180 дней", "05.09.2023", "2023-09-05", QDate(2023, 9, 5) },
    };
    for (const auto &l : lasts) {
        // The name holds Cyrillic letters and has to be read as UTF-8. The date strings are plain
        // ASCII, for which QLatin1String is enough.
        QTest::newRow(l.name) << sunday << l.mode << zero << zero << kIso
                              << QStringLiteral("%1: с %2 г. по 03.03.2024 г.")
                                     .arg(QString::fromUtf8(l.name), QLatin1String(l.from))
                              << range(l.fromIso, "2024-03-04") << days(l.fromDay, sunday);
    }
    const struct
    {
        int mode;
        const char *name;
        // The last day of the period as the description shows it, and in the next field the day
        // after it, which is the excluded bound in the SQL. Today counts as well: the next 3 days
        // run from 3 to 6 March, so the bound is 7 March.
        const char *to;
        const char *beforeIso;
        QDate toDay;
    } nexts[] = {
        { emdNext3Days, "следующие 3 дня", "06.03.2024", "2024-03-07", QDate(2024, 3, 6) },
        { emdNext10Days, "следующие 10 дней", "13.03.2024", "2024-03-14", QDate(2024, 3, 13) },
        { emdNext20Days, "следующие 20 дней", "23.03.2024", "2024-03-24", QDate(2024, 3, 23) },
        { emdNext30Days, "следующие 30 дней", "02.04.2024", "2024-04-03", QDate(2024, 4, 2) },
        { emdNext60Days, "следующие 60 дней", "02.05.2024", "2024-05-03", QDate(2024, 5, 2) },
        { emdNext90Days, "следующие 90 дней", "01.06.2024", "2024-06-02", QDate(2024, 6, 1) },
        { emdNext180Days, "следующие 180 дней", "30.08.2024", "2024-08-31", QDate(2024, 8, 30) },
    };
    for (const auto &n : nexts) {
        QTest::newRow(n.name) << sunday << n.mode << zero << zero << kIso
                              << QStringLiteral("%1: с 03.03.2024 г. по %2 г.")
                                     .arg(QString::fromUtf8(n.name), QLatin1String(n.to))
                              << range("2024-03-03", n.beforeIso) << days(sunday, n.toDay);
    }
    // The delimiters and the order of the parts come from the format alone: 29 February is written
    // as #02/29/2024#. Neither backend of the test reads such literals, so the description and the
    // SQL are what matter, see the query below.
    QTest::newRow("date literal between hashes")
        << sunday << int(emdEqual) << QDate(2024, 2, 29) << zero << QStringLiteral("#mm/dd/yyyy#")
        << "равно 29.02.2024 г."
        << "(d>=#02/29/2024#) and (d<#03/01/2024#)" << days(QDate(2024, 2, 29), QDate(2024, 2, 29));
    QTest::newRow("mode out of range") << sunday << kDateEqModeCount << zero << zero << kIso << ""
                                       << "" << QList<int>();
}

void TestFilterItems::datePeriodsAtMonthEndsLeapDaysAndWeeks()
{
    QFETCH(QDate, today);
    QFETCH(int, mode);
    QFETCH(QDate, value1);
    QFETCH(QDate, value2);
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(QString, sql);
    QFETCH(QList<int>, ids);

    // This replaces the date set by init() and has to come before the texts are asked for, since
    // the relative modes work out their period from it.
    SetKDFTodayOverride(today);
    m_filter->SetDateFormatWhere(format);
    auto *item = add<TKDFDateItem>(*m_filter, "d");
    // Here the design properties are set and ResetState() copies them into the run-time state,
    // unlike in itemConditions(), where the run-time values are set directly.
    item->SetCompareMode(TDateEqMode(mode));
    item->SetValue_1(value1);
    item->SetValue_2(value2);
    item->ResetState();
    // This has to follow ResetState(), which has just replaced the run-time switch by the design
    // value of Active. The test does not set that property, so the item must be switched on again.
    item->SetCurActive(true);
    QCOMPARE(item->GetText(), text);
    QCOMPARE(item->GetWhere(), sql);
    if (!sql.isEmpty())
        QCOMPARE(idsOfQuery(m_conn.get(), sql), ids);
}

void TestFilterItems::dateLiteralFormatThatIsNoDateIsRefused()
{
    // A date format from the connection settings that would write more than a date.
    auto *item = add<TKDFDateItem>(*m_filter, "d");
    // A mode that has to write a literal: with one that needs none, such as emdNull, the format
    // would not come into play.
    item->SetCurCompareMode(emdCurrentDay);
    for (const QString &format : { QStringLiteral("'yyyy-mm-dd'' OR ''1''=''1'"),
             QStringLiteral("yyyy OR 1=1"), QStringLiteral("'yyyy\"'\"'") }) {
        m_filter->SetDateFormatWhere(format);
        // A bad format is accepted by the setter and refused when the condition is built, so
        // callers of GetWhere() must expect the exception.
        QVERIFY_THROWS_EXCEPTION(EKDbFilterError, item->GetWhere());
    }
    // The check looks at the form of the format and not at one fixed spelling: another order of
    // day, month and year with dots is accepted. The item also recovers from the refusals before
    // and writes its condition as usual.
    m_filter->SetDateFormatWhere(QStringLiteral("'dd.mm.yyyy'"));
    QCOMPARE(item->GetWhere(), QStringLiteral("(d>='03.03.2024') and (d<'04.03.2024')"));
}

// ---- names -----------------------------------------------------------------------------------

void TestFilterItems::fieldsOutsideTheDataSetAreRefused_data()
{
    // Apart from "salary", the names contain the real field "n" with something added. A field name
    // has to match as a whole; finding a known name inside it is not enough.
    QTest::addColumn<QString>("field");
    QTest::newRow("unknown field") << "salary";
    QTest::newRow("a calculated expression") << "n) OR (1=1";
    QTest::newRow("a comment") << "n--";
    QTest::newRow("quoted") << "\"n\"";
    QTest::newRow("with a space") << "n n";
}

void TestFilterItems::fieldsOutsideTheDataSetAreRefused()
{
    QFETCH(QString, field);
    auto *item = add<TKDFIntegerItem>(*m_filter, "n");
    // SetFieldName() takes the unknown name without complaint. It is refused when the condition is
    // built, before it can become part of a statement.
    item->SetFieldName(field);
    // An item that is switched off returns an empty condition without looking at its field, and
    // the exception expected below would not come.
    item->SetCurActive(true);
    QVERIFY_THROWS_EXCEPTION(EKDbFilterError, item->GetWhere());
    // The text still says what the item holds.
    QCOMPARE(item->GetText(), QStringLiteral("равно 0"));
}

// ---- state -----------------------------------------------------------------------------------

void TestFilterItems::stateCopiesAndTheSettingsFile()
{
    // Given a string item with design values, its run-time state starts from them, a stored
    // copy takes it back, and the settings file keeps it under the item's own keys.
    auto *item = add<TKDFStringItem>(*m_filter, "s");
    // add() has switched the run-time state on. Switching it off first makes the check of
    // CurActive() after ResetState() show that the design value was really copied.
    item->SetCurActive(false);
    item->SetActive(true);
    item->SetInvert(true);
    item->SetOperation(loOr);
    item->SetCompareMode(emsBegin);
    item->SetValue(QStringLiteral("Ив"));
    item->ResetState();
    QVERIFY(item->CurActive());
    QVERIFY(item->CurInverted());
    QCOMPARE(item->CurOperation(), loOr);
    QCOMPARE(item->CurCompareMode(), int(emsBegin));
    QCOMPARE(item->CurValue(), QStringLiteral("Ив"));

    // StoreState() keeps a copy of the run-time state inside the item. The three changes after it
    // touch the value, the mode and the switch, so that RestoreState() has something to take back
    // in each of them.
    item->StoreState();
    item->SetCurValue(QStringLiteral("Пе"));
    item->SetCurCompareMode(emsEqual);
    item->SetCurActive(false);
    item->RestoreState();
    QVERIFY(item->CurActive());
    QCOMPARE(item->CurValue(), QStringLiteral("Ив"));
    QCOMPARE(item->CurCompareMode(), int(emsBegin));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("state.ini"));
    // The quote, the semicolon and the brackets have a meaning in many ini files. The value has to
    // come back from the file unchanged.
    item->SetCurValue(QStringLiteral("O'Neil; [x]"));
    item->SetCurCaseSensitive(true);
    {
        // The writer lives in a block of its own and calls UpdateFile() before it ends. The next
        // block opens the file afresh and so reads what is on disk, not what the first object had
        // in memory.
        TKIniFile ini(file);
        item->SaveToIni(ini, QStringLiteral("FILTER_T.FX"));
        ini.UpdateFile();
    }
    {
        TKIniFile ini(file);
        QCOMPARE(ini.ReadString("FILTER_T.FX", "KDbFilter_s_FieldName", ""), QStringLiteral("s"));
        // The switch, the operator and the mode are stored as numbers: loOr as 1 and emsBegin as
        // 3. Changing the order of these enumerations would change the meaning of settings files
        // already written.
        QCOMPARE(ini.ReadString("FILTER_T.FX", "KDbFilter_s_Active", ""), QStringLiteral("1"));
        QCOMPARE(
            ini.ReadString("FILTER_T.FX", "KDbFilter_s_LogicalOperator", ""), QStringLiteral("1"));
        QCOMPARE(ini.ReadString("FILTER_T.FX", "KDbFilter_s_CompareMode", ""), QStringLiteral("3"));
    }
    // Back to the design values, so that the value found after LoadFromIni() can only have come
    // from the file.
    item->ResetState();
    QCOMPARE(item->CurValue(), QStringLiteral("Ив"));
    {
        TKIniFile ini(file);
        item->LoadFromIni(ini, QStringLiteral("FILTER_T.FX"));
    }
    QCOMPARE(item->CurValue(), QStringLiteral("O'Neil; [x]"));
    QVERIFY(item->CurCaseSensitive());
    QCOMPARE(item->CurOperation(), loOr);

    // A section without the keys gives the design values; a field name read back is never used.
    {
        TKIniFile ini(file);
        ini.WriteString("FILTER_T.FX", "KDbFilter_s_FieldName", "salary");
        ini.UpdateFile();
        item->LoadFromIni(ini, QStringLiteral("OTHER"));
    }
    // Before this load the item held "O'Neil; [x]". A section without its keys does not leave that
    // value in place but returns the item to its design value.
    QCOMPARE(item->CurValue(), QStringLiteral("Ив"));
    QCOMPARE(item->FieldName(), QStringLiteral("s"));
}

void TestFilterItems::int64ValuesReadHexadecimal()
{
    auto *item = add<TKDFInt64Item>(*m_filter, "big");
    item->SetValue_1(7);
    item->SetValue_2(8);
    QTemporaryDir dir;
    TKIniFile ini(dir.filePath(QStringLiteral("x.ini")));
    // 0x12A05F200 is 5000000000, again more than 32 bits. The values are read from the object that
    // wrote them, so no UpdateFile() is needed.
    ini.WriteString("S", "KDbFilter_big_Value_1", "0x12A05F200");
    // Text that is no number falls back to the design value of this field, 8, and not to 0. The
    // other value is read independently of it.
    ini.WriteString("S", "KDbFilter_big_Value_2", "много");
    item->LoadFromIni(ini, QStringLiteral("S"));
    QCOMPARE(item->CurValue1(), Q_INT64_C(5000000000));
    QCOMPARE(item->CurValue2(), Q_INT64_C(8));
}

// ---- lookup items ------------------------------------------------------------------------------

void TestFilterItems::stringListKeys()
{
    auto *item = add<TKDFStringListItem>(*m_filter, "k");
    item->SetStrings({ QStringLiteral("Администратор"), QStringLiteral("Полный доступ"),
        QStringLiteral("Редактор"), QStringLiteral("Просмотр") });
    // No default keys: every entry.
    item->ResetState();
    QCOMPARE(item->CurKeys(), QStringLiteral("0,1,2,3"));
    // 7 and -1 are no codes of the four entries and "abc" is no number, so "3,1" remains, in the
    // order given and without the blanks.
    item->SetKeyValues(QStringLiteral("3, 7, -1, abc, 1"));
    item->ResetState();
    QCOMPARE(item->CurKeys(), QStringLiteral("3,1"));
    QVERIFY(item->IsReady());
    QTemporaryDir dir;
    TKIniFile ini(dir.filePath(QStringLiteral("x.ini")));
    // Without the key the defaults stand; a stored list is validated.
    item->SetCurKeys(QString());
    item->LoadFromIni(ini, QStringLiteral("S"));
    QCOMPARE(item->CurKeys(), QStringLiteral("3,1"));
    ini.WriteString("S", "KDbFilter_k_Value_1", "2,x,9,0");
    item->LoadFromIni(ini, QStringLiteral("S"));
    QCOMPARE(item->CurKeys(), QStringLiteral("2,0"));
    // A key that is present but empty is not the same as a missing one: it stands for a choice of
    // nothing that was saved, and the defaults must not replace it. With no entry chosen the item
    // is not ready.
    ini.WriteString("S", "KDbFilter_k_Value_1", "");
    item->LoadFromIni(ini, QStringLiteral("S"));
    QCOMPARE(item->CurKeys(), QString());
    QVERIFY(!item->IsReady());
}

void TestFilterItems::listLinkDefaultSelection_data()
{
    // "selection" is the default selection: "*" takes every record, an empty string none, and
    // anything else serves as a filter expression on the lookup table. "keyValues" are fixed
    // default keys.
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("keyValues");
    QTest::addColumn<QString>("keys");
    QTest::newRow("every record") << "*"
                                  << ""
                                  << "1,2,3,4,5,6,7";
    QTest::newRow("visible ones") << "visible=1"
                                  << ""
                                  << "1,2,4,6,7";
    QTest::newRow("no selection") << ""
                                  << ""
                                  << "";
    // Fixed keys win over the selection. 11 has no record and "x" is no number, so they go, but 5
    // and 3 stay although both records are hidden: the expression visible=1 is not applied to
    // them.
    QTest::newRow("key values first") << "visible=1"
                                      << "5, 3, 11, x"
                                      << "5,3";
}

void TestFilterItems::listLinkDefaultSelection()
{
    QFETCH(QString, selection);
    QFETCH(QString, keyValues);
    QFETCH(QString, keys);
    // The application keeps a filter of its own on the table: "*" still means every record.
    m_lk->SetFilter(QStringLiteral("id<3"));
    m_lk->SetFiltered(true);
    auto *item = addLink<TKDFListLinkItem>(*m_filter, "k", m_lk);
    item->SetDefaultSelection(selection);
    item->SetKeyValues(keyValues);
    item->ResetState();
    QCOMPARE(item->CurKeys(), keys);
    QCOMPARE(m_lk->Filter(), QStringLiteral("id<3"));
    QVERIFY(m_lk->Filtered());
    // The filter of the application is still in effect and not merely still stored: id<3 leaves
    // the records 1 and 2. To find key 7, the item had to look past it for a while.
    QCOMPARE(m_lk->RecordCount(), 2);
}

void TestFilterItems::listLinkLeavesItsTableAsItFoundIt()
{
    // Given the table filtered by the application and positioned on a record, every operation
    // of the list item leaves its filter, filtered flag and position as they were.
    m_lk->SetFilter(QStringLiteral("visible=0"));
    m_lk->SetFiltered(true);
    // The last record and not the first, so that an item that simply returned to the start of the
    // table would be noticed. Hidden are 3 and 5, and with the order by id the last one is 5.
    m_lk->Last();
    const int position = m_lk->FieldByName(QStringLiteral("id"))->AsInteger();
    QCOMPARE(position, 5);
    auto *item = addLink<TKDFListLinkItem>(*m_filter, "k", m_lk);
    item->SetDefaultSelection(QStringLiteral("visible=1"));
    item->SetActive(true);
    item->ResetState();
    // These keys all lie outside the application's filter visible=0, which shows that the item
    // reads the table through its own selection. The same holds for the validation and the names
    // below.
    QCOMPARE(item->CurKeys(), QStringLiteral("1,2,4,6,7"));
    item->SetCurKeys(item->ValidateKeys(QStringLiteral("1,2,9")));
    QCOMPARE(item->CurKeys(), QStringLiteral("1,2"));
    QCOMPARE(item->GetText(), QStringLiteral("Водитель; Грузчик"));
    QCOMPARE(m_lk->Filter(), QStringLiteral("visible=0"));
    QVERIFY(m_lk->Filtered());
    QCOMPARE(m_lk->FieldByName(QStringLiteral("id"))->AsInteger(), position);
    // Disabling the controls has to be paired with enabling them. A call left over would keep
    // attached views from following the table.
    QVERIFY(!m_lk->ControlsDisabled());

    // An invalid default selection is reported with the item's names and the table restored.
    item->SetDefaultSelection(QStringLiteral("visible = = 1"));
    try {
        item->ResetState();
        QFAIL("no error");
    } catch (const EKDbFilterError &e) {
        // The message names the filter, the item and the property with its value. Just the
        // beginning is compared; what follows it is not fixed by this test.
        QVERIFY2(e.message().startsWith(
                     QStringLiteral("Некорректное значение фильтра значений \"по-умолчанию\"!\n"
                                    "KDbFilter.KDbFilter_k.DefaultSelection = 'visible = = 1'.\n")),
            qPrintable(e.message()));
    }
    // The restoring must also happen when the selection fails halfway, so the filter, the flag,
    // the position and the controls are checked a second time after the exception.
    QCOMPARE(m_lk->Filter(), QStringLiteral("visible=0"));
    QVERIFY(m_lk->Filtered());
    QCOMPARE(m_lk->FieldByName(QStringLiteral("id"))->AsInteger(), position);
    QVERIFY(!m_lk->ControlsDisabled());
}

void TestFilterItems::listLinkKeyValidation()
{
    auto *item = addLink<TKDFListLinkItem>(*m_filter, "k", m_lk);
    item->SetActive(true);
    // Open: keys without a record go.
    QCOMPARE(item->ValidateKeys(QStringLiteral("3, 12, abc ,7")), QStringLiteral("3,7"));
    // Closed: only the pieces that are not integers go.
    m_lk->Close();
    // With the table closed nobody can tell whether 12 has a record, so it is kept. Dropping
    // unknown keys here would lose a saved choice each time the table is opened late.
    QCOMPARE(item->ValidateKeys(QStringLiteral("3,abc,7,12")), QStringLiteral("3,7,12"));
    QTemporaryDir dir;
    TKIniFile ini(dir.filePath(QStringLiteral("x.ini")));
    ini.WriteString("S", "KDbFilter_k_Value_1", "3,abc,7");
    item->LoadFromIni(ini, QStringLiteral("S"));
    QCOMPARE(item->CurKeys(), QStringLiteral("3,7"));
    // There are keys, but readiness also needs an open table: the same item is ready again after
    // Open() below, without any other change.
    QVERIFY(!item->IsReady());
    // Without the table the names cannot be read: the text of no entry.
    QCOMPARE(item->GetText(), QStringLiteral("значение не задано (null)"));
    m_lk->Open();
    QVERIFY(item->IsReady());
    // A key whose record goes later shows the error text in the description.
    m_conn->Execute(QStringLiteral("INSERT INTO lk VALUES (9, 'Временный', 1)"));
    // The open table holds the records it read earlier, so a change made by a direct statement
    // becomes visible to the item after Requery().
    m_lk->Requery();
    // Validated while record 9 exists, so the key is accepted and stays first in the order given.
    item->SetCurKeys(item->ValidateKeys(QStringLiteral("9,1")));
    QCOMPARE(item->CurKeys(), QStringLiteral("9,1"));
    // The deletion is needed twice: for the missing name below and to give the later tests their
    // seven records back, since the table is shared.
    m_conn->Execute(QStringLiteral("DELETE FROM lk WHERE id=9"));
    m_lk->Requery();
    // GetText() does not validate again. Key 9 keeps its place in the list and shows the error
    // there, while key 1 still shows its name.
    QCOMPARE(item->GetText(), QStringLiteral("ОШИБКА! Запись с id=9 не найдена!; Водитель"));
}

void TestFilterItems::linkItemPropertyChecks()
{
    auto *item = addLink<TKDFComboLinkItem>(*m_filter, "k", m_lk);
    try {
        item->SetKeyField(QStringLiteral("code"));
        QFAIL("no error");
    } catch (const EKDbFilterError &e) {
        QCOMPARE(e.message(),
            QStringLiteral("В наборе данных \"lk\" поле с именем \"code\" не найдено!"));
    }
    // The refused name has not replaced the old one: the setter checks first and assigns
    // afterwards.
    QCOMPARE(item->KeyField(), QStringLiteral("id"));
    // One unknown name refuses the whole list. "name" exists and "title" does not, and the old
    // list of two fields stays complete.
    QVERIFY_THROWS_EXCEPTION(EKDbFilterError, item->SetLookupFields(QStringLiteral("name; title")));
    QCOMPARE(item->LookupFields(), QStringLiteral("name;visible"));
    // Index 1 is valid for two fields. When the list shrinks to one field it would point past the
    // end, so the setter of the fields puts it back to 0.
    item->SetLookupFieldIndex(1);
    item->SetLookupFields(QStringLiteral("name"));
    QCOMPARE(item->LookupFieldIndex(), 0);
    QCOMPARE(item->ShownLookupCount(), 1);
    // Names that belonged to a data set mean nothing without it, so they are cleared together with
    // it. Setting a data set again does not bring them back.
    item->SetLookupDataSet(nullptr);
    QCOMPARE(item->KeyField(), QString());
    QCOMPARE(item->LookupFields(), QString());
    QCOMPARE(item->LookupCaptions(), QString());
    try {
        item->CheckLookup();
        QFAIL("no error");
    } catch (const EKDbFilterError &e) {
        QCOMPARE(e.message(), QStringLiteral("ОШИБКА! Не определено свойство LookupDataSet!"));
    }
    item->SetLookupDataSet(m_lk);
    // CheckLookup() tells a data set that is missing from one that is closed. The key field is
    // still empty at this point, and yet the closed table is what gets reported.
    m_lk->Close();
    try {
        item->CheckLookup();
        QFAIL("no error");
    } catch (const EKDbFilterError &e) {
        QCOMPARE(e.message(), QStringLiteral("ОШИБКА! Нет доступа к LookupDataSet!"));
    }
    // Editing a lookup item checks its table before anything else.
    QVERIFY_THROWS_EXCEPTION(EKDbFilterError, item->Edit(0, 0));
    m_lk->Open();

    // A destroyed table is forgotten.
    auto *other = new TKTable;
    other->setObjectName(QStringLiteral("other"));
    // The item takes the data set without owning it and has to notice when it is destroyed.
    // Otherwise LookupDataSet() would hand out a pointer to freed memory after the delete.
    item->SetLookupDataSet(other);
    delete other;
    QCOMPARE(item->LookupDataSet(), nullptr);
}

void TestFilterItems::keysDelimiterMustHaveACharacter()
{
    auto *item = addLink<TKDFListLinkItem>(*m_filter, "k", m_lk);
    // The letter is cut off and "; " remains. A delimiter made of letters or digits could not be
    // told apart from the keys.
    item->SetKeysDelimiter(QStringLiteral("; x"));
    QCOMPARE(item->KeysDelimiter(), QStringLiteral("; "));
    // The keys are given in the form the new delimiter expects. With the comma they would have
    // been one piece, "1; 2", which is no integer.
    item->SetCurKeys(QStringLiteral("1; 2"));
    // Split at ";", joined with "; ": fine for the text; the SQL is written with "," anyway.
    QCOMPARE(item->GetText(), QStringLiteral("Водитель; Грузчик"));
    QCOMPARE(item->GetWhere(), QStringLiteral("k IN (1,2)"));
    // An empty or blank delimiter leaves nothing to split at. The setter lets it pass and the
    // error comes when the condition is asked for, so each value is set and tried in turn.
    for (const QString &delimiter : { QString(), QStringLiteral("  ") }) {
        item->SetKeysDelimiter(delimiter);
        try {
            item->GetWhere();
            QFAIL("no error");
        } catch (const EKDbFilterError &e) {
            QCOMPARE(e.message(),
                QStringLiteral("Не определено или некорректное значение свойства KeysDelimiter!"));
        }
    }
}

void TestFilterItems::comboLinkDefaultKey()
{
    auto *item = addLink<TKDFComboLinkItem>(*m_filter, "k", m_lk);
    item->SetActive(true);
    // A new item has no key yet: -1, the value for "no entry". The default key takes effect with
    // ResetState().
    QCOMPARE(item->CurKey(), -1);
    item->SetKeyValue(4);
    item->ResetState();
    QCOMPARE(item->CurKey(), 4);
    // The key has no record: the record named by LookupValue.
    item->SetKeyValue(40);
    // The default key is tried first, and as 40 has no record, the name is searched for and found
    // in record 5. The name helps when the ids differ between databases.
    item->SetLookupValue(QStringLiteral("Повар"));
    item->ResetState();
    QCOMPARE(item->CurKey(), 5);
    // The single-key items leave the table on the record they last located.
    QCOMPARE(m_lk->FieldByName(QStringLiteral("id"))->AsInteger(), 5);
    // Neither the key 40 nor this name has a record, so the item falls back to "no entry" and does
    // not keep the 5 found before.
    item->SetLookupValue(QStringLiteral("Пекарь"));
    item->ResetState();
    QCOMPARE(item->CurKey(), -1);
    QCOMPARE(item->GetText(), QStringLiteral("значение не задано (null)"));
    QTemporaryDir dir;
    TKIniFile ini(dir.filePath(QStringLiteral("x.ini")));
    ini.WriteString("S", "KDbFilter_k_Value_1", "77");
    item->LoadFromIni(ini, QStringLiteral("S"));
    // Read as stored, not checked against the table.
    QCOMPARE(item->CurKey(), 77);
}

void TestFilterItems::procLinkSelection()
{
    auto *item = addLink<TKDFProcLinkItem>(*m_filter, "k", m_lk);
    // The table is open, but this item can choose a record through the application's handler
    // alone. Without one it is not ready, and SelectKey() raises an error.
    QVERIFY(!item->IsReady());
    QVERIFY_THROWS_EXCEPTION(EKDbFilterError, item->SelectKey(nullptr));
    int asked = 0;
    // The handler gets the current working key by reference and changes it: no key becomes 6, any
    // other goes up by one. "complete" says whether the choice was confirmed, and it is false from
    // the third call on, which plays a user who cancels.
    item->OnSelectKeyValue = [&asked](TKDFItem *, int &key, bool &complete) {
        ++asked;
        key = key < 0 ? 6 : key + 1;
        complete = asked < 3;
    };
    QVERIFY(item->IsReady());
    item->SetCurKey(2);
    // With ForceSelect the choice runs as soon as the editor is requested.
    item->CheckLookup();
    // CheckLookup() has called the handler once: it started from the run-time key 2 and returned 3
    // as the working key.
    QCOMPARE(asked, 1);
    QCOMPARE(item->WorkKey(), 3);
    QPushButton button;
    // The second call goes from 3 to 4, and the button passed in takes the name of record 4 as its
    // caption.
    item->SelectKey(&button);
    QCOMPARE(item->WorkKey(), 4);
    QCOMPARE(button.text(), QStringLiteral("Охранник"));
    // Not completed: the working key stays.
    item->SelectKey(&button);
    QCOMPARE(item->WorkKey(), 4);
    // The choice so far has changed the working key alone. The run-time key, from which the
    // condition is built, still has the value from before the editing.
    QCOMPARE(item->CurKey(), 2);
    item->SetKeyValue(7);
    item->ResetState();
    QCOMPARE(item->CurKey(), 7);
    // As in the combo item, a default key without a record leads to "no entry"; 7 above has a
    // record and is taken as it is.
    item->SetKeyValue(70);
    item->ResetState();
    QCOMPARE(item->CurKey(), -1);
}

void TestFilterItems::lookupTextErrors()
{
    auto *item = addLink<TKDFComboLinkItem>(*m_filter, "k", m_lk);
    QString text;
    // The arguments are the index of the lookup field, the key and the text. The result says
    // whether the text is a real description; on failure the same variable holds the error
    // message. The key -1 succeeds, since "no entry" is a valid state.
    QVERIFY(item->LookupText(0, -1, text));
    QCOMPARE(text, QStringLiteral("значение не задано (null)"));
    QVERIFY(!item->LookupText(0, 12, text));
    QCOMPARE(text, QStringLiteral("ОШИБКА! Запись с id=12 не найдена!"));
    // The item has two lookup fields, so index 5 names none. The record 1 exists, and the message
    // is about the field and not about the key.
    QVERIFY(!item->LookupText(5, 1, text));
    QCOMPARE(text, QStringLiteral("ОШИБКА! Не определено свойство LookupFieldName[5]!"));
    QVERIFY(item->LookupText(1, 3, text));
    QCOMPARE(text, QStringLiteral("0"));
    // From here on one requirement after the other is taken away, an open table, the key field and
    // the data set, each with its own message. The table is opened again before the next step, or
    // the closed table could be reported in place of the empty key field.
    m_lk->Close();
    QVERIFY(!item->LookupText(0, 1, text));
    QCOMPARE(text, QStringLiteral("ОШИБКА! Нет доступа к LookupDataSet!"));
    m_lk->Open();
    item->SetKeyField(QString());
    QVERIFY(!item->LookupText(0, 1, text));
    QCOMPARE(text, QStringLiteral("ОШИБКА! Не определено свойство KeyField!"));
    item->SetLookupDataSet(nullptr);
    QVERIFY(!item->LookupText(0, 1, text));
    QCOMPARE(text, QStringLiteral("ОШИБКА! Не определено свойство LookupDataSet!"));
}

KADRIX_DB_TEST_MAIN(TestFilterItems)
#include "tst_filteritems.moc"
