// The SQL helpers: helper queries, values in SQL text, keeping the current record across a
// reopen, the composed SQL of the filtered open, counting and deleting, lists and the quick
// search — on SQLite and on PostgreSQL.

#include "DataSetTools.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"

#include "AppHelpers.h"
#include "ModalAnswerer.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QRegularExpression>
#include <libpq-fe.h>
#include <limits>

namespace {

// Exercises the SQL helper functions on a live database and checks what they return, what text
// they compose and what they report. Before a test runs, a test database is created, a connection
// is opened to it and an error handler with a recording channel is installed; afterwards these are
// taken down in reverse order. Tests fill tables through exec and createEmployees, call helpers on
// the shared connection, then read back rows, dataset state or recorded reports. Some failures
// surface as exceptions, others as a false or zero result together with one report.
QString connectionStringOf(const KTest::TestDatabase &db)
{
    if (db.backend() == KTest::Backend::SQLite)
        return KConnStr::Build({ { QStringLiteral("Provider"), QStringLiteral("SQLite") },
            { QStringLiteral("Data Source"), db.sqlitePath() } });
    QList<KConnStr::TItem> items { { QStringLiteral("Provider"), QStringLiteral("PostgreSQL") } };
    char *err = nullptr;
    // The result is an array that ends with an entry whose keyword is null, or a null pointer when
    // the text cannot be parsed; the loop below then runs zero times. The temporary made by toUtf8
    // lives until the call is over, and the returned array has its own memory.
    PQconninfoOption *opts = PQconninfoParse(db.pgConnInfo().toUtf8().constData(), &err);
    // Pairs of a libpq keyword and the key that the program's connection string uses for it, so
    // dbname=test turns into Database=test. Options outside this list are not carried over.
    const QList<QPair<QByteArray, QString>> keys
        = { { "host", QStringLiteral("Host") }, { "port", QStringLiteral("Port") },
              { "dbname", QStringLiteral("Database") }, { "user", QStringLiteral("User ID") } };
    // The comparison of QByteArray with a char pointer is by content, not by address. Options that
    // are unset or empty are skipped, so they do not appear in the built string as empty items.
    for (PQconninfoOption *o = opts; o && o->keyword; ++o)
        for (const auto &k : keys)
            if (k.first == o->keyword && o->val && *o->val)
                items << KConnStr::TItem { k.second, QString::fromUtf8(o->val) };
    // Both buffers were allocated by libpq and have to be released by its own functions.
    // PQconninfoFree accepts the null pointer of a failed parse, and the values used above have
    // already been copied into QString.
    PQconninfoFree(opts);
    if (err)
        PQfreemem(err);
    return KConnStr::Build(items);
}

// Records every report of the error dispatcher.
class TRecordingChannel : public TCustomExceptChannel
{
public:
    using TCustomExceptChannel::TCustomExceptChannel;
    int channelKind() const override { return eckDialogs; }
    // Keeps a copy of the report, so a test can read its fields after the helper has returned.
    void handleExcept(const KExceptRecord &record) override { records << record; }
    QList<KExceptRecord> records;
};

// Filter component under the test's control. The condition is set directly, while Activate counts
// its calls and notes whether the busy counter was suspended at that moment. It becomes active on
// the first call, so a later open with the same object finds it active already.
class TFakeFilter : public IKDbFilterSource
{
public:
    QString condition;
    bool active = false;
    int activations = 0;
    bool waitSuspendedWhileActivating = false;
    bool Active() const override { return active; }
    void Activate() override
    {
        ++activations;
        waitSuspendedWhileActivating = IsNotWait();
        active = true;
    }
    QString SqlCondition() const override { return condition; }
};

// Order component whose text is set directly. The flag starts false, so a test can tell from it
// whether the open activated the component.
class TFakeOrder : public IKDbOrderSource
{
public:
    QString order;
    bool active = false;
    bool Active() const override { return active; }
    void Activate() override { active = true; }
    QString OrderText() const override { return order; }
};

} // namespace

class TestSqlHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each test function, and around each data row where a
    // function has them. Tests therefore create their tables again in every row and must not rely
    // on what an earlier row stored.
    void init();
    void cleanup();

    void helperQueriesHaveUniqueNames();
    void failedOpenQueryRaisesAndLeavesNothing();
    void sqlTextCutsBeforeDoubling_data();
    void sqlTextCutsBeforeDoubling();
    void valueConversions();
    void quotedTextStaysOneLiteral_data();
    void quotedTextStaysOneLiteral();
    void floatLiteralsArePlainDecimal_data();
    void floatLiteralsArePlainDecimal();
    void floatLiteralRefusesNonFiniteValues_data();
    void floatLiteralRefusesNonFiniteValues();
    void dateLiterals_data();
    void dateLiterals();
    void dateLiteralsSelectTheRightRows_data();
    void dateLiteralsSelectTheRightRows();
    void reopenKeepsTheCurrentKey_data();
    void reopenKeepsTheCurrentKey();
    void openingWithoutDataSetRaises();
    void bindRefusesForeignClasses();
    void lookupDataSetsOpenFirst();
    void lookupCyclesDoNotRecurse();
    void failedLookupStopsTheOpen();
    void filteredOpenComposesSql_data();
    void filteredOpenComposesSql();
    void filteredReopenKeepsTheCurrentKey();
    void recordCountAndItsFailure();
    void deleteWhereAsksOnlyWhenRowsMatch_data();
    void deleteWhereAsksOnlyWhenRowsMatch();
    void deleteWhereReportsARefusedDelete();
    void fillStringsFromQuery_data();
    void fillStringsFromQuery();
    void frequentValuesFillAComboBox();
    void searchFilterTerms_data();
    void searchFilterTerms();

private:
    void exec(const QString &sql);
    void createEmployees(int rows);
    // Members are destroyed in reverse order of declaration, so even without cleanup the handler
    // would go first, then the connection, and the database last.
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TExceptHandler> m_handler;
    TRecordingChannel *m_reports = nullptr; // owned by m_handler
};

// The database is checked first, because the connection string is built from its settings. The
// channel is added before the handler is installed, so the very first report is already recorded.
void TestSqlHelpers::init()
{
    m_db = std::make_unique<KTest::TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    m_conn = std::make_unique<TKConnection>();
    m_conn->SetConnectionString(connectionStringOf(*m_db));
    m_conn->Open();
    m_handler = std::make_unique<TExceptHandler>();
    m_reports = new TRecordingChannel(m_handler.get());
    m_handler->AddChannel(m_reports, 0, true);
    InstallExceptHandler(m_handler.get());
}

// The handler is uninstalled before it is destroyed, so the dispatcher is not left with a dangling
// pointer. Destroying it also deletes the channel, hence the reset of m_reports. The connection
// goes before the database it is connected to.
void TestSqlHelpers::cleanup()
{
    RemoveExceptHandler();
    m_handler.reset();
    m_reports = nullptr;
    m_conn.reset();
    m_db.reset();
}

