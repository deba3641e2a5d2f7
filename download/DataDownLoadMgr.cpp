/*
 * Drives the download tasks as a state machine on one thread. onMessage turns commands, answers,
 * timer ticks and connection news into calls, and whatever moves a task goes through Advance,
 * which finishes the current item and asks for the next. TaskDone records the end of a task and
 * makes the manager idle once the whole run is done. Requests need both the running state and
 * m_linkUp, so these are set before ResumeTasks is called. Publish copies the progress into a
 * locked snapshot for readers on other threads.
 */
#include "download/DataDownLoadMgr.h"

#include "foundation/RuntimeLog.h"
#include "protocol/MessageTypes.h"
#include "store/MarketStore.h"

#include <QDateTime>
#include <QTimeZone>

#include <sqlite3.h>

namespace download {

namespace {

// Key of the kind's row in LASTUPDATE. TaskDone writes under it and ReadLastUpdates looks it up,
// so both must take it from here.
const char* lastUpdateName(int kind)
{
    return kind == kKindKLine ? kLastUpdateKLine : kLastUpdateAbnormal;
}

} // namespace

// Both tasks are built before m_writer, whose reference they receive here, so their constructors
// must not use it.
CDataDownLoadMgr::CDataDownLoadMgr(DownloadOptions options, protocol::MessageSender& sender,
                                   store::MarketStore& store, const platform::Clock& clock)
    : m_options(std::move(options)), m_store(store), m_clock(clock),
      m_abnormal(
          TaskEnvironment{m_options.appDir, sender, store, m_writer, clock, *this, m_options.storeEnabled},
          m_options.abnormalTimeoutMs),
      m_kline(
          TaskEnvironment{m_options.appDir, sender, store, m_writer, clock, *this, m_options.storeEnabled},
          m_securities, m_options.klineTimeoutMs),
      m_writer(m_options.writerQueueRows)
{
    // Read first, so that the first snapshot already carries the dates of earlier runs.
    ReadLastUpdates();
    Publish();
}

CDataDownLoadMgr::~CDataDownLoadMgr() = default;

// Null for a kind that no Start has registered yet.
DownLoadTask* CDataDownLoadMgr::taskOf(int kind)
{
    const auto it = m_tasks.find(kind);
    return it == m_tasks.end() ? nullptr : it->second;
}

int CDataDownLoadMgr::Start(unsigned tasks, bool incremental)
{
    killTimer(kTimeoutTimerId);
    std::set<int> run;
    if (tasks & kTaskKLine)
        run.insert(kKindKLine);
    if (tasks & kTaskAbnormal)
        run.insert(kKindAbnormal);
    // Without a trading day there is no day to count back from and none to ask for.
    if (run.empty() || m_store.area().tradingDate() == 0)
        return 0;
    for (int kind : run)
        m_tasks[kind] = kind == kKindKLine ? static_cast<DownLoadTask*>(&m_kline) : &m_abnormal;
    m_run = std::move(run);
    // Only a start from idle rebuilds the list, and it does so before Init, which takes the K-line
    // total from it. A start during a pause stays paused: the tasks go back to their first item,
    // but nothing is asked for until Resume.
    if (m_state == kStateIdle) {
        m_state = kStateRunning;
        RebuildSecurities();
    }
    for (int kind : m_run) {
        DownLoadTask& task = *m_tasks[kind];
        task.Init(incremental);
        Advance(task, 2);
    }
    setTimer(kTimeoutTimerId, m_options.checkIntervalMs);
    return 1;
}

// An answer already under way is still accepted while paused: it can complete its item and have it
// stored, after which Advance stops at MayRequest instead of asking for the next.
void CDataDownLoadMgr::Pause()
{
    if (m_state == kStateIdle)
        return;
    killTimer(kTimeoutTimerId);
    m_state = kStatePaused;
    Publish();
}

void CDataDownLoadMgr::Resume()
{
    if (m_state == kStateIdle)
        return;
    killTimer(kTimeoutTimerId);
    setTimer(kTimeoutTimerId, m_options.checkIntervalMs);
    m_state = kStateRunning;
    ResumeTasks();
    Publish();
}

// Items finished so far stay with the writer; what the current item has collected is not handed
// over. m_run is kept, so the snapshot still shows which tasks took part.
void CDataDownLoadMgr::Cancel()
{
    killTimer(kTimeoutTimerId);
    m_state = kStateIdle;
    Publish();
}

void CDataDownLoadMgr::ResumeTasks()
{
    // A task that finished meanwhile is left alone; the others ask for their item again.
    for (int kind : m_run) {
        DownLoadTask& task = *m_tasks[kind];
        if (!task.done())
            Advance(task, 3);
    }
}

void CDataDownLoadMgr::OnConnState(int state)
{
    if (state == protocol::CONN_READY) {
        m_connReady = true;
        return; // usable once the login on it is accepted
    }
    // Other values (the trading-date notice to the main window) say nothing about the link.
    if (state != protocol::CONN_CLOSED && state != protocol::CONN_CONNECTED &&
        state != protocol::CONN_NO_SERVER)
        return;
    // Cleared even when the link is already down: a login counts only on a connection that
    // reported CONN_READY after this.
    m_connReady = false;
    if (!m_linkUp)
        return;
    m_linkUp = false;
    for (const auto& [kind, task] : m_tasks)
        task->ConnectionLost();
    if (m_state != kStateIdle)
        foundation::Log(foundation::LogLevel::Info, QStringLiteral("数据下载: 连接中断,等待恢复"));
    Publish();
}

void CDataDownLoadMgr::OnLoginResult(bool ok)
{
    // A repeated success while the link is up is ignored; otherwise it would make the tasks ask
    // again for items already being answered.
    if (!ok || !m_connReady || m_linkUp)
        return;
    m_linkUp = true;
    if (m_state == kStateRunning) {
        // Time-outs were suspended meanwhile: each item gets its full time again.
        setTimer(kTimeoutTimerId, m_options.checkIntervalMs);
        ResumeTasks();
    }
    Publish();
}

// The position in this list is the K-line task's item number, and that task reads the list by
// reference. Rebuilding it in the middle of a run would make its current item point at another
// security.
void CDataDownLoadMgr::RebuildSecurities()
{
    m_securities.clear();
    for (int market = 0; market < protocol::kMarketCount; ++market) {
        store::SecuritySeries& table = m_store.Securities(std::uint8_t(market));
        // Held over the whole walk, because the records are read through pointers into the table.
        std::lock_guard lock(table);
        for (std::int32_t i = 0; i < table.Count(); ++i) {
            const protocol::SecurityRecord* record = table.At(i);
            if (!(record->base.kindBits & protocol::kKindIndex))
                m_securities.push_back(protocol::SecurityId{std::uint8_t(market), record->base.code});
        }
    }
}

// Loops because RequestNext may skip items. With a trading date of Monday 20240108, a full
// abnormal download starts at Sunday the 7th: that item and Saturday the 6th are skipped, each
// finishing on the next pass with kind 0, and the third pass sends the request for Friday the 5th.
void CDataDownLoadMgr::Advance(DownLoadTask& task, int kind)
{
    for (;;) {
        // The only place where the item's time starts, so a K-line item's follow-up pages share
        // one time-out with its first page.
        task.lastActivity = m_clock.nowMs();
        ++m_steps;
        if (kind != 3) {
            if (kind != 2)
                task.FinishItem(kind == 1);
            if (task.done()) {
                TaskDone(task);
                return;
            }
            Publish();
        }
        if (!MayRequest())
            return; // paused, cancelled or without a connection: Resume asks again
        if (task.RequestNext() == 0)
            return; // the answer or the time-out advances the task again
        kind = 0;   // skipped: finished with nothing stored, never asked for twice
    }
}

void CDataDownLoadMgr::TaskDone(DownLoadTask& task)
{
    if (task.timedOutItems > 0)
        foundation::Log(foundation::LogLevel::Debug,
                        QStringLiteral("%1 下载结束,%2项超时").arg(task.GetName()).arg(task.timedOutItems));
    else
        foundation::Log(foundation::LogLevel::Debug, QStringLiteral("下载完成"));

    const int kind = &task == &m_kline ? kKindKLine : kKindAbnormal;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
    const std::int32_t date = YyyymmddOf(now.date());
    // Packed as HHMMSS: 14:05:09 gives 140000 + 500 + 9 = 140509.
    const std::int32_t time = now.time().hour() * 10000 + now.time().minute() * 100 + now.time().second();
    // Set even when items timed out or storing is off; in the latter case the date lasts only as
    // long as the manager.
    m_lastUpdate[kind] = {date, time};
    if (m_options.storeEnabled) {
        database::StockDatabase* db = &task.Database();
        const QString name = QLatin1String(lastUpdateName(kind));
        m_writer.Submit({db,
                         [db, name, date, time] {
                             // Deleting first keeps a single row for each name.
                             db->Execute(
                                 QStringLiteral("DELETE FROM LASTUPDATE WHERE TableName='%1';").arg(name));
                             db->Execute(QStringLiteral("INSERT INTO LASTUPDATE VALUES('%1',%2,%3);")
                                             .arg(name)
                                             .arg(date)
                                             .arg(time));
                         },
                         1});
    }

    // The other task of the run may still be working; the state and the timer then stay as they
    // are.
    bool allDone = true;
    for (int k : m_run)
        allDone = allDone && m_tasks[k]->done();
    if (allDone) {
        // Idle means stored: what the writer holds is committed before anyone sees the end.
        m_writer.Flush();
        m_state = kStateIdle;
        killTimer(kTimeoutTimerId);
    }
    Publish();
}

void CDataDownLoadMgr::OnTimeoutCheck()
{
    // A run whose items are all skipped ends inside Start, before Start sets the timer; the first
    // tick then stops it here.
    if (m_state != kStateRunning) {
        killTimer(kTimeoutTimerId);
        return;
    }
    if (!m_linkUp)
        return; // nothing can arrive: the items wait for the connection, not for their time-out
    const std::int64_t now = m_clock.nowMs();
    for (int kind : m_run) {
        DownLoadTask& task = *m_tasks[kind];
        // A timed-out item is not asked for again: Advance stores what arrived, counts the
        // time-out and moves on.
        if (!task.done() && now - task.lastActivity >= task.timeout)
            Advance(task, 1);
    }
}

void CDataDownLoadMgr::OnResponse(int kind, const QByteArray& packet)
{
    DownLoadTask* task = taskOf(kind);
    if (!task || !inRun(kind) || m_state == kStateIdle || task->done())
        return;
    // 1 means the item is complete. With 0 the task still waits for more, and with -1 the packet
    // did not belong to the current item; neither moves the task.
    if (task->OnResponse(packet) == 1)
        Advance(*task, 0);
}

// A failed query or a missing row leaves no entry, which the snapshot shows as date 0.
void CDataDownLoadMgr::ReadLastUpdates()
{
    for (int kind : {kKindKLine, kKindAbnormal}) {
        DownLoadTask& task = kind == kKindKLine ? static_cast<DownLoadTask&>(m_kline) : m_abnormal;
        if (database::Statement s = task.Database().Prepare(
                QStringLiteral("SELECT Date,Time FROM LASTUPDATE WHERE TableName='%1';")
                    .arg(QLatin1String(lastUpdateName(kind))));
            s && sqlite3_step(s.get()) == SQLITE_ROW)
            m_lastUpdate[kind] = {sqlite3_column_int(s.get(), 0), sqlite3_column_int(s.get(), 1)};
    }
}

// Builds the snapshot without the lock, since the task fields belong to this thread; readers wait
// only for the final move.
void CDataDownLoadMgr::Publish()
{
    DownloadSnapshot snapshot;
    snapshot.state = m_state;
    snapshot.connectionLost = m_state != kStateIdle && !m_linkUp;
    snapshot.steps = m_steps;
    for (int kind : {kKindKLine, kKindAbnormal}) {
        DownLoadTask& task = kind == kKindKLine ? static_cast<DownLoadTask&>(m_kline) : m_abnormal;
        TaskProgress p;
        p.kind = kind;
        p.name = task.GetName();
        p.inRun = inRun(kind);
        p.current = task.current;
        p.total = task.total;
        p.timedOut = task.timedOutItems;
        p.done = task.done();
        p.rows = task.rowsFinished();
        if (const auto it = m_lastUpdate.find(kind); it != m_lastUpdate.end()) {
            p.lastDate = it->second.first;
            p.lastTime = it->second.second;
        }
        snapshot.tasks.push_back(std::move(p));
    }
    {
        std::lock_guard lock(m_progressLock);
        m_progress = std::move(snapshot);
    }
    // Posted after the swap, so a receiver that calls Snapshot finds this state or a newer one.
    if (const platform::TargetHandle target = m_progressTarget.load())
        platform::MessageTarget::postTo(target, protocol::UM_DATA_CHANGED, 0, 0);
}

DownloadSnapshot CDataDownLoadMgr::Snapshot() const
{
    std::lock_guard lock(m_progressLock);
    return m_progress;
}

platform::LResult CDataDownLoadMgr::onMessage(std::uint32_t message, platform::WParam wParam,
                                              platform::LParam lParam, platform::Payload& payload)
{
    switch (message) {
    case protocol::UM_DATA_CHANGED:
        if (const QByteArray* packet = platform::payloadAs<QByteArray>(payload))
            OnResponse(int(wParam), *packet);
        return 0;
    case platform::WM_TIMER:
        if (wParam == kTimeoutTimerId)
            OnTimeoutCheck();
        return 0;
    case UM_DOWNLOAD_COMMAND:
        switch (int(wParam)) {
        case kCommandStart:
            // lParam carries the task bits and the incremental flag together; the mask keeps the
            // flag out of the task set.
            return Start(unsigned(lParam) & (kTaskKLine | kTaskAbnormal), (lParam & kStartIncremental) != 0);
        case kCommandPause:
            Pause();
            return 1;
        case kCommandResume:
            Resume();
            return 1;
        case kCommandCancel:
            Cancel();
            return 1;
        default:
            return 0;
        }
    case protocol::UM_CONN_STATE:
        OnConnState(int(wParam));
        return 0;
    case protocol::UM_LOGIN_ANSWER:
        OnLoginResult(wParam != 0);
        return 0;
    default:
        return 0;
    }
}

} // namespace download
