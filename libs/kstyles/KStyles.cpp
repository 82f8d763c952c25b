// Entry points of the styles library. The program loads the library for one operation and frees
// it after; nothing here is kept between calls except the last error text (reset by every call)
// and what DllEditStylesSave needs.

#include "AppStyleRecord.h"
#include "StyleEditor.h"
#include "StylesLibrary.h"
#include "ThemeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QWidget>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcKStyles)

#define KSTYLES_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QByteArray g_lastError;
QString g_lastThemeFile; // the theme file of the last load or save
TAppStyleRecord *g_lastEdited = nullptr; // not owned: the program's record, while it is loaded

template <typename Work> void guarded(Work work)
{
    g_lastError.clear();
    try {
        work();
    } catch (const std::exception &e) {
        g_lastError = QByteArray("Ошибка библиотеки стилей: ") + e.what();
    } catch (...) {
        g_lastError = QByteArray("Ошибка библиотеки стилей!");
    }
}

void setError(const QString &text)
{
    if (!text.isEmpty()) {
        qCDebug(lcKStyles) << text;
        g_lastError = text.toUtf8();
    }
}

QString themePath(const char *themeFile)
{
    return KStyles::resolveThemeFile(themeFile ? QFile::decodeName(themeFile) : QString());
}

} // namespace

KSTYLES_EXPORT void DllLoadStyles(const char *themeFile, TAppStyleRecord *record)
{
    guarded([&] {
        if (!record)
            return;
        g_lastThemeFile = themePath(themeFile);
        // Read into a copy so that a failed read leaves the record whole.
        TAppStyleRecord loaded = *record;
        const QString error = KStyles::readThemeFile(g_lastThemeFile, loaded);
        if (error.isEmpty())
            *record = loaded;
        setError(error);
    });
}

KSTYLES_EXPORT void DllSaveStyles(const char *themeFile, TAppStyleRecord *record)
{
    guarded([&] {
        if (!record)
            return;
        g_lastThemeFile = themePath(themeFile);
        setError(KStyles::writeThemeFile(g_lastThemeFile, *record));
    });
}

KSTYLES_EXPORT void DllSetStyles(QWidget *mainWindow)
{
    guarded([&] {
        if (!mainWindow)
            return;
        // Sent, not posted: the event object belongs to this library and must be gone before it
        // is freed.
        TStyleChangedEvent event;
        QCoreApplication::sendEvent(mainWindow, &event);
    });
}

KSTYLES_EXPORT bool DllEditStyles(QWidget *appWindow, QWidget *mainWindow, TAppStyleRecord *record)
{
    bool changed = false;
    guarded([&] {
        if (!record)
            return;
        KStyles::TFormStyleEditor editor(*record, mainWindow ? mainWindow : appWindow);
        if (editor.exec() != QDialog::Accepted || !editor.isChanged())
            return;
        *record = editor.record();
        g_lastEdited = record;
        changed = true;
    });
    return changed;
}

// Saves the record changed by the last DllEditStyles into the last theme file named in a load or
// save (the default theme file when none was); nothing when no edit changed anything since.
KSTYLES_EXPORT void DllEditStylesSave()
{
    guarded([&] {
        if (!g_lastEdited)
            return;
        const QString path
            = g_lastThemeFile.isEmpty() ? KStyles::resolveThemeFile(QString()) : g_lastThemeFile;
        setError(KStyles::writeThemeFile(path, *g_lastEdited));
        g_lastEdited = nullptr;
    });
}

KSTYLES_EXPORT const char *DllStylesError()
{
    return g_lastError.constData();
}
