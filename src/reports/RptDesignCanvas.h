#pragma once
// The page of the report designer: the bands one under the other, each with its title strip
// and its objects drawn as they print. Objects are selected, moved and resized with the mouse
// (handles at the corners and sides; a line has one at each end), bands made higher or lower by
// their bottom edge, new objects drawn with the tool chosen or dropped from the field list; and
// with the keyboard: the arrows move the selection by the grid step (Ctrl: 0.1 mm), with Shift
// they resize it, Delete removes it, Tab goes to the next object, Enter edits the text.

#include "RptDocument.h"

#include <QPointF>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TRptDesignModel;
struct TRptBand;
struct TRptObject;
struct TRptReport;

inline constexpr char kRptFieldMimeType[] = "application/x-kadrix-report-field";

class TRptDesignCanvas : public QWidget
{
    Q_OBJECT
public:
    enum class TTool { Select, Text, Line, Rectangle, Picture };
    static constexpr int kTitleHeight = 18; // pixels of a band's title strip
    static constexpr int kMargin = 24; // pixels around the page
    static constexpr int kHandle = 7; // size of a resize handle

    explicit TRptDesignCanvas(TRptDesignModel &model, QWidget *parent = nullptr);
    ~TRptDesignCanvas() override;

    double Zoom() const { return m_zoom; }
    void SetZoom(double zoom);
    double GridStep() const { return m_grid; } // mm
    void SetGridStep(double mm);
    bool ShowGrid() const { return m_showGrid; }
    void SetShowGrid(bool on);
    bool SnapToGrid() const { return m_snap; }
    void SetSnapToGrid(bool on) { m_snap = on; }
    TTool Tool() const { return m_tool; }
    void SetTool(TTool tool);

    // Where things are, in the canvas's pixels.
    QRect BandTitleRect(const QString &band) const;
    QRect BandAreaRect(const QString &band) const;
    QRect ObjectRect(const QString &object) const;
    // The band whose area or title holds the point; empty for none.
    QString BandAt(const QPoint &point) const;
    QString ObjectAt(const QPoint &point) const;
    // A point of the canvas in millimetres from its band's top-left corner.
    QPointF ToBandMm(const QString &band, const QPoint &point) const;
    double PixelsPerMm() const;

    QSize sizeHint() const override;

    // The field list puts this on the drag: the text of the object a drop makes.
    static QByteArray FieldMime(const QString &text);

Q_SIGNALS:
    // Double-click or Enter on a text object: edit its text.
    void ObjectActivated(const QString &name);
    void ToolReset();
    void CursorMoved(const QString &band, const QPointF &mm);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct TBandBox
    {
        QString name;
        QRect title;
        QRect area;
    };
    enum class TDrag { None, Move, Resize, BandHeight, Create, Rubber };

    void relayout();
    void rebuildDesign();
    const TBandBox *box(const QString &band) const;
    double snap(double mm) const;
    int handleAt(const QPoint &point) const;
    QList<QRect> handles(const QString &object) const;
    QString bandEdgeAt(const QPoint &point) const;
    void dragTo(const QPoint &point, Qt::KeyboardModifiers modifiers);
    void finishDrag(const QPoint &point);
    void nudge(double dx, double dy, bool resize);
    void selectNext(bool back);
    void deleteSelection();

    TRptDesignModel &m_model;
    double m_zoom = 1.0;
    double m_grid = 2.5;
    bool m_showGrid = true;
    bool m_snap = true;
    TTool m_tool = TTool::Select;
    std::vector<TBandBox> m_boxes;
    QSize m_size;
    std::unique_ptr<TRptDocument> m_design; // the objects drawn as they print

    TDrag m_drag = TDrag::None;
    QPoint m_pressPoint;
    bool m_dragged = false;
    std::unique_ptr<TRptReport> m_before; // the template when the drag began
    QString m_dragBand;
    int m_handle = -1;
    QRect m_rubber;
};
