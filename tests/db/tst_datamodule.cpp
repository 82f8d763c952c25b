// The data module: configuration options, connect and disconnect, the watchdog's reconnection.
#include "BaseDataTemplate.h"
#include "DbTestKit.h"
#include "FormWait.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "KField.h"
#include "KStatusBar.h"
#include "AppHelpers.h"
#include "TestSupport.h"

#include <QFile>
#include <QMainWindow>
#include <QTimer>
#include <functional>

using namespace KTest;

namespace {

// Kadrix.cfg of the program folder pointing at the test database.
void writeConfig(const TestDatabase &db, int watchDog)
{
    QFile f(TBaseDataTemplate::DefaultConfigFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString text = QStringLiteral("[Connection]\n");
    if (db.backend() == Backend::SQLite) {
        text += QStringLiteral("Backend=SQLite\nFile=%1\n").arg(db.sqlitePath());
    } else {
        const QString ci = db.pgConnInfo();
        auto value = [&](const QString &key) {
            for (const QString &item : ci.split(u' ', Qt::SkipEmptyParts))
                if (item.section(u'=', 0, 0) == key)
                    return item.section(u'=', 1);
            return QString();
        };
        text += QStringLiteral("Backend=PostgreSQL\nHost=%1\nPort=%2\nDatabase=%3\nUser=%4\n")
                    .arg(value(QStringLiteral("host")), value(QStringLiteral("port")),
                         value(QStringLiteral("dbname")), value(QStringLiteral("user")));
    }
    text += QStringLiteral("[Options]\nWatchDog=%1\n").arg(watchDog);
    f.write(text.toUtf8());
}

// A database at the program's version with one small table.
void prepareDatabase(const TestDatabase &db)
{
    auto c = OpenConnection(db);
    c->Execute(QStringLiteral("CREATE TABLE version (version INT NOT NULL PRIMARY KEY)"));
    c->Execute(QStringLiteral("INSERT INTO version VALUES (%1)").arg(KadrixDbVersion));
    c->Execute(QStringLiteral("CREATE TABLE posts (id INTEGER NOT NULL PRIMARY KEY, "
                              "name VARCHAR(50))"));
    c->Execute(QStringLiteral("INSERT INTO posts VALUES (1, 'Мастер')"));
    c->Execute(QStringLiteral("CREATE TABLE ss_blockids (name VARCHAR(64) NOT NULL, id INTEGER "
                              "NOT NULL, reserved_at TIMESTAMP, workstation VARCHAR(128), "
                              "session VARCHAR(64), PRIMARY KEY (name, id))"));
}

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
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            m_shown(o);
        return false;
    }

private:
    std::function<void(QObject *)> m_shown;
};

