/*
 * Builds the common frame of the data windows: menus, toolbar, client panel, status bar, standard
 * actions and their painted icons. LoadData runs the loading steps in a fixed order through
 * virtual hooks, which descendants fill in. Actions go through one list: a timer, opening menus
 * and finished commands call UpdateActions, which refreshes their state and the visibility of the
 * menu titles. As an MDI child the window lends its menus to the main window's bar while it is
 * active; shown modally it runs its own event loop and keeps the picked record's id.
 */
#include "TmplData.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormAbout.h"
#include "FormStorage.h"
#include "KImageList.h"
#include "KStatusBar.h"
#include "MessageBoxes.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The main window keeps the group index of its menus in the same property.
const char kGroupIndexProperty[] = "GroupIndex";
// The data window whose menus are in a menu bar.
const char kMergedFormProperty[] = "kadrixMergedForm";

// ---- the pictures, drawn on a 32 x 32 grid -------------------------------------------------

const QColor kInk(70, 70, 70);
const QColor kBlue(42, 110, 187);
const QColor kGreen(46, 157, 58);
const QColor kRed(200, 53, 43);
const QColor kYellow(240, 190, 40);
const QColor kPaper(255, 255, 255);

using TDraw = std::function<void(QPainter &)>;

// The transparent fill is needed because a new QPixmap has undefined content. The painter is ended
// before the pixmap is copied into the icon, as a pixmap must not be copied while it is being
// painted on.
QIcon painted(const TDraw &draw)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return QIcon(pixmap);
}

// Sets the pen alone; the brush stays as the previous step left it, so shapes drawn afterwards are
// filled with the old brush unless it is set again.
void pen(QPainter &p, const QColor &color, qreal width)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A sheet of paper with a folded corner.
void page(QPainter &p, const QRectF &r = QRectF(6, 3, 19, 25))
{
    // The outline cuts the top right corner 6 units in; the two lines after it draw the folded
    // flap inside the cut.
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 6, r.top());
    path.lineTo(r.right(), r.top() + 6);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    pen(p, kInk, 1.5);
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - 6, r.top()), QPointF(r.right() - 6, r.top() + 6));
    p.drawLine(QPointF(r.right() - 6, r.top() + 6), QPointF(r.right(), r.top() + 6));
}

// Draws count lines, step apart, starting at top: top 11 and count 3 with the default step give
// lines at 11, 15 and 19.
void textLines(QPainter &p, qreal left, qreal top, qreal width, int count, qreal step = 4)
{
    pen(p, QColor(150, 150, 150), 1.5);
    for (int i = 0; i < count; ++i)
        p.drawLine(QPointF(left, top + i * step), QPointF(left + width, top + i * step));
}

// The badges are discs of 14 units around (24, 24), in the lower right corner. They are drawn
// after the base picture, so that they cover it.
void badgePlus(QPainter &p, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(17, 17, 14, 14));
    pen(p, Qt::white, 2.5);
    p.drawLine(QPointF(24, 20), QPointF(24, 28));
    p.drawLine(QPointF(20, 24), QPointF(28, 24));
}

void badgeCross(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QRectF(17, 17, 14, 14));
    pen(p, Qt::white, 2.5);
    p.drawLine(QPointF(21, 21), QPointF(27, 27));
    p.drawLine(QPointF(27, 21), QPointF(21, 27));
}

void badgeCheck(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(17, 17, 14, 14));
    pen(p, Qt::white, 2.5);
    // A tick is an open line of three points; drawPolyline neither closes nor fills it.
    p.drawPolyline(QPolygonF({ QPointF(20, 24), QPointF(23, 27), QPointF(28, 21) }));
}

void magnifier(QPainter &p, qreal x, qreal y, qreal r)
{
    pen(p, kInk, 3.5);
    p.drawLine(QPointF(x + r * 0.7, y + r * 0.7), QPointF(x + r * 1.7, y + r * 1.7));
    pen(p, kBlue, 2.5);
    p.setBrush(QColor(215, 232, 250));
    p.drawEllipse(QPointF(x, y), r, r);
}

void funnel(QPainter &p, const QColor &fill)
{
    QPolygonF shape({ QPointF(3, 5), QPointF(25, 5), QPointF(17, 15), QPointF(17, 25),
        QPointF(11, 28), QPointF(11, 15) });
    pen(p, kInk, 1.5);
    p.setBrush(fill);
    p.drawPolygon(shape);
}

// Rows are 5 units high below a coloured header. For a top of 3 and a height of 22 the lines fall
// at 9, 14 and 19; a line at 24 is left out, as it would touch the lower border at 25.
void table(QPainter &p, const QRectF &r)
{
    pen(p, kInk, 1.5);
    p.setBrush(kPaper);
    p.drawRect(r);
    p.fillRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, 5), QColor(170, 200, 235));
    pen(p, QColor(130, 130, 130), 1);
    for (qreal y = r.top() + 6; y < r.bottom() - 1; y += 5)
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    const qreal third = r.width() / 3;
    p.drawLine(QPointF(r.left() + third, r.top()), QPointF(r.left() + third, r.bottom()));
    p.drawLine(QPointF(r.left() + 2 * third, r.top()), QPointF(r.left() + 2 * third, r.bottom()));
}

// A solid triangle pointing left (dir -1) or right (dir 1) with its tip at x.
void triangle(QPainter &p, qreal x, int dir)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The base lies 11 units behind the tip, against the direction: a tip at 10 with dir -1 has
    // its base at 21. Only 1 and -1 make sense for dir.
    p.drawPolygon(
        QPolygonF({ QPointF(x, 16), QPointF(x - dir * 11, 6), QPointF(x - dir * 11, 26) }));
}

