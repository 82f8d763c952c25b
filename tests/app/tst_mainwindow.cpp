// The MDI main window templates: actions and their update rules, menus, status bar, cool bar,
// start-up, connecting and disconnecting, closing, the view options and OpenChildForm.
#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "BaseTemplate.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "ExtErrorBox.h"
#include "FakeDataModule.h"
#include "FormAbout.h"
#include "KStatusBar.h"
#include "MdiMainDbTemplate.h"
#include "ModalAnswerer.h"
#include "OpenChildForm.h"
#include "StylesLibrary.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#ifndef KADRIX_STYLES_LIBRARY_DIR
#error "the test needs the folder of the styles library"
#endif

namespace {

// Replaces three steps of the real main window so a test can watch or steer them. AfterDbConnect
// returns a value the test picks, TerminateApplication only counts its calls so the test process
// goes on running, and SetFormStyle notes the busy counter before it hands over to the template.
class TestMainForm : public TMdiMainDbTemplate
{
    Q_OBJECT
public:
    using TMdiMainDbTemplate::TMdiMainDbTemplate;
    // With false the window acts as if the step after a successful connect had refused the user.
    // The template then disconnects again and calls TerminateApplication once, which
    // refusedConnectionEndsTheProgram checks. It must be set before the start-up tick, because the
    // tick runs the connect.
    bool afterConnectResult = true;
    int terminated = 0;
    // Gets one entry for each SetFormStyle call, holding the busy counter at that moment. An entry
    // above 0 proves the style was applied inside the busy section, which could not be seen
    // afterwards because the counter is back at 0 by then.
    QList<int> waitCountsInStyle;

    void SetFormStyle() override
    {
        waitCountsInStyle << WaitCount();
        TMdiMainDbTemplate::SetFormStyle();
    }

protected:
    // The template's own version is not called, so the outcome depends on the flag alone.
    bool AfterDbConnect() override { return afterConnectResult; }
    void TerminateApplication() override { ++terminated; }
};

// A plain child window for the tests that count, arrange or close windows. Its title is what the
// window menu lists, so a changed caption must also be changed in windowMenuListsTheOpenWindows.
class TChildA : public TBaseTemplate
{
    Q_OBJECT
public:
    explicit TChildA(QWidget *parent = nullptr)
        : TBaseTemplate(parent)
    {
        setWindowTitle(QStringLiteral("Окно А"));
        resize(300, 200);
    }
    // Tests read this once after the window is open and compare later values with that reading, so
    // it doesn't matter how many times the style was applied while the window was being created.
    int styleApplied = 0;
    void SetFormStyle() override
    {
        ++styleApplied;
        TBaseTemplate::SetFormStyle();
    }
};

// Adds no behaviour, but Q_OBJECT gives it a meta object of its own below that of TChildA. That
// makes it a different class that still inherits TChildA, which the single window test needs.
class TChildADerived : public TChildA
{
    Q_OBJECT
public:
    using TChildA::TChildA;
};

class TChildB : public TBaseTemplate
{
    Q_OBJECT
public:
    explicit TChildB(QWidget *parent = nullptr)
        : TBaseTemplate(parent)
    {
        setWindowTitle(QStringLiteral("Окно Б"));
        resize(300, 200);
    }
};

// A child that also implements IDataWindow, so OpenChildForm hands it a parameter and asks it to
// open its data. What it sees is kept in static members because the window is created inside
// OpenChildForm and is already destroyed in the failing cases when the test comes to look.
class TDataChild : public TBaseTemplate, public IDataWindow
{
    Q_OBJECT
public:
    using TBaseTemplate::TBaseTemplate;
    // The two switches are set before OpenChildForm is called, since the test has no instance to
    // set them on. They outlive the test function, so cleanup puts them back to opening without an
    // error.
    static inline bool openResult = true;
    static inline bool throwOnOpen = false;
    static inline int parameterSeen = -1;
    static inline int tagSeen = -1;
    static inline bool wasMdiChild = false;

    void SetParameter(int parameter) override { parameterSeen = parameter; }
    bool OpenDataSets() override
    {
        // Tag and MDI state are recorded before the throw or the return, so they are known for
        // every outcome. They show what was already in place when the data were opened: a window
        // opened with tag 7 must read 7 here, not only after OpenChildForm has returned.
        tagSeen = FormTag(this);
        wasMdiChild = IsMdiChild();
        if (throwOnOpen)
            throw EKDbEditorError(QStringLiteral("Набор данных не открыт!"));
        return openResult;
    }
};

// A started window, as the program has it after its start-up tick.
TFormPtr<TestMainForm> startedWindow(FakeDataModule *module)
{
    // The window is registered as main form before the tick, because code run during start-up
    // looks it up through GetMainForm. The tick is called directly instead of waiting for its
    // timer, and UpdateActions at the end makes the enabled states current. Callers declare the
    // module before the window, so the window is destroyed first. With a null module the tick
    // shows a message box, so an answer must be queued before this call.
    auto form = MakeForm<TestMainForm>();
    SetMainForm(form.get());
    form->SetDataModule(module);
    form->show();
    form->StartupTimerTick();
    form->UpdateActions();
    return form;
}

QStringList menuItems(const QMenu *menu)
{
    // Separators become "-", so one list comparison covers both texts and grouping. Nothing is
    // skipped, which keeps positions in this list equal to positions in menu->actions().
    QStringList items;
    const auto actions = menu->actions();
    for (const QAction *a : actions)
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return items;
}

QStringList enabledActions(const TMdiMainTemplate *form)
{
    // Object names are returned rather than a number, so a failed comparison can name the action
    // that was in the wrong state. The list is built anew on each call, which lets QTRY_COMPARE
    // poll it.
    QStringList names;
    const QList<QAction *> actions = form->Actions();
    for (const QAction *a : actions) {
        if (a->isEnabled())
            names << a->objectName();
    }
    return names;
}

QString messagePanel(TMdiMainTemplate *form)
{
    // The tag of the status bar holds the index of the panel that takes messages. For the database
    // main window it is 1, as panel 0 shows the connection, so the helper needs no fixed number.
    return form->StatusBar()->panelText(form->StatusBar()->tag());
}

// Takes the place of the desktop's file handler during the help test. QDesktopServices calls the
// slot by its name, so openUrl must stay a slot with a single QUrl argument.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void openUrl(const QUrl &url) { urls << url; }
};

// A window whose deferred start-up is held back, for tests that are not about it.
template <class Form> TFormPtr<Form> heldForm()
{
    // The timer is looked up by its object name and stopped before the event loop can fire it, so
    // no connect or start-up message interferes. A form without such a timer is returned
    // unchanged. The word template before findChild is needed because the type of form depends on
    // the template parameter.
    TFormPtr<Form> form = MakeForm<Form>();
    if (auto *timer = form->template findChild<QTimer *>(QStringLiteral("StartupTimer")))
        timer->stop();
    return form;
}

} // namespace

