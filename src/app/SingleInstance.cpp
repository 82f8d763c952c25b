/*
 * Decides whether this is the user's first running copy and passes a later copy's call on to the
 * first. AnotherInstanceRunning comes first and settles the role through the lock file; the first
 * copy then calls StartListening, a later one ActivateRunningInstance. Lock file and socket are
 * both named after m_name, so the two copies must arrive at the same executable name. Failures
 * gather in m_errors until StartListening shows them.
 */
#include "SingleInstance.h"

#include "AppHelpers.h"
#include "AppLogging.h"
#include "MessageBoxes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

namespace {
const char kRequest = '1';
const char kAnswer = '2';

QString runningExecutableName()
{
    // Read from /proc because this works without an application object, which may not exist yet
    // when the guard is built.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.symLinkTarget();
    return target.isEmpty() ? QStringLiteral("kadrix") : QFileInfo(target).fileName();
}

// The other end of the socket must run under our own user; anyone else is ignored.
bool peerIsSameUser(const QLocalSocket *socket)
{
#ifdef SO_PEERCRED
    ucred cred {};
    socklen_t len = sizeof(cred);
    // The kernel records these credentials when the connection is made, so they do not depend on
    // anything the peer sends. A failed query counts as a foreign user.
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}
} // namespace

TSingleInstanceGuard::TSingleInstanceGuard(
    const QString &executableFileName, const QString &lockFolder)
    : m_name(
        InstanceName(executableFileName.isEmpty() ? runningExecutableName() : executableFileName))
    , m_lockFolder(lockFolder)
{
    if (m_lockFolder.isEmpty()) {
        // The temporary folder may be shared between users; the user id within m_name keeps their
        // lock files apart.
        m_lockFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (m_lockFolder.isEmpty())
            m_lockFolder = QDir::tempPath();
    }
}

TSingleInstanceGuard::~TSingleInstanceGuard()
{
    // The socket is closed before the lock is released, so a new copy that gets the lock does not
    // meet this server still listening under the same name.
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString TSingleInstanceGuard::InstanceName(const QString &executableFileName)
{
    // For "kadrix" and user id 1000 this gives KELWARE.KMULTINST.kadrix.1000.
    return QStringLiteral("KELWARE.KMULTINST.") % executableFileName % QLatin1Char('.')
        % QString::number(getuid());
}

QString TSingleInstanceGuard::lockFileName() const
{
    return QDir(m_lockFolder).filePath(m_name % QStringLiteral(".lock"));
}

bool TSingleInstanceGuard::AnotherInstanceRunning()
{
    // A repeated call by the holder must stop here: replacing m_lock would destroy the old
    // QLockFile and with it release the lock.
    if (m_lock && m_lock->isLocked())
        return false;
    m_lock = std::make_unique<QLockFile>(lockFileName());
    // A running copy holds the lock for its whole life, so it never becomes stale by age; a lock
    // whose process is gone is stale at once.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return false;
    // Only LockFailedError means that somebody else holds the lock. Other errors, such as a folder
    // without write permission, fall through and let this copy start.
    if (m_lock->error() == QLockFile::LockFailedError) {
        qCDebug(lcApp) << "another copy holds" << lockFileName();
        return true;
    }
    m_errors << QStringLiteral("Ошибка создания мьютекса \"%1\"!").arg(m_name);
    qCWarning(lcApp) << "cannot create the lock file" << lockFileName();
    return false;
}

bool TSingleInstanceGuard::ActivateRunningInstance(int timeoutMs)
{
    // One deadline covers connecting, writing and reading: if connecting takes 300 of 1000 ms,
    // about 700 remain for the rest. The waits below ask for at least 1 ms, as the time may run
    // out between the loop's test and the call.
    const QDeadlineTimer deadline(timeoutMs);
    // The running copy may still be starting and not yet listening: try until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (!socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // Connecting to a socket that does not exist fails at once; the pause keeps the
            // retries from spinning.
            QThread::msleep(50);
            continue;
        }
        if (!peerIsSameUser(&socket)) {
            qCWarning(lcApp) << "the instance socket belongs to another user";
            return false;
        }
        socket.write(&kRequest, 1);
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            continue;
        // Once the request is written there is no new connection: silence until the deadline or a
        // dropped connection ends in false.
        while (!deadline.hasExpired()) {
            if (socket.bytesAvailable() == 0
                && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
            if (socket.readAll().contains(kAnswer))
                return true;
        }
        return false;
    }
    return false;
}

bool TSingleInstanceGuard::StartListening()
{
    // An error remembered from the lock makes the result false, yet listening is still attempted.
    bool ok = m_errors.isEmpty();
    // The server is made once, so a repeated call does not connect the signal a second time.
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(
            m_server, &QLocalServer::newConnection, this, &TSingleInstanceGuard::acceptConnections);
    }
    if (!m_server->isListening()) {
        // We hold the lock, so a socket file with this name is a leftover of a crashed copy.
        if (!m_server->listen(m_name)) {
            QLocalServer::removeServer(m_name);
            if (!m_server->listen(m_name)) {
                qCWarning(lcApp) << "cannot listen:" << m_server->errorString();
                m_errors << QStringLiteral(
                    "Ошибка инициализации процедуры обработки сообщений Windows!");
                ok = false;
            }
        }
    }
    // The boxes appear once; a later call still returns false while m_errors has entries, but
    // silently.
    if (!m_errorsShown && !m_errors.isEmpty()) {
        m_errorsShown = true;
        for (const QString &text : std::as_const(m_errors))
            ErrorBox(text);
    }
    return ok;
}

bool TSingleInstanceGuard::listening() const
{
    return m_server && m_server->isListening();
}

void TSingleInstanceGuard::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // The byte may have arrived before readyRead was connected, and no signal would announce
        // it again.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void TSingleInstanceGuard::readRequest(QLocalSocket *socket)
{
    // One byte is the whole request; anything else on the socket is ignored.
    const QByteArray data = socket->read(64);
    // The connection stays open here, so a request that arrives later is still answered.
    if (!data.contains(kRequest))
        return;
    // The window is raised before the answer goes out, so the later copy ends only after that. The
    // answer is sent even when no main form is set yet.
    BringMainFormToFront();
    qCInfo(lcApp, "a later copy asked for the main window");
    socket->write(&kAnswer, 1);
    socket->flush();
    Q_EMIT activationRequested();
    // Pending bytes are still written before the socket closes; its disconnected signal then
    // deletes it.
    socket->disconnectFromServer();
}

void BringMainFormToFront()
{
    QWidget *form = GetMainForm();
    if (!form)
        return;
    // Clears just the minimised bit, so a window that was maximised before comes back maximised.
    if (form->isMinimized())
        form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (form->isHidden())
        form->show();
    form->raise();
    form->activateWindow();
}
