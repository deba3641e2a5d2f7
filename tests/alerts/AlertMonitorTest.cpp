/*
 * Runs the price alert monitor with a real store, database and cache handler, but with a captured
 * sender and a hand-set clock. Quotes are written straight into the store, and the tests then call
 * Poll or OnQuotesRefreshed themselves; only the last one starts the monitor and waits for its own
 * poll. Results are read from the captured requests, from the batches handed to the display
 * callback and from the database, which is filled asynchronously and therefore polled with a
 * timeout.
 */
#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "protocol/MessageSender.h"
#include "protocol/MessageTypes.h"
#include "protocol/Targets.h"
#include "store/MarketStore.h"
#include "store/StockCacheHandler.h"
#include "tests/database/DatabaseFixture.h"
#include "ui/alerts/PriceAlertMonitor.h"

#include <gtest/gtest.h>

using database::AlertKind;
using database::PriceAlert;

namespace {

// Keeps the requests in the order they were sent, so a test can count them and look at their
// bytes.
class CaptureSender : public protocol::MessageSender
{
public:
    void SendMessageToServer(const QByteArray& message) override { sent.push_back(message); }
    std::vector<QByteArray> sent;
};

class AlertMonitorTest : public databasetest::DatabaseTest
{
protected:
    void SetUp() override
    {
        db = open();
        // The cache needs the open database, and the monitor needs the cache, which fixes the
        // order of these steps.
        cache =
            std::make_unique<store::CStockCacheHandler>(*db, market.area().watchlistArea(), login, targets);
        cache->Start();
        // A Wednesday morning within trading hours, so that Poll sends requests unless a test
        // moves the clock.
        clock.setLocal(2026, 12, 16, 10, 0, 0);
        monitor = std::make_unique<alerts::CPriceAlertMonitor>(
            market, sender, *cache, clock,
            [this](const std::vector<database::ST_PopMsg_Cache>& m) { shown.push_back(m); }, 5);
    }
    void TearDown() override
    {
        // Reverse of SetUp: the monitor holds a reference to the cache, and the cache one to the
        // database, so each user goes before what it uses.
        monitor.reset();
        cache.reset();
    }

    void quote(std::uint8_t m, std::int32_t code, float last)
    {
        store::SecuritySeries& series = market.Securities(m);
        std::lock_guard lock(series);
        protocol::SecurityRecord r{};
        r.market = m;
        r.base.code = code;
        series.InsertMissing(std::span<const protocol::SecurityRecord>(&r, 1),
                             [](const protocol::SecurityRecord& x) { return x.base.code; });
        // The price is set through the stored record because InsertMissing does nothing for a
        // present code. That lets a test call quote twice for one code, first with 9.5 and then
        // with 10.1.
        protocol::SecurityRecord* stored = series.Find(code);
        platform::toGbkField(stored->base.name, QStringLiteral("浦发银行"));
        stored->quote.last = last;
    }

    static PriceAlert above(std::uint8_t m, std::int32_t code, float threshold)
    {
        PriceAlert a;
        a.market = m;
        a.code = code;
        a.kind = AlertKind::Above;
        a.threshold = threshold;
        return a;
    }

    std::unique_ptr<database::StockDatabase> db;
    store::MarketStore market;
    foundation::CAppSettings login{appDir()};
    protocol::ProtocolTargets targets;
    std::unique_ptr<store::CStockCacheHandler> cache;
    platform::ManualClock clock;
    CaptureSender sender;
    std::vector<std::vector<database::ST_PopMsg_Cache>> shown;
    // Declared last, so the store, clock, sender and shown vector it refers to would outlive it
    // even without the reset in TearDown.
    std::unique_ptr<alerts::CPriceAlertMonitor> monitor;
};

TEST_F(AlertMonitorTest, AlertedSecuritiesAreRequestedOnlyWhileTheMarketTrades)
{
    std::vector<PriceAlert> many;
    for (int i = 0; i < 250; ++i) {
        many.push_back(above(0, 600000 + i, 100));
        // Load is given complete alerts, so the test supplies distinct ids itself, 1 to 250.
        many.back().id = i + 1;
    }
    monitor->book().Load(many);
    monitor->Poll();
    ASSERT_EQ(sender.sent.size(), 3u); // 100 + 100 + 50
    // The message type is read from byte 4 of the message. The cast keeps the comparison unsigned,
    // as char may be signed.
    for (const QByteArray& m : sender.sent)
        EXPECT_EQ(std::uint8_t(m[4]), protocol::MSG_QUOTES);

    // Emptied first, so that the check below speaks only for the poll made at noon.
    sender.sent.clear();
    clock.setLocal(2026, 12, 16, 12, 0, 0); // the midday break
    monitor->Poll();
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(AlertMonitorTest, FiredAlertIsShownOnceAndStoredAsAMessage)
{
    quote(0, 600000, 9.5f);
    monitor->book().Add(above(0, 600000, 10));
    // 9.5 is under the threshold of 10, so this refresh must show nothing and leave the alert
    // armed for the next price.
    monitor->OnQuotesRefreshed();
    EXPECT_TRUE(shown.empty());

    quote(0, 600000, 10.1f);
    monitor->OnQuotesRefreshed();
    // Repeated at the same price on purpose: firing disarms the alert, so 10.1 must not produce a
    // second batch.
    monitor->OnQuotesRefreshed();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].size(), 1u);
    EXPECT_EQ(shown[0][0].kind(), store::kPriceAlertMessageKind);
    EXPECT_EQ(shown[0][0].secCode(), 600000);
    // The callback has already run by now, but the message is stored through the cache handler, so
    // the test has to wait for the row.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return db->RecentPopMessages(database::PopMsgKind::Stock, 5).size() == 1; }));
    EXPECT_EQ(db->RecentPopMessages(database::PopMsgKind::Stock, 5)[0].title,
              QStringLiteral("价格预警 600000 浦发银行"));
}

// Started, the poll alone finds an alert that the stored book holds, with no refresh forwarded.
TEST_F(AlertMonitorTest, StartLoadsTheStoredAlertsAndThePollChecksThem)
{
    // Saved before Start, which loads the book from the database. The quote of 6 is already above
    // the threshold of 5, so the first check that sees it fires.
    database::SavePriceAlert(*db, above(1, 2, 5));
    quote(1, 2, 6);
    monitor->Start(*db);
    ASSERT_EQ(monitor->book().alerts().size(), 1u);
    ASSERT_TRUE(testsupport::waitFor([&] { return shown.size() == 1; }));
    // The disarmed state must also reach the database, or the alert would be loaded armed at the
    // next start. That write is waited for separately from the display.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto stored = database::LoadPriceAlerts(*db);
        return stored.size() == 1 && !stored[0].armed;
    }));
    monitor->Stop();
}

} // namespace
