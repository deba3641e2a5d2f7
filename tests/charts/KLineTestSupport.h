#pragma once
// Pieces of the K-line chart tests: daily bars built by hand into a store, a host that records
// the messages posted to it, and a root view that lays out the chart and its indicator pane as
// the quotation canvas does. Test thread only.

#include "protocol/Records.h"
#include "store/BarAssembly.h"
#include "store/MarketStore.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/charts/IndexWnd.h"
#include "ui/charts/KLineWnd.h"

#include <QDate>

#include <cmath>
#include <mutex>
#include <vector>

namespace klinetest {

constexpr std::uint8_t kMarket = protocol::kMarketShanghai;
constexpr std::int32_t kCode = 600000;

// Trading days (Monday to Friday) ending at `newest`, newest first.
inline std::vector<std::int32_t> tradingDays(QDate newest, int count)
{
    std::vector<std::int32_t> days;
    for (QDate d = newest; int(days.size()) < count; d = d.addDays(-1))
        if (d.dayOfWeek() <= 5)
            days.push_back(d.year() * 10000 + d.month() * 100 + d.day());
    return days;
}

inline protocol::DailyKLine bar(std::int32_t date, float open, float high, float low, float close,
                                std::int32_t volume = 1000, float amount = 1.0e6f, float turnover = 0)
{
    protocol::DailyKLine k{};
    k.date = date;
    k.open = open;
    k.high = high;
    k.low = low;
    k.close = close;
    k.volume = volume;
    k.amount = amount;
    k.turnover = turnover;
    return k;
}

// A deterministic random walk of `count` daily bars ending at `newest`, newest first.
inline std::vector<protocol::DailyKLine> walk(QDate newest, int count, std::uint32_t seed = 5)
{
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    const std::vector<std::int32_t> days = tradingDays(newest, count);
    std::vector<protocol::DailyKLine> oldestFirst;
    float price = 10.0f;
    for (int i = count - 1; i >= 0; --i) {
        const float open = price * (1.0f + (next() - 0.5f) * 0.02f);
        const float close = open * (1.0f + (next() - 0.5f) * 0.06f);
        const float high = std::max(open, close) * (1.0f + next() * 0.02f);
        const float low = std::min(open, close) * (1.0f - next() * 0.02f);
        const std::int32_t volume = std::int32_t(20000 + next() * 80000);
        oldestFirst.push_back(bar(days[std::size_t(i)], open, high, low, close, volume,
                                  float(volume) * close * 100, next() * 3));
        price = close;
    }
    return {oldestFirst.rbegin(), oldestFirst.rend()};
}

// Puts daily bars into the store's cache of the security, as the K-line handler does.
inline void putDaily(store::MarketStore& store, const std::vector<protocol::DailyKLine>& bars, bool complete,
                     std::int32_t code = kCode)
{
    store::DailySeries& series = store.Daily(kMarket, code);
    std::lock_guard lock(series);
    series.Clear();
    if (!bars.empty())
        series.FillRange(bars.data(), 0, std::int32_t(bars.size()) - 1);
    series.setComplete(complete ? 1 : 0);
}

// A host window that keeps the messages posted to it.
class RecordingHost : public ui::CContainerWnd
{
public:
    using CContainerWnd::CContainerWnd;
    std::vector<std::uint32_t> messages;

protected:
    platform::LResult OnHostMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                    platform::Payload& payload) override
    {
        messages.push_back(message);
        return CContainerWnd::OnHostMessage(message, wParam, lParam, payload);
    }
};

// The K-line set of the quotation canvas: the chart above its indicator pane, split by the
// pane weights (9 + 4) against 5, the cursor and drag state owned here.
class KLineCanvas : public ui::CUIWnd
{
public:
    KLineCanvas(store::MarketStore& store, protocol::MessageSender& sender, const platform::Clock& clock)
        : chart(store, sender, clock), index(store, chart)
    {
        chart.SetCursor(&cursor, &drag);
    }
    ui::CKLineWnd chart;
    ui::CIndexWnd index;
    ui::ChartCursor cursor;
    ui::DragState drag;

    void OnCreate() override
    {
        AddChild(&chart, {}, ui::kBufferBoth);
        AddChild(&index, {}, ui::kBufferBoth);
    }
    void OnSize() override
    {
        const int w = rect().width(), h = rect().height();
        const int v = ui::kPriceRows + ui::kVolumeRows;
        const float x = float(h) / float(v + 5);
        const int split = int(x * float(v));
        chart.SetRect({0, 0, w, split});
        index.SetRect({0, split, w, h});
    }
};

// A store, a sender, a clock, a host and the K-line set of the given size showing kCode.
struct ChartFixture
{
    explicit ChartFixture(int width = 1000, int height = 600, settings::CColorScheme* scheme = nullptr)
        : host(scheme ? *scheme : colours.scheme), canvas(store, sender, clock)
    {
        quotetest::addSecurities(store, {quotetest::security(kMarket, kCode, QStringLiteral("浦发银行"),
                                                             "PFYH", protocol::kKindAShare)});
        clock.setMs(1'700'000'000'000);
        host.resize(width, height);
        host.AttachRoot(&canvas);
        host.SetFocusId(canvas.chart.id());
        canvas.SetRect({0, 0, width, height});
        canvas.chart.SetSecurity(kMarket, kCode);
        canvas.chart.Reload();
    }
    // Runs the preparation and drawing of every layer, as a paint does.
    QImage paint() { return host.Render(); }
    void key(int vk) { host.ForwardMessage(ui::WM_KEYDOWN, platform::WParam(vk), 0); }

    uitest::TestScheme colours;
    store::MarketStore store;
    quotetest::CaptureSender sender;
    platform::ManualClock clock;
    RecordingHost host;
    KLineCanvas canvas;
};

} // namespace klinetest
