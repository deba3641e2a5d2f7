#pragma once
// FormulaEngine: evaluates one indicator formula (Lua source defining func_entry) bar by bar over
// the chart K-line series. The market data store holds kFormulaEngineCount of them; engine 0
// serves the chart. FormulaSlot: the simpler evaluator of the indicator pane. UI thread.

#include "analysis/LuaSandbox.h"
#include "protocol/Records.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

constexpr int kFormulaEngineCount = 20;
constexpr int kChartFormulaEngine = 0;
constexpr int kFormulaSlotCount = 10;

// The formula files of the app folder: <appDir>/Formulas/*.lua, sorted by name.
QStringList FormulaFiles(const QString& appDir);

class FormulaEngine : public LuaSandbox
{
public:
    // History slots proc_ma may address (1 to kMaxMaSlots).
    static constexpr int kMaxMaSlots = 64;

    explicit FormulaEngine(const FormulaLimits& limits = {});

    // Declares an output series (a formula declares its own with a global table "outputs" of names).
    void DeclareOutput(const std::string& name) { m_outputs[name]; }

    // Evaluates func_entry once per bar from the oldest (bars newest first, as the chart keeps
    // them). The first error ends the run; outputs keep what was saved and zeros after. Returns the
    // elapsed milliseconds, which also go to the caption sink as "%dms".
    int Run(std::span<const protocol::ChartBar> bars);

    // Where the "%dms" caption goes (the main window's title).
    void SetCaptionSink(std::function<void(const QString&)> sink) { m_captionSink = std::move(sink); }

    // Named result series in name order, oldest bar first (index = currentBar of the run).
    const std::map<std::string, std::vector<float>, std::less<>>& Outputs() const { return m_outputs; }
    // The outputs the loaded formula's "outputs" table names, in its order, each once.
    const std::vector<std::string>& OutputOrder() const { return m_outputOrder; }
    // One output reversed into newest-first order, as the indicator lines keep values.
    std::vector<float> OutputNewestFirst(const std::string& name) const;

    int currentBar() const { return m_currentBar; }
    int barCount() const { return m_barCount; }
    // True when the last run evaluated every bar.
    bool lastRunComplete() const { return m_complete; }

protected:
    void registerGlobals() override;
    void afterLoad() override;
    // Called by Run before the first bar, after the outputs were sized.
    virtual void onRunStart() {}
    // Called by Run after onRunStart: may evaluate every bar at once, with the results of the run
    // bar by bar, and return true; false leaves the run to be made bar by bar (Run then zeroes the
    // outputs and calls onRunStart again). No bar is current during it.
    virtual bool runWhole() { return false; }
    // The bar being evaluated, or null when no bar is current. Inline: built-ins ask for it per bar.
    const protocol::ChartBar* currentChartBar() const
    {
        if (!barIsCurrent() || std::size_t(m_barCount) > m_bars.size())
            return nullptr;
        return &m_bars[std::size_t(m_barCount - 1 - m_currentBar)];
    }
    // The bars of the run (newest first), empty outside a run.
    std::span<const protocol::ChartBar> runBars() const { return m_bars; }
    // The values of a declared output (one per bar of the run, oldest first), or null.
    std::vector<float>* outputValues(std::string_view name);

    static int procDebug(lua_State* L);
    static int procGetVar(lua_State* L);
    static int procSave(lua_State* L);
    // procSave for a known engine (its callers have found it already).
    static int saveFor(FormulaEngine* e, lua_State* L);
    static int procMa(lua_State* L);
    static int procIf(lua_State* L);
    static int procZero(lua_State* L);

private:
    bool barIsCurrent() const { return m_currentBar >= 0 && m_currentBar < m_barCount; }

    std::span<const protocol::ChartBar> m_bars;
    int m_currentBar = -1;
    int m_barCount = 0;
    bool m_complete = false;
    std::map<std::string, std::vector<float>, std::less<>> m_outputs;
    std::vector<std::string> m_outputOrder;
    std::vector<std::vector<float>> m_slots;
    std::function<void(const QString&)> m_captionSink;
};

// The pane's evaluator: globals index, SAVE, REF, EMA and MA. Nothing in the client calls one yet;
// Run evaluates func_entry for index 0 to barCount - 1.
class FormulaSlot : public LuaSandbox
{
public:
    struct RunRecord
    {
        int index = 0;
        int barCount = 0;
        std::map<std::string, std::vector<float>> series;
    };

    explicit FormulaSlot(const FormulaLimits& limits = {});

    bool Run(int barCount);
    const RunRecord& record() const { return m_record; }

protected:
    void registerGlobals() override;

private:
    static int save(lua_State* L);
    static int nothing(lua_State* L);
    static int zero(lua_State* L);

    RunRecord m_record;
};

} // namespace analysis
