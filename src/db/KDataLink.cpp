/*
 * Keeps an observer and its dataset tied from both ends, m_dataSet here and the dataset's links
 * list there, so the destructor and SetDataSet leave the old list before the pointer changes.
 */
#include "KDataLink.h"

#include "DataSetData.h"

TKDataLink::~TKDataLink()
{
    if (m_dataSet)
        m_dataSet->d->links.removeAll(this);
}

void TKDataLink::SetDataSet(TKDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->d->links.removeAll(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->d->links.append(this);
    ActiveChanged();
}

bool TKDataLink::Active() const
{
    return m_dataSet && m_dataSet->Active();
}

bool TKDataLink::Editing() const
{
    if (!m_dataSet)
        return false;
    const TDataSetState s = m_dataSet->State();
    return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}
