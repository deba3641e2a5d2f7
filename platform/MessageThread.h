#pragma once
// A thread with an event loop and one message target living in it: the user-interface thread
// or worker with a message queue of the design. Owned by its creator; start/stop from the
// creating thread, post/send from any thread.

#include "platform/MessageTarget.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class MessageThread : public QThread
{
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<MessageTarget>()>;

    // The factory runs on the new thread and creates the target that lives there.
    explicit MessageThread(Factory factory, const QString& name = {});
    // Stops the thread (5 s) when still running; past that it waits on, since destroying a
    // running thread would abort the process.
    ~MessageThread() override;

    // Starts the thread and returns once its target exists. Sends to the calling thread are
    // refused meanwhile, as in every wait for another thread.
    void startAndWait();
    // The target, from startAndWait until stop (the thread destroys it when its loop ends).
    MessageTarget* target() const { return m_target.get(); }
    // The target's handle; 0 before startAndWait or when the factory made none. Any thread.
    TargetHandle handle() const;

    bool post(std::uint32_t message, WParam wParam = 0, LParam lParam = 0, Payload payload = {});
    LResult send(std::uint32_t message, WParam wParam = 0, LParam lParam = 0, Payload payload = {});

    // Marks the thread stopping (sends to it return 0 from now on), posts WM_QUIT and waits up
    // to timeoutMs for it to end, refusing sends to the calling thread meanwhile.
    // True when the thread ended in time (also when it was not running).
    bool stop(int timeoutMs);

protected:
    void run() override;

private:
    Factory m_factory;
    std::unique_ptr<MessageTarget> m_target; // created and destroyed on the thread
    std::atomic<TargetHandle> m_handle{0};
    std::mutex m_lock;
    std::condition_variable m_started;
    bool m_targetReady = false; // guarded by m_lock
};

} // namespace platform
