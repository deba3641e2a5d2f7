// The minute line built from ticks and snapshot, and the symmetric price scale.

#include "tests/charts/MinuteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace minutetest;
using charts::BuildMinuteLine;
using charts::SymmetricPriceScale;

namespace {

// Feeds hand-written ticks and a snapshot with two prices set to BuildMinuteLine and checks the
// points that come back, one for each trading minute from 9:30 on. Two further tests follow the
// line into a detail slot, which takes it only when its flags announce both inputs, and through
// the hook that a live chart puts into the store. The last two check the price scale of nine steps
// on either side of a reference price. Times are HHMMSS integers, so 93012 is 9:30:12.
protocol::SnapshotRecord snapshot(float prevClose, float open)
{
    protocol::SnapshotRecord s{};
    s.prevClose = prevClose;
    s.open = open;
    return s;
}

TEST(MinuteLine, BeforeTheOpenWithoutTicksIsOneMinutePricedFromTheSnapshot)
{
    // At 9:15 the line already has its point 0. Its price is the open, 10.2, while the previous
    // close, 10.0, serves only for the change of 0.2. Time 0 marks a point that no tick stands
    // behind.
    const auto line = BuildMinuteLine(snapshot(10.0f, 10.2f), {}, 91500);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_FLOAT_EQ(line[0].price, 10.2f);
    EXPECT_FLOAT_EQ(line[0].average, 10.2f);
    EXPECT_FLOAT_EQ(line[0].change, 10.2f - 10.0f);
    EXPECT_EQ(line[0].volume, 0);
    EXPECT_EQ(line[0].side, '-');
    EXPECT_EQ(line[0].time, 0);
}

TEST(MinuteLine, MinutesWithoutTicksCarryThePriceForwardWithNoVolume)
{
    const std::vector<protocol::TickRecord> ticks{tick(93012, 10.1f, 100), tick(93400, 10.3f, 200, 'S')};
    const auto line = BuildMinuteLine(snapshot(10.0f, 10.0f), ticks, 93600);
    ASSERT_EQ(line.size(), 7u); // 9:30 .. 9:36 from the clock
    EXPECT_FLOAT_EQ(line[0].price, 10.1f);
    EXPECT_EQ(line[0].time, 93012);
    for (int m : {1, 2, 3}) {
        EXPECT_FLOAT_EQ(line[std::size_t(m)].price, 10.1f) << m;
        EXPECT_EQ(line[std::size_t(m)].volume, 0) << m;
        EXPECT_EQ(line[std::size_t(m)].side, '-') << m;
        EXPECT_EQ(line[std::size_t(m)].time, 0) << m;
    }
    EXPECT_FLOAT_EQ(line[4].price, 10.3f);
    EXPECT_EQ(line[4].side, 'S');
    EXPECT_FLOAT_EQ(line[6].price, 10.3f);
    // The average weighs the minutes by volume: (10.1 × 100 + 10.3 × 200) / 300.
    EXPECT_NEAR(line[6].average, (10.1 * 100 + 10.3 * 200) / 300, 1e-5);
    // The change is measured from the previous close and carried on with the price: 9:36 has no
    // tick of its own, so it still shows 10.3 − 10.0.
    EXPECT_NEAR(line[6].change, 0.3, 1e-5);
}

TEST(MinuteLine, AMinutesSideVolumeAndAmountComeFromItsBuckets)
{
    struct Case
    {
        const char* name;
        std::vector<protocol::TickRecord> ticks;
        char side;
        std::int32_t volume;
    };
    // The larger of the buy and sell volumes names the side, and '-' volume counts in the total
    // alone. In the first case 300 against 100 gives B with 300 + 100 + 50 = 450; in the third 100
    // against 100 leaves '-' with 270.
    const std::vector<Case> cases{
        {"buy wins",
         {tick(93100, 10, 300, 'B'), tick(93110, 10, 100, 'S'), tick(93120, 10, 50, '-')},
         'B',
         450},
        {"sell wins", {tick(93100, 10, 100, 'B'), tick(93110, 10, 300, 'S')}, 'S', 400},
        {"equal", {tick(93100, 10, 100, 'B'), tick(93110, 10, 100, 'S'), tick(93120, 10, 70, '-')}, '-', 270},
        {"unknown side counts as sell", {tick(93100, 10, 100, 'B'), tick(93110, 10, 200, 'x')}, 'S', 300},
    };
    for (const Case& c : cases) {
        const auto line = BuildMinuteLine(snapshot(10, 10), c.ticks, 93100);
        ASSERT_EQ(line.size(), 2u) << c.name;
        EXPECT_EQ(line[1].side, c.side) << c.name;
        EXPECT_EQ(line[1].volume, c.volume) << c.name;
        EXPECT_NEAR(line[1].amount, 10.0f * float(c.volume) * 100.0f, 1.0f) << c.name;
        // The point keeps the time of the last tick in its minute: 93120 for the cases with three
        // ticks, 93110 for those with two.
        EXPECT_EQ(line[1].time, 93120 - (c.ticks.size() == 2 ? 10 : 0)) << c.name;
    }
}

TEST(MinuteLine, TheLastMinuteIsTheClocksRaisedToTheLastTick)
{
    struct Case
    {
        int now;
        int lastTickTime;
        std::size_t points;
    };
    // The later of the two times sets the last index, held within the trading day. A clock at 9:35
    // with a tick at 10:00 ends at index 30, so 31 points. Noon stays at index 120, 13:01 is 121,
    // and from the close on the line keeps its 241 points. With the clock at 8:15 a tick at 15:03
    // still gives the whole day.
    for (const Case& c : {Case{100000, 93500, 31}, Case{93500, 100000, 31}, Case{120000, 113000, 121},
                          Case{130100, 110000, 122}, Case{153000, 145900, 241}, Case{235959, 150000, 241},
                          Case{81500, 150300, 241}}) {
        const auto line = BuildMinuteLine(snapshot(10, 10), std::vector{tick(c.lastTickTime, 10, 1)}, c.now);
        EXPECT_EQ(line.size(), c.points) << c.now << " " << c.lastTickTime;
    }
}

TEST(MinuteLine, TicksThatCannotBePlacedAreLeftOut)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The braced records hold time, side, price, amount and volume. They bypass tick(), which
    // derives the amount from the price, so that one field can be bad while the others stay sound.
    const std::vector<protocol::TickRecord> ticks{
        tick(93100, 10.0f, 100),        tick(94000, 10.4f, 100),
        tick(93500, 99.0f, 100), // earlier than the tick before: the answer runs backwards
        {94100, 'B', inf, 1.0f, 10},    {94100, 'B', 0.0f, 1.0f, 10},
        {94100, 'B', 10.0f, NAN, 10},   {94100, 'B', 10.0f, 1.0f, -10},
        {250000, 'B', 50.0f, 1.0f, 10}, // no such time of day
        tick(94200, 10.2f, 100),
    };
    const auto line = BuildMinuteLine(snapshot(10, 10), ticks, 94200);
    // Index 12 is 9:42. The record at 25:00:00 must not count as the last tick either, or it would
    // stretch the line beyond the clock.
    ASSERT_EQ(line.size(), 13u);
    EXPECT_FLOAT_EQ(line[5].price, 10.0f); // 9:35 carries 9:31's price
    EXPECT_EQ(line[5].volume, 0);
    EXPECT_EQ(line[11].volume, 0); // nothing usable at 9:41
    EXPECT_FLOAT_EQ(line[11].price, 10.4f);
    EXPECT_FLOAT_EQ(line[12].price, 10.2f);
    // The average runs over the day so far, so one infinite or NaN value let into it would show in
    // the later minutes as well.
    for (const store::MinutePoint& p : line) {
        EXPECT_TRUE(std::isfinite(p.price));
        EXPECT_TRUE(std::isfinite(p.average));
        EXPECT_GE(p.volume, 0);
    }
}

