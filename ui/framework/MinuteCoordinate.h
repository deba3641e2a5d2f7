#pragma once
// CMinuteCoordinate: the coordinate of the intraday panes, with the trading-session grid; and the
// minute index of a time of day shared by every intraday view. User-interface thread.

#include "ui/framework/UICoordinate.h"

#include <array>

namespace ui {

// The minute index of a time HHMMSS: 9:30 and earlier 0, 9:31 to 11:29 give 1 to 119, 11:30 to
// 13:00 give 120, 13:01 to 14:59 give 121 to 239, 15:00 and later 240. -1 when the hour is 24 or
// more, the minute 60 or more, or the time negative.
int MinuteIndexOfTime(int hhmmss);
// The time HHMMSS of a minute index: 120 and below count from 9:30, above 120 from 13:01 at 121;
// a negative index gives a time before 9:30.
int TimeOfMinuteIndex(int index);

// The times of the minute grid: the edges 9:30 and 15:00 and the seven lines between them.
constexpr std::array<int, 9> kMinuteGridTimes{93000,  100000, 103000, 110000, 113000,
                                              133000, 140000, 143000, 150000};

class CMinuteCoordinate : public CUICoordinate
{
public:
    void DrawBack(QPainter& dc) override;
};

} // namespace ui
