#include "DataToolsLayer.h"

#include "ExpCsv.h"
#include "ExpExcel.h"
#include "GridTools.h"
#include "GroupRes.h"
#include "KDbEditor.h"
#include "KelListView.h"
#include "ListWindowHooks.h"
#include "StatPrm.h"
#include "StatRes.h"

void InstallDataTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    Q_UNUSED(factories);

    TKDbEditorTools tools = KDbEditorTools();
    tools.ShowStatistics
        = [](TKDbCustomEditor &editor, const QString &fields) { ShowStatistics(editor, fields); };
    tools.PickStatisticFields = PickStatisticFields;
    tools.ShowGrouping = [](TKDbCustomEditor &editor) { ShowGrouping(editor); };
    tools.ExportToExcel = [](TKDbExportEditor &editor, const TKDbExcelExportRequest &request) {
        return ExportDataSetToExcel(editor.DataSet(), editor.DbGrid(), request.Caption, true, 0,
            request.Comment, request.Copyright, request.ObjectName);
    };
    tools.ExportToCsv = [](TKDbExportEditor &editor, QString &FileName) {
        return ExportDataSetToCsv(editor.DataSet(), editor.DbGrid(), FileName, true);
    };
    SetKDbEditorTools(tools);

    TKListWindowHooks &lists = KListWindowHooks();
    lists.ExportListToExcel = [](TKSortListView *ListView, const QString &Title,
                                  const QString &SheetName, bool RestoreParameters, int Orientation,
                                  const QString &Notes, const QString &Attribution) {
        return ExportListToExcel(
            ListView, Title, SheetName, RestoreParameters, Orientation, Notes, Attribution);
    };
    lists.ExportListToCsv
        = [](TKSortListView *ListView, QString &FileName, bool RestoreParameters) {
              return ExportListToCsv(ListView, FileName, RestoreParameters);
          };
}
