/*
 * Generates the daily bars and ex-rights events of a security from the seed, with no stored
 * history. The close on the anchor day is fixed, and walk steps away from it: backward for days up
 * to the anchor, forward for later ones, passing each bar to a visitor. Each day's move combines
 * market, industry and own noise with a pull towards the price level. The public queries run one
 * or both walks and put the results in date order.
 */
#include "simulator/History.h"

#include "simulator/Calendar.h"
#include "simulator/SimRandom.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kMaxMove = 0.0953; // ln 1.1
constexpr double kPull = 0.015;     // how strongly prices drift back towards their level

std::int32_t cents(double v)
{
    // The floor of one cent keeps later logarithms and divisions finite.
    return std::int32_t(std::max(1.0, std::round(v)));
}

} // namespace

double marketReturn(std::uint64_t seed, std::uint8_t market, int day)
{
    // The stream is keyed by day alone, so both markets share n1 and move together. The weights
    // 0.85 and 0.53 have squares summing to about 1, which keeps the spread of the mix equal to
    // that of n1.
    Rng rng(seed, Stream::DailyMarket, {std::uint64_t(day)});
    const double n1 = rng.normal();
    const double n2 = rng.normal();
    const double n = market == 0 ? n1 : 0.85 * n1 + 0.53 * n2;
    return 0.0002 + 0.011 * n;
}

double industryReturn(std::uint64_t seed, int industry, int day)
{
    Rng rng(seed, Stream::DailySector, {std::uint64_t(industry), std::uint64_t(day)});
    return 0.007 * rng.normal();
}

DailyModel::DailyModel(const Universe& universe, int securityIndex)
    : m_universe(universe), m_profile(universe.at(securityIndex))
{
}

int DailyModel::firstDay() const
{
    const int first = std::max(m_profile.listDay, m_universe.historyStartDay());
    return isTradingDay(first) ? first : nextTradingDay(first);
}

DailyModel::YearPlan DailyModel::planYear(int day) const
{
    // The plan depends only on the security and the calendar year, so both walk directions find
    // the same events. The key is drawn first and later seeds the terms of the event, separately
    // from the daily price draws.
    const int year = dateFromDay(day) / 10000;
    YearPlan plan;
    plan.firstDay = dayFromDate(year * 10000 + 101);
    plan.lastDay = dayFromDate(year * 10000 + 1231);
    if (m_profile.index || m_profile.suspended)
        return plan;
    Rng rng(m_universe.seed(), Stream::ExRights,
            {m_profile.market, std::uint64_t(m_profile.code()), std::uint64_t(year)});
    plan.key = rng.next();
    // Drawn from 13 May to 21 July, then moved back if the exchanges are closed that day.
    if (rng.chance(0.8))
        plan.eventDay = tradingDayOnOrBefore(dayFromDate(year * 10000 + 510) + int(rng.below(70)) + 3);
    if (rng.chance(0.2))
        plan.noticeDay = tradingDayOnOrBefore(dayFromDate(year * 10000 + 820) + int(rng.below(40)) + 3);
    return plan;
}

std::optional<ExRights> DailyModel::eventOn(const YearPlan& year, int day, std::int32_t priceCents) const
{
    // No event falls within 250 calendar days of the listing. When both planned days coincide, the
    // event day wins over the notice.
    if ((day != year.eventDay && day != year.noticeDay) || day < m_profile.listDay + 250)
        return std::nullopt;
    ExRights e;
    e.day = day;
    if (day == year.noticeDay && day != year.eventDay) {
        e.kind = 'I';
        e.bonusShares = 10; // announced, not carried out: adjustment ignores it
        return e;
    }
    Rng rng(year.key);
    const double price = priceCents / 100.0;
    const double kind = rng.uniform();
    // The dividend is in yuan per 10 shares: at a price of 10.00 and a draw of 0.2 it is 2.00, or
    // 0.20 a share. About 65% of events keep it alone, 25% add or substitute free shares, and 10%
    // are rights issues without it.
    e.dividend = float(std::round(price * rng.uniform(0.05, 0.35) * 100) / 100);
    if (kind >= 0.65 && kind < 0.9) {
        const float bonus[] = {0, 1, 2, 3, 5};
        const float transfer[] = {2, 3, 5, 10};
        e.bonusShares = bonus[rng.below(5)];
        e.transferShares = rng.chance(0.6) ? transfer[rng.below(4)] : 0;
        if (e.bonusShares == 0 && e.transferShares == 0)
            e.transferShares = 10;
        if (rng.chance(0.5))
            e.dividend = 0;
    } else if (kind >= 0.9) {
        e.rightsShares = float(1 + rng.below(3));
        e.rightsPrice = float(std::round(price * 0.7 * 100) / 100);
        e.dividend = 0;
    }
    return e;
}

