/*
 * Exercises a queue that hands items from pushing threads to taking threads, where take waits up
 * to a given time and returns an empty optional if nothing came. The tests go from order on a
 * single thread, through timeouts and one wake-up, to many producers and many sleeping takers.
 */
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(WorkQueue, TakesInArrivalOrder)
{
    // unique_ptr cannot be copied, so this also requires the queue to move items in and out.
    WorkQueue<std::unique_ptr<int>> queue;
    for (int i = 0; i < 5; ++i)
        queue.push(std::make_unique<int>(i));
    EXPECT_EQ(queue.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        auto item = queue.take(0ms);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(**item, i);
    }
    EXPECT_EQ(queue.size(), 0u);
}

TEST(WorkQueue, TakeTimesOutWhenEmpty)
{
    WorkQueue<int> queue;
    EXPECT_FALSE(queue.take(0ms).has_value());
    EXPECT_FALSE(queue.take(20ms).has_value());
}

TEST(WorkQueue, WaitingTakeWakesForAnItemFromAnotherThread)
{
    WorkQueue<int> queue;
    // The push may land before take is called or while it waits; both must give 7.
    std::thread producer([&] { queue.push(7); });
    auto item = queue.take(10s);
    // Joined before the assertion, which returns from the test on failure: destroying a thread
    // that is still joinable ends the program.
    producer.join();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, 7);
}

TEST(WorkQueue, ManyProducersLoseNothingAndKeepEachOnesOrder)
{
    WorkQueue<std::pair<int, int>> queue;
    constexpr int kProducers = 4;
    constexpr int kItems = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kItems; ++i)
                queue.push({p, i});
        });
    // next[p] is the number expected next from producer p. Once producer 2 has delivered 0 and 1,
    // next[2] is 2, so a lost, repeated or reordered item shows up as a mismatch, however the
    // producers interleave.
    std::vector<int> next(kProducers, 0);
    for (int n = 0; n < kProducers * kItems; ++n) {
        auto item = queue.take(10s);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->second, next[item->first]++);
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(queue.size(), 0u);
}

// Takers that went to sleep (past their short look-again) are each woken by an item of their own:
// a push must not count on a taker that is still looking.
TEST(WorkQueue, EverySleepingTakerIsWokenByItsOwnItem)
{
    for (int round = 0; round < 50; ++round) {
        WorkQueue<int> queue;
        constexpr int kTakers = 3;
        std::atomic<int> taken{0};
        std::vector<std::thread> takers;
        for (int t = 0; t < kTakers; ++t)
            takers.emplace_back([&] {
                // A take that times out gives an empty optional and is not counted.
                if (queue.take(10s))
                    ++taken;
            });
        // The pushes race with takers that still look again and takers already asleep.
        if (round % 2)
            std::this_thread::yield();
        // One item per taker, so all three can succeed only if none of them takes twice or is left
        // without.
        for (int i = 0; i < kTakers; ++i)
            queue.push(i);
        for (auto& t : takers)
            t.join();
        EXPECT_EQ(taken.load(), kTakers) << "round " << round;
    }
}
