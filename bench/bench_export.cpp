// The Excel and CSV exports of the employees register's own query (100,000 employees by
// default, every field the register has: the table's columns, the looked-up names and marking
// values, the calculated number and age), each beside a baseline measured in the same run:
//   - XLSX: bare libxlsxwriter in constant-memory mode writing the same cells with the same
//     formats, the values taken out of the dataset beforehand, so that only the writing is
//     timed; the export is timed from its start to the file under its name, progress window
//     included, as it runs after the dialog's OK;
//   - CSV: a bare C loop of the database's own client writing the same rows and columns from a
//     prepared statement (the looked-up values as sub-selects, the number and age computed in
//     SQL), quoted by the same rule; beside it the export from the open register.
// The figure the export is held to is its rate as a share of the baseline's (baseline time /
// export time). Peak memory of an export is how far the process's peak resident set (reset
// before it) rises above the open register. Times are medians of --runs runs; the calculated
// fields are dropped before each export, so that each pays for computing them as a first export
// after opening does. SQLite always; PostgreSQL with --pg (a database of its own there, dropped
// at the end).

#include "BenchSupport.h"

#include "BaseData.h"
#include "DemoData.h"
#include "EmployeesData.h"
#include "ExpColumns.h"
#include "ExpCsvFile.h"
#include "ExpExcelSheet.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "XlsxWriter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>
#include <xlsxwriter.h>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_export: %s\n", message.toUtf8().constData());
    std::exit(2);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The process's peak resident set starts again from its present size.
void ResetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct TTimed
{
    double seconds = 0;
    double plusMb = 0; // the peak above the resident set before the step
    qint64 bytes = 0; // the file written
};

// Median time and peak memory of the step over the runs; `before` runs untimed ahead of each.
TTimed Timed(int runs, const QString &file, const std::function<void()> &before,
    const std::function<void()> &step)
{
    std::vector<double> seconds, mb;
    TTimed t;
    for (int r = 0; r < runs; ++r) {
        QFile::remove(file);
        before();
        const qint64 base = CurrentRssKb();
        ResetPeakRss();
        const TStopwatch watch;
        step();
        seconds.push_back(watch.seconds());
        mb.push_back(double(PeakRssKb() - base) / 1024.0);
        t.bytes = QFileInfo(file).size();
    }
    QFile::remove(file);
    t.seconds = median(seconds);
    t.plusMb = median(mb);
    return t;
}

// ---- the XLSX baseline: the cells in memory, written by libxlsxwriter ------------------------

struct TBareCell
{
    enum : quint8 { Blank, Number, Boolean, Text } kind = Blank;
    double number = 0;
    size_t offset = 0; // of the text in the text buffer, zero-terminated
};

struct TBareSheet
{
    int rows = 0;
    int columns = 0;
    std::vector<TBareCell> cells; // row after row
    std::string texts;
    std::vector<std::string> captions;
    std::vector<std::string> numberFormats;
    std::vector<int> aligns;
    std::vector<double> widths;
};

// The cells the export writes, taken out of the dataset as it reads them.
TBareSheet BareCells(
    TExpSource &source, const TExcelExportParams &params, const std::vector<int> &rows)
{
    TBareSheet sheet;
    const TExpColumns exported = TickedColumns(params.Items);
    source.Bind(exported);
    TExcelSheetExport layout(source, params, QString(), false);
    sheet.rows = int(rows.size());
    sheet.columns = int(exported.size());
    for (int k = 0; k < sheet.columns; ++k) {
        sheet.captions.push_back(exported.at(k).Caption.toStdString());
        sheet.numberFormats.push_back(source.NumberFormat(k).toStdString());
        sheet.aligns.push_back(exported.at(k).AlignCode);
        sheet.widths.push_back(layout.SheetColumnWidth(exported.at(k)));
    }
    sheet.cells.reserve(size_t(sheet.rows) * size_t(sheet.columns));
    TExpValue value;
    for (const int row : rows) {
        for (int k = 0; k < sheet.columns; ++k) {
            source.Read(k, row, value);
            TBareCell cell;
            switch (value.Kind) {
            case TExpValue::TKind::Null:
                break;
            case TExpValue::TKind::Boolean:
                cell.kind = TBareCell::Boolean;
                cell.number = value.Boolean;
                break;
            case TExpValue::TKind::Text: {
                cell.kind = TBareCell::Text;
                cell.offset = sheet.texts.size();
                const QByteArray utf8 = ExcelCellText(value.Text).toUtf8();
                sheet.texts.append(utf8.constData(), size_t(utf8.size()));
                sheet.texts.push_back('\0');
                break;
            }
            default:
                cell.kind = TBareCell::Number;
                cell.number = value.Number;
            }
            sheet.cells.push_back(cell);
        }
    }
    return sheet;
}

