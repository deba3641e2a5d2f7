#include "platform/MessageTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Handle -> live target. Held while posting to a target found by handle, so the target cannot
// be destroyed between the look-up and the post.
struct Registry
{
    std::mutex lock;
    std::unordered_map<TargetHandle, MessageTarget*> targets; // guarded by lock
    std::atomic<TargetHandle> next{1};
};

Registry& registry()
{
    static auto* r = new Registry; // never destroyed: targets may outlive static destruction
    return *r;
}

struct ThreadState;

// One send crossing threads. Owned jointly by the sender and the event that carries it; the
// target thread's handler or the target thread itself (while it waits in a send of its own)
// runs it, whichever comes first.
struct SendRecord
{
    enum class State
    {
        Waiting,
        Running,
        Done,
        Cancelled
    };

    MessageTarget* target = nullptr;
    std::uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    Payload payload;
    std::shared_ptr<ThreadState> sender;
    std::shared_ptr<ThreadState> receiver;
    State state = State::Waiting; // guarded by sendState().lock
    LResult result = 0;           // guarded by sendState().lock
};

// What other threads need to know about one thread: whether it refuses sends and which sends
// wait for it. An idle state equals a fresh one, so idle states are dropped from the map.
struct ThreadState
{
    QThread* thread = nullptr;
    int waitDepth = 0;     // live ThreadWaitScopes
    bool stopping = false; // a MessageThread being stopped
    int sending = 0;       // nested sends this thread waits in
    std::deque<std::shared_ptr<SendRecord>> incoming;
    std::condition_variable wake; // a send of ours ended, or one for us arrived

    bool refusing() const { return waitDepth > 0 || stopping; }
    bool idle() const { return !refusing() && sending == 0 && incoming.empty(); }
};

struct SendState
{
    std::mutex lock;
    std::unordered_map<QThread*, std::shared_ptr<ThreadState>> threads; // guarded by lock
};

SendState& sendState()
{
    static auto* s = new SendState;
    return *s;
}

// REQUIRES: sendState().lock is held.
std::shared_ptr<ThreadState> stateOf(QThread* thread)
{
    auto& slot = sendState().threads[thread];
    if (!slot) {
        slot = std::make_shared<ThreadState>();
        slot->thread = thread;
    }
    return slot;
}

// REQUIRES: sendState().lock is held.
void dropIfIdle(const std::shared_ptr<ThreadState>& state)
{
    if (!state->idle())
        return;
    auto& threads = sendState().threads;
    auto it = threads.find(state->thread);
    if (it != threads.end() && it->second == state)
        threads.erase(it);
}

// REQUIRES: sendState().lock is held.
void finish(SendRecord& record, SendRecord::State state, LResult result)
{
    record.state = state;
    record.result = result;
    record.sender->wake.notify_all();
}

// REQUIRES: sendState().lock is held. Returns the payloads of the cancelled sends, to be freed
// once the lock is released (a payload's destructor may use the message layer).
std::vector<Payload> cancelIncoming(const std::shared_ptr<ThreadState>& state)
{
    std::vector<Payload> payloads;
    for (auto& record : state->incoming) {
        finish(*record, SendRecord::State::Cancelled, 0);
        payloads.push_back(std::move(record->payload));
    }
    state->incoming.clear();
    return payloads;
}

// REQUIRES: sendState().lock is held. Takes the record for running; false when it ran or was
// cancelled already.
bool claim(SendRecord& record)
{
    if (record.state != SendRecord::State::Waiting)
        return false;
    record.state = SendRecord::State::Running;
    auto& incoming = record.receiver->incoming;
    incoming.erase(
        std::find_if(incoming.begin(), incoming.end(), [&](const auto& r) { return r.get() == &record; }));
    return true;
}

// Qt's event queue synchronises through code the thread sanitizer does not see; this makes
// the hand-over of an event's fields visible to it (one atomic add per post, one load per event).
std::atomic<unsigned> g_postFence{0};
void releaseToQueue()
{
    g_postFence.fetch_add(1, std::memory_order_release);
}
void acquireFromQueue()
{
    (void)g_postFence.load(std::memory_order_acquire);
}

