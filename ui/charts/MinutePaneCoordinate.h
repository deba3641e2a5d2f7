#pragma once
// The coordinate of the minute panes: the framework's trading-session grid, with the secondary
// range set by the owner (the minute chart's change percent) and an owner's drawing under the
// series in the fore layer (the minute chart's event markers). User-interface thread.

#include "ui/framework/MinuteCoordinate.h"

#include <functional>
#include <utility>

namespace charts {

class CMinutePaneCoordinate : public ui::CMinuteCoordinate
{
public:
    void SetAltRange(float altMin, float altMax)
    {
        m_altMin = altMin;
        m_altMax = altMax;
    }
    // Drawn into the fore layer before the series, so that the lines lie over it; the origin is
    // the coordinate's top-left corner.
    void SetUnderlay(std::function<void(QPainter&)> draw) { m_underlay = std::move(draw); }

    void DrawFore(QPainter& dc) override
    {
        if (m_underlay)
            m_underlay(dc);
        ui::CMinuteCoordinate::DrawFore(dc);
    }

private:
    std::function<void(QPainter&)> m_underlay;
};

// The 50 by 10 box of a pane's label at grid line k of rows (y the line, left the box's left
// edge): vertically centred on the line, the first line's box moved down and the last one's up so
// that they stay inside the pane.
inline ui::Rect GridLabelBox(int left, int y, int k, int rows)
{
    const int top = k == 0 ? y : (k == rows ? y - 10 : y - 5);
    return {left, top, left + 50, top + 10};
}

} // namespace charts
