/*
 * Composes status texts from a dataset and writes them into a status bar. A private data link
 * turns dataset events into calls of UpdateStatus, and the setters call it too once a value really
 * differs. UpdateStatus then chooses between one joined line and separate panels, according to the
 * bar's mode. Both ways of output are virtual: the filter status takes the base result and adds
 * the description of its filter. The texts are composed anew on each update and not cached.
 */
#include "KDbStatus.h"

#include "KDataLink.h"
#include "KDataSet.h"
#include "KStatusBar.h"

namespace {

// Stands both for a missing or closed dataset and for options that ask for neither the count nor
// the number.
const QString kNoData = QStringLiteral("Нет данных");
const QString kSeparator = QStringLiteral("; ");

} // namespace

class TKDbStatus::TStatusDataLink final : public TKDataLink
{
public:
    explicit TStatusDataLink(TKDbStatus *status)
        : m_status(status)
    { }

protected:
    void ActiveChanged() override { m_status->UpdateStatus(); }
    void DataSetChanged() override { m_status->UpdateStatus(); }
    void LayoutChanged() override { m_status->UpdateStatus(); }
    void EditingChanged() override { m_status->UpdateStatus(); }
    // Moving the cursor is frequent and touches only the record number, so it takes its own path,
    // which can skip the update.
    void DataSetScrolled() override { m_status->Scrolled(); }
    // A posted insert or a deletion changes the count.
    void RowInserted(int) override { m_status->UpdateStatus(); }
    void RowRemoved(int) override { m_status->UpdateStatus(); }
    // The count grows while the rows are read, and is final when the read ends.
    void RowsAppended(int, int) override { m_status->UpdateStatus(); }
    void ReadingChanged() override { m_status->UpdateStatus(); }

private:
    TKDbStatus *m_status; // the owner
};

TKDbStatus::TKDbStatus(QObject *parent)
    : QObject(parent)
    , m_link(std::make_unique<TStatusDataLink>(this))
{ }

TKDbStatus::~TKDbStatus() = default;

TKDataSet *TKDbStatus::DataSet() const
{
    return m_link->DataSet();
}

void TKDbStatus::SetDataSet(TKDataSet *dataSet)
{
    if (dataSet == DataSet())
        return;
    m_link->SetDataSet(dataSet); // tells ActiveChanged, which updates
}

TKStatusBar *TKDbStatus::StatusBar() const
{
    return m_statusBar;
}

void TKDbStatus::SetStatusBar(TKStatusBar *statusBar)
{
    if (statusBar == m_statusBar)
        return;
    // The previous bar is not cleared and keeps the texts it had. With a null bar UpdateStatus
    // does nothing.
    m_statusBar = statusBar;
    UpdateStatus();
}

void TKDbStatus::SetPanel_RecNum(int index)
{
    if (index == m_panelRecNum)
        return;
    m_panelRecNum = index;
    UpdateStatus();
}

void TKDbStatus::SetPanel_DbState(int index)
{
    if (index == m_panelDbState)
        return;
    m_panelDbState = index;
    UpdateStatus();
}

void TKDbStatus::SetOptions(TKDSOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    UpdateStatus();
}

QString TKDbStatus::RecordText(bool captions) const
{
    const TKDataSet *ds = DataSet();
    if (!ds || !m_link->Active())
        return kNoData;
    const bool count = m_options.testFlag(TKDSOption::soRecordCount);
    const bool number = m_options.testFlag(TKDSOption::soRecordNum);
    // the count so far while the rows are still read, marked so
    const QString total = QString::number(ds->LoadedRecordCount())
        + (ds->Reading() ? QStringLiteral("…") : QString());
    // On record 4 with 25 rows read so far and reading still going on, this gives "Запись: 4 из
    // 25…" or "4:25…"; the mark goes once the read ends.
    if (count && number)
        return captions ? QStringLiteral("Запись: %1 из %2").arg(ds->RecNo()).arg(total)
                        : QStringLiteral("%1:%2").arg(ds->RecNo()).arg(total);
    if (count)
        return captions ? QStringLiteral("Всего записей: %1").arg(total) : total;
    if (number)
        return captions ? QStringLiteral("Запись: %1").arg(ds->RecNo())
                        : QString::number(ds->RecNo());
    return kNoData;
}

QString TKDbStatus::StateText(bool captions) const
{
    const TKDataSet *ds = DataSet();
    // Without a dataset the name of the inactive state is shown, so this text is not left blank.
    const QString name = DataSetStateName(ds ? ds->State() : TDataSetState::dsInactive);
    return captions ? QStringLiteral("Режим: \"%1\"").arg(name) : name;
}

