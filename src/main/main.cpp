// The program's entry: the single-instance guard first, then the application, the main window
// and the event loop.

#include "BaseData.h"
#include "BaseTemplate.h"
#include "DataToolsLayer.h"
#include "FormMain.h"
#include "KApplication.h"
#include "ProgramIcons.h"
#include "Registers.h"
#include "ReportsLayer.h"
#include "SingleInstance.h"
#include "SysUtils.h"
#include "ToolsLayer.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    // A second copy hands over to the running one and ends without showing anything: with 0 once
    // the running copy answered that its window is in front, with 2 when it never answered.
    TSingleInstanceGuard guard;
    if (guard.AnotherInstanceRunning())
        return guard.ActivateRunningInstance(5000) ? 0 : 2;

    // With TZ set, the C library reads the zone once instead of on every local-time conversion.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");

    TKApplication app(argc, argv);
    // Qt's own dialogs (file and colour choosers) speak Russian like the rest of the program.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
    QCoreApplication::setOrganizationName(QStringLiteral("Kelware"));
    // The executable's name keys the per-user settings; the title is what the user sees.
    QCoreApplication::setApplicationName(QStringLiteral("kadrix"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Кадрикс"));
    QGuiApplication::setWindowIcon(ProgramIcon());
    SetApplicationHelpFile(GetDataFolder() + QStringLiteral("Kadrix.html"));

    // The windows ask the layers above the framework for their tools.
    InstallGridTools();
    InstallDataTools();
    InstallReports();

    // Freed after the event loop, its destruction hook included.
    TFormPtr<TFormMain> mainForm = MakeForm<TFormMain>();
    RegisterPersonnelRegisters(*mainForm);
    // The data module links itself to the main window; it connects on the start-up tick.
    TBaseData dataModule;
    mainForm->show();

    guard.StartListening();
    return app.exec();
}
