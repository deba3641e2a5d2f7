/*
 * Checks the bytes of the client's request messages and the functions that send them. The layout
 * tests pair a built message with an expected image put together field by field at fixed offsets,
 * and expectLayouts compares the two whole. The sender tests hand a CapturingSender to the code in
 * place of a connection and compare what it recorded with the output of the matching Build
 * function, so they rely on the layout tests for the content itself. Requests that carry a list
 * have an upper limit on its length; one entry more must give an empty message and a refused send.
 */
#include "protocol/Requests.h"

#include "ByteImage.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "protocol/ProtocolConstants.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace protocol;
using protocoltest::ByteImage;
using protocoltest::hex;

namespace {

// Stands in for the connection: it appends each message to a list, so a test can tell "sent
// nothing" from "sent twice" and look at the bytes afterwards.
class CapturingSender final : public MessageSender
{
public:
    void SendMessageToServer(const QByteArray& message) override { sent.push_back(message); }
    std::vector<QByteArray> sent;
};

// Expected text fields go through the same conversion as the product code, so cases using this
// check offsets and cutting, not the GBK table; the case with the hex bytes d5c5c8fd pins the
// encoding itself.
QByteArray gbk(const QString& text)
{
    return platform::toGbk(text);
}

struct LayoutCase
{
    // Shown by SCOPED_TRACE when a check fails; the cases pass string literals, so the pointer
    // stays valid.
    const char* name;
    QByteArray built;
    QByteArray expected; // the whole message, zeros included
};

// Compares whole messages, so a field at a wrong offset, a byte left over or a wrong length all
// show up; the header is checked on its own for a readable failure.
void expectLayouts(const std::vector<LayoutCase>& cases)
{
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the memcpy below: an empty result, which is what a refused list gives,
        // has no header to copy. A failed ASSERT returns from this helper, so the cases after it
        // are not checked in that run.
        ASSERT_GE(c.built.size(), qsizetype(kHeaderSize));
        MessageHeader header;
        // Copying into a local header avoids reading the struct through a char pointer that may
        // not be aligned for it.
        std::memcpy(&header, c.built.constData(), sizeof header);
        // The length field counts the header too: a keep-alive of 7 bytes says 7, not 1.
        EXPECT_EQ(qsizetype(header.length), c.built.size());
        EXPECT_EQ(header.flags, 1);
        // Comparing hex text makes a failure show the differing bytes; the sizes are covered as
        // well, because a longer message gives a longer string.
        EXPECT_EQ(hex(c.built), hex(c.expected));
    }
}

// Builds over-long input for the cutting cases; a count of zero gives an empty string.
QString repeated(const QString& unit, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += unit;
    return s;
}

} // namespace

