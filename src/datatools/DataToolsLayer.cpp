#include "DataToolsLayer.h"

#include "GridTools.h"
#include "KDbImport.h"
#include "TmplDb.h"

void InstallDataTools()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.ImportWizard = [](TDbCustomTemplate &window) -> IKDbImportWizard * {
        return new TKDbImportWizard(&window);
    };
}
