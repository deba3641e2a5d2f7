#include "platform/MessageThread.h"

#include <QDeadlineTimer>

namespace platform {

MessageThread::MessageThread(Factory factory, const QString& name) : m_factory(std::move(factory))
{
    if (!name.isEmpty())
        setObjectName(name);
}

MessageThread::~MessageThread()
{
    if (isRunning() && !stop(5000)) {
        // Destroying a running QThread aborts the process; waiting on is the lesser evil.
        qWarning("MessageThread %s did not stop in time; waiting for it", qPrintable(objectName()));
        ThreadWaitScope scope;
        wait();
    }
    std::lock_guard lock(m_lock); // pairs with the end of run(), however the end was seen
    setThreadStopping(this, false);
}

void MessageThread::startAndWait()
{
    setThreadStopping(this, false);
    {
        std::lock_guard lock(m_lock);
        m_targetReady = false;
    }
    start();
    ThreadWaitScope scope;
    std::unique_lock lock(m_lock);
    m_started.wait(lock, [this] { return m_targetReady; });
}

TargetHandle MessageThread::handle() const
{
    return m_handle.load();
}

bool MessageThread::post(std::uint32_t message, WParam wParam, LParam lParam, Payload payload)
{
    return MessageTarget::postTo(handle(), message, wParam, lParam, std::move(payload));
}

LResult MessageThread::send(std::uint32_t message, WParam wParam, LParam lParam, Payload payload)
{
    return MessageTarget::sendTo(handle(), message, wParam, lParam, std::move(payload));
}

bool MessageThread::stop(int timeoutMs)
{
    if (!isRunning())
        return true;
    setThreadStopping(this, true);
    // Queued behind what was posted before, as WM_QUIT is; a loop without target is told directly.
    if (!MessageTarget::postTo(handle(), WM_QUIT))
        exit(0);
    bool ended;
    {
        ThreadWaitScope scope;
        ended = wait(QDeadlineTimer(timeoutMs));
    }
    if (ended) {
        std::lock_guard lock(m_lock); // pairs with the end of run()
        setThreadStopping(this, false);
    }
    return ended;
}

void MessageThread::run()
{
    auto target = m_factory ? m_factory() : nullptr;
    const TargetHandle handle = target ? target->handle() : 0;
    {
        std::lock_guard lock(m_lock);
        m_target = std::move(target);
        m_handle.store(handle);
        m_targetReady = true;
    }
    m_started.notify_all();
    exec();
    m_handle.store(0);
    m_target.reset();             // on its own thread; drops what is still queued for it
    std::lock_guard lock(m_lock); // the end that stop() pairs with
}

} // namespace platform
