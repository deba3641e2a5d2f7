// The composite ranking screen on a store filled through the ranking handler: the toolbar's
// requests, the nine tables' contents, an answer for a category not asked for, the mouse and
// keys in the grid, and the messages to the main window.

#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/quotes/GroupTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/quotes/QuoteIds.h"
#include "ui/quotes/WndGroupView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace grouptest;
using namespace quotes;
using quotetest::security;

namespace {

// The grid is three by three, so a cell is 300 pixels wide. At 230 high it has room for a 15-pixel
// title and ten lines of 20, enough for the ten entries of a ranking.
constexpr int kWidth = 900;
constexpr int kCellHeight = 230;

class RankingsView : public ::testing::Test
{
protected:
    RankingsView() : host(scheme.scheme, store, &sender)
    {
        std::vector<protocol::SecurityRecord> records;
        // Twelve securities per market against ten entries per ranking: rankings 0 to 8 each start
        // one code further on, so neighbouring tables differ while their codes still resolve in
        // the store.
        for (int i = 0; i < 12; ++i)
            records.push_back(
                security(0, 600000 + i, QStringLiteral("沪股%1").arg(i), "HG", protocol::kKindAShare));
        for (int i = 1; i <= 12; ++i)
            records.push_back(security(1, i, QStringLiteral("深股%1").arg(i), "SG", protocol::kKindAShare));
        quotetest::addSecurities(store, records);
        // The main window and the mode are set before show(), because the first ranking request
        // goes out on showing and the first test reads it straight after construction.
        host.setMainWindow(main.handle());
        host.resize(kWidth, 3 * kCellHeight + CWndGroupView::kToolbarHeight);
        host.SetMode(kGroupRankings);
        host.show();
        QCoreApplication::processEvents();
    }

