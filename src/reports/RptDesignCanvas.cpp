/*
 * Draws a report template as a stack of editable bands and turns mouse, keyboard and field drops
 * into changes of the design model. The model holds the report and the selection; on its Changed
 * signal relayout() places the bands in pixels and rebuildDesign() turns the objects into a
 * one-page document, which paintEvent() renders. The report is in millimetres, the hit tests in
 * pixels, and the band boxes link the two. A drag runs from mousePressEvent(), which copies the
 * report, through dragTo(), which works from that copy, to finishDrag(), which commits the result
 * or creates an object.
 */
#include "RptDesignCanvas.h"

#include "RptDesignModel.h"
#include "RptRender.h"
#include "RptTemplate.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// The canvas assumes this resolution whatever the real screen has: at zoom 1 a millimetre takes 96
// / 25.4 = 3.78 pixels. Layout and rendering must share it, or objects drift away from their
// bands.
constexpr double kScreenDpi = 96.0;
constexpr int kBandGap = 6;

QColor titleColor(TRptBandKind kind)
{
    // There is no default branch, so a compiler can warn about a band kind that gets no colour
    // here.
    switch (kind) {
    case TRptBandKind::ReportTitle:
    case TRptBandKind::ReportSummary:
        return QColor(0xd9, 0xe6, 0xf5);
    case TRptBandKind::PageHeader:
    case TRptBandKind::PageFooter:
    case TRptBandKind::ColumnHeader:
        return QColor(0xe4, 0xe4, 0xe4);
    case TRptBandKind::Data:
        return QColor(0xf7, 0xe3, 0xb8);
    case TRptBandKind::GroupHeader:
    case TRptBandKind::GroupFooter:
        return QColor(0xd8, 0xef, 0xd8);
    case TRptBandKind::DataHeader:
    case TRptBandKind::DataFooter:
        return QColor(0xf3, 0xe9, 0xd6);
    case TRptBandKind::Child:
        return QColor(0xec, 0xe4, 0xf4);
    }
    return QColor(0xe4, 0xe4, 0xe4);
}

// The data band or group is found by the address of its band, not by its name, so the band must be
// a reference into this very report. A copy would get just the kind and the name.
QString bandTitle(const TRptReport &report, const TRptBand &band)
{
    QString title = BandKindName(band.Kind) + QStringLiteral(": ") + band.Name;
    for (const TRptDataBand *d : AllDataBands(report)) {
        if (&d->Band == &band) {
            title += QStringLiteral(" — набор данных %1")
                         .arg(d->DataSet.isEmpty() ? QStringLiteral("(не указан)") : d->DataSet);
            if (d->Range == TRptRange::Current)
                title += QStringLiteral(", текущая запись");
            if (!d->DetailKey.isEmpty())
                title += QStringLiteral(", по ключу %1").arg(d->DetailKey);
            return title;
        }
        for (const TRptGroup &g : d->Groups) {
            if (&g.Header == &band)
                return title + QStringLiteral(" — условие %1").arg(g.Condition);
        }
    }
    return title;
}

// A line may run left or up and then has a negative Width or Height. Left 50 with Width -30
// becomes a rectangle from 20 to 50.
QRectF normalised(const TRptObject &o)
{
    return QRectF(o.Left, o.Top, o.Width, o.Height).normalized();
}

} // namespace

