// Loading a tree of 5,000 teams (nested several levels) into the tree view through the tree
// loader, beside reading the same rows with a plain query measured in the same run. The load
// includes reopening the teams dataset, as every load does.

#include "BenchSupport.h"

#include "KConnection.h"
#include "KDataSet.h"
#include "KDbTreeEditor.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "KelTreeView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Ends the process with exit code 2 after one line on stderr. Being noreturn, it lets callers go
// on without a return or an else after it.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_tree: %s\n", message.toUtf8().constData());
    std::exit(2);
}

// Takes its vector by value, so sorting leaves the caller's run order alone. An even count gives
// the upper of the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and index 2 gives 3. An
// empty vector gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Teams 1..count: the first 40 at the top, each other one under an earlier team.
void createTeams(TKConnection &connection, int count)
{
    connection.Execute(QStringLiteral("CREATE TABLE teams (id INTEGER NOT NULL PRIMARY KEY, "
                                      "owner_id INTEGER, name VARCHAR(64) NOT NULL, "
                                      "notes VARCHAR(255))"),
        30);
    // One transaction around all the inserts; otherwise SQLite would commit each row by itself,
    // which makes filling far slower.
    connection.Execute(QStringLiteral("BEGIN"), 30);
    for (int id = 1; id <= count; ++id) {
        // Top teams come in both forms of "no owner": odd ids get 0, even ids NULL. From 41 on the
        // remainder is 0..id-2, so the owner is 1..id-1, a row already inserted, and no cycle can
        // arise. For id 41: 324679 % 40 = 39, so the owner is 40.
        const QVariant owner
            = id <= 40 ? QVariant(id % 2 ? 0 : QVariant()) : QVariant(1 + (id * 7919) % (id - 1));
        connection.Execute(
            QStringLiteral("INSERT INTO teams (id, owner_id, name, notes) VALUES (?, ?, ?, ?)"), 30,
            { id, owner, QStringLiteral("Бригада %1").arg(id, 4, 10, QLatin1Char('0')),
                id % 3 ? QVariant() : QVariant(QStringLiteral("участок %1").arg(id % 17)) });
    }
    connection.Execute(QStringLiteral("COMMIT"), 30);
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tree loading benchmark"));
    parser.addHelpOption();
    const QCommandLineOption teamsOpt(QStringLiteral("teams"), QStringLiteral("teams"),
        QStringLiteral("n"), QStringLiteral("5000"));
    const QCommandLineOption runsOpt(
        QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("3"));
    // Accepted for the common runner; the tree is measured on the embedded database.
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"), QStringLiteral("ignored"), QStringLiteral("conninfo"));
    // Has to be declared although unused, since process() ends the program on an unknown option.
    // Unlike --pg it is a plain flag without a value.
    const QCommandLineOption scaleOpt(QStringLiteral("scale"), QStringLiteral("ignored"));
    parser.addOptions({ teamsOpt, runsOpt, pgOpt, scaleOpt });
    parser.process(app);
    // Text that is not a number converts to 0 and is raised to 1, so there is at least one team
    // and, below, one timed run.
    const int count = std::max(1, parser.value(teamsOpt).toInt());
    const int runs = std::max(1, parser.value(runsOpt).toInt());

    // Declared ahead of the connection and thus destroyed after it, so the folder is removed once
    // the objects using its database file are gone.
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    TKConnection connection;
    connection.SetConnectionString(
        QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("teams.db")));
    // The temporary folder starts out empty, so the first Open has to create the database file.
    connection.SetCreateMissingFile(true);
    TKTable teams;
    teams.setObjectName(QStringLiteral("teams"));
    TKTreeView view;
    TKDbTreeEditor editor;
    TKDbTreeLoader loader;
    try {
        connection.Open();
        // The table must exist and be filled before the dataset below opens it.
        createTeams(connection, count);
        teams.SetConnection(&connection);
        teams.SetTableName(QStringLiteral("teams"));
        teams.SetIndexFieldNames(QStringLiteral("id"));
        teams.Open();
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    // The loader is not handed the dataset itself: it gets this editor, which carries the dataset
    // and the names of its key, owner, name and notes fields.
    editor.SetDataSet(&teams);
    editor.SetKeyFieldName(QStringLiteral("id"));
    editor.SetOwnerFieldName(QStringLiteral("owner_id"));
    editor.SetNameFieldName(QStringLiteral("name"));
    editor.SetNotesFieldName(QStringLiteral("notes"));
    loader.SetTreeView(&view);
    loader.SetGroupsEditor(&editor);
    loader.SetLoadMode(lmGroups);
    loader.SetRootText(QStringLiteral("Все бригады"));
    loader.SetShowIndicator(pmNone);
    view.resize(400, 700);
    view.show();
    // Lets the first showing of the window happen before timing starts, so that the first run does
    // not pay for it.
    QApplication::processEvents();

    std::vector<double> plain, tree;
    int nodes = 0;
    qint64 checksum = 0;
    // Both ways are timed in turn within each run, so a change in machine load tends to touch
    // both.
    for (int r = 0; r < runs; ++r) {
        try {
            TStopwatch watch;
            TKQuery query;
            query.SetConnection(&connection);
            query.SetSQL(QStringLiteral("SELECT id, owner_id, name, notes FROM teams ORDER BY id"));
            query.Open();
            // Reads values from each row so that the baseline pays for fetching them. The sum
            // grows over all runs, so the printed checksum depends on --runs as well as on the
            // data.
            for (query.First(); !query.Eof(); query.Next())
                checksum += query.Field(0)->AsInteger() + query.Field(2)->AsString().size();
            plain.push_back(watch.seconds() * 1000.0);

            // The query object lives until the end of the try block, so its destruction falls in
            // neither time.
            TStopwatch treeWatch;
            // A load can fail by returning false or by throwing; both end in fail().
            if (!loader.LoadTree())
                fail(QStringLiteral("the tree did not load"));
            tree.push_back(treeWatch.seconds() * 1000.0);
            nodes = view.Count();
        } catch (const std::exception &e) {
            fail(QString::fromUtf8(e.what()));
        }
    }
    std::printf("Tree loading: %d teams (%d nodes with the root), SQLite, median of %d runs, ms "
                "(checksum %lld)\n",
        count, nodes, runs, static_cast<long long>(checksum));
    std::printf("  %-52s %8.1f\n", "tree loader, groups indexed by owner", median(tree));
    std::printf("  %-52s %8.1f\n", "plain query reading the same rows (baseline)", median(plain));
    // Ratio of the two medians, not the median of per-run ratios; 2.00 means the tree takes twice
    // as long. The 1e-9 floor prevents division by zero.
    std::printf(
        "  %-52s %8.2f\n", "ratio tree / plain", median(tree) / std::max(1e-9, median(plain)));
    return 0;
}
