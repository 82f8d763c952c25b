// The filter dialog and the item editors on SQLite and on PostgreSQL, driven as a person does:
// F8 in the grid opens the dialog, rows are ticked with the mouse and the space bar, an item's
// editor opens on a double click and takes its values by keys and clicks; the grid then shows
// the rows a plain predicate over the fixture selects. Cancelled editors and dialogs change
// nothing.

#include "FilterTestKit.h"

#include "AppHelpers.h"
#include "FormDbFilter.h"
#include "FormProgress.h"
#include "KDFLinkItems.h"
#include "KDFValueItems.h"
#include "KDbEditor.h"
#include "KDbFilter.h"
#include "KDbFilterTool.h"
#include "KDbGrids.h"
#include "KelFloatEdit.h"
#include "KelListView.h"
#include "KelSpin64.h"
#include "ListOperations.h"
#include "ModalAnswerer.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "TmplQuery.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

using namespace KTest;

namespace {

// Set by initTestCase from m_conn and cleared before that connection is destroyed. The windows are
// opened by class through OpenChildForm and their constructors take only a parent, so the
// connection has to reach them through this variable. It must be set before the first window is
// opened.
TKConnection *g_connection = nullptr; // the test's, for the window below

// A window over the fx table with four filter items. The item on k starts active with the
// selection visible=1, so the grid is already filtered when the window opens, and a test that
// leaves this item on has to combine visibleKey with its own condition. The items n, s, k, d are
// also the dialog's rows 0 to 3, which f8OpensTheDialogAndTicksSwitchItems compares by index.
class TFormFxFilterQuery : public TQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormFxFilterQuery(QWidget *parent = nullptr)
        : TQueryTemplate(parent)
    {
        setObjectName(QStringLiteral("FormFxFilterQuery"));
        setWindowTitle(QStringLiteral("Таблица"));
        qrFx = new TKQuery(this);
        qrFx->setObjectName(QStringLiteral("fx"));
        qrFx->SetConnection(g_connection);
        for (const char *field : { "id", "n", "big", "f", "d", "s", "t", "b", "k" })
            qrFx->AddDataField(QLatin1String(field));
        SetDataSet(qrFx);
        SetBaseSql(QStringLiteral("SELECT * FROM fx"));
        TKDbToolSetup setup;
        // Settings go to the ini file, so one test's filter could come back in the next. init()
        // deletes that file before each test for this reason.
        setup.StoreInIniFile = true;
        // The tests compare gridIds with the expected ids as ordered lists. Without a fixed order
        // by id the same set of rows could come in another sequence and fail the comparison.
        setup.DefaultOrder = QStringLiteral("id");
        SetToolSetup(setup);
        TKDbFilterItemDef n;
        n.FieldName = QStringLiteral("n");
        n.ItemClass = QStringLiteral("TKDFIntegerItem");
        n.Caption = QStringLiteral("Число");
        TKDbFilterItemDef s;
        s.FieldName = QStringLiteral("s");
        s.ItemClass = QStringLiteral("TKDFStringItem");
        s.Caption = QStringLiteral("Строка");
        TKDbFilterItemDef k;
        k.FieldName = QStringLiteral("k");
        k.ItemClass = QStringLiteral("TKDFListLinkItem");
        k.Caption = QStringLiteral("Должность");
        k.Active = true;
        k.LookupTable = QStringLiteral("lk");
        k.LookupKey = QStringLiteral("id");
        k.LookupFields = QStringLiteral("name");
        k.LookupCaptions = QStringLiteral("Наименование");
        k.DefaultSelection = QStringLiteral("visible=1");
        TKDbFilterItemDef d;
        d.FieldName = QStringLiteral("d");
        d.ItemClass = QStringLiteral("TKDFDateItem");
        d.Caption = QStringLiteral("Дата");
        // The period follows the overridden current day. With today at 3 March 2024, set in
        // init(), it runs from 1 to 29 February 2024, the dates the date tests expect.
        d.CompareMode = QStringLiteral("emdPrevMonth");
        SetFilterItems({ n, s, k, d });
    }
    TKQuery *qrFx;
};

// The editors of the other item classes, on a window of their own: a 64-bit and a float
// number, a reference combo, a reference combo with a date on the history table, and a key
// chosen by the application's callback.
class TFormFxMoreFilters : public TQueryTemplate
{
    Q_OBJECT
public:
    // Four items are declared through SetFilterItems, while the history and callback items are
    // built by hand afterwards on the filter the tool holds. None is made active here, so unlike
    // TFormFxFilterQuery a test's expected rows follow from its own condition alone.
    explicit TFormFxMoreFilters(QWidget *parent = nullptr)
        : TQueryTemplate(parent)
    {
        setObjectName(QStringLiteral("FormFxMoreFilters"));
        setWindowTitle(QStringLiteral("Таблица"));
        qrFx = new TKQuery(this);
        qrFx->setObjectName(QStringLiteral("fx"));
        qrFx->SetConnection(g_connection);
        for (const char *field : { "id", "n", "big", "f", "d", "s", "t", "b", "k" })
            qrFx->AddDataField(QLatin1String(field));
        SetDataSet(qrFx);
        SetBaseSql(QStringLiteral("SELECT * FROM fx"));
        TKDbToolSetup setup;
        setup.StoreInIniFile = true;
        setup.DefaultOrder = QStringLiteral("id");
        SetToolSetup(setup);
        // Field and class names are plain ASCII and go through QLatin1String. The captions are
        // Cyrillic in UTF-8 and need fromUtf8, as Latin-1 would garble them and rowWithText would
        // no longer find the row.
        const auto def = [](const char *field, const char *cls, const char *caption) {
            TKDbFilterItemDef d;
            d.FieldName = QLatin1String(field);
            d.ItemClass = QLatin1String(cls);
            d.Caption = QString::fromUtf8(caption);
            return d;
        };
        TKDbFilterItemDef combo = def("k", "TKDFComboLinkItem", "Должность");
        combo.LookupTable = QStringLiteral("lk");
        combo.LookupKey = QStringLiteral("id");
        combo.LookupFields = QStringLiteral("name");
        combo.LookupCaptions = QStringLiteral("Наименование");
        // A fixed list long enough for the progress window.
        TKDbFilterItemDef codes = def("n", "TKDFStringListItem", "Код из списка");
        // The count is part of what longListShowsProgress checks: 40 rows in the editor and a
        // maximum of 40 in both progress windows. Changing it here means changing those values
        // too.
        for (int i = 0; i < 40; ++i)
            codes.Strings << QStringLiteral("Значение %1").arg(i);
        SetFilterItems({ def("big", "TKDFInt64Item", "Большое число"),
            def("f", "TKDFFloatItem", "Дробное число"), combo, codes });
        // The history and the callback items are set up by the window itself, on its own open
        // reference table.
        lkTable = new TKTable(this);
        lkTable->setObjectName(QStringLiteral("lkTable"));
        lkTable->SetTableName(QStringLiteral("lk"));
        lkTable->SetConnection(g_connection);
        // Both hand-built items look up their names in this one table, so it is opened before
        // either of them receives it. It is a child of the window and goes away with it.
        lkTable->Open();
        TKDbFilter *filter = dynamic_cast<TKDbFilterTool *>(KDbFilter())->Filter();
        history = new TKDFComboDateItem(filter);
        history->setObjectName(QStringLiteral("KDbFilter_hist"));
        history->SetFieldCaption(QStringLiteral("История должностей"));
        history->SetFilter(filter);
        history->SetFieldName(QStringLiteral("id"));
        history->SetLookupDataSet(lkTable);
        history->SetKeyField(QStringLiteral("id"));
        history->SetLookupFields(QStringLiteral("name"));
        // The item does not filter on a column of fx itself. A row passes when the hist table has
        // a record whose id_fx equals the row's id, whose id_lk is the chosen key and whose dt
        // lies in the chosen period; comboDateEditorOnHistory computes its expected rows by this
        // same rule.
        history->SetSubQueryLink(true);
        history->SetSubQueryTableName(QStringLiteral("hist"));
        history->SetSubQueryParentField(QStringLiteral("id_fx"));
        history->SetKeyFieldName(QStringLiteral("id_lk"));
        history->SetDateFieldName(QStringLiteral("dt"));
        proc = new TKDFProcLinkItem(filter);
        proc->setObjectName(QStringLiteral("KDbFilter_proc"));
        proc->SetFieldCaption(QStringLiteral("Из справочника"));
        proc->SetFilter(filter);
        proc->SetFieldName(QStringLiteral("k"));
        proc->SetLookupDataSet(lkTable);
        proc->SetKeyField(QStringLiteral("id"));
        proc->SetLookupFields(QStringLiteral("name"));
        // With this off the callback runs when the button in the editor is clicked.
        // procEditorAsksTheApplication later turns it on to check the other way, where the key is
        // asked for before the editor appears.
        proc->SetForceSelect(false);
        // The application's dictionary: it answers the key queued by the test.
        proc->OnSelectKeyValue = [this](TKDFItem *, int &key, bool &complete) {
            // Every request is counted, declined ones included. A negative chosenKey reports the
            // choice as not completed and leaves key as it came in; a value from 0 up is handed
            // back as the chosen key.
            ++selectCalls;
            complete = chosenKey >= 0;
            if (complete)
                key = chosenKey;
        };
    }
    TKQuery *qrFx;
    TKTable *lkTable;
    TKDFComboDateItem *history;
    TKDFProcLinkItem *proc;
    // The key the callback answers with. The starting -1 stands for a declined choice, so a test
    // that wants an answer has to set it before the editor asks.
    int chosenKey = -1;
    int selectCalls = 0;
};

