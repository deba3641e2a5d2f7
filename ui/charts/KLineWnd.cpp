/*
 * Shows one security as a price pane above a volume pane and handles the crosshair, drags, zoom
 * and keys on them. Bars are numbered from 0, the newest, and grow towards the left; m_bars starts
 * at windowFirst, so bar b is m_bars[b - windowFirst]. Setters and keys mostly change m_window or
 * the shared cursor. OnPrepareBack then loads and assembles the bars, and PrepareSeries gives the
 * panes their series and axes. Pixel conversions go through those axes, so after a window change
 * they are right only once a preparation has run.
 */
#include "ui/charts/KLineWnd.h"

#include "analysis/Indicators.h"
#include "platform/Gbk.h"
#include "store/MarketStore.h"
#include "ui/charts/ChartIds.h"
#include "ui/charts/Decimation.h"
#include "ui/charts/IndexWnd.h"
#include "ui/charts/StatisticsDlg.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/GdiDraw.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ui {

using settings::ColorKey;

namespace {

constexpr int kTitleHeight = 25; // above the panes, for the title line
constexpr int kLabelWidth = 70;  // right of the panes, for the value labels
constexpr int kPaneTitleHeight = 15;

// Tests the three calendar periods by name and takes a command as intraday when PeriodMinutes
// gives it a positive length. AssemblyKey uses the same minutes test to choose between the
// intraday and the daily series.
bool validPeriod(int command)
{
    return command == store::kPeriodDay || command == store::kPeriodWeek || command == store::kPeriodMonth ||
           store::PeriodMinutes(command) > 0;
}

} // namespace

// Starts as an unadjusted daily chart with no security. SetSecurity refuses negative codes, so
// code -1 lasts until the first valid security, and OnPrepareBack loads nothing while it is there.
CKLineWnd::CKLineWnd(store::MarketStore& store, protocol::MessageSender& sender, const platform::Clock& clock,
                     int throttleMs)
    : m_store(store), m_throttle(sender, clock, throttleMs)
{
    m_window.periodCommand = store::kPeriodDay;
    m_window.adjustCommand = store::kAdjustNone;
    m_window.market = 0;
    m_window.code = -1; // nothing shown yet
    m_price.SetRows(kPriceRows);
    m_volume.SetRows(kVolumeRows);
}

CKLineWnd::~CKLineWnd() = default;

// Both pointers are kept as given and not owned, so they must stay valid until replaced. Either
// may be null: without a cursor TrackPointer and the arrow keys do nothing, without a drag state
// the interval commands return at once.
void CKLineWnd::SetCursor(ChartCursor* cursor, DragState* drag)
{
    m_cursor = cursor;
    m_drag = drag;
}

void CKLineWnd::SetPriceLines(CKLinePriceLines* lines)
{
    m_priceLines = lines;
    if (lines)
        m_price.SetLegendTail([this](std::vector<LegendItem>& items) {
            // Read again at each call instead of being captured, so the tail follows the member if
            // the lines are exchanged later.
            if (m_priceLines)
                m_priceLines->AppendLegend(*this, items);
        });
    else
        m_price.SetLegendTail({});
}

void CKLineWnd::SetInfoPanel(QWidget* panel)
{
    m_infoPanel = panel;
    MoveInfoPanel();
}

// Puts the panel at this window's top-left corner. rect() is in host coordinates, so the host does
// the conversion to the screen; without a host nothing moves, and OnSize tries again.
void CKLineWnd::MoveInfoPanel()
{
    if (m_infoPanel && host())
        m_infoPanel->move(host()->mapToGlobal(QPoint(rect().left, rect().top)));
}

void CKLineWnd::SetSecurity(std::uint8_t market, std::int32_t code)
{
    if (!store::MarketStore::ValidMarket(market) || code < 0)
        return;
    // A replay stamp belongs to one security. Choosing the same one again keeps the replay
    // running, while the name and bars below are dropped in either case.
    if (market != m_window.market || code != m_window.code)
        m_window.lastShown = 0;
    m_window.market = market;
    m_window.code = code;
    m_securityName.clear();
    m_bars.clear();
    Invalidate(7);
}

// Only stores the command and invalidates nothing. The period is part of AssemblyKey, so the next
// preparation sees the change and builds the bars anew; SetAdjustment works the same way. Unknown
// commands leave the old value in place.
void CKLineWnd::SetPeriod(int periodCommand)
{
    if (!validPeriod(periodCommand))
        return;
    // A replay stamp of one period would hide part of a bar of another.
    if (periodCommand != m_window.periodCommand)
        m_window.lastShown = 0;
    m_window.periodCommand = periodCommand;
}

