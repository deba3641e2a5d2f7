/*
 * Turns cached daily, minute and tick records into the bars a K-line chart shows, and asks the
 * server for history the caches lack. LoadBars runs first: it measures the need from the window,
 * derives week, month or N-minute caches from finer ones and sends requests. BuildChartBars then
 * copies the same caches, hides bars beyond the replay limit, adds today's bar, scrolls the window
 * and fills the chart series. Lists run newest first throughout, except ticks, so index 0 is the
 * latest bar and a growing index goes back in time. Series are copied under their locks and worked
 * on afterwards.
 */
#include "store/BarAssembly.h"

#include "protocol/Requests.h"

#include <QDate>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace store {

using protocol::ChartBar;
using protocol::DailyKLine;
using protocol::ExRightsRecord;
using protocol::IntradayKLine;
using protocol::TickRecord;

namespace {

QDate dateOf(std::int32_t yyyymmdd)
{
    // 20240315 splits into 2024, 3 and 15. A number that is no calendar date gives an invalid
    // QDate, which WeekKey tests for.
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

// The held records 0..Count-1 of a series, copied under its lock.
template <class T> std::vector<T> held(DataSeries<T>& series)
{
    std::lock_guard lock(series);
    const auto items = series.Items().first(std::size_t(series.Count()));
    return {items.begin(), items.end()};
}

template <class T> std::int32_t countOf(DataSeries<T>& series)
{
    std::lock_guard lock(series);
    return series.Count();
}

template <class T> bool completeOf(DataSeries<T>& series)
{
    std::lock_guard lock(series);
    return series.complete() != 0;
}

// Callers pass ever older days, so the last call leaves the oldest day's open in place. Swapping
// the arguments would give the bar the wrong open, date and close.
void mergeInto(DailyKLine& newer, const DailyKLine& older)
{
    // newer keeps its date and close; older gives the open.
    newer.open = older.open;
    newer.high = std::max(float(newer.high), float(older.high));
    newer.low = std::min(float(newer.low), float(older.low));
    newer.volume += older.volume;
    newer.amount += older.amount;
}

// Moves the window to the crosshair's target when it lies among the available bars.
void scroll(KLineWindow& w, int available)
{
    if (w.targetBar == w.crosshairBar || w.targetBar < 0 || w.targetBar >= available)
        return;
    // A target older than the crosshair becomes the last visible bar, a newer one the first. With
    // window 0 to 100 and crosshair 99, target 100 gives a shift of 1 and the window 1 to 101.
    // Both ends move by the same shift, so the width stays.
    const int shift =
        w.targetBar > w.crosshairBar ? w.targetBar + 1 - w.windowEnd : w.targetBar - w.windowFirst;
    w.windowFirst += shift;
    w.windowEnd += shift;
    w.crosshairBar = w.targetBar;
    w.cursorPixelStale = true;
}

void nothingShown(KLineWindow& w, bool cacheEmpty)
{
    // With no bars at all the window returns to the newest end at its old width: 40 to 160 becomes
    // 0 to 120. When some bars exist but too few, the window stays where it is, so that it fits
    // once more history has arrived.
    if (cacheEmpty) {
        w.windowEnd -= w.windowFirst;
        w.windowFirst = 0;
    }
}

// Asks for the daily page ending at the oldest cached bar, or at the trade date while fewer than
// a page's worth are cached.
void requestDaily(MarketStore& store, protocol::MessageSender& sender, const KLineWindow& w)
{
    std::int32_t newest = store.area().tradingDate();
    {
        DailySeries& daily = store.Daily(w.market, w.code);
        std::lock_guard lock(daily);
        if (daily.Count() >= kWarmUpBars)
            newest = daily.At(daily.Count() - 1)->date;
    }
    protocol::RequestDailyKLines(sender, w.market, w.code, newest);
}

std::vector<ExRightsRecord> exRightsOf(MarketStore& store, const KLineWindow& w)
{
    return held(store.ExRights(w.market, w.code));
}

std::optional<DailyKLine> todayFromTicks(MarketStore& store, const KLineWindow& w)
{
    // A security without a tick series simply has no today's bar. The bar is dated with the
    // store's trading date, not with a date from the ticks.
    TickSeries* ticks = store.FindTicks(w.market, w.code);
    if (!ticks)
        return std::nullopt;
    const std::vector<TickRecord> list = held(*ticks);
    return TodayBar(list, store.area().tradingDate());
}

std::int64_t stampOf(const DailyKLine& bar)
{
    return BarStamp(bar.date);
}

std::int64_t stampOf(const IntradayKLine& bar)
{
    return BarStamp(bar.date, bar.time);
}

// How many bars at the head of a newest-first list lie after the replay limit (0 without one).
template <class Bar> int hiddenLead(std::span<const Bar> newestFirst, std::int64_t lastShown)
{
    if (lastShown == 0)
        return 0;
    // Counting stops at the first bar at or before the limit, so it relies on newest-first order.
    // With limit 202403151030 and bars at 1100, 1045 and 1030 the result is 2; the bar stamped
    // exactly at the limit stays visible.
    int n = 0;
    while (n < int(newestFirst.size()) && stampOf(newestFirst[std::size_t(n)]) > lastShown)
        ++n;
    return n;
}

// The bars of the window's period cache that replay hides.
int hiddenBars(MarketStore& store, const KLineWindow& w)
{
    if (w.lastShown == 0)
        return 0;
    if (const int n = PeriodMinutes(w.periodCommand); n > 0) {
        IntradayEntry& entry = store.Intraday(w.market, w.code);
        std::lock_guard lock(entry);
        // Counting happens under the entry's lock because the series is read in place, not copied.
        // A period that has no series yet hides nothing.
        const IntradaySeries* series = entry.FindPeriod(n);
        return series ? hiddenLead(series->Items().first(std::size_t(series->Count())), w.lastShown) : 0;
    }
    DailySeries& cache = w.periodCommand == kPeriodWeek    ? store.Weekly(w.market, w.code)
                         : w.periodCommand == kPeriodMonth ? store.Monthly(w.market, w.code)
                                                           : store.Daily(w.market, w.code);
    std::lock_guard lock(cache);
    return hiddenLead(cache.Items().first(std::size_t(cache.Count())), w.lastShown);
}

} // namespace

std::int64_t BarStamp(const protocol::ChartBar& bar)
{
    return bar.intraday ? BarStamp(bar.kline.date, bar.time) : BarStamp(bar.kline.date);
}

std::int64_t NextBarStamp(MarketStore& store, const KLineWindow& w, std::int64_t after)
{
    std::int64_t best = 0;
    // Keeps the smallest stamp above the given one. Since 0 also means nothing found yet, the bars
    // may come in any order, which lets today's bar be considered before the cached ones.
    const auto consider = [&](std::int64_t stamp) {
        if (stamp > after && (best == 0 || stamp < best))
            best = stamp;
    };
    if (const int n = PeriodMinutes(w.periodCommand); n > 0) {
        IntradayEntry& entry = store.Intraday(w.market, w.code);
        std::lock_guard lock(entry);
        if (const IntradaySeries* series = entry.FindPeriod(n))
            for (const IntradayKLine& bar : series->Items().first(std::size_t(series->Count())))
                consider(stampOf(bar));
        return best;
    }
    const bool day = w.periodCommand == kPeriodDay;
    if (!day && w.periodCommand != kPeriodWeek && w.periodCommand != kPeriodMonth)
        return 0;
    std::vector<DailyKLine> bars = held(day                              ? store.Daily(w.market, w.code)
                                        : w.periodCommand == kPeriodWeek ? store.Weekly(w.market, w.code)
                                                                         : store.Monthly(w.market, w.code));
    // Today's bar as BuildChartBars adds it: a bar of its own, or merged into the newest week
    // or month (whose date becomes today's).
    if (!bars.empty() && bars.front().date < store.area().tradingDate()) {
        // Today's bar is added only when the newest cached bar is older than the trading date, so
        // the day is not counted twice. The merge changes the local copy, never the cache, and
        // needs no price adjustment because only dates are read afterwards.
        if (const std::optional<DailyKLine> today = todayFromTicks(store, w)) {
            if (day)
                consider(stampOf(*today));
            else
                MergeToday(bars, *today, w.periodCommand);
        }
    }
    for (const DailyKLine& bar : bars)
        consider(stampOf(bar));
    return best;
}

int PeriodMinutes(int periodCommand)
{
    switch (periodCommand) {
    case kPeriod1Min:
        return 1;
    case kPeriod5Min:
        return 5;
    case kPeriod15Min:
        return 15;
    case kPeriod30Min:
        return 30;
    case kPeriod60Min:
        return 60;
    // The 0 doubles as the test for a minute period: callers branch on a result above 0, so a new
    // minute period must be listed here to be loaded or drawn.
    default:
        return 0;
    }
}

int MinuteIndexOfTime(int hhmmss)
{
    if (hhmmss < 0)
        return -1;
    const int hour = hhmmss / 10000;
    const int minute = hhmmss / 100 % 100;
    if (hour >= 24 || minute >= 60)
        return -1;
    // Seconds are dropped and the lunch break collapses to one index. 10:29:59 gives 629 - 570 =
    // 59, 13:00 still gives 120, 13:01 gives 121 and 14:59 gives 239.
    const int t = hour * 100 + minute;
    const int sinceMidnight = hour * 60 + minute;
    if (t <= 930)
        return 0;
    if (t < 1130)
        return sinceMidnight - (9 * 60 + 30);
    if (t <= 1300)
        return 120;
    if (t < 1500)
        return 121 + sinceMidnight - (13 * 60 + 1);
    return 240;
}

int TimeOfMinuteIndex(int index)
{
    // Index 120 is 690 minutes, 11:30, and 121 is 781 minutes, 13:01, so the break is skipped.
    // Index 240 gives 900 minutes, 15:00.
    const int minutes = index <= 120 ? 9 * 60 + 30 + index : 13 * 60 + 1 + (index - 121);
    // The remainder of a negative number is negative in C++, hence the second step. Index -600
    // gives -30 minutes, which wraps to 1410, or 23:30; AggregateMinutes guards against this wrap.
    const int m = ((minutes % 1440) + 1440) % 1440;
    return (m / 60) * 10000 + (m % 60) * 100;
}

std::int32_t WeekKey(std::int32_t date)
{
    const QDate d = dateOf(date);
    if (!d.isValid())
        return date;
    // dayOfWeek is 1 for Monday to 7 for Sunday. Both 20241231 and 20250103 lead back to 20241230,
    // so they share a week. An invalid date was returned unchanged above and forms a group of its
    // own.
    const QDate monday = d.addDays(1 - d.dayOfWeek());
    return monday.year() * 10000 + monday.month() * 100 + monday.day();
}

std::int32_t MonthKey(std::int32_t date)
{
    return date / 100;
}

float AdjustPrice(float price, std::int32_t date, std::span<const ExRightsRecord> events, int adjustCommand)
{
    float x = price;
    const auto ratios = [](const ExRightsRecord& r, float& e, float& cash) {
        // Share counts and dividend are stored per ten shares; dividing by 10 gives the amounts
        // per share. A bonus of 10 and a dividend of 5 give e = 1 and cash = 0.5.
        e = (float(r.bonusShares) + float(r.transferShares) + float(r.rightsShares)) / 10.0f;
        cash = float(r.dividend) / 10.0f;
    };
    if (adjustCommand == kAdjustForward) {
        // Forward adjustment applies the events after the bar's date, so the latest prices stay as
        // traded. With e = 1, cash 0.5 and no rights price, 20.5 becomes (20.5 - 0.5) / 2 = 10. An
        // event on the bar's own date is already in its price and is skipped.
        for (const ExRightsRecord& r : events) {
            if (r.kind == 'I' || r.date <= date)
                continue;
            float e, cash;
            ratios(r, e, cash);
            x = (x - cash + float(r.rightsPrice) * e) / (e + 1.0f);
        }
    } else if (adjustCommand == kAdjustBackward) {
        // Backward adjustment applies the events up to and including the bar's date, so the
        // earliest prices stay as traded. Each step inverts the forward one: 10 becomes 2 * 10 +
        // 0.5 = 20.5. The list is walked from its end because the steps do not commute and must be
        // undone in the opposite order.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == 'I' || it->date > date)
                continue;
            float e, cash;
            ratios(*it, e, cash);
            x = (e + 1.0f) * x - e * float(it->rightsPrice) + cash;
        }
    }
    return x;
}

