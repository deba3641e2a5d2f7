#include "store/MarketStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace protocol;
using store::MarketStore;

TEST(MarketStore, GetOrCreateReturnsOneSeriesPerKey)
{
    MarketStore s;
    store::TickSeries& a = s.Ticks(0, 600000);
    EXPECT_EQ(&a, &s.Ticks(0, 600000));
    EXPECT_NE(&a, &s.Ticks(1, 600000)) << "tables are per market";
    EXPECT_EQ(s.FindTicks(0, 600001), nullptr);
    EXPECT_EQ(s.FindTicks(0, 600000), &a);
    store::AbnormalSeries& sh = s.Abnormal(600000);
    EXPECT_EQ(&sh, s.FindAbnormal(600000));
    EXPECT_NE(&s.Abnormal(600000), &s.Abnormal(1)) << "abnormal tables split at 600000";
    store::IntradayEntry& e = s.Intraday(0, 1);
    std::lock_guard lock(e);
    EXPECT_EQ(e.FindPeriod(5), nullptr);
    store::IntradaySeries& five = e.Period(5);
    EXPECT_EQ(&five, e.FindPeriod(5));
}

// Addresses stay valid while other threads keep creating series in the same table.
TEST(MarketStore, SeriesAddressesSurviveConcurrentCreation)
{
    MarketStore s;
    store::DailySeries& first = s.Daily(0, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&s, t] {
            for (int code = 0; code < 2000; ++code) {
                store::DailySeries& d = s.Daily(0, code * 2 + t);
                std::lock_guard lock(d);
                d.setMark(code);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(&first, &s.Daily(0, 1));
}

TEST(MarketStore, ServerStateComesFromTheSummaryAndOffset)
{
    MarketStore s;
    int sh = -1, sz = -1;
    s.marketStates(sh, sz);
    EXPECT_EQ(sh, 0);
    EXPECT_EQ(sz, 0);
    EXPECT_TRUE(foundation::MarketsClosed(s));
    MarketSummary summary{};
    summary.markets[0].marketState = 1;
    summary.markets[1].marketState = 6;
    s.area().SetSummary(summary);
    s.marketStates(sh, sz);
    EXPECT_EQ(sh, 1);
    EXPECT_EQ(sz, 6);
    EXPECT_FALSE(foundation::MarketsClosed(s));

    platform::ManualClock clock(1'000'000'000);
    s.area().setServerTimeOffset(60);
    EXPECT_EQ(foundation::ServerNow(clock, s), 1'000'000 - 60);
}

TEST(MarketStore, ShownSecurityRoundTrips)
{
    MarketStore s;
    EXPECT_FALSE(s.shownSecurity());
    s.setShownSecurity(SecurityId{1, 2});
    ASSERT_TRUE(s.shownSecurity());
    EXPECT_EQ(*s.shownSecurity(), (SecurityId{1, 2}));
    s.setShownSecurity(SecurityId{0, 600000});
    EXPECT_EQ(*s.shownSecurity(), (SecurityId{0, 600000}));
    s.setShownSecurity(std::nullopt);
    EXPECT_FALSE(s.shownSecurity());
}

} // namespace
