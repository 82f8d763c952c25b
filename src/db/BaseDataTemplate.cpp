/*
 * Opens the program's database connection from a configuration file, runs the version check and
 * login on it, and brings it back when it is lost. A configuration string mixes ordinary
 * connection items with the program's own "*" options; the KConnOptions functions split the two
 * apart and join them again. Connect loads that string, gives the connection the ordinary items
 * and keeps the options in m_options. The connection's AfterConnect and BeforeDisconnect callbacks
 * start and stop the watchdog timer, whose ticks probe the database and call Reconnect when the
 * probe fails. The remaining methods wrap opening data sets and reserving keys on the same
 * connection.
 */
#include "BaseDataTemplate.h"

#include "DbVersion.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "SqlHelpers.h"

#include "AppHelpers.h"
#include "ConnLibrary.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormWait.h"
#include "MessageBoxes.h"
#include "SysUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTime>
#include <QTimer>

namespace {
// A QPointer turns null by itself when the module is destroyed, so DataModule() gives null rather
// than a dangling pointer before construction and after destruction. A second module constructed
// later would take the place of the first.
QPointer<TBaseDataTemplate> g_dataModule;

const QString kDateFormatItem = QStringLiteral("*Date_Format");
const QString kUpperEnabledItem = QStringLiteral("*Upper_Enabled");
const QString kWatchDogItem = QStringLiteral("*WatchDog");

// The items of a configuration string, each as written. A value that starts with a double or
// single quote runs to its closing quote (a doubled quote stands for one), so the ";" of a quoted
// file name or password does not end the item; the program's own "*" items are never quoted.
QStringList splitItems(const QString &text)
{
    // Example: `Data Source="a;b.db";*WatchDog=500` gives two items, `Data Source="a;b.db"` and
    // `*WatchDog=500`. Items keep their quotes and spaces, so joining them with ";" gives the text
    // back.
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // With i equal to n the loop runs once more, so empty text gives one empty item and "a=1;"
    // gives "a=1" and an empty item. Callers have to tolerate empty items.
    while (i <= n) {
        const qsizetype start = i;
        while (i < n && text[i] != u'=' && text[i] != u';')
            ++i;
        // Decided from the name part alone, before the value is looked at. For a "*" item a quote
        // is an ordinary character and the next ";" ends it.
        const bool own = text.mid(start, i - start).trimmed().startsWith(u'*');
        if (i < n && text[i] == u'=' && !own) {
            qsizetype v = i + 1;
            while (v < n && text[v].isSpace())
                ++v;
            if (v < n && (text[v] == u'"' || text[v] == u'\'')) {
                const QChar quote = text[v];
                i = v + 1;
                // Both characters of a doubled quote are stepped over together, so the second is
                // not taken for the closing one. If the quote is never closed, i reaches n and the
                // item takes the rest of the text.
                while (i < n) {
                    if (text[i] == quote && i + 1 < n && text[i + 1] == quote)
                        i += 2;
                    else if (text[i++] == quote)
                        break;
                }
            }
        }
        // Also takes whatever stands between a closing quote and the ";", so such text stays part
        // of this item.
        while (i < n && text[i] != u';')
            ++i;
        items << text.mid(start, i - start);
        ++i; // the ";"
    }
    return items;
}

// A value as the connection reads it: one in quotes without them, a doubled quote as one.
QString unquoted(const QString &value)
{
    // Only the first character decides: a quote further on in the value is left as it is.
    if (value.isEmpty() || (value[0] != u'"' && value[0] != u'\''))
        return value;
    const QChar quote = value[0];
    QString out;
    // Example: `"a""b"` becomes `a"b`. Anything after the closing quote is dropped, and a value
    // without a closing quote is taken to its end.
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] != quote) {
            out += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == quote) {
            out += quote;
            ++i;
        } else {
            break;
        }
    }
    return out;
}

// How long the watchdog's probe may wait for the database (ms).
constexpr int kProbeWaitMs = 200;

// The text after the first "=" of an option item.
QString optionValue(const QString &item)
{
    // Only the first "=" separates, so "x=a=b" gives "a=b"; an item without "=" gives an empty
    // string.
    const int eq = item.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : item.mid(eq + 1);
}
} // namespace

