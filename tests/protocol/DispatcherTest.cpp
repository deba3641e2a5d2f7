/*
 * Feeds messages to a dispatcher and checks what comes out: calls to registered handlers, events
 * to components, UM_ALIVE posts and delayed UM_DATA_CHANGED notifications. The fixture gives the
 * dispatcher three recording targets in place of the real receivers and uses short delays.
 * Handlers and component callbacks run on the dispatcher's threads, so tests share data with them
 * through atomics or under a mutex, and stop the dispatcher before that data goes away. Handlers
 * are registered before Start.
 */
#include "protocol/Dispatcher.h"

#include "tests/platform/RecordingTarget.h"
#include "tests/protocol/ScriptedPeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <stdexcept>

using namespace protocol;
using platformtest::RecordingTarget;
using prototest::makeMessage;

namespace {

// Stops the dispatcher before the test's own variables, which its threads use, go away.
struct StopFirst
{
    CMessageDispatcher& dispatcher;
    // The fixture's own Stop comes too late for this, since the locals of a test body are
    // destroyed before the fixture is.
    ~StopFirst() { dispatcher.Stop(); }
};

class DispatcherTest : public ::testing::Test
{
protected:
    DispatcherTest()
    {
        // Runs after the dispatcher member has been built with these targets, but before any test
        // starts it.
        targets.set(ProtocolTargets::StockListHost, stockList.handle());
        targets.set(ProtocolTargets::QuotationHost, quotation.handle());
        targets.set(ProtocolTargets::GroupViewHost, groupView.handle());
    }
    ~DispatcherTest() override { dispatcher.Stop(); }

    static DispatchTimings fast()
    {
        DispatchTimings t;
        t.workerWaitMs = 20;
        t.ticksRefreshMs = 40;
        t.securityListRefreshMs = 30;
        t.quotesRefreshMs = 20;
        return t;
    }

    // Counts only notifications with this wParam and an lParam of 0. It works on the copy that
    // received() makes, so messages may keep arriving meanwhile.
    std::size_t changed(const RecordingTarget& t, platform::WParam wParam) const
    {
        std::size_t n = 0;
        for (const auto& r : t.received())
            n += r.message == UM_DATA_CHANGED && r.wParam == wParam && r.lParam == 0;
        return n;
    }

    RecordingTarget stockList, quotation, groupView;
    ProtocolTargets targets;
    HandlerTable handlers;
    ComponentEvents components;
    // Declared last, so it is built after the objects it is given and destroyed before them.
    CMessageDispatcher dispatcher{targets, handlers, components, fast()};
};

// One message type with the notifications it must cause. The digit ending each field name is the
// wParam: MSG_SECURITY_LIST reaches the stock list with 0, MSG_QUOTES with 1.
struct RefreshCase
{
    std::uint8_t type;
    std::size_t stockList0, stockList1, quotation0, groupView0; // notifications per burst
};

TEST_F(DispatcherTest, ABurstOfAnswersGivesOneNotificationPerKey)
{
    const std::vector<RefreshCase> cases = {
        {MSG_SNAPSHOT, 0, 0, 1, 1},          {MSG_TICKS, 0, 0, 1, 1},
        {MSG_MONEYFLOW_MINUTES, 0, 0, 1, 1}, {MSG_MONEYFLOW_LATEST, 0, 0, 1, 1},
        {MSG_SECURITY_LIST, 1, 0, 0, 0},     {MSG_QUOTES, 0, 1, 0, 0},
        {MSG_FINANCE, 0, 1, 0, 0},           {MSG_ABNORMAL, 0, 1, 0, 0},
    };
    dispatcher.Start();
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(int(c.type));
        auto counts = [&] {
            return std::array<std::size_t, 4>{changed(stockList, 0), changed(stockList, 1),
                                              changed(quotation, 0), changed(groupView, 0)};
        };
        // The targets keep their records from case to case, so each case counts from its own
        // start. The snapshot case leaves quotation at 2, one for the burst and one for the single
        // answer, so the ticks case expects 3 and then 4.
        const auto before = counts();
        auto expectedAfter = [&](std::size_t bursts) {
            return std::array<std::size_t, 4>{
                before[0] + bursts * c.stockList0, before[1] + bursts * c.stockList1,
                before[2] + bursts * c.quotation0, before[3] + bursts * c.groupView0};
        };
        for (int i = 0; i < 20; ++i)
            dispatcher.QueueMessage(makeMessage(c.type, 1, QByteArray(60, char(i))));
        // All four counts must match at once, so a notification to a receiver that should get none
        // fails the case too.
        ASSERT_TRUE(testsupport::waitFor([&] { return counts() == expectedAfter(1); }));
        // One more answer starts a new period: exactly one more notification, so the burst gave one.
        dispatcher.QueueMessage(makeMessage(c.type, 1, "x"));
        ASSERT_TRUE(testsupport::waitFor([&] { return counts() == expectedAfter(2); }));
        EXPECT_EQ(counts(), expectedAfter(2));
    }
}

