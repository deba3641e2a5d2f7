// The K-line chart and its indicator pane offscreen: the bar window from the zoom level, the short
// history at the left edge, keys, the drag and the interval commands, request throttling, bad
// answers, thinning of long windows, and the two pictures people look at.

#include "KLineTestSupport.h"

#include "protocol/Requests.h"
#include "ui/charts/ChartIds.h"
#include "ui/charts/LegendCoordinate.h"
#include "ui/charts/StatisticsDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

using namespace klinetest;

namespace {

// The chart width whose price plot is 700 pixels: 70 for labels and 3 of the pane's margin.
constexpr int kWidth700 = 773;

// A Tuesday, so tradingDays keeps it and the first bar of each walk is dated 20261215. A weekend
// date here would be skipped, and the newest bar would carry an earlier date.
const QDate kNewest(2026, 12, 15);

// Column of a bar's centre in the host's pixels: the coordinate gives x relative to its own rect,
// so the rect's left is added. Bars are numbered from the newest, and bar n spans n to n + 1 on
// the x axis, hence the half. The price argument is 0 because only x is read.
int barPixel(const ui::CKLineWnd& chart, int bar)
{
    return chart.priceCoordinate().rect().left +
           int(chart.priceCoordinate().ValueToPixel(float(bar) + 0.5f, 0).x);
}

// The expected values follow one rule: a bar between 1 and 19 pixels wide is cut to whole pixels
// and the window is refilled with that width. At level 7, 700 / 142 is 4.9, cut to 4, which gives
// 175 bars. Wider bars and bars thinner than a pixel keep the count of their level. Below level 1
// the count doubles per step, 2000 at level 0 and 2000 * 64 at level -6, where it stops.
TEST(KLineWindow, BarsForZoomGiveWholePixelsPerBar)
{
    struct Case
    {
        int level, plot, bars;
    } cases[] = {
        {7, 700, 175},                         // 142 bars would be 4 pixels: 700 / 4
        {12, 700, 16},                         // 43 pixels a bar: more than 19, kept
        {1, 700, 1000},                        // thinner than a pixel: kept
        {9, 1000, 111},                        // 9 pixels: 1000 / 9 = 111
        {10, 1000, 50},                        // 20 pixels: kept
        {0, 700, 2000},                        // beyond level 1 the window doubles
        {-6, 700, 128000}, {-20, 700, 128000}, // clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::CKLineWnd::BarsForZoom(c.level, c.plot), c.bars) << c.level << " " << c.plot;
}

// Nothing is painted here: the sizes and the window of 175 bars must already stand after the
// fixture's SetRect, SetSecurity and Reload. With a height of 600 the canvas gives the chart
// int(600 / 18 * 13) = 433 pixels.
TEST(KLineWindow, LayoutSplitsPanesByWeightAndSizesTheWindow)
{
    ChartFixture f(kWidth700, 600);
    ui::CKLineWnd& chart = f.canvas.chart;
    EXPECT_EQ(chart.priceCoordinate().plotRight() - chart.priceCoordinate().plotLeft(), 700);
    // The 25 pixels above the price plot are taken off before the weights are applied: 433 - 25 =
    // 408, and 408 / 13 * 9 is cut to 282 for the price pane.
    const int h = chart.rect().height() - 25;
    EXPECT_EQ(chart.priceCoordinate().rect().height(), int(float(h) / 13.0f * 9.0f));
    EXPECT_EQ(chart.volumeCoordinate().rect().bottom, chart.rect().bottom);
    EXPECT_EQ(chart.priceCoordinate().rect().top, chart.rect().top + 25);
    EXPECT_EQ(chart.windowFirst(), 0);
    EXPECT_EQ(chart.windowEnd(), 175);
}

// The bar width comes from the window of 175 bars and not from the 50 that exist. Stretching the
// 50 over the plot would make each 14 pixels wide, and the widths would then change as history
// arrives.
TEST(KLineWindow, ShortHistoryStartsAtTheLeftEdgeWithFullWindowBarWidth)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 50), true);
    f.paint();
    ui::CKLineWnd& chart = f.canvas.chart;
    ASSERT_EQ(chart.bars().size(), 50u);
    ASSERT_EQ(chart.priceCoordinate().series().front().count, 50);
    const int left = chart.PricePlotRect().left;
    // 175 bars of 4 pixels: the oldest of the 50 in the first slot, the newest 49 slots further.
    EXPECT_EQ(barPixel(chart, 49) - left, 2);
    // 49 slots of 4 pixels and half a slot: the newest bar stands 198 pixels from the left edge,
    // and the rest of the 700 stays empty.
    EXPECT_EQ(barPixel(chart, 0) - left, 49 * 4 + 2);
    EXPECT_FLOAT_EQ(chart.priceCoordinate().colWidth(), 4.0f);
}

// Checks the picture itself, where the neighbouring test checks the coordinates: the pixels in the
// three candle colours are counted on each side of the newest bar's slot.
TEST(KLineWindow, ShortHistoryDrawsNothingRightOfItsNewestBar)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 50), true);
    const QImage image = f.paint();
    const ui::Rect plot = f.canvas.chart.PricePlotRect();
    // The border is 50 * 4 pixels of slots plus 2 of slack. The count on the left proves that
    // candles were drawn at all, without which a zero on the right would mean nothing.
    int left = 0, right = 0;
    for (int y = plot.top; y < plot.bottom; ++y)
        for (int x = plot.left; x < plot.right; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == uitest::kHigh1 || c == uitest::kLow1 || c == uitest::kEqual1)
                ++(x < plot.left + 50 * 4 + 2 ? left : right);
        }
    EXPECT_GT(left, 500);
    EXPECT_EQ(right, 0);
}

