#pragma once
// HistoryWriter: the one thread that runs the download tasks' store operations, so that the next
// item's requests go out while the previous item is written. Each job stores one item on its
// task's own connection inside a transaction; jobs of one connection that wait together share
// one transaction (a commit costs milliseconds, an item of a few new days a fraction of that), so
// an item is always stored whole or not at all. Owned by the download manager; Submit and Flush
// from the download thread, counters from any thread.

#include "database/StockDatabase.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace download {

class HistoryWriter
{
public:
    // Runs inside a transaction of db.
    struct Job
    {
        database::StockDatabase* db;
        std::function<void()> store;
        std::size_t rows = 0; // records the job holds: what it weighs in the queue
    };
    // At most this many waiting items go into one transaction.
    static constexpr std::size_t kMaxItemsPerTransaction = 1024;
    static constexpr std::size_t kDefaultMaxQueuedRows = 65536;
    // How long the first waiting item waits for others to share its transaction, unless enough
    // rows are queued or a Flush waits: a commit costs milliseconds, and one per item of a full
    // download took the cores the network half needs. Nothing is acknowledged to the server, so
    // items lost in a crash within that time are simply downloaded again.
    static constexpr int kDefaultGatherMs = 50;
    static constexpr std::size_t kGatherRows = 16384;

    // Jobs of at most maxQueuedRows records in all wait (a bigger one waits alone); Submit blocks
    // beyond that, so a database slower than the network holds back the download instead of
    // filling memory. Bounded by records, not jobs: the small items of an incremental run may pile
    // up while a commit is written and then share the next transaction.
    explicit HistoryWriter(std::size_t maxQueuedRows = kDefaultMaxQueuedRows,
                           int gatherMs = kDefaultGatherMs);
    ~HistoryWriter(); // runs what is queued, then ends
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void Submit(Job job);
    // Returns once every job submitted before the call has finished.
    void Flush();
    std::uint64_t jobsDone() const;
    std::uint64_t transactions() const;
    // Seconds spent storing (diagnostics: whether the database or the network is the slower half).
    double busySeconds() const;

private:
    void run();

    const std::size_t m_maxQueuedRows;
    const int m_gatherMs;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;           // guarded by m_lock
    std::size_t m_queuedRows = 0;     // guarded by m_lock
    bool m_busy = false;              // guarded by m_lock: a job runs
    bool m_quit = false;              // guarded by m_lock
    int m_flushing = 0;               // guarded by m_lock: Flush calls waiting
    std::uint64_t m_done = 0;         // guarded by m_lock
    std::uint64_t m_transactions = 0; // guarded by m_lock
    double m_busySeconds = 0;         // guarded by m_lock
    std::thread m_thread;
};

} // namespace download
