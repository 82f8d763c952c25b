// The sortable report list and the list operations: the comparison rules (numbers, the first
// comma, captions as the tie-break, Russian order without case), header clicks by the mouse,
// the sort column's limits, owner sorting, the layout file, and moving, swapping, finding and
// gathering ticked rows. Then the list window over it: its sorting menus and their keys, the
// quick search, ticking and selecting (also on 10,000 rows), the select action's rules, the
// reload, the hooks of the find, print and export actions, and the kept layout.

#include "GridTestKit.h"
#include "ModalAnswerer.h"
#include "TestSupport.h"
#include "WindowTestKit.h"

#include "AppHelpers.h"
#include "BaseTemplate.h"
#include "Exceptions.h"
#include "FormStorage.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "ListWindowHooks.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TmplList.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// The hand-written layout file in layoutFileWithAWrongSortColumnKeepsTheList names this class in
// its section line, [TFormListProbe], so the class and that text have to be renamed together. It
// adds nothing to TBaseTemplate because the tests need only a form to own the lists and to store
// their layout under.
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
    // The item's own columnCount is asked, not the header's: a row added with fewer sub-items has
    // fewer columns. Its text(k) would give an empty string there, which could not be told from a
    // sub-item that is present but empty, hence the "-".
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
    // QVERIFY returns without a value, so it cannot stand in a function that returns a pointer. A
    // window that never appears is reported as nullptr instead, and the callers check it with
    // QVERIFY(list).
    if (!QTest::qWaitForWindowExposed(list.get()))
        return nullptr;
    return list;
}

// A left click in the middle of the header section, as a person does.
void clickHeader(TKSortListView *list, int section)
{
    QHeaderView *header = list->header();
    // Section positions are relative to the header's viewport and already take horizontal
    // scrolling into account, so the click has to go to that viewport and not to the header
    // itself. The section must be in view, or the point falls outside and no section is hit.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
        header->viewport()->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// What the list windows of a test show: their columns and rows (caption, sub-items, key).
struct TListContent
{
    QStringList columns { "Файл", "Размер", "Изменен" };
    struct TRow
    {
        QString caption;
        QStringList subItems;
        // -1 stands for "no key", the same value ItemKey returns for a row without one.
        // selectActionRulesInAModalShowing gives it to a row that must not be selectable.
        int key = -1;
    };
    QList<TRow> rows;
    bool checkBoxes = false;
};
// OpenChildForm builds the window from its class alone, so a test has no constructor argument to
// pass its data in and leaves it here instead. Columns and check boxes are read once, in the
// constructor, and must be set before opening. Rows are read at each load, so a test may change
// them and press Refresh. TestListWindow::init puts the defaults back.
TListContent g_content;

// A list window as the attachments window is one: rows built in memory, each with a key.
class TFormListWindow : public TListTemplate
{
    Q_OBJECT
public:
    explicit TFormListWindow(QWidget *parent = nullptr)
        : TListTemplate(parent)
    {
        setWindowTitle(QStringLiteral("Прикрепленные файлы"));
        ListView->setHeaderLabels(g_content.columns);
        ListView->SetCheckBoxes(g_content.checkBoxes);
    }
    // Counts the runs of OpenData, so a test can tell a real reload from a list that was merely
    // left as it was: opening makes it 1, one Refresh makes it 2.
    int loads = 0;

protected:
    bool OpenData() override
    {
        // OpenData runs again on every reload, so the old rows must go first or the list would
        // hold them twice. Clearing deletes the row objects, and pointers to rows taken before a
        // reload must not be used after it.
        ListView->clear();
        for (const TListContent::TRow &row : std::as_const(g_content.rows))
            ListView->AddItem(row.caption, row.subItems, row.key);
        ++loads;
        return true;
    }
};

// Row i gets the size i * 37 modulo 1000, the day 1 + i modulo 28 padded to two digits, and the
// key i + 1. Row 5, for example, is "Файл 5.txt", 185, 06.03.2024, key 6. Tests rely on the key
// being one more than the row index, and on the first six sizes (0, 37, 74, 111, 148, 185) rising
// as numbers but not as texts.
QList<TListContent::TRow> fileRows(int count)
{
    QList<TListContent::TRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.append({ QStringLiteral("Файл %1.txt").arg(i),
            { QString::number((i * 37) % 1000),
                QStringLiteral("%1.03.2024").arg(1 + i % 28, 2, 10, QLatin1Char('0')) },
            i + 1 });
    }
    return rows;
}

// Turns the expected exception into its message, so that one QCOMPARE checks both that it was
// thrown and what it says. A step that finishes gives an empty string. Exceptions of other types
// are not caught here and reach the test.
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

