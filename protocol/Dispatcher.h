#pragma once
// CMessageDispatcher: the work queue between the socket thread and the message handlers, its two
// dispatch workers, the timer thread of the coalesced view notifications and the coalescing
// map. Owned by the connection; Start/Stop on the socket thread, QueueMessage on the socket
// thread, ScheduleRefresh from any thread.

#include "platform/MessageTarget.h"
#include "platform/WorkQueue.h"
#include "protocol/ComponentEvents.h"
#include "protocol/Framing.h"
#include "protocol/HandlerTable.h"
#include "protocol/Targets.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace protocol {

struct DispatchTimings
{
    int workerWaitMs = 500;          // a worker's wait for an item before it looks for quit
    int workerStopMs = 2000;         // how long stopping waits for the workers and the timer thread
    int ticksRefreshMs = 400;        // key 20: snapshots, ticks, money flow
    int securityListRefreshMs = 300; // key 21
    int quotesRefreshMs = 200;       // key 22: quotes, finance, abnormal events
};

// Notification keys of the coalesced refreshes.
constexpr std::uint8_t kRefreshTicks = 20;
constexpr std::uint8_t kRefreshSecurityList = 21;
constexpr std::uint8_t kRefreshQuotes = 22;

// wParam values of UM_DATA_CHANGED posted when a refresh fires.
constexpr platform::WParam kDataChangedTicks = 0;        // quotation and group-view hosts (key 20)
constexpr platform::WParam kDataChangedSecurityList = 0; // stock-list host (key 21)
constexpr platform::WParam kDataChangedQuotes = 1;       // stock-list host (key 22)
// A key-21 note carries the start of the message, at most this long.
constexpr std::size_t kSecurityListNoteSize = 56;

class CMessageDispatcher final : public MessageSink
{
public:
    CMessageDispatcher(const ProtocolTargets& targets, const HandlerTable& handlers,
                       const ComponentEvents& components, DispatchTimings timings = {});
    ~CMessageDispatcher() override; // stops

    // Starts the workers and the timer thread (again after a Stop).
    void Start();
    // Quits the workers and the timer thread and waits up to workerStopMs for them. Items still
    // queued are dropped. True when all ended in time.
    bool Stop();
    bool running() const { return m_running; }

    // Where a message with flags 1 posts UM_ALIVE (the connection's notification window).
    void setAliveTarget(platform::TargetHandle target) { m_aliveTarget.store(target); }
    // The alive target calls this as it takes UM_ALIVE (before it reads the clock): a burst of
    // messages keeps one UM_ALIVE in flight instead of one each.
    void aliveTaken() { m_alivePending.store(false, std::memory_order_release); }

    // A checked message: queued for a worker, and noted for the view refresh of its type.
    void QueueMessage(QByteArray message) override;
    // Notes a refresh of the note's key (its type byte); the first note of a period asks the
    // timer thread for a timer of delayMs.
    void ScheduleRefresh(QByteArray note, int delayMs);
    // On a worker: drops the header, signals life, runs the type's handler and tells the
    // components. REQUIRES: message holds at least a header.
    void DispatchServerMessage(const QByteArray& message);

    // Messages dispatched so far (tests, benchmarks).
    std::uint64_t dispatched() const { return m_dispatched.load(std::memory_order_acquire); }
    std::size_t queued() const { return m_queue.size(); }

private:
    struct WorkItem
    {
        enum class Kind
        {
            Message,
            Refresh,
            Wake
        } kind;
        std::uint64_t sequence;
        QByteArray message;
        std::uint8_t key = 0;
    };
    void workerLoop();
    void timerLoop();
    void threadEnded();
    void runRefresh(std::uint8_t key);
    void pushRefresh(std::uint8_t key);
    void push(WorkItem::Kind kind, QByteArray message, std::uint8_t key = 0);

    const ProtocolTargets& m_targets;
    const HandlerTable& m_handlers;
    const ComponentEvents& m_components;
    const DispatchTimings m_timings;

    platform::WorkQueue<WorkItem> m_queue;
    std::atomic<std::uint64_t> m_sequence{0};
    std::atomic<std::uint64_t> m_dispatched{0};
    std::atomic<bool> m_quit{false};
    bool m_running = false;             // Start/Stop thread only
    std::vector<std::thread> m_threads; // the two workers and the timer thread
    std::mutex m_endLock;
    std::condition_variable m_threadEnded;
    int m_threadsRunning = 0; // guarded by m_endLock

    // The timer thread: one one-shot timer per key; setting a key's timer again restarts it.
    using TimePoint = std::chrono::steady_clock::time_point;
    std::mutex m_timerLock;
    std::condition_variable m_timerChanged;
    std::map<std::uint8_t, TimePoint> m_timers; // guarded by m_timerLock
    bool m_timersRunning = false;               // guarded by m_timerLock

    std::atomic<platform::TargetHandle> m_aliveTarget{0};
    std::atomic<bool> m_alivePending{false};

    std::mutex m_coalesceLock;
    std::map<std::uint8_t, std::vector<QByteArray>> m_notes; // guarded by m_coalesceLock
};

} // namespace protocol
