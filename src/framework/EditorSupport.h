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
