#pragma once
// CPriceAlertMonitor: runs the price alerts of a session. It loads them from Stock.DB, keeps the
// alerted securities' quotes requested while the market trades (whether or not a view shows
// them), checks the book at every quote refresh, and hands each fired alert on: into the message
// store through the stock cache worker, and to the present callback (the pushed-message pop-up
// and the tray notice). Owned by the main window; user-interface thread only.

#include "database/PopMsg.h"
#include "store/PriceAlertBook.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace database {
class StockDatabase;
}
namespace platform {
class Clock;
}
namespace protocol {
class MessageSender;
}
namespace store {
class CStockCacheHandler;
class MarketStore;
} // namespace store

namespace alerts {

constexpr int kAlertPollMs = 1000; // as the stock list asks for its quotes
// Securities per quote request.
constexpr std::size_t kAlertQuotesPerRequest = 100;

class CPriceAlertMonitor : public QObject
{
    Q_OBJECT
public:
    using Present = std::function<void(const std::vector<database::ST_PopMsg_Cache>&)>;

    // The references must outlive the monitor. Nothing runs until Start.
    CPriceAlertMonitor(store::MarketStore& store, protocol::MessageSender& sender,
                       store::CStockCacheHandler& cache, const platform::Clock& clock, Present present,
                       int pollMs = kAlertPollMs);

    store::CPriceAlertBook& book() { return m_book; }

    // Loads the stored alerts (db is the shared connection; the worker writes later changes) and
    // starts the poll.
    void Start(database::StockDatabase& db);
    void Stop();

    // A quote refresh of the store (UM_DATA_CHANGED wParam 1 of the stock-list host): checks now.
    void OnQuotesRefreshed();
    // The poll: while the market trades, asks for the alerted securities' quotes; then checks.
    void Poll();

signals:
    // Some alerts fired: an open alert manager reloads.
    void alertsFired();

private:
    void check();

    store::MarketStore& m_store;
    protocol::MessageSender& m_sender;
    store::CStockCacheHandler& m_cache;
    const platform::Clock& m_clock;
    Present m_present;
    store::CPriceAlertBook m_book;
    QTimer m_timer;
};

} // namespace alerts
