/*
 * Computes the indicator lines from price and volume columns and the money-flow lines from minute
 * records, writing into the values of the definitions. Bars are newest first, so i + 1 is the bar
 * before i, and the oldest bar usually stands in as its own predecessor. A typical calculation
 * reads its params, sizes its lines through PrepareLines, builds intermediate series in Scratch
 * and hands them to the window functions of series. Scratch is shared by successive calculations
 * and keeps old contents, so a buffer is filled before it is read. RefreshIndicators and
 * RefreshMoneyFlow choose what to compute from the current selection.
 */
#include "analysis/Indicators.h"

#include "analysis/Series.h"

#include <algorithm>
#include <cmath>

namespace analysis {

using namespace series;

void BarColumns::Resize(std::size_t n)
{
    open.resize(n);
    high.resize(n);
    low.resize(n);
    close.resize(n);
    volume.resize(n);
}

// Splits the bars into one array per field in the same order, so the calculations run over
// contiguous floats.
void BarColumns::Assign(std::span<const protocol::ChartBar> bars)
{
    Resize(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const protocol::DailyKLine& k = bars[i].kline;
        open[i] = k.open;
        high[i] = k.high;
        low[i] = k.low;
        close[i] = k.close;
        volume[i] = float(std::uint32_t(k.volume)); // volumes are read unsigned
    }
}

// Returns buffer k with room for at least n values. It never shrinks and still holds what its last
// user wrote. Callers keep pointers to several buffers at once, so each needs its own k; asking
// for the same k with a larger n may move it.
float* Scratch::F(std::size_t k, std::size_t n)
{
    if (m_floats.size() <= k)
        m_floats.resize(k + 1);
    if (m_floats[k].size() < n)
        m_floats[k].resize(n);
    return m_floats[k].data();
}

// Numbered apart from the float buffers: D(0, n) and F(0, n) do not overlap.
double* Scratch::D(std::size_t k, std::size_t n)
{
    if (m_doubles.size() <= k)
        m_doubles.resize(k + 1);
    if (m_doubles[k].size() < n)
        m_doubles[k].resize(n);
    return m_doubles[k].data();
}

namespace {

// The params of a definition; items it lacks come from the built-in defaults of its indicator.
class Params
{
public:
    Params(const IndicatorDef& def, const QString& name)
        : m_given(ParseParams(def.params)), m_defaults(ParseParams(DefaultParams(name)))
    {
    }
    // Falls back item by item: for MACD, "5,8" gives 5 and 8 and takes 26 from the defaults. An
    // index beyond both lists gives 0.
    int operator[](std::size_t k) const
    {
        if (k < m_given.size())
            return m_given[k];
        return k < m_defaults.size() ? m_defaults[k] : 0;
    }

private:
    std::vector<int> m_given, m_defaults;
};

// Makes sure the definition has at least count lines, sizes every line to n and returns the first
// count lines' values.
std::vector<float*> PrepareLines(IndicatorDef& def, std::size_t count, std::size_t n)
{
    if (def.lines.size() < count)
        def.lines.resize(count);
    // Lines past count are sized too, so that no line differs in length from the bars. Old values
    // stay until the caller overwrites them.
    for (IndicatorLine& line : def.lines)
        line.values.resize(n, 0.0f);
    // These point into the lines' own storage and hold only until the lines or their values are
    // resized again.
    std::vector<float*> out(count);
    for (std::size_t k = 0; k < count; ++k)
        out[k] = def.lines[k].values.data();
    return out;
}

// out[i] = a[i] / b[i] * 100 in single precision, divisions unguarded.
void Ratio100(const float* a, const float* b, std::size_t n, float* out)
{
    // A zero divisor gives an infinity, or NaN for 0 / 0, by IEEE arithmetic; the result is stored
    // as it comes.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] / b[i] * 100.0f;
}

// Fills the first four lines with averages of x over the four params, all handed to Ma in one
// call. Any further line is only sized.
void MaLines(IndicatorDef& def, const QString& name, const float* x, std::size_t n)
{
    const Params p(def, name);
    const std::vector<float*> lines = PrepareLines(def, 4, n);
    Window windows[4];
    for (std::size_t k = 0; k < 4; ++k)
        windows[k] = Window{x, p[k], lines[k]};
    Ma(windows, 4, n);
}

// std::max by value: its references to temporaries keep the loops from vectorizing.
inline float Max(float a, float b)
{
    // With NaN in either argument the comparison is false and a is returned.
    return a < b ? b : a;
}

// Two price moves closer than half a thousandth of a yuan are equal. Prices lie on a 0.01 or 0.001
// grid but are held as floats, so moves that are equal in the market differ by a rounding error,
// either way; on the grid, unequal moves differ by a thousandth or more.
constexpr float kEqualMoves = 0.0005f;

// Whether move a is larger than move b on the price grid.
inline bool Exceeds(double a, double b)
{
    // Moves of 0.12 and 0.1200001 count as equal, while 0.121 exceeds 0.120. NaN never exceeds
    // anything.
    return a - b > double(kEqualMoves);
}

// The true range and the directional movements of bar i, whose previous bar is j.
inline void DmiBar(const float* h, const float* l, const float* c, std::size_t i, std::size_t j, float* tr,
                   float* dmp, float* dmm)
{
    const float hi = h[i], li = l[i], hj = h[j], lj = l[j], lc = c[j];
    // The largest of three distances, so a gap from the previous close counts: high 10.5, low 10.1
    // and previous close 10.0 give 0.5, not 0.4.
    tr[i] = Max(Max(std::fabs(hi - lc), hi - li), std::fabs(li - lc));
    // If the high rises from 10.2 to 10.5 and the low from 9.9 to 10.1, hd is 0.3, ld is -0.2 and
    // d is 0.5, so dmp becomes 0.3 and dmm 0.
    const float hd = hi - hj;
    const float ld = lj - li;
    const float d = hd - ld;
    // hd > 0 and hd > ld on the price grid, false on NaN; & rather than && keeps the loop vectorized
    dmp[i] = ((hd > kEqualMoves) & (d > kEqualMoves)) ? hd : 0.0f;
    // The two conditions on d exclude each other, so at most one movement is non-zero, and equal
    // moves give 0 for both.
    dmm[i] = ((ld > kEqualMoves) & (d < -kEqualMoves)) ? ld : 0.0f;
}

[[gnu::noinline]] void DmiBars(const float* __restrict h, const float* __restrict l,
                               const float* __restrict c, std::size_t n, float* __restrict tr,
                               float* __restrict dmp, float* __restrict dmm)
{
    // The oldest bar's previous bar is itself; the others need no index clamp, so the loop
    // vectorizes (out of line, where the restrict qualifiers hold).
    for (std::size_t i = 0; i + 1 < n; ++i)
        DmiBar(h, l, c, i, i + 1, tr, dmp, dmm);
    // Compared with itself the oldest bar has no directional movement. n must be at least 1 here,
    // or n - 1 would wrap; CalcDMI returns earlier when there are no bars.
    DmiBar(h, l, c, n - 1, n - 1, tr, dmp, dmm);
}

// PDI, MDI and DX from the summed range and movements.
void DmiLines(const float* __restrict tr, const float* __restrict dmp, const float* __restrict dmm,
              std::size_t n, float* __restrict pdi, float* __restrict mdi, float* __restrict dx)
{
    for (std::size_t i = 0; i < n; ++i) {
        // With a range of 2, movements of 0.75 and 0.25 give 37.5 and 12.5, and dx is 25 / 50 *
        // 100 = 50.
        const double r = 100.0 / double(tr[i]);
        const float p = float(double(dmp[i]) * r);
        const float m = float(double(dmm[i]) * r);
        pdi[i] = p;
        mdi[i] = m;
        dx[i] = float(std::fabs(double(m) - p) / (double(m) + p) * 100);
    }
}

// CCI over finite typical prices, in one pass from the oldest bar: the average and the mean
// deviation are running sums, and the deviation leaving the window is read back from dev.
void CciFinite(const double* __restrict typ, std::size_t n, std::ptrdiff_t N, double* __restrict dev,
               float* __restrict out)
{
    using Index = std::ptrdiff_t;
    double sum = 0.0, dsum = 0.0;
    Index i = Index(n) - 1;
    // The oldest N bars have a window that is still filling. With n = 5 and N = 3 this loop does i
    // = 4, 3, 2 with counts 1, 2, 3, and the next one does i = 1 and 0, where typ[4] and typ[3]
    // leave the sum.
    for (; i >= 0 && i >= Index(n) - N; --i) {
        const double count = double(Index(n) - i);
        sum += typ[i];
        const double d = typ[i] - sum / count;
        // Each deviation is taken from the average at its own bar and is not revised later. That
        // is what allows the same amount to be subtracted when the bar leaves the window.
        dev[i] = d;
        dsum += std::fabs(d);
        out[i] = float(d / (dsum / count * 0.015));
    }
    const double inv = 1.0 / double(N);
    // Multiplying dsum by this gives the mean deviation times 0.015, so the full-window loop needs
    // one division per bar.
    const double scale = inv * 0.015;
    for (; i >= 0; --i) {
        sum += typ[i] - typ[i + N];
        const double d = typ[i] - sum * inv;
        dev[i] = d;
        dsum += std::fabs(d) - std::fabs(dev[i + N]);
        out[i] = float(d / (dsum * scale));
    }
}

} // namespace

void CalcVOLMA(IndicatorDef& def, const BarColumns& bars, Scratch&)
{
    // Without bars the lines keep what they held. The K-line calculations all begin with this
    // test, and those that use n - 1 depend on it.
    if (bars.size() == 0)
        return;
    MaLines(def, QStringLiteral("VOLMA"), bars.volume.data(), bars.size());
}

void CalcMA(IndicatorDef& def, const BarColumns& bars, Scratch&)
{
    if (bars.size() == 0)
        return;
    MaLines(def, QStringLiteral("MA"), bars.close.data(), bars.size());
}

void CalcEMA(IndicatorDef& def, const BarColumns& bars, Scratch&)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("EMA"));
    // The lines are sized here and not by PrepareLines, because their old length has to be seen
    // before it changes.
    if (def.lines.size() < 4)
        def.lines.resize(4);
    for (std::size_t k = 0; k < def.lines.size(); ++k) {
        std::vector<float>& values = def.lines[k].values;
        // Must be read before the resize, which would make every line look complete. A longer
        // series triggers a full recalculation; changed prices under the same bar count do not, so
        // the values have to be cleared first in that case.
        const bool complete = values.size() >= n;
        values.resize(n, 0.0f);
        // A line that already holds n values is kept as it is.
        if (!complete && k < 4)
            Ema(bars.close.data(), n, p[k], values.data());
    }
}