// Escape works in two stages: with a crosshair it only hides it, and without one it asks the host
// to leave the chart.
TEST(KLineKeys, LeftShowsTheCrosshairOnTheNewestBarAndEscHidesThenLeaves)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 300), true);
    f.paint();
    ui::ChartCursor& cursor = f.canvas.cursor;
    f.key(ui::VK_LEFT);
    EXPECT_EQ(cursor.shown, ui::kCursorOnData);
    EXPECT_EQ(cursor.index, 0);
    // The crosshair and legends are direct drawing: no layer is drawn again for them.
    EXPECT_FALSE(f.canvas.chart.backDirty());
    EXPECT_FALSE(f.canvas.chart.priceCoordinate().foreDirty());
    EXPECT_FALSE(f.canvas.index.backDirty());
    // The offset counts from the first bar of the window and the cursor's index from the newest
    // bar of the history. They agree here because the window starts at 0.
    EXPECT_EQ(f.canvas.chart.cursorOffset(), 0);
    EXPECT_EQ(f.canvas.chart.priceCoordinate().cursorIndex(), 0);
    EXPECT_EQ(f.canvas.index.coordinate().cursorIndex(), 0);
    EXPECT_EQ(cursor.x, barPixel(f.canvas.chart, 0));
    const float close = f.canvas.chart.bars()[0].kline.close;
    // The crosshair's height is the close of its bar. Only y is taken from the conversion, so the
    // x argument does not affect the result.
    EXPECT_EQ(cursor.y, f.canvas.chart.priceCoordinate().rect().top +
                            int(f.canvas.chart.priceCoordinate().ValueToPixel(0.5f, close).y));

    f.key(ui::VK_ESCAPE);
    EXPECT_EQ(cursor.shown, ui::kCursorHidden);
    // The leave message is posted, so it would reach the host only through the event loop. Running
    // the loop first keeps the empty list from passing merely because a message was still queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.host.messages.empty());

    f.key(ui::VK_ESCAPE);
    // The loop is run on each poll until the posted message has been recorded exactly once.
    EXPECT_TRUE(testsupport::waitFor([&] {
        QCoreApplication::processEvents();
        return std::count(f.host.messages.begin(), f.host.messages.end(), ui::UM_LEAVE_CHART) == 1;
    }));
}

// Left goes to older bars, which have higher indexes, and Right to newer ones. A step that leaves
// the window is only noted in targetIndex by the key; the next paint scrolls the window and moves
// the crosshair.
TEST(KLineKeys, RightOnTheNewestBarChangesNothingAndLeftPastTheOldestScrolls)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 300), true);
    f.paint();
    ui::ChartCursor& cursor = f.canvas.cursor;
    ui::CKLineWnd& chart = f.canvas.chart;

    f.key(ui::VK_LEFT);
    f.key(ui::VK_RIGHT);
    EXPECT_EQ(cursor.index, 0);
    EXPECT_EQ(cursor.targetIndex, 0);
    f.paint();
    EXPECT_EQ(chart.windowFirst(), 0);

    f.key(ui::VK_ESCAPE);
    f.key(ui::VK_RIGHT); // without the crosshair: the oldest visible bar
    // The window is 0 to 175 with the end excluded, so its oldest bar is 174.
    EXPECT_EQ(cursor.index, 174);
    f.key(ui::VK_LEFT);
    EXPECT_EQ(cursor.index, 174);
    // The wanted bar is one beyond the window. Until the paint, index still names the bar on which
    // the crosshair is drawn.
    EXPECT_EQ(cursor.targetIndex, 175);
    f.paint();
    // The window moves by the single bar needed and keeps its 175 bars. Bar 175 then stands at
    // offset 175 - 1 = 174, again the oldest slot.
    EXPECT_EQ(chart.windowFirst(), 1);
    EXPECT_EQ(chart.windowEnd(), 176);
    EXPECT_EQ(cursor.index, 175);
    EXPECT_EQ(chart.cursorOffset(), 174);
    EXPECT_EQ(cursor.x, barPixel(chart, 175));
}

// Each Up raises the level by one and shows fewer bars, each Down does the reverse, and both stop
// at the limits. The chart starts at level 7, as the first Up leads to 8.
TEST(KLineKeys, UpAndDownZoomWithinTheLevels)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 300), true);
    ui::CKLineWnd& chart = f.canvas.chart;
    f.paint();
    // The cursor keeps an index after Escape hides it. This makes sure that zooming goes by the
    // cursor being shown and not by a leftover index.
    f.key(ui::VK_LEFT); // a crosshair on bar 0, then hidden
    f.key(ui::VK_ESCAPE);
    f.key(ui::VK_UP);
    EXPECT_EQ(chart.zoomLevel(), 8);
    EXPECT_EQ(chart.windowEnd(), ui::CKLineWnd::BarsForZoom(8, 700));
    // More presses than there are levels left, so the level has to stay at its maximum, where a
    // 700 pixel plot holds 16 bars.
    for (int i = 0; i < 10; ++i)
        f.key(ui::VK_UP);
    EXPECT_EQ(chart.zoomLevel(), ui::kMaxZoomLevel);
    EXPECT_EQ(chart.windowEnd(), 16);
    for (int i = 0; i < 30; ++i)
        f.key(ui::VK_DOWN);
    EXPECT_EQ(chart.zoomLevel(), ui::kMinZoomLevel);
    f.paint(); // a window far wider than the history: all 300 bars from the left edge
    EXPECT_EQ(chart.bars().size(), 300u);
    EXPECT_EQ(f.canvas.cursor.shown, ui::kCursorHidden); // zooming does not bring it back
}

