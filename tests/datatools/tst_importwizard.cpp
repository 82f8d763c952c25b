// The import wizard over a staff register (a grid window of a real table on each backend, with a
// lookup field of posts and a group updater whose default values new records get), opened from
// the window's action and driven as a person does: the file picked through the file dialog, the
// rows of the field map clicked, check boxes toggled with Space, the key marked with Ctrl+K, the
// field dialog opened by a double click, the buttons clicked. Also the setting of fields from
// text by type, the source table's model, and pictures of the pages and the field dialog.

#include "AppHelpers.h"
#include "DataToolsLayer.h"
#include "FormImportField.h"
#include "GridTestKit.h"
#include "ImportSource.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbImport.h"
#include "KField.h"
#include "KStatusBar.h"
#include "OpenChildForm.h"
#include "SqlHelpers.h"
#include "SysUtils.h"
#include "TmplDb.h"
#include "WindowTestKit.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <xlsxwriter.h>

using KTest::ModalAnswerer;

namespace {

// Each test starts from a fresh database, main form and sample workbook; the wizard tests then
// open the staff window and run a scripted scenario inside the wizard's own modal loop. Dialogs
// the scenario brings up are answered by a ModalAnswerer, so an answer has to be queued before the
// click or key that opens its dialog. Afterwards the stored rows, logs and reports are compared
// with expected text. The globals below link the test object with the staff window and its
// updater, so the connection has to be set before a window is created.
TKConnection *g_connection = nullptr; // the current test's, owned by the test object
QStringList g_editorLog; // what the staff editor wrote to its log
// While this is empty the updater leaves the notes field alone, which is how init() starts each
// test; a test that wants a default sets it before the run.
QString g_defaultNotes; // what the group updater writes into new records
int g_defaultsWritten = 0;

// The group updater of the staff window: its default value for new records is the notes text.
class TDefaultsUpdater : public QObject, public IKDbGroupUpdater
{
public:
    // The window is the QObject parent, so the updater is destroyed with it and the factory in
    // init() can hand out a plain new object.
    explicit TDefaultsUpdater(TDbCustomTemplate &window)
        : QObject(&window)
        , m_window(window)
    { }
    QObject *ToolObject() override { return this; }
    bool HasItems() const override { return true; }
    bool GroupEdit() override { return false; }
    bool SelectDefaultValues() override { return false; }
    void WriteDefaultValues(bool &) override
    {
        // Counted before the text is looked at, so the counter tells how many records were offered
        // defaults even when there is nothing to write.
        ++g_defaultsWritten;
        if (!g_defaultNotes.isEmpty())
            m_window.DataSet()->FieldByName(QStringLiteral("notes"))->SetAsString(g_defaultNotes);
    }

private:
    TDbCustomTemplate &m_window;
};

// The constructor only describes the tables; openStaff() relies on the opening of the window to
// make the staff table active. The order in which fields are added here is the order of rows in
// the wizard's field map, which the tests address by number.
class TFormTestStaff : public TDbTemplate
{
    Q_OBJECT
public:
    explicit TFormTestStaff(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestStaff"));
        setWindowTitle(QStringLiteral("Сотрудники"));
        tbPosts = new TKTable(this);
        tbPosts->setObjectName(QStringLiteral("posts"));
        tbPosts->SetConnection(g_connection);
        tbPosts->SetTableName(QStringLiteral("posts"));
        tbPosts->SetIndexFieldNames(QStringLiteral("id"));
        tbStaff = new TKTable(this);
        tbStaff->setObjectName(QStringLiteral("staff"));
        tbStaff->SetConnection(g_connection);
        tbStaff->SetTableName(QStringLiteral("staff"));
        tbStaff->SetIndexFieldNames(QStringLiteral("id"));
        tbStaff->SetTag(3);
        // Row numbers used later follow from this list: id is 0, name 1, salary 2, birthday 3,
        // active 4, post_id 5, notes 6. Inserting a field in the middle shifts the indexes passed
        // to value() and compared with KeyIndex().
        const struct
        {
            const char *name;
            const char *label;
        } labels[] = { { "id", "Код" }, { "name", "ФИО" }, { "salary", "Оклад" },
            { "birthday", "Дата рождения" }, { "active", "Штатный" },
            { "post_id", "Код должности" }, { "notes", "Примечание" } };
        for (const auto &l : labels)
            tbStaff->AddDataField(QString::fromLatin1(l.name))
                ->SetDisplayLabel(QString::fromUtf8(l.label));
        // The lookup joins post_id to posts.id and shows the post's name, so importing the text
        // "Сварщик" into this field ends up as 1 in post_id. Added after the data fields, it is
        // row 7 of the map.
        tbStaff
            ->AddLookupField(QStringLiteral("post"), TFieldType::ftString, 64,
                QStringLiteral("post_id"), tbPosts, QStringLiteral("id"), QStringLiteral("name"))
            ->SetDisplayLabel(QStringLiteral("Должность"));
        // A calculated field has no column to import into; the expected map in
        // firstRowNamesMapColumnsToFieldsByName() has eight rows and this field is not among them.
        tbStaff->AddCalcField(QStringLiteral("initials"), TFieldType::ftString, 8);
        SetDataSet(tbStaff);
        KDbEditor->SetLogEnable(true);
        // Lines are collected in a global, so a test can read them after the wizard has closed;
        // init() empties the list.
        KDbEditor->OnSaveToLog
            = [](TKDbCustomEditor *, int, const QString &text) { g_editorLog << text; };
        // The empty handler leaves the editor class passed to it as it came.
        KDbEditor->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &) {};
    }

    TKTable *tbPosts;
    TKTable *tbStaff;
};

// Reads the first field of the first row through a query of its own, so it sees what is stored and
// not what the window's table holds. With no rows it gives an invalid QVariant, which toInt()
// turns into 0.
QVariant Scalar(const QString &sql, const QVariantList &params = {})
{
    TKQuery query;
    query.SetConnection(g_connection);
    query.SetSQL(sql);
    query.SetParams(params);
    query.Open();
    return query.IsEmpty() ? QVariant() : query.Field(0)->AsVariant();
}

int StaffCount()
{
    return Scalar(QStringLiteral("SELECT count(*) FROM staff")).toInt();
}

// "name|salary|birthday|active|post_id|notes" of the staff, by id.
QStringList StaffRows()
{
    TKQuery query;
    query.SetConnection(g_connection);
    // The column order is the order of the parts in each line, and sorting by id puts records that
    // were there before an import ahead of the new ones, whose keys are higher.
    query.SetSQL(QStringLiteral("SELECT name, salary, birthday, active, post_id, notes FROM staff "
                                "ORDER BY id"));
    query.Open();
    QStringList rows;
    for (query.First(); !query.Eof(); query.Next()) {
        QStringList cells;
        // The limit has to match the six columns of the SELECT. Null is spelled out so that it can
        // be told from an empty string, as in "Старый|<null>|<null>|Нет|<null>|<null>".
        for (int i = 0; i < 6; ++i)
            cells << (query.Field(i)->IsNull() ? QStringLiteral("<null>")
                                               : query.Field(i)->AsString());
        rows << cells.join(u'|');
    }
    return rows;
}

// A workbook of one sheet: strings, numbers, dates (as dates), Booleans; an invalid QVariant
// leaves the cell empty.
bool WriteWorkbook(const QString &path, const QList<QVariantList> &rows)
{
    // The library takes the path as bytes, so the name is converted to the file system's encoding;
    // the temporary lives until the call returns.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb)
        return false;
    // A null name lets the library name the sheet itself.
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    // The format belongs to the workbook and is released when it is closed, so nothing here frees
    // it.
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd.mm.yyyy");
    for (int r = 0; r < rows.size(); ++r) {
        // The bound is taken from the row itself, so rows may differ in length.
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QVariant &v = rows.at(r).at(c);
            const auto row = lxw_row_t(r);
            const auto col = lxw_col_t(c);
            switch (v.typeId()) {
            case QMetaType::QString:
                // The library expects UTF-8. An empty string without a format writes no cell, so
                // the QString() in the dry run's sheet comes out as an empty name.
                worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), nullptr);
                break;
            case QMetaType::Double:
            case QMetaType::Int:
                worksheet_write_number(ws, row, col, v.toDouble(), nullptr);
                break;
            case QMetaType::Bool:
                worksheet_write_boolean(ws, row, col, v.toBool(), nullptr);
                break;
            case QMetaType::QDate: {
                const QDate d = v.toDate();
                lxw_datetime dt = { d.year(), d.month(), d.day(), 0, 0, 0 };
                // A workbook stores a date as a plain number, and the number format is what marks
                // it as a date; without it the reader would meet an ordinary number.
                worksheet_write_datetime(ws, row, col, &dt, date);
                break;
            }
            // Nothing is written, yet the column counter still moves on, so the values after an
            // empty one keep their columns.
            default:
                break;
            }
        }
    }
    // One wide column gives the width check on page 1 something to see: 24 characters against the
    // default of a little over 8.
    worksheet_set_column(ws, 0, 0, 24, nullptr);
    // Closing is what writes the file, and it frees the workbook with its sheet and format, so
    // none of the three pointers may be used afterwards.
    return workbook_close(wb) == LXW_NO_ERROR;
}

