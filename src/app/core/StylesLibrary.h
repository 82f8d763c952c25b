#pragma once
// The program's side of the styles library: it is loaded for each operation and freed after it.
// Failures raise EDllException.

#include <QEvent>
#include <QString>

class QWidget;

inline constexpr const char *kStylesLibraryName = "libkstyles.so";
inline constexpr const char *kThemeFileName = "Kadrix.thm";

// Loads the theme into AppStyle(), then makes the windows apply it.
void LoadTheme(const QString &fileName);
// Saves AppStyle() when save is true; in any case makes the windows apply it.
void SaveTheme(const QString &fileName, bool save);
// Runs the style editor on AppStyle(); true when the user changed something.
bool EditTheme();

// Sent to the main window when the style record changed; the main window re-applies it and
// forwards the event to each MDI child.
class TStyleChangedEvent : public QEvent
{
public:
    static QEvent::Type eventType();
    TStyleChangedEvent()
        : QEvent(eventType())
    {
    }
};
