#pragma once
// CLegendCoordinate: a chart pane whose legend reads an indicator's values at the crosshair's bar
// instead of the drawn points. With more bars than pixels the drawn lines are thinned to a few
// points per pixel column, and a point index no longer names a bar. Member of its chart;
// user-interface thread only.

#include "analysis/IndicatorDef.h"
#include "ui/framework/UICoordinate.h"

#include <QString>

#include <functional>
#include <vector>

namespace ui {

class CLegendCoordinate : public CUICoordinate
{
public:
    // The legend lists the lines of table's definition `name`, count values from the chart's
    // first bar; the definition is looked up when drawn, so a rebuilt table is never read stale.
    // table must outlive the pane.
    void SetLegendSource(const analysis::IndicatorTable* table, const QString& name, int count, int decimals);
    void ClearLegendSource() { m_table = nullptr; }
    // Called with the legend's items to append its own (empty: nothing is added).
    void SetLegendTail(std::function<void(std::vector<LegendItem>&)> tail) { m_tail = std::move(tail); }

    // As CUICoordinate's, from the source when one is set and its definition exists; without a
    // crosshair it shows the newest bar on screen.
    std::vector<LegendItem> LegendItems() const override;

private:
    std::vector<LegendItem> SourceItems() const;

    const analysis::IndicatorTable* m_table = nullptr;
    QString m_name;
    int m_count = 0;
    int m_decimals = 2;
    std::function<void(std::vector<LegendItem>&)> m_tail;
};

} // namespace ui
