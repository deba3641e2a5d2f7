// The minute chart, its money-flow pane and the bottom bar on hand-built slots: labels, the
// reference band, event markers, the keyboard crosshair, the tabs, bad input and the picture.

#include "tests/charts/MinuteTestSupport.h"
#include "tests/platform/RecordingTarget.h"
#include "ui/charts/ChartIds.h"
#include "ui/framework/GdiDraw.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace minutetest;

namespace {

// Renders the whole minute canvas off screen from slots, events and money flow written straight
// into the store, then checks the views' state and the pixels. A test fills the store first, calls
// RefreshMoneyFlow where it needs the money-flow line, and calls render() before it reads
// coordinates, markers or colours, as these follow the last drawing. Label tests paint the
// expected text into a second image and compare strips of the two pixel by pixel. Keys and clicks
// go in through the host, so focus and hit testing take part. The last test saves a picture of a
// full day.
constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// A day of ticks from 9:30 to the time given, one a minute, prices from price(minute).
template <class Price> std::vector<protocol::TickRecord> dayTicks(int untilMinute, Price price)
{
    std::vector<protocol::TickRecord> ticks;
    for (int m = 0; m <= untilMinute; ++m) {
        // Minute indexes skip the lunch break, so the time comes from the index and not from
        // adding minutes to 9:30.
        const int t = ui::TimeOfMinuteIndex(m) + 10; // ten seconds into the minute
        // Volumes vary between 100 and 499, and every third minute sells, starting with minute 0.
        // Minute 1, for example, buys 100 + 37 = 137. Both follow from the minute alone, so each
        // run draws the same day.
        ticks.push_back(tick(t, price(m), 100 + (m * 37) % 400, m % 3 == 0 ? 'S' : 'B'));
    }
    return ticks;
}

// The members are built in the order clock, store, host, canvas and destroyed in reverse. The
// canvas goes first, while the host it is attached to and the store and clock its views were given
// still exist.
struct Fixture
{
    explicit Fixture(settings::CColorScheme& scheme) : host(scheme), canvas(store, clock)
    {
        // The local time is after the close, so a line built by this clock covers the whole day.
        // fillSlot takes a time of its own and does not ask this clock.
        clock.setLocal(2026, 12, 16, 15, 30, 0);
        host.resize(kWidth, kHeight);
        host.AttachRoot(&canvas);
        // Key messages are sent to the host, so the chart needs the focus to receive them.
        host.SetFocusId(canvas.chart.id());
        // Row 0 matches slot 0, the one fillSlot writes to.
        canvas.chart.SetRow(0);
        canvas.flow.SetSecurity(kMarket, kCode);
    }
    QImage render()
    {
        // The tests change the store behind the views' backs, so foreground, background and
        // children are all marked for drawing before each picture.
        canvas.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
        // The format is the one textImage uses, so that differences() compares raw pixel values of
        // the same kind.
        return host.Render().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    platform::ManualClock clock;
    store::MarketStore store;
    ui::CContainerWnd host;
    MinuteCanvas canvas;
};

class MinuteChart : public ::testing::Test
{
protected:
    MinuteChart() : f(scheme.scheme) {}
    charts::CMinuteWnd& chart() { return f.canvas.chart; }
    const ui::CUICoordinate& price() { return chart().priceCoordinate(); }
    QColor color(ColorKey key) { return scheme.scheme.color(key); }
    int key(int vk) { return f.host.ForwardMessage(ui::WM_KEYDOWN, platform::WParam(vk), 1); }
    // The y of grid line k of a coordinate, in host coordinates.
    static int lineY(const ui::CUICoordinate& c, int k)
    {
        // The offset is cut to an integer before the rectangle's top is added. The expected labels
        // depend on this rounding to the pixel.
        return c.rect().top + int(float(c.plotTop()) + float(k) * c.rowHeight());
    }
    static ui::Rect labelBox(int left, int y, int k, int rows)
    {
        // The outer labels are pushed inwards so that they stay within the pane: with the line at
        // y = 100 the first box starts at 100, the last at 90 and those between at 95, centred on
        // their line.
        const int top = k == 0 ? y : (k == rows ? y - 10 : y - 5);
        return {left, top, left + 50, top + 10};
    }

