// Status texts over a real table: the record and state texts in panels and in the single line,
// following the dataset through scrolling, editing, inserting, deleting and closing, and the
// filter's description in its panel or at the end of the line.

#include "GridTestKit.h"

#include "KDbStatus.h"
#include "KField.h"
#include "KStatusBar.h"

using KTest::kMarkRecords;
using KTest::TTextFilter;

namespace {

// The panels of the data windows.
std::unique_ptr<TKStatusBar> windowStatusBar(int panels = 3)
{
    // The number passed in decides the bar's mode. A count of 2 gives the first two panels with
    // their texts, and 0 adds none, which leaves the bar in the single-line mode that singleLine
    // checks through simplePanel. The third panel gets no text, so it reads as an empty string
    // until a filter status writes to it.
    auto bar = std::make_unique<TKStatusBar>();
    if (panels > 0)
        bar->addPanel(160, QStringLiteral("Нет данных"));
    if (panels > 1)
        bar->addPanel(160, QStringLiteral("Набор данных закрыт"));
    if (panels > 2)
        bar->addPanel(0);
    return bar;
}

// With these three flags the record text takes its longest form, such as "Запись: 4 из 25".
// Dropping the captions flag shortens it to "4:25", as the rows of panelTexts show.
const TKDSOptions kWindowOptions
    = TKDSOption::soRecordCount | TKDSOption::soRecordNum | TKDSOption::soShowCaptions;

} // namespace

