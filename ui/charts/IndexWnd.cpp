/*
 * Runs the indicator pane as a follower of the K-line chart: bars, visible window and x range all
 * come from the chart. A tab change reaches ApplySelection, which recomputes the indicator table
 * in the store and invalidates the pane. DrawBack then finds the selected lines in that table by
 * SelectedKey, thins them to the plot's columns and draws labels beside them. Built-in tabs come
 * first and a source's tabs follow, so one index addresses both.
 */
#include "ui/charts/IndexWnd.h"

#include "store/MarketStore.h"
#include "ui/charts/Decimation.h"
#include "ui/charts/KLineWnd.h"
#include "ui/framework/GdiDraw.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {

using settings::ColorKey;

namespace {

constexpr int kTabStripHeight = 15;
constexpr int kBottomSpace = 30; // the tab strip and room above it

} // namespace

CIndexWnd::CIndexWnd(store::MarketStore& store, CKLineWnd& chart) : m_store(store), m_chart(chart)
{
    m_coordinate.SetRows(kIndexRows);
    m_coordinate.SetFlags(m_coordinate.flags() | CUICoordinate::kFlagLegend);
    for (const QString& caption : analysis::IndicatorTabCaptions())
        m_tabs.AddTab(caption, kIndicatorTabWidth);
    for (auto& slot : m_formulaSlots)
        slot = std::make_unique<analysis::FormulaSlot>();
    // The chart keeps a pointer back to this pane, which the destructor has to take away again.
    m_chart.SetIndexWnd(this);
}

CIndexWnd::~CIndexWnd()
{
    // Clears the chart's pointer only while it still names this pane, so another pane registered
    // since then stays connected.
    if (m_chart.indexWnd() == this)
        m_chart.SetIndexWnd(nullptr);
}

void CIndexWnd::SetTabSource(CIndicatorTabSource* source)
{
    // Only the first source is accepted. A second one would append tabs whose indexes no longer
    // match m_tabSource.
    if (!source || m_tabSource)
        return;
    m_tabSource = source;
    // Formula tabs are named by their files: as wide as the name, within reason.
    for (const QString& caption : source->Captions())
        m_tabs.AddFittedTab(caption, kIndicatorTabWidth, kMaxFormulaTabWidth);
}

QString CIndexWnd::SelectedKey() const
{
    const QStringList& captions = analysis::IndicatorTabCaptions();
    if (m_selection >= 0 && m_selection < captions.size())
        return captions[m_selection];
    // Extra tabs are numbered from the end of the built-in ones: with 18 of those, selection 19 is
    // the source's tab 1.
    const int extra = m_selection - int(captions.size());
    if (m_tabSource && extra >= 0 && extra < int(m_tabSource->Captions().size()))
        return m_tabSource->TableKey(extra);
    return {};
}

void CIndexWnd::Select(int index)
{
    if (index < 0 || index >= int(m_tabs.tabs().size()) || index == m_selection)
        return;
    m_tabs.SetSelectedIndex(index);
    ApplySelection(index);
}

void CIndexWnd::ApplySelection(int index)
{
    m_selection = index;
    // Tabs 0 and 1 also set the chart's overlay, so the chart must be redrawn as well. Any other
    // tab leaves the last overlay in place.
    if (index == 0 || index == 1) {
        m_overlay = index;
        m_chart.Invalidate(7);
    }
    RefreshIndicators();
    Invalidate(7);
}

void CIndexWnd::RefreshIndicators()
{
    const std::span<const protocol::ChartBar> bars = m_chart.bars();
    // The columns are refilled from the chart's current bars first, because the indicator refresh
    // below computes from them.
    m_columns.Assign(bars);
    analysis::FormulaEngine& engine = m_store.Formula(analysis::kChartFormulaEngine);
    analysis::RefreshIndicators(m_store.area().klineIndicators, m_columns, m_selection, m_overlay, m_scratch,
                                [&] {
                                    if (!engine.formulaName().isEmpty())
                                        engine.Run(bars);
                                });
    // Cleared on each refresh, so the error of a failed extra tab does not stay on show after a
    // built-in tab is chosen.
    m_tabError.clear();
    const int extra = m_selection - int(analysis::IndicatorTabCaptions().size());
    // The lines land in the same table the built-in indicators use, which lets DrawBack treat both
    // kinds of tab alike.
    if (m_tabSource && extra >= 0 && !bars.empty())
        m_tabError = m_tabSource->Compute(extra, bars, m_store.area().klineIndicators);
}

void CIndexWnd::SetCursorIndex(int index)
{
    m_coordinate.SetCursorIndex(index);
}

int CIndexWnd::OnEvent(int code, WindowMessage*, int)
{
    if (code == UIEVT_TAB_CHANGED)
        ApplySelection(m_tabs.selectedIndex());
    return 0;
}

void CIndexWnd::OnCreate()
{
    AddChild(&m_tabs, Rect{}, kBufferForeOnly);
    CUICoordinate::AddCoordinate(*this, m_coordinate, 0, 0, 3, 2);
    m_coordinate.SetTitleHeight(15);
}

