// The money-flow panel: its figures, the two-sided pie and the net bars, on hand-built records.

#include "tests/charts/MinuteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace minutetest;
using charts::ComputeMoneyFlowFigures;
using charts::PieHalf;
using charts::PieSlice;

namespace {

// Fills the two totals and the per-size amounts independently, so a test can give sizes without
// totals or totals that disagree with them. Size index 0 is small and 3 is extra large; what isn't
// passed stays 0.
protocol::MoneyFlowRecord record(float in, float out, std::array<float, 4> inBySize = {},
                                 std::array<float, 4> outBySize = {})
{
    protocol::MoneyFlowRecord r{};
    r.buyAmount = in;
    r.sellAmount = out;
    for (std::size_t i = 0; i < 4; ++i) {
        r.buyBySize[i].amount = inBySize[i];
        r.sellBySize[i].amount = outBySize[i];
    }
    return r;
}

TEST(MoneyFlowFigures, MainFlowsAreWholeTenThousandsAndTheNetIsSigned)
{
    struct Case
    {
        float in, out;
        std::int64_t mainIn, mainOut, netOut;
    };
    // Amounts are cut to ten-thousands, not rounded: 12345678 gives 1234 and 2345678 gives 234.
    // The net is outflow minus inflow, so more money coming in makes it negative, here -1000. A
    // NaN inflow counts as 0 and leaves the outflow of 20000 to give a net of 2.
    for (const Case& c : {Case{12345678, 2345678, 1234, 234, -1000}, Case{5000000, 5000000, 500, 500, 0},
                          Case{0, 30000, 0, 3, 3}, Case{NAN, 20000, 0, 2, 2}}) {
        const auto f = ComputeMoneyFlowFigures(record(c.in, c.out));
        EXPECT_EQ(f.mainIn, c.mainIn) << c.in;
        EXPECT_EQ(f.mainOut, c.mainOut) << c.in;
        EXPECT_EQ(f.netOut, c.netOut) << c.in;
    }
    // The per-size nets have the opposite sign to netOut: they are inflow minus outflow. Small is
    // (10000 - 30000) / 10000 = -2 and extra large (50000 - 20000) / 10000 = 3. Both totals are 0
    // here, so these figures come from the sizes alone.
    const auto f = ComputeMoneyFlowFigures(record(0, 0, {10000, 0, 0, 50000}, {30000, 0, 0, 20000}));
    EXPECT_FLOAT_EQ(f.net[0], -2.0f);
    EXPECT_FLOAT_EQ(f.net[3], 3.0f);
    EXPECT_FLOAT_EQ(f.largestNet, 3.0f);
}

TEST(MoneyFlowPie, EachHalfRunsFromStraightDownToStraightUp)
{
    // Angles are in degrees clockwise from +x, so 90 points straight down. The inflow half has
    // positive sweeps and passes through 180 on the left up to 270; the outflow half has negative
    // sweeps and passes through 0 on the right to -90.
    const auto in = PieHalf({1, 1, 1, 1}, true);
    ASSERT_TRUE(in);
    const std::array<PieSlice, 4> inSlices{{{90, 45}, {135, 45}, {180, 45}, {225, 45}}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*in)[i].start, inSlices[i].start) << i;
        EXPECT_EQ((*in)[i].sweep, inSlices[i].sweep) << i;
    }
    // Truncated sweeps leave the rest to the extra-large slice, which ends the half at -90.
    const auto out = PieHalf({1, 1, 1, 0}, false);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)[0].sweep, -60);
    EXPECT_EQ((*out)[2].start, -30);
    EXPECT_EQ((*out)[3].start + (*out)[3].sweep, -90);
    // The first three slices take 25 degrees each and end at 90 + 75 = 165. The last gets the
    // remaining 105 instead of its own truncated 102, so the half closes at 270 without a gap.
    const auto odd = PieHalf({1, 1, 1, 4}, true);
    EXPECT_EQ((*odd)[0].sweep, 25); // 180 / 7 truncated
    EXPECT_EQ((*odd)[3].start + (*odd)[3].sweep, 270);
}

