#pragma once
// What the download dialog shows, computed from the manager's snapshot without a window: the
// progress log, the "更新时间:" labels and the speed figures. Plain values: any thread.

#include "download/DataDownLoadMgr.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <utility>

namespace download {

// The log: the running tasks first ("日线数据 12/4500..."), then the finished ones ("异动数据
// 下载完成", or the count of time-outs when the run had some), then a line while the connection
// is lost. Only the tasks of the current run appear.
QString ProgressLogText(const DownloadSnapshot& snapshot);

// "更新时间:" with the time of the last completed run, when there was one.
QString LastUpdateText(std::int32_t date, std::int32_t time);

// Items per second over the last few seconds, from samples of a task's counter.
class RateMeter
{
public:
    explicit RateMeter(std::int64_t windowMs = 5000) : m_windowMs(windowMs) {}
    // A new run (or a counter that went back) starts over.
    void Sample(std::int64_t nowMs, int current);
    void Reset() { m_samples.clear(); }
    // 0 until two samples a little apart exist.
    double PerSecond() const;

private:
    std::int64_t m_windowMs;
    std::deque<std::pair<std::int64_t, int>> m_samples; // (ms, current), oldest first
};

// "1234/4500  56.2只/秒  剩余 01:23" for the K-line task ("天/秒" for days); no speed or time
// left while the rate is unknown or the task is done.
QString ProgressFigures(const TaskProgress& task, double perSecond);

} // namespace download
