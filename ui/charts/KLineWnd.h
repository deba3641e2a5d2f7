#pragma once
// CKLineWnd: the candlestick chart of one security: a price pane (candles and the MA or EMA
// overlay) and a volume pane (volume bars and VOLMA) over a window of bars, value labels at the
// right and a title line. It lives in the quotation canvas beside its indicator pane (CIndexWnd),
// which shares its bar window; its bars are assembled into the store's chart series by the bar
// assembly on every back-layer preparation. The canvas owns the crosshair and drag state and
// hands the chart pointers to them. Member of the canvas; user-interface thread only.

#include "analysis/Indicators.h"
#include "platform/Clock.h"
#include "protocol/MessageSender.h"
#include "protocol/Records.h"
#include "store/BarAssembly.h"
#include "ui/charts/ChartCursor.h"
#include "ui/charts/Decimation.h"
#include "ui/charts/LegendCoordinate.h"
#include "ui/charts/RequestThrottle.h"
#include "ui/framework/UICoordinate.h"

#include <QByteArray>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace store {
class MarketStore;
}

namespace ui {

class CIndexWnd;
class CKLineWnd;
class CStatisticsDlg;

// What draws over the price pane and sees the chart's keys and the canvas's left-button events
// first (the chart workbench's drawings). Not owned by the chart; user-interface thread.
class CKLineOverlay
{
public:
    virtual ~CKLineOverlay() = default;
    // On every paint after the panes; the origin is the chart's top-left corner.
    virtual void DrawOverlay(QPainter& dc, CKLineWnd& chart) = 0;
    // A key-down before the chart handles it; true consumes it.
    virtual bool OnChartKey(CKLineWnd& chart, int key) = 0;
    // WM_LBUTTONDOWN, WM_MOUSEMOVE or WM_LBUTTONUP at a host point with the mouse key state;
    // true consumes it (the crosshair does not follow).
    virtual bool OnChartMouse(CKLineWnd& chart, std::uint32_t message, unsigned keys, QPoint hostPoint) = 0;
};

// Lines drawn on the price pane beside the candles (the overlaid security), rebuilt on every
// preparation after the chart's bars; their values take part in the pane's price range. Not owned
// by the chart; user-interface thread.
class CKLinePriceLines
{
public:
    virtual ~CKLinePriceLines() = default;
    // Appends series for the visible bars (series index i at x = windowFirst + i + 0.5); map gives
    // the pixel column of an x, for thinning.
    virtual void AddPriceLines(CKLineWnd& chart, std::vector<ChartSeries>& list, const ColumnMap& map) = 0;
    // Appends items to the price pane's legend line.
    virtual void AppendLegend(const CKLineWnd& chart, std::vector<LegendItem>& items) const = 0;
};

// Zoom levels: 1 to 12 give 1000 down to 16 bars; below 1 each level doubles the window again
// (0: 2000 bars ... -6: 128,000), so that the whole history of a security fits.
constexpr int kMinZoomLevel = -6;
constexpr int kMaxZoomLevel = 12;
constexpr int kDefaultZoomLevel = 7;
// The pane weights of the price and volume panes; the canvas splits its height with them too.
constexpr int kPriceRows = 9;
constexpr int kVolumeRows = 4;
// A drag wider than this (pixels) opens the interval menu.
constexpr int kDragMenuThreshold = 4;
// Interval zoom shows at least this many bars.
constexpr int kMinZoomBars = 5;
// The window a new security starts with is at most this many bars.
constexpr int kNewSecurityMaxBars = 300;

class CKLineWnd : public CUIControl
{
public:
    // store and sender must outlive the chart; requests go through a throttle that lets the same
    // request out at most once per throttleMs.
    CKLineWnd(store::MarketStore& store, protocol::MessageSender& sender,
              const platform::Clock& clock = platform::systemClock(),
              int throttleMs = RequestThrottle::kDefaultIntervalMs);
    ~CKLineWnd() override;

