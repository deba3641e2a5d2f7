/*
 * Runs database work on one worker thread, reached through a message target that the thread
 * creates. Requests arrive in two ways: send and RunJob wait for the result, so they can pass bare
 * pointers, while PostJob queues a job that travels inside the message. CStockCacheNotifyDlg runs
 * the posted jobs itself and passes the other messages to OnMessage. Start has to come first, as
 * without a running thread there is no target to take a message.
 */
#include "store/StockCacheHandler.h"

#include "database/StockDatabase.h"
#include "database/Watchlist.h"
#include "foundation/AppSettings.h"
#include "protocol/Records.h"
#include "protocol/Targets.h"

namespace store {

// Hands every message to the handler; anything it does not know gets the default result, 0.
class CStockCacheHandler::CStockCacheNotifyDlg final : public platform::MessageTarget
{
public:
    explicit CStockCacheNotifyDlg(CStockCacheHandler& handler) : m_handler(handler) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        // Handled here because the job is in the payload, which OnMessage does not receive. An
        // absent or empty job is skipped but still answers 1.
        if (message == UM_STOCK_CACHE_JOB) {
            if (StockCacheJob* job = platform::payloadAs<StockCacheJob>(payload); job && *job)
                (*job)(m_handler.m_db);
            return 1;
        }
        return m_handler.OnMessage(message, wParam, lParam);
    }

private:
    CStockCacheHandler& m_handler;
};

// The target factory captures this, so the handler has to stay at its address; copying is deleted.
// m_thread is declared last, so the references it works with are set before it is created.
CStockCacheHandler::CStockCacheHandler(database::StockDatabase& db, database::Watchlist& watchlist,
                                       foundation::CAppSettings& login,
                                       const protocol::ProtocolTargets& targets)
    : m_db(db), m_watchlist(watchlist), m_login(login), m_targets(targets),
      m_thread(std::make_unique<platform::MessageThread>(
          [this] { return std::make_unique<CStockCacheNotifyDlg>(*this); }, QStringLiteral("StockCache")))
{
}

CStockCacheHandler::~CStockCacheHandler()
{
    // Ends the worker before the members go, waiting up to the default kStockCacheStopMs.
    Stop();
}

void CStockCacheHandler::Start()
{
    // A call while the thread already runs does nothing.
    if (!m_thread->isRunning())
        m_thread->startAndWait();
}

bool CStockCacheHandler::Stop(int timeoutMs)
{
    return m_thread->stop(timeoutMs);
}

bool CStockCacheHandler::running() const
{
    return m_thread->isRunning();
}

platform::TargetHandle CStockCacheHandler::notifyWindow() const
{
    return m_thread->handle();
}

platform::LResult CStockCacheHandler::send(std::uint32_t message, platform::WParam wParam,
                                           platform::LParam lParam)
{
    return platform::MessageTarget::sendTo(notifyWindow(), message, wParam, lParam);
}

// The job is moved into the payload, so the caller's copy may go at once. True says that it was
// queued, not that it has run.
bool CStockCacheHandler::PostJob(StockCacheJob job)
{
    return platform::MessageTarget::postTo(notifyWindow(), UM_STOCK_CACHE_JOB, 0, 0,
                                           platform::makePayload(std::move(job)));
}

platform::LResult CStockCacheHandler::OnMessage(std::uint32_t message, platform::WParam wParam,
                                                platform::LParam lParam)
{
    switch (message) {
    case UM_WATCHLIST_CHANGE:
        if (wParam == 0) {
            m_db.WatchlistSaveAll(m_watchlist);
        } else {
            // The sender waits in the send, so the record outlives this call.
            const auto* record = reinterpret_cast<const protocol::SecurityRecord*>(wParam);
            // Only lParam chooses between the two: 0 adds and anything else removes.
            if (lParam == 0)
                m_db.WatchlistAdd(record->market, record->base.code);
            else
                m_db.WatchlistRemove(record->market, record->base.code);
        }
        // Runs after all three kinds of change, so the in-memory watchlist is read back from the
        // table that was just written.
        reload();
        return 1;
    case UM_WATCHLIST_RELOAD:
        reload();
        return 1;
    case UM_CACHE_JOB:
        // wParam is the address of the sender's own object, valid only while the sender waits. A
        // posted message could find it gone.
        if (const auto* job = reinterpret_cast<const CacheJob*>(wParam); job && *job) {
            (*job)(m_db);
            return 1;
        }
        // A null or empty job answers 0, which RunJob reports as false, the same as when the
        // thread is not running.
        return 0;
    case UM_LOGIN_SETTINGS:
        if (wParam == kLoginSettingsSave) {
            m_db.SaveLoginSettings(m_login);
            return 1;
        }
        if (wParam == kLoginSettingsLoad) {
            // Writes m_login on the worker thread; the waiting sender must be the only other user
            // of it meanwhile.
            m_db.LoadLoginSettings(m_login);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

bool CStockCacheHandler::RunJob(const CacheJob& job)
{
    // Passing the address of the caller's job works because send returns only after the job has
    // run.
    return send(UM_CACHE_JOB, platform::WParam(reinterpret_cast<std::uintptr_t>(&job))) == 1;
}

void CStockCacheHandler::reload()
{
    // The host registers itself late; read it at each reload.
    m_db.WatchlistReload(m_watchlist, m_targets.get(protocol::ProtocolTargets::StockListHost));
}

} // namespace store
