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
    // The field names, kept alive in the registry, so that barField finds them by address.
    lua_createtable(L, kBarFieldCount, 0);
    for (int field = 0; field < kBarFieldCount; ++field) {
        m_fieldNames[field] = lua_pushlstring(L, kBarFields[field].data(), kBarFields[field].size());
        lua_rawseti(L, -2, field + 1);
    }
    luaL_ref(L, LUA_REGISTRYINDEX);
    installSeriesType(L);
}

void CSeriesFormula::onRunStart()
{
    m_sites.clear();
    m_nextSite = 0;
    m_siteBar = -1;
}

CSeriesFormula::Site* CSeriesFormula::nextSite()
{
    if (!currentChartBar())
        return nullptr;
    if (currentBar() != m_siteBar) {
        m_siteBar = currentBar();
        m_nextSite = 0;
    }
    if (m_nextSite == m_sites.size()) {
        if (m_sites.size() >= kMaxSeriesCalls)
            return nullptr;
        m_sites.emplace_back();
    }
    Site* site = &m_sites[m_nextSite++];
    // Only proc_debug can revisit bars; a history never holds more values than the run has bars.
    if (site->a.size() >= std::size_t(barCount()))
        return nullptr;
    if (site->a.capacity() == 0)
        site->a.reserve(std::size_t(barCount()));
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
    int field = 0;
    switch (key[0]) { // one comparison per read: formulas read these on every bar
    case 'c':
        field = 0;
        break;
    case 'o':
        field = 1;
        break;
    case 'h':
        field = 2;
        break;
    case 'l':
        field = 3;
        break;
    case 'v':
        field = 4;
        break;
    case 'a':
        field = 5;
        break;
    default:
        return 0;
    }
    CSeriesFormula* f = self<CSeriesFormula>(L);
    // Short strings are interned: the formula's "close" is the one registered, unless collected.
    if (key != f->m_fieldNames[field] && std::string_view(key, length) != kBarFields[field])
        return 0;
    if (f->whole())
        return pushBarSeries(L, field);
    const protocol::ChartBar* bar = f->currentChartBar();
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

template <CSeriesFormula::Plain kind> int CSeriesFormula::plainCall(lua_State* L)
{
    int numbers[2] = {0, 0};
    const double x = lua_tonumberx(L, 1, &numbers[0]);
    const double y = kind == Plain::Max || kind == Plain::Min ? lua_tonumberx(L, 2, &numbers[1]) : 0.0;
    // Only what is not a number can be a series, and only in a whole run.
    if ((!numbers[0] || (!numbers[1] && (kind == Plain::Max || kind == Plain::Min))) &&
        self<CSeriesFormula>(L)->whole())
        return wholePlain(L, kind);
    lua_pushnumber(L, plain(kind, x, y));
    return 1;
}

int CSeriesFormula::fnMax(lua_State* L)
{
    return plainCall<Plain::Max>(L);
}

int CSeriesFormula::fnMin(lua_State* L)
{
    return plainCall<Plain::Min>(L);
}

int CSeriesFormula::fnAbs(lua_State* L)
{
    return plainCall<Plain::Abs>(L);
}

int CSeriesFormula::fnSqrt(lua_State* L)
{
    return plainCall<Plain::Sqrt>(L);
}

int CSeriesFormula::fnIf(lua_State* L)
{
    // A comparison gives a boolean, CROSS a number: both work as conditions.
    const int type = lua_type(L, 1);
    if (type == LUA_TUSERDATA && self<CSeriesFormula>(L)->whole())
        return wholeIf(L, 1, 2, 3, false);
    const bool c = type == LUA_TBOOLEAN ? lua_toboolean(L, 1) != 0 : Num(L, 1) != 0.0;
    lua_settop(L, 3);
    lua_pushvalue(L, c ? 2 : 3);
    return 1;
}

template <CSeriesFormula::Step kind> int CSeriesFormula::seriesCall(lua_State* L)
{
    CSeriesFormula* f = self<CSeriesFormula>(L);
    if (f->whole())
        return wholeStep(L, kind);
    Site* s = f->nextSite();
    if (!s)
        return noSite(L);
    const bool third = kind == Step::Sma && !lua_isnoneornil(L, 3);
    lua_pushnumber(L, step<kind>(*s, Num(L, 1), Num(L, 2), third ? Num(L, 3) : 0.0, third));
    return 1;
}

int CSeriesFormula::fnSum(lua_State* L)
{
    return seriesCall<Step::Sum>(L);
}

int CSeriesFormula::fnMa(lua_State* L)
{
    return seriesCall<Step::Ma>(L);
}

int CSeriesFormula::fnEma(lua_State* L)
{
    return seriesCall<Step::Ema>(L);
}

int CSeriesFormula::fnSma(lua_State* L)
{
    return seriesCall<Step::Sma>(L);
}

int CSeriesFormula::fnHhv(lua_State* L)
{
    return seriesCall<Step::Hhv>(L);
}

int CSeriesFormula::fnLlv(lua_State* L)
{
    return seriesCall<Step::Llv>(L);
}

int CSeriesFormula::fnRef(lua_State* L)
{
    return seriesCall<Step::Ref>(L);
}

int CSeriesFormula::fnCross(lua_State* L)
{
    return seriesCall<Step::Cross>(L);
}

} // namespace workbench
