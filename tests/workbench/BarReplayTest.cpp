// Bar replay on the K-line chart offscreen, on hand-built daily and 5-minute bars: the chart in
// replay shows exactly what a chart given only the bars up to the replay bar shows (bars,
// indicator values, pixels), steps and plays through the hidden bars, keeps bars that arrive
// meanwhile hidden, and shows every bar again when replay ends.

#include "tests/charts/KLineTestSupport.h"

#include "protocol/MessageTypes.h"
#include "tests/support/TestSupport.h"
#include "ui/workbench/BarReplay.h"
#include "ui/workbench/DrawingTools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstring>

#include <gtest/gtest.h>

using namespace klinetest;
using namespace workbench;

namespace {

// Newest date of the generated bars. It is a Tuesday, so the 16th and 17th added by later tests
// are weekdays too.
const QDate kNewest(2026, 12, 15);
constexpr int kMacdTab = 2;

settings::CColorScheme& classic()
{
    static settings::CColorScheme scheme;
    // Both statics are set up on the first call, and the charts share the one scheme. The check
    // after them runs on every call, so a scheme that failed to load fails each test that uses it,
    // not just the first.
    static const bool loaded = !scheme.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty();
    EXPECT_TRUE(loaded);
    return scheme;
}

std::vector<protocol::IntradayKLine> fiveMinuteBars(int days, std::uint32_t seed = 3)
{
    std::vector<protocol::IntradayKLine> bars; // newest first
    const std::vector<std::int32_t> dates = tradingDays(kNewest, days);
    // Prices are borrowed from a daily walk, one daily bar for each 5-minute bar; the dates of
    // that walk are not used. A day has 240 / 5 = 48 bars, so 5 days need 240.
    const std::vector<protocol::DailyKLine> prices = walk(kNewest, days * 48, seed);
    std::size_t k = 0;
    // Days and the minutes within a day both run from newest to oldest, while k goes on counting
    // across days. Index 0 is the newest day's close (m = 240), 47 its first bar (m = 5) and 48
    // the close of the day before.
    for (const std::int32_t date : dates)
        for (int m = 240; m > 0; m -= 5, ++k) {
            protocol::IntradayKLine bar{};
            bar.date = date;
            // Dividing by 100 drops the seconds: m = 5 gives 935.
            bar.time = std::int16_t(store::TimeOfMinuteIndex(m) / 100);
            bar.open = prices[k].open;
            bar.high = prices[k].high;
            bar.low = prices[k].low;
            bar.close = prices[k].close;
            bar.volume = prices[k].volume;
            bar.amount = prices[k].amount;
            bars.push_back(bar);
        }
    return bars;
}

void putMinutes(store::MarketStore& store, const std::vector<protocol::IntradayKLine>& bars)
{
    store::IntradayEntry& entry = store.Intraday(kMarket, kCode);
    // Held until the function returns, so the series is not seen half filled.
    std::lock_guard lock(entry);
    store::IntradaySeries& series = entry.Period(5);
    // Cleared first, because a second call has to replace the bars and not add to them.
    series.Clear();
    // The last argument is the index of the last bar, not a count: 240 bars fill 0 to 239.
    series.FillRange(bars.data(), 0, std::int32_t(bars.size()) - 1);
    series.setComplete(1);
}

// The K-line set of the chart tests with the replay's keys wired as the quotation host does.
struct ReplayFixture
{
    // The replay is given the chart inside f, so f has to be declared before it. secondMs is the
    // length of one second of play; tests shorten it to play faster. The key filter keeps a
    // pointer to this object, which therefore must not be copied or moved.
    explicit ReplayFixture(int secondMs = 1000) : f(1000, 600, &classic()), replay(f.canvas.chart, secondMs)
    {
        f.canvas.chart.SetKeyFilter([this](int key) { return replay.OnKey(key); });
        // ExpectSameChart compares the MACD lines too, so that tab is selected from the start.
        f.canvas.index.Select(kMacdTab);
    }
    ui::CKLineWnd& chart() { return f.canvas.chart; }
    // The newest bar shown.
    std::int64_t newestShown()
    {
        // Painting comes first because the chart's bars catch up with a step or a change in the
        // store when it is painted. An empty chart gives 0, which matches no bar.
        f.paint();
        return chart().bars().empty() ? 0 : store::BarStamp(chart().bars().front());
    }

