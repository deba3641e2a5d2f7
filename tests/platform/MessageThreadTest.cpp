/*
 * Runs a thread that calls a factory to make its message target, serves that target's messages and
 * destroys it before the thread ends. Each test starts the thread with startAndWait, reaches the
 * target through the thread or directly through its handle, and ends it by stop, by WM_QUIT or by
 * destruction. Hooks and factories run on the worker, so they report through atomics that are
 * declared before the thread object and therefore outlive it.
 */
#include "platform/MessageThread.h"
#include "tests/platform/RecordingTarget.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace platform;
using platformtest::RecordingTarget;

namespace {

constexpr std::uint32_t kMsg = 15011;

} // namespace

TEST(MessageThread, TargetIsMadeAndDestroyedOnItsThread)
{
    std::atomic<QThread*> madeOn{nullptr};
    std::atomic<QThread*> destroyedOn{nullptr};
    std::atomic<int> handled{0};
    MessageThread thread(
        [&] {
            madeOn = QThread::currentThread();
            return std::make_unique<RecordingTarget>(
                [&](std::uint32_t, WParam, LParam, Payload&) -> LResult { return ++handled; }, &destroyedOn);
        },
        QStringLiteral("worker"));
    thread.startAndWait();
    // Readable right after the start, because startAndWait returns only once the factory has run
    // on the new thread.
    EXPECT_EQ(madeOn.load(), &thread);
    ASSERT_NE(thread.target(), nullptr);
    EXPECT_EQ(thread.target()->thread(), &thread);
    EXPECT_EQ(thread.handle(), thread.target()->handle());
    EXPECT_EQ(thread.objectName(), QStringLiteral("worker"));

    // What was posted before the stop is handled before the loop ends.
    for (int i = 0; i < 50; ++i)
        thread.post(kMsg, WParam(i));
    EXPECT_TRUE(thread.stop(10000));
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(handled.load(), 50);
    EXPECT_EQ(destroyedOn.load(), &thread);
    EXPECT_EQ(thread.handle(), 0u);
    EXPECT_FALSE(thread.post(kMsg));
    // The hook returns the new count, so a send that still reached it would give 51 rather than 0.
    EXPECT_EQ(thread.send(kMsg), 0);
    EXPECT_TRUE(thread.stop(100)); // stopping a stopped thread is harmless
}

TEST(MessageThread, PostedQuitEndsTheThread)
{
    std::atomic<QThread*> destroyedOn{nullptr};
    MessageThread thread(
        [&] { return std::make_unique<RecordingTarget>(RecordingTarget::Hook{}, &destroyedOn); });
    thread.startAndWait();
    // The quit goes straight to the target's handle, so the thread has to end without stop being
    // called.
    ASSERT_TRUE(MessageTarget::postTo(thread.handle(), WM_QUIT, 3));
    ASSERT_TRUE(thread.wait(QDeadlineTimer(10000)));
    EXPECT_EQ(destroyedOn.load(), &thread);
}

TEST(MessageThread, SentQuitEndsTheThread)
{
    MessageThread thread([] { return std::make_unique<RecordingTarget>(); });
    thread.startAndWait();
    // A target without a hook also answers 0, so it is the wait below that shows the loop really
    // ended.
    EXPECT_EQ(thread.send(WM_QUIT), 0);
    ASSERT_TRUE(thread.wait(QDeadlineTimer(10000)));
}

TEST(MessageThread, StopReleasesAWorkerSendingToTheStoppingThread)
{
    // The main thread stops a worker that is blocked in a send to a main-thread target.
    RecordingTarget mainTarget([](std::uint32_t, WParam, LParam, Payload&) -> LResult { return 1; });
    const TargetHandle mainHandle = mainTarget.handle();
    // Three outcomes stay apart: -1 means the send never returned, 1 is the answer of the main
    // target's hook, and 0 means the send was released without an answer.
    std::atomic<int> sendResult{-1};
    MessageThread worker([&] {
        return std::make_unique<RecordingTarget>([&](std::uint32_t, WParam, LParam, Payload&) -> LResult {
            sendResult = int(MessageTarget::sendTo(mainHandle, kMsg));
            return 0;
        });
    });
    worker.startAndWait();
    worker.post(kMsg);
    // Without running events here, so the send stays waiting.
    QDeadlineTimer deadline(10000);
    // The stop must come after the send has begun to wait. Stopping earlier could end the worker
    // before it ever blocked, and the case would go untested.
    while (sendsWaitingFor(QThread::currentThread()) == 0 && !deadline.hasExpired())
        std::this_thread::yield();
    ASSERT_EQ(sendsWaitingFor(QThread::currentThread()), 1u);

    EXPECT_TRUE(worker.stop(10000));
    EXPECT_EQ(sendResult.load(), 0);
    // Events run only now, after the release. A count of 0 shows that the abandoned send does not
    // reach the main target late.
    QCoreApplication::processEvents();
    EXPECT_EQ(mainTarget.count(), 0u);
}

TEST(MessageThread, StopTimesOutOnAStuckHandlerAndDestructorWaits)
{
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    // Held by pointer so that the destructor can run at a chosen point, while the two flags used
    // by the handler still exist.
    auto thread = std::make_unique<MessageThread>([&] {
        return std::make_unique<RecordingTarget>([&](std::uint32_t, WParam, LParam, Payload&) -> LResult {
            entered = true;
            while (!release)
                std::this_thread::yield();
            return 0;
        });
    });
    thread->startAndWait();
    thread->post(kMsg);
    ASSERT_TRUE(testsupport::waitFor([&] { return entered.load(); }));
    // The handler spins until release is set, so 20 ms cannot be enough and the thread is still
    // running afterwards.
    EXPECT_FALSE(thread->stop(20));
    EXPECT_TRUE(thread->isRunning());
    // Still stopping: sends are refused while it winds down.
    EXPECT_EQ(thread->send(kMsg), 0);
    // Must precede the reset: the destructor waits for a handler that leaves its loop only on this
    // flag.
    release = true;
    thread.reset(); // waits for the end instead of aborting
}

TEST(MessageThread, FactoryMakingNoTargetStillStops)
{
    // With a null target there is no handle, so post has nowhere to go and returns false, yet the
    // loop must still start and stop.
    MessageThread thread([] { return std::unique_ptr<MessageTarget>(); });
    thread.startAndWait();
    EXPECT_EQ(thread.handle(), 0u);
    EXPECT_FALSE(thread.post(kMsg));
    EXPECT_TRUE(thread.stop(10000));
}

TEST(MessageThread, CanBeStartedAgainAfterStop)
{
    MessageThread thread(
        [] { return std::make_unique<RecordingTarget>([](auto&&...) -> LResult { return 8; }); });
    thread.startAndWait();
    const TargetHandle first = thread.handle();
    EXPECT_TRUE(thread.stop(10000));
    thread.startAndWait();
    // The second start runs the factory again, so a new target with a new handle answers the send
    // below.
    EXPECT_NE(thread.handle(), first);
    EXPECT_EQ(thread.send(kMsg), 8);
}

TEST(MessageThread, DestructorStopsARunningThread)
{
    std::atomic<QThread*> destroyedOn{nullptr};
    QThread* raw = nullptr;
    {
        MessageThread thread(
            [&] { return std::make_unique<RecordingTarget>(RecordingTarget::Hook{}, &destroyedOn); });
        thread.startAndWait();
        // Kept only as an address to compare with. The thread is gone by the time it is read, so
        // it must not be dereferenced.
        raw = &thread;
    }
    EXPECT_EQ(destroyedOn.load(), raw);
}
