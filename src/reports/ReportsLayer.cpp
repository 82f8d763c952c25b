#include "ReportsLayer.h"

#include "GridTools.h"

void InstallReports()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    Q_UNUSED(factories);
}
