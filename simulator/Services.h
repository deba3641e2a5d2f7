#pragma once
// The shared parts every connection and the web side use: market, archive, users, watchlists,
// push feed, update folder, control switches and the log. Owned by the Simulator; each part is
// thread-safe on its own.

#include "protocol/Records.h"
#include "simulator/ControlState.h"
#include "simulator/EventArchive.h"
#include "simulator/MarketEngine.h"
#include "simulator/PushFeed.h"
#include "simulator/SimLog.h"
#include "simulator/UpdateFolder.h"
#include "simulator/UserStore.h"

#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace sim {

// The watchlist each user uploaded last. Thread-safe.
class Watchlists
{
public:
    void store(const QString& user, std::vector<protocol::WatchItem> items)
    {
        std::lock_guard lock(m_lock);
        m_lists[user] = std::move(items);
    }
    std::vector<protocol::WatchItem> load(const QString& user) const
    {
        std::lock_guard lock(m_lock);
        const auto it = m_lists.find(user);
        return it == m_lists.end() ? std::vector<protocol::WatchItem>{} : it->second;
    }

private:
    mutable std::mutex m_lock;
    std::map<QString, std::vector<protocol::WatchItem>> m_lists; // guarded by m_lock
};

struct Services
{
    MarketEngine& engine;
    EventArchive& archive;
    UserStore& users;
    Watchlists& watchlists;
    PushFeed& feed;
    UpdateFolder& updates;
    ControlState& control;
    SimLog& log;
};

} // namespace sim
