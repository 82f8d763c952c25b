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

// Runs step, then last: last also when step raised, and the error goes on afterwards.
template <class Step, class Last> void RunThenAlways(Step step, Last last)
{
    try {
        step();
    } catch (...) {
        last();
        throw;
    }
    last();
}

// Holds the busy counter for one step, also when it raises.
class TBusyScope
{
public:
    TBusyScope() { StartWait(); }
    ~TBusyScope() { StopWait(); }
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;
};

// The busy counter and a status text for one step; the text is emptied at the end.
class TBusyStatus
{
public:
    explicit TBusyStatus(const QString &text)
    {
        StartWait();
        ShowInStatusBar(text);
    }
    ~TBusyStatus()
    {
        ShowInStatusBar(QString());
        StopWait();
    }
    TBusyStatus(const TBusyStatus &) = delete;
    TBusyStatus &operator=(const TBusyStatus &) = delete;
};

// Processes pending events until the given time has passed.
void DelayWithMessages(int milliseconds);

// Enables or disables every control inside the container, recursively, labels excepted.
void SetControlsEnabled(QWidget *container, bool enabled);

// Keeps digits and '-', takes '.' and ',' as the decimal separator; the default when not a number.
double TextToFloatDef(const QString &text, double defaultValue);
