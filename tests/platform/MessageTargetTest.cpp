/*
 * Checks how messages, payloads, sends and timers reach a target on its own thread, and what
 * becomes of them when that thread refuses, stops or ends. RecordingTarget notes each message it
 * receives and then lets a hook choose the result; Worker puts such a target on a separate thread.
 * Tests that need messages to stay queued place the target on the test's thread and wait with
 * spinUntil, while waitFor lets events run. Counted payloads show that each one is freed exactly
 * once, on delivery as well as on refusal.
 */
#include "platform/MessageTarget.h"
#include "platform/MessageThread.h"
#include "tests/platform/RecordingTarget.h"
#include "tests/support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

using namespace platform;
using platformtest::counted;
using platformtest::CountedPayload;
using platformtest::RecordingTarget;

namespace {

constexpr std::uint32_t kMsg = 15011;
constexpr std::uint32_t kOther = 15023;

// Waits for a condition without running this thread's event loop (so sends to it stay queued).
bool spinUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    QDeadlineTimer timer(deadline);
    // The condition is tested once more after the deadline, so a change made at the last moment
    // still counts.
    while (!condition()) {
        if (timer.hasExpired())
            return condition();
        std::this_thread::yield();
    }
    return true;
}

// A worker thread whose target records messages; the hook runs on the worker.
struct Worker
{
    // The factory keeps its own copy of the hook and builds the target for the worker thread.
    // Tests use target() right after construction, so the constructor has to wait for the start.
    explicit Worker(RecordingTarget::Hook hook = {})
        : thread([hook] { return std::make_unique<RecordingTarget>(hook); })
    {
        thread.startAndWait();
    }
    // Hooks capture locals of the test by reference. Those have to be declared before the Worker,
    // so that they outlive the thread that is stopped here.
    ~Worker() { EXPECT_TRUE(thread.stop(10000)); }
    // The cast holds because the factory above creates nothing but a RecordingTarget.
    RecordingTarget& target() { return *static_cast<RecordingTarget*>(thread.target()); }

    MessageThread thread;
};

} // namespace

TEST(MessageTarget, PostRunsOnTargetThreadInOrder)
{
    Worker worker;
    constexpr int kCount = 200;
    // Number and sign differ in each message, so a lost, swapped or repeated one shows up in the
    // comparison below.
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(worker.target().post(kMsg, WParam(i), LParam(-i)));
    ASSERT_TRUE(testsupport::waitFor([&] { return worker.target().count() == kCount; }));
    const auto got = worker.target().received();
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(got[i].message, kMsg);
        EXPECT_EQ(got[i].wParam, WParam(i));
        EXPECT_EQ(got[i].lParam, LParam(-i));
        EXPECT_EQ(got[i].thread, &worker.thread);
    }
}

TEST(MessageTarget, PostedPayloadReachesHandlerAndIsFreedOnce)
{
    std::atomic<int> destroyed{0};
    std::atomic<int> seen{0};
    std::string text;
    Worker worker([&](std::uint32_t message, WParam, LParam, Payload& payload) -> LResult {
        if (message == kMsg) {
            auto* p = dynamic_cast<CountedPayload*>(payload.get());
            // A missing or wrong payload adds -1000, which cannot lead to the expected 5.
            seen += p ? p->value : -1000;
        } else if (auto* s = payloadAs<std::string>(payload)) {
            text = *s;
        }
        if (message == kOther)
            Payload taken = std::move(payload); // the handler may free it itself
        return 0;
    });
    worker.target().post(kMsg, 0, 0, counted(destroyed, 5));
    worker.target().post(kOther, 0, 0, counted(destroyed, 0));
    worker.target().post(7, 0, 0, makePayload(std::string("浦发银行")));
    ASSERT_TRUE(testsupport::waitFor([&] { return worker.target().count() == 3; }));
    EXPECT_EQ(seen.load(), 5);
    // Two counted payloads, two frees: one was left to the target and the other was moved out and
    // freed by the handler.
    EXPECT_EQ(destroyed.load(), 2);
    EXPECT_EQ(text, "浦发银行");
}