void arrow(QPainter &p, QPointF from, QPointF to, const QColor &color)
{
    pen(p, color, 3);
    p.drawLine(from, to);
    // This line starts at the tip and runs back to the tail. setLength and setAngle keep the start
    // point, so both copies stay fixed at the tip and become head strokes 6 units long, 35 degrees
    // to either side of the shaft.
    const QLineF line(to, from);
    QLineF a = line;
    a.setLength(6);
    a.setAngle(line.angle() + 35);
    QLineF b = line;
    b.setLength(6);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

// Modes 0, 1 and 2 align left at 4, around the centre 16 and right at 28. The line of width 16
// starts at 4, 8 and 12 respectively.
void alignLines(QPainter &p, int mode)
{
    pen(p, kInk, 2.5);
    const qreal widths[] = { 24, 16, 22, 12, 20 };
    for (int i = 0; i < 5; ++i) {
        const qreal w = widths[i];
        qreal left = 4;
        if (mode == 1)
            left = 16 - w / 2;
        else if (mode == 2)
            left = 28 - w;
        p.drawLine(QPointF(left, 6 + i * 5), QPointF(left + w, 6 + i * 5));
    }
}

void sortBars(QPainter &p, bool ascending)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    for (int i = 0; i < 4; ++i) {
        // Ascending gives the widths 4, 8, 12 and 16 from top to bottom, descending the reverse.
        // The arrow points up for ascending and down for descending.
        const qreal w = ascending ? 4 + i * 4 : 16 - i * 4;
        p.drawRect(QRectF(14, 5 + i * 6, w, 4));
    }
    if (ascending)
        arrow(p, QPointF(7, 27), QPointF(7, 5), kInk);
    else
        arrow(p, QPointF(7, 5), QPointF(7, 27), kInk);
}

void circleSign(QPainter &p, const QColor &color, const QString &sign)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    QFont f(QStringLiteral("DejaVu Sans"));
    // The size is given in pixels because the canvas is a fixed 32 pixels; a point size would
    // change with the screen resolution.
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, sign);
}

// Draws the clip as one wire. A negative sweep turns clockwise, so the first and third arcs go
// round the bottom from right to left and the second goes over the top from left to right.
void paperclip(QPainter &p)
{
    QPainterPath clip;
    clip.moveTo(20, 9);
    clip.lineTo(20, 23);
    clip.arcTo(QRectF(12, 19, 8, 8), 0, -180);
    clip.lineTo(12, 6);
    clip.arcTo(QRectF(12, 2, 12, 8), 180, -180);
    clip.lineTo(24, 24);
    clip.arcTo(QRectF(8, 16, 16, 14), 0, -180);
    clip.lineTo(8, 10);
    pen(p, QColor(90, 90, 110), 2.2);
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
}

void gear(QPainter &p, QPointF c, qreal r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 120, 135));
    for (int i = 0; i < 8; ++i) {
        // Each tooth is drawn upright and turned about the centre by a multiple of 45 degrees.
        // Without save and restore the shifts and turns would add up from tooth to tooth.
        p.save();
        p.translate(c);
        p.rotate(i * 45);
        p.drawRect(QRectF(-2.5, -r - 3, 5, 6));
        p.restore();
    }
    // The disc comes after the teeth and hides their inner halves; the small paper-coloured disc
    // then stands for the hole.
    p.drawEllipse(c, r, r);
    p.setBrush(kPaper);
    p.drawEllipse(c, r * 0.4, r * 0.4);
}

// The body has no top edge; filling closes it with a straight line, which the lid ellipse, drawn
// afterwards, covers.
void cylinder(QPainter &p)
{
    pen(p, kInk, 1.5);
    p.setBrush(QColor(225, 190, 90));
    QPainterPath body;
    body.moveTo(5, 8);
    body.lineTo(5, 24);
    body.arcTo(QRectF(5, 20, 22, 8), 180, 180);
    body.lineTo(27, 8);
    p.drawPath(body);
    p.setBrush(QColor(245, 215, 120));
    p.drawEllipse(QRectF(5, 4, 22, 8));
}

void folder(QPainter &p, const QRectF &r, const QColor &color)
{
    // Sizes are fractions of the rectangle. The front starts at 18 % of the height while the tab
    // reaches down to 25 %, so the front overlaps the tab and leaves no gap.
    pen(p, QColor(150, 110, 30), 1.2);
    p.setBrush(color.darker(110));
    p.drawRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.25));
    p.setBrush(color);
    p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.18, r.width(), r.height() * 0.82));
}

// A head and shoulders.
void person(QPainter &p, QPointF at, qreal size, const QColor &color)
{
    // The point is the top centre of the head and size the whole height. The shoulders are the
    // upper half of an ellipse whose centre lies on the lower edge, which is why its rectangle
    // reaches below the figure.
    pen(p, color.darker(140), 1);
    p.setBrush(color);
    p.drawEllipse(QRectF(at.x() - size * 0.22, at.y(), size * 0.44, size * 0.44));
    QPainterPath body;
    body.moveTo(at.x() - size * 0.42, at.y() + size);
    body.arcTo(
        QRectF(at.x() - size * 0.42, at.y() + size * 0.48, size * 0.84, size * 1.04), 180, -180);
    body.closeSubpath();
    p.drawPath(body);
}

