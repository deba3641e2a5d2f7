/*
 * Keeps the drawings of one security and period, and places, picks, moves and paints them. Calls
 * that read or change the list run sync first, which loads the list for the chart's present key.
 * Anchors are stored as date, time and unadjusted price; frameOf gathers what a call needs of the
 * chart, and pixelOf and anchorAt convert between anchors and pixels with it. shapeOf turns a
 * drawing into lines and labels, used for painting and picking alike. Mouse input places the
 * chosen tool's anchors or drags the selected drawing, and save stores the finished change.
 */
#include "ui/workbench/DrawingTools.h"

#include "settings/ColorScheme.h"
#include "store/BarAssembly.h"
#include "store/MarketStore.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/GdiDraw.h"
#include "ui/framework/UIDefs.h"

#include <QDate>
#include <QInputDialog>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace workbench {

using settings::ColorKey;

// What one paint or input event needs of the chart. The bars are a view of the chart's own data,
// so a frame is built afresh for a call and not kept; the ex-rights events are a copy.
struct CDrawingTools::Frame
{
    ui::CKLineWnd* chart = nullptr;
    std::span<const protocol::ChartBar> bars;
    int windowFirst = 0;
    int adjust = store::kAdjustNone;
    int period = store::kPeriodDay;
    std::vector<protocol::ExRightsRecord> events;
    QRectF plot; // the price plot, host pixels
};

