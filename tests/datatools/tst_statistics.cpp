// Statistics and grouping of a grid window's records, reached as a person reaches them: the
// window's keys and its column title menu, the parameter dialogs answered with clicks and keys,
// the result windows read row by row. Counts and shares are checked against a reference the
// test computes itself; letter case is folded for Cyrillic; dates fall together by their display
// text; the grouping functions follow their rules over integers, floats and nulls; parameters
// are remembered in the settings file; a long pass can be cancelled; the chart is saved and
// copied.

#include "AppHelpers.h"
#include "DataSetModel.h"
#include "DataToolsLayer.h"
#include "DbTestKit.h"
#include "FormProgress.h"
#include "GridTestKit.h"
#include "GroupFnc.h"
#include "GroupGrp.h"
#include "GroupParams.h"
#include "GroupPrm.h"
#include "GroupRes.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KField.h"
#include "KelListView.h"
#include "ListWindowHooks.h"
#include "StatChart.h"
#include "StatPrm.h"
#include "StatRes.h"
#include "SysUtils.h"
#include "TmplDb.h"
#include "WindowTestKit.h"

#include <QAbstractItemView>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPieSeries>
#include <QPieSlice>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

using KTest::ModalAnswerer;

namespace {

// The form classes below are created by the window library from their class alone, so their
// constructors take no connection and read this one instead. It must be set before a window is
// opened and stay valid until the windows are closed; init and cleanup see to that order.
TKConnection *g_connection = nullptr; // the current test's, owned by the test object

// The staff rows of the statistics: made from a fixed sequence, so that every run and backend
// has the same ones.
struct TStaffRow
{
    int id;
    QString fio;
    QString dept; // empty: NULL
    QDate born;
};

// Nine spellings that fold to five surnames: Иванов three times, Сидорова and Ёлкин twice, Петров
// and Щукин once. The surname test counts on exactly five rows, so a name added here changes that
// number too.
const QStringList &Surnames()
{
    static const QStringList names
        = { QStringLiteral("Иванов"), QStringLiteral("ИВАНОВ"), QStringLiteral("иванов"),
              QStringLiteral("Петров"), QStringLiteral("Сидорова"), QStringLiteral("СИДОРОВА"),
              QStringLiteral("Ёлкин"), QStringLiteral("ёлкин"), QStringLiteral("Щукин") };
    return names;
}

// Eight entries that fold to five departments. The empty QString is an entry in its own right:
// CreateSchema stores it as NULL, and the reference counts it as a row with an empty text.
const QStringList &Departments()
{
    static const QStringList depts = { QStringLiteral("Склад"), QStringLiteral("склад"),
        QStringLiteral("Цех №1"), QStringLiteral("ЦЕХ №1"), QStringLiteral("Office"),
        QStringLiteral("office"), QString(), QStringLiteral("Бухгалтерия") };
    return depts;
}

// Also the divisor of the shares in ReferenceRows and of the ten per cent limit in the sorting
// test, so the number of rows and the expected percentages change together.
constexpr int kStaffRows = 240;

const QList<TStaffRow> &StaffRows()
{
    static const QList<TStaffRow> rows = [] {
        QList<TStaffRow> list;
        // A linear congruential generator: the unsigned product wraps at 32 bits by the rules of
        // the language, which makes the sequence repeatable. The low bits of such a generator
        // repeat in short cycles, so next drops the lower 16 before it takes the remainder, which
        // lies between 0 and n - 1.
        quint32 seed = 20240501;
        const auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % quint32(n));
        };
        for (int id = 1; id <= kStaffRows; ++id) {
            // Three years by three months give at most nine different month texts, the number the
            // date test expects. Days end at 28, so that February takes each of them.
            const QDate born = QDate(1970 + next(3), 1 + next(3), 1 + next(28));
            list.append({ id, Surnames().at(next(int(Surnames().size()))),
                Departments().at(next(int(Departments().size()))), born });
        }
        return list;
    }();
    return rows;
}

// The rows of the grouping, chosen for the rules of the functions: a group whose first value
// is null, an average over a null, a group without a name, negative values.
struct TPayRow
{
    int id;
    QVariant team, amount, rate;
};

// Letter case aside, the seven rows make four teams in this order: Альфа (1, 2), Бета (3, 4), no
// name (5), Гамма (6, 7). The value lists in groupingFunctions_data stand in the same order, and
// the nulls are placed first in one group and last in another because the functions treat the two
// places differently.
const QList<TPayRow> &PayRows()
{
    static const QList<TPayRow> rows = {
        { 1, QStringLiteral("Альфа"), QVariant(), 1.5 },
        { 2, QStringLiteral("альфа"), 5, QVariant() },
        { 3, QStringLiteral("Бета"), 10, 2.25 },
        { 4, QStringLiteral("БЕТА"), QVariant(), 0.5 },
        { 5, QVariant(), 7, QVariant() },
        { 6, QStringLiteral("Гамма"), -3, -1.25 },
        { 7, QStringLiteral("гамма"), 4, 2.0 },
    };
    return rows;
}

// Fills a fresh database with the two fixtures. The tables are created without a check for
// existing ones, so it can run once per database; init makes a new database for each test.
void CreateSchema(TKConnection &connection, bool pg)
{
    connection.Execute(QStringLiteral("CREATE TABLE staff (id INTEGER NOT NULL PRIMARY KEY, "
                                      "fio VARCHAR(64) NOT NULL, dept VARCHAR(32), born DATE)"));
    const QString insert = QStringLiteral("INSERT INTO staff (id, fio, dept, born) "
                                          "VALUES (?, ?, ?, ?)");
    // One transaction covers the staff rows, the second table and its rows, up to the single
    // Commit at the end.
    TKTransaction transaction(&connection);
    // An empty department is bound as a null variant and not as an empty text, so the column
    // really holds NULL and the statistics has to show it as an empty cell.
    for (const TStaffRow &r : StaffRows())
        connection.Execute(
            insert, 30, { r.id, r.fio, r.dept.isEmpty() ? QVariant() : QVariant(r.dept), r.born });

    // In PostgreSQL REAL is a four-byte float, so the eight-byte type is named there; the other
    // backend gets REAL.
    connection.Execute(
        QStringLiteral("CREATE TABLE pay (id INTEGER NOT NULL PRIMARY KEY, team VARCHAR(32), "
                       "amount INTEGER, rate %1)")
            .arg(pg ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL")));
    for (const TPayRow &r : PayRows())
        connection.Execute(
            QStringLiteral("INSERT INTO pay (id, team, amount, rate) VALUES (?, ?, ?, ?)"), 30,
            { r.id, r.team, r.amount, r.rate });
    transaction.Commit();
}

// A register over a table of the test database, with the data tools on its record editor.
class TFormTestStaff : public TDbTemplate
{
    Q_OBJECT
public:
    // The register behind the statistics tests. It sets no object description, and the result
    // window is then titled by the window title, "Сотрудники"; TFormTestPay below shows the other
    // case.
    explicit TFormTestStaff(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestStaff"));
        setWindowTitle(QStringLiteral("Сотрудники"));
        table = new TKTable(this);
        table->setObjectName(QStringLiteral("staff"));
        table->SetConnection(g_connection);
        table->SetTableName(QStringLiteral("staff"));
        table->SetIndexFieldNames(QStringLiteral("id"));
        SetDataSet(table);
        // With a single statistics field the whole-record statistics opens no parameter dialog.
        // Tests that want the dialog set a longer list on the open window.
        KDbEditor->SetStatisticFields(QStringLiteral("dept"));
        // The labels belong to the fields of the opened table, so they are set in this handler and
        // not in the constructor. The tests quote them as column titles and as entries of the
        // parameter dialogs.
        table->AfterOpen = [](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("id"))->SetDisplayLabel(QStringLiteral("Код"));
            ds.FieldByName(QStringLiteral("fio"))->SetDisplayLabel(QStringLiteral("Фамилия"));
            ds.FieldByName(QStringLiteral("dept"))->SetDisplayLabel(QStringLiteral("Отдел"));
            TKField *born = ds.FieldByName(QStringLiteral("born"));
            born->SetDisplayLabel(QStringLiteral("Дата рождения"));
            // Here "mm" is the month. Two birthdays such as 3 and 27 February 1970 both show as
            // "02.1970", and the statistics has to put them in one row.
            born->SetDisplayFormat(QStringLiteral("mm.yyyy"));
        };
    }
    // Owned by the form as its parent. Public, so that a test can move the cursor and see whether
    // a pass has put it back.
    TKTable *table;
};

class TFormTestPay : public TDbTemplate
{
    Q_OBJECT
public:
    // The table behind the grouping tests. It names no statistics field; the export test adds one
    // to the open window. The class name and the name "pay" return in upper case in the settings
    // section GROUPING_TFORMTESTPAY.PAY, so renaming either breaks the tests that write that
    // section by hand.
    explicit TFormTestPay(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestPay"));
        setWindowTitle(QStringLiteral("Выплаты"));
        table = new TKTable(this);
        table->setObjectName(QStringLiteral("pay"));
        table->SetConnection(g_connection);
        table->SetTableName(QStringLiteral("pay"));
        table->SetIndexFieldNames(QStringLiteral("id"));
        SetDataSet(table);
        // Titles of the result windows take this description in place of the window title
        // "Выплаты": the tests expect "Группировка "Выплаты бригад"".
        KDbEditor->SetObjectDesc(QStringLiteral("Выплаты бригад"));
        table->AfterOpen = [](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("team"))->SetDisplayLabel(QStringLiteral("Бригада"));
            ds.FieldByName(QStringLiteral("amount"))->SetDisplayLabel(QStringLiteral("Сумма"));
            ds.FieldByName(QStringLiteral("rate"))->SetDisplayLabel(QStringLiteral("Ставка"));
        };
    }
    TKTable *table;
};

