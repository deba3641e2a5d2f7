// The handlers and the store against the simulated market server, over loopback: one marketsim
// process per test, on ports of its own.

#include "analysis/IndicatorDef.h"
#include "analysis/Indicators.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/BarAssembly.h"
#include "store/SlotRefresh.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

using namespace protocol;
using namespace store::handlers;
using store::MarketStore;

// The total over both markets, not per market; the tests compare list sizes with it exactly.
constexpr int kSecurities = 400;
constexpr std::int32_t kDate = 20241216; // a Monday

// A running marketsim with its quote port.
class Simulator
{
public:
    // Starts the process and waits up to 60 seconds until it reports ready or exits. Port 0 is
    // passed, so the real port is known only from the line it prints; if that line does not come,
    // port() stays 0 and the fixture's start() fails on it.
    explicit Simulator(const QStringList& extra = {})
    {
        m_process.setProgram(testsupport::builtAppDir() + QStringLiteral("/marketsim"));
        // The extra options come last, so a test can repeat one given here with another value: the
        // full-market test passes --securities 4500 after the 400.
        m_process.setArguments(
            QStringList{QStringLiteral("--quote-port"), QStringLiteral("0"), QStringLiteral("--web-port"),
                        QStringLiteral("0"), QStringLiteral("--securities"), QString::number(kSecurities),
                        QStringLiteral("--history-years"), QStringLiteral("3"), QStringLiteral("--date"),
                        QString::number(kDate), QStringLiteral("--start-time"), QStringLiteral("14:00"),
                        QStringLiteral("--log-level"), QStringLiteral("warn")} +
            extra);
        // Standard error is kept out of the text that is searched for the port and ready lines.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        static const QRegularExpression portLine(QStringLiteral("marketsim: quote port (\\d+)"));
        QByteArray out;
        testsupport::waitFor(
            [&] {
                // Appended rather than replaced, since the port line and the ready line can arrive
                // in different reads.
                out += m_process.readAllStandardOutput();
                return out.contains("marketsim: ready") || m_process.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60));
        const QRegularExpressionMatch m = portLine.match(QString::fromUtf8(out));
        if (m.hasMatch())
            m_port = m.captured(1).toInt();
    }
    // Asks the process to end, waits up to 5 seconds, then kills it. The last wait lets a killed
    // process finish before the QProcess member is destroyed.
    ~Simulator()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

// One post as the session's observer received it. The payload is a copy, and a post without one is
// kept as an empty array.
struct Seen
{
    int target;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    QByteArray payload;
};

// Gives each test a simulator of its own and a logged-in session. A test sends requests through
// sender(), calls barrier() and then reads the store, holding the lock of the series it walks.
// Members are destroyed in reverse order: the session first, while the simulator it talks to and
// the list its observer fills still exist.
class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override { start({}); }

    // Split from SetUp so that a test can drop the session and the simulator and start again with
    // other options. The order inside is fixed: the port must be known before the session can be
    // pointed at it.
    void start(const QStringList& extra)
    {
        sim = std::make_unique<Simulator>(extra);
        ASSERT_GT(sim->port(), 0) << "marketsim did not start";
        session = std::make_unique<cli::CliSession>(dir.path());
        session->SetServer(QStringLiteral("127.0.0.1"), sim->port());
        // Set before Connect, so that posts made during the connection and the login are recorded
        // too.
        session->setObserver(
            [this](int t, std::uint32_t m, std::uintptr_t w, std::intptr_t l, const QByteArray* p) {
                seen.push_back({t, m, w, l, p ? *p : QByteArray()});
            });
        QString error;
        ASSERT_TRUE(session->Connect(error)) << error.toStdString();
        ASSERT_TRUE(session->Login(QStringLiteral("demo"), QStringLiteral("demo123"), error))
            << error.toStdString();
    }
    MarketStore& store() { return session->store(); }
    MessageSender& sender() { return session->sender(); }
    // The tests read the store right after this call, so it marks the point where the answers to
    // the requests sent before it have been handled.
    void barrier() { ASSERT_TRUE(session->Barrier()); }
    // Runs the pending Qt events first, so that posts still in the queue reach the observer before
    // the count. The result covers everything since the fixture was built, not since the last
    // call.
    int count(int target, std::uint32_t message, std::uintptr_t wParam)
    {
        QCoreApplication::processEvents();
        return int(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.target == target && s.message == message && s.wParam == wParam;
        }));
    }
    // The securities of a market with a category bit, in code order.
    std::vector<SecurityRecord> securities(std::uint8_t market, std::uint8_t bits = kKindAShare)
    {
        // The records are copied out under the lock, so a caller can keep and walk the result
        // without holding it.
        std::vector<SecurityRecord> out;
        store::SecuritySeries& s = store().Securities(market);
        std::lock_guard lock(s);
        // One shared bit is enough: with the default mask a record that has other category bits as
        // well is still taken, and 0xFF takes a record with at least one bit set.
        for (std::int32_t i = 0; i < s.Count(); ++i)
            if (s.At(i)->base.kindBits & bits)
                out.push_back(*s.At(i));
        return out;
    }
    // Needed before securities() can return anything, so nearly every test here starts with it.
    void loadBasics()
    {
        QString error;
        ASSERT_TRUE(session->LoadBasics(error)) << error.toStdString();
    }

    // Runs tulve-cli against the simulator: its exit code (-1 on a crash) and standard output.
    std::pair<int, QByteArray> runCli(const QStringList& args, QByteArray* err = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TULVE_PASSWORD"), QStringLiteral("demo123"));
        p.setProcessEnvironment(env);
        p.start(testsupport::builtAppDir() + QStringLiteral("/tulve-cli"),
                QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(sim->port()),
                            QStringLiteral("--user"), QStringLiteral("demo")} +
                    args);
        p.waitForFinished(120000);
        if (err)
            *err = p.readAllStandardError();
        const QByteArray out = p.readAllStandardOutput();
        // The exit code means something only after a normal exit, so a crash is turned into -1,
        // which no check for 0 or 2 can mistake for a result.
        return std::make_pair(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, out);
    }

    testsupport::TempDir dir;
    std::vector<Seen> seen; // before the session: its observer fills this until the session is gone
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<cli::CliSession> session;
};

