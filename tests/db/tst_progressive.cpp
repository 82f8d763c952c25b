// Progressive reading of datasets: the first rows at once, the rest from the event loop; the
// same rows as a full read; what needs every row waits for them; edits, requery, closing and
// read errors while the rows are still arriving.

#include "DataSetModel.h"
#include "DbDriver.h"
#include "DbTestKit.h"
#include "KConnection.h"
#include "KDataLink.h"
#include "KDataSet.h"
#include "KField.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace KTest;

class TestProgressive : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;

    bool pg() const { return currentBackend() == Backend::PostgreSQL; }

    // ids 1..n (or 2, 4, ... with step 2), a name with padding, a salary
    void fill(int n, int step = 1, int padding = 0)
    {
        const QString pad
            = padding > 0 ? QStringLiteral(" || '%1'").arg(QString(padding, u'x')) : QString();
        if (pg())
            m_conn->Execute(QStringLiteral("INSERT INTO staff (id, fio, salary) SELECT g * %1, "
                                           "'Сотрудник ' || g%2, g * 1.5 FROM "
                                           "generate_series(1, ?) g")
                                .arg(step)
                                .arg(pad),
                60, { n });
        else
            m_conn->Execute(QStringLiteral("WITH RECURSIVE g(x) AS (SELECT 1 WHERE ? > 0 UNION ALL "
                                           "SELECT x + 1 FROM g WHERE x < ?) INSERT INTO staff "
                                           "(id, fio, salary) SELECT x * %1, 'Сотрудник ' || x%2, "
                                           "x * 1.5 FROM g")
                                .arg(step)
                                .arg(pad),
                60, { n, n });
    }

    std::unique_ptr<TKQuery> query(const QString &sql, int block = 100, bool progressive = true)
    {
        auto q = std::make_unique<TKQuery>();
        q->setObjectName(QStringLiteral("staff"));
        q->SetConnection(m_conn.get());
        q->SetSQL(sql);
        q->SetProgressive(progressive);
        q->SetReadBlockRows(block);
        return q;
    }

    std::unique_ptr<TKQuery> staff(int block = 100)
    {
        auto q = query(QStringLiteral("SELECT * FROM staff ORDER BY id"), block);
        q->Open();
        return q;
    }

    // Every record as "id|fio|salary", read without waiting for more rows.
    static QStringList loadedRows(const TKDataSet &ds)
    {
        QStringList rows;
        const TKField *id = ds.FieldByName(QStringLiteral("id"));
        const TKField *fio = ds.FieldByName(QStringLiteral("fio"));
        const TKField *salary = ds.FieldByName(QStringLiteral("salary"));
        for (int i = 0; i < ds.LoadedRecordCount(); ++i)
            rows << QStringLiteral("%1|%2|%3")
                        .arg(id->ValueAt(i).toLongLong())
                        .arg(fio->ValueAt(i).toString())
                        .arg(salary->ValueAt(i).toDouble());
        return rows;
    }

    static QList<qint64> loadedIds(const TKDataSet &ds)
    {
        QList<qint64> ids;
        const TKField *id = ds.FieldByName(QStringLiteral("id"));
        for (int i = 0; i < ds.LoadedRecordCount(); ++i)
            ids << id->ValueAt(i).toLongLong();
        return ids;
    }

    // The event loop reads the rest, as it does behind an open window.
    static bool readInBackground(const TKDataSet &ds)
    {
        return QTest::qWaitFor([&] { return !ds.Reading(); }, 60000);
    }

    // A block more from the event loop, one round of it at a time.
    static void readSomeMore(const TKDataSet &ds)
    {
        const int before = ds.LoadedRecordCount();
        for (int round = 0; round < 10000 && ds.Reading() && ds.LoadedRecordCount() == before;
             ++round)
            QCoreApplication::processEvents();
    }

    QStringList fullRead(const QString &sql)
    {
        auto q = query(sql, 100, false);
        q->Open();
        if (q->Reading())
            return { QStringLiteral("a full read left rows to read") };
        return loadedRows(*q);
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        // The cursor's batches are what most cases here are about; small results read plainly
        // only where a case asks for it.
        SetPgPlainReadRowLimit(0);
        m_conn = OpenConnection(*m_db);
        m_conn->Execute(
            QStringLiteral("CREATE TABLE staff (id INTEGER NOT NULL PRIMARY KEY, "
                           "fio VARCHAR(400), salary %1)")
                .arg(pg() ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL")));
    }

    void cleanup()
    {
        m_conn.reset();
        m_db.reset();
    }

    void sameRowsAsFullRead_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("block");
        QTest::newRow("empty") << 0 << 100;
        QTest::newRow("one") << 1 << 100;
        QTest::newRow("block - 1") << 99 << 100;
        QTest::newRow("block") << 100 << 100;
        QTest::newRow("block + 1") << 101 << 100;
        // the server's cursor sends the rows after the first block in batches of 2000
        QTest::newRow("block + one batch") << 2100 << 100;
        QTest::newRow("block + one batch + 1") << 2101 << 100;
        QTest::newRow("block + two batches") << 4100 << 100;
        QTest::newRow("many") << 20000 << 100;
        QTest::newRow("default block, many") << 20000 << 200;
        // a result the planner expects to be small streams through the plain plan instead
        QTest::newRow("plain, empty") << 0 << -100;
        QTest::newRow("plain, block + 1") << 101 << -100;
        QTest::newRow("plain, many") << 20000 << -200;
    }

    // Given n rows, when a dataset opens with a grid model on it and the event loop reads the
    // rest, then it returned with at most one block and ends with the rows and order of a full
    // read, announced to the model as inserted rows only.
    void sameRowsAsFullRead()
    {
        QFETCH(int, rows);
        QFETCH(int, block);
        if (block < 0) {
            if (!pg())
                QSKIP("the plain plan is a PostgreSQL read's choice");
            block = -block;
            SetPgPlainReadRowLimit(1000000);
        }
        fill(rows);
        const QString sql = QStringLiteral("SELECT * FROM staff ORDER BY fio DESC");
        const QStringList expected = fullRead(sql);
        QCOMPARE(expected.size(), rows);

        auto ds = query(sql, block);
        TKDataSetModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.SetDataSet(ds.get());
        ds->Open();
        const int first = ds->LoadedRecordCount();
        QVERIFY(first <= block);
        QVERIFY(first >= qMin(rows, 1));
        QCOMPARE(ds->IsEmpty(), rows == 0);
        QCOMPARE(ds->RecNo(), rows > 0 ? 1 : 0);
        QCOMPARE(model.rowCount(), first);
        const int resetsAtOpen = int(resets.count());
        inserted.clear();

        QVERIFY(readInBackground(*ds));
        QCOMPARE(loadedRows(*ds), expected);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(int(resets.count()), resetsAtOpen);
        int announced = 0;
        int next = first;
        for (const QList<QVariant> &args : inserted) {
            QCOMPARE(args.at(1).toInt(), next); // appended at the end, in order
            announced += args.at(2).toInt() - args.at(1).toInt() + 1;
            next = args.at(2).toInt() + 1;
        }
        QCOMPARE(announced, rows - first);
        QCOMPARE(model.data(model.index(rows - 1, 1)).toString(),
            rows > 0 ? expected.last().section(u'|', 1, 1) : QString());
        QCOMPARE(ds->RecNo(), rows > 0 ? 1 : 0);
    }

    void fullAnswersDuringRead_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("RecordCount") << "count"
                                     << "5000";
        QTest::newRow("Last") << "last"
                              << "5000 10000";
        QTest::newRow("Locate far") << "locate"
                                    << "true 4321 8642";
        QTest::newRow("Locate missing") << "missing"
                                        << "false 1 2";
        QTest::newRow("Locate partial text") << "partial"
                                             << "true 4999 9998";
        QTest::newRow("Lookup far") << "lookup"
                                    << "Сотрудник 4000";
        QTest::newRow("FindFirst far") << "findfirst"
                                       << "true 4998 9996";
        QTest::newRow("FindLast") << "findlast"
                                  << "true 4996 9992";
        QTest::newRow("SetRecNo far") << "recno"
                                      << "3000 6000";
        QTest::newRow("MoveBy far") << "moveby"
                                    << "2501 5002";
        QTest::newRow("BookmarkAt far") << "bookmark"
                                        << "4500 9000";
        QTest::newRow("Next to the end") << "walk"
                                         << "5000 10000";
        QTest::newRow("filter follows") << "filter"
                                        << "500";
    }

    // Given 5000 rows read a block at a time, an operation that needs rows not read yet gives
    // the answer of a full read at once.
    void fullAnswersDuringRead()
    {
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        fill(5000, 2);
        auto ds = staff(100);
        QVERIFY(ds->Reading());
        QVERIFY(ds->LoadedRecordCount() <= 100);
        TKField *id = ds->FieldByName(QStringLiteral("id"));
        auto here = [&] { return QStringLiteral("%1 %2").arg(ds->RecNo()).arg(id->AsInteger()); };
        QString actual;
        if (operation == QLatin1String("count")) {
            actual = QString::number(ds->RecordCount());
        } else if (operation == QLatin1String("last")) {
            ds->Last();
            actual = here();
        } else if (operation == QLatin1String("locate")) {
            const bool found = ds->Locate(QStringLiteral("id"), 8642);
            actual = (found ? QStringLiteral("true ") : QStringLiteral("false ")) + here();
        } else if (operation == QLatin1String("missing")) {
            const bool found = ds->Locate(QStringLiteral("id"), 8641);
            actual = (found ? QStringLiteral("true ") : QStringLiteral("false ")) + here();
        } else if (operation == QLatin1String("partial")) {
            const bool found = ds->Locate(QStringLiteral("fio"), QStringLiteral("сотрудник 4999"),
                TLocateOptions(TLocateOption::loPartialKey) | TLocateOption::loCaseInsensitive);
            actual = (found ? QStringLiteral("true ") : QStringLiteral("false ")) + here();
        } else if (operation == QLatin1String("lookup")) {
            actual = ds->Lookup(QStringLiteral("id"), { 8000 }, QStringLiteral("fio")).toString();
        } else if (operation == QLatin1String("findfirst")) {
            ds->SetFilter(QStringLiteral("[id] > 9994"));
            const bool found = ds->FindFirst();
            actual = (found ? QStringLiteral("true ") : QStringLiteral("false ")) + here();
        } else if (operation == QLatin1String("findlast")) {
            ds->SetFilter(QStringLiteral("[id] < 9994"));
            const bool found = ds->FindLast();
            actual = (found ? QStringLiteral("true ") : QStringLiteral("false ")) + here();
        } else if (operation == QLatin1String("recno")) {
            ds->SetRecNo(3000);
            actual = here();
        } else if (operation == QLatin1String("moveby")) {
            ds->MoveBy(2500);
            actual = here();
        } else if (operation == QLatin1String("bookmark")) {
            const TBookmark b = ds->BookmarkAt(4499);
            QVERIFY(b.IsValid());
            ds->GotoBookmark(b);
            actual = here();
        } else if (operation == QLatin1String("walk")) {
            int n = 0;
            for (ds->First(); !ds->Eof(); ds->Next())
                ++n;
            QCOMPARE(n, 5000);
            actual = here();
        } else if (operation == QLatin1String("filter")) {
            // the filter applies to the rows read and to those still to come
            ds->SetFilter(QStringLiteral("fio LIKE '*0'"));
            ds->SetFiltered(true);
            QVERIFY(ds->LoadedRecordCount() <= 10);
            QVERIFY(readInBackground(*ds));
            actual = QString::number(ds->LoadedRecordCount());
        }
        QCOMPARE(actual, expected);
    }

    void lookupFieldsReadAsFarAsTheirKeys_data()
    {
        QTest::addColumn<bool>("twoKeys");
        QTest::newRow("number key") << false;
        QTest::newRow("two key fields") << true;
    }

    // Given a lookup dataset still reading, a lookup field of another dataset reads it only as
    // far as its key's row; a key that is nowhere reads it to the end.
    void lookupFieldsReadAsFarAsTheirKeys()
    {
        QFETCH(bool, twoKeys);
        fill(20000);
        auto lookup = staff(100);
        QVERIFY(lookup->Reading());
        auto refs = query(QStringLiteral("SELECT id AS ref, fio AS refname FROM staff WHERE id IN "
                                         "(3, 1500) UNION ALL SELECT 30000, 'Никто' ORDER BY 1"),
            100, false);
        refs->AddLookupField(QStringLiteral("salary_of"), TFieldType::ftFloat, 0,
            twoKeys ? QStringLiteral("ref;refname") : QStringLiteral("ref"), lookup.get(),
            twoKeys ? QStringLiteral("id;fio") : QStringLiteral("id"), QStringLiteral("salary"));
        refs->Open();
        const TKField *salary = refs->FieldByName(QStringLiteral("salary_of"));
        QCOMPARE(salary->AsFloat(), 4.5);
        QCOMPARE(lookup->LoadedRecordCount(), 100);
        refs->Next();
        QCOMPARE(salary->AsFloat(), 2250.0);
        QVERIFY(lookup->Reading());
        QVERIFY(lookup->LoadedRecordCount() < 20000);
        refs->Next();
        QVERIFY(salary->IsNull());
        QVERIFY(!lookup->Reading());
        QCOMPARE(lookup->LoadedRecordCount(), 20000);
        refs->First();
        QCOMPARE(salary->AsFloat(), 4.5);
    }

    // Given a read in progress, when records are edited, inserted and deleted, the read ends
    // with every row once and the dataset as the database holds it.
    void postingDuringRead()
    {
        fill(200000, 2); // 2, 4, ..., 400000
        auto ds = staff(100);
        TKDataSetModel model(ds.get());
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(ds->Reading());
        TKField *id = ds->FieldByName(QStringLiteral("id"));
        TKField *fio = ds->FieldByName(QStringLiteral("fio"));

        ds->Edit();
        fio->SetAsString(QStringLiteral("Изменён"));
        ds->Post();
        // a new key the read has not passed yet, and one beyond every row
        ds->Append();
        id->SetAsInteger(3001);
        fio->SetAsString(QStringLiteral("Новый посередине"));
        ds->Post();
        ds->Append();
        id->SetAsInteger(1000000);
        fio->SetAsString(QStringLiteral("Новый в конце"));
        ds->Post();
        ds->SetRecNo(2);
        QCOMPARE(id->AsInteger(), 4);
        ds->Delete();
        readSomeMore(*ds);
        ds->SetRecNo(50);
        const int editedLater = id->AsInteger();
        ds->Edit();
        fio->SetAsString(QStringLiteral("Изменён позже"));
        ds->Post();
        QVERIFY(ds->Reading());

        QVERIFY(readInBackground(*ds));
        QVERIFY(!ds->ReadFailed());
        QCOMPARE(model.rowCount(), ds->LoadedRecordCount());
        const QList<qint64> ids = loadedIds(*ds);
        QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size()); // no row twice
        QCOMPARE(ids.size(), 200000 + 2 - 1);
        QVERIFY(ids.contains(3001));
        QVERIFY(ids.contains(1000000));
        QVERIFY(!ids.contains(4));
        QVERIFY(ds->Locate(QStringLiteral("id"), 2));
        QCOMPARE(fio->AsString(), QStringLiteral("Изменён"));
        QVERIFY(ds->Locate(QStringLiteral("id"), editedLater));
        QCOMPARE(fio->AsString(), QStringLiteral("Изменён позже"));
        // the same rows as the database holds
        QStringList shown = loadedRows(*ds);
        shown.sort();
        QStringList stored = fullRead(QStringLiteral("SELECT * FROM staff"));
        stored.sort();
        QCOMPARE(shown, stored);
    }

    // Given a read in progress and the cursor on a record far from the first block, a requery
    // reads the rows again once each and keeps the current record and its bookmark.
    void requeryDuringRead()
    {
        fill(4000);
        auto ds = staff(100);
        QVERIFY(ds->Reading());
        ds->SetRecNo(1500);
        const TBookmark mark = ds->GetBookmark();
        m_conn->Execute(
            QStringLiteral("INSERT INTO staff (id, fio, salary) VALUES (5000, 'Ещё', 1)"));
        ds->Requery();
        QCOMPARE(ds->RecNo(), 1500);
        QCOMPARE(ds->FieldByName(QStringLiteral("id"))->AsInteger(), 1500);
        QVERIFY(ds->BookmarkValid(mark));
        QVERIFY(ds->Reading());
        QVERIFY(readInBackground(*ds));
        QCOMPARE(loadedRows(*ds), fullRead(QStringLiteral("SELECT * FROM staff ORDER BY id")));
        QCOMPARE(ds->RecIndexOf(mark), 1499);
    }

    // Given a read in progress, closing the dataset ends the read at once: its statement is
    // gone from the connection (SQLite: the table can be dropped; PostgreSQL: no session but the
    // test's own is busy or inside a transaction).
    void closeEndsTheRead()
    {
        fill(300000, 1, 100);
        auto ds = staff(100);
        QVERIFY(ds->Reading());
        readSomeMore(*ds);
        QVERIFY(ds->Reading());
        ds->Close();
        QVERIFY(!ds->Active());
        QVERIFY(!ds->Reading());
        QCOMPARE(ds->LoadedRecordCount(), 0);
        if (pg()) {
            auto active = query(QStringLiteral(
                "SELECT count(*) AS n FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid() AND state <> 'idle'"));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    active->Close();
                    active->Open();
                    return active->FieldByName(QStringLiteral("n"))->AsInteger() == 0;
                },
                10000));
        }
        m_conn->Execute(QStringLiteral("DROP TABLE staff"));
        // a new open afterwards works on the same connection
        m_conn->Execute(QStringLiteral("CREATE TABLE staff (id INTEGER PRIMARY KEY, fio "
                                       "VARCHAR(10), salary INTEGER)"));
        ds->Open();
        QVERIFY(ds->IsEmpty());
    }

    void readErrorInTheMiddle_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("expression") << "expression";
        QTest::newRow(pg() ? "terminated session" : "corrupted page") << "lost";
    }

    // Given a read that fails after some blocks, the error is reported once, the rows read so
    // far stay visible, the dataset stays open and the connection keeps working.
    void readErrorInTheMiddle()
    {
        QFETCH(QString, kind);
        const bool expression = kind == QLatin1String("expression");
        fill(expression ? 5000 : 300000, 1, expression ? 0 : 200);
        QString sql = QStringLiteral("SELECT * FROM staff ORDER BY id");
        if (expression)
            // evaluated as the sorted rows go out, not before the sort
            sql = pg() ? QStringLiteral("SELECT id, fio, salary, CASE WHEN id = 3000 THEN "
                                        "1 / (id - 3000) END AS bad FROM (SELECT * FROM staff "
                                        "ORDER BY id OFFSET 0) s")
                       : QStringLiteral("SELECT id, fio, salary, CASE WHEN id = 3000 THEN "
                                        "abs(-9223372036854775807 - 1) END AS bad FROM staff "
                                        "ORDER BY id");
        if (!expression && !pg())
            m_conn->Execute(QStringLiteral("PRAGMA cache_size = 2"));
        ReportRecorder reports;
        auto ds = query(sql, 100);
        TKDataSetModel model(ds.get());
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ds->Open();
        QVERIFY(ds->Reading());
        readSomeMore(*ds);
        const int before = ds->LoadedRecordCount();
        if (!expression) {
            if (pg()) {
                // read at once: on the program's connection, not a reading one
                auto pid = query(QStringLiteral("SELECT pg_backend_pid() AS pid"), 100, false);
                pid->Open();
                const QString error = TestDatabase::pgAdminExec(
                    QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                   "datname = '%1' AND pid <> %2 AND backend_type = 'client "
                                   "backend'")
                        .arg(m_db->databaseName())
                        .arg(pid->FieldByName(QStringLiteral("pid"))->AsInteger()));
                QVERIFY2(error.isEmpty(), qPrintable(error));
            } else {
                // damage the second half of the file under the reading statement
                QFile file(m_db->sqlitePath());
                QVERIFY(file.open(QIODevice::ReadWrite));
                const qint64 size = file.size();
                QVERIFY(file.seek(size / 2));
                QVERIFY(file.write(QByteArray(int(size - size / 2), char(0x5a))) > 0);
                file.close();
            }
        }
        QVERIFY(readInBackground(*ds));
        QCOMPARE(reports.count(), 1);
        QVERIFY2(reports.all().first().Description.contains(QStringLiteral("staff")),
            qPrintable(reports.summary()));
        QVERIFY(ds->ReadFailed());
        QVERIFY(ds->Active());
        QVERIFY(ds->LoadedRecordCount() >= before);
        if (expression && !pg())
            QCOMPARE(ds->LoadedRecordCount(), 2999);
        else if (expression)
            // a batch of the server's cursor comes whole or not at all: none of the failing one
            QVERIFY(ds->LoadedRecordCount() < 2999);
        QCOMPARE(model.rowCount(), ds->LoadedRecordCount());
        // what needs every row answers with what was read, and reports nothing again
        QCOMPARE(ds->RecordCount(), ds->LoadedRecordCount());
        ds->Last();
        QCOMPARE(ds->RecNo(), ds->LoadedRecordCount());
        QCOMPARE(ds->FieldByName(QStringLiteral("id"))->AsInteger(), ds->LoadedRecordCount());
        QCOMPARE(reports.count(), 1);
        if (expression || pg()) {
            // the connection of the program still works
            auto again = query(QStringLiteral("SELECT count(*) AS n FROM staff"));
            again->Open();
            QVERIFY(again->FieldByName(QStringLiteral("n"))->AsInteger() > 0);
        }
    }

    // Given a read in progress on the server, another workstation's writes do not wait for it:
    // the reading session holds no lock but the shared one of a reader, and once every row is
    // read it holds none and is no longer inside a transaction. The rows are those of the
    // moment the read began.
    void writersDoNotWaitForTheRead()
    {
        if (!pg())
            QSKIP("an SQLite read runs on the program's own connection, whose writes "
                  "postingDuringRead checks");
        fill(200000);
        auto ds = staff(100);
        QVERIFY(ds->Reading());
        const QString others = QStringLiteral(
            "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE a.datname = "
            "current_database() AND a.pid <> pg_backend_pid() AND a.pid <> %1 AND l.locktype = "
            "'relation'");
        auto pid = query(QStringLiteral("SELECT pg_backend_pid() AS pid"), 100, false);
        pid->Open();
        const int program = pid->FieldByName(QStringLiteral("pid"))->AsInteger();

        auto workstation = OpenConnection(*m_db);
        auto count = [&](const QString &sql) {
            TKQuery q;
            q.SetConnection(workstation.get());
            q.SetProgressive(false);
            q.SetSQL(sql);
            q.Open();
            return q.FieldByName(QStringLiteral("n"))->AsInteger();
        };
        auto locks = [&](const QString &mode) {
            return count(QStringLiteral("SELECT count(*) AS n ") + others.arg(program) + mode);
        };
        QVERIFY(locks(QString()) > 0); // the reading session is inside its transaction
        QCOMPARE(locks(QStringLiteral(" AND l.mode <> 'AccessShareLock'")), 0);
        workstation->Execute(QStringLiteral("SET lock_timeout = '2s'"));
        workstation->BeginTrans();
        workstation->Execute(QStringLiteral("UPDATE staff SET fio = 'Другая станция' WHERE id "
                                            "IN (1, 200000)"));
        workstation->Execute(QStringLiteral("DELETE FROM staff WHERE id = 199999"));
        workstation->CommitTrans();

        QVERIFY(readInBackground(*ds));
        QVERIFY(!ds->ReadFailed());
        QCOMPARE(ds->RecordCount(), 200000);
        ds->Last();
        QCOMPARE(
            ds->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Сотрудник 200000"));
        QCOMPARE(locks(QString()), 0);
        QCOMPARE(count(QStringLiteral("SELECT count(*) AS n FROM pg_stat_activity WHERE datname "
                                      "= current_database() AND pid <> pg_backend_pid() AND pid "
                                      "<> %1 AND state <> 'idle'")
                           .arg(program)),
            0);
    }

    // Given the planner's estimate of the result, a read the planner expects to be small streams
    // its plain plan on the reading session, and a larger one goes through the cursor.
    void plannedSizeChoosesThePlan()
    {
        if (!pg())
            QSKIP("the plan is a PostgreSQL read's choice");
        fill(20000);
        m_conn->Execute(QStringLiteral("ANALYZE staff"));
        auto pid = query(QStringLiteral("SELECT pg_backend_pid() AS pid"), 100, false);
        pid->Open();
        const int program = pid->FieldByName(QStringLiteral("pid"))->AsInteger();
        auto workstation = OpenConnection(*m_db);
        // What the reading session runs, or ran last: the SELECT itself, or DECLARE / FETCH.
        auto readingStatement = [&] {
            TKQuery q;
            q.SetConnection(workstation.get());
            q.SetProgressive(false);
            q.SetSQL(QStringLiteral("SELECT string_agg(split_part(query, ' ', 1), ',') AS q FROM "
                                    "pg_stat_activity WHERE datname = current_database() AND "
                                    "pid <> pg_backend_pid() AND pid <> %1 AND state <> "
                                    "'idle' AND (query LIKE '%staff%' OR query LIKE 'FETCH%') "
                                    "AND query NOT LIKE 'EXPLAIN%'")
                         .arg(program));
            q.Open();
            return q.FieldByName(QStringLiteral("q"))->AsString();
        };
        const QString sql = QStringLiteral("SELECT * FROM staff ORDER BY fio DESC");
        const QStringList expected = fullRead(sql);
        for (const int limit : { 25000, 15000 }) {
            SetPgPlainReadRowLimit(limit);
            auto ds = query(sql, 100);
            ds->Open();
            QVERIFY(ds->Reading());
            const QString statement = readingStatement();
            QVERIFY2(
                statement == (limit > 20000 ? QStringLiteral("SELECT") : QStringLiteral("DECLARE"))
                    || (limit <= 20000 && statement == QStringLiteral("FETCH")),
                qPrintable(QStringLiteral("%1: %2").arg(limit).arg(statement)));
            QVERIFY(readInBackground(*ds));
            QCOMPARE(loadedRows(*ds), expected);
        }
    }

    // Given a server slow to send the rows after the first block, the event loop goes on round
    // after round while the next batch is on its way: the read waits for it only within a slice.
    void slowServerHoldsUpNoWindow()
    {
        if (!pg())
            QSKIP("an SQLite read makes its rows in the program itself");
        auto ds = query(QStringLiteral("SELECT g AS id, length(pg_sleep(0.002)::text) AS pause "
                                       "FROM generate_series(1, 1200) g"),
            100);
        ds->Open();
        QVERIFY(ds->LoadedRecordCount() <= 100); // the first block, or what its time read
        int rounds = 0;
        QTimer probe;
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, this, [&rounds] { ++rounds; });
        probe.start();
        while (ds->Reading() && ds->LoadedRecordCount() <= 100)
            QCoreApplication::processEvents();
        // the 1100 rows of the next batch took the server over two seconds
        QVERIFY2(rounds > 20, qPrintable(QString::number(rounds)));
        QVERIFY(readInBackground(*ds));
        QCOMPARE(ds->LoadedRecordCount(), 1200);
    }

    // A statement that gives rows but is not a query (a write with RETURNING) reads as one.
    void rowsOfAStatementThatIsNoQuery()
    {
        auto ds = query(QStringLiteral("INSERT INTO staff (id, fio, salary) VALUES (1, 'Первый', "
                                       "1.5), (2, 'Второй', 3) RETURNING id, fio, salary"));
        ds->Open();
        QVERIFY(readInBackground(*ds));
        QVERIFY(!ds->ReadFailed());
        QCOMPARE(loadedRows(*ds), QStringList({ "1|Первый|1.5", "2|Второй|3" }));
        QCOMPARE(fullRead(QStringLiteral("SELECT * FROM staff ORDER BY id")),
            QStringList({ "1|Первый|1.5", "2|Второй|3" }));
    }

    // Given a read in progress, unbinding the dataset from its connection (a reconnection)
    // ends the read; the rows read stay and the dataset says they are not all.
    void unbindingEndsTheRead()
    {
        fill(200000);
        auto ds = staff(100);
        QVERIFY(ds->Reading());
        const int read = ds->LoadedRecordCount();
        ds->SetConnection(nullptr);
        QVERIFY(!ds->Reading());
        QVERIFY(ds->ReadFailed());
        QVERIFY(ds->Active());
        QCOMPARE(ds->RecordCount(), read);
        ds->Last();
        QCOMPARE(ds->FieldByName(QStringLiteral("id"))->AsInteger(), read);
        // bound again, a requery reads every row
        ds->SetConnection(m_conn.get());
        ds->Requery();
        QVERIFY(!ds->ReadFailed());
        QCOMPARE(ds->RecordCount(), 200000);
    }

    // A dataset's statements go on while another one is still reading on the same connection.
    void otherStatementsDuringRead()
    {
        fill(5000);
        auto ds = staff(100);
        QVERIFY(ds->Reading());
        m_conn->BeginTrans();
        m_conn->Execute(QStringLiteral("UPDATE staff SET salary = 0 WHERE id = 1"));
        m_conn->CommitTrans();
        auto other = staff(100);
        QCOMPARE(other->RecordCount(), 5000);
        QCOMPARE(other->FieldByName(QStringLiteral("salary"))->AsFloat(), 0.0);
        QCOMPARE(ds->RecordCount(), 5000);
    }
};

KADRIX_DB_TEST_MAIN(TestProgressive)
#include "tst_progressive.moc"
