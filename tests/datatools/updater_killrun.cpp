// A program that runs one group update of the employees' status over a SQLite file made by the
// updater test, so that the test can kill it at any point of the run: it signs in, opens the
// register of team 1, selects every employee and sets the status of each to 2 through the
// register's group updater. "RUN" on standard output says the update has begun.
//
// Arguments: the database file, the login and the password.

#include "PersonnelTestKit.h"

#include "DataToolsLayer.h"
#include "FormEmployees.h"
#include "KDbGrids.h"
#include "KDbUpdater.h"
#include "KDbUpdaterTool.h"
#include "OpenChildForm.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <cstdio>

namespace {

// Signs in on an existing database file (the test made its schema and rows).
class FileData : public KTest::SignedInData
{
public:
    bool openFile(const QString &path)
    {
        TPasswordSettings fast;
        fast.OpsLimit = TPasswordSettings::MinOpsLimit;
        fast.MemLimit = TPasswordSettings::MinMemLimit;
        SetPasswordSettings(fast);
        Connection()->SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
        Connection()->Open();
        return Connection()->Connected();
    }
};

int fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    KTest::prepareProcess();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return fail("usage: updater_killrun <file> <login> <password>");
    KTest::TempProgramFolder folder;
    InstallGridTools();
    InstallDataTools();
    FileData data;
    if (!data.openFile(args.at(1)))
        return fail("the database did not open");
    std::unique_ptr<KTest::TTestMainForm> main = KTest::ShowTestMainForm();
    if (!main)
        return fail("no main window");
    if (!data.signIn(args.at(2), args.at(3)))
        return fail("the sign-in failed");
    auto *w
        = qobject_cast<TFormEmployees *>(OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
    if (!w || !KTest::SelectGroup(w->TreeView, 1))
        return fail("the register did not open");
    w->KDbEditor->SetMultiSelect(true);
    w->DbGrid->SelectAll();
    auto *tool = w->KDbUpdater() ? qobject_cast<TKDbUpdaterTool *>(w->KDbUpdater()->ToolObject())
                                 : nullptr;
    TKDbUpdater *updater = tool ? tool->Updater() : nullptr;
    auto *status = updater
        ? qobject_cast<TKDULinkComboItem *>(updater->FindItem(QStringLiteral("id_states")))
        : nullptr;
    if (!status)
        return fail("no status item");
    status->SetActive(true);
    status->SetClearValue(false);
    status->Value = 2;
    updater->SetShowResults(false);
    std::printf("RUN %d\n", w->KDbEditor->GetSelectedCount());
    std::fflush(stdout);
    const bool ok = updater->UpdateRecords();
    std::printf("DONE %d %d %d\n", updater->LastResult().Done, updater->LastResult().Skipped,
        int(updater->LastResult().Failed.size()));
    std::fflush(stdout);
    w->close();
    return ok ? 0 : 1;
}
