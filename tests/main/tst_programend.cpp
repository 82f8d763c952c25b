// Where the program must end by itself: a cancelled or refused sign-in (seen on the real
// executable, the sign-in played by a preloaded test library), and a lost connection that the
// reconnect cannot rebuild. The wait of the reconnect neither spins nor shows a time zone.
#include "AppHelpers.h"
#include "BaseData.h"
#include "DbTestKit.h"
#include "DemoData.h"
#include "FormChPwd.h"
#include "FormLogin.h"
#include "FormMain.h"
#include "FormWait.h"
#include "KConnection.h"
#include "ModalAnswerer.h"
#include "Registers.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

using namespace KTest;

namespace {

void createDemoDatabase(const TestDatabase &db)
{
    auto c = OpenConnection(db);
    TDemoDataOptions options;
    options.Employees = 5;
    options.ScriptFolder
        = QFileInfo(InstalledScript(*c, QStringLiteral("CreateDb.sql"))).absolutePath();
    CreateDemoDatabase(c.get(), options);
}

// Kadrix.cfg for the test's database (no watchdog of its own) and quick password hashes.
void writeProgramFiles(const QString &folder, const TestDatabase &db)
{
    QFile cfg(folder + QStringLiteral("/Kadrix.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(db.configSection().toUtf8());
    cfg.write("[Options]\nWatchDog=0\n");
    cfg.close();
    QFile ini(folder + QStringLiteral("/kadrix.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Passwords]\nHashOpsLimit=1\nHashMemLimit=8192\n");
}

void typeInto(QLineEdit *edit, const QString &text)
{
    QApplication::setActiveWindow(edit->window());
    edit->setFocus(Qt::TabFocusReason);
    edit->clear();
    ModalAnswerer::typeText(edit, text);
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TestProgramEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("KADRIX_LIBRARY_FOLDER", KADRIX_TEST_LIBRARY_FOLDER); }

    // Given the real program on a database with the demo admin (initial password), when the
    // person at the sign-in dialog gives up or fails, the process ends with the failure code.
    void signInNotDoneEndsTheProcess_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("Escape at the login") << QStringLiteral("<Escape>") << QStringList();
        QTest::newRow("Escape at the password")
            << QStringLiteral("admin|<Escape>") << QStringList();
        QTest::newRow("three wrong passwords")
            << QStringLiteral("admin|nope1|nope2|nope3")
            << QStringList { QStringLiteral("Пароль доступа неверен!"),
                   QStringLiteral("Пароль доступа неверен!"),
                   QStringLiteral("Пароль доступа неверен! Доступ в систему запрещен.") };
    }
    void signInNotDoneEndsTheProcess()
    {
        QFETCH(QString, keys);
        QFETCH(QStringList, boxes);
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        createDemoDatabase(db);
        QTemporaryDir program, runtime;
        QVERIFY(program.isValid() && runtime.isValid());
        QFile::setPermissions(
            runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeProgramFiles(program.path(), db);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KADRIX_PROGRAM_FOLDER"), program.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), program.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("TMPDIR"), runtime.path());
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KADRIX_SIGNIN_DRIVER));
        env.insert(QStringLiteral("KADRIX_SIGNIN_KEYS"), keys);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KADRIX_EXECUTABLE), {});
        QVERIFY(process.waitForStarted(10000));
        const bool ended = process.waitForFinished(30000);
        if (!ended) {
            process.kill();
            process.waitForFinished(10000);
        }
        const QStringList output = QString::fromUtf8(process.readAllStandardOutput())
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(ended, qPrintable(QStringLiteral("still running after: ") + output.join(u';')));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), ExitCodeTerminated);

        QStringList expected { QStringLiteral("dialog: FormLogin") };
        for (const QString &box : boxes)
            expected << QStringLiteral("box: ") + box;
        QCOMPARE(output, expected);
    }

    // Given a signed-in program whose database has gone, when the reconnect runs out of
    // attempts, its box says so and the event loop ends with the failure code, although the
    // busy counter is held; meanwhile the wait window shows the elapsed time as a plain duration
    // and the waiting between attempts leaves the processor idle.
    void reconnectGivingUpEndsTheProgram()
    {
        TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        createDemoDatabase(db);
        writeProgramFiles(GetProgramFolder(), db);

        TFormPtr<TFormMain> main = MakeForm<TFormMain>();
        RegisterPersonnelRegisters(*main);
        TBaseData data;
        data.SetArguments({});
        ModalAnswerer answers;
        answers.enqueue([](QWidget *modal) {
            auto *login = qobject_cast<TFormLogin *>(modal);
            QVERIFY(login);
            QTimer::singleShot(0, login, [login] {
                typeInto(login->NameEdit, QStringLiteral("admin"));
                QTest::keyClick(login->NameEdit, Qt::Key_Return);
                typeInto(login->PwdEdit, QStringLiteral("50827364"));
                QTest::keyClick(login->PwdEdit, Qt::Key_Return);
            });
        });
        answers.press(QMessageBox::Ok); // the initial password must be changed
        answers.enqueue([](QWidget *modal) {
            auto *change = qobject_cast<TFormChPwd *>(modal);
            QVERIFY(change);
            QTimer::singleShot(0, change, [change] {
                typeInto(change->NewPwdEdit, QStringLiteral("Tk4rWq9zM"));
                typeInto(change->CnfPwdEdit, QStringLiteral("Tk4rWq9zM"));
                change->OkBtn->click();
            });
        });
        answers.press(QMessageBox::Ok); // the password was changed
        main->show();
        QTRY_VERIFY_WITH_TIMEOUT(data.Ready(), 30000);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        answers.clearSeen();

        // The database goes away under the open connection.
        const QString gone = db.databaseName() + QStringLiteral("_gone");
        if (db.backend() == Backend::SQLite) {
            QVERIFY(QFile::rename(db.sqlitePath(), db.sqlitePath() + QStringLiteral(".gone")));
        } else {
            QCOMPARE(TestDatabase::pgAdminExec(
                         QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                        "WHERE datname='%1'")
                             .arg(db.databaseName())),
                QString());
            // The ended sessions may take a moment to leave the database.
            QString renamed = QStringLiteral("not tried");
            for (int i = 0; i < 100 && !renamed.isEmpty(); ++i) {
                renamed = TestDatabase::pgAdminExec(
                    QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(db.databaseName(), gone));
                if (!renamed.isEmpty())
                    QTest::qWait(50);
            }
            QCOMPARE(renamed, QString());
        }

        answers.press(QMessageBox::Ok);
        QStringList waitTexts;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&waitTexts] {
            if (TFormWait *w = WaitForm(); w && !waitTexts.contains(w->text()))
                waitTexts << w->text();
        });
        watcher.start(50);
        // Only there so that a refused end cannot hang the test.
        QTimer safety;
        safety.setSingleShot(true);
        connect(&safety, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        safety.start(60000);

        double cpu = 0;
        qint64 wall = 0;
        QTimer::singleShot(0, &data, [&] {
            QElapsedTimer clock;
            clock.start();
            const double before = processCpuSeconds();
            data.Reconnect(data.Connection(), 2);
            cpu = processCpuSeconds() - before;
            wall = clock.elapsed();
        });
        const int code = QCoreApplication::exec();
        safety.stop();
        watcher.stop();

        if (db.backend() == Backend::SQLite)
            QFile::rename(db.sqlitePath() + QStringLiteral(".gone"), db.sqlitePath());
        else
            TestDatabase::pgAdminExec(
                QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(gone, db.databaseName()));

        QCOMPARE(code, ExitCodeTerminated);
        QVERIFY(!data.Connected());
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().text,
            QStringLiteral("Не удалось восстановить подключение к базе данных за отведенное "
                           "время!\nПрограмма будет закрыта."));

        const QString text = QStringLiteral("Восстановление соединения с базой данных...");
        const QRegularExpression withTime(
            QRegularExpression::escape(text) + QStringLiteral("\n\n00:00:0[0-9]"));
        QVERIFY2(!waitTexts.isEmpty(), "no wait window was seen");
        QStringList timed;
        for (const QString &t : std::as_const(waitTexts)) {
            if (t != text)
                timed << t;
        }
        QVERIFY2(!timed.isEmpty(), qPrintable(waitTexts.join(u'|')));
        for (const QString &t : std::as_const(timed))
            QVERIFY2(withTime.match(t).hasMatch() && withTime.match(t).capturedLength() == t.size(),
                qPrintable(t));

        // Two waits of a second each: a busy loop would have used about as much processor time.
        QVERIFY2(wall >= 2000, qPrintable(QString::number(wall)));
        QVERIFY2(cpu < 0.4 * double(wall) / 1000.0,
            qPrintable(QStringLiteral("%1 s of processor time in %2 ms").arg(cpu).arg(wall)));
    }
};

KADRIX_DB_TEST_MAIN(TestProgramEnd)
#include "tst_programend.moc"