// The chart places the panel when it is handed over. The panel is a top-level widget, so its
// position is in screen pixels and the chart's corner has to be mapped through the host. The
// window of 10 to 60 is set beforehand so that a reset to the zoom level's window would show.
TEST(KLineWindow, TheInfoPanelSitsAtTheChartsCornerAndTheWindowStays)
{
    ChartFixture f(kWidth700, 600);
    f.canvas.chart.SetBarWindow(10, 60);
    QWidget panel;
    f.canvas.chart.SetInfoPanel(&panel);
    EXPECT_EQ(panel.pos(), f.host.mapToGlobal(QPoint(f.canvas.chart.rect().left, f.canvas.chart.rect().top)));
    EXPECT_EQ(f.canvas.chart.windowFirst(), 10);
    EXPECT_EQ(f.canvas.chart.windowEnd(), 60);
}

// With a crosshair shown, the zoom centres the new window on its bar instead of starting at the
// newest one. The 600 bars leave room on both sides of bar 174, so neither end of the history cuts
// the window.
TEST(KLineKeys, ZoomKeepsTheCrosshairBarInTheWindow)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 600), true);
    f.paint();
    f.key(ui::VK_RIGHT); // crosshair on the oldest visible bar, 174
    f.key(ui::VK_UP);
    ui::CKLineWnd& chart = f.canvas.chart;
    // Half the count goes to each side in whole numbers, so an odd count gives a window one bar
    // shorter.
    const int c = ui::CKLineWnd::BarsForZoom(8, 700);
    EXPECT_EQ(chart.windowFirst(), 174 - c / 2);
    EXPECT_EQ(chart.windowEnd(), 174 + c / 2);
    f.paint();
    EXPECT_EQ(f.canvas.cursor.x, barPixel(chart, 174));
}

// Drag tests on a chart of 300 bars that shows the newest 175 at 4 pixels each. The paint in SetUp
// comes first because the pointer is matched to bars that have been prepared for drawing.
class KLineDrag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        putDaily(f.store, walk(kNewest, 300), true);
        f.paint();
    }
    // A point on the bar's centre column at half the height of the price plot, away from the edges
    // where TrackPointer refuses a point.
    QPoint at(int bar) const
    {
        const ui::Rect plot = f.canvas.chart.PricePlotRect();
        return {barPixel(f.canvas.chart, bar), (plot.top + plot.bottom) / 2};
    }
    ChartFixture f{kWidth700, 600};
};

// EndDrag answers whether the pointer moved far enough sideways to count as a drag: 4 pixels
// either way are still a click, 5 are a drag. It ends the drag in both cases.
TEST_F(KLineDrag, MoreThanFourPixelsOpensTheMenu)
{
    ui::CKLineWnd& chart = f.canvas.chart;
    // Bar 20 lies (174 - 20) * 4 + 2 = 618 pixels into the plot, so the longest move, 40 pixels to
    // the right, still ends inside the 700.
    const QPoint start = at(20);
    for (int dx : {0, 2, 4, -4}) {
        ASSERT_TRUE(chart.TrackPointer(start));
        ASSERT_TRUE(chart.TrackPointer(start + QPoint(dx, 3)));
        EXPECT_FALSE(chart.EndDrag(start + QPoint(dx, 3))) << dx;
        EXPECT_FALSE(f.canvas.drag.active);
    }
    for (int dx : {5, -5, 40}) {
        // No second TrackPointer follows: the distance is measured to the point given to EndDrag,
        // not to the last tracked one.
        ASSERT_TRUE(chart.TrackPointer(start));
        EXPECT_TRUE(chart.EndDrag(start + QPoint(dx, 0))) << dx;
    }
    EXPECT_FALSE(chart.EndDrag(start + QPoint(40, 0))); // no drag active
}

// Bars run from right to left, so a larger x gives a smaller index. Bar 30 fills the pixels 576 to
// 579 of the plot with its centre at 578; 580 belongs to bar 29 and 575 to bar 31.
TEST_F(KLineDrag, ThePointerPicksTheBarUnderIt)
{
    ui::CKLineWnd& chart = f.canvas.chart;
    const int x = barPixel(chart, 30);
    const ui::Rect plot = chart.PricePlotRect();
    // 4-pixel bars: the slot of bar 30 runs from its centre - 2 to its centre + 1.
    for (int dx : {-2, -1, 0, 1})
        EXPECT_EQ(chart.BarAtPixel(x + dx), 30) << dx;
    EXPECT_EQ(chart.BarAtPixel(x + 2), 29);
    EXPECT_EQ(chart.BarAtPixel(x - 3), 31);
    ASSERT_TRUE(chart.TrackPointer({x, plot.top + 5}));
    EXPECT_EQ(f.canvas.cursor.index, 30);
    EXPECT_EQ(f.canvas.cursor.shown, ui::kCursorFollowsMouse);
    EXPECT_EQ(chart.cursorOffset(), 30);
    // Points over the price labels or above the plot are refused, which tells the caller that
    // there is no bar under the pointer.
    EXPECT_FALSE(chart.TrackPointer({plot.right + 10, plot.top + 5}));
    EXPECT_FALSE(chart.TrackPointer({x, plot.top - 10}));
}

// Bars 10 and 11 alone would give the window 10 to 12. The zoom widens it to five bars by taking
// older ones and keeps the newer end, so the window is 10 to 15.
TEST_F(KLineDrag, IntervalZoomOnTwoBarsShowsFive)
{
    ui::CKLineWnd& chart = f.canvas.chart;
    chart.TrackPointer(at(10));
    chart.TrackPointer(at(11));
    chart.EndDrag(at(11));
    chart.IntervalZoom();
    EXPECT_EQ(chart.windowFirst(), 10);
    EXPECT_EQ(chart.windowEnd(), 15);
    f.paint();
    EXPECT_EQ(chart.priceCoordinate().series().front().count, 5);
}

