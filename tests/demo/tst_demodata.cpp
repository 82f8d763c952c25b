// The demonstration database: a generated database of 300 employees read back table by table —
// the tree of teams, the references between the tables, the history numbering, the users and
// their roles, the masks of the values — the same seed giving the same rows (also across the
// backends), a non-empty database refused and kept, and the kadrix-demo command line.

#include "DbTestKit.h"
#include "DemoData.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "KField.h"
#include "SqlHelpers.h"
#include "SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <map>
#include <memory>

using namespace KTest;

namespace {

// The expected ranges are built on this count: 300 employees allow 300 to 1200 history rows and,
// at about a dozen per team, 20 to 40 teams. Changing it means checking the fixed limits in
// everyTableIsFilled_data as well.
constexpr int kEmployees = 300;
// Tests that need different data derive their seed from this one: kSeed + 1 must give other rows,
// and kSeed + 5 is used for the runs that must fail.
constexpr quint64 kSeed = 777;
// A fixed reference day keeps the generated dates independent of the day the test runs, and the
// age limits count back from it: 18 and 64 years before give birthdays from 1960-06-14 to
// 2006-06-14.
const QDate kToday(2024, 6, 14);

// A value as text, the same whatever the backend keeps it as.
QString valueText(const TKField *f)
{
    // The marker keeps a null apart from an empty text, which a plain conversion would merge.
    // Several tests compare with this exact literal, so it must change together with them.
    if (f->IsNull())
        return QStringLiteral("<null>");
    const QVariant v = f->AsVariant();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    // Fractions of a second are dropped. The fixed width, with the year first, makes the order of
    // the texts the order of the times, which historyFollowsEveryEmployee relies on when it
    // compares them with > and <=.
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A backend that returns a real boolean then gives the same text as one that stores 0 and 1,
    // so dumps can be compared and the users test can look for "0" in the deleted column.
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return v.toString();
    }
}

// The rows of a query; a failing query fails the test (and gives no rows).
QList<QStringList> rows(TKConnection *c, const QString &sql)
{
    QList<QStringList> result;
    // The exception is caught here because the callers use the result directly inside a loop or an
    // expression, with no error handling of their own.
    try {
        TKQuery *q = OpenQuery(c, sql, 30);
        for (q->First(); !q->Eof(); q->Next()) {
            QStringList row;
            for (int i = 0; i < q->FieldCount(); ++i)
                row << valueText(q->Field(i));
            result << row;
        }
        FreeQuery(q);
    } catch (const std::exception &e) {
        // qFail records the failure but does not leave the calling test function, which goes on
        // with the rows gathered so far. Callers must therefore cope with an empty list.
        QTest::qFail(qPrintable(sql + QStringLiteral(": ") + QString::fromUtf8(e.what())), __FILE__,
            __LINE__);
    }
    return result;
}