// Sends the start-up requests one by one instead of calling loadBasics(), so each answer and its
// posts can be checked by themselves.
TEST_F(EndToEnd, StartUpRequestsFillListsSectorsAndSummary)
{
    RequestSecurityList(sender(), kMarketShanghai);
    RequestSecurityList(sender(), kMarketShenzhen);
    RequestSectors(sender(), kSectorList);
    RequestSectors(sender(), kSectorMembers);
    RequestMarketSummary(sender());
    barrier();
    std::int32_t total = 0;
    for (std::uint8_t m : {kMarketShanghai, kMarketShenzhen}) {
        store::SecuritySeries& s = store().Securities(m);
        std::lock_guard lock(s);
        total += s.Count();
        for (std::int32_t i = 0; i < s.Count(); ++i) {
            EXPECT_EQ(s.At(i)->market, m);
            EXPECT_EQ(s.At(i)->base.name[8], 0);
            if (i > 0) {
                // Strictly less, so this rules out a repeated code as well as a wrong order.
                EXPECT_LT(s.At(i - 1)->base.code, s.At(i)->base.code) << "keyed by code";
            }
        }
    }
    EXPECT_EQ(total, kSecurities);
    {
        std::lock_guard lock(store().Sectors());
        EXPECT_GT(store().Sectors().Count(), 0);
    }
    {
        std::lock_guard lock(store().Members());
        EXPECT_GT(store().Members().Count(), 0);
        EXPECT_EQ(store().Members().FilledRanges().size(), 1u) << "membership pieces join into one run";
    }
    QCoreApplication::processEvents();
    // Written apart from count() because the sector list and the membership share target, message
    // and wParam; lParam alone tells them apart, 0 for the list and 1 for a membership piece.
    const auto posts = [&](std::intptr_t lParam) {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.target == ProtocolTargets::StockListHost && s.message == UM_DATA_CHANGED &&
                   s.wParam == kDataChangedSectors && s.lParam == lParam;
        });
    };
    EXPECT_EQ(posts(0), 1) << "the sector list";
    EXPECT_GE(posts(1), 1) << "the membership, once per piece";
    const MarketSummary summary = store().area().Summary();
    EXPECT_GT(float(summary.markets[0].last), 0.0f);
    EXPECT_GT(float(summary.markets[1].last), 0.0f);
    EXPECT_FALSE(foundation::MarketsClosed(store())) << "14:00 on a trading day";
}