void AdjustBar(DailyKLine& bar, std::span<const ExRightsRecord> events, int adjustCommand)
{
    // Any other command leaves the bar untouched. Volume and amount are not adjusted under either
    // command.
    if (adjustCommand != kAdjustForward && adjustCommand != kAdjustBackward)
        return;
    bar.open = AdjustPrice(bar.open, bar.date, events, adjustCommand);
    bar.high = AdjustPrice(bar.high, bar.date, events, adjustCommand);
    bar.low = AdjustPrice(bar.low, bar.date, events, adjustCommand);
    bar.close = AdjustPrice(bar.close, bar.date, events, adjustCommand);
}

std::optional<DailyKLine> TodayBar(std::span<const TickRecord> ticks, std::int32_t tradingDate)
{
    if (ticks.empty())
        return std::nullopt;
    DailyKLine bar{};
    bar.date = tradingDate;
    bar.open = ticks.front().price;
    bar.close = ticks.back().price;
    // Ticks are taken as oldest first, so the front gives the open and the back the close. High
    // and low start from a real price; starting from the zeroed bar would leave the low at 0.
    bar.high = bar.low = ticks.front().price;
    for (const TickRecord& t : ticks) {
        bar.high = std::max(float(bar.high), float(t.price));
        bar.low = std::min(float(bar.low), float(t.price));
        bar.volume += t.volume;
        bar.amount += t.amount;
    }
    return bar;
}

