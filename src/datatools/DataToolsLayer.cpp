/*
 * Connects the tools of this layer to the tables through which grid windows, record editors, tree
 * windows and list windows call them. No tool is created during the installation: each entry is a
 * function that builds a tool for the window it is given, or runs an export or dialog, when it is
 * called. The factories, tree tools and list hooks are changed in place, whereas the editor tools
 * are copied, filled in and handed back as a whole.
 */
#include "DataToolsLayer.h"

#include "AttachmentTool.h"
#include "ExpCsv.h"
#include "ExpExcel.h"
#include "GridTools.h"
#include "GroupRes.h"
#include "KDataSet.h"
#include "KDbAttachs.h"
#include "KDbEditor.h"
#include "KDbImport.h"
#include "KDbUpdaterTool.h"
#include "KelListView.h"
#include "ListWindowHooks.h"
#include "PrintRecord.h"
#include "StatPrm.h"
#include "StatRes.h"
#include "TmplDb.h"
#include "TmplTree.h"

namespace {

// Gives null for a missing editor as well as for an editor without a dataset, so the tree entries
// below need no tests of their own.
TKConnection *ConnectionOf(const TKDbCustomEditor *editor)
{
    TKDataSet *ds = editor ? editor->DataSet() : nullptr;
    return ds ? ds->Connection() : nullptr;
}

} // namespace

void InstallDataTools()
{
    // A reference: each assignment to it takes effect at once, unlike those to the editor tools
    // below.
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.ImportWizard = [](TDbCustomTemplate &window) -> IKDbImportWizard * {
        return new TKDbImportWizard(&window);
    };

    // A copy, so entries not assigned here keep what was installed before. The changes count only
    // once SetKDbEditorTools has received them; an entry added after that call would be lost.
    TKDbEditorTools tools = KDbEditorTools();
    tools.ShowStatistics
        = [](TKDbCustomEditor &editor, const QString &fields) { ShowStatistics(editor, fields); };
    tools.PickStatisticFields = PickStatisticFields;
    tools.ShowGrouping = [](TKDbCustomEditor &editor) { ShowGrouping(editor); };
    tools.ExportToExcel = [](TKDbExportEditor &editor, const TKDbExcelExportRequest &request) {
        return ExportDataSetToExcel(editor.DataSet(), editor.DbGrid(), request.Caption, true, 0,
            request.Comment, request.Copyright, request.ObjectName);
    };
    // The file name is passed on by reference, so a name changed during the export reaches the
    // caller.
    tools.ExportToCsv = [](TKDbExportEditor &editor, QString &FileName) {
        return ExportDataSetToCsv(editor.DataSet(), editor.DbGrid(), FileName, true);
    };
    SetKDbEditorTools(tools);

    factories.Attachments = [](TDbCustomTemplate &window) -> IKDbAttachments * {
        return new TKDbAttachmentsTool(window);
    };
    factories.RecordPrint = [](TDbCustomTemplate &window) -> IKDbRecordPrint * {
        return new TKDbRecordPrintTool(window);
    };
    factories.GroupUpdater = [](TDbCustomTemplate &window) -> IKDbGroupUpdater * {
        return new TKDbUpdaterTool(window);
    };

    // The folders of the tree windows carry files as their records do.
    TKDbTreeTools &tree = KDbTreeTools();
    // The widget is not used: the connection comes from the editor's dataset at the moment of the
    // call, not from the time of installation.
    tree.ShowAttachments = [](QWidget *, TKDbCustomEditor *editor, int tag, bool canModify) {
        return ShowAttachments(ConnectionOf(editor), editor, tag, canModify);
    };
    tree.DeleteAttachments = [](QWidget *, TKDbCustomEditor *editor) {
        return DeleteAttachments(ConnectionOf(editor), editor);
    };

    KListWindowHooks().ShowListItemPrint = [](QTreeWidgetItem *item) { ShowListItemPrint(item); };
    KListWindowHooks().ExportListToExcel
        = [](TKSortListView *ListView, const QString &Title, const QString &SheetName,
              bool RestoreParameters, int Orientation, const QString &Notes,
              const QString &Attribution) {
              return ExportListToExcel(
                  ListView, Title, SheetName, RestoreParameters, Orientation, Notes, Attribution);
          };
    KListWindowHooks().ExportListToCsv
        = [](TKSortListView *ListView, QString &FileName, bool RestoreParameters) {
              return ExportListToCsv(ListView, FileName, RestoreParameters);
          };
}
