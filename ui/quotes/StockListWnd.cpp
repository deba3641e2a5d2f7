/*
 * Keeps the quote table: loads the securities a command stands for into the store's quoteRows,
 * orders them through quoteOrder, a vector of pointers into those rows, and paints the lines on
 * screen. Reload fills the rows, sorts them and requests their data. Refresh then copies newer
 * records into the visible rows and notes what differed, and InvalidateRefreshed rebuilds the
 * cells and repaints just those that look different. DrawDirect paints changed prices highlighted
 * and InvalidateFlashEnd takes the highlight away. Changes are noted by screen line, not by
 * security, so code that replaces the lines on screen drops them.
 */
#include "ui/quotes/StockListWnd.h"

#include "platform/Gbk.h"
#include "protocol/Requests.h"
#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/GdiDraw.h"
#include "ui/quotes/AbnormalText.h"
#include "ui/quotes/QuoteIds.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace quotes {

using protocol::SecurityRecord;
using settings::ColorKey;
using store::QuoteLine;

namespace {

// Decides which cell cellFor builds. It also picks the font in DrawLine, where Name has its own,
// and the export text, where Events is written as words.
enum class CellKind
{
    Order,   // position in display order + 1
    Code,    // six digits
    Name,    // text from GBK
    Events,  // the line's abnormal-movement symbols
    Real,    // a float field
    Integer, // an int32 field
};
// The block of the record a column reads. While its bit is missing from validFlags, the cell shows
// a dash and the line sorts behind those that have the data.
enum class Group
{
    None,
    Quote,   // needs the quote bit
    Finance, // needs the finance bit
};
// Turned into the cell's colourMode by cellFor. Plain leaves the mode alone, so the cell takes the
// pen colour that DrawLine finds on entry.
enum class Colour
{
    Plain,
    Fixed,     // ValueText2
    PrevClose, // compared with the previous close
    Zero,      // compared with 0
};
// Field sorts by the number the column's accessor returns, before any scaling done for display.
// None leaves the lines in the order they were loaded.
enum class SortKey
{
    None,
    Code,
    Name,
    Events,
    Field,
};

// What a real cell shows of its field.
enum class Shown
{
    Field,
    TenThousands,   // 总成交额 in 万
    RoundedAverage, // 均价: truncate((x + 0.005) × 100) / 100
};

using RealField = float (*)(const SecurityRecord&);
using IntField = std::int32_t (*)(const SecurityRecord&);

} // namespace

// One row of the column table. At most one of real and integer is set: Sort falls back to integer
// when real is null, so a column with SortKey::Field must have one of them.
struct CStockListWnd::ColumnSpec
{
    const char16_t* caption;
    float width;
    CellKind cell;
    Group group;
    Colour colour;
    SortKey sort;
    RealField real;
    IntField integer;
    const char16_t* headerSuffix;
    Shown shown;
};

namespace {

// Each macro fills two neighbouring initialisers, real and then integer, so a table row names its
// field once and leaves the other accessor null. The lambdas capture nothing and therefore convert
// to plain function pointers.
#define REAL(expr) [](const SecurityRecord& r) -> float { return (expr); }, nullptr
#define INT(expr) nullptr, [](const SecurityRecord& r) -> std::int32_t { return (expr); }
#define NONE nullptr, nullptr

// The 32 columns: caption, width, cell, the data it needs, colour rule, sort key, field, the
// header's unit and what a real cell shows of its field.
const std::array<CStockListWnd::ColumnSpec, kStockListColumnCount>& columnSpecs()
{
    using C = CellKind;
    using G = Group;
    using K = Colour;
    using S = SortKey;
    // The position of a row matters: StockListCaption indexes this table with the kCol constants,
    // so moving a row means moving its constant too. Captions must be unique, because columns are
    // matched to their rules by caption and the first match wins.
    static const std::array<CStockListWnd::ColumnSpec, kStockListColumnCount> specs{{
        {u"顺序", 40, C::Order, G::None, K::Plain, S::None, NONE, nullptr, Shown::Field},
        {u"代码", 60, C::Code, G::None, K::Fixed, S::Code, NONE, nullptr, Shown::Field},
        {u"名字", 70, C::Name, G::None, K::Fixed, S::Name, NONE, nullptr, Shown::Field},
        {u"昨收", 60, C::Real, G::Quote, K::Fixed, S::Field, REAL(r.quote.prevClose), nullptr, Shown::Field},
        {u"今开", 60, C::Real, G::Quote, K::PrevClose, S::Field, REAL(r.quote.open), nullptr, Shown::Field},
        {u"最高", 60, C::Real, G::Quote, K::PrevClose, S::Field, REAL(r.quote.high), nullptr, Shown::Field},
        {u"最低", 60, C::Real, G::Quote, K::PrevClose, S::Field, REAL(r.quote.low), nullptr, Shown::Field},
        {u"最新", 60, C::Real, G::Quote, K::PrevClose, S::Field, REAL(r.quote.last), nullptr, Shown::Field},
        {u"异动信息", 80, C::Events, G::None, K::Plain, S::Events, NONE, nullptr, Shown::Field},
        {u"资金比", 80, C::Real, G::Quote, K::Zero, S::Field, REAL(r.moneyRatio), u"(%)", Shown::Field},
        {u"大单比", 80, C::Real, G::Quote, K::Zero, S::Field, REAL(r.bigOrderRatio), u"(%)", Shown::Field},
        {u"买价", 60, C::Real, G::Quote, K::PrevClose, S::Field, REAL(r.quote.bid), nullptr, Shown::Field},
        {u"卖价", 60, C::Real, G::Quote, K::PrevClose, S::Field, REAL(r.quote.ask), nullptr, Shown::Field},
        {u"涨幅", 60, C::Real, G::Quote, K::Zero, S::Field, REAL(r.changePercent), u"(%)", Shown::Field},
        {u"现量", 60, C::Integer, G::Quote, K::Plain, S::Field, INT(r.quote.curVolume), nullptr,
         Shown::Field},
        {u"总量", 80, C::Integer, G::Quote, K::Plain, S::Field, INT(r.quote.volume), nullptr, Shown::Field},
        {u"总成交额", 100, C::Real, G::Quote, K::Plain, S::Field, REAL(r.quote.amount), u"(万)",
         Shown::TenThousands},
        {u"均价", 60, C::Real, G::Quote, K::PrevClose, S::Field, REAL(r.averagePrice), nullptr,
         Shown::RoundedAverage},
        {u"涨跌", 60, C::Real, G::Quote, K::Zero, S::Field, REAL(r.change), nullptr, Shown::Field},
        {u"外盘", 60, C::Integer, G::Quote, K::Plain, S::Field, INT(r.quote.outerVolume), nullptr,
         Shown::Field},
        {u"内盘", 60, C::Integer, G::Quote, K::Plain, S::Field, INT(r.quote.innerVolume), nullptr,
         Shown::Field},
        {u"量比", 60, C::Real, G::Quote, K::Plain, S::Field, REAL(r.quote.volumeRatio), nullptr,
         Shown::Field},
        {u"委比", 60, C::Real, G::Quote, K::Zero, S::Field, REAL(r.quote.orderRatio), nullptr, Shown::Field},
        {u"委差", 60, C::Integer, G::Quote, K::Zero, S::Field, INT(r.quote.orderDiff), nullptr, Shown::Field},
        {u"股东人数", 80, C::Integer, G::Finance, K::Plain, S::Field, INT(r.finance.shareholders), nullptr,
         Shown::Field},
        {u"总股本", 115, C::Real, G::Finance, K::Plain, S::Field, REAL(r.finance.totalShares), nullptr,
         Shown::Field},
        {u"可流通股", 115, C::Real, G::Finance, K::Plain, S::Field, REAL(r.finance.floatShares), nullptr,
         Shown::Field},
        {u"总资产", 115, C::Real, G::Finance, K::Plain, S::Field, REAL(r.finance.totalAssets), nullptr,
         Shown::Field},
        {u"总负债", 115, C::Real, G::Finance, K::Plain, S::Field, REAL(r.finance.totalLiabilities), nullptr,
         Shown::Field},
        {u"净资产", 115, C::Real, G::Finance, K::Plain, S::Field, REAL(r.finance.netAssets), nullptr,
         Shown::Field},
        {u"净利润", 115, C::Real, G::Finance, K::Plain, S::Field, REAL(r.finance.netProfit), nullptr,
         Shown::Field},
        {u"TTM法净利润", 115, C::Real, G::Finance, K::Plain, S::Field, REAL(r.finance.ttmNetProfit), nullptr,
         Shown::Field},
    }};
    // A function-local static is built on first use and lives to the end of the program, so the
    // ColumnSpec pointers kept in m_specOf stay valid.
    return specs;
}
} // namespace

