#pragma once
// The deal detail (成交明细): every trade of the day of the security in detail-quote slot 0, in
// four side-by-side columns that fill top to bottom and then left to right, sortable by time,
// price, amount or volume. CDealDetailWnd is the list, CDealDetailDraw one trade in a cell,
// CDealDetailCanva the canvas, CWndDealDetail the real window the main window shows and forwards
// the tick notices of the shown security to. User-interface thread only.

#include "platform/Clock.h"
#include "protocol/Records.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/UICanva.h"
#include "ui/quotes/AbstractList.h"
#include "ui/quotes/QuoteIds.h"

#include <QString>

#include <vector>

namespace protocol {
class MessageSender;
}
namespace settings {
class CColorScheme;
}
namespace store {
class MarketStore;
}

namespace quotes {

// A sub-column of every screen column: caption and width in pixels.
struct DealSubColumn
{
    QString caption;
    int width = 0;
};

// Sort keys of the trades.
constexpr int kDealSortTime = 0;
constexpr int kDealSortPrice = 1;
constexpr int kDealSortAmount = 2;
constexpr int kDealSortVolume = 3;

// One trade: time, price against the previous close, amount in 10,000s, volume with its side.
// Holds pointers into the slot and the list; never owns them.
class CDealDetailDraw : public AbstractDraw
{
public:
    CDealDetailDraw(const protocol::TickRecord* trade, const float* prevClose,
                    const std::vector<DealSubColumn>* subColumns, const settings::CColorScheme* scheme)
        : m_trade(trade), m_prevClose(prevClose), m_subColumns(subColumns), m_scheme(scheme)
    {
    }
    std::unique_ptr<AbstractDraw> Clone() const override { return std::make_unique<CDealDetailDraw>(*this); }
    void Draw(QPainter& dc, const ui::Rect& rect, int format) override;
    const protocol::TickRecord* trade() const { return m_trade; }

    // The four texts of a trade, in sub-column order.
    static QString TimeText(const protocol::TickRecord& trade);
    static QString VolumeText(const protocol::TickRecord& trade);

private:
    const protocol::TickRecord* m_trade;
    const float* m_prevClose;
    const std::vector<DealSubColumn>* m_subColumns;
    const settings::CColorScheme* m_scheme;
};

class CDealDetailWnd : public CAbstractList
{
public:
    static constexpr int kScreenColumns = 4;
    static constexpr int kCaptionTop = 15; // the sub-column captions' band starts here
    static constexpr int kFirstSubColumnWidth = 40;

    explicit CDealDetailWnd(store::MarketStore& store);

    // The sort key, process-wide; always ascending.
    static int sortKey() { return s_sortKey; }
    static void setSortKey(int key) { s_sortKey = key; }

    // Rebuilds the slot's order vector from its trades, sorted by the sort key, and the last
    // position (call after the trade list changed).
    void Rebuild();
    // Puts the trades from the first one on screen into the cells; returns the index after the
    // last trade placed.
    int Refill();

    const std::vector<DealSubColumn>& subColumns() const { return m_subColumns; }
    // The trade at a position of the order vector, or null.
    const protocol::TickRecord* TradeAt(int k) const;
    // The order-vector index of the selected trade, or -1.
    int SelectedIndex() const;
    int tradeCount() const;

    void OnCreate() override;
    void OnSize() override;
    void OnLinesChanged() override { Refill(); }
    void DrawBack(QPainter& dc) override;
    void DrawDirect(QPainter& dc) override;
    void DrawLine(QPainter& dc, int line, const ui::Rect& rect) override;
    int OnEvent(int code, ui::WindowMessage* msg, int targetId) override;

private:
    void updateLast();
    bool onHeaderClick(int x, int y);
    int onClick(int x, int y);

    static int s_sortKey;
    store::MarketStore& m_store;
    std::vector<DealSubColumn> m_subColumns;
    TextCache m_texts;
};

class CDealDetailCanva : public ui::CUICanva
{
public:
    explicit CDealDetailCanva(store::MarketStore& store) : ui::CUICanva(m_list), m_list(store) {}
    CDealDetailWnd& list() { return m_list; }

private:
    CDealDetailWnd m_list;
};

class CWndDealDetail : public ui::CContainerWnd
{
public:
    // sender may be null (nothing is requested). All outlive the window. requestMs: how often the
    // trades are asked for again while trading.
    CWndDealDetail(settings::CColorScheme& scheme, store::MarketStore& store, protocol::MessageSender* sender,
                   const platform::Clock& clock = platform::systemClock(), int requestMs = kRequestDealsMs,
                   QWidget* parent = nullptr);
    ~CWndDealDetail() override;

    CDealDetailWnd& list() { return m_canvas.list(); }
    // Shows a security: slot 0 takes it and its snapshot and trades are requested.
    void SetSecurity(const protocol::SecurityRecord& record);

protected:
    platform::LResult OnHostMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                    platform::Payload& payload) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void requestTrades();

    store::MarketStore& m_store;
    protocol::MessageSender* m_sender;
    const platform::Clock& m_clock;
    const int m_requestMs;
    CDealDetailCanva m_canvas;
};

} // namespace quotes
