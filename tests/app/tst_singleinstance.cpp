// The single-instance guard between two processes: this test program starts itself again as
// the later copy (or as a copy that crashes while it holds the instance).
#include "AppHelpers.h"
#include "ModalAnswerer.h"
#include "SingleInstance.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Mode words for argv[1]. runCopy passes one of them to the new process, and main compares against
// both before it decides between the child role and the test run.
const char kSecondCopy[] = "--second-copy";
const char kCrashHolding[] = "--crash-holding";

// Exit codes of the later copy.
enum { HandedOver = 0, NoAnswer = 2, FirstCopy = 3 };

// Plays the later or the crashing copy. It reads argv[1] to argv[3] without checking argc, so the
// caller must have made sure of four arguments, as main does. The return value becomes the exit
// code that runCopy hands to the test.
int runChild(int argc, char **argv)
{
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString lockFolder = QString::fromLocal8Bit(argv[3]);
    if (mode == QLatin1String(kSecondCopy)) {
        // As the program does it: before any application object exists.
        TSingleInstanceGuard guard(name, lockFolder);
        // False means that this child got the instance for itself. That is the expected outcome
        // when no first copy is alive.
        if (!guard.AnotherInstanceRunning())
            return FirstCopy;
        return guard.ActivateRunningInstance(5000) ? HandedOver : NoAnswer;
    }
    QCoreApplication app(argc, argv);
    TSingleInstanceGuard guard(name, lockFolder);
    // Leaving here is a normal exit, so a child that never held the instance cannot pass for a
    // crashed one: the test compares the exit status with CrashExit.
    if (guard.AnotherInstanceRunning() || !guard.StartListening())
        return 1;
    // Dies holding the lock and leaving its socket behind.
    ::kill(::getpid(), SIGKILL);
    // SIGKILL cannot be caught, so no destructor runs and the guard gets no chance to clean up.
    // This line matters only if the signal could not be sent.
    return 1;
}

// Keeps the tests apart from one another and from a parallel run of the same program. In process
// 4711 the first call with "front" gives tst-guard-4711-front-1, and the next call ends in -2
// whatever its word is, because the counter is shared.
QString uniqueName(const char *what)
{
    static int counter = 0;
    return QStringLiteral("tst-guard-%1-%2-%3")
        .arg(QCoreApplication::applicationPid())
        .arg(QLatin1String(what))
        .arg(++counter);
}