    // --- Wiring (the canvas). ---
    // The crosshair and drag state the canvas owns; null leaves the chart without a crosshair.
    void SetCursor(ChartCursor* cursor, DragState* drag);
    ChartCursor* cursor() const { return m_cursor; }
    DragState* drag() const { return m_drag; }
    // The indicator pane whose overlay choice the price pane follows (MA without one).
    void SetIndexWnd(CIndexWnd* pane) { m_indexWnd = pane; }
    CIndexWnd* indexWnd() const { return m_indexWnd; }
    // What draws over the price pane (null: nothing).
    void SetOverlay(CKLineOverlay* overlay) { m_overlay = overlay; }
    CKLineOverlay* overlay() const { return m_overlay; }
    // Sees the chart's key-downs after the overlay and before the chart (bar replay); true
    // consumes the key. Empty: none.
    void SetKeyFilter(std::function<bool(int key)> filter) { m_keyFilter = std::move(filter); }
    // Extra lines of the price pane (null: none).
    void SetPriceLines(CKLinePriceLines* lines);
    CKLinePriceLines* priceLines() const { return m_priceLines; }
    // The floating info panel: moved to the chart's top-left corner on size, repainted after each
    // preparation. Not owned; may be null.
    void SetInfoPanel(QWidget* panel);
    QWidget* infoPanel() const { return m_infoPanel.data(); }

    // --- What is shown (the host). ---
    void SetSecurity(std::uint8_t market, std::int32_t code);
    std::uint8_t market() const { return m_window.market; }
    std::int32_t code() const { return m_window.code; }
    // Period (store::kPeriodDay ...) and adjustment (store::kAdjustForward ...) commands; the
    // host reloads after setting them. Other numbers are ignored.
    void SetPeriod(int periodCommand);
    int periodCommand() const { return m_window.periodCommand; }
    void SetAdjustment(int adjustCommand);
    int adjustCommand() const { return m_window.adjustCommand; }
    // The chart's part of a reload of the K-line set: empties the security's weekly and monthly
    // caches, rebuilds the K-line indicator table, forgets the throttled requests, redraws.
    void Reload();
    // A new security's window: first bar 0, as many bars as before but at most maxBars.
    void ResetBarWindow(int maxBars = kNewSecurityMaxBars);
    // Bar replay: bars later than this stamp (store::BarStamp) are hidden from the chart, its
    // indicators and its info panel, live ones included; 0 shows every bar again. Another security
    // or period sets it back to 0.
    void SetReplayLimit(std::int64_t lastShown);
    std::int64_t replayLimit() const { return m_window.lastShown; }
    const store::KLineWindow& barWindow() const { return m_window; }

    // --- The bar window. ---
    int zoomLevel() const { return m_zoomLevel; }
    void SetZoomLevel(int level); // clamped; recomputes the window
    int windowFirst() const { return m_window.windowFirst; }
    int windowEnd() const { return m_window.windowEnd; }
    void SetBarWindow(int first, int end);
    // Bars of a window at the zoom level for a plot width (whole pixels per bar where 1 to 19).
    static int BarsForZoom(int zoomLevel, int plotWidth);
    // Recomputes the window from the zoom level and the plot width (centred on the crosshair's
    // bar when it is shown).
    void RecomputeBarWindow();

