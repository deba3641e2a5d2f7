#pragma once
// What the two halves of CSeriesFormula (bar by bar, whole series) share: argument reading, the bar
// fields and the series functions' steps. Internal to workbench.

#include "protocol/Records.h"
#include "workbench/SeriesFormula.h"

#include <lua.hpp>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace workbench::detail {

// Series call sites a formula may have; each keeps up to one value per bar.
constexpr std::size_t kMaxSeriesCalls = 64;

inline double Num(lua_State* L, int index)
{
    return lua_tonumberx(L, index, nullptr);
}

// A window length argument: 0 or less means every bar.
inline int Window(double n)
{
    if (!(n >= 1.0))
        return 0;
    return n > 1e9 ? 1'000'000'000 : int(n);
}

// The bar fields a formula reads as globals, in the order of BarField.
constexpr int kBarFieldCount = 6;
constexpr std::string_view kBarFields[kBarFieldCount] = {"close", "open", "high", "low", "volume", "amount"};

inline double BarField(const protocol::DailyKLine& k, int field)
{
    switch (field) {
    case 0:
        return double(k.close);
    case 1:
        return double(k.open);
    case 2:
        return double(k.high);
    case 3:
        return double(k.low);
    case 4:
        return double(k.volume);
    default:
        return double(k.amount);
    }
}

} // namespace workbench::detail

namespace workbench {

template <CSeriesFormula::Step kind>
inline double CSeriesFormula::step(Site& s, double x, double y, double z, bool zGiven)
{
    using detail::Window;
    if constexpr (kind == Step::Sum || kind == Step::Ma) {
        const int n = Window(y);
        s.a.push_back(x);
        const std::size_t count = s.a.size();
        s.sum += x;
        if (n > 0 && count > std::size_t(n))
            s.sum -= s.a[count - 1 - std::size_t(n)];
        const std::size_t w = n > 0 ? std::min(count, std::size_t(n)) : count;
        return kind == Step::Ma ? s.sum / double(w) : s.sum;
    } else if constexpr (kind == Step::Ema) {
        const double n = std::max(1, Window(y));
        s.last = s.sum == 0.0 ? x : (2.0 * x + (n - 1.0) * s.last) / (n + 1.0);
        s.sum = 1.0; // started
        return s.last;
    } else if constexpr (kind == Step::Sma) {
        const double n = std::max(1, Window(y));
        const double m = zGiven ? std::clamp(z, 0.0, n) : 1.0;
        s.last = s.sum == 0.0 ? x : (m * x + (n - m) * s.last) / n;
        s.sum = 1.0;
        return s.last;
    } else if constexpr (kind == Step::Hhv || kind == Step::Llv) {
        s.a.push_back(x);
        const int n = Window(y);
        const std::size_t count = s.a.size();
        const std::size_t from = n > 0 && count > std::size_t(n) ? count - std::size_t(n) : 0;
        const auto begin = s.a.begin() + std::ptrdiff_t(from);
        return kind == Step::Hhv ? *std::max_element(begin, s.a.end()) : *std::min_element(begin, s.a.end());
    } else if constexpr (kind == Step::Ref) {
        s.a.push_back(x);
        const int n = Window(y);
        const std::size_t count = s.a.size();
        const std::size_t at = count > std::size_t(n) ? count - 1 - std::size_t(n) : 0;
        return s.a[at];
    } else {
        static_assert(kind == Step::Cross);
        const bool started = s.sum != 0.0;
        const bool wasAbove = s.last != 0.0;
        const double result = started && x > y && !wasAbove ? 1.0 : 0.0;
        s.last = x > y ? 1.0 : 0.0;
        s.sum = 1.0;
        return result;
    }
}

} // namespace workbench
