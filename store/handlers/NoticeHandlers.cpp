// Abnormal events (30), rankings (27), trading date (31), watchlist (32, 33), pushed messages
// (34) and update file information (80).

#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/handlers/MarketHandlers.h"
#include "store/handlers/PayloadReader.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace store::handlers {

using namespace protocol;

// The top list has one key whatever the market and category. A full list needs both to match a
// table row: Shanghai with A shares gives 61, while Shanghai with the growth board has no row and
// gives kRankKeyNone.
std::int32_t RankingKey(char kind, std::uint8_t market, std::uint8_t categoryBits)
{
    if (kind == kRankingTop)
        return store::kRankTopKey;
    if (kind != kRankingFull)
        return kRankKeyNone;
    struct Entry
    {
        std::uint8_t market, bits;
        std::int32_t key;
    };
    static constexpr std::array<Entry, 6> kKeys{{
        {kMarketShanghai, kKindAShare, 61},
        {kMarketShanghai, kKindBShare, 62},
        {kMarketShenzhen, kKindAShare, 63},
        {kMarketShenzhen, kKindBShare, 64},
        {kMarketShenzhen, kKindGrowthBoard, 68},
        {kMarketShenzhen, kKindSmallMediumBoard, 69},
    }};
    // The category byte is compared whole, not masked, so an extra bit is enough to miss a row. A
    // new full list needs its own row here, or its answers fall under kRankKeyNone.
    for (const Entry& e : kKeys)
        if (e.market == market && e.bits == categoryBits)
            return e.key;
    return kRankKeyNone;
}

void HandleAbnormal(const MarketContext& c, QByteArrayView payload)
{
    const auto date = ReadAt<std::int32_t>(payload, 0);
    const auto n = ReadAt<std::int16_t>(payload, 4);
    // A count of 0 passes this check on purpose: the download below must hear of an empty day.
    // Only a missing header, a negative count or too few records drop the answer.
    if (!date || !n || *n < 0 || !HoldsRecords(payload, 8, *n, sizeof(AbnormalEvent)))
        return;
    if (*date != c.store.area().tradingDate()) {
        // History days belong to the download, not to memory; an empty answer tells it the day
        // has no events, instead of leaving it to time out.
        c.targets.post(ProtocolTargets::DownloadManager, UM_DATA_CHANGED, MSG_ABNORMAL, 0,
                       platform::makePayload(payload.toByteArray()));
        return;
    }
    // An empty answer for the current trading date has nothing to merge, and nobody is told.
    if (*n < 1)
        return;
    for (int i = 0; i < *n; ++i) {
        AbnormalEvent event;
        std::memcpy(&event, BytesAt(payload, 8 + std::size_t(i) * sizeof event), sizeof event);
        // Events of one answer can belong to different securities, so the series is looked up and
        // locked for each event, with one lock held at a time.
        store::AbnormalSeries& series = c.store.Abnormal(event.code);
        std::lock_guard lock(series);
        // Fetched again for each event, so repeats within the same answer are caught too: kinds 3,
        // 5, 3 for one code append two events.
        const auto items = series.Items();
        // One event of each kind per security and day: the first received.
        if (std::none_of(items.begin(), items.end(),
                         [&](const AbnormalEvent& e) { return e.kind == event.kind; }))
            series.Append(event);
    }
}

void HandleRanking(const MarketContext& c, QByteArrayView payload)
{
    // Tells FillRange where the received part sits inside a RankEntry. The identity and resolved
    // fields lie outside it and are filled from the security list, in the top branch only.
    constexpr std::int32_t kWireOffset = offsetof(RankEntry, wire);
    const auto kind = ReadAt<char>(payload, 0);
    const auto market = ReadAt<std::uint8_t>(payload, 1);
    const auto bits = ReadAt<std::uint8_t>(payload, 2);
    const auto n = ReadAt<std::int16_t>(payload, 4);
    const auto start = ReadAt<std::int16_t>(payload, 6);
    if (!kind || !market || !bits || !n || !start || *n <= 0 ||
        !HoldsRecords(payload, 8, *n, sizeof(RankWireEntry)))
        return;

    // A top answer replaces the list: it is cleared, filled from 0 whatever start says, and marked
    // with its category. All of this happens under one lock, so a reader holding the lock never
    // finds new entries with the old mark.
    if (*kind == kRankingTop) {
        store::RankSeries& ranking = c.store.Ranking(store::kRankTopKey);
        std::lock_guard rankLock(ranking); // before any security series, always
        ranking.Clear();
        ranking.FillRange(BytesAt(payload, 8), 0, *n - 1, kWireOffset, sizeof(RankWireEntry), 0,
                          sizeof(RankWireEntry));
        ranking.setMark(RankCategoryMark(*market, *bits));
        const std::span<RankEntry> entries = ranking.MutableItems().first(std::size_t(ranking.Count()));
        // Going market by market takes each securities lock once at most, and never two together.
        // The any_of test avoids locking a market that no entry names. An entry with a market byte
        // outside the range matches no pass and gets no identity.
        for (std::uint8_t m = 0; m < kMarketCount; ++m) {
            const bool any = std::any_of(entries.begin(), entries.end(),
                                         [m](const RankEntry& e) { return e.wire.market == m; });
            if (!any)
                continue;
            store::SecuritySeries& securities = c.store.Securities(m);
            std::lock_guard securityLock(securities);
            for (RankEntry& entry : entries) {
                if (entry.wire.market != m)
                    continue;
                if (const SecurityRecord* record = securities.Find(entry.wire.code)) {
                    // Copies the leading bytes of the security record, so the layout of
                    // SecurityRecord's start and kIdentityPrefixSize must change together. An
                    // entry whose code is not found stays as it was filled.
                    std::memcpy(entry.identity, record, kIdentityPrefixSize);
                    entry.resolved = 1;
                }
            }
        }
    } else {
        // Full lists come in pages and are merged without clearing: start 80 with n = 20 covers
        // positions 80 to 99. An unknown kind or category is not dropped but goes to the series of
        // key kRankKeyNone.
        store::RankSeries& ranking = c.store.Ranking(RankingKey(*kind, *market, *bits));
        std::lock_guard lock(ranking);
        ranking.FillRange(BytesAt(payload, 8), *start, *start + *n - 1, kWireOffset, sizeof(RankWireEntry), 0,
                          sizeof(RankWireEntry));
    }
    // Sent after the locks are released. The message is the same for top and full lists, so the
    // receiver has to look at the series it shows to learn whether that one changed.
    c.targets.post(ProtocolTargets::MainWindow, UM_DATA_CHANGED, kDataChangedRanking, 0);
}