std::vector<DailyKLine> MergeDays(std::span<const DailyKLine> daysNewestFirst, int periodCommand,
                                  std::span<const ExRightsRecord> events, int adjustCommand)
{
    const auto key = periodCommand == kPeriodMonth ? MonthKey : WeekKey;
    std::vector<DailyKLine> bars;
    std::int32_t previous = 0;
    for (std::size_t i = 0; i < daysNewestFirst.size(); ++i) {
        DailyKLine day = daysNewestFirst[i];
        // Adjusting each day before merging keeps the extremes comparable when an ex-rights date
        // falls inside the week or month. The result therefore carries the adjustment and must not
        // be adjusted again.
        AdjustBar(day, events, adjustCommand);
        const std::int32_t k = key(day.date);
        // The test on i opens the first bar whatever its key, so the starting value of previous
        // has no meaning. Only neighbouring days are compared, so the input must be sorted by
        // date.
        if (i == 0 || k != previous)
            bars.push_back(day);
        else
            mergeInto(bars.back(), day);
        previous = k;
    }
    return bars;
}

bool MergeToday(std::vector<DailyKLine>& barsNewestFirst, const DailyKLine& today, int periodCommand)
{
    const auto key = periodCommand == kPeriodMonth ? MonthKey : WeekKey;
    // The open stays, as it belongs to the period's first day. Volume and amount are added, so
    // today must not be in bar 0 already; the callers ensure this by comparing its date with the
    // trading date.
    if (!barsNewestFirst.empty() && key(today.date) == key(barsNewestFirst.front().date)) {
        DailyKLine& bar = barsNewestFirst.front();
        bar.date = today.date;
        bar.close = today.close;
        bar.high = std::max(float(bar.high), float(today.high));
        bar.low = std::min(float(bar.low), float(today.low));
        bar.volume += today.volume;
        bar.amount += today.amount;
        return true;
    }
    barsNewestFirst.insert(barsNewestFirst.begin(), today);
    return false;
}