void CalcMACD(IndicatorDef& def, const BarColumns& bars, Scratch&)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    // Short period, signal period, long period, in that order.
    const Params p(def, QStringLiteral("MACD"));
    const std::vector<float*> lines = PrepareLines(def, 3, n);
    // The params are not passed in their own order: the defaults "9,12,26" reach Macd as 9, 26,
    // 12.
    Macd(bars.close.data(), n, p[0], p[2], p[1], lines[0], lines[1], lines[2]);
}

void CalcRSI(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("RSI"));
    // A definition with more than three lines gets all of them calculated; a line without a given
    // or default period uses 0.
    const std::size_t count = std::max<std::size_t>(def.lines.size(), 3);
    const std::vector<float*> lines = PrepareLines(def, count, n);
    const float* c = bars.close.data();
    float* up = s.F(0, n);
    float* abs = s.F(1, n);
    // Splits each change of the close into its rise and its size. Closes of 10, 12, 11 from the
    // oldest give up = 0, abs = 1 for the newest bar and 2, 2 for the one before; the line is the
    // smoothed rise as a percentage of the smoothed size.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float d = c[i] - c[i + 1];
        up[i] = std::max(d, 0.0f);
        abs[i] = std::fabs(d);
    }
    up[n - 1] = abs[n - 1] = 0.0f;
    float* su = s.F(2, n);
    float* sa = s.F(3, n);
    for (std::size_t k = 0; k < count; ++k) {
        Sma(up, n, p[k], su);
        Sma(abs, n, p[k], sa);
        // The oldest bar is left out because it has no change, so both of its inputs are 0; its
        // value is set to 0 below instead.
        Ratio100(su, sa, n - 1, lines[k]);
        lines[k][n - 1] = 0.0f;
    }
}

