#pragma once
// CDataDownLoadThread: the download thread with its message loop. The main window creates it
// during its initialisation, starts it with StartAndWait (which returns once the manager exists on
// the new thread), registers handle() as the connection's DownloadManager target, passes on the
// connection states and account-login results, and hands it to the download dialog. Owned by the
// main window; every call from the user-interface thread unless noted.

#include "download/DataDownLoadMgr.h"
#include "platform/MessageThread.h"

#include <memory>

namespace download {

class CDataDownLoadThread
{
public:
    // The references outlive the thread.
    CDataDownLoadThread(DownloadOptions options, protocol::MessageSender& sender, store::MarketStore& store,
                        const platform::Clock& clock = platform::systemClock());
    ~CDataDownLoadThread(); // Stop

    // Starts the thread and waits, without a time limit, until its manager exists.
    void StartAndWait();
    // Ends the thread (what the writer holds is stored first). True when it ended in time.
    bool Stop(int timeoutMs = 5000);

    // The manager's window; 0 before StartAndWait. Any thread.
    platform::TargetHandle handle() const { return m_thread->handle(); }
    // The manager, for reading (Snapshot, SetProgressTarget) from any thread; its other
    // operations belong to the download thread. Null before StartAndWait.
    CDataDownLoadMgr* Instance() const;

    // The dialog's commands, run on the download thread between two of its messages; the caller
    // waits for them. Start returns 1 when a download started.
    int Start(unsigned tasks, bool incremental);
    void Pause();
    void Resume();
    void Cancel();

    // Passed on by the main window. Any thread.
    void ConnectionStateChanged(int state);
    void AccountLoginResult(bool ok);

private:
    std::unique_ptr<platform::MessageThread> m_thread;
};

} // namespace download
