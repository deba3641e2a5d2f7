// Price alerts: one check of every alert against a full market of quotes, as at each quote
// refresh. Goal: 1,000 alerts under 0.1 ms.

#include "store/MarketStore.h"
#include "store/PriceAlertBook.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kSecuritiesPerMarket = 2500; // both markets: a full market of 5,000

void fillMarket(store::MarketStore& market)
{
    for (std::uint8_t m = 0; m < 2; ++m) {
        std::vector<protocol::SecurityRecord> records(kSecuritiesPerMarket);
        for (int i = 0; i < kSecuritiesPerMarket; ++i) {
            protocol::SecurityRecord& r = records[std::size_t(i)];
            r.market = m;
            r.base.code = (m == 0 ? 600000 : 1) + i;
            r.quote.last = 10;
            r.changePercent = 1;
        }
        store::SecuritySeries& series = market.Securities(m);
        std::lock_guard lock(series);
        series.InsertMissing(std::span<const protocol::SecurityRecord>(records),
                             [](const protocol::SecurityRecord& x) { return x.base.code; });
    }
}

// Alerts spread over the market that never fire, so each iteration checks all of them.
void BM_PriceAlertCheck(benchmark::State& state)
{
    store::MarketStore market;
    fillMarket(market);
    store::CPriceAlertBook book(nullptr);
    std::mt19937 random(7);
    for (int i = 0; i < state.range(0); ++i) {
        const std::uint8_t m = std::uint8_t(random() % 2);
        database::PriceAlert a;
        a.market = m;
        a.code = (m == 0 ? 600000 : 1) + int(random() % kSecuritiesPerMarket);
        a.kind = database::AlertKind(random() % 3);
        a.threshold = a.kind == database::AlertKind::Below ? 5 : 20;
        book.Add(a);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(book.Check(market, 0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PriceAlertCheck)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