void CalcDMA(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("DMA"));
    const std::vector<float*> lines = PrepareLines(def, 2, n);
    float* a = s.F(0, n);
    float* b = s.F(1, n);
    // With the defaults, averages over 10 and 50 closes are subtracted. The difference must be
    // complete before it is averaged into the second line.
    Ma(bars.close.data(), n, p[0], a);
    Ma(bars.close.data(), n, p[1], b);
    for (std::size_t i = 0; i < n; ++i)
        lines[0][i] = a[i] - b[i];
    Ma(lines[0], n, p[2], lines[1]);
}

void CalcTRIX(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("TRIX"));
    const std::vector<float*> lines = PrepareLines(def, 2, n);
    // The triple average stays in double: TRIX is a small difference of two neighbours.
    double a, b;
    EmaFactors(p[0], a, b);
    double* tr = s.D(0, n);
    Recur(bars.close.data(), n, a, b, tr);
    // The second and third passes smooth the buffer in place, so Recur has to work with input and
    // output being the same array.
    Recur(tr, n, a, b, tr);
    Recur(tr, n, a, b, tr);
    float* trix = lines[0];
    for (std::size_t i = 0; i + 1 < n; ++i)
        trix[i] = float((tr[i] - tr[i + 1]) / tr[i + 1] * 100.0);
    // The same formula with the bar as its own predecessor: 0 for an ordinary average, but NaN
    // when the average is 0 or not finite.
    trix[n - 1] = float((tr[n - 1] - tr[n - 1]) / tr[n - 1] * 100.0);
    Ma(trix, n, p[1], lines[1]);
}

