#pragma once
// Numbers of the pop-ups and web windows: messages, commands, timers, templates and items.
// Constants only.

namespace messages {

// Posted by the navigation strip to the home window with the url parameter of a link.
constexpr int UM_NAV_COMMAND = 15230;

// Tray menu 165 of the login dialog; 32900 is also posted by the pop-ups' "查看更多...".
constexpr int IDR_TRAY_MENU = 165;
constexpr int ID_TRAY_SYSMSG = 32900;
constexpr int ID_TRAY_HELP = 32903;
constexpr int ID_TRAY_SWITCH_USER = 32897;
constexpr int ID_TRAY_EXIT = 32901;

constexpr int kTrayBlinkTimer = 17000;
constexpr int kTrayBlinkMs = 500;
constexpr int kStatusTimer = 100;
constexpr int kStatusMs = 3000;

// Dialog templates and the browser control.
constexpr int IDD_WEB_CLIENT = 159;
constexpr int IDD_WEB_HOME = 161;
constexpr int IDD_WEB_WINDOW = 162;
constexpr int IDD_SUB_WEB = 163;
constexpr int IDC_WEB_BROWSER = 1014;

// System commands of the drawn title bar.
constexpr int SC_MINIMIZE = 0xF020;
constexpr int SC_MAXIMIZE = 0xF030;
constexpr int SC_CLOSE = 0xF060;
constexpr int SC_RESTORE = 0xF120;

// Frame flags of a sub-dialog.
constexpr int kFrameMinimize = 0x1;
constexpr int kFrameMaximize = 0x2;
constexpr int kFrameCloseDestroys = 0x4;
constexpr int kFrameResizable = 0x8;

// Pop-up items, icons and timers.
constexpr int IDI_POP_CLOSE = 138;
constexpr int kPopPrevItem = 1024;
constexpr int kPopNextItem = 1025;
constexpr int kPopDisplayTimer = 297;
constexpr int kPopRestartTimer = 304;
constexpr int kPopDisplayMs = 5000;

} // namespace messages
