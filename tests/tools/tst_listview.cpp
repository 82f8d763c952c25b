// The sortable report list and the list operations: the comparison rules (numbers, the first
// comma, captions as the tie-break, Russian order without case), header clicks by the mouse,
// the sort column's limits, owner sorting, the layout file, and moving, swapping, finding and
// gathering ticked rows.

#include "TestSupport.h"

#include "AppHelpers.h"
#include "BaseTemplate.h"
#include "Exceptions.h"
#include "FormStorage.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "SysUtils.h"

#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

namespace {

class TFormListProbe : public TBaseTemplate
{
    Q_OBJECT
public:
    using TBaseTemplate::TBaseTemplate;
};

// The captions of the rows in their order.
QStringList captions(const QTreeWidget &list)
{
    QStringList result;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        result << list.topLevelItem(i)->text(0);
    return result;
}

// Column k of every row ("-" where a row has no such sub-item).
QStringList column(const QTreeWidget &list, int k)
{
    QStringList result;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list.topLevelItem(i);
        result << (row->columnCount() > k ? row->text(k) : QStringLiteral("-"));
    }
    return result;
}

// A list of four columns, shown, with its header laid out.
std::unique_ptr<TKSortListView> shownList()
{
    auto list = std::make_unique<TKSortListView>();
    list->setHeaderLabels({ QStringLiteral("Имя"), QStringLiteral("Количество"),
        QStringLiteral("Город"), QStringLiteral("Примечание") });
    list->resize(600, 300);
    list->show();
    if (!QTest::qWaitForWindowExposed(list.get()))
        return nullptr;
    return list;
}