void CalcBRAR(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("BRAR"));
    const std::vector<float*> lines = PrepareLines(def, 2, n);
    const float *o = bars.open.data(), *h = bars.high.data(), *l = bars.low.data(), *c = bars.close.data();
    float* up = s.F(0, n);
    float* down = s.F(1, n);
    // The first line measures high and low against the previous close, and a bar lying wholly on
    // one side of it adds nothing to the other side. With a previous close of 10, a high of 11 and
    // a low of 9.5 add 1 and 0.5.
    for (std::size_t i = 0; i < n; ++i) {
        const float lc = c[std::min(i + 1, n - 1)];
        up[i] = std::max(h[i] - lc, 0.0f);
        down[i] = std::max(lc - l[i], 0.0f);
    }
    float* su = s.F(2, n);
    float* sd = s.F(3, n);
    Sum(up, n, p[0], su);
    Sum(down, n, p[0], sd);
    Ratio100(su, sd, n, lines[0]);
    // The second line measures from the bar's own open. The buffers can be reused because the
    // first ratio is already stored in its line.
    for (std::size_t i = 0; i < n; ++i) {
        up[i] = h[i] - o[i];
        down[i] = o[i] - l[i];
    }
    Sum(up, n, p[0], su);
    Sum(down, n, p[0], sd);
    Ratio100(su, sd, n, lines[1]);
}

void CalcCR(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("CR"));
    const std::vector<float*> lines = PrepareLines(def, 4, n);
    const float *h = bars.high.data(), *l = bars.low.data(), *c = bars.close.data();
    // The middle price stays in double: the differences from it are small.
    double* mid = s.D(0, n);
    for (std::size_t i = 0; i < n; ++i)
        mid[i] = (double(c[i]) + (double(l[i]) + h[i])) / 3.0;
    float* up = s.F(1, n);
    float* down = s.F(2, n);
    // Like the first BRAR line, but measured from the previous bar's middle price instead of its
    // close. The oldest bar uses its own.
    for (std::size_t i = 0; i < n; ++i) {
        const double lm = mid[std::min(i + 1, n - 1)];
        up[i] = float(std::max(h[i] - lm, 0.0));
        down[i] = float(std::max(lm - l[i], 0.0));
    }
    float* su = s.F(3, n);
    float* sd = s.F(4, n);
    Sum(up, n, p[0], su);
    Sum(down, n, p[0], sd);
    Ratio100(su, sd, n, lines[0]);
    // These lines are made from the first one by Ref with the second to fourth params, so the
    // first must be finished.
    for (std::size_t k = 1; k < 4; ++k)
        Ref(lines[0], n, p[k], lines[k]);
}

