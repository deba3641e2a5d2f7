#pragma once
// The series functions the indicator formulas are written in, over float arrays ordered newest
// first (index n-1 is the oldest bar). Each runs in time linear in n; sums are kept in double so
// long series do not drift, results are stored in single precision. Any thread; no state.
//
// REQUIRES for every function: out holds n floats and does not overlap x unless noted.

#include <cstddef>

namespace analysis::series {

// Mean of x[i .. i+N-1], only the elements that exist (fewer near the old end). N < 1 reads as 1.
void Ma(const float* x, std::size_t n, int N, float* out);

// N > 0: sum of x[i .. i+N-1] (existing elements only). N <= 0: sum of x[i .. n-2], every older
// value except the oldest bar's (0 for the oldest bar).
void Sum(const float* x, std::size_t n, int N, float* out);

// True when no value is infinite or NaN.
bool AllFinite(const float* x, std::size_t n);

// One line of a several-window pass: out gets the window of N over x. N < 1 reads as 1.
struct Window
{
    const float* x;
    int N;
    float* out;
};

// Ma, or Sum with N > 0, of every window in one pass over the bars; windows over the same x listed
// side by side share the pass over it. No out overlaps any x.
void Ma(const Window* windows, std::size_t count, std::size_t n);
void Sum(const Window* windows, std::size_t count, std::size_t n);

// y[n-1] = x[n-1]; y[i] = a*x[i] + b*y[i+1]. out may equal x.
void Recur(const float* x, std::size_t n, double a, double b, float* out);
void Recur(const float* x, std::size_t n, double a, double b, double* out);
void Recur(const double* x, std::size_t n, double a, double b, double* out);

// The EMA's a = 2/(N+1) and b = (N-1)/(N+1), N+1 rounded to single precision.
void EmaFactors(int N, double& a, double& b);

// EMA: a = 2/(N+1), b = (N-1)/(N+1). out may equal x.
void Ema(const float* x, std::size_t n, int N, float* out);

// MACD in one pass: diff = Ema(x, fastN) - Ema(x, slowN), each rounded to single precision first;
// dea = Ema(diff, signalN); macd = diff - dea. No output overlaps x or another output.
void Macd(const float* x, std::size_t n, int fastN, int slowN, int signalN, float* diff, float* dea,
          float* macd);

// SMA: y[i] = ((N-1)*y[i+1] + x[i]) / N. out may equal x.
void Sma(const float* x, std::size_t n, int N, float* out);

// Highest and lowest of x[i .. i+N-1] (existing elements only). N < 1 reads as 1.
void Hhv(const float* x, std::size_t n, int N, float* out);
void Llv(const float* x, std::size_t n, int N, float* out);

// x[i+k], or the oldest value x[n-1] where i+k runs past it. k < 0 reads as 0.
void Ref(const float* x, std::size_t n, int k, float* out);

} // namespace analysis::series
