// The program as a user meets it: the demo database, the sign-in with the initial password and
// its forced change, then the dictionaries and the settings opened from the main window's menus.
#include "BaseData.h"
#include "DbTestKit.h"
#include "DemoData.h"
#include "FormChPwd.h"
#include "FormEmployees.h"
#include "FormLogin.h"
#include "FormMain.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "KelTreeView.h"
#include "ModalAnswerer.h"
#include "Registers.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace KTest;

namespace {

void typeInto(QLineEdit *edit, const QString &text)
{
    QApplication::setActiveWindow(edit->window());
    edit->setFocus(Qt::TabFocusReason);
    edit->clear();
    ModalAnswerer::typeText(edit, text);
}

// A configuration file for the test's database.
void writeConfig(const QString &path, const TestDatabase &db)
{
    QFile cfg(path);
    QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(db.configSection().toUtf8());
}

// Kadrix.cfg and the settings file of the program folder for the test's database.
void writeProgramFiles(const TestDatabase &db)
{
    writeConfig(GetProgramFolder() + QStringLiteral("Kadrix.cfg"), db);
    // The cheapest hash limits keep the forced password change quick.
    QFile ini(GetProgramIniName());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Passwords]\nHashOpsLimit=1\nHashMemLimit=8192\n");
}

QAction *action(QWidget *main, const char *name)
{
    return main->findChild<QAction *>(QString::fromLatin1(name));
}

// The sign-in dialog answered with the login and password, typed as a user does.
void queueSignIn(ModalAnswerer &answers, const QString &password)
{
    answers.enqueue([password](QWidget *modal) {
        auto *login = qobject_cast<TFormLogin *>(modal);
        QVERIFY(login);
        QTimer::singleShot(0, login, [login, password] {
            typeInto(login->NameEdit, QStringLiteral("admin"));
            QTest::keyClick(login->NameEdit, Qt::Key_Return);
            typeInto(login->PwdEdit, password);
            QTest::keyClick(login->PwdEdit, Qt::Key_Return);
        });
    });
}

// The first sign-in of the demo database: the initial password and its forced change.
void queueFirstSignIn(ModalAnswerer &answers, const QString &newPassword)
{
    queueSignIn(answers, QStringLiteral("50827364"));
    answers.press(QMessageBox::Ok); // the initial password must be changed
    answers.enqueue([newPassword](QWidget *modal) {
        auto *change = qobject_cast<TFormChPwd *>(modal);
        QVERIFY(change);
        QTimer::singleShot(0, change, [change, newPassword] {
            typeInto(change->NewPwdEdit, newPassword);
            typeInto(change->CnfPwdEdit, newPassword);
            change->OkBtn->click();
        });
    });
    answers.press(QMessageBox::Ok); // the password was changed
}

// Opens the main menu by a click on its title and clicks the item, as a user does.
void clickMenuItem(QMainWindow *main, const QString &menuTitle, QAction *item)
{
    QMenuBar *bar = main->menuBar();
    QAction *menuAction = nullptr;
    for (QAction *a : bar->actions())
        if (a->menu() && a->menu()->title() == menuTitle)
            menuAction = a;
    QVERIFY(menuAction);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menuAction).center());
    QMenu *menu = menuAction->menu();
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(!menu->actionGeometry(item).isEmpty());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

QStringList copiesBeside(const QString &file)
{
    return QDir(QFileInfo(file).absoluteDir().filePath(QStringLiteral("backup")))
        .entryList(QDir::Files);
}

} // namespace