// Birthdays: every day of a year without 29 February, some at the last second of the day, the
// 29 February of leap years, other years' days, and a row without a date.
struct BdayRow
{
    int id;
    // Empty stands for a row without a date. Code that reads it has to test it first, as
    // anniversaryModes does before calling matches.
    std::optional<QDateTime> born;
};

// Built once and then shared: initTestCase fills the bday table from this list and
// anniversaryModes computes its expected ids from it, so ids and dates agree by construction. The
// list has 365 daily rows, 73 late ones, six chosen dates and one empty row, 445 in all.
const QList<BdayRow> &bdayRows()
{
    static const QList<BdayRow> rows = [] {
        QList<BdayRow> list;
        int id = 0;
        // 2023 is not a leap year, so the walk yields 365 days and no 29 February. Going back 30
        // and 41 years lands in 1993 and 1982, also plain years, so each date keeps its day and
        // month.
        for (QDate d(2023, 1, 1); d.year() == 2023; d = d.addDays(1)) {
            list << BdayRow { ++id, QDateTime(d.addYears(-30), QTime(0, 0)) };
            // Every fifth day of the year gets a second row at the last second of the day. A
            // filter whose upper bound is midnight at the start of the last day would lose such a
            // row, and the comparison would show it.
            if (d.dayOfYear() % 5 == 0)
                list << BdayRow { ++id, QDateTime(d.addYears(-41), QTime(23, 59, 59)) };
        }
        // Edge cases the walk cannot produce: leap-day births at different times of day, and dates
        // at both sides of a new year. The third birthday on 5 January, in 1980, also comes from
        // here; the walk gives the other two, one plain and one late because it is day 5 of the
        // year.
        for (const QDateTime &dt :
            { at(2000, 2, 29, 23, 59, 59), at(1996, 2, 29), at(1984, 2, 29, 12), at(1980, 1, 5),
                at(2024, 12, 31, 23, 59, 59), at(2025, 1, 1) })
            list << BdayRow { ++id, dt };
        list << BdayRow { ++id, std::nullopt };
        return list;
    }();
    return rows;
}

// The window has a single filter item, so anniversaryModes can take row 0 of the dialog without
// searching for a caption. The item is not made active here, and the test picks the mode itself in
// the editor.
class TFormFxBirthdays : public TQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormFxBirthdays(QWidget *parent = nullptr)
        : TQueryTemplate(parent)
    {
        setObjectName(QStringLiteral("FormFxBirthdays"));
        setWindowTitle(QStringLiteral("Дни рождения"));
        qrBday = new TKQuery(this);
        qrBday->setObjectName(QStringLiteral("bday"));
        qrBday->SetConnection(g_connection);
        qrBday->AddDataField(QStringLiteral("id"));
        qrBday->AddDataField(QStringLiteral("born"));
        SetDataSet(qrBday);
        SetBaseSql(QStringLiteral("SELECT * FROM bday"));
        TKDbToolSetup setup;
        setup.StoreInIniFile = true;
        setup.DefaultOrder = QStringLiteral("id");
        SetToolSetup(setup);
        TKDbFilterItemDef born;
        born.FieldName = QStringLiteral("born");
        born.ItemClass = QStringLiteral("TKDFDateItem");
        born.Caption = QStringLiteral("Дата рождения");
        born.CompareMode = QStringLiteral("emdNull");
        SetFilterItems({ born });
    }
    TKQuery *qrBday;
};

// Reads the ids by record index, in the order the data set holds them. The result keeps that order
// and any duplicates, so a comparison with an expected list also catches a row shown twice.
QList<int> gridIds(TKDataSet *ds)
{
    QList<int> ids;
    const TKField *id = ds->FieldByName(QStringLiteral("id"));
    for (int i = 0; i < ds->RecordCount(); ++i)
        ids << id->ValueAt(i).toInt();
    return ids;
}

// The predicate twin of the default selection visible=1 on the k item. A row without a key, or
// with a key that the lookup rows do not contain, counts as not visible.
bool visibleKey(const FxRow &r)
{
    if (!r.k)
        return false;
    for (const LkRow &l : lookupRows()) {
        if (l.id == *r.k)
            return l.visible != 0;
    }
    return false;
}

// Takes the first row whose text in that column matches exactly, and returns null when there is
// none. The filter dialog keeps the captions in column 1, the state in column 0 and the
// condition's text in column 2.
QTreeWidgetItem *rowWithText(TKSortListView *list, int column, const QString &text)
{
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Item(i)->text(column) == text)
            return list->Item(i);
    }
    return nullptr;
}

// A key as a person presses it in the dialog: the window active, the actions up to date.
void pressKey(QWidget *target, Qt::Key key)
{
    // Action states are refreshed here rather than left to an idle moment, because a key bound to
    // an action that is still disabled would do nothing. A target in a window of another class
    // skips this step.
    if (auto *dialog = qobject_cast<TEditorsTemplate *>(target->window()))
        dialog->UpdateActions();
    // Qt gives keyboard focus to a widget only within the active window, so the window is
    // activated before setFocus. In the other order the focus change could stay pending while the
    // key is sent.
    QApplication::setActiveWindow(target->window());
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, key);
}

// A click on the row's check box.
void tickRow(TKSortListView *list, QTreeWidgetItem *row)
{
    QApplication::setActiveWindow(list->window());
    list->setFocus(Qt::OtherFocusReason);
    // visualItemRect is relative to the viewport, so a row scrolled out of sight would give a
    // point outside it and the click would miss.
    list->scrollToItem(row);
    QStyleOptionViewItem option;
    option.initFrom(list);
    // initFrom has just set the rectangle to the whole list, so it is replaced by the row's. The
    // style places the check box inside this rectangle, and leaving the list's would give a point
    // that does not belong to the row.
    option.rect = list->visualItemRect(row);
    // The style reserves room for a check box only when this feature is set. Without it the
    // rectangle would not describe the box and the click would land elsewhere.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box
        = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

// A double click on the row, after the answerer's action returned (the editor is modal).
void openEditorOf(TKSortListView *list, QTreeWidgetItem *row)
{
    list->scrollToItem(row);
    const QPoint at = list->visualItemRect(row).center();
    // A plain click first, as a person would point at the row before opening it. The position is
    // worked out once and captured by value, so the delayed double click does not hold the row
    // pointer.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // The editor runs its own event loop, so a direct double click would not return until the
    // editor is closed, while the answerer still waits for this action to end. A zero timer sends
    // it from the event loop instead. With the list as context the call is dropped if the list is
    // destroyed first.
    QTimer::singleShot(
        0, list, [list, at] { QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at); });
}