TRptDesignCanvas::TRptDesignCanvas(TRptDesignModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("DesignCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A changed report can move bands, so the boxes are computed again; a changed selection needs
    // just a repaint. The model is held by reference and must outlive the canvas.
    connect(&m_model, &TRptDesignModel::Changed, this, [this] {
        relayout();
        update();
    });
    connect(&m_model, &TRptDesignModel::SelectionChanged, this, [this] { update(); });
    relayout();
}

TRptDesignCanvas::~TRptDesignCanvas() = default;

double TRptDesignCanvas::PixelsPerMm() const
{
    return kScreenDpi / 25.4 * m_zoom;
}

void TRptDesignCanvas::SetZoom(double zoom)
{
    m_zoom = qBound(0.25, zoom, 4.0);
    // The boxes are kept in pixels, so they must be computed at the new scale before the repaint.
    relayout();
    update();
}

void TRptDesignCanvas::SetGridStep(double mm)
{
    // The lower bound keeps snap() from dividing by zero and the loops that paint the grid from
    // standing still. Objects already placed stay where they are.
    m_grid = qBound(0.5, mm, 20.0);
    update();
}

void TRptDesignCanvas::SetShowGrid(bool on)
{
    m_showGrid = on;
    update();
}

void TRptDesignCanvas::SetTool(TTool tool)
{
    m_tool = tool;
    setCursor(tool == TTool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

QSize TRptDesignCanvas::sizeHint() const
{
    return m_size;
}

QByteArray TRptDesignCanvas::FieldMime(const QString &text)
{
    // dropEvent() decodes the same UTF-8, so both ends must change together.
    return text.toUtf8();
}

// Stacks the bands in the order of AllBands(), each as a title bar, an area and a gap. Hit tests,
// painting and conversions to millimetres read these boxes, so this must run after a change of the
// bands, the page or the zoom.
void TRptDesignCanvas::relayout()
{
    const TRptReport &r = m_model.Report();
    const double ppm = PixelsPerMm();
    m_boxes.clear();
    const int left = kMargin + int(std::lround(r.Page.MarginLeft * ppm));
    const int width = int(std::lround(r.Page.PrintableWidth() * ppm));
    int y = kMargin + int(std::lround(r.Page.MarginTop * ppm));
    for (const TRptBand *band : AllBands(r)) {
        TBandBox b;
        b.name = band->Name;
        b.title = QRect(left, y, width, kTitleHeight);
        y += kTitleHeight;
        // A band of zero height still gets one pixel, so its lower edge can be caught and pulled
        // open again. At zoom 1 a height of 10 mm gives 37.8, rounded to 38 pixels.
        b.area = QRect(left, y, width, qMax(1, int(std::lround(band->Height * ppm))));
        y += b.area.height() + kBandGap;
        m_boxes.push_back(b);
    }
    const int pageWidth = int(std::lround(r.Page.Width * ppm));
    // The sheet is as high as the bands need, but at least about half the page height, so a report
    // with few bands still looks like a page.
    m_size = QSize(pageWidth + 2 * kMargin,
        qMax(y + int(std::lround(r.Page.MarginBottom * ppm)) + kMargin,
            int(std::lround(r.Page.Height * ppm / 2))));
    resize(m_size);
    updateGeometry();
    // This comes last because it reads both m_boxes and m_size.
    rebuildDesign();
}

void TRptDesignCanvas::rebuildDesign()
{
    // The objects as items of one page the size of the canvas, drawn by the report's own
    // renderer.
    const TRptReport &r = m_model.Report();
    const double ppm = PixelsPerMm();
    auto doc = std::make_unique<TRptDocument>();
    TRptDocPage page;
    // The page size and the item positions are pixels divided by the scale. Rendering at 96 dpi
    // times the zoom multiplies them back, so the items land in their band boxes.
    page.Width = m_size.width() / ppm;
    page.Height = m_size.height() / ppm;
    for (const TRptBand *band : AllBands(r)) {
        const TBandBox *b = box(band->Name);
        if (!b)
            continue;
        const double x0 = b->area.left() / ppm;
        const double y0 = b->area.top() / ppm;
        for (const TRptObject &o : band->Objects) {
            TRptItem item;
            // Objects are placed relative to their band, items relative to the page. At zoom 1,
            // Left 5 in an area that starts at pixel 38 gives 38 / 3.78 + 5 = 15.05 mm.
            item.X = float(x0 + o.Left);
            item.Y = float(y0 + o.Top);
            item.W = float(o.Width);
            item.H = float(o.Height);
            TRptDocStyle style;
            style.Font = o.Font;
            style.TextColor = o.TextColor;
            style.Fill = o.Fill;
            style.HAlign = o.HAlign;
            style.VAlign = o.VAlign;
            style.WordWrap = o.WordWrap;
            style.Frame = o.Frame;
            style.Padding = o.Padding;
            switch (o.Kind) {
            case TRptObjectKind::Text:
                item.Kind = TRptItemKind::Text;
                // The text is shown as written in the template; nothing is evaluated here.
                item.Text = o.Text;
                break;
            case TRptObjectKind::Line:
                item.Kind = TRptItemKind::Line;
                break;
            case TRptObjectKind::Frame:
                item.Kind = TRptItemKind::Rect;
                break;
            case TRptObjectKind::Picture:
                item.Kind = TRptItemKind::Image;
                if (o.KeepAspect)
                    item.Flags |= TRptItem::KeepAspect;
                // An index of -1 means no stored image; paintEvent() puts a placeholder over such
                // a picture.
                item.Image = o.Image.isEmpty() ? -1 : doc->AddImage(o.Image);
                break;
            }
            item.Style = quint16(doc->AddStyle(style));
            page.Items.push_back(item);
        }
    }
    doc->Pages.push_back(std::move(page));
    m_design = std::move(doc);
}

// Null when no band of that name is laid out. The pointer leads into m_boxes and is void after the
// next relayout(), so it must not be kept across a change of the model.
const TRptDesignCanvas::TBandBox *TRptDesignCanvas::box(const QString &band) const
{
    for (const TBandBox &b : m_boxes) {
        if (b.name.compare(band, Qt::CaseInsensitive) == 0)
            return &b;
    }
    return nullptr;
}

QRect TRptDesignCanvas::BandTitleRect(const QString &band) const
{
    const TBandBox *b = box(band);
    return b ? b->title : QRect();
}

QRect TRptDesignCanvas::BandAreaRect(const QString &band) const
{
    const TBandBox *b = box(band);
    return b ? b->area : QRect();
}

QRect TRptDesignCanvas::ObjectRect(const QString &object) const
{
    const TRptBand *band = TRptDesignModel::BandOfObject(m_model.Report(), object);
    const TBandBox *b = band ? box(band->Name) : nullptr;
    if (!b)
        return QRect();
    for (const TRptObject &o : band->Objects) {
        if (o.Name.compare(object, Qt::CaseInsensitive) != 0)
            continue;
        const double ppm = PixelsPerMm();
        const QRectF r = normalised(o);
        // The size is at least one pixel: a horizontal line has Height 0, and an empty rectangle
        // would not be found by hit tests or the rubber band.
        return QRect(int(std::lround(b->area.left() + r.left() * ppm)),
            int(std::lround(b->area.top() + r.top() * ppm)),
            qMax(1, int(std::lround(r.width() * ppm))),
            qMax(1, int(std::lround(r.height() * ppm))));
    }
    return QRect();
}

QString TRptDesignCanvas::BandAt(const QPoint &point) const
{
    for (const TBandBox &b : m_boxes) {
        // The area is stretched by half the gap, 3 pixels, so a point just under the lower edge
        // still belongs to the band above. The lower half of the gap belongs to none.
        if (b.title.contains(point) || b.area.adjusted(0, 0, 0, kBandGap / 2).contains(point))
            return b.name;
    }
    return QString();
}

// Just the objects of the band under the point are tested, so a part of an object that hangs over
// into another band cannot be picked there.
QString TRptDesignCanvas::ObjectAt(const QPoint &point) const
{
    const QString bandName = BandAt(point);
    const TRptBand *band = bandName.isEmpty() ? nullptr : FindBand(m_model.Report(), bandName);
    if (!band)
        return QString();
    // The topmost first: the last one drawn.
    for (int i = int(band->Objects.size()) - 1; i >= 0; --i) {
        const QString name = band->Objects.at(i).Name;
        // Three pixels of tolerance on each side make thin lines easy to hit.
        if (ObjectRect(name).adjusted(-3, -3, 3, 3).contains(point))
            return name;
    }
    return QString();
}

// A point outside the area gives negative or too large values, which the callers limit where they
// need to. An unknown band gives (0, 0), which looks like a real position, so callers check the
// band first or take it from BandAt().
QPointF TRptDesignCanvas::ToBandMm(const QString &band, const QPoint &point) const
{
    const TBandBox *b = box(band);
    if (!b)
        return QPointF();
    const double ppm = PixelsPerMm();
    return QPointF((point.x() - b->area.left()) / ppm, (point.y() - b->area.top()) / ppm);
}

// Rounds to the nearest grid line, or to 0.1 mm with snapping off. With a grid of 2.5, 6.3 / 2.5 =
// 2.52 rounds to 3 and gives 7.5.
double TRptDesignCanvas::snap(double mm) const
{
    if (!m_snap)
        return std::round(mm * 10) / 10;
    return std::round(mm / m_grid) * m_grid;
}

// The position in the list is the handle's number, which dragTo() uses to decide what moves. A
// line has 0 for its start and 1 for its end; other objects have eight, clockwise from the top
// left, with corners even and edge middles odd. The order must not change on its own.
QList<QRect> TRptDesignCanvas::handles(const QString &object) const
{
    const TRptBand *band = TRptDesignModel::BandOfObject(m_model.Report(), object);
    const TBandBox *b = band ? box(band->Name) : nullptr;
    QList<QRect> list;
    if (!b)
        return list;
    const TRptObject *o = nullptr;
    for (const TRptObject &x : band->Objects) {
        if (x.Name.compare(object, Qt::CaseInsensitive) == 0)
            o = &x;
    }
    if (!o)
        return list;
    const double ppm = PixelsPerMm();
    const auto at = [&](double xmm, double ymm) {
        const QPoint c(int(std::lround(b->area.left() + xmm * ppm)),
            int(std::lround(b->area.top() + ymm * ppm)));
        return QRect(c - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle));
    };
    if (o->Kind == TRptObjectKind::Line) {
        list << at(o->Left, o->Top) << at(o->Left + o->Width, o->Top + o->Height);
        return list;
    }
    const double l = o->Left;
    const double t = o->Top;
    const double r = o->Left + o->Width;
    const double bt = o->Top + o->Height;
    const double cx = (l + r) / 2;
    const double cy = (t + bt) / 2;
    // top-left, top, top-right, right, bottom-right, bottom, bottom-left, left
    list << at(l, t) << at(cx, t) << at(r, t) << at(r, cy) << at(r, bt) << at(cx, bt) << at(l, bt)
         << at(l, cy);
    return list;
}

int TRptDesignCanvas::handleAt(const QPoint &point) const
{
    // Resizing works on one object, so a multiple selection has no handles, here as in
    // paintEvent().
    if (m_model.SelectedObjects().size() != 1)
        return -1;
    const QList<QRect> list = handles(m_model.SelectedObjects().first());
    for (int i = 0; i < list.size(); ++i) {
        // On a small object the handles overlap, and the lowest number wins.
        if (list.at(i).adjusted(-2, -2, 2, 2).contains(point))
            return i;
    }
    return -1;
}

// Finds the band whose lower edge lies within 3 pixels of the point, which is where a drag changes
// the band's height.
QString TRptDesignCanvas::bandEdgeAt(const QPoint &point) const
{
    for (const TBandBox &b : m_boxes) {
        if (std::abs(point.y() - b.area.bottom()) <= 3 && point.x() >= b.area.left()
            && point.x() <= b.area.right())
            return b.name;
    }
    return QString();
}

// ---- painting ----------------------------------------------------------------------------------

void TRptDesignCanvas::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // The widget is marked as opaque, so Qt does not clear it; without this fill, old pixels would
    // stay around the sheet.
    p.fillRect(event->rect(), QColor(0x9a, 0xa0, 0xa6));
    const TRptReport &r = m_model.Report();
    const double ppm = PixelsPerMm();
    const QRect sheet(
        kMargin, kMargin, int(std::lround(r.Page.Width * ppm)), m_size.height() - 2 * kMargin);
    p.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 60));
    p.fillRect(sheet, Qt::white);
    // the printable width
    p.setPen(QPen(QColor(0xc8, 0xcc, 0xd2), 1, Qt::DashLine));
    const int left = kMargin + int(std::lround(r.Page.MarginLeft * ppm));
    const int right = left + int(std::lround(r.Page.PrintableWidth() * ppm));
    p.drawLine(left - 1, sheet.top(), left - 1, sheet.bottom());
    p.drawLine(right, sheet.top(), right, sheet.bottom());

    QFont titleFont = font();
    titleFont.setPointSizeF(8);
    for (const TRptBand *band : AllBands(r)) {
        const TBandBox *b = box(band->Name);
        if (!b)
            continue;
        const bool selected = m_model.SelectedBand().compare(band->Name, Qt::CaseInsensitive) == 0;
        p.fillRect(b->title, titleColor(band->Kind));
        p.setPen(selected ? QColor(0x1f, 0x5f, 0xbf) : QColor(0x55, 0x5a, 0x60));
        p.setFont(titleFont);
        // The 6 pixels of inset on both sides are the 12 taken off the width for the elided title.
        p.drawText(b->title.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
            p.fontMetrics().elidedText(bandTitle(r, *band), Qt::ElideRight, b->title.width() - 12));
        // Dots closer than 5 pixels would merge into a grey area, so the grid is left out. At zoom
        // 1 a step of 1 mm is 3.8 pixels and hidden, 2 mm is 7.6 and drawn.
        if (m_showGrid && m_grid * ppm >= 5) {
            p.setPen(QColor(0xc4, 0xc8, 0xcc));
            for (double y = 0; y * ppm <= b->area.height(); y += m_grid) {
                for (double x = 0; x * ppm <= b->area.width(); x += m_grid)
                    p.drawPoint(QPointF(b->area.left() + x * ppm, b->area.top() + y * ppm));
            }
        }
        p.setPen(
            QPen(selected ? QColor(0x1f, 0x5f, 0xbf) : QColor(0xb0, 0xb4, 0xba), selected ? 2 : 1));
        p.drawLine(b->area.bottomLeft(), b->area.bottomRight());
        if (selected)
            p.drawRect(b->area.adjusted(0, 0, -1, -1));
    }
    // The objects go over the band areas and the grid, but under the outlines and handles drawn
    // next, which must stay visible.
    if (m_design)
        RenderRptPage(p, *m_design, 0, kScreenDpi * m_zoom, kScreenDpi * m_zoom);
    // Boxes without lines of their own, and pictures from an expression.
    for (const TRptBand *band : AllBands(r)) {
        for (const TRptObject &o : band->Objects) {
            const QRect rect = ObjectRect(o.Name);
            if (o.Kind == TRptObjectKind::Picture && o.Image.isEmpty()) {
                p.fillRect(rect, QColor(0xee, 0xf2, 0xf7));
                p.setPen(QColor(0x70, 0x78, 0x80));
                p.setFont(titleFont);
                p.drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap,
                    o.ImageExpression.isEmpty() ? QStringLiteral("Рисунок")
                                                : QStringLiteral("Рисунок: ") + o.ImageExpression);
            }
            if (o.Kind != TRptObjectKind::Line && !o.Frame.Any()) {
                p.setPen(QPen(QColor(0xb8, 0xbe, 0xc6), 1, Qt::DotLine));
                p.setBrush(Qt::NoBrush);
                p.drawRect(rect.adjusted(0, 0, -1, -1));
            }
        }
    }
    // the selection
    for (const QString &name : m_model.SelectedObjects()) {
        const QRect rect = ObjectRect(name);
        p.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(-1, -1, 0, 0));
        if (m_model.SelectedObjects().size() == 1) {
            p.setPen(QColor(0x1f, 0x5f, 0xbf));
            p.setBrush(Qt::white);
            for (const QRect &h : handles(name))
                p.drawRect(h);
        }
    }
    if (m_drag == TDrag::Rubber || m_drag == TDrag::Create) {
        p.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 1, Qt::DashLine));
        p.setBrush(QColor(0x1f, 0x5f, 0xbf, 30));
        p.drawRect(m_rubber.normalized());
    }
}