    ChartFixture f;
    CBarReplay replay;
};

std::int64_t stampOf(const protocol::DailyKLine& bar)
{
    return store::BarStamp(bar.date);
}

std::int64_t stampOf(const protocol::IntradayKLine& bar)
{
    return store::BarStamp(bar.date, bar.time);
}

// What the two charts show below their title lines (the replay's title says "复盘"), their bars
// and the values of the overlay, volume and MACD lines must be the same.
void ExpectSameChart(ReplayFixture& replayed, ReplayFixture& given, const std::string& what)
{
    // Both charts are painted before anything is compared, so that bars, window and indicator
    // values belong to the same state as the pixels.
    const QImage a = replayed.f.paint();
    const QImage b = given.f.paint();
    ASSERT_EQ(a.size(), b.size()) << what;
    int differing = 0;
    // Starts at row 25 to leave out the title line, which differs by design.
    for (int y = 25; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    EXPECT_EQ(differing, 0) << what;

    const auto x = replayed.chart().bars(), y = given.chart().bars();
    ASSERT_EQ(x.size(), y.size()) << what;
    ASSERT_FALSE(x.empty()) << what;
    // Compared byte for byte, so even a price that differs in its last bit is caught.
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size_bytes()), 0) << what;
    EXPECT_EQ(replayed.chart().windowFirst(), given.chart().windowFirst()) << what;
    EXPECT_EQ(replayed.chart().windowEnd(), given.chart().windowEnd()) << what;

    for (const char* name : {"MA", "VOLMA", "MACD"}) {
        // Each fixture has a store of its own, so the two definitions hold values calculated
        // separately.
        const analysis::IndicatorDef* p =
            replayed.f.store.area().klineIndicators.Get(QString::fromLatin1(name));
        const analysis::IndicatorDef* q = given.f.store.area().klineIndicators.Get(QString::fromLatin1(name));
        ASSERT_TRUE(p && q) << what << name;
        ASSERT_EQ(p->lines.size(), q->lines.size()) << what << name;
        ASSERT_FALSE(p->lines.empty()) << what << name;
        for (std::size_t k = 0; k < p->lines.size(); ++k) {
            // One value for each bar shown: nothing may be left over from the hidden bars.
            EXPECT_EQ(p->lines[k].values.size(), x.size()) << what << name;
            EXPECT_EQ(p->lines[k].values, q->lines[k].values) << what << name << " line " << k;
        }
    }
}

TEST(BarReplay, ShowsWhatAChartGivenOnlyTheBarsUpToTheReplayBarShows)
{
    const std::vector<protocol::DailyKLine> days = walk(kNewest, 400, 17);
    // The newest bar, one in the window, one whose warm-up runs out of history, the oldest the
    // chart holds (-1).
    for (int start : {0, 37, 260, -1}) {
        ReplayFixture replayed;
        putDaily(replayed.f.store, days, true);
        replayed.f.paint();
        // The index of the oldest bar held. The window's first index is added because bars()
        // counts from there: from 0 with 120 bars it would be 119.
        if (start < 0)
            start = replayed.chart().windowFirst() + int(replayed.chart().bars().size()) - 1;
        const std::string what = "start " + std::to_string(start);
        ASSERT_TRUE(replayed.replay.Begin(start)) << what;
        EXPECT_TRUE(replayed.replay.active());
        EXPECT_EQ(replayed.newestShown(), stampOf(days[std::size_t(start)])) << what;

        ReplayFixture given;
        // Bars are newest first, so leaving out the first ones removes what lies after the replay
        // bar. For start 37 the second chart gets 363 of the 400 days, beginning with days[37].
        putDaily(given.f.store, std::vector(days.begin() + start, days.end()), true);
        ExpectSameChart(replayed, given, what);
    }
}