// On the box at the left, where a person clicks.
void clickCheckBox(QCheckBox *box)
{
    // Half the height in both directions hits the square at the left edge: a box 20 pixels high is
    // clicked at (10, 10). The centre of a widget wider than its label could fall on empty space.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

// The button is looked up by its caption within the modal window. QVERIFY2 leaves just this helper
// when the button is missing: the test is marked as failed and no click is sent, but the calling
// action carries on.
void clickButton(QWidget *modal, const QString &text)
{
    QAbstractButton *b = ModalAnswerer::findButton(modal, text);
    QVERIFY2(b, qPrintable(text));
    QTest::mouseClick(b, Qt::LeftButton);
}

// Picks the combo's entry with the keyboard: Home, then Down as often as needed.
void chooseEntry(QComboBox *combo, int index)
{
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

// Steps the day section of the picker with the arrow keys.
void stepDays(QDateEdit *edit, int days)
{
    QApplication::setActiveWindow(edit->window());
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Home);
    for (int i = 0; i < qAbs(days); ++i)
        QTest::keyClick(edit, days > 0 ? Qt::Key_Up : Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Tab);
}

// A picture for a person to look at. Nothing compares it, and the results of mkpath and save are
// not checked, so a folder that cannot be written does not fail a test.
void shoot(QWidget *w, const QString &name)
{
    const QString dir = QStringLiteral("/tmp/shots-filterdlg");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// The dialogs are modal, so a test queues its answers before pressing F8. Each queued function
// receives one modal window, in the order the windows come up, and has to finish by closing it or
// by opening the next one. Values worth checking are copied to locals inside these functions and
// compared after pressF8 returns, because the windows are gone by then.
class TestFilterDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void f8OpensTheDialogAndTicksSwitchItems();
    void stringEditorTakesTypedValue();
    void dateEditorPeriodByKeys();
    void listEditorTicksByClicks();
    void integerEditorRangeTyped();
    void cancelledEditorAndDialogChangeNothing();
    void blockedItemCannotBeTicked();
    void int64EditorTypedBound();
    void floatEditorTypedRange();
    void comboEditorChoosesAndClears();
    void comboDateEditorOnHistory();
    void procEditorAsksTheApplication();
    void comboDateAnniversaryOnHistory();
    void longListShowsProgress();
    void cancelledNewEditorsChangeNothing_data();
    void cancelledNewEditorsChangeNothing();
    void floatEditRefusesJunk();
    void anniversaryModes_data();
    void anniversaryModes();

private:
    // Both open functions return null when the main window cannot be shown or the child is not of
    // the expected class, so the tests verify the pointer before using it.
    TFormFxFilterQuery *openWindow();
    TFormFxMoreFilters *openMoreWindow();
    // F8, the row of the caption opened, the editor answered, the dialog confirmed.
    bool editThrough(TQueryCustomTemplate *w, const QString &caption,
        const std::function<void(QWidget *)> &editor, bool confirmDialog = true);
    TKDbFilter *filterOf(TQueryCustomTemplate *w);
    // F8 in the grid with the answers queued; true when every answer was used.
    bool pressF8(TQueryCustomTemplate *w);

    // Members are destroyed in reverse order, so the windows go before the connection they read
    // through, and the connection before the database. cleanupTestCase keeps the same order for
    // the last two.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TTestMainForm> m_main;
    std::unique_ptr<ModalAnswerer> m_answerer;
    QString m_iniFile;
};

// Everything built here is shared by all tests: the grid tools, the database, its connection and
// the fixture tables. The tests change filters, not rows, so the tables are filled once.
void TestFilterDialog::initTestCase()
{
    InstallGridTools();
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    m_conn = OpenConnection(*m_db);
    g_connection = m_conn.get();
    CreateFilterFixture(m_conn.get());
    m_conn->Execute(QStringLiteral("CREATE TABLE bday (id INTEGER PRIMARY KEY, born TIMESTAMP)"));
    // One transaction around the 445 inserts spares a commit for each row, which on SQLite would
    // mean a disk sync every time.
    m_conn->BeginTrans();
    for (const BdayRow &r : bdayRows())
        m_conn->Execute(QStringLiteral("INSERT INTO bday VALUES (?, ?)"), kHelperTimeout,
            { r.id, opt(r.born) });
    m_conn->CommitTrans();
    m_iniFile = GetProgramIniName();
}

// The global pointer is cleared first so that it does not outlive the connection, and the
// connection is dropped before the database it is connected to. The tool factories and the dialog
// form are global registrations and are reset here as well.
void TestFilterDialog::cleanupTestCase()
{
    KDbGridToolFactories() = TKDbGridToolFactories();
    TKDbFilter::SetDialogForm({});
    g_connection = nullptr;
    m_conn.reset();
    m_db.reset();
}

void TestFilterDialog::init()
{
    // A fixed day makes the relative periods repeatable. 3 March 2024 puts the previous month in a
    // leap February, with 29 days. Tests that need another day set their own before opening a
    // window.
    SetKDFTodayOverride(QDate(2024, 3, 3));
    QFile::remove(m_iniFile);
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TestFilterDialog::cleanup()
{
    // The windows are closed before the answerer is asked for its count, so a modal window that
    // appears during closing is still counted as unexpected.
    if (m_main)
        m_main->CloseAllChildren();
    m_main.reset();
    QCOMPARE(m_answerer->unexpectedCount(), 0);
    m_answerer.reset();
    ClearKDFTodayOverride();
    // The wait count has to be back at zero, which shows that whatever raised it during the test
    // also lowered it.
    QCOMPARE(WaitCount(), 0);
}

// The main window is created on first use and kept for the rest of the test; cleanup() destroys
// it, so the next test starts with a new one.
TFormFxFilterQuery *TestFilterDialog::openWindow()
{
    if (!m_main)
        m_main = ShowTestMainForm();
    if (!m_main)
        return nullptr;
    return qobject_cast<TFormFxFilterQuery *>(
        OpenChildForm(FormClassOf<TFormFxFilterQuery>(), 0, false, 0));
}

TFormFxMoreFilters *TestFilterDialog::openMoreWindow()
{
    if (!m_main)
        m_main = ShowTestMainForm();
    if (!m_main)
        return nullptr;
    return qobject_cast<TFormFxMoreFilters *>(
        OpenChildForm(FormClassOf<TFormFxMoreFilters>(), 0, false, 0));
}

// Gives the tests the filter behind the window, to set it up before F8 and to read the applied
// state afterwards. The window has to carry a TKDbFilterTool, and the returned pointer is good for
// as long as the window is open.
TKDbFilter *TestFilterDialog::filterOf(TQueryCustomTemplate *w)
{
    return dynamic_cast<TKDbFilterTool *>(w->KDbFilter())->Filter();
}

// Queues three answers for one round trip: the dialog opens the editor of the row with this
// caption, the editor goes to the given function, and the dialog, back on top, gets Return or Esc.
// The given function must close the editor itself, usually with clickButton, or the third answer
// never gets its turn. The result is that of pressF8.
bool TestFilterDialog::editThrough(TQueryCustomTemplate *w, const QString &caption,
    const std::function<void(QWidget *)> &editor, bool confirmDialog)
{
    m_answerer->enqueue([caption](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        QTreeWidgetItem *row = rowWithText(dialog->ListView, 1, caption);
        QVERIFY2(row, qPrintable(caption));
        openEditorOf(dialog->ListView, row);
    });
    m_answerer->enqueue(editor);
    // The same dialog is answered a second time once the editor has closed. That is why the
    // confirming key is a separate entry in the queue and not part of the first one.
    m_answerer->enqueue([confirmDialog](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        pressKey(dialog->ListView, confirmDialog ? Qt::Key_Return : Qt::Key_Escape);
    });
    return pressF8(w);
}

// Returns false without sending the key when the grid cannot take the focus or the FilterUser
// action is disabled; the queued answers then stay unused. The action's state is refreshed first,
// so an outdated value does not decide.
bool TestFilterDialog::pressF8(TQueryCustomTemplate *w)
{
    if (!FocusInMain(m_main.get(), w->DbGrid))
        return false;
    w->UpdateActions();
    if (!w->FilterUser->isEnabled())
        return false;
    QTest::keyClick(w->DbGrid, Qt::Key_F8);
    return m_answerer->waitDone();
}

// ---- the dialog
// ----------------------------------------------------------------------------------

void TestFilterDialog::f8OpensTheDialogAndTicksSwitchItems()
{
    TFormFxFilterQuery *w = openWindow();
    QVERIFY(w);
    // The starting point: the window applied its default selection before any dialog was opened,
    // so the grid holds just the rows with a visible key.
    QCOMPARE(gridIds(w->qrFx), idsWhere(visibleKey));
    QStringList rows;
    QString title;
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        // Each row is copied as "ticked|state|caption|condition" before anything is clicked, so an
        // idle item reads "0||Число|". The checks after pressF8 therefore describe the dialog as
        // it opened.
        for (int i = 0; i < dialog->ListView->Count(); ++i) {
            QTreeWidgetItem *row = dialog->ListView->Item(i);
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(dialog->ListView->Checked(row) ? 1 : 0)
                        .arg(row->text(0), row->text(1), row->text(2));
        }
        shoot(dialog, QStringLiteral("dialog"));
        // The date on, the list off: a tick each.
        tickRow(dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Дата")));
        tickRow(dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Должность")));
        pressKey(dialog->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(title, QStringLiteral("Фильтр данных..."));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0), QStringLiteral("0||Число|"));
    // Only the beginning is compared, which proves that the item is ticked and carries no state
    // mark. The text of its selection in the last column is left open.
    QVERIFY2(rows.at(2).startsWith(QStringLiteral("1||Должность|")), qPrintable(rows.at(2)));
    QCOMPARE(rows.at(3), QStringLiteral("0||Дата|"));
    // The key condition was switched off in the dialog, so visibleKey is not part of this
    // predicate: rows with hidden or missing keys have to come back if their date lies in
    // February.
    QCOMPARE(gridIds(w->qrFx), idsWhere([](const FxRow &r) {
        return inDays(r.d, QDate(2024, 2, 1), QDate(2024, 2, 29));
    }));
    QVERIFY(!filterOf(w)->ItemByField(QStringLiteral("k"))->CurActive());
}

void TestFilterDialog::stringEditorTakesTypedValue()
{
    TFormFxFilterQuery *w = openWindow();
    QVERIFY(w);
    QString rowText, caption, fieldCaption;
    bool operationEnabled = true;
    bool caseChecked = false;
    // SQLite folds no Cyrillic: the window switches folding off there, and the editor shows
    // the search as case-sensitive.
    const bool folding = filterOf(w)->CaseStringsEnabled();
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        // The list off first: the string item becomes the first used one.
        tickRow(dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Должность")));
        openEditorOf(dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Строка")));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_String *>(modal);
        QVERIFY(form);
        caption = form->windowTitle();
        fieldCaption = form->FieldLabel->text();
        // Read before the item is ticked. With the list item off there is no used item before this
        // one, so there is nothing to combine it with by an operation, and the test expects the
        // combo to be disabled.
        operationEnabled = form->cbOperation->isEnabled();
        clickCheckBox(form->cbActive);
        chooseEntry(form->cbMode, emsEqual);
        caseChecked = form->cbCaseSensitive->isChecked();
        form->cbValue->setFocus();
        // Typed in lower case on purpose. Where the backend folds case the other spellings have to
        // be found as well; where it does not, just the rows stored in exactly this form.
        ModalAnswerer::typeText(form->cbValue->lineEdit(), QStringLiteral("иванов"));
        shoot(form, QStringLiteral("editor-string"));
        clickButton(form, QStringLiteral("OK"));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        // The condition's text is read between the editor's OK and the dialog's Return, so it
        // shows that the row is refreshed as soon as the editor closes.
        rowText = rowWithText(dialog->ListView, 1, QStringLiteral("Строка"))->text(2);
        pressKey(dialog->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(caption, QStringLiteral("Фильтр по строке"));
    QCOMPARE(fieldCaption, QStringLiteral("Строка"));
    QVERIFY(!operationEnabled);
    QCOMPARE(rowText, QStringLiteral("равно \"иванов\""));
    QCOMPARE(caseChecked, !folding);
    // Not case-sensitive where the backend folds: every spelling of the name.
    QCOMPARE(gridIds(w->qrFx), idsWhere([folding](const FxRow &r) {
        return r.s
            && (folding ? r.s->toUpper() == QStringLiteral("ИВАНОВ")
                        : *r.s == QStringLiteral("иванов"));
    }));
    // Two empty lists would also be equal. This check, repeated in other tests, makes sure that
    // the fixture really has rows for the condition.
    QVERIFY(!gridIds(w->qrFx).isEmpty());
}

void TestFilterDialog::dateEditorPeriodByKeys()
{
    TFormFxFilterQuery *w = openWindow();
    QVERIFY(w);
    QString caption;
    QList<bool> enabledPickers;
    bool activeOnOpen = false;
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        openEditorOf(dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Дата")));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_Date *>(modal);
        QVERIFY(form);
        caption = form->windowTitle();
        // The previous month shows its days, not to be typed over.
        enabledPickers << form->deStart->isEnabled() << form->deEnd->isEnabled();
        QCOMPARE(form->deStart->date(), QDate(2024, 2, 1));
        QCOMPARE(form->deEnd->date(), QDate(2024, 2, 29));
        // An item ready to take part is switched on as its editor opens.
        activeOnOpen = form->cbActive->isChecked();
        chooseEntry(form->cbMode, emdPeriod);
        enabledPickers << form->deStart->isEnabled() << form->deEnd->isEnabled();
        // Switching to the period mode keeps the dates of the previous month as the starting
        // values. The steps count from there: 1 + 18 gives 19 February and 29 - 1 gives 28
        // February.
        stepDays(form->deStart, 18);
        stepDays(form->deEnd, -1);
        QCOMPARE(form->deStart->date(), QDate(2024, 2, 19));
        QCOMPARE(form->deEnd->date(), QDate(2024, 2, 28));
        shoot(form, QStringLiteral("editor-date"));
        clickButton(form, QStringLiteral("OK"));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(caption, QStringLiteral("Фильтр по дате"));
    QVERIFY(activeOnOpen);
    QCOMPARE(enabledPickers, QList<bool>({ false, false, true, true }));
    // The key item stayed active in this test, so its condition applies together with the date
    // period. Both end days belong to the period.
    const QList<int> expected = idsWhere([](const FxRow &r) {
        return visibleKey(r) && inDays(r.d, QDate(2024, 2, 19), QDate(2024, 2, 28));
    });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
}

void TestFilterDialog::listEditorTicksByClicks()
{
    TFormFxFilterQuery *w = openWindow();
    QVERIFY(w);
    QString caption;
    QStringList headers;
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        openEditorOf(
            dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Должность")));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_LinkList *>(modal);
        QVERIFY(form);
        caption = form->windowTitle();
        for (int c = 0; c < form->ListView->columnCount(); ++c)
            headers << form->ListView->headerItem()->text(c);
        shoot(form, QStringLiteral("editor-list"));
        // The editor opens with the default selection ticked, and a click on a row toggles it.
        // Clearing first makes sure that the two clicks below tick keys 2 and 3 and that no other
        // key stays on.
        QTest::mouseClick(form->btnClearAll, Qt::LeftButton);
        for (int key : { 2, 3 })
            tickRow(form->ListView, FindItemByKey(form->ListView, key));
        clickButton(form, QStringLiteral("OK"));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(caption, QStringLiteral("Фильтр по списку"));
    QCOMPARE(headers, QStringList({ QStringLiteral("id"), QStringLiteral("Наименование") }));
    // No visibleKey here: the ticked keys replace the default selection instead of narrowing it.
    const QList<int> expected
        = idsWhere([](const FxRow &r) { return r.k && (*r.k == 2 || *r.k == 3); });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
}

void TestFilterDialog::integerEditorRangeTyped()
{
    TFormFxFilterQuery *w = openWindow();
    QVERIFY(w);
    QString caption;
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        openEditorOf(dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Число")));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_Integer *>(modal);
        QVERIFY(form);
        caption = form->windowTitle();
        // Ready to take part: switched on as the editor opens.
        QVERIFY(form->cbActive->isChecked());
        chooseEntry(form->cbMode, emnBetween);
        QVERIFY(form->seStart->isEnabled() && form->seEnd->isEnabled());
        // The end typed below the start follows it when the start is left.
        for (auto [edit, text] : { std::pair(form->seEnd, "1"), std::pair(form->seStart, "2") }) {
            QApplication::setActiveWindow(form);
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QLatin1String(text));
            // Tab leaves the field, and that is the moment when the start is compared with the
            // end.
            QTest::keyClick(edit, Qt::Key_Tab);
        }
        QCOMPARE(form->seEnd->value(), 2);
        form->seEnd->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->seEnd, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form->seEnd, QStringLiteral("5"));
        QTest::keyClick(form->seEnd, Qt::Key_Tab);
        shoot(form, QStringLiteral("editor-integer"));
        clickButton(form, QStringLiteral("OK"));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(caption, QStringLiteral("Фильтр по числовым значениям"));
    const QList<int> expected
        = idsWhere([](const FxRow &r) { return visibleKey(r) && r.n && *r.n >= 2 && *r.n <= 5; });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
}

void TestFilterDialog::cancelledEditorAndDialogChangeNothing()
{
    TFormFxFilterQuery *w = openWindow();
    QVERIFY(w);
    // The rows, the WHERE text and the state of the items are all compared later. The text alone
    // could hide a grid that was reloaded with other rows.
    const QList<int> before = gridIds(w->qrFx);
    TKDbFilter *filter = filterOf(w);
    const QString where = filter->GetWhere();
    QString rowAfterCancel;
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        openEditorOf(dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Строка")));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_String *>(modal);
        QVERIFY(form);
        clickCheckBox(form->cbActive);
        form->cbValue->setFocus();
        ModalAnswerer::typeText(form->cbValue->lineEdit(), QStringLiteral("Ёлкин"));
        clickButton(form, QStringLiteral("Отмена"));
    });
    // Two cancellations in one pass. The editor's Cancel must leave the row unticked and without a
    // condition, which is read first; then the list item is unticked and the whole dialog left
    // with Esc, which must keep the applied filter as it was.
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QTreeWidgetItem *row = rowWithText(dialog->ListView, 1, QStringLiteral("Строка"));
        rowAfterCancel
            = QStringLiteral("%1|%2").arg(dialog->ListView->Checked(row)).arg(row->text(2));
        // Then the list off and the dialog cancelled.
        tickRow(dialog->ListView, rowWithText(dialog->ListView, 1, QStringLiteral("Должность")));
        pressKey(dialog->ListView, Qt::Key_Escape);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(rowAfterCancel, QStringLiteral("0|"));
    QCOMPARE(filter->GetWhere(), where);
    QVERIFY(filter->ItemByField(QStringLiteral("k"))->CurActive());
    QVERIFY(!filter->ItemByField(QStringLiteral("s"))->CurActive());
    QCOMPARE(gridIds(w->qrFx), before);
}

void TestFilterDialog::blockedItemCannotBeTicked()
{
    TFormFxFilterQuery *w = openWindow();
    QVERIFY(w);
    TKDbFilter *filter = filterOf(w);
    // Blocked from code before the dialog is opened. The dialog then has to mark the row, ignore
    // the click on its check box and offer no properties for it.
    filter->ItemByField(QStringLiteral("n"))->SetBlocked(true);
    QString status;
    bool propertiesEnabled = true;
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QTreeWidgetItem *row = rowWithText(dialog->ListView, 1, QStringLiteral("Число"));
        status = row->text(0);
        tickRow(dialog->ListView, row);
        // The properties action gets its state in UpdateActions, so it is refreshed after the
        // click and before the state is read.
        dialog->UpdateActions();
        propertiesEnabled = dialog->ItemProperties->isEnabled();
        pressKey(dialog->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QVERIFY2(status.startsWith(QStringLiteral("БЛК")), qPrintable(status));
    QVERIFY(!propertiesEnabled);
    QVERIFY(!filter->ItemByField(QStringLiteral("n"))->CurActive());
}

// ---- the editors of the other item classes
// ----------------------------------------------------------

namespace {

// Clears the edit and types the text, then leaves it with Tab.
void retype(QWidget *edit, const QString &text)
{
    QApplication::setActiveWindow(edit->window());
    edit->setFocus(Qt::TabFocusReason);
    QWidget *target = edit;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(edit))
        target = spin->findChild<QLineEdit *>();
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Backspace);
    QTest::keyClicks(target, text);
    QTest::keyClick(target, Qt::Key_Tab);
}

// "Фильтр активен" ticked by a click unless the editor opened it on already.
void ensureActive(TFormDbFilterItem *form)
{
    if (!form->cbActive->isChecked())
        clickCheckBox(form->cbActive);
}

// The day typed digit by digit into the picker, from its first section.
void typeDate(QDateEdit *edit, const QDate &day)
{
    QApplication::setActiveWindow(edit->window());
    edit->setFocus(Qt::TabFocusReason);
    // Focus by Tab selects the first section; each full section moves on to the next.
    edit->setSelectedSection(QDateTimeEdit::DaySection);
    // Eight digits fill the three sections in turn: 1 March 2024 is typed as 01032024, giving day
    // 01, month 03 and year 2024. This needs a picker whose format runs day, month, four-digit
    // year.
    QTest::keyClicks(edit, day.toString(QStringLiteral("ddMMyyyy")));
    QTest::keyClick(edit, Qt::Key_Tab);
}

} // namespace

void TestFilterDialog::int64EditorTypedBound()
{
    TFormFxMoreFilters *w = openMoreWindow();
    QVERIFY(w);
    QString caption;
    QList<bool> enabled;
    qint64 typedValue = 0;
    QVERIFY(editThrough(w, QStringLiteral("Большое число"), [&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_Int64 *>(modal);
        QVERIFY(form);
        caption = form->windowTitle();
        ensureActive(form);
        chooseEntry(form->cbMode, emnMoreEq);
        enabled << form->seStart->isEnabled() << form->seEnd->isEnabled();
        // 4294967296 is 2 to the power of 32, the first value that no longer fits into 32 bits.
        // Cut to 32 bits anywhere on its way it would become 0, and both the stored value and the
        // rows would differ.
        retype(form->seStart, QStringLiteral("4294967296"));
        typedValue = form->seStart->Value();
        shoot(form, QStringLiteral("editor-int64"));
        clickButton(form, QStringLiteral("OK"));
    }));
    QCOMPARE(caption, QStringLiteral("Фильтр по числовым значениям"));
    QCOMPARE(enabled, QList<bool>({ true, false }));
    QCOMPARE(typedValue, 4294967296LL);
    // The value is checked at three places: in the edit while typing, in the item after the dialog
    // was confirmed, and through the rows. A failure thus tells at which step the number was lost.
    auto *item = qobject_cast<TKDFInt64Item *>(filterOf(w)->ItemByField(QStringLiteral("big")));
    QVERIFY(item->CurActive());
    QCOMPARE(item->CurValue1(), 4294967296LL);
    const QList<int> expected
        = idsWhere([](const FxRow &r) { return r.big && *r.big >= 4294967296LL; });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
}

void TestFilterDialog::floatEditorTypedRange()
{
    TFormFxMoreFilters *w = openMoreWindow();
    QVERIFY(w);
    QString shownStart, shownEnd;
    double followed = 0;
    QVERIFY(editThrough(w, QStringLiteral("Дробное число"), [&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_Float *>(modal);
        QVERIFY(form);
        ensureActive(form);
        chooseEntry(form->cbMode, emnBetween);
        // "," and "." both become the decimal separator; the end typed below the start follows
        // it when the start is left.
        retype(form->feEnd, QStringLiteral("1"));
        retype(form->feStart, QStringLiteral("1,25"));
        followed = form->feEnd->Value();
        retype(form->feEnd, QStringLiteral("3.75"));
        shownStart = form->feStart->text();
        shownEnd = form->feEnd->text();
        shoot(form, QStringLiteral("editor-float"));
        clickButton(form, QStringLiteral("OK"));
    }));
    QCOMPARE(followed, 1.25);
    // The shown text depends on the machine's locale, so the expected text is formed with the same
    // default locale and two decimals. Both bounds are exact in binary, so the comparison at the
    // edges of the range has no rounding error.
    const QLocale locale;
    QCOMPARE(shownStart, locale.toString(1.25, 'f', 2));
    QCOMPARE(shownEnd, locale.toString(3.75, 'f', 2));
    const QList<int> expected
        = idsWhere([](const FxRow &r) { return r.f && *r.f >= 1.25 && *r.f <= 3.75; });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
}

void TestFilterDialog::comboEditorChoosesAndClears()
{
    TFormFxMoreFilters *w = openMoreWindow();
    QVERIFY(w);
    QString caption, clearHint, chosen, shownAgain;
    int afterClear = 0;
    bool clearVisible = false;
    int comboWidth = 0;
    QVERIFY(editThrough(w, QStringLiteral("Должность"), [&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_LinkCombo *>(modal);
        QVERIFY(form);
        caption = form->windowTitle();
        clearVisible = form->btnClear->isVisible();
        clearHint = form->btnClear->toolTip();
        comboWidth = form->cbLink->width();
        ensureActive(form);
        chooseEntry(form->cbLink, form->cbLink->findText(QStringLiteral("Охранник")));
        chosen = form->cbLink->currentText();
        shoot(form, QStringLiteral("editor-combo"));
        clickButton(form, QStringLiteral("OK"));
    }));
    QCOMPARE(caption, QStringLiteral("Фильтр по значению из таблицы"));
    QVERIFY(clearVisible);
    QCOMPARE(clearHint, QStringLiteral("Очистить (установить \"пустое\" значение NULL)"));
    QCOMPARE(comboWidth, 289);
    QCOMPARE(chosen, QStringLiteral("Охранник"));
    // The entry was chosen by its name, while the filter works on its key: "Охранник" is key 4 in
    // the lookup rows.
    QList<int> expected = idsWhere([](const FxRow &r) { return r.k && *r.k == 4; });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
    QCOMPARE(filterOf(w)->GetText(), QStringLiteral("Должность: \"Охранник\""));

    // The clear button: no entry, the rows without a post.
    QVERIFY(editThrough(w, QStringLiteral("Должность"), [&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_LinkCombo *>(modal);
        QVERIFY(form);
        shownAgain = form->cbLink->currentText();
        // Clearing leaves the combo at index -1. The item stays active with an empty key, which
        // selects the rows where k is null instead of lifting the condition.
        QTest::mouseClick(form->btnClear, Qt::LeftButton);
        afterClear = form->cbLink->currentIndex();
        clickButton(form, QStringLiteral("OK"));
    }));
    QCOMPARE(shownAgain, QStringLiteral("Охранник"));
    QCOMPARE(afterClear, -1);
    expected = idsWhere([](const FxRow &r) { return !r.k; });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
}

void TestFilterDialog::comboDateEditorOnHistory()
{
    TFormFxMoreFilters *w = openMoreWindow();
    QVERIFY(w);
    QString caption, modeLabel;
    QList<QDate> typed;
    QVERIFY(editThrough(w, QStringLiteral("История должностей"), [&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_LinkComboDate *>(modal);
        QVERIFY(form);
        caption = form->windowTitle();
        modeLabel = form->ModeLabel->text();
        ensureActive(form);
        chooseEntry(form->cbLink, form->cbLink->findText(QStringLiteral("Грузчик")));
        chooseEntry(form->cbMode, emdPeriod);
        typeDate(form->deStart, QDate(2024, 3, 1));
        typeDate(form->deEnd, QDate(2024, 3, 3));
        typed << form->deStart->date() << form->deEnd->date();
        shoot(form, QStringLiteral("editor-combodate"));
        clickButton(form, QStringLiteral("OK"));
    }));
    QCOMPARE(caption, QStringLiteral("Фильтр по значению и дате"));
    QCOMPARE(modeLabel, QStringLiteral("Субфильтр по дате:"));
    QCOMPARE(typed, QList<QDate>({ QDate(2024, 3, 1), QDate(2024, 3, 3) }));
    // The rows with a history record of post 2 dated in the period.
    QList<int> expected;
    // The plain counterpart of the subquery. The break after the first matching record keeps a row
    // with several matching records from being listed twice, just as the grid shows it once.
    // Records are compared by date alone, so any time of day on 3 March still counts.
    for (const FxRow &r : fixtureRows()) {
        for (const HistRow &h : historyRows()) {
            if (h.idFx == r.id && h.idLk == 2 && h.dt.date() >= QDate(2024, 3, 1)
                && h.dt.date() <= QDate(2024, 3, 3)) {
                expected << r.id;
                break;
            }
        }
    }
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
}

// Records each progress window as it is shown: its text and its maximum.
class ProgressWatcher : public QObject
{
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The text and the maximum are taken at the moment the window is shown. Returning false
        // below passes the event on, so the watcher does not alter what it observes.
        if (event->type() == QEvent::Show) {
            if (auto *progress = qobject_cast<TFormProgress *>(watched))
                shown << QStringLiteral("%1|%2").arg(progress->text()).arg(progress->maximum());
        }
        return false;
    }
};

// Forty entries: the progress window while the list loads and while the keys are gathered.
void TestFilterDialog::longListShowsProgress()
{
    TFormFxMoreFilters *w = openMoreWindow();
    QVERIFY(w);
    // Created after the window has opened, so just the progress windows of the dialog and its
    // editor are recorded.
    ProgressWatcher watcher;
    int rows = 0;
    QStringList duringEditor;
    // Becomes null by itself when the dialog is destroyed. The test relies on that below to wait
    // until the dialog is really gone.
    QPointer<TFormDbFilter> filterDialog;
    m_answerer->enqueue([&](QWidget *modal) {
        filterDialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(filterDialog);
        // The progress window comes and goes over the dialog: from here on the test drives it.
        m_answerer->ignore(filterDialog);
        openEditorOf(filterDialog->ListView,
            rowWithText(filterDialog->ListView, 1, QStringLiteral("Код из списка")));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_LinkList *>(modal);
        QVERIFY(form);
        rows = form->ListView->Count();
        // A copy taken while the editor is open. It must hold the loading window alone; the one
        // for gathering the keys may appear only after OK, and the full list is checked at the
        // end.
        duringEditor = watcher.shown;
        ensureActive(form);
        QTest::mouseClick(form->btnClearAll, Qt::LeftButton);
        for (int key : { 2, 3 })
            tickRow(form->ListView, FindItemByKey(form->ListView, key));
        // The dialog confirmed once the editor is gone, its work done.
        auto *confirm = new QTimer(filterDialog);
        confirm->setInterval(20);
        QPointer<QWidget> editor(form);
        QObject::connect(confirm, &QTimer::timeout, filterDialog, [&filterDialog, confirm, editor] {
            if (editor)
                return;
            // Stopped before the key is sent, so that event handling during the confirmation
            // cannot fire it a second time.
            confirm->stop();
            pressKey(filterDialog->ListView, Qt::Key_Return);
        });
        confirm->start();
        clickButton(form, QStringLiteral("OK"));
    });
    QVERIFY(pressF8(w));
    // Waits for the dialog's destruction, because its confirmation comes from the timer and not
    // from the answer queue. The timer's function also holds a reference to the local
    // filterDialog, which must stay in scope until then.
    QTRY_VERIFY(!filterDialog);
    QCOMPARE(rows, 40);
    QCOMPARE(duringEditor, QStringList({ QStringLiteral("Загрузка записей...|40") }));
    QCOMPARE(watcher.shown,
        QStringList({ QStringLiteral("Загрузка записей...|40"),
            QStringLiteral("Генерация списка значений...|40") }));
    QVERIFY(!ProgressShown());
    const QList<int> expected
        = idsWhere([](const FxRow &r) { return r.n && (*r.n == 2 || *r.n == 3); });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);
}

// A post held on an anniversary in the next 7 days of a year without 29 February.
void TestFilterDialog::comboDateAnniversaryOnHistory()
{
    const QDate today(2025, 2, 26);
    // Set before the window is opened. Seven days from 26 February 2025 reach to 5 March, over the
    // end of a February with 28 days.
    SetKDFTodayOverride(today);
    TFormFxMoreFilters *w = openMoreWindow();
    QVERIFY(w);
    bool daysEnabled = false;
    QVERIFY(editThrough(w, QStringLiteral("История должностей"), [&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_LinkComboDate *>(modal);
        QVERIFY(form);
        ensureActive(form);
        chooseEntry(form->cbLink, form->cbLink->findText(QStringLiteral("Грузчик")));
        chooseEntry(form->cbMode, emdAnnivNextDays);
        daysEnabled = form->cbDays->isEnabled();
        // The number of days is found through the entry's data, not its text or position, so the
        // list of choices can grow without changing this test.
        chooseEntry(form->cbDays, form->cbDays->findData(7));
        clickButton(form, QStringLiteral("OK"));
    }));
    QVERIFY(daysEnabled);
    QCOMPARE(w->history->CurAnniversaryDays(), 7);
    QList<int> expected;
    for (const FxRow &r : fixtureRows()) {
        for (const HistRow &h : historyRows()) {
            // Placing each date in 2025 is enough, since the period does not cross a new year. A
            // 29 February becomes 28 February 2025 and so falls inside it.
            if (h.idFx == r.id && h.idLk == 2 && KDFAnniversary(h.dt.date(), 2025) >= today
                && KDFAnniversary(h.dt.date(), 2025) <= today.addDays(7)) {
                expected << r.id;
                break;
            }
        }
    }
    // 1 March, 29 February (on the 28th) and 4 March.
    QCOMPARE(expected, QList<int>({ 1, 4, 6 }));
    QCOMPARE(gridIds(w->qrFx), expected);
}

void TestFilterDialog::procEditorAsksTheApplication()
{
    TFormFxMoreFilters *w = openMoreWindow();
    QVERIFY(w);
    QString caption, before, after, forced;
    // Set before the editor opens, so the callback has its answer ready when the button is
    // clicked. The button then shows the name that belongs to key 6 in place of the text for an
    // empty value.
    w->chosenKey = 6;
    QVERIFY(editThrough(w, QStringLiteral("Из справочника"), [&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_LinkProc *>(modal);
        QVERIFY(form);
        caption = form->windowTitle();
        before = form->btnSelect->text();
        ensureActive(form);
        QTest::mouseClick(form->btnSelect, Qt::LeftButton);
        after = form->btnSelect->text();
        shoot(form, QStringLiteral("editor-proc"));
        clickButton(form, QStringLiteral("OK"));
    }));
    QCOMPARE(caption, QStringLiteral("Фильтр по значению из справочника"));
    QCOMPARE(before, QStringLiteral("значение не задано (null)"));
    QCOMPARE(after, QStringLiteral("Сварщик"));
    QCOMPARE(w->selectCalls, 1);
    QCOMPARE(w->proc->CurKey(), 6);
    const QList<int> expected = idsWhere([](const FxRow &r) { return r.k && *r.k == 6; });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrFx), expected);

    // Forced: the application is asked as the editor is requested.
    w->proc->SetForceSelect(true);
    w->chosenKey = 7;
    QVERIFY(editThrough(w, QStringLiteral("Из справочника"), [&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_LinkProc *>(modal);
        QVERIFY(form);
        forced = form->btnSelect->text();
        clickButton(form, QStringLiteral("OK"));
    }));
    QCOMPARE(forced, QStringLiteral("Токарь"));
    QCOMPARE(w->selectCalls, 2);
    QCOMPARE(gridIds(w->qrFx), idsWhere([](const FxRow &r) { return r.k && *r.k == 7; }));
}

void TestFilterDialog::cancelledNewEditorsChangeNothing_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("cancelDialog");
    // Five captions with two ways to cancel give ten rows. With cancelDialog false the editor is
    // cancelled and the dialog confirmed; with true the editor is accepted and the dialog left
    // with Esc.
    for (const char *caption :
        { "Большое число", "Дробное число", "Должность", "История должностей", "Из справочника" }) {
        QTest::addRow("%s editor", caption) << QString::fromUtf8(caption) << false;
        QTest::addRow("%s dialog", caption) << QString::fromUtf8(caption) << true;
    }
}

