/*
 * Builds the fixed market that the rest of the simulator reads: indexes, stocks, their key
 * figures, and sectors with their members. build() first plans codes per board and sorts them,
 * then gives each planned entry its profile, and afterwards fills in what needs the complete list:
 * index volumes, the lookup table and the sector lists. Codes and names come from one random
 * stream in a fixed sequence, profile figures from a stream per security. The same options
 * therefore give the same market, and adding or moving a draw changes it.
 */
#include "simulator/Universe.h"

#include "platform/Gbk.h"
#include "simulator/Calendar.h"
#include "simulator/Names.h"
#include "simulator/SimRandom.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace sim {

namespace {

struct CodeRange
{
    std::int32_t first;
    std::int32_t last;
};

// Picks count codes from the ranges, spread with gaps as listed markets have them; ascending.
std::vector<std::int32_t> pickCodes(Rng& rng, std::initializer_list<CodeRange> ranges, int count)
{
    // Asking for more codes than the ranges hold yields all of them, so the result can be shorter
    // than requested.
    std::int64_t total = 0;
    for (const CodeRange& r : ranges)
        total += r.last - r.first + 1;
    count = int(std::min<std::int64_t>(count, total));
    std::vector<std::int32_t> codes;
    codes.reserve(std::size_t(count));
    // Selection sampling: each candidate is taken with the probability still needed.
    std::int64_t seen = 0;
    for (const CodeRange& r : ranges) {
        for (std::int32_t c = r.first; c <= r.last && int(codes.size()) < count; ++c, ++seen) {
            // With 10 candidates and 3 wanted, the first is taken with probability 3/10. Once as
            // many candidates remain as are needed, each is taken because uniform() stays below 1,
            // so exactly count codes come out.
            if (double(total - seen) * rng.uniform() < double(count - int(codes.size())))
                codes.push_back(c);
        }
    }
    return codes;
}

void setText(protocol::SecurityBase& base, const std::string& utf8, const std::string& initials)
{
    platform::toGbkField(base.name, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    std::memset(base.pinyin, 0, sizeof base.pinyin);
    // Copies at most one byte less than the field holds, so the zeros set before leave a
    // terminator.
    std::memcpy(base.pinyin, initials.data(), std::min(initials.size(), sizeof base.pinyin - 1));
}

double clampd(double v, double lo, double hi)
{
    return std::max(lo, std::min(hi, v));
}

enum class Category
{
    Index,
    ShanghaiA,
    ShanghaiB,
    ShenzhenA,
    SmallMedium,
    Growth,
    ShenzhenB
};

} // namespace

// Market and code share one 64-bit key: market 1 with code 1 gives 4294967297. The cast to
// unsigned stops a negative code from spreading its sign over the market bits. An unknown pair
// gives -1.
int Universe::find(std::uint8_t market, std::int32_t code) const
{
    const auto it = m_byKey.find(std::int64_t(market) << 32 | std::uint32_t(code));
    return it == m_byKey.end() ? -1 : it->second;
}

std::shared_ptr<const Universe> Universe::build(const UniverseOptions& options)
{
    std::shared_ptr<Universe> u(new Universe);
    u->m_options = options;
    const int anchor = options.anchorDay;
    // Eight years give 2922 days. At least one year is kept, which the listing dates below rely on
    // for a positive span.
    u->m_historyStart = anchor - int(std::lround(365.25 * std::max(1, options.historyYears)));
    Rng rng(options.seed, Stream::Universe, {});

    const auto shIndexes = shanghaiIndexes();
    const auto szIndexes = shenzhenIndexes();
    const int indexCount = int(shIndexes.size() + szIndexes.size());
    // The requested number includes the indexes, and at least 8 stocks are added to them. With 8,
    // each exchange gets 4, and 2 B shares each still leave 2 for the other boards.
    const int stocks = std::max(options.securities, indexCount + 8) - indexCount;
    const int shStocks = int(std::lround(stocks * 2000.0 / 4500.0));
    const int szStocks = stocks - shStocks;
    const int bEach = std::max(2, int(std::lround(stocks * 50.0 / 4476.0)));

    struct Planned
    {
        std::uint8_t market;
        std::int32_t code;
        Category category;
    };
    std::vector<Planned> planned;
    for (const IndexName& i : shIndexes)
        planned.push_back({0, i.code, Category::Index});
    for (std::int32_t c :
         pickCodes(rng, {{600000, 601999}, {603000, 603999}, {605000, 605999}}, shStocks - bEach))
        planned.push_back({0, c, Category::ShanghaiA});
    for (std::int32_t c : pickCodes(rng, {{900901, 900999}}, bEach))
        planned.push_back({0, c, Category::ShanghaiB});
    const int szMain = int(std::lround((szStocks - bEach) * 0.36));
    const int szSme = int(std::lround((szStocks - bEach) * 0.33));
    // Takes the remainder, so rounding loses no stock: 2437 split this way gives 877, 804 and 756.
    const int szGrowth = szStocks - bEach - szMain - szSme;
    for (std::int32_t c : pickCodes(rng, {{1, 1999}}, szMain))
        planned.push_back({1, c, Category::ShenzhenA});
    for (std::int32_t c : pickCodes(rng, {{2001, 2999}}, szSme))
        planned.push_back({1, c, Category::SmallMedium});
    for (std::int32_t c : pickCodes(rng, {{200011, 200999}}, bEach))
        planned.push_back({1, c, Category::ShenzhenB});
    for (std::int32_t c : pickCodes(rng, {{300001, 301999}}, szGrowth))
        planned.push_back({1, c, Category::Growth});
    for (const IndexName& i : szIndexes)
        planned.push_back({1, i.code, Category::Index});
    // This order becomes the order of m_securities, and it is also what puts the members of a
    // sector in code order.
    std::sort(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) {
        return a.market != b.market ? a.market < b.market : a.code < b.code;
    });

