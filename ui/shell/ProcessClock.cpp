#include "ui/shell/ProcessClock.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace shell {

qint64 MillisecondsSinceProcessStart()
{
    // Field 22 of /proc/self/stat is the start time in clock ticks after boot; the name in field
    // 2 may hold blanks and parentheses, so fields are counted from its closing parenthesis.
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    constexpr int kStartTimeAfterName = 22 - 3; // fields 3 onwards follow the name
    if (fields.size() <= kStartTimeAfterName)
        return -1;
    bool ok = false;
    const qint64 startTicks = fields[kStartTimeAfterName].toLongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0)
        return -1;
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble(&ok);
    if (!ok)
        return -1;
    return qint64(upSeconds * 1000.0) - startTicks * 1000 / ticksPerSecond;
}

} // namespace shell
