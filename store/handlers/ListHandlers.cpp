// Security list (21), quotes (22), finance (23), sectors (16) and market summary (26).

#include "protocol/MessageTypes.h"
#include "store/handlers/MarketHandlers.h"
#include "store/handlers/PayloadReader.h"

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace store::handlers {

using namespace protocol;

namespace {

// Quotes and finance blocks share their shape: n records, grouped by market, each merged into
// the security of its code when the market has a security list.
template <class Block, class Apply>
void mergeBlocks(const MarketContext& c, QByteArrayView payload, Apply apply)
{
    // Every record lies behind a two-byte count. One check of the whole block array here covers
    // the later BytesAt calls, which do no bounds check of their own.
    const auto n = ReadAt<std::int16_t>(payload, 0);
    if (!n || *n < 1 || !HoldsRecords(payload, 2, *n, sizeof(Block)))
        return;
    // Only record indices are grouped, so each market's lock is taken at most once per answer.
    // Payload order is kept within a market: if a code comes twice, the later block is applied
    // last.
    std::array<std::vector<int>, kMarketCount> byMarket;
    for (int i = 0; i < *n; ++i) {
        // The market is read as the first byte of a block, so both block types must keep it there.
        const std::uint8_t market = *BytesAt(payload, 2 + std::size_t(i) * sizeof(Block));
        if (store::MarketStore::ValidMarket(market))
            byMarket[market].push_back(i);
    }
    for (std::uint8_t market = 0; market < kMarketCount; ++market) {
        if (byMarket[market].empty())
            continue;
        store::SecuritySeries& series = c.store.Securities(market);
        std::lock_guard lock(series);
        if (series.Count() == 0)
            continue; // no security list yet
        for (int i : byMarket[market]) {
            // Copied out because the payload gives no alignment for Block. A code missing from the
            // series is skipped: these answers update securities but never create them.
            Block block;
            std::memcpy(&block, BytesAt(payload, 2 + std::size_t(i) * sizeof(Block)), sizeof block);
            if (SecurityRecord* record = series.Find(block.code))
                apply(*record, block);
        }
    }
}

} // namespace

void HandleSecurityList(const MarketContext& c, QByteArrayView payload)
{
    const auto market = ReadAt<std::uint8_t>(payload, 0);
    // The header takes nine bytes, of which this handler reads the market at 0 and the count at 5
    // and 6.
    const auto n = ReadAt<std::int16_t>(payload, 5);
    if (!market || !n || *n <= 0 || !store::MarketStore::ValidMarket(*market) ||
        !HoldsRecords(payload, 9, *n, sizeof(SecurityBase)))
        return;
    // Built before the lock is taken, so that readers of the series wait only for the insertion
    // and not for the conversion of the whole list.
    std::vector<SecurityRecord> records;
    records.reserve(std::size_t(*n));
    for (int i = 0; i < *n; ++i) {
        SecurityBase base;
        std::memcpy(&base, BytesAt(payload, 9 + std::size_t(i) * sizeof base), sizeof base);
        records.push_back(NewSecurityRecord(base, *market)); // forces the name's last byte to 0
    }
    store::SecuritySeries& series = c.store.Securities(*market);
    std::lock_guard lock(series);
    // Names and kinds are never updated in a running client: present codes are left alone.
    series.InsertMissing(std::span<const SecurityRecord>(records),
                         [](const SecurityRecord& r) { return r.base.code; });
}

void HandleQuotes(const MarketContext& c, QByteArrayView payload)
{
    mergeBlocks<QuoteBlock>(c, payload,
                            [](SecurityRecord& r, const QuoteBlock& q) { ApplyQuoteBlock(r, q); });
}

void HandleFinance(const MarketContext& c, QByteArrayView payload)
{
    mergeBlocks<FinanceBlock>(c, payload,
                              [](SecurityRecord& r, const FinanceBlock& f) { ApplyFinanceBlock(r, f); });
}

void HandleSectors(const MarketContext& c, QByteArrayView payload)
{
    // Both kinds of answer share a five-byte header: count at 0, start at 2, kind at 4. The record
    // size depends on the kind, so the length check has to wait for the branch.
    const auto n = ReadAt<std::int16_t>(payload, 0);
    const auto start = ReadAt<std::int16_t>(payload, 2);
    const auto kind = ReadAt<char>(payload, 4);
    if (!n || !start || !kind)
        return;
    // Boards are written from position 0 and start is ignored. Any kind byte other than 'B' is
    // handled as members below.
    if (*kind == 'B') {
        if (*n < 1 || !HoldsRecords(payload, 5, *n, sizeof(BoardRecord)))
            return;
        store::SectorSeries& series = c.store.Sectors();
        {
            std::lock_guard lock(series);
            series.FillRange(BytesAt(payload, 5), 0, *n - 1, 0, sizeof(BoardRecord), 0, sizeof(BoardRecord));
        }
        // Posted once the inner block has released the series lock, so a target that reads the
        // sectors at once does not wait for this handler.
        c.targets.post(ProtocolTargets::StockListHost, UM_DATA_CHANGED, kDataChangedSectors, 0);
        return;
    }
    if (!HoldsRecords(payload, 5, *n, sizeof(BoardMember)))
        return;
    store::MemberSeries& series = c.store.Members();
    std::int32_t copied = 0;
    {
        // Members arrive in pages placed by start: start 200 with n = 50 covers positions 200 to
        // 249. The host is told only when FillRange reports something copied.
        std::lock_guard lock(series);
        copied = series.FillRange(BytesAt(payload, 5), *start, *start + *n - 1, 0, sizeof(BoardMember), 0,
                                  sizeof(BoardMember));
    }
    if (copied > 0)
        c.targets.post(ProtocolTargets::StockListHost, UM_DATA_CHANGED, kDataChangedSectors, 1);
}

void HandleMarketSummary(const MarketContext& c, QByteArrayView payload)
{
    const auto n = ReadAt<std::int16_t>(payload, 0);
    // One whole MarketSummary must follow the count. The count itself only has to be positive and
    // does not change how much is read.
    const auto summary = ReadAt<MarketSummary>(payload, 2);
    if (!n || *n <= 0 || !summary)
        return;
    // Scaled in a copy before it is published, so readers of the area see only the divided
    // Shenzhen value: 12345 on the wire becomes 123.45. The other markets' figures are stored as
    // received.
    MarketSummary copy = *summary;
    copy.markets[kMarketShenzhen].figure20 /= 100.0f;
    c.store.area().SetSummary(copy);
}

} // namespace store::handlers