// Maps image numbers to drawing functions. The list gets its full size first and is filled by
// index, so the order of the assignments does not matter and an index without a picture keeps an
// empty function.
QList<TDraw> pictureList()
{
    QList<TDraw> list(diImageCount);
    list[diInsert] = [](QPainter &p) {
        page(p);
        textLines(p, 9, 11, 10, 3);
        badgePlus(p, kGreen);
    };
    list[diCopy] = [](QPainter &p) {
        // The rear sheet goes first, because the front one has to cover part of it.
        page(p, QRectF(3, 2, 17, 21));
        page(p, QRectF(11, 8, 17, 21));
        textLines(p, 14, 16, 9, 3);
    };
    list[diEdit] = [](QPainter &p) {
        page(p);
        textLines(p, 9, 10, 10, 3);
        pen(p, kInk, 1.2);
        p.setBrush(kYellow);
        p.drawPolygon(QPolygonF({ QPointF(26, 12), QPointF(30, 16), QPointF(17, 29),
            QPointF(12, 30), QPointF(13, 25) }));
    };
    list[diDelete] = [](QPainter &p) {
        pen(p, kRed, 5);
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
    };
    list[diRefresh] = [](QPainter &p) {
        pen(p, kGreen, 3.5);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
        // arc runs 260 degrees from 60 degrees on and leaves an opening of 100 degrees, where the
        // arrow head sits.
        p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 260 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF({ QPointF(19, 2), QPointF(27, 8), QPointF(18, 12) }));
    };
    list[diFirst] = [](QPainter &p) {
        p.fillRect(QRectF(5, 6, 4, 20), kBlue);
        triangle(p, 10, -1);
    };
    list[diPrior] = [](QPainter &p) { triangle(p, 9, -1); };
    list[diNext] = [](QPainter &p) { triangle(p, 23, 1); };
    list[diLast] = [](QPainter &p) {
        p.fillRect(QRectF(23, 6, 4, 20), kBlue);
        triangle(p, 22, 1);
    };
    list[diFind] = [](QPainter &p) { magnifier(p, 13, 13, 8); };
    list[diFindFast] = [](QPainter &p) {
        magnifier(p, 15, 13, 7);
        pen(p, kYellow, 2.5);
        p.drawLine(QPointF(2, 9), QPointF(6, 9));
        p.drawLine(QPointF(1, 14), QPointF(5, 14));
        p.drawLine(QPointF(2, 19), QPointF(6, 19));
    };
    list[diLocate] = [](QPainter &p) {
        table(p, QRectF(10, 4, 19, 24));
        arrow(p, QPointF(2, 18), QPointF(14, 18), kRed);
    };
    list[diGridSetup] = [](QPainter &p) {
        table(p, QRectF(3, 3, 21, 22));
        gear(p, QPointF(23, 23), 5);
    };
    list[diGridDefault] = [](QPainter &p) {
        table(p, QRectF(3, 3, 21, 22));
        pen(p, kGreen, 2.5);
        // Three quarters of a circle, starting at the top; the lower right corner of the table is
        // drawn over.
        p.drawArc(QRectF(17, 17, 12, 12), 90 * 16, 270 * 16);
    };
    list[diReportList] = [](QPainter &p) {
        page(p);
        p.fillRect(QRectF(9, 8, 12, 4), kBlue);
        textLines(p, 9, 16, 12, 3);
    };
    list[diExportExcel] = [](QPainter &p) {
        table(p, QRectF(8, 4, 21, 24));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(33, 115, 70));
        p.drawRect(QRectF(2, 10, 14, 14));
        pen(p, Qt::white, 2.2);
        p.drawLine(QPointF(5, 13), QPointF(13, 21));
        p.drawLine(QPointF(13, 13), QPointF(5, 21));
    };
    list[diExportFile] = [](QPainter &p) {
        page(p, QRectF(4, 3, 17, 25));
        textLines(p, 7, 11, 9, 3);
        arrow(p, QPointF(14, 22), QPointF(30, 22), kGreen);
    };
    list[diRecordPrint] = [](QPainter &p) {
        pen(p, kInk, 1.5);
        p.setBrush(kPaper);
        p.drawRect(QRectF(9, 3, 14, 10));
        p.setBrush(QColor(160, 165, 175));
        p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(8, 19, 16, 10));
        textLines(p, 11, 23, 10, 2, 3);
    };
    list[diMultiSelect] = [](QPainter &p) {
        for (int i = 0; i < 3; ++i) {
            pen(p, kInk, 1.2);
            p.setBrush(kPaper);
            p.drawRect(QRectF(3, 4 + i * 9, 7, 7));
            pen(p, kGreen, 2);
            // The middle row stays without a tick, to show that rows are chosen one by one.
            if (i != 1)
                p.drawPolyline(QPolygonF(
                    { QPointF(4, 7 + i * 9), QPointF(6.5, 10 + i * 9), QPointF(11, 3 + i * 9) }));
            pen(p, kInk, 2);
            p.drawLine(QPointF(14, 8 + i * 9), QPointF(29, 8 + i * 9));
        }
    };
    list[diSelectAll] = [](QPainter &p) {
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(4, 4 + i * 6.5, 24, 5), QColor(120, 160, 215));
        pen(p, kInk, 1.2);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3, 3, 26, 26));
    };
    list[diDefaultValues] = [](QPainter &p) {
        page(p);
        textLines(p, 9, 11, 10, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(kYellow);
        QPolygonF star;
        // Ten points alternate between radius 8 and 3.5, 36 degrees apart, which gives five tips.
        // The start angle of -90 degrees puts the first tip at the top, as y grows downwards.
        for (int i = 0; i < 10; ++i) {
            const qreal r = i % 2 ? 3.5 : 8;
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(23 + r * std::cos(a), 23 + r * std::sin(a));
        }
        p.drawPolygon(star);
    };
    list[diAlignLeft] = [](QPainter &p) { alignLines(p, 0); };
    list[diAlignCenter] = [](QPainter &p) { alignLines(p, 1); };
    list[diAlignRight] = [](QPainter &p) { alignLines(p, 2); };
    list[diStatistic] = [](QPainter &p) {
        // The three slices fill the circle exactly: 90 to 290, 290 to 390 (that is 30) and 30 to
        // 90 degrees. Changing one span means shifting its neighbours. The paper-coloured pen
        // draws the gaps between them.
        p.setPen(QPen(kPaper, 1));
        p.setBrush(kBlue);
        p.drawPie(QRectF(3, 3, 26, 26), 90 * 16, 200 * 16);
        p.setBrush(kYellow);
        p.drawPie(QRectF(3, 3, 26, 26), 290 * 16, 100 * 16);
        p.setBrush(kGreen);
        p.drawPie(QRectF(3, 3, 26, 26), 30 * 16, 60 * 16);
    };
    list[diGrouping] = [](QPainter &p) {
        // Two equal blocks, 14 units apart: a heading bar with a branch line leading to two rows
        // below it.
        for (int i = 0; i < 2; ++i) {
            const qreal y = 4 + i * 14;
            p.fillRect(QRectF(3, y, 12, 5), kBlue);
            pen(p, kInk, 1.5);
            p.drawLine(QPointF(7, y + 5), QPointF(7, y + 11));
            p.drawLine(QPointF(7, y + 8), QPointF(13, y + 8));
            p.drawLine(QPointF(7, y + 11), QPointF(13, y + 11));
            textLines(p, 16, y + 8, 12, 2, 3);
        }
    };
    // The filter pictures share one funnel shape and differ in the fill or in what is drawn on
    // top.
    list[diFilterUser] = [](QPainter &p) { funnel(p, QColor(120, 170, 230)); };
    list[diFilterDefault] = [](QPainter &p) {
        funnel(p, QColor(120, 170, 230));
        badgeCheck(p);
    };
    list[diFilterSelected] = [](QPainter &p) {
        funnel(p, QColor(120, 170, 230));
        p.fillRect(QRectF(18, 18, 12, 3), QColor(120, 160, 215));
        p.fillRect(QRectF(18, 23, 12, 3), QColor(120, 160, 215));
        p.fillRect(QRectF(18, 28, 12, 3), QColor(120, 160, 215));
    };
    list[diFilterNone] = [](QPainter &p) {
        funnel(p, QColor(190, 190, 190));
        badgeCross(p);
    };
    list[diSortUser] = [](QPainter &p) {
        sortBars(p, true);
        gear(p, QPointF(25, 25), 4);
    };
    list[diSortDefault] = [](QPainter &p) {
        sortBars(p, true);
        badgeCheck(p);
    };
    list[diSortAsc] = [](QPainter &p) { sortBars(p, true); };
    list[diSortDesc] = [](QPainter &p) { sortBars(p, false); };
    list[diSelect] = [](QPainter &p) {
        pen(p, kGreen, 5);
        p.drawPolyline(QPolygonF({ QPointF(5, 17), QPointF(13, 25), QPointF(27, 8) }));
    };
    list[diClose] = [](QPainter &p) {
        pen(p, kInk, 1.5);
        // The arrow is drawn last, across the door, and points out to the right.
        p.setBrush(QColor(185, 130, 80));
        p.drawRect(QRectF(7, 3, 16, 26));
        p.setBrush(kYellow);
        p.drawEllipse(QRectF(18, 15, 3, 3));
        arrow(p, QPointF(16, 16), QPointF(31, 16), kRed);
    };
    list[diHelp] = [](QPainter &p) { circleSign(p, kBlue, QStringLiteral("?")); };
    list[diAbout] = [](QPainter &p) { circleSign(p, kGreen, QStringLiteral("i")); };
    list[diAttachment] = [](QPainter &p) { paperclip(p); };
    list[diImport] = [](QPainter &p) {
        table(p, QRectF(11, 4, 18, 24));
        arrow(p, QPointF(1, 16), QPointF(15, 16), kGreen);
    };
    list[diDataMenu] = [](QPainter &p) { cylinder(p); };
    list[diOperationsMenu] = [](QPainter &p) { gear(p, QPointF(16, 16), 9); };
    list[diReportsMenu] = [](QPainter &p) {
        page(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // The bars differ in height but end at the same base line: 19 + 6, 14 + 11 and 17 + 8 all
        // give 25.
        p.drawRect(QRectF(9, 19, 3, 6));
        p.setBrush(kGreen);
        p.drawRect(QRectF(13, 14, 3, 11));
        p.setBrush(kRed);
        p.drawRect(QRectF(17, 17, 3, 8));
    };
    list[diTreeRoot] = [](QPainter &p) {
        folder(p, QRectF(2, 5, 28, 22), QColor(245, 205, 95));
        person(p, QPointF(11, 11), 11, kBlue);
        person(p, QPointF(21, 11), 11, kGreen);
    };
    list[diTreeGroup] = [](QPainter &p) {
        folder(p, QRectF(2, 5, 28, 22), QColor(245, 205, 95));
        person(p, QPointF(16, 10), 13, kBlue);
    };
    return list;
}

// Separators do not count, so a menu left with nothing but separators is treated as empty.
bool hasVisibleItems(const QMenu *menu)
{
    const auto items = menu->actions();
    return std::any_of(items.cbegin(), items.cend(),
        [](const QAction *a) { return a->isVisible() && !a->isSeparator(); });
}

} // namespace

