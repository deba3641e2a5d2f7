// Storing downloaded daily K-lines: the merge that never overwrites a stored day, beside a plain
// insert of the same rows through one reused prepared statement. Both write one transaction per
// security into a fresh Stock.DB on disk, as the history download does.
// Arguments: securities, days per security.

#include "database/StockDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace {

using database::StockDatabase;

constexpr int kFirstCode = 600000;

// One security's history, newest day first.
std::vector<protocol::DailyKLine> history(int days)
{
    std::vector<protocol::DailyKLine> out(std::size_t(days), protocol::DailyKLine{});
    for (int i = 0; i < days; ++i) {
        protocol::DailyKLine& k = out[std::size_t(i)];
        k.date = 20240000 - i;
        k.open = k.high = k.low = k.close = 10.0f + float(i % 97) / 10;
        k.volume = 1000 + i;
        k.amount = float(k.volume) * k.close * 100;
    }
    return out;
}

template <class Store> void run(benchmark::State& state, Store store)
{
    const int securities = int(state.range(0));
    const auto records = history(int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = std::make_unique<StockDatabase>(dir.path());
        state.ResumeTiming();
        store(*db, securities, records);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    const auto rows = std::int64_t(state.iterations()) * securities * std::int64_t(records.size());
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

void BM_StoreDailyKLines(benchmark::State& state)
{
    run(state, [](StockDatabase& db, int securities, const std::vector<protocol::DailyKLine>& records) {
        for (int s = 0; s < securities; ++s) {
            StockDatabase::Batch batch(db);
            db.StoreDailyKLines(0, kFirstCode + s, records);
        }
    });
}

void BM_PlainInsert(benchmark::State& state)
{
    run(state, [](StockDatabase& db, int securities, const std::vector<protocol::DailyKLine>& records) {
        database::Statement insert = db.Prepare(QStringLiteral("INSERT INTO KLINE_SH VALUES(?,?,?)"));
        sqlite3_stmt* s = insert.get();
        for (int code = kFirstCode; code < kFirstCode + securities; ++code) {
            StockDatabase::Batch batch(db);
            for (const protocol::DailyKLine& record : records) {
                sqlite3_reset(s);
                sqlite3_bind_int(s, 1, code);
                sqlite3_bind_int(s, 2, record.date);
                sqlite3_bind_blob(s, 3, &record, int(sizeof record), SQLITE_STATIC);
                sqlite3_step(s);
            }
        }
    });
}

// An incremental download's batches: a week of new days for each of 2,000 securities that hold
// 2,000 days, all in one transaction (the merge alone, without the cost of a commit).
void BM_StoreNewDaysOnFilledTable(benchmark::State& state)
{
    constexpr int kSecurities = 2000;
    const auto stored = history(2000);
    std::vector<protocol::DailyKLine> fresh = history(5);
    for (protocol::DailyKLine& k : fresh)
        k.date += 10; // after the newest stored day
    QTemporaryDir dir;
    StockDatabase db(dir.path());
    {
        StockDatabase::Batch batch(db);
        for (int s = 0; s < kSecurities; ++s)
            db.StoreDailyKLines(0, kFirstCode + s, stored);
    }
    int round = 0;
    for (auto _ : state) {
        for (protocol::DailyKLine& k : fresh)
            k.date += 5 * (round > 0); // new days again in every round
        ++round;
        StockDatabase::Batch batch(db);
        for (int s = 0; s < kSecurities; ++s)
            db.StoreDailyKLines(0, kFirstCode + s, fresh);
    }
    state.counters["per_security_us"] = benchmark::Counter(
        double(kSecurities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreNewDaysOnFilledTable)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tenth of the full size, repeated, then the full size (2,000 securities of 4,000 days) once.
BENCHMARK(BM_StoreDailyKLines)
    ->Args({200, 4000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainInsert)->Args({200, 4000})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreDailyKLines)->Args({2000, 4000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlainInsert)->Args({2000, 4000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
