#pragma once
// The answers to the market-data requests (security lists, quotes, finance, sectors, summary,
// snapshots, ticks, K-lines, ex-rights, money flow, rankings, abnormal movements), built from
// one market snapshot. Long answers are split into messages that keep within the message size
// limit, with start indexes where the answer has them. Pure functions of their inputs: any
// thread.

#include "protocol/Records.h"
#include "simulator/EventArchive.h"
#include "simulator/MarketEngine.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct Answer
{
    bool malformed = false;           // the request does not have its layout: nothing is answered
    std::vector<QByteArray> messages; // complete messages, in sending order (may be empty)
};

struct AnswerInput; // what an answer is built from: the snapshot, the archive, the request

// One market-data request type: the size of its request and the function that answers it.
struct MarketDataAnswer
{
    std::uint8_t type;
    std::size_t size; // the whole request, or with `list` the head its items follow
    bool list;
    Answer (*answer)(const AnswerInput&); // REQUIRES: the request's size fits

    bool sizeFits(std::size_t requestSize) const { return list ? requestSize >= size : requestSize == size; }
};

// Every market-data request type answered here, one entry each.
std::span<const MarketDataAnswer> marketDataAnswers();
// The entry of a type; nullptr for a type that is not a market-data request.
const MarketDataAnswer* findMarketDataAnswer(std::uint8_t type);
// Whether a message type is one of the market-data requests answered here.
bool isMarketDataRequest(std::uint8_t type);

// The answer to one market-data request (a whole message, header included): malformed for an
// unknown type or a size that does not fit the type's entry.
Answer answerMarketData(const MarketSnapshot& snap, EventArchive& archive, QByteArrayView request);

// Building blocks, also used by the tests and the web pages.
protocol::QuoteBlock quoteOf(const MarketSnapshot& snap, int index);
protocol::FinanceBlock financeOf(const MarketSnapshot& snap, int index);
protocol::SnapshotRecord snapshotOf(const MarketSnapshot& snap, int index);
protocol::MarketSummary summaryOf(const MarketSnapshot& snap);
std::vector<protocol::TickRecord> ticksOf(const MarketSnapshot& snap, int index);
// The daily bars up to and including lastDay (today's as it stands), oldest first.
std::vector<protocol::DailyKLine> dailyBarsOf(const MarketSnapshot& snap, int index, int lastDay);

// How many trading days back minute bars reach, today included.
constexpr int kMinuteDays = 5;
// The finer period a request for `period` minutes is served from (the period itself, or 5 for
// some securities' 15-, 30- and 60-minute requests).
std::uint8_t basePeriodFor(const MarketSnapshot& snap, int index, std::uint8_t period);

} // namespace sim
