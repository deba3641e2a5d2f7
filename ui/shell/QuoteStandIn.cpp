/*
 * Shows the stock list and the quotation view in one window, one at a time, and takes the messages
 * meant for the main window. The constructor wires the parts in order: the optional cache, the two
 * views that use it, the message targets, the server-time handler, and then the first requests,
 * whose answers need those targets. Messages arrive through a small target object and update the
 * store's trading date and time offset or switch the view. The destructor detaches the targets and
 * the handler before the members go.
 */
#include "ui/shell/QuoteStandIn.h"

#include "foundation/Utils.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "protocol/SocketHandler.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"

#include <QDateTime>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace shell {

// Passes each message on to the window's private handler, so the widget need not be a message
// target itself. It keeps a plain reference and is owned by that window, which therefore outlives
// it.
class CQuoteStandIn::MainTarget final : public platform::MessageTarget
{
public:
    explicit MainTarget(CQuoteStandIn& window) : m_window(window) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        return m_window.onMainMessage(message, wParam, lParam, payload);
    }

private:
    CQuoteStandIn& m_window;
};

namespace {

// Reads the local time of day. Both times of the offset pass through here, so they are in the same
// zone when subtracted.
int secondsOfDay(std::int64_t epochSeconds)
{
    const QTime t = QDateTime::fromSecsSinceEpoch(epochSeconds).time();
    return t.hour() * 3600 + t.minute() * 60 + t.second();
}

} // namespace

CQuoteStandIn::CQuoteStandIn(settings::CColorScheme& scheme, store::MarketStore& store,
                             protocol::CSocketHandler& connection, database::StockDatabase* database,
                             foundation::CAppSettings& settings, QWidget* parent)
    : QWidget(parent), m_store(store), m_connection(connection), m_target(std::make_unique<MainTarget>(*this))
{
    setWindowTitle(QStringLiteral("Marvix研报分析系统 - 行情报价"));
    resize(1100, 640);
    protocol::ProtocolTargets& targets = connection.targets();
    // Without a database m_cache stays null; the views are then given null, and the later uses in
    // this class test for it.
    if (database) {
        m_cache = std::make_unique<store::CStockCacheHandler>(*database, store.area().watchlistArea(),
                                                              settings, targets);
        m_cache->Start();
    }
    // Created after the cache, whose pointer they take. They have no parent yet; adding them to
    // the layout below makes this window their parent, and Qt deletes them with it.
    m_stockList = new quotes::CWndStockList(scheme, store, &connection, m_cache.get());
    m_quotation = new quotes::CWndQuotation(scheme, store, connection, m_cache.get());
    // Hidden explicitly, as showing the window would otherwise show both views, one above the
    // other.
    m_quotation->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stockList);
    layout->addWidget(m_quotation);
    m_stockList->setMainWindow(m_target->handle());
    m_quotation->setMainWindow(m_target->handle());
    m_stockList->setSectorListsChanged([this] {
        // What the main window's sector menus will do: one item per sector of each list.
        for (int kind = 0; kind < store::kSectorKindCount; ++kind)
            m_stockList->SetCategoryItems(3 + kind, quotes::SectorMenuItems(m_store.area(), kind));
    });
    // Set before requestStartup, so that the answers to the first requests find their receivers.
    targets.set(protocol::ProtocolTargets::MainWindow, m_target->handle());
    targets.set(protocol::ProtocolTargets::StockListHost, m_stockList->handle());
    targets.set(protocol::ProtocolTargets::QuotationHost, m_quotation->handle());
    const platform::TargetHandle mainWindow = m_target->handle();
    connection.handlers().Register(protocol::MSG_SERVER_TIME, [mainWindow](QByteArrayView payload) {
        // One leading byte and eight bytes of seconds; a shorter notice is dropped, since the copy
        // below would read past its end.
        if (payload.size() < 9)
            return;
        std::int64_t serverTime;
        std::memcpy(&serverTime, payload.data() + 1, sizeof serverTime);
        // The time travels in lParam itself, so no payload is needed. The lambda holds the handle
        // only, not the window.
        platform::MessageTarget::postTo(mainWindow, protocol::UM_DATA_CHANGED, kDataChangedServerTime,
                                        platform::LParam(serverTime));
    });
    m_summaryTimer.setInterval(kSummaryRequestMs);
    connect(&m_summaryTimer, &QTimer::timeout, this,
            [this] { protocol::RequestMarketSummary(m_connection); });
    m_summaryTimer.start();
    // Needs the targets and the handler above. The list command after it chooses what the window
    // shows first.
    requestStartup();
    m_stockList->OnCommand(quotes::ID_SH_A);
}

