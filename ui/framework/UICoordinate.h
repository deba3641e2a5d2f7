#pragma once
// CUICoordinate: the plotting area of one chart pane. It owns the plot rectangle, the x and value
// ranges, the series to draw, the grid (back layer), the legend (direct drawing) and the series
// (fore layer), and maps values to pixels and back. Owners fill it with SetSeries while preparing
// their back layer. User-interface thread.

#include "settings/ColorScheme.h"
#include "ui/framework/IndicatorDef.h"
#include "ui/framework/UIWnd.h"

#include <QString>

#include <vector>

namespace ui {

enum class ChartStyle
{
    Line,       // "": polyline through the values
    KLine,      // "KLINE": candlestick per bar
    VolStick,   // "VOLSTICK": volume bar coloured by the bar's direction, hollow when up
    ColorStick, // "COLORSTICK": stick from the value to 0 coloured by the value's sign
    MVolStick,  // "MVOLSTICK": thin volume bar per minute
};
// The style of a style name; unknown names draw as polylines.
ChartStyle ChartStyleFromName(const QString& name);
QString ChartStyleName(ChartStyle style);

// What a coordinate draws. A point is {tag, x, value}; tag is the bar's direction for the volume
// styles (positive up, 0 unchanged, negative down; exactly 1.0 marks a hollow up bar) and
// ignored otherwise. A KLINE point is four (x, value) pairs: high, low, open, close.
struct ChartSeries
{
    settings::ColorKey pen = settings::ColorKey::PreDefined1;
    std::vector<float> points;
    int count = 0;
    ChartStyle style = ChartStyle::Line;
    QString name;
    int inRange = 1; // takes part in the value range
    int decimals = 2;

    int stride() const { return style == ChartStyle::KLine ? 8 : 3; }
    void AddPoint(float tag, float x, float value);
    void AddBar(float x, float high, float low, float open, float close);
    // Accessors of point i (tag/x/value for the three-float layout).
    float tagAt(int i) const { return points[std::size_t(i) * 3]; }
    float xAt(int i) const
    {
        return points[std::size_t(i) * stride() + (style == ChartStyle::KLine ? 0 : 1)];
    }
    float valueAt(int i) const { return points[std::size_t(i) * 3 + 2]; }
};

// One text of the legend line and its colour.
struct LegendItem
{
    QString text;
    settings::ColorKey color;
};

struct ChartPoint
{
    float x = 0;
    float y = 0;
};

class CUICoordinate : public CUIControl
{
public:
    // The frame, horizontal grid lines, title and legend.
    static constexpr int kFlagFrame = 1;
    static constexpr int kFlagGrid = 2;
    static constexpr int kFlagLegend = 4;

    // Attaches coordinate below owner (both layers cached) with an empty rectangle, after storing
    // the margins. The owner positions it later with SetRect.
    static void AddCoordinate(CUIWnd& owner, CUICoordinate& coordinate, int marginLeft, int marginTop,
                              int marginRight, int marginBottom);
    // Appends one series per line of def: PreDefined1..4 pens in line order, count points with
    // x = first + i + offset and the line's values (offset 0.5 centres a value in its bar slot).
    static void BuildSeries(const IndicatorDef& def, std::vector<ChartSeries>& list, int first, int count,
                            float offset);

    // Replaces the series and sets the x range (xFrom may exceed xTo: the axis then runs from
    // right to left); the value range spans every finite value of the series in range, (0, 1)
    // when there is none. Marks both layers dirty.
    void SetSeries(std::vector<ChartSeries> list, float xFrom, float xTo);
    void ClearSeries();
    // Widens (or sets) the value range after SetSeries; the secondary range is left alone.
    void SetValueRange(float vMin, float vMax);

    ChartPoint ValueToPixel(float x, float v) const;
    // The legend line: the title, then "name:value" of every polyline and COLORSTICK series at
    // cursorIndex (the last point when the index is out of range). A pane that reads its values
    // elsewhere overrides it; DrawDirect draws whatever it returns.
    virtual std::vector<LegendItem> LegendItems() const;
    // scale 0 reads the value range, 1 the secondary range.
    ChartPoint PixelToValue(float px, float py, int scale = 0) const;

    const std::vector<ChartSeries>& series() const { return m_series; }
    int plotLeft() const { return m_plotLeft; }
    int plotTop() const { return m_plotTop; }
    int plotRight() const { return m_plotRight; }
    int plotBottom() const { return m_plotBottom; }
    float xMin() const { return m_xMin; }
    float xMax() const { return m_xMax; }
    float vMin() const { return m_vMin; }
    float vMax() const { return m_vMax; }
    float altMin() const { return m_altMin; }
    float altMax() const { return m_altMax; }
    int cols() const { return m_cols; }
    float colWidth() const { return m_colWidth; }
    float rowHeight() const { return m_rowHeight; }

    int rows() const { return m_rows; }
    void SetRows(int rows);
    int flags() const { return m_flags; }
    void SetFlags(int flags) { m_flags = flags; }
    int titleHeight() const { return m_titleHeight; }
    void SetTitleHeight(int height);
    void SetMargins(int left, int top, int right, int bottom);
    int cursorIndex() const { return m_cursorIndex; }
    void SetCursorIndex(int index) { m_cursorIndex = index; }
    const QString& title() const { return m_title; }
    void SetTitle(const QString& title) { m_title = title; }

    void OnSize() override;
    void DrawBack(QPainter& dc) override;
    void DrawDirect(QPainter& dc) override;
    void DrawFore(QPainter& dc) override;

protected:
    void layoutPlot();
    void updateCellSizes();
    // A pixel coordinate as drawing uses it: truncated, and kept within a sane range.
    static int Pixel(float v);

    int m_plotLeft = 0;
    int m_plotTop = 0;
    int m_plotRight = 0;
    int m_plotBottom = 0;
    float m_xMin = 0;
    float m_xMax = 0;
    float m_vMin = 0;
    float m_vMax = 1;
    float m_altMin = 0;
    float m_altMax = 1;
    int m_cols = 0;
    int m_rows = 4;
    float m_colWidth = 0;
    float m_rowHeight = 0;
    int m_flags = kFlagFrame | kFlagGrid;
    int m_marginLeft = 0;
    int m_marginTop = 0;
    int m_marginRight = 0;
    int m_marginBottom = 0;
    std::vector<ChartSeries> m_series;
    int m_titleHeight = 0;
    int m_cursorIndex = -1;
    QString m_title;

private:
    void drawLine(QPainter& dc, const ChartSeries& s) const;
    void drawKLine(QPainter& dc, const ChartSeries& s, int halfWidth) const;
    void drawVolStick(QPainter& dc, const ChartSeries& s, int halfWidth) const;
    void drawColorStick(QPainter& dc, const ChartSeries& s) const;
    void drawMVolStick(QPainter& dc, const ChartSeries& s) const;
};

} // namespace ui
