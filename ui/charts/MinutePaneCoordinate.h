#pragma once
// The coordinate of the minute panes: the framework's trading-session grid, with the secondary
// range set by the owner (the minute chart's change percent). User-interface thread.

#include "ui/framework/MinuteCoordinate.h"

namespace charts {

class CMinutePaneCoordinate : public ui::CMinuteCoordinate
{
public:
    void SetAltRange(float altMin, float altMax)
    {
        m_altMin = altMin;
        m_altMax = altMax;
    }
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