// Requests quotes and finance for the whole market, then works out the derived fields again from
// the raw blocks of each record and compares.
TEST_F(EndToEnd, QuotesAndFinanceDeriveTheFigures)
{
    loadBasics();
    std::vector<WatchItem> items;
    for (std::uint8_t m : {kMarketShanghai, kMarketShenzhen})
        for (const SecurityRecord& r : securities(m, 0xFF))
            items.push_back({m, r.base.code});
    // Holds only if each listed security has at least one category bit, since securities() leaves
    // out a record with none.
    ASSERT_EQ(items.size(), std::size_t(kSecurities));
    ASSERT_TRUE(RequestQuotes(sender(), items));
    ASSERT_TRUE(RequestFinance(sender(), items));
    barrier();
    int derived = 0;
    for (const WatchItem& item : items) {
        const SecurityRecord r = *store().Security(item.market, item.code);
        // Both bits and no others: each record must have received its quote and its finance block
        // before the sums below mean anything.
        ASSERT_EQ(r.validFlags, kValidQuote | kValidFinance) << item.code;
        // The percentage divides by the previous close, so a record without one is left out. For a
        // close of 10 and a last price of 10.5 the change is 0.5 and the percentage 5.
        if (r.base.statusFlag == 0 && r.quote.prevClose > 0) {
            EXPECT_FLOAT_EQ(r.change, float(r.quote.last) - float(r.quote.prevClose));
            EXPECT_FLOAT_EQ(r.changePercent, r.change / r.quote.prevClose * 100.0f);
            ++derived;
        }
        if (r.quote.volume > 0) {
            // An amount of 1050000 over a volume of 1000 gives 1050, and divided by 100 an average
            // price of 10.5.
            EXPECT_FLOAT_EQ(r.averagePrice, float(r.quote.amount) / float(r.quote.volume) / 100.0f);
        }
        if (r.quote.amount > 0) {
            EXPECT_FLOAT_EQ(r.moneyRatio, float(r.quote.netInflow) / float(r.quote.amount) * 100.0f);
        }
    }
    // Keeps the check from passing on nothing: more than 200 of the 400 securities must have gone
    // through the comparison.
    EXPECT_GT(derived, kSecurities / 2);
}

// Follows a detail slot through its cycle: RequestSlot sends the requests, the answers go into the
// store, and RefreshSlot brings them from there into the slot.
TEST_F(EndToEnd, SlotGetsSnapshotAndATickPage)
{
    loadBasics();
    const SecurityRecord r = securities(kMarketShanghai).front();
    store::ClientDataArea& area = store().area();
    area.detailSlots[0].Assign(r);
    area.currentSlot = 0;
    // -1 stands for the current slot, set to 0 just above; the second half of the test names slot
    // 0 directly and works on the same one.
    store::RequestSlot(store(), sender(), -1);
    barrier();
    store::RefreshSlot(store(), -1);
    // A reference, so the second refresh further down shows through it.
    const store::DetailSlot& slot = area.detailSlots[0];
    EXPECT_EQ(slot.flags, store::kSlotSnapshot | store::kSlotTicks);
    EXPECT_GT(float(slot.detail.snapshot.prevClose), 0.0f);
    EXPECT_EQ(slot.detail.tradingDate, kDate);
    ASSERT_FALSE(slot.ticks.empty());
    for (std::size_t i = 1; i < slot.ticks.size(); ++i)
        EXPECT_LE(std::int32_t(slot.ticks[i - 1].time), std::int32_t(slot.ticks[i].time)) << "oldest first";
    // Times are numbers of the form hhmmss: from 9:25:00 to 14:01:00, one minute past the
    // simulator's start time because its clock runs on.
    EXPECT_GE(std::int32_t(slot.ticks.front().time), 92500);
    EXPECT_LE(std::int32_t(slot.ticks.back().time), 140100);

    // Asking again starts at the ticks held: nothing is fetched twice.
    const std::size_t held = slot.ticks.size();
    store::RequestSlot(store(), sender(), 0);
    barrier();
    store::RefreshSlot(store(), 0);
    EXPECT_GE(slot.ticks.size(), held);
    if (slot.ticks.size() == held) {
        EXPECT_EQ(slot.detail.lastTickVolume, std::int32_t(slot.ticks.back().volume))
            << "the volume of the slot's last tick";
    }
}

// Loads two pages of daily bars, the second starting at the last day of the first. The shared day
// must be stored once, so two pages of 201 make 401 bars and not 402.
TEST_F(EndToEnd, DailyPagesOf201LineUp)
{
    loadBasics();
    const SecurityRecord r = securities(kMarketShanghai).front();
    store().setShownSecurity(SecurityId{r.market, r.base.code});
    store::DailySeries& daily = store().Daily(r.market, r.base.code);
    RequestDailyKLines(sender(), r.market, r.base.code, kDate);
    barrier();
    std::int32_t page2Date = 0;
    {
        // Held in a block of its own, so it is free again before the next request: the handler
        // needs this lock to add the second page.
        std::lock_guard lock(daily);
        ASSERT_EQ(daily.Count(), kDailyPageBars);
        EXPECT_EQ(daily.At(0)->date, kDate);
        // Index 200 is the last and oldest bar of the first page; its date is where the second
        // page starts.
        page2Date = daily.At(200)->date;
    }
    RequestDailyKLines(sender(), r.market, r.base.code, page2Date);
    barrier();
    std::lock_guard lock(daily);
    EXPECT_EQ(daily.Count(), 401);
    EXPECT_EQ(daily.At(200)->date, page2Date);
    for (std::int32_t i = 1; i < daily.Count(); ++i)
        ASSERT_LT(daily.At(i)->date, daily.At(i - 1)->date) << "newest first, no repeated day at " << i;
    // One post per page to each of the two targets.
    EXPECT_EQ(count(ProtocolTargets::QuotationHost, UM_DATA_CHANGED, kDataChangedChart), 2);
    EXPECT_EQ(count(ProtocolTargets::DownloadManager, UM_DATA_CHANGED, MSG_DAILY_KLINE), 2);
}

