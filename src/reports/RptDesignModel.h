#pragma once
// What the report designer edits: the template, the selection (objects by name, or one band),
// and the undo stack. Every change goes through Change() (one undo step, consecutive steps of one
// kind merged, such as the moves of one key held down) or, while the mouse drags, through
// Preview() and a final Change() with the state the drag began from.

#include "RptTemplate.h"

#include <QObject>
#include <QStringList>
#include <QUndoStack>

class TRptDesignModel : public QObject
{
    Q_OBJECT
public:
    explicit TRptDesignModel(QObject *parent = nullptr);

    const TRptReport &Report() const { return m_report; }
    // A new template: no undo steps, nothing selected, not modified.
    void Reset(const TRptReport &report);
    // One undo step from the current state to `after` (nothing when equal). A non-zero merge id
    // joins the step with the one before of the same id.
    void Change(const TRptReport &after, const QString &text, int mergeId = 0);
    // One undo step from `before` to the current state, which the caller set with Preview().
    void Commit(const TRptReport &before, const QString &text);
    // Shows an intermediate state without an undo step (a drag in progress).
    void Preview(const TRptReport &state);

    QUndoStack *UndoStack() { return &m_undo; }
    bool Modified() const { return !m_undo.isClean(); }
    void SetSaved() { m_undo.setClean(); }

    // ---- selection ----
    const QStringList &SelectedObjects() const { return m_objects; }
    const QString &SelectedBand() const { return m_band; }
    void SelectObjects(const QStringList &names);
    void SelectBand(const QString &name);
    void ClearSelection();
    bool IsSelected(const QString &objectName) const;

    // The band holding the object, or null.
    static TRptBand *BandOfObject(TRptReport &report, const QString &objectName);
    static const TRptBand *BandOfObject(const TRptReport &report, const QString &objectName);

Q_SIGNALS:
    void Changed();
    void SelectionChanged();

private:
    friend class TRptDesignCommand;
    void Apply(const TRptReport &state);

    TRptReport m_report;
    QStringList m_objects;
    QString m_band;
    QUndoStack m_undo;
};