// Setup statements go straight to the connection instead of through ExecCommand, so preparing a
// test does not depend on a helper under test.
void TestSqlHelpers::exec(const QString &sql)
{
    m_conn->Execute(sql);
}

// Creates four posts and the given number of employees by fixed formulas: employee i takes name (i
// - 1) % 5, salary 1000 + i, birthday 1 January 1980 plus i days and post 1 + i % 4. Employee 4 is
// thus O'Brien with salary 1004, born on 5 January, in post 1. Expected counts and ids in many
// tests are worked out from these formulas, so changing one of them means recalculating those.
void TestSqlHelpers::createEmployees(int rows)
{
    exec("CREATE TABLE posts (id INTEGER PRIMARY KEY, name VARCHAR(64))");
    exec("INSERT INTO posts VALUES (1, 'Водитель')");
    exec("INSERT INTO posts VALUES (2, 'Грузчик')");
    exec("INSERT INTO posts VALUES (3, 'Старший грузчик')");
    exec("INSERT INTO posts VALUES (4, 'Кладовщик')");
    exec("CREATE TABLE employees (id INTEGER PRIMARY KEY, fio VARCHAR(128), "
         "salary DOUBLE PRECISION, birthday DATE, id_posts INTEGER)");
    static const char *names[]
        = { "Иванов Иван", "Иванова Анна", "Петров Пётр", "O'Brien Шон", "Сидоров Илья" };
    // One transaction around the loop avoids a separate commit for each inserted row.
    m_conn->BeginTrans();
    for (int i = 1; i <= rows; ++i)
        m_conn->Execute("INSERT INTO employees VALUES (?, ?, ?, ?, ?)", kHelperTimeout,
            { i, QString::fromUtf8(names[(i - 1) % 5]), 1000.0 + i, QDate(1980, 1, 1).addDays(i),
                1 + (i % 4) });
    m_conn->CommitTrans();
}

void TestSqlHelpers::helperQueriesHaveUniqueNames()
{
    // Given two helper queries opened one right after the other (within the same second),
    // their names differ and follow "query_<GUID with underscores>".
    const QRegularExpression pattern(
        "^query_[0-9A-Fa-f]{8}_[0-9A-Fa-f]{4}_[0-9A-Fa-f]{4}_[0-9A-Fa-f]{4}_[0-9A-Fa-f]{12}$");
    // Helper queries are children of the connection. Comparing the child count before and after
    // shows whether freeing a query really removed it or left it to live as long as the
    // connection.
    const int childrenBefore = int(m_conn->children().size());
    TKQuery *a = OpenQuery(m_conn.get(), "select 1", kHelperTimeout);
    TKQuery *b = OpenQuery(m_conn.get(), "select 2", kHelperTimeout);
    QVERIFY(a->objectName() != b->objectName());
    QVERIFY2(pattern.match(a->objectName()).hasMatch(), qPrintable(a->objectName()));
    QVERIFY2(pattern.match(b->objectName()).hasMatch(), qPrintable(b->objectName()));
    QCOMPARE(a->parent(), m_conn.get());
    QVERIFY(QueryHasRows(a));
    QCOMPARE(a->Field(0)->AsInteger(), 1);
    FreeQuery(a);
    FreeQuery(b);
    // Null is accepted by FreeQuery and counts as not active for QueryActive, so a caller can
    // release a query that was never opened without testing the pointer.
    FreeQuery(nullptr);
    QCOMPARE(int(m_conn->children().size()), childrenBefore);
    QVERIFY(!QueryActive(nullptr));

    // A name passed as the last argument is used as it stands, without the prefix and GUID of the
    // generated ones.
    TKQuery *named = OpenQuery(m_conn.get(), "select 3", kHelperTimeout, "qCount");
    QCOMPARE(named->objectName(), QStringLiteral("qCount"));
    QString sql;
    QVERIFY(GetComponentSql(named, sql));
    QCOMPARE(sql, QStringLiteral("select 3"));
    // A connection is a component without SQL text of its own, so the function answers false for
    // it.
    QVERIFY(!GetComponentSql(m_conn.get(), sql));
    FreeQuery(named);

    const QString e1 = HelperComponentName("exec");
    const QString e2 = HelperComponentName("exec");
    QVERIFY(e1 != e2);
    QVERIFY(e1.startsWith("exec_") && !e1.contains(u'-') && !e1.contains(u'{'));
    // ExecCommand cleans up after itself: the child count is back at its starting value although
    // the caller has nothing to free.
    QVERIFY(ExecCommand(m_conn.get(), "CREATE TABLE t (id INTEGER)", kHelperTimeout));
    QCOMPARE(int(m_conn->children().size()), childrenBefore);
}

// Both helpers pass the database error on as an exception. The caller gets no pointer to free in
// that case, so the component made for the statement has to be gone already, which the child count
// confirms.
void TestSqlHelpers::failedOpenQueryRaisesAndLeavesNothing()
{
    const int childrenBefore = int(m_conn->children().size());
    QVERIFY_THROWS_EXCEPTION(
        EDatabaseError, OpenQuery(m_conn.get(), "select * from missing", kHelperTimeout));
    QVERIFY_THROWS_EXCEPTION(
        EDatabaseError, ExecCommand(m_conn.get(), "delete from missing", kHelperTimeout));
    QCOMPARE(int(m_conn->children().size()), childrenBefore);
}

void TestSqlHelpers::sqlTextCutsBeforeDoubling_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("stored");

    // 300 characters against a limit of 255: index 254 is the last one kept and index 255 the
    // first one dropped. The two variants put a quote on either side of that border.
    const QString base(300, u'ж');
    QString quoteAtCut = base;
    quoteAtCut[254] = u'\''; // the last character that is kept
    QString quoteAfterCut = base;
    quoteAfterCut[255] = u'\''; // the first character that is cut off
    QTest::newRow("300 characters, max 255") << base << 255 << base.left(255);
    // The kept part is 255 characters and becomes 256 once its last character, the quote, is
    // doubled. Cutting after the doubling would keep half of the pair, and that lone quote would
    // run into the end of the literal.
    QTest::newRow("quote at the cut stays whole") << quoteAtCut << 255 << quoteAtCut.left(255);
    QTest::newRow("quote after the cut goes") << quoteAfterCut << 255 << base.left(255);
    // A maximum of 0 switches the cut off.
    QTest::newRow("no limit") << QString("it's") << 0 << QString("it's");
    QTest::newRow("shorter than the limit") << QString("''") << 255 << QString("''");
}

