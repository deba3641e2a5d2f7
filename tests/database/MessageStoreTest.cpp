/*
 * Exercises the PopMsg table from insert to purge, with time supplied by a clock that the tests
 * set. The stamp of a message comes from that clock at insert time, so messages can be placed on
 * exact seconds at the edges of a day. Tests keep the Seq of inserted rows and compare lists of
 * Seq, which checks both the selection and its order. QueryPopMessages works in two ways: without
 * options it filters by type, and with options it disregards the type and applies dates, search
 * text and deletions.
 */
#include "tests/database/DatabaseFixture.h"

#include <QDateTime>

using namespace database;
using namespace databasetest;

namespace {

// Sets no date, because the stamp is taken from the database's clock when the message is inserted.
ST_PopMsg_Cache message(char kind, int code, QString title, QString abstract = {}, QString link = {})
{
    ST_PopMsg_Cache m;
    m.setKind(kind);
    m.setSecCode(code);
    m.title = std::move(title);
    m.abstract = std::move(abstract);
    m.link = std::move(link);
    return m;
}

// Keeps the order of the page, so comparing the result checks the sorting too.
std::vector<int> seqs(const PopMsgPage& page)
{
    std::vector<int> out;
    for (const PopMsgRow& row : page.rows)
        out.push_back(row.seq);
    return out;
}

// The type matches no stored message. If it were applied although options are present, the
// searches would come back empty.
PopMsgQuery search(int page, int count, PopMsgOptions options)
{
    return PopMsgQuery{page, count, QStringLiteral("ignored"), std::move(options)};
}

} // namespace

// Gives each test a database that reads its time from a clock under the test's control.
class MessageStoreTest : public DatabaseTest
{
protected:
    // Stores one message stamped at the given local time; returns its Seq.
    int insertAt(const QDateTime& when, ST_PopMsg_Cache m)
    {
        // Must come before the insert, which stamps the message with the clock's current time.
        clock.setMs(when.toMSecsSinceEpoch());
        db->InsertPopMessages(std::span(&m, 1));
        // AUTOINCREMENT hands out rising numbers, so the highest Seq is the row just stored, even
        // when its stamp is older than others.
        return int(scalar(*db, QStringLiteral("SELECT MAX(Seq) FROM PopMsg")));
    }
    // A local time in March 2024; the tests vary the day and the time of day.
    static QDateTime at(int day, int hour, int minute, int second = 0)
    {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second));
    }

    // Declared before db, which is opened with it: members are built in this order and destroyed
    // in reverse, so the clock outlives the database.
    platform::ManualClock clock;
    std::unique_ptr<StockDatabase> db = open(clock);
};

TEST_F(MessageStoreTest, InsertBindsEveryValue)
{
    // One clock reading covers the batch, so both rows are expected to carry 09:30:15.
    clock.setLocal(2024, 3, 5, 9, 30, 15);
    const std::vector<ST_PopMsg_Cache> batch = {
        message('A', 600000, QStringLiteral("It's 'quoted'"), QStringLiteral("x'); DROP TABLE PopMsg; --"),
                QStringLiteral("http://h/?a=1&b='2'")),
        message('B', 0, QStringLiteral("公告 %_"), {}, {}),
    };
    db->InsertPopMessages(batch);
    const auto stored =
        rows(*db, QStringLiteral(
                      "SELECT Seq,MsgType,SecCode,PublishDate,Title,Abstract,Link FROM PopMsg ORDER BY Seq"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0],
              (Row{qint64(1), QStringLiteral("A"), qint64(600000), QStringLiteral("2024-03-05 09:30:15"),
                   QStringLiteral("It's 'quoted'"), QStringLiteral("x'); DROP TABLE PopMsg; --"),
                   QStringLiteral("http://h/?a=1&b='2'")}));
    EXPECT_EQ(stored[1],
              (Row{qint64(2), QStringLiteral("B"), qint64(0), QStringLiteral("2024-03-05 09:30:15"),
                   QStringLiteral("公告 %_"), QString(), QString()}));

    // Found by a search for the quote, with the stamp split into day and minute.
    const PopMsgPage page = db->QueryPopMessages(search(1, 10, {.search = QStringLiteral("'")}));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(
        page.rows[0],
        (PopMsgRow{1, QStringLiteral("2024-03-05"), QStringLiteral("09:30"), QStringLiteral("It's 'quoted'"),
                   QStringLiteral("x'); DROP TABLE PopMsg; --"), QStringLiteral("http://h/?a=1&b='2'")}));
    // The total counts the whole table and not the matches, hence 2 beside a single row.
    EXPECT_EQ(page.totalCount, 2);
}

