/*
 * Checks price alerts from their database rows, through the in-memory book that decides when they
 * fire, to the stock message a fired one becomes. The fixture puts quotes into a market store, and
 * Check compares the book's armed alerts with them, returning and disarming those that fire. Rearm
 * or Update arms an alert again, so the book tests turn on the order of quotes, checks and
 * re-arming. One test gives the book a job poster, so its changes reach the database on a worker;
 * the other books get nullptr and stay in memory.
 */
#include "database/PriceAlerts.h"
#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "platform/Gbk.h"
#include "protocol/Targets.h"
#include "store/MarketStore.h"
#include "store/PriceAlertBook.h"
#include "store/StockCacheHandler.h"
#include "tests/database/DatabaseFixture.h"

#include <gtest/gtest.h>

using database::AlertKind;
using database::PriceAlert;
using store::CPriceAlertBook;

namespace {

// Leaves id, armed and firedAt at their defaults. The book tests depend on that: an alert made
// here must be able to fire without being armed first.
PriceAlert alert(std::uint8_t market, std::int32_t code, AlertKind kind, float threshold)
{
    PriceAlert a;
    a.market = market;
    a.code = code;
    a.kind = kind;
    a.threshold = threshold;
    return a;
}

class AlertTest : public databasetest::DatabaseTest
{
protected:
    void SetUp() override { db = open(); }

    // Puts or changes a security's quote in the store.
    void quote(std::uint8_t market, std::int32_t code, float last, float changePercent,
               const QString& name = QStringLiteral("浦发银行"))
    {
        store::SecuritySeries& series = market_.Securities(market);
        // Held until the function returns, because stored points into the series and is written
        // through after Find. It is released before a test calls Check.
        std::lock_guard lock(series);
        protocol::SecurityRecord r{};
        r.market = market;
        r.base.code = code;
        // Adds nothing when the code is already there, so a second call for a security changes its
        // quote in place. Either way Find below has a record to return.
        series.InsertMissing(std::span<const protocol::SecurityRecord>(&r, 1),
                             [](const protocol::SecurityRecord& x) { return x.base.code; });
        protocol::SecurityRecord* stored = series.Find(code);
        platform::toGbkField(stored->base.name, name);
        stored->quote.last = last;
        stored->changePercent = changePercent;
    }

    // Changes the book as well as asking it: an alert that fires is disarmed, so a second call
    // with the same quotes returns nothing until something is re-armed.
    std::vector<std::int64_t> firedIds(CPriceAlertBook& book, std::int64_t now = 1000)
    {
        std::vector<std::int64_t> ids;
        for (const store::FiredAlert& f : book.Check(market_, now))
            ids.push_back(f.alert.id);
        return ids;
    }