// Dragging from bar 11 to bar 10 goes from left to right, yet statFrom is the lower index: the
// range is put in order whatever the direction of the drag.
TEST_F(KLineDrag, IntervalStatisticsOfTwoBarsFillsTheDialog)
{
    ui::CKLineWnd& chart = f.canvas.chart;
    chart.TrackPointer(at(11));
    chart.TrackPointer(at(10));
    chart.EndDrag(at(10));
    chart.IntervalStatistics();
    EXPECT_EQ(chart.statFrom(), 10);
    EXPECT_EQ(chart.statTo(), 11);
    ui::CStatisticsDlg& dialog = chart.statisticsDialog();
    ASSERT_TRUE(dialog.isVisible());
    // The bars run newest first, so over the two days the open comes from bar 11 and the close
    // from bar 10, while the volumes are added.
    const protocol::DailyKLine newer = chart.bars()[10].kline, older = chart.bars()[11].kline;
    EXPECT_EQ(dialog.Field(ui::IDC_STAT_OPEN)->text(), QString::asprintf("%.2f", double(older.open)));
    EXPECT_EQ(dialog.Field(ui::IDC_STAT_CLOSE)->text(), QString::asprintf("%.2f", double(newer.close)));
    EXPECT_EQ(dialog.Field(ui::IDC_STAT_VOLUME)->text(), QString::number(newer.volume + older.volume));
    EXPECT_EQ(dialog.Field(ui::IDC_STAT_START_DATE)->text(), ui::FormatStatDate(older.date));
    EXPECT_TRUE(dialog.Field(ui::IDC_STAT_START_DATE)->isReadOnly());
    // Closed by hand so that the last check shows whether the second IntervalStatistics opened it
    // again.
    dialog.hide();

    // A click without a drag selects one bar: nothing to summarise.
    chart.TrackPointer(at(12));
    chart.EndDrag(at(12));
    chart.IntervalStatistics();
    EXPECT_FALSE(dialog.isVisible());
}

// A chart that lacks bars asks for them on each prepared paint, so the throttle alone keeps the
// repeats from the server. Time comes from the manual clock and moves only where the test advances
// it.
TEST(KLineRequests, IdenticalRequestsGoOutOncePerSecond)
{
    ChartFixture f(kWidth700, 600);
    std::vector<protocol::DailyKLine> bars = walk(kNewest, 150);
    // 150 bars marked incomplete: too few for the chart, which therefore keeps asking.
    putDaily(f.store, bars, false);
    // The request carries the trading date. Setting it to the newest bar's date makes the chart's
    // bytes equal to those built below for the count.
    f.store.area().setTradingDate(bars.front().date);
    const QByteArray daily = protocol::BuildDailyKLinesRequest(kMarket, kCode, bars.front().date);
    const auto dailies = [&] { return std::count(f.sender.sent.begin(), f.sender.sent.end(), daily); };
    for (int i = 0; i < 5; ++i) {
        // Without this the chart would count as up to date, and a repeated paint would not prove
        // that a request was held back.
        f.canvas.chart.Invalidate(7);
        f.paint();
    }
    EXPECT_EQ(dailies(), 1);
    EXPECT_TRUE(f.canvas.chart.bars().empty()); // 150 < 175 + 200, not complete: nothing yet
    f.clock.advanceMs(999);
    f.canvas.chart.Invalidate(7);
    f.paint();
    EXPECT_EQ(dailies(), 1);
    // The limit is inclusive: at 999 ms the repeat is held, at exactly 1000 ms it passes.
    f.clock.advanceMs(1);
    f.canvas.chart.Invalidate(7);
    f.paint();
    EXPECT_EQ(dailies(), 2);
    // A reload asks at once.
    f.canvas.chart.Reload();
    f.paint();
    EXPECT_EQ(dailies(), 3);
}

// The throttle compares whole messages and keeps a time for each, so a and b do not hold each
// other back. Only the second a at the start and the b after 500 ms are dropped.
TEST(KLineRequests, ThrottlePassesDifferentRequestsAndForgetsOldOnes)
{
    quotetest::CaptureSender next;
    platform::ManualClock clock(1000);
    ui::RequestThrottle throttle(next, clock, 1000);
    const QByteArray a = protocol::BuildDailyKLinesRequest(0, 600000, 20261215);
    const QByteArray b = protocol::BuildDailyKLinesRequest(0, 600000, 20261001);
    throttle.SendMessageToServer(a);
    throttle.SendMessageToServer(b);
    throttle.SendMessageToServer(a);
    EXPECT_EQ(next.sent, (std::vector<QByteArray>{a, b}));
    clock.advanceMs(500);
    throttle.SendMessageToServer(b);
    clock.advanceMs(500);
    throttle.SendMessageToServer(a);
    // Passes 1000 ms after b last went out, although b was tried 500 ms ago: a dropped attempt
    // does not restart the wait.
    throttle.SendMessageToServer(b);
    EXPECT_EQ(next.sent, (std::vector<QByteArray>{a, b, a, b}));
    EXPECT_EQ(throttle.dropped(), 2);
    // A time before the last sending gives a negative age. It must not count as recent, or the
    // request would wait until the clock had caught up.
    clock.setMs(0); // the clock went back: nothing is held back for ever
    throttle.SendMessageToServer(a);
    EXPECT_EQ(next.sent.size(), 5u);
}

// Pixels in a candle or volume colour outside the three plots.
int strayPixels(const QImage& image, const ChartFixture& f)
{
    // These rects and the image share the host's pixels, so they can be compared directly.
    std::vector<ui::Rect> areas;
    for (const ui::CUICoordinate* c : {&f.canvas.chart.priceCoordinate(), &f.canvas.chart.volumeCoordinate(),
                                       &f.canvas.index.coordinate()})
        areas.push_back(c->rect());
    int stray = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The comparison is exact, so a pixel counts only in the full colour; text and lines
            // in other colours are passed over.
            const QColor c = image.pixelColor(x, y);
            if (c != uitest::kHigh1 && c != uitest::kLow1 && c != uitest::kEqual1)
                continue;
            if (std::none_of(areas.begin(), areas.end(), [&](const ui::Rect& r) { return r.contains(x, y); }))
                ++stray;
        }
    return stray;
}