// Each editor changed by a person, then its Cancel (or the dialog's Esc after OK).
void TestFilterDialog::cancelledNewEditorsChangeNothing()
{
    QFETCH(QString, caption);
    QFETCH(bool, cancelDialog);
    TFormFxMoreFilters *w = openMoreWindow();
    QVERIFY(w);
    // The callback item needs an answer that differs from its current value; with a declined
    // choice the click on its button would change nothing and the test would prove little.
    w->chosenKey = 5;
    TKDbFilter *filter = filterOf(w);
    // Opening an editor switches a ready item on by itself; here only the editor's own work is
    // to be undone.
    filter->SetOptions(filter->Options() & ~TKDFOptions(foItemActivateOnChange));
    const QString where = filter->GetWhere();
    const QString text = filter->GetText();
    const QList<int> before = gridIds(w->qrFx);
    QVERIFY(editThrough(
        w, caption,
        [&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbFilterItem *>(modal);
            QVERIFY(form);
            // With activation on opening switched off above, this click really ticks the box.
            // Together with the inverted condition it gives each editor a change, whatever its
            // class.
            clickCheckBox(form->cbActive);
            clickCheckBox(form->cbInvert);
            // The casts add a change that fits the editor's own fields. A cast that does not match
            // gives null and its step is skipped, so one function serves all five captions.
            if (auto *f = qobject_cast<TFormDbFilterItem_Int64 *>(form))
                retype(f->seStart, QStringLiteral("77"));
            if (auto *f = qobject_cast<TFormDbFilterItem_Float *>(form))
                retype(f->feStart, QStringLiteral("7,5"));
            if (auto *f = qobject_cast<TFormDbFilterItem_LinkCombo *>(form))
                chooseEntry(f->cbLink, 2);
            if (auto *f = qobject_cast<TFormDbFilterItem_LinkProc *>(form))
                QTest::mouseClick(f->btnSelect, Qt::LeftButton);
            clickButton(form, cancelDialog ? QStringLiteral("OK") : QStringLiteral("Отмена"));
        },
        !cancelDialog));
    QCOMPARE(filter->GetWhere(), where);
    QCOMPARE(filter->GetText(), text);
    QCOMPARE(gridIds(w->qrFx), before);
}