TEST_F(DispatcherTest, OtherTypesAskForNoRefresh)
{
    // Any refresh asked for wrongly would come long before the slow quotes refresh.
    DispatchTimings timings = fast();
    timings.ticksRefreshMs = 5;
    timings.securityListRefreshMs = 5;
    timings.quotesRefreshMs = 150;
    // Hides the fixture's dispatcher, which is never started here, and shares its targets,
    // handlers and components.
    CMessageDispatcher dispatcher(targets, handlers, components, timings);
    dispatcher.Start();
    for (std::uint8_t type : {MSG_KEEPALIVE, MSG_LOGIN, MSG_SECTORS, MSG_DAILY_KLINE, MSG_MARKET_SUMMARY,
                              MSG_RANKING, MSG_TRADING_DATE, MSG_POPMSG, MSG_HANDSHAKE, MSG_UPDATE_INFO})
        dispatcher.QueueMessage(makeMessage(type, 1));
    // The quotes refresh has the shortest delay and is asked for last.
    dispatcher.QueueMessage(makeMessage(MSG_QUOTES, 1));
    ASSERT_TRUE(testsupport::waitFor([&] { return changed(stockList, 1) == 1; }));
    // Stopping first and then running events makes the counts final: nothing new is posted, and
    // what was already posted is delivered.
    dispatcher.Stop();
    QCoreApplication::processEvents();
    // Counts every message, not just UM_DATA_CHANGED, so the quotes refresh must be the only thing
    // that arrived.
    EXPECT_EQ(stockList.count(), 1u);
    EXPECT_EQ(quotation.count(), 0u);
    EXPECT_EQ(groupView.count(), 0u);
}

TEST_F(DispatcherTest, HandlerGetsThePayloadThenComponentsWithBit1AreTold)
{
    std::mutex lock;
    std::vector<QByteArray> payloads;
    std::vector<std::pair<std::uint32_t, platform::WParam>> events;
    std::atomic<int> unflaggedCalls{0};
    handlers.Register(MSG_UPDATE_INFO, [&](QByteArrayView payload) {
        std::lock_guard g(lock);
        // Copied out of the view, because the bytes are compared long after the handler has
        // returned.
        payloads.push_back(payload.toByteArray());
    });
    // Declared after the mutex, the vectors and the counter, so it is destroyed first and the
    // callbacks are finished before those go.
    StopFirst stopFirst{dispatcher};
    // 0x2 lacks the lowest bit, so this component must not be called; 0x3 below has it and must
    // be.
    components.Add(0x2, [&](std::uint32_t, platform::WParam, platform::LParam) { ++unflaggedCalls; });
    components.Add(0x3, [&](std::uint32_t code, platform::WParam type, platform::LParam lParam) {
        std::lock_guard g(lock);
        EXPECT_EQ(lParam, 0);
        // After the handler: a type-80 event finds its payload recorded.
        if (type == MSG_UPDATE_INFO) {
            EXPECT_EQ(payloads.size(), 1u);
        }
        events.emplace_back(code, type);
    });
    dispatcher.Start();
    dispatcher.QueueMessage(makeMessage(MSG_UPDATE_INFO, 0, "file.rar"));
    // Waiting here keeps the two messages from being handled side by side, which would leave the
    // order of the events open.
    ASSERT_TRUE(testsupport::waitFor([&] { return dispatcher.dispatched() == 1; }));
    // No handler is registered for 0xEE, so payloads stays at one entry, yet the component is
    // still told of the type.
    dispatcher.QueueMessage(makeMessage(0xEE, 1, "unknown type"));
    ASSERT_TRUE(testsupport::waitFor([&] { return dispatcher.dispatched() == 2; }));

    std::lock_guard g(lock);
    EXPECT_EQ(payloads, std::vector<QByteArray>{QByteArray("file.rar")});
    EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, platform::WParam>>{
                          {UM_COMPONENT_EVENT, MSG_UPDATE_INFO}, {UM_COMPONENT_EVENT, 0xEE}}));
    EXPECT_EQ(unflaggedCalls.load(), 0);
}

