/*
 * Checks a chart coordinate, which maps bar positions and values to pixels, together with the
 * minute chart's grid and time arithmetic. A shared fixture attaches a 200 x 120 coordinate to a
 * root view; tests feed it series and read back the plot rectangle, the value range, the legend or
 * single pixels of a rendered image. Data flows from SetSeries, which also works out the range,
 * through an optional SetValueRange that replaces it, to Render, so that order matters. The
 * drawing tests switch frame, grid and legend off and use round scales, so expected pixels can be
 * worked out by hand.
 */
#include "tests/ui/UiTestSupport.h"

#include "ui/framework/MinuteCoordinate.h"
#include "ui/framework/UICoordinate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace uitest;
using settings::ColorKey;
using ui::ChartSeries;
using ui::ChartStyle;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Points lie one x unit apart from firstX; the default 0.5 puts the first in the middle of bar 0.
// Passing inRange 0 keeps the series out of the computed value range.
ChartSeries line(std::vector<float> values, float firstX = 0.5f, int inRange = 1)
{
    ChartSeries s;
    s.inRange = inRange;
    for (std::size_t i = 0; i < values.size(); ++i)
        s.AddPoint(0, firstX + float(i), values[i]);
    return s;
}

// Each triple is tag, x, value. The volume styles take their direction from the tag (positive up,
// negative down, zero flat), while ColorStick goes by the sign of the value.
ChartSeries styled(ChartStyle style, std::vector<std::array<float, 3>> points)
{
    ChartSeries s;
    s.style = style;
    for (const auto& p : points)
        s.AddPoint(p[0], p[1], p[2]);
    return s;
}

// A coordinate of 200 x 120 at the host's corner, owned by the root.
class Coordinate : public ::testing::Test
{
protected:
    // The coordinate is added with an empty rectangle and sized afterwards, so the 200 x 120
    // layout comes from SetRect.
    void SetUp() override
    {
        host.host.AttachRoot(&root);
        ui::CUICoordinate::AddCoordinate(root, coordinate, 0, 0, 0, 0);
        coordinate.SetRect({0, 0, 200, 120});
    }
    // Declared before the host, which is built from it, and so destroyed after it.
    TestScheme scheme;
    TestHost host{scheme.scheme, 240, 160};
    ProbeView root;
    ui::CUICoordinate coordinate;
};

TEST_F(Coordinate, AttachedWithBothLayersAndItsDefaults)
{
    EXPECT_EQ(coordinate.bufferMode(), ui::kBufferBoth);
    EXPECT_EQ(coordinate.redrawPolicy(), 4);
    EXPECT_EQ(coordinate.flags(), 3);
    EXPECT_EQ(coordinate.titleHeight(), 0);
    EXPECT_EQ(coordinate.cursorIndex(), -1);
    EXPECT_EQ(coordinate.vMin(), 0.0f);
    EXPECT_EQ(coordinate.vMax(), 1.0f);
}

TEST_F(Coordinate, PlotRectangleAndCellSizes)
{
    // Margins run left, top, right, bottom, and the title height is added to the top one: the plot
    // starts at 2 + 15 = 17 and ends at 200 - 3 = 197 and 120 - 4 = 116, which leaves 196 x 99 for
    // 7 columns and 4 rows.
    coordinate.SetMargins(1, 2, 3, 4);
    coordinate.SetTitleHeight(15);
    coordinate.SetRows(4);
    EXPECT_EQ(coordinate.plotLeft(), 1);
    EXPECT_EQ(coordinate.plotTop(), 17);
    EXPECT_EQ(coordinate.plotRight(), 197);
    EXPECT_EQ(coordinate.plotBottom(), 116);
    std::vector<ChartSeries> list{line({1, 2})};
    coordinate.SetSeries(list, 0, 7);
    EXPECT_EQ(coordinate.cols(), 7);
    EXPECT_FLOAT_EQ(coordinate.colWidth(), 196.0f / 7.0f);
    EXPECT_FLOAT_EQ(coordinate.rowHeight(), 99.0f / 4.0f);

    coordinate.SetRect({0, 0, 101, 120}); // OnSize lays the plot out again
    EXPECT_EQ(coordinate.plotRight(), 98);
    EXPECT_FLOAT_EQ(coordinate.colWidth(), 97.0f / 7.0f);
}

