/*
 * Replays a chart by moving its replay limit, the stamp of the newest bar it may show; apart from
 * that limit the class keeps a speed and a timer. Begin sets the limit, Step moves it on to the
 * next held bar and End puts it back to 0. Menu commands, keys and timer ticks all lead to these
 * and to Play and Pause. A non-zero limit is what counts as active, so Step and Play do nothing
 * before a Begin.
 */
#include "ui/workbench/BarReplay.h"

#include "store/BarAssembly.h"
#include "ui/framework/UIDefs.h"

#include <algorithm>

namespace workbench {

QString ReplayCommandName(ReplayCommand command)
{
    switch (command) {
    case ReplayCommand::Begin:
        return QStringLiteral("从此处开始复盘");
    case ReplayCommand::Step:
        return QStringLiteral("下一根K线\t→");
    case ReplayCommand::Play1:
        return QStringLiteral("播放 1根/秒");
    case ReplayCommand::Play2:
        return QStringLiteral("播放 2根/秒");
    case ReplayCommand::Play5:
        return QStringLiteral("播放 5根/秒");
    case ReplayCommand::Play10:
        return QStringLiteral("播放 10根/秒");
    case ReplayCommand::Pause:
        return QStringLiteral("暂停");
    case ReplayCommand::End:
        return QStringLiteral("结束复盘\tEsc");
    }
    return {};
}

CBarReplay::CBarReplay(ui::CKLineWnd& chart, int secondMs) : m_chart(chart), m_secondMs(std::max(secondMs, 1))
{
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
}

bool CBarReplay::Begin(int bar)
{
    const auto bars = m_chart.bars();
    // Bar numbers count back from the newest shown, while bars() starts at the window's first:
    // with windowFirst 20, bar 23 is entry 3.
    const int i = bar - m_chart.windowFirst();
    if (i < 0 || i >= int(bars.size()))
        return false;
    // A limit of 0 means no replay, so a bar without a positive stamp cannot start one.
    const std::int64_t stamp = store::BarStamp(bars[std::size_t(i)]);
    if (stamp <= 0)
        return false;
    // Paused after the checks: a refused Begin leaves a running replay as it was.
    Pause();
    const int visible = std::max(1, m_chart.windowEnd() - m_chart.windowFirst());
    m_chart.SetReplayLimit(stamp);
    m_chart.SetBarWindow(0, visible);
    // The chosen bar is now number 0, so a visible crosshair goes there with it.
    if (ui::ChartCursor* cursor = m_chart.cursor(); cursor && cursor->shown != ui::kCursorHidden) {
        cursor->index = cursor->targetIndex = 0;
        m_chart.SetCursorOffset(0);
    }
    return true;
}

bool CBarReplay::Step()
{
    if (!active())
        return false;
    const std::int64_t next =
        store::NextBarStamp(m_chart.store(), m_chart.barWindow(), m_chart.replayLimit());
    if (next == 0) {
        Pause();
        return false;
    }
    // A window scrolled into the past keeps its bars; at the newest bar the new one comes in at
    // the right edge. The crosshair stays on its bar, or on the newest it was on.
    if (m_chart.windowFirst() > 0)
        m_chart.SetBarWindow(m_chart.windowFirst() + 1, m_chart.windowEnd() + 1);
    // One more bar shown raises the number of the older ones by one: bar 5 becomes 6. With the
    // window moved from 3 to 4 as well, the crosshair's offset stays 2.
    if (ui::ChartCursor* cursor = m_chart.cursor();
        cursor && cursor->shown != ui::kCursorHidden && cursor->index > 0) {
        cursor->index = cursor->targetIndex = cursor->index + 1;
        m_chart.SetCursorOffset(cursor->index - m_chart.windowFirst());
    }
    m_chart.SetReplayLimit(next);
    return true;
}

void CBarReplay::Play(int barsPerSecond)
{
    if (!active() ||
        std::find(kReplaySpeeds.begin(), kReplaySpeeds.end(), barsPerSecond) == kReplaySpeeds.end())
        return;
    m_speed = barsPerSecond;
    // Five bars a second with a 1000 ms second gives 200 ms. The lower bound matters for a very
    // short second, where the division would give 0.
    m_timer.start(std::max(1, m_secondMs / barsPerSecond));
}

void CBarReplay::Pause()
{
    m_speed = 0;
    m_timer.stop();
}

void CBarReplay::End()
{
    // Before the active check, since the limit can already be gone while the timer still runs.
    Pause();
    if (!active())
        return;
    const int visible = std::max(1, m_chart.windowEnd() - m_chart.windowFirst());
    m_chart.SetReplayLimit(0);
    m_chart.SetBarWindow(0, visible);
    // The crosshair's bar number would now name another bar.
    if (ui::ChartCursor* cursor = m_chart.cursor(); cursor && cursor->shown != ui::kCursorHidden) {
        cursor->shown = ui::kCursorHidden;
        m_chart.SetCursorOffset(-1);
    }
}

void CBarReplay::Command(ReplayCommand command, int bar)
{
    switch (command) {
    case ReplayCommand::Begin:
        Begin(bar);
        return;
    case ReplayCommand::Step:
        Pause();
        Step();
        return;
    case ReplayCommand::Play1:
    case ReplayCommand::Play2:
    case ReplayCommand::Play5:
    case ReplayCommand::Play10:
        // Relies on Play1 to Play10 standing together in the order of kReplaySpeeds: Play5 is 2
        // after Play1 and picks entry 2, speed 5.
        Play(kReplaySpeeds[std::size_t(int(command) - int(ReplayCommand::Play1))]);
        return;
    case ReplayCommand::Pause:
        Pause();
        return;
    case ReplayCommand::End:
        End();
        return;
    }
}

void CBarReplay::tick()
{
    if (!active() || !Step())
        Pause();
}

bool CBarReplay::OnKey(int key)
{
    if (!active())
        return false;
    switch (key) {
    case ui::VK_RIGHT:
    case ui::VK_SPACE:
        Pause();
        Step();
        return true;
    case ui::VK_ESCAPE:
        End();
        return true;
    case ui::VK_OEM_PLUS:
    case ui::VK_ADD: {
        // The first speed above the present one: 2 gives 5, paused (0) starts at 1, and 10 stays
        // at 10.
        const auto faster = std::upper_bound(kReplaySpeeds.begin(), kReplaySpeeds.end(), m_speed);
        Play(faster == kReplaySpeeds.end() ? kReplaySpeeds.back() : *faster);
        return true;
    }
    case ui::VK_OEM_MINUS:
    case ui::VK_SUBTRACT: {
        // Finds the present speed itself, so the entry before it is the slower one: 5 gives 2, and
        // 1 pauses.
        const auto slower = std::lower_bound(kReplaySpeeds.begin(), kReplaySpeeds.end(), m_speed);
        if (m_speed == 0 || slower == kReplaySpeeds.begin())
            Pause();
        else
            Play(*(slower - 1));
        return true;
    }
    default:
        return false;
    }
}

} // namespace workbench
