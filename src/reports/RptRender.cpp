#include "RptRender.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QTextOption>
#include <cmath>

namespace {

// The resolution texts are measured at.
constexpr double kMeasureDpi = 1200.0;
constexpr double kMmPerInch = 25.4;

QString fontKey(const TRptFont &f)
{
    return f.Family + u'|' + QString::number(f.Size) + u'|' + QChar(u'0' + int(f.Bold))
        + QChar(u'0' + int(f.Italic)) + QChar(u'0' + int(f.Underline))
        + QChar(u'0' + int(f.StrikeOut));
}

// A device of the measuring resolution.
QImage &measureDevice()
{
    static QImage device = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        const int dpm = int(std::lround(kMeasureDpi / 0.0254));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        return image;
    }();
    return device;
}

int qtAlignment(const TRptDocStyle &style)
{
    int flags = 0;
    switch (style.HAlign) {
    case TRptHAlign::Left:
        flags |= Qt::AlignLeft;
        break;
    case TRptHAlign::Center:
        flags |= Qt::AlignHCenter;
        break;
    case TRptHAlign::Right:
        flags |= Qt::AlignRight;
        break;
    case TRptHAlign::Justify:
        flags |= Qt::AlignJustify;
        break;
    }
    switch (style.VAlign) {
    case TRptVAlign::Top:
        flags |= Qt::AlignTop;
        break;
    case TRptVAlign::Center:
        flags |= Qt::AlignVCenter;
        break;
    case TRptVAlign::Bottom:
        flags |= Qt::AlignBottom;
        break;
    }
    if (style.WordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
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
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

// ---- measuring ---------------------------------------------------------------------------------

struct TRptTextMeasure::TData
{
    struct TEntry
    {
        QFont font;
        QFontMetricsF metrics;
    };
    QHash<QString, std::shared_ptr<TEntry>> fonts;
    QString lastKey;
    std::shared_ptr<TEntry> last;

    TEntry &entry(const TRptFont &f)
    {
        const QString key = fontKey(f);
        if (last && key == lastKey)
            return *last;
        auto it = fonts.find(key);
        if (it == fonts.end()) {
            QFont font = RptQFont(f);
            auto e
                = std::make_shared<TEntry>(TEntry { font, QFontMetricsF(font, &measureDevice()) });
            it = fonts.insert(key, e);
        }
        lastKey = key;
        last = *it;
        return **it;
    }
};

TRptTextMeasure::TRptTextMeasure()
    : d(new TData)
{ }

TRptTextMeasure::~TRptTextMeasure()
{
    delete d;
}

double TRptTextMeasure::LineHeight(const TRptFont &font)
{
    return d->entry(font).metrics.height() * kMmPerInch / kMeasureDpi;
}

double TRptTextMeasure::TextWidth(const TRptFont &font, const QString &text)
{
    return d->entry(font).metrics.horizontalAdvance(text) * kMmPerInch / kMeasureDpi;
}

bool TRptTextMeasure::FitsOneLine(const TRptFont &font, const QString &text, double width)
{
    if (text.contains(u'\n'))
        return false;
    return TextWidth(font, text) <= width + 1e-6;
}

double TRptTextMeasure::TextHeight(
    const TRptFont &font, const QString &text, double width, bool wrap)
{
    TData::TEntry &e = d->entry(font);
    const double px = width * kMeasureDpi / kMmPerInch;
    if (text.isEmpty())
        return 0;
    if (!text.contains(u'\n') && (!wrap || e.metrics.horizontalAdvance(text) <= px))
        return e.metrics.height() * kMmPerInch / kMeasureDpi;
    const int flags = Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0);
    const QRectF r = e.metrics.boundingRect(QRectF(0, 0, qMax(1.0, px), 1e9), flags, text);
    return r.height() * kMmPerInch / kMeasureDpi;
}

// ---- drawing -----------------------------------------------------------------------------------

QRectF RptItemRect(const TRptItem &item, double dpiX, double dpiY, const QPointF &origin)
{
    const double kx = dpiX / kMmPerInch;
    const double ky = dpiY / kMmPerInch;
    return QRectF(origin.x() + item.X * kx, origin.y() + item.Y * ky, item.W * kx, item.H * ky);
}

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
    TFontCache fonts(deviceDpi > 0 ? dpiY / deviceDpi : 1.0);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const auto penFor = [kx](const TRptFrame &frame) {
        QPen pen(frame.Color);
        pen.setWidthF(qMax(0.5, frame.Width * kx));
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        return pen;
    };
    for (const TRptItem &item : page.Items) {
        const QRectF rect(
            origin.x() + item.X * kx, origin.y() + item.Y * ky, item.W * kx, item.H * ky);
        const TRptDocStyle &style = doc.Style(item.Style);
        switch (item.Kind) {
        case TRptItemKind::Line: {
            painter.setPen(penFor(style.Frame));
            painter.drawLine(rect.topLeft(), rect.bottomRight());
            break;
        }
        case TRptItemKind::Rect:
        case TRptItemKind::Text:
        case TRptItemKind::Image: {
            if (style.Fill.isValid() && style.Fill.alpha() > 0)
                painter.fillRect(rect, style.Fill);
            if (item.Kind == TRptItemKind::Image) {
                const QImage image = doc.Image(item.Image);
                if (!image.isNull()) {
                    QRectF target = rect;
                    if (item.Flags & TRptItem::KeepAspect) {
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
                painter.setFont(fonts.Font(style));
                painter.setPen(style.TextColor);
                const double padX = style.Padding * kx;
                const double padY = style.Padding * ky;
                const QRectF inner = rect.adjusted(padX, padY, -padX, -padY);
                if ((item.Flags & TRptItem::SingleLine) && style.HAlign != TRptHAlign::Justify) {
                    const QFontMetricsF fm(painter.font(), device);
                    double x = inner.left();
                    if (style.HAlign != TRptHAlign::Left) {
                        const double advance = fm.horizontalAdvance(item.Text);
                        x = style.HAlign == TRptHAlign::Right
                            ? inner.right() - advance
                            : inner.left() + (inner.width() - advance) / 2;
                    }
                    double y = inner.top() + fm.ascent();
                    if (style.VAlign == TRptVAlign::Center)
                        y = inner.top() + (inner.height() - fm.height()) / 2 + fm.ascent();
                    else if (style.VAlign == TRptVAlign::Bottom)
                        y = inner.bottom() - fm.descent();
                    painter.drawText(QPointF(x, y), item.Text);
                } else {
                    painter.save();
                    painter.setClipRect(rect, Qt::IntersectClip);
                    painter.drawText(inner, qtAlignment(style), item.Text);
                    painter.restore();
                }
            }
            const TRptFrame &frame = style.Frame;
            if (frame.Any() && item.Kind != TRptItemKind::Line) {
                painter.setPen(penFor(frame));
                if (frame.Left && frame.Top && frame.Right && frame.Bottom) {
                    painter.setBrush(Qt::NoBrush);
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

QImage RenderRptPageImage(const TRptDocument &doc, int page, double dpi, QImage::Format format)
{
    if (page < 0 || page >= doc.PageCount())
        return QImage();
    const TRptDocPage &p = doc.Pages[size_t(page)];
    const QSize size(
        int(std::ceil(p.Width * dpi / kMmPerInch)), int(std::ceil(p.Height * dpi / kMmPerInch)));
    QImage image(size, format);
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderRptPage(painter, doc, page, dpi, dpi);
    painter.end();
    return image;
}
