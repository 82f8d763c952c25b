#include "ToolsLayer.h"

#include "ColumnViewTools.h"
#include "GridTools.h"
#include "KFind.h"
#include "ListWindowHooks.h"
#include "SearchTools.h"
#include "TmplTree.h"

void InstallGridTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.Search = MakeGridSearchTool;
    factories.Locate = MakeGridLocateTool;
    factories.ColumnViews = MakeGridColumnViews;
    KListWindowHooks().FindInListView = FindInListView;
    KDbTreeTools().FindInTreeView = [](TKTreeView *tree) { FindInTreeView(tree); };
}
