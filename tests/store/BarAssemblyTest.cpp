/*
 * Checks how cached market data becomes the bars of a chart, first through the free functions and
 * then through a whole store. The plain tests feed hand-made bars and ex-rights events to the
 * minute index, price adjustment, merging and aggregation functions. The ChartTest cases fill a
 * MarketStore and then call LoadBars, which sends requests for what is lacking or derives a longer
 * period from a shorter one, and BuildChartBars, which fills the chart series and may move the
 * window. Daily and minute bars are given newest first, so index 0 is the latest. Series are
 * locked while they are filled or read, and the store's locks are released before either function
 * is called.
 */
#include "StoreTestSupport.h"

#include "protocol/MessageTypes.h"
#include "store/BarAssembly.h"

#include <QDate>
#include <QtEndian>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace protocol;
using namespace storetest;
using namespace store;

// Stands in for the connection: messages are kept in sending order instead of going out, so a test
// can check which requests were made, in what order and with what bytes.
struct CapturingSender final : MessageSender
{
    std::vector<QByteArray> sent;
    void SendMessageToServer(const QByteArray& message) override { sent.push_back(message); }
    std::vector<int> types() const
    {
        // Byte 4 of a message is its type. The cast to unsigned keeps types above 127 from turning
        // negative where char is signed.
        std::vector<int> t;
        for (const QByteArray& m : sent)
            t.push_back(std::uint8_t(m[4]));
        return t;
    }
};

// Reads a little-endian field at a byte offset from the start of the message, header included. The
// offset need not be aligned, but it is not checked, so the message must hold at least offset + 4
// bytes.
std::int32_t I32(const QByteArray& m, int offset)
{
    return qFromLittleEndian<std::int32_t>(m.constData() + offset);
}

// Gives the yyyymmdd form that the bars use: 10 January 2024 becomes 20240110.
std::int32_t Packed(const QDate& d)
{
    return d.year() * 10000 + d.month() * 100 + d.day();
}

// Trading days (Monday to Friday) counting back from `newest`, newest first.
std::vector<DailyKLine> Days(QDate newest, int n)
{
    std::vector<DailyKLine> out;
    // Closes run 10, 11, ... 16 and start again, so neighbouring bars can be told apart: with 10
    // January 2024 as the newest, 8 January is the third bar and closes at 12. Only weekends are
    // skipped; a public holiday such as 1 January counts as a trading day here.
    for (QDate d = newest; int(out.size()) < n; d = d.addDays(-1))
        if (d.dayOfWeek() <= 5)
            out.push_back(Day(Packed(d), float(10 + out.size() % 7)));
    return out;
}

void Store(DailySeries& s, const std::vector<DailyKLine>& bars, bool complete)
{
    std::lock_guard lock(s);
    // The last index is inclusive, hence the size less one. The bars and the complete flag are set
    // under one lock.
    s.FillRange(bars.data(), 0, std::int32_t(bars.size()) - 1);
    s.setComplete(complete ? 1 : 0);
}

// Amounts are per ten shares: a dividend of 10 takes 1 off each share, and a bonus of 10 doubles
// the share count, which halves the price. Fields not named here stay zero.
ExRightsRecord Event(std::int32_t date, float dividendPer10, float bonusPer10 = 0, char kind = 'A')
{
    ExRightsRecord r{};
    r.date = date;
    r.kind = kind;
    r.dividend = dividendPer10;
    r.bonusShares = bonusPer10;
    return r;
}

TEST(BarAssembly, MinuteIndexAndItsInverse)
{
    struct Case
    {
        int time, index;
    };
    // Times are hhmmss and the trading day has indexes 0 to 240. The afternoon goes on from the
    // morning's 120, so 14:59 is 120 + 119 = 239. Times before the open or after the close clamp
    // to the ends and the noon break stays at 120, while hour 24 and minute 60 are no times at all
    // and give -1.
    for (const Case c : {Case{92500, 0}, Case{93000, 0}, Case{93100, 1}, Case{112900, 119}, Case{113000, 120},
                         Case{120000, 120}, Case{130000, 120}, Case{130100, 121}, Case{145900, 239},
                         Case{150000, 240}, Case{160000, 240}, Case{240000, -1}, Case{96000, -1}})
        EXPECT_EQ(MinuteIndexOfTime(c.time), c.index) << c.time;
    // Index 120 stands for both 11:30 and 13:00, and the inverse picks 11:30. Index -1 is not
    // rejected but gives the minute before the open.
    for (const Case c :
         {Case{93000, 0}, Case{113000, 120}, Case{130100, 121}, Case{150000, 240}, Case{92900, -1}})
        EXPECT_EQ(TimeOfMinuteIndex(c.index), c.time) << c.index;
}

