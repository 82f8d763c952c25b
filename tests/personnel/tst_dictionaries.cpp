// The dictionaries of posts, categories and statuses: rights by the signed-in user's role,
// cloning, the marking of a new status, and the windows' columns and info panel.

#include "PersonnelTestKit.h"

#include "FormCats.h"
#include "FormCatsProp.h"
#include "FormDbEditor.h"
#include "FormPosts.h"
#include "FormStates.h"
#include "FormStatesProp.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KField.h"
#include "SqlHelpers.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>

using KTest::ModalAnswerer;

namespace {

// The same constant goes into the stored hash and into the keys typed in the sign-in dialog, so
// the two cannot drift apart. Its Cyrillic letters take non-ASCII text through both.
const QString kPassword = QStringLiteral("Пароль-123");

// One row of a table as "a|b|c", null as "<null>".
QString row(TKConnection *connection, const QString &sql)
{
    // Reads the record the query stands on after opening, so a result of several rows shows just
    // the first. No row gives an empty string, which callers must tell apart from a real value; a
    // NULL column gives "<null>", which cannot be mistaken for empty text.
    TKQuery *q = OpenQuery(connection, sql, 30);
    QStringList cells;
    if (!q->IsEmpty())
        for (TKField *f : q->Fields())
            cells << (f->IsNull() ? QStringLiteral("<null>") : f->AsString());
    // The values are copied into strings by now, so the query and its fields can go.
    FreeQuery(q);
    return cells.join(u'|');
}

// Creates the window, shows it and loads its data. The returned pointer owns the window; a failed
// load returns null, so the caller has to check it before use. The cast is unchecked and relies on
// FinishFormCreation handing back the window it was given.
template <class Window> std::unique_ptr<Window> openWindow()
{
    std::unique_ptr<Window> w(static_cast<Window *>(FinishFormCreation(new Window(nullptr))));
    w->show();
    if (!w->LoadData())
        return nullptr;
    // Called by hand so that the enabled states match the loaded record and the role at once,
    // instead of whenever the program would next refresh them.
    w->UpdateActions();
    return w;
}

// Runs the check on the dialog once it is shown, then closes it with OK or Cancel.
void answerDialog(ModalAnswerer &answerer, bool ok, std::function<void(QDialog *)> check)
{
    // The answer must be queued before the dialog is opened, because the opening call does not
    // return until the dialog closes. ok and check are captured by value since they run after this
    // function has returned; whatever check itself refers to must live until waitDone().
    answerer.enqueue([ok, check](QWidget *modal) {
        auto *dialog = qobject_cast<TDialogTemplate *>(modal);
        // The zero timer puts the check into the dialog's own event loop, after it is shown. With
        // the dialog as its context, the timer is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, modal, [dialog, ok, check] {
            if (!dialog)
                return;
            // The check runs before the click because the click closes the dialog and its widgets
            // can no longer be examined. An empty function is allowed and means just click.
            if (check)
                check(dialog);
            (ok ? dialog->OkBtn : dialog->CancelBtn)->click();
        });
    });
}