void CKLineWnd::SetAdjustment(int adjustCommand)
{
    if (adjustCommand == store::kAdjustForward || adjustCommand == store::kAdjustBackward ||
        adjustCommand == store::kAdjustNone)
        m_window.adjustCommand = adjustCommand;
}

// Throws away what was derived from the stored bars, so that the next preparation starts from the
// beginning. The daily and intraday series are kept. Each lock covers just the clearing of its own
// series.
void CKLineWnd::Reload()
{
    if (m_window.code >= 0) {
        // Weekly and monthly bars are stored adjusted: merge them again with the adjustment now
        // in force.
        for (store::DailySeries* cache : {&m_store.Weekly(m_window.market, m_window.code),
                                          &m_store.Monthly(m_window.market, m_window.code)}) {
            std::lock_guard lock(*cache);
            cache->Clear();
        }
    }
    analysis::RebuildKLineIndicators(m_store.area().klineIndicators);
    {
        std::lock_guard lock(m_store.area().chartBars);
        m_store.area().chartBars.Clear();
    }
    m_throttle.Reset();
    // An empty key forces OnPrepareBack to assemble again even if the window and the data look
    // unchanged.
    m_assemblyKey.clear();
    m_bars.clear();
    m_securityName.clear();
    Invalidate(7);
    if (m_indexWnd)
        m_indexWnd->Invalidate(7);
}

// Zero or less means no replay: the stamp is stored as 0, and DrawBack adds the replay mark to the
// title only for other values.
void CKLineWnd::SetReplayLimit(std::int64_t lastShown)
{
    m_window.lastShown = std::max<std::int64_t>(lastShown, 0);
    m_window.cursorPixelStale = true; // other bars lie under the crosshair now
    Invalidate(7);
    if (m_indexWnd)
        m_indexWnd->Invalidate(7);
}

// Moves the window back to the newest bar, keeps its length up to maxBars and forgets the
// crosshair bars. A window of 100 to 150 with maxBars 30 becomes 0 to 30; a negative maxBars gives
// an empty window.
void CKLineWnd::ResetBarWindow(int maxBars)
{
    const int count = std::clamp(m_window.windowEnd - m_window.windowFirst, 0, std::max(maxBars, 0));
    m_window.windowFirst = 0;
    m_window.windowEnd = count;
    m_window.crosshairBar = m_window.targetBar = -1;
    m_cursorOffset = -1;
}

// ---- Bar window ----

int CKLineWnd::BarsForZoom(int zoomLevel, int plotWidth)
{
    const int level = std::clamp(zoomLevel, kMinZoomLevel, kMaxZoomLevel);
    int c;
    if (level < 1)
        c = 1000 << (1 - level);
    else if (level <= 9)
        c = 1000 / level;
    else
        c = 50 / (level - 9);
    // Whole pixels per bar where bars are 1 to 19 pixels wide.
    if (plotWidth > 0) {
        // On a plot 800 pixels wide, level 3 asks for 333 bars, which is 2 whole pixels each, so
        // the count becomes 400 and fills the plot. At level 11 a bar is 32 pixels wide and the
        // count stays 25. A width of 0 or less, before the first layout, skips this step.
        const int perBar = plotWidth / c;
        if (perBar >= 1 && perBar <= 19)
            c = plotWidth / perBar;
    }
    return c;
}

// Changes the window but asks for no redraw. The caller does that, and also marks the crosshair
// pixel stale, as HandleKey does.
void CKLineWnd::SetZoomLevel(int level)
{
    m_zoomLevel = std::clamp(level, kMinZoomLevel, kMaxZoomLevel);
    RecomputeBarWindow();
}

// Forces a range that starts at 0 or later and holds at least one bar: -5 to -2 becomes 0 to 1.
// The upper end is not checked against the history.
void CKLineWnd::SetBarWindow(int first, int end)
{
    first = std::max(first, 0);
    end = std::max(end, first + 1);
    m_window.windowFirst = first;
    m_window.windowEnd = end;
    Invalidate(7);
}

