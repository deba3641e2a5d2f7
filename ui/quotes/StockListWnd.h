#pragma once
// CStockListWnd: the main quote table, one line per security of the category the host picked,
// 32 columns of quote and company figures, sorting by any column, paging, highlights of changed
// figures, abnormal-movement symbols with a hover tooltip, and the requests for exactly the lines
// on screen. CStockListCanva hosts it as content view. Both belong to the stock-list host
// (CWndStockList); user-interface thread only.
//
// The rows and their display order live in the store's quote-list area, which only this table
// touches. Security, watchlist and abnormal series are read under their own locks, one at a time.

#include "platform/MessageTarget.h"
#include "ui/framework/UICanva.h"
#include "ui/quotes/AbstractList.h"

#include <QRegion>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace protocol {
class MessageSender;
}
namespace store {
class MarketStore;
struct QuoteLine;
} // namespace store

namespace quotes {

// The columns in the design's order.
enum StockListColumn : int
{
    kColOrder,
    kColCode,
    kColName,
    kColPrevClose,
    kColOpen,
    kColHigh,
    kColLow,
    kColLast,
    kColEvents,
    kColMoneyRatio,
    kColBigOrderRatio,
    kColBid,
    kColAsk,
    kColChangePercent,
    kColCurVolume,
    kColVolume,
    kColAmount,
    kColAverage,
    kColChange,
    kColOuterVolume,
    kColInnerVolume,
    kColVolumeRatio,
    kColOrderRatio,
    kColOrderDiff,
    kColShareholders,
    kColTotalShares,
    kColFloatShares,
    kColTotalAssets,
    kColTotalLiabilities,
    kColNetAssets,
    kColNetProfit,
    kColTtmNetProfit,
    kStockListColumnCount
};

// The caption of a column of the design's table.
QString StockListCaption(int column);

// Sort directions.
constexpr int kSortAscending = 0;
constexpr int kSortDescending = 1;
constexpr int kSortNone = 2;

class CStockListWnd : public CAbstractList
{
public:
    // sender may be null (nothing is requested). Both outlive the table.
    CStockListWnd(store::MarketStore& store, protocol::MessageSender* sender);

    // The category to build on the next Reload: a market, sector, watchlist or ranking command.
    void setCommand(int command) { m_command = command; }
    int command() const { return m_command; }
    // Where 15006 goes (the main window); 0 sends nothing.
    void setMainWindow(platform::TargetHandle window) { m_mainWindow = window; }
    // Shows the tooltip of the 异动信息 cell (cell in host coordinates).
    void setTooltipHandler(std::function<void(const ui::Rect& cell, const QString& text)> handler)
    {
        m_tooltip = std::move(handler);
    }
    // The highlight of changed cells lasts this long (the host's timer 101).
    void setFlashMs(int ms) { m_flashMs = ms; }

    // Rebuilds the rows for the current command, sorts them by code (ranking lists keep the
    // server's order) and requests the lines on screen. resetScroll 1: a new category.
    void Reload(int resetScroll);
    // Copies fresh figures of the lines on screen from the store and notes the changed cells.
    void Refresh();
    // After Refresh: refills the lines on screen now and marks for the next paint only the cells
    // whose drawing changed and the highlighted ones, so that a refresh repaints what moved
    // instead of the whole table (the picture is the same as after a whole Invalidate).
    void InvalidateRefreshed();
    // Marks the cells the last highlight covered for repainting (the end of the highlight, timer
    // 101); returns them in host coordinates.
    QRegion InvalidateFlashEnd();
    // Requests quotes, finance and events of the lines on screen (all 0: only those without quotes).
    void RequestVisible(int all);
    void SetScrollColumn(int k);
    // Rebuilds the display order from the rows and sorts it by sortColumn and sortDirection.
    // Lines without the data of the sort column go last in both directions.
    void Sort();
    // What the header shows over a column: caption, unit and sort mark.
    QString HeaderText(int column) const;
    // The column whose caption is given, or -1.
    int ColumnOf(const QString& caption) const;
    // The line selected in the display order, or null.
    const store::QuoteLine* SelectedRow() const;
    // The row on the screen line (0 = first line on screen), or null.
    const store::QuoteLine* RowOnScreen(int line) const;
    // The data export: the header (captions as shown, without the sort mark), then every line of
    // the list in its order, not only those on screen, each cell as the table shows it ("-" for
    // 0); the hidden columns are left out and the events are written as their texts.
    std::vector<QStringList> ExportRows();
    const std::vector<std::pair<int, int>>& changedCells() const { return m_changed; }
    void setSort(int column, int direction)
    {
        m_sortColumn = column;
        m_sortDirection = direction;
    }

    // Views.
    void OnCreate() override;
    void OnSize() override;
    void OnPrepareBack() override;
    void DrawDirect(QPainter& dc) override;
    void DrawTop(QPainter& dc) override;
    int OnEvent(int code, ui::WindowMessage* msg, int targetId) override;
    void DrawLine(QPainter& dc, int line, const ui::Rect& rect) override;
    void OnLinesChanged() override { RequestVisible(0); }

    // A column's rule of the design's table (defined with the table).
    struct ColumnSpec;

private:
    const ColumnSpec* specOf(int column) const
    {
        return column >= 0 && column < int(m_specOf.size()) ? m_specOf[std::size_t(column)] : nullptr;
    }
    void refill();
    AbstractItem cellFor(const store::QuoteLine& row, int n, int column);
    void onHeaderClick(int x, int y);
    void openSelected() const;
    void showEventTooltip(int x, int y);
    int linesOnScreen() const;

    store::MarketStore& m_store;
    protocol::MessageSender* m_sender;
    int m_command = 33001;
    platform::TargetHandle m_mainWindow = 0;
    std::function<void(const ui::Rect&, const QString&)> m_tooltip;
    int m_flashMs = 1000;
    std::vector<const ColumnSpec*> m_specOf;    // by column, found by caption
    std::vector<std::pair<int, int>> m_changed; // (line on screen, column)
    std::vector<std::pair<int, int>> m_flashed; // the cells highlighted last
    std::vector<int> m_eventLines;              // lines on screen whose events changed in Refresh
    TextCache m_headerTexts;
    TextCache m_nameTexts;
    TextCache m_figureTexts;
};

// The canvas that keeps the stock list filling it.
class CStockListCanva : public ui::CUICanva
{
public:
    CStockListCanva(store::MarketStore& store, protocol::MessageSender* sender)
        : ui::CUICanva(m_list), m_list(store, sender)
    {
    }
    CStockListWnd& list() { return m_list; }

private:
    CStockListWnd m_list;
};

} // namespace quotes