#undef REAL
#undef INT
#undef NONE

QString StockListCaption(int column)
{
    // An index outside the table gives an empty string instead of reading past the array.
    if (column < 0 || column >= kStockListColumnCount)
        return {};
    return QString::fromUtf16(columnSpecs()[std::size_t(column)].caption);
}

namespace {

// Right-aligned texts keep this gap to the next column, so that neighbouring figures stay apart.
constexpr int kTextInset = 3;

// The design's category masks of the market commands, by offset from 33000, 33100 and 33200.
constexpr std::array<std::uint8_t, 5> kCategoryMasks{protocol::kKindIndex, protocol::kKindAShare,
                                                     protocol::kKindBShare, protocol::kKindSmallMediumBoard,
                                                     protocol::kKindGrowthBoard};

// Tells a value that is really zero from one that has not arrived. Group::None needs no data and
// so passes for a record whose validFlags are 0.
bool hasGroup(const SecurityRecord& r, Group g)
{
    switch (g) {
    case Group::Quote:
        return (r.validFlags & protocol::kValidQuote) != 0;
    case Group::Finance:
        return (r.validFlags & protocol::kValidFinance) != 0;
    case Group::None:
        break;
    }
    return true;
}

// Joins market and code into one key, the market in the upper 32 bits: market 1 with code 600000
// gives 4294967296 + 600000 = 4295567296. The code goes through uint32 so that a negative one
// could not spread its sign bits over the market.
std::int64_t identity(std::uint8_t market, std::int32_t code)
{
    return (std::int64_t(market) << 32) | std::uint32_t(code);
}

// The name comparison's view of a line: the first four characters and the pinyin initials.
struct NameKey
{
    char16_t chars[4];
    signed char initials[4];
};

// Built once per line before sorting, so the GBK conversion is not repeated in every comparison.
// Names shorter than four characters are padded with 0, which nameBefore takes as the end of the
// name.
NameKey nameKey(const SecurityRecord& r)
{
    NameKey key{};
    const QString name = platform::fromGbkField(r.base.name);
    for (int i = 0; i < 4; ++i) {
        key.chars[i] = i < name.size() ? char16_t(name.at(i).unicode()) : u'\0';
        // The cast fixes the signedness whatever the platform's char is. Bytes from 0x80 up become
        // negative and sort ahead of ASCII letters.
        key.initials[i] = static_cast<signed char>(r.base.pinyin[i]);
    }
    return key;
}

// Latin characters first, then pinyin initials, then character codes; four characters at most.
bool nameBefore(const NameKey& a, const NameKey& b)
{
    // The first position where the characters differ decides; the later ones are not looked at. If
    // two names differ first at index 1, both characters there are beyond Latin and the initials
    // are B and C, the B name comes first. With equal initials the lower character code wins.
    for (int i = 0; i < 4; ++i) {
        const char16_t ca = a.chars[i];
        const char16_t cb = b.chars[i];
        if (ca == cb) {
            if (ca == 0)
                return false; // both ended
            continue;
        }
        const bool latinA = ca < 256;
        const bool latinB = cb < 256;
        // With one Latin and one other character, the Latin one goes first. A name that has ended
        // counts as Latin too, since 0 is below 256, so a shorter name precedes a longer one that
        // begins with it.
        if (latinA != latinB)
            return latinA;
        if (a.initials[i] != b.initials[i])
            return a.initials[i] < b.initials[i];
        return ca < cb;
    }
    // Four equal characters make the names equivalent, and the stable sort then keeps the lines in
    // load order.
    return false;
}

} // namespace