std::vector<IntradayKLine> AggregateMinutes(std::span<const IntradayKLine> baseNewestFirst, int minutes)
{
    std::vector<IntradayKLine> out;
    // With a step of 0 or less the slot end would never move down and the loop below would not
    // finish.
    if (minutes <= 0)
        return out;
    // A slot start this far before 9:30 lies before midnight: the bar is taken whatever its time.
    constexpr int kEarliestIndex = -(9 * 60 + 30);
    std::size_t i = 0;
    int m = 240;
    std::int32_t date = baseNewestFirst.empty() ? 0 : baseNewestFirst.front().date;
    while (i < baseNewestFirst.size()) {
        // Every date starts again at the closing slot, however far down the previous date's slots
        // had run.
        if (baseNewestFirst[i].date != date) {
            date = baseNewestFirst[i].date;
            m = 240;
        }
        const bool anyTime = m - minutes <= kEarliestIndex;
        // Start and bar times are HHMM, hence the division by 100. For 5 minutes the first slot
        // starts at index 235, 1455, and takes bars from 1455 on, stamped 1500; the next takes
        // 1450 to 1454, stamped 1455.
        const int start = TimeOfMinuteIndex(m - minutes) / 100;
        std::size_t j = i;
        while (j < baseNewestFirst.size() && baseNewestFirst[j].date == date &&
               (anyTime || baseNewestFirst[j].time >= start))
            ++j;
        if (j > i) {
            IntradayKLine bar{};
            bar.date = date;
            bar.time = std::int16_t(TimeOfMinuteIndex(m) / 100);
            // In newest-first order i is the slot's latest bar, giving the close, and j - 1 its
            // earliest, giving the open.
            bar.close = baseNewestFirst[i].close;
            bar.open = baseNewestFirst[j - 1].open;
            bar.high = baseNewestFirst[i].high;
            bar.low = baseNewestFirst[i].low;
            for (std::size_t k = i; k < j; ++k) {
                bar.high = std::max(float(bar.high), float(baseNewestFirst[k].high));
                bar.low = std::min(float(bar.low), float(baseNewestFirst[k].low));
                bar.volume += baseNewestFirst[k].volume;
                bar.amount += baseNewestFirst[k].amount;
            }
            out.push_back(bar);
            i = j;
        }
        // The slot end moves down even when the slot was empty, while i stays. A bar earlier than
        // 9:30 is thus reached by slots below index 0, at the latest by the one that takes any
        // time.
        m -= minutes;
    }
    return out;
}

