/*
 * Shows nine rankings in a 3 x 3 grid and keeps them filled with the category picked by the market
 * command. RequestRankings asks for that category; RefreshRankings copies the answer out of the
 * store, refuses one for another category and splits it into the nine lists in the store's area.
 * Each table reads its list from there and builds its cells in OnPrepareBack, so a rewritten list
 * must be followed by ListChanged. The group handles clicks and keys ahead of the tables, picks
 * the active table and passes the message on to it.
 */
#include "ui/quotes/RankWnd.h"

#include "foundation/RuntimeLog.h"
#include "platform/Gbk.h"
#include "protocol/Requests.h"
#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/GdiDraw.h"
#include "ui/quotes/QuoteIds.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace quotes {

using settings::ColorKey;

namespace {

constexpr int kGridSize = 3;
constexpr int kEntriesPerRanking = 10;
constexpr int kTextFormat = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;

const QString kFace = QStringLiteral("宋体");

float figure(const protocol::RankEntry& entry, int k)
{
    float v;
    // The figures are raw bytes of the answer: figure 2 starts at byte 8. Copying avoids a
    // misaligned float read; k is not checked.
    std::memcpy(&v, entry.wire.figures + k * sizeof(float), sizeof v);
    return v;
}

} // namespace

const RankingInfo& Ranking(int index)
{
    static const std::array<RankingInfo, kRankingCount> rankings{{
        {u"当日涨幅", true},
        {u"当日跌幅", true},
        {u"五分钟涨幅", true},
        {u"五分钟跌幅", true},
        {u"委比前", true},
        {u"委比后", true},
        {u"震幅", true},
        {u"量比", true},
        {u"总成交金额", false},
    }};
    return rankings[std::size_t(std::clamp(index, 0, kRankingCount - 1))];
}

// Without a category RequestRankings sends nothing and RefreshRankings refuses an answer that has
// entries.
std::optional<RankCategory> RankCategoryOf(int command)
{
    switch (command) {
    case ID_RANK_SH_INDEX:
        return RankCategory{protocol::kMarketShanghai, protocol::kKindIndex};
    case ID_RANK_SH_A:
        return RankCategory{protocol::kMarketShanghai, protocol::kKindAShare};
    case ID_RANK_SH_B:
        return RankCategory{protocol::kMarketShanghai, protocol::kKindBShare};
    case ID_RANK_SZ_INDEX:
        return RankCategory{protocol::kMarketShenzhen, protocol::kKindIndex};
    case ID_RANK_SZ_A:
        return RankCategory{protocol::kMarketShenzhen, protocol::kKindAShare};
    case ID_RANK_SZ_B:
        return RankCategory{protocol::kMarketShenzhen, protocol::kKindBShare};
    case ID_RANK_SZ_SMALL_MEDIUM:
        return RankCategory{protocol::kMarketShenzhen, 0x80};
    case ID_RANK_SZ_GROWTH:
        return RankCategory{protocol::kMarketShenzhen, 0x40};
    case ID_RANK_ALL_INDEX:
        return RankCategory{protocol::kAllMarkets, protocol::kKindIndex};
    case ID_RANK_ALL_A:
        return RankCategory{protocol::kAllMarkets, protocol::kKindAShare};
    case ID_RANK_ALL_B:
        return RankCategory{protocol::kAllMarkets, protocol::kKindBShare};
    default:
        return std::nullopt;
    }
}

void DrawCellFrame(QPainter& dc, const ui::Rect& cell, const QColor& colour)
{
    const ui::Rect inner{cell.left, cell.top, cell.right - 1, cell.bottom - 1};
    ui::FrameRectangle(dc, inner, colour);
    // The second frame lies one pixel outside the first: a cell from 0 to 100 gets frames from 0
    // to 99 and from -1 to 100.
    ui::FrameRectangle(dc, {inner.left - 1, inner.top - 1, inner.right + 1, inner.bottom + 1}, colour);
}

// ---- CRankWnd ----

CRankWnd::CRankWnd(store::MarketStore& store, CRankGroupWnd& group, int index)
    : m_store(store), m_group(group), m_index(std::clamp(index, 0, kRankingCount - 1)),
      m_title(QString::fromUtf16(Ranking(index).title))
{
    m_headerHeight = 15;
    m_lineHeight = 20.0f;
    m_layoutFlags = kLayoutLinesFromHeight;
}

