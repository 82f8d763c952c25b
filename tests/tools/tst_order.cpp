// The sort order of query windows: order strings normalized against the dataset's columns, the
// column menu's single-column order, the order dialog driven with keys and clicks, the order
// placed in the query's ORDER BY and the rows in that order, and the order kept across a
// restart (a stored column that no longer exists is left out).

#include "AppHelpers.h"
#include "DbTestKit.h"
#include "FormDbOrder.h"
#include "GridTestKit.h"
#include "KDataSet.h"
#include "KDbGrids.h"
#include "KDbOrder.h"
#include "KField.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TmplData.h"
#include "TmplQuery.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <QComboBox>
#include <QHeaderView>
#include <QRadioButton>
#include <QSettings>

using KTest::ModalAnswerer;

namespace {

// Borrowed from m_conn: init() sets it and cleanup() clears it before the connection goes.
// TFormTestItems reads it in its constructor, because openItems() creates the window through its
// class and has no way to hand a connection over.
TKConnection *g_connection = nullptr; // the current test's

struct TItemRow
{
    int id;
    int grp;
    QString name;
};

// Ids 3 and 6 share a name but differ in grp, so an order by name alone leaves a tie, while no two
// rows share both grp and name. "Ёлкин" comes before "Андреев" by code point (U+0401 against
// U+0410) but after it in the alphabet, which is why the tests ask the database for the expected
// order instead of writing the ids down.
const QList<TItemRow> &ItemRows()
{
    static const QList<TItemRow> rows = {
        { 1, 2, QStringLiteral("Яковлев") },
        { 2, 1, QStringLiteral("Ёлкин") },
        { 3, 2, QStringLiteral("Андреев") },
        { 4, 3, QStringLiteral("Борисов") },
        { 5, 1, QStringLiteral("Жуков") },
        { 6, 3, QStringLiteral("Андреев") },
    };
    return rows;
}

void CreateItems(TKConnection &connection)
{
    connection.Execute(QStringLiteral(
        "CREATE TABLE items (id INTEGER NOT NULL PRIMARY KEY, grp INTEGER, name VARCHAR(40))"));
    for (const TItemRow &row : ItemRows())
        connection.Execute(QStringLiteral("INSERT INTO items (id, grp, name) VALUES (?, ?, ?)"), 30,
            { row.id, row.grp, row.name });
}

// The ids of the rows the database gives for the order (the reference the window must match).
QList<int> IdsInOrder(TKConnection &connection, const QString &orderBy)
{
    TKQuery query;
    query.SetConnection(&connection);
    query.SetSQL(QStringLiteral("SELECT id FROM items ORDER BY ") + orderBy);
    query.Open();
    QList<int> ids;
    for (query.First(); !query.Eof(); query.Next())
        ids << query.FieldByName(QStringLiteral("id"))->AsInteger();
    return ids;
}

// Moves the dataset's current record. The walk is bounded by a count taken once at the start, so
// callers run ReadAll() on the query first to have the full set of rows counted.
QList<int> IdsOf(TKDataSet *ds)
{
    QList<int> ids;
    const int count = ds->RecordCount();
    ds->First();
    for (int i = 0; i < count; ++i, ds->Next())
        ids << ds->FieldByName(QStringLiteral("id"))->AsInteger();
    return ids;
}

// A query window with just what the order needs: a base SELECT without ORDER BY, a default order
// and storage in the ini file. The constructor reads g_connection, so init() must have run first.
class TFormTestItems : public TQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormTestItems(QWidget *parent = nullptr)
        : TQueryTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestItems"));
        setWindowTitle(QStringLiteral("Элементы"));
        qrItems = new TKQuery(this);
        // The name becomes part of the ini section the order is stored under,
        // ORDER_TFORMTESTITEMS.ITEMS. storedUnknownColumnIsLeftOut() writes that section by hand,
        // so renaming the query or the class breaks it.
        qrItems->setObjectName(QStringLiteral("items"));
        qrItems->SetConnection(g_connection);
        SetDataSet(qrItems);
        SetBaseSql(QStringLiteral("SELECT * FROM items"));
        // Taken, changed and put back, so the settings not named here keep the values ToolSetup()
        // returned.
        TKDbToolSetup setup = ToolSetup();
        setup.StoreInIniFile = true;
        // Written without directions; the tests expect it back as "grp asc, name asc".
        setup.DefaultOrder = QStringLiteral("grp, name");
        SetToolSetup(setup);
    }
    TKQuery *qrItems;

    // Null if the window's order tool is of another class.
    TKDbOrder *order() const { return qobject_cast<TKDbOrder *>(KDbOrder()->ToolObject()); }
};

