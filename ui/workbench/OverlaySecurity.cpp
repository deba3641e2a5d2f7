/*
 * Draws a second security over the K-line chart by matching its bars to the visible ones and
 * scaling its closes to the chart's price. SetSecurity() and Clear() change the state and
 * invalidate the chart; the work happens in AddPriceLines(), which has assemble() load bars and
 * fill the matched closes, then picks the base bar and computes the drawn values. PercentAt() and
 * LabelText() read what that last preparation left, so they are current only after it. Bar arrays
 * run newest first, index 0 being the newest bar shown.
 */
#include "ui/workbench/OverlaySecurity.h"

#include "platform/Gbk.h"
#include "store/MarketStore.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace workbench {

namespace {

// Retries within one preparation when the overlay's bars stop short of the oldest visible bar.
constexpr int kMaxWidenings = 3;

// What matches an overlay bar to a chart bar: the date, the week or month for those periods,
// and the time of a minute bar.
std::int64_t MatchKey(const protocol::ChartBar& bar, int periodCommand)
{
    // Keys grow with time, which the merge in assemble() relies on. A minute bar of date 20240105
    // and time 935 gives 202401050935; a daily bar of that date gives 202401050000.
    const std::int32_t date = bar.kline.date; // by value: the record is packed
    if (periodCommand == store::kPeriodWeek)
        return store::WeekKey(date);
    if (periodCommand == store::kPeriodMonth)
        return store::MonthKey(date);
    const std::int16_t time = bar.time;
    return std::int64_t(date) * 10000 + (bar.intraday ? time : 0);
}

bool Priced(float price)
{
    return std::isfinite(price) && price > 0;
}

} // namespace

void COverlaySecurity::SetSecurity(ui::CKLineWnd& chart, std::uint8_t market, std::int32_t code)
{
    if (!store::MarketStore::ValidMarket(market) || code < 0)
        return;
    store::MarketStore& store = chart.store();
    m_security = protocol::SecurityId{market, code};
    store.setOverlaidSecurity(m_security);
    m_name.clear();
    if (const auto record = store.Security(market, code))
        m_name = platform::fromGbkField(record->base.name);
    if (m_name.isEmpty())
        m_name = QString::asprintf("%06d", code);
    // The widening learned for the previous security says nothing about this one.
    m_extraBars = 0;
    m_adjustCommand = chart.adjustCommand();
    // Asked again as for a chart's new security, unless the chart shows it (its caches are fresh).
    if (market != chart.market() || code != chart.code()) {
        for (store::DailySeries* cache :
             {&store.Daily(market, code), &store.Weekly(market, code), &store.Monthly(market, code)}) {
            // Each cache has its own lock, held only while that cache is emptied.
            std::lock_guard lock(*cache);
            cache->Clear();
        }
        store::IntradayEntry& intraday = store.Intraday(market, code);
        std::lock_guard lock(intraday);
        intraday.ClearAll();
    }
    chart.Invalidate(7);
}

void COverlaySecurity::Clear(ui::CKLineWnd& chart)
{
    // The store's entry is withdrawn only while it still names this overlay, so a security set
    // there by someone else stays.
    if (m_security && chart.store().overlaidSecurity() == *m_security)
        chart.store().setOverlaidSecurity(std::nullopt);
    m_security.reset();
    m_name.clear();
    m_bars.clear();
    m_closes.clear();
    m_values.clear();
    m_base = -1;
    chart.Invalidate(7);
}

float COverlaySecurity::PercentAt(int index) const
{
    if (m_base < 0 || index < 0 || index >= int(m_closes.size()))
        return NAN;
    // With a base close of 10, a close of 11 gives +10. A NaN close passes through as NaN, which
    // LabelText() shows as a dash.
    return (m_closes[std::size_t(index)] / m_closes[std::size_t(m_base)] - 1.0f) * 100.0f;
}

QString COverlaySecurity::LabelText(int cursorIndex) const
{
    const int n = int(m_closes.size());
    const float percent = PercentAt(cursorIndex >= 0 && cursorIndex < n ? cursorIndex : 0);
    return m_name + u' ' +
           (std::isfinite(percent) ? QString::asprintf("%+.2f%%", double(percent)) : QStringLiteral("-"));
}

