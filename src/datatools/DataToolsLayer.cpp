#include "DataToolsLayer.h"

#include "GridTools.h"
#include "PrintRecord.h"

void InstallDataTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.RecordPrint = [](TDbCustomTemplate &window) -> IKDbRecordPrint * {
        return new TKDbRecordPrintTool(window);
    };
}
