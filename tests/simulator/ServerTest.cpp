// marketsim end to end over loopback, with the client's own request builders, framing and
// session-answer parsing.

#include "platform/Gbk.h"
#include "protocol/ProtocolConstants.h"
#include "simulator/Answers.h"
#include "simulator/QuoteServer.h"
#include "simulator/Session.h"
#include "simulator/WebServer.h"
#include "tests/simulator/SimTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <map>
#include <set>

using namespace simtest;
using namespace protocol;

namespace {

// Tells whether a code belongs to the number ranges the generated market uses. Any market other
// than 0 is judged by the ranges of market 1, so callers that take the market from a message first
// check that it is 0 or 1, as the `market` lambda in problemOf() does.
bool codeInRange(std::uint8_t market, std::int32_t code)
{
    // The same number can be fine in one market and wrong in the other: 600000 passes here and
    // fails below, 300000 the other way round.
    if (market == 0)
        return code < 1000 || (code >= 600000 && code <= 605999) || (code >= 900000 && code <= 900999);
    return (code >= 1 && code <= 2999) || (code >= 200000 && code <= 200999) ||
           (code >= 300000 && code <= 301999) || (code >= 399000 && code <= 399999);
}

// Empty when the answer is well formed for its type: sizes agree with the counts, markets are 0
// or 1 and codes in their ranges. Otherwise what is wrong.
std::string problemOf(const QByteArray& m)
{
    // Offsets into `p` count from the start of the payload, offsets into `m` from the start of the
    // message with its header.
    const QByteArray p = payloadOf(m);
    const auto size = std::size_t(p.size());
    // The first four bytes hold the length of the whole message, header included. Byte 5 is 1 in
    // the answers that are passed in here.
    if (at<std::uint32_t>(m, 0) != std::uint32_t(m.size()) || m[5] != 1)
        return "header";
    if (m.size() > qsizetype(kMaxMessageSize))
        return "larger than a message may be";
    // The size must match exactly, so a cut record fails and so do stray bytes after the last one.
    // A negative count is turned down first, because it would wrap to a huge number when cast to
    // std::size_t. Example: 201 daily bars need 7 + 40 * 201 = 8047 payload bytes.
    auto count = [&](std::size_t head, std::size_t rec, int n) {
        return n >= 0 && size == head + rec * std::size_t(n);
    };
    // Market and code are checked as a pair. The test for 0 or 1 has to come first, since
    // codeInRange() treats any other market as 1.
    auto market = [&](std::uint8_t mk, std::int32_t code) {
        return (mk == 0 || mk == 1) && codeInRange(mk, code);
    };
    switch (typeOf(m)) {
    // One message type carries two kinds of record, and the letter at offset 4 tells which. The
    // size check picks the record by it.
    case MSG_SECTORS: {
        const int n = at<std::int16_t>(p, 0);
        const bool boards = p[4] == 'B';
        if (!count(5, boards ? sizeof(BoardRecord) : sizeof(BoardMember), n))
            return "sector count";
        // Board records get the size check alone; the loop ends at once for them. Members are 7
        // bytes each after a 5-byte head, and their sector ids lie in 1000 to 3999.
        for (int k = 0; k < n && !boards; ++k) {
            const auto b = at<BoardMember>(p, 5 + 7 * k);
            if (!market(b.market, b.code) || b.sectorId < 1000 || b.sectorId >= 4000)
                return "member";
        }
        return {};
    }
    case MSG_DAILY_KLINE: {
        const int n = at<std::int16_t>(p, 5);
        if (!count(7, sizeof(DailyKLine), n) || !market(std::uint8_t(p[0]), at<std::int32_t>(p, 1)))
            return "daily count";
        // Starting at 0 makes the first date positive, and the `<=` below then asks for strictly
        // rising dates: a repeated day fails as much as one out of order. Dates are yyyymmdd
        // numbers, so comparing them as integers compares them in time.
        std::int32_t previous = 0;
        for (int k = 0; k < n; ++k) {
            const auto d = at<DailyKLine>(p, 7 + 40 * k);
            // Low and high must enclose both open and close; equality is fine, so a bar with four
            // equal prices passes.
            if (d.date <= previous || d.low > d.open || d.low > d.close || d.high < d.open ||
                d.high < d.close)
                return "daily bar";
            previous = d.date;
        }
        return {};
    }
    case MSG_INTRADAY_KLINE: {
        const int n = at<std::int16_t>(p, 7);
        if (!count(9, sizeof(IntradayKLine), n) || !market(std::uint8_t(p[2]), at<std::int32_t>(p, 3)))
            return "minute count";
        // Byte 0 is the period of the bars sent and byte 1 the period asked for, and the first
        // must divide the second: 5 for 15 passes, 10 for 15 fails. The zero test stands first
        // because a remainder by zero is undefined.
        if (p[0] == 0 || p[1] % p[0] != 0)
            return "periods";
        for (int k = 0; k < n; ++k) {
            const auto b = at<IntradayKLine>(p, 9 + 34 * k);
            // Times are hhmm numbers, and the first minute of the day is 931, not 930. The order
            // of the bars is not checked here.
            if (b.time < 931 || b.time > 1500 || b.low > b.high)
                return "minute bar";
        }
        return {};
    }
    // A snapshot is a 7-byte head and exactly one record. The size is tested before the record is
    // read, and a previous close of zero counts as malformed.
    case MSG_SNAPSHOT:
        return size == 7 + sizeof(SnapshotRecord) && market(std::uint8_t(p[0]), at<std::int32_t>(p, 1)) &&
                       at<SnapshotRecord>(p, 7).prevClose > 0
                   ? std::string()
                   : "snapshot";
    case MSG_TICKS: {
        const int n = at<std::int16_t>(p, 5);
        if (!count(9, sizeof(TickRecord), n) || !market(std::uint8_t(p[0]), at<std::int32_t>(p, 1)))
            return "tick count";
        for (int k = 0; k < n; ++k) {
            const auto t = at<TickRecord>(p, 9 + 17 * k);
            // Tick times are hhmmss numbers, unlike the hhmm of the minute bars, so the limits are
            // 93000 and 150000. A side of '-' is as good as 'B' or 'S', but a tick without volume
            // is not.
            if (!(t.side == 'B' || t.side == 'S' || t.side == '-') || t.time < 93000 || t.time > 150000 ||
                t.volume <= 0)
                return "tick";
        }
        return {};
    }
    case MSG_SECURITY_LIST: {
        const int n = at<std::int16_t>(p, 5);
        if (!count(9, sizeof(SecurityBase), n))
            return "list count";
        for (int k = 0; k < n; ++k) {
            const auto b = at<SecurityBase>(p, 9 + 20 * k);
            // The market stands once in the head and holds for the whole list; the entries carry
            // just the code, which is checked against it.
            if (!market(std::uint8_t(p[0]), b.code) || b.kindBits == 0)
                return "list entry";
        }
        return {};
    }
    case MSG_QUOTES:
    // Quotes and finance data differ in record size alone as far as this check goes: both start
    // with a 2-byte count, and their records begin with a market byte and a 4-byte code. Record k
    // therefore has its market at 2 + rec * k and its code one byte later.
    case MSG_FINANCE: {
        const int n = at<std::int16_t>(p, 0);
        const std::size_t rec = typeOf(m) == MSG_QUOTES ? sizeof(QuoteBlock) : sizeof(FinanceBlock);
        if (!count(2, rec, n))
            return "quote count";
        for (int k = 0; k < n; ++k) {
            if (!market(std::uint8_t(p[2 + qsizetype(rec) * k]), at<std::int32_t>(p, 3 + qsizetype(rec) * k)))
                return "quote entry";
        }
        return {};
    }
    case MSG_EXRIGHTS:
        return count(9, sizeof(ExRightsRecord), at<std::int16_t>(p, 5)) ? std::string() : "ex-rights count";
    case MSG_MARKET_SUMMARY:
        return size == 2 + sizeof(MarketSummary) && at<std::int16_t>(p, 0) >= 1 ? std::string() : "summary";
    case MSG_RANKING: {
        const int n = at<std::int16_t>(p, 4);
        if (!count(8, sizeof(RankWireEntry), n))
            return "ranking count";
        for (int k = 0; k < n; ++k) {
            const auto e = at<RankWireEntry>(p, 8 + 17 * k);
            // Code 0 is let through without a look at its market, so a ranking may contain entries
            // that name no security.
            if (e.code != 0 && !market(e.market, e.code))
                return "ranking entry";
        }
        return {};
    }
    case MSG_MONEYFLOW_MINUTES: {
        const int n = at<std::int16_t>(p, 5);
        const int start = at<std::int16_t>(p, 7);
        // The start index and the count together may not pass 241, whichever piece of the day this
        // is. A piece that starts at 200 can hold at most 41 records by this rule.
        return count(9, sizeof(MoneyFlowRecord), n) && start + n <= 241 ? std::string() : "money-flow count";
    }
    case MSG_MONEYFLOW_LATEST:
        return size == 13 + sizeof(MoneyFlowRecord) && at<std::int16_t>(p, 4) >= 1 &&
                       market(std::uint8_t(p[8]), at<std::int32_t>(p, 9))
                   ? std::string()
                   : "latest money flow";
    case MSG_ABNORMAL: {
        const int n = at<std::int16_t>(p, 4);
        if (!count(8, sizeof(AbnormalEvent), n))
            return "abnormal count";
        for (int k = 0; k < n; ++k) {
            const auto e = at<AbnormalEvent>(p, 8 + 25 * k);
            // Event kinds run from 10 to 17, both included. The records are 25 bytes each after an
            // 8-byte head.
            if (e.kind < 10 || e.kind > 17)
                return "abnormal kind";
        }
        return {};
    }
    // Types without a case count as a problem, so a loop that runs problemOf() over everything
    // received also catches messages that do not belong to the answer.
    default:
        return "unexpected type";
    }
}

// Gives the tests a running simulator and one client connected to it. A test that needs other
// server options starts its own simulator and puts it in `server`; the client made here was
// connected to the earlier one, so such a test opens a client of its own.
class Server : public SimFixture
{
protected:
    // The base class goes first, because the port to connect to comes from the server it sets up.
    // A failed assertion here is fatal, and the test body is then skipped.
    void SetUp() override
    {
        SimFixture::SetUp();
        ASSERT_TRUE(client.connectTo(server->quotePort()));
    }
    const sim::Universe& universe() { return *server->engine().universe(); }
    int tradingDate() { return server->engine().snapshot()->tradingDate(); }
    // Connected but not yet past the handshake. Tests that study the session call handshake() and
    // login() themselves; the others call ready(), after which data requests are answered.
    QuoteClient client;
};

} // namespace