TEST_F(Coordinate, ValueRangeSpansKLineHighsLowsAndIncludedSeries)
{
    ChartSeries bars;
    bars.style = ChartStyle::KLine;
    // The arguments after x are high, low, open, close. The highs give the maximum of 12, the
    // line's first value gives the minimum of 4, and the 100 and -100 of the last series are
    // ignored because its inRange is 0.
    bars.AddBar(0.5f, 10, 5, 6, 9);
    bars.AddBar(1.5f, 12, 7, 8, 8);
    std::vector<ChartSeries> list{bars, line({4, 11}), line({100, -100}, 0.5f, 0)};
    coordinate.SetSeries(list, 0, 2);
    EXPECT_EQ(coordinate.vMin(), 4.0f);
    EXPECT_EQ(coordinate.vMax(), 12.0f);
    EXPECT_EQ(coordinate.altMin(), 4.0f);
    EXPECT_EQ(coordinate.altMax(), 12.0f);
    EXPECT_EQ(coordinate.series().size(), 3u);
}

TEST_F(Coordinate, NonFiniteValuesStayOutOfTheRange)
{
    ChartSeries bars;
    bars.style = ChartStyle::KLine;
    // The low of 2 lies inside the 1 to 3 spanned by the line's finite values, so the expected
    // range is the same whether or not the rest of this bar counts.
    bars.AddBar(0.5f, kInf, 2, 3, 3);
    coordinate.SetSeries({line({1, kNaN, kInf, -kInf, 3}), bars}, 0, 5);
    EXPECT_EQ(coordinate.vMin(), 1.0f);
    EXPECT_EQ(coordinate.vMax(), 3.0f);

    // With no finite value at all, the range falls back to 0 to 1, as for an empty series.
    coordinate.SetSeries({line({kNaN, kNaN})}, 0, 5);
    EXPECT_EQ(coordinate.vMin(), 0.0f);
    EXPECT_EQ(coordinate.vMax(), 1.0f);
}

TEST_F(Coordinate, EmptySeriesKeepTheUnitRangeAndAFlatRangeIsWidened)
{
    coordinate.SetSeries({line({})}, 0, 10);
    EXPECT_EQ(coordinate.vMin(), 0.0f);
    EXPECT_EQ(coordinate.vMax(), 1.0f);
    coordinate.SetSeries({}, 0, 10);
    EXPECT_EQ(coordinate.vMax(), 1.0f);

    // Two equal values would give a range of height zero and a division by zero when mapping to
    // pixels. One is taken off below and added above, so 5 becomes 4 to 6.
    coordinate.SetSeries({line({5, 5})}, 0, 10);
    EXPECT_EQ(coordinate.vMin(), 4.0f);
    EXPECT_EQ(coordinate.vMax(), 6.0f);
    EXPECT_TRUE(std::isfinite(coordinate.ValueToPixel(1, 5).y));
}

TEST_F(Coordinate, ValueToPixelAndBack)
{
    coordinate.SetMargins(10, 0, 10, 20); // plot (10,0)-(190,100)
    coordinate.SetSeries({line({0, 50})}, 0, 10);
    coordinate.SetValueRange(0, 50);
    struct Case
    {
        float x, v, px, py;
    };
    // The plot is 180 x 100 pixels for 10 bars and 50 units, that is 18 pixels a bar and 2 a unit,
    // with y growing downwards. For (2.5, 10), x is 10 + 2.5 * 18 = 55 and y is 100 - 10 * 2 = 80.
    for (const Case c :
         {Case{0, 0, 10, 100}, Case{10, 50, 190, 0}, Case{5, 25, 100, 50}, Case{2.5f, 10, 55, 80}}) {
        const ui::ChartPoint p = coordinate.ValueToPixel(c.x, c.v);
        EXPECT_FLOAT_EQ(p.x, c.px);
        EXPECT_FLOAT_EQ(p.y, c.py);
        const ui::ChartPoint back = coordinate.PixelToValue(p.x, p.y);
        EXPECT_NEAR(back.x, c.x, 1e-4);
        EXPECT_NEAR(back.y, c.v, 1e-4);
    }

    // The axis may run from right to left (newest bar at the right edge).
    coordinate.SetSeries({line({0, 50})}, 10, 0);
    // The column count is the distance between the two ends, so a reversed axis still has 10
    // columns and not -10.
    EXPECT_EQ(coordinate.cols(), 10);
    EXPECT_FLOAT_EQ(coordinate.ValueToPixel(10, 0).x, 10);
    EXPECT_FLOAT_EQ(coordinate.ValueToPixel(0, 0).x, 190);
    // Pixel 46 is 36 pixels, or two bars, right of the plot's left edge, where x is now 10; hence
    // 8.
    EXPECT_NEAR(coordinate.PixelToValue(46, 0).x, 8.0f, 1e-4);
}

