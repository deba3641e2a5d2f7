// The drawing tools in the quotation host, through its menu and real mouse and key events: the
// tool is picked from the chart's menu, clicks on the price pane place a drawing instead of moving
// the crosshair, and Delete removes the selected drawing.

#include "ui/quotes/WndQuotation.h"

#include "tests/charts/KLineTestSupport.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

TEST(DrawingsInTheQuotationHost, TheMenuPicksAToolAndClicksPlaceItInsteadOfTheCrosshair)
{
    uitest::TestScheme scheme;
    platform::ManualClock clock;
    clock.setLocal(2024, 10, 16, 16, 0, 0); // after the close: the timer asks for nothing
    store::MarketStore store;
    quotetest::CaptureSender sender;
    quotetest::addSecurities(
        store, {quotetest::security(0, 600000, QStringLiteral("浦发银行"), "PFYH", protocol::kKindAShare)});
    store.area().quoteRows.push_back({*store.Security(0, 600000), {}});
    store.area().quoteOrder.push_back(&store.area().quoteRows.front());
    quotes::CWndQuotation host(scheme.scheme, store, sender, nullptr, clock, {60000});
    host.resize(1000, 600);
    host.SetSecurity(store.area().quoteOrder.front()->record, 0);
    host.show();
    QCoreApplication::processEvents();
    const auto key = [&](int qtKey) {
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    };
    const auto mouse = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), QPointF(host.mapToGlobal(p)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
    };
    const auto click = [&](QPoint p) {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    };
    key(Qt::Key_F5); // the K-line set, which empties the daily cache and asks for it again
    klinetest::putDaily(store, klinetest::walk(QDate(2024, 10, 15), 300, 9), true, 600000);
    quotes::CQuotationCanva& canvas = host.canvas();
    ui::CKLineWnd& chart = canvas.klineChart();
    chart.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack); // as the K-line answer's notice does
    host.Render();
    ASSERT_FALSE(chart.bars().empty());

    // The menu holds the eight tools; the first is the trend line.
    QMenu* tools = nullptr;
    for (QAction* action : host.klineMenu()->actions())
        if (action->menu() && action->text() == QStringLiteral("画线工具"))
            tools = action->menu();
    ASSERT_TRUE(tools);
    ASSERT_EQ(tools->actions().size(), workbench::kDrawingKindCount);
    EXPECT_EQ(tools->actions().front()->text(), QStringLiteral("趋势线"));
    tools->actions().front()->trigger();
    ASSERT_EQ(canvas.drawingTools().tool(), workbench::DrawingKind::TrendLine);

    const ui::Rect plot = chart.PricePlotRect();
    click(QPoint(plot.left + 100, plot.top + 100));
    click(QPoint(plot.left + 400, plot.top + 60));
    ASSERT_EQ(canvas.drawingTools().drawings(chart).size(), 1u);
    EXPECT_EQ(canvas.klineCursor().shown, ui::kCursorHidden);
    EXPECT_FALSE(canvas.drag().active);

    key(Qt::Key_Escape); // leaves the tool; the drawing stays selected
    EXPECT_FALSE(canvas.drawingTools().tool());
    key(Qt::Key_Delete);
    EXPECT_TRUE(canvas.drawingTools().drawings(chart).empty());
    // Without a tool the button moves the crosshair again.
    click(QPoint(plot.left + 200, plot.top + 80));
    EXPECT_NE(canvas.klineCursor().shown, ui::kCursorHidden);
}

} // namespace
