#include "analysis/Series.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace analysis::series {

namespace {

using Index = std::ptrdiff_t;

bool AllFiniteBits(const float* x, std::size_t n)
{
    // On the exponent bits, so the check is an integer or-reduction that vectorizes.
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t u;
        std::memcpy(&u, x + i, sizeof u);
        bad |= std::uint32_t((u & 0x7f800000u) == 0x7f800000u);
    }
    return bad == 0;
}

// Windows over one input of finite values, a block of bars at a time. P[j], the sum of x[j .. n-1],
// is kept for the block and the longest window above it, so every window is the difference of two
// prefix sums: one serial pass per input, and a pass per window that vectorizes. The rounding error
// of a difference is that of the N additions between its ends, so long series do not drift.
template <bool Mean>
void PrefixWindows(const float* __restrict x, std::size_t n, const Window* windows, std::size_t count)
{
    Index maxN = 1;
    for (std::size_t k = 0; k < count; ++k)
        maxN = std::max<Index>(maxN, std::max(windows[k].N, 1));
    maxN = std::min<Index>(maxN, Index(n));
    const Index block = std::max<Index>(2048, maxN);
    // buf[t] holds P[to + t]; entries past the oldest bar read as P[n] = 0.
    std::vector<double> buf(std::size_t(block + maxN + 1), 0.0);
    double* __restrict P = buf.data();
    double s = 0.0;
    Index prevTo = Index(n);
    for (Index from = Index(n) - 1; from >= 0; from -= block) {
        const Index to = std::max<Index>(from - block + 1, 0);
        if (prevTo < Index(n))
            std::memmove(P + (prevTo - to), P, std::size_t(maxN + 1) * sizeof(double));
        prevTo = to;
        // Four bars per step, so the dependency chain is one add per four bars.
        Index i = from;
        for (; i >= to + 3; i -= 4) {
            const double e1 = double(x[i]) + double(x[i - 1]);
            const double e2 = e1 + double(x[i - 2]);
            const double e3 = e2 + double(x[i - 3]);
            P[i - to] = s + double(x[i]);
            P[i - 1 - to] = s + e1;
            P[i - 2 - to] = s + e2;
            s += e3;
            P[i - 3 - to] = s;
        }
        for (; i >= to; --i) {
            s += double(x[i]);
            P[i - to] = s;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const Index N = std::max(windows[k].N, 1);
            float* __restrict out = windows[k].out + to;
            const double* __restrict q = P;
            // Full windows: bars up to n-N; the older ones average what exists.
            const Index fullEnd = std::min<Index>(from, Index(n) - N);
            const double scale = Mean ? 1.0 / double(N) : 1.0;
            for (Index t = 0; t <= fullEnd - to; ++t)
                out[t] = float((q[t] - q[t + N]) * scale);
            for (Index j = std::max<Index>(to, fullEnd + 1); j <= from; ++j)
                out[j - to] = Mean ? float(q[j - to] / double(Index(n) - j)) : float(q[j - to]);
        }
    }
}

// The same over values that may be infinite or NaN: those are counted apart from the finite sum so
// that a NaN leaves the window with the bar that brought it, as a plain re-summation would.
template <bool Mean> void WindowSumAny(const float* x, std::size_t n, Index N, float* out)
{
    double s = 0.0;
    Index nan = 0, posInf = 0, negInf = 0;
    auto add = [&](float v, int sign) {
        if (std::isfinite(v))
            s += sign * double(v);
        else if (std::isnan(v))
            nan += sign;
        else if (v > 0)
            posInf += sign;
        else
            negInf += sign;
    };
    for (Index i = Index(n) - 1; i >= 0; --i) {
        add(x[i], 1);
        if (i + N < Index(n))
            add(x[i + N], -1);
        const Index count = std::min<Index>(N, Index(n) - i);
        double v;
        if (nan > 0 || (posInf > 0 && negInf > 0))
            v = std::numeric_limits<double>::quiet_NaN();
        else if (posInf > 0)
            v = std::numeric_limits<double>::infinity();
        else if (negInf > 0)
            v = -std::numeric_limits<double>::infinity();
        else
            v = s;
        out[i] = Mean ? float(v / double(count)) : float(v);
    }
}

template <bool Mean> void WindowSums(const Window* windows, std::size_t count, std::size_t n)
{
    if (n == 0)
        return;
    // Windows over the same input are taken together; the caller lists them side by side.
    for (std::size_t k = 0; k < count;) {
        std::size_t end = k + 1;
        while (end < count && windows[end].x == windows[k].x)
            ++end;
        if (AllFiniteBits(windows[k].x, n)) {
            PrefixWindows<Mean>(windows[k].x, n, windows + k, end - k);
        } else {
            for (std::size_t j = k; j < end; ++j)
                WindowSumAny<Mean>(windows[j].x, n, std::max(windows[j].N, 1), windows[j].out);
        }
        k = end;
    }
}

