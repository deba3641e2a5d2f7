#pragma once
// The market data records: packed little-endian byte blocks copied whole (memcpy) between the
// wire, the store and the database, so their layout is fixed here field by field. Plain values:
// any thread, no locking of their own.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

static_assert(std::endian::native == std::endian::little, "records are read in place as little-endian");

// Market bytes. The store keeps tables for markets 0 to kMarketCount - 1.
constexpr std::uint8_t kMarketShanghai = 0;
constexpr std::uint8_t kMarketShenzhen = 1;
constexpr int kMarketCount = 5;
constexpr std::uint8_t kAllMarkets = 255;
// Shanghai codes start here; the abnormal-movement handler picks the market table by it.
constexpr std::int32_t kFirstShanghaiCode = 600000;

// Category bits of SecurityBase::kindBits.
constexpr std::uint8_t kKindIndex = 0x01;
constexpr std::uint8_t kKindAShare = 0x02;
constexpr std::uint8_t kKindBShare = 0x04;
constexpr std::uint8_t kKindGrowthBoard = 0x40;
constexpr std::uint8_t kKindSmallMediumBoard = 0x80;

// Bits of SecurityRecord::validFlags.
constexpr std::int32_t kValidQuote = 0x1;
constexpr std::int32_t kValidFinance = 0x2;

#pragma pack(push, 1)

struct SecurityId
{
    std::uint8_t market;
    std::int32_t code;
};

// One entry of request lists and of the watchlist.
struct WatchItem
{
    std::uint8_t market;
    std::int32_t code;
};

// One entry of the security list.
struct SecurityBase
{
    std::int32_t code;
    std::uint8_t kindBits;
    std::uint8_t statusFlag; // non-zero: change and change percent are not derived
    char pinyin[5];
    char name[9]; // GBK; byte 8 is forced to 0 on receipt
};

struct QuoteBlock
{
    std::uint8_t market;
    std::int32_t code;
    float prevClose;
    float open;
    float high;
    float low;
    float bid;
    float ask;
    float last;
    std::int32_t curVolume;
    float amount;
    std::int32_t volume;
    std::int32_t outerVolume;
    std::int32_t innerVolume;
    float netInflow;
    std::int32_t bigOrderVolume;
    std::int32_t orderDiff;
    float orderRatio;
    float volumeRatio;
};

struct FinanceBlock
{
    std::uint8_t market;
    std::int32_t code;
    std::uint8_t finance5[4];
    std::int32_t shareholders;
    float totalShares;
    std::uint8_t finance17[4];
    float floatShares;
    float totalAssets;
    float totalLiabilities;
    float netAssets;
    float netProfit;
    float ttmNetProfit;
};

// One security in the store, assembled from the security list, quote and finance messages;
// each message overwrites only its own block.
struct SecurityRecord
{
    SecurityBase base;
    std::uint8_t market;
    std::uint8_t zero[9];
    QuoteBlock quote;
    FinanceBlock finance;
    std::int32_t validFlags;
    float changePercent;
    float change;
    float averagePrice;
    float moneyRatio;
    float bigOrderRatio;
};
// Base, market and zero bytes: what ranking entries and the keyboard wizard copy.
constexpr std::size_t kIdentityPrefixSize = 30;

struct TickRecord
{
    std::int32_t time; // HHMMSS
    char side;         // 'B', 'S' or '-'
    float price;
    float amount;
    std::int32_t volume;
};

// Also the KLineData blob of the history database.
struct DailyKLine
{
    std::int32_t date;
    std::uint8_t kline4[4];
    float open;
    float high;
    float low;
    float close;
    float turnover;
    std::uint8_t kline28[4];
    std::int32_t volume;
    float amount;
};

struct IntradayKLine
{
    std::int32_t date;
    std::int16_t time; // HHMM
    std::uint8_t ikline6[4];
    float open;
    float high;
    float low;
    float close;
    std::int32_t volume;
    float amount;
};

// A bar of the K-line chart: a daily record as is, or an intraday record widened.
struct ChartBar
{
    DailyKLine kline;
    std::int32_t intraday; // 0 daily, 1 intraday
    std::int16_t time;     // HHMM of an intraday bar, 0 for daily bars
};

