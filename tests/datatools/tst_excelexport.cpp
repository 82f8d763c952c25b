// The Excel export over a real database and real list views, driven through its dialogs: the
// workbook read back by openpyxl (every cell's value and type, the layout rows, fonts,
// alignment, borders, widths, number formats, orientation and sheet name), the record editor's
// action with its log line, the choice of records, the sheet's limits, cancelling and failing
// without a half-written file, opening the written file, the remembered parameters and the
// parameter files (a damaged or hostile one refused), and screenshots of the dialogs.

#include "AppHelpers.h"
#include "DataToolsLayer.h"
#include "Exceptions.h"
#include "ExpExcel.h"
#include "ExpExcelParam.h"
#include "ExportTestKit.h"
#include "FileNameEdit.h"
#include "FormProgress.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TmplList.h"
#include "XlsxWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <numeric>

using KTest::ModalAnswerer;
using KTest::SheetCell;

namespace {

// The width the sheet stores for a width in characters: whole pixels at a digit width of 7, its
// own padding of 5 pixels, in steps of 1/256.
double StoredWidth(double characters)
{
    // Adding 0.5 before the cast rounds to the nearest pixel, where a bare cast would cut down.
    // For 12.5 characters: 87.5 + 0.5 gives 88 pixels, and with the padding 93.
    const int pixels = int(characters * 7 + 0.5) + 5;
    // The outer cast drops the part below 1/256, so the result is the exact fraction and can be
    // compared without a tolerance. For 93 pixels: 93 / 7 * 256 = 3401.14, kept as 3401 / 256 =
    // 13.28515625. For 255 characters: 1790 pixels, 65462 / 256.
    return double(int(pixels / 7.0 * 256)) / 256;
}

QString CellText(const QJsonObject &cell)
{
    return cell.value(QStringLiteral("v")).toString();
}

// A window with a list of results, as the statistics give them.
class TListWindow : public QWidget
{
public:
    // The name matters to the tests: joined with the list's object name in upper case it forms the
    // settings section. "FormTeams" with "lvResult" gives EXPORT_EXCEL_FORMTEAMS.LVRESULT, so two
    // windows with different names keep separate parameters.
    explicit TListWindow(const QString &name, int rows = 4)
    {
        setObjectName(name);
        setWindowTitle(QStringLiteral("Итоги по бригадам"));
        auto *layout = new QVBoxLayout(this);
        list = new TKSortListView(this);
        list->setObjectName(QStringLiteral("lvResult"));
        list->setHeaderLabels(
            { QStringLiteral("Бригада"), QStringLiteral("Человек"), QStringLiteral("Доля, %") });
        // Set on the header item, not on the rows. The export is expected to carry it to the data
        // cells, and layoutRows checks the second column for "right".
        list->headerItem()->setTextAlignment(1, Qt::AlignRight);
        // The pixel widths are inputs of the export. The 80 pixels of the third column come out as
        // the stored width 10,00 and 100 pixels as 12.5, that is, 8 pixels to a character.
        // twoListsTwoSections depends on the 80.
        list->header()->resizeSection(0, 160);
        list->header()->resizeSection(1, 100);
        list->header()->resizeSection(2, 80);
        for (int i = 1; i <= rows; ++i) {
            // Row i holds i * 10 and "i,5" as plain texts, so row 1 reads "10" and "1,5". The
            // tests use this pattern to tell which row landed on which sheet row.
            list->AddItem(QStringLiteral("Бригада №%1").arg(i),
                { QString::number(i * 10), QStringLiteral("%1,5").arg(i) }, i);
        }
        layout->addWidget(list);
        resize(400, 300);
    }
    TKSortListView *list;
};

// A list window of the program over the same rows.
class TFormResults : public TListTemplate
{
public:
    // The object name and the caption are both checked later: the name gives the section
    // EXPORT_EXCEL_FORMRESULTS followed by the list's name, and the caption becomes the proposed
    // title of the export.
    explicit TFormResults(QWidget *parent = nullptr)
        : TListTemplate(parent)
    {
        setObjectName(QStringLiteral("FormResults"));
        setWindowTitle(QStringLiteral("Итоги по бригадам"));
        ListView->setHeaderLabels({ QStringLiteral("Бригада"), QStringLiteral("Человек") });
    }

protected:
    bool OpenData() override
    {
        // Clearing first keeps the list at three rows when the data is opened more than once;
        // otherwise the rows would add up and the row positions checked by the test would shift.
        ListView->clear();
        for (int i = 1; i <= 3; ++i)
            ListView->AddItem(QStringLiteral("Бригада №%1").arg(i), { QString::number(i * 10) }, i);
        return true;
    }
};

} // namespace

// Each test runs against a new database, main window and output folder made by init. The usual
// shape is: queue the answers to the coming dialogs, start the export, wait for the queue to
// empty, then compare the workbook, the settings file or the recorded events. The answers have to
// be queued first, because the export call does not return until its modal dialogs are closed.
class TestExcelExport : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // The desktop's request to open a written file lands here.
    void openedFile(const QUrl &url) { m_opened << url.toLocalFile(); }