void CalcVR(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("VR"));
    const std::vector<float*> lines = PrepareLines(def, 1, n);
    const float *c = bars.close.data(), *v = bars.volume.data();
    float* uv = s.F(0, n);
    float* dv = s.F(1, n);
    // Each bar's volume goes wholly to one side. An unchanged close counts as no rise, and so does
    // the oldest bar, which is compared with itself.
    for (std::size_t i = 0; i < n; ++i) {
        const bool rise = c[i] > c[std::min(i + 1, n - 1)];
        uv[i] = rise ? v[i] : 0.0f;
        dv[i] = rise ? 0.0f : v[i];
    }
    float* su = s.F(2, n);
    float* sd = s.F(3, n);
    Sum(uv, n, p[0], su);
    Sum(dv, n, p[0], sd);
    Ratio100(su, sd, n, lines[0]);
}

void CalcOBV(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const std::vector<float*> lines = PrepareLines(def, 1, n);
    const float *c = bars.close.data(), *v = bars.volume.data();
    float* va = s.F(0, n);
    for (std::size_t i = 0; i < n; ++i) {
        const float lc = c[std::min(i + 1, n - 1)];
        // Volume counts positive on a rise, negative on a fall and not at all when the close is
        // unchanged, which includes the oldest bar.
        va[i] = c[i] > lc ? v[i] : (c[i] < lc ? -v[i] : 0.0f);
    }
    Sum(va, n, 0, lines[0]);
}

void CalcASI(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const std::vector<float*> lines = PrepareLines(def, 1, n);
    const float *o = bars.open.data(), *h = bars.high.data(), *l = bars.low.data(), *c = bars.close.data();
    float* si = s.F(0, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = std::min(i + 1, n - 1);
        const double lc = c[j], lo = o[j], ll = l[j];
        // Distances of the high and low from the previous close, and of the high from the previous
        // low. They are computed in double but still carry the rounding of the float prices, hence
        // the tolerant comparisons below.
        const double aa = std::fabs(h[i] - lc), bb = std::fabs(l[i] - lc), cc = std::fabs(h[i] - ll);
        const double dd = std::fabs(lc - lo);
        double r;
        // Picks the divisor by which distance is clearly the largest; ties and NaN fall to the
        // last branch. A high of 11 and low of 10 after a close of 10, open of 9.8 and low of 9.7
        // give aa = 1, bb = 0, cc = 1.3 and dd = 0.2, so r = 1.3 + 0.05 = 1.35.
        if (Exceeds(aa, bb) && Exceeds(aa, cc))
            r = aa + bb / 2 + dd / 4;
        else if (Exceeds(bb, cc) && Exceeds(bb, aa))
            r = bb + aa / 2 + dd / 4;
        else
            r = cc + dd / 4;
        // Continuing that bar with open 10.2 and close 10.5: x = 0.5 + 0.15 + 0.2 = 0.85, and the
        // value is 0.85 * 16 / 1.35 * 1, about 10.07.
        const double x = (c[i] - lc) + (c[i] - o[i]) / 2 + (lc - lo);
        si[i] = float(x * 16 / r * std::max(aa, bb));
    }
    // The period is fixed in the code; the params of the definition are not read.
    Sum(si, n, 40, lines[0]);
}

void CalcEMV(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("EMV"));
    const std::vector<float*> lines = PrepareLines(def, 2, n);
    const float *h = bars.high.data(), *l = bars.low.data(), *v = bars.volume.data();
    float* volMa = s.F(0, n);
    // Volume is averaged over the second param, while the high-low range below uses the first.
    Ma(v, n, p[1], volMa);
    float* range = s.F(1, n);
    for (std::size_t i = 0; i < n; ++i)
        range[i] = h[i] - l[i];
    float* rangeMa = s.F(2, n);
    Ma(range, n, p[0], rangeMa);
    float* t = s.F(3, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = std::min(i + 1, n - 1);
        // The average volume over the bar's own, so a move on heavy volume weighs less than the
        // same move on light volume.
        const double volume = double(volMa[i]) / double(v[i]);
        // The shift of high plus low against the previous bar, as a percentage of the bar's own
        // sum: 21 after 20 gives 100 / 21, about 4.76. It is 0 for the oldest bar.
        const double mid = ((double(l[i]) + h[i]) - (double(l[j]) + h[j])) * 100 / (double(l[i]) + h[i]);
        t[i] = float(double(range[i]) * (mid * volume) / double(rangeMa[i]));
    }
    Ma(t, n, p[0], lines[0]);
    Ma(lines[0], n, p[1], lines[1]);
}

