#pragma once
// CStockCacheHandler: the worker thread on which the views' watchlist statements and the main
// window's saving of the login settings run on the shared Stock.DB connection, so that a view's
// edit never waits on SQL on the user-interface thread (the login dialog still loads and saves its
// own settings there). One per client, owned by whoever creates it at start-up; Start/Stop from the creating
// thread, sends to its hidden window from any other thread (the sender waits until the work is done).

#include "platform/MessageThread.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace database {
class StockDatabase;
class Watchlist;
} // namespace database

namespace foundation {
class CAppSettings;
}

namespace protocol {
class ProtocolTargets;
}

namespace store {

// Messages of the hidden window; always sent, never posted.
// wParam: a const protocol::SecurityRecord* whose market and code are used, lParam 0 to add it
// to the watchlist, non-zero to remove it; wParam 0: rewrite CUSTOMSTOCK from the in-memory
// watchlist. Each ends with a reload.
constexpr std::uint32_t UM_WATCHLIST_CHANGE = 15020;
// Reload the in-memory watchlist from CUSTOMSTOCK and tell the stock-list host.
constexpr std::uint32_t UM_WATCHLIST_RELOAD = 15021;
// wParam 1: store the login settings; wParam 0: load them.
constexpr std::uint32_t UM_LOGIN_SETTINGS = 15022;

// wParam: a const CacheJob* run on the worker with the connection (the sender waits, so the job
// outlives the call). Lets the views' own tables use the worker without it knowing them.
constexpr std::uint32_t UM_CACHE_JOB = 15025;
using CacheJob = std::function<void(database::StockDatabase&)>;

// Posted with a StockCacheJob payload: runs it with the shared connection. Price alerts are
// stored this way, so the user-interface thread never waits on SQL for them.
constexpr std::uint32_t UM_STOCK_CACHE_JOB = 15031;
using StockCacheJob = CacheJob;

constexpr platform::WParam kLoginSettingsLoad = 0;
constexpr platform::WParam kLoginSettingsSave = 1;

// How long Stop waits for the thread to end.
constexpr int kStockCacheStopMs = 5000;

class CStockCacheHandler
{
public:
    // Nothing runs until Start. The references must outlive the handler; login is written by the
    // load request while its sender waits.
    CStockCacheHandler(database::StockDatabase& db, database::Watchlist& watchlist,
                       foundation::CAppSettings& login, const protocol::ProtocolTargets& targets);
    ~CStockCacheHandler(); // Stop
    CStockCacheHandler(const CStockCacheHandler&) = delete;
    CStockCacheHandler& operator=(const CStockCacheHandler&) = delete;

    // Starts the thread; returns once its hidden window takes messages.
    void Start();
    // Posts WM_QUIT and waits up to timeoutMs for the thread to end; sends are refused (0) from
    // now on. True when it ended in time (also when it never ran).
    bool Stop(int timeoutMs = kStockCacheStopMs);
    bool running() const;

    // The hidden window; 0 while the thread is not running. Read it at each send. Any thread.
    platform::TargetHandle notifyWindow() const;
    // Sends to the hidden window and returns once the work is done: 1 when one of the messages
    // above was handled, 0 for any other message or while the thread is not running.
    platform::LResult send(std::uint32_t message, platform::WParam wParam = 0, platform::LParam lParam = 0);
    // Runs a job on the worker and returns when it is done: false (not run) while the thread is not
    // running. Not from the worker thread itself.
    bool RunJob(const CacheJob& job);

    // Queues the job behind the work already posted and returns at once; false (the job is
    // dropped) while the thread is not running. Any thread.
    bool PostJob(StockCacheJob job);

    // The window's dispatch, on the worker thread.
    platform::LResult OnMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam);

private:
    class CStockCacheNotifyDlg;

    void reload();

    database::StockDatabase& m_db;
    database::Watchlist& m_watchlist;
    foundation::CAppSettings& m_login;
    const protocol::ProtocolTargets& m_targets;
    std::unique_ptr<platform::MessageThread> m_thread;
};

} // namespace store
