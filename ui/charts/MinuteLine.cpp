/*
 * Condenses a day's ticks into one point per minute and derives the price axis for such a line.
 * BuildMinuteLine first sorts ticks into buckets by minute and side, then walks the minutes in
 * order, carrying the price and the running average forward; that second pass depends on its
 * order. BuildSlotMinuteLine applies it to a detail slot and sets the flag that tells readers the
 * line exists.
 */
#include "ui/charts/MinuteLine.h"

#include "ui/framework/MinuteCoordinate.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace charts {

namespace {

struct Bucket
{
    double amount = 0;
    std::int64_t volume = 0;
};

// Buckets of a minute by tick side.
constexpr int kFlat = 0;
constexpr int kBuy = 1;
constexpr int kSell = 2;

int bucketOf(char side)
{
    // Any character other than '-' and 'B' counts as a sell.
    return side == '-' ? kFlat : (side == 'B' ? kBuy : kSell);
}

std::int32_t clampedVolume(std::int64_t v)
{
    // Only the upper end is limited; the sums cannot be negative from single ticks, as usableTick
    // refuses negative volumes.
    return std::int32_t(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

bool usableTick(const protocol::TickRecord& t)
{
    return std::isfinite(t.price) && t.price > 0 && std::isfinite(t.amount) && t.volume >= 0;
}

} // namespace

std::vector<store::MinutePoint> BuildMinuteLine(const protocol::SnapshotRecord& snapshot,
                                                std::span<const protocol::TickRecord> ticks, int nowHhmmss)
{
    constexpr int kMinutes = store::kMinutesPerDay;
    std::array<store::MinutePoint, kMinutes> points{};
    std::array<bool, kMinutes> hasPrice{};
    std::array<float, kMinutes> lastPrice{};
    std::array<std::array<Bucket, 3>, kMinutes> buckets{};

    int highest = 0; // the highest minute + 1 seen
    int lastTime = -1;
    for (const protocol::TickRecord& tick : ticks) {
        const int m = ui::MinuteIndexOfTime(tick.time);
        // A tick before the one accepted last belongs to a disordered answer: the minutes already
        // built stay as they are.
        if (m < 0 || tick.time < lastTime || !usableTick(tick))
            continue;
        // Only accepted ticks advance this, so an unusable tick with a late time does not cause
        // the valid ones after it to be dropped.
        lastTime = tick.time;
        points[std::size_t(m)].time = tick.time;
        hasPrice[std::size_t(m)] = true;
        lastPrice[std::size_t(m)] = tick.price;
        Bucket& b = buckets[std::size_t(m)][std::size_t(bucketOf(tick.side))];
        b.amount += tick.amount;
        b.volume += tick.volume;
        highest = std::max(highest, m + 1);
    }

    const int now = ui::MinuteIndexOfTime(nowHhmmss);
    // The line reaches the later of the current minute and the last tick's minute, so a clock
    // running behind cuts off no ticks: now at 30 and a last tick in minute 32 give 33 points. A
    // time outside the axis counts as minute 0, so there is always at least one point.
    const int last = std::max(now < 0 ? 0 : now, highest - 1);

    const float reference = snapshot.prevClose;
    const float open = snapshot.open;
    // Until the first tick the price is the open; -1 marks an open that is not finite, and the
    // price is then 0.
    float carried = std::isfinite(open) ? open : -1.0f;
    double weighted = 0;
    std::int64_t volumeSoFar = 0;
    for (int j = 0; j <= last; ++j) {
        store::MinutePoint& p = points[std::size_t(j)];
        const auto& b = buckets[std::size_t(j)];
        const std::int64_t volume = b[kFlat].volume + b[kBuy].volume + b[kSell].volume;
        p.volume = clampedVolume(volume);
        p.amount = float(b[kFlat].amount + b[kBuy].amount + b[kSell].amount);
        // Flat volume has no say: buy 300, sell 200 and flat 900 give 'B'. Equal volumes,
        // including none at all, give '-'.
        p.side = b[kSell].volume == b[kBuy].volume ? '-' : (b[kBuy].volume > b[kSell].volume ? 'B' : 'S');

        if (hasPrice[std::size_t(j)])
            carried = lastPrice[std::size_t(j)];
        p.price = carried >= 0 ? carried : 0.0f;
        p.change = p.price - reference;

        if (volume > 0) {
            weighted += double(p.price) * double(volume);
            volumeSoFar += volume;
        }
        // Each minute's last price weighted by its volume: 10.00 with 100, then 10.30 with 200,
        // gives 3060 / 300 = 10.20. A minute without volume repeats the previous average, and
        // before any volume the open stands in.
        p.average = weighted > 0 && volumeSoFar > 0 ? float(weighted / double(volumeSoFar)) : open;
    }
    return {points.begin(), points.begin() + last + 1};
}

void BuildSlotMinuteLine(store::DetailSlot& slot, int nowHhmmss)
{
    constexpr std::int32_t both = store::kSlotSnapshot | store::kSlotTicks;
    // With either part absent the slot keeps its present line and flags.
    if ((slot.flags & both) != both)
        return;
    slot.minuteLine = BuildMinuteLine(slot.detail.snapshot, slot.ticks, nowHhmmss);
    slot.flags |= store::kSlotMinuteLine;
}

int MarketTimeOfDay(const platform::Clock& clock, const foundation::ServerStateSource& market)
{
    return foundation::ServerTimeOfDay(clock, market);
}

MinutePriceScale SymmetricPriceScale(float reference, float low, float high)
{
    float d = 0;
    if (std::isfinite(reference) && std::isfinite(low) && std::isfinite(high))
        d = std::max(std::fabs(low - reference), std::fabs(high - reference));
    if (!std::isfinite(d))
        d = 0;
    // Nine steps on each side must cover the larger deviation d. For reference 10, low 9.90 and
    // high 10.50, d is 0.50 and the step about 0.0556, rounded up below to 0.06, so the axis runs
    // from 9.46 to 10.54 and the percentages from -5.4 to 5.4. The minimum of 0.01 keeps a flat
    // day from giving an empty range.
    float step = std::max(d * 2.0f / 18.0f, 0.01f);
    // Whole hundredths, rounded up; a remainder within a thousandth of a hundredth is float noise.
    const float hundredths = step * 100.0f;
    float whole = std::floor(hundredths);
    if (hundredths - whole > 0.001f)
        whole += 1.0f;
    step = whole / 100.0f;

    MinutePriceScale scale;
    const float ref = std::isfinite(reference) ? reference : 0.0f;
    scale.step = step;
    scale.vMax = ref + 9.0f * step;
    scale.vMin = ref - 9.0f * step;
    // A reference of zero or less has no percentage, so both ends become 0 and the division is
    // avoided.
    const float percent = ref > 0 ? (scale.vMax - ref) / ref * 100.0f : 0.0f;
    scale.altMax = percent;
    scale.altMin = -percent;
    return scale;
}

} // namespace charts