// Creates the shared list on first use and returns the same one afterwards. The application object
// owns it; the QPointer notices its deletion, so a later call builds a new list instead of
// returning a dangling pointer.
TKImageList *DataWindowImages()
{
    static QPointer<TKImageList> images;
    if (!images) {
        images = new TKImageList(QSize(16, 16), QCoreApplication::instance());
        images->setObjectName(QStringLiteral("DataWindowImages"));
        // Pictures are added in index order, and an index without a drawing gets an empty icon.
        // Skipping it would shift the numbers of the images after it.
        for (const TDraw &draw : pictureList())
            images->Add(draw ? painted(draw) : QIcon());
    }
    return images;
}

// =================================================================================================

TDataTemplate::TDataTemplate(QWidget *parent)
    : TStorageTemplate(parent)
{
    resize(800, 560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The window has its own menu bar for use outside the MDI area; showEvent hides it when the
    // window sits in a sub-window.
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    layout->setMenuBar(MainMenu);
    // The group number stored on the menu later decides its place in the main window's bar and
    // which of the main menus it stands in for. Updating on aboutToShow makes the items current
    // when the menu opens, without waiting for the timer.
    const auto addMainMenu = [this](const char *name, const QString &title, int group) {
        auto *menu = new QMenu(title, this);
        menu->setObjectName(QString::fromLatin1(name));
        menu->setProperty(kGroupIndexProperty, group);
        connect(menu, &QMenu::aboutToShow, this, &TDataTemplate::UpdateActions);
        MainMenu->addMenu(menu);
        return menu;
    };
    menuEdit = addMainMenu("menuEdit", QStringLiteral("Правка"), EditMenuGroup);
    menuData = addMainMenu("menuData", QStringLiteral("Данные"), DataMenuGroup);
    menuOperations = addMainMenu("menuOperations", QStringLiteral("Операции"), OperationsMenuGroup);
    menuReports = addMainMenu("menuReports", QStringLiteral("Отчеты"), ReportsMenuGroup);
    menuHelp = addMainMenu("menuHelp", QStringLiteral("Помощь"), HelpMenuGroup);

    // Pop-up menus get no group number, as they are not merged into the main window's bar.
    const auto addPopup = [this](const char *name, const QString &title) {
        auto *menu = new QMenu(title, this);
        menu->setObjectName(QString::fromLatin1(name));
        connect(menu, &QMenu::aboutToShow, this, &TDataTemplate::UpdateActions);
        return menu;
    };
    PopupMenu = addPopup("PopupMenu", QString());
    popupData = addPopup("popupData", QStringLiteral("Данные"));
    popupOperations = addPopup("popupOperations", QStringLiteral("Операции"));
    popupReports = addPopup("popupReports", QStringLiteral("Отчеты"));
    DataPopupMenu = addPopup("DataPopupMenu", QStringLiteral("Данные"));
    OperationsPopupMenu = addPopup("OperationsPopupMenu", QStringLiteral("Операции"));
    ReportsPopupMenu = addPopup("ReportsPopupMenu", QStringLiteral("Отчеты"));

    CoolBar = new QFrame(this);
    CoolBar->setObjectName(QStringLiteral("CoolBar"));
    CoolBar->setFrameShape(QFrame::StyledPanel);
    CoolBar->setFrameShadow(QFrame::Raised);
    auto *coolLayout = new QHBoxLayout(CoolBar);
    coolLayout->setContentsMargins(2, 1, 2, 1);
    ToolBar = new QToolBar(QStringLiteral("Панель инструментов"), CoolBar);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(24, 24));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    coolLayout->addWidget(ToolBar);
    layout->addWidget(CoolBar);

    // The client panel takes the stretch factor 1, so it gets the height that the toolbar and
    // status bar do not use.
    ClientPanel = new QWidget(this);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    auto *clientLayout = new QVBoxLayout(ClientPanel);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    layout->addWidget(ClientPanel, 1);

    StatusBar = new TKStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    // Return and Enter are separate keys in Qt, the second being on the numeric keypad, so both
    // are listed. The lambdas call member functions when the action runs or updates, not at this
    // point.
    CloseSelect = AddAction(
        QStringLiteral("CloseSelect"), QStringLiteral("Выбор"),
        { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) },
        QStringLiteral("Выбрать текущую запись и закрыть окно"), diSelect,
        [this] { CloseSelectExecute(); }, [this](QAction *a) { CloseSelectUpdate(a); });
    CloseCancel = AddAction(
        QStringLiteral("CloseCancel"), QStringLiteral("Закрыть"),
        { QKeySequence(Qt::CTRL | Qt::Key_F4) }, QStringLiteral("Закрыть окно"), diClose,
        [this] { CloseCancelExecute(); }, [this](QAction *a) { CloseCancelUpdate(a); });
    ShowHelp = AddAction(
        QStringLiteral("ShowHelp"), QStringLiteral("Справка"), { QKeySequence(Qt::Key_F1) },
        QStringLiteral("Вызов справочной информации"), diHelp, [this] { ShowHelpExecute(); },
        [this](QAction *a) { ShowHelpUpdate(a); });
    AboutBox = AddAction(
        QStringLiteral("AboutBox"), QStringLiteral("О программе"), {},
        QStringLiteral("Информация о программе"), diAbout, [this] { AboutBoxExecute(); },
        [this](QAction *a) { AboutBoxUpdate(a); });
    Refresh = AddAction(
        QStringLiteral("Refresh"), QStringLiteral("Обновить"), { QKeySequence(Qt::Key_F5) },
        QStringLiteral("Обновить данные окна"), diRefresh, [this] { RefreshExecute(); },
        [this](QAction *a) { RefreshUpdate(a); });

    // The actions must exist by now, since the menus take their pointers and FillMenu reads null
    // as a separator. The operations and reports menus start empty, and UpdateActions hides their
    // titles until they have visible items.
    FillMenu(menuEdit, { CloseSelect, CloseCancel });
    FillMenu(menuData, { Refresh });
    FillMenu(menuHelp, { ShowHelp, nullptr, AboutBox });
    FillMenu(PopupMenu, { Refresh });

    // Enabled states depend on things that send no signal here, such as the busy state and the
    // existence of the help file, so they are polled.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    m_updateTimer->setInterval(UpdateInterval);
    connect(m_updateTimer, &QTimer::timeout, this, &TDataTemplate::UpdateActions);
    m_updateTimer->start();
}

