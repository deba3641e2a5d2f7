#pragma once
// Where the quotation screen puts its views: the side columns by panelMode, the fold box, the
// K-line set split by the K-line chart's pane weights and the minute set. Pure arithmetic; any
// thread.

#include "ui/framework/UIDefs.h"

namespace quotes {

// Width of one side column (the quote column, the money-flow column).
constexpr int kSideColumnWidth = 180;
// Height of the quote panel; the trades panel fills the column below it.
constexpr int kQuotePanelHeight = 325;
// Height of the minute set's bottom bar.
constexpr int kBottomBarHeight = 40;
// The K-line set gives the indicator pane this many weight units besides the chart's own.
constexpr int kIndexPaneWeight = 5;

// Values of panelMode.
constexpr int kPanelsNone = 0;
constexpr int kPanelsQuote = 1;
constexpr int kPanelsQuoteAndMoneyFlow = 2;

struct QuotationLayout
{
    int chartWidth = 0; // g: what the side columns leave to the charts
    bool quoteColumn = false;
    bool moneyFlowColumn = false;
    ui::Rect moneyFlow;
    ui::Rect quote;
    ui::Rect trades;
    ui::Rect foldBox;
    // K-line set.
    ui::Rect kline;
    ui::Rect index;
    // Minute set.
    ui::Rect minute;
    ui::Rect minuteIndex;
    ui::Rect bottomBar;
};

// The layout of a canvas width x height. klineWeights is the sum of the K-line chart's two pane
// weights (9 + 4). Nothing is laid out (all rectangles empty) for a zero width or height.
QuotationLayout ComputeQuotationLayout(int width, int height, int panelMode, int klineWeights);

} // namespace quotes
