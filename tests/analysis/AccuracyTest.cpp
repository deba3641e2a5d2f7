// Every line against a plain double-precision evaluation of its formula (windows re-summed, no
// rolling), on long random series: the fast single-precision lines must agree to within 1e-5 of
// the larger of the value and the prices or volumes it came from.

#include "TestBars.h"

#include "analysis/Indicators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace analysis;
using namespace Qt::StringLiterals;

namespace {

using V = std::vector<double>;

V Of(const std::vector<float>& x)
{
    return V(x.begin(), x.end());
}
// Bars run from the newest at 0 to the oldest at n - 1, so the value k bars ago is at i + k. Past
// the old end the oldest value stands in: with 5 bars, Ref(x, 3) at bar 3 reads bar 4. The oldest
// bar is thus its own predecessor, and its change is 0.
V Ref(const V& x, int k)
{
    const std::size_t n = x.size();
    V y(n);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = i + std::size_t(k) < n ? x[i + std::size_t(k)] : x[n - 1];
    return y;
}
// The window covers bar i and the N - 1 older ones. Near the old end it divides by the bars it
// has: with 3 bars left, a 5-bar mean is their sum over 3.
V Ma(const V& x, int N)
{
    const std::size_t n = x.size();
    V y(n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0;
        std::size_t c = 0;
        for (std::size_t j = i; j < n && j < i + std::size_t(N); ++j, ++c)
            s += x[j];
        y[i] = s / double(c);
    }
    return y;
}
V Sum(const V& x, int N)
{
    const std::size_t n = x.size();
    V y(n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0;
        // N = 0 sums back through the whole history but leaves out the oldest bar. OBV, the one
        // formula that passes 0, would get nothing from that bar anyway, as Ref makes it its own
        // previous close.
        const std::size_t end = N > 0 ? std::min(n, i + std::size_t(N)) : n - 1;
        for (std::size_t j = i; j < end; ++j)
            s += x[j];
        y[i] = s;
    }
    return y;
}
// Seeded with the oldest value, so x must not be empty. For N = 9 each newer bar takes 0.2 of its
// own value and 0.8 of the previous average.
V Ema(const V& x, int N)
{
    const std::size_t n = x.size();
    V y(n);
    y[n - 1] = x[n - 1];
    for (std::size_t i = n - 1; i-- > 0;)
        y[i] = x[i] * 2 / (N + 1) + y[i + 1] * (N - 1) / (N + 1);
    return y;
}
// Gives the new value a weight of 1 / N, against 2 / (N + 1) in Ema: for N = 3, an average of 60
// followed by a value of 90 gives (2 * 60 + 90) / 3 = 70.
V Sma(const V& x, int N)
{
    const std::size_t n = x.size();
    V y(n);
    y[n - 1] = x[n - 1];
    for (std::size_t i = n - 1; i-- > 0;)
        y[i] = ((N - 1) * y[i + 1] + x[i]) / N;
    return y;
}
V Hhv(const V& x, int N, bool high)
{
    const std::size_t n = x.size();
    V y(n);
    for (std::size_t i = 0; i < n; ++i) {
        double m = x[i];
        for (std::size_t j = i; j < n && j < i + std::size_t(N); ++j)
            m = high ? std::max(m, x[j]) : std::min(m, x[j]);
        y[i] = m;
    }
    return y;
}
// Moves are compared on the price grid: one exceeds another by half a thousandth of a yuan or more.
bool Exceeds(double a, double b)
{
    // The margin absorbs rounding: two moves that should be equal but differ by 0.000001 are a
    // tie, while one step of 0.001 is a larger move.
    return a - b > double(0.0005f);
}
template <class F> V Map(std::size_t n, F f)
{
    V y(n);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = f(i);
    return y;
}

// The name looks the indicator up in the built-in table, and reference returns its lines in the
// table's order, newest bar first. volumeScale picks whether the error allowed is measured against
// the largest volume or the highest price.
struct Case
{
    const char* name;
    bool volumeScale;
    std::function<std::vector<V>(const V& o, const V& h, const V& l, const V& c, const V& v)> reference;
};

// Apart from RSI at its oldest bar, the divisions here are not guarded against zero, so a flat bar
// or window can give infinity or NaN. CheckAll then wants a value from the indicator that isn't
// finite either.
std::vector<Case> Cases()
{
    return {
        {"VOLMA", true,
         [](auto&, auto&, auto&, auto&, auto& v) {
             return std::vector<V>{Ma(v, 5), Ma(v, 10), Ma(v, 20), Ma(v, 60)};
         }},
        {"MA", false,
         [](auto&, auto&, auto&, auto& c, auto&) {
             return std::vector<V>{Ma(c, 5), Ma(c, 10), Ma(c, 20), Ma(c, 60)};
         }},
        {"EMA", false,
         [](auto&, auto&, auto&, auto& c, auto&) {
             return std::vector<V>{Ema(c, 5), Ema(c, 10), Ema(c, 20), Ema(c, 60)};
         }},
        {"MACD", false,
         [](auto&, auto&, auto&, auto& c, auto&) {
             const V e1 = Ema(c, 9), e3 = Ema(c, 26);
             const V diff = Map(c.size(), [&](std::size_t i) { return e1[i] - e3[i]; });
             const V dea = Ema(diff, 12);
             return std::vector<V>{diff, dea, Map(c.size(), [&](std::size_t i) { return diff[i] - dea[i]; })};
         }},
        {"RSI", false,
         [](auto&, auto&, auto&, auto& c, auto&) {
             const std::size_t n = c.size();
             // The oldest bar has no earlier close, so both moves are 0 there. That would make the
             // ratio below 0 / 0, which is why the last step returns 0 for that bar.
             const V u =
                 Map(n, [&](std::size_t i) { return i + 1 < n ? std::max(c[i] - c[i + 1], 0.0) : 0.0; });
             const V a = Map(n, [&](std::size_t i) { return i + 1 < n ? std::fabs(c[i] - c[i + 1]) : 0.0; });
             std::vector<V> out;
             for (int p : {6, 12, 24}) {
                 const V su = Sma(u, p), sa = Sma(a, p);
                 out.push_back(Map(n, [&](std::size_t i) { return i + 1 < n ? su[i] / sa[i] * 100 : 0.0; }));
             }
             return out;
         }},
        {"DMA", false,
         [](auto&, auto&, auto&, auto& c, auto&) {
             const V a = Ma(c, 10), b = Ma(c, 50);
             const V ddd = Map(c.size(), [&](std::size_t i) { return a[i] - b[i]; });
             return std::vector<V>{ddd, Ma(ddd, 10)};
         }},
        {"TRIX", false,
         [](auto&, auto&, auto&, auto& c, auto&) {
             const V tr = Ema(Ema(Ema(c, 12), 12), 12);
             const V lt = Ref(tr, 1);
             const V trix = Map(c.size(), [&](std::size_t i) { return (tr[i] - lt[i]) / lt[i] * 100; });
             return std::vector<V>{trix, Ma(trix, 9)};
         }},
        {"BRAR", false,
         [](auto& o, auto& h, auto& l, auto& c, auto&) {
             const std::size_t n = c.size();
             // The first line measures highs and lows against the previous close, the second
             // against the same bar's open. The first needs the clamp at 0, since a gap can put
             // the whole bar on one side of the previous close.
             const V lc = Ref(c, 1);
             const V br1 = Sum(Map(n, [&](std::size_t i) { return std::max(h[i] - lc[i], 0.0); }), 26);
             const V br2 = Sum(Map(n, [&](std::size_t i) { return std::max(lc[i] - l[i], 0.0); }), 26);
             const V ar1 = Sum(Map(n, [&](std::size_t i) { return h[i] - o[i]; }), 26);
             const V ar2 = Sum(Map(n, [&](std::size_t i) { return o[i] - l[i]; }), 26);
             return std::vector<V>{Map(n, [&](std::size_t i) { return br1[i] / br2[i] * 100; }),
                                   Map(n, [&](std::size_t i) { return ar1[i] / ar2[i] * 100; })};
         }},
        {"CR", false,
         [](auto&, auto& h, auto& l, auto& c, auto&) {
             const std::size_t n = c.size();
             const V lm = Ref(Map(n, [&](std::size_t i) { return (c[i] + (l[i] + h[i])) / 3; }), 1);
             const V a = Sum(Map(n, [&](std::size_t i) { return std::max(h[i] - lm[i], 0.0); }), 26);
             const V b = Sum(Map(n, [&](std::size_t i) { return std::max(lm[i] - l[i], 0.0); }), 26);
             const V cr = Map(n, [&](std::size_t i) { return a[i] / b[i] * 100; });
             return std::vector<V>{cr, Ref(cr, 3), Ref(cr, 5), Ref(cr, 10)};
         }},
        {"VR", true,
         [](auto&, auto&, auto&, auto& c, auto& v) {
             const std::size_t n = c.size();
             const V lc = Ref(c, 1);
             // An unchanged close counts as a fall here, while OBV below counts it as nothing. The
             // oldest bar is unchanged by way of Ref, so its volume goes to dv.
             const V uv = Sum(Map(n, [&](std::size_t i) { return c[i] > lc[i] ? v[i] : 0.0; }), 26);
             const V dv = Sum(Map(n, [&](std::size_t i) { return c[i] <= lc[i] ? v[i] : 0.0; }), 26);
             return std::vector<V>{Map(n, [&](std::size_t i) { return uv[i] / dv[i] * 100; })};
         }},
        {"OBV", true,
         [](auto&, auto&, auto&, auto& c, auto& v) {
             const V lc = Ref(c, 1);
             return std::vector<V>{Sum(Map(c.size(),
                                           [&](std::size_t i) {
                                               return c[i] > lc[i] ? v[i] : c[i] < lc[i] ? -v[i] : 0.0;
                                           }),
                                       0)};
         }},
        {"ASI", false,
         [](auto& o, auto& h, auto& l, auto& c, auto&) {
             const V lc = Ref(c, 1), lo = Ref(o, 1), ll = Ref(l, 1);
             const V si = Map(c.size(), [&](std::size_t i) {
                 const double aa = std::fabs(h[i] - lc[i]), bb = std::fabs(l[i] - lc[i]),
                              cc = std::fabs(h[i] - ll[i]), dd = std::fabs(lc[i] - lo[i]);
                 // The largest of three moves picks the formula, and a tie for the largest takes
                 // the last branch. With aa = 0.30, bb = 0.10, cc = 0.20 and dd = 0.08, r is 0.30
                 // + 0.05 + 0.02 = 0.37. Without Exceeds, rounding could split a tie and switch to
                 // a branch with a clearly different r.
                 const double r = Exceeds(aa, bb) && Exceeds(aa, cc)   ? aa + bb / 2 + dd / 4
                                  : Exceeds(bb, cc) && Exceeds(bb, aa) ? bb + aa / 2 + dd / 4
                                                                       : cc + dd / 4;
                 const double x = (c[i] - lc[i]) + (c[i] - o[i]) / 2 + (lc[i] - lo[i]);
                 return x * 16 / r * std::max(aa, bb);
             });
             return std::vector<V>{Sum(si, 40)};
         }},
        {"EMV", false,
         [](auto&, auto& h, auto& l, auto&, auto& v) {
             const std::size_t n = v.size();
             const V vm = Ma(v, 9), ll = Ref(l, 1), lh = Ref(h, 1);
             const V rm = Ma(Map(n, [&](std::size_t i) { return h[i] - l[i]; }), 14);
             const V t = Map(n, [&](std::size_t i) {
                 // Move of the bar's middle as a percentage of the middle itself: from 10.0 to
                 // 10.1 it is 0.2 * 100 / 20.2, about 0.99. Volume below its 9-bar mean then makes
                 // the move count for more.
                 const double mid = ((l[i] + h[i]) - (ll[i] + lh[i])) * 100 / (l[i] + h[i]);
                 return (h[i] - l[i]) * (mid * (vm[i] / v[i])) / rm[i];
             });
             const V emv = Ma(t, 14);
             return std::vector<V>{emv, Ma(emv, 9)};
         }},
        {"WVAD", true,
         [](auto& o, auto& h, auto& l, auto& c, auto& v) {
             return std::vector<V>{
                 Map(c.size(), [&](std::size_t i) { return (c[i] - o[i]) / (h[i] - l[i]) * v[i]; })};
         }},
        {"WR", false,
         [](auto&, auto& h, auto& l, auto& c, auto&) {
             const V hh = Hhv(h, 14, true), ll = Hhv(l, 14, false);
             // Runs from 0 when the close is at the 14-bar high to -100 when it is at the low.
             return std::vector<V>{
                 Map(c.size(), [&](std::size_t i) { return (hh[i] - c[i]) * -100 / (hh[i] - ll[i]); })};
         }},
        {"DMI", false,
         [](auto&, auto& h, auto& l, auto& c, auto&) {
             const std::size_t n = c.size();
             const V lc = Ref(c, 1), lh = Ref(h, 1), ll = Ref(l, 1);
             const V tr = Sum(Map(n,
                                  [&](std::size_t i) {
                                      return std::max(std::max(std::fabs(h[i] - lc[i]), h[i] - l[i]),
                                                      std::fabs(l[i] - lc[i]));
                                  }),
                              14);
             const V hd = Map(n, [&](std::size_t i) { return h[i] - lh[i]; });
             const V ld = Map(n, [&](std::size_t i) { return ll[i] - l[i]; });
             // Only the larger of the two moves counts, and only if it is above 0: hd = 0.05 and
             // ld = 0.02 add 0.05 to dmp and nothing to dmm. Two equal moves, or a bar inside the
             // previous one, add nothing to either sum.
             const V dmp = Sum(
                 Map(n,
                     [&](std::size_t i) { return Exceeds(hd[i], 0) && Exceeds(hd[i], ld[i]) ? hd[i] : 0.0; }),
                 14);
             const V dmm = Sum(
                 Map(n,
                     [&](std::size_t i) { return Exceeds(ld[i], 0) && Exceeds(ld[i], hd[i]) ? ld[i] : 0.0; }),
                 14);
             const V pdi = Map(n, [&](std::size_t i) { return dmp[i] * 100 / tr[i]; });
             const V mdi = Map(n, [&](std::size_t i) { return dmm[i] * 100 / tr[i]; });
             // At the oldest bar both moves are 0, so this is 0 / 0, and the NaN enters each mean
             // that reaches that bar. The oldest 6 bars of adx are therefore NaN, and so are the
             // oldest 12 of the last line, which also reads adx 6 bars back.
             const V adx = Ma(
                 Map(n, [&](std::size_t i) { return std::fabs(mdi[i] - pdi[i]) / (mdi[i] + pdi[i]) * 100; }),
                 6);
             const V r = Ref(adx, 6);
             return std::vector<V>{pdi, mdi, adx,
                                   Map(n, [&](std::size_t i) { return (adx[i] + r[i]) * 0.5; })};
         }},
        {"KDJ", false,
         [](auto&, auto& h, auto& l, auto& c, auto&) {
             const V hh = Hhv(h, 9, true), ll = Hhv(l, 9, false);
             const V rsv =
                 Map(c.size(), [&](std::size_t i) { return (c[i] - ll[i]) / (hh[i] - ll[i]) * 100; });
             // A flat window makes rsv NaN, and the recursion then carries it into every newer
             // bar. The third line can leave the range of 0 to 100: k = 90 and d = 75 give 270 -
             // 150 = 120.
             const V k = Sma(rsv, 3), d = Sma(k, 3);
             return std::vector<V>{k, d, Map(c.size(), [&](std::size_t i) { return 3 * k[i] - 2 * d[i]; })};
         }},
        {"CCI", false,
         [](auto&, auto& h, auto& l, auto& c, auto&) {
             const std::size_t n = c.size();
             const V typ = Map(n, [&](std::size_t i) { return (l[i] + h[i] + c[i]) / 3; });
             const V m = Ma(typ, 14);
             // Each deviation is taken from the mean at its own bar, not from the mean at the
             // newest bar of the window.
             const V ad = Ma(Map(n, [&](std::size_t i) { return std::fabs(typ[i] - m[i]); }), 14);
             return std::vector<V>{Map(n, [&](std::size_t i) { return (typ[i] - m[i]) / (ad[i] * 0.015); })};
         }},
        {"ROC", false,
         [](auto&, auto&, auto&, auto& c, auto&) {
             const V r = Ref(c, 12);
             const V roc = Map(c.size(), [&](std::size_t i) { return (c[i] - r[i]) / r[i] * 100; });
             return std::vector<V>{roc, Ma(roc, 6)};
         }},
    };
}

void CheckAll(const BarColumns& bars)
{
    const V o = Of(bars.open), h = Of(bars.high), l = Of(bars.low), c = Of(bars.close), v = Of(bars.volume);
    double maxPrice = 0, maxVolume = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        maxPrice = std::max(maxPrice, h[i]);
        maxVolume = std::max(maxVolume, v[i]);
    }
    IndicatorTable table;
    CreateBuiltinIndicators(table);
    Scratch scratch;
    for (const Case& x : Cases()) {
        const QString name = QString::fromLatin1(x.name);
        ASSERT_TRUE(CalculateIndicator(table, name, bars, scratch)) << x.name;
        const std::vector<V> expected = x.reference(o, h, l, c, v);
        const IndicatorDef& def = *table.Get(name);
        ASSERT_EQ(def.lines.size(), expected.size()) << x.name;
        const double scale = x.volumeScale ? maxVolume : maxPrice;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(def.lines[k].values.size(), bars.size()) << x.name;
            int failures = 0;
            for (std::size_t i = 0; i < bars.size() && failures < 3; ++i) {
                const double want = expected[k][i];
                const double got = def.lines[k].values[i];
                if (!std::isfinite(want)) {
                    EXPECT_FALSE(std::isfinite(got)) << x.name << " line " << k << " bar " << i;
                    continue;
                }
                // A line such as MACD is a small difference of large prices, so its rounding error
                // follows the prices. With a highest price of 20, a value of 0.03 may be off by
                // 0.0002.
                const double tolerance = 1e-5 * std::max(std::fabs(want), scale);
                // Written as a negation so that a NaN from the indicator fails, since every
                // ordered comparison with NaN is false.
                if (!(std::fabs(got - want) <= tolerance)) {
                    ++failures;
                    ADD_FAILURE() << x.name << " line " << k + 1 << " bar " << i << " of " << bars.size()
                                  << ": got " << got << ", want " << want;
                }
            }
        }
    }
}

TEST(IndicatorAccuracy, EveryLineMatchesTheFormulaOnALongRandomSeries)
{
    CheckAll(analysistest::RandomBars(30000, 7));
}

TEST(IndicatorAccuracy, EveryLineMatchesTheFormulaOnPricesOnTheGrid)
{
    // Grid prices make equal moves common: DMI and ASI must take them as ties.
    CheckAll(analysistest::OnGrid(analysistest::RandomBars(30000, 13), 0.01));
    // On this grid one step is 0.001, twice the limit in Exceeds, so single steps still have to
    // count as larger moves.
    CheckAll(analysistest::OnGrid(analysistest::RandomBars(30000, 14), 0.001));
}

// A length of 13 falls one short of the 14-bar windows. Lengths of 41 and 61 pass the 40 bars of
// ASI and the 60 of MA by one, so just the newest two bars have those windows full.
TEST(IndicatorAccuracy, EveryLineMatchesTheFormulaOnShortSeries)
{
    // Shorter than most windows, so every line is in its old-end regime.
    for (std::size_t n : {1u, 2u, 3u, 5u, 13u, 41u, 61u})
        CheckAll(analysistest::RandomBars(n, unsigned(n)));
}

} // namespace
