/*
 * Shows one security's money flow as text figures, a table by order size, net bars and a two-sided
 * pie. DrawFore copies the record out of the store under its lock, ComputeMoneyFlowFigures reduces
 * it to displayable numbers, and PieHalf turns one direction's four amounts into angles. Nothing
 * is cached between paints beyond the market and code set by SetSecurity. The size index runs the
 * same way through figures, colours and slices, with 3 the extra-large orders.
 */
#include "ui/charts/MoneyFlowWnd.h"

#include "settings/ColorScheme.h"
#include "ui/framework/GdiDraw.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace charts {

using settings::ColorKey;

namespace {

// A float truncated toward zero, 0 when it is not finite, saturated to the int64 range.
std::int64_t truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Kept a little under the int64 maximum of about 9.22e18, because casting a double outside the
    // integer's range is undefined.
    constexpr double kLimit = 9.0e18;
    return std::int64_t(std::clamp(v, -kLimit, kLimit));
}

// Replaces NaN and infinity with zero so that one broken amount does not spread through the sums
// and nets.
float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Height of a text row, and also the width kept free for the colour swatch at the end of a table
// cell.
constexpr int kLine = 20;
const std::array<ColorKey, 4> kPieHigh{ColorKey::PieHigh1, ColorKey::PieHigh2, ColorKey::PieHigh3,
                                       ColorKey::PieHigh4};
const std::array<ColorKey, 4> kPieLow{ColorKey::PieLow1, ColorKey::PieLow2, ColorKey::PieLow3,
                                      ColorKey::PieLow4};

} // namespace

// Scales the amounts to units of ten thousand. The signs differ on purpose of use: netOut is out
// minus in, while the net of each size is in minus out, so a positive netOut and a negative net
// both mean money leaving.
MoneyFlowFigures ComputeMoneyFlowFigures(const protocol::MoneyFlowRecord& record)
{
    MoneyFlowFigures f;
    const float in = finiteOrZero(record.buyAmount);
    const float out = finiteOrZero(record.sellAmount);
    // Truncates twice, to a whole amount and then by integer division: 12,345,678 gives 1234.
    f.mainIn = truncated(in) / 10000;
    f.mainOut = truncated(out) / 10000;
    // (out - in) / 10000 equals out / 10000 - in / 10000, without the float noise that turns a
    // net of exactly 1000 into 999.99.
    f.netOut = truncated((double(out) - double(in)) / 10000.0);
    for (std::size_t i = 0; i < 4; ++i) {
        f.in[i] = finiteOrZero(record.buyBySize[i].amount) / 10000.0f;
        f.out[i] = finiteOrZero(record.sellBySize[i].amount) / 10000.0f;
        f.net[i] = f.in[i] - f.out[i];
        // The largest absolute net is the common scale of the four bars, so the longest one fills
        // its column.
        f.largestNet = std::max(f.largestNet, std::fabs(f.net[i]));
    }
    if (!std::isfinite(f.largestNet))
        f.largestNet = 0;
    return f;
}

// Splits a half circle among four amounts in whole degrees. Both halves start at 90; inflow runs
// up to 270 and outflow down to -90. Inflow values 1, 2, 3, 1 total 7 and give 25, 51 and 77
// degrees, and the last slice takes the remaining 27.
std::optional<std::array<PieSlice, 4>> PieHalf(const std::array<float, 4>& values, bool inflow)
{
    float total = 0;
    for (float v : values) {
        if (!std::isfinite(v) || v < 0)
            return std::nullopt; // a negative or broken figure has no slice
        total += v;
    }
    // An all-zero half has nothing to divide by, and finite values can still add up to infinity;
    // both give no pie half.
    if (!(total > 0) || !std::isfinite(total))
        return std::nullopt;
    std::array<PieSlice, 4> slices{};
    int start = 90;
    const int direction = inflow ? 1 : -1;
    for (std::size_t i = 0; i < 4; ++i) {
        int sweep = int(values[i] * 180.0f / total);
        // The last slice runs to the end of the half instead of using its own share, so the
        // degrees lost to truncation leave no gap.
        if (i == 3)
            sweep = inflow ? 270 - start : -90 - start;
        else
            sweep *= direction;
        slices[i] = {start, sweep};
        start += sweep;
    }
    return slices;
}

CMoneyFlowWnd::CMoneyFlowWnd(store::MarketStore& store) : m_store(store) {}

// Values are stored unchecked; DrawFore tests them before it asks the store.
void CMoneyFlowWnd::SetSecurity(std::uint8_t market, std::int32_t code)
{
    m_market = market;
    m_code = code;
    Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
}