    // The scheme must come before the fixture, whose host is constructed with it.
    MinuteScheme scheme;
    Fixture f;
};

TEST_F(MinuteChart, TheLineEndsAtTheMarketsMinuteNotTheLocalClocks)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(20, [](int) { return 10.0f; }), 100000);
    store::DetailSlot& slot = f.store.area().detailSlots[0];
    // Local 15:30, while the server's market says 10:00.
    f.store.area().setServerTimeOffset((15 * 60 + 30 - 10 * 60) * 60);
    // The hook replaces the line fillSlot built. The offset of 330 minutes is given in seconds and
    // taken off the local time: 15:30 less 5:30 is 10:00, index 30.
    f.store.area().buildMinuteLine(slot);
    f.render();
    EXPECT_EQ(chart().pointCount(), 31); // 9:30 to 10:00
    f.store.area().setServerTimeOffset(0);
    f.store.area().buildMinuteLine(slot);
    f.render();
    // With no offset the same ticks run to the close at index 240, which shows that the length
    // comes from the market's time and not from the ticks, whose last one is at minute 20.
    EXPECT_EQ(chart().pointCount(), 241);
}

TEST_F(MinuteChart, AFlatDaysLabelsRunFromNineHundredthsBelowToNineAbove)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(90, [](int) { return 10.0f; }), 110000);
    const QImage image = f.render();
    ASSERT_TRUE(chart().hasData());
    // No price leaves the reference, so the smallest step of 0.01 applies: 9 × 0.01 on either side
    // of 10.
    EXPECT_NEAR(price().vMax(), 10.09f, 1e-5);
    EXPECT_NEAR(price().vMin(), 9.91f, 1e-5);

    // The labels as the chart must draw them: values on the left in High, Equal and Low, the
    // change percent's absolute value on the right.
    QImage expected = textImage(image.size(), color(ColorKey::Background));
    {
        QPainter p(&expected);
        p.setFont(scheme.scheme.FontFor(14, false, QStringLiteral("宋体")));
        // Plot positions count from the coordinate's own rectangle, so its left edge is added to
        // reach image positions.
        const int plotLeft = price().rect().left + price().plotLeft();
        const int plotRight = price().rect().left + price().plotRight();
        for (int k = 0; k <= 18; ++k) {
            p.setPen(color(k < 9 ? ColorKey::High : (k == 9 ? ColorKey::Equal : ColorKey::Low)));
            char value[16];
            char percent[16];
            std::snprintf(value, sizeof value, "%.2f", 10.09 - 0.01 * k);
            std::snprintf(percent, sizeof percent, "%.2f%%", std::abs(0.9 - 0.1 * k));
            const int y = lineY(price(), k);
            p.drawText(labelBox(plotLeft - 51, y, k, 18).qrect(), Qt::AlignRight | Qt::AlignVCenter,
                       QString::fromLatin1(value));
            p.drawText(labelBox(plotRight + 4, y, k, 18).qrect(), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromLatin1(percent));
        }
    }
    const int top = price().rect().top;
    const int bottom = price().rect().bottom - 4; // the volume labels start below
    // The strip ends one pixel before the plot, so grid and price lines cannot disturb the
    // comparison.
    const QRect left(price().rect().left + price().plotLeft() - 60, top, 59, bottom - top);
    const QRect right(price().rect().left + price().plotRight() + 3, top, 60, bottom - top);
    // Two strips without any text would also be equal, so this first makes sure that labels were
    // really drawn.
    EXPECT_GT(countColor(image, color(ColorKey::High), left), 0);
    EXPECT_EQ(differences(image, expected, left), 0);
    EXPECT_EQ(differences(image, expected, right), 0);
}

