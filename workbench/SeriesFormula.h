#pragma once
// CSeriesFormula: a formula engine whose formulas read the current bar's open, high, low, close,
// volume and amount as globals and call series functions (MA, EMA, SMA, SUM, HHV, LLV, REF, CROSS)
// and plain ones (MAX, MIN, ABS, IF, and SQRT, since the sandbox has no math library; it gives 0
// for negative values). The proc_* built-ins of the base keep their behaviour. Owned
// by the indicator pane's formula tabs; user-interface thread only.

#include "analysis/FormulaEngine.h"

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
class CSeriesFormula : public analysis::FormulaEngine
{
public:
    explicit CSeriesFormula(const analysis::FormulaLimits& limits = {});

protected:
    void registerGlobals() override;
    void onRunStart() override;

private:
    struct Site
    {
        std::vector<double> a; // MA, SUM, HHV, LLV, REF: the first argument, oldest first
        double sum = 0.0;      // MA, SUM: the window's sum; EMA, SMA, CROSS: non-zero once started
        double last = 0.0;     // EMA, SMA: the previous result; CROSS: 1 when a was above b
    };

    // The next call site of the current bar; null when no bar is current.
    static Site* nextSite(lua_State* L);
    // What a series call returns without a site: 0 outside a run, an error past the site limit.
    static int noSite(lua_State* L);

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
    static int windowed(lua_State* L, bool average);
    static int extreme(lua_State* L, bool highest);

    std::vector<Site> m_sites;
    std::size_t m_nextSite = 0;
    int m_siteBar = -1;
};

} // namespace workbench
