/*
 * Checks the indicator formulas on small hand-made bars, whose results can be worked out on paper,
 * and on random walks, whose lines are compared with the series helpers or with a second run. Bars
 * are stored newest first, so index 0 is the newest and the recursive averages start at the
 * highest index. The Calc fixture computes into one shared table, and a later run of the same
 * indicator writes over the values of the earlier one. The money-flow test uses a table of its
 * own, and its records run the other way, oldest first.
 */
#include "TestBars.h"

#include "analysis/Indicators.h"
#include "analysis/Series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace analysis;
using namespace analysistest;
using namespace Qt::StringLiterals;

namespace {

class Calc : public ::testing::Test
{
protected:
    Calc() { CreateBuiltinIndicators(table); }
    // Returns the entry inside the table, not a copy. A test that compares two runs of one
    // indicator has to copy the first values before the second run.
    const IndicatorDef& Run(const QString& name, const BarColumns& bars)
    {
        EXPECT_TRUE(CalculateIndicator(table, name, bars, scratch));
        return *table.Get(name);
    }
    IndicatorTable table;
    // Shared by all runs of a test, so a calculation must not depend on what an earlier indicator
    // left in it.
    Scratch scratch;
};

TEST_F(Calc, OneBarUsesItsOwnValuesAsThePreviousBar)
{
    const BarColumns one = Columns({{10, 12, 9, 11, 500}});
    EXPECT_FLOAT_EQ(Run(u"MA"_s, one).lines[0].values[0], 11.0f);
    // With no previous bar there is neither gain nor loss; the result must be 0 and not the NaN of
    // 0 / 0.
    for (const auto& line : Run(u"RSI"_s, one).lines)
        EXPECT_EQ(line.values.at(0), 0.0f);
    EXPECT_EQ(Run(u"TRIX"_s, one).lines[0].values.at(0), 0.0f);
    EXPECT_EQ(Run(u"ROC"_s, one).lines[0].values.at(0), 0.0f);
    EXPECT_EQ(Run(u"OBV"_s, one).lines[0].values.at(0), 0.0f);
    // KDJ starts from the oldest bar's own RSV: (11 - 9) / (12 - 9) * 100.
    const IndicatorDef& kdj = Run(u"KDJ"_s, one);
    EXPECT_FLOAT_EQ(kdj.lines[0].values[0], 200.0f / 3.0f);
    // The second smoothing also starts at its own input, so it repeats the first line on the
    // oldest bar.
    EXPECT_FLOAT_EQ(kdj.lines[1].values[0], 200.0f / 3.0f);
}

TEST_F(Calc, OldEndAveragesOnlyExistingValues)
{
    // Closes from oldest to newest are 1, 2, 3, 4. MA5 never fills its window here: bar 2 is (1 +
    // 2) / 2 = 1.5 and bar 0 is 10 / 4 = 2.5, where dividing by the full period would give 2.
    const BarColumns bars = Columns({{0, 0, 0, 4, 0}, {0, 0, 0, 3, 0}, {0, 0, 0, 2, 0}, {0, 0, 0, 1, 0}});
    const auto& ma5 = Run(u"MA"_s, bars).lines[0].values;
    EXPECT_FLOAT_EQ(ma5[3], 1.0f);
    EXPECT_FLOAT_EQ(ma5[2], 1.5f);
    EXPECT_FLOAT_EQ(ma5[0], 2.5f);
    // EMA and SMA start at the input of the oldest bar.
    EXPECT_FLOAT_EQ(Run(u"EMA"_s, bars).lines[0].values[3], 1.0f);
    // EMA5 one bar newer: 2*2/6 + 1*4/6.
    EXPECT_FLOAT_EQ(table.Get(u"EMA"_s)->lines[0].values[2], 4.0f / 3.0f);
}

TEST_F(Calc, ObvSumsEveryOlderValueButTheOldest)
{
    // From the oldest bar on: the start is 0 and its volume 10 is not counted, the rise to 6 adds
    // 20, the unchanged close adds nothing, and the fall to 5 takes off 40, which leaves -20.
    const BarColumns bars = Columns({{0, 0, 0, 5, 40}, {0, 0, 0, 6, 30}, {0, 0, 0, 6, 20}, {0, 0, 0, 5, 10}});
    const auto& obv = Run(u"OBV"_s, bars).lines[0].values;
    EXPECT_EQ(obv, (std::vector<float>{-20.0f, 20.0f, 20.0f, 0.0f}));
}

TEST_F(Calc, MacdReadsShortSignalLongWithoutFactorTwo)
{
    const BarColumns bars = RandomBars(200, 3);
    const IndicatorDef& def = Run(u"MACD"_s, bars);
    std::vector<float> fast(200), slow(200), dea(200);
    // The parameters 9, 12, 26 are read as short, signal, long: 9 and 26 form the difference and
    // 12 smooths it.
    series::Ema(bars.close.data(), 200, 9, fast.data());
    series::Ema(bars.close.data(), 200, 26, slow.data());
    for (std::size_t i = 0; i < 200; ++i)
        EXPECT_FLOAT_EQ(def.lines[0].values[i], fast[i] - slow[i]);
    series::Ema(def.lines[0].values.data(), 200, 12, dea.data());
    for (std::size_t i = 0; i < 200; ++i) {
        EXPECT_FLOAT_EQ(def.lines[1].values[i], dea[i]);
        // The bar is the plain difference of the two lines, without the doubling that many charts
        // apply.
        EXPECT_FLOAT_EQ(def.lines[2].values[i], def.lines[0].values[i] - dea[i]);
    }
}

TEST_F(Calc, EmaLineHoldingEveryValueIsNotRecomputed)
{
    const BarColumns bars = RandomBars(50, 4);
    IndicatorDef& ema = FindIndicator(table, u"EMA"_s);
    // The length alone decides whether a line counts as complete: 7.0 is not an EMA of these bars,
    // yet it stays. Changed bars of the same count therefore need the line emptied before a new
    // run.
    ema.lines[0].values.assign(50, 7.0f); // complete: kept
    ema.lines[1].values.assign(10, 7.0f); // shorter: recomputed
    Run(u"EMA"_s, bars);
    EXPECT_EQ(ema.lines[0].values, std::vector<float>(50, 7.0f));
    EXPECT_NE(ema.lines[1].values[0], 7.0f);
    EXPECT_EQ(ema.lines[1].values.size(), 50u);
}

TEST_F(Calc, CrShiftedLinesAreTheCrLineItself)
{
    const BarColumns bars = RandomBars(8, 5);
    const IndicatorDef& cr = Run(u"CR"_s, bars);
    const auto& base = cr.lines[0].values;
    EXPECT_EQ(cr.lines[1].values[0], base[3]);
    EXPECT_EQ(cr.lines[3].values[0], base[7]); // 10 bars back runs past the oldest
    EXPECT_EQ(cr.lines[2].values[5], base[7]);
}

TEST_F(Calc, FlatBarsGiveNonFiniteValuesWithoutTrapping)
{
    BarColumns bars = RandomBars(60, 6);
    // A bar without range makes WVAD divide 0 by 0. The line keeps no running sum, so the
    // neighbouring bars must stay finite.
    bars.high[20] = bars.low[20] = bars.open[20] = bars.close[20];
    const auto& wvad = Run(u"WVAD"_s, bars).lines[0].values;
    for (std::size_t i = 0; i < 60; ++i)
        EXPECT_EQ(std::isfinite(wvad[i]), i != 20) << i;

    // All flat: WR and RSV divide 0 by 0 everywhere; ASI's R is 0; nothing traps.
    const BarColumns flat = Columns({{5, 5, 5, 5, 100}, {5, 5, 5, 5, 100}, {5, 5, 5, 5, 100}});
    EXPECT_TRUE(std::isnan(Run(u"WR"_s, flat).lines[0].values[0]));
    // Index 2 is the oldest bar, whose own 0 / 0 starts the smoothing.
    EXPECT_TRUE(std::isnan(Run(u"KDJ"_s, flat).lines[0].values[2]));
    EXPECT_TRUE(std::isnan(Run(u"ASI"_s, flat).lines[0].values[0]));
}

TEST_F(Calc, NonFiniteCloseLeavesEachMaWindowWithItsBar)
{
    // Long enough for the windows to run across blocks of bars; the bad bar sits past the first.
    constexpr std::size_t kBad = 3000;
    const int periods[] = {5, 10, 20, 60};
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        BarColumns bars = RandomBars(5000, 11);
        bars.close[kBad] = bad;
        // MA is computed afresh on the second pass although its lines already hold 5000 values,
        // unlike the EMA lines, which are kept.
        const IndicatorDef& ma = Run(u"MA"_s, bars);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t N = std::size_t(periods[k]);
            for (std::size_t i = 0; i < bars.size(); ++i) {
                const float v = ma.lines[k].values[i];
                // The window of bar i covers i to i + N - 1. For N = 5 the bad close belongs to
                // bars 2996 to 3000. A running sum that subtracts the leaving value would stay NaN
                // for all newer bars, down to 0.
                const bool holdsBad = i <= kBad && i + N > kBad;
                ASSERT_EQ(std::isfinite(v), !holdsBad) << "line " << k << " bar " << i << " " << bad;
                if (holdsBad) {
                    // An infinite close must give an infinite average. Adding it and later
                    // subtracting it would turn the sum into NaN.
                    ASSERT_EQ(std::isnan(v), std::isnan(bad)) << "line " << k << " bar " << i;
                }
            }
        }
    }
}

