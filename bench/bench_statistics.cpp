// Statistics and grouping over the employees register's own query (100,000 employees by
// default, with the category, status and team names looked up and the age calculated, as the
// register shows them), beside a bare loop that only reads the same display texts and values,
// measured in the same run:
//   - statistics by category and status: the pass alone (under its progress window), and the
//     whole result window made ready (table rows and pie);
//   - grouping by team with the count and the average age: likewise;
//   - statistics by full name, where nearly every record is a combination of its own.
// The calculated age is dropped before every run, so that each pass pays for computing it as a
// first grouping after opening the register does (one more run shows a pass whose ages were
// computed by the one before). Times are medians of --runs runs.

#include "BenchSupport.h"

#include "BaseData.h"
#include "DemoData.h"
#include "EmployeesData.h"
#include "GroupParams.h"
#include "GroupRes.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "KelListView.h"
#include "StatCalc.h"
#include "StatRes.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_statistics: %s\n", message.toUtf8().constData());
    std::exit(2);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds of the step, median of the runs; `before` runs untimed ahead of each.
double timed(int runs, const std::function<void()> &before, const std::function<void()> &step)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        before();
        const TStopwatch watch;
        step();
        ms.push_back(watch.seconds() * 1000.0);
    }
    return median(ms);
}

const TKField *field(const TKDataSet &dataSet, const char *name)
{
    const TKField *f = dataSet.FindField(QLatin1String(name));
    if (!f)
        fail(QStringLiteral("no field %1").arg(QLatin1String(name)));
    return f;
}