template <class Better>
void Extreme(const float* __restrict x, std::size_t n, int period, float* __restrict out, Better better)
{
    if (n == 0)
        return;
    const Index N = std::max(period, 1);
    const Index count = Index(n);
    if (N <= 32) {
        // A plain rescan of short windows, a block at a time so it stays in cache; the inner loop
        // has no branches and vectorizes.
        constexpr Index kBlock = 2048;
        for (Index b = 0; b < count; b += kBlock) {
            const Index e = std::min(count, b + kBlock);
            for (Index i = b; i < e; ++i)
                out[i] = x[i];
            for (Index j = 1; j < N; ++j) {
                const Index stop = std::min(e, count - j);
                for (Index i = b; i < stop; ++i) {
                    const float v = x[i + j];
                    out[i] = better(v, out[i]) ? v : out[i];
                }
            }
        }
        return;
    }
    // Long windows: van Herk / Gil-Werman, prefix and suffix extremes within blocks of N.
    std::vector<float> prefix(n), suffix(n);
    for (Index b = 0; b < count; b += N) {
        const Index e = std::min(count, b + N);
        prefix[b] = x[b];
        for (Index i = b + 1; i < e; ++i)
            prefix[i] = better(x[i], prefix[i - 1]) ? x[i] : prefix[i - 1];
        suffix[e - 1] = x[e - 1];
        for (Index i = e - 2; i >= b; --i)
            suffix[i] = better(x[i], suffix[i + 1]) ? x[i] : suffix[i + 1];
    }
    const Index full = std::max<Index>(count - N + 1, 0);
    for (Index i = 0; i < full; ++i) {
        const float p = prefix[i + N - 1];
        out[i] = better(p, suffix[i]) ? p : suffix[i];
    }
    const Index lastBlock = (count - 1) / N;
    for (Index i = full; i < count; ++i) {
        if (i / N == lastBlock) {
            out[i] = suffix[i];
        } else {
            const float p = prefix[count - 1];
            out[i] = better(p, suffix[i]) ? p : suffix[i];
        }
    }
}

} // namespace

bool AllFinite(const float* x, std::size_t n)
{
    return AllFiniteBits(x, n);
}

void Ma(const float* x, std::size_t n, int N, float* out)
{
    const Window w{x, N, out};
    WindowSums<true>(&w, 1, n);
}

void Ma(const Window* windows, std::size_t count, std::size_t n)
{
    WindowSums<true>(windows, count, n);
}

void Sum(const Window* windows, std::size_t count, std::size_t n)
{
    WindowSums<false>(windows, count, n);
}

void Sum(const float* x, std::size_t n, int N, float* out)
{
    if (n == 0)
        return;
    if (N > 0) {
        const Window w{x, N, out};
        WindowSums<false>(&w, 1, n);
        return;
    }
    // Running total of every older value except the oldest bar's; a non-finite value stays in it.
    const Index last = Index(n) - 1;
    out[last] = 0.0f;
    double s = 0.0;
    for (Index i = last - 1; i >= 0; --i) {
        s += double(x[i]);
        out[i] = float(s);
    }
}

namespace {

// y = a*x + b*y along the bars, four at a time: y[i-3] depends on y[i+1] through one multiply and
// one add. T is double, or a vector of doubles for several averages over the same bars.
template <class T> struct RecurChain
{
    T a, b, b2, b3, b4, y;

    RecurChain(T a_, T b_, T y0) : a(a_), b(b_), b2(b_ * b_), b3(b2 * b_), b4(b3 * b_), y(y0) {}

    void Step4(T x0, T x1, T x2, T x3, T (&o)[4])
    {
        const T u0 = a * x0;
        const T u1 = a * x1;
        const T u2 = a * x2;
        const T u3 = a * x3;
        const T v1 = u1 + b * u0;
        const T v2 = u2 + b * v1;
        const T v3 = u3 + b * v2;
        o[0] = u0 + b * y;
        o[1] = v1 + b2 * y;
        o[2] = v2 + b3 * y;
        y = v3 + b4 * y;
        o[3] = y;
    }
    T Step(T x)
    {
        y = a * x + b * y;
        return y;
    }
};

// Two doubles, lane by lane exactly as two scalars would be computed.
using Double2 = double __attribute__((vector_size(16)));

template <class In, class Out> void RecurT(const In* x, std::size_t n, double a, double b, Out* out)
{
    if (n == 0)
        return;
    Index i = Index(n) - 1;
    RecurChain<double> e(a, b, double(x[i]));
    out[i] = Out(e.y);
    --i;
    for (; i >= 3; i -= 4) {
        double o[4];
        e.Step4(double(x[i]), double(x[i - 1]), double(x[i - 2]), double(x[i - 3]), o);
        out[i] = Out(o[0]);
        out[i - 1] = Out(o[1]);
        out[i - 2] = Out(o[2]);
        out[i - 3] = Out(o[3]);
    }
    for (; i >= 0; --i)
        out[i] = Out(e.Step(double(x[i])));
}

} // namespace

