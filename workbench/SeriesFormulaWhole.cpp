// CSeriesFormula's whole-series runs: func_entry runs once, the bar fields and every value that
// differs from bar to bar are series objects (full userdata of one double per bar, oldest first,
// never changed once made), and the built-ins and arithmetic loop over the bars with the same
// per-bar steps as a run bar by bar. Whatever a whole run cannot reproduce exactly raises an error
// (refuse), and the run is made bar by bar instead.

#include "workbench/SeriesFormula.h"

#include "workbench/SeriesFormulaSupport.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace workbench {

using namespace detail;

namespace {

// The registry key of the series metatable.
char seriesTypeKey;

enum class Arith
{
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Unm
};

// Lua 5.2's own arithmetic (luai_num*), so that a result is the one the bar-by-bar run gets.
double Apply(Arith op, double a, double b)
{
    switch (op) {
    case Arith::Add:
        return a + b;
    case Arith::Sub:
        return a - b;
    case Arith::Mul:
        return a * b;
    case Arith::Div:
        return a / b;
    case Arith::Mod:
        return a - std::floor(a / b) * b;
    case Arith::Pow:
        return std::pow(a, b);
    case Arith::Unm:
        return -a;
    }
    return 0.0;
}

// Lua 5.2 opcodes (lopcodes.h) and the fields of an instruction.
enum Op : unsigned
{
    MOVE,
    LOADK,
    LOADKX,
    LOADBOOL,
    LOADNIL,
    GETUPVAL,
    GETTABUP,
    GETTABLE,
    SETTABUP,
    SETUPVAL,
    SETTABLE,
    NEWTABLE,
    SELF,
    ADD,
    SUB,
    MUL,
    DIV,
    MOD,
    POW,
    UNM,
    NOT,
    LEN,
    CONCAT,
    JMP,
    EQ,
    LT,
    LE,
    TEST,
    TESTSET,
    CALL,
    TAILCALL,
    RETURN,
    FORLOOP,
    FORPREP,
    TFORCALL,
    TFORLOOP,
    SETLIST,
    CLOSURE,
    VARARG,
    EXTRAARG
};
constexpr unsigned OpOf(std::uint32_t i)
{
    return i & 0x3Fu;
}
constexpr unsigned ArgC(std::uint32_t i)
{
    return (i >> 14) & 0x1FFu;
}
constexpr bool IsConstant(unsigned rk)
{
    return (rk & 0x100u) != 0;
}

// Whether an instruction is one a whole run reproduces: reads, arithmetic and calls. Left out are
// writes to globals, upvalues and tables (what a bar leaves for the next), comparisons, tests,
// jumps and loops (branches taken per bar), closures, varargs, lengths and concatenation; a
// table is read only with a constant key (a series as a key would find another entry).
bool WholeInstruction(std::uint32_t i)
{
    switch (OpOf(i)) {
    case MOVE:
    case LOADK:
    case LOADKX:
    case LOADNIL:
    case GETUPVAL:
    case ADD:
    case SUB:
    case MUL:
    case DIV:
    case MOD:
    case POW:
    case UNM:
    case CALL:
    case TAILCALL:
    case RETURN:
    case EXTRAARG:
        return true;
    case LOADBOOL:
        return ArgC(i) == 0; // no skip
    case GETTABUP:
    case GETTABLE:
        return IsConstant(ArgC(i));
    default:
        return false;
    }
}

// The binary chunk header of Lua 5.2 (lundump.c, luaU_header) as this build of it writes it; a
// dump with another header is not read.
constexpr unsigned char kHeader[] = {
    0x1B, 'L',  'u',  'a',  0x52, 0,    1,   sizeof(int), sizeof(std::size_t), 4, sizeof(lua_Number),
    0,    0x19, 0x93, '\r', '\n', 0x1A, '\n'};
// After the header: line defined, last line (ints), parameters, vararg flag, stack size (bytes),
// then the code's length and the code.
constexpr std::size_t kCodeLengthAt = sizeof(kHeader) + 2 * sizeof(int) + 3;

int Collect(lua_State*, const void* p, std::size_t size, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

} // namespace

void CSeriesFormula::installSeriesType(lua_State* L)
{
    lua_createtable(L, 0, 7);
    const char* names[] = {"__add", "__sub", "__mul", "__div", "__mod", "__pow", "__unm"};
    for (int op = 0; op < 7; ++op) {
        lua_pushlightuserdata(L, static_cast<analysis::LuaSandbox*>(this));
        lua_pushinteger(L, op);
        lua_pushcclosure(L, &CSeriesFormula::seriesArith, 2);
        lua_setfield(L, -2, names[op]);
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, &seriesTypeKey);
}

bool CSeriesFormula::runWhole()
{
    m_lastRunWhole = false;
    const std::size_t bars = runBars().size();
    lua_State* L = state();
    if (!m_wholeEnabled || bars == 0 || !L)
        return false;
    m_code = 0;
    m_maSlots.reset();
    lua_settop(L, 0);
    lua_getglobal(L, "func_entry");
    m_wholeActive = true;
    watchCalls(true);
    const int status = lua_pcall(L, 0, 0, 0);
    watchCalls(false);
    m_wholeActive = false;
    lua_settop(L, 0);
    for (int& ref : m_barRefs) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        ref = LUA_NOREF;
    }
    if (status != LUA_OK)
        return false;
    // Bar by bar, each bar runs at most the instructions entered here (there is no jump back): far
    // from the budget, a run bar by bar would not stop; near it, let it run and tell.
    if (m_code > limits().instructions / 2 / std::int64_t(bars))
        return false;
    m_lastRunWhole = true;
    return true;
}

