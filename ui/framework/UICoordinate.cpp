/*
 * Turns indicator lines and price bars into pixels for one chart pane. SetSeries stores the series
 * and derives the value ranges from them, while the size, margin and title setters derive the plot
 * rectangle; both paths end in updateCellSizes, whose results set the bar widths and grid rows.
 * DrawBack paints the frame and grid, DrawDirect the legend, and DrawFore hands each series to the
 * draw method of its style, which gets its pixels from ValueToPixel. SetValueRange has to follow
 * SetSeries, which overwrites the range.
 */
#include "ui/framework/UICoordinate.h"

#include "ui/framework/GdiDraw.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

using settings::ColorKey;

namespace {

settings::ColorKey preDefined(int index)
{
    // Needs the PreDefined colours to be consecutive enumerators. From the seventh entry on, index
    // 6 and up, the colour of index 5 is reused.
    return ColorKey(int(ColorKey::PreDefined1) + std::clamp(index, 0, 5));
}

} // namespace

ChartStyle ChartStyleFromName(const QString& name)
{
    // The match is exact and case-sensitive: "kline" falls through to Line.
    if (name == u"KLINE")
        return ChartStyle::KLine;
    if (name == u"VOLSTICK")
        return ChartStyle::VolStick;
    if (name == u"COLORSTICK")
        return ChartStyle::ColorStick;
    if (name == u"MVOLSTICK")
        return ChartStyle::MVolStick;
    return ChartStyle::Line;
}

QString ChartStyleName(ChartStyle style)
{
    switch (style) {
    case ChartStyle::KLine:
        return QStringLiteral("KLINE");
    case ChartStyle::VolStick:
        return QStringLiteral("VOLSTICK");
    case ChartStyle::ColorStick:
        return QStringLiteral("COLORSTICK");
    case ChartStyle::MVolStick:
        return QStringLiteral("MVOLSTICK");
    case ChartStyle::Line:
        // Line has the empty name, which ChartStyleFromName maps back to Line, so a name written
        // from a style reads back as the same style.
        break;
    }
    return {};
}

void ChartSeries::AddPoint(float tag, float x, float value)
{
    // A single value in a KLINE series becomes a bar with all four prices equal, so that the
    // eight-float stride holds for the whole array; the tag is dropped.
    if (style == ChartStyle::KLine) {
        AddBar(x, value, value, value, value);
        return;
    }
    points.insert(points.end(), {tag, x, value});
    ++count;
}

void ChartSeries::AddBar(float x, float high, float low, float open, float close)
{
    points.insert(points.end(), {x, high, x, low, x, open, x, close});
    ++count;
}

// ---- Set-up and ranges ----

void CUICoordinate::AddCoordinate(CUIWnd& owner, CUICoordinate& coordinate, int marginLeft, int marginTop,
                                  int marginRight, int marginBottom)
{
    coordinate.m_marginLeft = marginLeft;
    coordinate.m_marginTop = marginTop;
    coordinate.m_marginRight = marginRight;
    coordinate.m_marginBottom = marginBottom;
    owner.AddChild(&coordinate, Rect{}, kBufferBoth);
}

void CUICoordinate::BuildSeries(const IndicatorDef& def, std::vector<ChartSeries>& list, int first, int count,
                                float offset)
{
    for (std::size_t li = 0; li < def.lines.size(); ++li) {
        const IndicatorLine& line = def.lines[li];
        ChartSeries s;
        s.pen = preDefined(int(li));
        s.style = ChartStyleFromName(line.style);
        s.name = line.name;
        s.inRange = 1;
        // A count beyond the line's values is cut to what exists, and a negative one gives an
        // empty series, which is still appended so that the lines and the list stay in step.
        const int n = std::clamp(count, 0, int(line.values.size()));
        s.points.reserve(std::size_t(n) * std::size_t(s.stride()));
        // With first 100 and offset 0.5, the point i = 2 lies at x = 102.5. The tag is 0
        // throughout, so a volume-style line built here is drawn in the unchanged colour.
        for (int i = 0; i < n; ++i)
            s.AddPoint(0.0f, float(first + i) + offset, line.values[std::size_t(i)]);
        list.push_back(std::move(s));
    }
}