TEST(BarAssembly, AdjustmentFormulas)
{
    // Steps do not commute, so the order of events matters: backward on 25 January is 10 * 2 + 1 =
    // 21, while the dividend first would give 22. The 'I' event would take 5 off each share if it
    // were counted.
    const std::vector<ExRightsRecord> events = {Event(20240110, 10), Event(20240120, 0, 10),
                                                Event(20240115, 50, 0, 'I')};
    // Forward: a bar before both events: (10 - 1) / 1 = 9, then (9 - 0) / 2 = 4.5.
    EXPECT_FLOAT_EQ(AdjustPrice(10, 20240105, events, kAdjustForward), 4.5f);
    // Forward adjustment applies only events later than the bar. A bar on the event's own day
    // already trades at the new price and keeps its 10.
    EXPECT_FLOAT_EQ(AdjustPrice(10, 20240120, events, kAdjustForward), 10.0f) << "after the last event";
    // Between the two events only the bonus is still ahead: 10 / 2 = 5.
    EXPECT_FLOAT_EQ(AdjustPrice(10, 20240112, events, kAdjustForward), 5.0f);
    // Backward: from the last event to the first, those on or before the bar: 10 * 2 = 20, + 1 = 21.
    EXPECT_FLOAT_EQ(AdjustPrice(10, 20240125, events, kAdjustBackward), 21.0f);
    EXPECT_FLOAT_EQ(AdjustPrice(10, 20240109, events, kAdjustBackward), 10.0f) << "before the first event";
    EXPECT_FLOAT_EQ(AdjustPrice(10, 20240110, events, kAdjustBackward), 11.0f) << "on the event's day";
    EXPECT_FLOAT_EQ(AdjustPrice(10, 20240105, events, kAdjustNone), 10.0f);
    const std::vector<ExRightsRecord> ignored = {Event(20240115, 50, 0, 'I')};
    EXPECT_FLOAT_EQ(AdjustPrice(10, 20240101, ignored, kAdjustForward), 10.0f) << "kind 'I' changes nothing";
}

TEST(BarAssembly, TodayJoinsTheWeekOrStartsANewOne)
{
    DailyKLine today = Day(20240108, 12);                // a Monday
    std::vector<DailyKLine> weeks = {Day(20240105, 10)}; // the Friday before
    // False means that today's bar was put in front as a new one; true means that it was merged
    // into the newest bar.
    EXPECT_FALSE(MergeToday(weeks, today, kPeriodWeek));
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_EQ(weeks[0].date, 20240108);

    today = Day(20240110, 12); // a Wednesday
    weeks = {Day(20240108, 10)};
    // Raised above today's high, so the check below shows that merging keeps the larger of the
    // two.
    weeks[0].high = 20;
    EXPECT_TRUE(MergeToday(weeks, today, kPeriodWeek));
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].date, 20240110);
    EXPECT_EQ(V(weeks[0].close), 12.0f);
    EXPECT_EQ(V(weeks[0].open), 9.0f) << "the open is kept";
    EXPECT_EQ(V(weeks[0].high), 20.0f);
    EXPECT_EQ(V(weeks[0].volume), 2000);
}

