#include "simulator/Calendar.h"

#include <chrono>

namespace sim {

namespace {

using namespace std::chrono;

} // namespace

int dayFromDate(std::int32_t yyyymmdd)
{
    const year_month_day ymd{year(yyyymmdd / 10000), month(unsigned(yyyymmdd / 100 % 100)),
                             std::chrono::day(unsigned(yyyymmdd % 100))};
    if (yyyymmdd <= 0 || !ymd.ok())
        return kNoDay;
    return int(sys_days(ymd).time_since_epoch().count());
}

std::int32_t dateFromDay(int d)
{
    const year_month_day ymd{sys_days(days(d))};
    return int(ymd.year()) * 10000 + int(unsigned(ymd.month())) * 100 + int(unsigned(ymd.day()));
}

bool isTradingDay(int d)
{
    const weekday wd{sys_days(days(d))};
    return wd != Saturday && wd != Sunday;
}

int tradingDayOnOrBefore(int d)
{
    while (!isTradingDay(d))
        --d;
    return d;
}

int previousTradingDay(int d)
{
    return tradingDayOnOrBefore(d - 1);
}

int nextTradingDay(int d)
{
    ++d;
    while (!isTradingDay(d))
        ++d;
    return d;
}

bool validTime(std::int32_t t)
{
    return t >= 0 && t / 10000 < 24 && t / 100 % 100 < 60 && t % 100 < 60;
}

int secondsOfTime(std::int32_t t)
{
    return t / 10000 * 3600 + t / 100 % 100 * 60 + t % 100;
}

std::int32_t timeOfSeconds(int s)
{
    return s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60;
}

int barStartSeconds(int bar)
{
    return bar < 120 ? kOpenSeconds + bar * 60 : kAfternoonSeconds + (bar - 120) * 60;
}

std::int16_t barStamp(int bar)
{
    const int end = barStartSeconds(bar) + 60;
    return std::int16_t(end / 3600 * 100 + end / 60 % 60);
}

int minuteIndexOfTime(std::int32_t hhmmss)
{
    const int t = hhmmss / 100;
    if (t <= 930)
        return 0;
    if (t <= 1129)
        return (t / 100 - 9) * 60 + t % 100 - 30;
    if (t <= 1300)
        return 120;
    if (t <= 1459)
        return 121 + (t / 100 - 13) * 60 + t % 100 - 1;
    return 240;
}

int barsCompleted(int s)
{
    if (s < kOpenSeconds + 60)
        return 0;
    if (s < kAfternoonSeconds)
        return s >= kNoonSeconds ? 120 : (s - kOpenSeconds) / 60;
    // The last bar also holds the closing trade at 15:00:00, so it completes then.
    if (s >= kCloseSeconds)
        return 240;
    return 120 + (s - kAfternoonSeconds) / 60;
}

int flowMinutesCompleted(int s)
{
    // Minutes 0..119 are the morning bars; 120 is 13:00; 121..239 are bars 121..239 without the
    // closing trade; 240 holds the closing trade alone.
    if (s < kCloseSeconds)
        return barsCompleted(s);
    return kFlowMinutes;
}

} // namespace sim