// ---- mouse -------------------------------------------------------------------------------------

void TRptDesignCanvas::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    m_pressPoint = point;
    m_dragged = false;
    // dragTo() computes each step from this copy, and finishDrag() hands it to Commit() as the
    // state before the drag. It is needed for a create drag too, which builds its new report on
    // it.
    m_before = std::make_unique<TRptReport>(m_model.Report());
    if (m_tool != TTool::Select) {
        // The new object belongs to the band where the press happened, even if the button is
        // released over another one.
        m_dragBand = BandAt(point);
        if (m_dragBand.isEmpty())
            return;
        m_drag = TDrag::Create;
        m_rubber = QRect(point, point);
        return;
    }
    // Handles are tested first because they stick out of their object and may lie over a neighbour
    // or a band edge.
    m_handle = handleAt(point);
    if (m_handle >= 0) {
        m_drag = TDrag::Resize;
        return;
    }
    const QString edge = bandEdgeAt(point);
    const QString object = ObjectAt(point);
    // An object that lies across the band's lower edge wins over the edge, so it can still be
    // picked and moved.
    if (!edge.isEmpty() && object.isEmpty()) {
        m_drag = TDrag::BandHeight;
        m_dragBand = edge;
        m_model.SelectBand(edge);
        return;
    }
    if (!object.isEmpty()) {
        QStringList selection = m_model.SelectedObjects();
        // With Shift or Ctrl the click adds the object to the selection or takes it out, and no
        // drag starts.
        if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
            if (selection.contains(object, Qt::CaseInsensitive))
                selection.removeAll(object);
            else
                selection << object;
            m_model.SelectObjects(selection);
            m_drag = TDrag::None;
            return;
        }
        // A press on an object that is already selected leaves the selection alone, so that a
        // whole group can be dragged by one of its members.
        if (!selection.contains(object, Qt::CaseInsensitive))
            m_model.SelectObjects({ object });
        m_drag = TDrag::Move;
        return;
    }
    const QString band = BandAt(point);
    if (!band.isEmpty()) {
        m_model.SelectBand(band);
        // A press on the title bar just selects the band; in the area it also starts a rubber band
        // for picking objects.
        m_drag = BandAreaRect(band).contains(point) ? TDrag::Rubber : TDrag::None;
        m_dragBand = band;
        m_rubber = QRect(point, point);
        return;
    }
    m_model.ClearSelection();
    m_drag = TDrag::None;
}

void TRptDesignCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QString band = BandAt(point);
    // Sent during drags as well as plain moves, since mouse tracking is on.
    if (!band.isEmpty())
        Q_EMIT CursorMoved(band, ToBandMm(band, point));
    if (m_drag == TDrag::None) {
        if (m_tool == TTool::Select) {
            const int h = handleAt(point);
            if (h >= 0)
                setCursor(h % 2 == 0 && m_model.SelectedObjects().size() == 1 ? Qt::SizeFDiagCursor
                                                                              : Qt::SizeAllCursor);
            else if (!bandEdgeAt(point).isEmpty() && ObjectAt(point).isEmpty())
                setCursor(Qt::SizeVerCursor);
            else
                setCursor(Qt::ArrowCursor);
        }
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Moves under 3 pixels count as a shaky click. Once the threshold is passed m_dragged stays
    // true, so the object can also be dragged back to where it started.
    if (!m_dragged && (point - m_pressPoint).manhattanLength() < 3)
        return;
    m_dragged = true;
    dragTo(point, event->modifiers());
}

void TRptDesignCanvas::dragTo(const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    const double ppm = PixelsPerMm();
    const double dx = (point.x() - m_pressPoint.x()) / ppm;
    const double dy = (point.y() - m_pressPoint.y()) / ppm;
    // Each step starts again from the report as it was at the press, with the whole distance since
    // then. Adding up step by step would let snapping swallow small moves.
    TRptReport state = *m_before;
    switch (m_drag) {
    case TDrag::Move:
        for (const QString &name : m_model.SelectedObjects()) {
            if (TRptObject *o = FindObject(state, name)) {
                // The state is a copy of m_before, so an object found in one is also in the other.
                const TRptObject *was = FindObject(*m_before, name);
                // Each selected object snaps on its own. With a grid of 5 at zoom 1, Left 10
                // dragged by 30 pixels is 10 + 7.94 = 17.94 and lands on 20.
                o->Left = snap(was->Left + dx);
                o->Top = snap(was->Top + dy);
            }
        }
        m_model.Preview(state);
        break;
    case TDrag::Resize: {
        const QString name = m_model.SelectedObjects().value(0);
        TRptObject *o = FindObject(state, name);
        const TRptObject *was = FindObject(*m_before, name);
        if (!o || !was)
            break;
        if (o->Kind == TRptObjectKind::Line) {
            // Moving the start keeps the end in place: for Left 10 and Width 30, a start dragged
            // to 15 leaves Width 10 + 30 - 15 = 25.
            if (m_handle == 0) {
                o->Left = snap(was->Left + dx);
                o->Top = snap(was->Top + dy);
                o->Width = was->Left + was->Width - o->Left;
                o->Height = was->Top + was->Height - o->Top;
            } else {
                // The end point is snapped, not the length. With a grid of 5, Left 3, Width 10 and
                // a move of 1, the end goes from 14 to 15 and Width becomes 12.
                o->Width = snap(was->Left + was->Width + dx) - was->Left;
                o->Height = snap(was->Top + was->Height + dy) - was->Top;
            }
            // Shift keeps a line straight.
            if (modifiers & Qt::ShiftModifier) {
                if (std::fabs(o->Width) >= std::fabs(o->Height))
                    o->Height = 0;
                else
                    o->Width = 0;
            }
        } else {
            double l = was->Left;
            double t = was->Top;
            double r = was->Left + was->Width;
            double b = was->Top + was->Height;
            const int h = m_handle;
            // The numbers are those from handles(): 0, 6 and 7 lie on the left side, 2 to 4 on the
            // right, 0 to 2 on the top and 4 to 6 on the bottom. A corner is in two of the groups
            // and moves two sides.
            if (h == 0 || h == 6 || h == 7)
                l = snap(l + dx);
            if (h == 2 || h == 3 || h == 4)
                r = snap(r + dx);
            if (h == 0 || h == 1 || h == 2)
                t = snap(t + dy);
            if (h == 4 || h == 5 || h == 6)
                b = snap(b + dy);
            // An edge may be dragged past the opposite one: with the left side at 10, a right side
            // dragged to 5 gives Left 5 and Width 5. The minimum of 0.5 mm keeps the object from
            // vanishing.
            o->Left = qMin(l, r);
            o->Top = qMin(t, b);
            o->Width = qMax(0.5, std::fabs(r - l));
            o->Height = qMax(0.5, std::fabs(b - t));
        }
        m_model.Preview(state);
        break;
    }
    case TDrag::BandHeight:
        if (TRptBand *band = FindBand(state, m_dragBand)) {
            const TRptBand *was = FindBand(*m_before, m_dragBand);
            // The height stops at zero when the edge is dragged above the top of the band.
            band->Height = qMax(0.0, snap(was->Height + dy));
            m_model.Preview(state);
        }
        break;
    case TDrag::Create:
    case TDrag::Rubber:
        // These drags leave the model alone until the release, so a repaint is enough.
        m_rubber = QRect(m_pressPoint, point);
        update();
        break;
    case TDrag::None:
        break;
    }
}

void TRptDesignCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    finishDrag(event->position().toPoint());
}

void TRptDesignCanvas::finishDrag(const QPoint &point)
{
    const TDrag drag = m_drag;
    // The drag state is cleared before the model is called, so that whatever its signals set off
    // finds no drag under way.
    m_drag = TDrag::None;
    // A release without a press of its own, such as the second one of a double click, ends here.
    if (!m_before)
        return;
    const TRptReport before = *m_before;
    m_before.reset();
    switch (drag) {
    case TDrag::Move: {
        // A plain click on an object leaves the report unchanged, so there is nothing to commit.
        if (!m_dragged)
            return;
        // Dropped over another band: the objects go there, where they were let go.
        const QString target = BandAt(point);
        const QStringList names = m_model.SelectedObjects();
        const TRptBand *from = TRptDesignModel::BandOfObject(m_model.Report(), names.value(0));
        if (!target.isEmpty() && from && target.compare(from->Name, Qt::CaseInsensitive) != 0) {
            TRptReport state = m_model.Report();
            // Top is relative to the band, so it is corrected by the distance between the two
            // areas. If the old area starts 76 pixels below the new one at zoom 1, the shift is
            // 20.1 mm, and a Top of -18 becomes 2.1 before snapping.
            const double shift
                = (BandAreaRect(from->Name).top() - BandAreaRect(target).top()) / PixelsPerMm();
            TRptBand *to = FindBand(state, target);
            for (const QString &name : names) {
                TRptBand *source = TRptDesignModel::BandOfObject(state, name);
                // An object of a mixed selection that is already in the target band stays as it
                // is.
                if (!source || !to || source == to)
                    continue;
                for (int i = 0; i < source->Objects.size(); ++i) {
                    if (source->Objects.at(i).Name.compare(name, Qt::CaseInsensitive) != 0)
                        continue;
                    TRptObject o = source->Objects.takeAt(i);
                    o.Top = qMax(0.0, snap(o.Top + shift));
                    // The object goes to the end of the list and is therefore drawn above the
                    // band's other objects.
                    to->Objects << o;
                    break;
                }
            }
            m_model.Preview(state);
        }
        m_model.Commit(before, QStringLiteral("Перемещение"));
        break;
    }
    case TDrag::Resize:
        m_model.Commit(before, QStringLiteral("Изменение размера"));
        break;
    case TDrag::BandHeight:
        m_model.Commit(before, QStringLiteral("Высота бэнда"));
        break;
    case TDrag::Create: {
        TRptReport state = before;
        TRptBand *band = FindBand(state, m_dragBand);
        if (!band)
            break;
        const QPointF a = ToBandMm(m_dragBand, m_pressPoint);
        const QPointF b = ToBandMm(m_dragBand, point);
        TRptObject o;
        QString prefix;
        switch (m_tool) {
        case TTool::Text:
            o.Kind = TRptObjectKind::Text;
            prefix = QStringLiteral("Text");
            o.Text = QStringLiteral("Текст");
            break;
        case TTool::Line:
            o.Kind = TRptObjectKind::Line;
            prefix = QStringLiteral("Line");
            break;
        case TTool::Rectangle:
            o.Kind = TRptObjectKind::Frame;
            prefix = QStringLiteral("Rect");
            o.Frame.SetAll(true);
            break;
        case TTool::Picture:
            o.Kind = TRptObjectKind::Picture;
            prefix = QStringLiteral("Picture");
            break;
        case TTool::Select:
            break;
        }
        // Objects are looked up by name throughout, so the new one needs a name that the report
        // does not have yet.
        o.Name = UniqueName(state, prefix);
        // Under 2 mm, counted as width plus height, the gesture is a click and the object gets a
        // default size: 40 by 5 for text, 40 long for a line, 20 by 20 for the rest.
        const bool drawn = m_dragged && (QPointF(b - a).manhattanLength() >= 2);
        o.Left = snap(qMax(0.0, qMin(a.x(), b.x())));
        o.Top = snap(qMax(0.0, qMin(a.y(), b.y())));
        if (o.Kind == TRptObjectKind::Line) {
            // A line keeps its direction, so the press point is its start and Width or Height may
            // be negative. Drawn from 50 to 20 it gets Left 50 and Width -30.
            o.Left = snap(a.x());
            o.Top = snap(a.y());
            o.Width = drawn ? snap(b.x()) - o.Left : 40;
            o.Height = drawn ? snap(b.y()) - o.Top : 0;
        } else if (drawn) {
            o.Width = qMax(1.0, snap(std::fabs(b.x() - a.x())));
            o.Height = qMax(1.0, snap(std::fabs(b.y() - a.y())));
        } else {
            o.Width = o.Kind == TRptObjectKind::Text ? 40 : 20;
            o.Height = o.Kind == TRptObjectKind::Text ? 5 : 20;
        }
        band->Objects << o;
        m_model.Change(state, QStringLiteral("Новый объект"));
        // Selecting comes after Change(), since the object is not in the model before.
        m_model.SelectObjects({ o.Name });
        // A tool serves for one object. ToolReset tells the listeners that the canvas went back to
        // selecting by itself.
        SetTool(TTool::Select);
        Q_EMIT ToolReset();
        break;
    }
    case TDrag::Rubber: {
        if (!m_dragged)
            break;
        const QRect area = m_rubber.normalized();
        QStringList picked;
        // Touching an object is enough to pick it, and the objects of other bands count too.
        for (const TRptBand *band : AllBands(m_model.Report())) {
            for (const TRptObject &o : band->Objects) {
                if (area.intersects(ObjectRect(o.Name)))
                    picked << o.Name;
            }
        }
        // When nothing was caught, the band selected by the press stays selected.
        if (!picked.isEmpty())
            m_model.SelectObjects(picked);
        break;
    }
    case TDrag::None:
        break;
    }
    m_rubber = QRect();
    update();
}

