#pragma once
// What the library knows of its caller during one operation: the window to own its dialogs and
// the program's style record, both handed over by InitDll. Also the library's message boxes,
// which cannot use the program's own (the library has its own copies of the program's globals).

#include <QLoggingCategory>
#include <QString>

class QWidget;
class QDialog;
class QFileDialog;
struct TAppStyleRecord;

Q_DECLARE_LOGGING_CATEGORY(lcKAdoConn)

namespace KAdoConn {

// Keeps a copy of the record, so that a caller freeing it early cannot harm the library.
void SetCaller(QWidget *appWindow, const TAppStyleRecord *style);
QWidget *CallerWindow();
// Form colour and main font of the caller's record; the buttons panel gets the dialog panel colour.
void ApplyCallerStyle(QDialog *dialog, QWidget *buttonsPanel);

// The non-native file dialog with Russian captions, whatever translator is (not) installed.
// Call it after the accept mode is set, which makes the dialog's buttons anew.
void SetFileDialogTexts(QFileDialog &dialog, const QString &acceptText);

void ErrorBox(const QString &text);
void InfoBox(const QString &text);
void WarningBox(const QString &text);
// A question with "Да" and "Нет", "Нет" the default; true for "Да".
bool QueryBoxNo(const QString &text);

// The wait cursor for the life of the object.
class TWaitCursor
{
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace KAdoConn