// Messages are kept 90 days counted in whole days: the cutoff day itself stays.
TEST_F(MessageStoreTest, StartUpPurgesMessagesBeforeTheCutoffDay)
{
    const QDateTime now(QDate(2024, 6, 10), QTime(12, 0, 0));
    // 7776000 is 90 days of 86400 seconds. From 10 June 2024 that leads back to 12 March, so the
    // cutoff is 00:00:00 on that day.
    const QDateTime ninetyDaysAgo = now.addSecs(-7776000);
    const QDateTime cutoffDayStart(ninetyDaysAgo.date(), QTime(0, 0, 0));
    // More than 90 days old by one second, yet kept, because it still falls on the cutoff day.
    const int older = insertAt(ninetyDaysAgo.addSecs(-1), message('A', 0, QStringLiteral("90 days and 1 s")));
    const int dayStart = insertAt(cutoffDayStart, message('A', 0, QStringLiteral("cutoff day")));
    // 23:59:59 on 11 March, the last second that is purged.
    insertAt(cutoffDayStart.addSecs(-1), message('A', 0, QStringLiteral("day before")));
    insertAt(cutoffDayStart.addDays(-30), message('A', 0, QStringLiteral("long ago")));
    const int recent = insertAt(now.addSecs(-60), message('A', 0, QStringLiteral("recent")));
    db.reset();

    // The last insert left the clock a minute before now, so it is set again before the purge
    // reads it.
    clock.setMs(now.toMSecsSinceEpoch());
    auto shared = OpenSharedDatabase(appDir(), clock);
    std::vector<int> left;
    for (const Row& row : rows(*shared, QStringLiteral("SELECT Seq FROM PopMsg ORDER BY Seq")))
        left.push_back(row[0].toInt());
    EXPECT_EQ(left, (std::vector<int>{older, dayStart, recent}));
}

// Covers both ways of querying: by type with no options, and with an options object that is
// present but empty.
TEST_F(MessageStoreTest, EmptyTableGivesNoRows)
{
    for (const PopMsgQuery& query :
         {PopMsgQuery{1, 10, QStringLiteral("A"), std::nullopt}, search(1, 10, {})}) {
        const PopMsgPage page = db->QueryPopMessages(query);
        EXPECT_EQ(page.totalCount, 0);
        EXPECT_TRUE(page.rows.empty());
    }
}

// With two rows to a page, the four messages of type A fill pages 1 and 2, and page 3 is empty
// rather than an error. Messages a2 and a3 share a second, so the higher Seq comes first. The lone
// quote as a type shows that it is handled as data.
TEST_F(MessageStoreTest, PagesOfOneTypeNewestFirst)
{
    const int a1 = insertAt(at(1, 9, 0), message('A', 0, QStringLiteral("a1")));
    insertAt(at(2, 9, 0), message('B', 0, QStringLiteral("b1")));
    const int a2 = insertAt(at(3, 9, 0), message('A', 0, QStringLiteral("a2")));
    const int a3 = insertAt(at(3, 9, 0), message('A', 0, QStringLiteral("a3, same second")));
    const int a4 = insertAt(at(4, 9, 0), message('A', 0, QStringLiteral("a4")));
    insertAt(at(5, 9, 0), message('C', 0, QStringLiteral("c1")));

    const std::vector<std::pair<PopMsgQuery, std::vector<int>>> cases = {
        {{1, 2, QStringLiteral("A"), std::nullopt}, {a4, a3}},
        {{2, 2, QStringLiteral("A"), std::nullopt}, {a2, a1}},
        {{3, 2, QStringLiteral("A"), std::nullopt}, {}},
        {{1, 10, QStringLiteral("Z"), std::nullopt}, {}},
        {{1, 10, QStringLiteral("'"), std::nullopt}, {}},
    };
    for (const auto& [query, expected] : cases) {
        const PopMsgPage page = db->QueryPopMessages(query);
        EXPECT_EQ(seqs(page), expected) << query.page << " " << query.type.toStdString();
        EXPECT_EQ(page.totalCount, 6); // every message, whatever the filter
    }
}