// A generation that must succeed; false with the message otherwise.
bool create(
    TKConnection *c, const TDemoDataOptions &options, QString &error, TDemoDataInfo *info = nullptr)
{
    // The exception becomes a result and a message so that callers can hand both to QVERIFY2. On
    // failure info is left as it was, since it is assigned only after the generator has returned.
    try {
        const TDemoDataInfo made = CreateDemoDatabase(c, options);
        if (info)
            *info = made;
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

qint64 scalar(TKConnection *c, const QString &sql)
{
    // value(0) gives an empty default when the row or column is absent, and text that is not a
    // number converts to 0. A failed query thus reads as 0, but rows() has already marked the test
    // as failed.
    return rows(c, sql).value(0).value(0).toLongLong();
}

// Every row of every table the generator fills, in key order.
QStringList dump(TKConnection *c)
{
    // Each table has its own ordering, because SQL promises no row order without one and two dumps
    // are compared line by line. The history needs both columns: id_records starts again at 1 for
    // each employee.
    static const std::pair<const char *, const char *> tables[]
        = { { "version", "version" }, { "ss_settings", "id" }, { "users", "id" }, { "posts", "id" },
              { "categories", "id" }, { "states", "id" }, { "teams", "id" }, { "employees", "id" },
              { "history", "id_employees, id_records" } };
    QStringList lines;
    for (const auto &[table, order] : tables) {
        // SELECT * also brings the order of the columns into the comparison, so two dumps agree
        // only if the tables were created with the same columns in the same order.
        const auto list = rows(c,
            QStringLiteral("SELECT * FROM %1 ORDER BY %2")
                .arg(QLatin1String(table), QLatin1String(order)));
        // The table name in front keeps equal rows of different tables apart and shows in a failed
        // comparison which table differs. A row of three values reads like states:1|a|<null>.
        for (const QStringList &r : list)
            lines << QLatin1String(table) + u':' + r.join(u'|');
    }
    return lines;
}

QString scriptFolderOf(const TKConnection &c)
{
    // The options take a folder and not a file, so the path of the installed script is cut down to
    // its directory.
    return QFileInfo(InstalledScript(c, QStringLiteral("CreateDb.sql"))).absolutePath();
}

// ReplaceExisting stays at its default here; tests that replace a filled database set it
// themselves. The script folder comes from the connection, so the options must be built for the
// same connection the generator is then given.
TDemoDataOptions optionsFor(const TKConnection &c, int employees, quint64 seed)
{
    TDemoDataOptions o;
    o.Employees = employees;
    o.Seed = seed;
    o.Today = kToday;
    o.ScriptFolder = scriptFolderOf(c);
    return o;
}

struct TCommandResult
{
    // The start value differs from the exit codes the tests expect: 0 for success, 1 for a failed
    // run and 2 for wrong arguments.
    int code = -1;
    QString out;
    QString err;
};

// The command runs inside the test process, with its two output streams writing into the strings
// of the result, so the tests can check the texts for output and errors separately.
TCommandResult runCommand(const QStringList &args)
{
    TCommandResult r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = DemoCommandMain(args, out, err);
    return r;
}

// The command-line arguments that name the test database.
QStringList targetArgs(const TestDatabase &db)
{
    // An SQLite database is named by its bare file path, a PostgreSQL one by a connection string
    // after --pg. Callers append this list to their own options.
    if (db.backend() == Backend::SQLite)
        return { db.sqlitePath() };
    return { QStringLiteral("--pg"), db.pgConnInfo() };
}

} // namespace

// One database is generated in initTestCase and shared by the tests that read it, so a test that
// writes must use a TestDatabase of its own. The exception is failedRunKeepsTheDatabase, which
// runs the generator on the shared one and checks that nothing changed. Qt Test calls the slots in
// the order of declaration, and a slot ending in _data supplies the rows for the test of the same
// name.
class TestDemoData : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db so that it is also destroyed before it if cleanupTestCase has not run:
    // members are destroyed in reverse order, and the connection must not outlive its database.
    std::unique_ptr<TKConnection> m_conn;
    // The counts the generator reported for the shared database; everyTableIsFilled compares them
    // with what the tables really hold.
    TDemoDataInfo m_info;

    TKConnection *conn() { return m_conn.get(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        // The generator asks no questions: any dialog would be recorded here.
        ModalAnswerer answerer;
        QString error;
        QVERIFY2(create(conn(), optionsFor(*conn(), kEmployees, kSeed), error, &m_info),
            qPrintable(error));
        QVERIFY(answerer.seen().isEmpty());

        // The command line finds the scripts where the program does: SQL/<backend> in the
        // program folder.
        for (const char *backend : { "sqlite", "postgresql" }) {
            // Both scripts are installed whatever backend is under test, because
            // commandLineLeavesForeignAndHalfMadeFilesAlone works with SQLite files even in a
            // PostgreSQL run.
            const QString to = GetProgramFolder() + QStringLiteral("SQL/") + QLatin1String(backend);
            QVERIFY(QDir().mkpath(to));
            // The source is the bin folder beside the one holding the test executable; cleanPath
            // only resolves the ".." and does not check that the file exists.
            const QString from = QDir::cleanPath(QCoreApplication::applicationDirPath()
                + QStringLiteral("/../bin/SQL/") + QLatin1String(backend)
                + QStringLiteral("/CreateDb.sql"));
            // QFile::copy does not overwrite, so a script left from an earlier run must go first.
            // The result is ignored because on a first run there is nothing to remove.
            QFile::remove(to + QStringLiteral("/CreateDb.sql"));
            QVERIFY2(QFile::copy(from, to + QStringLiteral("/CreateDb.sql")), qPrintable(from));
        }
    }

    void cleanupTestCase()
    {
        // The connection goes first, while the database it is open on still exists.
        m_conn.reset();
        m_db.reset();
    }

    void everyTableIsFilled_data()
    {
        // Both limits are inclusive, and equal limits ask for an exact count. With 300 employees
        // at about 12 each there are some 25 teams on the lowest level, plus the few above them,
        // which fits 20 to 40.
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        QTest::newRow("version") << "version" << 1 << 1;
        QTest::newRow("ss_settings: the seven settings") << "ss_settings" << 7 << 7;
        QTest::newRow("users") << "users" << 5 << 20;
        QTest::newRow("posts") << "posts" << 20 << 30;
        QTest::newRow("categories") << "categories" << 5 << 8;
        QTest::newRow("states") << "states" << 4 << 8;
        QTest::newRow("teams: about a dozen employees each") << "teams" << 20 << 40;
        QTest::newRow("employees") << "employees" << kEmployees << kEmployees;
        QTest::newRow("history: 1 to 4 rows each") << "history" << kEmployees << 4 * kEmployees;
    }
    void everyTableIsFilled()
    {
        QFETCH(QString, table);
        QFETCH(int, least);
        QFETCH(int, most);
        const qint64 n = scalar(conn(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        QVERIFY2(n >= least && n <= most, qPrintable(QString::number(n)));
        // The version and ss_settings tables have no reported count, so for them find() returns
        // end() and only the range above is checked.
        const std::map<QString, qint64> reported = { { QStringLiteral("users"), m_info.Users },
            { QStringLiteral("posts"), m_info.Posts },
            { QStringLiteral("categories"), m_info.Categories },
            { QStringLiteral("states"), m_info.States }, { QStringLiteral("teams"), m_info.Teams },
            { QStringLiteral("employees"), m_info.Employees },
            { QStringLiteral("history"), m_info.History } };
        const auto it = reported.find(table);
        if (it != reported.end())
            QCOMPARE(it->second, n);
    }

    void versionIsTheProgramVersion()
    {
        TDbVersionControl version(conn());
        // The row count alone would accept any number in the version table; this checks that the
        // generated database carries the version the program works with.
        QCOMPARE(version.GetDbVersion(), KadrixDbVersion);
    }

    void settingsHoldTheDefaults()
    {
        // The last argument of the reads below is an empty text or 0 and not the expected value,
        // so a read that falls back on it for a missing setting cannot match the literals.
        const TSystemParameters defaults;
        QCOMPARE(ReadSettingText(conn(), sidDateFormat, QString()), defaults.DateFormat);
        QCOMPARE(ReadSettingText(conn(), sidDateMask, QString()), defaults.DateMask);
        // The doubled backslashes are C++ escapes: the stored text is \900\-000\-00\-00;1;_. The
        // patterns in valuesFollowMasks_data repeat this mask and the next one by hand, so a
        // changed mask has to be changed there too.
        QCOMPARE(ReadSettingText(conn(), sidPhoneMask, QString()),
            QStringLiteral("\\900\\-000\\-00\\-00;1;_"));
        QCOMPARE(ReadSettingText(conn(), sidDocNumberMask, QString()),
            QStringLiteral("0000\\-000000;1;_"));
        // The template pads the number to two digits, so 7 gives "Бригада 07".
        // teamsFormThreeLevelTree builds the same name with its own padding and not from this
        // setting.
        QCOMPARE(ReadSettingText(conn(), sidTeamNameTemplate, QString()),
            QStringLiteral("Бригада %.2d"));
        QCOMPARE(ReadSettingInt(conn(), sidAttachWarnSize, 0), 1024);
        QCOMPARE(ReadSettingInt(conn(), sidAttachMaxSize, 0), 10240);
    }

    // Given the teams, when each one's owners are followed up to the top, then every owner
    // exists, no chain loops, and the tree has exactly three levels.
    void teamsFormThreeLevelTree()
    {
        QHash<int, int> owner; // 0: top level
        QHash<int, QString> name;
        for (const QStringList &r :
            rows(conn(), QStringLiteral("SELECT id, owner_id, name FROM teams"))) {
            // A null owner and an owner of 0 both count as the top level, which lets the walk
            // below use 0 as its only stop value.
            owner.insert(r[0].toInt(), r[1] == QLatin1String("<null>") ? 0 : r[1].toInt());
            name.insert(r[0].toInt(), r[2]);
        }
        QMap<int, int> perLevel;
        for (auto it = owner.cbegin(); it != owner.cend(); ++it) {
            // Depth counts the team itself. If team 9 belongs to 2, 2 to 1 and 1 to nobody, the
            // walk goes 9, 2, 1 and ends with depth 3, the lowest level.
            int depth = 1;
            int at = it.key();
            while (owner.value(at) != 0) {
                const int up = owner.value(at);
                // value() also returns 0 for an unknown team, so without this check a missing
                // owner would look like the top of the tree and end the walk unnoticed.
                QVERIFY2(owner.contains(up),
                    qPrintable(QStringLiteral("team %1: owner %2 missing").arg(at).arg(up)));
                // A chain without a loop cannot hold more teams than there are. In a cycle no
                // owner is ever 0, so this limit is what ends the walk.
                QVERIFY2(depth <= owner.size(),
                    qPrintable(QStringLiteral("team %1 is in a cycle").arg(it.key())));
                at = up;
                ++depth;
            }
            // The level is counted for the team the walk started from, not for the one it ended
            // at. The name check that follows takes the team's id as its number: id 7 on the
            // lowest level must be "Бригада 07".
            ++perLevel[depth];
            // The lowest level is named by the team-name template with the team's number.
            if (depth == 3)
                QCOMPARE(name.value(it.key()),
                    QStringLiteral("Бригада %1").arg(it.key(), 2, 10, QLatin1Char('0')));
        }
        // The keys of a QMap come sorted, so this one comparison shows that every level from 1 to
        // 3 occurs and that no team lies deeper.
        QCOMPARE(perLevel.keys(), QList<int>({ 1, 2, 3 }));
        QCOMPARE(perLevel.value(1), 1);
        QVERIFY(perLevel.value(2) >= 2);
        QVERIFY(perLevel.value(3) > perLevel.value(2));
        // Employees work on every level: the directorate, the divisions and the teams.
        const auto levels = rows(conn(),
            QStringLiteral(
                "SELECT DISTINCT t.owner_id FROM employees e, teams t WHERE t.id = e.id_teams"));
        // The owner of a team tells its level: 0 is the top team, 1 a division below it, anything
        // else a team below a division. This relies on the top team having id 1. With 0 and 1
        // present, a third value can only come from the lowest level.
        QSet<int> owners;
        for (const QStringList &r : levels)
            owners.insert(r[0].toInt());
        QVERIFY(owners.contains(0));
        QVERIFY(owners.contains(1));
        QVERIFY(owners.size() > 2);
    }

    void referencesPointToExistingRows_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("target");
        // True means that the column may hold no null at all; false means that some rows, but only
        // a small part, must be without a value.
        QTest::addColumn<bool>("required");
        QTest::newRow("employee's team") << "employees"
                                         << "id_teams"
                                         << "teams" << true;
        QTest::newRow("employee's post") << "employees"
                                         << "id_posts"
                                         << "posts" << true;
        QTest::newRow("employee's category") << "employees"
                                             << "id_categories"
                                             << "categories" << true;
        QTest::newRow("employee's status") << "employees"
                                           << "id_states"
                                           << "states" << false;
        QTest::newRow("creator") << "employees"
                                 << "id_creator"
                                 << "users" << true;
        QTest::newRow("changer") << "employees"
                                 << "id_changer"
                                 << "users" << true;
        QTest::newRow("history's employee") << "history"
                                            << "id_employees"
                                            << "employees" << true;
        QTest::newRow("history's team") << "history"
                                        << "id_teams"
                                        << "teams" << true;
        QTest::newRow("history's post") << "history"
                                        << "id_posts"
                                        << "posts" << true;
        QTest::newRow("history's category") << "history"
                                            << "id_categories"
                                            << "categories" << true;
        QTest::newRow("history's status") << "history"
                                          << "id_states"
                                          << "states" << false;
        QTest::newRow("history's changer") << "history"
                                           << "id_changer"
                                           << "users" << true;
    }
    void referencesPointToExistingRows()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, target);
        QFETCH(bool, required);
        const qint64 filled = scalar(conn(),
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IS NOT NULL").arg(table, column));
        // Without this a column holding nothing but nulls would pass the next check, since it has
        // no reference that could be missing.
        QVERIFY(filled > 0);
        // The nulls are left out here because NOT EXISTS is true for them too: no id equals null,
        // so each would count as a broken reference. They are counted separately below.
        const qint64 missing = scalar(conn(),
            QStringLiteral("SELECT COUNT(*) FROM %1 x WHERE x.%2 IS NOT NULL AND NOT EXISTS "
                           "(SELECT 1 FROM %3 r WHERE r.id = x.%2)")
                .arg(table, column, target));
        QCOMPARE(missing, 0);
        const qint64 empty = scalar(
            conn(), QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IS NULL").arg(table, column));
        // An optional column must show both cases, with the nulls under a tenth of the filled
        // rows. For example, 280 filled and 20 empty pass, because 280 / 10 = 28 is more than 20.
        if (required)
            QCOMPARE(empty, 0);
        else
            QVERIFY2(empty > 0 && empty < filled / 10, qPrintable(QString::number(empty)));
    }

    // Given the history of every employee, its rows are numbered 1, 2, ... in the order of their
    // times, the first is the insert (the record's creation), every later one changed the
    // team, post, category or status, and the last holds the employee's current assignment.
    void historyFollowsEveryEmployee()
    {
        // The part of an employee's record that the history must agree with. The assignment holds
        // team, post, category and status in the order the history query selects them, so the two
        // lists can be compared as a whole.
        struct TEmployee
        {
            QStringList assignment;
            QString created, creator, changed, changer;
        };
        QHash<int, TEmployee> employees;
        for (const QStringList &r : rows(conn(),
                 QStringLiteral("SELECT id, id_teams, id_posts, id_categories, id_states, "
                                "created, id_creator, changed, id_changer FROM employees")))
            employees.insert(r[0].toInt(), { r.mid(1, 4), r[5], r[6], r[7], r[8] });
        // The rows arrive sorted by id_records, so appending keeps each employee's list in that
        // order, and position i must hold record number i + 1.
        QHash<int, QList<QStringList>> history;
        for (const QStringList &r : rows(conn(),
                 QStringLiteral("SELECT id_employees, id_records, id_teams, id_posts, "
                                "id_categories, id_states, changed, id_changer FROM history "
                                "ORDER BY id_employees, id_records")))
            history[r[0].toInt()] << r;
        // Equal sizes mean that no employee is without history. A history row for an unknown
        // employee would get an empty TEmployee from value() below and fail the comparisons.
        QCOMPARE(history.size(), employees.size());
        QMap<int, int> lengths;
        for (auto it = history.cbegin(); it != history.cend(); ++it) {
            const QList<QStringList> &h = it.value();
            const TEmployee e = employees.value(it.key());
            const QString who = QStringLiteral("employee %1").arg(it.key());
            // Counted so that the end of the test can require every length from 1 to 4 to occur;
            // otherwise data with a single row per employee would pass.
            ++lengths[int(h.size())];
            QVERIFY2(h.size() >= 1 && h.size() <= 4, qPrintable(who));
            for (int i = 0; i < h.size(); ++i) {
                // In the history rows column 0 is the employee, 1 the record number, 2 to 5 the
                // assignment, 6 the time and 7 the user. Changing the query shifts all these
                // indexes.
                QCOMPARE(h[i][1].toInt(), i + 1);
                if (i > 0) {
                    // This compares texts, which works because valueText writes times with a fixed
                    // width. The comparison is strict, so two rows within the same second fail.
                    QVERIFY2(h[i][6] > h[i - 1][6],
                        qPrintable(who + QStringLiteral(": times not increasing")));
                    // Only neighbouring rows must differ. An employee may return to an earlier
                    // assignment, for example team 5, then 6, then 5 again.
                    QVERIFY2(h[i].mid(2, 4) != h[i - 1].mid(2, 4),
                        qPrintable(who + QStringLiteral(": row without a change")));
                }
            }
            QCOMPARE(h.first()[6], e.created);
            QCOMPARE(h.first()[7], e.creator);
            QCOMPARE(h.last().mid(2, 4), e.assignment);
            // The record may have been changed after its last history row, since a change outside
            // the assignment adds none. The users are compared only when both times are equal;
            // otherwise the later change may be somebody else's.
            QVERIFY2(h.last()[6] <= e.changed, qPrintable(who));
            if (h.last()[6] == e.changed)
                QCOMPARE(h.last()[7], e.changer);
        }
        // Every length occurs.
        QCOMPARE(lengths.keys(), QList<int>({ 1, 2, 3, 4 }));
    }

    void usersOfEveryRoleHaveInitialPassword()
    {
        // Two sets, because a role held only by the blocked user would still appear in roles.
        // activeRoles shows that each role has at least one user who is not blocked.
        QSet<int> roles, activeRoles;
        QSet<QString> logins;
        int blocked = 0;
        for (const QStringList &r :
            rows(conn(), QStringLiteral("SELECT login, type, pswd, deleted, name FROM users"))) {
            QVERIFY2(!logins.contains(r[0]), qPrintable(r[0]));
            logins.insert(r[0]);
            roles.insert(r[1].toInt());
            if (r[3] == QLatin1String("0"))
                activeRoles.insert(r[1].toInt());
            else
                ++blocked;
            // The initial password is the absence of one: the column is null or holds only blanks.
            // Trimming matters where a fixed-width column pads its value with spaces.
            QVERIFY2(r[2] == QLatin1String("<null>") || r[2].trimmed().isEmpty(), qPrintable(r[0]));
            QVERIFY(!r[4].isEmpty());
        }
        QCOMPARE(roles, QSet<int>({ 0, 1, 2, 3 }));
        QCOMPARE(activeRoles, QSet<int>({ 0, 1, 2, 3 }));
        QVERIFY(logins.contains(QStringLiteral("admin")));
        QCOMPARE(blocked, 1);
        // Only users who may edit employees (roles 0 to 2) created or changed them.
        QCOMPARE(scalar(conn(),
                     QStringLiteral("SELECT COUNT(*) FROM employees e, users u "
                                    "WHERE u.id IN (e.id_creator, e.id_changer) AND u.type > 2")),
            0);
    }

    void dictionariesCarryColoursAndStyles_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("categories") << "categories";
        QTest::newRow("states") << "states";
    }
    void dictionariesCarryColoursAndStyles()
    {
        QFETCH(QString, table);
        // A row can count as both coloured and styled, but plain excludes the other two. The
        // minimums below keep a table without any formatting from passing.
        int plain = 0, coloured = 0, styled = 0;
        for (const QStringList &r : rows(conn(),
                 QStringLiteral("SELECT name, cell_color, font_color, font_style FROM %1")
                     .arg(table))) {
            QVERIFY(!r[0].isEmpty());
            const int cell = r[1].toInt(), font = r[2].toInt(), style = r[3].toInt();
            // -1 stands for a colour that is not set; any other value must fit into 24 bits, 0 to
            // 16777215.
            for (const int colour : { cell, font })
                QVERIFY2(colour == -1 || (colour >= 0 && colour <= 0xFFFFFF), qPrintable(r[0]));
            // No style must be stored as -1 and not as 0. A null fails as well, because "<null>"
            // converts to 0.
            QVERIFY2(style == -1 || (style >= 1 && style <= 15), qPrintable(r[0]));
            if (cell == -1 && font == -1 && style == -1)
                ++plain;
            if (cell != -1 || font != -1)
                ++coloured;
            if (style != -1)
                ++styled;
        }
        QVERIFY(plain >= 1);
        QVERIFY(coloured >= 2);
        QVERIFY(styled >= 2);
        // Two distinct values mean that both visible and hidden categories occur; states have no
        // such check.
        if (table == QLatin1String("categories")) {
            // Some categories are hidden by the register's default filter.
            QCOMPARE(
                scalar(conn(), QStringLiteral("SELECT COUNT(DISTINCT visible) FROM categories")),
                2);
        }
    }

    void valuesFollowMasks_data()
    {
        // The patterns are anchored at both ends, so the whole value has to match. For an optional
        // column the test requires at least one null and at least one value.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("required");
        // "\900\-000\-00\-00": a literal 9, then digits, with the dashes kept.
        QTest::newRow("phone 1") << "phone_1"
                                 << R"(^9\d\d-\d\d\d-\d\d-\d\d$)" << true;
        QTest::newRow("phone 2") << "phone_2"
                                 << R"(^9\d\d-\d\d\d-\d\d-\d\d$)" << false;
        // "0000\-000000": series and number.
        QTest::newRow("passport") << "doc_number"
                                  << R"(^\d{4}-\d{6}$)" << true;
        // Surname, first name, patronymic; the patronymic tells the gender.
        QTest::newRow("full name")
            << "fio"
            << R"(^[А-ЯЁ][а-яё]+ [А-ЯЁ][а-яё]+ [А-ЯЁ][а-яё]+(ич|на)$)" << true;
        // A single word with one capital: spaces, hyphens and the letter ё are not accepted, so a
        // new country name containing any of them needs a wider pattern.
        QTest::newRow("citizenship") << "citizens"
                                     << R"(^[А-Я][а-я]+$)" << true;
        // The building takes a single digit, while house and flat may have more. House 5 with
        // building 2 and flat 17 matches, and so does house 5 alone.
        QTest::newRow("address")
            << "address_docs"
            << R"(^(г\. |Московская обл\., г\. )[^,]+, [^,]+, д\. \d+(, корп\. \d)?(, кв\. \d+)?$)"
            << false;
    }
    void valuesFollowMasks()
    {
        QFETCH(QString, column);
        QFETCH(QString, pattern);
        QFETCH(bool, required);
        const QRegularExpression re(pattern);
        // An invalid expression matches nothing, so without this check a mistake in the pattern
        // would be reported as wrong data.
        QVERIFY(re.isValid());
        int empty = 0;
        const auto list = rows(conn(), QStringLiteral("SELECT %1 FROM employees").arg(column));
        // The loop below proves nothing on an empty list, so the full number of rows is required
        // first.
        QCOMPARE(list.size(), kEmployees);
        for (const QStringList &r : list) {
            if (r[0] == QLatin1String("<null>")) {
                ++empty;
                continue;
            }
            QVERIFY2(re.match(r[0]).hasMatch(), qPrintable(r[0]));
        }
        if (required)
            QCOMPARE(empty, 0);
        else
            QVERIFY(empty > 0 && empty < kEmployees);
    }

    // Feminine surnames go with feminine patronymics, and no two employees share a full name.
    void fullNamesAreConsistentAndUnique()
    {
        QSet<QString> seen;
        int women = 0;
        for (const QStringList &r : rows(conn(), QStringLiteral("SELECT fio FROM employees"))) {
            // The indexes below need exactly these three parts: surname, first name and
            // patronymic. valuesFollowMasks checks that form.
            const QStringList parts = r[0].split(u' ');
            QVERIFY2(!seen.contains(r[0]), qPrintable(r[0]));
            seen.insert(r[0]);
            const bool female = parts[2].endsWith(QStringLiteral("на"));
            const QString &surname = parts[0];
            // Only the endings typical of the other gender are ruled out, so a surname with the
            // same form for men and women passes either way.
            if (female) {
                ++women;
                QVERIFY2(!surname.endsWith(QStringLiteral("ов"))
                        && !surname.endsWith(QStringLiteral("ев"))
                        && !surname.endsWith(QStringLiteral("ин"))
                        && !surname.endsWith(QStringLiteral("ий")),
                    qPrintable(r[0]));
            } else {
                QVERIFY2(!surname.endsWith(QStringLiteral("ова"))
                        && !surname.endsWith(QStringLiteral("ева"))
                        && !surname.endsWith(QStringLiteral("ина"))
                        && !surname.endsWith(QStringLiteral("ая")),
                    qPrintable(r[0]));
            }
        }
        // Both genders must occur, and women must be fewer than half: 1 to 149 of the 300.
        QVERIFY(women > 0 && women < kEmployees / 2);
    }

    // Texts fit their columns (SQLite would store longer ones), and the dates lie in order
    // before the reference day.
    void valuesFitColumnsAndDatesAreInOrder()
    {
        TKQuery *q = OpenQuery(conn(), QStringLiteral("SELECT * FROM employees"), 30);
        int checkedTexts = 0;
        for (q->First(); !q->Eof(); q->Next()) {
            for (TKField *f : q->Fields()) {
                // A field without a declared size has no limit to check and is skipped. The length
                // is counted in UTF-16 units, so a Cyrillic letter counts as one although it takes
                // two bytes in UTF-8.
                if (IsStringFieldType(f->DataType()) && f->Size() > 0 && !f->IsNull()) {
                    QVERIFY2(f->AsString().size() <= f->Size(),
                        qPrintable(f->FieldName() + u'=' + f->AsString()));
                    ++checkedTexts;
                }
            }
            auto date
                = [q](const char *name) { return q->FieldByName(QLatin1String(name))->AsDate(); };
            auto dateTime = [q](const char *name) {
                return q->FieldByName(QLatin1String(name))->AsDateTime();
            };
            const QString who = q->FieldByName(QStringLiteral("fio"))->AsString();
            const QDate birthday = date("birthday");
            // Both ends are allowed: an employee may turn 18 on the reference day itself.
            QVERIFY2(birthday <= kToday.addYears(-18) && birthday >= kToday.addYears(-64),
                qPrintable(who));
            QVERIFY2(date("doc_date") > birthday && date("doc_date") < kToday, qPrintable(who));
            // For Russian citizens the document date has two more lower limits, the 14th birthday
            // and 1 October 1997, and the later one decides. Somebody born in 1970 is held by the
            // 1997 date, somebody born in 1990 by the birthday in 2004.
            if (q->FieldByName(QStringLiteral("citizens"))->AsString() == QLatin1String("Россия")) {
                QVERIFY2(date("doc_date") >= birthday.addYears(14), qPrintable(who));
                QVERIFY2(date("doc_date") >= QDate(1997, 10, 1), qPrintable(who));
            }
            const QDate incoming = date("date_incoming");
            QVERIFY2(incoming >= birthday.addYears(18) && incoming < kToday, qPrintable(who));
            // Both dates may be absent. When present, they must fall strictly between
            // date_incoming and the reference day.
            for (const char *later : { "date_header", "attestation" }) {
                if (!q->FieldByName(QLatin1String(later))->IsNull())
                    QVERIFY2(date(later) > incoming && date(later) < kToday, qPrintable(who));
            }
            // The record's times form a chain with the dates: created no later than changed,
            // changed before the reference day, and created on or before the day in date_incoming.
            QVERIFY2(dateTime("created") <= dateTime("changed"), qPrintable(who));
            QVERIFY2(dateTime("changed").date() < kToday, qPrintable(who));
            QVERIFY2(dateTime("created").date() <= incoming, qPrintable(who));
        }
        FreeQuery(q);
        // Shows that the length check really ran: more than 3000 texts, which is over ten per
        // employee on average. If no field reported a size, the loop would pass without checking
        // anything.
        QVERIFY(checkedTexts > kEmployees * 10);
    }

    void sameSeedGivesSameRows_data()
    {
        QTest::addColumn<bool>("onSqlite");
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<bool>("same");
        QTest::newRow("same seed, this backend") << false << kSeed << true;
        QTest::newRow("same seed, SQLite") << true << kSeed << true;
        // The counterpart of the rows above: without it a generator that ignored the seed would
        // pass.
        QTest::newRow("another seed") << false << kSeed + 1 << false;
    }
    void sameSeedGivesSameRows()
    {
        QFETCH(bool, onSqlite);
        QFETCH(quint64, seed);
        QFETCH(bool, same);
        // The second database may live on another backend than the shared one. In an SQLite run
        // the first two data rows therefore test the same thing.
        TestDatabase other(onSqlite ? Backend::SQLite : currentBackend());
        QVERIFY2(other.isValid(), qPrintable(other.error()));
        auto c = OpenConnection(other);
        QString error;
        QVERIFY2(create(c.get(), optionsFor(*c, kEmployees, seed), error), qPrintable(error));
        const QStringList mine = dump(conn());
        const QStringList theirs = dump(c.get());
        // The comparison is reduced to a bool so that one line serves both expectations, equal and
        // different.
        QCOMPARE(theirs.size() == mine.size() && theirs == mine, same);
        if (same)
            QCOMPARE(theirs, mine); // names the first differing row
    }

    // Given the filled database, when a generation is refused or fails half-way, then every row
    // is still there as it was.
    void failedRunKeepsTheDatabase_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("script"); // "": the installed one; "-": none
        QTest::addColumn<QString>("message");
        QTest::newRow("not empty") << false << QString() << "База данных не пуста";
        QTest::newRow("no script") << true << "-"
                                   << "Не найден файл сценария";
        // The bad statement comes after the complete installed script, so the failure happens when
        // the old tables are gone and the new ones exist. Only undoing all of that brings the old
        // rows back.
        QTest::newRow("script fails after the old tables were dropped")
            << true << "CREATE TABLE broken (id INT NOT NULL,;"
            << "Ошибка в операторе";
    }
    void failedRunKeepsTheDatabase()
    {
        QFETCH(bool, replace);
        QFETCH(QString, script);
        QFETCH(QString, message);
        const QStringList before = dump(conn());
        // The size and seed differ from the shared database, so a run that wrongly went through
        // would show in the final comparison.
        TDemoDataOptions options = optionsFor(*conn(), 50, kSeed + 5);
        options.ReplaceExisting = replace;
        QTemporaryDir folder;
        // An empty script text leaves the installed folder in the options. For "-" the temporary
        // folder stays empty, so the generator finds no script there.
        if (!script.isEmpty()) {
            options.ScriptFolder = folder.path();
            if (script != QLatin1String("-")) {
                QFile original(InstalledScript(*conn(), QStringLiteral("CreateDb.sql")));
                QVERIFY(original.open(QIODevice::ReadOnly));
                QFile broken(folder.filePath(QStringLiteral("CreateDb.sql")));
                QVERIFY(broken.open(QIODevice::WriteOnly));
                // The copy is closed at the end of this block, which writes it out completely
                // before the generator reads it.
                broken.write(original.readAll() + "\n" + script.toUtf8() + "\n");
            }
        }
        QString error;
        // If nothing is thrown, error stays empty and the check of its beginning fails, so a run
        // that unexpectedly succeeds is reported too.
        try {
            CreateDemoDatabase(conn(), options);
        } catch (const EKelDbError &e) {
            error = e.message();
        } catch (const std::exception &e) {
            QFAIL(e.what()); // a failure of the program's own kind is promised
        }
        QVERIFY2(
            error.startsWith(QStringLiteral("Не удалось создать демонстрационную базу данных!")),
            qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));
        // A transaction left open would make the following reads, and the later tests on this
        // shared connection, run inside it.
        QVERIFY(!conn()->InTransaction());
        QCOMPARE(dump(conn()), before);
    }

    void tinyDatabasesAreComplete_data()
    {
        QTest::addColumn<int>("employees");
        QTest::newRow("no employees") << 0;
        QTest::newRow("one employee") << 1;
        QTest::newRow("one team's worth") << 13;
    }
    void tinyDatabasesAreComplete()
    {
        // The structure must not shrink with the number of employees: even with 0 there are one
        // top team, two divisions, at least three teams below them and users of all four roles.
        QFETCH(int, employees);
        TestDatabase db;
        auto c = OpenConnection(db);
        QString error;
        TDemoDataInfo info;
        QVERIFY2(
            create(c.get(), optionsFor(*c, employees, kSeed), error, &info), qPrintable(error));
        QCOMPARE(scalar(c.get(), QStringLiteral("SELECT COUNT(*) FROM employees")), employees);
        const qint64 history = scalar(c.get(), QStringLiteral("SELECT COUNT(*) FROM history"));
        // For no employees both limits are 0, so the history must be empty; for 13 it may hold 13
        // to 52 rows.
        QVERIFY(history >= employees && history <= 4 * employees);
        QCOMPARE(info.History, history);
        // Still the directorate, two divisions and teams under them.
        QCOMPARE(
            scalar(c.get(), QStringLiteral("SELECT COUNT(*) FROM teams WHERE owner_id = 0")), 1);
        QCOMPARE(
            scalar(c.get(), QStringLiteral("SELECT COUNT(*) FROM teams WHERE owner_id = 1")), 2);
        QVERIFY(
            scalar(c.get(), QStringLiteral("SELECT COUNT(*) FROM teams WHERE owner_id > 1")) >= 3);
        QCOMPARE(scalar(c.get(), QStringLiteral("SELECT COUNT(DISTINCT type) FROM users")), 4);
    }

    // Replacing a demo database gives exactly what a fresh one of the new seed holds.
    void replacingGivesAFreshDatabase()
    {
        TestDatabase db;
        auto c = OpenConnection(db);
        QString error;
        // The first generation differs from the second in both size and seed, so any row left over
        // from it shows up in the comparison at the end.
        QVERIFY2(create(c.get(), optionsFor(*c, 20, 1), error), qPrintable(error));
        TDemoDataOptions options = optionsFor(*c, 35, 2);
        options.ReplaceExisting = true;
        TDemoDataInfo info;
        QVERIFY2(create(c.get(), options, error, &info), qPrintable(error));
        // The reported count must be that of the new data alone: 35, not 55.
        QCOMPARE(info.Employees, 35);
        TestDatabase fresh;
        auto f = OpenConnection(fresh);
        QVERIFY2(create(f.get(), optionsFor(*f, 35, 2), error), qPrintable(error));
        // The dumps contain the ids, so this also shows that numbering starts afresh after a
        // replacement and does not continue from the old rows.
        QCOMPARE(dump(c.get()), dump(f.get()));
    }

    void commandLineRejectsWrongArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // A placeholder, because the temporary folder exists only once the test itself runs. The
        // test replaces it inside each argument, so "@file2" becomes the same path with a 2 at the
        // end.
        const QString file = QStringLiteral("@file");
        QTest::newRow("no database") << QStringList() << "Не указана база данных";
        QTest::newRow("count not a number")
            << QStringList { "--employees", "много", file } << "--employees";
        QTest::newRow("negative count")
            << QStringList { "--employees=-5", file } << "от 0 до 10000000";
        // One above the upper limit, so the limit itself is tested and not just some large number.
        QTest::newRow("count too big")
            << QStringList { "--employees", "10000001", file } << "от 0 до 10000000";
        QTest::newRow("count missing")
            << QStringList { file, "--employees" } << "Не указано значение параметра --employees";
        QTest::newRow("negative seed") << QStringList { "--seed", "-1", file } << "--seed";
        QTest::newRow("unknown option")
            << QStringList { "--overwrite", file } << "Неизвестный параметр \"--overwrite\"";
        QTest::newRow("value for a switch")
            << QStringList { "--force=yes", file } << "Параметр --force не принимает значения";
        // A single dash must not be accepted as another way to write a long option name, nor be
        // read as a row of one-letter options.
        QTest::newRow("long name after one dash")
            << QStringList { "-employees", "5", file } << "Неизвестный параметр \"-employees\"";
        QTest::newRow("two files") << QStringList { file, file + "2" } << "Лишний параметр";
        QTest::newRow("file and server")
            << QStringList { file, "--pg", "host=/tmp dbname=x" } << "не оба сразу";
        // The word has no equals sign and so is not a pair of keyword and value.
        QTest::newRow("bad connection string")
            << QStringList { "--pg", "host" } << "Неверная строка подключения PostgreSQL";
        QTest::newRow("option not passed on")
            << QStringList { "--pg", "host=/tmp sslrootcert=/tmp/ca.pem" }
            << "Параметр \"sslrootcert\" строки подключения PostgreSQL не поддерживается";
        QTest::newRow("program's string for SQLite") << QStringList { "--pg",
            "Provider=SQLite;Data Source=/tmp/x.db" } << "должна вести к серверу PostgreSQL";
    }
    void commandLineRejectsWrongArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("demo.db"));
        args.replaceInStrings(QStringLiteral("@file"), file);
        const TCommandResult r = runCommand(args);
        // Code 2 is kept for wrong arguments, so a script can tell them from a run that failed,
        // which gives 1.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("kadrix-demo --help")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Most of the argument lists name a file that does not exist yet. Its absence afterwards
        // shows that the arguments were rejected before any database was created; the second check
        // covers the row with two files.
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral("2")));
    }

    void commandLineHelp()
    {
        // Help needs no database and counts as success, so its text goes to the normal output and
        // the error output stays empty.
        const TCommandResult r = runCommand({ QStringLiteral("--help") });
        QCOMPARE(r.code, 0);
        for (const char *option : { "--employees", "--seed", "--force", "--pg", "PGPASSWORD" })
            QVERIFY2(r.out.contains(QLatin1String(option)), option);
        QVERIFY(r.err.isEmpty());
    }

    // Given an empty database, the command creates the demo; run again it refuses and keeps the
    // database; with --force it replaces it.
    void commandLineCreatesRefusesAndReplaces()
    {
        TestDatabase db;
        // The file named on the command line is not there yet: the command makes it.
        if (db.backend() == Backend::SQLite)
            QVERIFY(QFile::remove(db.sqlitePath()));
        const QStringList target = targetArgs(db);
        // Taken before the command runs, since the command uses the current date itself; the
        // comparison below is skipped if the day has changed meanwhile.
        const QDate day = QDate::currentDate();
        TCommandResult r = runCommand(
            QStringList { QStringLiteral("--employees"), QStringLiteral("25") } + target);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Демонстрационная база данных создана")),
            qPrintable(r.out + r.err));
        // The comma ends the number, so a count such as 250 would not match.
        QVERIFY2(r.out.contains(QStringLiteral("Работников: 25,")), qPrintable(r.out));
        auto c = OpenConnection(db);
        const QStringList first = dump(c.get());
        QCOMPARE(scalar(c.get(), QStringLiteral("SELECT COUNT(*) FROM employees")), 25);
        // The default seed and today's date: the same rows as the library gives for them.
        {
            TestDatabase same;
            auto s = OpenConnection(same);
            // The command was given no seed, so its rows must equal those of the library's default
            // seed. The day replaces the fixed date that optionsFor sets.
            TDemoDataOptions o = optionsFor(*s, 25, kDemoDefaultSeed);
            o.Today = day;
            QString error;
            QVERIFY2(create(s.get(), o, error), qPrintable(error));
            if (QDate::currentDate() == day) // not across midnight
                QCOMPARE(dump(s.get()), first);
        }
        // The test closes its connection before each further run, so the command has the database
        // to itself, and opens a new one afterwards to read the result.
        c->Close();

        // Asking for 40 this time makes a wrong replacement visible, as the database must still
        // hold the 25 employees of the first run.
        r = runCommand(
            QStringList { QStringLiteral("--employees"), QStringLiteral("40") } + target);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("база данных не пуста")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("--force")), qPrintable(r.err));
        c = OpenConnection(db);
        QCOMPARE(dump(c.get()), first);
        c->Close();

        r = runCommand(
            QStringList { QStringLiteral("--force"), QStringLiteral("--seed"), QStringLiteral("9"),
                QStringLiteral("--employees"), QStringLiteral("40") }
            + target);
        QCOMPARE(r.code, 0);
        c = OpenConnection(db);
        QCOMPARE(scalar(c.get(), QStringLiteral("SELECT COUNT(*) FROM employees")), 40);
        // Exactly one admin shows that the old users were replaced and not added to.
        QCOMPARE(
            scalar(c.get(), QStringLiteral("SELECT COUNT(*) FROM users WHERE login = 'admin'")), 1);
    }

    // A file that is not a database is never overwritten, not even with --force; a file the
    // command created is removed again when it fails.
    void commandLineLeavesForeignAndHalfMadeFilesAlone()
    {
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The text comes to 4800 bytes, well beyond the 100-byte header of an SQLite file, so
            // the file has to be refused for its content. An empty file would not do, because
            // SQLite accepts one as a new database.
            f.write(QByteArray("Список дел на понедельник\n").repeated(100));
        }
        // Read back after the writer has closed the file, this is the exact content that must
        // still be there after the run.
        const QByteArray content = [&] {
            QFile f(text);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        TCommandResult r = runCommand({ QStringLiteral("--force"), text });
        QCOMPARE(r.code, 1);
        QVERIFY2(
            r.err.contains(QStringLiteral("не является базой данных SQLite")), qPrintable(r.err));
        QFile f(text);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);

        // Without the creation script the run fails and leaves no file behind.
        const QString sql = GetProgramFolder() + QStringLiteral("SQL");
        // The folder was filled by initTestCase and is where the command looks for its scripts;
        // renaming it hides the scripts without deleting them.
        QVERIFY(QDir().rename(sql, sql + QStringLiteral(".off")));
        const QString fresh = dir.filePath(QStringLiteral("fresh.db"));
        r = runCommand({ fresh });
        // The folder gets its name back before the result is checked. A failing check leaves the
        // function at once and would otherwise keep the scripts hidden from whatever runs next.
        QVERIFY(QDir().rename(sql + QStringLiteral(".off"), sql));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Не найден файл сценария создания базы данных")),
            qPrintable(r.err));
        // The path did not exist before the run, so a file found here could only be one the
        // command made and left behind.
        QVERIFY(!QFileInfo::exists(fresh));
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
KADRIX_DB_TEST_MAIN(TestDemoData)
#include "tst_demodata.moc"