TEST_F(Coordinate, PixelToValueOfTheSecondaryRange)
{
    coordinate.SetSeries({line({0, 10})}, 0, 10); // plot (0,0)-(200,120)
    // This replaces the primary range and leaves the secondary one at the 0 to 10 found by
    // SetSeries. Row 60 is halfway up the plot, so the same pixel reads 50 on one scale and 5 on
    // the other.
    coordinate.SetValueRange(0, 100);             // widened by the owner
    EXPECT_NEAR(coordinate.PixelToValue(0, 60, 0).y, 50.0f, 1e-4);
    EXPECT_NEAR(coordinate.PixelToValue(0, 60, 1).y, 5.0f, 1e-4);
    EXPECT_FLOAT_EQ(coordinate.rowHeight(), 30.0f); // recomputed
}

TEST_F(Coordinate, BuildSeriesFromAnIndicator)
{
    ui::IndicatorDef def{QStringLiteral("MACD"), QStringLiteral("9,12,26"), {}};
    def.lines.push_back({0, 0, QString(), QStringLiteral("DIFF"), {1, 2, 3, 4, 5}});
    def.lines.push_back({0, 0, QString(), QStringLiteral("DEA"), {5, 4, 3}});
    def.lines.push_back({0, 0, QStringLiteral("COLORSTICK"), QStringLiteral("MACD"), {1, -1, 1, -1, 1}});
    std::vector<ChartSeries> list(1); // appended after what is there
    // Point i gets x = 10 + i + 0.5 and value i of the line: the start index shifts the positions,
    // not the values read. The count of 4 cuts off the fifth DIFF value.
    ui::CUICoordinate::BuildSeries(def, list, 10, 4, 0.5f);
    ASSERT_EQ(list.size(), 4u);
    const ChartSeries& diff = list[1];
    // Pens are numbered by the line's place in the indicator, not in the list, so the entry
    // already there does not use up PreDefined1.
    EXPECT_EQ(diff.pen, ColorKey::PreDefined1);
    EXPECT_EQ(list[2].pen, ColorKey::PreDefined2);
    EXPECT_EQ(list[3].pen, ColorKey::PreDefined3);
    EXPECT_EQ(diff.style, ChartStyle::Line);
    EXPECT_EQ(list[3].style, ChartStyle::ColorStick);
    EXPECT_EQ(diff.name, QStringLiteral("DIFF"));
    EXPECT_EQ(diff.inRange, 1);
    ASSERT_EQ(diff.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(diff.xAt(i), 10.5f + float(i));
        EXPECT_FLOAT_EQ(diff.valueAt(i), float(i + 1));
    }
    EXPECT_EQ(list[2].count, 3); // a short line gives what it has

    std::vector<ChartSeries> none;
    // A negative count still adds a series for the line, but one without points.
    ui::CUICoordinate::BuildSeries(def, none, 0, -3, 0);
    EXPECT_EQ(none.at(0).count, 0);
    // One of these names ends with the other, so a lookup by partial match could confuse the two
    // styles.
    EXPECT_EQ(ui::ChartStyleFromName(QStringLiteral("VOLSTICK")), ChartStyle::VolStick);
    EXPECT_EQ(ui::ChartStyleFromName(QStringLiteral("MVOLSTICK")), ChartStyle::MVolStick);
    EXPECT_EQ(ui::ChartStyleFromName(QStringLiteral("KLINE")), ChartStyle::KLine);
    EXPECT_EQ(ui::ChartStyleName(ChartStyle::ColorStick), QStringLiteral("COLORSTICK"));
}

