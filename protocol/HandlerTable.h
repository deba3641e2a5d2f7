#pragma once
// HandlerTable: the handler of each received message type. Owned by the connection. Register
// from any thread at any time; the dispatch workers look handlers up without a lock.

#include <QByteArrayView>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace protocol {

// Receives the payload only (the message without its 6-byte header), on a dispatch worker.
// It owns no state of its own and must not read beyond the payload.
using MessageHandler = std::function<void(QByteArrayView payload)>;

class HandlerTable
{
public:
    // Sets (or with an empty function removes) the handler of a type.
    void Register(std::uint8_t type, MessageHandler handler)
    {
        std::lock_guard lock(m_lock);
        const MessageHandler* entry = nullptr;
        if (handler) {
            m_owned.push_back(std::make_unique<const MessageHandler>(std::move(handler)));
            entry = m_owned.back().get();
        }
        // A replaced handler may still run on a worker: it lives as long as the table.
        m_table[type].store(entry, std::memory_order_release);
    }

    // The handler of a type, or nullptr. The pointer stays valid as long as the table.
    const MessageHandler* Find(std::uint8_t type) const
    {
        return m_table[type].load(std::memory_order_acquire);
    }

private:
    std::array<std::atomic<const MessageHandler*>, 256> m_table{};
    std::mutex m_lock;
    std::vector<std::unique_ptr<const MessageHandler>> m_owned; // guarded by m_lock
};

} // namespace protocol