// Joins the cells of each row with a bar, in the order the list shows them at the moment, so the
// result follows a sort. An empty cell stays as nothing between two bars: a row with amount 7, no
// team and average 0 reads "7||0".
QStringList ListRows(const QTreeWidget *list)
{
    QStringList rows;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(r)->text(c);
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList HeaderTexts(const QTreeWidget *list)
{
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c)
        texts << list->headerItem()->text(c);
    return texts;
}

// The click is delivered before the call returns, and so is all that the button's handler does. A
// handler that runs a modal dialog would hold the caller here until that dialog closes, which is
// the reason for ClickLater.
void Click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Clicks once the current event is done: for buttons that open a modal dialog of their own.
void ClickLater(QWidget *widget)
{
    // The widget is the timer's context object: if it is destroyed before the timer fires, the
    // click is dropped instead of reaching a dead pointer.
    QTimer::singleShot(0, widget, [widget] { Click(widget); });
}

// Clicks the row of the list in the middle of its rectangle.
bool ClickRow(QTreeWidget *list, int row)
{
    // Null for a row past the end of the list, which the function reports as false.
    QTreeWidgetItem *item = list->topLevelItem(row);
    if (!item)
        return false;
    // visualItemRect gives viewport coordinates, and a row scrolled out of view would lie outside
    // the area that receives the click. So the scroll comes before the rectangle is read.
    list->scrollToItem(item);
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
    // Reports whether the click took effect, not merely that it was sent. Callers that act on the
    // current row, such as the move and delete steps, check this value.
    return list->currentItem() == item;
}

// Opens the combo's list with a click and walks to the entry with the keys, then Enter. (A
// click in a list that has just opened is taken for the release of the opening click.)
bool ChooseInCombo(QComboBox *combo, const QString &text)
{
    // The match is exact and respects letter case, so callers pass the full entry, as in "Бригада
    // {team}". A text that is not in the list returns false before the list is opened.
    const int index = combo->findText(text);
    if (index < 0)
        return false;
    Click(combo);
    QAbstractItemView *view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }))
        return false;
    // Home puts the keys at a known start whatever was current before. For an entry with index 2
    // the keys are Home, Down, Down, Return; the last line then checks that the list has closed on
    // that index.
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    return !view->isVisible() && combo->currentIndex() == index;
}

// An answer whose checks close the dialog when one of them fails, so that a failing test ends
// instead of waiting on the dialog.
void Answer(ModalAnswerer &answerer, const std::function<void(QWidget *)> &body)
{
    // The body is copied into the queued answer, because Answer returns long before the dialog
    // appears. What the body itself captured by reference is not copied: the locals of the test
    // must live until the queue has been worked off, and the tests wait for that with waitDone.
    answerer.enqueue([body](QWidget *modal) {
        // The body may close the dialog and so cause its deletion. The guarded pointer then turns
        // null and the check below does not touch a destroyed window.
        QPointer<QWidget> guard(modal);
        body(modal);
        // QVERIFY and QCOMPARE inside a lambda leave only the lambda. The failure is recorded, but
        // the modal loop would keep running, so the failure state is asked for here and the window
        // is closed.
        if (QTest::currentTestFailed() && guard && guard->isVisible()) {
            if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                dialog->reject();
            else
                guard->close();
        }
    });
}

// The test's own folding for the reference, kept apart from FoldedHash and FoldedEqual so that an
// error in those cannot hide in the expected values too. QString::toLower does not depend on the
// locale and covers the Cyrillic letters, Ё included.
QString Folded(const QString &text)
{
    return text.toLower();
}

// The reference statistics of the staff rows by one column: first texts, counts, in the order
// of first appearance.
QStringList ReferenceRows(const std::function<QString(const TStaffRow &)> &text)
{
    // Two containers, since a QHash has no order: the list keeps the folded keys by first
    // appearance, the hash keeps the first text seen and the count for each key. "ИВАНОВ" after
    // "Иванов" finds the key "иванов" and raises its count, and the shown text remains "Иванов".
    QStringList order;
    QHash<QString, QPair<QString, int>> rows;
    for (const TStaffRow &r : StaffRows()) {
        const QString t = text(r);
        auto it = rows.find(Folded(t));
        if (it == rows.end()) {
            order << Folded(t);
            rows.insert(Folded(t), { t, 1 });
        } else {
            ++it->second;
        }
    }
    QStringList result;
    for (const QString &key : order) {
        // value() returns a copy of the pair; binding it to a const reference keeps that copy
        // alive until the end of the loop body.
        const auto &[first, count] = rows.value(key);
        // Rounds to one decimal by working in tenths of a per cent: 23 of 240 rows give 95.83,
        // rounded 96, so 9.6. The division is done in floating point because of the 1000.0; whole
        // numbers would cut the fraction off before the rounding.
        const double share = std::round(count * 1000.0 / kStaffRows) / 10.0;
        // The three values are put in by one call, so a percent marker inside a row's text would
        // not be taken for a place to fill. The decimal point becomes a comma, as the windows show
        // it: "Иванов|23|9,6 %".
        result << QStringLiteral("%1|%2|%3 %")
                      .arg(first, QString::number(count),
                          QString::number(share, 'f', 1).replace(u'.', u','));
    }
    return result;
}

// A fixed folder under the system's temporary directory, not removed by the tests, so the pictures
// can be looked at after a run. mkpath also succeeds when the folder exists already.
QString ScreenshotFolder()
{
    const QString folder = QDir::temp().filePath(QStringLiteral("shots-stats"));
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// Each test gets its own database, connection and main window. The common pattern is to queue the
// answers first and only then press the key: the dialogs are modal and run inside that key press,
// so an answer queued afterwards would come too late. Answers are used in the order in which the
// dialogs appear, and values are copied out of a dialog before it is closed, to be compared when
// the key press has returned.
class TestStatistics : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared between the database and the main window. Members are destroyed in reverse order,
    // so even without cleanup the windows would go before the connection and the connection before
    // the database.
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::TTestMainForm> m_main;

    bool pg() const { return KTest::currentBackend() == KTest::Backend::PostgreSQL; }

    // Opens the form as a child window of the test main form. The cast gives null when no such
    // window came up, so the tests check the result before they use it.
    template <class Form> Form *open()
    {
        return qobject_cast<Form *>(OpenChildForm(FormClassOf<Form>(), 0, false, 0));
    }

    // Presses the action's key in the window's grid.
    void pressKey(TDbCustomTemplate *w, QAction *action)
    {
        // Brings the enabled state of the actions up to date with the dataset. The shortcut of a
        // disabled QAction does not trigger, and the key press would pass without effect.
        w->UpdateActions();
        // Qt matches a shortcut against the active window and the widget in focus, so both are set
        // before the key is sent to the grid.
        QApplication::setActiveWindow(w->window());
        w->DbGrid->setFocus(Qt::OtherFocusReason);
        // The key is read from the action, so a change of the shortcut needs no change in the
        // tests. Only the first combination of a sequence is pressed, which is enough for
        // shortcuts of a single step. The key call returns after the action's work, including the
        // modal windows it runs.
        const QKeyCombination key = action->shortcut()[0];
        QTest::keyClick(w->DbGrid, key.key(), key.keyboardModifiers());
    }

    // The column statistics from the title menu of the field's column.
    void columnStatistics(TDbCustomTemplate *w, const QString &fieldName)
    {
        // Takes the route of a user: right click on the column title, then a click on the menu
        // entry. The statistics uses the column clicked, not the fields set with
        // SetStatisticFields, which is how the surname and birthday tests get at fields the
        // register does not list.
        QHeaderView *header = w->DbGrid->horizontalHeader();
        const int column
            = w->DbGrid->DataModel()->ColumnOfField(w->DataSet()->FindField(fieldName));
        // A negative number means that the grid has no column for the field. A failed check leaves
        // this helper only; the calling test goes on to its own waitDone.
        QVERIFY(column >= 0);
        // A column outside the visible part has a title position outside the header's viewport,
        // where the click would miss it. Scrolling comes before the position is worked out.
        w->DbGrid->scrollTo(w->DbGrid->model()->index(0, column));
        QTest::mouseClick(header->viewport(), Qt::RightButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                header->height() / 2));
        QMenu *menu = w->TitleGridPopupMenu;
        // Checked straight after the click, so the menu has to open without a loop of its own: a
        // menu that ran one would not let the mouse click return until it was closed.
        QCOMPARE(QApplication::activePopupWidget(), menu);
        w->UpdateActions();
        QVERIFY(w->ColumnStatistic->isEnabled());
        QTest::mouseClick(
            menu, Qt::LeftButton, {}, menu->actionGeometry(w->ColumnStatistic).center());
    }

