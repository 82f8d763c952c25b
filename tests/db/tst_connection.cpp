// The connection: connection strings, open and close with their events, the login callback,
// commands, the backend's SQL dialect, Unicode text functions, time-outs and error kinds.

#include "DbDriver.h"
#include "DbTestKit.h"
#include "FormWait.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace KTest;

namespace {
// Calls back for every widget shown while it lives.
class ShowWatcher : public QObject
{
public:
    // A filter on the application object sees the events of every object in the GUI thread. Qt
    // removes the filter when the watcher is destroyed, so the watcher's scope decides how long it
    // watches.
    explicit ShowWatcher(std::function<void(QObject *)> shown)
        : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // The filter runs before the object handles the event itself. A Show also reaches the
        // QWindow behind a top-level widget, so the callback must pick out the types it wants.
        if (e->type() == QEvent::Show)
            m_shown(o);
        // False lets the event travel on to its receiver; true would swallow it, and the widget
        // would never handle its own Show.
        return false;
    }

private:
    // Runs synchronously inside event delivery, so whatever it captures by reference must outlive
    // the watcher.
    std::function<void(QObject *)> m_shown;
};
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The helpers above the slots section are ordinary methods and are not run as tests. A
// test that needs data makes its own TestDatabase and declares it before the connections, so that
// they are destroyed before the database they use.
class TestConnection : public QObject
{
    Q_OBJECT

private:
    // Asked at run time: the same binary serves both backends, and the answer picks the SQL to
    // send, the result to expect or the case to skip.
    bool pg() const { return currentBackend() == Backend::PostgreSQL; }