void CUICoordinate::SetSeries(std::vector<ChartSeries> list, float xFrom, float xTo)
{
    m_series = std::move(list);
    m_xMin = xFrom;
    m_xMax = xTo;
    // The absolute difference makes a reversed axis count the same columns: 0 to 240 and 240 to 0
    // both give 240. A fractional span is truncated.
    m_cols = int(std::fabs(xFrom - xTo));

    // Non-finite values (an indicator dividing by zero) stay out of the range, or one of them
    // would leave the whole pane empty.
    float lo = std::numeric_limits<float>::infinity();
    // The limits start inverted, so the first finite value replaces them, and a limit that is
    // still infinite after the loop means that none was found for it.
    float hi = -std::numeric_limits<float>::infinity();
    for (const ChartSeries& s : m_series) {
        if (!s.inRange)
            continue;
        // The smaller of the two counts keeps the reads inside points even when count was set
        // without filling it.
        const int n = std::min(s.count, int(s.points.size()) / s.stride());
        for (int i = 0; i < n; ++i) {
            float top, bottom;
            if (s.style == ChartStyle::KLine) {
                // Floats 1 and 3 of a bar are its high and low; open and close do not widen the
                // range.
                top = s.points[std::size_t(i) * 8 + 1];
                bottom = s.points[std::size_t(i) * 8 + 3];
            } else {
                top = bottom = s.valueAt(i);
            }
            // High and low are tested apart, so a bar with an unusable high still contributes its
            // low. That is how just one of the limits can remain infinite below.
            if (std::isfinite(top))
                hi = std::max(hi, top);
            if (std::isfinite(bottom))
                lo = std::min(lo, bottom);
        }
    }
    if (!std::isfinite(lo) && !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
    } else if (!std::isfinite(lo)) {
        lo = hi;
    } else if (!std::isfinite(hi)) {
        hi = lo;
    }
    // A range without height (one bar, a flat line) would map every value to no pixel at all.
    if (hi == lo) {
        // A flat line at 5 gets the range 4 to 6 and runs through the middle of the plot.
        lo -= 1;
        hi += 1;
    }
    // Both ranges start out equal. SetValueRange later moves only the first, so the secondary
    // range keeps the span of the series themselves.
    m_vMin = m_altMin = lo;
    m_vMax = m_altMax = hi;
    updateCellSizes();
    Invalidate(kInvalidateFore | kInvalidateBack);
}

void CUICoordinate::ClearSeries()
{
    // The ranges and the column count stay as they were, so pixel and value conversions keep
    // working on the old axis.
    m_series.clear();
    Invalidate(kInvalidateFore | kInvalidateBack);
}

void CUICoordinate::SetValueRange(float vMin, float vMax)
{
    // No layer is marked dirty here. Right after SetSeries both already are; at another time the
    // caller has to invalidate them.
    m_vMin = vMin;
    m_vMax = vMax;
    updateCellSizes();
}

ChartPoint CUICoordinate::ValueToPixel(float x, float v) const
{
    // Linear in both directions, with y turned over because pixels grow downwards. For a plot from
    // 10 to 210 and x from 0 to 100, x = 25 gives 10 + 25 * 200 / 100 = 60; with the axis
    // reversed, 100 to 0, dx is -100 and the same x gives 160. An empty range maps to the left or
    // bottom edge instead of dividing by zero.
    ChartPoint p;
    const float dx = m_xMax - m_xMin;
    const float dv = m_vMax - m_vMin;
    p.x =
        dx != 0 ? float(m_plotLeft) + (x - m_xMin) * float(m_plotRight - m_plotLeft) / dx : float(m_plotLeft);
    p.y = dv != 0 ? float(m_plotBottom) - (v - m_vMin) * float(m_plotBottom - m_plotTop) / dv
                  : float(m_plotBottom);
    return p;
}

ChartPoint CUICoordinate::PixelToValue(float px, float py, int scale) const
{
    // The inverse of ValueToPixel for scale 0: the result's x is an axis position and its y a
    // value. Points outside the plot are extrapolated, not clamped, and a plot without width or
    // height yields the range's start.
    const float lo = scale == 1 ? m_altMin : m_vMin;
    const float hi = scale == 1 ? m_altMax : m_vMax;
    const float w = float(m_plotRight - m_plotLeft);
    const float h = float(m_plotBottom - m_plotTop);
    ChartPoint p;
    p.x = w != 0 ? m_xMin + (px - float(m_plotLeft)) * (m_xMax - m_xMin) / w : m_xMin;
    p.y = h != 0 ? lo + (float(m_plotBottom) - py) * (hi - lo) / h : lo;
    return p;
}