struct OrderLevel
{
    std::int32_t volume;
    float price;
};

struct SnapshotRecord
{
    float prevClose;
    float last;
    float change;
    float changePercent;
    std::uint8_t snap16[12];
    float open;
    float high;
    float low;
    float turnover;
    std::uint8_t snap44[8];
    std::int32_t orderDiff;
    float orderRatio;
    float volumeRatio;
    std::int32_t volume;
    float amount;
    std::int32_t outerVolume; // indexes: total bid volume
    std::int32_t innerVolume; // indexes: total ask volume
    OrderLevel bids[5];       // best first
    OrderLevel asks[5];
};

// A snapshot as a view keeps it.
struct DetailQuote
{
    SnapshotRecord snapshot;
    std::int32_t tradingDate;
    float averagePrice; // the day's average price a share: amount / volume / 100
    std::int32_t lastTickVolume;
};

struct ExRightsRecord
{
    std::uint8_t exr0[8];
    std::int32_t date;
    std::uint8_t exr12[4];
    char kind; // 'I': ignored by adjustment
    float bonusShares;
    float transferShares;
    float dividend;
    float rightsShares;
    float rightsPrice;
    std::uint8_t exr37[20];
};

struct FlowPair
{
    std::uint32_t volume;
    float amount;
};

struct MoneyFlowRecord
{
    std::uint8_t flow0[4];
    std::uint32_t cumVolume;
    float cumAmount;
    std::uint8_t flow12[4];
    float buyAmount;
    std::uint8_t flow20[4];
    float sellAmount;
    FlowPair buyBySize[4]; // small, medium, large, extra large
    FlowPair sellBySize[4];
    std::uint8_t flow92[80];
};

// Also the blob of the abnormal-movement history tables.
struct AbnormalEvent
{
    std::int32_t code;
    std::int32_t time; // HHMMSS
    std::uint8_t kind;
    float value9;
    float turnover;
    float percent;
    float amount;
};

struct RankWireEntry
{
    std::uint8_t market;
    std::int32_t code;
    std::uint8_t figures[12];
};

struct RankEntry
{
    std::uint8_t identity[kIdentityPrefixSize]; // copied from the SecurityRecord when resolved
    RankWireEntry wire;
    std::int32_t resolved;
};

struct BoardRecord
{
    std::int16_t sectorId;
    char name[18]; // GBK
};

struct BoardMember
{
    std::int16_t sectorId;
    std::uint8_t market;
    std::int32_t code;
};

struct MarketSummaryBlock
{
    std::uint8_t summary0[4];
    std::int16_t marketState; // 0, 3 and 6: not trading
    std::int16_t advancing;
    std::int16_t declining;
    std::uint8_t summary10[2];
    float prevClose;
    float last;
    float figure20; // in 亿; the Shenzhen value is divided by 100 on receipt
    float figure24; // in 亿
};

struct MarketSummary
{
    MarketSummaryBlock markets[2]; // indexed by market: Shanghai, Shenzhen
};

#pragma pack(pop)

inline bool operator==(const SecurityId& a, const SecurityId& b)
{
    return a.market == b.market && a.code == b.code;
}
inline bool operator<(const SecurityId& a, const SecurityId& b)
{
    return a.market != b.market ? a.market < b.market : a.code < b.code;
}
inline bool operator==(const WatchItem& a, const WatchItem& b)
{
    return a.market == b.market && a.code == b.code;
}

// Derives change, change percent, average price, money ratio and big-order ratio from the
// record's quote block, in single precision. A figure whose inputs do not allow it (no previous
// close or a status flag, no volume, no amount) keeps its value.
void DeriveQuoteFigures(SecurityRecord& record);

// A new record for a security list entry: zeroed, the entry at its start with the name's last
// byte forced to 0, and the market set.
SecurityRecord NewSecurityRecord(const SecurityBase& base, std::uint8_t market);

// Stores a quote block (marking it valid) and derives the figures.
void ApplyQuoteBlock(SecurityRecord& record, const QuoteBlock& quote);
// Stores a finance block, marking it valid.
void ApplyFinanceBlock(SecurityRecord& record, const FinanceBlock& finance);

