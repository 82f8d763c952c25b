// The styled grid over a real table: the cell rules of the marking fields with the highlight and
// multi-select rules, the rule check, the cell-parameter event, the attachment icon, the mouse
// wheel, the focus frames, the picked rows as bookmarks, the style record, and its look.

#include "GridTestKit.h"

#include "AppStyleRecord.h"
#include "DataSetModel.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KDbStatus.h"
#include "KField.h"
#include "KImageList.h"
#include "KStatusBar.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>

using KTest::kMarkRecords;

namespace {

// As an int32_t the value is negative, because its top bit marks a system colour instead of an RGB
// value. Both initTestCase and colourOf turn it into a real colour through StyleColorToQColor, so
// the expectation follows the desktop palette.
constexpr int32_t kWorkspace = int32_t(0x8000000C); // the application workspace system colour

// Packs four font flags into one number, so a test can compare a whole style at once. The
// numbering matches the font_style field: 5 is 1 + 4, bold and underlined, and 15 sets all four
// flags.
int styleBits(const QFont &font)
{
    return (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0)
        | (font.strikeOut() ? 8 : 0);
}

// A colour grid with a rule check of its own, to see the base class alone.
class TTestColorGrid : public TKDbColorGrid
{
public:
    using TKDbColorGrid::TKDbColorGrid;
    // Counts calls and does not pass them on to the base class, so no check here can switch
    // ColorRows off again.
    void CheckColorRows() override { ++checks; }
    int checks = 0;
};

// A flat, single-colour picture lets attachmentIcon find the icon by exact pixel colour and count
// its pixels.
QPixmap solidPixmap(const QColor &color, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(color);
    return pixmap;
}

// The starting options for the tests. cellRules takes dgAlwaysShowSelection out of a copy and
// focusFrames takes dgRowSelect out of one, so both flags have to stay in this set for those cases
// to differ.
const TDbGridOptions kWindowOptions = TDbGridOption::dgTitles | TDbGridOption::dgIndicator
    | TDbGridOption::dgColumnResize | TDbGridOption::dgColLines | TDbGridOption::dgRowLines
    | TDbGridOption::dgTabs | TDbGridOption::dgRowSelect | TDbGridOption::dgAlwaysShowSelection;

} // namespace

