/*
 * Runs CStockCacheHandler on the fixture's database and checks that its worker thread has finished
 * a message by the time send returns. The watchlist lives both in the CUSTOMSTOCK table and in the
 * store's memory: a change is written to the table, memory is reloaded from there, and the
 * stock-list host is then told through UM_DATA_CHANGED. Login settings are saved to and loaded
 * from the SETTINGS table. send returns 1 for a handled message and 0 for an unknown one or when
 * no worker is running.
 */
#include "store/StockCacheHandler.h"

#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "protocol/MessageTypes.h"
#include "protocol/Records.h"
#include "protocol/Targets.h"
#include "store/MarketStore.h"
#include "tests/database/DatabaseFixture.h"
#include "tests/platform/RecordingTarget.h"

#include <optional>
#include <thread>

using namespace store;
using databasetest::Row;
using protocol::ProtocolTargets;
using protocol::WatchItem;

namespace {

protocol::SecurityRecord security(WatchItem item)
{
    protocol::SecurityRecord record{};
    record.market = item.market;
    record.base.code = item.code;
    return record;
}

// Passes the record's address, not a copy, so the record must stay alive until send returns.
platform::WParam pointerTo(const protocol::SecurityRecord& record)
{
    return reinterpret_cast<platform::WParam>(&record);
}

} // namespace

// Gives each test an open database, a registered host and a started handler. The handler works on
// db, market, login and targets, so it is declared after them and is destroyed first.
class StockCacheTest : public databasetest::DatabaseTest
{
protected:
    void SetUp() override
    {
        db = open();
        targets.set(ProtocolTargets::StockListHost, host.handle());
        cache = std::make_unique<CStockCacheHandler>(*db, market.area().watchlistArea(), login, targets);
        cache->Start();
    }
    void TearDown() override { cache.reset(); }

    // Reads the table directly, without the handler, so a test sees what was really stored.
    std::vector<WatchItem> table()
    {
        std::vector<WatchItem> out;
        for (const Row& row :
             databasetest::rows(*db, QStringLiteral("SELECT MarketCode,SecCode FROM CUSTOMSTOCK")))
            out.push_back({std::uint8_t(row[0].toInt()), std::int32_t(row[1].toInt())});
        return out;
    }
    // Replaces the table's rows behind the handler's back: memory keeps its old list and no host
    // is told.
    void store(const std::vector<WatchItem>& items)
    {
        db->Execute(QStringLiteral("DELETE FROM CUSTOMSTOCK;"));
        for (const WatchItem& item : items)
            db->WatchlistAdd(item.market, item.code);
    }
    // Waits for the stock-list host to have heard of count reloads; the last must be a watchlist one.
    void expectNotified(std::size_t count, platformtest::RecordingTarget& to)
    {
        // The count is the total since the target was created, so callers pass a running number.
        // The wait is needed because the notification may arrive after send has returned.
        ASSERT_TRUE(testsupport::waitFor([&] { return to.count(protocol::UM_DATA_CHANGED) == count; }));
        const auto last = to.received().back();
        EXPECT_EQ(last.message, protocol::UM_DATA_CHANGED);
        EXPECT_EQ(last.wParam, database::kDataChangedWatchlistReloaded);
        EXPECT_EQ(last.lParam, 0);
    }

    std::unique_ptr<database::StockDatabase> db;
    MarketStore market;
    foundation::CAppSettings login{appDir()};
    platformtest::RecordingTarget host;
    ProtocolTargets targets;
    std::unique_ptr<CStockCacheHandler> cache;
};

