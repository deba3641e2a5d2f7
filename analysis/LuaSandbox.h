#pragma once
// LuaSandbox: one Lua 5.2 state for formulas, with no standard library, its own allocator (which
// enforces a memory limit), a panic handler and an instruction budget per run. Formulas come as
// Lua source text only (precompiled chunks are refused). One thread at a time.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

struct lua_State;
struct lua_Debug;

namespace analysis {

struct FormulaLimits
{
    std::size_t memoryBytes = 32u << 20;     // everything the state allocates
    std::int64_t instructions = 200'000'000; // per load and per run, counted in steps of kHookStep
};

class LuaSandbox
{
public:
    static constexpr int kHookStep = 1000;

    explicit LuaSandbox(const FormulaLimits& limits);
    virtual ~LuaSandbox();
    LuaSandbox(const LuaSandbox&) = delete;
    LuaSandbox& operator=(const LuaSandbox&) = delete;

    bool valid() const { return m_state != nullptr; }
    // The formula's name as loaded (errors carry it).
    const QString& formulaName() const { return m_name; }
    // The last error text ("NAME:LINE: message"), empty after a clean load or run.
    const QString& lastError() const { return m_lastError; }
    std::size_t memoryInUse() const { return m_memoryInUse; }

    // Compiles the source and runs its main chunk once (which defines func_entry). false and a
    // logged error when it does not compile or fails.
    bool Load(const QByteArray& source, const QString& name);
    bool LoadFile(const QString& path);

protected:
    lua_State* state() const { return m_state; }
    // Registers fn as a global closure with this object as its upvalue. REQUIRES: protected mode.
    void registerFunction(const char* name, int (*fn)(lua_State*));
    // Registers the globals; the derived constructor calls it once.
    void install();
    // Called by install in protected mode.
    virtual void registerGlobals() = 0;
    // Called (in protected mode) after the main chunk of Load ran.
    virtual void afterLoad() {}
    // The object a registered function belongs to.
    template <class T> static T* self(lua_State* L);

    const FormulaLimits& limits() const { return m_limits; }

    // While on, every function call (Lua or C) is put to callAllowed first; a refused call raises
    // an error in the caller.
    void watchCalls(bool on);
    // REQUIRES: called from the hook; ar is the call's. Must not raise.
    virtual bool callAllowed(lua_State* L, lua_Debug* ar);

    // Starts a budgeted run; each callEntry then calls the global func_entry in protected mode.
    void beginRun();
    bool callEntry(int bar);
    void recordError(int status, int bar);

private:
    static void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
    static int panic(lua_State* L);
    static void hook(lua_State* L, lua_Debug* ar);
    static int setup(lua_State* L);
    static int afterLoadThunk(lua_State* L);
    static void* upvalue(lua_State* L);

    FormulaLimits m_limits;
    lua_State* m_state = nullptr;
    std::size_t m_memoryInUse = 0;
    std::int64_t m_instructionsLeft = 0;
    int m_lastLine = -1;
    QString m_name;
    QString m_lastError;
};

template <class T> T* LuaSandbox::self(lua_State* L)
{
    return static_cast<T*>(static_cast<LuaSandbox*>(upvalue(L)));
}

} // namespace analysis
