/*
 * Builds the client's binary requests as byte arrays and passes them to a MessageSender. A builder
 * creates a MessageWriter with the exact message size, writes its fields at fixed byte offsets
 * from 6 on, and moves the finished buffer out with take(). The senders further down pair with the
 * builders: they build the message and hand it over in one call. Fixed-size messages go straight
 * to the sender, while messages carrying a caller's list pass through send(), which turns an empty
 * result into false. Nothing is kept between calls, so the order of login and data requests is up
 * to the caller.
 */
#include "protocol/Requests.h"

#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "protocol/ProtocolConstants.h"

#include <QDateTime>
#include <QtEndian>

#include <cstring>

namespace protocol {

namespace {

// A zeroed message of a fixed size with its header filled; fields are written at their offsets.
class MessageWriter
{
public:
    // The size is the final message length, header included, because it is also what goes into the
    // length field. The buffer never grows and offsets are not checked, so a builder's size must
    // cover its last field. Bytes that no builder writes stay 0.
    MessageWriter(MessageType type, std::size_t size) : m_bytes(qsizetype(size), '\0')
    {
        // Header layout: length in bytes 0 to 3, type in 4, the constant 1 in 5. Fields therefore
        // start at offset 6.
        qToLittleEndian<std::uint32_t>(std::uint32_t(size), m_bytes.data());
        m_bytes[4] = char(type);
        m_bytes[5] = 1;
    }

    void u8(std::size_t offset, std::uint8_t v) { m_bytes[qsizetype(offset)] = char(v); }
    // Many fields sit at odd offsets, such as a code at 7. qToLittleEndian writes through an
    // untyped pointer without needing alignment, and fixes the byte order whatever the host uses.
    void i16(std::size_t offset, std::int16_t v) { qToLittleEndian<std::int16_t>(v, at(offset)); }
    void i32(std::size_t offset, std::int32_t v) { qToLittleEndian<std::int32_t>(v, at(offset)); }
    void u32(std::size_t offset, std::uint32_t v) { qToLittleEndian<std::uint32_t>(v, at(offset)); }
    void bytes(std::size_t offset, const void* data, std::size_t size)
    {
        // An empty span may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (size > 0)
            std::memcpy(at(offset), data, size);
    }
    void text(std::size_t offset, std::size_t fieldSize, const QString& value)
    {
        platform::writeGbkField(at(offset), fieldSize, value);
    }
    // The text's GBK bytes, cut like a plain text field, then scrambled in place; the field's
    // remaining bytes stay 0.
    void scrambledText(std::size_t offset, std::size_t fieldSize, const QString& value)
    {
        char* field = at(offset);
        platform::writeGbkField(field, fieldSize, value);
        // The length is measured in the field, after the cut, so only text that fits is scrambled.
        // strlen relies on the terminating zero that writeGbkField leaves. The QByteArray is a
        // copy, so the field can be overwritten from the result, which must not be longer than the
        // field.
        const QByteArray scrambled = ScramblePassword(QByteArray(field, qsizetype(std::strlen(field))));
        std::memcpy(field, scrambled.constData(), std::size_t(scrambled.size()));
    }

    // Moves the buffer out without copying; the writer must not be used afterwards.
    QByteArray take() { return std::move(m_bytes); }

private:
    char* at(std::size_t offset) { return m_bytes.data() + offset; }