void CRankWnd::OnCreate()
{
    SetGridSize(0, kColumns);
    m_headerTextColour = scheme().color(ColorKey::PreDefined4);
    m_lineTextColour = scheme().color(ColorKey::ValueText1);
}

const std::vector<protocol::RankEntry>& CRankWnd::list() const
{
    // Refers to the store's own list, which RefreshRankings rewrites, so a pointer from Entry must
    // not be kept across a refresh.
    return m_store.area().rankingLists[std::size_t(m_index)];
}

const protocol::RankEntry* CRankWnd::Entry(int line) const
{
    const auto& entries = list();
    return line >= 0 && line < int(entries.size()) ? &entries[std::size_t(line)] : nullptr;
}

void CRankWnd::ListChanged()
{
    m_lastLine = int(list().size()) - 1;
    m_lastCell = 0;
    if (m_selectedLine > m_lastLine)
        SetSelection(m_lastLine, m_lastLine < 0 ? -1 : 0);
    if (m_firstLine > std::max(m_lastLine, 0))
        m_firstLine = std::max(m_lastLine, 0);
    Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
}

void CRankWnd::OnSize()
{
    CAbstractList::OnSize();
    m_clientRect = {1, 1, std::max(1, rect().width() - 1), std::max(1, rect().height() - 2)};
}

void CRankWnd::OnPrepareBack()
{
    // Rebuilds the cells for the lines on screen: cell line i shows entry m_firstLine + i, and the
    // loop ends at the first missing entry.
    ClearCells();
    const bool percent = Ranking(m_index).percent;
    for (int i = 0; i < m_visibleLines; ++i) {
        const protocol::RankEntry* entry = Entry(m_firstLine + i);
        if (!entry || m_firstLine + i > m_lastLine)
            break;
        char name[sizeof(protocol::SecurityBase::name)];
        std::memcpy(name, entry->identity + offsetof(protocol::SecurityBase, name), sizeof name);
        SetCell(0, i, AbstractItem(platform::fromGbkField(name)));

        // Figure 1 is the price shown and figure 0 the reference it is coloured against.
        AbstractItem price(figure(*entry, 1));
        price.zeroText = QStringLiteral("-"); // no trade yet
        price.colourMode = kColourReference;
        price.reference = figure(*entry, 0);
        SetCell(1, i, std::move(price));

        AbstractItem value(figure(*entry, 2));
        if (percent) {
            value.zeroText = QStringLiteral("0.00%");
            value.percentSuffix = 1;
            value.colourMode = kColourReference;
            value.reference = 0;
        } else {
            value.zeroText = QStringLiteral("0");
            value.SetFormat(0, 0);
        }
        SetCell(2, i, std::move(value));
    }
    // Each column as wide as its widest text.
    const QFontMetrics metrics(scheme().FontFor(14, false, kFace));
    // The cells hold just the lines on screen, so the widths can change as the table scrolls or
    // gets new entries.
    for (ListColumn& column : m_columns) {
        int widest = 0;
        for (const AbstractItem& cell : column.cells)
            widest = std::max(widest, metrics.horizontalAdvance(cell.DisplayText()));
        column.width = float(widest);
    }
    ComputeVisibleColumns();
}

void CRankWnd::DrawBack(QPainter& dc)
{
    // Neighbouring tables share their border lines.
    const int x0 = m_index % kGridSize == 0 ? 0 : -1;
    // Table 5 is in row 1, column 2 and starts at (-1, -1): its left and top edges fall outside
    // its rectangle, where the neighbours' edges stand for them.
    const int y0 = m_index / kGridSize == 0 ? 0 : -1;
    const QColor pen = scheme().color(ColorKey::PreDefined1);
    const int width = rect().width();
    ui::FrameRectangle(dc, {x0, y0, width, y0 + m_headerHeight + 1}, pen);
    ui::FrameRectangle(dc, {x0, y0, width, rect().height()}, pen);
}

