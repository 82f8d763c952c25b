/*
 * Writes a finished report document, or a range of its pages, to disk as PDF, HTML, ODT, plain
 * text, CSV, XLSX or page pictures. ExportRptDocument() is the way in: it settles the page range
 * first, refuses an empty one, and then picks the writer by format. PDF is streamed into a save
 * file, the text formats are built whole in memory and written at once, and the workbook is
 * written to a temporary name and renamed. Item positions and sizes are millimetres, which each
 * writer turns into its own units. CSV takes its rows from RptTableRows(), which rebuilds a table
 * from where the texts stand on the page.
 */
#include "RptExport.h"

#include "Exceptions.h"
#include "RptExpr.h"
#include "RptRender.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr int kPdfDpi = 600;

const QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Gives file failures one message form and never returns, so callers need no return path after it.
// Both texts go into a single arg() call, so a "%2" inside a file name is left as it is.
[[noreturn]] void writeFailed(const QString &fileName, const QString &reason)
{
    throw ERptError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                        .arg(QDir::toNativeSeparators(fileName), reason));
}

// A file written whole or not at all, private to its owner.
class TPrivateFile
{
public:
    // Opens the file or raises ERptError, so a constructed object is ready for writing.
    explicit TPrivateFile(const QString &fileName)
        : m_file(fileName)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            writeFailed(fileName, m_file.errorString());
        // Set before the first byte is written, so the contents are not left readable to others
        // while the export runs.
        m_file.setPermissions(kPrivate);
    }
    // The device belongs to this object and must not be used after it. A write error made through
    // it is remembered by QSaveFile and makes Commit() fail, which is how a failed PDF write comes
    // to light.
    QIODevice *Device() { return &m_file; }
    void Write(const QByteArray &bytes)
    {
        // A short write counts as a failure too, not only the -1 of an error.
        if (m_file.write(bytes) != bytes.size())
            writeFailed(m_file.fileName(), m_file.errorString());
    }
    void Commit()
    {
        // Until this succeeds the target keeps its former contents. An object destroyed without
        // Commit(), as when an exception passes through, drops what was written.
        if (!m_file.commit())
            writeFailed(m_file.fileName(), m_file.errorString());
        // Applied again under the final name, since the file now there may have replaced one with
        // other permissions.
        QFile::setPermissions(m_file.fileName(), kPrivate);
    }

private:
    // Writes beside the target and takes its place only on commit. fileName() gives the final
    // name, so messages name the file the user asked for.
    QSaveFile m_file;
};

// Called before the work on a page, with its zero-based index in the document, not in the exported
// range. Without a callback the export cannot be stopped; a false answer raises EAbort, which
// unwinds through the writers so that nothing is committed.
void checkPage(const TRptExportOptions &options, int page)
{
    if (options.OnPage && !options.OnPage(page))
        throw EAbort(QStringLiteral("Экспорт прерван"));
}

