// The info panel over a real table: fonts, colours and the pop-up menu given to its controls,
// the update counter, stretching by negative tags, hints of the bound texts, copying the text or
// picture under the pop-up, the style record, and field texts of null values.

#include "DbTestKit.h"

#include "AppStyleRecord.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KDbInfoPanel.h"
#include "KField.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

// Two fonts nobody would mix up.
QFont labelsFont()
{
    // Family, size and weight all differ from the other font below, so a control given the wrong
    // one of the two fails on more than one comparison.
    QFont f(QStringLiteral("DejaVu Sans"), 9);
    f.setBold(true);
    return f;
}

QFont textsFont()
{
    // Italic without bold, the reverse of the labels' font. The tests can therefore check bold()
    // alone for captions and italic() alone for texts.
    QFont f(QStringLiteral("DejaVu Serif"), 11);
    f.setItalic(true);
    return f;
}

// The three colours differ from one another, so a swap between labels' ink, texts' ink and texts'
// background shows up in the palette checks.
const QColor kLabelsInk(0x20, 0x40, 0x80);
const QColor kTextsInk(0x80, 0x20, 0x20);
const QColor kTextsPaper(0xF0, 0xF0, 0xE0);

} // namespace

// Qt Test runs the private slots. initTestCase and cleanupTestCase run once and own the database
// and connection; init and cleanup run around each test function and each data row, so every row
// gets a fresh table, window and panel. A slot ending in _data fills the rows for the slot of the
// same name.
class TestInfoPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKTable> m_table;
    std::unique_ptr<QWidget> m_window;
    // Plain pointers, valid only while m_window lives. After cleanup they dangle until newPanel
    // assigns them again.
    TKDbInfoPanel *m_panel = nullptr; // owned by m_window
    TKDataSource *m_source = nullptr; // owned by m_window

    // Builds the window without showing it, so a test can set up controls, tags and fonts before
    // the first showing. The stretch above the panel takes the spare height, which leaves the
    // panel at the bottom with its fixed 115 pixels.
    void newPanel()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->addStretch(1);
        m_panel = new TKDbInfoPanel(m_window.get());
        m_panel->setFixedHeight(115);
        layout->addWidget(m_panel);
        m_source = new TKDataSource(m_window.get());
        // The source only refers to the table, which m_table owns. This is why cleanup destroys
        // the window before the table.
        m_source->SetDataSet(m_table.get());
        m_window->resize(640, 240);
    }

    // Makes a field text bound to the shared source, in the panel unless another parent is given.
    // It shows the table's current record, so a later Locate changes its text.
    TKDbText *addText(const QString &field, QWidget *parent = nullptr)
    {
        auto *text = new TKDbText(parent ? parent : m_panel);
        // Automatic sizing is off so that the width is the one set by geometry or by the panel's
        // stretching, not one that follows the text's length.
        text->SetAutoSize(false);
        text->SetDataSource(m_source);
        text->SetDataField(field);
        text->setGeometry(104, 2, 200, 17);
        return text;
    }

    // A control of the given kind inside the panel (or inside a box inside it).
    QWidget *addControl(const QString &kind)
    {
        QWidget *parent = m_panel;
        QString what = kind;
        // The prefix "nested " is 7 characters long, so "nested db text" becomes the kind "db
        // text" with a plain box as its parent. The control is then a grandchild of the panel,
        // which shows whether the panel looks deeper than its direct children.
        if (kind.startsWith(QLatin1String("nested "))) {
            parent = new QWidget(m_panel);
            parent->setGeometry(0, 40, 400, 40);
            what = kind.mid(7);
        }
        if (what == QLatin1String("label"))
            return new QLabel(QStringLiteral("Работник:"), parent);
        if (what == QLatin1String("db text"))
            return addText(QStringLiteral("fio"), parent);
        if (what == QLatin1String("static text"))
            return new TKStaticText(QStringLiteral("Бригада 1"), parent);
        if (what == QLatin1String("memo")) {
            auto *memo = new TKDbMemo(parent);
            memo->SetDataSource(m_source);
            memo->SetDataField(QStringLiteral("notes"));
            return memo;
        }
        if (what == QLatin1String("image")) {
            auto *image = new QLabel(parent);
            QPixmap picture(12, 12);
            // A new pixmap has undefined contents until it is filled. The size of 12 by 12 and
            // this colour are what the copy test looks for on the clipboard.
            picture.fill(Qt::darkCyan);
            image->setPixmap(picture);
            return image;
        }
        if (what == QLatin1String("text with its own menu")) {
            TKDbText *text = addText(QStringLiteral("fio"), parent);
            // The policy is set before the panel hands out its own menu, so the test can see that
            // an existing choice is left alone.
            text->setContextMenuPolicy(Qt::ActionsContextMenu);
            return text;
        }
        // Every kind not matched above ends here, "edit" included.
        return new QLineEdit(parent);
    }

    // Opens the panel's menu over the control, as a right click does.
    bool copyEnabledFor(QWidget *control)
    {
        // The control is passed explicitly, so the point only places the menu and does not choose
        // what is under it. A null control stands for the bare panel.
        m_panel->ShowPopup(control, m_window->mapToGlobal(QPoint(10, 10)));
        QMenu *menu = m_panel->PopupMenu();
        // Both states are read before the menu is closed, since closing it makes isVisible()
        // false. The result is true only if the menu opened and its copy item was enabled.
        const bool enabled = menu->isVisible() && m_panel->CopyAction()->isEnabled();
        menu->close();
        return enabled;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        // A failure here ends initTestCase, and Qt Test then skips the test functions, so none of
        // them runs without a database.
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        m_conn->Execute(QStringLiteral("CREATE TABLE people (id INTEGER NOT NULL PRIMARY KEY, "
                                       "fio VARCHAR(60), notes TEXT, birthday DATE)"));
        // Record 1 has a value in every field. The line break in notes lets the copy test check
        // that a memo keeps its lines.
        m_conn->Execute(QStringLiteral("INSERT INTO people (id, fio, notes, birthday) VALUES "
                                       "(?, ?, ?, ?)"),
            30,
            { 1, QStringLiteral("Иванов Иван Иванович"),
                QStringLiteral("Первая строка\nВторая строка"), QDate(1980, 3, 5) });
        // Record 2 is null in everything but the key, for the tests of empty texts and of a
        // disabled copy item.
        m_conn->Execute(QStringLiteral("INSERT INTO people (id, fio, notes, birthday) VALUES "
                                       "(2, NULL, NULL, NULL)"));
    }

    void cleanupTestCase()
    {
        // The connection was opened on the database object, so it goes first.
        m_conn.reset();
        m_db.reset();
    }

    void init()
    {
        m_table = std::make_unique<TKTable>();
        m_table->setObjectName(QStringLiteral("tbPeople"));
        m_table->SetConnection(m_conn.get());
        m_table->SetTableName(QStringLiteral("people"));
        // Ordering by id makes record 1 the current one after opening. Tests that do not call
        // Locate rely on this.
        m_table->SetIndexFieldNames(QStringLiteral("id"));
        m_table->Open();
        newPanel();
    }

    void cleanup()
    {
        // The window goes first because its data source and bound controls still refer to the
        // table.
        m_window.reset();
        m_table.reset();
    }

    // The columns are independent: a picture keeps its own font but gets the menu, a caption gets
    // the font but not the menu, and a text with its own menu still gets font and background. The
    // edit box gets nothing.
    void controlsTakeFontsColoursAndMenu_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("font"); // labels, texts or own
        QTest::addColumn<bool>("paper"); // the texts' background
        QTest::addColumn<bool>("menu"); // shows the panel's pop-up menu
        QTest::newRow("caption") << "label"
                                 << "labels" << false << false;
        QTest::newRow("field text") << "db text"
                                    << "texts" << true << true;
        QTest::newRow("static text") << "static text"
                                     << "texts" << true << true;
        QTest::newRow("memo") << "memo"
                              << "texts" << true << true;
        QTest::newRow("picture") << "image"
                                 << "own" << false << true;
        QTest::newRow("caption in a box") << "nested label"
                                          << "labels" << false << false;
        QTest::newRow("field text in a box") << "nested db text"
                                             << "texts" << true << true;
        QTest::newRow("text with a menu of its own") << "text with its own menu"
                                                     << "texts" << true << false;
        QTest::newRow("edit box: not the panel's") << "edit"
                                                   << "own" << false << false;
    }

    void controlsTakeFontsColoursAndMenu()
    {
        QFETCH(QString, kind);
        QFETCH(QString, font);
        QFETCH(bool, paper);
        QFETCH(bool, menu);
        QWidget *control = addControl(kind);
        // Taken after the control has its parent and before the panel's fonts are set, so it is
        // the right expectation for the rows marked "own".
        const QFont own = control->font();
        // The settings are grouped in one update, and the control is checked only after EndUpdate
        // has applied them.
        m_panel->BeginUpdate();
        m_panel->SetFontLabels(labelsFont(), kLabelsInk);
        m_panel->SetFontTexts(textsFont(), kTextsInk);
        m_panel->SetColorText(kTextsPaper);
        m_panel->CreateCopyMenu();
        m_panel->EndUpdate();

        const QFont expected = font == QLatin1String("labels") ? labelsFont()
            : font == QLatin1String("texts")                   ? textsFont()
                                                               : own;
        QCOMPARE(control->font().family(), expected.family());
        QCOMPARE(control->font().pointSize(), expected.pointSize());
        QCOMPARE(control->font().bold(), expected.bold());
        QCOMPARE(control->font().italic(), expected.italic());
        const QPalette p = control->palette();
        if (font == QLatin1String("labels"))
            QCOMPARE(p.color(QPalette::WindowText), kLabelsInk);
        if (font == QLatin1String("texts"))
            QCOMPARE(p.color(QPalette::Text), kTextsInk);
        // Both halves are needed: the palette colour alone paints no background unless the widget
        // also fills itself. For rows without paper, either half being false is enough.
        QCOMPARE(p.color(QPalette::Window) == kTextsPaper && control->autoFillBackground(), paper);
        // CustomContextMenu makes Qt emit customContextMenuRequested on a right click, which is
        // how the panel gets asked for its menu.
        const bool panelMenu = control->contextMenuPolicy() == Qt::CustomContextMenu;
        QCOMPARE(panelMenu, menu);

        // applying again connects nothing twice: one right click, one menu
        m_panel->ApplyFonts();
        if (menu) {
            int shown = 0;
            connect(m_panel->PopupMenu(), &QMenu::aboutToShow, this, [&] { ++shown; });
            m_window->show();
            // The signal is emitted by hand in place of a right click. Had the second ApplyFonts
            // connected again, the menu would be shown twice and the count would be 2.
            Q_EMIT control->customContextMenuRequested(QPoint(2, 2));
            QCOMPARE(shown, 1);
            QCOMPARE(m_panel->PopupControl(), control);
            m_panel->PopupMenu()->close();
        }
    }

    void updateCounterDefersFonts()
    {
        auto *label = new QLabel(QStringLiteral("Адрес:"), m_panel);
        const QFont before = label->font();
        // Nested updates are counted: two calls give 2, the first EndUpdate leaves 1 and the font
        // still waits, and the second reaches 0 and applies it.
        m_panel->BeginUpdate();
        m_panel->BeginUpdate();
        m_panel->SetFontLabels(labelsFont());
        QCOMPARE(label->font().bold(), before.bold());
        m_panel->EndUpdate();
        QCOMPARE(m_panel->UpdateCount(), 1);
        QCOMPARE(label->font().bold(), before.bold());
        m_panel->EndUpdate();
        QCOMPARE(m_panel->UpdateCount(), 0);
        QVERIFY(label->font().bold());
        // The counter stops at zero. If it went to -1, the next BeginUpdate would only bring it
        // back to 0 and nothing would be deferred.
        m_panel->EndUpdate(); // one too many changes nothing
        QCOMPARE(m_panel->UpdateCount(), 0);
    }

    void negativeTagStretches_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<bool>("updating");
        QTest::addColumn<int>("width600");
        QTest::addColumn<int>("width800");
        // A negative tag is the distance kept from the panel's right edge. With the text at x 100
        // and the panel 600 wide, the width is 600 - 6 - 100 = 494; at 800 it is 694.
        QTest::newRow("6 from the edge") << -6 << false << false << 494 << 694;
        // The box starts at x 60 in the panel, so 600 - 6 - 60 - 100 = 434. The edge is the
        // panel's, not that of the box, which stays 700 wide.
        QTest::newRow("in a box: the same right edge") << -6 << true << false << 434 << 634;
        QTest::newRow("tag 0 keeps its width") << 0 << false << false << 120 << 120;
        QTest::newRow("positive tag keeps its width") << 3 << false << false << 120 << 120;
        QTest::newRow("not while updating") << -6 << false << true << 120 << 120;
    }

    void negativeTagStretches()
    {
        QFETCH(int, tag);
        QFETCH(bool, nested);
        QFETCH(bool, updating);
        QFETCH(int, width600);
        QFETCH(int, width800);
        // placed by hand, as the windows' code does, and visible, so that it gets resizes
        m_window->layout()->removeWidget(m_panel);
        // Wide enough to hold the panel at its largest size in this test, 800.
        m_window->resize(900, 240);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QWidget *parent = m_panel;
        if (nested) {
            parent = new QWidget(m_panel);
            parent->setGeometry(60, 20, 700, 40);
        }
        auto *text = addText(QStringLiteral("fio"), parent);
        text->setGeometry(100, 2, 120, 17);
        text->setProperty("Tag", tag);
        int resized = 0;
        // Set after the window is shown, so resizes from the showing are not counted. A mismatch
        // in QCOMPARE leaves only the lambda, before the count grows, so the later check of the
        // count fails too.
        m_panel->OnResize = [&](TKDbInfoPanel &panel) {
            QCOMPARE(&panel, m_panel);
            ++resized;
        };
        if (updating)
            m_panel->BeginUpdate();
        m_panel->resize(600, 115);
        QCOMPARE(text->width(), width600);
        m_panel->resize(800, 115);
        QCOMPARE(text->width(), width800);
        // Two resizes give two calls. While updating, the handler is held back together with the
        // stretching.
        QCOMPARE(resized, updating ? 0 : 2);
        // Stretching moves the right edge only; the left one stays where it was placed.
        QCOMPARE(text->x(), 100);
    }

    void copiesWhatIsUnderThePopup_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text"); // empty: a picture
        QTest::newRow("caption") << "label" << 1 << true << "Работник:";
        QTest::newRow("field text") << "db text" << 1 << true << "Иванов Иван Иванович";
        QTest::newRow("null field text") << "db text" << 2 << false << "";
        // A null text is for display only. The control shows words on the screen, but the field is
        // null, so there is nothing to copy.
        QTest::newRow("null field text with a null text") << "db text null" << 2 << false << "";
        QTest::newRow("memo, line breaks kept")
            << "memo" << 1 << true << "Первая строка\nВторая строка";
        QTest::newRow("empty memo") << "memo" << 2 << false << "";
        QTest::newRow("static text") << "static text" << 1 << true << "Бригада 1";
        QTest::newRow("picture") << "image" << 1 << true << "";
        QTest::newRow("the panel itself") << "panel" << 1 << false << "";
    }

    void copiesWhatIsUnderThePopup()
    {
        QFETCH(QString, control);
        QFETCH(int, id);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        // Stays null for the "panel" row. The menu, ControlHasContent and CopyControl must all
        // take null as "nothing to copy".
        QWidget *w = nullptr;
        if (control == QLatin1String("db text null")) {
            auto *dbText = addText(QStringLiteral("birthday"));
            dbText->SetNullText(QStringLiteral("не указано"));
            w = dbText;
        } else if (control != QLatin1String("panel")) {
            w = addControl(control);
        }
        m_panel->CreateCopyMenu();
        QCOMPARE(m_panel->CopyAction()->text(), QStringLiteral("Копировать"));
        QCOMPARE(m_panel->CopyAction()->toolTip(), QStringLiteral("Копировать в буфер обмена"));
        m_window->show();
        // The record is chosen after the control is bound, so the control has to follow the table
        // to its new record.
        QVERIFY(m_table->Locate(QStringLiteral("id"), id));
        // A known text goes in first, so that an untouched clipboard can be told from one that was
        // emptied or overwritten.
        QApplication::clipboard()->setText(QStringLiteral("прежнее"));

        QCOMPARE(copyEnabledFor(w), enabled);
        QCOMPARE(TKDbInfoPanel::ControlHasContent(w), enabled);
        QCOMPARE(TKDbInfoPanel::CopyControl(w), enabled);
        if (!enabled) {
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("прежнее"));
            return;
        }
        // Rows with nothing to copy have returned by now, so an empty text can only mean the
        // picture.
        if (text.isEmpty()) {
            const QImage image = QApplication::clipboard()->image();
            QCOMPARE(image.size(), QSize(12, 12));
            QCOMPARE(image.pixelColor(5, 5), QColor(Qt::darkCyan));
        } else {
            QCOMPARE(QApplication::clipboard()->text(), text);
        }
        // the menu item does the same
        QApplication::clipboard()->setText(QStringLiteral("прежнее"));
        // ShowPopup remembers the control, and the action copies from that one. The clipboard was
        // reset just above, so the earlier CopyControl call cannot make this check pass.
        m_panel->ShowPopup(w, m_window->mapToGlobal(QPoint(10, 10)));
        m_panel->CopyAction()->trigger();
        m_panel->PopupMenu()->close();
        if (!text.isEmpty())
            QCOMPARE(QApplication::clipboard()->text(), text);
        else
            QVERIFY(QApplication::clipboard()->mimeData()->hasImage());
    }

    void rightClickOnACaptionOpensThePanelMenu()
    {
        auto *caption = new QLabel(QStringLiteral("Работник:"), m_panel);
        caption->setGeometry(6, 2, 97, 17);
        m_panel->CreateCopyMenu();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // the caption does not take the event; the panel opens its menu for it
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(10, 8), caption->mapToGlobal(QPoint(10, 8)));
        // sendEvent delivers at once. Qt offers an ignored menu event to the parent with the
        // position moved into its coordinates: (10, 8) in a caption at (6, 2) reaches the panel as
        // (16, 10).
        QApplication::sendEvent(caption, &event);
        QVERIFY(m_panel->PopupMenu()->isVisible());
        QCOMPARE(m_panel->PopupControl(), caption);
        QVERIFY(m_panel->CopyAction()->isEnabled());
        m_panel->PopupMenu()->close();

        // over the bare panel there is nothing to copy
        QContextMenuEvent bare(
            QContextMenuEvent::Mouse, QPoint(400, 60), m_panel->mapToGlobal(QPoint(400, 60)));
        QApplication::sendEvent(m_panel, &bare);
        QVERIFY(m_panel->PopupMenu()->isVisible());
        // The control remembered from the caption has to be cleared, or the copy item would still
        // act on it.
        QVERIFY(!m_panel->PopupControl());
        QVERIFY(!m_panel->CopyAction()->isEnabled());
        m_panel->PopupMenu()->close();
    }

    void hintsOfBoundControls_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("hint");
        QTest::newRow("display label") << "fio"
                                       << "Фамилия, имя, отчество"
                                       << "Фамилия, имя, отчество";
        // Each "[#]" goes along with the space it would leave behind, so the words end up one
        // space apart with none at the end.
        QTest::newRow("marks removed") << "birthday"
                                       << "Дата [#] рождения [#]"
                                       << "Дата рождения";
        // With no field to ask for a label, the hint falls back to the table's object name and the
        // field name, joined by a dot.
        QTest::newRow("no such field") << "nothing"
                                       << ""
                                       << "tbPeople.nothing";
    }

    void hintsOfBoundControls()
    {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(QString, hint);
        // FindField gives null for an unknown name, as in the last row, where no label can be set.
        if (TKField *f = m_table->FindField(field))
            f->SetDisplayLabel(label);
        TKDbText *text = addText(field);
        auto *plain = new QLabel(QStringLiteral("Работник:"), m_panel);
        // Called directly because the window is never shown here. The plain label has no field, so
        // its hint stays empty.
        m_panel->Loaded();
        QCOMPARE(text->toolTip(), hint);
        QCOMPARE(plain->toolTip(), QString());
    }

    // Nothing here calls Loaded or ApplyFonts: after the first showing the fonts, hints and
    // stretching must all be in place.
    void firstShowingAppliesEverything()
    {
        auto *caption = new QLabel(QStringLiteral("Работник:"), m_panel);
        TKDbText *text = addText(QStringLiteral("fio"));
        text->setProperty("Tag", -6);
        m_table->FieldByName(QStringLiteral("fio"))->SetDisplayLabel(QStringLiteral("ФИО [#]"));
        m_panel->SetFontLabels(labelsFont());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(caption->font().bold());
        QCOMPARE(text->toolTip(), QStringLiteral("ФИО"));
        // QRect::right() is x + width - 1, so one is added to get the true edge. In a panel 600
        // wide that edge would be 594.
        QCOMPARE(text->geometry().right() + 1, m_panel->width() - 6);
        QCOMPARE(text->text(), QStringLiteral("Иванов Иван Иванович"));
    }

    void nullFieldTexts_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("nullText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("null, no null text: nothing") << 2 << ""
                                                     << "";
        QTest::newRow("null with a null text") << 2 << "не указано"
                                               << "не указано";
        // The null text is ignored when there is a value. 5 March 1980 is shown day first, with
        // zeros in front.
        QTest::newRow("a date") << 1 << "не указано"
                                << "05.03.1980";
    }

    void nullFieldTexts()
    {
        QFETCH(int, id);
        QFETCH(QString, nullText);
        QFETCH(QString, shown);
        TKDbText *text = addText(QStringLiteral("birthday"));
        text->SetNullText(nullText);
        QVERIFY(m_table->Locate(QStringLiteral("id"), id));
        QCOMPARE(text->text(), shown);
    }

    void styleRecordGivesColoursAndFonts()
    {
        auto *caption = new QLabel(QStringLiteral("Работник:"), m_panel);
        TKDbText *text = addText(QStringLiteral("fio"));
        // A copy, so the changes below do not touch the application's own style. Members not set
        // here keep their current values.
        TAppStyleRecord style = AppStyle();
        // The colours are stored with red in the lowest byte: 0x00E0FFFF has red FF, green FF and
        // blue E0. In the same way 0x00800000 further down is blue 128 alone.
        style.InfoPanelColor = 0x00E0FFFF; // RGB(255, 255, 224)
        style.InfoTextColor = 0x00F8F8F8;
        SetFontRecordName(style.InfoLabelsFont, QStringLiteral("DejaVu Sans"));
        // Style is a number here: 1 is expected to give bold, and 2, used for the texts below,
        // italic.
        style.InfoLabelsFont.Style = 1;
        style.InfoLabelsFont.Size = 9;
        style.InfoLabelsFont.Color = 0x00800000; // navy
        SetFontRecordName(style.InfoTextsFont, QStringLiteral("DejaVu Serif"));
        style.InfoTextsFont.Style = 2;
        style.InfoTextsFont.Size = 10;
        style.InfoTextsFont.Color = 0x00000000;
        m_panel->ApplyStyle(style);
        QCOMPARE(m_panel->palette().color(QPalette::Window), QColor(255, 255, 224));
        QCOMPARE(m_panel->ColorText(), QColor(248, 248, 248));
        QCOMPARE(caption->font().family(), QStringLiteral("DejaVu Sans"));
        QVERIFY(caption->font().bold());
        QCOMPARE(caption->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QCOMPARE(text->font().family(), QStringLiteral("DejaVu Serif"));
        QVERIFY(text->font().italic());
        QCOMPARE(text->font().pointSize(), 10);
        QCOMPARE(text->palette().color(QPalette::Window), QColor(248, 248, 248));
        // the defaults of a new panel: the window colour behind texts, the panel's own font
        TKDbInfoPanel fresh;
        QCOMPARE(fresh.ColorText(), StyleColorToQColor(clSysWindow));
        QCOMPARE(fresh.FontLabels(), fresh.font());
        QCOMPARE(fresh.FontTexts(), fresh.font());
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its moc output has to be included here,
// after the declaration, for the slots to be found and the program to link.
KADRIX_DB_TEST_MAIN(TestInfoPanel)
#include "tst_infopanel.moc"
