// The employee dialog and the history row dialog, opened by a record editor as the register
// opens them: the full-name check, the rights of the role, the dictionary buttons, the history
// page and its row dialog.

#include "PersonnelTestKit.h"

#include "AppStyleRecord.h"
#include "DBEditDateTimePicker.h"
#include "DataSetModel.h"
#include "EmployeesData.h"
#include "FormCats.h"
#include "FormEmployeesProp.h"
#include "FormHistoryProp.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KField.h"
#include "MdiMainTemplate.h"
#include "SqlHelpers.h"
#include "TmplDb.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using KTest::ModalAnswerer;

namespace {

const QString kPassword = QStringLiteral("Пароль-123");

// Runs a query and gives each record as its values joined with "|". A null is written as <null>,
// so it cannot be mistaken for an empty string.
QStringList rows(TKConnection *connection, const QString &sql)
{
    TKQuery *q = OpenQuery(connection, sql, 30);
    QStringList result;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList cells;
        for (TKField *f : q->Fields())
            cells << (f->IsNull() ? QStringLiteral("<null>") : f->AsString());
        result << cells.join(u'|');
    }
    FreeQuery(q);
    return result;
}

// Does nothing unless the environment names a folder, so an ordinary run writes no pictures and no
// result depends on them.
void saveShot(QWidget *w, const QString &name)
{
    const QString folder = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        w->grab().save(QDir(folder).filePath(name));
}

// The grid's rows as the user sees them: columns in their visual order.
QStringList visibleRows(const QTableView *grid)
{
    const QHeaderView *header = grid->horizontalHeader();
    const QAbstractItemModel *model = grid->model();
    QStringList result;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        // Goes by visual position and translates it to the model's column, so a moved column is
        // read where the user sees it. Hidden columns are counted too.
        for (int v = 0; v < header->count(); ++v)
            cells << model->index(r, header->logicalIndex(v)).data().toString();
        result << cells.join(u'|');
    }
    return result;
}

// Uses the same visual order as visibleRows, so the titles line up with the cells.
QStringList visibleTitles(const QTableView *grid)
{
    const QHeaderView *header = grid->horizontalHeader();
    QStringList titles;
    for (int v = 0; v < header->count(); ++v)
        titles << grid->model()->headerData(header->logicalIndex(v), Qt::Horizontal).toString();
    return titles;
}

// Lets the queued work of a focus change run.
void settle()
{
    // Several passes, as handling one event can queue another.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A main window with an MDI area, which the dictionary windows need to be picked from.
class TTestMainForm : public TMdiMainTemplate
{
public:
    using TMdiMainTemplate::TMdiMainTemplate;
    // Reports success without the program's own start-up work, which the tests do through prepare
    // instead.
    bool InitApplication() override { return true; }
    void InitExceptionHandlers() override { }
};

} // namespace

// The part of the employees register the dialog relies on: its employees query over its own
// teams, the dialog class, the rights of the signed-in user and the audit fields.
class TFormTestEmployees : public TDbTemplate
{
    Q_OBJECT
public:
    // Takes the connection from the data module while it is being built, so prepare must have
    // opened the session first.
    explicit TFormTestEmployees(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setObjectName(QStringLiteral("FormTestEmployees"));
        setWindowTitle(QStringLiteral("Персонал"));
        TBaseData *module = PersonnelData();
        teams = new TKQuery(this);
        teams->setObjectName(QStringLiteral("teams"));
        teams->SetConnection(module->Connection());
        teams->SetSQL(QStringLiteral("SELECT * FROM teams ORDER BY id"));
        // The teams query is passed in here, so it has to exist before the employees query.
        employees = CreateEmployeesQuery(this, teams);
        // Replaces the query's text so that employees of all teams are loaded, whichever team is
        // current; the tests locate them by id.
        employees->SetSQL(QStringLiteral("SELECT * FROM employees ORDER BY id"));
        SetDataSet(employees);
        KDbEditor->SetObjectName(QStringLiteral("employees"));
        KDbEditor->SetCheckTags(false);
        KDbEditor->SetObjectDesc(QStringLiteral("Работник"));
        KDbEditor->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &editorClass) {
            editorClass = EditorClassOf<TFormEmployeesProp>();
        };
        // Asked anew for each operation, with right 5 for deleting and right 4 for the other
        // modes, so the answer follows the role of the user signed in.
        KDbEditor->OnGetEditRights = [](TKDbEditor *, TEditMode mode, bool &enable) {
            enable = PersonnelData()->CheckEditRight(mode == etDelete ? 5 : 4);
        };
        // Fills the audit fields just before the record is saved, from the user signed in at that
        // moment.
        KDbEditor->OnBeforePost
            = [this](TKDbCustomEditor *, QDialog *, const TRecordData *, const TRecordData *,
                  TEditMode, int, bool &) { PersonnelData()->FillAuditFields(employees); };
    }

    TKQuery *teams; // owned by the window
    TKQuery *employees; // owned by the window
};

