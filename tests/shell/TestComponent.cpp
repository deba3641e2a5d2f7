// Component libraries that the component tests load in place of the sample, built in variants:
// TEST_COMPONENT_NO_ENTRY exports no InitComponet, TEST_COMPONENT_NULL returns no component, and
// the default asks for no messages (flags 0) yet counts any event that reaches it.

#include "ui/shell/ComponentInterface.h"

#include <atomic>

#define TEST_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class QuietComponent final : public shell::IComponent
{
public:
    std::intptr_t OnEvent(std::uint32_t, std::uintptr_t, std::intptr_t) override
    {
        events.fetch_add(1);
        return 0;
    }
    const char16_t* GetName() override { return u"静默组件"; }
    std::int32_t GetFlags() override { return 0; }
    void OnMenu() override { menus.fetch_add(1); }

    std::atomic<int> events{0};
    std::atomic<int> menus{0};
};

QuietComponent& instance()
{
    static QuietComponent component;
    return component;
}

} // namespace

#if !defined(TEST_COMPONENT_NO_ENTRY)
TEST_COMPONENT_EXPORT shell::IComponent* InitComponet(shell::CNotifyInterface*)
{
#if defined(TEST_COMPONENT_NULL)
    return nullptr;
#else
    return &instance();
#endif
}
#endif

TEST_COMPONENT_EXPORT int TestComponentEvents()
{
    return instance().events.load();
}
