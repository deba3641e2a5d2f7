/*
 * Filters log lines by level and writes them to standard error, and turns a level's name into its
 * value for the caller.
 */
#include "simulator/SimLog.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace sim {

bool SimLog::parseLevel(const QString& text, LogLevel* level)
{
    static const struct
    {
        const char* name;
        LogLevel level;
    } names[] = {{"error", LogLevel::Error},
                 {"warn", LogLevel::Warn},
                 {"info", LogLevel::Info},
                 {"debug", LogLevel::Debug}};
    for (const auto& n : names) {
        if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *level = n.level;
            return true;
        }
    }
    // An unknown name leaves *level untouched, so a default set by the caller survives.
    return false;
}

void SimLog::write(LogLevel level, const QString& text) const
{
    if (!enabled(level))
        return;
    static std::mutex lock;
    // Indexed by the level's number, so the order must follow LogLevel.
    static const char* const tags[] = {"ERROR", "WARN ", "INFO ", "DEBUG"};
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                                     QLatin1String(tags[int(level)]), text)
                                .toUtf8();
    // The static mutex is shared by all SimLog objects, which keeps their lines from mixing.
    std::lock_guard guard(lock);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace sim
