/*
 * Gives a grid window its attachment count column and passes its attachment commands to the free
 * functions of the same names. PrepareDataSet adds the column and binds one count query,
 * LoadCounter opens or refreshes that query, and FreeCounter closes it but keeps it for the next
 * load. The methods that need the window test its pointer first, as it becomes null when the
 * window is gone.
 */
#include "AttachmentTool.h"

#include "KDataSet.h"
#include "KDbAttachs.h"
#include "KDbEditor.h"
#include "SqlHelpers.h"
#include "TmplDb.h"

TKDbAttachmentsTool::TKDbAttachmentsTool(TDbCustomTemplate &window)
    : QObject(&window)
    , m_window(&window)
{
    setObjectName(QStringLiteral("KDbAttachments"));
}

TKDbAttachmentsTool::~TKDbAttachmentsTool() = default;

void TKDbAttachmentsTool::PrepareDataSet(TKDataSet *dataSet)
{
    if (!m_window || !dataSet || dataSet != m_window->KDbEditor->DataSet())
        return;
    if (!AddAttachmentCountField(m_window->KDbEditor))
        return;
    // Bound before the first opening: the column is there from the start, and a counter that
    // cannot be read later leaves it empty instead of keeping the records from opening.
    if (!m_counts)
        m_counts = CreateAttachmentCounts(dataSet->Connection(), m_window->KDbEditor, this);
}

void TKDbAttachmentsTool::LoadCounter()
{
    if (!m_window)
        return;
    TKDbExportEditor *editor = m_window->KDbEditor;
    TKDataSet *ds = editor->DataSet();
    if (!ds)
        return;
    if (!m_counts) {
        m_counts = OpenAttachmentCounts(ds->Connection(), editor, this);
        return;
    }
    // Set again on each load, so the query follows the dataset's present connection and the
    // editor's present object name.
    m_counts->SetConnection(ds->Connection());
    m_counts->SetParams({ editor->GetObjectName(etView) });
    if (m_counts->Active())
        RequeryOrReopen(m_counts);
    else
        m_counts->Open();
}

void TKDbAttachmentsTool::FreeCounter()
{
    if (m_counts)
        m_counts->Close();
}

bool TKDbAttachmentsTool::ShowAttachments(int tag, bool canModify)
{
    if (!m_window)
        return false;
    TKDbExportEditor *editor = m_window->KDbEditor;
    TKDataSet *ds = editor->DataSet();
    // The leading :: reaches the free function, which the member of the same name would otherwise
    // hide. Without a dataset it gets a null connection.
    return ::ShowAttachments(ds ? ds->Connection() : nullptr, editor, tag, canModify);
}

bool TKDbAttachmentsTool::DeleteAttachments()
{
    // Without a window there is nothing to delete, and that counts as success, while
    // ShowAttachments answers false in the same case.
    if (!m_window)
        return true;
    TKDbExportEditor *editor = m_window->KDbEditor;
    TKDataSet *ds = editor->DataSet();
    return ::DeleteAttachments(ds ? ds->Connection() : nullptr, editor);
}