// The login message has the name at 6 (40 bytes), the scrambled password at 46 (64 bytes) and the
// value 21 at 110, 112 bytes in all. Both text fields keep their last byte zero, hence the cuts at
// 39 and 63. The key login has an 8-byte id at 6 and a 64-byte key at 14, cut to 7 and 63 in the
// same way. Bytes that an expected image does not set are zero.
TEST(LoginRequests, Layouts)
{
    // 45 characters are more than the 39 that fit the name field, so the last six must vanish
    // without touching the password at 46.
    const QString longName = repeated(QStringLiteral("n"), 45);
    // 70 characters serve for both the password and the key, which are each cut to 63. The cut
    // comes before the scrambling: the expected bytes are the scrambled form of 63 characters.
    const QString longPassword = repeated(QStringLiteral("p"), 70);
    // The 39-byte limit would split the twentieth character after its first byte, so the name must
    // end after 19 characters, which is 38 bytes.
    const QString chineseName = repeated(QStringLiteral("股"), 20); // 40 GBK bytes
    // The second handshake field is derived from the first: swap the 16-bit halves, then XOR with
    // kHandshakeConstant. For 93000, which is 0x00016B48, the swap gives 0x6B480001 and the XOR
    // 0x007591E4. At midnight the time is 0, so the constant itself appears. Writing the first
    // result as a literal keeps the test independent of the formula and would also catch a changed
    // constant.
    expectLayouts({
        {"handshake", BuildHandshake(93000),
         ByteImage::message(MSG_HANDSHAKE, 14).i32(6, 93000).u32(10, 0x007591E4u).data()},
        {"handshake at midnight", BuildHandshake(0),
         ByteImage::message(MSG_HANDSHAKE, 14).u32(10, kHandshakeConstant).data()},
        {"login", BuildLogin(QStringLiteral("alice"), QStringLiteral("pw")),
         ByteImage::message(MSG_LOGIN, 112)
             .bytes(6, "alice")
             .bytes(46, ScramblePassword("pw"))
             .u8(110, 21)
             .data()},
        {"login, empty password", BuildLogin(QStringLiteral("bob"), QString()),
         ByteImage::message(MSG_LOGIN, 112).bytes(6, "bob").u8(110, 21).data()},
        {"login, name cut to 39", BuildLogin(longName, QStringLiteral("x")),
         ByteImage::message(MSG_LOGIN, 112)
             .bytes(6, QByteArray(39, 'n'))
             .bytes(46, ScramblePassword("x"))
             .u8(110, 21)
             .data()},
        {"login, GBK name", BuildLogin(QStringLiteral("张三"), QStringLiteral("x")),
         ByteImage::message(MSG_LOGIN, 112)
             .bytes(6, QByteArray::fromHex("d5c5c8fd"))
             .bytes(46, ScramblePassword("x"))
             .u8(110, 21)
             .data()},
        {"login, GBK name cut to whole characters", BuildLogin(chineseName, QString()),
         ByteImage::message(MSG_LOGIN, 112).bytes(6, gbk(chineseName).left(38)).u8(110, 21).data()},
        {"login, password cut to 63", BuildLogin(QStringLiteral("a"), longPassword),
         ByteImage::message(MSG_LOGIN, 112)
             .bytes(6, "a")
             .bytes(46, ScramblePassword(QByteArray(63, 'p')))
             .u8(110, 21)
             .data()},
        {"login, GBK password", BuildLogin(QStringLiteral("a"), QStringLiteral("密码1")),
         ByteImage::message(MSG_LOGIN, 112)
             .bytes(6, "a")
             .bytes(46, ScramblePassword(gbk(QStringLiteral("密码1"))))
             .u8(110, 21)
             .data()},
        {"key login", BuildKeyLogin(QStringLiteral("1234"), QStringLiteral("k3y")),
         ByteImage::message(MSG_KEY_LOGIN, 79)
             .bytes(6, ScramblePassword("1234"))
             .bytes(14, ScramblePassword("k3y"))
             .data()},
        {"key login, id cut to 7", BuildKeyLogin(QStringLiteral("12345678"), QString()),
         ByteImage::message(MSG_KEY_LOGIN, 79).bytes(6, ScramblePassword("1234567")).data()},
        {"key login, key cut to 63", BuildKeyLogin(QString(), longPassword),
         ByteImage::message(MSG_KEY_LOGIN, 79).bytes(14, ScramblePassword(QByteArray(63, 'p'))).data()},
        {"keep-alive", BuildKeepAlive(), ByteImage::message(MSG_KEEPALIVE, 7).data()},
        {"logout", BuildLogout(), ByteImage::message(MSG_LOGOUT, 7).data()},
    });
}

// Goes the other way from the layout test: cut the fixed-size field out of the message, unscramble
// it and expect the plain text without the padding. This catches a scramble that is
// self-consistent in the layouts but cannot be undone.
TEST(LoginRequests, ScrambledFieldsUnscrambleToTheText)
{
    const QByteArray login = BuildLogin(QStringLiteral("u"), QStringLiteral("口令pw"));
    // The slice is the whole 64-byte field, not just the used part, so UnscrambleField has to find
    // the end of the text itself.
    EXPECT_EQ(UnscrambleField(QByteArrayView(login).sliced(46, 64)), gbk(QStringLiteral("口令pw")));
    const QByteArray key = BuildKeyLogin(QStringLiteral("U0042"), QStringLiteral("abcdef"));
    // The id field is 8 bytes at 6 and the key field 64 bytes at 14, directly behind it; five
    // characters leave padding in the first.
    EXPECT_EQ(UnscrambleField(QByteArrayView(key).sliced(6, 8)), QByteArray("U0042"));
    EXPECT_EQ(UnscrambleField(QByteArrayView(key).sliced(14, 64)), QByteArray("abcdef"));
}

