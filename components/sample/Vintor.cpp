// The sample component: counts the server's messages by type as they arrive, and from its menu
// item asks the server for the market summary (through the centre's send service) and shows what
// it has counted in a notice. Its counters are atomics: OnEvent runs on two workers at once.

#include "protocol/MessageTypes.h"
#include "ui/shell/ComponentInterface.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#define VINTOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::u16string number(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

class Vintor final : public shell::IComponent
{
public:
    void attach(shell::CNotifyInterface* center) { m_center.store(center); }

    std::intptr_t OnEvent(std::uint32_t code, std::uintptr_t wParam, std::intptr_t) override
    {
        if (code == protocol::UM_COMPONENT_EVENT) {
            m_counts[wParam & 0xFF].fetch_add(1, std::memory_order_relaxed);
            m_total.fetch_add(1, std::memory_order_relaxed);
        }
        return 0;
    }
    const char16_t* GetName() override { return u"行情统计"; }
    std::int32_t GetFlags() override { return std::int32_t(protocol::kComponentWantsMessages); }
    void OnMenu() override
    {
        shell::CNotifyInterface* center = m_center.load();
        if (!center)
            return;
        requestMarketSummary(*center);
        const std::u16string text = u"已收到服务器消息 " + number(count(-1)) + u" 条,其中市场概况 " +
                                    number(count(protocol::MSG_MARKET_SUMMARY)) + u" 条。";
        const shell::ComponentNotice notice{u"行情统计", text.c_str()};
        center->Notify(shell::UM_COMPONENT_NOTICE, reinterpret_cast<std::uintptr_t>(&notice), 0);
    }

    // -1: every type.
    std::uint64_t count(int type) const
    {
        if (type < 0)
            return m_total.load(std::memory_order_relaxed);
        return m_counts[std::size_t(type) & 0xFF].load(std::memory_order_relaxed);
    }

private:
    static void requestMarketSummary(shell::CNotifyInterface& center)
    {
        // Header (length, type, flags 1) and one zero byte: the client's own request.
        constexpr std::size_t kSize = protocol::kHeaderSize + 1;
        auto* message = static_cast<std::uint8_t*>(std::calloc(1, kSize));
        if (!message)
            return;
        const protocol::MessageHeader header{std::uint32_t(kSize), protocol::MSG_MARKET_SUMMARY, 1};
        std::memcpy(message, &header, sizeof header);
        // The centre owns the memory from here on.
        center.Notify(shell::UM_COMPONENT_SEND, reinterpret_cast<std::uintptr_t>(message),
                      std::intptr_t(kSize));
    }

    std::atomic<shell::CNotifyInterface*> m_center{nullptr};
    std::array<std::atomic<std::uint64_t>, 256> m_counts{};
    std::atomic<std::uint64_t> m_total{0};
};

// One component for the life of the library; a new centre takes it over.
Vintor& instance()
{
    static Vintor component;
    return component;
}

} // namespace

VINTOR_EXPORT shell::IComponent* InitComponet(shell::CNotifyInterface* center)
{
    instance().attach(center);
    return &instance();
}

// How many messages of a type arrived (-1: of every type); for those who watch the sample work.
VINTOR_EXPORT std::uint64_t VintorReceivedCount(int type)
{
    return instance().count(type);
}
