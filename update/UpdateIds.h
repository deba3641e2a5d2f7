#pragma once
// The update thread's timer and its interval.

#include <cstdint>

namespace update {

// The thread timer of the update check; the first CONN_READY posts WM_TIMER with this id.
inline constexpr std::uint32_t kUpdateCheckTimerId = 1;
inline constexpr int kUpdateCheckIntervalMs = 900000;

} // namespace update
