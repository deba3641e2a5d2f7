/*
 * Draws one slot's trading day as a price pane over a volume pane, with event markers and a
 * crosshair moved by the arrow keys. The store builds the slot's line through a functor this chart
 * installs; OnPrepareBack turns that line into chart series and fixes the scales, and the labels,
 * markers and cursor then read those scales and the cached point count, so it has to run before
 * them. Painting works relative to the control or pane, while the cursor and PlotArea use host
 * coordinates, so offsets are added or removed at each crossing.
 */
#include "ui/charts/MinuteWnd.h"

#include "platform/Gbk.h"
#include "ui/charts/ChartIds.h"
#include "ui/charts/EventKinds.h"
#include "ui/charts/MinuteIndexWnd.h"
#include "ui/charts/MinuteLine.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/GdiDraw.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace charts {

using settings::ColorKey;

namespace {

const QString kFace = QStringLiteral("宋体");

// What the store calls to build a slot's minute line; it names its chart so that only that chart
// takes it away again.
struct MinuteLineBuilder
{
    // The owner is kept only for the comparison in the chart's destructor; building a line does
    // not use it.
    const CMinuteWnd* owner;
    const platform::Clock* clock;
    const foundation::ServerStateSource* market;
    void operator()(store::DetailSlot& slot) const
    {
        // The time is read on each call, so every rebuild extends the line to the market's current
        // minute rather than to the minute at which the chart was created.
        BuildSlotMinuteLine(slot, MarketTimeOfDay(*clock, *market));
    }
};

// Formats with two decimals. The largest float has 39 integer digits, so with sign, point and
// decimals the text fits well inside the 64 bytes.
QString format2(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return QString::fromLatin1(text);
}

} // namespace

CMinuteWnd::CMinuteWnd(store::MarketStore& store, const platform::Clock& clock)
    : m_store(store), m_clock(clock)
{
    m_priceCoordinate.SetRows(kPriceRows);
    // The price pane calls this back while painting, so drawMarkers receives a painter in that
    // pane's coordinates. Capturing this is fine because the pane is a member and goes away with
    // the chart.
    m_priceCoordinate.SetUnderlay([this](QPainter& dc) { drawMarkers(dc); });
    m_volumeCoordinate.SetRows(kVolumeRows);
    // The area holds a single builder, so a chart constructed later replaces this one's.
    m_store.area().buildMinuteLine = MinuteLineBuilder{this, &m_clock, &m_store};
}

CMinuteWnd::~CMinuteWnd()
{
    std::function<void(store::DetailSlot&)>& builder = m_store.area().buildMinuteLine;
    // With charts A and then B constructed on one store, destroying A finds B's builder and leaves
    // it in place; destroying B clears it. Without the owner test A would stop B's lines from
    // being built, and without any clearing the store would keep pointers belonging to a destroyed
    // chart's setup.
    if (const auto* mine = builder.target<MinuteLineBuilder>(); mine && mine->owner == this)
        builder = nullptr;
}

void CMinuteWnd::SetRow(int row)
{
    // Any row outside the slot table becomes -1, so m_row is either a usable index or "none".
    m_row = row >= 0 && row < store::kDetailSlotCount ? row : -1;
    Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren | ui::kInvalidateHost);
}

// Returns null when no row is selected. The slot belongs to the store and its contents change as
// data arrives, so callers fetch it anew instead of keeping the pointer.
const store::DetailSlot* CMinuteWnd::slot() const
{
    if (m_row < 0 || m_row >= store::kDetailSlotCount)
        return nullptr;
    return &m_store.area().detailSlots[std::size_t(m_row)];
}

// Left, top and right come from the price pane and only the bottom from the volume pane. This
// relies on OnSize giving both panes the same left and right edges.
ui::Rect CMinuteWnd::PlotArea() const
{
    const ui::Rect& p = m_priceCoordinate.rect();
    const ui::Rect& v = m_volumeCoordinate.rect();
    return {p.left + m_priceCoordinate.plotLeft(), p.top + m_priceCoordinate.plotTop(),
            p.left + m_priceCoordinate.plotRight(), v.top + m_volumeCoordinate.plotBottom()};
}

