#pragma once
// ComponentEvents: the listeners that the dispatcher tells about every received message, after
// its handler ran (the plug-in components, registered by the component centre). Owned by the
// connection. Add from any thread; Broadcast runs on the dispatch workers, two at a time.

#include "platform/MessageTarget.h"
#include "protocol/ComponentCodes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace protocol {

class ComponentEvents
{
public:
    // OnEvent of a component: (code, wParam, lParam); the result is ignored.
    using Listener =
        std::function<void(std::uint32_t code, platform::WParam wParam, platform::LParam lParam)>;

    void Add(std::uint32_t flags, Listener listener)
    {
        std::lock_guard lock(m_lock);
        auto next = std::make_shared<std::vector<Entry>>(m_entries ? *m_entries : std::vector<Entry>{});
        next->push_back({flags, std::move(listener)});
        m_entries = std::move(next);
        m_any.store(true, std::memory_order_release);
    }

    // (30002, type, 0) to every listener whose flags have bit 0x1.
    void Broadcast(std::uint8_t type) const
    {
        if (!m_any.load(std::memory_order_acquire))
            return;
        std::shared_ptr<const std::vector<Entry>> entries;
        {
            std::lock_guard lock(m_lock);
            entries = m_entries;
        }
        for (const Entry& e : *entries) {
            if ((e.flags & kComponentWantsMessages) && e.listener)
                e.listener(UM_COMPONENT_EVENT, type, 0);
        }
    }

private:
    struct Entry
    {
        std::uint32_t flags;
        Listener listener;
    };
    mutable std::mutex m_lock;
    std::shared_ptr<const std::vector<Entry>> m_entries; // guarded by m_lock; replaced, never changed
    std::atomic<bool> m_any{false};
};

} // namespace protocol