namespace KConnOptions {

// Finds the first item that begins with itemName, ignoring case, and returns its value without
// quotes. An absent item and an item with an empty value both give an empty string, so callers
// cannot tell them apart.
QString ReadItem(const QString &configString, const QString &itemName)
{
    const QString name = itemName.toUpper();
    for (const QString &raw : splitItems(configString)) {
        const QString item = raw.trimmed();
        if (!item.toUpper().startsWith(name))
            continue;
        // The name is cut off by its length, then spaces and "=" signs around the value go: for
        // "Data Source = x.db" the steps leave "= x.db", " x.db" and at last "x.db".
        QString value = item.mid(itemName.size()).trimmed();
        while (value.startsWith(QLatin1Char('=')))
            value.remove(0, 1);
        return unquoted(value.trimmed());
    }
    return QString();
}

// Returns the configuration string without the program's own options, ready for the connection.
// The other items keep their order and their quoting; empty items are dropped, so no doubled or
// trailing ";" remains.
QString StripOptions(const QString &configString)
{
    const QString names[]
        = { kDateFormatItem.toUpper(), kUpperEnabledItem.toUpper(), kWatchDogItem.toUpper() };
    QStringList kept;
    for (const QString &item : splitItems(configString)) {
        if (item.isEmpty())
            continue;
        // Only the name part: a quoted file name may well contain an option's name.
        const QString upper = item.left(item.indexOf(QLatin1Char('='))).toUpper();
        bool option = false;
        for (const QString &n : names)
            option = option || upper.contains(n);
        if (!option)
            kept << item;
    }
    return kept.join(QLatin1Char(';'));
}

// Overwrites only the options found in the string; those missing keep the values passed in. When
// an option is repeated the last one wins, unlike ReadItem, which takes the first.
TConnectionOptions ParseOptions(const QString &configString, TConnectionOptions options)
{
    for (const QString &raw : splitItems(configString)) {
        const QString item = raw.trimmed();
        const QString upper = item.toUpper();
        if (upper.startsWith(kDateFormatItem.toUpper())) {
            options.DateFormat = optionValue(item).left(kDateFormatMax);
        } else if (upper.startsWith(kUpperEnabledItem.toUpper())) {
            bool ok = false;
            const int v = optionValue(item).trimmed().toInt(&ok);
            // Text that is not a number counts as off, as do zero and negative numbers.
            options.UpperEnabled = ok && v > 0;
        } else if (upper.startsWith(kWatchDogItem.toUpper())) {
            bool ok = false;
            const int v = optionValue(item).trimmed().toInt(&ok);
            // An unreadable number falls back to 1000 ms. A readable 0 is kept and turns the
            // watchdog off.
            options.WatchDog = ok ? v : 1000;
        }
    }
    return options;
}

// The reverse of StripOptions and ParseOptions: appends the three options to a connection string.
// It does not look for options already there, so the string passed in should be a stripped one,
// such as Connect gives to the connection.
QString BuildConfigString(const QString &connectionString, const TConnectionOptions &options)
{
    QString s = connectionString.trimmed();
    if (!s.isEmpty() && !s.endsWith(QLatin1Char(';')))
        s += QLatin1Char(';');
    s += kDateFormatItem + QLatin1Char('=') + options.DateFormat + QLatin1Char(';');
    s += kUpperEnabledItem + QLatin1Char('=')
        + (options.UpperEnabled ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char(';');
    s += kWatchDogItem + QLatin1Char('=') + QString::number(options.WatchDog);
    return s;
}

// True only when a user is named and PERSIST SECURITY INFO is explicitly "false" in any letter
// case. If that item is absent, its value reads as empty and no prompt is asked for.
bool NeedsLoginPrompt(const QString &configString)
{
    return !ReadItem(configString, QStringLiteral("USER ID")).isEmpty()
        && ReadItem(configString, QStringLiteral("PERSIST SECURITY INFO")).toUpper()
        == QLatin1String("FALSE");
}

} // namespace KConnOptions

TBaseDataTemplate *DataModule()
{
    return g_dataModule;
}

TBaseDataTemplate::TBaseDataTemplate(QObject *parent)
    : QObject(parent)
    , m_connection(new TKConnection(this))
    , m_watchDog(new QTimer(this))
    , m_builtInConnectionString(QStringLiteral("Provider=SQLite;Data Source=Kadrix.db"))
    , m_arguments(QCoreApplication::arguments().mid(1))
{
    setObjectName(QStringLiteral("BaseData"));
    m_connection->setObjectName(QStringLiteral("acDb"));
    m_watchDog->setObjectName(QStringLiteral("WatchDog"));
    m_connection->SetConnectionString(m_builtInConnectionString);
    // Set before any Open, because the status panel and the watchdog depend on these two
    // callbacks. They hold a bare this, which is why the destructor clears them.
    m_connection->AfterConnect = [this](TKConnection &) { ConnectionAfterConnect(); };
    m_connection->BeforeDisconnect = [this](TKConnection &) { ConnectionBeforeDisconnect(); };
    connect(m_watchDog, &QTimer::timeout, this, &TBaseDataTemplate::WatchDogTimer);
    // Keeps this run's key reservations from being taken for those of a dead program.
    auto *renewal = new QTimer(this);
    renewal->setObjectName(QStringLiteral("ReservationRenewal"));
    // The interval is in milliseconds, hence minutes * 60 * 1000. This timer is separate from the
    // watchdog and is not stopped on disconnect.
    renewal->setInterval(kReservationRenewMinutes * 60 * 1000);
    connect(renewal, &QTimer::timeout, this, [this] { RenewReservations(m_connection); });
    renewal->start();
    // A default action that can be replaced. The "::" is needed: inside the class the plain name
    // would find the member TerminateApplication, which calls OnTerminate itself.
    OnTerminate = [] { ::TerminateApplication(ExitCodeTerminated); };
    g_dataModule = this;
}

TBaseDataTemplate::~TBaseDataTemplate()
{
    // The connection and the timer are children, deleted by the QObject base destructor after this
    // class's part is gone. With the timer stopped and the callbacks cleared, neither can call
    // back into the destroyed module while that happens.
    m_watchDog->stop();
    m_connection->AfterConnect = nullptr;
    m_connection->BeforeDisconnect = nullptr;
}

bool TBaseDataTemplate::Connected() const
{
    return m_connection->Connected();
}

QString TBaseDataTemplate::DefaultConfigFilePath()
{
    return GetProgramFolder() + QStringLiteral("Kadrix.cfg");
}

// Takes the first argument that names an existing file, skipping empty ones and those starting
// with "-". The result for an argument is absolute, so a later change of the working directory
// does not matter.
QString TBaseDataTemplate::ConfigFilePath(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
            continue;
        const QFileInfo fi(arg);
        if (fi.exists() && fi.isFile())
            return fi.absoluteFilePath();
    }
    return DefaultConfigFilePath();
}

