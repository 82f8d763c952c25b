// The Excel workbook of a prepared report: one sheet, a row for each line of texts, a column for
// each distinct left edge of the texts, numbers as numbers, the texts' fonts, alignment, fills
// and borders; a text wider than its column is merged over the columns it covers.

#include "RptExport.h"
#include "RptExpr.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <xlsxwriter.h>

namespace {

constexpr double kMmPerChar = 1.9; // the width of one character of the sheet's standard font
// Edges beyond this count are dropped in Write, the rightmost first; columnOf then puts the texts
// that start there in the last column kept.
constexpr int kMaxColumns = 250;

// Rounds to a quarter of a millimetre, so that left edges a hair apart share one column: 9.95 and
// 10.05 both become 10.0.
double snap(double v)
{
    return std::round(v * 4) / 4;
}

// Packs a colour as 0xRRGGBB, the form libxlsxwriter takes. Alpha is lost here, so formatOf tests
// it beforehand.
quint32 rgb(const QColor &c)
{
    return (quint32(c.red()) << 16) | (quint32(c.green()) << 8) | quint32(c.blue());
}

class TXlsx
{
public:
    TXlsx(const TRptDocument &doc, const TRptExportOptions &options, const QString &fileName)
        : m_doc(doc)
        , m_options(options)
        , m_fileName(fileName)
    { }

    // Goes over the rows twice: first to gather the left edges, because the column grid must be
    // complete before a cell can be placed, then to write the cells.
    void Write()
    {
        int first = 0;
        int last = 0;
        RptExportRange(m_doc, m_options, first, last);
        const QList<TRptTableRow> rows = RptTableRows(m_doc, first, last);
        std::vector<double> columns;
        for (const TRptTableRow &row : rows) {
            for (const TRptTableCell &cell : row.Cells)
                columns.push_back(snap(cell.X));
        }
        // Sorting has to come first: unique drops only neighbouring duplicates, and columnOf does
        // a binary search.
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        if (int(columns.size()) > kMaxColumns)
            columns.resize(kMaxColumns);
        // Gives the last column whose edge is not right of x. With edges 0, 50 and 120, x = 50
        // finds 120 as the first greater edge, index 2, and returns 1.
        const auto columnOf = [&columns](double x) {
            const auto it = std::upper_bound(columns.begin(), columns.end(), snap(x) + 1e-6);
            return int(qMax<std::ptrdiff_t>(0, (it - columns.begin()) - 1));
        };

        const QByteArray path = m_fileName.toUtf8();
        lxw_workbook *book = workbook_new(path.constData());
        if (!book)
            throw ERptError(
                QStringLiteral("Не удалось создать книгу Excel \"%1\"!").arg(m_fileName));
        m_book = book;
        lxw_doc_properties properties {};
        const QByteArray title
            = (m_options.Title.isEmpty() ? m_doc.Name : m_options.Title).toUtf8();
        // The library's struct takes a plain char *; title and author must stay alive until
        // workbook_set_properties has run.
        properties.title = const_cast<char *>(title.constData());
        const QByteArray author = QStringLiteral("Кадрикс").toUtf8();
        properties.author = const_cast<char *>(author.constData());
        workbook_set_properties(book, &properties);
        const QByteArray sheetName = sheetTitle().toUtf8();
        lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName.constData());
        if (!sheet)
            sheet = workbook_add_worksheet(book, nullptr);

        // Column widths: to the next text's left edge; the last one as wide as its texts.
        std::vector<double> widths(columns.size(), 10);
        for (size_t c = 0; c + 1 < columns.size(); ++c)
            widths[c] = columns[c + 1] - columns[c];
        if (!columns.empty()) {
            // The last column has no next edge to end at. With its edge at 150 and a text 35 mm
            // wide it gets 35 / 1.9, about 18 characters.
            double right = columns.back() + 10;
            for (const TRptTableRow &row : rows) {
                for (const TRptTableCell &cell : row.Cells) {
                    if (columnOf(cell.X) == int(columns.size()) - 1)
                        right = qMax(right, cell.X + cell.W);
                }
            }
            widths.back() = right - columns.back();
        }
        for (size_t c = 0; c < widths.size(); ++c)
            worksheet_set_column(
                sheet, lxw_col_t(c), lxw_col_t(c), qMax(1.0, widths[c] / kMmPerChar), nullptr);