// The work is checked the moment the send returns, without waiting: a send that only queued the
// work would fail here.
TEST_F(StockCacheTest, WatchlistChangeIsStoredAndReloadedWhenTheSendReturns)
{
    const WatchItem a{0, 600000}, b{1, 2}, c{0, 601988};
    // This security is in none of the stored tables, so memory can match the expected list only if
    // it was reloaded from the table.
    const std::vector<WatchItem> stale{{1, 99}};
    struct Case
    {
        const char* name;
        std::vector<WatchItem> stored;
        std::vector<WatchItem> inMemory;
        std::optional<WatchItem> item; // none: wParam 0
        // With an item, 0 adds it and 1 removes it. Without one the list in memory is saved
        // whatever the value, as the last two cases show with 1 and 0.
        platform::LParam lParam;
        std::vector<WatchItem> expected;
    };
    // Adding appends to the end and leaves an existing row where it is; removing a missing one
    // changes nothing, yet both count as handled. Saving replaces the whole table in the order of
    // the list in memory: {a, b} becomes {1, 5}, c, b.
    const Case cases[] = {
        {"add", {b}, stale, a, 0, {b, a}},
        {"add one already there", {a, b}, stale, a, 0, {a, b}},
        {"remove", {a, b, c}, stale, b, 1, {a, c}},
        {"remove one not there", {a}, stale, WatchItem{1, 600000}, 1, {a}},
        {"save the downloaded list", {a, b}, {{1, 5}, c, b}, std::nullopt, 1, {{1, 5}, c, b}},
        {"save an empty list", {a}, {}, std::nullopt, 0, {}},
    };
    std::size_t notified = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        store(t.stored);
        market.area().SetWatchlist(t.inMemory);
        const protocol::SecurityRecord record = security(t.item.value_or(WatchItem{}));
        // The save cases pass 0, so the default record built above for them is not sent.
        const platform::WParam wParam = t.item ? pointerTo(record) : 0;

        EXPECT_EQ(cache->send(UM_WATCHLIST_CHANGE, wParam, t.lParam), 1);
        EXPECT_EQ(table(), t.expected);
        EXPECT_EQ(market.area().Watchlist(), t.expected);
        expectNotified(++notified, host);
    }
}

TEST_F(StockCacheTest, ReloadReadsTheTableAndTheHostRegisteredAtThatTime)
{
    // With no host registered the reload must still succeed; there is just nobody to tell.
    targets.set(ProtocolTargets::StockListHost, 0);
    store({{0, 600000}, {1, 2}});
    EXPECT_EQ(cache->send(UM_WATCHLIST_RELOAD), 1);
    EXPECT_EQ(market.area().Watchlist(), (std::vector<WatchItem>{{0, 600000}, {1, 2}}));

    // The host shows up after the worker started.
    platformtest::RecordingTarget lateHost;
    targets.set(ProtocolTargets::StockListHost, lateHost.handle());
    store({});
    EXPECT_EQ(cache->send(UM_WATCHLIST_RELOAD), 1);
    EXPECT_TRUE(market.area().Watchlist().empty());
    expectNotified(1, lateHost);
    // The first host was unregistered before any message was sent, so it must have heard nothing.
    EXPECT_EQ(host.count(), 0u);
}

