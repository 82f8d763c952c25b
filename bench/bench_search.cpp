// Search, locate, quick search and the switch of a column view over 100,000 employees, on SQLite
// and, with --pg, on a PostgreSQL server, each beside a baseline measured in the same run:
//   quick search      ApplySearchFilter on fio    vs a loop over the shown fio texts (startsWith)
//   search dialog     the scan of one column      vs a loop over the shown texts (contains)
//   locate            TKDbFind on the name that comes first the latest (the last record), on a
//                     text no record has (every row compared) and on a date column by its shown
//                     text, vs TKDataSet::Locate of the key of the last record / of a key no
//                     record has; once more with the grid painted after the move
//   column view       switch and paint            vs the same paint without a switch

#include "BenchSupport.h"

#include "DemoData.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbCustom.h"
#include "KDbFind.h"
#include "KDbGridTuner.h"
#include "KDbGrids.h"
#include "KDbSearch.h"
#include "KField.h"
#include "KelListView.h"
#include "SqlHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Undone before a failure ends the program (the PostgreSQL database of the run).
std::function<void()> &undoOnFailure()
{
    static std::function<void()> undo;
    return undo;
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_search: %s\n", message.toUtf8().constData());
    if (undoOnFailure())
        undoOnFailure()();
    std::exit(2);
}

