// Painting costs of the view framework: a full-screen host whose 20 views did not change (only
// the cached layers are composed), and a full redraw of a K-line chart pane with 1,000 candles,
// volume bars and three moving averages. Reported per paint. Then the stock list: a screenful
// refreshed from a store of 5,000 securities and painted, and a re-sort of 5,000 lines. Then the
// K-line chart's full frame at several window sizes against a plain-QPainter baseline.

#include "bench/support/ChartBenchSupport.h"
#include "platform/Gbk.h"
#include "protocol/MessageSender.h"
#include "settings/ColorScheme.h"
#include "store/BarAssembly.h"
#include "store/MarketStore.h"
#include "ui/charts/IndexWnd.h"
#include "ui/charts/KLineWnd.h"
#include "ui/charts/MinuteBottomWnd.h"
#include "ui/charts/MinuteIndexWnd.h"
#include "ui/charts/MinuteLine.h"
#include "ui/charts/MinuteWnd.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/GdiDraw.h"
#include "ui/framework/UICanva.h"
#include "ui/framework/UICoordinate.h"
#include "ui/quotes/KeyWizard.h"
#include "ui/quotes/StockListWnd.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <cstdlib>

using settings::ColorKey;

namespace {

using benchsupport::classicScheme;
using benchsupport::kHeight;
using benchsupport::KLineSet;
using benchsupport::klineWalk;
using benchsupport::kWidth;
using benchsupport::NullSender;

class PlainRoot : public ui::CUIWnd
{
};

// A panel like a quote table or side panel: frame, grid and a column of texts in its back layer,
// a price line and a marker in its fore layer.
class Panel : public ui::CUIControl
{
public:
    void DrawBack(QPainter& dc) override
    {
        settings::CColorScheme& s = scheme();
        ui::FrameRectangle(dc, {0, 0, rect().width(), rect().height()}, s.color(ColorKey::Frame));
        dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
        for (int row = 0; row < 10; ++row) {
            const int y = 6 + row * 24;
            ui::HLine(dc, y + 22, 1, rect().width() - 2, s.color(ColorKey::GridMask));
            dc.setPen(s.color(ColorKey::NormalText1));
            dc.drawText(QRect(8, y, 120, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("浦发银行"));
            dc.setPen(s.color(row % 2 ? ColorKey::High : ColorKey::Low));
            dc.drawText(QRect(130, y, 80, 20), Qt::AlignRight | Qt::AlignVCenter,
                        QString::number(10.0 + row * 0.37, 'f', 2));
        }
    }
    void DrawFore(QPainter& dc) override
    {
        settings::CColorScheme& s = scheme();
        dc.setPen(s.pen(ColorKey::PreDefined1));
        QPolygon line;
        for (int x = 220; x < rect().width() - 4; x += 2)
            line << QPoint(x, rect().height() / 2 + int(40 * std::sin(x * 0.05)));
        dc.drawPolyline(line);
        ui::FillSolid(dc, {230, 20, 236, 26}, s.color(ColorKey::Cursor));
    }
};

// A chart pane: candles and three moving averages above, volume bars below, with legends.
class ChartPane : public ui::CUIControl
{
public:
    ChartPane()
    {
        std::uint32_t seed = 7;
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24);
        };
        float price = 10.0f;
        for (int i = 0; i < kBars; ++i) {
            const float open = price;
            const float close = open * (1.0f + (next() - 0.5f) * 0.05f);
            m_candles.AddBar(float(i) + 0.5f, std::max(open, close) * 1.01f, std::min(open, close) * 0.99f,
                             open, close);
            m_volume.AddPoint(close > open ? 1.0f : -1.0f, float(i) + 0.5f, 10000.0f + next() * 90000.0f);
            price = close;
        }
        m_candles.style = ui::ChartStyle::KLine;
        m_volume.style = ui::ChartStyle::VolStick;
        m_ma.name = QStringLiteral("MA");
        for (int period : {5, 10, 20}) {
            ui::IndicatorLine line;
            line.name = QStringLiteral("MA%1").arg(period);
            for (int i = 0; i + period <= kBars; ++i) {
                float sum = 0;
                for (int k = 0; k < period; ++k)
                    sum += m_candles.points[std::size_t(i + k) * 8 + 7];
                line.values.push_back(sum / float(period));
            }
            m_ma.lines.push_back(std::move(line));
        }
    }

