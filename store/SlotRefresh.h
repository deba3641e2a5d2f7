#pragma once
// The detail-quote slots' traffic with the server and the store: asking for a slot's snapshot
// and ticks, and copying the answers from the store into the slot. User-interface thread (the
// slots are the UI thread's); the store's series are read under their locks, one at a time.

#include "protocol/MessageSender.h"
#include "store/MarketStore.h"

namespace store {

// The slot of an index: -1 stands for the current slot. Null when there is none.
DetailSlot* SlotAt(ClientDataArea& area, int index);

// Sends the snapshot request, then the ticks request for the rest of the current 5000-tick page,
// for the slot's security. Nothing with -1 and no current slot, or for an index above 0 whose
// slot is not in use.
void RequestSlot(MarketStore& store, protocol::MessageSender& sender, int index);

// When the slot is in use: copies its security's snapshot (with the trade date, the day's average
// price and the volume of the slot's last tick) and then its ticks from the store into the slot,
// then has the minute line built when both are present.
void RefreshSlot(MarketStore& store, int index);

} // namespace store