TEST(BarAssembly, DaysMergeIntoWeeksAndMonths)
{
    // Wed 3 Jan to Tue 9 Jan 2024, newest first: two weeks, one month.
    std::vector<DailyKLine> days;
    // The close is the day of the month, and the expected values follow from Day's open of one
    // less, high of one more, low of two less and volume of 1000. The week of 3 to 5 January thus
    // opens at 2, peaks at 6, bottoms at 1 and has a volume of 3000.
    for (std::int32_t d : {20240109, 20240108, 20240105, 20240104, 20240103})
        days.push_back(Day(d, float(d % 100)));
    const std::vector<DailyKLine> weeks = MergeDays(days, kPeriodWeek, {}, kAdjustNone);
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_EQ(weeks[0].date, 20240109);
    EXPECT_EQ(V(weeks[0].close), 9.0f);
    EXPECT_EQ(V(weeks[0].open), 7.0f) << "Monday's open";
    EXPECT_EQ(V(weeks[1].date), 20240105);
    EXPECT_EQ(V(weeks[1].open), 2.0f);
    EXPECT_EQ(V(weeks[1].high), 6.0f);
    EXPECT_EQ(V(weeks[1].low), 1.0f);
    EXPECT_EQ(V(weeks[1].volume), 3000);
    EXPECT_EQ(MergeDays(days, kPeriodMonth, {}, kAdjustNone).size(), 1u);

    // Each day is adjusted before it is merged: a dividend of 1 a share on 8 January lowers the
    // days before it.
    const std::vector<ExRightsRecord> events = {Event(20240108, 10)};
    const std::vector<DailyKLine> adjusted = MergeDays(days, kPeriodWeek, events, kAdjustForward);
    // Both days of this week are on or after the event, so nothing is taken off. The week before
    // closes at 5 - 1 = 4.
    EXPECT_EQ(V(adjusted[0].close), 9.0f);
    EXPECT_EQ(V(adjusted[1].close), 4.0f);
}

// Weeks and months are keyed with their year: the week of 30 December 2024 spans the new year
// and stays one week; weeks and months with the same number a year apart (a long suspension)
// stay apart.
TEST(BarAssembly, WeeksAndMonthsKeepTheirYear)
{
    struct KeyCase
    {
        std::int32_t date;
        std::int32_t week;
        std::int32_t month;
    };
    // A week's key is the date of its Monday and a month's key is yyyymm. Sunday 5 January 2025
    // still belongs to the Monday of 30 December 2024, while its month key is already 202501.
    const KeyCase keys[] = {
        {20241230, 20241230, 202412}, {20241231, 20241230, 202412}, {20250103, 20241230, 202501},
        {20250105, 20241230, 202501}, {20250106, 20250106, 202501}, {20240108, 20240108, 202401},
        {20210101, 20201228, 202101}, {20240229, 20240226, 202402},
    };
    for (const KeyCase& c : keys) {
        EXPECT_EQ(WeekKey(c.date), c.week) << c.date;
        EXPECT_EQ(MonthKey(c.date), c.month) << c.date;
    }

    // Mon 30 Dec 2024 to Fri 3 Jan 2025 without the New Year's Day: one weekly bar.
    std::vector<DailyKLine> days;
    // Closes are 3, 2, 31 and 30, so the week's open of 29 can only come from Monday 30 December.
    for (std::int32_t d : {20250103, 20250102, 20241231, 20241230})
        days.push_back(Day(d, float(d % 100)));
    std::vector<DailyKLine> weeks = MergeDays(days, kPeriodWeek, {}, kAdjustNone);
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].date, 20250103);
    EXPECT_EQ(V(weeks[0].open), 29.0f) << "Monday's open";
    EXPECT_EQ(V(weeks[0].volume), 4000);
    EXPECT_EQ(MergeDays(days, kPeriodMonth, {}, kAdjustNone).size(), 2u);

    // A suspension from 8 January 2024 to 6 January 2025: the weeks and months have the same
    // numbers but are a year apart.
    const std::vector<DailyKLine> apart = {Day(20250106, 12), Day(20240108, 10)};
    EXPECT_EQ(MergeDays(apart, kPeriodWeek, {}, kAdjustNone).size(), 2u);
    EXPECT_EQ(MergeDays(apart, kPeriodMonth, {}, kAdjustNone).size(), 2u);

    // Today's bar: joins the week begun in the old year, not the one of a year before.
    struct TodayCase
    {
        std::int32_t today;
        std::int32_t newest;
        int period;
        bool merged;
    };
    // The pair 2 January 2025 and 31 December 2024 appears twice: it shares a week but not a
    // month, so only the period decides the outcome.
    const TodayCase today[] = {
        {20250102, 20241231, kPeriodWeek, true},  {20250106, 20240108, kPeriodWeek, false},
        {20250106, 20250103, kPeriodWeek, false}, {20250115, 20240131, kPeriodMonth, false},
        {20250131, 20250102, kPeriodMonth, true}, {20250102, 20241231, kPeriodMonth, false},
    };
    for (const TodayCase& c : today) {
        weeks = {Day(c.newest, 10)};
        EXPECT_EQ(MergeToday(weeks, Day(c.today, 12), c.period), c.merged) << c.today << " " << c.newest;
        EXPECT_EQ(weeks.size(), c.merged ? 1u : 2u);
        // Holds in both cases: a merged bar takes over today's date, and a new bar goes to the
        // front.
        EXPECT_EQ(weeks[0].date, c.today);
    }
}

