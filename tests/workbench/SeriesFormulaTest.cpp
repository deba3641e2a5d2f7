/*
 * Checks the formula engine behind CSeriesFormula by computing the expected series a second time
 * in plain C++ and comparing bar by bar. Walk makes seeded bars oldest first, the column helpers
 * work out the expected values from them, and NewestFirst turns the bars round for Run; the
 * outputs come back oldest first, as ExpectColumn reads them. Several later tests send one source
 * through RunWay with whole-series evaluation forbidden and then allowed, and take the bar-by-bar
 * result as the reference. A formula is loaded before it is run, and its outputs are read after.
 */
#include "workbench/SeriesFormula.h"

#include "analysis/FormulaEngine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>

using namespace workbench;

namespace {

// Bars oldest first, as the independent values below are computed; the engine gets them newest
// first, as the chart keeps them.
struct Bars
{
    // The six columns must have equal lengths: size() looks at close alone, and NewestFirst
    // indexes the others by it.
    std::vector<double> open, high, low, close, volume, amount;
    std::size_t size() const { return close.size(); }

    std::vector<protocol::ChartBar> NewestFirst() const
    {
        std::vector<protocol::ChartBar> out(size());
        for (std::size_t i = 0; i < size(); ++i) {
            // Bar i of n goes to slot n - 1 - i, so of 3 bars the oldest, 0, lands in slot 2.
            // Fields other than the six set below, the date among them, keep their defaults, so a
            // formula tested here cannot depend on them.
            protocol::ChartBar& b = out[size() - 1 - i];
            b = {};
            b.kline.open = float(open[i]);
            b.kline.high = float(high[i]);
            b.kline.low = float(low[i]);
            b.kline.close = float(close[i]);
            // The cast loses nothing for bars from Walk, whose volumes are whole numbers below
            // 101,000.
            b.kline.volume = std::int32_t(volume[i]);
            b.kline.amount = float(amount[i]);
        }
        return out;
    }
};

// A random walk; values are rounded to what the chart bar stores, so the independent values
// start from the same numbers the formula reads.
Bars Walk(std::size_t n, unsigned seed)
{
    // A fixed seed repeats the same bars on each run. The standard does not fix how the
    // distributions draw, so another standard library may give other bars; expected values
    // therefore have to be computed from the bars and not written down as constants.
    std::mt19937 rng(seed);
    std::normal_distribution<double> step(0.0, 0.02);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Bars b;
    double price = 10.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double open = price;
        // The floor of 1.0 keeps prices positive, which the square root case and the relative
        // tolerances count on.
        price = std::max(1.0, price * (1.0 + step(rng)));
        // High starts from the greater of open and close and low from the lesser, so low <= open,
        // close <= high holds; rounding to float later does not reverse that order.
        const double high = std::max(open, price) * (1.0 + unit(rng) * 0.01);
        const double low = std::min(open, price) * (1.0 - unit(rng) * 0.01);
        const double volume = std::floor(1000 + unit(rng) * 100000);
        b.open.push_back(double(float(open)));
        b.high.push_back(double(float(high)));
        b.low.push_back(double(float(low)));
        b.close.push_back(double(float(price)));
        b.volume.push_back(volume);
        // At a price of 10 the amount can reach about 100,000,000, past the 16,777,216 up to which
        // a float holds each whole number, so the rounding here really changes the value.
        b.amount.push_back(double(float(volume * price * 100)));
    }
    return b;
}

using Column = std::vector<double>;

// Windows shorter at the start cover the bars there are.
Column Windowed(const Column& x, int n,
                const std::function<double(const Column&, std::size_t, std::size_t)>& f)
{
    Column out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The window is the half-open range [from, i + 1). With n = 5, bar 2 gets 0..3 and bar 9
        // gets 5..10. An n of 0 leaves from at 0, which means the whole history up to the bar. The
        // range holds at least the bar itself, so callbacks need not handle an empty one.
        const std::size_t from = n > 0 && i + 1 > std::size_t(n) ? i + 1 - std::size_t(n) : 0;
        out[i] = f(x, from, i + 1);
    }
    return out;
}

