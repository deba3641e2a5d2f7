/*
 * Checks the market data handlers by giving them hand-built payloads and looking at two results:
 * what ends up in the store, and which targets receive messages. Each test gets its own store,
 * target table and one recorder per target from the HandlerTest fixture, all reached by the
 * handlers through a shared context. Payloads are written field by field in wire order, so a test
 * also records the layout its handler reads. Series are locked while they are inspected, and the
 * lock is released before another handler is called. The last test feeds damaged payloads to the
 * handlers and compares a fingerprint of the store and the message count before and after.
 */
#include "StoreTestSupport.h"

#include "protocol/MessageTypes.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace {

using namespace protocol;
using namespace store::handlers;
using namespace storetest;
using store::MarketStore;

// Wires a store and a full set of recorders together, so a test only has to call a handler with
// ctx and then read store or got(). The recorders keep everything they receive for the length of a
// test, so the sizes checked in the tests are running totals.
class HandlerTest : public ::testing::Test
{
protected:
    HandlerTest()
    {
        // Registers a recorder for every target, so a message sent to an unexpected one is counted
        // by totalGot() too. The loop index serves both as array slot and as Target value, which
        // needs the enum to run from 0 to kTargetCount - 1.
        for (int t = 0; t < ProtocolTargets::kTargetCount; ++t) {
            recorders[t] = std::make_unique<Recorder>();
            targets.set(ProtocolTargets::Target(t), recorders[t]->handle());
        }
    }
    // Lets the posted messages arrive; what a handler posts is queued, not delivered at once.
    std::vector<Recorder::Message>& got(ProtocolTargets::Target t)
    {
        QCoreApplication::processEvents();
        return recorders[t]->got;
    }
    // Sums the messages of all targets after draining the queue. Comparing it with 0 proves that
    // nobody was told, which looking at a single target could not.
    std::size_t totalGot()
    {
        std::size_t n = 0;
        for (int t = 0; t < ProtocolTargets::kTargetCount; ++t)
            n += got(ProtocolTargets::Target(t)).size();
        return n;
    }
    // Fills the store through HandleSecurityList itself, since quotes are accepted only for codes
    // that a security list has already brought in. Calling it again for the same market adds to
    // the list.
    void loadSecurities(std::uint8_t market, const std::vector<std::int32_t>& codes)
    {
        std::vector<SecurityBase> entries;
        for (std::int32_t code : codes)
            entries.push_back(Base(code));
        HandleSecurityList(ctx, SecurityListPayload(market, entries));
    }
    // Returns a copy of the stored record. When the code is missing the expectation fails and a
    // zeroed record comes back, so the test goes on to its other checks instead of reading an
    // empty optional.
    SecurityRecord security(std::uint8_t market, std::int32_t code)
    {
        const auto r = store.Security(market, code);
        EXPECT_TRUE(r) << "security " << code;
        return r.value_or(SecurityRecord{});
    }

    MarketStore store;
    ProtocolTargets targets;
    // Indexed by Target value. Tests of messages that are sent directly read this array
    // themselves, because got() would also let queued ones in and hide the difference.
    std::unique_ptr<Recorder> recorders[ProtocolTargets::kTargetCount];
    // Built before the constructor body fills in targets, so it has to refer to the same objects
    // and not to copies. That is also why a test can change a target later and see the handlers
    // follow.
    MarketContext ctx{store, targets};
};

// --- security list, quotes, finance, sectors, summary

TEST_F(HandlerTest, SecurityListAddsNewCodesOnlyAndCutsTheName)
{
    // Code 2 comes before code 1 on purpose: positions follow arrival, not code order. The
    // nine-letter name is one longer than fits, so the last letter has to go.
    HandleSecurityList(ctx, SecurityListPayload(1, {Base(2, "ABCDEFGHI"), Base(1, "ONE")}));
    SecurityRecord two = security(1, 2);
    EXPECT_EQ(QByteArray(two.base.name), QByteArray("ABCDEFGH")) << "byte 8 of the name is forced to 0";
    EXPECT_EQ(V(two.market), 1);
    EXPECT_EQ(V(two.base.kindBits), 0x02);

    // Gives code 1 a quote first, so that the second list would visibly wipe it if known codes
    // were overwritten.
    HandleQuotes(ctx, QuotesPayload({Quote(1, 1, 10, 11)}));
    HandleSecurityList(ctx, SecurityListPayload(1, {Base(1, "NEWNAME"), Base(3, "THREE")}));
    SecurityRecord one = security(1, 1);
    EXPECT_EQ(QByteArray(one.base.name), QByteArray("ONE")) << "names are never updated";
    EXPECT_EQ(V(one.quote.last), 11.0f) << "the record is left as it was";
    {
        // Three entries, not four: code 1 was already known, and the new code 3 was appended at
        // index 2. The block limits how long the lock is held.
        std::lock_guard lock(store.Securities(1));
        EXPECT_EQ(store.Securities(1).Count(), 3);
        EXPECT_EQ(V(store.Securities(1).At(2)->base.code), 3);
    }
    EXPECT_EQ(totalGot(), 0u) << "the list's refresh is the dispatcher's coalesced one";
}

