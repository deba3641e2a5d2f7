#pragma once
// One trading day of one security minute by minute: the plan of its 240 minute closes and
// volumes (a bridge from the day's open to its close that follows the market's moves), and the
// trades of each minute drawn to fit the plan. Everything the day shows (quotes, ticks, minute
// bars, money flow) is an aggregate of these trades. Pure computations: any thread.

#include "simulator/Calendar.h"
#include "simulator/History.h"
#include "simulator/Universe.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

struct Trade
{
    std::int32_t time = 0; // HHMMSS
    char side = '-';
    std::int32_t price = 0;  // cents
    std::int32_t volume = 0; // lots
    double amount = 0;       // yuan
};

struct DayPlan
{
    int index = -1; // security
    DayBar bar;     // the day's targets: reference, open, close, volume
    std::array<std::int32_t, kBarsPerDay> closes{};
    std::array<std::int32_t, kBarsPerDay> volumes{};
};

// Order sizes of the money flow: small, medium, large, extra large (by the trade's amount).
int sizeClass(double amountYuan);

// Running totals of a day's trades.
struct DayTotals
{
    std::int32_t open = 0, high = 0, low = 0, last = 0; // cents; 0 before the first trade
    std::int64_t volume = 0;
    double amount = 0;
    std::int64_t outer = 0, inner = 0;
    std::int32_t curVolume = 0;
    std::int32_t ticks = 0;
    std::int32_t lastTime = 0;
    std::int64_t buyVolume[4] = {};
    std::int64_t sellVolume[4] = {};
    double buyAmount[4] = {};
    double sellAmount[4] = {};

    void add(const Trade& t);
    // Main-force (large and extra-large) buying minus selling, yuan.
    double netInflow() const { return buyAmount[2] + buyAmount[3] - sellAmount[2] - sellAmount[3]; }
    double mainBuy() const { return buyAmount[2] + buyAmount[3]; }
    double mainSell() const { return sellAmount[2] + sellAmount[3]; }
    std::int64_t bigVolume() const { return buyVolume[2] + buyVolume[3] + sellVolume[2] + sellVolume[3]; }
    std::int64_t netBigVolume() const { return buyVolume[2] + buyVolume[3] - sellVolume[2] - sellVolume[3]; }
};

// The market's intraday wiggle (log), 241 points from the open to the close, 0 at both ends.
std::array<double, kBarsPerDay + 1> marketBridge(std::uint64_t seed, std::uint8_t market, int day);

DayPlan planDay(const Universe& universe, int securityIndex, const DayBar& bar,
                const std::array<double, kBarsPerDay + 1>& bridge);
DayPlan planDay(const Universe& universe, int securityIndex, const DayBar& bar);

// The trades of minute bar b (0..239), in time order.
void barTrades(const Universe& universe, const DayPlan& plan, int bar, std::vector<Trade>& out);

// Every trade of the day up to and including a time of day (seconds), in order.
template <typename Visit>
void forEachTrade(const Universe& universe, const DayPlan& plan, int untilSeconds, Visit&& visit)
{
    std::vector<Trade> trades;
    const std::int32_t until = timeOfSeconds(std::min(untilSeconds, 86399));
    for (int b = 0; b < kBarsPerDay; ++b) {
        if (barStartSeconds(b) > untilSeconds)
            return;
        barTrades(universe, plan, b, trades);
        for (const Trade& t : trades) {
            if (t.time > until)
                return;
            visit(b, t);
        }
    }
}

} // namespace sim
