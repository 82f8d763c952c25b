#pragma once
// The program's side of the styles library: it is loaded for each operation and freed after it.
// Failures raise EDllException; a theme file the library cannot read or write raises ESystemError
// with the library's text.

#include <QEvent>
#include <QString>

class QWidget;
struct TAppStyleRecord;

inline constexpr const char *kStylesLibraryName = "libkstyles.so";
inline constexpr const char *kThemeFileName = "Kadrix.thm";

// The library is looked up in this folder: the one set here, else the environment variable
// KADRIX_LIBRARY_FOLDER, else the executable's folder. An empty folder restores that order.
void SetStylesLibraryFolder(const QString &folder);
QString StylesLibraryFolder();

// Loads the theme into AppStyle(), then makes the windows apply it.
void LoadTheme(const QString &fileName);
// Saves AppStyle() when save is true; in any case makes the windows apply it.
void SaveTheme(const QString &fileName, bool save);
// Runs the style editor on AppStyle(); true when the user changed something.
bool EditTheme();

// Sent to the main window when the style record changed; the main window re-applies it and
// forwards the event to each MDI child. The number is fixed because the library builds the event
// itself and must use the program's type; the program reserves it on first use of eventType().
// Receivers test type(): the event carries nothing else.
inline constexpr int kStyleChangedEventType = QEvent::User + 0x1400;

class TStyleChangedEvent : public QEvent
{
public:
    static QEvent::Type eventType();
    TStyleChangedEvent()
        : QEvent(QEvent::Type(kStyleChangedEventType))
    { }
};

// Entry points of the library. Text is UTF-8, NUL-terminated. The library never lets an exception
// out: the optional DllStylesError gives the text of the failure of the last call, empty when it
// went well.
extern "C" {
using TDllLoadStyles = void (*)(const char *themeFile, TAppStyleRecord *record);
using TDllSaveStyles = void (*)(const char *themeFile, TAppStyleRecord *record);
using TDllSetStyles = void (*)(QWidget *mainWindow);
using TDllEditStyles = bool (*)(QWidget *appWindow, QWidget *mainWindow, TAppStyleRecord *record);
using TDllEditStylesSave = void (*)();
using TDllStylesError = const char *(*)();
}
