/*
 * Runs IniFile against files in a temporary folder, with readValue for lookups and writeValue for
 * edits. The read tests pin down how a section and key are matched, which of two duplicates
 * counts, when the caller's default is used and how long a value may be. The write tests compare
 * the resulting file byte by byte, or read the value back, so an edit has to leave the other
 * lines, the line endings and the encoding as they were. Each test makes its own folder, so none
 * depends on another's file.
 */
#include "foundation/IniFile.h"

#include "platform/Gbk.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using foundation::IniFile;
using testsupport::TempDir;

namespace {

// The write tests edit a copy of this text to build the expected file, so a change to its spacing
// or line order must be carried into their replace calls. Otherwise replace finds nothing and the
// expectation no longer contains the edit.
const QByteArray kSample = "; a comment\n"
                           "[Server]\n"
                           "  PreferServer =  10.0.0.1:9980  \n"
                           "Timeout=12\n"
                           "Timeout=99\n"
                           "Empty=\n"
                           "\n"
                           "[config]\n"
                           "LogLevel= 3\n";

TEST(IniFileRead, MatchesProfileRules)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("a.ini"), kSample);
    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Server", "PreferServer", "10.0.0.1:9980"}, // trimmed on both sides of '='
        {"SERVER", "preferserver", "10.0.0.1:9980"}, // case-insensitive
        {"Server", "Timeout", "12"},                 // first of duplicates wins
        {"Server", "Empty", ""},                     // present but empty is not the default
        {"Server", "Missing", "def"},
        {"Config", "LogLevel", "3"},
        {"Config", "Timeout", "def"}, // keys belong to their own section
        {"Nowhere", "LogLevel", "def"},
    };
    // No entry in the sample holds "def", so getting it back means that the lookup found nothing.
    // That is what separates Empty, which must give an empty string, from Missing.
    for (const Case& c : cases) {
        EXPECT_EQ(
            IniFile::readValue(path, QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("def")),
            QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
}

TEST(IniFileRead, MissingFileGivesDefault)
{
    TempDir dir;
    EXPECT_EQ(IniFile::readValue(dir.file(QStringLiteral("none.ini")), QStringLiteral("A"),
                                 QStringLiteral("B"), QStringLiteral("x")),
              QStringLiteral("x"));
}

TEST(IniFileRead, LongValuesAreCutToTheBuffer)
{
    TempDir dir;
    const QByteArray longValue(700, 'v');
    const QString path = dir.write(QStringLiteral("a.ini"), "[S]\nK=" + longValue + "\n");
    // 700 characters are stored and 511 come back; the cut is silent, so a caller cannot tell from
    // the result that the value was longer.
    EXPECT_EQ(IniFile::readValue(path, QStringLiteral("S"), QStringLiteral("K")).size(), 511);
}

TEST(IniFileRead, GbkAndCrLfFiles)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("a.ini"),
                                   "[Meta]\r\nProvider=" + platform::toGbk(QStringLiteral("浦发")) + "\r\n");
    // The GBK bytes of these two characters (C6 D6 B7 A2) are not valid UTF-8, so the reader has
    // to recognise the encoding by itself. The carriage return must not end up in the value
    // either.
    EXPECT_EQ(IniFile::readValue(path, QStringLiteral("Meta"), QStringLiteral("Provider")),
              QStringLiteral("浦发"));
}

TEST(IniFileWrite, ReplacesOneKeyAndKeepsTheRest)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("a.ini"), kSample);
    // Section and key are passed in lower case on purpose: the existing entry has to be found and
    // replaced, not added a second time.
    ASSERT_TRUE(IniFile::writeValue(path, QStringLiteral("server"), QStringLiteral("preferserver"),
                                    QStringLiteral(" b:2")));
    QByteArray expected = kSample;
    // The entry's line takes the caller's spelling of the key and the value exactly as passed,
    // leading space included, and loses its old indentation. The [Server] header keeps its own
    // case.
    expected.replace("  PreferServer =  10.0.0.1:9980  ", "preferserver= b:2");
    EXPECT_EQ(testsupport::readAll(path), expected);
}

