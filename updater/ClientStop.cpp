/*
 * Ends the clients on an instance channel one per round: whoever answers the close request gives
 * its process id, which is polled until that process is gone, with SIGKILL when it outstays its
 * time. Success needs a round that nobody answers. No state is kept between calls.
 */
#include "updater/ClientStop.h"

#include "foundation/CorvaneApp.h"
#include "foundation/RuntimeLog.h"
#include "platform/InstanceChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <sys/types.h>

namespace updater {

namespace {

// Enough for every client one user could have started; a client that answers again after
// being terminated would otherwise keep Updater here for ever.
constexpr int kMaxClients = 8;

bool waitForEnd(qint64 pid, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Tested before the deadline, so that even a timeout of 0 looks once.
        if (ProcessEnded(pid))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

} // namespace

bool ProcessEnded(qint64 pid)
{
    // Signal 0 only tests the id. EPERM would mean a living process of another user, so ESRCH
    // alone counts as ended.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    // The state is the field after the command name in parentheses.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name may itself hold parentheses: in "7 (a) b) Z 1" the last one is at index 7 and the
    // state Z at 9.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

bool StopClients(const ClientStopOptions& options, QString* why)
{
    const QString channel =
        options.channelName.isEmpty() ? platform::instanceChannelName() : options.channelName;
    for (int round = 0; round < kMaxClients; ++round) {
        const std::optional<qint64> pid =
            platform::sendToRunningInstance(foundation::UM_CLOSE_INSTANCE, options.answerWaitMs, channel);
        if (!pid)
            return true;
        // kill() takes 0 and negative ids as process groups or as every process, and the own id
        // would end Updater itself.
        if (*pid <= 0 || *pid == QCoreApplication::applicationPid()) {
            if (why)
                *why = QStringLiteral("a client answered with process id %1").arg(*pid);
            return false;
        }
        foundation::Log(QStringLiteral("Updater: asked client %1 to quit").arg(*pid));
        if (waitForEnd(*pid, options.quitWaitMs))
            continue;
        foundation::Log(foundation::LogLevel::Warning,
                        QStringLiteral("Updater: client %1 did not quit; terminating it").arg(*pid));
        // ESRCH means that the client ended just before the signal, which is no failure.
        if ((::kill(pid_t(*pid), SIGKILL) != 0 && errno != ESRCH) || !waitForEnd(*pid, options.killWaitMs)) {
            if (why)
                *why = QStringLiteral("cannot terminate client %1").arg(*pid);
            return false;
        }
    }
    if (why)
        *why = QStringLiteral("clients keep answering on the instance channel");
    return false;
}

} // namespace updater
