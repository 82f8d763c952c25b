/*
 * Converts a database connection between three forms: a TConnConfig in memory, a configuration
 * file with [Connection] and [Options] sections, and a "Key=Value;..." string. ReadConfigFile
 * checks what it reads and hands out a result only when all of it is valid, while
 * ParseConfigString accepts any text and falls back to defaults. Each form has its own protection
 * of special characters, backslash escapes in the file and quotes in the string, and the writing
 * and reading halves of each must change together. Options are optional values throughout, so that
 * "not set" stays distinct from "off" and several sources can be merged.
 */
#include "ConnConfig.h"

#include "ConnContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>

namespace KAdoConn {

namespace {

struct TItem
{
    QString Raw; // the item as written, trimmed
    QString Key; // upper-cased, trimmed
    QString Value; // unquoted
};

// Items of a "Key=Value;..." string. A value that starts with a double or single quote runs to
// the matching quote, a doubled quote standing for one; the program's own "*" items are never
// unquoted, as the program reads them raw.
QList<TItem> splitItems(const QString &text)
{
    // One pass with i as the cursor. The text Data Source="a;b""c";Port=5 gives DATA SOURCE with
    // the value a;b"c, then PORT with 5: the semicolon inside the quotes does not end the item.
    QList<TItem> items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text[i] != u'=' && text[i] != u';')
            ++i;
        TItem item;
        item.Key = text.mid(start, i - start).trimmed().toUpper();
        if (i < n && text[i] == u'=') {
            ++i;
            const bool own = item.Key.startsWith(u'*');
            qsizetype v = i;
            while (v < n && text[v] == u' ')
                ++v;
            // Only a quote at the start of the value, after spaces, opens a quoted value; one
            // further on is an ordinary character. If the closing quote is missing, the value
            // takes the rest of the text.
            if (!own && v < n && (text[v] == u'"' || text[v] == u'\'')) {
                const QChar quote = text[v];
                i = v + 1;
                while (i < n) {
                    if (text[i] == quote) {
                        if (i + 1 < n && text[i + 1] == quote) {
                            item.Value += quote;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    item.Value += text[i++];
                }
                // Anything between the closing quote and the next ';' is skipped and does not
                // become part of the value.
                while (i < n && text[i] != u';')
                    ++i;
            } else {
                while (i < n && text[i] != u';')
                    ++i;
                item.Value = text.mid(v, i - v).trimmed();
            }
        }
        item.Raw = text.mid(start, i - start).trimmed();
        // Drops what stray or trailing semicolons leave behind; an item with a key and no value is
        // kept.
        if (!item.Raw.isEmpty())
            items << item;
        if (i < n)
            ++i; // the ';'
    }
    return items;
}

// The first item with the key wins. The key has to be given in upper case, as splitItems stores
// it, and a missing item cannot be told from an empty one.
QString itemValue(const QList<TItem> &items, const char *key)
{
    const QString k = QString::fromLatin1(key);
    for (const TItem &item : items) {
        if (item.Key == k)
            return item.Value;
    }
    return {};
}

// The counterpart of splitItems: a;b"c becomes "a;b""c". Quotes are added only where reading would
// otherwise change the value: a semicolon, a quote at the start or blanks at the ends. A quote in
// the middle, as in a"b, needs none.
QString quoteValue(QString value)
{
    const bool needsQuotes = value.contains(u';') || value.startsWith(u'"')
        || value.startsWith(u'\'') || value != value.trimmed();
    if (!needsQuotes)
        return value;
    value.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + value + u'"';
}

// The number of a text, or nothing.
std::optional<int> toInt(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The file holds one value per line, so a line break inside a value would cut it in two. The
// backslash itself is doubled, so that a backslash followed by "n" in a value does not come back
// as a line break.
QString escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A single backslash at the very end has nothing to escape and stands for itself. In a
        // file edited by hand, backslashes must be doubled: C:\new would be read with a line break
        // after the colon.
        if (c != u'\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        default:
            out += next; // "\\" and anything unknown stand for the character itself
        }
    }
    return out;
}

QString backendName(TConnBackend backend)
{
    switch (backend) {
    case TConnBackend::SQLite:
        return QStringLiteral("SQLite");
    case TConnBackend::PostgreSQL:
        return QStringLiteral("PostgreSQL");
    case TConnBackend::None:
        break;
    }
    return {};
}

// Returns false in every case, so that a failing function can set its message and return in one
// statement. Callers that want no message pass null.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The format goes into the connection string without quotes, and ParseOptions splits at every ';',
// so a semicolon would cut it short. The length limit is the one ParseOptions cuts to.
bool validDateFormat(const QString &value)
{
    return !value.trimmed().isEmpty() && value.size() <= kMaxDateFormatLength
        && !value.contains(u';');
}

} // namespace

