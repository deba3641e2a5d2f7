/*
 * Lists the trades of detail slot 0 in four screen columns and keeps them current while the window
 * is shown. The list addresses a trade by line and cell, where a line is a screen column and a
 * cell a row in it, so position k is line k / m_visibleLines, cell k % m_visibleLines. After the
 * trades change, Rebuild() must run first to sort pointers to them into the slot's dealOrder, then
 * Refill() to put the visible ones into cells, then Invalidate() to repaint. The window drives
 * that sequence from SetSecurity(), showEvent() and tick notices, and asks for new trades on a
 * timer. The cells and dealOrder point into the slot's own ticks, so both go stale when those are
 * replaced.
 */
#include "ui/quotes/DealDetailWnd.h"

#include "foundation/ServerTime.h"
#include "platform/Gbk.h"
#include "protocol/Dispatcher.h"
#include "protocol/MessageTypes.h"
#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "store/SlotRefresh.h"
#include "ui/framework/GdiDraw.h"
#include "ui/quotes/QuoteIds.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quotes {

using settings::ColorKey;

namespace {

constexpr int kTextFormat = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;

QString formatted(const char* format, double v)
{
    // snprintf cuts off a text that would not fit. The format has to take exactly one double.
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return QString::fromLatin1(text);
}

store::DetailSlot& dealSlot(store::MarketStore& store)
{
    // The list and its window share this one slot; the slot number 0 in requestTrades() and
    // OnHostMessage() has to stay the same as here.
    return store.area().detailSlots[0];
}

} // namespace

// ---- CDealDetailDraw ----

QString CDealDetailDraw::TimeText(const protocol::TickRecord& trade)
{
    char text[16];
    // The time is a number of the form HHMMSS: 93015 gives 9 and 930 % 100 = 30, shown as "09:30".
    // The seconds are dropped.
    std::snprintf(text, sizeof text, "%02d:%02d", (trade.time / 10000) % 100, (trade.time / 100) % 100);
    return QString::fromLatin1(text);
}

QString CDealDetailDraw::VolumeText(const protocol::TickRecord& trade)
{
    char text[32];
    // A side outside printable ASCII becomes '?'. A zero byte would otherwise end the text early,
    // and other bytes would show as stray characters.
    const char side = trade.side >= 0x20 && trade.side < 0x7F ? trade.side : '?';
    std::snprintf(text, sizeof text, "%d %c", trade.volume, side);
    return QString::fromLatin1(text);
}

void CDealDetailDraw::Draw(QPainter& dc, const ui::Rect& rect, int)
{
    // The cell holds only pointers, and the four texts below index four sub-columns, so nothing is
    // drawn unless the trade, the widths and the scheme are all there. A null previous close is
    // allowed and counts as 0.
    if (!m_trade || !m_subColumns || !m_scheme || m_subColumns->size() < 4)
        return;
    const protocol::TickRecord trade = *m_trade;
    const float prevClose = m_prevClose ? *m_prevClose : 0.0f;
    ui::PainterStateGuard guard(dc);
    // The time is drawn in the pen colour the caller set, so it has to be read before the loop
    // changes the pen.
    const QColor keep = dc.pen().color();
    const QColor priceColour = m_scheme->color(trade.price > prevClose   ? ColorKey::High
                                               : trade.price < prevClose ? ColorKey::Low
                                                                         : ColorKey::Equal);
    // The colour goes by the raw side: '-' is neutral, 'B' takes the rising colour and every other
    // value the falling one, including those VolumeText() shows as '?'.
    const QColor volumeColour = m_scheme->color(trade.side == '-'   ? ColorKey::Equal
                                                : trade.side == 'B' ? ColorKey::High
                                                                    : ColorKey::Low);
    // The order must match the captions set in the CDealDetailWnd constructor, since text i is
    // drawn in sub-column i. An amount of 123456 is shown as 12.35.
    const std::pair<QString, QColor> texts[4] = {
        {TimeText(trade), keep},
        {formatted("%.2f", double(trade.price)), priceColour},
        {formatted("%.2f", double(trade.amount) / 10000.0), m_scheme->color(ColorKey::ValueText1)},
        {VolumeText(trade), volumeColour},
    };
    int x = rect.left;
    for (int i = 0; i < 4; ++i) {
        const int w = (*m_subColumns)[std::size_t(i)].width;
        dc.setPen(texts[i].second);
        dc.drawText(QRect(x, rect.top, w, rect.height()), kTextFormat, texts[i].first);
        x += w;
    }
}

