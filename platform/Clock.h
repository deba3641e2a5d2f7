#pragma once
// The one source of wall-clock time. Everything that reads the time of day takes a Clock, so
// tests and the simulator can set it. Implementations are thread-safe.

#include <atomic>
#include <cstdint>

namespace platform {

class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch (UTC).
    virtual std::int64_t nowMs() const = 0;
    // Seconds since the epoch: the calendar time of the design.
    std::int64_t now() const { return nowMs() / 1000; }
};

class SystemClock final : public Clock
{
public:
    std::int64_t nowMs() const override;
};

// A clock that stands still until told otherwise.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(std::int64_t ms = 0) : m_ms(ms) {}
    std::int64_t nowMs() const override { return m_ms.load(); }
    void setMs(std::int64_t ms) { m_ms.store(ms); }
    // Local date and time (the machine's time zone), e.g. setLocal(2026, 12, 16, 9, 30, 0).
    void setLocal(int year, int month, int day, int hour, int minute, int second, int ms = 0);
    void advanceMs(std::int64_t ms) { m_ms.fetch_add(ms); }

private:
    std::atomic<std::int64_t> m_ms;
};

// The process-wide system clock, for objects given no other.
Clock& systemClock();

} // namespace platform
