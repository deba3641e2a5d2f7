#pragma once
// The handlers of the login sequence's answers: handshake (64), account login (3) and logout (4).
// Registered by the connection; they run on the dispatch workers.

#include "protocol/HandlerTable.h"
#include "protocol/Targets.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace protocol {

// A manual-reset event: the logout answer sets it, the login dialog resets it before it sends the
// logout and then waits for it. Any thread.
class SessionEvent
{
public:
    void Set()
    {
        {
            std::lock_guard lock(m_lock);
            m_set = true;
        }
        m_changed.notify_all();
    }
    void Reset()
    {
        std::lock_guard lock(m_lock);
        m_set = false;
    }
    bool isSet() const
    {
        std::lock_guard lock(m_lock);
        return m_set;
    }
    // True when the event is set within the timeout.
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [this] { return m_set; });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false; // guarded by m_lock
};

struct SessionContext
{
    const ProtocolTargets& targets;
    SessionEvent& logoutAnswered;
    // Announces a connection state (UM_CONN_STATE to the connection's notification window).
    std::function<void(int state)> announceState;
};

// 64: result 1 announces CONN_READY; any other result is ignored.
// 3: a payload that holds the login answer's fields is sent (not posted) to the login dialog as
//    UM_LOGIN_ANSWER with a QByteArray payload: the answer's payload as received.
// 6: the key-login answer is posted to the main window as UM_LOGIN_RESULT (lParam
//    kLoginResultRelogin) with the answer's payload; an empty one is dropped.
// 4: sets logoutAnswered.
// Answers 3 and 4 are dropped while no login dialog is registered. The context's references
// must outlive the table.
void RegisterSessionHandlers(HandlerTable& table, const SessionContext& context);

} // namespace protocol
