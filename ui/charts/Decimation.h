#pragma once
// Thinning of chart series for windows with more bars than pixels: the bars that fall on one
// pixel column become one candle (the extremes, the oldest open and the newest close), one volume
// bar (the largest) and, for lines and sticks, the lowest and highest value. The picture keeps
// its envelope while the drawing cost follows the plot's width instead of the number of bars.
// The series are built thinned, so a long window never holds its full series. Plain functions;
// any thread.

#include "protocol/Records.h"
#include "ui/framework/IndicatorDef.h"
#include "ui/framework/UICoordinate.h"

#include <span>
#include <vector>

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
    // True when n points, one per x unit, are more than the plot has columns.
    bool Thins(int n) const { return width() > 0 && n > width(); }
};

// True when a bar can be drawn: every price finite and above 0.
bool DrawableBar(const protocol::DailyKLine& k);

// The candles and volume bars of bars[0..n) (newest first) at x = x0 + i. Without thinning every
// bar gives a point (a bar that is not drawable gives one that is not finite); with it, one candle
// and one volume bar per column of the drawable bars.
void BuildBarSeries(std::span<const protocol::ChartBar> bars, int n, float x0, const ColumnMap& map,
                    ChartSeries& candles, ChartSeries& volume);

// BuildSeries of CUICoordinate (PreDefined1.. pens in line order, x = first + i + offset), thinned
// to each column's lowest and highest finite value when the lines have more values than the plot
// has columns.
void BuildThinnedSeries(const IndicatorDef& def, std::vector<ChartSeries>& list, int first, int count,
                        float offset, const ColumnMap& map);

} // namespace ui
