// Snapshot (19), ticks (20), money flow per minute (28) and latest money flow (29).

#include "store/handlers/MarketHandlers.h"
#include "store/handlers/PayloadReader.h"

#include "foundation/RuntimeLog.h"
#include "protocol/Requests.h"

#include <mutex>

namespace store::handlers {

using namespace protocol;

namespace {

// The (market, code) header shared by 19, 20 and 28; nothing when absent or the market is bad.
std::optional<SecurityId> readSecurity(QByteArrayView payload)
{
    const auto market = ReadAt<std::uint8_t>(payload, 0);
    const auto code = ReadAt<std::int32_t>(payload, 1);
    if (!market || !code || !store::MarketStore::ValidMarket(*market))
        return std::nullopt;
    return SecurityId{*market, *code};
}

} // namespace

void HandleSnapshot(const MarketContext& c, QByteArrayView payload)
{
    constexpr std::size_t kRecordOffset = 7;
    const auto id = readSecurity(payload);
    const auto snapshot = ReadAt<SnapshotRecord>(payload, kRecordOffset);
    // A suspended security answers with no previous close: it keeps its older snapshot.
    if (!id || !snapshot || snapshot->prevClose == 0.0f)
        return;
    store::SnapshotSeries& series = c.store.Snapshots(id->market);
    std::lock_guard lock(series);
    series.Upsert(payload.data(), 0, sizeof(SnapshotRecord), kRecordOffset);
}

void HandleTicks(const MarketContext& c, QByteArrayView payload)
{
    const auto id = readSecurity(payload);
    const auto n = ReadAt<std::int16_t>(payload, 5);
    const auto start = ReadAt<std::int16_t>(payload, 7);
    if (!id || !n || !start || *n <= 0 || !HoldsRecords(payload, 9, *n, sizeof(TickRecord)))
        return;
    // Ticks are asked for in pages that end on multiples of kTickPage: an answer reaching past the
    // end of its page (or starting before the list) was not asked for.
    if (*start < 0 || *start % kTickPage + *n > kTickPage) {
        foundation::Log(foundation::LogLevel::Warning,
                        QStringLiteral("refused a tick answer of %1 trades from %2 for %3 %4: larger than "
                                       "its page of %5")
                            .arg(*n)
                            .arg(*start)
                            .arg(id->market)
                            .arg(id->code, 6, 10, QLatin1Char('0'))
                            .arg(kTickPage));
        return;
    }
    store::TickSeries& series = c.store.Ticks(id->market, id->code);
    std::lock_guard lock(series);
    series.FillRange(BytesAt(payload, 9), *start, *start + *n - 1, 0, sizeof(TickRecord), 0,
                     sizeof(TickRecord));
}

void HandleMoneyFlowMinutes(const MarketContext& c, QByteArrayView payload)
{
    const auto id = readSecurity(payload);
    const auto n = ReadAt<std::int16_t>(payload, 5);
    const auto start = ReadAt<std::int16_t>(payload, 7);
    if (!id || !n || !start || *n <= 0 || !HoldsRecords(payload, 9, *n, sizeof(MoneyFlowRecord)))
        return;
    store::MoneyFlowSeries& series = c.store.MoneyFlowMinutes(id->market, id->code);
    std::lock_guard lock(series);
    // A minute keeps the first record received for it.
    series.FillRange(BytesAt(payload, 9), *start, *start + *n - 1, 0, sizeof(MoneyFlowRecord), 0,
                     sizeof(MoneyFlowRecord));
}

void HandleMoneyFlow(const MarketContext& c, QByteArrayView payload)
{
    constexpr std::size_t kHeaderOffset = 8; // market, then the code at +1: Upsert's key
    constexpr std::size_t kRecordOffset = 13;
    const auto n = ReadAt<std::int16_t>(payload, 4);
    const auto market = ReadAt<std::uint8_t>(payload, kHeaderOffset);
    if (!n || *n <= 0 || !market || !store::MarketStore::ValidMarket(*market) ||
        !HoldsRecords(payload, kRecordOffset, 1, sizeof(MoneyFlowRecord)))
        return;
    store::MoneyFlowSeries& series = c.store.MoneyFlows(*market);
    std::lock_guard lock(series);
    series.Upsert(BytesAt(payload, kHeaderOffset), 0, sizeof(MoneyFlowRecord), kRecordOffset - kHeaderOffset);
}

} // namespace store::handlers