int CMinuteWnd::MinuteAtX(int hostX) const
{
    // The pane's conversion expects a pixel relative to the pane, hence the subtraction; only the
    // x of the result is used, so the y passed in is a dummy 0.
    const float x = m_priceCoordinate.PixelToValue(float(hostX - m_priceCoordinate.rect().left), 0).x;
    // Converting a NaN or infinity to int is undefined, so a position without a usable value maps
    // to minute 0 before the cast below.
    if (!std::isfinite(x))
        return 0;
    // A value of 59.5 gives minute 60 and 59.4 gives 59; positions left or right of the day stick
    // to 0 and 240.
    return std::clamp(int(std::floor(x + 0.5f)), 0, kLastMinute);
}

void CMinuteWnd::OnCreate()
{
    ui::CUICoordinate::AddCoordinate(*this, m_priceCoordinate, 1, 0, 3, 2);
    ui::CUICoordinate::AddCoordinate(*this, m_volumeCoordinate, 1, 0, 3, 2);
    // The full day's x range is set even without points, so the time axis spans minutes 0 to 240
    // from the start and does not stretch with the amount of data.
    m_priceCoordinate.SetSeries({}, 0, float(kLastMinute));
    m_priceCoordinate.SetAltRange(0, 100);
    m_volumeCoordinate.SetSeries({}, 0, float(kLastMinute));
}

void CMinuteWnd::OnSize()
{
    const int width = rect().width();
    const int height = rect().height();
    // The std::max calls keep right and bottom from falling below left and top when the control is
    // smaller than its margins.
    m_clientRect = {kSideMargin, kTopMargin, std::max(kSideMargin, width - kSideMargin),
                    std::max(kTopMargin, height)};
    // The panes share the height below the title by their rows; they are placed inside the client
    // area, the side margins holding the labels.
    const int h = std::max(0, height - kTopMargin);
    // One unit is the height of a grid row, the same in both panes. For a control 800 by 505, h is
    // 480 and the unit 20, so split is 360: the price pane covers y 25 to 385 and the volume pane
    // 385 to 505, both x 70 to 730.
    const float unit = float(h) / float(kPriceRows + kVolumeRows);
    const int split = int(unit * float(kPriceRows));
    const int paneWidth = std::max(0, width - 2 * kSideMargin);
    m_priceCoordinate.SetRect({kSideMargin, kTopMargin, kSideMargin + paneWidth, kTopMargin + split});
    // The bottom is taken from h and not from a second rounded product, so the volume pane absorbs
    // the fraction lost in split and no gap remains.
    m_volumeCoordinate.SetRect({kSideMargin, kTopMargin + split, kSideMargin + paneWidth, kTopMargin + h});
}

