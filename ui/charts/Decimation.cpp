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

bool DrawableBar(const protocol::DailyKLine& k)
{
    const float open = k.open, high = k.high, low = k.low, close = k.close;
    return std::isfinite(open) && std::isfinite(high) && std::isfinite(low) && std::isfinite(close) &&
           open > 0 && high > 0 && low > 0 && close > 0;
}

namespace {

// Calls f(begin, end) for each run of points x = x0 + i, i in [0, n), that share a column. A
// column is found from a guess of its length and a few probes, so the cost follows the columns.
template <class F> void forEachColumn(const ColumnMap& map, float x0, int n, F&& f)
{
    const float dx = std::fabs(map.xMax - map.xMin);
    const int perColumn = map.width() > 0 ? std::max(1, int(dx / float(map.width()))) : n;
    int i = 0;
    while (i < n) {
        const int c = map.Column(x0 + float(i));
        int j = std::min(n, i + perColumn);
        while (j < n && map.Column(x0 + float(j)) == c)
            ++j;
        while (j > i + 1 && map.Column(x0 + float(j - 1)) != c)
            --j;
        f(i, j);
        i = j;
    }
}

// The lowest and highest of n values; a NaN is passed over (std::min and std::max keep their
// first argument against it). Four lanes, so the comparisons do not wait on each other.
void extremes(const float* v, int n, float& lo, float& hi)
{
    float l[4] = {lo, lo, lo, lo}, h[4] = {hi, hi, hi, hi};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) {
            l[k] = std::min(l[k], v[i + k]);
            h[k] = std::max(h[k], v[i + k]);
        }
    for (; i < n; ++i) {
        l[0] = std::min(l[0], v[i]);
        h[0] = std::max(h[0], v[i]);
    }
    lo = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
    hi = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
}

} // namespace

void BuildBarSeries(std::span<const protocol::ChartBar> bars, int n, float x0, const ColumnMap& map,
                    ChartSeries& candles, ChartSeries& volume)
{
    n = std::clamp(n, 0, int(bars.size()));
    candles.style = ChartStyle::KLine;
    volume.style = ChartStyle::VolStick;
    const auto tagOf = [](const protocol::DailyKLine& k) {
        return k.open == k.close ? 0.0f : (k.close > k.open ? 1.0f : -1.0f);
    };
    if (!map.Thins(n)) {
        candles.points.reserve(std::size_t(n) * 8);
        volume.points.reserve(std::size_t(n) * 3);
        for (int i = 0; i < n; ++i) {
            const protocol::DailyKLine& k = bars[std::size_t(i)].kline;
            const float x = x0 + float(i);
            // A bar with a price that is zero or not a number shows nothing rather than a spike.
            if (DrawableBar(k))
                candles.AddBar(x, k.high, k.low, k.open, k.close);
            else
                candles.AddBar(x, NAN, NAN, NAN, NAN);
            volume.AddPoint(tagOf(k), x, k.volume >= 0 ? float(k.volume) : NAN);
        }
        return;
    }
    candles.points.reserve(std::size_t(map.width() + 2) * 8);
    volume.points.reserve(std::size_t(map.width() + 2) * 3);
    forEachColumn(map, x0, n, [&](int begin, int end) {
        float high = 0, low = 0, open = 0, close = 0, x = 0;
        bool any = false;
        float most = -1, mostTag = 0, mostX = 0;
        for (int i = begin; i < end; ++i) {
            const protocol::DailyKLine& k = bars[std::size_t(i)].kline;
            if (DrawableBar(k)) {
                if (!any) {
                    // Bars run newest first: the first of the column closes it.
                    x = x0 + float(i);
                    high = k.high;
                    low = k.low;
                    close = k.close;
                    any = true;
                } else {
                    high = std::max(high, float(k.high));
                    low = std::min(low, float(k.low));
                }
                open = k.open;
            }
            if (k.volume >= 0 && float(k.volume) > most) {
                most = float(k.volume);
                mostTag = tagOf(k);
                mostX = x0 + float(i);
            }
        }
        if (any)
            candles.AddBar(x, high, low, open, close);
        if (most >= 0)
            volume.AddPoint(mostTag, mostX, most);
    });
}

void BuildThinnedSeries(const IndicatorDef& def, std::vector<ChartSeries>& list, int first, int count,
                        float offset, const ColumnMap& map)
{
    for (std::size_t li = 0; li < def.lines.size(); ++li) {
        const IndicatorLine& line = def.lines[li];
        ChartSeries s;
        s.pen = settings::ColorKey(int(settings::ColorKey::PreDefined1) + std::clamp(int(li), 0, 5));
        s.style = ChartStyleFromName(line.style);
        s.name = line.name;
        s.inRange = 1;
        const int n = std::clamp(count, 0, int(line.values.size()));
        const float x0 = float(first) + offset;
        const float* values = line.values.data();
        if (!map.Thins(n)) {
            s.points.reserve(std::size_t(n) * std::size_t(s.stride()));
            for (int i = 0; i < n; ++i)
                s.AddPoint(0.0f, x0 + float(i), values[i]);
        } else {
            s.points.reserve(std::size_t(map.width() + 2) * 2 * std::size_t(s.stride()));
            forEachColumn(map, x0, n, [&](int begin, int end) {
                float lo = INFINITY, hi = -INFINITY;
                extremes(values + begin, end - begin, lo, hi);
                if (!std::isfinite(lo) || !std::isfinite(hi)) {
                    // An infinity (or nothing but NaN): the finite extremes the slow way.
                    lo = INFINITY;
                    hi = -INFINITY;
                    for (int i = begin; i < end; ++i)
                        if (std::isfinite(values[i])) {
                            lo = std::min(lo, values[i]);
                            hi = std::max(hi, values[i]);
                        }
                    if (lo > hi)
                        return;
                }
                // The extreme nearer the column's first value comes first, so the line runs on
                // from the previous column without a needless stroke.
                const float start = std::isfinite(values[begin]) ? values[begin] : lo;
                const bool highFirst = hi - start < start - lo;
                const float x = x0 + float(begin);
                s.AddPoint(0.0f, x, highFirst ? hi : lo);
                if (hi != lo)
                    s.AddPoint(0.0f, x, highFirst ? lo : hi);
            });
        }
        list.push_back(std::move(s));
    }
}

} // namespace ui