TEST_F(Server, HandshakeIsCheckedAndComesFirst)
{
    // Before the handshake nothing is answered.
    client.send(BuildSecurityListRequest(0));
    QByteArray bad = BuildHandshake(103000);
    // XOR with a non-zero value changes the byte whatever it held, so the handshake is wrong for
    // certain while its length stays right.
    bad[10] = char(bad[10] ^ 0x5A);
    client.send(bad);
    auto refused = client.next(MSG_HANDSHAKE);
    ASSERT_TRUE(refused);
    // Comparing with an optional that holds 0 tells a refusal from an answer that could not be
    // parsed, which would be an empty optional.
    EXPECT_EQ(ParseHandshakeAnswer(payloadOf(*refused)), std::optional<std::uint8_t>(0));
    // The same connection is used again: a refused handshake does not end it, and a correct one is
    // still accepted.
    ASSERT_TRUE(client.handshake());
    // Logged out, data requests stay unanswered; keep-alives are answered with flags 1.
    client.send(BuildSecurityListRequest(0));
    // Sent after the list request on purpose. Answers come in order, so once the keep-alive is
    // answered the list request has been dealt with.
    client.send(BuildKeepAlive());
    const auto alive = client.next(MSG_KEEPALIVE);
    ASSERT_TRUE(alive);
    EXPECT_EQ((*alive)[5], 1);
    // sync() sends a keep-alive of its own and returns what arrived ahead of its answer. This is
    // how the tests show that something was not answered without waiting for a timeout.
    for (const QByteArray& m : client.sync())
        EXPECT_NE(typeOf(m), MSG_SECURITY_LIST);
}

TEST_F(Server, LoginChecksThePassword)
{
    ASSERT_TRUE(client.handshake());
    // All three logins run on one connection, so this also shows that a failed attempt leaves the
    // session open for the next.
    const auto wrong = client.login(QStringLiteral("demo"), QStringLiteral("demo124"));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->result, 0);
    EXPECT_EQ(wrong->errorText, QString::fromUtf8("用户名或密码错误"));
    const auto unknown = client.login(QStringLiteral("nobody"), QStringLiteral("demo123"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->result, 0);
    const auto good = client.login(QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->result, 1);
    EXPECT_EQ(good->userId, QStringLiteral("1001"));
    EXPECT_TRUE(good->errorText.isEmpty());

    // Logout is answered; afterwards data requests are not.
    client.send(BuildLogout());
    ASSERT_TRUE(client.next(MSG_LOGOUT));
    client.send(BuildMarketSummaryRequest());
    // The summary request follows the logout on the same connection. The session still answers
    // keep-alives, or sync() could not finish its round trip, but no longer answers data requests.
    for (const QByteArray& m : client.sync())
        EXPECT_NE(typeOf(m), MSG_MARKET_SUMMARY);
}

TEST_F(Server, KeyLoginNeedsTheRightKey)
{
    ASSERT_TRUE(client.handshake());
    client.send(BuildKeyLogin(QStringLiteral("1001"), QString()));
    auto answer = client.next(MSG_KEY_LOGIN);
    ASSERT_TRUE(answer);
    // Index 6 is the first byte after the header and holds the result: 0 for refused, 1 for
    // accepted.
    EXPECT_EQ((*answer)[6], 0);
    // The refusal must have an effect beyond the answer byte: the session may not count as logged
    // in. The same request is sent again after the accepted key and must then be answered.
    client.send(BuildMarketSummaryRequest());
    for (const QByteArray& m : client.sync())
        EXPECT_NE(typeOf(m), MSG_MARKET_SUMMARY);

    // The id is the one a login as demo returns in `userId`, and the key is that user's password.
    client.send(BuildKeyLogin(QStringLiteral("1001"), QStringLiteral("demo123")));
    answer = client.next(MSG_KEY_LOGIN);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[6], 1);
    client.send(BuildMarketSummaryRequest());
    EXPECT_TRUE(client.next(MSG_MARKET_SUMMARY));
}