TEST(BarAssembly, FiveMinuteSlotsFromOneMinuteBars)
{
    std::vector<IntradayKLine> ones;
    // Counts down in hhmm form, so 1499 to 1460, which are no clock times, must be skipped. That
    // leaves eleven bars, 15:00 to 14:50, each closing at its minute.
    for (int t = 1500; t >= 1450; --t)
        if (t % 100 < 60)
            ones.push_back(Minute(20240105, std::int16_t(t), float(t % 100)));
    ones.push_back(Minute(20240104, 1500, 99));
    const std::vector<IntradayKLine> fives = AggregateMinutes(ones, 5);
    ASSERT_EQ(fives.size(), 3u);
    EXPECT_EQ(fives[0].time, 1500);
    EXPECT_EQ(V(fives[0].volume), 60) << "15:00 back to 14:55: six bars";
    EXPECT_EQ(V(fives[0].close), 0.0f) << "the close of 15:00";
    EXPECT_EQ(V(fives[0].open), 55.0f) << "the open of 14:55";
    EXPECT_EQ(fives[1].time, 1455);
    EXPECT_EQ(V(fives[1].volume), 50) << "14:54 to 14:50";
    EXPECT_EQ(V(fives[1].close), 54.0f);
    EXPECT_EQ(fives[2].date, 20240104) << "another date restarts at 15:00";
    EXPECT_EQ(fives[2].time, 1500);
}

TEST(BarAssembly, SlotsWithoutBarsAreDropped)
{
    // A morning bar only: the walk passes the empty afternoon slots and the noon break.
    const std::vector<IntradayKLine> ones = {Minute(20240105, 1025, 1)};
    const std::vector<IntradayKLine> thirty = AggregateMinutes(ones, 30);
    ASSERT_EQ(thirty.size(), 1u);
    // The slot is stamped with its end, not with the time of the bar inside it.
    EXPECT_EQ(thirty[0].time, 1030);
}

// Each test gets a fresh fixture, so caches start empty and changes to the window, including those
// BuildChartBars makes, do not reach the next test.
class ChartTest : public ::testing::Test
{
protected:
    MarketStore store;
    CapturingSender sender;
    DataSeries<ChartBar> chart;
    KLineWindow w{0, 600000, kPeriodDay, kAdjustNone, 0, 142};
};

