/*
 * Fills the shared tables of tool functions that grid windows, list windows and tree views draw
 * on; InstallFilterDialog runs in the middle of the same pass, and the assignments go through
 * references, so they change the shared tables themselves.
 */
#include "ToolsLayer.h"

#include "ColumnViewTools.h"
#include "FormDbFilter.h"
#include "GridTools.h"
#include "KDbFilterTool.h"
#include "KFind.h"
#include "ListWindowHooks.h"
#include "QueryOrderTool.h"
#include "SearchTools.h"
#include "TmplTree.h"

void InstallGridTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.Filter = CreateQueryFilterTool;
    InstallFilterDialog();
    factories.Order = [](TQueryCustomTemplate &window) { return CreateQueryOrder(window); };
    factories.Search = MakeGridSearchTool;
    factories.Locate = MakeGridLocateTool;
    factories.ColumnViews = MakeGridColumnViews;
    KListWindowHooks().FindInListView = FindInListView;
    KDbTreeTools().FindInTreeView = [](TKTreeView *tree) { FindInTreeView(tree); };
}