TEST_F(StockCacheTest, LoginSettingsAreSavedAndLoadedWhenTheSendReturns)
{
    // The apostrophes in the name and password would end an SQL string literal early if they were
    // written into a statement unescaped.
    login.userName = QStringLiteral("o'brien");
    login.password = QStringLiteral("it's");
    login.savePassword = 1;
    login.autoStart = 1;
    EXPECT_EQ(cache->send(UM_LOGIN_SETTINGS, kLoginSettingsSave), 1);
    // Returns an invalid QVariant when the option has no row, which lets the password check below
    // tell a missing row from a stored value.
    const auto value = [&](const char* name) {
        const auto r = databasetest::rows(
            *db, QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='%1'").arg(QLatin1String(name)));
        return r.empty() ? QVariant() : r[0][0];
    };
    EXPECT_EQ(value("IsSavePwd").toInt(), 1);
    EXPECT_EQ(value("IsStartOnSysUp").toInt(), 1);
    EXPECT_EQ(value("UserName").toString(), QStringLiteral("o'brien"));
    EXPECT_TRUE(value("UserPwd").isValid());
    // The password is not stored as typed, while the load below must still give back the original
    // text.
    EXPECT_NE(value("UserPwd").toString(), QStringLiteral("it's"));

    // Wipes the settings in memory, so the values checked after the load can only have come from
    // the table.
    login.userName.clear();
    login.password.clear();
    login.savePassword = 0;
    login.autoStart = 0;
    EXPECT_EQ(cache->send(UM_LOGIN_SETTINGS, kLoginSettingsLoad), 1);
    EXPECT_EQ(login.userName, QStringLiteral("o'brien"));
    EXPECT_EQ(login.password, QStringLiteral("it's"));
    EXPECT_EQ(login.savePassword, 1);
    EXPECT_EQ(login.autoStart, 1);

    // Neither save nor load.
    login.autoStart = 0;
    // The table still holds 1 for autoStart, so the 0 that remains in memory shows that neither
    // refused message caused a load.
    EXPECT_EQ(cache->send(UM_LOGIN_SETTINGS, 2), 0);
    EXPECT_EQ(cache->send(UM_WATCHLIST_RELOAD + 100), 0);
    EXPECT_EQ(login.autoStart, 0);
}

TEST_F(StockCacheTest, StopWhileIdleEndsTheThreadAndLaterSendsAreRefused)
{
    EXPECT_EQ(cache->send(UM_WATCHLIST_RELOAD), 1);
    expectNotified(1, host);

    EXPECT_TRUE(cache->Stop());
    EXPECT_FALSE(cache->running());
    EXPECT_EQ(cache->notifyWindow(), 0u);

    // A refused send must leave no trace: both the table and the list in memory stay empty.
    const protocol::SecurityRecord record = security({0, 600000});
    EXPECT_EQ(cache->send(UM_WATCHLIST_CHANGE, pointerTo(record), 0), 0);
    EXPECT_TRUE(table().empty());
    EXPECT_TRUE(market.area().Watchlist().empty());
    EXPECT_TRUE(cache->Stop()); // again: nothing runs

    // Started again, it takes messages again.
    cache->Start();
    // The same record that was refused while stopped is now stored, so Start after Stop gives a
    // working thread again.
    EXPECT_EQ(cache->send(UM_WATCHLIST_CHANGE, pointerTo(record), 0), 1);
    EXPECT_EQ(table(), (std::vector<WatchItem>{{0, 600000}}));
}

TEST_F(StockCacheTest, NeverStartedRefusesSendsAndStops)
{
    // A second handler on the same data, never started. The fixture's own worker is running but
    // gets no message, so any row in the table would have come from this one.
    CStockCacheHandler idle(*db, market.area().watchlistArea(), login, targets);
    const protocol::SecurityRecord record = security({0, 600000});
    EXPECT_EQ(idle.notifyWindow(), 0u);
    EXPECT_EQ(idle.send(UM_WATCHLIST_CHANGE, pointerTo(record), 0), 0);
    EXPECT_TRUE(table().empty());
    EXPECT_TRUE(idle.Stop());
}

// Sends from several threads run one after another on the worker: every add lands and the list
// in memory ends equal to the table.
TEST_F(StockCacheTest, SendsFromSeveralThreadsAreSerialised)
{
    constexpr int kThreads = 4, kEach = 10;
    // Atomic because all the sender threads add their results to it.
    std::atomic<int> handled{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Codes run from 600000 to 600039 without a repeat, since t * 10 + i differs for
                // each pair. A duplicate would be handled without adding a row and would break the
                // count of 40.
                const protocol::SecurityRecord record =
                    security({std::uint8_t(t % 2), std::int32_t(600000 + t * kEach + i)});
                handled += int(cache->send(UM_WATCHLIST_CHANGE, pointerTo(record), 0));
            }
        });
    }
    for (std::thread& s : senders)
        s.join();
    EXPECT_EQ(handled.load(), kThreads * kEach);
    EXPECT_EQ(table().size(), std::size_t(kThreads * kEach));
    // Compares order as well as content: a reload that mixed with another thread's add could leave
    // the two lists different.
    EXPECT_EQ(market.area().Watchlist(), table());
    // Each handled message notifies the host once, with none merged, so 40 are expected.
    expectNotified(kThreads * kEach, host);
}