ChartBar ChartBarFromDaily(const DailyKLine& kline);
ChartBar ChartBarFromIntraday(const IntradayKLine& kline);

// Layouts. Every field's offset is fixed by the peers and the database blobs.

#define PROTOCOL_RECORD(T, size)                                                                             \
    static_assert(sizeof(T) == (size));                                                                      \
    static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>)

PROTOCOL_RECORD(SecurityId, 5);
static_assert(offsetof(SecurityId, market) == 0);
static_assert(offsetof(SecurityId, code) == 1);

PROTOCOL_RECORD(WatchItem, 5);
static_assert(offsetof(WatchItem, market) == 0);
static_assert(offsetof(WatchItem, code) == 1);

PROTOCOL_RECORD(SecurityBase, 20);
static_assert(offsetof(SecurityBase, code) == 0);
static_assert(offsetof(SecurityBase, kindBits) == 4);
static_assert(offsetof(SecurityBase, statusFlag) == 5);
static_assert(offsetof(SecurityBase, pinyin) == 6);
static_assert(offsetof(SecurityBase, name) == 11);

PROTOCOL_RECORD(QuoteBlock, 73);
static_assert(offsetof(QuoteBlock, market) == 0);
static_assert(offsetof(QuoteBlock, code) == 1);
static_assert(offsetof(QuoteBlock, prevClose) == 5);
static_assert(offsetof(QuoteBlock, open) == 9);
static_assert(offsetof(QuoteBlock, high) == 13);
static_assert(offsetof(QuoteBlock, low) == 17);
static_assert(offsetof(QuoteBlock, bid) == 21);
static_assert(offsetof(QuoteBlock, ask) == 25);
static_assert(offsetof(QuoteBlock, last) == 29);
static_assert(offsetof(QuoteBlock, curVolume) == 33);
static_assert(offsetof(QuoteBlock, amount) == 37);
static_assert(offsetof(QuoteBlock, volume) == 41);
static_assert(offsetof(QuoteBlock, outerVolume) == 45);
static_assert(offsetof(QuoteBlock, innerVolume) == 49);
static_assert(offsetof(QuoteBlock, netInflow) == 53);
static_assert(offsetof(QuoteBlock, bigOrderVolume) == 57);
static_assert(offsetof(QuoteBlock, orderDiff) == 61);
static_assert(offsetof(QuoteBlock, orderRatio) == 65);
static_assert(offsetof(QuoteBlock, volumeRatio) == 69);

PROTOCOL_RECORD(FinanceBlock, 45);
static_assert(offsetof(FinanceBlock, market) == 0);
static_assert(offsetof(FinanceBlock, code) == 1);
static_assert(offsetof(FinanceBlock, finance5) == 5);
static_assert(offsetof(FinanceBlock, shareholders) == 9);
static_assert(offsetof(FinanceBlock, totalShares) == 13);
static_assert(offsetof(FinanceBlock, finance17) == 17);
static_assert(offsetof(FinanceBlock, floatShares) == 21);
static_assert(offsetof(FinanceBlock, totalAssets) == 25);
static_assert(offsetof(FinanceBlock, totalLiabilities) == 29);
static_assert(offsetof(FinanceBlock, netAssets) == 33);
static_assert(offsetof(FinanceBlock, netProfit) == 37);
static_assert(offsetof(FinanceBlock, ttmNetProfit) == 41);

PROTOCOL_RECORD(SecurityRecord, 172);
static_assert(offsetof(SecurityRecord, base) == 0);
static_assert(offsetof(SecurityRecord, market) == 20);
static_assert(offsetof(SecurityRecord, zero) == 21);
static_assert(offsetof(SecurityRecord, quote) == 30);
static_assert(offsetof(SecurityRecord, finance) == 103);
static_assert(offsetof(SecurityRecord, validFlags) == 148);
static_assert(offsetof(SecurityRecord, changePercent) == 152);
static_assert(offsetof(SecurityRecord, change) == 156);
static_assert(offsetof(SecurityRecord, averagePrice) == 160);
static_assert(offsetof(SecurityRecord, moneyRatio) == 164);
static_assert(offsetof(SecurityRecord, bigOrderRatio) == 168);
static_assert(offsetof(SecurityRecord, quote) == kIdentityPrefixSize);

