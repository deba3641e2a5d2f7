#pragma once
// RequestThrottle: the K-line chart's sender of history requests. It passes a request on unless
// the very same request (the same bytes) went out less than an interval ago, so that scrolling,
// which prepares the chart many times a second, asks the server for each page once.
// User-interface thread (the chart's); the wrapped sender is called on that thread.

#include "platform/Clock.h"
#include "protocol/MessageSender.h"

#include <QByteArray>

#include <cstdint>
#include <map>

namespace ui {

class RequestThrottle final : public protocol::MessageSender
{
public:
    static constexpr int kDefaultIntervalMs = 1000;

    // next and clock must outlive the throttle.
    RequestThrottle(protocol::MessageSender& next, const platform::Clock& clock,
                    int intervalMs = kDefaultIntervalMs);

    void SendMessageToServer(const QByteArray& message) override;

    // Forgets what was sent: the next request of any kind goes out (a reload asks afresh).
    void Reset() { m_sent.clear(); }
    int passed() const { return m_passed; }
    int dropped() const { return m_dropped; }

private:
    protocol::MessageSender& m_next;
    const platform::Clock& m_clock;
    int m_intervalMs;
    std::map<QByteArray, std::int64_t> m_sent; // request bytes -> when it last went out
    int m_passed = 0;
    int m_dropped = 0;
};

} // namespace ui
