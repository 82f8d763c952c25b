// The window layout file: placement, cool bars, list views, tree views, panels and Booleans.
#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormStorage.h"
#include "StorageTemplate.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>

namespace {

// Keeps the reports in order of arrival, so that a test can check how many there were and what
// they said.
class RecordingChannel : public TCustomExceptChannel
{
public:
    using TCustomExceptChannel::TCustomExceptChannel;
    int channelKind() const override { return eckStatusLine; }
    void handleExcept(const KExceptRecord &record) override { records.append(record); }
    QList<KExceptRecord> records;
};

// Catches reports for as long as it is in scope. Create it before the form whose reports are
// wanted, since installing the handler is part of the constructor.
struct ReportCapture
{
    ReportCapture()
    {
        channel = new RecordingChannel(&handler);
        handler.AddChannel(channel, 1, true);
        InstallExceptHandler(&handler);
    }
    // The destructor body runs before the members are destroyed, so the handler is uninstalled
    // while it still exists.
    ~ReportCapture() { RemoveExceptHandler(); }
    QStringList descriptions() const
    {
        QStringList list;
        for (const KExceptRecord &r : channel->records)
            list << r.Description;
        return list;
    }
    TExceptHandler handler;
    RecordingChannel *channel; // owned by the handler
};

// A window that remembers its layout, designed at 100,100 300×200.
class TFormLayoutProbe : public TStorageTemplate
{
    Q_OBJECT
public:
    explicit TFormLayoutProbe(QWidget *parent = nullptr)
        : TStorageTemplate(parent)
    {
        // This is the geometry a test expects whenever nothing usable is stored. It is set in the
        // constructor, before a restore at show time can replace it.
        setGeometry(kDesigned);
    }
    static constexpr QRect kDesigned { 100, 100, 300, 200 };
    // A non-empty text makes LoadFormSettings() throw with that text. Set it before show(), which
    // triggers the load. failSave does the same for the save on close.
    QString failLoad;
    QString failSave;
    // Both counters go up before a possible throw, so they count attempts and not successes.
    int loads = 0;
    int saves = 0;

protected:
    void LoadFormSettings() override
    {
        ++loads;
        if (!failLoad.isEmpty())
            throw EKadrixException(failLoad);
    }
    void SaveFormSettings() override
    {
        ++saves;
        if (!failSave.isEmpty())
            throw EKadrixException(failSave);
    }
};

// A dialog of fixed size.
class TFixedDialogProbe : public QDialog
{
    Q_OBJECT
public:
    // Equal minimum and maximum sizes are what makes the dialog fixed. A test can make it
    // resizable by widening those limits.
    TFixedDialogProbe() { setFixedSize(320, 180); }
};

// The main window: an MDI frame with three tool bars in the top area.
class TMainLayoutProbe : public TMainStorageTemplate
{
    Q_OBJECT
public:
    TMainLayoutProbe()
    {
        setCentralWidget(new QMdiArea(this));
        // The order of this list is the band order before a restore. The object names also serve
        // as the tool bar names in the CoolBar.BandN entries.
        for (const char *name : { "AppToolBar", "BaseToolBar", "EditToolBar" }) {
            auto *bar = new QToolBar(QString::fromLatin1(name), this);
            bar->setObjectName(QLatin1String(name));
            bar->addAction(QStringLiteral("Действие %1").arg(QLatin1String(name)));
            addToolBar(Qt::TopToolBarArea, bar);
        }
        resize(800, 600);
    }
    // Gives null for a name that is not in the constructor's list, and the tests use the result
    // unchecked, so the spelling must match.
    QToolBar *bar(const char *name) const { return findChild<QToolBar *>(QLatin1String(name)); }
    QStringList bandNames() const
    {
        QStringList names;
        // CoolBarBands() takes a non-const window. The cast lets this const method call it, and
        // here the bands are merely read.
        for (QToolBar *b : CoolBarBands(const_cast<TMainLayoutProbe *>(this)))
            names << b->objectName();
        return names;
    }

protected:
    void LoadFormSettings() override { RestoreCoolBar(this, this); }
    void SaveFormSettings() override { SaveCoolBar(this, this); }
};

// Holds the tree's settings in plain fields, so saving and restoring can be tested without a tree
// widget. LayoutName() supplies the prefix of the keys, as in "TeamsTree.SortType".
class TTreeProbe : public ILayoutTreeView
{
public:
    QString LayoutName() const override { return QStringLiteral("TeamsTree"); }
    bool ShowRootOnly() const override { return showRootOnly; }
    void SetShowRootOnly(bool v) override { showRootOnly = v; }
    int SortType() const override { return sortType; }
    void SetSortType(int v) override { sortType = v; }
    int AutoExpandMode() const override { return autoExpandMode; }
    void SetAutoExpandMode(int v) override { autoExpandMode = v; }
    bool showRootOnly = false;
    int sortType = 0;
    int autoExpandMode = 0;
};

QString layoutFile()
{
    return GetLayoutFileName();
}

// A file that cannot be opened reads as an empty text, so a test looking for a key fails on its
// own check.
QString readLayout()
{
    QFile f(layoutFile());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void writeLayout(const QString &text)
{
    QFile f(layoutFile());
    // QVERIFY returns from the function it stands in. If opening fails, this helper ends, the test
    // is marked as failed, and the caller goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// Opens a probe window, lets the test move it, closes it (saving its layout).
template <class Adjust> void runProbe(Adjust &&adjust)
{
    auto form = MakeForm<TFormLayoutProbe>();
    form->show();
    // The adjustment comes after show(), because showing the form restores a stored layout and
    // would overwrite a geometry set earlier.
    adjust(form.get());
    form->close();
}

// A view does not own its model, so the caller must keep the returned pointer alive longer than
// the views. The tests do so by declaring the model before the form.
std::unique_ptr<QStandardItemModel> listModel()
{
    auto model = std::make_unique<QStandardItemModel>(3, 3);
    model->setHorizontalHeaderLabels(
        { QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Должность") });
    const QStringList names { QStringLiteral("Иванов"), QStringLiteral("Петров"),
        QStringLiteral("Сидоров") };
    for (int r = 0; r < 3; ++r)
        model->setItem(r, 0, new QStandardItem(names.at(r)));
    return model;
}

} // namespace

class TestLayoutStorage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row. Every row starts without a layout file and
    // with a pretended screen of 1280×1024 at 96 pixels per inch, so key names such as
    // NormPos_1280x1024 are known in advance.
    void init()
    {
        QFile::remove(layoutFile());
        SetLayoutScreenOverride(QSize(1280, 1024), 96);
    }
    void cleanup()
    {
        ClearLayoutScreenOverride();
        // Tests register local windows as the main form. Those are gone by now, so the pointer
        // must not carry over into the next test.
        SetMainForm(nullptr);
        ResetWait();
        QFileInfo info(layoutFile());
        // One test puts a folder where the file should be. QFile::remove() in init() cannot delete
        // a folder, so it has to go here or later tests could not write their layout.
        if (info.isDir())
            QDir(layoutFile()).removeRecursively();
    }

    void layoutFileIsBesideTheProgram()
    {
        QCOMPARE(QFileInfo(layoutFile()).fileName(), QStringLiteral("tst_layoutstorage.frm"));
        // Both sides are made absolute, so the check also holds when the environment variable
        // contains a relative path.
        QCOMPARE(QFileInfo(layoutFile()).absolutePath(),
            QFileInfo(QString::fromLocal8Bit(qgetenv("KADRIX_PROGRAM_FOLDER"))).absoluteFilePath());
    }

    void oneSaveWritesExactKeysAndFormats()
    {
        // Given a file with another window's section and a comment,
        // saving keeps them and adds this window's section at the end.
        writeLayout(QStringLiteral("; окна\n[TFormOther]\nNormPos=1,2,3,4\n"));
        auto form = MakeForm<TFormLayoutProbe>();
        form->show();
        form->setGeometry(10, 20, 300, 200);
        SaveFormPlacement(form.get());
        // Written between the two placement saves on purpose: the expected text has this key after
        // the placement keys, which shows that the second save did not move them.
        WriteFormBool(form.get(), QStringLiteral("CloseAppQuery"), true);
        auto *panel = new QWidget(form.get());
        panel->setObjectName(QStringLiteral("InfoPanel"));
        panel->setGeometry(0, 0, 120, 45);
        panel->hide();
        // The panel is 120 wide, 45 high and hidden, which is stored as "45,120,0": height, width,
        // visible.
        SavePanelSize(form.get(), panel);
        TTreeProbe tree;
        tree.showRootOnly = true;
        tree.sortType = 2;
        tree.autoExpandMode = 1;
        // The two flags go to RestoreExpMode (true, 1) and RestorePosition (false, 0), and the
        // numbers to SelectedNode as "3,1017". The node is written even though RestorePosition is
        // off.
        SaveTreeView(form.get(), &tree, true, 3, 1017, false);
        // A second save of the same keys replaces the values in place.
        form->setGeometry(15, 25, 300, 200);
        SaveFormPlacement(form.get());

        // The whole file is compared, so key order, the blank line before the new section and the
        // untouched comment are all fixed here. NormPos holds left, top, right and bottom:
        // 15+300=315 and 25+200=225. MinMaxPos stays at -1 because the window was neither
        // minimised nor maximised.
        QCOMPARE(readLayout(),
            QStringLiteral("; окна\n"
                           "[TFormOther]\n"
                           "NormPos=1,2,3,4\n"
                           "\n"
                           "[TFormLayoutProbe]\n"
                           "Flags=0\n"
                           "ShowCmd=1\n"
                           "PixelsPerInch=96\n"
                           "MinMaxPos=-1,-1,-1,-1\n"
                           "MinMaxPos_1280x1024=-1,-1,-1,-1\n"
                           "NormPos=15,25,315,225\n"
                           "NormPos_1280x1024=15,25,315,225\n"
                           "CloseAppQuery=1\n"
                           "InfoPanel.Size=45,120,0\n"
                           "TeamsTree.RestoreExpMode=1\n"
                           "TeamsTree.RestorePosition=0\n"
                           "TeamsTree.ShowRootOnly=1\n"
                           "TeamsTree.SortType=2\n"
                           "TeamsTree.AutoExpMode=1\n"
                           "TeamsTree.SelectedNode=3,1017\n"));
    }

    void windowReopensWhereItWasClosed_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }
    // Closes one window and opens another of the same class, so the layout file is what carries
    // the placement from the first to the second.
    void windowReopensWhereItWasClosed()
    {
        QFETCH(bool, maximized);
        const QRect where(140, 90, 420, 260);
        runProbe([&](QWidget *w) {
            w->setGeometry(where);
            // The geometry is set first, so the window has a normal position to remember while it
            // is maximised.
            if (maximized)
                w->showMaximized();
        });
        // The normal rectangle is stored in both rows, not the maximised one: 140+420=560 and
        // 90+260=350.
        QVERIFY(readLayout().contains(QStringLiteral("NormPos=140,90,560,350\n")));
        QVERIFY(readLayout().contains(
            maximized ? QStringLiteral("ShowCmd=3\n") : QStringLiteral("ShowCmd=1\n")));

        auto again = MakeForm<TFormLayoutProbe>();
        again->show();
        QCOMPARE(again->isMaximized(), maximized);
        // geometry() of a maximised window is the enlarged rectangle. NormalFormGeometry() gives
        // the one it returns to, so the same check serves both rows.
        QCOMPARE(again->NormalFormGeometry(), where);
        QCOMPARE(again->loads, 1);
        again->close();
        QCOMPARE(again->saves, 1);
    }

    void positionIsTakenPerScreenSize_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("expected");
        // Run 1 at 1024×768 left the window at A, run 2 at 1280×1024 at B.
        QTest::newRow("1024x768 has its own key") << QSize(1024, 768) << QRect(30, 40, 200, 150);
        QTest::newRow("1280x1024 has its own key")
            << QSize(1280, 1024) << QRect(500, 400, 380, 260);
        // There is no NormPos_1920x1080, so the plain NormPos is used. Each save rewrites that
        // key, so it holds the position of run 2.
        QTest::newRow("another size takes the last position")
            << QSize(1920, 1080) << QRect(500, 400, 380, 260);
    }
    void positionIsTakenPerScreenSize()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, expected);
        SetLayoutScreenOverride(QSize(1024, 768), 96);
        runProbe([](QWidget *w) { w->setGeometry(30, 40, 200, 150); });
        SetLayoutScreenOverride(QSize(1280, 1024), 96);
        runProbe([](QWidget *w) { w->setGeometry(500, 400, 380, 260); });
        // The second run must leave the key of the other screen size alone: 30+200=230 and
        // 40+150=190 are still the values of run 1.
        QVERIFY(readLayout().contains(QStringLiteral("NormPos_1024x768=30,40,230,190\n")));