struct MainWindow
{
    QMainWindow window;
    TKStatusBar *bar = new TKStatusBar;
    MainWindow()
    {
        bar->setObjectName(QStringLiteral("StatusBar"));
        bar->addPanel(160, QStringLiteral("Not connected"));
        bar->addPanel(0);
        bar->setTag(1);
        window.setStatusBar(bar);
        SetMainForm(&window);
    }
    ~MainWindow() { SetMainForm(nullptr); }
};

} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qputenv("KADRIX_LIBRARY_FOLDER", KADRIX_TEST_LIBRARY_FOLDER);
    }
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
        QTest::newRow("not numbers")
            << "Provider=SQLite;*upper_enabled=yes;*WATCHDOG=often" << "'yyyy-mm-dd'" << false
            << 1000 << "Provider=SQLite";
        QTest::newRow("zero and spaces kept")
            << " Provider=SQLite ;;*Upper_Enabled=0; Data Source = b.db " << "'yyyy-mm-dd'"
            << false << 1000 << " Provider=SQLite ; Data Source = b.db ";
        QTest::newRow("date format cut at 32")
            << "*Date_Format='dd.mm.yyyy' 0123456789012345678901234567" << "'dd.mm.yyyy' 0123456789012345678"
            << false << 1000 << "";
        QTest::newRow("value after the first =")
            << "*Date_Format=a=b;*WatchDog= 250 " << "a=b" << false << 250 << "";
    }
    void optionItems()
    {
        QFETCH(QString, config);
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
        QCOMPARE(KConnOptions::BuildConfigString(QStringLiteral(" Provider=SQLite "), o),
                 QStringLiteral("Provider=SQLite;*Date_Format='dd.mm.yyyy';*Upper_Enabled=1;"
                                "*WatchDog=500"));
        QCOMPARE(KConnOptions::BuildConfigString(QStringLiteral("A=1;"), {}),
                 QStringLiteral("A=1;*Date_Format='yyyy-mm-dd';*Upper_Enabled=0;*WatchDog=1000"));
        QCOMPARE(KConnOptions::BuildConfigString(QString(), {}).left(13),
                 QStringLiteral("*Date_Format="));
    }

    void itemsAndLoginPrompt_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("user, persist false") << "User ID = kadr ;Persist Security Info=False"
                                             << "kadr" << true;
        QTest::newRow("only leading = removed") << "User ID= ==kadr" << "==kadr" << false;
        QTest::newRow("user, persist FALSE") << "USER ID=k;persist security info=FALSE" << "k"
                                             << true;
        QTest::newRow("user, persist true") << "User ID=k;Persist Security Info=True" << "k"
                                            << false;
        QTest::newRow("user, no persist item") << "User ID=k" << "k" << false;
        QTest::newRow("no user") << "Persist Security Info=False" << "" << false;
    }
    void itemsAndLoginPrompt()
    {
        QFETCH(QString, config);
        QTEST(KConnOptions::ReadItem(config, QStringLiteral("USER ID")), "user");
        QTEST(KConnOptions::NeedsLoginPrompt(config), "prompt");
    }

    void configFileFromTheCommandLine()
    {
        QTemporaryDir dir;
        const QString own = dir.filePath(QStringLiteral("other.cfg"));
        QFile f(own);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(TBaseDataTemplate::ConfigFilePath({ QStringLiteral("/no/such/file.cfg"), own }),
                 own);
        QCOMPARE(TBaseDataTemplate::ConfigFilePath({ QStringLiteral("/no/such/file.cfg") }),
                 TBaseDataTemplate::DefaultConfigFilePath());
        QVERIFY(TBaseDataTemplate::DefaultConfigFilePath().endsWith(QStringLiteral("/Kadrix.cfg")));
    }

    void connectShowsTheDatabaseAndDisconnectClearsIt()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
        writeConfig(db, 0);
        MainWindow main;
        ReportRecorder reports;
        TBaseDataTemplate module;
        module.SetArguments({});
        QVERIFY(module.Connect());
        QVERIFY(module.DataReady());
        QVERIFY(module.Connected());
        QCOMPARE(reports.count(), 0);
        const QString expected = db.backend() == Backend::SQLite ? db.sqlitePath()
                                                                 : db.databaseName();
        QCOMPARE(main.bar->panelText(0), QStringLiteral("Db: ") + expected);
        QVERIFY(!module.WatchDog()->isActive());
        module.Disconnect();
        QVERIFY(!module.Connected());
        QCOMPARE(main.bar->panelText(0), QStringLiteral("Not connected"));
    }

    void missingConfigurationIsCreatedForTheDefaultPath()
    {
        // No Kadrix.cfg: the connection library writes the default one (the demo database).
        QVERIFY(!QFile::exists(TBaseDataTemplate::DefaultConfigFilePath()));
        ReportRecorder reports;
        ModalAnswerer answers;
        answers.pressButton(QStringLiteral("Нет")); // no creation script for the new file
        answers.pressButton(QStringLiteral("Нет")); // and do not go on without it
        TBaseDataTemplate module;
        module.SetArguments({});
        module.OnTerminate = [] {};
        QVERIFY(!module.Connect());
        QVERIFY(QFile::exists(TBaseDataTemplate::DefaultConfigFilePath()));
        QVERIFY(module.ConfigString().contains(QStringLiteral("Kadrix.db")));
        QVERIFY(!module.DataReady());
    }

    void failedOpenIsReported()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        writeConfig(db, 0);
        QFile f(TBaseDataTemplate::DefaultConfigFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(db.backend() == Backend::SQLite
                    ? "[Connection]\nBackend=SQLite\nFile=/no/such/folder/x.db\n"
                    : "[Connection]\nBackend=PostgreSQL\nHost=/no/such/socket\nDatabase=x\n");
        f.close();
        ReportRecorder reports;
        TBaseDataTemplate module;
        module.SetArguments({});
        QVERIFY(!module.Connect());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().first().Description,
                 QStringLiteral("Ошибка соединения с базой данных!"));
        QVERIFY(!module.Connected());
    }

    void watchDogRebuildsALostConnection()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        prepareDatabase(db);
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
        QTRY_VERIFY_WITH_TIMEOUT(sawWaitWindow, 10000);
        QVERIFY(waitText.startsWith(QStringLiteral("Восстановление соединения с базой данных...\n\n")));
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
        auto check = OpenConnection(db);
        TKQuery q;
        q.SetConnection(check.get());
        q.SetSQL(QStringLiteral("SELECT name FROM posts WHERE id = 1"));
        q.Open();
        QCOMPARE(q.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Бригадир"));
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
        c->Execute(QStringLiteral("CREATE TEMPORARY TABLE only_here (x INT)"));

        auto other = OpenConnection(db);
        if (db.backend() == Backend::SQLite) {
            other->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
        } else {
            other->Execute(QStringLiteral("BEGIN"));
            other->Execute(QStringLiteral("LOCK TABLE version IN ACCESS EXCLUSIVE MODE"));
        }
        // Should the program wait for the lock after all, the lock goes after a while, so that
        // the test ends (and fails) rather than hangs.
        bool released = false;
        const auto release = [&] {
            if (!released)
                other->Execute(QStringLiteral("ROLLBACK"));
            released = true;
        };
        QTimer::singleShot(5000, other.get(), release);

        int waitWindows = 0;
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

        release();
        TKQuery q;
        q.SetConnection(c);
        q.SetSQL(QStringLiteral("SELECT count(*) FROM only_here"));
        q.Open();
        QCOMPARE(q.Field(0)->AsInteger(), 0);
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
            auto c = OpenConnection(db);
            c->Execute(QStringLiteral("INSERT INTO ss_blockids VALUES ('posts', 2, "
                                      "CURRENT_TIMESTAMP, ?, 'killed-run')"),
                30, { ReservationWorkstation() });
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
        QCOMPARE(module.GetNewId(QStringLiteral("posts"), QStringLiteral("id")), 2);
        q.Close();
        // and the module keeps renewing its own while it runs
        auto *renewal = module.findChild<QTimer *>(QStringLiteral("ReservationRenewal"));
        QVERIFY(renewal && renewal->isActive());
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
        other->Execute(QStringLiteral("UPDATE posts SET name = 'Слесарь' WHERE id = 1"));
        posts.Edit();
        posts.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Токарь"));
        QVERIFY_THROWS_EXCEPTION(EAbort, posts.Post());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().first().Description,
                 QStringLiteral("Ошибка сохранения изменений в базе данных: объект 'posts'!"));
        QCOMPARE(posts.State(), TDataSetState::dsEdit);
        QCOMPARE(posts.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Токарь"));
        posts.Cancel();
    }
};

KADRIX_DB_TEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