// Qt's default handler would treat the second press as a new press and begin a drag; this override
// just reports the object.
void TRptDesignCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QString object = ObjectAt(event->position().toPoint());
    if (!object.isEmpty())
        Q_EMIT ObjectActivated(object);
}

// ---- keyboard ----------------------------------------------------------------------------------

void TRptDesignCanvas::nudge(double dx, double dy, bool resize)
{
    TRptReport state = m_model.Report();
    const QStringList names = m_model.SelectedObjects();
    if (names.isEmpty()) {
        // A band: its height.
        if (TRptBand *band = FindBand(state, m_model.SelectedBand()); band && resize) {
            // The band follows the vertical keys; the horizontal ones have dy 0 and leave its
            // height as it was.
            band->Height = qMax(0.0, band->Height + dy);
            m_model.Change(state, QStringLiteral("Высота бэнда"), 3);
        }
        return;
    }
    for (const QString &name : names) {
        TRptObject *o = FindObject(state, name);
        if (!o)
            continue;
        if (resize) {
            // A line may pass through zero and turn round, while other objects stop at 0.5 mm.
            o->Width = o->Kind == TRptObjectKind::Line ? o->Width + dx : qMax(0.5, o->Width + dx);
            o->Height
                = o->Kind == TRptObjectKind::Line ? o->Height + dy : qMax(0.5, o->Height + dy);
        } else {
            // The step is added without snapping to the grid: with a step of 5, Left 7.3 becomes
            // 12.3. Rounding to 0.1 keeps repeated steps from piling up floating-point errors.
            o->Left = std::round((o->Left + dx) * 10) / 10;
            o->Top = qMax(0.0, std::round((o->Top + dy) * 10) / 10);
        }
    }
    m_model.Change(state,
        resize ? QStringLiteral("Изменение размера") : QStringLiteral("Перемещение"),
        resize ? 2 : 1);
}