TEST_F(Coordinate, LegendShowsTheCursorPointOrTheLast)
{
    coordinate.SetTitle(QStringLiteral("MA(5,10)"));
    ChartSeries ma5 = line({1.5f, 2.25f, 3.126f});
    ma5.name = QStringLiteral("MA5");
    ChartSeries bars;
    bars.style = ChartStyle::KLine;
    bars.AddBar(0.5f, 4, 1, 2, 3);
    ChartSeries empty = line({});
    empty.name = QStringLiteral("MA10");
    ChartSeries stick = styled(ChartStyle::ColorStick, {{0, 0.5f, -1}, {0, 1.5f, kNaN}});
    stick.name = QStringLiteral("MACD");
    stick.decimals = 3;
    coordinate.SetSeries({bars, ma5, empty, stick}, 0, 3);

    // Asks for the legend anew on each call, so the result follows the cursor index set just
    // before.
    const auto texts = [&] {
        std::vector<QString> out;
        for (const ui::LegendItem& item : coordinate.LegendItems())
            out.push_back(item.text);
        return out;
    };
    coordinate.SetCursorIndex(7); // beyond the last point
    // Past the end, each series shows its last point: 3.126 is rounded to the default two
    // decimals. A series without points and one whose last value is NaN both show a dash. The bars
    // add no item.
    EXPECT_EQ(texts(), (std::vector<QString>{QStringLiteral("MA(5,10)"), QStringLiteral("MA5:3.13"),
                                             QStringLiteral("MA10:-"), QStringLiteral("MACD:-")}));
    coordinate.SetCursorIndex(0);
    EXPECT_EQ(texts().at(1), QStringLiteral("MA5:1.50"));
    EXPECT_EQ(texts().at(3), QStringLiteral("MACD:-1.000"));

    const auto items = coordinate.LegendItems();
    // The title has a colour of its own and the series colours follow in legend order, so MA5 gets
    // the first one although the bars stand before it in the list.
    EXPECT_EQ(items[0].color, ColorKey::ValueText1);
    EXPECT_EQ(items[1].color, ColorKey::PreDefined1);
    EXPECT_EQ(items[2].color, ColorKey::PreDefined2);
    EXPECT_EQ(items[3].color, ColorKey::PreDefined3);
}

// ---- Drawing: plot (0,0)-(200,120), x from 0 to 10 (20 pixels a bar, bodies 19 wide) ----

class Drawing : public Coordinate
{
protected:
    // The base must run first, since it attaches and sizes the coordinate whose flags are changed
    // here.
    void SetUp() override
    {
        Coordinate::SetUp();
        coordinate.SetFlags(0); // series only
    }
    // The NaN default keeps the range computed from the series. A given range has to be set after
    // SetSeries, which would otherwise replace it with the computed one.
    QImage draw(std::vector<ChartSeries> list, float vMin = kNaN, float vMax = kNaN)
    {
        coordinate.SetSeries(std::move(list), 0, 10);
        if (std::isfinite(vMin))
            coordinate.SetValueRange(vMin, vMax);
        return host.host.Render();
    }
};

TEST_F(Drawing, CandlesByDirection)
{
    ChartSeries bars;
    bars.style = ChartStyle::KLine;
    bars.AddBar(2.5f, 10, 0, 2, 8); // up: x 50, close y 24, open y 96
    bars.AddBar(5.5f, 9, 1, 7, 3);  // down: x 110, open y 36, close y 84
    bars.AddBar(7.5f, 6, 4, 5, 5);  // flat: x 150, y 60
    // The first bar's low and high make the range 0 to 10, so a unit is 12 pixels high and a close
    // of 8 lies at 120 - 96 = 24.
    const QImage image = draw({bars});

    // Up: body columns 41..59, rows from the close to just above the open.
    EXPECT_EQ(pixel(image, 41, 30), kHigh1);
    EXPECT_EQ(pixel(image, 59, 30), kHigh1);
    EXPECT_EQ(pixel(image, 40, 30), kBackground);
    EXPECT_EQ(pixel(image, 60, 30), kBackground);
    // Column 45 is inside the body but away from the wick at 50, so these rows test the body's
    // ends alone. The open's row, 96, is left out for an up bar.
    EXPECT_EQ(pixel(image, 45, 24), kHigh1);
    EXPECT_EQ(pixel(image, 45, 23), kBackground);
    EXPECT_EQ(pixel(image, 45, 95), kHigh1);
    EXPECT_EQ(pixel(image, 45, 96), kBackground);
    // Both rows lie outside the body's 24 to 95, so what shows here can only be the wick.
    EXPECT_EQ(pixel(image, 50, 2), kHigh1);   // wick to the high
    EXPECT_EQ(pixel(image, 50, 110), kHigh1); // and to the low
    EXPECT_EQ(pixel(image, 51, 110), kBackground);

    // Down: open and close rows both included.
    EXPECT_EQ(pixel(image, 105, 36), kLow1);
    EXPECT_EQ(pixel(image, 105, 84), kLow1);
    EXPECT_EQ(pixel(image, 105, 35), kBackground);
    EXPECT_EQ(pixel(image, 105, 85), kBackground);

    // Open equal to close: a one-pixel body in the flat colour.
    EXPECT_EQ(pixel(image, 145, 60), kEqual1);
    EXPECT_EQ(pixel(image, 145, 59), kBackground);
    EXPECT_EQ(pixel(image, 145, 61), kBackground);
    // High 6 and low 4 put the wick from y 48 to 72, so row 50 shows it in the flat colour too.
    EXPECT_EQ(pixel(image, 150, 50), kEqual1);
}