// Adds each window afresh instead of keeping a running total, so no rounding error is carried from
// bar to bar. Its signature fits Windowed, which takes it directly as a callback.
double Sum(const Column& x, std::size_t a, std::size_t b)
{
    double s = 0;
    for (std::size_t k = a; k < b; ++k)
        s += x[k];
    return s;
}

// Divides by the bars really in the window, not by n: with n = 5, bar 1 is the mean of two values.
Column Ma(const Column& x, int n)
{
    return Windowed(
        x, n, [](const Column& c, std::size_t a, std::size_t b) { return Sum(c, a, b) / double(b - a); });
}

// The first value seeds the average, and each later one gets the weight 2 / (n + 1). With n = 3
// and the values 10, 20 the second result is (2 * 20 + 2 * 10) / 4 = 15.
Column Ema(const Column& x, int n)
{
    Column out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = i == 0 ? x[0] : (2 * x[i] + (n - 1) * out[i - 1]) / (n + 1);
    return out;
}

// Combines two columns bar by bar; b must be at least as long as a. Cases that need one column
// only pass it twice and ignore the second argument.
Column Map(const Column& a, const Column& b, const std::function<double(double, double)>& f)
{
    Column out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = f(a[i], b[i]);
    return out;
}

// Wraps one expression in a formula with the single output v and runs it under the default limits.
// The values are returned as a copy, because the formula object that holds them ends with this
// function.
std::vector<float> RunOne(const QByteArray& expression, const Bars& bars, QString* error = nullptr)
{
    CSeriesFormula f;
    const QByteArray source =
        "outputs = { \"v\" }\nfunction func_entry()\n  proc_save(\"v\", " + expression + ")\nend\n";
    EXPECT_TRUE(f.Load(source, QStringLiteral("case"))) << f.lastError().toStdString();
    f.Run(bars.NewestFirst());
    if (error)
        *error = f.lastError();
    EXPECT_TRUE(f.lastRunComplete()) << expression.constData() << ": " << f.lastError().toStdString();
    return f.Outputs().at("v");
}

// The tolerance is relative for values above 1 and absolute below: at 1e-5 a wanted 20,000 may be
// off by 0.2, a wanted 0.5 by 0.00001. The assertions leave only this helper at the first bad bar,
// so the calling test goes on with its next case.
void ExpectColumn(const std::vector<float>& got, const Column& want, const char* what,
                  double tolerance = 1e-5)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(double(got[i]), want[i], tolerance * std::max(1.0, std::fabs(want[i])))
            << what << " at bar " << i;
}

