/*
 * Measures report texts in millimetres and paints the finished pages of a report document.
 * Measuring uses unhinted fonts on a 1200 dpi image, so line breaks and heights do not depend on
 * the device drawn to later. Painting turns the millimetres of each item into pixels, walks the
 * items of a page in their stored order, and breaks longer texts with the same measuring code.
 * Both halves build their fonts through one function, which keeps measured and drawn texts in
 * step. Rendering to an image only prepares a canvas of matching resolution and hands it to the
 * page painter.
 */
#include "RptRender.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace {

// The resolution texts are measured at.
constexpr double kMeasureDpi = 1200.0;
constexpr double kMmPerInch = 25.4;

// Joins everything that tells two fonts apart into one string, the four flags as digits: a bold
// Arial of size 10 gives "Arial|10|1000". A new font property that changes the look or width of
// text must go in here too, or two different fonts would share one cache entry.
QString fontKey(const TRptFont &f)
{
    return f.Family + u'|' + QString::number(f.Size) + u'|' + QChar(u'0' + int(f.Bold))
        + QChar(u'0' + int(f.Italic)) + QChar(u'0' + int(f.Underline))
        + QChar(u'0' + int(f.StrikeOut));
}

// A device of the measuring resolution.
QImage &measureDevice()
{
    // Built once, on first use. Its pixels are never drawn on; only its resolution counts, 1200 /
    // 0.0254 rounded to 47244 dots per metre.
    static QImage device = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        const int dpm = int(std::lround(kMeasureDpi / 0.0254));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        return image;
    }();
    return device;
}

// Fonts for one painting: the point size scaled when the device's own resolution differs from
// the one drawn at.
class TFontCache
{
public:
    explicit TFontCache(double scale)
        : m_scale(scale)
    { }

    const QFont &Font(const TRptDocStyle &style)
    {
        const QString key = fontKey(style.Font);
        auto it = m_fonts.find(key);
        if (it == m_fonts.end()) {
            QFont font = RptQFont(style.Font);
            // Replaces the plain size. Painting at 300 dpi on a device that reports 96 gives a
            // scale of 3.125, so 10 pt becomes 31.25 pt, which that device turns into the pixel
            // height 10 pt has at 300 dpi.
            font.setPointSizeF(style.Font.Size * m_scale);
            it = m_fonts.insert(key, font);
        }
        return *it;
    }

private:
    double m_scale;
    QHash<QString, QFont> m_fonts;
};

} // namespace

