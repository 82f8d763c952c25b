/*
 * Loads and saves the parameters of an Excel export and writes the sheet itself. The load and save
 * functions share one set of keys and one layout for the column items, and treat the settings file
 * and a file chosen by the user differently. TExcelSheetExport takes the ticked columns out of the
 * parameters, and its Run() formats the columns, writes the text lines, the header and the
 * records, and then commits or discards the workbook. HeaderRow() ties these parts together: the
 * text lines must end above it and the records start right below it.
 */
#include "ExpExcelSheet.h"

#include "AppHelpers.h"
#include "DisplayFormat.h"
#include "Exceptions.h"
#include "FormProgress.h"
#include "XlsxWriter.h"

#include <QDateTime>

namespace {

// The progress window is redrawn (and the cancel button looked at) about this often during the
// records; every record would cost more than writing it.
constexpr int kProgressSteps = 200;

// Left also serves for any code that is not listed.
TXlsxCellFormat::THAlign SheetAlign(int code)
{
    switch (code) {
    case eaRight:
        return TXlsxCellFormat::THAlign::Right;
    case eaCenter:
        return TXlsxCellFormat::THAlign::Center;
    default:
        return TXlsxCellFormat::THAlign::Left;
    }
}

TXlsxCellFormat TextLineFormat(double size, bool bold, bool italic)
{
    TXlsxCellFormat f;
    // Callers pass sizes relative to the base font, so a base of 1 with the attribution's -2 would
    // give -1; the floor keeps the size at 1 or more.
    f.FontSize = qMax(1.0, size);
    f.Bold = bold;
    f.Italic = italic;
    f.HAlign = TXlsxCellFormat::THAlign::Left;
    f.VCenter = true;
    return f;
}

} // namespace

// ---- parameters -------------------------------------------------------------------------------

void LoadExcelExportParams(TExpParamSection &section, TExpParamOrigin origin, bool allowRestoreFlag,
    TExcelExportParams &params)
{
    // A settings file without the section is normal, for instance before the first export, and
    // leaves the parameters alone. A file the user picked must contain it, so there it is an
    // error.
    if (!section.Exists()) {
        if (origin == TExpParamOrigin::ChosenFile)
            throw ESystemError(QStringLiteral("В файле \"%1\" нет параметров экспорта этого окна.")
                                   .arg(section.FileName()));
        return;
    }
    // Read into a copy: a file refused halfway changes nothing.
    TExcelExportParams p = params;
    if (origin == TExpParamOrigin::SettingsFile) {
        // A section without this key counts as one to be restored.
        if (allowRestoreFlag)
            p.RestoreParameters = section.BoolValue(QStringLiteral("RestoreParameters"), true);
        // With restoring switched off just the flag reaches the caller; the stored title, columns
        // and the rest are not read.
        if (!p.RestoreParameters) {
            params.RestoreParameters = false;
            return;
        }
    }
    // From the settings file, a title given by the caller wins over the remembered one; a chosen
    // file replaces it. A null value leaves the title unchanged, while an empty but non-null one
    // clears it.
    if (origin == TExpParamOrigin::ChosenFile || p.Title.trimmed().isEmpty()) {
        const QString title = section.Value(QStringLiteral("Title"));
        if (!title.isNull())
            p.Title = title;
    }
    if (p.Notes.trimmed().isEmpty()) {
        const QString notes = section.Value(QStringLiteral("Notes"));
        if (!notes.isNull())
            p.Notes = notes;
    }
    p.ShowCreateTime = section.BoolValue(QStringLiteral("ShowCreateTime"), p.ShowCreateTime);
    const QString sheet = section.Value(QStringLiteral("SheetName"));
    if (!sheet.isNull())
        p.SheetName = sheet;
    p.PageOrientation
        = section.IntValue(QStringLiteral("PageOrientation"), p.PageOrientation, 0, 2);
    p.BaseFontSize = section.IntValue(QStringLiteral("BaseFontSize"), p.BaseFontSize, 1, 100);
    // The 3 is the number of fields after the column's name: tick, alignment and width, in the
    // order SaveExcelExportParams writes them. A field that cannot be used leaves the row's
    // present value, so an alignment of "abc" changes nothing while the width beside it is still
    // taken.
    LoadExpItems(section, p.Items, 3, origin == TExpParamOrigin::SettingsFile,
        [](TExpColumn &row, const QStringList &tail) {
            row.Ticked = ExpTickValue(tail.at(0).trimmed(), row.Ticked);
            bool ok = false;
            const int code = tail.at(1).trimmed().toInt(&ok);
            if (ok && code >= eaLeft && code <= eaCenter)
                row.AlignCode = code;
            // A width is a short number; anything longer is not one.
            const QString width = tail.at(2).trimmed();
            if (!width.isEmpty() && width.size() <= 32)
                row.WidthText = width;
        });
    // The single point where loaded values reach the caller, after everything has been read.
    params = p;
}

