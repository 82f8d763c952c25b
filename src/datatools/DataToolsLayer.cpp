#include "DataToolsLayer.h"

#include "AttachmentTool.h"
#include "GridTools.h"
#include "GroupRes.h"
#include "KDataSet.h"
#include "KDbAttachs.h"
#include "KDbEditor.h"
#include "KDbImport.h"
#include "ListWindowHooks.h"
#include "PrintRecord.h"
#include "StatPrm.h"
#include "StatRes.h"
#include "TmplDb.h"
#include "TmplTree.h"

namespace {

TKConnection *ConnectionOf(const TKDbCustomEditor *editor)
{
    TKDataSet *ds = editor ? editor->DataSet() : nullptr;
    return ds ? ds->Connection() : nullptr;
}

} // namespace

void InstallDataTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.ImportWizard = [](TDbCustomTemplate &window) -> IKDbImportWizard * {
        return new TKDbImportWizard(&window);
    };

    TKDbEditorTools tools = KDbEditorTools();
    tools.ShowStatistics
        = [](TKDbCustomEditor &editor, const QString &fields) { ShowStatistics(editor, fields); };
    tools.PickStatisticFields = PickStatisticFields;
    tools.ShowGrouping = [](TKDbCustomEditor &editor) { ShowGrouping(editor); };
    SetKDbEditorTools(tools);

    factories.Attachments = [](TDbCustomTemplate &window) -> IKDbAttachments * {
        return new TKDbAttachmentsTool(window);
    };
    factories.RecordPrint = [](TDbCustomTemplate &window) -> IKDbRecordPrint * {
        return new TKDbRecordPrintTool(window);
    };

    // The folders of the tree windows carry files as their records do.
    TKDbTreeTools &tree = KDbTreeTools();
    tree.ShowAttachments = [](QWidget *, TKDbCustomEditor *editor, int tag, bool canModify) {
        return ShowAttachments(ConnectionOf(editor), editor, tag, canModify);
    };
    tree.DeleteAttachments = [](QWidget *, TKDbCustomEditor *editor) {
        return DeleteAttachments(ConnectionOf(editor), editor);
    };

    KListWindowHooks().ShowListItemPrint = [](QTreeWidgetItem *item) { ShowListItemPrint(item); };
}
