#pragma once
// MarketStore: every piece of market data received from the quote server, in tables that map
// keys to series, plus the shared client data areas. Created once at start-up and handed to the
// handlers and views; tests build their own. Any thread.
//
// Locking: one table lock, held only inside GetOrCreate; each series has its own lock, which the
// caller holds while it reads or writes the series. A series handed out lives as long as the
// store. The only path holding two series locks is the ranking resolution: the 'C' ranking
// series, then one security series at a time.

#include "analysis/FormulaEngine.h"
#include "foundation/ServerTime.h"
#include "protocol/Records.h"
#include "store/DataAreas.h"
#include "store/DataSeries.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace store {

using SecuritySeries = DataSeries<protocol::SecurityRecord>;
using SnapshotSeries = DataSeries<protocol::SnapshotRecord>;
using TickSeries = DataSeries<protocol::TickRecord>;
using DailySeries = DataSeries<protocol::DailyKLine>;
using IntradaySeries = DataSeries<protocol::IntradayKLine>;
using ExRightsSeries = DataSeries<protocol::ExRightsRecord>;
using RankSeries = DataSeries<protocol::RankEntry>;
using MoneyFlowSeries = DataSeries<protocol::MoneyFlowRecord>;
using AbnormalSeries = DataSeries<protocol::AbnormalEvent>;
using SectorSeries = DataSeries<protocol::BoardRecord>;
using MemberSeries = DataSeries<protocol::BoardMember>;

// The intraday K-line series of one security, by period in minutes, under one lock: the entry
// is locked as a whole (its series' own locks are not used).
class IntradayEntry
{
public:
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    // REQUIRES: the entry lock is held. The series lives as long as the store.
    IntradaySeries& Period(std::int32_t minutes) { return m_periods[minutes]; }
    // REQUIRES: the entry lock is held. Null when the period has no series.
    IntradaySeries* FindPeriod(std::int32_t minutes)
    {
        const auto it = m_periods.find(minutes);
        return it == m_periods.end() ? nullptr : &it->second;
    }
    // Empties the series of every period. REQUIRES: the entry lock is held.
    void ClearAll()
    {
        for (auto& [period, series] : m_periods)
            series.Clear();
    }
    std::size_t HeapBytes() const;

private:
    std::mutex m_lock;
    std::map<std::int32_t, IntradaySeries> m_periods; // guarded by m_lock
};

// A table: key -> series, created on first use and never removed.
template <class S> class SeriesTable
{
public:
    // REQUIRES: the store's table lock is held.
    S& GetOrCreate(std::int32_t key)
    {
        std::unique_ptr<S>& slot = m_series[key];
        if (!slot)
            slot = std::make_unique<S>();
        return *slot;
    }
    // REQUIRES: the store's table lock is held.
    S* Find(std::int32_t key) const
    {
        const auto it = m_series.find(key);
        return it == m_series.end() ? nullptr : it->second.get();
    }
    // REQUIRES: the store's table lock is held.
    template <class F> void ForEach(F&& f) const
    {
        for (const auto& [key, series] : m_series)
            f(key, *series);
    }

private:
    std::unordered_map<std::int32_t, std::unique_ptr<S>> m_series;
};

// Ranking list keys.
constexpr std::int32_t kRankTopKey = 'C';

class MarketStore final : public foundation::ServerStateSource
{
public:
    MarketStore();
    ~MarketStore() override;
    MarketStore(const MarketStore&) = delete;
    MarketStore& operator=(const MarketStore&) = delete;

    static bool ValidMarket(int market) { return market >= 0 && market < protocol::kMarketCount; }

    // GetOrCreate of each table. The market must be valid (0..4); the series (with its lock)
    // exists before its address is returned and lives as long as the store.
    SectorSeries& Sectors() { return m_sectors; }
    MemberSeries& Members() { return m_members; }
    SecuritySeries& Securities(std::uint8_t market) { return m_securities[market]; }
    SnapshotSeries& Snapshots(std::uint8_t market) { return m_snapshots[market]; }
    MoneyFlowSeries& MoneyFlows(std::uint8_t market) { return m_moneyFlows[market]; }
    TickSeries& Ticks(std::uint8_t market, std::int32_t code) { return get(m_ticks[market], code); }
    DailySeries& Daily(std::uint8_t market, std::int32_t code) { return get(m_daily[market], code); }
    // The weekly and monthly caches that the bar assembly derives from the daily series.
    DailySeries& Weekly(std::uint8_t market, std::int32_t code) { return get(m_weekly[market], code); }
    DailySeries& Monthly(std::uint8_t market, std::int32_t code) { return get(m_monthly[market], code); }
    IntradayEntry& Intraday(std::uint8_t market, std::int32_t code) { return get(m_intraday[market], code); }
    ExRightsSeries& ExRights(std::uint8_t market, std::int32_t code) { return get(m_exRights[market], code); }
    MoneyFlowSeries& MoneyFlowMinutes(std::uint8_t market, std::int32_t code)
    {
        return get(m_moneyFlowMinutes[market], code);
    }
    // The abnormal table is chosen by code: Shanghai from 600000 on, Shenzhen below.
    AbnormalSeries& Abnormal(std::int32_t code)
    {
        return get(m_abnormal[code >= protocol::kFirstShanghaiCode ? 0 : 1], code);
    }
    RankSeries& Ranking(std::int32_t key) { return get(m_rankings, key); }

