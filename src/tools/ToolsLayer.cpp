#include "ToolsLayer.h"

#include "GridTools.h"
#include "QueryOrderTool.h"

void InstallGridTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.Order = [](TQueryCustomTemplate &window) { return CreateQueryOrder(window); };
}
