/*
 * Wraps the message thread on which the download manager lives and turns calls from other threads
 * into messages for it. Commands are sent and waited for, while connection news is only posted, so
 * the caller is not held up by the requests it may set off.
 */
#include "download/DataDownLoadThread.h"

#include "protocol/MessageTypes.h"

namespace download {

CDataDownLoadThread::CDataDownLoadThread(DownloadOptions options, protocol::MessageSender& sender,
                                         store::MarketStore& store, const platform::Clock& clock)
    : m_thread(std::make_unique<platform::MessageThread>(
          [options = std::move(options), &sender, &store, &clock] {
              // Runs on the new thread, so the manager and its database connections are created
              // there.
              return std::make_unique<CDataDownLoadMgr>(options, sender, store, clock);
          },
          QStringLiteral("download")))
{
}

CDataDownLoadThread::~CDataDownLoadThread()
{
    Stop();
}

void CDataDownLoadThread::StartAndWait()
{
    m_thread->startAndWait();
}

bool CDataDownLoadThread::Stop(int timeoutMs)
{
    return m_thread->stop(timeoutMs);
}

CDataDownLoadMgr* CDataDownLoadThread::Instance() const
{
    // The cast holds because the factory in the constructor creates no other type.
    return static_cast<CDataDownLoadMgr*>(m_thread->target());
}

int CDataDownLoadThread::Start(unsigned tasks, bool incremental)
{
    return int(m_thread->send(UM_DOWNLOAD_COMMAND, kCommandStart,
                              platform::LParam(tasks | (incremental ? kStartIncremental : 0))));
}

void CDataDownLoadThread::Pause()
{
    m_thread->send(UM_DOWNLOAD_COMMAND, kCommandPause);
}

void CDataDownLoadThread::Resume()
{
    m_thread->send(UM_DOWNLOAD_COMMAND, kCommandResume);
}

void CDataDownLoadThread::Cancel()
{
    m_thread->send(UM_DOWNLOAD_COMMAND, kCommandCancel);
}

void CDataDownLoadThread::ConnectionStateChanged(int state)
{
    m_thread->post(protocol::UM_CONN_STATE, platform::WParam(state));
}

// Post CONN_READY before this: the manager ignores a successful login on a connection it does not
// yet know to be ready.
void CDataDownLoadThread::AccountLoginResult(bool ok)
{
    m_thread->post(protocol::UM_LOGIN_ANSWER, ok ? 1 : 0);
}

} // namespace download