TEST_F(MinuteChart, TheReferencePriceLiesOnTheTwoPixelMiddleBand)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(90, [](int) { return 10.0f; }), 110000);
    const QImage image = f.render();
    const int y = lineY(price(), 9);
    EXPECT_EQ(int(price().ValueToPixel(0, 10.0f).y) + price().rect().top, y);
    // Right of the day so far only the band is there; on the day the average line lies on it.
    const int xFree = price().rect().left + int(price().ValueToPixel(200, 10.0f).x);
    // The day ends at 11:00, index 90. Minute 40 therefore has lines over the band, while minute
    // 200 shows the bare band.
    const int xDay = price().rect().left + int(price().ValueToPixel(40, 10.0f).x);
    EXPECT_EQ(image.pixelColor(xFree, y), color(ColorKey::Frame));
    EXPECT_EQ(image.pixelColor(xFree, y + 1), color(ColorKey::Frame));
    // The band covers y and y + 1 and no row below them.
    EXPECT_NE(image.pixelColor(xFree, y + 2), color(ColorKey::Frame));
    // With a constant price the average is 10.0 as well, so its colour covers the band here.
    EXPECT_EQ(image.pixelColor(xDay, y), color(ColorKey::PreDefined2));
}

TEST_F(MinuteChart, AnEventAt1131SitsOnMinute120AtItsPrice)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(150, [](int m) { return 10.0f + 0.002f * float(m % 50); }),
             133000);
    addEvent(f.store, kCode, 113100, 11);         // at the noon boundary
    addEvent(f.store, 600001, 100000, 16, kCode); // filed under our code, another security's
    addEvent(f.store, kCode, 100000, 9);          // no such kind
    addEvent(f.store, kCode, 145000, 10);         // after the last minute drawn
    addEvent(f.store, kCode, 93500, 17);
    // Of the five events two remain. The others fail on their code, on their kind, or on their
    // minute: 14:50 is index 230, while the line ends at 150 for 13:30.
    const QImage image = f.render();

    const auto& markers = chart().markers();
    ASSERT_EQ(markers.size(), 2u);
    const store::DetailSlot& slot = f.store.area().detailSlots[0];
    // Markers keep the order in which the events were filed, not the order of time: 11:31 comes
    // before 9:35. Its price is that of minute 120, 10 + 0.002 × 20 = 10.04.
    EXPECT_EQ(value(markers[0].event.time), 113100);
    EXPECT_FLOAT_EQ(markers[0].price, value(slot.minuteLine[120].price));
    const ui::ChartPoint p = price().ValueToPixel(120, slot.minuteLine[120].price);
    // The box is 15 pixels square, starting ten pixels left of the price point and three above it.
    // The coordinates are cut to integers before the offsets are applied.
    const int left = int(p.x) - 7 - 3;
    const int top = int(p.y) - 3;
    EXPECT_EQ(markers[0].box, (ui::Rect{left, top, left + 15, top + 15}));
    EXPECT_EQ(value(markers[1].event.kind), 17);
    EXPECT_FLOAT_EQ(markers[1].price, value(slot.minuteLine[5].price));

    // The box is in the chart's client coordinates: the mask circle and the kind's symbol show
    // there on screen.
    const QPoint origin(chart().rect().left + chart().clientRect().left,
                        chart().rect().top + chart().clientRect().top);
    const QRect onScreen = markers[0].box.qrect().translated(origin);
    // Kind 11 is drawn in the High colour and kind 17 in Low. The missing Low colour in the first
    // box shows that the symbol follows its own event and not its neighbour's.
    EXPECT_GT(countColor(image, color(ColorKey::GridMask), onScreen), 20);
    EXPECT_GT(countColor(image, color(ColorKey::High), onScreen), 0);
    EXPECT_EQ(countColor(image, color(ColorKey::Low), onScreen), 0);
    const QRect second = markers[1].box.qrect().translated(origin);
    EXPECT_GT(countColor(image, color(ColorKey::Low), second), 0);
}