CQuoteStandIn::~CQuoteStandIn()
{
    protocol::ProtocolTargets& targets = m_connection.targets();
    // The connection is only referenced here and can outlive the window, so its targets must not
    // keep handles of objects about to go. The members still exist while this body runs.
    targets.set(protocol::ProtocolTargets::MainWindow, 0);
    targets.set(protocol::ProtocolTargets::StockListHost, 0);
    targets.set(protocol::ProtocolTargets::QuotationHost, 0);
    m_connection.handlers().Register(protocol::MSG_SERVER_TIME, {});
    if (m_cache)
        m_cache->Stop();
}

void CQuoteStandIn::requestStartup()
{
    protocol::RequestSecurityList(m_connection, protocol::kMarketShanghai);
    protocol::RequestSecurityList(m_connection, protocol::kMarketShenzhen);
    protocol::RequestSectors(m_connection, protocol::kSectorList);
    protocol::RequestSectors(m_connection, protocol::kSectorMembers);
    protocol::RequestMarketSummary(m_connection);
    // The answer comes back to onMainMessage as kDataChangedTradingDate, which stores the date.
    protocol::RequestTradingDate(m_connection);
    // Goes to the cache handler, not to the server, and so only when there is a database.
    if (m_cache)
        m_cache->send(store::UM_WATCHLIST_RELOAD);
}

bool CQuoteStandIn::ShowsQuotes() const
{
    const auto& order = m_store.area().quoteOrder;
    // Judges by the first row of the current order alone; an empty order counts as no quotes, and
    // the test for it must come first because front() needs an element.
    return !order.empty() && (order.front()->record.validFlags & protocol::kValidQuote);
}

// Returns 1 for a message it knows, even when the content was of no use, and 0 for the rest.
platform::LResult CQuoteStandIn::onMainMessage(std::uint32_t message, platform::WParam wParam,
                                               platform::LParam lParam, platform::Payload& payload)
{
    if (message == protocol::UM_DATA_CHANGED && wParam == store::handlers::kDataChangedTradingDate) {
        const QByteArray* answer = platform::payloadAs<QByteArray>(payload);
        // A missing payload or an answer without a date both end as an empty optional, and the
        // stored date stays.
        if (const auto date = answer ? store::handlers::TradingDateOfAnswer(*answer) : std::nullopt) {
            m_store.area().setTradingDate(*date);
            m_stockList->list().RequestVisible(1); // the events of the day need the date
        }
        return 1;
    }
    if (message == protocol::UM_DATA_CHANGED && wParam == kDataChangedServerTime) {
        // Local time of day minus the server's, so that the trading-time rule reads the server's.
        const std::int64_t now = platform::systemClock().now();
        // Local 09:30:10 against 09:30:00 from the server gives 34210 - 34200 = 10.
        m_store.area().setServerTimeOffset(secondsOfDay(now) - secondsOfDay(std::int64_t(lParam)));
        return 1;
    }
    if (message == quotes::UM_OPEN_SECURITY) {
        if (wParam == quotes::kLeaveView) {
            ShowStockList();
            return 1;
        }
        const auto& order = m_store.area().quoteOrder;
        // The message only says that a security is to be opened; which one is read from the list's
        // selection. With no row selected nothing happens.
        if (const store::QuoteLine* row = m_stockList->list().SelectedRow()) {
            const auto at = std::find(order.begin(), order.end(), row);
            // The position in the quote order, or -1 for a row that is not in it.
            showQuotation(row->record, at == order.end() ? -1 : int(at - order.begin()));
        }
        return 1;
    }
    return 0;
}

// The quote order is searched first, because a hit there also gives the quotation view its
// position. A security known only to the store opens with -1, and one unknown to both returns
// false and leaves the view as it is.
bool CQuoteStandIn::OpenSecurity(std::uint8_t market, std::int32_t code)
{
    const auto& order = m_store.area().quoteOrder;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Both parts must match, as the same code number can occur in both markets.
        if (order[i]->record.market == market && order[i]->record.base.code == code) {
            showQuotation(order[i]->record, int(i));
            return true;
        }
    }
    const std::optional<protocol::SecurityRecord> record = m_store.Security(market, code);
    if (!record)
        return false;
    showQuotation(*record, -1);
    return true;
}

void CQuoteStandIn::showQuotation(const protocol::SecurityRecord& record, int orderPosition)
{
    // Set before the view is shown, so that it does not appear with the previous security. Focus
    // moves last, to the view now visible, so that it gets the keys.
    m_quotation->SetSecurity(record, orderPosition);
    m_stockList->hide();
    m_quotation->show();
    m_quotation->setFocus();
}

// The way back from showQuotation, also taken on kLeaveView. The quotation view is only hidden and
// keeps its security.
void CQuoteStandIn::ShowStockList()
{
    m_quotation->hide();
    m_stockList->show();
    m_stockList->setFocus();
}

} // namespace shell