namespace {

// Step 2 of LoadBars: true when the daily cache needs no request.
bool dailyEnough(MarketStore& store, const KLineWindow& w, int need)
{
    DailySeries& daily = store.Daily(w.market, w.code);
    std::lock_guard lock(daily);
    return daily.complete() != 0 || daily.Count() >= need;
}

// The minute periods of LoadBars. True when it ended early.
bool loadMinutes(MarketStore& store, protocol::MessageSender& sender, const KLineWindow& w, int need,
                 LoadResult& result)
{
    const int n = PeriodMinutes(w.periodCommand);
    IntradayEntry& entry = store.Intraday(w.market, w.code);
    int base = n;
    bool baseComplete = false;
    std::int32_t oldestBaseDate = 0;
    bool heldAtStart = false;
    {
        std::lock_guard lock(entry);
        // A base period above 0 names the finer series this one is built from; otherwise the
        // series is its own base and is requested directly.
        IntradaySeries& nSeries = entry.Period(n);
        if (nSeries.basePeriod() > 0)
            base = nSeries.basePeriod();
        if (nSeries.complete() || nSeries.Count() >= need)
            return true;
        heldAtStart = nSeries.Count() > 0;
        IntradaySeries& bSeries = entry.Period(base);
        if (base != n && bSeries.Count() > 0) {
            // Aggregate the base bars not yet aggregated.
            const auto baseBars = bSeries.Items().first(std::size_t(bSeries.Count()));
            std::span<const IntradayKLine> fresh;
            const std::int32_t nCount = nSeries.Count();
            if (nCount == 0) {
                fresh = baseBars;
            } else {
                // Aggregated bars are extended only at the old end and by whole dates. If they
                // reach back to 20240311 and the base to 20240308, only the base bars behind the
                // last one of 20240311 are grouped and appended from nCount on. Regrouping that
                // date would duplicate its bars.
                const std::int32_t e = nSeries.At(nCount - 1)->date;
                if (baseBars.back().date < e) {
                    std::size_t oldestOfE = baseBars.size();
                    for (std::size_t k = 0; k < baseBars.size(); ++k)
                        if (baseBars[k].date == e)
                            oldestOfE = k;
                    if (oldestOfE < baseBars.size())
                        fresh = baseBars.subspan(oldestOfE + 1);
                }
            }
            if (!fresh.empty()) {
                const std::vector<IntradayKLine> bars = AggregateMinutes(fresh, n);
                if (!bars.empty())
                    nSeries.FillRange(bars.data(), nCount, nCount + std::int32_t(bars.size()) - 1);
            }
            // A complete base has nothing older to offer, so the aggregated series is complete
            // too, even if it holds fewer bars than needed.
            if (bSeries.complete()) {
                nSeries.setComplete(1);
                return true;
            }
        }
        baseComplete = bSeries.complete() != 0;
        if (bSeries.Count() > 0)
            oldestBaseDate = bSeries.At(bSeries.Count() - 1)->date;
    }
    // With a complete base this point is reached only when the base is empty, so a request would
    // bring nothing.
    if (baseComplete)
        return false;

    // The daily bars serve as the calendar of trading days from which the request's date range is
    // taken. Without them only daily data can be asked for, and the minute bars have to wait for a
    // later call.
    const std::vector<DailyKLine> days = held(store.Daily(w.market, w.code));
    if (days.empty()) {
        if (!dailyEnough(store, w, need)) {
            requestDaily(store, sender, w);
            result.daily = true;
        }
        return false;
    }
    // Finds the day at which the base bars end, as the starting point for going further back.
    int i = -1;
    if (oldestBaseDate != 0)
        for (std::size_t k = 0; k < days.size() && i < 0; ++k)
            if (days[k].date == oldestBaseDate)
                i = int(k);
    if (i < 0) {
        i = 0;
        // Held minute bars whose oldest base date matches no cached day give no point to continue
        // from. They are dropped and loading starts again at the newest day, so no gap can form
        // between old and new bars.
        if (heldAtStart) {
            std::lock_guard lock(entry);
            entry.ClearAll();
        }
    }
    // Each request reaches three trading days further back and includes the day already reached:
    // with i = 5 it spans days 8 to 5. When the calendar ends sooner the range is cut, and more
    // daily bars are requested as well.
    const int k = std::min(i + 3, int(days.size()) - 1);
    if (k > i) {
        protocol::RequestIntradayKLines(sender, std::uint8_t(base), w.market, w.code,
                                        days[std::size_t(k)].date, days[std::size_t(i)].date);
        result.intraday = true;
    }
    if (k < i + 3 && !dailyEnough(store, w, need)) {
        requestDaily(store, sender, w);
        result.daily = true;
    }
    return false;
}

} // namespace

