// The quotation screen's layout arithmetic and the texts of the crosshair's value boxes.

#include "ui/quotes/QuotationLayout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quotes;
using ui::Rect;

namespace {

constexpr int kKLineWeights = 9 + 4;

TEST(QuotationLayout, BothColumnsOnAThousandBySixHundredCanvas)
{
    const QuotationLayout l = ComputeQuotationLayout(1000, 600, kPanelsQuoteAndMoneyFlow, kKLineWeights);
    EXPECT_EQ(l.chartWidth, 640);
    EXPECT_EQ(l.quote, (Rect{640, 0, 820, 325}));
    EXPECT_EQ(l.trades, (Rect{640, 325, 820, 600}));
    EXPECT_EQ(l.moneyFlow, (Rect{820, 0, 1000, 600}));
    EXPECT_EQ(l.foldBox, (Rect{625, 10, 635, 20}));
    // Minute set: 600 * 8 / 11 = 436 for the chart, the bottom bar's 40 pixels at the foot.
    EXPECT_EQ(l.minute, (Rect{0, 0, 640, 436}));
    EXPECT_EQ(l.minuteIndex, (Rect{0, 436, 640, 560}));
    EXPECT_EQ(l.bottomBar, (Rect{0, 560, 640, 600}));
    // K-line set: 600 / (13 + 5) * 13 = 433.3, truncated.
    EXPECT_EQ(l.kline, (Rect{0, 0, 640, 433}));
    EXPECT_EQ(l.index, (Rect{0, 433, 640, 600}));
}

TEST(QuotationLayout, ColumnsFollowThePanelMode)
{
    struct Case
    {
        int panelMode;
        int chartWidth;
        bool quote;
        bool moneyFlow;
    };
    const std::vector<Case> cases{{kPanelsQuoteAndMoneyFlow, 640, true, true},
                                  {kPanelsQuote, 820, true, false},
                                  {kPanelsNone, 1000, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panelMode);
        const QuotationLayout l = ComputeQuotationLayout(1000, 600, c.panelMode, kKLineWeights);
        EXPECT_EQ(l.chartWidth, c.chartWidth);
        EXPECT_EQ(l.quoteColumn, c.quote);
        EXPECT_EQ(l.moneyFlowColumn, c.moneyFlow);
        EXPECT_EQ(l.foldBox, (Rect{c.chartWidth - 15, 10, c.chartWidth - 5, 20}));
        EXPECT_EQ(l.minute.width(), c.chartWidth);
        EXPECT_EQ(l.kline.width(), c.chartWidth);
        if (c.quote) {
            EXPECT_EQ(l.quote.right, c.chartWidth + 180);
        }
    }
}

TEST(QuotationLayout, SmallAndEmptyCanvases)
{
    // Nothing at all without width or height.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 600}, {1000, 0}, {-5, 10}}) {
        const QuotationLayout l = ComputeQuotationLayout(w, h, kPanelsQuoteAndMoneyFlow, kKLineWeights);
        EXPECT_TRUE(l.minute.isEmpty() && l.kline.isEmpty() && l.quote.isEmpty() && l.foldBox.isEmpty());
    }
    // Narrower than the two columns: the charts get nothing, never a negative width.
    const QuotationLayout narrow = ComputeQuotationLayout(300, 600, kPanelsQuoteAndMoneyFlow, kKLineWeights);
    EXPECT_EQ(narrow.chartWidth, 0);
    EXPECT_EQ(narrow.minute.width(), 0);
    EXPECT_EQ(narrow.kline.width(), 0);
    // A short canvas keeps the trades panel at least where the quote panel ends, and the minute
    // panes in order.
    const QuotationLayout low = ComputeQuotationLayout(1000, 100, kPanelsQuote, kKLineWeights);
    EXPECT_EQ(low.trades, (Rect{640 + 180, 325, 1000, 325}));
    EXPECT_LE(low.minuteIndex.top, low.minuteIndex.bottom);
    EXPECT_EQ(low.bottomBar.bottom, 100);
}

} // namespace