// Sizes the window from the zoom level and the present plot width, so the panes must have their
// rectangles first. A shown crosshair stays in the middle of the window; otherwise the window
// returns to the newest bar.
void CKLineWnd::RecomputeBarWindow()
{
    const int c = BarsForZoom(m_zoomLevel, m_price.plotRight() - m_price.plotLeft());
    if (m_cursor && m_cursor->shown != kCursorHidden && m_cursor->index >= 0) {
        const int b = m_cursor->index;
        m_window.windowFirst = b - c / 2;
        m_window.windowEnd = b + c / 2;
        if (m_window.windowFirst < 0) {
            // Shifts the window without shortening it, so the end must move before the start is
            // zeroed. Bar 10 with 50 bars gives -15 to 35, which becomes 0 to 50.
            m_window.windowEnd -= m_window.windowFirst;
            m_window.windowFirst = 0;
        }
    } else {
        m_window.windowFirst = 0;
        m_window.windowEnd = c;
    }
}

// ---- Crosshair ----

void CKLineWnd::SetCursorOffset(int offset)
{
    m_cursorOffset = offset;
    m_price.SetCursorIndex(offset);
    m_volume.SetCursorIndex(offset);
    if (m_indexWnd)
        m_indexWnd->SetCursorIndex(offset);
}

Rect CKLineWnd::PricePlotRect() const
{
    const Rect& r = m_price.rect();
    return {r.left + m_price.plotLeft(), r.top + m_price.plotTop(), r.left + m_price.plotRight(),
            r.top + m_price.plotBottom()};
}

// Runs from the top of the price plot to the bottom of the volume plot, so the strip between the
// two plots counts as inside and a drag can cross it.
Rect CKLineWnd::PlotRect() const
{
    const Rect price = PricePlotRect();
    const Rect& v = m_volume.rect();
    return {price.left, price.top, price.right, v.top + m_volume.plotBottom()};
}

// Returns the bar number counted from the newest, not an index into m_bars, or -1 when there are
// no bars. The empty space beside a short history yields the nearest bar, because the result is
// clamped to the bars held.
int CKLineWnd::BarAtPixel(int hostX) const
{
    if (m_bars.empty())
        return -1;
    // The value at the pixel's centre: its left edge would lie on the boundary of two bars.
    const float x = m_price.PixelToValue(float(hostX - m_price.rect().left) + 0.5f, 0).x;
    const int visible = std::max(1, std::min(int(m_bars.size()), m_window.windowEnd - m_window.windowFirst));
    // Bar i spans x values i to i + 1: the bar under the pointer is the whole part.
    const int bar = std::isfinite(x) ? int(std::floor(x)) : m_window.windowFirst;
    return std::clamp(bar, m_window.windowFirst, m_window.windowFirst + visible - 1);
}

// Moves the crosshair to the pointer and keeps a drag going, starting one at the first call.
// Returns false, with nothing changed, when there is no cursor or the point is outside the plots.
// With no bars the crosshair still follows the pointer, but its bar index stays as it was.
bool CKLineWnd::TrackPointer(QPoint p)
{
    if (!m_cursor)
        return false;
    Rect area = PlotRect();
    area.right -= 2;
    area.bottom -= 2;
    if (!area.contains(p.x(), p.y()))
        return false;
    if (m_drag) {
        if (!m_drag->active) {
            m_drag->active = true;
            m_drag->start = p;
        }
        m_drag->current = p;
    }
    const int bar = BarAtPixel(p.x());
    m_cursor->x = p.x();
    m_cursor->y = p.y();
    m_cursor->shown = kCursorFollowsMouse;
    if (bar >= 0) {
        m_cursor->index = m_cursor->targetIndex = bar;
        SetCursorOffset(bar - m_window.windowFirst);
    }
    Repaint();
    return true;
}

// Ends the drag and tells whether it was wide enough to count as an interval; vertical travel is
// ignored. Start and current stay set afterwards, since IntervalStatistics and IntervalZoom read
// them.
bool CKLineWnd::EndDrag(QPoint p)
{
    if (!m_drag || !m_drag->active)
        return false;
    m_drag->active = false;
    m_drag->current = QPoint(p.x(), m_drag->current.y());
    return std::abs(p.x() - m_drag->start.x()) > kDragMenuThreshold;
}