private:
    // The connection works on this database and the windows work on the connection, so cleanup
    // releases them in the opposite order: windows, connection, database.
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::TTestMainForm> m_main;
    std::unique_ptr<QTemporaryDir> m_out;
    // Local paths of the files the program asked the desktop to open, in order. An empty list
    // proves that nothing was opened, and a list of one that the file was opened exactly once.
    QStringList m_opened;

    // Needs the folder made by init. The path is only composed here and no file is created, so
    // tests can check that a failed export left none.
    QString outFile(const QString &name) const { return m_out->filePath(name); }

    // Returns null when the opened window is not the staff form, so callers check the pointer
    // before using it. The records are read in full here, before a test counts, selects or exports
    // them.
    KTest::TFormStaff *openStaff()
    {
        auto *w = dynamic_cast<KTest::TFormStaff *>(
            OpenChildForm(FormClassOf<KTest::TFormStaff>(), 0, false, 0));
        if (w)
            w->tbStaff->ReadAll();
        return w;
    }

    // Presses the window's export key in its grid; the dialog is answered by the queue.
    void pressExportKey(KTest::TFormStaff *w)
    {
        // The order counts: the actions are brought up to date, the main window is made active and
        // the grid takes the focus before the key is sent. Qt runs a window's shortcut only while
        // that window is active, so a key sent earlier could be lost. The call returns after the
        // dialog has been closed.
        w->UpdateActions();
        QApplication::setActiveWindow(m_main.get());
        w->DbGrid->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w->DbGrid, Qt::Key_E, Qt::ControlModifier);
    }

    // The dialog answered by `drive`, then OK clicked (or Cancel).
    static void answerDialog(ModalAnswerer &answerer,
        const std::function<void(TFormExpExcel *)> &drive, bool ok = true, bool *seen = nullptr)
    {
        // The handler runs after this function has returned, so its arguments are captured by
        // value. What `drive` itself captures by reference, and the variable behind `seen`, still
        // belong to the caller and must live until the queue has been worked off.
        answerer.enqueue([drive, ok, seen](QWidget *modal) {
            auto *form = qobject_cast<TFormExpExcel *>(modal);
            // An unexpected modal window is closed instead of being left open, because its event
            // loop would otherwise hold the test until the time limit. The warning names the class
            // that came up, and the test's own comparisons then fail.
            if (!form) {
                qWarning("not the Excel export dialog: %s", modal->metaObject()->className());
                modal->close();
                return;
            }
            if (seen)
                *seen = true;
            // Its shortcuts work once it is the active window, as it is for a person.
            QApplication::setActiveWindow(form);
            // A timeout here is a warning, not a failure: tests that use no shortcuts can still
            // pass, and the log explains why the others did not.
            if (!QTest::qWaitForWindowActive(form))
                qWarning("the export dialog did not become active");
            // An empty function is allowed; the dialog is then just confirmed or cancelled as it
            // stands.
            if (drive)
                drive(form);
            // Clicked from the dialog's own loop, so that the questions OK asks are answered
            // from the queue.
            QPushButton *button = ok ? form->OkBtn : form->CancelBtn;
            // The button is the timer's context object, so the click is dropped if the button is
            // destroyed before the loop gets to it.
            QTimer::singleShot(0, button, [button] { KTest::ClickWidget(button); });
        });
    }

    static void typeFileName(TFormExpExcel *form, const QString &fileName)
    {
        // The page with the file name has to be shown before its box can be typed into. It stays
        // the current page afterwards, so a test that goes on with the columns switches to them
        // after this call.
        form->PageControl->setCurrentWidget(form->tsParams);
        KTest::TypeInto(form->edFileName->Edit(), fileName);
    }

    // The main window's status line.
    QString statusText() const
    {
        // The bar has two modes. With a simple panel its one text is read; otherwise the bar's tag
        // serves as the index of the panel that carries the message.
        TKStatusBar *bar = m_main->StatusBar();
        return bar->simplePanel() ? bar->simpleText() : bar->panelText(bar->tag());
    }

    // Returns the raw text and not QSettings values, so a test can see the section names and the
    // quoting as they are on disk. A file that does not exist gives an empty string, which suits
    // the tests that expect no section to be there.
    QString iniText() const
    {
        QFile file(GetProgramIniName());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

private Q_SLOTS:
    void initTestCase()
    {
        InstallDataTools();
        // Requests for "file" addresses go to the slot named in the string, so no real program is
        // started. Qt finds the slot by name at run time, which is why openedFile must remain a
        // slot with that exact name.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedFile");
    }

    // The handler refers to this object, so it is removed before the object is destroyed.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Runs before each test function and each data row, so no test sees another's records, files
    // or remembered parameters.
    void init()
    {
        // The settings file outlives a test on disk. Left in place, parameters kept by an earlier
        // export would change the defaults that the next dialog opens with.
        QFile::remove(GetProgramIniName());
        m_opened.clear();
        m_out = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // The shared connection pointer is set and the table created before any staff window can
        // be opened. cleanup puts the pointer back to null before the connection is destroyed, so
        // it never refers to a dead object.
        KTest::StaffConnection() = m_conn.get();
        KTest::CreateStaffTable(*m_conn);
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    // Child windows close first, then the main window goes, then the connection and the database
    // they were using. Reversing this would leave windows holding a closed connection.
    void cleanup()
    {
        // The main window is missing when init stopped at an earlier check, for example on an
        // invalid database.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        KTest::StaffConnection() = nullptr;
        m_conn.reset();
        m_db.reset();
        // Checks that hold for every test, cancelled and failed exports included: each wait cursor
        // that was set has been taken back, and no progress window is left on the screen.
        QCOMPARE(WaitCount(), 0);
        QVERIFY(!ProgressShown());
    }

    // ---- the workbook ---------------------------------------------------------------------------

    // Given the staff register, when its export key is pressed and the dialog confirmed, then the
    // workbook holds every record with typed values in the grid's columns under the title and
    // header, and the file opens in the spreadsheet program.
    void workbookReadsBackTheRecords()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        QStringList logged;
        // With logging switched on, the editor's log text goes to the callback and is collected,
        // so the comparison below also proves that one export writes a single line.
        w->KDbEditor->SetLogEnable(true);
        w->KDbEditor->SetTag(4);
        w->KDbEditor->OnSaveToLog
            = [&](TKDbCustomEditor *, int, const QString &text) { logged << text; };
        const QString file = outFile(QStringLiteral("staff.xlsx"));
        ModalAnswerer answerer;
        QString title, sheet;
        // The title and sheet name are read before anything is typed over them, so these are the
        // values the dialog proposes by itself: the window's caption and the table's name.
        answerDialog(answerer, [&](TFormExpExcel *form) {
            title = form->edTitle->text();
            sheet = form->edSheetName->text();
            typeFileName(form, file);
        });
        // Answers are used in the order they were queued: the export dialog is the first modal
        // window and this message the second, which is why its text is found at index 1 below.
        answerer.press(QMessageBox::Ok); // the note about the text cut to a cell
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(title, QStringLiteral("Сотрудники"));
        QCOMPARE(sheet, QStringLiteral("staff"));
        QVERIFY(answerer.seen().at(1).text.contains(QStringLiteral("32767")));
        QCOMPARE(m_opened, QStringList { file });
        QCOMPARE(statusText(), QStringLiteral("Экспорт данных в Microsoft Excel завершен!"));
        QCOMPARE(logged,
            QStringList { QStringLiteral("\"Сотрудники\" [staff]: Экспорт данных в Microsoft "
                                         "Excel.") });
        // Exports hold personal data.
        QCOMPARE(QFile::permissions(file) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);

        QString error;
        // A workbook that could not be read gives an empty object together with an error text.
        // Checking this first shows the reader's message instead of a row of failed cell
        // comparisons.
        const QJsonObject book = KTest::ReadWorkbook(file, &error);
        QVERIFY2(!book.isEmpty(), qPrintable(error));
        QCOMPARE(book.value(QStringLiteral("sheets")).toInt(), 1);
        QCOMPARE(book.value(QStringLiteral("sheet")).toString(), QStringLiteral("staff"));
        // Portrait is the default and a sheet need not state it, so an absent value is accepted as
        // well; only landscape would be wrong.
        QVERIFY(book.value(QStringLiteral("orientation")).toString() != QLatin1String("landscape"));

        // Cells are addressed by row and column from 1. The title's size is the base font size
        // plus 4: 8 + 4 = 12 here, and 14 in layoutRows, where the base is 10.
        const QJsonObject titleCell = SheetCell(book, 1, 1);
        QCOMPARE(CellText(titleCell), QStringLiteral("Сотрудники"));
        QCOMPARE(titleCell.value(QStringLiteral("size")).toDouble(), 12.0);
        QVERIFY(titleCell.value(QStringLiteral("b")).toBool());
        QCOMPARE(titleCell.value(QStringLiteral("h")).toString(), QStringLiteral("left"));
        QCOMPARE(titleCell.value(QStringLiteral("vert")).toString(), QStringLiteral("center"));
        // One blank row parts the text lines from the table, so with a title alone the header is
        // in row 3 and the first record in row 4.
        QVERIFY(SheetCell(book, 2, 1).isEmpty());

        const QStringList captions { QStringLiteral("Код"), QStringLiteral("Фамилия Имя Отчество"),
            QStringLiteral("Дата рождения"), QStringLiteral("Оклад"), QStringLiteral("Работает"),
            QStringLiteral("Принят"), QStringLiteral("Примечание") };
        for (int c = 0; c < captions.size(); ++c) {
            const QJsonObject h = SheetCell(book, 3, c + 1);
            QCOMPARE(CellText(h), captions.at(c));
            QCOMPARE(h.value(QStringLiteral("h")).toString(), QStringLiteral("center"));
            QVERIFY(h.value(QStringLiteral("wrap")).toBool());
            QCOMPARE(h.value(QStringLiteral("border")).toString(), QStringLiteral("medium"));
            QCOMPARE(h.value(QStringLiteral("size")).toDouble(), 8.0);
        }
        // The cell to the right of the last caption is empty, so no extra column was written.
        QVERIFY(SheetCell(book, 3, captions.size() + 1).isEmpty());

        const auto &rows = KTest::StaffRows();
        for (int r = 0; r < rows.size(); ++r) {
            const KTest::TStaffRow &s = rows.at(r);
            const int sheetRow = 4 + r;
            // The order must match both the captions above and the case numbers of the switch
            // below, where the column index selects the expected type.
            const QVariant values[] = { s.id, s.fio, s.born, s.salary, s.active, s.hired, s.notes };
            for (int c = 0; c < 7; ++c) {
                const QJsonObject cell = SheetCell(book, sheetRow, c + 1);
                const QString where = QStringLiteral("row %1 column %2").arg(sheetRow).arg(c + 1);
                // Every cell of the block is bordered, empty ones too.
                QVERIFY2(cell.value(QStringLiteral("border")).toString() == QLatin1String("thin"),
                    qPrintable(where));
                QCOMPARE(cell.value(QStringLiteral("vert")).toString(), QStringLiteral("center"));
                const QVariant &v = values[c];
                const QString type = cell.value(QStringLiteral("t")).toString();
                // A database null and an empty text both become a cell without a value, which
                // openpyxl reports as NoneType. The type checks of the switch do not apply to such
                // a cell, so the loop goes on to the next.
                if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty())) {
                    QVERIFY2(type == QLatin1String("NoneType"), qPrintable(where + u' ' + type));
                    continue;
                }
                switch (c) {
                case 0: // integer
                    QCOMPARE(type, QStringLiteral("int"));
                    QCOMPARE(cell.value(QStringLiteral("v")).toInt(), v.toInt());
                    break;
                case 3: // decimals, with the field's display format
                    // Both types are accepted because a whole amount may be stored without a
                    // fraction, and openpyxl then reads it back as an int. The value is compared
                    // as a double either way.
                    QVERIFY2(type == QLatin1String("float") || type == QLatin1String("int"),
                        qPrintable(where));
                    QCOMPARE(cell.value(QStringLiteral("v")).toDouble(), v.toDouble());
                    QCOMPARE(
                        cell.value(QStringLiteral("fmt")).toString(), QStringLiteral("#,##0.00"));
                    break;
                case 4: // Boolean
                    QCOMPARE(type, QStringLiteral("bool"));
                    // The record keeps the flag as a number and the sheet as a Boolean; anything
                    // but zero counts as true.
                    QCOMPARE(cell.value(QStringLiteral("v")).toBool(), v.toInt() != 0);
                    break;
                case 2: // date
                    QCOMPARE(type, QStringLiteral("datetime"));
                    // The sheet has no separate date type, so a date comes back as a datetime at
                    // midnight. The expected text is therefore the start of the day, for example
                    // 1990-01-01T00:00:00.
                    QCOMPARE(CellText(cell), v.toDate().startOfDay().toString(Qt::ISODate));
                    QCOMPARE(
                        cell.value(QStringLiteral("fmt")).toString(), QStringLiteral("dd.mm.yyyy"));
                    break;
                case 5: // date and time
                    QCOMPARE(type, QStringLiteral("datetime"));
                    // The pattern is spelled out to whole seconds, the precision of the text read
                    // from the workbook.
                    QCOMPARE(CellText(cell),
                        v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
                    QCOMPARE(cell.value(QStringLiteral("fmt")).toString(),
                        QStringLiteral("dd.mm.yyyy hh:mm"));
                    break;
                default: { // texts, never formulas, a line break as the sheet's, cut to a cell
                    QCOMPARE(type, QStringLiteral("str"));
                    // openpyxl marks a string cell with "s" and a formula with "f", so this
                    // catches a text that the spreadsheet would calculate.
                    QCOMPARE(cell.value(QStringLiteral("dt")).toString(), QStringLiteral("s"));
                    QString expected = v.toString();
                    // The line breaks are replaced before the text is cut. A two-character break
                    // becomes one character, so doing it the other way round would give a
                    // different last part for a text near the limit.
                    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                    expected = expected.left(TXlsxWriter::CellTextLimit);
                    QCOMPARE(CellText(cell), expected);
                }
                }
            }
        }
        // The row below the last record is empty, so neither an extra record nor a border line
        // follows the table.
        QVERIFY(SheetCell(book, 4 + int(rows.size()), 1).isEmpty());
    }

    // Which text lines the sheet has decides the row of each; notes of blanks are no notes.
    void layoutRows_data()
    {
        // The four numbers are sheet rows counted from 1, and 0 means that the line is absent and
        // must not take up a row.
        QTest::addColumn<QString>("attribution");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("createTime");
        QTest::addColumn<int>("titleRow");
        QTest::addColumn<int>("notesRow");
        QTest::addColumn<int>("timeRow");
        QTest::addColumn<int>("headerRow");
        QTest::newRow("title only") << QString() << QString() << false << 1 << 0 << 0 << 3;
        // With an attribution in row 1 the title moves to row 3. Notes and time follow without a
        // gap in rows 4 and 5, row 6 stays blank, and the header is in row 7.
        QTest::newRow("everything")
            << QStringLiteral("Кадрикс, учет персонала") << QStringLiteral("Только работающие")
            << true << 3 << 4 << 5 << 7;
        // Three blanks are really typed into the notes, yet the time takes row 2, directly below
        // the title. If the blanks counted as notes, the time would be in row 3 and the header in
        // row 5.
        QTest::newRow("blank notes")
            << QString() << QStringLiteral("   ") << true << 1 << 0 << 2 << 4;
        QTest::newRow("attribution")
            << QStringLiteral("Кадрикс") << QString() << false << 3 << 0 << 0 << 5;
    }
    // Checks one combination of text lines per data row, using a list window because
    // ExportListToExcel takes the attribution as an argument. Base size 10, instead of the default
    // 8, shows which lines follow the base and which do not.
    void layoutRows()
    {
        QFETCH(QString, attribution);
        QFETCH(QString, notes);
        QFETCH(bool, createTime);
        QFETCH(int, titleRow);
        QFETCH(int, notesRow);
        QFETCH(int, timeRow);
        QFETCH(int, headerRow);
        TListWindow window(QStringLiteral("FormTeams"));
        window.show();
        const QString file = outFile(QStringLiteral("layout.xlsx"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormExpExcel *form) {
            typeFileName(form, file);
            KTest::TypeInto(form->seFontSize, QStringLiteral("10"));
            if (!notes.isEmpty())
                KTest::TypeInto(form->mmNotes, notes);
            // A click toggles the box, so this relies on it being clear when the dialog opens,
            // which holds because init removed the remembered parameters.
            if (createTime)
                KTest::ClickWidget(form->cbCreateTime);
            // Landscape, picked with the keys of the focused box.
            form->cbOrientation->setFocus();
            // The End key picks the last entry of the box, so the test depends on landscape being
            // the last one offered.
            QTest::keyClick(form->cbOrientation, Qt::Key_End);
        });
        QVERIFY(ExportListToExcel(window.list, QStringLiteral("Бригады"), QStringLiteral("Итоги"),
            false, 0, QString(), attribution));
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);

        const QJsonObject book = KTest::ReadWorkbook(file);
        QCOMPARE(book.value(QStringLiteral("orientation")).toString(), QStringLiteral("landscape"));
        if (!attribution.isEmpty()) {
            const QJsonObject a = SheetCell(book, 1, 1);
            QCOMPARE(CellText(a), attribution);
            QVERIFY(a.value(QStringLiteral("i")).toBool());
            // The attribution stays at size 8 although the base size is 10 here, whereas the notes
            // below are expected at 10.
            QCOMPARE(a.value(QStringLiteral("size")).toDouble(), 8.0);
        }
        const QJsonObject t = SheetCell(book, titleRow, 1);
        QCOMPARE(CellText(t), QStringLiteral("Бригады"));
        QCOMPARE(t.value(QStringLiteral("size")).toDouble(), 14.0);
        if (notesRow > 0) {
            const QJsonObject n = SheetCell(book, notesRow, 1);
            QCOMPARE(CellText(n), notes);
            QVERIFY(n.value(QStringLiteral("b")).toBool());
            QCOMPARE(n.value(QStringLiteral("size")).toDouble(), 10.0);
        }
        if (timeRow > 0) {
            const QJsonObject c = SheetCell(book, timeRow, 1);
            // The digits are matched and not compared with the clock, as the time passes while the
            // test runs. The hour may have one digit or two, and the closing full stop belongs to
            // the line.
            QVERIFY2(
                QRegularExpression(
                    QStringLiteral(
                        "^Отчет построен: \\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d\\.$"))
                    .match(CellText(c))
                    .hasMatch(),
                qPrintable(CellText(c)));
            QVERIFY(c.value(QStringLiteral("i")).toBool());
        }
        // Whatever lines come before it, the row above the header is blank. For "everything" that
        // is row 6.
        QVERIFY(SheetCell(book, headerRow - 1, 1).isEmpty());
        QCOMPARE(CellText(SheetCell(book, headerRow, 1)), QStringLiteral("Бригада"));
        QCOMPARE(CellText(SheetCell(book, headerRow, 3)), QStringLiteral("Доля, %"));
        // A list's cells are its texts, aligned as its columns.
        const QJsonObject first = SheetCell(book, headerRow + 1, 2);
        // The "10" looks like a number but stays a string: a list holds texts and no field types,
        // unlike the dataset export, where numbers are typed.
        QCOMPARE(CellText(first), QStringLiteral("10"));
        QCOMPARE(first.value(QStringLiteral("t")).toString(), QStringLiteral("str"));
        QCOMPARE(first.value(QStringLiteral("h")).toString(), QStringLiteral("right"));
        // The list has four rows by default, so the last one is four below the header and the
        // fifth row below must be empty.
        QCOMPARE(CellText(SheetCell(book, headerRow + 4, 1)), QStringLiteral("Бригада №4"));
        QVERIFY(SheetCell(book, headerRow + 5, 1).isEmpty());
    }

    // Base font 10: a dataset column of width 12,5 is 15.625 characters wide, a list column
    // 12.5; a width that cannot be read counts as 10; widths above 255 are 255.
    void columnWidths()
    {
        {
            // The inner block destroys the QSettings object, which writes its values to disk
            // before the staff window and its dialog read them.
            QSettings ini(GetProgramIniName(), QSettings::IniFormat);
            ini.beginGroup(QStringLiteral("EXPORT_EXCEL_FORMSTAFF.STAFF"));
            // Items and sizes are taken up from the section when this key is set. Each item then
            // reads: field index, field name, caption, tick (-1 on, 0 off), alignment (2 is
            // centred), width.
            ini.setValue(QStringLiteral("RestoreParameters"), 1);
            ini.setValue(QStringLiteral("BaseFontSize"), 10);
            ini.setValue(QStringLiteral("Item_0"), QStringLiteral("1;fio;ФИО;-1;0;12,50"));
            // The unreadable "abc" counts as 10 and is then scaled like other widths: 10 * 10 / 8
            // = 12.5.
            ini.setValue(QStringLiteral("Item_1"), QStringLiteral("2;born;Родился;-1;2;abc"));
            // 400 would scale to 500 characters, so this item reaches the upper bound of 255.
            ini.setValue(QStringLiteral("Item_2"), QStringLiteral("6;notes;Прим.;-1;0;400"));
        }
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("widths.xlsx"));
        ModalAnswerer answerer;
        QStringList state;
        // The state is read before the export starts, since it shows how the remembered items were
        // merged into the dialog's list.
        answerDialog(answerer, [&](TFormExpExcel *form) {
            state = KTest::ListState(form);
            typeFileName(form, file);
        });
        answerer.press(QMessageBox::Ok);
        QVERIFY(w->KDbEditor->DoExportToExcel());
        QVERIFY(answerer.waitDone());
        // The remembered items come first in their order, the other ticked rows after them.
        QCOMPARE(state.mid(0, 3),
            QStringList(
                { QStringLiteral("+fio"), QStringLiteral("+born"), QStringLiteral("+notes") }));
        const QJsonObject book = KTest::ReadWorkbook(file);
        const QJsonObject widths = book.value(QStringLiteral("widths")).toObject();
        // Widths are relative to base size 8, so at size 10 they grow by 10 / 8: 12.5 * 1.25 =
        // 15.625. The helper then turns that into 114 pixels, stored as 4169 / 256.
        QCOMPARE(widths.value(QStringLiteral("A")).toDouble(), StoredWidth(15.625));
        QCOMPARE(widths.value(QStringLiteral("B")).toDouble(), StoredWidth(12.5));
        QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), StoredWidth(255));
        QCOMPARE(CellText(SheetCell(book, 3, 1)), QStringLiteral("ФИО"));
        QCOMPARE(
            SheetCell(book, 4, 2).value(QStringLiteral("h")).toString(), QStringLiteral("center"));

        TListWindow window(QStringLiteral("FormTeams"));
        // A list column's width comes from its pixels and is not scaled by the font size: 100
        // pixels give 12.5 at base size 10 as well.
        window.list->header()->resizeSection(0, 100);
        const QString listFile = outFile(QStringLiteral("list-widths.xlsx"));
        // The same answerer is used again. That works because waitDone has emptied its queue
        // before the next dialog is enqueued.
        answerDialog(answerer, [&](TFormExpExcel *form) {
            typeFileName(form, listFile);
            KTest::TypeInto(form->seFontSize, QStringLiteral("10"));
        });
        QVERIFY(ExportListToExcel(
            window.list, QStringLiteral("Бригады"), QString(), false, 0, QString(), QString()));
        QVERIFY(answerer.waitDone());
        const QJsonObject listBook = KTest::ReadWorkbook(listFile);
        QCOMPARE(listBook.value(QStringLiteral("widths"))
                     .toObject()
                     .value(QStringLiteral("A"))
                     .toDouble(),
            StoredWidth(12.5));
    }

    // Pairs of a typed name and the name found in the workbook. Some characters are replaced and
    // others dropped: in "a/b:c?" the slash becomes a dash while the colon and the question mark
    // vanish, and square brackets become round ones.
    void sheetNameCleaned_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("forbidden characters") << QStringLiteral("a/b:c?") << QStringLiteral("a-bc");
        QTest::newRow("brackets") << QStringLiteral("[Итоги]*") << QStringLiteral("(Итоги)");
        // A sheet name may have at most 31 characters, so the long name is cut in the middle of a
        // word.
        QTest::newRow("40 characters")
            << QStringLiteral("Сотрудники отдела кадров головной конторы")
            << QStringLiteral("Сотрудники отдела кадров головн");
        // Excel keeps "History" for its own use, so an underscore is added. In the next row
        // nothing remains after cleaning, and a default name takes its place.
        QTest::newRow("reserved") << QStringLiteral("History") << QStringLiteral("History_");
        QTest::newRow("nothing left") << QStringLiteral("??") << QStringLiteral("Лист1");
    }
    // The name is typed as a user would type it and read back from the written workbook, so the
    // whole way from the dialog's box to the sheet is covered.
    void sheetNameCleaned()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sheet);
        TListWindow window(QStringLiteral("FormTeams"));
        const QString file = outFile(QStringLiteral("sheet.xlsx"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormExpExcel *form) {
            typeFileName(form, file);
            KTest::TypeInto(form->edSheetName, typed);
        });
        QVERIFY(ExportListToExcel(
            window.list, QStringLiteral("Бригады"), QString(), false, 0, QString(), QString()));
        QVERIFY(answerer.waitDone());
        QCOMPARE(KTest::ReadWorkbook(file).value(QStringLiteral("sheet")).toString(), sheet);
    }

    // ---- the records
    // ------------------------------------------------------------------------------

    // With several rows picked in a multi-select grid the dialog starts at the selected records
    // and exports those, in the grid's order.
    void selectedRecords()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        w->DbGrid->SetMultiSelect(true);
        // Clicks the middle of the given row's cell in column 1, counting rows from 0. The click
        // goes to the viewport, because that is the widget whose coordinates visualRect uses.
        const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
            const QRect rect = w->DbGrid->visualRect(w->DbGrid->model()->index(row, 1));
            QTest::mouseClick(w->DbGrid->viewport(), Qt::LeftButton, modifiers, rect.center());
        };
        // The later record is clicked first on purpose. Rows 4 and 1 hold the records 5 and 2, and
        // the workbook must list 2 before 5, so the order of clicking cannot pass for the order of
        // the grid.
        clickRow(4, Qt::NoModifier);
        clickRow(1, Qt::ControlModifier);
        QCOMPARE(w->DbGrid->SelectedCount(), 2);
        const QString file = outFile(QStringLiteral("selected.xlsx"));
        ModalAnswerer answerer;
        bool selectedMode = false;
        QString count;
        // The mode and the count are read before anything is changed, so they show what the dialog
        // chose by itself from the two selected rows.
        answerDialog(answerer, [&](TFormExpExcel *form) {
            selectedMode = form->rbSelected->isChecked();
            count = form->edCount->text();
            typeFileName(form, file);
        });
        answerer.press(QMessageBox::Ok); // record 5 has a text longer than a cell
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QVERIFY(selectedMode);
        QCOMPARE(count, QStringLiteral("2"));
        const QJsonObject book = KTest::ReadWorkbook(file);
        QCOMPARE(SheetCell(book, 4, 1).value(QStringLiteral("v")).toInt(), 2);
        QCOMPARE(SheetCell(book, 5, 1).value(QStringLiteral("v")).toInt(), 5);
        QVERIFY(SheetCell(book, 6, 1).isEmpty());

        // Switching to all records shows their count and sends them all.
        answerDialog(answerer, [&](TFormExpExcel *form) {
            KTest::ClickWidget(form->rbAll);
            count = form->edCount->text();
            typeFileName(form, file);
        });
        // The first export left a file of the same name, so now the question about replacing it
        // comes before the note about the cut text, and the answers are queued in that order.
        answerer.press(QMessageBox::Yes); // replace the file
        answerer.press(QMessageBox::Ok);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QCOMPARE(count, QString::number(KTest::StaffRows().size()));
        // The header is in row 3, so the sixth record is in row 9. Its id is 6, which proves that
        // the records outside the selection were sent too.
        QCOMPARE(SheetCell(KTest::ReadWorkbook(file), 9, 1).value(QStringLiteral("v")).toInt(), 6);
    }

    // Mode "all" sends as many records as were counted when the dialog opened.
    void recordsCountedAtOpening()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("grown.xlsx"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormExpExcel *form) {
            typeFileName(form, file);
            // The record is added while the dialog is already open, that is, after its count was
            // taken. The dataset has 7 records when the export runs, but 6 were counted.
            TKDataSet *ds = w->tbStaff;
            ds->Append();
            ds->FieldByName(QStringLiteral("id"))->SetAsInteger(7);
            ds->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Новиков"));
            ds->Post();
            // Moves the dataset back to its first record after the new one was posted.
            ds->First();
        });
        answerer.press(QMessageBox::Ok);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QCOMPARE(w->tbStaff->RecordCount(), 7);
        const QJsonObject book = KTest::ReadWorkbook(file);
        // Row 9 holds the sixth record and row 10 is empty: the added record 7 was left out
        // although the dataset contains it.
        QCOMPARE(SheetCell(book, 9, 1).value(QStringLiteral("v")).toInt(), 6);
        QVERIFY(SheetCell(book, 10, 1).isEmpty());
    }

    // A column whose field is gone from the dataset gives "< NOT FOUND >" in every data row.
    void missingFieldNotFound()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("missing.xlsx"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormExpExcel *form) {
            typeFileName(form, file);
            // The dialog has built its columns by now, so they still refer to "notes". The dataset
            // is closed before the table is altered and opened again afterwards, so that its
            // fields follow the new column name.
            w->tbStaff->Close();
            m_conn->Execute(QStringLiteral("ALTER TABLE staff RENAME COLUMN notes TO remarks"));
            w->tbStaff->Open();
            w->tbStaff->ReadAll();
        });
        // No answer for the cut text is queued here: the overlong text sits in the renamed column,
        // which is no longer read.
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        const QJsonObject book = KTest::ReadWorkbook(file);
        // The caption was taken when the dialog opened, so the header stays as it was while the
        // data below it is missing.
        QCOMPARE(CellText(SheetCell(book, 3, 7)), QStringLiteral("Примечание"));
        for (int r = 0; r < KTest::StaffRows().size(); ++r)
            QCOMPARE(CellText(SheetCell(book, 4 + r, 7)), QStringLiteral("< NOT FOUND >"));
    }

    // ---- limits, cancel, failure, opening -------------------------------------------------------

    // A cancelled export leaves nothing under the chosen name: the file there before stays as it
    // was, and no temporary file remains beside it.
    void cancelledExportLeavesNoFile()
    {
        // 3000 records, with the ids 100 to 3099, make the export long enough to be cancelled
        // while it is writing.
        QList<KTest::TStaffRow> many;
        for (int id = 100; id < 3100; ++id)
            many << KTest::TStaffRow { id, QStringLiteral("Сотрудник %1").arg(id),
                QDate(1990, 1, 1), id * 1.5, id % 2, QVariant(),
                QStringLiteral("Заметка %1").arg(id) };
        m_conn->Execute(QStringLiteral("DELETE FROM staff"));
        for (const KTest::TStaffRow &r : many)
            m_conn->Execute(QStringLiteral("INSERT INTO staff (id, fio, born, salary, active, "
                                           "notes) VALUES (?, ?, ?, ?, ?, ?)"),
                30, { r.id, r.fio, r.born, r.salary, r.active, r.notes });
        // The window is opened after the table has been filled, so the records it reads are the
        // new ones.
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("big.xlsx"));
        {
            // The block closes the file, so its content is on disk before the export meets it and
            // asks about replacing it.
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old workbook");
        }
        // Presses the progress window's cancel button once the records are being written.
        bool clicked = false;
        // With an interval of 0 the timer fires whenever the event loop is idle. It can catch the
        // progress window because events are handled while the records are being written.
        QTimer watcher;
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, this, [&] {
            TFormProgress *progress = ProgressForm();
            // Waits until the position has reached 50, so that the cancel comes in the middle of
            // the work and not before the first record. After the click, later timeouts do
            // nothing.
            if (clicked || !progress || progress->position() < 50)
                return;
            auto *cancel = progress->findChild<QPushButton *>(QStringLiteral("CancelBtn"));
            if (cancel && cancel->isEnabled()) {
                clicked = true;
                KTest::ClickWidget(cancel);
            }
        });
        watcher.start();
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormExpExcel *form) { typeFileName(form, file); });
        answerer.press(QMessageBox::Yes); // replace the file
        // A cancelled export returns false like a failed one, and the checks below tell that no
        // part of it took effect.
        QVERIFY(!w->KDbEditor->DoExportToExcel());
        // The timer is stopped at once, as its handler uses local variables of this test and has
        // no further work.
        watcher.stop();
        QVERIFY(answerer.waitDone());
        // Without this check the test could pass although the button was never pressed, for
        // instance if the export had stopped for another reason.
        QVERIFY(clicked);
        QFile old(file);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old workbook"));
        // Hidden files are listed as well, because a temporary file with a leading dot would
        // otherwise be missed.
        QCOMPARE(QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("big.xlsx") });
        QVERIFY(m_opened.isEmpty());
    }

    // A workbook that cannot be written is reported, and nothing is left behind.
    void failedExportReported()
    {
        // Created before the export, so that the error report is recorded and can be compared
        // instead of being shown.
        KTest::ReportRecorder reports;
        TListWindow window(QStringLiteral("FormTeams"));
        // A name longer than the file system takes.
        const QString file = outFile(QString(252, u'x') + QStringLiteral(".xlsx"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormExpExcel *form) { typeFileName(form, file); });
        // The name has 252 + 5 = 257 characters, above the usual limit of 255 for one name, so the
        // file cannot be created even though the folder can be written to.
        QVERIFY(!ExportListToExcel(
            window.list, QStringLiteral("Бригады"), QString(), false, 0, QString(), QString()));
        QVERIFY(answerer.waitDone());
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка экспорта данных в Microsoft Excel!") });
        QVERIFY(QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(m_opened.isEmpty());
    }

    // Without a program for the file the user is told so; the export itself succeeded.
    void openFailureIsAMessage()
    {
        // Offscreen, the desktop has no program for any file.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        TListWindow window(QStringLiteral("FormTeams"));
        const QString file = outFile(QStringLiteral("unopened.xlsx"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormExpExcel *form) { typeFileName(form, file); });
        answerer.press(QMessageBox::Ok);
        // The result is kept and checked later. A failing check leaves the function at once, and
        // the handler would then stay removed for the following tests.
        const bool done = ExportListToExcel(
            window.list, QStringLiteral("Бригады"), QString(), false, 0, QString(), QString());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedFile");
        QVERIFY(answerer.waitDone());
        QVERIFY(done);
        QVERIFY(QFile::exists(file));
        // Exactly two modal windows came up: the export dialog and the message, which is therefore
        // at index 1. It names the path in the form the platform uses.
        QCOMPARE(answerer.seen().size(), 2);
        QVERIFY2(answerer.seen().at(1).text.contains(QDir::toNativeSeparators(file)),
            qPrintable(answerer.seen().at(1).text));
    }

    // More records than the sheet holds below the header: the user may send the first ones.
    void rowLimitAsksBeforeCutting()
    {
        TListWindow window(QStringLiteral("FormTeams"), 20);
        // The source and the sheet are used directly, without the dialog, because the row limit
        // can then be set low instead of filling a whole sheet.
        TExpListSource source(window.list);
        TExcelExportParams params;
        params.Title = QStringLiteral("Бригады");
        params.Items = source.Columns();
        TExcelSheetExport sheet(source, params, QString(), true);
        sheet.SetRowLimit(13); // the header in row 3: ten records fit
        QCOMPARE(sheet.MaxDataRows(), 10);
        const QString file = outFile(QStringLiteral("limit.xlsx"));
        // The export takes the record indexes to send, here 0 to 19 in order.
        std::vector<int> rows(20);
        std::iota(rows.begin(), rows.end(), 0);
        // Twenty rows do not fit into ten, and Run refuses them with an exception instead of
        // cutting them by itself. The check comes before the file is created, so nothing exists
        // under the name.
        QVERIFY_THROWS_EXCEPTION(ESystemError, sheet.Run(file, rows));
        QVERIFY(!QFile::exists(file));
        // The caller does the cutting: the first ten indexes are kept, and the same object can run
        // again after the exception.
        rows.resize(10);
        QCOMPARE(sheet.Run(file, rows), TExcelSheetExport::TResult::Written);
        const QJsonObject book = KTest::ReadWorkbook(file);
        // The tenth row lands in sheet row 3 + 10 = 13, the very last one allowed.
        QCOMPARE(CellText(SheetCell(book, 13, 1)), QStringLiteral("Бригада №10"));
    }

    // The list windows' export key sends their rows, titled with the window's caption, on a
    // sheet named after the list.
    void listWindowExportKey()
    {
        auto *w
            = dynamic_cast<TFormResults *>(OpenChildForm(FormClassOf<TFormResults>(), 0, false, 0));
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("results.xlsx"));
        ModalAnswerer answerer;
        QString title;
        answerDialog(answerer, [&](TFormExpExcel *form) {
            title = form->edTitle->text();
            typeFileName(form, file);
        });
        // The same preparation as in pressExportKey, which takes a staff window and its grid and
        // so cannot be used for a list.
        w->UpdateActions();
        QApplication::setActiveWindow(m_main.get());
        w->ListView->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w->ListView, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(answerer.waitDone());
        QCOMPARE(title, QStringLiteral("Итоги по бригадам"));
        const QJsonObject book = KTest::ReadWorkbook(file);
        // The name is read from the list itself, so the test does not depend on how the template
        // calls it.
        QCOMPARE(book.value(QStringLiteral("sheet")).toString(), w->ListView->objectName());
        QCOMPARE(CellText(SheetCell(book, 3, 2)), QStringLiteral("Человек"));
        QCOMPARE(CellText(SheetCell(book, 6, 1)), QStringLiteral("Бригада №3"));
        QCOMPARE(m_opened, QStringList { file });
        // Its parameters are the window's own.
        QVERIFY(QSettings(GetProgramIniName(), QSettings::IniFormat)
                    .childGroups()
                    .contains(QStringLiteral("EXPORT_EXCEL_FORMRESULTS.%1")
                                  .arg(w->ListView->objectName().toUpper())));
    }

    // ---- parameters -----------------------------------------------------------------------------

    // The parameters of a confirmed dialog are kept in the settings file as its section says and
    // come back the next time the window's export opens.
    void parametersSurviveRestart()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("kept.xlsx"));
        ModalAnswerer answerer;
        QStringList before;
        bool nestedDone = false;
        answerDialog(answerer, [&](TFormExpExcel *form) {
            typeFileName(form, file);
            KTest::TypeInto(form->mmNotes, QStringLiteral("Только штатные"));
            KTest::TypeInto(form->edSheetName, QStringLiteral("Штат"));
            KTest::ClickWidget(form->cbCreateTime);
            // The row clicks below need the columns page to be shown, and typeFileName has left
            // the other one current.
            form->PageControl->setCurrentWidget(form->tsColumns);
            // Unticking "hired" sends it below the ticked rows.
            KTest::ClickRowCheck(form->lvColumns, KTest::ListRow(form, QStringLiteral("hired")));
            // "notes" one up with Ctrl+Up in the list.
            KTest::ClickRow(form->lvColumns, KTest::ListRow(form, QStringLiteral("notes")));
            // With "hired" already at the bottom, "notes" is the last ticked row and changes
            // places with "active". The order then is id, fio, born, salary, notes, active, hired.
            QTest::keyClick(form->lvColumns, Qt::Key_Up, Qt::ControlModifier);
            // The caption, alignment and width of "fio" in its properties (double click).
            KTest::TNestedAnswer nested(form, [](QWidget *modal) {
                auto *param = qobject_cast<TFormExpExcelParam *>(modal);
                if (!param) {
                    modal->close();
                    return;
                }
                KTest::TypeInto(param->edCaption, QStringLiteral("ФИО"));
                param->cbAlign->setFocus();
                // The End key picks the last alignment, which is kept as 2 and appears in the
                // workbook as centred.
                QTest::keyClick(param->cbAlign, Qt::Key_End);
                // Typed with one decimal and stored with two, so the settings and the reopened
                // dialog both show 30,50.
                KTest::TypeInto(param->edWidth, QStringLiteral("30,5"));
                KTest::ClickWidget(param->OkBtn);
            });
            // The row is looked up here, after the moves above, and not taken over from before
            // them.
            QTreeWidgetItem *fio = KTest::ListRow(form, QStringLiteral("fio"));
            KTest::ClickRow(form->lvColumns, fio);
            const QRect rect = form->lvColumns->visualItemRect(fio);
            // The properties window runs inside this call, so its answer had to be prepared
            // beforehand; whether it was used is known only after the call returns.
            QTest::mouseDClick(
                form->lvColumns->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
            nestedDone = nested.done();
            before = KTest::ListState(form);
        });
        answerer.press(QMessageBox::Ok); // record 5 has a text longer than a cell
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(nestedDone);
        QCOMPARE(before,
            QStringList({ QStringLiteral("+id"), QStringLiteral("+fio"), QStringLiteral("+born"),
                QStringLiteral("+salary"), QStringLiteral("+notes"), QStringLiteral("+active"),
                QStringLiteral("-hired") }));

        // The section as the settings file keeps it, on disk.
        const QString text = iniText();
        // Read as text because QSettings would hide the quotes. They are needed: an unquoted
        // semicolon starts a comment in an INI file, and the item would end after its first part.
        QVERIFY(text.contains(QStringLiteral("[EXPORT_EXCEL_FORMSTAFF.STAFF]")));
        QVERIFY2(
            text.contains(QStringLiteral("Item_1=\"1;fio;ФИО;-1;2;30,50\"")), qPrintable(text));
        QSettings ini(GetProgramIniName(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("EXPORT_EXCEL_FORMSTAFF.STAFF"));
        QCOMPARE(ini.value(QStringLiteral("RestoreParameters")).toString(), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("Title")).toString(), QStringLiteral("Сотрудники"));
        QCOMPARE(ini.value(QStringLiteral("Notes")).toString(), QStringLiteral("Только штатные"));
        QCOMPARE(ini.value(QStringLiteral("ShowCreateTime")).toString(), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("SheetName")).toString(), QStringLiteral("Штат"));
        QCOMPARE(ini.value(QStringLiteral("PageOrientation")).toString(), QStringLiteral("0"));
        QCOMPARE(ini.value(QStringLiteral("BaseFontSize")).toString(), QStringLiteral("8"));
        QCOMPARE(
            ini.value(QStringLiteral("Item_1")).toString(), QStringLiteral("1;fio;ФИО;-1;2;30,50"));
        // The number in the key is the position in the list, and the first part of the value is
        // the field's index in the dataset: "hired" is the last of seven rows but remains field 5.
        // The width and alignment are left out of the comparison.
        QCOMPARE(ini.value(QStringLiteral("Item_6")).toString().section(u';', 0, 3),
            QStringLiteral("5;hired;Принят;0"));
        ini.endGroup();
        const QJsonObject book = KTest::ReadWorkbook(file);
        // The notes and the creation time add two lines, so the header moves from row 3 to row 5
        // and the first record to row 6.
        QCOMPARE(CellText(SheetCell(book, 5, 2)), QStringLiteral("ФИО"));
        QCOMPARE(
            SheetCell(book, 6, 2).value(QStringLiteral("h")).toString(), QStringLiteral("center"));
        QCOMPARE(CellText(SheetCell(book, 5, 5)), QStringLiteral("Примечание"));

        // Opened anew (the window's title stays, the notes box was empty and takes the kept).
        m_main->CloseAllChildren();
        // The old window was closed, so this one has to take its parameters from the settings file
        // and not from memory.
        w = openStaff();
        QVERIFY(w);
        QStringList after;
        QString notes, sheet;
        bool createTime = false;
        answerDialog(
            answerer,
            [&](TFormExpExcel *form) {
                after = KTest::ListState(form);
                notes = form->mmNotes->toPlainText();
                sheet = form->edSheetName->text();
                createTime = form->cbCreateTime->isChecked();
                // A failed comparison leaves this handler only, not the test; it is still recorded
                // as a failure, and the dialog is closed as usual.
                QCOMPARE(form->RowColumn(KTest::ListRow(form, QStringLiteral("fio"))).WidthText,
                    QStringLiteral("30,50"));
            },
            false);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QCOMPARE(after, before);
        QCOMPARE(notes, QStringLiteral("Только штатные"));
        QCOMPARE(sheet, QStringLiteral("Штат"));
        QVERIFY(createTime);
    }

    // A cancelled dialog writes no parameters.
    void cancelledDialogWritesNothing()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        answerDialog(
            answerer,
            [&](TFormExpExcel *form) { KTest::TypeInto(form->mmNotes, QStringLiteral("x")); },
            false);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        // The text typed into the notes was a real change, so the missing section shows that
        // Cancel discards it and not that there was nothing to keep.
        QVERIFY(!iniText().contains(QStringLiteral("EXPORT_EXCEL")));
        QVERIFY(m_opened.isEmpty());
    }

    // Saved to a parameter file and loaded from it, the dialog's state comes back whole, the
    // title included.
    void parameterFileRoundTrips()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        const QString params = outFile(QStringLiteral("staff.exp"));
        ModalAnswerer answerer;
        QStringList saved, changed, loaded;
        QString title;
        // One handler serves both file dialogs, saving and loading, so the same path is used for
        // each.
        const auto choose = [&](QWidget *modal) {
            ModalAnswerer::chooseFile(qobject_cast<QFileDialog *>(modal), params);
        };
        // Starts as true because the results of both file dialogs are joined with &=; a single
        // failure makes it false for good.
        bool nestedDone = true;
        answerDialog(
            answerer,
            [&](TFormExpExcel *form) {
                KTest::TypeInto(form->edTitle, QStringLiteral("Личный состав"));
                form->PageControl->setCurrentWidget(form->tsColumns);
                KTest::ClickRowCheck(form->lvColumns, KTest::ListRow(form, QStringLiteral("id")));
                saved = KTest::ListState(form);
                {
                    // Each nested answer has its own block, so the one for saving is gone before
                    // the one for loading is set up.
                    KTest::TNestedAnswer nested(form, choose);
                    QTest::keyClick(form->lvColumns, Qt::Key_S, Qt::ControlModifier);
                    nestedDone &= nested.done();
                }
                // Both the title and the list are changed between saving and loading, so each of
                // them has something to get back from the file.
                KTest::TypeInto(form->edTitle, QStringLiteral("Другое"));
                KTest::ClickRowCheck(form->lvColumns, KTest::ListRow(form, QStringLiteral("born")));
                changed = KTest::ListState(form);
                {
                    KTest::TNestedAnswer nested(form, choose);
                    QTest::keyClick(form->lvColumns, Qt::Key_O, Qt::ControlModifier);
                    nestedDone &= nested.done();
                }
                loaded = KTest::ListState(form);
                title = form->edTitle->text();
            },
            false);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(nestedDone);
        // If the change had had no effect, loading would seem to work without doing anything. This
        // check rules that out.
        QVERIFY(saved != changed);
        QCOMPARE(loaded, saved);
        QCOMPARE(title, QStringLiteral("Личный состав"));
        // The file holds its section alone, without the settings file's own key.
        QSettings file(params, QSettings::IniFormat);
        QCOMPARE(
            file.childGroups(), QStringList { QStringLiteral("EXPORT_EXCEL_FORMSTAFF.STAFF") });
        QVERIFY(!file.contains(QStringLiteral("EXPORT_EXCEL_FORMSTAFF.STAFF/RestoreParameters")));
    }

    // A parameter file that is damaged or hostile is refused with a message and changes nothing.
    void damagedParameterFileRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The length is given explicitly because the content starts with a zero byte, at which a
        // plain string would end.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02PK\x03\x04garbage", 15);
        // The section name is the right one here and the title alone makes the file large, so the
        // refusal does not come from a wrong section.
        QTest::newRow("huge") << QByteArray("[EXPORT_EXCEL_FORMSTAFF.STAFF]\nTitle=")
                + QByteArray(2 * 1024 * 1024, 'x') + QByteArray("\n");
        // Well-formed and small, but it belongs to another window, so its title must not be taken
        // over.
        QTest::newRow("another window") << QByteArray("[EXPORT_EXCEL_FORMOTHER.OTHER]\nTitle=x\n");
        QTest::newRow("title longer than a cell")
            << QByteArray("[EXPORT_EXCEL_FORMSTAFF.STAFF]\nItem_0=0;id;Код;-1;0;5\nTitle=")
                + QByteArray(40000, 'y') + QByteArray("\n");
    }
    // Loads the file through the dialog's key and compares the state before and after. The dialog
    // is then cancelled, so the test sees the effect of loading alone.
    void damagedParameterFileRefused()
    {
        QFETCH(QByteArray, content);
        const QString params = outFile(QStringLiteral("bad.exp"));
        {
            QFile f(params);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Recording begins before the dialog opens, so the comparison with one description also
        // shows that no other error was reported on the way.
        KTest::ReportRecorder reports;
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        QStringList before, after;
        QString title;
        bool nestedDone = false;
        answerDialog(
            answerer,
            [&](TFormExpExcel *form) {
                before = KTest::ListState(form);
                form->PageControl->setCurrentWidget(form->tsColumns);
                KTest::TNestedAnswer nested(form, [&](QWidget *modal) {
                    ModalAnswerer::chooseFile(qobject_cast<QFileDialog *>(modal), params);
                });
                QTest::keyClick(form->lvColumns, Qt::Key_O, Qt::ControlModifier);
                nestedDone = nested.done();
                after = KTest::ListState(form);
                title = form->edTitle->text();
            },
            false);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QVERIFY(nestedDone);
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка загрузки параметров экспорта из файла \"%1\"!")
                              .arg(params) });
        QCOMPARE(after, before);
        // The title is the window's own again, although some of the files contain one for the
        // right section.
        QCOMPARE(title, QStringLiteral("Сотрудники"));
    }

    // A remembered item whose field index now names another field is deleted from the settings
    // file at the next opening; the one that still matches is applied.
    void staleItemRemovedFromSettings()
    {
        {
            QSettings ini(GetProgramIniName(), QSettings::IniFormat);
            ini.beginGroup(QStringLiteral("EXPORT_EXCEL_FORMSTAFF.STAFF"));
            ini.setValue(QStringLiteral("RestoreParameters"), 1);
            // Index 2 is the field "born", so the name "fio" does not match and the item is stale.
            ini.setValue(QStringLiteral("Item_0"), QStringLiteral("2;fio;ФИО;-1;0;10,00"));
            // Index 6 is "notes", so this item is valid. Its caption contains a semicolon, so the
            // parts cannot be found by simply counting separators from the left.
            ini.setValue(QStringLiteral("Item_1"),
                QStringLiteral("6;notes;Заметки; о сотруднике;0;1;20,00"));
            // An item longer than any text of a cell fails alone; the others still apply.
            ini.setValue(QStringLiteral("Item_2"),
                QString(QStringLiteral("1;fio;") + QString(40000, u'я')
                    + QStringLiteral(";-1;0;10,00")));
            // It comes after the stale and the overlong item, so its caption shows that reading
            // goes on past both.
            ini.setValue(
                QStringLiteral("Item_3"), QStringLiteral("0;id;Табельный номер;-1;2;5,00"));
        }
        KTest::ReportRecorder reports;
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        QStringList state;
        QString caption, idCaption;
        answerDialog(
            answerer,
            [&](TFormExpExcel *form) {
                state = KTest::ListState(form);
                caption = form->RowColumn(KTest::ListRow(form, QStringLiteral("notes"))).Caption;
                idCaption = form->RowColumn(KTest::ListRow(form, QStringLiteral("id"))).Caption;
            },
            false);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        // A new object reads the file again. The dialog was cancelled, so the missing item was
        // removed when the dialog opened and not by saving on OK.
        QSettings ini(GetProgramIniName(), QSettings::IniFormat);
        QVERIFY(!ini.contains(QStringLiteral("EXPORT_EXCEL_FORMSTAFF.STAFF/Item_0")));
        QVERIFY(ini.contains(QStringLiteral("EXPORT_EXCEL_FORMSTAFF.STAFF/Item_1")));
        // The caption holds the separator and still reads back whole; the unticked row goes down.
        QCOMPARE(caption, QStringLiteral("Заметки; о сотруднике"));
        QCOMPARE(state.last(), QStringLiteral("-notes"));
        QCOMPARE(idCaption, QStringLiteral("Табельный номер"));
        // The overlong item is the one error reported, under its number 2. The stale Item_0 is
        // removed without a message.
        QCOMPARE(reports.descriptions(),
            QStringList {
                QStringLiteral("Ошибка загрузки параметров экспортируемого поля ID=\"2\"!") });
    }

    // Two list windows remember their parameters in two sections.
    void twoListsTwoSections()
    {
        // Both lists are called lvResult, so the window's name alone keeps the two sections apart.
        TListWindow first(QStringLiteral("FormTeams"));
        TListWindow second(QStringLiteral("FormPosts"));
        ModalAnswerer answerer;
        for (TListWindow *window : { &first, &second }) {
            const QString notes = window->objectName();
            // The handler refers to the loop's own `notes`, so waitDone has to be called within
            // the same pass, while that variable still exists.
            answerDialog(answerer, [&](TFormExpExcel *form) {
                typeFileName(form, outFile(notes + QStringLiteral(".xlsx")));
                KTest::TypeInto(form->mmNotes, notes);
            });
            QVERIFY(ExportListToExcel(
                window->list, QStringLiteral("Итоги"), QString(), true, 0, QString(), QString()));
            QVERIFY(answerer.waitDone());
        }
        QSettings ini(GetProgramIniName(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("EXPORT_EXCEL_FORMTEAMS.LVRESULT/Notes")).toString(),
            QStringLiteral("FormTeams"));
        QCOMPARE(ini.value(QStringLiteral("EXPORT_EXCEL_FORMPOSTS.LVRESULT/Notes")).toString(),
            QStringLiteral("FormPosts"));
        // A list column has no field name, so its heading stands in both places. The width is that
        // of the 80 pixel column: 80 / 8 = 10,00.
        QCOMPARE(ini.value(QStringLiteral("EXPORT_EXCEL_FORMPOSTS.LVRESULT/Item_2")).toString(),
            QStringLiteral("2;Доля, %;Доля, %;-1;0;10,00"));
    }

    // ---- the dialogs
    // ------------------------------------------------------------------------------

    // The keys of the column list: Space ticks, Ctrl+Down moves, Ctrl+Enter opens the
    // properties; switching pages moves the focus.
    void columnListKeys()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        ModalAnswerer answerer;
        QStringList afterSpace, afterMove;
        QString propertiesTitle;
        bool titleFocused = false, listFocused = false;
        answerDialog(
            answerer,
            [&](TFormExpExcel *form) {
                QTabBar *tabs = form->PageControl->tabBar();
                // The tab is clicked, not set from code, so the focus moves as it does for a user
                // changing pages. Tab 1 is the list of columns.
                QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
                listFocused = form->lvColumns->hasFocus();
                KTest::ClickRow(form->lvColumns, form->lvColumns->topLevelItem(0));
                // Space unticks "id", which sends it to the bottom and makes "fio" the first row.
                QTest::keyClick(form->lvColumns, Qt::Key_Space);
                afterSpace = KTest::ListState(form);
                // The top row is picked anew because it is another one now. Moving "fio" down by
                // one puts "born" above it.
                KTest::ClickRow(form->lvColumns, form->lvColumns->topLevelItem(0));
                QTest::keyClick(form->lvColumns, Qt::Key_Down, Qt::ControlModifier);
                afterMove = KTest::ListState(form);
                {
                    KTest::TNestedAnswer nested(form, [&](QWidget *modal) {
                        propertiesTitle = modal->windowTitle();
                        // The window is rejected, not just closed, so the properties stay
                        // unchanged and the nested loop ends.
                        if (auto *d = qobject_cast<QDialog *>(modal))
                            d->reject();
                    });
                    QTest::keyClick(form->lvColumns, Qt::Key_Return, Qt::ControlModifier);
                }
                QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
                titleFocused = form->edTitle->hasFocus();
            },
            false);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QCOMPARE(propertiesTitle, QStringLiteral("Параметры поля"));
        QVERIFY(listFocused);
        QVERIFY(titleFocused);
        QCOMPARE(afterSpace.first(), QStringLiteral("+fio"));
        QCOMPARE(afterSpace.last(), QStringLiteral("-id"));
        QCOMPARE(
            afterMove.mid(0, 2), QStringList({ QStringLiteral("+born"), QStringLiteral("+fio") }));
    }

    // Pictures of both pages of the dialog and of the column properties.
    void screenshots()
    {
        KTest::TFormStaff *w = openStaff();
        QVERIFY(w);
        const QString folder = QStringLiteral("/tmp/shots-export");
        // The folder is made when it is missing, since saving a picture does not have to create
        // it.
        QDir().mkpath(folder);
        ModalAnswerer answerer;
        // Collects the results of the saves and of the nested window, so one failure fails the
        // test after the windows have been closed in order.
        bool saved = true;
        answerDialog(
            answerer,
            [&](TFormExpExcel *form) {
                KTest::TypeInto(form->mmNotes, QStringLiteral("Фильтр: работающие сотрудники"));
                saved &= KTest::SaveScreenshot(
                    form->grab().toImage(), folder, QStringLiteral("excel-export-sheet.png"));
                form->PageControl->setCurrentWidget(form->tsColumns);
                // Lets the newly shown page receive its pending layout and paint events before the
                // picture is taken.
                QCoreApplication::processEvents();
                saved &= KTest::SaveScreenshot(
                    form->grab().toImage(), folder, QStringLiteral("excel-export-columns.png"));
                KTest::ClickRow(form->lvColumns, form->lvColumns->topLevelItem(1));
                KTest::TNestedAnswer nested(form, [&](QWidget *modal) {
                    QCoreApplication::processEvents();
                    // The picture is taken from inside the properties window's own loop, since the
                    // window is gone once the call that opened it returns.
                    saved &= KTest::SaveScreenshot(modal->grab().toImage(), folder,
                        QStringLiteral("excel-column-properties.png"));
                    if (auto *d = qobject_cast<QDialog *>(modal))
                        d->reject();
                });
                KTest::ClickWidget(form->btnProperties);
                saved &= nested.done();
            },
            false);
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QVERIFY(saved);
    }
};

// The test class is declared in this source file, so the code moc generates for it is included
// right after the main function; without it the class would not link.
KADRIX_DB_TEST_MAIN(TestExcelExport)
#include "tst_excelexport.moc"
