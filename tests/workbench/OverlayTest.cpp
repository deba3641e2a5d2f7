// The overlaid security on hand-built daily bars offscreen: the line stands where the percent-change
// scaling from the oldest visible bar puts it (checked on the pixels of chosen bars), a suspension
// carries the previous close, bars before the overlay's listing are left out, the line follows
// zoom and scroll, weekly bars match by week, the price range takes the line in, and removal
// leaves the chart as it was.

#include "tests/charts/KLineTestSupport.h"

#include "tests/support/TestSupport.h"
#include "ui/workbench/OverlaySecurity.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace klinetest;

namespace {

const QDate kNewest(2026, 12, 15);
constexpr std::int32_t kOverlayCode = 600001;

settings::CColorScheme& classic()
{
    static settings::CColorScheme scheme;
    static const bool loaded = !scheme.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty();
    EXPECT_TRUE(loaded);
    return scheme;
}

struct OverlayFixture
{
    // The main security has 400 days; the overlay was listed 300 days ago, trades at about twice
    // the price and was suspended on the days in `suspended`.
    explicit OverlayFixture(std::vector<std::int32_t> suspendedDays = {})
        : f(1000, 600, &classic()), suspended(std::move(suspendedDays))
    {
        quotetest::addSecurities(f.store,
                                 {quotetest::security(kMarket, kOverlayCode, QStringLiteral("叠加银行"),
                                                      "DJYH", protocol::kKindAShare)});
        f.canvas.chart.SetPriceLines(&overlay);
        mainBars = walk(kNewest, 400, 17);
        putDaily(f.store, mainBars, true);
        for (protocol::DailyKLine k : walk(kNewest, 300, 29)) {
            if (std::find(suspended.begin(), suspended.end(), std::int32_t(k.date)) != suspended.end())
                continue;
            for (float* p : {&k.open, &k.high, &k.low, &k.close})
                *p = *p * 2.0f;
            overlayBars.push_back(k);
        }
        overlay.SetSecurity(chart(), kMarket, kOverlayCode);
        putDaily(f.store, overlayBars, true, kOverlayCode); // as the answers would
        f.paint();
    }
    ui::CKLineWnd& chart() { return f.canvas.chart; }

    // The overlay's close on a date or the last one before it; NaN before its first bar.
    float overlayCloseOn(std::int32_t date) const
    {
        for (const protocol::DailyKLine& k : overlayBars) // newest first
            if (k.date <= date)
                return k.close;
        return NAN;
    }
    // The value the line should have at series index i, computed from the raw bars.
    float expectedValue(int i) const
    {
        const auto bars = const_cast<OverlayFixture*>(this)->chart().bars();
        const int n = std::min(int(bars.size()), f.canvas.chart.windowEnd() - f.canvas.chart.windowFirst());
        int base = n - 1;
        while (base >= 0 && std::isnan(overlayCloseOn(bars[std::size_t(base)].kline.date)))
            --base;
        if (base < 0)
            return NAN;
        const float baseMain = bars[std::size_t(base)].kline.close;
        return baseMain * overlayCloseOn(bars[std::size_t(i)].kline.date) /
               overlayCloseOn(bars[std::size_t(base)].kline.date);
    }
    // The host pixel the line passes through at series index i: its vertex there.
    QPoint vertex(int i, float value)
    {
        const ui::CUICoordinate& c = chart().priceCoordinate();
        const ui::ChartPoint p = c.ValueToPixel(float(chart().windowFirst() + i) + 0.5f, value);
        return QPoint(c.rect().left + int(p.x), c.rect().top + int(p.y));
    }
    // Checks values and pixels at a few series indexes over the whole window.
    void expectLineAt(const QImage& image, const char* when)
    {
        const int n = int(overlay.values().size());
        ASSERT_GT(n, 10) << when;
        const QColor line = classic().color(settings::ColorKey::PreDefined6);
        for (const int i : {0, 1, n / 3, n / 2, n - 2, n - 1}) {
            const float want = expectedValue(i);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(overlay.values()[std::size_t(i)])) << when << " bar " << i;
                continue;
            }
            EXPECT_NEAR(overlay.values()[std::size_t(i)], want, std::fabs(want) * 1e-5f)
                << when << " bar " << i;
            const QPoint p = vertex(i, want);
            EXPECT_EQ(image.pixelColor(p), line) << when << " bar " << i << " at " << p.x() << "," << p.y();
        }
    }

    ChartFixture f;
    workbench::COverlaySecurity overlay;
    std::vector<std::int32_t> suspended;
    std::vector<protocol::DailyKLine> mainBars;
    std::vector<protocol::DailyKLine> overlayBars;
};