TEST(MessageTarget, PendingPayloadsFreedOnceWhenTargetDies)
{
    // A target on this thread: nothing is delivered until events are processed.
    std::atomic<int> destroyed{0};
    auto target = std::make_unique<RecordingTarget>();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(target->post(kMsg, 0, 0, counted(destroyed)));
    std::atomic<int> sendDestroyed{0};
    const TargetHandle handle = target->handle();
    auto sender = std::async(std::launch::async, [&] {
        return MessageTarget::sendTo(handle, kMsg, 0, 0, counted(sendDestroyed));
    });
    // Waiting with waitFor would run events and deliver the messages that have to be pending when
    // the target dies.
    ASSERT_TRUE(spinUntil([] { return sendsWaitingFor(QThread::currentThread()) == 1; }));
    EXPECT_EQ(destroyed.load(), 0);
    target.reset();
    EXPECT_EQ(destroyed.load(), 5);
    // The waiting send is released with 0 and its payload freed, its handler never run.
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sender.get(), 0);
    EXPECT_EQ(sendDestroyed.load(), 1);
    // Runs whatever is left in the queue, to show that no leftover event frees a payload a second
    // time.
    QCoreApplication::processEvents();
    EXPECT_EQ(destroyed.load(), 5);
}

TEST(MessageTarget, PayloadsFreedOnceWhenWorkerEndsWithMessagesQueued)
{
    std::atomic<int> destroyed{0};
    std::atomic<QThread*> destroyedOn{nullptr};
    std::atomic<bool> release{false};
    MessageThread thread([&] {
        return std::make_unique<RecordingTarget>(
            [&](std::uint32_t message, WParam, LParam, Payload&) -> LResult {
                // Keeps the worker inside this handler until the test has queued everything it
                // wants behind it.
                if (message == kOther)
                    spinUntil([&] { return release.load(); });
                return 0;
            },
            &destroyedOn);
    });
    thread.startAndWait();
    // The worker is held in a handler while the quit and more messages queue behind it.
    thread.post(kOther);
    // The quit goes in ahead of the 20 payloads, so the loop is told to end while they still wait.
    thread.post(WM_QUIT);
    constexpr int kCount = 20;
    for (int i = 0; i < kCount; ++i)
        thread.post(kMsg, 0, 0, counted(destroyed));
    release = true;
    // A plain wait is enough, as the queued quit ends the thread.
    ASSERT_TRUE(thread.wait(QDeadlineTimer(10000)));
    EXPECT_EQ(destroyed.load(), kCount);
    // The target has to be destroyed on the worker itself, not on the thread that waits for it.
    EXPECT_EQ(destroyedOn.load(), &thread);
}

TEST(MessageTarget, SendAcrossThreadsReturnsHandlerResult)
{
    Worker worker([](std::uint32_t, WParam w, LParam l, Payload& payload) -> LResult {
        const auto* text = payloadAs<std::string>(payload);
        return LResult(w) * 2 + l + (text ? LResult(text->size()) : 0);
    });
    // 20 * 2 + 2 = 42; below, 1 * 2 + 0 plus the three letters gives 5.
    EXPECT_EQ(worker.target().send(kMsg, 20, 2), 42);
    EXPECT_EQ(worker.target().send(kMsg, 1, 0, makePayload(std::string("abc"))), 5);
    // 5 * 2 - 10 is a genuine result of 0, the value a refused send returns too. The three
    // recorded messages prove that this handler ran.
    EXPECT_EQ(MessageTarget::sendTo(worker.thread.handle(), kMsg, 5, -10), 0);
    const auto got = worker.target().received();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& r : got)
        EXPECT_EQ(r.thread, &worker.thread);
}

TEST(MessageTarget, SendOnOwnThreadRunsDirectly)
{
    bool inside = false;
    RecordingTarget target([&](std::uint32_t, WParam w, LParam, Payload&) -> LResult {
        inside = true;
        return LResult(w) + 1;
    });
    // No event is processed in between: the handler must have run within the call.
    EXPECT_EQ(target.send(kMsg, 41), 42);
    EXPECT_TRUE(inside);
    EXPECT_EQ(MessageTarget::sendTo(target.handle(), kMsg, 1), 2);
    // Even while this thread refuses sends from others.
    ThreadWaitScope scope;
    EXPECT_EQ(target.send(kMsg, 9), 10);
}

TEST(MessageTarget, SendToRefusingThreadReturnsZeroAtOnce)
{
    std::atomic<int> destroyed{0};
    // Returns 99 so that a 0 can only mean that the handler did not run.
    RecordingTarget target([](std::uint32_t, WParam, LParam, Payload&) -> LResult { return 99; });
    {
        ThreadWaitScope scope;
        // This thread runs no events: a send that waited would never come back.
        auto result =
            std::async(std::launch::async, [&] { return target.send(kMsg, 0, 0, counted(destroyed)); });
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), 0);
        EXPECT_EQ(destroyed.load(), 1);
        {
            // The end of an inner scope must not lift the refusal while the outer one lasts, which
            // the next send checks.
            ThreadWaitScope nested;
        }
        auto again =
            std::async(std::launch::async, [&] { return MessageTarget::sendTo(target.handle(), kMsg); });
        ASSERT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(again.get(), 0);
    }
    QCoreApplication::processEvents();
    // Even with events processed, none of the refused sends may turn up late.
    EXPECT_EQ(target.count(), 0u);
    // Accepted again once the scope has ended.
    auto after = std::async(std::launch::async, [&] { return target.send(kMsg); });
    // The target lives on this thread, so events must run here for the send to be answered.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return after.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(after.get(), 99);
}

