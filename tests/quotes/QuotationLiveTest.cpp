// The quote main window against the in-process marketsim on loopback: Enter on a line of
// the stock list opens the quotation screen of that security with live data, F5 shows its K-line
// chart, and Esc on the chart goes back to the list. A real connection, the answer handlers, the
// store, Stock.DB and the stock cache worker.

#include "tests/shell/MainTestSupport.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/quotes/WndStockList.h"

#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

class LiveQuotation : public maintest::MainFixture
{
protected:
    void SetUp() override
    {
        MainFixture::SetUp();
        startMainShown();
    }
    void press(QWidget* target, int qtKey) { MainFixture::press(target, qtKey); }
    // Paints the window as the screen would, so that the charts prepare their data.
    void paint() { window->quotation().repaint(); }
    void picture(const QString& name) { MainFixture::picture(window.get(), name); }
};

TEST_F(LiveQuotation, EnterOnTheStockListOpensTheQuotationScreenWithLiveData)
{
    quotes::CWndStockList& list = window->stockList();
    ASSERT_GE(store.area().quoteOrder.size(), 3u);
    list.list().Select(1, 0);
    const protocol::SecurityRecord chosen = store.area().quoteOrder[1]->record;
    press(&list, Qt::Key_Return);

    quotes::CWndQuotation& quotation = window->quotation();
    ASSERT_TRUE(quotation.isVisible());
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(quotation.code(), chosen.base.code);
    EXPECT_EQ(quotation.orderPosition(), 1);
    quotes::CQuotationCanva& canvas = quotation.canvas();
    EXPECT_EQ(canvas.chartMode(), quotes::kMinuteSet);

    // The minute chart, the quote panel and the money flow fill from the server's answers.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            paint();
            return canvas.minuteChart().hasData();
        },
        std::chrono::seconds(60)))
        << "the minute chart got no data";
    const store::DetailSlot& slot = store.area().detailSlots[0];
    EXPECT_EQ(slot.code, chosen.base.code);
    EXPECT_GT(slot.detail.snapshot.last, 0.0f);
    EXPECT_FALSE(slot.ticks.empty());
    ASSERT_TRUE(testsupport::waitFor([&] {
        store::MoneyFlowSeries& flows = store.MoneyFlows(chosen.market);
        std::lock_guard lock(flows);
        return flows.Find(chosen.base.code) != nullptr;
    })) << "no money-flow answer";
    picture(QStringLiteral("quotation-minute.png"));

    // Page Down shows the next line's security.
    press(&quotation, Qt::Key_PageDown);
    EXPECT_EQ(quotation.code(), store.area().quoteOrder[2]->record.base.code);

    // F5: the daily K-line chart of the same security fills from the server.
    press(&quotation, Qt::Key_F5);
    EXPECT_EQ(canvas.chartMode(), quotes::kKLineSet);
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            paint();
            return !canvas.klineChart().bars().empty();
        },
        std::chrono::seconds(60)))
        << "the K-line chart got no bars";
    // Left puts the crosshair on the newest bar, labelled with its close and date.
    press(&quotation, Qt::Key_Left);
    const quotes::CrosshairDrawing crosshair = canvas.Crosshair();
    ASSERT_TRUE(crosshair.shown);
    const auto bars = canvas.klineChart().bars();
    const int newest = canvas.klineCursor().index - canvas.klineChart().windowFirst();
    ASSERT_TRUE(newest >= 0 && newest < int(bars.size()));
    EXPECT_EQ(crosshair.time.text, quotes::CursorDateText(bars[std::size_t(newest)].kline.date));
    EXPECT_EQ(crosshair.right.text, QString::asprintf("%.2f", double(bars[std::size_t(newest)].kline.close)));
    EXPECT_TRUE(quotation.klineInfoPanel().isVisible());
    picture(QStringLiteral("quotation-kline.png"));
    press(&quotation, Qt::Key_Escape); // hides the crosshair
    EXPECT_FALSE(canvas.Crosshair().shown);
    EXPECT_TRUE(quotation.isVisible());

    // A drag across the price pane offers menu 151; 区间放大 shows just the dragged bars.
    ui::CKLineWnd& kline = canvas.klineChart();
    const int shownBefore = kline.windowEnd() - kline.windowFirst();
    const ui::Rect plot = canvas.klineCursor().plot;
    const QPoint from(plot.left + plot.width() / 4, plot.top + 20);
    const QPoint to(plot.left + plot.width() / 2, plot.top + 20);
    const auto mouse = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), QPointF(quotation.mapToGlobal(p)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&quotation, &e);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(quotation.intervalMenu()->isVisible());
    QAction* zoom = quotation.intervalMenu()->actions().at(1);
    EXPECT_EQ(zoom->text(), QStringLiteral("区间放大"));
    quotation.intervalMenu()->hide();
    zoom->trigger();
    const int shownAfter = kline.windowEnd() - kline.windowFirst();
    EXPECT_GE(shownAfter, 5);
    EXPECT_LT(shownAfter, shownBefore);
    EXPECT_NEAR(shownAfter, shownBefore / 4, shownBefore / 20 + 2);

    // Esc hides the crosshair the drag left; without a crosshair it leaves the chart view.
    press(&quotation, Qt::Key_Escape);
    EXPECT_TRUE(quotation.isVisible());
    press(&quotation, Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitFor([&] { return list.isVisible(); }));
    EXPECT_FALSE(quotation.isVisible());
}

} // namespace