void TestSqlHelpers::sqlTextCutsBeforeDoubling()
{
    QFETCH(QString, value);
    QFETCH(int, maxLength);
    QFETCH(QString, stored);
    // The text is longer than the stored value by one character per quote, because the database
    // reads each pair as a single quote. The limit therefore applies to the stored value, which
    // has to fit the column.
    const QString text = SqlText(value, maxLength);
    QCOMPARE(text, QString(stored).replace("'", "''"));
    // The literal goes into a column of 255 characters and comes back as the cut value.
    exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, notes VARCHAR(255))");
    QVERIFY(
        ExecCommand(m_conn.get(), "insert into notes values (1, '" + text + "')", kHelperTimeout));
    TKQuery *q = OpenQuery(m_conn.get(), "select notes from notes", kHelperTimeout);
    QCOMPARE(q->Field(0)->AsString(), stored);
    FreeQuery(q);
}

void TestSqlHelpers::valueConversions()
{
    QCOMPARE(QuoteSql("O'Brien ''x''"), QStringLiteral("O''Brien ''''x''''"));
    QCOMPARE(FloatToSql(1234567.25), QStringLiteral("1234567.25"));
    QCOMPARE(FloatToSql(-0.5), QStringLiteral("-0.5"));
    // Blanks around the number and a minus sign are accepted. Empty text, a decimal comma and
    // trailing letters are not, and neither is 99999999999, which lies beyond the 32-bit range.
    QVERIFY(IsIntegerText("42") && IsIntegerText("-7") && IsIntegerText(" 12 "));
    QVERIFY(!IsIntegerText("") && !IsIntegerText("1,5") && !IsIntegerText("12a")
        && !IsIntegerText("99999999999"));

    createEmployees(4);
    TKQuery q;
    q.SetConnection(m_conn.get());
    q.SetSQL("select id, fio, salary, id_posts from employees order by id");
    q.Open();
    // Employee 4 suits the checks below: the name contains a quote, and the post is 1 + 4 % 4 = 1.
    q.Locate("id", 4);
    QCOMPARE(FieldValueText(q.FieldByName("fio")), QStringLiteral("'O''Brien Шон'"));
    // The second argument is the quote character. With double quotes around it the apostrophe
    // needs no doubling, and with a null character the bare text comes back. Number fields get no
    // quotes at all.
    QCOMPARE(FieldValueText(q.FieldByName("fio"), u'"'), QStringLiteral("\"O'Brien Шон\""));
    QCOMPARE(FieldValueText(q.FieldByName("fio"), QChar()), QStringLiteral("O'Brien Шон"));
    QCOMPARE(FieldValueText(q.FieldByName("id")), QStringLiteral("4"));
    QCOMPARE(FieldValueText(nullptr), QString());
    QCOMPARE(FieldIdOrNone(q.FieldByName("id_posts")), 1);
    q.Edit();
    // Clearing the field inside an edit gives a null value without touching the stored row, as
    // Cancel drops the change. A null value and a missing field both yield -1.
    q.FieldByName("id_posts")->Clear();
    QCOMPARE(FieldIdOrNone(q.FieldByName("id_posts")), -1);
    q.Cancel();
    QCOMPARE(FieldIdOrNone(nullptr), -1);
}

void TestSqlHelpers::quotedTextStaysOneLiteral_data()
{
    QTest::addColumn<QString>("text");
    // If backslash escapes are on, a backslash followed by a doubled quote reads as an escaped
    // quote and then the end of the literal, so the rest of the text would become SQL.
    QTest::newRow("quote after a backslash") << QStringLiteral("x\\' OR 1=1 --");
    // Here the last backslash would take the closing quote of the literal with it.
    QTest::newRow("backslash at the end") << QStringLiteral("C:\\temp\\");
    QTest::newRow("escape letters") << QStringLiteral("a\\nb\\t'c'");
}

// Given a server whose sessions start with backslashes escaping quotes in literals, text put into
// a statement with the quoting helper still comes back as exactly that text.
void TestSqlHelpers::quotedTextStaysOneLiteral()
{
    QFETCH(QString, text);
    // A setting made with ALTER DATABASE applies to sessions started afterwards, so the connection
    // is closed and opened again around it. SQLite gives backslashes no meaning in literals, so
    // the test runs there without preparation.
    if (m_db->backend() == KTest::Backend::PostgreSQL) {
        m_conn->Close();
        QCOMPARE(KTest::TestDatabase::pgAdminExec(
                     QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off")
                         .arg(m_db->databaseName())),
            QString());
        m_conn->Open();
    }
    TKQuery *q = OpenQuery(m_conn.get(),
        QStringLiteral("SELECT '") + QuoteSql(text) + QStringLiteral("' AS v, 7 AS n"),
        kHelperTimeout);
    // One row and an intact second column show that the literal ended where it should: had the
    // text spilled out, the part with 7 AS n would have been commented out, misread or rejected.
    QCOMPARE(q->RecordCount(), 1);
    QCOMPARE(q->Field(0)->AsString(), text);
    QCOMPARE(q->Field(1)->AsInteger(), 7);
    FreeQuery(q);
}

void TestSqlHelpers::floatLiteralsArePlainDecimal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The literal never uses an exponent, whichever way the size of the number goes: 1e20 is
    // written with its twenty zeros, and 1e-5 with leading zeros after the point.
    QTest::newRow("large") << 1e20 << QStringLiteral("100000000000000000000");
    QTest::newRow("large negative") << -2.5e17 << QStringLiteral("-250000000000000000");
    QTest::newRow("small") << 1e-5 << QStringLiteral("0.00001");
    QTest::newRow("small negative") << -3.25e-7 << QStringLiteral("-0.000000325");
    QTest::newRow("integral") << 42.0 << QStringLiteral("42");
    QTest::newRow("negative fraction") << -0.5 << QStringLiteral("-0.5");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    // The sign of negative zero is dropped, so both zeros give the same text.
    QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
    // The text carries at most 15 significant digits: seven before the point leave eight after it,
    // and the last one is rounded up.
    QTest::newRow("many digits") << 1234567.891234567891 << QStringLiteral("1234567.89123457");
    // In binary the sum is slightly above 0.3, by about 4e-17. Rounding to 15 digits removes that
    // difference.
    QTest::newRow("binary noise") << 0.1 + 0.2 << QStringLiteral("0.3");
}