LoadResult LoadBars(MarketStore& store, protocol::MessageSender& sender, KLineWindow& w)
{
    LoadResult result;
    // Replay's hidden bars are history the cache must hold beyond the window.
    const int need = std::max(w.targetBar + 1, w.windowEnd) + kWarmUpBars + hiddenBars(store, w);

    if (w.periodCommand == kPeriodDay) {
        if (dailyEnough(store, w, need)) {
            result.endedEarly = true;
            return result;
        }
        requestDaily(store, sender, w);
        result.daily = true;
    } else if (w.periodCommand == kPeriodWeek || w.periodCommand == kPeriodMonth) {
        DailySeries& cache =
            w.periodCommand == kPeriodWeek ? store.Weekly(w.market, w.code) : store.Monthly(w.market, w.code);
        bool enough = false;
        {
            std::lock_guard lock(cache);
            enough = cache.complete() || cache.Count() >= need;
        }
        if (!enough) {
            // A short cache is rebuilt from all daily bars rather than extended, because its
            // oldest week or month may have been cut off where the daily history ended.
            const std::vector<ExRightsRecord> events = exRightsOf(store, w);
            DailySeries& daily = store.Daily(w.market, w.code);
            std::vector<DailyKLine> days;
            std::int32_t dailyComplete = 0;
            {
                // Bars and completeness flag are read under one lock so that they describe the
                // same state. This lock is released before the week or month cache is locked, so
                // the two are never held together.
                std::lock_guard lock(daily);
                const auto items = daily.Items().first(std::size_t(daily.Count()));
                days.assign(items.begin(), items.end());
                dailyComplete = daily.complete();
            }
            const std::vector<DailyKLine> bars = MergeDays(days, w.periodCommand, events, w.adjustCommand);
            {
                std::lock_guard lock(cache);
                cache.Clear();
                if (!bars.empty())
                    cache.FillRange(bars.data(), 0, std::int32_t(bars.size()) - 1);
                // Merged bars reach as far back as the days do, so the daily flag applies to them
                // as well.
                cache.setComplete(dailyComplete);
                enough = cache.complete() || cache.Count() >= need;
            }
        }
        if (enough) {
            result.endedEarly = true;
            return result;
        }
        // The weekly or monthly cache is short: more days are needed, however many the daily
        // cache holds, until the daily history is complete.
        if (!completeOf(store.Daily(w.market, w.code))) {
            requestDaily(store, sender, w);
            result.daily = true;
        }
    } else if (PeriodMinutes(w.periodCommand) > 0) {
        if (loadMinutes(store, sender, w, need, result)) {
            result.endedEarly = true;
            return result;
        }
    } else {
        return result;
    }

    // The early returns above skip this step, so ex-rights events are requested only by a call
    // that found the bars short.
    if (countOf(store.ExRights(w.market, w.code)) == 0) {
        protocol::RequestExRights(sender, w.market, w.code);
        result.exRights = true;
    }
    return result;
}

