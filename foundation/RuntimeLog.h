#pragma once
// RuntimeLog: RuntimeLog.txt in the app folder, appended to and never truncated, shared with other
// processes. Each line carries the date, the time to milliseconds, the level and the thread.
// Created once at start-up and installed for Log(); thread-safe.

#include "platform/Clock.h"

#include <QString>

#include <atomic>
#include <mutex>

namespace foundation {

// A line is written when its level is at or below the configured LogLevel (default 5: all).
enum class LogLevel { Error = 1, Warning = 2, Info = 3, Debug = 4, Trace = 5 };

class RuntimeLog
{
public:
    RuntimeLog(const QString& appDir, int level, const platform::Clock& clock = platform::systemClock());
    ~RuntimeLog();
    RuntimeLog(const RuntimeLog&) = delete;
    RuntimeLog& operator=(const RuntimeLog&) = delete;

    bool opened() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    int level() const { return m_level.load(); }
    void setLevel(int level) { m_level.store(level); }
    bool enabled(LogLevel level) const { return int(level) <= m_level.load(); }

    void write(LogLevel level, const QString& text);

    // The log that Log() writes to; none until start-up installs one.
    static void install(RuntimeLog* log);
    static RuntimeLog* installed();

private:
    const QString m_path;
    const platform::Clock& m_clock;
    std::atomic<int> m_level;
    int m_fd = -1;
    std::mutex m_writeLock; // keeps lines of this process whole and in order
};

// Hands one formatted text to the installed run-time log (at Info unless told otherwise).
void Log(const QString& text);
void Log(LogLevel level, const QString& text);

} // namespace foundation