TEST(MoneyFlowPie, AHalfWithoutATotalHasNoSlices)
{
    EXPECT_FALSE(PieHalf({0, 0, 0, 0}, true));
    EXPECT_FALSE(PieHalf({0, 0, 0, 0}, false));
    // Amounts that cancel to a total of 0 are refused like a half of zeros, and so is a NaN, which
    // makes the sum NaN; neither total can be divided by.
    EXPECT_FALSE(PieHalf({1, -1, 0, 0}, true));
    EXPECT_FALSE(PieHalf({1, NAN, 0, 0}, true));
}

class MoneyFlowPanel : public ::testing::Test
{
protected:
    MoneyFlowPanel() : host(scheme.scheme), canvas(store, clock)
    {
        host.resize(1000, 600);
        host.AttachRoot(&canvas);
        canvas.flow.SetSecurity(kMarket, kCode);
    }
    // Overwrites the record already filed under the code, or inserts it if there is none, so a
    // test can call this repeatedly and have the last record count. The key comes from the lambda
    // and not from the record, which lets a test file the same figures under another security. The
    // series stays locked from the lookup to the end of the write, since the found pointer is
    // written through.
    void put(const protocol::MoneyFlowRecord& r, std::int32_t code = kCode)
    {
        store::MoneyFlowSeries& series = store.MoneyFlows(kMarket);
        std::lock_guard lock(series);
        if (protocol::MoneyFlowRecord* present = series.Find(code))
            *present = r;
        else
            series.InsertMissing(std::span<const protocol::MoneyFlowRecord>(&r, 1),
                                 [code](const protocol::MoneyFlowRecord&) { return code; });
    }
    // put() changes the store without telling the canvas, so everything is invalidated before
    // drawing; a second render in one test then shows the new record. The fixed pixel format lets
    // colours be compared exactly.
    QImage render()
    {
        canvas.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
        return host.Render().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QColor color(ColorKey key) { return scheme.scheme.color(key); }
    // A point of the pie at radius r and screen angle a (degrees, clockwise from +x), in host
    // coordinates.
    QPoint pie(double a, double r = 25)
    {
        // The pie's centre lies 37 pixels in from the corner (103, 20) of its 75-pixel square.
        // Screen y grows downwards, so a positive sine moves down: pie(90) is (left() + 140, 82).
        // The default radius of 25 keeps samples well inside the rim.
        const double rad = a * std::numbers::pi / 180;
        return {left() + 103 + 37 + int(std::lround(r * std::cos(rad))),
                20 + 37 + int(std::lround(r * std::sin(rad)))};
    }
    int left() const { return canvas.flow.rect().left; }
    // The net bar band of net line i (0 extra large .. 3 small), in host coordinates.
    QRect band(int i) const { return QRect(left(), 245 + 20 * i + 4, 180, 13); }

    // Members are built in this order, and the constructor relies on it: host takes the scheme,
    // and canvas takes the store and the clock.
    MinuteScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    ui::CContainerWnd host;
    MinuteCanvas canvas;
};

TEST_F(MoneyFlowPanel, TheInflowHalfIsLeftTheOutflowHalfRight)
{
    // Small, medium, large, extra large.
    put(record(0, 0, {10000, 0, 0, 30000}, {10000, 10000, 10000, 10000}));
    const QImage image = render();
    EXPECT_EQ(image.pixelColor(pie(112)), color(ColorKey::PieHigh1)); // small: 90 to 135
    EXPECT_EQ(image.pixelColor(pie(200)), color(ColorKey::PieHigh4)); // extra large: 135 to 270
    // Four equal outflows sweep -45 degrees each, from 90 to 45, 0, -45 and -90. The sampled
    // angles lie near the middle of each slice, away from the blended edges.
    EXPECT_EQ(image.pixelColor(pie(67)), color(ColorKey::PieLow1));
    EXPECT_EQ(image.pixelColor(pie(22)), color(ColorKey::PieLow2));
    EXPECT_EQ(image.pixelColor(pie(-22)), color(ColorKey::PieLow3));
    EXPECT_EQ(image.pixelColor(pie(-67)), color(ColorKey::PieLow4));
}

TEST_F(MoneyFlowPanel, NothingIsDrawnForAHalfWhoseTotalIsZero)
{
    put(record(0, 0, {}, {10000, 20000, 30000, 40000}));
    const QImage image = render();
    const QRect square(left() + 103, 20, 75, 75);
    for (ColorKey k : {ColorKey::PieHigh1, ColorKey::PieHigh2, ColorKey::PieHigh3, ColorKey::PieHigh4})
        EXPECT_EQ(countColor(image, color(k), square), 0);
    EXPECT_EQ(image.pixelColor(pie(180)), color(ColorKey::Background));
    // Sizes of 1 : 2 : 3 : 4 put angle 0 inside the large slice, which runs from about 36 to -18
    // degrees.
    EXPECT_NE(image.pixelColor(pie(0)), color(ColorKey::Background));
}

TEST_F(MoneyFlowPanel, NetBarsAreScaledToTheLargest)
{
    // Net extra large +200, small -100 (ten-thousands); the medium and large nets are 0.
    put(record(0, 0, {0, 50000, 0, 2000000}, {1000000, 50000, 0, 0}));
    const QImage image = render();
    // A third of the width left after 5 pixels is (180 - 5) / 3 = 58, the length of the longest
    // bar. The zero line is then at left() + 121, with positive nets growing right from it and
    // negative ones left.
    const int cw = (180 - 5) / 3;
    const int boundary = left() + 5 + 2 * cw;
    EXPECT_EQ(countColor(image, color(ColorKey::High1), band(0)), cw * 13);
    EXPECT_EQ(countColor(image, color(ColorKey::High1), QRect(boundary, band(0).top(), cw, 13)), cw * 13);
    // Net -100 against the largest, 200, gives half a bar, 29 by 13 pixels. Counting the whole
    // band and then just the expected rectangle, with equal results, proves that no bar pixel lies
    // elsewhere.
    EXPECT_EQ(countColor(image, color(ColorKey::Low1), band(3)), (cw / 2) * 13);
    EXPECT_EQ(countColor(image, color(ColorKey::Low1), QRect(boundary - cw / 2, band(3).top(), cw / 2, 13)),
              (cw / 2) * 13);
    // A zero net grows rightwards by nothing.
    EXPECT_EQ(countColor(image, color(ColorKey::High1), band(1)), 0);
    EXPECT_EQ(countColor(image, color(ColorKey::Low1), band(1)), 0);
}

TEST_F(MoneyFlowPanel, NoBarsWhenEveryNetIsZero)
{
    // With all four nets 0 the largest is 0 as well, so there is no scale to divide by and the
    // bars must stay empty.
    put(record(30000, 30000, {10000, 20000, 30000, 40000}, {10000, 20000, 30000, 40000}));
    const QImage image = render();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(countColor(image, color(ColorKey::High1), band(i)), 0) << i;
        EXPECT_EQ(countColor(image, color(ColorKey::Low1), band(i)), 0) << i;
    }
}

