// The data download dialog offscreen, driving the download manager against marketsim: its
// controls, captions, progress and log, and the picture build/artifacts/download-dialog.png.

#include "tests/download/DownloadEndToEnd.h"
#include "ui/shell/DataDownloadDlg2.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

using namespace download;
using namespace downloadtest;
using namespace shell;

// Puts the dialog on top of the end-to-end download fixture. The tests act through control ids as
// a user would, then compare what the dialog shows with the manager's own Snapshot().
class DialogTest : public DownloadEndToEnd
{
protected:
    sim::SimulatorOptions simOptions() override
    {
        sim::SimulatorOptions o = DownloadEndToEnd::simOptions();
        o.securities = 200; // a run long enough to be caught in its middle
        return o;
    }
    download::DownloadOptions options() override
    {
        // While the server is held silent for the picture, nothing may time out.
        download::DownloadOptions o = DownloadEndToEnd::options();
        o.klineTimeoutMs = 60000;
        o.abnormalTimeoutMs = 60000;
        return o;
    }
    void SetUp() override
    {
        DownloadEndToEnd::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be checked
        // here before thread is used.
        if (HasFatalFailure())
            return;
        ShowDataDownloadDialog(dialog, *thread, nullptr);
        ASSERT_TRUE(dialog);
    }
    void TearDown() override
    {
        // The dialog was opened on *thread, so it goes before the base fixture is taken down. If
        // SetUp stopped early the pointer is null and the delete does nothing.
        delete dialog;
        DownloadEndToEnd::TearDown();
    }
    // The id must belong to a control of type W. A mismatch is reported with the id but does not
    // end the test, and null is returned.
    template <class W> W* get(int id)
    {
        auto* w = qobject_cast<W*>(dialog->control(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QString startCaption() { return get<QPushButton>(IDC_DOWNLOAD_START)->text(); }
    bool cancelEnabled() { return get<QPushButton>(IDC_DOWNLOAD_CANCEL)->isEnabled(); }
    QString log() { return get<QPlainTextEdit>(IDC_DOWNLOAD_LOG)->toPlainText(); }
    void check(bool kline, bool abnormal, bool incremental = true)
    {
        get<QCheckBox>(IDC_DOWNLOAD_KLINE)->setChecked(kline);
        get<QCheckBox>(IDC_DOWNLOAD_ABNORMAL)->setChecked(abnormal);
        get<QCheckBox>(IDC_DOWNLOAD_INCREMENTAL)->setChecked(incremental);
    }
    // QPushButton::click() does nothing on a disabled button. The tests read captions straight
    // after it, so the dialog has to update within the click.
    void click(int id) { get<QPushButton>(id)->click(); }
    // Waits until the dialog shows the manager idle again.
    bool waitShownIdle()
    {
        // Two waits, because the manager can be idle before the dialog has redrawn. Captions, log
        // and bars are final only after both.
        return waitIdle() && session->WaitFor([&] { return startCaption() == QStringLiteral("开始下载"); },
                                              std::chrono::seconds(5));
    }

    // Becomes null by itself if the dialog is destroyed, which lets a test check that closing
    // keeps it.
    QPointer<CDataDownloadDlg2> dialog;
};

TEST_F(DialogTest, ControlsAndCaptions)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("数据下载"));
    EXPECT_TRUE(dialog->isVisible());
    struct Case
    {
        int id;
        const char* text;
    };
    for (const Case& c : {Case{IDC_DOWNLOAD_KLINE, "日线"}, Case{IDC_DOWNLOAD_ABNORMAL, "异动"},
                          Case{IDC_DOWNLOAD_INCREMENTAL, "只下载新增数据"}}) {
        EXPECT_EQ(get<QCheckBox>(c.id)->text(), QString::fromUtf8(c.text));
    }
    for (const Case& c : {Case{IDC_DOWNLOAD_START, "开始下载"}, Case{IDC_DOWNLOAD_CANCEL, "取消下载"},
                          Case{IDC_DOWNLOAD_BACKGROUND, "后台下载"}}) {
        EXPECT_EQ(get<QPushButton>(c.id)->text(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(get<QLabel>(IDC_DOWNLOAD_KLINE_UPDATED)->text(), QStringLiteral("更新时间:"));
    EXPECT_EQ(get<QLabel>(IDC_DOWNLOAD_ABNORMAL_UPDATED)->text(), QStringLiteral("更新时间:"));
    QStringList groups;
    for (const QGroupBox* g : dialog->findChildren<QGroupBox*>())
        groups << g->title();
    // The whole list is compared, so an extra, missing or reordered group box fails.
    EXPECT_EQ(groups, (QStringList{QStringLiteral("基础数据"), QStringLiteral("其他数据")}));
    EXPECT_TRUE(get<QPlainTextEdit>(IDC_DOWNLOAD_LOG)->isReadOnly());
    EXPECT_TRUE(get<QCheckBox>(IDC_DOWNLOAD_INCREMENTAL)->isChecked()) << "on by default";
    EXPECT_FALSE(cancelEnabled());
}

TEST_F(DialogTest, NothingCheckedStartsNothing)
{
    // The incremental box stays checked here: it is an option of a run and must not count as a
    // task.
    check(false, false);
    click(IDC_DOWNLOAD_START);
    EXPECT_EQ(startCaption(), QStringLiteral("开始下载"));
    EXPECT_FALSE(cancelEnabled());
    EXPECT_EQ(thread->Instance()->Snapshot().state, kStateIdle);
}

TEST_F(DialogTest, FullRunWithPauseResumeShowsProgressAndEndsWithBothTasksDone)
{
    check(true, true, false);
    click(IDC_DOWNLOAD_START);
    EXPECT_EQ(startCaption(), QStringLiteral("暂停下载"));
    EXPECT_TRUE(cancelEnabled());

    // Mid-run: the server is held silent, so the picture shows the run as it stands.
    auto* bar = get<QProgressBar>(IDC_DOWNLOAD_KLINE_PROGRESS);
    // Twelve is past the start but far from the end of the 200 simulated securities, so the run
    // cannot finish before the server is silenced.
    ASSERT_TRUE(session->WaitFor([&] { return bar->value() >= 12; }, std::chrono::seconds(60)));
    ASSERT_EQ(admin(QStringLiteral("/admin/silent?on=1")).first, 200);
    // The condition is never true, so this lasts the full 300 ms and its result means nothing.
    session->WaitFor([] { return false; }, std::chrono::milliseconds(300)); // answers on their way
    // Redraws now, so that the log, the bar and the picture show the latest state without waiting
    // for the next timed redraw.
    dialog->Refresh();
    EXPECT_TRUE(log().startsWith(QStringLiteral("日线数据 "))) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("...")));
    // The bar counts securities, not requests or bytes.
    EXPECT_EQ(bar->maximum(), int(thread->Instance()->securities().size()));
    EXPECT_TRUE(dialog->grab().save(testsupport::artifactsDir() + QStringLiteral("/download-dialog.png")));

    // The server must answer again before the resume below, or the repeated requests would go
    // unanswered too.
    ASSERT_EQ(admin(QStringLiteral("/admin/silent?on=0")).first, 200);
    // One button starts, pauses and resumes, and its caption names what the next click will do.
    // Cancel stays enabled while paused.
    click(IDC_DOWNLOAD_START);
    EXPECT_EQ(startCaption(), QStringLiteral("恢复下载"));
    EXPECT_EQ(thread->Instance()->Snapshot().state, kStatePaused);
    EXPECT_TRUE(cancelEnabled());
    click(IDC_DOWNLOAD_START); // asks for the items again that the silent server never answered
    EXPECT_EQ(startCaption(), QStringLiteral("暂停下载"));

    ASSERT_TRUE(waitShownIdle());
    // Compares the whole text: the "..." seen in the middle of the run must be gone, leaving one
    // finished line per task.
    EXPECT_EQ(log(), QStringLiteral("日线数据 下载完成\n异动数据 下载完成\n"));
    EXPECT_FALSE(cancelEnabled());
    EXPECT_EQ(bar->value(), bar->maximum());
    // Before a run the label ends at the colon; now a text starting with 20 must follow it.
    EXPECT_TRUE(get<QLabel>(IDC_DOWNLOAD_KLINE_UPDATED)->text().startsWith(QStringLiteral("更新时间:20")));
    EXPECT_TRUE(get<QLabel>(IDC_DOWNLOAD_ABNORMAL_UPDATED)->text().startsWith(QStringLiteral("更新时间:20")));
    expectStoredEqualsSimulator();
}

TEST_F(DialogTest, HiddenDialogShowsTheCurrentProgressWhenShownAgain)
{
    check(true, false);
    click(IDC_DOWNLOAD_START);
    click(IDC_DOWNLOAD_BACKGROUND);
    EXPECT_FALSE(dialog->isVisible());
    // Asks the manager rather than the bar, since the dialog is hidden. Element 0 is the K-line
    // task, the only one checked here.
    ASSERT_TRUE(session->WaitFor([&] { return thread->Instance()->Snapshot().tasks[0].current >= 10; },
                                 std::chrono::seconds(60)));
    EXPECT_EQ(thread->Instance()->Snapshot().state, kStateRunning) << "hiding does not stop the download";
    ShowDataDownloadDialog(dialog, *thread, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Read after the dialog was shown, so the manager may already be ahead of the bar. The bar
    // must therefore lie between the 10 reached while hidden and this value.
    const int current = thread->Instance()->Snapshot().tasks[0].current;
    EXPECT_GE(get<QProgressBar>(IDC_DOWNLOAD_KLINE_PROGRESS)->value(), 10);
    EXPECT_LE(get<QProgressBar>(IDC_DOWNLOAD_KLINE_PROGRESS)->value(), current);
    ASSERT_TRUE(waitShownIdle());
    dialog->close();
    EXPECT_FALSE(dialog->isVisible()) << "the close command hides";
    EXPECT_TRUE(dialog) << "and keeps the dialog";
}

TEST_F(DialogTest, CancelReturnsToTheStartCaption)
{
    check(true, true, false);
    click(IDC_DOWNLOAD_START);
    click(IDC_DOWNLOAD_CANCEL);
    // Nothing waits between the click and these checks: a cancel must reach the idle state at
    // once, even with both tasks chosen.
    EXPECT_EQ(startCaption(), QStringLiteral("开始下载"));
    EXPECT_FALSE(cancelEnabled());
    EXPECT_EQ(thread->Instance()->Snapshot().state, kStateIdle);
}

TEST_F(DialogTest, ProgressRedrawsAtMostTenTimesASecond)
{
    check(true, true, false);
    // Only the difference counts, as opening the dialog in SetUp may already have caused redraws.
    const int before = dialog->refreshes();
    const auto started = std::chrono::steady_clock::now();
    click(IDC_DOWNLOAD_START);
    ASSERT_TRUE(waitShownIdle());
    // Sets the allowance below: a run of 2.55 s gives int(25.5) = 25, so at most 2 + 25 + 1 = 28
    // redraws may happen.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::uint64_t steps = thread->Instance()->Snapshot().steps;
    // One redraw for the click, then one per period however many steps came.
    EXPECT_LE(dialog->refreshes() - before, 2 + int(seconds * 10) + 1);
    // Without more steps than redraws the limit would prove nothing, because redrawing on every
    // step could pass it too.
    EXPECT_GT(steps, std::uint64_t(dialog->refreshes() - before));
}

} // namespace