// This object's values win and the other only fills gaps. What counts is whether a value is set,
// so UpperEnabled = false or WatchDog = 0 here is not replaced.
TConnOptions TConnOptions::mergedWith(const TConnOptions &other) const
{
    TConnOptions r = *this;
    if (!r.DateFormat)
        r.DateFormat = other.DateFormat;
    if (!r.UpperEnabled)
        r.UpperEnabled = other.UpperEnabled;
    if (!r.WatchDog)
        r.WatchDog = other.WatchDog;
    return r;
}

// After this all three options hold a value, so they can be read without checking.
TConnOptions TConnOptions::completed() const
{
    TConnOptions defaults;
    defaults.DateFormat = QString::fromLatin1(kDefaultDateFormat);
    defaults.UpperEnabled = false;
    defaults.WatchDog = kDefaultWatchDog;
    return mergedWith(defaults);
}

// A relative path is taken from the folder of the configuration file, not from the current
// directory: /srv/app/db.cfg with ../data/k.db gives /srv/data/k.db. An absolute path keeps its
// place. An empty name stays empty; otherwise it would turn into the folder itself.
QString ResolveSqliteFile(const QString &cfgPath, const QString &file)
{
    if (file.isEmpty())
        return {};
    const QDir folder = QFileInfo(cfgPath).absoluteDir();
    return QDir::cleanPath(folder.absoluteFilePath(file));
}

// Fills config only on success; on a failure it returns false, puts the reason into error and
// leaves config as it was.
bool ReadConfigFile(const QString &cfgPath, TConnConfig &config, QString *error)
{
    const QFileInfo info(cfgPath);
    if (info.isDir())
        return setError(error, QStringLiteral("\"%1\" является папкой, а не файлом.").arg(cfgPath));
    QFile file(cfgPath);
    if (!file.open(QIODevice::ReadOnly))
        return setError(error,
            QStringLiteral("не удалось открыть файл для чтения (%1).").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a cut-off
    // file from a complete one.
    if (file.error() != QFileDevice::NoError)
        return setError(error, QStringLiteral("ошибка чтения файла (%1).").arg(file.errorString()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // Without this check, bytes that are not UTF-8 would quietly turn into replacement characters,
    // for instance inside a password.
    if (decoder.hasError())
        return setError(error, QStringLiteral("файл записан не в кодировке UTF-8."));

    TConnConfig c;
    QString section;
    QString backend;
    bool hasBackend = false;
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        // Files with Windows line ends leave a '\r' after the split. It has to go here because the
        // password is not trimmed later.
        QString line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed().toUpper();
            continue;
        }
        // Only the first '=' separates, so values may contain more of them. The untrimmed line is
        // used so that blanks at the ends of a password survive.
        const qsizetype eq = line.indexOf(u'=');
        // The line itself is not quoted in the message: it may be a mistyped password.
        if (eq < 0)
            return setError(error, QStringLiteral("строка %1 не распознана.").arg(n + 1));
        const QString key = line.left(eq).trimmed().toUpper();
        const QString raw = unescapeValue(line.mid(eq + 1));
        const QString value = raw.trimmed();
        // Unknown sections and keys are passed over without an error. A repeated key replaces the
        // earlier value.
        if (section == u"CONNECTION") {
            if (key == u"BACKEND") {
                backend = value;
                hasBackend = true;
            } else if (key == u"FILE") {
                c.SqliteFile = value;
            } else if (key == u"HOST") {
                c.Host = value;
            } else if (key == u"PORT") {
                const std::optional<int> port = toInt(value);
                if (!port || *port < 1 || *port > 65535)
                    return setError(
                        error, QStringLiteral("неверный номер порта \"%1\".").arg(value));
                c.Port = *port;
            } else if (key == u"DATABASE") {
                c.Database = value;
            } else if (key == u"USER") {
                c.User = value;
            } else if (key == u"PASSWORD") {
                c.Password = raw; // spaces may belong to a password
            }
        } else if (section == u"OPTIONS") {
            if (key == u"DATEFORMAT") {
                if (!validDateFormat(value))
                    return setError(
                        error, QStringLiteral("неверный формат даты \"%1\".").arg(value));
                c.Options.DateFormat = value;
            } else if (key == u"UPPERENABLED") {
                const std::optional<int> v = toInt(value);
                if (!v)
                    return setError(
                        error, QStringLiteral("неверное значение UpperEnabled \"%1\".").arg(value));
                // Zero and negative numbers both mean off.
                c.Options.UpperEnabled = *v > 0;
            } else if (key == u"WATCHDOG") {
                const std::optional<int> v = toInt(value);
                if (!v || *v < 0)
                    return setError(
                        error, QStringLiteral("неверное значение WatchDog \"%1\".").arg(value));
                c.Options.WatchDog = *v;
            }
        }
    }
    // Checked after the loop, so the keys may stand in any order.
    if (!hasBackend)
        return setError(error, QStringLiteral("не указан тип базы данных (Backend)."));
    if (backend.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) == 0)
        c.Backend = TConnBackend::SQLite;
    else if (backend.compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0)
        c.Backend = TConnBackend::PostgreSQL;
    else
        return setError(error, QStringLiteral("неизвестный тип базы данных \"%1\".").arg(backend));
    if (c.Backend == TConnBackend::SQLite && c.SqliteFile.isEmpty())
        return setError(error, QStringLiteral("не указан файл базы данных (File)."));
    // Host, user and password may be empty; only the database name is required.
    if (c.Backend == TConnBackend::PostgreSQL && c.Database.isEmpty())
        return setError(error, QStringLiteral("не указано имя базы данных (Database)."));
    // Keys of the other backend mean nothing; dropping them keeps comparisons honest.
    TConnConfig kept;
    kept.Backend = c.Backend;
    kept.Options = c.Options;
    if (c.Backend == TConnBackend::SQLite) {
        kept.SqliteFile = c.SqliteFile;
    } else {
        kept.Host = c.Host;
        kept.Port = c.Port;
        kept.Database = c.Database;
        kept.User = c.User;
        kept.Password = c.Password;
    }
    config = kept;
    return true;
}

