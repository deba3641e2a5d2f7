#pragma once
// CBarReplay: bar replay on the K-line chart. From a chosen bar on, later bars are hidden; they
// come back one at a time (→ or space) or played at 1, 2, 5 or 10 bars a second, and Esc ends
// replay with the live series shown again. The chart hides the bars itself (its replay limit),
// so its indicators, drawings and info panel see only the bars shown, and quotes arriving
// meanwhile stay hidden. Owned beside the chart by the quotation host; user-interface thread only.

#include "ui/charts/KLineWnd.h"

#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>

namespace workbench {

// The playing speeds, bars a second.
constexpr std::array<int, 4> kReplaySpeeds{1, 2, 5, 10};

// The replay menu's commands, in menu order.
enum class ReplayCommand
{
    Begin,
    Step,
    Play1,
    Play2,
    Play5,
    Play10,
    Pause,
    End,
};
constexpr int kReplayCommandCount = 8;
QString ReplayCommandName(ReplayCommand command);

class CBarReplay
{
public:
    // The chart must outlive the replay. secondMs is how long a second of playing lasts.
    explicit CBarReplay(ui::CKLineWnd& chart, int secondMs = 1000);

    // Starts replay (again) at a bar of the chart (0 the newest shown, as the crosshair counts):
    // it becomes the newest bar shown, at the right edge. False when the chart does not hold it.
    bool Begin(int bar);
    // Shows the next bar. False, and playing stops, when no later bar is held.
    bool Step();
    // Plays at one of kReplaySpeeds (other values are ignored).
    void Play(int barsPerSecond);
    void Pause();
    // Ends replay: every bar is shown again, the newest at the right edge.
    void End();

    // True from Begin until End, another security or another period.
    bool active() const { return m_chart.replayLimit() != 0; }
    // Bars a second while playing, 0 while paused.
    int speed() const { return m_speed; }
    int intervalMs() const { return m_timer.interval(); }

    // A command of the replay menu; Begin starts at `bar` (see Begin), the others ignore it.
    void Command(ReplayCommand command, int bar = -1);

    // The chart's key filter: while active, → and space step (and pause), + and - play faster or
    // slower (below 1 a second pauses), Esc ends. True when the key was used.
    bool OnKey(int key);

private:
    void tick();

    ui::CKLineWnd& m_chart;
    const int m_secondMs;
    int m_speed = 0;
    QTimer m_timer;
};

} // namespace workbench
