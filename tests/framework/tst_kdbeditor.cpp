// The record editor over a real table in a window with a grid: the order of its events for every
// operation, new keys and their reservations, rights and blocked records, soft deletion, runs
// over the grid's selection with the progress window and the reactions to a failing record, log
// messages, operation tags, and the entry points of export and statistics.

#include "AppHelpers.h"
#include "DataSetModel.h"
#include "DbTestKit.h"
#include "DialogTemplate.h"
#include "FormAbout.h"
#include "FormProgress.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbSelection.h"
#include "KDbSettings.h"
#include "KField.h"
#include "KStatusBar.h"
#include "SysUtils.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

using KTest::Backend;

// Registers the enum with QVariant so that addColumn<TOpenMode>() and QFETCH can carry it through
// the table of openMode_data(). The reaction enum below is registered for
// errorInThirdOfFive_data() in the same way.
Q_DECLARE_METATYPE(TOpenMode)
Q_DECLARE_METATYPE(TMultiExcept)

namespace {

// Serves both as the seed of the item table and as the expected state after an operation, so its
// layout must match what rows() builds: id, name, owner and blocked joined by colons, rows joined
// by spaces. The names here must hold neither a space nor a colon, because createTables() splits
// on both. The fifth row has an empty owner, which is stored as NULL.
const QString kBaseRows
    = QStringLiteral("1:Первая:1:0 2:Вторая:1:0 3:Третья:2:0 4:Четвертая:2:0 5:Пятая::0");
// Expected wording when one record is to be deleted. A run over several picked rows asks with a
// different text that holds their number, which runOverSelection() spells out itself.
const QString kDeleteQuestion = QStringLiteral("Удалить выделенную запись?");
// Expected wording of the question that the meQuery reaction asks after a failing record; Yes
// stops the run and No lets it go on, as errorInThirdOfFive() shows.
const QString kErrorQuestion
    = QStringLiteral("Во время обработки данных произошла ошибка. Прервать выполнение операции?");

// A new record counts as being edited just like an existing one, so the dialog is writable for
// both states and read-only in the others.
bool isEditing(const TKDataSet *ds)
{
    return ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
}

} // namespace

// The dialog of a record: one line for its name. It shows the record it is bound to, read-only
// and without OK unless the record is being edited, and writes the line back on OK.
class TItemDialog : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TItemDialog(QWidget *parent)
        : TDialogTemplate(parent)
    {
        setObjectName(QStringLiteral("TItemDialog"));
        auto *layout = new QVBoxLayout(ClientArea());
        auto *label = new QLabel(QStringLiteral("Наименование:"), ClientArea());
        Name = new QLineEdit(ClientArea());
        Name->setObjectName(QStringLiteral("edName"));
        label->setBuddy(Name);
        layout->addWidget(label);
        layout->addWidget(Name);
        resize(360, 130);
    }

    // Has to run when the dataset is already in its final state for the dialog, since read-only
    // and the OK button are decided here once from that state. The OnBeforeShowEditor handler of
    // the fixture calls it just before the dialog is shown.
    void Bind(TKDataSet *dataSet)
    {
        m_dataSet = dataSet;
        Name->setText(dataSet->FieldByName(QStringLiteral("name"))->AsString());
        Name->setReadOnly(!isEditing(dataSet));
        OkBtn->setVisible(isEditing(dataSet));
    }

    // The state is tested again here, so accepting a dialog that only views a record writes
    // nothing to the dataset. The null test covers a dialog that was never bound. The result is
    // always true, so this dialog does not hold back its own closing.
    bool CheckDialogValues() override
    {
        if (m_dataSet && isEditing(m_dataSet))
            m_dataSet->FieldByName(QStringLiteral("name"))->SetAsString(Name->text());
        return true;
    }

    QLineEdit *Name = nullptr; // owned by the dialog

private:
    TKDataSet *m_dataSet = nullptr; // not owned
};