QString DamagedConfigText(const QString &cfgPath, const QString &reason)
{
    return QStringLiteral("Файл конфигурации подключения к базе данных \"%1\" повреждён: %2")
        .arg(QDir::toNativeSeparators(cfgPath), reason);
}

// Shows the user a message on every failure, so the caller only has to stop. A missing file gets
// its own text instead of being called damaged.
bool LoadConfigOrReport(const QString &cfgPath, TConnConfig &config)
{
    if (!QFileInfo::exists(cfgPath)) {
        ErrorBox(QStringLiteral("Файл конфигурации подключения к базе данных \"%1\" не найден!")
                     .arg(QDir::toNativeSeparators(cfgPath)));
        return false;
    }
    QString reason;
    if (!ReadConfigFile(cfgPath, config, &reason)) {
        ErrorBox(DamagedConfigText(cfgPath, reason));
        return false;
    }
    return true;
}

bool WriteConfigFile(const QString &cfgPath, const TConnConfig &config, QString *error)
{
    QString text = QStringLiteral(
        "; Kadrix database connection. Lines starting with ';' or '#' are comments.\n"
        "; Backend: SQLite (File: relative to this folder or absolute) or PostgreSQL\n"
        "; (Host, Port, Database, User, Password; an empty password leaves ~/.pgpass in charge).\n"
        "[Connection]\n");
    text += QStringLiteral("Backend=") + backendName(config.Backend) + u'\n';
    if (config.Backend == TConnBackend::SQLite) {
        text += QStringLiteral("File=") + escapeValue(config.SqliteFile) + u'\n';
    } else {
        text += QStringLiteral("Host=") + escapeValue(config.Host) + u'\n';
        text += QStringLiteral("Port=") + QString::number(config.Port) + u'\n';
        text += QStringLiteral("Database=") + escapeValue(config.Database) + u'\n';
        text += QStringLiteral("User=") + escapeValue(config.User) + u'\n';
        text += QStringLiteral("Password=") + escapeValue(config.Password) + u'\n';
    }
    const TConnOptions &o = config.Options;
    // Options that are not set are left out altogether, so that reading the file back leaves them
    // unset.
    if (!o.isEmpty()) {
        text += QStringLiteral("[Options]\n");
        if (o.DateFormat)
            text += QStringLiteral("DateFormat=") + escapeValue(*o.DateFormat) + u'\n';
        if (o.UpperEnabled)
            text += QStringLiteral("UpperEnabled=") + (*o.UpperEnabled ? u'1' : u'0') + u'\n';
        if (o.WatchDog)
            text += QStringLiteral("WatchDog=") + QString::number(*o.WatchDog) + u'\n';
    }

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // on the way leaves the previous configuration in place.
    QSaveFile file(cfgPath);
    if (!file.open(QIODevice::WriteOnly))
        return setError(error, file.errorString());
    // The access rights are narrowed before any byte is written, so the password does not lie in a
    // file that others may read, even for a moment.
    const bool secret = config.Backend == TConnBackend::PostgreSQL && !config.Password.isEmpty();
    if (secret && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return setError(error, QStringLiteral("не удалось ограничить права доступа к файлу."));
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return setError(error, file.errorString());
    return true;
}

// Options come from the separate argument and not from config.Options, so the caller decides what
// is merged beforehand. A configuration without a backend gives an empty string, even if options
// are set.
QString BuildConfigString(
    const QString &cfgPath, const TConnConfig &config, const TConnOptions &options)
{
    QString s;
    if (config.Backend == TConnBackend::SQLite) {
        // The string does not say where the configuration file lies, so the path is made absolute
        // here.
        s = QStringLiteral("Provider=SQLite;Data Source=")
            + quoteValue(ResolveSqliteFile(cfgPath, config.SqliteFile));
    } else if (config.Backend == TConnBackend::PostgreSQL) {
        s = QStringLiteral("Provider=PostgreSQL;Host=") + quoteValue(config.Host)
            + QStringLiteral(";Port=") + QString::number(config.Port) + QStringLiteral(";Database=")
            + quoteValue(config.Database) + QStringLiteral(";User ID=") + quoteValue(config.User)
            + QStringLiteral(";Password=") + quoteValue(config.Password)
            + QStringLiteral(";Persist Security Info=True");
    } else {
        return {};
    }
    // These items are written without quotes because ParseOptions takes them raw.
    QStringList own;
    if (options.DateFormat)
        own << QStringLiteral("*Date_Format=") + *options.DateFormat;
    if (options.UpperEnabled)
        own << QStringLiteral("*Upper_Enabled=") + (*options.UpperEnabled ? u'1' : u'0');
    if (options.WatchDog)
        own << QStringLiteral("*WatchDog=") + QString::number(*options.WatchDog);
    if (!own.isEmpty())
        s += u';' + own.join(u';');
    return s;
}

// Later items replace earlier ones, unlike in itemValue. An option present without a usable value
// still becomes set: to an empty format, to off or to the default WatchDog.
TConnOptions ParseOptions(const QString &configString)
{
    TConnOptions o;
    // The program's reading: an item whose upper-cased text starts with the option's name; the
    // value is the text after the first '='.
    for (const QString &part : configString.split(u';')) {
        const QString item = part.trimmed();
        const QString upper = item.toUpper();
        const qsizetype eq = item.indexOf(u'=');
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        if (upper.startsWith(u"*DATE_FORMAT")) {
            o.DateFormat = value.left(kMaxDateFormatLength);
        } else if (upper.startsWith(u"*UPPER_ENABLED")) {
            o.UpperEnabled = toInt(value).value_or(0) > 0;
        } else if (upper.startsWith(u"*WATCHDOG")) {
            o.WatchDog = toInt(value).value_or(kDefaultWatchDog);
        }
    }
    return o;
}

// Does not report errors. An unknown provider leaves the backend and its fields at their initial
// values, but the options are still read.
TConnConfig ParseConfigString(const QString &configString)
{
    const QList<TItem> items = splitItems(configString);
    TConnConfig c;
    const QString provider = itemValue(items, "PROVIDER").toUpper();
    if (provider == u"SQLITE") {
        c.Backend = TConnBackend::SQLite;
        c.SqliteFile = itemValue(items, "DATA SOURCE");
    } else if (provider == u"POSTGRESQL") {
        c.Backend = TConnBackend::PostgreSQL;
        c.Host = itemValue(items, "HOST");
        const std::optional<int> port = toInt(itemValue(items, "PORT"));
        // A missing, unreadable or out-of-range port, such as 70000, becomes the default here,
        // whereas ReadConfigFile refuses a bad one.
        c.Port = port && *port >= 1 && *port <= 65535 ? *port : kDefaultPgPort;
        c.Database = itemValue(items, "DATABASE");
        c.User = itemValue(items, "USER ID");
        c.Password = itemValue(items, "PASSWORD");
    }
    c.Options = ParseOptions(configString);
    return c;
}

} // namespace KAdoConn