TEST_F(Server, EveryRequestGetsWellFormedAnswers)
{
    ASSERT_TRUE(client.ready());
    const sim::Universe& u = universe();
    const int date = tradingDate();
    // Takes a security by its position after the main index of market 0, then looks it up again by
    // market and code. If the position lay outside market 0 the lookup could fail, which the
    // assertion below catches before the index is used.
    const int stock = u.find(0, u.at(u.mainIndex(0) + 20).code());
    ASSERT_GE(stock, 0);
    const std::uint8_t mk = u.at(stock).market;
    const std::int32_t code = u.at(stock).code();
    const WatchItem items[] = {{0, 1}, {mk, code}, {1, 399001}, {1, 999999} /* unknown: skipped */};
    std::vector<std::int32_t> allCodes;
    for (const auto& p : u.securities())
        allCodes.push_back(p.code());

    // Each row pairs a request with the message type its answer must have; `what` names the row in
    // failure messages, since many rows share one loop and one type can stand in several rows.
    const struct
    {
        const char* what;
        QByteArray request;
        std::uint8_t answer;
    } cases[] = {
        {"sectors", BuildSectorsRequest(kSectorList), MSG_SECTORS},
        {"members", BuildSectorsRequest(kSectorMembers), MSG_SECTORS},
        {"daily", BuildDailyKLinesRequest(mk, code, date), MSG_DAILY_KLINE},
        {"minute 1", BuildIntradayKLinesRequest(1, mk, code, 20241010, date), MSG_INTRADAY_KLINE},
        {"minute 60", BuildIntradayKLinesRequest(60, mk, code, 20241010, date), MSG_INTRADAY_KLINE},
        {"snapshot", BuildSnapshotRequest(mk, code), MSG_SNAPSHOT},
        {"ticks", BuildTicksRequest(mk, code, 0), MSG_TICKS},
        {"list", BuildSecurityListRequest(0), MSG_SECURITY_LIST},
        {"quotes", BuildQuotesRequest(items), MSG_QUOTES},
        {"finance", BuildFinanceRequest(items), MSG_FINANCE},
        {"ex-rights", BuildExRightsRequest(mk, code), MSG_EXRIGHTS},
        {"summary", BuildMarketSummaryRequest(), MSG_MARKET_SUMMARY},
        {"top lists", BuildRankingRequest(kRankingTop, kAllMarkets, kKindAShare, kRankingTopCount),
         MSG_RANKING},
        {"full list", BuildRankingRequest(kRankingFull, 1, kKindAShare, 0), MSG_RANKING},
        {"flow minutes", BuildMoneyFlowMinutesRequest(mk, code, 0), MSG_MONEYFLOW_MINUTES},
        {"flow", BuildMoneyFlowRequest(mk, code), MSG_MONEYFLOW_LATEST},
        {"abnormal today", BuildAbnormalEventsRequest(allCodes, date), MSG_ABNORMAL},
        {"abnormal day", BuildAbnormalDayRequest(20241014), MSG_ABNORMAL},
    };
    for (const auto& c : cases) {
        client.send(c.request);
        // The first message of the expected type is checked by itself, then whatever follows.
        // Draining the stream with sync() also matters for the next row: leftover pieces of a
        // split answer could otherwise be taken for the answer to the following request of the
        // same type.
        const auto answer = client.next(c.answer);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(problemOf(*answer), "") << c.what;
        for (const QByteArray& rest : client.sync()) // the rest of a split answer
            EXPECT_EQ(problemOf(rest), "") << c.what;
    }

    // The quote answer carries exactly the known securities, in the order asked.
    client.send(BuildQuotesRequest(items));
    const auto quotes = client.next(MSG_QUOTES);
    ASSERT_TRUE(quotes);
    const QByteArray qp = payloadOf(*quotes);
    // Four items were asked for and one of them is unknown, so three come back. The unknown one
    // leaves no gap and no empty record.
    ASSERT_EQ(at<std::int16_t>(qp, 0), 3);
    // The unary plus makes a copy of the field. The wire records are packed, and the test macros
    // take their arguments by reference, which cannot bind to a packed field. Records are 73
    // bytes, so the second starts at 2 + 73 = 75.
    EXPECT_EQ(+at<QuoteBlock>(qp, 2).code, 1);
    EXPECT_EQ(+at<QuoteBlock>(qp, 2 + 73).code, code);
    EXPECT_GT(+at<QuoteBlock>(qp, 2 + 73).prevClose, 0.0f);

    // The trading date, then the server-time notice.
    client.send(BuildTradingDateRequest());
    // One request brings two messages, read here in the order they are sent: the date first, then
    // the time. Both keep their value at payload offset 1.
    const auto td = client.next(MSG_TRADING_DATE);
    ASSERT_TRUE(td);
    EXPECT_EQ(at<std::int32_t>(payloadOf(*td), 1), 20241016);
    const auto st = client.next(protocol::MSG_SERVER_TIME);
    ASSERT_TRUE(st);
    // The seconds are turned into local time. The comparison is exact to the second, so it holds
    // only while the simulated clock stands at 10:30:00.
    const QDateTime serverTime = QDateTime::fromSecsSinceEpoch(at<std::int64_t>(payloadOf(*st), 1));
    EXPECT_EQ(serverTime.time(), QTime(10, 30));

    // A 15-minute request may be served from 5-minute bars: the base divides the request.
    for (int i = 0; i < u.size(); i += 17) {
        client.send(BuildIntradayKLinesRequest(15, u.at(i).market, u.at(i).code(), 20241010, date));
        const auto a = client.next(MSG_INTRADAY_KLINE);
        ASSERT_TRUE(a);
        const QByteArray p = payloadOf(*a);
        // Byte 0 names the bars that were really sent and byte 1 repeats the 15 that was asked
        // for, so a client can tell that it has to merge three 5-minute bars into one.
        ASSERT_TRUE(p[0] == 15 || p[0] == 5);
        ASSERT_EQ(p[1], 15);
        ASSERT_EQ(problemOf(*a), "");
    }
}

TEST_F(Server, MalformedRequestsGetNothingAndTheSessionGoesOn)
{
    ASSERT_TRUE(client.ready());
    QByteArray shortQuotes = BuildQuotesRequest(std::vector<WatchItem>{{0, 1}, {1, 399001}});
    // Items are 5 bytes each, so this cuts into the second one: the count still says 2, but the
    // data ends after one item and two bytes.
    shortQuotes.chop(3);
    // The length in the header is rewritten to the shortened size. Without this the server would
    // wait for three more bytes and take them from the next message, and the test would exercise
    // the framing instead of the check of the count.
    qToLittleEndian<std::uint32_t>(std::uint32_t(shortQuotes.size()), shortQuotes.data());
    QByteArray badPeriod = BuildIntradayKLinesRequest(7, 0, 1, 20241010, 20241016);
    QByteArray badMarket = BuildSnapshotRequest(3, 1);
    QByteArray unknownType = BuildKeepAlive();
    // Byte 4 of the header is the message type. The rest of the keep-alive stays as built, so the
    // frame is valid apart from a type the server does not know.
    unknownType[4] = char(99);
    for (const QByteArray& m : {shortQuotes, badPeriod, badMarket, unknownType})
        client.send(m);
    // No message at all may come back; the answer to the keep-alive of sync() is not among those
    // it returns. Getting through sync() also proves that the session is still alive.
    for (const QByteArray& m : client.sync())
        ADD_FAILURE() << "answered " << int(typeOf(m));
    // Can be read without waiting: the keep-alive of sync() was answered after the four requests
    // had been handled.
    EXPECT_GE(server->services().control.malformed.load(), 4u);
}

