/*
 * Assembles a pane's legend items from an indicator table. SetLegendSource only stores where to
 * read; LegendItems looks the definition up on each call, takes the base class's items when it
 * finds none, and lets the tail append to either result.
 */
#include "ui/charts/LegendCoordinate.h"

#include <algorithm>
#include <cmath>

namespace ui {

void CLegendCoordinate::SetLegendSource(const analysis::IndicatorTable* table, const QString& name, int count,
                                        int decimals)
{
    m_table = table;
    m_name = name;
    m_count = count;
    m_decimals = decimals;
}

std::vector<LegendItem> CLegendCoordinate::LegendItems() const
{
    std::vector<LegendItem> items = SourceItems();
    if (m_tail)
        m_tail(items);
    return items;
}

std::vector<LegendItem> CLegendCoordinate::SourceItems() const
{
    const analysis::IndicatorDef* def = m_table ? m_table->Get(m_name) : nullptr;
    if (!def)
        return CUICoordinate::LegendItems();
    std::vector<LegendItem> items{{title(), settings::ColorKey::ValueText1}};
    int listed = 0;
    for (const analysis::IndicatorLine& line : def->lines) {
        const ChartStyle style = ChartStyleFromName(line.style);
        if (style != ChartStyle::Line && style != ChartStyle::ColorStick)
            continue;
        QString value = QStringLiteral("-");
        // The smaller of the given count and the values held bounds the index. A negative count or
        // an empty line leaves 0, and the text stays "-", as it does for a value that is not
        // finite.
        const int n = std::clamp(m_count, 0, int(line.values.size()));
        if (n > 0) {
            // Without a crosshair the newest bar shown: the chart's values run newest first, so
            // the generic "last point" would name the oldest bar on screen.
            const int index = cursorIndex() >= 0 && cursorIndex() < n ? cursorIndex() : 0;
            const float v = line.values[std::size_t(index)];
            if (std::isfinite(v))
                value = QString::number(double(v), 'f', std::clamp(m_decimals, 0, 10));
        }
        // Skipped styles do not advance listed, so the colours run on without gaps; from the sixth
        // listed line on, all share PreDefined1 + 5.
        items.push_back({line.name + u':' + value,
                         settings::ColorKey(int(settings::ColorKey::PreDefined1) + std::min(listed, 5))});
        ++listed;
    }
    return items;
}

} // namespace ui