// The literal is plain decimal text, and the database reads back the value it stands for.
void TestSqlHelpers::floatLiteralsArePlainDecimal()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    const QString literal = FloatToSql(value);
    QCOMPARE(literal, text);
    // The literal is used inside an expression as well as in the insert below, so it also has to
    // parse next to operators, including with a leading minus sign.
    TKQuery *q = OpenQuery(m_conn.get(),
        "select 1 as one where " + literal + " = " + text + " and " + literal + " <> 1.5",
        kHelperTimeout);
    QCOMPARE(q->RecordCount(), 1);
    FreeQuery(q);
    exec("CREATE TABLE amounts (id INTEGER PRIMARY KEY, amount DOUBLE PRECISION)");
    exec("insert into amounts values (1, " + literal + ")");
    q = OpenQuery(m_conn.get(), "select amount from amounts", kHelperTimeout);
    // The expected number is read from the text, not from the original value, because rounding to
    // 15 digits may have changed it slightly, as with 0.1 + 0.2.
    QCOMPARE(q->Field(0)->AsFloat(), text.toDouble());
    FreeQuery(q);
}

void TestSqlHelpers::floatLiteralRefusesNonFiniteValues_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
}

// NaN and the infinities have no plain decimal form, so the conversion raises instead of handing
// back text. Returning normally is the failure here, and the message then shows what text was
// produced.
void TestSqlHelpers::floatLiteralRefusesNonFiniteValues()
{
    QFETCH(double, value);
    try {
        const QString text = FloatToSql(value);
        QFAIL(qPrintable("no error, the literal was " + text));
    } catch (const EKelDbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("не является конечным числом")),
            qPrintable(e.message()));
    }
}

void TestSqlHelpers::dateLiterals_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<QString>("literal");
    QTest::newRow("hash month first") << "#mm/dd/yyyy#" << false << "#03/05/2007#";
    QTest::newRow("quoted russian") << "'dd.mm.yyyy'" << false << "'05.03.2007'";
    QTest::newRow("ISO") << "'yyyy-mm-dd'" << false << "'2007-03-05'";
    // Blanks outside the delimiters are removed before the format is looked at.
    QTest::newRow("blanks around the format") << "  'yyyy-mm-dd' " << false << "'2007-03-05'";
    QTest::newRow("no delimiter") << "yyyymmdd" << false << "20070305";
    // A delimiter is recognised when the format begins and ends with the same one. A lone hash at
    // the start is an ordinary character and is copied into the result.
    QTest::newRow("different ends are no delimiter") << "#yyyy-mm-dd" << false << "#2007-03-05";
    // Without a format the date is written day first with dots and no quotes, so it is text to
    // show or wrap, not a complete SQL literal.
    QTest::newRow("empty format") << "" << false << "05.03.2007";
    // The time is put after the date but inside the closing delimiter, so the whole remains one
    // literal.
    QTest::newRow("date-time ISO") << "'yyyy-mm-dd'" << true << "'2007-03-05 14:30:15'";
    QTest::newRow("date-time hash") << "#mm/dd/yyyy#" << true << "#03/05/2007 14:30:15#";
    QTest::newRow("date-time empty format") << "" << true << "05.03.2007 14:30:15";
}

void TestSqlHelpers::dateLiterals()
{
    QFETCH(QString, format);
    QFETCH(bool, withTime);
    QFETCH(QString, literal);
    const QDateTime value(QDate(2007, 3, 5), QTime(14, 30, 15));
    if (withTime)
        QCOMPARE(DateTimeToSql(format, value), literal);
    else
        QCOMPARE(DateToSql(format, value.date()), literal);
}

void TestSqlHelpers::dateLiteralsSelectTheRightRows_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("hash month first") << "#mm/dd/yyyy#";
    QTest::newRow("ISO") << "'yyyy-mm-dd'";
}

void TestSqlHelpers::dateLiteralsSelectTheRightRows()
{
    // The literal of the connection's date format compares with a DATE column on the backend.
    QFETCH(QString, format);
    createEmployees(40); // birthday = 1980-01-01 + id days
    // Employee 10 was born on 11 January, which is 1 January plus 10 days. 7 February is plus 37
    // days, so the strict comparison leaves 38, 39 and 40. The hash form is no date literal in
    // either backend, so this row also needs the translation on the way to the database.
    const QString sql
        = "select id from employees where birthday = " + DateToSql(format, QDate(1980, 1, 11))
        + " or birthday > " + DateToSql(format, QDate(1980, 2, 7)) + " order by id";
    TKQuery *q = OpenQuery(m_conn.get(), sql, kHelperTimeout);
    QList<int> ids;
    for (q->First(); !q->Eof(); q->Next())
        ids << q->Field(0)->AsInteger();
    FreeQuery(q);
    QCOMPARE(ids, (QList<int> { 10, 38, 39, 40 }));
}

void TestSqlHelpers::reopenKeepsTheCurrentKey_data()
{
    QTest::addColumn<bool>("keepPosition");
    QTest::addColumn<bool>("deleteCurrent");
    QTest::addColumn<int>("expectedId");
    QTest::newRow("kept") << true << false << 42;
    // When the remembered key is no longer found, the dataset rests on its first record and the
    // open still counts as successful.
    QTest::newRow("gone: the first record (id 0)") << true << true << 0;
    QTest::newRow("not kept: the first record (id 0)") << false << false << 0;
}

void TestSqlHelpers::reopenKeepsTheCurrentKey()
{
    QFETCH(bool, keepPosition);
    QFETCH(bool, deleteCurrent);
    QFETCH(int, expectedId);
    createEmployees(50);
    TKQuery employees;
    employees.setObjectName("employees");
    employees.SetSQL("select * from employees order by id");
    // The first call binds the connection and sets the tag to 7.
    QVERIFY(ReopenDataSet(m_conn.get(), &employees, keepPosition, 7));
    QCOMPARE(employees.Connection(), m_conn.get());
    QCOMPARE(employees.Tag(), 7);
    QVERIFY(employees.Locate("id", 42));

    // Another workstation adds a row before 42 and maybe deletes 42.
    exec("INSERT INTO employees (id, fio) VALUES (0, 'Новый')");
    if (deleteCurrent)
        exec("DELETE FROM employees WHERE id = 42");
    // A null connection and a tag of 0 leave the earlier settings alone: the query still reads the
    // same database and its tag stays 7. The new row 0 sorts first and moves record 42 from place
    // 42 to 43, so going back by record number would land on 41; the position has to be found by
    // key.
    QVERIFY(ReopenDataSet(nullptr, &employees, keepPosition, 0));
    QCOMPARE(employees.Tag(), 7);
    // 50 rows plus the inserted one make 51, or 50 again when row 42 is deleted. The count shows
    // that the data was really read again.
    QCOMPARE(employees.RecordCount(), deleteCurrent ? 50 : 51);
    QCOMPARE(employees.FieldByName("id")->AsInteger(), expectedId);
    QVERIFY(m_reports->records.isEmpty());
}

