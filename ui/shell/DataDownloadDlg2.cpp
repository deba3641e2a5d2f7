/*
 * Turns button clicks into commands to the download thread and draws what the manager's snapshot
 * then says. Progress comes back as messages to a small target object, which carry no figures
 * here: they only start a timer, whose timeout calls Refresh. Refresh takes one snapshot and fills
 * both task rows, the log and, once the state is idle, the buttons. The manager's state, not the
 * start button's text, decides what a click does. The target must be registered after it is built
 * and withdrawn before it dies.
 */
#include "ui/shell/DataDownloadDlg2.h"

#include "platform/DialogUnits.h"
#include "platform/MessageTarget.h"
#include "protocol/MessageTypes.h"
#include "settings/FontCache.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>

namespace shell {

using download::DownloadSnapshot;
using platform::DluRect;

// Takes the manager's progress notifications on the user-interface thread.
class CDataDownloadDlg2::ProgressTarget final : public platform::MessageTarget
{
public:
    explicit ProgressTarget(CDataDownloadDlg2& dialog) : m_dialog(dialog) {}

protected:
    // Redraws are merged by starting the single-shot timer only while it is idle. With a period of
    // 100 ms, steps at 0, 30 and 70 ms give one redraw at about 100 ms. The skipped messages lose
    // nothing, because Refresh reads the state of that later moment.
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload&) override
    {
        // A burst of steps becomes one redraw per period.
        if (message == protocol::UM_DATA_CHANGED && wParam == 0 && !m_dialog.m_refreshTimer.isActive())
            m_dialog.m_refreshTimer.start();
        return 0;
    }

private:
    CDataDownloadDlg2& m_dialog;
};

namespace {

// Returning the widget under its own type lets a control be created, tagged and positioned in one
// expression. The tag is what control() searches for.
template <class W> W* place(W* widget, int id, QRect rect)
{
    widget->setProperty("controlId", id);
    widget->setGeometry(rect);
    return widget;
}

} // namespace

