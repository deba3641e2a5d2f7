#pragma once
// Drawing with the pixel rules the views are written against: rectangles cover left..right-1 and
// top..bottom-1, outlines lie inside their rectangle, lines given "inclusive" cover both ends.
// Coordinates are logical pixels of the painter. Any thread, on painters of that thread.

#include "ui/framework/UIDefs.h"

#include <QColor>
#include <QPainter>

namespace ui {

// Fills [left, right) x [top, bottom); the corners may come in any order.
void FillSolid(QPainter& p, Rect r, const QColor& color);
// The one-pixel outline of [left, right) x [top, bottom), as a hollow rectangle is drawn.
void FrameRectangle(QPainter& p, Rect r, const QColor& color);
// A vertical line at x from y1 to y2 and a horizontal one at y from x1 to x2, both ends included.
void VLine(QPainter& p, int x, int y1, int y2, const QColor& color);
void HLine(QPainter& p, int y, int x1, int x2, const QColor& color);
// A line through the points, one pixel wide, every point included.
void Polyline(QPainter& p, const QPoint* points, int count, const QColor& color);
// The same, dashed (4 pixels on, 2 off, counted from the painter's origin); color may carry alpha.
void DashedHLine(QPainter& p, int y, int x1, int x2, const QColor& color);
void DashedVLine(QPainter& p, int x, int y1, int y2, const QColor& color);

// Saves and restores the pen, brush, font and transform of a painter around a drawing.
class PainterStateGuard
{
public:
    explicit PainterStateGuard(QPainter& p) : m_p(p) { m_p.save(); }
    ~PainterStateGuard() { m_p.restore(); }
    PainterStateGuard(const PainterStateGuard&) = delete;
    PainterStateGuard& operator=(const PainterStateGuard&) = delete;

private:
    QPainter& m_p;
};

} // namespace ui