// Each case fills a cache with unusual bars, then checks the number of bars kept, a finite and
// non-empty value range in the three plots, and that no candle colour leaves them, before and
// after the keys and interval commands. The caches are marked complete, so 120 bars are shown
// although the window wants 175.
TEST(KLineBadInput, ShowsWhatIsConsistentAndStaysInItsPanes)
{
    struct Case
    {
        const char* name;
        std::vector<protocol::DailyKLine> bars;
        bool complete;
        std::int32_t code; // whose cache gets the bars
        std::size_t shown;
    };
    // A swap of two distant bars and a reversed stretch of thirty. All 120 are expected back:
    // disorder must not cost any bar.
    std::vector<protocol::DailyKLine> unordered = walk(kNewest, 120);
    std::swap(unordered[3], unordered[70]);
    std::reverse(unordered.begin() + 10, unordered.begin() + 40);
    std::vector<protocol::DailyKLine> broken = walk(kNewest, 120);
    // One kind of damage per bar: not a number, infinite, zero low only, all zero, negative open
    // and negative volume. The bars stay in the list and keep their slots, but may not widen the
    // price range.
    broken[0].close = NAN;
    broken[1].high = INFINITY;
    broken[2].low = 0;
    broken[3] = bar(broken[3].date, 0, 0, 0, 0, 0, 0);
    broken[5].open = -5;
    broken[8].volume = -100;
    std::vector<Case> cases;
    cases.push_back({"zero bars", {}, true, kCode, 0});
    cases.push_back({"out of date order", unordered, true, kCode, 120});
    cases.push_back({"zero and non-finite prices", broken, true, kCode, 120});
    // Filed under the next code, so the chart of kCode must find nothing in its own cache.
    cases.push_back({"another security's answer", walk(kNewest, 120), true, kCode + 1, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartFixture f(kWidth700, 600);
        putDaily(f.store, c.bars, c.complete, c.code);
        // The same answer arriving twice replaces the first, as putDaily clears the series before
        // filling it; the number shown must not double.
        putDaily(f.store, c.bars, c.complete, c.code); // and again
        f.canvas.index.Select(2);                      // MACD
        const QImage image = f.paint();
        ui::CKLineWnd& chart = f.canvas.chart;
        EXPECT_EQ(chart.bars().size(), c.shown);
        for (const ui::CUICoordinate* coordinate :
             {&chart.priceCoordinate(), &chart.volumeCoordinate(), &f.canvas.index.coordinate()}) {
            // Holds with no bars as well: an empty plot still needs a range with some height,
            // because converting values to pixels divides by it.
            EXPECT_TRUE(std::isfinite(coordinate->vMin()) && std::isfinite(coordinate->vMax()));
            EXPECT_LT(coordinate->vMin(), coordinate->vMax());
        }
        if (c.shown > 0) {
            EXPECT_GT(chart.priceCoordinate().vMin(), 1.0f); // no bar pulled the range to 0
        }
        EXPECT_EQ(strayPixels(image, f), 0);
        // The keys and the interval commands on whatever is shown.
        f.key(ui::VK_LEFT);
        f.key(ui::VK_RIGHT);
        f.key(ui::VK_DOWN);
        chart.IntervalStatistics();
        chart.IntervalZoom();
        EXPECT_EQ(strayPixels(f.paint(), f), 0);
    }
}

// A single broken close spreads through the averages that include it. Those values must remain
// not-a-number in the series while the range of the axis is taken from the finite ones.
TEST(KLineBadInput, NonFiniteIndicatorValuesStayOutOfTheRange)
{
    ChartFixture f(kWidth700, 600);
    std::vector<protocol::DailyKLine> bars = walk(kNewest, 300);
    bars[40].close = NAN; // every average over bar 40 is not a number
    putDaily(f.store, bars, true);
    f.paint();
    const auto& series = f.canvas.chart.priceCoordinate().series();
    ASSERT_GE(series.size(), 2u);
    // Series 0 holds the candles and series 1 the first average. The window starts at bar 0 and is
    // not thinned, so point 40 is bar 40.
    EXPECT_FALSE(std::isfinite(series[1].valueAt(40)));
    EXPECT_TRUE(std::isfinite(f.canvas.chart.priceCoordinate().vMax()));
    // The walk starts at a price of 10, so a maximum of 100 or more could not come from its bars.
    EXPECT_LT(f.canvas.chart.priceCoordinate().vMax(), 100.0f);
}

// Choosing MA or EMA also changes the lines drawn over the candles. Any other choice concerns the
// lower pane alone, and the price pane keeps its last overlay, here EMA while MACD is selected.
TEST(KLineIndexPane, OverlayFollowsMaAndEmaOnly)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 300), true);
    f.paint();
    EXPECT_TRUE(f.canvas.chart.priceCoordinate().title().startsWith(u"MA("));
    f.canvas.index.Select(1);
    EXPECT_EQ(f.canvas.index.overlay(), 1);
    f.paint();
    EXPECT_TRUE(f.canvas.chart.priceCoordinate().title().startsWith(u"EMA("));
    f.canvas.index.Select(2);
    EXPECT_EQ(f.canvas.index.selection(), 2);
    EXPECT_EQ(f.canvas.index.overlay(), 1);
    f.paint();
    EXPECT_TRUE(f.canvas.chart.priceCoordinate().title().startsWith(u"EMA("));
    EXPECT_TRUE(f.canvas.index.coordinate().title().startsWith(u"MACD("));
}

