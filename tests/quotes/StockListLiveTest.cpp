// The stock-list host against the in-process marketsim on loopback: a real connection, the
// answer handlers, the store, Stock.DB and the stock cache worker. The simulated market runs, so
// prices move and changed cells flash. One simulator per test, on ports of its own.

#include "database/Watchlist.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/StockCacheHandler.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/shell/LoginTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/quotes/WndStockList.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

using namespace quotes;

namespace {

// Keeps the trading date, as the main window does.
class MainWindowStub : public platform::MessageTarget
{
public:
    // Holds a reference only, so the store has to be declared before this window and outlive it.
    explicit MainWindowStub(store::MarketStore& store) : m_store(store) {}
    int opened = 0;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload& payload) override
    {
        if (message == protocol::UM_DATA_CHANGED && wParam == store::handlers::kDataChangedTradingDate) {
            // The payload may hold another type or be too short. Five bytes are the least that can
            // be read: one leading byte and the four of the date.
            if (const QByteArray* answer = platform::payloadAs<QByteArray>(payload);
                answer && answer->size() >= 5) {
                std::int32_t date;
                // The date starts at offset 1 and is not aligned, so it is copied out instead of
                // being read through a pointer cast.
                std::memcpy(&date, answer->constData() + 1, sizeof date);
                // SetUp waits for this date to become non-zero before any test body runs.
                m_store.area().setTradingDate(date);
            }
        } else if (message == UM_OPEN_SECURITY) {
            ++opened;
        }
        return 1;
    }

private:
    store::MarketStore& m_store;
};

class LiveStockList : public logintest::LoginFixture
{
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        // A running market: a simulated minute passes in two real seconds.
        sim::SimulatorOptions options = smallOptions(usersFile());
        options.speed = 30;
        // Ends the simulator the base fixture started, before the faster one takes its place.
        server.reset();
        server = startSim(options);
        ASSERT_TRUE(server);
        // Comes before the cache and the host, which are built on the connection to this
        // simulator's port.
        startServices(server->quotePort(), webUrl);
        cache = std::make_unique<store::CStockCacheHandler>(*database, store.area().watchlistArea(),
                                                            *settings, connection->targets());
        cache->Start();
        // A Wednesday morning inside the exchange's trading session. The clock is set by hand, so
        // Trading() does not depend on when the tests run.
        clock.setLocal(2024, 10, 16, 10, 30, 0);
        host = std::make_unique<CWndStockList>(scheme.scheme, store, connection.get(), cache.get(), clock,
                                               StockListTimings{250, 50});
        // Collects the texts the host would show in a box, so that no box waits for a click and
        // the tests can read them.
        host->setMessageHandler([this](const QString& text) { messages.push_back(text); });
        host->setMainWindow(mainWindow.handle());
        // Small, so that painting stays cheap under the sanitizers; the picture is taken larger.
        host->resize(800, 16 + 10 * 20 + kToolbarHeight);
        host->show();
        protocol::ProtocolTargets& targets = connection->targets();
        // The targets are set before logging in, because the login answer is awaited in
        // loginWindow and the trading date in mainWindow.
        targets.set(protocol::ProtocolTargets::StockListHost, host->handle());
        targets.set(protocol::ProtocolTargets::LoginDialog, loginWindow.handle());
        targets.set(protocol::ProtocolTargets::MainWindow, mainWindow.handle());

        ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
        protocol::SendLogin(*connection, QStringLiteral("demo"), QStringLiteral("demo123"));
        ASSERT_TRUE(testsupport::waitFor([&] {
            // Searches everything received, since the login answer need not be the first or the
            // last message.
            return std::any_of(
                loginWindow.received.begin(), loginWindow.received.end(),
                [](const quotetest::Received& r) { return r.message == protocol::UM_LOGIN_ANSWER; });
        }));
        // The main window's start-up requests.
        protocol::RequestSecurityList(*connection, protocol::kMarketShanghai);
        protocol::RequestSecurityList(*connection, protocol::kMarketShenzhen);
        protocol::RequestSectors(*connection, protocol::kSectorList);
        protocol::RequestSectors(*connection, protocol::kSectorMembers);
        protocol::RequestTradingDate(*connection);
        protocol::RequestMarketSummary(*connection);
        // The requests are answered in any order, so one wait covers them all: securities of both
        // markets, the date, an index value, and the sectors with their members. The tests can
        // then use the store without waiting for these.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return count(0) > 0 && count(1) > 0 && store.area().tradingDate() != 0 &&
                   store.area().Summary().markets[0].last > 0 && !store.area().sectorMembers.empty() &&
                   !store.area().sectorLists[0].empty();
        })) << "the start-up answers did not arrive";
    }
    void registerHandlers(protocol::CSocketHandler& c) override
    {
        // Directs the answers of the connection into this fixture's own store, the one the host
        // displays.
        store::handlers::RegisterMarketHandlers(c.handlers(), store, c.targets());
    }
    void stop() override
    {
        // Clearing the targets first keeps late answers from being addressed to a window that is
        // about to go. The connection may be null if SetUp ended early.
        if (connection) {
            for (int t = 0; t < protocol::ProtocolTargets::kTargetCount; ++t)
                connection->targets().set(protocol::ProtocolTargets::Target(t), 0);
        }
        // Taken down in reverse order of use: the host holds the cache, and the cache holds the
        // database and the connection's targets, which belong to the services stopped last.
        host.reset();
        cache.reset();
        stopServices();
    }
    std::int32_t count(std::uint8_t market)
    {
        store::SecuritySeries& s = store.Securities(market);
        std::lock_guard lock(s);
        return s.KeyCount();
    }
    std::vector<std::int32_t> codes()
    {
        // Keeps the display order, so comparing with a vector checks the sorting as well as the
        // contents.
        std::vector<std::int32_t> out;
        for (const store::QuoteLine* line : store.area().quoteOrder)
            out.push_back(line->record.base.code);
        return out;
    }
    std::vector<protocol::WatchItem> savedWatchlist()
    {
        // Reads into a fresh object from the database, so the result shows what was really saved
        // and not what the store holds in memory.
        database::Watchlist saved;
        database->WatchlistReload(saved, 0);
        return saved.items();
    }

    uitest::TestScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    quotetest::RecordingWindow loginWindow;
    MainWindowStub mainWindow{store};
    std::unique_ptr<store::CStockCacheHandler> cache;
    std::unique_ptr<CWndStockList> host;
    std::vector<QString> messages;
};

