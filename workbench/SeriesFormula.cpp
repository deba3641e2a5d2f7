#include "workbench/SeriesFormula.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace workbench {

// Like the base's built-ins, these read their arguments without raising. The one error they
// raise (too many call sites) is raised with no C++ object alive in the raising function.

namespace {

// Series call sites a formula may have; each keeps up to one value per bar.
constexpr std::size_t kMaxSeriesCalls = 64;

double Num(lua_State* L, int index)
{
    return lua_tonumberx(L, index, nullptr);
}

// A window length argument: 0 or less means every bar.
int Window(lua_State* L, int index)
{
    const double n = Num(L, index);
    if (!(n >= 1.0))
        return 0;
    return n > 1e9 ? 1'000'000'000 : int(n);
}

} // namespace

CSeriesFormula::CSeriesFormula(const analysis::FormulaLimits& limits) : FormulaEngine(limits)
{
    install(); // the base's constructor registered only its own globals
}

void CSeriesFormula::registerGlobals()
{
    FormulaEngine::registerGlobals();
    lua_State* L = state();
    if (!L)
        return;
    registerFunction("MAX", &CSeriesFormula::fnMax);
    registerFunction("MIN", &CSeriesFormula::fnMin);
    registerFunction("ABS", &CSeriesFormula::fnAbs);
    registerFunction("SQRT", &CSeriesFormula::fnSqrt);
    registerFunction("IF", &CSeriesFormula::fnIf);
    registerFunction("SUM", &CSeriesFormula::fnSum);
    registerFunction("MA", &CSeriesFormula::fnMa);
    registerFunction("EMA", &CSeriesFormula::fnEma);
    registerFunction("SMA", &CSeriesFormula::fnSma);
    registerFunction("HHV", &CSeriesFormula::fnHhv);
    registerFunction("LLV", &CSeriesFormula::fnLlv);
    registerFunction("REF", &CSeriesFormula::fnRef);
    registerFunction("CROSS", &CSeriesFormula::fnCross);
    // The bar's fields are read through the globals' metatable, so that nothing is written per
    // bar; formulas have no setmetatable to undo it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, static_cast<analysis::LuaSandbox*>(this));
    lua_pushcclosure(L, &CSeriesFormula::barField, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void CSeriesFormula::onRunStart()
{
    m_sites.clear();
    m_nextSite = 0;
    m_siteBar = -1;
}

CSeriesFormula::Site* CSeriesFormula::nextSite(lua_State* L)
{
    CSeriesFormula* f = self<CSeriesFormula>(L);
    if (!f->currentChartBar())
        return nullptr;
    if (f->currentBar() != f->m_siteBar) {
        f->m_siteBar = f->currentBar();
        f->m_nextSite = 0;
    }
    if (f->m_nextSite == f->m_sites.size()) {
        if (f->m_sites.size() >= kMaxSeriesCalls)
            return nullptr;
        f->m_sites.emplace_back();
    }
    Site* site = &f->m_sites[f->m_nextSite++];
    // Only proc_debug can revisit bars; a history never holds more values than the run has bars.
    if (site->a.size() >= std::size_t(f->barCount()))
        return nullptr;
    if (site->a.capacity() == 0)
        site->a.reserve(std::size_t(f->barCount()));
    return site;
}

namespace {

// Raises the error of a call past the limits. Called where no C++ object needs destroying.
int TooManySites(lua_State* L)
{
    lua_pushfstring(L, "series calls past their limits (%d per bar, one value per bar each)",
                    int(kMaxSeriesCalls));
    return lua_error(L);
}

} // namespace

int CSeriesFormula::noSite(lua_State* L)
{
    if (self<CSeriesFormula>(L)->currentChartBar())
        return TooManySites(L);
    lua_pushnumber(L, 0); // no bar is current
    return 1;
}

int CSeriesFormula::barField(lua_State* L)
{
    std::size_t length = 0;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    if (!key || length < 3 || length > 6)
        return 0; // an undefined global is nil, as without the metatable
    const protocol::ChartBar* bar = self<CSeriesFormula>(L)->currentChartBar();
    const std::string_view name(key, length);
    double value;
    if (name == "close")
        value = bar ? double(bar->kline.close) : 0.0;
    else if (name == "open")
        value = bar ? double(bar->kline.open) : 0.0;
    else if (name == "high")
        value = bar ? double(bar->kline.high) : 0.0;
    else if (name == "low")
        value = bar ? double(bar->kline.low) : 0.0;
    else if (name == "volume")
        value = bar ? double(bar->kline.volume) : 0.0;
    else if (name == "amount")
        value = bar ? double(bar->kline.amount) : 0.0;
    else
        return 0;
    lua_pushnumber(L, value);
    return 1;
}

int CSeriesFormula::fnSqrt(lua_State* L)
{
    const double x = Num(L, 1);
    lua_pushnumber(L, x > 0.0 ? std::sqrt(x) : 0.0);
    return 1;
}

int CSeriesFormula::fnMax(lua_State* L)
{
    lua_pushnumber(L, std::max(Num(L, 1), Num(L, 2)));
    return 1;
}

int CSeriesFormula::fnMin(lua_State* L)
{
    lua_pushnumber(L, std::min(Num(L, 1), Num(L, 2)));
    return 1;
}

int CSeriesFormula::fnAbs(lua_State* L)
{
    lua_pushnumber(L, std::fabs(Num(L, 1)));
    return 1;
}

int CSeriesFormula::fnIf(lua_State* L)
{
    // A comparison gives a boolean, CROSS a number: both work as conditions.
    const bool c = lua_isboolean(L, 1) ? lua_toboolean(L, 1) != 0 : Num(L, 1) != 0.0;
    lua_settop(L, 3);
    lua_pushvalue(L, c ? 2 : 3);
    return 1;
}

int CSeriesFormula::windowed(lua_State* L, bool average)
{
    Site* s = nextSite(L);
    if (!s)
        return noSite(L);
    const double x = Num(L, 1);
    const int n = Window(L, 2);
    s->a.push_back(x);
    const std::size_t count = s->a.size();
    s->sum += x;
    if (n > 0 && count > std::size_t(n))
        s->sum -= s->a[count - 1 - std::size_t(n)];
    const std::size_t w = n > 0 ? std::min(count, std::size_t(n)) : count;
    lua_pushnumber(L, average ? s->sum / double(w) : s->sum);
    return 1;
}

int CSeriesFormula::fnSum(lua_State* L)
{
    return windowed(L, false);
}

int CSeriesFormula::fnMa(lua_State* L)
{
    return windowed(L, true);
}

int CSeriesFormula::fnEma(lua_State* L)
{
    Site* s = nextSite(L);
    if (!s)
        return noSite(L);
    const double x = Num(L, 1);
    const double n = std::max(1, Window(L, 2));
    s->last = s->sum == 0.0 ? x : (2.0 * x + (n - 1.0) * s->last) / (n + 1.0);
    s->sum = 1.0; // started
    lua_pushnumber(L, s->last);
    return 1;
}

int CSeriesFormula::fnSma(lua_State* L)
{
    Site* s = nextSite(L);
    if (!s)
        return noSite(L);
    const double x = Num(L, 1);
    const double n = std::max(1, Window(L, 2));
    const double m = lua_isnoneornil(L, 3) ? 1.0 : std::clamp(Num(L, 3), 0.0, n);
    s->last = s->sum == 0.0 ? x : (m * x + (n - m) * s->last) / n;
    s->sum = 1.0;
    lua_pushnumber(L, s->last);
    return 1;
}

int CSeriesFormula::extreme(lua_State* L, bool highest)
{
    Site* s = nextSite(L);
    if (!s)
        return noSite(L);
    s->a.push_back(Num(L, 1));
    const int n = Window(L, 2);
    const std::size_t count = s->a.size();
    const std::size_t from = n > 0 && count > std::size_t(n) ? count - std::size_t(n) : 0;
    const auto begin = s->a.begin() + std::ptrdiff_t(from);
    const double v = highest ? *std::max_element(begin, s->a.end()) : *std::min_element(begin, s->a.end());
    lua_pushnumber(L, v);
    return 1;
}

int CSeriesFormula::fnHhv(lua_State* L)
{
    return extreme(L, true);
}

int CSeriesFormula::fnLlv(lua_State* L)
{
    return extreme(L, false);
}

int CSeriesFormula::fnRef(lua_State* L)
{
    Site* s = nextSite(L);
    if (!s)
        return noSite(L);
    s->a.push_back(Num(L, 1));
    const int n = Window(L, 2);
    const std::size_t count = s->a.size();
    const std::size_t at = count > std::size_t(n) ? count - 1 - std::size_t(n) : 0;
    lua_pushnumber(L, s->a[at]);
    return 1;
}

int CSeriesFormula::fnCross(lua_State* L)
{
    Site* s = nextSite(L);
    if (!s)
        return noSite(L);
    const double a = Num(L, 1);
    const double b = Num(L, 2);
    const bool started = s->sum != 0.0;
    const bool wasAbove = s->last != 0.0;
    const double result = started && a > b && !wasAbove ? 1.0 : 0.0;
    s->last = a > b ? 1.0 : 0.0;
    s->sum = 1.0;
    lua_pushnumber(L, result);
    return 1;
}

} // namespace workbench
