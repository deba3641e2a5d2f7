/*
 * Formats snapshot values as display text and measures how fast a counter grows. The text
 * functions keep no state, while RateMeter holds a sliding window of samples. ProgressFigures
 * takes a rate like the one PerSecond returns and treats 0 as unknown, leaving out speed and time
 * left.
 */
#include "download/DownloadProgress.h"

#include <cmath>

namespace download {

QString ProgressLogText(const DownloadSnapshot& snapshot)
{
    QString running;
    QString finished;
    for (const TaskProgress& task : snapshot.tasks) {
        if (!task.inRun)
            continue;
        // The item in work is shown, not the count finished: with current at 11 of 4500 the line
        // reads 12/4500.
        if (!task.done)
            running += QStringLiteral("%1 %2/%3...\n").arg(task.name).arg(task.current + 1).arg(task.total);
        else if (task.timedOut > 0)
            finished += QStringLiteral("%1 下载结束,%2项超时\n").arg(task.name).arg(task.timedOut);
        else
            finished += QStringLiteral("%1 下载完成\n").arg(task.name);
    }
    QString text = running + finished;
    if (snapshot.connectionLost)
        text += QStringLiteral("连接中断,恢复后继续下载\n");
    return text;
}

QString LastUpdateText(std::int32_t date, std::int32_t time)
{
    if (date <= 0)
        return QStringLiteral("更新时间:");
    // 20240307 and 93005 give 2024-03-07 09:30; the seconds are dropped.
    return QStringLiteral("更新时间:%1-%2-%3 %4:%5")
        .arg(date / 10000)
        .arg(date / 100 % 100, 2, 10, QLatin1Char('0'))
        .arg(date % 100, 2, 10, QLatin1Char('0'))
        .arg(time / 10000, 2, 10, QLatin1Char('0'))
        .arg(time / 100 % 100, 2, 10, QLatin1Char('0'));
}

void RateMeter::Sample(std::int64_t nowMs, int current)
{
    if (!m_samples.empty() && (current < m_samples.back().second || nowMs < m_samples.back().first))
        m_samples.clear();
    m_samples.emplace_back(nowMs, current);
    // The front goes only when the second sample is itself a full window old: with 5000 ms and
    // samples at 0, 1000 and 6000, the one at 0 is dropped. Two samples stay even after a long
    // pause.
    while (m_samples.size() > 2 && nowMs - m_samples[1].first >= m_windowMs)
        m_samples.pop_front();
}

double RateMeter::PerSecond() const
{
    if (m_samples.size() < 2)
        return 0;
    const auto& [t0, c0] = m_samples.front();
    const auto& [t1, c1] = m_samples.back();
    // A very short span gives a jumpy rate, and a span of 0 would divide by zero.
    if (t1 - t0 < 200)
        return 0;
    return double(c1 - c0) * 1000.0 / double(t1 - t0);
}

QString ProgressFigures(const TaskProgress& task, double perSecond)
{
    QString text = QStringLiteral("%1/%2").arg(task.current).arg(task.total);
    if (task.done || perSecond <= 0)
        return text;
    const QString unit = task.kind == kKindKLine ? QStringLiteral("只/秒") : QStringLiteral("天/秒");
    // Rounded up to whole seconds: 3266 items left at 56.2 per second is 58.1, shown as 00:59.
    const auto left = std::int64_t(std::ceil(double(task.total - task.current) / perSecond));
    text += QStringLiteral("  %1%2  剩余 %3:%4")
                .arg(perSecond, 0, 'f', 1)
                .arg(unit)
                .arg(left / 60, 2, 10, QLatin1Char('0'))
                .arg(left % 60, 2, 10, QLatin1Char('0'));
    return text;
}

} // namespace download
