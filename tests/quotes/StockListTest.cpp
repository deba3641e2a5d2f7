// The stock list on a store filled by hand: categories, sorting, cells, highlights, requests,
// keys and mouse.

#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/quotes/QuoteIds.h"
#include "ui/quotes/StockListWnd.h"

#include <QPainter>

#include <functional>

#include <gtest/gtest.h>

using namespace uitest;
using namespace quotetest;
using namespace quotes;
using protocol::kKindAShare;
using protocol::kKindBShare;
using protocol::kKindIndex;

namespace {

// Ten whole lines of 20 pixels under the 16-pixel header.
constexpr int kWidth = 2400;
constexpr int kHeight = 16 + 10 * 20;

// Starts each test with an empty store. A test adds securities and quotes, picks a category
// through reload(), then reads the outcome from the store's display order, the list's cells, the
// captured requests or the recorded main-window messages.
class StockList : public ::testing::Test
{
protected:
    // The focus goes to the list so that key(), which hands its message to the host, reaches it.
    // The main window's handle is what lets the list's open messages end up in
    // mainWindow.received.
    StockList() : host(scheme.scheme, kWidth, kHeight), canvas(store, &sender)
    {
        host.host.AttachRoot(&canvas);
        host.host.SetFocusId(list().id());
        list().setMainWindow(mainWindow.handle());
    }
    CStockListWnd& list() { return canvas.list(); }
    // Sets the host's size and the canvas's rectangle together, since the number of visible lines
    // follows from the list's share of that rectangle. Call it before reload(), as the half-line
    // test does.
    void resize(int w, int h)
    {
        host.host.resize(w, h);
        canvas.SetRect({0, 0, w, h});
    }
    // The command has to be set first, because Reload builds the lines of whichever category is
    // current.
    void reload(int command)
    {
        list().setCommand(command);
        list().Reload(1);
    }
    // The codes in display order.
    std::vector<std::int32_t> codes()
    {
        // Reads the order the store holds, not the text on screen, so it covers lines scrolled out
        // of view as well. CWndQuotation's paging walks this same quoteOrder.
        std::vector<std::int32_t> out;
        for (const store::QuoteLine* line : store.area().quoteOrder)
            out.push_back(line->record.base.code);
        return out;
    }
    // The text of a cell after a refill of the lines on screen.
    QString cell(int line, int column)
    {
        list().OnPrepareBack();
        return list().GetCell(column, line).DisplayText();
    }
    // Line -1 addresses the header in CellRect. The point lies 5 pixels inside the column's left
    // edge and at y = 8, the middle of the 16-pixel header. No button-up follows, so sorting has
    // to react to the press itself.
    void clickHeader(int column)
    {
        const ui::Rect r = list().CellRect(-1, column);
        host.host.ForwardMessage(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MakePointLParam(r.left + 5, 8));
    }
    void key(int vk) { host.host.ForwardMessage(ui::WM_KEYDOWN, platform::WParam(vk), 1); }

