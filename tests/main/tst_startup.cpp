// Starting the program while a copy already runs: the later copy hands over and ends by itself,
// with 0 only when the first copy took the request and answered.
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_program.isValid() && m_runtime.isValid() && m_temp.isValid());
        // Private folders, so that no other run of the program on this machine takes part.
        QFile::setPermissions(
            m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("KADRIX_PROGRAM_FOLDER"), m_program.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_program.path());
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_env.insert(QStringLiteral("TMPDIR"), m_temp.path());
        // The first copy says when a later one asked it for its window.
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"),
            QStringLiteral("qt.qpa.*=false\nkadrix.app.info=true"));
        const QString name = QStringLiteral("KELWARE.KMULTINST.%1.%2")
                                 .arg(QFileInfo(QStringLiteral(KADRIX_EXECUTABLE)).fileName())
                                 .arg(::getuid());
        m_socket = m_temp.filePath(name);
        m_lock = m_runtime.filePath(name + QStringLiteral(".lock"));
    }

    void laterCopyEndsWhileTheFirstRuns()
    {
        QProcess first;
        start(first);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_socket), 20000);
        QCOMPARE(lockOwner(), first.processId());

        QByteArray firstLog;
        connect(&first, &QProcess::readyReadStandardError, this,
            [&] { firstLog += first.readAllStandardError(); });

        QProcess second;
        start(second);
        QVERIFY2(second.waitForFinished(10000), "the later copy did not end by itself");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(firstLog.count(kHandOver), 1, 10000);

        // A crashed first copy leaves its lock and socket behind; the next start is not blocked.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFileInfo::exists(m_lock));
        QVERIFY(QFileInfo::exists(m_socket));

        QProcess third;
        start(third);
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), third.processId(), 20000);
        QProcess fourth;
        start(fourth);
        QVERIFY2(fourth.waitForFinished(10000), "the later copy did not end by itself");
        QCOMPARE(fourth.exitCode(), 0);
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        third.waitForFinished(10000);
    }

    // Given a first copy that holds the lock but cannot answer (stopped), the later copy gives
    // up and says so by its exit code.
    void laterCopyReportsAFirstCopyThatNeverAnswers()
    {
        // Leftovers of a killed copy would make the socket look ready before it is.
        QFile::remove(m_socket);
        QFile::remove(m_lock);
        QProcess first;
        start(first);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_socket), 20000);
        QCOMPARE(lockOwner(), first.processId());
        QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);

        QProcess second;
        start(second);
        const bool ended = second.waitForFinished(20000);
        ::kill(pid_t(first.processId()), SIGCONT);
        QVERIFY2(ended, "the later copy did not end by itself");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 2);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
    }

private:
    static constexpr const char *kHandOver = "a later copy asked for the main window";

    void start(QProcess &process)
    {
        process.setProcessEnvironment(m_env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral(KADRIX_EXECUTABLE), {});
        QVERIFY(process.waitForStarted(10000));
    }

    // The process that holds the instance lock (its first line is the owner's process id).
    qint64 lockOwner() const
    {
        QFile file(m_lock);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return file.readLine().trimmed().toLongLong();
    }

    QTemporaryDir m_program;
    QTemporaryDir m_runtime;
    QTemporaryDir m_temp;
    QProcessEnvironment m_env;
    QString m_socket;
    QString m_lock;
};

KADRIX_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
