#pragma once
// Small pieces shared by the record editor and the tree editor.

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"

#include <QString>

class QObject;

// Runs a clean-up step while an error is on its way to the operation's boundary: its own failure
// must not replace that error, so it is reported here.
template <class Step> void RunCleanup(QObject *sender, const QString &description, Step step)
{
    try {
        step();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        HandleExcept(e, sender, description);
    }
}

// The busy counter as an operation found it: every path gives back what it took, also the
// paths on which the dialog was never shown.
class TWaitLevel
{
public:
    TWaitLevel()
        : m_level(WaitCount())
    { }
    void Restore() const
    {
        while (WaitCount() > m_level)
            StopWait();
    }

private:
    int m_level;
};

class TKDbCustomEditor;
enum TEditMode : int;

// The end of a one-record operation: the editor's after-process step (its failure clears
// complete and is reported with errorText), then the busy counter back to where it was.
void FinishOperation(TKDbCustomEditor *editor, TEditMode mode, bool &complete, bool clearText,
    const TWaitLevel &level, const QString &errorText);