TDataTemplate::~TDataTemplate()
{
    // The timer stops first, so that no update runs on a half-destroyed window. Then the main
    // window gets its own menus back, because the merged ones are about to be deleted.
    m_updateTimer->stop();
    MergeMenus(false);
    // Reached when the window is deleted while ShowModal still runs: leaving the loop lets that
    // call return, and it sees through its QPointer that the object is gone.
    if (m_modalLoop)
        m_modalLoop->exit();
}

// The window's own help file comes first and the application's second, each only when the file
// exists. An empty result means there is no help, and ShowHelpUpdate then disables the action.
QString TDataTemplate::EffectiveHelpFile() const
{
    if (!m_helpFile.isEmpty() && QFileInfo(m_helpFile).isFile())
        return m_helpFile;
    const QString app = ApplicationHelpFile();
    if (!app.isEmpty() && QFileInfo(app).isFile())
        return app;
    return QString();
}

void TDataTemplate::SetParameter(int parameter)
{
    m_openingMode = parameter;
}

bool TDataTemplate::OpenDataSets()
{
    return LoadData();
}

// ---- the load lifecycle --------------------------------------------------------------------

bool TDataTemplate::LoadData()
{
    // Paired with StopWait near the end. The exceptions of the loading steps are caught in between
    // and the function has no early return, so that the waiting state is taken back after a
    // refused or failed load too.
    StartWait();
    ShowInStatusBar(QStringLiteral("Загрузка данных. Подождите пожалуйста..."));
    bool result = false;
    bool reported = false;
    try {
        // Brings the select action up to date at once; its handler tests IsNotWait, so a record
        // should not be picked while rows are being loaded.
        m_actions.Update(CloseSelect);
        result = CanLoadData();
        if (result) {
            BeforeLoadData();
            // The inner block makes AfterLoadData the counterpart of BeforeLoadData: it runs once
            // after a normal end of the loading and once when LoadDetails or OpenData throws. The
            // exception then goes on to the outer handlers.
            try {
                LoadDetails();
                result = OpenData();
            } catch (...) {
                AfterLoadData();
                throw;
            }
            AfterLoadData();
            // This hook runs after AfterLoadData and only when OpenData succeeded; it can still
            // turn the result into false.
            if (result)
                result = LoadSucceeded();
        }
    } catch (const EAbort &) {
        // EAbort is a silent cancel: the load counts as failed, but no message appears. Its
        // handler has to stand before the one for std::exception to be sure of being chosen.
        result = false;
    } catch (const std::exception &e) {
        result = false;
        reported = true;
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки данных!"));
    }
    // LoadDataDone runs after each attempt, including one refused by CanLoadData. An error here is
    // reported but leaves the result of the load as it is.
    try {
        LoadDataDone();
    } catch (const std::exception &e) {
        reported = true;
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки данных!"));
    }
    // A reported error keeps its line; a refused load leaves no stale progress text.
    if (result || !reported)
        ShowInStatusBar(QString());
    // The waiting state ends before the update, because many handlers test IsNotWait and would
    // otherwise keep their actions disabled until the next timer tick.
    StopWait();
    UpdateActions();
    return result;
}

