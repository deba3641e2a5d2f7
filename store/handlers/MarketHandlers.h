#pragma once
// The handlers of the data answers (types 16 to 34 and 80): each checks its payload, merges it
// into the market data store under the store's locks and posts or sends the answer's window
// messages to the registered targets. Registered once with the connection's handler table; they
// run on the dispatch workers and keep no state of their own.
//
// A payload whose count promises more records than it holds, or whose market byte is outside
// 0..4, is dropped whole without reading past its end; in quote and finance answers, whose
// records each carry their own market byte, only the record with a bad one is skipped.

#include "protocol/HandlerTable.h"
#include "protocol/Targets.h"
#include "store/MarketStore.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <optional>

namespace store::handlers {

// Daily pages line up on multiples of this (a page of kDailyPageBars overlaps the next by one).
constexpr int kDailyPageStride = 200;
constexpr int kRankKeyNone = 0; // a ranking list of no known kind

// The mark of the 'C' ranking series: the category of the answer it holds, so that a reader can
// tell an answer for another category (a late one, or one never asked for) from its own.
constexpr std::int32_t RankCategoryMark(std::uint8_t market, std::uint8_t categoryBits)
{
    return std::int32_t(market) << 8 | categoryBits;
}

// wParam values of UM_DATA_CHANGED sent by these handlers. The download manager gets the answer's
// message type instead (MSG_DAILY_KLINE, MSG_ABNORMAL).
constexpr platform::WParam kDataChangedPopMsg = 0;      // login dialog: pushed messages
constexpr platform::WParam kDataChangedUpdateInfo = 0;  // update thread: file information
constexpr platform::WParam kDataChangedRanking = 1;     // main window: a ranking list arrived
constexpr platform::WParam kDataChangedSectors = 2;     // stock-list host: sectors (lParam 0) or members (1)
constexpr platform::WParam kDataChangedChart = 2;       // quotation host: K-lines or ex-rights
constexpr platform::WParam kDataChangedTradingDate = 3; // main window: the trading-date answer
constexpr platform::WParam kDataChangedWatchlistUploaded = 4;   // stock-list host: upload result
constexpr platform::WParam kDataChangedWatchlistDownloaded = 5; // stock-list host: watchlist downloaded
constexpr platform::WParam kConnStateTradingDate = 4;           // UM_CONN_STATE to the main window after 31

// The trading date carried by the answer sent with kDataChangedTradingDate (the whole type-31
// payload), or nothing when it is too short.
inline std::optional<std::int32_t> TradingDateOfAnswer(QByteArrayView answer)
{
    if (answer.size() < 5)
        return std::nullopt;
    std::int32_t date;
    std::memcpy(&date, answer.data() + 1, sizeof date);
    return date;
}

struct MarketContext
{
    store::MarketStore& store;
    const protocol::ProtocolTargets& targets;
};

// The key of a ranking list: 'C' for the top lists, the full list's key by market and category,
// else 0.
std::int32_t RankingKey(char kind, std::uint8_t market, std::uint8_t categoryBits);

// One per answer type; each takes the payload (the message without its header).
void HandleSectors(const MarketContext& c, QByteArrayView payload);           // 16
void HandleDailyKLines(const MarketContext& c, QByteArrayView payload);       // 17
void HandleIntradayKLines(const MarketContext& c, QByteArrayView payload);    // 18
void HandleSnapshot(const MarketContext& c, QByteArrayView payload);          // 19
void HandleTicks(const MarketContext& c, QByteArrayView payload);             // 20
void HandleSecurityList(const MarketContext& c, QByteArrayView payload);      // 21
void HandleQuotes(const MarketContext& c, QByteArrayView payload);            // 22
void HandleFinance(const MarketContext& c, QByteArrayView payload);           // 23
void HandleExRights(const MarketContext& c, QByteArrayView payload);          // 24
void HandleMarketSummary(const MarketContext& c, QByteArrayView payload);     // 26
void HandleRanking(const MarketContext& c, QByteArrayView payload);           // 27
void HandleMoneyFlowMinutes(const MarketContext& c, QByteArrayView payload);  // 28
void HandleMoneyFlow(const MarketContext& c, QByteArrayView payload);         // 29
void HandleAbnormal(const MarketContext& c, QByteArrayView payload);          // 30
void HandleTradingDate(const MarketContext& c, QByteArrayView payload);       // 31
void HandleWatchlistUpload(const MarketContext& c, QByteArrayView payload);   // 32
void HandleWatchlistDownload(const MarketContext& c, QByteArrayView payload); // 33
void HandlePopMsg(const MarketContext& c, QByteArrayView payload);            // 34
void HandleUpdateInfo(const MarketContext& c, QByteArrayView payload);        // 80

// Registers every handler above. The store and the targets must outlive the table.
void RegisterMarketHandlers(protocol::HandlerTable& table, store::MarketStore& store,
                            const protocol::ProtocolTargets& targets);

} // namespace store::handlers
