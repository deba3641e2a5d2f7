// The simulated market on its own: codes and names, history with ex-rights, the day's trades.

#include "platform/Gbk.h"
#include "protocol/Requests.h"
#include "simulator/Answers.h"
#include "simulator/Calendar.h"
#include "simulator/History.h"
#include "simulator/Intraday.h"
#include "simulator/MarketEngine.h"
#include "simulator/Universe.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace sim;

namespace {

// Tests the generated market from the bottom up. universe() builds a reproducible set of
// securities whose history is anchored to one day; DailyModel turns a security into daily bars,
// and planDay() with forEachTrade() splits a bar into trades. MarketEngine joins these with a
// SimClock and hands out snapshots. In the engine tests a clock moved by hand has no effect on the
// figures until advance() is called and a new snapshot is taken.
std::shared_ptr<const Universe> universe(std::uint64_t seed = 3, int count = 4500)
{
    UniverseOptions o;
    o.seed = seed;
    o.securities = count;
    o.historyYears = 4;
    o.anchorDay = dayFromDate(20241016);
    return Universe::build(o);
}

// The board a code belongs to must match its category bits.
bool codeMatchesKind(std::uint8_t market, std::int32_t code, std::uint8_t bits)
{
    // The byte is compared as a whole, not bit by bit, so the order of these checks does not
    // matter.
    if (bits == 0x01)
        return market == 0 ? code < 1000 : (code >= 399000 && code <= 399999);
    // Both paths return, so the checks after this block concern market 1 alone.
    if (market == 0) {
        if (bits == 0x02)
            return code >= 600000 && code <= 605999;
        return bits == 0x04 && code >= 900000 && code <= 900999;
    }
    // Bit 0x02 appears in three groups of market 1: with 0x80 for codes 2001 to 2999, with 0x40
    // for 300000 to 301999, and alone for 1 to 1999.
    if (bits == (0x80 | 0x02))
        return code >= 2001 && code <= 2999;
    if (bits == (0x40 | 0x02))
        return code >= 300000 && code <= 301999;
    if (bits == 0x02)
        return code >= 1 && code <= 1999;
    // Also the way out for an unknown byte, which matches no code.
    return bits == 0x04 && code >= 200000 && code <= 200999;
}

} // namespace

TEST(Universe, CodesNamesAndSectorsAreConsistent)
{
    const auto u = universe();
    int perMarket[2] = {0, 0};
    std::set<std::uint8_t> kinds[2];
    std::set<QString> names;
    for (const SecurityProfile& p : u->securities()) {
        ++perMarket[p.market];
        kinds[p.market].insert(p.base.kindBits);
        EXPECT_TRUE(codeMatchesKind(p.market, p.code(), p.base.kindBits))
            << int(p.market) << " " << p.code() << " bits " << int(p.base.kindBits);
        const QString name = platform::fromGbkField(p.base.name);
        EXPECT_GE(name.size(), 2);
        EXPECT_LE(name.size(), 4) << name.toStdString();
        // Four characters of two bytes fill bytes 0 to 7, so byte 8 must still end the longest
        // name.
        EXPECT_EQ(p.base.name[8], 0);
        // One pinyin initial per character, as the keyboard wizard matches them.
        EXPECT_EQ(qsizetype(std::strlen(p.base.pinyin)), name.size()) << name.toStdString();
        // The insertion comes first so that it happens for each security; a name already taken is
        // accepted only for an index.
        EXPECT_TRUE(names.insert(name).second || p.index) << "duplicate " << name.toStdString();
    }
    // The 4500 securities asked for split into about 2000 and 2500, with some room for rounding
    // between the groups.
    EXPECT_NEAR(perMarket[0], 2000, 40);
    EXPECT_NEAR(perMarket[1], 2500, 40);
    EXPECT_EQ(kinds[0], (std::set<std::uint8_t>{0x01, 0x02, 0x04}));
    EXPECT_EQ(kinds[1], (std::set<std::uint8_t>{0x01, 0x02, 0x04, 0x42, 0x82}));
    // find() gives a position, negative when the security is missing. These two codes must exist
    // whatever else is drawn.
    EXPECT_GE(u->find(0, 1), 0);
    EXPECT_GE(u->find(1, 399001), 0);

    std::set<int> bands;
    // The thousands of a sector's id give its band, so 2015 would fall in band 2. All three bands
    // must occur, and no other.
    for (const protocol::BoardRecord& b : u->boards())
        bands.insert(b.sectorId / 1000);
    EXPECT_EQ(bands, (std::set<int>{1, 2, 3}));
    // A member that names a missing security would leave a sector with an entry nobody can look
    // up.
    for (const protocol::BoardMember& m : u->members())
        ASSERT_GE(u->find(m.market, m.code), 0);
}