// A missing dataset is treated as a mistake of the caller. The open functions raise
// TOpenDataSetError for it instead of returning false with a report, as they do for failing SQL.
void TestSqlHelpers::openingWithoutDataSetRaises()
{
    const QString message = "Объект данных не указан или не инициализирован ('null')!";
    try {
        ReopenDataSet(m_conn.get(), nullptr, true, 0);
        QFAIL("no exception");
    } catch (const TOpenDataSetError &e) {
        QCOMPARE(e.message(), message);
    }
    QVERIFY_THROWS_EXCEPTION(
        TOpenDataSetError, OpenDataSetAndLookups(m_conn.get(), nullptr, true, 0));
    QVERIFY_THROWS_EXCEPTION(
        TOpenDataSetError, OpenDataSetSql(m_conn.get(), nullptr, "select 1", 0));
    QVERIFY_THROWS_EXCEPTION(TOpenDataSetError,
        OpenDataSetFiltered(
            m_conn.get(), nullptr, nullptr, 0, "id", true, {}, {}, {}, "select 1", nullptr));
}

void TestSqlHelpers::bindRefusesForeignClasses()
{
    QObject notAConnection;
    TKQuery q;
    try {
        // Both arguments are accepted as plain QObject pointers, so the classes are checked at run
        // time. The message names the actual class of each object, which tells the maintainer
        // which side was mixed up.
        BindDataSet(&notAConnection, &q);
        QFAIL("no exception");
    } catch (const TOpenDataSetError &e) {
        QCOMPARE(e.message(),
            QStringLiteral("Класс соединения с базой данных 'QObject' не "
                           "соответствует классу набора данных 'TKQuery'!"));
    }
    QVERIFY_THROWS_EXCEPTION(TOpenDataSetError, BindDataSet(m_conn.get(), &notAConnection));
    // The refusals leave the query usable: the same object binds normally once the connection has
    // the right class.
    BindDataSet(m_conn.get(), &q);
    QCOMPARE(q.Connection(), m_conn.get());
}

void TestSqlHelpers::lookupDataSetsOpenFirst()
{
    createEmployees(8);
    TKQuery posts;
    posts.setObjectName("posts");
    posts.SetSQL("select * from posts order by id");
    TKQuery employees;
    employees.setObjectName("employees");
    employees.SetSQL("select * from employees order by id");
    // The lookup field takes the employee's id_posts, finds the row with that id in posts and
    // shows its name. Two fields share one lookup dataset here, so the open meets the same dataset
    // twice.
    employees.AddLookupField("posts", TFieldType::ftString, 64, "id_posts", &posts, "id", "name");
    employees.AddLookupField("posts2", TFieldType::ftString, 64, "id_posts", &posts, "id", "name");
    QVERIFY(!posts.Active());
    QVERIFY(OpenDataSetAndLookups(m_conn.get(), &employees, true, 0));
    QVERIFY(posts.Active());
    QCOMPARE(posts.Connection(), m_conn.get());
    // Employee 3 is in post 1 + 3 % 4 = 4. That name can be found because posts was opened by the
    // same call, before employees needed it.
    QVERIFY(employees.Locate("id", 3));
    QCOMPARE(employees.FieldByName("posts")->AsString(), QStringLiteral("Кладовщик"));

    // A post renamed by someone else shows after the next open: the lookups are read again.
    exec("UPDATE posts SET name = 'Экспедитор' WHERE id = 4");
    // The open also keeps employee 3 current, with the null connection leaving both datasets bound
    // as before.
    QVERIFY(OpenDataSetAndLookups(nullptr, &employees, true, 0));
    QCOMPARE(employees.FieldByName("id")->AsInteger(), 3);
    QCOMPARE(employees.FieldByName("posts")->AsString(), QStringLiteral("Экспедитор"));
}

void TestSqlHelpers::lookupCyclesDoNotRecurse()
{
    // Teams name their parent through a lookup into themselves, and two datasets look each
    // other up: opening finishes and opens everything once.
    exec("CREATE TABLE teams (id INTEGER PRIMARY KEY, owner_id INTEGER, name VARCHAR(64))");
    exec("INSERT INTO teams VALUES (1, 0, 'Бригада 01')");
    exec("INSERT INTO teams VALUES (2, 1, 'Бригада 02')");
    TKQuery teams;
    teams.setObjectName("teams");
    teams.SetSQL("select * from teams order by id");
    // The dataset is its own lookup source, so a plain walk over the lookup datasets would come
    // back to teams before it had ever been opened.
    teams.AddLookupField("owner", TFieldType::ftString, 64, "owner_id", &teams, "id", "name");
    QVERIFY(OpenDataSetAndLookups(m_conn.get(), &teams, true, 0));
    QVERIFY(teams.Locate("id", 2));
    QCOMPARE(teams.FieldByName("owner")->AsString(), QStringLiteral("Бригада 01"));

    TKQuery a, b;
    a.setObjectName("a");
    b.setObjectName("b");
    a.SetSQL("select * from teams");
    b.SetSQL("select * from teams");
    a.AddLookupField("bname", TFieldType::ftString, 64, "owner_id", &b, "id", "name");
    b.AddLookupField("aname", TFieldType::ftString, 64, "owner_id", &a, "id", "name");
    // Opening a leads to b, whose lookup leads back to a. The walk has to recognise a dataset it
    // is already busy with, and still leave both open at the end.
    QVERIFY(OpenDataSetAndLookups(m_conn.get(), &a, true, 0));
    QVERIFY(a.Active() && b.Active());
}

void TestSqlHelpers::failedLookupStopsTheOpen()
{
    createEmployees(3);
    TKQuery broken;
    broken.setObjectName("broken");
    broken.SetSQL("select * from no_such_table");
    TKQuery employees;
    employees.setObjectName("employees");
    employees.SetSQL("select * from employees");
    employees.AddLookupField("posts", TFieldType::ftString, 64, "id_posts", &broken, "id", "name");
    // The employees query itself is valid. It stays closed because a lookup dataset it depends on
    // failed, and the single report names that dataset and its SQL, not the one the caller asked
    // for.
    QVERIFY(!OpenDataSetAndLookups(m_conn.get(), &employees, true, 0));
    QVERIFY(!employees.Active());
    QCOMPARE(m_reports->records.size(), 1);
    QCOMPARE(m_reports->records[0].Description,
        QStringLiteral("Ошибка загрузки данных из базы данных: объект 'broken'!"));
    QCOMPARE(m_reports->records[0].ObjectName, QStringLiteral("broken"));
    QCOMPARE(m_reports->records[0].SqlStatement, QStringLiteral("select * from no_such_table"));

    m_reports->records.clear();
    // Opening with a new SQL text goes through the same lookup step, so a valid statement fails
    // here too and again gives one report.
    QVERIFY(!OpenDataSetSql(m_conn.get(), &employees, "select * from employees", 0));
    QVERIFY(!employees.Active());
    QCOMPARE(m_reports->records.size(), 1);
}