PROTOCOL_RECORD(TickRecord, 17);
static_assert(offsetof(TickRecord, time) == 0);
static_assert(offsetof(TickRecord, side) == 4);
static_assert(offsetof(TickRecord, price) == 5);
static_assert(offsetof(TickRecord, amount) == 9);
static_assert(offsetof(TickRecord, volume) == 13);

PROTOCOL_RECORD(DailyKLine, 40);
static_assert(offsetof(DailyKLine, date) == 0);
static_assert(offsetof(DailyKLine, kline4) == 4);
static_assert(offsetof(DailyKLine, open) == 8);
static_assert(offsetof(DailyKLine, high) == 12);
static_assert(offsetof(DailyKLine, low) == 16);
static_assert(offsetof(DailyKLine, close) == 20);
static_assert(offsetof(DailyKLine, turnover) == 24);
static_assert(offsetof(DailyKLine, kline28) == 28);
static_assert(offsetof(DailyKLine, volume) == 32);
static_assert(offsetof(DailyKLine, amount) == 36);

PROTOCOL_RECORD(IntradayKLine, 34);
static_assert(offsetof(IntradayKLine, date) == 0);
static_assert(offsetof(IntradayKLine, time) == 4);
static_assert(offsetof(IntradayKLine, ikline6) == 6);
static_assert(offsetof(IntradayKLine, open) == 10);
static_assert(offsetof(IntradayKLine, high) == 14);
static_assert(offsetof(IntradayKLine, low) == 18);
static_assert(offsetof(IntradayKLine, close) == 22);
static_assert(offsetof(IntradayKLine, volume) == 26);
static_assert(offsetof(IntradayKLine, amount) == 30);

PROTOCOL_RECORD(ChartBar, 46);
static_assert(offsetof(ChartBar, kline) == 0);
static_assert(offsetof(ChartBar, intraday) == 40);
static_assert(offsetof(ChartBar, time) == 44);

PROTOCOL_RECORD(OrderLevel, 8);
static_assert(offsetof(OrderLevel, volume) == 0);
static_assert(offsetof(OrderLevel, price) == 4);

PROTOCOL_RECORD(SnapshotRecord, 160);
static_assert(offsetof(SnapshotRecord, prevClose) == 0);
static_assert(offsetof(SnapshotRecord, last) == 4);
static_assert(offsetof(SnapshotRecord, change) == 8);
static_assert(offsetof(SnapshotRecord, changePercent) == 12);
static_assert(offsetof(SnapshotRecord, snap16) == 16);
static_assert(offsetof(SnapshotRecord, open) == 28);
static_assert(offsetof(SnapshotRecord, high) == 32);
static_assert(offsetof(SnapshotRecord, low) == 36);
static_assert(offsetof(SnapshotRecord, turnover) == 40);
static_assert(offsetof(SnapshotRecord, snap44) == 44);
static_assert(offsetof(SnapshotRecord, orderDiff) == 52);
static_assert(offsetof(SnapshotRecord, orderRatio) == 56);
static_assert(offsetof(SnapshotRecord, volumeRatio) == 60);
static_assert(offsetof(SnapshotRecord, volume) == 64);
static_assert(offsetof(SnapshotRecord, amount) == 68);
static_assert(offsetof(SnapshotRecord, outerVolume) == 72);
static_assert(offsetof(SnapshotRecord, innerVolume) == 76);
static_assert(offsetof(SnapshotRecord, bids) == 80);
static_assert(offsetof(SnapshotRecord, asks) == 120);

PROTOCOL_RECORD(DetailQuote, 172);
static_assert(offsetof(DetailQuote, snapshot) == 0);
static_assert(offsetof(DetailQuote, tradingDate) == 160);
static_assert(offsetof(DetailQuote, averagePrice) == 164);
static_assert(offsetof(DetailQuote, lastTickVolume) == 168);