    // Reads the first column of the first row, so the SQL should yield a row; the callers pass a
    // count(*), a constant or a function call. The query is local and unbinds from the connection
    // when it goes out of scope.
    int scalar(TKConnection &c, const QString &sql)
    {
        TKQuery q;
        q.SetConnection(&c);
        q.SetSQL(sql);
        q.SetProgressive(false); // on the connection itself, not a reading session of its own
        q.Open();
        return q.Field(0)->AsInteger();
    }

private Q_SLOTS:
    // Each value holds something that has a meaning of its own in a connection string, so it
    // survives only if Build quotes it and Parse undoes exactly that quoting.
    void connectionStringRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("secret");
        QTest::newRow("semicolon") << QStringLiteral("a;b");
        QTest::newRow("double quotes") << QStringLiteral("say \"hi\"");
        QTest::newRow("single quote") << QStringLiteral("it's");
        // Unquoted blanks around a value are trimmed, as the "trimmed" row of the quoting rules
        // shows, so these come back only if Build puts the value in quotes.
        QTest::newRow("blanks around") << QStringLiteral("  padded ");
        QTest::newRow("equals sign") << QStringLiteral("k=v");
        QTest::newRow("cyrillic") << QStringLiteral("Пароль; с пробелом");
        // The comparison treats a null and an empty QString as equal, so either is accepted as the
        // value read back.
        QTest::newRow("empty") << QString();
    }
    void connectionStringRoundTrip()
    {
        QFETCH(QString, value);
        // The tested value stands between two others: if its quoting leaked, Host behind it would
        // be damaged too.
        const QString cs
            = KConnStr::Build({ { QStringLiteral("Provider"), QStringLiteral("PostgreSQL") },
                { QStringLiteral("Password"), value },
                { QStringLiteral("Host"), QStringLiteral("srv") } });
        // Keys are written as "Password" and "Host" but asked for as "password" and "HOST", so the
        // lookup must ignore letter case.
        QCOMPARE(KConnStr::Value(cs, { QStringLiteral("password") }), value);
        QCOMPARE(KConnStr::Value(cs, { QStringLiteral("HOST") }), QStringLiteral("srv"));
        const QList<KConnStr::TItem> items = KConnStr::Parse(cs);
        // Catches a value that was split: an unquoted "a;b" would add a fourth item.
        QCOMPARE(items.size(), 3);
    }

    // Here the text is written by hand rather than by Build, so the reader is checked against the
    // rules themselves and not only against its own writer.
    void connectionStringQuotingRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        // A quote is doubled inside a value quoted with the same sign: "a;b ""c""" reads as a;b
        // "c", and the semicolon within the quotes does not end the item.
        QTest::newRow("double quoted") << QStringLiteral("Password=\"a;b \"\"c\"\"\";User ID=u")
                                       << QStringLiteral("a;b \"c\"");
        QTest::newRow("single quoted")
            << QStringLiteral("Password='it''s';X=1") << QStringLiteral("it's");
        // Blanks go from both sides of the key and of the unquoted value: "  Password =  pw  "
        // gives the key Password and the value pw.
        QTest::newRow("trimmed") << QStringLiteral("  Password =  pw  ; X=1")
                                 << QStringLiteral("pw");
        // A key that is not there gives an empty string and raises nothing, so through Value a
        // caller cannot tell it from an empty value.
        QTest::newRow("absent") << QStringLiteral("User ID=u") << QString();
    }
    void connectionStringQuotingRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, password);
        QCOMPARE(KConnStr::Value(text, { QStringLiteral("Password") }), password);
    }

    void unclosedQuoteIsAnError()
    {
        // The quote opened before abc never closes, so ";Host=x" counts as part of the value and
        // the text ends inside it. Parse must raise rather than return a password that has
        // swallowed the next item.
        QVERIFY_THROWS_EXCEPTION(
            EDbError, KConnStr::Parse(QStringLiteral("Password=\"abc;Host=x")));
    }

    void placeholdersOutsideLiterals()
    {
        // Of the six question marks only two are placeholders. Those in the string literal, the
        // quoted name, the line comment and the block comment stay; the line break ends the "--"
        // comment, so "b = ?" counts again and becomes $2.
        QCOMPARE(NumberPlaceholders(QStringLiteral("SELECT '?', \"a?\" FROM t WHERE a = ? -- ?\n"
                                                   "AND b = ? /* ? */")),
            QStringLiteral("SELECT '?', \"a?\" FROM t WHERE a = $1 -- ?\nAND b = $2 /* ? */"));
    }

    void pgConnInfoQuotesValues()
    {
        TDbOpenParams p;
        p.host = QStringLiteral("srv");
        p.password = QStringLiteral("it's a \\ test");
        const QByteArray ci = BuildPgConnInfo(p);
        QVERIFY(ci.contains("host='srv'"));
        QVERIFY(ci.contains("password='it\\'s a \\\\ test'"));
    }

    void openAndCloseFireEvents()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        TKConnection c;
        // Setting the string does not connect: Connected() is still false and DefaultDatabase()
        // empty until Open.
        c.SetConnectionString(ConnectionStringOf(db));
        QStringList events;
        // The bool is printed as 1 or 0, so the text records the state at the time of the event.
        // Both events must say 1: the first comes once the connection is up, the second while it
        // can still be used.
        c.AfterConnect = [&](TKConnection &conn) {
            events << QStringLiteral("after connect %1").arg(conn.Connected());
        };
        c.BeforeDisconnect = [&](TKConnection &conn) {
            events << QStringLiteral("before disconnect %1").arg(conn.Connected());
        };
        QVERIFY(!c.Connected());
        QVERIFY(c.DefaultDatabase().isEmpty());
        c.Open();
        QVERIFY(c.Connected());
        // On the server the default database is a plain name; on SQLite it is the path of the
        // file, so only its end is compared.
        if (pg())
            QCOMPARE(c.DefaultDatabase(), db.databaseName());
        else
            QVERIFY(c.DefaultDatabase().endsWith(db.databaseName() + QStringLiteral(".db")));

        // closing closes the open datasets bound to the connection
        c.Execute(QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY)"));
        // Only bound and opened, never closed here: Close on the connection has to close it, which
        // Active() shows afterwards.
        TKTable table;
        table.SetTableName(QStringLiteral("t"));
        table.SetConnection(&c);
        table.Open();
        c.Close();
        QVERIFY(!c.Connected());
        QVERIFY(!table.Active());
        QCOMPARE(events,
            (QStringList {
                QStringLiteral("after connect 1"), QStringLiteral("before disconnect 1") }));
        c.Close(); // closing a closed connection changes nothing
        QCOMPARE(events.size(), 2);
    }

    void loginPromptAsksForCredentials()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        TKConnection c;
        // The password holds a semicolon and so must be quoted, or it would end at "p".
        c.SetConnectionString(ConnectionStringOf(db) + QStringLiteral(";Password=\"p;w\""));
        QStringList asked;
        // The handler gets the user and password by reference, already filled from the connection
        // string. This one only notes them, so the connection opens with the values it had.
        c.OnLogin
            = [&](TKConnection &, QString &user, QString &password) { asked << user << password; };
        c.Open(); // login prompt off: not asked
        QVERIFY(asked.isEmpty());
        c.Close();

        c.SetLoginPrompt(true);
        c.Open();
        // The SQLite connection string names no user, so the handler is offered an empty one
        // there.
        const QString user = pg() ? QStringLiteral("postgres") : QString();
        // Two entries also mean that the handler was called just once for this Open.
        QCOMPARE(asked, (QStringList { user, QStringLiteral("p;w") }));
        c.Close();

        // Only the server checks roles; an SQLite file would open whatever the handler answered.
        if (pg()) {
            // the answer is what the server sees: an unknown role is refused
            c.OnLogin = [](TKConnection &, QString &login, QString &) {
                // Writing to the reference replaces the user for this attempt; the password is
                // left as it was.
                login = QStringLiteral("no_such_role_here");
            };
            try {
                c.Open();
                QFAIL("a connection as an unknown role was accepted");
            } catch (const EDbError &e) {
                QCOMPARE(e.kind(), TDbErrorKind::ConnectionFailed);
                QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось подключиться")),
                    qPrintable(e.message()));
                // The role name appears in neither the connection string nor the code that opens,
                // so finding it in the message shows that the handler's answer was used.
                QVERIFY(e.message().contains(QStringLiteral("no_such_role_here")));
            }
            QVERIFY(!c.Connected());
        }
    }

    // The start column holds only the beginning of the message, since what follows it may depend
    // on the system or the server.
    void openFailuresAreClearErrors_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("pgOnly");
        QTest::addColumn<bool>("sqliteOnly");
        // With both flags false the row runs on either backend: the provider is named in the
        // string itself and is refused whichever backend is under test.
        QTest::newRow("unknown provider")
            << QStringLiteral("Provider=Oracle;Data Source=x")
            << QStringLiteral("Неизвестный поставщик данных") << false << false;
        QTest::newRow("missing folder")
            << QStringLiteral("Provider=SQLite;Data Source=/no/such/folder/k.db")
            << QStringLiteral("Не удалось открыть файл базы данных") << false << true;
        QTest::newRow("no file name")
            << QStringLiteral("Provider=SQLite") << QStringLiteral("Не указан файл базы данных")
            << false << true;
        // Nothing is expected to listen on port 1 of the local machine, and the two-second connect
        // time-out bounds the attempt if the refusal does not come at once.
        QTest::newRow("server not there")
            << QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;"
                              "Connect Timeout=2")
            << QStringLiteral("Не удалось подключиться к серверу PostgreSQL") << true << false;
    }
    void openFailuresAreClearErrors()
    {
        QFETCH(QString, connectionString);
        QFETCH(QString, start);
        QFETCH(bool, pgOnly);
        QFETCH(bool, sqliteOnly);
        // A row marked for one backend is skipped on the other; "missing folder", for example, has
        // sqliteOnly set and so does not run on PostgreSQL.
        if ((pgOnly && !pg()) || (sqliteOnly && pg()))
            QSKIP("a case of the other backend");
        TKConnection c;
        c.SetConnectionString(connectionString);
        try {
            c.Open();
            QFAIL("opened");
        } catch (const EDbError &e) {
            QVERIFY2(e.message().startsWith(start), qPrintable(e.message()));
            // All these failures share one kind, so a caller can recognise a failed open without
            // reading the text.
            QCOMPARE(e.kind(), TDbErrorKind::ConnectionFailed);
        }
        QVERIFY(!c.Connected());
    }

    void missingSqliteFileIsReportedNotCreated_data()
    {
        QTest::addColumn<QString>("name"); // as the connection string gives it
        QTest::addColumn<bool>("relative");
        QTest::newRow("mistyped name beside the program") << "Kadrx.db" << true;
        QTest::newRow("full path") << "Kadrx.db" << false;
        // The semicolon in the name makes this a test of quoting as well: unquoted, the Data
        // Source would end at "Кадры".
        QTest::newRow("Cyrillic, spaces and ;") << "Кадры; отдел .db" << false;
    }
    void missingSqliteFileIsReportedNotCreated()
    {
        // Given a name with no file behind it, opening reports the full path and leaves the
        // folder as it was; only a new database asked for is made.
        if (pg())
            QSKIP("a file of the embedded backend");
        QFETCH(QString, name);
        QFETCH(bool, relative);
        QTemporaryDir dir;
        const QString full = QDir(dir.path()).filePath(name);
        const QString previous = QDir::currentPath();
        // A relative Data Source is resolved against the current directory, so the empty folder
        // has to be made current before opening.
        if (relative)
            QVERIFY(QDir::setCurrent(dir.path()));
        // Restores the directory on every way out, including a failed check. It is declared after
        // the temporary folder and so runs before that folder is removed; some systems refuse to
        // delete the current directory.
        auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
        TKConnection c;
        c.SetConnectionString(
            KConnStr::Build({ { QStringLiteral("Provider"), QStringLiteral("SQLite") },
                { QStringLiteral("Data Source"), relative ? name : full } }));
        try {
            c.Open();
            QFAIL("a missing file was opened");
        } catch (const EDbError &e) {
            // The full path is expected even where only a bare name was given, so the user can see
            // in which folder the file was looked for.
            QCOMPARE(e.message(), QStringLiteral("Файл базы данных \"%1\" не найден!").arg(full));
            QCOMPARE(e.kind(), TDbErrorKind::ConnectionFailed);
        }
        QVERIFY(!c.Connected());
        // SQLite's usual open creates a file that is missing; the empty listing shows that neither
        // the database nor a side file was left behind.
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

        // The same object is used again after the failure: a refused open must leave it closed but
        // ready for another try.
        c.SetCreateMissingFile(true);
        c.Open();
        QVERIFY(c.Connected());
        QCOMPARE(c.DefaultDatabase(), full);
        // SQLite can put off creating the file until something is written, so a table is made
        // before the file is looked for.
        c.Execute(QStringLiteral("CREATE TABLE t (x INT)"));
        c.Close();
        QVERIFY(QFileInfo(full).isFile());
    }

    void damagedSqliteFileIsRefused()
    {
        if (pg())
            QSKIP("a file of the embedded backend");
        TestDatabase db;
        // The connection has not been opened yet, so the file can be overwritten from outside;
        // WriteOnly also drops any earlier content.
        QFile f(db.sqlitePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content must not be empty: SQLite takes a file of zero bytes for a new, empty
        // database. These bytes lack the header every other database file starts with.
        f.write(QByteArray(4096, 'x'));
        f.close();
        TKConnection c;
        c.SetConnectionString(ConnectionStringOf(db));
        try {
            // SQLite's own open call does not read the header, so a refusal already at this point
            // means that Open reads from the file before reporting success.
            c.Open();
            QFAIL("a damaged file was opened");
        } catch (const EDbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("не является базой данных SQLite")),
                qPrintable(e.message()));
        }
        QVERIFY(!c.Connected());
        QCOMPARE(QFileInfo(db.sqlitePath()).size(), 4096); // nothing written into it
    }

    void executeCountsChangedRowsAndBindsValues()
    {
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, "
                                  "name VARCHAR(40), born DATE, data %1)")
                       .arg(pg() ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
        // The length is given because the data starts with a zero byte, where a C string would
        // end. Three escapes, five characters of " zero" and the literal's terminator make 9, so
        // the value ends in a zero byte as well.
        const QByteArray bytes("\x00\x01\xff zero", 9);
        // Values fill the question marks in order, and 30 is the time-out in seconds. The quotes
        // inside the name need no doubling because the value is bound and not pasted into the SQL.
        QCOMPARE(c->Execute(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?)"), 30,
                     { 1, QStringLiteral("Иванов 'О'"), QDate(2007, 3, 5), bytes }),
            1);
        QCOMPARE(c->Execute(QStringLiteral("INSERT INTO t (id) VALUES (?)"), 30, { 2 }), 1);
        QCOMPARE(c->Execute(QStringLiteral("INSERT INTO t (id, name) VALUES (3, NULL)")), 1);
        // Rows 2 and 3 meet id >= 2, so the count is 2. Row 1 keeps the values that are read back
        // below.
        QCOMPARE(c->Execute(QStringLiteral("UPDATE t SET name = ? WHERE id >= ?"), 30,
                     { QStringLiteral("x"), 2 }),
            2);
        // An update that finds no row returns 0 and is not an error.
        QCOMPARE(c->Execute(QStringLiteral("UPDATE t SET name = 'y' WHERE id = 99")), 0);

        TKQuery q;
        q.SetConnection(c.get());
        q.SetSQL(QStringLiteral("SELECT * FROM t WHERE id = 1"));
        q.Open();
        // Each type must come back as it went in: the text with its quotes, the date as a date,
        // and the bytes with their zeros.
        QCOMPARE(q.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Иванов 'О'"));
        QCOMPARE(q.FieldByName(QStringLiteral("born"))->AsDate(), QDate(2007, 3, 5));
        QCOMPARE(q.FieldByName(QStringLiteral("data"))->AsBytes(), bytes);

        // One placeholder and no value: the call must raise rather than run with NULL in its
        // place.
        QVERIFY_THROWS_EXCEPTION(
            EDbError, c->Execute(QStringLiteral("SELECT * FROM t WHERE id = ?")));
    }

    void accessDialectRunsOnBothBackends_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("count");
        // The names are in brackets and in another letter case than in CREATE TABLE, and must
        // still find staff and fio. All three names are non-empty, so the count is 3.
        QTest::newRow("brackets") << QStringLiteral(
            "SELECT count(*) FROM [Staff] WHERE [Fio] <> ''")
                                  << 3;
        // The star stands for any run of characters, and case is ignored for Cyrillic too: 'ив*'
        // finds Иванов and Ивашкин.
        QTest::newRow("like star, Cyrillic, any case")
            << QStringLiteral("SELECT count(*) FROM staff WHERE fio LIKE 'ив*'") << 2;
        // The percent sign keeps its usual meaning beside the star. Only Петрова ends in "ова";
        // Иванов ends in "ов".
        QTest::newRow("like percent")
            << QStringLiteral("SELECT count(*) FROM staff WHERE fio LIKE '%ОВА'") << 1;
        // SQLite's built-in upper and lower change ASCII letters only, so this row and the next
        // need versions that know Cyrillic.
        QTest::newRow("upper of Cyrillic")
            << QStringLiteral("SELECT count(*) FROM staff WHERE upper(fio) = 'ИВАНОВ'") << 1;
        QTest::newRow("lower of Cyrillic")
            << QStringLiteral("SELECT count(*) FROM staff WHERE lower(fio) = 'петрова'") << 1;
        // The literal is read month first, as 5 March 2007: Иванов, born that very day, and
        // Петрова give 2. Read as 3 May, it would leave only Петрова.
        QTest::newRow("date literal")
            << QStringLiteral("SELECT count(*) FROM staff WHERE born >= #03/05/2007#") << 2;
    }
    void accessDialectRunsOnBothBackends()
    {
        QFETCH(QString, sql);
        QFETCH(int, count);
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE staff (id INTEGER NOT NULL PRIMARY KEY, "
                                  "fio VARCHAR(64), born DATE)"));
        c->Execute(QStringLiteral("INSERT INTO staff VALUES (1, 'Иванов', '2007-03-05'), "
                                  "(2, 'Ивашкин', '2001-01-01'), (3, 'Петрова', '2010-12-31')"));
        QCOMPARE(scalar(*c, sql), count);
    }

    void russianCollationOnSqlite()
    {
        if (pg())
            QSKIP("the server sorts by its own ICU collation");
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE n (name VARCHAR(20))"));
        // Inserted out of order and in mixed case. Ёжиков, ёлкин and Ершов fall into one group
        // under Е, where the second letters ж, л, р decide; with plain byte comparison they would
        // be scattered.
        c->Execute(QStringLiteral("INSERT INTO n VALUES ('Жуков'), ('ёлкин'), ('Ершов'), ('Зуев'), "
                                  "('Ёжиков'), ('абрамов'), ('Яшин')"));
        TKQuery q;
        q.SetConnection(c.get());
        // RUSSIAN is not one of SQLite's built-in collations, so it must have been registered on
        // the connection before this statement is prepared.
        q.SetSQL(QStringLiteral("SELECT name FROM n ORDER BY name COLLATE RUSSIAN"));
        q.Open();
        QStringList names;
        for (; !q.Eof(); q.Next())
            names << q.Field(0)->AsString();
        // Ё sorts with Е, letter case ignored; byte order would put Ё first and lower case last
        QCOMPARE(names,
            (QStringList { QStringLiteral("абрамов"), QStringLiteral("Ёжиков"),
                QStringLiteral("ёлкин"), QStringLiteral("Ершов"), QStringLiteral("Жуков"),
                QStringLiteral("Зуев"), QStringLiteral("Яшин") }));
    }

    void timeoutInterruptsTheCommand()
    {
        TestDatabase db;
        auto c = OpenConnection(db);
        // Both statements would run far longer than the one second allowed: a sleep of 30 seconds,
        // or a recursive count to two billion that keeps SQLite busy computing.
        const QString slow = pg() ? QStringLiteral("SELECT pg_sleep(30)")
                                  : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                                                   "SELECT x + 1 FROM n WHERE x < 2000000000) "
                                                   "SELECT count(*) FROM n");
        try {
            c->Execute(slow, 1);
            QFAIL("the command was not interrupted");
        } catch (const EDbError &e) {
            // Timeout must be told apart from a lost connection, as the connection is still good
            // afterwards.
            QCOMPARE(e.kind(), TDbErrorKind::Timeout);
            QCOMPARE(
                e.message(), QStringLiteral("Превышено время ожидания выполнения команды (1 с)."));
        }
        // the connection goes on, with the next command's own time-out
        QVERIFY(c->Connected());
        // On the server the sleep of 1.2 seconds outlasts the earlier limit of 1, so it would fail
        // if that limit still held. On SQLite a short count shows that the interruption does not
        // carry over to the next command.
        const QString brief = pg() ? QStringLiteral("SELECT pg_sleep(1.2)")
                                   : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                                                    "SELECT x + 1 FROM n WHERE x < 1000) "
                                                    "SELECT count(*) FROM n");
        c->Execute(brief, 30);
        // Reads a result back, so the connection is known to return rows and not merely to accept
        // commands.
        QCOMPARE(scalar(*c, QStringLiteral("SELECT 7")), 7);
    }

    void errorKinds_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("kind");
        // The row (1, 1) is already there and parent 1 exists, so the repeated id is the only rule
        // broken. Each row here breaks one rule, which leaves no doubt about the expected kind.
        QTest::newRow("unique") << QStringLiteral("INSERT INTO child VALUES (1, 1)")
                                << int(TDbErrorKind::UniqueViolation);
        // Id 5 is free but there is no parent 42. SQLite normally checks foreign keys only once
        // that is switched on for the connection, so this row also shows that it was.
        QTest::newRow("foreign key") << QStringLiteral("INSERT INTO child VALUES (5, 42)")
                                     << int(TDbErrorKind::ForeignKeyViolation);
        // A NULL parent_id passes the foreign key, so NOT NULL is what refuses the row.
        QTest::newRow("not null") << QStringLiteral("INSERT INTO child VALUES (6, NULL)")
                                  << int(TDbErrorKind::NotNullViolation);
        // A syntax error has no kind of its own here and comes out as General.
        QTest::newRow("syntax") << QStringLiteral("INSERT INTO child VALUES (")
                                << int(TDbErrorKind::General);
    }
    void errorKinds()
    {
        QFETCH(QString, sql);
        QFETCH(int, kind);
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE parent (id INTEGER NOT NULL PRIMARY KEY)"));
        c->Execute(QStringLiteral("CREATE TABLE child (id INTEGER NOT NULL PRIMARY KEY, "
                                  "parent_id INTEGER NOT NULL REFERENCES parent (id))"));
        c->Execute(QStringLiteral("INSERT INTO parent VALUES (1)"));
        c->Execute(QStringLiteral("INSERT INTO child VALUES (1, 1)"));
        try {
            c->Execute(sql);
            QFAIL("no error");
        } catch (const EDbError &e) {
            QCOMPARE(int(e.kind()), kind);
            QVERIFY(!e.message().isEmpty());
        }
        // Only the row from the preparation is left: the refused statement added nothing, and the
        // connection still answers.
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM child")), 1);
    }

    // The common kinds of database error read as a Russian sentence, with the engine's own
    // words kept below it; each is provoked on the backends where it can be.
    void commonErrorsReadInRussian_data()
    {
        QTest::addColumn<QString>("backends"); // "sqlite", "pg" or both
        QTest::addColumn<QString>("setup"); // statements separated by "|" ($ for the backend)
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sqliteWords");
        QTest::addColumn<QString>("pgWords");
        // On the server the setting applies to transactions begun after it. The INSERT runs as a
        // transaction of its own and is therefore already read-only.
        QTest::newRow("read-only")
            << QStringLiteral("sqlite pg")
            << QStringLiteral("$PRAGMA query_only = 1$SET default_transaction_read_only = on")
            << QStringLiteral("INSERT INTO parent VALUES (2)") << int(TDbErrorKind::ReadOnly)
            << QStringLiteral("readonly database") << QStringLiteral("read-only transaction");
        // Eight pages cannot hold the blob of 1,000,000 bytes even at SQLite's largest page size:
        // 8 × 65,536 is 524,288. The limit stands in for a full disk.
        QTest::newRow("disk full")
            << QStringLiteral("sqlite")
            << QStringLiteral("CREATE TABLE big (b BLOB)|PRAGMA max_page_count = 8")
            << QStringLiteral("INSERT INTO big VALUES (zeroblob(1000000))")
            << int(TDbErrorKind::DiskFull) << QStringLiteral("database or disk is full")
            << QString();
        QTest::newRow("unique") << QStringLiteral("sqlite pg") << QString()
                                << QStringLiteral("INSERT INTO parent VALUES (1)")
                                << int(TDbErrorKind::UniqueViolation)
                                << QStringLiteral("UNIQUE constraint failed")
                                << QStringLiteral("duplicate key value");
        QTest::newRow("foreign key") << QStringLiteral("sqlite pg") << QString()
                                     << QStringLiteral("INSERT INTO child VALUES (5, 42)")
                                     << int(TDbErrorKind::ForeignKeyViolation)
                                     << QStringLiteral("FOREIGN KEY constraint failed")
                                     << QStringLiteral("foreign key constraint");
        QTest::newRow("not null") << QStringLiteral("sqlite pg") << QString()
                                  << QStringLiteral("INSERT INTO child VALUES (6, NULL)")
                                  << int(TDbErrorKind::NotNullViolation)
                                  << QStringLiteral("NOT NULL constraint failed")
                                  << QStringLiteral("null value in column");
        QTest::newRow("check") << QStringLiteral("sqlite pg")
                               << QStringLiteral("CREATE TABLE amounts (v INTEGER CHECK (v >= 0))")
                               << QStringLiteral("INSERT INTO amounts VALUES (-1)")
                               << int(TDbErrorKind::CheckViolation)
                               << QStringLiteral("CHECK constraint failed")
                               << QStringLiteral("check constraint");
        // "@lock" is a mark for the test body and not SQL: it asks for a second connection that
        // holds the data. NOWAIT makes the server refuse at once; without it the statement would
        // wait until its time-out and give another kind.
        QTest::newRow("locked") << QStringLiteral("sqlite pg") << QStringLiteral("@lock")
                                << QStringLiteral("$SELECT count(*) FROM parent$SELECT * FROM "
                                                  "parent FOR UPDATE NOWAIT")
                                << int(TDbErrorKind::Locked) << QStringLiteral("database is locked")
                                << QStringLiteral("could not obtain lock");
    }
    void commonErrorsReadInRussian()
    {
        QFETCH(QString, backends);
        QFETCH(QString, setup);
        QFETCH(QString, sql);
        QFETCH(int, kind);
        QFETCH(QString, sqliteWords);
        QFETCH(QString, pgWords);
        // A plain substring test: "sqlite pg" runs on both backends, while "sqlite" alone skips
        // the server.
        if (!backends.contains(pg() ? QStringLiteral("pg") : QStringLiteral("sqlite")))
            QSKIP("this kind cannot be provoked on this backend");
        // "$a$b": a on SQLite, b on PostgreSQL.
        const auto forBackend = [this](const QString &text) {
            // Splitting "$a$b" at the dollar signs gives an empty part 0, then a as part 1 and b
            // as part 2. Text that does not start with a dollar sign is the same for both backends
            // and is returned whole.
            return text.startsWith(u'$') ? text.section(u'$', pg() ? 2 : 1, pg() ? 2 : 1) : text;
        };
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE parent (id INTEGER NOT NULL PRIMARY KEY)"));
        c->Execute(QStringLiteral("CREATE TABLE child (id INTEGER NOT NULL PRIMARY KEY, "
                                  "parent_id INTEGER NOT NULL REFERENCES parent (id))"));
        c->Execute(QStringLiteral("INSERT INTO parent VALUES (1)"));
        std::unique_ptr<TKConnection> other;
        if (setup == QLatin1String("@lock")) {
            // Another workstation holds the data.
            other = OpenConnection(db);
            if (pg()) {
                other->Execute(QStringLiteral("BEGIN"));
                // The row lock lasts until the transaction ends, so it is still held while the
                // first connection asks for the same row.
                other->Execute(QStringLiteral("SELECT * FROM parent FOR UPDATE"));
            } else {
                // EXCLUSIVE is needed because the statement under test only reads; a weaker SQLite
                // lock could still let readers in.
                other->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
            }
        } else if (!setup.isEmpty()) {
            for (const QString &statement : forBackend(setup).split(u'|', Qt::SkipEmptyParts))
                c->Execute(statement);
        }
        try {
            // The lock is not released during the call, so the one-second limit keeps the wait
            // short. The locked row must still come back as Locked and not as Timeout.
            c->Execute(forBackend(sql), 1);
            QFAIL("no error");
        } catch (const EDbError &e) {
            QCOMPARE(int(e.kind()), kind);
            const QString sentence = DbErrorSentence(TDbErrorKind(kind));
            QVERIFY(!sentence.isEmpty());
            // The first line of the message is the sentence for the kind; the engine's words start
            // on the next line.
            QCOMPARE(e.message().section(u'\n', 0, 0), sentence);
            const QString words = pg() ? pgWords : sqliteWords;
            QVERIFY2(e.detail().contains(words), qPrintable(e.detail()));
            // The message is exactly these two parts, so a caller can show the sentence alone and
            // offer detail() separately.
            QCOMPARE(e.message(), sentence + u'\n' + e.detail());
        }
        if (other)
            other->Execute(QStringLiteral("ROLLBACK"));
        // None of these errors, the lock included, may be taken for a lost connection.
        QVERIFY(c->Connected());
    }

    // A server that drops the connection is reported in Russian, the server's words below.
    void lostServerReadsInRussian()
    {
        if (!pg())
            QSKIP("an open SQLite file is not dropped by anyone");
        TestDatabase db;
        auto c = OpenConnection(db);
        // The number must belong to the server process behind this very connection. It does
        // because scalar() switches progressive reading off; a separate reading session would
        // report its own process.
        const int pid = scalar(*c, QStringLiteral("SELECT pg_backend_pid()"));
        // The process is ended from an administrative session, as the connection under test must
        // not know of it yet. An empty result text means that the command succeeded.
        QCOMPARE(
            TestDatabase::pgAdminExec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)),
            QString());
        try {
            // The loss is noticed only when the next command is sent.
            c->Execute(QStringLiteral("SELECT 1"));
            QFAIL("no error");
        } catch (const EDbError &e) {
            QCOMPARE(e.kind(), TDbErrorKind::ConnectionFailed);
            QCOMPARE(e.message().section(u'\n', 0, 0),
                QStringLiteral("Соединение с сервером базы данных потеряно."));
            // The prefix alone is 19 characters long, so more than 20 means that some of the
            // server's own words follow it.
            QVERIFY2(e.detail().startsWith(QStringLiteral("Сообщение сервера: "))
                    && e.detail().size() > 20,
                qPrintable(e.detail()));
        }
    }

    // Given another connection holding an exclusive lock, a probe gives up after its short
    // wait and says the database is busy (not lost); the connection works on afterwards.
    void probeOfALockedDatabaseAnswersBusy()
    {
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
        c->Execute(QStringLiteral("INSERT INTO version VALUES (1)"));
        // Run once without a lock: the probe must pass here, so its later failure can only come
        // from the lock.
        c->Probe(QStringLiteral("SELECT * FROM version"), 200);
        auto other = OpenConnection(db);
        if (pg()) {
            other->Execute(QStringLiteral("BEGIN"));
            // A plain SELECT conflicts with no lessor table lock than ACCESS EXCLUSIVE; a row lock
            // would let the probe through.
            other->Execute(QStringLiteral("LOCK TABLE version IN ACCESS EXCLUSIVE MODE"));
        } else {
            other->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
        }
        try {
            c->Probe(QStringLiteral("SELECT * FROM version"), 200);
            QFAIL("the probe did not see the lock");
        } catch (const EDbError &e) {
            // The backends may report the wait differently, as a lock or as a time-out, and both
            // mean busy. ConnectionFailed would fail the check, since a caller might then try to
            // reconnect for nothing.
            QVERIFY2(e.kind() == TDbErrorKind::Locked || e.kind() == TDbErrorKind::Timeout,
                qPrintable(e.message()));
        }
        // The lock has to go before the last probe, which is expected to succeed on the same
        // connection.
        other->Execute(QStringLiteral("ROLLBACK"));
        other.reset();
        QVERIFY(c->Connected());
        c->Probe(QStringLiteral("SELECT * FROM version"), 200);
        // A later command has its own time-out again, not the probe's.
        const QString brief = pg() ? QStringLiteral("SELECT pg_sleep(0.5)")
                                   : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                                                    "SELECT x + 1 FROM n WHERE x < 300000) "
                                                    "SELECT count(*) FROM n");
        // The half-second sleep is meant to outlast the probe's short wait, so it would be cut off
        // if that wait still applied.
        c->Execute(brief, 30);
    }

    void commandWaitingForALockShowsTheWaitWindow_data()
    {
        QTest::addColumn<bool>("windowOpenBefore");
        QTest::newRow("no window before") << false;
        QTest::newRow("a wait window open already") << true;
    }
    // Given another workstation holding an exclusive lock for a while, a command that waits for
    // it tells the user in the wait window and closes it when done; a wait window that was open
    // already (reconnecting, progress) is left as it was.
    void commandWaitingForALockShowsTheWaitWindow()
    {
        QFETCH(bool, windowOpenBefore);
        if (pg())
            QSKIP("on the server a lock wait ends with the command's time-out");
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY)"));
        // Opened before the watcher exists, so its own Show is not recorded and the list stays
        // empty unless another wait window appears.
        if (windowOpenBefore)
            ShowWaitWindow(QStringLiteral("Копирование файла..."));
        // Set in the holder thread and read in this one, hence atomic.
        std::atomic<bool> locked { false };
        // The lock needs a thread of its own because this one will be blocked in Execute. The
        // thread opens, uses and destroys its connection itself, so no connection is shared
        // between threads.
        std::thread holder([&] {
            auto other = OpenConnection(db);
            other->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
            // Set only once the lock is held; otherwise the INSERT could get in first and would
            // never have to wait.
            locked = true;
            // Three times the notice delay leaves the waiting command time to reach the point
            // where it shows the window, with some margin on a slow machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(kLockWaitNoticeMs * 3));
            other->Execute(QStringLiteral("ROLLBACK"));
        });
        while (!locked)
            std::this_thread::yield();
        QStringList shown;
        ShowWatcher watcher([&shown](QObject *o) {
            // The text is taken at the moment of showing, because the window may be gone by the
            // time the command returns.
            if (auto *w = qobject_cast<TFormWait *>(o))
                shown << w->text();
        });
        // The limit of 30 seconds must exceed the time the lock is held, so the command waits and
        // then succeeds instead of failing.
        c->Execute(QStringLiteral("INSERT INTO t VALUES (1)"), 30);
        // Joined before the checks: a failed check returns from the method, and destroying a
        // std::thread that is still joinable ends the program.
        holder.join();
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 1);
        if (windowOpenBefore) {
            // No second window and no changed text: the notice must not take over a window that
            // belongs to other work. The test then closes the window it opened, so that it does
            // not stay for the next row.
            QVERIFY(shown.isEmpty());
            QVERIFY(WaitForm());
            QCOMPARE(WaitForm()->text(), QStringLiteral("Копирование файла..."));
            CloseWaitWindow();
        } else {
            // One showing with the lock text, however long the wait lasted, and no window left
            // once the command is done.
            QCOMPARE(shown, QStringList { LockWaitText() });
            QVERIFY(!WaitForm());
        }
    }

    void transactionsCommitAndRollBack()
    {
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY)"));
        c->BeginTrans();
        QVERIFY(c->InTransaction());
        // Transactions do not nest: a second BeginTrans raises and leaves the first one open, as
        // the INSERT and rollback after it rely on.
        QVERIFY_THROWS_EXCEPTION(EDbError, c->BeginTrans());
        c->Execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        c->RollbackTrans();
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 0);
        c->BeginTrans();
        c->Execute(QStringLiteral("INSERT INTO t VALUES (2)"));
        c->CommitTrans();
        QVERIFY(!c->InTransaction());
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 1);
        // Committing with no transaction open is an error and not a silent success.
        QVERIFY_THROWS_EXCEPTION(EDbError, c->CommitTrans());
    }

    // A COMMIT refused by a deferred constraint ends the transaction on both backends: the next
    // one begins, and nothing of the refused one is kept.
    void refusedCommitLeavesNoTransactionOpen()
    {
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE p (id INTEGER NOT NULL PRIMARY KEY)"));
        // The deferred check moves from the INSERT to COMMIT, so the row with the absent parent 99
        // is accepted first and refused only at the end.
        c->Execute(QStringLiteral("CREATE TABLE ch (id INTEGER NOT NULL PRIMARY KEY, pid INTEGER "
                                  "REFERENCES p (id) DEFERRABLE INITIALLY DEFERRED)"));
        c->BeginTrans();
        c->Execute(QStringLiteral("INSERT INTO ch VALUES (1, 99)"));
        QVERIFY_THROWS_EXCEPTION(EDbError, c->CommitTrans());
        // PostgreSQL rolls back by itself when a COMMIT is refused, but SQLite keeps the
        // transaction open, so there the connection has to end it.
        QVERIFY(!c->InTransaction());
        // BeginTrans raises if a transaction is still open, so getting past this line confirms
        // that the refused one has ended.
        c->BeginTrans();
        c->Execute(QStringLiteral("INSERT INTO p VALUES (5)"));
        c->CommitTrans();
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM ch")), 0);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM p")), 1);
    }

    void scopedTransactionRollsBackUnlessCommitted()
    {
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY)"));
        {
            // No transaction is open, so the object begins one and owns it. It is never committed,
            // and leaving the block rolls it back.
            TKTransaction t(c.get());
            QVERIFY(t.Owner());
            QVERIFY(t.Open());
            c->Execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        }
        QVERIFY(!c->InTransaction());
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 0);
        {
            TKTransaction t(c.get());
            c->Execute(QStringLiteral("INSERT INTO t VALUES (2)"));
            t.Commit();
            // After Commit the object holds nothing open, so its destructor must not undo the row.
            QVERIFY(!t.Open());
        }
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 1);

        // Inside a transaction begun elsewhere the object takes part and leaves the end to it.
        c->BeginTrans();
        {
            TKTransaction inner(c.get());
            QVERIFY(!inner.Owner());
            c->Execute(QStringLiteral("INSERT INTO t VALUES (3)"));
            // Commit on an object that is not the owner ends nothing; row 3 is kept only by the
            // CommitTrans further down.
            inner.Commit();
            QVERIFY(c->InTransaction());
        }
        QVERIFY(c->InTransaction());
        c->CommitTrans();
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 2);
        // ... and a part that fails undoes the whole transaction
        c->BeginTrans();
        c->Execute(QStringLiteral("INSERT INTO t VALUES (4)"));
        {
            TKTransaction inner(c.get());
            // A part cannot be undone alone, so Rollback takes back row 4 too, although it was
            // inserted before the inner object was made.
            inner.Rollback();
        }
        QVERIFY(!c->InTransaction());
        // The outer code learns of the rollback here: its commit raises instead of seeming to
        // succeed. The count stays at 2, rows 2 and 3.
        QVERIFY_THROWS_EXCEPTION(EDbError, c->CommitTrans());
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 2);

        // no connection: no transaction, nothing raised
        TKTransaction none(nullptr);
        QVERIFY(!none.Owner());
        none.Commit();
    }

    // A statement failing inside a transaction with one time-out, then the rollback with another:
    // the rollback must still reach the server and leave a usable connection.
    void rollbackAfterAFailedStatementWithAnotherTimeout()
    {
        TestDatabase db;
        auto c = OpenConnection(db);
        c->Execute(QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY)"));
        c->BeginTrans();
        c->Execute(QStringLiteral("INSERT INTO t VALUES (1)"), kScriptTimeout);
        // The same id again breaks the primary key. PostgreSQL then refuses everything except the
        // end of the transaction, so nothing, such as a changed time-out, can be set ahead of the
        // rollback.
        QVERIFY_THROWS_EXCEPTION(
            EDbError, c->Execute(QStringLiteral("INSERT INTO t VALUES (1)"), kScriptTimeout));
        c->RollbackTrans();
        QVERIFY(!c->InTransaction());
        // The first INSERT had succeeded, so a count of 0 shows that the rollback really took
        // effect and did not merely clear the flag.
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 0);
        c->Execute(QStringLiteral("INSERT INTO t VALUES (2)"), kScriptTimeout);
        QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM t")), 1);
    }

    void boundDatasetsAreListedAndReleased()
    {
        TestDatabase db;
        // Held by pointer so that it can be destroyed in mid-test while the datasets are still
        // alive.
        auto c = std::make_unique<TKConnection>();
        c->SetConnectionString(ConnectionStringOf(db));
        c->Open();
        c->Execute(QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY)"));
        TKQuery a, b, e;
        a.SetConnection(c.get());
        b.SetConnection(c.get());
        e.SetConnection(c.get());
        // The list keeps the order in which the datasets were bound, and the order stays the same
        // when one is taken out.
        QCOMPARE(c->DataSets(), (QList<TKDataSet *> { &a, &b, &e }));
        b.SetConnection(nullptr);
        QCOMPARE(c->DataSets(), (QList<TKDataSet *> { &a, &e }));
        {
            // A dataset takes itself off the list when it is destroyed; otherwise the connection
            // would keep a pointer to a dead object.
            TKQuery temporary;
            temporary.SetConnection(c.get());
            QCOMPARE(c->DataSetCount(), 3);
        }
        QCOMPARE(c->DataSetCount(), 2);
        a.SetSQL(QStringLiteral("SELECT * FROM t"));
        a.Open();
        c.reset(); // the datasets outlive their connection, unbound and closed
        QCOMPARE(a.Connection(), nullptr);
        QCOMPARE(e.Connection(), nullptr);
        QVERIFY(!a.Active());
        // Without a connection, Open raises the dataset's own error type and not EDbError, as no
        // database was involved.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, a.Open());
    }
};

// The class has Q_OBJECT in a .cpp, so the generated moc code is included after it; it needs the
// full class definition.
KADRIX_DB_TEST_MAIN(TestConnection)
#include "tst_connection.moc"
