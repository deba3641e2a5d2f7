/*
 * Takes received messages from one queue on two workers, passes each payload to the handler for
 * its type and then tells the components. Some types also ask for a view refresh: QueueMessage
 * files a note under a key, the first note of a period sets a deadline, the timer thread turns the
 * expired deadline into a queue item, and a worker posts UM_DATA_CHANGED to the hosts. Stop ends
 * the three threads through flags, wake-ups and a shared count of running threads.
 */
#include "protocol/Dispatcher.h"

#include "foundation/RuntimeLog.h"
#include "protocol/MessageTypes.h"

#include <QtEndian>

#include <algorithm>
#include <exception>

namespace protocol {

namespace {

// Both workers draw from one queue, so messages are taken in order but may finish out of order,
// and two handlers can run at once.
constexpr int kWorkerCount = 2;
constexpr int kThreadCount = kWorkerCount + 1; // and the timer thread

struct RefreshRule
{
    std::uint8_t key;
    int delayMs;
};

// The refresh a received type asks for; key 0 for none.
RefreshRule refreshRuleOf(std::uint8_t type, const DispatchTimings& t)
{
    switch (type) {
    case MSG_SNAPSHOT:
    case MSG_TICKS:
    case MSG_MONEYFLOW_MINUTES:
    case MSG_MONEYFLOW_LATEST:
        return {kRefreshTicks, t.ticksRefreshMs};
    case MSG_SECURITY_LIST:
        return {kRefreshSecurityList, t.securityListRefreshMs};
    case MSG_QUOTES:
    case MSG_FINANCE:
    case MSG_ABNORMAL:
        return {kRefreshQuotes, t.quotesRefreshMs};
    default:
        return {0, 0};
    }
}

} // namespace

CMessageDispatcher::CMessageDispatcher(const ProtocolTargets& targets, const HandlerTable& handlers,
                                       const ComponentEvents& components, DispatchTimings timings)
    : m_targets(targets), m_handlers(handlers), m_components(components), m_timings(timings)
{
}

CMessageDispatcher::~CMessageDispatcher()
{
    if (!Stop()) {
        // A handler that never returns: the worker uses this object, so waiting on is the lesser evil.
        platform::ThreadWaitScope scope;
        for (auto& thread : m_threads)
            thread.join();
    }
}

void CMessageDispatcher::Start()
{
    if (m_running)
        return;
    m_quit.store(false);
    {
        std::lock_guard lock(m_coalesceLock);
        m_notes.clear();
    }
    {
        std::lock_guard lock(m_timerLock);
        m_timers.clear();
        m_timersRunning = true;
    }
    {
        // The count is set before the threads exist, since one that ended early would otherwise
        // decrement a stale value.
        std::lock_guard lock(m_endLock);
        m_threadsRunning = kThreadCount;
    }
    for (int i = 0; i < kWorkerCount; ++i)
        m_threads.emplace_back([this] { workerLoop(); });
    m_threads.emplace_back([this] { timerLoop(); });
    m_running = true;
}

bool CMessageDispatcher::Stop()
{
    if (!m_running)
        return true;
    // Set before the wake items are pushed, so a worker that takes one already sees the flag and
    // leaves.
    m_quit.store(true);
    {
        // Changed under the lock so the timer thread cannot miss the notification between testing
        // the flag and starting to wait.
        std::lock_guard lock(m_timerLock);
        m_timersRunning = false;
    }
    m_timerChanged.notify_all();
    for (int i = 0; i < kWorkerCount; ++i)
        push(WorkItem::Kind::Wake, {});
    bool ended;
    {
        // A handler blocked in a send to this thread is released with 0, so its worker can still
        // reach the end of its loop.
        platform::ThreadWaitScope scope;
        std::unique_lock lock(m_endLock);
        ended = m_threadEnded.wait_for(lock, std::chrono::milliseconds(m_timings.workerStopMs),
                                       [this] { return m_threadsRunning == 0; });
    }
    if (!ended) {
        foundation::Log(
            foundation::LogLevel::Warning,
            QStringLiteral("Message workers did not stop within %1 ms").arg(m_timings.workerStopMs));
        // m_running and m_threads stay as they are, so a later Stop waits again and the destructor
        // still has threads to join.
        return false;
    }
    for (auto& thread : m_threads)
        thread.join(); // each has left its loop
    m_threads.clear();
    // A zero timeout takes what is there without waiting; leftovers must go, or the next Start
    // would dispatch them.
    while (m_queue.take(std::chrono::milliseconds(0))) {
    }
    m_running = false;
    return true;
}

void CMessageDispatcher::threadEnded()
{
    std::lock_guard lock(m_endLock);
    if (--m_threadsRunning == 0)
        m_threadEnded.notify_all();
}

void CMessageDispatcher::push(WorkItem::Kind kind, QByteArray message, std::uint8_t key)
{
    m_queue.push(WorkItem{kind, m_sequence.fetch_add(1, std::memory_order_relaxed), std::move(message), key});
}

void CMessageDispatcher::QueueMessage(QByteArray message)
{
    const auto type = std::uint8_t(message[4]);
    const RefreshRule rule = refreshRuleOf(type, m_timings);
    QByteArray note;
    if (rule.key == kRefreshSecurityList) {
        note = message.first(std::min<qsizetype>(message.size(), kSecurityListNoteSize));
    } else if (rule.key != 0) {
        note = QByteArray(qsizetype(kHeaderSize), '\0');
        qToLittleEndian<std::uint32_t>(std::uint32_t(kHeaderSize), note.data());
        note[4] = char(rule.key);
    }
    // The move empties message, so the note has to be built first; queuing here also puts the
    // message ahead of its refresh.
    push(WorkItem::Kind::Message, std::move(message));
    if (rule.key != 0)
        ScheduleRefresh(std::move(note), rule.delayMs);
}

void CMessageDispatcher::ScheduleRefresh(QByteArray note, int delayMs)
{
    const auto key = std::uint8_t(note.size() > 4 ? note[4] : 0);
    bool first;
    {
        std::lock_guard lock(m_coalesceLock);
        auto& notes = m_notes[key];
        // Only the first note of a period sets the deadline; later ones do not push it back. With
        // a delay of 100 ms, notes at 0, 40 and 90 ms give one refresh at about 100 ms.
        first = notes.empty();
        notes.push_back(std::move(note));
    }
    if (!first)
        return;
    {
        std::lock_guard lock(m_timerLock);
        if (m_timersRunning) {
            m_timers[key] = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            m_timerChanged.notify_all();
            return;
        }
    }
    // No timer thread: nothing would ever end this period.
    std::lock_guard lock(m_coalesceLock);
    m_notes[key].clear();
}

void CMessageDispatcher::timerLoop()
{
    std::unique_lock lock(m_timerLock);
    while (m_timersRunning) {
        if (m_timers.empty()) {
            m_timerChanged.wait(lock);
            continue;
        }
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
        if (std::chrono::steady_clock::now() < next->second) {
            // A notification ends this wait early, so a newly added, nearer deadline is picked on
            // the next pass.
            m_timerChanged.wait_until(lock, next->second);
            continue;
        }
        const std::uint8_t key = next->first;
        m_timers.erase(next);
        lock.unlock();
        pushRefresh(key);
        lock.lock();
    }
    lock.unlock();
    threadEnded();
}

void CMessageDispatcher::pushRefresh(std::uint8_t key)
{
    push(WorkItem::Kind::Refresh, {}, key);
}

void CMessageDispatcher::workerLoop()
{
    const std::chrono::milliseconds wait(m_timings.workerWaitMs);
    while (!m_quit.load()) {
        std::optional<WorkItem> item = m_queue.take(wait);
        if (!item || m_quit.load())
            continue;
        // An exception leaving a thread function would terminate the process, so it is logged here
        // and the worker goes on.
        try {
            if (item->kind == WorkItem::Kind::Message)
                DispatchServerMessage(item->message);
            else if (item->kind == WorkItem::Kind::Refresh)
                runRefresh(item->key);
        } catch (const std::exception& e) {
            foundation::Log(
                foundation::LogLevel::Error,
                QStringLiteral("Message handler failed: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            foundation::Log(foundation::LogLevel::Error, QStringLiteral("Message handler failed"));
        }
    }
    threadEnded();
}

void CMessageDispatcher::DispatchServerMessage(const QByteArray& message)
{
    // Byte 4 is the type and byte 5 the flags; the slice needs a message of at least kHeaderSize
    // bytes.
    const auto type = std::uint8_t(message[4]);
    const auto flags = std::uint8_t(message[5]);
    const QByteArrayView payload = QByteArrayView(message).sliced(qsizetype(kHeaderSize));
    // The exchange lets just one worker post UM_ALIVE while the mark is set; a failed post clears
    // it so the next flagged message tries again.
    if (flags == 1 && !m_alivePending.exchange(true, std::memory_order_acq_rel)) {
        const platform::TargetHandle alive = m_aliveTarget.load();
        if (alive == 0 || !platform::MessageTarget::postTo(alive, UM_ALIVE))
            m_alivePending.store(false, std::memory_order_release);
    }
    if (const MessageHandler* handler = m_handlers.Find(type))
        (*handler)(payload);
    m_components.Broadcast(type);
    m_dispatched.fetch_add(1, std::memory_order_acq_rel);
}

void CMessageDispatcher::runRefresh(std::uint8_t key)
{
    {
        // The next note starts a new period.
        std::vector<QByteArray> taken;
        // Declared after taken, the lock is released first, so the old notes are freed outside it.
        // Emptying the list before the posts lets data arriving meanwhile schedule another
        // refresh.
        std::lock_guard lock(m_coalesceLock);
        taken.swap(m_notes[key]);
    }
    switch (key) {
    case kRefreshTicks:
        m_targets.post(ProtocolTargets::QuotationHost, UM_DATA_CHANGED, kDataChangedTicks, 0);
        m_targets.post(ProtocolTargets::GroupViewHost, UM_DATA_CHANGED, kDataChangedTicks, 0);
        break;
    case kRefreshSecurityList:
        m_targets.post(ProtocolTargets::StockListHost, UM_DATA_CHANGED, kDataChangedSecurityList, 0);
        break;
    case kRefreshQuotes:
        m_targets.post(ProtocolTargets::StockListHost, UM_DATA_CHANGED, kDataChangedQuotes, 0);
        break;
    default:
        break;
    }
}

} // namespace protocol