// Clicks the row's rectangle in the list.
void ClickRow(QTreeWidget *list, int index)
{
    // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
    // list. Nothing is scrolled here: the row must already be in view.
    const QRect rect = list->visualItemRect(list->topLevelItem(index));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// A key pressed after the window's idle tick has brought its actions up to date, as it has by the
// time a person presses the next key.
void PressKey(QWidget *target, QKeyCombination key)
{
    // A dialog is found as the target's top-level window, but a data window may sit inside the
    // main form, so the loop below looks for it along the chain of parents. Without the update a
    // shortcut could meet an action still disabled from the previous state, and Qt does not fire
    // the shortcut of a disabled action.
    if (auto *dialog = qobject_cast<TEditorsTemplate *>(target->window()))
        dialog->UpdateActions();
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if (auto *window = qobject_cast<TDataTemplate *>(w))
            window->UpdateActions();
    }
    // The window is made active first, since a widget gets the keyboard focus only inside an
    // active window.
    QApplication::setActiveWindow(target->window());
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

} // namespace

class TestOrder : public QObject
{
    Q_OBJECT

private:
    // Declared in order of dependence. Members are destroyed in reverse, so the query and the main
    // window go before the connection they use, and the connection before its database, the same
    // sequence cleanup() follows.
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::TTestMainForm> m_main;
    std::unique_ptr<TKQuery> m_query;

    // Null when the window could not be opened as this class, so callers check the result.
    // ReadAll() is there for IdsOf(), which relies on the record count.
    TFormTestItems *openItems()
    {
        auto *w = qobject_cast<TFormTestItems *>(
            OpenChildForm(FormClassOf<TFormTestItems>(), 0, false, 0));
        if (w)
            w->qrItems->ReadAll();
        return w;
    }

    // An order bound to an open query of the items.
    std::unique_ptr<TKDbOrder> boundOrder()
    {
        // The query is kept in a member because the returned order only points at it. The order is
        // a local of the test and dies before cleanup() resets the query; a second call in one
        // test would destroy the query of the first order.
        m_query = std::make_unique<TKQuery>();
        m_query->setObjectName(QStringLiteral("items"));
        m_query->SetConnection(m_conn.get());
        m_query->SetSQL(QStringLiteral("SELECT * FROM items"));
        m_query->Open();
        auto order = std::make_unique<TKDbOrder>();
        order->SetDataSet(m_query.get());
        return order;
    }

private Q_SLOTS:
    void initTestCase() { InstallGridTools(); }

