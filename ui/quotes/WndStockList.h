#pragma once
// CWndStockList: the real window hosting the stock list, with its category toolbar (seven
// buttons and a horizontal scroll bar) docked at the bottom, its context menu, its timers, and
// the data notices (UM_DATA_CHANGED) it turns into reloads and refreshes. Created by the window
// that shows quotes, which registers handle() as the connection's stock-list host. User-interface
// thread only.

#include "platform/Clock.h"
#include "protocol/Records.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/quotes/QuoteIds.h"
#include "ui/quotes/StockListWnd.h"

#include <QString>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QScrollBar;
class QToolButton;

namespace protocol {
class MessageSender;
}
namespace store {
class CStockCacheHandler;
class ClientDataArea;
class MarketStore;
} // namespace store

namespace quotes {

// A drop-down item of the category toolbar: its text and command.
using CategoryItem = std::pair<QString, int>;

// The sector items of a kind (0 industry, 1 concept, 2 region) from the store's sector lists:
// the names from GBK, commands 20000, 21000 or 22000 + index.
std::vector<CategoryItem> SectorMenuItems(const store::ClientDataArea& area, int kind);

// The seven category buttons.
constexpr int kCategoryButtonCount = 7;
constexpr int kWatchlistButton = 6;
constexpr int kToolbarHeight = 16;
constexpr int kCategoryButtonWidth = 70;
constexpr int kScrollBarWidth = 200;
constexpr int kScrollColumnMax = 17;

struct StockListTimings
{
    int requestMs = kRequestQuotesMs; // timer 100
    int flashMs = kFlashMs;           // timer 101
};

class CWndStockList : public ui::CContainerWnd
{
public:
    // sender and cache may be null (nothing is sent then). All outlive the window.
    CWndStockList(settings::CColorScheme& scheme, store::MarketStore& store, protocol::MessageSender* sender,
                  store::CStockCacheHandler* cache, const platform::Clock& clock = platform::systemClock(),
                  StockListTimings timings = {}, QWidget* parent = nullptr);
    ~CWndStockList() override;

    // WM_COMMAND: categories, watchlist add, remove, upload and download, the data export.
    void OnCommand(int id);
    // Writes the list as CSV to path (see CStockListWnd::ExportRows). False when it cannot.
    bool ExportTo(const QString& path);
    // "预警设置…" of the context menu, for the selected security; the item shows once set.
    void setAlertHandler(std::function<void(const protocol::SecurityRecord&)> handler);

    CStockListWnd& list() { return m_canvas.list(); }
    int currentCommand() const { return m_currentCommand; }
    int previousCommand() const { return m_previousCommand; }

    // Where 15006 goes.
    void setMainWindow(platform::TargetHandle window) { list().setMainWindow(window); }
    // Called after the three sector lists of the store's client data area were rebuilt: the
    // owner rebuilds its sector menus and refills the drop-downs (SetCategoryItems).
    void setSectorListsChanged(std::function<void()> handler) { m_sectorListsChanged = std::move(handler); }
    // Called after security, watchlist or sector data arrived and the list took them in (the
    // saved workspace waits for them).
    void setListDataArrived(std::function<void()> handler) { m_listDataArrived = std::move(handler); }
    // Replaces the items of drop-down button 0 to 5; the check marks follow the current command.
    void SetCategoryItems(int button, const std::vector<CategoryItem>& items);
    // Shows a text to the user; a message box unless replaced (tests).
    void setMessageHandler(std::function<void(const QString&)> handler) { m_message = std::move(handler); }

    // The controls, for the owner and tests.
    QToolButton* categoryButton(int index) const { return m_buttons[std::size_t(index)]; }
    QScrollBar* scrollBar() const { return m_scrollBar; }
    QMenu* contextMenu() const { return m_contextMenu; }
    const QString& lastTooltip() const { return m_lastTooltip; }
    // How many highlights of changed cells timer 101 has ended.
    int flashesEnded() const { return m_flashesEnded; }
    // True during trading (the rule of the request timer).
    bool Trading() const;

protected:
    platform::LResult OnHostMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                    platform::Payload& payload) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void createToolbar();
    void layoutChildren();
    void onDataChanged(platform::WParam wParam, platform::LParam lParam);
    void updateButtons(int id);
    void rebuildSectorLists();

    store::MarketStore& m_store;
    protocol::MessageSender* m_sender;
    store::CStockCacheHandler* m_cache;
    const platform::Clock& m_clock;
    const StockListTimings m_timings;
    CStockListCanva m_canvas;
    int m_currentCommand = ID_SH_A;
    int m_previousCommand = ID_SH_A;
    QWidget* m_toolbar = nullptr;
    std::array<QToolButton*, kCategoryButtonCount> m_buttons{};
    std::array<QMenu*, kCategoryButtonCount - 1> m_dropDowns{};
    QScrollBar* m_scrollBar = nullptr;
    QMenu* m_contextMenu = nullptr;
    std::function<void()> m_sectorListsChanged;
    std::function<void()> m_listDataArrived;
    std::function<void(const QString&)> m_message;
    std::function<void(const protocol::SecurityRecord&)> m_alertHandler;
    QAction* m_alertAction = nullptr;
    QString m_lastTooltip;
    int m_flashesEnded = 0;
};

} // namespace quotes