void CalcWVAD(IndicatorDef& def, const BarColumns& bars, Scratch&)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const std::vector<float*> lines = PrepareLines(def, 1, n);
    const float *o = bars.open.data(), *h = bars.high.data(), *l = bars.low.data(), *c = bars.close.data();
    const float* v = bars.volume.data();
    // The body as a signed share of the range, times the volume: open 10, close 10.5, high 11, low
    // 10 and volume 1000 give 500.
    for (std::size_t i = 0; i < n; ++i)
        lines[0][i] = float((double(c[i]) - o[i]) / (double(h[i]) - l[i]) * v[i]);
}

void CalcWR(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("WR"));
    const std::vector<float*> lines = PrepareLines(def, 1, n);
    float* hh = s.F(0, n);
    float* ll = s.F(1, n);
    Hhv(bars.high.data(), n, p[0], hh);
    Llv(bars.low.data(), n, p[0], ll);
    const float* c = bars.close.data();
    // Runs from 0 at the top of the window's range to -100 at its bottom: a highest high of 12, a
    // lowest low of 10 and a close of 11.5 give -25.
    for (std::size_t i = 0; i < n; ++i)
        lines[0][i] = float((double(hh[i]) - c[i]) * -100.0 / (double(hh[i]) - ll[i]));
}

void CalcDMI(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("DMI"));
    const std::vector<float*> lines = PrepareLines(def, 4, n);
    const float *h = bars.high.data(), *l = bars.low.data(), *c = bars.close.data();
    float* tr = s.F(0, n);
    float* dmp = s.F(1, n);
    float* dmm = s.F(2, n);
    DmiBars(h, l, c, n, tr, dmp, dmm);
    // The sums get buffers of their own, apart from the raw series and from dx below, because
    // inputs and outputs are in use together.
    float* trSum = s.F(3, n);
    float* dmpSum = s.F(5, n);
    float* dmmSum = s.F(6, n);
    const Window windows[3]{{tr, p[0], trSum}, {dmp, p[0], dmpSum}, {dmm, p[0], dmmSum}};
    Sum(windows, 3, n);
    float* pdi = lines[0];
    float* mdi = lines[1];
    float* dx = s.F(4, n);
    DmiLines(trSum, dmpSum, dmmSum, n, pdi, mdi, dx);
    Ma(dx, n, p[1], lines[2]);
    const float* adx = lines[2];
    float* adxr = lines[3];
    // A negative param counts as 0; converted directly it would become a huge unsigned offset.
    const std::size_t shift = std::size_t(std::max(p[1], 0));
    // Averages adx with its value shift bars earlier, using the oldest bar when there are not that
    // many. With n = 10 and shift = 6, bars 3 to 9 all take adx[9].
    for (std::size_t i = 0; i < n; ++i)
        adxr[i] = (adx[i] + adx[i + shift < n ? i + shift : n - 1]) * 0.5f;
}

void CalcKDJ(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("KDJ"));
    const std::vector<float*> lines = PrepareLines(def, 3, n);
    float* hh = s.F(0, n);
    float* ll = s.F(1, n);
    Hhv(bars.high.data(), n, p[0], hh);
    Llv(bars.low.data(), n, p[0], ll);
    const float* c = bars.close.data();
    float* rsv = s.F(2, n);
    // Where the close lies in the window's range, from 0 at the lowest low to 100 at the highest
    // high.
    for (std::size_t i = 0; i < n; ++i)
        rsv[i] = float((double(c[i]) - ll[i]) / (double(hh[i]) - ll[i]) * 100);
    // Each line feeds the next, so the order matters: the first smooths rsv, the second smooths
    // the first, and the third combines both.
    Sma(rsv, n, p[1], lines[0]);
    Sma(lines[0], n, p[2], lines[1]);
    // This line can leave the 0 to 100 range: 90 and 80 give 270 - 160 = 110.
    for (std::size_t i = 0; i < n; ++i)
        lines[2][i] = 3.0f * lines[0][i] - 2.0f * lines[1][i];
}