// ---- CDealDetailWnd ----

int CDealDetailWnd::s_sortKey = kDealSortTime;

CDealDetailWnd::CDealDetailWnd(store::MarketStore& store) : m_store(store)
{
    m_cellOrder = 1;
    // The header is two bands of 15 pixels: code and name above kCaptionTop, the clickable
    // captions below it. DrawLine() takes the same 15 off the bottom of its rectangle.
    m_headerHeight = 30;
    m_lineHeight = 20.0f;
    m_layoutFlags = kLayoutEqualWidths | kLayoutLinesFromHeight;
    m_arrowAxis = 1;
    m_scrollMode = kScrollCellsMoving;
    m_selectMode = kSelectCell;
    m_pageOverlap = 1;
    // The position of a caption is also its sort key, kDealSortTime to kDealSortVolume, because
    // onHeaderClick() stores the index as the key. The widths stay 0 until OnSize() sets them.
    for (const char16_t* caption : {u"时间", u"价格", u"成交额", u"成交量"})
        m_subColumns.push_back({QString::fromUtf16(caption), 0});
}

void CDealDetailWnd::OnCreate()
{
    // As a canvas's content the back layer goes straight onto the composition surface, which the
    // root clears on every paint: drawn only when dirty, the frame lines would vanish.
    setRedrawPolicy(3);
    SetGridSize(0, kScreenColumns);
    m_headerTextColour = scheme().color(ColorKey::NormalText2);
    m_lineTextColour = scheme().color(ColorKey::Equal);
}

int CDealDetailWnd::tradeCount() const
{
    // Counts the sorted pointers and not the ticks, so new trades do not count until Rebuild() has
    // run.
    return int(m_store.area().detailSlots[0].dealOrder.size());
}

const protocol::TickRecord* CDealDetailWnd::TradeAt(int k) const
{
    const auto& order = m_store.area().detailSlots[0].dealOrder;
    return k >= 0 && k < int(order.size()) ? order[std::size_t(k)] : nullptr;
}

int CDealDetailWnd::SelectedIndex() const
{
    // Without visible rows a line and cell cannot be turned into a position. A position past the
    // last trade also gives -1, so a caller can pass a result of 0 or more to TradeAt().
    if (m_selectedLine < 0 || m_selectedCell < 0 || m_visibleLines <= 0)
        return -1;
    const long long k = Linear(m_selectedLine, m_selectedCell);
    return k < tradeCount() ? int(k) : -1;
}

void CDealDetailWnd::Rebuild()
{
    store::DetailSlot& slot = dealSlot(m_store);
    auto& order = slot.dealOrder;
    order.clear();
    order.reserve(slot.ticks.size());
    // The pointers refer to elements of slot.ticks and hold only as long as that container neither
    // reallocates nor is replaced; after that the order has to be built again before anything
    // reads it.
    for (const protocol::TickRecord& trade : slot.ticks)
        order.push_back(&trade);
    const int key = s_sortKey;
    // Stable, so that equal keys keep the time order.
    std::stable_sort(order.begin(), order.end(),
                     [key](const protocol::TickRecord* a, const protocol::TickRecord* b) {
                         // The key is copied into the lambda, so one sort uses one key throughout.
                         // An unknown key sorts by time.
                         switch (key) {
                         case kDealSortPrice:
                             return a->price < b->price;
                         case kDealSortAmount:
                             return a->amount < b->amount;
                         case kDealSortVolume:
                             return a->volume < b->volume;
                         default:
                             return a->time < b->time;
                         }
                     });
    // The number of trades may have changed, so the last position, the scroll position and the
    // selection are brought back into range before Refill() uses them.
    updateLast();
}

