/*
 * Tests how a detail slot gets its data: RequestSlot sends the server a snapshot request and then
 * a tick request for the slot's security, and RefreshSlot copies what the store holds into the
 * slot. The slot's flags record which parts have been filled. Tests put records into the store
 * under the lock of the series or table, then look at the sent bytes or the slot's fields.
 */
#include "StoreTestSupport.h"

#include "protocol/MessageTypes.h"
#include "store/SlotRefresh.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>

#include <mutex>

namespace {

using namespace protocol;
using namespace storetest;
using store::MarketStore;

// Keeps the messages in sending order, so a test can check both their sequence and their bytes.
struct CapturingSender final : MessageSender
{
    std::vector<QByteArray> sent;
    void SendMessageToServer(const QByteArray& message) override { sent.push_back(message); }
};

// Reads through qFromLittleEndian because the fields sit at odd offsets such as 11 and 13, where a
// plain 16-bit load could be misaligned. The caller must keep offset + 2 within the message.
std::int16_t I16(const QByteArray& m, int offset)
{
    return qFromLittleEndian<std::int16_t>(m.constData() + offset);
}

// Stores n ticks at indexes 0 to n - 1. Only the last one carries lastVolume, the others 1, so a
// test can tell which tick was read. FillRange takes an inclusive end index, so n must be at least
// 1.
void FillTicks(MarketStore& s, std::uint8_t market, std::int32_t code, int n, std::int32_t lastVolume = 7)
{
    std::vector<TickRecord> ticks(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        ticks[std::size_t(i)] = TickRecord{93000, 'B', 10, 1000, i + 1 == n ? lastVolume : 1};
    store::TickSeries& series = s.Ticks(market, code);
    std::lock_guard lock(series);
    series.FillRange(ticks.data(), 0, n - 1);
}

TEST(SlotRefresh, RequestAsksForTheRestOfTheTickPage)
{
    struct Case
    {
        int held;
        std::int16_t wanted;
    };
    // A page is 5000 ticks and the request asks for 5000 - held % 5000. With 7500 held that is
    // 5000 - 2500 = 2500; with exactly 5000 held the page is full and a whole new one is wanted.
    for (const Case c : {Case{0, 5000}, Case{4999, 1}, Case{5000, 5000}, Case{7500, 2500}}) {
        MarketStore s;
        s.area().detailSlots[0].Assign(0, 600000);
        if (c.held > 0)
            FillTicks(s, 0, 600000, c.held);
        CapturingSender sender;
        store::RequestSlot(s, sender, 0);
        ASSERT_EQ(sender.sent.size(), 2u);
        EXPECT_EQ(std::uint8_t(sender.sent[0][4]), MSG_SNAPSHOT) << "the snapshot first";
        EXPECT_EQ(std::uint8_t(sender.sent[1][4]), MSG_TICKS);
        // The count wanted is at byte 11, and the index to start from, equal to the number of
        // ticks held, is at byte 13.
        EXPECT_EQ(I16(sender.sent[1], 11), c.wanted) << c.held;
        EXPECT_EQ(I16(sender.sent[1], 13), std::int16_t(c.held));
    }
}

TEST(SlotRefresh, RequestWithoutASlotSendsNothing)
{
    MarketStore s;
    CapturingSender sender;
    store::RequestSlot(s, sender, -1);
    store::RequestSlot(s, sender, 3);
    EXPECT_TRUE(sender.sent.empty());
    s.area().detailSlots[3].Assign(1, 1);
    // Slot -1 stands for the current slot, so the same call that sent nothing above now sends both
    // requests.
    s.area().currentSlot = 3;
    store::RequestSlot(s, sender, -1);
    EXPECT_EQ(sender.sent.size(), 2u);
}

TEST(SlotRefresh, RefreshCopiesSnapshotThenTicks)
{
    MarketStore s;
    s.area().setTradingDate(20240105);
    int built = 0;
    s.area().buildMinuteLine = [&](store::DetailSlot& slot) {
        ++built;
        slot.flags |= store::kSlotMinuteLine;
    };
    store::DetailSlot& slot = s.area().detailSlots[0];
    slot.Assign(0, 600000);

    store::RefreshSlot(s, 0);
    EXPECT_EQ(slot.flags, 0) << "nothing in the store yet";

    SnapshotRecord snap{};
    snap.prevClose = 10;
    snap.last = 10.5f;
    Payload source;
    // The market byte and the four-byte code come before the record, which gives the 1 + 4 = 5
    // passed to Upsert.
    source.u8(0).i32(600000).raw(snap);
    {
        std::lock_guard lock(s.Snapshots(0));
        s.Snapshots(0).Upsert(source.bytes().constData(), 0, sizeof snap, 5);
    }
    store::RefreshSlot(s, 0);
    EXPECT_EQ(slot.flags, store::kSlotSnapshot) << "a slot refreshed before any tick";
    EXPECT_EQ(V(slot.detail.snapshot.last), 10.5f);
    EXPECT_EQ(V(slot.detail.tradingDate), 20240105);
    EXPECT_EQ(V(slot.detail.lastTickVolume), 0);
    // The minute line is built only once the slot has ticks.
    EXPECT_EQ(built, 0);

    FillTicks(s, 0, 600000, 3, 42);
    store::RefreshSlot(s, 0);
    EXPECT_EQ(slot.flags, store::kSlotSnapshot | store::kSlotTicks | store::kSlotMinuteLine);
    EXPECT_EQ(slot.ticks.size(), 3u);
    EXPECT_EQ(V(slot.detail.lastTickVolume), 0) << "the ticks were copied after the snapshot";
    EXPECT_EQ(built, 1);

    // The snapshot step takes the volume from the ticks already in the slot, so the 42 stored
    // before the previous refresh appears only now.
    store::RefreshSlot(s, 0);
    EXPECT_EQ(V(slot.detail.lastTickVolume), 42) << "the volume of the slot's last tick";
    EXPECT_EQ(V(slot.detail.averagePrice), 0.0f);

    slot.Reset();
    store::RefreshSlot(s, 0);
    EXPECT_EQ(slot.flags, 0) << "a slot not in use is left alone";
}

// The quote panel's 均价: the day's amount over its volume in shares; 0 without a volume.
TEST(SlotRefresh, AveragePriceFromTheSnapshot)
{
    // A lot is 100 shares: 1050000 / (1000 * 100) = 10.5. A zero or negative volume, or an amount
    // that is not finite, gives 0.
    const struct
    {
        std::int32_t volume; // lots
        float amount;
        float average;
    } cases[] = {{1000, 1050000.0f, 10.5f},
                 {0, 5000.0f, 0.0f},
                 {-3, 5000.0f, 0.0f},
                 {10, std::numeric_limits<float>::infinity(), 0.0f}};
    for (const auto& c : cases) {
        MarketStore s;
        store::DetailSlot& slot = s.area().detailSlots[0];
        slot.Assign(0, 600000);
        SnapshotRecord snap{};
        snap.volume = c.volume;
        snap.amount = c.amount;
        Payload source;
        source.u8(0).i32(600000).raw(snap);
        {
            std::lock_guard lock(s.Snapshots(0));
            s.Snapshots(0).Upsert(source.bytes().constData(), 0, sizeof snap, 5);
        }
        store::RefreshSlot(s, 0);
        EXPECT_FLOAT_EQ(V(slot.detail.averagePrice), c.average) << c.volume << " " << c.amount;
    }
}

} // namespace