    ui::CUICoordinate price, volume;

    void OnCreate() override
    {
        for (ui::CUICoordinate* c : {&price, &volume}) {
            ui::CUICoordinate::AddCoordinate(*this, *c, 0, 0, 3, 2);
            c->SetTitleHeight(15);
            c->SetFlags(c->flags() | ui::CUICoordinate::kFlagLegend);
        }
        price.SetRows(9);
        volume.SetRows(4);
        price.SetTitle(QStringLiteral("MA(5,10,20)"));
        volume.SetTitle(QStringLiteral("VOL"));
    }
    void OnSize() override
    {
        const int h = rect().height() - 25;
        const int s = int(float(h) / 13.0f * 9.0f);
        price.SetRect({0, 25, rect().width() - 70, 25 + s});
        volume.SetRect({0, 25 + s, rect().width() - 70, 25 + h});
    }
    // The title and the value labels at the right, as the K-line chart draws them.
    void DrawBack(QPainter& dc) override
    {
        settings::CColorScheme& s = scheme();
        dc.setFont(s.FontFor(12, false, QStringLiteral("宋体")));
        dc.setPen(s.color(ColorKey::ValueText1));
        dc.drawText(QRect(0, 9, 300, 16), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral(" 浦发银行  日线"));
        dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
        dc.setPen(s.color(ColorKey::Equal));
        for (const ui::CUICoordinate* c : {&price, &volume}) {
            for (int k = 0; k <= c->rows(); ++k) {
                const float y = float(c->plotTop()) + float(k) * c->rowHeight();
                dc.drawText(QRect(c->plotRight() + 3, c->rect().top + int(y) - 5, 60, 10),
                            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                            QString::number(double(c->PixelToValue(0, y).y), 'f', 2));
            }
        }
    }
    void OnPrepareBack() override
    {
        std::vector<ui::ChartSeries> p{m_candles};
        ui::CUICoordinate::BuildSeries(m_ma, p, 0, kBars, 0.5f);
        price.SetSeries(std::move(p), float(kBars), 0);
        volume.SetSeries({m_volume}, float(kBars), 0);
    }

private:
    static constexpr int kBars = 1000;
    ui::ChartSeries m_candles, m_volume;
    ui::IndicatorDef m_ma;
};