// Builds a complete register window for each test: a fresh database, an open table, a grid with
// its selection and the editor, with handlers that write each event into m_events. A test queues
// the replies to modal windows first, because the operation does not return while a dialog is
// open, then runs the operation and compares events, log texts, error reports and the rows read
// back from the database. checkSettled() closes most tests by proving that no state was left
// behind.
class TestKDbEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Shared by the table, the editor's handlers and the direct SQL of the tests. It must outlive
    // the window, whose table uses it, and be closed before the database goes; cleanup() keeps
    // that order.
    std::unique_ptr<TKConnection> m_conn;
    // Collects the error reports of a test, so that a failure can be checked by its description,
    // message and exception class.
    std::unique_ptr<KTest::ReportRecorder> m_reports;
    // Holds the queue of replies to modal windows and remembers what was shown. A reply left in
    // the queue or a window without a reply makes checkSettled() fail.
    std::unique_ptr<KTest::ModalAnswerer> m_answers;
    // Root of the ownership tree: resetting it deletes the status bar, the form, the table, the
    // grid and the editor through their Qt parents.
    std::unique_ptr<QMainWindow> m_main;
    QWidget *m_form = nullptr; // owned by m_main
    TKStatusBar *m_status = nullptr; // owned by m_main
    TKTable *m_table = nullptr; // owned by m_form
    QTableView *m_view = nullptr; // owned by m_form
    TKDataSetModel *m_model = nullptr; // owned by m_form
    TKDbGridSelection *m_selection = nullptr; // owned by m_view
    TKDbExportEditor *m_editor = nullptr; // owned by m_form

    // Only the handlers of attachEvents() and a few handlers of the tests write here. When a test
    // replaces a handler, that event no longer appears unless the new handler notes it itself.
    QStringList m_events; // what the editor raised, in order
    QStringList m_logTexts; // what reached OnSaveToLog, as "tag|text"
    // Holds the numeric values of TEditMode. The value -1, which rights() puts in for its first
    // row, matches no mode and so refuses nothing.
    QSet<int> m_denied; // modes the rights handler refuses
    // Filled by answerDialog() at the moment the dialog is up and judged later in checkSettled(),
    // because an hour-glass over an open dialog can no longer be seen once the operation has
    // ended.
    QList<bool> m_dialogIdle; // for each dialog shown: the busy counter was zero then

    // Runs on the same connection as the editor, so a handler that calls it while a record is
    // being saved or deleted writes inside the editor's transaction.
    // dependentRowsCommitWithTheRecord() and refusedDeletionRestoresWhatWentBefore() rely on this.
    void exec(const QString &sql) { m_conn->Execute(sql, 30); }

    // Returns the first column of the first row. There is no test for an empty result, so the
    // query must yield a row, as the COUNT(*) queries of the callers do.
    QVariant scalar(const QString &sql)
    {
        TKQuery q;
        q.SetConnection(m_conn.get());
        q.SetSQL(sql);
        q.Open();
        // The value is taken into a QVariant of its own before the query is closed.
        const QVariant v = q.Field(0)->AsVariant();
        q.Close();
        return v;
    }

    // The table's rows as "id:name:owner:blocked", read from the database.
    QString rows()
    {
        // A separate query leaves the cursor and the edit state of m_table alone, and shows what
        // was really stored and not what the dataset holds in memory.
        TKQuery q;
        q.SetConnection(m_conn.get());
        // The order by key makes the text repeatable and lets blockedRecord() find the second
        // record as the second part of it.
        q.SetSQL(QStringLiteral("SELECT id, name, owner_id, blocked FROM item ORDER BY id"));
        q.Open();
        QStringList list;
        for (q.First(); !q.Eof(); q.Next()) {
            // Passing the four values to one arg() call replaces the markers in a single pass, so
            // a percent sign inside a name is not taken for a marker. A NULL owner gives an empty
            // part, as in "5:Пятая::0", and blocked is brought to 1 or 0 whichever column type the
            // backend uses.
            list << QStringLiteral("%1:%2:%3:%4")
                        .arg(q.Field(0)->AsString(), q.Field(1)->AsString(), q.Field(2)->AsString(),
                            q.Field(3)->AsInteger() ? QStringLiteral("1") : QStringLiteral("0"));
        }
        q.Close();
        return list.join(QLatin1Char(' '));
    }

    // A reservation is a row that lives from GetNewKey to FreeNewKey: cancelledInsertReleasesKey()
    // sees 1 while the dialog is open, and checkSettled() demands 0 afterwards.
    int reservations()
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ss_blockids")).toInt();
    }

    QString statusText() const { return m_status->simpleText(); }

    void createTables()
    {
        const bool pg = KTest::currentBackend() == Backend::PostgreSQL;
        // PostgreSQL accepts neither 0 as the default of a BOOLEAN column nor an assignment of the
        // integer 1 to it. An integer domain limited to 0 and 1 lets the tests use the same SQL on
        // every backend. It must be created before the item table that uses it.
        if (pg)
            exec(QStringLiteral("CREATE DOMAIN bool01 AS INTEGER CHECK (VALUE IN (0, 1))"));
        // The primary key over name and id keeps one key of a table from being reserved twice. The
        // other columns may stay NULL, which lets failuresReleaseKeyAndCancel() insert a
        // reservation with just these two.
        exec(QStringLiteral("CREATE TABLE ss_blockids (name VARCHAR(64) NOT NULL, "
                            "id INTEGER NOT NULL, reserved_at TIMESTAMP, workstation VARCHAR(128), "
                            "session VARCHAR(64), PRIMARY KEY (name, id))"));
        // Gives the owners 1 and 2 their names for the lookup field of copiedFields(). Other tests
        // count on these keys as well: in dependentRowsCommitWithTheRecord() an insert with key 1
        // must fail and one with key 3 must succeed.
        exec(QStringLiteral("CREATE TABLE grp (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(32))"));
        exec(QStringLiteral("INSERT INTO grp (id, name) VALUES (1, 'Группа 1')"));
        exec(QStringLiteral("INSERT INTO grp (id, name) VALUES (2, 'Группа 2')"));
        // The default of blocked matters twice: the seed rows below leave the column out, and so
        // do records whose values come from the dialog or from CopiedFields. The placeholder takes
        // the domain on PostgreSQL and BOOLEAN elsewhere.
        exec(QStringLiteral("CREATE TABLE item (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(64), owner_id INTEGER, blocked %1 NOT NULL DEFAULT 0, "
                            "note VARCHAR(64))")
                 .arg(pg ? QStringLiteral("bool01") : QStringLiteral("BOOLEAN")));
        const QStringList names = kBaseRows.split(QLatin1Char(' '));
        for (const QString &row : names) {
            // For "5:Пятая::0" the parts are 5, Пятая, an empty text and 0. The empty third part
            // becomes a null QVariant and so a NULL owner; the fourth part is not read, since the
            // column default already gives 0.
            const QStringList p = row.split(QLatin1Char(':'));
            // Values go in as parameters, so the names need no quoting.
            m_conn->Execute(
                QStringLiteral("INSERT INTO item (id, name, owner_id) VALUES (?, ?, ?)"), 30,
                { p[0].toInt(), p[1], p[2].isEmpty() ? QVariant() : QVariant(p[2].toInt()) });
        }
    }

    // The window of a register: the grid over the table and the editor, answered as the window
    // templates answer it; every event is written down.
    void createWindow()
    {
        m_main = std::make_unique<QMainWindow>();
        m_status = new TKStatusBar(m_main.get());
        m_status->setObjectName(QStringLiteral("StatusBar"));
        m_main->setStatusBar(m_status);
        // The registration is global, so cleanup() takes it back before the window is destroyed.
        SetMainForm(m_main.get());

        m_form = new QWidget(m_main.get());
        // This caption is the default description of the edited object: it returns in the dialog's
        // caption, in the log texts and as the caption of the Excel export.
        m_form->setWindowTitle(QStringLiteral("Тестовый справочник"));
        // Differs from the dataset's tag of 10 on purpose of comparison: a log text beginning with
        // "7|" took its tag from the window, one beginning with "10|" from the dataset.
        m_form->setProperty("Tag", 7);
        m_main->setCentralWidget(m_form);
        auto *layout = new QVBoxLayout(m_form);

        m_table = new TKTable(m_form);
        // The object name of the dataset is the editor's default object name. It is the name under
        // which keys are reserved and the "[item]" in the log texts.
        m_table->setObjectName(QStringLiteral("item"));
        m_table->SetConnection(m_conn.get());
        m_table->SetTableName(QStringLiteral("item"));
        // With the order fixed by id, record numbers follow the keys, which selectKeys() and the
        // expected walking orders of the runs build on.
        m_table->SetIndexFieldNames(QStringLiteral("id"));
        m_table->SetTag(10);
        m_table->Open();

        m_view = new QTableView(m_form);
        m_model = new TKDataSetModel(m_table, m_form);
        m_view->setModel(m_model);
        // The view is its parent, so the selection disappears together with the view;
        // gridSelection() uses that to see the editor forget its grid.
        m_selection = new TKDbGridSelection(m_view);
        layout->addWidget(m_view);

        m_editor = new TKDbExportEditor(m_form);
        m_editor->setObjectName(QStringLiteral("KDbEditor"));
        m_editor->SetDataSet(m_table);
        m_editor->SetKeyFieldName(QStringLiteral("id"));
        m_editor->SetOwnerFieldName(QStringLiteral("owner_id"));
        // Logging is off by default; without this switch neither the log message events nor
        // SaveToLog would appear in the expected sequences.
        m_editor->SetLogEnable(true);
        m_editor->SetDbGrid(m_selection);
        attachEvents();

        m_main->resize(640, 400);
        m_main->show();
        // Rows are picked with real mouse clicks at the positions the view reports, so the window
        // must be on the screen and laid out before a test starts.
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    }

    // Connects a noting handler to the editor's events; apart from the dialog class, the dialog's
    // binding, the keys, the rights and the log texts, the handlers change nothing, so the
    // editor's defaults stay in force. A test may replace one of them afterwards, which also ends
    // its notes in m_events.
    void attachEvents()
    {
        TKDbExportEditor *e = m_editor;
        // Writes the mode as its number: 0 view, 1 insert, 2 import, 3 edit, 4 move, 5 modify, 6
        // delete, so posting an edited record is noted as "BeforePost(3)". The handlers copy this
        // lambda, because they live longer than this function.
        const auto note = [this](const QString &name, TEditMode mode) {
            m_events << QStringLiteral("%1(%2)").arg(name).arg(int(mode));
        };
        e->OnGetEditorClass = [this](TKDbCustomEditor *, TEditorClass &cls) {
            m_events << QStringLiteral("GetEditorClass");
            // Only the class is handed over; the editor creates the dialog itself. Leaving it
            // unset is the case that missingEditorClass() tests.
            cls = EditorClassOf<TItemDialog>();
        };
        e->OnBeforeProcessRecord = [note](TKDbCustomEditor *, TEditMode m, int, bool &) {
            note(QStringLiteral("BeforeProcessRecord"), m);
        };
        e->OnAfterProcessRecord = [note](TKDbCustomEditor *, TEditMode m, int, bool &) {
            note(QStringLiteral("AfterProcessRecord"), m);
        };
        e->OnBeforeCalcel = [note](TKDbCustomEditor *, TEditMode m, int, bool &) {
            note(QStringLiteral("BeforeCalcel"), m);
        };
        e->OnAfterCalcel = [note](TKDbCustomEditor *, TEditMode m, int, bool &) {
            note(QStringLiteral("AfterCalcel"), m);
        };
        // As the grid windows do: the dialog is captioned and bound to the edited dataset.
        e->OnBeforeShowEditor
            = [note](TKDbCustomEditor *sender, QDialog *editor, TEditMode m, int, bool &) {
                  note(QStringLiteral("BeforeShowEditor"), m);
                  // The caption is the object's description and the dataset's state in lower case,
                  // for example "Тестовый справочник: просмотр". It therefore shows which state
                  // the editor had put the dataset in when the dialog came up.
                  editor->setWindowTitle(QStringLiteral("%1: %2").arg(
                      sender->GetObjectDesc(m), DataSetStateName(sender->DataSet()).toLower()));
                  // The cast gives null for a dialog of another class, which then only gets its
                  // caption.
                  if (auto *dialog = qobject_cast<TItemDialog *>(editor))
                      dialog->Bind(sender->DataSet());
              };
        e->OnBeforeFreeEditor = [note](TKDbCustomEditor *, QDialog *, TEditMode m, int, bool &) {
            note(QStringLiteral("BeforeFreeEditor"), m);
        };
        e->OnGetNewKey = [this](TKDbCustomEditor *sender, int &value) {
            m_events << QStringLiteral("GetNewKey");
            // The key is reserved under the object name for viewing. OnFreeNewKey must ask for the
            // name with the same mode, or it would try to release a reservation under another
            // name.
            value = GetNewId(m_conn.get(), sender->GetObjectName(etView), sender->KeyFieldName());
        };
        e->OnFreeNewKey = [this](TKDbCustomEditor *sender, int &value) {
            m_events << QStringLiteral("FreeNewKey");
            // Raised after a saved record as well as after a cancelled or failed one: once the row
            // exists it holds the key itself, and otherwise the key becomes free for the next
            // record.
            FreeNewId(m_conn.get(), sender->GetObjectName(etView), value);
        };
        e->OnCreateNewRecord = [note](TKDbCustomEditor *, TEditMode m, int, bool &) {
            note(QStringLiteral("CreateNewRecord"), m);
        };
        e->OnCreateSetDefault = [note](TKDbCustomEditor *, TEditMode m, int, bool &) {
            note(QStringLiteral("CreateSetDefault"), m);
        };
        e->OnCopyRecord = [this](TKDbCustomEditor *, TCopyBuffer &) {
            m_events << QStringLiteral("CopyRecord");
        };
        // Although it pastes nothing, the mere presence of this handler counts as a way to paste.
        // copiedFields() and copyNeedsSomethingToPaste() remove it to see the effect of
        // CopiedFields alone.
        e->OnPasteRecord = [this](TKDbCustomEditor *, TCopyBuffer &) {
            m_events << QStringLiteral("PasteRecord");
        };
        e->OnMoveRecord = [note](TKDbCustomEditor *, TEditMode m, int, bool &) {
            note(QStringLiteral("MoveRecord"), m);
        };
        e->OnBeforePost
            = [note](TKDbCustomEditor *, QDialog *, const TRecordData *, const TRecordData *,
                  TEditMode m, int, bool &) { note(QStringLiteral("BeforePost"), m); };
        e->OnAfterPost
            = [note](TKDbCustomEditor *, QDialog *, const TRecordData *, const TRecordData *,
                  TEditMode m, int, bool &) { note(QStringLiteral("AfterPost"), m); };
        e->OnAfterPostLogged
            = [note](TKDbCustomEditor *, QDialog *, const TRecordData *, const TRecordData *,
                  TEditMode m, int, bool &) { note(QStringLiteral("AfterPostLogged"), m); };
        // Leaves the text untouched, so the tests see the editor's own question.
        e->OnDeleteQuery
            = [this](TKDbCustomEditor *, QString &) { m_events << QStringLiteral("DeleteQuery"); };
        e->OnBeforeDelete
            = [note](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode m, int,
                  bool &) { note(QStringLiteral("BeforeDelete"), m); };
        e->OnAfterDelete
            = [note](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode m, int,
                  bool &) { note(QStringLiteral("AfterDelete"), m); };
        e->OnAfterDeleteLogged
            = [note](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode m, int,
                  bool &) { note(QStringLiteral("AfterDeleteLogged"), m); };
        // The three message events leave the text as the editor composed it; logMessages() checks
        // that text and then replaces the handlers with one that empties it.
        e->OnGetInsertLogMsg
            = [note](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode m, int,
                  QString &) { note(QStringLiteral("GetInsertLogMsg"), m); };
        e->OnGetChangeLogMsg
            = [note](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode m, int,
                  QString &) { note(QStringLiteral("GetChangeLogMsg"), m); };
        e->OnGetDeleteLogMsg
            = [note](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode m, int,
                  QString &) { note(QStringLiteral("GetDeleteLogMsg"), m); };
        e->OnSaveToLog = [this](TKDbCustomEditor *, int tag, const QString &text) {
            m_events << QStringLiteral("SaveToLog");
            // Both values go into one arg() call, so a percent sign in the logged text cannot be
            // mistaken for a marker.
            m_logTexts << QStringLiteral("%1|%2").arg(QString::number(tag), text);
        };
        // Notes the question before answering it, so a refused right appears in m_events too. The
        // answer is only ever changed to false; otherwise the value the editor passed in stays.
        e->OnGetEditRights = [this, note](TKDbEditor *, TEditMode m, bool &enable) {
            note(QStringLiteral("GetEditRights"), m);
            if (m_denied.contains(int(m)))
                enable = false;
        };
        e->OnBeforeProcessRecords
            = [this](TKDbEditor *) { m_events << QStringLiteral("BeforeProcessRecords"); };
        e->OnAfterProcessRecords
            = [this](TKDbEditor *) { m_events << QStringLiteral("AfterProcessRecords"); };
    }

    // Answers the record's dialog: types the name (when given) and closes with OK or Cancel.
    void answerDialog(bool ok, const QString &typed = QString())
    {
        // Puts the reply in the queue and returns at once; the lambda runs later, when the
        // operation opens its dialog. It must therefore be called before the operation, and ok and
        // typed are captured by value.
        m_answers->enqueue([this, ok, typed](QWidget *modal) {
            // Idle means both that the busy counter is zero and that no override cursor is set.
            // The result is only stored here and tested in checkSettled().
            m_dialogIdle << (IsNotWait() && !QApplication::overrideCursor());
            auto *dialog = qobject_cast<TItemDialog *>(modal);
            QVERIFY2(dialog, "the record's dialog was expected");
            // A null text means that the name is left as it is, which gives an OK without a
            // change. That is why the test is isNull() and not isEmpty().
            if (!typed.isNull()) {
                dialog->Name->clear();
                KTest::ModalAnswerer::typeText(dialog->Name, typed);
            }
            (ok ? dialog->OkBtn : dialog->CancelBtn)->click();
        });
    }

    // Ctrl+click on a grid row (multi-select mode), as the user picks rows.
    void ctrlClickRow(int row)
    {
        // visualRect() answers in the coordinates of the viewport, so the click is sent to the
        // viewport and not to the view itself.
        const QRect r = m_view->visualRect(m_model->index(row, 1));
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }

    // Picks the rows of these keys with the mouse.
    void selectKeys(const QList<int> &keys)
    {
        // Has to come before the clicks, since picking several rows is only possible in this mode.
        m_editor->SetMultiSelect(true);
        for (int key : keys) {
            // Locating the key moves the cursor and so gives the row: record numbers start at 1
            // and model rows at 0, so key 4 of the base rows is record 4 and row 3. The cursor
            // stays on the last key of the list.
            QVERIFY(m_editor->LocateKey(key));
            ctrlClickRow(m_table->RecNo() - 1);
        }
        // Confirms that the clicks arrived and that the list held no key twice.
        QCOMPARE(m_selection->SelectedCount(), keys.size());
    }

    // A message box is listed by its text and a dialog without a text by its class name, so one
    // list can show the questions, the dialogs and the summaries in the order they came.
    QStringList seenTexts() const
    {
        QStringList texts;
        for (const auto &s : m_answers->seen())
            texts << (s.text.isEmpty() ? s.className : s.text);
        return texts;
    }

    // Turns the operation names of the data tables into calls of the editor. The result is the
    // editor's own, and for runs over records it does not say that each record succeeded: deleting
    // a blocked record still gives true.
    bool runOperation(const QString &op)
    {
        // An owner of 0 means that none is given: the expected new row is "6:Новая::0", with an
        // empty owner.
        if (op == QLatin1String("insert"))
            return m_editor->InsertRecord(0);
        if (op == QLatin1String("edit"))
            return m_editor->EditRecord(true);
        // The second argument decides whether the copy is shown in the dialog before it is saved;
        // "copy silently" passes false and so needs no reply in the queue.
        if (op == QLatin1String("copy"))
            return m_editor->CopyRecord(0, true);
        if (op == QLatin1String("copy silently"))
            return m_editor->CopyRecord(0, false);
        if (op == QLatin1String("delete"))
            return m_editor->DeleteRecords(true);
        // The argument is the new owner, so record 1 goes from "1:Первая:1" to "1:Первая:2".
        if (op == QLatin1String("move"))
            return m_editor->MoveRecords(2);
        // The owner is 2 and the text "Импорт" is the source value, which the editor passes on to
        // the fill step. The step writes it to the name, giving the new row "6:Импорт:2:0".
        if (op == QLatin1String("import"))
            return m_editor->ImportRecord(
                2, QStringLiteral("Импорт"), QString(),
                [this](QObject *, TKDbEditor *sender, const QVariant &source, bool &) {
                    m_events << QStringLiteral("Fill");
                    sender->DataSet()
                        ->FieldByName(QStringLiteral("name"))
                        ->SetAsString(source.toString());
                },
                nullptr);
        // Two layers work together here: ProcessSelected() walks the selection and calls the first
        // lambda for a record, which hands the value to ModifyRecord(). The last lambda is the
        // test that decides whether a record is processed or skipped.
        if (op == QLatin1String("modify"))
            return m_editor->ProcessSelected(
                QStringLiteral("Групповое"), QStringLiteral("Сохранение данных..."), true, true,
                true,
                [this](TKDbEditor *sender, const QVariant &data, bool &complete) {
                    // The outcome of the single record is passed back to the run, which needs it
                    // for its summary.
                    complete = sender->ModifyRecord(
                        data, QString(),
                        [this](QObject *, TKDbEditor *ed, const QVariant &value, bool &) {
                            m_events << QStringLiteral("Modify");
                            ed->DataSet()
                                ->FieldByName(QStringLiteral("name"))
                                ->SetAsString(value.toString());
                        },
                        nullptr);
                },
                [](TKDbEditor *sender, bool &allowed) { allowed = sender->CanModify(true); });
        // Ends the program, so a misspelt name in a data table cannot pass as an operation that
        // returned false. The return below only satisfies the function's type.
        qFatal("unknown operation");
        return false;
    }

    // Nothing may be left over by an operation: no edit state, no reservation, no busy counter.
    void checkSettled()
    {
        // Called at the end of a test, when the operation has returned and replies should be used
        // up. It needs an open table, and it must stay a void function, because the test macros
        // leave it with a plain return.
        QCOMPARE(m_table->State(), TDataSetState::dsBrowse);
        // A counter above zero would make the next operation refuse to start, as
        // busyRefusesToStart() shows.
        QCOMPARE(WaitCount(), 0);
        QCOMPARE(reservations(), 0);
        QVERIFY(!ProgressShown());
        // Reading through std::as_const keeps the loop from detaching the list.
        for (bool idle : std::as_const(m_dialogIdle))
            QVERIFY2(idle, "a dialog was shown under the hour-glass");
        // A reply that is still queued means that a window the test expected was not shown; the
        // next check finds the opposite case, a window nobody expected.
        QCOMPARE(m_answers->pending(), 0);
        QCOMPARE(m_answers->unexpectedCount(), 0);
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init() before each row of a data table, so a test starts with the base
        // rows whatever the one before it did.
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // The tables must exist before createWindow(), which opens the item table at once.
        createTables();
        m_reports = std::make_unique<KTest::ReportRecorder>();
        m_answers = std::make_unique<KTest::ModalAnswerer>();
        createWindow();
        // Emptied last, so that notes made while the window was being built or by the previous
        // test do not count as events of the operation under test.
        m_events.clear();
        m_logTexts.clear();
        m_denied.clear();
        m_dialogIdle.clear();
    }

    void cleanup()
    {
        // Called after failed tests too, so a progress window left open by an interrupted run is
        // closed here before its surroundings are destroyed.
        if (ProgressShown())
            CloseProgress();
        // The tools are registered for the whole program and their lambdas refer to local
        // variables of the test that set them, so they must not stay registered after that test.
        SetKDbEditorTools({});
        m_answers.reset();
        // The global pointer is cleared before the window it refers to is deleted.
        SetMainForm(nullptr);
        // The order matters: the window takes the table with it while the connection is still
        // open, then the connection is closed, and the database goes last.
        m_main.reset();
        m_reports.reset();
        m_conn.reset();
        m_db.reset();
        // The busy counter is global as well; a test that failed between StartWait() and
        // StopWait() must not leave the next one busy.
        ResetWait();
    }

    // Creates an editor with no parent, dataset or grid, so the values are those of the
    // constructor and the answers are those for a missing dataset.
    void defaults()
    {
        TKDbExportEditor e;
        QVERIFY(e.CheckTags());
        QVERIFY(e.KeyFieldName().isEmpty());
        QVERIFY(e.BlockFieldName().isEmpty());
        QVERIFY(e.BlockValue());
        QVERIFY(e.OwnerFieldName().isEmpty());
        QVERIFY(e.CopiedFields().isEmpty());
        QVERIFY(e.ObjectName().isEmpty());
        QVERIFY(e.ObjectDesc().isEmpty());
        QVERIFY(!e.LogEnable());
        QVERIFY(e.NewRecordAppend());
        QCOMPARE(e.OpenMode(), omAuto);
        QVERIFY(!e.EditBlockedRecords());
        QVERIFY(e.MoveBlockedRecords());
        QVERIFY(e.StatisticFields().isEmpty());
        QVERIFY(!e.AutoEdit());
        QVERIFY(e.Enabled());
        QVERIFY(e.ShowProgressOnMP());
        QCOMPARE(e.ShowQueryOnErrorMP(), meQuery);
        QCOMPARE(e.ShowQueryOnErrorSP(), meStop);
        QVERIFY(e.ClearSelectionAfterProcess());
        QVERIFY(!e.DbGrid());
        QVERIFY(e.ExcelCopyright().isEmpty());
        QVERIFY(e.ExcelComments().isEmpty());
        // Without a dataset the count is -1, which differs from the 0 that insertOnEmptyDataset()
        // expects for an open table without rows.
        QCOMPARE(e.GetSelectedCount(), -1);
        QVERIFY(!e.DataSetActive());
        QVERIFY(!e.CanInsert(true));
        // These numbers are part of the expected event names, so changing the order of the enum
        // would change the sequences in eventSequence_data().
        QCOMPARE(int(etView), 0);
        QCOMPARE(int(etDelete), 6);
        // A flag is the bit at the mode's number: move is 4 and gives 0x10, modify is 5 and gives
        // 0x20, together 0x30.
        QCOMPARE(etFlag(etMove) | etFlag(etModify), TEditModes(0x30));
        QVERIFY(etInSet(etFlag(etInsert) | etFlag(etImport), etImport));
        QVERIFY(!etInSet(etFlag(etInsert), etEdit));
    }

    void eventSequence_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("answer"); // "ok:<name>", "cancel", "yes" or empty
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("rowsAfter");

        // Splits one text into event names, so that a sequence can be written over several lines.
        // Empty parts are skipped, since blanks at the joints of the literals must not produce an
        // event without a name.
        const auto list = [](const char *text) {
            return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        // The right is asked before the dialog class, and the key is taken only after
        // BeforeProcessRecord. FreeNewKey follows the logged post, when the row itself holds the
        // key. The highest base key is 5, so the new one is 6.
        QTest::newRow("insert, OK")
            << "insert"
            << ""
            << "ok:Новая" << true
            << list("GetEditRights(1) GetEditorClass BeforeProcessRecord(1) GetNewKey "
                    "CreateNewRecord(1) CreateSetDefault(1) BeforeShowEditor(1) BeforePost(1) "
                    "AfterPost(1) GetInsertLogMsg(1) SaveToLog AfterPostLogged(1) FreeNewKey "
                    "BeforeFreeEditor(1) AfterProcessRecord(1)")
            << kBaseRows + " 6:Новая::0";
        // Same beginning as the saved insert, but the post and log events give way to
        // BeforeCalcel. The key is still released and both closing events still come.
        QTest::newRow("insert, Cancel")
            << "insert"
            << ""
            << "cancel" << false
            << list("GetEditRights(1) GetEditorClass BeforeProcessRecord(1) GetNewKey "
                    "CreateNewRecord(1) CreateSetDefault(1) BeforeShowEditor(1) "
                    "BeforeCalcel(1) FreeNewKey BeforeFreeEditor(1) AfterProcessRecord(1)")
            << kBaseRows;
        // An existing record needs no key, so the key and creation events are missing here.
        QTest::newRow("edit, OK")
            << "edit"
            << ""
            << "ok:Изменена" << true
            << list("GetEditRights(3) GetEditorClass BeforeProcessRecord(3) "
                    "BeforeShowEditor(3) BeforePost(3) AfterPost(3) GetChangeLogMsg(3) "
                    "SaveToLog AfterPostLogged(3) BeforeFreeEditor(3) AfterProcessRecord(3)")
            << QString(kBaseRows).replace("1:Первая", "1:Изменена");
        QTest::newRow("edit, Cancel")
            << "edit"
            << ""
            << "cancel" << false
            << list("GetEditRights(3) GetEditorClass BeforeProcessRecord(3) "
                    "BeforeShowEditor(3) BeforeCalcel(3) BeforeFreeEditor(3) "
                    "AfterProcessRecord(3)")
            << kBaseRows;
        // Refusing the edit right does not stop the operation: only mode 3 is asked, then the
        // record is opened for viewing and the remaining events carry mode 0.
        QTest::newRow("view without the edit right")
            << "edit"
            << "deny edit"
            << "cancel" << false
            << list("GetEditRights(3) GetEditorClass BeforeProcessRecord(0) "
                    "BeforeShowEditor(0) BeforeCalcel(0) BeforeFreeEditor(0) "
                    "AfterProcessRecord(0)")
            << kBaseRows;
        // CopyRecord comes before the new record is made, while the source is still the current
        // one, and PasteRecord stands where an insert has CreateSetDefault. The owner 1 is taken
        // over by the copy; the name is what was typed in the dialog.
        QTest::newRow("copy, OK")
            << "copy"
            << ""
            << "ok:Копия" << true
            << list("GetEditRights(1) GetEditorClass CopyRecord BeforeProcessRecord(1) "
                    "GetNewKey CreateNewRecord(1) PasteRecord BeforeShowEditor(1) "
                    "BeforePost(1) AfterPost(1) GetInsertLogMsg(1) SaveToLog "
                    "AfterPostLogged(1) FreeNewKey BeforeFreeEditor(1) "
                    "AfterProcessRecord(1)")
            << kBaseRows + " 6:Копия:1:0";
        // Without a dialog neither the class event nor the two events around the dialog are
        // raised, and the name keeps its copied value.
        QTest::newRow("copy without the dialog")
            << "copy silently"
            << ""
            << "" << true
            << list("GetEditRights(1) CopyRecord BeforeProcessRecord(1) GetNewKey "
                    "CreateNewRecord(1) PasteRecord BeforePost(1) AfterPost(1) "
                    "GetInsertLogMsg(1) SaveToLog AfterPostLogged(1) FreeNewKey "
                    "AfterProcessRecord(1)")
            << kBaseRows + " 6:Первая:1:0";
        // The question comes before the run begins, and the right is asked for the record inside
        // the run.
        QTest::newRow("delete")
            << "delete"
            << ""
            << "yes" << true
            << list("DeleteQuery BeforeProcessRecords GetEditRights(6) BeforeDelete(6) "
                    "AfterDelete(6) GetDeleteLogMsg(6) SaveToLog AfterDeleteLogged(6) "
                    "AfterProcessRecord(6) AfterProcessRecords")
            << QString(kBaseRows).remove("1:Первая:1:0 ");
        // With a block field the row is updated and not removed, which adds BeforeProcessRecord
        // between BeforeDelete and AfterDelete. The log event is still the one for a deletion, and
        // the row ends as "1:Первая:1:1".
        QTest::newRow("soft delete")
            << "delete"
            << "block field"
            << "yes" << true
            << list("DeleteQuery BeforeProcessRecords GetEditRights(6) BeforeDelete(6) "
                    "BeforeProcessRecord(6) AfterDelete(6) GetDeleteLogMsg(6) SaveToLog "
                    "AfterDeleteLogged(6) AfterProcessRecord(6) AfterProcessRecords")
            << QString(kBaseRows).replace("1:Первая:1:0", "1:Первая:1:1");
        // After No the run does not begin: not even BeforeProcessRecords or the rights question is
        // raised.
        QTest::newRow("delete, No") << "delete"
                                    << ""
                                    << "no" << false << list("DeleteQuery") << kBaseRows;
        // A move is a post, so it has the post events and the log message of a change, inside the
        // two events that frame a run.
        QTest::newRow("move")
            << "move"
            << ""
            << "" << true
            << list("BeforeProcessRecords GetEditRights(4) BeforeProcessRecord(4) "
                    "MoveRecord(4) BeforePost(4) AfterPost(4) GetChangeLogMsg(4) SaveToLog "
                    "AfterPostLogged(4) AfterProcessRecord(4) AfterProcessRecords")
            << QString(kBaseRows).replace("1:Первая:1", "1:Первая:2");
        // An import makes one new record without a dialog: it takes and releases a key like an
        // insert, and no run events frame it.
        QTest::newRow("import")
            << "import"
            << ""
            << "" << true
            << list("GetEditRights(2) BeforeProcessRecord(2) GetNewKey CreateNewRecord(2) "
                    "CreateSetDefault(1) Fill BeforePost(2) AfterPost(2) GetInsertLogMsg(2) "
                    "SaveToLog AfterPostLogged(2) FreeNewKey AfterProcessRecord(2)")
            << kBaseRows + " 6:Импорт:2:0";
        QTest::newRow("modify")
            << "modify"
            << ""
            << "" << true
            << list("BeforeProcessRecords GetEditRights(5) BeforeProcessRecord(5) Modify "
                    "BeforePost(5) AfterPost(5) GetChangeLogMsg(5) SaveToLog "
                    "AfterPostLogged(5) AfterProcessRecord(5) AfterProcessRecords")
            << QString(kBaseRows).replace("1:Первая", "1:Групповое");
    }

    // Given the first record current, when an operation runs, then its events come in the
    // fixed order and the table holds what the operation did.
    void eventSequence()
    {
        QFETCH(QString, operation);
        QFETCH(QString, setup);
        QFETCH(QString, answer);
        QFETCH(bool, result);
        QFETCH(QStringList, events);
        QFETCH(QString, rowsAfter);

        // Set for every row of the table, but only the two copy operations depend on it: the name
        // and the owner are carried over.
        m_editor->SetCopiedFields(QStringLiteral("name;owner_id"));
        if (setup == QLatin1String("deny edit"))
            m_denied << etEdit;
        if (setup == QLatin1String("block field"))
            m_editor->SetBlockFieldName(QStringLiteral("blocked"));
        // The expected rows describe what happens to record 1, so the cursor must be there when
        // the operation starts.
        m_table->First();
        // The first three characters are the prefix "ok:", so "ok:Новая" types "Новая". An empty
        // answer queues nothing, for operations that open no window.
        if (answer.startsWith(QLatin1String("ok:")))
            answerDialog(true, answer.mid(3));
        else if (answer == QLatin1String("cancel"))
            answerDialog(false);
        else if (answer == QLatin1String("yes"))
            m_answers->press(QMessageBox::Yes);
        else if (answer == QLatin1String("no"))
            m_answers->press(QMessageBox::No);

        QCOMPARE(runOperation(operation), result);
        QCOMPARE(m_events, events);
        QCOMPARE(rows(), rowsAfter);
        // No error may have been reported, not even for the cancelled operations.
        QCOMPARE(m_reports->descriptions(), QStringList());
        checkSettled();
    }

    // Given a new record's dialog open, the key is reserved; when it is cancelled, no row and no
    // reservation remain, and the next new record gets the same key.
    void cancelledInsertReleasesKey()
    {
        // The value -1 would remain if the dialog had not been shown, and the comparison with 1
        // would then fail.
        int reservedDuringDialog = -1;
        // A reply of its own is used in place of answerDialog(), since the reservation must be
        // counted while the dialog is still open.
        m_answers->enqueue([&](QWidget *modal) {
            reservedDuringDialog = reservations();
            qobject_cast<QDialog *>(modal)->reject();
        });
        QVERIFY(!m_editor->InsertRecord(0));
        QCOMPARE(reservedDuringDialog, 1);
        QCOMPARE(rows(), kBaseRows);
        // The base rows show that nothing was stored; the record count shows that the dataset has
        // dropped its new record too.
        QCOMPARE(m_table->RecordCount(), 5);
        checkSettled();

        answerDialog(true, QStringLiteral("Шестая"));
        QVERIFY(m_editor->InsertRecord(0));
        QCOMPARE(rows(), kBaseRows + " 6:Шестая::0");
        // The cursor must stand on the new record after the save, with the same key 6 that the
        // cancelled attempt had reserved and given back.
        QCOMPARE(m_table->FieldByName(QStringLiteral("id"))->AsInteger(), 6);
        checkSettled();
    }

    // Given an empty table, a new record can be made (the first key is 1), but there is nothing
    // to view, copy or delete.
    void insertOnEmptyDataset()
    {
        exec(QStringLiteral("DELETE FROM item"));
        // The rows were removed past the dataset, which learns of it only by being refreshed.
        m_table->Refresh();
        QVERIFY(m_table->IsEmpty());
        QCOMPARE(m_editor->GetSelectedCount(), 0);
        QVERIFY(m_editor->CanInsert(true));
        QVERIFY(!m_editor->CanEdit(true));
        QVERIFY(!m_editor->CanOpen(true));

        answerDialog(true, QStringLiteral("Единственная"));
        QVERIFY(m_editor->InsertRecord(0));
        QCOMPARE(rows(), QStringLiteral("1:Единственная::0"));
        checkSettled();
    }

    void operationsNeedARecord_data()
    {
        // Insert and import are not in this table, because they make a record and do not need one.
        QTest::addColumn<QString>("operation");
        QTest::newRow("edit") << "edit";
        QTest::newRow("copy") << "copy";
        QTest::newRow("copy silently") << "copy silently";
        QTest::newRow("delete") << "delete";
        QTest::newRow("move") << "move";
        QTest::newRow("modify") << "modify";
    }

    // Given an empty table, the operations on an existing record do nothing: no event, no
    // question, no dialog.
    void operationsNeedARecord()
    {
        QFETCH(QString, operation);
        exec(QStringLiteral("DELETE FROM item"));
        m_table->Refresh();
        // Gives the copy something to take over, so that it is the missing record that stops it.
        m_editor->SetCopiedFields(QStringLiteral("name"));
        QVERIFY(!runOperation(operation));
        QCOMPARE(m_events, QStringList());
        QVERIFY(m_answers->seen().isEmpty());
        QCOMPARE(rows(), QString());
        checkSettled();
    }

    // While another operation holds the busy counter, opening operations refuse to start.
    void busyRefusesToStart()
    {
        // Stands for another operation that is still running. The counter is lowered again before
        // checkSettled(), which demands zero.
        StartWait();
        QVERIFY(!m_editor->InsertRecord(0));
        QVERIFY(!m_editor->EditRecord(true));
        QVERIFY(!m_editor->CopyRecord(0, true));
        StopWait();
        QCOMPARE(m_events, QStringList());
        QVERIFY(m_answers->seen().isEmpty());
        checkSettled();
    }

    // A closed dataset is a misuse: the editor's own error, before anything changes.
    void closedDataSetRaises()
    {
        m_table->Close();
        bool raised = false;
        try {
            // Caught by hand because the text is compared as well; the next call needs only the
            // type and uses the macro.
            m_editor->InsertRecord(0);
        } catch (const EKDbEditorError &e) {
            raised = true;
            QCOMPARE(e.message(), QStringLiteral("KDbEditor: Свойство DataSet не определено!"));
        }
        QVERIFY(raised);
        QVERIFY_THROWS_EXCEPTION(EKDbEditorError, m_editor->DeleteRecords(false));
        QCOMPARE(m_events, QStringList());
        // checkSettled() cannot be used here, since it expects the table to be open and in the
        // browse state.
        QCOMPARE(WaitCount(), 0);
    }

    // Without a dialog class the operation reports it and leaves nothing behind.
    void missingEditorClass()
    {
        // Leaves the class as it was passed in, so the editor finds none to create a dialog from.
        m_editor->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &) {};
        QVERIFY(!m_editor->InsertRecord(0));
        QCOMPARE(m_reports->descriptions(), QStringList { "Ошибка добавления записи!" });
        QCOMPARE(m_reports->all().first().ExceptMessage,
            QStringLiteral("KDbEditor: Не найден класс формы-редактора записи!\n"
                           "Смотри обработчик события OnGetEditorClass."));
        QCOMPARE(m_reports->all().first().ExceptClass, QStringLiteral("EKDbEditorError"));
        QCOMPARE(rows(), kBaseRows);
        // The closing event is raised even though the operation failed early, and the line after
        // it proves that it failed before a key was taken.
        QCOMPARE(m_events.last(), QStringLiteral("AfterProcessRecord(1)"));
        QVERIFY(!m_events.contains(QStringLiteral("GetNewKey")));
        checkSettled();

        // Descriptions add up over the operations, so the first report must go before the second
        // operation is checked.
        m_reports->clear();
        m_table->First();
        QVERIFY(!m_editor->EditRecord(true));
        QCOMPARE(m_reports->descriptions(), QStringList { "Ошибка редактирования записи!" });
        checkSettled();
    }

    void failuresReleaseKeyAndCancel_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("reports");
        // a silent abort from the before-post handler: cancelled, nothing reported
        QTest::newRow("abort before post") << "abort" << QStringList();
        // the key already exists: the database refuses the post
        QTest::newRow("taken key") << "taken key" << QStringList { "Ошибка добавления записи!" };
        // an error of a handler in the middle of the steps
        QTest::newRow("handler error")
            << "handler error" << QStringList { "Ошибка добавления записи!" };
    }

    // Whatever goes wrong after the key was taken, the key is released and the record cancelled.
    void failuresReleaseKeyAndCancel()
    {
        QFETCH(QString, failure);
        QFETCH(QStringList, reports);
        if (failure == QLatin1String("abort")) {
            m_editor->OnBeforePost = [](TKDbCustomEditor *, QDialog *, const TRecordData *,
                                         const TRecordData *, TEditMode, int, bool &) {
                throw EAbort(QStringLiteral("Operation aborted"));
            };
        } else if (failure == QLatin1String("taken key")) {
            // Key 3 already belongs to a row, so the post breaks the primary key. The reservation
            // is written by hand because GetNewId() is bypassed, and it gives the release step a
            // real row to remove, which checkSettled() then finds gone.
            m_editor->OnGetNewKey = [this](TKDbCustomEditor *, int &value) {
                m_events << QStringLiteral("GetNewKey");
                value = 3;
                exec(QStringLiteral("INSERT INTO ss_blockids (name, id) VALUES ('item', 3)"));
            };
        } else {
            // Raised while the new record is being set up, after the key was taken and before the
            // dialog would open.
            m_editor->OnCreateSetDefault = [](TKDbCustomEditor *, TEditMode, int, bool &) {
                throw EDataSetError(QStringLiteral("Поле \"note\" не найдено"));
            };
        }
        // The error from the defaults comes before the dialog, so a reply queued for that case
        // would be left over.
        if (failure != QLatin1String("handler error"))
            answerDialog(true, QStringLiteral("Новая"));
        // Stays null unless a second dialog appears, which is expected for the taken key alone.
        QString offeredAgain;
        if (failure == QLatin1String("taken key")) {
            // the refused save offers the dialog again with what was typed; it is cancelled
            m_answers->enqueue([&offeredAgain](QWidget *modal) {
                auto *dialog = qobject_cast<TItemDialog *>(modal);
                QVERIFY2(dialog, "the record's dialog was expected again");
                offeredAgain = dialog->Name->text();
                dialog->CancelBtn->click();
            });
        }
        QVERIFY(!m_editor->InsertRecord(0));
        // The replies must have run to their end before the text they captured is compared.
        QVERIFY(m_answers->waitDone());
        QCOMPARE(offeredAgain,
            failure == QLatin1String("taken key") ? QStringLiteral("Новая") : QString());
        QCOMPARE(m_reports->descriptions(), reports);
        QCOMPARE(m_reports->visibleCount(), reports.size());
        QCOMPARE(rows(), kBaseRows);
        // Proof that the key was given back in the three cases: the reservation count alone could
        // also be zero if none had been made.
        QVERIFY(m_events.contains(QStringLiteral("FreeNewKey")));
        QCOMPARE(m_events.last(), QStringLiteral("AfterProcessRecord(1)"));
        QCOMPARE(m_table->RecordCount(), 5);
        checkSettled();
    }

    // A handler that stops the operation before the dialog keeps the dialog away and the busy
    // counter balanced.
    void stoppedBeforeTheDialog()
    {
        // Setting complete to false is how a handler stops an operation without an error: the
        // record is cancelled and nothing is reported.
        m_editor->OnCreateNewRecord
            = [](TKDbCustomEditor *, TEditMode, int, bool &complete) { complete = false; };
        QVERIFY(!m_editor->InsertRecord(0));
        QVERIFY(m_answers->seen().isEmpty());
        QVERIFY(m_events.contains(QStringLiteral("BeforeCalcel(1)")));
        QCOMPARE(rows(), kBaseRows);
        checkSettled();

        m_events.clear();
        // Removes the first obstacle, so that the second half reaches OnBeforeShowEditor and is
        // stopped there, this time with an existing record.
        m_editor->OnCreateNewRecord = {};
        m_editor->OnBeforeShowEditor = [](TKDbCustomEditor *, QDialog *, TEditMode, int,
                                           bool &complete) { complete = false; };
        m_table->First();
        QVERIFY(!m_editor->EditRecord(true));
        QVERIFY(m_answers->seen().isEmpty());
        QCOMPARE(rows(), kBaseRows);
        checkSettled();
    }

    void openMode_data()
    {
        QTest::addColumn<TOpenMode>("openMode");
        QTest::addColumn<bool>("allowEdit");
        QTest::addColumn<QString>("denied"); // "edit", "view" or empty
        QTest::addColumn<int>("mode"); // the mode the dialog opened in; -1: not opened
        // With omAuto the dialog is for editing when the caller allows it and the right is given;
        // the next two rows take away one condition at a time and fall back to viewing.
        QTest::newRow("auto") << omAuto << true << "" << int(etEdit);
        QTest::newRow("auto, edit not allowed") << omAuto << false << "" << int(etView);
        QTest::newRow("auto, no edit right") << omAuto << true << "edit" << int(etView);
        QTest::newRow("view") << omView << true << "" << int(etView);
        QTest::newRow("edit") << omEdit << true << "" << int(etEdit);
        QTest::newRow("check") << omCheck << true << "" << int(etEdit);
        // With omCheck a missing view right keeps the record closed, where omAuto would still show
        // it.
        QTest::newRow("check, no view right") << omCheck << true << "view" << -1;
    }

    // The open mode, the caller's permission and the rights decide between viewing and
    // editing; a record opened for viewing is read-only and cannot be saved.
    void openMode()
    {
        QFETCH(TOpenMode, openMode);
        QFETCH(bool, allowEdit);
        QFETCH(QString, denied);
        QFETCH(int, mode);
        m_editor->SetOpenMode(openMode);
        if (denied == QLatin1String("edit"))
            m_denied << etEdit;
        if (denied == QLatin1String("view"))
            m_denied << etView;
        m_table->First();

        // These two start with the values of an editable dialog, so for a viewed record the
        // comparison succeeds only if the reply really read the dialog.
        bool readOnly = false;
        bool okVisible = true;
        QString caption;
        // A reply is queued only where a dialog is expected; otherwise it would stay pending and
        // checkSettled() would fail.
        if (mode >= 0) {
            m_answers->enqueue([&](QWidget *modal) {
                auto *dialog = qobject_cast<TItemDialog *>(modal);
                readOnly = dialog->Name->isReadOnly();
                okVisible = dialog->OkBtn->isVisible();
                caption = dialog->windowTitle();
                // Closing through accept() and not through the OK button leaves this text unsaved
                // in the editing cases as well, which is why the base rows are expected for the
                // whole table.
                dialog->Name->setText(QStringLiteral("Другая"));
                // OK of a viewed record saves nothing even when it is reached
                dialog->accept();
            });
        }
        const bool done = m_editor->EditRecord(allowEdit);
        // Accepting a viewed record also counts as done, although nothing was posted; cancelling
        // it gives false, as eventSequence() shows.
        QCOMPARE(done, mode >= 0);
        if (mode < 0) {
            QVERIFY(m_answers->seen().isEmpty());
        } else {
            QVERIFY(m_events.contains(QStringLiteral("BeforeShowEditor(%1)").arg(mode)));
            QCOMPARE(readOnly, mode == etView);
            QCOMPARE(okVisible, mode == etEdit);
            QCOMPARE(caption,
                mode == etView ? QStringLiteral("Тестовый справочник: просмотр")
                               : QStringLiteral("Тестовый справочник: "
                                                "редактирование"));
        }
        QCOMPARE(rows(), kBaseRows);
        // only an edited record is posted (unchanged here: OK came without typing)
        QCOMPARE(m_events.contains(QStringLiteral("BeforePost(3)")), mode == etEdit);
        QVERIFY(!m_events.contains(QStringLiteral("BeforePost(0)")));
        checkSettled();
    }

    void blockedRecord_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("rowAfter");
        QTest::newRow("edit") << "edit"
                              << "" << false << "2:Вторая:1:1";
        QTest::newRow("edit, blocked records editable")
            << "edit"
            << "EditBlockedRecords" << true << "2:Правка:1:1";
        QTest::newRow("modify") << "modify"
                                << "" << false << "2:Вторая:1:1";
        QTest::newRow("delete") << "delete"
                                << "" << false << "2:Вторая:1:1";
        QTest::newRow("move") << "move"
                              << "" << true << "2:Вторая:2:1";
        // Blocked records may be moved by default, so this row has to switch that off to see the
        // record skipped.
        QTest::newRow("move, blocked records stay")
            << "move"
            << "no MoveBlockedRecords" << false << "2:Вторая:1:1";
        // with BlockValue false a record holding 0 is the blocked one
        QTest::newRow("delete, BlockValue false") << "delete"
                                                  << "BlockValue false" << true << "2:Вторая:1:0";
    }

    // Given the second record blocked (blocked = 1), the rights tests refuse what a blocked
    // record may not undergo, and the operations leave it as it is.
    void blockedRecord()
    {
        QFETCH(QString, operation);
        QFETCH(QString, option);
        QFETCH(bool, allowed);
        QFETCH(QString, rowAfter);
        exec(QStringLiteral("UPDATE item SET blocked = 1 WHERE id = 2"));
        // The update went past the dataset, so without this the current record would still show
        // the old value.
        m_table->Refresh();
        m_editor->SetBlockFieldName(QStringLiteral("blocked"));
        m_editor->SetEditBlockedRecords(option == QLatin1String("EditBlockedRecords"));
        m_editor->SetMoveBlockedRecords(option != QLatin1String("no MoveBlockedRecords"));
        // Says which value marks a record as blocked. With false, record 2 holding 1 is an
        // ordinary record, and deleting it writes 0 into the field: it ends as "2:Вторая:1:0".
        m_editor->SetBlockValue(option != QLatin1String("BlockValue false"));
        QVERIFY(m_editor->LocateKey(2));
        QCOMPARE(m_editor->RecordBlocked(), option != QLatin1String("BlockValue false"));

        bool can = false;
        // Asks only the test that belongs to the operation; its answer must agree with what the
        // operation does further down.
        if (operation == QLatin1String("edit"))
            can = m_editor->CanEdit(true);
        else if (operation == QLatin1String("modify"))
            can = m_editor->CanModify(true);
        else if (operation == QLatin1String("delete"))
            can = m_editor->CanDelete(true);
        else
            can = m_editor->CanMove(true);
        QCOMPARE(can, allowed);
        // A blocked record stands in the way of neither a new record nor of opening it, whatever
        // the option.
        QVERIFY(m_editor->CanInsert(true));
        QVERIFY(m_editor->CanOpen(true));
        // The tests above have asked for rights and left their notes, which must not mix with the
        // events of the operation.
        m_events.clear();

        // When editing is refused the dialog still opens, but for viewing, and is cancelled. The
        // expected event is then BeforeShowEditor with mode 0 in place of 3.
        if (operation == QLatin1String("edit")) {
            // refused for editing, the record still opens for viewing
            answerDialog(allowed, allowed ? QStringLiteral("Правка") : QString());
            QCOMPARE(m_editor->EditRecord(true), allowed);
            QVERIFY(m_events.contains(
                QStringLiteral("BeforeShowEditor(%1)").arg(allowed ? etEdit : etView)));
        } else if (operation == QLatin1String("delete")) {
            // Called with false, so no question has to be answered.
            QVERIFY(m_editor->DeleteRecords(false));
        } else {
            // A skipped record does not make the run fail: the result is true and only the summary
            // tells the difference, with one processed or one skipped out of 1.
            QCOMPARE(runOperation(operation), true);
        }
        if (operation != QLatin1String("edit")) {
            QCOMPARE(statusText(),
                allowed ? QStringLiteral("Из 1 записей успешно обработано - 1, пропущено - 0.")
                        : QStringLiteral("Из 1 записей успешно обработано - 0, пропущено - 1."));
        }
        QCOMPARE(rows().split(QLatin1Char(' ')).at(1), rowAfter);
        // Holds for the permitted deletion too, because the block field turns it into an update of
        // the row.
        QCOMPARE(m_table->RecordCount(), 5);
        checkSettled();
    }

    void deletion_data()
    {
        QTest::addColumn<QString>("blockField");
        QTest::addColumn<bool>("customDelete");
        QTest::addColumn<QString>("rowsAfter");
        QTest::addColumn<int>("recordsAfter");
        QTest::newRow("removed") << "" << false
                                 << "1:Первая:1:0 2:Вторая:1:0 4:Четвертая:2:0 "
                                    "5:Пятая::0"
                                 << 4;
        QTest::newRow("blocked instead")
            << "blocked" << false << QString(kBaseRows).replace("3:Третья:2:0", "3:Третья:2:1")
            << 5;
        QTest::newRow("by the window's own handler")
            << "blocked" << true << "1:Первая:1:0 2:Вторая:1:0 4:Четвертая:2:0 5:Пятая::0" << 4;
    }

    // A table with a Boolean block field keeps deleted records, marked; without one they are
    // removed; a window's own deletion wins over both, and the dataset is refreshed after it.
    void deletion()
    {
        QFETCH(QString, blockField);
        QFETCH(bool, customDelete);
        QFETCH(QString, rowsAfter);
        QFETCH(int, recordsAfter);
        m_editor->SetBlockFieldName(blockField);
        // Naming a Boolean field of the dataset is enough for records to be blocked; with an empty
        // name the same call must give false.
        QCOMPARE(m_editor->CanBlock(), !blockField.isEmpty());
        if (customDelete) {
            // Deletes the row with its own SQL, although a block field is set in this case: the
            // row must be gone and not merely marked.
            m_editor->OnCustomDelete = [this](TKDbCustomEditor *sender, TEditMode, int, bool &) {
                m_events << QStringLiteral("CustomDelete");
                exec(QStringLiteral("DELETE FROM item WHERE id = %1").arg(sender->GetKeyValue()));
            };
        }
        QVERIFY(m_editor->LocateKey(3));
        QVERIFY(m_editor->DeleteRecords(false));
        QCOMPARE(rows(), rowsAfter);
        // The editor has to refresh the dataset after a deletion made by SQL, or the count would
        // still be 5.
        QCOMPARE(m_table->RecordCount(), recordsAfter);
        QCOMPARE(m_events.contains(QStringLiteral("CustomDelete")), customDelete);
        // The three ways of deleting must write the same log text, exactly once.
        QCOMPARE(m_logTexts.size(), 1);
        QVERIFY(m_logTexts.first().contains(QStringLiteral("Удалена запись: id=\"3\"")));
        checkSettled();
    }

    void runOverSelection_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("rowsAfter");
        // Walking backwards means that removing a row does not shift the rows still to be visited.
        QTest::newRow("delete: last to first") << "delete"
                                               << "4 3 2"
                                               << "1:Первая:1:0 5:Пятая::0";
        QTest::newRow("move: first to last")
            << "move"
            << "2 3 4"
            << "1:Первая:1:0 2:Вторая:2:0 3:Третья:2:0 4:Четвертая:2:0 5:Пятая::0";
    }

    // Given three rows picked in the grid, the run asks once, shows the progress window, walks
    // the rows in its direction, and reports its summary in the status bar and an info box.
    void runOverSelection()
    {
        QFETCH(QString, operation);
        QFETCH(QString, order);
        QFETCH(QString, rowsAfter);
        selectKeys({ 2, 3, 4 });
        QStringList visited;
        // Both flags begin as true and are combined with what each visit sees, so one bad visit is
        // enough to fail. The comparison of the visited keys makes sure that there were visits.
        bool progressSeen = true;
        bool multiRun = true;
        const auto visit = [&](TKDbCustomEditor *sender) {
            visited << QString::number(sender->GetKeyValue());
            // The maximum of the progress window must be the number of picked rows, here 3.
            progressSeen = progressSeen && ProgressShown() && ProgressForm()->maximum() == 3;
            multiRun = multiRun && m_editor->MultiRecordRun();
        };
        // Both handlers are replaced, but an operation raises only one of them: the deletion this
        // one, the move the other.
        m_editor->OnBeforeDelete
            = [&](TKDbCustomEditor *sender, const TRecordData *, const TRecordData *, TEditMode,
                  int, bool &) { visit(sender); };
        m_editor->OnMoveRecord
            = [&](TKDbCustomEditor *sender, TEditMode, int, bool &) { visit(sender); };
        QString statusDuringInfo;
        // Only the deletion asks before it starts, so only there is a first reply needed ahead of
        // the one for the info box.
        if (operation == QLatin1String("delete"))
            m_answers->press(QMessageBox::Yes);
        // Reads the status bar while the info box is still open, to prove that the summary was
        // written there before the box came up.
        m_answers->enqueue([&](QWidget *modal) {
            statusDuringInfo = statusText();
            qobject_cast<QMessageBox *>(modal)->button(QMessageBox::Ok)->click();
        });

        QVERIFY(runOperation(operation));
        const QString summary
            = QStringLiteral("Из 3 записей успешно обработано - 3, пропущено - 0.");
        QStringList expectedBoxes;
        if (operation == QLatin1String("delete"))
            expectedBoxes << QStringLiteral(
                "Удалить все выделенные записи (всего будет удалено 3 записи(ей))?");
        expectedBoxes << summary;
        QCOMPARE(seenTexts(), expectedBoxes);
        QCOMPARE(m_answers->seen().last().title, QStringLiteral("Информация"));
        if (operation == QLatin1String("delete")) {
            QCOMPARE(m_answers->seen().first().title, QStringLiteral("Предупреждение"));
            // No must be the default button, so pressing Enter by mistake deletes nothing.
            QCOMPARE(m_answers->seen().first().defaultButton, QStringLiteral("Нет"));
        }
        QCOMPARE(visited.join(QLatin1Char(' ')), order);
        QVERIFY(progressSeen);
        QVERIFY(multiRun);
        // The flag was seen as true inside the run and must be back to false once it has ended.
        QVERIFY(!m_editor->MultiRecordRun());
        QCOMPARE(statusDuringInfo, summary);
        QCOMPARE(statusText(), summary);
        QCOMPARE(rows(), rowsAfter);
        QCOMPARE(m_selection->SelectedCount(), 0);
        // One log text for each record and none for the run itself.
        QCOMPARE(m_logTexts.size(), 3);
        checkSettled();
    }

    // With exactly one row picked in multi-select mode the question is the single-record one
    // and the summary goes to the status bar only.
    // What belongs to a record (a row of another table) is written in the save's transaction:
    // when it cannot be written, the record is not saved either, and the dialog comes again with
    // what was typed; once it can, a second OK saves both.
    void dependentRowsCommitWithTheRecord()
    {
        QVERIFY(m_table->Locate(QStringLiteral("id"), 2));
        int attempts = 0;
        // Called inside the transaction of the save, before it is committed. An error raised here
        // therefore takes the changed record back as well.
        m_editor->OnBeforeCommit = [&](TKDbCustomEditor *, QDialog *, const TRecordData *,
                                       const TRecordData *, TEditMode mode, int, bool &) {
            QCOMPARE(mode, etEdit);
            // the first attempt hits a taken key, the second a free one
            exec(QStringLiteral("INSERT INTO grp (id, name) VALUES (%1, 'Журнал')")
                     .arg(++attempts == 1 ? 1 : 3));
        };
        answerDialog(true, QStringLiteral("Изменённая"));
        QString offered;
        // The second reply must find the typed text still in the line, and presses OK without
        // typing again.
        m_answers->enqueue([&offered](QWidget *modal) {
            auto *dialog = qobject_cast<TItemDialog *>(modal);
            QVERIFY2(dialog, "the record's dialog was expected again");
            offered = dialog->Name->text();
            QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
        });
        QVERIFY(m_editor->EditRecord(true));
        QVERIFY(m_answers->waitDone());
        QCOMPARE(offered, QStringLiteral("Изменённая"));
        QCOMPARE(attempts, 2);
        // Only the first attempt is reported; the operation as a whole still ends with true.
        QCOMPARE(m_reports->descriptions(), QStringList { "Ошибка редактирования записи!" });
        QCOMPARE(rows(), QString(kBaseRows).replace("2:Вторая", "2:Изменённая"));
        // Two groups from createTables() and the one row of the second attempt make 3; a row left
        // by the failed attempt would be one too many.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM grp")).toInt(), 3);
        QVERIFY(!m_conn->InTransaction());
        checkSettled();
    }

    // Rows removed before the record (its dependants) come back when the record cannot go.
    void refusedDeletionRestoresWhatWentBefore()
    {
        // The foreign key is what makes the database refuse to delete an item that a tag still
        // points to.
        exec(QStringLiteral("CREATE TABLE tag (id INTEGER NOT NULL PRIMARY KEY, item_id INTEGER "
                            "NOT NULL REFERENCES item (id))"));
        exec(QStringLiteral("INSERT INTO tag (id, item_id) VALUES (1, 4), (2, 5)"));
        // tag 1 goes first; item 5 is still referenced by tag 2, so the database refuses it
        m_editor->OnBeforeDelete
            = [this](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode, int,
                  bool &) { exec(QStringLiteral("DELETE FROM tag WHERE id = 1")); };
        // The picked row is item 5, which tag 2 still refers to, while the handler removes tag 1;
        // the deletion is thus sure to fail after other work was done.
        selectKeys({ 5 });
        m_answers->press(QMessageBox::Yes);
        m_editor->DeleteRecords(true);
        QVERIFY(m_answers->waitDone());
        QCOMPARE(m_reports->descriptions(), QStringList { "Ошибка удаления записи!" });
        QCOMPARE(rows(), kBaseRows);
        // Tag 1 is back: its deletion belonged to the same transaction and was undone with it.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tag")).toInt(), 2);
        QVERIFY(!m_conn->InTransaction());
        checkSettled();
    }

    void deleteOneSelectedRow()
    {
        // One picked row is treated like a single record even in multi-select mode: the question
        // is the short one, and as the list of windows holds nothing else, no info box followed.
        selectKeys({ 4 });
        QCOMPARE(m_editor->GetSelectedCount(), 1);
        m_answers->press(QMessageBox::Yes);
        QVERIFY(m_editor->DeleteRecords(true));
        QCOMPARE(seenTexts(), QStringList { kDeleteQuestion });
        QCOMPARE(
            statusText(), QStringLiteral("Из 1 записей успешно обработано - 1, пропущено - 0."));
        QCOMPARE(rows(), QString(kBaseRows).remove("4:Четвертая:2:0 "));
        checkSettled();
    }

    // Cancel in the progress window stops the run before the next record; the rows not reached
    // stay, and stay selected.
    void runCancelledFromProgressWindow()
    {
        // The walk goes 5, 4, 3, 2. Cancel is pressed after the second deletion, so 5 and 4 are
        // gone while 3 and 2 are not reached.
        selectKeys({ 2, 3, 4, 5 });
        int deleted = 0;
        m_editor->OnAfterDelete = [&](TKDbCustomEditor *, const TRecordData *, const TRecordData *,
                                      TEditMode, int, bool &) {
            // The click happens inside the event of the second record, so that record is finished
            // first and the run stops before the next one.
            if (++deleted == 2) {
                auto *cancel = ProgressForm()->findChild<QPushButton *>();
                QVERIFY(cancel);
                QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
                cancel->click();
            }
        };
        m_answers->press(QMessageBox::Yes);
        // Answers the info box, which a cancelled run shows as well.
        m_answers->press(QMessageBox::Ok);
        QVERIFY(m_editor->DeleteRecords(true));
        // The total counts only the records that were reached, so it says 2 although 4 were
        // picked.
        const QString summary
            = QStringLiteral("Из 2 записей успешно обработано - 2, пропущено - 0.");
        QCOMPARE(seenTexts().last(), summary);
        QCOMPARE(statusText(), summary);
        QCOMPARE(rows(), QStringLiteral("1:Первая:1:0 2:Вторая:1:0 3:Третья:2:0"));
        QCOMPARE(m_selection->SelectedCount(), 2);
        // The rows that were not reached stay selected, so the same operation could be started
        // again for them.
        QCOMPARE(m_editor->GetSelectedKeys(), QStringLiteral("2,3"));
        checkSettled();
    }

    void errorInThirdOfFive_data()
    {
        QTest::addColumn<TMultiExcept>("reaction");
        QTest::addColumn<QString>("answer"); // to the question whether to stop
        QTest::addColumn<QString>("rowsAfter");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("selectedAfter");
        // The deletion walks 5, 4, 3, so record 3 is the third. After a stop 5 and 4 are gone and
        // three rows remain; when the run goes on, only record 3 is left.
        const QString stopped = QStringLiteral("1:Первая:1:0 2:Вторая:1:0 3:Третья:2:0");
        const QString continued = QStringLiteral("3:Третья:2:0");
        // The failed record is part of the total but counts neither as processed nor as skipped: 3
        // reached, 2 processed, 0 skipped. Going on gives 5 and 4 in the same way.
        const QString stopSummary
            = QStringLiteral("Из 3 записей успешно обработано - 2, пропущено - 0.");
        const QString goOnSummary
            = QStringLiteral("Из 5 записей успешно обработано - 4, пропущено - 0.");
        // A stopped run leaves rows 1, 2 and 3 selected, the failed one included. A run that
        // reached its end clears the selection, although row 3 still exists.
        QTest::newRow("ask, stop") << meQuery << "yes" << stopped << stopSummary << 3;
        QTest::newRow("ask, go on") << meQuery << "no" << continued << goOnSummary << 0;
        QTest::newRow("stop") << meStop << "" << stopped << stopSummary << 3;
        QTest::newRow("go on") << meContinue << "" << continued << goOnSummary << 0;
    }

    // Given five rows picked and the third one in the walk (id 3) referenced by another table,
    // its deletion fails; the reaction decides whether the run goes on.
    void errorInThirdOfFive()
    {
        QFETCH(TMultiExcept, reaction);
        QFETCH(QString, answer);
        QFETCH(QString, rowsAfter);
        QFETCH(QString, summary);
        QFETCH(int, selectedAfter);
        // The reference is the cause of the failure: the database will not delete item 3 while a
        // row points to it.
        exec(QStringLiteral("CREATE TABLE item_ref (id INTEGER NOT NULL PRIMARY KEY, "
                            "item_id INTEGER REFERENCES item (id))"));
        exec(QStringLiteral("INSERT INTO item_ref (id, item_id) VALUES (1, 3)"));
        m_editor->SetShowQueryOnErrorMP(reaction);
        m_editor->SetMultiSelect(true);
        m_selection->SelectAll();
        QCOMPARE(m_editor->GetSelectedCount(), 5);

        // Replies are queued in the order of the windows: the question before the run, the
        // question about the error where the reaction asks, and the summary.
        m_answers->press(QMessageBox::Yes);
        if (!answer.isEmpty())
            m_answers->press(answer == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No);
        m_answers->press(QMessageBox::Ok);
        QVERIFY(m_editor->DeleteRecords(true));

        QStringList boxes { QStringLiteral("Удалить все выделенные записи (всего будет удалено "
                                           "5 записи(ей))?") };
        if (!answer.isEmpty())
            boxes << kErrorQuestion;
        boxes << summary;
        QCOMPARE(seenTexts(), boxes);
        // The question about the error is the second window, between the first question and the
        // summary.
        if (!answer.isEmpty())
            QCOMPARE(m_answers->seen().at(1).title, QStringLiteral("Подтверждение"));
        QCOMPARE(m_reports->descriptions(), QStringList { "Ошибка удаления записи!" });
        QCOMPARE(rows(), rowsAfter);
        QCOMPARE(statusText(), summary);
        QCOMPARE(m_selection->SelectedCount(), selectedAfter);
        checkSettled();
    }

    // One record failing on its own: the single-record reaction (stop) asks nothing, and the
    // summary goes to the status bar only.
    void singleRecordError()
    {
        exec(QStringLiteral("CREATE TABLE item_ref (id INTEGER NOT NULL PRIMARY KEY, "
                            "item_id INTEGER REFERENCES item (id))"));
        exec(QStringLiteral("INSERT INTO item_ref (id, item_id) VALUES (1, 3)"));
        QVERIFY(m_editor->LocateKey(3));
        // The result is true even though the record failed; the report and the summary "1, 0, 0"
        // are what shows the failure.
        QVERIFY(m_editor->DeleteRecords(false));
        QVERIFY(m_answers->seen().isEmpty());
        QCOMPARE(m_reports->descriptions(), QStringList { "Ошибка удаления записи!" });
        QCOMPARE(
            statusText(), QStringLiteral("Из 1 записей успешно обработано - 0, пропущено - 0."));
        QCOMPARE(rows(), kBaseRows);
        checkSettled();
    }

    // An abort from the before-delete handler ends the deletion silently.
    void abortBeforeDeleteIsSilent()
    {
        m_editor->OnBeforeDelete
            = [](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode, int,
                  bool &) { throw EAbort(QStringLiteral("Operation aborted")); };
        QVERIFY(m_editor->LocateKey(2));
        // The abort ends the work on the record and not the call, which gives true as after a
        // reported error.
        QVERIFY(m_editor->DeleteRecords(false));
        // Unlike the database error of singleRecordError(), EAbort must not be reported; the
        // summary is the same.
        QCOMPARE(m_reports->count(), 0);
        QVERIFY(m_answers->seen().isEmpty());
        QVERIFY(!m_events.contains(QStringLiteral("AfterDelete(6)")));
        QCOMPARE(
            statusText(), QStringLiteral("Из 1 записей успешно обработано - 0, пропущено - 0."));
        QCOMPARE(rows(), kBaseRows);
        checkSettled();
    }

    void cancelEvents_data()
    {
        // The second column is the point of the table: whether the before-cancel handler sets
        // complete back to true decides if AfterCalcel follows.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("reopen"); // the before-cancel handler sets Complete again
        QTest::addColumn<QStringList>("cancelEvents");
        QTest::newRow("insert") << "insert" << false << QStringList { "BeforeCalcel(1)" };
        QTest::newRow("insert, set again")
            << "insert" << true << QStringList { "BeforeCalcel(1)", "AfterCalcel(1)" };
        QTest::newRow("move stopped") << "move" << false << QStringList { "BeforeCalcel(4)" };
        QTest::newRow("move stopped, set again")
            << "move" << true << QStringList { "BeforeCalcel(4)", "AfterCalcel(4)" };
    }

    // The after-cancel event fires only when the before-cancel handler set Complete again; the
    // record is cancelled either way.
    void cancelEvents()
    {
        QFETCH(QString, operation);
        QFETCH(bool, reopen);
        QFETCH(QStringList, cancelEvents);
        // The fixture's handler is copied first, because the assignment below replaces it, and the
        // new one calls it so that the event is still noted.
        const auto before = m_editor->OnBeforeCalcel;
        m_editor->OnBeforeCalcel
            = [before, reopen](TKDbCustomEditor *sender, TEditMode mode, int tag, bool &complete) {
                  before(sender, mode, tag, complete);
                  if (reopen)
                      complete = true;
              };
        // Stops the move from inside, which leads it into the same cancel path as a dialog closed
        // with Cancel. The insert does not raise this event.
        m_editor->OnMoveRecord
            = [](TKDbCustomEditor *, TEditMode, int, bool &complete) { complete = false; };
        m_table->First();
        if (operation == QLatin1String("insert"))
            answerDialog(false);
        runOperation(operation);
        QStringList seen;
        // Keeps only the two cancel events, so the table need not repeat the whole sequence.
        for (const QString &e : std::as_const(m_events))
            if (e.contains(QLatin1String("Calcel")))
                seen << e;
        QCOMPARE(seen, cancelEvents);
        QCOMPARE(rows(), kBaseRows);
        checkSettled();
    }

    void runOptions_data()
    {
        QTest::addColumn<bool>("showProgress");
        QTest::addColumn<bool>("clearSelection");
        QTest::addColumn<bool>("progressOpenBefore");
        QTest::addColumn<bool>("progressDuringRun");
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("defaults") << true << true << false << true << 0;
        QTest::newRow("no progress window") << false << true << false << false << 0;
        QTest::newRow("selection kept") << true << false << false << true << 2;
        QTest::newRow("a progress window already open") << true << true << true << true << 0;
    }

    // The switches of a run over the selection; a progress window opened by the caller is used
    // and left open, never opened twice.
    void runOptions()
    {
        QFETCH(bool, showProgress);
        QFETCH(bool, clearSelection);
        QFETCH(bool, progressOpenBefore);
        QFETCH(bool, progressDuringRun);
        QFETCH(int, selectedAfter);
        m_editor->SetShowProgressOnMP(showProgress);
        m_editor->SetClearSelectionAfterProcess(clearSelection);
        selectKeys({ 1, 5 });
        // The caller's window has a maximum of 10, more than the two records of the run, so it
        // does not come to its end during the run.
        if (progressOpenBefore)
            ShowProgress(QStringLiteral("Перенос записей"), 10, true);
        // Starts with the opposite of the expected value, so the comparison fails if the handler
        // is not called at all.
        bool shown = !progressDuringRun;
        m_editor->OnMoveRecord
            = [&](TKDbCustomEditor *, TEditMode, int, bool &) { shown = ProgressShown(); };
        m_answers->press(QMessageBox::Ok);
        QVERIFY(m_editor->MoveRecords(1));
        QCOMPARE(shown, progressDuringRun);
        QCOMPARE(m_selection->SelectedCount(), selectedAfter);
        // The run closes the window only if it opened it: one that was open before must still be
        // there afterwards.
        QCOMPARE(ProgressShown(), progressOpenBefore);
        if (progressOpenBefore) {
            // The run has moved the caller's window on by one for each of its two records.
            QCOMPARE(ProgressForm()->position(), 2);
            // Closing it is the caller's task here, and checkSettled() demands that no progress
            // window is left.
            CloseProgress();
        }
        QCOMPARE(m_reports->count(), 0);
        // Both picked records get owner 1. Record 1 already had it, so only the fifth row looks
        // different: "5:Пятая:1:0".
        QCOMPARE(rows(), QString(kBaseRows).replace("5:Пятая::0", "5:Пятая:1:0"));
        checkSettled();
    }

    // An error of the closing event is the operation's error; what was posted stays posted, and
    // the status line and the busy counter are cleared all the same.
    void afterEventErrorIsReported()
    {
        m_editor->OnAfterProcessRecord = [](TKDbCustomEditor *, TEditMode, int, bool &) {
            throw EDataSetError(QStringLiteral("Набор данных закрыт"));
        };
        answerDialog(true, QStringLiteral("Новая"));
        // The record is already stored when the closing event fails, so the result is false
        // although the new row is in the table.
        QVERIFY(!m_editor->InsertRecord(0));
        QCOMPARE(m_reports->descriptions(), QStringList { "Ошибка добавления записи!" });
        QCOMPARE(m_reports->all().first().ExceptMessage, QStringLiteral("Набор данных закрыт"));
        QCOMPARE(rows(), kBaseRows + " 6:Новая::0");
        QCOMPARE(statusText(), QString());
        checkSettled();
    }

    void objectNameAndDesc_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("objectDesc");
        QTest::addColumn<bool>("handlers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("desc");
        QTest::newRow("from the dataset and the window") << ""
                                                         << "" << false << "item"
                                                         << "Тестовый справочник";
        QTest::newRow("own") << "items"
                             << "Записи" << false << "items"
                             << "Записи";
        // Move has the number 4, so the handlers turn the defaults into "item.4" and "Тестовый
        // справочник (4)".
        QTest::newRow("handlers") << ""
                                  << "" << true << "item.4"
                                  << "Тестовый справочник (4)";
    }

    // The object's name and description default to the dataset's name and the window's caption;
    // the handlers see the mode.
    void objectNameAndDesc()
    {
        QFETCH(QString, objectName);
        QFETCH(QString, objectDesc);
        QFETCH(bool, handlers);
        QFETCH(QString, name);
        QFETCH(QString, desc);
        m_editor->SetObjectName(objectName);
        m_editor->SetObjectDesc(objectDesc);
        if (handlers) {
            // The handler receives the value the editor has found so far and may extend it or put
            // another in its place.
            m_editor->OnGetObjectName = [](TKDbCustomEditor *, TEditMode mode, QString &value) {
                value += QStringLiteral(".%1").arg(int(mode));
            };
            m_editor->OnGetObjectDesc = [](TKDbCustomEditor *, TEditMode mode, QString &value) {
                value += QStringLiteral(" (%1)").arg(int(mode));
            };
        }
        QCOMPARE(m_editor->GetObjectName(etMove), name);
        QCOMPARE(m_editor->GetObjectDesc(etMove), desc);

        // With nothing to ask, the functions must answer with an empty text, false or -1 and must
        // not raise an error.
        TKDbEditor bare; // no dataset, no window
        QCOMPARE(bare.GetObjectName(etView), QString());
        QCOMPARE(bare.GetObjectDesc(etView), QString());
        QVERIFY(!bare.HasRecords());
        QCOMPARE(bare.GetKeyValue(), -1);
        QCOMPARE(bare.GetSelectedKeys(), QString());
    }

    void copiedFields_data()
    {
        QTest::addColumn<QString>("copiedFields");
        QTest::addColumn<QString>("newRow");
        QTest::newRow("data fields") << "name, owner_id"
                                     << "6:Первая:1:0";
        // Names may be separated by a comma, a semicolon or a carriage return. Blanks around them
        // and the case of the letters do not matter.
        QTest::newRow("blanks and letter case") << " NAME ;\rOwner_ID "
                                                << "6:Первая:1:0";
        // The lookup field is not written, and owner_id is not in the list, so the new record
        // keeps the owner 2 given to CopyRecord(). In the first two rows the copied owner 1 takes
        // the place of that 2.
        QTest::newRow("lookup field") << "name;owner_name"
                                      << "6:Первая:2:0";
        QTest::newRow("calculated field") << "name\rcalc_text"
                                          << "6:Первая:2:0";
        // Neither name is a field of the database table, so nothing is copied: the name stays
        // empty and only the given owner is set.
        QTest::newRow("only client-side fields") << "owner_name,calc_text"
                                                 << "6::2:0";
    }

    // Given a lookup and a calculated field on the table, a copy writes only the data fields
    // named in CopiedFields; the new record keeps the owner it was given.
    void copiedFields()
    {
        QFETCH(QString, copiedFields);
        QFETCH(QString, newRow);
        auto *groups = new TKTable(m_form);
        groups->setObjectName(QStringLiteral("grp"));
        groups->SetConnection(m_conn.get());
        groups->SetTableName(QStringLiteral("grp"));
        // Opened before the item table, whose lookup field takes its values from here.
        groups->Open();
        // The extra fields are added while the table is closed and take effect when it is opened
        // again below.
        m_table->Close();
        m_table->AddLookupField(QStringLiteral("owner_name"), TFieldType::ftString, 32,
            QStringLiteral("owner_id"), groups, QStringLiteral("id"), QStringLiteral("name"));
        m_table->AddCalcField(QStringLiteral("calc_text"), TFieldType::ftString, 64);
        // Derives the field from the name, so it has a value in the source record that a copy must
        // not try to store.
        m_table->OnCalcFields = [](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("calc_text"))
                ->SetAsString(
                    ds.FieldByName(QStringLiteral("name"))->AsString() + QStringLiteral("*"));
        };
        m_table->Open();
        m_table->First();
        // Makes sure that the lookup works before the copy is tested: owner 1 must show the name
        // of group 1.
        QCOMPARE(m_table->FieldByName(QStringLiteral("owner_name"))->AsString(),
            QStringLiteral("Группа 1"));

        // With the handler gone, CanPaste() below can be true only because of CopiedFields.
        m_editor->OnPasteRecord = {};
        m_editor->SetCopiedFields(copiedFields);
        QVERIFY(m_editor->CanPaste());
        QVERIFY(m_editor->CanCopy(true));
        QVERIFY(m_editor->CopyRecord(2, false));
        QCOMPARE(m_reports->descriptions(), QStringList());
        QCOMPARE(rows(), kBaseRows + QLatin1Char(' ') + newRow);
        checkSettled();
    }

    // Without CopiedFields and a paste handler there is nothing a copy could take over.
    void copyNeedsSomethingToPaste()
    {
        m_editor->OnPasteRecord = {};
        m_editor->SetCopiedFields(QString());
        QVERIFY(!m_editor->CanPaste());
        QVERIFY(!m_editor->CanCopy(true));
        m_editor->SetCopiedFields(QStringLiteral("name"));
        // A list of fields is enough on its own. Taking the insert right away then shows that a
        // copy needs that right, since it creates a record.
        QVERIFY(m_editor->CanCopy(true));
        m_denied << etInsert;
        QVERIFY(!m_editor->CanCopy(true));
    }

    void rights_data()
    {
        QTest::addColumn<int>("denied");
        QTest::addColumn<QString>("refused"); // the tests that answer false
        QTest::newRow("all allowed") << -1 << "";
        // One refused mode blocks two operations here, because a copy asks for the right to
        // insert.
        QTest::newRow("no insert") << int(etInsert) << "insert copy";
        QTest::newRow("no import") << int(etImport) << "import";
        QTest::newRow("no edit") << int(etEdit) << "edit";
        QTest::newRow("no move") << int(etMove) << "move";
        QTest::newRow("no modify") << int(etModify) << "modify";
        QTest::newRow("no delete") << int(etDelete) << "delete";
    }

    // Each rights test asks its own mode; without asking, every test passes on state alone.
    void rights()
    {
        QFETCH(int, denied);
        QFETCH(QString, refused);
        m_denied << denied;
        m_editor->SetCopiedFields(QStringLiteral("name"));
        // Splits the refused operations into names, so that each line below can expect the
        // opposite of its presence in the list. Empty parts are dropped for the row where all is
        // allowed.
        const QStringList no = refused.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(m_editor->CanInsert(true), !no.contains("insert"));
        QCOMPARE(m_editor->CanCopy(true), !no.contains("copy"));
        QCOMPARE(m_editor->CanImport(true), !no.contains("import"));
        QCOMPARE(m_editor->CanEdit(true), !no.contains("edit"));
        QCOMPARE(m_editor->CanMove(true), !no.contains("move"));
        QCOMPARE(m_editor->CanModify(true), !no.contains("modify"));
        QCOMPARE(m_editor->CanDelete(true), !no.contains("delete"));
        QVERIFY(m_editor->CanOpen(true)); // omAuto asks nothing
        // Removes the rights questions of the calls above, because the next check is that the
        // calls with false ask none.
        m_events.clear();
        for (bool can : { m_editor->CanInsert(false), m_editor->CanCopy(false),
                 m_editor->CanImport(false), m_editor->CanEdit(false), m_editor->CanMove(false),
                 m_editor->CanModify(false), m_editor->CanDelete(false) })
            QVERIFY(can);
        QCOMPARE(m_events, QStringList());

        // a refused insert does not start: no event, no dialog
        if (no.contains("insert")) {
            m_events.clear();
            QVERIFY(!m_editor->InsertRecord(0));
            QVERIFY(!m_editor->CopyRecord(0, true));
            // One question for each of the two calls, and nothing after it: the refusal comes
            // before the dialog class is even requested.
            QCOMPARE(m_events, QStringList({ "GetEditRights(1)", "GetEditRights(1)" }));
            QCOMPARE(rows(), kBaseRows);
            checkSettled();
        }
        // editing is a state too: not while the record is being edited
        m_table->Edit();
        // Called with false, so it is the edit state alone and no right that makes the answer no.
        QVERIFY(!m_editor->CanInsert(false));
        QVERIFY(!m_editor->CanEdit(false));
        QVERIFY(!m_editor->CanDelete(false));
        m_table->Cancel();
    }

    void logMessages_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        QTest::newRow("insert")
            << "insert"
            << "10|\"Тестовый справочник\" [item]: Создана новая запись: id=\"6\", "
               "name=\"Новая\", owner_id=\"<NULL>\".";
        // A change names the key, then the new value, then the former one; the owner is not listed
        // because it did not change.
        QTest::newRow("change") << "edit"
                                << "10|\"Тестовый справочник\" [item]: Изменена запись: id=\"1\", "
                                   "name=\"Изменена\". Прежнее значение: name=\"Первая\".";
        // Saving without a change is still logged, with the key alone and without the part about
        // former values.
        QTest::newRow("change of nothing")
            << "edit unchanged"
            << "10|\"Тестовый справочник\" [item]: Изменена запись: id=\"1\".";
        QTest::newRow("delete") << "delete"
                                << "10|\"Тестовый справочник\" [item]: Удалена запись: id=\"1\", "
                                   "name=\"Первая\", owner_id=\"1\".";
    }

    // The log lists name the new and deleted records by their visible, required, key and tagged
    // fields, and a change by the key and the changed fields with their former values.
    void logMessages()
    {
        QFETCH(QString, operation);
        QFETCH(QString, message);
        // not listed: hidden and not required
        m_table->FieldByName(QStringLiteral("note"))->SetVisible(false);
        m_table->FieldByName(QStringLiteral("blocked"))->SetVisible(false);
        // Required fields are listed even when hidden, and blocked is NOT NULL in the table, so
        // hiding it would not be enough to keep it out of the text.
        m_table->FieldByName(QStringLiteral("blocked"))->SetRequired(false);
        m_table->First();
        if (operation == QLatin1String("insert")) {
            answerDialog(true, QStringLiteral("Новая"));
            QVERIFY(m_editor->InsertRecord(0));
        } else if (operation == QLatin1String("edit")) {
            answerDialog(true, QStringLiteral("Изменена"));
            QVERIFY(m_editor->EditRecord(true));
        } else if (operation == QLatin1String("edit unchanged")) {
            // Called without a text, so OK is pressed with the name as it was.
            answerDialog(true);
            QVERIFY(m_editor->EditRecord(true));
        } else {
            QVERIFY(m_editor->DeleteRecords(false));
        }
        QCOMPARE(m_logTexts, QStringList { message });

        // a handler may rewrite or drop the message
        m_logTexts.clear();
        // One lambda serves the three message events and empties the text. The two calls below
        // pass their text directly and do not go through these events.
        m_editor->OnGetInsertLogMsg = m_editor->OnGetChangeLogMsg = m_editor->OnGetDeleteLogMsg
            = [](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode, int,
                  QString &text) { text.clear(); };
        // The given text gets the tag, the description, the object name and the final full stop
        // around it. The empty text passed in the next call leaves no entry, so one line is
        // expected from the two calls.
        m_editor->SaveModeTextToLog(etEdit, QStringLiteral("Своя запись"));
        m_editor->SaveTextToLog(3, QString());
        QCOMPARE(m_logTexts, QStringList { "10|\"Тестовый справочник\" [item]: Своя запись." });
        checkSettled();
    }

    // Nothing is written without LogEnable or without a log handler.
    void logNeedsBothSwitches()
    {
        m_editor->SetLogEnable(false);
        // LogEnabled() joins both conditions: here the handler is there but the switch is off, and
        // in the second half it is the other way round.
        QVERIFY(!m_editor->LogEnabled());
        QVERIFY(m_editor->LocateKey(1));
        QVERIFY(m_editor->DeleteRecords(false));
        m_editor->SetLogEnable(true);
        m_editor->OnSaveToLog = {};
        QVERIFY(!m_editor->LogEnabled());
        QVERIFY(m_editor->LocateKey(2));
        QVERIFY(m_editor->DeleteRecords(false));
        // With logging off the message is not even composed, so the event that would offer it for
        // a change must not come.
        QVERIFY(!m_events.contains(QStringLiteral("GetDeleteLogMsg(6)")));
        QCOMPARE(m_logTexts, QStringList());
        QCOMPARE(rows(), QStringLiteral("3:Третья:2:0 4:Четвертая:2:0 5:Пятая::0"));
    }

    void editTag_data()
    {
        QTest::addColumn<int>("dataSetTag");
        QTest::addColumn<int>("editorTag");
        QTest::addColumn<bool>("handler"); // OnGetEditTag sets handlerTag
        QTest::addColumn<int>("handlerTag");
        QTest::addColumn<bool>("checkTags");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("error");
        // The table shows an order of precedence: a handler's value comes first, then the tag of
        // the dataset, then that of the editor. Zero and negative tags of the dataset are passed
        // over, so -4 and 3 give 3.
        QTest::newRow("dataset's tag") << 10 << 3 << false << 0 << true << 10 << "";
        QTest::newRow("editor's tag") << 0 << 3 << false << 0 << true << 3 << "";
        QTest::newRow("negative dataset tag") << -4 << 3 << false << 0 << true << 3 << "";
        // When no positive tag is found and tags are checked, an error box is shown and 9998 is
        // returned. The next row switches the check off and gets the plain 0 without a box.
        QTest::newRow("no tag") << 0 << 0 << false << 0 << true << 9998
                                << "Некорректный тэг операции: 0.";
        QTest::newRow("no tag, unchecked") << 0 << 0 << false << 0 << false << 0 << "";
        QTest::newRow("handler") << 10 << 3 << true << 42 << true << 42 << "";
        // A handler's value is final: with -5 the editor does not go back to the dataset's 10, but
        // reports the value as incorrect.
        QTest::newRow("handler, negative")
            << 10 << 3 << true << -5 << true << 9998 << "Некорректный тэг операции: -5.";
    }

    void editTag()
    {
        QFETCH(int, dataSetTag);
        QFETCH(int, editorTag);
        QFETCH(bool, handler);
        QFETCH(int, handlerTag);
        QFETCH(bool, checkTags);
        QFETCH(int, tag);
        QFETCH(QString, error);
        m_table->SetTag(dataSetTag);
        m_editor->SetTag(editorTag);
        m_editor->SetCheckTags(checkTags);
        TEditMode askedMode = etView;
        if (handler)
            m_editor->OnGetEditTag = [&](TKDbCustomEditor *, TEditMode mode, int &value) {
                askedMode = mode;
                value = handlerTag;
            };
        // The error box is modal, so its reply must be waiting before the tag is asked for.
        if (!error.isEmpty())
            m_answers->press(QMessageBox::Ok);
        QCOMPARE(m_editor->GetEditTag(etMove), tag);
        if (handler)
            QCOMPARE(askedMode, etMove);
        QCOMPARE(seenTexts(), error.isEmpty() ? QStringList() : QStringList { error });
        if (!error.isEmpty())
            QCOMPARE(m_answers->seen().first().title, QStringLiteral("Ошибка"));

        // the tag the events receive
        if (error.isEmpty()) {
            // Starts at -1, which none of the rows without an error expects, so a move that did
            // not raise the event would be noticed.
            int received = -1;
            m_editor->OnMoveRecord
                = [&](TKDbCustomEditor *, TEditMode, int value, bool &) { received = value; };
            QVERIFY(m_editor->MoveRecords(2));
            QCOMPARE(received, tag);
        }
        QCOMPARE(m_answers->pending(), 0);
    }

    void exportTag_data()
    {
        QTest::addColumn<int>("formTag");
        QTest::addColumn<int>("editorTag");
        QTest::addColumn<int>("tag");
        QTest::newRow("window's tag") << 7 << 3 << 7;
        QTest::newRow("editor's tag") << 0 << 3 << 3;
    }

    // Export tags come from the window, not from the dataset.
    void exportTag()
    {
        QFETCH(int, formTag);
        QFETCH(int, editorTag);
        QFETCH(int, tag);
        m_form->setProperty("Tag", formTag);
        m_editor->SetTag(editorTag);
        // The dataset still has its tag of 10, yet neither row expects it: a window tag of 0 leads
        // to the editor's 3.
        QCOMPARE(m_editor->GetExportTag(etExcel), tag);
        TExportMode asked = etExcel;
        // The handler is given the tag found so far and adds 1 to it, so the result proves both
        // the starting value and the use of the changed one.
        m_editor->OnGetExportTag = [&](TKDbExportEditor *, TExportMode mode, int &value) {
            asked = mode;
            value += 1;
        };
        QCOMPARE(m_editor->GetExportTag(etCsvFile), tag + 1);
        QCOMPARE(asked, etCsvFile);
    }

    // The Excel export gets its caption, comment and filled-in copyright from the editor and
    // its handlers; a successful export is logged with the export tag.
    void exportToExcel()
    {
        // Without a registered tool the export has to answer false and not fail.
        QVERIFY(!m_editor->DoExportToExcel()); // no export tool in this program yet
        TKDbExcelExportRequest seen;
        bool succeed = true;
        TKDbEditorTools tools;
        // Stands in for the real export: it keeps the request for the checks below and succeeds or
        // fails as the test wishes. Its captured variables are locals, so cleanup() must
        // unregister it.
        tools.ExportToExcel = [&](TKDbExportEditor &editor, const TKDbExcelExportRequest &r) {
            seen = r;
            return succeed && &editor == m_editor;
        };
        SetKDbEditorTools(tools);
        // The three placeholders are filled with the product, the program's base name and the
        // company, in that order, and the doubled percent sign becomes a single one.
        m_editor->SetExcelCopyright(QStringLiteral("%s: %s, %s. 100%%"));
        m_editor->SetExcelComments(QStringLiteral("Все записи"));
        // Extends the comment from SetExcelComments(), which shows that the handler gets the
        // configured text and not an empty one.
        m_editor->OnGetExcelComment
            = [](TKDbExportEditor *, QString &value) { value += QStringLiteral(" за год"); };
        QVERIFY(m_editor->DoExportToExcel());
        QCOMPARE(seen.Caption, QStringLiteral("Тестовый справочник"));
        QCOMPARE(seen.Comment, QStringLiteral("Все записи за год"));
        QCOMPARE(seen.ObjectName, QStringLiteral("item"));
        const TProgramVersionInfo &v = ProgramVersionInfo();
        QCOMPARE(seen.Copyright,
            QStringLiteral("%1: %2, %3. 100%")
                .arg(v.ProductName, QFileInfo(GetProgramFileName()).completeBaseName(),
                    v.CompanyName));
        // The text starts with 7, the tag of the window, while record operations on the same
        // editor log with 10.
        QCOMPARE(m_logTexts,
            QStringList { "7|\"Тестовый справочник\" [item]: Экспорт данных в Microsoft "
                          "Excel." });

        m_logTexts.clear();
        m_editor->OnGetExcelCaption
            = [](TKDbExportEditor *, QString &value) { value = QStringLiteral("Справочник"); };
        // A failing tool still receives the full request, with the caption from the handler, but
        // nothing may be logged.
        succeed = false;
        QVERIFY(!m_editor->DoExportToExcel());
        QCOMPARE(seen.Caption, QStringLiteral("Справочник"));
        QCOMPARE(m_logTexts, QStringList());
    }

    void exportToCsv_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<QStringList>("log");
        // Only a positive count is logged; with 0 records or -1 for a cancelled export the log
        // stays empty.
        QTest::newRow("written") << 5
                                 << QStringList { "7|\"Тестовый справочник\" [item]: Экспорт "
                                                  "данных в CSV файл \"/tmp/записи.csv\". Всего "
                                                  "выгружено 5 записей." };
        QTest::newRow("nothing written") << 0 << QStringList();
        QTest::newRow("cancelled") << -1 << QStringList();
    }

    void exportToCsv()
    {
        QFETCH(int, written);
        QFETCH(QStringList, log);
        QCOMPARE(m_editor->DoExportToCsv(), -1); // no export tool in this program yet
        TKDbEditorTools tools;
        // The tool chooses the file and hands its name back through the reference; the editor
        // needs it for the log text.
        tools.ExportToCsv = [&](TKDbExportEditor &, QString &fileName) {
            fileName = QStringLiteral("/tmp/записи.csv");
            return written;
        };
        SetKDbEditorTools(tools);
        QCOMPARE(m_editor->DoExportToCsv(), written);
        QCOMPARE(m_logTexts, log);
    }

    void statistics_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("statisticFields");
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("picked"); // the parameter dialog's answer; empty: cancelled
        QTest::addColumn<QStringList>("calls");
        // A list of one field leaves nothing to choose, so the statistics are shown at once
        // without the parameter dialog.
        QTest::newRow("default list of one")
            << ""
            << "name" << false << "" << QStringList { "show:name" };
        // With several fields the picking tool is asked first and its choice is shown. In the next
        // row it is cancelled, and the statistics are not shown.
        QTest::newRow("several: picked") << ""
                                         << "name;owner_id" << false << "owner_id"
                                         << QStringList { "pick:name;owner_id", "show:owner_id" };
        QTest::newRow("several: cancelled")
            << ""
            << "name, owner_id" << false << "" << QStringList { "pick:name, owner_id" };
        // A list of separators and blanks counts as empty, so neither tool is called.
        QTest::newRow("none") << ""
                              << " ; " << false << "" << QStringList();
        // A field given by the caller is shown directly and the configured list is not used.
        QTest::newRow("column") << "note"
                                << "name;owner_id" << true << "" << QStringList { "show:note" };
    }

    void statistics()
    {
        QFETCH(QString, fields);
        QFETCH(QString, statisticFields);
        QFETCH(bool, single);
        QFETCH(QString, picked);
        QFETCH(QStringList, calls);
        QStringList made;
        TKDbEditorTools tools;
        // The tools write down their calls with their arguments, so one list proves which were
        // called, in which order and with what.
        tools.ShowStatistics = [&](TKDbCustomEditor &, const QString &list) {
            made << QStringLiteral("show:") + list;
        };
        tools.PickStatisticFields = [&](TKDbCustomEditor &, const QString &list, QString &chosen) {
            made << QStringLiteral("pick:") + list;
            chosen = picked;
            return !picked.isEmpty();
        };
        tools.ShowGrouping = [&](TKDbCustomEditor &) { made << QStringLiteral("grouping"); };
        SetKDbEditorTools(tools);
        m_editor->SetStatisticFields(statisticFields);
        m_editor->ShowStatistic(fields, single);
        QCOMPARE(made, calls);
        made.clear();
        m_editor->ShowGrouping();
        QCOMPARE(made, QStringList { "grouping" });
    }

    void formatTextArgs_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        const QStringList abc { "А", "Б", "В" };
        QTest::newRow("in order") << "%s / %s / %s" << abc << "А / Б / В";
        // An index sets the position and plain placeholders go on from there: after "%2:s" and
        // "%0:s" the next "%s" takes argument 1, which gives "В-А-Б".
        QTest::newRow("indexed") << "%2:s-%0:s-%s" << abc << "В-А-Б";
        QTest::newRow("percent") << "100%% %s" << abc << "100% А";
        // Only the text placeholder is replaced; "%d" and a single percent sign at the end stay as
        // they are.
        QTest::newRow("other placeholders kept") << "%d %s %" << abc << "%d А %";
        // A placeholder without an argument becomes an empty text, so a blank remains at the end.
        QTest::newRow("beyond the arguments") << "%s %s %s %s" << abc << "А Б В ";
        // An inserted argument is not searched again: the "%s" that comes from the first argument
        // stays, and the second argument goes to the second placeholder.
        QTest::newRow("an argument with a placeholder")
            << "%s %s" << QStringList { "%s", "Б" } << "%s Б";
    }

    // Texts the user configures are filled without any chance of a second substitution.
    void formatTextArgs()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QCOMPARE(FormatTextArgs(format, args), text);
    }

    // The selection is the user's: picked with the mouse, kept over a requery, listed as keys
    // in the dataset's order without moving the cursor, and dropped for rows that vanished.
    void gridSelection()
    {
        // Without multi-select the current record stands for the selection, so the count is 1
        // though nothing was picked.
        QCOMPARE(m_editor->GetSelectedCount(), 1);
        QVERIFY(m_editor->LocateKey(2));
        QCOMPARE(m_editor->GetSelectedKeys(), QStringLiteral("2"));
        QVERIFY(!m_editor->GetMultiSelect());
        // Picked in the order 5, 2, 4, so that the expected list "2,4,5" proves that the keys
        // follow the dataset and not the clicks.
        selectKeys({ 5, 2, 4 });
        QVERIFY(m_editor->GetMultiSelect());
        QCOMPARE(m_editor->GetSelectedCount(), 3);
        QVERIFY(m_editor->LocateKey(3));
        QCOMPARE(m_editor->GetSelectedKeys(), QStringLiteral("2,4,5"));
        // Collecting the keys must not leave the cursor elsewhere: it was put on record 3, which
        // is not one of the picked rows.
        QCOMPARE(m_editor->GetKeyValue(), 3);
        QVERIFY(!m_selection->CurrentRowSelected());

        // another workstation deletes one of them; the requery keeps the others picked
        exec(QStringLiteral("DELETE FROM item WHERE id = 4"));
        m_table->Refresh();
        // Drops the key whose row has vanished and marks the remaining rows in the view again,
        // which the check of the view's own selection confirms.
        m_editor->RefreshSelection();
        QCOMPARE(m_editor->GetSelectedKeys(), QStringLiteral("2,5"));
        QCOMPARE(m_view->selectionModel()->selectedRows().size(), 2);

        // The cursor is still on record 3, so that row joins the picked ones 2 and 5.
        m_selection->SetCurrentRowSelected(true);
        QCOMPARE(m_editor->GetSelectedKeys(), QStringLiteral("2,3,5"));
        m_editor->ClearSelection();
        // With an empty selection the current record counts again, even though multi-select mode
        // is still on.
        QCOMPARE(m_editor->GetSelectedCount(), 1);
        QCOMPARE(m_editor->GetSelectedKeys(), QStringLiteral("3"));

        m_selection->SelectAll();
        QCOMPARE(m_editor->GetSelectedKeys(), QStringLiteral("1,2,3,5"));
        // Leaving multi-select mode drops the picked rows, and the count falls back to the one
        // current record.
        m_editor->SetMultiSelect(false);
        QCOMPARE(m_selection->SelectedCount(), 0);
        QCOMPARE(m_editor->GetSelectedCount(), 1);
        QCOMPARE(WaitCount(), 0);

        // the grid goes away: the editor forgets it
        delete m_view;
        // The pointer is cleared because the view has just been deleted, and the grid selection
        // went with it as its child.
        m_view = nullptr;
        QVERIFY(!m_editor->DbGrid());
        QCOMPARE(m_editor->GetSelectedCount(), 1);
    }

    // Keys and owners read from the current record, and the owner written for new records.
    void keysAndOwner()
    {
        QVERIFY(m_editor->KeyIsInteger());
        QVERIFY(m_editor->OwnerIsInteger());
        QVERIFY(m_editor->LocateKey(5));
        QCOMPARE(m_editor->GetKeyValue(), 5);
        // An owner of NULL is read as -1, the same answer that GetKeyValue() gives when there is
        // no usable key.
        QCOMPARE(m_editor->GetOwnerValue(), -1); // null owner
        QVERIFY(m_editor->LocateKey(3));
        QCOMPARE(m_editor->GetOwnerValue(), 2);
        QVERIFY(!m_editor->LocateKey(99));
        // A search without a result must leave the cursor where it was, on record 3.
        QCOMPARE(m_editor->GetKeyValue(), 3);

        // a read-only owner field is written all the same and stays read-only
        m_table->FieldByName(QStringLiteral("owner_id"))->SetReadOnly(true);
        answerDialog(true, QStringLiteral("В группе"));
        // The owner 2 is written although the field is read-only, and the next line checks that
        // the protection is in place again afterwards.
        QVERIFY(m_editor->InsertRecord(2));
        QVERIFY(m_table->FieldByName(QStringLiteral("owner_id"))->ReadOnly());
        QCOMPARE(rows(), kBaseRows + " 6:В группе:2:0");

        // A text field cannot give an integer key, and below a field that does not exist gives the
        // same -1 without raising an error.
        m_editor->SetKeyFieldName(QStringLiteral("name"));
        QVERIFY(!m_editor->KeyIsInteger());
        QCOMPARE(m_editor->GetKeyValue(), -1);
        m_editor->SetKeyFieldName(QStringLiteral("missing"));
        QCOMPARE(m_editor->GetKeyValue(), -1);
        checkSettled();
    }

    // Import without a fill step cancels its record: no row, no reservation.
    void importWithoutFillStep()
    {
        // The fill step is passed as an empty function. The record has been created and its key
        // taken by then, so the editor must cancel the one and release the other.
        QVERIFY(!m_editor->ImportRecord(0, QVariant(), QStringLiteral("Импорт..."), {}, nullptr));
        QVERIFY(m_events.contains(QStringLiteral("BeforeCalcel(2)")));
        QVERIFY(m_events.contains(QStringLiteral("FreeNewKey")));
        QCOMPARE(rows(), kBaseRows);
        checkSettled();
    }

    // A look at the record's dialog over the grid, as the user sees it.
    void screenshot()
    {
        selectKeys({ 2, 4 });
        QVERIFY(m_editor->LocateKey(3));
        // The pictures are taken inside the reply, because the dialog exists only while
        // EditRecord() is running; it is then rejected, so the operation ends with false.
        m_answers->enqueue([this](QWidget *modal) {
            modal->grab().save(QDir::temp().filePath(QStringLiteral("kdbeditor-dialog.png")));
            m_main->grab().save(QDir::temp().filePath(QStringLiteral("kdbeditor-window.png")));
            qobject_cast<QDialog *>(modal)->reject();
        });
        QVERIFY(!m_editor->EditRecord(true));
        QVERIFY(QFileInfo::exists(QDir::temp().filePath(QStringLiteral("kdbeditor-dialog.png"))));
    }
};

// The classes with Q_OBJECT are defined in this source file and not in a header, so the generated
// moc file has to be included at its end.
KADRIX_DB_TEST_MAIN(TestKDbEditor)
#include "tst_kdbeditor.moc"
