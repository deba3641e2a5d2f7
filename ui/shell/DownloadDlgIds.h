#pragma once
// The data download dialog (resource 158) and the main window's command that opens it. Constants
// only.

namespace shell {

constexpr int ID_DATA_DOWNLOAD = 32894; // main window menu "数据下载"

constexpr int IDD_DATA_DOWNLOAD = 158;
constexpr int IDC_DOWNLOAD_LOG = 1000;
constexpr int IDC_DOWNLOAD_KLINE_PROGRESS = 1002; // unused in the design; the K-line task's bar here
constexpr int IDC_DOWNLOAD_ABNORMAL_PROGRESS = 1003;
constexpr int IDC_DOWNLOAD_KLINE = 1005;
constexpr int IDC_DOWNLOAD_ABNORMAL = 1006;
constexpr int IDC_DOWNLOAD_START = 1007;
constexpr int IDC_DOWNLOAD_KLINE_FIGURES = 1012; // unused in the design; the K-line task's figures here
constexpr int IDC_DOWNLOAD_KLINE_UPDATED = 1013;
constexpr int IDC_DOWNLOAD_INCREMENTAL = 1014;
constexpr int IDC_DOWNLOAD_ABNORMAL_FIGURES = 1015;
constexpr int IDC_DOWNLOAD_ABNORMAL_UPDATED = 1016; // no id in the design
constexpr int IDC_DOWNLOAD_CANCEL = 2;              // IDCANCEL
constexpr int IDC_DOWNLOAD_BACKGROUND = 1;          // IDOK

// How often the dialog redraws its progress at most.
constexpr int kDownloadRefreshMs = 100;

} // namespace shell