void CDealDetailWnd::updateLast()
{
    const int n = tradeCount();
    const int v = m_visibleLines;
    // With no trades or no rows there is no last position. The -1 values make onClick() ignore
    // clicks, and the return keeps the division below from dividing by zero.
    if (n <= 0 || v <= 0) {
        m_lastLine = -1;
        m_lastCell = -1;
        m_firstLine = 0;
        m_firstCell = 0;
        SetSelection(-1, -1);
        return;
    }
    m_lastLine = (n - 1) / v;
    m_lastCell = (n - 1) % v;
    // Fewer trades than before (a new security, a smaller window): nothing may point past them.
    if (m_firstLine > m_lastLine) {
        m_firstLine = m_lastLine;
        m_firstCell = 0;
    }
    if (m_selectedLine >= 0 &&
        Linear(m_selectedLine, std::max(m_selectedCell, 0)) > Linear(m_lastLine, m_lastCell))
        SetSelection(m_lastLine, m_lastCell);
}

int CDealDetailWnd::Refill()
{
    // Clearing first removes cells that pointed to earlier trades, even when there is nothing to
    // put in their place.
    ClearCells();
    const int v = m_visibleLines;
    if (v <= 0)
        return 0;
    const store::DetailSlot& slot = dealSlot(m_store);
    const float* prevClose = &slot.detail.snapshot.prevClose;
    const int n = tradeCount();
    const int k0 = m_firstLine * v + m_firstCell;
    int k = std::max(k0, 0);
    for (; k < n && k < k0 + kScreenColumns * v; ++k) {
        const int column = k / v - m_firstLine;
        // If the first cell is not 0, the range of four full columns reaches into a fifth, and the
        // loop ends there.
        if (column < 0 || column >= kScreenColumns)
            break;
        // The cell gets the addresses of the previous close and the sub-columns, not copies, so a
        // later change to either shows at the next drawing without another Refill().
        SetCell(
            column, k % v,
            AbstractItem(std::make_unique<CDealDetailDraw>(TradeAt(k), prevClose, &m_subColumns, &scheme())));
    }
    return k;
}

void CDealDetailWnd::OnSize()
{
    // The base class goes first, as updateLast() and Refill() work from the row count and the code
    // below from the column widths. Setting the sub-column widths after Refill() is fine, because
    // the cells read them only when drawn.
    CAbstractList::OnSize();
    updateLast();
    Refill();
    const int columnWidth = m_columns.empty() ? 0 : int(m_columns.front().width);
    m_subColumns[0].width = kFirstSubColumnWidth;
    // The rest of the column is split in three, less 3 pixels each, which leaves a gap before the
    // frame line. A column of 250 gives (250 - 40) / 3 - 3 = 67. Columns too narrow for this get
    // 0, never a negative width.
    for (std::size_t i = 1; i < m_subColumns.size(); ++i)
        m_subColumns[i].width = std::max(0, int(float(columnWidth - kFirstSubColumnWidth) / 3.0f - 3.0f));
}

void CDealDetailWnd::DrawBack(QPainter& dc)
{
    const QColor frame = scheme().color(ColorKey::Frame);
    const int width = rect().width();
    const int height = rect().height();
    int x = 0;
    for (int c = 0; c < kScreenColumns && c < int(m_columns.size()); ++c) {
        // Adds up the truncated column widths, as DrawLine() does for the captions, so the
        // vertical lines and the captions stay aligned.
        x += int(m_columns[std::size_t(c)].width);
        ui::VLine(dc, x - 1, kCaptionTop, height - 1, frame);
    }
    ui::HLine(dc, kCaptionTop, 0, width - 1, frame);
    ui::HLine(dc, m_headerHeight, 0, width - 1, frame);
}