namespace {

constexpr int kPlacementDrag = 4; // a press and release further apart place two anchors

// Date and time in one number that sorts by time: 20240105 and 935 give 202401050935. pixelOf
// compares it with the chart's replay limit, so the two have to keep the same form.
std::int64_t BarKey(std::int32_t date, std::int16_t time)
{
    return std::int64_t(date) * 10000 + time;
}

// 20240105 splits into 2024, 1 and 5. A number that is no date gives an invalid QDate, which
// BarsBetween checks for.
QDate DateOf(std::int32_t yyyymmdd)
{
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

// Monday to Friday after `from` up to `to`.
int WeekdaysBetween(QDate from, QDate to)
{
    // Whole weeks count five days each and the rest is walked day by day. From a Friday to the
    // Monday ten days later: one week gives 5, then Saturday, Sunday and Monday add 1, so 6. A
    // range that runs backwards counts 0.
    const qint64 days = std::clamp<qint64>(from.daysTo(to), 0, 400'000);
    int count = int(days / 7) * 5;
    QDate d = from.addDays(days / 7 * 7);
    for (qint64 i = 0; i < days % 7; ++i) {
        d = d.addDays(1);
        if (d.dayOfWeek() <= 5)
            ++count;
    }
    return count;
}

// About how many bars of a period lie from an older bar to a newer one (at least 1): trading days
// taken as Monday to Friday, 240 trading minutes a day.
int BarsBetween(int period, std::int32_t olderDate, std::int16_t olderTime, std::int32_t newerDate,
                std::int16_t newerTime)
{
    const QDate older = DateOf(olderDate), newer = DateOf(newerDate);
    if (!older.isValid() || !newer.isValid())
        return 1;
    // Months: November 2023 to February 2024 is 12 + 2 - 11 = 3. Minutes: a 30-minute period has
    // 240 / 30 = 8 bars a day, so from minute index 210 to index 30 on the next weekday is 8 + (30
    // - 210) / 30 = 2.
    int bars;
    if (period == store::kPeriodWeek)
        bars = int(DateOf(store::WeekKey(olderDate)).daysTo(DateOf(store::WeekKey(newerDate))) / 7);
    else if (period == store::kPeriodMonth)
        bars = (newer.year() - older.year()) * 12 + newer.month() - older.month();
    else if (const int minutes = store::PeriodMinutes(period); minutes > 0)
        bars =
            WeekdaysBetween(older, newer) * (240 / minutes) +
            (store::MinuteIndexOfTime(newerTime * 100) - store::MinuteIndexOfTime(olderTime * 100)) / minutes;
    else
        bars = WeekdaysBetween(older, newer);
    // At least 1, so that an anchor beyond the loaded bars is not placed on the end bar itself.
    return std::clamp(bars, 1, 1'000'000);
}

// Projects the point on the line and holds the foot between the ends, so past an end the distance
// is to that end: from (13, 4) to the segment (0, 0)-(10, 0) it is 5. A segment without length is
// measured as a point.
double SegmentDistance(const QLineF& line, QPointF p)
{
    const QPointF d = line.p2() - line.p1();
    const double length2 = d.x() * d.x() + d.y() * d.y();
    double t = 0;
    if (length2 > 1e-9)
        t = std::clamp(((p.x() - line.x1()) * d.x() + (p.y() - line.y1()) * d.y()) / length2, 0.0, 1.0);
    const QPointF nearest = line.p1() + d * t;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// Clips a segment to a rectangle (Liang-Barsky); false when nothing of it is inside.
bool ClipLine(QLineF& line, const QRectF& r)
{
    const double x0 = line.x1(), y0 = line.y1();
    const double dx = line.x2() - x0, dy = line.y2() - y0;
    double t0 = 0, t1 = 1;
    // One entry per edge: left, right, top, bottom. A negative p means the line enters across that
    // edge and raises t0, a positive one that it leaves and lowers t1. For x from -10 to 30 in a
    // rectangle from 0 to 20, t0 becomes 0.25 and t1 0.75, which gives 0 to 20.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - r.left(), r.right() - x0, y0 - r.top(), r.bottom() - y0};
    for (int k = 0; k < 4; ++k) {
        // Parallel to this edge: the line is either wholly beyond it or not limited by it, and
        // dividing by p would be meaningless.
        if (std::fabs(p[k]) < 1e-12) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    line = QLineF(x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy);
    return true;
}

QRectF LabelBox(QPointF at, const QString& text)
{
    // The text is drawn with its baseline at the point; a generous box for picking it.
    return QRectF(at.x() - 2, at.y() - 14, 7.0 * double(text.size()) + 8, 18);
}

} // namespace

CDrawingTools::CDrawingTools(DrawingPersistence* persistence) : m_persistence(persistence) {}

// Clearing m_loaded makes the next sync load from the new persistence even though the chart's key
// is the same. The list in memory is then replaced, not written over to it.
void CDrawingTools::SetPersistence(DrawingPersistence* persistence)
{
    m_persistence = persistence;
    m_loaded = false;
}

// A half-placed drawing is dropped. m_pending needs no reset here, as the first anchor placed
// starts it anew. The tool stays chosen after a drawing is finished, so several can be placed in a
// row, until EndTool.
void CDrawingTools::BeginTool(DrawingKind kind)
{
    m_tool = kind;
    m_placed = 0;
    m_drag = Drag::None;
}

void CDrawingTools::EndTool()
{
    m_tool.reset();
    m_placed = 0;
}

// Reloads when the security or period differs from the loaded one. The selection and the drag are
// positions in the old list and the half-placed anchors belong to the old chart, so all of them
// are reset with it. A negative code stands for no security and gives an empty list.
void CDrawingTools::sync(ui::CKLineWnd& chart)
{
    const ChartKey key{chart.market(), chart.code(), chart.periodCommand()};
    if (m_loaded && key == m_key)
        return;
    m_key = key;
    m_loaded = true;
    m_drawings = m_persistence && key.code >= 0 ? m_persistence->Load(key) : std::vector<Drawing>{};
    m_selected = -1;
    m_placed = 0;
    m_drag = Drag::None;
}

// Writes the whole list under the key it was loaded for, not the chart's present one. Callers sync
// first, so that the two agree.
void CDrawingTools::save()
{
    if (m_persistence && m_key.code >= 0)
        m_persistence->Save(m_key, m_drawings);
}

// The reference is to the live list: a later sync, edit or drag changes what it shows.
const std::vector<Drawing>& CDrawingTools::drawings(ui::CKLineWnd& chart)
{
    sync(chart);
    return m_drawings;
}

void CDrawingTools::AddDrawing(ui::CKLineWnd& chart, const Drawing& drawing)
{
    sync(chart);
    m_drawings.push_back(drawing);
    save();
}

void CDrawingTools::DeleteSelected(ui::CKLineWnd& chart)
{
    sync(chart);
    if (m_selected < 0 || m_selected >= int(m_drawings.size()))
        return;
    // The drawings behind the erased one move down a place, so a kept selection or drag would
    // point at another drawing.
    m_drawings.erase(m_drawings.begin() + m_selected);
    m_selected = -1;
    m_drag = Drag::None;
    save();
    if (chart.host())
        chart.host()->RequestRepaint();
}

CDrawingTools::Frame CDrawingTools::frameOf(ui::CKLineWnd& chart) const
{
    Frame f;
    f.chart = &chart;
    f.bars = chart.bars();
    f.windowFirst = chart.windowFirst();
    f.adjust = chart.adjustCommand();
    f.period = chart.periodCommand();
    // Needed just for adjusted prices; otherwise the events stay empty. Count and items are read
    // under one lock so that they belong together, and copied so that the frame can use them after
    // the lock is released.
    if (f.adjust != store::kAdjustNone && chart.code() >= 0) {
        store::ExRightsSeries& events = chart.store().ExRights(chart.market(), chart.code());
        std::lock_guard lock(events);
        const auto items = events.Items().first(std::size_t(events.Count()));
        f.events.assign(items.begin(), items.end());
    }
    const ui::Rect r = chart.PricePlotRect();
    f.plot = QRectF(r.left, r.top, r.width(), r.height());
    return f;
}

// The chart's number of the bar with exactly this date and time, or -1. The comparison looks for
// the first bar that is not newer than the key; with windowFirst 10, a match at entry 4 is bar 14.
int CDrawingTools::barIndexOf(const Frame& f, const DrawingAnchor& a) const
{
    // The bars run newest first: their keys descend.
    const std::int64_t key = BarKey(a.date, a.time);
    const auto it =
        std::lower_bound(f.bars.begin(), f.bars.end(), key, [](const protocol::ChartBar& b, std::int64_t k) {
            return BarKey(b.kline.date, b.time) > k;
        });
    if (it == f.bars.end() || BarKey(it->kline.date, it->time) != key)
        return -1;
    return f.windowFirst + int(it - f.bars.begin());
}

// Unlike barIndexOf this gives a place for an anchor without a bar, and none just when no bars are
// loaded. With windowFirst 0 and 100 daily bars, an anchor three weekdays older than the oldest
// lies at 99 + 3 = 102, and one two weekdays newer than the newest at -2.
std::optional<int> CDrawingTools::barPositionOf(const Frame& f, const DrawingAnchor& a) const
{
    if (const int bar = barIndexOf(f, a); bar >= 0)
        return bar;
    if (f.bars.empty())
        return std::nullopt;
    // Off the loaded bars: counted on from the nearer end of them, so that a drawing reaching
    // beyond them is still drawn where it lies.
    const protocol::ChartBar& newest = f.bars.front();
    const protocol::ChartBar& oldest = f.bars.back();
    const std::int64_t key = BarKey(a.date, a.time);
    const int last = f.windowFirst + int(f.bars.size()) - 1;
    if (key > BarKey(newest.kline.date, newest.time))
        return f.windowFirst - BarsBetween(f.period, newest.kline.date, newest.time, a.date, a.time);
    if (key < BarKey(oldest.kline.date, oldest.time))
        return last + BarsBetween(f.period, a.date, a.time, oldest.kline.date, oldest.time);
    // Between two loaded bars without one of its own (a day the security did not trade): the
    // older neighbour.
    const auto it =
        std::lower_bound(f.bars.begin(), f.bars.end(), key, [](const protocol::ChartBar& b, std::int64_t k) {
            return BarKey(b.kline.date, b.time) > k;
        });
    // The checks above have ruled out keys older than the oldest bar, so the search cannot end
    // past the last one.
    return f.windowFirst + int(it - f.bars.begin());
}

std::optional<QPointF> CDrawingTools::pixelOf(const Frame& f, const DrawingAnchor& a) const
{
    // Bar replay hides the bars after its stamp: an anchor there lies in the future.
    if (const std::int64_t limit = f.chart->replayLimit(); limit != 0 && BarKey(a.date, a.time) > limit)
        return std::nullopt;
    const std::optional<int> bar = barPositionOf(f, a);
    if (!bar)
        return std::nullopt;
    // Stored prices are unadjusted and are converted for the anchor's own date here, so a drawing
    // follows its bars when the adjustment is switched.
    return f.chart->PricePixel(float(*bar), store::AdjustPrice(a.price, a.date, f.events, f.adjust));
}

// The anchor for a host pixel: the bar under it and the price at its height. None beside the plot,
// right of the newest or left of the oldest loaded bar, or where the chart has no price.
std::optional<DrawingAnchor> CDrawingTools::anchorAt(const Frame& f, QPoint p) const
{
    if (p.x() < f.plot.left() || p.x() >= f.plot.right())
        return std::nullopt;
    const int bar = f.chart->BarAtPixel(p.x());
    const int i = bar - f.windowFirst;
    if (bar < 0 || i < 0 || i >= int(f.bars.size()))
        return std::nullopt;
    float price = f.chart->PriceAtPixel(p.y());
    if (!std::isfinite(price))
        return std::nullopt;
    const protocol::DailyKLine& k = f.bars[std::size_t(i)].kline;
    // Snaps to the nearest of the bar's four prices. The extra half pixel lets a price exactly
    // kSnapPixels away still count. With the high 3 pixels off and the close 1 pixel off, both
    // within reach, the close wins.
    double best = kSnapPixels + 0.5;
    for (const float v : {float(k.open), float(k.high), float(k.low), float(k.close)}) {
        const std::optional<QPointF> at = f.chart->PricePixel(float(bar), v);
        if (at && std::fabs(at->y() - double(p.y())) < best) {
            best = std::fabs(at->y() - double(p.y()));
            price = v;
        }
    }
    const std::int32_t date = k.date;
    // The price read off the chart is in its adjusted scale; it is turned back with the bar's
    // date, the reverse of what pixelOf does.
    return DrawingAnchor{date, f.bars[std::size_t(i)].time, UnadjustPrice(price, date, f.events, f.adjust)};
}

std::optional<QPointF> CDrawingTools::AnchorPixel(ui::CKLineWnd& chart, const DrawingAnchor& anchor)
{
    return pixelOf(frameOf(chart), anchor);
}

std::optional<DrawingAnchor> CDrawingTools::AnchorAt(ui::CKLineWnd& chart, QPoint hostPoint)
{
    return anchorAt(frameOf(chart), hostPoint);
}

// Lines and labels of a drawing in host pixels, from its first anchorsPlaced anchors (at least
// one). If one of those has no pixel the shape comes back empty and not complete, so it is neither
// painted nor hit and shows no handles.
CDrawingTools::Shape CDrawingTools::shapeOf(const Frame& f, const Drawing& d, int anchorsPlaced) const
{
    Shape s;
    const int n = std::min(AnchorCount(d.kind), std::max(anchorsPlaced, 1));
    QPointF p[3];
    for (int k = 0; k < n; ++k) {
        const std::optional<QPointF> at = pixelOf(f, d.anchors[std::size_t(k)]);
        if (!at)
            return s; // a bar the chart does not hold: not drawn
        p[k] = *at;
    }
    s.complete = n == AnchorCount(d.kind);
    const QRectF& plot = f.plot;
    switch (d.kind) {
    case DrawingKind::TrendLine:
        if (n >= 2)
            s.lines.emplace_back(p[0], p[1]);
        break;
    case DrawingKind::Ray:
        if (n >= 2) {
            const QPointF dir = p[1] - p[0];
            const double length = std::hypot(dir.x(), dir.y());
            // Stretches the ray to twice the plot's width plus height, enough to leave the plot
            // from a start inside it: in an 800 by 400 plot with anchors 100 pixels apart, the
            // factor is 2400 / 100 = 24. Anchors on the same pixel keep factor 1, which avoids a
            // division by zero.
            const double reach = length > 1e-6 ? (plot.width() + plot.height()) * 2 / length : 1.0;
            s.lines.emplace_back(p[0], p[0] + dir * std::max(1.0, reach));
        }
        break;
    case DrawingKind::HorizontalLine:
        s.lines.emplace_back(plot.left(), p[0].y(), plot.right(), p[0].y());
        break;
    case DrawingKind::VerticalLine:
        s.lines.emplace_back(p[0].x(), plot.top(), p[0].x(), plot.bottom());
        break;
    case DrawingKind::ParallelChannel:
        if (n >= 2)
            s.lines.emplace_back(p[0], p[1]);
        // The first line's direction set off from the third anchor: with anchors (0, 100), (100,
        // 80) and (50, 160), the second line runs from (50, 160) to (150, 140).
        if (n >= 3)
            s.lines.emplace_back(p[2], p[2] + (p[1] - p[0]));
        break;
    case DrawingKind::Rectangle:
        if (n >= 2) {
            const QRectF r = QRectF(p[0], p[1]).normalized();
            s.lines.emplace_back(r.topLeft(), r.topRight());
            s.lines.emplace_back(r.topRight(), r.bottomRight());
            s.lines.emplace_back(r.bottomRight(), r.bottomLeft());
            s.lines.emplace_back(r.bottomLeft(), r.topLeft());
        }
        break;
    case DrawingKind::Fibonacci:
        if (n >= 2) {
            // 0 % at the second anchor, 100 % back at the first: the move retraced.
            const double left = std::min(p[0].x(), p[1].x());
            const double labelLeft = std::max(left, plot.left()); // on screen when the start is not
            for (const float level : kFibonacciLevels) {
                // With the first anchor at y 300 and the second at y 100, a level of 0.5 lies at
                // 100 + 200 * 0.5 = 200.
                const double y = p[1].y() + (p[0].y() - p[1].y()) * double(level);
                s.lines.emplace_back(left, y, plot.right(), y);
                s.labels.emplace_back(QPointF(labelLeft + 2, y - 2),
                                      QString::number(double(level) * 100.0, 'f', 1) + QLatin1Char('%'));
            }
        }
        break;
    case DrawingKind::TextNote:
        s.labels.emplace_back(p[0], d.text);
        break;
    }
    return s;
}

int CDrawingTools::hitDrawing(const Frame& f, QPoint p) const
{
    const QPointF at(p);
    // Backwards, because DrawOverlay paints later drawings over earlier ones: where two overlap,
    // the one on top is picked. A note has no lines, so its label box is what can be hit.
    for (int i = int(m_drawings.size()) - 1; i >= 0; --i) {
        const Drawing& d = m_drawings[std::size_t(i)];
        const Shape s = shapeOf(f, d, AnchorCount(d.kind));
        for (const QLineF& line : s.lines)
            if (SegmentDistance(line, at) <= kHitPixels)
                return i;
        if (d.kind == DrawingKind::TextNote)
            for (const auto& [point, text] : s.labels)
                if (LabelBox(point, text).contains(at))
                    return i;
    }
    return -1;
}

// Which anchor of the selected drawing lies under the point, -1 for none. Unselected drawings show
// no handles and are not tested. Where two anchors share a pixel, the first is taken.
int CDrawingTools::hitAnchor(const Frame& f, QPoint p) const
{
    if (m_selected < 0 || m_selected >= int(m_drawings.size()))
        return -1;
    const Drawing& d = m_drawings[std::size_t(m_selected)];
    for (int k = 0; k < AnchorCount(d.kind); ++k) {
        const std::optional<QPointF> at = pixelOf(f, d.anchors[std::size_t(k)]);
        if (at && std::fabs(at->x() - p.x()) <= kHandlePixels && std::fabs(at->y() - p.y()) <= kHandlePixels)
            return k;
    }
    return -1;
}

void CDrawingTools::moveWhole(const Frame& f, QPoint p)
{
    if (m_selected < 0 || m_selected >= int(m_drawings.size()) || f.bars.empty())
        return;
    // Bar numbers grow towards older bars, so a drag from bar 12 to bar 9 is a shift of -3. Both
    // shifts are measured from the start of the drag and applied to m_dragOrigin, so rounding and
    // clamping do not add up from one mouse move to the next.
    const int shift = f.chart->BarAtPixel(p.x()) - f.chart->BarAtPixel(m_dragStart.x());
    const float priceShift = f.chart->PriceAtPixel(p.y()) - f.chart->PriceAtPixel(m_dragStart.y());
    if (!std::isfinite(priceShift))
        return;
    Drawing moved = m_dragOrigin;
    // A drawing reaching beyond the loaded bars moves in price only: a date off them has no bar to
    // move to.
    bool onBars = true;
    for (int k = 0; k < AnchorCount(moved.kind); ++k)
        onBars = onBars && barIndexOf(f, m_dragOrigin.anchors[std::size_t(k)]) >= 0;
    for (int k = 0; k < AnchorCount(moved.kind); ++k) {
        const DrawingAnchor& from = m_dragOrigin.anchors[std::size_t(k)];
        if (!onBars) {
            const float adjusted = store::AdjustPrice(from.price, from.date, f.events, f.adjust) + priceShift;
            moved.anchors[std::size_t(k)].price = UnadjustPrice(adjusted, from.date, f.events, f.adjust);
            continue;
        }
        const int bar = barIndexOf(f, from);
        // Held to the loaded bars so that the index is valid: with windowFirst 0, bar 2 and a
        // shift of -5 give entry 0.
        const int i = std::clamp(bar + shift - f.windowFirst, 0, int(f.bars.size()) - 1);
        const protocol::ChartBar& target = f.bars[std::size_t(i)];
        // The price shift is in the chart's adjusted scale, so it is added between adjusting with
        // the old date and turning back with the new one.
        const float adjusted = store::AdjustPrice(from.price, from.date, f.events, f.adjust) + priceShift;
        const std::int32_t date = target.kline.date;
        moved.anchors[std::size_t(k)] = {date, target.time,
                                         UnadjustPrice(adjusted, date, f.events, f.adjust)};
    }
    m_drawings[std::size_t(m_selected)] = moved;
}

void CDrawingTools::finishPending(ui::CKLineWnd& chart)
{
    // Reset before the text is asked for: the input dialog runs its own event loop, and a paint
    // during it must not find a half-placed drawing. A blank text then drops the note with nothing
    // left to undo.
    m_placed = 0;
    if (m_pending.kind == DrawingKind::TextNote) {
        m_pending.text = m_askText
                             ? m_askText()
                             : QInputDialog::getText(chart.host(), DrawingKindName(DrawingKind::TextNote),
                                                     QStringLiteral("内容:"));
        if (m_pending.text.trimmed().isEmpty())
            return;
    }
    m_drawings.push_back(m_pending);
    m_selected = int(m_drawings.size()) - 1;
    save();
}

void CDrawingTools::DrawOverlay(QPainter& dc, ui::CKLineWnd& chart)
{
    sync(chart);
    if (m_drawings.empty() && m_placed == 0)
        return;
    const Frame f = frameOf(chart);
    if (f.bars.empty() || f.plot.isEmpty())
        return;
    settings::CColorScheme& scheme = chart.scheme();
    const QColor normal = scheme.color(ColorKey::PreDefined5);
    const QColor chosen = scheme.color(ColorKey::PreDefined6);
    // The last pixel row and column inside the plot.
    const QRectF inside(f.plot.left(), f.plot.top(), f.plot.width() - 1, f.plot.height() - 1);
    std::vector<std::pair<Shape, bool>> shapes;
    shapes.reserve(m_drawings.size() + 1);
    for (std::size_t i = 0; i < m_drawings.size(); ++i)
        shapes.emplace_back(shapeOf(f, m_drawings[i], AnchorCount(m_drawings[i].kind)), int(i) == m_selected);
    // The drawing being placed goes last, past the indexes of m_drawings, which is how the handle
    // code below leaves it out. One anchor more than placed is used, as the next one follows the
    // mouse.
    if (m_tool && m_placed > 0)
        shapes.emplace_back(shapeOf(f, m_pending, m_placed + 1), false);

    dc.save();
    // Shapes are in host pixels, the painter's origin is the chart's corner.
    dc.translate(-chart.rect().left, -chart.rect().top);
    // Lines are clipped here and drawn without a clip region, so that they take the one-pixel
    // path that writes the layer directly: a hundred drawings then cost little on every paint.
    for (const auto& [shape, selected] : shapes) {
        const QColor& colour = selected ? chosen : normal;
        for (const QLineF& line : shape.lines) {
            QLineF clipped = line;
            if (!ClipLine(clipped, inside))
                continue;
            const QPoint points[2] = {clipped.p1().toPoint(), clipped.p2().toPoint()};
            // Level lines (Fibonacci, horizontal, rectangles) are fills of one row or column.
            if (points[0].y() == points[1].y())
                ui::HLine(dc, points[0].y(), points[0].x(), points[1].x(), colour);
            else if (points[0].x() == points[1].x())
                ui::VLine(dc, points[0].x(), points[0].y(), points[1].y(), colour);
            else
                ui::Polyline(dc, points, 2, colour);
        }
    }
    // Text cannot be cut by ClipLine, so the labels and handles do need the clip region.
    dc.setClipRect(f.plot);
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setFont(scheme.FontFor(12, false, QStringLiteral("宋体")));
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto& [shape, selected] = shapes[i];
        const QColor& colour = selected ? chosen : normal;
        dc.setPen(colour);
        for (const auto& [point, text] : shape.labels) {
            if (!f.plot.intersects(LabelBox(point, text)))
                continue;
            if (m_texts.size() > 512)
                m_texts.clear(); // notes come and go; the cache need not keep them all
            QStaticText& cached = m_texts[text];
            if (cached.text() != text) {
                cached.setText(text);
                // Plain, so that a note containing markup characters is shown as typed.
                cached.setTextFormat(Qt::PlainText);
            }
            // Static text is placed by its top-left corner; the labels by their baseline.
            dc.drawStaticText(point - QPointF(0, dc.fontMetrics().ascent()), cached);
        }
        if (selected && shape.complete && i < m_drawings.size()) {
            const Drawing& d = m_drawings[i];
            for (int k = 0; k < AnchorCount(d.kind); ++k)
                if (const std::optional<QPointF> at = pixelOf(f, d.anchors[std::size_t(k)]))
                    dc.fillRect(QRectF(at->x() - 3, at->y() - 3, 7, 7), colour);
        }
    }
    dc.restore();
}

// Escape undoes one thing at a time: first the tool with its half-placed anchors, then the
// selection. With neither, it returns false and the key is left for others. Delete is used up just
// when a drawing is selected.
bool CDrawingTools::OnChartKey(ui::CKLineWnd& chart, int key)
{
    sync(chart);
    if (key == ui::VK_ESCAPE) {
        if (m_tool)
            EndTool();
        else if (m_selected >= 0)
            m_selected = -1;
        else
            return false;
        if (chart.host())
            chart.host()->RequestRepaint();
        return true;
    }
    if (key == ui::VK_DELETE && m_selected >= 0) {
        DeleteSelected(chart);
        return true;
    }
    return false;
}

// True when the event was used up. There are three states: a chosen tool, which takes button
// presses even beside the plot; a running drag; and neither, where a press in the plot may pick a
// handle or a drawing.
bool CDrawingTools::OnChartMouse(ui::CKLineWnd& chart, std::uint32_t message, unsigned keys, QPoint p)
{
    sync(chart);
    const Frame f = frameOf(chart);
    const bool held = (keys & ui::MK_LBUTTON) != 0;
    if (m_tool) {
        const int count = AnchorCount(*m_tool);
        if (message == ui::WM_LBUTTONDOWN) {
            if (const std::optional<DrawingAnchor> a = anchorAt(f, p)) {
                if (m_placed == 0) {
                    m_pending = Drawing{};
                    m_pending.kind = *m_tool;
                }
                // Fills the anchors still to come with this point too, so the preview painted
                // before the next mouse move has valid ones.
                for (int k = m_placed; k < 3; ++k)
                    m_pending.anchors[std::size_t(k)] = *a;
                ++m_placed;
                m_pressPoint = p;
                if (m_placed >= count)
                    finishPending(chart);
            }
            return true;
        }
        if (m_placed > 0 && m_placed < count) {
            const std::optional<DrawingAnchor> a = anchorAt(f, p);
            if (a)
                for (int k = m_placed; k < 3; ++k)
                    m_pending.anchors[std::size_t(k)] = *a;
            const QPoint moved = p - m_pressPoint;
            // Anchors can be placed click by click or by pressing, dragging and releasing. A
            // release 3 and 2 pixels from the press is 5 away and places the next anchor; 2 and 2
            // is 4 and still counts as a click. A release where there is no bar places nothing.
            if (message == ui::WM_LBUTTONUP && a &&
                std::abs(moved.x()) + std::abs(moved.y()) > kPlacementDrag) {
                ++m_placed;
                if (m_placed >= count)
                    finishPending(chart);
            }
            return true;
        }
        // Before the first anchor, moves without the button are passed on; presses held and
        // releases are kept from the chart.
        return held || message == ui::WM_LBUTTONUP;
    }
    if (m_drag != Drag::None) {
        if (message == ui::WM_MOUSEMOVE && held) {
            if (m_drag == Drag::Whole) {
                moveWhole(f, p);
            } else if (const std::optional<DrawingAnchor> a = anchorAt(f, p);
                       a && m_selected >= 0 && m_selected < int(m_drawings.size())) {
                // Changed in memory for now; the list is saved when the drag ends. Where the mouse
                // is off the bars, the anchor stays at its last place.
                m_drawings[std::size_t(m_selected)].anchors[std::size_t(m_dragAnchor)] = *a;
            }
            m_dragMoved = true;
            return true;
        }
        // A move without the button ends the drag as a release does, in case the release itself
        // did not arrive. A click that moved nothing saves nothing.
        if (message == ui::WM_MOUSEMOVE || message == ui::WM_LBUTTONUP) {
            m_drag = Drag::None;
            if (m_dragMoved)
                save();
            return true;
        }
        return true;
    }
    if (message != ui::WM_LBUTTONDOWN || !f.plot.contains(QPointF(p)))
        return false;
    // Handles are tried before lines: an anchor mostly lies on its own drawing's line, and the
    // other way round the whole drawing would be dragged.
    if (const int k = hitAnchor(f, p); k >= 0) {
        m_drag = Drag::Anchor;
        m_dragAnchor = k;
        m_dragMoved = false;
        return true;
    }
    if (const int hit = hitDrawing(f, p); hit >= 0) {
        m_selected = hit;
        m_drag = Drag::Whole;
        m_dragStart = p;
        m_dragOrigin = m_drawings[std::size_t(hit)];
        m_dragMoved = false;
        return true;
    }
    m_selected = -1; // a click beside the drawings drops the selection; the crosshair follows it
    return false;
}

} // namespace workbench