CStockListWnd::CStockListWnd(store::MarketStore& store, protocol::MessageSender* sender)
    : m_store(store), m_sender(sender)
{
    // The three frozen columns are the first rows of the column table: 顺序, 代码 and 名字.
    m_frozenColumns = 3;
    m_headerHeight = 16;
    m_lineHeight = 20.0f;
    m_layoutFlags = kLayoutLinesFromHeight | kLayoutCountPartial;
    m_scrollMode = kScrollPages;
    m_pageOverlap = 1;
    m_selectMode = kSelectLine;
}

void CStockListWnd::OnCreate()
{
    m_headerTextColour = scheme().color(ColorKey::NormalText2);
    m_lineTextColour = scheme().color(ColorKey::Equal);
    // Creates the columns, so it has to come before the loop that writes captions and widths into
    // m_columns.
    SetGridSize(0, kStockListColumnCount);
    for (int i = 0; i < kStockListColumnCount; ++i) {
        const ColumnSpec& spec = columnSpecs()[std::size_t(i)];
        m_columns[std::size_t(i)].caption = QString::fromUtf16(spec.caption);
        m_columns[std::size_t(i)].width = spec.width;
    }
    // Columns are known by caption: each finds its rule in the table by its caption.
    m_specOf.assign(std::size_t(m_columnCount), nullptr);
    // m_specOf is indexed by column, not by table row. A column whose caption matches no row keeps
    // a null pointer, and refill and ExportRows skip it.
    for (int c = 0; c < m_columnCount; ++c) {
        for (const ColumnSpec& spec : columnSpecs()) {
            if (m_columns[std::size_t(c)].caption == QString::fromUtf16(spec.caption)) {
                m_specOf[std::size_t(c)] = &spec;
                break;
            }
        }
    }
}

void CStockListWnd::OnSize()
{
    CAbstractList::OnSize();
    // The noted changes are pairs of screen line and column, which need not point at the same
    // cells once the size has changed.
    m_changed.clear();
}

// Gives the current index of a column, or -1 when no column has that caption. Comparison is with
// the bare caption, so units and sort arrows must stay out of ListColumn::caption.
int CStockListWnd::ColumnOf(const QString& caption) const
{
    for (int c = 0; c < int(m_columns.size()); ++c)
        if (m_columns[std::size_t(c)].caption == caption)
            return c;
    return -1;
}

int CStockListWnd::linesOnScreen() const
{
    if (m_lastLine < 0)
        return 0;
    return std::clamp(m_lastLine - m_firstLine + 1, 0, m_visibleLines);
}

const QuoteLine* CStockListWnd::SelectedRow() const
{
    // m_selectedLine is a position in display order, so after a new sort the same number can mean
    // another security. The pointer leads into quoteRows and must not be kept across a Reload.
    const auto& order = m_store.area().quoteOrder;
    return m_selectedLine >= 0 && m_selectedLine < int(order.size()) ? order[std::size_t(m_selectedLine)]
                                                                     : nullptr;
}

const QuoteLine* CStockListWnd::RowOnScreen(int line) const
{
    const auto& order = m_store.area().quoteOrder;
    const int n = m_firstLine + line;
    return line >= 0 && line < m_visibleLines && n >= 0 && n < int(order.size()) ? order[std::size_t(n)]
                                                                                 : nullptr;
}

