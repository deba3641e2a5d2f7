#pragma once
// Watchlist: the user's ordered list of securities in memory, with its own lock. Owned by the
// market data store; the database reloads it from and saves it to CUSTOMSTOCK. Any thread.

#include "protocol/Records.h"

#include <mutex>
#include <vector>

namespace database {

class Watchlist
{
public:
    // Runs f on the list under the lock and returns what f returns.
    template <class F> auto With(F&& f)
    {
        std::lock_guard lock(m_lock);
        return f(m_items);
    }
    std::vector<protocol::WatchItem> items() const
    {
        std::lock_guard lock(m_lock);
        return m_items;
    }

private:
    mutable std::mutex m_lock;
    std::vector<protocol::WatchItem> m_items; // guarded by m_lock
};

} // namespace database
