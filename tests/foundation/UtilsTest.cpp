/*
 * Exercises the helper functions one by one: URL and string splitting, hex and UTF-8 conversion,
 * JSON files, folders, and dates and times packed into decimal integers. The cases lean towards
 * the edges, such as empty input, a size limit, or a date that does not exist, because callers
 * depend on the exact result there. Only the JSON and folder tests touch the disk, each in its own
 * temporary folder.
 */
#include "foundation/Utils.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <json/json.h>

using namespace foundation;
using testsupport::TempDir;

namespace {

TEST(Utils, SplitUrl)
{
    struct Case
    {
        const char* url;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://h:8080/a/b", "h", 8080, "/a/b"},
        {"h/a", "h", 80, "/a"},
        {"http://http://h:81/x?y=1", "h", 81, "/x?y=1"}, // the scheme group repeats
        {"http://h:0/p", "h", 80, "/p"},
        {"http://h", "h", 80, ""},
        {"", "", 80, ""},
    };
    // A missing port and port 0 both become 80. The path keeps its leading slash and its query,
    // and is empty when the URL has none.
    for (const Case& c : cases) {
        const UrlParts p = SplitUrl(QString::fromUtf8(c.url));
        EXPECT_EQ(p.host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(p.port, c.port) << c.url;
        EXPECT_EQ(p.path, QString::fromUtf8(c.path)) << c.url;
    }
}

TEST(Utils, UrlParameterUrl)
{
    // The value ends at the next '&', so y=2 is not part of it.
    EXPECT_EQ(UrlParameterUrl(QStringLiteral("a.htm?x=1&url=http://h/p&y=2")), QStringLiteral("http://h/p"));
    EXPECT_EQ(UrlParameterUrl(QStringLiteral("?url=abc")), QStringLiteral("abc"));
    EXPECT_EQ(UrlParameterUrl(QStringLiteral("?url=")), QString());
    EXPECT_EQ(UrlParameterUrl(QStringLiteral("?myurl=abc")), QString());
    EXPECT_EQ(UrlParameterUrl(QStringLiteral("url=abc")), QString()); // needs ? or & before it
}

TEST(Utils, HexUpperStopsAtZeroByte)
{
    // The length is passed explicitly because the literal contains a zero byte, where a plain C
    // string would end. Of 0A F0 00 11 only the bytes before the zero are printed.
    EXPECT_EQ(HexUpper(QByteArray("\x0A\xF0\x00\x11", 4)), QStringLiteral("0AF0"));
    EXPECT_EQ(HexUpper(QByteArray("\xFF\x01", 2)), QStringLiteral("FF01"));
    EXPECT_EQ(HexUpper(QByteArray()), QString());
}

TEST(Utils, SplitKeepsEmptyPieces)
{
    EXPECT_EQ(Split(QStringLiteral("a,,b"), QStringLiteral(",")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(Split(QStringLiteral("h:1"), QStringLiteral(":")).size(), 2);
}

TEST(Utils, ReadJsonFileResults)
{
    TempDir dir;
    Json::Value v;
    EXPECT_EQ(ReadJsonFile(dir.file(QStringLiteral("missing.json")), v), kJsonMissing);
    EXPECT_EQ(ReadJsonFile(dir.write(QStringLiteral("bad.json"), "{\"a\":"), v), kJsonInvalid);
    EXPECT_EQ(ReadJsonFile(dir.write(QStringLiteral("empty.json"), ""), v), kJsonInvalid);
    // Nested past the reader's limit: refused like any other bad file, not thrown.
    EXPECT_EQ(ReadJsonFile(dir.write(QStringLiteral("deep.json"), QByteArray(3000, '[')), v), kJsonInvalid);

    // 512000 bytes is refused before parsing; 511999 bytes of valid JSON are read.
    QByteArray big = "[\"" + QByteArray(512000 - 4, 'x') + "\"]";
    ASSERT_EQ(big.size(), 512000);
    EXPECT_EQ(ReadJsonFile(dir.write(QStringLiteral("big.json"), big), v), kJsonTooLong);
    QByteArray fits = "[\"" + QByteArray(511999 - 4, 'x') + "\"]";
    ASSERT_EQ(ReadJsonFile(dir.write(QStringLiteral("fits.json"), fits), v), kJsonOk);
    // 511999 bytes less the same four leave a string of 511995.
    EXPECT_EQ(v[0].asString().size(), 511995u);

    ASSERT_EQ(ReadJsonFile(dir.write(QStringLiteral("ok.json"), "{\"f\":{\"Process\":1}}"), v), kJsonOk);
    EXPECT_EQ(v["f"]["Process"].asInt(), 1);
    EXPECT_EQ(ReadJsonFile(dir.path(), v), kJsonFailed); // a folder exists but cannot be read as a file
}

TEST(Utils, MakeDirectoriesCreatesEveryLevel)
{
    TempDir dir;
    const QString deep = dir.path() + QStringLiteral("/a/b/c");
    EXPECT_EQ(MakeDirectories(deep), 1);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // A folder that already exists gives 1 as well, so the result does not tell whether anything
    // was created.
    EXPECT_EQ(MakeDirectories(deep), 1);
}

TEST(Utils, ToUtf8)
{
    EXPECT_EQ(ToUtf8(QStringLiteral("浦发")), QByteArray("\xE6\xB5\xA6\xE5\x8F\x91"));
    // Half a surrogate pair has no UTF-8 form; the result is empty, with no replacement character.
    EXPECT_EQ(ToUtf8(QString(QChar(0xD800))), QByteArray());
    EXPECT_EQ(ToUtf8(QString::fromUcs4(U"\U0001F600")), QByteArray("\xF0\x9F\x98\x80"));
}

TEST(Utils, PackedDatesAndTimes)
{
    // The packed form is year, month, day as decimal digits, and the result is midnight of that
    // day, hence a packed time of 0.
    const std::optional<std::int64_t> t = TimeFromPackedDate(20261216);
    ASSERT_TRUE(t);
    EXPECT_EQ(PackedDate(*t), 20261216);
    EXPECT_EQ(PackedTime(*t), 0);
    // 9 hours, 30 minutes and 5 seconds pack to 93005, without a leading zero.
    EXPECT_EQ(PackedTime(*t + 9 * 3600 + 30 * 60 + 5), 93005);

    // 31 February passes the checks and lands in March.
    const auto feb31 = TimeFromPackedDate(20230231);
    ASSERT_TRUE(feb31);
    // February 2023 has 28 days, so day 31 runs three days over, to 3 March.
    EXPECT_EQ(PackedDate(*feb31), 20230303);

    // Refused are the year 1899, months 13 and 0, days 0 and 32, and plain zero. Day 31 passes in
    // any month, as above.
    for (int bad : {18991231, 20231301, 20230001, 20230100, 20230132, 0})
        EXPECT_FALSE(TimeFromPackedDate(bad)) << bad;

    // A time without a date is placed on 1 January 2013. With the same day for both, two such
    // times can be subtracted, as in the last check: 11:30:00 less 9:30:00 is 7200 seconds.
    EXPECT_EQ(PackedDate(TimeFromPackedTime(150000)), 20130101);
    EXPECT_EQ(PackedTime(TimeFromPackedTime(150000)), 150000);
    EXPECT_EQ(TimeFromPackedTime(113000) - TimeFromPackedTime(93000), 2 * 3600);
}

} // namespace
