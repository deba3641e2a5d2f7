// The store's hot paths: FillRange of a tick page and of daily pages into a long series, Upsert
// of a full market's quote blocks, and a full-market quote refresh through the answer handler
// (payload to store, as a dispatch worker runs it).

#include "protocol/MessageTypes.h"
#include "protocol/Records.h"
#include "protocol/Requests.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstring>
#include <mutex>
#include <vector>

using namespace protocol;
using namespace store::handlers;

namespace {

constexpr int kSecurities = 5000;
constexpr std::size_t kQuotesPerMessage = (kMaxMessageSize - kHeaderSize - 2) / sizeof(QuoteBlock);

QuoteBlock quoteOf(int i)
{
    QuoteBlock q{};
    q.market = 0;
    q.code = 600000 + i;
    q.prevClose = 10.0f + float(i % 50);
    q.last = q.prevClose * 1.01f;
    q.volume = 1000 + i;
    q.amount = float(q.volume) * q.last * 100;
    q.netInflow = q.amount / 10;
    q.bigOrderVolume = q.volume / 3;
    return q;
}

// A store whose Shanghai table holds kSecurities securities.
void loadSecurities(store::MarketStore& s)
{
    std::vector<SecurityRecord> records;
    for (int i = 0; i < kSecurities; ++i) {
        SecurityBase b{};
        b.code = 600000 + i;
        b.kindBits = kKindAShare;
        records.push_back(NewSecurityRecord(b, 0));
    }
    store::SecuritySeries& series = s.Securities(0);
    std::lock_guard lock(series);
    series.InsertMissing(std::span<const SecurityRecord>(records),
                         [](const SecurityRecord& r) { return r.base.code; });
}

void BM_FillRangeTickPage(benchmark::State& state)
{
    std::vector<TickRecord> ticks(protocol::kTickPage);
    for (std::size_t i = 0; i < ticks.size(); ++i)
        ticks[i] = TickRecord{93000 + int(i), 'B', 10, 1000, 1};
    for (auto _ : state) {
        store::TickSeries series;
        std::lock_guard lock(series);
        benchmark::DoNotOptimize(series.FillRange(ticks.data(), 0, std::int32_t(ticks.size()) - 1));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(ticks.size()));
}
BENCHMARK(BM_FillRangeTickPage);

// Daily pages of 201 bars appended one after another, each overlapping the last by one bar, up
// to state.range(0) bars of history.
void BM_FillRangeDailyPages(benchmark::State& state)
{
    const int total = int(state.range(0));
    std::vector<DailyKLine> page(201);
    for (auto _ : state) {
        store::DailySeries series;
        std::lock_guard lock(series);
        for (int position = 0; position + 200 < total; position += 200) {
            for (int i = 0; i < 201; ++i)
                page[std::size_t(i)].date = 30000000 - position - i;
            benchmark::DoNotOptimize(series.FillRange(page.data(), position, position + 200));
        }
    }
    state.SetItemsProcessed(state.iterations() * (total / 200));
    state.SetLabel("items = pages");
}
BENCHMARK(BM_FillRangeDailyPages)->Arg(2000)->Arg(5000)->Arg(20000);

void BM_UpsertQuotes(benchmark::State& state)
{
    store::MarketStore s;
    loadSecurities(s);
    std::vector<QuoteBlock> quotes;
    for (int i = 0; i < kSecurities; ++i)
        quotes.push_back(quoteOf((i * 7919) % kSecurities)); // not in key order
    store::SecuritySeries& series = s.Securities(0);
    for (auto _ : state) {
        std::lock_guard lock(series);
        for (const QuoteBlock& q : quotes)
            series.Upsert(&q, offsetof(SecurityRecord, quote), sizeof q, 0);
    }
    state.SetItemsProcessed(state.iterations() * kSecurities);
}
BENCHMARK(BM_UpsertQuotes);

// The type-22 answers of the whole market, as the server splits them, decoded into the store.
void BM_QuoteRefreshThroughHandler(benchmark::State& state)
{
    store::MarketStore s;
    loadSecurities(s);
    ProtocolTargets targets;
    const MarketContext ctx{s, targets};
    std::vector<QByteArray> payloads;
    for (int first = 0; first < kSecurities; first += int(kQuotesPerMessage)) {
        const int n = std::min(int(kQuotesPerMessage), kSecurities - first);
        QByteArray p;
        const std::int16_t count = std::int16_t(n);
        p.append(reinterpret_cast<const char*>(&count), 2);
        for (int i = 0; i < n; ++i) {
            const QuoteBlock q = quoteOf(first + i);
            p.append(reinterpret_cast<const char*>(&q), sizeof q);
        }
        payloads.push_back(p);
    }
    for (auto _ : state)
        for (const QByteArray& p : payloads)
            HandleQuotes(ctx, p);
    state.SetItemsProcessed(state.iterations() * kSecurities);
    state.counters["messages"] = double(payloads.size());
}
BENCHMARK(BM_QuoteRefreshThroughHandler);

// The security list of a full market arriving in the server's messages, into an empty table.
void BM_SecurityListThroughHandler(benchmark::State& state)
{
    constexpr std::size_t kPerMessage = (kMaxMessageSize - kHeaderSize - 9) / sizeof(SecurityBase);
    std::vector<QByteArray> payloads;
    for (int first = 0; first < kSecurities; first += int(kPerMessage)) {
        const int n = std::min(int(kPerMessage), kSecurities - first);
        QByteArray p(9, '\0');
        const std::int16_t count = std::int16_t(n);
        std::memcpy(p.data() + 5, &count, 2);
        for (int i = 0; i < n; ++i) {
            SecurityBase b{};
            b.code = 600000 + (first + i) * 7919 % kSecurities; // not in key order
            p.append(reinterpret_cast<const char*>(&b), sizeof b);
        }
        payloads.push_back(p);
    }
    ProtocolTargets targets;
    for (auto _ : state) {
        store::MarketStore s;
        const MarketContext ctx{s, targets};
        for (const QByteArray& p : payloads)
            HandleSecurityList(ctx, p);
    }
    state.SetItemsProcessed(state.iterations() * kSecurities);
}
BENCHMARK(BM_SecurityListThroughHandler);

} // namespace

BENCHMARK_MAIN();
