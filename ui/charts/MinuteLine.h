#pragma once
// The minute line of a trading day built from a detail-quote slot's ticks and snapshot, and the
// symmetric price scale of the minute chart. Pure functions; any thread (the slots themselves
// belong to the user-interface thread).

#include "foundation/ServerTime.h"
#include "platform/Clock.h"
#include "protocol/Records.h"
#include "store/DataAreas.h"

#include <span>
#include <vector>

namespace charts {

// The minute line from minute 0 to the last minute M: M is the minute index of nowHhmmss, raised
// to the last minute that has ticks. Prices carry forward from the snapshot's open; a minute's
// side compares its buy and sell volumes; the average is volume-weighted over the minutes so far
// (the open while there is no volume). Ticks that cannot be placed (an invalid time, a time
// earlier than the tick before, a price that is not finite and positive, a negative volume, an
// amount that is not finite) are left out, so a disordered answer shows its consistent part.
std::vector<store::MinutePoint> BuildMinuteLine(const protocol::SnapshotRecord& snapshot,
                                                std::span<const protocol::TickRecord> ticks, int nowHhmmss);

// Builds the slot's minute line and sets kSlotMinuteLine; nothing unless the snapshot and the
// ticks are present.
void BuildSlotMinuteLine(store::DetailSlot& slot, int nowHhmmss);

// The market's time of day, HHMMSS: the local clock less the server-time offset (equal to the
// local time until a server-time notice arrives). The day's line ends at the market's minute:
// with the local clock, a server whose clock differs (the simulator's market) got a line running
// on to 15:00 in the morning.
int MarketTimeOfDay(const platform::Clock& clock, const foundation::ServerStateSource& market);

// The price pane's range: reference ± 9 steps, the step covering the farthest value (at least
// 0.01, rounded up to whole hundredths); the secondary range in percent of the reference (0 when
// the reference is not a positive number).
struct MinutePriceScale
{
    float vMin = 0;
    float vMax = 1;
    float altMin = 0;
    float altMax = 0;
    float step = 0.01f;
};
// low and high: the series' range (equal to reference when there is nothing to show).
MinutePriceScale SymmetricPriceScale(float reference, float low, float high);

} // namespace charts