TEST(BarReplay, WeeklyBarsShowWhatTheDaysUpToTheReplayWeekGive)
{
    const std::vector<protocol::DailyKLine> days = walk(kNewest, 900, 23);
    // Both charts are switched in the same way before their store is filled, so they differ in the
    // days they are given and in nothing else.
    const auto weekly = [](ReplayFixture& r) {
        r.chart().SetPeriod(store::kPeriodWeek);
        r.chart().Reload();
    };
    ReplayFixture replayed;
    weekly(replayed);
    putDaily(replayed.f.store, days, true);
    replayed.f.paint();
    ASSERT_TRUE(replayed.replay.Begin(12));
    // Has to be read before the next paint. Until then bars() still starts at the newest week and
    // index 12 is the replay week; afterwards the same index would be twelve weeks older.
    const std::int32_t weekEnd =
        replayed.chart().bars().empty() ? 0 : int(replayed.chart().bars()[12].kline.date);
    EXPECT_EQ(replayed.newestShown(), store::BarStamp(weekEnd));

    ReplayFixture given;
    weekly(given);
    auto from = days.begin();
    // Drops the days after the replay week, so the second chart builds its newest week from that
    // week's days and older ones.
    while (from != days.end() && int(from->date) > weekEnd)
        ++from;
    putDaily(given.f.store, std::vector(from, days.end()), true);
    ExpectSameChart(replayed, given, "weekly");
    ASSERT_TRUE(replayed.replay.Step());
    EXPECT_GT(replayed.newestShown(), store::BarStamp(weekEnd));
}

TEST(BarReplay, HistoryIsAskedForBeyondTheHiddenBars)
{
    ReplayFixture r;
    putDaily(r.f.store, walk(kNewest, 400), false); // more history on the server
    r.f.paint();
    const auto dailyRequests = [&] { return r.f.sender.ofType(protocol::MSG_DAILY_KLINE).size(); };
    // The starting point for the check below: without replay the 400 bars are enough and nothing
    // is requested.
    ASSERT_EQ(dailyRequests(), 0u); // the window and its warm-up are held
    // Hides the 150 newest bars and leaves 250. The window and its warm-up now reach past the
    // oldest bar held, so the chart has to ask for older ones.
    ASSERT_TRUE(r.replay.Begin(150));
    r.f.paint();
    EXPECT_EQ(dailyRequests(), 1u);
}

TEST(BarReplay, StartsOnlyAtABarTheChartHolds)
{
    ReplayFixture r;
    putDaily(r.f.store, walk(kNewest, 100), true);
    r.f.paint();
    // 100 bars have the indexes 0 to 99, so -1 and 100 lie just outside at either end.
    EXPECT_FALSE(r.replay.Begin(-1));
    EXPECT_FALSE(r.replay.Begin(100));
    EXPECT_FALSE(r.replay.active());
    // Without a replay, stepping and playing have no effect: the speed stays 0 and the newest bar
    // stays in view.
    r.replay.Step(); // nothing to step
    r.replay.Play(5);
    EXPECT_EQ(r.replay.speed(), 0);
    // The walk gives the same bars for the same arguments, so calling it again yields the expected
    // ones.
    EXPECT_EQ(r.newestShown(), stampOf(walk(kNewest, 100).front()));
}

