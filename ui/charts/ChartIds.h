#pragma once
// The numbers of the charts: the window message that leaves the chart view, the K-line chart's
// menus and commands, and the interval statistics dialog with its fields. The period and
// adjustment commands are the bar assembly's (store/BarAssembly.h). Plain constants; any thread.

#include <cstdint>

namespace ui {

// Posted to the host window by Esc on a chart without a crosshair: leave the chart view.
constexpr std::uint32_t UM_LEAVE_CHART = 15013;

// Menus of the K-line chart: 150 the context menu (periods, adjustments, watchlist), 151 after a
// drag selection.
constexpr int IDR_KLINE_MENU = 150;
constexpr int IDR_KLINE_INTERVAL_MENU = 151;
constexpr int ID_INTERVAL_STATISTICS = 32864; // "区间统计"
constexpr int ID_INTERVAL_ZOOM = 32866;       // "区间放大"

// The interval statistics dialog and its read-only fields.
constexpr int IDD_STATISTICS = 152;
constexpr int IDC_STAT_START_DATE = 1000;
constexpr int IDC_STAT_OPEN = 1001;
constexpr int IDC_STAT_HIGH = 1002;
constexpr int IDC_STAT_CLOSE = 1003;
constexpr int IDC_STAT_END_DATE = 1004;
constexpr int IDC_STAT_LOW = 1005;
constexpr int IDC_STAT_VOLUME = 1006;
constexpr int IDC_STAT_AMOUNT = 1007;
constexpr int IDC_STAT_CHANGE = 1008;
constexpr int IDC_STAT_CHANGE_PERCENT = 1009;
constexpr int IDC_STAT_TURNOVER = 1010;

} // namespace ui

namespace charts {

// The minute chart's views live in this namespace; the message is the same one.
using ui::UM_LEAVE_CHART;

} // namespace charts