// Until Connect has stored a path, this works it out from the arguments in the same way.
// Afterwards the stored path is used, so editing and rescue copies act on the file that Connect
// chose.
QString TBaseDataTemplate::ConfigFileInUse() const
{
    return m_configPath.isEmpty() ? ConfigFilePath(m_arguments) : m_configPath;
}

std::unique_ptr<TDbVersionControl> TBaseDataTemplate::CreateVersionControl()
{
    return std::make_unique<TDbVersionControl>(m_connection);
}

void TBaseDataTemplate::TerminateApplication()
{
    if (OnTerminate)
        OnTerminate();
}

// Returns true only when the connection opened, the version was accepted and the user logged in.
// m_dataReady is cleared first and set last, so it stays false if any step before the end of
// AfterLogin fails.
bool TBaseDataTemplate::Connect()
{
    m_dataReady = false;
    bool result = false;
    try {
        const QString path = ConfigFilePath(m_arguments);
        m_configPath = path;
        const QString current
            = KConnOptions::BuildConfigString(m_connection->ConnectionString(), m_options);
        // A missing default file is created by the connection library with the demo settings.
        const bool existed = QFileInfo::exists(path);
        TDbConnectionConfig config;
        // Only the default path may be passed on while its file is missing. Any other path that
        // has vanished skips the load and ends in the error below.
        if (existed || path == DefaultConfigFilePath())
            config = LoadDbConnection(path, current);
        if (!QFileInfo::exists(path)) {
            throw EKelDbError(
                QStringLiteral("Файл конфигурации подключения к базе данных \"%1\" не найден!\n"
                               "Выполните настройки подключения к базе данных черем меню "
                               "\"Файл\" - \"Настройка соединения с БД\".")
                    .arg(path));
        }
        m_configString = config.ConfigString;
        m_rescueCopyEnabled = config.RescueSupported;
        if (m_configString.trimmed().isEmpty()) {
            WarningBox(QStringLiteral(
                "Не настроены параметры подключения к базе данных!\nВыберите меню 'Файл' - "
                "'Настройка соединения с БД' и установите параметры подключения."));
            return false;
        }
        // The "*" options must be removed first, since they belong to this program and not to the
        // connection. m_configString keeps the full text, as the login handler and the status
        // panel read it later.
        m_connection->SetConnectionString(KConnOptions::StripOptions(m_configString));
        m_options = KConnOptions::ParseOptions(m_configString, m_options);
        // Must come before Open: ConnectionAfterConnect looks at the interval to decide whether to
        // start the timer. A negative setting is raised to 0, which means no watchdog.
        m_watchDog->setInterval(qMax(0, m_options.WatchDog));
        m_connection->SetLoginPrompt(KConnOptions::NeedsLoginPrompt(m_configString));
        // Reads m_configString when it is called, not now, so it follows a later reload. A missing
        // user becomes "Admin", while a missing password stays empty.
        m_connection->OnLogin = [this](TKConnection &, QString &user, QString &password) {
            user = KConnOptions::ReadItem(m_configString, QStringLiteral("USER ID"));
            if (user.isEmpty())
                user = QStringLiteral("Admin");
            password = KConnOptions::ReadItem(m_configString, QStringLiteral("PASSWORD"));
        };
        m_connection->Open();

        if (m_connection->Connected()) {
            result = true;
            m_version = CreateVersionControl();
            m_version->RescueCopySupported = [this] { return m_rescueCopyEnabled; };
            // The connection is closed while the copy is made and opened again for the rest of the
            // version check. The result tells whether the connection came back.
            m_version->CreateRescueCopy = [this] {
                m_connection->Close();
                CreateDbRescueCopy(ConfigFileInUse());
                m_connection->Open();
                return m_connection->Connected();
            };
            // The short circuit matters: with the check turned off CheckDbVersion is not called
            // and the database is accepted as it is.
            const bool accepted = !VersionCheckEnabled() || m_version->CheckDbVersion();
            if (accepted) {
                if (UserLogin()) {
                    AfterLogin();
                    m_dataReady = true;
                } else {
                    // A refused login also ends the program, after the connection is closed. A
                    // refused version, below, only disconnects and returns false, leaving the
                    // program running.
                    Disconnect();
                    result = false;
                    TerminateApplication();
                }
            } else {
                Disconnect();
                result = false;
            }
        }
    } catch (const EAbort &) {
        // EAbort ends the attempt without a message; it has to be caught before the general
        // handler, which reports the error.
        result = false;
    } catch (const std::exception &e) {
        HandleExcept(e, m_connection, QStringLiteral("Ошибка соединения с базой данных!"));
        result = false;
    }
    return result;
}

