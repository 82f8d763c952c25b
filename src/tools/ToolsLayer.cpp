#include "ToolsLayer.h"

#include "GridTools.h"
#include "KDbFilterTool.h"
#include "QueryOrderTool.h"

void InstallGridTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.Filter = CreateQueryFilterTool;
    factories.Order = [](TQueryCustomTemplate &window) { return CreateQueryOrder(window); };
}
