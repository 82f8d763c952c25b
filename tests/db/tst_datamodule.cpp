// The data module: configuration options, connect and disconnect, the watchdog's reconnection.
#include "AppHelpers.h"
#include "BaseDataTemplate.h"
#include "ConnLibrary.h"
#include "DbTestKit.h"
#include "DbVersion.h"
#include "FormWait.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "KField.h"
#include "KStatusBar.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QAbstractSpinBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace KTest;

namespace {

// A configuration file pointing at the test database.
void writeConfigFile(const QString &path, const TestDatabase &db, int watchDog)
{
    QFile f(path);
    // QVERIFY returns from this helper only: a failed open marks the test as failed, yet the
    // calling test goes on with its next line.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString text = db.configSection();
    // The kit's section comes first and the options follow it, so configSection() has to end with
    // a line break for "[Options]" to stand on a line of its own.
    text += QStringLiteral("[Options]\nWatchDog=%1\n").arg(watchDog);
    // Written as UTF-8, since paths may hold Cyrillic. The QFile closes when the function returns,
    // so the file is complete before a module reads it.
    f.write(text.toUtf8());
}

// Kadrix.cfg of the program folder pointing at the test database.
void writeConfig(const TestDatabase &db, int watchDog)
{
    writeConfigFile(TBaseDataTemplate::DefaultConfigFilePath(), db, watchDog);
}

QByteArray fileBytes(const QString &path)
{
    // A file that can't be opened reads as empty, the same as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where the connection library keeps the rescue copies of a test database.
QString backupFolder(const TestDatabase &db, const QString &cfgPath)
{
    // An SQLite copy goes beside the database file, a server copy beside the configuration file:
    // for /t/a.db the result is /t/backup. The folder need not exist yet.
    const QString beside = db.backend() == Backend::SQLite ? db.sqlitePath() : cfgPath;
    return QFileInfo(beside).absoluteDir().filePath(QStringLiteral("backup"));
}

QStringList copiesIn(const QString &folder)
{
    // A folder that was not created gives an empty list, so "no copies" holds with or without it.
    // Subfolders are left out.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

int postCount(const TestDatabase &db)
{
    // Counts through a connection of its own, so the answer is what the database holds and not
    // what a module's open dataset remembers. The query is declared after the connection and is
    // therefore destroyed before it.
    auto c = OpenConnection(db);
    TKQuery q;
    q.SetConnection(c.get());
    q.SetSQL(QStringLiteral("SELECT * FROM posts"));
    q.Open();
    return q.RecordCount();
}

// A program one version ahead of the test databases, with its update script.
class TUpdatingVersion : public TDbVersionControl
{
public:
    TUpdatingVersion(TKConnection *connection, const QString &folder)
        : TDbVersionControl(connection)
    {
        SetScriptFolder(folder);
    }
    // prepareDatabase() stores KadrixDbVersion, so a prepared database is exactly one step behind
    // this program and an update is due.
    int ProgramVersion() const override { return KadrixDbVersion + 1; }
};

// Acts as the plain module until ScriptFolder is set; the update case sets it before Connect(),
// the other cases leave it empty and see a database that is up to date.
class TUpdatingModule : public TBaseDataTemplate
{
public:
    QString ScriptFolder;
    std::unique_ptr<TDbVersionControl> CreateVersionControl() override
    {
        if (ScriptFolder.isEmpty())
            return TBaseDataTemplate::CreateVersionControl();
        return std::make_unique<TUpdatingVersion>(Connection(), ScriptFolder);
    }
};

// Enters the path in the file dialog's name field and accepts it, as a user would.
void chooseFile(ModalAnswerer &answers, const QString &path)
{
    // The path is captured by value because the answer runs later, when the modal window opens and
    // this function has long returned.
    answers.enqueue([path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            qWarning("expected a file dialog, got %s", modal->metaObject()->className());
            // Closing an unexpected window lets its modal loop end, so the test can go on to fail
            // instead of hanging.
            modal->close();
            return;
        }
        ModalAnswerer::chooseFile(dialog, path);
    });
}

// A database at the program's version with one small table.
void prepareDatabase(const TestDatabase &db)
{
    // The connection lives only inside this function. Callers copy the SQLite file or lock the
    // database afterwards and need it gone by then.
    auto c = OpenConnection(db);
    c->Execute(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
    // The same number as the program's, so the ordinary module finds nothing to update.
    c->Execute(QStringLiteral("INSERT INTO version VALUES (%1)").arg(KadrixDbVersion));
    c->Execute(QStringLiteral("CREATE TABLE posts (id INTEGER NOT NULL PRIMARY KEY, "
                              "name VARCHAR(50))"));
    // The single row matters to the callers: they expect a record count of 1, edit the row with id
    // 1 and take 2 as the next free id.
    c->Execute(QStringLiteral("INSERT INTO posts VALUES (1, 'Мастер')"));
    // The key is the pair of name and id: two tables may each have id 2 reserved, but one table
    // can't have it reserved twice.
    c->Execute(QStringLiteral("CREATE TABLE ss_blockids (name VARCHAR(64) NOT NULL, id INTEGER "
                              "NOT NULL, reserved_at TIMESTAMP, workstation VARCHAR(128), "
                              "session VARCHAR(64), PRIMARY KEY (name, id))"));
}

// Looks through the application's top-level widgets, since the tests hold no pointer to the wait
// window. One that exists but is hidden does not count.
bool waitWindowVisible()
{
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (qobject_cast<TFormWait *>(w) && w->isVisible())
            return true;
    return false;
}

// Calls back for every widget shown while it lives.
class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(std::function<void(QObject *)> shown)
        : m_shown(std::move(shown))
    {
        // Installed on the application object, the filter sees the events of every object in the
        // GUI thread. QObject's destructor removes it, so watching ends with the scope.
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // The object need not be a widget, as a QWindow gets show events too; the callback has to
        // check the type itself.
        if (e->type() == QEvent::Show)
            m_shown(o);
        // False passes the event on, so watching does not change how windows behave.
        return false;
    }

private:
    std::function<void(QObject *)> m_shown;
};

// A main form with a status bar, registered for as long as the object lives. Tests declare it
// before the module, so the module is destroyed first and has the form available to the end.
struct MainWindow
{
    QMainWindow window;
    TKStatusBar *bar = new TKStatusBar;
    MainWindow()
    {
        bar->setObjectName(QStringLiteral("StatusBar"));
        // Panel 0 is where the module writes the database name. The starting text is also the one
        // expected back after Disconnect().
        bar->addPanel(160, QStringLiteral("Not connected"));
        bar->addPanel(0);
        bar->setTag(1);
        // The window takes ownership of the bar, which is why the bar is created with new and not
        // deleted here.
        window.setStatusBar(bar);
        SetMainForm(&window);
    }
    // Withdraws the pointer before the window goes, so a later test without a main window does not
    // meet a dangling one.
    ~MainWindow() { SetMainForm(nullptr); }
};

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot with a matching _data()
// slot once for each row. What the tests share is the Kadrix.cfg in the program folder; databases,
// modules and recorders are local to a test.
class TestDataModule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so the variable is set before a module connects.
    void initTestCase() { qputenv("KADRIX_LIBRARY_FOLDER", KADRIX_TEST_LIBRARY_FOLDER); }
    // Runs after each test and each data row. Without it one test's Kadrix.cfg would be found by
    // the next, and the test of a missing configuration could not start from nothing.
    void cleanup() { QFile::remove(TBaseDataTemplate::DefaultConfigFilePath()); }

    void optionItems_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<int>("watchDog");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("all three")
            << "Provider=SQLite;Data Source=a.db;*Date_Format=#mm/dd/yyyy#;*Upper_Enabled=1;"
               "*WatchDog=0"
            << "#mm/dd/yyyy#" << true << 0 << "Provider=SQLite;Data Source=a.db";
        // Option names match in any letter case. Values that are not numbers fall back to the
        // defaults: "yes" gives false and "often" gives 1000.
        QTest::newRow("not numbers") << "Provider=SQLite;*upper_enabled=yes;*WATCHDOG=often"
                                     << "'yyyy-mm-dd'" << false << 1000 << "Provider=SQLite";
        // Stripping drops the option items and the empty item between the two semicolons, but
        // keeps the spaces in and around the items that stay.
        QTest::newRow("zero and spaces kept")
            << " Provider=SQLite ;;*Upper_Enabled=0; Data Source = b.db "
            << "'yyyy-mm-dd'" << false << 1000 << " Provider=SQLite ; Data Source = b.db ";
        // The quoted format takes 12 characters and the space one, which leaves 19 of the 28
        // digits before the limit of 32 is reached.
        QTest::newRow("date format cut at 32")
            << "*Date_Format='dd.mm.yyyy' 0123456789012345678901234567"
            << "'dd.mm.yyyy' 0123456789012345678" << false << 1000 << "";
        // The item is split at its first equals sign, so "a=b" survives whole; the spaces around
        // 250 do not stop it from being read as a number.
        QTest::newRow("value after the first =") << "*Date_Format=a=b;*WatchDog= 250 "
                                                 << "a=b" << false << 250 << "";
    }
    void optionItems()
    {
        QFETCH(QString, config);
        // Both functions get the same string: one reads the items marked with an asterisk, the
        // other returns what is left without them.
        const TConnectionOptions o = KConnOptions::ParseOptions(config);
        QTEST(o.DateFormat, "dateFormat");
        QTEST(o.UpperEnabled, "upper");
        QTEST(o.WatchDog, "watchDog");
        QTEST(KConnOptions::StripOptions(config), "stripped");
    }

