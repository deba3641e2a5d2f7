#pragma once
// Bar series for the analysis tests: hand-made columns and long random walks, newest bar first.

#include "analysis/Indicators.h"

#include <cmath>
#include <random>

namespace analysistest {

// Columns from (open, high, low, close, volume) rows given newest first.
struct Row
{
    float o, h, l, c, v;
};

inline analysis::BarColumns Columns(std::initializer_list<Row> rows)
{
    analysis::BarColumns b;
    for (const Row& r : rows) {
        b.open.push_back(r.o);
        b.high.push_back(r.h);
        b.low.push_back(r.l);
        b.close.push_back(r.c);
        b.volume.push_back(r.v);
    }
    return b;
}

// A random walk around 10 yuan with volumes of 1,000 to 1,000,000 lots; bar 0 is the newest.
inline analysis::BarColumns RandomBars(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> step(0.0, 0.02);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    analysis::BarColumns b;
    b.Resize(n);
    double close = 10.0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = n - 1 - k;
        const double open = close * (1.0 + step(rng) * 0.3);
        close = std::max(0.5, close * (1.0 + step(rng)));
        const double high = std::max(open, close) * (1.0 + 0.01 * unit(rng));
        const double low = std::min(open, close) * (1.0 - 0.01 * unit(rng));
        b.open[i] = float(open);
        b.high[i] = float(high);
        b.low[i] = float(low);
        b.close[i] = float(close);
        b.volume[i] = float(std::floor(1000.0 + 999000.0 * unit(rng)));
    }
    return b;
}

// The same bars with every price rounded to the tick (0.01 for shares, 0.001 for funds), as quotes
// come.
inline analysis::BarColumns OnGrid(analysis::BarColumns b, double tick)
{
    for (std::vector<float>* prices : {&b.open, &b.high, &b.low, &b.close})
        for (float& p : *prices)
            p = float(std::round(p / tick) * tick);
    return b;
}

} // namespace analysistest