// Fills the list from scratch for m_command. The steps depend on each other: rows first, then
// Sort, because appending may move the rows in memory and leave earlier pointers dangling, then
// the scroll limits, and last the data request, which reads the final order and first line.
void CStockListWnd::Reload(int resetScroll)
{
    auto& area = m_store.area();
    std::vector<QuoteLine>& rows = area.quoteRows;
    rows.clear();
    area.quoteOrder.clear();
    ClearCells(); // the cells' drawables point into the old rows

    std::unordered_set<std::int64_t> present; // a security is listed once, whatever the source says
    const auto append = [&](const SecurityRecord& record) {
        // insert reports false for a key already present, so the first occurrence keeps its place
        // and later ones are dropped.
        if (present.insert(identity(record.market, record.base.code)).second)
            rows.push_back(QuoteLine{record, {}});
    };
    // Looks up (market, code) lists, market by market, in each market's table.
    const auto appendByCode =
        [&](const std::array<std::vector<std::int32_t>, protocol::kMarketCount>& codes) {
            // Codes keep their source order inside a market, but the markets follow one another:
            // all rows of market 0 come before those of market 1.
            for (std::uint8_t market = 0; market < protocol::kMarketCount; ++market) {
                if (codes[market].empty())
                    continue;
                store::SecuritySeries& series = m_store.Securities(market);
                // Find returns a pointer into the series, so the lock is held until append has
                // copied the record. A code the table does not know is left out without a row.
                std::lock_guard lock(series);
                for (std::int32_t code : codes[market])
                    if (const SecurityRecord* record = series.Find(code))
                        append(*record);
            }
        };

    const int c = m_command;
    const bool ranking = c >= ID_RANKING_FIRST && c <= ID_RANKING_LAST;
    // The market commands come in blocks of 100: group is the block and offset the category within
    // it. For 33102 the group is 1 and the offset 2, which lists the B shares of Shenzhen. Block 0
    // is Shanghai, and later blocks take both markets.
    if (c >= ID_SH_INDEX && c < ID_WATCHLIST) {
        const int group = (c - ID_SH_INDEX) / 100;
        const int offset = (c - ID_SH_INDEX) % 100;
        // Offsets without a mask, 5 to 99, match no category and leave the list empty.
        if (offset < int(kCategoryMasks.size())) {
            const std::uint8_t mask = kCategoryMasks[std::size_t(offset)];
            std::vector<std::uint8_t> markets;
            if (group == 0)
                markets = {protocol::kMarketShanghai};
            else if (group == 1)
                markets = {protocol::kMarketShenzhen};
            else
                markets = {protocol::kMarketShanghai, protocol::kMarketShenzhen};
            for (std::uint8_t market : markets) {
                store::SecuritySeries& series = m_store.Securities(market);
                std::lock_guard lock(series);
                for (std::int32_t i = 0; i < series.KeyCount(); ++i) {
                    const SecurityRecord* record = series.At(i);
                    // One common bit is enough, so a security with several kind bits appears under
                    // each of those categories.
                    if (record->base.kindBits & mask)
                        append(*record);
                }
            }
        }
    } else if (c >= ID_SECTOR_FIRST && c <= ID_SECTOR_LAST) {
        // The command encodes two numbers: the quotient by the stride selects the sector list, the
        // remainder the entry in it.
        const int kind = (c - ID_SECTOR_FIRST) / kSectorCommandStride;
        const int index = (c - ID_SECTOR_FIRST) % kSectorCommandStride;
        const auto& list = area.sectorLists[std::size_t(kind)];
        // The command may name an entry beyond the end of the current sector list; the table then
        // stays empty.
        if (index < int(list.size())) {
            const std::int16_t id = list[std::size_t(index)].sectorId;
            std::array<std::vector<std::int32_t>, protocol::kMarketCount> codes;
            for (const protocol::BoardMember& member : area.sectorMembers)
                if (member.sectorId == id && store::MarketStore::ValidMarket(member.market))
                    codes[member.market].push_back(std::int32_t{member.code}); // a copy: packed field
            appendByCode(codes);
        }
    } else if (c == ID_WATCHLIST) {
        std::array<std::vector<std::int32_t>, protocol::kMarketCount> codes;
        for (const protocol::WatchItem& item : area.Watchlist())
            if (store::MarketStore::ValidMarket(item.market))
                codes[item.market].push_back(std::int32_t{item.code});
        appendByCode(codes);
    } else if (ranking) {
        std::array<std::vector<std::int32_t>, protocol::kMarketCount> codes;
        {
            // The inner scope releases the ranking's lock before appendByCode takes the locks of
            // the security tables, so the two kinds of lock are not held together here.
            store::RankSeries& series = m_store.Ranking(c - ID_RANKING_FIRST);
            std::lock_guard lock(series);
            for (std::int32_t i = 0; i < series.Count(); ++i) {
                const protocol::RankEntry* entry = series.At(i);
                if (store::MarketStore::ValidMarket(entry->wire.market))
                    codes[entry->wire.market].push_back(std::int32_t{entry->wire.code});
            }
        }
        appendByCode(codes);
    }

    // Every load goes back to sorting by code, whatever header was clicked before. A ranking is
    // left unsorted instead, since sorting by code would destroy the order its entries came in.
    m_sortColumn = kColCode;
    m_sortDirection = ranking ? kSortNone : kSortAscending;
    Sort();

    m_lastLine = int(rows.size()) - 1;
    m_lastCell = 0;
    m_changed.clear();
    // With no selection the list starts at the top even if the caller asked to keep the position.
    // An empty result selects -1, meaning no line.
    if (resetScroll == 1 || m_selectedLine < 0) {
        m_firstLine = 0;
        m_firstCell = 0;
        SetSelection(rows.empty() ? -1 : 0, 0);
    } else {
        // The set may have shrunk underneath (a removed watchlist entry): stay inside it.
        m_firstLine = std::clamp(m_firstLine, 0, std::max(m_lastLine, 0));
        // For an empty list m_lastLine is -1, so this also drops the selection.
        m_selectedLine = std::min(m_selectedLine, m_lastLine);
    }
    // Asks for every visible line, including those that already carry a quote, because the copied
    // records may be old.
    RequestVisible(1);
}

// Rebuilds quoteOrder from quoteRows each time instead of rearranging the previous order. Ties
// therefore fall back to load order and not to the last sort, and kSortNone brings the load order
// back. The rows themselves do not move, so pointers to them survive.
void CStockListWnd::Sort()
{
    auto& area = m_store.area();
    std::vector<QuoteLine*>& order = area.quoteOrder;
    order.clear();
    order.reserve(area.quoteRows.size());
    for (QuoteLine& row : area.quoteRows)
        order.push_back(&row);
    const ColumnSpec* spec = specOf(m_sortColumn);
    if (m_sortDirection == kSortNone || !spec || spec->sort == SortKey::None)
        return;
    const bool descending = m_sortDirection == kSortDescending;

    if (spec->sort == SortKey::Name) {
        struct Entry
        {
            NameKey key;
            QuoteLine* line;
        };
        std::vector<Entry> entries;
        entries.reserve(order.size());
        for (QuoteLine* line : order)
            entries.push_back({nameKey(line->record), line});
        // A stable merge sort: it stays within bounds even where the name order is not transitive.
        std::stable_sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
            // Descending swaps the arguments and does not reverse the result, so equal names keep
            // their load order in both directions.
            return descending ? nameBefore(b.key, a.key) : nameBefore(a.key, b.key);
        });
        for (std::size_t i = 0; i < entries.size(); ++i)
            order[i] = entries[i].line;
        return;
    }

    struct Entry
    {
        // A double holds each int32 and float value exactly, so one key type serves integer and
        // real columns without merging neighbouring values.
        double key;
        bool has;
        QuoteLine* line;
    };
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (QuoteLine* line : order) {
        const SecurityRecord& r = line->record;
        Entry e{0, true, line};
        switch (spec->sort) {
        case SortKey::Code:
            e.key = r.base.code;
            break;
        case SortKey::Events:
            // Sorts by the time of the last event stored; lines without events count as 0. Unlike
            // missing quote data they are not forced to the end.
            e.key = line->events.empty() ? 0 : line->events.back().time;
            break;
        default:
            // The key is read even when the data is missing, but the comparison looks at has first
            // and then ignores it.
            e.has = hasGroup(r, spec->group);
            e.key = spec->real ? double(spec->real(r)) : double(spec->integer(r));
            break;
        }
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
        if (a.has != b.has)
            return a.has; // lines without the data go last either way
        // Two lines without data are equivalent. Comparing their keys would order them by leftover
        // field values.
        if (!a.has)
            return false;
        return descending ? b.key < a.key : a.key < b.key;
    });
    for (std::size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].line;
}

