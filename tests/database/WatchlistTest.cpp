/*
 * Checks that the CUSTOMSTOCK table and an in-memory watchlist agree in both content and order.
 * Single adds and removes go to the database and are read back through table(), while reload()
 * fills the fixture's list from the table and checks the message that reaches the recording host.
 * Saving runs the other way and replaces the table with the list. Since order is part of the
 * result, whole vectors are compared.
 */
#include "tests/database/DatabaseFixture.h"

#include "database/Watchlist.h"
#include "protocol/MessageTypes.h"
#include "tests/platform/RecordingTarget.h"

using namespace database;
using namespace databasetest;
using protocol::WatchItem;

namespace {

std::vector<WatchItem> table(StockDatabase& db)
{
    std::vector<WatchItem> out;
    // No ORDER BY: the tests compare the order in which the table itself gives its rows.
    for (const Row& row : rows(db, QStringLiteral("SELECT MarketCode,SecCode FROM CUSTOMSTOCK")))
        out.push_back({std::uint8_t(row[0].toInt()), std::int32_t(row[1].toInt())});
    return out;
}

} // namespace

class WatchlistTest : public DatabaseTest
{
protected:
    // Reloads and checks the stock-list host heard of it.
    std::vector<WatchItem> reload(StockDatabase& db)
    {
        // Counted before the call, so the message of an earlier reload in the same test is not
        // taken for this one.
        const std::size_t before = host.count(protocol::UM_DATA_CHANGED);
        db.WatchlistReload(watchlist, host.handle());
        EXPECT_TRUE(
            testsupport::waitFor([&] { return host.count(protocol::UM_DATA_CHANGED) == before + 1; }));
        const auto last = host.received().back();
        EXPECT_EQ(last.wParam, kDataChangedWatchlistReloaded);
        EXPECT_EQ(last.lParam, 0);
        return watchlist.items();
    }

    Watchlist watchlist;
    platformtest::RecordingTarget host;
};

TEST_F(WatchlistTest, AddAndRemoveKeepOrderAndUniqueness)
{
    auto db = open();
    const WatchItem a{0, 600000}, b{1, 2}, c{0, 601988}, sameCodeOtherMarket{1, 600000};
    db->WatchlistAdd(a.market, a.code);
    db->WatchlistAdd(b.market, b.code);
    // The second add of a must neither make a new row nor move the old one. Market and code
    // together identify a security, so 600000 stays once for market 0 and once for market 1.
    db->WatchlistAdd(a.market, a.code);
    db->WatchlistAdd(c.market, c.code);
    db->WatchlistAdd(sameCodeOtherMarket.market, sameCodeOtherMarket.code);
    EXPECT_EQ(table(*db), (std::vector<WatchItem>{a, b, c, sameCodeOtherMarket}));
    EXPECT_EQ(reload(*db), table(*db));

    db->WatchlistRemove(0, 999999); // absent: nothing changes
    EXPECT_EQ(table(*db), (std::vector<WatchItem>{a, b, c, sameCodeOtherMarket}));
    db->WatchlistRemove(b.market, b.code);
    db->WatchlistAdd(b.market, b.code); // a security added again goes to the end
    EXPECT_EQ(table(*db), (std::vector<WatchItem>{a, c, sameCodeOtherMarket, b}));
    EXPECT_EQ(reload(*db), table(*db));
}

TEST_F(WatchlistTest, SaveAllRewritesTheTableInListOrder)
{
    auto db = open();
    db->WatchlistAdd(0, 600000);
    db->WatchlistAdd(0, 600001);
    // The server's copy arrived: the table becomes exactly the in-memory list.
    const std::vector<WatchItem> server = {{1, 300001}, {0, 600001}, {1, 1}, {0, 688001}};
    // 600000 is in the table but not in this list, so a save that only added rows would fail, as
    // would one that sorted them.
    watchlist.With([&](auto& items) { items = server; });
    db->WatchlistSaveAll(watchlist);
    EXPECT_EQ(table(*db), server);
    // Emptied first, so the items can only come back from the table.
    watchlist.With([](auto& items) { items.clear(); });
    EXPECT_EQ(reload(*db), server);

    // A restart reads the same list back.
    db.reset();
    auto restarted = open();
    Watchlist fresh;
    restarted->WatchlistReload(fresh, 0);
    EXPECT_EQ(fresh.items(), server);
}

TEST_F(WatchlistTest, EmptyTableReloadsEmptyAndStillNotifies)
{
    auto db = open();
    // The list starts with an item the table lacks: a reload must replace the contents, not add to
    // them.
    watchlist.With([](auto& items) { items = {{0, 600000}}; });
    EXPECT_TRUE(reload(*db).empty());
    // With no host yet the post is dropped.
    db->WatchlistAdd(0, 600000);
    db->WatchlistReload(watchlist, 0);
    // Read without waiting, so the list must be filled by the time WatchlistReload returns.
    EXPECT_EQ(watchlist.items(), (std::vector<WatchItem>{{0, 600000}}));
}