// The main form lives for the whole run, while the database and session are made by prepare within
// each test, because the role differs from test to test.
class TestEmployeesProp : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<TTestMainForm> m_main;

    // Valid only after prepare has made the session.
    TKConnection *connection() const { return m_data->Connection(); }
    void exec(const QString &sql) { connection()->Execute(sql, 30); }

    // Two teams, posts and categories, two statuses, three employees; signed in with the role.
    bool prepare(int role)
    {
        // An old session goes before the database it is connected to is replaced.
        m_data.reset();
        m_db = std::make_unique<KTest::TestDatabase>();
        if (!m_db->isValid())
            return false;
        m_data = std::make_unique<KTest::SignedInData>();
        if (!m_data->open(*m_db, true))
            return false;
        // Id 50 is the creator and changer in the rows below, and this user's name is what the
        // history dialog shows as the changer.
        m_data->addUser(50, QStringLiteral("кадровик"), role, kPassword);
        exec(QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Бригада 01'), "
                            "(2, 0, 'Бригада 02')"));
        exec(QStringLiteral("INSERT INTO posts (id, name) VALUES (1, 'Грузчик'), (2, 'Водитель')"));
        exec(QStringLiteral("INSERT INTO categories (id, name, visible, cell_color, font_color, "
                            "font_style) VALUES (1, 'Рабочие', 1, 13434879, 255, 0), "
                            "(2, 'Стажеры', 1, -1, -1, -1)"));
        // Status 2 has a cell colour of its own, 12632256, which the history test looks for in the
        // grid.
        exec(QStringLiteral("INSERT INTO states (id, name, cell_color, font_color, font_style) "
                            "VALUES (1, 'Работает', -1, -1, 3), (2, 'Уволен', 12632256, "
                            "8421504, -1)"));
        // Ids end at 3, so a newly saved employee gets 4, as the tests expect. Employee 2 has no
        // status and employee 3 no document type, which gives the dialogs nulls to deal with.
        exec(QStringLiteral(
            "INSERT INTO employees (id, id_teams, fio, birthday, citizens, id_categories, "
            "id_posts, id_states, doc_type, created, id_creator, changed, id_changer) VALUES "
            "(1, 1, 'Иванов Иван Иванович', '1980-06-15', 'РФ', 1, 1, 1, 'Паспорт', "
            "'2024-01-10 09:15:00', 50, '2024-03-01 10:00:00', 50), "
            "(2, 2, 'Петров Петр Петрович', '1991-02-01', 'РФ', 2, 2, NULL, 'Паспорт', NULL, "
            "NULL, NULL, NULL), "
            "(3, 2, 'Сидорова Анна Павловна', '1975-11-30', 'Беларусь', 2, 1, 2, NULL, NULL, "
            "NULL, NULL, NULL)"));
        return m_data->signIn(QStringLiteral("кадровик"), kPassword);
    }

    // Builds the register, shows it and loads it; null when loading fails. The caller owns the
    // window, so it is destroyed at the end of the test, before cleanup closes the session.
    std::unique_ptr<TFormTestEmployees> openRegister()
    {
        std::unique_ptr<TFormTestEmployees> w(
            static_cast<TFormTestEmployees *>(FinishFormCreation(new TFormTestEmployees(nullptr))));
        w->show();
        if (!w->LoadData())
            return nullptr;
        w->UpdateActions();
        return w;
    }

    // Runs the check on the employee dialog once it is shown; the check closes it.
    static void onDialog(ModalAnswerer &answerer, std::function<void(TFormEmployeesProp *)> check)
    {
        // The check is copied into the answer, which runs later, when the dialog appears. Answers
        // are used in the order they were queued.
        answerer.enqueue([check](QWidget *modal) {
            auto *dialog = qobject_cast<TFormEmployeesProp *>(modal);
            // Runs in the dialog's own event loop, after the answer has returned. With the modal
            // as context the call is dropped if the window goes first.
            QTimer::singleShot(0, modal, [modal, dialog, check] {
                // Some other window took the dialog's place; closing it lets the blocked edit call
                // return, and the test's checks then fail.
                if (!dialog) {
                    modal->close();
                    return;
                }
                QApplication::setActiveWindow(dialog);
                check(dialog);
            });
        });
    }

    // The answerer takes the dialog for a new modal when a box or window opened on top of it
    // has gone; this answer lets it be, and the dialog goes on once it was given.
    static void expectDialogAgain(ModalAnswerer &answerer)
    {
        // An empty answer that merely uses up one appearance; without it the dialog's return would
        // count as unexpected or take the answer meant for another window.
        answerer.enqueue([](QWidget *) {});
    }
    // Keeps events running until the queued answers are used up, for at most 500 times 10 ms,
    // about five seconds. It gives up silently, so the caller checks the outcome.
    static void waitAnswered(ModalAnswerer &answerer)
    {
        for (int i = 0; i < 500 && answerer.pending() > 0; ++i)
            QTest::qWait(10);
    }

    // Empties the field and types the name as key presses. With tab false the focus stays in the
    // field, so that the next click is what leaves it.
    static void enterName(TFormEmployeesProp *dialog, const QString &name, bool tab = true)
    {
        dialog->deFio->setFocus(Qt::TabFocusReason);
        dialog->deFio->selectAll();
        QTest::keyClick(dialog->deFio, Qt::Key_Delete);
        ModalAnswerer::typeText(dialog->deFio, name);
        if (tab)
            QTest::keyClick(dialog->deFio, Qt::Key_Tab);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Made once, as the dictionary windows need a main window with an MDI area to open in.
        m_main = std::make_unique<TTestMainForm>();
        m_main->CreateForm();
    }
    void cleanupTestCase()
    {
        m_data.reset();
        // The program-wide pointer is cleared before the form it points to is destroyed.
        SetMainForm(nullptr);
        m_main.reset();
    }
    // Starts from zero, so a count left over from a failed test does not fail this one in cleanup.
    void init() { ResetWait(); }
    void cleanup()
    {
        m_data.reset();
        m_db.reset();
        QCOMPARE(WaitCount(), 0);
    }

    // Given a new employee, leaving the full name warns when the name is taken; either way the
    // employee can be saved.
    void newEmployeeNameIsCheckedOnLeaving_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("okAtOnce"); // the mouse goes from the name straight to OK
        QTest::addColumn<bool>("warned");
        QTest::newRow("name of an employee")
            << QStringLiteral("Петров Петр Петрович") << false << true;
        QTest::newRow("name of an employee, OK at once")
            << QStringLiteral("Петров Петр Петрович") << true << true;
        // The comparison ignores the case of letters, here Cyrillic ones.
        QTest::newRow("name of an employee in small letters")
            << QStringLiteral("петров петр петрович") << false << true;
        QTest::newRow("name of an employee in capitals, OK at once")
            << QStringLiteral("ПЕТРОВ ПЕТР ПЕТРОВИЧ") << true << true;
        // The stored name has "е" where this one has "ё"; the two count as the same letter.
        QTest::newRow("name of an employee with Ё")
            << QStringLiteral("Петров Пётр Петрович") << false << true;
        // One letter short of a stored name: only the whole name counts, not its beginning.
        QTest::newRow("similar name") << QStringLiteral("Петров Петр Петрови") << false << false;
        // The apostrophe would end a string literal in a query, so the check must cope with it.
        QTest::newRow("name with a quote") << QStringLiteral("Д'Артаньян Шарль") << false << false;
        QTest::newRow("new name") << QStringLiteral("Новиков Олег Игоревич") << false << false;
        QTest::newRow("new name, OK at once")
            << QStringLiteral("Новиков Олег Игоревич") << true << false;
    }
    void newEmployeeNameIsCheckedOnLeaving()
    {
        QFETCH(QString, name);
        QFETCH(bool, okAtOnce);
        QFETCH(bool, warned);
        // Role 2 is enough to add employees, though it may not open the dictionaries.
        QVERIFY(prepare(2));
        auto w = openRegister();
        QVERIFY(w);
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        bool historyHidden = false, focusOnName = false, stillOpen = false;
        // Locals are captured by reference, which holds because InsertRecord below does not return
        // until the dialog has closed.
        onDialog(answerer, [&](TFormEmployeesProp *dialog) {
            historyHidden = !dialog->AuditPageVisible();
            focusOnName = dialog->focusWidget() == dialog->deFio;
            TKDataSet *ds = dialog->DataSource->DataSet();
            // The other fields are set straight in the dataset, so that only the name goes through
            // the keyboard and nothing else can bring up a box.
            ds->FieldByName(QStringLiteral("id_teams"))->SetAsInteger(2);
            ds->FieldByName(QStringLiteral("birthday"))->SetAsDate(QDate(1999, 4, 12));
            ds->FieldByName(QStringLiteral("id_categories"))->SetAsInteger(2);
            ds->FieldByName(QStringLiteral("id_posts"))->SetAsInteger(1);
            if (okAtOnce) {
                // No Tab here: pressing the mouse on OK takes the focus from the name, so the
                // check happens in the middle of the click, and the click must still save the
                // employee.
                enterName(dialog, name, false);
                stillOpen = dialog->isVisible();
                QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
                return;
            }
            enterName(dialog, name);
            // The check runs as queued work after the focus has moved, so events are processed
            // before waiting for the box.
            settle();
            waitAnswered(answerer);
            stillOpen = dialog->isVisible();
            saveShot(dialog, QStringLiteral("employee-dialog-new.png"));
            dialog->OkBtn->click();
        });
        // Must be queued after the dialog's own answer, since the box appears on top of it.
        if (warned)
            answerer.press(QMessageBox::Ok);
        // After the box the dialog stays and shows up as modal again. With OK pressed at once it
        // closes instead, so there is no second appearance to answer.
        if (warned && !okAtOnce)
            expectDialogAgain(answerer);
        QVERIFY(w->KDbEditor->InsertRecord(0));
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(historyHidden);
        QVERIFY(focusOnName);
        QVERIFY(stillOpen);
        QCOMPARE(reports.count(), 0);
        QList<ModalAnswerer::Seen> boxes;
        // Only message boxes have a text here; the dialog itself is among the windows seen and is
        // left out.
        for (const ModalAnswerer::Seen &s : answerer.seen())
            if (!s.text.isEmpty())
                boxes << s;
        QCOMPARE(boxes.size(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(boxes.first().text,
                QStringLiteral("Работник \"%1\" уже имеется в базе данных!\n\n"
                               "Совет: если поиск его не находит, попробуйте отключить фильтры")
                    .arg(name));
            QCOMPARE(boxes.first().icon, QMessageBox::Warning);
        }
        // Takes the rows with this very name and those added. For the exact stored spelling that
        // is employee 2 and the new 4; for other spellings, as "петров петр петрович", just 4,
        // because the query compares exactly.
        QCOMPARE(rows(connection(),
                     QStringLiteral("SELECT id, id_teams, id_categories, id_posts FROM employees "
                                    "WHERE fio='%1' OR id > 3 ORDER BY id")
                         .arg(QuoteSql(name))),
            name == QStringLiteral("Петров Петр Петрович") ? QStringList({ "2|2|2|2", "4|2|2|1" })
                                                           : QStringList({ "4|2|2|1" }));
        // The warning changes nothing in the name: it is stored just as typed, case and "ё"
        // included.
        QCOMPARE(rows(connection(), QStringLiteral("SELECT fio FROM employees WHERE id = 4")),
            QStringList { name });
    }

    // Editing an employee never checks the name, however it is typed.
    void editingNeverChecksTheName()
    {
        QVERIFY(prepare(1));
        auto w = openRegister();
        QVERIFY(w);
        // Employee 3 is opened and given the name of employee 1, which would bring the warning for
        // a new record.
        QVERIFY(w->employees->Locate(QStringLiteral("id"), 3));
        ModalAnswerer answerer;
        bool historyShown = false;
        QString historyCaption;
        onDialog(answerer, [&](TFormEmployeesProp *dialog) {
            historyShown = dialog->AuditPageVisible();
            historyCaption
                = dialog->PageControl->tabText(dialog->PageControl->indexOf(dialog->tsAudit));
            enterName(dialog, QStringLiteral("Иванов Иван Иванович"));
            settle();
            // Called directly as well, so the silence comes from the check itself and not from the
            // focus change having been missed.
            dialog->CheckFio();
            saveShot(dialog, QStringLiteral("employee-dialog-edit.png"));
            dialog->CancelBtn->click();
        });
        // False, because the dialog was cancelled.
        QVERIFY(!w->KDbEditor->EditRecord(true));
        QVERIFY(answerer.waitDone());
        // The one window seen is the dialog, so no box came up.
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(historyShown);
        QCOMPARE(historyCaption, QStringLiteral("История"));
    }

    // Given the dates are edited with a two-digit year, the date of birth stays in the past:
    // an employee born in 1925 whose day is corrected is still born in 1925, and a year that
    // would lie ahead is of the last century.
    void birthDateWithTwoDigitYearIsInThePast_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("stored");
        // Derived from today's date so that the case stays valid in any year. In 2025, for
        // example, it types "010126" and expects 1 January 1926.
        const int ahead = QDate::currentDate().year() + 1;
        QTest::newRow("day corrected") << QStringLiteral("291125") << QDate(1925, 11, 29);
        QTest::newRow("year ahead of today")
            << QStringLiteral("0101") + QString::number(ahead % 100).rightJustified(2, u'0')
            << QDate(ahead - 100, 1, 1);
    }
    void birthDateWithTwoDigitYearIsInThePast()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, stored);
        QVERIFY(prepare(1));
        // Written before the register is opened, so the window loads the changed date.
        exec(QStringLiteral("UPDATE employees SET birthday = '1925-11-30' WHERE id = 3"));
        auto w = openRegister();
        QVERIFY(w);
        // Gives the year two digits, so 30 November 1925 shows as "30.11.25" and the century has
        // to be worked out when the text is read back.
        w->employees->FieldByName(QStringLiteral("birthday"))
            ->SetEditMask(QStringLiteral("!99/99/99;1;_"));
        QVERIFY(w->employees->Locate(QStringLiteral("id"), 3));
        ModalAnswerer answerer;
        QString shown;
        onDialog(answerer, [&](TFormEmployeesProp *dialog) {
            QLineEdit *edit = dialog->deBirthday->Edit();
            edit->setFocus(Qt::TabFocusReason);
            // Lets the field finish taking the focus before its text is read.
            settle();
            shown = edit->displayText();
            edit->selectAll();
            // Only digits are typed; the separators belong to the mask.
            ModalAnswerer::typeText(edit, typed);
            // OK is clicked with the focus still in the date, so the typed text must reach the
            // record as part of leaving the field.
            QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
        });
        QVERIFY(w->KDbEditor->EditRecord(true));
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(shown, QStringLiteral("30.11.25"));
        // Read with four digits of the year, the only place where a wrong century would be
        // visible.
        QCOMPARE(rows(connection(), QStringLiteral("SELECT birthday FROM employees WHERE id = 3")),
            QStringList { stored.toString(QStringLiteral("dd.MM.yyyy")) });
    }

    // The role decides whether the dialog edits and which dictionary buttons work.
    void rightsOfTheRole_data()
    {
        // The two rights are separate: role 2 edits employees but may not open the dictionaries.
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("dictionaries");
        QTest::newRow("0 administrator") << 0 << true << true;
        QTest::newRow("1 full access") << 1 << true << true;
        QTest::newRow("2 personnel editing") << 2 << true << false;
        QTest::newRow("3 view only") << 3 << false << false;
    }
    void rightsOfTheRole()
    {
        QFETCH(int, role);
        QFETCH(bool, editing);
        QFETCH(bool, dictionaries);
        QVERIFY(prepare(role));
        auto w = openRegister();
        QVERIFY(w);
        QVERIFY(w->employees->Locate(QStringLiteral("id"), 1));
        ModalAnswerer answerer;
        QList<bool> seen;
        QList<bool> buttons;
        QString teamsShown, catsShown;
        onDialog(answerer, [&](TFormEmployeesProp *dialog) {
            // Five signs that the dialog edits: the OK button, the name, a list, a date and the
            // notes. All of them must agree, so a control added here changes the count in the
            // comparison below.
            seen << dialog->OkBtn->isVisible() << !dialog->deFio->isReadOnly()
                 << dialog->deCats->CanEdit() << dialog->deBirthday->Edit()->CanEdit()
                 << !dialog->deNotes->isReadOnly();
            buttons << dialog->btnCats->isEnabled() << dialog->btnPosts->isEnabled()
                    << dialog->btnStates->isEnabled();
            // The names are read in each role, since a read-only dialog must still show them and
            // not the keys.
            teamsShown = dialog->deTeams->currentText();
            catsShown = dialog->deCats->currentText();
            if (role == 3)
                saveShot(dialog, QStringLiteral("employee-dialog-view.png"));
            dialog->CancelBtn->click();
        });
        w->KDbEditor->EditRecord(true);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(seen, QList<bool>(5, editing));
        QCOMPARE(buttons, QList<bool>(3, dictionaries));
        QCOMPARE(teamsShown, QStringLiteral("Бригада 01"));
        QCOMPARE(catsShown, QStringLiteral("Рабочие"));
        // The record must not stay in edit mode after Cancel, nor after a mere view.
        QCOMPARE(w->employees->State(), TDataSetState::dsBrowse);
    }

    // The category button opens the categories window; the record picked there lands in the
    // field and is saved with OK.
    void categoryIsPickedFromTheDictionary()
    {
        QVERIFY(prepare(0));
        auto w = openRegister();
        QVERIFY(w);
        QVERIFY(w->employees->Locate(QStringLiteral("id"), 1));
        ModalAnswerer answerer;
        QString picked;
        bool stillEnabled = false;
        onDialog(answerer, [&](TFormEmployeesProp *dialog) {
            // Opens the categories window, which the second queued answer deals with; the wait
            // lasts until the dialog has come back and used up the third.
            dialog->btnCats->click();
            waitAnswered(answerer);
            picked = dialog->deCats->currentText();
            stillEnabled = dialog->btnCats->isEnabled();
            dialog->OkBtn->click();
        });
        int startedOn = -1;
        answerer.enqueue([&](QWidget *modal) {
            auto *cats = qobject_cast<TFormCats *>(modal);
            QTimer::singleShot(0, modal, [&, modal, cats] {
                if (!cats) {
                    modal->close();
                    return;
                }
                // The window opens on the employee's present category, which is 1 for employee 1.
                startedOn = cats->KDbEditor->GetKeyValue();
                QVERIFY(cats->DataSet()->Locate(QStringLiteral("id"), 2));
                // Refreshes the actions after the move to another record, as a disabled action
                // would ignore the trigger.
                cats->UpdateActions();
                cats->CloseSelect->trigger();
            });
        });
        // The third answer, for the dialog coming forward again once the categories window is
        // closed.
        expectDialogAgain(answerer);
        QVERIFY(w->KDbEditor->EditRecord(true));
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(startedOn, 1);
        QCOMPARE(picked, QStringLiteral("Стажеры"));
        QVERIFY(stillEnabled);
        QCOMPARE(
            rows(connection(), QStringLiteral("SELECT id_categories FROM employees WHERE id=1")),
            QStringList({ "2" }));
    }

    // The history page lists the rows by their numbers; a double click opens the row read-only
    // with only "Закрыть".
    void historyPageListsRowsAndOpensOne()
    {
        QVERIFY(prepare(1));
        // The record numbers go in as 3, 1, 2, so the order in the grid has to come from sorting.
        // The row of employee 2 must not appear.
        exec(QStringLiteral(
            "INSERT INTO history (id_employees, id_records, id_categories, id_teams, id_posts, "
            "id_states, changed, id_changer) VALUES "
            "(1, 3, 1, 1, 1, 1, '2024-03-01 10:00:00', 50), "
            "(1, 1, 2, 2, 2, NULL, '2023-05-04 08:30:00', 50), "
            "(1, 2, 2, 1, 1, 2, '2023-11-20 16:45:10', 50), "
            "(2, 1, 2, 2, 2, NULL, '2023-01-01 12:00:00', 50)"));
        auto w = openRegister();
        QVERIFY(w);
        QVERIFY(w->employees->Locate(QStringLiteral("id"), 1));
        ModalAnswerer answerer;
        QStringList shown, titles;
        QList<int> widths;
        // The starting values are the opposite of what is expected, so a check that never ran
        // cannot pass.
        bool gridFocused = false, propEnabled = false, tuneEnabled = true;
        QColor statusCell;
        onDialog(answerer, [&](TFormEmployeesProp *dialog) {
            dialog->PageControl->setCurrentWidget(dialog->tsAudit);
            gridFocused = dialog->focusWidget() == dialog->dgHistory;
            TKDbStyledGrid *grid = dialog->dgHistory;
            shown = visibleRows(grid);
            titles = visibleTitles(grid);
            const QHeaderView *header = grid->horizontalHeader();
            for (int v = 0; v < header->count(); ++v)
                widths << header->sectionSize(header->logicalIndex(v));
            // Refreshed by hand because the states of the two actions are read straight after.
            dialog->UpdateHistoryActions();
            propEnabled = dialog->HistoryProp->isEnabled();
            tuneEnabled = dialog->HistoryGridTune->isEnabled();
            const int statesColumn = grid->DataModel()->ColumnOfField(
                dialog->History->FieldByName(QStringLiteral("states")));
            // Row 1 counts from zero and is history record 2, whose status is the coloured one.
            statusCell = grid->CellParams(1, statesColumn).Background;
            saveShot(dialog, QStringLiteral("employee-dialog-history.png"));
            const QRect cell = grid->visualRect(grid->model()->index(1, 0));
            // The first click of a double click picks the row.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            waitAnswered(answerer);
            dialog->CancelBtn->click();
        });
        // Filled by the second answer while the row dialog is open and compared after both dialogs
        // have closed.
        QString title, record, changed, team, post, status, changer, closeText, closeHint;
        bool okVisible = true, closeFocused = false, editsDisabled = false;
        answerer.enqueue([&](QWidget *modal) {
            auto *row = qobject_cast<TFormHistoryProp *>(modal);
            QTimer::singleShot(0, modal, [&, modal, row] {
                if (!row) {
                    modal->close();
                    return;
                }
                QApplication::setActiveWindow(row);
                title = row->windowTitle();
                okVisible = row->OkBtn->isVisible();
                closeText = row->CancelBtn->text();
                closeHint = row->CancelBtn->toolTip();
                closeFocused = row->focusWidget() == row->CancelBtn;
                record = row->deRecords->text();
                changed = row->deChanged->text();
                team = row->deTeams->text();
                post = row->dePosts->text();
                status = row->deStates->text();
                changer = row->deChanger->text();
                // One flag for two different means: the record number and the changer are
                // disabled, and the number and the category are read-only as well.
                editsDisabled = !row->deRecords->isEnabled() && row->deRecords->isReadOnly()
                    && !row->deChanger->isEnabled() && row->deCats->isReadOnly();
                saveShot(row, QStringLiteral("history-row-dialog.png"));
                row->CancelBtn->click();
            });
        });
        // Queued last, for the employee dialog coming back after the row dialog; waitAnswered in
        // the check above waits for it.
        expectDialogAgain(answerer);
        w->KDbEditor->EditRecord(true);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(gridFocused);
        QCOMPARE(
            titles, QStringList({ "№", "Дата", "Бригада", "Должность", "Категория", "Статус" }));
        // The first row ends with an empty cell, because its status is null. The team is shown by
        // its number, the other dictionaries by name.
        QCOMPARE(shown,
            QStringList({ "1|04.05.2023 08:30:00|2|Водитель|Стажеры|",
                "2|20.11.2023 16:45:10|1|Грузчик|Стажеры|Уволен",
                "3|01.03.2024 10:00:00|1|Грузчик|Рабочие|Работает" }));
        QCOMPARE(widths.mid(0, 1), QList<int>({ 30 }));
        // Skips position 1, the date, whose width is not fixed by this test.
        QCOMPARE(widths.mid(2), QList<int>({ 50, 165, 165, 165 }));
        QVERIFY(propEnabled);
        QVERIFY(!tuneEnabled);
        // The colour is stored as a number with the status in prepare and converted the same way
        // here.
        QCOMPARE(statusCell, StyleColorToQColor(12632256));

        QCOMPARE(title, QStringLiteral("История: просмотр"));
        QVERIFY(!okVisible);
        QCOMPARE(closeText, QStringLiteral("Закрыть"));
        QCOMPARE(closeHint, QStringLiteral("Закрыть окно"));
        QVERIFY(closeFocused);
        QVERIFY(editsDisabled);
        // The second row as inserted, with the changer given by the name of user 50 and not by the
        // id.
        QCOMPARE(QStringList({ record, changed, team, post, status, changer }),
            QStringList({ "2", "20.11.2023 16:45:10", "1", "Грузчик", "Уволен", "кадровик" }));
    }

    // A new employee's history is empty and its page hidden; the lists offer the frequent
    // values of their columns.
    void listsOfferTheFrequentValues()
    {
        QVERIFY(prepare(1));
        auto w = openRegister();
        QVERIFY(w);
        ModalAnswerer answerer;
        QStringList citizens, docTypes;
        int historyRows = -1;
        onDialog(answerer, [&](TFormEmployeesProp *dialog) {
            for (int i = 0; i < dialog->deCitizens->count(); ++i)
                citizens << dialog->deCitizens->itemText(i);
            for (int i = 0; i < dialog->deDocType->count(); ++i)
                docTypes << dialog->deDocType->itemText(i);
            // A closed dataset gives -1, so it is told apart from an open one without rows, which
            // is what a new employee should have.
            historyRows = dialog->History->Active() ? dialog->History->RecordCount() : -1;
            dialog->CancelBtn->click();
        });
        // False, because the dialog was cancelled.
        QVERIFY(!w->KDbEditor->InsertRecord(0));
        QVERIFY(answerer.waitDone());
        // "РФ" occurs twice and "Беларусь" once, so the more frequent value comes first although
        // it is later in the alphabet.
        QCOMPARE(citizens, QStringList({ "РФ", "Беларусь" }));
        // Employee 3 has no document type, and the null adds no empty entry to the list.
        QCOMPARE(docTypes, QStringList({ "Паспорт" }));
        QCOMPARE(historyRows, 0);
        // The cancelled insert has left the three prepared employees and nothing more.
        QCOMPARE(rows(connection(), QStringLiteral("SELECT Count(*) FROM employees")),
            QStringList({ "3" }));
    }
};

KADRIX_DB_TEST_MAIN(TestEmployeesProp)
#include "tst_employeesprop.moc"
