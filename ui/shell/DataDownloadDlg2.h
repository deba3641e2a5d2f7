#pragma once
// CDataDownloadDlg2: the modeless data download dialog. The user picks the tasks, starts,
// pauses, resumes and cancels the history download and follows it in a log, a progress bar per
// task and the time of each task's last completed run. The flow is the download manager's; the
// dialog only sends it the commands and shows its snapshot. Created once by the main window's
// command 32894 (ShowDataDownloadDialog); user-interface thread only.

#include "download/DataDownLoadThread.h"
#include "download/DownloadProgress.h"
#include "ui/shell/DownloadDlgIds.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace shell {

class CDataDownloadDlg2 : public QDialog
{
public:
    // The thread outlives the dialog and has been started.
    explicit CDataDownloadDlg2(download::CDataDownLoadThread& thread, QWidget* parent = nullptr,
                               int refreshMs = kDownloadRefreshMs);
    ~CDataDownloadDlg2() override;

    // Button 1007: start, pause or resume by the manager's state.
    void OnStartButton();
    // Button 2 "取消下载".
    void OnCancelButton();
    // Button 1 "后台下载" and the close command: hide; the download goes on.
    void OnBackground() { hide(); }
    // Shows the manager's progress now (the notifications do it at most every refreshMs).
    void Refresh();

    // The control with a dialog id, or null.
    QWidget* control(int id) const;
    int refreshes() const { return m_refreshes; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override { hide(); }

private:
    class ProgressTarget;

    download::CDataDownLoadThread& m_thread;
    std::unique_ptr<ProgressTarget> m_target;
    QTimer m_refreshTimer;
    std::array<download::RateMeter, 2> m_rates; // K-line, abnormal
    int m_refreshes = 0;

    QCheckBox* m_klineCheck;
    QCheckBox* m_abnormalCheck;
    QCheckBox* m_incrementalCheck;
    std::array<QLabel*, 2> m_updated;
    std::array<QProgressBar*, 2> m_bars;
    std::array<QLabel*, 2> m_figures;
    QPlainTextEdit* m_log;
    QPushButton* m_startButton;
    QPushButton* m_cancelButton;
    QPushButton* m_backgroundButton;
};

// Command 32894: creates the dialog on first use (kept in `dialog`) and shows it.
CDataDownloadDlg2* ShowDataDownloadDialog(QPointer<CDataDownloadDlg2>& dialog,
                                          download::CDataDownLoadThread& thread, QWidget* parent);

} // namespace shell
