#pragma once
// The actions of a window with their handlers. An update handler sets its action's state; when it
// throws, the action is disabled and that failure is reported once, as the idle timer repeats the
// handler. An execute handler runs only when a fresh update leaves its action enabled and visible.

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QWidget;

class TActionHandlers
{
public:
    using TExecute = std::function<void()>;
    using TUpdate = std::function<void(QAction *)>;

    void Add(QAction *action, TExecute execute, TUpdate update);
    QList<QAction *> Actions() const;
    QAction *Find(const QString &name) const;
    void Update(QAction *action);
    void UpdateAll();
    // True when the handler ran. The handler may have destroyed the window owning this list:
    // nothing of it is touched afterwards.
    bool Execute(QAction *action);

private:
    struct TEntry
    {
        QAction *action; // owned by the window
        TExecute execute;
        TUpdate update;
        QString lastError; // of the update handler, reported once
    };
    TEntry *entryOf(QAction *action);
    static void runUpdate(TEntry &entry);

    std::vector<TEntry> m_entries;
};

// An action of a data window: its name, caption, shortcuts, hint (the caption when empty) and
// image of the data windows' image list (none when negative), added to owner.
QAction *NewWindowAction(QWidget *owner, const QString &name, const QString &caption,
    const QList<QKeySequence> &shortcuts, const QString &hint, int image);
