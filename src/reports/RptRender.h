#pragma once
// Drawing prepared pages on any QPainter (screen, printer, PDF, picture), and the text measuring
// the engine lays texts out with, so that what is measured is what is drawn.
//
// Texts are measured at a fixed high resolution with font hinting off, so the widths scale
// linearly to every device.

#include "RptDocument.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QStringList>

class QPainter;

// The font of a report font: the point size, no hinting, kerning on.
QFont RptQFont(const TRptFont &font);

// Text measurement in millimetres, for one thread.
class TRptTextMeasure
{
public:
    TRptTextMeasure();
    ~TRptTextMeasure();
    TRptTextMeasure(const TRptTextMeasure &) = delete;
    TRptTextMeasure &operator=(const TRptTextMeasure &) = delete;

    // The height of one line.
    double LineHeight(const TRptFont &font);
    // The width of the text on one line.
    double TextWidth(const TRptFont &font, const QString &text);
    // The text has no line break and is no wider than the width.
    bool FitsOneLine(const TRptFont &font, const QString &text, double width);
    // The lines of the text laid out in the width: at its line breaks and, when wrap is on, at
    // word boundaries (inside a word only when it is wider than the box).
    QStringList Lines(const TRptFont &font, const QString &text, double width, bool wrap);
    // The height of those lines.
    double TextHeight(const TRptFont &font, const QString &text, double width, bool wrap);

private:
    struct TData;
    TData *d;
};

// Draws the page with its top-left corner at `origin` (device pixels), dpi pixels to the inch;
// the painter's device may have any logical resolution. Pages out of range draw nothing.
void RenderRptPage(QPainter &painter, const TRptDocument &doc, int page, double dpiX, double dpiY,
    const QPointF &origin = QPointF());

// The page as a picture at the resolution, on white.
QImage RenderRptPageImage(
    const TRptDocument &doc, int page, double dpi, QImage::Format format = QImage::Format_RGB32);

// The rectangle of an item in device pixels for the resolution and origin.
QRectF RptItemRect(const TRptItem &item, double dpiX, double dpiY, const QPointF &origin);