TEST_F(EndToEnd, MinuteBarsExRightsAndTheBarAssembly)
{
    loadBasics();
    // Some security has ex-rights events; its adjusted weekly bars come from the bar assembly.
    std::optional<SecurityRecord> withEvents;
    // Asks for one security at a time and stops at the first that has events, so the rest of the
    // market is not requested.
    for (const SecurityRecord& r : securities(kMarketShenzhen)) {
        RequestExRights(sender(), r.market, r.base.code);
        barrier();
        store::ExRightsSeries& e = store().ExRights(r.market, r.base.code);
        std::lock_guard lock(e);
        if (e.Count() > 0) {
            EXPECT_GT(e.At(0)->date, 19900101);
            withEvents = r;
            break;
        }
    }
    ASSERT_TRUE(withEvents) << "no security of the simulated market has ex-rights events";
    EXPECT_GE(count(ProtocolTargets::QuotationHost, UM_DATA_CHANGED, kDataChangedChart), 1);

    const SecurityRecord r = *withEvents;
    store().setShownSecurity(SecurityId{r.market, r.base.code});
    store::KLineWindow w{r.market, r.base.code, store::kPeriod15Min, store::kAdjustForward, 0, 20};
    store::DataSeries<ChartBar> bars;
    bool built = false;
    // BuildChartBars returns false while it still lacks data, so loading, waiting and building are
    // repeated. The limit of 20 rounds turns data that does not come into a failure instead of an
    // endless loop.
    for (int round = 0; round < 20 && !built; ++round) {
        store::LoadBars(store(), sender(), w);
        barrier();
        built = store::BuildChartBars(store(), w, bars);
    }
    ASSERT_TRUE(built);
    {
        store::IntradayEntry& entry = store().Intraday(r.market, r.base.code);
        std::lock_guard lock(entry);
        // The 15-minute bars may be put together from 1-minute or 5-minute bars or be held as they
        // are; basePeriod() says which, and the bars it names must be present.
        const int base = entry.Period(15).basePeriod();
        EXPECT_TRUE(base == 1 || base == 5 || base == 15) << base;
        EXPECT_GT(entry.Period(base).Count(), 0);
    }
    std::lock_guard lock(bars);
    ASSERT_GT(bars.Count(), 0);
    EXPECT_EQ(bars.At(0)->intraday, 1);
    EXPECT_EQ(bars.At(0)->kline.date, kDate);
    EXPECT_LE(bars.At(0)->time, 1415) << "the slot in progress at 14:00 ends at 14:15";
    for (std::int32_t i = 1; i < bars.Count(); ++i) {
        const ChartBar& a = *bars.At(i - 1);
        const ChartBar& b = *bars.At(i);
        // Strictly newest first by day and then by time, so a slot cannot appear twice.
        EXPECT_TRUE(b.kline.date < a.kline.date || (b.kline.date == a.kline.date && b.time < a.time));
        // Time is a number of the form hhmm: 1345 % 100 is 45 minutes, a multiple of 15.
        EXPECT_EQ(std::lround(b.time % 100) % 15, 0) << "15-minute slots";
    }
}