void Recur(const float* x, std::size_t n, double a, double b, float* out)
{
    RecurT(x, n, a, b, out);
}

void Recur(const float* x, std::size_t n, double a, double b, double* out)
{
    RecurT(x, n, a, b, out);
}

void Recur(const double* x, std::size_t n, double a, double b, double* out)
{
    RecurT(x, n, a, b, out);
}

void EmaFactors(int N, double& a, double& b)
{
    const double den = double(float(N + 1));
    a = 2.0 / den;
    b = double(N - 1) / den;
}

void Ema(const float* x, std::size_t n, int N, float* out)
{
    double a, b;
    EmaFactors(N, a, b);
    Recur(x, n, a, b, out);
}

void Macd(const float* __restrict x, std::size_t n, int fastN, int slowN, int signalN, float* __restrict diff,
          float* __restrict dea, float* __restrict macd)
{
    if (n == 0)
        return;
    double af, bf, as, bs, ae, be;
    EmaFactors(fastN, af, bf);
    EmaFactors(slowN, as, bs);
    EmaFactors(signalN, ae, be);
    Index i = Index(n) - 1;
    // The fast and the slow average side by side, in the two lanes of one chain.
    const double oldest = double(x[i]);
    RecurChain<Double2> both(Double2{af, as}, Double2{bf, bs}, Double2{oldest, oldest});
    // Each average is rounded to single precision before the difference, as separate passes would.
    const auto difference = [](Double2 v) { return float(v[0]) - float(v[1]); };
    diff[i] = difference(both.y);
    RecurChain<double> signal(ae, be, double(diff[i]));
    dea[i] = float(signal.y);
    macd[i] = diff[i] - dea[i];
    --i;
    // Written out lane by lane: small arrays here are left on the stack at -O2.
    for (; i >= 3; i -= 4) {
        const double x0 = double(x[i]), x1 = double(x[i - 1]), x2 = double(x[i - 2]), x3 = double(x[i - 3]);
        Double2 f[4];
        both.Step4(Double2{x0, x0}, Double2{x1, x1}, Double2{x2, x2}, Double2{x3, x3}, f);
        const float d0 = difference(f[0]), d1 = difference(f[1]), d2 = difference(f[2]),
                    d3 = difference(f[3]);
        double e[4];
        signal.Step4(double(d0), double(d1), double(d2), double(d3), e);
        const float g0 = float(e[0]), g1 = float(e[1]), g2 = float(e[2]), g3 = float(e[3]);
        diff[i] = d0;
        diff[i - 1] = d1;
        diff[i - 2] = d2;
        diff[i - 3] = d3;
        dea[i] = g0;
        dea[i - 1] = g1;
        dea[i - 2] = g2;
        dea[i - 3] = g3;
        macd[i] = d0 - g0;
        macd[i - 1] = d1 - g1;
        macd[i - 2] = d2 - g2;
        macd[i - 3] = d3 - g3;
    }
    for (; i >= 0; --i) {
        const double xi = double(x[i]);
        const float d = difference(both.Step(Double2{xi, xi}));
        const float g = float(signal.Step(double(d)));
        diff[i] = d;
        dea[i] = g;
        macd[i] = d - g;
    }
}

void Sma(const float* x, std::size_t n, int N, float* out)
{
    Recur(x, n, 1.0 / double(N), double(N - 1) / double(N), out);
}

void Hhv(const float* x, std::size_t n, int N, float* out)
{
    Extreme(x, n, N, out, [](float a, float b) { return a > b; });
}

void Llv(const float* x, std::size_t n, int N, float* out)
{
    Extreme(x, n, N, out, [](float a, float b) { return a < b; });
}

void Ref(const float* x, std::size_t n, int k, float* out)
{
    if (n == 0)
        return;
    const std::size_t shift = std::size_t(std::max(k, 0));
    const std::size_t direct = n > shift ? n - shift : 0;
    for (std::size_t i = 0; i < direct; ++i)
        out[i] = x[i + shift];
    for (std::size_t i = direct; i < n; ++i)
        out[i] = x[n - 1];
}

} // namespace analysis::series