    void configStringBuiltInOrder()
    {
        TConnectionOptions o;
        o.DateFormat = QStringLiteral("'dd.mm.yyyy'");
        o.UpperEnabled = true;
        o.WatchDog = 500;
        // The base string is trimmed at both ends here, whereas StripOptions() keeps outer spaces.
        // The options follow in a fixed order, the flag written as 1 or 0.
        QCOMPARE(KConnOptions::BuildConfigString(QStringLiteral(" Provider=SQLite "), o),
            QStringLiteral("Provider=SQLite;*Date_Format='dd.mm.yyyy';*Upper_Enabled=1;"
                           "*WatchDog=500"));
        // A semicolon already at the end is not doubled. Default-made options carry the same
        // values that parsing falls back to: 'yyyy-mm-dd', 0 and 1000.
        QCOMPARE(KConnOptions::BuildConfigString(QStringLiteral("A=1;"), {}),
            QStringLiteral("A=1;*Date_Format='yyyy-mm-dd';*Upper_Enabled=0;*WatchDog=1000"));
        // With an empty base there is no leading semicolon: the first 13 characters are exactly
        // "*Date_Format=".
        QCOMPARE(KConnOptions::BuildConfigString(QString(), {}).left(13),
            QStringLiteral("*Date_Format="));
    }

