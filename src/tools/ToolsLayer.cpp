#include "ToolsLayer.h"

#include "FormDbFilter.h"
#include "GridTools.h"
#include "KDbFilterTool.h"
#include "QueryOrderTool.h"

void InstallGridTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.Filter = CreateQueryFilterTool;
    InstallFilterDialog();
    factories.Order = [](TQueryCustomTemplate &window) { return CreateQueryOrder(window); };
}
