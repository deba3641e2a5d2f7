// Daily K-lines (17), intraday K-lines (18) and ex-rights (24).

#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/handlers/MarketHandlers.h"
#include "store/handlers/PayloadReader.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace store::handlers {

using namespace protocol;

namespace {

// n records of T from offset, reversed into newest-first order.
template <class T> std::vector<T> newestFirst(QByteArrayView payload, std::size_t offset, int n)
{
    // The caller must have checked n with HoldsRecords: a negative n would turn into a huge size.
    // With n = 3, record 0 lands in out[2] and record 2 in out[0]. The records are copied
    // bytewise, as they may lie unaligned in the payload.
    std::vector<T> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        std::memcpy(&out[std::size_t(n - 1 - i)], BytesAt(payload, offset + std::size_t(i) * sizeof(T)),
                    sizeof(T));
    return out;
}

} // namespace

// Stores a page of daily bars only for the security that is shown or overlaid, then hands the raw
// answer to the download manager. Series are held newest first, so an older page is added at the
// end, over the bar it shares with the list.
void HandleDailyKLines(const MarketContext& c, QByteArrayView payload)
{
    const auto market = ReadAt<std::uint8_t>(payload, 0);
    const auto code = ReadAt<std::int32_t>(payload, 1);
    const auto n = ReadAt<std::int16_t>(payload, 5);
    if (!market || !code || !n || *n < 0 || !store::MarketStore::ValidMarket(*market) ||
        !HoldsRecords(payload, 7, *n, sizeof(DailyKLine)))
        return;

    const SecurityId id{*market, *code};
    if (c.store.shownSecurity() == id || c.store.overlaidSecurity() == id) {
        store::DailySeries& series = c.store.Daily(*market, *code);
        std::int32_t stored = 0;
        {
            std::lock_guard lock(series);
            // A page shorter than kDailyPageBars means that no older bars follow, so the series is
            // marked complete even when it has no bars to store.
            if (*n < kDailyPageBars)
                series.setComplete(1);
            if (*n == 0)
                return; // the end of the history reaches nobody else
            const std::vector<DailyKLine> bars = newestFirst<DailyKLine>(payload, 7, *n);
            // The page's newest bar repeats the oldest bar held, at a multiple of 200.
            const std::int32_t held = series.Count();
            // -1 means that no place has been found; an empty series takes the page at 0.
            // Otherwise only every kDailyPageStride-th bar is compared. With a stride of 200 and
            // 201 bars held, indexes 0 and 200 are tried, and a match at 200 puts the page at 200
            // onwards.
            std::int32_t position = held == 0 ? 0 : -1;
            for (std::int32_t i = 0; position < 0 && i < held; i += kDailyPageStride)
                if (series.At(i)->date == bars.front().date)
                    position = i;
            // A page that matches nowhere is not stored, since its distance from the held bars is
            // unknown; it still goes to the download manager.
            if (position >= 0)
                stored = series.FillRange(bars.data(), position, position + *n - 1);
        }
        // Posted after the lock's scope has ended, and only when bars were stored.
        if (stored > 0)
            c.targets.post(ProtocolTargets::QuotationHost, UM_DATA_CHANGED, kDataChangedChart, 0);
    }
    // The view does not own its bytes, so the posted message takes a deep copy that outlives this
    // call.
    c.targets.post(ProtocolTargets::DownloadManager, UM_DATA_CHANGED, MSG_DAILY_KLINE, 0,
                   platform::makePayload(payload.toByteArray()));
}