    std::unique_ptr<database::StockDatabase> db;
    store::MarketStore market_;
};

TEST_F(AlertTest, TableRoundTripMadeOnFirstUse)
{
    EXPECT_TRUE(database::LoadPriceAlerts(*db).empty());
    EXPECT_TRUE(db->TableExists(QStringLiteral("PRICEALERT")));

    PriceAlert a = alert(0, 600000, AlertKind::Above, 10.55f);
    PriceAlert b = alert(1, 2, AlertKind::ChangeBeyond, 5);
    const auto ida = database::SavePriceAlert(*db, a);
    const auto idb = database::SavePriceAlert(*db, b);
    ASSERT_TRUE(ida && idb);
    EXPECT_NE(*ida, *idb);
    a.id = *ida;
    b.id = *idb;
    b.armed = false;
    // Too large for 32 bits, so the round trip also shows that the time keeps its full width.
    b.firedAt = 1234567890123;
    EXPECT_EQ(database::SavePriceAlert(*db, b), b.id); // replaces the row
    EXPECT_EQ(database::LoadPriceAlerts(*db), (std::vector<PriceAlert>{a, b}));

    // A row of no kind this client knows is left out, not misread.
    db->Execute(QStringLiteral("INSERT INTO PRICEALERT VALUES(99,0,600001,7,1,1,0);"));
    EXPECT_EQ(database::LoadPriceAlerts(*db).size(), 2u);

    // The row of kind 7 is still in the table, so a list of just b also shows it being left out
    // again.
    EXPECT_TRUE(database::DeletePriceAlert(*db, a.id));
    EXPECT_EQ(database::LoadPriceAlerts(*db), (std::vector<PriceAlert>{b}));
}

TEST(PriceAlertCondition, EachKindAtItsEdges)
{
    struct Case
    {
        AlertKind kind;
        float threshold, last, changePercent;
        bool holds;
    } cases[] = {
        {AlertKind::Above, 10.5f, 10.49f, 0, false},
        {AlertKind::Above, 10.5f, 10.5f, 0, true},
        {AlertKind::Above, 10.5f, 11, 0, true},
        {AlertKind::Below, 9, 9.01f, 0, false},
        {AlertKind::Below, 9, 9, 0, true},
        {AlertKind::Below, 9, 0, -100, false}, // no trade yet: 0 is no price
        {AlertKind::ChangeBeyond, 5, 10, 4.99f, false},
        {AlertKind::ChangeBeyond, 5, 10, 5, true},
        {AlertKind::ChangeBeyond, 5, 10, -5.2f, true}, // either side
        {AlertKind::ChangeBeyond, -5, 10, 6, true},    // a negative threshold means the same
        {AlertKind::ChangeBeyond, 5, 0, 9, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPriceAlertBook::Holds(alert(0, 1, c.kind, c.threshold), c.last, c.changePercent), c.holds)
            << int(c.kind) << " " << c.threshold << " " << c.last << " " << c.changePercent;
}

TEST_F(AlertTest, EachKindFiresOnceUntilRearmed)
{
    CPriceAlertBook book(nullptr);
    const std::int64_t above = book.Add(alert(0, 600000, AlertKind::Above, 10));
    const std::int64_t below = book.Add(alert(1, 2, AlertKind::Below, 8));
    const std::int64_t change = book.Add(alert(0, 600001, AlertKind::ChangeBeyond, 3));
    const std::int64_t absent = book.Add(alert(0, 688888, AlertKind::Above, 1)); // not in the store
    quote(0, 600000, 9.9f, 0);
    quote(1, 2, 8.1f, 0);
    quote(0, 600001, 10, 2.9f);
    // Each quote is just short of its limit: 9.9 under 10, 8.1 over 8 and 2.9 under 3.
    EXPECT_TRUE(firedIds(book).empty());
    EXPECT_EQ(book.Securities().size(), 4u);

    quote(0, 600000, 10.2f, 0);
    quote(1, 2, 7.9f, 0);
    quote(0, 600001, 10, -3.1f);
    const std::vector<store::FiredAlert> fired = book.Check(market_, 5000);
    ASSERT_EQ(fired.size(), 3u);
    std::vector<std::int64_t> ids;
    for (const store::FiredAlert& f : fired) {
        ids.push_back(f.alert.id);
        EXPECT_FALSE(f.alert.armed);
        EXPECT_EQ(f.alert.firedAt, 5000);
    }
    // The sorted ids match the order of adding because ids grow with each Add.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{above, below, change}));
    // Depends on Check returning the first alert added first, since fired itself is not sorted.
    EXPECT_FLOAT_EQ(fired[0].last, 10.2f);
    EXPECT_EQ(fired[0].name, QStringLiteral("浦发银行"));

    // Still beyond: nothing more, and the quiet ones leave the requests.
    EXPECT_TRUE(firedIds(book).empty());
    EXPECT_EQ(book.Securities(), (std::vector<protocol::WatchItem>{{0, 688888}}));

    ASSERT_TRUE(book.Rearm(above));
    EXPECT_EQ(firedIds(book), (std::vector<std::int64_t>{above}));
    // Editing re-arms as well.
    PriceAlert edited = *book.Find(below);
    // A copy is edited and handed to Update. The copy still says disarmed, so Update has to arm
    // it; the last price of 7.9 is then under 7.95.
    edited.threshold = 7.95f;
    ASSERT_TRUE(book.Update(edited));
    EXPECT_EQ(firedIds(book), (std::vector<std::int64_t>{below}));
    ASSERT_TRUE(book.Remove(change));
    EXPECT_FALSE(book.Rearm(change));
    EXPECT_EQ(book.Find(absent)->armed, true);
}

// Every change goes through the stock cache worker; a restarted client loads the alerts as they
// were: a fired one stays quiet, a re-armed one fires again.
TEST_F(AlertTest, StoredThroughTheWorkerAndSurvivingARestart)
{
    foundation::CAppSettings login{appDir()};
    protocol::ProtocolTargets targets;
    std::int64_t fires, stays;
    {
        store::CStockCacheHandler cache(*db, market_.area().watchlistArea(), login, targets);
        cache.Start();
        // Declared after the cache, so it is destroyed first and can't post a job to a handler
        // that is gone.
        CPriceAlertBook book([&cache](CPriceAlertBook::Job job) { cache.PostJob(std::move(job)); });
        fires = book.Add(alert(0, 600000, AlertKind::Above, 10));
        stays = book.Add(alert(0, 600000, AlertKind::Below, 5));
        const std::int64_t removed = book.Add(alert(1, 2, AlertKind::Below, 5));
        book.Remove(removed);
        quote(0, 600000, 11, 10);
        ASSERT_EQ(firedIds(book, 777), (std::vector<std::int64_t>{fires}));
        // The worker writes in its own time, so the test polls: three adds and one removal leave
        // two rows, and the first must be stored as disarmed. The size is tested before stored[0]
        // is read.
        ASSERT_TRUE(testsupport::waitFor([&] {
            const auto stored = database::LoadPriceAlerts(*db);
            return stored.size() == 2 && !stored[0].armed;
        }));
    }

    CPriceAlertBook restarted(nullptr);
    restarted.Load(database::LoadPriceAlerts(*db));
    ASSERT_EQ(restarted.alerts().size(), 2u);
    EXPECT_EQ(restarted.Find(fires)->firedAt, 777);
    EXPECT_TRUE(firedIds(restarted).empty());
    quote(0, 600000, 4, -60);
    EXPECT_EQ(firedIds(restarted), (std::vector<std::int64_t>{stays}));
    // Re-armed while the price is 4, so it waits for the rise to 12.
    restarted.Rearm(fires);
    quote(0, 600000, 12, 20);
    EXPECT_EQ(firedIds(restarted), (std::vector<std::int64_t>{fires}));
    // New ids continue after the loaded ones.
    EXPECT_GT(restarted.Add(alert(0, 1, AlertKind::Above, 1)), std::max(fires, stays));
}

TEST_F(AlertTest, FiredAlertBecomesAStockMessage)
{
    quote(0, 600000, 10.2f, 2.5f);
    CPriceAlertBook book(nullptr);
    book.Add(alert(0, 600000, AlertKind::Above, 10));
    const auto fired = book.Check(market_, 0);
    ASSERT_EQ(fired.size(), 1u);
    const database::ST_PopMsg_Cache m = CPriceAlertBook::AlertMessage(fired[0], 0);
    EXPECT_EQ(m.kind(), store::kPriceAlertMessageKind);
    EXPECT_EQ(m.secCode(), 600000);
    EXPECT_EQ(m.title, QStringLiteral("价格预警 600000 浦发银行"));
    EXPECT_EQ(m.abstract, QStringLiteral("价格高于 10.00: 最新 10.20, 涨跌幅 2.50%"));

    db->InsertPopMessages(std::span<const database::ST_PopMsg_Cache>(&m, 1));
    // Asking for stock messages must find it, so the alert's message kind has to count as one of
    // them.
    const auto stored = db->RecentPopMessages(database::PopMsgKind::Stock, 5);
    ASSERT_EQ(stored.size(), 1u);
}

} // namespace
