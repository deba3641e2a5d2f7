/*
 * Checks the server clock and the market rules against a hand-set local clock and a fake state
 * source. ServerNow is the local time minus the source's offset in seconds, and IsTradingTime
 * judges that shifted time, not the local one.
 */
#include "foundation/ServerTime.h"

#include "foundation/Utils.h"

#include <gtest/gtest.h>

using namespace foundation;

namespace {

struct FakeSource : ServerStateSource
{
    std::int64_t offset = 0;
    int sh = 0, sz = 0;
    std::int64_t serverTimeOffset() const override { return offset; }
    void marketStates(int& a, int& b) const override
    {
        a = sh;
        b = sz;
    }
};

TEST(ServerTime, TradingTimeWindows)
{
    // The trading windows run from 09:10:00 to 11:35:59 and from 12:55:00 to 15:05:59. Each edge
    // is tested with the second on either side.
    const std::pair<int, bool> cases[] = {
        {90959, false}, {91000, true},  {113559, true}, {113600, false}, {125459, false},
        {125500, true}, {150559, true}, {150600, false}, {120000, false}, {0, false},
    };
    platform::ManualClock clock;
    FakeSource source;
    for (const auto& [hhmmss, expected] : cases) {
        // 113559 splits into 11, 35 and 59.
        clock.setLocal(2026, 12, 16, hhmmss / 10000, hhmmss / 100 % 100, hhmmss % 100);
        EXPECT_EQ(IsTradingTime(clock, source), expected) << hhmmss;
    }
}

TEST(ServerTime, OffsetShiftsTheServerClock)
{
    platform::ManualClock clock;
    clock.setLocal(2026, 12, 16, 11, 40, 0);
    FakeSource source;
    EXPECT_FALSE(IsTradingTime(clock, source));
    source.offset = 10 * 60; // the local clock runs ten minutes ahead of the server
    // 11:40:00 less 600 seconds is 11:30:00, which moves the time back into the morning window.
    EXPECT_EQ(ServerTimeOfDay(clock, source), 113000);
    EXPECT_TRUE(IsTradingTime(clock, source));
    EXPECT_EQ(ServerNow(clock, source), clock.now() - 600);
}

TEST(ServerTime, MarketsClosedNeedsBothMarkets)
{
    FakeSource source;
    for (int sh = 0; sh <= 7; ++sh) {
        for (int sz = 0; sz <= 7; ++sz) {
            source.sh = sh;
            source.sz = sz;
            // States 0, 3 and 6 count as closed. All 64 pairs are tried, so one open market is
            // enough to make the result false.
            const auto closed = [](int s) { return s == 0 || s == 3 || s == 6; };
            EXPECT_EQ(MarketsClosed(source), closed(sh) && closed(sz)) << sh << "," << sz;
        }
    }
}

} // namespace
