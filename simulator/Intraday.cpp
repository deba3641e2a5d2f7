/*
 * Breaks one daily bar down into a minute plan and then into single trades, which add up to the
 * bar's volume again. planDay() fixes the 240 closes and volumes, barTrades() fills one minute of
 * that plan, and DayTotals::add() sums trades up. The draws are keyed by seed, security, day and
 * minute, so one minute can be drawn alone or again with the same result. Within one generator the
 * order of the draws is part of that result.
 */
#include "simulator/Intraday.h"

#include "simulator/SimRandom.h"

#include <algorithm>
#include <cmath>

namespace sim {

// Each bound belongs to the class above it: 39999 yuan is class 0, 40000 is class 1. The result
// indexes the four-element arrays of DayTotals.
int sizeClass(double amountYuan)
{
    if (amountYuan < 40000)
        return 0;
    if (amountYuan < 200000)
        return 1;
    if (amountYuan < 1000000)
        return 2;
    return 3;
}

// Trades must come in time order, because last, curVolume and lastTime simply keep the newest one.
void DayTotals::add(const Trade& t)
{
    // ticks is 0 only before the first trade; without this step low would stay at 0.
    if (ticks == 0) {
        open = high = low = t.price;
    }
    high = std::max(high, t.price);
    low = std::min(low, t.price);
    last = t.price;
    volume += t.volume;
    const double a = t.amount;
    amount += a;
    curVolume = t.volume;
    lastTime = t.time;
    ++ticks;
    const int c = sizeClass(a);
    // Side '-' counts in volume and amount only, so outer plus inner can be less than volume.
    if (t.side == 'B') {
        outer += t.volume;
        buyVolume[c] += t.volume;
        buyAmount[c] += a;
    } else if (t.side == 'S') {
        inner += t.volume;
        sellVolume[c] += t.volume;
        sellAmount[c] += a;
    }
}

std::array<double, kBarsPerDay + 1> marketBridge(std::uint64_t seed, std::uint8_t market, int day)
{
    Rng rng(seed, Stream::MarketBridge, {market, std::uint64_t(day)});
    std::array<double, kBarsPerDay + 1> w{};
    const double step = 0.0055 / std::sqrt(double(kBarsPerDay));
    for (int k = 1; k <= kBarsPerDay; ++k)
        w[std::size_t(k)] = w[std::size_t(k - 1)] + step * rng.normal();
    const double end = w[kBarsPerDay];
    // Subtracting a growing share of the end value ties both ends to 0: none of it at point 0,
    // half at point 120, all at point 240.
    for (int k = 0; k <= kBarsPerDay; ++k)
        w[std::size_t(k)] -= end * k / kBarsPerDay;
    return w;
}

DayPlan planDay(const Universe& universe, int securityIndex, const DayBar& bar)
{
    const SecurityProfile& p = universe.at(securityIndex);
    return planDay(universe, securityIndex, bar, marketBridge(universe.seed(), p.market, bar.day));
}

DayPlan planDay(const Universe& universe, int securityIndex, const DayBar& bar,
                const std::array<double, kBarsPerDay + 1>& bridge)
{
    const SecurityProfile& p = universe.at(securityIndex);
    DayPlan plan;
    plan.index = securityIndex;
    plan.bar = bar;
    // A day without volume becomes a flat line at its close, and barTrades() then returns nothing
    // for it.
    if (bar.volume <= 0) {
        plan.closes.fill(bar.close);
        plan.volumes.fill(0);
        return plan;
    }
    Rng rng(universe.seed(), Stream::Skeleton, {p.market, std::uint64_t(p.code()), std::uint64_t(bar.day)});
    // A reference of 1005 cents allows 905 to 1106. An index has no limits and is only kept at 1
    // or above.
    const std::int32_t up = p.index ? INT32_MAX : limitUp(bar.ref);
    const std::int32_t down = p.index ? 1 : limitDown(bar.ref);
    const double lo = std::log(double(bar.open));
    const double lc = std::log(double(bar.close));
    const double step = (p.index ? 0.0008 : p.vol * 0.55) / std::sqrt(double(kBarsPerDay));
    double own = 0;
    std::array<double, kBarsPerDay + 1> walk{};
    for (int k = 1; k <= kBarsPerDay; ++k)
        walk[std::size_t(k)] = own += step * rng.normal();
    for (int b = 0; b < kBarsPerDay; ++b) {
        const int k = b + 1;
        const double ownBridge = walk[std::size_t(k)] - own * k / kBarsPerDay;
        // The path runs evenly in logarithms, so open and close must be above 0. From 1000 to 1100
        // the halfway point is 1049 before the two wiggles are added. Point 0 is the open, hence
        // bar b takes point b + 1.
        const double x = lo + (lc - lo) * k / kBarsPerDay + p.beta * bridge[std::size_t(k)] + ownBridge;
        plan.closes[std::size_t(b)] =
            std::clamp(std::int32_t(std::max(1.0, std::round(std::exp(x)))), down, up);
    }
    // Set outright, so that neither rounding nor the clamp can move the day's close.
    plan.closes[kBarsPerDay - 1] = bar.close;

    // Volumes: heavy at the open, lighter towards noon, rising into the close.
    std::array<double, kBarsPerDay> w{};
    double sum = 0;
    for (int b = 0; b < kBarsPerDay; ++b) {
        // The resulting shape is about 3.2 at bar 0, 1.0 in mid-morning, 1.5 at bar 119, 1.6 at
        // bar 120 and 2.3 at bar 239.
        const double morning = b < 120 ? 2.2 * std::exp(-b / 12.0) + 0.5 * std::exp(-(119 - b) / 8.0)
                                       : 0.6 * std::exp(-(b - 120) / 10.0);
        const double shape = 1.0 + morning + 1.3 * std::exp(-(239 - b) / 10.0);
        w[std::size_t(b)] = shape * (1.0 + 0.8 * rng.bell());
        sum += w[std::size_t(b)];
    }
    std::int64_t given = 0;
    for (int b = 0; b < kBarsPerDay; ++b) {
        plan.volumes[std::size_t(b)] = std::int32_t(double(bar.volume) * w[std::size_t(b)] / sum);
        given += plan.volumes[std::size_t(b)];
    }
    // Each share was cut down to whole lots; the first bar takes the remainder, so the minutes add
    // up to the bar's volume.
    plan.volumes[0] += std::int32_t(bar.volume - given);
    return plan;
}

void barTrades(const Universe& universe, const DayPlan& plan, int b, std::vector<Trade>& out)
{
    out.clear();
    const std::int32_t volume = plan.volumes[std::size_t(b)];
    if (volume <= 0)
        return;
    const SecurityProfile& p = universe.at(plan.index);
    Rng rng(universe.seed(), Stream::Trades,
            {p.market, std::uint64_t(p.code()), std::uint64_t(plan.bar.day), std::uint64_t(b)});
    const std::int32_t from = b == 0 ? plan.bar.open : plan.closes[std::size_t(b - 1)];
    const std::int32_t to = plan.closes[std::size_t(b)];
    const std::int32_t up = p.index ? INT32_MAX : limitUp(plan.bar.ref);
    const std::int32_t down = p.index ? 1 : limitDown(plan.bar.ref);
    const bool opening = b == 0;
    const bool closing = b == kBarsPerDay - 1;

    int n = int(std::lround(double(volume) / p.avgTradeLots * rng.uniform(0.6, 1.4)));
    n = std::clamp(n, 1, 25) + (opening ? 1 : 0) + (closing ? 1 : 0);
    // Every trade needs a lot of its own, so a minute of 3 lots has at most 3 trades.
    n = std::min<int>(n, volume);

    // Times: sorted seconds within the minute; the auctions at 9:30:00 and 15:00:00.
    const int start = barStartSeconds(b);
    std::vector<int> seconds(static_cast<std::size_t>(n));
    for (int& s : seconds)
        s = start + int(rng.below(60));
    std::sort(seconds.begin(), seconds.end());
    if (opening)
        seconds.front() = start;
    if (closing)
        seconds.back() = kCloseSeconds;

    // Volumes: a heavy-tailed split of the minute's volume, each trade at least one lot.
    std::vector<double> weights(static_cast<std::size_t>(n));
    double sum = 0;
    for (double& x : weights)
        sum += x = 0.2 + 1.0 / (0.04 + rng.uniform()); // heavy-tailed: a few big orders
    std::vector<std::int32_t> lots(static_cast<std::size_t>(n));
    std::int64_t given = 0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < lots.size(); ++i) {
        // Rounding down leaves lots over, while the floor of one lot can hand out too many; the
        // largest trade absorbs either difference.
        lots[i] = std::max<std::int32_t>(1, std::int32_t(volume * weights[i] / sum));
        given += lots[i];
        if (lots[i] > lots[largest])
            largest = i;
    }
    lots[largest] += std::int32_t(volume - given);
    // Example: 5 lots over weights 12, 12, 1.2, 1.2, 1.2 give 2, 2, 1, 1, 1. The largest drops to
    // 0, is put back to 1, and the other 2 gives up the lot. As n never exceeds the volume, the
    // others can always cover the excess.
    if (lots[largest] < 1) {
        // The floor of one lot each overshot: take the excess back from the others.
        std::int64_t excess = 1 - std::int64_t(lots[largest]);
        lots[largest] = 1;
        for (std::size_t i = 0; i < lots.size() && excess > 0; ++i) {
            const std::int32_t spare = std::int32_t(std::min<std::int64_t>(lots[i] - 1, excess));
            lots[i] -= spare;
            excess -= spare;
        }
    }

