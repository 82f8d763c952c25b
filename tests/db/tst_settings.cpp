// The settings store, the system parameters, and key allocation with reservations — also from
// two connections at the same time.

#include "DbTestKit.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

namespace {

// Runs the query and returns its first column as text, one entry for each row in the order the
// query gives them. A null becomes "<null>", so the tests can tell it from an empty string, which
// AsString alone would not make visible.
QStringList columnValues(TKConnection *c, const QString &sql)
{
    QStringList values;
    TKQuery *q = OpenQuery(c, sql, 30);
    for (q->First(); !q->Eof(); q->Next())
        values << (q->Field(0)->IsNull() ? QStringLiteral("<null>") : q->Field(0)->AsString());
    FreeQuery(q);
    return values;
}

} // namespace

// Tests of the settings functions and of key allocation, run against a real database that init
// builds anew before each test function and each data row. Tests usually prepare rows with raw
// SQL, call the library function, then check three things: the returned value, the rows left in
// ss_settings or ss_blockids, and the reports collected by a ReportRecorder. The recorder is often
// created after the preparation, so that it covers the calls under test.
class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after m_db so that it is also destroyed before it: the connection must not outlive
    // the database it is open on.
    std::unique_ptr<TKConnection> m_conn;

    // A refused statement leaves here as an EDbError; reservationTableKeyRefusesDuplicates relies
    // on that to see the key violation.
    void exec(const QString &sql) { m_conn->Execute(sql, 30); }
    QStringList values(const QString &sql) { return columnValues(m_conn.get(), sql); }
    // Reads the first column of the first row as a number. An empty result, a null or text that is
    // not a number all give 0, so an expected 0 is only convincing for a query such as Count(*),
    // which returns exactly one row.
    int count(const QString &sql) { return values(sql).value(0).toInt(); }
    // The moment the given number of hours ago, as an SQL expression of the backend.
    QString ago(int hours) const
    {
        // The two backends have no common syntax for date arithmetic. For 2 hours PostgreSQL gets
        // CURRENT_TIMESTAMP - INTERVAL '2 hours' and SQLite gets datetime('now', '-2 hours'). The
        // result is SQL text to be spliced into a statement; bound as a parameter it would be
        // stored as a plain string.
        return m_conn->Backend() == TDbBackend::PostgreSQL
            ? QStringLiteral("CURRENT_TIMESTAMP - INTERVAL '%1 hours'").arg(hours)
            : QStringLiteral("datetime('now', '-%1 hours')").arg(hours);
    }
    // Makes the store refuse any insert of the setting (the check for the row still works).
    void refuseSetting(int id)
    {
        // SQLite takes the condition and the body in one trigger, and RAISE(ABORT) undoes only the
        // refused statement, leaving an open transaction to be rolled back by the caller.
        if (m_conn->Backend() == TDbBackend::SQLite) {
            exec(QStringLiteral("CREATE TRIGGER refuse_setting BEFORE INSERT ON ss_settings "
                                "WHEN NEW.id = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                     .arg(id));
        } else {
            // PostgreSQL triggers can only call a function, so the function has to be created
            // before the trigger that names it. The id is tested in the trigger's WHEN clause,
            // which keeps the function free of parameters.
            exec(QStringLiteral("CREATE FUNCTION refuse_setting() RETURNS trigger AS $$ BEGIN "
                                "RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql"));
            exec(QStringLiteral("CREATE TRIGGER refuse_setting BEFORE INSERT ON ss_settings FOR "
                                "EACH ROW WHEN (NEW.id = %1) EXECUTE FUNCTION refuse_setting()")
                     .arg(id));
        }
    }
    // Adds employees 1 to last, so the highest key equals last and the next one is last + 1. All
    // of them refer to team, category and post 1, which init has inserted.
    void fillEmployees(int last)
    {
        // A single arg call replaces every %1 in the text, so the key and the number in the name
        // agree: id 3 gives 'Сотрудник 3'.
        for (int id = 1; id <= last; ++id)
            exec(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                                "id_categories, id_posts) VALUES (%1, 1, 'Сотрудник %1', "
                                "'1980-01-01', 1, 1)")
                     .arg(id));
    }

private Q_SLOTS:
    void init()
    {
        // The parameters live outside the test object and would carry over from one test to the
        // next, so they go back to their built-in values first.
        SystemParameters() = TSystemParameters();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // The inserts below need these tables. When a check in init fails, Qt Test does not run
        // the test function, so no test meets a half-built schema.
        QVERIFY(KTest::CreateProgramSchema(m_conn.get()));
        // The team, category and post the employees of these tests refer to.
        exec(QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Бригада 01')"));
        exec(QStringLiteral("INSERT INTO categories (id, name) VALUES (1, 'Рабочие')"));
        exec(QStringLiteral("INSERT INTO posts (id, name) VALUES (1, 'Грузчик')"));
    }
    void cleanup()
    {
        // The connection closes before its database is removed; the other order would take the
        // database away from under an open connection.
        m_conn.reset();
        m_db.reset();
    }

    // ---- settings ------------------------------------------------------------------------

    void missingRowGivesTheDefault()
    {
        // A setting that was never stored is a normal state, not an error: the caller's default
        // comes back and no report is made, not even a hidden one.
        KTest::ReportRecorder reports;
        QCOMPARE(ReadSettingInt(m_conn.get(), sidAttachWarnSize, 1024), 1024);
        QCOMPARE(ReadSettingText(m_conn.get(), sidTeamNameTemplate, QStringLiteral("Бригада %.2d")),
            QStringLiteral("Бригада %.2d"));
        // Reading must not store the default as a side effect; the row is still absent after both
        // reads.
        QVERIFY(!SettingExists(m_conn.get(), sidAttachWarnSize));
        QCOMPARE(reports.count(), 0);
    }

    void firstWriteInsertsLaterWritesUpdate_data()
    {
        QTest::addColumn<bool>("text");
        QTest::newRow("integer setting") << false;
        QTest::newRow("text setting") << true;
    }
    void firstWriteInsertsLaterWritesUpdate()
    {
        QFETCH(bool, text);
        const int id = text ? int(sidDateFormat) : int(sidAttachMaxSize);
        // The two lambdas hide the type of the setting, so one sequence of steps checks both the
        // integer and the text functions. The defaults used for reading, "нет" and -5, are values
        // that are never written, so a read that misses the row cannot pass for a correct one.
        auto write = [&](int n) {
            return text ? WriteSettingText(m_conn.get(), id, QStringLiteral("формат %1").arg(n))
                        : WriteSettingInt(m_conn.get(), id, n);
        };
        auto read = [&]() {
            return text ? ReadSettingText(m_conn.get(), id, QStringLiteral("нет"))
                        : QString::number(ReadSettingInt(m_conn.get(), id, -5));
        };
        KTest::ReportRecorder reports;
        const QString rows = QStringLiteral("SELECT Count(*) FROM ss_settings WHERE id=%1").arg(id);

        // The first write finds no row and inserts one; the two that follow must update it. The
        // row count stays 1 and the last value wins, so 1, 2, 3 reads back as 3.
        QVERIFY(write(1));
        QVERIFY(SettingExists(m_conn.get(), id));
        QCOMPARE(count(rows), 1);
        QCOMPARE(read(), text ? QStringLiteral("формат 1") : QStringLiteral("1"));
        QVERIFY(write(2));
        QVERIFY(write(3));
        QCOMPARE(count(rows), 1);
        // The read goes through the store again after two updates, so a write that returned true
        // without changing the row would show here as the old value 1.
        QCOMPARE(read(), text ? QStringLiteral("формат 3") : QStringLiteral("3"));
        // A setting uses only its own column.
        QCOMPARE(values(QStringLiteral("SELECT %1 FROM ss_settings WHERE id=%2")
                            .arg(text ? QStringLiteral("value_int") : QStringLiteral("value_char"))
                            .arg(id)),
            QStringList { "<null>" });
        QCOMPARE(reports.count(), 0);
    }

    void textSettingIsStoredUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        // The stored text has to come back with single quotes, not doubled ones: doubling belongs
        // to the SQL literal only and must not reach the value.
        QTest::newRow("a quote") << QStringLiteral("Бригада '%.2d'")
                                 << QStringLiteral("Бригада '%.2d'");
        QTest::newRow("only quotes") << QStringLiteral("''") << QStringLiteral("''");
        QTest::newRow("backslashes of a mask") << QStringLiteral("\\900\\-000\\-00\\-00;1;_")
                                               << QStringLiteral("\\900\\-000\\-00\\-00;1;_");
        QTest::newRow("empty") << QString() << QString();
        // The text has 256 characters: 254 letters, a quote and an x. Cutting to 255 keeps the
        // quote and drops the x. The cut must come before the quote is doubled for SQL, or it
        // could split the pair and break the literal. The letters take two bytes each in UTF-8, so
        // the limit counts characters, not bytes.
        const QString longText = QString(254, u'ж') + QStringLiteral("'x");
        QTest::newRow("longer than 255, quote at the cut") << longText << longText.left(255);
    }
    void textSettingIsStoredUnchanged()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        KTest::ReportRecorder reports;
        // The row is filled first, so the second write is an update. For the empty value this
        // matters: the result must be empty because "первое" was replaced, neither the old text
        // nor the default.
        QVERIFY(WriteSettingText(m_conn.get(), sidDateMask, QStringLiteral("первое")));
        QVERIFY(WriteSettingText(m_conn.get(), sidDateMask, value));
        QCOMPARE(ReadSettingText(m_conn.get(), sidDateMask, QStringLiteral("default")), stored);
        QCOMPARE(reports.count(), 0);
    }

    void nullValuesReadAsZeroAndEmpty()
    {
        // Rows made directly in SQL, since the write functions fill one of the two value columns.
        // Row 1102 has neither, row 2000 only the text.
        exec(QStringLiteral("INSERT INTO ss_settings (id) VALUES (1102)"));
        exec(QStringLiteral("INSERT INTO ss_settings (id, value_char) VALUES (2000, 'dd/mm/yy')"));
        // The default stands for a missing row, not for a null value: row 1102 exists, so the
        // answer is 0 and not 1024. Reading a setting through the function of the other type
        // behaves the same way, giving 0 or an empty string.
        QCOMPARE(ReadSettingInt(m_conn.get(), 1102, 1024), 0);
        QCOMPARE(ReadSettingText(m_conn.get(), 1102, QStringLiteral("x")), QString());
        QCOMPARE(ReadSettingInt(m_conn.get(), 2000, 7), 0);
        QCOMPARE(ReadSettingText(m_conn.get(), 2000, QString()), QStringLiteral("dd/mm/yy"));
    }

    // Without the table: reading keeps the default and shows nothing; writing is reported.
    void readFailureIsHiddenWriteFailureIsShown()
    {
        exec(QStringLiteral("DROP TABLE ss_settings"));
        KTest::ReportRecorder reports;
        QCOMPARE(ReadSettingInt(m_conn.get(), 1103, 10240), 10240);
        QCOMPARE(ReadSettingText(m_conn.get(), 2001, QStringLiteral("!99/99/9999;1;_")),
            QStringLiteral("!99/99/9999;1;_"));
        // Both failed reads are recorded but neither is visible to the user, because the program
        // can go on with the default.
        QCOMPARE(reports.all().size(), 2);
        QCOMPARE(reports.visible().size(), 0);
        QCOMPARE(reports.all().at(0).Description,
            QStringLiteral("Ошибка чтения глобального параметра id=1103! Установлено значение "
                           "по умолчанию."));
        QCOMPARE(reports.all().at(0).SqlStatement,
            QStringLiteral("SELECT value_int FROM ss_settings WHERE id=1103"));
        QCOMPARE(reports.all().at(1).SqlStatement,
            QStringLiteral("SELECT value_char FROM ss_settings WHERE id=2001"));

        // A failed write is one report, with the statement that failed.
        reports.clear();
        QVERIFY(!WriteSettingInt(m_conn.get(), 1103, 5));
        QCOMPARE(reports.all().size(), 1);
        QCOMPARE(reports.visible().size(), 1);
        QCOMPARE(reports.visible().at(0).Description,
            QStringLiteral("Ошибка сохранения глобального параметра id=1103!"));
        // A write first counts the rows with the id to choose between insert and update. With the
        // table gone that check already fails, so it is the statement the report names, and no
        // insert is tried after it.
        QCOMPARE(reports.visible().at(0).SqlStatement,
            QStringLiteral("SELECT Count(*) AS cnt FROM ss_settings WHERE id=1103"));
        reports.clear();
        QVERIFY(!WriteSettingText(m_conn.get(), 2030, QStringLiteral("x")));
        QCOMPARE(reports.all().size(), 1);
        QCOMPARE(reports.visible().size(), 1);
    }

    // The store refuses an insert after the check for the row succeeded: still one report, and
    // it names the statement that was refused.
    void refusedWriteIsReportedOnce()
    {
        // The trigger acts on inserts only, so the row check passes and the failure comes one step
        // later than in the test without a table.
        refuseSetting(2010);
        KTest::ReportRecorder reports;
        QVERIFY(!WriteSettingText(m_conn.get(), 2010, QStringLiteral("000")));
        QCOMPARE(reports.all().size(), 1);
        QCOMPARE(reports.visible().at(0).Description,
            QStringLiteral("Ошибка сохранения глобального параметра id=2010!"));
        QCOMPARE(reports.visible().at(0).SqlStatement,
            QStringLiteral("INSERT INTO ss_settings (id, value_char) VALUES (2010, '000')"));
        // No row may remain from the refused insert; the table was empty before, so the total
        // count is enough.
        QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM ss_settings")), 0);
    }

    void systemParametersLoadAndSave()
    {
        KTest::ReportRecorder reports;
        TSystemParameters loaded;
        // Both fields start with values that are not the defaults. Loading from an empty table has
        // to overwrite them, so a load that merely skips missing settings would fail here.
        loaded.DateFormat = QStringLiteral("изменено");
        loaded.AttachMaxSize = 1;
        QVERIFY(LoadSystemParameters(m_conn.get(), loaded));
        const TSystemParameters defaults;
        QCOMPARE(loaded.DateFormat, QStringLiteral("dd.mm.yyyy"));
        QCOMPARE(loaded.DateMask, QStringLiteral("!99/99/9999;1;_"));
        QCOMPARE(loaded.PhoneMask, QStringLiteral("\\900\\-000\\-00\\-00;1;_"));
        QCOMPARE(loaded.DocNumberMask, QStringLiteral("0000\\-000000;1;_"));
        QCOMPARE(loaded.TeamNameTemplate, QStringLiteral("Бригада %.2d"));
        QCOMPARE(loaded.AttachWarnSize, 1024);
        QCOMPARE(loaded.AttachMaxSize, 10240);

        TSystemParameters saved;
        // Limits and empty values must survive as they are: 0 and an empty string are real values
        // and must not turn back into the defaults, and 2147483647 is the largest 32-bit signed
        // integer.
        saved.AttachWarnSize = 0;
        saved.AttachMaxSize = 2147483647;
        saved.DateFormat = QString();
        saved.DateMask = QStringLiteral("!99.99.9999;1;_");
        saved.PhoneMask = QStringLiteral("\\8\\(000\\)000\\-00\\-00;1;_");
        saved.DocNumberMask = QStringLiteral("00 00 000000;1;_");
        // The quote checks that saving all parameters together escapes text just as a single write
        // does.
        saved.TeamNameTemplate = QStringLiteral("Бригада '%.3d'");
        QVERIFY(SaveSystemParameters(m_conn.get(), saved));
        // One row for each of the seven parameters, the empty date format included: an empty value
        // is stored, not left out.
        QCOMPARE(values(QStringLiteral("SELECT id FROM ss_settings ORDER BY id")),
            (QStringList { "1102", "1103", "2000", "2001", "2010", "2020", "2030" }));

        // A fresh object, holding defaults, is loaded, so the comparisons below prove that the
        // values came from the database and not from the object that was saved.
        TSystemParameters again;
        QVERIFY(LoadSystemParameters(m_conn.get(), again));
        QCOMPARE(again.AttachWarnSize, 0);
        QCOMPARE(again.AttachMaxSize, 2147483647);
        QCOMPARE(again.DateFormat, QString());
        QCOMPARE(again.DateMask, saved.DateMask);
        QCOMPARE(again.PhoneMask, saved.PhoneMask);
        QCOMPARE(again.DocNumberMask, saved.DocNumberMask);
        QCOMPARE(again.TeamNameTemplate, saved.TeamNameTemplate);
        QCOMPARE(reports.count(), 0);
    }

    void failedSaveIsReportedOnceAndChangesNothing_data()
    {
        QTest::addColumn<bool>("dropTable");
        QTest::newRow("no settings table") << true;
        QTest::newRow("fifth setting refused") << false;
    }
    // Given a store that fails (no table, or one setting refused after four were written), a
    // save of the seven settings gives one visible report and leaves the stored values as they
    // were.
    void failedSaveIsReportedOnceAndChangesNothing()
    {
        QFETCH(bool, dropTable);
        // A stored value that the save would change from 77 to 5. It shows whether the settings
        // written before the failure were undone.
        exec(QStringLiteral("INSERT INTO ss_settings (id, value_int) VALUES (1102, 77)"));
        if (dropTable)
            exec(QStringLiteral("DROP TABLE ss_settings"));
        else
            refuseSetting(2010);
        KTest::ReportRecorder reports;
        TSystemParameters changed;
        changed.AttachWarnSize = 5;
        changed.DateFormat = QStringLiteral("yyyy");
        QVERIFY(!SaveSystemParameters(m_conn.get(), changed));
        QCOMPARE(reports.all().size(), 1);
        QCOMPARE(reports.visible().size(), 1);
        const KExceptRecord &r = reports.visible().at(0);
        // The id in the report tells where the save stopped. Without the table the first setting,
        // 1102, already fails; with the trigger 1102, 1103, 2000 and 2001 are written and 2010 is
        // the fifth.
        QCOMPARE(r.Description,
            QStringLiteral("Ошибка сохранения глобального параметра id=%1!\nПараметры программы "
                           "не сохранены.")
                .arg(dropTable ? 1102 : 2010));
        // The failed save must end its own transaction. One left open would swallow the caller's
        // next statements.
        QVERIFY(!m_conn->InTransaction());
        if (!dropTable) {
            QCOMPARE(r.SqlStatement,
                QStringLiteral("INSERT INTO ss_settings (id, value_char) VALUES (2010, "
                               "'\\900\\-000\\-00\\-00;1;_')"));
            // The query has no condition, so a single 77 proves two things: the update of 1102 was
            // rolled back, and the rows inserted for 1103, 2000 and 2001 are gone. Any of them
            // left would add another entry.
            QCOMPARE(values(QStringLiteral("SELECT value_int FROM ss_settings ORDER BY id")),
                QStringList { QStringLiteral("77") });
        }
        // The connection stays usable.
        QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM version")), 1);
    }

    // ---- keys ----------------------------------------------------------------------------

    void emptyTableGivesKeyOne()
    {
        KTest::ReportRecorder reports;
        // GetMaxId only computes the highest key plus one, taking an empty table as 0, and
        // reserves nothing. GetNewId returns a key and also records it in ss_blockids, which
        // IdReserved then finds.
        QCOMPARE(GetMaxId(m_conn.get(), QStringLiteral("employees"), QStringLiteral("id")), 1);
        QCOMPARE(GetNewId(m_conn.get(), QStringLiteral("employees"), QStringLiteral("id")), 1);
        QVERIFY(IdReserved(m_conn.get(), QStringLiteral("employees"), 1));
        QCOMPARE(reports.count(), 0);
    }

    // Keys 1..10 and reservations 11 and 12 of employees: the next key is 13; reservations of
    // other tables do not count.
    void reservationsAreSkipped()
    {
        fillEmployees(10);
        exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('employees', 11)"));
        exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('employees', 12)"));
        exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('teams', 13)"));
        exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('states', 1)"));
        KTest::ReportRecorder reports;

        // GetMaxId looks at the table alone and gives 11 although 11 is reserved. GetNewId starts
        // from that number and passes over 11 and 12 to 13; the reservation of 13 belongs to teams
        // and does not stop it.
        QCOMPARE(GetMaxId(m_conn.get(), QStringLiteral("employees"), QStringLiteral("id")), 11);
        QCOMPARE(GetNewId(m_conn.get(), QStringLiteral("employees"), QStringLiteral("id")), 13);
        QVERIFY(IdReserved(m_conn.get(), QStringLiteral("employees"), 13));
        // The table has no rows, so the search starts at 1, finds it reserved and takes 2.
        QCOMPARE(GetNewId(m_conn.get(), QStringLiteral("states"), QStringLiteral("id")), 2);
        QCOMPARE(values(QStringLiteral("SELECT id FROM ss_blockids WHERE name='employees' "
                                       "ORDER BY id")),
            (QStringList { "11", "12", "13" }));
        QCOMPARE(reports.count(), 0);
    }

    // A new reservation says who holds it and since when.
    void reservationRecordsItsHolder()
    {
        KTest::ReportRecorder reports;
        QCOMPARE(GetNewId(m_conn.get(), QStringLiteral("states"), QStringLiteral("id")), 1);
        QCOMPARE(values(QStringLiteral("SELECT workstation FROM ss_blockids")),
            QStringList { ReservationWorkstation() });
        QCOMPARE(values(QStringLiteral("SELECT session FROM ss_blockids")),
            QStringList { ReservationSession() });
        // The time is compared by the database, within the last hour, so the test needs no exact
        // moment and no clock shared with the server.
        QCOMPARE(
            count(QStringLiteral("SELECT Count(*) FROM ss_blockids WHERE reserved_at > ") + ago(1)),
            1);
        QCOMPARE(reports.count(), 0);
    }

    void staleReservationsAreReleased_data()
    {
        QTest::addColumn<QString>("workstation"); // "@this": this workstation
        QTest::addColumn<QString>("session"); // "@this": this run
        QTest::addColumn<int>("ageHours"); // -1: no time (made before reservations had one)
        QTest::addColumn<bool>("kept");
        // The ages lie one hour on either side of the limit, so the time the test itself takes
        // cannot move a row across it.
        const int safe = kReservationSafeAgeHours;
        QTest::newRow("another workstation, just renewed") << "pc2/hr"
                                                           << "s2" << 0 << true;
        QTest::newRow("another workstation, within the safe age") << "pc2/hr"
                                                                  << "s2" << safe - 1 << true;
        QTest::newRow("another workstation, past the safe age") << "pc2/hr"
                                                                << "s2" << safe + 1 << false;
        QTest::newRow("no time recorded") << "pc2/hr"
                                          << "s2" << -1 << false;
        // On the same workstation the session decides and age does not matter: another session is
        // freed even at age 0, while this run keeps its reservation even past the safe age. Only
        // reservations of other workstations are judged by time.
        QTest::newRow("an earlier run of this workstation") << "@this"
                                                            << "s0" << 0 << false;
        QTest::newRow("this run") << "@this"
                                  << "@this" << 0 << true;
        QTest::newRow("this run, not renewed for long") << "@this"
                                                        << "@this" << safe + 5 << true;
    }
    // Releasing frees what a dead program left and nothing a live one holds.
    void staleReservationsAreReleased()
    {
        QFETCH(QString, workstation);
        QFETCH(QString, session);
        QFETCH(int, ageHours);
        QFETCH(bool, kept);
        if (workstation == QLatin1String("@this"))
            workstation = ReservationWorkstation();
        if (session == QLatin1String("@this"))
            session = ReservationSession();
        // The time is an SQL expression and has to be part of the statement text, while the names
        // are plain values and are bound. A negative age stores NULL, the state of a reservation
        // without a time.
        m_conn->Execute(QStringLiteral("INSERT INTO ss_blockids (name, id, reserved_at, "
                                       "workstation, session) VALUES ('posts', 5, %1, ?, ?)")
                            .arg(ageHours < 0 ? QStringLiteral("NULL") : ago(ageHours)),
            30, { workstation, session });
        KTest::ReportRecorder reports;
        // The result is the number of reservations freed. It is checked together with the row
        // itself, so a wrong count and a wrong deletion are both noticed.
        QCOMPARE(ReleaseStaleReservations(m_conn.get()), kept ? 0 : 1);
        QCOMPARE(IdReserved(m_conn.get(), QStringLiteral("posts"), 5), kept);
        QCOMPARE(reports.count(), 0);
    }

    // A running program renews its reservations, so that however long its insert dialog stays
    // open the reservation never reaches the safe age.
    void renewalKeepsAReservationYoung()
    {
        QCOMPARE(GetNewId(m_conn.get(), QStringLiteral("states"), QStringLiteral("id")), 1);
        exec(QStringLiteral("INSERT INTO ss_blockids (name, id, reserved_at, workstation, session) "
                            "VALUES ('states', 9, %1, 'pc2/hr', 's2')")
                 .arg(ago(2)));
        // No WHERE clause: both rows are aged past the limit, this run's key 1 as well as key 9 of
        // the other workstation, so they start out equal.
        exec(QStringLiteral("UPDATE ss_blockids SET reserved_at = %1")
                 .arg(ago(kReservationSafeAgeHours + 1)));
        KTest::ReportRecorder reports;
        RenewReservations(m_conn.get());
        // Only key 1 is young again. Key 9 must stay old, since renewing another program's
        // reservations would keep those of a dead one alive for ever.
        QCOMPARE(values(QStringLiteral("SELECT id FROM ss_blockids WHERE reserved_at > %1 ORDER BY "
                                       "id")
                            .arg(ago(1))),
            QStringList { QStringLiteral("1") });
        QCOMPARE(reports.count(), 0);
    }

    // A database of the first version: the update gives its reservation table the holder's
    // columns, and the reservations it had count from the update on.
    void updateGivesReservationsTheirHolder()
    {
        // The table is rebuilt with the name and id columns alone, so the update has to add the
        // holder's columns to a table that already contains a row.
        exec(QStringLiteral("DROP TABLE ss_blockids"));
        exec(QStringLiteral("CREATE TABLE ss_blockids (name VARCHAR(64) NOT NULL, id INTEGER NOT "
                            "NULL, CONSTRAINT pk_ss_blockids PRIMARY KEY (name, id))"));
        exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('states', 4)"));
        // The reservations' own section of the update script, from its heading to its end.
        QFile installed(KTest::InstalledScript(*m_conn, QStringLiteral("Update_1.sql")));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(installed.readAll());
        // The two comment lines in the script serve as markers. If either is reworded there,
        // indexOf gives -1 and the check below stops the test, so they must be changed in both
        // places.
        const qsizetype from
            = text.indexOf(QStringLiteral("-- Key reservations: when and by whom"));
        const qsizetype to = text.indexOf(QStringLiteral("-- end of: Key reservations"));
        QVERIFY(from >= 0 && to > from);
        QTemporaryDir dir;
        QFile section(dir.filePath(QStringLiteral("Update_1.sql")));
        QVERIFY(section.open(QIODevice::WriteOnly));
        section.write(text.mid(from, to - from).toUtf8());
        // Closing writes out the buffered text; ExecScriptFile opens the file by name and could
        // otherwise read it incomplete.
        section.close();
        KTest::ReportRecorder reports;
        KTest::ModalAnswerer refuser;
        TDbVersionControl version(m_conn.get());
        QVERIFY(version.ExecScriptFile(1, section.fileName()));
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
        QVERIFY(refuser.seen().isEmpty());

        // The old reservation must have received a time from the update. Left at NULL it would
        // count as stale, as the "no time recorded" case shows, and be freed here.
        QCOMPARE(ReleaseStaleReservations(m_conn.get()), 0);
        QVERIFY(IdReserved(m_conn.get(), QStringLiteral("states"), 4));
        // The search starts after the highest key in the table, not after the highest reservation.
        // The table is empty, so 1 is free and is taken although 4 is reserved.
        QCOMPARE(GetNewId(m_conn.get(), QStringLiteral("states"), QStringLiteral("id")), 1);
        // Ordered by id, the new key 1 comes first with this session, then key 4, whose holder is
        // unknown and stays null.
        QCOMPARE(values(QStringLiteral("SELECT session FROM ss_blockids ORDER BY id")),
            (QStringList { ReservationSession(), QStringLiteral("<null>") }));
        QCOMPARE(reports.count(), 0);
    }

    // A cancelled insert gives its key back; a posted one moves the maximum past it.
    void freedKeyIsHandedOutAgain()
    {
        fillEmployees(10);
        KTest::ReportRecorder reports;
        const QString table = QStringLiteral("employees");
        // Allocated, freed and allocated again, the key is 11 both times: a cancelled insert
        // leaves no gap in the numbers.
        QCOMPARE(GetNewId(m_conn.get(), table, QStringLiteral("id")), 11);
        FreeNewId(m_conn.get(), table, 11);
        QVERIFY(!IdReserved(m_conn.get(), table, 11));
        QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM ss_blockids")), 0);
        QCOMPARE(GetNewId(m_conn.get(), table, QStringLiteral("id")), 11);

        exec(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, id_categories, "
                            "id_posts) VALUES (11, 1, 'Новый', '1990-05-05', 1, 1)"));
        // The record now holds key 11 itself, so dropping the reservation is harmless and the next
        // key is 12.
        FreeNewId(m_conn.get(), table, 11);
        QCOMPARE(GetNewId(m_conn.get(), table, QStringLiteral("id")), 12);
        // Freeing a key that is not reserved does nothing.
        FreeNewId(m_conn.get(), table, 99);
        QCOMPARE(values(QStringLiteral("SELECT id FROM ss_blockids")), QStringList { "12" });
        QCOMPARE(reports.count(), 0);
    }

    void maxIdWhereNumbersWithinAGroup()
    {
        for (const auto &[employee, record] : { std::pair { 5, 1 }, { 5, 2 }, { 5, 7 }, { 6, 9 } })
            exec(QStringLiteral("INSERT INTO history (id_employees, id_records) VALUES (%1, %2)")
                     .arg(employee)
                     .arg(record));
        // The condition limits the maximum to one group: employee 5 has 1, 2 and 7, so the next
        // number is 8, and the 9 of employee 6 has no influence. A group without rows starts at 1.
        QCOMPARE(GetMaxIdWhere(m_conn.get(), QStringLiteral("history"),
                     QStringLiteral("id_records"), QStringLiteral("id_employees=5")),
            8);
        QCOMPARE(GetMaxIdWhere(m_conn.get(), QStringLiteral("history"),
                     QStringLiteral("id_records"), QStringLiteral("id_employees=7")),
            1);
    }

    void keyFailuresFallBackToOne_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("sql");
        QTest::newRow("missing table")
            << QStringLiteral("no_such_table") << QStringLiteral("id")
            << QStringLiteral("SELECT Max(id) AS max_id FROM no_such_table");
        // The expected statement is empty because the name is rejected before any SQL is built
        // from it.
        QTest::newRow("not a plain name")
            << QStringLiteral("employees; DROP TABLE users") << QStringLiteral("id") << QString();
    }
    void keyFailuresFallBackToOne()
    {
        QFETCH(QString, table);
        QFETCH(QString, keyField);
        QFETCH(QString, sql);
        // With three employees present, a key taken from that table would be 4, so the 1 expected
        // below can only be the fallback value.
        fillEmployees(3);
        KTest::ReportRecorder reports;
        QCOMPARE(GetMaxId(m_conn.get(), table, keyField), 1);
        QCOMPARE(reports.visible().size(), 1);
        QCOMPARE(reports.visible().at(0).Description,
            QStringLiteral("Ошибка генерации идентификатора записи!"));
        QCOMPARE(reports.visible().at(0).SqlStatement, sql);
        // The table named in the second data row still exists with its one row, so no part of that
        // text was executed.
        QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM users")), 1);
    }

    // The reservation table's key refuses a second reservation of the same key.
    void reservationTableKeyRefusesDuplicates()
    {
        exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('employees', 5)"));
        try {
            exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('employees', 5)"));
            QFAIL("a second reservation of one key was accepted");
        } catch (const EDbError &e) {
            QCOMPARE(e.kind(), TDbErrorKind::UniqueViolation);
        }
        // The key covers name and id together, so the same number may be reserved for a different
        // table. The statement also shows that the connection works after the refused insert.
        exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('teams', 5)"));
    }

    // Two workstations insert records at the same time the way the record editor does: a new
    // key, the insert, the reservation dropped. Every insert succeeds and no key repeats.
    void twoConnectionsNeverShareAKey_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<int>("perConnection");
        QTest::newRow("keys posted and freed") << true << 1000;
        QTest::newRow("keys only reserved") << false << 150;
    }
    void twoConnectionsNeverShareAKey()
    {
        QFETCH(bool, post);
        QFETCH(int, perConnection);
        // The primary key makes the database itself refuse a repeated key, which would end up in
        // the errors of the station that came second.
        exec(QStringLiteral(
            "CREATE TABLE items (id INT NOT NULL PRIMARY KEY, station INT NOT NULL)"));

        struct Station
        {
            QList<int> keys;
            QStringList errors;
        };
        // Each thread writes only to its own element, and the main thread reads them after both
        // have finished, so the lists need no lock.
        Station stations[2];
        std::atomic<int> ready { 0 };
        auto work = [&](int n) {
            Station &s = stations[n];
            try {
                // Opened inside the thread, so that each station works through a connection of its
                // own, as two separate programs would.
                auto connection = KTest::OpenConnection(*m_db);
                ++ready;
                // Neither station starts before both connections are open; otherwise the first
                // could finish its keys alone and the two would hardly compete.
                while (ready.load() < 2)
                    QThread::yieldCurrentThread();
                for (int i = 0; i < perConnection; ++i) {
                    const int key
                        = GetNewId(connection.get(), QStringLiteral("items"), QStringLiteral("id"));
                    s.keys << key;
                    if (!post)
                        continue;
                    // The order is essential: the row is inserted while the reservation still
                    // holds the key. Freed first, the key would for a moment be neither in the
                    // table nor reserved, and the other station could be given it.
                    connection->Execute(QStringLiteral("INSERT INTO items (id, station) VALUES "
                                                       "(?, ?)"),
                        30, { key, n });
                    FreeNewId(connection.get(), QStringLiteral("items"), key);
                }
            } catch (const std::exception &e) {
                s.errors << QString::fromUtf8(e.what());
                // If opening the connection fails, the counter still has to go up, or the other
                // station would wait in its loop for ever.
                ++ready;
            }
        };
        // No report recorder here: reports would come from two threads at once. A hidden
        // reservation failure still shows, as a repeated key or a refused insert.
        std::unique_ptr<QThread> a(QThread::create(work, 0));
        std::unique_ptr<QThread> b(QThread::create(work, 1));
        a->start();
        b->start();
        // The lambda refers to local variables of this function, so both threads must have ended
        // before the results are read and before the function returns.
        QVERIFY(a->wait());
        QVERIFY(b->wait());

        QCOMPARE(stations[0].errors, QStringList());
        QCOMPARE(stations[1].errors, QStringList());
        // The set drops repeated values, so its size matches the number of keys handed out only if
        // none occurred twice: 2 × 1000 = 2000 when posting, 2 × 150 = 300 when only reserving.
        QSet<int> keys;
        for (const Station &s : stations) {
            QCOMPARE(s.keys.size(), perConnection);
            for (int k : s.keys)
                keys.insert(k);
        }
        QCOMPARE(keys.size(), 2 * perConnection);
        // With posting, every key ends up as a row and no reservation is left behind. Without it
        // items stays empty and its maximum never moves, so the reservations alone keep the keys
        // apart and all of them remain.
        if (post) {
            QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM items")), 2 * perConnection);
            QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM ss_blockids")), 0);
        } else {
            QCOMPARE(count(QStringLiteral("SELECT Count(*) FROM ss_blockids WHERE name='items'")),
                2 * perConnection);
        }
    }
};

// The moc output is included after this line because a class with Q_OBJECT that is declared in a
// .cpp file needs its generated code in the same translation unit.
KADRIX_DB_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