TEST_F(MessageStoreTest, SearchWithAndWithoutDates)
{
    // The messages sit on the first or last second of a day, so a range bound that is off by one
    // second would change the results.
    const int d1 = insertAt(at(1, 23, 59, 59), message('A', 0, QStringLiteral("day 1 late")));
    const int d2a =
        insertAt(at(2, 0, 0, 0), message('B', 0, QStringLiteral("Rally"), QStringLiteral("day 2")));
    const int d2b =
        insertAt(at(2, 0, 0, 0), message('A', 0, QStringLiteral("quiet"), QStringLiteral("a rally")));
    const int d3 = insertAt(at(3, 23, 59, 59), message('C', 0, QStringLiteral("day 3 late")));
    const int d4 = insertAt(at(4, 0, 0, 0), message('A', 0, QStringLiteral("day 4 rally")));

    // An empty search text filters nothing. Dates filter when both are non-empty, even if one is
    // not a date: that case returns no rows instead of dropping the filter.
    const std::vector<std::pair<PopMsgOptions, std::vector<int>>> cases = {
        {{}, {d4, d3, d2b, d2a, d1}}, // every type, newest first, Seq breaking ties
        {{.search = QStringLiteral("")}, {d4, d3, d2b, d2a, d1}},
        {{.search = QStringLiteral("rally")}, {d4, d2b, d2a}}, // title or abstract, any case
        // Days d1 to d2 inclusive: from 00:00:00 of the first to 23:59:59 of the last.
        {{.d1 = QStringLiteral("2024-03-02"), .d2 = QStringLiteral("2024-03-03")}, {d3, d2b, d2a}},
        {{.d1 = QStringLiteral("2024-03-02"),
          .d2 = QStringLiteral("2024-03-03"),
          .search = QStringLiteral("rally")},
         {d2b, d2a}},
        // One date alone does not filter.
        {{.d1 = QStringLiteral("2024-03-04"), .d2 = QStringLiteral("")}, {d4, d3, d2b, d2a, d1}},
        {{.d2 = QStringLiteral("2024-03-01")}, {d4, d3, d2b, d2a, d1}},
        {{.d1 = QStringLiteral("not a date"), .d2 = QStringLiteral("2024-03-03")}, {}},
    };
    for (const auto& [options, expected] : cases) {
        EXPECT_EQ(seqs(db->QueryPopMessages(search(1, 10, options))), expected)
            << options.d1.value_or(QString()).toStdString() << "/"
            << options.search.value_or(QString()).toStdString();
    }
    // The full order is d4, d3, d2b, d2a, d1, so page 2 with two rows holds the third and fourth.
    EXPECT_EQ(seqs(db->QueryPopMessages(search(2, 2, {}))), (std::vector<int>{d2b, d2a}));
}