// Places the crosshair on the close of its bar, in the middle of the bar's width. It needs the bar
// to be in m_bars and the price pane's axes to match the window; if the bar is outside or the
// pixel is not finite, the old position stays.
void CKLineWnd::SnapCursor()
{
    // A hidden crosshair stays hidden: a zoom marks it stale whether or not it is shown.
    if (!m_cursor || m_cursor->shown == kCursorHidden)
        return;
    const int d = m_cursor->index - m_window.windowFirst;
    if (d < 0 || d >= int(m_bars.size()))
        return;
    const ChartPoint p =
        m_price.ValueToPixel(float(m_cursor->index) + 0.5f, m_bars[std::size_t(d)].kline.close);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    const Rect plot = PricePlotRect();
    // A close outside the pane's scale would put the crosshair beyond the plot, so it is held on
    // the last pixel inside. The inner max keeps the clamp range valid when the plot has no width.
    m_cursor->x = std::clamp(m_price.rect().left + int(p.x), plot.left, std::max(plot.left, plot.right - 1));
    m_cursor->y = std::clamp(m_price.rect().top + int(p.y), plot.top, std::max(plot.top, plot.bottom - 1));
    m_cursor->shown = kCursorOnData;
}

std::optional<QPointF> CKLineWnd::PricePixel(float bar, float price) const
{
    const ChartPoint p = m_price.ValueToPixel(bar + 0.5f, price);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return std::nullopt;
    return QPointF(double(m_price.rect().left) + double(p.x), double(m_price.rect().top) + double(p.y));
}

float CKLineWnd::PriceAtPixel(int hostY) const
{
    return m_price.PixelToValue(0, float(hostY - m_price.rect().top)).y;
}

// Expects a cursor and a bar inside the window; HandleKey checks both. The index is set before
// SnapCursor, which reads it to find the pixel.
void CKLineWnd::MoveCursor(int bar)
{
    m_cursor->index = m_cursor->targetIndex = bar;
    m_cursor->shown = kCursorOnData;
    SnapCursor();
    SetCursorOffset(bar - m_window.windowFirst);
    Repaint();
}

void CKLineWnd::RedrawAll()
{
    Invalidate(7);
    if (m_indexWnd)
        m_indexWnd->Invalidate(7);
    Repaint();
}

void CKLineWnd::Repaint()
{
    // The crosshair and the legends are drawn straight onto the screen on every paint: moving the
    // crosshair over the same window redraws no layer.
    if (host())
        host()->RequestRepaint();
    if (m_infoPanel)
        m_infoPanel->update();
}

// ---- Interval commands ----

CStatisticsDlg& CKLineWnd::statisticsDialog()
{
    if (!m_statistics)
        m_statistics = std::make_unique<CStatisticsDlg>();
    return *m_statistics;
}

void CKLineWnd::IntervalStatistics()
{
    if (m_bars.empty() || !m_drag)
        return;
    const float a = m_price.PixelToValue(float(m_drag->start.x() - m_price.rect().left) + 0.5f, 0).x;
    const float b = m_price.PixelToValue(float(m_drag->current.x() - m_price.rect().left) + 0.5f, 0).x;
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    const int last = int(m_bars.size()) - 1;
    m_statFrom = std::clamp(int(std::min(a, b) - float(m_window.windowFirst)), 0, last);
    m_statTo = std::clamp(int(std::max(a, b) - float(m_window.windowFirst)), 0, last);
    // An interval within a single bar opens no dialog.
    if (m_statTo > m_statFrom) {
        CStatisticsDlg& dialog = statisticsDialog();
        dialog.SetInterval(m_bars, m_statFrom, m_statTo);
        dialog.hide();
        dialog.show();
    }
}

// Makes the dragged interval the new window. The ends 112.3 and 104.8 give 104 to 113, as the end
// is exclusive, and a narrower drag is widened to kMinZoomBars. The zoom level is untouched, so
// the next RecomputeBarWindow, on a resize or a zoom key, replaces this range.
void CKLineWnd::IntervalZoom()
{
    if (!m_drag)
        return;
    const float a = m_price.PixelToValue(float(m_drag->start.x() - m_price.rect().left) + 0.5f, 0).x;
    const float b = m_price.PixelToValue(float(m_drag->current.x() - m_price.rect().left) + 0.5f, 0).x;
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    int first = int(std::min(a, b));
    int end = int(std::max(a, b)) + 1;
    if (end - first < kMinZoomBars)
        end = first + kMinZoomBars;
    // In the empty space beside a short history the axis falls below 0. The range is shifted up
    // rather than cut, so it keeps its length: -3 to 20 becomes 0 to 23.
    if (first < 0) {
        end -= first;
        first = 0;
    }
    m_window.windowFirst = first;
    m_window.windowEnd = end;
    m_window.cursorPixelStale = true;
    RedrawAll();
}

// ---- Keys ----

