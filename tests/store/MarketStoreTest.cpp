/*
 * Checks the in-memory store of market data, each case on a MarketStore of its own. Series are
 * created on first access by key and keep their address from then on. Market states, the server
 * time offset and the shown security are set on the store and read back, partly through foundation
 * helpers. A series or entry is its own mutex, so code that works on its contents takes a
 * lock_guard on it first.
 */
#include "store/MarketStore.h"
#include "tests/support/TestSupport.h"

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
    // Looking up a missing key yields null and does not create the series, unlike Ticks().
    EXPECT_EQ(s.FindTicks(0, 600001), nullptr);
    EXPECT_EQ(s.FindTicks(0, 600000), &a);
    store::AbnormalSeries& sh = s.Abnormal(600000);
    EXPECT_EQ(&sh, s.FindAbnormal(600000));
    EXPECT_NE(&s.Abnormal(600000), &s.Abnormal(1)) << "abnormal tables split at 600000";
    store::IntradayEntry& e = s.Intraday(0, 1);
    // The entry is the mutex for the period series inside it, so FindPeriod and Period run under
    // this lock.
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
                // Thread 0 creates the even codes and thread 1 the odd ones, 0 to 3999 together.
                // Thread 1 starts at 0 * 2 + 1 = 1, the key that first already refers to.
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
    // Starting at -1 shows that the zeros below were written by marketStates.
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

    // The clock counts in thousandths of the unit ServerNow returns, and the offset is subtracted:
    // 1'000'000'000 / 1000 - 60 = 999'940.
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

namespace {

// The engines live with the store; the app folder's formulas go into them in name order, and one
// that does not load leaves only its own engine empty.
TEST(MarketStore, HoldsTheFormulaEnginesAndLoadsTheAppsFormulas)
{
    MarketStore s;
    for (int i = 0; i < analysis::kFormulaEngineCount; ++i) {
        ASSERT_TRUE(s.Formula(i).valid()) << i;
        if (i > 0) {
            EXPECT_NE(&s.Formula(i), &s.Formula(i - 1));
        }
    }

    testsupport::TempDir app;
    app.write(QStringLiteral("Formulas/a_close.lua"),
              "outputs = { \"C\" }\nfunction func_entry() proc_save(\"C\", proc_getvar(\"close\")) end\n");
    app.write(QStringLiteral("Formulas/b_broken.lua"), "function func_entry( -- no end\n");
    app.write(
        QStringLiteral("Formulas/c_double.lua"),
        "outputs = { \"D\" }\nfunction func_entry() proc_save(\"D\", 2 * proc_getvar(\"close\")) end\n");
    app.write(QStringLiteral("Formulas/notes.txt"), "not a formula");
    // Two of the three scripts load and the text file is not counted. The broken script still
    // takes up engine 1, which is why c_double is found in engine 2 below.
    EXPECT_EQ(s.LoadFormulas(app.path()), 2);

    // Index 0 is the newest bar, so the closes read 10, 11, 12 from newest to oldest, and the
    // doubled output must keep that order.
    std::vector<ChartBar> bars(3);
    for (int i = 0; i < 3; ++i)
        bars[std::size_t(i)].kline.close = float(10 + i); // newest first
    s.Formula(0).Run(bars);
    EXPECT_EQ(s.Formula(0).OutputNewestFirst("C"), (std::vector<float>{10, 11, 12}));
    s.Formula(2).Run(bars);
    EXPECT_EQ(s.Formula(2).OutputNewestFirst("D"), (std::vector<float>{20, 22, 24}));
    EXPECT_FALSE(s.Formula(1).lastError().isEmpty());
}

} // namespace