void HandleTradingDate(const MarketContext& c, QByteArrayView payload)
{
    if (!TradingDateOfAnswer(payload))
        return;
    // The order matters: send is synchronous, so the main window has handled the date before the
    // next call reports the connection state.
    c.targets.send(ProtocolTargets::MainWindow, UM_DATA_CHANGED, kDataChangedTradingDate, 0,
                   platform::makePayload(payload.toByteArray()));
    c.targets.send(ProtocolTargets::MainWindow, UM_CONN_STATE, kConnStateTradingDate, 1);
}

void HandleWatchlistUpload(const MarketContext& c, QByteArrayView payload)
{
    // Whatever the result is, it is handed on for the host to judge. Only a payload too short to
    // hold it, under three bytes, is dropped.
    const auto result = ReadAt<std::int16_t>(payload, 1);
    if (!result)
        return;
    c.targets.post(ProtocolTargets::StockListHost, UM_DATA_CHANGED, kDataChangedWatchlistUploaded,
                   platform::LParam(*result));
}

void HandleWatchlistDownload(const MarketContext& c, QByteArrayView payload)
{
    const auto n = ReadAt<std::int16_t>(payload, 1);
    // A count of 0 is dropped as well, so an empty answer leaves the current watchlist in place.
    if (!n || *n <= 0 || !HoldsRecords(payload, 3, *n, sizeof(WatchItem)))
        return;
    c.store.area().WithWatchlist([&](std::vector<WatchItem>& list) {
        // The downloaded list replaces the old one, with no merging. The resize must come first,
        // as the copy writes straight into the vector's elements.
        list.resize(std::size_t(*n));
        std::memcpy(list.data(), BytesAt(payload, 3), std::size_t(*n) * sizeof(WatchItem));
    });
    c.targets.post(ProtocolTargets::StockListHost, UM_DATA_CHANGED, kDataChangedWatchlistDownloaded, 0);
}

void HandlePopMsg(const MarketContext& c, QByteArrayView payload)
{
    const auto n = ReadAt<std::int16_t>(payload, 0);
    if (!n || *n < 1)
        return;
    // Synchronous: the login dialog stores and shows the messages before the worker goes on.
    c.targets.send(ProtocolTargets::LoginDialog, UM_DATA_CHANGED, kDataChangedPopMsg, 0,
                   platform::makePayload(payload.toByteArray()));
}

void HandleUpdateInfo(const MarketContext& c, QByteArrayView payload)
{
    // This field serves as a flag: 0 means there is nothing to pass on, and the update thread is
    // not told. Reading it needs a payload of at least 76 bytes, 72 + 4.
    const auto describes = ReadAt<std::int32_t>(payload, 72);
    if (!describes || *describes == 0)
        return;
    c.targets.post(ProtocolTargets::UpdateThread, UM_DATA_CHANGED, kDataChangedUpdateInfo, 0,
                   platform::makePayload(payload.toByteArray()));
}

void RegisterMarketHandlers(HandlerTable& table, store::MarketStore& store, const ProtocolTargets& targets)
{
    const MarketContext context{store, targets};
    const auto add = [&](MessageType type, void (*handler)(const MarketContext&, QByteArrayView)) {
        // The context is captured by value because the local one ends with this function while the
        // table keeps the lambdas. Each copy still refers to the same store and targets.
        table.Register(type, [context, handler](QByteArrayView payload) { handler(context, payload); });
    };
    add(MSG_SECTORS, HandleSectors);
    add(MSG_DAILY_KLINE, HandleDailyKLines);
    add(MSG_INTRADAY_KLINE, HandleIntradayKLines);
    add(MSG_SNAPSHOT, HandleSnapshot);
    add(MSG_TICKS, HandleTicks);
    add(MSG_SECURITY_LIST, HandleSecurityList);
    add(MSG_QUOTES, HandleQuotes);
    add(MSG_FINANCE, HandleFinance);
    add(MSG_EXRIGHTS, HandleExRights);
    add(MSG_MARKET_SUMMARY, HandleMarketSummary);
    add(MSG_RANKING, HandleRanking);
    add(MSG_MONEYFLOW_MINUTES, HandleMoneyFlowMinutes);
    add(MSG_MONEYFLOW_LATEST, HandleMoneyFlow);
    add(MSG_ABNORMAL, HandleAbnormal);
    add(MSG_TRADING_DATE, HandleTradingDate);
    add(MSG_WATCHLIST_UPLOAD, HandleWatchlistUpload);
    add(MSG_WATCHLIST_DOWNLOAD, HandleWatchlistDownload);
    add(MSG_POPMSG, HandlePopMsg);
    add(MSG_UPDATE_INFO, HandleUpdateInfo);
}

} // namespace store::handlers