// Stores the answer's bars in the series of the base period only; the requested period, which must
// be a multiple of it, just has that base noted. A requested period of 30 on a base of 5 therefore
// adds bars to the 5 series. When the two are equal, both references name the same series.
void HandleIntradayKLines(const MarketContext& c, QByteArrayView payload)
{
    const auto base = ReadAt<std::uint8_t>(payload, 0);
    const auto requested = ReadAt<std::uint8_t>(payload, 1);
    const auto market = ReadAt<std::uint8_t>(payload, 2);
    const auto code = ReadAt<std::int32_t>(payload, 3);
    const auto n = ReadAt<std::int16_t>(payload, 7);
    if (!base || !requested || !market || !code || !n || *n < 0 ||
        !store::MarketStore::ValidMarket(*market) || !HoldsRecords(payload, 9, *n, sizeof(IntradayKLine)))
        return;
    // A base period of 0 would divide by zero; no period is served from it.
    if (*base == 0 || *requested < *base || *requested % *base != 0)
        return;

    const std::vector<IntradayKLine> bars = newestFirst<IntradayKLine>(payload, 9, *n);
    store::IntradayEntry& entry = c.store.Intraday(*market, *code);
    std::lock_guard lock(entry);
    store::IntradaySeries& baseSeries = entry.Period(*base);
    store::IntradaySeries& requestedSeries = entry.Period(*requested);
    requestedSeries.setBasePeriod(*base);

    // Kept for the test at the end, so that a change of this mark alone still reaches the chart.
    const std::int32_t wasComplete = baseSeries.complete();
    if (!bars.empty() && bars.front().date == bars.back().date)
        baseSeries.setComplete(1); // a single day in the answer: nothing older exists

    // Stays -1 when bars are held but none has the date of the answer's newest bar; the answer is
    // then not stored.
    std::int32_t position = -1;
    const std::int32_t held = baseSeries.Count();
    if (held == 0) {
        position = 0;
    } else if (!bars.empty()) {
        // The newest held bar of the date of the answer's newest bar: the answer overlaps there.
        const std::int32_t date = bars.front().date;
        // Runs from the oldest bar to the newest without stopping, so the last match wins, which
        // is the lowest index. If indexes 0 and 1 hold one day and 2 to 4 the day before, an
        // answer whose newest bar is of that earlier day goes to 2.
        for (std::int32_t i = held - 1; i >= 0; --i)
            if (baseSeries.At(i)->date == date)
                position = i;
        while (position > 0 && baseSeries.At(position - 1)->date == date)
            --position;
    }
    std::int32_t stored = 0;
    if (position >= 0 && !bars.empty())
        stored = baseSeries.FillRange(bars.data(), position, position + *n - 1);

    // When the periods differ the chart is told even if nothing was stored; when they are the
    // same, an answer that changes nothing stays silent.
    if (stored > 0 || baseSeries.complete() != wasComplete || *base != *requested)
        c.targets.post(ProtocolTargets::QuotationHost, UM_DATA_CHANGED, kDataChangedChart, 0);
}

// The answer replaces the whole list, and its records keep the order of the payload, unlike the
// K-lines. An answer without records is refused, so it cannot empty the list.
void HandleExRights(const MarketContext& c, QByteArrayView payload)
{
    const auto market = ReadAt<std::uint8_t>(payload, 0);
    const auto code = ReadAt<std::int32_t>(payload, 1);
    const auto n = ReadAt<std::int16_t>(payload, 5);
    if (!market || !code || !n || *n < 1 || !store::MarketStore::ValidMarket(*market) ||
        !HoldsRecords(payload, 9, *n, sizeof(ExRightsRecord)))
        return;
    store::ExRightsSeries& series = c.store.ExRights(*market, *code);
    {
        std::lock_guard lock(series);
        // Without this, a shorter answer would leave old records behind: three new over five held
        // would keep the last two.
        series.Clear();
        series.FillRange(BytesAt(payload, 9), 0, *n - 1, 0, sizeof(ExRightsRecord), 0,
                         sizeof(ExRightsRecord));
    }
    // Sent for each accepted answer, without comparing it with the old list, and after the lock is
    // released.
    c.targets.post(ProtocolTargets::QuotationHost, UM_DATA_CHANGED, kDataChangedChart, 0);
}

} // namespace store::handlers
