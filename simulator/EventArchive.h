#pragma once
// The abnormal-movement events of past trading days, derived from every security's daily bars
// (the big moves, swings and busy days the bars show, and money-flow events drawn to fit them).
// Built once, on first use, for the year before a trading day. Thread-safe.

#include "protocol/Records.h"
#include "simulator/Universe.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

class EventArchive
{
public:
    explicit EventArchive(std::shared_ptr<const Universe> universe);

    // The events of a past trading day, in time order; empty for days not covered. The first
    // call for a trading day builds the year before it (a fraction of a second).
    std::shared_ptr<const std::vector<protocol::AbnormalEvent>> eventsOf(int tradeDay, int day);

    // Splitting the events of one day into messages must never give a full last piece (the
    // download takes a piece below this size as the last); a day never holds exactly this many.
    static constexpr int kFullPiece = 326;

private:
    void build(int tradeDay);

    std::shared_ptr<const Universe> m_universe;
    std::mutex m_lock;
    int m_builtFor = -1;                                                               // guarded by m_lock
    std::map<int, std::shared_ptr<const std::vector<protocol::AbnormalEvent>>> m_days; // guarded by m_lock
};

} // namespace sim