void TBaseDataTemplate::AfterLogin()
{
    ReleaseStaleReservations(m_connection);
    LoadSystemParameters();
}

// A failure is reported here and not passed on, so Connect still finishes and marks the data as
// ready even if the parameters were not loaded.
void TBaseDataTemplate::LoadSystemParameters()
{
    try {
        ShowInStatusBar(QStringLiteral("Загрузка параметров системы..."));
        LoadParameters();
        QCoreApplication::processEvents();
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки параметров системы из базы данных!"));
    }
}

void TBaseDataTemplate::BeforeDisconnectHook()
{
    CloseModuleDataSets();
}

void TBaseDataTemplate::Disconnect()
{
    if (!m_connection->Connected())
        return;
    // Two separate try blocks, so that an error while closing the data sets does not keep the
    // connection from being closed. The hook runs first, while the connection is still open.
    try {
        BeforeDisconnectHook();
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка завершения соединения с базой данных!"));
    }
    try {
        m_connection->Close();
    } catch (const std::exception &e) {
        HandleExcept(
            e, m_connection, QStringLiteral("Ошибка завершения соединения с базой данных!"));
    }
}

// The panel shows the first name that is not empty: the connection's default database, then
// INITIAL CATALOG, then DATA SOURCE. With only "Data Source=Kadrix.db" set it reads "Db:
// Kadrix.db".
void TBaseDataTemplate::ConnectionAfterConnect()
{
    QString name = m_connection->DefaultDatabase().trimmed();
    if (name.isEmpty())
        name = KConnOptions::ReadItem(m_configString, QStringLiteral("INITIAL CATALOG"));
    if (name.isEmpty())
        name = KConnOptions::ReadItem(m_configString, QStringLiteral("DATA SOURCE"));
    ShowInStatusPanel(0, QStringLiteral("Db: %1").arg(name));
    // A QTimer with interval 0 would fire on every pass of the event loop, so 0 is treated as
    // "off" here and in WatchDogTimer.
    if (m_watchDog->interval() != 0)
        m_watchDog->start();
}

void TBaseDataTemplate::ConnectionBeforeDisconnect()
{
    m_watchDog->stop();
    ShowInStatusPanel(0, QStringLiteral("Not connected"));
}

