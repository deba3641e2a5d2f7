#pragma once
// Every request the client sends to the quote server: pure builders that return the complete
// message (header with length, type and flags 1; fields at their offsets; other bytes 0; text in
// GBK, zero-terminated and cut to whole characters that fit), and the named senders that hand a
// built message to a MessageSender. Stateless: any thread.

#include "protocol/MessageSender.h"
#include "protocol/MessageTypes.h"
#include "protocol/Records.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace platform {
class Clock;
}

namespace protocol {

// Field values fixed by the protocol.
constexpr char kSectorList = 'B';
constexpr char kSectorMembers = 'S';
constexpr char kRankingTop = 'C';
constexpr char kRankingFull = 'P';
constexpr std::int16_t kRankingTopCount = 10;
constexpr char kWatchlistKind = 'S';
constexpr std::int16_t kDailyPageBars = 201; // bars per daily page; fewer: the history is complete
constexpr std::int32_t kTickPage = 5000;
constexpr std::int16_t kMoneyFlowMinutesWanted = 250;
constexpr std::int32_t kExRightsSince = 19000101;
constexpr std::int32_t kAbnormalStartTime = 93000;

// Each builder's message size (header included) is the constant next to it, and the quote
// server checks requests against the same constants. A list request is a head of that size
// followed by its items; its kMax... constant is the longest list that still fits one message of
// kMaxMessageSize bytes (the peer's limit): beyond it the builder returns an empty array and its
// sender sends nothing.

// Login sequence.
constexpr std::size_t kHandshakeRequestSize = 14;
QByteArray BuildHandshake(std::int32_t timeOfDayHHMMSS);
// User name at most 39 bytes; the password scrambled, at most 63 bytes.
constexpr std::size_t kLoginRequestSize = 112;
QByteArray BuildLogin(const QString& userName, const QString& password);
// User id at most 7 bytes and key at most 63 bytes, both scrambled.
constexpr std::size_t kKeyLoginRequestSize = 79;
QByteArray BuildKeyLogin(const QString& userId, const QString& key);
constexpr std::size_t kKeepAliveRequestSize = 7;
QByteArray BuildKeepAlive();
constexpr std::size_t kLogoutRequestSize = 7;
QByteArray BuildLogout();

// Data requests (the message type in brackets).
// [16] kind: kSectorList or kSectorMembers.
constexpr std::size_t kSectorsRequestSize = 7;
QByteArray BuildSectorsRequest(char kind);
// [17] the 201 bars up to and including newestDate.
constexpr std::size_t kDailyKLinesRequestSize = 17;
// At most `count` (1 to kDailyPageBars) days ending at newestDate.
QByteArray BuildDailyKLinesRequest(std::uint8_t market, std::int32_t code, std::int32_t newestDate,
                                   std::int16_t count = kDailyPageBars);
// [18] period in minutes: 1, 5, 15, 30 or 60.
constexpr std::size_t kIntradayKLinesRequestSize = 20;
QByteArray BuildIntradayKLinesRequest(std::uint8_t period, std::uint8_t market, std::int32_t code,
                                      std::int32_t firstDate, std::int32_t lastDate);
// [19]
constexpr std::size_t kSnapshotRequestSize = 11;
QByteArray BuildSnapshotRequest(std::uint8_t market, std::int32_t code);
// [20] held: ticks already in the store; asks for the rest of the 5000-tick page from there.
constexpr std::size_t kTicksRequestSize = 15;
QByteArray BuildTicksRequest(std::uint8_t market, std::int32_t code, std::int32_t held);
// [21]
constexpr std::size_t kSecurityListRequestSize = 8;
QByteArray BuildSecurityListRequest(std::uint8_t market);
// [22], [23] the count, then the items.
constexpr std::size_t kItemListRequestHeadSize = 8;
constexpr std::size_t kMaxRequestItems = (kMaxMessageSize - kItemListRequestHeadSize) / sizeof(WatchItem);
QByteArray BuildQuotesRequest(std::span<const WatchItem> items);
QByteArray BuildFinanceRequest(std::span<const WatchItem> items);
// [24] every event since 1900.
constexpr std::size_t kExRightsRequestSize = 15;
QByteArray BuildExRightsRequest(std::uint8_t market, std::int32_t code);
// [26]
constexpr std::size_t kMarketSummaryRequestSize = 7;
QByteArray BuildMarketSummaryRequest();
// [27] kind kRankingTop with kRankingTopCount, or kRankingFull with 0; market kAllMarkets for both.
constexpr std::size_t kRankingRequestSize = 12;
QByteArray BuildRankingRequest(char kind, std::uint8_t market, std::uint8_t categoryBits, std::int16_t count);
// [28] held: minutes already in the store; asks for up to 250 from there.
constexpr std::size_t kMoneyFlowMinutesRequestSize = 15;
QByteArray BuildMoneyFlowMinutesRequest(std::uint8_t market, std::int32_t code, std::int32_t held);
// [29]
constexpr std::size_t kMoneyFlowRequestSize = 19;
QByteArray BuildMoneyFlowRequest(std::uint8_t market, std::int32_t code);
// [30] the events of the given codes (all markets) on the client's trade date: the count, then
// the codes.
constexpr std::size_t kAbnormalEventsRequestHeadSize = 17;
constexpr std::size_t kMaxAbnormalCodes =
    (kMaxMessageSize - kAbnormalEventsRequestHeadSize) / sizeof(std::int32_t);
QByteArray BuildAbnormalEventsRequest(std::span<const std::int32_t> codes, std::int32_t tradingDate);
// [30] all events of a day from its first, for the history download.
constexpr std::size_t kAbnormalDayRequestSize = 21;
QByteArray BuildAbnormalDayRequest(std::int32_t date);
// [31]
constexpr std::size_t kTradingDateRequestSize = 7;
QByteArray BuildTradingDateRequest();
// [32] the kind and count, then the items.
constexpr std::size_t kWatchlistUploadHeadSize = 9;
constexpr std::size_t kMaxWatchlistItems = (kMaxMessageSize - kWatchlistUploadHeadSize) / sizeof(WatchItem);
QByteArray BuildWatchlistUpload(std::span<const WatchItem> items);
// [33]
constexpr std::size_t kWatchlistDownloadRequestSize = 7;
QByteArray BuildWatchlistDownload();
// [80] file name at most 63 bytes.
constexpr std::size_t kUpdateInfoRequestSize = 70;
QByteArray BuildUpdateInfoRequest(const QString& fileName);

// Senders of the login sequence. The handshake carries the clock's local time of day.
void SendHandshake(MessageSender& sender, const platform::Clock& clock);
void SendLogin(MessageSender& sender, const QString& userName, const QString& password);
void SendKeyLogin(MessageSender& sender, const QString& userId, const QString& key);
void SendKeepAlive(MessageSender& sender);
void SendLogout(MessageSender& sender);

// Senders of the data requests. The list senders return false, sending nothing, when the list
// does not fit one message.
void RequestSectors(MessageSender& sender, char kind);
void RequestDailyKLines(MessageSender& sender, std::uint8_t market, std::int32_t code,
                        std::int32_t newestDate, std::int16_t count = kDailyPageBars);
void RequestIntradayKLines(MessageSender& sender, std::uint8_t period, std::uint8_t market, std::int32_t code,
                           std::int32_t firstDate, std::int32_t lastDate);
void RequestSnapshot(MessageSender& sender, std::uint8_t market, std::int32_t code);
void RequestTicks(MessageSender& sender, std::uint8_t market, std::int32_t code, std::int32_t held);
void RequestSecurityList(MessageSender& sender, std::uint8_t market);
bool RequestQuotes(MessageSender& sender, std::span<const WatchItem> items);
bool RequestFinance(MessageSender& sender, std::span<const WatchItem> items);
void RequestExRights(MessageSender& sender, std::uint8_t market, std::int32_t code);
void RequestMarketSummary(MessageSender& sender);
void RequestRanking(MessageSender& sender, char kind, std::uint8_t market, std::uint8_t categoryBits,
                    std::int16_t count);
void RequestMoneyFlowMinutes(MessageSender& sender, std::uint8_t market, std::int32_t code,
                             std::int32_t held);
void RequestMoneyFlow(MessageSender& sender, std::uint8_t market, std::int32_t code);
bool RequestAbnormalEvents(MessageSender& sender, std::span<const std::int32_t> codes,
                           std::int32_t tradingDate);
void RequestAbnormalDay(MessageSender& sender, std::int32_t date);
void RequestTradingDate(MessageSender& sender);
bool UploadWatchlist(MessageSender& sender, std::span<const WatchItem> items);
void DownloadWatchlist(MessageSender& sender);
void RequestUpdateInfo(MessageSender& sender, const QString& fileName);

} // namespace protocol
