/*
 * Converts between packed dates, running day numbers, clock times and the minute bars of a
 * session, and decides which days trade. The trading-day functions step one day at a time through
 * isTradingDay, which rules out weekends and then asks the holiday table. That table is shared: it
 * is built from the embedded holiday file by parseHolidays on first use and does not change
 * afterwards. The time functions are plain arithmetic without state.
 */
#include "simulator/Calendar.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <chrono>

namespace sim {

namespace {

using namespace std::chrono;

// The closed days of the simulator's holiday file, one flag per day from the first closure.
class HolidayTable
{
public:
    HolidayTable()
    {
        QFile file(QStringLiteral(":/simulator/Holidays.txt"));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("marketsim: the holiday calendar is missing; only weekends close");
            return;
        }
        std::vector<std::string> errors;
        const QByteArray text = file.readAll();
        const std::vector<int> days =
            parseHolidays(std::string_view(text.constData(), std::size_t(text.size())), &errors);
        for (const std::string& e : errors)
            qWarning("marketsim: Holidays.txt: %s", e.c_str());
        // With no closures minmax_element would return the end iterator, which must not be
        // dereferenced. The table then stays empty and closed() answers false for each day.
        if (days.empty())
            return;
        const auto [lo, hi] = std::minmax_element(days.begin(), days.end());
        m_first = *lo;
        m_closed.assign(std::size_t(*hi - *lo + 1), false);
        for (int d : days)
            m_closed[std::size_t(d - m_first)] = true;
    }

    bool closed(int day) const
    {
        // Widened before subtracting: a day near the lower end of int, such as kNoDay, could
        // overflow an int here.
        const long long i = static_cast<long long>(day) - m_first;
        return i >= 0 && i < static_cast<long long>(m_closed.size()) && m_closed[std::size_t(i)];
    }

private:
    int m_first = 0;
    std::vector<bool> m_closed;
};

const HolidayTable& holidays()
{
    // A function-local static is built by one thread while others wait, so the finished table can
    // be read without a lock.
    static const HolidayTable table;
    return table;
}

} // namespace

int dayFromDate(std::int32_t yyyymmdd)
{
    const year_month_day ymd{year(yyyymmdd / 10000), month(unsigned(yyyymmdd / 100 % 100)),
                             std::chrono::day(unsigned(yyyymmdd % 100))};
    // ok() checks the day against its month and leap years: 20240229 is valid, 20230229 gives
    // kNoDay.
    if (yyyymmdd <= 0 || !ymd.ok())
        return kNoDay;
    return int(sys_days(ymd).time_since_epoch().count());
}

std::int32_t dateFromDay(int d)
{
    const year_month_day ymd{sys_days(days(d))};
    return int(ymd.year()) * 10000 + int(unsigned(ymd.month())) * 100 + int(unsigned(ymd.day()));
}

std::vector<int> parseHolidays(std::string_view text, std::vector<std::string>* errors)
{
    std::vector<int> days;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // find gives npos on a last line without a line break, so min takes the rest of the text.
        // simplified() also folds tabs and a trailing carriage return, so split(' ') yields no
        // empty fields.
        const QByteArray line = QByteArray(text.data(), qsizetype(std::min(end, text.size()))).simplified();
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        bool okFirst = false, okLast = false;
        // With fewer than three fields toInt is not called, the ok flags stay false and the line
        // is reported below.
        const int first = fields.size() >= 3 ? dayFromDate(fields[0].toInt(&okFirst)) : kNoDay;
        const int last = fields.size() >= 3 ? dayFromDate(fields[1].toInt(&okLast)) : kNoDay;
        // A closure is a holiday, never months long: a longer range is a typing error.
        if (!okFirst || !okLast || first == kNoDay || last == kNoDay || last < first || last - first > 14) {
            if (errors)
                errors->push_back("line " + std::to_string(lineNumber) + ": " + line.toStdString());
            continue;
        }
        for (int d = first; d <= last; ++d)
            days.push_back(d);
    }
    return days;
}

bool isHoliday(int d)
{
    return holidays().closed(d);
}

bool isTradingDay(int d)
{
    const weekday wd{sys_days(days(d))};
    return wd != Saturday && wd != Sunday && !isHoliday(d);
}

int tradingDayOnOrBefore(int d)
{
    // d must be a real day number: stepping down from kNoDay would overflow.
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
    // Bar 0 gives 931, bar 119 gives 1130 and bar 120, the first after lunch, gives 1301.
    const int end = barStartSeconds(bar) + 60;
    return std::int16_t(end / 3600 * 100 + end / 60 % 60);
}

int minuteIndexOfTime(std::int32_t hhmmss)
{
    // Seconds are dropped, so 9:30:59 still has index 0. 10:00 gives (10 - 9) * 60 + 0 - 30 = 30,
    // 13:01 gives 121 and 14:59 gives 239.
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
    // At 9:31:00 one bar is complete; from 11:30 to 13:00 the count stays at 120.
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
