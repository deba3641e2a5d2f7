#pragma once
// The numbers the charts exchange with their host windows. Plain constants; any thread.

#include <cstdint>

namespace charts {

// Posted by a chart to its host window: leave the chart view (Esc without a crosshair).
constexpr std::uint32_t UM_LEAVE_CHART = 15013;

} // namespace charts