// Runs one child to its end and returns its exit code, or -1 if it did not start and -2 if it had
// to be killed after 20 seconds. The negative values cannot be mistaken for HandedOver, NoAnswer
// or FirstCopy. On both failure paths *status stays as the caller set it.
int runCopy(const char *mode, const QString &name, const QString &lockFolder,
    QProcess::ExitStatus *status = nullptr)
{
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    // Three arguments plus the program name make the argc of 4 that main tests for.
    copy.start(
        QCoreApplication::applicationFilePath(), { QString::fromLatin1(mode), name, lockFolder });
    if (!copy.waitForStarted(10000))
        return -1;
    // The first copy must answer meanwhile: keep its event loop running while waiting.
    QSignalSpy finished(&copy, &QProcess::finished);
    if (!finished.wait(20000)) {
        // The killed process is waited for, so that the QProcess is not destroyed while its child
        // still runs.
        copy.kill();
        copy.waitForFinished();
        return -2;
    }
    if (status)
        *status = copy.exitStatus();
    return copy.exitCode();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The main form is a local window of one test. Clearing the pointer here also covers a test
    // that returned early from a failed check.
    void cleanup() { SetMainForm(nullptr); }

    void instanceNameCarriesExecutableAndUser()
    {
        QCOMPARE(TSingleInstanceGuard::InstanceName(QStringLiteral("kadrix")),
            QStringLiteral("KELWARE.KMULTINST.kadrix.%1").arg(::getuid()));
        TSingleInstanceGuard guard(QStringLiteral("other.bin"), m_locks.path());
        QCOMPARE(
            guard.instanceName(), QStringLiteral("KELWARE.KMULTINST.other.bin.%1").arg(::getuid()));
        QVERIFY(guard.lockFileName().startsWith(m_locks.path()));
    }

    void laterCopyBringsTheFirstToFrontAndEnds_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("minimised") << QStringLiteral("minimised");
        QTest::newRow("hidden") << QStringLiteral("hidden");
        QTest::newRow("maximised, behind others") << QStringLiteral("maximised");
    }
    void laterCopyBringsTheFirstToFrontAndEnds()
    {
        QFETCH(QString, state);
        const QString name = uniqueName("front");
        TSingleInstanceGuard first(name, m_locks.path());
        // The guard is asked first and listens second, the same order as in the crashing child.
        QVERIFY(!first.AnotherInstanceRunning());
        QVERIFY(first.StartListening());
        QVERIFY(first.listening());

        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Кадрикс"));
        SetMainForm(&window);
        // The "hidden" row matches neither branch, so its window has never been shown when the
        // later copy starts. The visibility check below then proves that the activation showed it.
        if (state == QLatin1String("minimised")) {
            window.showMinimized();
        } else if (state == QLatin1String("maximised")) {
            window.showMaximized();
        }
        QSignalSpy activated(&first, &TSingleInstanceGuard::activationRequested);

        QCOMPARE(runCopy(kSecondCopy, name, m_locks.path()), int(HandedOver));
        QCOMPARE(activated.count(), 1);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        if (state == QLatin1String("maximised"))
            QVERIFY(window.isMaximized());

        // The first copy still answers the next one.
        QCOMPARE(runCopy(kSecondCopy, name, m_locks.path()), int(HandedOver));
        QCOMPARE(activated.count(), 2);
    }

    void leftoversOfACrashedCopyDoNotBlockTheNextStart()
    {
        const QString name = uniqueName("crash");
        // Starts as NormalExit so that a child that failed to start or timed out, which leaves
        // this untouched, fails the comparison with CrashExit.
        QProcess::ExitStatus status = QProcess::NormalExit;
        runCopy(kCrashHolding, name, m_locks.path(), &status);
        QCOMPARE(status, QProcess::CrashExit);
        TSingleInstanceGuard guard(name, m_locks.path());
        // Both leftovers are confirmed before the guard is asked. Without them the rest would only
        // repeat an ordinary first start.
        QVERIFY(QFile::exists(guard.lockFileName()));
        QVERIFY(QFile::exists(QDir::temp().filePath(guard.instanceName())));

        // Nobody answers on the old socket and the lock's process is gone: this copy is first.
        QVERIFY(!guard.AnotherInstanceRunning());
        QVERIFY(guard.StartListening());
        QVERIFY(guard.errors().isEmpty());
        QCOMPARE(runCopy(kSecondCopy, name, m_locks.path()), int(HandedOver));
    }

    void withoutARunningCopyTheLaterCheckFindsNone()
    {
        const QString name = uniqueName("alone");
        QCOMPARE(runCopy(kSecondCopy, name, m_locks.path()), int(FirstCopy));
        {
            TSingleInstanceGuard first(name, m_locks.path());
            QVERIFY(!first.AnotherInstanceRunning());
            QVERIFY(first.StartListening());
        }
        // The guard let go of the instance when it ended.
        QCOMPARE(runCopy(kSecondCopy, name, m_locks.path()), int(FirstCopy));
    }

    void setupFailuresGoToAnErrorBoxAndTheProgramGoesOn_data()
    {
        QTest::addColumn<bool>("lockBroken");
        QTest::addColumn<QString>("message");
        QTest::newRow("lock file cannot be created")
            << true << QStringLiteral("Ошибка создания мьютекса \"KELWARE.KMULTINST.%1.%2\"!");
        QTest::newRow("socket name taken by something else")
            << false
            << QStringLiteral("Ошибка инициализации процедуры обработки сообщений Windows!");
    }
    void setupFailuresGoToAnErrorBoxAndTheProgramGoesOn()
    {
        QFETCH(bool, lockBroken);
        QFETCH(QString, message);
        const QString name = uniqueName("broken");
        QString lockFolder = m_locks.path();
        QString blocker;
        if (lockBroken) {
            // A folder below a plain file cannot exist, not even for root.
            QFile plain(m_locks.filePath(QStringLiteral("plain-file")));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.close();
            lockFolder = plain.fileName() + QStringLiteral("/locks");
            // The name exists only inside the test, so the placeholders of the data row are filled
            // here: %1 with the name, %2 with the user id.
            message = message.arg(name).arg(::getuid());
        } else {
            // A directory where the socket should be cannot be removed or bound.
            blocker = QDir::temp().filePath(TSingleInstanceGuard::InstanceName(name));
            // The subfolder keeps the directory non-empty, so a plain directory removal fails as
            // well.
            QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));
        }

        KTest::ModalAnswerer answerer;
        // The answer is queued before the guard runs, so that it is ready when the error box
        // opens.
        answerer.press(QMessageBox::Ok);
        TSingleInstanceGuard guard(name, lockFolder);
        // A lock that cannot be created must not be taken for another running instance, or the
        // program would refuse to start.
        QVERIFY(!guard.AnotherInstanceRunning());
        QVERIFY(!guard.StartListening());
        QVERIFY(answerer.waitDone());
        if (!blocker.isEmpty())
            QDir(blocker).removeRecursively();

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, message);
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);
        QCOMPARE(guard.errors(), QStringList { message });
        // StartListening returned false in both rows, yet with only the lock broken the socket
        // does listen. With the socket name taken it does not.
        QCOMPARE(guard.listening(), lockBroken);
    }

private:
    QTemporaryDir m_locks;
};

int main(int argc, char **argv)
{
    // The child role is chosen before any application object exists and never reaches the test
    // runner. Three ordinary test arguments still run the tests, because the first must also be a
    // mode word.
    if (argc == 4
        && (std::strcmp(argv[1], kSecondCopy) == 0 || std::strcmp(argv[1], kCrashHolding) == 0))
        return runChild(argc, argv);
    KTest::prepareProcess();
    QApplication app(argc, argv);
    KTest::TempProgramFolder folder;
    TestSingleInstance tc;
    return KTest::runTests(tc, argc, argv);
}

#include "tst_singleinstance.moc"