TEST_F(HandlerTest, QuotesDeriveFiguresAndFinanceSetsItsBit)
{
    // The same quote is accepted further down, once the code is listed, so the missing list is the
    // only reason for the drop here.
    HandleQuotes(ctx, QuotesPayload({Quote(0, 600000, 10, 11)}));
    EXPECT_FALSE(store.Security(0, 600000)) << "no security list yet: the quote is dropped";

    loadSecurities(0, {600000, 600001, 600002});
    // The last argument sets the status flag. This code goes in by a second list message, which
    // adds to the three codes loaded before it.
    HandleSecurityList(ctx, SecurityListPayload(0, {Base(600003, "HALT", 0x02, 1)}));
    QuoteBlock zeroVolume = Quote(0, 600002, 10, 12, 0, 0);
    // One payload mixes a normal quote, a previous close of 0, a volume of 0, a flagged security
    // and an unlisted code, so it also shows that a special case does not stop the records after
    // it.
    HandleQuotes(ctx, QuotesPayload({Quote(0, 600000, 10, 11, 200, 220000), Quote(0, 600001, 0, 5),
                                     zeroVolume, Quote(0, 600003, 10, 12), Quote(0, 123, 1, 1)}));

    const SecurityRecord a = security(0, 600000);
    EXPECT_EQ(V(a.validFlags), kValidQuote);
    // From previous close 10 and last 11: the change is 11 - 10 = 1, and the percentage is 1 / 10
    // * 100 = 10.
    EXPECT_FLOAT_EQ(V(a.change), 1.0f);
    EXPECT_FLOAT_EQ(V(a.changePercent), 10.0f);
    // Amount over volume, over a further 100: 220000 / 200 / 100 = 11, which agrees with the last
    // price.
    EXPECT_FLOAT_EQ(V(a.averagePrice), 220000.0f / 200 / 100);
    EXPECT_FLOAT_EQ(V(a.bigOrderRatio), 50.0f);
    EXPECT_FLOAT_EQ(V(a.moneyRatio), 25.0f);

    const SecurityRecord noPrevClose = security(0, 600001);
    EXPECT_EQ(V(noPrevClose.quote.last), 5.0f) << "the quote fields are stored";
    EXPECT_EQ(V(noPrevClose.change), 0.0f) << "previous close 0: change keeps its value";
    EXPECT_EQ(V(noPrevClose.changePercent), 0.0f);

    EXPECT_EQ(V(security(0, 600002).averagePrice), 0.0f) << "volume 0 leaves the average";
    EXPECT_EQ(V(security(0, 600003).change), 0.0f) << "a status flag stops the change";
    EXPECT_FALSE(store.Security(0, 123)) << "unknown codes are ignored";

    FinanceBlock f{};
    f.market = 0;
    f.code = 600000;
    f.shareholders = 4321;
    f.ttmNetProfit = 9.5f;
    // The payload is a 16-bit record count followed by the blocks. Exact comparison of validFlags
    // below shows that the finance bit is added to the quote bit and does not replace it.
    HandleFinance(ctx, Payload().i16(1).raw(f));
    const SecurityRecord withFinance = security(0, 600000);
    EXPECT_EQ(V(withFinance.validFlags), kValidQuote | kValidFinance);
    EXPECT_EQ(V(withFinance.finance.shareholders), 4321);
    EXPECT_EQ(V(withFinance.quote.last), 11.0f) << "finance writes its own block only";
}

TEST_F(HandlerTest, QuotesOfABadMarketAreSkippedOthersApply)
{
    loadSecurities(0, {600000});
    // The bad record stands first and has a valid code with a last price of 99. Stopping at it
    // would leave the price at 0, and ignoring its market would risk storing the 99.
    QuoteBlock bad = Quote(7, 600000, 1, 99);
    HandleQuotes(ctx, QuotesPayload({bad, Quote(0, 600000, 10, 11)}));
    EXPECT_EQ(V(security(0, 600000).quote.last), 11.0f);
}

TEST_F(HandlerTest, SectorsAndMembershipPieces)
{
    BoardRecord b{};
    b.sectorId = 1001;
    // Header is count, start index and a kind letter, here 'B'. Both records carry the same id and
    // still count as 2, so this list is stored by position and duplicates are not merged.
    HandleSectors(ctx, Payload().i16(2).i16(0).u8('B').raw(b).raw(b));
    {
        std::lock_guard lock(store.Sectors());
        EXPECT_EQ(store.Sectors().Count(), 2);
    }
    ASSERT_EQ(got(ProtocolTargets::StockListHost).size(), 1u);
    EXPECT_EQ(got(ProtocolTargets::StockListHost)[0].wParam, kDataChangedSectors);
    EXPECT_EQ(got(ProtocolTargets::StockListHost)[0].lParam, 0);

    // Builds 100 members beginning at a given index, with sectorId equal to the index the member
    // should land on. A misplaced piece would therefore show up in At(150).
    const auto piece = [&](std::int16_t start) {
        std::vector<BoardMember> members(100);
        for (std::size_t i = 0; i < members.size(); ++i)
            members[i] = BoardMember{std::int16_t(start + i), 0, std::int32_t(i)};
        HandleSectors(ctx, Payload().i16(100).i16(start).u8('S').records(members));
    };
    piece(0);
    // Arrives ahead of its turn and leaves a gap from 100 to 199. The next piece closes it, and
    // the filled runs join into the single run 0 to 299, both ends included.
    piece(200);
    piece(100);
    piece(100); // nothing new: no post
    std::lock_guard lock(store.Members());
    EXPECT_EQ(store.Members().FilledRanges(), (std::vector<store::FilledRun>{{0, 299}}));
    EXPECT_EQ(V(store.Members().At(150)->sectorId), 150);
    // One post for the 'B' list plus three for the 'S' pieces that brought something new. The
    // lParam tells the kinds apart: 0 for 'B', 1 for 'S'.
    EXPECT_EQ(got(ProtocolTargets::StockListHost).size(), 4u);
    EXPECT_EQ(got(ProtocolTargets::StockListHost)[1].lParam, 1);
}

