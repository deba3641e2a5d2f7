#pragma once
// CDrawingTools: the drawings of the K-line chart: the chosen tool places a drawing with clicks
// (or a drag) on the price pane, a click selects one, a drag moves it or one of its anchors, Delete
// removes it and Esc leaves the tool. Anchors are bars and unadjusted prices, so a drawing stays
// on its bars through zoom, scroll and adjustment; within kSnapPixels a point snaps to the bar's
// open, high, low or close. Each chart's (security and period) drawings are loaded when it shows
// and saved after every change. Owned by the quotation canvas; user-interface thread only.

#include "ui/charts/KLineWnd.h"
#include "workbench/Drawing.h"
#include "workbench/DrawingStore.h"

#include <QLineF>
#include <QRectF>
#include <QStaticText>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace workbench {

constexpr int kSnapPixels = 6;
constexpr int kHitPixels = 4;    // a click this close to a drawing's line selects it
constexpr int kHandlePixels = 6; // ... to an anchor of the selected drawing takes that anchor

class CDrawingTools : public ui::CKLineOverlay
{
public:
    // persistence may be null (nothing is kept); it must outlive the tools.
    explicit CDrawingTools(DrawingPersistence* persistence = nullptr);
    // Where the drawings are kept from now on; the chart's drawings are loaded again.
    void SetPersistence(DrawingPersistence* persistence);

    // Drawing mode: the next clicks on the price pane place a drawing of this kind.
    void BeginTool(DrawingKind kind);
    void EndTool();
    std::optional<DrawingKind> tool() const { return m_tool; }
    // Asked for a text note's text (empty: no note). Default: an input dialog.
    void SetTextProvider(std::function<QString()> provider) { m_askText = std::move(provider); }

    // The drawings of the chart shown (loaded for the chart on first use).
    const std::vector<Drawing>& drawings(ui::CKLineWnd& chart);
    void AddDrawing(ui::CKLineWnd& chart, const Drawing& drawing);
    int selected() const { return m_selected; }
    void DeleteSelected(ui::CKLineWnd& chart);

    // Where an anchor is on the chart (host pixels): on its bar when the chart holds it, else
    // counted on from the loaded bars by the period (may lie off the plot); none without bars.
    std::optional<QPointF> AnchorPixel(ui::CKLineWnd& chart, const DrawingAnchor& anchor);
    // The anchor a host point gives (snapped), if it is over a bar.
    std::optional<DrawingAnchor> AnchorAt(ui::CKLineWnd& chart, QPoint hostPoint);

    void DrawOverlay(QPainter& dc, ui::CKLineWnd& chart) override;
    bool OnChartKey(ui::CKLineWnd& chart, int key) override;
    bool OnChartMouse(ui::CKLineWnd& chart, std::uint32_t message, unsigned keys, QPoint hostPoint) override;

private:
    // The lines, rectangles and texts a drawing shows, in host pixels.
    struct Shape
    {
        std::vector<QLineF> lines;
        std::vector<std::pair<QPointF, QString>> labels;
        bool complete = false; // every anchor resolved
    };
    struct Frame; // what one call resolves anchors against

    void sync(ui::CKLineWnd& chart);
    void save();
    Frame frameOf(ui::CKLineWnd& chart) const;
    std::optional<QPointF> pixelOf(const Frame& f, const DrawingAnchor& a) const;
    std::optional<DrawingAnchor> anchorAt(const Frame& f, QPoint p) const;
    int barIndexOf(const Frame& f, const DrawingAnchor& a) const;
    std::optional<int> barPositionOf(const Frame& f, const DrawingAnchor& a) const;
    Shape shapeOf(const Frame& f, const Drawing& d, int anchorsPlaced) const;
    int hitDrawing(const Frame& f, QPoint p) const;
    int hitAnchor(const Frame& f, QPoint p) const;
    void moveWhole(const Frame& f, QPoint p);
    void finishPending(ui::CKLineWnd& chart);

    enum class Drag
    {
        None,
        Anchor,
        Whole,
    };

    DrawingPersistence* m_persistence;
    ChartKey m_key;
    bool m_loaded = false;
    std::vector<Drawing> m_drawings;
    int m_selected = -1;
    std::optional<DrawingKind> m_tool;
    Drawing m_pending;
    int m_placed = 0;    // anchors of m_pending placed
    QPoint m_pressPoint; // where the last press of a placement was
    Drag m_drag = Drag::None;
    int m_dragAnchor = -1;
    QPoint m_dragStart;
    Drawing m_dragOrigin;
    bool m_dragMoved = false;
    std::function<QString()> m_askText;
    std::map<QString, QStaticText> m_texts; // laid out once: labels repeat on every paint
};

} // namespace workbench