// Qt Test runs the private slots one by one in the order of their declaration. A slot whose name
// ends in _data is not a test itself: it fills the table for the slot of the same name, which then
// runs once per row.
class TestListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and before each data row. Several tests write the layout file, and one
    // left behind would hand its sort column and widths to the next test.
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
        // Read as numbers this is 1000 against 999. As texts "1" would come before "9" and the
        // result would be -1, so the row shows that the exponent form counts as a number.
        QTest::newRow("exponent") << "1e3"
                                  << "999" << 1;
        QTest::newRow("negative") << "-3"
                                  << "-20" << 1;
        // Both sides have to be numbers for a numeric comparison. "10 шт" is not one, so the
        // characters decide and "1" comes before "9", although 10 is greater than 9.
        QTest::newRow("number and text compare as texts") << "10 шт"
                                                          << "9" << -1;
        // As texts the separator comes before a digit; read with both commas as points it
        // would be the greater number 1.0005.
        QTest::newRow("only the first comma becomes a point") << "1,000,5"
                                                              << "1,0001" << -1;
        // If an empty text were read as zero the two would be equal and the result 0. It is
        // compared as a text instead and comes before everything that has characters.
        QTest::newRow("empty text is not a number") << ""
                                                    << "0" << -1;
        QTest::newRow("letter case ignored") << "Ёлка"
                                             << "ёлка" << 0;
        QTest::newRow("Latin case ignored") << "abc"
                                            << "ABC" << 0;
        QTest::newRow("е before ё") << "еда"
                                    << "ёж" << -1;
        // This row tells the alphabet from the character codes: ё has the code U+0451, after the
        // whole range а to я, so a comparison by codes would put "ёж" behind "жук".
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
        // The same pair the other way round must give the opposite sign, and 0 must stay 0.
        // Sorting needs this: if both a before b and b before a could hold, the order of the rows
        // would depend on where they started.
        QCOMPARE(list.CompareTexts(b, a), -result);
    }

    void createdAsAReportList()
    {
        TKSortListView list;
        // A new list starts out sorting by column 0. Tests that depend on the order in which rows
        // are added therefore call SetSortColumn(-1) before the first AddItem.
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
        // The list of clicked columns is checked after three clicks and must hold 1, 1, 2: the
        // handler is told of each click, including the second one on the same column, which only
        // turns the direction round.
        list->OnColumnClick = [&](TKSortListView *, int c) { clicked << c; };

        clickHeader(list.get(), 1);
        QCOMPARE(list->SortColumn(), 1);
        QCOMPARE(list->SortDirection(), sdAscending);
        // The column mixes both decimal signs on purpose: 1.25 < 1,5 < 9 < 10. Compared as texts,
        // "10" would stand before "9".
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
        // The capital Ё has the code U+0401, before А, so an order by character codes would put
        // Ёлкино first. In the alphabet it follows Елец and precedes Омск.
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
        // -2 is neither a column nor the -1 of "no sorting", so a handler that was not called at
        // all cannot pass for one that was.
        int clicked = -2;
        list->OnColumnClick = [&](TKSortListView *, int c) { clicked = c; };
        clickHeader(list.get(), 1);
        QCOMPARE(clicked, 1);
        QCOMPARE(list->SortColumn(), -1);
        QCOMPARE(captions(*list), (QStringList { "Б", "А" }));
        // With sort column -1 there is nothing for the arrow in the header to mark, so it must
        // stay hidden even after a click.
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
        // Column 3 is the third sub-item. Г and В both have "а" there and tie, so the caption puts
        // В first; Д has "ж" and comes after them. Б has the lowest caption of the four, so
        // comparing it by caption with each of the others still gives one definite order.
        list.SetSortColumn(3);
        // Б has no third sub-item: it is compared with every row by its caption.
        QCOMPARE(captions(list), (QStringList { "Б", "В", "Г", "Д" }));
        // The direction turns the whole comparison round, the tie-break by caption included: Г now
        // stands before В although their values are equal. The result is the exact mirror of the
        // ascending order.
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
        // Волков leads by its value 4. The other four share the value 5 and follow by caption,
        // with Ёлкин between Борисов and Яковлев as the alphabet has it.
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
        // Starts at a value that is no column, so the check below proves both that OnCompare was
        // called and that it received the number of the sort column.
        int data = -5;
        list.OnCompare
            = [&](TKSortListView *, QTreeWidgetItem *, QTreeWidgetItem *, int d, int &compare) {
                  data = d;
                  // The handler receives the result of the built-in rule in compare and may change
                  // it; what it leaves there is used. Negating it reverses the rows to В, Б, А
                  // while the list's own direction is still ascending.
                  compare = -compare;
              };
        list.SetSortColumn(1);
        QCOMPARE(data, 1);
        QCOMPARE(captions(list), (QStringList { "В", "Б", "А" }));
    }

    void sortColumnOutsideTheColumnsIsRefused_data()
    {
        // With two columns the valid values are -1, 0 and 1. The rows take the first value below
        // that range, the first one above it, and one far outside.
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
        // The message is compared as a whole, with the refused number in it, so the text here must
        // match the one in the exception letter for letter. A refused value must also leave the
        // earlier sort column in place, which is why the list is set to 1 first.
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
        // The handler is used only as a probe inside the sort: it notes the highest wait count it
        // meets and leaves compare alone, so the order of the rows is still decided by the list.
        list.OnCompare = [&](TKSortListView *, QTreeWidgetItem *, QTreeWidgetItem *, int, int &) {
            waitSeen = std::max(waitSeen, WaitCount());
        };
        QVERIFY(list.Sort()); // -1: nothing to sort
        list.SetSortColumn(0);
        // Exactly 1 is expected during the sort: the counter is raised once and not again for
        // every comparison. The next check sees it back at 0, as a counter left up would keep the
        // program looking busy.
        QCOMPARE(waitSeen, 1);
        QCOMPARE(WaitCount(), 0);
        QCOMPARE(captions(list), (QStringList { "А", "Б", "В" }));
        // The pointer is compared, not the text. The row has to be the same object after sorting,
        // selected and current as before, so callers may keep pointers to rows across a sort.
        QCOMPARE(list.Selected(), b);
        QCOMPARE(list.currentItem(), b);
    }

    void ownerDataListsAreSortedByTheirOwner()
    {
        TKSortListView list;
        list.setHeaderLabels({ "Имя", "Количество" });
        list.SetOwnerData(true);
        // In owner-data mode the list does not sort by itself, and Sort reports whether the job
        // was handed on: false while OnOwnerSort is not set, true once a handler is there to take
        // the column and the direction.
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
        // Layout entries are kept under the form's class and the control's object name. Both lists
        // bear the same name on the same form, so the second one reads what the first one wrote.
        // The form owns both and deletes them with itself.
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
        // Column 9 does not exist in a list of two columns. The entry must be dropped as a whole
        // and without an error reaching the caller: the list keeps the column 1 it had and stays
        // ascending.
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
        // B stands at index 1 before the call and at index 3 after it. The pointer is kept to show
        // that the selection follows the row and does not stay at the old index.
        QTreeWidgetItem *b = list.Item(1);
        list.SetSelected(b);
        GatherCheckedToTop(&list);
        // The ticked rows keep their order among themselves, and so do the rest: A, C, E and then
        // B, D. Index 2 is the last ticked row and index 3 the first one without a tick, which is
        // what the next checks look at.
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
        // The row is followed by its pointer through the whole test. It has to remain the same
        // object with its key 102, its tick and its selection wherever it is moved.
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
        // Moving up needs no correction of the index: taking D out from below does not shift the
        // rows above it, so it lands exactly at 0. The returned item is the moved one.
        QCOMPARE(MoveItemTo(&list, list.Item(3), 0)->text(0), QStringLiteral("D"));
        QCOMPARE(captions(list), (QStringList { "D", "B", "C", "A" }));
        MoveItemTo(&list, list.Item(0), 99); // past the end: to the end
        QCOMPARE(captions(list), (QStringList { "B", "C", "A", "D" }));
        // A negative target or a null item is refused with a null result, unlike a target past the
        // end, which is brought back to the end. The order checked afterwards shows that nothing
        // was moved.
        QVERIFY(!MoveItemTo(&list, list.Item(0), -1));
        QVERIFY(!MoveItemTo(&list, nullptr, 1));
        QCOMPARE(captions(list), (QStringList { "B", "C", "A", "D" }));

        // The key is put on B at row 0. After the swap of rows 0 and 3 it must be found at row 3,
        // since a swap takes the whole row along and not only its texts.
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
        // -1 has two sources here: no item at all, and an item that was added without a key.
        // Callers can pass the selected item straight in without checking it for null first.
        QCOMPARE(ItemKey(nullptr), -1);
        QCOMPARE(ItemKey(list.Item(1)), -1);
        QCOMPARE(ItemKey(list.Item(2)), 30);
        QCOMPARE(FindItemByKey(&list, 30), list.Item(2));
        QVERIFY(!FindItemByKey(&list, 99));
        QCOMPARE(
            FindItemByText(&list, QStringLiteral("ёлк")), list.Item(1)); // a sub-item, any case
        QCOMPARE(FindItemByText(&list, QStringLiteral("ОВ")), list.Item(0)); // from the top
        QVERIFY(!FindItemByText(&list, QStringLiteral("Москва")));
        // Every text contains the empty string, so a plain substring search would return the first
        // row. An empty search text has to find nothing.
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
        // The row is selected through the selection model because this does not change the current
        // item. Making it current would let the view scroll to it by itself, and the check that it
        // starts out of view would fail.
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
        // This row is made with the item's own constructor and not by AddItem, so the list has to
        // give it a check box although none of its own methods added it. The row "до" shows the
        // other direction: rows present before the switch get one too.
        auto *later = new QTreeWidgetItem(&list, { QStringLiteral("после") });
        QVERIFY(list.Item(0)->flags() & Qt::ItemIsUserCheckable);
        QVERIFY(later->flags() & Qt::ItemIsUserCheckable);
        QCOMPARE(later->checkState(0), Qt::Unchecked);
        list.SetCheckBoxes(false);
        QVERIFY(!(later->flags() & Qt::ItemIsUserCheckable));
        // Removing the flag alone is not enough: Qt draws a box wherever the check-state role
        // holds a value, so that value has to be removed as well.
        QVERIFY(!later->data(0, Qt::CheckStateRole).isValid());
    }
};