    // Lookups that create nothing (null when the series was never created).
    TickSeries* FindTicks(std::uint8_t market, std::int32_t code) { return find(m_ticks[market], code); }
    DailySeries* FindDaily(std::uint8_t market, std::int32_t code) { return find(m_daily[market], code); }
    AbnormalSeries* FindAbnormal(std::int32_t code)
    {
        return find(m_abnormal[code >= protocol::kFirstShanghaiCode ? 0 : 1], code);
    }

    ClientDataArea& area() { return m_area; }
    const ClientDataArea& area() const { return m_area; }

    // The security the quotation host shows, read by the daily K-line handler without a lock
    // (an atomic here). Nothing until the host shows one.
    void setShownSecurity(std::optional<protocol::SecurityId> id);
    std::optional<protocol::SecurityId> shownSecurity() const;
    // The security overlaid on the K-line chart, whose daily K-lines the handler keeps as well.
    void setOverlaidSecurity(std::optional<protocol::SecurityId> id);
    std::optional<protocol::SecurityId> overlaidSecurity() const;

    // A copy of one security record, when its market's table holds the code.
    std::optional<protocol::SecurityRecord> Security(std::uint8_t market, std::int32_t code);

    // ServerStateSource.
    std::int64_t serverTimeOffset() const override { return m_area.serverTimeOffset(); }
    void marketStates(int& shanghai, int& shenzhen) const override;

    // Bytes held by every table and area (approximate: vector capacities and container nodes).
    std::size_t HeapBytes();

    // The formula engines, created with the store; engine 0 serves the chart. 0 <= index <
    // kFormulaEngineCount. User-interface thread.
    analysis::FormulaEngine& Formula(int index) { return *m_formulas[std::size_t(index)]; }
    // Loads the Lua formulas of the app folder's Formulas/*.lua, in name order, into engines 0, 1,
    // ... (at most one per engine). A formula that does not load leaves its engine empty and is
    // logged. Returns the number loaded.
    int LoadFormulas(const QString& appDir);
    // The folders LoadFormulas read (the indicator pane's formula tabs come from them too).
    const QStringList& formulaFolders() const { return m_formulaFolders; }
    // Replaces the folders the formula tabs read (the engines keep what LoadFormulas loaded).
    void setFormulaFolders(const QStringList& folders) { m_formulaFolders = folders; }

private:
    template <class S> S& get(SeriesTable<S>& table, std::int32_t key)
    {
        std::lock_guard lock(m_tableLock);
        return table.GetOrCreate(key);
    }
    template <class S> S* find(SeriesTable<S>& table, std::int32_t key)
    {
        std::lock_guard lock(m_tableLock);
        return table.Find(key);
    }

    std::mutex m_tableLock; // guards the tables' maps, not the series in them

    SectorSeries m_sectors;
    MemberSeries m_members;
    std::array<SecuritySeries, protocol::kMarketCount> m_securities;
    std::array<SnapshotSeries, protocol::kMarketCount> m_snapshots;
    std::array<MoneyFlowSeries, protocol::kMarketCount> m_moneyFlows;
    std::array<SeriesTable<TickSeries>, protocol::kMarketCount> m_ticks;
    std::array<SeriesTable<DailySeries>, protocol::kMarketCount> m_daily;
    std::array<SeriesTable<DailySeries>, protocol::kMarketCount> m_weekly;
    std::array<SeriesTable<DailySeries>, protocol::kMarketCount> m_monthly;
    std::array<SeriesTable<IntradayEntry>, protocol::kMarketCount> m_intraday;
    std::array<SeriesTable<ExRightsSeries>, protocol::kMarketCount> m_exRights;
    std::array<SeriesTable<MoneyFlowSeries>, protocol::kMarketCount> m_moneyFlowMinutes;
    std::array<SeriesTable<AbnormalSeries>, 2> m_abnormal;
    SeriesTable<RankSeries> m_rankings;

    ClientDataArea m_area;
    std::atomic<std::int64_t> m_shown{-1}; // market << 32 | code, -1: none
    std::atomic<std::int64_t> m_overlaid{-1};
    std::array<std::unique_ptr<analysis::FormulaEngine>, analysis::kFormulaEngineCount> m_formulas;
    QStringList m_formulaFolders;
};

} // namespace store
