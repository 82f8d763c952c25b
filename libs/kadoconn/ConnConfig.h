#pragma once
// The connection configuration file and the configuration strings built from it.
//
// Kadrix.cfg is UTF-8 text in sections of key=value lines; blank lines and lines that start with
// ';' or '#' are ignored, as are unknown keys. A value runs from after the first '=' to the end of
// the line unchanged; a backslash, a line break and a tab in a value are written \\, \n, \r, \t.
//
//   [Connection]
//   Backend=SQLite            SQLite or PostgreSQL
//   File=Kadrix.db            SQLite: the database file, absolute or relative to this file's folder
//   Host=db.example.org       PostgreSQL: server name, address or socket folder (empty: libpq's)
//   Port=5432                 1-65535
//   Database=kadrix
//   User=kadrix
//   Password=                 empty: libpq's own password file (~/.pgpass) is in charge
//   [Options]                 optional; a missing item keeps the value the program passed
//   DateFormat='yyyy-mm-dd'   date-literal format of filter conditions, at most 32 characters
//   UpperEnabled=0            1: text conditions compare case-insensitively
//   WatchDog=1000             connection probe interval in ms, 0: no probe
//
// The file is written atomically; while it holds a password it is readable by its owner only.

#include <QString>
#include <optional>

namespace KAdoConn {

enum class TConnBackend { None, SQLite, PostgreSQL };

inline constexpr int kDefaultPgPort = 5432;
inline constexpr int kMaxDateFormatLength = 32;
inline constexpr int kDefaultWatchDog = 1000;
inline constexpr const char *kDefaultDateFormat = "'yyyy-mm-dd'";
inline constexpr const char *kDefaultDatabaseFile = "Kadrix.db";

// The program's own items of a configuration string; a missing one is not given.
struct TConnOptions
{
    std::optional<QString> DateFormat;
    std::optional<bool> UpperEnabled;
    std::optional<int> WatchDog;

    bool operator==(const TConnOptions &) const = default;
    bool isEmpty() const { return !DateFormat && !UpperEnabled && !WatchDog; }
    // Each item of this one that is missing is taken from the other.
    TConnOptions mergedWith(const TConnOptions &other) const;
    // Every missing item with its default.
    TConnOptions completed() const;
};

struct TConnConfig
{
    TConnBackend Backend = TConnBackend::None;
    QString SqliteFile; // as stored: absolute or relative to the configuration file's folder
    QString Host;
    int Port = kDefaultPgPort;
    QString Database;
    QString User;
    QString Password;
    TConnOptions Options;

    bool operator==(const TConnConfig &) const = default;
};

// The file of a configuration file's SQLite setting as an absolute path.
QString ResolveSqliteFile(const QString &cfgPath, const QString &file);

// Reads the file; false with a Russian reason when it cannot be read or makes no configuration.
bool ReadConfigFile(const QString &cfgPath, TConnConfig &config, QString *error);
// "The configuration file ... is damaged: <reason>" for a reason from ReadConfigFile.
QString DamagedConfigText(const QString &cfgPath, const QString &reason);
// Reads an existing file, reporting a missing or damaged one in an error box.
bool LoadConfigOrReport(const QString &cfgPath, TConnConfig &config);
// Writes the file atomically (mode 0600 when it holds a password); false with a Russian reason.
bool WriteConfigFile(const QString &cfgPath, const TConnConfig &config, QString *error);

// "Provider=SQLite;Data Source=<file>" or "Provider=PostgreSQL;Host=..;Port=..;Database=..;
// User ID=..;Password=..;Persist Security Info=True", followed by the given options.
QString BuildConfigString(
    const QString &cfgPath, const TConnConfig &config, const TConnOptions &options);

// The options of a configuration string, read the way the program reads them.
TConnOptions ParseOptions(const QString &configString);
// The connection part of a configuration string as settings (options included); Backend None
// when the string names no known provider.
TConnConfig ParseConfigString(const QString &configString);

} // namespace KAdoConn
