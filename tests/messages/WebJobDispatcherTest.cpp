// The message centre's JSON contract of window.external.GetData over a real Stock.DB.

#include "messages/WebJobDispatcher.h"
#include "database/StockDatabase.h"
#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

// Readable failures: gtest prints QString as the text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using database::ST_PopMsg_Cache;
using messages::CWebJobDispatcher;

// The kind set here is the letter a request's Type is matched against. No time is set, since the
// publish date and time come from the clock at insertion. The security code is the same for each
// message, so no expectation can rest on it.
ST_PopMsg_Cache message(char kind, const QString& title, const QString& abstract, const QString& link = {})
{
    ST_PopMsg_Cache m;
    m.setKind(kind);
    m.setSecCode(600000);
    m.title = title;
    m.abstract = abstract;
    m.link = link;
    return m;
}

// A Stock.DB of its own with three messages on three days: Seq 1 (N, 14 Dec 09:30), 2 (A, 15 Dec
// 10:00), 3 (N, 16 Dec 14:05).
struct MessageDb
{
    // The rows expected below repeat these texts, times and Seq numbers literally, so an insert
    // cannot be moved or edited without changing them too. The third message holds both kinds of
    // quote, a backslash, a slash and a tab, which covers JSON escaping and the search for a
    // quote.
    MessageDb()
    {
        insertAt(14, 9, 30,
                 message('N', QStringLiteral("要闻：浦发银行发布公告"), QStringLiteral("详情请查看链接。"),
                         QStringLiteral("http://127.0.0.1:8080/news/1")));
        insertAt(15, 10, 0, message('A', QStringLiteral("系统公告"), QStringLiteral("行情服务运行正常。")));
        insertAt(16, 14, 5, message('N', QStringLiteral("It's \"q\" \\ /"), QStringLiteral("a\tb")));
    }
    void insertAt(int day, int hour, int minute, const ST_PopMsg_Cache& m)
    {
        // The clock has to be set before the insert, because the row takes its publish time from
        // it: day 16, 14:05 comes back as "2026-12-16" and "14:05".
        clock.setLocal(2026, 12, day, hour, minute, 0);
        db.InsertPopMessages(std::vector<ST_PopMsg_Cache>{m});
    }

    testsupport::TempDir dir;
    platform::ManualClock clock;
    // Declared last because its initializer uses dir and clock. Members are destroyed in reverse
    // order, so the database goes before the folder it lives in.
    database::StockDatabase db{dir.path(), clock, dir.file(QStringLiteral("key"))};
};

// GoogleTest builds a new fixture for each test, so every TEST_F starts with the three messages
// and a hook count of 0.
class WebJobDispatcherTest : public ::testing::Test
{
protected:
    MessageDb store;
    int hookCalls = 0;
    CWebJobDispatcher dispatcher{&store.db, [this] { ++hookCalls; }};
};

// Answers are compared as whole text, so key order and spacing count. The keys are in alphabetical
// order, as QJsonObject writes them.
const QString kRow1 = QStringLiteral(
    R"({"Abstract":"详情请查看链接。","Link":"http://127.0.0.1:8080/news/1","PublishDate":"2026-12-14",)"
    R"("PublishTime":"09:30","Seq":1,"Title":"要闻：浦发银行发布公告"})");
const QString kRow2 = QStringLiteral(
    R"({"Abstract":"行情服务运行正常。","Link":"","PublishDate":"2026-12-15","PublishTime":"10:00","Seq":2,)"
    R"("Title":"系统公告"})");
