#pragma once
// The shared client data areas next to the store's tables: what the views and handlers exchange
// besides the tables. Owned by the MarketStore. The watchlist and the market summary have locks
// of their own (any thread); the trade date and the server-time offset are atomic; every other
// area is touched only on the user-interface thread.

#include "analysis/IndicatorDef.h"
#include "database/Watchlist.h"
#include "protocol/Records.h"
#include "store/DataSeries.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace store {

#pragma pack(push, 1)
// One trading minute of the minute line built from a slot's ticks.
struct MinutePoint
{
    std::int32_t time; // HHMMSS of the minute's last tick, 0 without ticks
    char side;         // 'B', 'S' or '-'
    float price;
    float amount;
    std::int32_t volume;
    float average;
    float change;
};
#pragma pack(pop)
static_assert(sizeof(MinutePoint) == 25);
static_assert(offsetof(MinutePoint, price) == 5);
static_assert(offsetof(MinutePoint, amount) == 9);
static_assert(offsetof(MinutePoint, volume) == 13);
static_assert(offsetof(MinutePoint, average) == 17);
static_assert(offsetof(MinutePoint, change) == 21);

// Bits of DetailSlot::flags.
constexpr std::int32_t kSlotSnapshot = 0x1;
constexpr std::int32_t kSlotTicks = 0x2;
constexpr std::int32_t kSlotMinuteLine = 0x4;

// Slot 0 is the quotation screen's, 1 to 9 the group view's.
constexpr int kDetailSlotCount = 10;
constexpr int kMinutesPerDay = 241;

// One security on screen in a minute or group view, with what it draws from.
struct DetailSlot
{
    std::int32_t flags = 0;
    bool inUse = false;
    std::uint8_t identity[protocol::kIdentityPrefixSize]{}; // the SecurityRecord's first 30 bytes
    std::uint8_t market = 0;
    std::int32_t code = 0;
    protocol::DetailQuote detail{};
    std::vector<protocol::TickRecord> ticks; // oldest first
    std::vector<MinutePoint> minuteLine;
    std::vector<const protocol::TickRecord*> dealOrder; // the deal detail's display order

    // Empties the slot (not in use, no data).
    void Reset() { *this = DetailSlot{}; }
    // Shows a security: the slot is reset, takes the identity prefix and is marked in use.
    void Assign(const protocol::SecurityRecord& record);
    void Assign(std::uint8_t market, std::int32_t code);
};

// The composite ranking screen's lists, one per ranking.
constexpr int kRankingListCount = 9;

// One line of the stock list: a copy of its security and that security's events of the day.
struct QuoteLine
{
    protocol::SecurityRecord record{};
    std::vector<protocol::AbnormalEvent> events; // oldest first
};

// The indicator tables are the analysis subsystem's.
using analysis::IndicatorDef;
using analysis::IndicatorLine;
using analysis::IndicatorTable;

// Sector kinds of the sector lists, by sector id / 1000 - 1.
enum SectorKind : int
{
    kIndustrySectors = 0,
    kConceptSectors = 1,
    kRegionSectors = 2,
    kSectorKindCount = 3
};

class ClientDataArea
{
public:
    // Sector lists (industry, concept, region) and the membership list. UI thread.
    std::array<std::vector<protocol::BoardRecord>, kSectorKindCount> sectorLists;
    std::vector<protocol::BoardMember> sectorMembers;

    // Quote-list rows and their display order. UI thread.
    std::vector<QuoteLine> quoteRows;
    std::vector<QuoteLine*> quoteOrder;

    // The composite ranking lists, filled from the 'C' ranking series by the ranking view. UI thread.
    std::array<std::vector<protocol::RankEntry>, kRankingListCount> rankingLists;

    // Detail-quote slots and the index of the current one (-1: none). UI thread.
    std::array<DetailSlot, kDetailSlotCount> detailSlots;
    int currentSlot = -1;
    // Builds a slot's minute line (and sets kSlotMinuteLine) once its snapshot and ticks are
    // present; set by the minute chart. UI thread.
    std::function<void(DetailSlot&)> buildMinuteLine;

    // The minute money-flow series of the security on screen. UI thread.
    std::array<protocol::MoneyFlowRecord, kMinutesPerDay> minuteMoneyFlow{};

    // The K-line chart's bars, newest first. UI thread (under its own series lock as any series).
    DataSeries<protocol::ChartBar> chartBars;

    // The K-line and minute indicator tables. UI thread.
    IndicatorTable klineIndicators;
    IndicatorTable minuteIndicators;

    // The watchlist, under its own lock.
    std::vector<protocol::WatchItem> Watchlist() const { return m_watchlist.items(); }
    void SetWatchlist(std::vector<protocol::WatchItem> items)
    {
        m_watchlist.With([&](std::vector<protocol::WatchItem>& list) { list = std::move(items); });
    }
    // Runs f on the watchlist itself under its lock.
    template <class F> auto WithWatchlist(F&& f) { return m_watchlist.With(std::forward<F>(f)); }
    // The same list with its lock, for the statements that save it to and reload it from Stock.DB.
    database::Watchlist& watchlistArea() { return m_watchlist; }

    // The market summary, under the area's own lock.
    protocol::MarketSummary Summary() const
    {
        std::lock_guard lock(m_summaryLock);
        return m_summary;
    }
    void SetSummary(const protocol::MarketSummary& summary)
    {
        std::lock_guard lock(m_summaryLock);
        m_summary = summary;
    }

    // The server's trading day, YYYYMMDD (0 until the main window stores one). Any thread.
    std::int32_t tradingDate() const { return m_tradingDate.load(std::memory_order_acquire); }
    void setTradingDate(std::int32_t date) { m_tradingDate.store(date, std::memory_order_release); }

    // Seconds: local time of day minus the server's. Any thread.
    std::int64_t serverTimeOffset() const { return m_serverTimeOffset.load(std::memory_order_acquire); }
    void setServerTimeOffset(std::int64_t seconds)
    {
        m_serverTimeOffset.store(seconds, std::memory_order_release);
    }

private:
    database::Watchlist m_watchlist;

    mutable std::mutex m_summaryLock;
    protocol::MarketSummary m_summary{}; // guarded by m_summaryLock

    std::atomic<std::int32_t> m_tradingDate{0};
    std::atomic<std::int64_t> m_serverTimeOffset{0};
};

} // namespace store
