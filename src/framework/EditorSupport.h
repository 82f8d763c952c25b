#pragma once
// Small pieces shared by the record editor and the tree editor.

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"

#include <QString>
#include <functional>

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

// The busy counter as an operation found it, given back when the operation's scope ends: every
// path gives back what it took, also the paths on which the dialog was never shown.
class TWaitLevel
{
public:
    TWaitLevel()
        : m_level(WaitCount())
    { }
    ~TWaitLevel()
    {
        while (WaitCount() > m_level)
            StopWait();
    }
    TWaitLevel(const TWaitLevel &) = delete;
    TWaitLevel &operator=(const TWaitLevel &) = delete;

private:
    int m_level;
};

class QDialog;
class TKDbCustomEditor;
enum TEditMode : int;

// What a one-record operation must undo when it ends early: the new key reserved for its record
// goes back, the record's edit is cancelled and its dialog is freed. Each step runs on its own, a
// failure of one reported with the operation's error text; the error that ended the operation
// goes on. On the normal path Finish takes the same steps and lets their errors through.
class TRecordScope
{
public:
    // Mode and complete are the operation's, handed to the dialog's freeing.
    TRecordScope(
        TKDbCustomEditor *editor, const QString &errorText, TEditMode mode, bool &complete);
    ~TRecordScope();
    TRecordScope(const TRecordScope &) = delete;
    TRecordScope &operator=(const TRecordScope &) = delete;

    QDialog *Dialog = nullptr; // the operation's dialog, if any, until it is freed
    int Key = -1; // the key reserved for a new record; -1 for none

    // The record's edit has begun: from here on an early exit cancels it.
    void EditStarted() { m_editing = true; }
    // The normal end: the edit cancelled, the key given back, the dialog freed.
    void Finish();

private:
    TKDbCustomEditor *m_editor; // not owned
    QString m_errorText;
    TEditMode m_mode;
    bool &m_complete;
    bool m_editing = false;
};

// A one-record operation at its boundary: the body, where an abort or an error (reported with
// errorText) clears complete, then the editor's after-process step in the mode the body leaves
// (its failure likewise). The busy counter goes back with the operation's TWaitLevel.
void RunOperation(TKDbCustomEditor *editor, const TEditMode &mode, bool &complete, bool clearText,
    const QString &errorText, const std::function<void()> &body);