TEST(BarReplay, StepsByKeyKeepsTheCrosshairOnItsBarAndEscShowsEveryBar)
{
    const std::vector<protocol::DailyKLine> days = walk(kNewest, 300);
    ReplayFixture r;
    putDaily(r.f.store, days, true);
    r.f.paint();
    ui::ChartCursor& cursor = r.f.canvas.cursor;
    for (int i = 0; i <= 6; ++i)
        r.f.key(ui::VK_LEFT); // the crosshair on the newest bar, then six older
    ASSERT_EQ(cursor.index, 6);
    ASSERT_TRUE(r.replay.Begin(cursor.index));
    EXPECT_EQ(cursor.index, 0); // on the replay bar, now the newest shown
    EXPECT_EQ(r.newestShown(), stampOf(days[6]));

    // In replay this key shows the next hidden bar. The filter sees keys before the chart does and
    // leaves the left arrow to it.
    r.f.key(ui::VK_RIGHT);
    EXPECT_EQ(r.newestShown(), stampOf(days[5]));
    EXPECT_EQ(cursor.index, 0); // it follows the newest bar
    r.f.key(ui::VK_LEFT);       // ← still moves the crosshair
    ASSERT_EQ(cursor.index, 1);
    // While nothing is playing, the space bar steps by one bar; during play it stops instead, as
    // the speed test shows.
    r.f.key(ui::VK_SPACE);
    EXPECT_EQ(r.newestShown(), stampOf(days[4]));
    EXPECT_EQ(cursor.index, 2); // the same bar, one further from the newest
    EXPECT_EQ(int(r.chart().bars()[std::size_t(cursor.index)].kline.date), int(days[6].date));

    for (int i = 3; i >= 0; --i) {
        ASSERT_TRUE(r.replay.Step());
        EXPECT_EQ(r.newestShown(), stampOf(days[std::size_t(i)]));
    }
    // Reaching the newest bar does not end the replay; Esc or End() does.
    EXPECT_FALSE(r.replay.Step()); // the newest bar is shown
    EXPECT_TRUE(r.replay.active());

    // Leaving removes the limit, hides the crosshair and brings the window back to the newest bar.
    r.f.key(ui::VK_ESCAPE);
    EXPECT_FALSE(r.replay.active());
    EXPECT_EQ(r.chart().replayLimit(), 0);
    EXPECT_EQ(cursor.shown, ui::kCursorHidden);
    EXPECT_EQ(r.newestShown(), stampOf(days[0]));
    EXPECT_EQ(r.chart().windowFirst(), 0);
    // Out of replay the keys are the chart's again: → shows the crosshair.
    r.f.key(ui::VK_RIGHT);
    EXPECT_NE(cursor.shown, ui::kCursorHidden);
}

TEST(BarReplay, SpeedsAndTheirKeys)
{
    ReplayFixture r(1000);
    putDaily(r.f.store, walk(kNewest, 100), true);
    r.f.paint();
    ASSERT_TRUE(r.replay.Begin(50));
    // The rows depend on their order, each starting from the speed the row before left. Plus
    // climbs through 1, 2, 5 and 10 and stays at 10; minus goes back down to 0 and stays there.
    // The interval is the second divided by the speed, 1000 / 5 = 200. Where the speed is 0 the
    // interval is not checked, and -1 just fills the place.
    const struct
    {
        int key;
        int speed;
        int intervalMs;
    } steps[] = {{ui::VK_OEM_PLUS, 1, 1000}, {ui::VK_ADD, 2, 500},        {ui::VK_OEM_PLUS, 5, 200},
                 {ui::VK_OEM_PLUS, 10, 100}, {ui::VK_OEM_PLUS, 10, 100},  {ui::VK_OEM_MINUS, 5, 200},
                 {ui::VK_SUBTRACT, 2, 500},  {ui::VK_OEM_MINUS, 1, 1000}, {ui::VK_OEM_MINUS, 0, -1},
                 {ui::VK_OEM_MINUS, 0, -1},  {ui::VK_OEM_PLUS, 1, 1000},  {ui::VK_SPACE, 0, -1}};
    for (const auto& s : steps) {
        r.f.key(s.key);
        EXPECT_EQ(r.replay.speed(), s.speed) << s.key;
        if (s.speed > 0) {
            EXPECT_EQ(r.replay.intervalMs(), s.intervalMs) << s.key;
        }
    }
    // The space bar has just stopped play, so a speed still at 0 shows that the request was
    // ignored.
    r.replay.Play(3); // not a speed of the menu
    EXPECT_EQ(r.replay.speed(), 0);
    for (const int speed : kReplaySpeeds) {
        r.replay.Play(speed);
        EXPECT_EQ(r.replay.intervalMs(), 1000 / speed);
    }
    r.replay.End();
    EXPECT_EQ(r.replay.speed(), 0);
}

