#pragma once
// The standard modal message boxes. Every box is owned by the program's main window (or the
// active window before it exists); the question boxes answer the button pressed as a
// QMessageBox::StandardButton value.

#include <QMessageBox>
#include <QString>

int ShowMessageBox(const QString &caption, const QString &text, QMessageBox::Icon icon,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);

void ErrorBox(const QString &text);
void InfoBox(const QString &text);
void NoteBox(const QString &text);
void WarningBox(const QString &text);
int WarningQuery(const QString &text);

int QueryBoxCaption(const QString &caption, const QString &text);
int QueryBoxCaptionNo(const QString &caption, const QString &text);
int QueryCancelBoxCaption(const QString &caption, const QString &text);
int QueryBox(const QString &text);
int QueryBoxNo(const QString &text);
int QueryCancelBox(const QString &text);

// "Удалить запись "name"?"; true for Yes.
bool DeleteQuery(const QString &name);
bool WarningQueryBool(const QString &text);
// Captioned with the application's title (QGuiApplication::applicationDisplayName).
bool ConfirmCloseApp();
// "Строка "text" не найдена!"
void NotFoundBox(const QString &text);
