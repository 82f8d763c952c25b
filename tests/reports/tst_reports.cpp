// The report catalogue of a grid window, opened with the window's key and driven by clicks and
// keys: only the window's own reports are listed; a report is printed with the window's data and
// variables (the filter text among them); a row without a template is designed, not printed;
// without the editing right only printing is left; reports are created, cloned, renamed,
// designed, deleted, exported to and imported from template files, hostile files refused with
// the row kept; the preview's edit after the list is closed stores the template in its row.

#include "ReportsTestKit.h"
#include "WindowTestKit.h"

#include "AppHelpers.h"
#include "BaseDataTemplate.h"
#include "DataSetModel.h"
#include "FormDbOrder.h"
#include "FormRptName.h"
#include "KDbControls.h"
#include "KDbGrids.h"
#include "KField.h"
#include "KelListView.h"
#include "OpenChildForm.h"
#include "ReportsForm.h"
#include "ReportsLayer.h"
#include "RptDesignCanvas.h"
#include "RptDesignModel.h"
#include "RptDesigner.h"
#include "RptFormat.h"
#include "RptPreview.h"
#include "RptReport.h"
#include "SqlHelpers.h"
#include "TestSupport.h"
#include "TmplQuery.h"
#include "ToolsLayer.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <zlib.h>

using namespace KTest;

namespace {

// Set in init once the connection is open and cleared in cleanup. Windows are created by their
// class with nothing but a parent, so the constructor takes the connection from here. The module
// owns it.
TKConnection *g_connection = nullptr; // the current test's
// Read when the window is asked for it, and comes out in a report as [FILTERUSER].
QString g_filterText; // what the staff window says of its filter
// The test's temporary folder, so the files that dialogs offer to write land where cleanup removes
// them.
QString g_exportFolder; // the staff window's export folder

// The staff register of the tests: a query window over table "staff".
class TFormStaff : public TQueryTemplate
{
    Q_OBJECT
public:
    // The constructor with only a parent is the one used when a window is created by its class; it
    // passes the fixed name and title on.
    explicit TFormStaff(QWidget *parent = nullptr)
        : TFormStaff(QStringLiteral("FormStaff"), QStringLiteral("Сотрудники"), parent)
    { }
    // The object name decides which reports a window has: its catalogue lists the rows of
    // ss_reports whose form column holds that name, "FormStaff" for example.
    TFormStaff(const QString &name, const QString &title, QWidget *parent)
        : TQueryTemplate(parent)
    {
        setObjectName(name);
        setWindowTitle(title);
        qrStaff = new TKQuery(this);
        // The templates refer to the data by this name, both in a band's DataSet and in
        // expressions such as [staff."fio"]. With another name here they would find no data.
        qrStaff->setObjectName(QStringLiteral("staff"));
        qrStaff->SetConnection(g_connection);
        SetDataSet(qrStaff);
        SetBaseSql(QStringLiteral("SELECT * FROM staff"));
        TKDbToolSetup setup = ToolSetup();
        // A fixed order by id, so the rows come the same way in each run.
        setup.DefaultOrder = QStringLiteral("id");
        SetToolSetup(setup);
    }
    // Public, so that openWindow can have it read its rows. The window is its parent and deletes
    // it.
    TKQuery *qrStaff;

protected:
    QString GetFilterUserText() override { return g_filterText; }
    // One Name=Value pair on each line. The middle line holds only blanks, and the print test
    // still expects the variables to work with no error reported. The template writes
    // [organization] in lower case for Organization, which covers names in another letter case.
    QString GetReportVariables() override
    {
        return QStringLiteral("Organization=ООО «Кадрикс»\n  \nDepartment=Отдел кадров\n");
    }
    QString GetExportPath() override { return g_exportFolder; }
};

// Another window with its own reports.
class TFormPosts : public TFormStaff
{
    Q_OBJECT
public:
    // Keeps the table and the data set name "staff" of its base and changes only the object name
    // and title. A template made for one window thus works in the other, which the export and
    // import test uses.
    explicit TFormPosts(QWidget *parent = nullptr)
        : TFormStaff(QStringLiteral("FormPosts"), QStringLiteral("Должности"), parent)
    { }
};

// The staff list: the window's variables and filter in the title, every name, the count.
TRptReport staffList()
{
    TRptReport r;
    r.HasTitle = true;
    // Each line covers one kind of variable: the report's own name, a variable of the window, its
    // filter text, and a tree filter that this window does not have. The angle brackets make the
    // last one visible when it is empty: it prints as "<>".
    r.Title = Band(TRptBandKind::ReportTitle, QStringLiteral("Title"), 24,
        { Text(QStringLiteral("Heading"), QStringLiteral("[ReportName]")),
            Text(QStringLiteral("Organization"), QStringLiteral("Организация: [organization]")),
            Text(QStringLiteral("Filter"), QStringLiteral("Отбор: [FILTERUSER]")),
            Text(QStringLiteral("Tree"), QStringLiteral("Дерево: <[FilterTree]>")) });
    // Spreads the four lines down the band, at 0, 6, 12 and 18 of its height of 24; otherwise they
    // would share one position.
    for (int i = 0; i < r.Title.Objects.size(); ++i)
        r.Title.Objects[i].Top = 6.0 * i;
    TRptDataBand data;
    data.DataSet = QStringLiteral("staff");
    data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 6,
        { Text(QStringLiteral("Fio"), QStringLiteral("[staff.\"fio\"]"), 0, 80) });
    r.Data << data;
    r.HasSummary = true;
    // Printed after the last row, so its text is the last one in the document; the print test
    // relies on that.
    r.Summary = Band(TRptBandKind::ReportSummary, QStringLiteral("Total"), 8,
        { Text(QStringLiteral("Count"), QStringLiteral("Всего: [COUNT()]")) });
    return r;
}

// A report file someone made elsewhere: the posts in a column.
TRptReport postsColumn()
{
    TRptReport r;
    TRptDataBand data;
    data.DataSet = QStringLiteral("staff");
    // The object name "Post" does not occur in staffList(), so finding it tells a test that this
    // template was loaded in place of the other.
    data.Band = Band(TRptBandKind::Data, QStringLiteral("PostRows"), 6,
        { Text(QStringLiteral("Post"), QStringLiteral("Должность: [staff.\"post\"]")) });
    r.Data << data;
    return r;
}

// A file that cannot be opened gives an empty array, and it is the caller's comparison that then
// fails.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// True only when the file opened and took all the bytes; the write is not tried on a file that did
// not open. The file is closed on return, so the caller can have it read at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A zlib stream of `size` zero bytes, made without holding them.
QByteArray zerosStream(qint64 size)
{
    z_stream s {};
    deflateInit(&s, Z_BEST_SPEED);
    // One block of 1 MiB serves as input again and again, so a stream of 1 GiB needs 1024 passes
    // and never more than this block of zeros in memory.
    QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray buffer(1 << 16, '\0');
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 chunk = qMin<qint64>(left, zeros.size());
        left -= chunk;
        // Z_FINISH goes with the last block and tells zlib to write the end of the stream. A size
        // of 0 comes here with an empty block and still gives a complete stream.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        s.next_in = reinterpret_cast<Bytef *>(zeros.data());
        s.avail_in = uInt(chunk);
        // An output buffer filled to its end may mean that more is waiting, so deflate is called
        // again for the same input until it leaves room in the buffer.
        do {
            s.next_out = reinterpret_cast<Bytef *>(buffer.data());
            s.avail_out = uInt(buffer.size());
            deflate(&s, flush);
            // avail_out is what stayed free, so the difference is the number of bytes written in
            // this call.
            out.append(buffer.constData(), buffer.size() - qsizetype(s.avail_out));
        } while (s.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&s);
    return out;
}