// Tests the edit control by itself, without a filter window or the answer queue.
void TestFilterDialog::floatEditRefusesJunk()
{
    TKFloatEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    edit.SetValue(2.5);
    const QString shown = edit.text();
    // Letters and "+" are refused, a second separator is swallowed.
    edit.selectAll();
    // Traced key by key: 1 is taken, x and + are refused, 2 is taken, the comma becomes the
    // locale's separator, 5 is taken, the point is swallowed as a second separator, and the last 5
    // is taken. The result is 12.55.
    QTest::keyClicks(&edit, QStringLiteral("1x+2,5.5"));
    QCOMPARE(edit.text(), QStringLiteral("12") + QLocale().decimalPoint() + QStringLiteral("55"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.Value(), 12.55);
    // Text without a digit: the previous value is shown again.
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("-"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.Value(), 12.55);
    // Setting the value by code must give the same text as at the start, so the typing in between
    // left nothing behind in the formatting.
    edit.SetValue(2.5);
    QCOMPARE(edit.text(), shown);
    // Esc drops what was typed.
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("99"));
    QTest::keyClick(&edit, Qt::Key_Escape);
    QCOMPARE(edit.text(), shown);
    // Both the text and the value are back at 2.5, the last value set; 99 was never taken over
    // because neither Return nor leaving the field confirmed it.
    QCOMPARE(edit.Value(), 2.5);
    // A "-" anywhere makes it negative.
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("3-"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.Value(), -3.0);
}