TEST_F(Calc, NanPriceReachesCciOnlyThroughItsTwoWindows)
{
    // CCI averages over 14 bars twice: a NaN at bar 60 reaches bars 34 to 60 and no others.
    BarColumns bars = RandomBars(120, 12);
    // A copy, because the next run overwrites this vector.
    const std::vector<float> clean = Run(u"CCI"_s, bars).lines[0].values;
    bars.close[60] = std::numeric_limits<float>::quiet_NaN();
    const auto& cci = Run(u"CCI"_s, bars).lines[0].values;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // The 14-bar average carries the NaN from bar 60 to bar 47, and the deviation, averaged
        // over 14 bars again, carries it on to bar 34. Bars 47 to 60 must be NaN; 34 to 46 are
        // left unchecked.
        if (i > 60 || i < 34) {
            EXPECT_EQ(std::isfinite(cci[i]), std::isfinite(clean[i])) << i;
        } else if (i > 46) {
            EXPECT_TRUE(std::isnan(cci[i])) << i;
        }
    }
    // The loop compares only with the first run, so this makes sure that the newest value is
    // finite in its own right.
    EXPECT_TRUE(std::isfinite(cci[0]));
}

TEST_F(Calc, AsiIsARollingFortyBarSum)
{
    // A NaN SI forty-one bars back no longer reaches the newest value.
    BarColumns bars = RandomBars(100, 8);
    // R is built from distances to the previous close and low and between the previous close and
    // open. Bars 50 and 51 both need one single price to make it 0, which turns the SI of bar 50
    // into NaN.
    bars.high[50] = bars.low[50] = bars.open[50] = bars.close[50] = bars.close[51];
    bars.open[51] = bars.high[51] = bars.low[51] = bars.close[51];
    const auto& asi = Run(u"ASI"_s, bars).lines[0].values;
    EXPECT_FALSE(std::isfinite(asi[50]));
    // The sum at bar 11 spans bars 11 to 50 and still holds the NaN; at bar 10 it spans 10 to 49.
    EXPECT_FALSE(std::isfinite(asi[11]));
    EXPECT_TRUE(std::isfinite(asi[10]));
}

