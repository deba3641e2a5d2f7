#pragma once
// The server's clock and the markets' state as the client sees them. The market data store holds
// the values (server-time offset, market summary) and implements ServerStateSource; these
// functions only read them. Any thread.

#include "platform/Clock.h"

#include <cstdint>

namespace foundation {

class ServerStateSource
{
public:
    virtual ~ServerStateSource() = default;
    // Seconds the local clock runs ahead of the server's; 0 until a server-time notice arrives.
    virtual std::int64_t serverTimeOffset() const = 0;
    // marketState of the Shanghai and Shenzhen blocks of the market summary.
    virtual void marketStates(int& shanghai, int& shenzhen) const = 0;
};

std::int64_t ServerNow(const platform::Clock& clock, const ServerStateSource& source);
int ServerTimeOfDay(const platform::Clock& clock, const ServerStateSource& source);
// True from 9:10 to 11:35 and from 12:55 to 15:05 (hours and minutes, both ends included).
bool IsTradingTime(const platform::Clock& clock, const ServerStateSource& source);
// True when both markets' states are each 0, 3 or 6.
bool MarketsClosed(const ServerStateSource& source);

} // namespace foundation