    // The order of these members matters: the host takes the scheme, and the canvas takes the
    // store and the sender. They are built from top to bottom and destroyed in reverse, so the
    // canvas goes first, while what it refers to still exists.
    TestScheme scheme;
    store::MarketStore store;
    CaptureSender sender;
    RecordingWindow mainWindow;
    TestHost host;
    CStockListCanva canvas;
};

// A small market: Shanghai index, A and B shares; Shenzhen index, A shares and boards.
void fillMarket(store::MarketStore& store)
{
    // The entries are deliberately out of code order, 600036 before 600000, so a sorted result
    // can't come from insertion order alone. Code 1 exists in both markets, as an index in market
    // 0 and a share in market 1, which shows up any lookup by code without the market.
    addSecurities(store, {
                             security(0, 600036, QStringLiteral("招商银行"), "ZSYH", kKindAShare),
                             security(0, 1, QStringLiteral("上证指数"), "SZZS", kKindIndex),
                             security(0, 600000, QStringLiteral("浦发银行"), "PFYH", kKindAShare),
                             security(0, 900901, QStringLiteral("云赛B股"), "YSBG", kKindBShare),
                             security(1, 1, QStringLiteral("平安银行"), "PAYH", kKindAShare),
                             security(1, 399001, QStringLiteral("深证成指"), "SZCZ", kKindIndex),
                             security(1, 2001, QStringLiteral("新和成"), "XHC", kKindAShare | 0x80),
                             security(1, 300001, QStringLiteral("特锐德"), "TRD", kKindAShare | 0x40),
                         });
}

// Runs one list through a table of categories, so a reload also has to drop the lines of the
// category before it.
TEST_F(StockList, MarketCategoriesListTheirSecuritiesByCode)
{
    fillMarket(store);
    struct Case
    {
        int command;
        std::vector<std::int32_t> codes;
    };
    // The extra kind bits narrow a share down without taking it out of the general list: 2001
    // carries 0x80 and appears under ID_SZ_A as well as ID_SZ_SMALL_MEDIUM, and 300001 with 0x40
    // does the same for ID_SZ_GROWTH.
    const Case cases[] = {
        {ID_SH_A, {600000, 600036}},
        {ID_SH_INDEX, {1}},
        {ID_SH_B, {900901}},
        {ID_SZ_A, {1, 2001, 300001}},
        {ID_SZ_SMALL_MEDIUM, {2001}},
        {ID_SZ_GROWTH, {300001}},
        {ID_ALL_INDEX, {1, 399001}},
        {ID_ALL_A, {1, 2001, 300001, 600000, 600036}}, // sorted by code across both markets
        {33005, {}},                                   // no mask: nothing
    };
    for (const Case& c : cases) {
        reload(c.command);
        EXPECT_EQ(codes(), c.codes) << c.command;
        // lastLine() is an index, not a count: two securities give 1 and an empty category gives
        // -1. The cast comes before the subtraction, because an unsigned 0 - 1 would wrap around.
        EXPECT_EQ(list().lastLine(), int(c.codes.size()) - 1);
        EXPECT_EQ(list().selectedLine(), c.codes.empty() ? -1 : 0);
        EXPECT_EQ(list().sortColumn(), kColCode);
        EXPECT_EQ(list().sortDirection(), kSortAscending);
    }
    // This runs after the empty category, so the sort mark stays in the header even when there are
    // no lines.
    EXPECT_EQ(list().HeaderText(kColCode), QStringLiteral("代码↑"));
}

// Covers the categories built from lists of references. Such lists may name unknown securities,
// bad markets or the same security twice, and the result must hold each known one a single time.
TEST_F(StockList, SectorsWatchlistAndRankingsShowWhatTheyCanOnce)
{
    fillMarket(store);
    auto& area = store.area();
    protocol::BoardRecord sector{};
    // The sector's id and a security's code are both 2001 here, so mixing up the two fields of a
    // member row would not go unnoticed in the other rows: 600000 belongs to sector 2002 and must
    // stay out.
    sector.sectorId = 2001;
    area.sectorLists[store::kConceptSectors] = {sector};
    // A row is sector, market, code. Of the six, two survive: 123456 is not in the store, the
    // second 600036 repeats the first, and the last two fail on sector and market.
    area.sectorMembers = {{2001, 1, 2001},   {2001, 0, 600036}, {2001, 0, 123456}, // unknown code
                          {2001, 0, 600036},                                       // twice
                          {2002, 0, 600000}, {2001, 7, 600000}};                   // other sector, bad market
    // A sector command is the first id plus the stride times the group plus the position in that
    // group. The position is 0 here, which picks the one sector just stored.
    reload(ID_SECTOR_FIRST + kSectorCommandStride * store::kConceptSectors);
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{2001, 600036}));
    reload(ID_SECTOR_FIRST + 5); // no such industry
    EXPECT_TRUE(codes().empty());

    // Five entries shrink to two: 600000 is listed twice, 999999 is unknown and market 9 does not
    // exist.
    area.SetWatchlist({{1, 1}, {0, 600000}, {0, 600000}, {0, 999999}, {9, 1}});
    reload(ID_WATCHLIST);
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{1, 600000}));

    // A full ranking list keeps the server's order, grouped by market, with no sort mark.
    {
        store::RankSeries& ranking = store.Ranking(61);
        // The guard lives in this inner block, so the series is unlocked again before the reload
        // below reads it on the same thread.
        std::lock_guard lock(ranking);
        std::vector<protocol::RankEntry> entries(4);
        const std::pair<std::uint8_t, std::int32_t> wire[] = {
            {0, 600036}, {1, 2001}, {0, 600000}, {0, 600036}};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i] = {};
            entries[i].wire.market = wire[i].first;
            entries[i].wire.code = wire[i].second;
        }
        // The range is inclusive at both ends, so 0 to 3 stores four entries.
        ranking.FillRange(entries.data(), 0, 3);
    }
    reload(ID_RANKING_FIRST + 61);
    // The ranking arrives as 600036, 2001, 600000, 600036. Market 0 comes first in arrival order,
    // then market 1, and the repeated 600036 is dropped. Sorting by code would have put 2001 in
    // front.
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{600036, 600000, 2001}));
    EXPECT_EQ(list().sortDirection(), kSortNone);
    EXPECT_EQ(list().HeaderText(kColCode), QStringLiteral("代码"));
}

