#pragma once
// A thread-safe FIFO of work items with a timed take; stands for an I/O completion port used as
// a work queue. Any thread may push and take.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace platform {

template <class T> class WorkQueue
{
public:
    void push(T item)
    {
        {
            std::lock_guard lock(m_lock);
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
    }

    // The oldest item, or nothing when none arrived within the timeout (workers use the
    // time-out to look at their quit flag).
    std::optional<T> take(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        if (!m_ready.wait_for(lock, timeout, [this] { return !m_items.empty(); }))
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
    std::deque<T> m_items; // guarded by m_lock
};

} // namespace platform
