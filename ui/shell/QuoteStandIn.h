#pragma once
// CQuoteStandIn: a small top-level window that hosts the stock-list host and the quotation host
// after the login, until the quote main window exists. It plays the main window's part for them:
// the start-up requests, the trading date and the server time, the sector drop-downs, the stock
// cache worker, and the view switch (15006: the quotation screen of the selected security, and
// back to the list). Created by the application object after the web login; user-interface
// thread only.

#include "platform/MessageTarget.h"
#include "store/StockCacheHandler.h"
#include "ui/quotes/WndQuotation.h"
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
    quotes::CWndQuotation& quotation() { return *m_quotation; }
    // Shows the quotation screen of a security (its place in the list's order when it has one);
    // false when neither market's table holds the code.
    bool OpenSecurity(std::uint8_t market, std::int32_t code);
    // Shows the stock list again.
    void ShowStockList();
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
    void showQuotation(const protocol::SecurityRecord& record, int orderPosition);

    quotes::CWndStockList* m_stockList = nullptr; // child
    quotes::CWndQuotation* m_quotation = nullptr; // child, hidden until a security is opened
    QTimer m_summaryTimer;
};

} // namespace shell
