/*
 * Checks how colour schemes come out of ini files: the parsing of a single colour value, the
 * built-in defaults, the choice of a file by its ID, and the files the client ships. The loading
 * tests write small scheme files into a temporary folder, load them by folder and ID, and read the
 * result back through the scheme's colours, pens and brushes. Background defaults to black and
 * Frame to 255,50,50, so these two tell a loaded value from a default. Each test builds its own
 * folder and scheme, except that the last one reads a folder fixed at build time.
 */
#include "settings/ColorScheme.h"

#include "foundation/AppSettings.h"
#include "foundation/IniFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <set>

using settings::CColorScheme;
using settings::ColorKey;
using settings::kColorKeyCount;
using settings::ParseSchemeColor;

namespace {

// The colour lines go in last, so they fall under [Color]. They are appended as given, and the
// caller ends each one with its own newline.
QByteArray schemeFile(int id, const QByteArray& name, const QByteArray& colorLines)
{
    return "[Schema]\nID=" + QByteArray::number(id) + "\nName=" + name + "\n\n[Color]\n" + colorLines;
}

TEST(ParseSchemeColor, FollowsTheRules)
{
    struct Case
    {
        const char* text;
        QColor expected;
    };
    // The low byte rule in numbers: 256 is 0x100 and leaves 0, -1 leaves 255, and 511 is 0x1FF and
    // leaves 255. An empty part between commas counts as 0 and still counts as a part, so "10,,30"
    // keeps its 10 and 30 while "10,20" turns wholly black.
    const Case cases[] = {
        {"255,50,50", QColor(255, 50, 50)},
        {"255, 50, 50", QColor(255, 50, 50)}, // leading blanks of a part are allowed
        {" 1 ,2 , 3", QColor(1, 2, 3)},
        {"12abc,7x,9", QColor(12, 7, 9)},    // read like wtoi: digits up to the first other character
        {"1,2,3,4", QColor(1, 2, 3)},        // parts beyond the third are ignored
        {"256,-1,511", QColor(0, 255, 255)}, // each part is cut to its low byte
        {"a,b,c", QColor(0, 0, 0)},
        {"10,20", QColor(0, 0, 0)}, // fewer than three parts: black
        {"", QColor(0, 0, 0)},
        {"10,,30", QColor(10, 0, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSchemeColor(QLatin1String(c.text)), c.expected) << c.text;
}

TEST(ColorScheme, DefaultsOfEveryKey)
{
    const CColorScheme scheme;
    // The cast needs the keys to be numbered from 0 without gaps up to kColorKeyCount. A key not
    // listed in the switch is expected to be black, so a new key with another default needs its
    // own case here.
    for (int k = 0; k < kColorKeyCount; ++k) {
        const auto key = ColorKey(k);
        QColor expected(0, 0, 0);
        switch (key) {
        case ColorKey::Frame:
        case ColorKey::High:
        case ColorKey::High1:
            expected = QColor(255, 50, 50);
            break;
        case ColorKey::Equal:
        case ColorKey::Equal1:
            expected = QColor(192, 192, 192);
            break;
        case ColorKey::Low:
            expected = QColor(0, 255, 0);
            break;
        case ColorKey::Low1:
            expected = QColor(84, 255, 255);
            break;
        default:
            break;
        }
        EXPECT_EQ(scheme.color(key), expected) << settings::ColorKeyName(key).toStdString();
        EXPECT_EQ(scheme.pen(key).color(), expected);
        EXPECT_EQ(scheme.pen(key).width(), 1);
        EXPECT_EQ(scheme.pen(key).style(), Qt::SolidLine);
        EXPECT_EQ(scheme.brush(key).color(), expected);
        EXPECT_EQ(scheme.brush(key).style(), Qt::SolidPattern);
        // The round trip also fails if two keys share a name, since one name can lead back to only
        // one of them.
        EXPECT_EQ(settings::ColorKeyFromName(settings::ColorKeyName(key)), key);
    }
}

TEST(ColorScheme, FixedColoursPensAndBrushes)
{
    const CColorScheme scheme;
    EXPECT_EQ(scheme.blue(), QColor(0, 0, 255));
    EXPECT_EQ(scheme.lightYellow(), QColor(250, 250, 140));
    EXPECT_EQ(scheme.black(), QColor(0, 0, 0));
    EXPECT_EQ(scheme.white(), QColor(255, 255, 255));
    EXPECT_EQ(scheme.redPen().color(), QColor(255, 0, 0));
    EXPECT_EQ(scheme.blueBrush().color(), QColor(0, 0, 255));
    EXPECT_EQ(scheme.darkBlueBrush().color(), QColor(0, 0, 192));
}

TEST(ColorScheme, LookupByName)
{
    testsupport::TempDir dir;
    dir.write(QStringLiteral("a.ini"), schemeFile(1, "A", "High1=1,2,3\nPieLow4=4,5,6\n"));
    CColorScheme scheme;
    scheme.LoadSchemeFrom(dir.path(), 1);
    EXPECT_EQ(scheme.color(u"High1"), QColor(1, 2, 3));
    EXPECT_EQ(scheme.pen(u"PieLow4").color(), QColor(4, 5, 6));
    EXPECT_EQ(scheme.brush(u"High1").color(), QColor(1, 2, 3));
    // An unknown name gives black. For "high1" that differs from both the loaded 1,2,3 and High1's
    // default 255,50,50, so a lookup that ignored case would show.
    EXPECT_EQ(scheme.color(u"NoSuchKey"), QColor(0, 0, 0));
    EXPECT_EQ(scheme.color(u"high1"), QColor(0, 0, 0)); // names are exact
}

// Three schemes whose name order (a, b, c) differs from their ID order (3, 1, 2), so picking by
// position cannot pass for picking by ID. Each Background repeats the file's ID and thus tells
// which file was read.
class LoadScheme : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write(QStringLiteral("ColorSchema/a.ini"),
                  schemeFile(3, "Third", "Background=3,3,3\nFrame=30,30,30\n"));
        dir.write(QStringLiteral("ColorSchema/b.ini"), schemeFile(1, "First", "Background=1,1,1\n"));
        dir.write(QStringLiteral("ColorSchema/c.ini"), schemeFile(2, "Second", "Background=2,2,2\n"));
        // A well-formed scheme that sorts after c.ini but lacks the ini extension. If it were
        // taken into account, the fallback to the last file would land here and give 4,4,4.
        dir.write(QStringLiteral("ColorSchema/notes.txt"), schemeFile(4, "NotAScheme", "Background=4,4,4\n"));
    }
    QString folder() const { return dir.file(QStringLiteral("ColorSchema")); }
    testsupport::TempDir dir;
};

TEST_F(LoadScheme, TakesTheFileWhoseIdMatches)
{
    CColorScheme scheme;
    EXPECT_EQ(scheme.LoadSchemeFrom(folder(), 3), QDir(folder()).filePath(QStringLiteral("a.ini")));
    EXPECT_EQ(scheme.background(), QColor(3, 3, 3));
    EXPECT_EQ(scheme.color(ColorKey::Frame), QColor(30, 30, 30));
    EXPECT_EQ(scheme.color(ColorKey::Low1), QColor(84, 255, 255)); // missing key: default

    // The same object is loaded again while it still holds Frame 30,30,30 from a.ini, and b.ini
    // sets no Frame.
    scheme.LoadSchemeFrom(folder(), 1);
    EXPECT_EQ(scheme.background(), QColor(1, 1, 1));
    // Keys missing from the newly read file go back to their defaults.
    EXPECT_EQ(scheme.color(ColorKey::Frame), QColor(255, 50, 50));
    EXPECT_EQ(scheme.backgroundBrush().color(), QColor(1, 1, 1));
}

TEST_F(LoadScheme, FallsBackToTheLastFile)
{
    CColorScheme scheme;
    // No file has ID 99. The last file is meant by name: c.ini has ID 2, while the highest ID
    // belongs to a.ini.
    EXPECT_EQ(scheme.LoadSchemeFrom(folder(), 99), QDir(folder()).filePath(QStringLiteral("c.ini")));
    EXPECT_EQ(scheme.background(), QColor(2, 2, 2));
}

TEST_F(LoadScheme, ReadsTheSchemeOfTheSettings)
{
    // Config.ini lies beside the ColorSchema folder, not in it. The blank before the 2 is part of
    // the test.
    dir.write(QStringLiteral("Config.ini"), "[Config]\nColorSchema= 2\n");
    foundation::CAppSettings appSettings(dir.path());
    appSettings.Load();
    // Built from settings, the scheme loads its file at once, so the settings must be loaded
    // before this line.
    CColorScheme scheme(appSettings);
    EXPECT_EQ(scheme.background(), QColor(2, 2, 2));

    appSettings.SetColorScheme(3);
    // LoadScheme takes no ID, yet yields scheme 3: the number is looked up again at each load, not
    // kept from construction.
    scheme.LoadScheme();
    EXPECT_EQ(scheme.background(), QColor(3, 3, 3));
}

TEST(ColorSchemeFiles, MissingOrEmptyFolderGivesDefaults)
{
    testsupport::TempDir dir;
    CColorScheme scheme;
    // A first load with a colour other than the default, so that the black expected after the
    // failed load proves a reset.
    dir.write(QStringLiteral("x.ini"), schemeFile(0, "X", "Background=9,9,9\n"));
    scheme.LoadSchemeFrom(dir.path(), 0);
    ASSERT_EQ(scheme.background(), QColor(9, 9, 9));

    EXPECT_TRUE(scheme.LoadSchemeFrom(dir.file(QStringLiteral("missing")), 0).isEmpty());
    EXPECT_EQ(scheme.background(), QColor(0, 0, 0));
    EXPECT_EQ(scheme.color(ColorKey::Frame), QColor(255, 50, 50));
}

TEST(ColorSchemeFiles, ValuesThatAreShortOrEmptyAreBlack)
{
    testsupport::TempDir dir;
    // If a missing part merely counted as 0, Background would be 255,255,0. Frame shows that a key
    // present without a value does not fall back to its default 255,50,50, and High that its bad
    // neighbours do not affect it.
    dir.write(QStringLiteral("x.ini"), schemeFile(0, "X", "Background=255,255\nFrame=\nHigh=7,8,9\n"));
    CColorScheme scheme;
    scheme.LoadSchemeFrom(dir.path(), 0);
    EXPECT_EQ(scheme.background(), QColor(0, 0, 0));           // two numbers only
    EXPECT_EQ(scheme.color(ColorKey::Frame), QColor(0, 0, 0)); // present but empty
    EXPECT_EQ(scheme.color(ColorKey::High), QColor(7, 8, 9));
}

TEST(ColorSchemeFiles, MissingIdCountsAsZero)
{
    testsupport::TempDir dir;
    // This file has no [Schema] section at all. It sorts before b.ini, so a fallback to the last
    // file would give 6,6,6 instead.
    dir.write(QStringLiteral("a.ini"), "[Color]\nBackground=5,5,5\n");
    dir.write(QStringLiteral("b.ini"), schemeFile(7, "B", "Background=6,6,6\n"));
    CColorScheme scheme;
    scheme.LoadSchemeFrom(dir.path(), 0);
    EXPECT_EQ(scheme.background(), QColor(5, 5, 5));
}

TEST(ColorSchemeFiles, ReloadKeepsTheFontCache)
{
    testsupport::TempDir dir;
    CColorScheme scheme;
    // The address is compared, not the font's value: a cache rebuilt with equal fonts would not
    // do, as references handed out earlier must stay valid across a load.
    const QFont* before = &scheme.FontFor(12, false, QStringLiteral("宋体"));
    scheme.LoadSchemeFrom(dir.path(), 0);
    EXPECT_EQ(&scheme.FontFor(12, false, QStringLiteral("宋体")), before);
}

// The schemes the client ships: every key set, distinct ids, and the classic one in the style
// of the trading terminals (black background, red up, green down).
TEST(ShippedSchemes, SetEveryKey)
{
    const QDir dir(QStringLiteral(TULVE_SCHEME_DIR));
    const QStringList files = dir.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    // Without this check an empty or wrong folder would let the loop below pass without testing
    // anything.
    ASSERT_GE(files.size(), 3);
    std::set<int> ids;
    for (const QString& name : files) {
        const QString path = dir.filePath(name);
        const QString id =
            foundation::IniFile::readValue(path, QStringLiteral("Schema"), QStringLiteral("ID"));
        ASSERT_FALSE(id.isEmpty()) << name.toStdString();
        EXPECT_TRUE(ids.insert(foundation::ParseDecimal(id)).second) << name.toStdString();
        EXPECT_FALSE(
            foundation::IniFile::readValue(path, QStringLiteral("Schema"), QStringLiteral("Name")).isEmpty());
        for (int k = 0; k < kColorKeyCount; ++k) {
            const QString key = settings::ColorKeyName(ColorKey(k));
            // A missing key reads as "?", which splits into one part and so fails the count of
            // three.
            const QString value =
                foundation::IniFile::readValue(path, QStringLiteral("Color"), key, QStringLiteral("?"));
            EXPECT_EQ(value.split(u',').size(), 3) << name.toStdString() << " " << key.toStdString();
        }
    }

    CColorScheme classic;
    classic.LoadSchemeFrom(dir.path(), 0); // Config.ini's default scheme
    EXPECT_EQ(classic.background(), QColor(0, 0, 0));
    // Limits instead of exact values leave room to adjust the shades. Low1's default 84,255,255
    // would break the limit of 60 on red, so the down colour has to come from the shipped file.
    const QColor up = classic.color(ColorKey::High1);
    const QColor down = classic.color(ColorKey::Low1);
    EXPECT_GT(up.red(), 200);
    EXPECT_LT(up.green(), 100);
    EXPECT_GT(down.green(), 150);
    EXPECT_LT(down.red(), 60);
}

} // namespace
