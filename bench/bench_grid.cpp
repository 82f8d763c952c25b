// Paint time of the styled grid over 100,000 employees scrolled page by page, beside a plain
// QTableView over the same dataset model measured in the same run. The employees' rows take
// their marking from their category (three lookup fields), as in the employees register.
//
// Each view is shown offscreen in a window of 1280 × 900; a page is one vertical scroll-bar
// page step followed by a synchronous repaint of the viewport. Pages are taken from the top of
// the table and from its end, so that a cost growing with the row number would show.

#include "BenchSupport.h"

#include "DataSetModel.h"
#include "DemoData.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbGrids.h"
#include "KField.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_grid: %s\n", message.toUtf8().constData());
    std::exit(2);
}

struct TPass
{
    double topMs = 0; // per page, the first pages
    double endMs = 0; // per page, the last pages
    int cells = 0; // cells painted on one page
};

// Pages of the view from the top and from the end; per-page milliseconds.
TPass paintPages(QTableView &view, int pages)
{
    QScrollBar *bar = view.verticalScrollBar();
    const auto run = [&](int first) {
        TStopwatch watch;
        for (int i = 0; i < pages; ++i) {
            bar->setValue(first + i * bar->pageStep());
            view.viewport()->repaint();
        }
        return watch.seconds() * 1000.0 / pages;
    };
    TPass pass;
    bar->setValue(0);
    view.viewport()->repaint(); // fonts and glyphs warmed up
    pass.topMs = run(0);
    pass.endMs = run(std::max(0, bar->maximum() - pages * bar->pageStep()));
    const int rows = view.rowAt(view.viewport()->height() - 1) - view.rowAt(0) + 1;
    const int columns = view.columnAt(view.viewport()->width() - 1) - view.columnAt(0) + 1;
    pass.cells = rows * std::max(1, columns);
    return pass;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Styled grid painting benchmark"));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("employees"),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(
        QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption pagesOpt(QStringLiteral("pages"),
        QStringLiteral("pages at the top and at the end"), QStringLiteral("n"),
        QStringLiteral("200"));
    // Accepted for the common runner; painting does not depend on the backend.
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"), QStringLiteral("ignored"), QStringLiteral("conninfo"));
    const QCommandLineOption scaleOpt(QStringLiteral("scale"), QStringLiteral("ignored"));
    parser.addOptions({ rowsOpt, runsOpt, pagesOpt, pgOpt, scaleOpt });
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    const int pages = std::max(1, parser.value(pagesOpt).toInt());

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    TDemoDataInfo info;
    QString error;
    const QString path = dir.filePath(QStringLiteral("employees.db"));
    if (!CreateBenchDatabase(
            SqliteConnectionString(path), parser.value(rowsOpt).toInt(), info, error))
        fail(error);

    TKConnection connection;
    connection.SetConnectionString(SqliteConnectionString(path));
    TKTable categories;
    TKQuery employees;
    try {
        connection.Open();
        categories.SetConnection(&connection);
        categories.SetTableName(QStringLiteral("categories"));
        categories.Open();
        employees.SetConnection(&connection);
        employees.SetSQL(QStringLiteral("SELECT * FROM employees ORDER BY id"));
        for (const char *field : { "font_style", "font_color", "cell_color" }) {
            TKField *f = employees.AddLookupField(QLatin1String(field), TFieldType::ftInteger, 0,
                QStringLiteral("id_categories"), &categories, QStringLiteral("id"),
                QLatin1String(field));
            f->SetVisible(false);
        }
        employees.Open();
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }

    TKDbStyledGrid grid;
    grid.SetOptions(TDbGridOption::dgTitles | TDbGridOption::dgIndicator
        | TDbGridOption::dgColumnResize | TDbGridOption::dgColLines | TDbGridOption::dgRowLines
        | TDbGridOption::dgTabs | TDbGridOption::dgRowSelect
        | TDbGridOption::dgAlwaysShowSelection);
    grid.SetDataSet(&employees);
    grid.resize(1280, 900);
    grid.show();

    TKDataSetModel plainModel(&employees);
    QTableView plain;
    plain.setModel(&plainModel);
    plain.verticalHeader()->setDefaultSectionSize(grid.verticalHeader()->defaultSectionSize());
    plain.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < plainModel.columnCount(); ++c)
        plain.setColumnWidth(c, grid.columnWidth(c));
    plain.resize(1280, 900);
    plain.show();
    QApplication::processEvents();

    std::vector<double> gridTop, gridEnd, plainTop, plainEnd;
    TPass gridPass, plainPass;
    for (int r = 0; r < runs; ++r) {
        gridPass = paintPages(grid, pages);
        plainPass = paintPages(plain, pages);
        gridTop.push_back(gridPass.topMs);
        gridEnd.push_back(gridPass.endMs);
        plainTop.push_back(plainPass.topMs);
        plainEnd.push_back(plainPass.endMs);
    }

    std::printf("Grid painting: %lld employees, %d pages from the top and %d from the end, "
                "median of %d runs, ms per page (%d cells a page)\n",
        static_cast<long long>(info.Employees), pages, pages, runs, gridPass.cells);
    std::printf("  %-50s %8s %8s\n", "", "top", "end");
    std::printf("  %-50s %8.2f %8.2f\n", "styled grid (marking by category lookups)",
        median(gridTop), median(gridEnd));
    std::printf("  %-50s %8.2f %8.2f\n", "plain QTableView over the same model (baseline)",
        median(plainTop), median(plainEnd));
    std::printf("  %-50s %8.2f %8.2f\n", "ratio styled / plain",
        median(gridTop) / std::max(1e-9, median(plainTop)),
        median(gridEnd) / std::max(1e-9, median(plainEnd)));
    return 0;
}