TEST_F(Server, LongAnswersAreSplitWithStartIndexes)
{
    ASSERT_TRUE(client.ready());
    const sim::Universe& u = universe();

    // The Shenzhen list is longer than one message holds.
    client.send(BuildSecurityListRequest(1));
    // Counted from the universe itself, so the expected length follows the generated market and is
    // not a fixed number.
    const int total = int(std::count_if(u.securities().begin(), u.securities().end(),
                                        [](const sim::SecurityProfile& p) { return p.market == 1; }));
    int got = 0;
    // collect() hands the predicate the whole list of messages so far each time, which is why the
    // sum starts again from 0 on every call. It stops at `>=`, so too many entries also end the
    // wait, and the exact comparison afterwards reports them.
    const auto lists = client.collect(MSG_SECURITY_LIST, [&](const std::vector<QByteArray>& ms) {
        got = 0;
        for (const QByteArray& m : ms)
            got += at<std::int16_t>(payloadOf(m), 5);
        return got >= total;
    });
    ASSERT_EQ(got, total);
    EXPECT_GE(lists.size(), 1u);

    // Memberships arrive in pieces whose start indexes run on without gaps.
    client.send(BuildSectorsRequest(kSectorMembers));
    const int members = int(u.members().size());
    int next = 0;
    const auto pieces = client.collect(MSG_SECTORS, [&](const std::vector<QByteArray>& ms) {
        next = 0;
        for (const QByteArray& m : ms) {
            // The start index at offset 2 must equal the number of members seen before this piece.
            // EXPECT is used because the lambda returns a bool, and the ASSERT macros return
            // without a value.
            EXPECT_EQ(at<std::int16_t>(payloadOf(m), 2), next);
            next += at<std::int16_t>(payloadOf(m), 0);
        }
        return next >= members;
    });
    EXPECT_EQ(next, members);
    // Rounds up to whole pieces of 1168 members: 1168 members make (1168 + 1167) / 1168 = 1 piece
    // and 1169 make 2. This also shows that no piece but the last is left partly filled.
    EXPECT_EQ(pieces.size(), std::size_t((members + 1167) / 1168));

    // A busy security's ticks of the morning exceed one message; pages run on from `held`.
    const auto snap = server->engine().snapshot();
    // Finds the security with the highest tick count; on a tie the lower index stays. The choice
    // depends on the snapshot, so it is searched for and not written down as a code.
    int busiest = 0;
    for (int i = 0; i < u.size(); ++i) {
        if (snap->totals[std::size_t(i)].ticks > snap->totals[std::size_t(busiest)].ticks)
            busiest = i;
    }
    const int ticks = snap->totals[std::size_t(busiest)].ticks;
    ASSERT_GT(ticks, 481);
    // Stands for the ticks a client already has. The first piece must then start at index 17, not
    // at 0.
    const int held = 17;
    client.send(BuildTicksRequest(u.at(busiest).market, u.at(busiest).code(), held));
    int at0 = held;
    const auto tickPieces = client.collect(MSG_TICKS, [&](const std::vector<QByteArray>& ms) {
        at0 = held;
        for (const QByteArray& m : ms) {
            EXPECT_EQ(problemOf(m), "");
            EXPECT_EQ(at<std::int16_t>(payloadOf(m), 7), at0);
            at0 += at<std::int16_t>(payloadOf(m), 5);
        }
        // The answer ends at tick index 5000 even when there are more. With 6000 ticks and 17
        // held, indexes 17 to 4999 arrive, which is 4983 ticks.
        return at0 >= std::min(ticks, 5000);
    });
    EXPECT_EQ(at0, std::min(ticks, 5000));
    EXPECT_GT(tickPieces.size(), 1u);

    // Money-flow minutes: pieces of at most 47 records from the asked minute on.
    client.send(BuildMoneyFlowMinutesRequest(u.at(busiest).market, u.at(busiest).code(), 3));
    int minute = 3;
    // The number of minutes finished at the snapshot's time, taken from the simulator's own
    // function. The running minute is not part of the answer, so the last piece ends exactly here.
    // With 60 finished minutes the pieces would start at 3 and 50.
    const int complete = sim::flowMinutesCompleted(snap->seconds);
    // The messages are not needed afterwards: `minute` is captured by reference and holds the end
    // of the last piece once collect() returns.
    client.collect(MSG_MONEYFLOW_MINUTES, [&](const std::vector<QByteArray>& ms) {
        minute = 3;
        for (const QByteArray& m : ms) {
            EXPECT_EQ(at<std::int16_t>(payloadOf(m), 7), minute);
            minute += at<std::int16_t>(payloadOf(m), 5);
        }
        return minute >= complete;
    });
    EXPECT_EQ(minute, complete);

    // Daily pages of 201 that end on the asked date; the older page repeats the oldest bar.
    const int stock = u.find(0, u.at(u.mainIndex(0) + 5).code());
    client.send(BuildDailyKLinesRequest(0, u.at(stock).code(), tradingDate()));
    const auto page1 = client.next(MSG_DAILY_KLINE);
    ASSERT_TRUE(page1);
    ASSERT_EQ(at<std::int16_t>(payloadOf(*page1), 5), 201);
    const std::int32_t oldest = at<DailyKLine>(payloadOf(*page1), 7).date;
    // Bars run from old to new, so the first of 201 is the oldest and the last stands at 7 + 40 *
    // 200. It must be today's bar, as today was the end date asked for.
    EXPECT_EQ(at<DailyKLine>(payloadOf(*page1), 7 + 40 * 200).date, tradingDate());
    // Asks again with the oldest date already held as the new end. The end date is included, so
    // the two pages overlap by one day, and the client can see that they join.
    client.send(BuildDailyKLinesRequest(0, u.at(stock).code(), oldest));
    const auto page2 = client.next(MSG_DAILY_KLINE);
    ASSERT_TRUE(page2);
    const int n2 = at<std::int16_t>(payloadOf(*page2), 5);
    // Must hold before the next line, where a count of 0 would give an offset in front of the
    // first record.
    ASSERT_GT(n2, 0);
    EXPECT_EQ(at<DailyKLine>(payloadOf(*page2), 7 + 40 * (n2 - 1)).date, oldest);
}

