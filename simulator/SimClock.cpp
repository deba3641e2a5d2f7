/*
 * Derives simulated time from two anchors, a simulated and a real start in milliseconds, plus the
 * speed. set() replaces all three under the lock, so now() does not mix old and new values.
 */
#include "simulator/SimClock.h"

#include "simulator/Calendar.h"

#include <QDateTime>

#include <cmath>

namespace sim {

SimClock::SimClock(const platform::Clock& real, int startDay, int startSeconds, double speed) : m_real(real)
{
    set(startDay, startSeconds, speed);
}

SimClock::Now SimClock::now() const
{
    std::lock_guard lock(m_lock);
    const std::int64_t elapsed = m_real.nowMs() - m_realStartMs;
    // At speed 60, 1500 real ms add 90000 simulated ms. A real clock that steps back behind the
    // anchor counts as no time passed.
    const std::int64_t ms =
        m_simStartMs + std::int64_t(std::llround(double(std::max<std::int64_t>(0, elapsed)) * m_speed));
    Now n;
    n.day = int(ms / 86400000);
    n.seconds = int(ms % 86400000 / 1000);
    return n;
}

double SimClock::speed() const
{
    std::lock_guard lock(m_lock);
    return m_speed;
}

void SimClock::set(int day, int seconds, double speed)
{
    std::lock_guard lock(m_lock);
    m_simStartMs = std::int64_t(day) * 86400000 + std::int64_t(seconds) * 1000;
    m_realStartMs = m_real.nowMs();
    m_speed = speed < 0 ? 0 : speed;
}

void SimClock::setDay(int day)
{
    // Takes no lock here, because the calls below lock the non-recursive mutex themselves.
    const Now n = now();
    set(day, n.seconds, speed());
}

std::int64_t SimClock::epochSeconds(const Now& now)
{
    const std::int32_t date = dateFromDay(now.day);
    const QDateTime local(QDate(date / 10000, date / 100 % 100, date % 100),
                          QTime(now.seconds / 3600, now.seconds / 60 % 60, now.seconds % 60));
    return local.toSecsSinceEpoch();
}

} // namespace sim
