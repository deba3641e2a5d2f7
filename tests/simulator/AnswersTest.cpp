// The market-data answers against the client's own request builders: every builder's request
// has the size the answer table expects, and is answered rather than refused.

#include "simulator/Answers.h"
#include "platform/Clock.h"
#include "protocol/Requests.h"
#include "simulator/Calendar.h"
#include "simulator/EventArchive.h"
#include "simulator/MarketEngine.h"
#include "simulator/SimClock.h"
#include "simulator/Universe.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace protocol;

namespace {

// Makes a request with each of the client's builders and passes it to sim::answerMarketData over a
// small generated market whose clock stands still. builtRequests() is the list both tests share:
// one checks the requests as built against the answer table, the other changes each by a byte and
// expects a refusal. A message starts with its length in four little-endian bytes, followed by its
// type in byte 4, which is how the tests find the table entry and forge variants.
struct RequestCase
{
    const char* name;
    QByteArray request;
};

// A small market frozen at 10:30 on a Wednesday.
class AnswerTable : public ::testing::Test
{
protected:
    static constexpr std::int32_t kDate = 20241016;

    AnswerTable()
        : universe(sim::Universe::build(options())), real(0),
          clock(real, sim::dayFromDate(kDate), 10 * 3600 + 30 * 60, 0), engine(universe, clock),
          archive(universe)
    {
    }

    static sim::UniverseOptions options()
    {
        // A fixed seed gives the same market on each run, and its history ends on the day the
        // clock shows.
        sim::UniverseOptions o;
        o.seed = 11;
        o.securities = 300;
        o.historyYears = 2;
        o.anchorDay = sim::dayFromDate(kDate);
        return o;
    }

    // Every builder of a market-data request, the list ones with no, one and the most items.
    std::vector<RequestCase> builtRequests() const
    {
        const sim::SecurityProfile& p = universe->at(universe->mainIndex(0) + 20);
        const std::uint8_t mk = p.market;
        const std::int32_t code = p.code();
        const std::vector<WatchItem> one{{mk, code}};
        // The same item throughout: these requests are about length, so repeated codes do no harm.
        const std::vector<WatchItem> most(kMaxRequestItems, WatchItem{mk, code});
        const std::vector<std::int32_t> oneCode{code};
        const std::vector<std::int32_t> mostCodes(kMaxAbnormalCodes, code);
        return {
            {"sectors", BuildSectorsRequest(kSectorList)},
            {"sector members", BuildSectorsRequest(kSectorMembers)},
            {"daily", BuildDailyKLinesRequest(mk, code, kDate)},
            {"intraday", BuildIntradayKLinesRequest(5, mk, code, 20241010, kDate)},
            {"snapshot", BuildSnapshotRequest(mk, code)},
            {"ticks", BuildTicksRequest(mk, code, 0)},
            {"security list", BuildSecurityListRequest(mk)},
            {"quotes, none", BuildQuotesRequest({})},
            {"quotes, one", BuildQuotesRequest(one)},
            {"quotes, most", BuildQuotesRequest(most)},
            {"finance, none", BuildFinanceRequest({})},
            {"finance, one", BuildFinanceRequest(one)},
            {"finance, most", BuildFinanceRequest(most)},
            {"ex-rights", BuildExRightsRequest(mk, code)},
            {"summary", BuildMarketSummaryRequest()},
            {"top lists", BuildRankingRequest(kRankingTop, kAllMarkets, kKindAShare, kRankingTopCount)},
            {"full list", BuildRankingRequest(kRankingFull, kAllMarkets, kKindAShare, 0)},
            {"flow minutes", BuildMoneyFlowMinutesRequest(mk, code, 0)},
            {"flow", BuildMoneyFlowRequest(mk, code)},
            {"abnormal, none", BuildAbnormalEventsRequest({}, kDate)},
            {"abnormal, one", BuildAbnormalEventsRequest(oneCode, kDate)},
            {"abnormal, most", BuildAbnormalEventsRequest(mostCodes, kDate)},
            {"abnormal day", BuildAbnormalDayRequest(20241014)},
        };
    }