bool BuildChartBars(MarketStore& store, KLineWindow& w, DataSeries<ChartBar>& chartBars,
                    const std::function<void()>& refreshIndicators)
{
    {
        // Emptying comes first so that each false return below leaves no bars of an earlier window
        // or period behind.
        std::lock_guard lock(chartBars);
        chartBars.Clear();
    }
    const std::vector<ExRightsRecord> events = exRightsOf(store, w);
    const bool adjust = w.adjustCommand != kAdjustNone;
    std::vector<ChartBar> out;

    if (w.periodCommand == kPeriodDay || w.periodCommand == kPeriodWeek || w.periodCommand == kPeriodMonth) {
        const bool day = w.periodCommand == kPeriodDay;
        DailySeries& cache = day                              ? store.Daily(w.market, w.code)
                             : w.periodCommand == kPeriodWeek ? store.Weekly(w.market, w.code)
                                                              : store.Monthly(w.market, w.code);
        std::vector<DailyKLine> bars;
        bool complete = false;
        {
            std::lock_guard lock(cache);
            const auto items = cache.Items().first(std::size_t(cache.Count()));
            bars.assign(items.begin(), items.end());
            complete = cache.complete() != 0;
        }
        // Removing the hidden bars first makes index 0 the newest shown bar, which the window's
        // indexes and the counts below rely on.
        bars.erase(bars.begin(), bars.begin() + hiddenLead(std::span<const DailyKLine>(bars), w.lastShown));
        // Only daily charts demand the extra bars: windowEnd 120 needs 320 days but just 120
        // weeks. A complete cache is drawn however short it is.
        const int shownNeed = day ? w.windowEnd + kWarmUpBars : w.windowEnd;
        if (!complete && int(bars.size()) < shownNeed) {
            nothingShown(w, bars.empty());
            return false;
        }
        const int cached = int(bars.size());
        const std::int32_t tradingDate = store.area().tradingDate();
        std::optional<DailyKLine> today;
        // Today's bar is added only when the cache lacks it and replay, if on, has reached the
        // trading date. An empty cache gets none.
        if (!bars.empty() && bars.front().date < tradingDate &&
            (w.lastShown == 0 || BarStamp(tradingDate) <= w.lastShown))
            today = todayFromTicks(store, w);
        int available = cached;
        if (today) {
            if (day) {
                bars.insert(bars.begin(), *today);
                ++available;
            } else {
                // Cached weeks and months are already adjusted, so today must be adjusted before
                // it is merged. Daily bars are cached unadjusted, so there today goes in as it is
                // and the loop below adjusts it with the others.
                if (adjust)
                    AdjustBar(*today, events, w.adjustCommand);
                MergeToday(bars, *today, w.periodCommand);
            }
        }
        // Scrolling follows the merge because the added day counts as a bar the target may lie on,
        // and precedes the copy because it moves the window.
        scroll(w, available);
        const int end = std::min(day ? w.windowEnd + kWarmUpBars : w.windowEnd, available);
        out.reserve(std::size_t(std::max(0, end - std::max(w.windowFirst, 0))));
        // Bar windowFirst lands at index 0 of the chart series, so chart indexes are relative to
        // the window. For daily charts the copy runs past windowEnd into the warm-up bars.
        for (int i = std::max(w.windowFirst, 0); i < end && i < int(bars.size()); ++i) {
            DailyKLine bar = bars[std::size_t(i)];
            if (day && adjust)
                AdjustBar(bar, events, w.adjustCommand);
            out.push_back(protocol::ChartBarFromDaily(bar));
        }
    } else if (const int n = PeriodMinutes(w.periodCommand); n > 0) {
        IntradayEntry& entry = store.Intraday(w.market, w.code);
        std::vector<IntradayKLine> bars;
        bool complete = false;
        {
            std::lock_guard lock(entry);
            IntradaySeries& series = entry.Period(n);
            const auto items = series.Items().first(std::size_t(series.Count()));
            bars.assign(items.begin(), items.end());
            complete = series.complete() != 0;
        }
        bars.erase(bars.begin(),
                   bars.begin() + hiddenLead(std::span<const IntradayKLine>(bars), w.lastShown));
        if (!complete && int(bars.size()) < w.windowEnd) {
            nothingShown(w, bars.empty());
            return false;
        }
        scroll(w, int(bars.size()));
        const int end = std::min(w.windowEnd, int(bars.size()));
        for (int i = std::max(w.windowFirst, 0); i < end; ++i) {
            ChartBar bar = protocol::ChartBarFromIntraday(bars[std::size_t(i)]);
            // Minute caches hold unadjusted prices, including aggregated ones, so the adjustment
            // is made here on the copy, by the bar's date.
            if (adjust)
                AdjustBar(bar.kline, events, w.adjustCommand);
            out.push_back(bar);
        }
    } else {
        return false;
    }

    {
        std::lock_guard lock(chartBars);
        if (!out.empty())
            chartBars.FillRange(out.data(), 0, std::int32_t(out.size()) - 1);
    }
    // Runs after the lock on chartBars is released, so the callback can lock the series itself to
    // read the new bars. It also runs when a complete but empty cache produced no bars.
    if (refreshIndicators)
        refreshIndicators();
    return true;
}

} // namespace store
