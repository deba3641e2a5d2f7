/*
 * Turns price alerts into messages. The poll timer and the store's quote refresh both end in
 * check(), which asks the book what has fired at the current time. Start fills the book before the
 * timer runs. Fired alerts then go to the log, to the database through the cache worker, to the
 * present callback and finally out as a signal.
 */
#include "ui/alerts/PriceAlertMonitor.h"

#include "database/StockDatabase.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ServerTime.h"
#include "protocol/Requests.h"
#include "store/MarketStore.h"
#include "store/StockCacheHandler.h"

#include <algorithm>

namespace alerts {

CPriceAlertMonitor::CPriceAlertMonitor(store::MarketStore& store, protocol::MessageSender& sender,
                                       store::CStockCacheHandler& cache, const platform::Clock& clock,
                                       Present present, int pollMs)
    : m_store(store), m_sender(sender), m_cache(cache), m_clock(clock), m_present(std::move(present)),
      m_book([&cache](store::CPriceAlertBook::Job job) {
          // The book passes its storage work out through this callback. A job the worker refuses
          // is logged and not retried here.
          if (!cache.PostJob(std::move(job)))
              foundation::Log(foundation::LogLevel::Warning,
                              QStringLiteral("price alerts: the stock cache worker is not running, a change "
                                             "is not stored"));
      })
{
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
}

void CPriceAlertMonitor::Start(database::StockDatabase& db)
{
    m_book.Load(database::LoadPriceAlerts(db));
    m_timer.start();
}

void CPriceAlertMonitor::Stop()
{
    m_timer.stop();
}

void CPriceAlertMonitor::OnQuotesRefreshed()
{
    check();
}

void CPriceAlertMonitor::Poll()
{
    if (foundation::IsTradingTime(m_clock, m_store)) {
        const std::vector<protocol::WatchItem> items = m_book.Securities();
        // Splits the list into blocks of kAlertQuotesPerRequest: 250 securities go out as 100, 100
        // and 50, and an empty list sends nothing.
        for (std::size_t i = 0; i < items.size(); i += kAlertQuotesPerRequest) {
            const std::size_t n = std::min(kAlertQuotesPerRequest, items.size() - i);
            protocol::RequestQuotes(m_sender, std::span<const protocol::WatchItem>(items).subspan(i, n));
        }
    }
    check();
}

void CPriceAlertMonitor::check()
{
    // One reading of the clock serves both the check and the message texts, so they agree on the
    // time.
    const std::int64_t now = m_clock.nowMs();
    const std::vector<store::FiredAlert> fired = m_book.Check(m_store, now);
    if (fired.empty())
        return;
    std::vector<database::ST_PopMsg_Cache> messages;
    for (const store::FiredAlert& f : fired) {
        messages.push_back(store::CPriceAlertBook::AlertMessage(f, now));
        foundation::Log(
            QStringLiteral("price alert %1: %2").arg(messages.back().title, messages.back().abstract));
    }
    // The job captures its own copy of the messages, because it may run after this method has
    // returned.
    m_cache.PostJob([messages](database::StockDatabase& db) { db.InsertPopMessages(messages); });
    if (m_present)
        m_present(messages);
    emit alertsFired();
}

} // namespace alerts
