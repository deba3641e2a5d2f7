// Bar replay in the quote main window against the in-process marketsim on loopback: the
// K-line chart of a listed security, replay started from the chart's menu at the crosshair's bar
// on daily and 5-minute bars, stepped by key while live data keeps arriving, ended by another
// period and by Esc.

#include "tests/shell/MainTestSupport.h"

#include "protocol/MessageTypes.h"
#include "store/SlotRefresh.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/quotes/WndStockList.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace {

class LiveReplay : public maintest::MainFixture
{
protected:
    void SetUp() override
    {
        MainFixture::SetUp();
        startMainShown();
    }
    quotes::CWndQuotation& quotation() { return window->quotation(); }
    ui::CKLineWnd& chart() { return quotation().canvas().klineChart(); }
    // The stamps of the chart's bars, newest first, once it holds more than `count`.
    std::vector<std::int64_t> barsOnceMoreThan(std::size_t count)
    {
        std::vector<std::int64_t> stamps;
        const bool filled = testsupport::waitFor(
            [&] {
                quotation().repaint();
                return chart().bars().size() > count;
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(filled) << "the K-line chart got too few bars";
        for (const protocol::ChartBar& bar : chart().bars())
            stamps.push_back(store::BarStamp(bar));
        return stamps;
    }
    std::int64_t newestShown()
    {
        quotation().repaint();
        return chart().bars().empty() ? 0 : store::BarStamp(chart().bars().front());
    }
    QAction* command(QMenu* menu, int id)
    {
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                emit action->menu()->aboutToShow();
                if (QAction* inner = command(action->menu(), id))
                    return inner;
            } else if (action->data().toInt() == id) {
                return action;
            }
        }
        return nullptr;
    }
    void run(int id)
    {
        QAction* action = command(quotation().klineMenu(), id);
        ASSERT_TRUE(action) << id;
        action->trigger();
        QCoreApplication::processEvents();
    }
    // The crosshair on the bar `back` bars from the newest shown.
    void crosshairTo(int back)
    {
        for (int i = 0; i <= back; ++i)
            press(&quotation(), Qt::Key_Left);
        ASSERT_EQ(quotation().canvas().klineCursor().index, back);
    }
};

TEST_F(LiveReplay, DailyAndFiveMinuteBarsReplayFromTheMenu)
{
    quotes::CWndStockList& list = window->stockList();
    ASSERT_GE(store.area().quoteOrder.size(), 2u);
    list.list().Select(1, 0);
    press(&list, Qt::Key_Return);
    ASSERT_TRUE(quotation().isVisible());
    press(&quotation(), Qt::Key_F5);

    // Daily bars: replay from the 20th bar back; live quotes keep arriving meanwhile.
    const std::vector<std::int64_t> days = barsOnceMoreThan(30);
    ASSERT_GT(days.size(), 30u);
    crosshairTo(20);
    run(quotes::ID_REPLAY_BEGIN);
    ASSERT_TRUE(quotation().barReplay().active());
    EXPECT_EQ(newestShown(), days[20]);
    // The day's quote and trades asked again, as the host's timer does during trading.
    const std::uint64_t asked = requests(protocol::MSG_TICKS);
    store::RequestSlot(store, *connection, -1);
    ASSERT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_TICKS) > asked; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return !store.area().detailSlots[0].ticks.empty(); }))
        << "no trades of the day";
    EXPECT_EQ(newestShown(), days[20]);
    for (int i = 19; i >= 15; --i) {
        press(&quotation(), Qt::Key_Right);
        EXPECT_EQ(newestShown(), days[std::size_t(i)]);
    }

    // Another period ends replay; 5-minute bars replay the same way.
    run(store::kPeriod5Min);
    EXPECT_FALSE(quotation().barReplay().active());
    const std::vector<std::int64_t> minutes = barsOnceMoreThan(60);
    ASSERT_GT(minutes.size(), 60u);
    EXPECT_NE(minutes[0] % 10000, 0) << "not minute bars";
    crosshairTo(50);
    run(quotes::ID_REPLAY_BEGIN);
    ASSERT_TRUE(quotation().barReplay().active());
    EXPECT_EQ(newestShown(), minutes[50]);
    press(&quotation(), Qt::Key_Space);
    EXPECT_EQ(newestShown(), minutes[49]);
    run(quotes::ID_REPLAY_STEP);
    EXPECT_EQ(newestShown(), minutes[48]);

    press(&quotation(), Qt::Key_Escape);
    EXPECT_FALSE(quotation().barReplay().active());
    EXPECT_GE(newestShown(), minutes[0]);
    EXPECT_TRUE(quotation().isVisible());
}

} // namespace