void CMoneyFlowWnd::DrawFore(QPainter& dc)
{
    // Stays all zero when the security is invalid or has no record, so the panel still draws its
    // labels with zero figures.
    protocol::MoneyFlowRecord record{};
    if (store::MarketStore::ValidMarket(m_market) && m_code >= 0) {
        store::MoneyFlowSeries& series = m_store.MoneyFlows(m_market);
        std::lock_guard lock(series);
        // The record is copied while the lock is held, because the found pointer refers into the
        // series.
        if (const protocol::MoneyFlowRecord* found = series.Find(m_code))
            record = *found;
    }
    const MoneyFlowFigures f = ComputeMoneyFlowFigures(record);

    settings::CColorScheme& s = scheme();
    const int w = m_clientRect.width();
    const int h = m_clientRect.height();
    ui::PainterStateGuard guard(dc);
    ui::VLine(dc, 0, 0, h - 1, s.color(ColorKey::Frame));
    dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
    const QColor text = s.color(ColorKey::Equal1);
    const QColor up = s.color(ColorKey::High1);
    const QColor down = s.color(ColorKey::Low1);

    constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    constexpr int kRight = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
    const auto draw = [&](const QRect& r, int align, const QColor& colour, const QString& t) {
        dc.setPen(colour);
        dc.drawText(r, align, t);
    };
    QRect line(5, 0, std::max(0, w - 5), kLine);
    draw(line, Qt::AlignCenter | Qt::TextSingleLine, text, QStringLiteral("资金流分析"));
    line.translate(0, kLine);
    draw(line, kLeft, text, QStringLiteral("主力流入(万元)"));
    line.translate(0, kLine);
    draw(line, kLeft, up, QString::number(f.mainIn));
    line.translate(0, kLine);
    draw(line, kLeft, text, QStringLiteral("主力流出(万元)"));
    line.translate(0, kLine);
    draw(line, kLeft, down, QString::number(f.mainOut));
    line.translate(0, 25);
    draw(line, kLeft, text, QStringLiteral("主力净流出(万元)"));
    // A negative netOut means more came in than went out, so it takes the rising colour. The
    // number is printed without its sign, and the colour alone tells the direction.
    const QColor netColour = f.netOut == 0 ? text : (f.netOut < 0 ? up : down);
    draw(line, kRight, netColour, QString::number(f.netOut < 0 ? -f.netOut : f.netOut));

    // Three equal columns from x 5.
    const int cw = std::max(0, (w - 5) / 3);
    // Reads the current top of line, so line must be moved to the new row before a column is asked
    // for. At a width of 185 the columns start at x 5, 65 and 125, each 60 wide.
    const auto column = [&](int c) { return QRect(5 + c * cw, line.top(), cw, kLine); };
    line.translate(0, kLine);
    draw(column(1), kRight, text, QStringLiteral("流入"));
    draw(column(2), kRight, text, QStringLiteral("流出"));

    static const std::array<QString, 4> kSizes{QStringLiteral("超大"), QStringLiteral("大单"),
                                               QStringLiteral("中单"), QStringLiteral("小单")};
    for (std::size_t i = 0; i < 4; ++i) {
        line.translate(0, kLine);
        const std::size_t size = 3 - i; // extra large first
        draw(column(0), kLeft, text, kSizes[i]);
        for (int c = 1; c <= 2; ++c) {
            const QRect cell = column(c);
            const QRect figure(cell.left(), cell.top(), std::max(0, cell.width() - kLine), kLine);
            const float value = c == 1 ? f.in[size] : f.out[size];
            draw(figure, kRight, c == 1 ? up : down, QString::number(truncated(value)));
            // QRect::right() is the last pixel inside, so 1 is added before the 3 pixel inset. A
            // cell at x 65 and 60 wide has its figure end at 104 and a 14 pixel swatch start at
            // 108.
            const QRect swatch(figure.right() + 1 + 3, cell.top() + 3, kLine - 6, kLine - 6);
            dc.fillRect(swatch, s.color(c == 1 ? kPieHigh[size] : kPieLow[size]));
        }
    }
    line.translate(0, kLine); // the empty line

    static const std::array<QString, 4> kNets{QStringLiteral("净超大"), QStringLiteral("净大单"),
                                              QStringLiteral("净中单"), QStringLiteral("净小单")};
    // The bars grow from the line between the second and third columns: net outflow to the left,
    // net inflow to the right, each side one column wide at most.
    const int boundary = 5 + 2 * cw;
    for (std::size_t i = 0; i < 4; ++i) {
        line.translate(0, kLine);
        const std::size_t size = 3 - i;
        draw(column(0), kLeft, text, kNets[i]);
        // Without any net there is no scale to divide by; the row keeps its label and gets no bar.
        if (!(f.largestNet > 0))
            continue;
        const float net = f.net[size];
        // With a column of 60 and a largest net of 300, a net of -100 gives 20 pixels, drawn from
        // boundary - 20 to boundary.
        const int length = int(std::min(float(cw), std::fabs(net) * float(cw) / f.largestNet));
        const int top = line.top() + 4;
        const int bottom = line.bottom() + 1 - 3;
        if (net < 0)
            ui::FillSolid(dc, {boundary - length, top, boundary, bottom}, down);
        else
            ui::FillSolid(dc, {boundary, top, boundary + length, bottom}, up);
    }

    // The pie, one half per direction; a half without a total draws nothing.
    const QRectF pie(103, 20, 75, 75);
    dc.setRenderHint(QPainter::Antialiasing, true);
    dc.setPen(Qt::NoPen);
    for (const bool inflow : {true, false}) {
        const auto slices = PieHalf(inflow ? f.in : f.out, inflow);
        if (!slices)
            continue;
        for (std::size_t i = 0; i < 4; ++i) {
            const PieSlice& slice = (*slices)[i];
            // An amount below 1/180 of the half's total truncates to no degrees and is left out.
            if (slice.sweep == 0)
                continue;
            // The same colours as the table's swatches, which thus serve as the pie's legend.
            dc.setBrush(s.color(inflow ? kPieHigh[i] : kPieLow[i]));
            // Qt counts angles counter-clockwise in sixteenths of a degree.
            dc.drawPie(pie, -slice.start * 16, -slice.sweep * 16);
        }
    }
}

} // namespace charts
