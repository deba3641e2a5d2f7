/*
 * Stores queued jobs on one thread, grouping neighbours of the same connection into a transaction.
 * Submit fills the queue, run takes a group off and stores it with the lock released, and Flush
 * waits until the queue is empty and the writer idle. They share one condition variable but wait
 * for different things, hence notify_all.
 */
#include "download/HistoryWriter.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace download {

// m_thread is declared last, so the members run uses are built before the thread starts.
HistoryWriter::HistoryWriter(std::size_t maxQueuedRows, int gatherMs)
    : m_maxQueuedRows(maxQueuedRows), m_gatherMs(gatherMs), m_thread([this] { run(); })
{
}

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void HistoryWriter::Submit(Job job)
{
    std::unique_lock lock(m_lock);
    // An empty queue admits a job of any size; otherwise one above the limit would wait forever.
    m_changed.wait(lock, [&] { return m_jobs.empty() || m_queuedRows + job.rows <= m_maxQueuedRows; });
    m_queuedRows += job.rows;
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_all();
}

void HistoryWriter::Flush()
{
    std::unique_lock lock(m_lock);
    // A count, not a flag, so one Flush returning does not hide another still waiting.
    ++m_flushing;
    lock.unlock();
    m_changed.notify_all(); // the writer stops gathering
    lock.lock();
    // The queue is emptied before its jobs are stored, so m_busy must be checked too.
    m_changed.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    --m_flushing;
}

std::uint64_t HistoryWriter::jobsDone() const
{
    std::lock_guard lock(m_lock);
    return m_done;
}

std::uint64_t HistoryWriter::transactions() const
{
    std::lock_guard lock(m_lock);
    return m_transactions;
}

double HistoryWriter::busySeconds() const
{
    std::lock_guard lock(m_lock);
    return m_busySeconds;
}

void HistoryWriter::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // quit with nothing left to store
        if (m_gatherMs > 0)
            m_changed.wait_for(lock, std::chrono::milliseconds(m_gatherMs), [this] {
                // With a limit of 1000 rows the threshold is 1000, since ordinary jobs could never
                // bring that queue to 16384.
                return m_quit || m_flushing > 0 || m_queuedRows >= std::min(kGatherRows, m_maxQueuedRows) ||
                       m_jobs.size() >= kMaxItemsPerTransaction;
            });
        // The first job and those of the same connection queued right behind it.
        std::vector<Job> group;
        // Stopping at another connection keeps the queue order: jobs for A, A, B, A make three
        // groups.
        do {
            m_queuedRows -= m_jobs.front().rows;
            group.push_back(std::move(m_jobs.front()));
            m_jobs.pop_front();
        } while (!m_jobs.empty() && m_jobs.front().db == group.front().db &&
                 group.size() < kMaxItemsPerTransaction);
        m_busy = true;
        lock.unlock();
        m_changed.notify_all(); // room for a waiting Submit
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner scope ends the batch before m_busy is cleared, so Flush cannot return
            // while it is open.
            database::StockDatabase::Batch batch(*group.front().db);
            for (Job& job : group)
                job.store();
        }
        lock.lock();
        m_busy = false;
        m_done += group.size();
        ++m_transactions;
        m_busySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_changed.notify_all();
    }
}

} // namespace download
