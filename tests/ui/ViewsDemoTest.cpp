// Renders a chart host the way the K-line screen will look, in the default scheme, and writes it
// to build/artifacts/views-demo.png for people to look at.

#include "tests/ui/UiTestSupport.h"

#include "ui/framework/UICoordinate.h"
#include "ui/framework/UITabCtrl.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

using settings::ColorKey;

namespace {

// Draws a candle chart with a volume pane, moving averages and a strip of tabs into an image,
// saves it as a PNG and checks a few of its pixels. makeBars supplies repeatable prices, which
// pass through DemoRoot into DemoChart; OnPrepareBack turns them into series for two coordinate
// panes, and DrawBack adds the heading and the value labels beside them. Index 0 is the newest bar
// in the bars, the averages and the x positions alike, so reversing one of them alone would shift
// the lines against the candles.
struct Bar
{
    float open, high, low, close, volume;
};

// A deterministic random walk, newest bar first.
std::vector<Bar> makeBars(int n)
{
    std::vector<Bar> bars(std::size_t(n), Bar{});
    std::uint32_t seed = 12345;
    const auto next = [&] {
        // The unsigned product wraps modulo 2^32, which is well defined. The shift keeps the upper
        // 24 bits, which a float holds exactly, so the result runs from 0 up to but not including
        // 1.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    float price = 10.0f;
    // Walks from the oldest bar to the newest while filling the vector from its end: with n = 120
    // the first bar made is bars[119]. Each close becomes the base price of the next newer bar.
    for (int i = n - 1; i >= 0; --i) {
        const float open = price * (1.0f + (next() - 0.5f) * 0.02f);
        // Centring on 0.48 instead of 0.5 makes the change run from -2.88% to just under +3.12%, a
        // slight upward drift that still yields falling bars.
        const float close = open * (1.0f + (next() - 0.48f) * 0.06f);
        const float high = std::max(open, close) * (1.0f + next() * 0.02f);
        const float low = std::min(open, close) * (1.0f - next() * 0.02f);
        bars[std::size_t(i)] = {open, high, low, close, 20000.0f + next() * 80000.0f};
        price = close;
    }
    return bars;
}

// Moving averages of newest-first values; the oldest period - 1 bars have none.
std::vector<float> average(const std::vector<float>& values, int period)
{
    std::vector<float> out;
    // Entry i averages values i to i + period - 1, so it lines up with bar i. 120 values give 116
    // entries for period 5 and 61 for period 60; fewer values than the period give an empty
    // result. Adding to i instead of subtracting from size() keeps the unsigned arithmetic from
    // wrapping below zero.
    for (std::size_t i = 0; i + std::size_t(period) <= values.size(); ++i) {
        float sum = 0;
        for (int k = 0; k < period; ++k)
            sum += values[i + std::size_t(k)];
        out.push_back(sum / float(period));
    }
    return out;
}

// Periods 5, 10, 20, 60 with the name MA give the params text "5,10,20,60" and lines MA1 to MA4,
// numbered by position and not by period.
ui::IndicatorDef averages(const QString& name, const std::vector<float>& values,
                          std::initializer_list<int> periods)
{
    ui::IndicatorDef def{name, {}, {}};
    int n = 1;
    for (int p : periods) {
        def.params += (def.params.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(p);
        def.lines.push_back({0, 0, QString(), name + QString::number(n++), average(values, p)});
    }
    return def;
}

// The shape of the K-line chart: a title line, a price pane of candles with the MA overlay and a
// volume pane with VOLMA, value labels at the right.
class DemoChart : public ui::CUIControl
{
public:
    explicit DemoChart(std::vector<Bar> bars) : m_bars(std::move(bars)) {}

    ui::CUICoordinate price, volume;

    void OnCreate() override
    {
        for (ui::CUICoordinate* c : {&price, &volume}) {
            ui::CUICoordinate::AddCoordinate(*this, *c, 0, 0, 3, 2);
            c->SetTitleHeight(15);
            // Adds the legend flag to those already set, so what AddCoordinate left in place is
            // kept.
            c->SetFlags(c->flags() | ui::CUICoordinate::kFlagLegend);
        }
        price.SetRows(9);
        volume.SetRows(4);
    }
    void OnSize() override
    {
        const int width = rect().width() - 70;
        const int h = rect().height() - 25;
        // Splits the height 9 to 4, the same ratio as the row counts set in OnCreate, so rows are
        // of similar height in both panes. For a chart 574 high, h is 549 and s is 380: the price
        // pane spans 25 to 405 and the volume pane takes the rest, 405 to 574, so rounding leaves
        // no gap.
        const int s = int(float(h) / 13.0f * 9.0f);
        price.SetRect({0, 25, width, 25 + s});
        volume.SetRect({0, 25 + s, width, 25 + h});
    }
    void OnPrepareBack() override
    {
        const int n = int(m_bars.size());
        std::vector<float> closes, volumes;
        ui::ChartSeries candles;
        candles.style = ui::ChartStyle::KLine;
        ui::ChartSeries sticks;
        sticks.style = ui::ChartStyle::VolStick;
        for (int i = 0; i < n; ++i) {
            const Bar& b = m_bars[std::size_t(i)];
            // The half puts a bar in the middle of its unit-wide slot; the same 0.5 is passed to
            // BuildSeries so that the averages meet the bar centres.
            const float x = float(i) + 0.5f;
            candles.AddBar(x, b.high, b.low, b.open, b.close);
            // The first value carries the direction of the bar: 1 when it closed above its open, 0
            // when level, -1 when below.
            sticks.AddPoint(b.close > b.open ? 1.0f : (b.close == b.open ? 0.0f : -1.0f), x, b.volume);
            closes.push_back(b.close);
            volumes.push_back(b.volume);
        }
        std::vector<ui::ChartSeries> priceSeries{candles};
        const ui::IndicatorDef ma = averages(QStringLiteral("MA"), closes, {5, 10, 20, 60});
        // The count comes from the first line, which has the shortest period and so the most
        // values: 116 of 120 bars. Putting a longer period first would pass a smaller count.
        ui::CUICoordinate::BuildSeries(ma, priceSeries, 0, int(ma.lines[0].values.size()), 0.5f);
        price.SetTitle(ma.name + u'(' + ma.params + u')');
        price.SetSeries(std::move(priceSeries), float(n), 0);

        std::vector<ui::ChartSeries> volumeSeries{sticks};
        const ui::IndicatorDef volma = averages(QStringLiteral("VOLMA"), volumes, {5, 10});
        ui::CUICoordinate::BuildSeries(volma, volumeSeries, 0, int(volma.lines[0].values.size()), 0.5f);
        // Starts at 1 because entry 0 is the sticks; the entries after it are the volume averages.
        for (std::size_t i = 1; i < volumeSeries.size(); ++i)
            volumeSeries[i].decimals = 0;
        volume.SetTitle(volma.name + u'(' + volma.params + u')');
        volume.SetSeries(std::move(volumeSeries), float(n), 0);
    }
    void DrawBack(QPainter& dc) override
    {
        settings::CColorScheme& s = scheme();
        dc.setFont(s.FontFor(12, false, QStringLiteral("宋体")));
        dc.setPen(s.color(ColorKey::ValueText1));
        dc.drawText(QRect(0, 9, rect().width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral(" 浦发银行  日线"));
        dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
        dc.setPen(s.color(ColorKey::Equal));
        // The row counts must match those given to SetRows, or the last label would miss the
        // bottom of the plot.
        labels(dc, price, 9, 2);
        labels(dc, volume, 4, 0);
    }

private:
    // Draws rows + 1 labels, one per grid line, asking the pane for the value at each line's
    // pixel, so the figures follow its scale.
    void labels(QPainter& dc, const ui::CUICoordinate& c, int rows, int decimals)
    {
        const int top = c.rect().top - rect().top;
        for (int k = 0; k <= rows; ++k) {
            const float y = float(c.plotTop()) + float(k) * c.rowHeight();
            const float value = c.PixelToValue(0, y).y;
            // A box is 10 high and centred on its line, except that the first moves down 5 and the
            // last up 5 to stay within the plot's height. With top 25 and y 100, a middle label
            // starts at 120.
            int boxTop = top + int(y) - 5 + (k == 0 ? 5 : 0) - (k == rows ? 5 : 0);
            dc.drawText(QRect(c.plotRight() + 3, boxTop, 60, 10),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                        QString::number(double(value), 'f', decimals));
        }
    }
    std::vector<Bar> m_bars;
};

class DemoRoot : public ui::CUIWnd
{
public:
    explicit DemoRoot(std::vector<Bar> bars) : chart(std::move(bars)) {}
    DemoChart chart;
    ui::CUITabCtrl tabs;
    void OnCreate() override
    {
        AddChild(&chart, {}, ui::kBufferBoth);
        for (const char* name : {"MA", "EMA", "MACD", "RSI", "DMA", "TRIX", "BRAR", "CR", "VR", "OBV", "ASI",
                                 "EMV", "WVAD", "WR", "DMI", "KDJ", "CCI", "ROC"})
            tabs.AddTab(QLatin1String(name), 40);
        AddChild(&tabs, {}, ui::kBufferBoth);
    }
    void OnSize() override
    {
        // With a height of 600 the chart ends at 574 and the tabs fill 578 to 598.
        chart.SetRect({0, 0, rect().width(), rect().height() - 26});
        tabs.SetRect({0, rect().height() - 22, rect().width(), rect().height() - 2});
    }
};

TEST(ViewsDemo, WritesTheChartPicture)
{
    settings::CColorScheme scheme;
    ASSERT_FALSE(scheme.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty());
    ui::CContainerWnd host(scheme);
    host.resize(960, 600);
    DemoRoot root(makeBars(120));
    host.AttachRoot(&root);
    // The tabs are added in DemoRoot::OnCreate, so selecting one comes after the root is attached.
    root.tabs.SetSelectedIndex(0);
    const QImage image = host.Render();

    const QString path = QDir(testsupport::artifactsDir()).filePath(QStringLiteral("views-demo.png"));
    // Saved ahead of the colour checks, so the picture is there to look at even when one of them
    // fails.
    ASSERT_TRUE(image.save(path));

    // Up and down candles in their colours, both panes framed, the title drawn.
    EXPECT_GT(uitest::countColor(image, scheme.color(ColorKey::High1)), 1000);
    EXPECT_GT(uitest::countColor(image, scheme.color(ColorKey::Low1)), 1000);
    EXPECT_EQ(image.pixelColor(0, 100), scheme.color(ColorKey::Frame));
    // 20 pixels down lies below the 15-pixel title line, where the left edge of the plot is
    // framed.
    EXPECT_EQ(image.pixelColor(0, root.chart.volume.rect().top + 20), scheme.color(ColorKey::Frame));
    int title = 0;
    // Covers rows 9 to 24, the same band DrawBack gives the heading, and counts whatever differs
    // from the background, so smoothed glyph edges count too.
    for (int y = 9; y < 25; ++y)
        for (int x = 0; x < 120; ++x)
            title += image.pixelColor(x, y) != scheme.background();
    EXPECT_GT(title, 50);
}

} // namespace