QFont RptQFont(const TRptFont &f)
{
    QFont font(f.Family);
    font.setPointSizeF(f.Size);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    // Without hinting the glyph widths grow evenly with the resolution, so a width measured at
    // 1200 dpi still holds when the text is drawn at another one.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

// ---- measuring ---------------------------------------------------------------------------------

struct TRptTextMeasure::TData
{
    // Widths of texts already measured in one font: most values of a column repeat.
    static constexpr int kMaxCachedWidths = 50000;
    struct TEntry
    {
        QFont font;
        QFontMetricsF metrics;
        QHash<QString, double> widths; // in pixels of the measuring device
    };
    // The entries are shared pointers, so an entry stays where it is in memory when the hash
    // grows, and a reference to it remains usable.
    QHash<QString, std::shared_ptr<TEntry>> fonts;
    TRptFont lastFont;
    std::shared_ptr<TEntry> last;

    // Finds or creates the metrics of a font. Runs of texts in one font are answered from the last
    // entry without building a key; the null check matters on the first call, when the remembered
    // font is still only a default value.
    TEntry &entry(const TRptFont &f)
    {
        if (last && f == lastFont)
            return *last;
        const QString key = fontKey(f);
        auto it = fonts.find(key);
        if (it == fonts.end()) {
            QFont font = RptQFont(f);
            auto e = std::make_shared<TEntry>(
                TEntry { font, QFontMetricsF(font, &measureDevice()), {} });
            it = fonts.insert(key, e);
        }
        lastFont = f;
        last = *it;
        return **it;
    }

    // Returns the width in measuring pixels, not millimetres. Once 50000 widths are stored for a
    // font, nothing is evicted: further new texts are simply measured each time, which bounds the
    // memory.
    double width(TEntry &e, const QString &text)
    {
        const auto it = e.widths.constFind(text);
        if (it != e.widths.constEnd())
            return *it;
        const double w = e.metrics.horizontalAdvance(text);
        if (e.widths.size() < kMaxCachedWidths)
            e.widths.insert(text, w);
        return w;
    }
};

TRptTextMeasure::TRptTextMeasure()
    : d(new TData)
{ }

TRptTextMeasure::~TRptTextMeasure()
{
    delete d;
}

// Height of one line in millimetres: pixels of the measuring device times 25.4 / 1200, so 200
// pixels are about 4.23 mm.
double TRptTextMeasure::LineHeight(const TRptFont &font)
{
    return d->entry(font).metrics.height() * kMmPerInch / kMeasureDpi;
}

double TRptTextMeasure::TextWidth(const TRptFont &font, const QString &text)
{
    return d->width(d->entry(font), text) * kMmPerInch / kMeasureDpi;
}

bool TRptTextMeasure::FitsOneLine(const TRptFont &font, const QString &text, double width)
{
    if (text.contains(u'\n'))
        return false;
    // The tiny tolerance keeps a text whose box was sized from its own measured width from failing
    // through floating-point rounding.
    return TextWidth(font, text) <= width + 1e-6;
}

// Splits at line feeds first, then wraps each paragraph that is too wide. An empty paragraph stays
// as an empty line, so blank lines keep their height, and an empty text yields one empty line.
QStringList TRptTextMeasure::Lines(
    const TRptFont &font, const QString &text, double width, bool wrap)
{
    TData::TEntry &e = d->entry(font);
    // A width of 50.8 mm becomes 2400 pixels. The lower bound of one pixel keeps a zero or
    // negative width, such as a box narrower than its padding, usable for the layout.
    const double px = qMax(1.0, width * kMeasureDpi / kMmPerInch);
    QStringList lines;
    for (const QString &paragraph : text.split(u'\n')) {
        if (!wrap || paragraph.isEmpty() || d->width(e, paragraph) <= px) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, e.font, &measureDevice());
        QTextOption option;
        // Breaks inside a word only when the word alone is wider than the line, so long words
        // without spaces still wrap.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width must be set before the start and length are read, since it decides where
            // the line ends. The lines are not positioned, because only the breaks are wanted.
            line.setLineWidth(px);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return lines;
}

double TRptTextMeasure::TextHeight(
    const TRptFont &font, const QString &text, double width, bool wrap)
{
    if (text.isEmpty())
        return 0;
    const double line = LineHeight(font);
    // The common case of a single fitting line is settled from the cached width, without a layout.
    if (!text.contains(u'\n') && (!wrap || FitsOneLine(font, text, width)))
        return line;
    return line * Lines(font, text, width, wrap).size();
}

// ---- drawing -----------------------------------------------------------------------------------

namespace {

// A text of several lines: broken where the engine measured it, each line placed by the
// alignment, clipped to its box.
void drawLines(QPainter &painter, TRptTextMeasure &measure, const TRptDocStyle &style,
    const TRptItem &item, const QRectF &rect, const QRectF &inner, const QPaintDevice *device)
{
    // The width is passed in millimetres, without the padding on both sides, so the breaks come
    // from the measuring device and not from the painter's resolution.
    const QStringList lines
        = measure.Lines(style.Font, item.Text, item.W - 2 * style.Padding, style.WordWrap);
    const QFontMetricsF fm(painter.font(), device);
    const double lineHeight = fm.height();
    const double total = lineHeight * lines.size();
    double y = inner.top();
    // A text taller than its box gets a start above the top when centred, so it runs over evenly
    // at both ends and is clipped there.
    if (style.VAlign == TRptVAlign::Center)
        y = inner.top() + (inner.height() - total) / 2;
    else if (style.VAlign == TRptVAlign::Bottom)
        y = inner.bottom() - total;
    // Half a pixel of excess height is taken as rounding. Unwrapped lines may be wider than the
    // box, so they are clipped whatever their height.
    const bool clip = total > inner.height() + 0.5 || !style.WordWrap;
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < lines.size(); ++i, y += lineHeight) {
        // A wrapped line keeps the space it was broken at, which would push right-aligned or
        // centred text off its place.
        const QString line
            = style.HAlign == TRptHAlign::Left ? lines.at(i) : QString(lines.at(i)).trimmed();
        const double baseline = y + fm.ascent();
        const bool lastOfParagraph = i + 1 == lines.size() || lines.at(i).isEmpty()
            || item.Text.indexOf(lines.at(i) + u'\n') >= 0;
        if (style.HAlign == TRptHAlign::Justify && !lastOfParagraph) {
            // The words spread over the whole width.
            const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
            double used = 0;
            for (const QString &w : words)
                used += fm.horizontalAdvance(w);
            // Words of 100, 60 and 40 pixels in a width of 260 leave 60 over, shared by two gaps
            // of 30. A single word has no gap and stays at the left.
            const double gap
                = words.size() > 1 ? (inner.width() - used) / double(words.size() - 1) : 0;
            double x = inner.left();
            for (const QString &w : words) {
                painter.drawText(QPointF(x, baseline), w);
                x += fm.horizontalAdvance(w) + gap;
            }
            continue;
        }
        double x = inner.left();
        if (style.HAlign == TRptHAlign::Center || style.HAlign == TRptHAlign::Right) {
            const double advance = fm.horizontalAdvance(line);
            x = style.HAlign == TRptHAlign::Right ? inner.right() - advance
                                                  : inner.left() + (inner.width() - advance) / 2;
        }
        painter.drawText(QPointF(x, baseline), line);
    }
    if (clip)
        painter.restore();
}

} // namespace

