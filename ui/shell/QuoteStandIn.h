#pragma once
// CQuoteStandIn: a small top-level window that hosts the stock-list host after the login, until
// the quote main window exists. It plays the main window's part for the list: the start-up
// requests, the trading date and the server time, the sector drop-downs, the stock cache worker,
// and the open-security message (logged for now). Created by the application object after the
// web login; user-interface thread only.

#include "platform/MessageTarget.h"
#include "store/StockCacheHandler.h"
#include "ui/quotes/WndStockList.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace database {
class StockDatabase;
}
namespace foundation {
class CAppSettings;
}
namespace protocol {
class CSocketHandler;
}
namespace settings {
class CColorScheme;
}

namespace shell {

// wParam of UM_DATA_CHANGED to the main window with the server time.
constexpr platform::WParam kDataChangedServerTime = 4;
// How often the market summary (and with it the markets' state) is asked for.
constexpr int kSummaryRequestMs = 10000;

class CQuoteStandIn : public QWidget
{
public:
    // All references outlive the window. database may be null (no watchlist then).
    CQuoteStandIn(settings::CColorScheme& scheme, store::MarketStore& store,
                  protocol::CSocketHandler& connection, database::StockDatabase* database,
                  foundation::CAppSettings& settings, QWidget* parent = nullptr);
    ~CQuoteStandIn() override;

    quotes::CWndStockList& stockList() { return *m_stockList; }
    // The list has shown quotes of its first line.
    bool ShowsQuotes() const;

private:
    class MainTarget;
    platform::LResult onMainMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                    platform::Payload& payload);
    void requestStartup();

    store::MarketStore& m_store;
    protocol::CSocketHandler& m_connection;
    std::unique_ptr<store::CStockCacheHandler> m_cache;
    std::unique_ptr<MainTarget> m_target;
    quotes::CWndStockList* m_stockList = nullptr; // child
    QTimer m_summaryTimer;
};

} // namespace shell