TEST(BarReplay, PlaysUpToTheNewestBarAndStops)
{
    const std::vector<protocol::DailyKLine> days = walk(kNewest, 200);
    ReplayFixture r(20); // 2 ms a bar at 10 a second
    putDaily(r.f.store, days, true);
    r.f.paint();
    ASSERT_TRUE(r.replay.Begin(30));
    EXPECT_EQ(r.newestShown(), stampOf(days[30]));
    r.replay.Play(10);
    std::vector<std::int64_t> seen;
    // A replay that does not stop fails the test after ten seconds instead of hanging it.
    const QDeadlineTimer deadline(10000);
    while (r.replay.speed() != 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A bar is noted when it differs from the last one noted. Several steps may fall between
        // two paints, so the list can have gaps; that is why the check below asks for rising times
        // and not for every bar.
        if (const std::int64_t newest = r.newestShown(); seen.empty() || seen.back() != newest)
            seen.push_back(newest);
    }
    ASSERT_EQ(r.replay.speed(), 0) << "still playing";
    EXPECT_TRUE(r.replay.active());
    EXPECT_EQ(r.newestShown(), stampOf(days[0]));
    // Bar by bar, in order, never beyond.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1], seen[i]);
    // At least two different bars were seen, so the chart moved during play and did not just show
    // the end.
    EXPECT_GE(seen.size(), 2u);
}

TEST(BarReplay, WorksOnFiveMinuteBarsAcrossDays)
{
    const std::vector<protocol::IntradayKLine> bars = fiveMinuteBars(5);
    const auto fiveMinutes = [](ReplayFixture& r) {
        r.chart().SetPeriod(store::kPeriod5Min);
        r.chart().Reload();
    };
    ReplayFixture replayed;
    fiveMinutes(replayed);
    putMinutes(replayed.f.store, bars);
    replayed.f.paint();
    // Each day has 48 bars, so index 60 is the thirteenth from the end of the second newest day: m
    // = 240 - 12 * 5 = 180.
    constexpr int kStart = 60; // the second newest day, 10:30
    ASSERT_TRUE(replayed.replay.Begin(kStart));
    EXPECT_EQ(replayed.newestShown(), stampOf(bars[kStart]));

    ReplayFixture given;
    fiveMinutes(given);
    putMinutes(given.f.store, std::vector(bars.begin() + kStart, bars.end()));
    ExpectSameChart(replayed, given, "5 minutes");

    // Through the day's close and into the next day's first bar (9:35).
    for (int i = kStart - 1; i >= 47; --i) {
        ASSERT_TRUE(replayed.replay.Step());
        EXPECT_EQ(replayed.newestShown(), stampOf(bars[std::size_t(i)]));
    }
    EXPECT_EQ(int(replayed.chart().bars().front().time), 935);
    // Another period ends replay: its bars would cut through this one's.
    replayed.chart().SetPeriod(store::kPeriodDay);
    EXPECT_FALSE(replayed.replay.active());
}