// With no lines there is no selection to move, no page to turn and nothing to sort or request.
// Each of these actions must return without indexing a line, sending a request or telling the main
// window.
TEST_F(StockList, AnEmptyCategoryDoesNothing)
{
    reload(ID_SH_A);
    EXPECT_EQ(list().lastLine(), -1);
    EXPECT_EQ(list().selectedLine(), -1);
    key(ui::VK_NEXT);
    key(ui::VK_DOWN);
    clickHeader(kColLast);
    list().Refresh();
    list().RequestVisible(1);
    EXPECT_TRUE(sender.sent.empty());
    // An empty list must still paint.
    const QImage image = host.host.Render();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(mainWindow.received.empty());
}

// A column's first click sorts descending, the second restores the build order, the third sorts
// ascending. The four securities are chosen so that the price order differs from the code order in
// both directions.
TEST_F(StockList, HeaderClicksCycleDescendingUnsortedAscending)
{
    fillMarket(store);
    // The first two values are the previous close and the last price, so {10, 11} means a rise of
    // 1 on 10.
    setQuote(store, 1, 1, {10, 11});        // +10 %
    setQuote(store, 1, 2001, {10, 9});      // -10 %
    setQuote(store, 1, 300001, {10, 10.5}); // +5 %, 399001 and 1 (index, not listed) without quotes
    reload(ID_SZ_A);
    // Security 3 gets no quote on purpose, to show where a line without data is sorted. It joins
    // the list with the reload that follows.
    addSecurities(store, {security(1, 3, QStringLiteral("无报价"), "WBJ", kKindAShare)});
    reload(ID_SZ_A); // 1, 3 (no quote), 2001, 300001
    ASSERT_EQ(codes(), (std::vector<std::int32_t>{1, 3, 2001, 300001}));
    list().Select(2, 0);

    clickHeader(kColLast);
    EXPECT_EQ(list().sortColumn(), kColLast);
    EXPECT_EQ(list().sortDirection(), kSortDescending);
    EXPECT_EQ(list().HeaderText(kColLast), QStringLiteral("最新↓"));
    // Last prices run 11, 10.5, 9 and then none. A missing price is not treated as 0: the
    // ascending sort below puts 3 at the end too, where a 0 would come first.
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{1, 300001, 2001, 3})); // no data: last
    EXPECT_EQ(list().selectedLine(), 0);
    EXPECT_EQ(list().firstLine(), 0);

    clickHeader(kColLast);
    EXPECT_EQ(list().sortDirection(), kSortNone);
    EXPECT_EQ(list().HeaderText(kColLast), QStringLiteral("最新"));
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{1, 3, 2001, 300001})); // the build order

    clickHeader(kColLast);
    EXPECT_EQ(list().sortDirection(), kSortAscending);
    EXPECT_EQ(list().HeaderText(kColLast), QStringLiteral("最新↑"));
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{2001, 300001, 1, 3})); // no data: last again

    // The previous column was left ascending, yet the new one begins with descending, and the old
    // header loses its mark.
    clickHeader(kColChangePercent); // another column starts descending
    EXPECT_EQ(list().sortDirection(), kSortDescending);
    EXPECT_EQ(list().HeaderText(kColChangePercent), QStringLiteral("涨幅(%)↓"));
    EXPECT_EQ(list().HeaderText(kColLast), QStringLiteral("最新"));

    // A refresh keeps every line where it is, however the prices move.
    setQuote(store, 1, 2001, {10, 12});
    // 2001 now stands at 12 against 10, a rise of 20 %, and would lead if the refresh sorted
    // again. It keeps its third place, so lines don't jump under the pointer while prices move.
    list().Refresh();
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{1, 300001, 2001, 3}));
}