void TDataTemplate::GoToRecord(int Id)
{
    TBusyStatus status(QStringLiteral("Позиционирование..."));
    LocateRecord(Id);
}

int TDataTemplate::GetPosition()
{
    TBusyStatus status(QStringLiteral("Позиционирование..."));
    return CurrentRecordId();
}

// The base steps from here on do nothing or agree to go on, so a window without data of its own
// loads successfully. Descendants override the ones they need.
void TDataTemplate::LoadDetails() { }

bool TDataTemplate::CanLoadData()
{
    return true;
}

bool TDataTemplate::OpenData()
{
    return true;
}

void TDataTemplate::BeforeLoadData() { }

void TDataTemplate::AfterLoadData() { }

bool TDataTemplate::LoadSucceeded()
{
    return true;
}

void TDataTemplate::LocateRecord(int) { }

int TDataTemplate::CurrentRecordId()
{
    // A negative id means that there is no current record; QueryPosition tests for exactly this.
    return -1;
}

// Windows without groups ignore the group and go to the record alone; QueryPosition
// correspondingly gives -1 as the group.
void TDataTemplate::PositionTo(int, int Id)
{
    GoToRecord(Id);
}

bool TDataTemplate::QueryPosition(int &GroupId, int &Id)
{
    GroupId = -1;
    Id = GetPosition();
    return Id >= 0;
}

void TDataTemplate::LoadDataDone() { }

// ---- window life -----------------------------------------------------------------------------

void TDataTemplate::InitFormVariables()
{
    TStorageTemplate::InitFormVariables();
    // Picking is allowed by default; CloseSelect still stays hidden unless the window is shown
    // modally.
    m_selectCapable = true;
}