void SaveExcelExportParams(
    TExpParamSection &section, TExpParamOrigin origin, const TExcelExportParams &params)
{
    // Old contents go first. If the section held Item_0 to Item_9 and six rows are saved now,
    // Item_6 to Item_9 would otherwise remain.
    section.Erase(origin == TExpParamOrigin::ChosenFile);
    // The flag concerns the program's own settings, so a parameter file does not carry it.
    if (origin == TExpParamOrigin::SettingsFile)
        section.SetBool(QStringLiteral("RestoreParameters"), params.RestoreParameters);
    section.SetValue(QStringLiteral("Title"), params.Title);
    section.SetValue(QStringLiteral("Notes"), params.Notes);
    section.SetBool(QStringLiteral("ShowCreateTime"), params.ShowCreateTime);
    section.SetValue(QStringLiteral("SheetName"), params.SheetName);
    section.SetValue(QStringLiteral("PageOrientation"), QString::number(params.PageOrientation));
    section.SetValue(QStringLiteral("BaseFontSize"), QString::number(params.BaseFontSize));
    for (qsizetype i = 0; i < params.Items.size(); ++i) {
        const TExpColumn &row = params.Items.at(i);
        // The number in the key is the row's place in the list, so the arrangement made by the
        // user is stored along with the columns, unticked ones included.
        section.SetValue(QStringLiteral("Item_%1").arg(i),
            ExpItemText(row,
                { row.Ticked ? QStringLiteral("-1") : QStringLiteral("0"),
                    QString::number(row.AlignCode), row.WidthText }));
    }
    section.Flush();
}

// ---- the sheet --------------------------------------------------------------------------------

TExcelSheetExport::TExcelSheetExport(TExpSource &source, const TExcelExportParams &params,
    const QString &attribution, bool listSource)
    : m_source(source)
    , m_params(params)
    , m_exported(TickedColumns(params.Items))
    , m_attribution(attribution)
    , m_listSource(listSource)
    , m_rowLimit(TXlsxWriter::MaxRows)
{ }

// The header's row counted from 1. Attribution takes two rows (itself and a blank one), notes and
// creation time one each, and the 3 stands for the title, a blank row and the header. With a title
// alone the header is row 3; with everything it is 2 + 1 + 1 + 3 = 7. Run() must place its text
// lines by the same conditions, or they would collide with the header.
int TExcelSheetExport::HeaderRow() const
{
    const int c = m_attribution.isEmpty() ? 0 : 2;
    const int n = m_params.Notes.trimmed().isEmpty() ? 0 : 1;
    const int d = m_params.ShowCreateTime ? 1 : 0;
    return c + n + d + 3;
}

double TExcelSheetExport::SheetColumnWidth(const TExpColumn &column) const
{
    const double width = ExpWidthValue(column.WidthText);
    // Widths of a list are used as they are. Those of a dataset grow with the font: a width of 16
    // at size 10 gives 10 * 16 / 8 = 20, and at size 8 it stays 16.
    const double sheet = m_listSource ? width : m_params.BaseFontSize * width / 8.0;
    return qBound(0.0, sheet, TXlsxWriter::MaxColumnWidth);
}