// The packed form of a template file with the size it claims when unpacked.
QByteArray packed(const QByteArray &stream, quint32 declared)
{
    // The header is the mark KRPZ, one byte with the value 1, and the declared size in four bytes,
    // highest first: 4096 becomes 00 00 10 00. The size is taken as given and not compared with
    // the stream, so a test can declare a false one.
    QByteArray out("KRPZ");
    out.append(char(1));
    out.append(char(declared >> 24)).append(char(declared >> 16));
    out.append(char(declared >> 8)).append(char(declared));
    return out + stream;
}

// A click on a hidden or disabled widget would have no effect and be hard to trace, so it fails
// here with the widget's name. The check returns from this helper only; the caller goes on, with
// the test already marked as failed.
void click(QWidget *w)
{
    QVERIFY2(w->isVisible() && w->isEnabled(), qPrintable(w->objectName()));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Null when the action is not on the bar or is shown by another kind of widget; click() needs a
// real button.
QToolButton *buttonOf(QToolBar *bar, QAction *action)
{
    return qobject_cast<QToolButton *>(bar->widgetForAction(action));
}

// A key pressed in the focused widget after the window's idle tick has brought its actions up
// to date, as it has by the time a person presses the next key.
void pressKey(QWidget *target, QKeyCombination key)
{
    // A shortcut of a disabled action does nothing, so the windows of this kind, from the target
    // outwards, bring their actions up to date before the key. Without it the key could meet the
    // state of the row that was current before.
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if (auto *window = qobject_cast<TDataTemplate *>(w))
            window->UpdateActions();
    }
    // Shortcuts of a window work while it is the active one, and a window that has just closed
    // over it may have taken that away.
    QApplication::setActiveWindow(target->window());
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

// The names of the catalogue's rows as the grid shows them, top to bottom.
QStringList listed(TFormReports *form)
{
    // Read through the grid's model and not from the table, so the order is the one the user sees,
    // with the current sorting.
    QStringList names;
    QAbstractItemModel *model = form->DbGrid->model();
    // The column is looked up by its field, because the grid's column view decides where the field
    // stands.
    const int column = form->DbGrid->DataModel()->ColumnOfField(
        form->qrReports->FieldByName(QStringLiteral("name")));
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->data(model->index(row, column)).toString();
    return names;
}

QRect rowRect(TFormReports *form, const QString &name)
{
    // A name that is not listed gives -1 here and an empty rectangle below, which clickRow takes
    // as failure. With equal names the first row is used.
    const int row = int(listed(form).indexOf(name));
    const int column = form->DbGrid->DataModel()->ColumnOfField(
        form->qrReports->FieldByName(QStringLiteral("name")));
    if (row < 0)
        return QRect();
    const QModelIndex index = form->DbGrid->model()->index(row, column);
    // visualRect depends on how far the grid is scrolled, so the row is brought into view first.
    form->DbGrid->scrollTo(index);
    return form->DbGrid->visualRect(index);
}

// Clicks the report's row in the catalogue's grid.
bool clickRow(TFormReports *form, const QString &name)
{
    const QRect rect = rowRect(form, name);
    if (!rect.isValid())
        return false;
    QApplication::setActiveWindow(form);
    QTest::mouseClick(form->DbGrid->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    // Print, export and the other actions depend on the current row; they are updated now instead
    // of at the next idle tick.
    form->UpdateActions();
    // The result says whether the data set really moved to the row, not merely that a click was
    // sent.
    return form->qrReports->FieldByName(QStringLiteral("name"))->AsString() == name;
}

// A plain click comes first and makes the row current, with its check. The rectangle is then asked
// for again, as that click may have scrolled the grid. True means that the double click was sent;
// what it opened is left to the queued answers.
bool doubleClickRow(TFormReports *form, const QString &name)
{
    if (!clickRow(form, name))
        return false;
    const QRect rect = rowRect(form, name);
    QTest::mouseDClick(form->DbGrid->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    return true;
}

// Types into a line edit of a dialog as a person does: focused, its text replaced.
void retype(QLineEdit *edit, const QString &text)
{
    QApplication::setActiveWindow(edit->window());
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    // The old text is deleted before typing, so an empty new text leaves the field empty.
    QTest::keyClick(edit, Qt::Key_Delete);
    ModalAnswerer::typeText(edit, text);
}

} // namespace

// Each test opens a window and its catalogue, which is modal, so the steps run as callbacks inside
// nested event loops. A failed check in a callback leaves only that callback; therefore the
// callbacks copy what they see into local variables, and the comparisons follow after waitDone,
// when the modals are closed.
class TestReports : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<TestDatabase> m_db;
    // Owns the connection that conn() returns, so it must outlive the windows and queries that use
    // it.
    std::unique_ptr<TBaseDataTemplate> m_module;
    std::unique_ptr<TTestMainForm> m_main;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Collects the errors the program reports during one test. Created in init and deleted in
    // cleanup by hand.
    ReportRecorder *m_reports = nullptr;

    // Valid only between init and cleanup, as it reads m_module without a check.
    TKConnection *conn() const { return m_module->Connection(); }

    // Writes straight to the table, past the catalogue, so an open list does not know the row
    // until it is refreshed. An invalid QVariant as the report stores NULL, a row without a
    // template. Returns the new row's id.
    int addReport(const QString &form, const QString &name, const QVariant &report,
        const QString &notes = QString())
    {
        // The next id is the highest plus one; on an empty table MAX is NULL, COALESCE makes it 0,
        // and the first id is 1.
        TKQuery *q = OpenQuery(
            conn(), QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM ss_reports"), 30);
        const int id = q->Field(0)->AsInteger();
        FreeQuery(q);
        // Empty notes are stored as NULL, which storedRows shows as nothing between its two bars.
        conn()->Execute(QStringLiteral("INSERT INTO ss_reports (id, form, report, name, notes) "
                                       "VALUES (?, ?, ?, ?, ?)"),
            30, { id, form, report, name, notes.isEmpty() ? QVariant() : QVariant(notes) });
        return id;
    }

    // The stored rows of the window: "name|notes|has template".
    QStringList storedRows(const QString &form)
    {
        // Asks the table itself with a query of its own, so it shows what was really stored and
        // not what the grid holds. The order by name lets the tests address a row by its position.
        TKQuery *q = OpenQuery(conn(),
            QStringLiteral(
                "SELECT name, notes, report FROM ss_reports WHERE form = ? ORDER BY name"),
            { form }, 30);
        QStringList list;
        for (q->First(); !q->Eof(); q->Next())
            list << QStringLiteral("%1|%2|%3")
                        .arg(q->Field(0)->AsString(), q->Field(1)->AsString(),
                            q->Field(2)->IsNull() || q->Field(2)->AsBytes().isEmpty()
                                ? QStringLiteral("-")
                                : QStringLiteral("+"));
        FreeQuery(q);
        return list;
    }

    QByteArray storedTemplate(const QString &form, const QString &name)
    {
        // An empty result stands for no such row as well as for a row without a template. The
        // first row is taken, so the tests keep names unique within a window.
        TKQuery *q = OpenQuery(conn(),
            QStringLiteral("SELECT report FROM ss_reports WHERE form = ? AND name = ?"),
            { form, name }, 30);
        const QByteArray bytes = q->IsEmpty() ? QByteArray() : q->Field(0)->AsBytes();
        FreeQuery(q);
        return bytes;
    }

    // The cast gives null when no window came back or one of another class, so the tests check the
    // pointer before they use it.
    template <class T> T *openWindow()
    {
        auto *w = qobject_cast<T *>(OpenChildForm(FormClassOf<T>(), 0, false, 0));
        if (w)
            w->qrStaff->ReadAll();
        return w;
    }

    // Opens the window's catalogue with its key; `body` gets the catalogue once it is shown and
    // may close it (else it is closed with its button afterwards). The modals it opens are
    // answered by `answers`, queued by the body before it acts.
    void withCatalogue(TFormStaff *w, ModalAnswerer &answers,
        const std::function<void(TFormReports *)> &body, bool *shown = nullptr)
    {
        // The answer is queued first and the key pressed at the end: the key opens the catalogue,
        // whose loop hands it to this answer, which schedules the body. The body is copied into
        // the callbacks, because it runs after the answer has returned; `answers` is held by
        // reference and has to outlive the catalogue.
        answers.enqueue([&answers, body, shown](QWidget *modal) {
            auto *form = qobject_cast<TFormReports *>(modal);
            QVERIFY2(form, qPrintable(modal->metaObject()->className()));
            if (shown)
                *shown = true;
            // Driven by the body itself, also when it is active again after its own modals.
            answers.ignore(form);
            // The body runs from the catalogue's own loop, so that the answers reach the modals
            // it opens.
            QTimer::singleShot(0, form, [form, body] {
                // The body may close the catalogue, as printing does, and the form may then be
                // deleted. The guard turns null in that case, and the close button below is not
                // touched.
                QPointer<TFormReports> guard(form);
                QApplication::setActiveWindow(form);
                form->DbGrid->setFocus(Qt::OtherFocusReason);
                // Puts the actions in line with the first row, so a body that reads their state
                // without clicking sees the right values.
                form->UpdateActions();
                body(form);
                if (guard && guard->isVisible())
                    QTest::mouseClick(guard->btnClose, Qt::LeftButton, Qt::NoModifier,
                        guard->btnClose->rect().center());
            });
        });
        // The shortcut belongs to the window with the focus, so the focus has to be in its grid
        // before the key.
        QVERIFY(FocusInMain(m_main.get(), w->DbGrid));
        w->UpdateActions();
        // With the action disabled the key would open nothing and the queued answer would wait in
        // vain; this check names the cause at once.
        QVERIFY(w->DataSetReportList->isEnabled());
        QTest::keyClick(w->DbGrid, Qt::Key_P, Qt::ControlModifier);
    }

    // The answer to the preview: its document's texts read, then closed with its button.
    static ModalAnswerer::Action readPreview(ModalAnswerer &answers, QStringList *texts,
        QString *title = nullptr, const std::function<void(TFormRptPreview *)> &more = {})
    {
        // The order matters: the title, then `more`, which may edit the report, then the texts,
        // then Escape in the view. The texts thus include what `more` changed. The places behind
        // the pointers must live until the preview is closed, so the callers use locals that
        // outlast waitDone.
        return [&answers, texts, title, more](QWidget *modal) {
            auto *preview = qobject_cast<TFormRptPreview *>(modal);
            QVERIFY2(preview, qPrintable(modal->metaObject()->className()));
            answers.ignore(preview);
            QTimer::singleShot(0, preview, [preview, texts, title, more] {
                QPointer<TFormRptPreview> guard(preview);
                if (title)
                    *title = preview->windowTitle();
                // It may open further modals, the designer for one, and returns only when they are
                // dealt with; the guard is checked again afterwards.
                if (more)
                    more(preview);
                // What the preview shows when it is closed.
                if (guard && guard->Document())
                    *texts = DocumentTexts(*guard->Document());
                if (guard)
                    pressKey(guard->View, QKeyCombination(Qt::NoModifier, Qt::Key_Escape));
            });
        };
    }

    // The answer to the designer: `body` over it, then closed with its tool button.
    static ModalAnswerer::Action inDesigner(
        ModalAnswerer &answers, const std::function<void(TFormRptDesigner *)> &body)
    {
        // Built like readPreview: the designer is taken out of the automatic answers, and the body
        // runs from the designer's own loop, so it can queue answers for the dialogs it opens.
        return [&answers, body](QWidget *modal) {
            auto *designer = qobject_cast<TFormRptDesigner *>(modal);
            QVERIFY2(designer, qPrintable(modal->metaObject()->className()));
            answers.ignore(designer);
            QTimer::singleShot(0, designer, [designer, body] {
                QPointer<TFormRptDesigner> guard(designer);
                QApplication::setActiveWindow(designer);
                body(designer);
                // Escape in the field tree closes the designer. A body that leaves unsaved changes
                // has to close it itself and answer the question, as
                // failedSaveKeepsTheDesignerOpen does; then nothing is left to do here.
                if (guard && guard->isVisible())
                    pressKey(guard->FieldTree, QKeyCombination(Qt::NoModifier, Qt::Key_Escape));
            });
        };
    }

    // The answer to the properties dialog: the name and notes typed, then OK clicked.
    static ModalAnswerer::Action fillProperties(const QString &name, const QString &notes,
        QString *seenName = nullptr, QString *seenTitle = nullptr, const QString &shot = QString())
    {
        // A null name or note leaves the field as the dialog filled it, while an empty but not
        // null string clears it. The clone test passes QString() for the notes and so keeps those
        // of the copied report.
        return [name, notes, seenName, seenTitle, shot](QWidget *modal) {
            auto *dialog = qobject_cast<TFormRptName *>(modal);
            QVERIFY2(dialog, qPrintable(modal->metaObject()->className()));
            QTimer::singleShot(0, dialog, [dialog, name, notes, seenName, seenTitle, shot] {
                if (seenTitle)
                    *seenTitle = dialog->windowTitle();
                // Read before the field is typed over, so the caller learns which name the dialog
                // offered.
                if (seenName)
                    *seenName = dialog->deName->text();
                if (!name.isNull())
                    retype(dialog->deName, name);
                if (!notes.isNull())
                    retype(dialog->deNotes, notes);
                if (!shot.isEmpty())
                    QVERIFY(SaveShot(dialog->grab().toImage(), shot));
                click(dialog->OkBtn);
            });
        };
    }

    // An answer for the steps where only the file matters. The tests that also look at the offered
    // name or the filters write their own.
    static ModalAnswerer::Action chooseFile(const QString &path, QString *title = nullptr)
    {
        return [path, title](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            // Names the class of the window that came instead, then leaves without touching it.
            if (!dialog) {
                QFAIL(qPrintable(QStringLiteral("a file dialog expected, not %1")
                                     .arg(QString::fromLatin1(modal->metaObject()->className()))));
            }
            if (title)
                *title = dialog->windowTitle();
            // Put off to the next turn, so that the file is chosen from the dialog's own loop.
            QTimer::singleShot(
                0, dialog, [dialog, path] { QVERIFY(ModalAnswerer::chooseFile(dialog, path)); });
        };
    }

private Q_SLOTS:
    // Runs once, before the first window is created: the grid tools and the report catalogue are
    // installed for the whole program and not for one test.
    void initTestCase()
    {
        InstallGridTools();
        InstallReports();
    }

    // Leaves the same start for each test: an open database with the program's tables, the staff,
    // three reports and the main window. The checks stop it early, so cleanup has to cope with a
    // main window that was never made.
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        m_dir = std::make_unique<QTemporaryDir>();
        g_exportFolder = m_dir->path();
        g_filterText = QStringLiteral("Бригада: Альфа; Возраст: от 30");
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_module = std::make_unique<TBaseDataTemplate>();
        conn()->SetConnectionString(ConnectionStringOf(*m_db));
        conn()->Open();
        QVERIFY(conn()->Connected());
        // Has to come before addReport, which writes to ss_reports.
        QVERIFY(CreateProgramSchema(conn()));
        CreateStaffTable(*conn());
        // From here on windows may be created, since their constructor takes the connection from
        // this variable.
        g_connection = conn();
        // The staff window starts with one report that can be printed and one without a template;
        // the posts window has a single one. The expected lists in the tests are built on these
        // three rows.
        addReport(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников"),
            WriteReportTemplate(staffList()), QStringLiteral("Все сотрудники окна"));
        addReport(QStringLiteral("FormStaff"), QStringLiteral("Пустой отчет"), QVariant());
        addReport(QStringLiteral("FormPosts"), QStringLiteral("Должности по порядку"),
            WriteReportTemplate(postsColumn()));
        m_main = ShowTestMainForm();
        QVERIFY(m_main);
        // Created last, so it records only what the test itself causes and nothing from the
        // preparation.
        m_reports = new ReportRecorder;
    }

    void cleanup()
    {
        // The windows go first, as their queries still use the connection that the module closes
        // further down.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        delete m_reports;
        m_reports = nullptr;
        g_connection = nullptr;
        // The module with its connection goes before the database it is connected to.
        m_module.reset();
        m_db.reset();
        m_dir.reset();
        m_folder.reset();
        // Checked at the very end, because a failing comparison returns at once and would skip the
        // releases after it.
        QCOMPARE(WaitCount(), 0);
    }

    // Given two windows with reports of their own (and the register's ready reports in the
    // table), each window's catalogue lists exactly its reports, by name, with their notes.
    void eachWindowListsItsOwnReports()
    {
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        QStringList names, headers;
        QString title;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            title = form->windowTitle();
            names = listed(form);
            // Reads the headings of the columns the grid shows. Exactly two are expected, so the
            // id, the form name and the template itself must not appear.
            for (int c = 0; c < form->DbGrid->model()->columnCount(); ++c)
                headers << form->DbGrid->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY(SaveShot(form->grab().toImage(), QStringLiteral("catalogue.png")));
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(title, QStringLiteral("Список отчетов"));
        // Compared without sorting: the catalogue has to list the names in ascending order by
        // itself.
        QCOMPARE(names,
            (QStringList { QStringLiteral("Пустой отчет"), QStringLiteral("Список сотрудников") }));
        QCOMPARE(headers,
            (QStringList { QStringLiteral("Наименование отчета"),
                QStringLiteral("Дополнительные сведения") }));

        // The staff window stays open, so this also shows that the list belongs to the window
        // whose key was pressed and not to the first one opened.
        TFormPosts *posts = openWindow<TFormPosts>();
        QVERIFY(posts);
        withCatalogue(posts, answers, [&](TFormReports *form) { names = listed(form); });
        QVERIFY(answers.waitDone());
        QCOMPARE(names, QStringList { QStringLiteral("Должности по порядку") });
        // An empty summary means that no error was reported in the whole test.
        QCOMPARE(m_reports->summary(), QString());
    }

    // "Печать" closes the list and shows the report made from the window's data, with the
    // window's variables and filter text (names in any letter case) in it.
    void printShowsTheReportOfTheWindowsData()
    {
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        QStringList texts;
        bool printEnabled = false;
        QString exportFolder, exportName;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            printEnabled = form->btnPrint->isEnabled();
            // Queued before the button is clicked: the click closes the catalogue, and the preview
            // that follows has to find its answer waiting.
            answers.enqueue(readPreview(answers, &texts, nullptr, [&](TFormRptPreview *preview) {
                exportFolder = preview->ExportFolder;
                exportName = preview->ExportFileName;
                QVERIFY(SaveShot(preview->grab().toImage(), QStringLiteral("catalogue-print.png")));
            }));
            click(form->btnPrint);
        });
        // The exports start in the window's folder, under the report's name.
        QCOMPARE(exportFolder, g_exportFolder);
        QCOMPARE(exportName, QStringLiteral("Список сотрудников"));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QVERIFY(printEnabled);
        // The first four texts are the title's objects in the order of the template. value() gives
        // an empty string beyond the end, so a short document fails the comparison instead of
        // breaking the run.
        QCOMPARE(texts.value(0), QStringLiteral("Список сотрудников"));
        QCOMPARE(texts.value(1), QStringLiteral("Организация: ООО «Кадрикс»"));
        QCOMPARE(texts.value(2), QStringLiteral("Отбор: Бригада: Альфа; Возраст: от 30"));
        // The window gives no tree filter, so the variable is empty and only the brackets remain.
        QCOMPARE(texts.value(3), QStringLiteral("Дерево: <>"));
        for (const TStaffRow &r : StaffRows())
            QVERIFY2(texts.contains(r.fio), qPrintable(r.fio));
        // The summary comes after the rows, and its count has to agree with the rows the table was
        // filled with.
        QCOMPARE(texts.last(), QStringLiteral("Всего: %1").arg(StaffRows().size()));
        QCOMPARE(m_reports->summary(), QString());
    }

    // A row without a template can be designed but neither printed nor exported; a double
    // click opens the designer on an empty report. An empty list offers only "Создать".
    void rowWithoutTemplateIsDesignedNotPrinted()
    {
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        // The flags start with the opposite of what is expected, and the band count with -1, so a
        // body that never ran cannot pass.
        bool print = true, exportOn = true, design = false, menuPrint = true;
        int bands = -1;
        QString designerTitle;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Пустой отчет")));
            print = form->btnPrint->isEnabled();
            menuPrint = form->ReportPrint->isEnabled();
            exportOn = form->ReportExport->isEnabled();
            design = form->ReportDesign->isEnabled();
            answers.enqueue(inDesigner(answers, [&](TFormRptDesigner *designer) {
                designerTitle = designer->windowTitle();
                const TRptReport &t = designer->Template();
                // Adds up the data bands and the four optional ones. 0 means that the designer
                // started on an empty report and not on a default layout.
                bands = int(t.Data.size()) + (t.HasTitle ? 1 : 0) + (t.HasSummary ? 1 : 0)
                    + (t.HasPageHeader ? 1 : 0) + (t.HasPageFooter ? 1 : 0);
            }));
            // The designer's answer is queued above, because the double click opens it at once.
            QVERIFY(doubleClickRow(form, QStringLiteral("Пустой отчет")));
            QVERIFY(answers.waitDone());
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QVERIFY(!print);
        QVERIFY(!menuPrint);
        QVERIFY(!exportOn);
        QVERIFY(design);
        QCOMPARE(bands, 0);
        QVERIFY2(designerTitle.contains(QStringLiteral("Пустой отчет")), qPrintable(designerTitle));
        // Closed without a change: the row still has no template.
        QCOMPARE(
            storedRows(QStringLiteral("FormStaff")).value(0), QStringLiteral("Пустой отчет||-"));

        // Takes away the only report of the posts window, so its catalogue opens empty.
        conn()->Execute(QStringLiteral("DELETE FROM ss_reports WHERE form = 'FormPosts'"));
        TFormPosts *posts = openWindow<TFormPosts>();
        QVERIFY(posts);
        QMap<QString, bool> enabled;
        withCatalogue(posts, answers, [&](TFormReports *form) {
            // The states are kept under the actions' object names, so one comparison covers them
            // all and a failure names the action that differs.
            for (QAction *a :
                { form->DataSetInsert, form->DataSetCopy, form->DataSetEdit, form->DataSetDelete,
                    form->ReportDesign, form->ReportImport, form->ReportExport, form->ReportPrint })
                enabled[a->objectName()] = a->isEnabled();
            enabled[QStringLiteral("btnPrint")] = form->btnPrint->isEnabled();
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(enabled,
            (QMap<QString, bool> { { QStringLiteral("DataSetInsert"), true },
                { QStringLiteral("DataSetCopy"), false }, { QStringLiteral("DataSetEdit"), false },
                { QStringLiteral("DataSetDelete"), false },
                { QStringLiteral("ReportDesign"), false },
                { QStringLiteral("ReportImport"), false },
                { QStringLiteral("ReportExport"), false }, { QStringLiteral("ReportPrint"), false },
                { QStringLiteral("btnPrint"), false } }));
    }

    // Without the right to edit reports only printing is left, and a double click prints.
    void withoutTheEditingRightADoubleClickPrints()
    {
        // Set before the window and its catalogue are opened, so both come up without the right.
        m_module->SetReportsEditable(false);
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        QMap<QString, bool> enabled;
        QStringList texts;
        // Both start with the wrong value, so they count only when the callbacks have run.
        bool editShown = true, nameReadOnly = false;
        QString propertiesTitle;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            // DataSetEdit is left out on purpose of the list: it still opens the properties, as
            // the steps below show.
            for (QAction *a :
                { form->DataSetInsert, form->DataSetCopy, form->DataSetDelete, form->ReportDesign,
                    form->ReportImport, form->ReportExport, form->ReportPrint })
                enabled[a->objectName()] = a->isEnabled();
            // The changing keys do nothing; the properties open for reading only.
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_Insert));
            // No answer is queued for these keys. A dialog or designer opened by one of them would
            // count as unexpected and fail the check after the catalogue is closed.
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_K));
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_I));
            answers.enqueue([&](QWidget *modal) {
                auto *dialog = qobject_cast<TFormRptName *>(modal);
                QVERIFY2(dialog, qPrintable(modal->metaObject()->className()));
                QTimer::singleShot(0, dialog, [&, dialog] {
                    propertiesTitle = dialog->windowTitle();
                    // Either way of keeping the user from typing is accepted, read-only or
                    // disabled.
                    nameReadOnly = dialog->deName->isReadOnly() || !dialog->deName->isEnabled();
                    dialog->reject();
                });
            });
            pressKey(form->DbGrid,
                QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Return));
            QVERIFY(answers.waitDone());
            // Queued only after the properties dialog has been dealt with; the preview is the next
            // modal to come.
            answers.enqueue(
                readPreview(answers, &texts, nullptr, [&editShown](TFormRptPreview *preview) {
                    editShown = preview->EditAction->isVisible();
                }));
            QVERIFY(doubleClickRow(form, QStringLiteral("Список сотрудников")));
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(enabled,
            (QMap<QString, bool> { { QStringLiteral("DataSetInsert"), false },
                { QStringLiteral("DataSetCopy"), false },
                { QStringLiteral("DataSetDelete"), false },
                { QStringLiteral("ReportDesign"), false },
                { QStringLiteral("ReportImport"), false },
                { QStringLiteral("ReportExport"), false },
                { QStringLiteral("ReportPrint"), true } }));
        QCOMPARE(texts.value(0), QStringLiteral("Список сотрудников"));
        QVERIFY(!editShown);
        QCOMPARE(propertiesTitle, QStringLiteral("Отчеты: просмотр"));
        QVERIFY(nameReadOnly);
        QCOMPARE(m_reports->summary(), QString());
        // Neither the keys nor the properties dialog changed the stored rows.
        QCOMPARE(storedRows(QStringLiteral("FormStaff")),
            (QStringList { QStringLiteral("Пустой отчет||-"),
                QStringLiteral("Список сотрудников|Все сотрудники окна|+") }));
    }

    // Ctrl+Ins asks the new report's name, then opens the designer; a template opened there
    // from a file goes into the new row at once.
    void newReportIsNamedThenDesigned()
    {
        const QString file = m_dir->filePath(QStringLiteral("posts.krt"));
        QVERIFY(writeFile(file, WriteReportTemplate(postsColumn())));
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        QStringList names;
        QString current, propertiesTitle;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            // Two answers are queued for one key: answers are used in their order, first the
            // properties dialog, then the designer that follows it.
            answers.enqueue(fillProperties(QStringLiteral("Должности сотрудников"),
                QStringLiteral("Столбец должностей"), nullptr, &propertiesTitle,
                QStringLiteral("report-name.png")));
            answers.enqueue(inDesigner(answers, [&](TFormRptDesigner *designer) {
                // Queued from inside the designer, since the file dialog opens only when the key
                // below is pressed there.
                answers.enqueue(chooseFile(file));
                pressKey(designer->Canvas, QKeyCombination(Qt::ControlModifier, Qt::Key_O));
                QVERIFY(answers.waitDone());
                // A freshly opened file would normally count as a change; here it has already been
                // written into the row, so nothing is left to save.
                QVERIFY(!designer->Model->Modified());
            }));
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_Insert));
            QVERIFY(answers.waitDone());
            names = listed(form);
            // Sorted before comparing, because the place of a new row in the grid is not what this
            // test is about.
            names.sort();
            current = form->qrReports->FieldByName(QStringLiteral("name"))->AsString();
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->summary(), QString());
        QCOMPARE(names,
            (QStringList { QStringLiteral("Должности сотрудников"), QStringLiteral("Пустой отчет"),
                QStringLiteral("Список сотрудников") }));
        // The catalogue has to stay on the report just made, so that the next command applies to
        // it.
        QCOMPARE(current, QStringLiteral("Должности сотрудников"));
        QCOMPARE(propertiesTitle, QStringLiteral("Отчеты: новая запись"));
        // The stored bytes are read back into a report and compared as reports, so the check does
        // not depend on how they are written.
        QVERIFY(ReadReportTemplate(storedTemplate(QStringLiteral("FormStaff"),
                                       QStringLiteral("Должности сотрудников")),
                    QString())
            == postsColumn());
        QCOMPARE(storedRows(QStringLiteral("FormStaff")).value(0),
            QStringLiteral("Должности сотрудников|Столбец должностей|+"));
    }

    // Ctrl+K copies the report (its template with it) under a new name; Shift+Ctrl+Enter
    // renames; Ctrl+Del deletes after the question; F5 shows a report added meanwhile.
    void cloneRenameDeleteAndRefresh()
    {
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        QString offeredName, propertiesName, cloneTitle, renameTitle;
        QStringList afterClone, afterDelete, afterRefresh;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            // The null notes leave the field alone, so the copy keeps "Все сотрудники окна", which
            // the stored rows show at the end.
            answers.enqueue(fillProperties(QStringLiteral("Список сотрудников (копия)"), QString(),
                &offeredName, &cloneTitle));
            answers.enqueue(inDesigner(answers, [](TFormRptDesigner *designer) {
                // "Fio" is an object of the original's template; finding it shows that the
                // designer opened on the copied template. The cast is needed because FindObject
                // takes a report that may be changed; here it only looks.
                QVERIFY(FindObject(
                    const_cast<TRptReport &>(designer->Template()), QStringLiteral("Fio")));
            }));
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_K));
            QVERIFY(answers.waitDone());
            afterClone = listed(form);
            afterClone.sort();

            QVERIFY(clickRow(form, QStringLiteral("Пустой отчет")));
            // The old name is read from the dialog before the new one is typed, which proves that
            // the dialog opened on the clicked row.
            answers.enqueue(fillProperties(QStringLiteral("Черновик"),
                QStringLiteral("ещё не готов"), &propertiesName, &renameTitle));
            pressKey(form->DbGrid,
                QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Return));
            QVERIFY(answers.waitDone());

            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            // The question has to be answered with Yes before the row is deleted; its text is
            // checked further down.
            answers.press(QMessageBox::Yes);
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_Delete));
            QVERIFY(answers.waitDone());
            afterDelete = listed(form);
            afterDelete.sort();

            // Added past the catalogue, as if by another user, so it can appear in the list only
            // through the refresh.
            addReport(QStringLiteral("FormStaff"), QStringLiteral("Добавлен позже"), QVariant());
            pressKey(form->DbGrid, QKeyCombination(Qt::NoModifier, Qt::Key_F5));
            afterRefresh = listed(form);
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->summary(), QString());
        QCOMPARE(offeredName, QStringLiteral("Список сотрудников"));
        QCOMPARE(afterClone,
            (QStringList { QStringLiteral("Пустой отчет"), QStringLiteral("Список сотрудников"),
                QStringLiteral("Список сотрудников (копия)") }));
        QCOMPARE(propertiesName, QStringLiteral("Пустой отчет"));
        QCOMPARE(cloneTitle, QStringLiteral("Отчеты: новая запись"));
        QCOMPARE(renameTitle, QStringLiteral("Отчеты: редактирование"));
        // The question is the last modal of the test, since the refresh after it opens none.
        const ModalAnswerer::Seen &question = answers.seen().at(answers.seen().size() - 1);
        QCOMPARE(question.text, QStringLiteral("Удалить выделенную запись?"));
        QCOMPARE(afterDelete,
            (QStringList {
                QStringLiteral("Список сотрудников (копия)"), QStringLiteral("Черновик") }));
        // Unlike the two lists before it, this one was not sorted by the test, so it also shows
        // that a refresh brings the rows in order by name.
        QCOMPARE(afterRefresh,
            (QStringList { QStringLiteral("Добавлен позже"),
                QStringLiteral("Список сотрудников (копия)"), QStringLiteral("Черновик") }));
        QCOMPARE(storedRows(QStringLiteral("FormStaff")),
            (QStringList { QStringLiteral("Добавлен позже||-"),
                QStringLiteral("Список сотрудников (копия)|Все сотрудники окна|+"),
                QStringLiteral("Черновик|ещё не готов|-") }));
        // The copy has a template of its own: it is still whole after the original was deleted.
        QVERIFY(ReadReportTemplate(storedTemplate(QStringLiteral("FormStaff"),
                                       QStringLiteral("Список сотрудников (копия)")),
                    QString())
            == staffList());
    }

    // Ctrl+Enter opens the designer on the row's report; Shift+Ctrl+S writes the change to a
    // file only (offered under the report's name), Ctrl+S into the row.
    void designerSavesIntoTheRow()
    {
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        bool selected = false, modifiedAfterSaveAs = false;
        // The bytes as they were, to show that saving to a file leaves the row untouched.
        const QByteArray before
            = storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников"));
        const QString copy = m_dir->filePath(QStringLiteral("copy.krt"));
        QByteArray rowAfterSaveAs;
        QString offered;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            answers.enqueue(inDesigner(answers, [&](TFormRptDesigner *designer) {
                TRptDesignCanvas *canvas = designer->Canvas;
                const QRect rect = canvas->ObjectRect(QStringLiteral("Tree"));
                // The object may lie outside the visible part of the canvas, and a click there
                // would not reach it.
                designer->Scroll->ensureVisible(rect.center().x(), rect.center().y());
                QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, rect.center());
                selected = designer->Model->IsSelected(QStringLiteral("Tree"));
                // Deleting one object is the change followed from here on: "Tree" must be gone
                // wherever the report was saved, and "Filter" must still be there.
                pressKey(canvas, QKeyCombination(Qt::NoModifier, Qt::Key_Delete));
                // Save-as writes the file only.
                answers.enqueue([&](QWidget *modal) {
                    auto *dialog = qobject_cast<QFileDialog *>(modal);
                    QVERIFY(dialog);
                    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        offered = name->text();
                    // The offered name is read first; the file is chosen on the next turn, because
                    // that changes the field.
                    QTimer::singleShot(0, dialog,
                        [dialog, copy] { QVERIFY(ModalAnswerer::chooseFile(dialog, copy)); });
                });
                pressKey(
                    canvas, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S));
                QVERIFY(answers.waitDone());
                // Read between the two saves. Read later, it could not tell which of them had
                // written the row.
                rowAfterSaveAs = storedTemplate(
                    QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников"));
                // Still modified: a copy in a file does not count as saved for the row.
                modifiedAfterSaveAs = designer->Model->Modified();
                pressKey(canvas, QKeyCombination(Qt::ControlModifier, Qt::Key_S));
                // With nothing left unsaved, the Escape that inDesigner sends closes the designer
                // without a question.
                QVERIFY(!designer->Model->Modified());
            }));
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
            QVERIFY(answers.waitDone());
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->summary(), QString());
        QVERIFY(selected);
        // The report's name with the extension of template files added.
        QCOMPARE(offered, QStringLiteral("Список сотрудников.krt"));
        QCOMPARE(rowAfterSaveAs, before);
        QVERIFY(modifiedAfterSaveAs);
        const TRptReport saved = ReadReportTemplate(fileBytes(copy), QString());
        // The file holds the change already, although the row did not have it at that moment.
        QVERIFY(!FindObject(const_cast<TRptReport &>(saved), QStringLiteral("Tree")));
        QVERIFY(FindObject(const_cast<TRptReport &>(saved), QStringLiteral("Filter")));
        TRptReport stored = ReadReportTemplate(
            storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников")),
            QString());
        QVERIFY(!FindObject(stored, QStringLiteral("Tree")));
        QVERIFY(FindObject(stored, QStringLiteral("Filter")));
    }

    // A save the database refuses is reported with the report's name; the designer stays open
    // with its changes, and the row keeps the template it had.
    void failedSaveKeepsTheDesignerOpen()
    {
        const QByteArray before
            = storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников"));
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        bool openAfter = false, modifiedAfter = false, openedModified = false, openedPosts = false;
        const QString file = m_dir->filePath(QStringLiteral("posts.krt"));
        // Written before the catalogue is opened, for the second half of the test, where it is
        // opened in the designer.
        QVERIFY(writeFile(file, WriteReportTemplate(postsColumn())));
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            answers.enqueue(inDesigner(answers, [&](TFormRptDesigner *designer) {
                TRptDesignCanvas *canvas = designer->Canvas;
                const QRect rect = canvas->ObjectRect(QStringLiteral("Tree"));
                designer->Scroll->ensureVisible(rect.center().x(), rect.center().y());
                QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, rect.center());
                pressKey(canvas, QKeyCombination(Qt::NoModifier, Qt::Key_Delete));
                // The table is gone for a moment, as when the server refuses the statement.
                conn()->Execute(QStringLiteral("ALTER TABLE ss_reports RENAME TO ss_reports_away"));
                // Saves while the table is renamed, so the statement fails. The name is put back
                // straight away, before the checks, as later queries need it.
                pressKey(canvas, QKeyCombination(Qt::ControlModifier, Qt::Key_S));
                conn()->Execute(QStringLiteral("ALTER TABLE ss_reports_away RENAME TO ss_reports"));
                openAfter = designer->isVisible();
                // The failed save must not mark the report as saved, or the changes would be lost
                // without a question on closing.
                modifiedAfter = designer->Model->Modified();
                // A file opened while the row cannot take it stays in the designer unsaved.
                answers.enqueue(chooseFile(file));
                conn()->Execute(QStringLiteral("ALTER TABLE ss_reports RENAME TO ss_reports_away"));
                // Opening a file in this designer also stores it in the row. The store fails here,
                // so the template is loaded but stays marked as modified, and the same error is
                // reported again.
                pressKey(canvas, QKeyCombination(Qt::ControlModifier, Qt::Key_O));
                QVERIFY(answers.waitDone());
                conn()->Execute(QStringLiteral("ALTER TABLE ss_reports_away RENAME TO ss_reports"));
                openedModified = designer->Model->Modified();
                openedPosts = bool(FindObject(
                    const_cast<TRptReport &>(designer->Template()), QStringLiteral("Post")));
                // Closed without saving.
                answers.pressButton(QStringLiteral("Нет"));
                pressKey(designer->FieldTree, QKeyCombination(Qt::NoModifier, Qt::Key_Escape));
                QVERIFY(answers.waitDone());
            }));
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
            QVERIFY(answers.waitDone());
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QVERIFY(openAfter);
        QVERIFY(modifiedAfter);
        QVERIFY(openedModified);
        QVERIFY(openedPosts);
        const QString message
            = QStringLiteral("Ошибка сохранения отчета \"Список сотрудников\" в базе данных!");
        // The same message twice: once for Ctrl+S and once for the file that could not be stored.
        QCOMPARE(m_reports->descriptions(), (QStringList { message, message }));
        QCOMPARE(storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников")),
            before);
    }

    // Ctrl+E writes the row's template to a file of the window's export folder that only the
    // user reads; Ctrl+I reads one into the row; exported and imported again, a template is
    // stored as it was.
    void exportAndImportTemplateFiles()
    {
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        const QString exported = m_dir->filePath(QStringLiteral("Список сотрудников.krt"));
        const QString imported = m_dir->filePath(QStringLiteral("posts.krt"));
        QVERIFY(writeFile(imported, WriteReportTemplate(postsColumn())));
        ModalAnswerer answers;
        QString exportTitle, offered, offeredFolder;
        QStringList importFilters;
        // Starts with a mode other than the expected one, so the check below depends on the dialog
        // having been seen.
        QFileDialog::FileMode importMode = QFileDialog::AnyFile;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            answers.enqueue([&](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                QVERIFY(dialog);
                exportTitle = dialog->windowTitle();
                // Taken before a file is chosen, as that can change the folder.
                offeredFolder = dialog->directory().absolutePath();
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    offered = name->text();
                QTimer::singleShot(0, dialog,
                    [dialog, exported] { QVERIFY(ModalAnswerer::chooseFile(dialog, exported)); });
            });
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_E));
            QVERIFY(answers.waitDone());

            // The target is the row without a template, so whatever it holds afterwards came from
            // the file.
            QVERIFY(clickRow(form, QStringLiteral("Пустой отчет")));
            answers.enqueue([&](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                QVERIFY(dialog);
                importFilters = dialog->nameFilters();
                importMode = dialog->fileMode();
                QTimer::singleShot(0, dialog,
                    [dialog, imported] { QVERIFY(ModalAnswerer::chooseFile(dialog, imported)); });
            });
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_I));
            QVERIFY(answers.waitDone());
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->summary(), QString());
        QCOMPARE(exportTitle, QStringLiteral("Экспорт шаблона отчета"));
        // The open dialog names the program's own template files, and takes existing ones only.
        QCOMPARE(importFilters,
            (QStringList { QStringLiteral("Шаблоны отчетов Кадрикс (*.krt)"),
                QStringLiteral("Все файлы (*)") }));
        QCOMPARE(importMode, QFileDialog::ExistingFile);
        QCOMPARE(offered, QStringLiteral("Список сотрудников.krt"));
        // Compared as directories and not as strings, so a different spelling of the same path
        // does not matter.
        QCOMPARE(QDir(offeredFolder), QDir(m_dir->path()));
        QVERIFY(QFileInfo::exists(exported));
        // The mask keeps the read rights of the group and of others; an empty result means that
        // neither is set.
        QCOMPARE(QFileInfo(exported).permissions() & (QFile::ReadGroup | QFile::ReadOther),
            QFileDevice::Permissions());
        QVERIFY(ReadReportTemplate(fileBytes(exported), QString()) == staffList());
        QVERIFY(ReadReportTemplate(
                    storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Пустой отчет")),
                    QString())
            == postsColumn());

        // The exported file read into another window's report: the same template, stored as
        // the first one was.
        TFormPosts *posts = openWindow<TFormPosts>();
        // Both windows name their data set "staff", so the template suits this one as well.
        QVERIFY(posts);
        withCatalogue(posts, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Должности по порядку")));
            answers.enqueue(chooseFile(exported));
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_I));
            QVERIFY(answers.waitDone());
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->summary(), QString());
        // Here the bytes are compared and not the reports: going out to a file and back in must
        // give exactly the stored form.
        QCOMPARE(
            storedTemplate(QStringLiteral("FormPosts"), QStringLiteral("Должности по порядку")),
            storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников")));
    }

    // The catalogue's grid has the program's column view (name 300 pixels wide, then notes)
    // and sort order: "Сортировка..." turned to descending names reloads the list in that
    // order, and the next catalogue of the window opens with it.
    void sortOrderAndColumnsComeFromTheGridTools()
    {
        // A third name, which sorts before the other two, so that the ascending and descending
        // lists are easy to tell apart.
        addReport(QStringLiteral("FormStaff"), QStringLiteral("Анкета"), QVariant());
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        QStringList before, after, reopened;
        int nameWidth = 0;
        bool sortOn = false, columnsOn = false;
        QString fieldChosen;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            before = listed(form);
            // The width is asked for the column that shows the field, wherever the column view has
            // put it.
            nameWidth = form->DbGrid->columnWidth(form->DbGrid->DataModel()->ColumnOfField(
                form->qrReports->FieldByName(QStringLiteral("name"))));
            sortOn = form->SortUser->isEnabled();
            columnsOn = form->DbGridSetup->isEnabled();
            // Three windows lie over one another here: the catalogue, the list of sort fields, and
            // the dialog for one field. Each answer is queued by the window below before the key
            // or click that opens the next.
            answers.enqueue([&](QWidget *modal) {
                auto *order = qobject_cast<TFormDbOrder *>(modal);
                QVERIFY2(order, qPrintable(modal->metaObject()->className()));
                answers.ignore(order);
                QTimer::singleShot(0, order, [&, order] {
                    answers.enqueue([&](QWidget *second) {
                        auto *item = qobject_cast<TFormDbOrderItem *>(second);
                        QVERIFY2(item, qPrintable(second->metaObject()->className()));
                        QTimer::singleShot(0, item, [&, item] {
                            item->cbField->setFocus(Qt::OtherFocusReason);
                            // Steps down until the dialog names the field, at most eight times. If
                            // the field is never found the loop still ends, and the check of
                            // fieldChosen reports it.
                            for (int i = 0; i < 8 && item->FieldName() != QStringLiteral("name");
                                 ++i)
                                QTest::keyClick(item->cbField, Qt::Key_Down);
                            fieldChosen = item->FieldName();
                            // Clicked half a height in from the left, where the round indicator
                            // is; the middle of the widget may lie beyond its text.
                            QTest::mouseClick(item->rbDesc, Qt::LeftButton, {},
                                QPoint(item->rbDesc->height() / 2, item->rbDesc->height() / 2));
                            click(item->OkBtn);
                        });
                    });
                    pressKey(order->ListView, QKeyCombination(Qt::ControlModifier, Qt::Key_Insert));
                    QVERIFY(answers.waitDone());
                    // Return in the list accepts the whole order; until then the new field is only
                    // in the dialog.
                    pressKey(order->ListView, QKeyCombination(Qt::NoModifier, Qt::Key_Return));
                });
            });
            click(buttonOf(form->ToolBar, form->SortUser));
            QVERIFY(answers.waitDone());
            after = listed(form);
        });
        QVERIFY(answers.waitDone());
        // A new catalogue of the same window, so the order must have been kept outside the form
        // that was closed.
        withCatalogue(staff, answers, [&](TFormReports *form) { reopened = listed(form); });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->summary(), QString());
        QCOMPARE(nameWidth, 300);
        QVERIFY(sortOn);
        QVERIFY(columnsOn);
        QCOMPARE(fieldChosen, QStringLiteral("name"));
        const QStringList ascending { QStringLiteral("Анкета"), QStringLiteral("Пустой отчет"),
            QStringLiteral("Список сотрудников") };
        QCOMPARE(before, ascending);
        // Built by reading the ascending list backwards, so the two expectations cannot drift
        // apart.
        QStringList descending(ascending.crbegin(), ascending.crend());
        QCOMPARE(after, descending);
        QCOMPARE(reopened, descending);
    }

    // A list that cannot be read is reported with the query's name, and no catalogue opens.
    void failedListLoadOpensNoCatalogue()
    {
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        // Dropped after the window is open: its own data is loaded, and only the list of reports
        // will fail.
        conn()->Execute(QStringLiteral("DROP TABLE ss_reports"));
        ModalAnswerer answers;
        // The steps of withCatalogue are repeated here without its answer, because that one
        // expects a catalogue to appear.
        QVERIFY(FocusInMain(m_main.get(), staff->DbGrid));
        staff->UpdateActions();
        QTest::keyClick(staff->DbGrid, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
        // Not one modal was shown, neither an empty catalogue nor anything else.
        QCOMPARE(answers.seen().size(), 0);
        QCOMPARE(m_reports->descriptions(),
            QStringList {
                QStringLiteral("Ошибка загрузки данных из базы данных: объект 'qrReports'!") });
        // The way out after an error has to undo the wait state as well; cleanup checks this again
        // once the windows are gone.
        QCOMPARE(WaitCount(), 0);
    }

    // A stored template that cannot be read is reported with the report's name; the catalogue
    // stays open and the row keeps its bytes.
    void damagedTemplateIsReportedAndKept()
    {
        // The beginning of a template, cut off inside a tag, so it has bytes but cannot be read as
        // XML.
        const QByteArray damaged("<KadrixReport version=\"1\"><Band");
        addReport(QStringLiteral("FormStaff"), QStringLiteral("Испорченный отчет"), damaged);
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        bool stillOpen = false, printEnabled = false;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Испорченный отчет")));
            printEnabled = form->btnPrint->isEnabled();
            // No answer is queued, so a preview opened by this click would count as unexpected.
            click(form->btnPrint);
            stillOpen = form->isVisible();
            // The designer is not opened on what could not be read either.
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        // Printing is offered because the row holds bytes; that they cannot be read shows only
        // when the report is loaded.
        QVERIFY(printEnabled);
        QVERIFY(stillOpen);
        const QString message
            = QStringLiteral("Ошибка загрузки отчета \"Испорченный отчет\" из базы данных!");
        // One message for the attempt to print and one for the attempt to design.
        QCOMPARE(m_reports->descriptions(), (QStringList { message, message }));
        QCOMPARE(storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Испорченный отчет")),
            damaged);
    }

    // A hostile template file is refused with a message naming the file and the reason; the
    // row keeps its template.
    void hostileFilesAreRefusedOnImport_data()
    {
        // Each row gives the bytes of a file and a piece of text that the refusal must contain, so
        // a file turned down for some other reason fails the test.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        // Nested entities multiply: 8 times 7 times 7 makes 392 copies of "lol" from a few short
        // lines. The expected reason is the DTD itself, so the size they would reach plays no
        // part.
        const QByteArray laughs = "<?xml version=\"1.0\"?>\n"
                                  "<!DOCTYPE lolz [\n"
                                  " <!ENTITY lol \"lol\">\n"
                                  " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                                  " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
                                  " <!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
                                  "]>\n"
                                  "<KadrixReport version=\"1\"><Description>&lol9;</Description>"
                                  "</KadrixReport>";
        QTest::newRow("entity expansion") << laughs << QStringLiteral("DTD");
        // The declared size is true here, 1073741824 bytes, and is over the limit of 32 MB named
        // in the message.
        QTest::newRow("a gigabyte of zeros")
            << packed(zerosStream(qint64(1) << 30), 1u << 30) << QStringLiteral("больше 32 МБ");
        // The same stream with 4096 declared passes a limit on the declared size; it has to be
        // stopped when the unpacked data goes beyond what was declared.
        QTest::newRow("a gigabyte declared small")
            << packed(zerosStream(qint64(1) << 30), 4096) << QStringLiteral("больше заявленного");
        // Well-formed XML with 61 bands one inside another, B0 to B60, and as many closing tags,
        // so the depth is the only thing to refuse.
        QByteArray deep = "<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"B0\">";
        for (int i = 1; i <= 60; ++i)
            deep += "<Band kind=\"Child\" name=\"B" + QByteArray::number(i) + "\">";
        for (int i = 60; i >= 0; --i)
            deep += "</Band>";
        deep += "</KadrixReport>";
        QTest::newRow("deep nesting") << deep << QStringLiteral("вложенность");
        TRptReport shell = postsColumn();
        // The file is written by the program's own writer and is correct in form; what is refused
        // is a function name in an expression, before any report is made from it.
        shell.Data[0].Band.Objects[0].Text = QStringLiteral("[SHELL('rm -rf ~')]");
        QTest::newRow("unknown function")
            << WriteReportTemplate(shell) << QStringLiteral("неизвестная функция SHELL");
        QTest::newRow("unknown element")
            << QByteArray("<KadrixReport version=\"1\"><Script>Exec('rm')</Script></KadrixReport>")
            << QStringLiteral("неизвестный элемент <Script>");
    }
    void hostileFilesAreRefusedOnImport()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        const QString file = m_dir->filePath(QStringLiteral("hostile.krt"));
        QVERIFY(writeFile(file, data));
        // Taken before the import, as the row has to hold the very same bytes after it.
        const QByteArray before
            = storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников"));
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            answers.enqueue(chooseFile(file));
            pressKey(form->DbGrid, QKeyCombination(Qt::ControlModifier, Qt::Key_I));
            QVERIFY(answers.waitDone());
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        // Exactly one report for one refused file, so the failure is not announced a second time
        // on its way up.
        QCOMPARE(m_reports->count(), 1);
        const KExceptRecord &r = m_reports->all().at(0);
        QCOMPARE(r.Description,
            QStringLiteral("Ошибка загрузки отчета из файла \"%1\"!")
                .arg(QDir::toNativeSeparators(file)));
        // The description is for the user and carries the full path; the exception's own text has
        // to name the file too, and below it the reason from the data row.
        QVERIFY2(
            r.ExceptMessage.contains(QStringLiteral("hostile.krt")), qPrintable(r.ExceptMessage));
        QVERIFY2(r.ExceptMessage.contains(reason), qPrintable(r.ExceptMessage));
        QCOMPARE(storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников")),
            before);
    }

    // After the list is closed with "Печать", the preview's "Изменить" opens the designer; what
    // is saved there goes into the report's row, and the preview shows the report again.
    void previewEditAfterTheListStoresTheTemplate()
    {
        TFormStaff *staff = openWindow<TFormStaff>();
        QVERIFY(staff);
        ModalAnswerer answers;
        QStringList before, after;
        withCatalogue(staff, answers, [&](TFormReports *form) {
            QVERIFY(clickRow(form, QStringLiteral("Список сотрудников")));
            // `after` is filled by readPreview only when this callback has returned, while
            // `before` is taken at its start, so the two hold the same preview before and after
            // the edit.
            answers.enqueue(readPreview(answers, &after, nullptr, [&](TFormRptPreview *preview) {
                before = DocumentTexts(*preview->Document());
                answers.enqueue(inDesigner(answers, [](TFormRptDesigner *designer) {
                    TRptDesignCanvas *canvas = designer->Canvas;
                    const QRect rect = canvas->ObjectRect(QStringLiteral("Organization"));
                    designer->Scroll->ensureVisible(rect.center().x(), rect.center().y());
                    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, rect.center());
                    pressKey(canvas, QKeyCombination(Qt::NoModifier, Qt::Key_Delete));
                    // Saves the change into the row, which also lets the designer close without a
                    // question.
                    pressKey(canvas, QKeyCombination(Qt::ControlModifier, Qt::Key_S));
                }));
                click(buttonOf(preview->ToolBar, preview->EditAction));
                // Waits until the designer is closed; only then does the preview hold the report
                // made from the changed template.
                QVERIFY(answers.waitDone());
            }));
            click(form->btnPrint);
        });
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(m_reports->summary(), QString());
        QVERIFY(before.contains(QStringLiteral("Организация: ООО «Кадрикс»")));
        // The deleted line is gone from the preview while the line after it is still there, so the
        // report was made again and not just emptied.
        QVERIFY(!after.contains(QStringLiteral("Организация: ООО «Кадрикс»")));
        QVERIFY(after.contains(QStringLiteral("Отбор: Бригада: Альфа; Возраст: от 30")));
        const TRptReport stored = ReadReportTemplate(
            storedTemplate(QStringLiteral("FormStaff"), QStringLiteral("Список сотрудников")),
            QString());
        // The catalogue that started the print was closed long before, and the change still
        // reached the row it was opened from.
        QVERIFY(!FindObject(const_cast<TRptReport &>(stored), QStringLiteral("Organization")));
    }
};

// The moc output is included after this line because the window classes and the test class, all
// with Q_OBJECT, are declared in this .cpp file.
KADRIX_DB_TEST_MAIN(TestReports)
#include "tst_reports.moc"
