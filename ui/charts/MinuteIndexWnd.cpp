/*
 * Computes and draws one money-flow line per minute with value labels on both sides.
 * RefreshMoneyFlow copies the security's records from the store into the shared area and computes
 * the selected line into the area's indicator table; OnPrepareBack turns that table line into the
 * pane's series, and DrawBack labels the resulting range. SetSelection computes from the records
 * already in the area, so they are as recent as the last RefreshMoneyFlow.
 */
#include "ui/charts/MinuteIndexWnd.h"

#include "analysis/IndicatorDef.h"
#include "analysis/Indicators.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace charts {

using settings::ColorKey;

namespace {

const QString& definitionName(int selection)
{
    switch (selection) {
    case kNetBoughtAmountRatio:
        return analysis::kNetBoughtAmountRatio;
    case kNetBoughtVolumeLHRatio:
        return analysis::kNetBoughtVolumeLHRatio;
    default:
        return analysis::kNetBought;
    }
}

} // namespace

CMinuteIndexWnd::CMinuteIndexWnd(store::MarketStore& store) : m_store(store)
{
    m_coordinate.SetRows(kRows);
}

void CMinuteIndexWnd::SetSelection(int selection)
{
    if (selection < kNetBought || selection > kNetBoughtVolumeLHRatio)
        return;
    m_selection = selection;
    store::ClientDataArea& area = m_store.area();
    // Computed before the invalidation, since the next OnPrepareBack reads the new selection's
    // definition from the table and does no calculation itself.
    analysis::RefreshMoneyFlow(area.minuteIndicators, area.minuteMoneyFlow, m_selection);
    Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
}

void CMinuteIndexWnd::RefreshMoneyFlow()
{
    store::ClientDataArea& area = m_store.area();
    const store::DetailSlot& slot = area.detailSlots[0];
    if (!slot.inUse || !store::MarketStore::ValidMarket(slot.market))
        return;
    // Clears what a longer series or another security left behind: with 100 records copied,
    // entries from index 100 on would otherwise keep their old values.
    area.minuteMoneyFlow.fill(protocol::MoneyFlowRecord{});
    {
        store::MoneyFlowSeries& series = m_store.MoneyFlowMinutes(slot.market, slot.code);
        // Held while the records are copied and released at the end of the block, so the
        // calculation below works on the area's copy without the lock.
        std::lock_guard lock(series);
        const auto items = series.Items();
        const std::size_t n = std::min<std::size_t>(items.size(), area.minuteMoneyFlow.size());
        std::copy_n(items.begin(), n, area.minuteMoneyFlow.begin());
    }
    analysis::RefreshMoneyFlow(area.minuteIndicators, area.minuteMoneyFlow, m_selection);
}

void CMinuteIndexWnd::SetCursorIndex(int index)
{
    m_coordinate.SetCursorIndex(index);
    m_coordinate.Invalidate(ui::kInvalidateFore);
}

ui::Rect CMinuteIndexWnd::PlotArea() const
{
    // The plot edges are offsets within the coordinate's rectangle, so its origin is added to
    // each.
    const ui::Rect& r = m_coordinate.rect();
    return {r.left + m_coordinate.plotLeft(), r.top + m_coordinate.plotTop(),
            r.left + m_coordinate.plotRight(), r.top + m_coordinate.plotBottom()};
}

void CMinuteIndexWnd::OnCreate()
{
    ui::CUICoordinate::AddCoordinate(*this, m_coordinate, 1, 0, 3, 2);
    // The x range is fixed at minutes 0 to 240, whatever the number of points, so an unfinished
    // day fills only the left part of the plot.
    m_coordinate.SetSeries({}, 0, 240);
}

void CMinuteIndexWnd::OnSize()
{
    const int width = rect().width();
    // Keeps the right edge from passing the left one in a narrow pane: at width 100 both are 70
    // and the plot is empty instead of inverted.
    m_coordinate.SetRect({kSideMargin, 0, std::max(kSideMargin, width - kSideMargin), rect().height()});
}

void CMinuteIndexWnd::OnPrepareBack()
{
    m_coordinate.ClearSeries();
    const store::DetailSlot& slot = m_store.area().detailSlots[0];
    // Needs both the flag and at least one point. The series were cleared above, so without data
    // neither an old curve nor, through DrawBack's check, any label remains.
    m_hasData = (slot.flags & store::kSlotMinuteLine) && !slot.minuteLine.empty() ? 1 : 0;
    if (!m_hasData)
        return;

    const analysis::IndicatorDef* def = m_store.area().minuteIndicators.Get(definitionName(m_selection));
    ui::ChartSeries series;
    series.pen = ColorKey::PreDefined1;
    if (def && !def->lines.empty()) {
        const analysis::IndicatorLine& line = def->lines[0];
        series.name = line.name;
        // The minute line's length ends the curve at its last minute, although the indicator may
        // hold values, computed from zeroed records, for the rest of the day.
        const int n =
            int(std::min({slot.minuteLine.size(), line.values.size(), std::size_t(store::kMinutesPerDay)}));
        series.points.reserve(std::size_t(n) * 3);
        for (int i = 0; i < n; ++i)
            series.AddPoint(0, float(i), line.values[std::size_t(i)]);
        series.count = n;
    }
    std::vector<ui::ChartSeries> list;
    list.push_back(std::move(series));
    m_coordinate.SetSeries(std::move(list), 0, 240);
    // Gives each row at least 0.01, so that neighbouring labels differ at two decimals. With 4
    // rows the minimum is 0.04: a range of 1.00 to 1.01 becomes 1.00 to 1.04, with only the top
    // moving.
    const float minimum = float(m_coordinate.rows()) * 0.01f;
    if (m_coordinate.vMax() - m_coordinate.vMin() < minimum) {
        m_coordinate.SetValueRange(m_coordinate.vMin(), m_coordinate.vMin() + minimum);
        // The right labels read the secondary range: keep it the same as the widened one.
        m_coordinate.SetAltRange(m_coordinate.vMin(), m_coordinate.vMax());
    }
}

void CMinuteIndexWnd::DrawBack(QPainter& dc)
{
    if (!m_hasData)
        return;
    settings::CColorScheme& s = scheme();
    const ui::CUICoordinate& c = m_coordinate;
    const int left = c.rect().left - rect().left;
    const int top = c.rect().top - rect().top;
    const int rows = c.rows();
    dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
    dc.setPen(s.color(ColorKey::Equal));
    for (int k = 0; k <= rows; ++k) {
        const int y = top + int(float(c.plotTop()) + float(k) * c.rowHeight());
        // The 10-pixel label box is centred on its grid line, except that the first hangs below
        // its line and the last stands above it, which keeps both within the plot's height.
        const int boxTop = k == 0 ? y : (k == rows ? y - 10 : y - 5);
        const float value = c.vMax() - float(k) * (c.vMax() - c.vMin()) / float(rows);
        const float alt = c.altMax() - float(k) * (c.altMax() - c.altMin()) / float(rows);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", double(value));
        dc.drawText(QRect(left + c.plotLeft() - 51, boxTop, 50, 10),
                    Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLatin1(text));
        std::snprintf(text, sizeof text, "%.2f", double(alt));
        dc.drawText(QRect(left + c.plotRight() + 4, boxTop, 50, 10),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLatin1(text));
    }
}

} // namespace charts
