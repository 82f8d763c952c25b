/*
 * Runs single operations of the connection library. Each public operation builds a TConnLibrary,
 * which loads the library, initialises it with a window and the shared style record and looks up
 * the entries, then passes text through a fixed-size, NUL-terminated buffer. The library is
 * released when that object leaves scope, so entry pointers must not outlive it.
 */
#include "ConnLibrary.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "Exceptions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLoggingCategory>
#include <cstring>

// The category is defined in ExceptHandler.cpp.
Q_DECLARE_LOGGING_CATEGORY(lcAppCore)

namespace {

// The buffer the library reads and writes: at most 1024 bytes of text and the NUL.
constexpr qsizetype kBufferSize = 1025;

using TInitDll = void (*)(QWidget *, TAppStyleRecord *);
using TLoadAdoDbConnection = void (*)(char *, bool *);
using TChangeAdoDbParameters = bool (*)(char *);
using TCreateDbResqueCopy = void (*)(const char *);
using TRestoreDbResqueCopy = bool (*)(const char *);
using TEnableDbResqueCopy = void (*)();

// One load of the library for one operation, with every entry looked up; freed, and the entries
// cleared, when it goes, also after a failure.
class TConnLibrary
{
public:
    TConnLibrary()
        : m_library(QDir(ConnLibraryFolder()).filePath(QString::fromLatin1(kConnLibraryName)))
    {
        if (!m_library.load()) {
            qCWarning(lcAppCore) << "connection library:" << m_library.errorString();
            throw EDllException(QStringLiteral("Ошибка загрузки динамической библиотеки '%1'!")
                                    .arg(QString::fromLatin1(kConnLibraryName)));
        }
        // The destructor does not run for an object whose constructor throws, and QLibrary does
        // not unload on its own destruction, so the cleanup is repeated here.
        try {
            const auto init = require<TInitDll>("InitDll");
            QWidget *appWindow = GetMainForm();
            // Can still be null when no window is active; InitDll then receives a null window.
            if (!appWindow)
                appWindow = QApplication::activeWindow();
            // The library gets the address of the live record, not a copy. InitDll has already run
            // if a later entry turns out to be missing.
            init(appWindow, &AppStyle());
            Load = require<TLoadAdoDbConnection>("LoadAdoDbConnection");
            Change = require<TChangeAdoDbParameters>("ChangeAdoDbParameters");
            Create = require<TCreateDbResqueCopy>("CreateDbResqueCopy");
            Restore = require<TRestoreDbResqueCopy>("RestoreDbResqueCopy");
            Enable = require<TEnableDbResqueCopy>("EnableDbResqueCopy");
        } catch (...) {
            clear();
            m_library.unload();
            throw;
        }
    }
    ~TConnLibrary()
    {
        clear();
        m_library.unload();
    }
    TConnLibrary(const TConnLibrary &) = delete;
    TConnLibrary &operator=(const TConnLibrary &) = delete;

    TLoadAdoDbConnection Load = nullptr;
    TChangeAdoDbParameters Change = nullptr;
    TCreateDbResqueCopy Create = nullptr;
    TRestoreDbResqueCopy Restore = nullptr;
    TEnableDbResqueCopy Enable = nullptr;

private:
    template <typename Entry> Entry require(const char *name)
    {
        // The cast is unchecked, so the function types above must match the library's exports
        // exactly.
        auto entry = reinterpret_cast<Entry>(m_library.resolve(name));
        if (!entry)
            throw EDllException(
                QStringLiteral("Процедура '%1' не найдена в динамической библиотеке '%2'!")
                    .arg(QString::fromLatin1(name), QString::fromLatin1(kConnLibraryName)));
        return entry;
    }

    void clear()
    {
        Load = nullptr;
        Change = nullptr;
        Create = nullptr;
        Restore = nullptr;
        Enable = nullptr;
    }

    QLibrary m_library;
};

// The bytes cut to at most 1024, never inside a UTF-8 character.
QByteArray cutText(QByteArray bytes)
{
    qsizetype n = qMin(bytes.size(), kBufferSize - 1);
    // The size test comes first because bytes[n] exists only when something is cut off. With 1030
    // bytes the cut starts at 1024 and moves back while that byte continues a character.
    while (n > 0 && n < bytes.size() && (uchar(bytes[n]) & 0xC0) == 0x80)
        --n;
    bytes.truncate(n);
    return bytes;
}

// Path, CR, configuration string and NUL in a buffer of 1025 bytes.
QByteArray makeBuffer(const QString &cfgPath, const QString &configString)
{
    // Path and configuration share the 1024 bytes, and the end is what gets cut. A path of 24
    // bytes plus the CR leaves 999 for the configuration string.
    QByteArray buffer = cutText(QFile::encodeName(cfgPath) + '\r' + configString.toUtf8());
    // The text is at most 1024 bytes, so the zero fill always leaves a terminating NUL, and the
    // library has the full 1025 bytes to write into.
    buffer.resize(kBufferSize, '\0');
    return buffer;
}

QByteArray pathText(const QString &cfgPath)
{
    QByteArray bytes = cutText(QFile::encodeName(cfgPath));
    bytes.resize(kBufferSize, '\0');
    return bytes;
}

} // namespace

QString ConnLibraryFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("KADRIX_LIBRARY_FOLDER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QCoreApplication::applicationDirPath();
}

TDbConnectionConfig LoadDbConnection(const QString &cfgPath, const QString &configString)
{
    TConnLibrary library;
    QByteArray buffer = makeBuffer(cfgPath, configString);
    bool rescueSupported = false;
    library.Load(buffer.data(), &rescueSupported);
    // Ends the text even if the library filled the whole buffer, so strlen() stays inside it.
    buffer[kBufferSize - 1] = '\0';
    TDbConnectionConfig result;
    result.ConfigString
        = QString::fromUtf8(buffer.constData(), qsizetype(std::strlen(buffer.constData())));
    result.RescueSupported = rescueSupported;
    return result;
}

bool ChangeDbParameters(const QString &cfgPath, const QString &configString)
{
    TConnLibrary library;
    QByteArray buffer = makeBuffer(cfgPath, configString);
    // Only the flag is returned; text the library writes into the buffer is dropped, and
    // LoadDbConnection() has to be called to read the configuration again.
    return library.Change(buffer.data());
}

void CreateDbRescueCopy(const QString &cfgPath)
{
    TConnLibrary library;
    const QByteArray path = pathText(cfgPath);
    library.Create(path.constData());
}

bool RestoreDbRescueCopy(const QString &cfgPath)
{
    TConnLibrary library;
    const QByteArray path = pathText(cfgPath);
    return library.Restore(path.constData());
}