// The agency's sheet: the names of four columns are field names in other letter cases, one is
// a display name, one names nothing.
QList<QVariantList> AgencyRows()
{
    // An invalid QVariant stands for an empty cell, as WriteWorkbook() writes nothing for it.
    const QVariant none;
    // The same column holds different kinds of cells on purpose: the salary is text with a space
    // and comma, then a number, then words; the birthday is a real date, empty, then text; the
    // active flag is "TRUE", "yes", then the number 1. The posts differ from the table in letter
    // case and surrounding spaces.
    return {
        { QStringLiteral("NAME"), QStringLiteral("Salary"), QStringLiteral("birthday"),
            QStringLiteral("Active"), QStringLiteral("post"), QStringLiteral("Примечание"),
            QStringLiteral("Отдел") },
        { QStringLiteral("Иванов Иван"), QStringLiteral("1 234,5"), QDate(1985, 3, 17),
            QStringLiteral("TRUE"), QStringLiteral("  сварщик "), QStringLiteral("первый"),
            QStringLiteral("Цех 1") },
        { QStringLiteral("Петров Пётр"), 25000.0, none, QStringLiteral("yes"),
            QStringLiteral("МОНТАЖНИК"), none, QStringLiteral("Цех 2") },
        { QStringLiteral("Сидорова Анна"), QStringLiteral("нет данных"),
            QStringLiteral("01.05.1990"), 1.0, QStringLiteral("Электрик"), QStringLiteral("третья"),
            none },
    };
}

QTreeWidgetItem *FieldItem(TFormDbImport *w, const QString &fieldName)
{
    // Column 1 holds the field name and column 0 the caption, so rows are found by a name that
    // does not depend on the display label. An unknown name gives null, which callers that pass
    // the result straight on must not let happen.
    for (int i = 0; i < w->lvFields->topLevelItemCount(); ++i) {
        if (w->lvFields->topLevelItem(i)->text(1) == fieldName)
            return w->lvFields->topLevelItem(i);
    }
    return nullptr;
}

// "name|checked|key|source|constant" of the field map's rows as the list shows them.
QStringList FieldLines(TFormDbImport *w)
{
    QStringList lines;
    for (int i = 0; i < w->lvFields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = w->lvFields->topLevelItem(i);
        // The parts are name, tick, key mark, type, source and constant, for example
        // "name|1|0|String|NAME|<NULL>". The last three texts go into one arg() call, so a percent
        // sign in one of them is not taken for the place of another.
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(item->text(1))
                     .arg(item->checkState(0) == Qt::Checked ? 1 : 0)
                     .arg(item->icon(0).isNull() ? 0 : 1)
                     .arg(item->text(2), item->text(3), item->text(4));
    }
    return lines;
}

void Click(QWidget *widget, const QPoint &at = QPoint())
{
    // QPoint(0, 0) counts as null too, so it also means the centre; the top left corner itself
    // cannot be asked for.
    QTest::mouseClick(
        widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

// The middle of the row's caption, where a person clicks the row.
QPoint CaptionPoint(TFormDbImport *w, QTreeWidgetItem *item)
{
    // Half the width of the caption column keeps the click away from the check box at its left
    // edge, so the row is selected without being toggled. At a width of 211 the point lies 105
    // pixels into the column. The result is in viewport coordinates and holds only until the list
    // scrolls.
    const QHeaderView *header = w->lvFields->header();
    return QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
        w->lvFields->visualItemRect(item).center().y());
}

// Clicks the row of the field map; true when it became the current one.
bool ClickField(TFormDbImport *w, const QString &fieldName)
{
    QTreeWidgetItem *item = FieldItem(w, fieldName);
    if (!item)
        return false;
    // the wizard is the active window again once a dialog it opened has closed
    QApplication::setActiveWindow(w);
    // Key presses sent later depend on the focus, which a window that is not active does not have.
    if (!QTest::qWaitForWindowActive(w))
        return false;
    // Scrolling comes before CaptionPoint(), whose rectangle would otherwise be the one from
    // before the scroll.
    w->lvFields->scrollToItem(item);
    QTest::mouseClick(
        w->lvFields->viewport(), Qt::LeftButton, Qt::NoModifier, CaptionPoint(w, item));
    // All three are needed by the callers: the Space, Ctrl+K and Ctrl+Enter that follow act on the
    // current row and go to the list with the focus.
    return w->lvFields->currentItem() == item && w->lvFields->currentColumn() == 0
        && w->lvFields->hasFocus();
}

// Toggles the row's check box with Space, as the keyboard does.
bool ToggleField(TFormDbImport *w, const QString &fieldName)
{
    if (!ClickField(w, fieldName)) {
        // The caller only sees false, so the current row and the focused widget are printed here
        // to tell a missed click from lost focus.
        qWarning("no click on %s: current %s, focus %s", qPrintable(fieldName),
            w->lvFields->currentItem() ? qPrintable(w->lvFields->currentItem()->text(1)) : "-",
            QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "-");
        return false;
    }
    // This flips the tick and does not set it: a row already ticked loses its tick. A test that
    // may meet a remembered map has to look at the row first.
    const Qt::CheckState before = FieldItem(w, fieldName)->checkState(0);
    QTest::keyClick(w->lvFields, Qt::Key_Space);
    // The row is looked up again after the key press, so the comparison does not depend on the old
    // item having outlived it.
    return FieldItem(w, fieldName)->checkState(0) != before;
}

// Answers the field dialog with the body; a dialog the body leaves open is cancelled.
void AnswerFieldDialog(ModalAnswerer &answerer, const std::function<void(TFormImportField *)> &body)
{
    // The body is copied into the queued answer, because that runs later, from within the loop of
    // the dialog it answers.
    answerer.enqueue([body](QWidget *modal) {
        auto *dialog = qobject_cast<TFormImportField *>(modal);
        if (!dialog) {
            qWarning("the field dialog was expected, not %s", modal->metaObject()->className());
            // Closing the wrong dialog lets its modal loop return; otherwise the test would hang
            // instead of failing.
            static_cast<QDialog *>(modal)->reject();
            return;
        }
        body(dialog);
        // A failed check inside the body returns from the body alone and leaves the dialog open,
        // and this closes it so that the wizard can go on.
        if (dialog->isVisible())
            dialog->reject();
    });
}

void ChooseFileAnswer(ModalAnswerer &answerer, const QString &path)
{
    // The cast works only with Qt's own file dialog widget, and the path is copied since the
    // answer outlives this call.
    answerer.enqueue([path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            qWarning("a file dialog was expected, not %s", modal->metaObject()->className());
            static_cast<QDialog *>(modal)->reject();
            return;
        }
        ModalAnswerer::chooseFile(dialog, path);
    });
}

} // namespace