void CUICoordinate::SetRows(int rows)
{
    m_rows = rows;
    updateCellSizes();
}

void CUICoordinate::SetTitleHeight(int height)
{
    m_titleHeight = height;
    layoutPlot();
}

void CUICoordinate::SetMargins(int left, int top, int right, int bottom)
{
    m_marginLeft = left;
    m_marginTop = top;
    m_marginRight = right;
    m_marginBottom = bottom;
    layoutPlot();
}

void CUICoordinate::OnSize()
{
    layoutPlot();
}

void CUICoordinate::layoutPlot()
{
    m_plotLeft = m_marginLeft;
    // The title strip lies above the top margin: a title of 15 and a margin of 5 put the plot's
    // top at 20.
    m_plotTop = m_titleHeight + m_marginTop;
    m_plotRight = rect().width() - m_marginRight;
    m_plotBottom = rect().height() - m_marginBottom;
    updateCellSizes();
}

void CUICoordinate::updateCellSizes()
{
    // Must be rerun whenever the plot rectangle, m_cols or m_rows changes. A plot 480 pixels wide
    // with 240 columns gives 2 pixels a column; no columns or no rows give 0.
    m_colWidth = m_cols != 0 ? float(m_plotRight - m_plotLeft) / float(m_cols) : 0.0f;
    m_rowHeight = m_rows != 0 ? float(m_plotBottom - m_plotTop) / float(m_rows) : 0.0f;
}

int CUICoordinate::Pixel(float v)
{
    constexpr float kLimit = 1.0e6f;
    // The comparisons are negated so that NaN, which fails each comparison, also leaves here, as
    // -1000000. Converting NaN or an oversized float to int would be undefined behaviour.
    if (!(v > -kLimit))
        return -int(kLimit);
    if (!(v < kLimit))
        return int(kLimit);
    return int(v);
}

// ---- Drawing ----

void CUICoordinate::DrawBack(QPainter& dc)
{
    const settings::CColorScheme& s = scheme();
    const QColor frame = s.color(ColorKey::Frame);
    const int width = rect().width();
    if (m_flags & kFlagFrame)
        FrameRectangle(dc, m_clientRect, frame);

    QColor gridColor = frame;
    gridColor.setAlpha(150);
    // Depends on the title height alone: the line under the title is drawn even with the grid flag
    // off.
    if (m_titleHeight > 0)
        DashedHLine(dc, m_titleHeight, 0, width - 1, gridColor);
    if (m_flags & kFlagGrid) {
        // Starts at 1 and stops before m_rows, so the plot's own top and bottom get no line: 4
        // rows give 3 lines.
        for (int k = 1; k < m_rows; ++k)
            DashedHLine(dc, Pixel(float(m_plotTop) + float(k) * m_rowHeight), 0, width - 1, gridColor);
    }
}

std::vector<LegendItem> CUICoordinate::LegendItems() const
{
    std::vector<LegendItem> items{{m_title, ColorKey::ValueText1}};
    int listed = 0;
    for (const ChartSeries& series : m_series) {
        // Skipped series do not advance listed, so colours follow the order of the listed entries
        // and not the series' pen: after a KLINE series, the first line still gets PreDefined1.
        if (series.style != ChartStyle::Line && series.style != ChartStyle::ColorStick)
            continue;
        QString value = QStringLiteral("-");
        // Both styles that get this far store three floats a point.
        const int n = std::min(series.count, int(series.points.size()) / 3);
        if (n > 0) {
            const int index = m_cursorIndex >= 0 && m_cursorIndex < n ? m_cursorIndex : n - 1;
            const float v = series.valueAt(index);
            // A value that is not finite, like an empty series, keeps the "-" placeholder.
            if (std::isfinite(v))
                value = QString::number(double(v), 'f', std::clamp(series.decimals, 0, 10));
        }
        items.push_back({series.name + u':' + value, preDefined(listed)});
        ++listed;
    }
    return items;
}

