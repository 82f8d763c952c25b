/*
 * Keeps the report being edited, its selection and its undo history. Each undo step stores whole
 * copies of the report, and undo and redo put one back through Apply(). An edit is made either at
 * once with Change(), or shown step by step with Preview() and then recorded by one Commit().
 */
#include "RptDesignModel.h"

#include <QUndoCommand>

// One step: the template before and after.
class TRptDesignCommand : public QUndoCommand
{
public:
    TRptDesignCommand(TRptDesignModel &model, const TRptReport &before, const TRptReport &after,
        const QString &text, int mergeId)
        : QUndoCommand(text)
        , m_model(model)
        , m_before(before)
        , m_after(after)
        , m_mergeId(mergeId)
    { }

    void undo() override { m_model.Apply(m_before); }
    void redo() override { m_model.Apply(m_after); }
    // Qt never merges commands whose id is -1, so a merge id of 0 makes a step of its own.
    int id() const override { return m_mergeId == 0 ? -1 : m_mergeId; }
    // Keeps the oldest "before" and takes the newest "after": steps A to B and B to C become A to
    // C, undone at once.
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const TRptDesignCommand *>(other);
        if (next->m_mergeId != m_mergeId)
            return false;
        m_after = next->m_after;
        return true;
    }

private:
    TRptDesignModel &m_model;
    TRptReport m_before;
    TRptReport m_after;
    int m_mergeId;
};

TRptDesignModel::TRptDesignModel(QObject *parent)
    : QObject(parent)
{ }

void TRptDesignModel::Reset(const TRptReport &report)
{
    m_undo.clear();
    m_report = report;
    m_objects.clear();
    m_band.clear();
    m_undo.setClean();
    Q_EMIT Changed();
    Q_EMIT SelectionChanged();
}

void TRptDesignModel::Apply(const TRptReport &state)
{
    m_report = state;
    // What was selected may be gone.
    QStringList kept;
    for (const QString &name : std::as_const(m_objects)) {
        if (BandOfObject(m_report, name))
            kept << name;
    }
    // Must be worked out before the two members are overwritten below.
    const bool selectionChanged
        = kept != m_objects || (!m_band.isEmpty() && !FindBand(m_report, m_band));
    m_objects = kept;
    if (!m_band.isEmpty() && !FindBand(m_report, m_band))
        m_band.clear();
    Q_EMIT Changed();
    if (selectionChanged)
        Q_EMIT SelectionChanged();
}

void TRptDesignModel::Change(const TRptReport &after, const QString &text, int mergeId)
{
    if (after == m_report)
        return;
    // push() calls redo() at once, and that is what puts the new state into m_report. The command
    // holds copies, so overwriting m_report does not touch its "before".
    m_undo.push(new TRptDesignCommand(*this, m_report, after, text, mergeId));
}

void TRptDesignModel::Commit(const TRptReport &before, const QString &text)
{
    if (before == m_report)
        return;
    m_undo.push(new TRptDesignCommand(*this, before, m_report, text, 0));
}

// Records no undo step, so the caller must keep the state from before the first preview and pass
// it to Commit().
void TRptDesignModel::Preview(const TRptReport &state)
{
    m_report = state;
    Q_EMIT Changed();
}

// Objects and a band are never selected together: choosing one kind clears the other.
void TRptDesignModel::SelectObjects(const QStringList &names)
{
    if (names == m_objects && m_band.isEmpty())
        return;
    m_objects = names;
    m_band.clear();
    Q_EMIT SelectionChanged();
}

void TRptDesignModel::SelectBand(const QString &name)
{
    if (m_objects.isEmpty() && m_band == name)
        return;
    m_objects.clear();
    m_band = name;
    Q_EMIT SelectionChanged();
}

void TRptDesignModel::ClearSelection()
{
    if (m_objects.isEmpty() && m_band.isEmpty())
        return;
    m_objects.clear();
    m_band.clear();
    Q_EMIT SelectionChanged();
}

bool TRptDesignModel::IsSelected(const QString &objectName) const
{
    return m_objects.contains(objectName, Qt::CaseInsensitive);
}

TRptBand *TRptDesignModel::BandOfObject(TRptReport &report, const QString &objectName)
{
    for (TRptBand *band : AllBands(report)) {
        for (const TRptObject &o : band->Objects) {
            if (o.Name.compare(objectName, Qt::CaseInsensitive) == 0)
                return band;
        }
    }
    return nullptr;
}

const TRptBand *TRptDesignModel::BandOfObject(const TRptReport &report, const QString &objectName)
{
    // The cast only reuses the search above, which changes nothing; the result is const again.
    return BandOfObject(const_cast<TRptReport &>(report), objectName);
}
