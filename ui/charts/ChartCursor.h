#pragma once
// The crosshair state shared by the quotation canvas, which owns it, draws it and moves it with
// the mouse, and the charts, which move it with the arrow keys and place it on their data.

#include "ui/framework/UIDefs.h"

#include <QPoint>

namespace ui {

// Values of ChartCursor::shown.
constexpr int kCursorHidden = 0;
constexpr int kCursorFollowsMouse = 1;
constexpr int kCursorOnData = 2; // placed on a minute's price or a bar's close by the keys

struct ChartCursor
{
    int x = 0; // pixel, canvas coordinates
    int y = 0;
    int index = -1;       // minute index or bar index
    int targetIndex = -1; // the bar the K-line chart is to load and scroll to
    Rect plot;            // the chart's plot area shrunk by 2 pixels at the right and bottom
    int shown = kCursorHidden;
};

struct DragState
{
    bool active = false;
    QPoint start;
    QPoint current;
};

} // namespace ui