TEST(MinuteLine, TheSlotGetsItsLineOnlyWithSnapshotAndTicks)
{
    store::DetailSlot slot;
    slot.ticks = {tick(93100, 10, 1)};
    slot.flags = store::kSlotTicks;
    charts::BuildSlotMinuteLine(slot, 93100);
    EXPECT_FALSE(slot.flags & store::kSlotMinuteLine);
    EXPECT_TRUE(slot.minuteLine.empty());
    // Adding the flag is enough, though the snapshot's fields were never filled: the flags decide
    // whether the line is built, not the contents.
    slot.flags |= store::kSlotSnapshot;
    charts::BuildSlotMinuteLine(slot, 93100);
    EXPECT_TRUE(slot.flags & store::kSlotMinuteLine);
    EXPECT_EQ(slot.minuteLine.size(), 2u);
}

TEST(MinuteLine, TheStoreBuildsLinesThroughTheChartWhileItLives)
{
    store::MarketStore store;
    platform::ManualClock clock;
    clock.setLocal(2026, 12, 16, 10, 0, 0);
    {
        // Constructing the chart installs the hook. It takes only a slot, so the time of day has
        // to come from the chart's side, here the manual clock at 10:00.
        charts::CMinuteWnd chart(store, clock);
        ASSERT_TRUE(bool(store.area().buildMinuteLine));
        store::DetailSlot slot;
        slot.flags = store::kSlotTicks | store::kSlotSnapshot;
        store.area().buildMinuteLine(slot);
        EXPECT_EQ(slot.minuteLine.size(), 31u); // 9:30 to 10:00 by the clock
    }
    // The chart is destroyed at the end of the block and must take its hook along, so that a
    // caller testing the hook finds nothing to call.
    EXPECT_FALSE(bool(store.area().buildMinuteLine));
}