void TRptDesignCanvas::selectNext(bool back)
{
    QStringList all;
    for (const TRptBand *band : AllBands(m_model.Report())) {
        for (const TRptObject &o : band->Objects)
            all << o.Name;
    }
    if (all.isEmpty())
        return;
    int at = all.indexOf(m_model.SelectedObjects().value(0));
    // Stepping back adds n - 1 modulo n, which avoids a negative index: of 4 objects, 0 goes back
    // to (0 + 3) % 4 = 3, and 3 goes on to 0. With no object selected, at is -1 and the walk
    // starts at the first or last one.
    at = at < 0 ? (back ? all.size() - 1 : 0) : (at + (back ? all.size() - 1 : 1)) % all.size();
    m_model.SelectObjects({ all.at(at) });
}

void TRptDesignCanvas::deleteSelection()
{
    TRptReport state = m_model.Report();
    const QStringList names = m_model.SelectedObjects();
    // A selected band is not deleted by this; it needs selected objects.
    if (names.isEmpty())
        return;
    for (const QString &name : names) {
        if (TRptBand *band = TRptDesignModel::BandOfObject(state, name)) {
            for (int i = 0; i < band->Objects.size(); ++i) {
                if (band->Objects.at(i).Name.compare(name, Qt::CaseInsensitive) == 0) {
                    band->Objects.removeAt(i);
                    // The indexes have shifted after the removal, so the search stops here.
                    break;
                }
            }
        }
    }
    m_model.Change(state, QStringLiteral("Удаление"));
}