// Two bars, the previous one oldest; prices in ticks of 1/unit yuan, so each case is exact in
// decimal. The ties are chosen so that float rounding breaks them one way or the other.
struct TwoBars
{
    double unit;
    int o1, h1, l1, c1; // previous bar
    int o0, h0, l0, c0; // bar
    BarColumns Columns() const
    {
        auto p = [&](int ticks) { return float(ticks / unit); };
        // The newer bar goes first. The qualified name is needed because this member function
        // hides the free function of the same name.
        return analysistest::Columns({{p(o0), p(h0), p(l0), p(c0), 100}, {p(o1), p(h1), p(l1), p(c1), 100}});
    }
};

TEST_F(Calc, DmiCountsOnlyTheLargerMoveAndEqualMovesOnThePriceGridAsNeither)
{
    struct Case
    {
        const char* what;
        TwoBars bars;
        // At most one of the two is set. In the third case the high rises from 999 to 1003 and the
        // low falls from 950 to 947, so 4 beats 3 and the fall counts as 0.
        int plus, minus; // the move counted, in ticks
    } cases[] = {
        {"equal moves, float up larger", {100, 975, 999, 950, 975, 975, 1002, 947, 980}, 0, 0},
        {"equal moves, float down larger", {100, 970, 991, 943, 970, 970, 994, 940, 980}, 0, 0},
        {"up larger by a tick", {100, 975, 999, 950, 975, 975, 1003, 947, 980}, 4, 0},
        {"down larger by a tick", {100, 975, 999, 950, 975, 975, 1002, 946, 980}, 0, 4},
        {"fund up larger by a thousandth", {1000, 1220, 1234, 1200, 1220, 1220, 1238, 1197, 1230}, 4, 0},
        {"inside bar", {100, 975, 999, 950, 975, 975, 998, 951, 980}, 0, 0},
    };
    for (const Case& x : cases) {
        const TwoBars& b = x.bars;
        const IndicatorDef& dmi = Run(u"DMI"_s, b.Columns());
        // The oldest bar's range is its own; the newer one's reaches to the close before it.
        const double range = (b.h1 - b.l1) + (std::max(b.h0, b.c1) - std::min(b.l0, b.c1));
        const float pdi = dmi.lines[0].values[0], mdi = dmi.lines[1].values[0];
        // Zero is compared exactly: a tie broken by rounding would count the whole move of 3
        // ticks, not a small remainder.
        if (x.plus == 0)
            EXPECT_EQ(pdi, 0.0f) << x.what;
        else
            EXPECT_NEAR(pdi, x.plus * 100.0 / range, 1e-3) << x.what;
        if (x.minus == 0)
            EXPECT_EQ(mdi, 0.0f) << x.what;
        else
            EXPECT_NEAR(mdi, x.minus * 100.0 / range, 1e-3) << x.what;
    }
}

