#pragma once
// The simulated clock: a calendar day and a time of day that run from a starting point at a
// speed factor over a real clock (speed 0 stands still). The date or time can be moved while it
// runs. Thread-safe.

#include "platform/Clock.h"

#include <cstdint>
#include <mutex>

namespace sim {

class SimClock
{
public:
    struct Now
    {
        int day = 0;     // days since 1970-01-01 (simulated local calendar)
        int seconds = 0; // seconds of the day
    };

    SimClock(const platform::Clock& real, int startDay, int startSeconds, double speed);

    Now now() const;
    double speed() const;
    // Runs on from the given day and time at the given speed.
    void set(int day, int seconds, double speed);
    // Moves to another day, keeping the time of day and the speed.
    void setDay(int day);
    // The simulated moment as seconds since the epoch, read in the machine's time zone.
    static std::int64_t epochSeconds(const Now& now);

private:
    const platform::Clock& m_real;
    mutable std::mutex m_lock;
    std::int64_t m_simStartMs = 0;  // guarded by m_lock; day * 86400000 + ms of day
    std::int64_t m_realStartMs = 0; // guarded by m_lock
    double m_speed = 1.0;           // guarded by m_lock
};

} // namespace sim
