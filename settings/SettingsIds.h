#pragma once
// Dialog and control ids of the settings dialog, and the note it posts to the main window.

#include <cstdint>

namespace settings {

constexpr int IDD_SETTINGS = 154;
constexpr int IDD_SETTINGS_THEME = 156;
constexpr int IDC_SETTINGS_TAB = 1009;
constexpr int IDC_THEME_LIST = 1010;

// wParam of UM_DATA_CHANGED (15011) telling the main window to reload the colour scheme.
constexpr std::uintptr_t kDataChangedScheme = 101;

} // namespace settings
