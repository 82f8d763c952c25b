#include "ToolsLayer.h"

#include "GridTools.h"
#include "KDbFilterTool.h"

void InstallGridTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.Filter = CreateQueryFilterTool;
}
