// The two download tasks alone: requests captured, answers built here, storing on a temporary
// Stock.DB through the writer thread.

#include "download/DownLoadTask.h"
#include "download/HistoryWriter.h"
#include "store/MarketStore.h"
#include "tests/download/DownloadTestSupport.h"
#include "tests/support/TestSupport.h"

#include <sqlite3.h>

#include <atomic>

#include <gtest/gtest.h>

namespace {

using namespace download;
using namespace downloadtest;
using protocol::AbnormalEvent;
using protocol::DailyKLine;

constexpr std::int32_t kMonday = 20241216;
constexpr std::uint8_t kSH = protocol::kMarketShanghai;

class Host final : public TaskHost
{
public:
    bool may = true;
    bool MayRequest() const override { return may; }
};

class TaskTest : public ::testing::Test
{
protected:
    void SetUp() override { store.area().setTradingDate(kMonday); }
    TaskEnvironment env()
    {
        return TaskEnvironment{dir.path(), sender, store, writer, platform::systemClock(), host, true};
    }

    // The stored K-lines of a security, newest first, as blobs.
    std::vector<DailyKLine> storedKLines(std::int32_t code, const char* suffix = "SH")
    {
        writer.Flush();
        database::StockDatabase db(dir.path());
        std::vector<DailyKLine> out;
        database::Statement s = db.Prepare(QString::asprintf(
            "SELECT KLineData FROM KLINE_%s WHERE SecCode=%d ORDER BY TradeDate DESC;", suffix, code));
        while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
            DailyKLine k{};
            EXPECT_EQ(sqlite3_column_bytes(s.get(), 0), int(sizeof k));
            std::memcpy(&k, sqlite3_column_blob(s.get(), 0), sizeof k);
            out.push_back(k);
        }
        return out;
    }
    std::vector<AbnormalEvent> storedEvents(std::int32_t day)
    {
        writer.Flush();
        database::StockDatabase db(dir.path());
        std::vector<AbnormalEvent> out;
        database::Statement s = db.Prepare(QString::asprintf(
            "SELECT AbnormalData FROM ABNORMAL_SH WHERE TradeDate=%d ORDER BY rowid;", day));
        while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
            AbnormalEvent e{};
            EXPECT_EQ(sqlite3_column_bytes(s.get(), 0), int(sizeof e));
            std::memcpy(&e, sqlite3_column_blob(s.get(), 0), sizeof e);
            out.push_back(e);
        }
        return out;
    }
    KLineRequest lastKLineRequest() { return ReadKLineRequest(sender.sent().back()); }
    // Plays the server: answers every request not answered yet, in order, until the item is
    // complete (1) or nothing is left to answer (0).
    int serve(DownLoadTask& task, const std::vector<DailyKLine>& history)
    {
        while (m_answered < sender.count()) {
            const KLineRequest r = ReadKLineRequest(sender.sent()[m_answered++]);
            if (task.OnResponse(AnswerKLines(r, history)) == 1)
                return 1;
        }
        return 0;
    }
    // Requests sent so far count as answered (their answers are lost or played by hand).
    void skipAnswers() { m_answered = sender.count(); }
    std::size_t m_answered = 0;
    const std::vector<protocol::SecurityId> one{{kSH, 600000}};

    testsupport::TempDir dir;
    store::MarketStore store;
    CapturingSender sender;
    Host host;
    HistoryWriter writer;
};

std::vector<DailyKLine> reversed(std::vector<DailyKLine> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

bool sameBytes(const std::vector<DailyKLine>& a, const std::vector<DailyKLine>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(DailyKLine)) == 0);
}

// Items that arrive while the writer gathers share one transaction; a Flush does not wait the
// gathering out (its time here is far beyond any deadline of the test run).
TEST(HistoryWriterTest, GathersWaitingItemsIntoOneTransactionUntilAFlush)
{
    testsupport::TempDir dir;
    database::StockDatabase db(dir.path());
    HistoryWriter writer(HistoryWriter::kDefaultMaxQueuedRows, 600000);
    std::atomic<int> stored{0};
    for (int i = 0; i < 3; ++i)
        writer.Submit({&db, [&stored] { ++stored; }, 1});
    writer.Flush();
    EXPECT_EQ(stored.load(), 3);
    EXPECT_EQ(writer.jobsDone(), 3u);
    EXPECT_EQ(writer.transactions(), 1u);
}

// --- K-lines -------------------------------------------------------------------------------------

