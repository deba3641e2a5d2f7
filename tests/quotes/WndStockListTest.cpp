// The stock-list host on a store filled by hand: category buttons and their captions, hidden
// columns of the index lists, Escape, the scroll keys, data notices and the end of a highlight.

#include "ui/quotes/WndStockList.h"
#include "protocol/Dispatcher.h"
#include "protocol/MessageTypes.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace uitest;
using namespace quotetest;
using namespace quotes;

namespace {

// Drives a real CWndStockList with menu actions, mouse and key events and posted notices, then
// checks it through its accessors, the line order in the store and rendered pixels. Each test gets
// a fresh fixture holding four securities in two markets, with the host already shown. New data
// goes into the store first; a command or a notice then makes the host rebuild or refresh its
// lines. The key and notice helpers run the event loop once, so results can be checked right after
// them, while the context menu, highlights and timed requests are awaited with waitFor.
class StockListHost : public ::testing::Test
{
protected:
    // The long request interval, 60000, keeps periodic quote requests out of these short tests,
    // while 30 lets a highlight end quickly.
    StockListHost() : host(scheme.scheme, store, &sender, nullptr, clock, {60000, 30})
    {
        // Code 1 exists in both markets, an index in market 0 and an A share in market 1, so a
        // list that mixed up markets or kinds would show in the expected codes.
        addSecurities(store, {security(0, 1, QStringLiteral("上证指数"), "SZZS", protocol::kKindIndex),
                              security(0, 600000, QStringLiteral("浦发银行"), "PFYH", protocol::kKindAShare),
                              security(1, 1, QStringLiteral("平安银行"), "PAYH", protocol::kKindAShare),
                              security(1, 2, QStringLiteral("万科A"), "WKA", protocol::kKindAShare)});
        // A header of 16 and ten rows of 20 above the toolbar; the right-click test computes its
        // mouse position from the same numbers.
        host.resize(1200, 16 + 10 * 20 + kToolbarHeight);
        host.setMessageHandler([this](const QString& text) { messages.push_back(text); });
        host.show(); // offscreen: sized and painted, and its request timer works
    }
    void press(int qtKey)
    {
        // sendEvent handles the key before it returns; processEvents then delivers whatever the
        // handling queued.
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    }
    void post(platform::WParam wParam, platform::LParam lParam = 0)
    {
        // The notice is only queued here, so without processEvents a check after post() would
        // still see the old state.
        platform::MessageTarget::postTo(host.handle(), protocol::UM_DATA_CHANGED, wParam, lParam);
        QCoreApplication::processEvents();
    }
    // Reads the order the list is built on, not the painted rows. The market is dropped, so {1}
    // alone does not tell which security 1 is meant.
    std::vector<std::int32_t> codes()
    {
        std::vector<std::int32_t> out;
        for (const store::QuoteLine* line : store.area().quoteOrder)
            out.push_back(line->record.base.code);
        return out;
    }
    bool visible(int column) { return host.list().columns()[std::size_t(column)].visible != 0; }

    TestScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    CaptureSender sender;
    // Declared last because it is constructed from the scheme, store, sender and clock above; it
    // is also destroyed first, while they still exist.
    CWndStockList host;
    std::vector<QString> messages;
};

TEST_F(StockListHost, CategoryCommandsCheckTheirButtonAndCaption)
{
    // The host starts on ID_SH_A, yet button 0 keeps its initial caption until a command is
    // carried out.
    EXPECT_EQ(host.currentCommand(), ID_SH_A);
    EXPECT_EQ(host.categoryButton(0)->text(), QStringLiteral("上证指数"));
    EXPECT_EQ(host.categoryButton(1)->text(), QStringLiteral("深证指数"));
    EXPECT_EQ(host.categoryButton(3)->text(), QStringLiteral("行业"));
    EXPECT_EQ(host.categoryButton(kWatchlistButton)->text(), QStringLiteral("自选股"));

    // Picking 深证A股 from button 1's menu.
    QAction* item = host.categoryButton(1)->menu()->actions().at(1);
    item->trigger();
    EXPECT_EQ(host.currentCommand(), ID_SZ_A);
    EXPECT_EQ(host.previousCommand(), ID_SH_A);
    // Market 1 holds exactly these two A shares; the index with code 1 belongs to market 0.
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(host.categoryButton(1)->isChecked());
    EXPECT_FALSE(host.categoryButton(0)->isChecked());
    EXPECT_EQ(host.categoryButton(1)->text(), QStringLiteral("深证A股"));
    EXPECT_TRUE(item->isChecked());

    // The index lists hide the company and order columns; other lists show them again.
    host.OnCommand(ID_SH_INDEX);
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{1}));
    int hidden = 0;
    for (const ListColumn& c : host.list().columns())
        hidden += c.hidden;
    // Sums the hidden flags, which are kept apart from the visible flags that visible() reads.
    // Adding a column to the hidden set changes this number.
    EXPECT_EQ(hidden, 11);
    EXPECT_FALSE(visible(kColEvents));
    EXPECT_FALSE(visible(kColBid));
    EXPECT_TRUE(visible(kColLast));
    host.OnCommand(ID_SH_A);
    EXPECT_TRUE(visible(kColEvents));
    EXPECT_TRUE(visible(kColBid));
    EXPECT_TRUE(host.categoryButton(0)->isChecked());
    EXPECT_EQ(host.categoryButton(0)->text(), QStringLiteral("上证A股"));

    // Sectors fill their drop-down from the store's lists; picking one checks it.
    protocol::BoardRecord sector{};
    sector.sectorId = 1005;
    platform::toGbkField(sector.name, QStringLiteral("银行"));
    store.area().sectorLists[store::kIndustrySectors] = {sector};
    // A member is sector, market, code: sector 1005 holds security 1 of market 1 and 600000 of
    // market 0, so a sector list can span markets.
    store.area().sectorMembers = {{1005, 1, 1}, {1005, 0, 600000}};
    // The menu items are made from the sector list, so it must be filled before this call. The
    // first sector gets ID_SECTOR_FIRST, whatever its sectorId.
    host.SetCategoryItems(3, SectorMenuItems(store.area(), store::kIndustrySectors));
    host.categoryButton(3)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(host.currentCommand(), ID_SECTOR_FIRST);
    EXPECT_EQ(host.categoryButton(3)->text(), QStringLiteral("银行"));
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{1, 600000}));
}

TEST_F(StockListHost, ARightClickSelectsTheLineAndShowsTheMenu)
{
    // Added before the command builds the list, which then has a second line to click on.
    addSecurities(store, {security(0, 600001, QStringLiteral("新股"), "XG", protocol::kKindAShare)});
    host.OnCommand(ID_SH_A);
    // 16 for the header, 20 for the first row and 5 into the second: (41 - 16) / 20 = 1, the line
    // expected below.
    const QPointF at(100, 16 + 20 + 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, host.mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &press);
    EXPECT_EQ(host.list().selectedLine(), 1);
    // The menu may open after the press event has returned, so its visibility is awaited.
    ASSERT_TRUE(testsupport::waitFor([&] { return host.contextMenu()->isVisible(); }));
    QStringList texts;
    for (QAction* action : host.contextMenu()->actions())
        texts << action->text();
    // The design's four, then this client's data export after a separator, and the price alert,
    // hidden while nobody handles it.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("加入自选股"), QStringLiteral("从自选股中删除"),
                                  QStringLiteral("上传自选股"), QStringLiteral("下载自选股"), QString(),
                                  QStringLiteral("导出数据…"), QStringLiteral("预警设置…")}));
    EXPECT_FALSE(host.contextMenu()->actions().back()->isVisible());
    host.contextMenu()->hide();
}

TEST_F(StockListHost, PriceAlertItemHandsOverTheSelectedSecurity)
{
    std::vector<std::int32_t> asked;
    host.setAlertHandler([&](const protocol::SecurityRecord& r) { asked.push_back(r.base.code); });
    QAction* item = host.contextMenu()->actions().back();
    // The item is found by position, as the last action; its command id confirms that before the
    // test relies on it.
    ASSERT_EQ(item->data().toInt(), ID_PRICE_ALERT);
    EXPECT_TRUE(item->isVisible());
    host.OnCommand(ID_SH_A);
    host.list().Select(0, 0);
    item->trigger();
    EXPECT_EQ(asked, (std::vector<std::int32_t>{600000}));
    host.setAlertHandler(nullptr);
    EXPECT_FALSE(item->isVisible());
    // With the handler gone, triggering the item must be harmless: the list of codes keeps its one
    // entry.
    item->trigger();
    EXPECT_EQ(asked.size(), 1u) << "nobody to hand it to";
}

