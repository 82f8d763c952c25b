// The program's main window: register actions, their rights, menus and tool bars.
#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "BaseTemplate.h"
#include "FakeDataModule.h"
#include "FormAbout.h"
#include "FormMain.h"
#include "KStatusBar.h"
#include "ModalAnswerer.h"
#include "OpenChildForm.h"
#include "ProgramIcons.h"
#include "StylesLibrary.h"
#include "TestSupport.h"

#include <QAction>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

namespace {

// Builds the main window with its start-up timer stopped and compares its menus, tool bars,
// register actions and child windows with literal expectations. The two small window classes stand
// in for real registers, so no database is needed. A typical test gives the form a FakeDataModule,
// registers what its actions open, calls UpdateActions so that connection and rights reach the
// actions, and then reads or triggers them. The main form, the style, the wait state and the
// recorded parameters outlive a single test, so cleanup puts them back after each one.
class TRegisterWindow : public TBaseTemplate, public IDataWindow
{
    Q_OBJECT
public:
    explicit TRegisterWindow(QWidget *parent = nullptr)
        : TBaseTemplate(parent)
    {
        setWindowTitle(QStringLiteral("Персонал"));
        resize(420, 260);
    }
    // Static because the form creates the windows itself from the registered class, and the tests
    // hold no instance to ask. Values pile up across windows within a test until cleanup clears
    // them.
    static inline QList<int> parameters;
    void SetParameter(int parameter) override { parameters << parameter; }
    bool OpenDataSets() override { return true; }
};

// Has no IDataWindow part, so opening it adds nothing to TRegisterWindow::parameters. Its
// different title tells the two child windows apart.
class TPostsWindow : public TBaseTemplate
{
    Q_OBJECT
public:
    explicit TPostsWindow(QWidget *parent = nullptr)
        : TBaseTemplate(parent)
    {
        setWindowTitle(QStringLiteral("Должности"));
        resize(360, 240);
    }
};

// Flattens a menu into its visible texts, with "-" for a separator, so order and grouping are
// checked in one comparison. Mnemonic marks stay in, which is why the exit item is expected as
// "Вы&ход".
QStringList menuItems(const QMenu *menu)
{
    QStringList items;
    const auto actions = menu->actions();
    for (const QAction *a : actions)
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return items;
}

// Works like menuItems but lists object names, so an expected tool bar reads as action names and
// does not depend on captions.
QStringList barItems(const QToolBar *bar)
{
    QStringList items;
    const auto actions = bar->actions();
    for (const QAction *a : actions)
        items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return items;
}

// The order matters: the rights test collects enabled names in this order and compares whole
// lists, so the expected rows must keep the same sequence.
const QStringList kRegisterActions { "RefUsers", "RefPosts", "RefCats", "RefStates", "Settings",
    "Employees", "ChangePassword" };

// A window whose deferred start-up is held back, for tests that are not about it.
template <class Form> TFormPtr<Form> heldForm()
{
    // The timer is looked up by object name and stopped before control returns to the event loop,
    // so it gets no chance to fire here. A form without such a child is returned unchanged.
    TFormPtr<Form> form = MakeForm<Form>();
    if (auto *timer = form->template findChild<QTimer *>(QStringLiteral("StartupTimer")))
        timer->stop();
    return form;
}

} // namespace

class TestFormMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Кадрикс"));
        QGuiApplication::setWindowIcon(ProgramIcon());
        // The start-up's theme load finds no library here and reports nothing without a
        // dispatcher; the tests below never need it.
        QVERIFY(m_noLibrary.isValid());
        // The folder is empty and belongs to this test object, so it exists for as long as the
        // tests run.
        SetStylesLibraryFolder(m_noLibrary.path());
    }

    // Runs after each test and each data row, also when a QCOMPARE has left the test early, so a
    // failure does not carry its state into the next row.
    void cleanup()
    {
        // The "busy" row calls StartWait without ending the wait itself; this call releases it.
        ResetWait();
        SetMainForm(nullptr);
        SetDefaultAppStyle(AppStyle());
        TRegisterWindow::parameters.clear();
    }

    void captionMenusAndStatusBar()
    {
        auto form = heldForm<TFormMain>();
        QCOMPARE(form->windowTitle(), QStringLiteral("Кадрикс"));
        QStringList titles;
        QList<int> groups;
        const auto bar = form->menuBar()->actions();
        for (QAction *a : bar) {
            titles << a->menu()->title();
            groups << TMdiMainTemplate::MenuGroupIndex(a->menu());
        }
        QCOMPARE(
            titles, (QStringList { "Файл", "Вид", "Персонал", "Справочники", "Окно", "Помощь" }));
        // One group index per menu, in menu bar order. The numbers rise from left to right, so a
        // menu added between "Вид" (30) and "Персонал" (100) would be expected to fall between
        // those values.
        QCOMPARE(groups, (QList<int> { 1, 30, 100, 150, 200, 220 }));
        QCOMPARE(menuItems(form->FileMenu()),
            (QStringList { "Настройка соединения с БД", "Создать резервную копию БД",
                "Восстановить БД из резервной копии", "-", "Изменить пароль", "-", "Вы&ход" }));
        QCOMPARE(menuItems(form->PersonnelMenu()), QStringList { "Персонал" });
        QCOMPARE(menuItems(form->ReferencesMenu()),
            (QStringList { "Должности", "Категории", "Статусы", "-", "Пользователи", "-",
                "Параметры программы" }));
        QCOMPARE(form->StatusBar()->panelText(0), QStringLiteral("Not connected"));
        QCOMPARE(form->StatusBar()->tag(), 1);
    }

    void registerActionsHaveTheirTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        const QString refs = QStringLiteral("Справочники");
        // Names are plain ASCII and serve as row tags too, while captions and hints hold Cyrillic
        // and must be decoded as UTF-8; fromLatin1 would garble them.
        auto row
            = [](const char *name, const QString &category, const char *caption, const char *hint) {
                  QTest::newRow(name) << QString::fromLatin1(name) << category
                                      << QString::fromUtf8(caption) << QString::fromUtf8(hint);
              };
        row("ChangePassword", QStringLiteral("Файл"), "Изменить пароль",
            "Изменить пароль доступа в программу");
        row("RefUsers", refs, "Пользователи", "Управление списком пользователей");
        row("RefPosts", refs, "Должности", "Редактирование справочника должностей");
        row("RefCats", refs, "Категории", "Редактирование справочника категорий");
        // The double space in the hint is part of the expected text, as the comparison is exact.
        row("RefStates", refs, "Статусы", "Редактирование справочника  статусов");
        row("Settings", refs, "Параметры программы", "Настройка параметров программы");
        // An empty category matches an action whose "Category" property is empty or was not set,
        // since both convert to an empty string.
        row("Employees", QString(), "Персонал", "Просмотр и редактирование перечня сотрудников");
    }
    void registerActionsHaveTheirTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        auto form = heldForm<TFormMain>();
        // Counts all actions of the form, not just the registers, so adding or removing any action
        // means changing this number.
        QCOMPARE(form->Actions().size(), 27);
        QAction *action = form->Action(name);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->statusTip(), hint);
        QCOMPARE(action->property("Category").toString(), category);
    }

    void toolBarsCarryTheirButtons()
    {
        auto form = heldForm<TFormMain>();
        QCOMPARE(barItems(form->AppToolBar()),
            (QStringList { "Employees", "-", "RefPosts", "RefCats", "RefStates" }));
        QCOMPARE(barItems(form->BaseToolBar()),
            (QStringList { "WindowCascade", "WindowTileHorizontal", "WindowTileVertical", "-",
                "HelpKeyword", "About", "-", "FileExit" }));
        // Emitting the signal by hand lets its handlers prepare the items without opening the
        // popup on screen.
        Q_EMIT form->BarPopupMenu()->aboutToShow();
        const auto items = form->BarPopupMenu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0)->objectName(), QStringLiteral("BarPopupItem_0"));
        QCOMPARE(items.at(0)->text(), QStringLiteral("Панель приложения"));
        QCOMPARE(items.at(1)->objectName(), QStringLiteral("BarPopupItem_1"));
        QCOMPARE(items.at(1)->text(), QStringLiteral("Системные операции"));
    }

    void registerActionsFollowConnectionAndRights_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QList<int>>("rights");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<bool>("withModule");
        const QList<int> all { 0, 1, 2, 3, 4, 7 };
        QTest::newRow("administrator")
            << true << true << all << true << false
            << QStringList { "RefUsers", "RefPosts", "RefCats", "RefStates", "Settings",
                   "Employees", "ChangePassword" }
            << true;
        // Compared with the administrator row, rights 0 and 7 are missing, and RefUsers and
        // Settings drop out of the expected list. ChangePassword stays.
        QTest::newRow("personnel editing")
            << true << true << QList<int> { 1, 2, 3, 4 } << true << false
            << QStringList { "RefPosts", "RefCats", "RefStates", "Employees", "ChangePassword" }
            << true;
        QTest::newRow("before sign-in")
            << true << false << all << true << false << QStringList() << true;
        QTest::newRow("not connected")
            << false << false << all << true << false << QStringList() << true;
        // ChangePassword remains enabled because it needs no registered window or command, unlike
        // the other six.
        QTest::newRow("no windows registered yet")
            << true << true << all << false << false << QStringList { "ChangePassword" } << true;
        QTest::newRow("no data module")
            << false << false << all << true << false << QStringList() << false;
        QTest::newRow("busy") << true << true << all << true << true << QStringList() << true;
    }
    void registerActionsFollowConnectionAndRights()
    {
        QFETCH(bool, connected);
        QFETCH(bool, signedIn);
        QFETCH(QList<int>, rights);
        QFETCH(bool, registered);
        QFETCH(bool, busy);
        QFETCH(QStringList, enabled);
        QFETCH(bool, withModule);
        // Declared before the form so that it is destroyed after it; the form is given a plain
        // pointer to this object.
        FakeDataModule module;
        module.connected = connected;
        module.signedIn = signedIn;
        module.openRights = QSet<int>(rights.cbegin(), rights.cend());
        auto form = heldForm<TFormMain>();
        form->SetDataModule(withModule ? &module : nullptr);
        if (registered) {
            for (const QString &name : TFormMain::RegisterActionNames()) {
                // Settings is registered as a command and the other names as windows. The empty
                // command is enough, since this test reads the enabled state and triggers nothing.
                if (name == QLatin1String("Settings"))
                    form->SetRegisterCommand(name, [] {});
                else
                    form->SetRegisterWindow(name, FormClassOf<TRegisterWindow>());
            }
        }
        if (busy)
            StartWait();
        // Must come after the module, the registrations and the wait are in place, because the
        // enabled states read below are expected to reflect all three.
        form->UpdateActions();
        QStringList actual;
        for (const QString &name : kRegisterActions) {
            if (form->Action(name)->isEnabled())
                actual << name;
        }
        QCOMPARE(actual, enabled);
    }

    void registerWindowOpensOncePerRegisterWhenSet_data()
    {
        QTest::addColumn<bool>("oneWindow");
        QTest::addColumn<int>("windows");
        QTest::newRow("one window per register") << true << 1;
        QTest::newRow("a new window each time") << false << 2;
    }
    void registerWindowOpensOncePerRegisterWhenSet()
    {
        QFETCH(bool, oneWindow);
        QFETCH(int, windows);
        AppStyle().OneWindowPerRegister = oneWindow;
        FakeDataModule module;
        module.connected = module.signedIn = true;
        // Right 4 alone is enough for Employees. Without it the action would stay disabled, and a
        // disabled action ignores trigger().
        module.openRights = { 4 };
        auto form = heldForm<TFormMain>();
        SetMainForm(form.get());
        form->SetDataModule(&module);
        form->SetRegisterWindow(QStringLiteral("Employees"), FormClassOf<TRegisterWindow>());
        form->show();
        form->UpdateActions();
        QAction *employees = form->Action(QStringLiteral("Employees"));
        employees->trigger();
        employees->trigger();
        QCOMPARE(int(form->ChildWindows().size()), windows);
        // Expects one zero per opened window: {0} when the second trigger reuses the window, {0,
        // 0} when it opens another. A reused window must therefore not receive its parameter
        // again.
        QCOMPARE(TRegisterWindow::parameters, QList<int>(windows, 0));
        for (QMdiSubWindow *sub : form->ChildWindows())
            QCOMPARE(FormTag(sub->widget()), 0);
    }

    void commandsAndPasswordGoToTheirOwners()
    {
        FakeDataModule module;
        module.connected = module.signedIn = true;
        module.openRights = { 7 };
        auto form = heldForm<TFormMain>();
        SetMainForm(form.get());
        form->SetDataModule(&module);
        int settingsShown = 0;
        form->SetRegisterCommand(QStringLiteral("Settings"), [&settingsShown] { ++settingsShown; });
        form->UpdateActions();
        form->Action(QStringLiteral("Settings"))->trigger();
        QCOMPARE(settingsShown, 1);
        // A register command runs its callback and must not leave a child window behind.
        QVERIFY(form->ChildWindows().isEmpty());
        form->Action(QStringLiteral("ChangePassword"))->trigger();
        // Comparing the whole list also shows that no other recorded call reached the module
        // during the test.
        QCOMPARE(module.calls, QStringList { "ChangePassword" });
    }

    void programWindowsAsTheUserSeesThem()
    {
        // KADRIX_SCREENSHOT_DIR keeps the pictures for a look; otherwise they go to a temp folder.
        QTemporaryDir temp;
        QString shots = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
        // The temporary folder is deleted when the test returns, so pictures saved there do not
        // remain.
        if (shots.isEmpty())
            shots = temp.path();
        AppStyle().MainToolBar = true;
        FakeDataModule module;
        module.connected = module.signedIn = true;
        module.openRights = { 0, 1, 2, 3, 4, 7 };
        auto form = heldForm<TFormMain>();
        SetMainForm(form.get());
        form->SetDataModule(&module);
        form->SetRegisterWindow(QStringLiteral("Employees"), FormClassOf<TRegisterWindow>());
        form->SetRegisterWindow(QStringLiteral("RefPosts"), FormClassOf<TPostsWindow>());
        form->resize(960, 600);
        form->show();
        form->UpdateActions();
        form->Action(QStringLiteral("Employees"))->trigger();
        form->Action(QStringLiteral("RefPosts"))->trigger();
        // Repeated now that two child windows are open, so the window action triggered next is
        // judged by the current state.
        form->UpdateActions();
        form->Action(QStringLiteral("WindowCascade"))->trigger();
        // Set by hand, because the fake module opens no real database that could supply this text.
        form->StatusBar()->setPanelText(0, QStringLiteral("Db: kadrix.db"));
        form->UpdateActions();
        QVERIFY(form->AppToolBar()->isVisible());
        QVERIFY(form->Action(QStringLiteral("Employees"))->isEnabled());
        QCOMPARE(form->ChildWindows().size(), 2);
        // RefPosts was opened last, so its window must be current, and cascading must not change
        // that.
        QCOMPARE(form->MdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("Должности"));
        QVERIFY(form->grab().save(shots + QStringLiteral("/formmain.png")));

        KTest::ModalAnswerer answerer;
        QString aboutTitle;
        // Queued before About is triggered, because a modal dialog can hold trigger() until it is
        // closed. The title is copied out here while the dialog still exists; if the handler did
        // not run, it would stay empty and the comparison below would fail.
        answerer.enqueue([&shots, &aboutTitle](QWidget *modal) {
            aboutTitle = modal->windowTitle();
            modal->grab().save(shots + QStringLiteral("/about-in-program.png"));
            // Closes the dialog, so that its modal loop ends and the test can go on.
            qobject_cast<QDialog *>(modal)->reject();
        });
        form->Action(QStringLiteral("About"))->trigger();
        QVERIFY(answerer.waitDone());
        QCOMPARE(aboutTitle, QStringLiteral("О программе"));

        Q_EMIT form->ViewMenu()->aboutToShow();
        // popup() returns at once, unlike exec(), so the open menu can be grabbed on the next line
        // and closed by the test itself.
        form->ViewMenu()->popup(form->mapToGlobal(QPoint(60, 20)));
        QVERIFY(form->ViewMenu()->grab().save(shots + QStringLiteral("/view-menu.png")));
        form->ViewMenu()->close();
        form->FileMenu()->popup(form->mapToGlobal(QPoint(10, 20)));
        QVERIFY(form->FileMenu()->grab().save(shots + QStringLiteral("/file-menu.png")));
        form->FileMenu()->close();
    }

private:
    QTemporaryDir m_noLibrary;
};

// Supplies the program entry point for the test class. The moc include after it is needed because
// classes with Q_OBJECT are defined in this source file rather than in a header.
KADRIX_TEST_MAIN(TestFormMain)
#include "tst_formmain.moc"