TEST(IniFileWrite, AddsKeysAndSections)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("a.ini"), kSample);
    ASSERT_TRUE(
        IniFile::writeValue(path, QStringLiteral("Server"), QStringLiteral("New"), QStringLiteral(" 1")));
    ASSERT_TRUE(
        IniFile::writeValue(path, QStringLiteral("Other"), QStringLiteral("K"), QStringLiteral(" v")));
    QByteArray expected = kSample;
    // A new key goes after the last entry of its section and before the blank line, so it does not
    // slip into [config].
    expected.replace("Empty=\n", "Empty=\nNew= 1\n");
    // A section that does not exist yet is appended at the end, set off by a blank line.
    expected += "\n[Other]\nK= v\n";
    EXPECT_EQ(testsupport::readAll(path), expected);
    // The file holds "K= v", but reading trims the space that was written.
    EXPECT_EQ(IniFile::readValue(path, QStringLiteral("Other"), QStringLiteral("K")), QStringLiteral("v"));
}

TEST(IniFileWrite, CreatesMissingFileAndKeepsCrLfAndGbk)
{
    TempDir dir;
    const QString fresh = dir.file(QStringLiteral("new.ini"));
    ASSERT_TRUE(IniFile::writeValue(fresh, QStringLiteral("Config"), QStringLiteral("ColorSchema"),
                                    QStringLiteral(" 2")));
    // In a new file the section header comes first, with no blank line before it, and lines end in
    // a plain newline.
    EXPECT_EQ(testsupport::readAll(fresh), QByteArray("[Config]\nColorSchema= 2\n"));

    const QByteArray gbk = "[Meta]\r\nProvider=" + platform::toGbk(QStringLiteral("浦发")) + "\r\n";
    const QString path = dir.write(QStringLiteral("gbk.ini"), gbk);
    ASSERT_TRUE(
        IniFile::writeValue(path, QStringLiteral("Meta"), QStringLiteral("Other"), QStringLiteral(" x")));
    // The old bytes stay as they were, and the added line takes the CRLF ending that the file
    // already uses.
    EXPECT_EQ(testsupport::readAll(path), gbk + "Other= x\r\n");
}

} // namespace

// A written value reads back as written, and the file's other keys keep theirs, whatever the
// file's encoding could carry.
TEST(IniFileWrite, ValueReadsBackAsWritten)
{
    struct Case
    {
        const char* what;
        QByteArray file;
        QString value;
        QString otherValue; // [Meta] Provider
    } cases[] = {
        {"GBK file", "[Meta]\r\nProvider=" + platform::toGbk(QStringLiteral("浦发")) + "\r\n",
         QStringLiteral("值 42"), QStringLiteral("浦发")},
        // The only bytes that made it GBK are no character; "值" in GBK (D6 B5) is valid UTF-8.
        {"GBK by a stray byte", "[Meta]\nProvider=a\x99\n", QStringLiteral("值"),
         QStringLiteral("a") + QChar(0xFFFD)},
        {"character GBK lacks", "[Meta]\nProvider=" + platform::toGbk(QStringLiteral("浦发")) + "\n",
         QStringLiteral("😀"), QStringLiteral("浦发")},
        {"UTF-8 file", "[Meta]\nProvider=浦发\n", QStringLiteral("😀 值"), QStringLiteral("浦发")},
    };
    // The value goes into a new [Fuzz] section, so Provider is not edited itself. It is still read
    // again, because added bytes can change how the whole file is decoded: a file recognised as
    // GBK by its old content must not turn into something else.
    for (const Case& c : cases) {
        TempDir dir;
        const QString path = dir.write(QStringLiteral("a.ini"), c.file);
        ASSERT_TRUE(IniFile::writeValue(path, QStringLiteral("Fuzz"), QStringLiteral("Key"), c.value))
            << c.what;
        EXPECT_EQ(IniFile::readValue(path, QStringLiteral("Fuzz"), QStringLiteral("Key")), c.value) << c.what;
        EXPECT_EQ(IniFile::readValue(path, QStringLiteral("Meta"), QStringLiteral("Provider")), c.otherValue)
            << c.what;
    }
}
