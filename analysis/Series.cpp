#include "analysis/Series.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace analysis::series {

namespace {

using Index = std::ptrdiff_t;

bool AllFinite(const float* x, std::size_t n)
{
    // Branch-free so the check vectorizes: a non-finite value makes the product NaN.
    float acc = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        acc += x[i] * 0.0f;
    return acc == 0.0f;
}

// Window sums where every value is finite: out[i] = scale(count) * sum. The steady part takes four
// bars per step so the dependency chain is one add per four bars.
template <bool Mean>
void WindowSumFinite(const float* __restrict x, std::size_t n, Index N, float* __restrict out)
{
    const Index last = Index(n) - 1;
    const Index warm = std::min<Index>(N, Index(n));
    double s = 0.0;
    Index i = last;
    for (Index k = 1; k <= warm; ++k, --i) {
        s += double(x[i]);
        out[i] = Mean ? float(s / double(k)) : float(s);
    }
    const double scale = Mean ? 1.0 / double(N) : 1.0;
    for (; i >= 3; i -= 4) {
        const double d0 = double(x[i]) - double(x[i + N]);
        const double d1 = double(x[i - 1]) - double(x[i - 1 + N]);
        const double d2 = double(x[i - 2]) - double(x[i - 2 + N]);
        const double d3 = double(x[i - 3]) - double(x[i - 3 + N]);
        const double e1 = d0 + d1;
        const double e2 = e1 + d2;
        const double e3 = e2 + d3;
        out[i] = float((s + d0) * scale);
        out[i - 1] = float((s + e1) * scale);
        out[i - 2] = float((s + e2) * scale);
        s += e3;
        out[i - 3] = float(s * scale);
    }
    for (; i >= 0; --i) {
        s += double(x[i]) - double(x[i + N]);
        out[i] = float(s * scale);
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

template <bool Mean> void WindowSum(const float* x, std::size_t n, Index N, float* out)
{
    if (n == 0)
        return;
    if (AllFinite(x, n))
        WindowSumFinite<Mean>(x, n, N, out);
    else
        WindowSumAny<Mean>(x, n, N, out);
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

void Ma(const float* x, std::size_t n, int N, float* out)
{
    WindowSum<true>(x, n, std::max(N, 1), out);
}

void Sum(const float* x, std::size_t n, int N, float* out)
{
    if (n == 0)
        return;
    if (N > 0) {
        WindowSum<false>(x, n, N, out);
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

template <class In, class Out> void RecurT(const In* x, std::size_t n, double a, double b, Out* out)
{
    if (n == 0)
        return;
    Index i = Index(n) - 1;
    double y = double(x[i]);
    out[i] = Out(y);
    --i;
    // Four bars per step: y[i-3] depends on y[i+1] through one multiply and one add.
    const double b2 = b * b, b3 = b2 * b, b4 = b3 * b;
    for (; i >= 3; i -= 4) {
        const double u0 = a * double(x[i]);
        const double u1 = a * double(x[i - 1]);
        const double u2 = a * double(x[i - 2]);
        const double u3 = a * double(x[i - 3]);
        const double v1 = u1 + b * u0;
        const double v2 = u2 + b * v1;
        const double v3 = u3 + b * v2;
        out[i] = Out(u0 + b * y);
        out[i - 1] = Out(v1 + b2 * y);
        out[i - 2] = Out(v2 + b3 * y);
        y = v3 + b4 * y;
        out[i - 3] = Out(y);
    }
    for (; i >= 0; --i) {
        y = a * double(x[i]) + b * y;
        out[i] = Out(y);
    }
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