bool CSeriesFormula::callAllowed(lua_State* L, lua_Debug* ar)
{
    if (!m_wholeActive)
        return true;
    if (!lua_getinfo(L, "f", ar))
        return false;
    const bool ok = lua_iscfunction(L, -1) ? isOurs(lua_tocfunction(L, -1)) : wholeCode(L);
    lua_pop(L, 1);
    return ok;
}

bool CSeriesFormula::isOurs(int (*fn)(lua_State*))
{
    // The C functions that know whole runs; any other (none today) makes the run go bar by bar.
    static constexpr int (*kOurs[])(lua_State*) = {
        &barField,    &fnMax,     &fnMin,   &fnAbs,   &fnSqrt,     &fnIf,        &fnSum,
        &fnMa,        &fnEma,     &fnSma,   &fnHhv,   &fnLlv,      &fnRef,       &fnCross,
        &wholeGetVar, &wholeSave, &wholeMa, &wholeIf, &wholeDebug, &seriesArith, &FormulaEngine::procZero};
    return std::find(std::begin(kOurs), std::end(kOurs), fn) != std::end(kOurs);
}

bool CSeriesFormula::wholeCode(lua_State* L)
{
    m_dump.clear();
    if (lua_dump(L, &Collect, &m_dump) != 0 || m_dump.size() < kCodeLengthAt + sizeof(int) ||
        std::memcmp(m_dump.data(), kHeader, sizeof(kHeader)) != 0)
        return false;
    int length = 0;
    std::memcpy(&length, m_dump.data() + kCodeLengthAt, sizeof(int));
    const std::size_t codeAt = kCodeLengthAt + sizeof(int);
    if (length < 0 || m_dump.size() < codeAt + std::size_t(length) * 4)
        return false;
    for (int k = 0; k < length; ++k) {
        std::uint32_t i = 0;
        std::memcpy(&i, m_dump.data() + codeAt + std::size_t(k) * 4, 4);
        if (!WholeInstruction(i))
            return false;
    }
    m_code += length;
    return true;
}

int CSeriesFormula::refuse(lua_State* L)
{
    lua_pushliteral(L, "not for whole series");
    return lua_error(L);
}

