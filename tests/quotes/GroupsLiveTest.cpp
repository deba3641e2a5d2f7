// The ranking and multi-stock views and the deal detail against the in-process marketsim on
// loopback: a real connection, the answer handlers and the store. The simulated market stands at
// 10:30 of a Wednesday. The pictures of the three views are taken here, in the shipped colours.

#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/quotes/GroupTestSupport.h"
#include "tests/shell/LoginTestSupport.h"
#include "ui/quotes/DealDetailWnd.h"
#include "ui/quotes/WndGroupView.h"

#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace quotes;

namespace {

// Keeps the trading date and hands ranking notices on to the group view, as the main window does.
class MainWindowStub : public platform::MessageTarget
{
public:
    explicit MainWindowStub(store::MarketStore& store) : m_store(store) {}
    // Stays 0 until a group view is made; ranking notices that come before then are dropped.
    platform::TargetHandle groupView = 0;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload& payload) override
    {
        if (message != protocol::UM_DATA_CHANGED)
            return 1;
        // The answer itself travels as the payload. If it is of another type or holds no date, the
        // stored date stays as it is, and SetUp's wait for a date other than 0 runs out.
        if (wParam == store::handlers::kDataChangedTradingDate) {
            if (const QByteArray* answer = platform::payloadAs<QByteArray>(payload))
                if (const auto date = store::handlers::TradingDateOfAnswer(*answer))
                    m_store.area().setTradingDate(*date);
        } else if (wParam == store::handlers::kDataChangedRanking && groupView) {
            // Posted and not called directly, so the view handles the notice after this handler
            // has returned.
            platform::MessageTarget::postTo(groupView, protocol::UM_DATA_CHANGED, 0, 0);
        }
        return 1;
    }

private:
    store::MarketStore& m_store;
};

// Connects the views to the simulated server. SetUp brings in the security lists and the trading
// date before a test makes its view, and stop() takes the views down before the connection they
// point to.
class LiveGroups : public logintest::LoginFixture
{
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        ASSERT_FALSE(scheme.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty());
        startServices(server->quotePort(), webUrl);
        clock.setLocal(2024, 10, 16, 10, 30, 0);
        // Set before the first request: the trading date reaches the store only through this
        // window, so an answer without a receiver would leave the date at 0.
        connection->targets().set(protocol::ProtocolTargets::MainWindow, mainWindow.handle());
        // Login and requests go out only once the connection reports that it is ready.
        ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
        protocol::SendLogin(*connection, QStringLiteral("demo"), QStringLiteral("demo123"));
        protocol::RequestSecurityList(*connection, protocol::kMarketShanghai);
        protocol::RequestSecurityList(*connection, protocol::kMarketShenzhen);
        protocol::RequestTradingDate(*connection);
        // The three answers come in on their own, so all are waited for. More than twenty Shanghai
        // shares are enough for nine charts, and one Shenzhen share lets both markets appear.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return aShares(0).size() > 20 && !aShares(1).empty() && store.area().tradingDate() != 0;
        }));
    }
    void registerHandlers(protocol::CSocketHandler& c) override
    {
        // The answers go into this test's store, and the notices to whatever windows are entered
        // in the connection's targets at the time.
        store::handlers::RegisterMarketHandlers(c.handlers(), store, c.targets());
    }
    void stop() override
    {
        // The order matters. The targets are cleared first so that no notice goes to a window
        // being destroyed; then the views go, which hold a bare pointer to the connection; the
        // services stop last. The connection is null if SetUp failed early.
        if (connection) {
            for (int t = 0; t < protocol::ProtocolTargets::kTargetCount; ++t)
                connection->targets().set(protocol::ProtocolTargets::Target(t), 0);
        }
        groups.reset();
        detail.reset();
        stopServices();
    }
    // Returns copies, so the caller can go on using the records after the lock on the series is
    // released.
    std::vector<protocol::SecurityRecord> aShares(std::uint8_t market)
    {
        std::vector<protocol::SecurityRecord> out;
        store::SecuritySeries& s = store.Securities(market);
        std::lock_guard lock(s);
        // The kind is a set of bits, so an A share is recognised by its bit and may carry others.
        for (std::int32_t i = 0; i < s.KeyCount(); ++i)
            if (s.At(i)->base.kindBits & protocol::kKindAShare)
                out.push_back(*s.At(i));
        return out;
    }
    void makeGroupView(int mode)
    {
        groups = std::make_unique<CWndGroupView>(scheme, store, connection.get(), clock);
        groups->resize(1200, 800);
        groups->SetMode(mode);
        // Both ways to the view are open before it is shown: ranking notices through the main
        // window, and the others directly as the group view's target.
        mainWindow.groupView = groups->handle();
        connection->targets().set(protocol::ProtocolTargets::GroupViewHost, groups->handle());
        groups->show();
    }
    static void save(QWidget& window, const QString& name)
    {
        // The folder may not exist yet, and saving a picture does not create it.
        QDir().mkpath(testsupport::artifactsDir());
        EXPECT_TRUE(window.grab().toImage().save(testsupport::artifactsDir() + u'/' + name));
    }

    settings::CColorScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    // Takes the store by reference and so is declared after it. The views come last and are
    // destroyed before the things they use.
    MainWindowStub mainWindow{store};
    std::unique_ptr<CWndGroupView> groups;
    std::unique_ptr<CWndDealDetail> detail;
};