// Passes on the result of the settings dialog, or false after an error. The open connection is not
// touched here; new settings are read by the next Connect.
bool TBaseDataTemplate::EditConnectionParams()
{
    try {
        return ChangeDbParameters(ConfigFileInUse(),
            KConnOptions::BuildConfigString(m_connection->ConnectionString(), m_options));
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка настройки соединения с базой данных!"));
        return false;
    }
}

void TBaseDataTemplate::CreateRescueCopy()
{
    try {
        CreateDbRescueCopy(ConfigFileInUse());
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка создания резервной копии базы данных!"));
    }
}

void TBaseDataTemplate::RestoreRescueCopy()
{
    try {
        RestoreDbRescueCopy(ConfigFileInUse());
    } catch (const std::exception &e) {
        HandleExcept(
            e, this, QStringLiteral("Ошибка восстановления базы данных из резервной копии!"));
    }
}

void TBaseDataTemplate::WatchDogTimer()
{
    // Stopped for the length of the check, because reconnecting can take minutes and a tick in
    // that time would start a second check inside the first. It is started again only if the
    // connection is open afterwards.
    m_watchDog->stop();
    CheckConnection(300);
    if (m_connection->Connected() && m_watchDog->interval() != 0)
        m_watchDog->start();
}

bool TBaseDataTemplate::DatabaseFileReachable() const
{
    // An SQLite file moved away keeps its open handle working; treat it as lost like a server.
    if (m_connection->Backend() != TDbBackend::SQLite)
        return true;
    // The file the connection opens, read with its own rules (quoted values, key aliases).
    const QString file = KConnStr::Value(m_connection->ConnectionString(),
        { QStringLiteral("Data Source"), QStringLiteral("Database"), QStringLiteral("File"),
            QStringLiteral("FileName") });
    // An empty name or ":memory:" has no file to look for, so both count as reachable.
    return file.isEmpty() || file == QLatin1String(":memory:") || QFileInfo::exists(file);
}

bool TBaseDataTemplate::ProbeConnection()
{
    try {
        if (!m_connection->Connected() || !DatabaseFileReachable())
            return false;
        // The probe runs on the user's thread: it never waits long, and a database that is
        // busy (locked by another workstation, a slow server) is still connected.
        m_connection->Probe(QStringLiteral("SELECT * FROM version"), kProbeWaitMs);
        return true;
    } catch (const EDbError &e) {
        // Locked and Timeout mean the database is there but did not answer within kProbeWaitMs, so
        // no reconnect is started. Other database errors count as a lost connection.
        return e.kind() == TDbErrorKind::Locked || e.kind() == TDbErrorKind::Timeout;
    } catch (const std::exception &) {
        return false;
    }
}

void TBaseDataTemplate::CheckConnection(int maxAttempts)
{
    if (!ProbeConnection())
        Reconnect(m_connection, maxAttempts);
}

// Closes the connection and tries to open it about once a second until it succeeds or the attempts
// run out. The data sets are detached for that time and attached again afterwards. It blocks its
// caller until then; with maxAttempts of 0 or less it tries without limit.
void TBaseDataTemplate::Reconnect(TKConnection *connection, int maxAttempts)
{
    // The callbacks are put aside so that the Close and Open below do not touch the status panel
    // or the watchdog. Restarting the timer is therefore left to WatchDogTimer.
    auto afterConnect = std::move(connection->AfterConnect);
    auto beforeDisconnect = std::move(connection->BeforeDisconnect);
    connection->AfterConnect = nullptr;
    connection->BeforeDisconnect = nullptr;

    const QString text = QStringLiteral("Восстановление соединения с базой данных...");
    StartWait();
    try {
        ShowInStatusBar(text);
        ShowWaitWindow(text);
        QElapsedTimer elapsed;
        elapsed.start();
        // The list is a copy taken before detaching: it stays whole while the loop runs and later
        // tells which data sets to attach again.
        const QList<TKDataSet *> dataSets = connection->DataSets();
        for (TKDataSet *ds : dataSets)
            ds->SetConnection(nullptr);
        try {
            connection->Close();
        } catch (const std::exception &) {
            // the connection is gone already
        }
        int counter = 0;
        while (!connection->Connected()) {
            try {
                // Opening an SQLite file that is missing could create a new empty one, so the file
                // is checked first and its absence counts as a failed attempt.
                if (!DatabaseFileReachable())
                    throw EDbError(QStringLiteral("Файл базы данных недоступен"));
                connection->Open();
            } catch (const std::exception &) {
                // With maxAttempts of 300, as the watchdog passes, the first 300 failures are each
                // followed by a one-second pause and the 301st gives up, after at least five
                // minutes.
                if (maxAttempts > 0 && ++counter > maxAttempts) {
                    ErrorBox(QStringLiteral("Не удалось восстановить подключение к базе данных за "
                                            "отведенное время!\nПрограмма будет закрыта."));
                    TerminateApplication();
                    // TerminateApplication may return, so the loop is left explicitly and the wait
                    // window and callbacks are still put in order below.
                    break;
                }
                UpdateWaitWindow(
                    text + QStringLiteral("\n\n") + ElapsedTimeText(elapsed.elapsed()));
                DelayWithMessages(1000);
            }
        }
        // Data sets get their connection back only when it is open; after giving up they stay
        // detached.
        if (connection->Connected()) {
            for (TKDataSet *ds : dataSets)
                ds->SetConnection(connection);
        }
    } catch (const std::exception &e) {
        HandleExcept(e, connection, QStringLiteral("Ошибка соединения с базой данных!"));
    }
    CloseWaitWindow();
    ShowInStatusBar(QString());
    StopWait();
    // Placed after the catch, so the callbacks return whether the attempt succeeded, gave up or
    // failed with an error.
    connection->AfterConnect = std::move(afterConnect);
    connection->BeforeDisconnect = std::move(beforeDisconnect);
}