// Clicks go through the host as mouse messages, so the routing to the child pane and the hit test
// of the tab strip are covered together with the choice itself.
TEST(KLineIndexPane, AClickOnATabChoosesTheIndicator)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 300), true);
    f.paint();
    const ui::Rect strip = f.canvas.index.tabs().rect();
    EXPECT_EQ(f.canvas.index.tabs().tabs().size(), 18u);
    const auto click = [&](int tab) {
        // The middle of the tab, in host pixels because the message enters at the host.
        const int x = strip.left + tab * ui::kIndicatorTabWidth + ui::kIndicatorTabWidth / 2;
        f.host.ForwardMessage(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MakePointLParam(x, strip.top + 5));
    };
    click(15); // KDJ
    EXPECT_EQ(f.canvas.index.selection(), 15);
    // KDJ does not belong on the price pane, so the overlay is still the initial MA.
    EXPECT_EQ(f.canvas.index.overlay(), 0);
    f.paint();
    EXPECT_TRUE(f.canvas.index.coordinate().title().startsWith(u"KDJ("));
    EXPECT_EQ(f.canvas.index.coordinate().series().size(), 3u);
    click(1); // EMA: the price pane follows
    EXPECT_EQ(f.canvas.index.overlay(), 1);
    f.paint();
    EXPECT_TRUE(f.canvas.chart.priceCoordinate().title().startsWith(u"EMA("));
}