    const double jitter = std::max(1.0, from * (p.index ? 0.0002 : p.vol * 0.06));
    std::int32_t previous = from;
    char lastSide = rng.chance(0.5) ? 'B' : 'S';
    out.reserve(std::size_t(n));
    for (int k = 0; k < n; ++k) {
        Trade t;
        t.time = timeOfSeconds(seconds[std::size_t(k)]);
        t.volume = lots[std::size_t(k)];
        if (opening && k == 0) {
            t.price = plan.bar.open;
        } else if (k == n - 1) {
            t.price = to;
        } else {
            // From 1000 to 1010 in five trades, the second aims at 1004 before the noise, which
            // scales with jitter and may reverse the direction for a while.
            const double target = from + double(to - from) * (k + 1) / n + 2.4 * jitter * rng.bell();
            t.price = std::clamp(std::int32_t(std::lround(target)), down, up);
        }
        if ((opening && k == 0) || (closing && k == n - 1)) {
            t.side = '-';
        } else if (t.price > previous) {
            t.side = 'B';
        } else if (t.price < previous) {
            t.side = 'S';
        } else {
            // An unchanged price is '-' in 5% of cases, repeats the last side in 57% and switches
            // it in 38%.
            t.side = rng.chance(0.05) ? '-' : rng.chance(0.6) ? lastSide : (lastSide == 'B' ? 'S' : 'B');
        }
        // Lots of 100 shares at a price in cents make yuan; an index's "trades" are its market's,
        // at the market's typical share price.
        t.amount = p.index ? double(t.volume) * kIndexSharePriceCents : double(t.price) * t.volume;
        if (t.side != '-')
            lastSide = t.side;
        previous = t.price;
        out.push_back(t);
    }
}

} // namespace sim