int CKLineWnd::OnEvent(int code, WindowMessage* msg, int)
{
    if (code != UIEVT_MESSAGE || !msg || msg->message != WM_KEYDOWN)
        return 0;
    const int key = int(msg->wParam);
    // Keys are offered to the overlay first, then to the key filter, and reach HandleKey only if
    // both pass them on. The result is -1 for a key press whoever took it.
    if (m_overlay && m_overlay->OnChartKey(*this, key))
        return -1;
    if (!m_keyFilter || !m_keyFilter(key))
        HandleKey(key);
    return -1;
}

bool CKLineWnd::HandleKey(int key)
{
    const bool shown = m_cursor && m_cursor->shown != kCursorHidden;
    switch (key) {
    case VK_ESCAPE:
        // Escape works in two steps: it hides a shown crosshair first, and only without one does
        // it ask the host to leave the chart. The request is posted, so it is not handled inside
        // this key handler.
        if (shown) {
            m_cursor->shown = kCursorHidden;
            SetCursorOffset(-1);
            Repaint();
        } else if (host()) {
            platform::MessageTarget::postTo(host()->handle(), UM_LEAVE_CHART);
        }
        return true;
    case VK_LEFT:
    case VK_RIGHT: {
        if (!m_cursor || m_bars.empty())
            return true;
        const int visible = std::min(int(m_bars.size()), m_window.windowEnd - m_window.windowFirst);
        if (visible <= 0)
            return true;
        const int newest = m_window.windowFirst;
        const int oldest = m_window.windowFirst + visible - 1;
        if (!shown || m_cursor->index < 0) {
            // Without a crosshair, Left begins at the newest bar and Right at the oldest visible
            // one, so that the next press of the same key moves into the window.
            MoveCursor(key == VK_LEFT ? newest : oldest);
            return true;
        }
        // Left goes to older bars, which have higher numbers, because the time axis has bar 0 at
        // its right end.
        const int bar = m_cursor->index + (key == VK_LEFT ? 1 : -1);
        if (bar < 0)
            return true; // the newest bar there is
        if (bar < newest || bar > oldest) {
            // Off the window: the next preparation loads the bar and scrolls to it.
            m_cursor->targetIndex = bar;
            RedrawAll();
            return true;
        }
        MoveCursor(bar);
        return true;
    }
    case VK_UP:
    case VK_DOWN:
        SetZoomLevel(m_zoomLevel + (key == VK_UP ? 1 : -1));
        m_window.cursorPixelStale = true;
        RedrawAll();
        return true;
    default:
        return true;
    }
}

// ---- Layout and drawing ----

void CKLineWnd::OnCreate()
{
    for (CUICoordinate* c : {&m_price, &m_volume}) {
        // The panes are attached to this window before their title height and legend flag are set;
        // the flag is added to those already there.
        CUICoordinate::AddCoordinate(*this, *c, 0, 0, 3, 2);
        c->SetTitleHeight(kPaneTitleHeight);
        c->SetFlags(c->flags() | CUICoordinate::kFlagLegend);
    }
}

void CKLineWnd::OnSize()
{
    MoveInfoPanel();
    const int w = rect().width();
    const int h = rect().height();
    if (!host())
        return;
    m_clientRect = {0, kTitleHeight, std::max(0, w - kLabelWidth), h};
    const int paneHeight = std::max(0, h - kTitleHeight);
    const float u = float(paneHeight) / float(kPriceRows + kVolumeRows);
    // The price pane's height is cut to whole pixels and the volume pane takes the rest, so the
    // two meet without a gap.
    const int s = int(u * float(kPriceRows));
    const int right = std::max(0, w - kLabelWidth);
    m_price.SetRect({0, kTitleHeight, right, kTitleHeight + s});
    m_volume.SetRect({0, kTitleHeight + s, right, kTitleHeight + paneHeight});
    // Must follow the SetRect calls, since the number of bars depends on the new plot width.
    RecomputeBarWindow();
}

// 1 selects the EMA lines over the price and other values the MA lines. Without an index window
// the answer is 0, so MA is drawn.
int CKLineWnd::Overlay() const
{
    return m_indexWnd ? m_indexWnd->overlay() : 0;
}

// Passed to BuildChartBars as a callback. It copies the shared chart bars into m_bars under their
// lock, so drawing and pointer code can read them without it, then computes the indicators. If
// there is an index window, it does the computing instead.
void CKLineWnd::RunIndicatorRefresh()
{
    {
        store::DataSeries<protocol::ChartBar>& series = m_store.area().chartBars;
        std::lock_guard lock(series);
        const auto items = series.Items().first(std::size_t(series.Count()));
        m_bars.assign(items.begin(), items.end());
    }
    if (m_indexWnd) {
        m_indexWnd->RefreshIndicators();
        return;
    }
    m_columns.Assign(m_bars);
    analysis::RefreshIndicators(m_store.area().klineIndicators, m_columns, 0, 0, m_scratch);
}

