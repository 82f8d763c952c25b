/*
 * Draws the icons with QPainter on transparent pixmaps, so no image files are loaded for them.
 * Each function takes a blank canvas, sets pen and brush, paints and wraps the result in a QIcon.
 * The application icon is painted anew for six sizes, while the tool bar icons exist at 16 pixels
 * only. No state is shared, but QPixmap needs the application object to exist before a call.
 */
#include "ProgramIcons.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap canvas(int size)
{
    QPixmap pixmap(size, size);
    // A new QPixmap holds undefined pixels, so without this fill the unpainted parts would show
    // noise.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap programPixmap(int size)
{
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = size / 6.0;
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, QColor(58, 110, 165));
    fill.setColorAt(1, QColor(28, 64, 112));
    p.setBrush(fill);
    // The outline grows with the icon but is held at 1 pixel or more: 128 gives 4, while 16 would
    // give 0.5 and is raised to 1.
    p.setPen(QPen(QColor(20, 44, 80), qMax(1.0, size / 32.0)));
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), r, r);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(int(size * 0.7));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("К"));
    return pixmap;
}

// x is the middle of the figure and y its top. At scale 1 the head spans y+0.4 to y+5.6 and the
// body y+6.2 to y+13.2. The outline uses the pen the caller has set.
void person(QPainter &p, qreal x, qreal y, qreal scale, const QColor &color)
{
    p.setBrush(color);
    p.drawEllipse(QPointF(x, y + 3 * scale), 2.6 * scale, 2.6 * scale);
    QPainterPath body;
    body.addRoundedRect(
        QRectF(x - 4.2 * scale, y + 6.2 * scale, 8.4 * scale, 7 * scale), 3 * scale, 3 * scale);
    p.drawPath(body);
}

} // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : { 16, 24, 32, 48, 64, 128 })
        icon.addPixmap(programPixmap(size));
    return icon;
}

QIcon EmployeesIcon()
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 0.8));
    // Painting order gives the depth: the smaller figure comes first, so the front one covers part
    // of it.
    person(p, 10.5, 0.5, 0.9, QColor(120, 150, 200));
    person(p, 5.5, 2.5, 1.0, QColor(58, 110, 165));
    return QIcon(pixmap);
}

QIcon PostsIcon()
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 45, 20), 1));
    p.setBrush(Qt::NoBrush);
    // The handle is drawn before the case, whose filled top at 4.5 hides the handle's lower edge
    // at 5.5.
    p.drawRoundedRect(QRectF(5.5, 2.5, 5, 3), 1, 1);
    p.setBrush(QColor(176, 120, 60));
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
    p.drawLine(QPointF(1.5, 8.5), QPointF(14.5, 8.5));
    return QIcon(pixmap);
}

QIcon CategoriesIcon()
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    p.setPen(QColor(50, 50, 50));
    const QColor colors[] = { QColor(214, 72, 60), QColor(242, 180, 40), QColor(70, 160, 80) };
    for (int i = 0; i < 3; ++i) {
        p.setBrush(colors[i]);
        // The 1-pixel pen makes each bar 4 rows high, so the bars fill rows 1-4, 6-9 and 11-14
        // with one empty row between them.
        p.drawRect(QRect(1, 1 + i * 5, 13, 3));
    }
    return QIcon(pixmap);
}

QIcon StatusesIcon()
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.drawLine(QPointF(3, 1), QPointF(3, 15));
    QPainterPath flag;
    flag.moveTo(3.5, 2);
    flag.lineTo(14, 2);
    flag.lineTo(11, 5.5);
    flag.lineTo(14, 9);
    flag.lineTo(3.5, 9);
    flag.closeSubpath();
    p.setPen(QPen(QColor(30, 90, 40), 0.8));
    p.setBrush(QColor(60, 170, 80));
    p.drawPath(flag);
    return QIcon(pixmap);
}
