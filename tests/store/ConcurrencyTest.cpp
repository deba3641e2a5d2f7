// Two writers (as the two dispatch workers) and two readers (as the views) on one store, each
// using the locks as the handlers and views do. Its value is under ThreadSanitizer.

#include "StoreTestSupport.h"

#include "store/handlers/MarketHandlers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace protocol;
using namespace store::handlers;
using namespace storetest;

// Both writers run 200 rounds over the same codes while the readers loop until told to stop, so
// the store is written and read at the same time. The writers send overlapping data, so the final
// counts also show that repeats add nothing.
TEST(StoreConcurrency, TwoWritersAndReadersUnderTheLocks)
{
    store::MarketStore store;
    ProtocolTargets targets; // nothing registered: posts are dropped
    const MarketContext ctx{store, targets};
    constexpr int kCodes = 300;
    std::vector<SecurityBase> bases;
    for (int i = 0; i < kCodes; ++i)
        bases.push_back(Base(600000 + i));
    const QByteArray list = SecurityListPayload(0, bases);
    store.setShownSecurity(SecurityId{0, 600000});
    store.area().setTradingDate(20240105);

    std::atomic<bool> stop{false};
    const auto writer = [&](int seed) {
        for (int round = 0; round < 200; ++round) {
            HandleSecurityList(ctx, list);
            std::vector<QuoteBlock> quotes;
            // The step of 7 shares no factor with 300, so the 50 codes of a batch are distinct.
            // The prices 10.5, 11.5 and 12.5 lie above the 10 before them, which is why the
            // readers can expect a sum of changes that is not negative.
            for (int i = 0; i < 50; ++i)
                quotes.push_back(
                    Quote(0, 600000 + (i * 7 + round + seed) % kCodes, 10, 10.5f + float(i % 3)));
            HandleQuotes(ctx, QuotesPayload(quotes));
            std::vector<RankWireEntry> ranks;
            for (int i = 0; i < 20; ++i)
                ranks.push_back(RankWireEntry{0, 600000 + (i + round) % kCodes, {}});
            HandleRanking(ctx, Payload().u8('C').u8(255).u8(2).zeros(1).i16(20).i16(0).records(ranks));
            TickRecord tick{93000 + round, 'B', 10, 100, 1};
            // The round is the tick's index, so both writers offer the same indexes 0 to 199 and
            // the first to arrive fills each.
            HandleTicks(ctx, Payload().u8(0).i32(600000).i16(1).i16(std::int16_t(round)).raw(tick));
            AbnormalEvent ev{};
            ev.code = 600000 + round % kCodes;
            // Kind 10 or 11 by writer, so a code ends with at most two events, the bound the
            // readers check.
            ev.kind = std::uint8_t(10 + seed);
            HandleAbnormal(ctx, Payload().i32(20240105).i16(1).i16(0).raw(ev));
            std::vector<DailyKLine> days{Day(20240105 - round, 1)};
            HandleDailyKLines(ctx, Payload().u8(0).i32(600000).i16(1).records(days));
        }
    };
    const auto reader = [&] {
        while (!stop.load()) {
            {
                store::SecuritySeries& s = store.Securities(0);
                std::lock_guard lock(s);
                float sum = 0;
                for (std::int32_t i = 0; i < s.Count(); ++i)
                    sum += s.At(i)->change;
                EXPECT_GE(sum, 0.0f);
            }
            {
                store::RankSeries& r = store.Ranking(store::kRankTopKey);
                store::RankSeries copy;
                {
                    // Held just for the copy; the loop after it walks the private copy with no
                    // lock.
                    std::lock_guard lock(r);
                    r.CopyTo(copy);
                }
                for (std::int32_t i = 0; i < copy.Count(); ++i)
                    EXPECT_TRUE(copy.At(i)->resolved == 0 || copy.At(i)->resolved == 1);
            }
            {
                store::TickSeries& t = store.Ticks(0, 600000);
                std::lock_guard lock(t);
                EXPECT_LE(t.Count(), 200);
            }
            // Null until a writer has stored an event for this code, which first happens in round
            // 1.
            if (store::AbnormalSeries* a = store.FindAbnormal(600001)) {
                std::lock_guard lock(*a);
                EXPECT_LE(a->Items().size(), 2u);
            }
            (void)store.Security(0, 600010);
            (void)foundation::MarketsClosed(store);
        }
    };
    std::thread r1(reader), r2(reader);
    std::thread w1(writer, 0), w2(writer, 1);
    w1.join();
    w2.join();
    // Set after both writers are joined, so the readers run beside them to the end; without it
    // they would loop forever and their joins would hang.
    stop.store(true);
    r1.join();
    r2.join();

    std::lock_guard lock(store.Securities(0));
    // The list was handled 400 times, but its records are keyed by code, so the count stays at
    // 300.
    EXPECT_EQ(store.Securities(0).Count(), kCodes);
    std::lock_guard tickLock(store.Ticks(0, 600000));
    EXPECT_EQ(store.Ticks(0, 600000).Count(), 200);
}

} // namespace