// The list windows, opened as MDI children of a main window.
class TestListWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TTestMainForm> m_main;

    // Returns null when no window of the expected class was opened, and every caller checks this
    // before using it. The window belongs to the main form, so the tests never delete it; cleanup
    // closes it.
    TFormListWindow *openWindow()
    {
        auto *w = qobject_cast<TFormListWindow *>(
            OpenChildForm(FormClassOf<TFormListWindow>(), 0, false, 0));
        if (!w)
            return nullptr;
        // Shortcuts and keyboard focus work only in the active window. The order matters: first
        // the main form is made active, then the list gets the focus, then the actions are updated
        // to that state.
        QApplication::setActiveWindow(m_main.get());
        w->ListView->setFocus(Qt::OtherFocusReason);
        w->UpdateActions();
        return w;
    }

    // The action's key pressed in the focused list, as a person does.
    void pressKeys(TFormListWindow *w, const QKeySequence &key, QWidget *target = nullptr)
    {
        QApplication::setActiveWindow(m_main.get());
        if (!target)
            target = w->ListView;
        target->setFocus(Qt::OtherFocusReason);
        // The shortcut of a disabled action does not fire, so the actions must first catch up with
        // whatever the test has changed since the last update.
        w->UpdateActions();
        // Only the first combination of the sequence is pressed. That covers shortcuts such as
        // Ctrl+E, but not one made of several strokes.
        const QKeyCombination combination = key[0];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    }

    QString mainStatusText() const
    {
        TKStatusBar *bar = m_main->StatusBar();
        // The bar shows either one simple text or separate panels. In the second case its tag
        // holds the index of the panel to read.
        return bar->simplePanel() ? bar->simpleText() : bar->panelText(bar->tag());
    }

    // The column entries of a sorting menu: name, caption, tag, key and check mark.
    static QStringList entries(const QMenu *menu)
    {
        QStringList list;
        const auto actions = menu->actions();
        for (const QAction *a : actions) {
            // The entries for columns have object names that begin with the name of their menu.
            // The direction actions stand in the same menu under names of their own and are left
            // out by this test.
            if (a->isSeparator() || !a->objectName().startsWith(menu->objectName()))
                continue;
            // All five texts go into one arg call, which fills the places in a single pass. With
            // separate calls, a percent sign and digit in a column caption would be taken for the
            // next place.
            list << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(a->objectName(), a->text(), QString::number(a->data().toInt()),
                            a->shortcut().toString(), a->isChecked() ? "x" : "");
        }
        return list;
    }

    // The tags are column indexes, with -1 for the entry that turns sorting off. A list is
    // returned so that a second mark left on by mistake shows up: exactly one entry may be checked
    // at a time.
    static QList<int> checkedTags(const QMenu *menu)
    {
        QList<int> tags;
        const auto actions = menu->actions();
        for (const QAction *a : actions) {
            if (!a->isSeparator() && a->objectName().startsWith(menu->objectName())
                && a->isChecked())
                tags << a->data().toInt();
        }
        return tags;
    }

    static int checkedRows(const TKSortListView *list)
    {
        int n = 0;
        for (int i = 0; i < list->Count(); ++i)
            n += list->Checked(list->Item(i)) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    // The content has to be ready before a test opens a window, and a test that needs other rows
    // replaces them first. Hooks start out empty, so the actions that depend on them are off
    // unless a test sets its own.
    void init()
    {
        QFile::remove(GetLayoutFileName());
        g_content = TListContent();
        g_content.rows = fileRows(6);
        KListWindowHooks() = TKListWindowHooks();
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    void cleanup()
    {
        // The children are closed while the main form still exists, since they live inside it.
        // This also writes their layout, which is why init removes the layout file again before
        // the next test.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        // A hook set by a test may be a lambda that refers to that test's local variables, and
        // those are gone by now. It must not stay where the next test could call it.
        KListWindowHooks() = TKListWindowHooks();
        // Each StartWait needs its StopWait. A counter left above 0 would disable the actions in
        // all later tests, so it is reported in the test that caused it.
        QCOMPARE(WaitCount(), 0);
    }

    void opensWithItsRowsAndCount()
    {
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->ListView->Count(), 6);
        QCOMPARE(w->StatusBar->simpleText(), QStringLiteral("Объектов: 6"));
        // A list window opens without sorting and keeps the order of loading, although a
        // TKSortListView on its own starts with column 0.
        QCOMPARE(w->ListView->SortColumn(), -1);
        QVERIFY(w->ListView->hasFocus());
        QCOMPARE(w->FindPanel->height(), w->edFastFind->sizeHint().height() + 10);
        QCOMPARE(w->btnFastFind->text(), QStringLiteral("Поиск"));
        QCOMPARE(w->edFastFind->toolTip(),
            QStringLiteral("Введите текст для поиска и нажмите [ Enter ] (или кнопку \"Поиск\")\n"
                           "Очистить поле - клавиша [ Esc ]"));
        // The edit fills the panel but for the button and 10 pixels; the button is 4 pixels
        // from the right edge and as high as the edit.
        QCOMPARE(w->edFastFind->width() + w->btnFastFind->width() + 10, w->FindPanel->width());
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width. In
        // a panel 300 wide the pixels run from 0 to 299; the button ends at 295, which leaves 296
        // to 299, the 4 pixels wanted.
        QCOMPARE(w->btnFastFind->geometry().right(), w->FindPanel->width() - 5);
        QCOMPARE(w->btnFastFind->height(), w->edFastFind->height());
    }

    void sortMenusForTwelveColumns()
    {
        g_content.columns.clear();
        for (int i = 0; i < 12; ++i)
            g_content.columns << QStringLiteral("Столбец %1").arg(i);
        g_content.rows.clear();
        for (int r = 0; r < 5; ++r) {
            QStringList subs;
            for (int c = 1; c < 12; ++c)
                subs << QString::number((r * 7 + c * 3) % 10);
            // The digits are made so that a sorted column differs from the order of loading.
            // Column 7 is (r * 7 + 21) modulo 10 and reads 1, 8, 5, 2, 9 from the top; sorted it
            // is 1, 2, 5, 8, 9, as checked below.
            g_content.rows.append({ QStringLiteral("Строка %1").arg(r), subs, r + 1 });
        }
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        for (QMenu *menu : { w->menuDataSort, w->popupDataSort, w->DataPopupSort }) {
            QCOMPARE(menu->title(), QStringLiteral("Сортировка списка"));
            QCOMPARE(menu->menuAction()->toolTip(), QStringLiteral("Сортировка списка"));
            const QStringList list = entries(menu);
            // Twelve columns and the entry that turns sorting off make thirteen. That entry comes
            // first in the menu but has the number after the last column in its name, 12, and the
            // tag -1; so menu position n holds column n - 1.
            QCOMPARE(list.size(), 13);
            const QString name = menu->objectName();
            QCOMPARE(list.at(0), name + QStringLiteral("12|без сортировки|-1||x"));
            QCOMPARE(list.at(1), name + QStringLiteral("0|по столбцу 'Столбец 0'|0|Ctrl+0|"));
            QCOMPARE(list.at(2), name + QStringLiteral("1|по столбцу 'Столбец 1'|1|Ctrl+1|"));
            QCOMPARE(list.at(10), name + QStringLiteral("9|по столбцу 'Столбец 9'|9|Ctrl+9|"));
            // The digit of the key is the first digit of the column number, so columns 10 and 11
            // show the same Ctrl+1 as column 1.
            QCOMPARE(list.at(11), name + QStringLiteral("10|по столбцу 'Столбец 10'|10|Ctrl+1|"));
            QCOMPARE(list.at(12), name + QStringLiteral("11|по столбцу 'Столбец 11'|11|Ctrl+1|"));
            // Entries above the separator, the direction actions below it.
            const auto actions = menu->actions();
            QVERIFY(actions.at(13)->isSeparator());
            QCOMPARE(actions.at(14), w->ListSortAsc);
            QCOMPARE(actions.at(15), w->ListSortDesc);
            QCOMPARE(actions.at(0)->toolTip(), QStringLiteral("Отключить сортировку данных"));
            QCOMPARE(actions.at(4)->toolTip(),
                QStringLiteral("Упорядочить данные по столбцу 'Столбец 3'"));
        }

        // Ctrl+1 sorts by the first column that has it; the marks follow in all three menus.
        pressKeys(w, QKeySequence(Qt::CTRL | Qt::Key_1));
        QCOMPARE(w->ListView->SortColumn(), 1);
        for (QMenu *menu : { w->menuDataSort, w->popupDataSort, w->DataPopupSort })
            QCOMPARE(checkedTags(menu), QList<int> { 1 });
        pressKeys(w, QKeySequence(Qt::CTRL | Qt::Key_7));
        QCOMPARE(w->ListView->SortColumn(), 7);
        QCOMPARE(column(*w->ListView, 7), (QStringList { "1", "2", "5", "8", "9" }));

        // An entry of another menu, with the status text while it sorts.
        QStringList statusSeen;
        // The text is on the bar only while the sort runs, so it is read from inside a comparison.
        // After the sort it must be empty again.
        w->ListView->OnCompare = [&](TKSortListView *, QTreeWidgetItem *, QTreeWidgetItem *, int,
                                     int &) { statusSeen << mainStatusText(); };
        w->DataPopupSort->actions().at(12)->trigger(); // column 11
        QCOMPARE(w->ListView->SortColumn(), 11);
        QVERIFY(!statusSeen.isEmpty());
        QCOMPARE(statusSeen.first(), QStringLiteral("Сортировка данных..."));
        QCOMPARE(mainStatusText(), QString());
        // The handler writes to a variable of this test, and the sorts that follow would go on
        // filling it.
        w->ListView->OnCompare = nullptr;
        for (QMenu *menu : { w->menuDataSort, w->popupDataSort, w->DataPopupSort })
            QCOMPARE(checkedTags(menu), QList<int> { 11 });

        // A header click by the mouse marks the menus too.
        w->ListView->scrollToItem(w->ListView->Item(0));
        // Twelve columns at a fixed 40 pixels take 480, so the middle of section 4 lies at 180 and
        // is in view for the mouse. Columns left wide could put it beyond the edge of the
        // viewport.
        w->ListView->header()->setSectionResizeMode(QHeaderView::Fixed);
        for (int c = 0; c < 12; ++c)
            w->ListView->setColumnWidth(c, 40);
        clickHeader(w->ListView, 4);
        QCOMPARE(w->ListView->SortColumn(), 4);
        for (QMenu *menu : { w->menuDataSort, w->popupDataSort, w->DataPopupSort })
            QCOMPARE(checkedTags(menu), QList<int> { 4 });

        // "без сортировки".
        w->menuDataSort->actions().at(0)->trigger();
        QCOMPARE(w->ListView->SortColumn(), -1);
        QCOMPARE(checkedTags(w->popupDataSort), QList<int> { -1 });
    }

    void directionByKeys()
    {
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        pressKeys(w, QKeySequence(Qt::CTRL | Qt::Key_1));
        // The values show that the sizes are compared as numbers: as texts "111", "148" and "185"
        // would all stand before "37".
        QCOMPARE(column(*w->ListView, 1), (QStringList { "0", "37", "74", "111", "148", "185" }));
        pressKeys(w, w->ListSortDesc->shortcut());
        QCOMPARE(w->ListView->SortDirection(), sdDescending);
        QCOMPARE(column(*w->ListView, 1), (QStringList { "185", "148", "111", "74", "37", "0" }));
        // pressKeys updates the actions before the key and not after it, so the check marks still
        // show the state from before the sort until this call.
        w->UpdateActions();
        QVERIFY(w->ListSortDesc->isChecked());
        QVERIFY(!w->ListSortAsc->isChecked());
        pressKeys(w, QKeySequence(Qt::CTRL | Qt::Key_B));
        QCOMPARE(w->ListView->SortDirection(), sdAscending);
        w->UpdateActions();
        QVERIFY(w->ListSortAsc->isChecked());
    }

    void quickSearchByTypedKeys()
    {
        g_content.rows = { { "Иванов", { "Тула" }, 1 }, { "Петров", { "Ёлкино" }, 2 },
            { "Сидоров", { "ёлкино-2" }, 3 } };
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        KTest::ModalAnswerer answerer;
        QApplication::setActiveWindow(m_main.get());
        w->edFastFind->setFocus(Qt::OtherFocusReason);
        KTest::ModalAnswerer::typeText(w->edFastFind, QStringLiteral("ЁЛК"));
        QTest::keyClick(w->edFastFind, Qt::Key_Return);
        QCOMPARE(w->ListView->Selected(), w->ListView->Item(1));
        QVERIFY(w->ListView->hasFocus());
        // From the top every time: the same row again.
        w->ListView->SetSelected(w->ListView->Item(2));
        w->edFastFind->setFocus(Qt::OtherFocusReason);
        // The Enter of the number pad is a key code of its own in Qt, with its own modifier, and
        // has to start the search just like Return.
        QTest::keyClick(w->edFastFind, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(w->ListView->Selected(), w->ListView->Item(1));

        // Not found: the error box.
        w->edFastFind->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w->edFastFind, Qt::Key_Escape);
        QCOMPARE(w->edFastFind->text(), QString());
        KTest::ModalAnswerer::typeText(w->edFastFind, QStringLiteral("Москва"));
        // The answer is queued before the key is pressed: the message box is modal, so keyClick
        // does not return until something has closed it.
        answerer.press(QMessageBox::Ok);
        QTest::keyClick(w->edFastFind, Qt::Key_Return);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Строка \"Москва\" не найдена!"));
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);

        // An empty edit: Enter is consumed and finds nothing.
        w->edFastFind->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w->edFastFind, Qt::Key_Escape);
        QTest::keyClick(w->edFastFind, Qt::Key_Return);
        // Still one box from the search before: the empty search opened no second one. The
        // selection is also unchanged, since neither the failed nor the empty search touches it.
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(w->ListView->Selected(), w->ListView->Item(1));
        // The button runs the same search.
        KTest::ModalAnswerer::typeText(w->edFastFind, QStringLiteral("сид"));
        w->UpdateActions();
        QTest::mouseClick(w->btnFastFind, Qt::LeftButton);
        QCOMPARE(w->ListView->Selected(), w->ListView->Item(2));
    }

    void tenThousandRowsTickedAndSearched()
    {
        g_content.rows = fileRows(10000);
        g_content.checkBoxes = true;
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->StatusBar->simpleText(), QStringLiteral("Объектов: 10000"));
        w->UpdateActions();
        QVERIFY(w->CheckAll->isEnabled());
        w->CheckAll->trigger();
        QCOMPARE(checkedRows(w->ListView), 10000);
        // One row is unticked first so that the inversion has a result that can be checked: 9,999
        // ticked rows and one without a tick become one ticked row, number 17.
        w->ListView->SetChecked(w->ListView->Item(17), false);
        w->CheckInverse->trigger();
        QCOMPARE(checkedRows(w->ListView), 1);
        QVERIFY(w->ListView->Checked(w->ListView->Item(17)));
        w->CheckNone->trigger();
        QCOMPARE(checkedRows(w->ListView), 0);

        // A row ticked by a click on its check box, as a person does.
        QTreeWidgetItem *row = w->ListView->Item(3);
        const QRect rect = w->ListView->visualItemRect(row);
        QStyleOptionViewItem option;
        option.initFrom(w->ListView);
        option.rect = rect;
        // The style is asked where it draws the box, as this differs between styles. Without this
        // feature set it would report no place for a check box at all, and the click would miss.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = w->ListView->style()->subElementRect(
            QStyle::SE_ItemViewItemCheckIndicator, &option, w->ListView);
        QTest::mouseClick(w->ListView->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        QVERIFY(w->ListView->Checked(row));
        GatherCheckedToTop(w->ListView);
        QCOMPARE(w->ListView->Item(0), row);

        // The quick search reaches the last row.
        QApplication::setActiveWindow(m_main.get());
        w->edFastFind->setFocus(Qt::OtherFocusReason);
        // Typed in lower case, and found only in the last of the 10,000 rows, so the search has to
        // go through the whole list. The next checks also need the row to be scrolled into view.
        KTest::ModalAnswerer::typeText(w->edFastFind, QStringLiteral("файл 9999"));
        QTest::keyClick(w->edFastFind, Qt::Key_Return);
        QVERIFY(w->ListView->Selected());
        QCOMPARE(w->ListView->Selected()->text(0), QStringLiteral("Файл 9999.txt"));
        QVERIFY(w->ListView->viewport()->rect().contains(
            w->ListView->visualItemRect(w->ListView->Selected())));

        // Multi-select by its key, then every row by Ctrl+A.
        pressKeys(w, w->MultiSelectOnOff->shortcut());
        QVERIFY(w->ListView->MultiSelect());
        pressKeys(w, QKeySequence(Qt::CTRL | Qt::Key_A));
        QCOMPARE(w->ListView->selectionModel()->selectedRows().size(), 10000);
    }

    void checkActionsNeedCheckBoxes()
    {
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        w->UpdateActions();
        for (QAction *a : { w->CheckAll, w->CheckNone, w->CheckInverse })
            QVERIFY(!a->isEnabled());
        QVERIFY(!w->SelectAll->isEnabled()); // not in multi-select mode
    }

    void busyWindowDisablesItsActions()
    {
        g_content.checkBoxes = true;
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        // Without a hook the Find action is off at all times. The hook, the selected row and the
        // search text are supplied so that Find and FindFast have what they need, and the wait
        // counter alone can be what turns them off.
        KListWindowHooks().FindInListView = [](TKSortListView *) { return true; };
        w->ListView->SetSelected(w->ListView->Item(0));
        w->edFastFind->setText(QStringLiteral("Файл"));
        StartWait();
        w->UpdateActions();
        for (QAction *a : { w->Find, w->FindFast, w->ListSortAsc, w->ListSortDesc, w->ListGrid,
                 w->MultiSelectOnOff, w->CheckAll, w->CheckNone, w->CheckInverse,
                 w->ListCreateDynamicReport, w->ListExportToExcel, w->ListExportToFile })
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        StopWait();
        w->UpdateActions();
        // After StopWait only actions that have what they need are expected back. Printing and
        // export are not in this list, as their hooks are not set in this test.
        for (QAction *a : { w->Find, w->FindFast, w->ListSortAsc, w->ListGrid, w->CheckAll })
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    }

    void selectActionRulesInAModalShowing()
    {
        g_content.rows = fileRows(4);
        g_content.rows[1].key = -1;
        auto w = MakeForm<TFormListWindow>();
        QVERIFY(w->LoadData());
        KTest::ModalAnswerer answerer;
        QStringList states;
        // ShowModal does not return until the window is closed, so the whole script is queued
        // beforehand and runs while the window is showing. Its results are collected in states and
        // compared after the call.
        answerer.enqueue([&](QWidget *) {
            const auto state = [&] {
                w->UpdateActions();
                return w->CloseSelect->isEnabled();
            };
            w->ListView->SetSelected(nullptr);
            states << (state() ? "on" : "off");
            w->ListView->SetSelected(w->ListView->Item(1)); // no key
            states << (state() ? "on" : "off");
            w->ListView->SetSelected(w->ListView->Item(2));
            states << (state() ? "on" : "off");
            // Multi-select mode alone must turn the select action off. Switching the mode back and
            // selecting the same row again turns it on, so the "off" between them cannot come from
            // the row.
            w->ExecuteAction(w->MultiSelectOnOff);
            states << (state() ? "on" : "off");
            w->ExecuteAction(w->MultiSelectOnOff);
            w->ListView->SetSelected(w->ListView->Item(2));
            states << (state() ? "on" : "off");
            // Enter in the quick-search edit searches, and does not select.
            w->edFastFind->setFocus(Qt::OtherFocusReason);
            KTest::ModalAnswerer::typeText(w->edFastFind, QStringLiteral("Файл 3"));
            QTest::keyClick(w->edFastFind, Qt::Key_Return);
            states << (w->isVisible() ? "open" : "closed");
            // Back in the list Enter selects the row.
            QVERIFY(w->ListView->hasFocus());
            w->UpdateActions();
            QTest::keyClick(w->ListView, Qt::Key_Return);
        });
        QCOMPARE(w->ShowModal(), int(QDialog::Accepted));
        QVERIFY(answerer.waitDone());
        QCOMPARE(states, (QStringList { "off", "off", "on", "off", "on", "open" }));
        // The quick search moved the selection from row 2 to "Файл 3" in row 3, whose key is 4.
        // This result proves that Enter took the row found by the search and not the one selected
        // before it, whose key is 3.
        QCOMPARE(w->SelectedPosition(), 4);
    }

    void reloadKeepsThePosition()
    {
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        w->ListView->SetSelected(w->ListView->Item(4));
        pressKeys(w, w->Refresh->shortcut());
        QCOMPARE(w->loads, 2);
        // The reload deletes all rows and builds new ones, so the place cannot be kept by pointer.
        // It is found again by the key: row 4 has the key 5.
        QCOMPARE(w->ListView->Selected(), w->ListView->Item(4));
        QCOMPARE(w->CurrentRecordId(), 5);
        w->GoToRecord(2);
        QCOMPARE(w->ListView->Selected(), w->ListView->Item(1));
        QCOMPARE(w->GetPosition(), 2);
        // A key that no row has clears the selection instead of leaving the old row selected, and
        // the position then reads -1.
        w->GoToRecord(99);
        QVERIFY(!w->ListView->Selected());
        QCOMPARE(w->GetPosition(), -1);

        // The remembered place no longer exists: no row is selected.
        w->ListView->SetSelected(w->ListView->Item(5));
        // The selected row has the key 6, and the new content holds only the keys 1 to 3. The
        // reload must then select nothing and not fall back to a neighbouring row.
        g_content.rows = fileRows(3);
        pressKeys(w, w->Refresh->shortcut());
        QCOMPARE(w->ListView->Count(), 3);
        QVERIFY(!w->ListView->Selected());
        QCOMPARE(w->StatusBar->simpleText(), QStringLiteral("Объектов: 3"));
    }

    void hooksOfFindPrintAndExport()
    {
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        w->ListView->SetSelected(w->ListView->Item(2));
        w->UpdateActions();
        for (QAction *a :
            { w->Find, w->ListCreateDynamicReport, w->ListExportToExcel, w->ListExportToFile })
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));

        QStringList calls;
        KListWindowHooks().FindInListView = [&](TKSortListView *list) {
            calls << QStringLiteral("find %1").arg(list->objectName());
            return true;
        };
        KListWindowHooks().ShowListItemPrint = [&](QTreeWidgetItem *item) {
            calls << QStringLiteral("print %1").arg(item->text(0));
        };
        KListWindowHooks().ExportListToExcel
            = [&](TKSortListView *list, const QString &title, const QString &sheet, bool restore,
                  int orientation, const QString &notes, const QString &attribution) {
                  // The expected line shows what the window passes on: the list, its own title,
                  // the list's name for the sheet, true for restore, orientation 0, and two empty
                  // texts.
                  calls << QStringLiteral("excel %1|%2|%3|%4|%5|%6|%7")
                               .arg(list->objectName(), title, sheet, restore ? "1" : "0")
                               .arg(orientation)
                               .arg(notes, attribution);
                  return true;
              };
        KListWindowHooks().ExportListToCsv = [&](TKSortListView *, QString &name, bool restore) {
            calls << QStringLiteral("csv [%1] %2").arg(name, restore ? "1" : "0");
            return 0;
        };
        // pressKeys updates the actions before each key, which is how the hooks set just above
        // come into effect in a window that is already open. The order of this list is the order
        // expected in calls.
        for (QAction *a :
            { w->Find, w->ListCreateDynamicReport, w->ListExportToExcel, w->ListExportToFile })
            pressKeys(w, a->shortcut());
        QCOMPARE(calls,
            (QStringList { "find ListView", "print Файл 2.txt",
                "excel ListView|Прикрепленные файлы|ListView|1|0||", "csv [] 1" }));
        // The loop above presses whatever shortcut each action has, so it would pass with other
        // keys too. The keys themselves are fixed here.
        QCOMPARE(w->Find->shortcut(), QKeySequence(Qt::Key_F7));
        QCOMPARE(w->ListCreateDynamicReport->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(w->ListExportToExcel->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        QCOMPARE(w->ListExportToFile->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));

        // Printing needs a selected row.
        w->ListView->SetSelected(nullptr);
        w->UpdateActions();
        QVERIFY(!w->ListCreateDynamicReport->isEnabled());
    }

    void layoutKeepsSortGridAndMultiSelect()
    {
        {
            // This pointer lives in a block of its own because the window is gone once the
            // children are closed. The second window is a new object that has to get everything
            // from the layout file.
            TFormListWindow *w = openWindow();
            QVERIFY(w);
            pressKeys(w, QKeySequence(Qt::CTRL | Qt::Key_2));
            pressKeys(w, QKeySequence(Qt::CTRL | Qt::Key_D));
            pressKeys(w, w->ListGrid->shortcut());
            pressKeys(w, w->MultiSelectOnOff->shortcut());
            QVERIFY(w->ListView->GridLines());
            w->ListView->setColumnWidth(0, 230);
            // Closing the window is what saves its layout, so all changes, the column width
            // included, must be made before this.
            m_main->CloseAllChildren();
        }
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->ListView->SortColumn(), 2);
        QCOMPARE(w->ListView->SortDirection(), sdDescending);
        QVERIFY(w->ListView->GridLines());
        QVERIFY(w->ListView->MultiSelect());
        QCOMPARE(w->ListView->columnWidth(0), 230);
        // The rows came sorted, and the menus say so.
        QCOMPARE(column(*w->ListView, 2).first(), QStringLiteral("06.03.2024"));
        QCOMPARE(checkedTags(w->menuDataSort), QList<int> { 2 });
        w->UpdateActions();
        QVERIFY(w->ListSortDesc->isChecked());
        QVERIFY(w->ListGrid->isChecked());
        QVERIFY(w->MultiSelectOnOff->isChecked());
    }

    void menusOfTheWindow()
    {
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        const auto texts = [](const QMenu *menu) {
            QStringList list;
            const auto actions = menu->actions();
            for (const QAction *a : actions)
                list << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return list;
        };
        // Only the part of each menu that the list window decides is compared. The rest of this
        // menu, and the first two entries of menuData below, are left out of the check.
        QCOMPARE(
            texts(w->menuEdit).mid(0, 3), (QStringList { "Мультиобработка", "Выделить все", "-" }));
        QCOMPARE(texts(w->menuData).mid(2),
            (QStringList {
                "-", "Сортировка списка", "-", "Отметить все", "Инвертировать", "Снять все" }));
        QCOMPARE(texts(w->menuReports),
            (QStringList { "Печать записи", "Экспорт в Excel", "Экспорт в файл" }));
        QCOMPARE(texts(w->PopupMenu),
            (QStringList {
                "Данные", "Отчеты", "-", "Линии сетки", "Мультиобработка", "Выделить все" }));
        QCOMPARE(texts(w->DataPopupMenu),
            (QStringList {
                "Сортировка списка", "-", "Отметить все", "Инвертировать", "Снять все" }));
        // These two popups must offer the same entries as the reports menu. Comparing them with
        // it, and not with a list written out again, leaves only one place to change when an entry
        // is added.
        QCOMPARE(texts(w->OperationsPopupMenu), texts(w->menuReports));
        QCOMPARE(texts(w->ReportsPopupMenu), texts(w->menuReports));
        QCOMPARE(w->ListGrid->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
        QCOMPARE(w->MultiSelectOnOff->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
        QCOMPARE(w->ListSortAsc->toolTip(), QStringLiteral("Упорядочить по возрастанию"));
        QCOMPARE(w->CheckInverse->toolTip(),
            QStringLiteral(
                "Инвертировать отметки (отмеченные - снять, не отмеченные - установить)"));
    }

    void pictureOfAListWindow()
    {
        g_content.columns = { "Файл", "Размер, КБ", "Изменен", "Автор" };
        g_content.checkBoxes = true;
        g_content.rows = { { "Приказ о приеме.docx", { "48", "12.02.2024", "Иванова Е. П." }, 1 },
            { "Паспорт, скан.pdf", { "1 204", "03.03.2024", "Петров А. С." }, 2 },
            { "Трудовой договор.pdf", { "312", "12.02.2024", "Иванова Е. П." }, 3 },
            { "Фото.jpg", { "96", "01.02.2024", "Ёлкин Д. В." }, 4 },
            { "Справка 2-НДФЛ.xlsx", { "22", "15.01.2024", "Сидорова О. Н." }, 5 } };
        TFormListWindow *w = openWindow();
        QVERIFY(w);
        w->ListView->SetGridLines(true);
        // The ticks are set before the sort and go along with their rows, while the selection is
        // set after it. Ctrl+0 brings the captions into the order Паспорт, Приказ, Справка,
        // Трудовой, Фото, so row 2 selected below is Справка.
        w->ListView->SetChecked(w->ListView->Item(1), true);
        w->ListView->SetChecked(w->ListView->Item(2), true);
        w->ListView->setColumnWidth(0, 220);
        w->ListView->setColumnWidth(1, 90);
        w->ListView->setColumnWidth(2, 100);
        pressKeys(w, QKeySequence(Qt::CTRL | Qt::Key_0));
        w->ListView->SetSelected(w->ListView->Item(2));
        m_main->resize(900, 480);
        w->MdiSubWindow()->showMaximized();
        // Resizing and maximizing are completed by events. Without this the picture could be taken
        // before the window has its final size.
        QCoreApplication::processEvents();
        const QString folder = QStringLiteral("/tmp/shots-toolbase");
        QDir().mkpath(folder);
        // Checks only that the picture could be saved; what it shows is left to the eye.
        QVERIFY(KTest::SaveScreenshot(
            m_main->grab().toImage(), folder, QStringLiteral("list-window.png")));
    }
};

int main(int argc, char **argv)
{
    KTest::prepareProcess();
    QApplication app(argc, argv);
    // Declared before the two test objects, so it is destroyed after them and is there for both
    // runs.
    KTest::TempProgramFolder folder;
    TestListView list;
    TestListWindow window;
    // The first run has a statement of its own because the order in which the two sides of | are
    // evaluated is not fixed. Both suites run even when the first one fails, and the exit code is
    // non-zero if either did.
    const int first = KTest::runTests(list, argc, argv);
    return first | KTest::runTests(window, argc, argv);
}
#include "tst_listview.moc"