// Requests quotes, finance data and abnormal events for the lines on screen. With all equal to 1
// every such line is asked for, otherwise only those still lacking a quote; a line that has its
// quote but no finance data is then not asked for again.
void CStockListWnd::RequestVisible(int all)
{
    const auto& order = m_store.area().quoteOrder;
    if (order.empty() || !m_sender)
        return;
    std::vector<protocol::WatchItem> items;
    std::vector<std::int32_t> codes;
    for (int i = 0; i < m_visibleLines; ++i) {
        const int n = m_firstLine + i;
        // m_lastLine and the order are both checked, so a partly filled screen ends the loop
        // early.
        if (n > m_lastLine || n >= int(order.size()))
            break;
        const SecurityRecord& r = order[std::size_t(n)]->record;
        if (all == 1 || !(r.validFlags & protocol::kValidQuote)) {
            items.push_back({r.market, r.base.code});
            // The event request takes bare codes while the other two need the market as well,
            // hence the two lists filled side by side.
            codes.push_back(r.base.code);
        }
    }
    if (items.empty())
        return;
    protocol::RequestQuotes(*m_sender, items);
    protocol::RequestFinance(*m_sender, items);
    protocol::RequestAbnormalEvents(*m_sender, codes, m_store.area().tradingDate());
}

// Brings the visible rows up to date from the store without sorting again: lines stay where they
// are even when the new value would place them elsewhere. Noted price changes go to m_changed and
// lines with new events to m_eventLines, both for InvalidateRefreshed.
void CStockListWnd::Refresh()
{
    const auto& order = m_store.area().quoteOrder;
    // The difference is negative if the first line lies beyond the order, and the check below then
    // ends the call.
    const int lines = std::min(linesOnScreen(), int(order.size()) - m_firstLine);
    if (lines <= 0)
        return;
    // Screen lines are grouped by market so that each security table is locked once per refresh
    // and not once per line.
    std::array<std::vector<int>, protocol::kMarketCount> byMarket;
    for (int i = 0; i < lines; ++i) {
        const std::uint8_t market = order[std::size_t(m_firstLine + i)]->record.market;
        if (store::MarketStore::ValidMarket(market))
            byMarket[market].push_back(i);
    }
    // Looked up by caption because a column's index need not equal its table row. A result of -1
    // is filtered out where the changes are recorded.
    const int high = ColumnOf(StockListCaption(kColHigh));
    const int low = ColumnOf(StockListCaption(kColLow));
    const int last = ColumnOf(StockListCaption(kColLast));
    const int bid = ColumnOf(StockListCaption(kColBid));
    const int ask = ColumnOf(StockListCaption(kColAsk));
    std::vector<QuoteLine*> copied;
    for (std::uint8_t market = 0; market < protocol::kMarketCount; ++market) {
        if (byMarket[market].empty())
            continue;
        store::SecuritySeries& series = m_store.Securities(market);
        std::lock_guard lock(series);
        for (int i : byMarket[market]) {
            QuoteLine* row = order[std::size_t(m_firstLine + i)];
            const SecurityRecord* record = series.Find(row->record.base.code);
            // A record that has received nothing yet must not overwrite what the row already
            // shows.
            if (!record || record->validFlags == 0)
                continue;
            // Without an earlier quote there is nothing to compare with, so the first prices to
            // arrive are not highlighted.
            if (row->record.validFlags & protocol::kValidQuote) {
                const protocol::QuoteBlock& was = row->record.quote;
                const protocol::QuoteBlock& now = record->quote;
                const std::pair<int, bool> checks[] = {{high, was.high != now.high},
                                                       {low, was.low != now.low},
                                                       {last, was.last != now.last},
                                                       {bid, was.bid != now.bid},
                                                       {ask, was.ask != now.ask}};
                for (const auto& [column, differs] : checks)
                    if (differs && column >= 0)
                        m_changed.emplace_back(i, column);
            }
            // Has to follow the comparison: was refers to this very row and would otherwise
            // already hold the new prices.
            row->record = *record;
            copied.push_back(row);
        }
    }
    // A second pass after the security tables are unlocked, so an event series is never locked
    // here while a table is held.
    for (QuoteLine* row : copied) {
        store::AbnormalSeries* events = m_store.FindAbnormal(row->record.base.code);
        if (!events)
            continue;
        std::lock_guard lock(*events);
        const auto items = events->Items();
        if (items.empty())
            continue;
        // The size is compared first: it keeps memcmp from reading beyond the row's shorter event
        // list. The comparison is byte by byte, so any difference in an event counts as a change.
        const bool same = items.size() == row->events.size() &&
                          std::memcmp(items.data(), row->events.data(), items.size_bytes()) == 0;
        if (same)
            continue;
        row->events.assign(items.begin(), items.end());
        const auto at = std::find(order.begin() + m_firstLine, order.begin() + m_firstLine + lines, row);
        m_eventLines.push_back(int(at - (order.begin() + m_firstLine)));
    }
}

namespace {

// Whether two cells draw the same pixels in the same cell.
bool SameDrawing(const AbstractItem& a, const AbstractItem& b, const settings::CColorScheme& s)
{
    // A cell that turns from number to text, such as a price of 0 shown as a dash, counts as
    // different straight away.
    if (a.kind() != b.kind())
        return false;
    if (a.kind() == kItemDraw)
        return true; // drawn from the line's events, compared in Refresh
    const bool sameText = a.number() == b.number() && a.integer() == b.integer() && a.text() == b.text() &&
                          a.digits() == b.digits() && a.decimals() == b.decimals() &&
                          a.zeroText == b.zeroText && a.percentSuffix == b.percentSuffix;
    if (!sameText)
        return false;
    // The same black is passed for both cells in place of the line's own colour, so cells that use
    // the line colour compare equal. Comparing colours catches a new previous close, which can
    // recolour a price whose text has not changed.
    const QColor keep(0, 0, 0);
    return CellTextColour(a, keep, s) == CellTextColour(b, keep, s);
}

} // namespace

