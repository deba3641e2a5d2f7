/*
 * Keeps a row of captioned tabs, draws it and turns a left-button press into a selection. Drawing
 * and hit testing both run fitWidths first and then add up the widths from the left, so a click
 * meets the same layout that was drawn. The selection is an index into the tab vector.
 */
#include "ui/framework/UITabCtrl.h"

#include "settings/ColorScheme.h"
#include "ui/framework/GdiDraw.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace ui {

void CUITabCtrl::AddTab(const QString& text, int width)
{
    m_tabs.push_back({text, width});
}

void CUITabCtrl::AddFittedTab(const QString& text, int minWidth, int maxWidth)
{
    // Starts at the minimum until fitWidths measures the caption; raising the maximum to at least
    // the minimum keeps the bounds of std::clamp in order.
    m_tabs.push_back({text, minWidth, minWidth, std::max(minWidth, maxWidth)});
}

namespace {

constexpr int kCaptionPadding = 6; // each side of a fitted caption

QFont tabFont(settings::CColorScheme& s)
{
    return s.FontFor(12, false, QStringLiteral("宋体"));
}

} // namespace

void CUITabCtrl::fitWidths()
{
    const QFontMetrics metrics(tabFont(scheme()));
    // A 40-pixel caption needs 40 + 12 = 52 pixels; with bounds 30 and 48 it gets 48. Tabs with
    // maxWidth 0 keep their width.
    for (TabItem& tab : m_tabs)
        if (tab.maxWidth > 0)
            tab.width = std::clamp(metrics.horizontalAdvance(tab.text) + 2 * kCaptionPadding, tab.minWidth,
                                   tab.maxWidth);
}

void CUITabCtrl::SetSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    Invalidate(kInvalidateFore | kInvalidateBack | kInvalidateHost);
}

void CUITabCtrl::DrawFore(QPainter& dc)
{
    PainterStateGuard guard(dc);
    settings::CColorScheme& s = scheme();
    fitWidths();
    dc.setFont(tabFont(s));
    const QFontMetrics metrics(dc.font());
    const QColor frame = s.color(settings::ColorKey::Frame);
    const int height = rect().height();
    int x = 0;
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        const TabItem& tab = m_tabs[i];
        // Each tab is width + 1 wide; the next starts on its right border, so neighbours share it.
        const Rect box{x, 0, x + tab.width + 1, height};
        FrameRectangle(dc, box, frame);
        dc.setPen(s.color(int(i) == m_selectedIndex ? settings::ColorKey::ValueText1
                                                    : settings::ColorKey::NormalText2));
        const QString text =
            tab.maxWidth > 0 ? metrics.elidedText(tab.text, Qt::ElideRight, tab.width - 2 * kCaptionPadding)
                             : tab.text;
        dc.drawText(box.qrect(), Qt::AlignCenter | Qt::TextSingleLine, text);
        // Gives x + tab.width, the same step OnEvent takes.
        x = box.right - 1;
    }
}

int CUITabCtrl::OnEvent(int code, WindowMessage* msg, int)
{
    if (code != UIEVT_MESSAGE || !msg || msg->message != WM_LBUTTONDOWN)
        return 0;
    fitWidths();
    const int px = PointX(msg->lParam);
    int x = 0;
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        if (px >= x && px < x + m_tabs[i].width) {
            const bool changed = int(i) != m_selectedIndex;
            m_selectedIndex = int(i);
            Invalidate(kInvalidateFore | kInvalidateBack | kInvalidateHost);
            // The new index is already stored, so the parent can read selectedIndex() while it
            // handles this.
            if (changed && parent())
                parent()->OnEvent(UIEVT_TAB_CHANGED, nullptr, 0);
            return 0;
        }
        x += m_tabs[i].width;
    }
    return 0;
}

} // namespace ui