void CRankWnd::DrawLine(QPainter& dc, int line, const ui::Rect& rect)
{
    settings::CColorScheme& s = scheme();
    if (line < 0) {
        dc.setPen(s.color(ColorKey::PreDefined4));
        dc.drawText(rect.qrect(), Qt::AlignCenter | Qt::TextSingleLine, m_title);
        return;
    }
    if (m_firstLine + line > m_lastLine)
        return;
    const QColor keep = s.color(ColorKey::ValueText1);
    // Widths of 40 and 30 give cells from 5 to 55 and from 55 to 95; the 10 extra pixels separate
    // the columns.
    int x = 5;
    for (int c = 0; c < kColumns && c < int(m_columns.size()); ++c) {
        const ListColumn& column = m_columns[std::size_t(c)];
        const int w = int(column.width) + 10;
        const ui::Rect cell{x, rect.top, x + w, rect.bottom};
        x += w;
        const AbstractItem& item = column.cells[std::size_t(line)];
        dc.setPen(c == 0 ? s.color(ColorKey::ValueText2) : CellTextColour(item, keep, s));
        DrawCachedText(dc, cell, kTextFormat, item.DisplayText(), m_texts);
    }
}

void CRankWnd::DrawDirect(QPainter& dc)
{
    // The highlight belongs to the group's active table alone, and a selection scrolled off either
    // end draws nothing.
    if (m_group.activeChild() != m_index || m_selectedLine < m_firstLine || m_selectedLine > m_lastLine)
        return;
    const int onScreen = m_selectedLine - m_firstLine;
    if (onScreen >= m_visibleLines)
        return;
    ui::Rect line = LineRect(onScreen);
    line.right -= 2;
    line.bottom -= 1;
    const QColor background = scheme().background();
    // The inverted background at alpha 0x50, 80 of 255, lets the text under it show through.
    const QColor inverse(255 - background.red(), 255 - background.green(), 255 - background.blue(), 0x50);
    dc.fillRect(line.qrect(), inverse);
}

int CRankWnd::OnEvent(int code, ui::WindowMessage* msg, int targetId)
{
    if (code == ui::UIEVT_MESSAGE && msg && msg->message == ui::WM_LBUTTONDBLCLK) {
        // The double click is used up even when nothing is opened. Opening needs a main window, a
        // selected entry and multiStock off.
        if (!m_group.multiStock() && m_group.mainWindow() != 0 && SelectedEntry())
            platform::MessageTarget::sendTo(m_group.mainWindow(), UM_OPEN_SECURITY, kOpenSelected,
                                            kOpenFromRanking);
        return -1;
    }
    return CAbstractList::OnEvent(code, msg, targetId);
}

// ---- CRankGroupWnd ----

CRankGroupWnd::CRankGroupWnd(store::MarketStore& store, protocol::MessageSender* sender)
    : m_store(store), m_sender(sender)
{
    m_layoutFlags = kLayoutEqualWidths | kLayoutFixedLines;
    m_selectMode = kSelectCell;
    m_scrollMode = -1; // the grid itself never moves with the keys
    // The tables get a reference to the group while it is still being built; their constructor
    // just stores it. Table i sits in row i / 3 and column i % 3.
    for (int i = 0; i < kRankingCount; ++i)
        m_tables[std::size_t(i)] = std::make_unique<CRankWnd>(store, *this, i);
}

CRankGroupWnd::~CRankGroupWnd() = default;

void CRankGroupWnd::OnCreate()
{
    SetGridSize(kGridSize, kGridSize);
    m_lastLine = kGridSize - 1;
    m_lastCell = kGridSize - 1;
    setPreEventEnabled(true);
    for (auto& table : m_tables)
        AddChild(table.get(), ui::Rect{}, ui::kBufferBoth);
}

void CRankGroupWnd::OnSize()
{
    CAbstractList::OnSize();
    for (int i = 0; i < kRankingCount; ++i)
        m_tables[std::size_t(i)]->SetRect(CellRect(i / kGridSize, i % kGridSize));
}

void CRankGroupWnd::RequestRankings()
{
    // The answer comes later through the store and is taken up by RefreshRankings.
    const std::optional<RankCategory> category = RankCategoryOf(m_marketCommand);
    if (!category || !m_sender)
        return;
    protocol::RequestRanking(*m_sender, protocol::kRankingTop, category->market, category->bits,
                             protocol::kRankingTopCount);
}