TEST(Universe, SameSeedSameMarketOtherSeedAnother)
{
    const auto a = universe(11, 600);
    const auto b = universe(11, 600);
    const auto c = universe(12, 600);
    ASSERT_EQ(a->size(), b->size());
    bool differs = false;
    for (int i = 0; i < a->size(); ++i) {
        // Compares the raw records, so the unused tail of a name has to be the same as well.
        EXPECT_EQ(std::memcmp(&a->at(i).base, &b->at(i).base, sizeof(protocol::SecurityBase)), 0);
        EXPECT_EQ(a->at(i).anchorCents, b->at(i).anchorCents);
        // One difference anywhere is enough. The size is tested first because the other market may
        // be shorter, and that too counts as a difference.
        differs = differs || i >= c->size() ||
                  std::memcmp(&a->at(i).base, &c->at(i).base, sizeof(protocol::SecurityBase)) != 0;
    }
    EXPECT_TRUE(differs);
}

TEST(History, MovesStayInLimitsAndExRightsJumpsAdjustAway)
{
    const auto u = universe();
    int events = 0;
    int notices = 0;
    // Every seventh security, some 640 of them, keeps the full histories affordable.
    for (int i = 0; i < u->size(); i += 7) {
        const SecurityProfile& p = u->at(i);
        DailyModel model(*u, i);
        const std::vector<DayBar> bars = model.bars(u->anchorDay());
        ASSERT_FALSE(bars.empty());
        EXPECT_EQ(bars.back().day, u->anchorDay());
        // The history is fixed at its end: the close of the anchor day is the price the universe
        // gave the security.
        EXPECT_EQ(bars.back().close, p.anchorCents);
        std::map<int, ExRights> byDay;
        for (const ExRights& e : model.exRights(u->anchorDay()))
            byDay[e.day] = e;
        for (std::size_t k = 0; k < bars.size(); ++k) {
            const DayBar& b = bars[k];
            ASSERT_TRUE(isTradingDay(b.day));
            ASSERT_LE(b.low, std::min(b.open, b.close));
            ASSERT_GE(b.high, std::max(b.open, b.close));
            // Indexes have no price limits. For the rest the limits follow from the day's
            // reference and not from the previous close, which differ on an ex-rights day.
            if (!p.index) {
                ASSERT_GE(b.low, limitDown(b.ref)) << p.code();
                ASSERT_LE(b.high, limitUp(b.ref)) << p.code();
            }
            // The first bar has no earlier one to compare with.
            if (k == 0)
                continue;
            ASSERT_EQ(b.prevClose, bars[k - 1].close);
            const auto ev = byDay.find(b.day);
            if (ev == byDay.end() || ev->second.kind == 'I') {
                // No event (or one adjustment ignores): no jump.
                ASSERT_EQ(b.ref, b.prevClose) << p.code() << " " << dateFromDay(b.day);
                // Adds 1 only when the day has an event of kind 'I', and 0 on a day without any.
                notices += ev != byDay.end();
                continue;
            }
            // The client's forward adjustment of the previous close lands on the day's reference.
            const ExRights& e = ev->second;
            // The share counts are per ten shares held: a bonus of 3 and a transfer of 2 give 0.5
            // new shares for each old one.
            const double r = (e.bonusShares + e.transferShares + e.rightsShares) / 10.0;
            // With a close of 1500 cents, a dividend of 3 per ten shares and r = 0.5 this gives
            // (15.00 - 0.30) / 1.5 = 9.80. The reference is in whole cents, hence the tolerance of
            // about one cent.
            const double adjusted = (b.prevClose / 100.0 - e.dividend / 10.0 + e.rightsPrice * r) / (r + 1);
            EXPECT_NEAR(adjusted, b.ref / 100.0, 0.011) << p.code() << " " << dateFromDay(b.day);
            ++events;
        }
    }
    // Without these counts the test would also pass on a market that had no events at all.
    EXPECT_GT(events, 50);
    EXPECT_GT(notices, 0);
}