void Check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        fail(QStringLiteral("libxlsxwriter: %1").arg(QString::fromUtf8(lxw_strerror(error))));
}

// The sheet as the export lays it out: title, header, bordered data, per-column formats.
void WriteBareSheet(const TBareSheet &sheet, const QString &file)
{
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(workbook, "employees");
    std::vector<lxw_format *> formats;
    for (int k = 0; k < sheet.columns; ++k) {
        lxw_format *column = workbook_add_format(workbook);
        format_set_font_size(column, 8);
        format_set_align(column,
            sheet.aligns[size_t(k)] == 1       ? LXW_ALIGN_RIGHT
                : sheet.aligns[size_t(k)] == 2 ? LXW_ALIGN_CENTER
                                               : LXW_ALIGN_LEFT);
        format_set_align(column, LXW_ALIGN_VERTICAL_CENTER);
        Check(
            worksheet_set_column(ws, lxw_col_t(k), lxw_col_t(k), sheet.widths[size_t(k)], column));
        lxw_format *cell = workbook_add_format(workbook);
        format_set_font_size(cell, 8);
        format_set_align(cell,
            sheet.aligns[size_t(k)] == 1       ? LXW_ALIGN_RIGHT
                : sheet.aligns[size_t(k)] == 2 ? LXW_ALIGN_CENTER
                                               : LXW_ALIGN_LEFT);
        format_set_align(cell, LXW_ALIGN_VERTICAL_CENTER);
        format_set_border(cell, LXW_BORDER_THIN);
        if (!sheet.numberFormats[size_t(k)].empty())
            format_set_num_format(cell, sheet.numberFormats[size_t(k)].c_str());
        formats.push_back(cell);
    }
    lxw_format *title = workbook_add_format(workbook);
    format_set_font_size(title, 12);
    format_set_bold(title);
    Check(worksheet_write_string(ws, 0, 0, "Сотрудники", title));
    lxw_format *header = workbook_add_format(workbook);
    format_set_font_size(header, 8);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(header);
    format_set_border(header, LXW_BORDER_MEDIUM);
    for (int k = 0; k < sheet.columns; ++k)
        Check(
            worksheet_write_string(ws, 2, lxw_col_t(k), sheet.captions[size_t(k)].c_str(), header));
    const TBareCell *cell = sheet.cells.data();
    for (int r = 0; r < sheet.rows; ++r) {
        const lxw_row_t row = lxw_row_t(3 + r);
        for (int k = 0; k < sheet.columns; ++k, ++cell) {
            lxw_format *f = formats[size_t(k)];
            switch (cell->kind) {
            case TBareCell::Blank:
                Check(worksheet_write_blank(ws, row, lxw_col_t(k), f));
                break;
            case TBareCell::Number:
                Check(worksheet_write_number(ws, row, lxw_col_t(k), cell->number, f));
                break;
            case TBareCell::Boolean:
                Check(worksheet_write_boolean(ws, row, lxw_col_t(k), int(cell->number), f));
                break;
            case TBareCell::Text:
                Check(worksheet_write_string(
                    ws, row, lxw_col_t(k), sheet.texts.data() + cell->offset, f));
                break;
            }
        }
    }
    Check(workbook_close(workbook));
}