TEST(BarReplay, BarsArrivingDuringReplayStayHiddenUntilStepsOrTheEndShowThem)
{
    std::vector<protocol::DailyKLine> days = walk(kNewest, 300);
    ReplayFixture r;
    putDaily(r.f.store, days, true);
    r.f.paint();
    ASSERT_TRUE(r.replay.Begin(3));

    // A new day in the cache, and today's ticks after it.
    protocol::DailyKLine next = days.front();
    next.date = 20261216;
    days.insert(days.begin(), next);
    putDaily(r.f.store, days, true);
    // The trading date lies one day after the newest daily bar, so the chart has to build that
    // day's bar from the ticks.
    r.f.store.area().setTradingDate(20261217);
    {
        store::TickSeries& ticks = r.f.store.Ticks(kMarket, kCode);
        std::lock_guard lock(ticks);
        const protocol::TickRecord list[] = {{93000, 'B', 11.0f, 1.1e5f, 100},
                                             {100000, 'S', 12.5f, 2.5e5f, 200}};
        ticks.FillRange(list, 0, 1);
    }
    r.chart().Invalidate(7); // as the answers' notices do
    EXPECT_EQ(r.newestShown(), stampOf(days[4]));
    ASSERT_TRUE(r.replay.active());

    // Four steps reach days[0], the day that arrived during replay; a fifth shows the day made
    // from ticks.
    for (int i = 3; i >= 0; --i) {
        ASSERT_TRUE(r.replay.Step());
        EXPECT_EQ(r.newestShown(), stampOf(days[std::size_t(i)]));
    }
    ASSERT_TRUE(r.replay.Step()); // today's bar from the ticks
    EXPECT_EQ(r.newestShown(), store::BarStamp(20261217));
    // The close of that bar is the price of the last tick, 12.5.
    EXPECT_FLOAT_EQ(float(r.chart().bars().front().kline.close), 12.5f);
    EXPECT_FALSE(r.replay.Step());

    // Begin() works during a replay and counts from the newest bar of all: 0 is the day from the
    // ticks, 1 is days[0] and 2 is days[1].
    ASSERT_TRUE(r.replay.Begin(2));
    EXPECT_EQ(r.newestShown(), stampOf(days[1]));
    r.replay.End();
    EXPECT_EQ(r.newestShown(), store::BarStamp(20261217));
    // The 300 original days, the one that arrived and the one built from ticks.
    EXPECT_EQ(r.chart().bars().size(), 302u);
}

TEST(BarReplay, NewMinuteBarsStayHidden)
{
    std::vector<protocol::IntradayKLine> bars = fiveMinuteBars(3);
    ReplayFixture r;
    r.chart().SetPeriod(store::kPeriod5Min);
    r.chart().Reload();
    putMinutes(r.f.store, bars);
    r.f.paint();
    ASSERT_TRUE(r.replay.Begin(10));
    protocol::IntradayKLine live = bars.front();
    // The first bar of the following day, later than every bar held.
    live.date = 20261216;
    live.time = 935;
    bars.insert(bars.begin(), live);
    putMinutes(r.f.store, bars);
    r.chart().Invalidate(7);
    // The new bar in front moved the replay bar from index 10 to 11, and it is still the newest
    // one shown.
    EXPECT_EQ(r.newestShown(), stampOf(bars[11]));
    r.replay.End();
    EXPECT_EQ(r.newestShown(), store::BarStamp(20261216, 935));
}

TEST(BarReplay, DrawingsOnHiddenBarsAreNotDrawn)
{
    const std::vector<protocol::DailyKLine> days = walk(kNewest, 300);
    ReplayFixture r;
    CDrawingTools tools;
    r.chart().SetOverlay(&tools);
    putDaily(r.f.store, days, true);
    r.f.paint();
    Drawing early{}, late{};
    early.kind = late.kind = DrawingKind::HorizontalLine;
    // Anchors name the bar by its date, so they stay on it while replay changes which index it
    // has.
    early.anchors[0] = {int(days[40].date), 0, float(days[40].close)};
    late.anchors[0] = {int(days[5].date), 0, float(days[5].close)};
    tools.AddDrawing(r.chart(), early);
    tools.AddDrawing(r.chart(), late);
    // With the replay bar at 20, the older days[40] remains on the chart and the newer days[5] is
    // hidden.
    ASSERT_TRUE(r.replay.Begin(20));
    r.f.paint();
    EXPECT_TRUE(tools.AnchorPixel(r.chart(), early.anchors[0]));
    EXPECT_FALSE(tools.AnchorPixel(r.chart(), late.anchors[0]));
    r.replay.End();
    r.f.paint();
    // The drawing was kept during replay and has a place again as soon as its bar is shown.
    EXPECT_TRUE(tools.AnchorPixel(r.chart(), late.anchors[0]));
}

} // namespace