// Multi-byte numbers sit directly behind single bytes, for example a code at 7 after a market byte
// at 6, so these fields are unaligned and any padding slipped into a struct would move them. The
// text field of the update-info request is 64 bytes at 6 and again keeps a zero at its end, which
// cuts 80 characters to 63.
TEST(DataRequests, Layouts)
{
    // One item from each market, so that a market byte stuck at one value or a wrong record stride
    // would show.
    const std::vector<WatchItem> items = {{kMarketShanghai, 600000}, {kMarketShenzhen, 2594}};
    // Three codes make the abnormal-events message 17 + 3 * 4 = 29 bytes. With no codes, the
    // abnormal-day request is still 21 bytes long: four zero bytes stay where the first code would
    // be.
    const std::vector<std::int32_t> codes = {600000, 2594, 300750};
    // A list record is 5 bytes, the market byte and then the code, so the second one starts at 5.
    // Quotes and finance put a count at 6 and the records at 8, giving 8 + 10 = 18 bytes; the
    // watchlist upload has an extra byte in front, which moves the records to 9 and the total to
    // 19.
    const QByteArray itemBytes = ByteImage(10).u8(0, 0).i32(1, 600000).u8(5, 1).i32(6, 2594).data();
    // The tick request asks for what is missing up to the next multiple of 5000. With 7321 ticks
    // held, 7321 % 5000 = 2321 are in the current page, so it asks for 5000 - 2321 = 2679. With 0
    // or exactly 5000 held, the remainder is 0 and a full 5000 is requested, never 0. The number
    // already held follows at 13.
    expectLayouts({
        {"sector list", BuildSectorsRequest(kSectorList),
         ByteImage::message(MSG_SECTORS, 7).u8(6, 'B').data()},
        {"sector members", BuildSectorsRequest(kSectorMembers),
         ByteImage::message(MSG_SECTORS, 7).u8(6, 'S').data()},
        {"daily k-lines", BuildDailyKLinesRequest(1, 2594, 20240105),
         ByteImage::message(MSG_DAILY_KLINE, 17).u8(6, 1).i32(7, 2594).i16(11, 201).i32(13, 20240105).data()},
        {"intraday k-lines", BuildIntradayKLinesRequest(15, 0, 600000, 20231201, 20240105),
         ByteImage::message(MSG_INTRADAY_KLINE, 20)
             .u8(6, 15)
             .u8(7, 0)
             .i32(8, 600000)
             .i32(12, 20231201)
             .i32(16, 20240105)
             .data()},
        {"snapshot", BuildSnapshotRequest(1, 1),
         ByteImage::message(MSG_SNAPSHOT, 11).u8(6, 1).i32(7, 1).data()},
        {"ticks, none held", BuildTicksRequest(0, 600036, 0),
         ByteImage::message(MSG_TICKS, 15).i32(7, 600036).i16(11, 5000).i16(13, 0).data()},
        {"ticks, inside a page", BuildTicksRequest(1, 2594, 7321),
         ByteImage::message(MSG_TICKS, 15).u8(6, 1).i32(7, 2594).i16(11, 2679).i16(13, 7321).data()},
        {"ticks, page complete", BuildTicksRequest(1, 2594, 5000),
         ByteImage::message(MSG_TICKS, 15).u8(6, 1).i32(7, 2594).i16(11, 5000).i16(13, 5000).data()},
        {"security list", BuildSecurityListRequest(1),
         ByteImage::message(MSG_SECURITY_LIST, 8).u8(6, 1).u8(7, 7).data()},
        {"quotes", BuildQuotesRequest(items),
         ByteImage::message(MSG_QUOTES, 18).i16(6, 2).bytes(8, itemBytes).data()},
        {"quotes, empty", BuildQuotesRequest({}), ByteImage::message(MSG_QUOTES, 8).data()},
        {"finance", BuildFinanceRequest(items),
         ByteImage::message(MSG_FINANCE, 18).i16(6, 2).bytes(8, itemBytes).data()},
        {"ex-rights", BuildExRightsRequest(0, 600000),
         ByteImage::message(MSG_EXRIGHTS, 15).i32(7, 600000).i32(11, 19000101).data()},
        {"market summary", BuildMarketSummaryRequest(), ByteImage::message(MSG_MARKET_SUMMARY, 7).data()},
        {"ranking, top lists", BuildRankingRequest(kRankingTop, kAllMarkets, kKindAShare, kRankingTopCount),
         ByteImage::message(MSG_RANKING, 12).u8(6, 'C').u8(8, 255).u8(9, 0x02).i16(10, 10).data()},
        {"ranking, full list", BuildRankingRequest(kRankingFull, 1, kKindSmallMediumBoard, 0),
         ByteImage::message(MSG_RANKING, 12).u8(6, 'P').u8(8, 1).u8(9, 0x80).data()},
        {"money-flow minutes", BuildMoneyFlowMinutesRequest(1, 2594, 120),
         ByteImage::message(MSG_MONEYFLOW_MINUTES, 15)
             .u8(6, 1)
             .i32(7, 2594)
             .i16(11, 120)
             .i16(13, 250)
             .data()},
        {"money flow", BuildMoneyFlowRequest(1, 2594),
         ByteImage::message(MSG_MONEYFLOW_LATEST, 19)
             .u8(10, 255)
             .u8(11, 255)
             .i16(12, 1)
             .u8(14, 1)
             .i32(15, 2594)
             .data()},
        {"abnormal events", BuildAbnormalEventsRequest(codes, 20240105),
         ByteImage::message(MSG_ABNORMAL, 29)
             .u8(6, 255)
             .i32(7, 20240105)
             .i32(11, 93000)
             .i16(15, 3)
             .i32(17, 600000)
             .i32(21, 2594)
             .i32(25, 300750)
             .data()},
        {"abnormal day", BuildAbnormalDayRequest(20240105),
         ByteImage::message(MSG_ABNORMAL, 21).u8(6, 0).i32(7, 20240105).i32(11, 93000).i16(15, 0).data()},
        {"trading date", BuildTradingDateRequest(), ByteImage::message(MSG_TRADING_DATE, 7).data()},
        {"watchlist upload", BuildWatchlistUpload(items),
         ByteImage::message(MSG_WATCHLIST_UPLOAD, 19).u8(6, 'S').i16(7, 2).bytes(9, itemBytes).data()},
        {"watchlist upload, empty", BuildWatchlistUpload({}),
         ByteImage::message(MSG_WATCHLIST_UPLOAD, 9).u8(6, 'S').data()},
        {"watchlist download", BuildWatchlistDownload(),
         ByteImage::message(MSG_WATCHLIST_DOWNLOAD, 7).u8(6, 'S').data()},
        {"update info", BuildUpdateInfoRequest(QStringLiteral("Settings._ini")),
         ByteImage::message(MSG_UPDATE_INFO, 70).bytes(6, "Settings._ini").data()},
        {"update info, empty name", BuildUpdateInfoRequest(QString()),
         ByteImage::message(MSG_UPDATE_INFO, 70).data()},
        {"update info, name cut to 63", BuildUpdateInfoRequest(repeated(QStringLiteral("f"), 80)),
         ByteImage::message(MSG_UPDATE_INFO, 70).bytes(6, QByteArray(63, 'f')).data()},
        {"update info, GBK name", BuildUpdateInfoRequest(QStringLiteral("说明.txt")),
         ByteImage::message(MSG_UPDATE_INFO, 70).bytes(6, gbk(QStringLiteral("说明.txt"))).data()},
    });
}