        lxw_row_t r = 0;
        int page = -1;
        for (const TRptTableRow &row : rows) {
            if (row.Page != page) {
                // Asked when the page number changes, not for each row; false cancels the export.
                // Closing frees the book, and also writes the rows made so far to the file.
                if (m_options.OnPage && !m_options.OnPage(row.Page)) {
                    workbook_close(book);
                    m_book = nullptr;
                    throw EAbort(QStringLiteral("Экспорт прерван"));
                }
                page = row.Page;
            }
            // Millimetres to points: a row of 5 mm becomes about 14.2 points.
            worksheet_set_row(sheet, r, qMax(8.0, row.H * 72.0 / 25.4), nullptr);
            for (int i = 0; i < row.Cells.size(); ++i) {
                const TRptTableCell &cell = row.Cells.at(i);
                const TRptItem &item = *cell.Item;
                const int c = columnOf(cell.X);
                lxw_format *format = formatOf(item.Style);
                // Merged over the columns it covers, up to the next text of its row.
                int end = c;
                const double right = cell.X + cell.W;
                const double nextLeft = i + 1 < row.Cells.size() ? row.Cells.at(i + 1).X : 1e9;
                // With edges 0, 50 and 120, a text from 0 to 130 whose neighbour starts at 120
                // takes in column 1 but stops before column 2. The half millimetre keeps a text
                // that barely touches an edge from merging. The cells must run from left to right,
                // since the next one in the list is taken as the neighbour.
                while (end + 1 < int(columns.size()) && columns[size_t(end + 1)] < right - 0.5
                    && columns[size_t(end + 1)] < nextLeft - 0.5)
                    ++end;
                const QByteArray text = item.Text.toUtf8();
                if (end > c) {
                    // The library merges with a string only, so a number is merged as an empty
                    // text and then written over the first cell below. A single cell can't be
                    // merged, hence the test of end.
                    worksheet_merge_range(sheet, r, lxw_col_t(c), r, lxw_col_t(end),
                        (item.Flags & TRptItem::Numeric) ? "" : text.constData(), format);
                }
                if (item.Flags & TRptItem::Numeric)
                    worksheet_write_number(sheet, r, lxw_col_t(c), item.Number, format);
                else if (end == c)
                    worksheet_write_string(sheet, r, lxw_col_t(c), text.constData(), format);
            }
            ++r;
        }
        // The library puts the file on disk when the book is closed, so a locked file or a full
        // disk shows up in this result.
        const lxw_error error = workbook_close(book);
        m_book = nullptr;
        if (error != LXW_NO_ERROR)
            throw ERptError(QStringLiteral("Не удалось записать книгу Excel \"%1\": %2")
                                .arg(m_fileName, QString::fromUtf8(lxw_strerror(error))));
    }

private:
    QString sheetTitle() const
    {
        QString name = m_doc.Name;
        // Excel refuses these characters in a sheet name, and an apostrophe at either end of it;
        // its limit is 31 characters.
        static const QRegularExpression bad(QStringLiteral("[\\[\\]:*?/\\\\']"));
        name.replace(bad, QStringLiteral(" "));
        name = name.trimmed().left(31);
        return name.isEmpty() ? QStringLiteral("Отчет") : name;
    }

    // Makes one format per style and reuses it for later cells. It needs m_book, so it can be
    // called only while Write has the book open.
    lxw_format *formatOf(int style)
    {
        const auto it = m_formats.constFind(style);
        if (it != m_formats.constEnd())
            return *it;
        const TRptDocStyle &s = m_doc.Style(style);
        lxw_format *f = workbook_add_format(m_book);
        const QByteArray family = s.Font.Family.toUtf8();
        format_set_font_name(f, family.constData());
        format_set_font_size(f, s.Font.Size);
        if (s.Font.Bold)
            format_set_bold(f);
        if (s.Font.Italic)
            format_set_italic(f);
        if (s.Font.Underline)
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (s.Font.StrikeOut)
            format_set_font_strikeout(f);
        format_set_font_color(f, rgb(s.TextColor));
        if (s.Fill.isValid() && s.Fill.alpha() > 0) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, rgb(s.Fill));
        }
        // The enum value of HAlign is the index, so the order here must follow that enum; the same
        // goes for valigns and VAlign.
        static const uint8_t aligns[]
            = { LXW_ALIGN_LEFT, LXW_ALIGN_CENTER, LXW_ALIGN_RIGHT, LXW_ALIGN_JUSTIFY };
        static const uint8_t valigns[]
            = { LXW_ALIGN_VERTICAL_TOP, LXW_ALIGN_VERTICAL_CENTER, LXW_ALIGN_VERTICAL_BOTTOM };
        format_set_align(f, aligns[int(s.HAlign)]);
        format_set_align(f, valigns[int(s.VAlign)]);
        if (s.WordWrap)
            format_set_text_wrap(f);
        const uint8_t border = s.Frame.Width > 0.4 ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN;
        if (s.Frame.Left)
            format_set_left(f, border);
        if (s.Frame.Right)
            format_set_right(f, border);
        if (s.Frame.Top)
            format_set_top(f, border);
        if (s.Frame.Bottom)
            format_set_bottom(f, border);
        if (s.Frame.Any())
            format_set_border_color(f, rgb(s.Frame.Color));
        m_formats.insert(style, f);
        return f;
    }

    const TRptDocument &m_doc;
    const TRptExportOptions &m_options;
    QString m_fileName;
    lxw_workbook *m_book = nullptr;
    // The formats belong to the book and are gone once it is closed, so one TXlsx serves a single
    // Write.
    QHash<int, lxw_format *> m_formats;
};

} // namespace

void RptWriteXlsx(
    const TRptDocument &doc, const TRptExportOptions &options, const QString &fileName)
{
    TXlsx(doc, options, fileName).Write();
}