TEST_F(LiveGroups, TheRankingsOfBothMarketsFillTheNineTables)
{
    makeGroupView(kGroupRankings);
    groups->marketButton(2)->menu()->actions().at(1)->trigger(); // 深沪A股
    CRankGroupWnd& grid = groups->rankings();
    // Both markets take part somewhere in the nine lists.
    const auto markets = [&] {
        std::set<int> seen;
        for (const auto& list : store.area().rankingLists)
            for (const protocol::RankEntry& e : list)
                seen.insert(e.wire.market);
        return seen;
    };
    // Two different markets are the sign that the choice made in the menu has been answered.
    ASSERT_TRUE(testsupport::waitFor([&] { return markets().size() == 2; }))
        << "no ranking of both markets arrived: " << store.area().rankingLists[0].size();
    for (int r = 0; r < kRankingCount; ++r) {
        const auto& list = store.area().rankingLists[std::size_t(r)];
        EXPECT_EQ(list.size(), 10u) << "ranking " << r;
        // lastLine is an index: ten entries give 9.
        EXPECT_EQ(grid.table(r).lastLine(), int(list.size()) - 1);
        for (const protocol::RankEntry& e : list)
            EXPECT_EQ(int{e.resolved}, 1);
    }
    // The gainers fall and the losers rise down their tables.
    const auto value = [&](int r, int k) {
        float v;
        // The figures are raw bytes holding three floats: previous close, last price and the value
        // ranked by. Byte 8 is the start of the third, and copying it avoids an unaligned read.
        std::memcpy(&v, store.area().rankingLists[std::size_t(r)][std::size_t(k)].wire.figures + 8, sizeof v);
        return v;
    };
    // Compares only the two ends of each table, the first place with the tenth.
    EXPECT_GE(value(0, 0), value(0, 9));
    EXPECT_LE(value(1, 0), value(1, 9));

    // A table selected, for the picture.
    const int w = groups->width() / 3;
    const QPoint at(w + w / 2, (groups->height() - CWndGroupView::kToolbarHeight) / 3 + 15 + 2 * 20 + 10);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(at), groups->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(groups.get(), &click);
    EXPECT_EQ(grid.activeChild(), 4);
    save(*groups, QStringLiteral("rankings.png"));
}

TEST_F(LiveGroups, NineChartsShowTheStockListsSecuritiesFromTheServersTrades)
{
    // Shenzhen is put before Shanghai, so the charts have to follow the order of the stock list
    // and not the numbers of the markets.
    std::vector<protocol::SecurityRecord> order = aShares(1);
    const std::vector<protocol::SecurityRecord> shanghai = aShares(0);
    order.insert(order.end(), shanghai.begin(), shanghai.end());
    // Filled before the view is made, since the view takes its nine securities from this order.
    grouptest::setStockOrder(store, order);
    makeGroupView(kGroupMultiStock);
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (int i = 0; i < 9; ++i)
            if (!groups->charts().chart(i).hasData())
                return false;
        return true;
    })) << "the nine slots did not fill";
    // Chart i uses slot i + 1; slot 0 belongs to the deal detail. So slot 1 holds the first
    // security of the list and slot 9 the ninth.
    for (int i = 1; i <= 9; ++i) {
        const store::DetailSlot& slot = store.area().detailSlots[std::size_t(i)];
        EXPECT_EQ(slot.code, order[std::size_t(i - 1)].base.code);
        EXPECT_GT(slot.ticks.size(), 0u);
        // The previous close comes with the snapshot, so a value above 0 shows that the snapshot
        // arrived as well as the trades.
        EXPECT_GT(float{slot.detail.snapshot.prevClose}, 0.0f);
    }
    // number() writes no leading zeros, so only as many characters as it gives are compared: for
    // code 1 that is the last digit of a title ending in 000001.
    EXPECT_EQ(groups->charts().chart(0).Title().right(QString::number(order[0].base.code).size()),
              QString::number(order[0].base.code));
    // A selected chart, for the picture.
    groups->charts().Select(1, 1);
    save(*groups, QStringLiteral("multi-stock.png"));
}

TEST_F(LiveGroups, TheDealDetailListsTheServersTradesOfTheDay)
{
    const protocol::SecurityRecord security = aShares(0).front();
    detail = std::make_unique<CWndDealDetail>(scheme, store, connection.get(), clock);
    // The main window hands the tick notices of the security shown on to the deal detail.
    connection->targets().set(protocol::ProtocolTargets::QuotationHost, detail->handle());
    detail->resize(1000, 30 + 25 * 20);
    detail->SetSecurity(security);
    detail->show();
    std::int32_t held = 0;
    // Trades may go on arriving in parts, so the number held is read anew at each try and has to
    // agree with the number listed.
    ASSERT_TRUE(testsupport::waitFor([&] {
        store::TickSeries& ticks = store.Ticks(security.market, security.base.code);
        {
            // Held only while counting; the view is asked after the lock is gone.
            std::lock_guard lock(ticks);
            held = ticks.Count();
        }
        return held > 0 && detail->list().tradeCount() == held;
    }));
    EXPECT_GT(held, 4 * 25) << "more than a screen of trades by 10:30";
    // With 25 lines to a column, 130 trades for example would end in column 129 / 25 = 5.
    EXPECT_EQ(detail->list().lastLine(), (held - 1) / 25);
    // Neighbours may have the same time, so only a step backwards fails.
    for (int k = 1; k < detail->list().tradeCount(); ++k)
        ASSERT_LE(std::int32_t{detail->list().TradeAt(k - 1)->time},
                  std::int32_t{detail->list().TradeAt(k)->time});
    detail->list().Select(1, 3);
    save(*detail, QStringLiteral("deal-detail.png"));
}

} // namespace
