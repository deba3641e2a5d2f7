#include "analysis/LuaSandbox.h"

#include "foundation/RuntimeLog.h"

#include <QFile>
#include <QFileInfo>

#include <lua.hpp>

#include <cstdlib>

namespace analysis {

// The Lua library is C: its errors unwind with longjmp, so the functions below that can raise one
// keep no C++ object with a destructor alive across that call.

LuaSandbox::LuaSandbox(const FormulaLimits& limits) : m_limits(limits)
{
    m_state = lua_newstate(&LuaSandbox::allocate, this);
    if (!m_state)
        return;
    lua_atpanic(m_state, &LuaSandbox::panic);
    lua_sethook(m_state, &LuaSandbox::hook, LUA_MASKCOUNT, kHookStep);
    m_instructionsLeft = m_limits.instructions;
}

void LuaSandbox::install()
{
    if (!m_state)
        return;
    lua_pushcfunction(m_state, &LuaSandbox::setup);
    lua_pushlightuserdata(m_state, this);
    if (lua_pcall(m_state, 1, 0, 0) != LUA_OK) {
        foundation::Log(foundation::LogLevel::Error,
                        QStringLiteral("formula engine: cannot set up a Lua state"));
        lua_close(m_state);
        m_state = nullptr;
    }
}

LuaSandbox::~LuaSandbox()
{
    if (m_state)
        lua_close(m_state);
}

void* LuaSandbox::allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize)
{
    auto* box = static_cast<LuaSandbox*>(ud);
    const std::size_t old = ptr ? osize : 0; // without ptr, osize tells the kind of object
    if (nsize == 0) {
        std::free(ptr);
        box->m_memoryInUse -= old;
        return nullptr;
    }
    if (nsize > old && box->m_memoryInUse + (nsize - old) > box->m_limits.memoryBytes)
        return nullptr; // Lua collects and retries, then raises a memory error
    void* p = std::realloc(ptr, nsize);
    if (!p)
        return nullptr;
    box->m_memoryInUse = box->m_memoryInUse - old + nsize;
    return p;
}

int LuaSandbox::panic(lua_State* L)
{
    // Every call into Lua is protected, so this is a fault of the host; Lua aborts after this.
    const char* msg = lua_tostring(L, -1);
    foundation::Log(foundation::LogLevel::Error,
                    QStringLiteral("formula engine panic: %1").arg(QString::fromUtf8(msg ? msg : "?")));
    return 0;
}

void LuaSandbox::hook(lua_State* L, lua_Debug* ar)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    auto* box = static_cast<LuaSandbox*>(ud);
    if (ar->event == LUA_HOOKCALL || ar->event == LUA_HOOKTAILCALL) {
        if (!box->callAllowed(L, ar)) {
            lua_pushliteral(L, "call refused");
            lua_error(L);
        }
        return;
    }
    lua_getinfo(L, "Sl", ar);
    box->m_lastLine = ar->currentline;
    box->m_instructionsLeft -= kHookStep;
    if (box->m_instructionsLeft < 0) {
        lua_pushfstring(L, "%s:%d: instruction budget exceeded", ar->short_src, ar->currentline);
        lua_error(L);
    }
}

void* LuaSandbox::upvalue(lua_State* L)
{
    return lua_touserdata(L, lua_upvalueindex(1));
}

int LuaSandbox::setup(lua_State* L)
{
    auto* box = static_cast<LuaSandbox*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    box->registerGlobals();
    return 0;
}

int LuaSandbox::afterLoadThunk(lua_State* L)
{
    auto* box = static_cast<LuaSandbox*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    box->afterLoad();
    return 0;
}

void LuaSandbox::registerFunction(const char* name, int (*fn)(lua_State*))
{
    lua_pushlightuserdata(m_state, this);
    lua_pushcclosure(m_state, fn, 1);
    lua_setglobal(m_state, name);
}

bool LuaSandbox::Load(const QByteArray& source, const QString& name)
{
    m_name = name;
    m_lastError.clear();
    if (!m_state) {
        m_lastError = name + QStringLiteral(": no Lua state");
        return false;
    }
    const QByteArray chunkName = "=" + name.toUtf8();
    lua_settop(m_state, 0);
    beginRun();
    // Text only: a precompiled chunk is not checked by Lua and could break the state. The collector
    // rests while the parser runs: Lua 5.2.4's parser can compare a name the collector has just
    // freed (a long name near a syntax error after a function). What the parse allocates still
    // counts against the memory limit; past it the load fails with a memory error.
    lua_gc(m_state, LUA_GCSTOP, 0);
    int status =
        luaL_loadbufferx(m_state, source.constData(), std::size_t(source.size()), chunkName.constData(), "t");
    lua_gc(m_state, LUA_GCRESTART, 0);
    if (status == LUA_OK)
        status = lua_pcall(m_state, 0, 0, 0);
    if (status == LUA_OK) {
        lua_pushcfunction(m_state, &LuaSandbox::afterLoadThunk);
        lua_pushlightuserdata(m_state, this);
        status = lua_pcall(m_state, 1, 0, 0);
    }
    if (status != LUA_OK) {
        recordError(status, -1);
        return false;
    }
    return true;
}

bool LuaSandbox::LoadFile(const QString& path)
{
    QFile file(path);
    const QString name = QFileInfo(path).completeBaseName();
    if (!file.open(QIODevice::ReadOnly)) {
        m_name = name;
        m_lastError = name + QStringLiteral(": cannot read ") + path;
        foundation::Log(foundation::LogLevel::Error, QStringLiteral("formula ") + m_lastError);
        return false;
    }
    return Load(file.readAll(), name);
}

void LuaSandbox::watchCalls(bool on)
{
    if (m_state)
        lua_sethook(m_state, &LuaSandbox::hook, on ? LUA_MASKCOUNT | LUA_MASKCALL : LUA_MASKCOUNT, kHookStep);
}

bool LuaSandbox::callAllowed(lua_State*, lua_Debug*)
{
    return true;
}

void LuaSandbox::beginRun()
{
    m_instructionsLeft = m_limits.instructions;
    m_lastLine = -1;
}

bool LuaSandbox::callEntry(int bar)
{
    lua_getglobal(m_state, "func_entry");
    const int status = lua_pcall(m_state, 0, 0, 0);
    if (status == LUA_OK)
        return true;
    recordError(status, bar);
    return false;
}

void LuaSandbox::recordError(int status, int bar)
{
    const char* msg = lua_tostring(m_state, -1);
    QString text = QString::fromUtf8(msg ? msg : "error object is not a string");
    lua_settop(m_state, 0);
    const QString prefix = m_name + QLatin1Char(':');
    if (!text.startsWith(prefix)) {
        // Memory errors carry no position: name the line the count hook saw last.
        text = m_lastLine >= 0 ? QStringLiteral("%1%2: %3").arg(prefix).arg(m_lastLine).arg(text)
                               : prefix + QLatin1Char(' ') + text;
    }
    if (status == LUA_ERRMEM)
        text += QStringLiteral(" (memory limit)");
    m_lastError = text;
    foundation::Log(foundation::LogLevel::Error,
                    bar >= 0 ? QStringLiteral("formula %1 stopped at bar %2").arg(text).arg(bar)
                             : QStringLiteral("formula %1 not loaded").arg(text));
}

} // namespace analysis