    // Names: every prefix-suffix pair once, in an order of the seed.
    const auto prefixes = namePrefixes();
    const auto suffixes = nameSuffixes();
    std::vector<std::uint32_t> pairs(prefixes.size() * suffixes.size());
    for (std::uint32_t i = 0; i < pairs.size(); ++i)
        pairs[i] = i;
    // A Fisher-Yates shuffle: below(i) can also return i - 1, so an element may stay where it is.
    for (std::size_t i = pairs.size(); i > 1; --i)
        std::swap(pairs[i - 1], pairs[rng.below(std::uint32_t(i))]);
    std::size_t nextPair = 0;
    std::set<std::string> usedNames;

    const int industries = int(industryNames().size());
    const int concepts = int(conceptNames().size());
    const int regions = int(regionNames().size());
    // One flat list: industries, then concepts, then regions. The sectors are created in the same
    // order further down, because members are matched to them by position.
    std::vector<std::vector<std::pair<std::uint8_t, std::int32_t>>> boardMembers(
        std::size_t(industries + concepts + regions));
    auto addMember = [&](std::size_t board, const Planned& p) {
        boardMembers[board].push_back({p.market, p.code});
    };

    std::int64_t marketVolume[2] = {0, 0};
    for (const Planned& p : planned) {
        SecurityProfile s;
        s.market = p.market;
        s.base.code = p.code;
        s.index = p.category == Category::Index;
        // The stream is keyed by market and code, so the number of draws one security makes does
        // not shift the figures of another.
        Rng prng(options.seed, Stream::Profile, {p.market, std::uint64_t(p.code)});
        switch (p.category) {
        case Category::Index:
            s.base.kindBits = protocol::kKindIndex;
            break;
        case Category::ShanghaiA:
        case Category::ShenzhenA:
            s.base.kindBits = protocol::kKindAShare;
            break;
        case Category::ShanghaiB:
        case Category::ShenzhenB:
            s.base.kindBits = protocol::kKindBShare;
            break;
        case Category::SmallMedium:
            s.base.kindBits = protocol::kKindSmallMediumBoard | protocol::kKindAShare;
            break;
        case Category::Growth:
            s.base.kindBits = protocol::kKindGrowthBoard | protocol::kKindAShare;
            break;
        }
        if (s.index) {
            const auto table = p.market == 0 ? shIndexes : szIndexes;
            for (const IndexName& i : table) {
                if (i.code == p.code)
                    setText(s.base, i.text, i.initials);
            }
            s.beta = 1.0;
            s.vol = 0.0015;
            // Some indexes have a fixed level, the others draw one from a range. Only indexes get
            // here, so a stock with code 1 does not receive 3200. A level of 3200 is kept as
            // 320000 hundredths.
            const double level = p.code == 1        ? 3200
                                 : p.code == 399001 ? 10800
                                 : p.code == 399006 ? 2200
                                 : p.code == 3 || p.code == 399003 || p.code == 399108
                                     ? prng.uniform(250, 1200)
                                 : p.code == 12 || p.code == 13 ? prng.uniform(150, 260)
                                                                : prng.uniform(1500, 9000);
            s.anchorCents = std::int32_t(std::lround(level * 100));
            s.listDay = u->m_historyStart;
            u->m_securities.push_back(s);
            // Indexes skip names, sectors and finance figures, and do not add to the market volume
            // that theirs is later taken from.
            continue;
        }
        const bool bShare = p.category == Category::ShanghaiB || p.category == Category::ShenzhenB;
        // Name, with the industry its suffix names and the region its prefix names.
        for (;;) {
            // One number encodes both words: with 10 suffixes, pair 37 is prefix 3 and suffix 7.
            const std::uint32_t pair = pairs[nextPair++ % pairs.size()];
            const NameWord& pre = prefixes[pair / suffixes.size()];
            const NameWord& suf = suffixes[pair % suffixes.size()];
            std::string text = std::string(pre.text) + suf.text;
            std::string initials = std::string(pre.initials) + suf.initials;
            if (bShare) {
                // Three bytes are one Chinese character in UTF-8. Suffixes that begin with the
                // same character then give equal names, which the test below catches.
                text = std::string(pre.text) + std::string(suf.text, 3) + "B";
                initials = std::string(pre.initials) + suf.initials[0] + "B";
            }
            // A name in use moves on to the next pair. After two rounds through the pairs a
            // duplicate is accepted, or the loop would not end once the names run out.
            if (!usedNames.insert(text).second && nextPair < pairs.size() * 2)
                continue;
            setText(s.base, text, initials);
            s.industry = suf.group;
            // A negative group means that the prefix names no region, so one is drawn.
            const int region = pre.group >= 0 ? pre.group : int(prng.below(std::uint32_t(regions)));
            addMember(std::size_t(industries + concepts + region), p);
            break;
        }
        addMember(std::size_t(s.industry), p);
        // Draws 0 to 3 concepts. The set drops repeats, so a stock may end up with fewer but does
        // not join the same one twice.
        const int conceptCount = int(prng.below(4));
        std::set<int> chosen;
        for (int i = 0; i < conceptCount; ++i)
            chosen.insert(int(prng.below(std::uint32_t(concepts))));
        for (int c : chosen)
            addMember(std::size_t(industries + c), p);

        const bool growth = p.category == Category::Growth || p.category == Category::SmallMedium;
        s.suspended = prng.chance(0.006);
        s.base.statusFlag = s.suspended ? 1 : 0;
        s.beta = bShare ? prng.uniform(0.4, 0.9) : prng.uniform(0.6, 1.4);
        s.vol = prng.uniform(0.011, 0.024) + (growth ? 0.006 : 0.0);
        const bool bank = s.industry == 0;
        // A log-normal price: the plain case has a median of 11, and one standard deviation up
        // gives about 21. B shares divide by 8 before clamping, so 11 becomes 1.375.
        double price = std::exp(std::log(bank ? 6.0 : growth ? 18.0 : 11.0) + 0.65 * prng.normal());
        price = bShare ? clampd(price / 8.0, 0.3, 6.0) : clampd(price, 2.2, 260.0);
        s.anchorCents = std::max<std::int32_t>(30, std::int32_t(std::lround(price * 100)));
        double shares = std::exp(std::log(bank ? 2e10 : growth ? 3e8 : 8e8) + 0.8 * prng.normal());
        // Share counts are rounded to multiples of 10000.
        s.totalShares = std::round(clampd(shares, 3e7, 3e11) / 1e4) * 1e4;
        s.floatShares = std::round(s.totalShares * prng.uniform(0.35, 1.0) / 1e4) * 1e4;
        const double turnover = prng.uniform(0.004, 0.03) * (growth ? 1.6 : 1.0);
        // Volume is in lots of 100 shares: a float of 500 million at 1% turnover gives 50000 lots,
        // and an average trade of 50000 / 1500 = 33 lots.
        s.baseVolume = std::max<std::int64_t>(200, std::int64_t(s.floatShares * turnover / 100.0));
        s.avgTradeLots = std::int32_t(std::clamp<std::int64_t>(s.baseVolume / 1500, 2, 6000));
        marketVolume[p.market] += s.baseVolume;
        // Listing: most before the history starts, the boards' younger members later.
        const double young = p.category == Category::Growth        ? 0.7
                             : p.category == Category::SmallMedium ? 0.4
                                                                   : 0.12;
        // A young stock lists at least 60 days before the anchor day, so it has some history. The
        // others get the first day of the history, which means they trade through all of it.
        s.listDay = prng.chance(young)
                        ? u->m_historyStart + int(prng.uniform(0.0, 1.0) * (anchor - 60 - u->m_historyStart))
                        : u->m_historyStart;
        // Finance figures in 万股 and 万元.
        const double cap = price * s.totalShares / 1e4;
        s.shareholders = std::int32_t(std::lround(clampd(s.totalShares / prng.uniform(3e3, 6e4), 3e3, 9e5)));
        s.totalAssets = float(cap * prng.uniform(0.4, bank ? 12.0 : 2.5));
        s.totalLiabilities =
            float(s.totalAssets * (bank ? prng.uniform(0.9, 0.94) : prng.uniform(0.15, 0.8)));
        s.netAssets = s.totalAssets - s.totalLiabilities;
        s.netProfit = float(s.netAssets * prng.uniform(-0.06, 0.22));
        s.ttmNetProfit = float(s.netProfit * prng.uniform(0.8, 1.3));
        u->m_securities.push_back(s);
    }

