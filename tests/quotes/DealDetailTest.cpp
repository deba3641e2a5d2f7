// The deal detail on trades put into the store by hand: newspaper columns and paging, the keys
// and the mouse, sorting by a caption, the sub-column widths, the texts and colours of a trade,
// the tick notice and the request timer; and the tick handler refusing an answer larger than its
// page.

#include "protocol/Dispatcher.h"
#include "protocol/MessageTypes.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/quotes/GroupTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/quotes/DealDetailWnd.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>

using namespace grouptest;
using namespace quotes;
using quotetest::security;

namespace {

constexpr int kColumnWidth = 200;

// Sets up four columns of twenty lines over 130 trades. The securities, snapshot and ticks go into
// the store first, and the notice then makes the window take them up, so a test starts with the
// trades already listed. Keys and clicks go to the host window, which passes them to its list.
class DealDetail : public ::testing::Test
{
protected:
    DealDetail() : host(scheme.scheme, store, &sender, clock, 20)
    {
        clock.setLocal(2024, 10, 16, 15, 30, 0); // after the close: the timer asks for nothing
        const protocol::SecurityRecord r =
            security(1, 1, QStringLiteral("平安银行"), "PAYH", protocol::kKindAShare);
        quotetest::addSecurities(store, {r});
        store.area().detailSlots[0].Assign(r);
        putSnapshot(store, 1, 1, 10.0f);
        putTicks(store, 1, 1, trades(130));
        // Captions and title take the top 30 pixels and each line is 20 high, so line n starts at
        // y = 30 + 20 * n. The click positions in the tests are built on this.
        host.resize(4 * kColumnWidth, 30 + 20 * 20);
        host.show();
        notice();
    }
    // The sort key is static and outlives the window. Without the reset, a test that stopped while
    // sorted by price would hand that order to the next one.
    ~DealDetail() override { CDealDetailWnd::setSortKey(kDealSortTime); }
    // The message is only posted, so the event loop has to run once before the window has seen it.
    void notice()
    {
        platform::MessageTarget::postTo(host.handle(), protocol::UM_DATA_CHANGED, protocol::kDataChangedTicks,
                                        0);
        QCoreApplication::processEvents();
    }
    void press(int qtKey)
    {
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    }
    void click(QPoint at)
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), host.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    }
    // The trade a screen cell holds, or null.
    const protocol::TickRecord* cellTrade(int column, int line)
    {
        // A cell drawn by some other class, or one with no draw object, fails the cast and gives
        // null.
        const AbstractItem& item = list().GetCell(column, line);
        const auto* draw = dynamic_cast<const CDealDetailDraw*>(item.draw());
        return draw ? draw->trade() : nullptr;
    }
    CDealDetailWnd& list() { return host.list(); }

    // The window is built on the four members before it and is declared last, so it is destroyed
    // first.
    uitest::TestScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    quotetest::CaptureSender sender;
    CWndDealDetail host;
};

TEST_F(DealDetail, PagesThroughTheTradesInColumnsOfTwenty)
{
    ASSERT_EQ(list().visibleLines(), 20);
    ASSERT_EQ(list().tradeCount(), 130);
    // Lines of the list are screen columns here: the last trade has index 129, and 129 / 20 = 6 is
    // its column, 129 % 20 = 9 its place in it.
    EXPECT_EQ(list().lastLine(), 6);
    EXPECT_EQ(list().lastCell(), 9);
    // Refill returns the index after the last trade placed: 4 * 20 = 80 for a full screen, and 130
    // once the trades run out.
    EXPECT_EQ(list().Refill(), 80) << "trades 0 to 79 on the first screen";
    for (int k = 0; k < 80; ++k)
        ASSERT_EQ(cellTrade(k / 20, k % 20), list().TradeAt(k)) << "trade " << k;

    // A page is four columns or 80 trades. Trade 129 is then the 50th on screen: 49 / 20 = 2 and
    // 49 % 20 = 9.
    press(Qt::Key_PageDown);
    EXPECT_EQ(list().firstLine(), 4);
    EXPECT_EQ(list().Refill(), 130);
    EXPECT_EQ(cellTrade(0, 0), list().TradeAt(80));
    EXPECT_EQ(cellTrade(2, 9), list().TradeAt(129));
    EXPECT_EQ(cellTrade(2, 10), nullptr);
    EXPECT_EQ(cellTrade(3, 0), nullptr);

    // Another four columns would start at 8, beyond the last column 6, so the window stays where
    // it is and only the selection moves.
    press(Qt::Key_PageDown);
    EXPECT_EQ(list().firstLine(), 4);
    EXPECT_EQ(list().SelectedIndex(), 129) << "past the end the last trade is selected";

    press(Qt::Key_PageUp);
    EXPECT_EQ(list().firstLine(), 0);
    EXPECT_EQ(cellTrade(0, 0), list().TradeAt(0));
}

