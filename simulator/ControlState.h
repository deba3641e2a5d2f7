#pragma once
// What the control interface can switch (the faults a test injects) and what the simulator
// counts (requests by type, connections, logins). Atomics: any thread.

#include <QByteArray>

#include <array>
#include <atomic>
#include <cstdint>

namespace sim {

class ControlState
{
public:
    // Connections read but answer nothing (not even keep-alives) and push nothing.
    std::atomic<bool> silent{false};
    // Every login is answered with a refusal.
    std::atomic<bool> refuseLogins{false};

    std::array<std::atomic<std::uint64_t>, 256> requests{};
    std::atomic<std::uint64_t> malformed{0};
    std::atomic<std::uint64_t> connectionsOpened{0};
    std::atomic<std::int64_t> connectionsOpen{0};
    std::atomic<std::uint64_t> loginsAccepted{0};
    std::atomic<std::uint64_t> loginsRefused{0};
    std::atomic<std::uint64_t> webLoginsAccepted{0};
    std::atomic<std::uint64_t> webLoginsRefused{0};
    std::atomic<std::uint64_t> installNotices{0};
    std::atomic<std::uint64_t> messagesPushed{0};

    void countRequest(std::uint8_t type) { requests[type].fetch_add(1, std::memory_order_relaxed); }
    // The counters as a JSON object.
    QByteArray statsJson() const;
};

} // namespace sim