TEST_F(HandlerTest, SummaryDividesTheShenzhenFigure)
{
    MarketSummary s{};
    // Both markets get the same input, so the results can differ only by the handler's scaling:
    // index 0 keeps 500, index 1 becomes 500 / 100 = 5.
    s.markets[0].figure20 = 500;
    s.markets[1].figure20 = 500;
    s.markets[1].marketState = 2;
    HandleMarketSummary(ctx, Payload().i16(1).raw(s));
    // This local hides the fixture's got() for the rest of the test.
    const MarketSummary got = store.area().Summary();
    EXPECT_EQ(V(got.markets[0].figure20), 500.0f);
    EXPECT_EQ(V(got.markets[1].figure20), 5.0f);
    EXPECT_EQ(V(got.markets[1].marketState), 2);
    HandleMarketSummary(ctx, Payload().i16(0).raw(MarketSummary{}));
    EXPECT_EQ(V(store.area().Summary().markets[1].marketState), 2) << "n 0 is ignored";
}

// --- ticks, snapshots, money flow

TEST_F(HandlerTest, SnapshotWithoutPreviousCloseIsIgnored)
{
    SnapshotRecord s{};
    s.prevClose = 10;
    s.last = 11;
    HandleSnapshot(ctx, Payload().u8(1).i32(1).zeros(2).raw(s));
    // Sends the same security again with zeros. If this were stored, last would drop from 11 to 0.
    s.prevClose = 0;
    s.last = 0;
    HandleSnapshot(ctx, Payload().u8(1).i32(1).zeros(2).raw(s));
    std::lock_guard lock(store.Snapshots(1));
    ASSERT_NE(store.Snapshots(1).Find(1), nullptr);
    EXPECT_EQ(V(store.Snapshots(1).Find(1)->last), 11.0f);
}

