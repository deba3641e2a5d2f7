/*
 * Appends lines to the log file and routes the free Log functions to one installed log. Log loads
 * the global pointer and drops the text when it is null; write filters by level, builds the line
 * without the lock and holds the mutex just for the output.
 */
#include "foundation/RuntimeLog.h"

#include <QDateTime>
#include <QThread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace foundation {
namespace {
// Does not own the log; the log's destructor clears it.
std::atomic<RuntimeLog*> g_installed{nullptr};

// Names are padded to five characters to keep the columns aligned.
const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warning: return "WARN ";
    case LogLevel::Info: return "INFO ";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
    }
    return "?    ";
}

QByteArray threadName()
{
    QByteArray name = QThread::currentThread() ? QThread::currentThread()->objectName().toUtf8() : QByteArray();
    const QByteArray tid = QByteArray::number(qint64(::syscall(SYS_gettid)));
    // A thread named "socket" with id 4711 gives "socket/4711", an unnamed one "4711".
    return name.isEmpty() ? tid : name + '/' + tid;
}
} // namespace

RuntimeLog::RuntimeLog(const QString& appDir, int level, const platform::Clock& clock)
    : m_path(appDir + QStringLiteral("/RuntimeLog.txt")), m_clock(clock), m_level(level)
{
    m_fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

RuntimeLog::~RuntimeLog()
{
    RuntimeLog* self = this;
    // Clears the pointer only if it still names this log, so another one installed since stays.
    g_installed.compare_exchange_strong(self, nullptr);
    if (m_fd >= 0)
        ::close(m_fd);
}

void RuntimeLog::write(LogLevel level, const QString& text)
{
    if (m_fd < 0 || !enabled(level))
        return;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
    QByteArray line = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    line += ' ';
    line += levelName(level);
    line += " [" + threadName() + "] ";
    line += text.toUtf8();
    line += '\n';
    // One write per line: with O_APPEND, lines of other processes never interleave with ours.
    std::lock_guard lock(m_writeLock);
    const char* p = line.constData();
    qsizetype left = line.size();
    // A write may take part of the line: 50 of 80 bytes leaves 30 for the next turn.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n <= 0)
            break;
        p += n;
        left -= n;
    }
}

void RuntimeLog::install(RuntimeLog* log)
{
    g_installed.store(log);
}

RuntimeLog* RuntimeLog::installed()
{
    return g_installed.load();
}

void Log(const QString& text)
{
    Log(LogLevel::Info, text);
}

void Log(LogLevel level, const QString& text)
{
    // Loaded once, so the test and the call see the same pointer.
    if (RuntimeLog* log = g_installed.load())
        log->write(level, text);
}

} // namespace foundation
