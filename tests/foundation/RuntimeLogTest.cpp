/*
 * Drives RuntimeLog through real files: each test opens a log in a temporary folder, writes to it
 * directly or through the global Log call, and reads RuntimeLog.txt back as lines. Together the
 * tests fix the line format, the level filter, appending to an existing file, the installed log's
 * lifetime, and whole lines under concurrent writers.
 */
#include "foundation/RuntimeLog.h"

#include "tests/support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using foundation::LogLevel;
using foundation::RuntimeLog;
using testsupport::TempDir;

namespace {

// Reads the file afresh at each call. Some tests call this while the log is still open, so they
// also rely on written lines having reached the file by then. Empty parts are skipped, so the
// final newline adds no entry.
QStringList lines(const TempDir& dir)
{
    return QString::fromUtf8(testsupport::readAll(dir.file(QStringLiteral("RuntimeLog.txt")))).split(u'\n', Qt::SkipEmptyParts);
}

TEST(RuntimeLog, StampsEachLineAndAppendsAcrossRuns)
{
    TempDir dir;
    platform::ManualClock clock;
    clock.setLocal(2026, 12, 16, 9, 30, 5, 42);
    {
        RuntimeLog log(dir.path(), 5, clock);
        ASSERT_TRUE(log.opened());
        log.write(LogLevel::Info, QStringLiteral("连接到%1:%2成功").arg(QStringLiteral("127.0.0.1")).arg(9980));
    }
    {
        RuntimeLog log(dir.path(), 5, clock);
        log.write(LogLevel::Error, QStringLiteral("HandShake失败"));
    }
    const QStringList got = lines(dir);
    ASSERT_EQ(got.size(), 2);
    // INFO is padded to the five characters of ERROR so that the columns line up. The bracketed
    // field only has to be non-empty; group 2 is the message.
    const QRegularExpression stamp(QStringLiteral("^2026-12-16 09:30:05\\.042 (INFO |ERROR) \\[[^\\]]+\\] (.*)$"));
    const auto m0 = stamp.match(got[0]);
    const auto m1 = stamp.match(got[1]);
    ASSERT_TRUE(m0.hasMatch()) << got[0].toStdString();
    ASSERT_TRUE(m1.hasMatch()) << got[1].toStdString();
    EXPECT_EQ(m0.captured(2), QStringLiteral("连接到127.0.0.1:9980成功"));
    EXPECT_EQ(m1.captured(2), QStringLiteral("HandShake失败"));
}

TEST(RuntimeLog, FiltersByLevel)
{
    TempDir dir;
    // Level 2 lets Error and Warning through and drops Info and Trace.
    RuntimeLog log(dir.path(), 2);
    log.write(LogLevel::Error, QStringLiteral("e"));
    log.write(LogLevel::Warning, QStringLiteral("w"));
    log.write(LogLevel::Info, QStringLiteral("i"));
    log.write(LogLevel::Trace, QStringLiteral("t"));
    const QStringList got = lines(dir);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral("] e")));
    EXPECT_TRUE(got[1].endsWith(QStringLiteral("] w")));
}

TEST(RuntimeLog, InstalledLogReceivesLogCallsAndUninstallsOnDestruction)
{
    TempDir dir;
    foundation::Log(QStringLiteral("nobody listens")); // no log installed: nothing happens
    {
        RuntimeLog log(dir.path(), 5);
        RuntimeLog::install(&log);
        foundation::Log(QStringLiteral("one"));
    }
    EXPECT_EQ(RuntimeLog::installed(), nullptr);
    foundation::Log(QStringLiteral("after"));
    // Only "one" was logged while a log was installed.
    EXPECT_EQ(lines(dir).size(), 1);
}

TEST(RuntimeLog, LinesFromManyThreadsStayWhole)
{
    TempDir dir;
    RuntimeLog log(dir.path(), 5);
    const QString payload(200, u'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                log.write(LogLevel::Info, payload);
        });
    for (auto& t : threads)
        t.join();
    const QStringList got = lines(dir);
    // 4 threads of 200 writes give 800 lines; a torn or merged line would change the count or
    // break the ending checked below.
    ASSERT_EQ(got.size(), 800);
    for (const QString& l : got)
        ASSERT_TRUE(l.endsWith(QStringLiteral("] ") + payload));
}

TEST(RuntimeLog, UnwritableFolderIsNotFatal)
{
    RuntimeLog log(QStringLiteral("/nonexistent/folder"), 5);
    EXPECT_FALSE(log.opened());
    log.write(LogLevel::Error, QStringLiteral("dropped"));
}

} // namespace