    QByteArray m_bytes;
};

QByteArray securityRequest(MessageType type, std::size_t size, std::uint8_t market, std::int32_t code)
{
    MessageWriter w(type, size);
    w.u8(6, market);
    w.i32(7, code);
    return w.take();
}

// Head of 8 bytes with the count at 6, then the items copied as they lie in memory, so WatchItem's
// layout is the wire layout and must not change on its own. An empty list is not refused: it gives
// a head with count 0, which send() passes on.
QByteArray itemListRequest(MessageType type, std::span<const WatchItem> items)
{
    if (items.size() > kMaxRequestItems)
        return {};
    MessageWriter w(type, kItemListRequestHeadSize + sizeof(WatchItem) * items.size());
    w.i16(6, std::int16_t(items.size()));
    w.bytes(kItemListRequestHeadSize, items.data(), sizeof(WatchItem) * items.size());
    return w.take();
}

// Hands a built message over; an empty one (a list too long) is not sent.
bool send(MessageSender& sender, const QByteArray& message)
{
    if (message.isEmpty())
        return false;
    sender.SendMessageToServer(message);
    return true;
}

// Packs the local time as decimal HHMMSS and drops milliseconds: 09:30:05 gives 90000 + 3000 + 5 =
// 93005.
std::int32_t localTimeOfDay(const platform::Clock& clock)
{
    const QTime t = QDateTime::fromMSecsSinceEpoch(clock.nowMs()).time();
    return t.hour() * 10000 + t.minute() * 100 + t.second();
}

} // namespace

QByteArray BuildHandshake(std::int32_t timeOfDayHHMMSS)
{
    MessageWriter w(MSG_HANDSHAKE, kHandshakeRequestSize);
    w.i32(6, timeOfDayHHMMSS);
    // The check is computed from the same value as the time field, so the two must change
    // together.
    w.u32(10, HandshakeCheck(std::uint32_t(timeOfDayHHMMSS)));
    return w.take();
}

QByteArray BuildLogin(const QString& userName, const QString& password)
{
    MessageWriter w(MSG_LOGIN, kLoginRequestSize);
    // The fields adjoin: the name fills 6 to 45, the password 46 to 109, the version is at 110.
    // Byte 111 stays 0.
    w.text(6, 40, userName);
    w.scrambledText(46, 64, password);
    w.u8(110, kClientVersion);
    return w.take();
}

QByteArray BuildKeyLogin(const QString& userId, const QString& key)
{
    MessageWriter w(MSG_KEY_LOGIN, kKeyLoginRequestSize);
    // Unlike the user name in BuildLogin, the id is scrambled too. It fills 6 to 13, the key 14 to
    // 77, and byte 78 stays 0.
    w.scrambledText(6, 8, userId);
    w.scrambledText(14, 64, key);
    return w.take();
}

QByteArray BuildKeepAlive()
{
    return MessageWriter(MSG_KEEPALIVE, kKeepAliveRequestSize).take();
}

QByteArray BuildLogout()
{
    return MessageWriter(MSG_LOGOUT, kLogoutRequestSize).take();
}

QByteArray BuildSectorsRequest(char kind)
{
    MessageWriter w(MSG_SECTORS, kSectorsRequestSize);
    w.u8(6, std::uint8_t(kind));
    return w.take();
}

QByteArray BuildDailyKLinesRequest(std::uint8_t market, std::int32_t code, std::int32_t newestDate,
                                   std::int16_t count)
{
    MessageWriter w(MSG_DAILY_KLINE, kDailyKLinesRequestSize);
    w.u8(6, market);
    w.i32(7, code);
    // On the wire the count comes before the date, the reverse of the parameter order.
    w.i16(11, count);
    w.i32(13, newestDate);
    return w.take();
}

QByteArray BuildIntradayKLinesRequest(std::uint8_t period, std::uint8_t market, std::int32_t code,
                                      std::int32_t firstDate, std::int32_t lastDate)
{
    MessageWriter w(MSG_INTRADAY_KLINE, kIntradayKLinesRequestSize);
    // The period takes offset 6, which moves market and code one byte further than in the daily
    // request.
    w.u8(6, period);
    w.u8(7, market);
    w.i32(8, code);
    w.i32(12, firstDate);
    w.i32(16, lastDate);
    return w.take();
}

QByteArray BuildSnapshotRequest(std::uint8_t market, std::int32_t code)
{
    return securityRequest(MSG_SNAPSHOT, kSnapshotRequestSize, market, code);
}

QByteArray BuildTicksRequest(std::uint8_t market, std::int32_t code, std::int32_t held)
{
    MessageWriter w(MSG_TICKS, kTicksRequestSize);
    w.u8(6, market);
    w.i32(7, code);
    // Asks only up to the next page boundary: held 0 gives 5000, held 5200 gives 5000 - 200 =
    // 4800, and held 5000 gives a full new page. For held of 0 or more the result is 1 to 5000,
    // never 0.
    w.i16(11, std::int16_t(kTickPage - held % kTickPage));
    w.i16(13, std::int16_t(held));
    return w.take();
}

QByteArray BuildSecurityListRequest(std::uint8_t market)
{
    MessageWriter w(MSG_SECURITY_LIST, kSecurityListRequestSize);
    w.u8(6, market);
    w.u8(7, 7);
    return w.take();
}

QByteArray BuildQuotesRequest(std::span<const WatchItem> items)
{
    return itemListRequest(MSG_QUOTES, items);
}

QByteArray BuildFinanceRequest(std::span<const WatchItem> items)
{
    return itemListRequest(MSG_FINANCE, items);
}

QByteArray BuildExRightsRequest(std::uint8_t market, std::int32_t code)
{
    MessageWriter w(MSG_EXRIGHTS, kExRightsRequestSize);
    w.u8(6, market);
    w.i32(7, code);
    w.i32(11, kExRightsSince);
    return w.take();
}

QByteArray BuildMarketSummaryRequest()
{
    return MessageWriter(MSG_MARKET_SUMMARY, kMarketSummaryRequestSize).take();
}

QByteArray BuildRankingRequest(char kind, std::uint8_t market, std::uint8_t categoryBits, std::int16_t count)
{
    MessageWriter w(MSG_RANKING, kRankingRequestSize);
    w.u8(6, std::uint8_t(kind));
    // Byte 7 is skipped and stays 0.
    w.u8(8, market);
    w.u8(9, categoryBits);
    w.i16(10, count);
    return w.take();
}

QByteArray BuildMoneyFlowMinutesRequest(std::uint8_t market, std::int32_t code, std::int32_t held)
{
    MessageWriter w(MSG_MONEYFLOW_MINUTES, kMoneyFlowMinutesRequestSize);
    w.u8(6, market);
    w.i32(7, code);
    // Here the position held comes first and the wanted count second, the opposite of
    // BuildTicksRequest. The count is fixed and does not shrink with held.
    w.i16(11, std::int16_t(held));
    w.i16(13, kMoneyFlowMinutesWanted);
    return w.take();
}

QByteArray BuildMoneyFlowRequest(std::uint8_t market, std::int32_t code)
{
    MessageWriter w(MSG_MONEYFLOW_LATEST, kMoneyFlowRequestSize);
    // Market and code come last in this message, at 14 and 15, after four fixed fields.
    w.i32(6, 0);
    w.u8(10, 255);
    w.u8(11, 255);
    w.i16(12, 1);
    w.u8(14, market);
    w.i32(15, code);
    return w.take();
}

QByteArray BuildAbnormalEventsRequest(std::span<const std::int32_t> codes, std::int32_t tradingDate)
{
    if (codes.size() > kMaxAbnormalCodes)
        return {};
    MessageWriter w(MSG_ABNORMAL, kAbnormalEventsRequestHeadSize + sizeof(std::int32_t) * codes.size());
    w.u8(6, kAllMarkets);
    w.i32(7, tradingDate);
    w.i32(11, kAbnormalStartTime);
    w.i16(15, std::int16_t(codes.size()));
    // Codes are written one by one to get little-endian order. Each takes 4 bytes after the
    // 17-byte head, so the third code lands at 17 + 4 * 2 = 25.
    for (std::size_t i = 0; i < codes.size(); ++i)
        w.i32(kAbnormalEventsRequestHeadSize + sizeof(std::int32_t) * i, codes[i]);
    return w.take();
}

// Shares its type and its first fields with BuildAbnormalEventsRequest, but offset 15 holds a
// start index instead of a count, and bytes 17 to 20 stay 0.
QByteArray BuildAbnormalDayRequest(std::int32_t date)
{
    MessageWriter w(MSG_ABNORMAL, kAbnormalDayRequestSize);
    w.u8(6, kMarketShanghai);
    w.i32(7, date);
    w.i32(11, kAbnormalStartTime);
    w.i16(15, 0); // start index
    return w.take();
}

QByteArray BuildTradingDateRequest()
{
    return MessageWriter(MSG_TRADING_DATE, kTradingDateRequestSize).take();
}

QByteArray BuildWatchlistUpload(std::span<const WatchItem> items)
{
    // This list has its own limit, since the kind byte makes the head one byte longer than in
    // itemListRequest and moves the count to 7.
    if (items.size() > kMaxWatchlistItems)
        return {};
    MessageWriter w(MSG_WATCHLIST_UPLOAD, kWatchlistUploadHeadSize + sizeof(WatchItem) * items.size());
    w.u8(6, std::uint8_t(kWatchlistKind));
    w.i16(7, std::int16_t(items.size()));
    w.bytes(kWatchlistUploadHeadSize, items.data(), sizeof(WatchItem) * items.size());
    return w.take();
}

QByteArray BuildWatchlistDownload()
{
    MessageWriter w(MSG_WATCHLIST_DOWNLOAD, kWatchlistDownloadRequestSize);
    w.u8(6, std::uint8_t(kWatchlistKind));
    return w.take();
}

QByteArray BuildUpdateInfoRequest(const QString& fileName)
{
    MessageWriter w(MSG_UPDATE_INFO, kUpdateInfoRequestSize);
    w.text(6, 64, fileName);
    return w.take();
}

// The clock is read when the message is built, so call this at the moment of connecting rather
// than preparing it early.
void SendHandshake(MessageSender& sender, const platform::Clock& clock)
{
    sender.SendMessageToServer(BuildHandshake(localTimeOfDay(clock)));
}

void SendLogin(MessageSender& sender, const QString& userName, const QString& password)
{
    sender.SendMessageToServer(BuildLogin(userName, password));
}

void SendKeyLogin(MessageSender& sender, const QString& userId, const QString& key)
{
    sender.SendMessageToServer(BuildKeyLogin(userId, key));
}

void SendKeepAlive(MessageSender& sender)
{
    sender.SendMessageToServer(BuildKeepAlive());
}

void SendLogout(MessageSender& sender)
{
    sender.SendMessageToServer(BuildLogout());
}

void RequestSectors(MessageSender& sender, char kind)
{
    sender.SendMessageToServer(BuildSectorsRequest(kind));
}

void RequestDailyKLines(MessageSender& sender, std::uint8_t market, std::int32_t code,
                        std::int32_t newestDate, std::int16_t count)
{
    sender.SendMessageToServer(BuildDailyKLinesRequest(market, code, newestDate, count));
}

void RequestIntradayKLines(MessageSender& sender, std::uint8_t period, std::uint8_t market, std::int32_t code,
                           std::int32_t firstDate, std::int32_t lastDate)
{
    sender.SendMessageToServer(BuildIntradayKLinesRequest(period, market, code, firstDate, lastDate));
}

void RequestSnapshot(MessageSender& sender, std::uint8_t market, std::int32_t code)
{
    sender.SendMessageToServer(BuildSnapshotRequest(market, code));
}

void RequestTicks(MessageSender& sender, std::uint8_t market, std::int32_t code, std::int32_t held)
{
    sender.SendMessageToServer(BuildTicksRequest(market, code, held));
}

void RequestSecurityList(MessageSender& sender, std::uint8_t market)
{
    sender.SendMessageToServer(BuildSecurityListRequest(market));
}

// True means the message was handed to the sender, not that it arrived or was answered.
bool RequestQuotes(MessageSender& sender, std::span<const WatchItem> items)
{
    return send(sender, BuildQuotesRequest(items));
}

bool RequestFinance(MessageSender& sender, std::span<const WatchItem> items)
{
    return send(sender, BuildFinanceRequest(items));
}

void RequestExRights(MessageSender& sender, std::uint8_t market, std::int32_t code)
{
    sender.SendMessageToServer(BuildExRightsRequest(market, code));
}

void RequestMarketSummary(MessageSender& sender)
{
    sender.SendMessageToServer(BuildMarketSummaryRequest());
}

void RequestRanking(MessageSender& sender, char kind, std::uint8_t market, std::uint8_t categoryBits,
                    std::int16_t count)
{
    sender.SendMessageToServer(BuildRankingRequest(kind, market, categoryBits, count));
}

void RequestMoneyFlowMinutes(MessageSender& sender, std::uint8_t market, std::int32_t code, std::int32_t held)
{
    sender.SendMessageToServer(BuildMoneyFlowMinutesRequest(market, code, held));
}

void RequestMoneyFlow(MessageSender& sender, std::uint8_t market, std::int32_t code)
{
    sender.SendMessageToServer(BuildMoneyFlowRequest(market, code));
}

bool RequestAbnormalEvents(MessageSender& sender, std::span<const std::int32_t> codes,
                           std::int32_t tradingDate)
{
    return send(sender, BuildAbnormalEventsRequest(codes, tradingDate));
}

void RequestAbnormalDay(MessageSender& sender, std::int32_t date)
{
    sender.SendMessageToServer(BuildAbnormalDayRequest(date));
}

void RequestTradingDate(MessageSender& sender)
{
    sender.SendMessageToServer(BuildTradingDateRequest());
}

// A list that is too long is refused whole, never split or shortened. An empty list is still sent,
// as a head with count 0.
bool UploadWatchlist(MessageSender& sender, std::span<const WatchItem> items)
{
    return send(sender, BuildWatchlistUpload(items));
}

void DownloadWatchlist(MessageSender& sender)
{
    sender.SendMessageToServer(BuildWatchlistDownload());
}

// A file name over the field's limit is cut, not refused, and the caller gets no sign of it.
void RequestUpdateInfo(MessageSender& sender, const QString& fileName)
{
    sender.SendMessageToServer(BuildUpdateInfoRequest(fileName));
}

} // namespace protocol
