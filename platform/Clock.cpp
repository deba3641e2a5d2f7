/*
 * Reads real time from the system and converts local dates for the settable clock.
 */
#include "platform/Clock.h"

#include <QDateTime>
#include <QTimeZone>

namespace platform {

std::int64_t SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void ManualClock::setLocal(int year, int month, int day, int hour, int minute, int second, int ms)
{
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::LocalTime);
    m_ms.store(local.toMSecsSinceEpoch());
}

Clock& systemClock()
{
    // Built on the first call, thread-safely, then shared by all callers.
    static SystemClock clock;
    return clock;
}

} // namespace platform