// The database and the connection serve the whole class, while the table is rebuilt for each test
// and data row. That matters because followsTheDataSet adds and deletes rows, and the other tests
// count on 25 records.
class TestDbStatus : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // The members are declared as database, connection, table. C++ destroys them in reverse, so
    // even without the cleanup slots the table goes before its connection and the connection
    // before its database.
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKTable> m_table;

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
    }

    void cleanupTestCase()
    {
        m_conn.reset();
        m_db.reset();
    }

    void init()
    {
        // The old table is dropped here and not after the test, so a test that stopped at a failed
        // check leaves no rows behind for the next one. IF EXISTS covers the first run, when there
        // is no table yet.
        m_conn->Execute(QStringLiteral("DROP TABLE IF EXISTS marks"));
        KTest::CreateMarksTable(*m_conn);
        m_table = KTest::OpenMarksTable(*m_conn);
    }

    // This runs after a failed test too, and lets go of the table before the next init drops it
    // from the database. followsTheDataSet has already reset the pointer by then, and a second
    // reset of an empty pointer does nothing.
    void cleanup() { m_table.reset(); }

    void panelTexts_data()
    {
        // The flags travel through the data table as a plain int and are turned back into
        // TKDSOptions in the test. The rows vary the count, number and caption flags; only the
        // record text follows them, while the state panel reads "Просмотр" for each open dataset.
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("dataset"); // open, closed or none
        QTest::addColumn<QString>("recordPanel");
        QTest::addColumn<QString>("statePanel");
        const int count = int(TKDSOption::soRecordCount);
        const int number = int(TKDSOption::soRecordNum);
        const int captions = int(TKDSOption::soShowCaptions);
        QTest::newRow("window layout on the 4th of 25") << (count | number | captions) << "open"
                                                        << "Запись: 4 из 25"
                                                        << "Просмотр";
        QTest::newRow("window layout, closed") << (count | number | captions) << "closed"
                                               << "Нет данных"
                                               << "Набор данных закрыт";
        QTest::newRow("window layout, no dataset") << (count | number | captions) << "none"
                                                   << "Нет данных"
                                                   << "Набор данных закрыт";
        QTest::newRow("number and count without captions") << (count | number) << "open"
                                                           << "4:25"
                                                           << "Просмотр";
        QTest::newRow("count with captions") << (count | captions) << "open"
                                             << "Всего записей: 25"
                                             << "Просмотр";
        QTest::newRow("count alone") << count << "open"
                                     << "25"
                                     << "Просмотр";
        QTest::newRow("number with captions") << (number | captions) << "open"
                                              << "Запись: 4"
                                              << "Просмотр";
        QTest::newRow("number alone") << number << "open"
                                      << "4"
                                      << "Просмотр";
        // Captions alone leave no number to put in the text, so the record panel reads "Нет
        // данных" although the dataset is open, and the state panel still tells the true state.
        QTest::newRow("neither") << captions << "open"
                                 << "Нет данных"
                                 << "Просмотр";
    }

    void panelTexts()
    {
        QFETCH(int, options);
        QFETCH(QString, dataset);
        QFETCH(QString, recordPanel);
        QFETCH(QString, statePanel);
        auto bar = windowStatusBar();
        TKDbStatus status;
        // The defaults are checked on a fresh object because the rest of the test leans on them:
        // the panel indexes are not set here, so the record text is expected in panel 0 and the
        // state in panel 1.
        QCOMPARE(status.Options(), TKDSOption::soRecordCount | TKDSOption::soShowCaptions);
        QCOMPARE(status.Panel_RecNum(), 0);
        QCOMPARE(status.Panel_DbState(), 1);
        status.SetOptions(TKDSOptions(options));
        // The position is set before the status knows the table, so the number 4 has to be read on
        // connecting and cannot come from a move. For "none" the table stays open but is not
        // handed over, which tests the missing dataset by itself.
        m_table->SetRecNo(4);
        if (dataset == QLatin1String("closed"))
            m_table->Close();
        if (dataset != QLatin1String("none"))
            status.SetDataSet(m_table.get());
        status.SetStatusBar(bar.get());
        QCOMPARE(bar->panelText(0), recordPanel);
        QCOMPARE(bar->panelText(1), statePanel);
        QCOMPARE(bar->panelText(2), QString()); // not the plain status's panel
    }

    void followsTheDataSet()
    {
        auto bar = windowStatusBar();
        TKDbStatus status;
        status.SetOptions(kWindowOptions);
        // The bar is attached before the dataset here, the reverse of panelTexts, so both orders
        // of connection are covered. From this point no UpdateStatus is called until the end: each
        // new text has to come from the dataset's own notifications.
        status.SetStatusBar(bar.get());
        status.SetDataSet(m_table.get());
        QCOMPARE(bar->panelText(0), QStringLiteral("Запись: 1 из 25"));
        m_table->MoveBy(9);
        QCOMPARE(bar->panelText(0), QStringLiteral("Запись: 10 из 25"));
        m_table->Last();
        QCOMPARE(bar->panelText(0), QStringLiteral("Запись: 25 из 25"));
        m_table->Edit();
        QCOMPARE(bar->panelText(1), QStringLiteral("Редактирование"));
        m_table->Cancel();
        QCOMPARE(bar->panelText(1), QStringLiteral("Просмотр"));
        m_table->Append();
        QCOMPARE(bar->panelText(1), QStringLiteral("Новая запись"));
        // The new row becomes the current and the last one on posting, so number and count rise
        // together to "26 из 26". Deleting the first row then brings the count back to 25 and
        // leaves the cursor on position 1.
        m_table->FieldByName(QStringLiteral("id"))->SetAsInteger(26);
        m_table->Post();
        QCOMPARE(bar->panelText(0), QStringLiteral("Запись: 26 из 26"));
        QCOMPARE(bar->panelText(1), QStringLiteral("Просмотр"));
        m_table->First();
        m_table->Delete();
        QCOMPARE(bar->panelText(0), QStringLiteral("Запись: 1 из 25"));
        // The count follows the filter: 4 of the 25 rows pass, so the text is "1 из 4". Closing
        // and opening again keeps the filter, and the same text returns.
        m_table->SetFilter(QStringLiteral("font_style >= 1"));
        m_table->SetFiltered(true);
        QCOMPARE(bar->panelText(0), QStringLiteral("Запись: 1 из 4"));
        m_table->Close();
        QCOMPARE(bar->panelText(0), QStringLiteral("Нет данных"));
        QCOMPARE(bar->panelText(1), QStringLiteral("Набор данных закрыт"));
        m_table->Open();
        QCOMPARE(bar->panelText(0), QStringLiteral("Запись: 1 из 4"));
        // The table is destroyed while the status still refers to it. The status has to drop its
        // pointer and show the texts of a missing dataset; the bar is then destroyed the same way,
        // and an update with neither of them must do no harm.
        m_table.reset();
        QVERIFY(!status.DataSet());
        QCOMPARE(bar->panelText(0), QStringLiteral("Нет данных"));
        QCOMPARE(bar->panelText(1), QStringLiteral("Набор данных закрыт"));
        bar.reset();
        QVERIFY(!status.StatusBar());
        status.UpdateStatus(); // nothing left to write to
    }

    void panelIndexes_data()
    {
        QTest::addColumn<int>("recNum");
        QTest::addColumn<int>("dbState");
        QTest::addColumn<QStringList>("panels");
        // A panel that no text is sent to keeps the text windowStatusBar gave it. That is why a
        // hidden or out-of-range index shows as "Нет данных" in panel 0 or "Набор данных закрыт"
        // in panel 1.
        QTest::newRow("swapped") << 1 << 0 << QStringList { "Просмотр", "Запись: 7 из 25" };
        QTest::newRow("record text hidden") << -1 << 1 << QStringList { "Нет данных", "Просмотр" };
        QTest::newRow("state hidden")
            << 0 << -1 << QStringList { "Запись: 7 из 25", "Набор данных закрыт" };
        QTest::newRow("past the last panel: nothing")
            << 5 << 7 << QStringList { "Нет данных", "Набор данных закрыт" };
        // Both texts go to panel 1, and the state is the one left there, so the record text is
        // written first and then replaced. Panel 0 is not touched.
        QTest::newRow("both into one panel: the state last")
            << 1 << 1 << QStringList { "Нет данных", "Просмотр" };
    }

    void panelIndexes()
    {
        QFETCH(int, recNum);
        QFETCH(int, dbState);
        QFETCH(QStringList, panels);
        auto bar = windowStatusBar(2);
        TKDbStatus status;
        status.SetOptions(kWindowOptions);
        // The indexes must be in place before the dataset and the bar are joined. With the default
        // indexes the joining would already write into panels 0 and 1, and a panel expected to
        // keep its first text would show a leftover.
        status.SetPanel_RecNum(recNum);
        status.SetPanel_DbState(dbState);
        m_table->SetRecNo(7);
        status.SetDataSet(m_table.get());
        status.SetStatusBar(bar.get());
        QCOMPARE((QStringList { bar->panelText(0), bar->panelText(1) }), panels);
    }

    void singleLine_data()
    {
        QTest::addColumn<int>("recNum");
        QTest::addColumn<int>("dbState");
        QTest::addColumn<int>("filterPanel");
        QTest::addColumn<bool>("filterActive");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("line");
        const QString both = QStringLiteral("Запись: 7 из 25; Режим: \"Просмотр\"");
        // In the single line the indexes give the order and not a place: 0 and 1 put the record
        // text first, 1 and 0 the state first. A negative index leaves the text out, together with
        // its separator.
        QTest::newRow("record first") << 0 << 1 << -1 << false << true << both;
        QTest::newRow("state first")
            << 1 << 0 << -1 << false << true << "Режим: \"Просмотр\"; Запись: 7 из 25";
        // The state gets its caption and quotes, as in Режим: "Просмотр", only beside a record
        // text. Alone it is the bare word, while the record text keeps its caption even when it
        // stands alone.
        QTest::newRow("state alone, without caption")
            << -1 << 1 << -1 << false << true << "Просмотр";
        QTest::newRow("record alone, with caption")
            << 0 << -1 << -1 << false << true << "Запись: 7 из 25";
        QTest::newRow("nothing") << -1 << -1 << -1 << false << true << "";
        QTest::newRow("closed") << 0 << 1 << -1 << false << false
                                << "Нет данных; Режим: \"Набор данных закрыт\"";
        QTest::newRow("with the filter")
            << 0 << 1 << 2 << true << true << both + "; Фамилия: \"Ив*\"";
        QTest::newRow("filter inactive") << 0 << 1 << 2 << false << true << both;
        QTest::newRow("filter not shown") << 0 << 1 << -1 << true << true << both;
        QTest::newRow("filter alone: no separator")
            << -1 << -1 << 2 << true << true << "Фамилия: \"Ив*\"";
    }

    void singleLine()
    {
        QFETCH(int, recNum);
        QFETCH(int, dbState);
        QFETCH(int, filterPanel);
        QFETCH(bool, filterActive);
        QFETCH(bool, open);
        QFETCH(QString, line);
        auto bar = windowStatusBar(0);
        QVERIFY(bar->simplePanel());
        // The filter is a local declared ahead of the status, so it is destroyed after it and the
        // status holds a live pointer throughout the test.
        TTextFilter filter(QStringLiteral("Фамилия: \"Ив*\""));
        filter.active = filterActive;
        TKDbFilterStatus status;
        QCOMPARE(status.Panel_DbFilter(), 2);
        // in the single line the record text always carries its caption
        status.SetOptions(TKDSOption::soRecordCount | TKDSOption::soRecordNum);
        status.SetKDbFilter(&filter);
        // The three indexes are set while no bar is attached. On a single-line bar
        // SetPanel_DbFilter may store another index than the one asked for, which
        // filterIndexInSingleLineGoesLast tests on its own.
        status.SetPanel_RecNum(recNum);
        status.SetPanel_DbState(dbState);
        status.SetPanel_DbFilter(filterPanel);
        m_table->SetRecNo(7);
        if (!open)
            m_table->Close();
        status.SetDataSet(m_table.get());
        status.SetStatusBar(bar.get());
        QCOMPARE(bar->simpleText(), line);
    }

    void filterIndexInSingleLineGoesLast_data()
    {
        QTest::addColumn<int>("recNum");
        QTest::addColumn<int>("dbState");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("result");
        // The stored index is one above the larger of the other two: with 0 and 3 asking for 1
        // gives 4, and with 2 and -1 asking for 0 gives 3. A negative index means the filter is
        // not shown and is kept as it is.
        QTest::newRow("after both") << 0 << 3 << 1 << 4;
        QTest::newRow("after the record text") << 2 << -1 << 0 << 3;
        QTest::newRow("negative stays") << 0 << 1 << -1 << -1;
    }

    void filterIndexInSingleLineGoesLast()
    {
        QFETCH(int, recNum);
        QFETCH(int, dbState);
        QFETCH(int, asked);
        QFETCH(int, result);
        auto simple = windowStatusBar(0);
        TKDbFilterStatus status;
        status.SetPanel_RecNum(recNum);
        status.SetPanel_DbState(dbState);
        // The bar comes before the filter index because the setter looks at the bar's mode when it
        // is called. The second half therefore sets the same index again after changing to a bar
        // with panels.
        status.SetStatusBar(simple.get());
        status.SetPanel_DbFilter(asked);
        QCOMPARE(status.Panel_DbFilter(), result);
        // with panels the index is taken as it is
        auto panels = windowStatusBar();
        status.SetStatusBar(panels.get());
        status.SetPanel_DbFilter(asked);
        QCOMPARE(status.Panel_DbFilter(), asked);
    }

    void filterPanel()
    {
        auto bar = windowStatusBar();
        // The filter sits in a unique_ptr so that it can be destroyed halfway through, while the
        // status still refers to it. After that the status must have no filter, no filter text and
        // an empty third panel.
        auto filter = std::make_unique<TTextFilter>(QStringLiteral("Статус: Работает"));
        TKDbFilterStatus status;
        status.SetOptions(kWindowOptions);
        status.SetKDbFilter(filter.get());
        status.SetDataSet(m_table.get());
        status.SetStatusBar(bar.get());
        QCOMPARE(bar->panelText(0), QStringLiteral("Запись: 1 из 25"));
        QCOMPARE(bar->panelText(2), QStringLiteral("Статус: Работает"));
        // The change of the flag is followed by an explicit UpdateStatus, which empties the panel.
        // When the filter is switched on again there is no such call: the reload of the table has
        // to bring the text back.
        filter->active = false;
        status.UpdateStatus();
        QCOMPARE(bar->panelText(2), QString());
        filter->active = true;
        m_table->Requery(); // a reload shows the filter again
        QCOMPARE(bar->panelText(2), QStringLiteral("Статус: Работает"));
        filter.reset();
        QVERIFY(!status.KDbFilter());
        QCOMPARE(bar->panelText(2), QString());
        QCOMPARE(status.FilterText(), QString());
    }
};

KADRIX_DB_TEST_MAIN(TestDbStatus)
#include "tst_dbstatus.moc"