// The indicator is calculated over the history but plotted for bars 30 to 129 only. Both panes
// must share one x range, or the crosshair would stand on different days in them.
TEST(KLineIndexPane, PlotsExactlyTheVisibleBarsWithThreeDecimals)
{
    ChartFixture f(kWidth700, 600);
    putDaily(f.store, walk(kNewest, 500), true);
    f.canvas.chart.SetBarWindow(30, 130);
    f.canvas.index.Select(9); // OBV: one line without a name
    f.paint();
    const ui::CUICoordinate& pane = f.canvas.index.coordinate();
    const ui::CUICoordinate& price = f.canvas.chart.priceCoordinate();
    ASSERT_EQ(pane.series().size(), 1u);
    EXPECT_EQ(pane.series()[0].count, 100);
    // The x values are bar numbers in the whole history, not positions in the window: the first
    // point is the centre of bar 30.
    EXPECT_FLOAT_EQ(pane.series()[0].xAt(0), 30.5f);
    EXPECT_FLOAT_EQ(pane.xMin(), price.xMin());
    EXPECT_FLOAT_EQ(pane.xMax(), price.xMax());
    const std::vector<ui::LegendItem> legend = pane.LegendItems();
    // The title and one value. A line without a name leaves nothing before the colon, which is why
    // the pattern begins with one.
    ASSERT_EQ(legend.size(), 2u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^:-?\\d+\\.\\d{3}$")).match(legend[1].text).hasMatch())
        << legend[1].text.toStdString();
    EXPECT_EQ(pane.title(), QStringLiteral("OBV()"));
    // The chart's overlay follows the same window.
    EXPECT_EQ(price.series()[1].count, 100);
}

// Drawing must cost by the width of the plot and not by the number of bars. The plot is 927 pixels
// wide, so a series may hold at most 2 * 928 = 1856 points for 100000 bars.
TEST(KLineManyBars, AWindowOfAHundredThousandBarsDrawsAFewPointsPerPixel)
{
    ChartFixture f(1000, 600);
    const std::vector<protocol::DailyKLine> bars = walk(kNewest, 100000);
    putDaily(f.store, bars, true);
    f.canvas.chart.SetBarWindow(0, 100000);
    f.canvas.index.Select(2);
    const QImage image = f.paint();
    ui::CKLineWnd& chart = f.canvas.chart;
    const ui::CUICoordinate& price = chart.priceCoordinate();
    const int width = price.plotRight() - price.plotLeft();
    ASSERT_EQ(chart.bars().size(), 100000u);
    for (const ui::CUICoordinate* c : std::initializer_list<const ui::CUICoordinate*>{
             &price, &chart.volumeCoordinate(), &f.canvas.index.coordinate()})
        for (const ui::ChartSeries& s : c->series())
            EXPECT_LE(s.count, 2 * (width + 1)) << s.name.toStdString();
    // The thinned candles keep the extremes of all the bars.
    float high = 0, low = 1e9f;
    // The extremes are taken from the input bars, not from the chart, so that a peak lost in the
    // thinning would show as a smaller range.
    for (const protocol::DailyKLine& k : bars) {
        high = std::max(high, float(k.high));
        low = std::min(low, float(k.low));
    }
    EXPECT_FLOAT_EQ(price.vMax(), high);
    EXPECT_FLOAT_EQ(price.vMin(), low);
    // The legends read the bar under the crosshair, not a thinned point.
    chart.SetCursorOffset(12345);
    const analysis::IndicatorTable& table = f.store.area().klineIndicators;
    const auto legendOf = [](const ui::CUICoordinate& c) {
        // The cast is unchecked: it may be used only on the price and indicator panes, which are
        // legend coordinates.
        return static_cast<const ui::CLegendCoordinate&>(c).LegendItems();
    };
    const auto text = [](const QString& name, float v, int decimals) {
        return name + u':' + QString::number(double(v), 'f', decimals);
    };
    const std::vector<ui::LegendItem> ma = legendOf(price);
    ASSERT_EQ(ma.size(), 5u);
    EXPECT_EQ(ma[2].text,
              text(QStringLiteral("MA2"), table.Get(QStringLiteral("MA"))->lines[1].values[12345], 2));
    const std::vector<ui::LegendItem> macd = legendOf(f.canvas.index.coordinate());
    ASSERT_EQ(macd.size(), 4u);
    const analysis::IndicatorDef& def = *table.Get(QStringLiteral("MACD"));
    EXPECT_EQ(macd[3].text, text(def.lines[2].name, def.lines[2].values[12345], 3));
    // Without a crosshair, the newest bar on screen (the values run newest first).
    chart.SetCursorOffset(-1);
    EXPECT_EQ(legendOf(price)[2].text,
              text(QStringLiteral("MA2"), table.Get(QStringLiteral("MA"))->lines[1].values[0], 2));
    EXPECT_EQ(strayPixels(image, f), 0);
}

// Takes one chart through the life of its data: nothing cached, a page that arrives later, a
// changed bar, and an emptied chart series. Each step invalidates and paints, which is when the
// chart looks at the store again.
TEST(KLineData, LateAnswersAndChangedBarsShowOnTheNextPaint)
{
    ChartFixture f(kWidth700, 600);
    std::vector<protocol::DailyKLine> bars = walk(kNewest, 400);
    f.store.area().setTradingDate(bars.front().date);
    f.paint();
    EXPECT_TRUE(f.canvas.chart.bars().empty());
    EXPECT_EQ(f.sender.sent.size(), 2u); // the daily page and the ex-rights

    // 380 bars are enough without being complete, since the chart needs 175 for the window and 200
    // older ones for the averages to settle.
    putDaily(f.store, std::vector<protocol::DailyKLine>(bars.begin(), bars.begin() + 380), false);
    f.canvas.chart.Invalidate(7);
    f.paint();
    EXPECT_EQ(f.canvas.chart.bars().size(), 375u); // the window and its 200 warm-up bars

    // Today's bar changes in place; a crosshair move in between keeps what was assembled.
    f.key(ui::VK_LEFT);
    // The count and the dates stay as they were and only one price differs, so the chart cannot
    // recognise the change by the number of bars.
    bars[0].close = bars[0].high;
    putDaily(f.store, std::vector<protocol::DailyKLine>(bars.begin(), bars.begin() + 380), false);
    f.canvas.chart.Invalidate(7);
    f.paint();
    EXPECT_FLOAT_EQ(f.canvas.chart.bars()[0].kline.close, bars[0].high);
    EXPECT_FLOAT_EQ(f.canvas.chart.priceCoordinate().series().front().points[7], bars[0].high);

    // The host empties the chart series on a reload; the chart assembles it again.
    {
        // The inner scope releases the series before the paint, which fills it again.
        std::lock_guard lock(f.store.area().chartBars);
        f.store.area().chartBars.Clear();
    }
    f.canvas.chart.Invalidate(7);
    f.paint();
    EXPECT_EQ(f.canvas.chart.bars().size(), 375u);
    // The bars must be back in the shared series as well as in the chart's own view of it.
    std::lock_guard lock(f.store.area().chartBars);
    EXPECT_EQ(f.store.area().chartBars.Count(), 375);
}

// The trading date is one day after the newest daily bar, so the chart builds that day from its
// ticks and puts it in front: 300 + 1 bars.
TEST(KLineData, TodaysBarComesFromTheTicks)
{
    ChartFixture f(kWidth700, 600);
    const std::vector<protocol::DailyKLine> bars = walk(kNewest, 300);
    putDaily(f.store, bars, true);
    f.store.area().setTradingDate(20261216);
    {
        store::TickSeries& ticks = f.store.Ticks(kMarket, kCode);
        std::lock_guard lock(ticks);
        // Ticks run oldest first, unlike the bars, so the first price is the open and the last the
        // close. The amounts are price * volume * 100, as in 11 * 100 * 100 = 1.1e5, and the
        // volumes add up to 400.
        const protocol::TickRecord list[] = {{93000, 'B', 11.0f, 1.1e5f, 100},
                                             {100000, 'S', 12.5f, 2.5e5f, 200},
                                             {140000, 'B', 10.5f, 1.05e5f, 100}};
        ticks.FillRange(list, 0, 2);
    }
    f.paint();
    const auto shown = f.canvas.chart.bars();
    ASSERT_EQ(shown.size(), 301u);
    EXPECT_EQ(int(shown[0].kline.date), 20261216);
    EXPECT_FLOAT_EQ(shown[0].kline.open, 11.0f);
    EXPECT_FLOAT_EQ(shown[0].kline.high, 12.5f);
    EXPECT_FLOAT_EQ(shown[0].kline.close, 10.5f);
    EXPECT_EQ(int(shown[0].kline.volume), 400);
    EXPECT_EQ(int(shown[1].kline.date), int(bars[0].date));
}

// Weeks are merged from daily bars, and the adjustment depends on the ex-rights event. Each reload
// must start from the raw days; working on weeks already adjusted would take the dividend off
// twice.
TEST(KLineData, ReloadMergesWeeksAgainWithTheNewAdjustment)
{
    ChartFixture f(kWidth700, 600);
    std::vector<protocol::DailyKLine> days = walk(kNewest, 200);
    putDaily(f.store, days, true);
    protocol::ExRightsRecord event{};
    // Bars older than this day are the ones adjusted. The oldest week lies well before it, so its
    // close shows the full effect.
    event.date = days[49].date;
    event.kind = 'A';
    event.dividend = 5; // 0.5 yuan a share
    {
        store::ExRightsSeries& series = f.store.ExRights(kMarket, kCode);
        std::lock_guard lock(series);
        series.FillRange(&event, 0, 0);
    }
    // Reads the chart anew at each call, because a reload replaces the bars.
    const auto oldestClose = [&] { return f.canvas.chart.bars().back().kline.close; };
    f.canvas.chart.SetPeriod(store::kPeriodWeek);
    f.canvas.chart.SetAdjustment(store::kAdjustNone);
    f.canvas.chart.Reload();
    f.paint();
    EXPECT_EQ(ui::CKLineWnd::PeriodName(f.canvas.chart.periodCommand()), QStringLiteral("周线"));
    ASSERT_FALSE(f.canvas.chart.bars().empty());
    const float raw = oldestClose();
    // The oldest week keeps the date and close of its newest day.
    const auto day = std::find_if(days.begin(), days.end(), [&](const protocol::DailyKLine& d) {
        return d.date == f.canvas.chart.bars().back().kline.date;
    });
    ASSERT_NE(day, days.end());
    EXPECT_FLOAT_EQ(raw, day->close);
    for (int twice = 0; twice < 2; ++twice) { // a second reload must not adjust the weeks again
        f.canvas.chart.SetAdjustment(store::kAdjustForward);
        f.canvas.chart.Reload();
        f.paint();
        // One dividend below the raw close in both rounds; adjusting twice would give raw - 1.0 in
        // the second.
        EXPECT_NEAR(oldestClose(), raw - 0.5f, 1e-4f);
    }
    f.canvas.chart.SetAdjustment(store::kAdjustNone);
    f.canvas.chart.Reload();
    f.paint();
    // Going back gives the raw close exactly, so the cached daily bars were not altered by the
    // adjusted views.
    EXPECT_FLOAT_EQ(oldestClose(), raw);
}

// Four days of 240 / 5 = 48 bars make 192, stored newest first like the daily ones. The chart
// hands out just the 175 of its window.
TEST(KLineData, MinuteBarsShowWithTheirPeriodName)
{
    ChartFixture f(kWidth700, 600);
    std::vector<protocol::IntradayKLine> bars;
    for (int day = 0; day < 4; ++day)
        for (int m = 240; m > 0; m -= 5) {
            protocol::IntradayKLine k{};
            // Subtracting from the packed date works because the four days stay within one month.
            k.date = 20261215 - day;
            // The seconds are cut off: the bar at minute 240 is stored as 1500, which the first
            // shown bar is checked against.
            k.time = std::int16_t(store::TimeOfMinuteIndex(m) / 100);
            k.open = k.close = 10.0f + float(m) / 100.0f;
            k.high = k.open + 0.05f;
            k.low = k.open - 0.05f;
            k.volume = 100 + m;
            bars.push_back(k);
        }
    {
        store::IntradayEntry& entry = f.store.Intraday(kMarket, kCode);
        std::lock_guard lock(entry);
        store::IntradaySeries& series = entry.Period(5);
        series.FillRange(bars.data(), 0, std::int32_t(bars.size()) - 1);
        series.setComplete(1);
    }
    f.canvas.chart.SetPeriod(store::kPeriod5Min);
    f.canvas.chart.Reload();
    f.paint();
    const auto shown = f.canvas.chart.bars();
    ASSERT_EQ(shown.size(), 175u);
    EXPECT_EQ(int(shown[0].intraday), 1);
    EXPECT_EQ(int(shown[0].time), 1500);
    EXPECT_EQ(f.canvas.chart.PeriodName(store::kPeriod5Min), QStringLiteral("5分钟"));
}

QString artifact(const char* name)
{
    return QDir(testsupport::artifactsDir()).filePath(QString::fromLatin1(name));
}

// Writes a picture for people to look at, in a colour scheme loaded from disk. The only checks are
// that the scheme loads, the window is full of candles and the file is saved.
TEST(KLinePictures, DailyWithMacd)
{
    // Declared before the fixture, which is given its address, so that it outlives the host drawn
    // with it.
    settings::CColorScheme classic;
    ASSERT_FALSE(classic.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty());
    ChartFixture f(1000, 600, &classic);
    putDaily(f.store, walk(kNewest, 400, 17), true);
    f.canvas.index.Select(2);
    // The first paint prepares the bars that the keys move over.
    f.paint();
    // Brings up the crosshair on bar 0; the twenty presses that follow take it to bar 20.
    f.key(ui::VK_LEFT);
    for (int i = 0; i < 20; ++i)
        f.key(ui::VK_LEFT);
    const QImage image = f.paint();
    // The window starts at 0 and the 400 bars fill it, so the number of candles equals its end.
    EXPECT_EQ(f.canvas.chart.priceCoordinate().series().front().count, f.canvas.chart.windowEnd());
    ASSERT_TRUE(image.save(artifact("kline-chart.png")));
}

// A picture of weekly bars across a bonus issue, with a check that the adjustment closes the gap.
// Left raw, the price would halve there, and the ratio of one week's open to the close before it
// would be near 0.5, outside the 0.3 allowed around 1.
TEST(KLinePictures, WeeklyForwardAdjusted)
{
    settings::CColorScheme classic;
    ASSERT_FALSE(classic.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty());
    ChartFixture f(1000, 600, &classic);
    std::vector<protocol::DailyKLine> days = walk(kNewest, 1200, 23);
    // A 10-for-10 bonus issue 300 trading days ago: the raw prices halve there.
    for (std::size_t i = 300; i < days.size(); ++i)
        for (float* p : {&days[i].open, &days[i].high, &days[i].low, &days[i].close})
            *p *= 2.0f;
    putDaily(f.store, days, true);
    protocol::ExRightsRecord event{};
    // The newest day before which prices are doubled, so it is the first day traded at the lower
    // price.
    event.date = days[299].date;
    event.kind = 'A';
    // Ten new shares for ten held double the number of shares, so older prices are divided by 2.
    event.bonusShares = 10;
    {
        store::ExRightsSeries& series = f.store.ExRights(kMarket, kCode);
        std::lock_guard lock(series);
        series.FillRange(&event, 0, 0);
    }
    f.canvas.chart.SetPeriod(store::kPeriodWeek);
    f.canvas.chart.SetAdjustment(store::kAdjustForward);
    f.canvas.chart.Reload();
    f.canvas.index.Select(2);
    const QImage image = f.paint();
    const auto bars = f.canvas.chart.bars();
    // The event lies about 300 / 5 = 60 weeks back, so with 100 weeks the comparison below is sure
    // to cross it.
    ASSERT_GE(bars.size(), 100u);
    // Forward adjustment leaves the weeks after the event as they were and halves the older ones:
    // no week jumps by half across it.
    for (std::size_t i = 1; i < bars.size(); ++i)
        EXPECT_LT(std::fabs(bars[i - 1].kline.open / bars[i].kline.close - 1.0f), 0.3f) << i;
    ASSERT_TRUE(image.save(artifact("kline-weekly-forward.png")));
}

} // namespace
