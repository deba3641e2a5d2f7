/*
 * Lays out one security's quotation screen, routes its left-button input and paints the crosshair
 * over whichever chart set is shown. A size or fold change recomputes m_layout, places the views
 * from it and then refreshes the plot rectangles that the cursors keep. OnEvent offers a mouse
 * message to the K-line drawings first, then to the fold box and the crosshair, and asks the host
 * for a repaint. The cursors and the drag state live here and reach the charts by pointer in
 * OnCreate, so both sides work on the same position. Crosshair turns that state into rectangles
 * and texts, which DrawDirect paints.
 */
#include "ui/quotes/QuotationCanva.h"

#include "store/MarketStore.h"
#include "store/SlotRefresh.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/GdiDraw.h"
#include "ui/framework/MinuteCoordinate.h"

#include <QPainter>

#include <cmath>

namespace quotes {

using settings::ColorKey;

namespace {

constexpr int kValueBoxWidth = 50;
constexpr int kTimeBoxWidth = 80;
constexpr int kBoxHeight = 15;

// Cuts toward zero instead of rounding: 3.456 gives 3.45 and -1.239 gives -1.23.
double truncated2(float value)
{
    // In double, so that a price such as 10.10f is not cut to 10.09.
    return std::trunc(double(value) * 100.0) / 100.0;
}

// A coordinate's plot rectangle in host coordinates.
ui::Rect plotOf(const ui::CUICoordinate& c)
{
    // The plot edges are relative to the coordinate's own origin, so an origin at (100, 50) with
    // plotLeft 10 gives a host left edge of 110.
    const QPoint origin = c.LocalToHost(QPoint(0, 0));
    return {origin.x() + c.plotLeft(), origin.y() + c.plotTop(), origin.x() + c.plotRight(),
            origin.y() + c.plotBottom()};
}

// The value of a coordinate at a host point (scale 0 the value range, 1 the secondary range).
float valueAt(const ui::CUICoordinate& c, QPoint host, int scale = 0)
{
    const QPoint local = c.HostToLocal(host);
    return c.PixelToValue(float(local.x()), float(local.y()), scale).y;
}

bool inRows(const ui::Rect& r, int y)
{
    // The bottom row is excluded, so of two panes that touch, one alone claims the shared row. A
    // pane without a plot claims none.
    return !r.isEmpty() && y >= r.top && y < r.bottom;
}

ui::Rect shrunk(ui::Rect r)
{
    r.right -= 2;
    r.bottom -= 2;
    return r;
}

} // namespace

QString CursorPriceText(float price)
{
    return QString::asprintf("%.2f", truncated2(price));
}

QString CursorPercentText(float value)
{
    return QString::asprintf("%.2f%%", truncated2(value));
}

QString CursorMinuteText(int minuteIndex)
{
    // The time comes packed as hhmmss: 93100 gives 9 and 31, shown as 09:31.
    const int t = ui::TimeOfMinuteIndex(minuteIndex);
    return QString::asprintf("%02d:%02d", t / 10000, t / 100 % 100);
}

QString CursorDateText(int yyyymmdd)
{
    return QString::asprintf("%04d/%02d/%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

// The base receives m_minute before that member is constructed, so it may keep the reference but
// not use it yet. Members are built in declaration order: the bottom bar needs the minute chart
// and its pane, and m_index needs m_kline, so their order in the class matters.
CQuotationCanva::CQuotationCanva(store::MarketStore& store, protocol::MessageSender& sender,
                                 const platform::Clock& clock)
    : ui::CUICanva(m_minute), m_store(store), m_minute(store, clock), m_minuteIndex(store),
      m_bottomBar(m_minute, m_minuteIndex), m_quote(store.area()), m_trades(store.area()), m_moneyFlow(store),
      m_kline(store, sender, clock), m_index(store, m_kline)
{
}

CQuotationCanva::~CQuotationCanva() = default;

void CQuotationCanva::OnCreate()
{
    // The minute chart caches both layers, unlike a canvas's usual content view: a content view
    // draws its back layer onto the composition surface only when it is dirty, and the root
    // clears that surface on every paint, so its title and labels would vanish on the next paint.
    AddChild(&m_minute, ui::Rect{}, ui::kBufferBoth);
    for (ui::CUIWnd* view : std::initializer_list<ui::CUIWnd*>{
             &m_bottomBar, &m_quote, &m_trades, &m_moneyFlow, &m_kline, &m_index, &m_minuteIndex})
        AddChild(view, ui::Rect{}, ui::kBufferBoth);
    m_minute.SetCursor(&m_minuteCursor);
    m_minute.SetIndexWnd(&m_minuteIndex);
    m_minute.SetHostWindow(host()->handle());
    m_kline.SetCursor(&m_klineCursor, &m_drag);
    m_kline.SetOverlay(&m_drawingTools);
    m_kline.SetPriceLines(&m_overlaySecurity);
    if (!m_store.formulaFolders().isEmpty()) {
        m_formulaTabs = std::make_unique<workbench::CFormulaTabs>(m_store.formulaFolders());
        if (m_formulaTabs->size() > 0)
            m_index.SetTabSource(m_formulaTabs.get());
    }
    showSets();
    // The screen starts with both side columns.
    m_panelMode = 3;
    // The 3 lies outside the panelMode values and steps down to 2, kPanelsQuoteAndMoneyFlow, so
    // the first layout takes the same path through showColumns and OnSize as a later fold.
    CyclePanels();
}

void CQuotationCanva::SetChartMode(int mode)
{
    // Any value other than kKLineSet selects the minute set. The mode may be set before there is a
    // host; then no repaint is asked for.
    m_chartMode = mode == kKLineSet ? kKLineSet : kMinuteSet;
    showSets();
    if (host())
        host()->RequestRepaint();
}

void CQuotationCanva::showSets()
{
    const bool minute = m_chartMode == kMinuteSet;
    for (ui::CUIWnd* view : std::initializer_list<ui::CUIWnd*>{&m_minute, &m_minuteIndex, &m_bottomBar})
        view->Show(minute);
    m_kline.Show(!minute);
    m_index.Show(!minute);
}

void CQuotationCanva::CyclePanels()
{
    // From 0 the step would give -1, which wraps to 2. Visibility and layout both read
    // m_panelMode, so it changes first.
    m_panelMode = m_panelMode - 1 < 0 ? kPanelsQuoteAndMoneyFlow : m_panelMode - 1;
    showColumns();
    OnSize();
}

void CQuotationCanva::showColumns()
{
    m_moneyFlow.Show(m_panelMode > kPanelsQuote);
    m_quote.Show(m_panelMode > kPanelsNone);
    m_trades.Show(m_panelMode > kPanelsNone);
}

void CQuotationCanva::OnSize()
{
    // The canvas lays out its content view itself: the base would give it the whole canvas.
    const int w = rect().width();
    const int h = rect().height();
    if (w <= 0 || h <= 0)
        return;
    m_layout = ComputeQuotationLayout(w, h, m_panelMode, ui::kPriceRows + ui::kVolumeRows);
    // A folded column is hidden by showColumns and keeps its last rectangle.
    if (m_layout.moneyFlowColumn)
        m_moneyFlow.SetRect(m_layout.moneyFlow);
    if (m_layout.quoteColumn) {
        m_quote.SetRect(m_layout.quote);
        m_trades.SetRect(m_layout.trades);
    }
    m_kline.SetRect(m_layout.kline);
    m_index.SetRect(m_layout.index);
    m_minute.SetRect(m_layout.minute);
    m_minuteIndex.SetRect(m_layout.minuteIndex);
    m_bottomBar.SetRect(m_layout.bottomBar);
    // Must follow the SetRect calls: the plots are read back from the charts at their new size.
    updateCursorPlots();
    Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
}

void CQuotationCanva::updateCursorPlots()
{
    m_minuteCursor.plot = shrunk(m_minute.PlotArea());
    m_klineCursor.plot = shrunk(m_kline.PlotRect());
}

void CQuotationCanva::ResetCursors()
{
    for (ui::ChartCursor* c : {&m_minuteCursor, &m_klineCursor}) {
        c->shown = ui::kCursorHidden;
        c->index = -1;
        c->targetIndex = -1;
    }
    // The drag is dropped without EndDrag, so a reset opens no interval menu.
    m_drag = ui::DragState{};
    m_kline.SetCursorOffset(-1);
    m_index.SetCursorIndex(-1);
    m_minuteIndex.SetCursorIndex(-1);
    if (host())
        host()->RequestRepaint();
}

void CQuotationCanva::EndDrag(QPoint point)
{
    if (!m_drag.active)
        return;
    // The drag flag stays set while the chart evaluates the drag and is cleared before the menu
    // handler runs, so a release that arrives during the menu finds nothing to end.
    const bool wide = m_kline.EndDrag(point);
    m_drag.active = false;
    if (wide && m_intervalMenu)
        m_intervalMenu(point);
}

int CQuotationCanva::OnEvent(int code, ui::WindowMessage* msg, int)
{
    if (code != ui::UIEVT_MESSAGE || !msg || !host() || host()->isMinimized())
        return 0;
    const QPoint p(ui::PointX(msg->lParam), ui::PointY(msg->lParam));
    bool handled = false;
    // The drawings see the chart's mouse first: placing or moving one moves no crosshair.
    if (m_chartMode == kKLineSet && m_kline.overlay() &&
        (msg->message == ui::WM_LBUTTONDOWN || msg->message == ui::WM_MOUSEMOVE ||
         msg->message == ui::WM_LBUTTONUP) &&
        m_kline.overlay()->OnChartMouse(m_kline, msg->message, unsigned(msg->wParam), p)) {
        host()->RequestRepaint();
        return 0;
    }
    switch (msg->message) {
    case ui::WM_LBUTTONDOWN:
    case ui::WM_MOUSEMOVE:
        // wParam must be the left-button flag alone: a move with no button, or a press with Ctrl
        // or Shift held, leaves the crosshair where it is.
        if (msg->wParam != ui::MK_LBUTTON)
            break;
        // Only a press folds: a held button moving inside the box would cycle on every move.
        if (msg->message == ui::WM_LBUTTONDOWN && m_layout.foldBox.contains(p.x(), p.y())) {
            CyclePanels();
            handled = true;
            break;
        }
        onLeftButton(p);
        handled = true;
        break;
    case ui::WM_LBUTTONUP:
        if (m_drag.active) {
            EndDrag(p);
            handled = true;
        }
        break;
    case ui::WM_MOUSEHOVER:
        if (m_chartMode == kMinuteSet && m_hover)
            m_hover(p);
        break;
    default:
        break;
    }
    if (handled)
        host()->RequestRepaint();
    return 0;
}

void CQuotationCanva::onLeftButton(QPoint p)
{
    // The crosshair and the panes' legends are drawn on every paint: following the pointer
    // redraws no cached layer, the repaint after the event is enough.
    if (m_chartMode == kKLineSet) {
        if (m_klineCursor.plot.contains(p.x(), p.y()))
            m_kline.TrackPointer(p);
        return;
    }
    if (!m_minuteCursor.plot.contains(p.x(), p.y()))
        return;
    m_minuteCursor.x = p.x();
    m_minuteCursor.y = p.y();
    m_minuteCursor.index = m_minute.MinuteAtX(p.x());
    // This state makes Crosshair read the price at the pointer's height; kCursorOnData would take
    // the price of the indexed minute instead.
    m_minuteCursor.shown = ui::kCursorFollowsMouse;
    m_minuteIndex.SetCursorIndex(m_minuteCursor.index);
}

CrosshairDrawing CQuotationCanva::Crosshair() const
{
    CrosshairDrawing d;
    const bool minute = m_chartMode == kMinuteSet;
    const ui::ChartCursor& c = minute ? m_minuteCursor : m_klineCursor;
    if (c.shown == ui::kCursorHidden || c.plot.isEmpty())
        return d;
    d.shown = true;
    d.x = c.x;
    d.y = c.y;
    d.plot = c.plot;
    const QPoint at(c.x, c.y);
    // The halved height is subtracted once and the full height added, so no row is lost to integer
    // division: for y 100 the box spans 93 to 108, 15 rows. With a plot from x 60 the left box
    // spans 8 to 58.
    d.left.rect = {c.plot.left - 2 - kValueBoxWidth, c.y - kBoxHeight / 2, c.plot.left - 2,
                   c.y - kBoxHeight / 2 + kBoxHeight};
    d.right.rect = {c.plot.right + 3, d.left.rect.top, c.plot.right + 3 + kValueBoxWidth, d.left.rect.bottom};
    d.time.rect = {c.x - kTimeBoxWidth / 2, c.plot.bottom + 2, c.x + kTimeBoxWidth / 2,
                   c.plot.bottom + 2 + kBoxHeight};

    const ui::CUICoordinate& price = minute
                                         ? static_cast<const ui::CUICoordinate&>(m_minute.priceCoordinate())
                                         : m_kline.priceCoordinate();
    const ui::CUICoordinate& volume = minute
                                          ? static_cast<const ui::CUICoordinate&>(m_minute.volumeCoordinate())
                                          : m_kline.volumeCoordinate();
    const ui::CUICoordinate& indicator =
        minute ? static_cast<const ui::CUICoordinate&>(m_minuteIndex.coordinate()) : m_index.coordinate();
    // The first pane whose rows hold the pointer supplies the values. Between panes hasValues
    // stays false and DrawDirect draws the lines without value boxes.
    if (inRows(plotOf(price), c.y)) {
        d.hasValues = true;
        if (minute) {
            // The value at the pointer's height is the fallback, kept when there is no slot or the
            // index lies outside the slot's minutes.
            float value = valueAt(price, at);
            const store::DetailSlot* slot = store::SlotAt(m_store.area(), m_minute.row());
            if (c.shown == ui::kCursorOnData && slot && c.index >= 0 &&
                c.index < int(slot->minuteLine.size()))
                value = slot->minuteLine[std::size_t(c.index)].price;
            d.left.text = CursorPriceText(value);
            d.right.text = CursorPercentText(valueAt(price, at, 1));
        } else {
            float value = valueAt(price, at);
            const auto bars = m_kline.bars();
            // c.index counts from the start of the series, while bars() starts at the window:
            // index 103 with windowFirst 100 is bars[3].
            const int i = c.index - m_kline.windowFirst();
            if (c.shown == ui::kCursorOnData && i >= 0 && i < int(bars.size()))
                value = bars[std::size_t(i)].kline.close;
            // The format rounds here, while the minute set's price is cut: 10.126 reads 10.13 on
            // this chart and 10.12 on the other. Both sides show the price.
            d.left.text = QString::asprintf("%.2f", double(value));
            d.right.text = d.left.text;
        }
    } else if (inRows(plotOf(volume), c.y)) {
        d.hasValues = true;
        d.left.text = QString::asprintf("%.0f", double(valueAt(volume, at)));
        d.right.text = d.left.text;
    } else if (inRows(plotOf(indicator), c.y)) {
        d.hasValues = true;
        d.left.text = QString::asprintf(minute ? "%.2f" : "%.3f", double(valueAt(indicator, at)));
        d.right.text = d.left.text;
    }

    if (minute) {
        d.hasTime = c.index >= 0;
        d.time.text = CursorMinuteText(c.index);
    } else {
        const auto bars = m_kline.bars();
        const int i = c.index - m_kline.windowFirst();
        d.hasTime = i >= 0 && i < int(bars.size());
        if (d.hasTime)
            d.time.text = CursorDateText(bars[std::size_t(i)].kline.date);
    }
    return d;
}

void CQuotationCanva::DrawDirect(QPainter& dc)
{
    const CrosshairDrawing d = Crosshair();
    if (!d.shown)
        return;
    ui::PainterStateGuard guard(dc);
    settings::CColorScheme& s = scheme();
    const QColor line = s.color(ColorKey::Equal);
    ui::VLine(dc, d.x, d.plot.top, d.plot.bottom - 1, line);
    ui::HLine(dc, d.y, d.plot.left, d.plot.right - 1, line);
    dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
    // The fill comes first and hides the chart under the text; the boxes are painted after the
    // lines and so cover them as well.
    const auto box = [&](const CrosshairBox& b) {
        ui::FillSolid(dc, b.rect, s.color(ColorKey::GridMask));
        ui::FrameRectangle(dc, b.rect, line);
        dc.setPen(s.color(ColorKey::NormalText2));
        dc.drawText(b.rect.qrect(), Qt::AlignCenter | Qt::TextSingleLine, b.text);
    };
    if (d.hasValues) {
        box(d.left);
        box(d.right);
    }
    if (d.hasTime)
        box(d.time);
}

void CQuotationCanva::DrawTop(QPainter& dc)
{
    const ui::Rect& b = m_layout.foldBox;
    if (b.isEmpty())
        return;
    ui::PainterStateGuard guard(dc);
    settings::CColorScheme& s = scheme();
    const QColor frame = s.color(ColorKey::Frame);
    ui::FrameRectangle(dc, b, frame);
    dc.setPen(frame);
    dc.setFont(s.FontFor(12, false, QStringLiteral("宋体")));
    // The label ends at the box's left edge: a box 10 pixels wide gives 60 pixels of text room,
    // with 2 more above and below.
    const ui::Rect text{b.left - b.width() - 50, b.top - 2, b.left, b.bottom + 2};
    dc.drawText(text.qrect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("折叠"));
}

} // namespace quotes
