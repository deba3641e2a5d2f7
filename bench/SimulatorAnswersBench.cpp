// The simulator's daily K-line answers in-process (4500 securities, 8 years of history, the
// trading day a week after the anchor at 14:00): the first page of a security the simulator has
// not answered before (what an incremental history download asks for, one per security) and a
// security's whole history page by page (what a full download asks for). Each iteration takes
// the next security, so no iteration finds the one before it cached. Two markets: one that jumped
// to the day (the recent days' bars are derived from their trades) and one that ran through the
// week to each day's close (they are the engine's own figures).

#include "platform/Clock.h"
#include "protocol/Requests.h"
#include "simulator/Answers.h"
#include "simulator/Calendar.h"
#include "simulator/EventArchive.h"
#include "simulator/MarketEngine.h"
#include "simulator/SimClock.h"
#include "simulator/Universe.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

constexpr std::int32_t kAnchorDate = 20241216;
constexpr std::int32_t kTradingDate = 20241223;

struct Market
{
    std::shared_ptr<const sim::Universe> universe;
    platform::ManualClock real{0};
    sim::SimClock clock;
    sim::MarketEngine engine;
    sim::EventArchive archive;
    int next = 0;

    explicit Market(bool lived)
        : universe(sim::Universe::build(options())),
          clock(real, sim::dayFromDate(lived ? kAnchorDate : kTradingDate),
                lived ? 15 * 3600 + 60 : 14 * 3600, 0),
          engine(universe, clock), archive(universe)
    {
        if (!lived)
            return;
        for (int day = sim::nextTradingDay(sim::dayFromDate(kAnchorDate));
             day <= sim::dayFromDate(kTradingDate); day = sim::nextTradingDay(day)) {
            clock.setDay(day);
            engine.advance();
        }
        clock.set(sim::dayFromDate(kTradingDate), 14 * 3600, 0);
        engine.advance();
    }
    static sim::UniverseOptions options()
    {
        sim::UniverseOptions o;
        o.seed = 1;
        o.securities = 4500;
        o.historyYears = 8;
        o.anchorDay = sim::dayFromDate(kAnchorDate);
        return o;
    }
    const sim::SecurityProfile& nextSecurity()
    {
        for (;;) {
            const sim::SecurityProfile& p = universe->at(next);
            next = (next + 1) % universe->size();
            if (!p.index)
                return p;
        }
    }
    // One page: its count of bars; *oldest the date of its oldest bar.
    int page(const sim::MarketSnapshot& snap, const sim::SecurityProfile& p, std::int32_t newest,
             std::int32_t* oldest)
    {
        const sim::Answer a = sim::answerMarketData(
            snap, archive, protocol::BuildDailyKLinesRequest(p.market, p.code(), newest));
        if (a.messages.empty())
            return 0;
        // The message head, the market byte and the code, the count, the bars oldest first.
        const char* payload = a.messages.front().constData() + protocol::kHeaderSize;
        std::int16_t count = 0;
        std::memcpy(&count, payload + 5, sizeof count);
        if (count > 0)
            std::memcpy(oldest, payload + 7, sizeof *oldest);
        return count;
    }
};

Market& market(bool lived)
{
    static Market jumped(false);
    if (!lived)
        return jumped;
    static Market livedThrough(true);
    return livedThrough;
}

// Arg 0: the market jumped to the day; 1: it ran through the week.
void BM_DailyFirstPage(benchmark::State& state)
{
    Market& m = market(state.range(0) != 0);
    const auto snap = m.engine.snapshot();
    for (auto _ : state) {
        const sim::SecurityProfile& p = m.nextSecurity();
        benchmark::DoNotOptimize(sim::answerMarketData(
            *snap, m.archive, protocol::BuildDailyKLinesRequest(p.market, p.code(), kTradingDate)));
    }
}

void BM_DailyWholeHistory(benchmark::State& state)
{
    Market& m = market(state.range(0) != 0);
    const auto snap = m.engine.snapshot();
    std::int64_t pages = 0;
    for (auto _ : state) {
        const sim::SecurityProfile& p = m.nextSecurity();
        std::int32_t newest = kTradingDate;
        while (m.page(*snap, p, newest, &newest) >= protocol::kDailyPageBars)
            ++pages;
        ++pages;
    }
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_DailyFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DailyWholeHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
