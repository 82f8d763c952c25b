/*
 * Turns a TRptIcon value into a QIcon that holds no bitmap. RptIconOf wraps the value in an icon
 * engine, which Qt calls back when the icon has to appear at some size. Whether Qt asks for direct
 * painting or for a pixmap, the request ends in the engine's paint, which maps the target
 * rectangle onto a 16 x 16 box and lets draw put the shapes there.
 */
#include "RptIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// kInk is also the colour of the starting pen, so it outlines the shapes of a case that sets no
// other pen.
const QColor kInk(0x33, 0x44, 0x55);
const QColor kBlue(0x2d, 0x6c, 0xc0);
const QColor kPaper(0xfb, 0xfb, 0xf8);
const QColor kRed(0xc0, 0x39, 0x2b);
const QColor kGreen(0x2e, 0x8b, 0x57);

// Draws one picture in a 16 x 16 box.
void draw(QPainter &p, TRptIcon icon)
{
    // Pen, brush and font changes stay on the painter, so the caller has to save and restore it.
    // Shapes meant as plain outlines use the brush the painter arrives with, which in a new
    // QPainter is none.
    p.setRenderHint(QPainter::Antialiasing);
    // Pen widths are in box units and grow with the picture: 1.2 becomes 2.4 pixels in a 32 x 32
    // icon. The pen is kept in a variable because Tools and Parameters switch to another one and
    // then come back to it.
    QPen ink(kInk, 1.2);
    ink.setJoinStyle(Qt::RoundJoin);
    ink.setCapStyle(Qt::RoundCap);
    p.setPen(ink);
    // The brush is cleared afterwards so that a later closed shape, such as the ring of lens in
    // Preview, does not come out filled.
    const auto sheet = [&p](const QRectF &r) {
        p.setBrush(kPaper);
        p.drawRect(r);
        p.setBrush(Qt::NoBrush);
    };
    // Steps downwards from y: lines(4, 9, 4.5, 3, 2.5) draws at 4.5, 7 and 9.5.
    const auto lines = [&p](double x1, double x2, double y, int n, double step) {
        for (int i = 0; i < n; ++i)
            p.drawLine(QPointF(x1, y + i * step), QPointF(x2, y + i * step));
    };
    // One triangle serves the four navigation icons: right swaps the columns of base and tip, 5
    // and 11, and bar adds an upright stroke just beyond the tip, at 12.5 or 3.5. The path stays
    // open, so Qt fills the whole triangle but strokes just the two slanted sides.
    const auto arrow = [&p](bool right, bool bar) {
        QPainterPath path;
        const double x0 = right ? 5 : 11;
        const double x1 = right ? 11 : 5;
        path.moveTo(x0, 3.5);
        path.lineTo(x1, 8);
        path.lineTo(x0, 12.5);
        p.setBrush(kBlue);
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
        if (bar)
            p.drawLine(QPointF(right ? 12.5 : 3.5, 3.5), QPointF(right ? 12.5 : 3.5, 12.5));
    };
    // The horizontal stroke belongs to both signs, and plus adds the vertical one. The thin blue
    // pen stays set on return, so the cases below call this as their last drawing step.
    const auto lens = [&p](bool plus, bool minus) {
        p.drawEllipse(QPointF(6.5, 6.5), 4.2, 4.2);
        p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.6, 9.6), QPointF(14, 14));
        p.setPen(QPen(kBlue, 1.3, Qt::SolidLine, Qt::RoundCap));
        if (plus || minus)
            p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
        if (plus)
            p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
    };
    // There is no default branch: a value without a case leaves the box empty, so a new TRptIcon
    // needs a case here. Within a case, later shapes cover earlier ones.
    switch (icon) {
    case TRptIcon::Print:
        sheet(QRectF(4, 1.5, 8, 5));
        // The body starts at 6 and hides the lower edge of the back sheet, which ends at 6.5; the
        // front sheet then covers the body from 10 down.
        p.setBrush(QColor(0xd8, 0xdc, 0xe2));
        p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1.2, 1.2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 10, 8, 4.5));
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(12.2, 8), 0.8, 0.8);
        break;
    case TRptIcon::Open:
        p.setBrush(QColor(0xf1, 0xc4, 0x5a));
        p.drawRect(QRectF(1.5, 4, 12, 9.5));
        p.drawRect(QRectF(1.5, 2.5, 5, 1.5));
        break;
    case TRptIcon::Save:
    case TRptIcon::SaveAs:
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.2, 1.2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.drawRect(QRectF(4, 9, 8, 5.5));
        // SaveAs is the Save picture with a red stroke on top, so a change to the shapes above
        // shows in both icons.
        if (icon == TRptIcon::SaveAs) {
            p.setPen(QPen(kRed, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(9, 13.5), QPointF(14.5, 8));
        }
        break;
    case TRptIcon::Export:
        sheet(QRectF(2, 1.5, 9, 13));
        lines(4, 9, 4.5, 3, 2.5);
        p.setPen(QPen(kGreen, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 10.5), QPointF(14.5, 10.5));
        p.drawLine(QPointF(12, 8), QPointF(14.5, 10.5));
        p.drawLine(QPointF(12, 13), QPointF(14.5, 10.5));
        break;
    case TRptIcon::Pdf: {
        sheet(QRectF(2.5, 1.5, 11, 13));
        p.setBrush(kRed);
        // No pen here keeps the ink outline off the red strip. The text needs a pen again, since
        // Qt draws text in the pen's colour.
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(2.5, 8, 11, 5));
        QFont f;
        // The painter is scaled, so a pixel size counts in box units too: 5 means 10 pixels in a
        // 32 x 32 icon.
        f.setPixelSize(5);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(2.5, 8, 11, 5), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    }
    case TRptIcon::ZoomIn:
        lens(true, false);
        break;
    case TRptIcon::ZoomOut:
        lens(false, true);
        break;
    case TRptIcon::Find:
        lens(false, false);
        break;
    case TRptIcon::Outline:
        p.drawLine(QPointF(3, 3), QPointF(3, 13));
        p.drawLine(QPointF(3, 5), QPointF(6, 5));
        p.drawLine(QPointF(3, 9), QPointF(6, 9));
        p.drawLine(QPointF(3, 13), QPointF(6, 13));
        p.setPen(QPen(kBlue, 1.6));
        p.drawLine(QPointF(8, 5), QPointF(14, 5));
        p.drawLine(QPointF(8, 9), QPointF(13, 9));
        p.drawLine(QPointF(8, 13), QPointF(14, 13));
        break;
    case TRptIcon::PageSetup:
        sheet(QRectF(3, 1.5, 10, 13));
        p.setPen(QPen(kBlue, 1, Qt::DashLine));
        p.drawRect(QRectF(5, 3.5, 6, 9));
        break;
    case TRptIcon::Tools:
        p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 12), QPointF(10, 6));
        // The wide pen is for the handle alone. The handle ends at (10, 6), inside the ring of
        // radius 3 around (11, 5), so the two shapes join.
        p.setPen(ink);
        p.drawEllipse(QPointF(11, 5), 3, 3);
        break;
    case TRptIcon::Edit:
        p.setBrush(QColor(0xf1, 0xc4, 0x5a));
        {
            QPainterPath path;
            path.moveTo(3, 13);
            path.lineTo(4, 10);
            path.lineTo(11, 3);
            path.lineTo(13, 5);
            path.lineTo(6, 12);
            path.closeSubpath();
            p.drawPath(path);
        }
        break;
    case TRptIcon::First:
        arrow(false, true);
        break;
    case TRptIcon::Prior:
        arrow(false, false);
        break;
    case TRptIcon::Next:
        arrow(true, false);
        break;
    case TRptIcon::Last:
        arrow(true, true);
        break;
    case TRptIcon::Close:
        p.setPen(QPen(kRed, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case TRptIcon::Preview:
        sheet(QRectF(2, 1.5, 9, 12));
        lines(4, 9, 4.5, 3, 2.5);
        lens(false, false);
        break;
    case TRptIcon::Undo:
    case TRptIcon::Redo: {
        // Redo is Undo mirrored about the middle of the box: each pair of x values adds up to 16,
        // as 13 and 3 or 4.5 and 11.5, and the y values are shared. Change both numbers of a pair
        // together to keep the icons symmetric.
        const bool undo = icon == TRptIcon::Undo;
        p.setPen(QPen(kBlue, 1.6, Qt::SolidLine, Qt::RoundCap));
        QPainterPath path;
        path.moveTo(undo ? 13 : 3, 12);
        // The first two points only bend the curve; the third is its end, from which both strokes
        // of the arrow head start.
        path.cubicTo(undo ? 13 : 3, 5, undo ? 7 : 9, 4, undo ? 4 : 12, 6);
        p.drawPath(path);
        p.drawLine(QPointF(undo ? 4 : 12, 6), QPointF(undo ? 4.5 : 11.5, 2.5));
        p.drawLine(QPointF(undo ? 4 : 12, 6), QPointF(undo ? 7.5 : 8.5, 7));
        break;
    }
    case TRptIcon::Cut:
        p.drawEllipse(QPointF(5, 12), 2, 2);
        p.drawEllipse(QPointF(11, 12), 2, 2);
        p.drawLine(QPointF(6.2, 10.5), QPointF(11, 2));
        p.drawLine(QPointF(9.8, 10.5), QPointF(5, 2));
        break;
    case TRptIcon::Copy:
        sheet(QRectF(2, 2, 8, 10));
        sheet(QRectF(6, 4.5, 8, 10));
        break;
    case TRptIcon::Paste:
        p.setBrush(QColor(0xc8, 0xa0, 0x6a));
        p.drawRoundedRect(QRectF(2, 2.5, 10, 12), 1, 1);
        sheet(QRectF(6, 6, 8, 9));
        break;
    case TRptIcon::Delete:
        p.setPen(QPen(kRed, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case TRptIcon::Select: {
        QPainterPath path;
        path.moveTo(4, 2);
        path.lineTo(4, 13);
        path.lineTo(7, 10);
        path.lineTo(9.5, 14);
        path.lineTo(11, 13);
        path.lineTo(8.5, 9);
        path.lineTo(12, 9);
        path.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(path);
        break;
    }
    case TRptIcon::Text: {
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case TRptIcon::Line:
        p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
        break;
    case TRptIcon::Rectangle:
        p.setBrush(QColor(0xdd, 0xe8, 0xf6));
        p.drawRect(QRectF(2.5, 3.5, 11, 9));
        break;
    case TRptIcon::Picture:
        p.setBrush(QColor(0xdd, 0xee, 0xf8));
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(kGreen);
        {
            QPainterPath path;
            path.moveTo(2.5, 12.5);
            path.lineTo(6.5, 7);
            path.lineTo(9, 10);
            path.lineTo(11, 8);
            path.lineTo(13.5, 12.5);
            path.closeSubpath();
            p.drawPath(path);
        }
        p.setBrush(QColor(0xf1, 0xc4, 0x5a));
        p.drawEllipse(QPointF(11, 5.5), 1.3, 1.3);
        break;
    case TRptIcon::Band:
        p.setBrush(QColor(0xe6, 0xe6, 0xe6));
        p.drawRect(QRectF(1.5, 2.5, 13, 4));
        p.setBrush(kPaper);
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
        break;
    case TRptIcon::Bold:
    case TRptIcon::Italic:
    case TRptIcon::Underline: {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(12);
        // Each comparison holds for one of the three icons, so exactly one attribute is on; the
        // letter is chosen by the same test.
        f.setBold(icon == TRptIcon::Bold);
        f.setItalic(icon == TRptIcon::Italic);
        f.setUnderline(icon == TRptIcon::Underline);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter,
            icon == TRptIcon::Bold         ? QStringLiteral("Ж")
                : icon == TRptIcon::Italic ? QStringLiteral("К")
                                           : QStringLiteral("Ч"));
        break;
    }
    case TRptIcon::AlignLeft:
    case TRptIcon::AlignCenter:
    case TRptIcon::AlignRight:
        for (int i = 0; i < 4; ++i) {
            // Strokes alternate between 12 and 8 wide. The short ones start at 2 for left, 14 - 8
            // = 6 for right and 8 - 4 = 4 for centre, while the long ones start at 2 in all three
            // icons.
            const double w = i % 2 ? 8 : 12;
            const double x = icon == TRptIcon::AlignLeft ? 2
                : icon == TRptIcon::AlignRight           ? 14 - w
                                                         : 8 - w / 2;
            p.drawLine(QPointF(x, 3.5 + i * 3), QPointF(x + w, 3.5 + i * 3));
        }
        break;
    case TRptIcon::Grid:
        p.setPen(QPen(kInk, 1));
        // Lines at 2, 6, 10 and 14 both ways give three by three cells.
        for (int i = 0; i < 4; ++i) {
            p.drawLine(QPointF(2 + i * 4, 2), QPointF(2 + i * 4, 14));
            p.drawLine(QPointF(2, 2 + i * 4), QPointF(14, 2 + i * 4));
        }
        break;
    case TRptIcon::Check:
        p.setPen(QPen(kGreen, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 8.5), QPointF(6.5, 12));
        p.drawLine(QPointF(6.5, 12), QPointF(13, 4));
        break;
    case TRptIcon::Parameters:
        sheet(QRectF(2, 1.5, 12, 13));
        p.setPen(QPen(kBlue, 1.4));
        lines(4, 7, 4.5, 3, 3);
        // Both calls use the rows 4.5, 7.5 and 10.5, so each row gets a short blue stroke and a
        // longer dark one.
        p.setPen(ink);
        lines(8, 12, 4.5, 3, 3);
        break;
    }
}

class TRptIconEngine : public QIconEngine
{
public:
    explicit TRptIconEngine(TRptIcon icon)
        : m_icon(icon)
    { }
    // The state is ignored, so a checked action looks the same, and of the modes only Disabled
    // differs. Width and height scale separately: 24 x 24 gives 1.5 both ways, while 32 x 16
    // stretches the picture to twice its width.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        // Moving before scaling keeps the offset in the caller's units; the other way round it
        // would be multiplied by the scale.
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 16.0, rect.height() / 16.0);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.35);
        draw(*painter, m_icon);
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new QPixmap has undefined content, which would show around the shapes without this
        // fill.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // The icon value is the engine's whole state, so a clone needs nothing else. The caller owns
    // the new engine.
    QIconEngine *clone() const override { return new TRptIconEngine(m_icon); }

private:
    TRptIcon m_icon;
};

} // namespace

// The QIcon takes ownership of the engine, so it is not deleted here. Nothing is drawn until the
// icon is asked for.
QIcon RptIconOf(TRptIcon icon)
{
    return QIcon(new TRptIconEngine(icon));
}