// The names cover three comparisons: Latin against Chinese, different initials, and equal
// initials. Codes follow the order of insertion, so a name left in build order is easy to spot.
TEST_F(StockList, NamesSortLatinFirstThenByInitialsThenByCharacter)
{
    addSecurities(store, {
                             security(0, 600001, QStringLiteral("浦发银行"), "PFYH", kKindAShare),
                             security(0, 600002, QStringLiteral("ST大地"), "STDD", kKindAShare),
                             security(0, 600003, QStringLiteral("平安银行"), "PAYH", kKindAShare),
                             security(0, 600004, QStringLiteral("工商银行"), "GSYH", kKindAShare),
                             security(0, 600005, QStringLiteral("*ST海润"), "STHR", kKindAShare),
                             security(0, 600006, QStringLiteral("浦东建设"), "PDJS", kKindAShare),
                             security(0, 600007, QStringLiteral("浦发银行二"), "PFYH", kKindAShare),
                         });
    reload(ID_SH_A);
    clickHeader(kColName); // descending: Latin last
    // 600001 stays ahead of 600007 although the direction is reversed. Equal names keep their
    // build order both ways, which turning an ascending result around would break.
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{600001, 600007, 600006, 600003, 600004, 600002, 600005}));
    // Two clicks are needed, because the one after descending only removes the sorting.
    clickHeader(kColName);
    clickHeader(kColName); // ascending: Latin first ('*' before 'S'), then G, then P by initials
    // 浦发银行 and 浦发银行二 agree in four characters: equal, so they keep their build order.
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{600005, 600002, 600004, 600003, 600006, 600001, 600007}));
}