TEST(Answers, AbnormalDaysSplitAsTheDownloadExpects)
{
    // A full-size market has days with more events than one piece holds.
    sim::UniverseOptions uo;
    uo.seed = 5;
    uo.historyYears = 2;
    uo.anchorDay = sim::dayFromDate(20241016);
    auto universe = sim::Universe::build(uo);
    platform::ManualClock real(0);
    sim::SimClock clock(real, uo.anchorDay, 10 * 3600, 0);
    sim::MarketEngine engine(universe, clock);
    sim::EventArchive archive(universe);
    const auto snap = engine.snapshot();
    int checked = 0;
    // Walks back over the trading days before the anchor day. Days are running numbers here, so
    // the limit of 120 means calendar days, and weekends use up part of it.
    for (int d = sim::previousTradingDay(uo.anchorDay); d > uo.anchorDay - 120;
         d = sim::previousTradingDay(d)) {
        const int total = int(archive.eventsOf(uo.anchorDay, d)->size());
        // A day with exactly 326 events would fill its only piece, and the rule for the last piece
        // checked below could not hold. This guards the generated data as well as the code.
        EXPECT_NE(total, 326);
        const sim::Answer a =
            sim::answerMarketData(*snap, archive, BuildAbnormalDayRequest(sim::dateFromDay(d)));
        ASSERT_FALSE(a.malformed);
        int collected = 0;
        for (std::size_t k = 0; k < a.messages.size(); ++k) {
            ASSERT_EQ(problemOf(a.messages[k]), "");
            const QByteArray p = payloadOf(a.messages[k]);
            const int n = at<std::int16_t>(p, 4);
            EXPECT_EQ(at<std::int32_t>(p, 0), sim::dateFromDay(d));
            // Start indexes count the events sent before. A day of 700 events comes as 326, 326
            // and 48 with start indexes 0, 326 and 652.
            EXPECT_EQ(at<std::int16_t>(p, 6), collected);
            // The download takes a piece of fewer than 326 events as the last.
            EXPECT_EQ(n < 326, k + 1 == a.messages.size());
            collected += n;
        }
        EXPECT_EQ(collected, total);
        // Adds 1 for each day that needed more than one message. The check after the loop makes
        // sure at least one day was split, or the rules above would have been tried on single
        // pieces alone.
        checked += a.messages.size() > 1;
    }
    EXPECT_GT(checked, 0);
    // Asked from an index on, the pieces count from there.
    const int day = sim::previousTradingDay(uo.anchorDay);
    QByteArray from = BuildAbnormalDayRequest(sim::dateFromDay(day));
    // Overwrites the start index inside the finished request, at byte 15 counted from the start of
    // the message. The first piece of the answer must then name 5 as its own start.
    qToLittleEndian<std::int16_t>(5, from.data() + 15);
    const sim::Answer rest = sim::answerMarketData(*snap, archive, from);
    ASSERT_FALSE(rest.messages.empty());
    EXPECT_EQ(at<std::int16_t>(payloadOf(rest.messages[0]), 6), 5);
}

TEST_F(Server, SameSeedGivesTheSameAnswers)
{
    auto twin = startSim(smallOptions(usersFile()));
    // Started with a second argument of 8 where the twin uses the default, and expected to answer
    // at least one request differently.
    auto other = startSim(smallOptions(usersFile(), 8));
    QuoteClient a;
    QuoteClient b;
    QuoteClient c;
    ASSERT_TRUE(a.connectTo(twin->quotePort()) && a.ready());
    ASSERT_TRUE(b.connectTo(server->quotePort()) && b.ready());
    ASSERT_TRUE(c.connectTo(other->quotePort()) && c.ready());
    const std::vector<WatchItem> items = {{0, 1}, {1, 399001}};
    const QByteArray requests[] = {
        BuildSecurityListRequest(0), BuildQuotesRequest(items),
        BuildMarketSummaryRequest(), BuildDailyKLinesRequest(1, 399001, 20241016),
        BuildTicksRequest(0, 1, 0),  BuildRankingRequest(kRankingTop, kAllMarkets, kKindAShare, 10),
    };
    bool differs = false;
    for (const QByteArray& r : requests) {
        a.send(r);
        b.send(r);
        c.send(r);
        // Requests and their answers share the type number, so byte 4 of the request tells what to
        // wait for.
        const std::uint8_t type = std::uint8_t(r[4]);
        const auto x = a.next(type);
        const auto y = b.next(type);
        const auto z = c.next(type);
        ASSERT_TRUE(x && y && z);
        // Compares whole messages byte for byte. A field filled from the real clock, from a random
        // source that is not seeded or from memory left unset would break this.
        EXPECT_EQ(*x, *y) << int(type);
        // One difference over all requests is enough; a single answer may well be the same under
        // both seeds.
        differs = differs || *x != *z;
    }
    EXPECT_TRUE(differs);
}

TEST_F(Server, ClientsAreServedAtOnceAndAStalledOneHoldsNoOneUp)
{
    ASSERT_TRUE(client.ready());
    QuoteClient second;
    ASSERT_TRUE(second.connectTo(server->quotePort()) &&
                second.ready(QStringLiteral("other"), QStringLiteral("secret9")));
    // The first client asks for megabytes and reads none of it.
    const auto snap = server->engine().snapshot();
    int busiest = 0;
    for (int i = 0; i < int(snap->totals.size()); ++i) {
        if (snap->totals[std::size_t(i)].ticks > snap->totals[std::size_t(busiest)].ticks)
            busiest = i;
    }
    const sim::SecurityProfile& p = universe().at(busiest);
    // With this limit Qt stops taking data from the socket after 1024 unread bytes, so TCP makes
    // the server's writes to this client back up. Without it the answers would pile up in the
    // client's memory and the server would never notice a slow reader.
    client.socket().setReadBufferSize(1024);
    for (int k = 0; k < 300; ++k)
        client.send(BuildTicksRequest(p.market, p.code(), 0));
    for (int k = 0; k < 20; ++k) {
        second.send(BuildMarketSummaryRequest());
        // The short timeout is the real check: each of the twenty rounds must finish within five
        // seconds while the first client's answers are still waiting.
        ASSERT_TRUE(second.next(MSG_MARKET_SUMMARY, std::chrono::seconds(5))) << k;
    }
    // Both connections are still counted at the end, so the stalled client was neither served at
    // the other's cost nor cut off.
    EXPECT_GE(server->quoteServer().connectionCount(), 2);
}

TEST_F(Server, WatchlistsAreKeptPerUser)
{
    ASSERT_TRUE(client.ready());
    const std::vector<WatchItem> mine = {{0, 1}, {1, 399001}};
    client.send(BuildWatchlistUpload(mine));
    const auto result = client.next(MSG_WATCHLIST_UPLOAD);
    ASSERT_TRUE(result);
    // The result is a 16-bit number at offset 1: 1 when the list was stored, 0 when it was
    // refused.
    EXPECT_EQ(at<std::int16_t>(payloadOf(*result), 1), 1);

    // A second connection for the same user. It finds the list while the first session is still
    // open, so the list belongs to the user and is not held back until the uploader leaves.
    QuoteClient again;
    ASSERT_TRUE(again.connectTo(server->quotePort()) && again.ready());
    again.send(BuildWatchlistDownload());
    const auto list = again.next(MSG_WATCHLIST_DOWNLOAD);
    ASSERT_TRUE(list);
    const QByteArray p = payloadOf(*list);
    ASSERT_EQ(at<std::int16_t>(p, 1), 2);
    // Items are 5 bytes and start after a 3-byte head, so the second one is at offset 8. Checking
    // it shows that the order was kept too.
    EXPECT_EQ(+at<WatchItem>(p, 3 + 5).code, 399001);

    QuoteClient other;
    ASSERT_TRUE(other.connectTo(server->quotePort()) &&
                other.ready(QStringLiteral("other"), QStringLiteral("secret9")));
    other.send(BuildWatchlistDownload());
    const auto empty = other.next(MSG_WATCHLIST_DOWNLOAD);
    ASSERT_TRUE(empty);
    EXPECT_EQ(at<std::int16_t>(payloadOf(*empty), 1), 0);

    // A list naming an unknown security is refused and leaves the stored one.
    client.send(BuildWatchlistUpload(std::vector<WatchItem>{{0, 12345}}));
    const auto refused = client.next(MSG_WATCHLIST_UPLOAD);
    ASSERT_TRUE(refused);
    EXPECT_EQ(at<std::int16_t>(payloadOf(*refused), 1), 0);
}

