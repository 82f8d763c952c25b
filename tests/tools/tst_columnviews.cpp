// Column views of a real grid window: views made in the dialog and switched by their tabs, kept
// over a restart of the window, the dialog's tick rule and cancel, the stored section's keys, the
// designed columns brought back, and a damaged or outdated stored view that falls back.

#include "DbTestKit.h"
#include "GridTestKit.h"
#include "ModalAnswerer.h"
#include "WindowTestKit.h"

#include "KDataSet.h"
#include "KDbGridTuner.h"
#include "KDbGrids.h"
#include "KDbSearch.h"
#include "KField.h"
#include "KelListView.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TmplDb.h"
#include "ToolsLayer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

namespace {

// OpenChildForm gets only the window's class, so the constructor of TFormTestPeople picks its
// connection up from here. It has to be set before the first window is opened.
TKConnection *g_connection = nullptr;

// A minimal grid window over the table "people". Its class name and the name "people" reappear in
// the ini section that section() returns, so a rename here has to be followed there.
class TFormTestPeople : public TDbTemplate
{
    Q_OBJECT
public:
    explicit TFormTestPeople(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestPeople"));
        setWindowTitle(QStringLiteral("Работники"));
        tbPeople = new TKTable(this);
        tbPeople->setObjectName(QStringLiteral("people"));
        tbPeople->SetConnection(g_connection);
        tbPeople->SetTableName(QStringLiteral("people"));
        tbPeople->SetIndexFieldNames(QStringLiteral("id"));
        // The labels are set once the data set is open and its fields can be found by name. They
        // are the titles of the designed columns, which the tests compare with columnTitles().
        tbPeople->AfterOpen = [](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("id"))->SetDisplayLabel(QStringLiteral("Код"));
            ds.FieldByName(QStringLiteral("fio"))->SetDisplayLabel(QStringLiteral("Фамилия"));
            ds.FieldByName(QStringLiteral("post"))->SetDisplayLabel(QStringLiteral("Должность"));
            ds.FieldByName(QStringLiteral("notes"))->SetDisplayLabel(QStringLiteral("Примечание"));
        };
        SetDataSet(tbPeople);
        TKDbToolSetup setup;
        // Makes the tools keep their settings in the program's ini file, which the tests read back
        // and also write by hand.
        setup.StoreInIniFile = true;
        // gridWindowReachesSearchAndLocate() expects the search dialog to start on this field,
        // shown by its label "Фамилия".
        setup.FindDefaultField = QStringLiteral("fio");
        setup.FindKeyField = QStringLiteral("id");
        setup.FindListFields = QStringLiteral("fio;notes");
        setup.LocateDefaultField = QStringLiteral("fio");
        SetToolSetup(setup);
    }
    TKTable *tbPeople;
};

// Walks the header by visual position and maps each one to its logical section, so the result is
// what a user reads from left to right. Hidden sections are left out.
QStringList columnTitles(TKDbColorGrid *grid)
{
    QStringList titles;
    QHeaderView *header = grid->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical))
            titles << grid->model()->headerData(logical, Qt::Horizontal).toString();
    }
    return titles;
}

void clickRowCheck(TKSortListView *list, QTreeWidgetItem *item)
{
    // Scrolled into view first, because the click goes to viewport coordinates and would miss a
    // row outside the visible part.
    list->scrollToItem(item);
    const QRect r = list->visualItemRect(item);
    // The check box sits at the start of the caption cell.
    QStyleOptionViewItem opt;
    // The style is asked for the box's place, so the click fits whichever style is active. Without
    // the check indicator feature the style would reserve no room for a box and the rectangle
    // would be empty.
    opt.initFrom(list);
    opt.rect = r;
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box
        = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

QTreeWidgetItem *rowOfField(TKSortListView *list, const QString &field)
{
    // The second column of the dialog's list holds the field name, which identifies a row even
    // when its caption was changed. Null when no row has the field.
    for (int i = 0; i < list->Count(); ++i)
        if (list->Item(i)->text(1) == field)
            return list->Item(i);
    return nullptr;
}

// The key into the dialog's list, with the dialog in front as the user has it.
void pressInDialog(TFormDbGridTuner *form, Qt::Key key)
{
    QApplication::setActiveWindow(form);
    form->ListView->setFocus(Qt::OtherFocusReason);
    form->UpdateActions();
    QTest::keyClick(form->ListView, key);
}

void clickTab(QTabBar *tabs, int index)
{
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
}

} // namespace

