#include "DataToolsLayer.h"

#include "GridTools.h"
#include "GroupRes.h"
#include "KDbEditor.h"
#include "KDbImport.h"
#include "StatPrm.h"
#include "StatRes.h"
#include "TmplDb.h"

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
}
