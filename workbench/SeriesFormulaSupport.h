#pragma once
// What the two halves of CSeriesFormula (bar by bar, whole series) share. Internal to workbench.

#include "protocol/Records.h"

#include <lua.hpp>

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