TEST_F(ChartTest, ShortIncompleteDailyCacheShowsNothingAndAsksForTheNewestPage)
{
    store.area().setTradingDate(20240110);
    Store(store.Daily(0, 600000), Days(QDate(2024, 1, 10), 150), false);
    // The cache has 150 bars and is not marked complete, so it is refused although it holds more
    // than the window's 142. The same bars are accepted below once the flag is set.
    EXPECT_FALSE(BuildChartBars(store, w, chart));
    {
        std::lock_guard lock(chart);
        EXPECT_EQ(chart.Count(), 0);
    }
    const LoadResult r = LoadBars(store, sender, w);
    EXPECT_TRUE(r.daily);
    EXPECT_TRUE(r.exRights);
    ASSERT_EQ(sender.types(), (std::vector<int>{MSG_DAILY_KLINE, MSG_EXRIGHTS}));
    EXPECT_EQ(I32(sender.sent[0], 13), 20240110) << "fewer than 200 bars: the page ending today";

    {
        std::lock_guard lock(store.Daily(0, 600000));
        store.Daily(0, 600000).setComplete(1);
    }
    EXPECT_TRUE(BuildChartBars(store, w, chart));
    std::lock_guard lock(chart);
    EXPECT_EQ(chart.Count(), 150);
    EXPECT_EQ(V(chart.At(0)->intraday), 0);
    sender.sent.clear();
    // With the daily cache complete the load stops early, and no ex-rights request goes out
    // either, though no such data was stored.
    EXPECT_TRUE(LoadBars(store, sender, w).endedEarly);
    EXPECT_TRUE(sender.sent.empty()) << "a complete cache is never asked again";
}

TEST_F(ChartTest, NextPageEndsAtTheOldestCachedBar)
{
    // One bar more than the 200 below which the newest page is asked for again, so the request now
    // goes further back in time.
    const std::vector<DailyKLine> days = Days(QDate(2024, 1, 10), 201);
    Store(store.Daily(0, 600000), days, false);
    LoadBars(store, sender, w);
    ASSERT_FALSE(sender.sent.empty());
    EXPECT_EQ(I32(sender.sent[0], 13), days.back().date);
}

TEST_F(ChartTest, TodaysBarFromTicksAndAdjustment)
{
    store.area().setTradingDate(20240111);
    Store(store.Daily(0, 600000), Days(QDate(2024, 1, 10), 5), true);
    {
        // Ticks run oldest first, unlike the bars. Today opens at the first price, 11, closes at
        // the last, 12, ranges from 9 to 13, and has a volume of 1 + 2 + 3 + 4 = 10.
        const std::vector<TickRecord> ticks = {{93000, 'B', 11, 1100, 1},
                                               {100000, 'S', 13, 1300, 2},
                                               {140000, 'B', 9, 900, 3},
                                               {145900, 'B', 12, 1200, 4}};
        TickSeries& t = store.Ticks(0, 600000);
        std::lock_guard lock(t);
        t.FillRange(ticks.data(), 0, 3);
    }
    {
        ExRightsSeries& e = store.ExRights(0, 600000);
        const ExRightsRecord ev = Event(20240109, 10);
        std::lock_guard lock(e);
        e.FillRange(&ev, 0, 0);
    }
    w.adjustCommand = kAdjustForward;
    ASSERT_TRUE(BuildChartBars(store, w, chart));
    std::lock_guard lock(chart);
    // Five cached days plus today's bar, which is added because the trading date is later than the
    // newest cached day.
    ASSERT_EQ(chart.Count(), 6);
    const DailyKLine today = chart.At(0)->kline;
    EXPECT_EQ(today.date, 20240111);
    EXPECT_EQ(V(today.open), 11.0f);
    EXPECT_EQ(V(today.high), 13.0f);
    EXPECT_EQ(V(today.low), 9.0f);
    EXPECT_EQ(V(today.close), 12.0f);
    EXPECT_EQ(V(today.volume), 10);
    EXPECT_EQ(V(chart.At(2)->kline.close), 11.0f) << "10 January: after the event, unchanged";
    EXPECT_EQ(V(chart.At(3)->kline.close), 12.0f - 1.0f) << "8 January: less the dividend";
}

TEST_F(ChartTest, WindowShiftsToAnOlderTarget)
{
    Store(store.Daily(0, 600000), Days(QDate(2024, 1, 10), 400), true);
    w.windowEnd = 50;
    w.crosshairBar = 10;
    w.targetBar = 52; // three bars older than the oldest visible one (49)
    ASSERT_TRUE(BuildChartBars(store, w, chart));
    // The window keeps its width of 50 and moves just far enough for bar 52 to become the oldest
    // visible one. The end is exclusive, so it is 52 + 1 = 53 and the first is 53 - 50 = 3.
    EXPECT_EQ(w.windowFirst, 3);
    EXPECT_EQ(w.windowEnd, 53);
    EXPECT_EQ(w.crosshairBar, 52);
    EXPECT_TRUE(w.cursorPixelStale);

    w.targetBar = 0; // newer: it becomes the newest visible bar
    ASSERT_TRUE(BuildChartBars(store, w, chart));
    EXPECT_EQ(w.windowFirst, 0);
    EXPECT_EQ(w.windowEnd, 50);
}