QEvent::Type postedType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}
QEvent::Type sentType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

struct PostedMessage final : QEvent
{
    PostedMessage(std::uint32_t m, WParam w, LParam l, Payload p)
        : QEvent(postedType()), message(m), wParam(w), lParam(l), payload(std::move(p))
    {
    }
    std::uint32_t message;
    WParam wParam;
    LParam lParam;
    Payload payload;
};

struct SentMessage final : QEvent
{
    explicit SentMessage(std::shared_ptr<SendRecord> r) : QEvent(sentType()), record(std::move(r)) {}
    // Dropped undelivered (the target died): release the sender.
    ~SentMessage() override
    {
        Payload unused;
        std::lock_guard lock(sendState().lock);
        if (claim(*record)) {
            finish(*record, SendRecord::State::Cancelled, 0);
            unused = std::move(record->payload);
        }
    }
    std::shared_ptr<SendRecord> record;
};

bool threadGone(const MessageTarget* target)
{
    const QThread* thread = target->thread();
    return !thread || thread->isFinished();
}

} // namespace

struct MessageTargetAccess
{
    // Runs a claimed record on the target's thread and hands the result to the sender.
    static void run(SendRecord& record)
    {
        const LResult result =
            record.target->dispatch(record.message, record.wParam, record.lParam, record.payload);
        record.payload.reset(); // freed by the receiver, on its thread
        std::lock_guard lock(sendState().lock);
        finish(record, SendRecord::State::Done, result);
    }

    // Posts a send to a target on another thread; the caller keeps the target alive meanwhile.
    // Null when the target's thread refuses sends.
    static std::shared_ptr<SendRecord> begin(MessageTarget* target, std::uint32_t message, WParam wParam,
                                             LParam lParam, Payload& payload)
    {
        if (threadGone(target))
            return nullptr;
        auto record = std::make_shared<SendRecord>();
        {
            std::lock_guard lock(sendState().lock);
            auto receiver = stateOf(target->thread());
            if (receiver->refusing()) {
                dropIfIdle(receiver);
                return nullptr;
            }
            auto sender = stateOf(QThread::currentThread());
            ++sender->sending;
            record->target = target;
            record->message = message;
            record->wParam = wParam;
            record->lParam = lParam;
            record->payload = std::move(payload);
            record->sender = sender;
            record->receiver = receiver;
            receiver->incoming.push_back(record);
            receiver->wake.notify_all(); // it may be waiting in a send of its own
        }
        auto* event = new SentMessage(record);
        releaseToQueue();
        QCoreApplication::postEvent(target, event);
        return record;
    }

    // Waits for the record's end, meanwhile running the sends made to this thread's targets.
    static LResult wait(const std::shared_ptr<SendRecord>& record)
    {
        auto& state = sendState();
        std::unique_lock lock(state.lock);
        const auto self = record->sender;
        for (;;) {
            if (record->state == SendRecord::State::Done || record->state == SendRecord::State::Cancelled)
                break;
            if (!self->incoming.empty()) {
                auto other = self->incoming.front();
                claim(*other);
                lock.unlock();
                run(*other);
                lock.lock();
                continue;
            }
            self->wake.wait(lock);
        }
        --self->sending;
        const LResult result = record->result;
        dropIfIdle(self);
        dropIfIdle(record->receiver);
        return result;
    }
};

MessageTarget::MessageTarget(QObject* parent) : QObject(parent)
{
    auto& r = registry();
    m_handle = r.next.fetch_add(1);
    std::lock_guard lock(r.lock);
    r.targets.emplace(m_handle, this);
}

MessageTarget::~MessageTarget()
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    r.targets.erase(m_handle);
}

bool MessageTarget::post(std::uint32_t message, WParam wParam, LParam lParam, Payload payload)
{
    if (threadGone(this))
        return false;
    auto* event = new PostedMessage(message, wParam, lParam, std::move(payload));
    releaseToQueue();
    QCoreApplication::postEvent(this, event);
    return true;
}

