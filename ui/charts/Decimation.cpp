#include "ui/charts/Decimation.h"

#include <algorithm>
#include <cmath>

namespace ui {

int ColumnMap::Column(float x) const
{
    const float dx = xMax - xMin;
    const float px =
        dx != 0 ? float(plotLeft) + (x - xMin) * float(plotRight - plotLeft) / dx : float(plotLeft);
    // Far outside the plot every point lands on the same column; the drawing clips it anyway.
    return int(std::clamp(px, -1.0e6f, 1.0e6f));
}

bool NeedsThinning(const ChartSeries& series, const ColumnMap& map)
{
    return map.width() > 0 && series.count > map.width();
}

namespace {

void thinBars(ChartSeries& s, const ColumnMap& map)
{
    const int n = std::min(s.count, int(s.points.size()) / 8);
    std::vector<float> out;
    out.reserve(std::size_t(std::min(n, map.width() + 2)) * 8);
    int column = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const float* b = &s.points[std::size_t(i) * 8];
        const float x = b[0], high = b[1], low = b[3], open = b[5], close = b[7];
        if (!std::isfinite(x) || !std::isfinite(high) || !std::isfinite(low) || !std::isfinite(open) ||
            !std::isfinite(close))
            continue;
        const int c = map.Column(x);
        if (count > 0 && c == column) {
            // Bars run newest first: a later bar of the column is older and gives the open.
            float* g = &out[out.size() - 8];
            g[1] = std::max(g[1], high);
            g[3] = std::min(g[3], low);
            g[5] = open;
            continue;
        }
        out.insert(out.end(), {x, high, x, low, x, open, x, close});
        column = c;
        ++count;
    }
    s.points = std::move(out);
    s.count = count;
}

void thinSticks(ChartSeries& s, const ColumnMap& map)
{
    const int n = std::min(s.count, int(s.points.size()) / 3);
    std::vector<float> out;
    out.reserve(std::size_t(std::min(n, map.width() + 2)) * 3);
    int column = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const float tag = s.tagAt(i), x = s.xAt(i), v = s.valueAt(i);
        if (!std::isfinite(x) || !std::isfinite(v))
            continue;
        const int c = map.Column(x);
        if (count > 0 && c == column) {
            float* g = &out[out.size() - 3];
            if (v > g[2]) {
                g[0] = tag;
                g[2] = v;
            }
            continue;
        }
        out.insert(out.end(), {tag, x, v});
        column = c;
        ++count;
    }
    s.points = std::move(out);
    s.count = count;
}

// Lines and signed sticks keep the lowest and highest value of each column, in the order they
// occur, so a line still reaches every extreme.
void thinExtremes(ChartSeries& s, const ColumnMap& map)
{
    const int n = std::min(s.count, int(s.points.size()) / 3);
    std::vector<float> out;
    out.reserve(std::size_t(std::min(n, 2 * map.width() + 4)) * 3);
    int count = 0;
    int i = 0;
    while (i < n) {
        const float x0 = s.xAt(i), v0 = s.valueAt(i);
        if (!std::isfinite(x0) || !std::isfinite(v0)) {
            ++i;
            continue;
        }
        const int column = map.Column(x0);
        int lo = i, hi = i;
        int j = i + 1;
        for (; j < n; ++j) {
            const float x = s.xAt(j), v = s.valueAt(j);
            if (!std::isfinite(x) || !std::isfinite(v))
                continue;
            if (map.Column(x) != column)
                break;
            if (v < s.valueAt(lo))
                lo = j;
            if (v > s.valueAt(hi))
                hi = j;
        }
        const int first = std::min(lo, hi), second = std::max(lo, hi);
        out.insert(out.end(), {s.tagAt(first), s.xAt(first), s.valueAt(first)});
        ++count;
        if (second != first) {
            out.insert(out.end(), {s.tagAt(second), s.xAt(second), s.valueAt(second)});
            ++count;
        }
        i = j;
    }
    s.points = std::move(out);
    s.count = count;
}

} // namespace

void ThinSeries(ChartSeries& series, const ColumnMap& map)
{
    if (!NeedsThinning(series, map))
        return;
    switch (series.style) {
    case ChartStyle::KLine:
        thinBars(series, map);
        break;
    case ChartStyle::VolStick:
        thinSticks(series, map);
        break;
    case ChartStyle::Line:
    case ChartStyle::ColorStick:
    case ChartStyle::MVolStick:
        thinExtremes(series, map);
        break;
    }
}

void ThinSeriesList(std::vector<ChartSeries>& list, const ColumnMap& map)
{
    for (ChartSeries& s : list)
        ThinSeries(s, map);
}

} // namespace ui