QRectF RptItemRect(const TRptItem &item, double dpiX, double dpiY, const QPointF &origin)
{
    const double kx = dpiX / kMmPerInch;
    const double ky = dpiY / kMmPerInch;
    return QRectF(origin.x() + item.X * kx, origin.y() + item.Y * ky, item.W * kx, item.H * ky);
}

// Paints one page with its top left corner at the origin; an index out of range paints nothing.
// The painter's state is saved and restored, so the caller finds its pen, font and hints
// unchanged.
void RenderRptPage(QPainter &painter, const TRptDocument &doc, int pageIndex, double dpiX,
    double dpiY, const QPointF &origin)
{
    if (pageIndex < 0 || pageIndex >= doc.PageCount())
        return;
    const TRptDocPage &page = doc.Pages[size_t(pageIndex)];
    const double kx = dpiX / kMmPerInch;
    const double ky = dpiY / kMmPerInch;
    const QPaintDevice *device = painter.device();
    const double deviceDpi = device ? device->logicalDpiY() : dpiY;
    // Qt sizes point fonts by the device's own resolution, so the fonts are scaled by the ratio of
    // the two. With no usable device resolution the scale is 1.
    TFontCache fonts(deviceDpi > 0 ? dpiY / deviceDpi : 1.0);
    TRptTextMeasure measure;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const auto penFor = [kx](const TRptFrame &frame) {
        QPen pen(frame.Color);
        // Thin frames keep at least half a pixel, so they do not fade away at low resolutions.
        pen.setWidthF(qMax(0.5, frame.Width * kx));
        // Square caps reach half a pen width past the ends, which fills the corner where two
        // separately drawn sides meet.
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        return pen;
    };
    const QFont *lastFont = nullptr;
    QPen lastPen;
    bool penSet = false;
    // Sets a pen only when it differs from the last one. The flag is needed because the remembered
    // pen starts as a default one, which says nothing about the painter's real pen. Pen changes
    // inside the item loop must go through here.
    const auto setPen = [&](const QPen &pen) {
        if (penSet && pen == lastPen)
            return;
        painter.setPen(pen);
        lastPen = pen;
        penSet = true;
    };
    painter.setBrush(Qt::NoBrush);
    for (const TRptItem &item : page.Items) {
        const QRectF rect(
            origin.x() + item.X * kx, origin.y() + item.Y * ky, item.W * kx, item.H * ky);
        const TRptDocStyle &style = doc.Style(item.Style);
        switch (item.Kind) {
        case TRptItemKind::Line: {
            setPen(penFor(style.Frame));
            // The line is the diagonal of the item's box, so zero height makes it horizontal and
            // zero width vertical.
            painter.drawLine(rect.topLeft(), rect.bottomRight());
            break;
        }
        case TRptItemKind::Rect:
        case TRptItemKind::Text:
        // The order sets what covers what: fill first, then picture or text, and the frame on top.
        case TRptItemKind::Image: {
            if (style.Fill.isValid() && style.Fill.alpha() > 0)
                painter.fillRect(rect, style.Fill);
            if (item.Kind == TRptItemKind::Image) {
                const QImage image = doc.Image(item.Image);
                if (!image.isNull()) {
                    QRectF target = rect;
                    if (item.Flags & TRptItem::KeepAspect) {
                        // A picture of 200 by 100 in a box of 100 by 100 shrinks to 100 by 50 and
                        // is centred, starting 25 below the top.
                        QSizeF size = image.size();
                        size.scale(rect.size(), Qt::KeepAspectRatio);
                        target = QRectF(QPointF(rect.center().x() - size.width() / 2,
                                            rect.center().y() - size.height() / 2),
                            size);
                    }
                    painter.drawImage(target, image);
                }
            }
            if (item.Kind == TRptItemKind::Text && !item.Text.isEmpty()) {
                // The PDF engine writes every change of font and pen: only real changes.
                const QFont *font = &fonts.Font(style);
                if (font != lastFont) {
                    painter.setFont(*font);
                    lastFont = font;
                }
                setPen(QPen(style.TextColor));
                const double padX = style.Padding * kx;
                const double padY = style.Padding * ky;
                const QRectF inner = rect.adjusted(padX, padY, -padX, -padY);
                // A text flagged as a single line is drawn directly, without breaking or clipping;
                // justified text takes the other path even then.
                if ((item.Flags & TRptItem::SingleLine) && style.HAlign != TRptHAlign::Justify) {
                    const QFontMetricsF fm(painter.font(), device);
                    double x = inner.left();
                    if (style.HAlign != TRptHAlign::Left) {
                        // The width measured when the report was made: no second shaping.
                        const double advance
                            = item.TextW > 0 ? item.TextW * kx : fm.horizontalAdvance(item.Text);
                        x = style.HAlign == TRptHAlign::Right
                            ? inner.right() - advance
                            : inner.left() + (inner.width() - advance) / 2;
                    }
                    // Text is drawn from its baseline, not its top. Centred in a height of 40, a
                    // font of height 20 and ascent 16 gets its baseline at 10 + 16 = 26 below the
                    // top.
                    double y = inner.top() + fm.ascent();
                    if (style.VAlign == TRptVAlign::Center)
                        y = inner.top() + (inner.height() - fm.height()) / 2 + fm.ascent();
                    else if (style.VAlign == TRptVAlign::Bottom)
                        y = inner.bottom() - fm.descent();
                    painter.drawText(QPointF(x, y), item.Text);
                } else {
                    drawLines(painter, measure, style, item, rect, inner, device);
                }
            }
            const TRptFrame &frame = style.Frame;
            if (frame.Any() && item.Kind != TRptItemKind::Line) {
                setPen(penFor(frame));
                // A complete frame is one rectangle, so its corners are joined by the pen's mitre.
                if (frame.Left && frame.Top && frame.Right && frame.Bottom) {
                    painter.drawRect(rect);
                } else {
                    if (frame.Top)
                        painter.drawLine(rect.topLeft(), rect.topRight());
                    if (frame.Bottom)
                        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
                    if (frame.Left)
                        painter.drawLine(rect.topLeft(), rect.bottomLeft());
                    if (frame.Right)
                        painter.drawLine(rect.topRight(), rect.bottomRight());
                }
            }
            break;
        }
        }
    }
    painter.restore();
}

// Renders a page onto a white image, or returns a null image when the page does not exist.
QImage RenderRptPageImage(const TRptDocument &doc, int page, double dpi, QImage::Format format)
{
    if (page < 0 || page >= doc.PageCount())
        return QImage();
    const TRptDocPage &p = doc.Pages[size_t(page)];
    // Rounded up so that the right and bottom edges are not cut off: 210 mm at 96 dpi is 793.7
    // pixels, giving 794.
    const QSize size(
        int(std::ceil(p.Width * dpi / kMmPerInch)), int(std::ceil(p.Height * dpi / kMmPerInch)));
    QImage image(size, format);
    // Must be set before painting, because the page painter reads the image's resolution to scale
    // its fonts; otherwise the text would not match the boxes.
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    // A new image holds undefined pixels, and the page painter lays down no background of its own.
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderRptPage(painter, doc, page, dpi, dpi);
    painter.end();
    return image;
}