TEST_F(ChartTest, WeeklyCacheIsMergedFromDaysAndInheritsComplete)
{
    w.periodCommand = kPeriodWeek;
    w.windowEnd = 3;
    // Fifteen weekdays back from Friday 12 January are exactly three full weeks, hence three
    // weekly bars. The merging is done by LoadBars, before any chart is built.
    Store(store.Daily(0, 600000), Days(QDate(2024, 1, 12), 15), true);
    EXPECT_TRUE(LoadBars(store, sender, w).endedEarly);
    {
        std::lock_guard lock(store.Weekly(0, 600000));
        EXPECT_EQ(store.Weekly(0, 600000).Count(), 3);
        EXPECT_EQ(store.Weekly(0, 600000).complete(), 1);
    }
    ASSERT_TRUE(BuildChartBars(store, w, chart));
    std::lock_guard lock(chart);
    EXPECT_EQ(chart.Count(), 3) << "no warm-up bars for weeks";
}

TEST_F(ChartTest, MinuteBarsAggregatedFromTheBasePeriod)
{
    w.periodCommand = kPeriod15Min;
    w.windowEnd = 2;
    store.area().setTradingDate(20240105);
    {
        IntradayEntry& e = store.Intraday(0, 600000);
        std::lock_guard lock(e);
        // Tells the 15-minute series to be derived from the 5-minute one. As that one is complete,
        // no request is needed, and the 15-minute series becomes complete as well.
        e.Period(15).setBasePeriod(5);
        std::vector<IntradayKLine> fives;
        // Eight 5-minute bars from 15:00 back to 14:25, enough for the two 15-minute slots that
        // the window shows.
        for (int m = 240; m > 200; m -= 5)
            fives.push_back(Minute(20240105, std::int16_t(TimeOfMinuteIndex(m) / 100), float(m)));
        e.Period(5).FillRange(fives.data(), 0, std::int32_t(fives.size()) - 1);
        e.Period(5).setComplete(1);
    }
    EXPECT_TRUE(LoadBars(store, sender, w).endedEarly);
    EXPECT_TRUE(sender.sent.empty());
    {
        IntradayEntry& e = store.Intraday(0, 600000);
        std::lock_guard lock(e);
        EXPECT_EQ(e.Period(15).complete(), 1);
        ASSERT_GE(e.Period(15).Count(), 2);
        EXPECT_EQ(e.Period(15).At(0)->time, 1500);
        EXPECT_EQ(e.Period(15).At(1)->time, 1445);
    }
    ASSERT_TRUE(BuildChartBars(store, w, chart));
    std::lock_guard lock(chart);
    EXPECT_EQ(chart.Count(), 2);
    EXPECT_EQ(V(chart.At(0)->intraday), 1);
    EXPECT_EQ(V(chart.At(0)->time), 1500);
}

TEST_F(ChartTest, MinuteRequestCoversThreeOlderTradingDays)
{
    w.periodCommand = kPeriod5Min;
    w.windowEnd = 100;
    // The daily bars serve as the trading calendar for the request: bars 0 to 3 are 10, 9, 8 and 5
    // January, so stepping back three bars passes over the weekend.
    Store(store.Daily(0, 600000), Days(QDate(2024, 1, 10), 10), false);
    LoadBars(store, sender, w);
    ASSERT_FALSE(sender.sent.empty());
    const QByteArray& m = sender.sent[0];
    EXPECT_EQ(std::uint8_t(m[4]), MSG_INTRADAY_KLINE);
    EXPECT_EQ(std::uint8_t(m[6]), 5);
    EXPECT_EQ(I32(m, 12), 20240105) << "first date: daily bar 3";
    EXPECT_EQ(I32(m, 16), 20240110) << "last date: daily bar 0";
}

} // namespace