// A figure of zero shows as a dash, whether it was computed, like a change of 10 - 10, or never
// received, like those of security 2.
TEST_F(StockList, CellsShowTheFiguresWithDashesForZero)
{
    addSecurities(store, {security(1, 1, QStringLiteral("平安银行"), "PAYH", kKindAShare),
                          security(1, 2, QStringLiteral("万科A"), "WKA", kKindAShare)});
    // The values are previous close, last, high, low, amount and volume. The amount column is in
    // units of 10,000, so 123456789 becomes 12345.68, while the volume is shown unscaled.
    setQuote(store, 1, 1, {10, 10, 10.2f, 9.9f, 123456789.0f, 2000000});
    reload(ID_SZ_A);
    list().Refresh();
    const struct
    {
        int line;
        int column;
        const char* text;
    } cases[] = {
        {0, kColOrder, "1"},         {1, kColOrder, "2"},        {0, kColCode, "000001"},
        {0, kColName, "平安银行"},   {0, kColLast, "10.00"},     {0, kColHigh, "10.20"},
        {0, kColChangePercent, "-"}, {0, kColChange, "-"},       {0, kColAmount, "12345.68"},
        {0, kColVolume, "2000000"},  {0, kColShareholders, "-"}, {0, kColEvents, ""},
        {1, kColLast, "-"},          {1, kColPrevClose, "-"},    {1, kColCode, "000002"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell(c.line, c.column).toStdString(), c.text) << c.line << "," << c.column;
    // The events cell is drawn rather than written, which is why its text is empty instead of a
    // dash.
    EXPECT_EQ(list().GetCell(kColEvents, 0).kind(), kItemDraw);
    EXPECT_EQ(list().HeaderText(kColAmount), QStringLiteral("总成交额(万)"));
    // Lines below the data stay blank.
    EXPECT_EQ(cell(2, kColCode), QString());
}

// Follows a changed price through its stages: the refresh records the cells, the next paint fills
// them with the highlight colour and empties the record, and the paint after that shows them plain
// again.
TEST_F(StockList, AChangedPriceIsHighlightedUntilTheNextPaint)
{
    fillMarket(store);
    setQuote(store, 0, 600000, {10, 10, 10, 10});
    setQuote(store, 0, 600036, {30, 30, 30, 30});
    reload(ID_SH_A);
    list().Refresh();
    EXPECT_TRUE(list().changedCells().empty()); // the rows had no quotes before
    host.host.Render();

    setQuote(store, 0, 600036, {30, 30.5f, 30.5f, 30});
    list().Refresh();
    EXPECT_EQ(list().changedCells(),
              (std::vector<std::pair<int, int>>{{1, kColHigh}, {1, kColLast}, {1, kColBid}, {1, kColAsk}}));
    list().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack);
    const QColor highlight = scheme.scheme.color(settings::ColorKey::HighLight);
    const ui::Rect last = list().CellRect(1, kColLast);
    QImage image = host.host.Render();
    // The digits cover part of the cell, so the test asks for more than a third of its area in the
    // highlight colour instead of a full count.
    EXPECT_GT(countColor(image, highlight, last.qrect()), last.width() * last.height() / 3);
    ui::Rect unchanged = list().CellRect(0, kColLast);
    unchanged.bottom -= 1; // the selection's underline
    EXPECT_EQ(countColor(image, highlight, unchanged.qrect()), 0);
    // The paint itself clears the record, so no extra call is needed before the plain repaint
    // below.
    EXPECT_TRUE(list().changedCells().empty());
    image = host.host.Render();
    EXPECT_EQ(countColor(image, highlight, last.qrect()), 0);
}

