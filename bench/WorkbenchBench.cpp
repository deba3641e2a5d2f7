// The chart workbench's figures: what 100 drawings add to a full K-line frame (the same frame as
// BM_KLineFrame of bench_ui, measured here with and without them), and the refresh of a formula
// tab over 5,000 bars, one evaluated over whole series and one bar by bar.

#include "bench/support/ChartBenchSupport.h"
#include "protocol/MessageSender.h"
#include "settings/ColorScheme.h"
#include "store/BarAssembly.h"
#include "store/MarketStore.h"
#include "ui/charts/IndexWnd.h"
#include "ui/charts/KLineWnd.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/workbench/DrawingTools.h"
#include "ui/workbench/FormulaTabs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <mutex>

namespace {

using benchsupport::classicScheme;
using benchsupport::kHeight;
using benchsupport::KLineSet;
using benchsupport::klineWalk;
using benchsupport::kWidth;
using benchsupport::NullSender;

// The frame of BM_KLineFrame/1000 with no drawings, and with 100 drawings of every kind anchored
// on the visible bars.
void BM_KLineFrameDrawings(benchmark::State& state)
{
    constexpr int kBars = 1000;
    const int drawings = int(state.range(0));
    store::MarketStore market;
    const std::vector<protocol::DailyKLine> days = klineWalk(kBars + store::kWarmUpBars, 30000000, -1);
    {
        store::DailySeries& daily = market.Daily(0, 600000);
        std::lock_guard lock(daily);
        daily.FillRange(days.data(), 0, std::int32_t(days.size()) - 1);
        daily.setComplete(1);
    }
    NullSender sender;
    ui::CContainerWnd host(classicScheme());
    host.resize(kWidth, kHeight);
    KLineSet set(market, sender);
    workbench::CDrawingTools tools;
    set.chart.SetOverlay(&tools);
    host.AttachRoot(&set);
    set.SetRect({0, 0, kWidth, kHeight});
    set.chart.SetSecurity(0, 600000);
    set.chart.Reload();
    set.index.Select(2); // MACD
    set.chart.SetBarWindow(0, kBars);
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter dc(&screen);
    set.PaintRoot(dc);
    for (int i = 0; i < drawings; ++i) {
        workbench::Drawing d;
        d.kind = workbench::DrawingKind(1 + i % workbench::kDrawingKindCount);
        for (int k = 0; k < 3; ++k) {
            const protocol::DailyKLine& bar = days[std::size_t((i * 37 + k * 101) % kBars)];
            d.anchors[std::size_t(k)] = {bar.date, 0, k == 1 ? bar.high : bar.low};
        }
        d.text = QStringLiteral("note %1").arg(i);
        tools.AddDrawing(set.chart, d);
    }
    for (const workbench::Drawing& d : tools.drawings(set.chart))
        if (!tools.AnchorPixel(set.chart, d.anchors[0]))
            state.SkipWithError("a drawing is not on the chart's bars");
    const bool overlayOnly = state.range(1) != 0;
    for (auto _ : state) {
        if (overlayOnly) {
            // Only what the drawings add to a frame: the chart's top drawing, done on every paint.
            dc.save();
            dc.translate(set.chart.rect().left, set.chart.rect().top);
            tools.DrawOverlay(dc, set.chart);
            dc.restore();
        } else {
            set.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
            set.PaintRoot(dc);
        }
        benchmark::ClobberMemory();
    }
    state.counters["drawings"] = double(tools.drawings(set.chart).size());
}
// Args: drawings, and 1 to time the drawings' part of the frame alone.
BENCHMARK(BM_KLineFrameDrawings)->Args({0, 0})->Args({100, 0})->Args({100, 1})->Unit(benchmark::kMillisecond);

// One refresh of a formula tab over the bars of the walk: the run and the lines put into the
// table, as the indicator pane does on each new assembly.
void formulaTab(benchmark::State& state, const QString& caption)
{
    const std::vector<protocol::DailyKLine> days = klineWalk(int(state.range(0)), 30000000, -1);
    std::vector<protocol::ChartBar> bars(days.size());
    for (std::size_t i = 0; i < days.size(); ++i)
        bars[i] = {days[i], 0, 0};
    workbench::CFormulaTabs tabs({QStringLiteral(TULVE_SOURCE_APP_DIR "/Formulas")});
    const int tab = int(tabs.Captions().indexOf(caption));
    analysis::IndicatorTable table;
    if (tab < 0 || !tabs.Compute(tab, bars, table).isEmpty())
        state.SkipWithError("the formula does not run");
    for (auto _ : state) {
        const QString error = tabs.Compute(tab, bars, table);
        benchmark::DoNotOptimize(error);
        benchmark::ClobberMemory();
    }
}

// The shipped Bollinger bands over 5,000 bars (evaluated over whole series).
void BM_FormulaTab(benchmark::State& state)
{
    formulaTab(state, QStringLiteral("boll"));
}
BENCHMARK(BM_FormulaTab)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The shipped volume-weighted average, whose comparison keeps it to a run bar by bar.
void BM_FormulaTabBarByBar(benchmark::State& state)
{
    formulaTab(state, QStringLiteral("vwap"));
}
BENCHMARK(BM_FormulaTabBarByBar)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunWidgetBenchmarks(argc, argv);
}
