#pragma once
// A thread-safe FIFO of work items with a timed take; stands for an I/O completion port used as
// a work queue. Any thread may push and take.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

template <class T> class WorkQueue
{
public:
    void push(T item)
    {
        bool wake;
        {
            std::lock_guard lock(m_lock);
            m_items.push_back(std::move(item));
            wake = m_sleepers > 0;
        }
        // A taker that is still spinning finds the item without a system call.
        if (wake)
            m_ready.notify_one();
    }

    // The oldest item, or nothing when none arrived within the timeout (workers use the
    // time-out to look at their quit flag).
    std::optional<T> take(std::chrono::milliseconds timeout)
    {
        // Messages come in bursts: look again for a short while before sleeping, so that the
        // next item of a burst costs neither side a wake-up.
        for (int spin = 0; spin < kSpins && timeout.count() > 0; ++spin) {
            {
                std::lock_guard lock(m_lock);
                if (!m_items.empty()) {
                    T item = std::move(m_items.front());
                    m_items.pop_front();
                    return item;
                }
            }
            std::this_thread::yield();
        }
        std::unique_lock lock(m_lock);
        ++m_sleepers;
        const bool ready = m_ready.wait_for(lock, timeout, [this] { return !m_items.empty(); });
        --m_sleepers;
        if (!ready)
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_lock);
        return m_items.size();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    static constexpr int kSpins = 64;
    std::deque<T> m_items; // guarded by m_lock
    int m_sleepers = 0;    // guarded by m_lock
};

} // namespace platform
