// UpdateList.db, the names the update server may give and the stamps of file times.

#include "update/UpdateList.h"

#include "tests/support/TestSupport.h"
#include "tests/update/UpdateTestSupport.h"

#include <json/json.h>

#include <gtest/gtest.h>

using namespace update;

namespace {

// Checks reading, writing, name filtering, time stamps and answer parsing through the public
// functions alone. The file tests work in a temporary directory of their own, and the round trip
// feeds what WriteUpdateList produced back to ReadUpdateList. The rest need no disk: they run
// tables or hand-built byte buffers through pure conversions. No state is shared between tests, so
// they can run in any order.
TEST(UpdateList, ReadGivesTheCodesAndAnEmptyListOnError)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("UpdateList.db"));
    const struct
    {
        const char* what;
        QByteArray content; // null: no file
        // 0 is success; -4 means no file, -2 too long, and -3 text that is not a JSON object, even
        // if it is valid JSON like 17. The size limit is pinned from both sides: 511999 - 8 spaces
        // plus the 8 bytes of {"x":{}} make 511999 and pass, while 511999 - 12 + 12 + 1 make
        // 512000 and fail.
        int expected;
    } cases[] = {
        {"missing", QByteArray(), -4},
        {"not JSON", "{\"a.rar\":", -3},
        {"an array", "[{\"Process\":0}]", -3},
        {"a number", "17", -3},
        {"one byte too long", QByteArray(511999 - 12, ' ') + "{\"x\":{}}    " + " ", -2},
        {"longest allowed", QByteArray(511999 - 8, ' ') + "{\"x\":{}}", 0},
        {"a list", R"({"b.rar":{"LastUpdate":"240101120000","Process":1},"a.rar":{"Process":0}})", 0},
    };
    for (const auto& c : cases) {
        // Clears the previous case's file, so a case without content finds none wherever it stands
        // in the table.
        QFile::remove(path);
        if (!c.content.isNull())
            dir.write(QStringLiteral("UpdateList.db"), c.content);
        // Starts as a number, so the object check below proves that the call replaces the caller's
        // value on failure too.
        Json::Value list(17);
        EXPECT_EQ(ReadUpdateList(path, list), c.expected) << c.what;
        EXPECT_TRUE(list.isObject()) << c.what;
        if (c.expected != 0) {
            EXPECT_TRUE(list.empty()) << c.what;
        }
    }
}

TEST(UpdateList, WritesCompactlyInByteOrderOfNames)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("UpdateList.db"));
    // Filled out of order on purpose. Upper case sorts first by byte value (B is 0x42, a 0x61, b
    // 0x62), and the inner keys are sorted as well.
    Json::Value list(Json::objectValue);
    list["b.rar"]["Process"] = 0;
    list["b.rar"]["LastUpdate"] = "240101120000";
    list["B.rar"]["Process"] = 1;
    list["a.rar"]["Process"] = 1;
    ASSERT_TRUE(WriteUpdateList(path, list));
    EXPECT_EQ(
        testsupport::readAll(path),
        R"({"B.rar":{"Process":1},"a.rar":{"Process":1},"b.rar":{"LastUpdate":"240101120000","Process":0}})");
}

// A list someone annotated still reads, and what is written back is JSON again: a comment
// carried over into the compact text ran to the end of the file and took the closing braces.
TEST(UpdateList, CommentsInTheFileDoNotSurviveIntoTheWrittenList)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("UpdateList.db"));
    // In the last text the run of slashes comments out everything up to the newline, the second
    // entry included, so one entry remains.
    const char* const texts[] = {
        "{\"a.rar\":{\"Process\":0} // installed by hand\n}",
        "{\"a.rar\":{\"Process\":0 /* not yet */},\n// the next\n\"b.rar\":{\"Process\":1}}",
        "// the list\n{\"a.rar\":{\"Process\":0}}",
        "{\"\":{}///////////////////////(\"-\":{}\n\n\n}", // found by fuzzing
    };
    for (const char* text : texts) {
        dir.write(QStringLiteral("UpdateList.db"), text);
        Json::Value list;
        ASSERT_EQ(ReadUpdateList(path, list), 0) << text;
        ASSERT_TRUE(WriteUpdateList(path, list)) << text;
        Json::Value again;
        EXPECT_EQ(ReadUpdateList(path, again), 0)
            << text << " became " << testsupport::readAll(path).toStdString();
        EXPECT_EQ(again, list) << text;
        // No name or value above holds a slash, so one in the output can only come from a comment.
        EXPECT_FALSE(testsupport::readAll(path).contains("/")) << text;
    }
}

TEST(UpdateList, PlainFileNames)
{
    const struct
    {
        QString name;
        bool plain;
    } cases[] = {
        {QStringLiteral("TULVE_2.rar"), true},
        {QStringLiteral("Settings._ini"), true},
        {QStringLiteral("说明.txt"), true},
        {QStringLiteral("name"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../x.rar"), false},
        {QStringLiteral("a/b.rar"), false},
        {QStringLiteral("a\\b.rar"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("x.rar\r"), false},
        {QString(63, u'a'), true},
        {QString(64, u'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name.toStdString();
}

TEST(UpdateList, StampsAreLocalTimeAndCompareAsText)
{
    // 2024-10-16 09:08:07 UTC.
    const std::int64_t t = 1729069687;
    // The expected text is built in the machine's own zone, so the test holds anywhere; under UTC
    // it is 241016090807.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime);
    EXPECT_EQ(StampFromFileTime(FileTimeFromUnix(t)), local.toString(QStringLiteral("yyMMddHHmmss")));
    EXPECT_EQ(StampFromFileTime(FileTimeFromUnix(t)).size(), 12);
    EXPECT_LT(StampFromFileTime(FileTimeFromUnix(t)), StampFromFileTime(FileTimeFromUnix(t + 1)));
    // Sub-second parts do not change the stamp.
    EXPECT_EQ(StampFromFileTime(FileTimeFromUnix(t) + 9999999), StampFromFileTime(FileTimeFromUnix(t)));
}

TEST(UpdateList, FileInformationNeedsATerminatedName)
{
    const QByteArray good = updatetest::fileInformation("TULVE_2.rar", 1729069687);
    const auto info = ParseFileInformation(good);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("TULVE_2.rar"));
    EXPECT_EQ(info->lastWrite, FileTimeFromUnix(1729069687));

    QByteArray unterminated = good;
    // Fills the whole 64-byte name field and leaves the time and flag intact, so only the missing
    // terminator can cause the refusal.
    std::memset(unterminated.data(), 'a', 64);
    EXPECT_FALSE(ParseFileInformation(unterminated));
    // The time occupies bytes 64 to 71, so 71 bytes cut off its last one.
    EXPECT_FALSE(ParseFileInformation(good.left(71)));
    // GBK names are decoded.
    const auto chinese =
        ParseFileInformation(updatetest::fileInformation(platform::toGbk(QStringLiteral("说明.txt")), 0));
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->name, QStringLiteral("说明.txt"));

    EXPECT_EQ(Extension(QStringLiteral("a.b.rar")), QStringLiteral(".rar"));
    EXPECT_EQ(Extension(QStringLiteral("Settings._ini")), QStringLiteral("._ini"));
    // A null and an empty QString compare equal, so either result passes.
    EXPECT_EQ(Extension(QStringLiteral("README")), QString());
}

} // namespace
