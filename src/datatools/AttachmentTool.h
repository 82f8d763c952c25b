#pragma once
// The attachments tool of a grid window: the count column of its dataset, the count query
// behind it, the attachments window of the current record and the deletion of a record's files
// with the record.

#include "GridTools.h"

#include <QObject>
#include <QPointer>

class TDbCustomTemplate;
class TKQuery;

class TKDbAttachmentsTool : public QObject, public IKDbAttachments
{
    Q_OBJECT
public:
    // Owned by the window.
    explicit TKDbAttachmentsTool(TDbCustomTemplate &window);
    ~TKDbAttachmentsTool() override;

    QObject *ToolObject() override { return this; }
    void PrepareDataSet(TKDataSet *dataSet) override;
    void LoadCounter() override;
    // Closes the count query; the count column keeps it and shows nothing meanwhile.
    void FreeCounter() override;
    bool ShowAttachments(int tag, bool canModify) override;
    bool DeleteAttachments() override;

    // The count query, null before the window's dataset was prepared or first counted.
    TKQuery *Counts() const { return m_counts; }

private:
    QPointer<TDbCustomTemplate> m_window;
    TKQuery *m_counts = nullptr; // owned by this tool
};
