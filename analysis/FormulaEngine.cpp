/*
 * Runs Lua formulas over a series of bars. A FormulaEngine run sizes its output and slot vectors,
 * offers the whole series to runWhole and otherwise calls the formula's entry once per bar from
 * the oldest. The functions a formula can call recover their C++ object through self and share
 * m_currentBar, which indexes outputs and slots oldest first while m_bars is newest first. Outputs
 * have to be declared before a run, by the formula's outputs table or by DeclareOutput, since
 * saving to an unknown name does nothing. FormulaSlot is the plainer evaluator: it is driven by a
 * bar count alone and creates a series on first save.
 */
#include "analysis/FormulaEngine.h"

#include <QDir>
#include <QElapsedTimer>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace analysis {

// The built-ins find their object through their upvalue, not through the "lua_instance" global a
// formula could overwrite; they read their arguments without raising, so no Lua error unwinds
// through C++ code.

QStringList FormulaFiles(const QString& appDir)
{
    const QDir dir(appDir + QStringLiteral("/Formulas"));
    QStringList files;
    for (const QString& name : dir.entryList({QStringLiteral("*.lua")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

namespace {

double NumberArg(lua_State* L, int index)
{
    return lua_tonumberx(L, index, nullptr); // 0 for anything that is not a number
}

} // namespace

FormulaEngine::FormulaEngine(const FormulaLimits& limits) : LuaSandbox(limits)
{
    // Called from this constructor and not from the base's, because a virtual call made during
    // base construction would not reach this class's overrides. For the same reason overrides of a
    // further subclass are not reached from here.
    install();
}

void FormulaEngine::registerGlobals()
{
    lua_State* L = state();
    if (!L)
        return;
    lua_pushnumber(L, lua_Number(reinterpret_cast<std::uintptr_t>(this)));
    lua_setglobal(L, "lua_instance");
    registerFunction("proc_debug", &FormulaEngine::procDebug);
    registerFunction("proc_getvar", &FormulaEngine::procGetVar);
    registerFunction("proc_save", &FormulaEngine::procSave);
    registerFunction("proc_ma", &FormulaEngine::procMa);
    registerFunction("proc_if", &FormulaEngine::procIf);
    // These names answer 0, so a formula that calls them goes on instead of failing on a nil
    // value.
    for (const char* name : {"proc_max", "proc_min", "proc_abs", "proc_sum", "proc_ref"})
        registerFunction(name, &FormulaEngine::procZero);
}

void FormulaEngine::afterLoad()
{
    lua_State* L = state();
    // Only the order starts afresh; series declared earlier stay in m_outputs.
    m_outputOrder.clear();
    lua_getglobal(L, "outputs");
    if (lua_type(L, -1) == LUA_TTABLE) {
        // Reads entries 1, 2, 3 and so on up to the first that is not a string: {"a", "b", 3, "c"}
        // declares a and b. The raw access runs no metamethods, so no formula code executes here.
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_type(L, -1) != LUA_TSTRING) {
                lua_pop(L, 1);
                break;
            }
            std::size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            // Copied before the pop, since Lua may free a string that nothing refers to any more.
            std::string name(s, len);
            DeclareOutput(name);
            if (std::find(m_outputOrder.begin(), m_outputOrder.end(), name) == m_outputOrder.end())
                m_outputOrder.push_back(std::move(name));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

int FormulaEngine::Run(std::span<const protocol::ChartBar> bars)
{
    QElapsedTimer timer;
    timer.start();
    // The bars are borrowed, not copied, so the view is dropped before Run returns. m_barCount and
    // m_currentBar keep their values, which is why readers of m_bars also compare the count with
    // its size.
    m_bars = bars;
    m_barCount = int(bars.size());
    // Preallocated so that saving never reallocates; zeros where a stopped run saved nothing.
    for (auto& [name, values] : m_outputs)
        values.assign(bars.size(), 0.0f);
    for (auto& slot : m_slots)
        slot.assign(bars.size(), 0.0f);
    // A valid engine given no bars counts as complete; only a failing bar clears this later.
    m_complete = valid();
    if (valid()) {
        onRunStart();
        beginRun();
        // With -1 no bar is current, so the built-ins neither read a price nor save a value while
        // runWhole works.
        m_currentBar = -1;
        if (runWhole()) {
            m_currentBar = m_barCount - 1; // where a run bar by bar ends
        } else {
            // runWhole may have written some values before it returned false.
            for (auto& [name, values] : m_outputs)
                std::fill(values.begin(), values.end(), 0.0f);
            onRunStart();
            beginRun();
            for (int bar = 0; bar < m_barCount; ++bar) {
                // Set anew on each pass, so a bar number moved by procDebug lasts only until the
                // next bar.
                m_currentBar = bar;
                if (!callEntry(bar)) {
                    m_complete = false;
                    break;
                }
            }
        }
    }
    m_bars = {};
    const int ms = int(timer.elapsed());
    if (m_captionSink)
        m_captionSink(QString::asprintf("%dms", ms));
    return ms;
}

std::vector<float> FormulaEngine::OutputNewestFirst(const std::string& name) const
{
    auto it = m_outputs.find(name);
    if (it == m_outputs.end())
        return {};
    return {it->second.rbegin(), it->second.rend()};
}

std::vector<float>* FormulaEngine::outputValues(std::string_view name)
{
    auto it = m_outputs.find(name);
    return it == m_outputs.end() ? nullptr : &it->second;
}

// Moves the run's bar number on by one, so later saves in the same call land on the next bar. From
// the last bar it leaves the range, and those saves are dropped.
int FormulaEngine::procDebug(lua_State* L)
{
    ++self<FormulaEngine>(L)->m_currentBar;
    lua_pushnumber(L, 0);
    return 1;
}

int FormulaEngine::procGetVar(lua_State* L)
{
    FormulaEngine* e = self<FormulaEngine>(L);
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    double value = 0.0;
    if (e->barIsCurrent() && std::size_t(e->m_barCount) <= e->m_bars.size() && name &&
        std::strcmp(name, "close") == 0)
        value = e->m_bars[std::size_t(e->m_barCount - 1 - e->m_currentBar)].kline.close;
    lua_pushnumber(L, value);
    return 1;
}

int FormulaEngine::procSave(lua_State* L)
{
    return saveFor(self<FormulaEngine>(L), L);
}

int FormulaEngine::saveFor(FormulaEngine* e, lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    std::size_t len = 0;
    const char* name = lua_tolstring(L, 1, &len);
    const double value = NumberArg(L, 2);
    if (!e->barIsCurrent())
        return 0;
    // The map's transparent comparator lets find take the view without building a std::string, and
    // find never adds a name.
    auto it = e->m_outputs.find(std::string_view(name, len));
    if (it != e->m_outputs.end() && std::size_t(e->m_currentBar) < it->second.size())
        it->second[std::size_t(e->m_currentBar)] = float(value);
    return 0;
}

// Takes value, period and slot, stores the value as the slot's entry for this bar and returns the
// mean of the last period entries, or 0 while there are too few. With period 3, bar 1 gives 0 and
// bar 2 averages entries 0 to 2. Two averages in one formula need different slots, or they
// overwrite each other's history.
int FormulaEngine::procMa(lua_State* L)
{
    FormulaEngine* e = self<FormulaEngine>(L);
    const double value = NumberArg(L, 1);
    const double n = NumberArg(L, 2);
    const double slot = NumberArg(L, 3);
    double result = 0.0;
    // The ranges are tested before the conversions to integer, which are undefined for values that
    // do not fit; NaN fails the comparisons too.
    if (e->barIsCurrent() && slot >= 1 && slot <= kMaxMaSlots && n >= 1 && n <= double(e->m_barCount)) {
        const std::size_t index = std::size_t(slot) - 1;
        if (e->m_slots.size() <= index)
            e->m_slots.resize(index + 1);
        std::vector<float>& history = e->m_slots[index];
        // Run sizes the slots it knows; one first used during the run gets its length here.
        if (history.size() != std::size_t(e->m_barCount))
            history.assign(std::size_t(e->m_barCount), 0.0f);
        const int bar = e->m_currentBar;
        const int count = int(n);
        history[std::size_t(bar)] = float(value);
        if (bar >= count - 1) {
            double sum = 0.0;
            for (int k = bar - count + 1; k <= bar; ++k)
                sum += history[std::size_t(k)];
            result = float(sum / count);
        }
    }
    lua_pushnumber(L, result);
    return 1;
}

int FormulaEngine::procIf(lua_State* L)
{
    const double c = NumberArg(L, 3);
    // Pads missing arguments with nil, so that index 2 exists even when fewer were passed.
    lua_settop(L, 3);
    lua_pushvalue(L, std::trunc(c) != 0.0 ? 2 : 1);
    return 1;
}

int FormulaEngine::procZero(lua_State* L)
{
    lua_pushnumber(L, 0);
    return 1;
}

FormulaSlot::FormulaSlot(const FormulaLimits& limits) : LuaSandbox(limits)
{
    install();
}

void FormulaSlot::registerGlobals()
{
    lua_State* L = state();
    if (!L)
        return;
    lua_pushnumber(L, lua_Number(reinterpret_cast<std::uintptr_t>(&m_record)));
    // The global holds the address of m_record as a number; the bar number itself is in
    // m_record.index.
    lua_setglobal(L, "index");
    registerFunction("SAVE", &FormulaSlot::save);
    registerFunction("REF", &FormulaSlot::nothing);
    registerFunction("EMA", &FormulaSlot::nothing);
    registerFunction("MA", &FormulaSlot::zero);
}

bool FormulaSlot::Run(int barCount)
{
    m_record.barCount = std::max(barCount, 0);
    if (!valid())
        return false;
    beginRun();
    for (int i = 0; i < m_record.barCount; ++i) {
        m_record.index = i;
        if (!callEntry(i))
            return false;
    }
    return true;
}

int FormulaSlot::save(lua_State* L)
{
    FormulaSlot* s = self<FormulaSlot>(L);
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return 0;
    if (lua_type(L, 1) == LUA_TNUMBER)
        return 0; // converting in place would allocate; names are strings
    std::size_t len = 0;
    const char* name = lua_tolstring(L, 1, &len);
    const double value = NumberArg(L, 2);
    RunRecord& r = s->m_record;
    if (r.index < 0 || r.index >= std::max(r.barCount, 1))
        return 0;
    std::vector<float>& series = r.series[std::string(name, len)];
    // At index 0 the series is emptied but keeps its capacity, so values of an earlier run go and
    // later growth up to barCount needs no reallocation.
    if (r.index == 0) {
        series.resize(std::size_t(r.barCount));
        series.clear();
    }
    // Skipped bars are filled with 0: saving at 0 and then at 3 leaves entries 1 and 2 as 0.
    if (series.size() < std::size_t(r.index) + 1)
        series.resize(std::size_t(r.index) + 1);
    series[std::size_t(r.index)] = float(value);
    return 0;
}

int FormulaSlot::nothing(lua_State*)
{
    return 0;
}

int FormulaSlot::zero(lua_State* L)
{
    lua_pushnumber(L, 0);
    return 1;
}

} // namespace analysis
