/*
 * Connects the grid windows to the report catalogue: the installed factory makes a tool object for
 * the window it is given, and its Execute() unpacks the request into a ShowReportList() call.
 */
#include "ReportsLayer.h"

#include "GridTools.h"
#include "ReportsForm.h"
#include "TmplDb.h"

namespace {

// The report catalogue of one grid window.
class TKDbReportCatalogue : public QObject, public IKDbReportCatalogue
{
public:
    explicit TKDbReportCatalogue(QObject *owner)
        : QObject(owner)
    {
        setObjectName(QStringLiteral("KDbReports"));
    }
    QObject *ToolObject() override { return this; }
    void Execute(const TKDbReportRequest &request) override
    {
        ShowReportList(request.Connection, request.Window, request.DataSets,
            request.ReportsEditable, request.ExportPath, request.Variables, request.FilterUser,
            request.FilterTree, request.Tag, request.Name);
    }
};

} // namespace

void InstallReports()
{
    TKDbGridToolFactories &factories = KDbGridToolFactories();
    factories.ReportCatalogue = [](TDbCustomTemplate &window) -> IKDbReportCatalogue * {
        // The window is the tool's QObject parent and deletes it, so the returned pointer must not
        // outlive the window.
        return new TKDbReportCatalogue(&window);
    };
}