TEST_F(Server, UpdateInformationAndFiles)
{
    testsupport::TempDir updates;
    updates.write(QStringLiteral("Update.txt"), "TULVE_1.rar\n");
    updates.write(QStringLiteral("TULVE_1.rar"), "archive bytes");
    auto o = smallOptions(usersFile());
    o.updatesDir = updates.path();
    // The updates directory is a start option, so the files are written first and a new simulator
    // takes the place of the fixture's.
    server = startSim(o);
    QuoteClient c;
    ASSERT_TRUE(c.connectTo(server->quotePort()) && c.handshake());
    // Asked before any login: the update check runs as soon as the session is up.
    for (const auto& [asked, expected, present] : std::vector<std::tuple<QString, QByteArray, int>>{
             {QString(), "Update.txt", 1},
             {QStringLiteral("TULVE_1.rar"), "TULVE_1.rar", 1},
             {QStringLiteral("Settings._ini"), "Settings._ini", 0}}) {
        c.send(BuildUpdateInfoRequest(asked));
        const auto a = c.next(MSG_UPDATE_INFO);
        ASSERT_TRUE(a);
        const QByteArray p = payloadOf(*a);
        // The layout is fixed: 64 bytes for the name, 8 for the file time at offset 64 and 4 for
        // the flag at offset 72.
        ASSERT_EQ(p.size(), 76);
        EXPECT_EQ(p.left(int(expected.size())), expected);
        EXPECT_EQ(at<std::int32_t>(p, 72), present) << expected.toStdString();
        if (present) {
            EXPECT_GT(at<std::uint64_t>(p, 64), 116444736000000000ull); // after 1970 as a FILETIME
        }
    }
    // The query after the name plays no part in finding the file.
    EXPECT_EQ(http("GET", QStringLiteral("/Product/Update/TULVE_1.rar?s=42")).second,
              QByteArray("archive bytes"));
    // `%2F` decodes to a slash, so the name becomes `../users.txt`. It gets the same 404 as a file
    // that does not exist.
    EXPECT_EQ(http("GET", QStringLiteral("/Product/Update/..%2Fusers.txt")).first, 404);
    EXPECT_EQ(http("GET", QStringLiteral("/Product/Update/missing.rar")).first, 404);
}

// ---------------------------------------------------------------------------------------------
// The web side.

namespace {

// Builds the `v` parameter of the web login the way the client does. Each value is written as its
// length, a comma and the text, one after another: "103000" and "demo" give "6,1030004,demo". The
// lengths let the reader split the text without separators, so the order of the values matters.
QByteArray loginParameter(const QStringList& values)
{
    QString text;
    // The length counts characters, not GBK bytes: a name of two Chinese characters is written
    // with a 2 although it takes 4 bytes after the conversion. A parser has to decode the text
    // before it counts.
    for (const QString& v : values)
        text += QStringLiteral("%1,%2").arg(v.size()).arg(v);
    QByteArray scrambled = ScramblePassword(platform::toGbk(text));
    const qsizetype zero = scrambled.indexOf('\0');
    // Scrambling can produce a zero byte, and what follows it is dropped, as with a C string. The
    // server has to cope with a parameter that was cut short this way.
    if (zero >= 0)
        scrambled.truncate(zero);
    return scrambled.toHex().toUpper();
}

} // namespace

TEST_F(Server, WebLoginAnswersTheJsonArray)
{
    const struct
    {
        QString user;
        QString password;
        const char* first;
    } cases[] = {
        {QStringLiteral("demo"), QStringLiteral("demo123"), "1"},
        {QStringLiteral("demo"), QStringLiteral("wrong"), "0"},
        {QString::fromUtf8("张三"), QStringLiteral("demo123"), "0"},
    };
    // A failed login is not an HTTP error: the status is 200 in each row, and the first element of
    // the array tells the outcome.
    for (const auto& c : cases) {
        const QByteArray v = loginParameter(
            {QStringLiteral("103000"), c.user, c.password, QStringLiteral("TULVE"), QStringLiteral("21")});
        const auto [status, body] = http(
            "GET",
            QStringLiteral("/Ashx/Login.ashx?Method=LoginIn&v=%1&RememberPwd=1").arg(QString::fromLatin1(v)));
        EXPECT_EQ(status, 200);
        EXPECT_LE(body.size(), 512);
        const QJsonArray a = QJsonDocument::fromJson(body).array();
        // Guards the access to the first element below. A body that is no JSON array parses to an
        // empty one and is shown in the failure message.
        ASSERT_FALSE(a.isEmpty()) << body.toStdString();
        EXPECT_EQ(a[0].toString(), QLatin1String(c.first)) << c.password.toStdString();
    }
    const auto garbage = http("GET", QStringLiteral("/Ashx/Login.ashx?Method=LoginIn&v=ZZ&RememberPwd=1"));
    EXPECT_EQ(QJsonDocument::fromJson(garbage.second).array()[0].toString(), QStringLiteral("0"));

    EXPECT_EQ(http("GET", QStringLiteral("/Ashx/Login.ashx?Method=CLIENTINSTALL&PR=TULVE")).first, 200);
    EXPECT_EQ(server->services().control.installNotices.load(), 1u);
    // Three logins with readable parameters and one with `ZZ` were sent; one of them was right, so
    // a refused attempt must not be counted here.
    EXPECT_EQ(server->services().control.webLoginsAccepted.load(), 1u);
}

