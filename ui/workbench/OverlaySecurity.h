#pragma once
// COverlaySecurity: a second security drawn over the K-line chart's price pane as a line of its
// closes, scaled by percent change from the oldest visible bar: at bar i the line stands at
// mainClose[base] × overlayClose[i] / overlayClose[base], base being the oldest visible bar where
// both have a price. Its bars come through the chart's own bar assembly (the same period and
// adjustment, the store's caches and requests); they are matched to the chart's bars by date
// (week or month for those periods, date and time for minute bars), and a chart bar the overlay
// has no bar for carries the overlay's previous close. Owned by the quotation canvas;
// user-interface thread only.

#include "protocol/Records.h"
#include "store/BarAssembly.h"
#include "ui/charts/KLineWnd.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace workbench {

class COverlaySecurity : public ui::CKLinePriceLines
{
public:
    // Overlays a security on the chart, replacing the one before: its caches are emptied and
    // asked again, as a chart does for a new security. Invalid markets or codes change nothing.
    void SetSecurity(ui::CKLineWnd& chart, std::uint8_t market, std::int32_t code);
    // Removes the overlay.
    void Clear(ui::CKLineWnd& chart);
    bool active() const { return m_security.has_value(); }
    std::optional<protocol::SecurityId> security() const { return m_security; }
    // The name shown in the label (the security's, else its code).
    const QString& name() const { return m_name; }

    // As the last preparation left them, one per visible chart bar (series index i): the overlay's
    // close matched to the bar and the value drawn; NaN where the overlay has no bar yet.
    std::span<const float> closes() const { return m_closes; }
    std::span<const float> values() const { return m_values; }
    // The series index of the base bar, -1 when nothing is drawn.
    int baseIndex() const { return m_base; }
    // The overlay's change in percent from the base bar to series index i (NaN without one).
    float PercentAt(int index) const;
    // The label: name and change at the crosshair's bar, or at the newest bar shown.
    QString LabelText(int cursorIndex) const;

    void AddPriceLines(ui::CKLineWnd& chart, std::vector<ui::ChartSeries>& list,
                       const ui::ColumnMap& map) override;
    void AppendLegend(const ui::CKLineWnd& chart, std::vector<ui::LegendItem>& items) const override;

private:
    void assemble(ui::CKLineWnd& chart, std::span<const protocol::ChartBar> shown);

    std::optional<protocol::SecurityId> m_security;
    QString m_name;
    int m_adjustCommand = 0; // the adjustment the overlay's weekly and monthly caches were merged with
    int m_period = 0;        // the period m_extraBars counts in
    int m_extraBars = 0;     // bars the overlay needs beyond the chart's window (suspensions)
    store::DataSeries<protocol::ChartBar> m_series; // the overlay's chart bars, newest first
    std::vector<protocol::ChartBar> m_bars;
    std::vector<float> m_closes;
    std::vector<float> m_values;
    int m_base = -1;
};

} // namespace workbench
