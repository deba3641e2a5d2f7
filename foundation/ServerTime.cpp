/*
 * Takes the stored offset off the local clock to get the server's time, and decides from that time
 * and the two market states whether trading can be going on.
 */
#include "foundation/ServerTime.h"

#include "foundation/Utils.h"

namespace foundation {

std::int64_t ServerNow(const platform::Clock& clock, const ServerStateSource& source)
{
    return clock.now() - source.serverTimeOffset();
}

int ServerTimeOfDay(const platform::Clock& clock, const ServerStateSource& source)
{
    return PackedTime(ServerNow(clock, source));
}

bool IsTradingTime(const platform::Clock& clock, const ServerStateSource& source)
{
    // Dropping the seconds keeps the last minute whole: 11:35:59 packs as 113559 and compares as
    // 1135.
    const int hhmm = ServerTimeOfDay(clock, source) / 100;
    return (hhmm >= 910 && hhmm <= 1135) || (hhmm >= 1255 && hhmm <= 1505);
}

bool MarketsClosed(const ServerStateSource& source)
{
    int sh = 0, sz = 0;
    source.marketStates(sh, sz);
    const auto closed = [](int s) { return s == 0 || s == 3 || s == 6; };
    return closed(sh) && closed(sz);
}

} // namespace foundation