    // Ten entries per ranking; ranking r lists Shanghai codes 600000 + (r + k) % 12 with value
    // (5 - k) * sign, where sign is -1 for the losers' lists.
    std::vector<protocol::RankWireEntry> entries(std::uint8_t market = 0, int unknownFrom = 10)
    {
        // The list is flat, ranking after ranking with ten entries each, so cutting it to 30
        // leaves rankings 0 to 2 complete and the others empty.
        std::vector<protocol::RankWireEntry> out;
        for (int r = 0; r < kRankingCount; ++r) {
            for (int k = 0; k < 10; ++k) {
                // Only ranking 3 gets unknown codes. With unknownFrom 5 its entries 5 to 9 carry
                // 900005 to 900009, which the store lacks; the default of 10 is never reached by
                // k, so all codes are known.
                const std::int32_t code = k >= unknownFrom && r == 3
                                              ? 900000 + k
                                              : (market == 0 ? 600000 + (r + k) % 12 : 1 + (r + k) % 12);
                // Ranking 0 runs from 5 down to -4 and passes zero at k = 5; odd rankings have the
                // opposite sign. Ranking 8 has one fixed value, whose fraction shows the rounding.
                const float value = r == 8 ? 123456.7f : float(5 - k) * (r % 2 == 1 ? -1.0f : 1.0f);
                // The price runs from 10.50 at k = 0 through 10.00 to 9.60 at k = 9, whatever the
                // sign of the value. In the odd rankings a rising price therefore stands beside a
                // negative value.
                out.push_back(rankEntry(market, code, 10.0f, 10.0f + float(5 - k) / 10.0f, value));
            }
        }
        return out;
    }
    void answer(std::uint8_t market, std::uint8_t bits, const std::vector<protocol::RankWireEntry>& list)
    {
        // The handler is called directly and has filled the store when it returns; the view learns
        // of it only through the notice that follows.
        store::handlers::HandleRanking(ctx, rankingPayload(market, bits, list));
        notice();
    }
    void notice()
    {
        // The message is posted, not sent, so the event loop has to run once before a test may
        // look at the tables.
        platform::MessageTarget::postTo(host.handle(), protocol::UM_DATA_CHANGED, 0, 0);
        QCoreApplication::processEvents();
    }
    void mouse(QEvent::Type type, QPoint at)
    {
        QMouseEvent e(type, QPointF(at), host.mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        // The event goes to the host, not to the grid or a table, so the tests also cover how the
        // host passes input on. Running the loop afterwards delivers whatever the input caused to
        // be posted.
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    }
    void press(int qtKey)
    {
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    }
    // The request bytes of the last ranking request: kind, market, bits, count.
    std::tuple<char, int, int, int> lastRequest() const
    {
        const std::vector<QByteArray> sent = sender.ofType(protocol::MSG_RANKING);
        // No real request can equal this tuple, so a comparison fails cleanly when nothing was
        // sent.
        if (sent.empty())
            return {0, -1, -1, -1};
        const QByteArray& m = sent.back();
        std::int16_t count;
        std::memcpy(&count, m.constData() + 10, sizeof count);
        // Market 255 and bits 0x80 do not fit a signed char; without the casts they could come
        // back as -1 and -128.
        return {m[6], std::uint8_t(m[8]), std::uint8_t(m[9]), count};
    }
    // The point of a table's data line (0 = first line).
    QPoint linePoint(int table, int line) const
    {
        const int w = kWidth / 3;
        return {(table % 3) * w + w / 2, (table / 3) * kCellHeight + 15 + line * 20 + 10};
    }
    QStringList texts(int table, int column)
    {
        QStringList out;
        CRankWnd& t = host.rankings().table(table);
        // lastLine() is an index, -1 for an empty table, hence the <=. The cells must have been
        // filled by an earlier Render().
        for (int i = 0; i <= t.lastLine() && i < t.visibleLines(); ++i)
            out << t.GetCell(column, i).DisplayText();
        return out;
    }

    // The order of these members matters: ctx refers to store and targets, and host is built on
    // scheme, store and sender. Being last, host is destroyed before anything it refers to.
    uitest::TestScheme scheme;
    store::MarketStore store;
    protocol::ProtocolTargets targets;
    store::handlers::MarketContext ctx{store, targets};
    quotetest::CaptureSender sender;
    quotetest::RecordingWindow main;
    CWndGroupView host;
};

TEST_F(RankingsView, ShowingRequestsTheCategoryAndTheToolbarPicksAnother)
{
    EXPECT_EQ(lastRequest(), std::make_tuple('C', 0, 2, 10)) << "上证A股 when first shown";
    EXPECT_TRUE(host.toolbar()->isVisible());
    EXPECT_EQ(host.toolbar()->height(), CWndGroupView::kToolbarHeight);

    struct Pick
    {
        int button;
        int item;
        const char16_t* caption;
        int market;
        int bits;
    };
    // Market 255 stands for both exchanges together. Item 1 of button 0 is left out because it is
    // the category already requested on showing, so each pick here has to cause a new request.
    const Pick picks[] = {
        {0, 0, u"上证指数", 0, 1},  {0, 2, u"上证B股", 0, 4},    {1, 0, u"深证指数", 1, 1},
        {1, 1, u"深证A股", 1, 2},   {1, 2, u"深证B股", 1, 4},    {1, 3, u"中小板", 1, 0x80},
        {1, 4, u"创业板", 1, 0x40}, {2, 0, u"深沪指数", 255, 1}, {2, 1, u"深沪A股", 255, 2},
        {2, 2, u"深沪B股", 255, 4},
    };
    for (const Pick& p : picks) {
        QToolButton* button = host.marketButton(p.button);
        QAction* action = button->menu()->actions().at(p.item);
        // Checking the caption first ties the menu position to the category; a reordered menu
        // stops here instead of failing on confusing request bytes.
        ASSERT_EQ(action->text(), QString::fromUtf16(p.caption));
        action->trigger();
        EXPECT_EQ(lastRequest(), std::make_tuple('C', p.market, p.bits, 10)) << action->text().toStdString();
        EXPECT_TRUE(action->isChecked());
    }
    // The buttons keep the text of their first item whatever was picked. The last pick from button
    // 0, for instance, was 上证B股.
    EXPECT_EQ(host.marketButton(0)->text(), QStringLiteral("上证指数"));
    EXPECT_EQ(host.marketButton(1)->text(), QStringLiteral("深证指数"));
    EXPECT_EQ(host.marketButton(2)->text(), QStringLiteral("深沪指数"));

    // A command that is no ranking category asks for nothing.
    const std::size_t before = sender.ofType(protocol::MSG_RANKING).size();
    // sendTo returns after the command has been handled, so the count can be compared at once.
    platform::MessageTarget::sendTo(host.handle(), WM_COMMAND, ID_SH_A, 0);
    EXPECT_EQ(sender.ofType(protocol::MSG_RANKING).size(), before);
}

TEST_F(RankingsView, AnAnswerFillsTheNineTablesWithTheResolvedEntries)
{
    answer(0, 2, entries(0, 5));
    host.Render(); // the tables fill their cells before drawing
    for (int r = 0; r < kRankingCount; ++r) {
        CRankWnd& t = host.rankings().table(r);
        EXPECT_EQ(t.title(), QString::fromUtf16(Ranking(r).title));
        EXPECT_EQ(t.lastLine(), r == 3 ? 4 : 9) << "ranking " << r << ": unknown securities are left out";
    }
    EXPECT_EQ(texts(0, 0).front(), QStringLiteral("沪股0"));
    EXPECT_EQ(texts(0, 1).front(), QStringLiteral("10.50"));
    EXPECT_EQ(texts(0, 2).mid(4, 3),
              (QStringList{QStringLiteral("1.00%"), QStringLiteral("0.00%"), QStringLiteral("-1.00%")}));
    EXPECT_EQ(texts(8, 2).front(), QStringLiteral("123457")) << "the turnover has no decimals and no %";

    // The colour rules: value against 0, price against the previous close, turnover plain.
    const settings::CColorScheme& s = scheme.scheme;
    CRankWnd& gainers = host.rankings().table(0);
    // A colour of its own passed in as the default: getting it back shows that no rule applied to
    // the cell.
    const QColor keep(1, 2, 3);
    EXPECT_EQ(CellTextColour(gainers.GetCell(2, 0), keep, s), uitest::kHigh);
    EXPECT_EQ(CellTextColour(gainers.GetCell(2, 5), keep, s), uitest::kEqual);
    EXPECT_EQ(CellTextColour(gainers.GetCell(2, 9), keep, s), uitest::kLow);
    // The first loser has the value -5 but the price 10.50, above the close of 10, so a low colour
    // here can only come from the value.
    EXPECT_EQ(CellTextColour(host.rankings().table(1).GetCell(2, 0), keep, s), uitest::kLow);
    EXPECT_EQ(CellTextColour(gainers.GetCell(1, 9), keep, s), uitest::kLow);
    EXPECT_EQ(CellTextColour(host.rankings().table(8).GetCell(2, 0), keep, s), keep);

    // Each column is as wide as its widest text, so the three fit side by side.
    for (const ListColumn& c : gainers.columns())
        EXPECT_GT(c.width, 0.0f);
}

TEST_F(RankingsView, AnAnswerForAnotherCategoryIsRefusedAndLoggedOnce)
{
    LogCapture log;
    answer(0, 2, entries(0));
    ASSERT_EQ(host.rankings().table(0).lastLine(), 9);
    const std::int32_t shown = store.area().rankingLists[0].front().wire.code;

    // Shenzhen A shares were never asked for: the tables keep Shanghai's.
    std::vector<protocol::RankWireEntry> other = entries(1);
    // Keeps rankings 0 to 2 only, so that later an empty table 5 tells this answer from Shanghai's
    // full one.
    other.resize(30);
    answer(1, 2, other);
    // answer() has already posted one notice, so the view meets the refused answer twice and must
    // still log it once.
    notice(); // a second notice about the same answer
    EXPECT_EQ(std::int32_t{store.area().rankingLists[0].front().wire.code}, shown);
    EXPECT_EQ(host.rankings().table(5).lastLine(), 9);
    EXPECT_EQ(log.count(QStringLiteral("refused a ranking answer for market 1 category 0x02")), 1)
        << log.text().toStdString();

    // Once 深证A股 is picked, the same answer is the one asked for.
    host.marketButton(1)->menu()->actions().at(1)->trigger();
    // The handler is not called again. The notice alone brings the tables up to date, so the
    // refused answer must have been kept until its category was picked.
    notice();
    EXPECT_EQ(store.area().rankingLists[0].front().wire.market, 1);
    EXPECT_EQ(host.rankings().table(5).lastLine(), -1) << "rankings 3 to 8 had no entries";
    EXPECT_EQ(log.count(QStringLiteral("refused a ranking answer")), 1);
}

TEST_F(RankingsView, AClickFramesATableAndSelectsTheLineTheKeysThenMove)
{
    answer(0, 2, entries(0));
    CRankGroupWnd& grid = host.rankings();
    mouse(QEvent::MouseButtonPress, linePoint(4, 3));
    EXPECT_EQ(grid.activeChild(), 4);
    // The grid has a selection of its own, the cell of the active table: table 4 is row 4 / 3 = 1
    // and column 4 % 3 = 1. The line inside the table is kept by the table.
    EXPECT_EQ(grid.selectedLine(), 1);
    EXPECT_EQ(grid.selectedCell(), 1);
    EXPECT_EQ(grid.table(4).selectedLine(), 3);

    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(grid.table(4).selectedLine(), 5) << "the keys move the active table's selection";
    EXPECT_EQ(grid.selectedLine(), 1) << "never the grid's";
    EXPECT_EQ(grid.selectedCell(), 1);
    EXPECT_EQ(grid.table(3).selectedLine(), -1);

    // The double frame around the middle cell in the Frame colour, the selected line shaded.
    const QImage picture = host.Render();
    const int w = kWidth / 3;
    const QRect middle(w, kCellHeight, w, kCellHeight);
    for (int x : {middle.left() - 1, middle.left(), middle.right() - 1, middle.right()})
        EXPECT_GT(countColour(picture, QRect(x, middle.top() + 5, 1, kCellHeight - 10), uitest::kFrame),
                  kCellHeight - 40)
            << "x " << x << " (the selected line's shade may lie over the inner frame)";
    EXPECT_LT(countColour(picture, QRect(middle.left() + 2 * w, middle.top() + 5, 1, kCellHeight - 10),
                          uitest::kFrame),
              10)
        << "the right neighbour is not framed";

    // Another table takes the selection; a double click opens its security.
    mouse(QEvent::MouseButtonPress, linePoint(0, 2));
    EXPECT_EQ(grid.activeChild(), 0);
    EXPECT_EQ(grid.table(4).selectedLine(), -1);
    mouse(QEvent::MouseButtonDblClick, linePoint(0, 2));
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(main.received.empty());
    EXPECT_EQ(main.received.back().message, UM_OPEN_SECURITY);
    EXPECT_EQ(main.received.back().wParam, kOpenSelected);
    EXPECT_EQ(main.received.back().lParam, kOpenFromRanking);
    ASSERT_NE(grid.SelectedEntry(), nullptr);
    EXPECT_EQ(std::int32_t{grid.SelectedEntry()->wire.code}, 600002);

    press(Qt::Key_Escape);
    EXPECT_EQ(main.received.back().message, UM_OPEN_SECURITY);
    EXPECT_EQ(main.received.back().wParam, 0u) << "Escape leaves the view through the main window";
    EXPECT_EQ(main.received.back().lParam, 0);
}

TEST_F(RankingsView, ATableWithFewerEntriesShowsFewerLinesAndKeepsItsSelectionInside)
{
    answer(0, 2, entries(0));
    mouse(QEvent::MouseButtonPress, linePoint(3, 8));
    ASSERT_EQ(host.rankings().table(3).selectedLine(), 8);
    answer(0, 2, entries(0, 5));
    EXPECT_EQ(host.rankings().table(3).lastLine(), 4);
    EXPECT_EQ(host.rankings().table(3).selectedLine(), 4);
    press(Qt::Key_Down);
    EXPECT_EQ(host.rankings().table(3).selectedLine(), 4);
    host.Render(); // paints without reaching past the list
}

} // namespace