    // Index volumes follow their market's.
    for (SecurityProfile& s : u->m_securities) {
        if (!s.index)
            continue;
        // The extra 7 gives a stream apart from the one that drew the level, so this figure does
        // not repeat those draws.
        Rng prng(options.seed, Stream::Profile, {s.market, std::uint64_t(s.code()), 7});
        const double share =
            (s.code() == 1 || s.code() == 399106 || s.code() == 399001) ? 1.0 : prng.uniform(0.1, 0.9);
        // Needs the finished sum of the market's stocks, hence a second pass. The minimum keeps
        // the volume above zero.
        s.baseVolume = std::max<std::int64_t>(1000, std::int64_t(double(marketVolume[s.market]) * share));
        s.avgTradeLots = std::int32_t(std::clamp<std::int64_t>(s.baseVolume / 2400, 2, 2000000000));
    }

    // The table stores positions, so m_securities must not be reordered or added to from here on.
    // The main indexes are looked up through it and have to come after.
    for (int i = 0; i < u->size(); ++i) {
        const SecurityProfile& s = u->m_securities[std::size_t(i)];
        u->m_byKey.emplace(std::int64_t(s.market) << 32 | std::uint32_t(s.code()), i);
    }
    u->m_mainIndex[0] = u->find(0, 1);
    u->m_mainIndex[1] = u->find(1, 399001);

    // Sectors and memberships, in sector order; members of a sector in code order.
    auto addSector = [&](std::int16_t id, const char* name) {
        protocol::BoardRecord b{};
        b.sectorId = id;
        platform::toGbkField(b.name, QString::fromUtf8(name));
        u->m_boards.push_back(b);
    };
    for (int i = 0; i < industries; ++i)
        addSector(std::int16_t(kIndustryBase + i), industryNames()[std::size_t(i)]);
    for (int i = 0; i < concepts; ++i)
        addSector(std::int16_t(kConceptBase + i), conceptNames()[std::size_t(i)]);
    for (int i = 0; i < regions; ++i)
        addSector(std::int16_t(kRegionBase + i), regionNames()[std::size_t(i)]);
    for (std::size_t b = 0; b < boardMembers.size(); ++b) {
        // Works because sectors were added in the order of the member lists, so b means the same
        // sector in both.
        const std::int16_t id = u->m_boards[b].sectorId;
        for (const auto& [market, code] : boardMembers[b])
            u->m_members.push_back(protocol::BoardMember{id, market, code});
    }
    return u;
}

} // namespace sim
