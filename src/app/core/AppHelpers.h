#pragma once
// Process-wide busy counter, status-line helpers and small shared utilities of the shell.

#include <QString>
#include <QtGlobal>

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

// Processes events until the given time has passed, waiting for them without using the processor.
void DelayWithMessages(int milliseconds);
// A duration as hh:mm:ss (the hours may pass 24); a duration has no time zone or day.
QString ElapsedTimeText(qint64 milliseconds);

// The exit code of a program that ended because it could not go on (no sign-in, connection lost).
inline constexpr int ExitCodeTerminated = 1;

// Ends the program's event loops with the exit code once the current event is handled. Unlike a
// quit it is not a request to close the windows, which the main window refuses while the busy
// counter is held (and the places that end the program hold it).
void TerminateApplication(int exitCode = ExitCodeTerminated);

// Enables or disables every control inside the container, recursively, labels excepted.
void SetControlsEnabled(QWidget *container, bool enabled);

// Keeps digits and '-', takes '.' and ',' as the decimal separator; the default when not a number.
double TextToFloatDef(const QString &text, double defaultValue);