void TestSqlHelpers::filteredOpenComposesSql_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("groupBy");
    QTest::addColumn<bool>("withOrder");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");

    const QString base = "SELECT * FROM employees";
    // Without a condition from either source the word WHERE is left out as well, not followed by
    // nothing.
    QTest::newRow("no conditions: only ORDER BY")
        << ""
        << ""
        << "" << true << "fio, id" << base + "\nORDER BY fio, id" << 10;
    // The extra condition comes first and the filter's own is joined to it with AND. Of employees
    // 4 to 10, numbers 5 and 9 have post 2, which makes two rows.
    QTest::newRow("both conditions")
        << "id_posts = 2"
        << "id > 3"
        << "" << true << "id" << base + "\nWHERE id > 3 AND id_posts = 2\nORDER BY id" << 2;
    // The order component is present but its text is empty, so no ORDER BY is added.
    QTest::newRow("extra only") << ""
                                << "id <= 3"
                                << "" << true << "" << base + "\nWHERE id <= 3" << 3;
    QTest::newRow("condition only, no order component")
        << "[fio] LIKE 'Иван*'"
        << ""
        << "" << false << "" << base + "\nWHERE [fio] LIKE 'Иван*'" << 4;
    // The base text selects just the grouped column, since PostgreSQL rejects other columns that
    // are neither grouped nor aggregated. Ten employees spread over posts 1 to 4, hence four
    // groups.
    QTest::newRow("group by") << ""
                              << ""
                              << "id_posts" << true << "id_posts"
                              << "SELECT id_posts FROM employees\nGROUP BY id_posts\nORDER BY "
                                 "id_posts"
                              << 4;
}

void TestSqlHelpers::filteredOpenComposesSql()
{
    QFETCH(QString, condition);
    QFETCH(QString, extra);
    QFETCH(QString, groupBy);
    QFETCH(bool, withOrder);
    QFETCH(QString, order);
    QFETCH(QString, sql);
    QFETCH(int, rows);
    createEmployees(10);
    TFakeFilter filter;
    filter.condition = condition;
    TFakeOrder orderSource;
    orderSource.order = order;
    TKQuery employees;
    employees.setObjectName("employees");
    const QString base
        = groupBy.isEmpty() ? "SELECT * FROM employees" : "SELECT id_posts FROM employees";
    // The busy state is started here so that there is something to suspend while the filter is
    // being activated.
    StartWait();
    const bool opened = OpenDataSetFiltered(m_conn.get(), &employees, &filter, 3, "id", true,
        "count(*) > 1", groupBy, extra, base, withOrder ? &orderSource : nullptr);
    // The state is read and ended before the first check. A failing check returns from the
    // function at once, and the busy counter would otherwise stay raised for the rows that follow.
    const bool waitingAfter = !IsNotWait();
    StopWait();
    QVERIFY2(opened,
        m_reports->records.isEmpty() ? "" : qPrintable(m_reports->records[0].ExceptMessage));
    // The dataset keeps the text as it was composed, with brackets and star. Turning it into the
    // backend's dialect happens later and does not show in the SQL property.
    QCOMPARE(employees.SQL(), sql);
    QCOMPARE(employees.RecordCount(), rows);
    QCOMPARE(employees.Tag(), 3);
    // An inactive filter is activated once, with the busy counter suspended meanwhile.
    QCOMPARE(filter.activations, 1);
    QVERIFY(filter.waitSuspendedWhileActivating);
    QVERIFY(waitingAfter);
    QCOMPARE(orderSource.active, withOrder);
    // The composing function gives the same text when called by itself, without a dataset or
    // filter object. A missing order component corresponds to an empty order text.
    QCOMPARE(
        ComposeFilteredSql(base, condition, extra, groupBy, withOrder ? order : QString()), sql);
}

void TestSqlHelpers::filteredReopenKeepsTheCurrentKey()
{
    // Given the record with key 7 current, a new filter that still holds it keeps it current;
    // one that drops it leaves the dataset on its first record.
    createEmployees(10);
    TFakeFilter filter;
    TFakeOrder order;
    order.order = "id";
    TKQuery employees;
    employees.setObjectName("employees");
    // Each call changes the condition on the same filter object, which is active after the first
    // open, so the new text has to be picked up without another activation.
    auto reopen = [&](const QString &condition) {
        filter.condition = condition;
        return OpenDataSetFiltered(m_conn.get(), &employees, &filter, 0, "id", true, {}, {}, {},
            "SELECT * FROM employees", &order);
    };
    QVERIFY(reopen(QString()));
    QVERIFY(employees.Locate("id", 7));
    QVERIFY(reopen("id_posts = 4")); // ids 2, 6, 10 have post 3; 3 and 7 have post 4
    QCOMPARE(employees.RecordCount(), 2);
    QCOMPARE(employees.FieldByName("id")->AsInteger(), 7);
    // Employee 7 is in post 4, so this condition drops it. Employees 4 and 8 remain, and the first
    // of them becomes current.
    QVERIFY(reopen("id_posts = 1"));
    QCOMPARE(employees.RecordCount(), 2);
    QCOMPARE(employees.FieldByName("id")->AsInteger(), 4);
    QCOMPARE(employees.RecNo(), 1);
}

void TestSqlHelpers::recordCountAndItsFailure()
{
    createEmployees(10);
    // Employees 1, 5 and 9 have post 2.
    QCOMPARE(GetRecordCount(m_conn.get(), "employees", "id_posts = 2"), 3);
    QCOMPARE(GetRecordCount(m_conn.get(), "employees", "id > 100"), 0);
    QVERIFY(m_reports->records.isEmpty());

    // A failed count returns 0, the same number as a table without matching rows. What tells them
    // apart is the report, which carries the table name, the SQL and the database's own message.
    QCOMPARE(GetRecordCount(m_conn.get(), "missing", "id = 1"), 0);
    QCOMPARE(m_reports->records.size(), 1);
    const KExceptRecord &r = m_reports->records[0];
    QCOMPARE(r.Description,
        QStringLiteral("Ошибка определения количества записей в таблице 'missing'!"));
    QCOMPARE(r.SqlStatement, QStringLiteral("select count(*) from missing where id = 1"));
    QVERIFY(!r.ExceptMessage.isEmpty());
}

void TestSqlHelpers::deleteWhereAsksOnlyWhenRowsMatch_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("answer"); // QMessageBox::StandardButton, or 0 for no question
    QTest::addColumn<int>("left");
    // There is question text, but no record to ask about. An answer of 0 means that no button
    // press is prepared, so a dialog would be counted as unexpected.
    QTest::newRow("nothing matches: no question") << "Удалить?"
                                                  << "id > 100" << 0 << 10;
    QTest::newRow("answered No") << "Удалить записи?"
                                 << "id_posts = 2" << int(QMessageBox::No) << 10;
    QTest::newRow("answered Yes") << "Удалить записи?"
                                  << "id_posts = 2" << int(QMessageBox::Yes) << 7;
    // An empty question means delete without asking: employees 1 to 4 go and six are left.
    QTest::newRow("no question given") << ""
                                       << "id <= 4" << 0 << 6;
}

