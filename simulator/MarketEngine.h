#pragma once
// The live market: moves every security through the simulated trading day by applying its
// trades up to the simulated time, watches the thresholds of the abnormal-movement events, and
// publishes immutable snapshots that any thread may read while the engine goes on. advance()
// runs on one thread (the engine's); snapshot() on any.

#include "protocol/Records.h"
#include "simulator/Intraday.h"
#include "simulator/SimClock.h"
#include "simulator/Universe.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

// Market states of the summary: 0, 3 and 6 are the client's "not trading".
enum MarketState : std::int16_t
{
    kStateClosed = 0, // before the session or a day without trading
    kStateTrading = 2,
    kStateNoon = 3,
    kStateAfterClose = 6,
};

// What a security's trades made of a day the engine ran to its close.
struct ClosedDay
{
    std::int32_t high = 0, low = 0; // cents
    double amount = 0;              // yuan
    bool traded = false;            // false: no trade that day, the figures mean nothing
};
// Recent days the engine ran to their close, by day; each by security index, empty where the
// security's day was not complete.
using ClosedDays = std::map<int, std::vector<std::optional<ClosedDay>>>;

// The plans of every security for one trading day.
struct TradingDay
{
    int day = 0;
    std::int32_t date = 0;
    std::vector<DayPlan> plans;               // by security index
    std::shared_ptr<const ClosedDays> closed; // never null
};

struct MarketSnapshot
{
    std::shared_ptr<const Universe> universe;
    std::shared_ptr<const TradingDay> day;
    SimClock::Now now;             // the simulated calendar moment
    int seconds = 0;               // time of the trading day the figures stand at (86399 after a closed day)
    std::vector<DayTotals> totals; // by security index
    std::shared_ptr<const std::vector<protocol::AbnormalEvent>> events; // the day's, in time order
    std::uint64_t version = 0;

    std::int32_t tradingDate() const { return day->date; }
    MarketState state() const;
    const DayPlan& plan(int index) const { return day->plans[std::size_t(index)]; }
    // The previous close the day refers to, cents.
    std::int32_t ref(int index) const { return plan(index).bar.ref; }
    // Last price, or the previous close before the first trade (cents).
    std::int32_t lastOrRef(int index) const;
};

// Thresholds of the abnormal-movement events (percent unless named otherwise).
struct EventThresholds
{
    double rise = 5.0;       // kind 11 at or above, kind 10 at or below the negative
    double swing = 7.0;      // kind 12
    double turnover = 6.0;   // kind 13
    double moneyRatio = 4.0; // kinds 14 and 15, with at least minAmount traded
    double minAmount = 1e7;  // yuan
    double bigShare = 0.05;  // kinds 16 and 17: net big-order lots against an ordinary day's volume
};

class MarketEngine
{
public:
    MarketEngine(std::shared_ptr<const Universe> universe, SimClock& clock);

    // Moves the market to the clock's present and publishes a snapshot. Engine thread only.
    void advance();
    std::shared_ptr<const MarketSnapshot> snapshot() const;
    SimClock& clock() { return m_clock; }
    const std::shared_ptr<const Universe>& universe() const { return m_universe; }

private:
    struct Cursor
    {
        int bar = 0;
        bool loaded = false;
        std::size_t next = 0;
        std::vector<Trade> trades;
        DayTotals totals;
        std::uint8_t eventKinds = 0; // bit k - 10 once kind k was emitted today
    };

    void startDay(int day);
    // The days closed so far plus the one the cursors hold when it is another than `day`.
    std::shared_ptr<const ClosedDays> closeDay(int day) const;
    void moveCursor(int index, Cursor& cursor, int seconds);
    void watch(int index, Cursor& cursor, std::vector<protocol::AbnormalEvent>& fresh) const;

    std::shared_ptr<const Universe> m_universe;
    SimClock& m_clock;
    EventThresholds m_thresholds;
    std::shared_ptr<const TradingDay> m_day;
    std::vector<Cursor> m_cursors;
    int m_seconds = -1;
    std::shared_ptr<std::vector<protocol::AbnormalEvent>> m_events;
    std::uint64_t m_version = 0;

    mutable std::mutex m_publishLock;
    std::shared_ptr<const MarketSnapshot> m_snapshot; // guarded by m_publishLock
};

} // namespace sim