// Sends the requests for money flow, abnormal events and rankings together, waits once, and then
// checks each kind in its own series under its own lock.
TEST_F(EndToEnd, MoneyFlowAbnormalEventsAndRankings)
{
    loadBasics();
    const std::vector<SecurityRecord> aShares = securities(kMarketShanghai);
    const SecurityRecord r = aShares.front();
    RequestMoneyFlowMinutes(sender(), r.market, r.base.code, 0);
    RequestMoneyFlow(sender(), r.market, r.base.code);

    // Plain codes without their market, because abnormal events are requested and looked up by
    // code alone.
    std::vector<std::int32_t> codes;
    for (std::uint8_t m : {kMarketShanghai, kMarketShenzhen})
        for (const SecurityRecord& s : securities(m, 0xFF))
            codes.push_back(s.base.code);
    ASSERT_TRUE(RequestAbnormalEvents(sender(), codes, kDate));
    // The Friday before the simulated Monday. Its answer is told apart below by the post to the
    // download manager.
    RequestAbnormalDay(sender(), 20241213);
    RequestRanking(sender(), kRankingTop, kAllMarkets, kKindAShare, kRankingTopCount);
    RequestRanking(sender(), kRankingFull, kMarketShenzhen, kKindAShare, 0);
    barrier();

    {
        store::MoneyFlowSeries& minutes = store().MoneyFlowMinutes(r.market, r.base.code);
        std::lock_guard lock(minutes);
        EXPECT_GE(minutes.Count(), 120) << "the morning at least, at 14:00";
        EXPECT_LE(minutes.Count(), 241);
    }
    {
        std::lock_guard lock(store().MoneyFlows(r.market));
        EXPECT_NE(store().MoneyFlows(r.market).Find(r.base.code), nullptr);
    }

    int events = 0;
    for (std::int32_t code : codes) {
        // Null is the normal result for a code without events, so it is skipped and not counted as
        // a failure.
        store::AbnormalSeries* s = store().FindAbnormal(code);
        if (!s)
            continue;
        std::lock_guard lock(*s);
        std::set<int> kinds;
        for (const AbnormalEvent& e : s->Items()) {
            EXPECT_EQ(std::int32_t(e.code), code);
            // insert() reports false for a kind already in the set, so a second event of the same
            // kind for one code fails here.
            EXPECT_TRUE(kinds.insert(e.kind).second) << "one event per kind";
            ++events;
        }
    }
    EXPECT_GT(events, 0);
    EXPECT_GE(count(ProtocolTargets::DownloadManager, UM_DATA_CHANGED, MSG_ABNORMAL), 1) << "another day";

    {
        store::RankSeries& top = store().Ranking(store::kRankTopKey);
        std::lock_guard lock(top);
        // The top ranking is nine lists of equal length, one after the other in a single series.
        ASSERT_EQ(top.Count(), 9 * kRankingTopCount);
        int resolved = 0;
        // resolved is 0 or 1, so the sum is the number of resolved entries.
        for (std::int32_t i = 0; i < top.Count(); ++i)
            resolved += top.At(i)->resolved;
        EXPECT_GT(resolved, 80);
    }
    {
        store::RankSeries& full = store().Ranking(63);
        std::lock_guard lock(full);
        EXPECT_GT(full.Count(), 10);
        // The ranking was requested for Shenzhen A shares, so it cannot be longer than the list of
        // them.
        EXPECT_LE(full.Count(), int(securities(kMarketShenzhen).size()));
    }
    EXPECT_EQ(count(ProtocolTargets::MainWindow, UM_DATA_CHANGED, kDataChangedRanking), 2);
}