void CUICoordinate::DrawDirect(QPainter& dc)
{
    // A legend needs both a title height and kFlagLegend; a new coordinate has neither.
    if (m_titleHeight <= 0 || !(m_flags & kFlagLegend))
        return;
    settings::CColorScheme& s = scheme();
    const QFont& font = s.FontFor(12, false, QStringLiteral("宋体"));
    dc.setFont(font);
    const QFontMetrics metrics(font);
    // Boxes 15 pixels high from x = 5, 10 pixels apart, cut at the right edge less 3.
    const int limit = rect().width() - 3;
    int x = 5;
    for (const LegendItem& item : LegendItems()) {
        if (x >= limit)
            break;
        // In a pane 200 wide the limit is 197: a 60-pixel text at x = 5 ends at 65 and the next
        // starts at 75. A text crossing the limit gets a narrower box, and those after it are
        // dropped.
        const int right = std::min(x + metrics.horizontalAdvance(item.text), limit);
        dc.setPen(s.color(item.color));
        dc.drawText(QRect(x, 0, right - x, 15), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    item.text);
        x = right + 10;
    }
}

void CUICoordinate::DrawFore(QPainter& dc)
{
    // Body half-width: thin bars stay one pixel wide rather than vanish.
    float w = (m_colWidth - 2.0f) / 2.0f;
    if (w > 0.1f && w < 1.0f)
        w = 1.0f;
    // A body is 2 * halfWidth + 1 pixels wide: a column of 8 gives w = 3 and a 7-pixel body,
    // leaving one pixel between neighbours. Columns of about 2 pixels or less give 0, a one-pixel
    // body; the max catches the negative w of very narrow columns.
    const int halfWidth = std::max(0, Pixel(w));
    for (const ChartSeries& s : m_series) {
        switch (s.style) {
        case ChartStyle::Line:
            drawLine(dc, s);
            break;
        case ChartStyle::KLine:
            drawKLine(dc, s, halfWidth);
            break;
        case ChartStyle::VolStick:
            drawVolStick(dc, s, halfWidth);
            break;
        case ChartStyle::ColorStick:
            drawColorStick(dc, s);
            break;
        case ChartStyle::MVolStick:
            drawMVolStick(dc, s);
            break;
        }
    }
}

void CUICoordinate::drawLine(QPainter& dc, const ChartSeries& s) const
{
    const int n = std::min(s.count, int(s.points.size()) / 3);
    const QColor color = scheme().color(s.pen);
    // Runs of finite points become polylines; a point that is not finite breaks the line.
    std::vector<QPoint> run;
    run.reserve(std::size_t(n));
    // Clearing keeps the capacity, so the one reservation serves all runs. Breaks in a row pass a
    // count of 0, and a lone point between breaks a count of 1.
    const auto flush = [&] {
        Polyline(dc, run.data(), int(run.size()), color);
        run.clear();
    };
    for (int i = 0; i < n; ++i) {
        const float x = s.xAt(i);
        const float v = s.valueAt(i);
        if (!std::isfinite(x) || !std::isfinite(v)) {
            flush();
            continue;
        }
        const ChartPoint p = ValueToPixel(x, v);
        run.emplace_back(Pixel(p.x), Pixel(p.y));
    }
    // The last run has no break after it to send it off.
    flush();
}

void CUICoordinate::drawKLine(QPainter& dc, const ChartSeries& s, int halfWidth) const
{
    const settings::CColorScheme& scheme = this->scheme();
    const QColor up = scheme.color(ColorKey::High1);
    const QColor flat = scheme.color(ColorKey::Equal1);
    const QColor down = scheme.color(ColorKey::Low1);
    const int n = std::min(s.count, int(s.points.size()) / 8);
    for (int i = 0; i < n; ++i) {
        // The bar's x is stored with each of its four prices; only the first copy is read.
        const float* b = &s.points[std::size_t(i) * 8];
        const float x = b[0], high = b[1], low = b[3], open = b[5], close = b[7];
        if (!std::isfinite(x) || !std::isfinite(high) || !std::isfinite(low) || !std::isfinite(open) ||
            !std::isfinite(close))
            continue;
        // The colour compares the bar's close with its own open, not with the previous close.
        const QColor& color = close > open ? up : (close == open ? flat : down);
        const int px = Pixel(ValueToPixel(x, high).x);
        const int yHigh = Pixel(ValueToPixel(x, high).y);
        const int yLow = Pixel(ValueToPixel(x, low).y);
        const int yOpen = Pixel(ValueToPixel(x, open).y);
        const int yClose = Pixel(ValueToPixel(x, close).y);
        VLine(dc, px, yHigh, yLow, color);
        // The body covers the open row only when the close is at or below it on screen.
        Rect body{px - halfWidth, yOpen, px + halfWidth + 1, yClose};
        // Bottom is exclusive, so the extra row includes the close: open at 50 and close at 80
        // fill rows 50 to 80. When both share a row, this is what leaves a one-row dash instead of
        // an empty body.
        if (yClose >= yOpen)
            body.bottom = yClose + 1;
        FillSolid(dc, body, color);
    }
}

