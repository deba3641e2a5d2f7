#pragma once
// CDataDownLoadMgr: the history download. Runs the registered download tasks side by side, one
// request outstanding per task, on the download thread: it is the hidden window of that thread
// (answers, commands and the time-out timer arrive as its messages). Created by
// CDataDownLoadThread on that thread and living as long as it. Start, Pause, Resume, Cancel and
// the connection calls on the download thread only (the user-interface thread sends them as
// UM_DOWNLOAD_COMMAND through CDataDownLoadThread); Snapshot and SetProgressTarget from any thread.
//
// Messages:
//   UM_DATA_CHANGED (15011), wParam the response kind (17 K-lines, 30 abnormal), the answer's
//     payload as a QByteArray: an answer for the tasks (from the message handlers).
//   WM_TIMER, timer 100: the once-a-second time-out check.
//   UM_DOWNLOAD_COMMAND: wParam a DownloadCommand; Start's lParam the task bits and
//     kStartIncremental. Returns Start's result.
//   UM_CONN_STATE (15023), wParam the connection state; UM_LOGIN_ANSWER (15024), wParam 1 when the
//     account login on the current connection succeeded, 0 when it failed: passed on by the main
//     window. While the connection is not CONN_READY with a login accepted on it, no request goes
//     out and no item times out; when it is again, each running task asks for its current item
//     again from the beginning.
//
// After each step the manager posts UM_DATA_CHANGED with wParam 0 to the progress target (the
// download dialog), when one is set.

#include "download/DownLoadTask.h"
#include "download/DownloadIds.h"
#include "download/HistoryWriter.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "protocol/MessageSender.h"
#include "protocol/Records.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace store {
class MarketStore;
}

namespace download {

struct DownloadOptions
{
    QString appDir; // Stock.DB lives here
    int klineTimeoutMs = kKLineTimeoutMs;
    int abnormalTimeoutMs = kAbnormalTimeoutMs;
    int checkIntervalMs = kTimeoutCheckMs; // timer 100
    bool storeEnabled = true;              // off: fetch only (measures the network alone)
    std::size_t writerQueueRows = HistoryWriter::kDefaultMaxQueuedRows; // records waiting to be stored
};

// One task as the dialog shows it.
struct TaskProgress
{
    int kind = 0;
    QString name;
    bool inRun = false; // checked for the current (or last) run
    int current = 0;
    int total = 0;
    int timedOut = 0; // items of this run that ended by time-out
    bool done = false;
    std::uint64_t rows = 0; // records of the finished items of this run
    // The last completed run (LASTUPDATE), local date YYYYMMDD and time HHMMSS; 0 never.
    std::int32_t lastDate = 0;
    std::int32_t lastTime = 0;
};

struct DownloadSnapshot
{
    int state = kStateIdle;
    bool connectionLost = false;     // running, but waiting for the connection to return
    std::vector<TaskProgress> tasks; // ascending kind: 17, then 30
    std::uint64_t steps = 0;         // advances so far (tests wait on it)
};

class CDataDownLoadMgr final : public platform::MessageTarget, private TaskHost
{
public:
    // The references outlive the manager. REQUIRES: created on the download thread.
    CDataDownLoadMgr(DownloadOptions options, protocol::MessageSender& sender, store::MarketStore& store,
                     const platform::Clock& clock = platform::systemClock());
    ~CDataDownLoadMgr() override; // stores what the writer holds

    // 1 when a download started: tasks are kTaskKLine / kTaskAbnormal bits; exactly those run.
    int Start(unsigned tasks, bool incremental);
    void Pause();
    void Resume();
    void Cancel();
    void OnConnState(int state);
    void OnLoginResult(bool ok);

    int state() const { return m_state; }
    DownloadSnapshot Snapshot() const;
    void SetProgressTarget(platform::TargetHandle target) { m_progressTarget.store(target); }

    KLineDayDownLoad& klineTask() { return m_kline; }
    AbnormalDownLoad& abnormalTask() { return m_abnormal; }
    HistoryWriter& writer() { return m_writer; }
    // The writer's time in its transactions so far. Any thread.
    double writerBusySeconds() const { return m_writer.busySeconds(); }
    const std::vector<protocol::SecurityId>& securities() const { return m_securities; }

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override;

private:
    bool MayRequest() const override { return m_state == kStateRunning && m_linkUp; }
    // kind: 0 item done, 1 item timed out, 2 start, 3 resume.
    void Advance(DownLoadTask& task, int kind);
    void TaskDone(DownLoadTask& task);
    void OnTimeoutCheck();
    void OnResponse(int kind, const QByteArray& packet);
    void ResumeTasks();
    void RebuildSecurities();
    void ReadLastUpdates();
    void Publish();
    DownLoadTask* taskOf(int kind);
    bool inRun(int kind) const { return m_run.count(kind) > 0; }

    const DownloadOptions m_options;
    store::MarketStore& m_store;
    const platform::Clock& m_clock;

    std::map<int, DownLoadTask*> m_tasks; // registered: added at start, never removed
    std::set<int> m_run;                  // the kinds of the current or last run
    int m_state = kStateIdle;
    bool m_connReady = true; // the main window starts the download after the login
    bool m_linkUp = true;    // CONN_READY with a login accepted on it
    std::vector<protocol::SecurityId> m_securities;
    std::map<int, std::pair<std::int32_t, std::int32_t>> m_lastUpdate; // kind -> (date, time)
    std::uint64_t m_steps = 0;

    std::atomic<platform::TargetHandle> m_progressTarget{0};
    mutable std::mutex m_progressLock;
    DownloadSnapshot m_progress; // guarded by m_progressLock

    // Declared before the writer, which is destroyed first and stores on their connections.
    AbnormalDownLoad m_abnormal;
    KLineDayDownLoad m_kline;
    HistoryWriter m_writer;
};

} // namespace download