TEST_F(EndToEnd, WatchlistRoundTripAndTradingDate)
{
    loadBasics();
    EXPECT_EQ(store().area().tradingDate(), kDate);
    EXPECT_EQ(count(ProtocolTargets::MainWindow, UM_CONN_STATE, kConnStateTradingDate), 1);

    const std::vector<SecurityRecord> sz = securities(kMarketShenzhen);
    // The markets alternate and the second Shenzhen code comes before the first, so any sorting on
    // the way to the server or back would show in the comparison.
    const std::vector<WatchItem> list = {{kMarketShenzhen, sz[1].base.code},
                                         {kMarketShanghai, securities(0)[0].base.code},
                                         {kMarketShenzhen, sz[0].base.code}};
    ASSERT_TRUE(UploadWatchlist(sender(), list));
    barrier();
    // The result is empty until the server has answered the upload, so its presence is waited for
    // before it is read.
    ASSERT_TRUE(
        session->WaitFor([&] { return session->uploadResult().has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(*session->uploadResult(), 1);

    // Emptied first, so the list found after the download can only have come from the server.
    store().area().SetWatchlist({});
    DownloadWatchlist(sender());
    barrier();
    EXPECT_EQ(store().area().Watchlist(), list);
    // Waits for the post instead of checking once, as it may still be on its way when the list is
    // already stored.
    EXPECT_TRUE(session->WaitFor(
        [&] {
            return count(ProtocolTargets::StockListHost, UM_DATA_CHANGED, kDataChangedWatchlistDownloaded) ==
                   1;
        },
        std::chrono::seconds(5)));
}

TEST_F(EndToEnd, PushedMessagesReachTheLoginDialog)
{
    // SetUp has started a simulator without this option. The session goes first, so that it is
    // closed before its server, and start() then builds both again.
    session.reset();
    sim.reset();
    start({QStringLiteral("--push-interval"), QStringLiteral("1")});
    // Ends as soon as one fitting post is seen and gives up after 15 seconds, many times the push
    // interval of 1.
    const bool pushed = session->WaitFor(
        [&] {
            return std::any_of(seen.begin(), seen.end(), [](const Seen& s) {
                return s.target == ProtocolTargets::LoginDialog && s.message == UM_DATA_CHANGED &&
                       s.wParam == kDataChangedPopMsg && s.payload.size() >= 2;
            });
        },
        std::chrono::seconds(15));
    EXPECT_TRUE(pushed);
}

// The store of a full simulated market, every security with its quote and finance blocks.
TEST_F(EndToEnd, FullMarketStoreStaysUnderTenMegabytes)
{
    session.reset();
    sim.reset();
    start({QStringLiteral("--securities"), QStringLiteral("4500")});
    loadBasics();
    RequestSectors(sender(), kSectorList);
    RequestSectors(sender(), kSectorMembers);
    std::vector<WatchItem> items;
    for (std::uint8_t m : {kMarketShanghai, kMarketShenzhen})
        for (const SecurityRecord& r : securities(m, 0xFF))
            items.push_back({m, r.base.code});
    ASSERT_EQ(items.size(), 4500u);
    // A request holds at most kMaxRequestItems entries, so the list is sent in pieces; min()
    // shortens the last one to what is left.
    for (std::size_t first = 0; first < items.size(); first += kMaxRequestItems) {
        const std::span<const WatchItem> chunk(items.data() + first,
                                               std::min(kMaxRequestItems, items.size() - first));
        ASSERT_TRUE(RequestQuotes(sender(), chunk));
        ASSERT_TRUE(RequestFinance(sender(), chunk));
    }
    barrier();
    // Checked before measuring, since a store with missing blocks could stay under the limit for
    // the wrong reason.
    for (const WatchItem& item : items)
        ASSERT_EQ(store().Security(item.market, item.code)->validFlags, kValidQuote | kValidFinance);
    const std::size_t bytes = store().HeapBytes();
    RecordProperty("store_bytes", int(bytes));
    std::printf("store of %zu securities with quotes and finance: %zu bytes\n", items.size(), bytes);
    // 10 << 20 is 10485760 bytes, which leaves about 2330 bytes for each of the 4500 securities.
    EXPECT_LT(bytes, std::size_t(10) << 20);
}

// The command-line client itself, as a user runs it.
TEST_F(EndToEnd, CommandLineClient)
{
    const auto run = [&](const QStringList& args, QByteArray* err = nullptr) { return runCli(args, err); };

    const auto [listRc, list] = run({QStringLiteral("list")});
    ASSERT_EQ(listRc, 0);
    const QList<QByteArray> lines = list.trimmed().split('\n');
    // One header line and then one line per security.
    ASSERT_EQ(lines.size(), kSecurities + 1);
    EXPECT_EQ(lines[0], "code,market,name,pinyin,category");

    // A Shanghai A share and a Shenzhen one, as a user would name them.
    QString sh, sz;
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> f = line.split(',');
        // The Shanghai code must have exactly this category and is passed on bare, while the
        // Shenzhen one needs just the bit and gets the prefix sz, so both ways of naming a
        // security are tried.
        if (f[4] == "0x02" && f[1] == "sh" && sh.isEmpty())
            sh = QString::fromLatin1(f[0]);
        if ((f[4].toInt(nullptr, 16) & 0x02) && f[1] == "sz" && sz.isEmpty())
            sz = QStringLiteral("sz") + QString::fromLatin1(f[0]);
    }
    const auto [quotesRc, quotes] = run({QStringLiteral("quotes"), sh, sz});
    ASSERT_EQ(quotesRc, 0);
    const QList<QByteArray> q = quotes.trimmed().split('\n');
    ASSERT_EQ(q.size(), 3);
    EXPECT_TRUE(q[1].startsWith(sh.toLatin1() + ",sh,"));
    EXPECT_TRUE(q[2].endsWith(",3")) << "quote and finance blocks present";

    const auto [klineRc, kline] =
        run({QStringLiteral("kline"), sh, QStringLiteral("--period"), QStringLiteral("week"),
             QStringLiteral("--count"), QStringLiteral("50"), QStringLiteral("--adjust"),
             QStringLiteral("forward")});
    ASSERT_EQ(klineRc, 0);
    const QList<QByteArray> k = kline.trimmed().split('\n');
    // The header and the 50 weekly bars asked for.
    ASSERT_EQ(k.size(), 51);
    // The simulated day is a Monday, so the bar of the current week has that single day in it and
    // carries its date.
    EXPECT_TRUE(k.last().startsWith(QByteArray::number(kDate))) << "the newest bar last: this week's";

    QByteArray err;
    // A well-formed code that is not in the market must end in a failure with a message, not in an
    // empty table.
    EXPECT_NE(run({QStringLiteral("quotes"), QStringLiteral("sh699999")}, &err).first, 0);
    EXPECT_TRUE(err.contains("Unknown security code")) << err.constData();
}

// A CSV value of an indicator column against the library's: empty exactly where it is not a number.
void expectValue(const QString& field, float expected, const QString& where)
{
    if (!std::isfinite(expected)) {
        EXPECT_TRUE(field.isEmpty()) << where.toStdString();
        return;
    }
    bool ok = false;
    const double v = field.toDouble(&ok);
    ASSERT_TRUE(ok) << where.toStdString() << ": " << field.toStdString();
    // The fixed part covers the rounding of the printed text, the relative part the precision of
    // large floats: for 2000 the tolerance is 0.001 + 0.02 = 0.021.
    EXPECT_NEAR(v, expected, 1e-3 + 1e-5 * std::fabs(expected)) << where.toStdString();
}

QString shCode(const SecurityRecord& r)
{
    // Padded to six digits with zeros, so that 1 becomes sh000001.
    return QStringLiteral("sh%1").arg(r.base.code, 6, 10, QLatin1Char('0'));
}

// The indicator columns of kline are the analysis library's lines over the same bars, newest bar last.
TEST_F(EndToEnd, KLineIndicatorColumnsMatchTheAnalysisLibrary)
{
    loadBasics();
    const QString code = shCode(securities(kMarketShanghai).front());
    constexpr int kCount = 120;
    cli::KLineOptions o{store::kPeriodDay, kCount, store::kAdjustForward, {}};
    QString error;
    // KDJ with params of its own, so params that go unused show.
    ASSERT_TRUE(cli::ParseIndicators(QStringLiteral("macd,KDJ:5,2,4"), o.indicators, error))
        << error.toStdString();
    std::vector<ChartBar> bars;
    // The reference bars come from the same function and options as the command's own, so both
    // sides work on the same days; the dates are still compared row by row.
    ASSERT_EQ(cli::LoadChartBars(*session, code, o, bars, error), 0) << error.toStdString();
    ASSERT_EQ(bars.size(), std::size_t(kCount));

    QString text;
    QTextStream out(&text);
    ASSERT_EQ(cli::KLineCommand(*session, code, o, out, error), 0) << error.toStdString();
    out.flush();
    const QStringList lines = text.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), kCount + 1);
    EXPECT_EQ(lines[0], QStringLiteral("date,open,high,low,close,volume,amount,MACD.DIFF,MACD.DEA,MACD.MACD,"
                                       "KDJ.1,KDJ.2,KDJ.3"));

    analysis::IndicatorTable table;
    analysis::CreateBuiltinIndicators(table);
    // Must be set before the calculation and must match the command's KDJ:5,2,4, or the two sides
    // would use different windows.
    analysis::FindIndicator(table, QStringLiteral("KDJ")).params = QStringLiteral("5,2,4");
    analysis::BarColumns columns;
    columns.Assign(bars);
    analysis::Scratch scratch;
    ASSERT_TRUE(analysis::CalculateIndicator(table, QStringLiteral("MACD"), columns, scratch));
    ASSERT_TRUE(analysis::CalculateIndicator(table, QStringLiteral("KDJ"), columns, scratch));
    const analysis::IndicatorDef* macd = table.Get(QStringLiteral("MACD"));
    const analysis::IndicatorDef* kdj = table.Get(QStringLiteral("KDJ"));

    constexpr int kWarmUp = 26; // the long MACD period
    for (int row = 1; row <= kCount; ++row) {
        // Row 1 is the oldest bar, index 119, and row 120 the newest, index 0.
        const std::size_t i = std::size_t(kCount - row); // newest first in the library
        const QStringList f = lines[row].split(u',');
        ASSERT_EQ(f.size(), 13) << row;
        // By value: a reference would read the packed field of a 46-byte bar misaligned.
        ASSERT_EQ(f[0].toInt(), std::int32_t(bars[i].kline.date)) << "row " << row << " is bar " << i;
        // MACD fills columns 7 to 9 and KDJ columns 10 to 12, after the seven columns of the bar
        // itself.
        for (std::size_t k = 0; k < 3; ++k) {
            const QString where = QStringLiteral("row %1 line %2").arg(row).arg(k);
            expectValue(f[7 + int(k)], macd->lines[k].values[i], QStringLiteral("MACD ") + where);
            expectValue(f[10 + int(k)], kdj->lines[k].values[i], QStringLiteral("KDJ ") + where);
            // expectValue accepts an empty field where the library has no number, so two empty
            // columns would match. Past the warm-up a real number is therefore required.
            if (row > kWarmUp) {
                EXPECT_TRUE(std::isfinite(f[7 + int(k)].toDouble())) << where.toStdString();
                // Needed beside the check above, because an empty text converts to 0, which is
                // finite.
                EXPECT_FALSE(f[7 + int(k)].isEmpty()) << where.toStdString();
            }
        }
    }
    EXPECT_EQ(lines.last().split(u',').first().toInt(), kDate) << "the newest bar last";

    // The command line refuses an unknown indicator before it logs in.
    QByteArray err;
    EXPECT_EQ(runCli({QStringLiteral("kline"), code, QStringLiteral("--period"), QStringLiteral("day"),
                      QStringLiteral("--count"), QStringLiteral("10"), QStringLiteral("--indicators"),
                      QStringLiteral("MACD,NOSUCH")},
                     &err)
                  .first,
              2);
    EXPECT_TRUE(err.contains("Unknown indicator NOSUCH")) << err.constData();
}

