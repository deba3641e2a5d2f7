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

} // namespace charts
