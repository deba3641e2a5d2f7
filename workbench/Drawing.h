#pragma once
// Drawings on the K-line chart: the tools, their anchors (bar date and time, unadjusted price)
// and the blob that keeps one chart's drawings in Stock.DB. Plain values; any thread.

#include "protocol/Records.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace workbench {

enum class DrawingKind : std::uint8_t
{
    TrendLine = 1,
    Ray,
    HorizontalLine,
    VerticalLine,
    ParallelChannel,
    Rectangle,
    Fibonacci,
    TextNote,
};
constexpr int kDrawingKindCount = 8;

// The retracement levels of the Fibonacci tool, as fractions of the span from anchor 1 to 0.
inline constexpr std::array<float, 6> kFibonacciLevels{0.0f, 0.236f, 0.382f, 0.5f, 0.618f, 1.0f};

// A point of a drawing: the bar it sits on and its price without adjustment, so that it stays on
// its bar whatever the window, zoom or adjustment.
struct DrawingAnchor
{
    std::int32_t date = 0; // YYYYMMDD of the bar
    std::int16_t time = 0; // HHMM of an intraday bar, 0 for daily bars
    float price = 0.0f;    // unadjusted
    friend bool operator==(const DrawingAnchor&, const DrawingAnchor&) = default;
};

struct Drawing
{
    DrawingKind kind = DrawingKind::TrendLine;
    std::array<DrawingAnchor, 3> anchors{};
    QString text; // the text note's text
    friend bool operator==(const Drawing&, const Drawing&) = default;
};

// Anchors the user places for a tool: 1 for the lines across the chart and the note, 3 for the
// channel (the third point gives the parallel), 2 for the others.
int AnchorCount(DrawingKind kind);
// The tool's name in the chart's menu ("趋势线" ...).
QString DrawingKindName(DrawingKind kind);
bool ValidKind(int kind);

// Blob of one chart's drawings: version byte, count, records. Decode refuses truncated or
// inconsistent data (nothing rather than part).
QByteArray EncodeDrawings(std::span<const Drawing> drawings);
std::optional<std::vector<Drawing>> DecodeDrawings(const QByteArray& blob);
// More than this many drawings per chart are not stored.
constexpr int kMaxDrawingsPerChart = 10000;

// The inverse of the bar assembly's price adjustment: the unadjusted price that adjusts to
// `adjusted` for a bar dated `date`.
float UnadjustPrice(float adjusted, std::int32_t date, std::span<const protocol::ExRightsRecord> events,
                    int adjustCommand);

} // namespace workbench