    // --- The crosshair. ---
    // Crosshair bar minus windowFirst: the panes' legend index.
    int cursorOffset() const { return m_cursorOffset; }
    void SetCursorOffset(int offset);
    bool cursorPixelStale() const { return m_window.cursorPixelStale; }
    // The bar under an x pixel of the host (the canvas's coordinates), -1 without bars.
    int BarAtPixel(int hostX) const;
    // The left button is held at a host point over the price area: the crosshair follows it, and
    // the first call starts a drag. False (nothing changed) outside the price plot.
    bool TrackPointer(QPoint hostPoint);
    // The left button went up: ends the drag; true when it was wider than kDragMenuThreshold, so
    // the canvas opens menu 151.
    bool EndDrag(QPoint hostPoint);
    // Puts the crosshair pixel on the close of its bar.
    void SnapCursor();
    // The host pixel of a bar (its centre) at a price of the price pane; the bar need not be
    // visible. Null point when the pane has no range yet.
    std::optional<QPointF> PricePixel(float bar, float price) const;
    // The price at a host y pixel of the price pane (not finite without a range).
    float PriceAtPixel(int hostY) const;

    // --- Commands of menu 151 (the host). ---
    void IntervalStatistics();
    void IntervalZoom();
    int statFrom() const { return m_statFrom; }
    int statTo() const { return m_statTo; }
    CStatisticsDlg& statisticsDialog();

    // --- Reading. ---
    CUICoordinate& priceCoordinate() { return m_price; }
    CUICoordinate& volumeCoordinate() { return m_volume; }
    const CUICoordinate& priceCoordinate() const { return m_price; }
    const CUICoordinate& volumeCoordinate() const { return m_volume; }
    // The chart series (series index i is bar windowFirst + i), as the last preparation left it.
    std::span<const protocol::ChartBar> bars() const { return m_bars; }
    // The price plot in host coordinates.
    Rect PricePlotRect() const;
    // The price and volume plots together in host coordinates (the crosshair's area).
    Rect PlotRect() const;
    store::MarketStore& store() const { return m_store; }
    RequestThrottle& throttle() { return m_throttle; }
    // What the chart series were assembled from (changes whenever they may have); empty while
    // nothing is shown. The indicator pane keys its own series on it.
    const QByteArray& assemblyKey() const { return m_assemblyKey; }
    // "日线", "5分钟" ... of a period command; empty for others.
    static QString PeriodName(int periodCommand);

    // --- View. ---
    int OnEvent(int code, WindowMessage* msg, int targetId) override;
    void OnCreate() override;
    void OnSize() override;
    void OnPrepareBack() override;
    void DrawBack(QPainter& dc) override;
    void DrawTop(QPainter& dc) override;

private:
    bool HandleKey(int key);
    void MoveCursor(int bar);
    void PrepareSeries();
    void DrawLabels(QPainter& dc, const CUICoordinate& c, int decimals) const;
    void RunIndicatorRefresh();
    QByteArray AssemblyKey();
    bool IndicatorsFresh() const;
    int Overlay() const;
    void RedrawAll();
    void Repaint();
    void MoveInfoPanel();

    store::MarketStore& m_store;
    RequestThrottle m_throttle;
    CLegendCoordinate m_price;
    CLegendCoordinate m_volume;
    QPointer<QWidget> m_infoPanel;
    std::unique_ptr<CStatisticsDlg> m_statistics;
    store::KLineWindow m_window;
    int m_zoomLevel = kDefaultZoomLevel;
    int m_cursorOffset = -1;
    int m_statFrom = 0;
    int m_statTo = 0;
    ChartCursor* m_cursor = nullptr;
    DragState* m_drag = nullptr;
    CIndexWnd* m_indexWnd = nullptr;
    CKLineOverlay* m_overlay = nullptr;
    std::function<bool(int)> m_keyFilter;
    CKLinePriceLines* m_priceLines = nullptr;
    std::vector<protocol::ChartBar> m_bars; // copy of the chart series, for drawing and the panes
    analysis::BarColumns m_columns;         // the indicator refresh without a pane
    analysis::Scratch m_scratch;
    QString m_securityName;
    QByteArray m_assemblyKey; // what the bars were assembled from; empty: assemble again
    QByteArray m_seriesKey;   // what the series below were built from
    std::vector<ChartSeries> m_priceSeries;
    std::vector<ChartSeries> m_volumeSeries;
};

} // namespace ui
