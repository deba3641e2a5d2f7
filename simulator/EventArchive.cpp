/*
 * Derives past abnormal-movement events from the modelled daily bars of the securities that are
 * not indexes, and keeps them by day. eventsOf is the way in: under the lock it rebuilds the
 * archive when the trading day differs from the one last built for, then looks the day up. The
 * random draws are keyed by seed, security and day, so a rebuild gives the same events for the
 * same bars.
 */
#include "simulator/EventArchive.h"

#include "simulator/Calendar.h"
#include "simulator/History.h"
#include "simulator/SimRandom.h"

#include <algorithm>
#include <cmath>

namespace sim {

EventArchive::EventArchive(std::shared_ptr<const Universe> universe) : m_universe(std::move(universe)) {}

// The lock is held through a build, so other callers wait for it. Lists are handed out as shared
// pointers to const data, so one already returned outlives the m_days.clear() of a later rebuild.
// A day not covered gives an empty list, not null.
std::shared_ptr<const std::vector<protocol::AbnormalEvent>> EventArchive::eventsOf(int tradeDay, int day)
{
    std::lock_guard lock(m_lock);
    if (m_builtFor != tradeDay)
        build(tradeDay);
    const auto it = m_days.find(day);
    if (it == m_days.end())
        return std::make_shared<const std::vector<protocol::AbnormalEvent>>();
    return it->second;
}

void EventArchive::build(int tradeDay)
{
    m_days.clear();
    m_builtFor = tradeDay;
    const int lastDay = previousTradingDay(tradeDay);
    // 380 calendar days hold about 271 weekdays, fewer with holidays, so the 270 bars asked for
    // below reach back about this far and the date test drops older ones.
    const int firstDay = tradeDay - 380;
    std::map<int, std::vector<protocol::AbnormalEvent>> days;
    const Universe& u = *m_universe;
    for (int i = 0; i < u.size(); ++i) {
        const SecurityProfile& p = u.at(i);
        if (p.index)
            continue;
        for (const DayBar& b : DailyModel(u, i).recentBars(lastDay, 270)) {
            if (b.day < firstDay || b.volume <= 0)
                continue;
            // emit draws from this generator too, so adding or moving a draw changes the later
            // events of that security and day.
            Rng rng(u.seed(), Stream::HistoryEvents,
                    {p.market, std::uint64_t(p.code()), std::uint64_t(b.day)});
            // The reference price is already adjusted for ex-rights, so the drop from a bonus
            // issue does not count as a fall.
            const double ref = b.ref;
            const double change = (b.close - ref) / ref * 100;
            const double swing = (b.high - b.low) / ref * 100;
            // Volume is in lots of 100 shares: 50,000 lots of 100 million floating shares are 5
            // percent.
            const double turnover = p.floatShares > 0 ? double(b.volume) * 100.0 / p.floatShares * 100.0 : 0;
            const float amountWan = float(b.amount / 10000.0);
            auto emit = [&](std::uint8_t kind, double percent, double amount) {
                protocol::AbnormalEvent e{};
                e.code = p.code();
                const int s = rng.chance(0.5) ? kOpenSeconds + int(rng.below(7200))
                                              : kAfternoonSeconds + int(rng.below(7200));
                e.time = timeOfSeconds(s);
                e.kind = kind;
                e.value9 = float(b.close / 100.0);
                e.turnover = float(turnover);
                e.percent = float(percent);
                e.amount = float(amount);
                days[b.day].push_back(e);
            };
            if (change >= 5)
                emit(11, change, amountWan);
            if (change <= -5)
                emit(10, change, amountWan);
            if (swing >= 7)
                emit(12, swing, amountWan);
            if (turnover >= 6)
                emit(13, change, amountWan);
            // Money-flow events lean the way the day went.
            const double lean = std::clamp(change / 10.0, -1.0, 1.0);
            const double ratio = rng.uniform(12, 25);
            // A day up 5% has a lean of 0.5, which doubles the chance of kind 14 to 0.024 and
            // leaves kind 15 at 0.012.
            if (rng.chance(0.012 * (1 + 2 * std::max(0.0, lean))))
                emit(14, ratio, b.amount * ratio / 100 / 10000);
            if (rng.chance(0.012 * (1 + 2 * std::max(0.0, -lean))))
                emit(15, -ratio, -b.amount * ratio / 100 / 10000);
            if (rng.chance(0.01 * (1 + 2 * std::max(0.0, lean))))
                emit(16, ratio, double(p.baseVolume) * rng.uniform(0.18, 0.4));
            if (rng.chance(0.01 * (1 + 2 * std::max(0.0, -lean))))
                emit(17, -ratio, -double(p.baseVolume) * rng.uniform(0.18, 0.4));
        }
    }
    for (auto& [day, events] : days) {
        // The stable sort keeps events of the same second in universe order, so the list is
        // reproducible.
        std::stable_sort(events.begin(), events.end(),
                         [](const protocol::AbnormalEvent& a, const protocol::AbnormalEvent& b) {
                             return a.time < b.time;
                         });
        if (int(events.size()) == kFullPiece)
            events.pop_back();
        m_days.emplace(day, std::make_shared<const std::vector<protocol::AbnormalEvent>>(std::move(events)));
    }
}

} // namespace sim
