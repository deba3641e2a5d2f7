/*
 * Folds the trading day into minute indices 0 to 240 and draws the intraday grid on them. The
 * lunch break from 11:30 to 13:00 collapses into index 120, so the two sessions adjoin on the
 * axis. DrawBack turns a grid time into an index and then into a pixel, so the pane's x range has
 * to be in minute indices.
 */
#include "ui/framework/MinuteCoordinate.h"

#include "ui/framework/GdiDraw.h"

#include <QPainter>

namespace ui {

int MinuteIndexOfTime(int hhmmss)
{
    if (hhmmss < 0)
        return -1;
    const int hhmm = hhmmss / 100;
    const int hour = hhmm / 100;
    const int minute = hhmm % 100;
    if (hour >= 24 || minute >= 60)
        return -1;
    const int minutes = hour * 60 + minute;
    if (hhmm <= 930)
        return 0;
    if (hhmm < 1130)
        return minutes - (9 * 60 + 30);
    if (hhmm <= 1300)
        return 120;
    // 13:30 is minute 810 of the day, so it gives 121 + 810 - 781 = 150.
    if (hhmm < 1500)
        return 121 + minutes - (13 * 60 + 1);
    return 240;
}

int TimeOfMinuteIndex(int index)
{
    int minutes = index <= 120 ? 9 * 60 + 30 + index : 13 * 60 + 1 + (index - 121);
    // The double modulo wraps negatives into the day: index -600 gives -30, then 1410, which is
    // 233000.
    minutes = ((minutes % 1440) + 1440) % 1440;
    return (minutes / 60) * 10000 + (minutes % 60) * 100;
}

void CMinuteCoordinate::DrawBack(QPainter& dc)
{
    const QColor frame = scheme().color(settings::ColorKey::Frame);
    const int width = rect().width();
    const int height = rect().height();
    FrameRectangle(dc, m_clientRect, frame);

    QColor lineColor = frame;
    lineColor.setAlpha(170);
    for (int k = 1; k < m_rows; ++k) {
        const int y = Pixel(float(m_plotTop) + float(k) * m_rowHeight);
        // The middle of the 18-row price pane, where the reference price lies, is a solid band.
        if (k == 9)
            FillSolid(dc, {0, y, width, y + 2}, frame);
        else
            HLine(dc, y, 0, width - 1, lineColor);
    }

    // The edge times 9:30 and 15:00 get no line.
    for (std::size_t i = 1; i + 1 < kMinuteGridTimes.size(); ++i) {
        const int time = kMinuteGridTimes[i];
        const int x = Pixel(ValueToPixel(float(MinuteIndexOfTime(time)), 0.0f).x);
        const bool isDashed = time == 100000 || time == 110000 || time == 133000 || time == 143000;
        if (isDashed)
            DashedVLine(dc, x, 0, height - 1, lineColor);
        else
            VLine(dc, x, 0, height - 1, lineColor);
    }
}

} // namespace ui
