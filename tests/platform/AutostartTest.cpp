/*
 * Checks where the autostart entry is stored, its exact text, how folder names are escaped in it
 * and when it counts as enabled. The platform functions share no object with the tests; they find
 * the entry through the environment. The fixture therefore points XDG_CONFIG_HOME at a temporary
 * folder before each test, which keeps the user's own configuration untouched. The last test
 * overrides that variable and HOME to check the fallback.
 */
#include "platform/Autostart.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Each test runs in its own process, so the environment is the test's own.
struct AutostartTest : ::testing::Test
{
    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }

    testsupport::TempDir config;
};

} // namespace

TEST_F(AutostartTest, AddAndRemoveTheEntry)
{
    const QString path = config.file(QStringLiteral("autostart/TULVE.desktop"));
    EXPECT_EQ(autostartEntryPath(), path);
    EXPECT_FALSE(isAutostartEnabled());

    ASSERT_TRUE(setAutostart(true, QStringLiteral("/opt/tulve")));
    EXPECT_TRUE(isAutostartEnabled());
    EXPECT_EQ(testsupport::readAll(path), QByteArray("[Desktop Entry]\n"
                                                     "Type=Application\n"
                                                     "Name=TULVE\n"
                                                     "Exec=\"/opt/tulve/TULVE\" -autoLogin\n"
                                                     "X-GNOME-Autostart-enabled=true\n"));
    // Enabling again rewrites it for the new folder.
    ASSERT_TRUE(setAutostart(true, QStringLiteral("/srv/other/")));
    // The folder ends in a slash here, and the path must still have a single slash before the
    // program name.
    EXPECT_TRUE(testsupport::readAll(path).contains("Exec=\"/srv/other/TULVE\" -autoLogin\n"));

    // Switching off needs no folder, so an empty one is accepted.
    ASSERT_TRUE(setAutostart(false, QString()));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(isAutostartEnabled());
    EXPECT_TRUE(setAutostart(false, QString())); // removing an absent entry succeeds
}

TEST_F(AutostartTest, FolderNamesCannotAddArgumentsOrFieldCodes)
{
    // The file holds two layers of escaping. Quoting the argument puts a backslash before a quote,
    // dollar, backtick or backslash, and the string value then doubles each backslash. So a quote
    // is stored as two backslashes and the quote, and one backslash as four. A percent sign is
    // doubled, or %u would be read as a field code.
    const struct
    {
        QString appDir;
        QByteArray exec;
    } cases[] = {
        {QStringLiteral("/opt/my app"), "Exec=\"/opt/my app/TULVE\" -autoLogin\n"},
        {QStringLiteral("/opt/a\" -x \"b"), "Exec=\"/opt/a\\\\\" -x \\\\\"b/TULVE\" -autoLogin\n"},
        {QStringLiteral("/opt/$HOME`id`"), "Exec=\"/opt/\\\\$HOME\\\\`id\\\\`/TULVE\" -autoLogin\n"},
        {QStringLiteral("/opt/100%u"), "Exec=\"/opt/100%%u/TULVE\" -autoLogin\n"},
        {QStringLiteral("/opt/back\\slash"), "Exec=\"/opt/back\\\\\\\\slash/TULVE\" -autoLogin\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appDir.toStdString());
        ASSERT_TRUE(setAutostart(true, c.appDir));
        EXPECT_TRUE(testsupport::readAll(autostartEntryPath()).contains(c.exec))
            << testsupport::readAll(autostartEntryPath()).toStdString();
    }
    // A line break would start a new line in the entry file, so such a folder is refused.
    EXPECT_FALSE(setAutostart(true, QStringLiteral("/opt/line\nbreak")));
}

TEST_F(AutostartTest, EntrySwitchedOffByTheDesktopIsNotEnabled)
{
    ASSERT_TRUE(setAutostart(true, QStringLiteral("/opt/tulve")));
    QFile file(autostartEntryPath());
    // Appending keeps the valid entry and adds the key to its one group. The file is closed before
    // the check so that the text is on disk.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(isAutostartEnabled());
}

TEST_F(AutostartTest, RelativeConfigHomeFallsBackToHome)
{
    testsupport::TempDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // A relative value is treated like an unset one: both lead to .config under HOME.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(autostartEntryPath(), home.file(QStringLiteral(".config/autostart/TULVE.desktop")));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostartEntryPath(), home.file(QStringLiteral(".config/autostart/TULVE.desktop")));
    ASSERT_TRUE(setAutostart(true, QStringLiteral("/opt/tulve")));
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral(".config/autostart/TULVE.desktop"))));
}