void CUICoordinate::drawVolStick(QPainter& dc, const ChartSeries& s, int halfWidth) const
{
    const settings::CColorScheme& scheme = this->scheme();
    const QColor up = scheme.color(ColorKey::High1);
    const QColor flat = scheme.color(ColorKey::Equal1);
    const QColor down = scheme.color(ColorKey::Low1);
    // The row of the range's lower end, which is the plot's bottom, and not the row of value 0.
    // Bar heights are in proportion to the volume only while m_vMin is 0.
    const int yBase = Pixel(ValueToPixel(m_xMin, m_vMin).y);
    const int n = std::min(s.count, int(s.points.size()) / 3);
    for (int i = 0; i < n; ++i) {
        const float tag = s.tagAt(i);
        const float x = s.xAt(i);
        const float v = s.valueAt(i);
        if (!std::isfinite(x) || !std::isfinite(v))
            continue;
        const ChartPoint p = ValueToPixel(x, v);
        const int px = Pixel(p.x);
        const int top = Pixel(p.y);
        const QColor& color = tag > 0 ? up : (tag == 0 ? flat : down);
        // Exactly 1.0 selects the hollow bar, drawn as two sides and a top; another positive tag
        // gives a filled bar in the same colour.
        if (tag == 1.0f) {
            VLine(dc, px - halfWidth, top, yBase, color);
            VLine(dc, px + halfWidth, top, yBase, color);
            HLine(dc, top, px - halfWidth, px + halfWidth, color);
        } else {
            // The added ones make up for the exclusive far edges: px = 100 and halfWidth = 3 fill
            // columns 97 to 103, the same span as the hollow bar's sides.
            FillSolid(dc, {px - halfWidth, top, px + halfWidth + 1, yBase + 1}, color);
        }
    }
}

void CUICoordinate::drawColorStick(QPainter& dc, const ChartSeries& s) const
{
    const settings::CColorScheme& scheme = this->scheme();
    const int n = std::min(s.count, int(s.points.size()) / 3);
    for (int i = 0; i < n; ++i) {
        const float x = s.xAt(i);
        const float v = s.valueAt(i);
        if (!std::isfinite(x) || !std::isfinite(v))
            continue;
        const ChartPoint p = ValueToPixel(x, v);
        // Sticks start at the row of value 0, wherever that lies. If the range does not include 0,
        // this row is outside the plot and the stick runs past its edge.
        const int y0 = Pixel(ValueToPixel(x, 0.0f).y);
        const ColorKey key = v > 0 ? ColorKey::High1 : (v < 0 ? ColorKey::Low1 : ColorKey::Equal1);
        VLine(dc, Pixel(p.x), Pixel(p.y), y0, scheme.color(key));
    }
}

void CUICoordinate::drawMVolStick(QPainter& dc, const ChartSeries& s) const
{
    const settings::CColorScheme& scheme = this->scheme();
    const int yBase = Pixel(ValueToPixel(m_xMin, m_vMin).y);
    // Bars widen to two pixels once a minute has more than two: 240 columns over 480 pixels give
    // one-pixel bars, over 720 pixels two-pixel ones. The extra pixel goes to the right of px.
    const int extra = m_colWidth > 2.0f ? 1 : 0;
    const int n = std::min(s.count, int(s.points.size()) / 3);
    for (int i = 0; i < n; ++i) {
        const float tag = s.tagAt(i);
        const float x = s.xAt(i);
        const float v = s.valueAt(i);
        // A minute without volume is skipped, as it would otherwise leave a one-row mark on the
        // base line when the range starts at 0.
        if (v == 0 || !std::isfinite(x) || !std::isfinite(v))
            continue;
        const ChartPoint p = ValueToPixel(x, v);
        const int px = Pixel(p.x);
        const ColorKey key = tag > 0 ? ColorKey::High : (tag == 0 ? ColorKey::Equal : ColorKey::Low);
        FillSolid(dc, {px, Pixel(p.y), px + 1 + extra, yBase + 1}, scheme.color(key));
    }
}

} // namespace ui