PROTOCOL_RECORD(ExRightsRecord, 57);
static_assert(offsetof(ExRightsRecord, exr0) == 0);
static_assert(offsetof(ExRightsRecord, date) == 8);
static_assert(offsetof(ExRightsRecord, exr12) == 12);
static_assert(offsetof(ExRightsRecord, kind) == 16);
static_assert(offsetof(ExRightsRecord, bonusShares) == 17);
static_assert(offsetof(ExRightsRecord, transferShares) == 21);
static_assert(offsetof(ExRightsRecord, dividend) == 25);
static_assert(offsetof(ExRightsRecord, rightsShares) == 29);
static_assert(offsetof(ExRightsRecord, rightsPrice) == 33);
static_assert(offsetof(ExRightsRecord, exr37) == 37);

PROTOCOL_RECORD(FlowPair, 8);
static_assert(offsetof(FlowPair, volume) == 0);
static_assert(offsetof(FlowPair, amount) == 4);

PROTOCOL_RECORD(MoneyFlowRecord, 172);
static_assert(offsetof(MoneyFlowRecord, flow0) == 0);
static_assert(offsetof(MoneyFlowRecord, cumVolume) == 4);
static_assert(offsetof(MoneyFlowRecord, cumAmount) == 8);
static_assert(offsetof(MoneyFlowRecord, flow12) == 12);
static_assert(offsetof(MoneyFlowRecord, buyAmount) == 16);
static_assert(offsetof(MoneyFlowRecord, flow20) == 20);
static_assert(offsetof(MoneyFlowRecord, sellAmount) == 24);
static_assert(offsetof(MoneyFlowRecord, buyBySize) == 28);
static_assert(offsetof(MoneyFlowRecord, sellBySize) == 60);
static_assert(offsetof(MoneyFlowRecord, flow92) == 92);

PROTOCOL_RECORD(AbnormalEvent, 25);
static_assert(offsetof(AbnormalEvent, code) == 0);
static_assert(offsetof(AbnormalEvent, time) == 4);
static_assert(offsetof(AbnormalEvent, kind) == 8);
static_assert(offsetof(AbnormalEvent, value9) == 9);
static_assert(offsetof(AbnormalEvent, turnover) == 13);
static_assert(offsetof(AbnormalEvent, percent) == 17);
static_assert(offsetof(AbnormalEvent, amount) == 21);

PROTOCOL_RECORD(RankWireEntry, 17);
static_assert(offsetof(RankWireEntry, market) == 0);
static_assert(offsetof(RankWireEntry, code) == 1);
static_assert(offsetof(RankWireEntry, figures) == 5);

PROTOCOL_RECORD(RankEntry, 51);
static_assert(offsetof(RankEntry, identity) == 0);
static_assert(offsetof(RankEntry, wire) == 30);
static_assert(offsetof(RankEntry, resolved) == 47);

PROTOCOL_RECORD(BoardRecord, 20);
static_assert(offsetof(BoardRecord, sectorId) == 0);
static_assert(offsetof(BoardRecord, name) == 2);

PROTOCOL_RECORD(BoardMember, 7);
static_assert(offsetof(BoardMember, sectorId) == 0);
static_assert(offsetof(BoardMember, market) == 2);
static_assert(offsetof(BoardMember, code) == 3);

PROTOCOL_RECORD(MarketSummaryBlock, 28);
static_assert(offsetof(MarketSummaryBlock, summary0) == 0);
static_assert(offsetof(MarketSummaryBlock, marketState) == 4);
static_assert(offsetof(MarketSummaryBlock, advancing) == 6);
static_assert(offsetof(MarketSummaryBlock, declining) == 8);
static_assert(offsetof(MarketSummaryBlock, summary10) == 10);
static_assert(offsetof(MarketSummaryBlock, prevClose) == 12);
static_assert(offsetof(MarketSummaryBlock, last) == 16);
static_assert(offsetof(MarketSummaryBlock, figure20) == 20);
static_assert(offsetof(MarketSummaryBlock, figure24) == 24);

PROTOCOL_RECORD(MarketSummary, 56);
static_assert(offsetof(MarketSummary, markets) == 0);

#undef PROTOCOL_RECORD

} // namespace protocol