void BM_PaintUnchanged(benchmark::State& state)
{
    ui::CContainerWnd host(classicScheme());
    host.resize(kWidth, kHeight);
    PlainRoot root;
    host.AttachRoot(&root);
    std::vector<Panel> panels(20);
    for (int i = 0; i < 20; ++i) {
        const int col = i % 5, row = i / 5;
        root.AddChild(&panels[std::size_t(i)], {col * 384, row * 270, col * 384 + 384, row * 270 + 270},
                      ui::kBufferBoth);
    }
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter dc(&screen);
    root.PaintRoot(dc); // draws every layer once
    for (auto _ : state) {
        root.PaintRoot(dc);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintUnchanged)->Unit(benchmark::kMillisecond);

// Args: the chart's size. 1600 x 720 is the K-line chart of a maximised 1920 x 1080 window beside
// the side panel and above the indicator pane; 1920 x 1080 fills the screen with it.
void BM_PaintChart1000(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    ui::CContainerWnd host(classicScheme());
    host.resize(width, height);
    PlainRoot root;
    host.AttachRoot(&root);
    ChartPane chart;
    root.AddChild(&chart, {0, 0, width, height}, ui::kBufferBoth);
    QImage screen(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter dc(&screen);
    root.PaintRoot(dc);
    for (auto _ : state) {
        chart.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
        root.PaintRoot(dc);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintChart1000)->Args({1600, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// A Shanghai table of 5,000 A shares with quotes and finance figures, deterministic.
void fillStore(store::MarketStore& market)
{
    std::uint32_t seed = 11;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    std::vector<protocol::SecurityRecord> records;
    for (int i = 0; i < 5000; ++i) {
        protocol::SecurityBase base{};
        base.code = 600000 + i;
        base.kindBits = protocol::kKindAShare;
        std::memcpy(base.pinyin, "GPMC", 4);
        platform::toGbkField(base.name, QStringLiteral("股票%1").arg(i % 100));
        protocol::SecurityRecord r = protocol::NewSecurityRecord(base, protocol::kMarketShanghai);
        protocol::QuoteBlock q{};
        q.market = 0;
        q.code = base.code;
        q.prevClose = 5 + 50 * next();
        q.open = q.prevClose * (0.95f + 0.1f * next());
        q.last = q.prevClose * (0.9f + 0.2f * next());
        q.high = std::max(q.open, q.last) * 1.01f;
        q.low = std::min(q.open, q.last) * 0.99f;
        q.bid = q.last - 0.01f;
        q.ask = q.last + 0.01f;
        q.volume = std::int32_t(1e6f * next());
        q.curVolume = std::int32_t(1000 * next());
        q.amount = float(q.volume) * q.last * 100;
        q.outerVolume = q.volume / 2;
        q.innerVolume = q.volume - q.outerVolume;
        q.orderDiff = std::int32_t(2000 * next()) - 1000;
        q.orderRatio = 200 * next() - 100;
        q.volumeRatio = 3 * next();
        q.netInflow = 1e6f * (next() - 0.5f);
        q.bigOrderVolume = q.volume / 10;
        protocol::ApplyQuoteBlock(r, q);
        protocol::FinanceBlock f{};
        f.market = 0;
        f.code = base.code;
        f.shareholders = std::int32_t(100000 * next());
        f.totalShares = 1e5f * next();
        f.floatShares = f.totalShares * 0.8f;
        f.totalAssets = 1e6f * next();
        f.totalLiabilities = f.totalAssets * 0.6f;
        f.netAssets = f.totalAssets - f.totalLiabilities;
        f.netProfit = 1e4f * next();
        f.ttmNetProfit = f.netProfit * 1.1f;
        protocol::ApplyFinanceBlock(r, f);
        records.push_back(r);
    }
    store::SecuritySeries& series = market.Securities(protocol::kMarketShanghai);
    std::lock_guard lock(series);
    series.InsertMissing(std::span<const protocol::SecurityRecord>(records),
                         [](const protocol::SecurityRecord& r) { return r.base.code; });
}

// A refresh of the 40 lines on screen from the store, the refill of their 32 columns and a paint,
// as every second during trading; every pass moves the prices on screen (up and down in turn),
// so that the figures, colours and highlights change. Args: what is painted (0: the whole host
// as a price refresh paints it: the cells that changed, composed and copied to the screen image;
// 1: only the list's own layer, redrawn whole; 2: the whole host redrawn and copied whole, as
// after a Reload) and the host's width (0: wide enough to show all 32 columns; 1920: a
// full-screen window, which shows 28).
void BM_StockListRefill(benchmark::State& state)
{
    store::MarketStore market;
    fillStore(market);
    constexpr int kLines = 40;
    constexpr int kHeight = 16 + kLines * 20;
    const int mode = int(state.range(0));
    ui::CContainerWnd host(classicScheme());
    quotes::CStockListCanva canvas(market, nullptr);
    host.resize(400, kHeight);
    host.AttachRoot(&canvas);
    quotes::CStockListWnd& list = canvas.list();
    int width = int(state.range(1));
    if (width == 0)
        for (const quotes::ListColumn& c : list.columns())
            width += int(c.width);
    host.resize(width, kHeight);
    canvas.SetRect({0, 0, width, kHeight});
    list.setCommand(33001);
    list.Reload(1);
    list.Select(2000, 0); // a page in the middle of the list
    QImage screen(width, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter dc(&screen);
    QImage layer(width, kHeight, QImage::Format_ARGB32_Premultiplied);
    layer.fill(classicScheme().background());
    list.Refresh();
    canvas.PaintRoot(dc);
    int pass = 0;
    double cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            store::SecuritySeries& series = market.Securities(0);
            std::lock_guard lock(series);
            for (int i = 0; i < kLines; ++i)
                if (protocol::SecurityRecord* r = series.Find(600000 + list.firstLine() + i))
                    r->quote.last += (++pass % 2 == 0) ? 0.01f : -0.01f;
        }
        state.ResumeTiming();
        list.Refresh();
        if (mode == 0) {
            list.InvalidateRefreshed();
            cells += double(canvas.PaintRootArea(dc, QRegion()).rectCount());
        } else if (mode == 2) {
            list.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack);
            canvas.PaintRoot(dc);
        } else {
            list.OnPrepareBack();
            layer.fill(classicScheme().background());
            QPainter p(&layer);
            list.DrawFore(p);
        }
        benchmark::ClobberMemory();
    }
    state.counters["visibleColumns"] = double(std::count_if(
        list.columns().begin(), list.columns().end(), [](const quotes::ListColumn& c) { return c.visible; }));
    state.counters["lines"] = list.visibleLines();
    if (mode == 0)
        state.counters["rectsPainted"] = benchmark::Counter(cells, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StockListRefill)
    ->Args({0, 0})
    ->Args({0, 1920})
    ->Args({1, 0})
    ->Args({1, 1920})
    ->Args({2, 0})
    ->Args({2, 1920})
    ->Unit(benchmark::kMillisecond);

// A header click re-sorting 5,000 lines by a data column: 最新 and 涨幅 in turn, so that no pass
// starts from the order it produces.
void BM_StockListSort(benchmark::State& state)
{
    store::MarketStore market;
    fillStore(market);
    ui::CContainerWnd host(classicScheme());
    quotes::CStockListCanva canvas(market, nullptr);
    host.resize(1600, 816);
    host.AttachRoot(&canvas);
    quotes::CStockListWnd& list = canvas.list();
    list.setCommand(33001);
    list.Reload(1);
    int pass = 0;
    for (auto _ : state) {
        list.setSort(++pass % 2 ? quotes::kColLast : quotes::kColChangePercent, quotes::kSortDescending);
        list.Sort();
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = double(market.area().quoteOrder.size());
}
BENCHMARK(BM_StockListSort)->Unit(benchmark::kMillisecond);

// ---- The K-line chart: a full frame against plain QPainter ----

// Arg: the bars in the window. A full redraw of both layers of the chart and its MACD pane at
// 1920 x 1080, the bars assembled and the indicators computed again, as a zoom or scroll does.
void BM_KLineFrame(benchmark::State& state)
{
    const int bars = int(state.range(0));
    store::MarketStore market;
    {
        const std::vector<protocol::DailyKLine> days = klineWalk(bars + store::kWarmUpBars, 20000000, 1);
        store::DailySeries& daily = market.Daily(0, 600000);
        std::lock_guard lock(daily);
        daily.FillRange(days.data(), 0, std::int32_t(days.size()) - 1);
        daily.setComplete(1);
    }
    NullSender sender;
    ui::CContainerWnd host(classicScheme());
    host.resize(kWidth, kHeight);
    KLineSet set(market, sender);
    host.AttachRoot(&set);
    set.SetRect({0, 0, kWidth, kHeight});
    set.chart.SetSecurity(0, 600000);
    set.chart.Reload();
    set.index.Select(2); // MACD
    set.chart.SetBarWindow(0, bars);
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter dc(&screen);
    set.PaintRoot(dc);
    if (int(set.chart.bars().size()) < bars)
        state.SkipWithError("the chart shows fewer bars than asked for");
    for (auto _ : state) {
        set.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
        set.PaintRoot(dc);
        benchmark::ClobberMemory();
    }
    state.counters["bars"] = double(set.chart.bars().size());
}
BENCHMARK(BM_KLineFrame)->Arg(142)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Arg: the bars in the window. A zoom step: the window alternates between the full count and 1%
// fewer bars, so every frame assembles the bars and computes the indicators again.
void BM_KLineZoomFrame(benchmark::State& state)
{
    const int bars = int(state.range(0));
    store::MarketStore market;
    {
        const std::vector<protocol::DailyKLine> days = klineWalk(bars + store::kWarmUpBars, 20000000, 1);
        store::DailySeries& daily = market.Daily(0, 600000);
        std::lock_guard lock(daily);
        daily.FillRange(days.data(), 0, std::int32_t(days.size()) - 1);
        daily.setComplete(1);
    }
    NullSender sender;
    ui::CContainerWnd host(classicScheme());
    host.resize(kWidth, kHeight);
    KLineSet set(market, sender);
    host.AttachRoot(&set);
    set.SetRect({0, 0, kWidth, kHeight});
    set.chart.SetSecurity(0, 600000);
    set.chart.Reload();
    set.index.Select(2);
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter dc(&screen);
    int pass = 0;
    for (auto _ : state) {
        set.chart.SetBarWindow(0, ++pass % 2 ? bars : bars - bars / 100);
        set.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
        set.PaintRoot(dc);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KLineZoomFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The baseline of BM_KLineFrame/1000: plain QPainter into an image of the same size, only 1,000
// candles, 1,000 volume bars and three polylines; no framework, text or grid.
void BM_BareCandles(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<protocol::DailyKLine> bars = klineWalk(n, 20000000, 1);
    float lo = 1e9f, hi = 0, vmax = 0;
    for (const protocol::DailyKLine& k : bars) {
        lo = std::min(lo, float(k.low));
        hi = std::max(hi, float(k.high));
        vmax = std::max(vmax, float(k.volume));
    }
    const float priceTop = 40, priceBottom = 560, volumeTop = 580, volumeBottom = 780;
    const float colWidth = float(kWidth - 73) / float(n);
    const auto px = [&](int i) { return float(kWidth - 73) - (float(i) + 0.5f) * colWidth; };
    const auto py = [&](float v) { return priceBottom - (v - lo) * (priceBottom - priceTop) / (hi - lo); };
    std::vector<QPolygonF> lines(3);
    for (int line = 0; line < 3; ++line) {
        const int period = 5 << line;
        for (int i = 0; i + period <= n; ++i) {
            float sum = 0;
            for (int k = 0; k < period; ++k)
                sum += bars[std::size_t(i + k)].close;
            lines[std::size_t(line)] << QPointF(px(i), py(sum / float(period)));
        }
    }
    settings::CColorScheme& s = classicScheme();
    const QColor up = s.color(ColorKey::High1), down = s.color(ColorKey::Low1);
    const int half = std::max(0, int((colWidth - 2) / 2));
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        screen.fill(s.background());
        QPainter p(&screen);
        for (int i = 0; i < n; ++i) {
            const protocol::DailyKLine& k = bars[std::size_t(i)];
            const QColor& c = k.close > k.open ? up : down;
            const int x = int(px(i));
            p.setPen(c);
            p.drawLine(x, int(py(k.high)), x, int(py(k.low)));
            const int top = int(py(std::max(k.open, k.close))), bottom = int(py(std::min(k.open, k.close)));
            p.fillRect(QRect(x - half, top, 2 * half + 1, std::max(1, bottom - top)), c);
            const int vy = int(volumeBottom - float(k.volume) / vmax * (volumeBottom - volumeTop));
            p.fillRect(QRect(x - half, vy, 2 * half + 1, int(volumeBottom) - vy), c);
        }
        for (int line = 0; line < 3; ++line) {
            p.setPen(s.color(ColorKey(int(ColorKey::PreDefined1) + line)));
            p.drawPolyline(lines[std::size_t(line)]);
        }
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareCandles)->Arg(1000)->Unit(benchmark::kMillisecond);

// Keystrokes in the keyboard wizard against the 5,000 securities, each refilling the sixteen rows
// (every Shanghai code contains "6" and "60", so every security is a result: the longest result
// list). Reported per keystroke. Args: 0, "6" and then "60" in a wizard already used (its composed
// texts kept); 1, "6" as the first keystroke of a new wizard, which composes every text.
void BM_WizardMatch(benchmark::State& state)
{
    store::MarketStore market;
    fillStore(market);
    const bool cold = state.range(0) == 1;
    auto list = std::make_unique<quotes::CKWListBox>(market);
    list->resize(140, 221);
    list->Match(QString());
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            list = std::make_unique<quotes::CKWListBox>(market);
            list->resize(140, 221);
            state.ResumeTiming();
            list->Match(QStringLiteral("6"));
        } else {
            list->Match(QStringLiteral("6"));
            list->Match(QStringLiteral("60"));
        }
        benchmark::DoNotOptimize(list->results().data());
    }
    state.counters["results"] = double(list->results().size());
    state.counters["keystroke"] = benchmark::Counter(
        cold ? 1 : 2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WizardMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- minute chart
// A full day of the minute chart (241 minutes of price, average and volume, three event markers)
// with the money-flow pane and the bottom bar under it, laid out as the quotation screen's minute
// set on the whole 1920 x 1080 screen; every layer redrawn, the series rebuilt from the slot.
class MinuteSet : public ui::CUICanva
{
public:
    explicit MinuteSet(store::MarketStore& market)
        : ui::CUICanva(chart), chart(market), pane(market), bottom(chart, pane)
    {
    }
    void OnCreate() override
    {
        ui::CUICanva::OnCreate();
        AddChild(&pane, {}, ui::kBufferBoth);
        AddChild(&bottom, {}, ui::kBufferBoth);
    }
    void OnSize() override
    {
        ui::CUICanva::OnSize();
        const int w = rect().width();
        const int h = rect().height();
        const int c = h * 8 / 11;
        chart.SetRect({0, 0, w, c});
        pane.SetRect({0, c, w, h - charts::CMinuteWnd_BottomWnd::kHeight});
        bottom.SetRect({0, h - charts::CMinuteWnd_BottomWnd::kHeight, w, h});
    }
    charts::CMinuteWnd chart;
    charts::CMinuteIndexWnd pane;
    charts::CMinuteWnd_BottomWnd bottom;
};

void fillMinuteDay(store::MarketStore& market)
{
    protocol::SecurityBase base{};
    base.code = 600000;
    platform::toGbkField(base.name, QStringLiteral("浦发银行"));
    store::DetailSlot& slot = market.area().detailSlots[0];
    slot.Assign(protocol::NewSecurityRecord(base, 0));
    slot.detail.snapshot.prevClose = 10.0f;
    slot.detail.snapshot.open = 10.2f;
    std::vector<protocol::MoneyFlowRecord> flows(241);
    for (int m = 0; m <= 240; ++m) {
        const float price = 10.2f + 0.25f * std::sin(float(m) / 30.0f) + 0.0015f * float(m);
        for (int k = 0; k < 20; ++k) // a tick every three seconds
            slot.ticks.push_back({ui::TimeOfMinuteIndex(m) + k * 3 / 2, k % 3 ? 'B' : 'S', price,
                                  price * 1500.0f, 15 + (m * 7 + k) % 40});
        flows[std::size_t(m)].buyAmount = 1.5e5f * (1.0f + std::sin(float(m) / 25.0f));
        flows[std::size_t(m)].sellAmount = 1.5e5f;
        flows[std::size_t(m)].cumAmount = 1e6f * float(m + 1);
    }
    slot.flags |= store::kSlotSnapshot | store::kSlotTicks;
    charts::BuildSlotMinuteLine(slot, 153000);
    for (const auto& [time, kind] : {std::pair{94500, 11}, std::pair{113100, 13}, std::pair{140500, 15}}) {
        protocol::AbnormalEvent e{};
        e.code = 600000;
        e.time = time;
        e.kind = std::uint8_t(kind);
        store::AbnormalSeries& events = market.Abnormal(600000);
        std::lock_guard lock(events);
        events.Append(e);
    }
    store::MoneyFlowSeries& series = market.MoneyFlowMinutes(0, 600000);
    std::lock_guard lock(series);
    series.FillRange(flows.data(), 0, 240, 0, sizeof(protocol::MoneyFlowRecord), 0,
                     sizeof(protocol::MoneyFlowRecord));
}

void BM_MinuteFrame(benchmark::State& state)
{
    store::MarketStore market;
    fillMinuteDay(market);
    ui::CContainerWnd host(classicScheme());
    host.resize(kWidth, kHeight);
    MinuteSet set(market);
    host.AttachRoot(&set);
    set.chart.SetRow(0);
    set.pane.RefreshMoneyFlow();
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter dc(&screen);
    set.PaintRoot(dc);
    for (auto _ : state) {
        set.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
        set.PaintRoot(dc);
        benchmark::ClobberMemory();
    }
    state.counters["minutes"] = double(set.chart.pointCount());
    state.counters["markers"] = double(set.chart.markers().size());
}
BENCHMARK(BM_MinuteFrame)->Unit(benchmark::kMillisecond);
// --- end minute chart

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunWidgetBenchmarks(argc, argv);
}
