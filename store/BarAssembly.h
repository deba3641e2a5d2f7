#pragma once
// K-line bar assembly: the data side of the K-line chart. Plain functions over the store's
// series: ex-rights adjustment, weekly and monthly merging, N-minute aggregation from a finer
// base period, today's bar from the ticks, and the two steps the chart runs before it draws:
// LoadBars (asks the server for missing history, never waits) and BuildChartBars (fills the
// chart series). The chart and the command-line client share them. User-interface thread (or
// the client's one thread); the store's series are used under their locks, released before any
// request is sent.

#include "protocol/MessageSender.h"
#include "protocol/Records.h"
#include "store/MarketStore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace store {

// Period commands of the K-line chart.
constexpr int kPeriodDay = 32858;
constexpr int kPeriodWeek = 32859;
constexpr int kPeriodMonth = 32860;
constexpr int kPeriod1Min = 32873;
constexpr int kPeriod5Min = 32874;
constexpr int kPeriod15Min = 32875;
constexpr int kPeriod30Min = 32876;
constexpr int kPeriod60Min = 32877;
// Adjustment commands.
constexpr int kAdjustForward = 33500;
constexpr int kAdjustBackward = 33501;
constexpr int kAdjustNone = 33502;

// Bars the daily caches hold beyond the chart's window, for the indicators' warm-up.
constexpr int kWarmUpBars = 200;

// Minutes of a minute period command (1, 5, 15, 30, 60), 0 for day, week and month.
int PeriodMinutes(int periodCommand);

// The minute index of a time HHMMSS: 9:30 and earlier 0, 11:30 to 13:00 120, 15:00 and later
// 240; -1 for an hour of 24 or more, a minute of 60 or more, or a negative time.
int MinuteIndexOfTime(int hhmmss);
// The time HHMMSS of a minute index: up to 120 from 9:30, above 120 from 13:01 at 121.
int TimeOfMinuteIndex(int index);

// What groups days into a week or a month, with its year so that the week spanning a new year
// stays one week and the same week or month a year apart stays apart: the date YYYYMMDD of the
// week's Monday, and YYYYMM.
std::int32_t WeekKey(std::int32_t date);
std::int32_t MonthKey(std::int32_t date);

// One price of a bar dated `date`, adjusted over the ex-rights events (stored order; kind 'I'
// ignored). kAdjustNone (or any other command) returns the price unchanged.
float AdjustPrice(float price, std::int32_t date, std::span<const protocol::ExRightsRecord> events,
                  int adjustCommand);
// Open, high, low and close of a bar.
void AdjustBar(protocol::DailyKLine& bar, std::span<const protocol::ExRightsRecord> events,
               int adjustCommand);

// Today's bar from the day's ticks: nothing without ticks.
std::optional<protocol::DailyKLine> TodayBar(std::span<const protocol::TickRecord> ticks,
                                             std::int32_t tradingDate);

// Daily bars (newest first) merged into weekly (kPeriodWeek) or monthly (kPeriodMonth) bars,
// each day adjusted first: a bar keeps its newest day's date and close, its oldest day's open,
// the extremes and the sums.
std::vector<protocol::DailyKLine> MergeDays(std::span<const protocol::DailyKLine> daysNewestFirst,
                                            int periodCommand,
                                            std::span<const protocol::ExRightsRecord> events,
                                            int adjustCommand);

// Today's bar into weekly or monthly bars (newest first): merged into bar 0 when both fall in
// the same week or month, else put before it as a new bar 0. True when merged.
bool MergeToday(std::vector<protocol::DailyKLine>& barsNewestFirst, const protocol::DailyKLine& today,
                int periodCommand);

// Base-period bars (newest first) grouped into N-minute bars (newest first): slots end at the
// minute indexes 240, 240 - N, ... of each date; a slot takes the following bars of its date not
// earlier than its start; empty slots are dropped.
std::vector<protocol::IntradayKLine>
AggregateMinutes(std::span<const protocol::IntradayKLine> baseNewestFirst, int minutes);

// The chart's window and cursor state that the assembly reads and moves.
struct KLineWindow
{
    std::uint8_t market = 0;
    std::int32_t code = 0;
    int periodCommand = kPeriodDay;
    int adjustCommand = kAdjustForward;
    int windowFirst = 0; // visible bars: windowFirst <= i < windowEnd, 0 the newest
    int windowEnd = 0;
    int crosshairBar = -1;
    int targetBar = -1;
    bool cursorPixelStale = false;
    // Bar replay: bars stamped (BarStamp) after this are neither loaded into the chart nor
    // counted, as if they had not happened yet; 0 shows every bar.
    std::int64_t lastShown = 0;
};

// A bar's place in time: YYYYMMDDHHMM, HHMM 0 for daily, weekly and monthly bars.
constexpr std::int64_t BarStamp(std::int32_t date, int hhmm = 0)
{
    return std::int64_t(date) * 10000 + hhmm;
}
std::int64_t BarStamp(const protocol::ChartBar& bar);

// The stamp of the oldest bar of the window's period later than `after`, among the bars the
// caches hold and today's bar from the ticks; 0 when there is none.
std::int64_t NextBarStamp(MarketStore& store, const KLineWindow& window, std::int64_t after);

// What one LoadBars call sent.
struct LoadResult
{
    bool daily = false;
    bool intraday = false;
    bool exRights = false;
    bool endedEarly = false; // the cache in question was complete or held enough bars
};

// Makes sure the caches hold enough history for the window: sends at most one daily, one
// intraday and one ex-rights request; derives weekly, monthly and N-minute caches on the way.
LoadResult LoadBars(MarketStore& store, protocol::MessageSender& sender, KLineWindow& window);

// Fills chartBars (emptied first) with the window's bars plus the daily warm-up, newest first,
// adjusted; moves the window to the crosshair's target. False, leaving chartBars empty, when the
// caches do not hold enough yet. refreshIndicators runs after a successful build.
bool BuildChartBars(MarketStore& store, KLineWindow& window, DataSeries<protocol::ChartBar>& chartBars,
                    const std::function<void()>& refreshIndicators = {});

} // namespace store
