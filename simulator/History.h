#pragma once
// The daily history of a simulated security: one bar per trading day from its listing, walked
// back from the anchor day's close (and forward for later days), with the ex-rights events whose
// price jumps the raw history shows, so that adjusted charts run on continuously. Pure
// computations from the universe: any thread.

#include "simulator/Universe.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct ExRights
{
    int day = 0;
    char kind = 'E';          // 'I': a notice without effect on prices
    float bonusShares = 0;    // per 10 held
    float transferShares = 0; // per 10 held
    float dividend = 0;       // yuan per 10 shares
    float rightsShares = 0;   // per 10 held
    float rightsPrice = 0;    // yuan
};

struct DayBar
{
    int day = 0;
    std::int32_t ref = 0;       // the previous close the day's moves and limits refer to, cents
    std::int32_t prevClose = 0; // raw close of the previous trading day, cents
    std::int32_t open = 0, high = 0, low = 0, close = 0; // cents
    std::int64_t volume = 0;                             // lots
    double amount = 0;                                   // yuan
};

// The typical share price behind an index's volume, for its amount (cents).
constexpr double kIndexSharePriceCents = 1500;

// Price limits around a reference price (cents): ±10%, rounded to the cent.
inline std::int32_t limitUp(std::int32_t ref)
{
    return std::int32_t((std::int64_t(ref) * 11 + 5) / 10);
}
inline std::int32_t limitDown(std::int32_t ref)
{
    return std::int32_t((std::int64_t(ref) * 9 + 5) / 10);
}

// The market's and an industry's return of a day (natural log).
double marketReturn(std::uint64_t seed, std::uint8_t market, int day);
double industryReturn(std::uint64_t seed, int industry, int day);

class DailyModel
{
public:
    DailyModel(const Universe& universe, int securityIndex);

    // The bars from the first day held up to and including lastDay, oldest first.
    std::vector<DayBar> bars(int lastDay) const;
    // One day's bar (a trading day on or after the listing).
    DayBar bar(int day) const;
    // The ex-rights events up to and including lastDay, oldest first; notices ('I') included.
    std::vector<ExRights> exRights(int lastDay) const;
    // At most count bars up to and including lastDay, oldest first (walks no further back).
    std::vector<DayBar> recentBars(int lastDay, int count) const;
    int firstDay() const;

private:
    // Walks from the anchor towards day (both ways), handing each bar (and its event) to visit
    // until it returns false. Backward walks visit newest first.
    template <typename Visit> void walk(int toDay, Visit&& visit) const;
    // The days of one calendar year on which the security has an event or a notice.
    struct YearPlan
    {
        int firstDay = 1, lastDay = 0; // the year's days
        int eventDay = -1, noticeDay = -1;
        std::uint64_t key = 0;
    };
    YearPlan planYear(int day) const;
    std::optional<ExRights> eventOn(const YearPlan& year, int day, std::int32_t priceCents) const;

    const Universe& m_universe;
    const SecurityProfile& m_profile;
};

} // namespace sim