void CKLineWnd::OnPrepareBack()
{
    // The panes are emptied first, so that the early return without a security leaves no old bars
    // on them.
    m_price.ClearSeries();
    m_volume.ClearSeries();
    if (m_window.code < 0) {
        m_bars.clear();
        return;
    }
    // Hands the crosshair to the loader through m_window: the bar it is on and the bar it should
    // go to. A hidden crosshair is passed as -1 for both.
    if (m_cursor && m_cursor->shown != kCursorHidden) {
        m_window.crosshairBar = m_cursor->index;
        m_window.targetBar = m_cursor->targetIndex;
    } else {
        m_window.crosshairBar = m_window.targetBar = -1;
    }
    store::LoadBars(m_store, m_throttle, m_window);
    // A redraw that changes neither the window nor the data (the crosshair moved, the screen
    // repainted) keeps the bars and indicators it has: assembling a long window costs more than
    // drawing it.
    if (m_assemblyKey.isEmpty() || m_assemblyKey != AssemblyKey() || !IndicatorsFresh()) {
        // Cleared before the build, so a failed one leaves no key behind and the next preparation
        // tries again.
        m_assemblyKey.clear();
        const bool built = store::BuildChartBars(m_store, m_window, m_store.area().chartBars,
                                                 [this] { RunIndicatorRefresh(); });
        if (built)
            m_assemblyKey = AssemblyKey();
        else
            m_bars.clear();
    }
    if (m_cursor && m_cursor->shown != kCursorHidden && m_window.crosshairBar != m_cursor->index) {
        // The assembly may have settled on another bar. Copying it back to index and target
        // completes an arrow key's scroll and keeps the next preparation from asking for the same
        // move again.
        m_cursor->index = m_cursor->targetIndex = m_window.crosshairBar;
        SetCursorOffset(m_cursor->index - m_window.windowFirst);
    }
    PrepareSeries();
    // The index window shows the same bars, so it has to redraw after the window or the data
    // changed.
    if (m_indexWnd)
        m_indexWnd->Invalidate(3);
    if (m_infoPanel)
        m_infoPanel->update();
}

namespace {

// Copies the object's raw bytes, so it suits plain value types only; a pointer would add its
// address and not what it points to.
template <class T> void appendBytes(QByteArray& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), qsizetype(sizeof value));
}

// Count, complete mark, newest record and oldest date of a series. REQUIRES: its lock is held.
template <class T> void appendSeries(QByteArray& key, const store::DataSeries<T>& series)
{
    const std::int32_t count = series.Count();
    appendBytes(key, count);
    appendBytes(key, series.complete());
    if (count > 0) {
        // The newest record goes in whole, so a change to the bar still being formed alters the
        // key even when the count does not. For the oldest record the date is enough to show that
        // history was added.
        appendBytes(key, *series.At(0));
        const std::int32_t oldest = series.At(count - 1)->date; // by value: the record is packed
        appendBytes(key, oldest);
    }
}

template <class T> void appendLocked(QByteArray& key, store::DataSeries<T>& series)
{
    std::lock_guard lock(series);
    appendSeries(key, series);
}

} // namespace

// Collects the inputs of the chart bars as bytes, so that two preparations can be compared without
// assembling anything. Whatever else comes to influence the bars must be added here, or the chart
// would keep showing old ones. Each lock taken here is released before the next is taken.
QByteArray CKLineWnd::AssemblyKey()
{
    QByteArray key;
    const store::KLineWindow& w = m_window;
    for (int v : {int(w.market), int(w.code), w.periodCommand, w.adjustCommand, w.windowFirst, w.windowEnd,
                  w.crosshairBar, w.targetBar, int(m_store.area().tradingDate())})
        appendBytes(key, v);
    // Added on its own because it is 64 bits wide and would be cut short in the int loop above.
    appendBytes(key, w.lastShown);
    if (const int minutes = store::PeriodMinutes(w.periodCommand); minutes > 0) {
        store::IntradayEntry& entry = m_store.Intraday(w.market, w.code);
        std::lock_guard lock(entry);
        if (const store::IntradaySeries* series = entry.FindPeriod(minutes))
            appendSeries(key, *series);
    } else {
        appendLocked(key, m_store.Daily(w.market, w.code));
        if (w.periodCommand == store::kPeriodWeek)
            appendLocked(key, m_store.Weekly(w.market, w.code));
        else if (w.periodCommand == store::kPeriodMonth)
            appendLocked(key, m_store.Monthly(w.market, w.code));
        // Calendar periods also depend on the ticks: an added tick changes the count and so causes
        // a rebuild.
        if (store::TickSeries* ticks = m_store.FindTicks(w.market, w.code)) {
            std::lock_guard lock(*ticks);
            appendBytes(key, ticks->Count());
            if (ticks->Count() > 0)
                appendBytes(key, *ticks->At(ticks->Count() - 1));
        }
    }
    {
        store::ExRightsSeries& events = m_store.ExRights(w.market, w.code);
        std::lock_guard lock(events);
        appendSeries(key, events);
    }
    {
        store::DataSeries<protocol::ChartBar>& chart = m_store.area().chartBars;
        std::lock_guard lock(chart);
        // The chart bar series is shared, so its count reveals that it was cleared since the last
        // build, as Reload does.
        appendBytes(key, chart.Count());
    }
    return key;
}

