#pragma once
// The numbers a component library shares with the client: the event code of a received message
// and the flag that asks for it. Plain constants, free of Qt, so that a component can include
// them; any thread.

#include <cstdint>

namespace protocol {

// OnEvent(UM_COMPONENT_EVENT, message type, 0) after each received message.
constexpr std::uint32_t UM_COMPONENT_EVENT = 30002;
// Flag bit of a component entry: the component receives message events.
constexpr std::uint32_t kComponentWantsMessages = 0x1;

} // namespace protocol