void TDataTemplate::InitFormData()
{
    ShowInStatusBar(QStringLiteral("Инициализация окна данных..."));
    // The window opens maximised unless a stored placement (its ShowCmd, a non-zero number)
    // says otherwise.
    bool placementStored = false;
    // This only asks whether a placement exists; the restoring itself is done by the base class
    // below.
    try {
        placementStored = StorageEnabled() && ReadFormBool(this, QStringLiteral("ShowCmd"), false);
    } catch (const std::exception &) {
        // an unreadable layout file is reported by the restore below
    }
    // A failed restore is reported and the window goes on opening, with its default layout where
    // nothing was read.
    try {
        TStorageTemplate::InitFormData();
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка инициализации окна!"));
    }
    // An MDI child is maximised through its sub-window, since that is the real frame; a window of
    // its own gets the flag added to its present state.
    if (!placementStored) {
        if (QMdiSubWindow *sub = MdiSubWindow())
            sub->showMaximized();
        else if (isWindow())
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    ShowInStatusBar(QString());
    UpdateActions();
}

void TDataTemplate::DoneFormData()
{
    // The record picked in a modal window is read before the data go.
    if (m_modalLoop && m_modalResult == QDialog::Accepted) {
        try {
            // GetPosition asks the open data, so it has to run before CloseData. ShowModal's
            // caller reads the stored number after the window has closed.
            m_selectedPosition = GetPosition();
        } catch (const std::exception &e) {
            // A failed reading leaves the "no record" value, not an id from an earlier showing.
            m_selectedPosition = -1;
            HandleExcept(
                e, this, QStringLiteral("Ошибка выполнения заключительных операций окна!"));
        }
    }
    ShowInStatusBar(QStringLiteral("Сохранение параметров окна..."));
    // The menus leave the main window's bar before the data are closed, so that no command of this
    // window can be started from there any more.
    MergeMenus(false);
    m_openingMode = 0;
    // Closing the data and the base class's final work have separate handlers: an error in the
    // first is reported and does not keep the second from running.
    try {
        CloseData();
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка выполнения заключительных операций окна!"));
    }
    try {
        TStorageTemplate::DoneFormData();
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка выполнения заключительных операций окна!"));
    }
    ShowInStatusBar(QString());
}

void TDataTemplate::CloseData() { }

void TDataTemplate::SetFormStyle()
{
    TStorageTemplate::SetFormStyle();
    const TAppStyleRecord &style = AppStyle();
    // Applies the program-wide settings. Drop-down buttons follow the caption style through the
    // signal connected in AddDropDownButton, so they need no handling here.
    CoolBar->setVisible(style.DataToolBar);
    ToolBar->setToolButtonStyle(
        style.DataToolCaptions ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    StatusBar->setVisible(style.DataStatusBar);
}

void TDataTemplate::showEvent(QShowEvent *event)
{
    TStorageTemplate::showEvent(event);
    QMdiSubWindow *sub = MdiSubWindow();
    // Inside an MDI area the menus appear in the main window's bar, and showing them here as well
    // would double them.
    MainMenu->setVisible(!sub);
    // A window can be shown many times; the flag keeps the signal from being connected again,
    // which would run the handler several times for one activation.
    if (sub && sub->mdiArea() && !m_mdiWatched) {
        m_mdiWatched = true;
        // The window's own close action takes Ctrl+F4 from its sub-window's system menu, so
        // that the key is not ambiguous and closing keeps the action's rules.
        const QKeySequence closeKey(Qt::CTRL | Qt::Key_F4);
        const auto subActions = sub->actions();
        for (QAction *a : subActions) {
            // Only the Ctrl+F4 key is taken away; other shortcuts of the same action stay, and
            // actions without that key are not touched.
            QList<QKeySequence> keys = a->shortcuts();
            if (keys.removeAll(closeKey) > 0)
                a->setShortcuts(keys);
        }
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this,
            &TDataTemplate::SubWindowActivated);
    }
    // The sub-window may have become active before the signal was connected, so the present state
    // is applied directly once per showing.
    if (sub && sub->mdiArea())
        SubWindowActivated(sub->mdiArea()->activeSubWindow());
    UpdateActions();
}

void TDataTemplate::hideEvent(QHideEvent *event)
{
    TStorageTemplate::hideEvent(event);
    // Closing or hiding by the program ends the modal loop. A spontaneous hide comes from the
    // window system, for example on minimising, and must not end the selection.
    if (m_modalLoop && !event->spontaneous())
        m_modalLoop->exit();
}

// ---- the modal showing -----------------------------------------------------------------------

int TDataTemplate::ShowModal()
{
    // A second call while the loop runs is refused, as there is only one loop pointer and one
    // result.
    if (m_modalLoop)
        return QDialog::Rejected;
    // Closing the window by its frame sets no result, so the start value makes that a cancel.
    m_modalResult = QDialog::Rejected;
    m_selectedPosition = -1;
    // A window that is still a child widget has to become a top-level one, since modality and the
    // loop need a window of its own.
    if (!isWindow())
        setWindowFlags(windowFlags() | Qt::Window);
    const Qt::WindowModality modality = windowModality();
    setWindowModality(Qt::ApplicationModal);
    // The window can be deleted while the loop runs. This pointer lives on the stack and tells so,
    // where a test of a member would already read freed memory.
    QPointer<TDataTemplate> self(this);
    QEventLoop loop;
    // Set before show(), because the select action's handler and hideEvent both depend on the
    // modal state.
    m_modalLoop = &loop;
    show();
    raise();
    activateWindow();
    UpdateActions();
    // Showing may already have closed or deleted the window. An exit() before exec() has no
    // effect, so entering the loop then would wait for a hide that has already happened.
    if (self && isVisible())
        loop.exec(QEventLoop::DialogExec);
    // From here on no member may be touched when the object is gone, not even to reset the loop
    // pointer.
    if (!self)
        return QDialog::Rejected;
    // Cleared before hide(), so that hideEvent does not call exit() on a loop that has finished;
    // the loop object itself dies with this function.
    m_modalLoop = nullptr;
    if (isVisible())
        hide();
    // The earlier modality comes back, so that a later ordinary showing does not block the other
    // windows.
    setWindowModality(modality);
    return m_modalResult;
}

// ---- actions -----------------------------------------------------------------------------------

QAction *TDataTemplate::AddAction(const QString &name, const QString &caption,
    const QList<QKeySequence> &shortcuts, const QString &hint, int image, TExecute execute,
    TUpdate update)
{
    QAction *action = NewWindowAction(this, name, caption, shortcuts, hint, image);
    // The trigger does not call the handler directly: ExecuteAction runs it through the list and
    // refreshes the states afterwards.
    connect(action, &QAction::triggered, this, [this, action] { ExecuteAction(action); });
    m_actions.Add(action, std::move(execute), std::move(update));
    return action;
}

void TDataTemplate::FillMenu(QMenu *menu, const QList<QAction *> &items)
{
    // QMenu::clear deletes only actions owned by the menu, such as its separators; actions
    // belonging to the window survive and can be placed in several menus.
    menu->clear();
    for (QAction *item : items) {
        if (item)
            menu->addAction(item);
        else
            menu->addSeparator();
    }
}

QToolButton *TDataTemplate::AddDropDownButton(
    const QString &name, const QString &caption, int image, QMenu *menu)
{
    auto *button = new QToolButton(ToolBar);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(caption);
    // A negative image number means a button without a picture.
    if (image >= 0)
        button->setIcon(DataWindowImages()->Icon(image));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    // The button copies the toolbar's present size and style and then follows changes through the
    // two connections, so it keeps looking like the buttons that the toolbar makes for plain
    // actions.
    button->setIconSize(ToolBar->iconSize());
    button->setToolButtonStyle(ToolBar->toolButtonStyle());
    connect(ToolBar, &QToolBar::toolButtonStyleChanged, button, &QToolButton::setToolButtonStyle);
    connect(ToolBar, &QToolBar::iconSizeChanged, button, &QToolButton::setIconSize);
    ToolBar->addWidget(button);
    return button;
}

void TDataTemplate::AddToolButtons(const QList<QAction *> &actions)
{
    for (QAction *action : actions) {
        if (action)
            ToolBar->addAction(action);
        else
            ToolBar->addSeparator();
    }
}

QList<QAction *> TDataTemplate::Actions() const
{
    return m_actions.Actions();
}

QAction *TDataTemplate::FindAction(const QString &name) const
{
    return m_actions.Find(name);
}

void TDataTemplate::UpdateActions()
{
    // The handlers run first because they set the visibility of the items, from which the titles
    // are then derived. A title is the menu's own action, so hiding it works in this window's bar
    // and in the main window's bar alike.
    m_actions.UpdateAll();
    for (QMenu *menu : MainMenus())
        menu->menuAction()->setVisible(hasVisibleItems(menu));
}

void TDataTemplate::ExecuteAction(QAction *action)
{
    // A handler may close and so delete the window; the pointer keeps UpdateActions from running
    // on a deleted object. An action that was not executed needs no refresh.
    QPointer<TDataTemplate> self(this);
    if (m_actions.Execute(action) && self)
        UpdateActions();
}

void TDataTemplate::CloseSelectExecute()
{
    // Set before close(), as DoneFormData looks at the result to decide whether the current
    // record's id must be kept.
    m_modalResult = QDialog::Accepted;
    close();
}

void TDataTemplate::CloseSelectUpdate(QAction *action)
{
    // The action is hidden outside a modal selection, while during waiting it stays visible but
    // disabled, so the toolbar does not change its layout in the course of a load.
    const bool visible = ShowingModal() && m_selectCapable;
    action->setVisible(visible);
    action->setEnabled(visible && IsNotWait());
}

void TDataTemplate::CloseCancelExecute()
{
    // Overwrites an acceptance that may remain from an earlier attempt to close.
    m_modalResult = QDialog::Rejected;
    close();
}

void TDataTemplate::CloseCancelUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
}

