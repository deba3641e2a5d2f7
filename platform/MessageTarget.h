#pragma once
// A receiver of numbered window messages (post and send), living on one thread.
// Owned by whoever creates it; post/send may be called from any thread, timers only from the
// target's own thread.

#include <QObject>

class QThread;

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Message numbers the platform layer itself gives meaning to.
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_TIMER = 0x0113;

// A heap object carried by a posted message; the receiver owns it.
struct PayloadBase
{
    virtual ~PayloadBase() = default;
};
template <class T> struct PayloadOf final : PayloadBase
{
    explicit PayloadOf(T v) : value(std::move(v)) {}
    T value;
};
using Payload = std::unique_ptr<PayloadBase>;

template <class T> Payload makePayload(T value)
{
    return std::make_unique<PayloadOf<T>>(std::move(value));
}
// The payload's value when it holds a T, else nullptr.
template <class T> T* payloadAs(const Payload& p)
{
    auto* box = dynamic_cast<PayloadOf<T>*>(p.get());
    return box ? &box->value : nullptr;
}

// Stands for a window handle: a number that names a live target, or names nothing once the
// target is gone. 0 is never a target.
using TargetHandle = std::uint64_t;

class MessageTarget : public QObject
{
    Q_OBJECT
public:
    explicit MessageTarget(QObject* parent = nullptr);
    ~MessageTarget() override;

    TargetHandle handle() const { return m_handle; }

    // Queues the message for the target's thread. False when the target's thread has ended
    // (never for a live target of a running thread); the payload is then freed.
    bool post(std::uint32_t message, WParam wParam = 0, LParam lParam = 0, Payload payload = {});
    // Runs the handler on the target's thread and returns its result; directly when called on
    // that thread. Returns 0 at once, without running the handler, while the target's thread is
    // stopping or waiting for another thread to end (see ThreadWaitScope); a send already
    // waiting when that starts is released with 0 and its handler never runs. A send from the
    // target's own thread always runs. While a thread waits in a send it still handles the
    // sends made to its own targets, so two threads sending to each other do not deadlock.
    // The payload belongs to the handler; it is freed when the handler does not run.
    LResult send(std::uint32_t message, WParam wParam = 0, LParam lParam = 0, Payload payload = {});

    // SetTimer semantics: setting an id that runs restarts it with the new interval. The timer
    // delivers WM_TIMER with wParam = id to onMessage. REQUIRES: called on the target's thread.
    void setTimer(std::uint32_t id, int intervalMs);
    void killTimer(std::uint32_t id);
    bool hasTimer(std::uint32_t id) const;

    // Post or send to the target named by a handle; false / 0 when no such target lives.
    static bool postTo(TargetHandle target, std::uint32_t message, WParam wParam = 0, LParam lParam = 0,
                       Payload payload = {});
    static LResult sendTo(TargetHandle target, std::uint32_t message, WParam wParam = 0, LParam lParam = 0,
                          Payload payload = {});

protected:
    // The one handler of every message. WM_QUIT never reaches it: it ends the event loop of
    // the target's thread (the application's loop on the main thread) with wParam as exit code.
    virtual LResult onMessage(std::uint32_t message, WParam wParam, LParam lParam, Payload& payload) = 0;

    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    friend struct MessageTargetAccess;
    LResult dispatch(std::uint32_t message, WParam wParam, LParam lParam, Payload& payload);

    TargetHandle m_handle;
    std::unordered_map<std::uint32_t, int> m_timers; // our id -> Qt timer id
};

// While alive on a thread, sends to targets of that thread return 0 at once, and sends
// already waiting for it are released with 0. Used around every wait for another thread to
// end, so that a worker sending to us meanwhile cannot deadlock. Scopes nest. Created and
// destroyed on the same thread.
class ThreadWaitScope
{
public:
    ThreadWaitScope();
    ~ThreadWaitScope();
    ThreadWaitScope(const ThreadWaitScope&) = delete;
    ThreadWaitScope& operator=(const ThreadWaitScope&) = delete;

private:
    QThread* m_thread;
};

// Marks a thread as stopping (or not): while stopping, sends to its targets from other threads
// return 0 at once and waiting ones are released. MessageThread uses it; any thread may call it.
void setThreadStopping(QThread* thread, bool stopping);

// How many sends from other threads wait for the thread's targets now (tests, diagnostics).
std::size_t sendsWaitingFor(QThread* thread);

} // namespace platform
