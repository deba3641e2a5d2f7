#pragma once
// CMinuteWnd: the minute chart of the security in one detail-quote slot: price and average lines
// in a price pane scaled symmetrically around the reference price, a volume pane, markers of the
// day's abnormal-movement events, and the keyboard crosshair. Owned by the quotation canvas
// (its content view); the canvas owns the crosshair state. User-interface thread.

#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "protocol/Records.h"
#include "store/MarketStore.h"
#include "ui/charts/ChartCursor.h"
#include "ui/charts/MinutePaneCoordinate.h"
#include "ui/framework/UIWnd.h"

#include <functional>
#include <vector>

namespace charts {

class CMinuteIndexWnd;

// An event marker as drawn: its box in the chart's client coordinates (the hover test), the
// event, and the price of its minute (the tooltip's price).
struct MinuteMarker
{
    ui::Rect box;
    protocol::AbnormalEvent event{};
    float price = 0;
};

class CMinuteWnd : public ui::CUIControl
{
public:
    // Space for the labels left and right of the panes, and for the title above them.
    static constexpr int kSideMargin = 70;
    static constexpr int kTopMargin = 25;
    static constexpr int kPriceRows = 18;
    static constexpr int kVolumeRows = 6;
    static constexpr int kLastMinute = 240;

    // The chart builds the slots' minute lines for the store (RefreshSlot calls it) at the local
    // time of clock; both outlive the chart.
    explicit CMinuteWnd(store::MarketStore& store, const platform::Clock& clock = platform::systemClock());
    ~CMinuteWnd() override;

    // The detail-quote slot shown (-1: none). The host puts the security into the slot.
    void SetRow(int row);
    int row() const { return m_row; }
    // Set by OnPrepareBack when the slot's minute line is built.
    bool hasData() const { return m_hasData != 0; }
    // The number of minute points drawn (0 without data).
    int pointCount() const { return m_pointCount; }

    ui::CMinuteCoordinate& priceCoordinate() { return m_priceCoordinate; }
    ui::CMinuteCoordinate& volumeCoordinate() { return m_volumeCoordinate; }
    const ui::CMinuteCoordinate& priceCoordinate() const { return m_priceCoordinate; }
    const ui::CMinuteCoordinate& volumeCoordinate() const { return m_volumeCoordinate; }
    // The plot area of both panes (price above volume), in host coordinates.
    ui::Rect PlotArea() const;
    // The minute index under a pixel column in host coordinates (rounded half up, kept in 0..240).
    int MinuteAtX(int hostX) const;

    // The markers of the last fore-layer paint, in drawing order.
    const std::vector<MinuteMarker>& markers() const { return m_markers; }

    // The crosshair the canvas owns and draws; null: the keys move nothing.
    void SetCursor(ui::ChartCursor* cursor) { m_cursor = cursor; }
    // The money-flow pane whose cursor follows the crosshair (may be null).
    void SetIndexWnd(CMinuteIndexWnd* pane) { m_indexWnd = pane; }
    // Where Esc without a crosshair posts UM_LEAVE_CHART; 0 posts nothing.
    void SetHostWindow(platform::TargetHandle window) { m_hostWindow = window; }
    // Called after the keys moved or hid the crosshair (the info panel and the canvas redraw).
    void SetCursorMovedHandler(std::function<void()> handler) { m_cursorMoved = std::move(handler); }

    int OnEvent(int code, ui::WindowMessage* msg, int targetId) override;
    void OnCreate() override;
    void OnSize() override;
    void OnPrepareBack() override;
    void DrawBack(QPainter& dc) override;
    void DrawFore(QPainter& dc) override;

private:
    const store::DetailSlot* slot() const;
    bool handleKey(int key);
    void placeCursor(int minute);
    void drawPriceLabels(QPainter& dc);
    void drawVolumeLabels(QPainter& dc);

    store::MarketStore& m_store;
    const platform::Clock& m_clock;
    CMinutePaneCoordinate m_priceCoordinate;
    CMinutePaneCoordinate m_volumeCoordinate;
    std::vector<MinuteMarker> m_markers;
    int m_row = -1;
    int m_hasData = 0;
    int m_pointCount = 0;
    float m_reference = 0;
    ui::ChartCursor* m_cursor = nullptr;
    CMinuteIndexWnd* m_indexWnd = nullptr;
    platform::TargetHandle m_hostWindow = 0;
    std::function<void()> m_cursorMoved;
};

} // namespace charts
