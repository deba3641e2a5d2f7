// The download manager on its thread against an in-process marketsim over loopback, with the
// client's connection, handlers and store, and Stock.DB in a temporary app folder.

#include "tests/download/DownloadEndToEnd.h"

namespace {

using namespace download;
using namespace downloadtest;

TEST_F(DownloadEndToEnd, FullRunStoresExactlyWhatTheSimulatorHolds)
{
    ASSERT_EQ(thread->Start(kTaskKLine | kTaskAbnormal, false), 1);
    ASSERT_TRUE(waitIdle());
    const DownloadSnapshot s = thread->Instance()->Snapshot();
    for (const TaskProgress& t : s.tasks) {
        SCOPED_TRACE(t.name.toStdString());
        EXPECT_TRUE(t.done);
        EXPECT_EQ(t.timedOut, 0);
        EXPECT_GT(t.lastDate, 0) << "LASTUPDATE holds the run";
    }
    expectStoredEqualsSimulator();
    EXPECT_EQ(lastUpdateRows(), 2);
}

TEST_F(DownloadEndToEnd, StartWithNoTaskLeavesTheManagerIdle)
{
    EXPECT_EQ(thread->Start(0, false), 0);
    EXPECT_EQ(thread->Instance()->Snapshot().state, kStateIdle);
    EXPECT_EQ(requests(protocol::MSG_DAILY_KLINE) + requests(protocol::MSG_ABNORMAL), 0u);
}

TEST_F(DownloadEndToEnd, OnlyTheCheckedTasksRunAgain)
{
    ASSERT_EQ(thread->Start(kTaskAbnormal, false), 1);
    ASSERT_TRUE(waitIdle());
    const std::uint64_t abnormal = requests(protocol::MSG_ABNORMAL);
    EXPECT_GT(abnormal, 200u);
    EXPECT_EQ(requests(protocol::MSG_DAILY_KLINE), 0u);

    // The abnormal task was registered by the first run; unchecked, it stays out of the second.
    ASSERT_EQ(thread->Start(kTaskKLine, false), 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(requests(protocol::MSG_ABNORMAL), abnormal);
    const DownloadSnapshot s = thread->Instance()->Snapshot();
    EXPECT_TRUE(s.tasks[0].inRun && s.tasks[0].done);
    EXPECT_FALSE(s.tasks[1].inRun);
    EXPECT_EQ(ProgressLogText(s), QStringLiteral("日线数据 下载完成\n"));
}

TEST_F(DownloadEndToEnd, CancelAndStartAgainStoresEveryDayOnce)
{
    ASSERT_EQ(thread->Start(kTaskKLine, false), 1);
    ASSERT_TRUE(session->WaitFor([&] { return thread->Instance()->Snapshot().tasks[0].current >= 5; },
                                 std::chrono::seconds(60)));
    thread->Cancel();
    EXPECT_EQ(thread->Instance()->Snapshot().state, kStateIdle);
    ASSERT_EQ(thread->Start(kTaskKLine | kTaskAbnormal, false), 1);
    ASSERT_TRUE(waitIdle());
    expectStoredEqualsSimulator();
}

TEST_F(DownloadEndToEnd, PauseWithAPageOutstandingThenResume)
{
    ASSERT_EQ(thread->Start(kTaskKLine, false), 1);
    thread->Pause(); // the first page is on its way
    const DownloadSnapshot paused = thread->Instance()->Snapshot();
    EXPECT_EQ(paused.state, kStatePaused);
    // The answer is taken, but no further page goes out while paused (a request sent before the
    // pause may still be on its way to the server at first).
    session->WaitFor([] { return false; }, std::chrono::milliseconds(300));
    const std::uint64_t sent = requests(protocol::MSG_DAILY_KLINE);
    session->WaitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(requests(protocol::MSG_DAILY_KLINE), sent);
    thread->Resume();
    ASSERT_TRUE(waitIdle());
    expectStoredEqualsSimulator(false);
}

TEST_F(DownloadEndToEnd, DroppedConnectionPausesAndTheRunCompletesWithoutTimeOuts)
{
    ASSERT_EQ(thread->Start(kTaskKLine | kTaskAbnormal, false), 1);
    ASSERT_TRUE(session->WaitFor([&] { return thread->Instance()->Snapshot().tasks[0].current >= 8; },
                                 std::chrono::seconds(60)));
    ASSERT_EQ(admin(QStringLiteral("/admin/drop")).first, 200);
    ASSERT_TRUE(session->WaitFor([&] { return thread->Instance()->Snapshot().connectionLost; },
                                 std::chrono::seconds(10)));
    EXPECT_EQ(thread->Instance()->Snapshot().state, kStateRunning) << "a lost connection is not a pause";
    EXPECT_NE(ProgressLogText(thread->Instance()->Snapshot()).indexOf(QStringLiteral("连接中断")), -1);

    // Longer than the K-line time-out: the items wait for the connection instead.
    session->WaitFor([] { return false; }, std::chrono::milliseconds(kKLineTimeoutForTests + 500));
    ASSERT_TRUE(relogin());
    ASSERT_TRUE(waitIdle());
    const DownloadSnapshot s = thread->Instance()->Snapshot();
    EXPECT_FALSE(s.connectionLost);
    EXPECT_EQ(s.tasks[0].timedOut, 0);
    EXPECT_EQ(s.tasks[1].timedOut, 0);
    expectStoredEqualsSimulator();
}

TEST_F(DownloadEndToEnd, SilentServerEndsTheRunWithItsTimeOutCount)
{
    ASSERT_EQ(thread->Start(kTaskKLine, false), 1);
    const int total = int(thread->Instance()->securities().size());
    ASSERT_TRUE(session->WaitFor([&] { return thread->Instance()->Snapshot().tasks[0].current >= total - 5; },
                                 std::chrono::seconds(60)));
    // The server stops answering but the connection stays: the last items end by time-out.
    thread->Pause();
    ASSERT_EQ(admin(QStringLiteral("/admin/silent?on=1")).first, 200);
    const int left = total - thread->Instance()->Snapshot().tasks[0].current;
    ASSERT_GE(left, 2);
    thread->Resume();
    ASSERT_TRUE(waitIdle(std::chrono::seconds(30)));
    const DownloadSnapshot s = thread->Instance()->Snapshot();
    EXPECT_TRUE(s.tasks[0].done);
    // One item at a time: only the page in flight at the pause may still be answered, however late.
    EXPECT_GE(s.tasks[0].timedOut, left - 1);
    EXPECT_LE(s.tasks[0].timedOut, left);
    EXPECT_EQ(ProgressLogText(s), QStringLiteral("日线数据 下载结束,%1项超时\n").arg(s.tasks[0].timedOut));
}

TEST_F(DownloadEndToEnd, IncrementalRunFetchesOnlyTheNewDays)
{
    ASSERT_EQ(thread->Start(kTaskKLine | kTaskAbnormal, false), 1);
    ASSERT_TRUE(waitIdle());
    const std::uint64_t fullPages = requests(protocol::MSG_DAILY_KLINE);
    const std::uint64_t fullDays = requests(protocol::MSG_ABNORMAL);
    // Days without events leave nothing in Stock.DB, so they are asked for again.
    int emptyDays = 0;
    {
        const int tradeDay = server->engine().snapshot()->day->day;
        for (QDate d = DateOf(20241222).addDays(-364); d < DateOf(kStartDate); d = d.addDays(1))
            if (d.dayOfWeek() < Qt::Saturday && simulatorEvents(tradeDay, YyyymmddOf(d)).isEmpty())
                ++emptyDays;
    }
    auto before = simulatorHistory();

    // The market moves on by a week.
    ASSERT_EQ(admin(QStringLiteral("/admin/trading-date?date=20241223")).first, 200);
    QString error;
    ASSERT_TRUE(session->LoadBasics(error)) << error.toStdString();
    ASSERT_EQ(session->store().area().tradingDate(), 20241223);
    ASSERT_EQ(thread->Start(kTaskKLine | kTaskAbnormal, true), 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(requests(protocol::MSG_DAILY_KLINE) - fullPages, thread->Instance()->securities().size())
        << "one page a security";
    EXPECT_EQ(requests(protocol::MSG_ABNORMAL) - fullDays, std::uint64_t(5 + emptyDays))
        << "the old trading day and the four after it, and the days without events";

    // The stored days stay as they were (the simulator redraws its last few days when its date
    // moves); the new days are the simulator's as it holds them now.
    const auto after = simulatorHistory();
    for (auto& [code, bars] : before) {
        for (const protocol::DailyKLine& k : after.at(code))
            if (k.date >= kStartDate)
                bars.push_back(k);
    }
    expectKLines(before);
    EXPECT_EQ(expectAbnormalDays([](std::int32_t day) { return day >= kStartDate; }), 5);
}

} // namespace