// State shared by the tests. The database, connection and main form are made anew by init() for
// each test, while the temporary folder lives as long as the object, so files written by one test
// are still there for the next.
class TestImportWizard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::TTestMainForm> m_main;
    QTemporaryDir m_files;

    QString file(const QString &name) const { return m_files.filePath(name); }

    // Null means that the window did not open or that its table is not active, so callers have one
    // thing to check. The pointer is not owned: cleanup() closes the window through the main form.
    TFormTestStaff *openStaff()
    {
        auto *w = qobject_cast<TFormTestStaff *>(
            OpenChildForm(FormClassOf<TFormTestStaff>(), 0, false, 0));
        return w && w->tbStaff->Active() ? w : nullptr;
    }

    // Opens the wizard from the window's action and runs the scenario in it; a wizard the
    // scenario leaves open is closed afterwards. False when the wizard did not come or a modal
    // window came that nobody expected.
    bool runWizard(TDbCustomTemplate *w, ModalAnswerer &answerer,
        const std::function<void(TFormDbImport *)> &scenario)
    {
        // The queued lambdas hold this flag and the scenario by reference. That works because they
        // run while trigger() below is still on the stack.
        bool came = false;
        answerer.enqueue([&](QWidget *modal) {
            auto *wizard = qobject_cast<TFormDbImport *>(modal);
            if (!wizard) {
                qWarning("the wizard was expected, not %s", modal->metaObject()->className());
                static_cast<QDialog *>(modal)->reject();
                return;
            }
            came = true;
            // The test drives the wizard; the answerer answers the modals the scenario opens.
            // The scenario runs from the wizard's own loop, not from the answerer's timer, which
            // stays free to fire meanwhile.
            answerer.ignore(wizard);
            // The wizard is the context object, so the call is dropped if the wizard is gone
            // before the timer fires. The zero delay lets this answer return first.
            QTimer::singleShot(0, wizard, [wizard, &scenario] {
                QApplication::setActiveWindow(wizard);
                scenario(wizard);
                // A failed QVERIFY or QCOMPARE in a scenario leaves only the scenario, with the
                // wizard still open. Closing it here ends the modal loop, and the failure stays
                // recorded in the test.
                if (wizard->isVisible())
                    wizard->done(QDialog::Rejected);
            });
        });
        // The enabled state is brought up to date first, as the check on the next line would
        // otherwise read whatever was set earlier.
        w->UpdateActions();
        if (!w->ImportDS->isEnabled())
            return false;
        // Blocks until the wizard has closed, so the whole scenario is over when the next line
        // runs.
        w->ImportDS->trigger();
        // a modal nobody expected (the wizard itself taken for a new one included) fails it
        if (answerer.unexpectedCount() > 0)
            qWarning("%d unexpected modal windows", answerer.unexpectedCount());
        // Both conditions matter: without the first, an action that opened nothing would pass
        // although no check in the scenario had run.
        return came && answerer.unexpectedCount() == 0;
    }

    // Page 1 as a person fills it: "..." clicked, the file chosen in the dialog.
    static void pickFile(TFormDbImport *wizard, ModalAnswerer &answerer, const QString &path)
    {
        // The click opens a modal dialog and returns after it has closed, so the answer has to be
        // in the queue by then.
        ChooseFileAnswer(answerer, path);
        Click(wizard->btnFile);
    }

    // The run of page 3 after "Далее" on page 2.
    static void runImport(TFormDbImport *wizard)
    {
        // The map is left as the wizard proposes it, so with nothing remembered only the required
        // name is imported.
        Click(wizard->NextBtn); // page 1 -> 2
        Click(wizard->NextBtn); // page 2 -> 3: the run
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_files.isValid()); }

    void init()
    {
        // The globals outlive a test, so leftovers of the one before would spoil the log and
        // counter checks.
        g_editorLog.clear();
        g_defaultNotes.clear();
        g_defaultsWritten = 0;
        // Runs before every row of the data-driven test as well, so each row has a database of its
        // own.
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // The tables of the staff window, Scalar() and StaffRows() take their connection from
        // here, so it has to be in place before any of them is used.
        g_connection = m_conn.get();
        const bool pg = KTest::currentBackend() == KTest::Backend::PostgreSQL;
        // PostgreSQL does not accept 0 as the default or as a plain literal for its own BOOLEAN
        // column, and the statements here use both. An integer domain limited to 0 and 1 keeps the
        // same SQL working on each backend.
        if (pg)
            m_conn->Execute(
                QStringLiteral("CREATE DOMAIN bool01 AS INTEGER CHECK (VALUE IN (0, 1))"));
        m_conn->Execute(QStringLiteral("CREATE TABLE posts (id INTEGER NOT NULL PRIMARY KEY, "
                                       "name VARCHAR(64) NOT NULL)"));
        // The nullability drives the automatic map: name is NOT NULL without a default and comes
        // ticked, while active is NOT NULL but has a default and does not.
        m_conn->Execute(QStringLiteral("CREATE TABLE staff (id INTEGER NOT NULL PRIMARY KEY, "
                                       "name VARCHAR(64) NOT NULL, salary FLOAT, birthday DATE, "
                                       "active %1 NOT NULL DEFAULT 0, post_id INTEGER, "
                                       "notes VARCHAR(255))")
                            .arg(pg ? QStringLiteral("bool01") : QStringLiteral("BOOLEAN")));
        // Keys reserved during a run are kept here, and tests expect the table to be empty again
        // afterwards, also after rows that failed.
        m_conn->Execute(
            QStringLiteral("CREATE TABLE ss_blockids (name VARCHAR(64) NOT NULL, "
                           "id INTEGER NOT NULL, reserved_at TIMESTAMP, workstation VARCHAR(128), "
                           "session VARCHAR(64), PRIMARY KEY (name, id))"));
        // The posts get the keys 1 for "Сварщик", 2 for "Монтажник" and 3 for "Электрик"; the
        // post_id values in the expected rows come from this order.
        int id = 0;
        for (const char *post : { "Сварщик", "Монтажник", "Электрик" })
            m_conn->Execute(QStringLiteral("INSERT INTO posts (id, name) VALUES (?, ?)"), 30,
                { ++id, QString::fromUtf8(post) });
        // the tool settings file starts empty: no field map is remembered yet
        QFile::remove(GetProgramIniName());
        InstallDataTools();
        // Set after InstallDataTools(), so this updater is the one in force, and before any staff
        // window is opened.
        KDbGridToolFactories().GroupUpdater = [](TDbCustomTemplate &window) -> IKDbGroupUpdater * {
            return new TDefaultsUpdater(window);
        };
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
        // Written again for each test, so a test may rely on the sheet whatever an earlier one did
        // with it.
        QVERIFY(WriteWorkbook(file(QStringLiteral("agency.xlsx")), AgencyRows()));
    }

    void cleanup()
    {
        // The factories are global, so they go back to their defaults lest the test's updater
        // reach a later window.
        KDbGridToolFactories() = TKDbGridToolFactories();
        // The form is null when init() failed before creating it, and cleanup() runs in that case
        // too.
        if (m_main)
            m_main->CloseAllChildren();
        // The order counts: windows and their tables use the connection, and the connection uses
        // the database, so each goes before what it depends on.
        m_main.reset();
        g_connection = nullptr;
        m_conn.reset();
        m_db.reset();
        // The count has to be back at zero after each test, so a run that leaves it raised fails
        // here.
        QCOMPARE(WaitCount(), 0);
    }

    // ---- page 1 and the automatic map ------------------------------------------------------

    void firstRowNamesMapColumnsToFieldsByName()
    {
        // Given a sheet whose first row names the columns, with the box ticked,
        // when the file is picked, then the columns named as fields (ignoring case) are their
        // sources, required fields are ticked, the key field is marked, constants are "<NULL>".
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        // A check that fails inside the lambda marks the test as failed but only leaves the
        // lambda; runWizard() then closes the wizard and the lines below it still run.
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            QCOMPARE(wizard->windowTitle(), QStringLiteral("Мастер импорта данных"));
            QCOMPARE(wizard->HeaderLabel->text(), QStringLiteral("Выбор источника данных"));
            // There is nothing to import until a file has been read, so the way forward is shut.
            QVERIFY(!wizard->NextBtn->isEnabled());
            QVERIFY(!wizard->BackBtn->isEnabled());
            QVERIFY(wizard->CancelBtn->isEnabled());
            QVERIFY(wizard->cbFirstRow->isChecked());
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            // The edit shows the path with the platform's separators, so it is turned back before
            // comparing.
            QCOMPARE(QDir::fromNativeSeparators(wizard->edFile->text()),
                file(QStringLiteral("agency.xlsx")));
            // Captions keep the sheet's spelling; letter case is ignored only when they are
            // matched with fields.
            QCOMPARE(wizard->SourceModel->Captions(),
                QStringList({ QStringLiteral("NAME"), QStringLiteral("Salary"),
                    QStringLiteral("birthday"), QStringLiteral("Active"), QStringLiteral("post"),
                    QStringLiteral("Примечание"), QStringLiteral("Отдел") }));
            // The first row has become the header, leaving three rows. Cells are shown as text:
            // the real date as 17.03.1985, the numbers 25000.0 and 1.0 as "25000" and "1", while
            // text cells such as "1 234,5" and the spaces around the post stay as typed.
            QCOMPARE(KTest::modelRows(wizard->lvSource->model()),
                QStringList({ QStringLiteral(
                                  "Иванов Иван|1 234,5|17.03.1985|TRUE|  сварщик |первый|Цех 1"),
                    QStringLiteral("Петров Пётр|25000||yes|МОНТАЖНИК||Цех 2"),
                    QStringLiteral("Сидорова Анна|нет данных|01.05.1990|1|Электрик|третья|") }));
            // the sheet's widths: 24 characters for the first column, the default for the rest
            QVERIFY(wizard->lvSource->columnWidth(0) > 2 * wizard->lvSource->columnWidth(1));
            QVERIFY(wizard->NextBtn->isEnabled());
            QCOMPARE(wizard->NextBtn->text(), QStringLiteral("Далее"));
            QCOMPARE(wizard->NextBtn->toolTip(), QStringLiteral("Перейти на следующий шаг"));

            Click(wizard->NextBtn);
            QCOMPARE(
                wizard->HeaderLabel->text(), QStringLiteral("Определение импортируемых полей"));
            QVERIFY(wizard->BackBtn->isEnabled());
            QCOMPARE(wizard->BackBtn->toolTip(), QStringLiteral("Вернуться на шаг назад"));
            QCOMPARE(wizard->lvFields->headerItem()->text(0), QStringLiteral("Наименование поля"));
            QCOMPARE(wizard->lvFields->columnWidth(0), 211);
            QCOMPARE(wizard->lvFields->columnWidth(2), 75);
            // No column is called id or post_id, so both lack a source. Salary matches "Salary" by
            // field name, and notes matches "Примечание" by its display label. "Отдел" matches
            // neither a name nor a label, so no row has it. The id row is also the one without a
            // "<NULL>" constant.
            QCOMPARE(FieldLines(wizard),
                QStringList({ QStringLiteral("id|0|1|Integer||"),
                    QStringLiteral("name|1|0|String|NAME|<NULL>"),
                    QStringLiteral("salary|0|0|Float|Salary|<NULL>"),
                    QStringLiteral("birthday|0|0|Date|birthday|<NULL>"),
                    QStringLiteral("active|0|0|Boolean|Active|<NULL>"),
                    QStringLiteral("post_id|0|0|Integer||<NULL>"),
                    QStringLiteral("notes|0|0|String|Примечание|<NULL>"),
                    QStringLiteral("post|0|0|String|post|<NULL>") }));
            QCOMPARE(FieldItem(wizard, QStringLiteral("name"))->text(0), QStringLiteral("ФИО"));

            // without the box the captions are column numbers and nothing maps by itself
            Click(wizard->BackBtn);
            QCOMPARE(wizard->PageIndex(), int(TFormDbImport::PageSource));
            // Only the box and its label react to the mouse, and the widget may be wider than
            // both, so the click goes 8 pixels from the left edge and not to the centre.
            Click(wizard->cbFirstRow, QPoint(8, wizard->cbFirstRow->height() / 2));
            QVERIFY(!wizard->cbFirstRow->isChecked());
            QCOMPARE(wizard->SourceModel->Captions().value(0), QStringLiteral("Column 1"));
            // The former header is data again, one row more than before, and its "NAME" is the
            // first cell.
            QCOMPARE(wizard->SourceModel->rowCount(), 4);
            QCOMPARE(wizard->SourceModel->Text(0, 0), QStringLiteral("NAME"));
            Click(wizard->NextBtn);
            // The tick depends on the field being required and stays; the source depended on the
            // column names and is gone.
            QCOMPARE(FieldLines(wizard).value(1), QStringLiteral("name|1|0|String||<NULL>"));
        }));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(StaffCount(), 0);
    }

    void enterMovesToTheNextControl()
    {
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            wizard->edFile->setFocus(Qt::TabFocusReason);
            QVERIFY(wizard->edFile->hasFocus());
            // Enter in a dialog usually presses the default button; here it has to act like Tab
            // and go from the edit to the button beside it.
            QTest::keyClick(wizard->edFile, Qt::Key_Return);
            QVERIFY2(
                wizard->btnFile->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
            QTest::keyClick(wizard->btnFile, Qt::Key_Tab);
            QVERIFY(wizard->cbFirstRow->hasFocus());
            QTest::keyClick(wizard->cbFirstRow, Qt::Key_Return);
            // The list of source rows follows the check box in the tab order, and Enter on the
            // check box moves on without toggling being asked of it.
            QVERIFY(wizard->lvSource->hasFocus());
            QVERIFY(wizard->isVisible()); // Enter neither closed nor advanced the wizard
            QCOMPARE(wizard->PageIndex(), int(TFormDbImport::PageSource));
        }));
    }

    void unreadableFileKeepsTheSourceEmpty()
    {
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        QFile csv(file(QStringLiteral("list.xls")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // Eight leading bytes and 600 zeros make a file that exists and can be opened but holds no
        // workbook the reader can load.
        csv.write("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + QByteArray(600, '\0'));
        csv.close();
        // The recorder has to exist before the run, as it gathers the reports made while it lives.
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            // A good file comes first, which proves that a failed load empties the source and
            // shuts the button again, and does not merely leave a new wizard as it was.
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            QVERIFY(wizard->NextBtn->isEnabled());
            pickFile(wizard, answerer, csv.fileName());
            QCOMPARE(wizard->SourceModel->rowCount(), 0);
            QCOMPARE(wizard->SourceModel->columnCount(), 0);
            QVERIFY(!wizard->NextBtn->isEnabled());
        }));
        // One report for two picks: the good file gives none, the unreadable one exactly one.
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().at(0).Description,
            QStringLiteral("Ошибка загрузки данных из \"%1\"!").arg(csv.fileName()));
        QVERIFY2(reports.all().at(0).ExceptMessage.contains(QStringLiteral("сохраните в формате")),
            qPrintable(reports.all().at(0).ExceptMessage));
    }

    // ---- the run ---------------------------------------------------------------------------

    void importsRowsThroughTheEditor()
    {
        // Given the map with the salary, birthday, active and post fields ticked (the notes left
        // to the group updater's default), when the run goes, then each row is a record with
        // a new key, "1 234,5" is 1234.5, an empty cell and "<NULL>" clear, "yes" is false, the
        // post is found in another letter case with spaces around, and the log says it all.
        g_defaultNotes = QStringLiteral("по умолчанию");
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        // The highest key in use is 7, so the first imported record is expected to get 8.
        m_conn->Execute(
            QStringLiteral("INSERT INTO staff (id, name, active) VALUES (7, 'Старый', 0)"));
        // The record went in through the connection, past the window's table, which does not show
        // it until refreshed.
        w->tbStaff->Refresh();
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            Click(wizard->NextBtn);
            // The name is ticked already because it is required. The notes stay unticked although
            // they have a source, so the group updater's text has to survive in them.
            for (const char *field : { "salary", "birthday", "active", "post" })
                QVERIFY2(ToggleField(wizard, QString::fromLatin1(field)), field);
            // The click returns when the run is over, so the checks below need no waiting.
            Click(wizard->NextBtn);
            QCOMPARE(wizard->HeaderLabel->text(), QStringLiteral("Загрузка данных в таблицу"));
            QVERIFY(!wizard->Running());
            QCOMPARE(wizard->NextBtn->text(), QStringLiteral("Готово"));
            QCOMPARE(wizard->NextBtn->toolTip(), QStringLiteral("Завершить работу мастера"));
            QVERIFY(wizard->NextBtn->isEnabled());
            QVERIFY(!wizard->BackBtn->isEnabled());
            QVERIFY(!wizard->CancelBtn->isEnabled());
            // The bar counts source rows, and the sheet has three below its header.
            QCOMPARE(wizard->pbImport->value(), 3);
            const QString file1 = QDir::toNativeSeparators(file(QStringLiteral("agency.xlsx")));
            // Each record line lists the cells as the sheet gives them, before conversion and with
            // every column: "нет данных" is shown although 0 is stored, and "Отдел" although no
            // field takes it.
            QCOMPARE(wizard->LogLines(),
                QStringList({ QStringLiteral("Запущен импорт данных из файла: %1").arg(file1),
                    QStringLiteral("[+] добавлена запись: [NAME]=\"Иванов Иван\"; "
                                   "[Salary]=\"1 234,5\"; [birthday]=\"17.03.1985\"; "
                                   "[Active]=\"TRUE\"; [post]=\"  сварщик \"; "
                                   "[Примечание]=\"первый\"; [Отдел]=\"Цех 1\""),
                    QStringLiteral(
                        "[+] добавлена запись: [NAME]=\"Петров Пётр\"; [Salary]=\"25000\"; "
                        "[birthday]=\"\"; [Active]=\"yes\"; [post]=\"МОНТАЖНИК\"; "
                        "[Примечание]=\"\"; [Отдел]=\"Цех 2\""),
                    QStringLiteral("[+] добавлена запись: [NAME]=\"Сидорова Анна\"; "
                                   "[Salary]=\"нет данных\"; [birthday]=\"01.05.1990\"; "
                                   "[Active]=\"1\"; [post]=\"Электрик\"; [Примечание]=\"третья\"; "
                                   "[Отдел]=\"\""),
                    QStringLiteral("Добавлено записей: 3, игнорировано записей: 0"),
                    QStringLiteral("Импорт из внешнего файла завершен") }));
            // In simple mode the bar shows one text; otherwise the text is in the panel whose
            // number is kept in the bar's tag.
            QCOMPARE(m_main->StatusBar()->simplePanel()
                    ? m_main->StatusBar()->simpleText()
                    : m_main->StatusBar()->panelText(m_main->StatusBar()->tag()),
                QStringLiteral("Импорт данных завершен!"));
            Click(wizard->NextBtn); // "Готово"
            QVERIFY(!wizard->isVisible());
            QCOMPARE(wizard->result(), int(QDialog::Accepted));
        }));
        QCOMPARE(reports.count(), 0);
        // Row by row: "1 234,5" becomes 1234,5 and "нет данных" becomes 0; "TRUE" and 1 give "Да",
        // "yes" gives "Нет"; the three posts become 1, 2 and 3. The old record keeps its nulls, so
        // the default goes into new records only.
        QCOMPARE(StaffRows(),
            QStringList({ QStringLiteral("Старый|<null>|<null>|Нет|<null>|<null>"),
                QStringLiteral("Иванов Иван|1234,5|17.03.1985|Да|1|по умолчанию"),
                QStringLiteral("Петров Пётр|25000|<null>|Нет|2|по умолчанию"),
                QStringLiteral("Сидорова Анна|0|01.05.1990|Да|3|по умолчанию") }));
        QCOMPARE(Scalar(QStringLiteral("SELECT min(id) FROM staff WHERE id > 7")).toInt(), 8);
        QCOMPARE(g_defaultsWritten, 3);
        // the keys went back, the grid shows the new records
        QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM ss_blockids")).toInt(), 0);
        // One record from before and three imported, without a refresh asked for by the test.
        QCOMPARE(w->DbGrid->model()->rowCount(), 4);
        QCOMPARE(g_editorLog.value(0),
            QStringLiteral("\"Сотрудники\" [staff]: Запущен импорт данных из файла: %1.")
                .arg(QDir::toNativeSeparators(file(QStringLiteral("agency.xlsx")))));
        QCOMPARE(g_editorLog.value(g_editorLog.size() - 2),
            QStringLiteral(
                "\"Сотрудники\" [staff]: Добавлено записей: 3, игнорировано записей: 0."));
        QCOMPARE(g_editorLog.size(), 6); // the start, a line per record, two summary lines
    }

    void nullConstantAndEmptyCellClearTheField()
    {
        g_defaultNotes = QStringLiteral("по умолчанию");
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            Click(wizard->NextBtn);
            // notes from the constant "<NULL>" instead of its column: the default is cleared
            QVERIFY(ClickField(wizard, QStringLiteral("notes")));
            // The dialog is opened by the Ctrl+Enter further down, and its title, field and
            // current source are checked before anything is changed.
            AnswerFieldDialog(answerer, [](TFormImportField *dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Импортируемые данные"));
                QCOMPARE(dialog->edField->text(), QStringLiteral("Примечание"));
                QVERIFY(dialog->rbSource->isChecked());
                QCOMPARE(dialog->cbSource->currentText(), QStringLiteral("Примечание"));
                QCOMPARE(dialog->cbConstant->toolTip(),
                    QStringLiteral("Значение константы (в строковом виде)"));
                // typing a constant chooses the constant
                dialog->cbConstant->setFocus(Qt::TabFocusReason);
                dialog->cbConstant->lineEdit()->selectAll();
                QTest::keyClicks(dialog->cbConstant->lineEdit(), QStringLiteral("<NULL>"));
                QVERIFY(dialog->rbConstant->isChecked());
                QCOMPARE(dialog->cbConstant->currentText(), QStringLiteral("<NULL>"));
                Click(dialog->OkBtn);
            });
            // The key goes to the row made current by ClickField() and returns once the dialog has
            // closed.
            QTest::keyClick(wizard->lvFields, Qt::Key_Return, Qt::ControlModifier);
            // An empty queue proves that the dialog really came; otherwise its checks would have
            // been skipped without notice.
            QVERIFY(answerer.pending() == 0);
            QVERIFY(ToggleField(wizard, QStringLiteral("notes")));
            QVERIFY(ToggleField(wizard, QStringLiteral("birthday")));
            // Choosing the constant has taken the source away: a row reads from a column or from a
            // constant, not from both.
            QCOMPARE(FieldLines(wizard).value(6), QStringLiteral("notes|1|0|String||<NULL>"));
            Click(wizard->NextBtn);
            QCOMPARE(wizard->AddedCount(), 3);
        }));
        // The updater writes its text into each new record first and the constant then clears it,
        // so all three are null.
        QCOMPARE(
            Scalar(QStringLiteral("SELECT count(*) FROM staff WHERE notes IS NULL")).toInt(), 3);
        // Only Петров has an empty birthday cell; the other two have dates.
        QCOMPARE(
            Scalar(QStringLiteral("SELECT count(*) FROM staff WHERE birthday IS NULL")).toInt(), 1);
    }

    void secondImportWithTheKeyIgnoresEveryRow()
    {
        // Given the name marked as the key (Ctrl+K on its row) and imported once, when the same
        // sheet is imported again, then every row is present already — one of them in another
        // letter case — and is ignored.
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        // Used for the first run only; in the second the key mark has to come back by itself, and
        // pressing Ctrl+K again would remove it.
        const auto markNameAndRun = [&](TFormDbImport *wizard) {
            Click(wizard->NextBtn);
            QVERIFY(ClickField(wizard, QStringLiteral("name")));
            QVERIFY(!wizard->acKeyField->isChecked());
            QTest::keyClick(wizard->lvFields, Qt::Key_K, Qt::ControlModifier);
            // The mark moves from the id to the name, as the map has one key at a time.
            QCOMPARE(FieldLines(wizard).value(0), QStringLiteral("id|0|0|Integer||"));
            QCOMPARE(FieldLines(wizard).value(1), QStringLiteral("name|1|1|String|NAME|<NULL>"));
            QVERIFY(wizard->acKeyField->isChecked());
            Click(wizard->NextBtn);
        };
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            markNameAndRun(wizard);
            QCOMPARE(wizard->AddedCount(), 3);
            QCOMPARE(wizard->IgnoredCount(), 0);
        }));
        // Changing the letter case of a Cyrillic name shows that the key comparison ignores case
        // beyond the Latin letters as well.
        m_conn->Execute(QStringLiteral("UPDATE staff SET name = ? WHERE name = ?"), 30,
            { QStringLiteral("ПЕТРОВ пётр"), QStringLiteral("Петров Пётр") });
        w->tbStaff->Refresh();
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            // the map is the one remembered for the window, key mark included
            Click(wizard->NextBtn);
            QCOMPARE(FieldLines(wizard).value(1), QStringLiteral("name|1|1|String|NAME|<NULL>"));
            Click(wizard->NextBtn);
            QCOMPARE(wizard->AddedCount(), 0);
            QCOMPARE(wizard->IgnoredCount(), 3);
            QVERIFY(wizard->LogLines().value(2).startsWith(
                QStringLiteral("[-] запись игнорирована: [NAME]=\"Петров Пётр\"")));
            QCOMPARE(wizard->LogLines().value(4),
                QStringLiteral("Добавлено записей: 0, игнорировано записей: 3"));
        }));
        QCOMPARE(StaffCount(), 3);
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void keyMarkMovesAndGoes()
    {
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            Click(wizard->NextBtn);
            QVERIFY(ClickField(wizard, QStringLiteral("id")));
            QVERIFY(wizard->acKeyField->isChecked());
            // Pressed on the row that is the key, Ctrl+K takes the mark away and no field is the
            // key: the index is -1.
            QTest::keyClick(wizard->lvFields, Qt::Key_K, Qt::ControlModifier);
            QVERIFY(!wizard->acKeyField->isChecked());
            QCOMPARE(wizard->FieldMap().KeyIndex(), -1);
            QVERIFY(ClickField(wizard, QStringLiteral("notes")));
            QTest::keyClick(wizard->lvFields, Qt::Key_K, Qt::ControlModifier);
            QVERIFY(ClickField(wizard, QStringLiteral("salary")));
            QTest::keyClick(wizard->lvFields, Qt::Key_K, Qt::ControlModifier);
            // Notes was marked first and salary after it; salary is row 2, and the mark on notes
            // is gone.
            QCOMPARE(wizard->FieldMap().KeyIndex(), 2);
            // The pattern picks rows whose third part is 1, that is, rows with the key icon, so
            // more than one mark would show here even if the index looked right.
            QCOMPARE(FieldLines(wizard)
                         .filter(QRegularExpression(QStringLiteral("^\\w+\\|\\d\\|1")))
                         .size(),
                1);
            // the pop-up menu shows the mark of the row under the mouse
            QVERIFY(ClickField(wizard, QStringLiteral("name")));
            // The event is built by hand with both the viewport point and its global position, so
            // the menu can tell the row and the place to open.
            const QPoint at = CaptionPoint(wizard, FieldItem(wizard, QStringLiteral("name")));
            QContextMenuEvent menu(
                QContextMenuEvent::Mouse, at, wizard->lvFields->viewport()->mapToGlobal(at));
            QApplication::sendEvent(wizard->lvFields->viewport(), &menu);
            // The menu is not opened as a modal window, so the test waits for it and clicks it
            // directly instead of queueing an answer.
            QTRY_VERIFY(wizard->FieldsMenu->isVisible());
            QVERIFY(!wizard->acKeyField->isChecked());
            QCOMPARE(wizard->acKeyField->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
            QTest::mouseClick(wizard->FieldsMenu, Qt::LeftButton, Qt::NoModifier,
                wizard->FieldsMenu->actionGeometry(wizard->acKeyField).center());
            QCOMPARE(wizard->FieldMap().KeyIndex(), 1);
        }));
    }

    void failingRowIsLoggedAndTheQuestionAnsweredBothWays()
    {
        // Given a sheet whose second and third rows name posts that do not exist, when the run
        // meets the second row, then the editor reports the record, the wizard reports the row
        // and asks whether to stop: No goes on to the third row, which fails as well; Yes stops.
        QVERIFY(WriteWorkbook(file(QStringLiteral("bad.xlsx")),
            { { QStringLiteral("name"), QStringLiteral("post") },
                { QStringLiteral("Первый"), QStringLiteral("Сварщик") },
                { QStringLiteral("Второй"), QStringLiteral("Космонавт") },
                { QStringLiteral("Третий"), QStringLiteral("Водолаз") },
                { QStringLiteral("Четвёртый"), QStringLiteral("Электрик") } }));
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        // The second pass uses the same window, so it also meets the map remembered from the
        // first.
        for (const bool stop : { false, true }) {
            // Starting from an empty table lets both passes expect the same first record.
            m_conn->Execute(QStringLiteral("DELETE FROM staff"));
            w->tbStaff->Refresh();
            KTest::ReportRecorder reports;
            ModalAnswerer answerer;
            QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
                pickFile(wizard, answerer, file(QStringLiteral("bad.xlsx")));
                Click(wizard->NextBtn);
                // On the second pass the post is ticked already, and toggling it would take it out
                // of the import.
                if (!FieldLines(wizard).value(7).startsWith(QStringLiteral("post|1")))
                    QVERIFY(ToggleField(wizard, QStringLiteral("post")));
                // One answer for each question: Yes ends the run at the first bad row, while after
                // No the third row fails too and asks again.
                answerer.press(stop ? QMessageBox::Yes : QMessageBox::No);
                if (!stop)
                    answerer.press(QMessageBox::No);
                Click(wizard->NextBtn);
                QCOMPARE(answerer.pending(), 0);
                // The number is the row of the sheet: the header is 1, "Первый" is 2 and "Второй"
                // is 3.
                const QString wrong = QStringLiteral("Для поля \"post\" не найдено значение в "
                                                     "lookup-таблице! Значение \"Космонавт\", "
                                                     "строка 3.");
                QCOMPARE(wizard->LogLines().value(2),
                    QStringLiteral("[!] ошибка \"%1\" при импорте записи: [name]=\"Второй\"; "
                                   "[post]=\"Космонавт\"")
                        .arg(wrong));
                // After Yes only "Первый" is in and one row is rejected. After No "Четвёртый"
                // follows, giving two added and two rejected.
                QCOMPARE(wizard->AddedCount(), stop ? 1 : 2);
                QCOMPARE(wizard->RejectedCount(), stop ? 1 : 2);
                QCOMPARE(wizard->LogLines().constLast(),
                    QStringLiteral("Импорт из внешнего файла завершен"));
                QCOMPARE(wizard->NextBtn->text(), QStringLiteral("Готово"));
                QVERIFY(wizard->NextBtn->isEnabled());
            }));
            // per failed row: the editor's report, the wizard's report, the question
            QCOMPARE(reports.count(), stop ? 2 : 4);
            QCOMPARE(reports.all().at(0).Description, QStringLiteral("Ошибка импорта записи!"));
            QCOMPARE(reports.all().at(1).Description,
                QStringLiteral("Ошибка импорта записи из внешнего источника данных!"));
            QVERIFY(reports.all().at(1).ExceptMessage.contains(
                QStringLiteral("\"Космонавт\", строка 3")));
            const auto questions = answerer.seen();
            QCOMPARE(questions.constLast().text,
                QStringLiteral("Прервать импорт данных из внешнего источника данных?"));
            // The last good row gets post 3, so a failure does not disturb the rows after it.
            QCOMPARE(StaffRows().join(u','),
                stop ? QStringLiteral("Первый|<null>|<null>|Нет|1|<null>")
                     : QStringLiteral("Первый|<null>|<null>|Нет|1|<null>,"
                                      "Четвёртый|<null>|<null>|Нет|3|<null>"));
            // nothing was left half made: no reservation, no record in insert state
            QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM ss_blockids")).toInt(), 0);
            // A failed record has to be cancelled, or the table would stay in insert state and
            // hold back the next change.
            QCOMPARE(w->tbStaff->State(), TDataSetState::dsBrowse);
        }
    }

    void dryRunWritesNothing()
    {
        // Given a sheet with a row already present, a row of an unknown post and good rows,
        // when "Проверить без записи" is pressed, then the log says what would be added, ignored
        // and rejected and nothing is written; going back and on imports for real.
        QVERIFY(WriteWorkbook(file(QStringLiteral("check.xlsx")),
            { { QStringLiteral("name"), QStringLiteral("post"), QStringLiteral("salary") },
                { QStringLiteral("Иванов"), QStringLiteral("Сварщик"), QStringLiteral("1 000") },
                { QStringLiteral("ПЕТРОВ"), QStringLiteral("Электрик"), 5.0 },
                { QStringLiteral("Сидоров"), QStringLiteral("Космонавт"), 7.0 },
                { QString(), QStringLiteral("Сварщик"), 9.0 },
                { QStringLiteral("иванов"), QStringLiteral("Сварщик"), 11.0 } }));
        // This record makes the sheet's "ПЕТРОВ" a duplicate, in another letter case.
        m_conn->Execute(
            QStringLiteral("INSERT INTO staff (id, name, active) VALUES (1, 'Петров', 0)"));
        g_defaultNotes = QStringLiteral("по умолчанию");
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("check.xlsx")));
            Click(wizard->NextBtn);
            QVERIFY(ToggleField(wizard, QStringLiteral("post")));
            QVERIFY(ToggleField(wizard, QStringLiteral("salary")));
            // Without a key nothing would be compared, and no row could be ignored.
            QVERIFY(ClickField(wizard, QStringLiteral("name")));
            QTest::keyClick(wizard->lvFields, Qt::Key_K, Qt::ControlModifier);
            Click(wizard->btnCheck);
            QCOMPARE(wizard->PageIndex(), int(TFormDbImport::PageRun));
            const QStringList log = wizard->LogLines();
            // The start line, five rows, the totals and a closing line make eight.
            QCOMPARE(log.size(), 8);
            QVERIFY(log.at(0).startsWith(
                QStringLiteral("Запущена проверка без записи данных из файла: ")));
            QVERIFY(log.at(1).startsWith(
                QStringLiteral("[+] будет добавлена запись: [name]=\"Иванов\"")));
            QVERIFY(log.at(2).startsWith(
                QStringLiteral("[-] запись будет игнорирована: [name]=\"ПЕТРОВ\"")));
            // The header is sheet row 1, so Сидоров, the third row of data, is reported as row 4.
            QVERIFY2(log.at(3).startsWith(QStringLiteral(
                         "[!] ошибка \"Для поля \"post\" не найдено значение в lookup-таблице! "
                         "Значение \"Космонавт\", строка 4.\" в записи: [name]=\"Сидоров\"")),
                qPrintable(log.at(3)));
            QVERIFY2(log.at(4).startsWith(QStringLiteral(
                         "[!] ошибка \"Поле 'ФИО' должно иметь значение.\" в записи: [name]=\"\"")),
                qPrintable(log.at(4)));
            // the same name further down is a row the import would add first
            QVERIFY(log.at(5).startsWith(
                QStringLiteral("[-] запись будет игнорирована: [name]=\"иванов\"")));
            // Added is "Иванов"; ignored are "ПЕТРОВ" and the second "иванов"; rejected are the
            // unknown post and the empty name. That is 1 + 2 + 2 for the five rows.
            QCOMPARE(log.at(6),
                QStringLiteral(
                    "Будет добавлено записей: 1, игнорировано записей: 2, отклонено записей: 2"));
            QCOMPARE(wizard->AddedCount(), 1);
            QCOMPARE(StaffCount(), 1);
            QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM ss_blockids")).toInt(), 0);
            // A check that had left a record half made in the window's table would show here and
            // in the record count below.
            QCOMPARE(w->tbStaff->State(), TDataSetState::dsBrowse);
            QCOMPARE(w->tbStaff->RecordCount(), 1);
            // after a check the map may still be changed
            QVERIFY(wizard->BackBtn->isEnabled());
            Click(wizard->BackBtn);
            QCOMPARE(wizard->PageIndex(), int(TFormDbImport::PageFields));
            // The check listed both bad rows without asking; the real run asks after each, so two
            // answers are queued in the order of the rows.
            answerer.press(QMessageBox::No); // the unknown post
            answerer.press(QMessageBox::No); // the empty name
            Click(wizard->NextBtn);
            QCOMPARE(
                wizard->LogLines().value(0).left(25), QStringLiteral("Запущен импорт данных из "));
            // The real run has to agree with what the check foretold: one added and two ignored.
            QCOMPARE(wizard->AddedCount(), 1);
            QCOMPARE(wizard->IgnoredCount(), 2);
            QVERIFY(!wizard->BackBtn->isEnabled());
        }));
        QCOMPARE(answerer.unexpectedCount(), 0);
        // The text "1 000" is stored as 1000, and the default notes are in the new record only.
        QCOMPARE(StaffRows(),
            QStringList({ QStringLiteral("Петров|<null>|<null>|Нет|<null>|<null>"),
                QStringLiteral("Иванов|1000|<null>|Нет|1|по умолчанию") }));
        // the check wrote nothing to the editor's log either: only the real run did
        QCOMPARE(g_editorLog.filter(QStringLiteral("проверка")).size(), 0);
        QCOMPARE(g_editorLog.filter(QStringLiteral("Запущен импорт")).size(), 1);
    }

    // ---- the field map kept and saved --------------------------------------------------------

    void savedMapReloads()
    {
        // Given a map changed by hand and saved to a file, when another window's wizard loads
        // the file, then it has the same map; and the window that ran it remembers it.
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        const QString mapFile = file(QStringLiteral("agency.imp"));
        // The folder is shared by the tests, and a file left there would make saving ask about
        // replacing it.
        QFile::remove(mapFile);
        QStringList expected;
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            Click(wizard->NextBtn);
            QVERIFY(ToggleField(wizard, QStringLiteral("salary")));
            QVERIFY(ToggleField(wizard, QStringLiteral("notes")));
            // The key acts on the current row, and the last ToggleField() left that on notes.
            QTest::keyClick(wizard->lvFields, Qt::Key_K, Qt::ControlModifier);
            // notes from the "Отдел" column, chosen in the field dialog opened by a double click
            AnswerFieldDialog(answerer, [](TFormImportField *dialog) {
                dialog->cbSource->setFocus(Qt::TabFocusReason);
                // The limit of ten steps ends the loop when "Отдел" is not in the list, and the
                // comparison after it then fails.
                for (int i = 0;
                     i < 10 && dialog->cbSource->currentText() != QStringLiteral("Отдел"); ++i)
                    QTest::keyClick(dialog->cbSource, Qt::Key_Down);
                QCOMPARE(dialog->cbSource->currentText(), QStringLiteral("Отдел"));
                Click(dialog->OkBtn);
            });
            QTest::mouseDClick(wizard->lvFields->viewport(), Qt::LeftButton, Qt::NoModifier,
                CaptionPoint(wizard, FieldItem(wizard, QStringLiteral("notes"))));
            // the birthday from a constant typed into the dialog
            QVERIFY(ClickField(wizard, QStringLiteral("birthday")));
            AnswerFieldDialog(answerer, [](TFormImportField *dialog) {
                dialog->cbConstant->setFocus(Qt::TabFocusReason);
                dialog->cbConstant->lineEdit()->selectAll();
                ModalAnswerer::typeText(
                    dialog->cbConstant->lineEdit(), QStringLiteral("01.01.2000"));
                QVERIFY(dialog->rbConstant->isChecked());
                Click(dialog->OkBtn);
            });
            QTest::keyClick(wizard->lvFields, Qt::Key_Return, Qt::ControlModifier);
            // Taken after both dialogs and before saving, so the same list serves for the
            // remembered map and for the one loaded from the file.
            expected = FieldLines(wizard);
            // With a column chosen the constant is empty; for the birthday below it is the other
            // way round, and that row keeps its constant although it is not ticked.
            QCOMPARE(expected.value(6), QStringLiteral("notes|1|1|String|Отдел|"));
            QCOMPARE(expected.value(3), QStringLiteral("birthday|0|0|Date||01.01.2000"));
            ChooseFileAnswer(answerer, mapFile);
            Click(wizard->btnSaveMap);
            QVERIFY(QFileInfo::exists(mapFile));
            Click(wizard->NextBtn); // the run: the window remembers the map
            QCOMPARE(wizard->AddedCount(), 3);
        }));
        // Only Иванов's row has "Цех 1" in the "Отдел" column, which proves that the new source
        // was used and not "Примечание".
        QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM staff WHERE notes = ?"),
                     { QStringLiteral("Цех 1") })
                     .toInt(),
            1);

        // the window remembers it
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            Click(wizard->NextBtn);
            QCOMPARE(FieldLines(wizard), expected);
        }));

        // a window with nothing remembered loads it from the file
        QFile::remove(GetProgramIniName());
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            Click(wizard->NextBtn);
            // Without this check a load that did nothing would pass, had the map still been
            // remembered.
            QVERIFY(FieldLines(wizard) != expected);
            ChooseFileAnswer(answerer, mapFile);
            Click(wizard->btnLoadMap);
            QCOMPARE(FieldLines(wizard), expected);
        }));
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void logIsSavedToAFile()
    {
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        const QString logFile = file(QStringLiteral("import.txt"));
        QFile::remove(logFile);
        QStringList lines;
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            runImport(wizard);
            // Copied while the wizard exists, because the file is compared after it has closed.
            lines = wizard->LogLines();
            QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 10),
                wizard->lvLog->viewport()->mapToGlobal(QPoint(20, 10)));
            QApplication::sendEvent(wizard->lvLog->viewport(), &menu);
            QTRY_VERIFY(wizard->LogMenu->isVisible());
            QCOMPARE(wizard->acSaveLog->text(), QStringLiteral("Сохранить в файле"));
            // the name without its extension gets ".txt"
            ChooseFileAnswer(answerer, file(QStringLiteral("import")));
            QTest::mouseClick(wizard->LogMenu, Qt::LeftButton, Qt::NoModifier,
                wizard->LogMenu->actionGeometry(wizard->acSaveLog).center());
            // Consumed means that the file dialog came and was answered.
            QCOMPARE(answerer.pending(), 0);
            // a second save asks before replacing the file
            QApplication::sendEvent(wizard->lvLog->viewport(), &menu);
            QTRY_VERIFY(wizard->LogMenu->isVisible());
            ChooseFileAnswer(answerer, logFile);
            // The question comes after the file dialog, so its answer is queued second. Answering
            // No leaves the first file in place.
            answerer.press(QMessageBox::No);
            QTest::mouseClick(wizard->LogMenu, Qt::LeftButton, Qt::NoModifier,
                wizard->LogMenu->actionGeometry(wizard->acSaveLog).center());
        }));
        QFile saved(logFile);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Every line ends with a line feed, the last one included, and the file is compared byte
        // for byte as UTF-8.
        QCOMPARE(QString::fromUtf8(saved.readAll()), lines.join(u'\n') + u'\n');
        // The log repeats data of the imported people, and the file has to be readable by its
        // owner but not by the group or others.
        QCOMPARE(saved.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
        // The last window seen has to be the question, which proves that the second save did not
        // replace the file silently.
        QVERIFY(answerer.seen().constLast().text.contains(QStringLiteral("уже существует")));
    }

    void cancelClosesWithoutImport()
    {
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            Click(wizard->NextBtn);
            QVERIFY(wizard->CancelBtn->isEnabled());
            // Cancelling from page 2 leaves a complete map and a loaded sheet behind, so an import
            // could have been started and was not.
            Click(wizard->CancelBtn);
            QVERIFY(!wizard->isVisible());
            QCOMPARE(wizard->result(), int(QDialog::Rejected));
        }));
        QCOMPARE(StaffCount(), 0);
    }

    // ---- pictures ----------------------------------------------------------------------------

    void screenshotsOfThePagesAndTheFieldDialog()
    {
        const QString folder = QStringLiteral("/tmp/shots-xlsxread");
        // mkpath() also succeeds when the folder exists, so repeated runs write over the same
        // pictures.
        QVERIFY(QDir().mkpath(folder));
        g_defaultNotes = QStringLiteral("по умолчанию");
        TFormTestStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        QVERIFY(runWizard(w, answerer, [&](TFormDbImport *wizard) {
            pickFile(wizard, answerer, file(QStringLiteral("agency.xlsx")));
            QVERIFY(KTest::SaveScreenshot(
                wizard->grab().toImage(), folder, QStringLiteral("import-page1.png")));
            Click(wizard->NextBtn);
            QVERIFY(ToggleField(wizard, QStringLiteral("post")));
            QVERIFY(ClickField(wizard, QStringLiteral("name")));
            QTest::keyClick(wizard->lvFields, Qt::Key_K, Qt::ControlModifier);
            QVERIFY(KTest::SaveScreenshot(
                wizard->grab().toImage(), folder, QStringLiteral("import-page2.png")));
            // The body only takes the picture; AnswerFieldDialog() then cancels the dialog, so the
            // map is the same when the run starts.
            AnswerFieldDialog(answerer, [&](TFormImportField *dialog) {
                QVERIFY(KTest::SaveScreenshot(
                    dialog->grab().toImage(), folder, QStringLiteral("import-field.png")));
            });
            QTest::keyClick(wizard->lvFields, Qt::Key_Return, Qt::ControlModifier);
            Click(wizard->NextBtn);
            QVERIFY(KTest::SaveScreenshot(
                wizard->grab().toImage(), folder, QStringLiteral("import-page3.png")));
        }));
    }

    // ---- pieces ------------------------------------------------------------------------------

    void sourceModelPassesTheModelTester()
    {
        // The sheet is shared and constant, so the same object can be given to the model twice,
        // with and without the header row.
        auto sheet = std::make_shared<const TXlsxSheet>(
            ReadXlsxFirstSheet(file(QStringLiteral("agency.xlsx"))));
        TImportSourceModel model;
        // Attached before the first sheet is set, so the tester watches each change of contents,
        // and declared after the model, so it goes first.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.SetSheet(sheet, true);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 7);
        QCOMPARE(model.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Отдел"));
        // Sheet rows count from 1 and the first is the header, so the model's row 0 is row 2 of
        // the sheet; error messages use this number.
        QCOMPARE(model.SheetRow(0), 2);
        model.SetSheet(sheet, false);
        QCOMPARE(model.rowCount(), 4);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void fieldsAreSetFromTextByType_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("string unchanged") << "name"
                                          << "  Иванов  "
                                          << "  Иванов  ";
        // Spaces are dropped inside the number as well as around it, as they may separate
        // thousands.
        QTest::newRow("integer without spaces") << "post_id"
                                                << " 1 2 "
                                                << "12";
        QTest::newRow("integer with a no-break space") << "post_id"
                                                       << "1\u00A0234"
                                                       << "1234";
        // A fraction is not cut down to 12: text that is not a whole number gives 0.
        QTest::newRow("integer not a number") << "post_id"
                                              << "12,5"
                                              << "0";
        QTest::newRow("float with spaces and comma") << "salary"
                                                     << " 1 234,5 "
                                                     << "1234,5";
        // A point is accepted beside the comma; the stored value reads back with a comma.
        QTest::newRow("float with point") << "salary"
                                          << "99.25"
                                          << "99,25";
        QTest::newRow("float not a number") << "salary"
                                            << "много"
                                            << "0";
        QTest::newRow("Boolean 1") << "active"
                                   << "1"
                                   << "Да";
        QTest::newRow("Boolean -1") << "active"
                                    << "-1"
                                    << "Да";
        QTest::newRow("Boolean true") << "active"
                                      << "true"
                                      << "Да";
        QTest::newRow("Boolean T") << "active"
                                   << "t"
                                   << "Да";
        // Only the forms above count as true; other words give false and no error.
        QTest::newRow("Boolean yes") << "active"
                                     << "yes"
                                     << "Нет";
        QTest::newRow("Boolean 0") << "active"
                                   << "0"
                                   << "Нет";
        QTest::newRow("date trimmed") << "birthday"
                                      << " 17.03.1985 "
                                      << "17.03.1985";
        QTest::newRow("date from ISO") << "birthday"
                                       << "1985-03-17"
                                       << "17.03.1985";
    }

    void fieldsAreSetFromTextByType()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        TKTable table;
        table.SetConnection(g_connection);
        table.SetTableName(QStringLiteral("staff"));
        table.Open();
        // The new record is only a place to set the field in. It is cancelled and not posted, so
        // the required fields may stay empty.
        table.Append();
        TKField *f = table.FieldByName(field);
        SetFieldFromText(f, text);
        // Reading the value back through the field gives its display form, which is why the
        // expected texts are "Да", "1234,5" and "17.03.1985".
        QCOMPARE(f->AsString(), stored);
        table.Cancel();
    }
};

// Classes with Q_OBJECT are declared in this source file, so the moc output is included at its
// end, where their definitions are already known.
KADRIX_DB_TEST_MAIN(TestImportWizard)
#include "tst_importwizard.moc"