TEST_F(Calc, AsiPicksItsRangeByMovesComparedOnThePriceGrid)
{
    // R is AA + BB/2 + DD/4 where AA tops BB and CC (branch 1), BB + AA/2 + DD/4 where BB tops CC
    // and AA (branch 2), CC + DD/4 otherwise. AA can top CC only after a previous low above its
    // close, which the formula allows. The previous bar opens at its close, so its SI is 0.
    struct Case
    {
        const char* what;
        TwoBars bars;
        int branch;
    } cases[] = {
        {"BB ties CC, float BB larger", {100, 993, 995, 992, 993, 993, 995, 990, 994}, 3},
        {"BB ties CC, float CC larger", {100, 991, 993, 990, 991, 991, 993, 988, 992}, 3},
        {"BB tops CC by a tick", {100, 993, 995, 992, 993, 993, 995, 989, 994}, 2},
        {"fund BB tops CC by a thousandth", {1000, 1234, 1236, 1233, 1234, 1234, 1236, 1230, 1235}, 2},
        {"AA ties BB above CC, float AA larger", {100, 990, 993, 992, 990, 990, 993, 987, 991}, 3},
        {"AA ties BB above CC, float BB larger", {100, 993, 996, 995, 993, 993, 996, 990, 994}, 3},
        {"AA tops BB and CC", {100, 990, 993, 991, 990, 990, 995, 989, 991}, 1},
        {"CC tops both", {100, 990, 993, 985, 990, 990, 994, 988, 992}, 3},
    };
    for (const Case& x : cases) {
        const TwoBars& b = x.bars;
        const double lc = b.c1 / b.unit, lo = b.o1 / b.unit, ll = b.l1 / b.unit;
        const double h = b.h0 / b.unit, l = b.l0 / b.unit, c = b.c0 / b.unit, o = b.o0 / b.unit;
        const double aa = std::fabs(h - lc), bb = std::fabs(l - lc), cc = std::fabs(h - ll);
        const double dd = std::fabs(lc - lo);
        // The branch matters even on a tie. In the first case AA is 2 and BB and CC are both 3
        // ticks, so branch 3 gives R = 3, where branch 2 would give 4.
        const double r = x.branch == 1   ? aa + bb / 2 + dd / 4
                         : x.branch == 2 ? bb + aa / 2 + dd / 4
                                         : cc + dd / 4;
        // For "AA tops BB and CC" the moves add up to 1 + 0.5 + 0 = 1.5 ticks, R is 5 + 0.5 = 5.5
        // ticks and the larger of AA and BB is 0.05 yuan, which gives 1.5 * 16 / 5.5 * 0.05 =
        // 0.218.
        const double si = ((c - lc) + (c - o) / 2 + (lc - lo)) * 16 / r * std::max(aa, bb);
        const auto& asi = Run(u"ASI"_s, b.Columns()).lines[0].values;
        // The newest value is the sum of both bars, so it equals si alone only while the older bar
        // adds 0.
        EXPECT_EQ(asi[1], 0.0f) << x.what;
        EXPECT_NEAR(asi[0], si, 1e-3 * std::fabs(si)) << x.what;
    }
}

TEST_F(Calc, MissingParamsTakeTheDefaultsAndBadOnesDoNotCrash)
{
    const BarColumns bars = RandomBars(30, 9);
    // With one number given, the second and third come from the defaults 12 and 26, so this run
    // must equal the full 9,12,26 below.
    FindIndicator(table, u"MACD"_s).params = u"9"_s;
    const std::vector<float> partial = Run(u"MACD"_s, bars).lines[2].values;
    FindIndicator(table, u"MACD"_s).params = u"9,12,26"_s;
    EXPECT_EQ(Run(u"MACD"_s, bars).lines[2].values, partial);
    for (const QString& name : BuiltinIndicatorNames()) {
        // Zero and negative periods have no expected values; it is enough that the calculation
        // returns true and does not crash.
        FindIndicator(table, name).params = u"-5,0,-1,0"_s;
        Run(name, bars);
    }
    // A definition made by a lookup has no lines; the calculation gives it its lines.
    IndicatorTable bare;
    CalculateIndicator(bare, u"DMI"_s, bars, scratch);
    EXPECT_EQ(bare.Get(u"DMI"_s)->lines.size(), 4u);
}