TEST_F(LiveStockList, ShanghaiAShowsLiveQuotesThatFlash)
{
    host->OnCommand(ID_SH_A);
    std::vector<std::int32_t> expected;
    {
        // The expected list is taken from the series in key order under its lock; the braces
        // release the lock before the waits below.
        store::SecuritySeries& s = store.Securities(0);
        std::lock_guard lock(s);
        for (std::int32_t i = 0; i < s.KeyCount(); ++i)
            if (s.At(i)->base.kindBits & protocol::kKindAShare)
                expected.push_back(s.At(i)->base.code);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(codes(), expected);
    EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
    EXPECT_TRUE(host->Trading());

    // Quotes arrive for the lines on screen; the market moves and changed cells flash and end.
    ASSERT_TRUE(testsupport::waitFor([&] {
        // The list can be empty or its quotes still on the way, so the size is tested before
        // front() and the flags before any figure is used.
        const auto& order = store.area().quoteOrder;
        return !order.empty() && (order.front()->record.validFlags & protocol::kValidQuote) &&
               (order.front()->record.validFlags & protocol::kValidFinance);
    }));
    // The counter rises only when a highlight has ended, so this covers its start and its end. At
    // two seconds a simulated minute, 90 seconds give the market 45 minutes to move.
    ASSERT_TRUE(testsupport::waitFor([&] { return host->flashesEnded() > 0; }, std::chrono::seconds(90)))
        << "no changed cell was highlighted";
    const store::QuoteLine* first = store.area().quoteOrder.front();
    EXPECT_GT(float{first->record.quote.last}, 0.0f);

    // The picture of the list with live data.
    testsupport::waitFor([&] {
        // The size test guards index 29. The result of this wait is not checked: with a shorter
        // list the picture is simply taken after the timeout.
        return store.area().quoteOrder.size() > 30 &&
               (store.area().quoteOrder[29]->record.validFlags & protocol::kValidQuote);
    });
    const QImage picture = host->grab().toImage();
    // QImage::save does not create missing directories.
    QDir().mkpath(testsupport::artifactsDir());
    EXPECT_TRUE(picture.save(testsupport::artifactsDir() + QStringLiteral("/stock-list.png")));
}

TEST_F(LiveStockList, SectorsComeFromTheStoreAndListTheirMembersOnce)
{
    std::vector<std::pair<QString, int>> items = SectorMenuItems(store.area(), store::kIndustrySectors);
    ASSERT_FALSE(items.empty());
    host->SetCategoryItems(3, items);
    // The second part of a menu item is its command, so this does what picking the first sector in
    // the menu does.
    host->OnCommand(items.front().second);
    EXPECT_EQ(host->categoryButton(3)->text(), items.front().first);
    const std::int16_t id = store.area().sectorLists[0].front().sectorId;
    // A set drops repeated membership records. The market is part of the key because the same code
    // can exist in both markets.
    std::set<std::pair<int, std::int32_t>> members;
    for (const protocol::BoardMember& m : store.area().sectorMembers)
        if (m.sectorId == id)
            members.insert({m.market, std::int32_t{m.code}});
    ASSERT_FALSE(members.empty());
    std::set<std::pair<int, std::int32_t>> shown;
    // Comparing the sets alone would hide a security listed twice, so each insertion must also be
    // new.
    for (const store::QuoteLine* line : store.area().quoteOrder)
        EXPECT_TRUE(shown.insert({line->record.market, line->record.base.code}).second) << "listed twice";
    EXPECT_EQ(shown, members);
}

TEST_F(LiveStockList, WatchlistRoundTripsThroughTheDatabaseAndTheServer)
{
    host->OnCommand(ID_SH_A);
    ASSERT_GE(store.area().quoteOrder.size(), 3u);
    // The codes are copied now because quoteOrder changes as soon as another list is shown.
    const std::int32_t a = store.area().quoteOrder[1]->record.base.code;
    const std::int32_t b = store.area().quoteOrder[2]->record.base.code;
    host->list().Select(1, 0);
    host->OnCommand(ID_WATCHLIST_ADD);
    host->list().Select(2, 0);
    host->OnCommand(ID_WATCHLIST_ADD);
    // Read without waiting: adding must have reached the database by the time OnCommand returns,
    // in the order of adding.
    EXPECT_EQ(savedWatchlist(), (std::vector<protocol::WatchItem>{{0, a}, {0, b}}));

    host->categoryButton(kWatchlistButton)->click();
    EXPECT_EQ(host->currentCommand(), ID_WATCHLIST);
    ASSERT_TRUE(testsupport::waitFor([&] { return codes() == std::vector<std::int32_t>{a, b}; }));

    // Upload: the server keeps the list and the result shows in a box.
    host->OnCommand(ID_WATCHLIST_UPLOAD);
    ASSERT_TRUE(testsupport::waitFor([&] { return !messages.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(messages.front(), QStringLiteral("上传成功"));
    // Looks into the simulator directly, under the user SetUp logged in, so the upload is proved
    // by what arrived and not only by the message.
    EXPECT_EQ(server->services().watchlists.load(QStringLiteral("demo")),
              (std::vector<protocol::WatchItem>{{0, a}, {0, b}}));

    // Remove one from the watchlist view.
    host->list().Select(0, 0);
    host->OnCommand(ID_WATCHLIST_REMOVE);
    EXPECT_EQ(savedWatchlist(), (std::vector<protocol::WatchItem>{{0, b}}));
    ASSERT_TRUE(testsupport::waitFor([&] { return codes() == std::vector<std::int32_t>{b}; }));

    // Download a server list with a duplicate and an unknown code: saved, each shown once.
    server->services().watchlists.store(QStringLiteral("demo"), {{0, a}, {0, b}, {0, a}, {0, 999999}});
    host->OnCommand(ID_WATCHLIST_DOWNLOAD);
    ASSERT_TRUE(testsupport::waitFor([&] {
        return codes() == std::vector<std::int32_t>{a, b};
    })) << codes().size();
    const std::vector<protocol::WatchItem> saved = savedWatchlist();
    // Searches for both codes instead of comparing whole lists, which leaves open whether the
    // duplicate and the unknown code are saved too.
    EXPECT_NE(std::find(saved.begin(), saved.end(), protocol::WatchItem{0, a}), saved.end());
    EXPECT_NE(std::find(saved.begin(), saved.end(), protocol::WatchItem{0, b}), saved.end());

    // Escape goes back to the list shown before the watchlist.
    host->setFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(host.get(), &escape);
    ASSERT_TRUE(testsupport::waitFor([&] { return host->currentCommand() == ID_SH_A; }));
}

} // namespace
