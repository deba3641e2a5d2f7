// Indicator calculations over a chart's worth of bars (5,000, taken from many segments of a long
// series so the branch predictor cannot learn one) and over 1,000,000 bars; ns_per_bar is the
// figure to read.

#include "analysis/FormulaEngine.h"
#include "analysis/Indicators.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cmath>
#include <random>

using namespace analysis;

namespace {

// Walks the price from the oldest bar to the newest, while the arrays are filled newest first: k =
// 0 writes index n-1 and the last step writes index 0. The fixed seed makes repeated runs measure
// the same bars.
BarColumns LongSeries(std::size_t n)
{
    std::mt19937 rng(42);
    std::normal_distribution<double> step(0.0, 0.02);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    BarColumns b;
    b.Resize(n);
    double close = 10.0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = n - 1 - k;
        const double open = close * (1.0 + step(rng) * 0.3);
        // The clamp keeps a million multiplied steps from sinking towards zero or growing without
        // bound.
        close = std::clamp(close * (1.0 + step(rng)), 1.0, 100.0);
        b.open[i] = float(open);
        // Starting from the larger of open and close, and below from the smaller, keeps low <=
        // open, close <= high in every bar.
        b.high[i] = float(std::max(open, close) * (1.0 + 0.01 * unit(rng)));
        b.low[i] = float(std::min(open, close) * (1.0 - 0.01 * unit(rng)));
        b.close[i] = float(close);
        b.volume[i] = float(std::floor(1000.0 + 999000.0 * unit(rng)));
    }
    return b;
}

const BarColumns& Long()
{
    // Built on the first call and shared by reference afterwards, so callers must not expect a
    // copy of their own.
    static const BarColumns bars = LongSeries(1'000'000);
    return bars;
}

// 64 chart-sized windows from different places of the long series.
const std::vector<BarColumns>& Charts()
{
    static const std::vector<BarColumns> charts = [] {
        std::vector<BarColumns> list;
        const BarColumns& l = Long();
        for (std::size_t s = 0; s < 64; ++s) {
            BarColumns b;
            // Starts lie further apart than the 5,000 bars taken, so segments do not overlap. The
            // last one starts at 63 * 15,013 = 945,819 and ends before 950,819, inside the long
            // series.
            const std::size_t at = s * 15'013;
            b.open.assign(l.open.begin() + long(at), l.open.begin() + long(at + 5000));
            b.high.assign(l.high.begin() + long(at), l.high.begin() + long(at + 5000));
            b.low.assign(l.low.begin() + long(at), l.low.begin() + long(at + 5000));
            b.close.assign(l.close.begin() + long(at), l.close.begin() + long(at + 5000));
            b.volume.assign(l.volume.begin() + long(at), l.volume.begin() + long(at + 5000));
            list.push_back(std::move(b));
        }
        return list;
    }();
    return charts;
}

// The table and scratch outlive the iterations, so a calculation meets the line values left by the
// previous one.
void RunCalc(benchmark::State& state, const char* name)
{
    const QString key = QString::fromLatin1(name);
    const std::size_t n = std::size_t(state.range(0));
    IndicatorTable table;
    CreateBuiltinIndicators(table);
    Scratch scratch;
    IndicatorDef& def = FindIndicator(table, key);
    const Calculation calc = FindCalculation(key);
    const bool ema = key == QLatin1String("EMA");
    std::size_t next = 0;
    for (auto _ : state) {
        // Any size other than 1,000,000 gets 5,000-bar charts, so n must be one of these two or
        // ns_per_bar is computed from the wrong bar count. The mask wraps after the 64 charts.
        const BarColumns& bars = n == 1'000'000 ? Long() : Charts()[next++ & 63];
        if (ema)
            for (auto& line : def.lines)
                line.values.clear(); // EMA recomputes only lines shorter than the series
        calc(def, bars, scratch);
        benchmark::DoNotOptimize(def.lines[0].values.data());
    }
    // The rate is billions of bars per second, and inverting it gives nanoseconds per bar. For
    // example, 1,000 iterations of 5,000 bars in 0.01 s give 0.005 / 0.01 = 0.5, shown as 2.
    state.counters["ns_per_bar"] =
        benchmark::Counter(double(state.iterations()) * double(n) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PaneRefresh(benchmark::State& state)
{
    IndicatorTable table;
    CreateBuiltinIndicators(table);
    Scratch scratch;
    std::size_t next = 0;
    int selection = 2;
    for (auto _ : state) {
        const BarColumns& bars = Charts()[next++ & 63];
        RefreshIndicators(table, bars, selection, 0, scratch);
        // Selection runs through the 16 values 2 to 17 in step with the 64 charts, so each value
        // keeps meeting the same four: 2 gets charts 0, 16, 32 and 48.
        selection = selection == 17 ? 2 : selection + 1; // every selectable indicator in turn
    }
    state.counters["ns_per_bar"] = benchmark::Counter(
        double(state.iterations()) * 5000 * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FormulaMA(benchmark::State& state)
{
    FormulaEngine engine;
    QFile file(QStringLiteral(TULVE_SOURCE_APP_DIR "/Formulas/MA.lua"));
    // The open check comes first, so nothing is read or loaded from a file that did not open.
    if (!file.open(QIODevice::ReadOnly) || !engine.Load(file.readAll(), QStringLiteral("MA"))) {
        state.SkipWithError("cannot load Formulas/MA.lua");
        return;
    }
    std::vector<protocol::ChartBar> bars(5000);
    const BarColumns& c = Charts()[0];
    // Only the close is filled in; the other bar fields keep their initial values.
    for (std::size_t i = 0; i < bars.size(); ++i)
        bars[i].kline.close = c.close[i];
    for (auto _ : state)
        engine.Run(bars);
    state.counters["ns_per_bar"] = benchmark::Counter(
        double(state.iterations()) * 5000 * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Register()
{
    for (const char* name : {"VOLMA", "MA", "EMA", "MACD", "RSI", "DMA", "TRIX", "BRAR", "CR", "VR", "OBV",
                             "ASI", "EMV", "WVAD", "WR", "DMI", "KDJ", "CCI", "ROC"}) {
        // The lambda copies the pointer, which stays valid after this loop because it points to a
        // string literal. The two sizes are the ones RunCalc can tell apart.
        benchmark::RegisterBenchmark((std::string("BM_") + name).c_str(),
                                     [name](benchmark::State& s) { RunCalc(s, name); })
            ->Arg(5000)
            ->Arg(1'000'000)
            ->Unit(benchmark::kMicrosecond);
    }
    // The 5000 here is only part of the name: no argument is passed, and both functions fix their
    // own bar count.
    benchmark::RegisterBenchmark("BM_PaneRefresh/5000", BM_PaneRefresh)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_FormulaMA/5000", BM_FormulaMA)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the run call, which picks from the benchmarks registered by then.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