// ---- the CSV baseline: the database's own client writing the rows -----------------------------

// The register's fields as one statement: data columns as they are, looked-up values as
// sub-selects of their tables, the number and the age computed.
QByteArray BaselineSql(const TKDataSet &employees, bool postgres)
{
    QStringList columns;
    for (const TKField *f : employees.Fields()) {
        if (f->FieldKind() == TFieldKind::fkData) {
            columns << QStringLiteral("e.") + f->FieldName();
        } else if (f->FieldKind() == TFieldKind::fkLookup) {
            const auto *table = qobject_cast<const TKTable *>(f->LookupDataSet());
            if (!table)
                fail(QStringLiteral("the lookup of %1 is not a table").arg(f->FieldName()));
            columns << QStringLiteral("(SELECT l.%1 FROM %2 l WHERE l.%3 = e.%4)")
                           .arg(f->LookupResultField(), table->TableName(), f->LookupKeyFields(),
                               f->KeyFields());
        } else if (f->FieldName() == QLatin1String("number")) {
            columns << QStringLiteral("row_number() OVER ()");
        } else if (f->FieldName() == QLatin1String("age")) {
            columns << (postgres
                    ? QStringLiteral("CAST(EXTRACT(EPOCH FROM (now() - e.birthday)) / 86400 / "
                                     "365.25 AS INTEGER)")
                    : QStringLiteral(
                        "CAST((julianday('now') - julianday(e.birthday)) / 365.25 AS INTEGER)"));
        } else {
            columns << QStringLiteral("NULL");
        }
    }
    return (QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
        + QStringLiteral(" FROM employees e"))
        .toUtf8();
}

// One field as the export quotes it: text-like columns always, others when they hold the
// separator, a quote or a line break.
void PutField(std::string &line, const char *text, size_t length, bool quote)
{
    bool special = false;
    for (size_t i = 0; i < length && !special; ++i)
        special = text[i] == ';' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
    if (!quote && !special) {
        line.append(text, length);
        return;
    }
    line.push_back('"');
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '"')
            line.push_back('"');
        line.push_back(text[i]);
    }
    line.push_back('"');
}

qint64 BareCsvSqlite(const QString &path, const QByteArray &sql, const std::vector<bool> &quoted,
    const QString &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        fail(QStringLiteral("sqlite3_open: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("sqlite3_prepare: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    FILE *out = std::fopen(QFile::encodeName(file).constData(), "wb");
    std::fputs("\xEF\xBB\xBF", out);
    const int columns = sqlite3_column_count(stmt);
    std::string line;
    qint64 rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                line.push_back(';');
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            if (text)
                PutField(line, text, size_t(sqlite3_column_bytes(stmt, c)), quoted[size_t(c)]);
        }
        line.append("\r\n");
        std::fwrite(line.data(), 1, line.size(), out);
        ++rows;
    }
    std::fclose(out);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

qint64 BareCsvPg(const QString &conninfo, const QByteArray &sql, const std::vector<bool> &quoted,
    const QString &file)
{
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK)
        fail(QStringLiteral("PostgreSQL: %1").arg(QString::fromUtf8(PQerrorMessage(c))));
    if (!PQsendQuery(c, sql.constData()) || !PQsetSingleRowMode(c))
        fail(QStringLiteral("PostgreSQL: %1").arg(QString::fromUtf8(PQerrorMessage(c))));
    FILE *out = std::fopen(QFile::encodeName(file).constData(), "wb");
    std::fputs("\xEF\xBB\xBF", out);
    std::string line;
    qint64 rows = 0;
    while (PGresult *res = PQgetResult(c)) {
        if (PQresultStatus(res) == PGRES_SINGLE_TUPLE) {
            line.clear();
            const int columns = PQnfields(res);
            for (int col = 0; col < columns; ++col) {
                if (col > 0)
                    line.push_back(';');
                if (!PQgetisnull(res, 0, col))
                    PutField(line, PQgetvalue(res, 0, col), size_t(PQgetlength(res, 0, col)),
                        quoted[size_t(col)]);
            }
            line.append("\r\n");
            std::fwrite(line.data(), 1, line.size(), out);
            ++rows;
        } else if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            fail(
                QStringLiteral("PostgreSQL: %1").arg(QString::fromUtf8(PQresultErrorMessage(res))));
        }
        PQclear(res);
    }
    std::fclose(out);
    PQfinish(c);
    return rows;
}

