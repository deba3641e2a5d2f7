#pragma once
// Control ids of the login dialog (resource 149). Constants only.

namespace shell {

constexpr int IDD_LOGIN = 149;
constexpr int IDC_LOGIN_USER = 1000;
constexpr int IDC_LOGIN_PASSWORD = 1004;
constexpr int IDC_LOGIN_AUTOSTART = 1005;
constexpr int IDC_LOGIN_SAVE_PASSWORD = 1006;
constexpr int IDC_LOGIN_OK = 1007;
constexpr int IDC_LOGIN_EXIT = 1008;
constexpr int IDC_LOGIN_USER_LABEL = 1015;
constexpr int IDC_LOGIN_PASSWORD_LABEL = 1016;
constexpr int IDC_LINK_HOME = 1108;
constexpr int IDC_LINK_REGISTER = 1109;
constexpr int IDC_LINK_FIND_PASSWORD = 1110;

// The close command of the exit button carries this lParam.
constexpr int kExitCommandParam = 100;

} // namespace shell
