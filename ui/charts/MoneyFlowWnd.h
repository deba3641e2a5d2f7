#pragma once
// CMoneyFlowWnd: the money-flow panel of the quotation screen (its right-most 180-pixel column):
// main-force inflow and outflow, the flows by order size, net bars and a two-sided pie, from the
// latest money-flow record of the security shown. Owned by the quotation canvas. User-interface
// thread; the record is copied under its series lock.

#include "protocol/Records.h"
#include "store/MarketStore.h"
#include "ui/framework/UIWnd.h"

#include <array>
#include <cstdint>
#include <optional>

namespace charts {

// The panel's figures, in units of 10,000 yuan. Sizes in the order small, medium, large, extra
// large.
struct MoneyFlowFigures
{
    std::int64_t mainIn = 0; // truncated yuan / 10000, integer division
    std::int64_t mainOut = 0;
    std::int64_t netOut = 0; // truncate(out / 10000 - in / 10000): < 0 is a net inflow
    std::array<float, 4> in{};
    std::array<float, 4> out{};
    std::array<float, 4> net{}; // in - out, not truncated
    float largestNet = 0;       // the largest |net|; 0 draws no bars
};
MoneyFlowFigures ComputeMoneyFlowFigures(const protocol::MoneyFlowRecord& record);

// One slice of the pie: start angle and sweep in degrees, clockwise from the positive x axis as on
// screen (a negative sweep runs counter-clockwise).
struct PieSlice
{
    int start = 0;
    int sweep = 0;
};
// The four slices of one half (small to extra large) from 90 degrees, clockwise for the inflow
// half (ending at 270) and counter-clockwise for the outflow half (ending at -90). Nothing when
// the half's total is not positive: its angles would be undefined.
std::optional<std::array<PieSlice, 4>> PieHalf(const std::array<float, 4>& values, bool inflow);

class CMoneyFlowWnd : public ui::CUIControl
{
public:
    static constexpr int kWidth = 180;

    explicit CMoneyFlowWnd(store::MarketStore& store);

    // The security shown; the panel draws zeros until its record arrives.
    void SetSecurity(std::uint8_t market, std::int32_t code);

    void DrawFore(QPainter& dc) override;

private:
    store::MarketStore& m_store;
    std::uint8_t m_market = 0;
    std::int32_t m_code = -1;
};

} // namespace charts
