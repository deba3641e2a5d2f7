#include "ui/framework/GdiDraw.h"

#include <QBrush>
#include <QImage>

#include <algorithm>

namespace ui {

namespace {

// The painter's image and whole-pixel offset, when drawing may go straight into the image: the
// painter only translates by whole pixels, does not clip, composes an opaque colour normally and
// the image has an integral pixel ratio. The raster engine's cost per call dwarfs the few pixels
// of a bar or a line segment, and a chart draws thousands of them.
struct DirectTarget
{
    QImage* image = nullptr;
    QPoint offset;
    int scale = 1;
};

bool directTarget(QPainter& p, const QColor& color, DirectTarget& target)
{
    if (color.alpha() != 255 || p.hasClipping())
        return false;
    const QPainter::CompositionMode mode = p.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
        return false;
    QPaintDevice* device = p.device();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached())
        return false;
    const QTransform& t = p.worldTransform();
    const qreal ratio = image->devicePixelRatio();
    if (t.type() > QTransform::TxTranslate || t.dx() != qreal(int(t.dx())) || t.dy() != qreal(int(t.dy())) ||
        ratio != qreal(int(ratio)))
        return false;
    target = {image, QPoint(int(t.dx()), int(t.dy())), int(ratio)};
    return true;
}

// The colour premultiplied as the raster engine holds it.
quint32 premultipliedOf(const QColor& color)
{
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.setPixelColor(0, 0, color);
    return reinterpret_cast<const quint32*>(one.constScanLine(0))[0];
}

// Qt's premultiplied multiply of four channels by a / 255, rounded as its raster engine does.
quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

bool fillDirect(QPainter& p, const QRect& r, const QColor& color)
{
    DirectTarget t;
    if (color.alpha() != 255) {
        // A translucent line composes over what is there, as the raster engine's solid fill
        // does; the engine hands long fills to a thread pool whose waits cost more than the pixels.
        // Lines only: the engine's vector code is quicker on areas.
        if ((r.width() > 2 && r.height() > 2) ||
            p.compositionMode() != QPainter::CompositionMode_SourceOver || !directTarget(p, Qt::black, t))
            return false;
        const quint32 src = premultipliedOf(color);
        const quint32 keep = 255 - (src >> 24);
        const QRect area = QRect((r.x() + t.offset.x()) * t.scale, (r.y() + t.offset.y()) * t.scale,
                                 r.width() * t.scale, r.height() * t.scale)
                               .intersected(QRect(0, 0, t.image->width(), t.image->height()));
        const qsizetype stride = t.image->bytesPerLine();
        uchar* row = t.image->bits() + area.y() * stride + qsizetype(area.x()) * 4;
        for (int y = 0; y < area.height(); ++y, row += stride) {
            auto* pixels = reinterpret_cast<quint32*>(row);
            for (int x = 0; x < area.width(); ++x)
                pixels[x] = src + byteMul(pixels[x], keep);
        }
        return true;
    }
    if (!directTarget(p, color, t))
        return false;
    const QRect area = QRect((r.x() + t.offset.x()) * t.scale, (r.y() + t.offset.y()) * t.scale,
                             r.width() * t.scale, r.height() * t.scale)
                           .intersected(QRect(0, 0, t.image->width(), t.image->height()));
    if (area.isEmpty())
        return true;
    const quint32 value = color.rgba();
    const qsizetype stride = t.image->bytesPerLine();
    uchar* row = t.image->bits() + area.y() * stride + qsizetype(area.x()) * 4;
    for (int y = 0; y < area.height(); ++y, row += stride) {
        auto* pixels = reinterpret_cast<quint32*>(row);
        std::fill(pixels, pixels + area.width(), value);
    }
    return true;
}

} // namespace

void FillSolid(QPainter& p, Rect r, const QColor& color)
{
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    if (r.isEmpty())
        return;
    const QRect area(r.left, r.top, r.width(), r.height());
    if (!fillDirect(p, area, color))
        p.fillRect(area, color);
}

void FrameRectangle(QPainter& p, Rect r, const QColor& color)
{
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    if (r.isEmpty())
        return;
    HLine(p, r.top, r.left, r.right - 1, color);
    HLine(p, r.bottom - 1, r.left, r.right - 1, color);
    VLine(p, r.left, r.top, r.bottom - 1, color);
    VLine(p, r.right - 1, r.top, r.bottom - 1, color);
}

void VLine(QPainter& p, int x, int y1, int y2, const QColor& color)
{
    if (y1 > y2)
        std::swap(y1, y2);
    FillSolid(p, {x, y1, x + 1, y2 + 1}, color);
}

