// Lookup fields (key fields -> lookup dataset -> result field, through an index) and calculated
// fields (OnCalcFields per row, kept until the row or the order changes).

#include "DbTestKit.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"
#include "TestSupport.h"

#include <QTest>

using namespace KTest;

// The employees are the dataset under test; teams and grades only supply values for its lookup
// fields. init sets up all three but leaves them closed, because the order in which they are
// opened, read again or destroyed is what many of the tests vary.
class TestLookupCalc : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // The queries below keep a plain pointer to this connection, so it is declared before them and
    // outlives them on destruction.
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKQuery> m_teams;
    std::unique_ptr<TKQuery> m_grades;
    std::unique_ptr<TKQuery> m_emp;
    // Counts the runs of the OnCalcFields handler set in init. It shows whether calculated values
    // were kept or computed again.
    int m_calcCalls = 0;

    // Returns a closed query owned by the caller. The object name is set because the warning about
    // a failed calculation quotes it.
    std::unique_ptr<TKQuery> query(const QString &name, const QString &sql)
    {
        auto q = std::make_unique<TKQuery>();
        q->setObjectName(name);
        q->SetConnection(m_conn.get());
        q->SetSQL(sql);
        return q;
    }

    // Rows are read by index instead of by moving the current record, so a test can read a column
    // and still rely on its position. A null shows as an empty string. Reading a calculated field
    // this way also sets off the calculation of rows not yet computed.
    QStringList column(TKDataSet &ds, const QString &field)
    {
        QStringList r;
        const TKField *f = ds.FieldByName(field);
        for (int i = 0; i < ds.RecordCount(); ++i)
            r << f->DisplayTextAt(i);
        return r;
    }