// Tests each limit from both sides: a list of exactly the maximum must still build and stay within
// kMaxMessageSize, and one entry more must be refused. The refusal has two faces, an empty array
// from the Build function and false from the sending function.
TEST(DataRequests, ListsMustFitOneMessage)
{
    // Shared by the refused sends below, so that one check near the end covers them together.
    CapturingSender sender;
    const std::vector<WatchItem> fullList(kMaxRequestItems, WatchItem{1, 2594});
    const std::vector<WatchItem> tooMany(kMaxRequestItems + 1, WatchItem{1, 2594});
    EXPECT_LE(BuildQuotesRequest(fullList).size(), qsizetype(kMaxMessageSize));
    // Pins the exact size, an 8-byte start and 5 bytes per item, so a list shortened to fit would
    // not pass as a full one.
    EXPECT_EQ(BuildQuotesRequest(fullList).size(), qsizetype(8 + 5 * kMaxRequestItems));
    EXPECT_TRUE(BuildQuotesRequest(tooMany).isEmpty());
    EXPECT_TRUE(BuildFinanceRequest(tooMany).isEmpty());
    // The return value is the caller's sign that nothing went out; the message is refused as a
    // whole rather than cut to the limit.
    EXPECT_FALSE(RequestQuotes(sender, tooMany));
    EXPECT_FALSE(RequestFinance(sender, tooMany));

    // The watchlist has a limit of its own, since its records start one byte later than those of
    // the quotes request.
    const std::vector<WatchItem> fullWatchlist(kMaxWatchlistItems, WatchItem{0, 600000});
    const std::vector<WatchItem> longWatchlist(kMaxWatchlistItems + 1, WatchItem{0, 600000});
    EXPECT_LE(BuildWatchlistUpload(fullWatchlist).size(), qsizetype(kMaxMessageSize));
    EXPECT_FALSE(BuildWatchlistUpload(fullWatchlist).isEmpty());
    EXPECT_FALSE(UploadWatchlist(sender, longWatchlist));

    // The parentheses matter for a vector of integers: with braces this would be a list of two
    // numbers instead of a repeated code.
    const std::vector<std::int32_t> fullCodes(kMaxAbnormalCodes, 600000);
    const std::vector<std::int32_t> tooManyCodes(kMaxAbnormalCodes + 1, 600000);
    EXPECT_LE(BuildAbnormalEventsRequest(fullCodes, 20240105).size(), qsizetype(kMaxMessageSize));
    EXPECT_FALSE(BuildAbnormalEventsRequest(fullCodes, 20240105).isEmpty());
    EXPECT_FALSE(RequestAbnormalEvents(sender, tooManyCodes, 20240105));

    // Has to stand after the refused sends and before the accepted one: it shows that no refused
    // request reached the sender, not even as an empty message.
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(RequestQuotes(sender, fullList));
    // A full list goes out as a single message; it is not split.
    EXPECT_EQ(sender.sent.size(), 1u);
}