TEST_F(StockList, RequestsCoverTheLinesOnScreen)
{
    std::vector<protocol::SecurityRecord> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(security(0, 600000 + i, QStringLiteral("股票"), "GP", kKindAShare));
    addSecurities(store, many);
    store.area().setTradingDate(20241016);
    // An all-zero quote still counts as received. That is why the request for missing quotes
    // further down has 9 items, not 10.
    setQuote(store, 0, 600001, {});
    reload(ID_SH_A);
    // ASSERT, not EXPECT, because the code below takes element 0 of the result and must not run on
    // an empty one. The reload alone sends this request and covers the ten lines on screen, not
    // the 30 in the list.
    ASSERT_EQ(sender.ofType(protocol::MSG_QUOTES).size(), 1u);
    EXPECT_EQ(sender.ofType(protocol::MSG_FINANCE).size(), 1u);
    ASSERT_EQ(sender.ofType(protocol::MSG_ABNORMAL).size(), 1u);
    const QByteArray quotes = sender.ofType(protocol::MSG_QUOTES)[0];
    EXPECT_EQ(quotes.size(),
              qsizetype(protocol::kItemListRequestHeadSize + 10 * sizeof(protocol::WatchItem)));

    // Dropping the captured requests makes the next counts cover just the step that follows.
    sender.sent.clear();
    list().Refresh();
    list().RequestVisible(0); // only the lines still without quotes
    ASSERT_EQ(sender.ofType(protocol::MSG_QUOTES).size(), 1u);
    EXPECT_EQ(sender.ofType(protocol::MSG_QUOTES)[0].size(),
              qsizetype(protocol::kItemListRequestHeadSize + 9 * sizeof(protocol::WatchItem)));

    sender.sent.clear();
    key(ui::VK_NEXT); // a new page asks for its lines
    EXPECT_EQ(list().firstLine(), 10);
    ASSERT_EQ(sender.ofType(protocol::MSG_QUOTES).size(), 1u);
    std::int32_t firstCode;
    // Skips 8 bytes of head and the 1-byte market of the first item. The code then starts at
    // offset 9, which is not aligned for a 32-bit read, hence the copy.
    std::memcpy(&firstCode, sender.ofType(protocol::MSG_QUOTES)[0].constData() + 8 + 1, 4);
    EXPECT_EQ(firstCode, 600010);
}

TEST_F(StockList, AHalfLineAtTheBottomCountsAndPagesKeepOneLine)
{
    std::vector<protocol::SecurityRecord> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(security(0, 600000 + i, QStringLiteral("股票"), "GP", kKindAShare));
    addSecurities(store, many);
    // 223 pixels less the 16 of the header leave 207: ten whole lines and 7 pixels of an eleventh.
    resize(kWidth, kHeight + 7);
    reload(ID_SH_A);
    EXPECT_EQ(list().visibleLines(), 11);
    EXPECT_EQ(list().partialLine(), 1);
    key(ui::VK_NEXT);
    EXPECT_EQ(list().firstLine(), 9);
    EXPECT_EQ(cell(0, kColCode), QStringLiteral("600009"));
}

TEST_F(StockList, EnterAndDoubleClickOpenTheSelection)
{
    fillMarket(store);
    reload(ID_SH_A);
    key(ui::VK_RETURN);
    ASSERT_EQ(mainWindow.received.size(), 1u);
    EXPECT_EQ(mainWindow.received[0].message, UM_OPEN_SECURITY);
    EXPECT_EQ(mainWindow.received[0].wParam, 1u);
    EXPECT_EQ(mainWindow.received[0].lParam, 0);
    // A double click elsewhere than on the selected line does nothing.
    host.host.ForwardMessage(ui::WM_LBUTTONDBLCLK, ui::MK_LBUTTON, ui::MakePointLParam(100, 16 + 20 + 5));
    // Still one message, the one from the Enter key.
    EXPECT_EQ(mainWindow.received.size(), 1u);
    host.host.ForwardMessage(ui::WM_LBUTTONDBLCLK, ui::MK_LBUTTON, ui::MakePointLParam(100, 16 + 5));
    EXPECT_EQ(mainWindow.received.size(), 2u);
    // The right button selects the line under it.
    host.host.ForwardMessage(ui::WM_RBUTTONDOWN, ui::MK_RBUTTON, ui::MakePointLParam(100, 16 + 20 + 5));
    EXPECT_EQ(list().selectedLine(), 1);
    EXPECT_EQ(list().SelectedRow()->record.base.code, 600036);
}