// Tests the column views through the real window and dialog. The database and connection live for
// one backend pass, while the main window and the stored settings are made afresh for each test
// function. As both passes use the same object, cleanupTestCase() has to leave the members ready
// to be filled again.
class TestColumnViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after the database so that it is also destroyed before it.
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::TTestMainForm> m_main;

    TFormTestPeople *openPeople()
    {
        // Null when the window could not be made, has another class or was not exposed in time;
        // callers check before using it. The window belongs to the current m_main, so init() has
        // to have run.
        auto *w = qobject_cast<TFormTestPeople *>(
            OpenChildForm(FormClassOf<TFormTestPeople>(), 0, false, 0));
        if (w && !QTest::qWaitForWindowExposed(w))
            return nullptr;
        return w;
    }

    static const QString section()
    {
        return QStringLiteral("COLUMNS_TFORMTESTPEOPLE.PEOPLE.DBGRID");
    }

    // Makes a second view "Кратко" without the notes column in the dialog.
    void makeShortView(TFormTestPeople *w)
    {
        // Three answers for two dialogs: the setup dialog is answered first, then the name dialog
        // it opens, then the setup dialog again once it is the active modal once more.
        KTest::ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbGridTuner *>(modal);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Настройка представления"));
            form->UpdateActions();
            QVERIFY(!form->ViewDelete->isEnabled()); // one view: cannot delete
            // Deferred to the event loop, so that this answer has returned before ViewNew opens
            // the name dialog meant for the next one.
            QTimer::singleShot(0, form, [form] { form->ViewNew->trigger(); });
        });
        answerer.enqueue([&](QWidget *modal) {
            auto *input = qobject_cast<QInputDialog *>(modal);
            QVERIFY(input);
            QCOMPARE(input->windowTitle(), QStringLiteral("Переменование представления"));
            QCOMPARE(input->labelText(), QStringLiteral("Укажите название представления:"));
            auto *edit = input->findChild<QLineEdit *>();
            KTest::ModalAnswerer::typeText(edit, QStringLiteral("Кратко"));
            input->accept();
        });
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbGridTuner *>(modal);
            // The new view is already the selected one, so the click below changes "Кратко" and
            // leaves the first view with all four columns.
            QCOMPARE(form->cbViews->currentText(), QStringLiteral("Кратко"));
            QTreeWidgetItem *notes = rowOfField(form->ListView, QStringLiteral("notes"));
            QVERIFY(notes && form->ListView->Checked(notes));
            clickRowCheck(form->ListView, notes);
            QVERIFY(!form->ListView->Checked(notes));
            // Unticked: below every ticked row.
            QCOMPARE(form->ListView->IndexOf(notes), form->ListView->Count() - 1);
            pressInDialog(form, Qt::Key_Return);
        });
        // Returns only after the dialog has closed, which is why all answers are queued before it.
        // True stands for an accepted dialog; cancelLeavesEveryViewAsItWas() expects false after
        // Escape.
        QVERIFY(w->KDbGridTuner()->ShowSetupDialog());
        QVERIFY(answerer.waitDone());
        // Catches a further dialog or message box that no answer was queued for.
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