TEST_F(MinuteChart, TheVolumePaneStartsAtZeroAndTheAverageFollowsTheVolume)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(60, [](int m) { return 10.0f + 0.01f * float(m); }), 103000);
    f.render();
    const auto& volume = chart().volumeCoordinate();
    EXPECT_EQ(volume.vMin(), 0.0f);
    EXPECT_EQ(volume.altMin(), 0.0f);
    ASSERT_EQ(volume.series().size(), 1u);
    EXPECT_EQ(volume.series()[0].style, ui::ChartStyle::MVolStick);
    EXPECT_EQ(volume.series()[0].count, 61);
    EXPECT_EQ(volume.series()[0].tagAt(0), -1.0f); // minute 0 sells
    // The tag carries the side that colours the stick: 1 for a buying minute, −1 for a selling
    // one.
    EXPECT_EQ(volume.series()[0].tagAt(1), 1.0f);
    ASSERT_EQ(price().series().size(), 2u);
    EXPECT_EQ(price().series()[1].pen, ColorKey::PreDefined2);
    // 10.60 is 0.60 away: step 0.07, the reference still in the middle.
    EXPECT_NEAR(price().vMax(), 10.63f, 1e-4);
    // The percent scale follows the rounded step, not the price itself: 0.63 / 10 is 6.3, although
    // the farthest price is only 6.0 percent away.
    EXPECT_NEAR(price().altMax(), 6.3f, 1e-3);
}

TEST_F(MinuteChart, TheKeysWalkTheCrosshairOverTheDay)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(90, [](int m) { return 10.0f + 0.01f * float(m % 7); }), 110000);
    f.render();
    int moves = 0;
    // The handler is set after the first render, so it counts what the keys cause and nothing from
    // the drawing before them.
    chart().SetCursorMovedHandler([&] { ++moves; });
    ui::ChartCursor& cursor = f.canvas.cursor;

    struct Step
    {
        int key;
        int index;
        int shown;
    };
    // The steps build on each other, each starting from the state the one before has left. Esc
    // keeps the index at 2, yet Left then starts at minute 90, so a hidden crosshair does not
    // resume at its old place.
    const std::vector<Step> steps{
        {ui::VK_RIGHT, 0, ui::kCursorOnData}, // no crosshair: Right starts at minute 0
        {ui::VK_LEFT, 0, ui::kCursorOnData},  // at the start nothing moves
        {ui::VK_RIGHT, 1, ui::kCursorOnData},  {ui::VK_RIGHT, 2, ui::kCursorOnData},
        {ui::VK_ESCAPE, 2, ui::kCursorHidden}, // Esc hides it first
        {ui::VK_LEFT, 90, ui::kCursorOnData},  // Left starts at the last minute
        {ui::VK_RIGHT, 90, ui::kCursorOnData}, // at the end nothing moves
        {ui::VK_LEFT, 89, ui::kCursorOnData},
    };
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(cursor.index, s.index) << s.key;
        EXPECT_EQ(cursor.shown, s.shown) << s.key;
    }
    // Six of the eight steps change the crosshair, hiding included. The two at the ends of the day
    // do not, and the bound leaves open whether they are reported.
    EXPECT_GE(moves, 6);
    // The crosshair stands on the price of its minute, in host coordinates, and the money-flow
    // pane shows the same minute.
    const float p89 = f.store.area().detailSlots[0].minuteLine[89].price;
    const ui::ChartPoint p = price().ValueToPixel(89, p89);
    // ValueToPixel counts from the coordinate's rectangle, while the shared cursor holds host
    // positions, so the rectangle's origin is added.
    EXPECT_EQ(cursor.x, price().rect().left + int(p.x));
    EXPECT_EQ(cursor.y, price().rect().top + int(p.y));
    EXPECT_EQ(f.canvas.pane.coordinate().cursorIndex(), 89);
    const ui::Rect area = chart().PlotArea();
    // The cursor's plot area stops two pixels short of the chart's at the right and the bottom.
    EXPECT_EQ(cursor.plot, (ui::Rect{area.left, area.top, area.right - 2, area.bottom - 2}));
}

TEST_F(MinuteChart, EscWithoutACrosshairLeavesTheChart)
{
    platformtest::RecordingTarget window;
    chart().SetHostWindow(window.handle());
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(10, [](int) { return 10.0f; }), 94000);
    f.render();
    key(ui::VK_LEFT);
    // The first Esc only hides the crosshair that Left has brought up. The second finds none and
    // asks the host window to leave the chart.
    key(ui::VK_ESCAPE);
    EXPECT_EQ(f.canvas.cursor.shown, ui::kCursorHidden);
    key(ui::VK_ESCAPE);
    // The message may reach the window later, so the test waits for it.
    EXPECT_TRUE(testsupport::waitFor([&] { return window.count(charts::UM_LEAVE_CHART) == 1; }));
    // The total of one shows that the first Esc sent the window nothing.
    EXPECT_EQ(window.count(), 1u);
}

