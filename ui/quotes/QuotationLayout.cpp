/*
 * Computes the rectangles of the quotation screen by cutting the side columns off the right edge
 * and splitting what is left by height, once for each chart set.
 */
#include "ui/quotes/QuotationLayout.h"

#include <algorithm>

namespace quotes {

QuotationLayout ComputeQuotationLayout(int width, int height, int panelMode, int klineWeights)
{
    QuotationLayout l;
    if (width <= 0 || height <= 0)
        return l;
    const int w = width;
    const int h = height;
    int g = w;
    l.moneyFlowColumn = panelMode >= kPanelsQuoteAndMoneyFlow;
    l.quoteColumn = panelMode > kPanelsNone;
    if (l.moneyFlowColumn) {
        l.moneyFlow = {w - kSideColumnWidth, 0, w, h};
        g = w - kSideColumnWidth;
    }
    if (l.quoteColumn) {
        l.quote = {g - kSideColumnWidth, 0, g, kQuotePanelHeight};
        l.trades = {g - kSideColumnWidth, kQuotePanelHeight, g, std::max(h, kQuotePanelHeight)};
        g -= kSideColumnWidth;
    }
    l.foldBox = {g - 15, 10, g - 5, 20};
    // A window narrower than its side columns leaves the charts nothing rather than less.
    g = std::max(g, 0);
    l.chartWidth = g;

    const int v = std::max(klineWeights, 0);
    // With a height of 540 and weights 13 and 5 a unit is 30 pixels, so the chart gets 390 and the
    // indicator pane 150.
    const float unit = float(h) / float(v + kIndexPaneWeight);
    const int split = int(unit * float(v));
    l.kline = {0, 0, g, split};
    l.index = {0, split, g, h};

    const int c = h * 8 / 11;
    l.minute = {0, 0, g, c};
    // In a low window the bar starts at c: at height 100, c is 72 and the pane above the bar is
    // empty.
    const int bar = std::max(h - kBottomBarHeight, c);
    l.minuteIndex = {0, c, g, bar};
    l.bottomBar = {0, bar, g, h};
    return l;
}

} // namespace quotes