void CMinuteWnd::OnPrepareBack()
{
    // Everything from the previous slot is dropped first, so the early return below leaves an
    // empty chart with no old points and a zero count for the keys and markers.
    m_priceCoordinate.ClearSeries();
    m_volumeCoordinate.ClearSeries();
    m_hasData = 0;
    m_pointCount = 0;
    const store::DetailSlot* s = slot();
    if (!s || !(s->flags & store::kSlotMinuteLine))
        return;
    m_hasData = 1;
    const std::vector<store::MinutePoint>& line = s->minuteLine;
    // The cap bounds the series however long the slot's line is; m_pointCount later limits both
    // markers and cursor to these same minutes.
    const int n = int(std::min<std::size_t>(line.size(), store::kMinutesPerDay));
    m_pointCount = n;
    // The previous close is the centre of the price scale, and also the height at which
    // placeCursor puts an unpriced minute.
    m_reference = s->detail.snapshot.prevClose;

    ui::ChartSeries price;
    price.pen = ColorKey::PreDefined1;
    ui::ChartSeries average;
    average.pen = ColorKey::PreDefined2;
    ui::ChartSeries volume;
    volume.style = ui::ChartStyle::MVolStick;
    price.points.reserve(std::size_t(n) * 3);
    average.points.reserve(std::size_t(n) * 3);
    volume.points.reserve(std::size_t(n) * 3);
    // A price that is not a positive number (no open yet, a broken snapshot) is a gap, not a point
    // at zero that would stretch the scale.
    const auto shown = [](float v) { return std::isfinite(v) && v > 0 ? v : NAN; };
    float low = INFINITY;
    float high = -INFINITY;
    for (int i = 0; i < n; ++i) {
        const store::MinutePoint& p = line[std::size_t(i)];
        const float pv = shown(p.price);
        const float av = shown(p.average);
        price.AddPoint(0, float(i), pv);
        average.AddPoint(0, float(i), av);
        // The average counts toward the range as well as the price, so neither line leaves the
        // pane. The gaps are NaN and must be skipped here.
        for (float v : {pv, av}) {
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        // The tag carries the minute's side to the stick style: 0 for '-', 1 for 'B' and -1 for
        // anything else.
        const float tag = p.side == '-' ? 0.0f : (p.side == 'B' ? 1.0f : -1.0f);
        volume.AddPoint(tag, float(i), p.volume > 0 ? float(p.volume) : 0.0f);
    }
    price.count = n;
    average.count = n;
    volume.count = n;

    std::vector<ui::ChartSeries> priceSeries;
    priceSeries.push_back(std::move(price));
    priceSeries.push_back(std::move(average));
    m_priceCoordinate.SetSeries(std::move(priceSeries), 0, float(kLastMinute));
    std::vector<ui::ChartSeries> volumeSeries;
    volumeSeries.push_back(std::move(volume));
    m_volumeCoordinate.SetSeries(std::move(volumeSeries), 0, float(kLastMinute));
    // Read back after SetSeries so that the maximum belongs to the new sticks; the lower bound is
    // forced to 0 so that stick height is proportional to volume.
    m_volumeCoordinate.SetValueRange(0, m_volumeCoordinate.vMax());
    m_volumeCoordinate.SetAltRange(0, m_volumeCoordinate.altMax());

    // low is still infinite only if no price or average passed the filter.
    if (!std::isfinite(low)) // nothing priced: a flat scale around the reference
        low = high = m_reference;
    const MinutePriceScale scale = SymmetricPriceScale(m_reference, low, high);
    // Set after SetSeries, so the symmetric range is the one in force when labels and markers are
    // placed.
    m_priceCoordinate.SetValueRange(scale.vMin, scale.vMax);
    m_priceCoordinate.SetAltRange(scale.altMin, scale.altMax);
}

void CMinuteWnd::DrawBack(QPainter& dc)
{
    if (!m_hasData)
        return;
    settings::CColorScheme& s = scheme();
    const store::DetailSlot* sl = slot();
    // The pane rectangles are in host coordinates and the painter here starts at the control's
    // corner, so the control's own position is taken off.
    const int paneLeft = m_priceCoordinate.rect().left - rect().left;
    const int paneTop = m_priceCoordinate.rect().top - rect().top;

    dc.setFont(s.FontFor(12, false, kFace));
    dc.setPen(s.color(ColorKey::ValueText1));
    char name[sizeof(protocol::SecurityBase::name)];
    // The identity is held as raw bytes, so the name is copied out at its field offset into a
    // buffer of the field's exact size, then decoded from GBK.
    std::memcpy(name, sl->identity + offsetof(protocol::SecurityBase, name), sizeof name);
    const QString title = platform::fromGbkField(name) + QStringLiteral("  分时走势");
    dc.drawText(QRect(paneLeft, paneTop - 16, std::max(0, rect().width() - 2 * paneLeft), 16),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);

    dc.setFont(s.FontFor(14, false, kFace));
    drawPriceLabels(dc);
    drawVolumeLabels(dc);
}

void CMinuteWnd::drawPriceLabels(QPainter& dc)
{
    settings::CColorScheme& s = scheme();
    const ui::CUICoordinate& c = m_priceCoordinate;
    const int left = c.rect().left - rect().left;
    const int top = c.rect().top - rect().top;
    const int rows = c.rows();
    const float span = c.vMax() - c.vMin();
    const float altSpan = c.altMax() - c.altMin();
    for (int k = 0; k <= rows; ++k) {
        // The offset is computed from k each time instead of being accumulated, so truncating to
        // whole pixels never adds up over the rows.
        const int y = top + int(float(c.plotTop()) + float(k) * c.rowHeight());
        const ColorKey colour =
            k < rows / 2 ? ColorKey::High : (k == rows / 2 ? ColorKey::Equal : ColorKey::Low);
        dc.setPen(s.color(colour));
        const float value = c.vMax() - float(k) * span / float(rows);
        const float percent = std::fabs(c.altMax() - float(k) * altSpan / float(rows));
        const ui::Rect leftBox = GridLabelBox(left + c.plotLeft() - 51, y, k, rows);
        dc.drawText(leftBox.qrect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, format2(value));
        const ui::Rect rightBox = GridLabelBox(left + c.plotRight() + 4, y, k, rows);
        dc.drawText(rightBox.qrect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    format2(percent) + u'%');
    }
}

// Prints the same volume on both sides of each line. A maximum of 1200 over 6 rows gives 1200,
// 1000, 800 and so on down to 0.
void CMinuteWnd::drawVolumeLabels(QPainter& dc)
{
    settings::CColorScheme& s = scheme();
    const ui::CUICoordinate& c = m_volumeCoordinate;
    const int left = c.rect().left - rect().left;
    const int top = c.rect().top - rect().top;
    const int rows = c.rows();
    const float span = c.vMax() - c.vMin();
    dc.setPen(s.color(ColorKey::ValueText1));
    for (int k = 0; k <= rows; ++k) {
        const int y = top + int(float(c.plotTop()) + float(k) * c.rowHeight());
        const float value = c.vMax() - float(k) * span / float(rows);
        char text[64];
        // The small addition lifts an exact half over the rounding point, so 2.5 prints as 3.
        std::snprintf(text, sizeof text, "%.0f", double(value) + 0.005);
        const QString label = QString::fromLatin1(text);
        dc.drawText(GridLabelBox(left + c.plotLeft() - 51, y, k, rows).qrect(),
                    Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, label);
        dc.drawText(GridLabelBox(left + c.plotRight() + 4, y, k, rows).qrect(),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    }
}

void CMinuteWnd::drawMarkers(QPainter& dc)
{
    // Cleared before any early return, so the hover test never finds markers of an earlier paint.
    m_markers.clear();
    const store::DetailSlot* s = slot();
    if (!m_hasData || !s || m_pointCount <= 0)
        return;
    std::vector<protocol::AbnormalEvent> events;
    if (store::AbnormalSeries* series = m_store.FindAbnormal(s->code)) {
        // The events are copied under the series' lock and drawn after its release, so painting
        // does not hold up whoever else uses the series.
        std::lock_guard lock(*series);
        const auto items = series->Items();
        events.assign(items.begin(), items.end());
    }
    if (events.empty())
        return;

    settings::CColorScheme& scheme = this->scheme();
    const QColor mask = scheme.color(ColorKey::GridMask);
    ui::PainterStateGuard state(dc);
    dc.setFont(scheme.FontFor(12, false, kFace));
    // Drawn in the pane's coordinates; kept in the chart's client coordinates.
    const int dx = m_priceCoordinate.rect().left - rect().left - m_clientRect.left;
    const int dy = m_priceCoordinate.rect().top - rect().top - m_clientRect.top;
    for (const protocol::AbnormalEvent& event : events) {
        const std::optional<ColorKey> colour = EventKindColour(event.kind);
        const int m = ui::MinuteIndexOfTime(event.time);
        // Events filed under another security's code (the table is keyed by code alone) are not
        // this chart's.
        if (event.code != s->code || !colour || m < 0 || m >= m_pointCount)
            continue;
        const float price = s->minuteLine[std::size_t(m)].price;
        if (!std::isfinite(price) || price <= 0)
            continue;
        const ui::ChartPoint p = m_priceCoordinate.ValueToPixel(float(m), price);
        const int left = int(p.x) - 7 - 3;
        const int top = int(p.y) - 3;
        const ui::Rect box{left, top, left + 15, top + 15};
        {
            // This inner guard limits antialiasing, the missing pen and the mask brush to the
            // disc, which blanks the grid behind the symbol.
            ui::PainterStateGuard guard(dc);
            dc.setRenderHint(QPainter::Antialiasing, true);
            dc.setPen(Qt::NoPen);
            dc.setBrush(mask);
            dc.drawEllipse(QRectF(left, top, 17, 17));
        }
        dc.setPen(scheme.color(*colour));
        dc.drawText(box.qrect(), Qt::AlignCenter | Qt::TextSingleLine, EventKindSymbol(event.kind));
        m_markers.push_back({box.translated(dx, dy), event, price});
    }
}

int CMinuteWnd::OnEvent(int code, ui::WindowMessage* msg, int)
{
    // Only key-down messages are handled; other codes return 0.
    if (code != ui::UIEVT_MESSAGE || !msg || msg->message != ui::WM_KEYDOWN)
        return 0;
    handleKey(int(msg->wParam));
    return -1;
}

// Esc works in two stages: the first press hides a visible crosshair, the next asks the host to
// leave the chart. Left and Right step the crosshair by a minute. Returns true for these three
// keys even when nothing moves.
bool CMinuteWnd::handleKey(int key)
{
    if (key == ui::VK_ESCAPE) {
        if (m_cursor && m_cursor->shown != ui::kCursorHidden) {
            m_cursor->shown = ui::kCursorHidden;
            if (m_indexWnd)
                m_indexWnd->SetCursorIndex(-1);
            if (m_cursorMoved)
                m_cursorMoved();
            Invalidate(ui::kInvalidateHost);
        } else if (m_hostWindow) {
            platform::MessageTarget::postTo(m_hostWindow, UM_LEAVE_CHART);
        }
        return true;
    }
    if (key != ui::VK_LEFT && key != ui::VK_RIGHT)
        return false;
    const int n = m_hasData ? m_pointCount : 0;
    if (n <= 0 || !m_cursor)
        return true;
    // The last minute with data, and never past 240: 120 points give 119.
    const int last = n <= kLastMinute ? n - 1 : kLastMinute;
    // A crosshair that is hidden or beyond the data has no minute to step from; then Left enters
    // at the last minute and Right at minute 0.
    const bool onData = m_cursor->shown != ui::kCursorHidden && m_cursor->index >= 0 && m_cursor->index < n;
    int minute;
    if (onData) {
        minute = m_cursor->index + (key == ui::VK_LEFT ? -1 : 1);
        if (minute < 0 || minute > last)
            return true; // at an end nothing moves
    } else {
        minute = key == ui::VK_LEFT ? last : 0;
    }
    placeCursor(minute);
    return true;
}

// Puts the crosshair on a minute's price point and tells the followers. m_cursor must not be null,
// which handleKey checks before calling.
void CMinuteWnd::placeCursor(int minute)
{
    const store::DetailSlot* s = slot();
    if (!s || minute < 0 || minute >= int(s->minuteLine.size()))
        return;
    float price = s->minuteLine[std::size_t(minute)].price;
    if (!std::isfinite(price) || price <= 0)
        price = m_reference; // an unpriced minute sits on the reference line
    const ui::ChartPoint p = m_priceCoordinate.ValueToPixel(float(minute), price);
    const ui::Rect area = PlotArea();
    // ValueToPixel answers relative to the pane, so the pane's position is added to reach host
    // coordinates. The inner std::max keeps the upper bound from dropping below the lower one in
    // an empty area, which std::clamp does not allow.
    m_cursor->x =
        std::clamp(m_priceCoordinate.rect().left + int(p.x), area.left, std::max(area.left, area.right - 1));
    m_cursor->y =
        std::clamp(m_priceCoordinate.rect().top + int(p.y), area.top, std::max(area.top, area.bottom - 1));
    m_cursor->index = minute;
    m_cursor->plot = {area.left, area.top, area.right - 2, area.bottom - 2};
    m_cursor->shown = ui::kCursorOnData;
    if (m_indexWnd)
        m_indexWnd->SetCursorIndex(minute);
    // Called last, once position, index and plot are all updated, so the handler sees a consistent
    // cursor.
    if (m_cursorMoved)
        m_cursorMoved();
    Invalidate(ui::kInvalidateHost);
}

} // namespace charts
