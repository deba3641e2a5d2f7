// The minute set against the in-process marketsim on loopback: the slot's snapshot and ticks,
// the minute money flow and the day's events come through a real connection and the answer
// handlers, and the chart, the money-flow pane and the panel draw them. The simulated clock
// stands at 10:30.

#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/SlotRefresh.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/charts/MinuteTestSupport.h"
#include "tests/shell/LoginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace minutetest;

namespace {

// Keeps the trading date, as the main window does, so that the day's events stay in memory.
class MainWindowStub : public platform::MessageTarget
{
public:
    explicit MainWindowStub(store::MarketStore& store) : m_store(store) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload& payload) override
    {
        // The trading date arrives as a notice whose payload is the raw answer. If the payload has
        // another type or the answer yields no date, the stored date stays as it was.
        if (message == protocol::UM_DATA_CHANGED && wParam == store::handlers::kDataChangedTradingDate) {
            if (const QByteArray* answer = platform::payloadAs<QByteArray>(payload))
                if (const auto date = store::handlers::TradingDateOfAnswer(*answer))
                    m_store.area().setTradingDate(*date);
        }
        // The result is 1 for every message, whether or not a date was taken from it.
        return 1;
    }

private:
    store::MarketStore& m_store;
};

// Joins a store, a manual clock and a main-window stub to the login fixture's connection. Answers
// reach the store through the market handlers, and the trading date through the stub, so tests
// wait for store contents and not for replies.
class LiveMinute : public logintest::LoginFixture
{
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        startServices(server->quotePort(), webUrl);
        clock.setLocal(2024, 10, 16, 10, 30, 0);
        // The stub has to be the main-window target before the trading date is requested below;
        // otherwise the notice would have no receiver and the date would stay 0.
        connection->targets().set(protocol::ProtocolTargets::MainWindow, mainWindow.handle());
        ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
        protocol::SendLogin(*connection, QStringLiteral("demo"), QStringLiteral("demo123"));
        protocol::RequestSecurityList(*connection, protocol::kMarketShanghai);
        protocol::RequestTradingDate(*connection);
        // The requests return before their answers are in. A first A share shows that the security
        // list has arrived, and a nonzero date that the stub has handled its notice.
        ASSERT_TRUE(
            testsupport::waitFor([&] { return firstCode() != 0 && store.area().tradingDate() != 0; }));
    }
    void registerHandlers(protocol::CSocketHandler& c) override
    {
        store::handlers::RegisterMarketHandlers(c.handlers(), store, c.targets());
    }
    void stop() override
    {
        if (connection) {
            // The targets are cleared before the services stop, so that no later notice is
            // addressed to the stub's window. A test that never got a connection skips this step.
            for (int t = 0; t < protocol::ProtocolTargets::kTargetCount; ++t)
                connection->targets().set(protocol::ProtocolTargets::Target(t), 0);
        }
        stopServices();
    }
    // Takes the first A share in key order, under the series' own lock. The result 0 means there
    // is none yet, which SetUp uses as its sign to go on waiting.
    std::int32_t firstCode()
    {
        store::SecuritySeries& s = store.Securities(protocol::kMarketShanghai);
        std::lock_guard lock(s);
        for (std::int32_t i = 0; i < s.KeyCount(); ++i)
            if (s.At(i)->base.kindBits & protocol::kKindAShare)
                return s.At(i)->base.code;
        return 0;
    }
    // A Shanghai A share with a known event before 10:30 among the day's events; 0 for none.
    std::int32_t codeWithEvent()
    {
        // The codes are copied out so that the lock on the securities is released before any event
        // series is locked; the two are not held together.
        std::vector<std::int32_t> codes;
        {
            store::SecuritySeries& s = store.Securities(protocol::kMarketShanghai);
            std::lock_guard lock(s);
            for (std::int32_t i = 0; i < s.KeyCount(); ++i)
                if (s.At(i)->base.kindBits & protocol::kKindAShare)
                    codes.push_back(s.At(i)->base.code);
        }
        for (std::int32_t code : codes) {
            // A code without events may have no series at all, so the pointer is tested before it
            // is locked.
            if (store::AbnormalSeries* events = store.FindAbnormal(code)) {
                std::lock_guard lock(*events);
                for (const protocol::AbnormalEvent& e : events->Items())
                    if (e.kind >= 10 && e.kind <= 17 && e.time < 103000)
                        return code;
            }
        }
        return 0;
    }
    std::int32_t ticksHeld(std::int32_t code)
    {
        store::TickSeries& ticks = store.Ticks(protocol::kMarketShanghai, code);
        std::lock_guard lock(ticks);
        return ticks.Count();
    }

    MinuteScheme scheme;
    platform::ManualClock clock;
    // The store is declared before the stub that refers to it, so the stub is destroyed first.
    store::MarketStore store;
    MainWindowStub mainWindow{store};
};