TEST_F(MessageStoreTest, DeleteByRangeOrById)
{
    const int d1 = insertAt(at(1, 12, 0), message('A', 0, QStringLiteral("one")));
    insertAt(at(2, 0, 0), message('A', 0, QStringLiteral("two")));
    insertAt(at(3, 23, 59, 59), message('A', 0, QStringLiteral("three")));
    const int d4 = insertAt(at(4, 0, 0), message('A', 0, QStringLiteral("four")));
    // Reads the table directly, so the checks do not depend on the filters or paging of the query
    // under test.
    auto remaining = [&] {
        std::vector<int> out;
        for (const Row& row : rows(*db, QStringLiteral("SELECT Seq FROM PopMsg ORDER BY Seq")))
            out.push_back(row[0].toInt());
        return out;
    };

    // The range goes before the search; the count is taken before the delete.
    PopMsgPage page = db->QueryPopMessages(search(
        1, 10, {.d1 = QStringLiteral("2024-03-02"), .d2 = QStringLiteral("2024-03-03"), .deleteFlag = true}));
    EXPECT_EQ(page.totalCount, 4);
    // The date range still filters the rows that are returned, and its messages have just been
    // deleted, so the page is empty although d1 and d4 remain.
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(remaining(), (std::vector<int>{d1, d4}));

    // Without both dates the delete flag deletes no range; the id is considered instead.
    page = db->QueryPopMessages(search(
        1, 10, {.d1 = QStringLiteral("2024-03-01"), .deleteFlag = true, .deleteId = QString::number(d4)}));
    // The range delete left d1 and d4. Both are counted before d4 goes, while the rows are read
    // afterwards and show d1 alone.
    EXPECT_EQ(page.totalCount, 2);
    EXPECT_EQ(seqs(page), (std::vector<int>{d1}));
    EXPECT_EQ(remaining(), (std::vector<int>{d1}));

    // An id that is not a whole number deletes nothing.
    for (const QString& id :
         {QStringLiteral("abc"), QStringLiteral(""), QString::number(d1) + QStringLiteral("x"),
          QStringLiteral("0"), QStringLiteral("1 OR 1=1")}) {
        // The delete flag is not set here: an id is acted on without it, as the last query of this
        // test shows. Zero is a number but matches nothing, since Seq starts at 1.
        db->QueryPopMessages(search(1, 10, {.deleteId = id}));
        EXPECT_EQ(remaining(), (std::vector<int>{d1})) << id.toStdString();
    }
    // Blanks around the number are accepted, unlike the trailing letter above.
    db->QueryPopMessages(search(1, 10, {.deleteId = QStringLiteral(" %1 ").arg(d1)}));
    EXPECT_TRUE(remaining().empty());
}

TEST_F(MessageStoreTest, RecentMessagesOfAKindNewestFirst)
{
    // Stored out of time order; two at the same second, ordered by Seq.
    const int a1 = insertAt(at(5, 9, 0), message('A', 0, QStringLiteral("a1")));
    const int s1 = insertAt(at(5, 9, 1), message('B', 600000, QStringLiteral("s1"), QStringLiteral("body")));
    const int o1 = insertAt(at(5, 9, 2), message('B', 0, QStringLiteral("o1")));
    const int a2 = insertAt(at(6, 8, 0), message('A', 600001, QStringLiteral("a2")));
    const int s2 = insertAt(at(4, 10, 0), message('C', 1, QStringLiteral("s2")));
    const int s3 = insertAt(at(4, 10, 0), message('D', 2, QStringLiteral("s3")));
    const int o2 = insertAt(at(7, 0, 0), message('Z', 0, QStringLiteral("o2")));
    const auto seqsOf = [](const std::vector<PopMsgEntry>& entries) {
        std::vector<int> out;
        for (const PopMsgEntry& e : entries)
            out.push_back(e.seq);
        return out;
    };
    // Each message in one kind only: 'A' ones are public whatever their code.
    EXPECT_EQ(seqsOf(db->RecentPopMessages(PopMsgKind::Public, 30)), (std::vector<int>{a2, a1}));
    // Kinds other than 'A' with a nonzero code count as stock messages, and those with code 0 as
    // other. s2 and s3 share a second on day 4, so s3 with the higher Seq comes first, after s1
    // from day 5.
    EXPECT_EQ(seqsOf(db->RecentPopMessages(PopMsgKind::Stock, 30)), (std::vector<int>{s1, s3, s2}));
    EXPECT_EQ(seqsOf(db->RecentPopMessages(PopMsgKind::Other, 30)), (std::vector<int>{o2, o1}));
    // The limit applies after sorting, so the oldest entry, s2, is the one dropped.
    EXPECT_EQ(seqsOf(db->RecentPopMessages(PopMsgKind::Stock, 2)), (std::vector<int>{s1, s3}));
    // A limit of zero means no entries, not an unlimited number.
    EXPECT_TRUE(db->RecentPopMessages(PopMsgKind::Stock, 0).empty());

    const PopMsgEntry s = db->RecentPopMessages(PopMsgKind::Stock, 1).at(0);
    EXPECT_EQ(s.kind, 'B');
    EXPECT_EQ(s.secCode, 600000);
    // The stamp arrives whole here, whereas QueryPopMessages splits it into day and minute.
    EXPECT_EQ(s.published, QStringLiteral("2024-03-05 09:01:00"));
    EXPECT_EQ(s.title, QStringLiteral("s1"));
    EXPECT_EQ(s.abstract, QStringLiteral("body"));
}