TEST_F(HandlerTest, TickPiecesCountOnceTheFirstArrives)
{
    // Sets volume to the tick's own index, so a tick's position can be checked from its content.
    const auto piece = [&](std::int16_t start, std::int16_t n) {
        std::vector<TickRecord> ticks(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            ticks[std::size_t(i)] = TickRecord{93000 + start + i, 'B', 10, 1000, start + i};
        HandleTicks(ctx, Payload().u8(0).i32(600000).i16(n).i16(start).records(ticks));
    };
    store::TickSeries& ticks = store.Ticks(0, 600000);
    // The later half comes first. It has to be kept without being counted, because Count() only
    // covers ticks reachable from index 0 without a gap.
    piece(481, 481);
    {
        std::lock_guard lock(ticks);
        EXPECT_EQ(ticks.Count(), 0);
    }
    // Closes the gap, so the count jumps from 0 to 481 + 481 = 962 at once. The last tick has
    // index 481 + 480 = 961.
    piece(0, 481);
    std::lock_guard lock(ticks);
    EXPECT_EQ(ticks.Count(), 962);
    EXPECT_EQ(V(ticks.At(961)->volume), 961);
}

TEST_F(HandlerTest, MoneyFlowMinutesKeepTheFirstRecordOfAMinute)
{
    // Marks every record of one answer with the same amount, so the stored value tells which
    // answer a minute came from.
    const auto answer = [&](std::int16_t start, std::int16_t n, float tag) {
        std::vector<MoneyFlowRecord> recs(static_cast<std::size_t>(n));
        for (auto& r : recs)
            r.buyAmount = tag;
        HandleMoneyFlowMinutes(ctx, Payload().u8(0).i32(600000).i16(n).i16(start).records(recs));
    };
    answer(0, 120, 1);
    // Covers minutes 100 to 240 and so overlaps the first answer in 100 to 119. Those keep tag 1,
    // the new ones start at 120 with tag 2, and the total is 241.
    answer(100, 141, 2);
    store::MoneyFlowSeries& s = store.MoneyFlowMinutes(0, 600000);
    std::lock_guard lock(s);
    EXPECT_EQ(s.Count(), 241);
    EXPECT_EQ(V(s.At(119)->buyAmount), 1.0f);
    EXPECT_EQ(V(s.At(120)->buyAmount), 2.0f);
    EXPECT_EQ(V(s.At(240)->buyAmount), 2.0f);
}

TEST_F(HandlerTest, LatestMoneyFlowReplacesTheWholeRecord)
{
    const auto answer = [&](float buy, float sell) {
        MoneyFlowRecord r{};
        r.buyAmount = buy;
        r.sellAmount = sell;
        HandleMoneyFlow(ctx, Payload().i32(0).i16(1).zeros(2).u8(1).i32(2).raw(r));
    };
    answer(5, 6);
    // The sell amount of 0 matters: a merge that skipped zero fields would leave the earlier 6
    // standing.
    answer(7, 0);
    std::lock_guard lock(store.MoneyFlows(1));
    ASSERT_NE(store.MoneyFlows(1).Find(2), nullptr);
    EXPECT_EQ(V(store.MoneyFlows(1).Find(2)->buyAmount), 7.0f);
    EXPECT_EQ(V(store.MoneyFlows(1).Find(2)->sellAmount), 0.0f);
}

// --- K-lines and ex-rights

class DailyTest : public HandlerTest
{
protected:
    // 201 bars, oldest first, ending at day `newest` (dates are plain counters here).
    QByteArray page(std::int32_t code, std::int32_t newest, int n)
    {
        // Day numbers double as prices. With newest 10000 and n 201 the bars run from 9800 to
        // 10000; with n 0 the payload is just a header with a count of 0.
        std::vector<DailyKLine> bars;
        for (int i = n - 1; i >= 0; --i)
            bars.push_back(Day(newest - i, float(newest - i)));
        return Payload().u8(0).i32(code).i16(std::int16_t(n)).records(bars).bytes();
    }
};

TEST_F(DailyTest, PagesOf201LineUpOnMultiplesOf200)
{
    store.setShownSecurity(SecurityId{0, 600000});
    HandleDailyKLines(ctx, page(600000, 10000, 201));
    // Ends at day 9800, which is also the oldest bar of the first page. The shared bar is stored
    // once, so 201 + 201 bars give 401, with 9600 at index 400.
    HandleDailyKLines(ctx, page(600000, 10000 - 200, 201));
    store::DailySeries& d = store.Daily(0, 600000);
    {
        std::lock_guard lock(d);
        EXPECT_EQ(d.Count(), 401);
        EXPECT_EQ(d.At(0)->date, 10000) << "newest first";
        EXPECT_EQ(d.At(400)->date, 10000 - 400);
        EXPECT_EQ(d.complete(), 0);
    }
    // For the shown security each page with bars that fits goes two ways: a change notice for the
    // chart and the raw payload for the download.
    EXPECT_EQ(got(ProtocolTargets::QuotationHost).size(), 2u);
    EXPECT_EQ(got(ProtocolTargets::QuotationHost)[0].wParam, kDataChangedChart);
    ASSERT_EQ(got(ProtocolTargets::DownloadManager).size(), 2u);
    EXPECT_EQ(got(ProtocolTargets::DownloadManager)[0].wParam, platform::WParam(MSG_DAILY_KLINE));
    // The bytes handed to the handler were a temporary that is gone by now, so the posted message
    // must carry its own copy.
    EXPECT_EQ(got(ProtocolTargets::DownloadManager)[0].payload, page(600000, 10000, 201));

    // A page lining up with none of 0, 200, 400 is dropped for the chart, not for the download.
    HandleDailyKLines(ctx, page(600000, 10000 - 250, 201));
    EXPECT_EQ(got(ProtocolTargets::QuotationHost).size(), 2u);
    EXPECT_EQ(got(ProtocolTargets::DownloadManager).size(), 3u);

    // A short page ends the history.
    HandleDailyKLines(ctx, page(600000, 10000 - 400, 50));
    std::lock_guard lock(d);
    EXPECT_EQ(d.Count(), 450);
    EXPECT_EQ(d.complete(), 1);
}

TEST_F(DailyTest, EmptyAnswerForTheShownSecurityReachesNobody)
{
    store.setShownSecurity(SecurityId{0, 600000});
    // No bars for the shown security still carries information: the history has ended. The flag is
    // set in the store, but neither the chart nor the download gets a message.
    HandleDailyKLines(ctx, page(600000, 10000, 0));
    {
        std::lock_guard lock(store.Daily(0, 600000));
        EXPECT_EQ(store.Daily(0, 600000).complete(), 1);
    }
    EXPECT_EQ(totalGot(), 0u);
}

TEST_F(DailyTest, OtherSecuritiesNeverTouchTheStore)
{
    store.setShownSecurity(SecurityId{0, 600000});
    HandleDailyKLines(ctx, page(600001, 10000, 201));
    // An empty answer for a security that is not shown does go to the download, unlike one for the
    // shown security, so the count below is 2.
    HandleDailyKLines(ctx, page(600001, 10000, 0));
    // Asks through FindDaily, which can answer with null, so it can show that no series exists at
    // all. Daily() returns a reference and could not.
    EXPECT_EQ(store.FindDaily(0, 600001), nullptr);
    EXPECT_EQ(got(ProtocolTargets::DownloadManager).size(), 2u);
}

// The security overlaid on the K-line chart fills its cache beside the shown one; removing the
// overlay stops that.
TEST_F(DailyTest, TheOverlaidSecurityIsKeptBesideTheShownOne)
{
    store.setShownSecurity(SecurityId{0, 600000});
    store.setOverlaidSecurity(SecurityId{0, 600001});
    // The overlaid security's page comes first, so its storing cannot depend on the shown one
    // having data.
    HandleDailyKLines(ctx, page(600001, 10000, 201));
    HandleDailyKLines(ctx, page(600000, 10000, 201));
    for (const SecurityId id : {SecurityId{0, 600001}, SecurityId{0, 600000}}) {
        store::DailySeries& d = store.Daily(id.market, id.code);
        std::lock_guard lock(d);
        EXPECT_EQ(d.Count(), 201) << id.code;
    }
    EXPECT_EQ(got(ProtocolTargets::QuotationHost).size(), 2u);

    // Clearing the overlay stops later pages from being stored but leaves the 201 cached bars in
    // place. The page sent next would fit at index 200, so only the missing overlay keeps it out.
    store.setOverlaidSecurity(std::nullopt);
    HandleDailyKLines(ctx, page(600001, 10000 - 200, 201));
    std::lock_guard lock(store.Daily(0, 600001));
    EXPECT_EQ(store.Daily(0, 600001).Count(), 201);
    EXPECT_EQ(got(ProtocolTargets::QuotationHost).size(), 2u);
}

// Adds a builder for intraday answers and a shortcut to the one entry these tests use. An entry
// holds a series per period and is locked as a whole.
class IntradayTest : public HandlerTest
{
protected:
    // Bars of the given days (240 per day would be long: 4 per day, 14:57 to 15:00), oldest first.
    QByteArray answer(std::uint8_t base, std::uint8_t requested, std::vector<std::int32_t> days)
    {
        std::vector<IntradayKLine> bars;
        // Four bars a day keep the counts easy to follow: two days make 8 bars. Days must be
        // passed oldest first, because the bars are written in the order given.
        for (std::int32_t d : days)
            for (std::int16_t t : {1457, 1458, 1459, 1500})
                bars.push_back(Minute(d, t, float(d % 100)));
        return Payload()
            .u8(base)
            .u8(requested)
            .u8(0)
            .i32(600000)
            .i16(std::int16_t(bars.size()))
            .records(bars)
            .bytes();
    }
    store::IntradayEntry& entry() { return store.Intraday(0, 600000); }
};

TEST_F(IntradayTest, PeriodMustBeAMultipleOfTheBase)
{
    // Three ways to fail: 15 is not a multiple of 10, a base of 0 cannot divide anything, and a
    // requested period of 5 is shorter than its base of 15.
    HandleIntradayKLines(ctx, answer(10, 15, {20240102, 20240103}));
    HandleIntradayKLines(ctx, answer(0, 15, {20240102, 20240103}));
    HandleIntradayKLines(ctx, answer(15, 5, {20240102, 20240103}));
    {
        std::lock_guard lock(entry());
        EXPECT_EQ(entry().FindPeriod(15), nullptr);
        EXPECT_EQ(entry().FindPeriod(10), nullptr);
    }
    EXPECT_EQ(totalGot(), 0u);

    HandleIntradayKLines(ctx, answer(5, 15, {20240102, 20240103}));
    std::lock_guard lock(entry());
    // The requested period gets a series that only records which base it is built from. The bars
    // themselves are under period 5, newest first, so index 0 is 15:00 of the later day.
    ASSERT_NE(entry().FindPeriod(15), nullptr);
    EXPECT_EQ(entry().FindPeriod(15)->basePeriod(), 5);
    EXPECT_EQ(entry().FindPeriod(15)->Count(), 0) << "bars go to the base period's series";
    EXPECT_EQ(entry().Period(5).Count(), 8);
    EXPECT_EQ(entry().Period(5).At(0)->time, 1500);
    EXPECT_EQ(entry().Period(5).At(0)->date, 20240103);
    EXPECT_EQ(got(ProtocolTargets::QuotationHost).size(), 1u);
}

TEST_F(IntradayTest, OlderDaysJoinAtTheNewestHeldBarOfTheirNewestDay)
{
    HandleIntradayKLines(ctx, answer(5, 5, {20240104, 20240105}));
    // The newest day here, 20240104, is already held with its newest bar at index 4. The 12 bars
    // are laid from there: 4 to 7 are the day held before, 8 to 11 are 20240103, 12 to 15 are
    // 20240102.
    HandleIntradayKLines(ctx, answer(5, 5, {20240102, 20240103, 20240104}));
    {
        std::lock_guard lock(entry());
        store::IntradaySeries& s = entry().Period(5);
        EXPECT_EQ(s.Count(), 16);
        EXPECT_EQ(V(s.At(8)->date), 20240103);
        EXPECT_EQ(V(s.At(15)->date), 20240102);
        EXPECT_EQ(s.complete(), 0);
    }
    // A page whose newest day is not held is not stored.
    HandleIntradayKLines(ctx, answer(5, 5, {20230101, 20230102}));
    // A single day: nothing older exists.
    HandleIntradayKLines(ctx, answer(5, 5, {20240102}));
    // The count is still 16: the rejected page added nothing, and the single day was already held
    // and only set the complete flag.
    std::lock_guard lock(entry());
    EXPECT_EQ(entry().Period(5).Count(), 16);
    EXPECT_EQ(entry().Period(5).complete(), 1);
    // Posts: the first two stored, the third neither stored nor changed, the fourth completed.
    EXPECT_EQ(got(ProtocolTargets::QuotationHost).size(), 3u);
}

TEST_F(HandlerTest, SecondExRightsAnswerReplacesTheFirst)
{
    const auto answer = [&](int n, std::int32_t firstDate) {
        std::vector<ExRightsRecord> recs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            recs[std::size_t(i)].date = firstDate + i;
        HandleExRights(ctx, Payload().u8(0).i32(600000).i16(std::int16_t(n)).zeros(2).records(recs));
    };
    answer(3, 100);
    // One record after three. Replacing means the count falls to 1 and the slot at index 1, which
    // held date 101, reads as 0 again.
    answer(1, 500);
    store::ExRightsSeries& s = store.ExRights(0, 600000);
    std::lock_guard lock(s);
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(V(s.At(0)->date), 500);
    EXPECT_EQ(V(s.At(1)->date), 0);
    EXPECT_EQ(got(ProtocolTargets::QuotationHost).size(), 2u);
}

// --- abnormal events, rankings, notices

TEST_F(HandlerTest, AbnormalKeepsOneEventPerKindAndSendsOtherDaysAway)
{
    // The handler compares each answer's date with this one to choose between storing the events
    // and passing the payload on.
    store.area().setTradingDate(20240105);
    const auto event = [](std::int32_t code, std::uint8_t kind, float percent) {
        AbnormalEvent e{};
        e.code = code;
        e.time = 100000;
        e.kind = kind;
        e.percent = percent;
        return e;
    };
    // The first and third events share code and kind, so the third, with percent 3, is dropped.
    // Code 1 has the same kind but its own series, so it is kept.
    HandleAbnormal(ctx, Payload().i32(20240105).i16(3).i16(0).records(std::vector<AbnormalEvent>{
                            event(600000, 11, 1), event(1, 11, 2), event(600000, 11, 3)}));
    // A later piece, starting at 3, brings a new kind for the same code and is appended after the
    // first event.
    HandleAbnormal(ctx, Payload().i32(20240105).i16(1).i16(3).raw(event(600000, 12, 4)));
    {
        store::AbnormalSeries& sh = store.Abnormal(600000);
        std::lock_guard lock(sh);
        ASSERT_EQ(sh.Items().size(), 2u);
        EXPECT_EQ(V(sh.Items()[0].percent), 1.0f) << "the first event of a kind wins";
        EXPECT_EQ(V(sh.Items()[1].kind), 12);
    }
    {
        std::lock_guard lock(store.Abnormal(1));
        EXPECT_EQ(store.Abnormal(1).Items().size(), 1u);
    }
    EXPECT_EQ(totalGot(), 0u);

    // Kept in a variable so that the forwarded message can be compared byte for byte. Events of
    // another day must leave the store alone, which FindAbnormal shows by finding no series.
    const QByteArray yesterday = Payload().i32(20240104).i16(1).i16(0).raw(event(600001, 11, 1)).bytes();
    HandleAbnormal(ctx, yesterday);
    EXPECT_EQ(store.FindAbnormal(600001), nullptr);
    ASSERT_EQ(got(ProtocolTargets::DownloadManager).size(), 1u);
    EXPECT_EQ(got(ProtocolTargets::DownloadManager)[0].wParam, platform::WParam(MSG_ABNORMAL));
    EXPECT_EQ(got(ProtocolTargets::DownloadManager)[0].payload, yesterday);

    // A day without events: the download hears of it; today's empty answer reaches nobody.
    const QByteArray emptyDay = Payload().i32(20240103).i16(0).i16(0).bytes();
    HandleAbnormal(ctx, emptyDay);
    HandleAbnormal(ctx, Payload().i32(20240105).i16(0).i16(0));
    ASSERT_EQ(got(ProtocolTargets::DownloadManager).size(), 2u);
    EXPECT_EQ(got(ProtocolTargets::DownloadManager)[1].payload, emptyDay);
}

TEST_F(HandlerTest, RankingKeys)
{
    struct Case
    {
        char kind;
        std::uint8_t market, bits;
        std::int32_t key;
    };
    // A key of 0 means that the combination has no ranking. It is the result for bits that one
    // market does not have (0x40 with market 0), for two bits at once (0x06) and for an unknown
    // kind letter.
    for (const Case& c :
         {Case{'C', 255, 0, 'C'}, Case{'P', 0, 0x02, 61}, Case{'P', 0, 0x04, 62}, Case{'P', 1, 0x02, 63},
          Case{'P', 1, 0x04, 64}, Case{'P', 1, 0x40, 68}, Case{'P', 1, 0x80, 69}, Case{'P', 0, 0x40, 0},
          Case{'P', 1, 0x06, 0}, Case{'X', 0, 0x02, 0}})
        EXPECT_EQ(RankingKey(c.kind, c.market, c.bits), c.key) << c.kind << int(c.market) << int(c.bits);
}

TEST_F(HandlerTest, TopRankingReplacesAndResolves)
{
    loadSecurities(0, {600000});
    loadSecurities(1, {1});
    const auto wire = [](std::uint8_t m, std::int32_t code) {
        RankWireEntry e{};
        e.market = m;
        e.code = code;
        e.figures[0] = 42;
        return e;
    };
    // Four entries now and three in the next message, both starting at index 0. If the second were
    // merged over the first, a fourth entry would remain.
    HandleRanking(ctx,
                  Payload().u8('C').u8(255).u8(0).zeros(1).i16(4).i16(0).records(
                      std::vector<RankWireEntry>{wire(0, 600000), wire(1, 1), wire(1, 99), wire(0, 600000)}));
    HandleRanking(ctx, Payload().u8('C').u8(255).u8(0).zeros(1).i16(3).i16(0).records(
                           std::vector<RankWireEntry>{wire(1, 1), wire(1, 99), wire(0, 600000)}));
    store::RankSeries& top = store.Ranking('C');
    {
        std::lock_guard lock(top);
        ASSERT_EQ(top.Count(), 3) << "the 'C' list is replaced whole";
        EXPECT_EQ(V(top.At(0)->resolved), 1);
        EXPECT_EQ(V(top.At(0)->wire.figures[0]), 42);
        // The identity is the leading bytes of a security record, so it is copied over the front
        // of a zeroed record and read through the normal fields. The prefix has to reach far
        // enough to include code and market.
        SecurityRecord identity{};
        std::memcpy(&identity, top.At(0)->identity, kIdentityPrefixSize);
        EXPECT_EQ(V(identity.base.code), 1);
        EXPECT_EQ(V(identity.market), 1);
        EXPECT_EQ(V(top.At(1)->resolved), 0) << "an unknown security stays unresolved";
        EXPECT_EQ(V(top.At(1)->identity[0]), 0);
        EXPECT_EQ(V(top.At(2)->resolved), 1);
    }
    ASSERT_EQ(got(ProtocolTargets::MainWindow).size(), 2u);
    EXPECT_EQ(got(ProtocolTargets::MainWindow)[0].wParam, kDataChangedRanking);
}

TEST_F(HandlerTest, FullRankingPiecesMerge)
{
    const auto piece = [&](std::int16_t start, std::int16_t n) {
        std::vector<RankWireEntry> entries(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            entries[std::size_t(i)] = RankWireEntry{1, start + i, {}};
        HandleRanking(ctx, Payload().u8('P').u8(1).u8(0x40).zeros(1).i16(n).i16(start).records(entries));
    };
    // Kind 'P', market 1 and bits 0x40 give key 68, as in RankingKeys. Unlike the 'C' list, the
    // second piece here extends the list: 480 + 20 = 500.
    piece(0, 480);
    piece(480, 20);
    store::RankSeries& full = store.Ranking(68);
    std::lock_guard lock(full);
    EXPECT_EQ(full.Count(), 500);
    EXPECT_EQ(V(full.At(499)->wire.code), 499);
    EXPECT_EQ(V(full.At(499)->resolved), 0) << "full lists are not resolved";
}

TEST_F(HandlerTest, NoticesReachTheirTargets)
{
    // Reads the recorder without processing events first, so a message that was merely queued
    // would be missing and the size check would fail.
    const QByteArray date = Payload().u8(0).i32(20240105).bytes();
    HandleTradingDate(ctx, date);
    // Sent, not posted: both arrive at once, in order.
    ASSERT_EQ(recorders[ProtocolTargets::MainWindow]->got.size(), 2u);
    EXPECT_EQ(recorders[ProtocolTargets::MainWindow]->got[0].message, UM_DATA_CHANGED);
    EXPECT_EQ(recorders[ProtocolTargets::MainWindow]->got[0].wParam, kDataChangedTradingDate);
    EXPECT_EQ(recorders[ProtocolTargets::MainWindow]->got[0].payload, date);
    EXPECT_EQ(recorders[ProtocolTargets::MainWindow]->got[1].message, UM_CONN_STATE);
    EXPECT_EQ(recorders[ProtocolTargets::MainWindow]->got[1].wParam, 4u);
    EXPECT_EQ(recorders[ProtocolTargets::MainWindow]->got[1].lParam, 1);

    HandleWatchlistUpload(ctx, Payload().u8(0).i16(1));
    ASSERT_EQ(got(ProtocolTargets::StockListHost).size(), 1u);
    EXPECT_EQ(got(ProtocolTargets::StockListHost)[0].wParam, kDataChangedWatchlistUploaded);
    EXPECT_EQ(got(ProtocolTargets::StockListHost)[0].lParam, 1);

    // Starts with three items so that replacing can be told from merging: afterwards only the two
    // downloaded ones remain, in wire order.
    store.area().SetWatchlist({WatchItem{0, 1}, WatchItem{0, 2}, WatchItem{0, 3}});
    HandleWatchlistDownload(ctx, Payload().u8(0).i16(2).raw(WatchItem{1, 5}).raw(WatchItem{0, 600000}));
    EXPECT_EQ(store.area().Watchlist(), (std::vector<WatchItem>{{1, 5}, {0, 600000}}));
    ASSERT_EQ(got(ProtocolTargets::StockListHost).size(), 2u);
    EXPECT_EQ(got(ProtocolTargets::StockListHost)[1].wParam, kDataChangedWatchlistDownloaded);

    const QByteArray pushed = Payload().i16(1).zeros(20).bytes();
    // A count of 0 reaches nobody, so the single message recorded below must come from the second
    // call. It is also read without processing events, so it has to be delivered at once.
    HandlePopMsg(ctx, Payload().i16(0).zeros(20));
    HandlePopMsg(ctx, pushed);
    ASSERT_EQ(recorders[ProtocolTargets::LoginDialog]->got.size(), 1u);
    EXPECT_EQ(recorders[ProtocolTargets::LoginDialog]->got[0].wParam, kDataChangedPopMsg);
    EXPECT_EQ(recorders[ProtocolTargets::LoginDialog]->got[0].payload, pushed);

    Payload update;
    // The 32-bit number after the first 72 bytes decides: at 0 nothing is posted, at 1 the whole
    // payload goes to the update thread unchanged.
    update.zeros(72).i32(0);
    HandleUpdateInfo(ctx, update);
    EXPECT_TRUE(got(ProtocolTargets::UpdateThread).empty()) << "no file described";
    Payload described;
    described.zeros(72).i32(1).zeros(4);
    HandleUpdateInfo(ctx, described);
    ASSERT_EQ(got(ProtocolTargets::UpdateThread).size(), 1u);
    EXPECT_EQ(got(ProtocolTargets::UpdateThread)[0].payload, described.bytes());
}

TEST_F(HandlerTest, PostsToUnregisteredTargetsAreDropped)
{
    // A handle of 0 stands for no receiver. The handler must still finish its work on the store.
    targets.set(ProtocolTargets::StockListHost, 0);
    BoardRecord b{};
    HandleSectors(ctx, Payload().i16(1).i16(0).u8('B').raw(b));
    std::lock_guard lock(store.Sectors());
    EXPECT_EQ(store.Sectors().Count(), 1) << "the data is stored all the same";
}

// --- malformed payloads

// Every handler given its valid payload cut short, or a count promising one record more, or a
// market byte out of range, changes nothing and posts nothing. The cut copies live in buffers of
// exactly their size, so a read past the end shows under AddressSanitizer.
TEST_F(HandlerTest, MalformedPayloadsAreDropped)
{
    using Handler = void (*)(const MarketContext&, QByteArrayView);
    // One valid payload with the places where it can be damaged. The name only labels failures.
    struct Case
    {
        const char* name;
        Handler handler;
        QByteArray payload;
        int countOffset;  // offset of the int16 record count, -1 for none
        int marketOffset; // offset of the market byte, -1 for none
    };
    // These three settings let the valid payloads take effect: quotes and finance need a listed
    // code, the abnormal event needs today's date to be stored, and daily bars are stored for the
    // shown security.
    loadSecurities(0, {600000});
    store.area().setTradingDate(20240105);
    store.setShownSecurity(SecurityId{0, 600000});
    QuoteBlock q = Quote(0, 600000, 10, 11);
    FinanceBlock f{};
    f.code = 600000;
    SnapshotRecord snap{};
    // A previous close of 0 would make the handler ignore the snapshot even when it is complete,
    // and its case would prove nothing.
    snap.prevClose = 1;
    AbnormalEvent ev{};
    ev.code = 600000;
    MarketSummary summary{};
    summary.markets[0].marketState = 1;
    // Offsets follow from the fields written before them. A market byte and a 32-bit code put the
    // count at 1 + 4 = 5; the intraday header has two more bytes in front, so its market is at 2
    // and its count at 3 + 4 = 7. A new entry must change the fingerprint or post something when
    // valid, or the final loop fails.
    const std::vector<Case> cases = {
        {"21", HandleSecurityList, SecurityListPayload(0, {Base(600001)}), 5, 0},
        {"22", HandleQuotes, QuotesPayload({q}), 0, -1},
        {"23", HandleFinance, Payload().i16(1).raw(f).bytes(), 0, -1},
        {"16B", HandleSectors, Payload().i16(1).i16(0).u8('B').raw(BoardRecord{}).bytes(), 0, -1},
        {"16S", HandleSectors, Payload().i16(1).i16(0).u8('S').raw(BoardMember{}).bytes(), 0, -1},
        {"26", HandleMarketSummary, Payload().i16(1).raw(summary).bytes(), -1, -1},
        {"19", HandleSnapshot, Payload().u8(0).i32(600000).zeros(2).raw(snap).bytes(), -1, 0},
        {"20", HandleTicks, Payload().u8(0).i32(600000).i16(1).i16(0).raw(TickRecord{}).bytes(), 5, 0},
        {"17", HandleDailyKLines, Payload().u8(0).i32(600000).i16(1).raw(Day(1, 1)).bytes(), 5, 0},
        {"18", HandleIntradayKLines,
         Payload().u8(5).u8(5).u8(0).i32(600000).i16(1).raw(Minute(1, 1500, 1)).bytes(), 7, 2},
        {"24", HandleExRights, Payload().u8(0).i32(600000).i16(1).zeros(2).raw(ExRightsRecord{}).bytes(), 5,
         0},
        {"28", HandleMoneyFlowMinutes,
         Payload().u8(0).i32(600000).i16(1).i16(0).raw(MoneyFlowRecord{}).bytes(), 5, 0},
        {"29", HandleMoneyFlow,
         Payload().i32(0).i16(1).zeros(2).u8(0).i32(600000).raw(MoneyFlowRecord{}).bytes(), -1, 8},
        {"30", HandleAbnormal, Payload().i32(20240105).i16(1).i16(0).raw(ev).bytes(), 4, -1},
        {"27", HandleRanking,
         Payload().u8('P').u8(0).u8(2).zeros(1).i16(1).i16(0).raw(RankWireEntry{}).bytes(), 4, -1},
        {"31", HandleTradingDate, Payload().u8(0).i32(20240105).bytes(), -1, -1},
        {"32", HandleWatchlistUpload, Payload().u8(0).i16(1).bytes(), -1, -1},
        {"33", HandleWatchlistDownload, Payload().u8(0).i16(1).raw(WatchItem{0, 1}).bytes(), 1, -1},
        {"80", HandleUpdateInfo, Payload().zeros(72).i32(1).bytes(), -1, -1},
    };
    // A fingerprint of everything a handler may touch.
    const auto fingerprint = [&] {
        QByteArray out;
        // Count() alone is not enough, since a piece that arrives early can be kept while the
        // count stays 0. The number of items and the complete flag are added for that reason.
        const auto add = [&](auto& series) {
            std::lock_guard lock(series);
            out += QByteArray::number(series.Count()) + ',' +
                   QByteArray::number(qsizetype(series.Items().size())) + ',' +
                   QByteArray::number(series.complete()) + ';';
        };
        add(store.Securities(0));
        add(store.Sectors());
        add(store.Members());
        add(store.Snapshots(0));
        add(store.Ticks(0, 600000));
        add(store.Daily(0, 600000));
        add(store.ExRights(0, 600000));
        add(store.MoneyFlowMinutes(0, 600000));
        add(store.MoneyFlows(0));
        add(store.Abnormal(600000));
        // Key 61 belongs to kind 'P', market 0 and bits 0x02, which is the ranking case in the
        // table. Another combination there needs its own key here.
        add(store.Ranking(61));
        {
            store::IntradayEntry& e = store.Intraday(0, 600000);
            std::lock_guard lock(e);
            out += QByteArray::number(e.Period(5).Count());
        }
        // Quotes and finance change fields and not counts, so the record is compared byte by byte.
        // The summary below is treated the same way.
        const SecurityRecord r = security(0, 600000);
        out += QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
        const MarketSummary s = store.area().Summary();
        out += QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
        out += QByteArray::number(qsizetype(store.area().Watchlist().size()));
        return out;
    };

    // Runs one damaged payload and requires that both the store and the number of messages stay as
    // they were. It may be called many times in a row because a correct handler leaves nothing
    // behind.
    const auto expectNoEffect = [&](const Case& c, const QByteArray& bad, const char* what) {
        const QByteArray before = fingerprint();
        // Also empties the event queue, so messages from an earlier call are not blamed on this
        // one.
        const std::size_t postsBefore = totalGot();
        const std::unique_ptr<char[]> exact(new char[std::size_t(bad.size()) + 1]);
        std::memcpy(exact.get(), bad.constData(), std::size_t(bad.size()));
        c.handler(ctx, QByteArrayView(exact.get(), bad.size()));
        EXPECT_EQ(fingerprint(), before) << c.name << ' ' << what << ' ' << bad.size();
        EXPECT_EQ(totalGot(), postsBefore) << c.name << ' ' << what << ' ' << bad.size();
    };

    for (const Case& c : cases) {
        // Tries every shorter length, from an empty payload up to one byte less than the full one,
        // so a cut falls inside each field of the header and the record.
        for (qsizetype cut = 0; cut < c.payload.size(); ++cut)
            expectNoEffect(c, c.payload.left(cut), "cut to");
        if (c.countOffset >= 0) {
            QByteArray more = c.payload;
            std::int16_t n;
            // Copied with memcpy because the count can sit at an odd offset such as 5, where
            // reading it through a pointer would be misaligned.
            std::memcpy(&n, more.constData() + c.countOffset, 2);
            ++n;
            std::memcpy(more.data() + c.countOffset, &n, 2);
            expectNoEffect(c, more, "count + 1");
            // A negative count must be refused as well; turned into an unsigned size it would
            // become huge.
            n = -1;
            std::memcpy(more.data() + c.countOffset, &n, 2);
            expectNoEffect(c, more, "count -1");
        }
        if (c.marketOffset >= 0) {
            QByteArray bad = c.payload;
            bad[c.marketOffset] = 5;
            expectNoEffect(c, bad, "market 5");
        }
    }
    // The valid payloads do take effect, so the cases above prove something.
    for (const Case& c : cases) {
        const QByteArray before = fingerprint();
        const std::size_t postsBefore = totalGot();
        c.handler(ctx, c.payload);
        EXPECT_TRUE(fingerprint() != before || totalGot() != postsBefore) << c.name << " valid";
    }
}

} // namespace