// One database and connection serve the whole run, while the marks table is built afresh before
// each test and the window is made by the test itself. Members are destroyed in reverse order, so
// the window goes before the table, the table before the connection and the connection before the
// database.
class TestStyledGrid : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKTable> m_table;
    std::unique_ptr<QWidget> m_window;
    // Stays valid only as long as m_window, so cleanup sets it to null right after the window is
    // destroyed.
    TKDbColorGrid *m_grid = nullptr; // owned by m_window
    QLineEdit *m_other = nullptr; // owned by m_window; takes the focus from the grid
    // The directory and the screenshots in it are removed when the test object is destroyed.
    QTemporaryDir m_shots;

    // The cast is unchecked, so it is valid only after showGrid made its default grid. Do not call
    // it in a test that passed in a TTestColorGrid.
    TKDbStyledGrid *styled() const { return static_cast<TKDbStyledGrid *>(m_grid); }

    // A window with the grid over "marks" (a styled grid unless another is given).
    void showGrid(TKDbColorGrid *grid = nullptr)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_other = new QLineEdit(m_window.get());
        // A grid passed in changes owner here: adding it to the layout makes it a child of
        // m_window, which deletes it.
        m_grid = grid ? grid : new TKDbStyledGrid;
        layout->addWidget(m_other);
        layout->addWidget(m_grid);
        m_grid->SetOptions(kWindowOptions);
        m_grid->SetDataSet(m_table.get());
        m_window->resize(760, 640);
        m_window->show();
        m_window->activateWindow();
        // A failing check here returns from this helper and not from the test that called it, so
        // the test body still runs on with a window that may be inactive.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The line edit could hold the focus as well, and the highlight rules depend on focus, so
        // the tests start from a grid known to have it.
        m_grid->setFocus();
        QTRY_VERIFY(m_grid->hasFocus());
    }

    // Looks the column up through the field of m_table, so a test need not know how hidden fields
    // shift the columns. It cannot serve a grid that shows another dataset.
    int column(const QString &field) const
    {
        return m_grid->DataModel()->ColumnOfField(m_table->FindField(field));
    }

    // The rectangle is in viewport coordinates, the same ones the image from viewport()->grab()
    // uses, so it can index that image directly. A row scrolled out of view gives a rectangle
    // outside the image.
    QRect cellRect(int row, int col) const
    {
        return m_grid->visualRect(m_grid->DataModel()->index(row, col));
    }

    // A point of the cell that is neither text nor a line.
    QColor paintedBackground(int row, int col) const
    {
        const QImage image = m_grid->viewport()->grab().toImage();
        const QRect r = cellRect(row, col);
        // right() is left + width - 1, so a cell at x 100 with width 50 is sampled at x 145. That
        // keeps clear of the grid line on the right edge and, for short left-aligned values, of
        // the text.
        return image.pixelColor(r.right() - 4, r.top() + 4);
    }

    // Turns the words in the data tables into colours of the running palette, so the expected
    // values hold under any theme. The Active group is used even for cases without focus, where a
    // kept selection must look the same as a focused one.
    QColor colourOf(const QString &name) const
    {
        const QPalette &p = m_grid->palette();
        if (name == QLatin1String("text"))
            return p.color(QPalette::Active, QPalette::Text);
        if (name == QLatin1String("hltext"))
            return p.color(QPalette::Active, QPalette::HighlightedText);
        if (name == QLatin1String("base"))
            return p.color(QPalette::Active, QPalette::Base);
        if (name == QLatin1String("hl"))
            return p.color(QPalette::Active, QPalette::Highlight);
        if (name == QLatin1String("workspace"))
            return StyleColorToQColor(kWorkspace);
        // Anything that is not one of the words above is taken as a colour in #rrggbb form, such
        // as #ffffcc.
        return QColor(name);
    }

    // Ids of the picked rows, read by going to each bookmark.
    QList<int> pickedIds() const
    {
        QList<int> ids;
        // GotoBookmark moves the table's current record, which the grid's highlight follows, so
        // the position is saved here and put back after the loop.
        const TBookmark current = m_table->GetBookmark();
        for (const TBookmark &b : m_grid->SelectedRows()) {
            m_table->GotoBookmark(b);
            ids << m_table->FieldByName(QStringLiteral("id"))->AsInteger();
        }
        m_table->GotoBookmark(current);
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_shots.isValid());
        m_db = std::make_unique<KTest::TestDatabase>();
        // When initTestCase fails, Qt Test skips the test functions, so a missing database gives
        // one clear error instead of many.
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // The rules below are only meaningful when these three look different.
        const QColor hl = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
        const QColor workspace = StyleColorToQColor(kWorkspace);
        QVERIFY(hl != base && hl != workspace && base != workspace);
    }

    void cleanupTestCase()
    {
        // The connection has to close before the database it is open on goes away.
        m_conn.reset();
        m_db.reset();
    }

    void init()
    {
        // Tests post, insert and delete records for real, so the table is dropped and rebuilt to
        // keep one test's changes from reaching the next. IF EXISTS covers the first test, when
        // there is nothing to drop.
        m_conn->Execute(QStringLiteral("DROP TABLE IF EXISTS marks"));
        KTest::CreateMarksTable(*m_conn);
        m_table = KTest::OpenMarksTable(*m_conn);
    }

    void cleanup()
    {
        // The grid goes first, while its dataset is still alive. The opposite order is a case of
        // its own, in survivesItsDatasetAndImages.
        m_window.reset();
        m_grid = nullptr;
        m_table.reset();
    }

    // Runs the model through edit, append, delete, filter, requery, close and open while a tester
    // watches its signals, so a wrong row count or a badly announced change fails at the step that
    // caused it.
    void modelUnderTheGridIsSound()
    {
        showGrid();
        // The tester checks the model whenever it signals a change, so it has to stay in scope for
        // the whole body.
        QAbstractItemModelTester tester(
            m_grid->DataModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(m_grid->DataModel()->rowCount(), kMarkRecords);
        // Record numbers start at 1 and model rows at 0, so record 10 is the row 9 checked at the
        // end.
        m_table->SetRecNo(10);
        m_table->Edit();
        m_table->FieldByName(QStringLiteral("font_style"))->SetAsInteger(1);
        m_table->Post();
        m_table->Append();
        m_table->FieldByName(QStringLiteral("id"))->SetAsInteger(100);
        m_table->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Новая"));
        m_table->Post();
        QCOMPARE(m_grid->DataModel()->rowCount(), kMarkRecords + 1);
        // Removes the record just appended, which is still current after Post. That is why the
        // count after reopening is kMarkRecords again.
        m_table->Delete();
        // The filter drops both kinds of unmarked record: -1 fails the comparison, and so does
        // null. Records 3 to 7 give five rows, and record 10, edited above to style 1, gives the
        // sixth.
        m_table->SetFilter(QStringLiteral("font_style >= 0"));
        m_table->SetFiltered(true);
        QCOMPARE(m_grid->DataModel()->rowCount(), 6); // 3 to 7 and the edited 10
        m_table->SetFiltered(false);
        m_table->Requery();
        // Closing has to empty the model while the grid is still showing it, and Open fills it
        // again from the database, which also shows that the edit of record 10 was stored.
        m_table->Close();
        QCOMPARE(m_grid->DataModel()->rowCount(), 0);
        m_table->Open();
        QCOMPARE(m_grid->DataModel()->rowCount(), kMarkRecords);
        // the edited record is drawn bold from now on
        QCOMPARE(styleBits(m_grid->CellParams(9, column(QStringLiteral("name"))).Font.Font), 1);
    }

    void cellRules_data()
    {
        // state: normal (another record is current), current (focused), current-hidden (not
        // focused, selection not kept visible), current-shown (not focused, kept visible),
        // picked (multi-selected, another record current), picked-current.
        QTest::addColumn<int>("id");
        // The expected style is in the numbering of styleBits. The two colour columns after it
        // hold names that colourOf resolves when the test runs.
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        // Minus one in the marking fields means no mark, so the grid's own font and colours
        // remain. The next row expects the same of null.
        QTest::newRow("all -1") << 1 << "normal" << 0 << "text"
                                << "base";
        QTest::newRow("all null") << 2 << "normal" << 0 << "text"
                                  << "base";
        QTest::newRow("style 5 with colours") << 3 << "normal" << 5 << "#ff0000"
                                              << "#ffffcc";
        // The highlight replaces both colours, but the style stays, so a bold, underlined record
        // can still be recognised while it is current.
        QTest::newRow("style 5 highlighted keeps style, not colours")
            << 3 << "current" << 5 << "hltext"
            << "hl";
        // Without focus and without dgAlwaysShowSelection the row is not highlighted, so the
        // record's own colours come back.
        QTest::newRow("style 5 current without focus, selection hidden")
            << 3 << "current-hidden" << 5 << "#ff0000"
            << "#ffffcc";
        QTest::newRow("style 5 current without focus, selection shown")
            << 3 << "current-shown" << 5 << "hltext"
            << "hl";
        QTest::newRow("style 5 picked: workspace colour") << 3 << "picked" << 5 << "hltext"
                                                          << "workspace";
        // The current record wins over the picked mark: the same record has the workspace colour
        // when it is only picked and the highlight colour when it is also current.
        QTest::newRow("style 5 picked and current") << 3 << "picked-current" << 5 << "hltext"
                                                    << "hl";
        QTest::newRow("italic green") << 4 << "normal" << 2 << "#008000"
                                      << "base";
        QTest::newRow("struck out on pale red") << 5 << "normal" << 8 << "text"
                                                << "#ffeaea";
        QTest::newRow("pale red picked") << 5 << "picked" << 8 << "hltext"
                                         << "workspace";
        // Style 15 still applies in full while both colours fall back to the grid's own, so one
        // unusable marking field does not cancel the others.
        QTest::newRow("system colour and out-of-range colour are none")
            << 6 << "normal" << 15 << "text"
            << "base";
        // Zero is a real colour and not the sign for none, so code that tests a marking colour for
        // being non-zero would break this row.
        QTest::newRow("0 is black") << 7 << "normal" << 0 << "#000000"
                                    << "#000000";
        QTest::newRow("unmarked picked") << 1 << "picked" << 0 << "hltext"
                                         << "workspace";
    }

    void cellRules()
    {
        QFETCH(int, id);
        QFETCH(QString, state);
        QFETCH(int, bits);
        QFETCH(QString, text);
        QFETCH(QString, background);
        showGrid();
        TDbGridOptions options = kWindowOptions;
        if (state == QLatin1String("current-hidden"))
            options &= ~TDbGridOptions(TDbGridOption::dgAlwaysShowSelection);
        m_grid->SetOptions(options);
        // The prefix matches both picked and picked-current, which differ only in where the
        // current record ends up.
        const bool picked = state.startsWith(QLatin1String("picked"));
        if (picked) {
            m_grid->SetMultiSelect(true);
            // SetCurrentRowSelected acts on the current record, so the table has to stand on the
            // record before it can be picked.
            m_table->SetRecNo(id);
            m_grid->SetCurrentRowSelected(true);
        }
        const bool current = state != QLatin1String("normal") && state != QLatin1String("picked");
        // Record 20 is none of the ids in the data table, so moving there takes the highlight off
        // the row under test.
        m_table->SetRecNo(current ? id : 20);
        // With its hyphen the prefix matches current-hidden and current-shown but neither current
        // nor picked-current, which keep the focus in the grid.
        if (state.startsWith(QLatin1String("current-"))) {
            m_other->setFocus();
            QTRY_VERIFY(!m_grid->hasFocus());
        }

        // The marks table is ordered so that id, record number and row + 1 are the same number.
        // SetRecNo(id) above relies on this too.
        const int row = id - 1;
        const int name = column(QStringLiteral("name"));
        const TKDbColorGrid::TCellParams cell = m_grid->CellParams(row, name);
        QCOMPARE(cell.MultiSelected, picked);
        QCOMPARE(cell.Highlight, current && state != QLatin1String("current-hidden"));
        QCOMPARE(styleBits(cell.Font.Font), bits);
        QCOMPARE(cell.Font.Color.name(), colourOf(text).name());
        QCOMPARE(cell.Background.name(), colourOf(background).name());
        // The earlier checks read the computed parameters. This one reads a painted pixel, so it
        // also fails when the painting ignores them.
        QCOMPARE(paintedBackground(row, name).name(), colourOf(background).name());
        // every cell of the row follows the record, the number columns too
        const TKDbColorGrid::TCellParams idCell = m_grid->CellParams(row, column("id"));
        QCOMPARE(styleBits(idCell.Font.Font), bits);
        QCOMPARE(idCell.Background.name(), colourOf(background).name());
    }

    void blankFieldNameSwitchesColouringOff_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("colours");
        QTest::newRow("font style empty") << "style"
                                          << "" << false;
        QTest::newRow("font colour empty") << "font"
                                           << "" << false;
        // A name made of blanks counts as empty, so the setter has to trim before it compares.
        QTest::newRow("cell colour blanks") << "cell"
                                            << "   " << false;
        QTest::newRow("lower-case name still found") << "style"
                                                     << "font_style" << true;
        // An unknown name is not a blank one. Colouring stays on and only the font style is lost,
        // while cell_color still gives its background.
        QTest::newRow("name of no field: nothing to colour by") << "style"
                                                                << "nothing" << true;
    }

    void blankFieldNameSwitchesColouringOff()
    {
        QFETCH(QString, property);
        QFETCH(QString, name);
        QFETCH(bool, colours);
        showGrid();
        if (property == QLatin1String("style"))
            styled()->SetFieldFontStyle(name);
        else if (property == QLatin1String("font"))
            styled()->SetFieldFontColor(name);
        else
            styled()->SetFieldCellColor(name);
        QCOMPARE(m_grid->ColorRows(), colours);
        // Tries to force colouring back on. While one of the names is blank the rule check undoes
        // it, so the result must equal the one before the call.
        m_grid->SetColorRows(true); // switched off again while a name is blank
        QCOMPARE(m_grid->ColorRows(), colours);

        // The style needs both colouring switched on and a field behind the name. For the name
        // "nothing" the cell therefore has style 0 but still the background #ffffcc.
        const bool styleFound = colours && name != QLatin1String("nothing");
        const TKDbColorGrid::TCellParams cell = m_grid->CellParams(2, column("name"));
        QCOMPARE(styleBits(cell.Font.Font), styleFound ? 5 : 0);
        QCOMPARE(cell.Background.name(), colourOf(colours ? "#ffffcc" : "base").name());
        QCOMPARE(paintedBackground(2, column("name")).name(),
            colourOf(colours ? "#ffffcc" : "base").name());
    }

    void datasetWithoutMarkingFieldsIsPlain()
    {
        // The query is local to the test, so the grid is moved back to m_table before the query is
        // destroyed at the end of the body.
        auto query = std::make_unique<TKQuery>();
        query->SetConnection(m_conn.get());
        query->SetSQL(QStringLiteral("SELECT id, name FROM marks ORDER BY id"));
        query->Open();
        showGrid();
        m_grid->SetDataSet(query.get());
        // The field names are still set and merely find nothing here, so colouring stays on,
        // unlike with a blank name.
        QVERIFY(m_grid->ColorRows());
        // Column 1 is name by the order of the SELECT. The column() helper is no use here because
        // it looks fields up in m_table.
        const TKDbColorGrid::TCellParams cell = m_grid->CellParams(2, 1);
        QCOMPARE(styleBits(cell.Font.Font), 0);
        QCOMPARE(cell.Background.name(), colourOf("base").name());
        QCOMPARE(styled()->MarkingAt(2).FontStyle, -1);
        m_grid->SetDataSet(m_table.get());
        // Going back to the table must find the marking fields again, so what was looked up for
        // one dataset may not be kept for the next.
        QCOMPARE(styled()->MarkingAt(2).FontStyle, 5);
        // Marking colours hold blue in the high byte and red in the low one: 0xCCFFFF is blue CC,
        // green FF, red FF, which the other tests see as #ffffcc.
        QCOMPARE(styled()->MarkingAt(2).CellColor, 0xCCFFFF);
    }

    void cellParamsEventHasLastWord_data()
    {
        QTest::addColumn<bool>("styledGrid");
        QTest::addColumn<bool>("defaultDrawing");
        QTest::addColumn<bool>("colorRows");
        QTest::addColumn<QString>("received"); // what the event got for the name cell
        QTest::addColumn<QString>("otherColumn"); // the id cell, which the event leaves alone
        QTest::newRow("styled: rules first") << true << true << true << "#ffffcc"
                                             << "#ffffcc";
        // With default drawing off the marking rules are skipped, so the event starts from the
        // plain background although record 3 has a cell colour.
        QTest::newRow("styled without default drawing") << true << false << true << "base"
                                                        << "base";
        QTest::newRow("colour grid: no rules of its own") << false << false << true << "base"
                                                          << "base";
        // The test returns before it looks at the received value in this case, because the event
        // must not have been called.
        QTest::newRow("colour rows off: no event") << true << true << false << ""
                                                   << "base";
    }

    void cellParamsEventHasLastWord()
    {
        QFETCH(bool, styledGrid);
        QFETCH(bool, defaultDrawing);
        QFETCH(bool, colorRows);
        QFETCH(QString, received);
        QFETCH(QString, otherColumn);
        auto *colorGrid = styledGrid ? nullptr : new TTestColorGrid;
        if (colorGrid)
            QVERIFY(!colorGrid->DefaultDrawing());
        showGrid(colorGrid);
        if (styledGrid)
            QVERIFY(m_grid->DefaultDrawing());
        if (colorGrid) {
            // every change of ColorRows runs the rule check
            m_grid->SetColorRows(false);
            m_grid->SetColorRows(true);
            // The counter starts at 0, so 2 also says that setting the options and the dataset in
            // showGrid ran no check.
            QCOMPARE(colorGrid->checks, 2);
        }
        m_grid->SetDefaultDrawing(defaultDrawing);
        m_grid->SetColorRows(colorRows);
        // Takes the highlight away from row 2. Otherwise the event would receive the highlight
        // colour and the call would read 2:1:0.
        m_table->SetRecNo(20);

        QStringList calls;
        QColor got;
        // The font and the background are references, and what the handler leaves in them is what
        // the cell gets. The handler captures locals of this test, so it must not be called after
        // the test returns.
        m_grid->OnGetCellParams = [&](TKDbColorGrid &sender, TKField *field, int recIndex,
                                      TCellFont &font, QColor &bg, bool highlight, bool multi) {
            QCOMPARE(&sender, m_grid);
            // The event also comes for other cells and rows. Leaving those untouched keeps the
            // call list to one entry and makes the id cell a control for the later check.
            if (!field || field->FieldName() != QLatin1String("name") || recIndex != 2)
                return;
            calls << QStringLiteral("%1:%2:%3").arg(recIndex).arg(highlight).arg(multi);
            // The incoming colour has to be saved before the next line overwrites it, since it
            // shows whether the marking rules ran first.
            got = bg;
            bg = QColor(0x12, 0x34, 0x56);
            font.Font.setItalic(true);
        };
        const TKDbColorGrid::TCellParams cell = m_grid->CellParams(2, column("name"));
        if (!colorRows) {
            QVERIFY(calls.isEmpty());
            QCOMPARE(cell.Background.name(), colourOf("base").name());
            return;
        }
        // Compared before anything is painted on purpose of the count: the grab in
        // paintedBackground asks for the same cell again and would add further entries.
        QCOMPARE(calls, QStringList { QStringLiteral("2:0:0") });
        QCOMPARE(got.name(), colourOf(received).name());
        QCOMPARE(cell.Background.name(), QStringLiteral("#123456"));
        QVERIFY(cell.Font.Font.italic());
        QCOMPARE(paintedBackground(2, column("name")).name(), QStringLiteral("#123456"));
        QCOMPARE(
            m_grid->CellParams(2, column("id")).Background.name(), colourOf(otherColumn).name());
    }

    // Records 1, 2, 3 and 5 give a counter of zero, none, 3 and 1, so the icon appears for counts
    // above zero and its place depends on the field's alignment.
    void attachmentIcon_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("alignment");
        QTest::addColumn<bool>("icon");
        QTest::newRow("counter 0: the number") << 1 << "right" << false;
        QTest::newRow("counter empty: nothing") << 2 << "right" << false;
        QTest::newRow("counter 3, right") << 3 << "right" << true;
        QTest::newRow("counter 3, centred") << 3 << "center" << true;
        QTest::newRow("counter 3, left") << 3 << "left" << true;
        QTest::newRow("counter 1, right") << 5 << "right" << true;
    }

    void attachmentIcon()
    {
        QFETCH(int, id);
        QFETCH(QString, alignment);
        QFETCH(bool, icon);
        TKField *counter = m_table->FieldByName(QStringLiteral("attachs_cnt"));
        counter->SetAlignment(alignment == QLatin1String("left") ? Qt::AlignLeft
                : alignment == QLatin1String("center")           ? Qt::AlignHCenter
                                                                 : Qt::AlignRight);
        // as in the windows: the marking fields are hidden and still colour the rows
        for (const char *field : { "font_style", "font_color", "cell_color" })
            m_table->FieldByName(QLatin1String(field))->SetVisible(false);
        showGrid();
        auto *images = new TKImageList(QSize(16, 16), m_window.get());
        const QColor magenta(255, 0, 255);
        // The green picture is a decoy at index 0. If the grid drew it instead of index 1, its
        // pixels would be counted as other and the test would fail.
        images->Add(QIcon(solidPixmap(Qt::green, 16)));
        images->Add(QIcon(solidPixmap(magenta, 16)));
        m_grid->SetImages(images);
        m_grid->SetAttachImage(1);
        // The name is in upper case while the field is attachs_cnt, so the lookup must ignore
        // case.
        m_grid->SetAttachField(QStringLiteral("ATTACHS_CNT"));
        m_table->SetRecNo(20);

        const int row = id - 1;
        const int col = column("attachs_cnt");
        QCOMPARE(m_grid->CellShowsAttachment(row, col), icon);
        QVERIFY(!m_grid->CellShowsAttachment(row, column("id"))); // only that field's column
        const QRect r = cellRect(row, col);
        // Cutting the image down to the cell makes its coordinates start at 0, so the positions
        // below are relative to the cell.
        const QImage image = m_grid->viewport()->grab().toImage().copy(r);
        const QColor background = m_grid->CellParams(row, col).Background;
        int iconPixels = 0, other = 0;
        for (int y = 0; y < r.height() - 1; ++y) // the last line and column are grid lines
            for (int x = 0; x < r.width() - 1; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c == magenta)
                    ++iconPixels;
                else if (c != background)
                    ++other;
            }
        if (!icon) {
            QCOMPARE(iconPixels, 0);
            // Record 1 must show some pixels that are neither background nor icon, the digit 0,
            // and record 2 none at all.
            QCOMPARE(other > 0, id == 1); // "0" is drawn, an empty counter shows nothing
            return;
        }
        // Exactly 256 magenta pixels means that the icon is neither clipped nor scaled nor drawn
        // twice.
        QCOMPARE(iconPixels, 16 * 16);
        QCOMPARE(other, 0); // the number is not drawn
        // An odd number of spare lines is rounded up: a cell 25 high has 9 to spare and gives top
        // 5, while one 24 high has 8 and gives 4.
        const int top = (r.height() - 16 + 1) / 2;
        // Right alignment leaves one column for the grid line. In a cell 60 wide the icon starts
        // at 43 and ends at 58, a centred one starts at 22 and a left one at 0.
        const int left = alignment == QLatin1String("right") ? r.width() - 16 - 1
            : alignment == QLatin1String("center")           ? (r.width() - 16) / 2
                                                             : 0;
        QCOMPARE(image.pixelColor(left, top), magenta);
        QCOMPARE(image.pixelColor(left + 15, top + 15), magenta);

        // without a picture to draw, the number is back
        delete images;
        // The list was deleted while the grid still used it, so the grid must have let go of its
        // pointer by itself.
        QVERIFY(!m_grid->Images());
        QVERIFY(!m_grid->CellShowsAttachment(row, col));
        // Painting once more shows that drawing does not reach for the deleted list.
        m_grid->viewport()->grab();
    }

    void drawEventFollowsTheText()
    {
        showGrid();
        auto *images = new TKImageList(QSize(16, 16), m_window.get());
        images->Add(QIcon(solidPixmap(Qt::green, 16)));
        m_grid->SetImages(images);
        m_grid->SetAttachImage(0);
        m_grid->SetAttachField(QStringLiteral("attachs_cnt"));
        m_table->SetRecNo(4);
        QStringList calls;
        const QColor marker(0x01, 0x02, 0x03);
        m_grid->OnDrawColumnCell = [&](TKDbColorGrid &, QPainter &painter, const QRect &rect,
                                       TKField *field, int recIndex, bool highlight) {
            // Rows after the fifth are of no interest, and leaving them out keeps both the call
            // list and the marker away from them.
            if (recIndex > 4)
                return;
            calls
                << QStringLiteral("%1:%2:%3").arg(field->FieldName()).arg(recIndex).arg(highlight);
            // The marker covers offsets 2 to 4 in both directions, and the check below reads its
            // centre at offset 3. Finding it there shows that nothing was drawn over it after the
            // event.
            painter.fillRect(QRect(rect.topLeft() + QPoint(2, 2), QSize(3, 3)), marker);
        };
        const QImage image = m_grid->viewport()->grab().toImage();
        QVERIFY(calls.contains(QStringLiteral("name:2:0")));
        QVERIFY(calls.contains(QStringLiteral("name:3:1"))); // the current record
        QVERIFY(calls.contains(QStringLiteral("attachs_cnt:0:0"))); // "0" is text
        // Record 3 has a counter of 3 and shows an icon, and a cell with an icon does not raise
        // the event.
        QVERIFY(!calls.contains(QStringLiteral("attachs_cnt:2:0"))); // an icon, not text
        const QRect cell = cellRect(2, column("name"));
        QCOMPARE(image.pixelColor(cell.topLeft() + QPoint(3, 3)), marker);
    }

    void mouseWheelMovesTheRecord_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<bool>("handlerTakesIt");
        QTest::addColumn<int>("recNo");
        QTest::addColumn<bool>("accepted"); // of the last event
        // Qt reports one wheel notch as 120, with a negative value for turning towards the user,
        // so -120 moves one record down.
        QTest::newRow("down") << 5 << QList<int> { -120 } << false << 6 << true;
        QTest::newRow("up") << 5 << QList<int> { 120 } << false << 4 << true;
        QTest::newRow("two notches at once") << 5 << QList<int> { -240 } << false << 7 << true;
        // Fine wheels send parts of a notch. The grid has to add them up: -60 moves nothing yet,
        // and the second -60 completes a notch and moves one record.
        QTest::newRow("two half notches") << 5 << QList<int> { -60, -60 } << false << 6 << true;
        QTest::newRow("down at the last record")
            << kMarkRecords << QList<int> { -120 } << false << kMarkRecords << false;
        QTest::newRow("up at the first record") << 1 << QList<int> { 120 } << false << 1 << false;
        // A handler that sets handled keeps the record where it is, and the event still counts as
        // accepted.
        QTest::newRow("the handler takes it") << 5 << QList<int> { -120 } << true << 5 << true;
    }

    void mouseWheelMovesTheRecord()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, deltas);
        QFETCH(bool, handlerTakesIt);
        QFETCH(int, recNo);
        QFETCH(bool, accepted);
        showGrid();
        int asked = 0;
        m_grid->OnMouseWheel = [&](TKDbColorGrid &, QWheelEvent &, bool &handled) {
            ++asked;
            handled = handlerTakesIt;
        };
        m_table->SetRecNo(start);
        // Read after SetRecNo, because going to a record far down may scroll the grid by itself.
        const int scrolled = m_grid->verticalScrollBar()->value();
        bool lastAccepted = false;
        const QPointF pos = cellRect(0, 1).center();
        for (int delta : std::as_const(deltas)) {
            // The pixel delta is left empty, so the grid has just the angle delta to go by.
            QWheelEvent event(pos, m_grid->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // sendEvent delivers at once, so the event can live on the stack and its accepted flag
            // can be read on the next line.
            QApplication::sendEvent(m_grid->viewport(), &event);
            lastAccepted = event.isAccepted();
        }
        // The handler is asked once per event and not once per notch, so two half notches give two
        // calls.
        QCOMPARE(asked, int(deltas.size()));
        QCOMPARE(m_table->RecNo(), recNo);
        QCOMPARE(lastAccepted, accepted);
        QCOMPARE(m_grid->DataModel()->CurrentRow(), recNo - 1);
        // Checked just for the cases where the record stays, since moving to another record may
        // scroll the grid to show it.
        if (recNo == start)
            QCOMPARE(m_grid->verticalScrollBar()->value(), scrolled); // the wheel is not a scroll
    }

    void focusFrames_data()
    {
        QTest::addColumn<bool>("rowSelect");
        QTest::addColumn<bool>("focused");
        QTest::newRow("row select, focused: frame around the row") << true << true;
        QTest::newRow("row select, not focused: no frame") << true << false;
        QTest::newRow("cell select, active control: frame around the cell") << false << true;
        QTest::newRow("cell select, not focused: no frame") << false << false;
    }

    void focusFrames()
    {
        QFETCH(bool, rowSelect);
        QFETCH(bool, focused);
        showGrid();
        TDbGridOptions options = kWindowOptions;
        if (!rowSelect)
            options &= ~TDbGridOptions(TDbGridOption::dgRowSelect);
        m_grid->SetOptions(options);
        m_table->SetRecNo(4);
        // SetRecNo chooses the row, but in cell-select mode the frame also needs a current column,
        // which is set here.
        m_grid->setCurrentIndex(m_grid->DataModel()->index(3, column("name")));
        if (!focused) {
            m_other->setFocus();
            QTRY_VERIFY(!m_grid->hasFocus());
        }
        const QImage image = m_grid->viewport()->grab().toImage();
        const QRect cell = cellRect(3, column("name"));
        // the row frame runs along the row's top line in the window-text colour; the cell
        // frame one pixel inside the cell in the cell's text colour
        const QColor rowInk = m_grid->palette().color(QPalette::Active, QPalette::WindowText);
        const QColor cellInk = m_grid->CellParams(3, column("name")).Font.Color;
        int rowDots = 0, cellDots = 0;
        // The header's length is the width of the columns together, so the whole top line of the
        // row is searched.
        for (int x = 0; x < m_grid->horizontalHeader()->length(); ++x)
            if (image.pixelColor(x, cell.top()) == rowInk)
                ++rowDots;
        // Two pixels are left out at each end, so the upright sides of a frame and the cell
        // borders are not counted as its top line.
        for (int x = cell.left() + 2; x < cell.right() - 2; ++x)
            if (image.pixelColor(x, cell.top() + 1) == cellInk)
                ++cellDots;
        // The frame is dotted, so the test asks for at least one dot instead of a fixed number.
        QCOMPARE(rowDots > 0, rowSelect && focused);
        QCOMPARE(cellDots > 0, !rowSelect && focused);
        // either way the current cell is highlighted (the selection is kept visible)
        QVERIFY(m_grid->CellHighlighted(3, column("name")));
        // With row select the highlight covers the id cell as well; without it, only the current
        // cell has it.
        QCOMPARE(m_grid->CellHighlighted(3, column("id")), rowSelect);
    }

    void pickedRowsAreBookmarksThatSurviveRequery()
    {
        showGrid();
        TKDbEditor editor(m_window.get());
        editor.SetKeyFieldName(QStringLiteral("id"));
        editor.SetDataSet(m_table.get());
        editor.SetDbGrid(m_grid);
        m_grid->SetMultiSelect(true);
        QVERIFY(editor.GetMultiSelect());
        // Picked out of order on purpose of the checks below, which expect table order: 2, 5, 9
        // for the rows and for the editor's key list.
        for (int id : { 9, 2, 5 }) {
            m_table->SetRecNo(id);
            m_grid->SetCurrentRowSelected(true);
        }
        QCOMPARE(m_grid->SelectedCount(), 3);
        QCOMPARE(pickedIds(), (QList<int> { 2, 5, 9 }));
        QCOMPARE(editor.GetSelectedCount(), 3);
        QCOMPARE(editor.GetSelectedKeys(), QStringLiteral("2,5,9"));

        // another workstation adds a record in front and deletes one of the picked
        m_conn->Execute(QStringLiteral("INSERT INTO marks (id, name) VALUES (0, 'Первая')"));
        m_conn->Execute(QStringLiteral("DELETE FROM marks WHERE id = 5"));
        // The two statements went past the table, which learns of them here. RefreshSelection then
        // drops the bookmark whose record no longer exists.
        m_table->Requery();
        m_grid->RefreshSelection();
        QCOMPARE(m_grid->SelectedCount(), 2);
        QCOMPARE(pickedIds(), (QList<int> { 2, 9 }));
        QCOMPARE(editor.GetSelectedKeys(), QStringLiteral("2,9"));
        // the rows drawn as picked moved with their records
        QList<int> drawnPicked;
        for (int row = 0; row < m_grid->DataModel()->rowCount(); ++row)
            if (m_grid->CellParams(row, 0).MultiSelected)
                drawnPicked << row;
        // The ids are now 0, 1, 2, 3, 4, 6, 7, 8, 9 and so on. Record 2 moved from row 1 to row 2,
        // while record 9 stays at row 8 because one row came in and one left before it.
        QCOMPARE(drawnPicked, (QList<int> { 2, 8 }));

        // Ctrl+click adds a row, a plain click picks only its row
        QTest::mouseClick(
            m_grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cellRect(4, 1).center());
        // Row 4 holds id 4 after the new record 0 in front, so the row number and the id agree
        // here.
        QCOMPARE(pickedIds(), (QList<int> { 2, 4, 9 }));
        QCOMPARE(m_table->FieldByName(QStringLiteral("id"))->AsInteger(), 4);
        QTest::mouseClick(
            m_grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellRect(6, 1).center());
        // Row 6 holds id 7, since id 5 is gone. The earlier picks are dropped because no modifier
        // key is held.
        QCOMPARE(pickedIds(), (QList<int> { 7 }));

        m_grid->SelectAll();
        QCOMPARE(m_grid->SelectedCount(), kMarkRecords); // 25 - 1 + 1
        QVERIFY(m_grid->CellParams(kMarkRecords - 1, 0).MultiSelected);
        m_grid->ClearSelection();
        QCOMPARE(m_grid->SelectedCount(), 0);
        QVERIFY(!m_grid->CellParams(2, 0).MultiSelected);

        // leaving multi-select mode forgets the picked rows
        m_table->SetRecNo(3);
        // Record 3 is row 2 with id 2 now, the row whose picked mark is checked after the mode is
        // switched off.
        m_grid->SetCurrentRowSelected(true);
        m_grid->SetMultiSelect(false);
        QCOMPARE(m_grid->SelectedCount(), 0);
        QVERIFY(!m_grid->CellParams(2, 0).MultiSelected);
    }

    void styleRecordChangesFontsAndColours()
    {
        showGrid();
        const int oldHeight = m_grid->rowHeight(0);
        // A copy of the application's style, so the changes below reach this grid and not the
        // shared record.
        TAppStyleRecord style = AppStyle();
        // Style colours keep red in the lowest byte, like the marking fields: D0 is red, E0 green
        // and F0 blue, which Qt writes as #d0e0f0.
        style.GridColor = 0x00F0E0D0; // RGB(208, 224, 240)
        style.GridFont.Size = 16;
        style.GridFont.Style = 2; // italic
        style.GridFont.Color = 0x00000080; // dark red
        m_grid->ApplyStyle(style);
        // The row height follows the larger font, perhaps not until events are processed, so the
        // check waits for it.
        QTRY_VERIFY(m_grid->rowHeight(0) > oldHeight);
        // Moves the highlight to row 7, away from rows 0 and 2, whose own colours are read next.
        m_table->SetRecNo(8);
        const TKDbColorGrid::TCellParams plain = m_grid->CellParams(0, column("name"));
        QCOMPARE(plain.Background.name(), QStringLiteral("#d0e0f0"));
        QCOMPARE(plain.Font.Color.name(), QStringLiteral("#800000"));
        QCOMPARE(styleBits(plain.Font.Font), 2);
        const TKDbColorGrid::TCellParams marked = m_grid->CellParams(2, column("name"));
        // The record's style is added to the grid font's and does not replace it: italic 2 with
        // bold and underline 5 gives 7.
        QCOMPARE(styleBits(marked.Font.Font), 2 | 5);
        QCOMPARE(marked.Font.Font.pointSize(), 16);
        QCOMPARE(paintedBackground(0, column("name")).name(), QStringLiteral("#d0e0f0"));
    }

    void survivesItsDatasetAndImages()
    {
        showGrid();
        m_grid->SetMultiSelect(true);
        m_grid->SetCurrentRowSelected(true);
        // Destroys the dataset under a visible grid that holds a picked row. The grid must drop
        // the dataset, its rows and its bookmarks without being told.
        m_table.reset();
        QVERIFY(!m_grid->DataSet());
        QCOMPARE(m_grid->DataModel()->rowCount(), 0);
        QCOMPARE(m_grid->SelectedCount(), 0);
        QVERIFY(!m_grid->CurrentRowSelected());
        // Painting an empty grid must work without a dataset to ask.
        m_grid->viewport()->grab();
    }

    void screenshotLooksLikeAnApplication()
    {
        // a category a user would mark: dark blue on pale green
        m_conn->Execute(QStringLiteral("UPDATE marks SET font_color = 8388608, cell_color = "
                                       "14741216 WHERE id = 7"));
        // Reads back the values just written through the connection. They hold blue in the high
        // byte: 8388608 is 0x800000, dark blue, and 14741216 is 0xE0EEE0, pale green.
        m_table->Requery();
        for (const char *field : { "font_style", "font_color", "cell_color" })
            m_table->FieldByName(QLatin1String(field))->SetVisible(false);
        m_table->FieldByName(QStringLiteral("id"))->SetDisplayLabel(QStringLiteral("Код"));
        m_table->FieldByName(QStringLiteral("name"))
            ->SetDisplayLabel(QStringLiteral("Наименование"));
        m_table->FieldByName(QStringLiteral("attachs_cnt"))
            ->SetDisplayLabel(QStringLiteral("Файлы"));
        m_table->FieldByName(QStringLiteral("attachs_cnt"))->SetAlignment(Qt::AlignHCenter);

        // Built by hand instead of through showGrid, which would add margins and a line edit.
        // m_grid is still set below, so cleanup treats this window like the others.
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(QStringLiteral("Категории"));
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *grid = new TKDbStyledGrid;
        m_grid = grid;
        grid->SetOptions(kWindowOptions);
        auto *images = new TKImageList(QSize(16, 16), m_window.get());
        images->Add(m_window->style()->standardIcon(QStyle::SP_FileIcon));
        grid->SetImages(images);
        grid->SetAttachImage(0);
        grid->SetAttachField(QStringLiteral("ATTACHS_CNT"));
        grid->SetDataSet(m_table.get());
        // The stretch of 1 gives the spare height to the grid, while the information panel keeps
        // its fixed 42 pixels.
        layout->addWidget(grid, 1);

        auto *panel = new TKDbInfoPanel(m_window.get());
        auto *source = new TKDataSource(m_window.get());
        source->SetDataSet(m_table.get());
        panel->setFixedHeight(42);
        auto *caption = new QLabel(QStringLiteral("Категория:"), panel);
        caption->setGeometry(6, 2, 97, 17);
        auto addText = [&](const QString &field, int x, int width, int tag, bool centred) {
            auto *text = new TKDbText(panel);
            text->SetAutoSize(false);
            text->SetDataSource(source);
            text->SetDataField(field);
            text->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            text->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
            text->setGeometry(x, 2, width, 17);
            // A Tag of -6 asks the panel to stretch the text until it ends 6 pixels before the
            // right edge, so the width passed in is just a starting value. The id text has Tag 0
            // and keeps its width.
            text->setProperty("Tag", tag);
            return text;
        };
        addText(QStringLiteral("id"), 104, 61, 0, true);
        addText(QStringLiteral("name"), 168, 200, -6, false);
        auto *notesCaption = new QLabel(QStringLiteral("Примечание:"), panel);
        notesCaption->setGeometry(6, 21, 97, 17);
        auto *notes
            = new TKStaticText(QStringLiteral("Строка цвета и стиля берется из категории"), panel);
        notes->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        notes->setGeometry(104, 21, 264, 17);
        notes->setProperty("Tag", -6);
        panel->CreateCopyMenu();
        layout->addWidget(panel);

        auto *bar = new TKStatusBar(m_window.get());
        // The three texts are replaced once the status object has a bar and a dataset: panel 0
        // gets the record number and count, panel 1 the state and panel 2 the filter text.
        bar->addPanel(160, QStringLiteral("Нет данных"));
        bar->addPanel(160, QStringLiteral("Набор данных закрыт"));
        bar->addPanel(0);
        layout->addWidget(bar);
        auto *status = new TKDbFilterStatus(m_window.get());
        status->SetOptions(
            TKDSOption::soRecordCount | TKDSOption::soRecordNum | TKDSOption::soShowCaptions);
        status->SetStatusBar(bar);
        status->SetDataSet(m_table.get());
        auto *filter = new KTest::TTextFilter(
            QStringLiteral("Наименование начинается с \"Запись\""), m_window.get());
        status->SetKDbFilter(filter);

        panel->ApplyStyle(AppStyle());
        grid->ApplyStyle(AppStyle());
        m_window->resize(720, 560);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        grid->setFocus();
        grid->SetMultiSelect(true);
        // Picks two records and then makes a third one current, so the picture shows the picked
        // colour and the highlight together.
        for (int id : { 5, 9 }) {
            m_table->SetRecNo(id);
            grid->SetCurrentRowSelected(true);
        }
        m_table->SetRecNo(3);
        // The wait gives the status bar time to follow the last move of the record.
        QTRY_COMPARE(bar->panelText(0), QStringLiteral("Запись: 3 из 25"));
        QCOMPARE(bar->panelText(1), QStringLiteral("Просмотр"));
        QCOMPARE(bar->panelText(2), filter->text);
        // Children are found in the order they were created, so index 1 is the name text, after
        // the id text.
        QCOMPARE(panel->findChildren<TKDbText *>().at(1)->text(), QStringLiteral("Запись 3"));
        // the stretched texts end 6 pixels before the panel's right edge
        QCOMPARE(notes->geometry().right() + 1, panel->width() - 6);
        // The backend's name goes into the file name, so pictures taken with different databases
        // can be told apart.
        QVERIFY(KTest::SaveScreenshot(m_window->grab().toImage(), m_shots.path(),
            QStringLiteral("styled-grid-%1.png")
                .arg(KTest::backendName(KTest::currentBackend()).toLower())));
    }
};

// The moc file has to be included after this because the class with Q_OBJECT is defined in this
// source file and not in a header.
KADRIX_DB_TEST_MAIN(TestStyledGrid)
#include "tst_styledgrid.moc"