TEST_F(Calc, RefreshComputesOnlyWhatThePaneShows)
{
    const BarColumns bars = RandomBars(40, 10);
    int engineRuns = 0;
    // With 2 and 1, VOLMA, EMA and MACD are filled while MA and RSI stay empty, and the callback
    // is not called.
    RefreshIndicators(table, bars, 2, 1, scratch, [&] { ++engineRuns; });
    EXPECT_EQ(engineRuns, 0);
    EXPECT_EQ(table.Get(u"VOLMA"_s)->lines[0].values.size(), 40u);
    EXPECT_TRUE(table.Get(u"MA"_s)->lines[0].values.empty());
    EXPECT_EQ(table.Get(u"EMA"_s)->lines[0].values.size(), 40u);
    EXPECT_EQ(table.Get(u"MACD"_s)->lines[0].values.size(), 40u);
    EXPECT_TRUE(table.Get(u"RSI"_s)->lines[0].values.empty());
    // Both selectors go to 0 together, so the test does not tell which of them brings in MA and
    // the callback.
    RefreshIndicators(table, bars, 0, 0, scratch, [&] { ++engineRuns; });
    EXPECT_EQ(engineRuns, 1);
    EXPECT_EQ(table.Get(u"MA"_s)->lines[0].values.size(), 40u);
    // Without bars neither the callback nor the calculation runs, so RSI stays as empty as before.
    RefreshIndicators(table, BarColumns{}, 3, 0, scratch, [&] { ++engineRuns; });
    EXPECT_EQ(engineRuns, 1);
    EXPECT_TRUE(table.Get(u"RSI"_s)->lines[0].values.empty());
}

protocol::MoneyFlowRecord Flow(float buy, float sell, float cumAmount, std::uint32_t cumVolume,
                               std::uint32_t large, std::uint32_t largeSell)
{
    protocol::MoneyFlowRecord r;
    std::memset(&r, 0, sizeof r);
    r.buyAmount = buy;
    r.sellAmount = sell;
    r.cumAmount = cumAmount;
    r.cumVolume = cumVolume;
    // The buy volume goes into two size classes and so counts twice, while largeSell goes into
    // one: Flow with 10 and 4 nets 20 - 4 = 16.
    r.buyBySize[2].volume = large;
    r.buyBySize[3].volume = large;
    r.sellBySize[2].volume = largeSell;
    r.buyBySize[0].volume = 999; // small and medium orders do not count
    r.sellBySize[1].volume = 999;
    return r;
}

TEST(MoneyFlow, RunningTotalsAndCarryForward)
{
    const std::vector<protocol::MoneyFlowRecord> flow{
        Flow(0, 0, 0, 0, 5, 0), Flow(30000, 10000, 100000, 1000, 10, 4), Flow(10000, 0, 0, 1000, 0, 0),
        Flow(0, 50000, 200000, 2000, 0, 0)};
    IndicatorTable minute;
    // The calls with 0, 1 and 2 together leave all three entries filled, starting from an empty
    // table.
    RefreshMoneyFlow(minute, flow, 0);
    RefreshMoneyFlow(minute, flow, 1);
    RefreshMoneyFlow(minute, flow, 2);
    // Buys less sells add up over the minutes, in units of 10,000: 20,000 gives 2, another 10,000
    // gives 3, and -50,000 brings it to -2.
    EXPECT_EQ(minute.Get(kNetBought)->lines[0].values, (std::vector<float>{0, 2, 3, -2}));
    // Minute 0 and 2 have no amount: 0 first, then the previous minute's value.
    EXPECT_EQ(minute.Get(kNetBoughtAmountRatio)->lines[0].values, (std::vector<float>{0, 20, 20, -10}));
    // Large and extra-large volumes only: (30 - 4) / 1000 * 100, then (30 - 4) / 2000 * 100.
    const auto& lh = minute.Get(kNetBoughtVolumeLHRatio)->lines[0].values;
    EXPECT_EQ(lh[0], 0.0f);
    EXPECT_FLOAT_EQ(lh[1], 2.6f);
    EXPECT_FLOAT_EQ(lh[2], 2.6f);
    EXPECT_FLOAT_EQ(lh[3], 1.3f);
}

} // namespace