TEST_F(DealDetail, TheMouseSelectsATradeAndTheArrowsMoveThroughTheColumns)
{
    // y = 415 lies (415 - 30) / 20 = 19 lines down in the first column, which is its bottom line.
    click({10, 30 + 19 * 20 + 5});
    EXPECT_EQ(list().SelectedIndex(), 19);
    // The moves build on each other: each one starts from the selection the one before it left.
    const struct
    {
        int key;
        int selected;
    } moves[] = {
        {Qt::Key_Down, 20},  // into the next column
        {Qt::Key_Right, 40}, // the same place one column on
        {Qt::Key_Left, 20},  {Qt::Key_Up, 19}, {Qt::Key_Up, 18},
    };
    for (const auto& m : moves) {
        press(m.key);
        EXPECT_EQ(list().SelectedIndex(), m.selected) << "key " << m.key;
    }
    // The selection is underlined in the Frame colour.
    const QImage picture = host.Render();
    // CellRect takes the line first and the column second, the reverse of GetCell.
    const ui::Rect cell = list().CellRect(18, 0);
    // Only the bottom pixel row is counted, three pixels in from either side. For a cell 200 wide
    // that scans 194 pixels and asks for 192, which leaves room for two at the ends.
    EXPECT_GE(
        countColour(picture, QRect(cell.left + 3, cell.bottom - 1, cell.width() - 6, 1), uitest::kFrame),
        cell.width() - 8);

    // A click below the last trade selects nothing new.
    press(Qt::Key_PageDown);
    // With column 4 leftmost, this point is trade 80 + 2 * 20 + 15 = 135, beyond the last index
    // 129. The page key had already taken the selection from 18 to 98.
    click({2 * kColumnWidth + 10, 30 + 15 * 20 + 5});
    EXPECT_EQ(list().SelectedIndex(), 98) << "moved four columns by the page, not by the empty cell";
}

TEST_F(DealDetail, ACaptionClickSortsByItsFieldAndTimeRestoresTheOrder)
{
    // TradeAt points into this vector. Sorting changes the order in which the trades are reached
    // and leaves the vector itself in time order, which the last loop relies on.
    const std::vector<protocol::TickRecord>& ticks = store.area().detailSlots[0].ticks;
    // Only a step down between neighbours fails, so equal values may stand in either order.
    const auto ordered = [&](auto field) {
        for (int k = 1; k < list().tradeCount(); ++k)
            if (field(*list().TradeAt(k)) < field(*list().TradeAt(k - 1)))
                return false;
        return true;
    };
    // 成交量 over the third column, 价格 over the first.
    click({2 * kColumnWidth + 40 + 50 + 50 + 10, 22});
    EXPECT_EQ(CDealDetailWnd::sortKey(), kDealSortVolume);
    EXPECT_TRUE(ordered([](const protocol::TickRecord& t) { return t.volume; }));
    EXPECT_EQ(cellTrade(0, 0), list().TradeAt(0));
    const auto fewest =
        std::min_element(ticks.begin(), ticks.end(), [](auto& a, auto& b) { return a.volume < b.volume; });
    // The braces copy the fields, so the macro binds its references to plain integers and not to
    // members of the record.
    EXPECT_EQ(std::int32_t{cellTrade(0, 0)->volume}, std::int32_t{fewest->volume});

    click({45, 22});
    EXPECT_EQ(CDealDetailWnd::sortKey(), kDealSortPrice);
    EXPECT_TRUE(ordered([](const protocol::TickRecord& t) { return t.price; }));
    click({3 * kColumnWidth + 40 + 60, 22});
    EXPECT_EQ(CDealDetailWnd::sortKey(), kDealSortAmount);
    EXPECT_TRUE(ordered([](const protocol::TickRecord& t) { return t.amount; }));

    click({kColumnWidth + 5, 22});
    EXPECT_EQ(CDealDetailWnd::sortKey(), kDealSortTime);
    // Comparing addresses is stricter than comparing times: each trade has to be back at its own
    // place in the slot.
    for (int k = 0; k < list().tradeCount(); ++k)
        ASSERT_EQ(list().TradeAt(k), &ticks[std::size_t(k)]);

    // The title band above the captions sorts nothing.
    click({2 * kColumnWidth + 150, 5});
    EXPECT_EQ(CDealDetailWnd::sortKey(), kDealSortTime);
}

