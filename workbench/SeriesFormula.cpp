#include "workbench/SeriesFormula.h"

#include "workbench/SeriesFormulaSupport.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace workbench {

// Like the base's built-ins, these read their arguments without raising. The one error they
// raise (too many call sites) is raised with no C++ object alive in the raising function.

using namespace detail;

CSeriesFormula::CSeriesFormula(const analysis::FormulaLimits& limits) : FormulaEngine(limits)
{
    std::fill(std::begin(m_barRefs), std::end(m_barRefs), LUA_NOREF);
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
    registerFunction("proc_getvar", &CSeriesFormula::wholeGetVar);
    registerFunction("proc_save", &CSeriesFormula::wholeSave);
    registerFunction("proc_ma", &CSeriesFormula::wholeMa);
    registerFunction("proc_if", &CSeriesFormula::wholeIf);
    registerFunction("proc_debug", &CSeriesFormula::wholeDebug);
    // The bar's fields are read through the globals' metatable, so that nothing is written per
    // bar; formulas have no setmetatable to undo it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, static_cast<analysis::LuaSandbox*>(this));
    lua_pushcclosure(L, &CSeriesFormula::barField, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    installSeriesType(L);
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
    const std::string_view name(key, length);
    int field = 0;
    while (field < kBarFieldCount && name != kBarFields[field])
        ++field;
    if (field == kBarFieldCount)
        return 0;
    if (self<CSeriesFormula>(L)->whole())
        return pushBarSeries(L, field);
    const protocol::ChartBar* bar = self<CSeriesFormula>(L)->currentChartBar();
    lua_pushnumber(L, bar ? BarField(bar->kline, field) : 0.0);
    return 1;
}

double CSeriesFormula::plain(Plain kind, double x, double y)
{
    switch (kind) {
    case Plain::Max:
        return std::max(x, y);
    case Plain::Min:
        return std::min(x, y);
    case Plain::Abs:
        return std::fabs(x);
    case Plain::Sqrt:
        return x > 0.0 ? std::sqrt(x) : 0.0;
    }
    return 0.0;
}

int CSeriesFormula::fnMax(lua_State* L)
{
    if (self<CSeriesFormula>(L)->whole())
        return wholePlain(L, Plain::Max);
    lua_pushnumber(L, plain(Plain::Max, Num(L, 1), Num(L, 2)));
    return 1;
}

int CSeriesFormula::fnMin(lua_State* L)
{
    if (self<CSeriesFormula>(L)->whole())
        return wholePlain(L, Plain::Min);
    lua_pushnumber(L, plain(Plain::Min, Num(L, 1), Num(L, 2)));
    return 1;
}

int CSeriesFormula::fnAbs(lua_State* L)
{
    if (self<CSeriesFormula>(L)->whole())
        return wholePlain(L, Plain::Abs);
    lua_pushnumber(L, plain(Plain::Abs, Num(L, 1), 0.0));
    return 1;
}

int CSeriesFormula::fnSqrt(lua_State* L)
{
    if (self<CSeriesFormula>(L)->whole())
        return wholePlain(L, Plain::Sqrt);
    lua_pushnumber(L, plain(Plain::Sqrt, Num(L, 1), 0.0));
    return 1;
}

int CSeriesFormula::fnIf(lua_State* L)
{
    // A comparison gives a boolean, CROSS a number: both work as conditions.
    if (!lua_isboolean(L, 1) && self<CSeriesFormula>(L)->whole() && lua_type(L, 1) == LUA_TUSERDATA) {
        Arg c = numberArg(L, 1), a, b;
        if (!c.series || !strictArg(L, 2, false, &a) || !strictArg(L, 3, false, &b))
            return refuse(L);
        double* out = newSeries(L);
        const std::size_t n = self<CSeriesFormula>(L)->runBars().size();
        for (std::size_t i = 0; i < n; ++i)
            out[i] = c.series[i] != 0.0 ? a.at(i) : b.at(i);
        return 1;
    }
    const bool c = lua_isboolean(L, 1) ? lua_toboolean(L, 1) != 0 : Num(L, 1) != 0.0;
    lua_settop(L, 3);
    lua_pushvalue(L, c ? 2 : 3);
    return 1;
}

double CSeriesFormula::step(Step kind, Site& s, double x, double y, double z, bool zGiven)
{
    switch (kind) {
    case Step::Sum:
    case Step::Ma: {
        const int n = Window(y);
        s.a.push_back(x);
        const std::size_t count = s.a.size();
        s.sum += x;
        if (n > 0 && count > std::size_t(n))
            s.sum -= s.a[count - 1 - std::size_t(n)];
        const std::size_t w = n > 0 ? std::min(count, std::size_t(n)) : count;
        return kind == Step::Ma ? s.sum / double(w) : s.sum;
    }
    case Step::Ema: {
        const double n = std::max(1, Window(y));
        s.last = s.sum == 0.0 ? x : (2.0 * x + (n - 1.0) * s.last) / (n + 1.0);
        s.sum = 1.0; // started
        return s.last;
    }
    case Step::Sma: {
        const double n = std::max(1, Window(y));
        const double m = zGiven ? std::clamp(z, 0.0, n) : 1.0;
        s.last = s.sum == 0.0 ? x : (m * x + (n - m) * s.last) / n;
        s.sum = 1.0;
        return s.last;
    }
    case Step::Hhv:
    case Step::Llv: {
        s.a.push_back(x);
        const int n = Window(y);
        const std::size_t count = s.a.size();
        const std::size_t from = n > 0 && count > std::size_t(n) ? count - std::size_t(n) : 0;
        const auto begin = s.a.begin() + std::ptrdiff_t(from);
        return kind == Step::Hhv ? *std::max_element(begin, s.a.end()) : *std::min_element(begin, s.a.end());
    }
    case Step::Ref: {
        s.a.push_back(x);
        const int n = Window(y);
        const std::size_t count = s.a.size();
        const std::size_t at = count > std::size_t(n) ? count - 1 - std::size_t(n) : 0;
        return s.a[at];
    }
    case Step::Cross: {
        const bool started = s.sum != 0.0;
        const bool wasAbove = s.last != 0.0;
        const double result = started && x > y && !wasAbove ? 1.0 : 0.0;
        s.last = x > y ? 1.0 : 0.0;
        s.sum = 1.0;
        return result;
    }
    }
    return 0.0;
}

int CSeriesFormula::seriesCall(lua_State* L, Step kind)
{
    if (self<CSeriesFormula>(L)->whole())
        return wholeStep(L, kind);
    Site* s = nextSite(L);
    if (!s)
        return noSite(L);
    lua_pushnumber(L, step(kind, *s, Num(L, 1), Num(L, 2), Num(L, 3), !lua_isnoneornil(L, 3)));
    return 1;
}

int CSeriesFormula::fnSum(lua_State* L)
{
    return seriesCall(L, Step::Sum);
}

int CSeriesFormula::fnMa(lua_State* L)
{
    return seriesCall(L, Step::Ma);
}

int CSeriesFormula::fnEma(lua_State* L)
{
    return seriesCall(L, Step::Ema);
}

int CSeriesFormula::fnSma(lua_State* L)
{
    return seriesCall(L, Step::Sma);
}

int CSeriesFormula::fnHhv(lua_State* L)
{
    return seriesCall(L, Step::Hhv);
}

int CSeriesFormula::fnLlv(lua_State* L)
{
    return seriesCall(L, Step::Llv);
}

int CSeriesFormula::fnRef(lua_State* L)
{
    return seriesCall(L, Step::Ref);
}

int CSeriesFormula::fnCross(lua_State* L)
{
    return seriesCall(L, Step::Cross);
}

} // namespace workbench