// Meant to follow Refresh: rebuilds the cells and compares each with its predecessor, so that only
// areas that look different are painted.
void CStockListWnd::InvalidateRefreshed()
{
    const auto& order = m_store.area().quoteOrder;
    // The old cells are swapped out, not copied, and remain available for comparison while refill
    // builds the new ones.
    std::vector<std::vector<AbstractItem>> before(m_columns.size());
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        before[c].swap(m_columns[c].cells);
    refill();
    if (order.empty()) {
        // refill returns without building anything when the order is empty. The old cells go back,
        // since the columns would otherwise be left with the empty vectors from the swap.
        for (std::size_t c = 0; c < m_columns.size(); ++c)
            before[c].swap(m_columns[c].cells);
        Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
        return;
    }
    // A cell's glyphs may stand out of it: what they reach is painted too.
    const auto mark = [this](int line, int column, int flags) {
        ui::Rect cell = CellRect(line, column);
        // A column or line that has no area at present needs no painting.
        if (cell.isEmpty())
            return;
        cell = {cell.left - kTextOverflow, cell.top - kTextOverflow, cell.right + kTextOverflow,
                cell.bottom + kTextOverflow};
        InvalidateArea(cell.translated(clientRect().left, clientRect().top), flags);
    };
    const settings::CColorScheme& s = scheme();
    for (int c = 0; c < m_columnCount; ++c) {
        const ListColumn& column = m_columns[std::size_t(c)];
        if (!column.visible)
            continue;
        const std::vector<AbstractItem>& was = before[std::size_t(c)];
        for (int line = 0; line < m_visibleLines && line < int(column.cells.size()); ++line)
            if (line >= int(was.size()) ||
                !SameDrawing(was[std::size_t(line)], column.cells[std::size_t(line)], s))
                mark(line, c, ui::kInvalidateFore | ui::kInvalidateHost);
    }
    const int events = ColumnOf(StockListCaption(kColEvents));
    // Event cells always compare as equal in SameDrawing, so lines whose events changed are marked
    // from the list Refresh made.
    for (int line : m_eventLines)
        mark(line, events, ui::kInvalidateFore | ui::kInvalidateHost);
    m_eventLines.clear();
    // Only the host needs repainting, as the highlight is painted by DrawDirect and not into the
    // list's own drawing. m_changed is kept here because DrawDirect still has to read it.
    for (const auto& [line, column] : m_changed)
        mark(line, column, ui::kInvalidateHost);
}

// Ends the highlight: invalidates the cells DrawDirect recorded in m_flashed and returns their
// area, shifted by the client origin and then by the window's own position. With nothing
// highlighted the region is empty.
QRegion CStockListWnd::InvalidateFlashEnd()
{
    QRegion area;
    for (const auto& [line, column] : m_flashed) {
        const ui::Rect cell = CellRect(line, column).translated(clientRect().left, clientRect().top);
        if (cell.isEmpty())
            continue;
        InvalidateArea(cell, ui::kInvalidateHost);
        area += cell.qrect().translated(rect().left, rect().top);
    }
    m_flashed.clear();
    return area;
}

void CStockListWnd::SetScrollColumn(int k)
{
    // Only the lower end is limited here; the visible columns must be worked out again before the
    // repaint, which draws by their visible flag.
    m_firstScrollColumn = std::max(k, 0);
    ComputeVisibleColumns();
    Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
}

void CStockListWnd::OnPrepareBack()
{
    refill();
}

void CStockListWnd::refill()
{
    const auto& order = m_store.area().quoteOrder;
    // Leaves the existing cells alone when there are no lines; InvalidateRefreshed relies on this
    // and puts its old cells back.
    if (order.empty())
        return;
    ClearCells();
    const int lines = std::min(linesOnScreen(), int(order.size()) - m_firstLine);
    for (int i = 0; i < lines; ++i) {
        const int n = m_firstLine + i;
        for (int c = 0; c < m_columnCount; ++c) {
            if (m_specOf[std::size_t(c)])
                SetCell(c, i, cellFor(*order[std::size_t(n)], n, c));
        }
    }
}

AbstractItem CStockListWnd::cellFor(const QuoteLine& row, int n, int c)
{
    settings::CColorScheme& s = scheme();
    const QColor valueText2 = s.color(ColorKey::ValueText2);
    const QString dash = QStringLiteral("-");
    const SecurityRecord& r = row.record;
    const ColumnSpec* spec = m_specOf[std::size_t(c)];
    // Starting from integer 0 makes a column without its data end up as a dash, through the zero
    // check at the end.
    AbstractItem cell(std::int32_t(0));
    switch (spec->cell) {
    case CellKind::Order:
        cell = AbstractItem(std::int32_t(n + 1));
        break;
    case CellKind::Code:
        cell = AbstractItem(std::int32_t(r.base.code));
        cell.SetFormat(6, 0);
        break;
    case CellKind::Name:
        cell = AbstractItem(platform::fromGbkField(r.base.name));
        break;
    case CellKind::Events:
        // The drawable is given the address of the row, so event cells must be cleared before the
        // rows are; Reload does that. Refresh may change the events in place.
        cell = AbstractItem(std::make_unique<CAbnormalDraw>(&row, s));
        break;
    case CellKind::Real:
        if (hasGroup(r, spec->group)) {
            float value = spec->real(r);
            if (spec->shown == Shown::TenThousands)
                value /= 10000.0f;
            else if (spec->shown == Shown::RoundedAverage)
                value = float(int((value + 0.005f) * 100.0f)) / 100.0f;
            cell = AbstractItem(value);
        }
        break;
    case CellKind::Integer:
        if (hasGroup(r, spec->group))
            cell = AbstractItem(spec->integer(r));
        break;
    }
    switch (spec->colour) {
    case Colour::Fixed:
        cell.colourMode = kColourFixed;
        cell.colour = valueText2;
        break;
    case Colour::PrevClose:
        cell.colourMode = kColourReference;
        // The reference is the row's own previous close, so the same price can be coloured
        // differently on two lines.
        cell.reference = r.quote.prevClose;
        break;
    case Colour::Zero:
        cell.colourMode = kColourReference;
        cell.reference = 0;
        break;
    case Colour::Plain:
        break;
    }
    // A true zero and missing data look alike: both become a dash. The colour settings are carried
    // over because the replacement is a new item with defaults of its own.
    if (cell.isNumeric() && cell.number() == 0.0f) {
        AbstractItem text(dash);
        text.colourMode = cell.colourMode;
        text.colour = cell.colour;
        text.reference = cell.reference;
        cell = std::move(text);
    }
    return cell;
}