// Fills m_closes with one overlay close per visible bar, loading and building again with a wider
// window when the overlay does not reach back far enough. If the bars cannot be built yet, the
// closes stay NaN but keep the right count.
void COverlaySecurity::assemble(ui::CKLineWnd& chart, std::span<const protocol::ChartBar> shown)
{
    store::MarketStore& store = chart.store();
    const int period = chart.periodCommand();
    if (chart.adjustCommand() != m_adjustCommand) {
        // Weekly and monthly bars are kept adjusted: merge them again with the adjustment now in force.
        m_adjustCommand = chart.adjustCommand();
        for (store::DailySeries* cache : {&store.Weekly(m_security->market, m_security->code),
                                          &store.Monthly(m_security->market, m_security->code)}) {
            std::lock_guard lock(*cache);
            cache->Clear();
        }
    }
    store::KLineWindow window;
    window.market = m_security->market;
    window.code = m_security->code;
    window.periodCommand = period;
    window.adjustCommand = m_adjustCommand;
    window.windowFirst = 0; // matched by date, so from the overlay's newest bar on
    window.windowEnd = chart.windowEnd() + m_extraBars;

    const int n = int(shown.size());
    for (int widenings = 0;; ++widenings) {
        store::LoadBars(store, chart.throttle(), window);
        const bool built = store::BuildChartBars(store, window, m_series);
        {
            // Copied out under the lock, and only the filled part, so the matching below works on
            // m_bars without holding it.
            std::lock_guard lock(m_series);
            const auto items = m_series.Items().first(std::size_t(m_series.Count()));
            m_bars.assign(items.begin(), items.end());
        }
        m_closes.assign(std::size_t(n), NAN);
        if (!built)
            return; // asked; the answer redraws the chart

        // Both run newest first: walk from the oldest, carrying the overlay's last close.
        int j = int(m_bars.size()) - 1;
        float last = NAN;
        for (int i = n - 1; i >= 0; --i) {
            const std::int64_t key = MatchKey(shown[std::size_t(i)], period);
            // j is not reset between chart bars, so the merge is one pass over both lists. Chart
            // dates 3, 4, 5 against overlay closes of 10 on 3 and 12 on 5 give 10, 10, 12. Overlay
            // bars older than the chart's oldest are consumed first and supply its starting close;
            // bars without a price are passed over.
            for (; j >= 0 && MatchKey(m_bars[std::size_t(j)], period) <= key; --j)
                if (const float close = m_bars[std::size_t(j)].kline.close; Priced(close))
                    last = close;
            m_closes[std::size_t(i)] = last;
        }

        // Visible bars older than the overlay's oldest: widen its window when it has more bars.
        int missing = 0;
        if (!m_bars.empty()) {
            const std::int64_t oldest = MatchKey(m_bars.back(), period);
            for (int i = n - 1; i >= 0 && MatchKey(shown[std::size_t(i)], period) < oldest; --i)
                ++missing;
        }
        // Fewer bars than this mean the overlay's history is exhausted, so asking for more would
        // not help. The daily period counts kWarmUpBars on top of the window.
        const int expected = window.windowEnd + (period == store::kPeriodDay ? store::kWarmUpBars : 0);
        if (missing == 0 || int(m_bars.size()) < expected || widenings == kMaxWidenings)
            return;
        window.windowEnd += missing;
        // Kept for the next preparation, which then starts wide enough: a chart window end of 100
        // with 5 bars missing asks for 105 and remembers 5.
        m_extraBars = window.windowEnd - chart.windowEnd();
    }
}

void COverlaySecurity::AddPriceLines(ui::CKLineWnd& chart, std::vector<ui::ChartSeries>& list,
                                     const ui::ColumnMap& map)
{
    m_closes.clear();
    m_values.clear();
    m_base = -1;
    if (!m_security || chart.code() < 0)
        return;
    if (chart.periodCommand() != m_period) {
        m_period = chart.periodCommand();
        // The count is in bars of the old period, so it has no meaning in the new one.
        m_extraBars = 0;
    }
    const std::span<const protocol::ChartBar> bars = chart.bars();
    const int n = std::clamp(chart.windowEnd() - chart.windowFirst(), 0, int(bars.size()));
    assemble(chart, bars.first(std::size_t(n)));
    if (m_closes.empty())
        return;

    // Searches from the oldest visible bar towards the newest. Both closes must be priced because
    // one is the divisor of the scale and the other its numerator.
    for (int i = n - 1; i >= 0 && m_base < 0; --i)
        if (Priced(m_closes[std::size_t(i)]) && Priced(bars[std::size_t(i)].kline.close))
            m_base = i;
    m_values.assign(std::size_t(n), NAN);
    if (m_base < 0)
        return;
    // With a chart close of 20 and an overlay close of 5 at the base, the scale is 4; a later
    // overlay close of 5.5 is drawn at 22, ten percent up as it should be.
    const float scale = bars[std::size_t(m_base)].kline.close / m_closes[std::size_t(m_base)];
    for (int i = 0; i < n; ++i)
        m_values[std::size_t(i)] = m_closes[std::size_t(i)] * scale;

    ui::IndicatorDef def;
    def.lines.resize(1);
    def.lines.front().name = m_name;
    def.lines.front().values = m_values;
    ui::BuildThinnedSeries(def, list, chart.windowFirst(), n, 0.5f, map);
    // Colours the series just built, which relies on BuildThinnedSeries() having appended it last.
    list.back().pen = settings::ColorKey::PreDefined6;
}

void COverlaySecurity::AppendLegend(const ui::CKLineWnd& chart, std::vector<ui::LegendItem>& items) const
{
    if (m_security)
        items.push_back({LabelText(chart.priceCoordinate().cursorIndex()), settings::ColorKey::PreDefined6});
}

} // namespace workbench