void printRow(const char *what, double ms, double baseline)
{
    if (baseline > 0)
        std::printf("  %-58s %9.1f ms %7.2f x\n", what, ms, ms / baseline);
    else
        std::printf("  %-58s %9.1f ms\n", what, ms);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does: the calculated age converts local times, which read the zone file on
    // every conversion unless TZ is set.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Statistics and grouping benchmark"));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("employees"),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(
        QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("5"));
    // Accepted for the common runner: the passes work on rows in memory, whatever the backend.
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"), QStringLiteral("ignored"), QStringLiteral("conninfo"));
    const QCommandLineOption scaleOpt(QStringLiteral("scale"), QStringLiteral("ignored"));
    parser.addOptions({ rowsOpt, runsOpt, pgOpt, scaleOpt });
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOpt).toInt());

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    TDemoDataInfo info;
    QString error;
    const QString path = dir.filePath(QStringLiteral("employees.db"));
    if (!CreateBenchDatabase(
            SqliteConnectionString(path), parser.value(rowsOpt).toInt(), info, error))
        fail(error);

    TBaseData module;
    TKTable teams;
    TKQuery *employees = nullptr;
    try {
        module.Connection()->SetConnectionString(SqliteConnectionString(path));
        module.Connection()->Open();
        for (TKTable *t : { module.Users(), module.Posts(), module.Cats(), module.States() })
            t->Open();
        teams.setObjectName(QStringLiteral("teams"));
        teams.SetConnection(module.Connection());
        teams.SetTableName(QStringLiteral("teams"));
        teams.Open();
        employees = CreateEmployeesQuery(&module, &teams, &module);
        employees->SetProgressive(false);
        employees->Open();
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    const int records = employees->RecordCount();
    const TKField *category = field(*employees, "categories");
    const TKField *status = field(*employees, "states");
    const TKField *team = field(*employees, "teams");
    const TKField *age = field(*employees, "age");
    const TKField *fio = field(*employees, "fio");
    const auto cold = [employees] { employees->RecalcFields(); };
    const auto nothing = [] {};

    qint64 check = 0;
    // ---- statistics by category and status ----
    const double bareStat = timed(runs, nothing, [&] {
        for (int rec = 0; rec < records; ++rec)
            check += category->DisplayTextAt(rec).size() + status->DisplayTextAt(rec).size();
    });
    TStatisticsTable statTable;
    const double passStat = timed(runs, nothing, [&] {
        TStatProgress progress(records);
        CollectStatistics(*employees, { category, status }, statTable, progress);
    });
    // The window is made as the action makes it, and closed (freed) before the next run, out
    // of the time: the user closes it later.
    std::unique_ptr<TFormStatRes> statForm;
    const double windowStat = timed(
        runs, [&] { statForm.reset(); },
        [&] {
            statForm = std::make_unique<TFormStatRes>();
            statForm->CreateForm();
            statForm->Prepare(*employees, { category, status });
            check += statForm->ListView->Count();
        });
    statForm.reset();

    // ---- grouping by team with the count and the average age ----
    const double bareGroup = timed(runs, cold, [&] {
        double sum = 0;
        for (int rec = 0; rec < records; ++rec) {
            check += team->DisplayTextAt(rec).size();
            if (!age->IsNullAt(rec))
                sum += age->ValueAt(rec).toDouble();
        }
        check += qint64(sum);
    });
    TGroupingTable groupTable;
    const double passGroup = timed(runs, cold, [&] {
        TStatProgress progress(records);
        CollectGrouping(
            *employees, { team }, { { age, gfCount }, { age, gfAvg } }, groupTable, progress);
    });
    const double warmGroup = timed(runs, nothing, [&] {
        TStatProgress progress(records);
        CollectGrouping(
            *employees, { team }, { { age, gfCount }, { age, gfAvg } }, groupTable, progress);
    });
    TGroupingParams params;
    params.GroupFields.append({ QStringLiteral("teams"), QString() });
    params.ResultColumns.append({ QStringLiteral("age"), QString(), gfCount });
    params.ResultColumns.append({ QStringLiteral("age"), QString(), gfAvg });
    std::unique_ptr<TFormGroupRes> groupForm;
    const double windowGroup = timed(
        runs,
        [&] {
            groupForm.reset();
            cold();
        },
        [&] {
            groupForm = std::make_unique<TFormGroupRes>();
            groupForm->CreateForm();
            groupForm->Prepare(*employees, params);
            check += groupForm->ListView->Count();
        });
    groupForm.reset();

    // ---- statistics by full name: about one combination per record ----
    const double bareFio = timed(runs, nothing, [&] {
        for (int rec = 0; rec < records; ++rec)
            check += fio->DisplayTextAt(rec).size();
    });
    TStatisticsTable fioTable;
    const double passFio = timed(runs, nothing, [&] {
        TStatProgress progress(records);
        CollectStatistics(*employees, { fio }, fioTable, progress);
    });

    std::printf("Statistics and grouping: %d employees (SQLite, the register's query), median "
                "of %d runs (checksum %lld)\n",
        records, runs, static_cast<long long>(check));
    std::printf("  %-58s %12s %9s\n", "", "time", "vs bare");
    std::printf(" statistics by category and status (%lld combinations)\n",
        static_cast<long long>(statTable.Rows.size()));
    printRow("bare loop reading the two display texts (baseline)", bareStat, 0);
    printRow("the pass, under its progress window", passStat, bareStat);
    printRow("the result window made ready (pass, table, pie)", windowStat, bareStat);
    std::printf(
        " grouping by team with Count(age) and Avg(age) (%d groups)\n", groupTable.GroupCount());
    printRow("bare loop reading the team text and the age (baseline)", bareGroup, 0);
    printRow("the pass, under its progress window", passGroup, bareGroup);
    printRow("the result window made ready (pass, table, bars)", windowGroup, bareGroup);
    printRow("the pass again, the ages computed by the one before", warmGroup, bareGroup);
    std::printf(" statistics by full name (%lld combinations)\n",
        static_cast<long long>(fioTable.Rows.size()));
    printRow("bare loop reading the display text (baseline)", bareFio, 0);
    printRow("the pass, under its progress window", passFio, bareFio);
    return 0;
}