TEST_F(MinuteChart, WithoutAMinuteLineTheKeysMoveNothing)
{
    // No slot has been filled, so the chart has no minutes to stand on. The index keeps its
    // starting value of −1, which no real minute uses.
    f.render();
    EXPECT_FALSE(chart().hasData());
    key(ui::VK_LEFT);
    key(ui::VK_RIGHT);
    EXPECT_EQ(f.canvas.cursor.shown, ui::kCursorHidden);
    EXPECT_EQ(f.canvas.cursor.index, -1);
}

TEST_F(MinuteChart, TheMinuteUnderAPixelIsRoundedHalfUp)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(10, [](int) { return 10.0f; }), 94000);
    f.render();
    const auto hostX = [&](float minute) {
        // The value 0 is off the price scale, but only x is used. Rounding up keeps the pixel at
        // or to the right of the minute asked for; cutting it off could fall just short of 119.6
        // or 120.
        return price().rect().left + int(std::ceil(price().ValueToPixel(minute, 0).x));
    };
    EXPECT_EQ(chart().MinuteAtX(hostX(120.0f)), 120);
    EXPECT_EQ(chart().MinuteAtX(hostX(119.6f)), 120);
    EXPECT_EQ(chart().MinuteAtX(hostX(0.0f)), 0);
    // Positions outside the plot are held at the ends of the axis. The right end is 240 although
    // the line stops at 9:40, so the result covers the full day and not only the minutes drawn.
    EXPECT_EQ(chart().MinuteAtX(-500), 0);
    EXPECT_EQ(chart().MinuteAtX(5000), 240);
}

TEST_F(MinuteChart, TheBottomBarLabelsTheAxisWithoutThirteenOClock)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(10, [](int) { return 10.0f; }), 94000);
    const QImage image = f.render();
    const ui::Rect bar = f.canvas.bottom.rect();
    QImage expected = textImage(image.size(), color(ColorKey::Background));
    {
        QPainter p(&expected);
        p.setFont(scheme.scheme.FontFor(14, false, QStringLiteral("宋体")));
        p.setPen(color(ColorKey::Equal));
        for (const char* text :
             {"09:30", "10:00", "10:30", "11:00", "11:30", "13:30", "14:00", "14:30", "15:00"}) {
            // std::atoi stops at the colon, so "09:30" gives 9 × 100 + 30 = 930, and a further
            // factor of 100 below makes it 93000.
            const int hhmm = std::atoi(text) * 100 + std::atoi(text + 3);
            const int x = price().rect().left +
                          int(price().ValueToPixel(float(ui::MinuteIndexOfTime(hhmm * 100)), 0).x);
            p.drawText(QRect(x - 25, bar.top + 1, 50, 10), Qt::AlignCenter, QString::fromLatin1(text));
        }
    }
    // 11:30 stands where the afternoon's first minute (index 120) is.
    EXPECT_EQ(ui::MinuteIndexOfTime(113000), 120);
    // The strip takes in only the bar's top 24 rows, which hold the time labels; the tabs lie near
    // its lower edge.
    const QRect strip(0, bar.top, bar.width(), 24);
    EXPECT_GT(countColor(image, color(ColorKey::Equal), strip), 0);
    EXPECT_EQ(differences(image, expected, strip), 0);
}