TEST(History, ForwardDaysContinueFromTheAnchor)
{
    const auto u = universe(5, 300);
    // Two trading days past the anchor, so the last three bars are the anchor day and the two
    // after it.
    const int later = nextTradingDay(nextTradingDay(u->anchorDay()));
    for (int i = 0; i < u->size(); i += 13) {
        const std::vector<DayBar> bars = DailyModel(*u, i).bars(later);
        ASSERT_GE(bars.size(), 3u);
        EXPECT_EQ(bars.back().day, later);
        // Going on past the anchor must not shift the price it was fixed to.
        EXPECT_EQ(bars[bars.size() - 3].close, u->at(i).anchorCents);
        EXPECT_EQ(bars[bars.size() - 2].prevClose, bars[bars.size() - 3].close);
    }
}

TEST(Intraday, TradesOfTheDayAddUpToItsBar)
{
    const auto u = universe(9, 300);
    for (int i = 0; i < u->size(); i += 11) {
        const DayBar bar = DailyModel(*u, i).bar(u->anchorDay());
        const DayPlan plan = planDay(*u, i, bar);
        DayTotals t;
        std::int32_t lastTime = 0;
        int previousBar = 0;
        // 86399 is the last second of a day, so no trade is held back by the time limit. A failed
        // assertion in the callback ends only that call.
        forEachTrade(*u, plan, 86399, [&](int b, const Trade& tr) {
            ASSERT_GE(tr.time, lastTime);
            ASSERT_GE(b, previousBar);
            ASSERT_TRUE(tr.side == 'B' || tr.side == 'S' || tr.side == '-');
            ASSERT_GT(tr.volume, 0);
            if (!u->at(i).index) {
                ASSERT_GE(tr.price, limitDown(bar.ref));
                ASSERT_LE(tr.price, limitUp(bar.ref));
            }
            lastTime = tr.time;
            previousBar = b;
            t.add(tr);
        });
        // A day without volume must have no trades, and then there is no first or last price to
        // compare.
        if (bar.volume == 0) {
            EXPECT_EQ(t.ticks, 0);
            continue;
        }
        // The first trade is at the bar's open, the last at its close, and the volumes add up
        // exactly.
        EXPECT_EQ(t.open, bar.open);
        EXPECT_EQ(t.last, bar.close);
        EXPECT_EQ(t.volume, bar.volume);
        // Times are written HHMMSS: the last trade falls on the close at 15:00:00.
        EXPECT_EQ(t.lastTime, 150000);
    }
}

TEST(Calendar, MinuteIndexesAndBarStamps)
{
    // Minutes since 9:30 with the noon break taken out: 11:30:00 and 13:00:00 are both 120, and
    // 13:01:00 is 121. Times before the open give 0, times after the close stay at 240.
    const struct
    {
        std::int32_t time;
        int index;
    } cases[] = {{92500, 0},    {93000, 0},    {93059, 0},    {93100, 1},    {112959, 119}, {113000, 120},
                 {130000, 120}, {130100, 121}, {145959, 239}, {150000, 240}, {160000, 240}};
    for (const auto& c : cases)
        EXPECT_EQ(minuteIndexOfTime(c.time), c.index) << c.time;
    // A bar is stamped with the minute in which it ends, so bar 0 is 931 and bar 120, the first
    // after the break, is 1301.
    EXPECT_EQ(barStamp(0), 931);
    EXPECT_EQ(barStamp(119), 1130);
    EXPECT_EQ(barStamp(120), 1301);
    EXPECT_EQ(barStamp(239), 1500);
    // A bar counts once its end is reached: none at 9:30:59, one at 9:31:00.
    EXPECT_EQ(barsCompleted(secondsOfTime(93059)), 0);
    EXPECT_EQ(barsCompleted(secondsOfTime(93100)), 1);
    EXPECT_EQ(barsCompleted(secondsOfTime(120000)), 120);
    EXPECT_EQ(barsCompleted(secondsOfTime(145959)), 239);
    EXPECT_EQ(barsCompleted(secondsOfTime(150000)), 240);
    // The flow minutes go from 239 to 241 at the close, one more than the price bars have.
    EXPECT_EQ(flowMinutesCompleted(secondsOfTime(145959)), 239);
    EXPECT_EQ(flowMinutesCompleted(secondsOfTime(150000)), 241);
}