QString TKDbStatus::SimpleText() const
{
    // On a single line the indexes are not positions: their sign says whether a text appears, and
    // their order which comes first. The state alone stands without its caption, while the record
    // text carries one here whatever soShowCaptions says.
    if (m_panelRecNum < 0)
        return m_panelDbState < 0 ? QString() : StateText(false);
    if (m_panelDbState < 0)
        return RecordText(true);
    const QString record = RecordText(true);
    const QString state = StateText(true);
    // With indexes 0 and 1 the record text leads; with 1 and 0 the state does. Equal indexes put
    // the record text first.
    return m_panelDbState < m_panelRecNum ? state % kSeparator % record
                                          : record % kSeparator % state;
}

void TKDbStatus::WritePanels(TKStatusBar &bar) const
{
    // An index past the last panel is skipped silently: a bar with one panel and the indexes 0 and
    // 1 shows just the record text.
    if (m_panelRecNum >= 0 && m_panelRecNum < bar.panelCount())
        bar.setPanelText(m_panelRecNum, RecordText(m_options.testFlag(TKDSOption::soShowCaptions)));
    if (m_panelDbState >= 0 && m_panelDbState < bar.panelCount())
        bar.setPanelText(m_panelDbState, StateText(false));
}

void TKDbStatus::UpdateStatus()
{
    // The pointer also becomes null when the bar is destroyed, so later dataset events end here.
    if (!m_statusBar)
        return;
    if (m_statusBar->simplePanel())
        m_statusBar->setSimpleText(SimpleText());
    else
        WritePanels(*m_statusBar);
}

void TKDbStatus::Scrolled()
{
    // With only the count shown, a move of the cursor changes no text.
    if (m_options.testFlag(TKDSOption::soRecordNum))
        UpdateStatus();
}

// ---- TKDbFilterStatus ------------------------------------------------------------------------

TKDbFilterStatus::TKDbFilterStatus(QObject *parent)
    : TKDbStatus(parent)
{ }

TKDbFilterStatus::~TKDbFilterStatus()
{
    if (m_filterConnection)
        disconnect(m_filterConnection);
}

void TKDbFilterStatus::SetKDbFilter(IKDbStatusFilter *filter)
{
    if (filter == m_filter)
        return;
    // The old filter must be unhooked first, or its later destruction would reset the new one
    // through FilterDestroyed.
    if (m_filterConnection)
        disconnect(m_filterConnection);
    m_filterConnection = {};
    m_filter = filter;
    // The interface is no QObject, so QPointer cannot guard it; the destroyed() signal of its
    // object does that job.
    if (filter && filter->StatusFilterObject())
        m_filterConnection = connect(filter->StatusFilterObject(), &QObject::destroyed, this,
            &TKDbFilterStatus::FilterDestroyed);
    UpdateStatus();
}

void TKDbFilterStatus::FilterDestroyed()
{
    // destroyed() comes while the object is being torn down, so the pointer is dropped before
    // UpdateStatus, which would otherwise ask that filter for its text.
    m_filter = nullptr;
    m_filterConnection = {};
    UpdateStatus();
}

void TKDbFilterStatus::SetPanel_DbFilter(int index)
{
    // With the other panels at 0 and 1, a request for 5 is stored as 2. The comparison below uses
    // the adjusted value, so if 2 is already set nothing is updated.
    if (index >= 0 && StatusBar() && StatusBar()->simplePanel())
        index = qMax(Panel_RecNum(), Panel_DbState()) + 1;
    if (index == m_panelDbFilter)
        return;
    m_panelDbFilter = index;
    UpdateStatus();
}

QString TKDbFilterStatus::FilterText() const
{
    return m_filter && m_filter->FilterActive() ? m_filter->GetText() : QString();
}

QString TKDbFilterStatus::SimpleText() const
{
    const QString line = TKDbStatus::SimpleText();
    if (m_panelDbFilter < 0)
        return line;
    const QString filter = FilterText();
    // An inactive or undescribed filter must not leave a separator hanging at the end of the line.
    if (filter.isEmpty())
        return line;
    return line.isEmpty() ? filter : line % kSeparator % filter;
}

void TKDbFilterStatus::WritePanels(TKStatusBar &bar) const
{
    TKDbStatus::WritePanels(bar);
    // The text is written even when empty, which wipes the description of a filter that has been
    // switched off.
    if (m_panelDbFilter >= 0 && m_panelDbFilter < bar.panelCount())
        bar.setPanelText(m_panelDbFilter, FilterText());
}