// Formats with a point as the decimal separator whatever the locale, as CSS needs: 12.345 keeps
// two decimals, and 8 gives "8.00mm".
QString mm(double v)
{
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

// An invalid colour means none and becomes "transparent". Opaque colours take the short hex form;
// others carry the alpha as a fraction, so alpha 128 gives 128 / 255 = "0.502".
QString cssColor(const QColor &c)
{
    if (!c.isValid())
        return QStringLiteral("transparent");
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

QString titleOf(const TRptDocument &doc, const TRptExportOptions &options)
{
    return options.Title.isEmpty() ? doc.Name : options.Title;
}

// ---- PDF ---------------------------------------------------------------------------------------

QByteArray xmpMetadata(const QString &title, const QString &subject)
{
    // The texts go inside XML elements, so markup characters must be escaped: "A & B" becomes "A
    // &amp; B". An unescaped one would make the whole packet unreadable.
    const QString t = title.toHtmlEscaped();
    const QString s = subject.toHtmlEscaped();
    const QString xml = QStringLiteral(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
        "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt>"
        "</dc:description>\n"
        "   <pdf:Producer>Кадрикс</pdf:Producer>\n"
        "   <xmp:CreatorTool>Кадрикс</xmp:CreatorTool>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>")
                            .arg(t, s);
    return xml.toUtf8();
}

// ExactMatch keeps the document's own size; a looser policy could snap a nearly standard page to
// the standard one and shift its edges.
QPageSize pageSizeOf(const TRptDocPage &page)
{
    return QPageSize(
        QSizeF(page.Width, page.Height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

// Draws the pages onto the device but does not commit it; that is left to the caller. Expects
// first <= last and both within the document.
void writePdf(const TRptDocument &doc, const TRptExportOptions &options, int first, int last,
    QIODevice *device)
{
    QPdfWriter writer(device);
    writer.setResolution(kPdfDpi);
    writer.setTitle(titleOf(doc, options));
    writer.setCreator(QStringLiteral("Кадрикс"));
    // Replaces the metadata Qt would generate itself, so the title has to be given here as well as
    // in setTitle(). Without a subject the title stands in for it.
    writer.setDocumentXmpMetadata(xmpMetadata(titleOf(doc, options),
        options.Subject.isEmpty() ? titleOf(doc, options) : options.Subject));
    // With no margins the painter's origin is the corner of the paper, the same origin the page
    // items are measured from.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // The painter opens the first page in begin(), so its size must be set before that.
    if (first <= last)
        writer.setPageSize(pageSizeOf(doc.Pages[size_t(first)]));
    QPainter painter;
    if (!painter.begin(&writer))
        throw ERptError(QStringLiteral("Не удалось начать документ PDF!"));
    for (int p = first; p <= last; ++p) {
        checkPage(options, p);
        // A new size takes effect from the next page, hence setPageSize() before newPage(). The
        // first page is already open, and a newPage() for it would leave a blank sheet in front.
        if (p > first) {
            writer.setPageSize(pageSizeOf(doc.Pages[size_t(p)]));
            writer.newPage();
        }
        RenderRptPage(painter, doc, p, kPdfDpi, kPdfDpi);
    }
    // Finishes the PDF while the device is still open; the caller commits the file right after.
    painter.end();
}

// ---- HTML --------------------------------------------------------------------------------------

QString htmlStyle(int index, const TRptDocStyle &s)
{
    QString css = QStringLiteral(".s%1{font-family:'%2';font-size:%3pt;color:%4;")
                      .arg(index)
                      .arg(s.Font.Family, QString::number(s.Font.Size), cssColor(s.TextColor));
    if (s.Font.Bold)
        css += QStringLiteral("font-weight:bold;");
    if (s.Font.Italic)
        css += QStringLiteral("font-style:italic;");
    // Both decorations must go into one property, since a second text-decoration would override
    // the first. With both set the value is "underline line-through".
    if (s.Font.Underline || s.Font.StrikeOut)
        css += QStringLiteral("text-decoration:%1%2;")
                   .arg(s.Font.Underline ? QStringLiteral("underline ") : QString(),
                       s.Font.StrikeOut ? QStringLiteral("line-through") : QString());
    if (s.Fill.isValid())
        css += QStringLiteral("background:%1;").arg(cssColor(s.Fill));
    // Indexed by the numeric value of the alignment, so this table and the one below must follow
    // the order of their enums.
    static const char *const aligns[] = { "left", "center", "right", "justify" };
    css += QStringLiteral("text-align:%1;").arg(QLatin1String(aligns[int(s.HAlign)]));
    static const char *const valigns[] = { "flex-start", "center", "flex-end" };
    // The boxes are flex columns, whose main axis is vertical, so justify-content is what moves
    // the text up or down.
    css += QStringLiteral("justify-content:%1;").arg(QLatin1String(valigns[int(s.VAlign)]));
    css += QStringLiteral("padding:%1;").arg(mm(s.Padding));
    const QString border
        = QStringLiteral("%1 solid %2").arg(mm(s.Frame.Width), cssColor(s.Frame.Color));
    if (s.Frame.Left)
        css += QStringLiteral("border-left:%1;").arg(border);
    if (s.Frame.Top)
        css += QStringLiteral("border-top:%1;").arg(border);
    if (s.Frame.Right)
        css += QStringLiteral("border-right:%1;").arg(border);
    if (s.Frame.Bottom)
        css += QStringLiteral("border-bottom:%1;").arg(border);
    // Both values keep the line breaks and runs of spaces of the text; only pre-wrap also breaks
    // lines at the box's width.
    css += QStringLiteral("white-space:%1}")
               .arg(s.WordWrap ? QStringLiteral("pre-wrap") : QStringLiteral("pre"));
    return css;
}

// Embeds the picture in the page so that the HTML stays a single file. Returns an empty array when
// the picture cannot be decoded, and html() then leaves the image out.
QByteArray imageDataUrl(const TRptDocument &doc, int index)
{
    const QByteArray &bytes = doc.ImageData(index);
    // The type is told from the leading bytes. The JPEG answer is only a default here: data that
    // is neither PNG nor JPEG is converted below and does not use it.
    const char *type = bytes.startsWith("\x89PNG") ? "image/png" : "image/jpeg";
    const QImage image = doc.Image(index);
    if (image.isNull())
        return QByteArray();
    if (!bytes.startsWith("\x89PNG") && !bytes.startsWith("\xFF\xD8")) {
        // Any other picture is given as PNG.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return "data:image/png;base64," + png.toBase64();
    }
    // PNG and JPEG data pass through as stored, with no second encoding and so no loss of quality.
    return QByteArray("data:") + type + ";base64," + bytes.toBase64();
}

QByteArray html(const TRptDocument &doc, const TRptExportOptions &options, int first, int last)
{
    QString out;
    out += QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>%1</title>\n<style>\n")
               .arg(titleOf(doc, options).toHtmlEscaped());
    // Every box is placed absolutely in its page, and border-box makes the width and height
    // include the padding and frame. The svg lets the pointer through, so text beneath it can
    // still be selected. Printing drops the grey background, gaps and shadow and breaks after each
    // page.
    out += QStringLiteral(
        "body{background:#7f7f7f;margin:0;padding:8mm 0}\n"
        ".page{position:relative;background:#fff;margin:0 auto 8mm;overflow:hidden;"
        "box-shadow:0 0 2mm #333}\n"
        ".page div{position:absolute;box-sizing:border-box;overflow:hidden;display:flex;"
        "flex-direction:column;line-height:1.15}\n"
        ".page div p{margin:0}\n"
        ".page img{position:absolute}\n"
        ".page svg{position:absolute;left:0;top:0;pointer-events:none}\n"
        "@media print{body{background:none;padding:0}.page{margin:0;box-shadow:none;"
        "page-break-after:always}}\n");
    // Every style of the document is written, whatever the page range, so an item's style index
    // can be used as the class number unchanged.
    for (int i = 0; i < doc.StyleCount(); ++i)
        out += htmlStyle(i, doc.Style(i)) + u'\n';
    out += QStringLiteral("</style>\n</head>\n<body>\n");
    for (int p = first; p <= last; ++p) {
        checkPage(options, p);
        const TRptDocPage &page = doc.Pages[size_t(p)];
        out += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n")
                   .arg(mm(page.Width), mm(page.Height));
        // Lines and rectangles of the page collect here and go out as one svg after the other
        // items.
        QString svg;
        for (const TRptItem &item : page.Items) {
            const QString box = QStringLiteral("left:%1;top:%2;width:%3;height:%4")
                                    .arg(mm(item.X), mm(item.Y), mm(item.W), mm(item.H));
            const TRptDocStyle &s = doc.Style(item.Style);
            switch (item.Kind) {
            case TRptItemKind::Text:
                // The box and the text are put in by one arg() call; with separate calls, a "%3"
                // standing in the text could be taken for a placeholder.
                out += QStringLiteral("<div class=\"s%1\" style=\"%2\"><p>%3</p></div>\n")
                           .arg(item.Style)
                           .arg(box, item.Text.toHtmlEscaped());
                break;
            case TRptItemKind::Image:
                if (item.Image >= 0) {
                    const QByteArray url = imageDataUrl(doc, item.Image);
                    if (!url.isEmpty())
                        out += QStringLiteral(
                            "<img src=\"%1\" alt=\"\" style=\"%2;object-fit:%3\">\n")
                                   .arg(QString::fromLatin1(url), box,
                                       (item.Flags & TRptItem::KeepAspect)
                                           ? QStringLiteral("contain")
                                           : QStringLiteral("fill"));
                }
                break;
            case TRptItemKind::Line:
                // W and H are offsets from the start to the end of the line: X 10, Y 20, W 50, H 0
                // runs from (10, 20) to (60, 20).
                svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" "
                                      "stroke-width=\"%6\"/>")
                           .arg(item.X)
                           .arg(item.Y)
                           .arg(item.X + item.W)
                           .arg(item.Y + item.H)
                           .arg(cssColor(s.Frame.Color))
                           .arg(s.Frame.Width);
                break;
            case TRptItemKind::Rect:
                // A stroke goes round all four sides or none, so a frame on any side is enough to
                // draw the whole outline.
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                                      "fill=\"%5\" stroke=\"%6\" stroke-width=\"%7\"/>")
                           .arg(item.X)
                           .arg(item.Y)
                           .arg(item.W)
                           .arg(item.H)
                           .arg(s.Fill.isValid() ? cssColor(s.Fill) : QStringLiteral("none"))
                           .arg(s.Frame.Any() ? cssColor(s.Frame.Color) : QStringLiteral("none"))
                           .arg(s.Frame.Width);
                break;
            }
        }
        if (!svg.isEmpty())
            out += QStringLiteral(
                "<svg width=\"%1\" height=\"%2\" viewBox=\"0 0 %3 %4\">%5</svg>\n")
                       .arg(mm(page.Width), mm(page.Height))
                       .arg(page.Width)
                       .arg(page.Height)
                       .arg(svg);
        out += QStringLiteral("</div>\n");
    }
    out += QStringLiteral("</body>\n</html>\n");
    return out.toUtf8();
}

// ---- plain text --------------------------------------------------------------------------------

QByteArray plainText(const TRptDocument &doc, const TRptExportOptions &options, int first, int last)
{
    // A character cell of a 10-point fixed font.
    constexpr double kCharWidth = 2.1;
    // With these cells an item at X 20, Y 10 and 50 wide starts in column 10 (9.52 rounded) of row
    // 2 (2.38 rounded) and holds 23 characters (23.8 cut down).
    constexpr double kLineHeight = 4.2;
    QString out;
    for (int p = first; p <= last; ++p) {
        checkPage(options, p);
        const TRptDocPage &page = doc.Pages[size_t(p)];
        // Keyed by row number and sorted by it, so items may come in any order and only rows with
        // text take up space.
        std::map<int, QString> lines;
        for (const TRptItem &item : page.Items) {
            if (item.Kind != TRptItemKind::Text || item.Text.isEmpty())
                continue;
            const TRptDocStyle &s = doc.Style(item.Style);
            // At least one character wide, so the wrapping below moves on even for a very narrow
            // item.
            const int width = qMax(1, int(std::floor(item.W / kCharWidth)));
            const int column = qMax(0, int(std::lround(item.X / kCharWidth)));
            const int row = qMax(0, int(std::lround(item.Y / kLineHeight)));
            QStringList parts;
            for (const QString &line : item.Text.split(u'\n')) {
                QString rest = line;
                // Wraps only styles with WordWrap; otherwise the line is cut off at the width by
                // the last left(). For width 10, "hello world foo" breaks at the space at index 5
                // into "hello" and "world foo".
                while (rest.size() > width && s.WordWrap) {
                    // The search starts at index width, not width - 1: a space just past the last
                    // cell still allows a full line.
                    int cut = rest.lastIndexOf(u' ', width);
                    // No space was found, or only one at the very start. Cutting at 0 would take
                    // nothing and loop forever, so the word is split at the width.
                    if (cut <= 0)
                        cut = width;
                    parts << rest.left(cut).trimmed();
                    rest = rest.mid(cut).trimmed();
                }
                parts << rest.left(width);
            }
            // Wrapped parts go down row by row even past the item's own height, and may then share
            // rows with items below.
            for (int i = 0; i < parts.size(); ++i) {
                QString text = parts.at(i);
                if (s.HAlign == TRptHAlign::Right)
                    text = text.rightJustified(width);
                else if (s.HAlign == TRptHAlign::Center)
                    text = QString((width - text.size()) / 2, u' ') + text;
                // Creates the row when it is new, otherwise adds to what earlier items put there.
                // It is padded first so that every index written below exists.
                QString &target = lines[row + i];
                if (target.size() < column + text.size())
                    target = target.leftJustified(column + text.size());
                for (int c = 0; c < text.size(); ++c) {
                    // A space does not erase a character already there, so the padding of an
                    // aligned text leaves its neighbours intact. Where two characters meet, the
                    // later item wins.
                    if (text.at(c) != u' ' || target.at(column + c) == u' ')
                        target[column + c] = text.at(c);
                }
            }
        }
        int lastRow = -1;
        for (const auto &[row, text] : lines) {
            // Fills the rows without text with empty lines to keep the vertical spacing: after row
            // 0, text in row 3 is preceded by two empty lines. Starting from -1 keeps the gap
            // above the first text as well.
            for (int r = lastRow + 1; r < row; ++r)
                out += u'\n';
            static const QRegularExpression trailing(QStringLiteral("\\s+$"));
            out += QString(text).remove(trailing);
            out += u'\n';
            lastRow = row;
        }
        // A form feed stands between pages only, so the text does not end with an empty page.
        if (p < last)
            out += u'\f';
    }
    return out.toUtf8();
}

QString csvField(const QString &text)
{
    QString t = text;
    // Quotes are added only where the field would otherwise be misread; inner quotes are doubled,
    // so a"b;c becomes "a""b;c".
    if (t.contains(u';') || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r')) {
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + t + u'"';
    }
    return t;
}

QByteArray csv(const TRptDocument &doc, const TRptExportOptions &options, int first, int last)
{
    QString out;
    int page = -1;
    // All rows are collected before the first one is written, so progress is reported while
    // writing, once for each page that has text.
    for (const TRptTableRow &row : RptTableRows(doc, first, last)) {
        if (row.Page != page) {
            checkPage(options, row.Page);
            page = row.Page;
        }
        QStringList fields;
        for (const TRptTableCell &cell : row.Cells)
            fields << csvField(cell.Item->Text);
        out += fields.join(u';') + QStringLiteral("\r\n");
    }
    // The byte order mark lets spreadsheet programs recognise the file as UTF-8 and show Cyrillic
    // text correctly.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

// The page is counted from zero within the exported range, while the number in the name starts at
// one. For three pages "report.v2.png" gives "report.v2_1.png" to "report.v2_3.png"; a single page
// keeps the name as given.
QString numberedName(const QString &fileName, int page, int count)
{
    if (count <= 1)
        return fileName;
    const QFileInfo info(fileName);
    // A name such as ".png" has an empty base, so the whole file name is used instead of leaving
    // just the number.
    const QString base
        = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return info.dir().filePath(QStringLiteral("%1_%2%3").arg(base).arg(page + 1).arg(suffix));
}

} // namespace

// The list is built on the first call and lives until the program ends, so references to it and
// its entries stay valid. Its first entry is also the fallback of RptExportFormatInfo().
const QList<TRptExportFormatInfo> &RptExportFormats()
{
    static const QList<TRptExportFormatInfo> formats = [] {
        const struct
        {
            TRptExportFormat format;
            const char *caption;
            const char *extension;
        } rows[] = {
            { TRptExportFormat::Pdf, "Документ PDF", "pdf" },
            { TRptExportFormat::Html, "Страница HTML", "html" },
            { TRptExportFormat::Odt, "Текстовый документ ODF", "odt" },
            { TRptExportFormat::Text, "Текстовый файл", "txt" },
            { TRptExportFormat::Csv, "Таблица CSV", "csv" },
            { TRptExportFormat::Xlsx, "Книга Excel", "xlsx" },
            { TRptExportFormat::Png, "Рисунок PNG", "png" },
            { TRptExportFormat::Jpeg, "Рисунок JPEG", "jpg" },
        };
        QList<TRptExportFormatInfo> list;
        for (const auto &r : rows) {
            const QString caption = QString::fromUtf8(r.caption);
            const QString extension = QLatin1String(r.extension);
            // The last field is a file dialog filter, such as "Документ PDF (*.pdf)".
            list << TRptExportFormatInfo { r.format, caption, extension,
                QStringLiteral("%1 (*.%2)").arg(caption, extension) };
        }
        return list;
    }();
    return formats;
}

const TRptExportFormatInfo &RptExportFormatInfo(TRptExportFormat format)
{
    for (const TRptExportFormatInfo &info : RptExportFormats()) {
        if (info.Format == format)
            return info;
    }
    // A format missing from the list gets the first entry, so the returned reference is always
    // valid.
    return RptExportFormats().first();
}

// Gives zero-based, inclusive bounds; a negative LastPage means up to the end. With 10 pages, 3 to
// 20 becomes 3 to 9. An empty document, or a first page past the end, comes out as first > last,
// which callers must check.
void RptExportRange(
    const TRptDocument &doc, const TRptExportOptions &options, int &first, int &last)
{
    first = qMax(0, options.FirstPage);
    last = options.LastPage < 0 ? doc.PageCount() - 1 : qMin(options.LastPage, doc.PageCount() - 1);
}

// The cells point at items inside the document, which must outlive the rows and stay unchanged
// while they are used. Pages without text give no rows.
QList<TRptTableRow> RptTableRows(const TRptDocument &doc, int first, int last)
{
    QList<TRptTableRow> rows;
    for (int p = first; p <= last; ++p) {
        const TRptDocPage &page = doc.Pages[size_t(p)];
        std::vector<const TRptItem *> texts;
        for (const TRptItem &item : page.Items) {
            if (item.Kind == TRptItemKind::Text && !item.Text.isEmpty())
                texts.push_back(&item);
        }
        std::stable_sort(texts.begin(), texts.end(), [](const TRptItem *a, const TRptItem *b) {
            if (std::fabs(a->Y - b->Y) > 0.5f)
                return a->Y < b->Y;
            return a->X < b->X;
        });
        for (const TRptItem *item : texts) {
            // An item joins the current row while its top is within 0.5 mm of the top of the item
            // that opened the row: for a row at 10.0, one at 10.4 joins and one at 10.6 opens a
            // new row. A new page always opens a new row.
            if (rows.isEmpty() || rows.last().Page != p
                || std::fabs(rows.last().Y - item->Y) > 0.5) {
                TRptTableRow row;
                row.Page = p;
                row.Y = item->Y;
                rows << row;
            }
            // Taken after the append above, which could have moved the rows in memory. The row's
            // height grows to that of its tallest cell.
            TRptTableRow &row = rows.last();
            row.H = qMax(row.H, double(item->H));
            row.Cells << TRptTableCell { item->X, item->W, item };
        }
    }
    // Puts the cells of each row from left to right; those with equal X keep the order they had.
    for (TRptTableRow &row : rows)
        std::stable_sort(row.Cells.begin(), row.Cells.end(),
            [](const TRptTableCell &a, const TRptTableCell &b) { return a.X < b.X; });
    return rows;
}

// Returns the names of the files written: several for pictures of several pages, otherwise the one
// given. Raises ERptError on failure and EAbort when OnPage stops the export.
QStringList ExportRptDocument(const TRptDocument &doc, TRptExportFormat format,
    const QString &fileName, const TRptExportOptions &options)
{
    int first = 0;
    int last = 0;
    RptExportRange(doc, options, first, last);
    // The writers below can therefore count on at least one page.
    if (first > last)
        throw ERptError(QStringLiteral("В отчете нет страниц для экспорта!"));
    switch (format) {
    case TRptExportFormat::Pdf: {
        TPrivateFile file(fileName);
        writePdf(doc, options, first, last, file.Device());
        file.Commit();
        return { fileName };
    }
    case TRptExportFormat::Html:
    case TRptExportFormat::Text:
    case TRptExportFormat::Csv:
    case TRptExportFormat::Odt: {
        // The bytes are complete before the file is opened, so an error or a stop while building
        // them does not touch the disk.
        const QByteArray bytes = format == TRptExportFormat::Html ? html(doc, options, first, last)
            : format == TRptExportFormat::Text ? plainText(doc, options, first, last)
            : format == TRptExportFormat::Csv  ? csv(doc, options, first, last)
                                               : RptOdtBytes(doc, options);
        TPrivateFile file(fileName);
        file.Write(bytes);
        file.Commit();
        return { fileName };
    }
    case TRptExportFormat::Xlsx: {
        // The workbook library writes to a name: a temporary one beside the target, renamed
        // into place when complete.
        const QFileInfo info(fileName);
        // The same directory keeps the rename within one file system, and the process id keeps two
        // running programs from sharing a temporary file.
        const QString temp = info.dir().filePath(QStringLiteral(".%1.%2.tmp")
                                                     .arg(info.fileName())
                                                     .arg(QCoreApplication::applicationPid()));
        try {
            RptWriteXlsx(doc, options, temp);
        } catch (...) {
            // Removes the partial workbook on any exception, EAbort included, and passes the
            // exception on unchanged.
            QFile::remove(temp);
            throw;
        }
        // Done before the rename, so the permissions are in place when the file appears under its
        // final name.
        QFile::setPermissions(temp, kPrivate);
        // QFile::rename() does not overwrite, so an existing target has to go first. If it cannot
        // be removed, the new workbook is dropped and the old file stays.
        if (QFile::exists(fileName) && !QFile::remove(fileName)) {
            QFile::remove(temp);
            writeFailed(fileName, QStringLiteral("файл занят другой программой"));
        }
        if (!QFile::rename(temp, fileName)) {
            QFile::remove(temp);
            writeFailed(fileName, QStringLiteral("не удалось переименовать временный файл"));
        }
        return { fileName };
    }
    case TRptExportFormat::Png:
    case TRptExportFormat::Jpeg: {
        // Every picture is made before any file is written: a stop leaves nothing behind.
        QList<QPair<QString, QByteArray>> files;
        const int count = last - first + 1;
        for (int p = first; p <= last; ++p) {
            checkPage(options, p);
            const QImage image = RenderRptPageImage(doc, p, options.ImageDpi);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // The quality setting applies to JPEG only; PNG is lossless and takes the default.
            const bool ok = format == TRptExportFormat::Png
                ? image.save(&buffer, "PNG")
                : image.save(&buffer, "JPEG", options.JpegQuality);
            if (!ok)
                writeFailed(
                    fileName, QStringLiteral("не удалось записать рисунок страницы %1").arg(p + 1));
            // Numbered from the start of the range, not of the document: pages 5 to 7 are saved as
            // _1 to _3.
            files << qMakePair(numberedName(fileName, p - first, count), bytes);
        }
        QStringList written;
        for (const auto &[name, bytes] : files) {
            TPrivateFile file(name);
            file.Write(bytes);
            file.Commit();
            written << name;
        }
        return written;
    }
    }
    // Reached only by a format value that has no case above; no file was written.
    return {};
}