void TRptDesignCanvas::keyPressEvent(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Ctrl gives fine steps of 0.1 mm; otherwise a step is one grid cell, or 1 mm with snapping
    // off. Shift turns the move into a resize.
    const double step = (event->modifiers() & Qt::ControlModifier) ? 0.1 : (m_snap ? m_grid : 1.0);
    switch (event->key()) {
    case Qt::Key_Left:
        nudge(-step, 0, shift);
        return;
    case Qt::Key_Right:
        nudge(step, 0, shift);
        return;
    case Qt::Key_Up:
        nudge(0, -step, shift);
        return;
    case Qt::Key_Down:
        nudge(0, step, shift);
        return;
    case Qt::Key_Tab:
        selectNext(false);
        return;
    case Qt::Key_Backtab:
        selectNext(true);
        return;
    case Qt::Key_Delete:
        deleteSelection();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_model.SelectedObjects().size() == 1)
            Q_EMIT ObjectActivated(m_model.SelectedObjects().first());
        return;
    case Qt::Key_Escape:
        // The first Escape drops the drawing tool, and the next one clears the selection.
        if (m_tool != TTool::Select) {
            SetTool(TTool::Select);
            Q_EMIT ToolReset();
        } else {
            m_model.ClearSelection();
        }
        return;
    default:
        // The base class ignores the event, so keys not used here can reach the parent widget.
        QWidget::keyPressEvent(event);
    }
}

// QWidget asks this before it hands Tab to keyPressEvent(); the false result is what lets the key
// get there and reach selectNext().
bool TRptDesignCanvas::focusNextPrevChild(bool)
{
    // Tab moves between the objects, not out of the canvas.
    return false;
}

// ---- drops from the field list -----------------------------------------------------------------

void TRptDesignCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    // The format alone decides here, because Qt sends move events just for an accepted enter.
    // Whether a band lies under the pointer is checked on each move.
    if (event->mimeData()->hasFormat(QLatin1String(kRptFieldMimeType)))
        event->acceptProposedAction();
}

void TRptDesignCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(kRptFieldMimeType))
        && !BandAt(event->position().toPoint()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRptDesignCanvas::dropEvent(QDropEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QString bandName = BandAt(point);
    if (bandName.isEmpty())
        return;
    TRptReport state = m_model.Report();
    TRptBand *band = FindBand(state, bandName);
    if (!band)
        return;
    const QPointF at = ToBandMm(bandName, point);
    TRptObject o;
    o.Kind = TRptObjectKind::Text;
    o.Name = UniqueName(state, QStringLiteral("Text"));
    o.Text = QString::fromUtf8(event->mimeData()->data(QLatin1String(kRptFieldMimeType)));
    // A field dropped on the title bar has a negative vertical position and is put at the top of
    // the band.
    o.Left = snap(qMax(0.0, at.x()));
    o.Top = snap(qMax(0.0, at.y()));
    o.Width = 40;
    o.Height = 5;
    band->Objects << o;
    m_model.Change(state, QStringLiteral("Новое поле"));
    m_model.SelectObjects({ o.Name });
    event->acceptProposedAction();
    // The focus comes over from the drag's source, so the arrow keys can move the new field at
    // once.
    setFocus(Qt::OtherFocusReason);
}
