#pragma once
// CPriceAlertBook: the user's price alerts in memory, checked against the store's quotes at every
// quote refresh. An alert fires once, then stays quiet until re-armed; each change is handed to
// the persist function as a job on Stock.DB (the client runs it on the stock cache worker).
// Owned by the main window; user-interface thread only.

#include "database/PopMsg.h"
#include "database/PriceAlerts.h"
#include "protocol/Records.h"

#include <functional>
#include <vector>

namespace database {
class StockDatabase;
}

namespace store {

class MarketStore;

// The kind of the pushed-message pop-up entry and message-store row of a fired alert; the
// server's pushes never use it.
constexpr char kPriceAlertMessageKind = 'W';

struct FiredAlert
{
    database::PriceAlert alert; // as stored after the firing (disarmed)
    float last = 0;
    float changePercent = 0;
    QString name;
};

class CPriceAlertBook
{
public:
    using Job = std::function<void(database::StockDatabase&)>;
    // persist receives each change to store; it may run it later on another thread.
    explicit CPriceAlertBook(std::function<void(Job)> persist);

    // Replaces the alerts with those loaded from Stock.DB (at start-up).
    void Load(std::vector<database::PriceAlert> alerts);
    const std::vector<database::PriceAlert>& alerts() const { return m_alerts; }
    const database::PriceAlert* Find(std::int64_t id) const;

    // A new alert, armed; returns its id.
    std::int64_t Add(database::PriceAlert alert);
    // Changes kind, security or threshold of a stored alert and re-arms it. False when unknown.
    bool Update(const database::PriceAlert& alert);
    bool Remove(std::int64_t id);
    bool Rearm(std::int64_t id);

    // The securities with an armed alert, each once: the quote requests keep them even when no
    // view shows them.
    std::vector<protocol::WatchItem> Securities() const;

    // Checks every armed alert against the store; the ones whose condition holds are disarmed,
    // stamped with nowMs, persisted and returned. A security without a trade yet (last 0) or not
    // in the store fires nothing.
    std::vector<FiredAlert> Check(MarketStore& store, std::int64_t nowMs);

    // The condition alone.
    static bool Holds(const database::PriceAlert& alert, float last, float changePercent);
    // The text of an alert's condition, e.g. "价格高于 10.50".
    static QString ConditionText(const database::PriceAlert& alert);
    // The pop-up and message-store entry of a fired alert, published at nowMs (local time).
    static database::ST_PopMsg_Cache AlertMessage(const FiredAlert& fired, std::int64_t nowMs);

private:
    database::PriceAlert* find(std::int64_t id);
    void save(const database::PriceAlert& alert);
    void rebuildOrder();

    std::function<void(Job)> m_persist;
    std::vector<database::PriceAlert> m_alerts; // in the order made
    std::vector<std::size_t> m_order;           // indexes into m_alerts by market, then code
    std::int64_t m_nextId = 1;
};

} // namespace store
