// Schema versioning: the version table, the decision at connect with its questions, finding and
// running scripts, the script format, the log of a run and a failing statement.

#include "DbTestKit.h"
#include "DbVersion.h"
#include "FormProgress.h"
#include "KDataSet.h"
#include "KField.h"
#include "ModalAnswerer.h"
#include "SqlHelpers.h"
#include "SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

using KTest::Backend;
using KTest::ModalAnswerer;

namespace {

// Opened without text translation, so CR LF pairs and a byte-order mark reach the disk exactly as
// the test gives them. An existing file is replaced, and a short write counts as a failure; the
// file is closed when f leaves scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Reads the first column, in the order the query delivers it, so a caller that compares lists
// needs an ORDER BY or a sort. NULL becomes "<null>", which keeps it apart from an empty string.
QStringList columnValues(TKConnection *c, const QString &sql)
{
    QStringList values;
    TKQuery *q = OpenQuery(c, sql, 30);
    for (q->First(); !q->Eof(); q->Next())
        values << (q->Field(0)->IsNull() ? QStringLiteral("<null>") : q->Field(0)->AsString());
    FreeQuery(q);
    return values;
}

// Every row as its cells joined with "|", null as "<null>".
QStringList rowTexts(TKConnection *c, const QString &sql)
{
    QStringList result;
    TKQuery *q = OpenQuery(c, sql, 30);
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList cells;
        // Cells are joined by position, so the expected text depends on the column order of the
        // SELECT: an employee with id 3, references 8, 9 and 10 and no status gives
        // "3|8|9|10|<null>".
        for (int i = 0; i < q->FieldCount(); ++i)
            cells << (q->Field(i)->IsNull() ? QStringLiteral("<null>") : q->Field(i)->AsString());
        result << cells.join(u'|');
    }
    FreeQuery(q);
    return result;
}

// Asks the catalogue of the connection's own backend. On PostgreSQL the current schema alone is
// read, which keeps the system tables out of the comparison.
QStringList tableNames(TKConnection *c)
{
    QStringList names = columnValues(c,
        c->Backend() == TDbBackend::PostgreSQL
            ? QStringLiteral("SELECT table_name FROM information_schema.tables "
                             "WHERE table_schema = current_schema()")
            : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    // Sorted here and not in SQL, so the order does not depend on the collation of the database
    // and expected lists can be written alphabetically for both backends.
    names.sort();
    return names;
}

// Taken from the backend of the test run and not from a connection. The name serves both as the
// fixture subfolder and as the script subfolder that scriptFolderRule expects.
QString backendFolder()
{
    return KTest::currentBackend() == Backend::PostgreSQL ? QStringLiteral("postgresql")
                                                          : QStringLiteral("sqlite");
}

// The indexes of every table, "table:index:columns" in name order, so that two databases can be
// compared whatever statements made them.
QStringList indexSignature(TKConnection *c)
{
    // PostgreSQL gives the whole index definition, SQLite just the column names; the inner ORDER
    // BY seqno hands those names to group_concat in key order, so an index on (a, b) differs from
    // one on (b, a). Signatures can therefore be compared between databases of one backend, not
    // across backends.
    QStringList rows = columnValues(c,
        c->Backend() == TDbBackend::PostgreSQL
            ? QStringLiteral("SELECT tablename || ':' || indexname || ':' || indexdef FROM "
                             "pg_indexes WHERE schemaname = current_schema()")
            : QStringLiteral("SELECT m.tbl_name || ':' || m.name || ':' || (SELECT "
                             "group_concat(name, ',') FROM (SELECT name FROM "
                             "pragma_index_info(m.name) ORDER BY seqno)) FROM sqlite_master m "
                             "WHERE m.type = 'index'"));
    rows.sort();
    return rows;
}

// The log files of script runs in the folder: "<base>_yyyymmdd_hhnnss.log".
QStringList logFiles(const QString &folder, const QString &base)
{
    QStringList result;
    // Anchored at both ends, so the base "Update_1" matches "Update_1_20260305_070809.log" but
    // neither "Update_1.sql" nor a log of Update_12. The base goes into the pattern unescaped, so
    // it must hold no characters special to a regular expression.
    const QRegularExpression pattern(QStringLiteral("^%1_\\d{8}_\\d{6}\\.log$").arg(base));
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (pattern.match(name).hasMatch())
            result << QDir(folder).filePath(name);
    }
    return result;
}

// A file that cannot be opened gives an empty list, while an empty file gives a list with one
// empty string.
QStringList logLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // The newline that ends the last log line would otherwise add an empty last item: "> A\nOK\n"
    // has to give two lines, not three.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// Records the statements a script hands over instead of running them; the statement numbered
// failAt (1-based) answers false.
class TRecordingVersion : public TDbVersionControl
{
public:
    using TDbVersionControl::TDbVersionControl;
    // Replaces the execution step of ExecScriptFile, so the splitting of a script can be checked
    // without touching the database.
    bool ExecScriptStatement(const QString &statement, const QString &logFile) override
    {
        statements << statement;
        log = logFile;
        // The statement is already in the list when it is compared, so failAt 2 refuses the second
        // one and still shows it as handed over. With failAt 0 nothing is refused, because the
        // size is at least 1 here.
        return int(statements.size()) != failAt;
    }
    QStringList statements;
    // Holds the log name of the latest statement; it stays empty when the script contains none.
    QString log;
    int failAt = 0;
};

// A program of a chosen version.
class TProgramVersion : public TDbVersionControl
{
public:
    // The version arrives through the virtual ProgramVersion(), so one test can play an older
    // program without changing KadrixDbVersion. m_program is set after the base constructor has
    // run, so the override must not be needed during that constructor.
    TProgramVersion(TKConnection *connection, int program)
        : TDbVersionControl(connection)
        , m_program(program)
    { }
    int ProgramVersion() const override { return m_program; }

private:
    int m_program;
};

// A program two versions ahead, for the update path; records how each script was run.
class TAheadVersion : public TDbVersionControl
{
public:
    using TDbVersionControl::TDbVersionControl;
    int ProgramVersion() const override { return 3; }
    // Notes the script number, the maximum of the progress window and its text, then runs the
    // script for real. Without a window the last two are -1 and an empty text.
    bool RunScript(int n) override
    {
        // Recorded before the base method runs: the text is the one standing when the script
        // starts, and the entry stays even if the script fails.
        runs << QStringLiteral("%1:%2:%3")
                    .arg(n)
                    .arg(ProgressShown() ? ProgressForm()->maximum() : -1)
                    .arg(ProgressShown() ? ProgressForm()->text() : QString());
        return TDbVersionControl::RunScript(n);
    }
    QStringList runs;
};

// The program as it was at version 1, before any update script existed.
class TFirstVersion : public TDbVersionControl
{
public:
    using TDbVersionControl::TDbVersionControl;
    int ProgramVersion() const override { return 1; }
};

// Compared for equality by several tests, blank line included, so a change of the program's
// wording has to be repeated here.
const QString kCreateQuestion = QStringLiteral(
    "Версия базы данных не идентифицирована.\n\nВыполнить сценарий создания новой базы данных?");