private Q_SLOTS:
    // Runs once, before the first test. Later tests rely on the statistics and grouping tools
    // being in place when their windows open.
    void initTestCase() { InstallDataTools(); }

    void init()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // Set before any window opens, because the form constructors hand it to their tables.
        g_connection = m_conn.get();
        // PostgreSQL only: a named integer type that accepts 0 and 1.
        if (pg())
            m_conn->Execute(
                QStringLiteral("CREATE DOMAIN bool01 AS integer CHECK (VALUE IN (0, 1))"));
        CreateSchema(*m_conn, pg());
        // Grouping parameters outlive a window in this file. Without the removal a test would
        // start with those of the one before, and the dialog test, which expects a disabled
        // continue button and exactly three keys, would depend on the order of the tests. A
        // missing file is no error here, as the result is ignored.
        QFile::remove(GetProgramIniName());
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    // Takes things down in the reverse order of their use: child windows with their open tables,
    // the main window, the connection, and the database last. Closing the connection first would
    // leave the tables of open windows without it.
    void cleanup()
    {
        // Null when init stopped at a failed check before the main window was made.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        g_connection = nullptr;
        m_conn.reset();
        m_db.reset();
        // A progress window or a wait state left behind by the test fails it here. The two checks
        // stand last, since a failed one returns at once and would otherwise skip the release of
        // the connection and the database.
        QVERIFY(!ProgressShown());
        QCOMPARE(WaitCount(), 0);
    }

    // ---- statistics ------------------------------------------------------------------------

    void countsAndSharesEqualTheReference()
    {
        // Given the register with one statistics field, the whole-record statistics goes
        // straight to the result: one row per department, letter case aside, in the order of
        // first appearance, with the first text seen.
        KTest::ReportRecorder reports;
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        w->table->Last(); // the cursor stays where the user left it
        const int recNo = w->table->RecNo();
        ModalAnswerer answerer;
        QStringList rows, header;
        QString title;
        // -1 stands for "no window answered" and, below, for "the first series is no pie", so
        // neither can be taken for a chart with zero slices.
        int pieSlices = -1;
        Answer(answerer, [&](QWidget *modal) {
            auto *form = qobject_cast<TFormStatRes *>(modal);
            // Another window than the expected one is closed, otherwise the key press would never
            // return. The test still fails, because the texts stay empty and the comparisons below
            // do not hold.
            if (!form) {
                modal->close();
                return;
            }
            title = form->windowTitle();
            rows = ListRows(form->ListView);
            header = HeaderTexts(form->ListView);
            // Read without turning to the chart page, so the chart has to be filled when the
            // window opens. value(0) gives null for an empty list of series, and the cast passes
            // null on.
            auto *pie = qobject_cast<QPieSeries *>(form->ChartPanel->Chart()->series().value(0));
            pieSlices = pie ? pie->count() : -1;
            Click(form->CancelBtn);
        });
        pressKey(w, w->DataSetStatistic);
        QVERIFY(answerer.waitDone());
        // One window in all: with a single statistics field there must be no parameter dialog
        // before the result.
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(title, QStringLiteral("Статистика \"Сотрудники\""));
        QCOMPARE(header,
            QStringList(
                { QStringLiteral("Отдел"), QStringLiteral("Кол-во"), QStringLiteral("%%") }));
        // A NULL department has the empty text in the reference, so its row begins with the bar.
        const QStringList reference = ReferenceRows([](const TStaffRow &r) { return r.dept; });
        QCOMPARE(rows, reference);
        QCOMPARE(pieSlices, int(reference.size()));
        // The shares add up to 100 % within the rounding of one decimal per row.
        double sum = 0;
        int count = 0;
        for (const QString &row : std::as_const(rows)) {
            const QStringList cells = row.split(u'|');
            count += cells.at(1).toInt();
            // Turns "9,6 %" into 9.6. The cell is copied first, since remove and replace change
            // the string they are called on and the list is const.
            sum += QString(cells.at(2)).remove(QStringLiteral(" %")).replace(u',', u'.').toDouble();
        }
        QCOMPARE(count, kStaffRows);
        // Rounding to one decimal moves each share by at most 0.05, so five rows may be off by
        // 0.25 together. A fixed tolerance would be too narrow for many rows or too wide for few.
        QVERIFY2(std::fabs(sum - 100.0) <= 0.05 * rows.size(), qPrintable(QString::number(sum)));
        // The pass reads the whole table, and the cursor was on the last record before it; the
        // same record number shows that the position was restored. The next line checks that the
        // controls were switched on again.
        QCOMPARE(w->table->RecNo(), recNo);
        QVERIFY(!w->table->ControlsDisabled());
        QCOMPARE(reports.count(), 0);
    }

    void cyrillicCaseIsFolded()
    {
        // The column statistics of the surnames: "Иванов", "ИВАНОВ" and "иванов" are one row,
        // and so are "Ёлкин" and "ёлкин".
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        ModalAnswerer answerer;
        QStringList rows;
        Answer(answerer, [&](QWidget *modal) {
            // With any other window the rows stay empty and the comparison fails, while the click
            // on the close button still ends the modal loop.
            if (auto *form = qobject_cast<TFormStatRes *>(modal))
                rows = ListRows(form->ListView);
            Click(ModalAnswerer::findButton(modal, QStringLiteral("Закрыть")));
        });
        columnStatistics(w, QStringLiteral("fio"));
        QVERIFY(answerer.waitDone());
        QCOMPARE(rows, ReferenceRows([](const TStaffRow &r) { return r.fio; }));
        // Keeps the comparison above from passing on two lists that are both wrong in the same
        // way: the nine spellings of the fixture must give five rows.
        QCOMPARE(rows.size(), 5);
        QStringList firsts;
        for (const QString &row : std::as_const(rows))
            firsts << row.section(u'|', 0, 0).toLower();
        QVERIFY(firsts.contains(QStringLiteral("иванов")));
        QVERIFY(firsts.contains(QStringLiteral("ёлкин")));
    }

    void datesFallTogetherByTheirDisplayText()
    {
        // The birthdays show month and year only: the days of one month make one row.
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        ModalAnswerer answerer;
        QStringList rows;
        Answer(answerer, [&](QWidget *modal) {
            if (auto *form = qobject_cast<TFormStatRes *>(modal))
                rows = ListRows(form->ListView);
            Click(ModalAnswerer::findButton(modal, QStringLiteral("Закрыть")));
        });
        columnStatistics(w, QStringLiteral("born"));
        QVERIFY(answerer.waitDone());
        // Qt's own format writes the month as "MM", since "mm" means minutes there; the field's
        // display format uses "mm" for the month. Both give "02.1970" for a day in February 1970.
        const QStringList reference = ReferenceRows(
            [](const TStaffRow &r) { return r.born.toString(QStringLiteral("MM.yyyy")); });
        QCOMPARE(rows, reference);
        QCOMPARE(rows.size(), 9); // three years by three months
    }

    void parametersChooseTheFields()
    {
        // Given two statistics fields, the dialog offers both ticked; with both unticked it
        // cannot continue; the ticked one alone makes the statistics.
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        // Set on the open window, and read when the statistics starts. The list mixes a comma with
        // a space, a semicolon and a name the table lacks: both separators must work and the
        // unknown name must drop out, which leaves the two entries compared below.
        w->KDbEditor->SetStatisticFields(QStringLiteral("dept, fio;missing"));
        ModalAnswerer answerer;
        QStringList offered;
        // Starts as true, the value the test rejects, so a dialog that did not appear cannot pass
        // as a disabled button.
        bool okWithNone = true;
        Answer(answerer, [&](QWidget *modal) {
            auto *form = qobject_cast<TFormStatPrm *>(modal);
            if (!form) {
                modal->close();
                return;
            }
            offered = ListRows(form->lvFields);
            // Both rows are ticked at the start. The click makes the row current and the space key
            // toggles its tick, so after the loop none is ticked; the second click and space tick
            // "fio" alone again.
            for (int row = 0; row < 2; ++row) {
                ClickRow(form->lvFields, row);
                QTest::keyClick(form->lvFields, Qt::Key_Space);
            }
            okWithNone = form->OkBtn->isEnabled();
            ClickRow(form->lvFields, 1);
            QTest::keyClick(form->lvFields, Qt::Key_Space);
            // Posted, so that this answer has returned before the dialog closes and the result
            // window comes up for the next one.
            ClickLater(form->OkBtn);
        });
        QStringList header, rows;
        Answer(answerer, [&](QWidget *modal) {
            if (auto *form = qobject_cast<TFormStatRes *>(modal)) {
                header = HeaderTexts(form->ListView);
                rows = ListRows(form->ListView);
            }
            Click(ModalAnswerer::findButton(modal, QStringLiteral("Закрыть")));
        });
        pressKey(w, w->DataSetStatistic);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Параметры статистики"));
        QCOMPARE(
            offered, QStringList({ QStringLiteral("Отдел|dept"), QStringLiteral("Фамилия|fio") }));
        QVERIFY(!okWithNone);
        QCOMPARE(header,
            QStringList(
                { QStringLiteral("Фамилия"), QStringLiteral("Кол-во"), QStringLiteral("%%") }));
        QCOMPARE(rows, ReferenceRows([](const TStaffRow &r) { return r.fio; }));
    }

    void sharesSortByTheCountOnAHeaderClick()
    {
        // The rows stand in the order of first appearance; a click on the title "%%" sorts
        // them by the share, a second click the other way round. Shares of one digit and of two
        // ("9,6 %", "12,1 %") would not sort as texts.
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        ModalAnswerer answerer;
        QList<QList<int>> orders;
        Answer(answerer, [&](QWidget *modal) {
            auto *form = qobject_cast<TFormStatRes *>(modal);
            QVERIFY(form);
            TKSortListView *list = form->ListView;
            // Reads the counts in the order shown at the moment. A share grows with its count, so
            // the order by "%%" can be checked on whole numbers, and rows with equal counts may
            // stand either way round without failing the test.
            const auto counts = [list] {
                QList<int> values;
                for (int r = 0; r < list->Count(); ++r)
                    values << list->Item(r)->text(1).toInt();
                return values;
            };
            orders << counts();
            QHeaderView *header = list->header();
            // Section 2 is "%%", after the field's title and the count. The position is in the
            // coordinates of the header's viewport, which is also what receives the click.
            const QPoint title(header->sectionViewportPosition(2) + header->sectionSize(2) / 2,
                header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
            orders << counts();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
            orders << counts();
            Click(form->CancelBtn);
        });
        columnStatistics(w, QStringLiteral("born"));
        QVERIFY(answerer.waitDone());
        QCOMPARE(orders.size(), 3);
        const auto [least, most] = std::minmax_element(orders.at(0).cbegin(), orders.at(0).cend());
        // Makes sure that the fixture can tell the two kinds of sorting apart. With 240 rows the
        // limit is 24: the least count must lie below it, a share under 10 %, and the greatest at
        // or above it. Sorted as texts, "12,1 %" would come before "9,6 %".
        QVERIFY(*least * 100 < 10 * kStaffRows && *most * 100 >= 10 * kStaffRows);
        QList<int> ascending = orders.at(0);
        std::sort(ascending.begin(), ascending.end());
        // Were the first order sorted already, a click that did nothing would look like a correct
        // sort.
        QVERIFY(orders.at(0) != ascending); // the fixture's first order is not sorted already
        QCOMPARE(orders.at(1), ascending);
        QList<int> descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(orders.at(2), descending);
    }

    void excelSendsTheTableAndClosesWhenItRan_data()
    {
        QTest::addColumn<bool>("ran");
        QTest::newRow("export ran") << true;
        QTest::newRow("export did not run") << false;
    }
    void excelSendsTheTableAndClosesWhenItRan()
    {
        QFETCH(bool, ran);
        // The export of the lists stands in for the workbook: it records what it was given.
        const TKListWindowHooks saved = KListWindowHooks();
        // One recorded call of the export. The braces in the lambda below fill the members by
        // position, and that order differs from the order of the hook's parameters, so a member
        // moved here has to move there as well.
        struct TCall
        {
            int rows = -1;
            QString title, sheet, notes, attribution;
            bool restore = true;
            int orientation = -1;
        };
        QList<TCall> calls;
        // The hook is global and this function refers to locals of the test, so it must not stay
        // installed after the test returns. Its result plays the part of the export's success and
        // comes from the data row.
        KListWindowHooks().ExportListToExcel = [&](TKSortListView *list, const QString &title,
                                                   const QString &sheet, bool restore,
                                                   int orientation, const QString &notes,
                                                   const QString &attribution) {
            calls.append({ list->Count(), title, sheet, notes, attribution, restore, orientation });
            return ran;
        };
        auto *w = open<TFormTestPay>();
        QVERIFY(w);
        // The payments window has no statistics field of its own; one field is enough to reach the
        // result without the parameter dialog.
        w->KDbEditor->SetStatisticFields(QStringLiteral("team"));
        ModalAnswerer answerer;
        bool enabled = false;
        bool stillShown = false;
        Answer(answerer, [&](QWidget *modal) {
            auto *form = qobject_cast<TFormStatRes *>(modal);
            QVERIFY(form);
            QCOMPARE(form->OkBtn->text(), QStringLiteral("В Excel"));
            QCOMPARE(form->OkBtn->toolTip(), QStringLiteral("Экспорт в Microsoft Excel"));
            enabled = form->OkBtn->isEnabled();
            Click(form->OkBtn);
            // The click returns after the export hook has answered, so the visibility already
            // shows what the window did with the result: closed after true, still open after
            // false.
            stillShown = form->isVisible();
            // When the export did not run, the window stays, and the test has to close it itself
            // to end the modal loop.
            if (stillShown)
                Click(form->CancelBtn);
        });
        pressKey(w, w->DataSetStatistic);
        // The result window is closed by now, so the hook is no longer needed. It is put back
        // before the checks, any of which may leave the function early.
        KListWindowHooks() = saved;
        QVERIFY(answerer.waitDone());
        QVERIFY(enabled);
        QCOMPARE(calls.size(), 1);
        // Seven records in four teams: Альфа, Бета, the one without a name and Гамма.
        QCOMPARE(calls.at(0).rows, 4);
        QCOMPARE(calls.at(0).title, QStringLiteral("Статистика \"Выплаты бригад\""));
        // The sheet is named after the table, while the title above uses the window's object
        // description.
        QCOMPARE(calls.at(0).sheet, QStringLiteral("pay"));
        QVERIFY(!calls.at(0).restore);
        QCOMPARE(calls.at(0).orientation, 0);
        QVERIFY(calls.at(0).notes.isEmpty() && calls.at(0).attribution.isEmpty());
        QCOMPARE(stillShown, !ran);
    }

    void excelWaitsForTheExport()
    {
        // Without an installed export the button stays disabled.
        const TKListWindowHooks saved = KListWindowHooks();
        // An empty hook means that no export is installed; the result window is expected to look
        // at this when it sets its button.
        KListWindowHooks().ExportListToExcel = nullptr;
        auto *w = open<TFormTestPay>();
        QVERIFY(w);
        bool enabled = true;
        // One group column and one result column are what the parameter dialog needs to let the
        // user continue. The display names are left empty, because the settings keep field names
        // and functions only.
        TGroupingParams params;
        params.GroupFields.append({ QStringLiteral("team"), QString() });
        params.ResultColumns.append({ QStringLiteral("amount"), QString(), gfSum });
        // Written after the window has opened: the parameters are read when the grouping starts,
        // not with the window. The section name has to match the window class and its table, or
        // the dialog would come up empty with its button disabled.
        SaveGroupingParams(
            GetProgramIniName(), QStringLiteral("GROUPING_TFORMTESTPAY.PAY"), params);
        ModalAnswerer results;
        Answer(results, [&](QWidget *modal) {
            if (auto *prm = qobject_cast<TFormGroupPrm *>(modal))
                ClickLater(prm->OkBtn);
        });
        Answer(results, [&](QWidget *modal) {
            auto *form = qobject_cast<TFormGroupRes *>(modal);
            QVERIFY(form);
            enabled = form->OkBtn->isEnabled();
            Click(form->CancelBtn);
        });
        pressKey(w, w->DateSetGrouping);
        KListWindowHooks() = saved;
        QVERIFY(results.waitDone());
        QVERIFY(!enabled);
    }

    void cancelledPassShowsNoResult()
    {
        // The cancel button of the progress window stops the pass: no result, the grid's
        // dataset as it was.
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        ModalAnswerer answerer;
        bool clicked = false;
        // Looks for the progress window and, as long as it or its button is missing, posts itself
        // again with a zero timer. A std::function is used because the lambda has to refer to
        // itself, and it lives in this scope since the posted calls hold a reference to it.
        std::function<void()> cancel = [&] {
            TFormProgress *progress = ProgressForm();
            auto *button = progress ? progress->findChild<QPushButton *>() : nullptr;
            if (!button) {
                QTimer::singleShot(0, w, cancel);
                return;
            }
            Click(button);
            clicked = true;
        };
        // Posted before the key press, because the whole pass runs inside it. The timer can fire
        // only when the pass lets events through, which is also what makes the cancel button work.
        QTimer::singleShot(0, w, cancel);
        pressKey(w, w->DataSetStatistic);
        QVERIFY(clicked);
        // Neither a result window nor a message may follow a cancelled pass. The checks below
        // cover what the pass had changed for its own run: progress window, controls of the
        // dataset and wait state.
        QCOMPARE(answerer.seen().size(), 0);
        QVERIFY(!ProgressShown());
        QVERIFY(!w->table->ControlsDisabled());
        QCOMPARE(WaitCount(), 0);
    }

    void chartIsSavedAndCopied_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("png") << QStringLiteral("chart.png");
        QTest::newRow("pdf") << QStringLiteral("chart.pdf");
    }
    void chartIsSavedAndCopied()
    {
        QFETCH(QString, fileName);
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        // Removed with its content when the test leaves this scope, so the saved charts do not
        // pile up.
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        ModalAnswerer answerer;
        QImage copied;
        QStringList legend;
        Answer(answerer, [&](QWidget *modal) {
            auto *form = qobject_cast<TFormStatRes *>(modal);
            if (!form) {
                modal->close();
                return;
            }
            // Gives the chart room, so that the copied picture can pass the check for more than
            // 400 by 300 pixels below.
            form->resize(900, 600);
            QTest::mouseClick(form->Pages->tabBar(), Qt::LeftButton, {},
                form->Pages->tabBar()->tabRect(1).center());
            QCOMPARE(form->Pages->currentWidget(), form->ChartPage);
            for (int i = 0; i < form->ChartPanel->Legend->count(); ++i)
                legend << form->ChartPanel->Legend->item(i)->text();
            KTest::SaveScreenshot(
                form->grab().toImage(), ScreenshotFolder(), QStringLiteral("statistics-pie.png"));
            Click(form->ChartPanel->CopyBtn);
            // Read straight after the click: the copy button has done its work when Click returns.
            // The image is kept in a local and later compared with the saved file.
            copied = QApplication::clipboard()->image();
            // Saving opens a file dialog. Posting the click lets this answer end first, and the
            // file dialog then meets the next answer in the queue.
            ClickLater(form->ChartPanel->SaveBtn);
        });
        Answer(answerer, [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            QVERIFY(ModalAnswerer::chooseFile(dialog, path));
        });
        // Third in the queue: when the file dialog closes, the result window is the active modal
        // window again and counts as a new one to answer.
        Answer(answerer, [&](QWidget *modal) {
            // Back in the result window after the save.
            QTimer::singleShot(0, modal,
                [modal] { Click(ModalAnswerer::findButton(modal, QStringLiteral("Закрыть"))); });
        });
        pressKey(w, w->DataSetStatistic);
        QVERIFY(answerer.waitDone(10000));
        QVERIFY(!copied.isNull());
        QVERIFY(copied.width() > 400 && copied.height() > 300);
        const QStringList reference = ReferenceRows([](const TStaffRow &r) { return r.dept; });
        QCOMPARE(legend.size(), reference.size());
        QVERIFY2(
            legend.at(0).startsWith(reference.at(0).section(u'|', 0, 0)), qPrintable(legend.at(0)));
        QFileInfo info(path);
        QVERIFY(info.exists() && info.size() > 0);
        // The saved file must not be readable for the group or for others. The mask picks out
        // these two permissions, and 0 means that neither is set.
        QCOMPARE(int(info.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
        if (fileName.endsWith(QLatin1String(".png"))) {
            QImage image(path);
            QCOMPARE(image.size(), copied.size());
        } else {
            // The chart must be in the PDF as text and not only as a picture. pdftotext with "-"
            // writes the words to its standard output. The program has to be installed and on the
            // search path, otherwise waitForFinished returns false and the test fails.
            QProcess text;
            text.start(QStringLiteral("pdftotext"), { path, QStringLiteral("-") });
            QVERIFY(text.waitForFinished(10000));
            const QString words = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(words.contains(QStringLiteral("Бухгалтерия")), qPrintable(words));
            QVERIFY2(words.contains(QStringLiteral("Отдел")), qPrintable(words));
        }
    }

    // ---- grouping ----------------------------------------------------------------------------

    void groupingFunctions_data()
    {
        // Each row names a field, a function key, a display format and the expected cells of the
        // four teams. The key is what the settings file stores; the texts the user sees come from
        // GroupFunctionText and GroupFunctionCaption.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("values"); // per group: Альфа, Бета, (empty), Гамма
        // A group whose first value is null starts at 0: a later 5 leaves the minimum at 0.
        QTest::newRow("sum of integers") << "amount"
                                         << "SUM"
                                         << "" << QStringList({ "5", "10", "7", "1" });
        QTest::newRow("min of integers") << "amount"
                                         << "MIN"
                                         << "" << QStringList({ "0", "10", "7", "-3" });
        QTest::newRow("max of integers") << "amount"
                                         << "MAX"
                                         << "" << QStringList({ "5", "10", "7", "4" });
        // Averages count every record of the group: 10 and null give 5.
        QTest::newRow("avg of integers") << "amount"
                                         << "AVG"
                                         << "" << QStringList({ "2,5", "5", "7", "0,5" });
        // Counts records and not values: Альфа has amounts null and 5, and the count is still 2.
        QTest::newRow("count of integers") << "amount"
                                           << "COUNT"
                                           << "" << QStringList({ "2", "2", "1", "2" });
        // A null adds nothing. Бета gives 2.25 + 0.5 = 2.75, and the team without a name, whose
        // only rate is null, gives 0.
        QTest::newRow("sum of floats") << "rate"
                                       << "SUM"
                                       << "" << QStringList({ "1,5", "2,75", "0", "0,75" });
        // Only a null in first place counts as 0. Альфа has 1.5 and then null, and the minimum
        // stays 1.5; the team without a name starts with null and shows 0.
        QTest::newRow("min of floats") << "rate"
                                       << "MIN"
                                       << "" << QStringList({ "1,5", "0,5", "0", "-1,25" });
        // The result takes over the display format of its field: "0.00" turns 1.5 into "1,50" and
        // the 0 of the empty rate into "0,00". The rows without a format show only the digits
        // needed.
        QTest::newRow("max of floats formatted")
            << "rate"
            << "MAX"
            << "0.00" << QStringList({ "1,50", "2,25", "0,00", "2,00" });
        // The sum divided by the number of records, nulls included: Альфа 1.5 / 2 = 0.75, Бета
        // 2.75 / 2 = 1.375, Гамма 0.75 / 2 = 0.375.
        QTest::newRow("avg of floats") << "rate"
                                       << "AVG"
                                       << "" << QStringList({ "0,75", "1,375", "0", "0,375" });
        QTest::newRow("unknown key counts as a sum") << "amount"
                                                     << "MEDIAN"
                                                     << "" << QStringList({ "5", "10", "7", "1" });
    }
    void groupingFunctions()
    {
        QFETCH(QString, field);
        QFETCH(QString, function);
        QFETCH(QString, format);
        QFETCH(QStringList, values);
        // Given parameters remembered from an earlier grouping of the window, the parameter
        // dialog offers them and "Продолжить" shows the groups.
        {
            // The braces end the life of this object before the window opens, and its destructor
            // writes the pending values to the file. Kept open, it might hold them back from the
            // reader.
            QSettings settings(GetProgramIniName(), QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("GROUPING_TFORMTESTPAY.PAY"));
            settings.setValue(QStringLiteral("GroupField_1"), QStringLiteral("team"));
            // One result column is stored as field and function key with a semicolon between them,
            // such as "amount;SUM". The keys are numbered from 1.
            settings.setValue(QStringLiteral("FunctionField_1"), QString(field + u';' + function));
        }
        auto *w = open<TFormTestPay>();
        QVERIFY(w);
        // Set on the field of the open table, after the window's own handler has run. The data
        // rows for amounts pass an empty format, which leaves the rate without one.
        w->table->FieldByName(QStringLiteral("rate"))->SetDisplayFormat(format);
        ModalAnswerer answerer;
        QStringList offered;
        Answer(answerer, [&](QWidget *modal) {
            auto *form = qobject_cast<TFormGroupPrm *>(modal);
            if (!form) {
                modal->close();
                return;
            }
            // The group columns come first and the result columns after them, in one list, so that
            // a single comparison covers both halves of the dialog.
            offered = ListRows(form->lvGroups) + ListRows(form->lvResults);
            ClickLater(form->OkBtn);
        });
        QStringList header, rows;
        Answer(answerer, [&](QWidget *modal) {
            if (auto *form = qobject_cast<TFormGroupRes *>(modal)) {
                header = HeaderTexts(form->ListView);
                rows = ListRows(form->ListView);
            }
            Click(ModalAnswerer::findButton(modal, QStringLiteral("Закрыть")));
        });
        pressKey(w, w->DateSetGrouping);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Параметры группировки"));
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Группировка \"Выплаты бригад\""));
        // Translates the stored key to the function's number. For "MEDIAN" this has to be the
        // number of the sum, and the caption and text expected below then follow from it.
        const int index = GroupFunctionOfKey(function);
        QCOMPARE(offered,
            QStringList({ QStringLiteral("Бригада|team"),
                (field == QLatin1String("rate") ? QStringLiteral("Ставка|rate|")
                                                : QStringLiteral("Сумма|amount|"))
                    + GroupFunctionText(index) }));
        QCOMPARE(
            header, QStringList({ QStringLiteral("Бригада"), GroupFunctionCaption(index, field) }));
        // The first spelling met in each team, in the order of the records: "БЕТА" and "гамма"
        // come second and do not show. The values of the data row are attached by position.
        const QStringList groups = { QStringLiteral("Альфа"), QStringLiteral("Бета"), QString(),
            QStringLiteral("Гамма") };
        QStringList expected;
        for (int g = 0; g < groups.size(); ++g)
            expected << groups.at(g) + u'|' + values.at(g);
        QCOMPARE(rows, expected);
    }

    void groupingDialogsBuildAndRememberTheParameters()
    {
        // The user adds two group columns and two result columns, moves the second group up,
        // deletes a result after the question, and continues: the parameters are remembered
        // and the table follows them. The parameter dialog is the active modal again each time
        // a dialog of its own closes.
        auto *w = open<TFormTestPay>();
        QVERIFY(w);
        ModalAnswerer answerer;
        // Set by the first parameter step and used again by the later ones. It is one dialog
        // throughout, which becomes the active modal window again after each dialog it opens.
        TFormGroupPrm *prm = nullptr;
        QStringList groupChoices;
        bool okAtStart = true;
        // Queues one step in the parameter dialog. The step is captured by copy, since the
        // argument is gone when the answer runs; the rest is captured by reference and belongs to
        // the test function. If another window is up, the cast leaves prm null and that window is
        // closed without running the step.
        const auto inPrm = [&](const std::function<void()> &step) {
            Answer(answerer, [&, step](QWidget *modal) {
                if (modal != prm && !(prm = qobject_cast<TFormGroupPrm *>(modal))) {
                    modal->close();
                    return;
                }
                step();
            });
        };
        // With no columns chosen the dialog must not let the user continue. The add button opens a
        // dialog of its own, so it is clicked later.
        inPrm([&] {
            okAtStart = prm->OkBtn->isEnabled();
            ClickLater(prm->btnGroupAdd);
        });
        // The group columns offered: every groupable field, as "name {field}".
        Answer(answerer, [&](QWidget *modal) {
            auto *grp = qobject_cast<TFormGroupGrp *>(modal);
            if (!grp) {
                modal->close();
                return;
            }
            QCOMPARE(grp->windowTitle(), QStringLiteral("Выбор столбца"));
            // Collected for the checks after the run, where a missing entry no longer concerns an
            // open dialog.
            for (int i = 0; i < grp->cbField->count(); ++i)
                groupChoices << grp->cbField->itemText(i);
            QVERIFY(!grp->OkBtn->isEnabled());
            QVERIFY(ChooseInCombo(grp->cbField, QStringLiteral("Бригада {team}")));
            KTest::SaveScreenshot(
                grp->grab().toImage(), ScreenshotFolder(), QStringLiteral("grouping-column.png"));
            Click(grp->OkBtn);
        });
        inPrm([&] { ClickLater(prm->btnGroupAdd); });
        Answer(answerer, [&](QWidget *modal) {
            auto *grp = qobject_cast<TFormGroupGrp *>(modal);
            if (!grp) {
                modal->close();
                return;
            }
            // team is listed already and is not offered again.
            QCOMPARE(grp->cbField->findText(QStringLiteral("Бригада {team}")), -1);
            QVERIFY(ChooseInCombo(grp->cbField, QStringLiteral("Сумма {amount}")));
            Click(grp->OkBtn);
        });
        inPrm([&] { ClickLater(prm->btnResultAdd); });
        Answer(answerer, [&](QWidget *modal) {
            auto *fnc = qobject_cast<TFormGroupFnc *>(modal);
            if (!fnc) {
                modal->close();
                return;
            }
            QCOMPARE(fnc->cbFunction->currentText(), QStringLiteral("Сумма значений"));
            // The text column team can form groups but is not offered for a function.
            QVERIFY(fnc->cbField->findText(QStringLiteral("Бригада {team}")) < 0);
            QVERIFY(ChooseInCombo(fnc->cbField, QStringLiteral("Ставка {rate}")));
            QVERIFY(ChooseInCombo(fnc->cbFunction, QStringLiteral("Среднее значение")));
            KTest::SaveScreenshot(
                fnc->grab().toImage(), ScreenshotFolder(), QStringLiteral("grouping-function.png"));
            Click(fnc->OkBtn);
        });
        // The same field a second time, with another function. Choosing rate for a group or a
        // result does not use it up for further results, unlike the group columns, where a listed
        // field is no longer offered.
        inPrm([&] { ClickLater(prm->btnResultAdd); });
        Answer(answerer, [&](QWidget *modal) {
            auto *fnc = qobject_cast<TFormGroupFnc *>(modal);
            if (!fnc) {
                modal->close();
                return;
            }
            QVERIFY(ChooseInCombo(fnc->cbField, QStringLiteral("Ставка {rate}")));
            QVERIFY(ChooseInCombo(fnc->cbFunction, QStringLiteral("Количество значений")));
            Click(fnc->OkBtn);
        });
        inPrm([&] {
            // The amount group goes first, the rate count is deleted again.
            QVERIFY(ClickRow(prm->lvGroups, 1));
            // The clicked row 1 is amount, and moving it up puts it before team. The order of the
            // group columns decides the order of the columns in the result table.
            Click(prm->btnGroupUp);
            QVERIFY(ClickRow(prm->lvResults, 1));
            // Deleting asks first, so the click is posted and the question is answered by the Yes
            // queued next.
            ClickLater(prm->btnResultDelete);
        });
        answerer.press(QMessageBox::Yes);
        QStringList groupsList, resultsList;
        // The lists are read after the question has been answered, when the move and the deletion
        // both show.
        inPrm([&] {
            groupsList = ListRows(prm->lvGroups);
            resultsList = ListRows(prm->lvResults);
            KTest::SaveScreenshot(
                prm->grab().toImage(), ScreenshotFolder(), QStringLiteral("grouping-params.png"));
            ClickLater(prm->OkBtn);
        });
        QStringList header, rows;
        Answer(answerer, [&](QWidget *modal) {
            auto *res = qobject_cast<TFormGroupRes *>(modal);
            if (!res) {
                modal->close();
                return;
            }
            header = HeaderTexts(res->ListView);
            rows = ListRows(res->ListView);
            res->resize(900, 600);
            KTest::SaveScreenshot(
                res->grab().toImage(), ScreenshotFolder(), QStringLiteral("grouping-table.png"));
            QTest::mouseClick(res->Pages->tabBar(), Qt::LeftButton, {},
                res->Pages->tabBar()->tabRect(1).center());
            KTest::SaveScreenshot(
                res->grab().toImage(), ScreenshotFolder(), QStringLiteral("grouping-bars.png"));
            Click(ModalAnswerer::findButton(modal, QStringLiteral("Закрыть")));
        });
        pressKey(w, w->DateSetGrouping);
        QVERIFY(answerer.waitDone(10000));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(!okAtStart);
        QVERIFY(groupChoices.contains(QStringLiteral("Бригада {team}")));
        QVERIFY(groupChoices.contains(QStringLiteral("Ставка {rate}")));
        // Of the windows seen, the question is the first with a message text; the forms are
        // recorded with an empty one. The iterator is compared with the end before it is used.
        const auto box = std::find_if(answerer.seen().cbegin(), answerer.seen().cend(),
            [](const ModalAnswerer::Seen &s) { return !s.text.isEmpty(); });
        QVERIFY(box != answerer.seen().cend());
        QCOMPARE(box->text, QStringLiteral("Удалить запись \"Ставка\"?"));
        QCOMPARE(box->title, QStringLiteral("Предупреждение"));
        QCOMPARE(groupsList,
            QStringList({ QStringLiteral("Сумма|amount"), QStringLiteral("Бригада|team") }));
        QCOMPARE(resultsList, QStringList({ QStringLiteral("Ставка|rate|Среднее значение") }));
        QCOMPARE(header,
            QStringList({ QStringLiteral("Сумма"), QStringLiteral("Бригада"),
                QStringLiteral("Avg(rate)") }));
        // The seven records give seven rows here, because each pair of amount and team is
        // different: "Альфа" goes with null and "альфа" with 5, so folding the case no longer
        // joins them. A null amount shows as an empty first cell, and the average over a single
        // null rate as 0.
        QCOMPARE(rows,
            QStringList({ QStringLiteral("|Альфа|1,5"), QStringLiteral("5|альфа|0"),
                QStringLiteral("10|Бета|2,25"), QStringLiteral("|БЕТА|0,5"), QStringLiteral("7||0"),
                QStringLiteral("-3|Гамма|-1,25"), QStringLiteral("4|гамма|2") }));

        // A new object, so the values come from the settings file and not from what the dialog
        // still holds in memory.
        QSettings settings(GetProgramIniName(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("GROUPING_TFORMTESTPAY.PAY"));
        // Two group columns and one result column, with nothing left of the deleted count of the
        // rate.
        QCOMPARE(settings.childKeys().size(), 3);
        QCOMPARE(
            settings.value(QStringLiteral("GroupField_1")).toString(), QStringLiteral("amount"));
        QCOMPARE(settings.value(QStringLiteral("GroupField_2")).toString(), QStringLiteral("team"));
        QCOMPARE(settings.value(QStringLiteral("FunctionField_1")).toString(),
            QStringLiteral("rate;AVG"));
    }

    void rememberedParametersSkipWhatIsGone()
    {
        // A remembered group field the dataset lacks is dropped, and so are result columns that
        // are not two words or name a missing field.
        {
            // Written and closed before the window opens, as in the test of the functions. Each
            // key is one case: a missing field, a good one, one after a gap in the numbers, a
            // result without a function, a result on a missing field, and a good one.
            QSettings settings(GetProgramIniName(), QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("GROUPING_TFORMTESTPAY.PAY"));
            settings.setValue(QStringLiteral("GroupField_1"), QStringLiteral("gone"));
            settings.setValue(QStringLiteral("GroupField_2"), QStringLiteral("team"));
            settings.setValue(QStringLiteral("GroupField_4"), QStringLiteral("amount"));
            settings.setValue(QStringLiteral("FunctionField_1"), QStringLiteral("rate"));
            settings.setValue(QStringLiteral("FunctionField_2"), QStringLiteral("gone;SUM"));
            settings.setValue(QStringLiteral("FunctionField_3"), QStringLiteral("amount;MAX"));
        }
        auto *w = open<TFormTestPay>();
        QVERIFY(w);
        ModalAnswerer answerer;
        QStringList groups, results;
        Answer(answerer, [&](QWidget *modal) {
            if (auto *form = qobject_cast<TFormGroupPrm *>(modal)) {
                groups = ListRows(form->lvGroups);
                results = ListRows(form->lvResults);
            }
            // Cancelling must end the grouping: the count of windows seen, checked last, allows no
            // result window.
            Click(ModalAnswerer::findButton(modal, QStringLiteral("Отмена")));
        });
        pressKey(w, w->DateSetGrouping);
        QVERIFY(answerer.waitDone());
        // Numbering stops at the first missing key: GroupField_4 is not read.
        QCOMPARE(groups, QStringList({ QStringLiteral("Бригада|team") }));
        QCOMPARE(results, QStringList({ QStringLiteral("Сумма|amount|Максимальное значение") }));
        QCOMPARE(answerer.seen().size(), 1);
    }

    void datesGroupByTheirDisplayText()
    {
        // Grouping the staff by the birthday shown as month and year.
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        TGroupingParams params;
        params.GroupFields.append({ QStringLiteral("born"), QString() });
        params.ResultColumns.append({ QStringLiteral("id"), QString(), gfCount });
        // The section name is built with the library's own function here, from the class of the
        // window and the name of its table. The other tests spell the finished name out, which
        // checks its form.
        SaveGroupingParams(GetProgramIniName(),
            GroupingSectionName(QStringLiteral("TFormTestStaff"), QStringLiteral("staff")), params);
        ModalAnswerer answerer;
        // This answer does not look at the form's type: it presses the button by its caption, and
        // does so after it has returned itself.
        Answer(answerer, [](QWidget *modal) {
            QTimer::singleShot(0, modal,
                [modal] { Click(ModalAnswerer::findButton(modal, QStringLiteral("Продолжить"))); });
        });
        QStringList rows;
        Answer(answerer, [&](QWidget *modal) {
            if (auto *form = qobject_cast<TFormGroupRes *>(modal))
                rows = ListRows(form->ListView);
            Click(ModalAnswerer::findButton(modal, QStringLiteral("Закрыть")));
        });
        pressKey(w, w->DateSetGrouping);
        QVERIFY(answerer.waitDone());
        QStringList expected;
        // The count of ids per group equals the count of the statistics, since id is filled in
        // each record. Cells 0 to 1 are taken and the share is dropped, as the grouping has none:
        // "02.1970|30|12,5 %" becomes "02.1970|30".
        for (const QString &row : ReferenceRows(
                 [](const TStaffRow &r) { return r.born.toString(QStringLiteral("MM.yyyy")); }))
            expected << row.section(u'|', 0, 1);
        QCOMPARE(rows, expected);
    }

    // ---- the chart with many rows --------------------------------------------------------------

    void foldingAgreesWithTheCharacterTables()
    {
        // Every character of the basic plane hashes and compares like its folded form, and the
        // Russian letters fold as expected.
        for (uint code = 0; code <= 0xFFFF; ++code) {
            // The loop counts in a wider type and narrows it here. A 16-bit counter would wrap
            // from 0xFFFF to 0 and the loop would not end.
            const QChar c { char16_t(code) };
            // Half of a surrogate pair is no character by itself and has no folded form to
            // compare.
            if (c.isSurrogate())
                continue;
            const QString text(c);
            const QString folded(QChar(char16_t(QChar::toCaseFolded(code))));
            // Both must hold together: texts that compare equal but hash differently would land in
            // different places of a hash table and make two rows of one value. The message names
            // the first code that fails, with four hexadecimal digits, such as U+0401.
            if (FoldedHash(text) != FoldedHash(folded) || !FoldedEqual(text, folded))
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0'))));
        }
        QVERIFY(FoldedEqual(QStringLiteral("ИВАНОВ Ёж"), QStringLiteral("иванов ёж")));
        QCOMPARE(FoldedHash(QStringLiteral("ИВАНОВ Ёж")), FoldedHash(QStringLiteral("иванов ёж")));
        QVERIFY(!FoldedEqual(QStringLiteral("Иванов"), QStringLiteral("Иванова")));
        // Folding takes away the letter case only; "е" and "ё" remain two letters, so names that
        // differ in them stay in separate rows.
        QVERIFY(!FoldedEqual(QStringLiteral("е"), QStringLiteral("ё")));
    }

    void aPieOfManyRowsGathersTheSmallestAndNamesEveryRow()
    {
        TStatChartPanel panel;
        panel.resize(900, 560);
        QList<TStatPieSlice> slices;
        const int rows = 1000;
        // Ten rows of 500 stand out clearly, and the other 990 have between 1 and 3. The small
        // ones have to share a slice, while row 0 is sure of its own.
        for (int i = 0; i < rows; ++i)
            slices.append({ QStringLiteral("Значение %1").arg(i), i < 10 ? 500 : 1 + i % 3,
                QStringLiteral("x %") });
        panel.ShowPie(QStringLiteral("Много значений"), slices);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *pie = qobject_cast<QPieSeries *>(panel.Chart()->series().value(0));
        QVERIFY(pie);
        // The shared slice counts towards the limit and stands last, so the rows with a slice of
        // their own are one fewer than the limit.
        QCOMPARE(pie->count(), TStatChartPanel::MaxPieSlices);
        QPieSlice *other = pie->slices().constLast();
        QVERIFY2(other->label().startsWith(QStringLiteral("Прочие: ")), qPrintable(other->label()));
        double sum = 0;
        for (const QPieSlice *slice : pie->slices())
            sum += slice->value();
        double total = 0;
        for (const TStatPieSlice &s : std::as_const(slices))
            total += s.Count;
        // Gathering must not lose any row. The counts are whole numbers and small enough to add up
        // exactly in a double, so plain equality will do.
        QCOMPARE(sum, total);
        QCOMPARE(panel.Legend->count(), rows);
        // A row of the shared slice, chosen in the legend, lifts that slice out.
        int gatheredRow = -1;
        // Searches from the end for a row with the least count, which is certain to be in the
        // shared slice. Row 999 fits at once: 999 % 3 is 0, so its count is 1.
        for (int i = rows - 1; i >= 0 && gatheredRow < 0; --i)
            if (slices.at(i).Count == 1)
                gatheredRow = i;
        QListWidgetItem *item = panel.Legend->item(gatheredRow);
        panel.Legend->scrollToItem(item);
        QTest::mouseClick(panel.Legend->viewport(), Qt::LeftButton, {},
            panel.Legend->visualItemRect(item).center());
        QCOMPARE(panel.Legend->currentRow(), gatheredRow);
        // The slice is found through the row chosen in the legend, although it carries no row's
        // name. The second click below checks the way back: one slice is lifted out at a time.
        QVERIFY(other->isExploded());
        QVERIFY(other->isLabelVisible());
        // The first row keeps a slice of its own.
        item = panel.Legend->item(0);
        panel.Legend->scrollToItem(item);
        QTest::mouseClick(panel.Legend->viewport(), Qt::LeftButton, {},
            panel.Legend->visualItemRect(item).center());
        QVERIFY(!other->isExploded());
        QVERIFY(pie->slices().at(0)->isExploded());
        QVERIFY(pie->slices().at(0)->label().startsWith(QStringLiteral("Значение 0: ")));
    }

    void barsShowAPageOfGroupsAtATime()
    {
        TStatChartPanel panel;
        panel.resize(900, 560);
        QList<TStatBarGroup> groups;
        const int count = 60;
        // Sixty groups with two values each, one per function. The names count from 1 and the
        // legend rows from 0, so legend row 50 is "Бригада 51".
        for (int g = 0; g < count; ++g)
            groups.append({ QStringLiteral("Бригада %1").arg(g + 1), { double(g), g * 0.5 } });
        panel.ShowBars(QStringLiteral("Бригада"),
            { QStringLiteral("Sum(amount)"), QStringLiteral("Avg(rate)") }, groups);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // One bar set per group, with the group's name as its label, so the labels tell which
        // groups are on the page. Without a bar series the list is empty.
        const auto shownSets = [&panel] {
            QStringList titles;
            auto *bars = qobject_cast<QBarSeries *>(panel.Chart()->series().value(0));
            for (const QBarSet *set : bars ? bars->barSets() : QList<QBarSet *>())
                titles << set->label();
            return titles;
        };
        QVERIFY(panel.BarScroll->isVisible());
        QCOMPARE(panel.Legend->count(), count);
        QCOMPARE(shownSets().size(), TStatChartPanel::BarGroupsPerPage);
        QCOMPARE(shownSets().constFirst(), QStringLiteral("Бригада 1"));
        // Fixes the size of a page at 24 groups, the number the positions further down build on.
        QVERIFY(panel.Chart()->title().contains(QStringLiteral("1–24 из 60")));
        // Choosing a group of a later page in the legend shows that page.
        QListWidgetItem *item = panel.Legend->item(50);
        panel.Legend->scrollToItem(item);
        QTest::mouseClick(panel.Legend->viewport(), Qt::LeftButton, {},
            panel.Legend->visualItemRect(item).center());
        // The last page begins at index 60 - 24 = 36 and shows "Бригада 37" to "Бригада 60", so
        // the chosen group is on it and the view stops at the end instead of leaving empty places.
        QVERIFY(shownSets().contains(QStringLiteral("Бригада 51")));
        QCOMPARE(shownSets().constLast(), QStringLiteral("Бригада 60"));
        // A click on the scroll bar's left groove pages back.
        QTest::mouseClick(panel.BarScroll, Qt::LeftButton, {},
            QPoint(panel.BarScroll->width() / 4, panel.BarScroll->height() / 2));
        // A click beside the handle moves by one page: from 36 back by 24 to 12, which is "Бригада
        // 13" when counted from 1. The quarter of the width lies left of the handle, since the
        // chart stood at its last page.
        QCOMPARE(panel.FirstBarGroup(), 36 - TStatChartPanel::BarGroupsPerPage);
        QCOMPARE(shownSets().constFirst(), QStringLiteral("Бригада 13"));
    }

    // ---- pictures ------------------------------------------------------------------------------

    void screenshotsOfTheDialogs()
    {
        auto *w = open<TFormTestStaff>();
        QVERIFY(w);
        // More than one field, so that the parameter dialog comes up and can be pictured. The
        // fields are offered ticked, and the result can follow without further choices.
        w->KDbEditor->SetStatisticFields(QStringLiteral("dept;fio;born"));
        ModalAnswerer answerer;
        Answer(answerer, [](QWidget *modal) {
            QVERIFY(KTest::SaveScreenshot(modal->grab().toImage(), ScreenshotFolder(),
                QStringLiteral("statistics-params.png")));
            QTimer::singleShot(0, modal,
                [modal] { Click(ModalAnswerer::findButton(modal, QStringLiteral("Продолжить"))); });
        });
        Answer(answerer, [](QWidget *modal) {
            // The same size as in the other pictures of result windows, so they can be compared
            // side by side.
            modal->resize(900, 600);
            QVERIFY(KTest::SaveScreenshot(modal->grab().toImage(), ScreenshotFolder(),
                QStringLiteral("statistics-table.png")));
            Click(ModalAnswerer::findButton(modal, QStringLiteral("Закрыть")));
        });
        pressKey(w, w->DataSetStatistic);
        QVERIFY(answerer.waitDone());
    }
};

// The classes with Q_OBJECT are declared in this source file and not in a header, so the code that
// moc generates for them is included at its end, where the declarations are known.
KADRIX_DB_TEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
