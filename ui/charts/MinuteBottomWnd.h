#pragma once
// CMinuteWnd_BottomWnd: the 40-pixel strip under the minute chart set: the time labels of the
// minute chart's axis and three tabs choosing the money-flow pane's line. Owned by the quotation
// canvas. User-interface thread.

#include "ui/framework/UITabCtrl.h"
#include "ui/framework/UIWnd.h"

namespace charts {

class CMinuteWnd;
class CMinuteIndexWnd;

class CMinuteWnd_BottomWnd : public ui::CUIControl
{
public:
    static constexpr int kHeight = 40;
    static constexpr int kTabHeight = 15;
    static constexpr int kTabWidth = 40;

    // The chart whose axis is labelled and the pane the tabs switch; both outlive the bar.
    CMinuteWnd_BottomWnd(CMinuteWnd& chart, CMinuteIndexWnd& pane);

    ui::CUITabCtrl& tabs() { return m_tabs; }

    void OnCreate() override;
    void OnSize() override;
    void DrawBack(QPainter& dc) override;
    int OnEvent(int code, ui::WindowMessage* msg, int targetId) override;

private:
    CMinuteWnd& m_chart;
    CMinuteIndexWnd& m_pane;
    ui::CUITabCtrl m_tabs;
};

} // namespace charts