private Q_SLOTS:
    // Runs before each test and each data row, so edits and renames made by one test do not reach
    // the next.
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        m_conn->Execute(QStringLiteral("CREATE TABLE teams (id INTEGER NOT NULL PRIMARY KEY, "
                                       "name VARCHAR(64))"));
        m_conn->Execute(QStringLiteral("CREATE TABLE grades (cat VARCHAR(8) NOT NULL, "
                                       "lvl INTEGER NOT NULL, title VARCHAR(32), "
                                       "PRIMARY KEY (cat, lvl))"));
        m_conn->Execute(QStringLiteral("CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY, "
                                       "fio VARCHAR(64), id_teams INTEGER, cat VARCHAR(8), "
                                       "lvl INTEGER, birthday DATE)"));
        m_conn->Execute(QStringLiteral("INSERT INTO teams VALUES (1, 'Бригада А'), "
                                       "(2, 'Бригада Б'), (3, 'Бригада В')"));
        // Neither column identifies a grade by itself: 'A' occurs twice and so does level 1. A
        // lookup that used only one of its two keys would find a wrong title.
        m_conn->Execute(
            QStringLiteral("INSERT INTO grades VALUES ('A', 1, 'А-1'), ('A', 2, 'А-2'), "
                           "('B', 1, 'Б-1')"));
        // Each employee stands for a case. 1 and 4 resolve both lookups, 2 has a null team, and 3
        // points to team 9 and grade B 7, which do not exist, and has no birthday.
        m_conn->Execute(QStringLiteral(
            "INSERT INTO emp VALUES (1, 'Иванов', 2, 'A', 2, '1980-06-15'), "
            "(2, 'Петров', NULL, 'B', 1, '1990-01-01'), (3, 'Сидоров', 9, 'B', 7, NULL), "
            "(4, 'Орлова', 1, 'A', 1, '2000-12-31')"));

        m_teams = query(QStringLiteral("teams"), QStringLiteral("SELECT * FROM teams ORDER BY id"));
        m_grades = query(QStringLiteral("grades"), QStringLiteral("SELECT * FROM grades"));
        m_emp = query(QStringLiteral("emp"), QStringLiteral("SELECT * FROM emp ORDER BY id"));
        m_emp
            ->AddLookupField(QStringLiteral("teams"), TFieldType::ftString, 64,
                QStringLiteral("id_teams"), m_teams.get(), QStringLiteral("id"),
                QStringLiteral("name"))
            ->SetDisplayLabel(QStringLiteral("Бригада"));
        // The two lists are paired by position, cat with cat and lvl with lvl, and must be of the
        // same length.
        m_emp->AddLookupField(QStringLiteral("grade"), TFieldType::ftString, 32,
            QStringLiteral("cat;lvl"), m_grades.get(), QStringLiteral("cat;lvl"),
            QStringLiteral("title"));
        m_emp->AddCalcField(QStringLiteral("number"), TFieldType::ftInteger);
        m_emp->AddCalcField(QStringLiteral("age"), TFieldType::ftInteger);
        m_calcCalls = 0;
        // One run fills both calculated fields of a row. The handler captures this, so the dataset
        // must not call it after the test object is gone.
        m_emp->OnCalcFields = [this](TKDataSet &ds) {
            ++m_calcCalls;
            // A failed check inside the lambda returns from the lambda only. The test is still
            // marked as failed, but its own code goes on.
            QCOMPARE(ds.State(), TDataSetState::dsCalcFields);
            // The lower bound gives 1 where RecNo is below 1. The test of an inserted record
            // expects exactly this number.
            ds.FieldByName(QStringLiteral("number"))->SetAsInteger(qMax(1, ds.RecNo()));
            const TKField *b = ds.FieldByName(QStringLiteral("birthday"));
            if (!b->IsNull()) {
                // A fixed day keeps the expected ages from changing with the calendar.
                const QDate on(2024, 1, 1);
                const QDate born = b->AsDate();
                int age = on.year() - born.year();
                // The year difference is one too many until the birthday has come. Born 1980-06-15
                // gives 44, but the 44th birthday is after 2024-01-01, so the age is 43. Born
                // 1990-01-01 gives 34 and keeps it, because the day itself counts as reached.
                if (on < born.addYears(age))
                    --age;
                ds.FieldByName(QStringLiteral("age"))->SetAsInteger(age);
            }
        };
    }
    // Released from the user to the used: the employees before their lookup datasets, the queries
    // before the connection, the connection before the database.
    void cleanup()
    {
        m_emp.reset();
        m_grades.reset();
        m_teams.reset();
        m_conn.reset();
        m_db.reset();
    }

    void lookupResolvesThroughTheLookupDataset()
    {
        m_teams->Open();
        m_grades->Open();
        m_emp->Open();
        const TKField *teams = m_emp->FieldByName(QStringLiteral("teams"));
        QCOMPARE(teams->FieldKind(), TFieldKind::fkLookup);
        QCOMPARE(teams->LookupDataSet(), m_teams.get());
        QCOMPARE(teams->KeyFields(), QStringLiteral("id_teams"));
        // a null key and a key without a row show nothing
        QCOMPARE(column(*m_emp, QStringLiteral("teams")),
            (QStringList {
                QStringLiteral("Бригада Б"), QString(), QString(), QStringLiteral("Бригада А") }));
        // Employee 3 has category B, which exists, but no grade with level 7, so the title stays
        // empty. Both keys have to match.
        QCOMPARE(column(*m_emp, QStringLiteral("grade")),
            (QStringList {
                QStringLiteral("А-2"), QStringLiteral("Б-1"), QString(), QStringLiteral("А-1") }));
        QCOMPARE(teams->AsString(), QStringLiteral("Бригада Б"));
        // The index counts from 0, so this is employee 2, whose team key is null. The field is
        // really null there and does not merely show an empty text.
        QVERIFY(m_emp->FieldByName(QStringLiteral("teams"))->IsNullAt(1));
    }

    // The employees are opened once and stay open throughout, and the same field pointer is read
    // after each change. Every new value therefore has to come from the lookup dataset's state at
    // that moment.
    void lookupFollowsChangesOfItsDataset()
    {
        m_teams->Open();
        m_grades->Open();
        m_emp->Open();
        const TKField *teams = m_emp->FieldByName(QStringLiteral("teams"));
        // Reading before the rename matters: a value or index kept from this first read would show
        // up as a stale name below.
        QCOMPARE(teams->DisplayTextAt(0), QStringLiteral("Бригада Б"));
        // renamed in the lookup dataset
        QVERIFY(m_teams->Locate(QStringLiteral("id"), 2));
        m_teams->Edit();
        m_teams->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Бригада Бета"));
        m_teams->Post();
        QCOMPARE(teams->DisplayTextAt(0), QStringLiteral("Бригада Бета"));
        // a new team that an employee already points to
        m_teams->Append();
        // Employee 3, at index 2, has pointed to team 9 from the start and showed nothing. The
        // posted row must become findable by its key without reopening the employees.
        m_teams->FieldByName(QStringLiteral("id"))->SetAsInteger(9);
        m_teams->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Девятая"));
        m_teams->Post();
        QCOMPARE(teams->DisplayTextAt(2), QStringLiteral("Девятая"));
        // the lookup dataset's filter does not hide values
        m_teams->SetFilter(QStringLiteral("id = 1"));
        // The filter leaves only team 1 visible in the teams, while employee 1 needs team 2.
        m_teams->SetFiltered(true);
        QCOMPARE(teams->DisplayTextAt(0), QStringLiteral("Бригада Бета"));
        // closed: no values; opened again: values again
        m_teams->Close();
        QCOMPARE(teams->DisplayTextAt(0), QString());
        m_teams->SetFiltered(false);
        m_teams->Open();
        QCOMPARE(teams->DisplayTextAt(3), QStringLiteral("Бригада А"));
        // requeried with other data
        m_conn->Execute(QStringLiteral("UPDATE teams SET name = 'Альфа' WHERE id = 1"));
        m_teams->Requery();
        QCOMPARE(teams->DisplayTextAt(3), QStringLiteral("Альфа"));
    }

    // Given the employees reopened with another text (another tree node), the lookup datasets
    // are not read again: another workstation's rename shows only after a refresh of the same
    // text or a requery of the lookup dataset.
    void reopeningWithAnotherTextKeepsTheLookupRows()
    {
        const QString all = QStringLiteral("SELECT * FROM emp ORDER BY id");
        const QString some = QStringLiteral("SELECT * FROM emp WHERE id <> 3 ORDER BY id");
        QVERIFY(OpenDataSetSql(m_conn.get(), m_emp.get(), all, 0));
        QCOMPARE(m_emp->RecordCount(), 4);
        const quint64 teamsRead = m_teams->ReadSerial();
        const quint64 gradesRead = m_grades->ReadSerial();
        // The test opens neither lookup dataset itself. Serials above 0 show that OpenDataSetSql
        // read them along with the employees, and they are the marks that later reads are measured
        // against.
        QVERIFY(teamsRead > 0 && gradesRead > 0);

        // A second connection plays the other workstation, so the program's own datasets do not
        // learn of the change.
        auto other = OpenConnection(*m_db);
        other->Execute(QStringLiteral("UPDATE teams SET name = 'Бригада Бета' WHERE id = 2"));
        QVERIFY(OpenDataSetSql(m_conn.get(), m_emp.get(), some, 0));
        QCOMPARE(m_emp->RecordCount(), 3);
        QCOMPARE(m_teams->ReadSerial(), teamsRead);
        QCOMPARE(m_grades->ReadSerial(), gradesRead);
        // The database already holds the new name, yet the old one is expected: the SQL text
        // changed, so the kept lookup rows were used. Employee 3 is excluded, which leaves
        // employees 1, 2 and 4.
        QCOMPARE(column(*m_emp, QStringLiteral("teams")),
            (QStringList { QStringLiteral("Бригада Б"), QString(), QStringLiteral("Бригада А") }));

        // a refresh: the same text again reads the lookup datasets again
        QVERIFY(OpenDataSetSql(m_conn.get(), m_emp.get(), some, 0));
        QVERIFY(m_teams->ReadSerial() > teamsRead);
        QVERIFY(m_grades->ReadSerial() > gradesRead);
        QCOMPARE(column(*m_emp, QStringLiteral("teams")),
            (QStringList {
                QStringLiteral("Бригада Бета"), QString(), QStringLiteral("Бригада А") }));

        // a requery of the lookup dataset shows at once, and another node keeps it
        other->Execute(QStringLiteral("UPDATE teams SET name = 'Альфа' WHERE id = 1"));
        // Only the lookup dataset is read here. The employees still hold the three-row result, so
        // employee 4 is at index 2 now and at index 3 after the full text is opened again.
        m_teams->Requery();
        QCOMPARE(
            m_emp->FieldByName(QStringLiteral("teams"))->DisplayTextAt(2), QStringLiteral("Альфа"));
        // The requery raised the serial, so a new mark is needed to show that the next change of
        // text adds no further read.
        const quint64 requeried = m_teams->ReadSerial();
        QVERIFY(OpenDataSetSql(m_conn.get(), m_emp.get(), all, 0));
        QCOMPARE(m_teams->ReadSerial(), requeried);
        QCOMPARE(
            m_emp->FieldByName(QStringLiteral("teams"))->DisplayTextAt(3), QStringLiteral("Альфа"));
    }

    // Given a refresh of the employees right after their lookup dataset was read again (the
    // tree reads its teams first), that dataset is not read a second time; the others are.
    void refreshAfterTheLookupWasReadReadsItOnce()
    {
        const QString all = QStringLiteral("SELECT * FROM emp ORDER BY id");
        QVERIFY(OpenDataSetSql(m_conn.get(), m_emp.get(), all, 0));
        const quint64 gradesRead = m_grades->ReadSerial();
        QVERIFY(ReopenDataSet(m_conn.get(), m_teams.get(), true, 0));
        // Taken after the reopening, so an equal serial below means that the refresh itself did
        // not read the teams. The grades keep their earlier mark and must go past it.
        const quint64 teamsRead = m_teams->ReadSerial();
        // The same text as in the first opening makes this a refresh, which would normally read
        // both lookup datasets again.
        QVERIFY(OpenDataSetSql(m_conn.get(), m_emp.get(), all, 0));
        QCOMPARE(m_teams->ReadSerial(), teamsRead);
        QVERIFY(m_grades->ReadSerial() > gradesRead);
        QCOMPARE(m_emp->FieldByName(QStringLiteral("teams"))->DisplayTextAt(0),
            QStringLiteral("Бригада Б"));
    }

    // Given a team renamed through the program, the next reopening shows the new name: an edit
    // through the lookup dataset is in its rows, one through another dataset of the same table
    // makes the next reopening read the lookup dataset again.
    void editOfATeamThroughTheProgramShowsAfterReopening_data()
    {
        QTest::addColumn<bool>("throughLookup");
        QTest::newRow("the lookup dataset") << true;
        QTest::newRow("another dataset of the table") << false;
    }

    void editOfATeamThroughTheProgramShowsAfterReopening()
    {
        QFETCH(bool, throughLookup);
        QVERIFY(OpenDataSetSql(
            m_conn.get(), m_emp.get(), QStringLiteral("SELECT * FROM emp ORDER BY id"), 0));
        const quint64 teamsRead = m_teams->ReadSerial();
        // The starting point has to be current, otherwise the check after the edit would not show
        // that the edit made the difference.
        QVERIFY(m_teams->RowsCurrent());
        TKTable dictionary;
        dictionary.setObjectName(QStringLiteral("dictionary"));
        dictionary.SetConnection(m_conn.get());
        dictionary.SetTableName(QStringLiteral("teams"));
        // The cast gives both branches a common type, since pointers to two different dataset
        // classes do not convert to each other in a conditional expression.
        TKDataSet *editor = throughLookup ? static_cast<TKDataSet *>(m_teams.get()) : &dictionary;
        if (!throughLookup)
            dictionary.Open();
        QVERIFY(editor->Locate(QStringLiteral("id"), 2));
        editor->Edit();
        editor->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Бригада Бета"));
        editor->Post();
        // An edit through m_teams is already in its rows, so they stay current. The same edit
        // through the dictionary marks the rows of m_teams as out of date.
        QCOMPARE(m_teams->RowsCurrent(), throughLookup);
        QVERIFY(dictionary.RowsCurrent() || throughLookup);

        // A text different from the first one is used on purpose. With the same text this would be
        // a refresh, and a new read of the teams would prove nothing about the edit.
        QVERIFY(OpenDataSetSql(m_conn.get(), m_emp.get(),
            QStringLiteral("SELECT * FROM emp WHERE id_teams = 2 ORDER BY id"), 0));
        // The serial stays the same when the lookup dataset was the editor and changes when the
        // other dataset was. Both ways must end with the new name.
        QCOMPARE(m_teams->ReadSerial() == teamsRead, throughLookup);
        QVERIFY(m_teams->RowsCurrent());
        QCOMPARE(column(*m_emp, QStringLiteral("teams")),
            (QStringList { QStringLiteral("Бригада Бета") }));
    }

    void lookupDatasetOpenedLater()
    {
        m_emp->Open(); // its lookup datasets are still closed
        // Reading while the teams are closed gives an empty text and no error. This empty result
        // must not be kept once the teams are open, as the next check shows.
        QCOMPARE(m_emp->FieldByName(QStringLiteral("teams"))->DisplayTextAt(0), QString());
        m_teams->Open();
        QCOMPARE(m_emp->FieldByName(QStringLiteral("teams"))->DisplayTextAt(0),
            QStringLiteral("Бригада Б"));
    }

    void assigningALookupFieldSetsItsKeys()
    {
        m_teams->Open();
        m_grades->Open();
        m_emp->Open();
        // Record numbers count from 1, so this is employee 2, who has no team and grade B 1. Every
        // key written below is therefore a visible change.
        m_emp->SetRecNo(2);
        m_emp->Edit();
        TKField *teams = m_emp->FieldByName(QStringLiteral("teams"));
        // Assignment works backwards: the text is searched among the names of the teams and the
        // key of the row found, 3, goes into id_teams. The lookup field then shows its text
        // through that key.
        teams->SetAsString(QStringLiteral("Бригада В"));
        QCOMPARE(m_emp->FieldByName(QStringLiteral("id_teams"))->AsInteger(), 3);
        QCOMPARE(teams->AsString(), QStringLiteral("Бригада В"));
        // With two key fields both are set from the one grade found, here category A and level 1.
        m_emp->FieldByName(QStringLiteral("grade"))->SetAsString(QStringLiteral("А-1"));
        QCOMPARE(m_emp->FieldByName(QStringLiteral("cat"))->AsString(), QStringLiteral("A"));
        QCOMPARE(m_emp->FieldByName(QStringLiteral("lvl"))->AsInteger(), 1);
        // A text that no team has raises an error before the key is touched, so id_teams still
        // holds 3.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, teams->SetAsString(QStringLiteral("Нет такой")));
        QCOMPARE(m_emp->FieldByName(QStringLiteral("id_teams"))->AsInteger(), 3);
        // Clearing the lookup field makes its key null, which is how an employee is left without a
        // team.
        teams->Clear();
        QVERIFY(m_emp->FieldByName(QStringLiteral("id_teams"))->IsNull());
        teams->SetAsString(QStringLiteral("Бригада А"));
        m_emp->Post();
        QCOMPARE(teams->AsString(), QStringLiteral("Бригада А"));
        // Reading from the database again shows that Post stored the key and that the value did
        // not just remain in memory.
        m_emp->Requery();
        m_emp->SetRecNo(2);
        QCOMPARE(m_emp->FieldByName(QStringLiteral("id_teams"))->AsInteger(), 1);
    }

    // Each row breaks one part of the lookup definition and leaves the others valid, so the error
    // can only come from that part.
    void lookupConfigurationErrors_data()
    {
        QTest::addColumn<QString>("keyFields");
        QTest::addColumn<QString>("lookupKeys");
        QTest::addColumn<QString>("result");
        QTest::newRow("key field missing here") << "nosuch"
                                                << "id"
                                                << "name";
        QTest::newRow("key field missing there") << "id_teams"
                                                 << "nosuch"
                                                 << "name";
        QTest::newRow("result field missing") << "id_teams"
                                              << "id"
                                              << "nosuch";
        QTest::newRow("key counts differ") << "id_teams;lvl"
                                           << "id"
                                           << "name";
        QTest::newRow("no key fields") << ""
                                       << "id"
                                       << "name";
    }
    void lookupConfigurationErrors()
    {
        QFETCH(QString, keyFields);
        QFETCH(QString, lookupKeys);
        QFETCH(QString, result);
        m_teams->Open();
        auto q = query(QStringLiteral("emp2"), QStringLiteral("SELECT * FROM emp"));
        q->AddLookupField(QStringLiteral("bad"), TFieldType::ftString, 10, keyFields, m_teams.get(),
            lookupKeys, result);
        // AddLookupField accepts the faulty names; they are checked when the dataset opens. A
        // refused opening leaves it closed, but the field remains defined, which the next lines
        // use.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Open());
        QVERIFY(!q->Active());
        TKField *bad = q->FieldByName(QStringLiteral("bad"));
        // The name is already taken by the field above, and that is enough for a refusal even
        // though the other arguments are empty.
        QVERIFY_THROWS_EXCEPTION(EDataSetError,
            q->AddLookupField(QStringLiteral("bad"), TFieldType::ftString, 1, {}, nullptr, {}, {}));
        // a lookup field needs a type; its settings change only while closed
        QVERIFY_THROWS_EXCEPTION(EDataSetError,
            q->AddLookupField(QStringLiteral("untyped"), TFieldType::ftUnknown, 0,
                QStringLiteral("id_teams"), m_teams.get(), QStringLiteral("id"),
                QStringLiteral("name")));
        // With the faulty field removed the same query object opens, so the failed attempt left
        // nothing behind that blocks it. The pointer bad is not used after this.
        q->RemoveField(bad);
        q->Open();
        QCOMPARE(q->FindField(QStringLiteral("bad")), nullptr);
    }

    void lookupDatasetDestroyedFirst()
    {
        m_teams->Open();
        m_emp->Open();
        // The employees still refer to this dataset while it is destroyed. The field has to drop
        // the reference, giving a null LookupDataSet and empty texts instead of a dangling
        // pointer.
        m_teams.reset();
        QCOMPARE(m_emp->FieldByName(QStringLiteral("teams"))->LookupDataSet(), nullptr);
        QCOMPARE(m_emp->FieldByName(QStringLiteral("teams"))->DisplayTextAt(0), QString());
    }

    void calculatedFieldsPerRowAndKept()
    {
        m_emp->Open();
        const TKField *number = m_emp->FieldByName(QStringLiteral("number"));
        const TKField *age = m_emp->FieldByName(QStringLiteral("age"));
        QCOMPARE(number->FieldKind(), TFieldKind::fkCalculated);
        QCOMPARE(m_calcCalls, 0); // nothing is computed before a row is read
        // Reading the column calculates the four rows one after another, and each takes its number
        // from its own record number, not from the current record.
        QCOMPARE(column(*m_emp, QStringLiteral("number")),
            (QStringList { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                QStringLiteral("4") }));
        QCOMPARE(column(*m_emp, QStringLiteral("age")),
            (QStringList {
                QStringLiteral("43"), QStringLiteral("34"), QString(), QStringLiteral("23") }));
        const int afterFirstPass = m_calcCalls;
        // Two columns of four rows were read with four runs: the run that gave a row its number
        // gave it its age as well.
        QCOMPARE(afterFirstPass, 4);
        column(*m_emp, QStringLiteral("age"));
        QCOMPARE(number->AsInteger(), 1);
        QCOMPARE(m_calcCalls, afterFirstPass); // kept, not computed again
        QCOMPARE(age->AsInteger(), 43);

        // filtering renumbers the rows
        m_emp->SetFilter(QStringLiteral("id > 1"));
        // Employees 2, 3 and 4 become records 1, 2 and 3. Numbers kept from the unfiltered order
        // would read 2, 3 and 4, so the kept values have to be dropped when the order changes.
        m_emp->SetFiltered(true);
        QCOMPARE(column(*m_emp, QStringLiteral("number")),
            (QStringList { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") }));
        m_emp->SetFiltered(false);

        // an edit recalculates the record being edited
        m_emp->SetRecNo(3);
        m_emp->Edit();
        // Record 3 has no birthday yet, so the handler leaves the age unset.
        QVERIFY(age->IsNull());
        m_emp->FieldByName(QStringLiteral("birthday"))->SetAsDate(QDate(2010, 1, 2));
        // The age is right before Post. From 2010 to 2024 is 14 years, but the birthday on 2
        // January is one day after the fixed date, so it is 13.
        QCOMPARE(age->AsInteger(), 13);
        QCOMPARE(age->DisplayTextAt(2), QStringLiteral("13"));
        m_emp->Post();
        QCOMPARE(age->DisplayTextAt(2), QStringLiteral("13"));

        // a new record has no number of its own
        m_emp->SetRecNo(2);
        m_emp->Insert();
        // The record being inserted is not yet counted, and the handler's lower bound gives it 1.
        // After Post it is numbered by its place like the others.
        QCOMPARE(number->AsInteger(), 1);
        m_emp->FieldByName(QStringLiteral("id"))->SetAsInteger(5);
        m_emp->Post();
        QCOMPARE(column(*m_emp, QStringLiteral("number")),
            (QStringList { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                QStringLiteral("4"), QStringLiteral("5") }));
        // calculated fields cannot be written outside the calculation and editing
        QVERIFY_THROWS_EXCEPTION(
            EDataSetError, m_emp->FieldByName(QStringLiteral("age"))->SetAsInteger(1));
    }

    void failingCalculationLeavesTheRowEmpty()
    {
        // Replaces the handler from init before the dataset opens. It throws for employee 2 only,
        // so the rows before and after it show whether the calculation goes on.
        m_emp->OnCalcFields = [](TKDataSet &ds) {
            if (ds.FieldByName(QStringLiteral("id"))->AsInteger() == 2)
                throw EDataSetError(QStringLiteral("сбой расчёта"));
            ds.FieldByName(QStringLiteral("number"))->SetAsInteger(ds.RecNo());
        };
        m_emp->Open();
        // Has to stand before the read, because the warning is issued while the rows are
        // calculated. Qt Test fails the test if the announced message does not come.
        QTest::ignoreMessage(QtWarningMsg, "OnCalcFields of \"emp\" failed: сбой расчёта");
        QCOMPARE(column(*m_emp, QStringLiteral("number")),
            (QStringList {
                QStringLiteral("1"), QString(), QStringLiteral("3"), QStringLiteral("4") }));
    }

    void filterAndLocateOnClientFields()
    {
        m_teams->Open();
        m_grades->Open();
        m_emp->Open();
        // The filter combines a lookup and a calculated field. Employee 1 has a team and is 43.
        // Employee 4 has a team but is 23, employee 2 is 34 but has no team, and employee 3 has
        // neither value.
        m_emp->SetFilter(QStringLiteral("teams LIKE 'Бригада*' AND age > 30"));
        m_emp->SetFiltered(true);
        QCOMPARE(column(*m_emp, QStringLiteral("fio")), (QStringList { QStringLiteral("Иванов") }));
        m_emp->SetFiltered(false);
        // Without the partial key option the whole text has to match apart from case, which leaves
        // team 1 and thus employee 4.
        QVERIFY(m_emp->Locate(QStringLiteral("teams"), QStringLiteral("бригада а"),
            TLocateOption::loCaseInsensitive));
        QCOMPARE(m_emp->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Орлова"));
        // The search value is a number and is compared with a calculated field, so Locate needs
        // the ages of rows that may not have been calculated yet.
        QVERIFY(m_emp->Locate(QStringLiteral("age"), 34));
        QCOMPARE(m_emp->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Петров"));
    }
};

KADRIX_DB_TEST_MAIN(TestLookupCalc)
#include "tst_lookupcalc.moc"
