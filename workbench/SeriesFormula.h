#pragma once
// CSeriesFormula: a formula engine whose formulas read the current bar's open, high, low, close,
// volume and amount as globals and call series functions (MA, EMA, SMA, SUM, HHV, LLV, REF, CROSS)
// and plain ones (MAX, MIN, ABS, IF, and SQRT, since the sandbox has no math library; it gives 0
// for negative values). The proc_* built-ins of the base keep their behaviour. Owned
// by the indicator pane's formula tabs; user-interface thread only.

#include "analysis/FormulaEngine.h"

#include <bitset>
#include <string>
#include <vector>

namespace workbench {

// A series function keeps its history per call site: the k-th series call evaluated for a bar
// continues the history of the k-th call of the bar before. Formulas that call them a different
// number of times per bar (a call inside a branch or a loop) get histories of the calls made.
//
// Windows longer than the bars seen so far cover the bars there are: MA is their mean, SUM their
// sum, HHV and LLV their extremes, REF returns the oldest value; EMA and SMA start at the first
// value; CROSS is 0 on the first bar. A window of 0 covers every bar (SUM, HHV, LLV).
//
// Whole series: a formula whose func_entry (and every Lua function it calls) carries nothing from
// bar to bar and takes no branch is run once, with every bar's value of a bar field or a result
// in one series object, and its arithmetic and built-ins done on whole series; the outputs are
// the run bar by bar's, bit for bit. Anything else (a comparison, a loop, a write to a global, an
// upvalue or a table, an error, or a run that would come near the instruction budget bar by bar)
// makes the run fall back to bar by bar, which then gives the values and errors as before.
class CSeriesFormula : public analysis::FormulaEngine
{
public:
    explicit CSeriesFormula(const analysis::FormulaLimits& limits = {});

    // On by default; off runs every bar on its own (to compare the two).
    void setWholeSeries(bool on) { m_wholeEnabled = on; }
    // True when the last run went over whole series.
    bool lastRunWhole() const { return m_lastRunWhole; }

protected:
    void registerGlobals() override;
    void onRunStart() override;
    bool runWhole() override;
    bool callAllowed(lua_State* L, lua_Debug* ar) override;

private:
    struct Site
    {
        std::vector<double> a; // MA, SUM, HHV, LLV, REF: the first argument, oldest first
        double sum = 0.0;      // MA, SUM: the window's sum; EMA, SMA, CROSS: non-zero once started
        double last = 0.0;     // EMA, SMA: the previous result; CROSS: 1 when a was above b
    };
    // One argument of a built-in in a whole run: a series (one value per bar) or one value.
    struct Arg
    {
        const double* series = nullptr;
        double value = 0.0;
        double at(std::size_t i) const { return series ? series[i] : value; }
    };
    enum class Step
    {
        Sum,
        Ma,
        Ema,
        Sma,
        Hhv,
        Llv,
        Ref,
        Cross
    };
    enum class Plain
    {
        Max,
        Min,
        Abs,
        Sqrt
    };

    // The next call site of the current bar; null when no bar is current.
    Site* nextSite();
    // What a series call returns without a site: 0 outside a run, an error past the site limit.
    static int noSite(lua_State* L);
    // One series function's value for the next bar of a site (SeriesFormulaSupport.h).
    template <Step kind> static double step(Site& s, double x, double y, double z, bool zGiven);
    static double plain(Plain kind, double x, double y);
    template <Step kind> static int seriesCall(lua_State* L);
    template <Plain kind> static int plainCall(lua_State* L);

    static int barField(lua_State* L);
    static int fnMax(lua_State* L);
    static int fnMin(lua_State* L);
    static int fnAbs(lua_State* L);
    static int fnSqrt(lua_State* L);
    static int fnIf(lua_State* L);
    static int fnSum(lua_State* L);
    static int fnMa(lua_State* L);
    static int fnEma(lua_State* L);
    static int fnSma(lua_State* L);
    static int fnHhv(lua_State* L);
    static int fnLlv(lua_State* L);
    static int fnRef(lua_State* L);
    static int fnCross(lua_State* L);
    // The design's built-ins that take part in a whole run; bar by bar they are the base's.
    static int wholeGetVar(lua_State* L);
    static int wholeSave(lua_State* L);
    static int wholeMa(lua_State* L);
    static int wholeIf(lua_State* L);
    static int wholeDebug(lua_State* L);

    // Whole runs (SeriesFormulaWhole.cpp). Each raises an error where the run must fall back.
    bool whole() const { return m_wholeActive; }
    static Arg numberArg(lua_State* L, int index); // a series or lua_tonumberx's value
    // A series or a number (or, with strings, a string Lua's arithmetic takes for one).
    static bool strictArg(lua_State* L, int index, bool strings, Arg* arg);
    static double* newSeries(lua_State* L);
    static int refuse(lua_State* L);
    static int pushBarSeries(lua_State* L, int field);
    static int wholePlain(lua_State* L, Plain kind);
    // IF and proc_if over a series condition (proc_if truncates it first).
    static int wholeIf(lua_State* L, int condition, int ifTrue, int ifFalse, bool truncate);
    static int wholeStep(lua_State* L, Step kind);
    template <Step kind>
    static void stepLoop(Site& s, const Arg& x, const Arg& y, const Arg& z, bool zGiven, double* out,
                         std::size_t n);
    static int seriesArith(lua_State* L);
    // The series objects' metatable (their arithmetic), kept in the registry.
    void installSeriesType(lua_State* L);
    static bool isOurs(int (*fn)(lua_State*));
    // Whether a Lua function's code keeps to what a whole run can do; adds its length to m_code.
    bool wholeCode(lua_State* L);

    std::vector<Site> m_sites;
    std::size_t m_nextSite = 0;
    int m_siteBar = -1;

    bool m_wholeEnabled = true;
    bool m_wholeActive = false;
    bool m_lastRunWhole = false;
    std::int64_t m_code = 0;            // instructions of the Lua functions the whole run entered
    std::bitset<kMaxMaSlots> m_maSlots; // proc_ma slots the whole run used
    std::vector<float> m_maHistory;
    const char* m_fieldNames[6] = {}; // the interned names of the bar fields
    int m_barRefs[6];                 // registry references of the bar fields' series in a whole run
    std::string m_dump;               // a Lua function's dump, reused
};

} // namespace workbench
