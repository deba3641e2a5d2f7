#pragma once
// Thinning of chart series for windows with more bars than pixels: the bars that fall on one
// pixel column become one candle (the extremes, the oldest open and the newest close), one volume
// bar (the largest) and, for lines and sticks, the lowest and highest value. The picture keeps
// its envelope while the drawing cost follows the plot's width instead of the number of bars.
// Plain functions; any thread.

#include "ui/framework/UICoordinate.h"

namespace ui {

// The pixel column of an x value, computed as CUICoordinate::ValueToPixel and drawing do.
struct ColumnMap
{
    float xMin = 0;
    float xMax = 1;
    int plotLeft = 0;
    int plotRight = 0;

    int Column(float x) const;
    int width() const { return plotRight - plotLeft; }
};

// True when the series has more points than the plot has pixel columns.
bool NeedsThinning(const ChartSeries& series, const ColumnMap& map);

// Replaces the series by one (KLINE, VOLSTICK) or two (lines, COLORSTICK, MVOLSTICK) points per
// pixel column. Points that are not finite are left out.
void ThinSeries(ChartSeries& series, const ColumnMap& map);

// Thins every series of the list that needs it.
void ThinSeriesList(std::vector<ChartSeries>& list, const ColumnMap& map);

} // namespace ui