void TestSqlHelpers::deleteWhereAsksOnlyWhenRowsMatch()
{
    QFETCH(QString, question);
    QFETCH(QString, condition);
    QFETCH(int, answer);
    QFETCH(int, left);
    createEmployees(10);
    KTest::ModalAnswerer answerer;
    // The answer has to be queued before the call, because DeleteWhere does not return while its
    // dialog is open.
    if (answer)
        answerer.press(QMessageBox::StandardButton(answer));
    // The result is true for a refusal by the user and for no matching rows too. It says that
    // nothing failed, not that something was deleted, so the rows left are counted separately
    // below.
    QVERIFY(DeleteWhere(m_conn.get(), "employees", question, condition));
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().size(), answer ? 1 : 0);
    if (answer) {
        QCOMPARE(answerer.seen()[0].text, question);
        // The default button is No, so pressing Enter without reading deletes nothing.
        QCOMPARE(answerer.seen()[0].defaultButton, QStringLiteral("Нет"));
    }
    QCOMPARE(GetRecordCount(m_conn.get(), "employees", "1=1"), left);
    QVERIFY(m_reports->records.isEmpty());
}

void TestSqlHelpers::deleteWhereReportsARefusedDelete()
{
    // A trigger stands for the database refusing the delete (as a reference from another table
    // would); the report names the table and explains the likely cause.
    createEmployees(3);
    // SQLite writes the refusal directly in the trigger body, while PostgreSQL needs a trigger
    // function of its own that raises the error.
    if (m_db->backend() == KTest::Backend::SQLite) {
        exec("CREATE TRIGGER keep BEFORE DELETE ON employees "
             "BEGIN SELECT RAISE(ABORT, 'referenced'); END");
    } else {
        exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
             "$$BEGIN RAISE EXCEPTION 'referenced'; END$$");
        exec("CREATE TRIGGER keep BEFORE DELETE ON employees FOR EACH ROW EXECUTE FUNCTION "
             "refuse()");
    }
    // Record 2 exists, so the preceding count succeeds, and the empty question leads straight on
    // to the delete that the trigger stops.
    QVERIFY(!DeleteWhere(m_conn.get(), "employees", QString(), "id = 2"));
    QCOMPARE(GetRecordCount(m_conn.get(), "employees", "1=1"), 3);
    QCOMPARE(m_reports->records.size(), 1);
    QCOMPARE(m_reports->records[0].Description,
        QStringLiteral("Ошибка удаления записи в базе данных: объект 'employees'!\n"
                       "Возможно эта ошибка возникла из-за того, что в других таблицах "
                       "существуют записи, ссылающиеся на данную запись."));
    QCOMPARE(
        m_reports->records[0].SqlStatement, QStringLiteral("delete from employees where id = 2"));

    // A count that fails is no licence to go on: nothing is deleted and the answer is false.
    m_reports->records.clear();
    QVERIFY(!DeleteWhere(m_conn.get(), "missing", QString(), "id = 2"));
    QCOMPARE(m_reports->records.size(), 1);
    QCOMPARE(m_reports->records[0].Description,
        QStringLiteral("Ошибка определения количества записей в таблице 'missing'!"));
}

void TestSqlHelpers::fillStringsFromQuery_data()
{
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<int>("idField");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("ids"); // empty: no ids expected
    // A maximum of 0 sets no limit. Ids are taken from column 0, and they stay paired with their
    // texts although rows 3 and 5 are skipped.
    QTest::newRow("all, with ids")
        << 0 << 0 << QStringList { "Водитель", "Грузчик", "Кладовщик" } << QList<int> { 1, 2, 4 };
    // Column -1 means that the entries carry no id.
    QTest::newRow("at most two, no ids")
        << 2 << -1 << QStringList { "Водитель", "Грузчик" } << QList<int> {};
    // The skipped empty row does not use up the limit: the first three rows yield two entries, and
    // the fourth row supplies the third.
    QTest::newRow("max count counts entries, not rows")
        << 3 << 0 << QStringList { "Водитель", "Грузчик", "Кладовщик" } << QList<int> { 1, 2, 4 };
}

void TestSqlHelpers::fillStringsFromQuery()
{
    QFETCH(int, maxCount);
    QFETCH(int, idField);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, ids);
    exec("CREATE TABLE posts (id INTEGER PRIMARY KEY, name VARCHAR(64))");
    exec("INSERT INTO posts VALUES (1, 'Водитель')");
    exec("INSERT INTO posts VALUES (2, 'Грузчик')");
    exec("INSERT INTO posts VALUES (3, '')"); // empty texts are skipped
    exec("INSERT INTO posts VALUES (4, 'Кладовщик')");
    exec("INSERT INTO posts VALUES (5, NULL)");
    // The list starts with an old entry to show that filling replaces the content instead of
    // adding to it.
    TIdStringList list { { "старое", std::nullopt } };
    FillStringsFromQuery(
        list, m_conn.get(), "select id, name from posts order by id", maxCount, idField, 1);
    QCOMPARE(IdStringTexts(list), texts);
    for (int i = 0; i < list.size(); ++i) {
        // An entry without an id has no object at all, so the test looks at has_value before it
        // reads the id.
        QCOMPARE(list[i].Object.has_value(), !ids.isEmpty());
        if (!ids.isEmpty())
            QCOMPARE(list[i].Object->Id, ids[i]);
    }
    // A failing query leaves the list as it was.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
        FillStringsFromQuery(list, m_conn.get(), "select x from nowhere", 0, -1, 0));
    QCOMPARE(IdStringTexts(list), texts);

    QComboBox combo;
    FillComboBox(&combo, list);
    QCOMPARE(combo.count(), texts.size());
    // The id travels as the item's data. For entries without one the data is an invalid QVariant,
    // not 0, which could be mistaken for a real id.
    QCOMPARE(combo.itemData(0), ids.isEmpty() ? QVariant() : QVariant(ids[0]));
}