TEST_F(TaskTest, KLineHistoryOfEveryLengthTakesItsPagesAndIsStoredWhole)
{
    struct Case
    {
        int days;
        std::size_t requests;
    };
    // A page of 200 or fewer ends the history: 200 days need one request, 201 two (the second
    // answer holds only the shared day).
    const Case cases[] = {{0, 1}, {1, 1}, {200, 1}, {201, 2}, {202, 2}, {400, 2}, {401, 3}, {1000, 5}};
    std::vector<protocol::SecurityId> securities;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        securities.push_back({kSH, std::int32_t(600000 + i)});
    KLineDayDownLoad task(env(), securities);
    task.Init(false);
    ASSERT_EQ(task.total, int(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        const std::int32_t code = securities[std::size_t(task.current)].code;
        const std::vector<DailyKLine> history = History(c.days, kMonday, float(code % 100));
        const std::size_t before = sender.count();
        ASSERT_EQ(task.RequestNext(), 0);
        const KLineRequest first = lastKLineRequest();
        EXPECT_EQ(first.code, code);
        EXPECT_EQ(first.date, kMonday) << "the first page ends at the trading day";
        EXPECT_EQ(serve(task, history), 1);
        EXPECT_EQ(sender.count() - before, c.requests);
        EXPECT_TRUE(sameBytes(task.records(), reversed(history))) << "newest first, no day twice";
        task.FinishItem(false);
        // The trading day's own bar may still change: it waits for a later download.
        std::vector<DailyKLine> expected = reversed(history);
        if (!expected.empty())
            expected.erase(expected.begin());
        EXPECT_TRUE(sameBytes(storedKLines(code), expected));
    }
    EXPECT_TRUE(task.done());
}

TEST_F(TaskTest, KLinePageThatDoesNotJoinIsAskedForAgainWithTheSameDay)
{
    const std::vector<DailyKLine> history = History(450);
    KLineDayDownLoad task(env(), one);
    task.Init(false);
    task.RequestNext();
    ASSERT_EQ(task.OnResponse(AnswerKLines(lastKLineRequest(), history)), 0);
    const KLineRequest second = lastKLineRequest();
    EXPECT_EQ(second.date, history[history.size() - 201].date) << "the oldest day held";
    skipAnswers();

    // An answer ending a day too early matches none of the days at 0, 200, 400 ...
    KLineRequest wrong = second;
    wrong.date = history[history.size() - 203].date;
    const std::size_t before = sender.count();
    EXPECT_EQ(task.OnResponse(AnswerKLines(wrong, history)), 0);
    EXPECT_EQ(task.records().size(), 201u) << "dropped";
    ASSERT_EQ(sender.count(), before + 1);
    EXPECT_EQ(lastKLineRequest().date, second.date) << "asked again with the same day";

    EXPECT_EQ(serve(task, history), 1);
    EXPECT_TRUE(sameBytes(task.records(), reversed(history)));
}

TEST_F(TaskTest, KLineStalePagesOfAnEarlierAttemptNeverStartTheRecords)
{
    // Pause with a later page outstanding, resume: the item starts again from its newest page
    // while the old page is still on its way, and arrives first.
    const std::vector<DailyKLine> history = History(550);
    KLineDayDownLoad task(env(), one);
    task.Init(false);
    task.RequestNext();
    ASSERT_EQ(task.OnResponse(AnswerKLines(lastKLineRequest(), history)), 0);
    ASSERT_EQ(task.OnResponse(AnswerKLines(lastKLineRequest(), history)), 0);
    const KLineRequest third = lastKLineRequest(); // outstanding: the last page, 150 days
    task.RequestNext();                            // Resume: the item again from its beginning
    const std::size_t before = sender.count();
    skipAnswers();
    m_answered = before - 1; // the new first page

    EXPECT_EQ(task.OnResponse(AnswerKLines(third, history)), 0) << "a short stale page must not end the item";
    EXPECT_TRUE(task.records().empty());
    EXPECT_EQ(sender.count(), before) << "the first page is still on its way";

    EXPECT_EQ(serve(task, history), 1);
    EXPECT_TRUE(sameBytes(task.records(), reversed(history)));
}

TEST_F(TaskTest, KLineNewerFirstPageReplacesRecordsBegunByAStalePage)
{
    // The entries of the requests were cleared with a dropped connection, and a page of the old
    // connection is still handled after the new first request went out: nothing tells it apart
    // until the real first page shows newer days.
    const std::vector<DailyKLine> history = History(500);
    KLineDayDownLoad task(env(), one);
    task.Init(false);
    task.RequestNext();
    const KLineRequest first = lastKLineRequest();
    ASSERT_EQ(task.OnResponse(AnswerKLines(first, history)), 0);
    const KLineRequest second = lastKLineRequest();
    task.ConnectionLost();
    task.RequestNext();
    const std::size_t firstAgain = sender.count() - 1;
    skipAnswers();
    // The stale second page arrives first and is taken for the first page ...
    EXPECT_EQ(task.OnResponse(AnswerKLines(second, history)), 0);
    ASSERT_FALSE(task.records().empty());
    EXPECT_EQ(task.records().front().date, second.date);
    // ... until the real first page shows newer days and starts the records again.
    EXPECT_EQ(task.OnResponse(AnswerKLines(ReadKLineRequest(sender.sent()[firstAgain]), history)), 0);
    EXPECT_EQ(task.records().front().date, kMonday);
    EXPECT_EQ(serve(task, history), 1);
    EXPECT_TRUE(sameBytes(task.records(), reversed(history)));
}

TEST_F(TaskTest, KLinePageLostBeforeAResumeIsAskedForAgain)
{
    // The server never answered the second page; Resume starts the item again, and its new
    // attempt must ask for that page although the lost request is still listed.
    const std::vector<DailyKLine> history = History(500);
    KLineDayDownLoad task(env(), one);
    task.Init(false);
    task.RequestNext();
    ASSERT_EQ(task.OnResponse(AnswerKLines(lastKLineRequest(), history)), 0);
    skipAnswers(); // the request of the second page is lost
    task.RequestNext();
    EXPECT_EQ(serve(task, history), 1);
    EXPECT_TRUE(sameBytes(task.records(), reversed(history)));
}

TEST_F(TaskTest, KLinePausedTaskTakesTheAnswerButAsksForNoFurtherPage)
{
    const std::vector<DailyKLine> history = History(300);
    KLineDayDownLoad task(env(), one);
    task.Init(false);
    task.RequestNext();
    host.may = false;
    const std::size_t before = sender.count();
    EXPECT_EQ(task.OnResponse(AnswerKLines(lastKLineRequest(), history)), 0);
    EXPECT_EQ(task.records().size(), 201u) << "the answer is kept";
    EXPECT_EQ(sender.count(), before);
}

TEST_F(TaskTest, KLineBadAnswersAreDroppedWithoutTouchingTheRecords)
{
    const std::vector<DailyKLine> history = History(300);
    KLineDayDownLoad task(env(), one);
    task.Init(false);
    task.RequestNext();
    const KLineRequest r = lastKLineRequest();
    const QByteArray good = AnswerKLines(r, history);

    std::vector<DailyKLine> tooLong = History(202);
    std::vector<DailyKLine> descending = History(5);
    std::reverse(descending.begin(), descending.end());
    QByteArray overrun = good;
    overrun.chop(1);
    QByteArray negative = good;
    const std::int16_t minusOne = -1;
    std::memcpy(negative.data() + 5, &minusOne, 2);
    struct Case
    {
        const char* what;
        QByteArray packet;
    };
    const Case cases[] = {
        {"another security", AnswerKLines({kSH, 600001, r.date}, history)},
        {"another market", AnswerKLines({protocol::kMarketShenzhen, 600000, r.date}, history)},
        {"count overruns the payload", overrun},
        {"negative count", negative},
        {"longer than 201", KLinePage(kSH, 600000, tooLong)},
        {"days out of order", KLinePage(kSH, 600000, descending)},
        {"shorter than its head", good.left(6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(task.OnResponse(c.packet), -1);
        EXPECT_TRUE(task.records().empty());
    }
    EXPECT_EQ(task.OnResponse(good), 0) << "the real answer still joins";
    EXPECT_EQ(task.records().size(), 201u);
}

TEST_F(TaskTest, KLineIncrementalItemEndsAtTheFirstStoredDay)
{
    const std::vector<DailyKLine> old = History(900, 20241202);
    {
        database::StockDatabase db(dir.path());
        database::StockDatabase::Batch batch(db);
        db.StoreDailyKLines(0, 600000, reversed(old));
    }
    const std::vector<DailyKLine> history = History(910, kMonday); // ten new days
    KLineDayDownLoad task(env(), one);
    task.Init(true);
    task.RequestNext();
    EXPECT_EQ(task.OnResponse(AnswerKLines(lastKLineRequest(), history)), 1)
        << "one page reaches a stored day";
    EXPECT_EQ(sender.count(), 1u);
    task.FinishItem(false);
    const std::vector<DailyKLine> stored = storedKLines(600000);
    ASSERT_EQ(stored.size(), history.size() - 1) << "every day once, the trading day's not yet";
    EXPECT_EQ(stored.front().date, 20241213);
}

TEST_F(TaskTest, KLineIncrementalFirstPageAsksForTheMissingDaysOnly)
{
    struct Case
    {
        const char* what;
        std::int32_t newestStored; // a weekday
        int count;                 // days the first page asks for
        std::size_t requests;
    };
    // The trading day is Monday 20241216.
    const Case cases[] = {
        {"Friday before", 20241213, 4, 1},
        {"a month before", 20241115, 32, 1},
        {"the trading day itself", kMonday, 1, 1},
        {"199 days before", 20240531, 200, 1},
        {"200 days before: whole pages", 20240530, 201, 1},
        {"a year before", 20231201, 201, 2},
    };
    // What the server holds of each security.
    const std::vector<DailyKLine> history = History(600, kMonday);
    std::vector<protocol::SecurityId> securities;
    std::vector<std::vector<DailyKLine>> old; // the stored days of each, oldest first
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        securities.push_back({kSH, std::int32_t(600100 + i)});
        std::vector<DailyKLine> days;
        for (const DailyKLine& k : history)
            if (k.date <= cases[i].newestStored)
                days.push_back(k);
        days.erase(days.begin(), days.end() - 300);
        ASSERT_EQ(days.back().date, cases[i].newestStored);
        database::StockDatabase db(dir.path());
        database::StockDatabase::Batch batch(db);
        db.StoreDailyKLines(0, securities.back().code, reversed(days));
        old.push_back(std::move(days));
    }
    KLineDayDownLoad task(env(), securities);
    task.Init(true);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::size_t before = sender.count();
        ASSERT_EQ(task.RequestNext(), 0);
        EXPECT_EQ(lastKLineRequest().count, c.count);
        EXPECT_EQ(serve(task, history), 1);
        EXPECT_EQ(sender.count() - before, c.requests);
        task.FinishItem(false);
        // The stored days and every day after them up to the one before the trading day, once.
        std::vector<DailyKLine> expected = old[i];
        for (const DailyKLine& k : history)
            if (k.date > c.newestStored && k.date < kMonday)
                expected.push_back(k);
        EXPECT_TRUE(sameBytes(storedKLines(securities[i].code), reversed(expected)));
    }
}

// --- Abnormal events -----------------------------------------------------------------------------

TEST_F(TaskTest, AbnormalDaysCountBackFromTheDayBeforeAndSkipWeekends)
{
    struct Case
    {
        std::int32_t tradingDay;
        int skippedFirst;      // weekend days counted before the first request
        std::int32_t firstDay; // the first day asked for
    };
    const Case cases[] = {
        {20241216, 2, 20241213}, // Monday: Sunday and Saturday skipped, then Friday
        {20241217, 0, 20241216}, // Tuesday: Monday
        {20241215, 1, 20241213}, // a Sunday trading day: Saturday skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tradingDay);
        store.area().setTradingDate(c.tradingDay);
        AbnormalDownLoad task(env());
        task.Init(false);
        EXPECT_EQ(task.total, 365);
        const std::size_t before = sender.count();
        int skipped = 0;
        int weekendDays = 0;
        int requested = 0;
        while (!task.done()) {
            if (task.RequestNext() == 1) {
                ++weekendDays;
                if (requested == 0)
                    ++skipped;
            } else {
                if (requested == 0) {
                    EXPECT_EQ(AbnormalRequestDay(sender.sent().back()), c.firstDay);
                }
                ++requested;
            }
            task.FinishItem(false);
        }
        EXPECT_EQ(skipped, c.skippedFirst);
        EXPECT_EQ(std::size_t(requested), sender.count() - before) << "a skipped day is never asked for";
        EXPECT_EQ(requested + weekendDays, 365);
        EXPECT_GE(weekendDays, 104);
        EXPECT_LE(weekendDays, 106);
    }
}

TEST_F(TaskTest, AbnormalPacketsInAnyOrderLandAtTheirIndexes)
{
    AbnormalDownLoad task(env());
    task.Init(false);
    while (task.RequestNext() == 1)
        task.FinishItem(false);
    const std::int32_t day = task.requestedDay();
    const std::vector<AbnormalEvent> all = Events(326 * 2 + 10);
    const auto piece = [&](int start, int n) {
        return AbnormalPacket(day, std::int16_t(start),
                              std::vector<AbnormalEvent>(all.begin() + start, all.begin() + start + n));
    };
    EXPECT_EQ(task.OnResponse(piece(652, 10)), 0) << "the last packet first: the count is known, not reached";
    EXPECT_EQ(task.expectedCount(), 662);
    EXPECT_EQ(task.OnResponse(piece(0, 326)), 0);
    EXPECT_EQ(task.OnResponse(piece(0, 326)), 0) << "a repeated packet adds nothing";
    EXPECT_EQ(task.OnResponse(piece(326, 326)), 1);
    task.FinishItem(false);
    const std::vector<AbnormalEvent> stored = storedEvents(day);
    ASSERT_EQ(stored.size(), all.size());
    // Stored grouped by code in ascending order, which is the order they were made in.
    EXPECT_EQ(std::memcmp(stored.data(), all.data(), all.size() * sizeof(AbnormalEvent)), 0);
}

TEST_F(TaskTest, AbnormalPacketLongerThanAFullOneIsNotTheLast)
{
    // 652 events: rather than end on a full packet of 326, the server sends 327 and then 325.
    AbnormalDownLoad task(env());
    task.Init(false);
    while (task.RequestNext() == 1)
        task.FinishItem(false);
    const std::int32_t day = task.requestedDay();
    const std::vector<AbnormalEvent> all = Events(652);
    EXPECT_EQ(
        task.OnResponse(AbnormalPacket(day, 0, std::vector<AbnormalEvent>(all.begin(), all.begin() + 327))),
        0);
    EXPECT_EQ(task.expectedCount(), -1);
    EXPECT_EQ(
        task.OnResponse(AbnormalPacket(day, 327, std::vector<AbnormalEvent>(all.begin() + 327, all.end()))),
        1);
    task.FinishItem(false);
    EXPECT_EQ(storedEvents(day).size(), all.size());
}

TEST_F(TaskTest, AbnormalBadPacketsAreDroppedAndHolesAreNeverStored)
{
    AbnormalDownLoad task(env());
    task.Init(false);
    while (task.RequestNext() == 1)
        task.FinishItem(false);
    const std::int32_t day = task.requestedDay();
    const std::vector<AbnormalEvent> ten = Events(10, 600100);
    QByteArray overrun = AbnormalPacket(day, 0, ten);
    overrun.chop(3);
    struct Case
    {
        const char* what;
        QByteArray packet;
        int result;
    };
    const Case cases[] = {
        {"another day", AbnormalPacket(day - 1, 0, ten), -1},
        {"negative start index", AbnormalPacket(day, -5, ten), 0},
        {"count overruns the payload", overrun, 0},
        {"negative count", AbnormalPacket(day, 0, {}, -2), 0},
        {"shorter than its head", AbnormalPacket(day, 0, {}).left(7), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(task.OnResponse(c.packet), c.result);
        EXPECT_EQ(task.expectedCount(), -1);
    }
    // A last packet that leaves a gap before it: the count is known, the gap is never filled.
    EXPECT_EQ(task.OnResponse(AbnormalPacket(day, 326, ten)), 0);
    EXPECT_EQ(task.expectedCount(), 336);
    EXPECT_EQ(task.OnResponse(AbnormalPacket(day, 330, ten)), 0) << "overruns the known count: dropped";
    task.FinishItem(true); // the time-out stores what came, and only that
    const std::vector<AbnormalEvent> stored = storedEvents(day);
    ASSERT_EQ(stored.size(), 10u);
    EXPECT_EQ(std::memcmp(stored.data(), ten.data(), sizeof(AbnormalEvent) * 10), 0);
    EXPECT_EQ(task.timedOutItems, 1);
}

TEST_F(TaskTest, AbnormalIncrementalRunSkipsStoredDays)
{
    {
        database::StockDatabase db(dir.path());
        database::StockDatabase::Batch batch(db);
        db.StoreAbnormalDay(0, 20241213, Events(3));
        db.StoreAbnormalDay(0, 20241211, Events(3));
    }
    AbnormalDownLoad task(env());
    task.Init(true);
    std::vector<std::int32_t> asked;
    while (!task.done() && asked.size() < 3) {
        if (task.RequestNext() == 0)
            asked.push_back(AbnormalRequestDay(sender.sent().back()));
        task.FinishItem(false);
    }
    EXPECT_EQ(asked, (std::vector<std::int32_t>{20241212, 20241210, 20241209}));
}

} // namespace
