#pragma once
// Test targets for the message layer: one that records what reaches it and runs an optional
// hook, and a payload that counts its destructions. Any thread.

#include "platform/MessageTarget.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace platformtest {

struct Received
{
    std::uint32_t message;
    platform::WParam wParam;
    platform::LParam lParam;
    QThread* thread;
};

class RecordingTarget : public platform::MessageTarget
{
public:
    using Hook = std::function<platform::LResult(std::uint32_t, platform::WParam, platform::LParam,
                                                 platform::Payload&)>;
    explicit RecordingTarget(Hook hook = {}, std::atomic<QThread*>* destroyedOn = nullptr)
        : m_hook(std::move(hook)), m_destroyedOn(destroyedOn)
    {
    }
    ~RecordingTarget() override
    {
        if (m_destroyedOn)
            m_destroyedOn->store(QThread::currentThread());
    }

    std::vector<Received> received() const
    {
        std::lock_guard lock(m_lock);
        return m_received;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_lock);
        return m_received.size();
    }
    std::size_t count(std::uint32_t message) const
    {
        std::lock_guard lock(m_lock);
        std::size_t n = 0;
        for (const auto& r : m_received)
            n += r.message == message;
        return n;
    }

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        // Recorded after the hook, so a test that sees the record sees what the hook did.
        const platform::LResult result = m_hook ? m_hook(message, wParam, lParam, payload) : 0;
        std::lock_guard lock(m_lock);
        m_received.push_back({message, wParam, lParam, QThread::currentThread()});
        return result;
    }

private:
    Hook m_hook;
    std::atomic<QThread*>* m_destroyedOn;
    mutable std::mutex m_lock;
    std::vector<Received> m_received; // guarded by m_lock
};

// Counts its own destruction, so a test sees each payload freed exactly once.
struct CountedPayload final : platform::PayloadBase
{
    explicit CountedPayload(std::atomic<int>& destroyed, int value = 0) : destroyed(destroyed), value(value)
    {
    }
    ~CountedPayload() override { destroyed.fetch_add(1); }
    std::atomic<int>& destroyed;
    int value;
};

inline platform::Payload counted(std::atomic<int>& destroyed, int value = 0)
{
    return std::make_unique<CountedPayload>(destroyed, value);
}

} // namespace platformtest