// ---- the anniversary modes
// -------------------------------------------------------------------------

void TestFilterDialog::anniversaryModes_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("days"); // 0 for the month
    // The column is declared as int, and Qt Test checks the type of each value streamed into a
    // row, so the constant is converted first.
    const int next = emdAnnivNextDays;
    // The period ends on 19 January 2025, so it takes in birthdays of two calendar years.
    QTest::newRow("20 Dec, 30 days: over the new year") << QDate(2024, 12, 20) << next << 30;
    QTest::newRow("31 Dec, 7 days") << QDate(2023, 12, 31) << next << 7;
    // Ends on 29 March 2024 and contains a real 29 February, while the next row ends on 10 March
    // 2026 and passes a February without one.
    QTest::newRow("30 Dec, 90 days into a leap February") << QDate(2023, 12, 30) << next << 90;
    QTest::newRow("10 Dec, 90 days into a plain February") << QDate(2025, 12, 10) << next << 90;
    // This row and the next differ by one day at the end of the period. In a plain year a leap-day
    // birthday falls on the 28th, so it is out when the period ends on 27 February and in when it
    // ends on the 28th.
    QTest::newRow("plain year, to 27 Feb") << QDate(2023, 2, 20) << next << 7;
    QTest::newRow("plain year, to 28 Feb") << QDate(2023, 2, 21) << next << 7;
    QTest::newRow("plain year, from 28 Feb") << QDate(2023, 2, 28) << next << 7;
    // Starts one day after the replacement date, so leap-day birthdays have already passed and
    // must not appear.
    QTest::newRow("plain year, from 1 Mar") << QDate(2023, 3, 1) << next << 30;
    // In a leap year the birthday stays on the 29th. A period ending on 28 February leaves it out,
    // and the next row, ending on the 29th, takes it in.
    QTest::newRow("leap year, to 28 Feb") << QDate(2024, 2, 21) << next << 7;
    QTest::newRow("leap year, to 29 Feb") << QDate(2024, 2, 22) << next << 7;
    QTest::newRow("leap year, from 29 Feb") << QDate(2024, 2, 29) << next << 7;
    QTest::newRow("summer, 90 days") << QDate(2024, 6, 15) << next << 90;
    QTest::newRow("month, leap February") << QDate(2024, 2, 10) << int(emdAnnivCurrentMonth) << 0;
    // The month mode compares months, so births on 29 February belong to this February although
    // the year has no such day.
    QTest::newRow("month, plain February") << QDate(2023, 2, 28) << int(emdAnnivCurrentMonth) << 0;
    QTest::newRow("month, December") << QDate(2024, 12, 20) << int(emdAnnivCurrentMonth) << 0;
}

