#pragma once
// The securities of the simulated market and their sectors, built once from the seed: codes in
// the real ranges with their category bits, GBK names with matching pinyin initials, the
// figures that drive each security's prices and volumes, its finance block, and the industry,
// concept and region sectors with their members. Immutable after build: any thread.

#include "protocol/Records.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sim {

struct SecurityProfile
{
    protocol::SecurityBase base{}; // code, kind bits, status flag, pinyin and GBK name
    std::uint8_t market = 0;
    bool index = false;
    bool suspended = false;
    int industry = -1;               // index of the industry sector, -1 for indexes
    double beta = 1.0;               // sensitivity to the market's moves
    double vol = 0.02;               // daily volatility of its own moves
    std::int32_t anchorCents = 1000; // close on the anchor day
    double totalShares = 0;          // shares
    double floatShares = 0;
    std::int64_t baseVolume = 0; // lots on an ordinary day
    std::int32_t avgTradeLots = 10;
    int listDay = 0; // first trading day (days since 1970)
    std::int32_t shareholders = 0;
    float totalAssets = 0, totalLiabilities = 0, netAssets = 0, netProfit = 0, ttmNetProfit = 0; // 万元

    std::int32_t code() const { return base.code; }
};

struct UniverseOptions
{
    std::uint64_t seed = 1;
    int securities = 4500; // both markets together, indexes included
    int historyYears = 8;
    int anchorDay = 0; // the trading day whose closes the profiles give
};

class Universe
{
public:
    static std::shared_ptr<const Universe> build(const UniverseOptions& options);

    const UniverseOptions& options() const { return m_options; }
    std::uint64_t seed() const { return m_options.seed; }
    int anchorDay() const { return m_options.anchorDay; }
    int historyStartDay() const { return m_historyStart; }

    // Market 0 first, then market 1; each in ascending code order.
    const std::vector<SecurityProfile>& securities() const { return m_securities; }
    const SecurityProfile& at(int index) const { return m_securities[std::size_t(index)]; }
    int size() const { return int(m_securities.size()); }
    // Index in securities(), or -1.
    int find(std::uint8_t market, std::int32_t code) const;
    // The index shown in each market's summary (上证指数, 深证成指).
    int mainIndex(std::uint8_t market) const { return m_mainIndex[market & 1]; }

    const std::vector<protocol::BoardRecord>& boards() const { return m_boards; }
    const std::vector<protocol::BoardMember>& members() const { return m_members; }

    static constexpr std::int16_t kIndustryBase = 1000;
    static constexpr std::int16_t kConceptBase = 2000;
    static constexpr std::int16_t kRegionBase = 3000;

private:
    Universe() = default;

    UniverseOptions m_options;
    int m_historyStart = 0;
    std::vector<SecurityProfile> m_securities;
    std::unordered_map<std::int64_t, int> m_byKey;
    int m_mainIndex[2] = {-1, -1};
    std::vector<protocol::BoardRecord> m_boards;
    std::vector<protocol::BoardMember> m_members;
};

} // namespace sim