TEST_F(Drawing, VolumeBarsHollowWhenUp)
{
    const ChartSeries volume = styled(
        ChartStyle::VolStick, {{1.0f, 2.5f, 100}, {-1.0f, 5.5f, 50}, {0.0f, 7.5f, 80}, {0.5f, 9.5f, 20}});
    // The fixed range puts the bars' base at zero and makes a unit 1.2 pixels high: 100 reaches y
    // 0, 80 reaches 24, 50 reaches 60 and 20 reaches 96.
    const QImage image = draw({volume}, 0, 100);
    // Hollow up bar at x 50: left, top and right sides only, down to the bottom of the range.
    EXPECT_EQ(pixel(image, 41, 60), kHigh1);
    EXPECT_EQ(pixel(image, 59, 60), kHigh1);
    EXPECT_EQ(pixel(image, 50, 0), kHigh1);
    EXPECT_EQ(pixel(image, 50, 60), kBackground);
    EXPECT_EQ(pixel(image, 50, 119), kBackground); // no bottom side
    EXPECT_EQ(pixel(image, 41, 119), kHigh1);
    // Filled down bar at x 110 from y 60, flat bar at x 150 from y 24.
    EXPECT_EQ(pixel(image, 110, 90), kLow1);
    EXPECT_EQ(pixel(image, 110, 60), kLow1);
    EXPECT_EQ(pixel(image, 110, 59), kBackground);
    EXPECT_EQ(pixel(image, 101, 119), kLow1);
    EXPECT_EQ(pixel(image, 150, 30), kEqual1);
    // An up tag other than exactly 1 is filled.
    EXPECT_EQ(pixel(image, 190, 110), kHigh1);
}

TEST_F(Drawing, OneBarOfEachBarStyleIsDrawn)
{
    ChartSeries bar;
    bar.style = ChartStyle::KLine;
    bar.AddBar(2.5f, 8, 2, 3, 7);
    // Counting the expected colour instead of checking positions keeps this test independent of
    // the range worked out for a single bar.
    EXPECT_GT(countColor(draw({bar}), kHigh1), 0);
    EXPECT_GT(countColor(draw({styled(ChartStyle::VolStick, {{-1, 2.5f, 40}})}), kLow1), 0);
    EXPECT_GT(countColor(draw({styled(ChartStyle::MVolStick, {{1, 2.5f, 40}})}), kHigh), 0);
    // A polyline of one point draws nothing.
    EXPECT_EQ(countColor(draw({line({5}, 2.5f)}), kPreDefined1), 0);
}

TEST_F(Drawing, ColourSticksFromZero)
{
    // The tags are all 0, so the colours can only come from the values. At 12 pixels a unit, 5
    // reaches y 0 and -5 the bottom; both sticks include the zero row 60, and a zero value paints
    // just that row.
    const QImage image = draw({styled(ChartStyle::ColorStick, {{0, 2.5f, 5}, {0, 5.5f, -5}, {0, 7.5f, 0}})});
    // Range (-5, 5): zero at y 60.
    EXPECT_EQ(pixel(image, 50, 0), kHigh1);
    EXPECT_EQ(pixel(image, 50, 60), kHigh1);
    EXPECT_EQ(pixel(image, 50, 61), kBackground);
    EXPECT_EQ(pixel(image, 110, 60), kLow1);
    EXPECT_EQ(pixel(image, 110, 119), kLow1);
    EXPECT_EQ(pixel(image, 110, 59), kBackground);
    EXPECT_EQ(pixel(image, 150, 60), kEqual1);
}