// Both capacity checks come before the writer is created, so an export that cannot fit fails
// without starting a workbook.
TExcelSheetExport::TResult TExcelSheetExport::Run(
    const QString &fileName, const std::vector<int> &rows)
{
    m_cutTexts = 0;
    const int n = int(m_exported.size());
    if (n > TXlsxWriter::MaxColumns) {
        throw ESystemError(
            QStringLiteral("Лист вмещает не более %1 столбцов, а отмечено столбцов: %2.")
                .arg(TXlsxWriter::MaxColumns)
                .arg(n));
    }
    const int header = HeaderRow(); // from 1
    if (int(rows.size()) > MaxDataRows()) {
        throw ESystemError(QStringLiteral("Лист вмещает не более %1 записей под заголовком, а "
                                          "выбрано записей: %2.")
                               .arg(MaxDataRows())
                               .arg(rows.size()));
    }
    const double base = m_params.BaseFontSize;
    const int listRows = int(m_params.Items.size());
    const int recordCount = int(rows.size());
    // The total matches the steps below: every list row counts once in the formatting loop and
    // once more at the header, each record counts once, and five single steps mark the stages.
    // Adding a stage means adjusting the 5.
    ShowProgress(QStringLiteral("Создание рабочей книги..."), 2 * listRows + recordCount + 5, true);
    TExcelSheetExport::TResult result = TResult::Written;
    RunThenAlways(
        [&] {
            TXlsxWriter writer(fileName);
            writer.Open(ExcelSheetName(m_params.SheetName));
            StepProgress();

            SetProgressText(QStringLiteral("Создание листа..."));
            StepProgress();

            SetProgressText(QStringLiteral("Форматирование листа..."));
            // Orientation 0 leaves the page setup untouched; 1 passes false (portrait) and 2
            // passes true.
            if (m_params.PageOrientation > 0)
                writer.SetLandscape(m_params.PageOrientation == 2);
            StepProgress();
            // Must precede NumberFormat and Read, which address columns by their position among
            // the bound ones.
            m_source.Bind(m_exported);
            std::vector<lxw_format *> cells;
            cells.reserve(size_t(n));
            int column = 0;
            for (const TExpColumn &item : std::as_const(m_params.Items)) {
                // The column number advances for ticked rows alone: with A ticked, B not and C
                // ticked, A is column 0 and C is column 1. The entries of cells therefore line up
                // with m_exported, which the record loop relies on.
                if (item.Ticked) {
                    TXlsxCellFormat whole;
                    whole.FontSize = base;
                    whole.HAlign = SheetAlign(item.AlignCode);
                    whole.VCenter = true;
                    // The format of the whole column has no border or number format, so the area
                    // below the table stays plain; the cells of the table get the bordered variant
                    // made next.
                    writer.SetColumn(column, SheetColumnWidth(item), writer.Format(whole));
                    TXlsxCellFormat cell = whole;
                    cell.Border = TXlsxCellFormat::TBorder::Thin;
                    cell.NumberFormat = m_source.NumberFormat(column);
                    cells.push_back(writer.Format(cell));
                    ++column;
                }
                StepProgress();
            }

            // The text lines above the header.
            int textRow = 0;
            if (!m_attribution.isEmpty()) {
                m_cutTexts += writer.WriteText(textRow, 0, m_attribution,
                    writer.Format(TextLineFormat(base - 2, false, true)));
                // Leaves the second row blank, the other half of the 2 that HeaderRow() adds for
                // an attribution.
                textRow = 2;
            }
            // The title line is written even when it is empty, because HeaderRow() reserves its
            // row in any case.
            m_cutTexts += writer.WriteText(
                textRow++, 0, m_params.Title, writer.Format(TextLineFormat(base + 4, true, false)));
            if (!m_params.Notes.trimmed().isEmpty()) {
                m_cutTexts += writer.WriteText(
                    textRow++, 0, m_params.Notes, writer.Format(TextLineFormat(base, true, false)));
            }
            if (m_params.ShowCreateTime) {
                const QString text = QStringLiteral("Отчет построен: %1.")
                                         .arg(FormatDateTimeDelphi(QStringLiteral("ddddd tt"),
                                             QDateTime::currentDateTime()));
                // The result is not added to the count of cut texts, since a line with a date and
                // time is far too short to be cut.
                writer.WriteText(
                    textRow, 0, text, writer.Format(TextLineFormat(base, false, true)));
            }
            StepProgress();

            TXlsxCellFormat headerFormat;
            headerFormat.FontSize = base;
            headerFormat.HAlign = TXlsxCellFormat::THAlign::Center;
            headerFormat.VCenter = true;
            headerFormat.Wrap = true;
            headerFormat.Border = TXlsxCellFormat::TBorder::Medium;
            lxw_format *headerCells = writer.Format(headerFormat);
            // The writer counts rows from 0 and header from 1, hence the -1. For the same reason
            // header itself is the index of the first record's row.
            for (int k = 0; k < n; ++k)
                m_cutTexts
                    += writer.WriteText(header - 1, k, m_exported.at(k).Caption, headerCells);
            StepProgress(listRows);

            SetProgressText(QStringLiteral("Подготовка данных для экспорта..."));
            // 1000 records give steps of 5, that is 200 updates; fewer than 400 records give a
            // step of 1, because the division yields 0 or 1.
            const int chunk = qMax(1, recordCount / kProgressSteps);
            TExpValue value;
            m_source.BeginRun();
            for (int r = 0; r < recordCount; ++r) {
                const int sheetRow = header + r;
                const int row = rows[size_t(r)];
                for (int k = 0; k < n; ++k) {
                    m_source.Read(k, row, value);
                    lxw_format *format = cells[size_t(k)];
                    switch (value.Kind) {
                    case TExpValue::TKind::Null:
                        writer.WriteBlank(sheetRow, k, format);
                        break;
                    case TExpValue::TKind::Boolean:
                        writer.WriteBoolean(sheetRow, k, value.Boolean, format);
                        break;
                    case TExpValue::TKind::Text:
                        m_cutTexts += writer.WriteText(sheetRow, k, value.Text, format);
                        break;
                    // The remaining kinds are passed as a number, and the number format of the
                    // column's cell decides how it looks.
                    default:
                        writer.WriteNumber(sheetRow, k, value.Number, format);
                        break;
                    }
                }
                if ((r + 1) % chunk == 0) {
                    StepProgress(chunk);
                    if (ProgressCancelled()) {
                        result = TResult::Cancelled;
                        // Leaves the record loop; the break statements above leave just the
                        // switch.
                        break;
                    }
                }
            }
            m_source.EndRun();
            // Asks once more, because a cancel during the records after the last full step has not
            // been seen by the loop. From Commit on, cancelling is no longer looked at and the
            // result is Written.
            if (result == TResult::Cancelled || ProgressCancelled()) {
                result = TResult::Cancelled;
                writer.Discard();
                return;
            }
            SetProgressText(QStringLiteral("Сохранение книги в файле..."));
            writer.Commit();
            StepProgress();
        },
        [this] {
            // Runs after success, cancelling and exceptions alike, so EndRun must accept a second
            // call and also a call without BeginRun, as when opening the workbook fails.
            m_source.EndRun();
            CloseProgress();
        });
    return result;
}