// The sample MA formula gives the built-in moving averages wherever their window is full.
TEST_F(EndToEnd, FormulaMaEqualsTheBuiltinMa)
{
    loadBasics();
    const QString code = shCode(securities(kMarketShanghai).front());
    constexpr int kCount = 150;
    const cli::KLineOptions o{store::kPeriodDay, kCount, store::kAdjustNone, {}};
    QString error;
    std::vector<ChartBar> bars;
    ASSERT_EQ(cli::LoadChartBars(*session, code, o, bars, error), 0) << error.toStdString();
    ASSERT_EQ(bars.size(), std::size_t(kCount));

    QString text;
    QTextStream out(&text);
    const QString formula = testsupport::builtAppDir() + QStringLiteral("/Formulas/MA.lua");
    ASSERT_EQ(cli::FormulaCommand(*session, formula, code, o, out, error), 0) << error.toStdString();
    out.flush();
    const QStringList lines = text.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), kCount + 1);
    // Name order is text order, which puts MA10 and MA20 before MA5.
    ASSERT_EQ(lines[0], QStringLiteral("date,close,MA10,MA20,MA5,MA60")) << "outputs in name order";

    analysis::IndicatorTable table;
    analysis::CreateBuiltinIndicators(table);
    analysis::BarColumns columns;
    columns.Assign(bars);
    analysis::Scratch scratch;
    ASSERT_TRUE(analysis::CalculateIndicator(table, QStringLiteral("MA"), columns, scratch));
    const analysis::IndicatorDef* ma = table.Get(QStringLiteral("MA"));
    // Column of the CSV and line of the built-in MA for each window.
    const struct
    {
        int window, column;
        std::size_t line;
    } kWindows[] = {{5, 4, 0}, {10, 2, 1}, {20, 3, 2}, {60, 5, 3}};
    int compared = 0;
    for (int row = 1; row <= kCount; ++row) {
        const std::size_t i = std::size_t(kCount - row);
        const QStringList f = lines[row].split(u',');
        ASSERT_EQ(f.size(), 6);
        ASSERT_EQ(f[0].toInt(), std::int32_t(bars[i].kline.date));
        for (const auto& w : kWindows) {
            if (row < w.window) // row is the count of bars up to this one
                continue;
            expectValue(f[w.column], ma->lines[w.line].values[i],
                        QStringLiteral("MA%1 row %2").arg(w.window).arg(row));
            ++compared;
        }
    }
    // 146 + 141 + 131 + 91 = 509 comparisons, so a loop that skipped rows would be noticed.
    EXPECT_EQ(compared, (kCount - 4) + (kCount - 9) + (kCount - 19) + (kCount - 59));

    // A formula that does not compile is reported, and the command fails.
    const QString broken = dir.path() + QStringLiteral("/Broken.lua");
    {
        // The file object lives in this block so that it is closed, and its text written out,
        // before the client process opens the file.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The parameter list is left open, which is a syntax error in Lua, so the load itself
        // fails and not a later call.
        file.write("function func_entry(\n");
    }
    QByteArray err;
    EXPECT_NE(runCli({QStringLiteral("formula"), broken, code, QStringLiteral("--period"),
                      QStringLiteral("day"), QStringLiteral("--count"), QStringLiteral("10")},
                     &err)
                  .first,
              0);
    EXPECT_TRUE(err.contains("did not load")) << err.constData();
}

} // namespace
