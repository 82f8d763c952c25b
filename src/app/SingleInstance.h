#pragma once
// One running copy of the program per user. The first copy holds a lock file (the instance
// "mutex") and listens on a local socket; a later copy finds the lock held, connects, sends "1"
// and waits for "2", while the first copy brings its main window to front. The later copy never
// shows a window and ends.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class TSingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    // An empty executable name means the running program's file name. An empty lock folder means
    // the user's runtime folder.
    explicit TSingleInstanceGuard(
        const QString &executableFileName = QString(), const QString &lockFolder = QString());
    ~TSingleInstanceGuard() override;

    // "KELWARE.KMULTINST." + executable file name + "." + user id.
    static QString InstanceName(const QString &executableFileName);
    QString instanceName() const { return m_name; }
    QString lockFileName() const;

    // May run before the application object exists. True when a live copy holds the lock; false
    // when this copy took it (a lock left by a crashed copy is taken over). A lock that cannot be
    // created is remembered as an error and this copy goes on as the first one.
    bool AnotherInstanceRunning();
    // Asks the running copy to come to front; true when it answered within the time-out.
    bool ActivateRunningInstance(int timeoutMs = 1000);

    // Needs the application object: answers later copies from now on. Errors remembered by
    // AnotherInstanceRunning and a failure to listen are shown in an error box; false then.
    bool StartListening();
    bool listening() const;

    // The texts of the failures met so far (also shown by StartListening).
    const QStringList &errors() const { return m_errors; }

Q_SIGNALS:
    // A later copy asked for the main window; emitted after it was brought to front.
    void activationRequested();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);

    QString m_name;
    QString m_lockFolder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr; // owned by the guard (QObject child)
    QStringList m_errors;
    bool m_errorsShown = false;
};

// Restores the main window when minimised, shows it when hidden, raises and activates it.
void BringMainFormToFront();
