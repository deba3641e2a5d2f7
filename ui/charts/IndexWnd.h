#pragma once
// CIndexWnd: the indicator pane under the K-line chart. A strip of 18 tabs chooses the indicator;
// the pane draws its lines over exactly the bars the chart shows, with title, legend and value
// labels. Choosing MA or EMA also chooses the chart's overlay. Member of the quotation canvas;
// user-interface thread only.

#include "analysis/FormulaEngine.h"
#include "analysis/Indicators.h"
#include "ui/charts/LegendCoordinate.h"
#include "ui/framework/UICoordinate.h"
#include "ui/framework/UITabCtrl.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <span>

namespace store {
class MarketStore;
}

namespace ui {

class CKLineWnd;

// Tabs after the built-in ones (the chart workbench's formulas). Not owned by the pane;
// user-interface thread.
class CIndicatorTabSource
{
public:
    virtual ~CIndicatorTabSource() = default;
    virtual QStringList Captions() const = 0;
    // The K-line table's key under which tab `index` leaves its lines.
    virtual QString TableKey(int index) const = 0;
    // Computes tab `index` over the chart bars (newest first) into the table under TableKey: the
    // lines newest first. Returns the text the pane shows instead of lines when it failed.
    virtual QString Compute(int index, std::span<const protocol::ChartBar> bars,
                            analysis::IndicatorTable& table) = 0;
};

constexpr int kIndicatorTabWidth = 40;
constexpr int kMaxFormulaTabWidth = 120;
constexpr int kIndexLabelWidth = 70; // right of the plot, for the value labels
constexpr int kIndexRows = 4;

class CIndexWnd : public CUIControl
{
public:
    // The chart whose bar window the pane follows; it is told of the pane (SetIndexWnd) here.
    CIndexWnd(store::MarketStore& store, CKLineWnd& chart);
    ~CIndexWnd() override;

    // The tab index chosen: 0 MA, 1 EMA, 2 MACD ... 17 ROC.
    int selection() const { return m_selection; }
    // The price pane's overlay: 0 MA, 1 EMA.
    int overlay() const { return m_overlay; }
    // Chooses a tab as a click on it would (out-of-range indexes change nothing).
    void Select(int index);
    // The indicator refresh over the chart series: VOLMA, the overlay's average, the selection.
    void RefreshIndicators();
    // Appends the source's tabs after the built-in ones (once; null changes nothing).
    void SetTabSource(CIndicatorTabSource* source);
    // The K-line table key of the selected tab ("" when none).
    QString SelectedKey() const;
    // The error the selected extra tab shows instead of lines (empty when it drew).
    const QString& tabError() const { return m_tabError; }
    // The legend index (the chart's cursor offset).
    void SetCursorIndex(int index);

    CUITabCtrl& tabs() { return m_tabs; }
    CUICoordinate& coordinate() { return m_coordinate; }
    const CUICoordinate& coordinate() const { return m_coordinate; }
    Rect plotArea() const { return m_plotArea; }
    CKLineWnd& chart() const { return m_chart; }

    int OnEvent(int code, WindowMessage* msg, int targetId) override;
    void OnCreate() override;
    void OnSize() override;
    void OnPrepareBack() override;
    void DrawBack(QPainter& dc) override;

private:
    void ApplySelection(int index);

    store::MarketStore& m_store;
    CKLineWnd& m_chart;
    CUITabCtrl m_tabs;
    Rect m_plotArea;
    CLegendCoordinate m_coordinate;
    int m_selection = 0;
    int m_overlay = 0;
    CIndicatorTabSource* m_tabSource = nullptr;
    QString m_tabError;
    analysis::BarColumns m_columns;
    QByteArray m_seriesKey; // what m_series was built from
    std::vector<ChartSeries> m_series;
    analysis::Scratch m_scratch;
    std::array<std::unique_ptr<analysis::FormulaSlot>, analysis::kFormulaSlotCount> m_formulaSlots;
};

} // namespace ui