CDataDownloadDlg2::CDataDownloadDlg2(download::CDataDownLoadThread& thread, QWidget* parent, int refreshMs)
    : QDialog(parent), m_thread(thread), m_target(std::make_unique<ProgressTarget>(*this))
{
    setWindowTitle(QStringLiteral("数据下载"));
    setProperty("controlId", IDD_DATA_DOWNLOAD);
    setFont(settings::MakeFont(12, false, QStringLiteral("MS Shell Dlg")));
    setFixedSize(platform::DluSize(316, 182));

    auto* basic = new QGroupBox(QStringLiteral("基础数据"), this);
    basic->setGeometry(DluRect(7, 4, 302, 44));
    auto* other = new QGroupBox(QStringLiteral("其他数据"), this);
    other->setGeometry(DluRect(7, 51, 302, 44));

    m_klineCheck =
        place(new QCheckBox(QStringLiteral("日线"), this), IDC_DOWNLOAD_KLINE, DluRect(16, 16, 40, 10));
    m_updated[0] = place(new QLabel(QStringLiteral("更新时间:"), this), IDC_DOWNLOAD_KLINE_UPDATED,
                         DluRect(60, 17, 240, 9));
    m_bars[0] = place(new QProgressBar(this), IDC_DOWNLOAD_KLINE_PROGRESS, DluRect(16, 31, 150, 10));
    m_figures[0] = place(new QLabel(this), IDC_DOWNLOAD_KLINE_FIGURES, DluRect(172, 32, 134, 9));
    m_abnormalCheck =
        place(new QCheckBox(QStringLiteral("异动"), this), IDC_DOWNLOAD_ABNORMAL, DluRect(16, 63, 40, 10));
    m_updated[1] = place(new QLabel(QStringLiteral("更新时间:"), this), IDC_DOWNLOAD_ABNORMAL_UPDATED,
                         DluRect(60, 64, 240, 9));
    m_bars[1] = place(new QProgressBar(this), IDC_DOWNLOAD_ABNORMAL_PROGRESS, DluRect(16, 78, 150, 10));
    m_figures[1] = place(new QLabel(this), IDC_DOWNLOAD_ABNORMAL_FIGURES, DluRect(172, 79, 134, 9));
    for (QProgressBar* bar : m_bars) {
        // A range of 0 to 0 would make Qt show a moving busy bar, so an idle bar stands at 0 of 1.
        bar->setRange(0, 1);
        bar->setValue(0);
        // Shows steps instead of a percentage, such as 30/120.
        bar->setFormat(QStringLiteral("%v/%m"));
    }
    m_incrementalCheck = place(new QCheckBox(QStringLiteral("只下载新增数据"), this),
                               IDC_DOWNLOAD_INCREMENTAL, DluRect(9, 99, 120, 10));
    m_incrementalCheck->setChecked(true);
    m_log = place(new QPlainTextEdit(this), IDC_DOWNLOAD_LOG, DluRect(7, 112, 302, 44));
    m_log->setReadOnly(true);
    m_startButton = place(new QPushButton(QStringLiteral("开始下载"), this), IDC_DOWNLOAD_START,
                          DluRect(119, 161, 60, 14));
    m_cancelButton = place(new QPushButton(QStringLiteral("取消下载"), this), IDC_DOWNLOAD_CANCEL,
                           DluRect(184, 161, 60, 14));
    m_backgroundButton = place(new QPushButton(QStringLiteral("后台下载"), this), IDC_DOWNLOAD_BACKGROUND,
                               DluRect(249, 161, 60, 14));
    m_startButton->setDefault(true);

    connect(m_startButton, &QPushButton::clicked, this, [this] { OnStartButton(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancelButton(); });
    connect(m_backgroundButton, &QPushButton::clicked, this, [this] { OnBackground(); });
    // Single shot, so that after a timeout the timer rests until the next progress message.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(refreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { Refresh(); });

    // OnInitDialog: the manager exists with its thread; nothing to cancel yet.
    m_cancelButton->setEnabled(false);
    if (download::CDataDownLoadMgr* manager = m_thread.Instance())
        manager->SetProgressTarget(m_target->handle());
    Refresh();
}

CDataDownloadDlg2::~CDataDownloadDlg2()
{
    // Runs before the members are destroyed, so the manager drops the handle while the target
    // still exists.
    if (download::CDataDownLoadMgr* manager = m_thread.Instance())
        manager->SetProgressTarget(0);
}

// Searches children at every depth, but not the dialog itself, so its own id 158 is not found. An
// untagged child reads as 0, which makes 0 unusable as an id.
QWidget* CDataDownloadDlg2::control(int id) const
{
    for (QWidget* w : findChildren<QWidget*>())
        if (w->property("controlId").toInt() == id)
            return w;
    return nullptr;
}

void CDataDownloadDlg2::OnStartButton()
{
    const download::CDataDownLoadMgr* manager = m_thread.Instance();
    if (!manager)
        return;
    // The state is read at the click, so a run that ended since the last redraw is started anew,
    // not paused.
    switch (manager->Snapshot().state) {
    case download::kStateIdle: {
        // The ticked boxes become one bit mask; with neither ticked it is 0.
        const unsigned tasks = (m_klineCheck->isChecked() ? download::kTaskKLine : 0u) |
                               (m_abnormalCheck->isChecked() ? download::kTaskAbnormal : 0u);
        // On a result of 0 the buttons and the rates stay as they were.
        if (m_thread.Start(tasks, m_incrementalCheck->isChecked()) == 0)
            return;
        // Samples of an earlier run would distort the speed shown for the new one.
        for (download::RateMeter& rate : m_rates)
            rate.Reset();
        m_startButton->setText(QStringLiteral("暂停下载"));
        break;
    }
    case download::kStateRunning:
        m_thread.Pause();
        m_startButton->setText(QStringLiteral("恢复下载"));
        break;
    // Every state other than idle and running is taken as one to resume.
    default:
        m_thread.Resume();
        m_startButton->setText(QStringLiteral("暂停下载"));
        break;
    }
    // Reached after a start, a pause or a resume, so a paused run can be cancelled too.
    m_cancelButton->setEnabled(true);
    // If the manager is idle again by now, this puts both buttons back.
    Refresh();
}

void CDataDownloadDlg2::OnCancelButton()
{
    m_thread.Cancel();
    m_startButton->setText(QStringLiteral("开始下载"));
    m_cancelButton->setEnabled(false);
    Refresh();
}

void CDataDownloadDlg2::Refresh()
{
    const download::CDataDownLoadMgr* manager = m_thread.Instance();
    if (!manager)
        return;
    ++m_refreshes;
    const DownloadSnapshot snapshot = manager->Snapshot();
    // One time for both tasks, so their rates are sampled at the same instant.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // Index 0 is the K-line row and 1 the abnormal row; the second bound keeps further tasks of a
    // snapshot from running past the arrays.
    for (std::size_t i = 0; i < snapshot.tasks.size() && i < m_bars.size(); ++i) {
        const download::TaskProgress& task = snapshot.tasks[i];
        m_updated[i]->setText(download::LastUpdateText(task.lastDate, task.lastTime));
        // A task outside the current run keeps its last update time but shows an empty bar and no
        // figures.
        if (!task.inRun) {
            m_bars[i]->setRange(0, 1);
            m_bars[i]->setValue(0);
            m_figures[i]->clear();
            continue;
        }
        // A total of 0 gives the range 0 to 1, again to avoid the busy bar. Qt ignores a value
        // beyond the range, so a current of 120 with a total of 100 is cut to 100 instead of
        // leaving the old value.
        m_bars[i]->setRange(0, std::max(task.total, 1));
        m_bars[i]->setValue(std::min(task.current, task.total));
        if (snapshot.state == download::kStateRunning && !snapshot.connectionLost)
            m_rates[i].Sample(now, task.current);
        else
            m_rates[i].Reset(); // a pause is not slowness
        m_figures[i]->setText(download::ProgressFigures(task, m_rates[i].PerSecond()));
    }
    // The running tasks first, the caret at the start.
    m_log->setPlainText(download::ProgressLogText(snapshot));
    m_log->moveCursor(QTextCursor::Start);
    m_log->ensureCursorVisible();
    // A run that ends by itself is noticed here, without a click.
    if (snapshot.state == download::kStateIdle) {
        m_startButton->setText(QStringLiteral("开始下载"));
        m_cancelButton->setEnabled(false);
    }
}

void CDataDownloadDlg2::closeEvent(QCloseEvent* event)
{
    // SC_CLOSE hides: the download goes on in the background.
    event->ignore();
    hide();
}

// The QPointer turns null when the dialog is destroyed, for instance with its parent, and the next
// call then builds a new one. A dialog that was only hidden is reused with its check boxes as the
// user left them, and refreshed at once without waiting for a progress message.
CDataDownloadDlg2* ShowDataDownloadDialog(QPointer<CDataDownloadDlg2>& dialog,
                                          download::CDataDownLoadThread& thread, QWidget* parent)
{
    if (!dialog)
        dialog = new CDataDownloadDlg2(thread, parent);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->Refresh();
    return dialog;
}

} // namespace shell