void CalcCCI(IndicatorDef& def, const BarColumns& bars, Scratch& s)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("CCI"));
    const std::vector<float*> lines = PrepareLines(def, 1, n);
    const float *h = bars.high.data(), *l = bars.low.data(), *c = bars.close.data();
    // The deviation from the average is a small difference, so the typical price, its average and
    // the deviation are kept in double.
    double* typ = s.D(0, n);
    for (std::size_t i = 0; i < n; ++i)
        typ[i] = (double(l[i]) + h[i] + c[i]) / 3;
    // At least 1, so the window count is never 0 when it is used as a divisor.
    const std::ptrdiff_t N = std::max(p[0], 1);
    double* dev = s.D(1, n);
    // All three columns are tested because the typical price mixes them. The running sums do a
    // fixed amount of work per bar, while the path below does up to N additions for each.
    if (AllFinite(h, n) && AllFinite(l, n) && AllFinite(c, n)) {
        CciFinite(typ, n, N, dev, lines[0]);
        return;
    }
    // A non-finite price would stay in a running sum; re-sum each window instead.
    float* dist = s.F(0, n);
    for (std::ptrdiff_t i = std::ptrdiff_t(n) - 1; i >= 0; --i) {
        // Near the oldest end the window holds only the bars that exist: with n = 5 and N = 3, bar
        // 3 averages two of them.
        const std::ptrdiff_t count = std::min<std::ptrdiff_t>(N, std::ptrdiff_t(n) - i);
        double w = 0.0;
        for (std::ptrdiff_t j = i; j < i + count; ++j)
            w += typ[j];
        dev[i] = typ[i] - w / double(count);
        dist[i] = float(std::fabs(dev[i]));
    }
    float* avedev = s.F(1, n);
    Ma(dist, n, p[0], avedev);
    for (std::size_t i = 0; i < n; ++i)
        lines[0][i] = float(dev[i] / (double(avedev[i]) * 0.015));
}

void CalcROC(IndicatorDef& def, const BarColumns& bars, Scratch&)
{
    const std::size_t n = bars.size();
    if (n == 0)
        return;
    const Params p(def, QStringLiteral("ROC"));
    const std::vector<float*> lines = PrepareLines(def, 2, n);
    const float* c = bars.close.data();
    const std::size_t shift = std::size_t(std::max(p[0], 0));
    for (std::size_t i = 0; i < n; ++i) {
        // Bars with fewer than shift predecessors are compared with the oldest one, so the line
        // has a value from the start. A close of 11 against 10 gives 10.
        const double r = c[i + shift < n ? i + shift : n - 1];
        lines[0][i] = float((double(c[i]) - r) / r * 100);
    }
    Ma(lines[0], n, p[1], lines[1]);
}

Calculation FindCalculation(const QString& name)
{
    // Built on the first call and searched by exact name. A new indicator needs an entry here to
    // be calculated, and one in the built-in list if its missing params are to have defaults.
    static const std::vector<std::pair<QString, Calculation>> table{
        {QStringLiteral("VOLMA"), CalcVOLMA}, {QStringLiteral("MA"), CalcMA},
        {QStringLiteral("EMA"), CalcEMA},     {QStringLiteral("MACD"), CalcMACD},
        {QStringLiteral("RSI"), CalcRSI},     {QStringLiteral("DMA"), CalcDMA},
        {QStringLiteral("TRIX"), CalcTRIX},   {QStringLiteral("BRAR"), CalcBRAR},
        {QStringLiteral("CR"), CalcCR},       {QStringLiteral("VR"), CalcVR},
        {QStringLiteral("OBV"), CalcOBV},     {QStringLiteral("ASI"), CalcASI},
        {QStringLiteral("EMV"), CalcEMV},     {QStringLiteral("WVAD"), CalcWVAD},
        {QStringLiteral("WR"), CalcWR},       {QStringLiteral("DMI"), CalcDMI},
        {QStringLiteral("KDJ"), CalcKDJ},     {QStringLiteral("CCI"), CalcCCI},
        {QStringLiteral("ROC"), CalcROC},
    };
    for (const auto& [key, calc] : table)
        if (key == name)
            return calc;
    return nullptr;
}

bool CalculateIndicator(IndicatorTable& table, const QString& name, const BarColumns& bars, Scratch& scratch)
{
    const Calculation calc = FindCalculation(name);
    // Tested before the table is touched, since FindIndicator would insert an empty definition for
    // an unknown name.
    if (!calc)
        return false;
    calc(FindIndicator(table, name), bars, scratch);
    return true;
}