bool CRankGroupWnd::RefreshRankings()
{
    std::vector<protocol::RankEntry> entries;
    std::int32_t mark = -1;
    {
        store::RankSeries& series = m_store.Ranking(store::kRankTopKey);
        // Entries and mark are copied under one lock, so they belong together; the lock is
        // released before the lists and tables are touched.
        std::lock_guard lock(series);
        const auto items = series.Items().first(std::size_t(series.Count()));
        entries.assign(items.begin(), items.end());
        mark = series.mark();
    }
    const std::optional<RankCategory> asked = RankCategoryOf(m_marketCommand);
    // An empty series passes whatever its mark and clears the tables.
    if (!entries.empty() &&
        (!asked || mark != store::handlers::RankCategoryMark(asked->market, asked->bits))) {
        // A late answer for the category shown before, or one never asked for: the tables keep
        // showing the category the toolbar names.
        if (mark != m_refusedMark) {
            // The mark holds the category bits in its low byte and the market above it: 0x140 is
            // market 1, category 0x40. m_refusedMark keeps repeated refreshes from logging the
            // same mark again until an answer is accepted or another mark is refused.
            foundation::Log(foundation::LogLevel::Warning,
                            QStringLiteral("refused a ranking answer for market %1 category 0x%2: asked for "
                                           "command %3")
                                .arg(mark >> 8)
                                .arg(mark & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg(m_marketCommand));
            m_refusedMark = mark;
        }
        return false;
    }
    m_refusedMark = -1;
    auto& lists = m_store.area().rankingLists;
    for (int i = 0; i < kRankingCount; ++i) {
        std::vector<protocol::RankEntry>& list = lists[std::size_t(i)];
        list.clear();
        // Ranking 2 takes entries 20 to 29. A short answer leaves the later lists short or empty,
        // and unresolved entries are skipped, so the ones after them move up.
        for (int k = i * kEntriesPerRanking; k < (i + 1) * kEntriesPerRanking && k < int(entries.size());
             ++k) {
            if (entries[std::size_t(k)].resolved == 1)
                list.push_back(entries[std::size_t(k)]);
        }
    }
    for (auto& table : m_tables)
        table->ListChanged();
    return true;
}

const protocol::RankEntry* CRankGroupWnd::SelectedEntry() const
{
    if (m_activeChild < 0)
        return nullptr;
    return m_tables[std::size_t(m_activeChild)]->SelectedEntry();
}

void CRankGroupWnd::activate(int child)
{
    if (child == m_activeChild)
        return;
    if (m_activeChild >= 0)
        m_tables[std::size_t(m_activeChild)]->ClearSelection();
    m_activeChild = child;
}

// Returns -1 for messages handled here and 0 for those left to the normal path. Keys end here even
// when no table is active.
int CRankGroupWnd::OnPreEvent(int code, ui::WindowMessage* msg, int targetId)
{
    if (code != ui::UIEVT_MESSAGE || !msg)
        return 0;
    if (msg->message == ui::WM_KEYDOWN) {
        // The keys move the active table's selection, never the grid's.
        if (m_activeChild >= 0) {
            CRankWnd& table = *m_tables[std::size_t(m_activeChild)];
            table.OnEvent(code, msg, table.id());
        }
        return -1;
    }
    const bool click = msg->message == ui::WM_LBUTTONDOWN || msg->message == ui::WM_RBUTTONDOWN ||
                       msg->message == ui::WM_LBUTTONDBLCLK;
    if (!click)
        return 0;
    CAbstractList::OnEvent(code, msg, targetId); // selects the grid cell under the point
    if (m_selectedLine < 0 || m_selectedCell < 0)
        return 0;
    // Row 1, column 2 gives table 5. Activating comes before Dispatch, so the old table's
    // selection is gone when the new one is made.
    activate(m_selectedLine * kGridSize + m_selectedCell);
    // The click also selects the line under it in the table (in host coordinates again).
    ui::WindowMessage copy = *msg;
    const QPoint at = LocalToHost(QPoint(ui::PointX(msg->lParam), ui::PointY(msg->lParam)));
    // The point arrives in the group's own coordinates and Dispatch gets it in the host's; the
    // copy leaves the caller's message as it was.
    copy.lParam = ui::MakePointLParam(at.x(), at.y());
    m_tables[std::size_t(m_activeChild)]->Dispatch(code, &copy, targetId);
    if (host())
        host()->RequestRepaint();
    return -1;
}

void CRankGroupWnd::DrawDirect(QPainter& dc)
{
    if (m_selectedLine < 0 || m_selectedCell < 0)
        return;
    DrawCellFrame(dc, CellRect(m_selectedLine - m_firstLine, m_selectedCell),
                  scheme().color(ColorKey::Frame));
}

void CRankGroupWnd::OnSelectionChanged()
{
    // A handler takes the place of the repaint: once one is set, no repaint is requested here.
    if (m_selectionChanged)
        m_selectionChanged();
    else if (host())
        host()->RequestRepaint();
}

} // namespace quotes