// Makes failed saves and deletes show a message with the data set's object name and then abort the
// operation. Handlers set earlier on the data set are replaced, and a null data set is ignored.
void TBaseDataTemplate::AttachErrorHandlers(TKDataSet *dataSet)
{
    if (!dataSet)
        return;
    dataSet->OnPostError = [](TKDataSet &ds, const std::exception &e, TDataAction &action) {
        HandleExcept(e, &ds,
            QStringLiteral("Ошибка сохранения изменений в базе данных: объект '%1'!")
                .arg(ds.objectName()));
        action = TDataAction::daAbort;
    };
    dataSet->OnDeleteError = [](TKDataSet &ds, const std::exception &e, TDataAction &action) {
        HandleExcept(e, &ds,
            QStringLiteral("Ошибка удаления записи в базе данных: объект '%1'!\n"
                           "Возможно эта ошибка возникла из-за того, что в других "
                           "таблицах существуют записи, ссылающиеся на данную запись.")
                .arg(ds.objectName()));
        action = TDataAction::daAbort;
    };
}

bool TBaseDataTemplate::OpenDataSet(TKDataSet *dataSet, bool keepPosition, int tag)
{
    AttachErrorHandlers(dataSet);
    return OpenDataSetAndLookups(m_connection, dataSet, keepPosition, tag);
}

bool TBaseDataTemplate::OpenDataSetWait(TKDataSet *dataSet, bool keepPosition, int tag)
{
    StartWait();
    bool result = false;
    try {
        ShowInStatusBar(QStringLiteral("Загрузка данных. Подождите пожалуйста..."));
        result = OpenDataSet(dataSet, keepPosition, tag);
    } catch (...) {
        ShowInStatusBar(QString());
        StopWait();
        throw;
    }
    ShowInStatusBar(QString());
    StopWait();
    return result;
}

// The status text stays after the return, since nothing here clears it; OpenDataSetWait, in
// contrast, clears its own.
bool TBaseDataTemplate::OpenReferenceTable(TKDataSet *dataSet, const QString &statusText, int tag)
{
    ShowInStatusBar(statusText);
    return OpenDataSet(dataSet, false, tag);
}

bool TBaseDataTemplate::OpenFilteredQuery(TKDataSet *dataSet, IKDbFilterSource *filter, int tag,
    const QString &extraCondition, const QString &baseSql, IKDbOrderSource *order)
{
    AttachErrorHandlers(dataSet);
    return OpenDataSetFiltered(m_connection, dataSet, filter, tag, QStringLiteral("id"), true,
        QString(), QString(), extraCondition, baseSql, order);
}

int TBaseDataTemplate::GetNewId(const QString &table, const QString &keyField)
{
    // The "::" selects the free function; without it the name would find this member, which takes
    // no connection. FreeNewId does the same.
    return ::GetNewId(m_connection, table, keyField);
}

void TBaseDataTemplate::FreeNewId(const QString &table, int id)
{
    ::FreeNewId(m_connection, table, id);
}