TEST_F(StockList, HoverOverTheEventsCellShowsTheirDescriptions)
{
    fillMarket(store);
    // 31.5 against 30 is the 5 % the event reports. The price in the tooltip comes from this
    // quote, since the event itself carries no 31.5.
    setQuote(store, 0, 600036, {30, 31.5f, 31.5f, 30});
    store.area().setTradingDate(20241016);
    {
        store::AbnormalSeries& events = store.Abnormal(600036);
        std::lock_guard lock(events);
        // The time is written as HHMMSS without a leading zero: 93512 shows as 09:35, with the
        // seconds dropped.
        protocol::AbnormalEvent e{600036, 93512, 11, 0, 1.5f, 5.0f, 800.0f};
        events.Append(e);
    }
    reload(ID_SH_A);
    list().Refresh();
    QString shown;
    ui::Rect where;
    // The handler refers to locals of this test, while the list lives on in the fixture. No hover
    // may be sent once the test body has ended.
    list().setTooltipHandler([&](const ui::Rect& r, const QString& text) {
        where = r;
        shown = text;
    });
    const ui::Rect cellRect = list().CellRect(1, kColEvents);
    host.host.ForwardMessage(ui::WM_MOUSEHOVER, 0, ui::MakePointLParam(cellRect.left + 3, cellRect.top + 3));
    EXPECT_EQ(shown, QStringLiteral("09:35 大幅上涨 现价31.50,成交金额800.00万元,上涨5.00%"));
    EXPECT_EQ(where, cellRect);
    // Cleared so that text left over from the first hover can't pass for an answer to the second.
    shown.clear();
    const ui::Rect other = list().CellRect(0, kColEvents); // no events there
    host.host.ForwardMessage(ui::WM_MOUSEHOVER, 0, ui::MakePointLParam(other.left + 3, other.top + 3));
    EXPECT_TRUE(shown.isEmpty());
}

// Five scrolling columns are pushed out to the left, the previous close among them. The name
// column is frozen from 100 to 170, so the first column still scrolled in begins at 170.
TEST_F(StockList, ScrollingKeepsTheFrozenColumnsAndHiddenOnesStayOut)
{
    fillMarket(store);
    reload(ID_SH_A);
    list().SetScrollColumn(5);
    EXPECT_EQ(list().CellRect(0, kColName).left, 100);
    EXPECT_TRUE(list().CellRect(0, kColPrevClose).isEmpty());
    EXPECT_EQ(list().CellRect(0, kColEvents).left, 170); // the sixth scrolling column follows 名字
    // Hidden columns are identified by caption, not by number. The column layout is then computed
    // again before the rectangles are read.
    list().SetHiddenColumns({StockListCaption(kColEvents)});
    list().ComputeVisibleColumns();
    EXPECT_TRUE(list().CellRect(0, kColEvents).isEmpty());
    EXPECT_EQ(list().CellRect(0, kColMoneyRatio).left, 170); // 异动信息 no longer counts
}