TEST_F(LiveMinute, TheChartDrawsTheDaySoFarFromTheServersTicks)
{
    // The request carries the trading date, which is known here because SetUp waited for it.
    protocol::RequestAbnormalDay(*connection, store.area().tradingDate());
    // The simulated day (seed 7) has events before 10:30.
    ASSERT_TRUE(testsupport::waitFor([&] { return codeWithEvent() != 0; })) << "no events of the morning";
    const std::int32_t code = codeWithEvent();
    const auto record = store.Security(protocol::kMarketShanghai, code);
    ASSERT_TRUE(record);
    store.area().detailSlots[0].Assign(*record);
    store.area().currentSlot = 0;

    ui::CContainerWnd host(scheme.scheme);
    // The canvas holds the minute chart, and the chart gives the store its hook for building
    // lines. It therefore has to exist before the slot is refreshed below, or no minute line would
    // be built.
    MinuteCanvas canvas(store, clock);
    host.resize(1000, 600);
    host.AttachRoot(&canvas);
    canvas.chart.SetRow(0);
    canvas.flow.SetSecurity(protocol::kMarketShanghai, code);

    store::RequestSlot(store, *connection, 0);
    protocol::RequestMoneyFlowMinutes(*connection, protocol::kMarketShanghai, code, 0);
    protocol::RequestMoneyFlow(*connection, protocol::kMarketShanghai, code);
    // The slot is refreshed on each poll, so an answer that comes in after one refresh is picked
    // up by the next. The flag appears once both snapshot and ticks are there.
    ASSERT_TRUE(testsupport::waitFor([&] {
        store::RefreshSlot(store, 0);
        return (store.area().detailSlots[0].flags & store::kSlotMinuteLine) != 0;
    })) << "no snapshot and ticks";
    // The per-minute flow and the day's flow come from separate requests in no assured order, so
    // both are awaited. The inner block releases the first lock before the second is taken.
    ASSERT_TRUE(testsupport::waitFor([&] {
        {
            store::MoneyFlowSeries& minutes = store.MoneyFlowMinutes(protocol::kMarketShanghai, code);
            std::lock_guard lock(minutes);
            if (minutes.Count() == 0)
                return false;
        }
        store::MoneyFlowSeries& flows = store.MoneyFlows(protocol::kMarketShanghai);
        std::lock_guard lock(flows);
        return flows.Find(code) != nullptr;
    })) << "no money flow";
    // The pane takes up the arrived money flow only when told to, so this comes before rendering.
    canvas.pane.RefreshMoneyFlow();
    canvas.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
    const QImage image = host.Render();

    // The day up to the clock's 10:30: minutes 0 to 60, the last one at the last tick's price,
    // every price inside the symmetric scale.
    const store::DetailSlot& slot = store.area().detailSlots[0];
    ASSERT_TRUE(canvas.chart.hasData());
    EXPECT_EQ(canvas.chart.pointCount(), 61);
    ASSERT_FALSE(slot.ticks.empty());
    EXPECT_EQ(ticksHeld(code), std::int32_t(slot.ticks.size()));
    const protocol::TickRecord& last = slot.ticks.back();
    // The last tick's time is turned into its index, since the line may run on to the clock's
    // minute after the final trade.
    EXPECT_FLOAT_EQ(slot.minuteLine[std::size_t(ui::MinuteIndexOfTime(last.time))].price, last.price);
    const auto& price = canvas.chart.priceCoordinate();
    for (const store::MinutePoint& p : slot.minuteLine) {
        EXPECT_GE(p.price, price.vMin());
        EXPECT_LE(p.price, price.vMax());
    }
    // The scale reaches equally far up and down, so its midpoint must be the previous close,
    // whatever the day's prices.
    EXPECT_NEAR((price.vMax() + price.vMin()) / 2, slot.detail.snapshot.prevClose, 1e-3);
    // The two sums agree only if no volume was lost or counted twice when ticks were gathered into
    // minutes. They are 64 bits wide, so a busy day cannot overflow them.
    std::int64_t volume = 0;
    for (const store::MinutePoint& p : slot.minuteLine)
        volume += p.volume;
    std::int64_t tickVolume = 0;
    for (const protocol::TickRecord& t : slot.ticks)
        tickVolume += t.volume;
    EXPECT_EQ(volume, tickVolume);

    // The markers stand on the day's events that fall before 10:30.
    std::size_t expectedMarkers = 0;
    if (store::AbnormalSeries* events = store.FindAbnormal(code)) {
        std::lock_guard lock(*events);
        for (const protocol::AbnormalEvent& e : events->Items())
            expectedMarkers +=
                e.code == code && e.kind >= 10 && e.kind <= 17 && ui::MinuteIndexOfTime(e.time) <= 60;
    }
    // The code was chosen for having such an event. This check keeps the comparison below from
    // passing as 0 against 0.
    EXPECT_GT(expectedMarkers, 0u);
    EXPECT_EQ(canvas.chart.markers().size(), expectedMarkers);

    // The money-flow pane plots the same minutes.
    ASSERT_EQ(canvas.pane.coordinate().series().size(), 1u);
    EXPECT_EQ(canvas.pane.coordinate().series()[0].count, 61);
    // A count of points does not prove that anything was painted, so the line's colour is looked
    // for inside the pane's own rectangle.
    EXPECT_GT(countColor(image, scheme.scheme.color(ColorKey::PreDefined1), canvas.pane.rect().qrect()), 0);
}

} // namespace
