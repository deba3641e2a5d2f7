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

// Longest lists that still fit one message of kMaxMessageSize bytes (the peer's limit); the
// list builders return an empty array, and their senders send nothing, beyond these.
constexpr std::size_t kMaxRequestItems = (kMaxMessageSize - 8) / sizeof(WatchItem);
constexpr std::size_t kMaxWatchlistItems = (kMaxMessageSize - 9) / sizeof(WatchItem);
constexpr std::size_t kMaxAbnormalCodes = (kMaxMessageSize - 17) / sizeof(std::int32_t);

// Login sequence.
QByteArray BuildHandshake(std::int32_t timeOfDayHHMMSS);
// User name at most 39 bytes; the password scrambled, at most 63 bytes.
QByteArray BuildLogin(const QString& userName, const QString& password);
// User id at most 7 bytes and key at most 63 bytes, both scrambled.
QByteArray BuildKeyLogin(const QString& userId, const QString& key);
QByteArray BuildKeepAlive();
QByteArray BuildLogout();

// Data requests (the message type in brackets).
// [16] kind: kSectorList or kSectorMembers.
QByteArray BuildSectorsRequest(char kind);
// [17] the 201 bars up to and including newestDate.
QByteArray BuildDailyKLinesRequest(std::uint8_t market, std::int32_t code, std::int32_t newestDate);
// [18] period in minutes: 1, 5, 15, 30 or 60.
QByteArray BuildIntradayKLinesRequest(std::uint8_t period, std::uint8_t market, std::int32_t code,
                                      std::int32_t firstDate, std::int32_t lastDate);
// [19]
QByteArray BuildSnapshotRequest(std::uint8_t market, std::int32_t code);
// [20] held: ticks already in the store; asks for the rest of the 5000-tick page from there.
QByteArray BuildTicksRequest(std::uint8_t market, std::int32_t code, std::int32_t held);
// [21]
QByteArray BuildSecurityListRequest(std::uint8_t market);
// [22], [23]
QByteArray BuildQuotesRequest(std::span<const WatchItem> items);
QByteArray BuildFinanceRequest(std::span<const WatchItem> items);
// [24] every event since 1900.
QByteArray BuildExRightsRequest(std::uint8_t market, std::int32_t code);
// [26]
QByteArray BuildMarketSummaryRequest();
// [27] kind kRankingTop with kRankingTopCount, or kRankingFull with 0; market kAllMarkets for both.
QByteArray BuildRankingRequest(char kind, std::uint8_t market, std::uint8_t categoryBits, std::int16_t count);
// [28] held: minutes already in the store; asks for up to 250 from there.
QByteArray BuildMoneyFlowMinutesRequest(std::uint8_t market, std::int32_t code, std::int32_t held);
// [29]
QByteArray BuildMoneyFlowRequest(std::uint8_t market, std::int32_t code);
// [30] the events of the given codes (all markets) on the client's trade date.
QByteArray BuildAbnormalEventsRequest(std::span<const std::int32_t> codes, std::int32_t tradeDate);
// [30] all events of a day from its first, for the history download.
QByteArray BuildAbnormalDayRequest(std::int32_t date);
// [31]
QByteArray BuildTradingDateRequest();
// [32], [33]
QByteArray BuildWatchlistUpload(std::span<const WatchItem> items);
QByteArray BuildWatchlistDownload();
// [80] file name at most 63 bytes.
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
                        std::int32_t newestDate);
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
                           std::int32_t tradeDate);
void RequestAbnormalDay(MessageSender& sender, std::int32_t date);
void RequestTradingDate(MessageSender& sender);
bool UploadWatchlist(MessageSender& sender, std::span<const WatchItem> items);
void DownloadWatchlist(MessageSender& sender);
void RequestUpdateInfo(MessageSender& sender, const QString& fileName);

} // namespace protocol