TEST_F(StockListHost, EscapeLeavesOnlyTheWatchlist)
{
    host.OnCommand(ID_SZ_A);
    press(Qt::Key_Escape);
    EXPECT_EQ(host.currentCommand(), ID_SZ_A);
    // Entering the watchlist records ID_SZ_A as the previous command, and that is where the second
    // Escape goes back to. The first Escape had no effect because the current list was not the
    // watchlist.
    host.categoryButton(kWatchlistButton)->click();
    EXPECT_EQ(host.currentCommand(), ID_WATCHLIST);
    EXPECT_TRUE(host.categoryButton(kWatchlistButton)->isChecked());
    press(Qt::Key_Escape);
    EXPECT_EQ(host.currentCommand(), ID_SZ_A);
    EXPECT_TRUE(host.categoryButton(1)->isChecked());
}

TEST_F(StockListHost, LeftAndRightScrollTheColumnsWithinTheRange)
{
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_EQ(host.scrollBar()->value(), 2);
    EXPECT_EQ(host.list().firstScrollColumn(), 2);
    // One press moves one column, so 30 presses overrun the range and must stop at its end. The
    // way back to 0 needs kScrollColumnMax to be at most 30; a larger range needs more presses.
    for (int i = 0; i < 30; ++i)
        press(Qt::Key_Right);
    EXPECT_EQ(host.list().firstScrollColumn(), kScrollColumnMax);
    for (int i = 0; i < 30; ++i)
        press(Qt::Key_Left);
    EXPECT_EQ(host.list().firstScrollColumn(), 0);
}

TEST_F(StockListHost, DataNoticesReloadRefreshAndReport)
{
    // No command was given, so the rebuild uses the starting list, ID_SH_A, which holds one
    // security so far.
    post(protocol::kDataChangedSecurityList); // a new list: rebuilt
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{600000}));
    addSecurities(store, {security(0, 600001, QStringLiteral("新股"), "XG", protocol::kKindAShare)});
    post(protocol::kDataChangedSecurityList);
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{600000, 600001}));

    setQuote(store, 0, 600001, {10, 10.5f});
    post(protocol::kDataChangedQuotes);
    // Index 1 is 600001, the line added above; the flag shows that the quote reached the line's
    // record.
    EXPECT_TRUE(store.area().quoteOrder[1]->record.validFlags & protocol::kValidQuote);

    post(store::handlers::kDataChangedWatchlistUploaded, 0);
    EXPECT_TRUE(messages.empty()); // refused: no box
    post(store::handlers::kDataChangedWatchlistUploaded, 1);
    EXPECT_EQ(messages, (std::vector<QString>{QStringLiteral("上传成功")}));

    // Sectors arrive: the store's table is split into the three lists by id, others skipped.
    std::vector<protocol::BoardRecord> sectors(4);
    const std::int16_t ids[] = {1001, 2001, 3001, 4001};
    for (std::size_t i = 0; i < sectors.size(); ++i)
        sectors[i].sectorId = ids[i];
    {
        // The lock ends with this block, before post() makes the host read the table on this same
        // thread. FillRange takes the first and last index, both included: 0 to 3 for four
        // sectors.
        std::lock_guard lock(store.Sectors());
        store.Sectors().FillRange(sectors.data(), 0, 3);
    }
    int rebuilt = 0;
    host.setSectorListsChanged([&] { ++rebuilt; });
    post(store::handlers::kDataChangedSectors, 0);
    post(store::handlers::kDataChangedSectors, 0); // again: not doubled
    // The callback runs for each notice, even when the sectors are the same, while the lists are
    // replaced rather than appended to and stay at one entry each.
    EXPECT_EQ(rebuilt, 2);
    for (const auto& list : store.area().sectorLists)
        EXPECT_EQ(list.size(), 1u);
    const protocol::BoardMember members[] = {{1001, 0, 600000}, {2001, 1, 1}};
    {
        std::lock_guard lock(store.Members());
        store.Members().FillRange(members, 0, 1);
    }
    // lParam tells which table arrived: 0 for the sectors, 1 for their members.
    post(store::handlers::kDataChangedSectors, 1);
    EXPECT_EQ(store.area().sectorMembers.size(), 2u);
}