TEST(MinutePriceScale, TheStepCoversTheFarthestValueInWholeHundredths)
{
    struct Case
    {
        float reference, low, high;
        float step;
    };
    // The step is the farthest distance from the reference divided by nine and rounded up to a
    // hundredth. For 9.5 to 10.2 that is 0.5 / 9 = 0.0556, so 0.06. In float 11.8 − 10 comes out
    // slightly above 1.8, and a bare rounding up would turn 0.2 into 0.21.
    for (const Case& c : {
             Case{10.0f, 10.0f, 10.0f, 0.01f},  // a flat day
             Case{10.0f, 9.95f, 10.05f, 0.01f}, // within the smallest step
             Case{10.0f, 9.91f, 10.09f, 0.01f}, // exactly nine hundredths
             Case{10.0f, 9.5f, 10.2f, 0.06f},   // 0.5 × 2 / 18 = 0.0556
             Case{10.0f, 10.0f, 11.8f, 0.2f},   // exactly 0.2, no float noise
             Case{100.0f, 91.0f, 100.0f, 1.0f},
         }) {
        const auto s = SymmetricPriceScale(c.reference, c.low, c.high);
        EXPECT_NEAR(s.step, c.step, 1e-6) << c.low << ".." << c.high;
        EXPECT_NEAR(s.vMax, c.reference + 9 * c.step, 1e-4);
        EXPECT_NEAR(s.vMin, c.reference - 9 * c.step, 1e-4);
        // The secondary scale is the same range as a percentage of the reference: 9 × 0.06 / 10 ×
        // 100 = 5.4 for the fourth case.
        EXPECT_NEAR(s.altMax, 9 * c.step / c.reference * 100, 1e-3);
        EXPECT_FLOAT_EQ(s.altMin, -s.altMax);
        EXPECT_LE(s.vMin, c.low + 1e-5f);
        EXPECT_GE(s.vMax, c.high - 1e-5f);
    }
}

TEST(MinutePriceScale, ABrokenReferenceGivesNoPercentAndFiniteRanges)
{
    // A percentage needs a finite reference above zero to divide by. Without one the percent scale
    // collapses to 0, but the price range must keep a positive height for values to be mapped onto
    // it.
    for (float reference : {0.0f, -1.0f, NAN, std::numeric_limits<float>::infinity()}) {
        const auto s = SymmetricPriceScale(reference, 9.0f, 11.0f);
        EXPECT_TRUE(std::isfinite(s.vMin) && std::isfinite(s.vMax)) << reference;
        EXPECT_LT(s.vMin, s.vMax);
        EXPECT_EQ(s.altMax, 0.0f);
        EXPECT_EQ(s.altMin, 0.0f);
    }
}

} // namespace