TEST(Overlay, TheLineIsScaledFromTheOldestVisibleBarAndDrawnThere)
{
    OverlayFixture o;
    const QImage image = o.f.paint();
    ASSERT_TRUE(o.overlay.active());
    const int n = int(o.overlay.values().size());
    ASSERT_EQ(n, std::min(int(o.chart().bars().size()), o.chart().windowEnd() - o.chart().windowFirst()));
    ASSERT_LT(n, 300) << "the window should lie within the overlay's history here";
    // At the base (the oldest visible bar) the line starts on the main close.
    EXPECT_EQ(o.overlay.baseIndex(), n - 1);
    EXPECT_FLOAT_EQ(o.overlay.values()[std::size_t(n - 1)],
                    +o.chart().bars()[std::size_t(n - 1)].kline.close);
    o.expectLineAt(image, "first paint");

    // The range takes the line in, and the label names the overlay with its change.
    const ui::CUICoordinate& price = o.chart().priceCoordinate();
    for (const float v : o.overlay.values()) {
        EXPECT_LE(v, price.vMax());
        EXPECT_GE(v, price.vMin());
    }
    const float change = (o.overlayCloseOn(o.chart().bars()[0].kline.date) /
                              o.overlayCloseOn(o.chart().bars()[std::size_t(n - 1)].kline.date) -
                          1.0f) *
                         100.0f;
    const QString label = QStringLiteral("叠加银行 ") + QString::asprintf("%+.2f%%", double(change));
    bool listed = false;
    for (const ui::LegendItem& item : price.LegendItems())
        listed = listed || (item.text == label && item.color == settings::ColorKey::PreDefined6);
    EXPECT_TRUE(listed) << label.toStdString();

    QDir().mkpath(testsupport::artifactsDir());
    image.save(QDir(testsupport::artifactsDir()).filePath(QStringLiteral("overlay.png")));
}

TEST(Overlay, FollowsZoomAndScroll)
{
    OverlayFixture o;
    const int before = o.chart().windowEnd() - o.chart().windowFirst();
    o.f.key(ui::VK_UP); // zoom in: fewer bars, a newer base bar
    QImage image = o.f.paint();
    ASSERT_LT(o.chart().windowEnd() - o.chart().windowFirst(), before);
    EXPECT_EQ(o.overlay.values().size(), std::size_t(o.chart().windowEnd() - o.chart().windowFirst()));
    o.expectLineAt(image, "zoomed in");

    o.chart().SetBarWindow(o.chart().windowFirst() + 40, o.chart().windowEnd() + 40);
    image = o.f.paint();
    EXPECT_EQ(+o.chart().bars()[0].kline.date, +o.mainBars[40].date);
    o.expectLineAt(image, "scrolled back 40 bars");

    // Scrolled back beyond the overlay's listing: the bars before it have no line, the base is the
    // overlay's first bar.
    o.chart().SetBarWindow(200, 350);
    image = o.f.paint();
    const int n = int(o.overlay.values().size());
    ASSERT_EQ(n, 150);
    EXPECT_TRUE(std::isnan(o.overlay.values()[std::size_t(n - 1)]));
    const int base = o.overlay.baseIndex();
    EXPECT_EQ(+o.chart().bars()[std::size_t(base)].kline.date, +o.overlayBars.back().date);
    EXPECT_FLOAT_EQ(o.overlay.values()[std::size_t(base)], +o.chart().bars()[std::size_t(base)].kline.close);
    o.expectLineAt(image, "across the listing");
}

TEST(Overlay, ASuspensionCarriesThePreviousClose)
{
    const std::vector<std::int32_t> days = tradingDays(kNewest, 20);
    OverlayFixture o({days[5], days[6], days[12]});
    const auto bars = o.chart().bars();
    for (const int i : {5, 6, 12}) {
        ASSERT_EQ(+bars[std::size_t(i)].kline.date, days[std::size_t(i)]);
        EXPECT_EQ(o.overlay.closes()[std::size_t(i)], o.overlay.closes()[std::size_t(i == 6 ? 7 : i + 1)])
            << i;
        EXPECT_EQ(o.overlay.closes()[std::size_t(i)], o.overlayCloseOn(days[std::size_t(i)])) << i;
    }
    EXPECT_EQ(o.overlay.closes()[5], o.overlay.closes()[7]);
    o.expectLineAt(o.f.paint(), "with suspensions");
}

TEST(Overlay, WeeklyBarsMatchByWeekWhenTheLastDaysDiffer)
{
    // The overlay is suspended on the newest Friday: its week ends on the Thursday.
    QDate friday = kNewest;
    while (friday.dayOfWeek() != 5)
        friday = friday.addDays(-1);
    const std::int32_t fridayDate = friday.year() * 10000 + friday.month() * 100 + friday.day();
    OverlayFixture o({fridayDate});
    o.chart().SetPeriod(store::kPeriodWeek);
    o.chart().Reload();
    o.f.paint();
    const auto bars = o.chart().bars();
    ASSERT_FALSE(bars.empty());
    for (std::size_t i = 0; i < 5 && i < bars.size(); ++i) {
        const std::int32_t date = bars[i].kline.date;
        // The overlay's close of the same week: its last day on or before the week's last day.
        float want = NAN;
        for (const protocol::DailyKLine& k : o.overlayBars)
            if (store::WeekKey(k.date) == store::WeekKey(date)) {
                want = k.close;
                break;
            }
        EXPECT_EQ(o.overlay.closes()[i], want) << "week of " << date;
    }
}

TEST(Overlay, RemovalLeavesTheChartAsItWas)
{
    OverlayFixture o;
    const QImage with = o.f.paint();
    o.overlay.Clear(o.chart());
    EXPECT_FALSE(o.overlay.active());
    EXPECT_FALSE(o.f.store.overlaidSecurity());
    const QImage without = o.f.paint();

    // The same chart without an overlay ever set.
    ChartFixture plain(1000, 600, &classic());
    putDaily(plain.store, walk(kNewest, 400, 17), true);
    plain.paint();
    const QImage reference = plain.paint();
    ASSERT_EQ(without.size(), reference.size());
    EXPECT_EQ(without, reference);
    EXPECT_NE(with, reference);
    for (const ui::LegendItem& item : o.chart().priceCoordinate().LegendItems())
        EXPECT_FALSE(item.text.contains(QStringLiteral("叠加银行")));
}

} // namespace