void CIndexWnd::OnSize()
{
    const int w = rect().width();
    const int h = rect().height();
    // Sizes are clamped at 0 for a pane smaller than its margins. A pane of 600 by 150 gets a plot
    // of 530 by 120 and a tab strip from y 135 to 150.
    m_plotArea = {0, 0, std::max(0, w - kIndexLabelWidth), std::max(0, h - kBottomSpace)};
    m_coordinate.SetRect(m_plotArea);
    m_tabs.SetRect({0, std::max(0, h - kTabStripHeight), std::max(0, w - 66), h});
}

void CIndexWnd::OnPrepareBack()
{
    m_coordinate.ClearSeries();
}

void CIndexWnd::DrawBack(QPainter& dc)
{
    settings::CColorScheme& s = scheme();
    const QString name = SelectedKey();
    const IndicatorDef& def = m_store.area().klineIndicators.Find(name);

    // The values run from the series' first bar, which is the chart's windowFirst: count them
    // from there, or a scrolled window would lose its oldest bars.
    const int first = m_chart.windowFirst();
    // Limited by the visible window, the bars and the first line's values: a window from 20 to 120
    // asks for 100 points, but a line of 80 values gives 80. A window that ends before it starts
    // gives 0.
    int count = std::min(m_chart.windowEnd() - first, int(m_chart.bars().size()));
    if (!def.lines.empty())
        count = std::min(count, int(def.lines.front().values.size()));
    count = std::max(count, 0);

    m_coordinate.SetTitle(analysis::PaneTitle(def));
    m_coordinate.SetLegendSource(&m_store.area().klineIndicators, name, count, 3);
    const CUICoordinate& price = m_chart.priceCoordinate();
    // The same bars, indicator and plot give the same series.
    QByteArray key = m_chart.assemblyKey();
    // Adds to the chart's key what this pane contributes: tab, point count, x range and plot
    // edges. A new input to the series must be added here too, or a stale m_series would be
    // reused.
    if (!key.isEmpty()) {
        for (float v : {float(m_selection), float(count), price.xMin(), price.xMax(),
                        float(m_coordinate.plotLeft()), float(m_coordinate.plotRight())})
            key.append(reinterpret_cast<const char*>(&v), qsizetype(sizeof v));
    }
    // An empty chart key means there is nothing to compare with, so the series are rebuilt on each
    // draw.
    if (key.isEmpty() || key != m_seriesKey) {
        m_series.clear();
        // Value i is placed at x = first + i + 0.5, and the columns are worked out from the price
        // pane's x range.
        BuildThinnedSeries(
            def, m_series, first, count, 0.5f,
            ColumnMap{price.xMin(), price.xMax(), m_coordinate.plotLeft(), m_coordinate.plotRight()});
        for (ChartSeries& series : m_series)
            series.decimals = 3;
        m_seriesKey = key;
    }
    // Set on each draw, since OnPrepareBack clears the coordinate's series while m_series
    // survives. Taking the price pane's x range keeps the points under their bars.
    m_coordinate.SetSeries(m_series, price.xMin(), price.xMax());

    if (!m_tabError.isEmpty()) {
        // A formula that failed shows why instead of lines.
        dc.setFont(s.FontFor(12, false, QStringLiteral("宋体")));
        dc.setPen(s.color(ColorKey::High));
        const QPoint origin(m_coordinate.rect().left - rect().left, m_coordinate.rect().top - rect().top);
        dc.drawText(QRect(origin.x() + m_coordinate.plotLeft() + 4, origin.y() + m_coordinate.plotTop() + 4,
                          std::max(0, m_coordinate.plotRight() - m_coordinate.plotLeft() - 8),
                          std::max(0, m_coordinate.plotBottom() - m_coordinate.plotTop() - 8)),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_tabError);
    }

    FrameRectangle(dc, {0, 0, rect().width(), rect().height()}, s.color(ColorKey::Frame));

    dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
    dc.setPen(s.color(ColorKey::Equal));
    const int dx = m_coordinate.rect().left - rect().left;
    const int dy = m_coordinate.rect().top - rect().top;
    constexpr int kBoxWidth = 50, kBoxHeight = 10;
    for (int k = 0; k <= m_coordinate.rows(); ++k) {
        const float y = float(m_coordinate.plotTop()) + float(k) * m_coordinate.rowHeight();
        const float v = m_coordinate.PixelToValue(0, y).y;
        // Labels are centred on their grid line, except the first, which hangs below the top edge,
        // and the last, which sits above the bottom edge. For a line at y 60 the box starts at 55,
        // or at 50 if it is the last.
        int top = dy + int(y) - kBoxHeight / 2;
        if (k == 0)
            top += kBoxHeight / 2;
        else if (k == m_coordinate.rows())
            top -= kBoxHeight / 2;
        dc.drawText(QRect(dx + m_coordinate.plotRight() + 3, top, kBoxWidth, kBoxHeight),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip | Qt::TextSingleLine,
                    std::isfinite(v) ? QString::number(double(v), 'f', 3) : QStringLiteral("-"));
    }
}

} // namespace ui