// Two lists on two stores given the same data: one repaints after a refresh only the cells that
// changed, the other redraws everything; their screens must stay identical.
class RefreshPainting : public ::testing::Test
{
protected:
    // One complete list with its own store, host and picture. The two sides share nothing but the
    // colour scheme, so a change applied to one can't leak into the other.
    struct Side
    {
        explicit Side(settings::CColorScheme& scheme)
            : host(scheme, kWidth / 2, kHeight), canvas(store, &sender),
              screen(kWidth / 2, kHeight, QImage::Format_ARGB32_Premultiplied)
        {
            host.host.AttachRoot(&canvas);
            screen.fill(Qt::black);
        }
        store::MarketStore store;
        CaptureSender sender;
        TestHost host;
        CStockListCanva canvas;
        QImage screen;
    };
    RefreshPainting()
    {
        // Twelve securities on ten visible lines leave two below the screen. Last prices repeat as
        // 10, 10.1 and 10.2.
        for (Side* side : {&parts, &whole}) {
            std::vector<protocol::SecurityRecord> records;
            for (int i = 0; i < 12; ++i)
                records.push_back(
                    security(0, 600000 + i, QStringLiteral("股票%1").arg(i), "GP", kKindAShare));
            addSecurities(side->store, records);
            for (int i = 0; i < 12; ++i)
                setQuote(side->store, 0, 600000 + i, {10, 10 + 0.1f * float(i % 3), 11, 9, 1e6f, 1000});
            side->canvas.list().setCommand(ID_SH_A);
            side->canvas.list().Reload(1);
            // The first paint as a window's: the surface keeps the picture for the partial ones.
            QPainter dc(&side->screen);
            side->canvas.PaintRootArea(dc, QRegion());
        }
    }
    // Both sides take the change; returns what the partial side composed.
    QRegion refresh(const std::function<void(store::MarketStore&)>& change)
    {
        change(parts.store);
        change(whole.store);
        // Refresh finds out what changed, InvalidateRefreshed marks those areas, and the paint
        // returns the region it composed. The order can't be swapped, as each step uses the result
        // of the one before.
        parts.canvas.list().Refresh();
        parts.canvas.list().InvalidateRefreshed();
        QPainter a(&parts.screen);
        const QRegion composed = parts.canvas.PaintRootArea(a, QRegion());
        whole.canvas.list().Refresh();
        whole.canvas.list().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
        // Both painters close when the function returns, so the pictures are complete by the time
        // the caller compares them.
        QPainter b(&whole.screen);
        whole.canvas.PaintRoot(b);
        return composed;
    }
    // Takes the highlight off again: one side repaints the cells that were lit, the other the
    // whole list. Comparing after this step shows whether a lit cell was left behind.
    void endFlash()
    {
        parts.canvas.list().InvalidateFlashEnd();
        QPainter a(&parts.screen);
        parts.canvas.PaintRootArea(a, QRegion());
        whole.canvas.list().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
        QPainter b(&whole.screen);
        whole.canvas.PaintRoot(b);
    }

    // Must stay above the two sides, whose constructors take a reference to it.
    TestScheme scheme;
    Side parts{scheme.scheme};
    Side whole{scheme.scheme};
};

TEST_F(RefreshPainting, ARefreshPaintsOnlyWhatChangedAndTheSamePicture)
{
    const QRect all(0, 0, kWidth / 2, kHeight);
    struct Case
    {
        const char* what;
        std::function<void(store::MarketStore&)> change;
        bool partial;
    };
    // The cases build on each other, since neither store is reset between them. A new case has to
    // be worked out from the state the previous one left.
    const Case cases[] = {
        {"prices move",
         [](store::MarketStore& s) {
             for (int i = 0; i < 5; ++i)
                 setQuote(s, 0, 600000 + i, {10, 10.05f + 0.1f * float(i), 11, 9, 1e6f, 1000});
         },
         true},
        {"a price falls to zero and shows -",
         [](store::MarketStore& s) {
             setQuote(s, 0, 600002, {10, 0, 11, 9, 1e6f, 1000});
         },
         true},
        {"only the colour changes",
         [](store::MarketStore& s) {
             // The last price is still the 10.35 of the first case, but the previous close rises
             // from 10 to 10.5. The price text stays the same while the price turns from a gain
             // into a loss.
             setQuote(s, 0, 600003, {10.5f, 10.35f, 11, 9, 1e6f, 1000});
         },
         true},
        {"an abnormal movement arrives",
         [](store::MarketStore& s) {
             store::AbnormalSeries& events = s.Abnormal(600001);
             std::lock_guard lock(events);
             events.Append(protocol::AbnormalEvent{600001, 93000, 11, 0, 1, 1, 1});
         },
         true},
        {"nothing changes", [](store::MarketStore&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRegion composed = refresh(c.change);
        // In the case without a change the composed region must equal the whole area, not an empty
        // one. The others have to compose something smaller.
        EXPECT_EQ(composed != QRegion(all), c.partial);
        EXPECT_TRUE(parts.screen == whole.screen);
        endFlash();
        EXPECT_TRUE(parts.screen == whole.screen);
    }
}

} // namespace