TEST_F(MinuteChart, TheTabsSwitchTheMoneyFlowLine)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(30, [](int) { return 10.0f; }), 100000);
    {
        store::MoneyFlowSeries& flows = f.store.MoneyFlowMinutes(kMarket, kCode);
        std::lock_guard lock(flows);
        // The vector's records start out zeroed, so the fields not set below are 0. The range
        // filled is 0 to 30 with both ends included, which is why there are 31 of them.
        std::vector<protocol::MoneyFlowRecord> records(31);
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].buyAmount = 1e6f * float(i);
            records[i].sellAmount = 4e5f * float(i);
            records[i].cumAmount = 3e6f * float(i + 1);
            records[i].buyBySize[3].volume = 100 * std::uint32_t(i);
            records[i].sellBySize[3].volume = 30 * std::uint32_t(i);
        }
        flows.FillRange(records.data(), 0, 30, 0, sizeof(protocol::MoneyFlowRecord), 0,
                        sizeof(protocol::MoneyFlowRecord));
    }
    f.canvas.pane.RefreshMoneyFlow();
    f.render();
    auto& pane = f.canvas.pane;
    ASSERT_TRUE(pane.hasData());
    ASSERT_EQ(pane.coordinate().series().size(), 1u);
    EXPECT_EQ(pane.coordinate().series()[0].name, QStringLiteral("净流入(万)"));
    EXPECT_EQ(pane.coordinate().series()[0].count, 31);

    const ui::Rect bar = f.canvas.bottom.rect();
    // A tab is 40 pixels wide, so tab 1 is hit in its middle at x = 60, seven pixels above the
    // bar's lower edge.
    const auto click = [&](int tab) {
        f.host.ForwardMessage(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON,
                              ui::MakePointLParam(tab * 40 + 20, bar.bottom - 7));
    };
    struct Case
    {
        int tab;
        const char16_t* name;
    };
    // Tab 0 comes last because it is the selection at the start: returning to it shows that the
    // click switches back, and it leaves the net inflow line in place for the range check.
    for (const Case& c : {Case{1, u"资金比"}, Case{2, u"大单比"}, Case{0, u"净流入(万)"}}) {
        click(c.tab);
        EXPECT_EQ(pane.selection(), c.tab);
        f.render();
        ASSERT_EQ(pane.coordinate().series().size(), 1u);
        EXPECT_EQ(pane.coordinate().series()[0].name, QString::fromUtf16(c.name));
    }
    // A flat line is widened to a hundredth per row.
    EXPECT_GE(pane.coordinate().vMax() - pane.coordinate().vMin(), 0.04f - 1e-6f);
}

TEST_F(MinuteChart, AnotherSecuritysMoneyFlowIsNotDrawnOverTheNewOne)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(30, [](int) { return 10.0f; }), 100000);
    {
        store::MoneyFlowSeries& flows = f.store.MoneyFlowMinutes(kMarket, kCode);
        std::lock_guard lock(flows);
        std::vector<protocol::MoneyFlowRecord> records(31);
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].buyAmount = 1e5f;
        flows.FillRange(records.data(), 0, 30, 0, sizeof(protocol::MoneyFlowRecord), 0,
                        sizeof(protocol::MoneyFlowRecord));
    }
    f.canvas.pane.RefreshMoneyFlow();
    f.render();
    // The reference is kept through the later renders, which refill this same coordinate.
    const ui::CUICoordinate& c = f.canvas.pane.coordinate();
    ASSERT_EQ(c.series().size(), 1u);
    EXPECT_EQ(c.series()[0].count, 31);

    // The host shows another security whose minute line is built before its money flow is
    // refreshed: the old line is not drawn for it.
    fillSlot(f.store, 20.0f, 20.0f, dayTicks(30, [](int) { return 20.0f; }), 100000, kCode + 1);
    f.render();
    // The pane has data because the new security has its minute line. The money flow it holds was
    // taken for the other code, so the series is there with no points.
    ASSERT_TRUE(f.canvas.pane.hasData());
    ASSERT_EQ(c.series().size(), 1u);
    EXPECT_EQ(c.series()[0].count, 0);
    f.canvas.pane.RefreshMoneyFlow(); // nothing has arrived for it: a line of zeros
    f.render();
    ASSERT_EQ(c.series().size(), 1u);
    ASSERT_EQ(c.series()[0].count, 31);
    EXPECT_EQ(c.series()[0].valueAt(30), 0.0f);
}

