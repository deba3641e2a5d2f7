#pragma once
// The simulator's log: one line per event on standard error, at a level the user chooses.
// Thread-safe.

#include <QString>

#include <atomic>

namespace sim {

enum class LogLevel
{
    Error = 0,
    Warn = 1,
    Info = 2,
    Debug = 3
};

class SimLog
{
public:
    explicit SimLog(LogLevel level = LogLevel::Info) : m_level(int(level)) {}
    static bool parseLevel(const QString& text, LogLevel* level);

    bool enabled(LogLevel level) const { return int(level) <= m_level.load(); }
    void write(LogLevel level, const QString& text) const;
    void error(const QString& text) const { write(LogLevel::Error, text); }
    void warn(const QString& text) const { write(LogLevel::Warn, text); }
    void info(const QString& text) const { write(LogLevel::Info, text); }
    void debug(const QString& text) const { write(LogLevel::Debug, text); }

private:
    std::atomic<int> m_level;
};

} // namespace sim
