#include "DataToolsLayer.h"

#include "ExpCsv.h"
#include "ExpExcel.h"
#include "GridTools.h"
#include "KDbEditor.h"

void InstallDataTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    Q_UNUSED(factories);

    TKDbEditorTools editorTools = KDbEditorTools();
    editorTools.ExportToExcel
        = [](TKDbExportEditor &editor, const TKDbExcelExportRequest &request) {
              return ExportDataSetToExcel(editor.DataSet(), editor.DbGrid(), request.Caption, true,
                  0, request.Comment, request.Copyright, request.ObjectName);
          };
    editorTools.ExportToCsv = [](TKDbExportEditor &editor, QString &FileName) {
        return ExportDataSetToCsv(editor.DataSet(), editor.DbGrid(), FileName, true);
    };
    SetKDbEditorTools(editorTools);
}