TEST_F(Server, PagesAreSmallValidHtml)
{
    for (const char* path : {"/?PR=TULVE", "/market", "/news", "/research", "/account", "/help",
                             "/Register/Register.aspx?provider=TULVE&cv=21", "/Register/FindPwd.aspx"}) {
        const auto [status, body] = http("GET", QString::fromLatin1(path));
        EXPECT_EQ(status, 200) << path;
        EXPECT_TRUE(body.startsWith("<!DOCTYPE html>")) << path;
        EXPECT_TRUE(body.contains("</html>")) << path;
    }
    // Registration adds a user that can then log in to the quote server; names are checked.
    EXPECT_EQ(http("POST", QStringLiteral("/Register/Register.aspx"), "name=newbie&password=abc12345").first,
              200);
    // The same registration a second time: the name is now taken, so the answer changes from 200
    // to 400.
    EXPECT_EQ(http("POST", QStringLiteral("/Register/Register.aspx"), "name=newbie&password=abc12345").first,
              400);
    // The name decodes to `<b>`, and a name with such characters is refused.
    EXPECT_EQ(http("POST", QStringLiteral("/Register/Register.aspx"), "name=%3Cb%3E&password=abc12345").first,
              400);
    // The quote server reads the same users as the web pages while both are running, so the new
    // account works without a restart.
    ASSERT_TRUE(client.handshake());
    const auto a = client.login(QStringLiteral("newbie"), QStringLiteral("abc12345"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->result, 1);
}

// ---------------------------------------------------------------------------------------------
// The control interface, each fault seen from the client's side.

TEST_F(Server, DropClosesEveryConnection)
{
    ASSERT_TRUE(client.ready());
    QuoteClient second;
    // Left at the handshake on purpose: the drop must reach connections that have not logged in as
    // well.
    ASSERT_TRUE(second.connectTo(server->quotePort()) && second.handshake());
    EXPECT_EQ(admin(QStringLiteral("/admin/drop")).first, 200);
    EXPECT_TRUE(client.waitDisconnected());
    EXPECT_TRUE(second.waitDisconnected());
    // The server takes new connections afterwards.
    QuoteClient third;
    ASSERT_TRUE(third.connectTo(server->quotePort()) && third.ready());
}

TEST_F(Server, SilentKeepsTheConnectionButAnswersNothing)
{
    ASSERT_TRUE(client.ready());
    EXPECT_EQ(admin(QStringLiteral("/admin/silent?on=1")).first, 200);
    client.send(BuildKeepAlive());
    client.send(BuildMarketSummaryRequest());
    // The server takes both in (it counts them) and answers neither.
    auto& control = server->services().control;
    // Waits until the requests have been taken in before silence is lifted. Otherwise they could
    // be handled afterwards and answered, and the test would fail for the wrong reason. The
    // summary was sent last, so its count covers the keep-alive too.
    ASSERT_TRUE(testsupport::waitFor([&] { return control.requests[MSG_MARKET_SUMMARY].load() == 1; }));
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(admin(QStringLiteral("/admin/silent?on=0")).first, 200);
    // Answers come in order: had the silent keep-alive been answered, it would come first.
    const std::vector<QByteArray> before = client.sync();
    EXPECT_TRUE(before.empty());
    // One keep-alive came from this test and one from sync(), so the server counted the silent one
    // although it did not answer it.
    EXPECT_EQ(control.requests[MSG_KEEPALIVE].load(), 2u);
}

TEST_F(Server, InjectedBadFramesReachTheClient)
{
    ASSERT_TRUE(client.ready());
    // A garbage frame is cut out and dropped; the stream stays in step.
    EXPECT_EQ(admin(QStringLiteral("/admin/inject?fault=garbage")).first, 200);
    for (const QByteArray& m : client.sync())
        ADD_FAILURE() << "garbage decoded as type " << int(typeOf(m));

    // A frame whose count promises more records than it carries.
    for (const int type : {22, 20, 30, 34, 21}) {
        EXPECT_EQ(admin(QStringLiteral("/admin/inject?fault=overrun&type=%1").arg(type)).first, 200);
        const auto m = client.next(std::uint8_t(type));
        ASSERT_TRUE(m) << type;
        EXPECT_NE(problemOf(*m), "") << type;
    }
    EXPECT_EQ(admin(QStringLiteral("/admin/inject?fault=other")).first, 400);
}

TEST_F(Server, RefusedLoginsAndPushedMessages)
{
    ASSERT_TRUE(client.handshake());
    EXPECT_EQ(admin(QStringLiteral("/admin/refuse-logins?on=1")).first, 200);
    // The password is right, so the refusal comes from the switch alone. The client must still get
    // a text to show.
    const auto refused = client.login(QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, 0);
    EXPECT_FALSE(refused->errorText.isEmpty());
    EXPECT_EQ(admin(QStringLiteral("/admin/refuse-logins?on=0")).first, 200);

    // Pushed before login too (the login dialog takes them any time).
    EXPECT_EQ(admin(QStringLiteral("/admin/push?kind=A&count=2")).first, 200);
    const auto push = client.next(MSG_POPMSG);
    ASSERT_TRUE(push);
    const QByteArray p = payloadOf(*push);
    ASSERT_EQ(at<std::int16_t>(p, 0), 2);
    // Walks the records by hand. Each has a 23-byte head with the kind at offset 4 and the lengths
    // of title, body and link at 17, 19 and 21, followed by the three texts without separators.
    // The next record can be found only by adding the lengths up.
    qsizetype pos = 2;
    for (int k = 0; k < 2; ++k) {
        // The head must lie inside the payload before its lengths are read, and further down the
        // texts must fit before the link is cut out.
        ASSERT_LE(pos + 23, p.size());
        EXPECT_EQ(p[pos + 4], 'A');
        const int t = at<std::int16_t>(p, pos + 17);
        const int b = at<std::int16_t>(p, pos + 19);
        const int l = at<std::int16_t>(p, pos + 21);
        ASSERT_GT(t, 0);
        ASSERT_LE(pos + 23 + t + b + l, p.size());
        const QString link = platform::fromGbk(p.mid(pos + 23 + t + b, l));
        // The link has to carry the port the web server really got, which is not fixed in these
        // tests. The page behind it is then fetched to show that the link leads somewhere.
        EXPECT_TRUE(link.startsWith(QStringLiteral("http://127.0.0.1:%1/news/").arg(server->webPort())))
            << link.toStdString();
        EXPECT_EQ(http("GET", QUrl(link).path()).first, 200);
        pos += 23 + t + b + l;
    }
    // The last record must end exactly at the end of the payload; a wrong length in one of them
    // would show here.
    EXPECT_EQ(pos, p.size());
    EXPECT_EQ(admin(QStringLiteral("/admin/push?kind=N&title=%E6%B5%8B%E8%AF%95&body=hello")).first, 200);
    const auto custom = client.next(MSG_POPMSG);
    ASSERT_TRUE(custom);
    // The title arrives as percent-encoded UTF-8 and is sent on in GBK, where the two characters
    // take 4 bytes. The title begins right after the 2-byte count and the 23-byte head.
    EXPECT_EQ(platform::fromGbk(payloadOf(*custom).mid(2 + 23, 4)), QString::fromUtf8("测试"));
}

TEST_F(Server, TradingDateAndClockCanBeMoved)
{
    ASSERT_TRUE(client.ready());
    EXPECT_EQ(admin(QStringLiteral("/admin/trading-date?date=20241018")).first, 200);
    client.send(BuildTradingDateRequest());
    auto td = client.next(MSG_TRADING_DATE);
    ASSERT_TRUE(td);
    EXPECT_EQ(at<std::int32_t>(payloadOf(*td), 1), 20241018);
    // A day without trading is refused.
    EXPECT_EQ(admin(QStringLiteral("/admin/trading-date?date=20241019")).first, 400); // a Saturday

    EXPECT_EQ(admin(QStringLiteral("/admin/clock?time=160000")).first, 200);
    client.send(BuildMarketSummaryRequest());
    const auto sum = client.next(MSG_MARKET_SUMMARY);
    ASSERT_TRUE(sum);
    // Moving the clock to 16:00, after the close, must change the state in the very next summary,
    // without a new login or connection.
    EXPECT_EQ(at<MarketSummary>(payloadOf(*sum), 2).markets[0].marketState, 6);
}

TEST_F(Server, StatsCountWhatArrived)
{
    ASSERT_TRUE(client.ready());
    for (int k = 0; k < 3; ++k)
        client.send(BuildMarketSummaryRequest());
    client.send(BuildKeepAlive());
    // The answer shows that the three summaries sent before it have been handled. The statistics
    // travel over a separate HTTP connection, so without this wait they could be read too early.
    ASSERT_TRUE(client.next(MSG_KEEPALIVE));
    const auto [status, body] = http("GET", QStringLiteral("/admin/stats"));
    ASSERT_EQ(status, 200);
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QJsonObject requests = o.value(QStringLiteral("requests")).toObject();
    // The keys are message types written as decimal text. A key that is absent reads as 0, so a
    // missing counter fails the comparison instead of passing unseen.
    EXPECT_EQ(requests.value(QStringLiteral("26")).toInt(), 3);
    EXPECT_EQ(requests.value(QStringLiteral("64")).toInt(), 1);
    EXPECT_EQ(requests.value(QStringLiteral("3")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("loginsAccepted")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("connectionsOpen")).toInt(), 1);
}

TEST_F(Server, ControlNeedsTheTokenWhenOneIsSet)
{
    auto o = smallOptions(usersFile());
    o.adminToken = QStringLiteral("s3cret-token");
    server = startSim(o);
    EXPECT_EQ(http("GET", QStringLiteral("/admin/stats")).first, 403);
    EXPECT_EQ(http("GET", QStringLiteral("/admin/stats"), {}, "wrong").first, 403);
    EXPECT_EQ(http("GET", QStringLiteral("/admin/stats"), {}, "s3cret-token").first, 200);
    // The token is asked for on requests that change something as on those that read, and for POST
    // as for GET.
    EXPECT_EQ(http("POST", QStringLiteral("/admin/drop")).first, 403);

    // Bound elsewhere without a token, the control interface is off altogether.
    sim::ControlState control;
    sim::WebOptions wo;
    wo.bind = QStringLiteral("0.0.0.0");
    sim::WebServer web(server->services(), wo, {});
    // Neither web server here is started: whether the control interface is on follows from the
    // bind address and the token given to the constructor.
    EXPECT_FALSE(web.adminEnabled());
    wo.adminToken = QStringLiteral("t");
    EXPECT_TRUE(sim::WebServer(server->services(), wo, {}).adminEnabled());
}

// A stop right after the start must end the web server's thread (httplib loses a stop that comes
// before its loop runs); the test hangs into its timeout when it does not.
TEST_F(Server, StopRightAfterStartEndsTheServers)
{
    for (int i = 0; i < 50; ++i) {
        sim::WebOptions wo;
        // Port 0 lets the system choose a free port, so the rounds do not depend on one port being
        // released in time. The chosen port is read before the stop.
        wo.port = 0;
        sim::WebServer web(server->services(), wo, {});
        QString error;
        ASSERT_TRUE(web.start(&error)) << error.toStdString();
        const quint16 port = web.port();
        web.stop();
        // Stopped means the port no longer takes connections.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // connectToHost() leaves the unconnected state at once, so being back in it means that the
        // attempt has ended. If something still accepted connections, the socket would stay
        // connected and the wait would run out.
        ASSERT_TRUE(testsupport::waitFor([&] { return probe.state() == QAbstractSocket::UnconnectedState; }))
            << "round " << i;
        EXPECT_EQ(probe.error(), QAbstractSocket::ConnectionRefusedError) << "round " << i;
    }
    // The destructor alone stops it as well.
    for (int i = 0; i < 50; ++i) {
        sim::WebOptions wo;
        wo.port = 0;
        sim::WebServer web(server->services(), wo, {});
        ASSERT_TRUE(web.start(nullptr));
    }
    // The whole simulator, stopped at once and then destroyed without a stop.
    for (int i = 0; i < 5; ++i) {
        auto s = startSim(smallOptions(usersFile()));
        // Even rounds stop the simulator and then destroy it, so a second shutdown in the
        // destructor must do no harm; odd rounds leave everything to the destructor.
        if (i % 2 == 0)
            s->stop();
    }
}

// ---------------------------------------------------------------------------------------------
// The program itself.

TEST(Marketsim, HelpDocumentsEveryOption)
{
    QProcess p;
    p.start(testsupport::builtAppDir() + QStringLiteral("/marketsim"), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString help = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* option : {"--quote-port", "--web-port", "--bind", "--seed", "--securities", "--date",
                               "--start-time", "--speed", "--users", "--updates", "--push-interval",
                               "--log-level", "--admin-token", "--hash-password", "--history-years"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

TEST(Marketsim, RunsOnFreePortsWithTheShippedDemoUser)
{
    QProcess p;
    p.start(testsupport::builtAppDir() + QStringLiteral("/marketsim"),
            {QStringLiteral("--quote-port"), QStringLiteral("0"), QStringLiteral("--web-port"),
             QStringLiteral("0"), QStringLiteral("--securities"), QStringLiteral("200"),
             QStringLiteral("--start-time"), QStringLiteral("10:00"), QStringLiteral("--log-level"),
             QStringLiteral("warn")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            // Output arrives in pieces of any size, so it is gathered until the ready line is
            // complete. The port line is looked for afterwards and must therefore be printed
            // before that one.
            out += p.readAllStandardOutput();
            return out.contains("marketsim: ready");
        },
        std::chrono::seconds(30)))
        << out.toStdString();
    quint16 quotePort = 0;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("marketsim: quote port "))
            quotePort = quint16(line.mid(22).toUInt());
    }
    ASSERT_NE(quotePort, 0);
    QuoteClient c;
    ASSERT_TRUE(c.connectTo(quotePort));
    // Logs in with the helper's default user. No users file is named on the command line, so the
    // account must come with the program.
    EXPECT_TRUE(c.ready());
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(10000));
    // On Unix terminate() sends SIGTERM, and a process killed by a signal is reported as crashed.
    // A normal exit with code 0 therefore shows that the program handles the request and shuts
    // down by itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(PushFeed, PacketsKeepWithinTheMessageLimit)
{
    std::vector<sim::PushMessage> messages;
    for (int i = 0; i < 20; ++i) {
        sim::PushMessage m;
        m.id = i + 1;
        m.kind = i % 2 ? 'A' : 'N';
        // The title has 300 characters and the body 1200, two GBK bytes each, so one message would
        // take about 3000 bytes uncut. Twenty of them cannot share a packet.
        m.title = QString::fromUtf8("长标题").repeated(100); // cut to fit
        m.body = QString::fromUtf8("消息正文").repeated(300);
        m.link = QStringLiteral("http://127.0.0.1:8080/news/%1").arg(i + 1);
        messages.push_back(m);
    }
    const std::vector<QByteArray> packets = sim::PushFeed::packets(messages);
    EXPECT_GT(packets.size(), 1u);
    int ids = 0;
    for (const QByteArray& packet : packets) {
        ASSERT_LE(packet.size(), qsizetype(kMaxMessageSize));
        ASSERT_EQ(typeOf(packet), MSG_POPMSG);
        const QByteArray p = payloadOf(packet);
        const int n = at<std::int16_t>(p, 0);
        // A packet without messages would be wrong too: a new one is begun only when there is
        // something to put in it.
        ASSERT_GE(n, 1);
        qsizetype pos = 2;
        for (int k = 0; k < n; ++k) {
            // Ids are compared with a counter that runs on across the packets, so a message that
            // is lost, repeated or out of order fails here. The final check that it reached 20
            // covers messages missing at the end.
            EXPECT_EQ(at<std::int32_t>(p, pos), ++ids);
            pos += 23 + at<std::int16_t>(p, pos + 17) + at<std::int16_t>(p, pos + 19) +
                   at<std::int16_t>(p, pos + 21);
        }
        EXPECT_EQ(pos, p.size());
    }
    EXPECT_EQ(ids, 20);
}