private Q_SLOTS:
    // Runs once per backend: TestDatabase takes the backend of the current pass, and the SQL below
    // is plain enough for both.
    void initTestCase()
    {
        InstallGridTools();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        g_connection = m_conn.get();
        m_conn->Execute(QStringLiteral("CREATE TABLE people (id INTEGER NOT NULL PRIMARY KEY, "
                                       "fio VARCHAR(60), post VARCHAR(40), notes VARCHAR(60))"));
        m_conn->Execute(
            QStringLiteral("INSERT INTO people (id, fio, post, notes) VALUES "
                           "(1, 'Иванов', 'мастер', 'x'), (2, 'Петров', 'токарь', '')"));
    }

    void cleanupTestCase()
    {
        // The order matters: the shared pointer is cleared first, then the connection is closed,
        // and only then is the database under it removed.
        g_connection = nullptr;
        m_conn.reset();
        m_db.reset();
    }

    void init()
    {
        // Removed before the main window starts, so that every test begins with the designed
        // columns and a single view.
        QFile::remove(GetProgramIniName());
        QFile::remove(GetLayoutFileName());
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    void cleanup()
    {
        // The main window is null when init() failed. The children are closed before the files are
        // removed, because closing stores the views: the other way round, one test's views would
        // turn up in the next.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        QFile::remove(GetProgramIniName());
        QFile::remove(GetLayoutFileName());
    }

    void viewsSwitchByTheirTabsAndSurviveARestart()
    {
        TFormTestPeople *w = openPeople();
        QVERIFY(w);
        QVERIFY(w->KDbGridTuner() && w->KDbGridTuner()->Active());
        const QStringList designed { "Код", "Фамилия", "Должность", "Примечание" };
        QCOMPARE(columnTitles(w->DbGrid), designed);
        // With a single view there is nothing to switch, so the tabs stay hidden until
        // makeShortView() adds the second.
        QVERIFY(!w->TabViews->isVisible());

        makeShortView(w);
        const QStringList brief { "Код", "Фамилия", "Должность" };
        QCOMPARE(columnTitles(w->DbGrid), brief);
        QVERIFY(w->TabViews->isVisible());
        QCOMPARE(w->TabViews->count(), 2);
        QCOMPARE(w->TabViews->tabText(1), QStringLiteral("Кратко"));
        // The view just made is the one shown after the dialog is accepted.
        QCOMPARE(w->TabViews->currentIndex(), 1);

        clickTab(w->TabViews, 0);
        QCOMPARE(columnTitles(w->DbGrid), designed);
        clickTab(w->TabViews, 1);
        QCOMPARE(columnTitles(w->DbGrid), brief);

        const QString folder = QStringLiteral("/tmp/shots-search");
        QDir().mkpath(folder);
        // The backend in the file name keeps the second pass from overwriting the picture of the
        // first.
        QVERIFY(KTest::SaveScreenshot(m_main->grab().toImage(), folder,
            QStringLiteral("register-two-views-%1.png")
                .arg(KTest::backendName(KTest::currentBackend()))));

        // Closing stores the views; a new window shows them again, on the view last shown.
        m_main->CloseAllChildren();
        const TKIniFile ini(GetProgramIniName());
        QCOMPARE(ini.ReadInteger(section(), QStringLiteral("ViewCount"), 0), 2);
        // Views are numbered from 1 in the file but from 0 in the tabs: the tab at index 1 is
        // stored as 2.
        QCOMPARE(ini.ReadInteger(section(), QStringLiteral("ViewActive"), 0), 2);
        QCOMPARE(ini.ReadInteger(section(), QStringLiteral("View_2_Count"), 0), 3);
        // The plain Count goes with the active view: 3 for "Кратко", where the designed view would
        // give 4. View_2_Count holds the same 3 under the view's own number.
        QCOMPARE(ini.ReadInteger(section(), QStringLiteral("Count"), 0), 3);
        // Fetched anew, since the window behind the old pointer has been closed. This one can know
        // the views only from the ini file.
        w = openPeople();
        QVERIFY(w);
        QCOMPARE(w->TabViews->count(), 2);
        QCOMPARE(w->TabViews->currentIndex(), 1);
        QCOMPARE(columnTitles(w->DbGrid), brief);
        // The first view has to come back whole as well, although it was not the active one when
        // the window closed.
        clickTab(w->TabViews, 0);
        QCOMPARE(columnTitles(w->DbGrid), designed);
    }

    void oneViewIsStoredWithoutViewKeys()
    {
        TFormTestPeople *w = openPeople();
        QVERIFY(w);
        m_main->CloseAllChildren();
        const TKIniFile ini(GetProgramIniName());
        QCOMPARE(ini.ReadInteger(section(), QStringLiteral("ViewCount"), 0), 1);
        QCOMPARE(ini.ReadString(section(), QStringLiteral("View_1"), QString()),
            QStringLiteral("По умолчанию"));
        QCOMPARE(ini.ReadInteger(section(), QStringLiteral("ViewActive"), 0), 1);
        QCOMPARE(ini.ReadInteger(section(), QStringLiteral("Count"), 0), 4);
        // With one view its columns are stored under the plain Count and Item_ keys alone; the
        // numbered keys appear once there are several views, as the test before shows.
        QVERIFY(!ini.ValueExists(section(), QStringLiteral("View_1_Count")));
        // Items are numbered from 1 in column order, so id is Item_1 and fio is Item_2. The text
        // begins with the field name.
        QVERIFY(ini.ReadString(section(), QStringLiteral("Item_2"), QString())
                    .startsWith(QStringLiteral("fio;")));
    }

    void cancelLeavesEveryViewAsItWas()
    {
        TFormTestPeople *w = openPeople();
        QVERIFY(w);
        makeShortView(w);
        KTest::ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbGridTuner *>(modal);
            // Unticks the first row, "Код", in both views. Changing the view in between makes the
            // dialog hold edits of two views at once, and Escape has to drop both.
            for (int view : { 0, 1 }) {
                form->cbViews->setCurrentIndex(view);
                clickRowCheck(form->ListView, form->ListView->Item(0));
            }
            pressInDialog(form, Qt::Key_Escape);
        });
        QVERIFY(!w->KDbGridTuner()->ShowSetupDialog());
        QVERIFY(answerer.waitDone());
        // Both views are checked, the shown one here and the other after a click on its tab; "Код"
        // would be missing wherever an edit had got through.
        QCOMPARE(columnTitles(w->DbGrid), (QStringList { "Код", "Фамилия", "Должность" }));
        clickTab(w->TabViews, 0);
        QCOMPARE(
            columnTitles(w->DbGrid), (QStringList { "Код", "Фамилия", "Должность", "Примечание" }));
    }

    void damagedStoredViewFallsBack_data()
    {
        // An item is a field name, three numbers and a caption, separated by semicolons.
        QTest::addColumn<QByteArray>("items"); // Count and Item_ keys of the section
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("warned");
        // "nope" is dropped with a warning. The other two keep their stored order, fio before id;
        // id has no stored caption and takes its label "Код". The fields post and notes are not
        // listed and so not shown.
        QTest::newRow("unknown field dropped, the rest kept")
            << QByteArray("Count=3\nItem_1=\"nope;80;0;2;No\"\nItem_2=\"fio;120;0;2;FIO\"\n"
                          "Item_3=\"id;40;1;2\"\n")
            << QStringList { "FIO", "Код" } << true;
        // Once the unknown field is dropped no column is left, so the designed ones are used, and
        // no warning is expected.
        QTest::newRow("only unknown fields: the designed columns")
            << QByteArray("Count=1\nItem_1=\"gone;80;0;2;No\"\n")
            << QStringList { "Код", "Фамилия", "Должность", "Примечание" } << false;
        // The unreadable pieces of fio fall back to defaults, which gives the label "Фамилия". The
        // second item has no field name and is dropped silently, leaving one column.
        QTest::newRow("garbage pieces: defaults")
            << QByteArray("Count=2\nItem_1=\"fio;wide;x;y\"\nItem_2=\";;;\"\n")
            << QStringList { "Фамилия" } << false;
        // A count that promises five items without a single Item_ key is treated like a view with
        // no columns.
        QTest::newRow("count without items")
            << QByteArray("Count=5\n")
            << QStringList { "Код", "Фамилия", "Должность", "Примечание" } << false;
    }

    void damagedStoredViewFallsBack()
    {
        QFETCH(QByteArray, items);
        QFETCH(QStringList, titles);
        QFETCH(bool, warned);
        // Written after init() has removed the old file and before the window opens, because the
        // window reads its views while opening.
        QFile f(GetProgramIniName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // ViewActive=7 is out of range on purpose, as there is only one view; each row has to open
        // on that view all the same.
        f.write("[" + section().toUtf8() + "]\nViewCount=1\nView_1=Mine\nViewActive=7\n" + items);
        f.close();
        // The warning comes up while the window opens, so its answer has to be queued before
        // openPeople().
        KTest::ModalAnswerer answerer;
        if (warned)
            answerer.press(QMessageBox::Ok);
        TFormTestPeople *w = openPeople();
        QVERIFY(w);
        QVERIFY(answerer.waitDone());
        // Also checks the rows without a warning: any modal that appeared would be recorded and
        // make the size 1 instead of 0.
        QCOMPARE(answerer.seen().size(), warned ? 1 : 0);
        if (warned)
            QVERIFY(answerer.seen().at(0).text.contains(QStringLiteral("nope")));
        QCOMPARE(columnTitles(w->DbGrid), titles);
        // The stored name shows that the section was really read, also in the rows that end up
        // with the designed columns.
        QCOMPARE(w->KDbGridTuner()->ViewNames(), QStringList { "Mine" });
        // The window keeps working: the designed columns come back on request.
        w->KDbGridTuner()->RestoreDefaultColumns();
        QCOMPARE(
            columnTitles(w->DbGrid), (QStringList { "Код", "Фамилия", "Должность", "Примечание" }));
    }

    void itemTextForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read"); // ToText of what was read; empty: an empty item
        QTest::newRow("whole item") << "fio;250;0;2;Фамилия Имя Отчество"
                                    << "fio;250;0;2;Фамилия Имя Отчество";
        // The caption ends at the next semicolon, so "Фамилия;Имя" is read as "Фамилия".
        QTest::newRow("caption cut at its ;") << "fio;250;0;2;Фамилия;Имя"
                                              << "fio;250;0;2;Фамилия";
        // The missing caption is written back as an empty last piece, hence the semicolon at the
        // end.
        QTest::newRow("no caption") << "fio;100;1;1"
                                    << "fio;100;1;1;";
        QTest::newRow("unknown field") << "nope;100;1;1;X"
                                       << "";
        // Spaces around the pieces are trimmed, and the name is found in any case but written back
        // as the field spells it: " FIO " becomes "fio".
        QTest::newRow("case of the name") << " FIO ; 90 ;2;0;Ф"
                                          << "fio;90;2;0;Ф";
    }

    void itemTextForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        // Reading an item needs a window with open data, since the field names are checked against
        // its fields.
        TFormTestPeople *w = openPeople();
        QVERIFY(w);
        auto *tuner = w->findChild<TKDbGridTuner *>();
        QVERIFY(tuner);
        const TKDGItemData item = tuner->ItemFromText(text);
        // An empty field name marks an item that could not be read; it is compared as an empty
        // string, whatever ToText() would give for it.
        QCOMPARE(item.FieldName.isEmpty() ? QString() : item.ToText(), read);
    }

    void setActiveViewToTheSameViewChangesNothing()
    {
        TFormTestPeople *w = openPeople();
        auto *tuner = w->findChild<TKDbGridTuner *>();
        int events = 0;
        const auto old = tuner->OnViewChange;
        // Wraps the window's own handler instead of replacing it, so a change would still reach
        // the window while it is counted.
        tuner->OnViewChange = [&](TKDbCustom *s) {
            ++events;
            old(s);
        };
        // In a fresh window the view at index 0 is already active, so no change may be reported.
        tuner->SetActiveView(0);
        QCOMPARE(events, 0);
    }

    void gridWindowReachesSearchAndLocate()
    {
        // The window set its tools up in its constructor, before its data were open.
        TFormTestPeople *w = openPeople();
        QVERIFY(w);
        QVERIFY(w->KDbFind() && w->KDbFind()->Active());
        QVERIFY(w->KDbLocate() && w->KDbLocate()->Active());
        KTest::ModalAnswerer answerer;
        QString column;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbSearch *>(modal);
            QVERIFY(form);
            // Copied while the dialog is open and compared after it has closed. If the dialog were
            // of another class, the string would stay empty and the comparison would fail too.
            column = form->cbFields->currentText();
            qobject_cast<QDialog *>(modal)->reject();
        });
        QApplication::setActiveWindow(m_main.get());
        w->DbGrid->setFocus(Qt::OtherFocusReason);
        // The actions follow the focus, so they are refreshed after the grid has received it; F7
        // needs Find to be enabled.
        w->UpdateActions();
        QVERIFY(w->Find->isEnabled());
        QTest::keyClick(w->DbGrid, Qt::Key_F7);
        QVERIFY(answerer.waitDone());
        QCOMPARE(column, QStringLiteral("Фамилия"));
    }

    void screenshotOfTheDialog()
    {
        TFormTestPeople *w = openPeople();
        QVERIFY(w);
        KTest::ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            QVERIFY(
                KTest::SaveScreenshot(modal->grab().toImage(), QStringLiteral("/tmp/shots-search"),
                    QStringLiteral("column-views-%1.png")
                        .arg(KTest::backendName(KTest::currentBackend()))));
            // Rejected, so that taking the picture changes no view.
            qobject_cast<QDialog *>(modal)->reject();
        });
        w->KDbGridTuner()->ShowSetupDialog();
        QVERIFY(answerer.waitDone());
    }
};

// The exit code is the sum of the failures on both backends. The moc include has to follow because
// classes with Q_OBJECT are defined in this source file.
KADRIX_DB_TEST_MAIN(TestColumnViews)
#include "tst_columnviews.moc"