// Guards against a sending function that is wired to the wrong Build function, swaps its arguments
// or sends more than once. The handshake has its own test because it takes its value from a clock.
TEST(Senders, EachSendsItsBuiltMessageOnce)
{
    // The lambdas that send lists capture this and the codes by reference; both live until the
    // loop below has run.
    const std::vector<WatchItem> items = {{0, 600000}};
    const std::vector<std::int32_t> codes = {2594};
    struct Case
    {
        const char* name;
        std::function<void(MessageSender&)> send;
        QByteArray expected;
    };
    // Arguments of one call mostly differ from each other, such as market 1, code 2 and 3 ticks
    // held, so that exchanged arguments change the bytes. Equal ones would hide the mistake.
    const Case cases[] = {
        {"login", [](MessageSender& s) { SendLogin(s, QStringLiteral("u"), QStringLiteral("p")); },
         BuildLogin(QStringLiteral("u"), QStringLiteral("p"))},
        {"key login", [](MessageSender& s) { SendKeyLogin(s, QStringLiteral("id"), QStringLiteral("k")); },
         BuildKeyLogin(QStringLiteral("id"), QStringLiteral("k"))},
        {"keep-alive", [](MessageSender& s) { SendKeepAlive(s); }, BuildKeepAlive()},
        {"logout", [](MessageSender& s) { SendLogout(s); }, BuildLogout()},
        {"sectors", [](MessageSender& s) { RequestSectors(s, 'S'); }, BuildSectorsRequest('S')},
        {"daily", [](MessageSender& s) { RequestDailyKLines(s, 1, 2, 20240105); },
         BuildDailyKLinesRequest(1, 2, 20240105)},
        {"intraday", [](MessageSender& s) { RequestIntradayKLines(s, 5, 1, 2, 20240101, 20240105); },
         BuildIntradayKLinesRequest(5, 1, 2, 20240101, 20240105)},
        {"snapshot", [](MessageSender& s) { RequestSnapshot(s, 1, 2); }, BuildSnapshotRequest(1, 2)},
        {"ticks", [](MessageSender& s) { RequestTicks(s, 1, 2, 3); }, BuildTicksRequest(1, 2, 3)},
        {"security list", [](MessageSender& s) { RequestSecurityList(s, 1); }, BuildSecurityListRequest(1)},
        {"quotes", [&](MessageSender& s) { RequestQuotes(s, items); }, BuildQuotesRequest(items)},
        {"finance", [&](MessageSender& s) { RequestFinance(s, items); }, BuildFinanceRequest(items)},
        {"ex-rights", [](MessageSender& s) { RequestExRights(s, 0, 600000); },
         BuildExRightsRequest(0, 600000)},
        {"summary", [](MessageSender& s) { RequestMarketSummary(s); }, BuildMarketSummaryRequest()},
        {"ranking", [](MessageSender& s) { RequestRanking(s, 'C', 0, 1, 10); },
         BuildRankingRequest('C', 0, 1, 10)},
        {"money-flow minutes", [](MessageSender& s) { RequestMoneyFlowMinutes(s, 1, 2, 30); },
         BuildMoneyFlowMinutesRequest(1, 2, 30)},
        {"money flow", [](MessageSender& s) { RequestMoneyFlow(s, 1, 2); }, BuildMoneyFlowRequest(1, 2)},
        {"abnormal events", [&](MessageSender& s) { RequestAbnormalEvents(s, codes, 20240105); },
         BuildAbnormalEventsRequest(codes, 20240105)},
        {"abnormal day", [](MessageSender& s) { RequestAbnormalDay(s, 20240105); },
         BuildAbnormalDayRequest(20240105)},
        {"trading date", [](MessageSender& s) { RequestTradingDate(s); }, BuildTradingDateRequest()},
        {"watchlist upload", [&](MessageSender& s) { UploadWatchlist(s, items); },
         BuildWatchlistUpload(items)},
        {"watchlist download", [](MessageSender& s) { DownloadWatchlist(s); }, BuildWatchlistDownload()},
        {"update info", [](MessageSender& s) { RequestUpdateInfo(s, QStringLiteral("a.dll")); },
         BuildUpdateInfoRequest(QStringLiteral("a.dll"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sender per case keeps the count of one meaningful and stops a message of an
        // earlier case from being compared.
        CapturingSender sender;
        c.send(sender);
        // Must be an ASSERT, because the next line reads the first element, which does not exist
        // if nothing was sent.
        ASSERT_EQ(sender.sent.size(), 1u);
        EXPECT_EQ(hex(sender.sent[0]), hex(c.expected));
    }
}

// The time is packed as decimal hhmmss: hour * 10000 + minute * 100 + second. So 9:30:05 becomes
// 93005 without a leading zero, and 14:07:00 becomes 140700.
TEST(Senders, HandshakeCarriesTheClocksLocalTimeOfDay)
{
    struct Case
    {
        int hour, minute, second;
        std::int32_t v;
    };
    // Covers a one-digit hour, zero at midnight, the largest value of a day and a minute below
    // ten, where a lost zero would give 14700.
    const Case cases[] = {{9, 30, 5, 93005}, {0, 0, 0, 0}, {23, 59, 59, 235959}, {14, 7, 0, 140700}};
    for (const Case& c : cases) {
        platform::ManualClock clock;
        // The 999 milliseconds must be dropped: rounding up would turn 23:59:59 into a time that
        // does not exist.
        clock.setLocal(2024, 1, 5, c.hour, c.minute, c.second, 999);
        CapturingSender sender;
        SendHandshake(sender, clock);
        ASSERT_EQ(sender.sent.size(), 1u);
        // Expecting the output of BuildHandshake also covers the second field, which is derived
        // from the same value.
        EXPECT_EQ(hex(sender.sent[0]), hex(BuildHandshake(c.v))) << c.v;
    }
}