double* CSeriesFormula::newSeries(lua_State* L)
{
    const std::size_t bars = self<CSeriesFormula>(L)->runBars().size();
    auto* values = static_cast<double*>(lua_newuserdata(L, bars * sizeof(double)));
    lua_rawgetp(L, LUA_REGISTRYINDEX, &seriesTypeKey);
    lua_setmetatable(L, -2);
    return values;
}

CSeriesFormula::Arg CSeriesFormula::numberArg(lua_State* L, int index)
{
    Arg arg;
    if (lua_type(L, index) == LUA_TUSERDATA &&
        lua_rawlen(L, index) == self<CSeriesFormula>(L)->runBars().size() * sizeof(double))
        arg.series = static_cast<const double*>(lua_touserdata(L, index));
    else
        arg.value = Num(L, index);
    return arg;
}

bool CSeriesFormula::strictArg(lua_State* L, int index, bool strings, Arg* arg)
{
    const int type = lua_type(L, index);
    if (type == LUA_TUSERDATA) {
        *arg = numberArg(L, index);
        return arg->series != nullptr;
    }
    int isNumber = 0;
    arg->series = nullptr;
    arg->value = lua_tonumberx(L, index, &isNumber);
    return type == LUA_TNUMBER || (strings && type == LUA_TSTRING && isNumber);
}

int CSeriesFormula::pushBarSeries(lua_State* L, int field)
{
    CSeriesFormula* f = self<CSeriesFormula>(L);
    int& ref = f->m_barRefs[field];
    if (ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        return 1;
    }
    double* out = newSeries(L);
    const std::span<const protocol::ChartBar> bars = f->runBars();
    const std::size_t n = bars.size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = BarField(bars[n - 1 - i].kline, field);
    lua_pushvalue(L, -1);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 1;
}

int CSeriesFormula::seriesArith(lua_State* L)
{
    const auto op = Arith(lua_tointeger(L, lua_upvalueindex(2)));
    Arg a, b;
    if (!strictArg(L, 1, true, &a) || !strictArg(L, 2, true, &b))
        return refuse(L); // Lua's own error, bar by bar
    double* out = newSeries(L);
    const std::size_t n = self<CSeriesFormula>(L)->runBars().size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Apply(op, a.at(i), b.at(i));
    return 1;
}

int CSeriesFormula::wholePlain(lua_State* L, Plain kind)
{
    const Arg a = numberArg(L, 1);
    const Arg b = numberArg(L, 2);
    if (!a.series && !b.series) {
        lua_pushnumber(L, plain(kind, a.value, b.value));
        return 1;
    }
    double* out = newSeries(L);
    const std::size_t n = self<CSeriesFormula>(L)->runBars().size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = plain(kind, a.at(i), b.at(i));
    return 1;
}

template <CSeriesFormula::Step kind>
void CSeriesFormula::stepLoop(Site& s, const Arg& x, const Arg& y, const Arg& z, bool zGiven, double* out,
                              std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = step<kind>(s, x.at(i), y.at(i), z.at(i), zGiven);
}

int CSeriesFormula::wholeStep(lua_State* L, Step kind)
{
    CSeriesFormula* f = self<CSeriesFormula>(L);
    if (f->m_sites.size() >= kMaxSeriesCalls)
        return refuse(L);
    const Arg x = numberArg(L, 1);
    const Arg y = numberArg(L, 2);
    const Arg z = numberArg(L, 3);
    const bool zGiven = !lua_isnoneornil(L, 3);
    double* out = newSeries(L);
    const std::size_t n = f->runBars().size();
    Site& s = f->m_sites.emplace_back();
    // The windowed steps keep a history of every bar; EMA, SMA and CROSS keep only the last.
    if (kind != Step::Ema && kind != Step::Sma && kind != Step::Cross)
        s.a.reserve(n);
    switch (kind) {
    case Step::Sum:
        stepLoop<Step::Sum>(s, x, y, z, zGiven, out, n);
        break;
    case Step::Ma:
        stepLoop<Step::Ma>(s, x, y, z, zGiven, out, n);
        break;
    case Step::Ema:
        stepLoop<Step::Ema>(s, x, y, z, zGiven, out, n);
        break;
    case Step::Sma:
        stepLoop<Step::Sma>(s, x, y, z, zGiven, out, n);
        break;
    case Step::Hhv:
        stepLoop<Step::Hhv>(s, x, y, z, zGiven, out, n);
        break;
    case Step::Llv:
        stepLoop<Step::Llv>(s, x, y, z, zGiven, out, n);
        break;
    case Step::Ref:
        stepLoop<Step::Ref>(s, x, y, z, zGiven, out, n);
        break;
    case Step::Cross:
        stepLoop<Step::Cross>(s, x, y, z, zGiven, out, n);
        break;
    }
    return 1;
}

