/*
 * Pairs a window's actions with callbacks and shields the event loop from what those callbacks
 * throw. Update, UpdateAll and Execute share runUpdate, which turns an exception into a disabled
 * action, so Execute needs no more than the action's state to decide whether to go on. Entries are
 * looked up by action pointer in a plain list.
 */
#include "ActionHandlers.h"

#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KImageList.h"
#include "TmplData.h"

#include <QAction>
#include <QWidget>

void TActionHandlers::Add(QAction *action, TExecute execute, TUpdate update)
{
    m_entries.push_back({ action, std::move(execute), std::move(update), QString() });
}

QList<QAction *> TActionHandlers::Actions() const
{
    QList<QAction *> list;
    for (const TEntry &entry : m_entries)
        list << entry.action;
    return list;
}

QAction *TActionHandlers::Find(const QString &name) const
{
    for (const TEntry &entry : m_entries) {
        if (entry.action->objectName() == name)
            return entry.action;
    }
    return nullptr;
}

TActionHandlers::TEntry *TActionHandlers::entryOf(QAction *action)
{
    for (TEntry &entry : m_entries) {
        if (entry.action == action)
            return &entry;
    }
    return nullptr;
}

void TActionHandlers::runUpdate(TEntry &entry)
{
    if (!entry.update)
        return;
    try {
        entry.update(entry.action);
        entry.lastError.clear();
    } catch (const std::exception &e) {
        entry.action->setEnabled(false);
        const QString message = ExceptionMessage(e);
        // Success clears lastError, so the same message is reported again if the handler recovers
        // and then fails anew.
        if (message != entry.lastError) {
            entry.lastError = message;
            HandleExcept(e, entry.action, QString());
        }
    }
}

void TActionHandlers::Update(QAction *action)
{
    if (TEntry *entry = entryOf(action))
        runUpdate(*entry);
}

void TActionHandlers::UpdateAll()
{
    for (TEntry &entry : m_entries)
        runUpdate(entry);
}

bool TActionHandlers::Execute(QAction *action)
{
    TEntry *entry = entryOf(action);
    if (!entry || !entry->execute)
        return false;
    runUpdate(*entry);
    if (!action->isEnabled() || !action->isVisible())
        return false;
    // The copy keeps the function object alive while it runs, since the handler may destroy this
    // list and leave entry dangling.
    const TExecute execute = entry->execute;
    // EAbort ends the handler silently; it still counts as having run, as does a handler whose
    // exception was reported.
    try {
        execute();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        HandleExcept(e, action, QString());
    }
    return true;
}

QAction *NewWindowAction(QWidget *owner, const QString &name, const QString &caption,
    const QList<QKeySequence> &shortcuts, const QString &hint, int image)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(name);
    action->setShortcuts(shortcuts);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    // The status tip takes the hint as given, so it stays empty where the tool tip falls back to
    // the caption.
    action->setStatusTip(hint);
    if (image >= 0)
        action->setIcon(DataWindowImages()->Icon(image));
    owner->addAction(action);
    return action;
}
