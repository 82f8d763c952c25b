#pragma once
// Process-wide busy counter, status-line helpers and small shared utilities of the shell.

#include <QString>

class QWidget;

// The program's main window; every status-line helper writes into its "StatusBar".
void SetMainForm(QWidget *form);
QWidget *GetMainForm();

// Busy counter: while it is above zero the cursor is the hour-glass and actions disable themselves.
void StartWait();
void StopWait();
void ResetWait();
bool IsNotWait();
int WaitCount();
void SuspendWait();
void ResumeWait();

void ShowInStatusBar(const QString &text);
void ShowInStatusPanel(int index, const QString &text);

// Processes pending events until the given time has passed.
void DelayWithMessages(int milliseconds);

// Enables or disables every control inside the container, recursively, labels excepted.
void SetControlsEnabled(QWidget *container, bool enabled);

// Keeps digits and '-', takes '.' and ',' as the decimal separator; the default when not a number.
double TextToFloatDef(const QString &text, double defaultValue);