// A left click in the middle of the header section, as a person does.
void clickHeader(TKSortListView *list, int section)
{
    QHeaderView *header = list->header();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
        header->viewport()->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

QString errorOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const EKadrixException &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(GetLayoutFileName()); }

    // ---- comparison ----------------------------------------------------------------------------

    void compareTexts_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("9 before 10") << "9"
                                     << "10" << -1;
        QTest::newRow("10 after 9") << "10"
                                    << "9" << 1;
        QTest::newRow("comma as decimal point") << "1,5"
                                                << "1.25" << 1;
        QTest::newRow("point as decimal point") << "1.25"
                                                << "1,5" << -1;
        QTest::newRow("equal numbers written apart") << "2,50"
                                                     << "2.5" << 0;
        QTest::newRow("exponent") << "1e3"
                                  << "999" << 1;
        QTest::newRow("negative") << "-3"
                                  << "-20" << 1;
        QTest::newRow("number and text compare as texts") << "10 шт"
                                                          << "9" << -1;
        // As texts the separator comes before a digit; read with both commas as points it
        // would be the greater number 1.0005.
        QTest::newRow("only the first comma becomes a point") << "1,000,5"
                                                              << "1,0001" << -1;
        QTest::newRow("empty text is not a number") << ""
                                                    << "0" << -1;
        QTest::newRow("letter case ignored") << "Ёлка"
                                             << "ёлка" << 0;
        QTest::newRow("Latin case ignored") << "abc"
                                            << "ABC" << 0;
        QTest::newRow("е before ё") << "еда"
                                    << "ёж" << -1;
        QTest::newRow("ё before ж") << "ёж"
                                    << "жук" << -1;
        QTest::newRow("я last of Cyrillic") << "ящик"
                                            << "юла" << 1;
    }

    void compareTexts()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        TKSortListView list;
        QCOMPARE(list.CompareTexts(a, b), result);
        QCOMPARE(list.CompareTexts(b, a), -result);
    }

    void createdAsAReportList()
    {
        TKSortListView list;
        QCOMPARE(list.SortColumn(), 0);
        QCOMPARE(list.SortDirection(), sdAscending);
        QVERIFY(!list.rootIsDecorated());
        QCOMPARE(list.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!list.isSortingEnabled()); // the list sorts itself
    }

    // ---- header clicks
    // ---------------------------------------------------------------------------

    void headerClicksSortAndFlip()
    {
        auto list = shownList();
        QVERIFY(list);
        list->SetSortColumn(-1);
        list->AddItem(QStringLiteral("Б"), { QStringLiteral("10"), QStringLiteral("Тула") });
        list->AddItem(QStringLiteral("А"), { QStringLiteral("9"), QStringLiteral("Омск") });
        list->AddItem(QStringLiteral("В"), { QStringLiteral("1,5"), QStringLiteral("Ёлкино") });
        list->AddItem(QStringLiteral("Г"), { QStringLiteral("1.25"), QStringLiteral("Елец") });
        QList<int> clicked;
        list->OnColumnClick = [&](TKSortListView *, int c) { clicked << c; };

        clickHeader(list.get(), 1);
        QCOMPARE(list->SortColumn(), 1);
        QCOMPARE(list->SortDirection(), sdAscending);
        QCOMPARE(column(*list, 1), (QStringList { "1.25", "1,5", "9", "10" }));
        QCOMPARE(list->header()->sortIndicatorSection(), 1);
        QCOMPARE(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);

        clickHeader(list.get(), 1);
        QCOMPARE(list->SortDirection(), sdDescending);
        QCOMPARE(column(*list, 1), (QStringList { "10", "9", "1,5", "1.25" }));
        QCOMPARE(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);

        // Another column: ascending again, Russian order with ё after е.
        clickHeader(list.get(), 2);
        QCOMPARE(list->SortColumn(), 2);
        QCOMPARE(list->SortDirection(), sdAscending);
        QCOMPARE(column(*list, 2), (QStringList { "Елец", "Ёлкино", "Омск", "Тула" }));
        QCOMPARE(clicked, (QList<int> { 1, 1, 2 }));

        clickHeader(list.get(), 0);
        QCOMPARE(captions(*list), (QStringList { "А", "Б", "В", "Г" }));
    }

    void headerClickWithoutSortingOnlyTellsTheOwner()
    {
        auto list = shownList();
        QVERIFY(list);
        list->SetSortColumn(-1);
        list->SetSortOnHeaderClick(false);
        list->AddItem(QStringLiteral("Б"), { QStringLiteral("2") });
        list->AddItem(QStringLiteral("А"), { QStringLiteral("1") });
        int clicked = -2;
        list->OnColumnClick = [&](TKSortListView *, int c) { clicked = c; };
        clickHeader(list.get(), 1);
        QCOMPARE(clicked, 1);
        QCOMPARE(list->SortColumn(), -1);
        QCOMPARE(captions(*list), (QStringList { "Б", "А" }));
        QVERIFY(!list->header()->isSortIndicatorShown());
    }

    // ---- rows by the rule
    // --------------------------------------------------------------------------

    void missingSubItemAndTiesCompareCaptions()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя", "Количество", "Город", "Примечание" });
        list.SetSortColumn(-1);
        list.AddItem(QStringLiteral("Д"), { "1", "2", "ж" });
        list.AddItem(QStringLiteral("Б"), { "1", "2" }); // no third sub-item
        list.AddItem(QStringLiteral("Г"), { "1", "2", "а" });
        list.AddItem(QStringLiteral("В"), { "1", "2", "а" }); // equal: caption decides
        list.SetSortColumn(3);
        // Б has no third sub-item: it is compared with every row by its caption.
        QCOMPARE(captions(list), (QStringList { "Б", "В", "Г", "Д" }));
        list.SetSortDirection(sdDescending);
        QCOMPARE(captions(list), (QStringList { "Д", "Г", "В", "Б" }));
    }

    void equalValuesAreOrderedByCaption()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя", "Количество" });
        list.SetSortColumn(-1);
        for (const char *name : { "Яковлев", "Антонов", "Ёлкин", "Борисов" })
            list.AddItem(QString::fromUtf8(name), { QStringLiteral("5") });
        list.AddItem(QStringLiteral("Волков"), { QStringLiteral("4") });
        list.SetSortColumn(1);
        QCOMPARE(
            captions(list), (QStringList { "Волков", "Антонов", "Борисов", "Ёлкин", "Яковлев" }));
    }

    void onCompareHasTheLastWord()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя", "Количество" });
        list.SetSortColumn(-1);
        list.AddItem(QStringLiteral("А"), { "1" });
        list.AddItem(QStringLiteral("Б"), { "2" });
        list.AddItem(QStringLiteral("В"), { "3" });
        int data = -5;
        list.OnCompare
            = [&](TKSortListView *, QTreeWidgetItem *, QTreeWidgetItem *, int d, int &compare) {
                  data = d;
                  compare = -compare;
              };
        list.SetSortColumn(1);
        QCOMPARE(data, 1);
        QCOMPARE(captions(list), (QStringList { "В", "Б", "А" }));
    }

    void sortColumnOutsideTheColumnsIsRefused_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("below -1") << -2;
        QTest::newRow("the column count") << 2;
        QTest::newRow("far past") << 40;
    }

    void sortColumnOutsideTheColumnsIsRefused()
    {
        QFETCH(int, value);
        TKSortListView list;
        list.setHeaderLabels({ "Имя", "Количество" });
        list.SetSortColumn(1);
        QCOMPARE(errorOf([&] { list.SetSortColumn(value); }),
            QStringLiteral("Некорректное занчение номера столбца сортировки (%1)").arg(value));
        QCOMPARE(list.SortColumn(), 1);
        list.SetSortColumn(-1); // no sorting is allowed
        QCOMPARE(list.SortColumn(), -1);
    }

    void sortHoldsTheBusyCounterAndKeepsTheSelection()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя" });
        list.SetSortColumn(-1);
        list.AddItem(QStringLiteral("В"));
        QTreeWidgetItem *b = list.AddItem(QStringLiteral("Б"));
        list.AddItem(QStringLiteral("А"));
        list.SetSelected(b);
        int waitSeen = 0;
        list.OnCompare = [&](TKSortListView *, QTreeWidgetItem *, QTreeWidgetItem *, int, int &) {
            waitSeen = std::max(waitSeen, WaitCount());
        };
        QVERIFY(list.Sort()); // -1: nothing to sort
        list.SetSortColumn(0);
        QCOMPARE(waitSeen, 1);
        QCOMPARE(WaitCount(), 0);
        QCOMPARE(captions(list), (QStringList { "А", "Б", "В" }));
        QCOMPARE(list.Selected(), b);
        QCOMPARE(list.currentItem(), b);
    }

    void ownerDataListsAreSortedByTheirOwner()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя", "Количество" });
        list.SetOwnerData(true);
        QVERIFY(!list.Sort());
        int column = -5;
        TSortDirection direction = sdAscending;
        list.OnOwnerSort = [&](TKSortListView *, int c, TSortDirection d) {
            column = c;
            direction = d;
        };
        list.SetSortColumn(1);
        list.SetSortDirection(sdDescending);
        QVERIFY(list.Sort());
        QCOMPARE(column, 1);
        QCOMPARE(direction, sdDescending);
    }

    void layoutFileKeepsSortGridLinesAndWidths()
    {
        auto form = MakeForm<TFormListProbe>();
        auto *list = new TKSortListView(form.get());
        list->setObjectName(QStringLiteral("ListView"));
        list->setHeaderLabels({ "Имя", "Количество", "Город" });
        list->SetSortColumn(2);
        list->SetSortDirection(sdDescending);
        list->SetGridLines(true);
        list->setColumnWidth(0, 140);
        SaveListView(form.get(), list, true);

        auto *other = new TKSortListView(form.get());
        other->setObjectName(QStringLiteral("ListView"));
        other->setHeaderLabels({ "Имя", "Количество", "Город" });
        RestoreListView(form.get(), other, true);
        QCOMPARE(other->SortColumn(), 2);
        QCOMPARE(other->SortDirection(), sdDescending);
        QVERIFY(other->GridLines());
        QCOMPARE(other->columnWidth(0), 140);

        // No sorting is kept as well.
        list->SetSortColumn(-1);
        SaveListView(form.get(), list, true);
        RestoreListView(form.get(), other, true);
        QCOMPARE(other->SortColumn(), -1);
    }

    void layoutFileWithAWrongSortColumnKeepsTheList()
    {
        auto form = MakeForm<TFormListProbe>();
        QFile file(GetLayoutFileName());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[TFormListProbe]\nListView.SortType=9,1\n");
        file.close();
        auto *list = new TKSortListView(form.get());
        list->setObjectName(QStringLiteral("ListView"));
        list->setHeaderLabels({ "Имя", "Количество" });
        list->SetSortColumn(1);
        RestoreListView(form.get(), list, true);
        QCOMPARE(list->SortColumn(), 1);
        QCOMPARE(list->SortDirection(), sdAscending);
    }

    // ---- list operations ------------------------------------------------------------------------

    void gatherCheckedToTop()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя" });
        list.SetSortColumn(-1);
        list.SetCheckBoxes(true);
        for (const char *name : { "A", "B", "C", "D", "E" })
            list.AddItem(QString::fromLatin1(name));
        for (int i : { 0, 2, 4 })
            list.SetChecked(list.Item(i), true);
        QTreeWidgetItem *b = list.Item(1);
        list.SetSelected(b);
        GatherCheckedToTop(&list);
        QCOMPARE(captions(list), (QStringList { "A", "C", "E", "B", "D" }));
        QCOMPARE(list.Selected(), b);
        QVERIFY(list.Checked(list.Item(2)));
        QVERIFY(!list.Checked(list.Item(3)));

        // Already gathered: nothing moves.
        GatherCheckedToTop(&list);
        QCOMPARE(captions(list), (QStringList { "A", "C", "E", "B", "D" }));
    }

    void moveSelectedUpAndDown()
    {
        auto list = shownList();
        QVERIFY(list);
        list->SetSortColumn(-1);
        list->SetCheckBoxes(true);
        for (int i = 0; i < 3; ++i)
            list->AddItem(QStringLiteral("Строка %1").arg(i), { QString::number(i) }, 100 + i);
        QTreeWidgetItem *last = list->Item(2);
        list->SetChecked(last, true);

        MoveSelectedUp(list.get()); // nothing selected
        QCOMPARE(column(*list, 1), (QStringList { "0", "1", "2" }));

        list->SetSelected(last);
        MoveSelectedDown(list.get()); // the last row stays
        QCOMPARE(column(*list, 1), (QStringList { "0", "1", "2" }));
        MoveSelectedUp(list.get());
        QCOMPARE(column(*list, 1), (QStringList { "0", "2", "1" }));
        QCOMPARE(list->Selected(), last);
        QCOMPARE(ItemKey(list->Item(1)), 102);
        QVERIFY(list->Checked(list->Item(1)));
        MoveSelectedUp(list.get());
        MoveSelectedUp(list.get()); // the first row stays
        QCOMPARE(column(*list, 1), (QStringList { "2", "0", "1" }));
        MoveSelectedDown(list.get());
        QCOMPARE(column(*list, 1), (QStringList { "0", "2", "1" }));
        QCOMPARE(list->Selected(), last);
    }

    void moveItemToAndSwap()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя" });
        list.SetSortColumn(-1);
        for (const char *name : { "A", "B", "C", "D" })
            list.AddItem(QString::fromLatin1(name));
        QTreeWidgetItem *a = list.Item(0);
        QCOMPARE(MoveItemTo(&list, a, 3), a); // from above: it lands before D, at 2
        QCOMPARE(captions(list), (QStringList { "B", "C", "A", "D" }));
        QCOMPARE(MoveItemTo(&list, list.Item(3), 0)->text(0), QStringLiteral("D"));
        QCOMPARE(captions(list), (QStringList { "D", "B", "C", "A" }));
        MoveItemTo(&list, list.Item(0), 99); // past the end: to the end
        QCOMPARE(captions(list), (QStringList { "B", "C", "A", "D" }));
        QVERIFY(!MoveItemTo(&list, list.Item(0), -1));
        QVERIFY(!MoveItemTo(&list, nullptr, 1));
        QCOMPARE(captions(list), (QStringList { "B", "C", "A", "D" }));

        SetItemKey(list.Item(0), 7);
        SwapItems(&list, 0, 3);
        QCOMPARE(captions(list), (QStringList { "D", "C", "A", "B" }));
        QCOMPARE(ItemKey(list.Item(3)), 7);
        SwapItems(&list, 0, 4); // no row 4: nothing
        SwapItems(&list, -1, 0);
        QCOMPARE(captions(list), (QStringList { "D", "C", "A", "B" }));
    }

    void keysAndFinding()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя", "Город" });
        list.SetSortColumn(-1);
        list.AddItem(QStringLiteral("Иванов"), { QStringLiteral("Тула") }, 10);
        list.AddItem(QStringLiteral("Петров"), { QStringLiteral("Ёлкино") });
        list.AddItem(QStringLiteral("Сидоров"), { QStringLiteral("Омск") }, 30);
        QCOMPARE(ItemKey(nullptr), -1);
        QCOMPARE(ItemKey(list.Item(1)), -1);
        QCOMPARE(ItemKey(list.Item(2)), 30);
        QCOMPARE(FindItemByKey(&list, 30), list.Item(2));
        QVERIFY(!FindItemByKey(&list, 99));
        QCOMPARE(
            FindItemByText(&list, QStringLiteral("ёлк")), list.Item(1)); // a sub-item, any case
        QCOMPARE(FindItemByText(&list, QStringLiteral("ОВ")), list.Item(0)); // from the top
        QVERIFY(!FindItemByText(&list, QStringLiteral("Москва")));
        QVERIFY(!FindItemByText(&list, QString()));
        ClearItemKey(list.Item(0));
        QCOMPARE(ItemKey(list.Item(0)), -1);
    }

    void scrollSelectedIntoView()
    {
        auto list = shownList();
        QVERIFY(list);
        list->SetSortColumn(-1);
        for (int i = 0; i < 300; ++i)
            list->AddItem(QStringLiteral("Строка %1").arg(i));
        QTreeWidgetItem *far = list->Item(250);
        list->selectionModel()->select(list->indexFromItem(far),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(!list->viewport()->rect().contains(list->visualItemRect(far)));
        ScrollSelectedIntoView(list.get());
        QVERIFY(list->viewport()->rect().contains(list->visualItemRect(far)));
        // Back up to the first row: it stands at the top.
        list->SetSelected(list->Item(0));
        ScrollSelectedIntoView(list.get());
        QCOMPARE(list->verticalScrollBar()->value(), 0);
    }

    void checkBoxesReachRowsAddedLater()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя" });
        list.AddItem(QStringLiteral("до"));
        list.SetCheckBoxes(true);
        auto *later = new QTreeWidgetItem(&list, { QStringLiteral("после") });
        QVERIFY(list.Item(0)->flags() & Qt::ItemIsUserCheckable);
        QVERIFY(later->flags() & Qt::ItemIsUserCheckable);
        QCOMPARE(later->checkState(0), Qt::Unchecked);
        list.SetCheckBoxes(false);
        QVERIFY(!(later->flags() & Qt::ItemIsUserCheckable));
        QVERIFY(!later->data(0, Qt::CheckStateRole).isValid());
    }
};

KADRIX_TEST_MAIN(TestListView)
#include "tst_listview.moc"