LResult MessageTarget::send(std::uint32_t message, WParam wParam, LParam lParam, Payload payload)
{
    if (thread() == QThread::currentThread())
        return dispatch(message, wParam, lParam, payload);
    auto record = MessageTargetAccess::begin(this, message, wParam, lParam, payload);
    return record ? MessageTargetAccess::wait(record) : 0;
}

bool MessageTarget::postTo(TargetHandle target, std::uint32_t message, WParam wParam, LParam lParam,
                           Payload payload)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    auto it = r.targets.find(target);
    return it != r.targets.end() && it->second->post(message, wParam, lParam, std::move(payload));
}

LResult MessageTarget::sendTo(TargetHandle target, std::uint32_t message, WParam wParam, LParam lParam,
                              Payload payload)
{
    auto& r = registry();
    std::unique_lock lock(r.lock);
    auto it = r.targets.find(target);
    if (it == r.targets.end())
        return 0;
    MessageTarget* t = it->second;
    if (t->thread() == QThread::currentThread()) {
        // A target of this thread cannot die while this thread runs here.
        lock.unlock();
        return t->dispatch(message, wParam, lParam, payload);
    }
    auto record = MessageTargetAccess::begin(t, message, wParam, lParam, payload);
    lock.unlock();
    return record ? MessageTargetAccess::wait(record) : 0;
}

void MessageTarget::setTimer(std::uint32_t id, int intervalMs)
{
    killTimer(id);
    m_timers[id] = startTimer(std::max(intervalMs, 1), Qt::PreciseTimer);
}

void MessageTarget::killTimer(std::uint32_t id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    QObject::killTimer(it->second);
    m_timers.erase(it);
}

bool MessageTarget::hasTimer(std::uint32_t id) const
{
    return m_timers.count(id) != 0;
}

bool MessageTarget::event(QEvent* e)
{
    acquireFromQueue();
    if (e->type() == postedType()) {
        auto* m = static_cast<PostedMessage*>(e);
        dispatch(m->message, m->wParam, m->lParam, m->payload);
        return true;
    }
    if (e->type() == sentType()) {
        auto& record = *static_cast<SentMessage*>(e)->record;
        {
            std::lock_guard lock(sendState().lock);
            if (!claim(record))
                return true;
        }
        MessageTargetAccess::run(record);
        return true;
    }
    return QObject::event(e);
}

void MessageTarget::timerEvent(QTimerEvent* e)
{
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == e->timerId()) {
            Payload none;
            const std::uint32_t ours = id; // the handler may change m_timers
            dispatch(WM_TIMER, ours, 0, none);
            return;
        }
    }
    QObject::timerEvent(e);
}

LResult MessageTarget::dispatch(std::uint32_t message, WParam wParam, LParam lParam, Payload& payload)
{
    if (message == WM_QUIT) {
        const int code = int(wParam);
        QCoreApplication* app = QCoreApplication::instance();
        if (app && thread() == app->thread())
            QCoreApplication::exit(code);
        else
            thread()->exit(code);
        return 0;
    }
    return onMessage(message, wParam, lParam, payload);
}

ThreadWaitScope::ThreadWaitScope() : m_thread(QThread::currentThread())
{
    std::vector<Payload> cancelled;
    std::lock_guard lock(sendState().lock);
    auto state = stateOf(m_thread);
    ++state->waitDepth;
    cancelled = cancelIncoming(state);
}

ThreadWaitScope::~ThreadWaitScope()
{
    std::lock_guard lock(sendState().lock);
    auto state = stateOf(m_thread);
    --state->waitDepth;
    dropIfIdle(state);
}

void setThreadStopping(QThread* thread, bool stopping)
{
    std::vector<Payload> cancelled;
    std::lock_guard lock(sendState().lock);
    auto state = stateOf(thread);
    state->stopping = stopping;
    if (stopping)
        cancelled = cancelIncoming(state);
    dropIfIdle(state);
}

std::size_t sendsWaitingFor(QThread* thread)
{
    std::lock_guard lock(sendState().lock);
    auto& threads = sendState().threads;
    auto it = threads.find(thread);
    return it == threads.end() ? 0 : it->second->incoming.size();
}

} // namespace platform