        // The override has to be in place before show(), where the key for the screen size is
        // chosen.
        SetLayoutScreenOverride(screen, 96);
        auto form = MakeForm<TFormLayoutProbe>();
        form->show();
        QCOMPARE(form->geometry(), expected);
    }

    void storedPositionNeedsTheSamePixelsPerInch_data()
    {
        QTest::addColumn<int>("ppiAtReopen");
        QTest::addColumn<bool>("restored");
        QTest::newRow("same") << 96 << true;
        QTest::newRow("larger font scaling") << 120 << false;
        QTest::newRow("smaller font scaling") << 72 << false;
    }
    // The layout is saved at 96, as init() set it. Any other value on reopening, higher or lower,
    // makes the stored rectangle unusable and leaves the designed one.
    void storedPositionNeedsTheSamePixelsPerInch()
    {
        QFETCH(int, ppiAtReopen);
        QFETCH(bool, restored);
        const QRect where(60, 70, 350, 240);
        runProbe([&](QWidget *w) { w->setGeometry(where); });
        SetLayoutScreenOverride(QSize(1280, 1024), ppiAtReopen);
        auto form = MakeForm<TFormLayoutProbe>();
        form->show();
        QCOMPARE(form->geometry(), restored ? where : TFormLayoutProbe::kDesigned);
    }

    void fixedSizeDialogKeepsItsSizeAndTakesThePosition_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QString>("normPos");
        QTest::addColumn<QRect>("expected");
        // The stored rectangle is 1010-210=800 wide and 760-160=600 high. The fixed dialog takes
        // just the corner 210,160 and stays 320×180; the resizable one takes the size as well.
        QTest::newRow("fixed") << true << "210,160,1010,760" << QRect(210, 160, 320, 180);
        // A right edge of 0 is not beyond the left edge of 210, so there is no usable size. A
        // fixed dialog does not need one and still moves.
        QTest::newRow("fixed, stored size unusable")
            << true << "210,160,0,0" << QRect(210, 160, 320, 180);
        QTest::newRow("resizable") << false << "210,160,1010,760" << QRect(210, 160, 800, 600);
        // A resizable window needs the size, so here the stored corner is dropped too and the
        // dialog stays at 5,6.
        QTest::newRow("resizable, stored size unusable")
            << false << "210,160,0,0" << QRect(5, 6, 320, 180);
    }
    // The dialog is a plain QDialog without the storage template, so the restore is called
    // directly and finds its section by class name.
    void fixedSizeDialogKeepsItsSizeAndTakesThePosition()
    {
        QFETCH(bool, fixed);
        QFETCH(QString, normPos);
        QFETCH(QRect, expected);
        writeLayout(
            QStringLiteral("[TFixedDialogProbe]\nPixelsPerInch=96\nNormPos=%1\n").arg(normPos));
        TFixedDialogProbe dialog;
        // Lifting both limits is what makes the dialog resizable for the restore.
        if (!fixed) {
            dialog.setMinimumSize(0, 0);
            dialog.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        dialog.show();
        // Set after show(), so that the current values the restore may fall back on are known
        // exactly.
        dialog.setGeometry(5, 6, 320, 180);
        RestoreFormPlacement(&dialog, false, true);
        QCOMPARE(dialog.geometry(), expected);
    }

    void showCommandDecidesTheState_data()
    {
        QTest::addColumn<QString>("showCmd");
        QTest::addColumn<int>("state");
        const int normal = Qt::WindowNoState, min = Qt::WindowMinimized, max = Qt::WindowMaximized;
        QTest::newRow("1") << "1" << normal;
        QTest::newRow("5") << "5" << normal;
        QTest::newRow("9") << "9" << normal;
        QTest::newRow("2") << "2" << min;
        QTest::newRow("6") << "6" << min;
        QTest::newRow("7") << "7" << min;
        QTest::newRow("3") << "3" << max;
        // A number outside the listed ones is treated like a missing value. The default is normal
        // here because this form is not the main window.
        QTest::newRow("0 keeps the default") << "0" << normal;
        // The text begins with a letter and does not count as a number, so the 3 in it does not
        // maximise the window.
        QTest::newRow("garbage keeps the default") << "х3" << normal;
        QTest::newRow("missing keeps the default") << "" << normal;
    }
    void showCommandDecidesTheState()
    {
        QFETCH(QString, showCmd);
        QFETCH(int, state);
        QWidget main; // some other window is the main window
        // Naming another main window keeps the main-window defaults out of this test, so an
        // unusable ShowCmd must end in the normal state.
        SetMainForm(&main);
        writeLayout(showCmd.isEmpty()
                ? QStringLiteral("[TFormLayoutProbe]\n")
                : QStringLiteral("[TFormLayoutProbe]\nShowCmd=%1\n").arg(showCmd));
        auto form = MakeForm<TFormLayoutProbe>();
        form->show();
        // The mask leaves out other state bits, such as the one for the active window, which would
        // upset the comparison.
        QCOMPARE(int(form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)), state);
        // The file holds no NormPos, so the designed geometry must be kept in each row.
        QCOMPARE(form->geometry(), TFormLayoutProbe::kDesigned);
    }

    void mainWindowDefaultsToMaximisedAndOpensNormalWhenClosedMinimised_data()
    {
        QTest::addColumn<QString>("showCmd");
        QTest::addColumn<bool>("maximizedAtShow");
        QTest::addColumn<bool>("minimizedAfterwards");
        QTest::newRow("first run") << "" << true << false;
        QTest::newRow("closed normal") << "1" << false << false;
        // A main window closed minimised is shown in its normal state first and then minimised, so
        // both columns after ShowCmd matter: not maximised at show, minimised afterwards.
        QTest::newRow("closed minimised") << "2" << false << true;
    }
    void mainWindowDefaultsToMaximisedAndOpensNormalWhenClosedMinimised()
    {
        QFETCH(QString, showCmd);
        QFETCH(bool, maximizedAtShow);
        QFETCH(bool, minimizedAfterwards);
        if (!showCmd.isEmpty())
            writeLayout(QStringLiteral("[TMainLayoutProbe]\nShowCmd=%1\n").arg(showCmd));
        auto main = MakeForm<TMainLayoutProbe>();
        SetMainForm(main.get());
        main->show();
        QCOMPARE(main->isMaximized(), maximizedAtShow);
        QVERIFY(!main->isMinimized()); // not minimised itself
        // The minimising waits in the event queue, so the state is checked once before the events
        // are processed and once after.
        QCoreApplication::processEvents();
        QCOMPARE(main->isMinimized(), minimizedAfterwards);
    }

    void defaultStateWithoutAStoredOne_data()
    {
        QTest::addColumn<QString>("window"); // "frame" or "plain"
        QTest::addColumn<QString>("mainForm"); // "self", "other" or "none"
        QTest::addColumn<bool>("defaultPosition");
        QTest::addColumn<bool>("maximized");
        // An MDI frame starts maximised unless some other window is the main one. A plain window
        // does so just when it is the main window and its position is poDefault.
        QTest::newRow("MDI frame, main window") << "frame"
                                                << "self" << false << true;
        QTest::newRow("MDI frame before any main window") << "frame"
                                                          << "none" << false << true;
        QTest::newRow("MDI frame, not the main window") << "frame"
                                                        << "other" << false << false;
        QTest::newRow("plain, main, default position") << "plain"
                                                       << "self" << true << true;
        QTest::newRow("plain, main, designed position") << "plain"
                                                        << "self" << false << false;
        QTest::newRow("plain, not main, default position") << "plain"
                                                           << "other" << true << false;
    }
    void defaultStateWithoutAStoredOne()
    {
        QFETCH(QString, window);
        QFETCH(QString, mainForm);
        QFETCH(bool, defaultPosition);
        QFETCH(bool, maximized);
        // The class depends on the row, so the form is created by hand. The cast gives both
        // branches of the conditional the common type QWidget pointer.
        TFormPtr<QWidget> form(window == QLatin1String("frame")
                ? static_cast<QWidget *>(new TMainLayoutProbe)
                : new TFormLayoutProbe);
        TFormTemplate *t = FormTemplateOf(form.get());
        // A form made by hand needs this call before it is shown. The position is set afterwards
        // and so has the last word.
        t->CreateForm();
        if (defaultPosition)
            t->SetPosition(TFormPosition::poDefault);
        QWidget other;
        // With "none" neither branch runs, and the main form stays null as cleanup() left it.
        if (mainForm == QLatin1String("self"))
            SetMainForm(form.get());
        else if (mainForm == QLatin1String("other"))
            SetMainForm(&other);
        form->show();
        QCOMPARE(form->isMaximized(), maximized);
    }

    void storedPositionOverridesCentring_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("nothing stored: centred") << false;
        QTest::newRow("stored position wins") << true;
    }
    // Asks for centring in both rows. The stored rectangle 7,8,307,208 must win over it and gives
    // a window of 300×200 at 7,8.
    void storedPositionOverridesCentring()
    {
        QFETCH(bool, stored);
        if (stored)
            writeLayout(
                QStringLiteral("[TFormLayoutProbe]\nPixelsPerInch=96\nNormPos=7,8,307,208\n"));
        auto form = MakeForm<TFormLayoutProbe>();
        form->SetPosition(TFormPosition::poScreenCenter);
        form->show();
        // Centring works with the real available area, not with the size given to
        // SetLayoutScreenOverride(), so the expected corner is computed from the form's own
        // screen.
        const QRect screen = form->screen()->availableGeometry();
        const QRect centred(screen.left() + (screen.width() - 300) / 2,
            screen.top() + (screen.height() - 200) / 2, 300, 200);
        // Guards the test itself: on a screen where the centred corner happened to be 100,100, a
        // form that was never centred would pass as well.
        QVERIFY(centred.topLeft() != TFormLayoutProbe::kDesigned.topLeft());
        QCOMPARE(form->geometry(), stored ? QRect(7, 8, 300, 200) : centred);
        // Taking a stored position also switches Position() to poDesigned. Without one the
        // requested poScreenCenter is kept.
        QCOMPARE(
            form->Position(), stored ? TFormPosition::poDesigned : TFormPosition::poScreenCenter);
    }

    void mainWindowMinimisedIsSavedMinimised()
    {
        auto main = MakeForm<TMainLayoutProbe>();
        SetMainForm(main.get());
        main->show();
        // With nothing stored the main window opens maximised, so it is made normal before it gets
        // the geometry that should be remembered.
        main->showNormal();
        main->setGeometry(50, 60, 700, 500);
        main->showMinimized();
        main->close();
        const QString text = readLayout();
        // The state is saved as 2, while NormPos keeps the rectangle from before minimising:
        // 50+700=750 and 60+500=560.
        QVERIFY2(text.contains(QStringLiteral("ShowCmd=2\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("NormPos=50,60,750,560\n")), qPrintable(text));
    }

    void garbageFallsBackToCurrentValues_data()
    {
        QTest::addColumn<QString>("normPos");
        QTest::addColumn<QRect>("expected");
        const QRect d = TFormLayoutProbe::kDesigned;
        QTest::newRow("words") << "левый,верх" << d;
        // Each unreadable number keeps its current value. Top stays 100 and bottom 300, so 10,100
        // to 350,300 is 340 wide and 200 high.
        QTest::newRow("some numbers") << "10,x,350,y" << QRect(10, 100, 340, 200);
        QTest::newRow("spaces separate too") << "10 20  330,   260" << QRect(10, 20, 320, 240);
        // The right edge stays at 400 when just the left one is given, so the width grows from 300
        // to 400-10=390.
        QTest::newRow("too few") << "10" << QRect(10, 100, 390, 200); // right: left + width
        // All four numbers can be read, but the right edge 400 lies before the left edge 500. The
        // rectangle is dropped as a whole, not repaired in part.
        QTest::newRow("right not after left") << "500,20,400,300" << d;
        QTest::newRow("binary") << QString::fromLatin1("\x01\x02\xff,\x7f") << d;
    }
    void garbageFallsBackToCurrentValues()
    {
        QFETCH(QString, normPos);
        QFETCH(QRect, expected);
        writeLayout(QStringLiteral("[TFormLayoutProbe]\nFlags=abc\nShowCmd=?\nPixelsPerInch=x\n"
                                   "MinMaxPos=a,b\nNormPos=%1\n")
                        .arg(normPos));
        // Created before the form, so that a report made while loading would be caught. The last
        // check expects none: unreadable values are not treated as errors.
        ReportCapture reports;
        auto form = MakeForm<TFormLayoutProbe>();
        form->show();
        QCOMPARE(form->geometry(), expected);
        QCOMPARE(form->windowState(), Qt::WindowNoState);
        QCOMPARE(reports.channel->records.size(), 0);
    }

    void damagedFileStillOpensTheWindow()
    {
        QFile f(layoutFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would end. The section line has no closing bracket, so the NormPos after it belongs to
        // no readable section.
        f.write(QByteArray("\x00\x01[TFormLayoutProbe\n=\n[\n\xff\xfe NormPos=1,2\n", 40));
        f.close();
        auto form = MakeForm<TFormLayoutProbe>();
        form->show();
        QCOMPARE(form->geometry(), TFormLayoutProbe::kDesigned);
        // Second half of the test: saving into the damaged file must still produce a section that
        // the next window can read.
        form->setGeometry(20, 30, 300, 200);
        form->close();
        auto again = MakeForm<TFormLayoutProbe>();
        again->show();
        QCOMPARE(again->geometry(), QRect(20, 30, 300, 200));
    }

    void failuresAreReportedAndTheWindowStaysUsable_data()
    {
        QTest::addColumn<QString>("failLoad");
        QTest::addColumn<QString>("failSave");
        QTest::addColumn<bool>("unreadableFile");
        QTest::addColumn<QStringList>("descriptions");
        const QString load = QStringLiteral("Ошибка загрузки и восстановления параметров окна!");
        const QString save = QStringLiteral("Ошибка сохранения параметров окна!");
        // The word in the row is just a non-empty text for the probe to throw. What the user sees
        // is the fixed description, not this word.
        QTest::newRow("settings not loaded") << "нет"
                                             << "" << false << QStringList { load };
        QTest::newRow("settings not saved") << ""
                                            << "нет" << false << QStringList { save };
        // With the file out of reach both steps fail on their own, so two reports are expected,
        // the load first and the save second.
        QTest::newRow("file cannot be read or written") << ""
                                                        << "" << true << QStringList { load, save };
    }
    void failuresAreReportedAndTheWindowStaysUsable()
    {
        QFETCH(QString, failLoad);
        QFETCH(QString, failSave);
        QFETCH(bool, unreadableFile);
        QFETCH(QStringList, descriptions);
        if (unreadableFile)
            QVERIFY(QDir().mkpath(layoutFile())); // a folder where the file should be
        ReportCapture reports;
        auto form = MakeForm<TFormLayoutProbe>();
        // Both texts are set before show(), since loading happens while the window is being shown.
        form->failLoad = failLoad;
        form->failSave = failSave;
        form->show();
        QVERIFY(form->isVisible());
        // close() must return true although saving failed: an error in the layout may not keep the
        // window open.
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QCOMPARE(reports.descriptions(), descriptions);
        // The wait state must have ended on the failure path too.
        QVERIFY(IsNotWait());
        // The first report is the one from loading, and its message has to name the file
        // concerned.
        if (unreadableFile)
            QVERIFY(reports.channel->records.first().ExceptMessage.contains(layoutFile()));
    }

    void storageCanBeSwitchedOff()
    {
        auto form = MakeForm<TFormLayoutProbe>();
        QVERIFY(form->StorageEnabled());
        // Must come before show(), where the first access to the layout would take place.
        form->SetStorageEnabled(false);
        form->show();
        form->close();
        QCOMPARE(form->loads, 0);
        QCOMPARE(form->saves, 0);
        // init() removed the file, so its absence shows that neither opening nor closing wrote
        // one.
        QVERIFY(!QFile::exists(layoutFile()));
    }

    void mdiChildKeepsItsOwnSection()
    {
        QMainWindow main;
        auto *area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.resize(900, 700);
        main.show();
        // The same class as a plain window has a layout of its own.
        writeLayout(QStringLiteral("[TFormLayoutProbe]\nPixelsPerInch=96\nNormPos=1,1,101,101\n"));

        // The form goes into an MDI sub-window, which takes ownership, so it is a bare pointer and
        // CreateForm() is called by hand.
        auto *form = new TFormLayoutProbe;
        form->CreateForm();
        QMdiSubWindow *sub = area->addSubWindow(form);
        sub->show();
        // What is stored is the geometry of the sub-window with its frame, not that of the form
        // inside it: 40+320=360 and 50+240=290.
        sub->setGeometry(40, 50, 320, 240);
        sub->showMinimized();
        // Where the minimised window lands is up to the MDI area, so the position is read before
        // closing and later looked for in MinMaxPos.
        const QPoint iconAt = sub->pos();
        sub->close();
        // addSubWindow() creates a sub-window that is deleted on close, but the deletion is only
        // queued. Running it now removes the first child before the second one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const QString text = readLayout();
        QVERIFY2(
            text.contains(QStringLiteral("[TFormLayoutProbe.MDIChildren]\nFlags=1\nShowCmd=2\n")),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nNormPos=40,50,360,290\n")), qPrintable(text));
        QVERIFY(text.contains(
            QStringLiteral("MinMaxPos=%1,%2,-1,-1\n").arg(iconAt.x()).arg(iconAt.y())));
        // The section of the plain window begins with the same class name and must come through
        // the save unchanged.
        QVERIFY(text.contains(
            QStringLiteral("[TFormLayoutProbe]\nPixelsPerInch=96\nNormPos=1,1,101,101\n")));

        auto *again = new TFormLayoutProbe;
        again->CreateForm();
        QMdiSubWindow *sub2 = area->addSubWindow(again);
        sub2->show();
        // The child reopens minimised, as it was closed. Its normal rectangle shows only after
        // showNormal(), so both parts of the layout are checked in turn.
        QVERIFY(sub2->isMinimized());
        sub2->showNormal();
        QCOMPARE(sub2->geometry(), QRect(40, 50, 320, 240));
    }

    void coolBarRoundTrip()
    {
        {
            auto main = MakeForm<TMainLayoutProbe>();
            SetMainForm(main.get());
            main->show();
            // The first run opens maximised. The bars are moved in the normal state.
            main->showNormal();
            QCOMPARE(main->bandNames(),
                QStringList({ QStringLiteral("AppToolBar"), QStringLiteral("BaseToolBar"),
                    QStringLiteral("EditToolBar") }));
            // Edit first, Base on a line of its own, App hidden.
            main->insertToolBar(main->bar("AppToolBar"), main->bar("EditToolBar"));
            // A break belongs to the bar it stands before, so this starts a new line with
            // BaseToolBar.
            main->insertToolBarBreak(main->bar("BaseToolBar"));
            QCoreApplication::processEvents(); // laid out, as after a drag
            main->bar("AppToolBar")->hide();
            QCoreApplication::processEvents();
            QCOMPARE(main->bandNames(),
                QStringList({ QStringLiteral("EditToolBar"), QStringLiteral("AppToolBar"),
                    QStringLiteral("BaseToolBar") }));
            main->close();
        }
        const QString text = readLayout();
        // After the name come the visible flag, the break flag and the width, with -1 for true and
        // 0 for false. AppToolBar is hidden ("0,0") and BaseToolBar starts a line ("-1,-1"). The
        // widths depend on font and style, so any number is accepted.
        QVERIFY2(text.contains(
                     QRegularExpression(QStringLiteral("CoolBar.Band0=EditToolBar,-1,0,\\d+\n"
                                                       "CoolBar.Band1=AppToolBar,0,0,\\d+\n"
                                                       "CoolBar.Band2=BaseToolBar,-1,-1,\\d+\n"))),
            qPrintable(text));

        // A new window starts in the constructor's order with no bar hidden, so what is checked
        // below can come only from the file.
        auto main = MakeForm<TMainLayoutProbe>();
        SetMainForm(main.get());
        main->show();
        QCOMPARE(main->bandNames(),
            QStringList({ QStringLiteral("EditToolBar"), QStringLiteral("AppToolBar"),
                QStringLiteral("BaseToolBar") }));
        QVERIFY(main->bar("AppToolBar")->isHidden());
        QVERIFY(!main->bar("EditToolBar")->isHidden());
        QVERIFY(main->toolBarBreak(main->bar("BaseToolBar")));
        QVERIFY(!main->toolBarBreak(main->bar("AppToolBar")));
        // Checks the real position besides the break flag: BaseToolBar must actually lie on a
        // lower line.
        QVERIFY(main->bar("BaseToolBar")->y() > main->bar("EditToolBar")->y());
    }

    void coolBarEntries_data()
    {
        // BaseToolBar is hidden before the restore.
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("hidden");
        // BaseToolBar is shown again by an entry of three words, while the 0 in AppToolBar's
        // four-word entry hides that bar. EditToolBar has no entry and ends up behind the listed
        // ones.
        QTest::newRow("three words make the band visible")
            << "Band0=BaseToolBar,-1,100\nBand1=AppToolBar,0,0,90\n"
            << QStringList { "BaseToolBar", "AppToolBar", "EditToolBar" }
            << QStringList { "AppToolBar" };
        // Entries for unknown bars neither stop the reading nor take up a place: bands 1, 2 and 4
        // become the first, second and third bar.
        QTest::newRow("a missing tool bar is skipped")
            << "Band0=OldToolBar,-1,0,80\nBand1=EditToolBar,-1,0,80\nBand2=AppToolBar,-1,0,80\n"
               "Band3=GoneToolBar,0,0,80\nBand4=BaseToolBar,-1,0,80\n"
            << QStringList { "EditToolBar", "AppToolBar", "BaseToolBar" } << QStringList {};
        // Band1 is missing, so Band2 is not read and BaseToolBar stays hidden. The bars without a
        // read entry follow EditToolBar in their earlier order.
        QTest::newRow("reading stops at the first missing index")
            << "Band0=EditToolBar,-1,0,80\nBand2=BaseToolBar,-1,0,80\n"
            << QStringList { "EditToolBar", "AppToolBar", "BaseToolBar" }
            << QStringList { "BaseToolBar" };
        // The names alone still set the order. BaseToolBar keeps its hidden state and AppToolBar
        // its visible one.
        QTest::newRow("unreadable words keep the current values")
            << "Band0=BaseToolBar,да,нет,ширина\nBand1=AppToolBar\n"
            << QStringList { "BaseToolBar", "AppToolBar", "EditToolBar" }
            << QStringList { "BaseToolBar" };
    }
    void coolBarEntries()
    {
        QFETCH(QString, entries);
        QFETCH(QStringList, order);
        QFETCH(QStringList, hidden);
        QString text = QStringLiteral("[TMainLayoutProbe]\n");
        for (const QString &line : entries.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            text += QStringLiteral("CoolBar.") + line + QLatin1Char('\n');
        writeLayout(text);
        auto main = MakeForm<TMainLayoutProbe>();
        SetMainForm(main.get());
        // Must be done before show(), because the restore runs while the window is being shown.
        main->bar("BaseToolBar")->hide();
        main->show();
        QCOMPARE(main->bandNames(), order);
        QStringList hiddenNow;
        // The order was just compared with the real bands, so each name here belongs to an
        // existing bar, and the hidden ones are collected in band order.
        for (const QString &name : order) {
            if (main->bar(name.toLatin1().constData())->isHidden())
                hiddenNow << name;
        }
        QCOMPARE(hiddenNow, hidden);
    }

    void listViewRoundTrip_data()
    {
        QTest::addColumn<bool>("options");
        QTest::newRow("with options") << true;
        QTest::newRow("widths only") << false;
    }
    // Saves one view and restores into another, with and without the options for grid lines and
    // multiple selection.
    void listViewRoundTrip()
    {
        QFETCH(bool, options);
        auto model = listModel();
        auto form = MakeForm<TFormLayoutProbe>();
        auto *list = new QTreeView(form.get());
        list->setObjectName(QStringLiteral("ListView"));
        list->setModel(model.get());
        list->setSortingEnabled(true);
        // Stored as "SortType=1,1": column 1, and 1 for descending order.
        list->sortByColumn(1, Qt::DescendingOrder);
        list->setColumnWidth(0, 150);
        list->setColumnWidth(1, 70);
        list->setColumnWidth(2, 210);
        SetListViewGridLines(list, true);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        SaveListView(form.get(), list, options);
        const QString text = readLayout();
        // The two option keys must be present with options on and absent with options off. The
        // sort order and widths checked next are written in both cases.
        QCOMPARE(text.contains(QStringLiteral("ListView.GridLines=1\nListView.MultiSelect=1\n")),
            options);
        QVERIFY2(text.contains(QStringLiteral("ListView.SortType=1,1\nListView.Column0=150\n"
                                              "ListView.Column1=70\nListView.Column2=210\n")),
            qPrintable(text));

        // The same object name makes this view use the same keys. It starts with other sorting and
        // without the widths, so matching values must come from the restore.
        auto *other = new QTreeView(form.get());
        other->setObjectName(QStringLiteral("ListView"));
        other->setModel(model.get());
        other->setSortingEnabled(true);
        other->sortByColumn(0, Qt::AscendingOrder);
        RestoreListView(form.get(), other, options);
        QCOMPARE(other->columnWidth(0), 150);
        QCOMPARE(other->columnWidth(2), 210);
        QCOMPARE(other->header()->sortIndicatorSection(), 1);
        QCOMPARE(other->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        // A fresh view has no grid lines and selects single rows. With options off both must stay
        // so, hence the expected values follow the flag.
        QCOMPARE(ListViewGridLines(other), options);
        QCOMPARE(other->selectionMode(),
            options ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    }

    // Checks the list view keys one by one: "да" and "широкий" are no numbers, column 7 does not
    // exist in a model of three, and a width of -5 is not accepted.
    void listViewGarbageKeepsCurrentValues()
    {
        writeLayout(
            QStringLiteral("[TFormLayoutProbe]\nListView.GridLines=да\nListView.SortType=7,x\n"
                           "ListView.Column0=широкий\nListView.Column1=-5\n"));
        auto model = listModel();
        auto form = MakeForm<TFormLayoutProbe>();
        auto *list = new QTreeView(form.get());
        list->setObjectName(QStringLiteral("ListView"));
        list->setModel(model.get());
        list->setSortingEnabled(true);
        list->sortByColumn(2, Qt::AscendingOrder);
        list->setColumnWidth(0, 111);
        list->setColumnWidth(1, 99);
        // The grid lines are switched on beforehand, so an unreadable value that was taken for 0
        // would be noticed.
        SetListViewGridLines(list, true);
        RestoreListView(form.get(), list, true);
        QVERIFY(ListViewGridLines(list));
        QCOMPARE(list->header()->sortIndicatorSection(), 2);
        QCOMPARE(list->columnWidth(0), 111);
        QCOMPARE(list->columnWidth(1), 99);
    }

    void treeViewRestoresWhatTheFlagsAllow_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expandMode");
        QTest::addColumn<bool>("position");
        QTest::addColumn<int>("autoExpand");
        QTest::addColumn<int>("nodeType");
        QTest::addColumn<int>("nodeId");
        const QString both = QStringLiteral("RestoreExpMode=1\nRestorePosition=1\n");
        QTest::newRow("both") << both << true << true << 2 << 3 << 1017;
        // With RestorePosition=0 the stored node is ignored and the caller's values 1 and -1 come
        // back unchanged.
        QTest::newRow("expand mode only") << "RestoreExpMode=1\nRestorePosition=0\n"
                                          << true << false << 2 << 1 << -1;
        // With RestoreExpMode=0 the stored mode 2 is ignored and the tree keeps its 0.
        QTest::newRow("position only") << "RestoreExpMode=0\nRestorePosition=1\n"
                                       << false << true << 0 << 3 << 1017;
        QTest::newRow("flags missing keep the caller's (both on)")
            << "" << true << true << 2 << 3 << 1017;
    }
    void treeViewRestoresWhatTheFlagsAllow()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expandMode);
        QFETCH(bool, position);
        QFETCH(int, autoExpand);
        QFETCH(int, nodeType);
        QFETCH(int, nodeId);
        QString text = QStringLiteral("[TFormLayoutProbe]\n");
        for (const QString &line : stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            text += QStringLiteral("TeamsTree.") + line + QLatin1Char('\n');
        // These values are the same in each row, so the differences come from the two flags alone.
        // The selected node is separated by a space here, which must work like a comma.
        text += QStringLiteral("TeamsTree.ShowRootOnly=1\nTeamsTree.SortType=4\n"
                               "TeamsTree.AutoExpMode=2\nTeamsTree.SelectedNode=3 1017\n");
        writeLayout(text);
        auto form = MakeForm<TFormLayoutProbe>();
        TTreeProbe tree;
        // The flags and the node are passed in as defaults and changed by the call. Both flags
        // start as true, so a false afterwards must have come from the file.
        bool restoreExp = true, restorePos = true;
        int type = 1, id = -1;
        RestoreTreeView(form.get(), &tree, restoreExp, type, id, restorePos);
        QCOMPARE(restoreExp, expandMode);
        QCOMPARE(restorePos, position);
        // ShowRootOnly and SortType are restored whatever the two flags say.
        QVERIFY(tree.showRootOnly);
        QCOMPARE(tree.sortType, 4);
        QCOMPARE(tree.autoExpandMode, autoExpand);
        QCOMPARE(type, nodeType);
        QCOMPARE(id, nodeId);
    }

    void panelSizeRestoresWhatIsAsked_data()
    {
        QTest::addColumn<bool>("height");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("width");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("all") << true << true << true << QSize(140, 55) << true;
        // Just the height is asked for, so the width stays at 200 and the stored 0 for visible is
        // not applied.
        QTest::newRow("height only") << true << false << false << QSize(200, 55) << false;
        QTest::newRow("width and visible") << false << true << true << QSize(140, 80) << true;
    }
    void panelSizeRestoresWhatIsAsked()
    {
        QFETCH(bool, height);
        QFETCH(bool, visible);
        QFETCH(bool, width);
        QFETCH(QSize, size);
        QFETCH(bool, hidden);
        // The order is height, width, visible: 55 high, 140 wide, hidden.
        writeLayout(QStringLiteral("[TFormLayoutProbe]\nInfoPanel.Size=55,140,0\n"));
        auto form = MakeForm<TFormLayoutProbe>();
        auto *panel = new QWidget(form.get());
        panel->setObjectName(QStringLiteral("InfoPanel"));
        panel->setGeometry(0, 0, 200, 80);
        RestorePanelSize(form.get(), panel, height, visible, width);
        QCOMPARE(panel->size(), size);
        // The form is not shown in this test, so isHidden() is used: it tells whether the panel
        // itself was hidden.
        QCOMPARE(panel->isHidden(), hidden);
    }

    void panelInASplitterTakesItsSizeThere()
    {
        auto form = MakeForm<TFormLayoutProbe>();
        auto *layout = new QVBoxLayout(form.get());
        auto *splitter = new QSplitter(Qt::Vertical, form.get());
        layout->addWidget(splitter);
        auto *top = new QWidget(splitter);
        auto *panel = new QWidget(splitter);
        panel->setObjectName(QStringLiteral("InfoPanel"));
        // Adding the two widgets in this order puts the panel at index 1, which the size check
        // below relies on.
        splitter->addWidget(top);
        splitter->addWidget(panel);
        form->show();
        // Done after show(), when the splitter has a real height to share out. It scales the
        // numbers to that height, so the resulting size is read back and not taken to be 80.
        splitter->setSizes({ 100, 80 });
        const int saved = panel->height();
        SavePanelSize(form.get(), panel);
        splitter->setSizes({ 150, 30 });
        // Makes sure the panel really shrank, since otherwise the restore would have nothing to
        // prove.
        QVERIFY(panel->height() < saved);
        RestorePanelSize(form.get(), panel, true, true, true);
        // The splitter decides the size of its children, so the restored height has to appear in
        // its own list as well as on the panel.
        QCOMPARE(splitter->sizes().at(1), saved);
        QCOMPARE(panel->height(), saved);
    }

    void gridColumnsRoundTrip()
    {
        auto form = MakeForm<TFormLayoutProbe>();
        TGridColumnsLayout layout;
        // The order of the columns is part of the layout. It is stored as a flat list of name and
        // width pairs and must come back in the same order.
        layout.Columns = { { QStringLiteral("age"), 61 }, { QStringLiteral("fio"), 380 },
            { QStringLiteral("id_teams"), 50 } };
        SaveGridColumns(form.get(), QStringLiteral("DbGrid"), layout);
        QVERIFY2(readLayout().contains(QStringLiteral("DbGrid.Columns=age,61,fio,380,id_teams,50")),
            qPrintable(readLayout()));
        const TGridColumnsLayout back = RestoreGridColumns(form.get(), QStringLiteral("DbGrid"));
        QStringList seen;
        for (const auto &c : back.Columns)
            seen << QStringLiteral("%1:%2").arg(c.FieldName).arg(c.Width);
        QCOMPARE(seen.join(u' '), QStringLiteral("age:61 fio:380 id_teams:50"));
        // A grid with no stored columns gives an empty layout and no error.
        QVERIFY(RestoreGridColumns(form.get(), QStringLiteral("OtherGrid")).IsEmpty());
    }

    void gridColumnsSkipWhatIsNoColumn_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("columns");
        QTest::newRow("spaces separate too") << "fio 300 age 61"
                                             << "fio:300 age:61";
        // The words are taken in pairs. A bad name drops its width with it, so 300 is not mistaken
        // for the next name and reading goes on at "age".
        QTest::newRow("not a name") << "fio;drop,300,age,61"
                                    << "age:61";
        QTest::newRow("quoted name") << "\"fio\",300,age,61"
                                     << "age:61";
        // A width must be greater than zero and below an upper limit, which 100000 exceeds.
        // Otherwise the pair is left out, not corrected.
        QTest::newRow("zero width") << "fio,0,age,61"
                                    << "age:61";
        QTest::newRow("negative width") << "fio,-5,age,61"
                                        << "age:61";
        QTest::newRow("huge width") << "fio,100000,age,61"
                                    << "age:61";
        QTest::newRow("width not a number") << "fio,wide,age,61"
                                            << "age:61";
        // A name at the end without a width is ignored, and the complete pair before it is kept.
        QTest::newRow("odd word left over") << "fio,300,age"
                                            << "fio:300";
        QTest::newRow("empty") << ""
                               << "";
    }
    void gridColumnsSkipWhatIsNoColumn()
    {
        QFETCH(QString, stored);
        QFETCH(QString, columns);
        writeLayout(QStringLiteral("[TFormLayoutProbe]\nDbGrid.Columns=%1\n").arg(stored));
        auto form = MakeForm<TFormLayoutProbe>();
        QStringList seen;
        for (const auto &c : RestoreGridColumns(form.get(), QStringLiteral("DbGrid")).Columns)
            seen << QStringLiteral("%1:%2").arg(c.FieldName).arg(c.Width);
        QCOMPARE(seen.join(u' '), columns);
    }

    void booleansOfTheForm_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << "1" << false << true;
        QTest::newRow("0") << "0" << true << false;
        // True is not limited to 1: a stored -1 counts as well.
        QTest::newRow("-1") << "-1" << false << true;
        // An unreadable value gives the caller's default, which is true in this row, and does not
        // count as 0.
        QTest::newRow("not a number") << "да" << true << true;
        QTest::newRow("missing") << QString() << false << false;
    }
    void booleansOfTheForm()
    {
        QFETCH(QString, stored);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        // A null string means that no file is written at all, which is how the "missing" row
        // differs from a stored value. The key is in lower case here and in mixed case when read,
        // so the lookup must ignore case.
        if (!stored.isNull())
            writeLayout(QStringLiteral("[TFormLayoutProbe]\ncloseappquery=%1\n").arg(stored));
        auto form = MakeForm<TFormLayoutProbe>();
        QCOMPARE(ReadFormBool(form.get(), QStringLiteral("CloseAppQuery"), defaultValue), expected);
        // Writes the opposite of what was just read. The next read passes the old value as its
        // default, so the new one can come only from the file.
        WriteFormBool(form.get(), QStringLiteral("CloseAppQuery"), !expected);
        QCOMPARE(ReadFormBool(form.get(), QStringLiteral("CloseAppQuery"), expected), !expected);
    }
};

// As the probe classes and the test class use Q_OBJECT inside this .cpp, the .moc include has to
// follow their definitions.
KADRIX_TEST_MAIN(TestLayoutStorage)
#include "tst_layoutstorage.moc"
