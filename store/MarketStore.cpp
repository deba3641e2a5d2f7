/*
 * Implements the market store's own operations: loading formula engines, filling detail slots,
 * publishing the shown and overlaid securities, copying out single records and adding up memory
 * use. Readers get copies made under a lock or values unpacked from one atomic, so nothing they
 * receive needs a lock afterwards. The memory count visits the series one at a time, so under
 * concurrent writes its total is approximate, not the state of one instant.
 */
#include "store/MarketStore.h"

#include "foundation/RuntimeLog.h"

#include <QDir>

#include <cstring>
#include <type_traits>
#include <vector>

namespace store {

MarketStore::MarketStore()
{
    // Every engine exists from here on, which lets Formula() dereference its pointer without a
    // null test.
    for (auto& engine : m_formulas)
        engine = std::make_unique<analysis::FormulaEngine>();
}

MarketStore::~MarketStore() = default;

int MarketStore::LoadFormulas(const QString& appDir)
{
    const QDir folder(appDir + QStringLiteral("/Formulas"));
    m_formulaFolders = {folder.path()};
    const QStringList files = folder.entryList({QStringLiteral("*.lua")}, QDir::Files, QDir::Name);
    int loaded = 0;
    // The engine index follows the file's position, not the number loaded: if the second of three
    // files fails, engines 0 and 2 hold formulas and the result is 2.
    for (qsizetype i = 0; i < files.size() && i < qsizetype(m_formulas.size()); ++i) {
        if (m_formulas[std::size_t(i)]->LoadFile(folder.filePath(files[i])))
            ++loaded;
    }
    if (files.size() > qsizetype(m_formulas.size()))
        foundation::Log(foundation::LogLevel::Info,
                        QStringLiteral("formulas: only the first %1 of %2 files are loaded")
                            .arg(m_formulas.size())
                            .arg(files.size()));
    return loaded;
}

void DetailSlot::Assign(const protocol::SecurityRecord& record)
{
    Reset();
    std::memcpy(identity, &record, sizeof identity);
    market = record.market;
    code = record.base.code;
    inUse = true;
}

void DetailSlot::Assign(std::uint8_t newMarket, std::int32_t newCode)
{
    Reset();
    // A zeroed record places code and market at the offsets the record layout gives them, so both
    // overloads produce comparable prefixes; the other identity bytes stay zero.
    protocol::SecurityRecord record{};
    record.base.code = newCode;
    record.market = newMarket;
    std::memcpy(identity, &record, sizeof identity);
    market = newMarket;
    code = newCode;
    inUse = true;
}

// Takes no lock itself: the caller must hold the entry lock, as MarketStore::HeapBytes does.
std::size_t IntradayEntry::HeapBytes() const
{
    std::size_t bytes = 0;
    for (const auto& [period, series] : m_periods)
        bytes += sizeof(series) + 48 + series.HeapBytes();
    return bytes;
}

namespace {

std::int64_t packId(std::optional<protocol::SecurityId> id)
{
    // One 64-bit value keeps market and code from being read half updated. Market 1 with code
    // 600000 packs to 4295567296. The unsigned cast stops a negative code from sign-extending over
    // the market bits, and real ids stay non-negative, apart from -1.
    return id ? (std::int64_t(id->market) << 32) | std::uint32_t(id->code) : -1;
}

std::optional<protocol::SecurityId> unpackId(std::int64_t packed)
{
    if (packed < 0)
        return std::nullopt;
    return protocol::SecurityId{std::uint8_t(packed >> 32), std::int32_t(std::uint32_t(packed))};
}

} // namespace

void MarketStore::setShownSecurity(std::optional<protocol::SecurityId> id)
{
    m_shown.store(packId(id), std::memory_order_release);
}

std::optional<protocol::SecurityId> MarketStore::shownSecurity() const
{
    return unpackId(m_shown.load(std::memory_order_acquire));
}

void MarketStore::setOverlaidSecurity(std::optional<protocol::SecurityId> id)
{
    m_overlaid.store(packId(id), std::memory_order_release);
}

std::optional<protocol::SecurityId> MarketStore::overlaidSecurity() const
{
    return unpackId(m_overlaid.load(std::memory_order_acquire));
}

std::optional<protocol::SecurityRecord> MarketStore::Security(std::uint8_t market, std::int32_t code)
{
    if (!ValidMarket(market))
        return std::nullopt;
    SecuritySeries& series = Securities(market);
    std::lock_guard lock(series);
    const protocol::SecurityRecord* record = series.Find(code);
    if (!record)
        return std::nullopt;
    // The copy is made before the guard unlocks; a later insertion may move the records and leave
    // the pointer dangling.
    return *record;
}

void MarketStore::marketStates(int& shanghai, int& shenzhen) const
{
    const protocol::MarketSummary summary = m_area.Summary();
    shanghai = summary.markets[protocol::kMarketShanghai].marketState;
    shenzhen = summary.markets[protocol::kMarketShenzhen].marketState;
}

std::size_t MarketStore::HeapBytes()
{
    // Each series of a table costs its object, a map node and its vectors.
    constexpr std::size_t kNode = 48;
    std::size_t bytes = sizeof(*this);
    // For series that are direct members: sizeof(*this) already includes the objects, so only
    // their vectors are added.
    const auto series = [&](auto& s) {
        std::lock_guard lock(s);
        bytes += s.HeapBytes();
    };
    const auto table = [&](auto& t) {
        // Collect under the table lock, then lock each series on its own: no series lock is
        // ever taken while the table lock is held.
        using S = std::remove_reference_t<decltype(*t.Find(0))>;
        // The collected pointers stay valid after the table lock is released, because tables never
        // remove a series and a rehash moves only the owning pointers.
        std::vector<S*> all;
        {
            std::lock_guard lock(m_tableLock);
            t.ForEach([&](std::int32_t, S& s) { all.push_back(&s); });
        }
        for (S* s : all) {
            std::lock_guard lock(*s);
            bytes += sizeof(*s) + kNode + s->HeapBytes();
        }
    };
    series(m_sectors);
    series(m_members);
    for (int m = 0; m < protocol::kMarketCount; ++m) {
        series(m_securities[m]);
        series(m_snapshots[m]);
        series(m_moneyFlows[m]);
    }
    for (int m = 0; m < protocol::kMarketCount; ++m) {
        table(m_ticks[m]);
        table(m_daily[m]);
        table(m_weekly[m]);
        table(m_monthly[m]);
        table(m_intraday[m]);
        table(m_exRights[m]);
        table(m_moneyFlowMinutes[m]);
    }
    // These two tables are split by code range rather than by market, so they stand outside the
    // market loop.
    table(m_abnormal[0]);
    table(m_abnormal[1]);
    table(m_rankings);
    return bytes;
}

} // namespace store