TEST(MessageTarget, SendToStoppingThreadReturnsZeroAtOnce)
{
    Worker worker([](std::uint32_t, WParam, LParam, Payload&) -> LResult { return 1; });
    // The mark alone refuses sends, as the worker is still running. Taking it back makes the next
    // send work, and the count of 1 shows that the first did not reach the handler.
    setThreadStopping(&worker.thread, true);
    EXPECT_EQ(worker.thread.send(kMsg), 0);
    setThreadStopping(&worker.thread, false);
    EXPECT_EQ(worker.thread.send(kMsg), 1);
    EXPECT_EQ(worker.target().count(), 1u);
}

TEST(MessageTarget, WaitingSendsReleasedWhenThreadStartsRefusing)
{
    std::atomic<int> destroyed{0};
    RecordingTarget target;
    constexpr int kSenders = 3;
    std::vector<std::future<LResult>> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.push_back(
            std::async(std::launch::async, [&] { return target.send(kMsg, 0, 0, counted(destroyed)); }));
    // All three must be waiting before the scope opens. One that came later would be refused on
    // arrival and not test the release.
    ASSERT_TRUE(spinUntil([] { return sendsWaitingFor(QThread::currentThread()) == kSenders; }));
    {
        ThreadWaitScope scope;
        for (auto& s : senders) {
            ASSERT_EQ(s.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(s.get(), 0);
        }
    }
    EXPECT_EQ(destroyed.load(), kSenders);
    // Their events are still queued here; they must not run the handler late.
    QCoreApplication::processEvents();
    EXPECT_EQ(target.count(), 0u);
}

TEST(MessageTarget, MutualSendsDoNotDeadlock)
{
    RecordingTarget mainTarget(
        [](std::uint32_t, WParam w, LParam, Payload&) -> LResult { return LResult(w) + 100; });
    const TargetHandle mainHandle = mainTarget.handle();
    QThread* const mainThread = QThread::currentThread();
    Worker worker([&](std::uint32_t, WParam w, LParam, Payload&) -> LResult {
        // Sends back while the main thread waits in its own send to us.
        return MessageTarget::sendTo(mainHandle, kOther, w) + 1;
    });
    // The worker passes 5 on to the main target, which returns 105, and adds 1. For that this
    // thread has to serve incoming sends while it waits for its own.
    EXPECT_EQ(worker.target().send(kMsg, 5), 106);
    const auto got = mainTarget.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].thread, mainThread);
}

TEST(MessageTarget, DeadHandlesNameNothing)
{
    std::atomic<int> destroyed{0};
    // Declared outside the block so that the handle survives its target.
    TargetHandle handle;
    {
        RecordingTarget a;
        RecordingTarget b;
        EXPECT_NE(a.handle(), 0u);
        // Handles grow with each new target, which is why an old one cannot come to name a later
        // target.
        EXPECT_GT(b.handle(), a.handle());
        handle = b.handle();
        EXPECT_TRUE(MessageTarget::postTo(handle, kMsg));
    }
    EXPECT_FALSE(MessageTarget::postTo(handle, kMsg, 0, 0, counted(destroyed)));
    EXPECT_EQ(MessageTarget::sendTo(handle, kMsg, 0, 0, counted(destroyed)), 0);
    EXPECT_FALSE(MessageTarget::postTo(0, kMsg));
    // Both refused calls took their payload and freed it, so the caller has nothing left to clean
    // up.
    EXPECT_EQ(destroyed.load(), 2);
    // A new target never reuses a dead one's handle.
    RecordingTarget c;
    EXPECT_GT(c.handle(), handle);
}