class TestStartMenus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("KADRIX_LIBRARY_FOLDER", KADRIX_TEST_LIBRARY_FOLDER); }

    void signInAndOpenTheDictionariesFromTheMenus()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        {
            auto c = OpenConnection(db);
            TDemoDataOptions options;
            options.Employees = 40;
            options.ScriptFolder
                = QFileInfo(InstalledScript(*c, QStringLiteral("CreateDb.sql"))).absolutePath();
            const TDemoDataInfo info = CreateDemoDatabase(c.get(), options);
            QCOMPARE(info.Employees, 40);
        }
        writeProgramFiles(db);

        TFormPtr<TFormMain> main = MakeForm<TFormMain>();
        RegisterPersonnelRegisters(*main);
        TBaseData data;
        data.SetArguments({});
        data.OnTerminate = [] { QFAIL("the program was ended"); };
        QCOMPARE(main->DataModule(), static_cast<IDataModuleLink *>(&data));

        ModalAnswerer answers;
        queueFirstSignIn(answers, QStringLiteral("Tk4rWq9zM"));
        main->show();
        QTRY_VERIFY_WITH_TIMEOUT(data.Ready(), 30000);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(data.User().Login, QStringLiteral("admin"));

        const struct
        {
            const char *action;
            const char *windowClass;
        } registers[] = { { "RefPosts", "TFormPosts" }, { "RefCats", "TFormCats" },
            { "RefStates", "TFormStates" }, { "RefUsers", "TFormUsers" } };
        for (const auto &r : registers) {
            QAction *a = action(main.get(), r.action);
            QVERIFY2(a, r.action);
            QTRY_VERIFY2(a->isEnabled(), r.action);
            a->trigger();
            QTRY_VERIFY(main->MdiArea()->activeSubWindow());
            QCOMPARE(main->MdiArea()->activeSubWindow()->widget()->metaObject()->className(),
                r.windowClass);
        }
        QCOMPARE(main->MdiArea()->subWindowList().size(), 4);

        // The settings dialog opens from its menu item and Cancel leaves it.
        QAction *settings = action(main.get(), "Settings");
        QVERIFY(settings);
        QTRY_VERIFY(settings->isEnabled());
        answers.pressButton(QStringLiteral("Отмена"));
        settings->trigger();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().last().className, QStringLiteral("TFormSettings"));
        QCOMPARE(answers.unexpectedCount(), 0);

        // "Персонал": the demo teams under the root and the employees of them all.
        QAction *employees = action(main.get(), "Employees");
        QVERIFY(employees);
        QTRY_VERIFY(employees->isEnabled());
        employees->trigger();
        QTRY_VERIFY(main->MdiArea()->activeSubWindow());
        auto *w = qobject_cast<TFormEmployees *>(main->MdiArea()->activeSubWindow()->widget());
        QVERIFY(w);
        QVERIFY(w->TreeLoaded());
        QCOMPARE(w->TreeView->RootNode()->text(0), QStringLiteral("Все бригады"));
        QVERIFY(w->TreeView->Count() > 1);
        QCOMPARE(w->Employees->RecordCount(), 40);
        // Rows take their category's colours: some demo category is marked.
        TKField *cellColor = w->Employees->FieldByName(QStringLiteral("cell_color"));
        bool coloured = false;
        for (int i = 0; i < w->Employees->RecordCount() && !coloured; ++i)
            coloured = cellColor->ValueAt(i).isValid() && cellColor->ValueAt(i).toInt() != -1;
        QVERIFY(coloured);
        main->resize(1200, 760);
        QCoreApplication::processEvents();
        const QString shots = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
        if (!shots.isEmpty() && currentBackend() == Backend::SQLite)
            main->grab().save(shots + QStringLiteral("/main-employees.png"));

        main->MdiArea()->closeAllSubWindows();
        data.Disconnect();
    }

    void rescueCopyFromTheFileMenuCopiesTheDatabaseInUse()
    {
        // Given the program started with a configuration file of its own while Kadrix.cfg of
        // the program folder names another database, "Создать резервную копию БД" copies the
        // database the program works with, and the program signs in to it again.
        TestDatabase db;
        TestDatabase other;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        QVERIFY2(other.isValid(), qPrintable(other.error()));
        {
            auto c = OpenConnection(db);
            TDemoDataOptions options;
            options.Employees = 5;
            options.ScriptFolder
                = QFileInfo(InstalledScript(*c, QStringLiteral("CreateDb.sql"))).absolutePath();
            CreateDemoDatabase(c.get(), options);
        }
        writeProgramFiles(other);
        QTemporaryDir dir;
        const QString used = dir.filePath(QStringLiteral("Отдел кадров.cfg"));
        writeConfig(used, db);
        const QString defaultCfg = GetProgramFolder() + QStringLiteral("Kadrix.cfg");
        const QString usedCopies = db.backend() == Backend::SQLite ? db.sqlitePath() : used;
        const QString otherCopies
            = other.backend() == Backend::SQLite ? other.sqlitePath() : defaultCfg;

        TFormPtr<TFormMain> main = MakeForm<TFormMain>();
        RegisterPersonnelRegisters(*main);
        TBaseData data;
        data.SetArguments({ used });
        data.OnTerminate = [] { QFAIL("the program was ended"); };
        ModalAnswerer answers;
        queueFirstSignIn(answers, QStringLiteral("Tk4rWq9zM"));
        main->show();
        QTRY_VERIFY_WITH_TIMEOUT(data.Ready(), 30000);
        QVERIFY(answers.waitDone());

        QAction *copy = action(main.get(), "CreateResqueCopyDb");
        QVERIFY(copy);
        QTRY_VERIFY(copy->isEnabled());
        answers.clearSeen();
        answers.pressButton(QStringLiteral("Да")); // close the windows and the connection
        answers.press(QMessageBox::Ok); // the copy is made
        queueSignIn(answers, QStringLiteral("Tk4rWq9zM"));
        clickMenuItem(main.get(), QStringLiteral("Файл"), copy);
        QVERIFY(answers.waitDone(30000));
        QCOMPARE(answers.unexpectedCount(), 0);
        QVERIFY(answers.seen().size() >= 2);
        QVERIFY2(answers.seen().at(1).text.startsWith(
                     QStringLiteral("Резервная копия базы данных создана:")),
            qPrintable(answers.seen().at(1).text));
        QTRY_VERIFY_WITH_TIMEOUT(data.Ready(), 30000);
        QCOMPARE(copiesBeside(usedCopies).size(), 1);
        QVERIFY(copiesBeside(otherCopies).isEmpty());
        data.Disconnect();
    }
};

KADRIX_DB_TEST_MAIN(TestStartMenus)
#include "tst_startmenus.moc"