// Inside the raw string \t is a backslash and a letter, the JSON escape for the stored tab. The
// slash and the single quote stay unescaped.
const QString kRow3 =
    QStringLiteral(R"({"Abstract":"a\tb","Link":"","PublishDate":"2026-12-16","PublishTime":"14:05","Seq":3,)"
                   R"("Title":"It's \"q\" \\ /"})");

// The total defaults to 3, the size of the whole table and not the number of matches: the query
// for type N lists two rows and still reports 3.
QString page(const QStringList& rows, int total = 3)
{
    // No rows give an empty string, not an empty array. Row text must hold no marker such as %2,
    // because the second arg call would fill it in.
    const QString data = rows.isEmpty() ? QStringLiteral("\"\"") : u'[' + rows.join(u',') + u']';
    return QStringLiteral("{\"Data\":%1,\"TotalCount\":%2}\n").arg(data).arg(total);
}

TEST_F(WebJobDispatcherTest, AnswersTheContractExactly)
{
    struct Case
    {
        const char* what;
        const char* request;
        QString expected;
    };
    // These requests only read, so they can share one store. Rows come newest first: with Count 2,
    // page two skips rows 3 and 2 and holds row 1. A GetMessage request without matches still gets
    // a page with the total, while a request that is no valid GetMessage object gets an empty
    // string.
    const std::vector<Case> cases = {
        {"by type, newest first", R"({"action":"GetMessage","Page":1,"Count":10,"Type":"N"})",
         page({kRow3, kRow1})},
        {"type without rows gives Data \"\"", R"({"action":"GetMessage","Page":1,"Count":10,"Type":"Z"})",
         page({})},
        {"page two of size two", R"({"action":"GetMessage","Page":2,"Count":2,"Type":"","Opt":{}})",
         page({kRow1})},
        {"Opt ignores the type",
         R"({"action":"GetMessage","Page":1,"Count":10,"Type":"N","Opt":{"search":""}})",
         page({kRow3, kRow2, kRow1})},
        {"search in title and abstract",
         R"({"action":"GetMessage","Page":1,"Count":10,"Opt":{"search":"公告"}})", page({kRow2, kRow1})},
        {"search for a quote", R"({"action":"GetMessage","Page":1,"Count":10,"Opt":{"search":"'"}})",
         page({kRow3})},
        {"date range, both days inclusive",
         R"({"action":"GetMessage","Page":1,"Count":10,"Opt":{"d1":"2026-12-14","d2":"2026-12-15"}})",
         page({kRow2, kRow1})},
        {"one date only is no range",
         R"({"action":"GetMessage","Page":1,"Count":10,"Opt":{"d1":"2026-12-16"}})",
         page({kRow3, kRow2, kRow1})},
        {"missing Page and Count read as 0", R"({"action":"GetMessage","Type":"N"})", page({})},
        {"Opt that is not an object is no Opt",
         R"({"action":"GetMessage","Page":1,"Count":9,"Type":"A","Opt":5})", page({kRow2})},
        {"other action", R"({"action":"GetMessages","Page":1,"Count":10})", QString()},
        {"action not a string", R"({"action":1})", QString()},
        {"no action", R"({"Page":1,"Count":10,"Type":"N"})", QString()},
        {"bad JSON", R"({"action":"GetMessage",)", QString()},
        {"not an object", R"(["GetMessage"])", QString()},
        {"empty text", "", QString()},
        {"wrong member types read as 0 and empty",
         R"({"action":"GetMessage","Page":"1","Count":[],"Type":{}})", page({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dispatcher.GetData(QString::fromUtf8(c.request)), c.expected);
    }
    // The same action that GetData answers with a page gives an empty string here.
    EXPECT_EQ(dispatcher.GetData2(QStringLiteral(R"({"action":"GetMessage"})")), QString());
}

TEST_F(WebJobDispatcherTest, RetitlesTheMessageWindowOnlyForMessageQueries)
{
    // One request has a foreign action and the other does not parse. Neither may reach the hook,
    // so the count is checked before the first real query.
    dispatcher.GetData(QStringLiteral(R"({"action":"Other"})"));
    dispatcher.GetData(QStringLiteral("{"));
    EXPECT_EQ(hookCalls, 0);
    dispatcher.GetData(QStringLiteral(R"({"action":"GetMessage","Page":1,"Count":1,"Type":"N"})"));
    EXPECT_EQ(hookCalls, 1);
}

// The total in the deleting answer is still 3 although its page already lacks the deleted rows.
// Only the following request shows the new total: deleting id 2 answers rows 3 and 1 with total 3,
// then total 2.
TEST_F(WebJobDispatcherTest, DeletesBeforeThePageAndCountsBeforeTheDelete)
{
    struct Case
    {
        const char* what;
        const char* opt;
        QStringList pageAfter; // the page of the deleting request itself
        int totalAfter;        // TotalCount of the next request
    };
    // The presence of the delete key is what counts, so null works as well as true. It takes both
    // d1 and d2 to delete a range; with one date missing, deleteid decides, and without that
    // nothing is deleted.
    const std::vector<Case> cases = {
        {"delete by id", R"({"deleteid":"2"})", {kRow3, kRow1}, 2},
        {"id that is not a number deletes nothing", R"({"deleteid":"2 OR 1=1"})", {kRow3, kRow2, kRow1}, 3},
        // The page of a range delete lists what is left of the range: nothing.
        {"delete a day range", R"({"delete":true,"d1":"2026-12-15","d2":"2026-12-16"})", {}, 1},
        {"delete flag of any value", R"({"delete":null,"d1":"2026-12-14","d2":"2026-12-14"})", {}, 2},
        {"range delete with one date falls back to the id",
         R"({"delete":1,"d1":"2026-12-14","deleteid":"3"})",
         {kRow2, kRow1},
         2},
        {"range delete with one date and no id deletes nothing",
         R"({"delete":1,"d2":"2026-12-16"})",
         {kRow3, kRow2, kRow1},
         3},
    };
    // Count 0 asks for no rows, so the answer is an empty page that carries just the total.
    const QString total = QStringLiteral(R"({"action":"GetMessage","Page":1,"Count":0,"Opt":{}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes the table, so it needs its own database to start again from three
        // messages.
        MessageDb fresh;
        CWebJobDispatcher own(&fresh.db);
        EXPECT_EQ(own.GetData(QStringLiteral(R"({"action":"GetMessage","Page":1,"Count":10,"Opt":%1})")
                                  .arg(QString::fromUtf8(c.opt))),
                  page(c.pageAfter));
        EXPECT_EQ(own.GetData(total), page({}, c.totalAfter));
    }
}

// A suite name of its own, since GoogleTest does not allow TEST and TEST_F to be mixed in one
// suite.
TEST(WebJobDispatcher, TextPassesThroughGbk)
{
    // "嘰" is 0x87 0x5C in GBK: its trail byte is a backslash, which must not disturb the JSON.
    // An emoji has no GBK form and arrives as '?'.
    MessageDb store;
    // This is the fourth message in the store, hence the totals of 4 below.
    store.insertAt(17, 8, 0, message('N', QStringLiteral("嘰嘰喳喳 😀"), QStringLiteral("表")));
    CWebJobDispatcher dispatcher(&store.db);
    const QString answer = dispatcher.GetData(
        QStringLiteral(R"({"action":"GetMessage","Page":1,"Count":5,"Opt":{"search":"嘰"}})"));
    ASSERT_TRUE(answer.endsWith(u'\n'));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
    // A fatal check, because the reads below mean nothing if the text did not parse. The trailing
    // newline is whitespace to the JSON parser.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << answer.toStdString();
    const QJsonArray rows = doc.object().value(QStringLiteral("Data")).toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("Title")).toString(), QStringLiteral("嘰嘰喳喳 ?"));
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("Abstract")).toString(), QStringLiteral("表"));
    EXPECT_EQ(doc.object().value(QStringLiteral("TotalCount")).toInt(), 4);

    // The search text loses the emoji on its way in, so the stored one is not found.
    EXPECT_EQ(dispatcher.GetData(
                  QStringLiteral(R"({"action":"GetMessage","Page":1,"Count":5,"Opt":{"search":"😀"}})")),
              QStringLiteral("{\"Data\":\"\",\"TotalCount\":4}\n"));
}

// A null database is a valid argument: a message query still gets the usual page, with no rows and
// total 0, instead of an empty string.
TEST(WebJobDispatcher, WithoutADatabaseAnswersAnEmptyPage)
{
    CWebJobDispatcher dispatcher(nullptr);
    EXPECT_EQ(dispatcher.GetData(QStringLiteral(R"({"action":"GetMessage","Page":1,"Count":10,"Type":"N"})")),
              QStringLiteral("{\"Data\":\"\",\"TotalCount\":0}\n"));
}

} // namespace