TEST(Calendar, HolidayClosuresAreNoTradingDays)
{
    // Sets closed weekdays and a weekend beside the trading days around them. The 2006 and 2030
    // rows are weekdays the holiday list does not close, so they count as trading.
    const struct
    {
        std::int32_t date;
        bool trading;
    } cases[] = {
        {20241231, true},  {20250101, false}, {20250102, true},  {20250127, true},  {20250128, false},
        {20250204, false}, {20250205, true},  {20250404, false}, {20250505, false}, {20250602, false},
        {20250930, true},  {20251008, false}, {20251009, true},  {20240209, false}, {20240219, true},
        {20230929, false}, {20200131, false}, {20200203, true},  {20150903, false}, {20070101, false},
        {20250111, false}, {20250113, true},  {20060103, true},  {20300101, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTradingDay(dayFromDate(c.date)), c.trading) << c.date;
    // Each of these steps has to cross a closure of one or more days, not just a weekend.
    EXPECT_EQ(dateFromDay(nextTradingDay(dayFromDate(20241231))), 20250102);
    EXPECT_EQ(dateFromDay(previousTradingDay(dayFromDate(20251009))), 20250930);
    EXPECT_EQ(dateFromDay(tradingDayOnOrBefore(dayFromDate(20250203))), 20250127);
}

TEST(Calendar, HolidayFileCoversEverySimulatedYear)
{
    QFile file(QStringLiteral(":/simulator/Holidays.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    std::vector<std::string> errors;
    const std::vector<int> days = parseHolidays(text.toStdString(), &errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    // Twenty years of history back from the default date: each year has its New Year, Spring
    // Festival and National Day closures.
    for (int year = 2007; year <= 2026; ++year) {
        for (const char* name : {"New Year's Day", "Spring Festival", "National Day"}) {
            // The year is looked for in the closure's end date, because a New Year closure can
            // begin in the December before.
            const QRegularExpression line(
                QStringLiteral("^\\d{8} %1\\d{4} .*%2").arg(year).arg(QLatin1String(name)),
                QRegularExpression::MultilineOption);
            EXPECT_TRUE(line.match(QString::fromUtf8(text)).hasMatch()) << year << " " << name;
        }
    }
    // At least 15 closed days a year on average: 20 * 15 = 300. Each day of a range is counted.
    EXPECT_GT(days.size(), 20u * 15);
}

TEST(Calendar, BadHolidayLinesAreNamed)
{
    // Comments and blank lines produce no error but still count, so the first bad line is number
    // 4. The last line is good despite its extra blanks and carriage return.
    const std::string_view text = "# comment\n"
                                  "\n"
                                  "20250101 20250101 New Year's Day\n"
                                  "20250230 20250301 no such day\n"
                                  "20250105 20250101 backwards\n"
                                  "20250101 20250301 too long\n"
                                  "20250101 New Year's Day\n"
                                  "2025010x 20250102 letters\n"
                                  "  20251001   20251003  National Day  \r\n";
    std::vector<std::string> errors;
    const std::vector<int> days = parseHolidays(text, &errors);
    // Must hold before the fixed positions below are read.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "line 4: 20250230 20250301 no such day");
    EXPECT_EQ(errors[4], "line 8: 2025010x 20250102 letters");
    // The two good ranges are spread into single days, one and three of them; the bad lines add
    // nothing.
    EXPECT_EQ(days, (std::vector<int>{dayFromDate(20250101), dayFromDate(20251001), dayFromDate(20251002),
                                      dayFromDate(20251003)}));
}

TEST(History, NoBarsOnHolidays)
{
    const auto u = universe(5, 300);
    // Lies past the anchor day, so closures are checked in the generated past as well as in the
    // days continued from it.
    const int to = dayFromDate(20250210);
    for (int i = 0; i < u->size(); i += 29) {
        std::set<std::int32_t> dates;
        for (const DayBar& b : DailyModel(*u, i).bars(to))
            dates.insert(dateFromDay(b.day));
        EXPECT_FALSE(dates.count(20241001) || dates.count(20250101) || dates.count(20250203)) << i;
        // The trading days next to the closures must be there, or a history that simply stopped
        // early would pass.
        EXPECT_TRUE(dates.count(20241231) && dates.count(20250102) && dates.count(20250205)) << i;
    }
}

TEST(Engine, AHolidayShowsTheLastSessionClosed)
{
    const auto u = universe(4, 300);
    platform::ManualClock real(1'000'000);
    // 10:30 would be within the session on a trading day, so the closed state can only come from
    // the date.
    SimClock clock(real, dayFromDate(20241001), 10 * 3600 + 30 * 60, 0.0);
    MarketEngine engine(u, clock);
    const auto snap = engine.snapshot();
    EXPECT_EQ(snap->state(), kStateClosed);
    EXPECT_EQ(snap->day->date, 20240930);
}

TEST(Engine, QuotesFollowTheClockAndMatchTheTicks)
{
    const auto u = universe(4, 300);
    platform::ManualClock real(1'000'000);
    SimClock clock(real, u->anchorDay(), 9 * 3600, 60.0); // one simulated minute per real second
    MarketEngine engine(u, clock);
    auto before = engine.snapshot();
    EXPECT_EQ(before->state(), kStateClosed);
    EXPECT_EQ(before->totals[10].ticks, 0);

    // 90 real seconds at rate 60 are 5400 simulated ones, an hour and a half from 9:00.
    real.advanceMs(90 * 1000); // to 10:30
    engine.advance();
    auto snap = engine.snapshot();
    EXPECT_EQ(snap->state(), kStateTrading);
    int traded = 0;
    for (int i = 0; i < u->size(); ++i) {
        const protocol::QuoteBlock q = quoteOf(*snap, i);
        const std::vector<protocol::TickRecord> ticks = ticksOf(*snap, i);
        if (ticks.empty())
            continue;
        ++traded;
        std::int64_t volume = 0;
        for (const auto& t : ticks)
            volume += t.volume;
        // The quote and the tick list reach the same volume by separate calls, so the sum checks
        // one against the other.
        ASSERT_EQ(volume, +q.volume) << i; // +: packed fields are read by value
        ASSERT_FLOAT_EQ(+ticks.back().price, +q.last);
        ASSERT_LE(+ticks.back().time, 103000);
        // The two sides need not add up to the whole volume, but may never exceed it.
        ASSERT_EQ(q.outerVolume + q.innerVolume <= q.volume, true);
    }
    // Securities without ticks are skipped above, so this keeps the loop from passing on an idle
    // market.
    EXPECT_GT(traded, u->size() * 9 / 10);

    real.advanceMs(120 * 1000); // to 12:30: the noon break
    engine.advance();
    EXPECT_EQ(engine.snapshot()->state(), kStateNoon);
    // Four simulated hours at rate 60, or 240 real seconds: from 12:30 to 16:30, past the close.
    real.advanceMs(4 * 3600 * 1000 / 60);
    engine.advance();
    snap = engine.snapshot();
    EXPECT_EQ(snap->state(), kStateAfterClose);
    for (int i = 0; i < u->size(); ++i) {
        // A security that does not trade that day has no last trade to compare with its bar.
        if (snap->plan(i).bar.volume > 0) {
            ASSERT_EQ(snap->totals[std::size_t(i)].last, snap->plan(i).bar.close);
        }
    }
}

TEST(Engine, AbnormalEventsAreOncePerKindAndInTimeOrder)
{
    const auto u = universe(21, 1500);
    platform::ManualClock real(0);
    SimClock clock(real, u->anchorDay(), 15 * 3600 + 60, 0);
    MarketEngine engine(u, clock);
    const auto snap = engine.snapshot();
    // An empty list would pass every check in the loop.
    ASSERT_FALSE(snap->events->empty());
    std::set<std::pair<std::int32_t, int>> seen;
    std::int32_t last = 0;
    for (const protocol::AbnormalEvent& e : *snap->events) {
        EXPECT_GE(+e.kind, 10);
        EXPECT_LE(+e.kind, 17);
        EXPECT_TRUE(seen.insert({+e.code, +e.kind}).second);
        // Equal times are allowed; only a step backwards fails.
        EXPECT_GE(+e.time, last);
        last = e.time;
        // Kind 11 must carry a rise of at least 5 percent and kind 10 a fall of at least as much.
        if (e.kind == 11) {
            EXPECT_GE(+e.percent, 5.0f);
        }
        if (e.kind == 10) {
            EXPECT_LE(+e.percent, -5.0f);
        }
    }
}

// The recent daily bars show what their trades did. An engine that ran through the days to their
// close takes them from its own figures, one that jumped to the day derives them from the
// trades; the answers must not differ by a byte, whole or as the newest page alone.
TEST(Engine, ClosedDaysGiveTheSameDailyBarsAsDerivedOnes)
{
    const auto u = universe(5, 300);
    const int first = u->anchorDay();
    int last = first;
    for (int i = 0; i < 6; ++i)
        last = nextTradingDay(last);
    platform::ManualClock real(1'000'000);

    SimClock lived(real, first, 15 * 3600 + 60, 0.0); // after the close
    MarketEngine livedEngine(u, lived);
    for (int day = nextTradingDay(first); day <= last; day = nextTradingDay(day)) {
        // The time of day stays after the close, so each advance() finds a finished day to add to
        // the engine's closed ones.
        lived.setDay(day);
        livedEngine.advance();
    }
    // Both engines now stand at 10:00 on the same day and differ only in how they got there.
    lived.set(last, 10 * 3600, 0.0); // back into the last day's session
    livedEngine.advance();
    SimClock jumped(real, last, 10 * 3600, 0.0);
    MarketEngine jumpedEngine(u, jumped);

    const auto a = livedEngine.snapshot();
    const auto b = jumpedEngine.snapshot();
    // Makes sure that the two really take different paths: one has enough closed days, the other
    // has none and must derive them.
    ASSERT_GE(a->day->closed->size(), std::size_t(kMinuteDays));
    EXPECT_TRUE(b->day->closed->empty());
    const auto bytes = [](const std::vector<protocol::DailyKLine>& bars) {
        // Compares whole records as bytes, so a difference in any field counts.
        return QByteArray(reinterpret_cast<const char*>(bars.data()),
                          qsizetype(bars.size() * sizeof(protocol::DailyKLine)));
    };
    EventArchive archive(u);
    int derivedDiffers = 0;
    for (int i = 0; i < u->size(); i += 7) {
        // The newest page first: a security's first answer computes only its recent bars.
        const QByteArray request =
            protocol::BuildDailyKLinesRequest(u->at(i).market, u->at(i).code(), dateFromDay(last));
        const Answer pageA = answerMarketData(*a, archive, request);
        const Answer pageB = answerMarketData(*b, archive, request);
        // The page is expected as a single message, compared first as it would be sent.
        ASSERT_EQ(pageA.messages.size(), 1u);
        ASSERT_EQ(pageA.messages, pageB.messages) << i;
        const std::vector<protocol::DailyKLine> lived = dailyBarsOf(*a, i, last);
        ASSERT_EQ(bytes(lived), bytes(dailyBarsOf(*b, i, last))) << i;
        // Without trades of their own the recent bars would be the model's: the check bites.
        const std::vector<DayBar> model = DailyModel(*u, i).bars(previousTradingDay(last));
        // The last bar is the running day, so the one before it lines up with the model's newest.
        // The model's amount is narrowed to float to match the record's field, and days without
        // volume are left out since they have no trades to differ by.
        if (!model.empty() && lived.size() >= 2 && model.back().volume > 0 &&
            +lived[lived.size() - 2].amount != float(model.back().amount))
            ++derivedDiffers;
    }
    EXPECT_GT(derivedDiffers, 0);
}