// ---- one backend
// ----------------------------------------------------------------------------------

struct TBackend
{
    QString title;
    QString connectionString;
    QString sqlitePath; // the SQLite file, or empty
    QString pg; // the conninfo, or empty
};

void PrintRow(const char *what, const TTimed &t, double baseline)
{
    if (baseline > 0)
        std::printf("  %-62s %8.3f s %6.0f %% %8.1f MB %9.1f MB\n", what, t.seconds,
            t.seconds > 0 ? baseline / t.seconds * 100.0 : 0.0, t.plusMb,
            double(t.bytes) / 1048576.0);
    else
        std::printf("  %-62s %8.3f s %8s %8.1f MB %9.1f MB\n", what, t.seconds, "", t.plusMb,
            double(t.bytes) / 1048576.0);
}

QString RunBackend(const TBackend &b, int runs, const QString &folder)
{
    TBaseData module;
    TKTable teams;
    TKQuery *employees = nullptr;
    try {
        module.Connection()->SetConnectionString(b.connectionString);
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
    // Every field of the register, in its order.
    TExpDataSetSource source(employees, nullptr);
    TExcelExportParams excel;
    excel.Title = QStringLiteral("Сотрудники");
    excel.SheetName = QStringLiteral("employees");
    excel.Items = source.Columns();
    for (TExpColumn &c : excel.Items)
        c.Ticked = true;
    TCsvExportParams csv;
    csv.Items = excel.Items;
    const int columns = int(excel.Items.size());
    const std::vector<int> rows = source.Rows(TExpSendMode::All, records, records);
    const auto cold = [employees] { employees->RecalcFields(); };
    const auto nothing = [] {};

    const QString xlsxFile = QDir(folder).filePath(QStringLiteral("export.xlsx"));
    const QString csvFile = QDir(folder).filePath(QStringLiteral("export.csv"));
    const TTimed xlsx = Timed(runs, xlsxFile, cold, [&] {
        TExcelSheetExport sheet(source, excel, QString(), false);
        if (sheet.Run(xlsxFile, rows) != TExcelSheetExport::TResult::Written)
            fail(QStringLiteral("the workbook was not written"));
    });
    const TTimed csvExport = Timed(runs, csvFile, cold, [&] {
        TCsvFileExport file(source, csv);
        if (file.Run(csvFile, TExpSendMode::All, records) != records)
            fail(QStringLiteral("the CSV file does not hold every record"));
    });

    // Baselines, after the exports: their cells in memory would count against the exports.
    std::vector<bool> quoted;
    for (const TKField *f : employees->Fields())
        quoted.push_back(IsTextFieldType(f->DataType()) || f->DataType() == TFieldType::ftUnknown);
    const QByteArray sql = BaselineSql(*employees, !b.pg.isEmpty());
    const TTimed bareCsv = Timed(runs, csvFile, nothing, [&] {
        const qint64 n = b.pg.isEmpty() ? BareCsvSqlite(b.sqlitePath, sql, quoted, csvFile)
                                        : BareCsvPg(b.pg, sql, quoted, csvFile);
        if (n != records)
            fail(QStringLiteral("the bare loop wrote %1 rows of %2").arg(n).arg(records));
    });
    TTimed bareXlsx;
    {
        const TBareSheet cells = BareCells(source, excel, rows);
        bareXlsx = Timed(runs, xlsxFile, nothing, [&] { WriteBareSheet(cells, xlsxFile); });
    }

    std::printf("\n%s: %d employees x %d register columns, median of %d runs\n",
        b.title.toUtf8().constData(), records, columns, runs);
    std::printf("  %-62s %10s %8s %11s %12s\n", "", "time", "rate", "peak +MB", "file");
    PrintRow("(x) bare libxlsxwriter, constant memory, the same cells", bareXlsx, 0);
    PrintRow("XLSX export of the register (progress window, file named)", xlsx, bareXlsx.seconds);
    PrintRow("(c) bare C loop from a prepared statement, the same rows", bareCsv, 0);
    PrintRow(
        "CSV export of the register (progress window, file named)", csvExport, bareCsv.seconds);
    return QStringLiteral("%1: XLSX export %2 s = %3 % of bare libxlsxwriter (%4 s), +%5 MB; CSV "
                          "export %6 s = %7 % of the bare C loop (%8 s), +%9 MB")
        .arg(b.title)
        .arg(xlsx.seconds, 0, 'f', 2)
        .arg(bareXlsx.seconds / std::max(1e-9, xlsx.seconds) * 100.0, 0, 'f', 0)
        .arg(bareXlsx.seconds, 0, 'f', 2)
        .arg(xlsx.plusMb, 0, 'f', 1)
        .arg(csvExport.seconds, 0, 'f', 2)
        .arg(bareCsv.seconds / std::max(1e-9, csvExport.seconds) * 100.0, 0, 'f', 0)
        .arg(bareCsv.seconds, 0, 'f', 2)
        .arg(csvExport.plusMb, 0, 'f', 1);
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
    parser.setApplicationDescription(QStringLiteral("Excel and CSV export benchmark"));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("employees"),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(
        QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"),
        QStringLiteral("libpq conninfo of a server to measure on as well"),
        QStringLiteral("conninfo"));
    // Accepted for the common runner.
    const QCommandLineOption scaleOpt(QStringLiteral("scale"), QStringLiteral("ignored"));
    parser.addOptions({ rowsOpt, runsOpt, pgOpt, scaleOpt });
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    const int employees = parser.value(rowsOpt).toInt();

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    TDemoDataInfo info;
    QString error;
    const QString path = dir.filePath(QStringLiteral("employees.db"));
    if (!CreateBenchDatabase(SqliteConnectionString(path), employees, info, error))
        fail(error);
    std::printf("Export benchmark: the employees register's query (seed %llu); rate = baseline "
                "time / export time; peak +MB above the open register\n",
        static_cast<unsigned long long>(kBenchSeed));
    QStringList summary;
    summary << RunBackend(
        { QStringLiteral("SQLite %1").arg(QString::fromLatin1(sqlite3_libversion())),
            SqliteConnectionString(path), path, QString() },
        runs, dir.path());

    const QString server = parser.value(pgOpt);
    if (!server.isEmpty()) {
        const QByteArray name
            = "kadrix_bench_export_" + QByteArray::number(QCoreApplication::applicationPid());
        if (!PgCommand(server, "CREATE DATABASE " + name, error))
            fail(QStringLiteral("PostgreSQL: %1").arg(error));
        const QString pg = PgConnInfoWithDatabase(server, QString::fromLatin1(name), error);
        const QString conn = pg.isEmpty() ? QString() : PgProgramConnectionString(pg, error);
        TDemoDataInfo pgInfo;
        if (conn.isEmpty() || !CreateBenchDatabase(conn, employees, pgInfo, error)) {
            PgCommand(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", error);
            fail(QStringLiteral("PostgreSQL: %1").arg(error));
        }
        summary << RunBackend(
            { QStringLiteral("PostgreSQL %1").arg(PgServerVersionText(pg)), conn, QString(), pg },
            runs, dir.path());
        QString dropError;
        PgCommand(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", dropError);
    }
    std::printf("\n");
    for (const QString &line : summary)
        std::printf("%s\n", line.toUtf8().constData());
    return 0;
}
