/*
 * Keeps one cursor per security and feeds it the day's trades up to the clock's time, then checks
 * the event thresholds and publishes a snapshot. advance() drives it all: startDay() when the day
 * changes or time runs backwards, then moveCursor() and watch() for each security. Whatever a
 * snapshot points to is replaced, not edited, because readers may still hold it. The lock covers
 * just the snapshot pointer; the rest belongs to the engine's thread.
 */
#include "simulator/MarketEngine.h"

#include "simulator/Calendar.h"
#include "simulator/History.h"

#include <algorithm>
#include <cmath>

namespace sim {

MarketState MarketSnapshot::state() const
{
    // Must come first: on a day without trading seconds is 86399, which would read as after the
    // close.
    if (!isTradingDay(now.day))
        return kStateClosed;
    if (seconds < kOpenSeconds)
        return kStateClosed;
    if (seconds >= kCloseSeconds)
        return kStateAfterClose;
    if (seconds >= kNoonSeconds && seconds < kAfternoonSeconds)
        return kStateNoon;
    return kStateTrading;
}

std::int32_t MarketSnapshot::lastOrRef(int index) const
{
    const DayTotals& t = totals[std::size_t(index)];
    return t.ticks > 0 ? t.last : ref(index);
}

// The clock is held by reference and must outlive the engine. Advancing here means snapshot() has
// something to return from the start.
MarketEngine::MarketEngine(std::shared_ptr<const Universe> universe, SimClock& clock)
    : m_universe(std::move(universe)), m_clock(clock)
{
    advance();
}

std::shared_ptr<const MarketSnapshot> MarketEngine::snapshot() const
{
    std::lock_guard lock(m_publishLock);
    return m_snapshot;
}

std::shared_ptr<const ClosedDays> MarketEngine::closeDay(int day) const
{
    // More than the recent days whose daily bars are derived from their trades.
    constexpr std::size_t kKept = 8;
    // Works on a copy, since earlier snapshots share the old map.
    auto closed = std::make_shared<ClosedDays>(m_day ? *m_day->closed : ClosedDays{});
    if (m_day && m_day->day != day) {
        std::vector<std::optional<ClosedDay>> days(m_cursors.size());
        bool any = false;
        for (std::size_t i = 0; i < m_cursors.size(); ++i) {
            const Cursor& c = m_cursors[i];
            if (c.bar < kBarsPerDay)
                continue; // not run to the close: its trades are derived again when asked for
            days[i] = ClosedDay{c.totals.high, c.totals.low, c.totals.amount, c.totals.ticks > 0};
            any = true;
        }
        if (any)
            (*closed)[m_day->day] = std::move(days);
    }
    // The map is sorted by day, so the earliest day goes first, even if it was added last after
    // the clock was set back.
    while (closed->size() > kKept)
        closed->erase(closed->begin());
    return closed;
}

void MarketEngine::startDay(int day)
{
    auto td = std::make_shared<TradingDay>();
    td->day = day;
    td->date = dateFromDay(day);
    // Needs the old m_day and m_cursors, so it has to run before both are replaced below.
    td->closed = closeDay(day);
    const auto bridge0 = marketBridge(m_universe->seed(), 0, day);
    const auto bridge1 = marketBridge(m_universe->seed(), 1, day);
    td->plans.reserve(std::size_t(m_universe->size()));
    for (int i = 0; i < m_universe->size(); ++i) {
        const DayBar bar = DailyModel(*m_universe, i).bar(day);
        td->plans.push_back(planDay(*m_universe, i, bar, m_universe->at(i).market == 0 ? bridge0 : bridge1));
    }
    m_day = std::move(td);
    m_cursors.assign(std::size_t(m_universe->size()), Cursor{});
    m_seconds = -1;
    // A new list instead of clearing the old one, which published snapshots still share.
    m_events = std::make_shared<std::vector<protocol::AbnormalEvent>>();
}

// Resumes where the last call stopped, so the totals do not depend on how often advance() runs. It
// can only go forward; for an earlier time the cursor must be reset.
void MarketEngine::moveCursor(int index, Cursor& c, int seconds)
{
    const DayPlan& plan = m_day->plans[std::size_t(index)];
    const std::int32_t until = timeOfSeconds(std::min(seconds, 86399));
    while (c.bar < kBarsPerDay) {
        if (barStartSeconds(c.bar) > seconds)
            return;
        if (!c.loaded) {
            barTrades(*m_universe, plan, c.bar, c.trades);
            c.next = 0;
            c.loaded = true;
        }
        while (c.next < c.trades.size() && c.trades[c.next].time <= until)
            c.totals.add(c.trades[c.next++]);
        // The minute is only partly used: keep its trades and position for the next call.
        if (c.next < c.trades.size())
            return;
        ++c.bar;
        c.loaded = false;
    }
}

// Looks at the totals once per advance(), so a price move that comes and goes between two calls
// raises no event.
void MarketEngine::watch(int index, Cursor& c, std::vector<protocol::AbnormalEvent>& fresh) const
{
    const SecurityProfile& p = m_universe->at(index);
    const DayTotals& t = c.totals;
    if (p.index || t.ticks == 0)
        return;
    const double ref = m_day->plans[std::size_t(index)].bar.ref;
    const double change = (t.last - ref) / ref * 100.0;
    const double swing = (t.high - t.low) / ref * 100.0;
    // Lots are turned into shares first: 35000 lots of 50 million floating shares are 7 percent.
    const double turnover = p.floatShares > 0 ? double(t.volume) * 100.0 / p.floatShares * 100.0 : 0;
    const double ratio = t.amount > 0 ? t.netInflow() / t.amount * 100.0 : 0;
    // A base volume of 40000 lots gives a limit of 2000; below 10000 the floor of 500 applies.
    const double bigLimit = std::max(500.0, double(p.baseVolume) * m_thresholds.bigShare);
    const float amountWan = float(t.amount / 10000.0);
    auto emit = [&](std::uint8_t kind, double percent, double amount) {
        // Kinds 10 to 17 fill the eight bits exactly; a further kind needs a wider eventKinds.
        const std::uint8_t bit = std::uint8_t(1u << (kind - 10));
        if (c.eventKinds & bit)
            return;
        c.eventKinds |= bit;
        protocol::AbnormalEvent e{};
        e.code = p.code();
        e.time = t.lastTime;
        e.kind = kind;
        e.value9 = float(t.last / 100.0);
        e.turnover = float(turnover);
        e.percent = float(percent);
        e.amount = float(amount);
        fresh.push_back(e);
    };
    if (change >= m_thresholds.rise)
        emit(11, change, amountWan);
    if (change <= -m_thresholds.rise)
        emit(10, change, amountWan);
    if (swing >= m_thresholds.swing)
        emit(12, swing, amountWan);
    // Here percent carries the price change, as the turnover has its own field.
    if (turnover >= m_thresholds.turnover)
        emit(13, change, amountWan);
    if (t.amount >= m_thresholds.minAmount && ratio >= m_thresholds.moneyRatio)
        emit(14, ratio, t.netInflow() / 10000.0);
    if (t.amount >= m_thresholds.minAmount && ratio <= -m_thresholds.moneyRatio)
        emit(15, ratio, t.netInflow() / 10000.0);
    // For these two kinds amount is in lots, not in units of 10000 yuan as above.
    if (double(t.netBigVolume()) >= bigLimit)
        emit(16, ratio, double(t.netBigVolume()));
    if (double(t.netBigVolume()) <= -bigLimit)
        emit(17, ratio, double(t.netBigVolume()));
}

void MarketEngine::advance()
{
    const SimClock::Now now = m_clock.now();
    const int tradeDay = tradingDayOnOrBefore(now.day);
    const int seconds = tradeDay == now.day ? now.seconds : 86399;
    // Totals cannot be undone, so a clock set back replays the day from its first trade.
    if (!m_day || m_day->day != tradeDay || seconds < m_seconds)
        startDay(tradeDay);

    std::vector<protocol::AbnormalEvent> fresh;
    for (int i = 0; i < int(m_cursors.size()); ++i) {
        Cursor& c = m_cursors[std::size_t(i)];
        moveCursor(i, c, seconds);
        watch(i, c, fresh);
    }
    m_seconds = seconds;
    if (!fresh.empty()) {
        // The batch was gathered by security. After sorting it can simply be appended: a new event
        // needs a new trade, and that is later than the time of the previous call.
        std::stable_sort(fresh.begin(), fresh.end(),
                         [](const protocol::AbnormalEvent& a, const protocol::AbnormalEvent& b) {
                             return a.time < b.time;
                         });
        // Readers hold the previous list; the engine publishes a new one.
        auto events = std::make_shared<std::vector<protocol::AbnormalEvent>>(*m_events);
        events->insert(events->end(), fresh.begin(), fresh.end());
        m_events = std::move(events);
    }

    auto snap = std::make_shared<MarketSnapshot>();
    snap->universe = m_universe;
    snap->day = m_day;
    snap->now = now;
    snap->seconds = seconds;
    snap->totals.reserve(m_cursors.size());
    // Copied by value, because the cursors move on while readers use the snapshot.
    for (const Cursor& c : m_cursors)
        snap->totals.push_back(c.totals);
    snap->events = m_events;
    snap->version = ++m_version;
    std::lock_guard lock(m_publishLock);
    m_snapshot = std::move(snap);
}

} // namespace sim