// Calls visit(bar, event) until it returns false. A toDay up to the anchor gives bars newest
// first, the anchor included; a later toDay gives bars oldest first, starting after the anchor.
// Callers that need both sides must walk twice.
template <typename Visit> void DailyModel::walk(int toDay, Visit&& visit) const
{
    const std::uint64_t seed = m_universe.seed();
    const SecurityProfile& p = m_profile;
    const int anchor = m_universe.anchorDay();
    const int first = firstDay();
    const double level = std::log(double(p.anchorCents));

    // Fills in the rest of a bar whose close and ref are set. The close must already lie within
    // the limits, because std::clamp needs its lower bound not above its upper one.
    auto shape = [&](DayBar& b, Rng& rng, double r) {
        const bool halted = p.suspended && b.day >= anchor;
        const std::int32_t up = p.index ? INT32_MAX : limitUp(b.ref);
        const std::int32_t down = p.index ? 1 : limitDown(b.ref);
        const double gapVol = p.index ? 0.003 : p.vol * 0.4;
        b.open = std::clamp(cents(b.ref * std::exp(gapVol * rng.normal())), down, up);
        const double wick = p.index ? 0.004 : p.vol * 0.5;
        b.high = std::clamp(cents(std::max(b.open, b.close) * std::exp(std::abs(rng.normal()) * wick)),
                            std::max(b.open, b.close), up);
        b.low = std::clamp(cents(std::min(b.open, b.close) * std::exp(-std::abs(rng.normal()) * wick)), down,
                           std::min(b.open, b.close));
        // Big moves trade more: a 5% move multiplies the volume by 1 + 6 * 0.05 = 1.3.
        const double v = double(p.baseVolume) * std::exp(0.35 * rng.normal()) * (1 + 6 * std::abs(r));
        b.volume = halted ? 0 : std::int64_t(v);
        if (halted)
            b.open = b.high = b.low = b.close = b.ref;
        // Lots of 100 shares at a price in cents: the amount in yuan.
        b.amount =
            double(b.volume) * (p.index ? kIndexSharePriceCents : (b.open + b.high + b.low + b.close) / 4.0);
    };
    auto move = [&](int day, Rng& rng) {
        if (p.suspended && day >= anchor)
            return 0.0;
        if (p.index)
            return marketReturn(seed, p.market, day) + 0.0015 * rng.normal();
        return p.beta * marketReturn(seed, p.market, day) + industryReturn(seed, p.industry, day) +
               p.vol * rng.normal();
    };

    if (toDay <= anchor) {
        // Backward from the anchor's close, newest first.
        std::int32_t close = p.anchorCents;
        double shift = 0; // log of the price level relative to the anchor's, from events crossed
        YearPlan year;
        // Starts at the anchor even when toDay is earlier, since each close follows from the day
        // after it. Days past toDay are computed but not visited.
        for (int day = anchor; day >= first; day = previousTradingDay(day)) {
            if (day < year.firstDay || day > year.lastDay)
                year = planYear(day);
            Rng rng(seed, Stream::DailySecurity, {p.market, std::uint64_t(p.code()), std::uint64_t(day)});
            // Going back in time the pull has a plus sign: a close above the level makes this
            // day's return larger, so the day before is lower. At twice the level it adds 0.015 *
            // ln 2, about 1%.
            double r = move(day, rng) + kPull * (std::log(double(close)) - level - shift);
            r = std::clamp(r, -kMaxMove, kMaxMove);
            DayBar b;
            b.day = day;
            b.close = close;
            b.ref = cents(close / std::exp(r));
            if (!p.index) {
                // Rounding to whole cents can leave the close just outside the limits around ref,
                // so ref is moved by cents until it fits.
                while (close > limitUp(b.ref))
                    ++b.ref;
                while (close < limitDown(b.ref))
                    --b.ref;
            }
            if (p.suspended && day >= anchor)
                b.ref = close;
            shape(b, rng, r);
            const std::optional<ExRights> ev = eventOn(year, day, b.ref);
            b.prevClose = b.ref;
            if (ev && ev->kind != 'I') {
                const double e = (ev->bonusShares + ev->transferShares + ev->rightsShares) / 10.0;
                // Undoes the ex-rights adjustment: with ref 1000 and 5 bonus shares per 10, e is
                // 0.5 and the close before was 1500. The shift then raises the target level for
                // older days by the same factor, so the pull does not fight the step.
                b.prevClose = cents(b.ref * (1 + e) + ev->dividend * 10.0 - ev->rightsPrice * 100.0 * e);
                shift += std::log(double(b.prevClose) / b.ref);
            }
            if (day <= toDay && !visit(b, ev))
                return;
            close = b.prevClose;
        }
        return;
    }
    // Forward from the anchor's close, oldest first (after the anchor itself).
    std::int32_t prev = p.anchorCents;
    double shift = 0;
    YearPlan year;
    for (int day = nextTradingDay(anchor); day <= toDay; day = nextTradingDay(day)) {
        if (day < year.firstDay || day > year.lastDay)
            year = planYear(day);
        Rng rng(seed, Stream::DailySecurity, {p.market, std::uint64_t(p.code()), std::uint64_t(day)});
        DayBar b;
        b.day = day;
        b.prevClose = prev;
        b.ref = prev;
        const std::optional<ExRights> ev = eventOn(year, day, prev);
        if (ev && ev->kind != 'I') {
            const double e = (ev->bonusShares + ev->transferShares + ev->rightsShares) / 10.0;
            // The inverse of the backward formula: a previous close of 1500 with 5 bonus shares
            // per 10 gives a reference of 1000.
            b.ref = cents((prev - ev->dividend * 10.0 + ev->rightsPrice * 100.0 * e) / (1 + e));
            shift += std::log(double(b.ref) / prev);
        }
        // Going forward the pull has a minus sign: a price above the level lowers the day's
        // return.
        double r = move(day, rng) - kPull * (std::log(double(b.ref)) - level - shift);
        r = std::clamp(r, -kMaxMove, kMaxMove);
        b.close = cents(b.ref * std::exp(r));
        if (!p.index)
            b.close = std::clamp(b.close, limitDown(b.ref), limitUp(b.ref));
        shape(b, rng, r);
        if (!visit(b, ev))
            return;
        prev = b.close;
    }
}

