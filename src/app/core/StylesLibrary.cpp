/*
 * Loads the styles library for one theme operation, lets its entry points work on the shared
 * record from AppStyle(), and unloads it on return or throw. Required entries are resolved before
 * the first of them is called, so a missing one leaves the record as it was. Loading and saving
 * keep the error text aside, tell the windows to apply the record, and throw after that.
 */
#include "StylesLibrary.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "Exceptions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAppCore)

namespace {

// Empty means that no folder was set, and the lookup falls through to the environment.
QString g_libraryFolder;

// One load of the library for one operation; freed, and every entry cleared, when it goes.
class TStylesLibrary
{
public:
    TStylesLibrary()
        : m_library(QDir(StylesLibraryFolder()).filePath(QString::fromLatin1(kStylesLibraryName)))
    {
        if (!m_library.load()) {
            qCWarning(lcAppCore) << "styles library:" << m_library.errorString();
            throw EDllException(QStringLiteral("Ошибка загрузки динамической библиотеки '%1'!")
                                    .arg(QString::fromLatin1(kStylesLibraryName)));
        }
        // This entry is optional: without it the pointer stays null and lastError() gives an empty
        // text, which callers take as success.
        m_error = reinterpret_cast<TDllStylesError>(m_library.resolve("DllStylesError"));
    }
    ~TStylesLibrary()
    {
        // The pointer leads into the library's code, so it must not be used after the unload.
        m_error = nullptr;
        m_library.unload();
    }
    TStylesLibrary(const TStylesLibrary &) = delete;
    TStylesLibrary &operator=(const TStylesLibrary &) = delete;

    // Entry must match the library's real signature, because the cast checks nothing. A throw from
    // here unwinds the caller's library object and so unloads the library.
    template <typename Entry> Entry require(const char *name)
    {
        auto entry = reinterpret_cast<Entry>(m_library.resolve(name));
        if (!entry)
            throw EDllException(
                QStringLiteral("Процедура '%1' не найдена в динамической библиотеке '%2'!")
                    .arg(QString::fromLatin1(name), QString::fromLatin1(kStylesLibraryName)));
        return entry;
    }

    template <typename Entry> Entry lookUp(const char *name)
    {
        return reinterpret_cast<Entry>(m_library.resolve(name));
    }

    // A copy, so that the text outlives the library.
    QString lastError() const
    {
        const char *text = m_error ? m_error() : nullptr;
        return text ? QString::fromUtf8(text) : QString();
    }

private:
    QLibrary m_library;
    TDllStylesError m_error = nullptr;
};

// An empty text means success, so callers may pass the result of lastError() without testing it.
void raiseLibraryError(const QString &error)
{
    if (!error.isEmpty())
        throw ESystemError(error);
}

} // namespace

void SetStylesLibraryFolder(const QString &folder)
{
    g_libraryFolder = folder;
}

QString StylesLibraryFolder()
{
    if (!g_libraryFolder.isEmpty())
        return g_libraryFolder;
    const QString fromEnvironment = qEnvironmentVariable("KADRIX_LIBRARY_FOLDER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QCoreApplication::applicationDirPath();
}

QEvent::Type TStyleChangedEvent::eventType()
{
    // Runs once, on the first call. registerEventType returns the wanted number, 1000 + 5120 =
    // 6120, if it is free and another one if not. The fixed number is used in both cases, as the
    // library builds its event with it.
    static const bool reserved = [] {
        const int got = QEvent::registerEventType(kStyleChangedEventType);
        if (got != kStyleChangedEventType)
            qCWarning(lcAppCore) << "style change event number taken, got" << got;
        return got == kStyleChangedEventType;
    }();
    Q_UNUSED(reserved);
    return QEvent::Type(kStyleChangedEventType);
}

void LoadTheme(const QString &fileName)
{
    TStylesLibrary library;
    const auto load = library.require<TDllLoadStyles>("DllLoadStyles");
    const auto set = library.require<TDllSetStyles>("DllSetStyles");
    // Reserves the event number before the library gets a chance to send the event.
    TStyleChangedEvent::eventType();
    const QByteArray name = QFile::encodeName(fileName);
    load(name.constData(), &AppStyle());
    // Must be read before set() runs, because the library reports on its last call alone. The
    // windows are refreshed even if loading failed, and the error is raised afterwards.
    const QString error = library.lastError();
    set(GetMainForm());
    raiseLibraryError(error);
}

// With save false nothing is written and the file name is not used; the windows just apply the
// record again.
void SaveTheme(const QString &fileName, bool save)
{
    TStylesLibrary library;
    const auto saveStyles = library.require<TDllSaveStyles>("DllSaveStyles");
    const auto set = library.require<TDllSetStyles>("DllSetStyles");
    TStyleChangedEvent::eventType();
    QString error;
    if (save) {
        const QByteArray name = QFile::encodeName(fileName);
        saveStyles(name.constData(), &AppStyle());
        error = library.lastError();
    }
    // The windows follow the record in memory even when the file could not be written.
    set(GetMainForm());
    raiseLibraryError(error);
}

bool EditTheme()
{
    TStylesLibrary library;
    const auto edit = library.require<TDllEditStyles>("DllEditStyles");
    if (!library.lookUp<TDllEditStylesSave>("DllEditStylesSave"))
        qCDebug(lcAppCore) << "styles library has no DllEditStylesSave";
    QWidget *appWindow = QApplication::activeWindow();
    // The editor works directly on the shared record. If the library reports an error, the
    // exception replaces the result and the caller does not learn whether something changed.
    const bool changed = edit(appWindow, GetMainForm(), &AppStyle());
    raiseLibraryError(library.lastError());
    return changed;
}