TEST(MessageTarget, PostToRacingWithTargetDeathIsSafe)
{
    // Posters hammer a handle while its worker ends; every payload is freed exactly once.
    std::atomic<int> destroyed{0};
    std::atomic<int> accepted{0};
    auto worker = std::make_unique<MessageThread>([] { return std::make_unique<RecordingTarget>(); });
    worker->startAndWait();
    const TargetHandle handle = worker->handle();
    std::atomic<bool> go{true};
    // How many posts are accepted depends on timing, so the check is on frees alone: 2 posters
    // with 2000 payloads each make 4000, accepted or not.
    constexpr int kPerPoster = 2000;
    std::vector<std::thread> posters;
    for (int p = 0; p < 2; ++p) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPerPoster; ++i)
                accepted += MessageTarget::postTo(handle, kMsg, 0, 0, counted(destroyed));
        });
    }
    // Stopped and destroyed while the posters may still be running, so that posts can meet the
    // target in each stage of its end.
    EXPECT_TRUE(worker->stop(10000));
    worker.reset();
    for (auto& t : posters)
        t.join();
    EXPECT_EQ(destroyed.load(), 2 * kPerPoster);
    EXPECT_FALSE(MessageTarget::postTo(handle, kMsg));
}

TEST(MessageTarget, QuitEndsTheApplicationLoopWithCode)
{
    RecordingTarget target;
    target.post(kMsg);
    // The first parameter of the quit becomes the return value of exec. Both messages are queued
    // before the loop starts, and their order decides that the first is still delivered.
    target.post(WM_QUIT, 7);
    EXPECT_EQ(QCoreApplication::exec(), 7);
    // Delivered before the quit; the quit itself never reaches the handler.
    const auto got = target.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, kMsg);
}

TEST(MessageTarget, TimerDeliversItsId)
{
    RecordingTarget target;
    target.setTimer(42, 5);
    target.setTimer(43, 5);
    EXPECT_TRUE(target.hasTimer(42));
    // Both timers share one interval, so the id in wParam is what tells their ticks apart.
    ASSERT_TRUE(testsupport::waitFor([&] { return target.count(WM_TIMER) >= 6; }));
    std::size_t ids42 = 0;
    for (const auto& r : target.received()) {
        ASSERT_EQ(r.message, WM_TIMER);
        ASSERT_TRUE(r.wParam == 42 || r.wParam == 43);
        ids42 += r.wParam == 42;
    }
    EXPECT_GT(ids42, 0u);
}

TEST(MessageTarget, SettingARunningTimerRestartsIt)
{
    RecordingTarget target;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // A minute is too long to fire within the test, so the ticks awaited below must come from the
    // second setting.
    target.setTimer(1, 60000);
    target.setTimer(1, 10);
    // One timer, with the new interval.
    const auto timers = dispatcher->registeredTimers(&target);
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0].interval, 10);
    ASSERT_TRUE(testsupport::waitFor([&] { return target.count(WM_TIMER) >= 3; }));

    // A timer set again before it fires never fires at its first interval.
    target.setTimer(2, 10);
    target.setTimer(2, 60000);
    // Serves as a measure of time: after five of its ticks, timer 2 would have fired if its first
    // 10 ms interval were still in force.
    target.setTimer(3, 10);
    // Timer 1 is still running and adds messages of its own, so the count below looks at new
    // entries and at id 3 alone.
    const std::size_t before = target.received().size();
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::size_t threes = 0;
        const auto got = target.received();
        for (std::size_t i = before; i < got.size(); ++i)
            threes += got[i].wParam == 3;
        return threes >= 5;
    }));
    for (const auto& r : target.received())
        EXPECT_NE(r.wParam, 2u);
}

TEST(MessageTarget, KilledTimerStopsFiring)
{
    std::size_t killedAt = 0;
    // Declared before it is created, because the hook captures this variable and kills the timer
    // through it.
    std::unique_ptr<RecordingTarget> target;
    target = std::make_unique<RecordingTarget>([&](std::uint32_t, WParam id, LParam, Payload&) -> LResult {
        // Killing from its own tick, as handlers often do.
        if (id == 5 && killedAt == 0) {
            target->killTimer(5);
            killedAt = 1;
        }
        return 0;
    });
    target->setTimer(5, 5);
    target->setTimer(6, 5);
    // At most one of the 20 ticks may belong to timer 5, so timer 6 keeps running long enough for
    // a second tick of 5 to show.
    ASSERT_TRUE(testsupport::waitFor([&] { return target->count(WM_TIMER) >= 20; }));
    EXPECT_FALSE(target->hasTimer(5));
    EXPECT_TRUE(target->hasTimer(6));
    std::size_t fives = 0;
    for (const auto& r : target->received())
        fives += r.wParam == 5;
    EXPECT_EQ(fives, 1u);
    target->killTimer(6);
    target->killTimer(6); // unknown ids are ignored
    // Asks Qt itself, so a timer that the target had merely forgotten would still be found.
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(target.get()).isEmpty());
}