// Qt Test runs initTestCase once, then each test slot once per row of the matching _data slot,
// with cleanup after every row. The tests share process-wide state such as the busy counter, the
// main form, the style record and the files in the program folder, so whatever a test changes
// there has to be undone in cleanup.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The close question is expected to carry this name as its title, so
        // closingAsksOnlyWhenSetAndTheUserWorks depends on this value.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Кадрикс"));
        SetStylesLibraryFolder(QStringLiteral(KADRIX_STYLES_LIBRARY_DIR));
        QVERIFY(m_files.isValid());
        // The help action is enabled only while its file exists. The busy counter test requires
        // every action to be enabled at its start, so a real file is written here for the whole
        // run and not just for the help test.
        m_helpFile = m_files.filePath(QStringLiteral("Kadrix.html"));
        QFile help(m_helpFile);
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.write("<html><body>Справка</body></html>");
        help.close();
        SetApplicationHelpFile(m_helpFile);
    }

    void cleanup()
    {
        // A failed check returns from the test at once and can skip its StopWait. Without this
        // reset the raised counter would carry over, and the following tests would find their
        // actions disabled and their windows refusing to open or close.
        ResetWait();
        SetMainForm(nullptr);
        // The record is reset in memory and both files are removed. Either one alone would not be
        // enough: a theme or layout file left by one test would bring its switches, bands or close
        // question back when the next window loads its settings.
        SetDefaultAppStyle(AppStyle());
        SetStylesLibraryFolder(QStringLiteral(KADRIX_STYLES_LIBRARY_DIR));
        SetApplicationHelpFile(m_helpFile);
        QFile::remove(programFile(QStringLiteral("Kadrix.thm")));
        QFile::remove(GetLayoutFileName());
        TDataChild::openResult = true;
        TDataChild::throwOnOpen = false;
    }

    // There is one row for each action of the database main window, 20 in all. The test compares
    // that number too, so a new action fails every row until the count is changed, and it should
    // get a row here.
    void actionsHaveTheirCaptionsHintsAndCategories_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        const QString file = QStringLiteral("Файл");
        const QString window = QStringLiteral("Окно");
        const QString help = QStringLiteral("Помощь");
        const QString view = QStringLiteral("Вид");
        // The category is passed as a QString because rows share it, while captions and hints
        // arrive as UTF-8 literals. The action name serves both as the row's name and as the key
        // for Action().
        auto row
            = [](const char *name, const QString &category, const char *caption, const char *hint) {
                  QTest::newRow(name) << QString::fromLatin1(name) << category
                                      << QString::fromUtf8(caption) << QString::fromUtf8(hint);
              };
        row("FileExit", file, "Вы&ход", "Завершить работу с приложением");
        row("WindowClose", window, "Закрыть окно", "Close");
        row("WindowCascade", window, "Каскадом", "Расположить окна каскадом");
        row("WindowTileHorizontal", window, "По горизонтали", "Расположить окна по горизонтали");
        row("WindowTileVertical", window, "По вертикали", "Расположить окна по вертикали");
        row("WindowMinimizeAll", window, "Свернуть все", "Свернуть все окна");
        row("WindowArrange", window, "Упорядочить", "Упорядочить значки");
        row("HelpKeyword", help, "Справка", "Вызов справочной информации");
        row("About", help, "О программе", "Информация о программе");
        row("ChangeStyle", view, "Настройка интерфейса...", "Настройка интерфейса программы");
        row("MainToolBar", view, "Панель инструментов главного окна",
            "Настройка режима отображения панели инструментов главного окна");
        row("MainStatusBar", view, "Строка статуса главного окна",
            "Настройка режима отображения статусной строки главного окна");
        row("DataToolBar", view, "Панель инструментов окна данных",
            "Настройка режима отображения панели инструментов окна данных");
        row("DataToolCaptions", view, "Подписи к кнопкам панели инструментов",
            "Настройка режима отображения подписей к кнопкам панели инструментов окна данных");
        row("DataStatusBar", view, "Строка статуса окна данных",
            "Настройка режима отображения статусной строки окна данных");
        row("DataInfoPanel", view, "Панель детальной информации",
            "Настройка режима отображения панели детальной информации");
        row("DataFindPanel", view, "Панель быстрого поиска",
            "Настройка режима отображения панели быстрого поиска");
        row("SetDbConnectParams", file, "Настройка соединения с БД",
            "Установка параметров соединения с базой данных");
        row("CreateResqueCopyDb", file, "Создать резервную копию БД",
            "Создать резервную копию базы данных");
        row("RestoreResqueCopyDb", file, "Восстановить БД из резервной копии",
            "Восстановить базу данных из ранее созданной резервной копии");
    }
    void actionsHaveTheirCaptionsHintsAndCategories()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        auto form = heldForm<TestMainForm>();
        // Checked in every row, so an action added without updating this test is noticed even
        // though no row names it.
        QCOMPARE(form->Actions().size(), 20);
        QAction *action = form->Action(name);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        // The same hint is expected in two places: the status tip feeds the message panel and the
        // tool tip is shown at the mouse pointer.
        QCOMPARE(action->statusTip(), hint);
        QCOMPARE(action->toolTip(), hint);
        QCOMPARE(action->property("Category").toString(), category);
    }

    void menusStandInGroupOrderWithTheirItems()
    {
        auto form = heldForm<TestMainForm>();
        QStringList titles;
        QList<int> groups;
        const auto bar = form->menuBar()->actions();
        // Each entry of the menu bar must open a menu, since its title is read through a->menu().
        // An entry that is a bare action would give a null pointer here.
        for (QAction *a : bar) {
            titles << a->menu()->title();
            groups << TMdiMainTemplate::MenuGroupIndex(a->menu());
        }
        QCOMPARE(titles, (QStringList { "Файл", "Вид", "Справочники", "Окно", "Помощь" }));
        // The group numbers rise from left to right, and the gaps leave room to place further
        // menus between them. This list stands in the same order as the titles above, so group 150
        // belongs to the third menu.
        QCOMPARE(groups, (QList<int> { 1, 30, 150, 200, 220 }));
        QCOMPARE(menuItems(form->FileMenu()),
            (QStringList { "Настройка соединения с БД", "Создать резервную копию БД",
                "Восстановить БД из резервной копии", "-", "Вы&ход" }));
        QCOMPARE(menuItems(form->ViewMenu()),
            (QStringList { "Настройка интерфейса...", "-", "Панель инструментов главного окна",
                "Строка статуса главного окна", "-", "Панель инструментов окна данных",
                "Подписи к кнопкам панели инструментов", "Панель быстрого поиска",
                "Панель детальной информации", "Строка статуса окна данных" }));
        QCOMPARE(menuItems(form->WindowMenu()),
            (QStringList { "Каскадом", "По горизонтали", "По вертикали", "Свернуть все",
                "Упорядочить", "Закрыть окно" }));
        QCOMPARE(menuItems(form->HelpMenu()), (QStringList { "Справка", "-", "О программе" }));
        // The references menu has its place in the bar but no items of its own in the template.
        QVERIFY(form->ReferencesMenu()->actions().isEmpty());
    }

    void windowMenuListsTheOpenWindows()
    {
        FakeDataModule module;
        auto form = startedWindow(&module);
        QWidget *a = OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
        OpenChildForm(FormClassOf<TChildB>(), 0, false, 0);
        // The window list is built when the menu is about to open, so the signal is sent by hand
        // in place of a click. Without it the menu would hold only its fixed items.
        Q_EMIT form->WindowMenu()->aboutToShow();
        // The six fixed items take positions 0 to 5. The separator therefore stands at 6 and the
        // first window at 7, which is the position triggered below.
        QStringList items = menuItems(form->WindowMenu()).mid(6);
        QCOMPARE(items, (QStringList { "-", "&1 Окно А", "&2 Окно Б" }));
        // Choosing a line activates that window.
        form->WindowMenu()->actions().at(7)->trigger();
        QCOMPARE(form->MdiArea()->currentSubWindow()->widget(), a);
        // Rebuilt, not appended to, on the next opening.
        Q_EMIT form->WindowMenu()->aboutToShow();
        // Six fixed items, one separator and two windows make 9. If the second opening appended
        // its lines to the old ones there would be 12.
        QCOMPARE(form->WindowMenu()->actions().size(), 9);
    }

    void busyCounterDisablesEveryActionAndCloseIsRefused()
    {
        FakeDataModule module;
        auto form = startedWindow(&module);
        OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
        form->UpdateActions();
        // A connected module, an existing help file and an open child are all needed for every
        // action to be enabled. This starting point matters: only then can the empty list that
        // follows be put down to the busy counter.
        for (QAction *a : form->Actions())
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));

        // The idle timer runs the update handlers by itself.
        StartWait();
        // UpdateActions is not called here. QTRY_COMPARE keeps the event loop turning until the
        // idle timer has refreshed the actions, so the test fails if that timer no longer does its
        // work.
        QTRY_COMPARE(enabledActions(form.get()), QStringList());
        // A refused close must have no partial effect, so the window, its child and the connection
        // are all checked. Closing the children before asking about the counter would pass the
        // first check and fail the second.
        form->close();
        QVERIFY(form->isVisible());
        QCOMPARE(form->ChildWindows().size(), 1);
        QVERIFY(module.connected);

        StopWait();
        QTRY_COMPARE(enabledActions(form.get()).size(), form->Actions().size());
        form->close();
        QVERIFY(!form->isVisible());
        QVERIFY(form->ChildWindows().isEmpty());
        QCOMPARE(module.calls.last(), QStringLiteral("Disconnect"));
    }

    // Only a module in the state "ready" has a signed-in user. The row "connected" has a working
    // connection without sign-in and must close silently even though the question is switched on.
    void closingAsksOnlyWhenSetAndTheUserWorks_data()
    {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<QString>("module"); // none, connected, ready
        QTest::addColumn<int>("answer"); // 0: no question expected
        QTest::addColumn<bool>("closed");
        QTest::newRow("question off") << false << "ready" << 0 << true;
        QTest::newRow("question on, yes") << true << "ready" << int(QMessageBox::Yes) << true;
        QTest::newRow("question on, no") << true << "ready" << int(QMessageBox::No) << false;
        QTest::newRow("nobody signed in") << true << "connected" << 0 << true;
        QTest::newRow("no data module") << true << "none" << 0 << true;
    }
    void closingAsksOnlyWhenSetAndTheUserWorks()
    {
        QFETCH(bool, ask);
        QFETCH(QString, module);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        FakeDataModule data;
        data.signInOnConnect = module == QLatin1String("ready");
        KTest::ModalAnswerer answerer;
        // Without a data module the start-up tells so first.
        if (module == QLatin1String("none"))
            answerer.press(QMessageBox::Ok);
        auto form = startedWindow(module == QLatin1String("none") ? nullptr : &data);
        QVERIFY(answerer.waitDone());
        // Drops the start-up message from the record. Otherwise the row without a module would
        // count one dialog where the close is expected to show none.
        answerer.clearSeen();
        form->SetCloseAppQuery(ask);
        if (answer)
            answerer.press(QMessageBox::StandardButton(answer));
        form->close();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().size(), answer ? 1 : 0);
        if (answer) {
            const auto &seen = answerer.seen().at(0);
            QCOMPARE(seen.text, QStringLiteral("Завершить работу с программой?"));
            QCOMPARE(seen.title, QStringLiteral("Кадрикс"));
            // With "Нет" as the default, pressing Enter keeps the program open.
            QCOMPARE(seen.defaultButton, QStringLiteral("Нет"));
        }
        QCOMPARE(!form->isVisible(), closed);
    }

    void closeQuestionSettingIsKeptInTheLayout()
    {
        FakeDataModule module;
        {
            auto form = startedWindow(&module);
            form->SetCloseAppQuery(true);
            KTest::ModalAnswerer answerer;
            answerer.press(QMessageBox::Yes);
            form->close();
            QVERIFY(answerer.waitDone());
        }
        auto again = heldForm<TestMainForm>();
        // A new window starts with the question off and takes the stored value only when it is
        // shown. Code that reads CloseAppQuery before show() sees the default, not what the user
        // saved.
        QVERIFY(!again->CloseAppQuery());
        again->show();
        QVERIFY(again->CloseAppQuery());
    }

    void statusBarHasTheDatabaseAndTheMessagePanels()
    {
        // The plain template has one simple text, while the database template has two panels.
        // ShowInStatusBar must find the right place in both, and it works on the registered main
        // form, hence the SetMainForm call before each use.
        auto plain = heldForm<TMdiMainTemplate>();
        QCOMPARE(plain->StatusBar()->objectName(), QStringLiteral("StatusBar"));
        QVERIFY(plain->StatusBar()->simplePanel());
        SetMainForm(plain.get());
        ShowInStatusBar(QStringLiteral("Загрузка данных. Подождите пожалуйста..."));
        QCOMPARE(plain->StatusBar()->simpleText(),
            QStringLiteral("Загрузка данных. Подождите пожалуйста..."));

        auto form = heldForm<TestMainForm>();
        SetMainForm(form.get());
        TKStatusBar *bar = form->StatusBar();
        QCOMPARE(bar->objectName(), QStringLiteral("StatusBar"));
        QCOMPARE(bar->panelCount(), 2);
        QCOMPARE(bar->panelText(0), QStringLiteral("Not connected"));
        QCOMPARE(bar->panel(0)->width(), 160);
        // The tag names the message panel. The check after the next message confirms that the text
        // went to panel 1 and left the connection text in panel 0 alone.
        QCOMPARE(bar->tag(), 1);
        ShowInStatusBar(QStringLiteral("Сохранение данных..."));
        QCOMPARE(bar->panelText(1), QStringLiteral("Сохранение данных..."));
        QCOMPARE(bar->panelText(0), QStringLiteral("Not connected"));
    }

    void hintsGoToTheMessagePanelWhenNotBusy()
    {
        auto form = heldForm<TestMainForm>();
        form->show();
        // A hovered menu item sends its hint through the menu bar.
        QVERIFY(form->Action(QStringLiteral("About"))->showStatusText(form->menuBar()));
        QCOMPARE(messagePanel(form.get()), QStringLiteral("Информация о программе"));
        QVERIFY(form->StatusBar()->currentMessage().isEmpty());

        // While the counter is raised the message panel belongs to the running operation. The hint
        // of FileExit is dropped, so the panel still shows the earlier text about the program.
        StartWait();
        form->Action(QStringLiteral("FileExit"))->showStatusText(form->AppToolBar());
        QCOMPARE(messagePanel(form.get()), QStringLiteral("Информация о программе"));
        StopWait();
        QStatusTipEvent tip(QStringLiteral("Подсказка окна"));
        // Sent to the MDI area instead of a menu or tool bar, to show that hints from inside the
        // client area reach the same panel.
        QCoreApplication::sendEvent(form->MdiArea(), &tip);
        QCOMPARE(messagePanel(form.get()), QStringLiteral("Подсказка окна"));
    }

    void startUpTickInstallsTheHandlersAndConnects_data()
    {
        // The prefix tells the two kinds of dialog apart: "box" stands for a plain message box and
        // "report" for the error report window. A failure shown in the wrong kind of dialog
        // therefore fails the comparison although its text is right.
        QTest::addColumn<bool>("withModule");
        QTest::addColumn<bool>("themeLoads");
        QTest::addColumn<QStringList>("reports"); // what the user was shown, in order
        QTest::newRow("data module, theme") << true << true << QStringList();
        QTest::newRow("no data module")
            << false << true
            << QStringList { "box: Модуль соединения с базой данных не инициализирован!" };
        QTest::newRow("theme library missing")
            << true << false << QStringList { "report: Ошибка установки темы оформления!" };
    }
    void startUpTickInstallsTheHandlersAndConnects()
    {
        QFETCH(bool, withModule);
        QFETCH(bool, themeLoads);
        QFETCH(QStringList, reports);
        // An empty folder makes the styles library impossible to find. The directory object has to
        // live until the tick is over, as its destructor removes the folder.
        QTemporaryDir empty;
        if (!themeLoads)
            SetStylesLibraryFolder(empty.path());

        FakeDataModule module;
        QString statusAtConnect;
        // The status text exists only while the connect is running, so it is captured from inside
        // the fake Connect. The window is fetched through GetMainForm because form is declared
        // further down.
        module.onConnect = [&] {
            statusAtConnect = messagePanel(qobject_cast<TMdiMainTemplate *>(GetMainForm()));
        };
        QStringList shown;
        KTest::ModalAnswerer answerer;
        // One handler is queued for each expected report. The number of handlers thus equals the
        // number of allowed dialogs, and a further one is caught by the check of unexpectedCount.
        for (int i = 0; i < reports.size(); ++i) {
            answerer.enqueue([&shown](QWidget *modal) {
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    shown << QStringLiteral("box: ") + box->text();
                    box->button(QMessageBox::Ok)->click();
                } else if (auto *report = qobject_cast<TExtErrorBox *>(modal)) {
                    const QString text = report->copyText();
                    // The report's copy text contains more than the message, so a known message is
                    // cut down to its fixed sentence before comparing. An unknown report is kept
                    // whole, to be readable in the failure output.
                    shown << (text.contains(QStringLiteral("Ошибка установки темы оформления!"))
                            ? QStringLiteral("report: Ошибка установки темы оформления!")
                            : QStringLiteral("report: ") + text);
                    report->reject();
                }
            });
        }

        auto form = MakeForm<TestMainForm>();
        SetMainForm(form.get());
        if (withModule)
            form->SetDataModule(&module);
        form->show();
        // This test leaves the start-up timer running, unlike those that use heldForm or call the
        // tick themselves. The state before the tick is checked first: start-up pending, no
        // exception handler left by windows of earlier tests, and no database call.
        QVERIFY(form->StartupPending());
        QVERIFY(!ExceptHandler());
        // Nothing touches the database before the tick.
        QVERIFY(module.calls.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!form->StartupPending(), 10000);
        QVERIFY(answerer.waitDone());
        QCOMPARE(shown, reports);
        QCOMPARE(answerer.unexpectedCount(), 0);

        TExceptHandler *handler = ExceptHandler();
        QVERIFY(handler);
        // The status line channel comes first with priority 1 and the dialog channel second with
        // 200. Both must be enabled after the tick in every row, including the one where the theme
        // failed to load.
        QCOMPARE(handler->channelCount(), 2);
        QVERIFY(qobject_cast<TStatusExceptChannel *>(handler->channel(0)));
        QCOMPARE(handler->channel(0)->priority(), 1);
        QVERIFY(qobject_cast<TExDlgExceptChannel *>(handler->channel(1)));
        QCOMPARE(handler->channel(1)->priority(), 200);
        QVERIFY(handler->channel(0)->enabled() && handler->channel(1)->enabled());

        // The connect is expected in the row with the missing theme library too, so a theme error
        // is reported but does not stop the start-up.
        QCOMPARE(module.calls, withModule ? QStringList { "Connect" } : QStringList());
        if (withModule)
            QCOMPARE(statusAtConnect, QStringLiteral("Установка соединения с базой данных..."));
        QVERIFY(IsNotWait());
        QVERIFY(messagePanel(form.get()).isEmpty());
        // The tick ran once; another call does nothing.
        form->StartupTimerTick();
        QCOMPARE(module.calls.size(), withModule ? 1 : 0);
    }

    void refusedConnectionEndsTheProgram()
    {
        FakeDataModule module;
        auto form = heldForm<TestMainForm>();
        SetMainForm(form.get());
        form->afterConnectResult = false;
        form->SetDataModule(&module);
        form->show();
        form->StartupTimerTick();
        // The connect itself succeeds here. The refusal comes from AfterDbConnect, so the open
        // connection has to be closed again before the program is ended.
        QCOMPARE(module.calls, (QStringList { "Connect", "Disconnect" }));
        QCOMPARE(form->terminated, 1);

        // A failed connect leaves the window open and unconnected.
        FakeDataModule failing;
        failing.connectSucceeds = false;
        form->SetDataModule(&failing);
        // ConnectToDatabase is called directly because the start-up tick runs only once. The
        // counter staying at 1 separates the two cases: a refusal after connecting ends the
        // program, a connect that fails does not.
        form->ConnectToDatabase();
        QCOMPARE(failing.calls, QStringList { "Connect" });
        QCOMPARE(form->terminated, 1);
        QVERIFY(!form->DbConnected());
    }

    void disconnectClosesEveryChildBeforeTheDataModule()
    {
        FakeDataModule module;
        auto form = startedWindow(&module);
        OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
        OpenChildForm(FormClassOf<TChildB>(), 0, false, 0);
        QCOMPARE(form->ChildWindows().size(), 2);
        // Starting at -1 tells a callback that never ran apart from one that found no children
        // left.
        int childrenAtDisconnect = -1;
        QString statusAtDisconnect;
        int waitAtDisconnect = 0;
        // The order can be seen only from inside Disconnect. At that moment the children must be
        // gone, the panel must carry the operation's text and the busy counter must stand at
        // exactly 1; afterwards the last two are back to idle.
        module.onDisconnect = [&] {
            childrenAtDisconnect = int(form->ChildWindows().size());
            statusAtDisconnect = messagePanel(form.get());
            waitAtDisconnect = WaitCount();
        };
        form->DisconnectFromDatabase();
        QCOMPARE(childrenAtDisconnect, 0);
        QCOMPARE(statusAtDisconnect, QStringLiteral("Завершение соединения с базой данных..."));
        QCOMPARE(waitAtDisconnect, 1);
        QVERIFY(IsNotWait());
        QVERIFY(messagePanel(form.get()).isEmpty());
        QVERIFY(!module.connected);
    }

    // The calls column lists what the module must receive after the action, in order. An answer of
    // 0 means that no question may appear: nothing is asked when the parameters stayed the same,
    // nor when there is no connection that would be lost.
    void connectionSettingsAskBeforeReconnecting_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("nothing changed")
            << false << true << 0 << QStringList { "EditConnectionParams" };
        QTest::newRow("changed while unconnected")
            << true << false << 0 << QStringList { "EditConnectionParams", "Connect" };
        QTest::newRow("changed, reconnect")
            << true << true << int(QMessageBox::Yes)
            << QStringList { "EditConnectionParams", "Disconnect", "Connect" };
        QTest::newRow("changed, keep the connection")
            << true << true << int(QMessageBox::No) << QStringList { "EditConnectionParams" };
    }
    void connectionSettingsAskBeforeReconnecting()
    {
        QFETCH(bool, changed);
        QFETCH(bool, connected);
        QFETCH(int, answer);
        QFETCH(QStringList, calls);
        FakeDataModule module;
        // The flag is used twice. It first decides whether the start-up connect works, which gives
        // the connected or unconnected state of the row, and is then set to true so that the
        // connect after the edit can succeed. Clearing the calls removes the start-up's own
        // "Connect" from the list.
        module.connectSucceeds = connected;
        auto form = startedWindow(&module);
        module.connectSucceeds = true;
        module.editChanges = changed;
        module.calls.clear();
        KTest::ModalAnswerer answerer;
        if (answer)
            answerer.press(QMessageBox::StandardButton(answer));
        form->Action(QStringLiteral("SetDbConnectParams"))->trigger();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(module.calls, calls);
        if (answer) {
            QCOMPARE(answerer.seen().at(0).text,
                QStringLiteral("Выполнить переподключение к базе данных с новыми параметрами?"));
            QCOMPARE(answerer.seen().at(0).defaultButton, QStringLiteral("Да"));
        }
    }

    // Both actions disconnect, do their copy work and connect again, in that order. When the
    // question is declined the module receives no call at all.
    void rescueCopiesCloseEverythingFirst_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("create") << "CreateResqueCopyDb" << int(QMessageBox::Yes)
                                << QStringList { "Disconnect", "CreateRescueCopy", "Connect" };
        QTest::newRow("restore") << "RestoreResqueCopyDb" << int(QMessageBox::Yes)
                                 << QStringList { "Disconnect", "RestoreRescueCopy", "Connect" };
        QTest::newRow("create, declined")
            << "CreateResqueCopyDb" << int(QMessageBox::No) << QStringList();
    }
    void rescueCopiesCloseEverythingFirst()
    {
        QFETCH(QString, action);
        QFETCH(int, answer);
        QFETCH(QStringList, calls);
        FakeDataModule module;
        auto form = startedWindow(&module);
        OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
        int childrenAtCopy = -1;
        // Counted when the module is told to disconnect, which comes before the copy work. Zero
        // here means that no child window was still using the data at that point.
        module.onDisconnect = [&] { childrenAtCopy = int(form->ChildWindows().size()); };
        module.calls.clear();
        KTest::ModalAnswerer answerer;
        answerer.press(QMessageBox::StandardButton(answer));
        // Triggering a disabled QAction does nothing, so this relies on startedWindow having
        // updated the actions after the connect.
        form->Action(action)->trigger();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().at(0).text,
            QStringLiteral("Для выполнения запрошенной операции необходимо закрыть все окна "
                           "и соединение с базой данных. Продолжить?"));
        QCOMPARE(answerer.seen().at(0).defaultButton, QStringLiteral("Да"));
        QCOMPARE(module.calls, calls);
        // The windows stay closed after the reconnect; nothing opens them again. After "No" the
        // single child must still be there.
        QCOMPARE(form->ChildWindows().size(), answer == QMessageBox::Yes ? 0 : 1);
        if (answer == QMessageBox::Yes)
            QCOMPARE(childrenAtCopy, 0);
    }

    void databaseActionsFollowTheDataModule_data()
    {
        QTest::addColumn<bool>("withModule");
        QTest::addColumn<bool>("rescue");
        QTest::addColumn<bool>("settingsEnabled");
        QTest::addColumn<bool>("rescueEnabled");
        // The last row has rescue copies supported but no module attached, so the flag must count
        // for nothing. The held window never connects, which also shows that the connection
        // settings are available without a connection: a module is enough.
        QTest::newRow("module with rescue copies") << true << true << true << true;
        QTest::newRow("module without rescue copies") << true << false << true << false;
        QTest::newRow("no module") << false << true << false << false;
    }
    void databaseActionsFollowTheDataModule()
    {
        QFETCH(bool, withModule);
        QFETCH(bool, rescue);
        QFETCH(bool, settingsEnabled);
        QFETCH(bool, rescueEnabled);
        FakeDataModule module;
        module.rescueSupported = rescue;
        auto form = heldForm<TestMainForm>();
        if (withModule)
            form->SetDataModule(&module);
        form->UpdateActions();
        QCOMPARE(form->Action(QStringLiteral("SetDbConnectParams"))->isEnabled(), settingsEnabled);
        QCOMPARE(form->Action(QStringLiteral("CreateResqueCopyDb"))->isEnabled(), rescueEnabled);
        QCOMPARE(form->Action(QStringLiteral("RestoreResqueCopyDb"))->isEnabled(), rescueEnabled);
    }

    void openChildFormRefusesWhileBusy()
    {
        FakeDataModule module;
        auto form = startedWindow(&module);
        int created = 0;
        // Wraps the creation function of the class to count how often a form is really made. The
        // old function is copied into make first, because calling counting.create from inside its
        // own replacement would recurse without end.
        TFormClass counting = FormClassOf<TChildA>();
        const auto make = counting.create;
        counting.create = [&created, make](QWidget *owner) {
            ++created;
            return make(owner);
        };
        KTest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        StartWait();
        QVERIFY(!OpenChildForm(counting, 0, true, 0));
        StopWait();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().at(0).text,
            QStringLiteral("Запрашиваемая форма уже создана. Загрузка данных, подождите..."));
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Warning);
        // Zero shows that the refusal comes before the form is created, not that a finished form
        // was thrown away. Once the counter is down, the same request creates exactly one.
        QCOMPARE(created, 0);
        QVERIFY(form->ChildWindows().isEmpty());

        QVERIFY(OpenChildForm(counting, 0, true, 0));
        QCOMPARE(created, 1);
    }

    // The windows column gives the total after three requests: the first window, another class,
    // then TChildA again. Reusing the first leaves 2, a new one makes 3. In the second row the
    // open window is of the derived class and must still satisfy a request for TChildA.
    void singleWindowIsBroughtToFront_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("firstDerived");
        QTest::addColumn<int>("windows");
        QTest::newRow("single, same class") << true << false << 2;
        QTest::newRow("single, derived class open") << true << true << 2;
        QTest::newRow("not single") << false << false << 3;
    }
    void singleWindowIsBroughtToFront()
    {
        QFETCH(bool, single);
        QFETCH(bool, firstDerived);
        QFETCH(int, windows);
        FakeDataModule module;
        auto form = startedWindow(&module);
        QWidget *first = firstDerived ? OpenChildForm(FormClassOf<TChildADerived>(), 0, false, 0)
                                      : OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
        QVERIFY(first);
        // The parent of a child form is its QMdiSubWindow, and that is what gets minimized. Then a
        // second window is opened on top, so a correct result must both restore the first window
        // and make it the current one.
        first->parentWidget()->showMinimized();
        QWidget *other = OpenChildForm(FormClassOf<TChildB>(), 0, single, 0);
        QCOMPARE(form->MdiArea()->currentSubWindow()->widget(), other);

        QWidget *again = OpenChildForm(FormClassOf<TChildA>(), 0, single, 0);
        QCOMPARE(int(form->ChildWindows().size()), windows);
        QCOMPARE(form->MdiArea()->currentSubWindow()->widget(), again);
        if (single) {
            QCOMPARE(again, first);
            QVERIFY(!first->parentWidget()->isMinimized());
        } else {
            QVERIFY(again != first);
        }
        // A class unrelated to the open ones always opens.
        QVERIFY(OpenChildForm(FormClassOf<TDataChild>(), 0, single, 0));
    }

    void openChildFormNeedsAnMdiFrame_data()
    {
        QTest::addColumn<bool>("plainMainWindow");
        QTest::newRow("no main window") << false;
        QTest::newRow("main window without MDI area") << true;
    }
    void openChildFormNeedsAnMdiFrame()
    {
        QFETCH(bool, plainMainWindow);
        QMainWindow plain;
        // Two cases are covered: no main form at all, and a QMainWindow that has no MDI area. Both
        // must raise the same exception, whose message names the requested class.
        SetMainForm(plainMainWindow ? &plain : nullptr);
        try {
            OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
            // Reached only if nothing was thrown. An exception of an unrelated type is not caught
            // below and fails the test as well.
            QFAIL("opened without an MDI frame");
        } catch (const EKadrixException &e) {
            QCOMPARE(e.message(),
                QStringLiteral("Ошибка создания формы TChildA! Главная форма не "
                               "является управляющей MDI формой."));
        }
    }

    // Opening data can fail in two ways, by returning false or by raising. Both must leave no
    // window behind, but only the second lets an exception reach the caller.
    void dataWindowGetsItsParameterAndClosesWhenItsDataFail_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("throws");
        QTest::newRow("data open") << true << false;
        QTest::newRow("data not open") << false << false;
        QTest::newRow("opening raises") << false << true;
    }
    void dataWindowGetsItsParameterAndClosesWhenItsDataFail()
    {
        QFETCH(bool, opens);
        QFETCH(bool, throws);
        FakeDataModule module;
        auto form = startedWindow(&module);
        TDataChild::openResult = opens;
        TDataChild::throwOnOpen = throws;
        TDataChild::parameterSeen = TDataChild::tagSeen = -1;
        // The QPointer turns null by itself when the window is destroyed. If the call raises, the
        // assignment never takes place and it is null from the start, so one check covers both
        // failures.
        QPointer<QWidget> opened;
        bool raised = false;
        try {
            opened = OpenChildForm(FormClassOf<TDataChild>(), 7, false, 42);
        } catch (const EKDbEditorError &) {
            raised = true;
        }
        // Closed windows are removed by a deferred delete, which waits for the event loop. Running
        // those events now makes the counts below show the final state instead of a window about
        // to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(raised, throws);
        // Compared in the failing rows too, where 42 and 7 prove that parameter and tag had
        // reached the window before its data failed to open.
        QCOMPARE(TDataChild::parameterSeen, 42);
        QCOMPARE(TDataChild::tagSeen, 7);
        QVERIFY(TDataChild::wasMdiChild);
        QCOMPARE(!opened.isNull(), opens);
        QCOMPARE(int(form->ChildWindows().size()), opens ? 1 : 0);
        // Checked next to ChildWindows, because a form could be gone while its empty frame still
        // stood in the MDI area.
        QCOMPARE(form->MdiArea()->subWindowList().size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(FormTag(opened), 7);
    }

    void coolBarPopupListsTheBandsAndTogglesThem()
    {
        auto form = heldForm<TestMainForm>();
        form->SetCoolBarVisible(true);
        form->show();
        QMenu *popup = form->BarPopupMenu();
        // The popup is filled when it is about to open. Two passes must still give two entries,
        // which shows that the old ones are replaced and not added to.
        for (int pass = 0; pass < 2; ++pass) {
            Q_EMIT popup->aboutToShow();
            QCOMPARE(popup->actions().size(), 2);
        }
        const QAction *app = popup->actions().at(0);
        const QAction *base = popup->actions().at(1);
        // The number in the object name and the Tag property are both the index of the band,
        // starting at 0 with the application bar.
        QCOMPARE(app->objectName(), QStringLiteral("BarPopupItem_0"));
        QCOMPARE(app->text(), QStringLiteral("Панель приложения"));
        QCOMPARE(app->property("Tag").toInt(), 0);
        QCOMPARE(base->objectName(), QStringLiteral("BarPopupItem_1"));
        QCOMPARE(base->text(), QStringLiteral("Системные операции"));
        QCOMPARE(base->property("Tag").toInt(), 1);
        QVERIFY(app->isChecked() && base->isChecked());

        // The entries are fetched from the popup again after each aboutToShow, because the list is
        // rebuilt and earlier pointers may no longer be valid. isHidden is used because it tells
        // whether the bar itself was hidden, whatever the state of its parents.
        popup->actions().at(0)->trigger();
        QVERIFY(form->AppToolBar()->isHidden());
        QVERIFY(!form->BaseToolBar()->isHidden());
        Q_EMIT popup->aboutToShow();
        QVERIFY(!popup->actions().at(0)->isChecked());
        QVERIFY(popup->actions().at(1)->isChecked());
        popup->actions().at(0)->trigger();
        QVERIFY(!form->AppToolBar()->isHidden());

        // Hiding the cool bar keeps what each band was.
        form->SetCoolBarVisible(false);
        QVERIFY(form->AppToolBar()->isHidden() && form->BaseToolBar()->isHidden());
        Q_EMIT popup->aboutToShow();
        QVERIFY(popup->actions().at(0)->isChecked());

        // A right click on a tool bar opens the popup.
        form->SetCoolBarVisible(true);
        QToolBar *bar = form->BaseToolBar();
        // The geometry is given in the coordinates of the parent, while the event needs a position
        // inside the bar and a global one. mapFromParent and then mapToGlobal make the conversion;
        // without them the click would be off by the position of the bar.
        const QPoint inBar = bar->geometry().center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, bar->mapFromParent(inBar),
            bar->mapToGlobal(bar->mapFromParent(inBar)));
        QCoreApplication::sendEvent(bar, &click);
        QTRY_VERIFY(popup->isVisible());
        popup->close();
    }

    // The first window is destroyed at the end of the block, so the second learns the state of the
    // bands only from the saved layout. BandVisible is compared as well as isHidden, to tell the
    // stored state from what is on screen.
    void bandsAreKeptBetweenRuns()
    {
        {
            auto form = heldForm<TestMainForm>();
            form->show();
            form->SetBandVisible(form->AppToolBar(), false);
            // Stored as the band's own state even while the cool bar is hidden.
            form->SetCoolBarVisible(false);
            form->close();
        }
        auto form = heldForm<TestMainForm>();
        form->SetCoolBarVisible(true);
        form->show();
        QVERIFY(!form->BandVisible(form->AppToolBar()));
        QVERIFY(form->BandVisible(form->BaseToolBar()));
        QVERIFY(form->AppToolBar()->isHidden());
        QVERIFY(!form->BaseToolBar()->isHidden());
    }

    // Each row ties an action to the offset of its bool in the style record, so a single test body
    // serves all seven switches. Names may differ between the two, as with DataInfoPanel and the
    // field InfoPanel. A field that is not a bool can't be added here, because the test reads it
    // as one.
    void viewTogglesInvertSaveAndApply_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("offset");
        auto row = [](const char *name, std::size_t offset) {
            QTest::newRow(name) << QString::fromLatin1(name) << int(offset);
        };
        row("MainToolBar", offsetof(TAppStyleRecord, MainToolBar));
        row("MainStatusBar", offsetof(TAppStyleRecord, MainStatusBar));
        row("DataToolBar", offsetof(TAppStyleRecord, DataToolBar));
        row("DataToolCaptions", offsetof(TAppStyleRecord, DataToolCaptions));
        row("DataStatusBar", offsetof(TAppStyleRecord, DataStatusBar));
        row("DataInfoPanel", offsetof(TAppStyleRecord, InfoPanel));
        row("DataFindPanel", offsetof(TAppStyleRecord, DataFindPanel));
    }
    void viewTogglesInvertSaveAndApply()
    {
        QFETCH(QString, name);
        QFETCH(int, offset);
        // Returns a reference into the live record and works out the address on each call, so it
        // sees the value after a toggle, a reset or a load. Only the offset is captured.
        auto flag = [offset]() -> bool & {
            return *reinterpret_cast<bool *>(reinterpret_cast<char *>(&AppStyle()) + offset);
        };
        FakeDataModule module;
        auto form = startedWindow(&module);
        OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
        auto *child = qobject_cast<TChildA *>(form->ChildWindows().at(0)->widget());
        const int childStyles = child->styleApplied;
        const bool before = flag();
        QAction *toggle = form->Action(name);
        QVERIFY(toggle->isCheckable());
        QCOMPARE(toggle->isChecked(), before);

        // Drops the entries from start-up, so the first one left belongs to the toggle.
        form->waitCountsInStyle.clear();
        toggle->trigger();
        QCOMPARE(flag(), !before);
        QCOMPARE(toggle->isChecked(), !before);
        QVERIFY(QFile::exists(programFile(QStringLiteral("Kadrix.thm"))));
        // Applied at once, to the main window (inside the busy counter) and to its children.
        QVERIFY(!form->waitCountsInStyle.isEmpty());
        QVERIFY(form->waitCountsInStyle.first() > 0);
        // Exactly one more application is expected; two would mean that the children are styled
        // twice for one click.
        QCOMPARE(child->styleApplied, childStyles + 1);
        // Compared in all rows, so a switch for the data windows must leave the bars of the main
        // window as the record says.
        QCOMPARE(form->StatusBar()->isHidden(), !AppStyle().MainStatusBar);
        QCOMPARE(form->AppToolBar()->isHidden(), !AppStyle().MainToolBar);
        QVERIFY(IsNotWait());
        QVERIFY(messagePanel(form.get()).isEmpty());

        // Kept for the next start.
        SetDefaultAppStyle(AppStyle());
        QCOMPARE(flag(), before);
        LoadTheme(QString::fromLatin1(kThemeFileName));
        QCOMPARE(flag(), !before);
    }

    void toggleWithoutTheLibraryStillAppliesAndReports()
    {
        FakeDataModule module;
        auto form = startedWindow(&module);
        // The library is taken away only after the window has started, so that start-up reports no
        // theme error and the single queued handler is left for the toggle.
        QTemporaryDir empty;
        SetStylesLibraryFolder(empty.path());
        QString report;
        KTest::ModalAnswerer answerer;
        answerer.enqueue([&report](QWidget *modal) {
            if (auto *box = qobject_cast<TExtErrorBox *>(modal)) {
                report = box->copyText();
                box->reject();
            }
        });
        QVERIFY(!form->StatusBar()->isHidden());
        form->Action(QStringLiteral("MainStatusBar"))->trigger();
        QVERIFY(answerer.waitDone());
        QVERIFY(report.contains(QStringLiteral("Ошибка изменения стилей приложения!")));
        // The error doesn't undo the change: the record holds the new value and the status bar is
        // really hidden, although the user was shown a report.
        QVERIFY(!AppStyle().MainStatusBar);
        QVERIFY(form->StatusBar()->isHidden());
        QVERIFY(IsNotWait());
    }

    void interfaceEditorAppliesWhatItReturns_data()
    {
        QTest::addColumn<bool>("libraryThere");
        QTest::newRow("editor cancelled") << true;
        QTest::newRow("library missing") << false;
    }
    void interfaceEditorAppliesWhatItReturns()
    {
        QFETCH(bool, libraryThere);
        FakeDataModule module;
        auto form = startedWindow(&module);
        OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
        auto *child = qobject_cast<TChildA *>(form->ChildWindows().at(0)->widget());
        const int childStyles = child->styleApplied;
        QTemporaryDir empty;
        if (!libraryThere)
            SetStylesLibraryFolder(empty.path());

        QString statusInEditor;
        QString className;
        QString report;
        KTest::ModalAnswerer answerer;
        // One handler serves both dialogs, because the library's editor and the error report can
        // both be rejected as a QDialog. It also reads the status text, which is there only while
        // the dialog is open.
        answerer.enqueue([&](QWidget *modal) {
            className = QString::fromLatin1(modal->metaObject()->className());
            statusInEditor = messagePanel(form.get());
            if (auto *box = qobject_cast<TExtErrorBox *>(modal))
                report = box->copyText();
            qobject_cast<QDialog *>(modal)->reject();
        });
        form->Action(QStringLiteral("ChangeStyle"))->trigger();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        if (libraryThere) {
            // The library's editor was shown; nothing changed, so nothing was saved, but the
            // windows applied the record again.
            QVERIFY(className != QLatin1String("TExtErrorBox"));
            QCOMPARE(statusInEditor, QStringLiteral("Настройка темы оформления..."));
            // Cancelling must not write a theme file, yet the child gets one more style
            // application. With the library missing there is no result to apply, so the child's
            // count stays as it was.
            QVERIFY(!QFile::exists(programFile(QStringLiteral("Kadrix.thm"))));
            QCOMPARE(child->styleApplied, childStyles + 1);
        } else {
            QCOMPARE(className, QStringLiteral("TExtErrorBox"));
            QVERIFY(report.contains(QStringLiteral("Ошибка изменения стилей приложения!")));
            QCOMPARE(child->styleApplied, childStyles);
        }
        QVERIFY(IsNotWait());
        // The operation's own text is gone; a failure stays on the line as the error report.
        if (libraryThere)
            QVERIFY(messagePanel(form.get()).isEmpty());
        else
            QVERIFY(
                messagePanel(form.get())
                    .startsWith(QStringLiteral("ОШИБКА! Ошибка изменения стилей приложения! (")));
    }

    void helpActionNeedsTheHelpFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("exists");
        QTest::newRow("html help") << "Kadrix.html" << true;
        QTest::newRow("other extension") << "Kadrix.txt" << true;
        QTest::newRow("missing file") << "Missing.html" << false;
    }
    void helpActionNeedsTheHelpFile()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, exists);
        const QString path = m_files.filePath(fileName);
        // Kadrix.html was already written by initTestCase, so only the file with the other
        // extension is created here. Opening it for writing unconditionally would truncate the
        // shared help file.
        if (exists && !QFile::exists(path)) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Справка");
        }
        SetApplicationHelpFile(path);
        auto form = heldForm<TestMainForm>();
        form->UpdateActions();
        QAction *help = form->Action(QStringLiteral("HelpKeyword"));
        QCOMPARE(help->isEnabled(), exists);
        if (!exists)
            return;
        UrlCatcher catcher;
        // From here on, file addresses go to the catcher and no browser is started. The handler is
        // removed before the comparison, since a failing QCOMPARE returns at once and would leave
        // Qt with a pointer to a destroyed local object.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
        help->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls, QList<QUrl> { QUrl::fromLocalFile(path) });
    }

    void aboutActionShowsTheAboutBox()
    {
        FakeDataModule module;
        auto form = startedWindow(&module);
        QString title;
        QString className;
        KTest::ModalAnswerer answerer;
        // The dialog blocks inside trigger(), so its class and title are read by the queued
        // handler, which then rejects it to let the call return.
        answerer.enqueue([&](QWidget *modal) {
            title = modal->windowTitle();
            className = QString::fromLatin1(modal->metaObject()->className());
            qobject_cast<QDialog *>(modal)->reject();
        });
        form->Action(QStringLiteral("About"))->trigger();
        QVERIFY(answerer.waitDone());
        QCOMPARE(className, QStringLiteral("TFormAbout"));
        QCOMPARE(title, QStringLiteral("О программе"));
    }

    void windowActionsArrangeTheChildren()
    {
        FakeDataModule module;
        auto form = startedWindow(&module);
        // A fixed size gives the MDI area enough room for the two windows to be tiled and
        // cascaded.
        form->resize(1000, 700);
        form->UpdateActions();
        // With no child open the window actions must be off. This needs the explicit UpdateActions
        // calls, because the test does not wait for the idle timer.
        QVERIFY(!form->Action(QStringLiteral("WindowCascade"))->isEnabled());
        QVERIFY(!form->Action(QStringLiteral("WindowClose"))->isEnabled());
        OpenChildForm(FormClassOf<TChildA>(), 0, false, 0);
        OpenChildForm(FormClassOf<TChildB>(), 0, false, 0);
        form->UpdateActions();
        QVERIFY(form->Action(QStringLiteral("WindowCascade"))->isEnabled());
        // Creation order makes subs[0] the first opened window and subs[1] the second, whichever
        // of them is active later.
        const QList<QMdiSubWindow *> subs = form->MdiArea()->subWindowList(QMdiArea::CreationOrder);
        const QRect area = form->MdiArea()->viewport()->rect();

        form->Action(QStringLiteral("WindowTileHorizontal"))->trigger();
        // Horizontal tiling puts the windows one above the other at full width. The last window
        // reaches the bottom edge, so it takes the pixel lost by the division: an area 601 high
        // gives rows of 300 and 301.
        QCOMPARE(subs[0]->geometry(), QRect(0, 0, area.width(), area.height() / 2));
        QCOMPARE(subs[1]->geometry().top(), area.height() / 2);
        QCOMPARE(subs[1]->geometry().bottom(), area.bottom());

        form->Action(QStringLiteral("WindowTileVertical"))->trigger();
        // The same rule turned to columns: an area 901 wide gives 450 for the first window and 451
        // for the second.
        QCOMPARE(subs[0]->geometry(), QRect(0, 0, area.width() / 2, area.height()));
        QCOMPARE(subs[1]->geometry().left(), area.width() / 2);
        QCOMPARE(subs[1]->geometry().right(), area.right());

        // The current window (the last opened) ends on top, one title lower and to the right.
        form->Action(QStringLiteral("WindowCascade"))->trigger();
        // The top margin of the frame is the height of its title part, so each window is shifted
        // just far enough to leave the title below it readable. The size is three quarters of the
        // area, for example 750 by 450 in an area of 1000 by 600.
        const int step = subs[0]->contentsMargins().top();
        const QSize cascaded(area.width() * 3 / 4, area.height() * 3 / 4);
        QCOMPARE(subs[0]->geometry(), QRect(QPoint(0, 0), cascaded));
        QCOMPARE(subs[1]->geometry(), QRect(QPoint(step, step), cascaded));
        QCOMPARE(form->MdiArea()->currentSubWindow(), subs[1]);

        form->Action(QStringLiteral("WindowMinimizeAll"))->trigger();
        QVERIFY(subs[0]->isMinimized() && subs[1]->isMinimized());
        // Moves one icon out of its place, so that arranging has something to correct.
        subs[0]->move(300, 40);
        form->Action(QStringLiteral("WindowArrange"))->trigger();
        QCOMPARE(subs[0]->geometry().left(), 0);
        QCOMPARE(subs[0]->geometry().bottom(), area.bottom());
        // QRect::right() is the last pixel inside the rectangle, so the neighbour begins one
        // further. An icon 200 wide at 0 ends at 199, and the next one starts at 200.
        QCOMPARE(subs[1]->geometry().left(), subs[0]->geometry().right() + 1);
        QCOMPARE(subs[1]->geometry().bottom(), area.bottom());

        // Minimizing may change which window is current, so the window to be closed is asked for
        // here. The QPointer then shows that this very window was destroyed, once the deferred
        // deletes have been run.
        QPointer<QMdiSubWindow> current = form->MdiArea()->currentSubWindow();
        QVERIFY(current);
        form->Action(QStringLiteral("WindowClose"))->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(current.isNull());
        QCOMPARE(form->ChildWindows().size(), 1);
    }

private:
    static QString programFile(const QString &name)
    {
        // The program folder comes from the environment, so the theme file the tests look for and
        // delete lies in the folder given for the test run.
        return QDir(qEnvironmentVariable("KADRIX_PROGRAM_FOLDER")).filePath(name);
    }

    // Lives as long as the test object, so the help file stays available to all tests and its
    // folder is removed at the end.
    QTemporaryDir m_files;
    QString m_helpFile;
};

// The generated file included next must come after the classes above, as it holds the meta-object
// code for the Q_OBJECT classes defined in this source file.
KADRIX_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