void TestSqlHelpers::frequentValuesFillAComboBox()
{
    // Given citizenships with 3 × Россия, 2 × Беларусь, 2 × Армения, 1 × Казахстан and nulls,
    // the list holds the most frequent first and equal counts alphabetically.
    exec("CREATE TABLE people (id INTEGER PRIMARY KEY, citizens VARCHAR(32))");
    // The four nulls outnumber the three entries of the most frequent country, so they would lead
    // the list if they were not left out.
    const char *values[] = { "Россия", "Беларусь", "Россия", "Армения", "Казахстан", nullptr,
        "Беларусь", "Россия", "Армения", nullptr, nullptr, nullptr };
    for (int i = 0; i < int(std::size(values)); ++i)
        m_conn->Execute("INSERT INTO people VALUES (?, ?)", kHelperTimeout,
            { i + 1, values[i] ? QVariant(QString::fromUtf8(values[i])) : QVariant() });
    TKQuery people;
    // The table name for the counting query is taken from the dataset's object name, so the two
    // have to match.
    people.setObjectName("people");
    people.SetConnection(m_conn.get());
    people.SetSQL("select * from people");
    people.Open();
    const QStringList expected { "Россия", "Армения", "Беларусь", "Казахстан" };
    QCOMPARE(FrequentValues(people.FieldByName("citizens")), expected);

    QComboBox combo;
    combo.setEditable(true);
    // Text already typed into the editable box has to survive the refill, even though no item
    // matches it.
    combo.setEditText("Укр");
    FillFrequentValues(&combo, people.FieldByName("citizens"));
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    QCOMPARE(items, expected);
    QCOMPARE(combo.currentText(), QStringLiteral("Укр"));
    QVERIFY(m_reports->records.isEmpty());

    // A dataset named unlike its table: the failure is reported and the list stays.
    people.setObjectName("people_view");
    // The name now leads to a table that does not exist. The filling function turns the error into
    // a report and keeps the four items, so a failed refresh does not empty the list.
    FillFrequentValues(&combo, people.FieldByName("citizens"));
    QCOMPARE(combo.count(), expected.size());
    QCOMPARE(m_reports->records.size(), 1);
    QVERIFY(m_reports->records[0].SqlStatement.contains("from people_view group by citizens"));
    // A name that is not a plain identifier never reaches SQL.
    people.setObjectName("people; drop table people");
    // FrequentValues raises to its caller, unlike the filling function above, which reports.
    QVERIFY_THROWS_EXCEPTION(EKelDbError, FrequentValues(people.FieldByName("citizens")));
}

void TestSqlHelpers::searchFilterTerms_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("anywhere");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("rows"); // visible records after applying; -1: all 10

    QTest::newRow("prefix") << "Ив" << false << "fio"
                            << "(fio LIKE 'Ив*')" << 4;
    QTest::newRow("anywhere") << "Ив" << true << "fio"
                              << "(fio LIKE '*Ив*')" << 4;
    QTest::newRow("value trimmed, case-insensitive match") << "  ива " << false << "fio"
                                                           << "(fio LIKE 'ива*')" << 4;
    // The percent sign gets a backslash and the term an ESCAPE clause, while the stars added at
    // both ends remain wildcards. No name contains a percent sign, so nothing is left visible.
    QTest::newRow("percent taken literally") << "Ив%" << true << "fio"
                                             << "(fio LIKE '*Ив\\%*' ESCAPE '\\')" << 0;
    QTest::newRow("star taken literally") << "*ов" << true << "fio"
                                          << "(fio LIKE '*\\*ов*' ESCAPE '\\')" << 0;
    QTest::newRow("quote doubled") << "O'Br" << false << "fio"
                                   << "(fio LIKE 'O''Br*')" << 2;
    // Field names may be separated by semicolons or commas, with blanks around them. A number is
    // compared for equality in number fields and as a prefix in text fields; here employee 4
    // matches through the salary of 1004.
    QTest::newRow("integer over integer, float and text fields")
        << "1004" << false << "id;salary, fio"
        << "(id=1004) OR (salary=1004) OR (fio LIKE '1004*')" << 1;
    QTest::newRow("integer text in plain form") << "+7" << false << "id"
                                                << "(id=7)" << 1;
    // The value is no integer, and neither field is text, so no term is formed. An empty filter
    // shows all ten records, not none.
    QTest::newRow("no integer: no number terms") << "12,5" << false << "id,salary"
                                                 << "" << -1;
    // The text is searched in the lookup dataset, and the keys found there become terms on
    // id_posts. Posts 2 and 3 contain the word, which gives employees 1, 5, 9 and 2, 6, 10.
    QTest::newRow("lookup field") << "груз" << true << "posts"
                                  << "(id_posts=2) OR (id_posts=3)" << 6;
    // A lookup search that finds no key adds no term, so the outcome is again an empty filter with
    // everything visible.
    QTest::newRow("lookup without match") << "пилот" << true << "posts"
                                          << "" << -1;
    // An empty field list stands for every field in dataset order. The birthday gives no term, and
    // neither does the lookup, as no post begins with 2. Employee 2 matches by id, and 1, 5 and 9
    // by post.
    QTest::newRow("every field in order") << "2" << false << ""
                                          << "(id=2) OR (fio LIKE '2*') OR (salary=2) OR "
                                             "(id_posts=2)"
                                          << 4;
    QTest::newRow("unknown names skipped, terms once") << "Пе" << false << "nope; fio ;fio"
                                                       << "(fio LIKE 'Пе*')" << 2;
    QTest::newRow("blank value") << "   " << true << "fio"
                                 << "" << -1;
}

void TestSqlHelpers::searchFilterTerms()
{
    QFETCH(QString, value);
    QFETCH(bool, anywhere);
    QFETCH(QString, fields);
    QFETCH(QString, filter);
    QFETCH(int, rows);
    createEmployees(10);
    TKQuery posts;
    posts.setObjectName("posts");
    posts.SetSQL("select * from posts order by id");
    TKQuery employees;
    employees.setObjectName("employees");
    employees.SetSQL("select * from employees order by id");
    employees.AddLookupField("posts", TFieldType::ftString, 64, "id_posts", &posts, "id", "name");
    QVERIFY(OpenDataSetAndLookups(m_conn.get(), &employees, true, 0));
    // The search has to look through posts, so that dataset is given a known state first: a
    // current record other than the first and a filter text that is not switched on. The checks at
    // the end compare both, so borrowing the dataset must leave no trace.
    QVERIFY(posts.Locate("id", 4));
    posts.SetFilter("id > 0");

    ApplySearchFilter(&employees, value, anywhere, fields);
    QCOMPARE(employees.Filter(), filter);
    // Filtering is switched off together with an empty text, so a search without terms also clears
    // the effect of an earlier one.
    QCOMPARE(employees.Filtered(), !filter.isEmpty());
    QCOMPARE(employees.RecordCount(), rows < 0 ? 10 : rows);
    // The lookup dataset is left as it was found.
    QCOMPARE(posts.Filter(), QStringLiteral("id > 0"));
    QVERIFY(!posts.Filtered());
    QCOMPARE(posts.RecordCount(), 4);
    QCOMPARE(posts.FieldByName("id")->AsInteger(), 4);
}

KADRIX_DB_TEST_MAIN(TestSqlHelpers)
#include "tst_sqlhelpers.moc"