double medianMs(int runs, const std::function<void()> &step)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        TStopwatch watch;
        step();
        ms.push_back(watch.seconds() * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void row(const char *name, double tool, double baseline)
{
    std::printf(
        "  %-38s %10.2f %10.2f %8.2f\n", name, tool, baseline, tool / std::max(1e-9, baseline));
}

void runBackend(const QString &connectionString, const QString &title, int runs)
{
    TKConnection connection;
    connection.SetConnectionString(connectionString);
    QWidget window;
    auto *employees = new TKQuery(&window);
    employees->setObjectName(QStringLiteral("employees"));
    try {
        connection.Open();
        employees->SetConnection(&connection);
        employees->SetSQL(QStringLiteral("SELECT * FROM employees ORDER BY id"));
        employees->Open();
        employees->RecordCount(); // every row read before measuring
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    TKField *fio = employees->FieldByName(QStringLiteral("fio"));
    const int total = employees->RecordCount();
    const QString lastFio = fio->DisplayTextAt(total - 1);
    const QString prefix = lastFio.left(3);
    const QString part = lastFio.mid(2, 3);

    auto *grid = new TKDbStyledGrid(&window);
    grid->setObjectName(QStringLiteral("DbGrid"));
    grid->SetDataSet(employees);
    window.resize(1280, 900);
    grid->resize(1280, 900);
    window.show();
    QApplication::processEvents();

    std::printf(
        "%s: %d employees, median of %d runs, ms\n", title.toUtf8().constData(), total, runs);
    std::printf("  %-38s %10s %10s %8s\n", "", "tool", "baseline", "ratio");

    // ---- quick search ----
    int found = 0;
    const double quick = medianMs(runs, [&] {
        ApplySearchFilter(employees, prefix, false, QStringLiteral("fio"));
        found = employees->RecordCount();
        employees->SetFiltered(false);
    });
    int loopFound = 0;
    const double quickBase = medianMs(runs, [&] {
        loopFound = 0;
        for (int i = 0; i < total; ++i)
            loopFound += fio->DisplayTextAt(i).startsWith(prefix, Qt::CaseInsensitive) ? 1 : 0;
    });
    row("quick search (fio begins with)", quick, quickBase);
    if (found != loopFound)
        fail(QStringLiteral("quick search found %1, the loop %2").arg(found).arg(loopFound));

    // ---- the search dialog's scan of one column ----
    TKDbSearch search(&window);
    search.setObjectName(QStringLiteral("KDbFind"));
    search.SetDataSet(employees);
    search.SetKeyField(QStringLiteral("id"));
    search.SetListFields(QStringLiteral("fio;notes"));
    search.SetActive(true);
    TFormDbSearch form(&search);
    TKDbCustom::FillFieldCombo(form.cbFields, employees, QStringLiteral("fio"), false, true, true);
    form.cbText->setEditText(part);
    const double scan = medianMs(runs, [&] { form.RunSearch(); });
    const int rowsFound = form.ListView->topLevelItemCount();
    const double scanBase = medianMs(runs, [&] {
        const QString upper = part.toUpper();
        loopFound = 0;
        for (int i = 0; i < total; ++i)
            loopFound += fio->DisplayTextAt(i).toUpper().contains(upper) ? 1 : 0;
    });
    row("search dialog, one column (contains)", scan, scanBase);
    if (rowsFound != loopFound)
        fail(QStringLiteral("the scan found %1, the loop %2").arg(rowsFound).arg(loopFound));

    // ---- locate, the worst cases: the last record, and a text no record has ----
    TKDbFind locate(&window);
    locate.setObjectName(QStringLiteral("KDbLocate"));
    locate.SetDataSet(employees);
    locate.SetActive(true);
    TKField *id = employees->FieldByName(QStringLiteral("id"));
    const int lastId = id->ValueAt(total - 1).toInt();
    // The worst case found: the name that comes first the latest (at 100,000 employees every
    // name is used once, and it is the last record's), typed in another case as users type.
    int target = 0;
    {
        QSet<QString> seen;
        for (int i = 0; i < total; ++i) {
            const QString folded = fio->DisplayTextAt(i).toCaseFolded();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                target = i;
            }
        }
    }
    const QString typed = fio->DisplayTextAt(target).toUpper();
    // Where QString's own comparison lands, for the check of each run.
    const auto landing = [&](bool whole) {
        for (int i = 0; i < total; ++i) {
            const QString have = fio->DisplayTextAt(i);
            if (whole ? have.compare(typed, Qt::CaseInsensitive) == 0
                      : have.startsWith(typed, Qt::CaseInsensitive))
                return id->ValueAt(i).toInt();
        }
        return 0;
    };
    const int prefixLanding = landing(false);
    const int wholeLanding = landing(true);
    std::printf("  (the name located is record %d of %d)\n", target + 1, total);
    const QString missing = QStringLiteral("Яяяяя");
    const auto locateText = [&](const QString &text, bool whole, bool expected) {
        employees->First();
        if (locate.LocateText(fio, text, whole) != expected)
            fail(QStringLiteral("locate of %1 gave %2").arg(text).arg(!expected));
        const int want = whole ? wholeLanding : prefixLanding;
        if (expected && id->AsInteger() != want)
            fail(QStringLiteral("locate of %1 stopped at %2, not at %3")
                     .arg(text)
                     .arg(id->AsInteger())
                     .arg(want));
    };
    const auto locateKey = [&](int key, bool expected) {
        employees->First();
        if (employees->Locate(QStringLiteral("id"), key) != expected)
            fail(QStringLiteral("locate of the key %1 gave %2").arg(key).arg(!expected));
    };
    const double keyBase = medianMs(runs, [&] { locateKey(lastId, true); });
    row("locate (begins with, worst found)",
        medianMs(runs, [&] { locateText(typed, false, true); }), keyBase);
    row("locate (whole string, worst found)",
        medianMs(runs, [&] { locateText(typed, true, true); }), keyBase);
    row("locate (begins with, not found)",
        medianMs(runs, [&] { locateText(missing, false, false); }),
        medianMs(runs, [&] { locateKey(-1, false); }));
    // A column that is not text is matched by its shown text.
    TKField *birthday = employees->FieldByName(QStringLiteral("birthday"));
    row("locate a date (shown text, not found)",
        medianMs(runs,
            [&] {
                employees->First();
                if (locate.LocateText(birthday, QStringLiteral("01.01.1800"), false))
                    fail(QStringLiteral("locate found the date 01.01.1800"));
            }),
        medianMs(runs, [&] { locateKey(-1, false); }));
    const auto paint = [&] {
        grid->viewport()->repaint();
        grid->horizontalHeader()->viewport()->repaint();
    };
    row("locate and paint (worst found)",
        medianMs(runs,
            [&] {
                locateText(typed, false, true);
                paint();
            }),
        medianMs(runs, [&] {
            locateKey(lastId, true);
            paint();
        }));

    // ---- switching a column view, painted ----
    TKDbGridTuner tuner(&window);
    tuner.setObjectName(QStringLiteral("KDbGridTuner"));
    tuner.SetDbGrid(grid);
    tuner.SetActive(true);
    QList<TKDGView> views = tuner.Views();
    views << TKDGView { QStringLiteral("Кратко"),
        { QStringLiteral("fio;250;0;2;Фамилия"), QStringLiteral("birthday;90;2;2;Родился"),
            QStringLiteral("notes;300;0;2;Примечание") } };
    tuner.SetViews(views);
    int next = 1;
    const double view = medianMs(runs * 2, [&] {
        tuner.SetActiveView(next);
        next = 1 - next;
        paint();
    });
    const double viewBase = medianMs(runs * 2, paint);
    row("column view switch and paint", view, viewBase);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Search, locate and column views benchmark"));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("employees"),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(
        QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"),
        QStringLiteral("libpq conninfo of a PostgreSQL server to fill a database on and measure "
                       "as well"),
        QStringLiteral("conninfo"));
    // Accepted for the common runner; the size is --rows.
    const QCommandLineOption scaleOpt(QStringLiteral("scale"), QStringLiteral("ignored"));
    parser.addOptions({ rowsOpt, runsOpt, pgOpt, scaleOpt });
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    const int rows = parser.value(rowsOpt).toInt();

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    TDemoDataInfo info;
    QString error;
    const QString path = dir.filePath(QStringLiteral("employees.db"));
    if (!CreateBenchDatabase(SqliteConnectionString(path), rows, info, error))
        fail(error);
    runBackend(SqliteConnectionString(path), QStringLiteral("SQLite"), runs);
    QFile::remove(path);

    if (!parser.isSet(pgOpt))
        return 0;
    const QString server = parser.value(pgOpt);
    const QByteArray name = "kadrix_bench_search_"
        + QByteArray::number(QCoreApplication::applicationPid()) + "_" + QByteArray::number(rows);
    if (!PgCommand(server, "CREATE DATABASE " + name, error))
        fail(QStringLiteral("PostgreSQL: %1").arg(error));
    const auto drop = [server, name] {
        QString dropError;
        PgCommand(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", dropError);
    };
    undoOnFailure() = drop;
    const QString conninfo = PgConnInfoWithDatabase(server, QString::fromLatin1(name), error);
    const QString pgConn
        = conninfo.isEmpty() ? QString() : PgProgramConnectionString(conninfo, error);
    TDemoDataInfo pgInfo;
    if (pgConn.isEmpty() || !CreateBenchDatabase(pgConn, rows, pgInfo, error))
        fail(QStringLiteral("PostgreSQL: %1").arg(error));
    std::printf("\n");
    runBackend(pgConn, QStringLiteral("PostgreSQL %1").arg(PgServerVersionText(conninfo)), runs);
    undoOnFailure() = nullptr;
    drop();
    return 0;
}
