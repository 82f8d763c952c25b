// The table model of a dataset: columns of the visible fields, display texts, alignment, headers,
// exact change signals, and the view's current row in step with the dataset's cursor.

#include "DataSetModel.h"
#include "DbTestKit.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace KTest;

// Runs a TKDataSetModel over a live TKQuery and checks that what a grid would show follows the
// dataset. Qt Test calls init() before each test slot and cleanup() after it, so a test starts
// from the same four employees and may change or delete them freely. The tests act mostly on m_emp
// and then look at the model, at signal spies or at a QTableView; the view tests also send clicks,
// to check the way back from view to dataset. Dataset record numbers start at 1 and model rows at
// 0, so record n is row n - 1 throughout.
class TestDataSetModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    // Source of the team names that m_emp looks up. It is declared before m_emp, so implicit
    // destruction would also release m_emp first, as cleanup() does.
    std::unique_ptr<TKQuery> m_teams;
    std::unique_ptr<TKQuery> m_emp;

    // Chooses between the two SQL dialects where they differ: the type of the salary column and
    // the way addMany() generates numbers.
    bool pg() const { return currentBackend() == Backend::PostgreSQL; }

    // The values are bound by position, so their order must match the columns of CREATE TABLE emp;
    // the constant 1 fills the last one, hidden. An empty QVariant for team leaves the employee
    // without a team.
    void add(int id, const QString &fio, QVariant team, double salary, QDate born)
    {
        m_conn->Execute(QStringLiteral("INSERT INTO emp VALUES (?, ?, ?, ?, ?, 1)"), 30,
            { id, fio, team, salary, born });
    }

    // Employees with ids from..to, "Сотрудник <id>", in one statement.
    void addMany(int from, int to)
    {
        // Both statements include both ends: 100 to 102 gives ids 100, 101 and 102, with salaries
        // 150, 151.5 and 153. Keep from no greater than to, because the recursive form always
        // yields its first number while generate_series yields nothing for a reversed range. Team,
        // birthday and hidden stay NULL.
        if (pg())
            m_conn->Execute(QStringLiteral("INSERT INTO emp (id, fio, salary) SELECT g, "
                                           "'Сотрудник ' || g, g * 1.5 FROM "
                                           "generate_series(CAST(? AS INTEGER), CAST(? AS "
                                           "INTEGER)) g"),
                60, { from, to });
        else
            m_conn->Execute(QStringLiteral("WITH RECURSIVE g(x) AS (SELECT ? UNION ALL SELECT x + "
                                           "1 FROM g WHERE x < ?) INSERT INTO emp (id, fio, "
                                           "salary) SELECT x, 'Сотрудник ' || x, x * 1.5 FROM g"),
                60, { from, to });
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        // A failed QVERIFY2 returns from init() at once, and Qt Test then skips the test body, so
        // no test runs with null queries.
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        m_conn->Execute(QStringLiteral("CREATE TABLE teams (id INTEGER NOT NULL PRIMARY KEY, "
                                       "name VARCHAR(64))"));
        // The column order matters twice: add() inserts by position, and SELECT * passes the order
        // on to the model's columns.
        m_conn->Execute(
            QStringLiteral("CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY, "
                           "fio VARCHAR(64), id_teams INTEGER, salary %1, "
                           "birthday DATE, hidden INTEGER)")
                .arg(pg() ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL")));
        m_conn->Execute(
            QStringLiteral("INSERT INTO teams VALUES (1, 'Участок №1'), (2, 'Участок №2')"));
        // The rows cover the empty cases too: employee 3 has no team and employee 4 no birthday.
        // Two of them, 1 and 4, belong to team 1, which the filter test counts on.
        add(1, QStringLiteral("Иванов Иван Иванович"), 1, 31250.5, QDate(1980, 6, 15));
        add(2, QStringLiteral("Петрова Анна Сергеевна"), 2, 28000, QDate(1991, 2, 3));
        add(3, QStringLiteral("Сидоров Пётр"), QVariant(), 45999.99, QDate(1975, 11, 30));
        add(4, QStringLiteral("Ёлкина Жанна"), 1, 1000, QDate());

        m_teams = std::make_unique<TKQuery>();
        m_teams->SetConnection(m_conn.get());
        m_teams->SetSQL(QStringLiteral("SELECT * FROM teams"));
        // The teams are open before the employees, so the lookup has rows to search when m_emp
        // opens.
        m_teams->Open();
        m_emp = std::make_unique<TKQuery>();
        m_emp->setObjectName(QStringLiteral("employees"));
        m_emp->SetConnection(m_conn.get());
        // Sorting by id fixes the row order, which the tests rely on when they address cells by
        // number: employee 3 is record 3 and model row 2.
        m_emp->SetSQL(QStringLiteral("SELECT * FROM emp ORDER BY id"));
        // The lookup takes id_teams of the employee, finds the team with that id and shows its
        // name: 1 gives "Участок №1", and no team gives an empty text. The key column itself can
        // then be hidden.
        m_emp
            ->AddLookupField(QStringLiteral("teams"), TFieldType::ftString, 64,
                QStringLiteral("id_teams"), m_teams.get(), QStringLiteral("id"),
                QStringLiteral("name"))
            ->SetDisplayLabel(QStringLiteral("Бригада"));
        m_emp->AddCalcField(QStringLiteral("number"), TFieldType::ftInteger)
            ->SetDisplayLabel(QStringLiteral("Номер"));
        // The number is the record's position and not its id, so it changes with filtering or
        // deletion. qMax keeps it at 1 or more even if RecNo() is below 1 while the fields are
        // calculated.
        m_emp->OnCalcFields = [](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("number"))->SetAsInteger(qMax(1, ds.RecNo()));
        };
        m_emp->Open();
        m_emp->FieldByName(QStringLiteral("id"))->SetDisplayLabel(QStringLiteral("Код"));
        m_emp->FieldByName(QStringLiteral("fio"))->SetDisplayLabel(QStringLiteral("ФИО"));
        m_emp->FieldByName(QStringLiteral("salary"))->SetDisplayLabel(QStringLiteral("Оклад"));
        // The pattern asks for digit grouping and two decimals; the separators shown differ from
        // those written in it, so 31250.5 appears as "31 250,50".
        m_emp->FieldByName(QStringLiteral("salary"))->SetDisplayFormat(QStringLiteral("#,##0.00"));
        m_emp->FieldByName(QStringLiteral("birthday"))
            ->SetDisplayLabel(QStringLiteral("Дата рожд."));
        m_emp->FieldByName(QStringLiteral("birthday"))
            ->SetDisplayFormat(QStringLiteral("dd.mm.yyyy"));
        m_emp->FieldByName(QStringLiteral("birthday"))->SetAlignment(Qt::AlignHCenter);
        // Six selected fields plus the lookup and the calculated one make eight; hiding two leaves
        // the six columns that the tests expect.
        m_emp->FieldByName(QStringLiteral("id_teams"))->SetVisible(false);
        m_emp->FieldByName(QStringLiteral("hidden"))->SetVisible(false);
    }
    void cleanup()
    {
        // Released in the reverse order of use: m_emp refers to m_teams and to the connection, and
        // the connection to the database.
        m_emp.reset();
        m_teams.reset();
        m_conn.reset();
        m_db.reset();
    }

    void showsTheVisibleFields()
    {
        TKDataSetModel model(m_emp.get());
        // The tester listens to the model's signals and checks its consistency around them. In
        // this mode a broken rule, such as a row count that disagrees with an announced insertion,
        // fails the running test.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.columnCount(), 6);
        QCOMPARE(model.rowCount(), 4);
        QStringList headers;
        for (int c = 0; c < model.columnCount(); ++c)
            headers << model.headerData(c, Qt::Horizontal).toString();
        // Columns follow the field order with hidden fields left out: the selected ones first,
        // then the lookup, then the calculated one.
        QCOMPARE(headers,
            (QStringList { QStringLiteral("Код"), QStringLiteral("ФИО"), QStringLiteral("Оклад"),
                QStringLiteral("Дата рожд."), QStringLiteral("Бригада"),
                QStringLiteral("Номер") }));
        // Employee 3 has no team, so two bars meet before the number; employee 4 has no birthday,
        // so they meet after the salary.
        QCOMPARE(modelRows(&model),
            (QStringList {
                QStringLiteral("1|Иванов Иван Иванович|31 250,50|15.06.1980|Участок №1|1"),
                QStringLiteral("2|Петрова Анна Сергеевна|28 000,00|03.02.1991|Участок №2|2"),
                QStringLiteral("3|Сидоров Пётр|45 999,99|30.11.1975||3"),
                QStringLiteral("4|Ёлкина Жанна|1 000,00||Участок №1|4") }));
        // Without a setting of its own a number goes right and a text left. The birthday was given
        // only AlignHCenter, and the model adds the vertical centring itself.
        QCOMPARE(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(model.data(model.index(0, 3), Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignHCenter | Qt::AlignVCenter));
        // The edit role returns the number itself, while the display role returns the formatted
        // text.
        QCOMPARE(model.data(model.index(0, 2), Qt::EditRole), QVariant(31250.5));
        QCOMPARE(model.FieldOfColumn(1), m_emp->FieldByName(QStringLiteral("fio")));
        // -1 tells the caller that the field exists but has no column at present.
        QCOMPARE(model.ColumnOfField(m_emp->FieldByName(QStringLiteral("hidden"))), -1);

        // a field shown again is a new column
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        m_emp->FieldByName(QStringLiteral("hidden"))->SetVisible(true);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.columnCount(), 7);
        // a new label is a header change only
        QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
        m_emp->FieldByName(QStringLiteral("fio"))->SetDisplayLabel(QStringLiteral("Сотрудник"));
        // The count is still the 1 left by the visibility change, so the new label caused no reset
        // and a view would keep its selection and scroll position.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(header.size(), 1);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Сотрудник"));
    }

    void exactChangeSignals()
    {
        TKDataSetModel model(m_emp.get());
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        m_emp->SetRecNo(2);
        m_emp->Edit();
        m_emp->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Петрова-Ким"));
        // Signals sent while the field was being edited are dropped here, so that only those of
        // Post() are counted.
        changed.clear();
        m_emp->Post();
        QCOMPARE(changed.size(), 2); // the posted row, and the record notice for the same row
        for (const QList<QVariant> &args : std::as_const(changed)) {
            QCOMPARE(args.at(0).toModelIndex().row(), 1);
            QCOMPARE(args.at(1).toModelIndex().row(), 1);
        }
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("Петрова-Ким"));

        // The new record goes in before the current one, record 2. Once posted it takes row 1 and
        // pushes the former row 1 down to row 2.
        m_emp->Insert();
        QCOMPARE(inserted.size(), 0); // not before it is posted
        QCOMPARE(model.rowCount(), 4);
        m_emp->FieldByName(QStringLiteral("id"))->SetAsInteger(5);
        m_emp->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Новый"));
        m_emp->Post();
        QCOMPARE(inserted.size(), 1);
        // The arguments of rowsInserted are parent, first and last; first and last both being 1
        // means exactly one row, at index 1.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("Новый"));

        // After Post() the cursor stays on the new record, so this removes the row just inserted
        // and the model is back at four.
        m_emp->Delete();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(model.rowCount(), 4);
        // Editing, inserting and deleting have all been announced precisely, without a single
        // reset up to this point.
        QCOMPARE(reset.size(), 0);

        m_emp->SetFilter(QStringLiteral("id_teams = 1"));
        m_emp->SetFiltered(true);
        // Setting the filter text and switching it on cost one reset together. Employees 1 and 4
        // remain.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 2);
        m_emp->Requery();
        QCOMPARE(reset.size(), 2);
        m_emp->Close();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        // The filter outlives Close(), so reopening gives two rows and not four.
        m_emp->Open();
        QCOMPARE(model.rowCount(), 2);
    }

    void disabledControlsChangeOnce()
    {
        TKDataSetModel model(m_emp.get());
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // From here until EnableControls() the dataset changes but the model keeps its old
        // contents.
        m_emp->DisableControls();
        for (int id = 10; id < 13; ++id) {
            m_emp->Append();
            m_emp->FieldByName(QStringLiteral("id"))->SetAsInteger(id);
            m_emp->Post();
        }
        QCOMPARE(model.rowCount(), 4); // the model waits
        QCOMPARE(model.data(model.index(3, 0)).toString(), QStringLiteral("4"));
        m_emp->EnableControls();
        QCOMPARE(inserted.size(), 0);
        // Three posted records become one reset instead of three insertions, and the count jumps
        // from 4 to 7.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 7);
    }

    void viewAndCursorMoveTogether()
    {
        QTableView view;
        TKDataSetModel model(m_emp.get());
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        // Must come after setModel(), because that call gives the view a new selection model; one
        // fetched earlier would no longer be the view's.
        model.SetSelectionModel(view.selectionModel());
        view.resize(900, 220);
        view.show();
        // The clicks below are aimed with visualRect(), so the view must be on screen and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy current(&model, &TKDataSetModel::currentRowChanged);

        // the dataset's cursor moves the view
        QCOMPARE(view.currentIndex().row(), 0);
        QVERIFY(m_emp->Locate(QStringLiteral("fio"), QStringLiteral("Сидоров Пётр")));
        QCOMPARE(view.currentIndex().row(), 2);
        QVERIFY(view.selectionModel()->isRowSelected(2, QModelIndex()));
        // One move gives one signal, carrying the zero-based row: record 3 is reported as 2.
        QCOMPARE(current.size(), 1);
        QCOMPARE(current.at(0).at(0).toInt(), 2);

        // a click in the view moves the dataset
        const QRect cell = view.visualRect(model.index(1, 1));
        // visualRect() is in viewport coordinates, so the click is sent to the viewport and not to
        // the view.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(m_emp->RecNo(), 2);
        QCOMPARE(m_emp->FieldByName(QStringLiteral("fio"))->AsString(),
            QStringLiteral("Петрова Анна Сергеевна"));
        QTest::keyClick(view.viewport(), Qt::Key_Down);
        QCOMPARE(m_emp->RecNo(), 3);

        // the deleted row's neighbour becomes current in both
        m_emp->Delete();
        // Compared with RecNo() and not with a fixed row, so the check holds whichever neighbour
        // the dataset chooses.
        QCOMPARE(view.currentIndex().row(), m_emp->RecNo() - 1);

        // a post that fails while moving keeps the dataset where it was, and is reported
        ReportRecorder reports;
        m_emp->Edit();
        m_emp->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Конфликт"));
        auto other = OpenConnection(*m_db);
        // A second connection changes the same row behind the dataset's back. Leaving the record
        // makes the dataset post its edit, and that post now meets a conflict.
        other->Execute(QStringLiteral("UPDATE emp SET fio = 'Чужое' WHERE id = %1")
                           .arg(m_emp->FieldByName(QStringLiteral("id"))->AsInteger()));
        const int here = m_emp->RecNo();
        const QRect first = view.visualRect(model.index(0, 1));
        // The view tries to go to row 0, which starts the post. When it fails, the model has to
        // bring the view's current row back, or view and dataset would point at different records.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(m_emp->RecNo(), here);
        QCOMPARE(m_emp->State(), TDataSetState::dsEdit);
        QCOMPARE(view.currentIndex().row(), here - 1);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(
            reports.all().at(0).Description, QStringLiteral("Ошибка перехода к другой записи!"));
        // Drops the unposted edit, so that teardown does not begin with a change that cannot be
        // posted.
        m_emp->Cancel();
    }

    // Saves a picture of the grid to the temporary directory for a person to look at. The test
    // itself checks only that the picture exists and could be written; the backend name in the
    // file name keeps the backends from overwriting each other.
    void looksFinished()
    {
        QTableView view;
        TKDataSetModel model(m_emp.get());
        view.setModel(&model);
        model.SetSelectionModel(view.selectionModel());
        view.resize(820, 190);
        view.horizontalHeader()->setStretchLastSection(true);
        view.resizeColumnsToContents();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        m_emp->SetRecNo(2);
        const QImage image = view.grab().toImage();
        QVERIFY(!image.isNull());
        const QString file = QDir::temp().filePath(
            QStringLiteral("kadrix-datasetmodel-%1.png").arg(backendName(currentBackend())));
        QVERIFY(image.save(file));
    }

    void worksWithoutTheDatabase()
    {
        // display reads only the dataset's memory: unbound and disconnected, the grid still works
        TKDataSetModel model(m_emp.get());
        // Both queries are unbound before the connection closes, so they keep their loaded rows.
        // The team name below shows that the lookup too works from memory.
        m_emp->SetConnection(nullptr);
        m_teams->SetConnection(nullptr);
        m_conn->Close();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.data(model.index(3, 1)).toString(), QStringLiteral("Ёлкина Жанна"));
        QCOMPARE(model.data(model.index(0, 4)).toString(), QStringLiteral("Участок №1"));
        // out of range asks are empty, not a crash
        QVERIFY(!model.data(model.index(10, 1)).isValid());
    }

    void manyRows()
    {
        // a larger dataset through the model: counts and a far row, no per-cell database work
        m_conn->BeginTrans();
        // Adds ids 100 to 5099, which is 5000 rows and makes 5004 with those of init(). One
        // transaction around the loop avoids a commit for each row.
        for (int i = 100; i < 5100; ++i)
            m_conn->Execute(QStringLiteral("INSERT INTO emp (id, fio, salary) VALUES (?, ?, ?)"),
                30, { i, QStringLiteral("Сотрудник %1").arg(i), i * 1.5 });
        m_conn->CommitTrans();
        m_emp->Requery();
        TKDataSetModel model(m_emp.get());
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // the first rows at once, the rest appended as it is read
        QVERIFY(m_emp->Reading());
        // While the read is unfinished the model reports only the rows already loaded, not the
        // final total.
        QCOMPARE(model.rowCount(), m_emp->LoadedRecordCount());
        QVERIFY(model.rowCount() < 5004);
        m_emp->ReadAll();
        QCOMPARE(model.rowCount(), 5004);
        QCOMPARE(model.data(model.index(5003, 1)).toString(), QStringLiteral("Сотрудник 5099"));
        // The last id is 5099, and 5099 * 1.5 = 7648.5. Its calculated number is 5004, the
        // position, since ids 5 to 99 do not exist.
        QCOMPARE(model.data(model.index(5003, 2)).toString(), QStringLiteral("7 648,50"));
        QCOMPARE(model.data(model.index(5003, 5)).toString(), QStringLiteral("5004"));
        m_emp->SetFilter(QStringLiteral("fio LIKE '*99'"));
        m_emp->SetFiltered(true);
        // The star matches any beginning, so the names ending in 99 stay: 199, 299 and so on up to
        // 5099, which is 50.
        QCOMPARE(model.rowCount(), 50);
    }

    // Given a read in progress behind a view, the rows read after the first screens reach the
    // model a batch at a time; any other change brings the model up to every row read first, so
    // that a view row and a dataset record stay the same one.
    void appendedRowsCatchUpBeforeOtherChanges()
    {
        constexpr int kRows = 500004; // with the four of init()
        // Ids 100 to 500099 are 500000 rows. So many are needed for the read to be still running
        // when the steps below interrupt it.
        addMany(100, kRows + 95);
        QTableView view;
        TKDataSetModel model(m_emp.get());
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        model.SetSelectionModel(view.selectionModel());
        view.resize(900, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // a read from the start, until it has rows the model does not show yet
        const auto readNotShown = [&] {
            m_emp->Requery();
            // Handling events lets the read go on. The loop stops as soon as more records are
            // loaded than shown, or when the read ends; the return value tells these apart, so a
            // read that finished too early fails the caller's QVERIFY.
            while (m_emp->Reading() && model.rowCount() == m_emp->LoadedRecordCount())
                QCoreApplication::processEvents();
            return m_emp->Reading() && model.rowCount() < m_emp->LoadedRecordCount();
        };

        // the cursor moves onto a record the view has no row for yet
        QVERIFY(readNotShown());
        // The last loaded record lies beyond the model's rows at this moment, so moving to it
        // forces the model to catch up first.
        const int far = m_emp->LoadedRecordCount();
        m_emp->SetRecNo(far);
        QCOMPARE(model.rowCount(), m_emp->LoadedRecordCount());
        QCOMPARE(view.currentIndex().row(), far - 1);

        // a click on the row above it, while more rows wait to be shown
        QVERIFY(readNotShown());
        // The record number survives Requery(), so row far - 2 lies just above the current row and
        // should be within the visible part.
        QCOMPARE(m_emp->RecNo(), far);
        const QRect above = view.visualRect(model.index(far - 2, 1));
        QVERIFY(view.viewport()->rect().contains(above.center()));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, above.center());
        QCOMPARE(m_emp->RecNo(), far - 1);
        const QString clicked = m_emp->FieldByName(QStringLiteral("fio"))->AsString();
        // Row far - 2 must be record far - 1. If the waiting rows were added out of step, the text
        // in the view and the field in the dataset would differ.
        QCOMPARE(model.data(model.index(far - 2, 1)).toString(), clicked);

        // a deletion while rows wait to be shown takes the row the view shows
        QVERIFY(readNotShown());
        QCOMPARE(m_emp->RecNo(), far - 1);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        m_emp->Delete();
        const int shownAfterDeletion = model.rowCount();
        // The deletion first brought the waiting rows into the model and then removed one, so both
        // counts agree even though the read goes on.
        QCOMPARE(shownAfterDeletion, m_emp->LoadedRecordCount());
        QCOMPARE(view.currentIndex().row(), m_emp->RecNo() - 1);
        QVERIFY(model.data(model.index(far - 2, 1)).toString() != clicked);

        // the rest is shown once every row is read, appended in order
        const int appendedBefore = int(inserted.size());
        // qWaitFor keeps the event loop running, which the read needs, and gives up after 60
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return !m_emp->Reading(); }, 60000));
        QCOMPARE(model.rowCount(), kRows - 1);
        QCOMPARE(model.data(model.index(kRows - 2, 1)).toString(),
            QStringLiteral("Сотрудник %1").arg(kRows + 95));
        // Holds the row at which the next batch must start. If 1000 rows are shown and a batch
        // announces 1000 to 1255, the following one must begin at 1256; a gap or an overlap fails
        // with both numbers.
        int next = shownAfterDeletion;
        for (int i = appendedBefore; i < inserted.size(); ++i) {
            const QList<QVariant> &args = inserted.at(i);
            if (args.at(1).toInt() != next)
                QFAIL(qPrintable(QStringLiteral("rows %1.. announced after %2..")
                                     .arg(args.at(1).toInt())
                                     .arg(next)));
            next = args.at(2).toInt() + 1;
        }
        // The last batch must end at the final row, so the announced ranges together account for
        // all the rows added after the deletion.
        QCOMPARE(next, kRows - 1);
    }
};

KADRIX_DB_TEST_MAIN(TestDataSetModel)
#include "tst_datasetmodel.moc"
