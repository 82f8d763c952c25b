// Posting writes the database: insert, update of the changed columns guarded by the values read,
// delete by key guarded the same way; another workstation's change before ours is a post error
// that keeps our edit (or our record).

#include "DbTestKit.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "TestSupport.h"

#include <QTest>

using namespace KTest;

// Edits, inserts and deletes records of a small emp table through a TKQuery, then checks the
// result twice: in the dataset's own state and in the rows a second connection reads. Each test
// starts from three seed rows in a new database, so the expected counts, record numbers and old
// values all rest on that seed. Conflicts are staged by order: open the dataset on m_conn, write
// the same row through m_other, then post or delete. Failing paths also check that the pending
// edit or record survives, and that an error handler ran exactly once.
class TestPosting : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn; // ours
    std::unique_ptr<TKConnection> m_other; // another workstation's

    bool pg() const { return currentBackend() == Backend::PostgreSQL; }

    // ORDER BY id puts seed ids 1, 2 and 3 at record numbers 1, 2 and 3. The query comes back
    // positioned on its first record, which many tests edit or delete without moving.
    std::unique_ptr<TKQuery> open(
        const QString &sql = QStringLiteral("SELECT * FROM emp ORDER BY id"))
    {
        auto q = std::make_unique<TKQuery>();
        q->setObjectName(QStringLiteral("emp"));
        q->SetConnection(m_conn.get());
        q->SetSQL(sql);
        q->Open();
        return q;
    }

    // A column of one row as the database holds it, read on the other connection.
    QVariant stored(const QString &column, int id)
    {
        TKQuery q;
        q.SetConnection(m_other.get());
        // A column name cannot be a bound parameter, so it is spliced into the text; callers pass
        // names of emp columns.
        q.SetSQL(QStringLiteral("SELECT %1 FROM emp WHERE id = %2").arg(column).arg(id));
        q.Open();
        // The marker text keeps a missing row apart from a row whose column is NULL.
        return q.IsEmpty() ? QVariant(QStringLiteral("<no row>")) : q.Field(0)->AsVariant();
    }

    int rows()
    {
        TKQuery q;
        q.SetConnection(m_other.get());
        q.SetSQL(QStringLiteral("SELECT count(*) FROM emp"));
        q.Open();
        // count(*) without GROUP BY gives one row even for an empty table, so no IsEmpty() check
        // is needed here.
        return q.Field(0)->AsInteger();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so a case that
    // rewrites or deletes seed rows cannot affect the next one.
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        // A failure here makes Qt Test skip the test function, so no test runs without its
        // database.
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        m_other = OpenConnection(*m_db);
        const bool p = pg();
        // Created before emp, whose team_id refers to it. Its two keys are also used later to
        // provoke duplicate-key errors inside posts and deletes.
        m_conn->Execute(QStringLiteral("CREATE TABLE team (id INTEGER NOT NULL PRIMARY KEY, "
                                       "name VARCHAR(64))"));
        m_conn->Execute(
            QStringLiteral("CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY, fio VARCHAR(64) NOT "
                           "NULL, team_id INTEGER REFERENCES team (id), salary %1, born DATE, "
                           "changed %2, notes TEXT, grade INTEGER DEFAULT 5)")
                .arg(p ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL"),
                    p ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME")));
        m_conn->Execute(QStringLiteral("INSERT INTO team VALUES (1, 'Первая'), (2, 'Вторая')"));
        // Row 1 has a value in every column. Row 2 is NULL in all the columns that allow it except
        // team_id. Row 3 has no team, an empty text in notes and 0.1, which has no exact binary
        // form. Data-driven tests pick the row whose old value suits the case.
        m_conn->Execute(QStringLiteral("INSERT INTO emp VALUES (1, 'Иванов', 1, 100.5, "
                                       "'1980-01-02', '2020-05-06 07:08:09', 'первый', 3)"));
        m_conn->Execute(QStringLiteral("INSERT INTO emp VALUES (2, 'Петров', 2, NULL, NULL, NULL, "
                                       "NULL, NULL)"));
        m_conn->Execute(QStringLiteral("INSERT INTO emp VALUES (3, 'Сидоров', NULL, 0.1, "
                                       "'2001-02-03', '2021-01-01 00:00:00', '', 4)"));
    }
    void cleanup()
    {
        // Both connections close before the database they were opened on is destroyed.
        m_other.reset();
        m_conn.reset();
        m_db.reset();
    }

    // Takes one record through its whole life. The dataset stays on it after each post, so Edit()
    // and Delete() need no Locate() in between.
    void insertEditAndDeleteWriteTheDatabase()
    {
        auto q = open();
        q->Append();
        q->FieldByName(QStringLiteral("id"))->SetAsInteger(10);
        // The quotes inside the name would end an SQL literal if the text were pasted in
        // unescaped; the value must come back with them intact.
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Новикова 'Анна'"));
        q->FieldByName(QStringLiteral("born"))->SetAsDate(QDate(1990, 12, 31));
        q->FieldByName(QStringLiteral("changed"))
            ->SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
        q->Post();
        QCOMPARE(q->State(), TDataSetState::dsBrowse);
        // The appended record takes its place in the open dataset without a requery: number 4
        // after the three seed rows.
        QCOMPARE(q->RecNo(), 4);
        QCOMPARE(q->RecordCount(), 4);
        QCOMPARE(stored(QStringLiteral("fio"), 10).toString(), QStringLiteral("Новикова 'Анна'"));
        QCOMPARE(stored(QStringLiteral("born"), 10).toDate(), QDate(1990, 12, 31));
        QCOMPARE(stored(QStringLiteral("changed"), 10).toDateTime(),
            QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
        // a column not assigned takes the database's default
        QCOMPARE(stored(QStringLiteral("grade"), 10).toInt(), 5);

        q->Edit();
        q->FieldByName(QStringLiteral("notes"))->SetAsString(QStringLiteral("изменено"));
        q->Post();
        QCOMPARE(stored(QStringLiteral("notes"), 10).toString(), QStringLiteral("изменено"));

        q->Delete();
        QCOMPARE(q->RecordCount(), 3);
        QCOMPARE(stored(QStringLiteral("fio"), 10).toString(), QStringLiteral("<no row>"));
        QCOMPARE(rows(), 3);
    }

    void insertGoesBeforeTheCurrentRecord()
    {
        auto q = open();
        q->SetRecNo(2);
        q->Insert();
        // A record being inserted has no number until it is posted.
        QCOMPARE(q->RecNo(), 0);
        q->FieldByName(QStringLiteral("id"))->SetAsInteger(7);
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Вставлен"));
        q->Post();
        // Id 7 would come last under ORDER BY id. Its place comes from where Insert() was called:
        // it takes number 2, and the record that was current moves to 3.
        QCOMPARE(q->RecNo(), 2);
        QStringList order;
        for (q->First(); !q->Eof(); q->Next())
            order << q->FieldByName(QStringLiteral("fio"))->AsString();
        QCOMPARE(order,
            (QStringList { QStringLiteral("Иванов"), QStringLiteral("Вставлен"),
                QStringLiteral("Петров"), QStringLiteral("Сидоров") }));
    }

    void updateWritesOnlyTheChangedColumns()
    {
        // The dataset reads row 1 here, with notes still 'первый', so the other workstation's
        // write below leaves it holding an old value.
        auto q = open();
        // the other workstation changes another column of the same row
        m_other->Execute(QStringLiteral("UPDATE emp SET notes = 'чужая правка' WHERE id = 1"));
        q->Edit();
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Иванов-Петров"));
        q->FieldByName(QStringLiteral("salary"))->SetAsFloat(100.5); // its own value again
        // Only fio differs from what was read, so salary does not count as changed, and notes is
        // neither written nor compared. If the guard covered notes, the old 'первый' would no
        // longer match and this post would fail.
        q->Post();
        QCOMPARE(stored(QStringLiteral("fio"), 1).toString(), QStringLiteral("Иванов-Петров"));
        QCOMPARE(stored(QStringLiteral("notes"), 1).toString(), QStringLiteral("чужая правка"));
        // nothing changed at all: no statement, no error even though the row moved on
        m_other->Execute(QStringLiteral("UPDATE emp SET fio = 'Другой' WHERE id = 1"));
        q->Edit();
        // The previous post made this the dataset's known value, so assigning it again changes
        // nothing. An UPDATE guarded by it would find 'Другой' in the row and raise a conflict.
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Иванов-Петров"));
        q->Post();
        QCOMPARE(stored(QStringLiteral("fio"), 1).toString(), QStringLiteral("Другой"));
    }

    // The id picks a seed row with a fitting old value. The text in theirs goes into the UPDATE as
    // it stands, so strings and dates carry their own quotes and NULL is bare. An empty text means
    // that the other workstation deletes the row.
    void changeByAnotherWorkstationIsAPostError_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("ours");
        QTest::addColumn<QString>("theirs");
        QTest::newRow("text") << 1 << "fio" << QVariant(QStringLiteral("Наш")) << "'Их'";
        QTest::newRow("integer") << 1 << "team_id" << QVariant(2) << "NULL";
        QTest::newRow("float") << 3 << "salary" << QVariant(7.5) << "0.2";
        QTest::newRow("date") << 1 << "born" << QVariant(QDate(1981, 1, 1)) << "'1979-01-01'";
        // Theirs is one second past the seed's 00:00:00, so comparing the dates alone would miss
        // the change.
        QTest::newRow("date-time")
            << 3 << "changed" << QVariant(QDateTime(QDate(2022, 1, 1), QTime(1, 2, 3)))
            << "'2021-01-01 00:00:01'";
        // The value read is NULL, which = cannot match in SQL, so the guard has to treat an old
        // NULL differently from an old value.
        QTest::newRow("null before")
            << 2 << "notes" << QVariant(QStringLiteral("наш текст")) << "'их текст'";
        QTest::newRow("memo") << 1 << "notes" << QVariant(QStringLiteral("наш")) << "'их'";
        QTest::newRow("row deleted") << 1 << "fio" << QVariant(QStringLiteral("Наш")) << "";
    }
    void changeByAnotherWorkstationIsAPostError()
    {
        QFETCH(int, id);
        QFETCH(QString, column);
        QFETCH(QVariant, ours);
        QFETCH(QString, theirs);
        auto q = open();
        QVERIFY(q->Locate(QStringLiteral("id"), id));
        q->Edit();
        q->FieldByName(column)->SetAsVariant(ours);
        // Given the other workstation changes (or deletes) the row after we read it
        if (theirs.isEmpty())
            m_other->Execute(QStringLiteral("DELETE FROM emp WHERE id = %1").arg(id));
        else
            m_other->Execute(
                QStringLiteral("UPDATE emp SET %1 = %2 WHERE id = %3").arg(column, theirs).arg(id));
        // When we post, then it is a post error and our edit is still there
        int calls = 0;
        // The handler runs before the error leaves Post(), with the action already set to daFail.
        // Leaving it so lets the same error reach the catch below. A failed check in here returns
        // from the lambda only, not from the test.
        q->OnPostError = [&](TKDataSet &ds, const std::exception &e, TDataAction &action) {
            ++calls;
            QCOMPARE(&ds, q.get());
            QCOMPARE(action, TDataAction::daFail);
            const auto *db = dynamic_cast<const EDbError *>(&e);
            QVERIFY(db);
            QCOMPARE(db->kind(), TDbErrorKind::RecordChanged);
        };
        try {
            q->Post();
            QFAIL("the other workstation's change was overwritten");
        } catch (const EDbError &e) {
            QCOMPARE(e.kind(), TDbErrorKind::RecordChanged);
            QCOMPARE(e.message(),
                QStringLiteral("Запись была изменена или удалена другим "
                               "пользователем. Обновите данные и повторите "
                               "изменение."));
        }
        QCOMPARE(calls, 1);
        QCOMPARE(q->State(), TDataSetState::dsEdit);
        QVERIFY(q->Modified());
        QCOMPARE(CoerceValueForTest(q->FieldByName(column)->AsVariant()), CoerceValueForTest(ours));
        // their value is in the database, untouched
        if (theirs.isEmpty()) {
            QCOMPARE(stored(column, id).toString(), QStringLiteral("<no row>"));
        } else {
            // Checks only that our value did not land; what the other workstation wrote is not
            // compared.
            QVERIFY(stored(column, id) != ours);
        }
        // after a cancel and a requery the dataset shows their data
        q->Cancel();
        q->Requery();
        // Locate() must fail in the deleted case and succeed in all the others.
        QCOMPARE(q->Locate(QStringLiteral("id"), id), !theirs.isEmpty());
    }

    // The action travels as an int and is cast back inside the handler; outcome names what the
    // caller of Post() should then see.
    void postErrorHandlerAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("fail") << int(TDataAction::daFail) << "EDbError";
        QTest::newRow("abort") << int(TDataAction::daAbort) << "EAbort";
        QTest::newRow("retry") << int(TDataAction::daRetry) << "posted";
    }
    void postErrorHandlerAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QString, outcome);
        auto q = open();
        q->Append();
        q->FieldByName(QStringLiteral("id"))->SetAsInteger(1); // taken
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Дубль"));
        int calls = 0;
        q->OnPostError = [&](TKDataSet &ds, const std::exception &e, TDataAction &action) {
            ++calls;
            QCOMPARE(dynamic_cast<const EDbError &>(e).kind(), TDbErrorKind::UniqueViolation);
            // The answer decides how Post() goes on: daFail lets the database error out, daAbort
            // turns it into EAbort, and daRetry posts again with the values as the handler leaves
            // them.
            action = TDataAction(answer);
            if (action == TDataAction::daRetry)
                ds.FieldByName(QStringLiteral("id"))->SetAsInteger(11); // mend and try again
        };
        QString result;
        try {
            q->Post();
            result = QStringLiteral("posted");
        } catch (const EAbort &) {
            result = QStringLiteral("EAbort");
        } catch (const EDbError &) {
            result = QStringLiteral("EDbError");
        }
        QCOMPARE(result, outcome);
        // This holds for the retry too: id 1 fails once, the handler changes it to 11, and the
        // second attempt succeeds without another call. A retry that mended nothing would meet the
        // same duplicate again.
        QCOMPARE(calls, 1);
        if (outcome == QLatin1String("posted")) {
            QCOMPARE(q->State(), TDataSetState::dsBrowse);
            QCOMPARE(stored(QStringLiteral("fio"), 11).toString(), QStringLiteral("Дубль"));
        } else {
            // After a refused insert the record is still being inserted with its values in place,
            // and the table still has the three seed rows.
            QCOMPARE(q->State(), TDataSetState::dsInsert);
            QCOMPARE(q->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Дубль"));
            QCOMPARE(rows(), 3);
        }
    }

    void deleteErrorHandlerAbortKeepsTheRecord()
    {
        m_conn->Execute(QStringLiteral("CREATE TABLE hist (id INTEGER NOT NULL PRIMARY KEY, "
                                       "emp_id INTEGER NOT NULL REFERENCES emp (id))"));
        // Refers to emp 2, the record at number 2 that is deleted below. The reference has no ON
        // DELETE action, so the database refuses the delete.
        m_conn->Execute(QStringLiteral("INSERT INTO hist VALUES (1, 2)"));
        auto q = open();
        q->SetRecNo(2);
        QStringList seen;
        q->OnDeleteError = [&](TKDataSet &, const std::exception &e, TDataAction &action) {
            // Collecting the kinds in a list lets one comparison check both which error came and
            // that the handler ran once.
            seen << QString::number(int(dynamic_cast<const EDbError &>(e).kind()));
            action = TDataAction::daAbort;
        };
        QVERIFY_THROWS_EXCEPTION(EAbort, q->Delete());
        QCOMPARE(seen, QStringList { QString::number(int(TDbErrorKind::ForeignKeyViolation)) });
        QCOMPARE(q->RecordCount(), 3);
        QCOMPARE(q->RecNo(), 2);
        QCOMPARE(rows(), 3);
        // without a handler the error itself comes out
        q->OnDeleteError = nullptr;
        QVERIFY_THROWS_EXCEPTION(EDbError, q->Delete());
    }

    // A row that is already gone needs no deleting, so Delete() raises nothing and drops the local
    // record; id 2 becomes current. Posting an edit to such a row is an error instead, as the "row
    // deleted" case above shows.
    void deletedByAnotherWorkstationIsGoneLocallyToo()
    {
        auto q = open();
        m_other->Execute(QStringLiteral("DELETE FROM emp WHERE id = 1"));
        q->Delete();
        QCOMPARE(q->RecordCount(), 2);
        QCOMPARE(q->FieldByName(QStringLiteral("id"))->AsInteger(), 2);
    }

    void deleteOfARowChangedMeanwhileIsRefused_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("theirs");
        QTest::newRow("text") << 1 << "fio"
                              << "'Их'";
        QTest::newRow("integer") << 1 << "team_id"
                                 << "NULL";
        QTest::newRow("float") << 3 << "salary"
                               << "0.2";
        QTest::newRow("date") << 1 << "born"
                              << "'1979-01-01'";
        QTest::newRow("date-time") << 3 << "changed"
                                   << "'2021-01-01 00:00:01'";
        QTest::newRow("null before") << 2 << "notes"
                                     << "'их текст'";
        // The row was read as 'первый' and is now NULL. Comparing NULL with a text is not true in
        // SQL, so the guarded delete matches no row and a conflict is reported.
        QTest::newRow("null after") << 1 << "notes"
                                    << "NULL";
    }
    void deleteOfARowChangedMeanwhileIsRefused()
    {
        QFETCH(int, id);
        QFETCH(QString, column);
        QFETCH(QString, theirs);
        auto q = open();
        QVERIFY(q->Locate(QStringLiteral("id"), id));
        // Given the other workstation changes the row after we read it
        m_other->Execute(
            QStringLiteral("UPDATE emp SET %1 = %2 WHERE id = %3").arg(column, theirs).arg(id));
        // When we delete, then it is the conflict error and the row stays on both sides
        int calls = 0;
        // The action is left alone here, so the conflict error still comes out of Delete() after
        // the handler has run.
        q->OnDeleteError = [&](TKDataSet &, const std::exception &e, TDataAction &) {
            ++calls;
            const auto *db = dynamic_cast<const EDbError *>(&e);
            QVERIFY(db);
            QCOMPARE(db->kind(), TDbErrorKind::RecordChanged);
        };
        try {
            q->Delete();
            QFAIL("a row changed by another workstation was deleted");
        } catch (const EDbError &e) {
            QCOMPARE(e.kind(), TDbErrorKind::RecordChanged);
            QCOMPARE(e.message(),
                QStringLiteral("Запись была изменена или удалена другим "
                               "пользователем. Обновите данные и повторите "
                               "изменение."));
        }
        QCOMPARE(calls, 1);
        QCOMPARE(rows(), 3);
        QCOMPARE(q->RecordCount(), 3);
        // The refused delete leaves the dataset on the same record, not on a neighbour.
        QCOMPARE(q->FieldByName(QStringLiteral("id"))->AsInteger(), id);
        // after a requery the row as it is now is deleted
        q->Requery();
        QVERIFY(q->Locate(QStringLiteral("id"), id));
        q->Delete();
        QCOMPARE(stored(QStringLiteral("fio"), id).toString(), QStringLiteral("<no row>"));
    }

    void unchangedRowsOfEveryKindAreDeleted()
    {
        // rows with values and with NULLs in every column kind, read back exactly
        auto q = open();
        // Each delete makes another record current until none is left. The guard uses the values
        // read, so a value that did not survive the trip back to the database, such as 0.1, an
        // empty text or a NULL, would raise a false conflict here.
        while (!q->IsEmpty())
            q->Delete();
        QCOMPARE(rows(), 0);
    }

    void workWrittenWithThePostRaisingKeepsTheEdit()
    {
        auto q = open();
        q->Edit();
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Новое"));
        {
            TKTransaction transaction(m_conn.get());
            QVERIFY(transaction.Owner());
            // The work passed to Post() is part of the post: team 1 already exists, so its INSERT
            // raises, the error comes out of Post() and the record must not count as posted.
            QVERIFY_THROWS_EXCEPTION(EDbError, q->Post([&] {
                m_conn->Execute(QStringLiteral("INSERT INTO team VALUES (1, 'Повтор')"));
            }));
        } // not committed: rolled back
        QVERIFY(!m_conn->InTransaction());
        QCOMPARE(q->State(), TDataSetState::dsEdit);
        QCOMPARE(q->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Новое"));
        QCOMPARE(stored(QStringLiteral("fio"), 1).toString(), QStringLiteral("Иванов"));
        // the same edit posts once the cause is gone
        TKTransaction transaction(m_conn.get());
        // Committing inside the callback ties the dataset to the commit: the record leaves dsEdit
        // once the callback has returned, and an error raised there would keep the edit, as in the
        // first half. The read on the other connection then sees the new name because it is
        // committed.
        q->Post([&] { transaction.Commit(); });
        QCOMPARE(q->State(), TDataSetState::dsBrowse);
        QCOMPARE(stored(QStringLiteral("fio"), 1).toString(), QStringLiteral("Новое"));
    }

    void workWrittenWithTheDeleteRaisingKeepsTheRecord()
    {
        auto q = open();
        {
            TKTransaction transaction(m_conn.get());
            // Team 2 already exists, so the callback raises. The local record must stay, because
            // leaving the block without a commit also takes back whatever the delete did in the
            // database.
            QVERIFY_THROWS_EXCEPTION(EDbError, q->Delete([&] {
                m_conn->Execute(QStringLiteral("INSERT INTO team VALUES (2, 'Повтор')"));
            }));
        }
        QCOMPARE(q->RecordCount(), 3);
        QCOMPARE(q->FieldByName(QStringLiteral("id"))->AsInteger(), 1);
        QCOMPARE(rows(), 3);
    }

    void newRecordNeedsItsKeyAndRequiredValues()
    {
        auto q = open();
        q->Append();
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Без ключа"));
        try {
            q->Post();
            QFAIL("posted without a key");
        } catch (const EDataSetError &e) {
            // The missing id is reported by the dataset as an EDataSetError, not as an error from
            // the database.
            QCOMPARE(e.message(), QStringLiteral("Поле 'id' должно иметь значение."));
        }
        // even when the program does not mark it required, the key is never left to the database
        q->FieldByName(QStringLiteral("id"))->SetRequired(false);
        try {
            q->Post();
            QFAIL("posted without a key");
        } catch (const EDataSetError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("ключевого поля 'id'")),
                qPrintable(e.message()));
        }
        q->FieldByName(QStringLiteral("id"))->SetAsInteger(20);
        // The id is filled in now, so fio is the one value missing and the one the message must
        // name.
        q->FieldByName(QStringLiteral("fio"))->Clear();
        try {
            q->Post();
            QFAIL("posted without a required value");
        } catch (const EDataSetError &e) {
            QCOMPARE(e.message(), QStringLiteral("Поле 'fio' должно иметь значение."));
        }
        // Three refused posts leave the same record still being inserted; Cancel() then removes it
        // without a trace in the table.
        QCOMPARE(q->State(), TDataSetState::dsInsert);
        q->Cancel();
        QCOMPARE(q->RecordCount(), 3);
        QCOMPARE(rows(), 3);
    }

    void cancelRestoresTheRecord()
    {
        auto q = open();
        q->Edit();
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Временно"));
        q->Cancel();
        QCOMPARE(q->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Иванов"));
        q->Insert();
        q->FieldByName(QStringLiteral("id"))->SetAsInteger(30);
        q->Cancel();
        QCOMPARE(q->RecordCount(), 3);
        // Insert() was called on record 1, and cancelling it returns there.
        QCOMPARE(q->RecNo(), 1);
        // moving away posts a modified edit
        q->Edit();
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Сохранён при переходе"));
        q->Next();
        QCOMPARE(q->State(), TDataSetState::dsBrowse);
        QCOMPARE(
            stored(QStringLiteral("fio"), 1).toString(), QStringLiteral("Сохранён при переходе"));
    }

    void storedValuesAreComparedExactly()
    {
        // values written by the database itself, with precision the program does not produce
        if (pg())
            m_other->Execute(
                QStringLiteral("UPDATE emp SET changed = '2020-05-06 07:08:09.123456', "
                               "salary = 0.1 + 0.2 WHERE id = 1"));
        else
            m_other->Execute(QStringLiteral("UPDATE emp SET changed = '2020-05-06 07:08', "
                                            "born = '1980-01-02 00:00:00', salary = 0.1 + 0.2 "
                                            "WHERE id = 1"));
        // The guard has to match these values as stored. PostgreSQL keeps microseconds where
        // QDateTime keeps milliseconds, and SQLite holds the text '2020-05-06 07:08', which is not
        // equal to a reformatted '2020-05-06 07:08:00'. A guard built from the converted field
        // values would find no row and report a conflict nobody caused.
        auto q = open();
        q->Edit();
        q->FieldByName(QStringLiteral("changed"))
            ->SetAsDateTime(QDateTime(QDate(2023, 1, 1), QTime(12, 0)));
        q->FieldByName(QStringLiteral("salary"))->SetAsFloat(1);
        q->FieldByName(QStringLiteral("born"))->SetAsDate(QDate(1980, 1, 3));
        q->Post(); // no false conflict
        QCOMPARE(stored(QStringLiteral("changed"), 1).toDateTime(),
            QDateTime(QDate(2023, 1, 1), QTime(12, 0)));
        QCOMPARE(stored(QStringLiteral("salary"), 1).toDouble(), 1.0);
        QCOMPARE(stored(QStringLiteral("born"), 1).toDate(), QDate(1980, 1, 3));
    }

    void queryPostsByColumnOrigin()
    {
        // Fields carry aliases, so a post has to map name back to the column fio. The expression
        // twice has no column to write to. With id > 1, the first record is emp 2.
        auto q = open(QStringLiteral("SELECT id AS code, fio AS name, salary * 2 AS twice FROM emp "
                                     "WHERE id > 1 ORDER BY id"));
        // The key is given by its field name in the dataset, code, although the table's column is
        // id.
        q->SetKeyFieldName(QStringLiteral("code"));
        QVERIFY(q->CanModify());
        q->Edit();
        q->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Петров-Водкин"));
        // Assigning to a computed field is refused at once, before any post, and the change
        // already made to name stays in the edit.
        QVERIFY_THROWS_EXCEPTION(
            EDataSetError, q->FieldByName(QStringLiteral("twice"))->SetAsFloat(1));
        q->Post();
        QCOMPARE(stored(QStringLiteral("fio"), 2).toString(), QStringLiteral("Петров-Водкин"));

        // without its key field a query cannot post
        auto keyless = open(QStringLiteral("SELECT fio FROM emp"));
        // Edit() and the assignment are allowed without a key; it is Post() that finds the row
        // cannot be identified. The message names the table's column, id.
        keyless->Edit();
        keyless->Field(0)->SetAsString(QStringLiteral("x"));
        try {
            keyless->Post();
            QFAIL("posted without a key");
        } catch (const EDataSetError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("нет ключевого поля 'id'")),
                qPrintable(e.message()));
        }
        QCOMPARE(keyless->State(), TDataSetState::dsEdit);
        keyless->Cancel();
    }

    void abortInBeforePostPostsNothing()
    {
        auto q = open();
        // An EAbort from this handler leaves Post() before anything is written, so the edit stays
        // open and the row keeps its old name.
        q->BeforePost = [](TKDataSet &) { throw EAbort(QString()); };
        q->Edit();
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Нет"));
        QVERIFY_THROWS_EXCEPTION(EAbort, q->Post());
        QCOMPARE(q->State(), TDataSetState::dsEdit);
        QCOMPARE(stored(QStringLiteral("fio"), 1).toString(), QStringLiteral("Иванов"));
    }

private:
    // Lets a value read back from a field equal the one assigned when they differ only in integer
    // or floating type: 2 held as Int and 2 held as LongLong both become 2.0. Texts, dates and
    // nulls of other types pass through unchanged.
    static QVariant CoerceValueForTest(const QVariant &v)
    {
        // numbers compare as numbers whatever their QVariant type
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong
            || v.typeId() == QMetaType::Double)
            return v.toDouble();
        return v;
    }
};

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the moc output has to be
// included after it.
KADRIX_DB_TEST_MAIN(TestPosting)
#include "tst_posting.moc"