TEST_F(StockListHost, AnswersForOtherSecuritiesLoseNothingShown)
{
    addSecurities(store, {security(0, 600001, QStringLiteral("新股"), "XG", protocol::kKindAShare),
                          security(0, 600002, QStringLiteral("次新"), "CX", protocol::kKindAShare)});
    setQuote(store, 0, 600001, {10, 10.5f});
    host.OnCommand(ID_SH_A);
    post(protocol::kDataChangedQuotes);
    // Selects 600001, so that a reload that reset the selection to the first line would be
    // noticed.
    host.list().Select(1, 0);
    // Quotes and events of securities the list does not hold, and of a market it does not show.
    setQuote(store, 1, 1, {5, 6});
    {
        // An event series has its own lock, released before the notice is handled.
        store::AbnormalSeries& events = store.Abnormal(123456);
        std::lock_guard lock(events);
        events.Append(protocol::AbnormalEvent{123456, 93000, 11, 0, 1, 1, 1});
    }
    post(protocol::kDataChangedQuotes);
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{600000, 600001, 600002}));
    EXPECT_FLOAT_EQ(float{store.area().quoteOrder[1]->record.quote.last}, 10.5f);
    for (const store::QuoteLine* line : store.area().quoteOrder)
        EXPECT_TRUE(line->events.empty());
    // The security list arriving again keeps the place and the selection.
    post(protocol::kDataChangedSecurityList);
    EXPECT_EQ(host.list().selectedLine(), 1);
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{600000, 600001, 600002}));
}

TEST_F(StockListHost, AHighlightEndsWithTimer101)
{
    setQuote(store, 0, 600000, {10, 10});
    host.OnCommand(ID_SH_A);
    post(protocol::kDataChangedQuotes);
    // The first quote gives the value to compare with; only the last price differs now, 10 against
    // 10.3, which marks its cell as changed.
    setQuote(store, 0, 600000, {10, 10.3f});
    post(protocol::kDataChangedQuotes);
    ASSERT_FALSE(host.list().changedCells().empty());
    const QColor highlight = scheme.scheme.color(settings::ColorKey::HighLight);
    ui::Rect last = host.list().CellRect(0, kColLast);
    // Leaves the lowest pixel row of the cell out of both counts.
    last.bottom -= 1;
    // Counted before waitFor lets the timers run, so the highlight is still on.
    EXPECT_GT(countColor(host.Render(), highlight, last.qrect()), 100);
    ASSERT_TRUE(testsupport::waitFor([&] { return host.flashesEnded() == 1; }));
    EXPECT_EQ(countColor(host.Render(), highlight, last.qrect()), 0);
}

TEST_F(StockListHost, TheTimerAsksForAllLinesOnlyDuringTrading)
{
    StockListTimings fast{20, 30};
    // A second host on the same store and sender. The fixture's host asks so rarely that the
    // requests counted below come from this one.
    CWndStockList timed(scheme.scheme, store, &sender, nullptr, clock, fast);
    timed.resize(800, 16 + 10 * 20 + kToolbarHeight);
    timed.OnCommand(ID_SZ_A); // two lines, no quotes
    // Gives one of the two lines a quote, and Refresh takes it into the list; the other line stays
    // without one.
    setQuote(store, 1, 1, {});
    timed.list().Refresh();
    timed.show();
    protocol::MarketSummary summary{};
    summary.markets[0].marketState = 1;
    store.area().SetSummary(summary);

    // Clears what was sent earlier, so the request found was made under the clock set just before.
    // Byte 6 is read as the item count, unsigned so that counts above 127 do not turn negative; -1
    // means that no request came.
    const auto itemsOfNextRequest = [&] {
        sender.sent.clear();
        EXPECT_TRUE(testsupport::waitFor([&] { return !sender.ofType(protocol::MSG_QUOTES).empty(); }));
        const auto quotes = sender.ofType(protocol::MSG_QUOTES);
        return quotes.empty() ? -1 : int(std::uint8_t(quotes[0][6]));
    };
    // A weekday morning within the session, with a market state of 1: both lines are asked for,
    // even the one that has a quote.
    clock.setLocal(2024, 10, 16, 10, 30, 0);
    EXPECT_TRUE(timed.Trading());
    EXPECT_EQ(itemsOfNextRequest(), 2);
    clock.setLocal(2024, 10, 16, 12, 0, 0); // lunch: only the line without a quote
    // The market state is still 1, so it is the clock alone that ends trading here.
    EXPECT_FALSE(timed.Trading());
    EXPECT_EQ(itemsOfNextRequest(), 1);
    clock.setLocal(2024, 10, 16, 15, 5, 0);
    summary.markets[0].marketState = 3; // both markets closed
    store.area().SetSummary(summary);
    EXPECT_FALSE(timed.Trading());
}

} // namespace
