#pragma once
// ProtocolTargets: the windows and threads that the connection and the message handlers post to,
// by handle. Owned by the connection; each window registers itself once it can take messages
// and sets 0 when it goes away. Any thread: handles are read and written atomically.

#include "platform/MessageTarget.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace protocol {

class ProtocolTargets
{
public:
    enum Target : int
    {
        LoginDialog,
        MainWindow,
        StockListHost,
        QuotationHost,
        GroupViewHost,
        UpdateThread,
        DownloadManager,
        kTargetCount
    };

    void set(Target which, platform::TargetHandle handle) { m_handles[which].store(handle); }
    platform::TargetHandle get(Target which) const { return m_handles[which].load(); }

    // A post or send to a target that is not registered (0) or no longer lives is dropped:
    // false / 0.
    bool post(Target which, std::uint32_t message, platform::WParam wParam = 0, platform::LParam lParam = 0,
              platform::Payload payload = {}) const
    {
        const platform::TargetHandle handle = get(which);
        return handle != 0 &&
               platform::MessageTarget::postTo(handle, message, wParam, lParam, std::move(payload));
    }
    platform::LResult send(Target which, std::uint32_t message, platform::WParam wParam = 0,
                           platform::LParam lParam = 0, platform::Payload payload = {}) const
    {
        const platform::TargetHandle handle = get(which);
        return handle == 0
                   ? 0
                   : platform::MessageTarget::sendTo(handle, message, wParam, lParam, std::move(payload));
    }

    // The id of the update thread's check timer: the first CONN_READY posts it WM_TIMER with it.
    void setUpdateCheckTimerId(std::uint32_t id) { m_updateCheckTimerId.store(id); }
    std::uint32_t updateCheckTimerId() const { return m_updateCheckTimerId.load(); }

private:
    std::array<std::atomic<platform::TargetHandle>, kTargetCount> m_handles{};
    std::atomic<std::uint32_t> m_updateCheckTimerId{0};
};

} // namespace protocol
