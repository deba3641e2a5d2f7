#pragma once
// Numbers of the history download: response kinds, the time-out timer, the manager's command
// messages and the default time-outs. Constants only.

#include <cstdint>

namespace download {

// Response kinds, the keys of the task map (the answers' message types).
constexpr int kKindKLine = 17;
constexpr int kKindAbnormal = 30;

// Bits of the task set a start runs.
constexpr unsigned kTaskKLine = 0x1;
constexpr unsigned kTaskAbnormal = 0x2;

// The manager's thread timer of the once-a-second time-out check.
constexpr std::uint32_t kTimeoutTimerId = 100;
constexpr int kTimeoutCheckMs = 1000;
constexpr int kKLineTimeoutMs = 10000;
constexpr int kAbnormalTimeoutMs = 3000;

// Days the abnormal download counts back from the day before the trading day.
constexpr int kAbnormalDays = 365;
// A K-line page asks for this many days; a page of kKLinePageStride or fewer ends the history.
constexpr int kKLinePageSize = 201;
constexpr int kKLinePageStride = 200;
// An abnormal packet of fewer events than this is the day's last.
constexpr int kAbnormalFullPacket = 326;

// Commands the user-interface thread sends to the manager's window (wParam: the command).
constexpr std::uint32_t UM_DOWNLOAD_COMMAND = 15310;
enum DownloadCommand : int
{
    kCommandStart = 1, // lParam: task bits | kStartIncremental
    kCommandPause = 2,
    kCommandResume = 3,
    kCommandCancel = 4,
};
constexpr long kStartIncremental = 0x100;

// Manager states.
enum DownloadState : int
{
    kStateIdle = 0,
    kStateRunning = 1,
    kStatePaused = 2,
};

// LASTUPDATE rows the download keeps: the time of each task's last completed run.
constexpr const char* kLastUpdateKLine = "KLINE";
constexpr const char* kLastUpdateAbnormal = "ABNORMAL";

} // namespace download