void HLine(QPainter& p, int y, int x1, int x2, const QColor& color)
{
    if (x1 > x2)
        std::swap(x1, x2);
    FillSolid(p, {x1, y, x2 + 1, y + 1}, color);
}

namespace {

// A dash pattern as a texture: a pen with a dash style takes the slow stroking path of the
// raster engine, a texture fill of a one-pixel rectangle does not.
constexpr int kDashPeriod = 6;
constexpr int kDashOn = 4;

QBrush dashBrush(const QColor& color, bool horizontal)
{
    QImage pattern(horizontal ? kDashPeriod : 1, horizontal ? 1 : kDashPeriod,
                   QImage::Format_ARGB32_Premultiplied);
    pattern.fill(Qt::transparent);
    for (int i = 0; i < kDashOn; ++i)
        pattern.setPixelColor(horizontal ? i : 0, horizontal ? 0 : i, color);
    return QBrush(pattern);
}

// The dash pattern straight into the image, the same pixels as the texture fill. The raster
// engine hands a long texture fill to its thread pool, and waiting for it cost a quarter of a
// chart frame's time.
bool dashedDirect(QPainter& p, int x, int y, int length, bool horizontal, const QColor& color)
{
    if (p.hasClipping() || p.compositionMode() != QPainter::CompositionMode_SourceOver || length <= 0)
        return false;
    QPaintDevice* device = p.device();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached() ||
        image->devicePixelRatio() != 1.0)
        return false;
    const QTransform& t = p.worldTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != qreal(int(t.dx())) || t.dy() != qreal(int(t.dy())))
        return false;
    const quint32 src = premultipliedOf(color); // as the pattern texture holds it
    const quint32 keep = 255 - (src >> 24);
    const int origin = horizontal ? p.brushOrigin().x() : p.brushOrigin().y();
    const int dx = int(t.dx());
    const int dy = int(t.dy());
    const qsizetype stride = image->bytesPerLine() / 4;
    auto* bits = reinterpret_cast<quint32*>(image->bits());
    for (int i = 0; i < length; ++i) {
        const int lx = horizontal ? x + i : x;
        const int ly = horizontal ? y : y + i;
        const int phase = (((horizontal ? lx : ly) - origin) % kDashPeriod + kDashPeriod) % kDashPeriod;
        if (phase >= kDashOn)
            continue;
        const int px = lx + dx;
        const int py = ly + dy;
        if (px < 0 || py < 0 || px >= image->width() || py >= image->height())
            continue;
        quint32& d = bits[py * stride + px];
        d = keep == 0 ? src : src + byteMul(d, keep);
    }
    return true;
}

} // namespace

void DashedHLine(QPainter& p, int y, int x1, int x2, const QColor& color)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (!dashedDirect(p, x1, y, x2 - x1 + 1, true, color))
        p.fillRect(QRect(x1, y, x2 - x1 + 1, 1), dashBrush(color, true));
}

void DashedVLine(QPainter& p, int x, int y1, int y2, const QColor& color)
{
    if (y1 > y2)
        std::swap(y1, y2);
    if (!dashedDirect(p, x, y1, y2 - y1 + 1, false, color))
        p.fillRect(QRect(x, y1, 1, y2 - y1 + 1), dashBrush(color, false));
}

void Polyline(QPainter& p, const QPoint* points, int count, const QColor& color)
{
    if (count < 2)
        return;
    DirectTarget t;
    if (!directTarget(p, color, t) || t.scale != 1) {
        p.setPen(QPen(color, 1));
        p.drawPolyline(points, count);
        return;
    }
    // Bresenham, both ends of every segment included.
    const quint32 value = color.rgba();
    const int width = t.image->width();
    const int height = t.image->height();
    const qsizetype stride = t.image->bytesPerLine();
    uchar* bits = t.image->bits();
    for (int i = 0; i + 1 < count; ++i) {
        int x0 = points[i].x() + t.offset.x(), y0 = points[i].y() + t.offset.y();
        const int x1 = points[i + 1].x() + t.offset.x(), y1 = points[i + 1].y() + t.offset.y();
        if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= width && x1 >= width) ||
            (y0 >= height && y1 >= height))
            continue;
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            if (x0 >= 0 && x0 < width && y0 >= 0 && y0 < height)
                reinterpret_cast<quint32*>(bits + y0 * stride)[x0] = value;
            if (x0 == x1 && y0 == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
}

} // namespace ui