// Exports every line in display order, not just the screen, with a header row first. Cells come
// from cellFor, so scaling, rounding and dashes match what the table shows.
std::vector<QStringList> CStockListWnd::ExportRows()
{
    std::vector<QStringList> rows;
    std::vector<int> shown;
    QStringList header;
    for (int c = 0; c < m_columnCount; ++c) {
        // Tests hidden and not visible, so that the export does not depend on the visible flag
        // that drawing goes by.
        if (m_columns[std::size_t(c)].hidden || !m_specOf[std::size_t(c)])
            continue;
        shown.push_back(c);
        QString caption = m_columns[std::size_t(c)].caption;
        if (const ColumnSpec* spec = specOf(c); spec && spec->headerSuffix)
            caption += QString::fromUtf16(spec->headerSuffix);
        header << caption;
    }
    rows.push_back(header);
    const auto& order = m_store.area().quoteOrder;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const QuoteLine& line = *order[n];
        QStringList row;
        for (int c : shown) {
            const ColumnSpec* spec = m_specOf[std::size_t(c)];
            // The events column draws symbols: written as the texts of its tooltip.
            row << (spec->cell == CellKind::Events ? EventTooltip(line.events, line.record.quote.last)
                                                         .replace(u'\n', QStringLiteral("; "))
                                                   : cellFor(line, int(n), c).DisplayText());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Puts unit and arrow behind the caption at drawing time, for example 涨幅(%)↓. The stored caption
// must remain bare for ColumnOf.
QString CStockListWnd::HeaderText(int column) const
{
    if (column < 0 || column >= int(m_columns.size()))
        return {};
    QString text = m_columns[std::size_t(column)].caption;
    if (const ColumnSpec* spec = specOf(column); spec && spec->headerSuffix)
        text += QString::fromUtf16(spec->headerSuffix);
    if (column == m_sortColumn && m_sortDirection == kSortAscending)
        text += QStringLiteral("↑");
    else if (column == m_sortColumn && m_sortDirection == kSortDescending)
        text += QStringLiteral("↓");
    return text;
}

void CStockListWnd::DrawLine(QPainter& dc, int line, const ui::Rect&)
{
    constexpr int format = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
    settings::CColorScheme& s = scheme();
    // A negative line is the header, the same convention CellRect follows with line -1.
    if (line < 0) {
        dc.setPen(s.color(ColorKey::NormalText1));
        for (int c = 0; c < m_columnCount; ++c) {
            const ListColumn& column = m_columns[std::size_t(c)];
            if (!column.visible)
                continue;
            ui::Rect cell = CellRect(-1, c);
            cell.right -= kTextInset;
            if (!Reaches(cell))
                continue;
            DrawCachedText(dc, cell, format, HeaderText(c), m_headerTexts);
        }
        return;
    }
    if (line >= m_visibleLines)
        return;
    const QFont& nameFont = s.FontFor(16, false, QStringLiteral("Arial"));
    const QFont& figureFont = s.FontFor(14, false, QStringLiteral("System"));
    const QFont* currentFont = nullptr;
    // The cell rule of the list, with the pen changed only where the colour does: the line's own
    // colour (for mode-0 cells) is the one set on entry.
    const QColor lineColour = dc.pen().color();
    QColor currentColour = lineColour;
    const ui::Rect row = LineRect(line);
    int x = 0;
    for (int c = 0; c < m_columnCount; ++c) {
        const ListColumn& column = m_columns[std::size_t(c)];
        if (!column.visible)
            continue;
        // x is the left edge and adds up the widths of the visible columns only. It must move on
        // even for a cell that is skipped, or all cells after it would shift left.
        const int right = int(float(x) + column.width);
        const ColumnSpec* spec = specOf(c);
        const bool name = spec && spec->cell == CellKind::Name;
        const QFont* font = name ? &nameFont : &figureFont;
        if (font != currentFont) {
            dc.setFont(*font);
            currentFont = font;
        }
        // Read without a bounds check, so each visible column must hold a cell for every line
        // below m_visibleLines, including lines with no row.
        const AbstractItem& item = column.cells[std::size_t(line)];
        const ui::Rect cell{x, row.top, right - kTextInset, row.bottom};
        if (!Reaches(cell)) {
            x = right;
            continue;
        }
        if (item.kind() == kItemDraw) {
            DrawCell(dc, item, cell, format, s);
        } else {
            const QColor colour = CellTextColour(item, lineColour, s);
            if (colour != currentColour) {
                dc.setPen(colour);
                currentColour = colour;
            }
            DrawCachedText(dc, cell, format, item.DisplayText(), name ? m_nameTexts : m_figureTexts);
        }
        x = right;
    }
    // The pen gets its entry colour back, because the next call reads the line's own colour from
    // it.
    if (currentColour != lineColour)
        dc.setPen(lineColour);
}

// Draws the selection's underline and the highlight of changed prices. Each change is painted
// once: it moves from m_changed to m_flashed, and a timer is set for the end of the highlight.
void CStockListWnd::DrawDirect(QPainter& dc)
{
    ui::PainterStateGuard guard(dc);
    settings::CColorScheme& s = scheme();
    // With no selection the line is -1, so the underline lies beneath the header.
    const ui::Rect under = LineRect(m_selectedLine >= 0 ? m_selectedLine - m_firstLine : -1);
    ui::HLine(dc, under.bottom - 1, under.left + 10, under.right - 10, s.color(ColorKey::Cursor));
    if (!m_changed.empty()) {
        const QColor highlight = s.color(ColorKey::HighLight);
        for (const auto& [line, column] : m_changed) {
            ui::Rect cell = CellRect(line, column);
            if (cell.isEmpty())
                continue;
            cell.left += 1;
            cell.top += 1;
            cell.bottom -= 1;
            ui::FillSolid(dc, cell, highlight);
        }
        if (host())
            host()->SetTimer(kTimerFlashEnd, m_flashMs);
        // A cell may change again before its highlight ends; it is recorded once, so
        // InvalidateFlashEnd handles it once.
        for (const auto& cell : m_changed)
            if (std::find(m_flashed.begin(), m_flashed.end(), cell) == m_flashed.end())
                m_flashed.push_back(cell);
        m_changed.clear();
    }
}

// Draws the selected line again in ValueText1. DrawLine takes the pen colour as the line's own, so
// Plain cells change colour, while those with a fixed or reference colour keep theirs.
void CStockListWnd::DrawTop(QPainter& dc)
{
    // The selection may be scrolled out of view, above or below, and then nothing is drawn.
    const int line = m_selectedLine - m_firstLine;
    if (m_selectedLine < 0 || line < 0 || line >= m_visibleLines)
        return;
    ui::PainterStateGuard guard(dc);
    dc.setPen(scheme().color(ColorKey::ValueText1));
    dc.setFont(scheme().FontFor(14, false, QStringLiteral("宋体")));
    DrawLine(dc, line, LineRect(line));
}

void CStockListWnd::openSelected() const
{
    // A handle of 0 means there is no window to tell, and the request is dropped.
    if (m_mainWindow != 0)
        platform::MessageTarget::sendTo(m_mainWindow, UM_OPEN_SECURITY, kOpenSelected, 0);
}

// Sorts by the column whose header cell contains the point. A click on 顺序, which has no sort key,
// brings the load order back.
void CStockListWnd::onHeaderClick(int x, int y)
{
    for (int c = 0; c < m_columnCount; ++c) {
        if (!m_columns[std::size_t(c)].visible || !CellRect(-1, c).contains(x, y))
            continue;
        if (c == m_sortColumn) {
            // Repeated clicks on one header step through the three directions, while a new column
            // starts with the largest values on top.
            m_sortDirection = (m_sortDirection + 1) % 3;
        } else {
            m_sortColumn = c;
            m_sortDirection = kSortDescending;
        }
        Sort();
        Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
        // The list returns to the top with its first line selected, because the old line numbers
        // now belong to other securities.
        m_firstLine = 0;
        m_firstCell = 0;
        SetSelection(m_store.area().quoteOrder.empty() ? -1 : 0, 0);
        m_changed.clear(); // the lines on screen are others now
        return;
    }
}

// Finds the screen line whose 异动信息 cell contains the point and shows that row's events as text. A
// line without a row or without events shows nothing.
void CStockListWnd::showEventTooltip(int x, int y)
{
    const int column = ColumnOf(StockListCaption(kColEvents));
    if (column < 0 || !m_tooltip)
        return;
    for (int i = 0; i < m_visibleLines; ++i) {
        const ui::Rect cell = CellRect(i, column);
        if (cell.isEmpty() || !cell.contains(x, y))
            continue;
        const QuoteLine* row = RowOnScreen(i);
        if (row && m_firstLine + i <= m_lastLine && !row->events.empty()) {
            const QPoint origin = LocalToHost(QPoint(cell.left, cell.top));
            // The handler wants host coordinates, so the cell moves by the distance between its
            // corner in both systems: a corner at (200, 36) that maps to (500, 136) shifts it by
            // (300, 100).
            m_tooltip(cell.translated(origin.x() - cell.left, origin.y() - cell.top),
                      EventTooltip(row->events, row->record.quote.last));
        }
        return;
    }
}

int CStockListWnd::OnEvent(int code, ui::WindowMessage* msg, int targetId)
{
    // The coordinates below are taken from msg, so events without a message go to the base class
    // first.
    if (code != ui::UIEVT_MESSAGE || !msg)
        return CAbstractList::OnEvent(code, msg, targetId);
    const int x = ui::PointX(msg->lParam);
    const int y = ui::PointY(msg->lParam);
    switch (msg->message) {
    case ui::WM_KEYDOWN:
        if (msg->wParam == platform::WParam(ui::VK_RETURN)) {
            openSelected();
            return 0;
        }
        break;
    // A header click sorts and then still reaches the base class, like any other press.
    case ui::WM_LBUTTONDOWN:
        if (y <= m_headerHeight)
            onHeaderClick(x, y);
        break;
    // Passed on as a left press, so a right click gets the base class's left-click handling. It
    // goes straight there and therefore does not sort when it hits the header.
    case ui::WM_RBUTTONDOWN: {
        ui::WindowMessage left = *msg;
        left.message = ui::WM_LBUTTONDOWN;
        return CAbstractList::OnEvent(code, &left, targetId);
    }
    case ui::WM_LBUTTONDBLCLK:
        // Opens only if the double click lies on the selected line, so one on the header or below
        // the last row opens nothing unless the selection is there.
        if (m_selectedLine >= 0 && LineRect(m_selectedLine - m_firstLine).contains(x, y))
            openSelected();
        return 0;
    case ui::WM_MOUSEHOVER:
        showEventTooltip(x, y);
        return 0;
    default:
        break;
    }
    return CAbstractList::OnEvent(code, msg, targetId);
}

} // namespace quotes
