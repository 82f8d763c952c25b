/*
 * Each entry point turns the program's C strings into Qt strings, does the work in the library's
 * other modules under a catch for all exceptions, and hands back plain bytes and flags. The load
 * call takes the path and the passed options out of the buffer, creates a default file if none
 * exists, reads the file and writes the resulting string over the same buffer. The edit and rescue
 * copy calls only read their argument and report through message boxes and a bool. Nothing in this
 * code keeps state between calls.
 */
#include "KAdoConn.h"

#include "ConnConfig.h"
#include "ConnContext.h"
#include "ConnDialog.h"
#include "RescueCopy.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <exception>

using namespace KAdoConn;

namespace {

// One byte of the buffer is reserved for the NUL: 1025 - 1 = 1024 bytes of text.
constexpr std::size_t kMaxText = kConnBufferSize - 1;

// Null gives an empty array. strnlen stops at the NUL or after 1024 bytes, so text without a
// terminator is not read past the buffer.
QByteArray readBytes(const char *text)
{
    return text ? QByteArray(text, qsizetype(strnlen(text, kMaxText))) : QByteArray();
}

// Splits at the first CR only: "a.cfg", CR, "X" gives path "a.cfg" and string "X". Without a CR
// the whole text is the path and the configuration string is empty.
void splitBuffer(const char *buffer, QString &path, QString &configString)
{
    const QByteArray raw = readBytes(buffer);
    const qsizetype cr = raw.indexOf('\r');
    path = QFile::decodeName(cr < 0 ? raw : raw.left(cr));
    configString = cr < 0 ? QString() : QString::fromUtf8(raw.mid(cr + 1));
}

// At most 1024 bytes and the NUL, cut before a character that would not fit whole.
void writeBuffer(char *buffer, const QString &text)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte letter fills bytes 1023
    // and 1024 (counted from 0), n starts at 1024, steps back to 1023 where the letter begins, and
    // the letter is dropped whole.
    const QByteArray bytes = text.toUtf8();
    qsizetype n = qMin(bytes.size(), qsizetype(kMaxText));
    while (n > 0 && n < bytes.size() && (uchar(bytes[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, bytes.constData(), size_t(n));
    buffer[n] = '\0';
}

// A blank path stays empty, which lets callers test isEmpty() instead of getting a name inside the
// current directory. Other relative paths are resolved against that directory.
QString absolutePath(const QString &path)
{
    return path.trimmed().isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

// Returns an empty string on every failure and sets *supported only on success, so the caller must
// set it to false first.
QString loadConnection(const QString &cfgPath, const QString &passed, bool *supported)
{
    if (cfgPath.isEmpty())
        return {};
    const TConnOptions passedOptions = ParseOptions(passed);
    if (!QFileInfo::exists(cfgPath)) {
        TConnConfig defaults;
        defaults.Backend = TConnBackend::SQLite;
        defaults.SqliteFile = QString::fromLatin1(kDefaultDatabaseFile);
        defaults.Options = passedOptions.completed();
        QString error;
        if (!WriteConfigFile(cfgPath, defaults, &error)) {
            qCWarning(lcKAdoConn) << "no default configuration at" << cfgPath << ":" << error;
            return {};
        }
        qCDebug(lcKAdoConn) << "default configuration created:" << cfgPath;
    }
    // A default file written just above is read back here too, so new and existing configurations
    // pass the same parsing and size check.
    TConnConfig config;
    QString reason;
    if (!ReadConfigFile(cfgPath, config, &reason)) {
        ErrorBox(DamagedConfigText(cfgPath, reason));
        return {};
    }
    // The limit below counts UTF-8 bytes, not characters: 600 Cyrillic letters take 1200 bytes and
    // are refused.
    const QString configString
        = BuildConfigString(cfgPath, config, config.Options.mergedWith(passedOptions));
    // A cut string would name another file or carry a cut password: refuse it instead.
    if (configString.toUtf8().size() > qsizetype(kMaxText)) {
        ErrorBox(QStringLiteral("Параметры подключения из файла \"%1\" не помещаются в %2 символа!")
                     .arg(cfgPath)
                     .arg(kMaxText));
        return {};
    }
    *supported = RescueCopySupported(config);
    qCDebug(lcKAdoConn) << "configuration read:" << cfgPath << "rescue copies:" << *supported;
    return configString;
}

// A null e stands for an exception not derived from std::exception. The details go to the log,
// while the user sees a general text.
void reportFailure(const char *operation, const std::exception *e)
{
    qCWarning(lcKAdoConn) << operation << "failed:" << (e ? e->what() : "unknown exception");
    ErrorBox(QStringLiteral("Внутренняя ошибка библиотеки соединения с базой данных!"));
}

} // namespace

void InitDll(QWidget *appWindow, TAppStyleRecord *style)
{
    SetCaller(appWindow, style);
}

void LoadAdoDbConnection(char *buffer, bool *rescueSupported)
{
    if (rescueSupported)
        *rescueSupported = false;
    if (!buffer)
        return;
    QString path;
    QString passed;
    splitBuffer(buffer, path, passed);
    QString result;
    bool supported = false;
    try {
        result = loadConnection(absolutePath(path), passed, &supported);
    } catch (const std::exception &e) {
        reportFailure("LoadAdoDbConnection", &e);
        result.clear();
    } catch (...) {
        reportFailure("LoadAdoDbConnection", nullptr);
        result.clear();
    }
    // Runs after a caught exception as well, so on failure the program finds an empty string here
    // and not its own input.
    writeBuffer(buffer, result);
    if (rescueSupported)
        *rescueSupported = supported && !result.isEmpty();
}

// The buffer is only read. The new settings go to the file, so the program has to load the
// connection again to get the new string.
bool ChangeAdoDbParameters(char *buffer)
{
    QString path;
    QString current;
    splitBuffer(buffer, path, current);
    try {
        if (absolutePath(path).isEmpty()) {
            ErrorBox(QStringLiteral("Не указан файл конфигурации подключения к базе данных!"));
            return false;
        }
        return EditConnection(absolutePath(path), current);
    } catch (const std::exception &e) {
        reportFailure("ChangeAdoDbParameters", &e);
    } catch (...) {
        reportFailure("ChangeAdoDbParameters", nullptr);
    }
    return false;
}

// The whole argument is the path here; it is not split at a CR.
void CreateDbResqueCopy(const char *cfgPath)
{
    const QString path = absolutePath(QFile::decodeName(readBytes(cfgPath)));
    try {
        if (path.isEmpty())
            ErrorBox(QStringLiteral("Не указан файл конфигурации подключения к базе данных!"));
        else
            CreateRescueCopy(path);
    } catch (const std::exception &e) {
        reportFailure("CreateDbResqueCopy", &e);
    } catch (...) {
        reportFailure("CreateDbResqueCopy", nullptr);
    }
}

// False covers a cancelled choice as well as a failure.
bool RestoreDbResqueCopy(const char *cfgPath)
{
    const QString path = absolutePath(QFile::decodeName(readBytes(cfgPath)));
    try {
        if (path.isEmpty()) {
            ErrorBox(QStringLiteral("Не указан файл конфигурации подключения к базе данных!"));
            return false;
        }
        return RestoreRescueCopy(path);
    } catch (const std::exception &e) {
        reportFailure("RestoreDbResqueCopy", &e);
    } catch (...) {
        reportFailure("RestoreDbResqueCopy", nullptr);
    }
    return false;
}

void EnableDbResqueCopy() { }