    sim::Answer answer(const QByteArray& request)
    {
        // The snapshot's temporary pointer lives until the call is over, and the answer is
        // returned by value.
        return sim::answerMarketData(*engine.snapshot(), archive, request);
    }

    // Members are initialised in this order, and each may use those above it: the clock reads
    // real, the engine takes the universe and the clock. Reordering them would hand out objects
    // not yet built.
    std::shared_ptr<const sim::Universe> universe;
    platform::ManualClock real;
    sim::SimClock clock;
    sim::MarketEngine engine;
    sim::EventArchive archive;
};

// The message cut or padded with zeros to a size, its length field following.
QByteArray resized(QByteArray message, qsizetype size)
{
    message.resize(size, '\0');
    // With the length field corrected, a refusal is due to the size itself and not to a field that
    // disagrees with it. The message must keep at least these four bytes.
    qToLittleEndian<std::uint32_t>(std::uint32_t(size), message.data());
    return message;
}

} // namespace

TEST_F(AnswerTable, EveryBuilderHasTheSizeTheTableExpects)
{
    std::set<std::uint8_t> covered;
    for (const RequestCase& c : builtRequests()) {
        SCOPED_TRACE(c.name);
        // Byte 4 is read next, so a message shorter than its header must stop the test here.
        ASSERT_GE(c.request.size(), qsizetype(kHeaderSize));
        const std::uint8_t type = std::uint8_t(c.request[4]);
        const sim::MarketDataAnswer* entry = sim::findMarketDataAnswer(type);
        ASSERT_NE(entry, nullptr) << "type " << int(type);
        covered.insert(type);
        const std::size_t size = std::size_t(c.request.size());
        // For a list request the table holds the least size, which the empty list has; for the
        // others it is the exact one.
        if (entry->list)
            EXPECT_GE(size, entry->size);
        else
            EXPECT_EQ(size, entry->size);
        EXPECT_TRUE(entry->sizeFits(size));
        EXPECT_TRUE(sim::isMarketDataRequest(type));

        const sim::Answer a = answer(c.request);
        EXPECT_FALSE(a.malformed) << "the simulator refused the client's own request";
        // Each message of the answer carries the request's type and stays within the protocol's
        // limit.
        for (const QByteArray& m : a.messages) {
            ASSERT_GE(m.size(), qsizetype(kHeaderSize));
            EXPECT_EQ(std::uint8_t(m[4]), type);
            EXPECT_LE(std::size_t(m.size()), kMaxMessageSize);
        }
    }
    // A type added to the table without a builder here would go unchecked.
    for (const sim::MarketDataAnswer& entry : sim::marketDataAnswers())
        EXPECT_TRUE(covered.count(entry.type)) << "no builder checked for type " << int(entry.type);
}

TEST_F(AnswerTable, ARequestOneByteShortOrLongIsRefused)
{
    for (const RequestCase& c : builtRequests()) {
        SCOPED_TRACE(c.name);
        // This holds for list requests too: one byte is never a whole item, so the size falls
        // between two valid ones.
        EXPECT_TRUE(answer(resized(c.request, c.request.size() - 1)).malformed) << "one byte short";
        EXPECT_TRUE(answer(resized(c.request, c.request.size() + 1)).malformed) << "one byte long";
    }
    EXPECT_TRUE(answer(resized(BuildQuotesRequest({}), 6)).malformed) << "header only";
    QByteArray unknown = BuildMarketSummaryRequest();
    // Only the type changes, so the size is still one the table knows and the refusal comes from
    // the type.
    unknown[4] = char(MSG_TRADING_DATE); // answered by the session, not here
    EXPECT_TRUE(answer(unknown).malformed);
    EXPECT_FALSE(sim::isMarketDataRequest(MSG_TRADING_DATE));
}