TEST_F(Drawing, MinuteVolumeSticksSkipZero)
{
    const QImage image =
        draw({styled(ChartStyle::MVolStick, {{1, 2.5f, 50}, {-1, 5.5f, 0}, {-1, 7.5f, 25}})}, 0, 100);
    // Two pixels wide, since a minute is wider than 2 pixels here.
    EXPECT_EQ(pixel(image, 50, 60), kHigh);
    EXPECT_EQ(pixel(image, 51, 119), kHigh);
    EXPECT_EQ(pixel(image, 52, 100), kBackground);
    EXPECT_EQ(pixel(image, 49, 100), kBackground);
    // The zero volume stands at x 110. Unlike a colour stick of zero, it must leave no mark, so
    // the columns around it are searched for its down colour.
    EXPECT_EQ(countColor(image, kLow, QRect(100, 0, 20, 120)), 0);
    EXPECT_EQ(pixel(image, 150, 90), kLow);
}

TEST_F(Drawing, NonFiniteValuesBreakALineButNotThePane)
{
    // x 0.5 .. 3.5 -> px 10, 30, 50, 70; range (2, 8).
    ChartSeries s = line({2, kNaN, 8, 8});
    const QImage image = draw({s});
    EXPECT_EQ(pixel(image, 50, 0), kPreDefined1);
    EXPECT_EQ(pixel(image, 60, 0), kPreDefined1);
    EXPECT_EQ(pixel(image, 70, 0), kPreDefined1); // the end point is drawn
    // The point at px 10 has no finite neighbour to be joined to, so nothing is drawn left of the
    // one segment from 50 to 70.
    EXPECT_EQ(countColor(image, kPreDefined1, QRect(0, 0, 45, 120)), 0);
}

TEST_F(Coordinate, GridFrameAndLegend)
{
    coordinate.SetTitleHeight(15);
    coordinate.SetFlags(ui::CUICoordinate::kFlagFrame | ui::CUICoordinate::kFlagGrid |
                        ui::CUICoordinate::kFlagLegend);
    // The title strip leaves 105 pixels for three rows of 35. The first grid line therefore lies
    // on the plot's top edge at 15, and the next at 15 + 35 and 15 + 70.
    coordinate.SetRows(3); // plot 15..120, lines at 50 and 85
    coordinate.SetTitle(QStringLiteral("MA(5)"));
    coordinate.SetSeries({}, 0, 10);
    const QImage image = host.host.Render();
    EXPECT_EQ(pixel(image, 0, 60), kFrame);
    EXPECT_EQ(pixel(image, 199, 60), kFrame);
    EXPECT_EQ(pixel(image, 100, 119), kFrame);
    EXPECT_EQ(pixel(image, 100, 60), kBackground);

    // Dashed grid lines in the frame colour at alpha 150 over the background.
    const QColor blended((kFrame.red() * 150 + kBackground.red() * 105) / 255,
                         (kFrame.green() * 150 + kBackground.green() * 105) / 255,
                         (kFrame.blue() * 150 + kBackground.blue() * 105) / 255);
    for (int y : {15, 50, 85}) {
        int lit = 0, dark = 0;
        for (int x = 1; x < 199; ++x) {
            const QColor c = pixel(image, x, y);
            // The tolerance of 2 a channel absorbs rounding in the alpha blending; the gaps
            // between dashes must match the background exactly.
            lit += std::abs(c.red() - blended.red()) <= 2 && std::abs(c.green() - blended.green()) <= 2;
            dark += c == kBackground;
        }
        EXPECT_GT(lit, 60) << y;
        EXPECT_GT(dark, 20) << y; // dashed
    }
    // The title in ValueText1 within the title strip.
    int yellow = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 5; x < 60; ++x) {
            // Glyph edges may be blended with the background, so the title is recognised by strong
            // red and green with little blue, not by its exact colour.
            const QColor c = pixel(image, x, y);
            yellow += c.red() > 150 && c.green() > 150 && c.blue() < 60;
        }
    EXPECT_GT(yellow, 5);
}

// ---- The minute grid and minute indices ----