std::vector<DayBar> DailyModel::bars(int lastDay) const
{
    std::vector<DayBar> out;
    const int anchor = m_universe.anchorDay();
    // The backward walk delivers newest first and includes the anchor; after the reversal the
    // forward bars can simply be appended without repeating it.
    walk(std::min(lastDay, anchor), [&](const DayBar& b, const std::optional<ExRights>&) {
        out.push_back(b);
        return true;
    });
    std::reverse(out.begin(), out.end());
    if (lastDay > anchor) {
        walk(lastDay, [&](const DayBar& b, const std::optional<ExRights>&) {
            out.push_back(b);
            return true;
        });
    }
    return out;
}

// The day must be a trading day not before firstDay(). Backward, the wanted bar is the first one
// visited and ends the walk; forward, the walk runs up to the day and the last bar visited
// remains.
DayBar DailyModel::bar(int day) const
{
    DayBar found;
    walk(day, [&](const DayBar& b, const std::optional<ExRights>&) {
        found = b;
        return day > m_universe.anchorDay() || b.day != day;
    });
    return found;
}

std::vector<ExRights> DailyModel::exRights(int lastDay) const
{
    std::vector<ExRights> out;
    const int anchor = m_universe.anchorDay();
    walk(std::min(lastDay, anchor), [&](const DayBar&, const std::optional<ExRights>& ev) {
        if (ev)
            out.push_back(*ev);
        return true;
    });
    std::reverse(out.begin(), out.end());
    if (lastDay > anchor) {
        walk(lastDay, [&](const DayBar&, const std::optional<ExRights>& ev) {
            if (ev)
                out.push_back(*ev);
            return true;
        });
    }
    return out;
}

} // namespace sim

namespace sim {

std::vector<DayBar> DailyModel::recentBars(int lastDay, int count) const
{
    std::vector<DayBar> out;
    const int anchor = m_universe.anchorDay();
    if (lastDay > anchor) {
        walk(lastDay, [&](const DayBar& b, const std::optional<ExRights>&) {
            out.push_back(b);
            return true;
        });
        std::reverse(out.begin(), out.end()); // newest first, like the backward walk
    }
    // Older bars are needed only if the days after the anchor do not fill the count. The walk
    // stops once enough are collected or the history ends, so a young security gives fewer.
    if (int(out.size()) < count) {
        walk(std::min(lastDay, anchor), [&](const DayBar& b, const std::optional<ExRights>&) {
            out.push_back(b);
            return int(out.size()) < count;
        });
    }
    // The list is still newest first here, so cutting the tail drops the oldest bars.
    if (int(out.size()) > count)
        out.resize(std::size_t(count));
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace sim
