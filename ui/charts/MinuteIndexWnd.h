#pragma once
// CMinuteIndexWnd: the money-flow pane under the minute chart: one of three money-flow lines of
// the security in detail-quote slot 0, chosen by the bottom bar's tabs. Owned by the quotation
// canvas. User-interface thread.

#include "store/MarketStore.h"
#include "ui/charts/MinutePaneCoordinate.h"
#include "ui/framework/UIWnd.h"

namespace charts {

// The money-flow selections, in the order of the bottom bar's tabs.
constexpr int kNetBought = 0;
constexpr int kNetBoughtAmountRatio = 1;
constexpr int kNetBoughtVolumeLHRatio = 2;

class CMinuteIndexWnd : public ui::CUIControl
{
public:
    static constexpr int kSideMargin = 70;
    static constexpr int kRows = 4;

    explicit CMinuteIndexWnd(store::MarketStore& store);

    // The selected line (0 NetBought, 1 NetBoughtAmountRatio, 2 NetBoughtVolumeLHRatio). Setting
    // it reruns the calculation and invalidates the pane; other values are ignored.
    int selection() const { return m_selection; }
    void SetSelection(int selection);

    // The money-flow refresh: the day's minute records of slot 0's security go into the area's
    // 241-minute series (zeroed first, one record per minute), then the selected line is
    // computed. Nothing without a security in slot 0.
    void RefreshMoneyFlow();

    // The minute whose value the legend shows (-1: the last one).
    void SetCursorIndex(int index);

    ui::CMinuteCoordinate& coordinate() { return m_coordinate; }
    const ui::CMinuteCoordinate& coordinate() const { return m_coordinate; }
    bool hasData() const { return m_hasData != 0; }
    // The plot area in host coordinates.
    ui::Rect PlotArea() const;

    void OnCreate() override;
    void OnSize() override;
    void OnPrepareBack() override;
    void DrawBack(QPainter& dc) override;

private:
    store::MarketStore& m_store;
    CMinutePaneCoordinate m_coordinate;
    int m_selection = kNetBought;
    int m_hasData = 0;
};

} // namespace charts
