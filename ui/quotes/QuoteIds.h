#pragma once
// The numbers of the quote tables and their host windows: window messages, timers, commands,
// menus. Plain constants; any thread.

#include <cstdint>

namespace quotes {

// Window messages.
constexpr std::uint32_t UM_OPEN_SECURITY = 15006; // to the main window: wParam 1 opens the selection
constexpr std::uint32_t UM_SCROLL_COLUMN = 15014; // from the scroll bar: wParam = position
constexpr std::uint32_t WM_COMMAND = 0x0111;      // wParam = command id

constexpr std::uintptr_t kOpenSelected = 1; // wParam of UM_OPEN_SECURITY
constexpr std::uintptr_t kLeaveView = 0;    // wParam of UM_OPEN_SECURITY: back from the chart view

// Timers of the stock-list host.
constexpr std::uint32_t kTimerRequestQuotes = 100; // every second: quotes of the lines on screen
constexpr std::uint32_t kTimerFlashEnd = 101;      // ends the highlight of changed cells
constexpr int kRequestQuotesMs = 1000;
constexpr int kFlashMs = 1000;

// Timer of the quotation host.
constexpr std::uint32_t kTimerRequestSlot = 100; // every second during trading: the detail quote
constexpr int kRequestSlotMs = 1000;

// The quotation screen's picture (a context-menu item of the quotation host).
constexpr int ID_EXPORT_PICTURE = 32950;

// The K-line chart's drawing tools (menu 150): the first tool's command + kind - 1, and deleting
// the selected drawing.
constexpr int ID_DRAWING_TOOL_FIRST = 32960;
constexpr int ID_DRAWING_TOOL_LAST = 32967;
constexpr int ID_DRAWING_DELETE = 32968;

// Bar replay on the K-line chart (menu 150's "复盘" submenu): start at the crosshair's bar (or the
// bar the menu was opened over), the next bar, playing at 1, 2, 5 or 10 bars a second, pause, end.
constexpr int ID_REPLAY_BEGIN = 32972;
constexpr int ID_REPLAY_STEP = 32973;
constexpr int ID_REPLAY_PLAY_1 = 32974;
constexpr int ID_REPLAY_PLAY_2 = 32975;
constexpr int ID_REPLAY_PLAY_5 = 32976;
constexpr int ID_REPLAY_PLAY_10 = 32977;
constexpr int ID_REPLAY_PAUSE = 32978;
constexpr int ID_REPLAY_END = 32979;

// The overlaid security (menu 150): picking one through the keyboard wizard, and removing it.
constexpr int ID_OVERLAY_PICK = 32970;
constexpr int ID_OVERLAY_REMOVE = 32971;

// The K-line chart's data export and price alert (menu 150; this client's own, like 32951-32952).
constexpr int ID_EXPORT_CHART_DATA = 32954;
constexpr int ID_CHART_PRICE_ALERT = 32955;

// Category commands (the market menu's).
constexpr int ID_SH_INDEX = 33000;
constexpr int ID_SH_A = 33001;
constexpr int ID_SH_B = 33002;
constexpr int ID_SZ_INDEX = 33100;
constexpr int ID_SZ_A = 33101;
constexpr int ID_SZ_B = 33102;
constexpr int ID_SZ_SMALL_MEDIUM = 33103;
constexpr int ID_SZ_GROWTH = 33104;
constexpr int ID_ALL_INDEX = 33200;
constexpr int ID_ALL_A = 33201;
constexpr int ID_ALL_B = 33202;
constexpr int ID_WATCHLIST = 33300;
constexpr int ID_RANKING_FIRST = 33400; // ranking list key = command - 33400
constexpr int ID_RANKING_LAST = 33500;
constexpr int ID_SECTOR_FIRST = 20000; // + 1000 × kind (industry, concept, region) + index
constexpr int ID_SECTOR_LAST = 22999;
constexpr int kSectorCommandStride = 1000;
constexpr int ID_CATEGORY_LIMIT = 34000; // market commands run from 33000 up to this

// The ranking toolbar's market commands (menus 136, 137 and 153 of the group view).
constexpr int ID_RANK_SH_INDEX = 32794;
constexpr int ID_RANK_SH_A = 32795;
constexpr int ID_RANK_SH_B = 32796;
constexpr int ID_RANK_SZ_INDEX = 32797;
constexpr int ID_RANK_SZ_A = 32798;
constexpr int ID_RANK_SZ_B = 32799;
constexpr int ID_RANK_SZ_SMALL_MEDIUM = 32800;
constexpr int ID_RANK_SZ_GROWTH = 32801;
constexpr int ID_RANK_ALL_INDEX = 32885;
constexpr int ID_RANK_ALL_A = 32886;
constexpr int ID_RANK_ALL_B = 32887;
constexpr int IDR_RANK_SH_MENU = 136;
constexpr int IDR_RANK_SZ_MENU = 137;
constexpr int IDR_RANK_ALL_MENU = 153;

// lParam of UM_OPEN_SECURITY from a ranking table: the security is the table's selected entry.
constexpr std::intptr_t kOpenFromRanking = 2;

// Timer of the deal-detail host: keeps the trades of the security shown requested.
constexpr std::uint32_t kTimerRequestDeals = 100;
constexpr int kRequestDealsMs = 1000;

// Context menu 145 of the stock list.
constexpr int IDR_STOCKLIST_MENU = 145;
constexpr int ID_WATCHLIST_ADD = 32845;
constexpr int ID_WATCHLIST_REMOVE = 32846;
constexpr int ID_WATCHLIST_UPLOAD = 32880;
constexpr int ID_WATCHLIST_DOWNLOAD = 32881;
// "导出数据…": the list as CSV (a command of this client's own, after the design's).
constexpr int ID_EXPORT_DATA = 32951;
// "预警设置…": a price alert for the selected security (shown once the owner handles it).
constexpr int ID_PRICE_ALERT = 32952;

// The upload result (lParam of the data-changed notice) that means success.
constexpr std::intptr_t kUploadSucceeded = 1;

} // namespace quotes