void TDataTemplate::ShowHelpExecute()
{
    const QString file = EffectiveHelpFile();
    if (!OpenHelpFile(file, m_helpKeyword))
        ErrorBox(QStringLiteral("Не удалось открыть файл справки \"%1\"!").arg(file));
}

void TDataTemplate::ShowHelpUpdate(QAction *action)
{
    // The file is looked up on each update, so help becomes available or unavailable with the
    // file, without reopening the window.
    action->setEnabled(IsNotWait() && !EffectiveHelpFile().isEmpty());
}

void TDataTemplate::AboutBoxExecute()
{
    ShowAboutBox();
}

void TDataTemplate::AboutBoxUpdate(QAction *action)
{
    // Offered only in an MDI child, whose menus stand in the main window's bar.
    action->setVisible(IsMdiChild());
    action->setEnabled(IsNotWait());
}

void TDataTemplate::RefreshExecute()
{
    LoadData();
}

void TDataTemplate::RefreshUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
}

// ---- menus merged into the main window -------------------------------------------------------

int TDataTemplate::MenuGroup(const QMenu *menu)
{
    // A menu without the property counts as group 0, because an invalid variant converts to 0.
    return menu ? menu->property(kGroupIndexProperty).toInt() : 0;
}

QList<QMenu *> TDataTemplate::MainMenus() const
{
    QList<QMenu *> menus { menuEdit, menuData, menuOperations, menuReports, menuHelp };
    // The sort is stable, so menus with equal group numbers keep the order of the list above.
    std::stable_sort(menus.begin(), menus.end(),
        [](const QMenu *a, const QMenu *b) { return MenuGroup(a) < MenuGroup(b); });
    return menus;
}

void TDataTemplate::SubWindowActivated(QMdiSubWindow *sub)
{
    // The signal reaches the watching windows for each activation, so this merges in the one that
    // became active and takes back in the others. Null means that no sub-window is active.
    MergeMenus(sub && sub == MdiSubWindow() && sub->isVisible());
}

// Puts the menus into the main window's bar or takes them out. Any call that changes something
// first undoes the previous merge completely, so the lists of merged and hidden items describe one
// bar at a time.
void TDataTemplate::MergeMenus(bool merge)
{
    auto *main = qobject_cast<QMainWindow *>(GetMainForm());
    // The bar stays null for a request to take the menus out, without a suitable main window, or
    // when this window is itself the main one; the rest then only undoes.
    QMenuBar *bar
        = merge && main && main != static_cast<QWidget *>(this) ? main->menuBar() : nullptr;
    // Repeated activation of the same window ends here, which avoids rebuilding the bar and
    // flickering.
    if (bar && bar == m_mergedInto)
        return;
    // Take ours out and give the main window back what we stood in for.
    if (m_mergedInto) {
        for (QAction *item : std::as_const(m_mergedMenus))
            m_mergedInto->removeAction(item);
        // The mark is removed only while it still names this window; another window may have put
        // its own mark there.
        if (m_mergedInto->property(kMergedFormProperty).value<QObject *>() == this)
            m_mergedInto->setProperty(kMergedFormProperty, QVariant());
    }
    // Only the items hidden by this window are shown again. The guarded pointers skip those that
    // the main window has deleted in the meantime.
    for (const QPointer<QAction> &item : std::as_const(m_hiddenMainItems)) {
        if (item)
            item->setVisible(true);
    }
    m_mergedMenus.clear();
    m_hiddenMainItems.clear();
    m_mergedInto = nullptr;
    if (!bar)
        return;

    // One data window's menus at a time: the one merged before gives the bar back first.
    if (auto *other
        = qobject_cast<TDataTemplate *>(bar->property(kMergedFormProperty).value<QObject *>());
        other && other != this)
        other->MergeMenus(false);
    // The bar is marked with its present owner after the earlier owner has given it back, so that
    // the next window to merge knows whom to ask.
    m_mergedInto = bar;
    bar->setProperty(kMergedFormProperty, QVariant::fromValue<QObject *>(this));
    const QList<QMenu *> menus = MainMenus();
    QList<int> groups;
    for (const QMenu *menu : menus)
        groups << MenuGroup(menu);
    const auto items = bar->actions();
    for (QAction *item : items) {
        // A main menu is hidden when one of this window's menus has the same group. Items that are
        // already invisible are not recorded, as the undo would otherwise show something that was
        // hidden for another reason.
        if (item->menu() && item->isVisible() && groups.contains(MenuGroup(item->menu()))) {
            item->setVisible(false);
            m_hiddenMainItems << item;
        }
    }
    for (QMenu *menu : menus) {
        QAction *before = nullptr;
        // The bar is read again for each menu, so the menus inserted just before are taken into
        // account.
        const auto current = bar->actions();
        for (QAction *item : current) {
            // The menu goes before the first one with a higher group: with groups 1 and 3 in the
            // bar, a menu of group 2 lands between them. Equal groups do not stop the search, so
            // the new menu comes after them. Without a higher group the pointer stays null, and
            // insertAction appends.
            if (item->menu() && MenuGroup(item->menu()) > MenuGroup(menu)) {
                before = item;
                break;
            }
        }
        bar->insertAction(before, menu->menuAction());
        // Remembered so that the undo removes exactly these actions from the bar; the menus
        // themselves still belong to this window.
        m_mergedMenus << menu->menuAction();
    }
}