TEST_F(MoneyFlowPanel, TheNetLineTakesTheColourOfItsDirection)
{
    struct Case
    {
        float in, out;
        ColorKey colour;
    };
    // The net figure sits at the right end of the line at y 105.
    for (const Case& c : {Case{12345678, 2345678, ColorKey::High1}, Case{2345678, 12345678, ColorKey::Low1},
                          Case{5000000, 5000000, ColorKey::Equal1}}) {
        put(record(c.in, c.out));
        const QImage image = render();
        const QRect figure(left() + 140, 105, 40, 20);
        // Glyph edges are blended, so the text is only required to have some pixels of the exact
        // colour, while the other two direction colours must be absent.
        EXPECT_GT(countColor(image, color(c.colour), figure), 0) << c.in;
        for (ColorKey other : {ColorKey::High1, ColorKey::Low1, ColorKey::Equal1}) {
            if (other != c.colour) {
                EXPECT_EQ(countColor(image, color(other), figure), 0) << c.in;
            }
        }
    }
}

TEST_F(MoneyFlowPanel, ASecurityWithoutARecordShowsZerosAndAnotherSecuritysRecordIsNotUsed)
{
    // Were this record used, the extra-large net of +200 would fill band(0) and PieHigh4 would
    // cover the whole inflow half.
    put(record(12345678, 2345678, {0, 0, 0, 2000000}, {}), 600001);
    const QImage image = render();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(countColor(image, color(ColorKey::High1), band(i)), 0) << i;
    const QRect square(left() + 103, 20, 75, 75);
    EXPECT_EQ(countColor(image, color(ColorKey::PieHigh4), square), 0);
}

} // namespace