int CSeriesFormula::wholeGetVar(lua_State* L)
{
    if (!self<CSeriesFormula>(L)->whole())
        return procGetVar(L);
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (name && std::strcmp(name, "close") == 0)
        return pushBarSeries(L, 0);
    lua_pushnumber(L, 0);
    return 1;
}

int CSeriesFormula::wholeSave(lua_State* L)
{
    CSeriesFormula* f = self<CSeriesFormula>(L);
    if (!f->whole())
        return saveFor(f, L);
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    std::size_t length = 0;
    const char* name = lua_tolstring(L, 1, &length);
    const Arg value = numberArg(L, 2);
    std::vector<float>* out = f->outputValues(std::string_view(name, length));
    if (out)
        for (std::size_t i = 0; i < out->size(); ++i)
            (*out)[i] = float(value.at(i));
    return 0;
}

int CSeriesFormula::wholeMa(lua_State* L)
{
    CSeriesFormula* f = self<CSeriesFormula>(L);
    if (!f->whole())
        return procMa(L);
    const Arg value = numberArg(L, 1);
    const Arg length = numberArg(L, 2);
    const Arg slot = numberArg(L, 3);
    if (length.series || slot.series)
        return refuse(L);
    const std::size_t bars = f->runBars().size();
    const double n = length.value;
    if (!(slot.value >= 1 && slot.value <= kMaxMaSlots && n >= 1 && n <= double(bars))) {
        lua_pushnumber(L, 0);
        return 1;
    }
    // Calls sharing a slot interleave their histories bar by bar.
    const std::size_t index = std::size_t(slot.value) - 1;
    if (f->m_maSlots.test(index))
        return refuse(L);
    f->m_maSlots.set(index);
    double* out = newSeries(L);
    std::vector<float>& history = f->m_maHistory;
    history.assign(bars, 0.0f);
    const int count = int(n);
    for (std::size_t bar = 0; bar < bars; ++bar) {
        history[bar] = float(value.at(bar));
        double result = 0.0;
        if (int(bar) >= count - 1) {
            double sum = 0.0;
            for (std::size_t k = bar + 1 - std::size_t(count); k <= bar; ++k)
                sum += history[k];
            result = float(sum / count);
        }
        out[bar] = result;
    }
    return 1;
}

int CSeriesFormula::wholeIf(lua_State* L)
{
    if (!self<CSeriesFormula>(L)->whole() || lua_type(L, 3) != LUA_TUSERDATA)
        return procIf(L);
    return wholeIf(L, 3, 2, 1, true);
}

int CSeriesFormula::wholeIf(lua_State* L, int condition, int ifTrue, int ifFalse, bool truncate)
{
    const Arg c = numberArg(L, condition);
    Arg a, b;
    // Bar by bar the chosen value itself is returned: only numbers are the same element by element.
    if (!c.series || !strictArg(L, ifTrue, false, &a) || !strictArg(L, ifFalse, false, &b))
        return refuse(L);
    double* out = newSeries(L);
    const std::size_t n = self<CSeriesFormula>(L)->runBars().size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (truncate ? std::trunc(c.series[i]) : c.series[i]) != 0.0 ? a.at(i) : b.at(i);
    return 1;
}

int CSeriesFormula::wholeDebug(lua_State* L)
{
    if (self<CSeriesFormula>(L)->whole())
        return refuse(L); // it moves the current bar
    return procDebug(L);
}

} // namespace workbench
