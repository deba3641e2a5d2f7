#pragma once
// CQuotationCanva: the quotation screen of one security. It owns the chart sets (the minute chart,
// its content view, with the money-flow pane and bottom bar; the K-line chart with its indicator
// pane) and the side columns (quote and trades panels, money-flow panel), lays them out, folds the
// side columns, owns the two crosshair cursors and the drag state that the charts share, draws the
// crosshairs with their value labels and turns left-button drags over the K-line chart into an
// interval selection. Owned by the quotation host window (CWndQuotation); user-interface thread.

#include "ui/charts/ChartCursor.h"
#include "ui/charts/IndexWnd.h"
#include "ui/charts/KLineWnd.h"
#include "ui/charts/MinuteBottomWnd.h"
#include "ui/charts/MinuteIndexWnd.h"
#include "ui/charts/MinuteWnd.h"
#include "ui/charts/MoneyFlowWnd.h"
#include "ui/framework/UICanva.h"
#include "ui/quotes/BSInfoWnd.h"
#include "ui/quotes/DealInfoWnd.h"
#include "ui/quotes/QuotationLayout.h"
#include "ui/workbench/DrawingTools.h"
#include "ui/workbench/FormulaTabs.h"
#include "ui/workbench/OverlaySecurity.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

namespace protocol {
class MessageSender;
}
namespace store {
class MarketStore;
}

namespace quotes {

// Values of chartMode.
constexpr int kMinuteSet = 0;
constexpr int kKLineSet = 1;

// One value box of the crosshair: where it is and what it says.
struct CrosshairBox
{
    ui::Rect rect;
    QString text;
};

// What the crosshair of the chart set shown draws (host coordinates).
struct CrosshairDrawing
{
    bool shown = false;
    int x = 0;
    int y = 0;
    ui::Rect plot; // the lines span it
    bool hasValues = false;
    CrosshairBox left;  // left of the plot: price, volume or indicator value
    CrosshairBox right; // right of the plot: change percent, volume or indicator value
    bool hasTime = false;
    CrosshairBox time; // under the plot: the minute's time or the bar's date
};

// The value labels of the crosshair, as texts.
QString CursorPriceText(float price);   // truncated to 2 decimals, "%.2f"
QString CursorPercentText(float value); // truncated to 2 decimals, "%.2f%"
QString CursorMinuteText(int minuteIndex);
QString CursorDateText(int yyyymmdd);

class CQuotationCanva : public ui::CUICanva
{
public:
    // Everything outlives the canvas.
    CQuotationCanva(store::MarketStore& store, protocol::MessageSender& sender,
                    const platform::Clock& clock = platform::systemClock());
    ~CQuotationCanva() override;

    // --- Chart set and side columns. ---
    int chartMode() const { return m_chartMode; }
    // Shows the set of mode (kMinuteSet or kKLineSet) and hides the other one.
    void SetChartMode(int mode);
    int panelMode() const { return m_panelMode; }
    // panelMode 2 -> 1 -> 0 -> 2, then the columns follow and the views are laid out again.
    void CyclePanels();
    const QuotationLayout& layout() const { return m_layout; }
    const ui::Rect& foldBox() const { return m_layout.foldBox; }

    // --- Cursors and the drag (shared with the charts). ---
    ui::ChartCursor& minuteCursor() { return m_minuteCursor; }
    ui::ChartCursor& klineCursor() { return m_klineCursor; }
    ui::DragState& drag() { return m_drag; }
    // Hides both cursors, ends the drag and clears the charts' cursor indexes.
    void ResetCursors();
    // Ends an active drag at a point (host coordinates): the interval menu opens when it moved
    // more than ui::kDragMenuThreshold pixels sideways. Also called by the host for a release that the
    // views did not see (outside the window).
    void EndDrag(QPoint point);
    // What the crosshair of the set shown draws now.
    CrosshairDrawing Crosshair() const;

    // The owner shows the interval menu (151) at a point of the host window.
    void setIntervalMenuHandler(std::function<void(QPoint)> handler) { m_intervalMenu = std::move(handler); }
    // The owner shows the marker tooltip for a hover at a point of the host window.
    void setHoverHandler(std::function<void(QPoint)> handler) { m_hover = std::move(handler); }

    // --- The views. ---
    charts::CMinuteWnd& minuteChart() { return m_minute; }
    charts::CMinuteIndexWnd& minuteIndex() { return m_minuteIndex; }
    charts::CMinuteWnd_BottomWnd& bottomBar() { return m_bottomBar; }
    ui::CKLineWnd& klineChart() { return m_kline; }
    ui::CIndexWnd& indexPane() { return m_index; }
    // The K-line chart's drawings; where they are kept is set by the owner.
    workbench::CDrawingTools& drawingTools() { return m_drawingTools; }
    // The indicator pane's formula tabs (null until the canvas is created or without formulas).
    workbench::CFormulaTabs* formulaTabs() { return m_formulaTabs.get(); }
    // The security overlaid on the K-line chart's price pane.
    workbench::COverlaySecurity& overlaySecurity() { return m_overlaySecurity; }
    CBSInfoWnd& quotePanel() { return m_quote; }
    CDealInfoWnd& tradesPanel() { return m_trades; }
    charts::CMoneyFlowWnd& moneyFlowPanel() { return m_moneyFlow; }

    void OnCreate() override;
    void OnSize() override;
    int OnEvent(int code, ui::WindowMessage* msg, int targetId) override;
    void DrawDirect(QPainter& dc) override;
    void DrawTop(QPainter& dc) override;

private:
    void showSets();
    void showColumns();
    void onLeftButton(QPoint p);
    void updateCursorPlots();

    store::MarketStore& m_store;
    // The minute chart is the content view (the canvas base holds it by reference), attached with
    // both layers cached.
    charts::CMinuteWnd m_minute;
    charts::CMinuteIndexWnd m_minuteIndex;
    charts::CMinuteWnd_BottomWnd m_bottomBar;
    CBSInfoWnd m_quote;
    CDealInfoWnd m_trades;
    charts::CMoneyFlowWnd m_moneyFlow;
    ui::CKLineWnd m_kline;
    ui::CIndexWnd m_index; // after the chart: it tells the chart of itself
    workbench::CDrawingTools m_drawingTools;
    std::unique_ptr<workbench::CFormulaTabs> m_formulaTabs;
    workbench::COverlaySecurity m_overlaySecurity;

    int m_chartMode = kMinuteSet;
    int m_panelMode = kPanelsQuoteAndMoneyFlow;
    QuotationLayout m_layout;
    ui::ChartCursor m_minuteCursor;
    ui::ChartCursor m_klineCursor;
    ui::DragState m_drag;
    std::function<void(QPoint)> m_intervalMenu;
    std::function<void(QPoint)> m_hover;
};

} // namespace quotes
