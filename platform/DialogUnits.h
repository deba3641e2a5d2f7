#pragma once
// Dialog units to pixels, for every dialog of the client: the dialog layouts are given in the
// units of the original resource templates. Stateless.

#include <QRect>
#include <QSize>

namespace platform {

constexpr double kDluX = 1.5; // pixels per horizontal dialog unit
constexpr double kDluY = 1.6; // pixels per vertical dialog unit

constexpr int DluToPixelsX(int units)
{
    return int(units * kDluX + (units >= 0 ? 0.5 : -0.5));
}
constexpr int DluToPixelsY(int units)
{
    return int(units * kDluY + (units >= 0 ? 0.5 : -0.5));
}
// A rectangle of a dialog template (x, y, width, height in dialog units) in pixels; the far edges
// are converted themselves so that neighbouring controls stay flush.
constexpr QRect DluRect(int x, int y, int width, int height)
{
    const int left = DluToPixelsX(x);
    const int top = DluToPixelsY(y);
    return QRect(left, top, DluToPixelsX(x + width) - left, DluToPixelsY(y + height) - top);
}
constexpr QSize DluSize(int width, int height)
{
    return QSize(DluToPixelsX(width), DluToPixelsY(height));
}

} // namespace platform