// Tells whether the indicators on display were computed for the present bars, judged by the length
// of their first line. Choosing another tab or overlay whose values are lacking or of another
// length makes this false, and OnPrepareBack then rebuilds although the key still matches.
bool CKLineWnd::IndicatorsFresh() const
{
    const analysis::IndicatorTable& table = m_store.area().klineIndicators;
    QStringList names{QStringLiteral("VOLMA"), Overlay() == 1 ? QStringLiteral("EMA") : QStringLiteral("MA")};
    if (m_indexWnd) {
        const QStringList& captions = analysis::IndicatorTabCaptions();
        if (m_indexWnd->selection() >= 0 && m_indexWnd->selection() < captions.size())
            names.push_back(captions[m_indexWnd->selection()]);
    }
    for (const QString& name : names) {
        const IndicatorDef* def = table.Get(name);
        if (!def || def->lines.empty() || def->lines.front().values.size() != m_bars.size())
            return false;
    }
    return true;
}

// Turns m_bars and the computed indicators into drawable series and sets the same x axis on both
// panes, which keeps their bars aligned.
void CKLineWnd::PrepareSeries()
{
    const int first = m_window.windowFirst;
    const int window = std::max(1, m_window.windowEnd - m_window.windowFirst);
    const int n = std::min(int(m_bars.size()), window);
    analysis::IndicatorTable& table = m_store.area().klineIndicators;

    // The x axis runs from right to left; a short history keeps the bar width of a full window
    // and starts at the left edge.
    const int a = n < window ? window - n : 0;
    const float xFrom = float(m_window.windowEnd - a);
    const float xTo = float(m_window.windowFirst - a);
    const ColumnMap map{xFrom, xTo, m_price.plotLeft(), m_price.plotRight()};
    const QString overlayName = Overlay() == 1 ? QStringLiteral("EMA") : QStringLiteral("MA");
    const QString volmaName = QStringLiteral("VOLMA");
    const IndicatorDef& overlay = table.Find(overlayName);
    const IndicatorDef& volma = table.Find(volmaName);
    m_price.SetTitle(overlay.lines.empty() ? QString() : analysis::PaneTitle(overlay));
    m_volume.SetTitle(analysis::PaneTitle(volma));
    const auto legendCount = [&](const IndicatorDef& def) {
        // Never more than the visible bars or the values present, so the legend cannot read past
        // the end of a line.
        return def.lines.empty() ? 0 : std::min(n, int(def.lines.front().values.size()));
    };
    m_price.SetLegendSource(&table, overlayName, legendCount(overlay), 2);
    m_volume.SetLegendSource(&table, volmaName, legendCount(volma), 2);

    // The same bars, overlay and plot give the same series: a long window is not walked again.
    QByteArray key = m_assemblyKey;
    // Overlay and plot edges are not part of the assembly key but change the series. When the
    // assembly failed, the key stays empty and the series are built each time.
    if (!key.isEmpty())
        for (int v : {Overlay(), n, map.plotLeft, map.plotRight})
            appendBytes(key, v);
    if (key.isEmpty() || key != m_seriesKey) {
        m_seriesKey.clear();
        m_priceSeries.assign(1, {});
        m_volumeSeries.assign(1, {});
        // The half added to the first bar puts each bar in the middle of its unit on the axis; the
        // indicator lines below get the same 0.5 so that they pass through the bar centres.
        BuildBarSeries(m_bars, n, float(first) + 0.5f, map, m_priceSeries[0], m_volumeSeries[0]);
        if (!overlay.lines.empty()) {
            const int count = std::min(window, int(overlay.lines.front().values.size()));
            BuildThinnedSeries(overlay, m_priceSeries, first, std::min(count, n), 0.5f, map);
        }
        if (!volma.lines.empty()) {
            const int count = std::min(window, int(volma.lines.front().values.size()));
            BuildThinnedSeries(volma, m_volumeSeries, first, std::min(count, n), 0.5f, map);
        }
        m_seriesKey = key;
    }
    // The price lines go into a copy. Added to the kept series, they would pile up with each
    // preparation that reuses it.
    std::vector<ChartSeries> price = m_priceSeries;
    if (m_priceLines)
        m_priceLines->AddPriceLines(*this, price, map);
    m_price.SetSeries(std::move(price), xFrom, xTo);
    m_volume.SetSeries(m_volumeSeries, xFrom, xTo);
}