TEST_F(MinuteChart, ANarrowMoneyFlowLineIsWidenedToAHundredthPerRowOnBothScales)
{
    fillSlot(f.store, 10.0f, 10.0f, dayTicks(30, [](int) { return 10.0f; }), 100000);
    {
        // A net inflow of 100 yuan in minute 1 only: the line runs 0, 0.01, 0.01, ... (ten
        // thousands), narrower than the four rows' 0.04.
        store::MoneyFlowSeries& flows = f.store.MoneyFlowMinutes(kMarket, kCode);
        std::lock_guard lock(flows);
        std::vector<protocol::MoneyFlowRecord> records(31);
        // The inflows are added up over the day: 100 yuan are 0.01 ten thousands, reached in
        // minute 1 and kept to the end. A single minute is enough to give every later point that
        // value.
        records[1].buyAmount = 100;
        flows.FillRange(records.data(), 0, 30, 0, sizeof(protocol::MoneyFlowRecord), 0,
                        sizeof(protocol::MoneyFlowRecord));
    }
    f.canvas.pane.RefreshMoneyFlow();
    const QImage image = f.render();
    const ui::CUICoordinate& c = f.canvas.pane.coordinate();
    // The widening leaves the lower end at 0 and moves the upper one to 4 × 0.01.
    EXPECT_NEAR(c.vMin(), 0.0f, 1e-6);
    EXPECT_NEAR(c.vMax(), 0.04f, 1e-6);

    // Left the value, right the secondary value, which follows the widened range.
    QImage expected = textImage(image.size(), color(ColorKey::Background));
    {
        QPainter p(&expected);
        p.setFont(scheme.scheme.FontFor(14, false, QStringLiteral("宋体")));
        p.setPen(color(ColorKey::Equal));
        // The texts run from the top line to the bottom one, as lineY counts them, and serve for
        // both sides because the two scales must agree.
        const char* texts[] = {"0.04", "0.03", "0.02", "0.01", "0.00"};
        for (int k = 0; k <= 4; ++k) {
            const int y = lineY(c, k);
            p.drawText(labelBox(c.rect().left + c.plotLeft() - 51, y, k, 4).qrect(),
                       Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(texts[k]));
            p.drawText(labelBox(c.rect().left + c.plotRight() + 4, y, k, 4).qrect(),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(texts[k]));
        }
    }
    const ui::Rect pane = f.canvas.pane.rect();
    // Both strips lie outside the coordinate's rectangle, so they hold labels and no part of the
    // line.
    const QRect left(pane.left, pane.top, c.rect().left - pane.left, pane.height());
    const QRect right(c.rect().right, pane.top, pane.right - c.rect().right, pane.height());
    EXPECT_GT(countColor(image, color(ColorKey::Equal), left), 0);
    EXPECT_EQ(differences(image, expected, left), 0);
    EXPECT_EQ(differences(image, expected, right), 0);
}

TEST_F(MinuteChart, BadInputShowsWhatIsConsistentInsideThePanes)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The sound ticks end at 10.40 in minute 40, with those below added after them. Whatever the
    // views show must come from these 41 alone.
    std::vector<protocol::TickRecord> ticks = dayTicks(40, [](int m) { return 10.0f + 0.01f * float(m); });
    ticks.push_back(tick(93300, 50.0f, 1000));       // backwards
    ticks.push_back({101500, 'B', inf, 1.0f, 10});   // not a price
    ticks.push_back({101600, 'B', 0.0f, 0.0f, 10});  // no price
    ticks.push_back({101700, 'B', 10.0f, NAN, 10});  // no amount
    ticks.push_back({101800, 'S', 10.0f, 1.0f, -5}); // negative volume
    ticks.push_back({999999, 'S', 10.0f, 1.0f, 5});  // no time of day
    struct Case
    {
        const char* name;
        float prevClose;
        float open;
    };
    // The bad ticks stay the same while the snapshot's prices change, so a failure names the
    // snapshot value that brought it about.
    for (const Case& c : {Case{"broken reference", NAN, 10.0f}, Case{"zero reference", 0.0f, 0.0f},
                          Case{"open not finite", 10.0f, inf}, Case{"sound", 10.0f, 10.0f}}) {
        fillSlot(f.store, c.prevClose, c.open, ticks, 102000);
        addEvent(f.store, kCode, 93300, 11);
        const QImage image = f.render();
        EXPECT_TRUE(chart().hasData()) << c.name;
        EXPECT_TRUE(std::isfinite(price().vMin()) && std::isfinite(price().vMax())) << c.name;
        EXPECT_LT(price().vMin(), price().vMax()) << c.name;
        // The highest sound price is 10.40, and half a yuan is left for rounding the scale. A
        // drawn 50.00 would go far beyond that limit.
        EXPECT_LE(price().vMax(), 10.41f + 0.5f) << c.name; // the backwards 50.00 is not drawn
        // The lines stay inside the price pane: none of their colour in the label columns.
        const QRect labels(0, 0, price().rect().left, kHeight);
        // Values outside the scale or not finite could carry a line out of its pane, and it would
        // show up here in the label column.
        EXPECT_EQ(countColor(image, color(ColorKey::PreDefined1), labels), 0) << c.name;
        EXPECT_EQ(countColor(image, color(ColorKey::PreDefined2), labels), 0) << c.name;
        for (const charts::MinuteMarker& m : chart().markers())
            EXPECT_TRUE(std::isfinite(m.price) && m.price > 0) << c.name;
        store::AbnormalSeries& events = f.store.Abnormal(kCode);
        std::lock_guard lock(events);
        // The store outlives the loop's turn, so the event is removed; otherwise each case would
        // start with the markers of those before it.
        events.Clear();
    }
}