    // The rows fix the rule for the prompt: it is needed when a user is named and Persist Security
    // Info is explicitly false, in any letter case. A missing item does not count as false.
    void itemsAndLoginPrompt_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("user, persist false") << "User ID = kadr ;Persist Security Info=False"
                                             << "kadr" << true;
        // Only the equals sign that ends the item's name is taken away; after the space is
        // trimmed, the value keeps its own two.
        QTest::newRow("only leading = removed") << "User ID= ==kadr"
                                                << "==kadr" << false;
        QTest::newRow("user, persist FALSE") << "USER ID=k;persist security info=FALSE"
                                             << "k" << true;
        QTest::newRow("user, persist true") << "User ID=k;Persist Security Info=True"
                                            << "k" << false;
        QTest::newRow("user, no persist item") << "User ID=k"
                                               << "k" << false;
        QTest::newRow("no user") << "Persist Security Info=False"
                                 << "" << false;
        // Inside quotes a semicolon does not end the item. The outer quotes are removed and each
        // doubled quote becomes one, which gives a;b "c".
        QTest::newRow("quoted user with ; and quotes")
            << "User ID = \"a;b \"\"c\"\"\" ;Persist Security Info=False"
            << "a;b \"c\"" << true;
    }
    void itemsAndLoginPrompt()
    {
        QFETCH(QString, config);
        // Asked for in capitals while most rows spell it "User ID", so the lookup has to ignore
        // letter case.
        QTEST(KConnOptions::ReadItem(config, QStringLiteral("USER ID")), "user");
        QTEST(KConnOptions::NeedsLoginPrompt(config), "prompt");
    }

    void configFileFromTheCommandLine()
    {
        QTemporaryDir dir;
        const QString own = dir.filePath(QStringLiteral("other.cfg"));
        QFile f(own);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file stays empty: choosing a configuration depends on its existence, not on its
        // contents.
        f.close();
        // An argument naming no existing file is passed over and the next one is tried; when none
        // is left, the default path is used.
        QCOMPARE(
            TBaseDataTemplate::ConfigFilePath({ QStringLiteral("/no/such/file.cfg"), own }), own);
        QCOMPARE(TBaseDataTemplate::ConfigFilePath({ QStringLiteral("/no/such/file.cfg") }),
            TBaseDataTemplate::DefaultConfigFilePath());
        QVERIFY(TBaseDataTemplate::DefaultConfigFilePath().endsWith(QStringLiteral("/Kadrix.cfg")));
    }

    void connectShowsTheDatabaseAndDisconnectClearsIt()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
        // An interval of 0 turns the watchdog off, which the check of its timer below relies on.
        writeConfig(db, 0);
        MainWindow main;
        ReportRecorder reports;
        TBaseDataTemplate module;
        // Without arguments the module falls back to the default path, the file just written.
        module.SetArguments({});
        QVERIFY(module.Connect());
        QVERIFY(module.DataReady());
        QVERIFY(module.Connected());
        QCOMPARE(reports.count(), 0);
        // The panel shows the full file path for SQLite and the database's name for a server.
        const QString expected
            = db.backend() == Backend::SQLite ? db.sqlitePath() : db.databaseName();
        QCOMPARE(main.bar->panelText(0), QStringLiteral("Db: ") + expected);
        QVERIFY(!module.WatchDog()->isActive());
        module.Disconnect();
        QVERIFY(!module.Connected());
        QCOMPARE(main.bar->panelText(0), QStringLiteral("Not connected"));
    }

    void missingConfigurationIsCreatedForTheDefaultPath()
    {
        // No Kadrix.cfg: the connection library writes the default one, naming Kadrix.db beside
        // it. That file is not there: it is reported with its full path, and not made.
        QVERIFY(!QFile::exists(TBaseDataTemplate::DefaultConfigFilePath()));
        // The names are joined directly, so GetProgramFolder() has to end with a separator.
        const QString file = GetProgramFolder() + QStringLiteral("Kadrix.db");
        ReportRecorder reports;
        ModalAnswerer answers;
        TBaseDataTemplate module;
        module.SetArguments({});
        // A handler that does nothing: should the module ask to end the program, the test still
        // reaches its checks.
        module.OnTerminate = [] {};
        QVERIFY(!module.Connect());
        QVERIFY(QFile::exists(TBaseDataTemplate::DefaultConfigFilePath()));
        QVERIFY(module.ConfigString().contains(file));
        QVERIFY(!module.DataReady());
        QVERIFY(!QFile::exists(file));
        // The failure goes to the report recorder alone; no dialog was opened for the answerer to
        // see.
        QVERIFY(answers.seen().isEmpty());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(
            reports.all().first().Description, QStringLiteral("Ошибка соединения с базой данных!"));
        QCOMPARE(reports.all().first().ExceptMessage,
            QStringLiteral("Файл базы данных \"%1\" не найден!").arg(file));
    }

    void mistypedDatabaseFileIsNotCreated_data()
    {
        QTest::addColumn<QString>("answer"); // to a creation question, were one asked
        QTest::newRow("Нет") << "Нет";
        QTest::newRow("Да") << "Да";
    }
    void mistypedDatabaseFileIsNotCreated()
    {
        // Given a configuration naming "Kadrx.db" beside a real "Kadrix.db", connecting asks
        // nothing, reports the missing file and leaves the folder without a stray database.
        if (currentBackend() != Backend::SQLite)
            QSKIP("a file of the embedded backend");
        QFETCH(QString, answer);
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
        QTemporaryDir dir;
        // The real database lies beside the configuration under a name one letter longer than the
        // configured one.
        QVERIFY(QFile::copy(db.sqlitePath(), dir.filePath(QStringLiteral("Kadrix.db"))));
        const QString cfg = dir.filePath(QStringLiteral("Kadrix.cfg"));
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file name is relative. The message expected below has it joined to the
        // configuration's folder, not to the current directory.
        f.write("[Connection]\nBackend=SQLite\nFile=Kadrx.db\n[Options]\nWatchDog=0\n");
        f.close();
        ReportRecorder reports;
        ModalAnswerer answers;
        // Both answers are queued only so that a question, were one asked, would be answered and
        // not block the test; seen() must still be empty at the end.
        answers.pressButton(answer);
        answers.pressButton(answer);
        TBaseDataTemplate module;
        module.SetArguments({ cfg });
        module.OnTerminate = [] {};
        QVERIFY(!module.Connect());
        QVERIFY(!module.Connected());
        QVERIFY(answers.seen().isEmpty());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().first().ExceptMessage,
            QStringLiteral("Файл базы данных \"%1\" не найден!")
                .arg(dir.filePath(QStringLiteral("Kadrx.db"))));
        // The exact listing, sorted by name, catches a new Kadrx.db as well as any other visible
        // file left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
            QStringList({ QStringLiteral("Kadrix.cfg"), QStringLiteral("Kadrix.db") }));
    }

    void operationsUseTheConfigurationInUse_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("rescue copy") << "copy";
        QTest::newRow("restore") << "restore";
        QTest::newRow("connection settings") << "settings";
        QTest::newRow("copy before an update") << "update";
    }
    void operationsUseTheConfigurationInUse()
    {
        // The default Kadrix.cfg names one database, the configuration given on the command
        // line another; the program works with the second, so every operation acts on it.
        QFETCH(QString, operation);
        TestDatabase defaultDb;
        TestDatabase usedDb;
        QVERIFY2(defaultDb.isValid(), qPrintable(defaultDb.error()));
        QVERIFY2(usedDb.isValid(), qPrintable(usedDb.error()));
        prepareDatabase(defaultDb);
        prepareDatabase(usedDb);
        QTemporaryDir dir;
        const QString used = dir.filePath(QStringLiteral("Отдел кадров.cfg"));
        writeConfig(defaultDb, 0);
        writeConfigFile(used, usedDb, 0);
        // Taken before the module starts and compared at the end, to show that work on the other
        // configuration leaves this file untouched.
        const QByteArray defaultBytes = fileBytes(TBaseDataTemplate::DefaultConfigFilePath());
        const QString usedCopies = backupFolder(usedDb, used);
        const QString defaultCopies
            = backupFolder(defaultDb, TBaseDataTemplate::DefaultConfigFilePath());
        // On a server backend this folder lies beside the program's own configuration and can
        // outlive a run; old copies there would upset the checks that it is empty.
        QDir(defaultCopies).removeRecursively();

        ReportRecorder reports;
        TUpdatingModule module;
        module.SetArguments({ used });
        module.OnTerminate = [] {};
        ModalAnswerer answers;
        if (operation == QLatin1String("update")) {
            // The script is named after the version the database has now, not the one it is going
            // to: with KadrixDbVersion at 7 it would be Update_7.sql, leading to 8. The folder is
            // deleted at the end of this block, after Connect() has used it.
            QTemporaryDir scripts;
            QFile script(QDir(scripts.path())
                             .filePath(QStringLiteral("Update_%1.sql").arg(KadrixDbVersion)));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("CREATE TABLE extra (id INT);\n");
            script.close();
            module.ScriptFolder = scripts.path();
            // Answers are used in the order they are queued, and must be queued before Connect(),
            // which does not return until its dialogs are closed.
            answers.pressButton(QStringLiteral("Да")); // update now
            answers.pressButton(QStringLiteral("Да")); // with a rescue copy first
            answers.press(QMessageBox::Ok); // the copy is made
            QVERIFY(module.Connect());
            QVERIFY(answers.waitDone());
            QCOMPARE(answers.unexpectedCount(), 0);
            // One copy beside the database in use and none beside the default one shows which
            // configuration the update worked from.
            QCOMPARE(copiesIn(usedCopies).size(), 1);
            QVERIFY(copiesIn(defaultCopies).isEmpty());
            module.Disconnect();
            QCOMPARE(reports.count(), 0);
            return;
        }
        QVERIFY(module.Connect());
        QCOMPARE(module.ConfigFileInUse(), used);
        QVERIFY(module.RescueCopyEnabled());

        if (operation == QLatin1String("copy")) {
            module.Disconnect();
            // Queued ahead of the call, because the message box opens inside it.
            answers.press(QMessageBox::Ok);
            module.CreateRescueCopy();
            QVERIFY(answers.waitDone());
            QCOMPARE(copiesIn(usedCopies).size(), 1);
            QVERIFY(copiesIn(defaultCopies).isEmpty());
        } else if (operation == QLatin1String("restore")) {
            module.Disconnect();
            answers.press(QMessageBox::Ok);
            CreateDbRescueCopy(used);
            QVERIFY(answers.waitDone());
            const QStringList copies = copiesIn(usedCopies);
            QCOMPARE(copies.size(), 1);
            // Both databases get a second post after the copy was made. Restoring must bring the
            // used one back to 1 and leave the default one at 2; had the wrong one been restored,
            // the counts would be swapped. Each temporary connection ends with its statement, so
            // neither is open during the restore.
            OpenConnection(usedDb)->Execute(
                QStringLiteral("INSERT INTO posts VALUES (2, 'Сварщик')"));
            OpenConnection(defaultDb)->Execute(
                QStringLiteral("INSERT INTO posts VALUES (2, 'Токарь')"));
            // The file dialog comes first and the closing message second, so the answers are
            // queued in that order.
            chooseFile(answers, QDir(usedCopies).filePath(copies.first()));
            answers.press(QMessageBox::Ok);
            module.RestoreRescueCopy();
            QVERIFY(answers.waitDone());
            QCOMPARE(postCount(usedDb), 1);
            QCOMPARE(postCount(defaultDb), 2);
        } else {
            answers.enqueue([](QWidget *dialog) {
                auto *watchDog = dialog->findChild<QSpinBox *>(QStringLiteral("seWatchDog"));
                if (!watchDog) {
                    qWarning("no watchdog field");
                    dialog->close();
                    return;
                }
                watchDog->setFocus();
                // With the old value selected, typing replaces it; otherwise 750 would be joined
                // to the 0 already there.
                watchDog->selectAll();
                QTest::keyClicks(watchDog, QStringLiteral("750"));
                // Return in the field is what confirms the dialog; no button is pressed.
                QTest::keyClick(watchDog, Qt::Key_Return);
            });
            QVERIFY(module.EditConnectionParams());
            QVERIFY(answers.waitDone());
            QVERIFY(fileBytes(used).contains("WatchDog=750"));
            // The next connect reads what was saved.
            module.Disconnect();
            QVERIFY(module.Connect());
            QCOMPARE(module.Options().WatchDog, 750);
        }
        QCOMPARE(answers.unexpectedCount(), 0);
        // Holds for the copy, the restore and the settings alike: the default configuration is
        // byte for byte what it was.
        QCOMPARE(fileBytes(TBaseDataTemplate::DefaultConfigFilePath()), defaultBytes);
        QCOMPARE(reports.count(), 0);
        module.Disconnect();
    }

    void awkwardPathsConnectAndStayConnected_data()
    {
        // A folder holding the configuration file and, on SQLite, the database file.
        QTest::addColumn<QString>("folder");
        // A semicolon separates the items of a configuration string, so an unquoted path would be
        // cut here.
        QTest::newRow("semicolon") << "кадры;архив";
        QTest::newRow("two semicolons") << "a;;b";
        QTest::newRow("double quotes") << "\"Главный\" офис";
        QTest::newRow("leading single quote") << "'отдел";
        // Trimming the path's parts would lead to a different folder, one that does not exist.
        QTest::newRow("spaces") << " Отдел кадров ";
        // Taken apart at its semicolons, this name would yield a watchdog option of 7; the test
        // expects the 0 from the file.
        QTest::newRow("option item inside") << "x;*WatchDog=7;y";
        QTest::newRow("option name inside") << "*watchdog=5";
        QTest::newRow("all together") << "Отдел; \"Главный\" 'офис' ;";
    }
    void awkwardPathsConnectAndStayConnected()
    {
        QFETCH(QString, folder);
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(folder));
        const QString place = QDir(dir.path()).filePath(folder);
        const QString cfg = QDir(place).filePath(QStringLiteral("Kadrix.cfg"));
        // The file name brings its own space, semicolon and single quotes, so on SQLite even the
        // plainer folder rows go through quoting.
        const QString file = QDir(place).filePath(QStringLiteral("База ;'1'.db"));
        if (db.backend() == Backend::SQLite) {
            QVERIFY(QFile::copy(db.sqlitePath(), file));
            QFile f(cfg);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Relative to the configuration's folder: the library gives the full path.
            f.write(QStringLiteral("[Connection]\nBackend=SQLite\nFile=База ;'1'.db\n"
                                   "[Options]\nWatchDog=0\n")
                        .toUtf8());
        } else {
            writeConfigFile(cfg, db, 0);
        }
        ReportRecorder reports;
        ModalAnswerer answers;
        TBaseDataTemplate module;
        module.SetArguments({ cfg });
        bool terminated = false;
        module.OnTerminate = [&] { terminated = true; };
        QVERIFY(module.Connect());
        QCOMPARE(module.ConfigFileInUse(), cfg);
        QCOMPARE(module.Options().WatchDog, 0);
        TKQuery posts;
        posts.setObjectName(QStringLiteral("posts"));
        posts.SetSQL(QStringLiteral("SELECT * FROM posts"));
        // The dataset is opened through the module, not given a connection by hand; the check
        // after the probe can then tell whether it still shares the module's.
        QVERIFY(module.OpenDataSet(&posts, false, 0));

        // The watchdog's probe finds the connection healthy: no reconnect, nothing shown.
        module.CheckConnection(1);
        QVERIFY(module.Connected());
        QVERIFY(!terminated);
        QVERIFY(answers.seen().isEmpty());
        QCOMPARE(reports.count(), 0);
        QCOMPARE(posts.Connection(), module.Connection());
        QVERIFY(posts.Active());
        // Reading again from the database proves that the connection works, which the Active flag
        // alone would not.
        posts.Requery();
        QCOMPARE(posts.RecordCount(), 1);
        if (db.backend() == Backend::SQLite) {
            // The path must come back unchanged both from the open connection and from the
            // configuration string, so quoting and unquoting cancel out.
            QCOMPARE(module.Connection()->DefaultDatabase(), file);
            QCOMPARE(
                KConnOptions::ReadItem(module.ConfigString(), QStringLiteral("DATA SOURCE")), file);
        }
        module.Disconnect();
    }

    void failedOpenIsReported()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        writeConfig(db, 0);
        QFile f(TBaseDataTemplate::DefaultConfigFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Replaces the configuration written above. The test database serves only to tell the
        // backend, and the target lies in a folder that does not exist.
        f.write(db.backend() == Backend::SQLite
                ? "[Connection]\nBackend=SQLite\nFile=/no/such/folder/x.db\n"
                : "[Connection]\nBackend=PostgreSQL\nHost=/no/such/socket\nDatabase=x\n");
        f.close();
        ReportRecorder reports;
        TBaseDataTemplate module;
        module.SetArguments({});
        QVERIFY(!module.Connect());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(
            reports.all().first().Description, QStringLiteral("Ошибка соединения с базой данных!"));
        QVERIFY(!module.Connected());
    }

    void watchDogRebuildsALostConnection()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
        // The interval is in milliseconds, short enough for the loss to be noticed well before the
        // database returns.
        writeConfig(db, 100);
        MainWindow main;
        ReportRecorder reports;
        TBaseDataTemplate module;
        module.SetArguments({});
        bool terminated = false;
        module.OnTerminate = [&] { terminated = true; };
        QVERIFY(module.Connect());
        QVERIFY(module.WatchDog()->isActive());
        QCOMPARE(module.WatchDog()->interval(), 100);

        TKQuery posts;
        posts.setObjectName(QStringLiteral("posts"));
        posts.SetSQL(QStringLiteral("SELECT * FROM posts"));
        QVERIFY(module.OpenDataSet(&posts, false, 0));
        QCOMPARE(posts.RecordCount(), 1);

        // Lose the database; bring it back 1.5 s later, from inside the reconnect loop.
        const QString moved = db.sqlitePath() + QStringLiteral(".away");
        if (db.backend() == Backend::SQLite) {
            QVERIFY(QFile::rename(db.sqlitePath(), moved));
        } else {
            // New connections are refused first and the existing ones ended second. In the reverse
            // order the module could reconnect between the two statements and the loss would go
            // unnoticed.
            QCOMPARE(TestDatabase::pgAdminExec(
                         QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false")
                             .arg(db.databaseName())),
                QString());
            QCOMPARE(TestDatabase::pgAdminExec(
                         QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                        "WHERE datname = '%1'")
                             .arg(db.databaseName())),
                QString());
        }
        bool sawWaitWindow = false;
        QString waitText;
        // The state of the wait window is recorded before the database is brought back, while
        // reconnecting can't yet succeed. The callback refers to locals of this test, which stay
        // alive because the waits below run the event loop until it has fired.
        QTimer::singleShot(1500, [&] {
            sawWaitWindow = waitWindowVisible();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *wait = qobject_cast<TFormWait *>(w))
                    waitText = wait->text();
            if (db.backend() == Backend::SQLite)
                QFile::rename(moved, db.sqlitePath());
            else
                TestDatabase::pgAdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true")
                                              .arg(db.databaseName()));
        });
        // Waiting here runs the event loop, which both the watchdog's timer and the single shot
        // need in order to fire.
        QTRY_VERIFY_WITH_TIMEOUT(sawWaitWindow, 10000);
        QVERIFY(
            waitText.startsWith(QStringLiteral("Восстановление соединения с базой данных...\n\n")));
        // Both conditions are needed: the connection may be back a moment before the window is
        // hidden.
        QTRY_VERIFY_WITH_TIMEOUT(module.Connected() && !waitWindowVisible(), 10000);
        QVERIFY(!terminated);
        QVERIFY(IsNotWait());
        QCOMPARE(main.bar->panelText(0).left(4), QStringLiteral("Db: "));

        // The dataset that was open works again: it re-reads and posts.
        QCOMPARE(posts.Connection(), module.Connection());
        posts.Requery();
        QCOMPARE(posts.RecordCount(), 1);
        posts.Edit();
        posts.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Бригадир"));
        posts.Post();
        // Reads the name through a separate connection, so the value comes from the database and
        // not from the dataset's own memory.
        auto check = OpenConnection(db);
        TKQuery q;
        q.SetConnection(check.get());
        q.SetSQL(QStringLiteral("SELECT name FROM posts WHERE id = 1"));
        q.Open();
        QCOMPARE(q.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Бригадир"));
        // Tried repeatedly, as the timer need not be running again at the very moment the
        // connection is back.
        QTRY_VERIFY(module.WatchDog()->isActive());
        module.Disconnect();
    }

    // Given another workstation holding an exclusive lock, the watchdog's probes give up at
    // once and count the database as connected: no reconnect window, the connection is the same
    // one (its temporary table is still there) and nothing is reported.
    void lockedDatabaseIsBusyNotLost()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
        writeConfig(db, 50);
        MainWindow main;
        ReportRecorder reports;
        TBaseDataTemplate module;
        module.SetArguments({});
        bool terminated = false;
        module.OnTerminate = [&] { terminated = true; };
        QVERIFY(module.Connect());
        TKConnection *c = module.Connection();
        // A temporary table disappears with its session, so it serves as a mark: it can be found
        // later only if the session was not replaced.
        c->Execute(QStringLiteral("CREATE TEMPORARY TABLE only_here (x INT)"));

        auto other = OpenConnection(db);
        if (db.backend() == Backend::SQLite) {
            other->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
        } else {
            other->Execute(QStringLiteral("BEGIN"));
            // On PostgreSQL this mode conflicts even with a plain SELECT on the table, but the
            // rest of the database stays available.
            other->Execute(QStringLiteral("LOCK TABLE version IN ACCESS EXCLUSIVE MODE"));
        }
        // Should the program wait for the lock after all, the lock goes after a while, so that
        // the test ends (and fails) rather than hangs.
        bool released = false;
        // Called by the test or by the timer, whichever comes first; the flag keeps the rollback
        // from running a second time with no transaction open.
        const auto release = [&] {
            if (!released)
                other->Execute(QStringLiteral("ROLLBACK"));
            released = true;
        };
        // The connection is the timer's context object: if the test ends within five seconds, the
        // destroyed connection cancels the call.
        QTimer::singleShot(5000, other.get(), release);

        int waitWindows = 0;
        // Counting show events catches a window that appears and is gone again between two checks,
        // which waitWindowVisible() would miss. The watcher starts after Connect(), so windows
        // shown while connecting are not counted.
        ShowWatcher shows([&waitWindows](QObject *o) {
            if (qobject_cast<TFormWait *>(o))
                ++waitWindows;
        });
        module.CheckConnection(300);
        // and the timer's own ticks
        QTest::qWait(300);
        QVERIFY(module.Connected());
        QCOMPARE(waitWindows, 0);
        QVERIFY(IsNotWait());
        QVERIFY(!terminated);
        QCOMPARE(reports.count(), 0);
        QVERIFY(module.WatchDog()->isActive());

        // The lock must go before the query below, since on SQLite it covers the whole file.
        release();
        TKQuery q;
        q.SetConnection(c);
        q.SetSQL(QStringLiteral("SELECT count(*) FROM only_here"));
        q.SetProgressive(false); // a temporary table is seen by its own session only
        q.Open();
        // The count is 0 because nothing was inserted; what matters is that the table is found at
        // all.
        QCOMPARE(q.Field(0)->AsInteger(), 0);
        // The same pointer alone would prove little, as one object could have been closed and
        // opened again; together with the surviving table it shows an unbroken session.
        QCOMPARE(c, module.Connection());
        module.Disconnect();
    }

    // Given a reservation left by an earlier run of this workstation (killed while inserting)
    // and a fresh one of another workstation, signing in releases the first and keeps the
    // second.
    void signInReleasesReservationsOfAnEarlierRun()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
        writeConfig(db, 0);
        {
            // The block closes this connection before the module signs in.
            auto c = OpenConnection(db);
            // The workstation is this one but the session is a foreign name, as if left by a run
            // that ended without tidying up.
            c->Execute(QStringLiteral("INSERT INTO ss_blockids VALUES ('posts', 2, "
                                      "CURRENT_TIMESTAMP, ?, 'killed-run')"),
                30, { ReservationWorkstation() });
            // Both rows carry the current time, so age can't be what tells them apart; the
            // workstation has to.
            c->Execute(QStringLiteral("INSERT INTO ss_blockids VALUES ('posts', 3, "
                                      "CURRENT_TIMESTAMP, 'other-host/hr', 'live-run')"));
        }
        MainWindow main;
        ReportRecorder reports;
        TBaseDataTemplate module;
        module.SetArguments({});
        QVERIFY(module.Connect());
        QCOMPARE(reports.count(), 0);
        TKQuery q;
        q.SetConnection(module.Connection());
        q.SetSQL(QStringLiteral("SELECT id FROM ss_blockids ORDER BY id"));
        q.Open();
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(q.Field(0)->AsInteger(), 3);
        // Id 1 is in the table and 3 is still reserved, so 2 is free only because the old
        // reservation was released; otherwise the answer would have to differ.
        QCOMPARE(module.GetNewId(QStringLiteral("posts"), QStringLiteral("id")), 2);
        q.Close();
        // and the module keeps renewing its own while it runs
        auto *renewal = module.findChild<QTimer *>(QStringLiteral("ReservationRenewal"));
        // The pointer is tested first, so a missing timer fails the check instead of being
        // dereferenced.
        QVERIFY(renewal && renewal->isActive());
        // The constant is in minutes and the timer counts milliseconds: 5 minutes would be 300000.
        QCOMPARE(renewal->interval(), kReservationRenewMinutes * 60 * 1000);
        module.Disconnect();
    }

    void postErrorIsReportedAndKeepsTheEdit()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
        writeConfig(db, 0);
        ReportRecorder reports;
        TBaseDataTemplate module;
        module.SetArguments({});
        QVERIFY(module.Connect());
        TKQuery posts;
        posts.setObjectName(QStringLiteral("posts"));
        posts.SetSQL(QStringLiteral("SELECT * FROM posts"));
        QVERIFY(module.OpenDataSet(&posts, false, 0));
        auto other = OpenConnection(db);
        // Changes the row after the dataset has read it, so the values the dataset remembers no
        // longer match the database when it posts.
        other->Execute(QStringLiteral("UPDATE posts SET name = 'Слесарь' WHERE id = 1"));
        posts.Edit();
        posts.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Токарь"));
        // The error is reported before EAbort leaves Post(); the exception then only stops the
        // caller, and the count below shows there was no second report.
        QVERIFY_THROWS_EXCEPTION(EAbort, posts.Post());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().first().Description,
            QStringLiteral("Ошибка сохранения изменений в базе данных: объект 'posts'!"));
        // A failed post leaves the dataset in edit mode with the typed value, so the user's entry
        // is not lost and can be corrected or cancelled.
        QCOMPARE(posts.State(), TDataSetState::dsEdit);
        QCOMPARE(posts.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Токарь"));
        // Leaves edit mode, so the dataset is not destroyed with an unsaved change.
        posts.Cancel();
    }
};

// Supplies the program's main function for this class. The moc output is included after it because
// a class with Q_OBJECT defined in a source file needs its generated code in the same unit.
KADRIX_DB_TEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