// Writes the value at each grid row to the right of the pane, read back from the pane's own scale.
// The pane's rectangle is in host coordinates while dc draws relative to this window, hence dx and
// dy.
void CKLineWnd::DrawLabels(QPainter& dc, const CUICoordinate& c, int decimals) const
{
    const int dx = c.rect().left - rect().left;
    const int dy = c.rect().top - rect().top;
    constexpr int kBoxWidth = 50, kBoxHeight = 10;
    for (int k = 0; k <= c.rows(); ++k) {
        const float y = float(c.plotTop()) + float(k) * c.rowHeight();
        const float v = c.PixelToValue(0, y).y;
        int top = dy + int(y) - kBoxHeight / 2;
        // A label is centred on its grid line, 5 pixels either way. The first is moved down and
        // the last up by those 5, so neither sticks out of the pane into its neighbour.
        if (k == 0)
            top += kBoxHeight / 2;
        else if (k == c.rows())
            top -= kBoxHeight / 2;
        dc.drawText(QRect(dx + c.plotRight() + 3, top, kBoxWidth, kBoxHeight),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip | Qt::TextSingleLine,
                    std::isfinite(v) ? QString::number(double(v), 'f', decimals) : QStringLiteral("-"));
    }
}

void CKLineWnd::DrawBack(QPainter& dc)
{
    settings::CColorScheme& s = scheme();
    // The name is looked up when first needed and then kept. If the store has no record yet, it
    // stays empty and the next drawing asks again.
    if (m_securityName.isEmpty() && m_window.code >= 0) {
        if (const auto record = m_store.Security(m_window.market, m_window.code))
            m_securityName = platform::fromGbkField(record->base.name);
    }
    const int priceTop = m_price.rect().top - rect().top;
    dc.setFont(s.FontFor(12, false, QStringLiteral("宋体")));
    dc.setPen(s.color(ColorKey::ValueText1));
    dc.drawText(QRect(0, priceTop - 16, std::max(0, rect().width() - kLabelWidth), 16),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QStringLiteral(" %1  %2%3")
                    .arg(m_securityName, PeriodName(m_window.periodCommand),
                         m_window.lastShown != 0 ? QStringLiteral("  复盘") : QString()));

    // Snapping waits until here because a zoom or scroll changes the window before the panes have
    // their new axes. The flag is cleared first, so one change leads to one snap.
    if (m_window.cursorPixelStale) {
        m_window.cursorPixelStale = false;
        SnapCursor();
    }

    dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
    dc.setPen(s.color(ColorKey::Equal));
    DrawLabels(dc, m_price, 2);
    DrawLabels(dc, m_volume, 0);
}

void CKLineWnd::DrawTop(QPainter& dc)
{
    if (m_overlay && m_window.code >= 0)
        m_overlay->DrawOverlay(dc, *this);
}

// An unknown command gives an empty string, which leaves the period out of the title.
QString CKLineWnd::PeriodName(int periodCommand)
{
    switch (periodCommand) {
    case store::kPeriod1Min:
        return QStringLiteral("1分钟");
    case store::kPeriod5Min:
        return QStringLiteral("5分钟");
    case store::kPeriod15Min:
        return QStringLiteral("15分钟");
    case store::kPeriod30Min:
        return QStringLiteral("30分钟");
    case store::kPeriod60Min:
        return QStringLiteral("60分钟");
    case store::kPeriodDay:
        return QStringLiteral("日线");
    case store::kPeriodWeek:
        return QStringLiteral("周线");
    case store::kPeriodMonth:
        return QStringLiteral("月线");
    default:
        return {};
    }
}

} // namespace ui
