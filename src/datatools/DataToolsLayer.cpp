#include "DataToolsLayer.h"

#include "GridTools.h"
#include "GroupRes.h"
#include "KDbEditor.h"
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
    SetKDbEditorTools(tools);
}