TEST_F(DispatcherTest, OnlyFlags1SignalsLife)
{
    // The target records a message after its hook has run. A count of 1 below therefore means
    // aliveTaken was already called, and the second keep-alive is queued only after that.
    RecordingTarget alive([this](std::uint32_t, platform::WParam, platform::LParam, platform::Payload&) {
        dispatcher.aliveTaken();
        return platform::LResult(0);
    });
    StopFirst stopFirst{dispatcher};
    dispatcher.setAliveTarget(alive.handle());
    dispatcher.Start();

    // Flags 0 and 2 both lack the lowest bit, and neither may cause a UM_ALIVE.
    dispatcher.QueueMessage(makeMessage(MSG_UPDATE_INFO, 0));
    dispatcher.QueueMessage(makeMessage(MSG_UPDATE_INFO, 2));
    ASSERT_TRUE(testsupport::waitFor([&] { return dispatcher.dispatched() == 2; }));
    QCoreApplication::processEvents(); // a post made before the count would be delivered now
    EXPECT_EQ(alive.count(UM_ALIVE), 0u);

    dispatcher.QueueMessage(makeMessage(MSG_KEEPALIVE, 1));
    ASSERT_TRUE(testsupport::waitFor([&] { return alive.count(UM_ALIVE) == 1; }));
    dispatcher.QueueMessage(makeMessage(MSG_KEEPALIVE, 1));
    ASSERT_TRUE(testsupport::waitFor([&] { return alive.count(UM_ALIVE) == 2; }));
}

TEST_F(DispatcherTest, AThrowingHandlerDoesNotEndItsWorker)
{
    std::atomic<int> handled{0};
    StopFirst stopFirst{dispatcher};
    handlers.Register(MSG_UPDATE_INFO, [&](QByteArrayView payload) {
        // Counted before the throw, so the four failing messages and the last one add up to 5.
        ++handled;
        if (payload == QByteArrayView("throw"))
            throw std::runtime_error("bad answer");
    });
    dispatcher.Start();
    for (int i = 0; i < 4; ++i)
        dispatcher.QueueMessage(makeMessage(MSG_UPDATE_INFO, 0, "throw"));
    dispatcher.QueueMessage(makeMessage(MSG_UPDATE_INFO, 0, "fine"));
    EXPECT_TRUE(testsupport::waitFor([&] { return handled.load() == 5; }));
}

TEST_F(DispatcherTest, StopEndsTheWorkersPromptlyAndStartRunsThemAgain)
{
    std::atomic<int> handled{0};
    StopFirst stopFirst{dispatcher};
    handlers.Register(MSG_UPDATE_INFO, [&](QByteArrayView) { ++handled; });
    dispatcher.Start();
    EXPECT_TRUE(dispatcher.Stop());
    // Checked between the two starts, so the messages below can only be served by the second run.
    EXPECT_FALSE(dispatcher.running());
    dispatcher.Start();
    dispatcher.QueueMessage(makeMessage(MSG_UPDATE_INFO, 0));
    // The first message needs a handler call, this one a delayed refresh, so both kinds of work
    // must be running again after the restart.
    dispatcher.QueueMessage(makeMessage(MSG_QUOTES, 0));
    EXPECT_TRUE(testsupport::waitFor([&] { return handled.load() == 1 && changed(stockList, 1) == 1; }));
}

} // namespace