// The question that ends a refused or failed creation or update; its answer becomes the result of
// CheckDbVersion.
const QString kFailedQuestion = QStringLiteral(
    "Не удалось выполнить обновление базы данных!\n\nВы хотите продолжить работу с "
    "данной версией программного обеспечения?");

} // namespace

// Fixture of the version tests. QtTest calls init and cleanup around each test function and each
// of its data rows, so every case gets its own database, connection and script folder and may
// create tables of the same name as another case.
class TestDbVersion : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Open on the database of m_db and declared after it, so that plain destruction, which goes in
    // reverse order, also closes the connection first.
    std::unique_ptr<TKConnection> m_conn;
    // Scripts are run from here and not from the installation, because a run writes its log beside
    // the script; the folder is deleted with the object.
    std::unique_ptr<QTemporaryDir> m_scripts;

    // Throws when the statement fails, which the tests of refused statements rely on; elsewhere
    // such an exception ends the test.
    void exec(const QString &sql) { m_conn->Execute(sql, 30); }
    // Returns the first cell of the result as a number, whatever the query selects. No row, NULL
    // or a text that is no number gives 0, so an expected 0 does not by itself prove that a row
    // was there.
    int count(const QString &sql) { return columnValues(m_conn.get(), sql).value(0).toInt(); }
    // Copies every installed update script into the test's script folder; false when one is
    // missing.
    bool copyInstalledUpdates()
    {
        // Script n leads from version n to n + 1, so the last one needed is KadrixDbVersion - 1:
        // for a program of version 3 these are Update_1 and Update_2.
        for (int n = 1; n < KadrixDbVersion; ++n) {
            const QString name = TDbVersionControl::ScriptFileName(n);
            // QFile::copy does not overwrite, so calling this twice in one test, or after writing
            // an Update file by hand, returns false.
            if (!QFile::copy(KTest::InstalledScript(*m_conn, name), m_scripts->filePath(name)))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    // A failed check in here makes QtTest skip the test function, so the tests can use the three
    // members without testing them for null.
    void init()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        // Needs a valid database, hence the check before it.
        m_conn = KTest::OpenConnection(*m_db);
        m_scripts = std::make_unique<QTemporaryDir>();
        QVERIFY(m_scripts->isValid());
    }
    void cleanup()
    {
        // A failed check leaves its test function at once, possibly with the progress window still
        // open; closing it here keeps it out of the next test, which may expect ProgressShown() to
        // be false.
        CloseProgress();
        // The connection is closed before the database under it goes away; the order of these two
        // lines matters.
        m_conn.reset();
        m_db.reset();
        m_scripts.reset();
    }

    // Given an empty database and the installed creation script, the version check offers the
    // script, runs it without a failure and leaves the database at the program's version.
    void emptyDatabaseIsCreatedFromScript()
    {
        // The path depends on the connection, since each backend has its own creation script.
        const QString script = KTest::InstalledScript(*m_conn, QStringLiteral("CreateDb.sql"));
        QVERIFY2(QFile::exists(script), qPrintable(script));
        QVERIFY(QFile::copy(script, m_scripts->filePath(QStringLiteral("CreateDb.sql"))));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        // Answers are queued before the call, because CheckDbVersion blocks inside the modal
        // question and does not return until it is answered.
        answers.press(QMessageBox::Yes);

        TDbVersionControl version(m_conn.get());
        version.SetScriptFolder(m_scripts->path());
        const bool accepted = version.CheckDbVersion();
        // Checked before the result, so that a failing script shows its reports in the test output
        // instead of a bare false.
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
        QVERIFY(accepted);

        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text, kCreateQuestion);
        QCOMPARE(answers.seen().at(0).defaultButton, QStringLiteral("Да"));
        QCOMPARE(reports.descriptions(), QStringList());
        QCOMPARE(version.GetDbVersion(), KadrixDbVersion);
        QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM version")), 1);
        // In alphabetical order, as tableNames returns them. The whole list is compared, so a
        // table added to the creation script has to be added here too.
        const QStringList expected
            = { "categories", "employees", "history", "posts", "ss_attachments", "ss_blockids",
                  "ss_reports", "ss_settings", "states", "teams", "users", "version" };
        QCOMPARE(tableNames(m_conn.get()), expected);

        const QStringList logs = logFiles(m_scripts->path(), QStringLiteral("CreateDb"));
        QCOMPARE(logs.size(), 1);
        const QStringList lines = logLines(logs.at(0));
        QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^#ERROR#"))).isEmpty());
        // Each statement starts its log entry with "> " and ends it with "OK" when it succeeded,
        // so equal counts mean that none is left without an outcome. The lines that continue a
        // statement carry no prefix and do not disturb the count.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^OK$"))).size(),
            lines.filter(QRegularExpression(QStringLiteral("^> "))).size());
        QVERIFY(!ProgressShown());
    }

    // Given a database that has tables but no version table, the check creates the table with 1
    // and, for a program of version 1, accepts it without a question and without any script.
    void databaseWithoutVersionTableGetsVersionOne()
    {
        exec(QStringLiteral("CREATE TABLE posts (id INT NOT NULL, name VARCHAR(64))"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        // A program of version 1 matches the version given to such a database; a higher program
        // version would lead on to the update question.
        TProgramVersion version(m_conn.get(), 1);
        version.SetScriptFolder(m_scripts->path());

        QVERIFY(version.CheckDbVersion());
        QCOMPARE(answers.seen().size(), 0);
        QCOMPARE(reports.count(), 0);
        QCOMPARE(columnValues(m_conn.get(), QStringLiteral("SELECT version FROM version")),
            QStringList { "1" });
        // An empty folder shows that no log was written, and so that no script was run from it.
        QCOMPARE(QDir(m_scripts->path()).entryList(QDir::Files), QStringList());
    }

    // The two starting values choose the later path: 1 marks an old database that can be updated,
    // 0 an empty one that still has to be created.
    void readDbVersionCreatesTheTable_data()
    {
        QTest::addColumn<bool>("withTables");
        QTest::addColumn<int>("expected");
        QTest::newRow("database with tables") << true << 1;
        QTest::newRow("database without any table") << false << 0;
    }
    void readDbVersionCreatesTheTable()
    {
        QFETCH(bool, withTables);
        QFETCH(int, expected);
        if (withTables)
            exec(QStringLiteral("CREATE TABLE teams (id INT NOT NULL)"));
        TDbVersionControl version(m_conn.get());
        // The first call creates the table and its row; GetDbVersion must then give the same
        // number.
        QCOMPARE(version.ReadDbVersion(), expected);
        QCOMPARE(version.GetDbVersion(), expected);
        // The table is the program's: its key refuses a second row of the same version.
        QVERIFY_THROWS_EXCEPTION(
            std::exception, exec(QStringLiteral("INSERT INTO version VALUES (%1)").arg(expected)));
    }

    // An unreadable version table (here: a text where the number should be) cannot be replaced
    // either: the read error is reported, the warning shown, and the program goes on.
    void unreadableVersionIsReportedAndWarned()
    {
        // The column takes any text, so the row can be stored, yet it cannot be read as a version
        // number.
        exec(QStringLiteral("CREATE TABLE version (version VARCHAR(10))"));
        exec(QStringLiteral("INSERT INTO version VALUES ('один')"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        answers.press(QMessageBox::Ok);
        TDbVersionControl version(m_conn.get());

        // True in spite of the error: a version that cannot be determined does not keep the user
        // from working.
        QVERIFY(version.CheckDbVersion());
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка чтения версии базы данных!") });
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text,
            QStringLiteral("Не удалось проверить соответствие версии базы данных!"));
    }

    void emptyVersionTableWarnsAndGoesOn()
    {
        // The table exists but has no row. This is neither version 0 nor 1: no creation or update
        // is offered, and in contrast to an unreadable table nothing is reported as an error.
        exec(QStringLiteral("CREATE TABLE version (version INT NOT NULL)"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        answers.press(QMessageBox::Ok);
        TDbVersionControl version(m_conn.get());
        version.SetScriptFolder(m_scripts->path());

        QVERIFY(version.CheckDbVersion());
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Предупреждение"));
        QCOMPARE(answers.seen().at(0).text,
            QStringLiteral("Не удалось проверить соответствие версии базы данных!"));
        QCOMPARE(answers.seen().at(0).icon, QMessageBox::Warning);
        QCOMPARE(reports.count(), 0);
        // The check must not fill the table with a guessed version, so it is still empty
        // afterwards.
        QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM version")), 0);
    }

    void newerDatabaseAsksWhetherToGoOn_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes: work with the older program") << int(QMessageBox::Yes) << true;
        QTest::newRow("no: stay unconnected") << int(QMessageBox::No) << false;
    }
    void newerDatabaseAsksWhetherToGoOn()
    {
        QFETCH(int, answer);
        QFETCH(bool, expected);
        exec(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
        // Counted from the constant, so the case stays valid when the program's version is raised.
        const int newer = KadrixDbVersion + 1;
        exec(QStringLiteral("INSERT INTO version VALUES (%1)").arg(newer));
        ModalAnswerer answers;
        answers.press(QMessageBox::StandardButton(answer));
        TDbVersionControl version(m_conn.get());
        version.SetScriptFolder(m_scripts->path());

        QCOMPARE(version.CheckDbVersion(), expected);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text,
            QStringLiteral("Номер версии базы данных (DB ver: %1) выше версии ПО (DB ver: %2)!"
                           "\n\nНеобходимо выполнить обновление программного обеспечения.\n\n"
                           "Вы хотите продолжить работу с данной версией программного "
                           "обеспечения?")
                .arg(newer)
                .arg(KadrixDbVersion));
        QCOMPARE(answers.seen().at(0).defaultButton, QStringLiteral("Нет"));
        // The newer number stays in the database whichever answer is given; going on with the
        // older program does not lower it.
        QCOMPARE(version.GetDbVersion(), newer);
    }

    // Given a database made by the creation script of version 1 with three employees: one in
    // order, one whose team, category, post and status are gone, one with all four 0. The
    // installed update keeps every row, gives each lost reference an entry that says so, and
    // from then on the database refuses a reference to nothing and the deletion of an entry in
    // use.
    void versionOneDatabaseIsUpdated()
    {
        const QString v1 = m_scripts->filePath(QStringLiteral("CreateDb_1.sql"));
        QVERIFY(QFile::copy(
            QStringLiteral(KADRIX_TEST_FIXTURES "/%1/CreateDb_1.sql").arg(backendFolder()), v1));
        {
            // No answer is queued, so any question the script raised would show up in seen() and
            // fail the check below. The block ends its life before the answerer of the real update
            // is created.
            ModalAnswerer refuser;
            TDbVersionControl creator(m_conn.get());
            // Called directly, without CheckDbVersion, so that no question is asked and the script
            // of version 1 is taken instead of the current one.
            QVERIFY(creator.ExecScriptFile(0, v1));
            QCOMPARE(refuser.seen().size(), 0);
            QCOMPARE(creator.GetDbVersion(), 1);
        }
        // The lost references have a different number in each column (team 7, category 8, post 9,
        // status 10), so a column mixed up by the update would show in the result. The history
        // rows also refer to entries that do not exist, among them 5, to show that the update
        // leaves them as they are.
        for (const char *sql : {
                 "INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Север')",
                 "INSERT INTO categories (id, name, visible) VALUES (1, 'Рабочие', 0)",
                 "INSERT INTO posts (id, name) VALUES (1, 'Грузчик')",
                 "INSERT INTO states (id, name) VALUES (1, 'Работает')",
                 "INSERT INTO employees (id, id_teams, fio, birthday, id_categories, id_posts, "
                 "id_states, notes) VALUES (1, 1, 'Иванов', '1980-01-01', 1, 1, 1, 'в порядке'), "
                 "(2, 7, 'Петров', '1981-02-02', 8, 9, 10, 'ссылки потеряны'), "
                 "(3, 0, 'Сидоров', '1982-03-03', 0, 0, 0, NULL)",
                 "INSERT INTO history (id_employees, id_records, id_categories, id_teams, "
                 "id_posts, id_states) VALUES (1, 1, 1, 1, 1, 1), (2, 1, 8, 7, 9, 10), "
                 "(2, 2, 5, 5, 5, 5)",
             })
            exec(QString::fromUtf8(sql));
        TKConnection *c = m_conn.get();
        // Leaves out the reference columns, because the update replaces the zeros of the third
        // employee there; they are checked separately below.
        const QString employeesText
            = QStringLiteral("SELECT id, fio, birthday, notes FROM employees ORDER BY id");
        // History is compared with all its columns, references included: the update must not
        // rewrite what was recorded.
        const QString historyText = QStringLiteral("SELECT * FROM history ORDER BY id_employees, "
                                                   "id_records");
        const QStringList employeesBefore = rowTexts(c, employeesText);
        const QStringList historyBefore = rowTexts(c, historyText);
        QCOMPARE(employeesBefore.size(), 3);

        QVERIFY(copyInstalledUpdates());
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        answers.press(QMessageBox::Yes); // update now
        answers.press(QMessageBox::Yes); // without a rescue copy
        TDbVersionControl version(c);
        version.SetScriptFolder(m_scripts->path());
        QVERIFY(version.CheckDbVersion());
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
        // Both queued answers were used and no further question came, so the update did not end in
        // the final question.
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(answers.seen().at(0).text,
            QStringLiteral("Номер версии базы данных (DB ver: 1) ниже версии ПО (DB ver: %1)!"
                           "\n\nВыполнить обновление базы данных сейчас?")
                .arg(KadrixDbVersion));
        QCOMPARE(version.GetDbVersion(), KadrixDbVersion);
        const QStringList logs = logFiles(m_scripts->path(), QStringLiteral("Update_1"));
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logLines(logs.at(0)).filter(QRegularExpression(QStringLiteral("^#ERROR#"))),
            QStringList());

        // Nothing was lost; the lost references have entries again.
        QCOMPARE(rowTexts(c, employeesText), employeesBefore);
        QCOMPARE(rowTexts(c, historyText), historyBefore);
        // The third employee's zeros become new entries, each numbered one above the highest id
        // after the restoration: team 7 + 1 = 8, category 8 + 1 = 9, post 9 + 1 = 10. The status
        // becomes NULL instead. The second employee keeps 7, 8, 9 and 10, which now exist.
        QCOMPARE(rowTexts(c,
                     QStringLiteral("SELECT id, id_teams, id_categories, id_posts, id_states "
                                    "FROM employees ORDER BY id")),
            (QStringList { "1|1|1|1|1", "2|7|8|9|10", "3|8|9|10|<null>" }));
        QCOMPARE(rowTexts(c, QStringLiteral("SELECT id, owner_id, name FROM teams ORDER BY id")),
            (QStringList { QStringLiteral("1|0|Север"),
                QStringLiteral("7|0|Бригада 7 (восстановлена)"),
                QStringLiteral("8|0|Без бригады") }));
        // visible * 1 turns the column into a computed number, so its cell reads 0 or 1 regardless
        // of the declared column type. Category 1 keeps its hidden state and NULL colours; the two
        // added ones are visible and have -1 in the colour and style columns.
        QCOMPARE(
            rowTexts(c,
                QStringLiteral(
                    "SELECT id, name, visible * 1 AS visible, cell_color, font_color, font_style "
                    "FROM categories ORDER BY id")),
            (QStringList { QStringLiteral("1|Рабочие|0|<null>|<null>|<null>"),
                QStringLiteral("8|Категория 8 (восстановлена)|1|-1|-1|-1"),
                QStringLiteral("9|Без категории|1|-1|-1|-1") }));
        QCOMPARE(rowTexts(c, QStringLiteral("SELECT id, name FROM posts ORDER BY id")),
            (QStringList { QStringLiteral("1|Грузчик"),
                QStringLiteral("9|Должность 9 (восстановлена)"),
                QStringLiteral("10|Без должности") }));
        // Two entries and no third: an employee without a status is stored with NULL, so no
        // placeholder is needed here.
        QCOMPARE(rowTexts(c, QStringLiteral("SELECT id, name FROM states ORDER BY id")),
            (QStringList {
                QStringLiteral("1|Работает"), QStringLiteral("10|Статус 10 (восстановлен)") }));
        // The indexes of employees are there after the update as after a creation.
        QCOMPARE(
            count(c->Backend() == TDbBackend::PostgreSQL
                    ? QStringLiteral("SELECT Count(*) FROM pg_indexes WHERE schemaname = "
                                     "current_schema() AND tablename = 'employees' AND indexname "
                                     "IN ('ix_employees_order', 'ix_employees_fio')")
                    : QStringLiteral("SELECT Count(*) FROM sqlite_master WHERE type = 'index' "
                                     "AND tbl_name = 'employees' AND name IN "
                                     "('ix_employees_order', 'ix_employees_fio')")),
            2);

        // From now on the database keeps the references itself.
        for (const char *sql : {
                 "INSERT INTO employees (id, id_teams, fio, birthday, id_categories, id_posts) "
                 "VALUES (4, 99, 'Новый', '1990-01-01', 1, 1)",
                 "UPDATE employees SET id_categories = 99 WHERE id = 1",
                 "DELETE FROM teams WHERE id = 7",
                 "DELETE FROM categories WHERE id = 1",
                 "DELETE FROM posts WHERE id = 10",
                 "DELETE FROM states WHERE id = 1",
             })
            QVERIFY_THROWS_EXCEPTION(EDbError, exec(QString::fromUtf8(sql)));
        QCOMPARE(rowTexts(c, employeesText), employeesBefore);
    }

    // Version 0 and the creation refused: the final question decides; nothing is created.
    void refusedCreationAsksTheFinalQuestion_data()
    {
        QTest::addColumn<int>("finalAnswer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("go on") << int(QMessageBox::Yes) << true;
        QTest::newRow("stop") << int(QMessageBox::No) << false;
    }
    void refusedCreationAsksTheFinalQuestion()
    {
        QFETCH(int, finalAnswer);
        QFETCH(bool, expected);
        exec(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
        exec(QStringLiteral("INSERT INTO version VALUES (0)"));
        // The script has to exist, otherwise a file dialog could come into play; its table posts
        // would betray a run in spite of the refusal.
        QVERIFY(writeFile(
            m_scripts->filePath(QStringLiteral("CreateDb.sql")), "CREATE TABLE posts (id INT);\n"));
        ModalAnswerer answers;
        answers.press(QMessageBox::No);
        // The second answer goes to the final question, which here decides alone between true and
        // false.
        answers.press(QMessageBox::StandardButton(finalAnswer));
        TDbVersionControl version(m_conn.get());
        version.SetScriptFolder(m_scripts->path());

        QCOMPARE(version.CheckDbVersion(), expected);
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().at(0).text, kCreateQuestion);
        QCOMPARE(answers.seen().at(1).text, kFailedQuestion);
        QCOMPARE(answers.seen().at(1).defaultButton, QStringLiteral("Нет"));
        // The version table is still the only one, so the refusal came before any statement of the
        // script was run.
        QCOMPARE(tableNames(m_conn.get()), QStringList { "version" });
        QCOMPARE(version.GetDbVersion(), 0);
    }

    // Missing CreateDb.sql: the file dialog asks for it in the expected folder, offering only
    // that name; cancelling reports the missing file and ends in the final question.
    void missingCreateScriptCancelled()
    {
        // No CreateDb.sql is written into the folder in this test, so agreeing to the creation
        // leads to the file dialog.
        exec(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
        exec(QStringLiteral("INSERT INTO version VALUES (0)"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        QString title, filter, folder;
        answers.press(QMessageBox::Yes);
        // The dialog's properties are copied out while it is open, because it is not available
        // after CheckDbVersion returns. A modal window of another kind is closed, which leaves the
        // three strings empty and fails the comparisons below instead of hanging the test.
        answers.enqueue([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            title = dialog->windowTitle();
            filter = dialog->nameFilters().join(u'|');
            folder = dialog->directory().absolutePath();
            dialog->reject();
        });
        answers.press(QMessageBox::No);
        TDbVersionControl version(m_conn.get());
        version.SetScriptFolder(m_scripts->path());

        QVERIFY(!version.CheckDbVersion());
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(title, QStringLiteral("Укажите файл сценария обновления"));
        QCOMPARE(filter, QStringLiteral("Файл сценария обновления #0 (CreateDb.sql)"));
        // Both sides go through QDir, so a different spelling of the same path does not count as a
        // difference.
        QCOMPARE(folder, QDir(m_scripts->path()).absolutePath());
        // Cancelling gives one report in all, and that one is shown to the user; the final
        // question follows it.
        QCOMPARE(reports.all().size(), 1);
        QCOMPARE(reports.all().at(0).Description, QStringLiteral("Ошибка обновления базы данных!"));
        QCOMPARE(reports.all().at(0).ExceptMessage,
            QStringLiteral("Не найден файл сценария обновления \"CreateDb.sql\"!"));
        QCOMPARE(reports.visible().size(), 1);
        QCOMPARE(answers.seen().last().text, kFailedQuestion);
        QCOMPARE(version.GetDbVersion(), 0);
    }

    // The script picked in the dialog from another folder runs there and logs there.
    void missingCreateScriptPickedElsewhere()
    {
        exec(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
        exec(QStringLiteral("INSERT INTO version VALUES (0)"));
        // Removed with its contents when the test function ends, the log included.
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath(QStringLiteral("CreateDb.sql"));
        // The script does not touch the version table. That the version still goes from 0 to
        // KadrixDbVersion below shows that the check stores it after a successful creation.
        QVERIFY(writeFile(picked,
            "CREATE TABLE posts (id INT NOT NULL, name VARCHAR(64));\n"
            "INSERT INTO posts VALUES (1, 'Бригадир');\n"));
        ModalAnswerer answers;
        answers.press(QMessageBox::Yes);
        answers.enqueue([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            ModalAnswerer::chooseFile(dialog, picked); // the file dialog's own check runs
        });
        TDbVersionControl version(m_conn.get());
        version.SetScriptFolder(m_scripts->path());

        QVERIFY(version.CheckDbVersion());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(version.GetDbVersion(), KadrixDbVersion);
        QCOMPARE(columnValues(m_conn.get(), QStringLiteral("SELECT name FROM posts")),
            QStringList { QStringLiteral("Бригадир") });
        // The log belongs beside the script that was run, not in the folder where it was first
        // looked for.
        QCOMPARE(logFiles(elsewhere.path(), QStringLiteral("CreateDb")).size(), 1);
        QCOMPARE(logFiles(m_scripts->path(), QStringLiteral("CreateDb")).size(), 0);
    }

    // The script format, statement by statement (nothing is run here).
    void scriptStatements_data()
    {
        // Bytes and not text, so that a row can contain line ends and a byte-order mark exactly as
        // they would stand in a file.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("result");

        QTest::newRow("two statements")
            << QByteArray("CREATE TABLE a (x INT);\nINSERT INTO a VALUES (1);\n") << 0
            << QStringList { "CREATE TABLE a (x INT)", "INSERT INTO a VALUES (1)" } << true;
        // While // is the delimiter, a semicolon is plain text and // does not start a comment.
        // The DELIMITER lines themselves are not handed over, and the closing // is removed from
        // the statement.
        QTest::newRow("DELIMITER // block is one statement")
            << QByteArray("DELIMITER //\n"
                          "CREATE TRIGGER t AFTER INSERT ON a\n"
                          "BEGIN INSERT INTO b VALUES (1);\n"
                          "INSERT INTO b VALUES (2); END//\n"
                          "DELIMITER ;\n"
                          "SELECT 1;\n")
            << 0
            << QStringList { "CREATE TRIGGER t AFTER INSERT ON a\nBEGIN INSERT INTO b VALUES (1);"
                             "\nINSERT INTO b VALUES (2); END",
                   "SELECT 1" }
            << true;
        // The cut leaves the space before the comment, hence "SELECT a, " with a blank at its end.
        // From the second line on a comment stays in the statement, so the line break after it has
        // to stay as well.
        QTest::newRow("comment cut on the first line only")
            << QByteArray("SELECT a, -- the first\nb FROM t;\n"
                          "SELECT a,\nb -- the second\nFROM t;\n")
            << 0 << QStringList { "SELECT a, \nb FROM t", "SELECT a,\nb -- the second\nFROM t" }
            << true;
        // The cut goes to the end of the line even where the comment is closed earlier, so SELECT
        // 1 is lost together with the header. The last line shows the other side: cutting "//
        // trailing" leaves "SELECT 2;", which ends with the delimiter again.
        QTest::newRow("/* then // cut everything after them")
            << QByteArray("/* header */ SELECT 1;\n// note\nSELECT 2; // trailing\n") << 0
            << QStringList { "SELECT 2" } << true;
        QTest::newRow("blank lines between skipped, inside kept")
            << QByteArray("\n\nSELECT 1,\n\n2;\n\n\n") << 0 << QStringList { "SELECT 1,\n\n2" }
            << true;
        QTest::newRow("last statement without delimiter")
            << QByteArray("SELECT 1;\nSELECT 2\n") << 0 << QStringList { "SELECT 1", "SELECT 2" }
            << true;
        QTest::newRow("delimiter alone on a line")
            << QByteArray("SELECT 1\n;\n") << 0 << QStringList { "SELECT 1" } << true;
        // The delimiter is a word here and is recognised at the end of a line in either case; the
        // blank before it is trimmed off the statement.
        QTest::newRow("delimiter word in any case")
            << QByteArray("delimiter GO\nSELECT 1 go\nDelimiter ;\nSELECT 2;\n") << 0
            << QStringList { "SELECT 1", "SELECT 2" } << true;
        // The first line keeps its two leading blanks. The last line, "    2   ;  ", is trimmed,
        // loses the delimiter and is trimmed again, which leaves "2".
        QTest::newRow("continuation lines as read, the last trimmed")
            << QByteArray("  SELECT 1,\n    2   ;  \n") << 0 << QStringList { "  SELECT 1,\n2" }
            << true;
        QTest::newRow("CR LF lines and a byte-order mark")
            << QByteArray("\xEF\xBB\xBFSELECT 1;\r\nSELECT 2;\r\n") << 0
            << QStringList { "SELECT 1", "SELECT 2" } << true;
        QTest::newRow("Cyrillic text")
            << QByteArray("INSERT INTO t VALUES ('Бригада 01');\n") << 0
            << QStringList { QStringLiteral("INSERT INTO t VALUES ('Бригада 01')") } << true;
        // The refused statement is the last one in the list: SELECT 3 is not handed over, and the
        // refusal becomes the result of ExecScriptFile.
        QTest::newRow("a refused statement stops reading")
            << QByteArray("SELECT 1;\nSELECT 2;\nSELECT 3;\n") << 2
            << QStringList { "SELECT 1", "SELECT 2" } << false;
        // A script without statements is a success, not an error.
        QTest::newRow("empty script") << QByteArray("\n\n") << 0 << QStringList() << true;
    }
    void scriptStatements()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, failAt);
        QFETCH(QStringList, expected);
        QFETCH(bool, result);
        // The log name comes from this file name, so 7 has to agree with the pattern checked
        // below.
        const QString file = m_scripts->filePath(QStringLiteral("Update_7.sql"));
        QVERIFY(writeFile(file, script));
        TRecordingVersion version(m_conn.get());
        version.failAt = failAt;

        QCOMPARE(version.ExecScriptFile(7, file), result);
        QCOMPARE(version.statements, expected);
        // Without a statement no log name was handed over, so there is nothing to compare.
        if (!expected.isEmpty())
            QVERIFY(QRegularExpression(QStringLiteral("/Update_7_\\d{8}_\\d{6}\\.log$"))
                        .match(version.log)
                        .hasMatch());
        QVERIFY(!ProgressShown());
    }

    // A DELIMITER // block whose three-line body holds two statements runs as one statement
    // (a trigger on SQLite, an anonymous block on PostgreSQL): both inner inserts happen.
    void delimiterBlockRunsAsOneStatement()
    {
        // Both variants end with the rows 1 and 101. On SQLite the trigger makes them when the
        // last statement inserts 1 into items: NEW.a is 1 and NEW.a + 100 is 101. On PostgreSQL
        // the block inserts them itself and the later insert into items adds nothing to marks.
        const QByteArray body = KTest::currentBackend() == Backend::PostgreSQL
            ? QByteArray("DO $$ BEGIN\n"
                         "INSERT INTO marks VALUES (1);\n"
                         "INSERT INTO marks VALUES (101); END $$//\n")
            : QByteArray("CREATE TRIGGER t_marks AFTER INSERT ON items\n"
                         "BEGIN INSERT INTO marks VALUES (NEW.a);\n"
                         "INSERT INTO marks VALUES (NEW.a + 100); END//\n");
        const QString file = m_scripts->filePath(QStringLiteral("Update_1.sql"));
        QVERIFY(writeFile(file,
            "CREATE TABLE items (a INT);\nCREATE TABLE marks (a INT);\n"
            "DELIMITER //\n"
                + body + "DELIMITER ;\nINSERT INTO items VALUES (1);\n"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TDbVersionControl version(m_conn.get());

        QVERIFY(version.ExecScriptFile(1, file));
        QCOMPARE(reports.descriptions(), QStringList());
        QCOMPARE(answers.seen().size(), 0);
        QCOMPARE(columnValues(m_conn.get(), QStringLiteral("SELECT a FROM marks ORDER BY a")),
            (QStringList { "1", "101" }));
        const QStringList logs = logFiles(m_scripts->path(), QStringLiteral("Update_1"));
        QCOMPARE(logs.size(), 1);
        // Two tables, the block and the final insert make four. A block split at its inner
        // semicolons would give more entries.
        QCOMPARE(logLines(logs.at(0)).filter(QRegularExpression(QStringLiteral("^> "))).size(), 4);
    }

    // A trailing -- comment on a statement's first line is cut; on its second line it reaches
    // the database inside the statement, which still runs.
    void commentsOnLaterLinesReachTheDatabase()
    {
        const QString file = m_scripts->filePath(QStringLiteral("Update_1.sql"));
        // The closing bracket of the second table stands on a line of its own: the line break ends
        // the -- comment, and without it the database would take the bracket as part of the
        // comment.
        QVERIFY(writeFile(file,
            "CREATE TABLE c1 (a INT, -- the first column\n"
            "b INT);\n"
            "CREATE TABLE c2 (a INT,\n"
            "b INT -- the second column\n"
            ");\n"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TDbVersionControl version(m_conn.get());

        QVERIFY(version.ExecScriptFile(1, file));
        QCOMPARE(reports.descriptions(), QStringList());
        QCOMPARE(answers.seen().size(), 0);
        exec(QStringLiteral("INSERT INTO c1 (a, b) VALUES (1, 2)"));
        exec(QStringLiteral("INSERT INTO c2 (a, b) VALUES (1, 2)"));
        const QStringList logs = logFiles(m_scripts->path(), QStringLiteral("Update_1"));
        QCOMPARE(logs.size(), 1);
        // The log holds the statement as it was sent, with the blank left by the cut comment and
        // without the delimiter. Its first line alone gets the "> " prefix.
        const QStringList expected = { "> CREATE TABLE c1 (a INT, ", "b INT)", "OK",
            "> CREATE TABLE c2 (a INT,", "b INT -- the second column", ")", "OK" };
        QCOMPARE(logLines(logs.at(0)), expected);
    }

    // A failing statement is logged and reported; the answer to the question decides whether
    // the script goes on.
    void failingStatementAsksWhetherToGoOn_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes: the next statement runs") << int(QMessageBox::Yes) << true;
        QTest::newRow("no: the script stops") << int(QMessageBox::No) << false;
    }
    void failingStatementAsksWhetherToGoOn()
    {
        QFETCH(int, answer);
        QFETCH(bool, expected);
        const QString file = m_scripts->filePath(QStringLiteral("Update_4.sql"));
        // The middle statement fails, so ok1 shows that work before the failure is kept, and ok2
        // whether the script went on after it.
        QVERIFY(writeFile(file,
            "CREATE TABLE ok1 (a INT);\n"
            "INSERT INTO missing_table VALUES (1);\n"
            "CREATE TABLE ok2 (a INT);\n"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        answers.press(QMessageBox::StandardButton(answer));
        TDbVersionControl version(m_conn.get());

        // True after the answer Yes although a statement failed: the result tells whether the
        // script was carried through to its end, not whether all of it succeeded.
        QCOMPARE(version.ExecScriptFile(4, file), expected);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text,
            QStringLiteral("Продолжить выполнение сценария обновления?"));
        QCOMPARE(answers.seen().at(0).defaultButton, QStringLiteral("Нет"));
        QCOMPARE(reports.visible().size(), 1);
        const KExceptRecord report = reports.visible().at(0);
        QCOMPARE(report.Description, QStringLiteral("Ошибка обновления базы данных!"));
        QCOMPARE(report.SqlStatement, QStringLiteral("INSERT INTO missing_table VALUES (1)"));
        QVERIFY(!report.ExceptMessage.isEmpty());

        const QStringList logs = logFiles(m_scripts->path(), QStringLiteral("Update_4"));
        QCOMPARE(logs.size(), 1);
        // Line breaks in the database's message are replaced by blanks, so an error takes up one
        // line of the log and "^#ERROR#" finds each failure once.
        QStringList lines = { "> CREATE TABLE ok1 (a INT)", "OK",
            "> INSERT INTO missing_table VALUES (1)",
            QStringLiteral("#ERROR#: ") + QString(report.ExceptMessage).replace(u'\n', u' ') };
        if (expected)
            lines << "> CREATE TABLE ok2 (a INT)"
                  << "OK";
        QCOMPARE(logLines(logs.at(0)), lines);
        QCOMPARE(tableNames(m_conn.get()).contains(QStringLiteral("ok2")), expected);
    }

    // A block of several statements that fails half-way is undone whole, whether the user goes
    // on or not: nothing of it is committed later, and the next statement runs on its own.
    void failedBlockLeavesNoTransactionOpen_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("go on") << int(QMessageBox::Yes);
        QTest::newRow("stop") << int(QMessageBox::No);
    }
    void failedBlockLeavesNoTransactionOpen()
    {
        QFETCH(int, answer);
        exec(QStringLiteral("CREATE TABLE kept (a INT)"));
        exec(QStringLiteral("INSERT INTO kept VALUES (1)"));
        const QString file = m_scripts->filePath(QStringLiteral("Update_5.sql"));
        // The block goes to the database as one statement with its own BEGIN and COMMIT. The
        // DELETE succeeds and the INSERT fails before COMMIT is reached, so the transaction would
        // stay open, with the deletion in it, if it were not rolled back.
        QVERIFY(writeFile(file,
            "DELIMITER //\n"
            "BEGIN;\n"
            "DELETE FROM kept;\n"
            "INSERT INTO missing_table VALUES (1);\n"
            "COMMIT//\n"
            "DELIMITER ;\n"
            "CREATE TABLE after_block (a INT);\n"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        answers.press(QMessageBox::StandardButton(answer));
        TDbVersionControl version(m_conn.get());
        QCOMPARE(version.ExecScriptFile(5, file), answer == QMessageBox::Yes);
        QCOMPARE(reports.visible().size(), 1);
        QCOMPARE(answers.unexpectedCount(), 0);

        // What another workstation sees: the block undone, the statement after it committed.
        auto other = KTest::OpenConnection(*m_db);
        QCOMPARE(
            columnValues(other.get(), QStringLiteral("SELECT a FROM kept")), QStringList { "1" });
        QCOMPARE(tableNames(other.get()).contains(QStringLiteral("after_block")),
            answer == QMessageBox::Yes);
        // And this connection goes on outside any transaction.
        QString error;
        // The message is kept and used as the failure text below; an exception let through would
        // end the test without that check.
        try {
            exec(QStringLiteral("INSERT INTO kept VALUES (2)"));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The row 1 that survived the block plus the new row 2.
        QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM kept")), 2);
        other.reset();
        // Connected anew and asked again: the count of 2 shows that the insert was committed at
        // once and is not waiting in a transaction left open by the block.
        other = KTest::OpenConnection(*m_db);
        QCOMPARE(columnValues(other.get(), QStringLiteral("SELECT Count(*) FROM kept")),
            QStringList { "2" });
    }

    // Two runs of a script in one second share the log; a later run appends to it.
    void logIsAppendedToAndNamedByTime()
    {
        const QString file = m_scripts->filePath(QStringLiteral("CreateDb.sql"));
        // A fixed time makes the name predictable; the single digits check that each part is
        // padded, so 7:08:09 becomes 070809.
        const QDateTime when(QDate(2026, 3, 5), QTime(7, 8, 9));
        QCOMPARE(TDbVersionControl::LogFileName(file, when),
            m_scripts->filePath(QStringLiteral("CreateDb_20260305_070809.log")));
        // The last suffix alone is replaced, so a dot within the name survives: "a.b.sql" gives
        // "a.b_...".
        QCOMPARE(
            TDbVersionControl::LogFileName(m_scripts->filePath(QStringLiteral("a.b.sql")), when),
            m_scripts->filePath(QStringLiteral("a.b_20260305_070809.log")));
        const QString log = TDbVersionControl::LogFileName(file, when);
        QVERIFY(writeFile(log, "earlier\n"));
        ModalAnswerer answers;
        TDbVersionControl version(m_conn.get());
        QVERIFY(version.ExecScriptStatement(QStringLiteral("CREATE TABLE t1 (a INT)"), log));
        // A blank statement counts as done and leaves no trace in the log, which therefore ends
        // with the OK of the statement before it.
        QVERIFY(version.ExecScriptStatement(QStringLiteral("   "), log));
        QCOMPARE(logLines(log), (QStringList { "earlier", "> CREATE TABLE t1 (a INT)", "OK" }));
    }

    // A program ahead of the database by two versions runs Update_1 and Update_2 under one
    // progress window and stores its version; the rescue-copy step decides first.
    void updateRunsEveryDueScript_data()
    {
        // The answers column lists the replies in the order of the questions. Its length matters
        // too, since the test demands that all of them are used and that no other question comes.
        QTest::addColumn<bool>("rescueSupported");
        QTest::addColumn<bool>("rescueConnects");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("finalVersion");
        QTest::addColumn<bool>("rescueCalled");
        QTest::newRow("no rescue copies, update confirmed")
            << false << true << QList<int> { QMessageBox::Yes, QMessageBox::Yes } << true << 3
            << false;
        // Three answers: after No at the warning the final question still follows, and its No
        // makes the check return false.
        QTest::newRow("no rescue copies, update refused at the warning")
            << false << true << QList<int> { QMessageBox::Yes, QMessageBox::No, QMessageBox::No }
            << false << 1 << false;
        QTest::newRow("rescue copy made first")
            << true << true << QList<int> { QMessageBox::Yes, QMessageBox::Yes } << true << 3
            << true;
        // Declining the copy does not stop the update: the second No refers to the copy alone, and
        // both scripts run.
        QTest::newRow("rescue copy declined")
            << true << true << QList<int> { QMessageBox::Yes, QMessageBox::No } << true << 3
            << false;
        // No third answer, because a lost connection ends the check at once without the final
        // question. The version is still 1, since no script has run.
        QTest::newRow("connection lost by the rescue copy")
            << true << false << QList<int> { QMessageBox::Yes, QMessageBox::Yes } << false << 1
            << true;
    }
    void updateRunsEveryDueScript()
    {
        QFETCH(bool, rescueSupported);
        QFETCH(bool, rescueConnects);
        QFETCH(QList<int>, answers);
        QFETCH(bool, expected);
        QFETCH(int, finalVersion);
        QFETCH(bool, rescueCalled);
        exec(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
        // Version 1 against the 3 of TAheadVersion makes exactly the scripts 1 and 2 due.
        exec(QStringLiteral("INSERT INTO version VALUES (1)"));
        QVERIFY(writeFile(
            m_scripts->filePath(QStringLiteral("Update_1.sql")), "CREATE TABLE step1 (a INT);\n"));
        QVERIFY(writeFile(
            m_scripts->filePath(QStringLiteral("Update_2.sql")), "CREATE TABLE step2 (a INT);\n"));
        ModalAnswerer answerer;
        for (int a : answers)
            answerer.press(QMessageBox::StandardButton(a));
        TAheadVersion version(m_conn.get());
        version.SetScriptFolder(m_scripts->path());
        bool called = false;
        version.RescueCopySupported = [&] { return rescueSupported; };
        // The result tells whether the program is connected after the copy was made, not whether
        // the copy itself succeeded.
        version.CreateRescueCopy = [&] {
            called = true;
            return rescueConnects;
        };

        QCOMPARE(version.CheckDbVersion(), expected);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(called, rescueCalled);
        QCOMPARE(answerer.seen().at(0).text,
            QStringLiteral("Номер версии базы данных (DB ver: 1) ниже версии ПО (DB ver: 3)!"
                           "\n\nВыполнить обновление базы данных сейчас?"));
        QCOMPARE(answerer.seen().at(0).defaultButton, QStringLiteral("Да"));
        QCOMPARE(answerer.seen().at(1).text,
            rescueSupported
                ? QStringLiteral("Создать резервную копию базы данных перед выполнением "
                                 "обновления (рекомендуется)?")
                : QStringLiteral("Перед началом обновления настоятельно рекомендуется "
                                 "создать резервную копии текущей версии базы данных "
                                 "(средствами СУБД)!\nВыполнить обновление базы данных "
                                 "сейчас?"));
        // Where the program can make the copy itself, the default answer agrees to it. Where it
        // can just warn, the default is not to start the update.
        QCOMPARE(answerer.seen().at(1).defaultButton,
            rescueSupported ? QStringLiteral("Да") : QStringLiteral("Нет"));
        QCOMPARE(version.GetDbVersion(), finalVersion);
        if (finalVersion == 3) {
            // The maximum 2 is the number of due scripts, 3 - 1. The text is recorded before each
            // script starts, so the first entry has the general text and the second still shows
            // "#1..." from the script before it. The same maximum in both entries fits a single
            // window for the whole run.
            QCOMPARE(version.runs,
                (QStringList {
                    "1:2:Обновление базы данных...", "2:2:Обновление базы данных #1..." }));
            QVERIFY(tableNames(m_conn.get()).contains(QStringLiteral("step2")));
        } else {
            // With the version left at 1 no script may have been started, not even one that
            // failed.
            QCOMPARE(version.runs, QStringList());
        }
        QVERIFY(!ProgressShown());
    }

    // Given a database made by the program of version 1, the version check runs the installed
    // update script without a failure: the database reaches the program's version with the
    // indexes of a new database, the register's order among them.
    void versionOneDatabaseIsUpdatedByTheInstalledScript()
    {
        // a copy in the test's folder: running a script writes its log beside it
        const QString old = m_scripts->filePath(QStringLiteral("CreateDb_1.sql"));
        QVERIFY(QFile::copy(
            QStringLiteral(KADRIX_TEST_FIXTURES "/%1/CreateDb_1.sql").arg(backendFolder()), old));
        {
            TFirstVersion first(m_conn.get());
            ModalAnswerer refuser;
            QVERIFY(first.ExecScriptFile(0, old));
            QCOMPARE(refuser.seen().size(), 0);
        }
        // The helper returns the first cell, so this reads the version number itself and does not
        // count rows.
        QCOMPARE(count(QStringLiteral("SELECT version FROM version")), 1);
        QVERIFY(copyInstalledUpdates());

        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        answers.press(QMessageBox::Yes); // update now
        answers.press(QMessageBox::Yes); // without a rescue copy
        TDbVersionControl version(m_conn.get());
        version.SetScriptFolder(m_scripts->path());
        // Selects the warning without a copy as the second question, to which the second queued
        // Yes belongs.
        version.RescueCopySupported = [] { return false; };
        QVERIFY(version.CheckDbVersion());
        QCOMPARE(reports.descriptions(), QStringList());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(version.GetDbVersion(), KadrixDbVersion);
        const QStringList logs = logFiles(m_scripts->path(), QStringLiteral("Update_1"));
        QCOMPARE(logs.size(), 1);
        QVERIFY(
            logLines(logs.at(0)).filter(QRegularExpression(QStringLiteral("^#ERROR#"))).isEmpty());

        // The yardstick: a second database made directly by the current creation script. It is
        // declared before its connection, so the connection is closed first at the end.
        KTest::TestDatabase fresh;
        QVERIFY2(fresh.isValid(), qPrintable(fresh.error()));
        auto created = KTest::OpenConnection(fresh);
        QVERIFY(KTest::CreateProgramSchema(created.get()));
        const QStringList updated = indexSignature(m_conn.get());
        // Names, tables and columns all have to agree, in both directions: an index missing after
        // the update fails here just like one left over from version 1.
        QCOMPARE(updated, indexSignature(created.get()));
        // The blank after each comma is optional, since PostgreSQL writes "id_teams, id_posts" in
        // its definition and the SQLite signature has "id_teams,id_posts". The .* skips the CREATE
        // INDEX text that PostgreSQL puts in front.
        QVERIFY2(
            updated.filter(QRegularExpression(QStringLiteral(
                               "^employees:ix_employees_order:.*id_teams, ?id_posts, ?fio")))
                    .size()
                == 1,
            qPrintable(updated.join(u'\n')));
        // Attached files keep their checksum beside them.
        QCOMPARE(count(QStringLiteral("SELECT Count(sha256) FROM ss_attachments")), 0);
    }

    // A store into an empty version table writes the row instead of updating nothing.
    void storeDbVersion_data()
    {
        // An empty text stands for a table without a row. In all three cases exactly one row with
        // 1 must remain: inserted, changed from 0, or stored again over the same number.
        QTest::addColumn<QString>("row");
        QTest::newRow("no row") << QString();
        QTest::newRow("older row") << QStringLiteral("0");
        QTest::newRow("same row") << QStringLiteral("1");
    }
    void storeDbVersion()
    {
        QFETCH(QString, row);
        exec(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
        if (!row.isEmpty())
            exec(QStringLiteral("INSERT INTO version VALUES (%1)").arg(row));
        KTest::ReportRecorder reports;
        TDbVersionControl version(m_conn.get());
        QVERIFY(version.StoreDbVersion(1));
        QCOMPARE(columnValues(m_conn.get(), QStringLiteral("SELECT version FROM version")),
            QStringList { "1" });
        QCOMPARE(reports.count(), 0);

        // Without the table the store cannot succeed; it answers false and reports the error
        // instead of throwing or creating the table anew.
        exec(QStringLiteral("DROP TABLE version"));
        QVERIFY(!version.StoreDbVersion(1));
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка сохранения версии базы данных!") });
    }

    // SQL/<backend> under the program folder when there is no SQL folder in the installation
    // data; SQL itself without the backend's subfolder; the data folder when neither exists.
    void scriptFolderRule()
    {
        // The path ends with a separator, so "SQL" is appended to it directly.
        const QString program = GetProgramFolder();
        // The test works in the real program folder, so it starts by removing what an interrupted
        // earlier run may have left there.
        QDir(program + QStringLiteral("SQL")).removeRecursively();
        TDbVersionControl version(m_conn.get());
        QCOMPARE(version.ScriptFolder(), GetDataFolder());

        QVERIFY(QDir().mkpath(program + QStringLiteral("SQL")));
        // The same object gives a new answer after each change on the disk, so the folder is
        // looked up at every call and not remembered from the first one.
        QCOMPARE(version.ScriptFolder(), program + QStringLiteral("SQL/"));

        QVERIFY(QDir().mkpath(program + QStringLiteral("SQL/") + backendFolder()));
        QCOMPARE(version.ScriptFolder(), program + QStringLiteral("SQL/") + backendFolder() + u'/');

        // A folder set by hand goes before the rule, although SQL and its subfolder still exist at
        // this point. The closing slash is added by ScriptFolder.
        version.SetScriptFolder(m_scripts->path());
        QCOMPARE(version.ScriptFolder(), m_scripts->path() + u'/');
        // Removed again, so that tests or programs that use this folder afterwards find the rule's
        // starting state.
        QDir(program + QStringLiteral("SQL")).removeRecursively();
    }

    // Number 0 stands for the creation script. The others are named after the version they start
    // from, without padding, so 12 gives "Update_12.sql".
    void scriptFileNames()
    {
        QCOMPARE(TDbVersionControl::ScriptFileName(0), QStringLiteral("CreateDb.sql"));
        QCOMPARE(TDbVersionControl::ScriptFileName(1), QStringLiteral("Update_1.sql"));
        QCOMPARE(TDbVersionControl::ScriptFileName(12), QStringLiteral("Update_12.sql"));
    }
};

// The moc file is included after the class because Q_OBJECT stands in a source file here: its
// meta-object code needs the full class definition and has to be compiled together with it.
KADRIX_DB_TEST_MAIN(TestDbVersion)
#include "tst_dbversion.moc"
