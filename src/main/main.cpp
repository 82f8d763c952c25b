// The program's entry: the single-instance guard first, then the application, the main window
// and the event loop.

#include "BaseData.h"
#include "BaseTemplate.h"
#include "FormMain.h"
#include "KApplication.h"
#include "ProgramIcons.h"
#include "SingleInstance.h"
#include "SysUtils.h"

int main(int argc, char **argv)
{
    // A second copy hands over to the running one and ends without showing anything.
    TSingleInstanceGuard guard;
    if (guard.AnotherInstanceRunning()) {
        guard.ActivateRunningInstance();
        return 0;
    }

    TKApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kelware"));
    // The executable's name keys the per-user settings; the title is what the user sees.
    QCoreApplication::setApplicationName(QStringLiteral("kadrix"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Кадрикс"));
    QGuiApplication::setWindowIcon(ProgramIcon());
    SetApplicationHelpFile(GetDataFolder() + QStringLiteral("Kadrix.html"));

    // Freed after the event loop, its destruction hook included.
    TFormPtr<TFormMain> mainForm = MakeForm<TFormMain>();
    // The data module links itself to the main window; it connects on the start-up tick.
    TBaseData dataModule;
    mainForm->show();

    guard.StartListening();
    return app.exec();
}
