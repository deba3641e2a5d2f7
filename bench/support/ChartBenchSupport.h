#pragma once
// What the chart benchmarks (bench_ui, bench_workbench) share: the classic colour scheme, a
// random walk of daily bars, a sender that drops everything and the quotation screen's K-line
// set. Header only; the benchmark's main thread only.

#include "protocol/MessageSender.h"
#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "ui/charts/IndexWnd.h"
#include "ui/charts/KLineWnd.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace benchsupport {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// REQUIRES: TULVE_SCHEME_DIR names the app's ColorSchema folder.
inline settings::CColorScheme& classicScheme()
{
    static settings::CColorScheme* scheme = [] {
        auto* s = new settings::CColorScheme;
        s->LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0);
        return s;
    }();
    return *scheme;
}

// Daily bars of a random walk, newest first; bar i (0 the newest) is dated firstDate + i * dateStep.
inline std::vector<protocol::DailyKLine> klineWalk(int count, std::int32_t firstDate, std::int32_t dateStep)
{
    std::uint32_t seed = 3;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    auto bars = std::vector<protocol::DailyKLine>(std::size_t(count));
    float price = 10.0f;
    for (int i = count - 1; i >= 0; --i) {
        protocol::DailyKLine& k = bars[std::size_t(i)];
        k = {};
        k.date = firstDate + i * dateStep;
        k.open = price * (1.0f + (next() - 0.5f) * 0.02f);
        k.close = k.open * (1.0f + (next() - 0.5f) * 0.06f);
        k.high = std::max(k.open, k.close) * (1.0f + next() * 0.02f);
        k.low = std::min(k.open, k.close) * (1.0f - next() * 0.02f);
        k.volume = std::int32_t(20000 + next() * 80000);
        k.amount = float(k.volume) * k.close * 100;
        price = std::clamp(k.close, 2.0f, 50.0f);
    }
    return bars;
}

class NullSender : public protocol::MessageSender
{
public:
    void SendMessageToServer(const QByteArray&) override {}
};

// The K-line set of the quotation screen: the chart over its indicator pane, split 13 : 5.
class KLineSet : public ui::CUIWnd
{
public:
    KLineSet(store::MarketStore& store, protocol::MessageSender& sender)
        : chart(store, sender), index(store, chart)
    {
    }
    ui::CKLineWnd chart;
    ui::CIndexWnd index;

    void OnCreate() override
    {
        AddChild(&chart, {}, ui::kBufferBoth);
        AddChild(&index, {}, ui::kBufferBoth);
    }
    void OnSize() override
    {
        const int v = ui::kPriceRows + ui::kVolumeRows;
        const int split = int(float(rect().height()) / float(v + 5) * float(v));
        chart.SetRect({0, 0, rect().width(), split});
        index.SetRect({0, split, rect().width(), rect().height()});
    }
};

// The main of a benchmark program that paints: an offscreen application unless told otherwise.
inline int RunWidgetBenchmarks(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