TEST(SeriesFormula, EveryBuiltinMatchesIndependentValuesFromTheFirstBar)
{
    const Bars b = Walk(300, 7);
    const Column ma5 = Ma(b.close, 5), ma10 = Ma(b.close, 10);
    Column cross(b.size());
    // A crossing is the one bar where the short average is above the long one and was not above it
    // the bar before; equality counts as not above. Bar 0 stays 0, having no bar before it.
    for (std::size_t i = 1; i < b.size(); ++i)
        cross[i] = ma5[i] > ma10[i] && !(ma5[i - 1] > ma10[i - 1]) ? 1 : 0;
    // SMA(close, 9, 2) weighs the new value 2 parts in 9 and the previous result 7. After a result
    // of 9, a close of 18 gives (36 + 63) / 9 = 11.
    Column sma(b.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        sma[i] = i == 0 ? b.close[0] : (2 * b.close[i] + 7 * sma[i - 1]) / 9;
    // A reference to before the first bar yields the first bar: bars 0 to 3 all give close[0], bar
    // 4 gives close[1].
    Column ref3(b.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        ref3[i] = b.close[i < 3 ? 0 : i - 3];
    // Dereferences what max_element finds, so the range must not be empty; Windowed guarantees
    // that.
    const auto hhv = [](const Column& c, std::size_t a, std::size_t e) {
        return *std::max_element(c.begin() + std::ptrdiff_t(a), c.begin() + std::ptrdiff_t(e));
    };
    const auto llv = [](const Column& c, std::size_t a, std::size_t e) {
        return *std::min_element(c.begin() + std::ptrdiff_t(a), c.begin() + std::ptrdiff_t(e));
    };
    Column pick(b.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        pick[i] = b.close[i] > b.open[i] ? b.high[i] : b.low[i];
    // Two rows pin rules that plain Lua would not suggest. SQRT(close) + SQRT(0 - close) must
    // equal the root of close alone, so the root of a negative number counts as 0. IF(0, 1, 2) +
    // IF(3, 10, 20) must be 2 + 10 = 12, so the number 0 is false in IF, although Lua itself
    // treats it as true.
    const struct
    {
        const char* expression;
        Column want;
    } cases[] = {
        {"open", b.open},
        {"high", b.high},
        {"low", b.low},
        {"close", b.close},
        {"volume", b.volume},
        {"amount", b.amount},
        {"MA(close, 5)", ma5},
        {"MA(close, 1000)", Ma(b.close, 1000)}, // longer than the history: every bar so far
        {"SUM(volume, 3)", Windowed(b.volume, 3, Sum)},
        {"SUM(close, 0)", Windowed(b.close, 0, Sum)},
        {"EMA(close, 12)", Ema(b.close, 12)},
        {"SMA(close, 9, 2)", sma},
        {"HHV(high, 10)", Windowed(b.high, 10, hhv)},
        {"LLV(low, 10)", Windowed(b.low, 10, llv)},
        {"HHV(high, 0)", Windowed(b.high, 0, hhv)},
        {"REF(close, 3)", ref3},
        {"REF(close, 0)", b.close},
        {"CROSS(MA(close, 5), MA(close, 10))", cross},
        {"MAX(open, close)", Map(b.open, b.close, [](double x, double y) { return std::max(x, y); })},
        {"MIN(open, close)", Map(b.open, b.close, [](double x, double y) { return std::min(x, y); })},
        {"SQRT(close) + SQRT(0 - close)",
         Map(b.close, b.close, [](double x, double) { return std::sqrt(x); })},
        {"ABS(close - open)", Map(b.open, b.close, [](double x, double y) { return std::fabs(y - x); })},
        {"IF(close > open, high, low)", pick},
        {"IF(0, 1, 2) + IF(3, 10, 20)", Column(b.size(), 12.0)},
    };
    for (const auto& c : cases)
        ExpectColumn(RunOne(c.expression, b), c.want, c.expression);
    // The crossings are there to be found, or the CROSS case shows nothing.
    EXPECT_GT(std::count(cross.begin(), cross.end(), 1.0), 3);
}

// Two MA calls with different inputs and lengths must not share a window. The same object then
// runs again: a window left over from the first run would mix its last bars into the first
// averages of the second.
TEST(SeriesFormula, SeriesCallsKeepTheirOwnHistoryAndStartAgainOnEachRun)
{
    const Bars b = Walk(50, 3);
    CSeriesFormula f;
    ASSERT_TRUE(
        f.Load("outputs = { \"fast\", \"slow\" }\nfunction func_entry()\n  proc_save(\"fast\", MA(close, "
               "3))\n  proc_save(\"slow\", MA(open, 7))\nend\n",
               QStringLiteral("two")));
    // The order follows the outputs table of the source.
    EXPECT_EQ(f.OutputOrder(), (std::vector<std::string>{"fast", "slow"}));
    for (int run = 0; run < 2; ++run) {
        f.Run(b.NewestFirst());
        ASSERT_TRUE(f.lastRunComplete());
        ExpectColumn(f.Outputs().at("fast"), Ma(b.close, 3), "fast");
        ExpectColumn(f.Outputs().at("slow"), Ma(b.open, 7), "slow");
    }
}

// The four sources fail in different ways: a syntax error stops Load, while an undefined function,
// too many series calls on a bar and an endless loop load well and fail only in Run.
TEST(SeriesFormula, ErrorsAndLimitsStopTheRunWithAText)
{
    const Bars b = Walk(20, 5);
    const struct
    {
        const char* source;
        const char* errorPart;
        bool loads;
    } cases[] = {
        {"function func_entry( proc_save(", "case:", false},
        {"outputs = {\"v\"}\nfunction func_entry() proc_save(\"v\", NOPE(close)) end", "NOPE", true},
        {"outputs = {\"v\"}\nfunction func_entry() for i = 1, 100 do MA(close, i) end end", "series calls",
         true},
        {"outputs = {\"v\"}\nfunction func_entry() while true do end end", "budget", true},
    };
    for (const auto& c : cases) {
        // The limits are 8 MB of memory and a budget of 2,000,000 instructions, which ends the
        // endless loop.
        CSeriesFormula f(analysis::FormulaLimits{8u << 20, 2'000'000});
        const bool loaded = f.Load(c.source, QStringLiteral("case"));
        EXPECT_EQ(loaded, c.loads) << c.source;
        if (loaded) {
            f.Run(b.NewestFirst());
            EXPECT_FALSE(f.lastRunComplete()) << c.source;
        }
        // The text is checked for both kinds of failure; for a source that did not load it comes
        // from Load, as Run was skipped.
        EXPECT_NE(f.lastError().indexOf(QLatin1String(c.errorPart)), -1)
            << c.source << " -> " << f.lastError().toStdString();
    }
}

// Unlike MA, which averages the bars there are, proc_ma gives 0 for bars 0 to 3 with a length of
// 5, and its first mean at bar 4 covers bars 0 to 4. The zero output must be exactly 0 on all 12
// bars, although no open is below 1.
TEST(SeriesFormula, TheDesignsBuiltinsKeepTheirBehaviour)
{
    const Bars b = Walk(12, 9);
    CSeriesFormula f;
    ASSERT_TRUE(f.Load("outputs = { \"ma\", \"zero\" }\nfunction func_entry()\n proc_save(\"ma\", "
                       "proc_ma(proc_getvar(\"close\"), 5, 1))\n proc_save(\"zero\", proc_max(1, 2) + "
                       "proc_getvar(\"open\"))\nend\n",
                       QStringLiteral("design")));
    f.Run(b.NewestFirst());
    ASSERT_TRUE(f.lastRunComplete());
    const std::vector<float>& ma = f.Outputs().at("ma");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ma[i], 0.0f); // proc_ma gives 0 until its window is full
    EXPECT_NEAR(ma[4], Sum(b.close, 0, 5) / 5, 1e-5);
    EXPECT_EQ(f.Outputs().at("zero"), std::vector<float>(12, 0.0f));
}

// The folder macro must expand to a string literal, as it is joined to the path at compile time.
// If the file cannot be opened the test is marked as failed and an empty source is returned.
QByteArray ReadExample(const char* name)
{
    QFile file(QStringLiteral(TULVE_SOURCE_APP_DIR "/Formulas/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(SeriesFormula, ShippedExamplesGiveIndependentlyComputedValues)
{
    const Bars b = Walk(400, 21);
    const Column mid = Ma(b.close, 20);
    Column up(b.size()), down(b.size()), vwap(b.size()), upper(b.size()), lower(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        const std::size_t from = i + 1 > 20 ? i + 1 - 20 : 0;
        double squares = 0, weighted = 0, volume = 0;
        for (std::size_t k = from; k <= i; ++k) {
            // The deviations are taken from the mean of this same window and divided by its bar
            // count, not by the count less one. Early bars use the shorter window that Ma used for
            // mid.
            squares += (b.close[k] - mid[i]) * (b.close[k] - mid[i]);
            weighted += b.close[k] * b.volume[k];
            volume += b.volume[k];
        }
        const double sd = std::sqrt(squares / double(i + 1 - from));
        up[i] = mid[i] + 2 * sd;
        down[i] = mid[i] - 2 * sd;
        // Volumes from Walk are at least 1000, so the divisor is not zero.
        vwap[i] = weighted / volume;
        // The 20 bars before this one (the first bar sees itself: there is none before it).
        upper[i] = b.high[i == 0 ? 0 : i - 1];
        lower[i] = b.low[i == 0 ? 0 : i - 1];
        // The current bar is left out: bar 25 looks at bars 5 to 24. A formula that included it
        // would differ wherever a bar sets a new high or low.
        for (std::size_t k = (i > 20 ? i - 20 : 0); k < i; ++k) {
            upper[i] = std::max(upper[i], b.high[k]);
            lower[i] = std::min(lower[i], b.low[k]);
        }
    }
    // Expected breakout lines are picked highs and lows without arithmetic, so they carry a
    // tighter tolerance than the averaged lines.
    const struct
    {
        const char* file;
        std::vector<std::pair<const char*, Column>> lines;
        double tolerance;
    } examples[] = {
        {"boll.lua", {{"MID", mid}, {"UPPER", up}, {"LOWER", down}}, 1e-5},
        {"vwap.lua", {{"VWAP", vwap}}, 1e-5},
        {"breakout.lua", {{"UPPER", upper}, {"LOWER", lower}}, 1e-6},
    };
    for (const auto& e : examples) {
        CSeriesFormula f;
        ASSERT_TRUE(f.Load(ReadExample(e.file), QString::fromLatin1(e.file))) << f.lastError().toStdString();
        f.Run(b.NewestFirst());
        ASSERT_TRUE(f.lastRunComplete()) << e.file << ": " << f.lastError().toStdString();
        // An output too many or too few fails here, before the loop indexes both lists by the same
        // k.
        ASSERT_EQ(f.OutputOrder().size(), e.lines.size()) << e.file;
        for (std::size_t k = 0; k < e.lines.size(); ++k) {
            EXPECT_EQ(f.OutputOrder()[k], e.lines[k].first);
            ExpectColumn(f.Outputs().at(e.lines[k].first), e.lines[k].second, e.file, e.tolerance);
        }
    }
}

} // namespace

// Outputs, completion and error text of one run, whole series allowed or not.
struct RunResult
{
    // RunWay fills these fields by position. Since whole and complete are both bool, swapping them
    // here alone would compile and exchange their meanings.
    bool whole = false;
    bool complete = false;
    QString error;
    std::map<std::string, std::vector<float>, std::less<>> outputs;
};

// allowWhole permits whole-series evaluation but does not force it; the whole field tells which
// way the run really went. Empty limits mean the engine's defaults.
RunResult RunWay(const QByteArray& source, const std::vector<protocol::ChartBar>& bars, bool allowWhole,
                 const analysis::FormulaLimits& limits = {})
{
    CSeriesFormula f(limits);
    f.setWholeSeries(allowWhole);
    EXPECT_TRUE(f.Load(source, QStringLiteral("case"))) << f.lastError().toStdString();
    RunResult r;
    for (int run = 0; run < 2; ++run) { // a second run starts again from the first bar
        f.Run(bars);
        // Each pass overwrites the result, so the caller sees the second run, where state wrongly
        // kept from the first would show.
        r = {f.lastRunWhole(), f.lastRunComplete(), f.lastError(), f.Outputs()};
    }
    return r;
}

// The prelude stands outside func_entry, so its variables outlive one call, which the cases with
// state kept between bars need. Both v and w are declared even when the body saves only v.
QByteArray Formula(const char* body, const char* prelude = "")
{
    return QByteArray(prelude) + "\noutputs = { \"v\", \"w\" }\nfunction func_entry()\n" + body + "\nend\n";
}

// Each source runs both ways, and the flag, completion, error text and outputs are compared.
// Sources marked false must still give the same results, because they fall back to the run bar by
// bar. The NOPE case fails on purpose, so the error text and the outputs of a failed run are
// compared too.
TEST(SeriesFormula, WholeSeriesRunsGiveTheBarByBarValuesBitForBit)
{
    const std::vector<protocol::ChartBar> bars = Walk(400, 13).NewestFirst();
    const struct
    {
        // In the rows with % and ^, Lua applies ^ first, then the minus, then % and / from left to
        // right: ((-close) % (0.7 ^ 1.5)) / (high - low). The remainder of a negative number takes
        // the divisor's sign in Lua, unlike fmod in C++.
        QByteArray source;
        bool whole; // whether the run can go over whole series
    } cases[] = {
        {ReadExample("boll.lua"), true},
        {ReadExample("breakout.lua"), true},
        {ReadExample("MA.lua"), true},
        {Formula("proc_save('v', MA(close, 5)) proc_save('w', SUM(volume, 3) + SUM(close, 0))"), true},
        {Formula("proc_save('v', EMA(close, 12) - SMA(close, 9, 2)) proc_save('w', SMA(high, 5))"), true},
        {Formula("proc_save('v', HHV(high, 10) - LLV(low, 0)) proc_save('w', REF(close, 3) + REF(open, 0))"),
         true},
        {Formula("proc_save('v', MAX(open, close) * MIN(open, 3) + ABS(open - close) + SQRT(open - 10))"),
         true},
        {Formula("proc_save('v', IF(CROSS(MA(close, 5), MA(close, 10)), high, low))\n"
                 "proc_save('w', IF(0, 1, 2) + IF(3, close, 20) + IF(true, 1, open))"),
         true},
        {Formula("proc_save('v', -close % 0.7 ^ 1.5 / (high - low) .. '')"), false}, // concatenation
        {Formula("proc_save('v', -close % 0.7 ^ 1.5 / (high - low) * '2')"), true},
        // A window that differs from bar to bar; a Lua function and a table read.
        {Formula("proc_save('v', MA(close, volume % 7) + HHV(close, amount % 5))"), true},
        {Formula("proc_save('v', twice(p.n) + helper(close))",
                 "local p = { n = 20 }\nlocal function twice(x) return x * 2 end\n"
                 "function helper(x) return EMA(x, p.n) end"),
         true},
        {Formula("proc_save('v', proc_ma(proc_getvar('close'), 5, 1) + proc_ma(open, 500, 2))\n"
                 "proc_save('w', proc_if(open, close, CROSS(MA(close, 3), MA(close, 8))) + proc_max(1, 2))"),
         true},
        // What is left to the run bar by bar: branches, state kept from bar to bar, shared slots.
        {Formula("proc_save('v', IF(close > open, high, low))"), false},
        {Formula("proc_save('v', IF(close == 10, 1, 2))"), false},
        {Formula("n = n + 1 proc_save('v', n + MA(close, 3))", "n = 0"), false},
        {Formula("n = n + close proc_save('v', n)", "local n = 0"), false},
        {Formula("t[1] = t[1] + close proc_save('v', t[1])", "local t = { 0 }"), false},
        {Formula("local s = 0 for i = 1, 3 do s = s + MA(close, i) end proc_save('v', s)"), false},
        {Formula("proc_save('v', helper(close))", "function helper(x) n = x return MA(x, 3) end"), false},
        {Formula("proc_save('v', proc_ma(close, 5, 1) + proc_ma(open, 5, 1))"), false},
        {Formula("proc_debug() proc_save('v', MA(close, 3))"), false},
        {Formula("proc_save('v', MA(close, 3)) proc_save('w', NOPE(close))"), false},
        {Formula("proc_save('v', close + nil)"), false},
    };
    for (const auto& c : cases) {
        const RunResult barByBar = RunWay(c.source, bars, false);
        const RunResult whole = RunWay(c.source, bars, true);
        EXPECT_FALSE(barByBar.whole);
        EXPECT_EQ(whole.whole, c.whole) << c.source.constData();
        EXPECT_EQ(whole.complete, barByBar.complete) << c.source.constData();
        EXPECT_EQ(whole.error, barByBar.error) << c.source.constData();
        ASSERT_EQ(whole.outputs.size(), barByBar.outputs.size()) << c.source.constData();
        for (const auto& [name, values] : barByBar.outputs) {
            const std::vector<float>& got = whole.outputs.at(name);
            ASSERT_EQ(got.size(), values.size());
            // Comparing bytes is stricter than comparing floats: it tells -0 from 0 and accepts a
            // NaN only with the same bits.
            EXPECT_EQ(std::memcmp(got.data(), values.data(), values.size() * sizeof(float)), 0)
                << c.source.constData() << " output " << name;
        }
    }
}

TEST(SeriesFormula, WholeSeriesRunsKeepTheInstructionBudgetOfTheRunBarByBar)
{
    const std::vector<protocol::ChartBar> bars = Walk(300, 4).NewestFirst();
    const QByteArray source = ReadExample("boll.lua");
    // Keeps low as a budget that is too small and high as one that is enough. The two starting
    // ends are taken for granted and not run, so a much costlier example formula would need a
    // larger upper end.
    const std::int64_t perBar = [&] {
        // The budget a run bar by bar just finishes in, found by halving.
        std::int64_t low = 1000, high = 10'000'000;
        // Stops with the ends at most 1000 apart, after about 14 halvings. The budget 2000 below
        // the result, used in the last case, therefore lies under the failing end.
        while (high - low > 1000) {
            const std::int64_t mid = (low + high) / 2;
            (RunWay(source, bars, false, {8u << 20, mid}).complete ? high : low) = mid;
        }
        return high;
    }();
    const struct
    {
        std::int64_t budget;
        bool whole;
        bool complete;
    } cases[] = {
        {perBar * 4, true, true},      // far from the budget: one whole run
        {perBar, false, true},         // near it: bar by bar, which finishes
        {perBar - 2000, false, false}, // past it: bar by bar, which stops with the budget's error
    };
    // Both runs get the same budget, so even the run that is cut short must leave the same error
    // and the same partial outputs as the reference.
    for (const auto& c : cases) {
        const RunResult r = RunWay(source, bars, true, {8u << 20, c.budget});
        const RunResult reference = RunWay(source, bars, false, {8u << 20, c.budget});
        EXPECT_EQ(r.whole, c.whole) << c.budget;
        EXPECT_EQ(r.complete, c.complete) << c.budget;
        EXPECT_EQ(r.error, reference.error) << c.budget;
        EXPECT_EQ(r.outputs, reference.outputs) << c.budget;
    }
}

TEST(SeriesFormula, WholeSeriesPastTheMemoryLimitFallBackToTheRunBarByBar)
{
    // 20,000 bars make each series 160 KB: a few of them fill the limit, the run bar by bar does not.
    const std::vector<protocol::ChartBar> bars = Walk(20000, 6).NewestFirst();
    // The limit is 524,288 bytes, room for three series of 160,000 bytes but not for a fourth. The
    // instruction budget is set very high so that memory alone decides the outcome.
    const analysis::FormulaLimits limits{512u << 10, 200'000'000};
    const RunResult r = RunWay(ReadExample("boll.lua"), bars, true, limits);
    const RunResult reference = RunWay(ReadExample("boll.lua"), bars, false, limits);
    // Running out of memory on whole series is not an error for the caller: the run still
    // completes, only the other way.
    EXPECT_FALSE(r.whole);
    EXPECT_TRUE(r.complete) << r.error.toStdString();
    EXPECT_EQ(r.outputs, reference.outputs);
    EXPECT_TRUE(RunWay(ReadExample("boll.lua"), bars, true).whole); // within the default limit
}

// One object runs over 120, 7, 1, 0 and 60 bars. Shrinking shows values left from a longer run,
// and growing again after the empty run shows storage that did not follow.
TEST(SeriesFormula, WholeSeriesFollowTheBarCountFromRunToRun)
{
    const Bars b = Walk(120, 8);
    CSeriesFormula f;
    ASSERT_TRUE(f.Load(Formula("proc_save('v', MA(close, 5) * 2)"), QStringLiteral("case")));
    for (const std::size_t n :
         {std::size_t(120), std::size_t(7), std::size_t(1), std::size_t(0), std::size_t(60)}) {
        Bars part = b;
        // Cutting the end keeps the n oldest bars, as the columns run oldest first. All six must
        // be cut together.
        for (Column* c : {&part.open, &part.high, &part.low, &part.close, &part.volume, &part.amount})
            c->resize(n);
        f.Run(part.NewestFirst());
        ASSERT_TRUE(f.lastRunComplete());
        // Whole-series evaluation is on without being asked for. With no bars the run completes
        // with an empty v and does not count as whole.
        EXPECT_EQ(f.lastRunWhole(), n > 0);
        Column want = Ma(part.close, 5);
        for (double& v : want)
            v *= 2;
        ExpectColumn(f.Outputs().at("v"), want, "MA(close, 5) * 2");
    }
}