TEST(MinuteChartPicture, WritesTheMinuteChart)
{
    settings::CColorScheme scheme;
    // A scheme from the project's directory replaces the test scheme here. A load that fails gives
    // an empty result, and the picture would have no proper colours.
    ASSERT_FALSE(scheme.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty());
    Fixture f(scheme);
    // A day that opens higher, dips, and climbs into the close.
    const auto priceAt = [](int m) {
        // Two waves lie on a steady rise: it starts at 10.20, and at minute 240 the rise has added
        // 0.36 and the slow wave about 0.25, for a close near 10.80.
        return 10.20f + 0.25f * std::sin(float(m) / 30.0f) + 0.0015f * float(m) +
               0.02f * std::sin(float(m) * 1.7f);
    };
    fillSlot(f.store, 10.0f, 10.2f, dayTicks(240, priceAt), 153000);
    addEvent(f.store, kCode, 94500, 11);
    addEvent(f.store, kCode, 113100, 13);
    addEvent(f.store, kCode, 140500, 15);
    {
        store::MoneyFlowSeries& flows = f.store.MoneyFlowMinutes(kMarket, kCode);
        std::lock_guard lock(flows);
        std::vector<protocol::MoneyFlowRecord> records(241);
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Buying swings around a constant sale, so the net flow changes sign. Its sine turns
            // negative after about minute 78 and positive after 157, which makes the running total
            // rise, fall and rise again.
            records[i].buyAmount = 1.5e5f * (1.0f + std::sin(float(i) / 25.0f));
            records[i].sellAmount = 1.5e5f;
        }
        flows.FillRange(records.data(), 0, 240, 0, sizeof(protocol::MoneyFlowRecord), 0,
                        sizeof(protocol::MoneyFlowRecord));
    }
    {
        protocol::MoneyFlowRecord r{};
        r.buyAmount = 52345678;
        r.sellAmount = 40345678;
        const float in[4] = {9e6f, 12e6f, 15e6f, 20e6f};
        const float out[4] = {11e6f, 10e6f, 13e6f, 9e6f};
        for (std::size_t i = 0; i < 4; ++i) {
            r.buyBySize[i].amount = in[i];
            r.sellBySize[i].amount = out[i];
        }
        store::MoneyFlowSeries& series = f.store.MoneyFlows(kMarket);
        std::lock_guard lock(series);
        // The day's record is filed under the code the function returns, which is where the
        // money-flow panel, set to kCode by the fixture, has to find it.
        series.InsertMissing(std::span<const protocol::MoneyFlowRecord>(&r, 1),
                             [](const protocol::MoneyFlowRecord&) { return kCode; });
    }
    f.canvas.pane.RefreshMoneyFlow();
    const QImage image = f.render();
    // No reference picture is compared, so this makes sure that the saved one shows a full day.
    ASSERT_EQ(f.canvas.chart.pointCount(), 241);
    // QImage::save does not create directories, so the folder has to exist first.
    QDir().mkpath(testsupport::artifactsDir());
    const QString path = testsupport::artifactsDir() + QStringLiteral("/minute-chart.png");
    ASSERT_TRUE(image.save(path));
}

} // namespace
