/*
 * Paints a 16 by 16 pixel picture for a statistics field kind and wraps it in a QIcon. The drawing
 * goes straight into a transparent pixmap, with one switch branch per kind, and the kinds shown by
 * characters share one local helper. Nothing is cached, so each call paints anew.
 */
#include "StatIcons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kSize = 16;

QPixmap paintKind(TStatFieldKind kind)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const auto glyphs = [&p](const QString &text, const QColor &colour) {
        QFont font = p.font();
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QPen(colour.darker(140), 1));
        p.setBrush(colour.lighter(170));
        // The half-pixel offset centres a one-pixel pen on whole pixels: edges at 0.5 and 15.5
        // fill columns 0 and 15, so the frame just fits the pixmap.
        p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 2, 2);
        p.setPen(colour.darker(200));
        p.drawText(QRectF(0, 2, 16, 12), Qt::AlignCenter, text);
    };
    switch (kind) {
    case TStatFieldKind::Text:
        glyphs(QStringLiteral("ab"), QColor(70, 130, 200));
        break;
    case TStatFieldKind::Number:
        glyphs(QStringLiteral("12"), QColor(60, 160, 80));
        break;
    case TStatFieldKind::DateTime:
        p.setPen(QPen(QColor(150, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        p.fillRect(QRectF(2, 3, 12, 3), QColor(200, 70, 70));
        // Grey marks in two rows of three under the red band: x is 3.5, 7 and 10.5, y is 8 and 11.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                p.fillRect(QRectF(3.5 + c * 3.5, 8 + r * 3, 2, 2), QColor(110, 110, 110));
        break;
    case TStatFieldKind::Boolean:
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.setPen(QPen(QColor(40, 140, 40), 2));
        p.drawPolyline(QPolygonF({ QPointF(4.5, 8), QPointF(7, 11), QPointF(12, 4.5) }));
        break;
    case TStatFieldKind::Large:
        // Each square is shifted by 2 and covers part of the one before; the last ends at 5.5 + 10
        // = 15.5, still inside the 16 pixels.
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(QColor(120, 120, 120), 1));
            p.setBrush(QColor(220, 220, 220));
            p.drawRect(QRectF(1.5 + i * 2, 1.5 + i * 2, 10, 10));
        }
        break;
    case TStatFieldKind::Other:
        glyphs(QStringLiteral("?"), QColor(150, 150, 150));
        break;
    }
    return pixmap;
}

} // namespace

QIcon StatFieldKindIcon(TStatFieldKind kind)
{
    return QIcon(paintKind(kind));
}
