#pragma once
// The interface between the client and a component library (Components/libVintor.so in the app
// folder): the component's operations, the centre's services and the library's entry. Free of Qt
// and of the client's libraries, so that a component builds against this header alone. A
// component object lives as long as its library, which stays loaded until the process ends.
//
// Threads: OnEvent runs on the dispatch workers, possibly two at once; GetName, GetFlags and
// OnMenu on the user-interface thread. The centre's services may be called from any thread; they
// are handled on the user-interface thread.

#include "protocol/ComponentCodes.h"

#include <cstdint>

namespace shell {

// Service requests of a component to the centre. Each returns -1 when handled.
// Sends a message to the quote server. wParam: the complete message (header first) in memory
// from std::malloc; lParam: its size in bytes. The centre owns the memory from the call on, also
// when it refuses the message, and frees it with std::free. Only data requests pass; the
// connection then drops the types disabled in Config.ini (DisableCmd).
constexpr std::uint32_t UM_COMPONENT_SEND = 30003;
// Shows a notice pop-up of 240 × 115 pixels for 5 s. wParam: const ComponentNotice*, read during
// the call only (send it; a posted notice is refused).
constexpr std::uint32_t UM_COMPONENT_NOTICE = 30004;
// Opens the keyboard wizard with empty text. wParam: the target handle that receives the choice
// (30006); lParam: x in the low 16 bits, y in the high 16 bits (signed, screen pixels).
constexpr std::uint32_t UM_COMPONENT_WIZARD = 30005;

struct ComponentNotice
{
    const char16_t* title; // zero-terminated UTF-16
    const char16_t* text;
};

// The centre as a component sees it (the pointer handed to InitComponet).
class CNotifyInterface
{
public:
    // Sends a service request to the centre's notification window and waits for its result.
    virtual std::intptr_t Notify(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Posts it; false when the centre is gone (the memory of a 30003 is freed all the same).
    virtual bool PostNotify(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

protected:
    ~CNotifyInterface() = default;
};

// What a component implements. The slot order is part of the interface; the client never calls
// the two reserved ones.
class IComponent
{
public:
    virtual void Reserved0() {}
    // (UM_COMPONENT_EVENT, message type, 0) after each received message, when GetFlags has
    // kComponentWantsMessages. The result is ignored.
    virtual std::intptr_t OnEvent(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void Reserved1() {}
    // The menu text: zero-terminated UTF-16 that lives as long as the component.
    virtual const char16_t* GetName() = 0;
    virtual std::int32_t GetFlags() = 0;
    // The component's menu item was picked.
    virtual void OnMenu() = 0;

protected:
    ~IComponent() = default;
};

// The library's entry, exported with C linkage under this name: takes the centre, returns the
// component (null refuses the load).
constexpr const char* kComponentEntry = "InitComponet";
extern "C" {
using InitComponetFunction = IComponent* (*)(CNotifyInterface* center);
}

} // namespace shell
