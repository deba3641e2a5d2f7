/*
 * Forwards a request unless the same bytes went out within the interval; m_sent, trimmed on each
 * call, is the memory for that.
 */
#include "ui/charts/RequestThrottle.h"

namespace ui {

RequestThrottle::RequestThrottle(protocol::MessageSender& next, const platform::Clock& clock, int intervalMs)
    : m_next(next), m_clock(clock), m_intervalMs(intervalMs)
{
}

void RequestThrottle::SendMessageToServer(const QByteArray& message)
{
    const std::int64_t now = m_clock.nowMs();
    // Entries older than the interval no longer hold anything back.
    for (auto it = m_sent.begin(); it != m_sent.end();) {
        // An entry also expires when the clock steps back, or its request would be held too long.
        if (now - it->second >= m_intervalMs || now < it->second)
            it = m_sent.erase(it);
        else
            ++it;
    }
    if (m_sent.count(message)) {
        ++m_dropped;
        return;
    }
    m_sent[message] = now;
    ++m_passed;
    m_next.SendMessageToServer(message);
}

} // namespace ui