TEST(MinuteIndex, OfTimes)
{
    struct Case
    {
        int time;
        int index;
    };
    // Times are HHMMSS numbers and seconds are dropped. 9:30 to 11:30 gives 0 to 120, and the
    // afternoon goes on from 13:01 as 121: 781 minutes less 570 and the 90 of the break. Times
    // before, between and after the sessions clamp to 0, 120 and 240; an impossible hour or minute
    // gives -1.
    const Case cases[] = {
        {0, 0},        {92959, 0},    {93000, 0},    {93059, 0},    {93100, 1},    {100000, 30},
        {112900, 119}, {112959, 119}, {113000, 120}, {120000, 120}, {130000, 120}, {130059, 120},
        {130100, 121}, {133000, 150}, {140000, 180}, {145900, 239}, {150000, 240}, {153000, 240},
        {235959, 240}, {240000, -1},  {96000, -1},   {126100, -1},  {-1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::MinuteIndexOfTime(c.time), c.index) << c.time;
}

TEST(MinuteIndex, TimesOfIndices)
{
    struct Case
    {
        int index;
        int time;
    };
    // Index 120 is shared by 11:30 and 13:00 and turns back into 11:30. Negative indices count
    // back from the opening, so -30 is 9:00.
    for (const Case c :
         {Case{0, 93000}, Case{1, 93100}, Case{119, 112900}, Case{120, 113000}, Case{121, 130100},
          Case{150, 133000}, Case{240, 150000}, Case{-1, 92900}, Case{-30, 90000}})
        EXPECT_EQ(ui::TimeOfMinuteIndex(c.index), c.time) << c.index;
    // The round trip holds from 0 to 240; a negative index would come back as 0, since times
    // before the opening clamp.
    for (int i = 0; i <= 240; ++i)
        EXPECT_EQ(ui::MinuteIndexOfTime(ui::TimeOfMinuteIndex(i)), i) << i;
}

TEST(MinuteGrid, SessionLinesAndTheMiddleBand)
{
    TestScheme scheme;
    TestHost host(scheme.scheme, 260, 200);
    ProbeView root;
    host.host.AttachRoot(&root);
    ui::CMinuteCoordinate minute;
    ui::CUICoordinate::AddCoordinate(root, minute, 0, 0, 0, 0);
    // The 241 columns hold minutes 0 to 240, so a column number below is also a minute index: 60
    // is 10:30.
    minute.SetRect({0, 0, 241, 181});
    minute.SetRows(18);           // rows of 10 pixels
    minute.SetSeries({}, 0, 240); // one pixel a minute
    const QImage image = host.host.Render();

    const QColor line((kFrame.red() * 170 + kBackground.red() * 85) / 255,
                      (kFrame.green() * 170 + kBackground.green() * 85) / 255,
                      (kFrame.blue() * 170 + kBackground.blue() * 85) / 255);
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    // Looks at 179 rows, leaving out the outer rows 0 and 180. More than 150 matches means a solid
    // line, 61 to 149 a dashed one.
    const auto columnLit = [&](int x) {
        int n = 0;
        for (int y = 1; y < 180; ++y)
            n += near(pixel(image, x, y), line);
        return n;
    };
    EXPECT_EQ(pixel(image, 0, 50), kFrame); // frame
    EXPECT_GT(columnLit(60), 150);          // 10:30, solid
    for (int x : {30, 90, 150, 210}) {      // 10:00, 11:00, 13:30, 14:30: dashed
        EXPECT_GT(columnLit(x), 60) << x;
        EXPECT_LT(columnLit(x), 150) << x;
    }
    EXPECT_GT(columnLit(120), 150); // 11:30 and 14:00, solid
    EXPECT_GT(columnLit(180), 150);
    // Of the 17 inner row lines, the one at k = 9 is drawn opaque and does not match the blended
    // colour, which leaves 16.
    EXPECT_EQ(columnLit(45), 16); // no session line: only the horizontal lines cross it
    EXPECT_TRUE(near(pixel(image, 45, 10), line));
    // The middle band: two opaque rows at k = 9.
    EXPECT_EQ(pixel(image, 45, 90), kFrame);
    EXPECT_EQ(pixel(image, 45, 91), kFrame);
    EXPECT_EQ(pixel(image, 45, 92), kBackground);
}

} // namespace