    // Runs before each test and each data row, so all of them start with a fresh database and main
    // window. The ini file is removed before a child window opens, otherwise an order stored by an
    // earlier test would replace the default one.
    void init()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        g_connection = m_conn.get();
        CreateItems(*m_conn);
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
        QFile::remove(GetProgramIniName());
    }

    void cleanup()
    {
        // The windows close while the connection still exists, because their queries use it.
        // m_main is null when init() stopped at a failed check.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        m_query.reset();
        g_connection = nullptr;
        m_conn.reset();
        m_db.reset();
        // Compared last, so a wait left over from closing the windows is caught too.
        QCOMPARE(WaitCount(), 0);
    }

    void normalizesAgainstTheColumns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("separators and case") << "name DESC;id"
                                             << "name desc, id asc";
        // A part with a direction but no column gives nothing at all, not a lone "desc".
        QTest::newRow("direction alone") << " desc"
                                         << "";
        QTest::newRow("descending word") << "name descending"
                                         << "name desc";
        QTest::newRow("spaces") << "  grp ASC ,  name "
                                << "grp asc, name asc";
        QTest::newRow("unknown column") << "nosuch desc, name desc"
                                        << "name desc";
        QTest::newRow("field's own spelling") << "NAME desc"
                                              << "name desc";
        // The text splits at ";": "name" is a column and gets its default direction, while the
        // rest is not a column with an optional direction and is dropped, so it cannot reach the
        // ORDER BY.
        QTest::newRow("statement in a part") << "name; DROP TABLE items --"
                                             << "name asc";
        QTest::newRow("empty") << ""
                               << "";
    }
    void normalizesAgainstTheColumns()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        auto order = boundOrder();
        order->SetCurrentOrder(text);
        QCOMPARE(order->CurrentOrder(), expected);
    }

    void namesAreOnlyPlainBeforeTheColumnsAreKnown()
    {
        // Without columns to compare with, a part is judged by its shape. "na-me" and the quoted x
        // are not plain names and "y z asc" has a word too many, which leaves grp and name.
        TKQuery closed;
        closed.setObjectName(QStringLiteral("items"));
        TKDbOrder order;
        order.SetDataSet(&closed);
        order.SetCurrentOrder(QStringLiteral("grp desc, na-me, \"x\", y z asc, name"));
        QCOMPARE(order.CurrentOrder(), QStringLiteral("grp desc, name asc"));
    }

    void columnOrderReplacesTheWholeOrder()
    {
        auto order = boundOrder();
        order->SetCurrentOrder(QStringLiteral("grp, name desc"));
        // 1 stands for ascending, 2 for descending and 0 for a column outside the order; the name
        // is matched without regard to case.
        QCOMPARE(order->GetFieldOrder(QStringLiteral("GRP")), 1);
        QCOMPARE(order->GetFieldOrder(QStringLiteral("name")), 2);
        QCOMPARE(order->GetFieldOrder(QStringLiteral("id")), 0);
        // 3 is none of these values and leaves the order as it was. The valid call after it drops
        // grp as well, since a column's order replaces the whole list.
        order->SetFieldOrder(QStringLiteral("id"), 3);
        QCOMPARE(order->CurrentOrder(), QStringLiteral("grp asc, name desc"));
        order->SetFieldOrder(QStringLiteral("name"), 2);
        QCOMPARE(order->CurrentOrder(), QStringLiteral("name desc"));
        order->SetOrderString(QStringLiteral("id desc"));
        order->ResetOrder();
        QCOMPARE(order->CurrentOrder(), QStringLiteral("id desc"));
    }

    void inactiveOrderRefusesItsText()
    {
        auto order = boundOrder();
        order->SetAutoActivate(false);
        QString message;
        // If nothing is thrown, the message stays empty and the comparison below fails.
        try {
            order->GetOrderText();
        } catch (const EKelDbError &e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("Компонент \"TKDbOrder.KDbOrder\" не активирован!"));
    }

    void dialogEditsItsOwnRows()
    {
        auto order = boundOrder();
        // Differs from the order loaded into the dialog, so the reset at the end can be told from
        // rows that simply stayed. "nosuch" is dropped on loading, which leaves two rows.
        order->SetOrderString(QStringLiteral("id desc"));
        TFormDbOrder form(order.get());
        form.LoadFromOrder(QStringLiteral("grp, nosuch, name desc"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TKSortListView *list = form.ListView;
        QCOMPARE(list->Count(), 2);
        QCOMPARE(list->Item(0)->text(0), QStringLiteral("grp"));
        QCOMPARE(list->Item(1)->text(1), QStringLiteral("по убыванию"));
        QCOMPARE(form.StatusBar->simpleText(), QStringLiteral("Всего элементов: 2"));

        // The second row moved up.
        ClickRow(list, 1);
        PressKey(list, Qt::CTRL | Qt::Key_Up);

        QCOMPARE(form.ReadOrder(), QStringLiteral("name desc, grp asc"));
        QCOMPARE(list->Selected(), list->Item(0));

        // Adding a column already there changes its direction in place.
        ModalAnswerer answerer;
        // Queued before the key is pressed: the key opens a modal dialog and PressKey() does not
        // return until that dialog is closed.
        answerer.enqueue([](QWidget *modal) {
            auto *dialog = qobject_cast<TFormDbOrderItem *>(modal);
            QVERIFY(dialog);
            QVERIFY(!dialog->OkBtn->isEnabled());
            // The box starts with no entry chosen, so the first Down gives id and the second grp.
            // OK stays disabled until a field and a direction are set.
            dialog->cbField->setFocus();
            // id, grp, name: the second entry
            QTest::keyClick(dialog->cbField, Qt::Key_Down);
            QTest::keyClick(dialog->cbField, Qt::Key_Down);
            QCOMPARE(dialog->FieldName(), QStringLiteral("grp"));
            // on the round mark at the left: the button is as wide as the dialog
            QTest::mouseClick(dialog->rbDesc, Qt::LeftButton, {},
                QPoint(dialog->rbDesc->height() / 2, dialog->rbDesc->height() / 2));
            QVERIFY(dialog->OkBtn->isEnabled());
            QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
        });
        PressKey(list, Qt::CTRL | Qt::Key_Insert);
        QVERIFY(answerer.waitDone());
        QCOMPARE(form.ReadOrder(), QStringLiteral("name desc, grp desc"));
        QCOMPARE(list->Selected(), list->Item(1));

        // Deleting the last row leaves no row selected; a refused clearing keeps the rows.
        answerer.press(QMessageBox::Yes);
        PressKey(list, Qt::CTRL | Qt::Key_Delete);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().last().text,
            QStringLiteral("Удалить поле \"grp\" из списка сортировки?"));
        // "Нет" is the default button, so a stray Enter does not delete the row.
        QCOMPARE(answerer.seen().last().defaultButton, QStringLiteral("Нет"));
        QCOMPARE(list->Count(), 1);
        QVERIFY(!list->Selected());
        QCOMPARE(form.StatusBar->simpleText(), QStringLiteral("Всего элементов: 1"));
        answerer.press(QMessageBox::No);
        PressKey(list, Qt::CTRL | Qt::Key_R);
        QVERIFY(answerer.waitDone());
        QCOMPARE(list->Count(), 1);
        // The design order comes back on "Сброс".
        answerer.press(QMessageBox::Yes);
        PressKey(list, Qt::CTRL | Qt::Key_D);
        QVERIFY(answerer.waitDone());
        QCOMPARE(form.ReadOrder(), QStringLiteral("id desc"));
        QCOMPARE(answerer.unexpectedCount(), 0);

        const QString shots = QDir::temp().filePath(QStringLiteral("shots-order"));
        QDir().mkpath(shots);
        form.LoadFromOrder(QStringLiteral("grp, name desc, id"));
        QCoreApplication::processEvents();
        QVERIFY(KTest::SaveScreenshot(
            form.grab().toImage(), shots, QStringLiteral("order-dialog.png")));
    }

    void windowOrderReachesTheQueryAndIsKept()
    {
        KTest::ReportRecorder reports;
        TFormTestItems *w = openItems();
        QVERIFY(w);
        QCOMPARE(w->order()->CurrentOrder(), QStringLiteral("grp asc, name asc"));
        // The id in the reference changes nothing for these rows, as grp and name together are
        // already unique.
        QCOMPARE(IdsOf(w->qrItems), IdsInOrder(*m_conn, QStringLiteral("grp, name, id")));
        QVERIFY(w->qrItems->SQL().contains(QStringLiteral("ORDER BY grp asc, name asc")));

        // F9, the first row moved down, Enter: the window reads the rows again in that order.
        ModalAnswerer answerer;
        // The dialog opens with grp, name. Moving row 0 down gives name, grp, and Enter accepts
        // it.
        answerer.enqueue([](QWidget *modal) {
            auto *form = qobject_cast<TFormDbOrder *>(modal);
            QVERIFY(form);
            ClickRow(form->ListView, 0);
            PressKey(form->ListView, Qt::CTRL | Qt::Key_Down);
            PressKey(form->ListView, Qt::Key_Return);
        });
        QApplication::setActiveWindow(m_main.get());
        PressKey(w->DbGrid, QKeyCombination(Qt::Key_F9));
        QVERIFY(answerer.waitDone());
        // The new order made the window read its rows again, so they have to be read to the end
        // once more before IdsOf() counts them.
        w->qrItems->ReadAll();
        QCOMPARE(w->order()->CurrentOrder(), QStringLiteral("name asc, grp asc"));
        QCOMPARE(IdsOf(w->qrItems), IdsInOrder(*m_conn, QStringLiteral("name, grp")));

        // Kept across a restart of the window.
        m_main->CloseAllChildren();
        QCoreApplication::processEvents();
        w = openItems();
        QVERIFY(w);
        QCOMPARE(w->order()->CurrentOrder(), QStringLiteral("name asc, grp asc"));
        QCOMPARE(IdsOf(w->qrItems), IdsInOrder(*m_conn, QStringLiteral("name, grp")));

        // Ctrl+F9 brings the design order back.
        PressKey(w->DbGrid, Qt::CTRL | Qt::Key_F9);
        w->qrItems->ReadAll();
        QCOMPARE(w->order()->CurrentOrder(), QStringLiteral("grp asc, name asc"));
        QCOMPARE(IdsOf(w->qrItems), IdsInOrder(*m_conn, QStringLiteral("grp, name, id")));
        QCOMPARE(reports.count(), 0);
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void storedUnknownColumnIsLeftOut()
    {
        {
            // The inner block ends before the window opens, so the destructor of QSettings has
            // written the values to the file by the time the order reads them.
            QSettings ini(GetProgramIniName(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("ORDER_TFORMTESTITEMS.ITEMS/LoadOnActivate"), 1);
            ini.setValue(QStringLiteral("ORDER_TFORMTESTITEMS.ITEMS/OrderString"),
                QStringLiteral("dropped_column desc, name desc; id; 1=1 --"));
        }
        KTest::ReportRecorder reports;
        TFormTestItems *w = openItems();
        QVERIFY2(w, qPrintable(reports.summary()));
        // Of the four stored parts, dropped_column is not in the table and "1=1 --" is not a
        // column, so name and id remain, id with the default direction.
        QCOMPARE(w->order()->CurrentOrder(), QStringLiteral("name desc, id asc"));
        QCOMPARE(IdsOf(w->qrItems), IdsInOrder(*m_conn, QStringLiteral("name desc, id")));
        QCOMPARE(reports.count(), 0);
    }
};

KADRIX_DB_TEST_MAIN(TestOrder)

#include "tst_order.moc"
