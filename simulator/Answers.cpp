/*
 * Answers the client's market data requests from a snapshot of the simulated market.
 * answerMarketData looks the request type up in kAnswers, checks the size against that row and
 * calls the row's function, which reads fields at fixed offsets, validates them and builds the
 * messages. The figures come from builders such as quoteOf, pastBars and flowMinutes, which use
 * the snapshot's running totals or replay the day's trades, so different requests on one snapshot
 * get matching figures. Lists that may outgrow a message go through split. Apart from the
 * per-thread cache of daily bars, nothing is kept here between requests.
 */
#include "simulator/Answers.h"

#include "protocol/Requests.h"

#include "simulator/Calendar.h"
#include "simulator/History.h"
#include "simulator/Intraday.h"
#include "simulator/SimRandom.h"
#include "simulator/Wire.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

namespace sim {

using namespace protocol;

namespace {

constexpr std::size_t kRoom = kMaxMessageSize - kHeaderSize; // payload bytes a message can hold

// Prices stay whole cents until they are written to a message, so comparisons with the limits are
// exact; 1234 cents become 12.34.
float yuan(std::int32_t cents)
{
    return float(cents / 100.0);
}

// Splits records into messages: each payload is head(start, n) followed by n records.
template <typename Rec>
std::vector<QByteArray>
split(MessageType type, std::size_t headSize, const std::vector<Rec>& recs,
      const std::function<void(PayloadWriter&, std::size_t start, std::size_t n)>& head,
      std::size_t perMessage = 0)
{
    // headSize must be the number of bytes head really writes. If it were too small, a full
    // message would exceed the room.
    const std::size_t fit = (kRoom - headSize) / sizeof(Rec);
    const std::size_t per = perMessage ? std::min(perMessage, fit) : fit;
    std::vector<QByteArray> out;
    std::size_t start = 0;
    // The body runs at least once, so an empty list still yields one message with a count of 0;
    // callers that want silence must return earlier. With 25 records and 10 per message the starts
    // are 0, 10 and 20 and the counts 10, 10 and 5.
    do {
        const std::size_t n = std::min(per, recs.size() - start);
        PayloadWriter w;
        head(w, start, n);
        if (n > 0)
            w.raw(recs.data() + start, n * sizeof(Rec));
        out.push_back(makeMessage(type, w.bytes()));
        start += n;
    } while (start < recs.size());
    return out;
}

// The five best levels of both sides, best first. A level with price and volume 0 holds no orders.
struct Book
{
    OrderLevel bids[5] = {};
    OrderLevel asks[5] = {};
    std::int64_t bidVolume() const
    {
        std::int64_t v = 0;
        for (const OrderLevel& l : bids)
            v += l.volume;
        return v;
    }
    std::int64_t askVolume() const
    {
        std::int64_t v = 0;
        for (const OrderLevel& l : asks)
            v += l.volume;
        return v;
    }
};

// Five levels a side around the last trade, redrawn every three simulated seconds.
Book bookOf(const MarketSnapshot& snap, int index)
{
    Book book;
    const SecurityProfile& p = snap.universe->at(index);
    const DayTotals& t = snap.totals[std::size_t(index)];
    // No book for an index, before the security's first trade, or from one minute after the close
    // on.
    if (p.index || t.ticks == 0 || snap.seconds >= kCloseSeconds + 60)
        return book;
    const std::int32_t ref = snap.ref(index);
    const std::int32_t up = limitUp(ref);
    const std::int32_t down = limitDown(ref);
    // Keyed by security, day and three-second slot instead of being stored, so every caller with
    // the same snapshot gets the same book. Seconds 34200 to 34202 share slot 11400, and 34203
    // begins the next. The order of the draws below is part of the result: moving one changes the
    // books.
    Rng rng(
        snap.universe->seed(), Stream::OrderBook,
        {p.market, std::uint64_t(p.code()), std::uint64_t(snap.day->day), std::uint64_t(snap.seconds / 3)});
    // The spread is one cent in four cases of five, two cents otherwise.
    const std::int32_t spread = rng.chance(0.8) ? 1 : 2;
    std::int32_t bid1 = t.last;
    std::int32_t ask1 = t.last + spread;
    // The last trade sits on either side with equal chance. With last 1000 and spread 1 the book
    // is 999/1000 here and 1000/1001 otherwise.
    if (rng.chance(0.5)) {
        ask1 = t.last;
        bid1 = t.last - spread;
    }
    // At the upper limit only buyers are left: they queue at the limit price, and ask1 = 0 keeps
    // the ask side empty. The lower limit below is the mirror image.
    if (t.last >= up) {
        bid1 = up;
        ask1 = 0;
    }
    if (t.last <= down) {
        ask1 = down;
        bid1 = 0;
    }
    auto lots = [&](double scale) {
        // Scatters the size around three average trades with a log-normal factor and never returns
        // less than one lot, so a level with a price has a volume.
        return std::int32_t(
            std::max(1.0, std::round(p.avgTradeLots * 3.0 * scale * std::exp(0.8 * rng.normal()))));
    };
    for (int k = 0; k < 5; ++k) {
        const std::int32_t bp = bid1 - k;
        // Levels beyond the day's limits stay empty. With down = 900 and bid1 = 902 the bids are
        // 902, 901 and 900, and the last two levels are 0.
        if (bid1 > 0 && bp >= down) {
            book.bids[k].price = yuan(bp);
            // Forty times the usual size for the queue at the upper limit; the asks do the same at
            // the lower one.
            book.bids[k].volume = lots(bp == up ? 40.0 : 1.0);
        }
        const std::int32_t ap = ask1 + k;
        if (ask1 > 0 && ap <= up) {
            book.asks[k].price = yuan(ap);
            book.asks[k].volume = lots(ap == down ? 40.0 : 1.0);
        }
    }
    return book;
}

float volumeRatioOf(const MarketSnapshot& snap, int index)
{
    const DayTotals& t = snap.totals[std::size_t(index)];
    const SecurityProfile& p = snap.universe->at(index);
    if (t.ticks == 0 || p.baseVolume <= 0)
        return 0;
    // Counts the minute in progress as well, so the divisor is at least 1 from the first trade on.
    const int minutes = std::clamp(barsCompleted(snap.seconds) + 1, 1, kBarsPerDay);
    // Today's volume per minute over the usual volume per minute. With 29 bars complete and 3000
    // lots traded it is 3000 / 30 = 100; against a usual 50 the ratio is 2.0.
    return float(double(t.volume) / minutes / (double(p.baseVolume) / kBarsPerDay));
}

float turnoverOf(const MarketSnapshot& snap, int index)
{
    const SecurityProfile& p = snap.universe->at(index);
    const DayTotals& t = snap.totals[std::size_t(index)];
    // The first 100 turns lots into shares, the second makes a percentage: 50,000 lots are
    // 5,000,000 shares, which is 2.5 for a float of 200,000,000. An unknown float gives 0 instead
    // of a division by zero.
    return p.floatShares > 0 ? float(double(t.volume) * 100.0 / p.floatShares * 100.0) : 0.0f;
}

bool validMarket(std::uint8_t market)
{
    return market == kMarketShanghai || market == kMarketShenzhen;
}

// ---------------------------------------------------------------------------------------------
// Daily bars with a small per-thread cache: the K-line download asks page after page of one
// security. A security's first page needs only its recent bars, so those are computed first and the
// whole history only when a page reaches further back (the walk from the anchor gives the same
// bars either way).

// Past bars computed at most for a security's first page; a first page holds at most
// kDailyPageBars.
constexpr std::size_t kRecentBars = 256;

// Holds one security of one trading day. The weak pointer identifies the day without keeping it
// alive.
struct HistoryCache
{
    std::weak_ptr<const TradingDay> day; // the engine's day the bars were made for
    int index = -1;
    bool whole = false;       // bars reach back to the security's first day
    std::vector<DayBar> bars; // oldest first, up to the day before the trade day
};

// The recent days show what their trades did: taken from the days the engine ran to their close,
// derived from the day's trades otherwise (the same figures, at a fraction of a millisecond each).
void deriveRecentFromTrades(const MarketSnapshot& snap, int index, std::vector<DayBar>& bars)
{
    const ClosedDays& closed = *snap.day->closed;
    // Counts from 1 because today takes one of the kMinuteDays days that minute bars are served
    // for. A past day without volume is skipped but still counted.
    int back = 1;
    for (auto it = bars.rbegin(); it != bars.rend() && back < kMinuteDays; ++it, ++back) {
        if (it->volume <= 0)
            continue;
        if (const auto day = closed.find(it->day); day != closed.end() && day->second[std::size_t(index)]) {
            const ClosedDay& c = *day->second[std::size_t(index)];
            // A day that ran without trades in this security keeps the model's figures; replaying
            // it would add nothing.
            if (c.traded) {
                it->high = c.high;
                it->low = c.low;
                it->amount = c.amount;
            }
            continue;
        }
        const DayPlan plan = planDay(*snap.universe, index, *it);
        DayTotals totals;
        // 86399 is the last second of a day, so the whole day's trades are added up.
        forEachTrade(*snap.universe, plan, 86399, [&](int, const Trade& t) { totals.add(t); });
        if (totals.ticks > 0) {
            // Only high, low and amount are taken from the trades; open, close and volume remain
            // those of the model.
            it->high = totals.high;
            it->low = totals.low;
            it->amount = totals.amount;
        }
    }
}

std::vector<DayBar>::const_iterator endOfDay(const std::vector<DayBar>& bars, int lastDay)
{
    // Points at the first bar after lastDay, so it can serve as an end iterator. It needs the bars
    // in ascending order. For days 10, 11 and 14 and lastDay 12 it points at 14, leaving two bars
    // before it.
    return std::upper_bound(bars.begin(), bars.end(), lastDay,
                            [](int day, const DayBar& b) { return day < b.day; });
}

// The bars before the trade day, oldest first: at least the newest `count` up to and including
// lastDay, or all there are.
const std::vector<DayBar>& pastBars(const MarketSnapshot& snap, int index, int lastDay, std::size_t count)
{
    // The returned reference points into this object, so it holds only until the next call on the
    // same thread, which may refill the cache.
    thread_local HistoryCache cache;
    const int tradeDay = snap.day->day;
    const DailyModel model(*snap.universe, index);
    // Compared as owners: a day gone and another made at its address is not taken for it.
    const bool sameDay = !cache.day.owner_before(snap.day) && !snap.day.owner_before(cache.day);
    if (!sameDay || cache.index != index) {
        cache.day = snap.day;
        cache.index = index;
        // A large count goes straight to the full history, which saves computing the recent bars
        // first and the rest right after.
        if (count > kRecentBars) {
            cache.bars = model.bars(previousTradingDay(tradeDay));
            cache.whole = true;
        } else {
            // The days a first page asks for, and at least those derived from their trades.
            const std::size_t recent = std::max<std::size_t>(count, kMinuteDays);
            cache.bars = model.recentBars(previousTradingDay(tradeDay), int(recent));
            // Fewer bars than asked for means the walk reached the security's first day, so there
            // is nothing older to fetch.
            cache.whole = cache.bars.size() < recent;
        }
        // Must follow every fresh fill, as the model's bars do not yet carry the figures of their
        // trades.
        deriveRecentFromTrades(snap, index, cache.bars);
    }
    // Counts only the cached bars up to lastDay. A page that ends before the oldest cached bar
    // finds 0 of them and brings in the whole history.
    if (!cache.whole && std::size_t(endOfDay(cache.bars, lastDay) - cache.bars.begin()) < count) {
        // Both runs end on the trading day before today, so the cached bars line up with the tail
        // of the full list and can be copied over it.
        std::vector<DayBar> all = model.bars(previousTradingDay(tradeDay));
        // The recent days as already derived from their trades.
        std::copy(cache.bars.begin(), cache.bars.end(), all.end() - std::ptrdiff_t(cache.bars.size()));
        cache.bars = std::move(all);
        cache.whole = true;
    }
    return cache.bars;
}

DailyKLine toWire(const SecurityProfile& p, const DayBar& b)
{
    DailyKLine k{};
    k.date = dateFromDay(b.day);
    k.open = yuan(b.open);
    k.high = yuan(b.high);
    k.low = yuan(b.low);
    k.close = yuan(b.close);
    k.turnover = p.floatShares > 0 ? float(double(b.volume) * 100.0 / p.floatShares * 100.0) : 0.0f;
    // The wire field has 32 bits, so a larger volume is capped instead of wrapping to a negative
    // number.
    k.volume = std::int32_t(std::min<std::int64_t>(b.volume, INT32_MAX));
    k.amount = float(b.amount);
    return k;
}

// ---------------------------------------------------------------------------------------------
// Minute bars.

// The one-minute bars of a day (only those complete at the snapshot's time for today).
std::vector<IntradayKLine> minuteBars(const MarketSnapshot& snap, int index, int day)
{
    std::vector<IntradayKLine> out;
    const bool today = day == snap.day->day;
    DayPlan plan;
    if (today) {
        plan = snap.plan(index);
    } else {
        // A past day is planned again from its modelled bar; today's plan is already in the
        // snapshot.
        const DayBar bar = DailyModel(*snap.universe, index).bar(day);
        plan = planDay(*snap.universe, index, bar);
    }
    // Today stops at the last complete minute, so a bar that has been sent does not change
    // afterwards.
    const int bars = today ? barsCompleted(snap.seconds) : kBarsPerDay;
    std::vector<Trade> trades;
    // Price carried into minutes without trades: the day's open until the first trade, later the
    // close of the last minute that traded.
    std::int32_t previous = plan.bar.open;
    for (int b = 0; b < bars; ++b) {
        barTrades(*snap.universe, plan, b, trades);
        IntradayKLine k{};
        k.date = dateFromDay(day);
        k.time = barStamp(b);
        if (trades.empty()) {
            // A quiet minute becomes a flat bar with no volume. After a close of 10.05 all four
            // prices are 10.05, so the series has no gaps and groupBars can count by position.
            k.open = k.high = k.low = k.close = yuan(previous);
        } else {
            DayTotals t;
            for (const Trade& tr : trades)
                t.add(tr);
            k.open = yuan(t.open);
            k.high = yuan(t.high);
            k.low = yuan(t.low);
            k.close = yuan(t.last);
            k.volume = std::int32_t(t.volume);
            k.amount = float(t.amount);
            previous = t.last;
        }
        out.push_back(k);
    }
    return out;
}

// Groups one-minute bars into bars of `period` minutes (the groups of each half-day end on the
// period's multiples; an incomplete group at the end is left out).
std::vector<IntradayKLine> groupBars(const std::vector<IntradayKLine>& minutes, int period)
{
    if (period == 1)
        return minutes;
    std::vector<IntradayKLine> out;
    // Steps over whole groups only. With 8 minutes and period 5, minutes 0 to 4 form one bar and
    // minutes 5 to 7 wait until the group is full.
    for (std::size_t start = 0; start + std::size_t(period) <= minutes.size(); start += std::size_t(period)) {
        // Date and open stay those of the first minute; the loop below moves close and time on to
        // the last one.
        IntradayKLine k = minutes[start];
        for (std::size_t i = start + 1; i < start + std::size_t(period); ++i) {
            const IntradayKLine& m = minutes[i];
            // Packed fields: compared by value.
            if (m.high > k.high)
                k.high = m.high;
            if (m.low < k.low)
                k.low = m.low;
            k.close = m.close;
            k.volume += m.volume;
            k.amount += m.amount;
            k.time = m.time;
        }
        out.push_back(k);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Money flow.

MoneyFlowRecord flowRecord(std::int64_t cumVolume, double cumAmount, const DayTotals& part)
{
    // The cumulative figures describe the day so far, while the buy and sell figures come from
    // part, which is one minute in flowMinutes and the whole day in answerMoneyFlow.
    MoneyFlowRecord r{};
    r.cumVolume = std::uint32_t(std::min<std::int64_t>(cumVolume, UINT32_MAX));
    r.cumAmount = float(cumAmount);
    r.buyAmount = float(part.mainBuy());
    r.sellAmount = float(part.mainSell());
    for (int c = 0; c < 4; ++c) {
        r.buyBySize[c].volume = std::uint32_t(part.buyVolume[c]);
        r.buyBySize[c].amount = float(part.buyAmount[c]);
        r.sellBySize[c].volume = std::uint32_t(part.sellVolume[c]);
        r.sellBySize[c].amount = float(part.sellAmount[c]);
    }
    return r;
}

// One record per money-flow minute complete at the snapshot's time.
std::vector<MoneyFlowRecord> flowMinutes(const MarketSnapshot& snap, int index)
{
    const int complete = flowMinutesCompleted(snap.seconds);
    std::vector<MoneyFlowRecord> out;
    out.reserve(std::size_t(complete));
    DayTotals day;
    DayTotals minute;
    // The minute now being collected, which is also the number of records written so far.
    int current = 0;
    // Closes the minutes before m, including those without trades. With trades in minutes 0 and 3,
    // the trade in minute 3 writes records 0, 1 and 2; the last two have empty minute figures and
    // repeat the cumulative ones of minute 0. The second condition holds back the minute still in
    // progress.
    auto flushUntil = [&](int m) {
        while (current < m && current < complete) {
            out.push_back(flowRecord(day.volume, day.amount, minute));
            minute = DayTotals{};
            ++current;
        }
    };
    forEachTrade(*snap.universe, snap.plan(index), snap.seconds, [&](int, const Trade& t) {
        // Must run before the trade is added, or the trade would count towards the minute being
        // closed. This relies on the trades arriving in time order.
        flushUntil(minuteIndexOfTime(t.time));
        day.add(t);
        minute.add(t);
    });
    // Adds the minutes after the last trade, up to the last complete one.
    flushUntil(complete);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Rankings.

struct Candidate
{
    int index;
    // One value per ranking list: 0 and 1 the change in percent, 2 and 3 the change over about
    // five minutes, 4 and 5 the order ratio, 6 the day's range, 7 the volume ratio, 8 the amount
    // in units of 10,000 yuan. Paired lists share a value because answerRanking sorts one
    // downwards and the other upwards.
    float values[9];
};

std::vector<Candidate> rankingCandidates(const MarketSnapshot& snap, std::uint8_t market, std::uint8_t bits)
{
    std::vector<Candidate> out;
    const Universe& u = *snap.universe;
    const int done = barsCompleted(snap.seconds);
    for (int i = 0; i < u.size(); ++i) {
        const SecurityProfile& p = u.at(i);
        const DayTotals& t = snap.totals[std::size_t(i)];
        // Takes securities of the wanted market that share at least one kind bit with the request
        // and have traded today.
        if ((market != kAllMarkets && p.market != market) || !(p.base.kindBits & bits) || t.ticks == 0)
            continue;
        const double ref = snap.ref(i);
        const DayPlan& plan = snap.plan(i);
        // The price five minutes before the last complete bar. With 10 bars complete the last is
        // bar 9, so closes[4] is used. With fewer than six bars complete the day's open stands in.
        const double before = done >= 6 ? plan.closes[std::size_t(done - 6)] : plan.bar.open;
        const Book book = bookOf(snap, i);
        const double bidVol = double(book.bidVolume());
        const double askVol = double(book.askVolume());
        Candidate c{i, {}};
        // Against the reference price: 1035 over 1000 gives 3.5.
        c.values[0] = c.values[1] = float((t.last - ref) / ref * 100);
        c.values[2] = c.values[3] = float((t.last - before) / before * 100);
        c.values[4] = c.values[5] =
            bidVol + askVol > 0 ? float((bidVol - askVol) / (bidVol + askVol) * 100) : 0.0f;
        c.values[6] = float((t.high - t.low) / ref * 100);
        c.values[7] = volumeRatioOf(snap, i);
        c.values[8] = float(t.amount / 10000.0);
        out.push_back(c);
    }
    return out;
}

RankWireEntry rankEntry(const MarketSnapshot& snap, const Candidate& c, int list)
{
    const SecurityProfile& p = snap.universe->at(c.index);
    RankWireEntry e{};
    e.market = p.market;
    e.code = p.code();
    // Reference price, last price and the value of the list this entry goes into, so the same
    // security carries a different third figure in each kind of list.
    const float figures[3] = {yuan(snap.ref(c.index)), yuan(snap.totals[std::size_t(c.index)].last),
                              c.values[list]};
    std::memcpy(e.figures, figures, sizeof figures);
    return e;
}

// ---------------------------------------------------------------------------------------------

std::vector<QByteArray> abnormalAnswer(std::int32_t date, const std::vector<AbnormalEvent>& events,
                                       std::size_t first)
{
    // Every piece but the last holds a full piece's worth (the download's sign of "more"); a
    // remainder of zero moves one event into a last, shorter piece.
    const std::size_t full = std::size_t(EventArchive::kFullPiece);
    std::vector<std::size_t> sizes;
    std::size_t left = events.size();
    // Taking 100 as a full piece: 250 events give 100, 100 and 50. 200 events leave the loop as
    // 100 with 100 over, which the step below turns into 101 and 99, so the last piece is short.
    // Exactly 100 events go out as one piece.
    while (left > full) {
        sizes.push_back(full);
        left -= full;
    }
    if (left == full && !sizes.empty()) {
        sizes.back() += 1;
        left -= 1;
    }
    // Also reached with nothing left over from an empty list, so there is at least one piece, if
    // need be with a count of 0.
    sizes.push_back(left);
    std::vector<QByteArray> out;
    std::size_t start = 0;
    for (std::size_t n : sizes) {
        PayloadWriter w;
        // The third field is the position in the day's filtered list: first is what the request
        // skipped and start what earlier pieces carried.
        w.i32(date).i16(std::int16_t(n)).i16(std::int16_t(first + start));
        if (n > 0)
            w.raw(events.data() + start, n * sizeof(AbnormalEvent));
        out.push_back(makeMessage(MSG_ABNORMAL, w.bytes()));
        start += n;
    }
    return out;
}

std::vector<AbnormalEvent> eventsOfDay(const MarketSnapshot& snap, EventArchive& archive, int day)
{
    // Today's events come from the snapshot, earlier days from the archive, and a future day has
    // none. The list is returned by value because answerAbnormal erases from it.
    if (day == snap.day->day)
        return *snap.events;
    if (day > snap.day->day)
        return {};
    return *archive.eventsOf(snap.day->day, day);
}

} // namespace

// =============================================================================================

QuoteBlock quoteOf(const MarketSnapshot& snap, int index)
{
    const SecurityProfile& p = snap.universe->at(index);
    const DayTotals& t = snap.totals[std::size_t(index)];
    QuoteBlock q{};
    q.market = p.market;
    q.code = p.code();
    q.prevClose = yuan(snap.ref(index));
    // Before the first trade the four prices stay 0, except that a suspended security shows its
    // previous close as last.
    if (t.ticks > 0) {
        q.open = yuan(t.open);
        q.high = yuan(t.high);
        q.low = yuan(t.low);
        q.last = yuan(t.last);
    } else if (p.suspended) {
        q.last = q.prevClose;
    }
    const Book book = bookOf(snap, index);
    // 0 when the side is empty, as at a price limit or without a book.
    q.bid = book.bids[0].price;
    q.ask = book.asks[0].price;
    q.curVolume = t.curVolume;
    q.amount = float(t.amount);
    q.volume = std::int32_t(std::min<std::int64_t>(t.volume, INT32_MAX));
    q.outerVolume = std::int32_t(t.outer);
    q.innerVolume = std::int32_t(t.inner);
    q.netInflow = float(t.netInflow());
    q.bigOrderVolume = std::int32_t(t.bigVolume());
    const std::int64_t bids = book.bidVolume();
    const std::int64_t asks = book.askVolume();
    q.orderDiff = std::int32_t(bids - asks);
    // Ranges from -100 to 100: 300 lots bid against 100 offered give 200 / 400 = 50. An empty book
    // gives 0 instead of a division by zero.
    q.orderRatio = bids + asks > 0 ? float(double(bids - asks) / double(bids + asks) * 100.0) : 0.0f;
    q.volumeRatio = volumeRatioOf(snap, index);
    return q;
}

FinanceBlock financeOf(const MarketSnapshot& snap, int index)
{
    const SecurityProfile& p = snap.universe->at(index);
    FinanceBlock f{};
    f.market = p.market;
    f.code = p.code();
    // An index has no balance sheet or share count, so only market and code are filled in and the
    // rest is 0.
    if (p.index)
        return f;
    f.shareholders = p.shareholders;
    // Share counts go out in units of 10,000 shares.
    f.totalShares = float(p.totalShares / 1e4);
    f.floatShares = float(p.floatShares / 1e4);
    f.totalAssets = p.totalAssets;
    f.totalLiabilities = p.totalLiabilities;
    f.netAssets = p.netAssets;
    f.netProfit = p.netProfit;
    f.ttmNetProfit = p.ttmNetProfit;
    return f;
}

SnapshotRecord snapshotOf(const MarketSnapshot& snap, int index)
{
    const SecurityProfile& p = snap.universe->at(index);
    const DayTotals& t = snap.totals[std::size_t(index)];
    const QuoteBlock q = quoteOf(snap, index);
    SnapshotRecord s{};
    s.prevClose = q.prevClose;
    s.last = q.last;
    // Without a trade last may be 0, and the change would come out as -100 percent; both fields
    // stay 0 instead.
    if (t.ticks > 0) {
        s.change = q.last - q.prevClose;
        s.changePercent = s.change / q.prevClose * 100.0f;
    }
    s.open = q.open;
    s.high = q.high;
    s.low = q.low;
    s.turnover = p.index ? 0.0f : turnoverOf(snap, index);
    s.orderDiff = q.orderDiff;
    s.orderRatio = q.orderRatio;
    s.volumeRatio = q.volumeRatio;
    s.volume = q.volume;
    s.amount = q.amount;
    s.outerVolume = q.outerVolume;
    s.innerVolume = q.innerVolume;
    // Built a second time, but from the same seed and snapshot as in quoteOf, so these levels add
    // up to the orderDiff sent above.
    const Book book = bookOf(snap, index);
    std::memcpy(s.bids, book.bids, sizeof s.bids);
    std::memcpy(s.asks, book.asks, sizeof s.asks);
    return s;
}

MarketSummary summaryOf(const MarketSnapshot& snap)
{
    MarketSummary sum{};
    const Universe& u = *snap.universe;
    double volume[2] = {0, 0};
    double amount[2] = {0, 0};
    for (int i = 0; i < u.size(); ++i) {
        const SecurityProfile& p = u.at(i);
        const DayTotals& t = snap.totals[std::size_t(i)];
        // An index is left out of the sums and counts, so its volume is not added on top of the
        // securities' own.
        if (p.index)
            continue;
        // The market code is used directly as an array index here, so it must be 0 or 1.
        MarketSummaryBlock& b = sum.markets[p.market];
        volume[p.market] += double(t.volume);
        amount[p.market] += t.amount;
        // A security that has not traded counts as neither advancing nor declining, and so does
        // one that is back at its reference price.
        if (t.ticks == 0)
            continue;
        if (t.last > snap.ref(i))
            ++b.advancing;
        else if (t.last < snap.ref(i))
            ++b.declining;
    }
    for (std::uint8_t m = 0; m < 2; ++m) {
        MarketSummaryBlock& b = sum.markets[m];
        b.marketState = snap.state();
        const int idx = u.mainIndex(m);
        // Without a main index for the market, both prices stay 0.
        if (idx >= 0) {
            b.prevClose = yuan(snap.ref(idx));
            b.last = yuan(snap.lastOrRef(idx));
        }
        // Volume in 亿 shares (the Shenzhen figure is sent a hundred times larger, as the client
        // divides it), amount in 亿 yuan.
        b.figure20 = float(volume[m] * 100.0 / 1e8 * (m == 1 ? 100.0 : 1.0));
        b.figure24 = float(amount[m] / 1e8);
    }
    return sum;
}

std::vector<TickRecord> ticksOf(const MarketSnapshot& snap, int index)
{
    std::vector<TickRecord> out;
    // The list is in the order the trades are replayed, and a tick's position in it is the start
    // value answerTicks pages by.
    forEachTrade(*snap.universe, snap.plan(index), snap.seconds, [&](int, const Trade& t) {
        TickRecord r{};
        r.time = t.time;
        r.side = t.side;
        r.price = yuan(t.price);
        r.volume = t.volume;
        r.amount = float(t.amount);
        out.push_back(r);
    });
    return out;
}

namespace {

// The newest `count` bars up to and including lastDay (today's as it stands), oldest first.
std::vector<DailyKLine> newestDailyBars(const MarketSnapshot& snap, int index, int lastDay, std::size_t count)
{
    const SecurityProfile& p = snap.universe->at(index);
    const std::vector<DayBar>& past = pastBars(snap, index, lastDay, count);
    const auto end = endOfDay(past, lastDay);
    // Steps back over at most count bars, or to the oldest bar when fewer exist.
    const auto begin = end - std::ptrdiff_t(std::min(count, std::size_t(end - past.begin())));
    std::vector<DailyKLine> out;
    out.reserve(std::size_t(end - begin) + 1);
    for (auto it = begin; it != end; ++it)
        out.push_back(toWire(p, *it));
    const DayTotals& t = snap.totals[std::size_t(index)];
    // Today joins only when the range reaches it and the security has traded; otherwise the last
    // bar is that of an earlier day.
    if (lastDay >= snap.day->day && t.ticks > 0) {
        // The plan's bar supplies the day, but its price figures are for the finished day, so each
        // is replaced by the totals so far.
        DayBar today = snap.plan(index).bar;
        today.open = t.open;
        today.high = t.high;
        today.low = t.low;
        today.close = t.last;
        today.volume = t.volume;
        today.amount = t.amount;
        out.push_back(toWire(p, today));
    }
    // With count = 200 there may be 200 past bars plus today, 201 in all; the oldest one is
    // dropped.
    if (out.size() > count)
        out.erase(out.begin(), out.end() - std::ptrdiff_t(count));
    return out;
}

} // namespace

std::vector<DailyKLine> dailyBarsOf(const MarketSnapshot& snap, int index, int lastDay)
{
    // The largest possible count makes pastBars load the full history, so nothing is cut off.
    return newestDailyBars(snap, index, lastDay, std::numeric_limits<std::size_t>::max());
}

std::uint8_t basePeriodFor(const MarketSnapshot& snap, int index, std::uint8_t period)
{
    // One-minute and five-minute requests are answered in the period asked for.
    if (period != 15 && period != 30 && period != 60)
        return period;
    const SecurityProfile& p = snap.universe->at(index);
    // Some securities get five-minute bars for a longer period. The choice hashes seed, security
    // and period, so it stays the same from one request to the next, and answerIntradayKLines
    // names both periods in its message.
    return (hashKey({snap.universe->seed(), p.market, std::uint64_t(p.code()), period}) & 1) ? 5 : period;
}

// ---------------------------------------------------------------------------------------------
// One function per request type. The table below has checked the request's size, so the
// fields of its layout can be read.

struct AnswerInput
{
    // The members are references to what answerMarketData was given, so an AnswerInput must not
    // outlive that call.
    const MarketSnapshot& snap;
    EventArchive& archive;
    const MessageReader& request;

    // The security a request names; -1 when the market or code is unknown.
    int security(std::uint8_t market, std::int32_t code) const
    {
        return validMarket(market) ? snap.universe->find(market, code) : -1;
    }
};

namespace {

// Marks a request that breaks its layout or limits. It differs from the empty Answer{} many
// functions return for a valid request with nothing to send, such as one for an unknown code.
Answer malformed()
{
    return Answer{true, {}};
}

Answer answerOf(std::vector<QByteArray> messages)
{
    return Answer{false, std::move(messages)};
}

Answer answerOf(QByteArray message)
{
    Answer a;
    a.messages.push_back(std::move(message));
    return a;
}

Answer answerSectors(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const Universe& u = *in.snap.universe;
    const char kind = char(r.u8(6));
    if (kind == kSectorList) {
        // The boards go out in one message with their count in front, while the longer member list
        // below is split.
        PayloadWriter w;
        w.i16(std::int16_t(u.boards().size())).i16(0).u8(std::uint8_t(kind));
        for (const BoardRecord& b : u.boards())
            w.record(b);
        return answerOf(makeMessage(MSG_SECTORS, w.bytes()));
    }
    if (kind == kSectorMembers) {
        return answerOf(split<BoardMember>(
            MSG_SECTORS, 5, u.members(), [&](PayloadWriter& w, std::size_t s, std::size_t n) {
                // 2 + 2 + 1 bytes, the head size of 5 passed to split. The two have to change
                // together.
                w.i16(std::int16_t(n)).i16(std::int16_t(s)).u8(std::uint8_t(kind));
            }));
    }
    return malformed();
}

Answer answerDailyKLines(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const std::uint8_t market = r.u8(6);
    const std::int32_t code = r.i32(7);
    const int wanted = r.i16(11);
    const int lastDay = dayFromDate(r.i32(13));
    // A market, count or date that cannot be valid is an error, whereas an unknown code in a valid
    // market is not.
    if (!validMarket(market) || wanted < 1 || lastDay == kNoDay)
        return malformed();
    const int idx = in.security(market, code);
    // Stays empty for an unknown code, and the answer is still sent with a count of 0; most other
    // requests for a single security get no message in that case.
    std::vector<DailyKLine> bars;
    if (idx >= 0)
        bars = newestDailyBars(in.snap, idx, lastDay, std::size_t(std::min(wanted, int(kDailyPageBars))));
    PayloadWriter w;
    w.u8(market).i32(code).i16(std::int16_t(bars.size()));
    for (const DailyKLine& k : bars)
        w.record(k);
    return answerOf(makeMessage(MSG_DAILY_KLINE, w.bytes()));
}

Answer answerIntradayKLines(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const MarketSnapshot& snap = in.snap;
    const std::uint8_t period = r.u8(6);
    const std::uint8_t market = r.u8(7);
    const std::int32_t code = r.i32(8);
    const int first = dayFromDate(r.i32(12));
    const int last = dayFromDate(r.i32(16));
    // Only these five periods exist, and the first day must not lie after the last.
    if ((period != 1 && period != 5 && period != 15 && period != 30 && period != 60) ||
        !validMarket(market) || first == kNoDay || last == kNoDay || last < first)
        return malformed();
    const int idx = in.security(market, code);
    if (idx < 0)
        return {};
    const std::uint8_t base = basePeriodFor(snap, idx, period);
    // Whole days, newest first, as many as one message holds.
    const std::size_t fit = (kRoom - 9) / sizeof(IntradayKLine);
    std::vector<std::vector<IntradayKLine>> days;
    std::size_t total = 0;
    int day = snap.day->day;
    // Walks back from today over at most kMinuteDays trading days. Days after last are skipped but
    // use up the limit, so an old range can come back empty.
    for (int k = 0; k < kMinuteDays && day >= first; ++k, day = previousTradingDay(day)) {
        if (day > last || day < DailyModel(*snap.universe, idx).firstDay())
            continue;
        std::vector<IntradayKLine> bars = groupBars(minuteBars(snap, idx, day), base);
        // Happens today while the first group of minutes is still incomplete.
        if (bars.empty())
            continue;
        // Stops at the first day that does not fit. Skipping it and taking an older, shorter one
        // would leave a hole in the series.
        if (total + bars.size() > fit)
            break;
        total += bars.size();
        days.push_back(std::move(bars));
    }
    PayloadWriter w;
    // The period of the bars sent comes first, then the one asked for; they differ when
    // basePeriodFor chose five minutes.
    w.u8(base).u8(period).u8(market).i32(code).i16(std::int16_t(total));
    // The days were collected newest first, so walking them backwards puts the bars in time order.
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        for (const IntradayKLine& k : *it)
            w.record(k);
    }
    return answerOf(makeMessage(MSG_INTRADAY_KLINE, w.bytes()));
}

Answer answerSnapshot(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const std::uint8_t market = r.u8(6);
    if (!validMarket(market))
        return malformed();
    const int idx = in.security(market, r.i32(7));
    if (idx < 0)
        return {};
    PayloadWriter w;
    w.u8(market).i32(r.i32(7)).zeros(2).record(snapshotOf(in.snap, idx));
    return answerOf(makeMessage(MSG_SNAPSHOT, w.bytes()));
}

Answer answerTicks(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const std::uint8_t market = r.u8(6);
    const std::int32_t code = r.i32(7);
    const int count = r.i16(11);
    const int start = r.i16(13);
    // start is the number of ticks to skip, so 0 asks for the day from its first trade.
    if (!validMarket(market) || count < 1 || count > kTickPage || start < 0)
        return malformed();
    const int idx = in.security(market, code);
    if (idx < 0)
        return {};
    // The day is replayed up to the snapshot's time for each request; no tick list is kept between
    // pages.
    std::vector<TickRecord> ticks = ticksOf(in.snap, idx);
    if (std::size_t(start) >= ticks.size())
        return {}; // nothing new
    // Example: start 100, count 50 and 130 ticks so far send the 30 ticks 100 to 129.
    ticks.erase(ticks.begin(), ticks.begin() + start);
    if (ticks.size() > std::size_t(count))
        ticks.resize(std::size_t(count));
    return answerOf(
        split<TickRecord>(MSG_TICKS, 9, ticks, [&](PayloadWriter& w, std::size_t s, std::size_t n) {
            // The position sent counts from the start of the day, not of this answer, hence start
            // + s.
            w.u8(market).i32(code).i16(std::int16_t(n)).i16(std::int16_t(start + int(s)));
        }));
}

Answer answerSecurityList(const AnswerInput& in)
{
    const std::uint8_t market = in.request.u8(6);
    if (!validMarket(market))
        return malformed();
    std::vector<SecurityBase> list;
    for (const SecurityProfile& p : in.snap.universe->securities()) {
        if (p.market == market)
            list.push_back(p.base);
    }
    return answerOf(
        split<SecurityBase>(MSG_SECURITY_LIST, 9, list, [&](PayloadWriter& w, std::size_t s, std::size_t n) {
            // Each piece repeats the market's total, followed by its own count and position, so
            // the total is known from the first piece on.
            w.u8(market).i32(std::int32_t(list.size())).i16(std::int16_t(n)).i16(std::int16_t(s));
        }));
}

// The known securities of a quotes or finance request, in the order asked (unknown ones are
// skipped); nullopt when the count does not match the size.
std::optional<std::vector<int>> itemListSecurities(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const int n = r.i16(6);
    // The sign is tested first, because a negative count turned into size_t would become huge. The
    // exact size match then guarantees that the reads in the loop stay inside the request.
    if (n < 0 || r.size() != kItemListRequestHeadSize + sizeof(WatchItem) * std::size_t(n))
        return std::nullopt;
    std::vector<int> found;
    for (int k = 0; k < n; ++k) {
        const WatchItem item =
            r.record<WatchItem>(kItemListRequestHeadSize + sizeof(WatchItem) * std::size_t(k));
        // A skipped item leaves no gap, so the answer can be shorter than the request and blocks
        // are matched by their market and code. An item listed twice is answered twice.
        const int idx = in.security(item.market, item.code);
        if (idx >= 0)
            found.push_back(idx);
    }
    return found;
}

// Blocks of each security asked for, as many a message as fit, each message led by its count.
template <typename Block>
Answer answerBlocks(const AnswerInput& in, MessageType type, Block (*blockOf)(const MarketSnapshot&, int))
{
    const std::optional<std::vector<int>> found = itemListSecurities(in);
    if (!found)
        return malformed();
    // Needed because split would otherwise send one message with a count of 0.
    if (found->empty())
        return {};
    std::vector<Block> blocks;
    for (int idx : *found)
        blocks.push_back(blockOf(in.snap, idx));
    return answerOf(split<Block>(type, 2, blocks, [](PayloadWriter& w, std::size_t, std::size_t count) {
        w.i16(std::int16_t(count));
    }));
}

Answer answerQuotes(const AnswerInput& in)
{
    return answerBlocks<QuoteBlock>(in, MSG_QUOTES, quoteOf);
}

Answer answerFinance(const AnswerInput& in)
{
    return answerBlocks<FinanceBlock>(in, MSG_FINANCE, financeOf);
}

Answer answerExRights(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const std::uint8_t market = r.u8(6);
    const std::int32_t code = r.i32(7);
    const int since = dayFromDate(r.i32(11));
    if (!validMarket(market) || since == kNoDay)
        return malformed();
    const int idx = in.security(market, code);
    if (idx < 0)
        return {};
    std::vector<ExRightsRecord> records;
    for (const ExRights& e : DailyModel(*in.snap.universe, idx).exRights(in.snap.day->day)) {
        // The date asked for is inclusive: an event on that very day is sent.
        if (e.day < since)
            continue;
        ExRightsRecord x{};
        x.date = dateFromDay(e.day);
        x.kind = e.kind;
        x.bonusShares = e.bonusShares;
        x.transferShares = e.transferShares;
        x.dividend = e.dividend;
        x.rightsShares = e.rightsShares;
        x.rightsPrice = e.rightsPrice;
        records.push_back(x);
    }
    // One message: the client replaces its list with each answer.
    const std::size_t fit = (kRoom - 9) / sizeof(ExRightsRecord);
    // Drops from the front, which keeps the last records of the list when they do not all fit.
    if (records.size() > fit)
        records.erase(records.begin(), records.end() - std::ptrdiff_t(fit));
    PayloadWriter w;
    w.u8(market).i32(code).i16(std::int16_t(records.size())).zeros(2);
    for (const ExRightsRecord& x : records)
        w.record(x);
    return answerOf(makeMessage(MSG_EXRIGHTS, w.bytes()));
}

Answer answerMarketSummary(const AnswerInput& in)
{
    PayloadWriter w;
    w.i16(1).record(summaryOf(in.snap));
    return answerOf(makeMessage(MSG_MARKET_SUMMARY, w.bytes()));
}

Answer answerRanking(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const MarketSnapshot& snap = in.snap;
    const char kind = char(r.u8(6));
    const std::uint8_t market = r.u8(8);
    const std::uint8_t bits = r.u8(9);
    if ((kind != kRankingTop && kind != kRankingFull) || (!validMarket(market) && market != kAllMarkets))
        return malformed();
    // Computed once and then shared by all nine lists, as each candidate carries every value.
    std::vector<Candidate> cands = rankingCandidates(snap, market, bits);
    std::vector<RankWireEntry> entries;
    if (kind == kRankingTop) {
        // A count outside 1 to 50 is corrected, not refused: 0 becomes 1 and 200 becomes 50.
        const int count = std::clamp<int>(r.i16(10), 1, 50);
        // The lists follow one another without separators, each exactly count entries long, so
        // with count 10 list 3 starts at entry 30.
        for (int list = 0; list < 9; ++list) {
            // The second list of each of the first three pairs shows the lowest values first.
            const bool ascending = list == 1 || list == 3 || list == 5;
            const std::size_t n = std::min(std::size_t(count), cands.size());
            // Only the first n places are put in order. Each round reshuffles the same vector,
            // which is harmless because the comparison is total and does not depend on the order
            // left by the round before.
            std::partial_sort(cands.begin(), cands.begin() + std::ptrdiff_t(n), cands.end(),
                              [&](const Candidate& x, const Candidate& y) {
                                  if (x.values[list] != y.values[list])
                                      return ascending ? x.values[list] < y.values[list]
                                                       : x.values[list] > y.values[list];
                                  // Equal values are ordered by index, so the same snapshot gives
                                  // the same list each time.
                                  return x.index < y.index;
                              });
            for (std::size_t k = 0; k < std::size_t(count); ++k) {
                // Too few securities: an entry no security resolves keeps the lists aligned.
                entries.push_back(k < n ? rankEntry(snap, cands[k], list) : RankWireEntry{});
            }
        }
        PayloadWriter w;
        w.u8(std::uint8_t(kind)).u8(market).u8(bits).u8(0).i16(std::int16_t(entries.size())).i16(0);
        for (const RankWireEntry& e : entries)
            w.record(e);
        return answerOf(makeMessage(MSG_RANKING, w.bytes()));
    }
    // The full ranking is by change in percent, highest first, and goes out in as many messages as
    // it needs.
    std::stable_sort(cands.begin(), cands.end(), [](const Candidate& x, const Candidate& y) {
        return x.values[0] != y.values[0] ? x.values[0] > y.values[0] : x.index < y.index;
    });
    for (const Candidate& c : cands)
        entries.push_back(rankEntry(snap, c, 0));
    return answerOf(
        split<RankWireEntry>(MSG_RANKING, 8, entries, [&](PayloadWriter& w, std::size_t s, std::size_t n) {
            w.u8(std::uint8_t(kind)).u8(market).u8(bits).u8(0).i16(std::int16_t(n)).i16(std::int16_t(s));
        }));
}

Answer answerMoneyFlowMinutes(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const std::uint8_t market = r.u8(6);
    const std::int32_t code = r.i32(7);
    const int start = r.i16(11);
    const int count = r.i16(13);
    if (!validMarket(market) || start < 0 || count < 1)
        return malformed();
    const int idx = in.security(market, code);
    if (idx < 0)
        return {};
    std::vector<MoneyFlowRecord> minutes = flowMinutes(in.snap, idx);
    // No new complete minute since the client's last page, so nothing is sent.
    if (std::size_t(start) >= minutes.size())
        return {};
    // start is the number of minutes to skip; with start 30 and 35 complete minutes, records 30 to
    // 34 remain.
    minutes.erase(minutes.begin(), minutes.begin() + start);
    if (minutes.size() > std::size_t(count))
        minutes.resize(std::size_t(count));
    return answerOf(split<MoneyFlowRecord>(
        MSG_MONEYFLOW_MINUTES, 9, minutes, [&](PayloadWriter& w, std::size_t s, std::size_t n) {
            w.u8(market).i32(code).i16(std::int16_t(n)).i16(std::int16_t(start + int(s)));
        }));
}

Answer answerMoneyFlow(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    // Market and code sit further into this layout than the offsets 6 and 7 used by most other
    // requests.
    const std::uint8_t market = r.u8(14);
    const std::int32_t code = r.i32(15);
    if (!validMarket(market))
        return malformed();
    const int idx = in.security(market, code);
    if (idx < 0)
        return {};
    const DayTotals& t = in.snap.totals[std::size_t(idx)];
    PayloadWriter w;
    // The day's totals serve both as the cumulative figures and as the part, so the size classes
    // cover the whole day, not a single minute.
    w.i32(0).i16(1).zeros(2).u8(market).i32(code).record(flowRecord(t.volume, t.amount, t));
    return answerOf(makeMessage(MSG_MONEYFLOW_LATEST, w.bytes()));
}

// Two layouts share the type: the events of listed codes (all markets), and a whole day's
// events from an index on (Shanghai, the history download).
Answer answerAbnormal(const AnswerInput& in)
{
    const MessageReader& r = in.request;
    const std::uint8_t scope = r.u8(6);
    const std::int32_t date = r.i32(7);
    const std::int32_t startTime = r.i32(11);
    const int day = dayFromDate(date);
    if (day == kNoDay || !validTime(startTime))
        return malformed();
    std::vector<AbnormalEvent> events = eventsOfDay(in.snap, in.archive, day);
    std::size_t first = 0;
    if (scope == kAllMarkets) {
        const int n = r.i16(15);
        // The number of codes must match the request's size exactly before any of them is read.
        if (n < 0 || r.size() != kAbnormalEventsRequestHeadSize + sizeof(std::int32_t) * std::size_t(n))
            return malformed();
        std::vector<std::int32_t> codes;
        for (int k = 0; k < n; ++k)
            codes.push_back(r.i32(kAbnormalEventsRequestHeadSize + sizeof(std::int32_t) * std::size_t(k)));
        // Sorted because the filter below uses a binary search. Only the code is compared, not the
        // market.
        std::sort(codes.begin(), codes.end());
        std::erase_if(events, [&](const AbnormalEvent& e) {
            const std::int32_t code = e.code; // a packed field: no reference to it
            return e.time < startTime || !std::binary_search(codes.begin(), codes.end(), code);
        });
        // This layout stays silent when nothing matches. The whole-day layout answers even then,
        // with a piece whose count is 0.
        if (events.empty())
            return {};
    } else if (scope == kMarketShanghai && r.size() == kAbnormalDayRequestSize) {
        const int from = r.i16(15);
        if (from < 0)
            return malformed();
        // Filtered before from is applied, so from counts only events at or after startTime. A
        // download in several steps must therefore keep the same startTime.
        std::erase_if(events, [&](const AbnormalEvent& e) { return e.time < startTime; });
        // An index past the end is cut to the list's size, which gives an empty piece and not an
        // error.
        first = std::min<std::size_t>(std::size_t(from), events.size());
        events.erase(events.begin(), events.begin() + std::ptrdiff_t(first));
    } else {
        return malformed();
    }
    return answerOf(abnormalAnswer(date, events, first));
}

// Sizes from the client's request builders, so the two sides cannot disagree on a layout.
constexpr MarketDataAnswer kAnswers[] = {
    {MSG_SECTORS, kSectorsRequestSize, false, answerSectors},
    {MSG_DAILY_KLINE, kDailyKLinesRequestSize, false, answerDailyKLines},
    {MSG_INTRADAY_KLINE, kIntradayKLinesRequestSize, false, answerIntradayKLines},
    {MSG_SNAPSHOT, kSnapshotRequestSize, false, answerSnapshot},
    {MSG_TICKS, kTicksRequestSize, false, answerTicks},
    {MSG_SECURITY_LIST, kSecurityListRequestSize, false, answerSecurityList},
    {MSG_QUOTES, kItemListRequestHeadSize, true, answerQuotes},
    {MSG_FINANCE, kItemListRequestHeadSize, true, answerFinance},
    {MSG_EXRIGHTS, kExRightsRequestSize, false, answerExRights},
    {MSG_MARKET_SUMMARY, kMarketSummaryRequestSize, false, answerMarketSummary},
    {MSG_RANKING, kRankingRequestSize, false, answerRanking},
    {MSG_MONEYFLOW_MINUTES, kMoneyFlowMinutesRequestSize, false, answerMoneyFlowMinutes},
    {MSG_MONEYFLOW_LATEST, kMoneyFlowRequestSize, false, answerMoneyFlow},
    // The shorter of the two layouts of the type; answerAbnormal tells them apart.
    {MSG_ABNORMAL, kAbnormalEventsRequestHeadSize, true, answerAbnormal},
};

} // namespace

std::span<const MarketDataAnswer> marketDataAnswers()
{
    // The table has static storage, so the span stays valid for the life of the program.
    return kAnswers;
}

const MarketDataAnswer* findMarketDataAnswer(std::uint8_t type)
{
    for (const MarketDataAnswer& a : kAnswers) {
        if (a.type == type)
            return &a;
    }
    return nullptr;
}

bool isMarketDataRequest(std::uint8_t type)
{
    return findMarketDataAnswer(type) != nullptr;
}

Answer answerMarketData(const MarketSnapshot& snap, EventArchive& archive, QByteArrayView request)
{
    const MessageReader r(request);
    const MarketDataAnswer* entry = findMarketDataAnswer(r.type());
    // The answer functions read their fixed fields without further checks, so the size has to be
    // tested before the call. A type without a row counts as malformed too.
    if (!entry || !entry->sizeFits(r.size()))
        return malformed();
    return entry->answer(AnswerInput{snap, archive, r});
}

} // namespace sim