void CDealDetailWnd::DrawLine(QPainter& dc, int line, const ui::Rect& rect)
{
    settings::CColorScheme& s = scheme();
    // Here a line of 0 or more is a screen row, drawn across all four screen columns; a negative
    // one stands for the header. CellRect() takes the row first, while GetCell() and SetCell()
    // take the screen column first.
    if (line >= 0) {
        for (int c = 0; c < kScreenColumns; ++c) {
            const ui::Rect cell = CellRect(line, c);
            if (!cell.isEmpty() && Reaches(cell))
                DrawCell(dc, GetCell(c, line), cell, 0, s);
        }
        return;
    }
    const store::DetailSlot& slot = dealSlot(m_store);
    const int titleBottom = rect.bottom - 15;
    if (slot.inUse) {
        char code[16];
        std::snprintf(code, sizeof code, "%06d", slot.code);
        dc.drawText(QRect(rect.left + 3, rect.top, 50, titleBottom - rect.top),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLatin1(code));
        char name[sizeof(protocol::SecurityBase::name)];
        // The identity is raw bytes, so the name is copied out from its offset in SecurityBase.
        std::memcpy(name, slot.identity + offsetof(protocol::SecurityBase, name), sizeof name);
        const QPen keep = dc.pen();
        dc.setPen(s.color(ColorKey::ValueText1));
        dc.drawText(QRect(rect.left + 53, rect.top, std::max(0, rect.width() - 53), titleBottom - rect.top),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, platform::fromGbkField(name));
        // The captions below use the pen the caller set, so the name's colour must not stay on.
        dc.setPen(keep);
    }
    int left = rect.left;
    for (int c = 0; c < kScreenColumns && c < int(m_columns.size()); ++c) {
        int x = left;
        for (const DealSubColumn& sub : m_subColumns) {
            DrawCachedText(dc, {x, titleBottom, x + sub.width, rect.bottom}, kTextFormat, sub.caption,
                           m_texts);
            x += sub.width;
        }
        left += int(m_columns[std::size_t(c)].width);
    }
}

void CDealDetailWnd::DrawDirect(QPainter& dc)
{
    // Marks the selected trade with a line along the bottom of its cell, 3 pixels in from each
    // side. Nothing is drawn if the selection lies past the trades or has scrolled out of the four
    // screen columns.
    if (SelectedIndex() < 0)
        return;
    const int column = m_selectedLine - m_firstLine;
    if (column < 0 || column >= kScreenColumns || m_selectedCell >= m_visibleLines)
        return;
    const ui::Rect cell = CellRect(m_selectedCell, column);
    if (cell.isEmpty())
        return;
    ui::HLine(dc, cell.bottom - 1, cell.left + 3, cell.right - 1 - 3, scheme().color(ColorKey::Frame));
}

bool CDealDetailWnd::onHeaderClick(int x, int y)
{
    // The result tells OnEvent() whether the click belonged to the caption band. A click there
    // counts as handled even if it hits the gap beside the sub-columns and changes nothing.
    if (y < kCaptionTop || y >= m_headerHeight || m_columns.empty())
        return false;
    const int columnWidth = int(m_columns.front().width);
    if (columnWidth <= 0 || x < 0)
        return true;
    // All screen columns have the same captions, so the click is folded into one of them. With
    // columns of 250, x 600 gives 100, which falls in the price sub-column from 40 to 107.
    const int within = x % columnWidth;
    int left = 0;
    for (int i = 0; i < int(m_subColumns.size()); ++i) {
        const int w = m_subColumns[std::size_t(i)].width;
        if (within >= left && within < left + w) {
            s_sortKey = i;
            Rebuild();
            Refill();
            Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
            break;
        }
        left += w;
    }
    return true;
}

// The list's own hit test reads screen rows as lines; here a line is a screen column.
int CDealDetailWnd::onClick(int x, int y)
{
    // The line height is checked because the row is found by dividing by it, and a last line of -1
    // means there are no trades to select.
    if (y < m_headerHeight || m_lastLine < 0 || m_columns.empty() || m_lineHeight <= 0)
        return 0;
    const int columnWidth = int(m_columns.front().width);
    if (columnWidth <= 0 || x < 0)
        return 0;
    const int column = x / columnWidth;
    const int row = int(float(y - m_headerHeight) / m_lineHeight);
    if (column >= kScreenColumns || row >= m_visibleLines)
        return 0;
    const int line = m_firstLine + column;
    // The last screen column may be only partly filled, so a click below its final trade selects
    // nothing.
    if (Linear(line, row) > Linear(m_lastLine, m_lastCell))
        return 0;
    if (line == m_selectedLine && row == m_selectedCell)
        return 0;
    SetSelection(line, row);
    OnSelectionChanged();
    if (host())
        host()->RequestRepaint();
    return 0;
}