// Pictures are written only when the environment variable names a folder, so an ordinary run
// leaves no files. A later picture with the same name replaces the earlier one.
void saveShot(QWidget *w, const QString &name)
{
    const QString folder = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        w->grab().save(QDir(folder).filePath(name));
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so each row has a database of its own.
// A test calls prepare(role) first, then opens a window with openWindow(), queues its dialog
// answers and only then triggers the action that opens the dialog.
class TestDictionaries : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after m_db and so destroyed before it: the connection inside must close while its
    // database still exists.
    std::unique_ptr<KTest::SignedInData> m_data;

    // A fresh database with one post, one category and one status, signed in with the role.
    bool prepare(int role)
    {
        // The old connection goes before the database it uses is replaced on the next line.
        m_data.reset();
        m_db = std::make_unique<KTest::TestDatabase>();
        if (!m_db->isValid())
            return false;
        m_data = std::make_unique<KTest::SignedInData>();
        if (!m_data->open(*m_db, true))
            return false;
        TKConnection *c = m_data->Connection();
        m_data->addUser(50, QStringLiteral("tester"), role, kPassword);
        // The doubled quotes store the notes as цех 'А', so cloning this record also shows that
        // apostrophes survive the copy.
        ExecCommand(c,
            QStringLiteral(
                "INSERT INTO posts (id, name, notes) VALUES (1, 'Слесарь', 'цех ''А''')"),
            30);
        // The hidden flag and the three formats differ from the -1 that an unmarked entry holds,
        // so a clone that fell back to unmarked formats would not match.
        ExecCommand(c,
            QStringLiteral("INSERT INTO categories (id, name, visible, notes, cell_color, "
                           "font_color, font_style) VALUES (1, 'Рабочие', 0, 'основной состав', "
                           "65535, 255, 5)"),
            30);
        // Mixes a NULL, two unmarked formats (-1) and one real font colour, so a copy has to keep
        // each kind of value apart.
        ExecCommand(c,
            QStringLiteral("INSERT INTO states (id, name, notes, cell_color, font_color, "
                           "font_style) VALUES (1, 'Работает', NULL, -1, 16711680, -1)"),
            30);
        // Sign-in comes last because it also reads the reference tables. Rows a test adds later
        // need a Refresh before a window shows them.
        return m_data->signIn(QStringLiteral("tester"), kPassword);
    }

private Q_SLOTS:
    void init() { ResetWait(); }
    void cleanup()
    {
        m_data.reset();
        m_db.reset();
    }

    void categoryActionsFollowTheRole_data()
    {
        // Roles 0 and 1 may change the dictionaries. Role 2 edits personnel but still gets them
        // read-only, the same as role 3.
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("mayEdit");
        QTest::newRow("0 administrator") << 0 << true;
        QTest::newRow("1 full access") << 1 << true;
        QTest::newRow("2 personnel editing") << 2 << false;
        QTest::newRow("3 view only") << 3 << false;
    }
    void categoryActionsFollowTheRole()
    {
        QFETCH(int, role);
        QFETCH(bool, mayEdit);
        QVERIFY(prepare(role));
        auto w = openWindow<TFormCats>();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Категории"));
        QCOMPARE(w->DataSetInsert->isEnabled(), mayEdit);
        QCOMPARE(w->DataSetCopy->isEnabled(), mayEdit);
        QCOMPARE(w->DataSetDelete->isEnabled(), mayEdit);
        // Editing stays enabled without the right, because the same action opens the record for
        // viewing.
        QVERIFY(w->DataSetEdit->isEnabled());

        // "Свойства" opens the record, editable only with the right.
        ModalAnswerer answerer;
        // Each variable starts at the opposite of what is expected. For role 0 okVisible starts
        // false and nameReadOnly starts true, so a check that did not run fails the comparisons
        // below instead of passing by luck.
        bool okVisible = !mayEdit, nameReadOnly = mayEdit, visibleEnabled = !mayEdit,
             cellBoxEnabled = !mayEdit, cellBoxChecked = false;
        QString title;
        answerDialog(answerer, false, [&](QDialog *d) {
            auto *dialog = qobject_cast<TFormCatsProp *>(d);
            if (!dialog)
                return;
            // The states are copied out here because the dialog is closed right after this check.
            // isVisible() in particular is meaningful only while the dialog is on screen.
            title = dialog->windowTitle();
            okVisible = dialog->OkBtn->isVisible();
            nameReadOnly = dialog->deName->isReadOnly();
            visibleEnabled = dialog->deVisible->isEnabled() && dialog->deVisible->CanEdit();
            cellBoxEnabled = dialog->CellColorCheckBox->isEnabled();
            cellBoxChecked = dialog->CellColorCheckBox->isChecked();
            saveShot(dialog, QStringLiteral("category-dialog-role%1.png").arg(role));
        });
        w->ExecuteAction(w->DataSetEdit);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        // An empty title means the dialog was not a TFormCatsProp and nothing was read from it.
        QVERIFY(!title.isEmpty());
        QCOMPARE(okVisible, mayEdit);
        QCOMPARE(nameReadOnly, !mayEdit);
        QCOMPARE(visibleEnabled, mayEdit);
        QCOMPARE(cellBoxEnabled, mayEdit);
        // The prepared category has cell colour 65535, not -1, so its box is checked whatever the
        // role.
        QVERIFY(cellBoxChecked);
        QCOMPARE(w->DataSet()->State(), TDataSetState::dsBrowse);
        saveShot(w.get(), QStringLiteral("categories-window.png"));
    }

    // Given one record, cloning it with OK stores a second record with the copied fields.
    void cloningCopiesTheListedFields_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        // These columns are both selected and compared. The id is left out because the copy gets
        // its own.
        QTest::newRow("categories")
            << QStringLiteral("categories")
            << QStringLiteral("name, visible, notes, cell_color, font_color, font_style");
        QTest::newRow("posts") << QStringLiteral("posts") << QStringLiteral("name, notes");
        QTest::newRow("states") << QStringLiteral(
            "states") << QStringLiteral("name, notes, cell_color, font_color, font_style");
    }
    void cloningCopiesTheListedFields()
    {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QVERIFY(prepare(0));
        // One base pointer serves the three window classes; QObject's virtual destructor makes
        // deleting through it correct.
        std::unique_ptr<TDictionaryWindow> w;
        if (table == QLatin1String("categories"))
            w = openWindow<TFormCats>();
        else if (table == QLatin1String("posts"))
            w = openWindow<TFormPosts>();
        else
            w = openWindow<TFormStates>();
        QVERIFY(w);
        ModalAnswerer answerer;
        QString dialogClass;
        // The class name is kept as a string because the dialog is gone when it is compared. Posts
        // have no formats and use the general TFormDbEditor.
        answerDialog(
            answerer, true, [&](QDialog *d) { dialogClass = d->metaObject()->className(); });
        QVERIFY(w->KDbEditor->CopyRecord(0, true));
        QVERIFY(answerer.waitDone());
        QCOMPARE(dialogClass,
            QString::fromLatin1(table == QLatin1String("categories") ? "TFormCatsProp"
                    : table == QLatin1String("posts")                ? "TFormDbEditor"
                                                                     : "TFormStatesProp"));
        TKConnection *c = m_data->Connection();
        // The table holds one record with id 1, so the copy is expected at id 2. For states both
        // rows read "Работает|<null>|-1|16711680|-1".
        const QString original
            = row(c, QStringLiteral("SELECT %1 FROM %2 WHERE id=1").arg(columns, table));
        const QString copy
            = row(c, QStringLiteral("SELECT %1 FROM %2 WHERE id=2").arg(columns, table));
        // Two missing rows would both give an empty string and compare equal, so the original is
        // checked first.
        QVERIFY(!original.isEmpty());
        QCOMPARE(copy, original);
        // The key reservation was given back.
        QCOMPARE(row(c, QStringLiteral("SELECT Count(*) FROM ss_blockids")), QStringLiteral("0"));
    }

    // A new status starts unmarked; the dialog shows the boxes unchecked and stores -1.
    void newStatusStartsUnmarked()
    {
        QVERIFY(prepare(1));
        auto w = openWindow<TFormStates>();
        QVERIFY(w);
        ModalAnswerer answerer;
        // Empty lists do not equal the three expected values, so a dialog of the wrong class fails
        // the test.
        QList<bool> checked;
        QList<bool> enabled;
        answerDialog(answerer, true, [&](QDialog *d) {
            auto *dialog = qobject_cast<TFormStatesProp *>(d);
            if (!dialog)
                return;
            for (QCheckBox *box : { dialog->CellColorCheckBox, dialog->FontColorCheckBox,
                     dialog->FontStyleCheckBox }) {
                checked << box->isChecked();
                enabled << box->isEnabled();
            }
            // Only the name is entered. The boxes stay as the dialog opened them, so the stored -1
            // values come from the program's defaults.
            dialog->deName->setFocus();
            ModalAnswerer::typeText(dialog->deName, QStringLiteral("Уволен"));
        });
        QVERIFY(w->KDbEditor->InsertRecord(0));
        QVERIFY(answerer.waitDone());
        QCOMPARE(checked, QList<bool>({ false, false, false }));
        QCOMPARE(enabled, QList<bool>({ true, true, true }));
        QCOMPARE(row(m_data->Connection(),
                     QStringLiteral("SELECT name, cell_color, font_color, font_style FROM states "
                                    "WHERE id=2")),
            QStringLiteral("Уволен|-1|-1|-1"));
    }

    // Given an entry two employees refer to and one nobody uses, deleting the first is refused
    // with the number of employees, and nothing of it is lost; the unused one goes.
    void entryInUseIsNotDeleted_data()
    {
        // The refusal names the entry by its stored name and counts the two employees inserted by
        // the test; the wording differs by dictionary, so the whole text is compared.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("posts") << QStringLiteral("posts")
                               << QStringLiteral("Должность \"Слесарь\" не может быть удалена: она "
                                                 "указана у работников (записей: 2).");
        QTest::newRow("categories")
            << QStringLiteral("categories")
            << QStringLiteral("Категория \"Рабочие\" не может быть удалена: она указана у "
                              "работников (записей: 2).");
        QTest::newRow("states") << QStringLiteral("states")
                                << QStringLiteral("Статус \"Работает\" не может быть удален: он "
                                                  "указан у работников (записей: 2).");
    }
    void entryInUseIsNotDeleted()
    {
        QFETCH(QString, table);
        QFETCH(QString, refusal);
        QVERIFY(prepare(0));
        TKConnection *c = m_data->Connection();
        // The employees below refer to this team, so it has to exist before them.
        ExecCommand(c,
            QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Бригада 01')"),
            30);
        // Each employee refers to entry 1 of all three dictionaries, so the same data serves the
        // three rows. arg() replaces both places of %1: id 2 is named 'Работник 2'.
        for (int id : { 1, 2 })
            ExecCommand(c,
                QStringLiteral(
                    "INSERT INTO employees (id, id_teams, fio, birthday, id_categories, "
                    "id_posts, id_states) VALUES (%1, 1, 'Работник %1', '1980-01-01', 1, "
                    "1, 1)")
                    .arg(id),
                30);
        // The unused entry sorts after the one in use (the dictionaries are ordered by id).
        ExecCommand(
            c, QStringLiteral("INSERT INTO %1 (id, name) VALUES (2, 'Лишний')").arg(table), 30);
        std::unique_ptr<TDictionaryWindow> w;
        if (table == QLatin1String("categories"))
            w = openWindow<TFormCats>();
        else if (table == QLatin1String("posts"))
            w = openWindow<TFormPosts>();
        else
            w = openWindow<TFormStates>();
        QVERIFY(w);
        w->DataSet()->Refresh(); // the data module read the table at sign-in
        QCOMPARE(w->DataSet()->RecordCount(), 2);

        // Selects a record with a real click. visualRect() is in viewport coordinates, so the
        // click goes to the viewport; the actions are then refreshed for the newly current record.
        const auto clickRow = [&w](int rowNumber) {
            QApplication::setActiveWindow(w.get());
            const QRect rect = w->DbGrid->visualRect(w->DbGrid->model()->index(rowNumber, 0));
            QTest::mouseClick(w->DbGrid->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
            w->UpdateActions();
        };
        const auto count = [c, &table](int id) {
            return row(
                c, QStringLiteral("SELECT Count(*) FROM %1 WHERE id = %2").arg(table).arg(id));
        };

        // Must exist before the deletion, since the refusal is expected as a recorded report and
        // not as another dialog.
        KTest::ReportRecorder reports;
        clickRow(0);
        QCOMPARE(w->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger(), 1);
        QVERIFY(w->DataSetDelete->isEnabled());
        {
            // The block gives each deletion its own answerer, so an unused Yes from one cannot
            // answer the other. The question is still asked for the entry in use; the refusal
            // comes after it.
            ModalAnswerer answerer;
            answerer.press(QMessageBox::Yes);
            w->ExecuteAction(w->DataSetDelete);
            QVERIFY(answerer.waitDone());
            QCOMPARE(answerer.unexpectedCount(), 0);
        }
        QCOMPARE(count(1), QStringLiteral("1"));
        QCOMPARE(row(c, QStringLiteral("SELECT Count(*) FROM employees")), QStringLiteral("2"));
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().first().Description, QStringLiteral("Ошибка удаления записи!"));
        QCOMPARE(reports.all().first().ExceptMessage, refusal);
        QCOMPARE(w->DataSet()->RecordCount(), 2);

        // Clears the refusal of the first entry, so the zero at the end speaks for the second
        // deletion alone.
        reports.clear();
        clickRow(1);
        QCOMPARE(w->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger(), 2);
        {
            ModalAnswerer answerer;
            answerer.press(QMessageBox::Yes);
            w->ExecuteAction(w->DataSetDelete);
            QVERIFY(answerer.waitDone());
            QCOMPARE(answerer.unexpectedCount(), 0);
        }
        QCOMPARE(count(2), QStringLiteral("0"));
        QCOMPARE(reports.count(), 0);
    }

    // The grid shows the listed columns at their widths, the flag as "+"/"-".
    void categoriesGridShowsItsColumns()
    {
        QVERIFY(prepare(3));
        auto w = openWindow<TFormCats>();
        QVERIFY(w);
        QAbstractItemModel *model = w->DbGrid->model();
        QCOMPARE(model->columnCount(), 3);
        // The category was stored with visible 0, which the grid shows as "-".
        QCOMPARE(
            KTest::modelRows(model), QStringList { QStringLiteral("Рабочие|-|основной состав") });
        QCOMPARE(w->DbGrid->columnWidth(0), 300);
        QCOMPARE(w->DbGrid->columnWidth(1), 100);
        QCOMPARE(w->DbGrid->columnWidth(2), 1500);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Видимый"));
        const auto *id = w->InfoPanel->findChild<TKDbText *>(QStringLiteral("dtId"));
        QVERIFY(id);
        QCOMPARE(id->FieldText(), QStringLiteral("1"));
        QVERIFY(id->alignment() & Qt::AlignHCenter);
        // Refreshing keeps the widths, also one the user dragged.
        QVERIFY(KTest::DragHeaderEdge(w->DbGrid->horizontalHeader(), 0, 60));
        w->ExecuteAction(w->Refresh);
        // The first column was dragged by 60, so 300 + 60 = 360 has to survive the refresh; the
        // untouched third column keeps 1500.
        QCOMPARE(w->DbGrid->columnWidth(0), 360);
        QCOMPARE(w->DbGrid->columnWidth(2), 1500);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Видимый"));
    }
};

KADRIX_DB_TEST_MAIN(TestDictionaries)
#include "tst_dictionaries.moc"
