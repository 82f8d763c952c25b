#pragma once
// The data module: the one connection of the program, read from the configuration through the
// connection library, its three option items, the watchdog that rebuilds a lost connection,
// rescue copies, the version check, the sign-in step and the dataset-opening services.
// The program's own data module derives from it and adds the user, the reference tables and
// the system parameters.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;
class TKConnection;
class TKDataSet;
class TDbVersionControl;
class IKDbFilterSource;
class IKDbOrderSource;

struct TConnectionOptions
{
    QString DateFormat = QStringLiteral("'yyyy-mm-dd'"); // at most 32 characters
    bool UpperEnabled = false;
    int WatchDog = 1000; // milliseconds, 0: no watchdog
};

// Option items of a configuration string; they never reach the connection.
namespace KConnOptions {
inline constexpr int kDateFormatMax = 32;
// The value of an item ("USER ID", "PASSWORD", ...): the first item whose upper-cased text starts
// with the upper-cased name, the name cut off, trimmed, leading "=" removed, trimmed again.
QString ReadItem(const QString &configString, const QString &itemName);
// The configuration string without the three option items, the other items unchanged.
QString StripOptions(const QString &configString);
// The options given by the items; each one not present keeps its value in `options`.
TConnectionOptions ParseOptions(const QString &configString, TConnectionOptions options = {});
// The connection string with the three option items appended.
QString BuildConfigString(const QString &connectionString, const TConnectionOptions &options);
// The login prompt is on for a non-empty User ID item with Persist Security Info = False.
bool NeedsLoginPrompt(const QString &configString);
} // namespace KConnOptions

class TBaseDataTemplate : public QObject
{
    Q_OBJECT
public:
    explicit TBaseDataTemplate(QObject *parent = nullptr);
    ~TBaseDataTemplate() override;

    TKConnection *Connection() const { return m_connection; } // owned
    QTimer *WatchDog() const { return m_watchDog; } // owned

    // The built-in connection string that the connection library completes.
    QString BuiltInConnectionString() const { return m_builtInConnectionString; }
    void SetBuiltInConnectionString(const QString &value) { m_builtInConnectionString = value; }

    bool RescueCopyEnabled() const { return m_rescueCopyEnabled; }
    QString ConfigString() const { return m_configString; }
    const TConnectionOptions &Options() const { return m_options; }
    bool DataReady() const { return m_dataReady; }
    bool ReportsEditable() const { return m_reportsEditable; }
    void SetReportsEditable(bool value) { m_reportsEditable = value; }
    bool Connected() const;

    // The first argument that names an existing file, else "Kadrix.cfg" in the program folder.
    static QString ConfigFilePath(const QStringList &arguments);
    // "Kadrix.cfg" in the program folder.
    static QString DefaultConfigFilePath();
    // The configuration file of the last Connect (before the first one: the file it would use);
    // the settings editor and rescue copies act on this one.
    QString ConfigFileInUse() const;
    // Arguments searched for a configuration file (the application's by default).
    void SetArguments(const QStringList &arguments) { m_arguments = arguments; }

    bool Connect();
    void Disconnect();
    bool EditConnectionParams();
    void CreateRescueCopy();
    void RestoreRescueCopy();
    void CheckConnection(int maxAttempts);
    void Reconnect(TKConnection *connection, int maxAttempts);
    void LoadSystemParameters();

    // Dataset services: every dataset opened here gets the post-error and delete-error handlers.
    bool OpenDataSet(TKDataSet *dataSet, bool keepPosition, int tag);
    bool OpenDataSetWait(TKDataSet *dataSet, bool keepPosition, int tag);
    bool OpenReferenceTable(TKDataSet *dataSet, const QString &statusText, int tag);
    bool OpenFilteredQuery(TKDataSet *dataSet, IKDbFilterSource *filter, int tag,
        const QString &extraCondition, const QString &baseSql, IKDbOrderSource *order);
    void AttachErrorHandlers(TKDataSet *dataSet);

    virtual int GetNewId(const QString &table, const QString &keyField);
    virtual void FreeNewId(const QString &table, int id);

    // The version control of the current connection (created by Connect).
    TDbVersionControl *VersionControl() const { return m_version.get(); }
    // Lets a descendant (or a test) supply its own version control.
    virtual std::unique_ptr<TDbVersionControl> CreateVersionControl();

    // Where the application is ended (failed sign-in, lost connection); by default the event
    // loops end with ExitCodeTerminated.
    std::function<void()> OnTerminate;

    static const char *DataModuleProperty() { return "kadrixDataModule"; }

protected:
    virtual bool UserLogin() { return true; }
    virtual void LoadParameters() { }
    virtual bool VersionCheckEnabled() { return true; }
    virtual void CloseModuleDataSets() { }
    // After a successful sign-in: the system parameters (the program's module adds its tables).
    virtual void AfterLogin();
    // Before the connection closes: the module's datasets.
    virtual void BeforeDisconnectHook();

    void TerminateApplication();

private:
    void ConnectionAfterConnect();
    void ConnectionBeforeDisconnect();
    void WatchDogTimer();
    bool ProbeConnection();
    bool DatabaseFileReachable() const;

    TKConnection *m_connection; // owned (QObject child)
    QTimer *m_watchDog; // owned (QObject child)
    std::unique_ptr<TDbVersionControl> m_version;
    QString m_builtInConnectionString;
    QStringList m_arguments;
    QString m_configPath; // empty until the first Connect
    bool m_rescueCopyEnabled = false;
    QString m_configString;
    TConnectionOptions m_options;
    bool m_dataReady = false;
    bool m_reportsEditable = true;
};

// The data module of the process (the last one created), or null.
TBaseDataTemplate *DataModule();