void RefreshIndicators(IndicatorTable& table, const BarColumns& bars, int selection, int overlay,
                       Scratch& scratch, const std::function<void()>& runMaEngine)
{
    if (bars.size() == 0)
        return;
    // Computed on every refresh, whatever the pane or the overlay shows.
    CalcVOLMA(FindIndicator(table, QStringLiteral("VOLMA")), bars, scratch);
    // One test covers pane and overlay, so MA is calculated once even when both show it. The
    // callback may be empty, and calling an empty std::function throws; when set, it runs before
    // CalcMA.
    if (selection == 0 || overlay == 0) {
        if (runMaEngine)
            runMaEngine();
        CalcMA(FindIndicator(table, QStringLiteral("MA")), bars, scratch);
    }
    if (selection == 1 || overlay == 1)
        CalcEMA(FindIndicator(table, QStringLiteral("EMA")), bars, scratch);
    const QStringList& tabs = IndicatorTabCaptions();
    // Tabs 0 and 1 were handled above together with the overlay. The bounds also keep a negative
    // or too large selection from indexing the list.
    if (selection >= 2 && selection < tabs.size())
        CalculateIndicator(table, tabs[selection], bars, scratch);
}

namespace {

double LargeVolume(const protocol::FlowPair (&bySize)[4])
{
    // Only the last two of the four size classes count; they are added in double.
    return double(bySize[2].volume) + double(bySize[3].volume);
}

} // namespace

void CalcNetBought(IndicatorTable& minuteTable, std::span<const protocol::MoneyFlowRecord> flow)
{
    IndicatorDef& def = FindMoneyFlowIndicator(minuteTable, kNetBought);
    const std::vector<float*> lines = PrepareLines(def, 1, flow.size());
    double b = 0.0, s = 0.0;
    // The totals run from the first record, so entry i covers records 0 to i. Buys of 30000 and
    // 50000 against sells of 10000 and 60000 give 2 and then 8 - 7 = 1.
    for (std::size_t i = 0; i < flow.size(); ++i) {
        b += double(flow[i].buyAmount) / 10000.0;
        s += double(flow[i].sellAmount) / 10000.0;
        lines[0][i] = float(b - s);
    }
}

void CalcNetBoughtAmountRatio(IndicatorTable& minuteTable, std::span<const protocol::MoneyFlowRecord> flow)
{
    IndicatorDef& def = FindMoneyFlowIndicator(minuteTable, kNetBoughtAmountRatio);
    const std::vector<float*> lines = PrepareLines(def, 1, flow.size());
    double b = 0.0, s = 0.0;
    // Carries the latest ratio over records whose cumAmount is not positive; until the first
    // positive one the line shows 0.
    float last = 0.0f;
    for (std::size_t i = 0; i < flow.size(); ++i) {
        b += double(flow[i].buyAmount) / 10000.0;
        s += double(flow[i].sellAmount) / 10000.0;
        if (flow[i].cumAmount > 0.0f)
            last = float((b - s) / (double(flow[i].cumAmount) / 10000.0) * 100.0);
        lines[0][i] = last;
    }
}

void CalcNetBoughtVolumeLHRatio(IndicatorTable& minuteTable, std::span<const protocol::MoneyFlowRecord> flow)
{
    IndicatorDef& def = FindMoneyFlowIndicator(minuteTable, kNetBoughtVolumeLHRatio);
    const std::vector<float*> lines = PrepareLines(def, 1, flow.size());
    double lb = 0.0, ls = 0.0;
    float last = 0.0f;
    for (std::size_t i = 0; i < flow.size(); ++i) {
        // Records that fail the guard below still add to the totals, so the next computed ratio
        // includes them.
        lb += LargeVolume(flow[i].buyBySize);
        ls += LargeVolume(flow[i].sellBySize);
        // The guard is on the amount, as the pane reads it; the volume is the divisor.
        if (flow[i].cumAmount > 0.0f)
            last = float((lb - ls) / double(flow[i].cumVolume) * 100.0);
        lines[0][i] = last;
    }
}

void RefreshMoneyFlow(IndicatorTable& minuteTable, std::span<const protocol::MoneyFlowRecord> flow,
                      int selection)
{
    // Only the selected line is brought up to date, and other selections change nothing. An empty
    // flow is passed on as well, which empties the selected line.
    if (selection == 0)
        CalcNetBought(minuteTable, flow);
    else if (selection == 1)
        CalcNetBoughtAmountRatio(minuteTable, flow);
    else if (selection == 2)
        CalcNetBoughtVolumeLHRatio(minuteTable, flow);
}

} // namespace analysis
