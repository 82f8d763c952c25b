#include "ToolsLayer.h"

#include "GridTools.h"

void InstallGridTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    Q_UNUSED(factories);
}