// The mode and N chosen by keys in the date editor; the register shows the rows a day-by-day
// walk over the period finds.
void TestFilterDialog::anniversaryModes()
{
    QFETCH(QDate, today);
    QFETCH(int, mode);
    QFETCH(int, days);
    // Replaces the day set by init() and comes before the window and its filter are created, so no
    // part of them sees the other date.
    SetKDFTodayOverride(today);
    if (!m_main)
        m_main = ShowTestMainForm();
    QVERIFY(m_main);
    auto *w = qobject_cast<TFormFxBirthdays *>(
        OpenChildForm(FormClassOf<TFormFxBirthdays>(), 0, false, 0));
    QVERIFY(w);
    QString entry, rowText;
    bool daysEnabled = false;
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        openEditorOf(dialog->ListView, dialog->ListView->Item(0));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *form = qobject_cast<TFormDbFilterItem_Date *>(modal);
        QVERIFY(form);
        ensureActive(form);
        chooseEntry(form->cbMode, mode);
        entry = form->cbMode->currentText();
        daysEnabled = form->cbDays->isEnabled();
        // Zero marks the month mode, which has no number of days; the combo is expected to be
        // disabled there, so it is left alone.
        if (days)
            chooseEntry(form->cbDays, form->cbDays->findData(days));
        if (QTest::currentDataTag() == QLatin1String("20 Dec, 30 days: over the new year"))
            shoot(form, QStringLiteral("editor-date-anniversary"));
        clickButton(form, QStringLiteral("OK"));
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        rowText = dialog->ListView->Item(0)->text(2);
        pressKey(dialog->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(entry,
        mode == emdAnnivNextDays ? QStringLiteral("годовщина в ближайшие N дней")
                                 : QStringLiteral("годовщина в текущем месяце"));
    QCOMPARE(daysEnabled, mode == emdAnnivNextDays);
    QVERIFY2(rowText.startsWith(mode == emdAnnivNextDays
                     ? QStringLiteral("годовщина в ближайшие %1 дней").arg(days)
                     : QStringLiteral("годовщина в текущем месяце")),
        qPrintable(rowText));
    // The anniversary of each row walked day by day: the same day and month, 29 February on
    // the 28th in a year without it.
    const auto matches = [&](const QDate &born) {
        if (mode == emdAnnivCurrentMonth)
            return born.month() == today.month();
        // Both ends count, so 7 days from 31 December mean eight dates, up to 7 January. The walk
        // is slow but shares no code with the filter, which makes it an independent check.
        for (QDate day = today; day <= today.addDays(days); day = day.addDays(1)) {
            const bool leapDay = born.month() == 2 && born.day() == 29;
            // The year comes from the day being walked, not from today. With today at 20 December
            // 2024, a birthday on 5 January is placed in 2025 and met on the walk. The leap-day
            // case is handled first because 29 February does not exist as a date in a plain year.
            const QDate anniversary = leapDay && !QDate::isLeapYear(day.year())
                ? QDate(day.year(), 2, 28)
                : QDate(day.year(), born.month(), born.day());
            if (anniversary == day)
                return true;
        }
        return false;
    };
    QList<int> expected;
    for (const BdayRow &r : bdayRows()) {
        // The row without a date is skipped before matches is called, so the grid must not show it
        // in any mode.
        if (r.born && matches(r.born->date()))
            expected << r.id;
    }
    QVERIFY(!expected.isEmpty());
    QCOMPARE(gridIds(w->qrBday), expected);
    if (QTest::currentDataTag() == QLatin1String("20 Dec, 30 days: over the new year")) {
        // 5 January birthdays are in.
        int jan5 = 0;
        for (const BdayRow &r : bdayRows()) {
            if (r.born && r.born->date().month() == 1 && r.born->date().day() == 5) {
                QVERIFY(expected.contains(r.id));
                ++jan5;
            }
        }
        // Three rows have this birthday: the daily one of 1993, the late one of 1982 and the
        // chosen one of 1980. The count shows that the loop did meet them and did not pass by
        // finding nothing.
        QCOMPARE(jan5, 3);
    }
    w->close();
}

// The classes with Q_OBJECT are declared in this .cpp and not in a header, so their moc file has
// to be included below, after all of them are complete.
KADRIX_DB_TEST_MAIN(TestFilterDialog)
#include "tst_filterdialog.moc"
