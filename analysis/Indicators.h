#pragma once
// The indicator calculations: plain functions that read a K-line series (newest bar first) or the
// minute money-flow series, take their parameters from the definition's params string and write
// every line of the definition. User-interface thread (or any thread owning the arguments).

#include "analysis/IndicatorDef.h"
#include "protocol/Records.h"

#include <functional>
#include <span>
#include <vector>

namespace analysis {

// The open, high, low, close and volume columns of a chart K-line series, newest bar first.
struct BarColumns
{
    std::vector<float> open, high, low, close, volume;

    void Assign(std::span<const protocol::ChartBar> bars);
    void Resize(std::size_t n);
    std::size_t size() const { return close.size(); }
};

// Temporaries reused from one calculation to the next, so a refresh allocates once.
class Scratch
{
public:
    float* F(std::size_t k, std::size_t n);
    double* D(std::size_t k, std::size_t n);

private:
    std::vector<std::vector<float>> m_floats;
    std::vector<std::vector<double>> m_doubles;
};

using Calculation = void (*)(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);

// One per built-in K-line indicator. Each resizes every line to n (new values 0) and fills it;
// nothing happens when n is 0. Missing params items take the built-in defaults.
void CalcVOLMA(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcMA(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcEMA(IndicatorDef& def, const BarColumns& bars, Scratch& scratch); // only lines shorter than n
void CalcMACD(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcRSI(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcDMA(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcTRIX(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcBRAR(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcCR(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcVR(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcOBV(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcASI(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcEMV(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcWVAD(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcWR(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcDMI(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcKDJ(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcCCI(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);
void CalcROC(IndicatorDef& def, const BarColumns& bars, Scratch& scratch);

// The calculation of a built-in K-line indicator by name; null for other names.
Calculation FindCalculation(const QString& name);

// Runs the named calculation on the table's definition of that name; false for unknown names.
bool CalculateIndicator(IndicatorTable& table, const QString& name, const BarColumns& bars, Scratch& scratch);

// The indicator pane's refresh: VOLMA; MA when selection or overlay is 0 (runMaEngine first, when
// given); EMA when either is 1; then the selected tab's indicator (selection 2 to 17). Nothing
// when the series is empty.
void RefreshIndicators(IndicatorTable& table, const BarColumns& bars, int selection, int overlay,
                       Scratch& scratch, const std::function<void()>& runMaEngine = {});

// The money-flow lines over the minute series (index 0 the first minute), each into the minute
// table's entry of that name (created with its one line if missing).
void CalcNetBought(IndicatorTable& minuteTable, std::span<const protocol::MoneyFlowRecord> flow);
void CalcNetBoughtAmountRatio(IndicatorTable& minuteTable, std::span<const protocol::MoneyFlowRecord> flow);
void CalcNetBoughtVolumeLHRatio(IndicatorTable& minuteTable, std::span<const protocol::MoneyFlowRecord> flow);
// The money-flow pane's refresh: selection 0, 1 or 2 picks one of the three.
void RefreshMoneyFlow(IndicatorTable& minuteTable, std::span<const protocol::MoneyFlowRecord> flow,
                      int selection);

} // namespace analysis
