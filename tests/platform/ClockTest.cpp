/*
 * Checks that the manual clock moves just when told to, that it converts local time to UTC
 * milliseconds, and that the system clock agrees with Qt's.
 */
#include "platform/Clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

using namespace platform;

TEST(ManualClock, StandsStillUntilMoved)
{
    ManualClock clock(1'700'000'000'123);
    EXPECT_EQ(clock.nowMs(), 1'700'000'000'123);
    EXPECT_EQ(clock.now(), 1'700'000'000);
    // 123 + 877 ms completes the next second. Seconds are cut, not rounded, so 5 ms reads as 0.
    clock.advanceMs(877);
    EXPECT_EQ(clock.now(), 1'700'000'001);
    clock.setMs(5);
    EXPECT_EQ(clock.nowMs(), 5);
    EXPECT_EQ(clock.now(), 0);
}

TEST(ManualClock, SetLocalUsesTheMachinesTimeZone)
{
    // UTC+8, the exchanges' time, without needing the time zone database.
    qputenv("TZ", "CST-8");
    // Makes the C library take up the changed TZ. In POSIX notation the sign is reversed, so CST-8
    // lies eight hours ahead of UTC.
    tzset();
    ManualClock clock;
    clock.setLocal(2026, 12, 16, 9, 30, 0, 250);
    const QDateTime utc(QDate(2026, 12, 16), QTime(1, 30, 0, 250), QTimeZone::utc());
    EXPECT_EQ(clock.nowMs(), utc.toMSecsSinceEpoch());

    // Local midnight is 16:00 UTC on the day before, here also in the year before.
    clock.setLocal(2027, 1, 1, 0, 0, 0);
    EXPECT_EQ(clock.nowMs(),
              QDateTime(QDate(2026, 12, 31), QTime(16, 0), QTimeZone::utc()).toMSecsSinceEpoch());
}

TEST(SystemClock, FollowsTheSystemTime)
{
    // Readings on both sides bracket the clock's value, so no tolerance is needed.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t now = systemClock().nowMs();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}