TEST_F(DealDetail, SubColumnWidthsFollowTheColumnWidth)
{
    // The time keeps 40 pixels even in a column of 30, and the others go to 0 instead of below it.
    // They need not use up the rest: at 200 they take 150 of 160, at 250 they take 201 of 210.
    const struct
    {
        int columnWidth;
        std::vector<int> widths;
    } cases[] = {
        {200, {40, 50, 50, 50}},
        {40, {40, 0, 0, 0}},
        {250, {40, 67, 67, 67}},
        {30, {40, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        host.resize(4 * c.columnWidth, 430);
        QCoreApplication::processEvents();
        std::vector<int> widths;
        for (const DealSubColumn& sub : list().subColumns())
            widths.push_back(sub.width);
        EXPECT_EQ(widths, c.widths) << "column " << c.columnWidth;
    }
    EXPECT_EQ(list().subColumns()[3].caption, QStringLiteral("成交量"));
}

TEST_F(DealDetail, ATradeShowsItsSideAndPriceInTheirColours)
{
    std::vector<protocol::TickRecord> three(3);
    const char sides[] = {'B', '-', 'S'};
    // One price above, one at and one below the previous close of 10. The sides B, - and S go with
    // them, so a single expected colour serves both price and volume.
    const float prices[] = {10.5f, 10.0f, 9.5f};
    for (int i = 0; i < 3; ++i) {
        // Times are written as HHMMSS without a leading zero: 93100 is 09:31:00, and the text
        // drops the seconds.
        three[std::size_t(i)] = {93100 + i * 100, sides[i], prices[i], prices[i] * 50000.0f, 500 - i * 100};
    }
    EXPECT_EQ(CDealDetailDraw::TimeText(three[0]), QStringLiteral("09:31"));
    EXPECT_EQ(CDealDetailDraw::VolumeText(three[0]), QStringLiteral("500 B"));
    EXPECT_EQ(CDealDetailDraw::VolumeText(three[1]), QStringLiteral("400 -"));

    const float prevClose = 10.0f;
    const std::vector<DealSubColumn>& subs = list().subColumns();
    const QColor expected[] = {uitest::kHigh, uitest::kEqual, uitest::kLow};
    for (int i = 0; i < 3; ++i) {
        QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(uitest::kBackground);
        {
            QPainter p(&image);
            p.setFont(scheme.scheme.FontFor(14, false, QStringLiteral("宋体")));
            // The time is expected in whatever pen the painter arrives with, so the pen is set
            // here to a colour that can be told from the others.
            p.setPen(uitest::kEqual1);
            CDealDetailDraw(&three[std::size_t(i)], &prevClose, &subs, &scheme.scheme)
                .Draw(p, {0, 0, 200, 20}, 0);
        }
        // The four areas follow from the widths 40, 50, 50 and 50 of the fixture's window.
        const QRect time(0, 0, 40, 20), price(40, 0, 50, 20), amount(90, 0, 50, 20), volume(140, 0, 50, 20);
        // Only exact matches are counted, so the smoothed edges of the letters add nothing and a
        // low limit is enough.
        EXPECT_GT(countColour(image, time, uitest::kEqual1), 5) << "the time in the current colour";
        EXPECT_GT(countColour(image, price, expected[i]), 5) << "trade " << i;
        EXPECT_GT(countColour(image, amount, uitest::kValueText1), 5);
        EXPECT_GT(countColour(image, volume, expected[i]), 5) << "trade " << i;
    }
}

TEST_F(DealDetail, TheTickNoticeShowsNewTradesAndEscapeIsLeftToTheMainWindow)
{
    // The whole series is written again from index 0. The first 130 trades come out as before and
    // 15 follow, so the last index 144 gives column 7, place 4.
    putTicks(store, 1, 1, trades(145));
    notice();
    EXPECT_EQ(list().tradeCount(), 145);
    EXPECT_EQ(list().lastLine(), 7);
    EXPECT_EQ(list().lastCell(), 4);

    // Sent without press(), because the accepted flag has to be read from the event afterwards.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &escape);
    EXPECT_FALSE(escape.isAccepted());

    // Another view refreshing the slot drops the order; showing the detail again rebuilds it.
    store::DetailSlot& slot = store.area().detailSlots[0];
    slot.dealOrder.clear();
    host.hide();
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(list().tradeCount(), 145);
    host.Render();
}

TEST_F(DealDetail, TheTradesAreAskedForAgainWhileTradingOnly)
{
    const std::size_t shown = sender.ofType(protocol::MSG_TICKS).size();
    EXPECT_GE(shown, 1u) << "asked for when shown";
    protocol::MarketSummary summary{};
    // Both the market state and the clock have to allow trading: the fixture stands at 15:30 with
    // no summary set, and this test changes the two together.
    summary.markets[0].marketState = 1;
    summary.markets[1].marketState = 1;
    store.area().SetSummary(summary);
    clock.setLocal(2024, 10, 16, 10, 30, 0);
    // Three further requests show a timer that goes on asking, where one alone could be a single
    // repeat.
    EXPECT_TRUE(testsupport::waitFor([&] { return sender.ofType(protocol::MSG_TICKS).size() >= shown + 3; }));
    // Each request continues after the trades held.
    const QByteArray last = sender.ofType(protocol::MSG_TICKS).back();
    std::int16_t start;
    // The start index sits at an odd byte offset, so it is copied out instead of being read
    // through a pointer.
    std::memcpy(&start, last.constData() + 13, sizeof start);
    EXPECT_EQ(start, 130);
}

TEST(DealDetailAnswer, ATickAnswerLargerThanItsPageIsRefusedAndLogged)
{
    LogCapture log;
    const struct
    {
        int start;
        int n;
        bool stored;
    } cases[] = {
        {4950, 50, true}, {4950, 51, false}, {0, 5000, true},
        {0, 5001, false}, {5000, 120, true}, {-5, 10, false},
    };
    for (const auto& c : cases) {
        // A fresh store for each case, so ranges filled by an accepted answer cannot pass for
        // those of a refused one.
        store::MarketStore store;
        protocol::ProtocolTargets targets;
        const store::handlers::MarketContext ctx{store, targets};
        store::handlers::HandleTicks(ctx, ticksPayload(1, 2, std::int16_t(c.start), trades(c.n)));
        store::TickSeries& series = store.Ticks(1, 2);
        std::lock_guard lock(series);
        EXPECT_EQ(!series.FilledRanges().empty(), c.stored) << c.n << " from " << c.start;
    }
    // The three are 51 from 4950, 5001 from 0 and the one from -5. The log is shared by the cases,
    // so the count covers the whole table.
    EXPECT_EQ(log.count(QStringLiteral("refused a tick answer")), 3) << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("refused a tick answer of 51 trades from 4950 for 1 000002")), 1);
}

} // namespace