int CDealDetailWnd::OnEvent(int code, ui::WindowMessage* msg, int targetId)
{
    // Left clicks are handled here in full and do not reach the base class, whose hit test takes
    // rows for lines. Other events go on to it.
    if (code == ui::UIEVT_MESSAGE && msg && msg->message == ui::WM_LBUTTONDOWN) {
        const int x = ui::PointX(msg->lParam);
        const int y = ui::PointY(msg->lParam);
        if (onHeaderClick(x, y))
            return -1;
        return onClick(x, y);
    }
    return CAbstractList::OnEvent(code, msg, targetId);
}

// ---- CWndDealDetail ----

CWndDealDetail::CWndDealDetail(settings::CColorScheme& scheme, store::MarketStore& store,
                               protocol::MessageSender* sender, const platform::Clock& clock, int requestMs,
                               QWidget* parent)
    : ui::CContainerWnd(scheme, parent), m_store(store), m_sender(sender), m_clock(clock),
      m_requestMs(requestMs), m_canvas(store)
{
    AttachRoot(&m_canvas);
    // Gives the list the focus within the window, so that it is the control keys are meant for.
    SetFocusId(list().id());
}

CWndDealDetail::~CWndDealDetail() = default;

void CWndDealDetail::SetSecurity(const protocol::SecurityRecord& record)
{
    store::DetailSlot& slot = dealSlot(m_store);
    // The market is compared as well, since the same code can exist in both. Showing the same
    // security again leaves the slot as it is, so its trades can be listed at once while new ones
    // are requested.
    if (!slot.inUse || slot.market != record.market || slot.code != record.base.code)
        slot.Assign(record);
    list().Rebuild();
    list().Refill();
    list().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
    requestTrades();
}

void CWndDealDetail::requestTrades()
{
    if (m_sender)
        store::RequestSlot(m_store, *m_sender, 0);
}

void CWndDealDetail::showEvent(QShowEvent* e)
{
    ui::CContainerWnd::showEvent(e);
    // The slot's order vector goes whenever another view refreshes the slot: build it again.
    list().Rebuild();
    list().Refill();
    list().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
    requestTrades();
    // The timer runs only while the window is shown; hideEvent() stops it.
    SetTimer(kTimerRequestDeals, m_requestMs);
}

void CWndDealDetail::hideEvent(QHideEvent* e)
{
    KillTimer(kTimerRequestDeals);
    ui::CContainerWnd::hideEvent(e);
}

platform::LResult CWndDealDetail::OnHostMessage(std::uint32_t message, platform::WParam wParam,
                                                platform::LParam, platform::Payload&)
{
    if (message == protocol::UM_DATA_CHANGED && wParam == protocol::kDataChangedTicks) {
        // The refresh has to come before Rebuild(), which sorts whatever trades the slot holds at
        // that moment.
        store::RefreshSlot(m_store, 0);
        list().Rebuild();
        list().Refill();
        list().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
    } else if (message == platform::WM_TIMER && wParam == kTimerRequestDeals) {
        // Outside trading hours the timer keeps running but sends nothing, so requests resume by
        // themselves when trading starts.
        if (!isHidden() && foundation::IsTradingTime(m_clock, m_store) && !foundation::MarketsClosed(m_store))
            requestTrades();
    }
    return 0;
}

void CWndDealDetail::keyPressEvent(QKeyEvent* e)
{
    // Escape belongs to the main window (back to the list).
    if (ui::VirtualKeyFromQt(e->key(), e->modifiers()) == ui::VK_ESCAPE) {
        // An ignored key event is passed on by Qt to the parent widget; calling the base class
        // here could use it up first.
        e->ignore();
        return;
    }
    ui::CContainerWnd::keyPressEvent(e);
}

} // namespace quotes
