#pragma once
// The numbers of the quote main window (dialog 102): its views, menu 131 and its commands, its
// window messages and timers. Constants only.

#include <cstdint>

namespace shell {

constexpr int IDD_MAIN = 102;
constexpr int IDR_MAIN_MENU = 131;
constexpr int IDD_ABOUT = 100;

// The four view hosts, by index (currentView).
constexpr int IDC_VIEW_STOCK_LIST = 12001;
constexpr int IDC_VIEW_QUOTATION = 12002;
constexpr int IDC_VIEW_GROUP = 12003;
constexpr int IDC_VIEW_DEAL_DETAIL = 12004;
constexpr int kViewStockList = 0;
constexpr int kViewQuotation = 1;
constexpr int kViewGroup = 2;
constexpr int kViewDealDetail = 3;
constexpr int kViewCount = 4;

// lParam of 15006 with view 1: where the security comes from.
constexpr std::intptr_t kFromStockList = 0;
constexpr std::intptr_t kFromGroupView = 2;

// Menu 131.
constexpr int ID_SETTINGS = 32892;
// 32894 (数据下载) is ID_DATA_DOWNLOAD of DownloadDlgIds.h.
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_MENU_INDUSTRY = 32839;
constexpr int ID_MENU_CONCEPT = 32840;
constexpr int ID_MENU_REGION = 32841;
constexpr int ID_VIEW_RANKINGS = 32822;
constexpr int ID_VIEW_MULTI_STOCK = 32832;
constexpr int ID_SYSTEM_MESSAGES = 32833;
constexpr int ID_MENU_COMPONENTS = 32889;
constexpr int ID_HELP_ABOUT = 32862;
// 查看 → 价格预警…: the alert manager (ours, beyond the design's menu).
constexpr int ID_PRICE_ALERTS = 32953;
// The system menu's About item (string 101).
constexpr int IDM_ABOUTBOX = 16;

// Window messages of the main window.
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t UM_TRAY_NOTIFY = 10045;  // lParam the mouse message
constexpr std::uint32_t WM_LBUTTONUP_TRAY = 513; // a click on the tray icon
constexpr std::uint32_t WM_LBUTTONDBLCLK_TRAY = 515;

// wParams of UM_DATA_CHANGED (15011) to the main window beyond those named by their senders (1
// the answer handlers' ranking, 2 to 4 the session watch's, 101 the settings dialog's).
constexpr std::uintptr_t kMainSummary = 0;       // a heap message with the market summary
constexpr std::uintptr_t kMainPopMessages = 100; // pushed messages to show without storing

// The close command of the 退出 item carries this lParam.
constexpr std::intptr_t kMainExitParam = 100;

// The index status bar's height.
constexpr int kIndexBarHeight = 16;

// How long closing waits for the worker threads.
constexpr int kMainCloseWaitMs = 5000;

} // namespace shell
