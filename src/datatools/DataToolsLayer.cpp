#include "DataToolsLayer.h"

#include "GridTools.h"

void InstallDataTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    Q_UNUSED(factories);
}
