#include "ui/charts/MinuteBottomWnd.h"

#include "ui/charts/MinuteIndexWnd.h"
#include "ui/charts/MinuteWnd.h"

#include <QPainter>

#include <array>
#include <cstdio>

namespace charts {

namespace {

// The times labelled under the axis; 13:00 shares 11:30's place and has no label of its own.
constexpr std::array<int, 9> kLabelTimes{93000,  100000, 103000, 110000, 113000,
                                         133000, 140000, 143000, 150000};

} // namespace

CMinuteWnd_BottomWnd::CMinuteWnd_BottomWnd(CMinuteWnd& chart, CMinuteIndexWnd& pane)
    : m_chart(chart), m_pane(pane)
{
}

void CMinuteWnd_BottomWnd::OnCreate()
{
    m_tabs.AddTab(QStringLiteral("净流入"), kTabWidth);
    m_tabs.AddTab(QStringLiteral("资金比"), kTabWidth);
    m_tabs.AddTab(QStringLiteral("大单比"), kTabWidth);
    m_tabs.SetSelectedIndex(m_pane.selection());
    AddChild(&m_tabs, {}, ui::kBufferBoth);
}

void CMinuteWnd_BottomWnd::OnSize()
{
    const int height = rect().height();
    m_tabs.SetRect({0, std::max(0, height - kTabHeight), rect().width(), height});
}

void CMinuteWnd_BottomWnd::DrawBack(QPainter& dc)
{
    settings::CColorScheme& s = scheme();
    dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
    dc.setPen(s.color(settings::ColorKey::Equal));
    const ui::CUICoordinate& axis = m_chart.priceCoordinate();
    // The plot directly above the bar (the money-flow pane's, on the chart's x axis) ends at the
    // bar's top edge; the labels stand 1 to 11 pixels below it.
    constexpr int kTop = 1;
    constexpr int kBottom = 11;
    for (const int time : kLabelTimes) {
        const int minute = ui::MinuteIndexOfTime(time);
        const int x = axis.rect().left + int(axis.ValueToPixel(float(minute), 0).x) - rect().left;
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d", time / 10000, time / 100 % 100);
        dc.drawText(QRect(x - 25, kTop, 50, kBottom - kTop), Qt::AlignCenter | Qt::TextSingleLine,
                    QString::fromLatin1(text));
    }
}

int CMinuteWnd_BottomWnd::OnEvent(int code, ui::WindowMessage*, int)
{
    if (code == ui::UIEVT_TAB_CHANGED) {
        m_pane.SetSelection(m_tabs.selectedIndex());
        m_pane.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
    }
    return 0;
}

} // namespace charts
