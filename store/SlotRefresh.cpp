/*
 * Asks the server for a detail slot's data and copies what the store holds into the slot. Both
 * steps resolve their index through SlotAt and stop when the slot or its market is unusable.
 * RequestSlot reads the tick count from the store to tell the server how much is held; RefreshSlot
 * copies the snapshot, then the ticks, and marks each in the slot's flags. Once both flags are
 * set, it has the minute line built.
 */
#include "store/SlotRefresh.h"

#include "protocol/Requests.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace store {

DetailSlot* SlotAt(ClientDataArea& area, int index)
{
    if (index == -1)
        index = area.currentSlot;
    // Checked after the replacement above, so a currentSlot that is itself out of range also gives
    // null.
    if (index < 0 || index >= kDetailSlotCount)
        return nullptr;
    return &area.detailSlots[std::size_t(index)];
}

void RequestSlot(MarketStore& store, protocol::MessageSender& sender, int index)
{
    DetailSlot* slot = SlotAt(store.area(), index);
    // inUse is tested only for indexes above 0; slot 0, and the current slot asked for as -1, pass
    // without it.
    if (!slot || (index > 0 && !slot->inUse) || !MarketStore::ValidMarket(slot->market))
        return;
    protocol::RequestSnapshot(sender, slot->market, slot->code);
    // Copied out so that the lock is released before the request is sent.
    std::int32_t held = 0;
    {
        TickSeries& ticks = store.Ticks(slot->market, slot->code);
        std::lock_guard lock(ticks);
        held = ticks.Count();
    }
    protocol::RequestTicks(sender, slot->market, slot->code, held);
}

void RefreshSlot(MarketStore& store, int index)
{
    ClientDataArea& area = store.area();
    DetailSlot* slot = SlotAt(area, index);
    if (!slot || !slot->inUse || !MarketStore::ValidMarket(slot->market))
        return;

    // Without a snapshot in the store, the detail stays all zero instead of showing earlier
    // values.
    std::memset(&slot->detail, 0, sizeof slot->detail);
    {
        SnapshotSeries& snapshots = store.Snapshots(slot->market);
        std::lock_guard lock(snapshots);
        if (const protocol::SnapshotRecord* snapshot = snapshots.Find(slot->code)) {
            slot->detail.snapshot = *snapshot;
            // The slot's list is still the one from an earlier refresh here; the store's ticks are
            // copied further down.
            if ((slot->flags & kSlotTicks) && !slot->ticks.empty())
                slot->detail.lastTickVolume = slot->ticks.back().volume;
            slot->detail.tradingDate = area.tradingDate();
            // The day's average price a share (volumes are in lots): the quote panel's 均价.
            const float amount = snapshot->amount;
            const std::int32_t volume = snapshot->volume;
            // An amount of 1050000 over 1000 lots gives 1050 a lot and 10.5 a share. A volume of 0
            // gives 0 instead of a division by zero.
            const float average = volume > 0 ? amount / float(volume) / 100.0f : 0.0f;
            slot->detail.averagePrice = std::isfinite(average) ? average : 0.0f;
            slot->flags |= kSlotSnapshot;
        }
    }
    {
        TickSeries& ticks = store.Ticks(slot->market, slot->code);
        std::lock_guard lock(ticks);
        const std::int32_t count = ticks.Count();
        // With no ticks in the store, the slot keeps its present list and deal order.
        if (count > 0) {
            const auto items = ticks.Items().first(std::size_t(count));
            slot->ticks.assign(items.begin(), items.end());
            slot->dealOrder.clear(); // its pointers went with the old list
            slot->flags |= kSlotTicks;
        }
    }
    // Reached with both series locks released. The flags may come from an earlier refresh, so the
    // two parts need not arrive together.
    if ((slot->flags & (kSlotSnapshot | kSlotTicks)) == (kSlotSnapshot | kSlotTicks) && area.buildMinuteLine)
        area.buildMinuteLine(*slot);
}

} // namespace store
