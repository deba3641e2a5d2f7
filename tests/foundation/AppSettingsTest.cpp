/*
 * Checks how CAppSettings turns Settings.ini, Config.ini and App.ini of one folder into typed
 * values, and what it falls back to when a file or a value is missing or malformed. The tests
 * write the files into a temporary folder, call Load and compare the getters. The server list gets
 * the closest look: its order, the built-in server added to it and its failure counts. Writing
 * goes the other way, from SetPreferServer to Config.ini, and is read back by a second object.
 */
#include "foundation/AppSettings.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using foundation::CAppSettings;
using foundation::ServerEntry;
using testsupport::TempDir;

namespace {

const ServerEntry kDefault{foundation::kDefaultQuoteHost, foundation::kDefaultQuotePort, 0};

// The order of the members matters: settings is built from the path of dir, so dir has to be
// declared first. It also outlives settings.
struct Loaded
{
    TempDir dir;
    CAppSettings settings{dir.path()};
    Loaded(const QByteArray& settingsIni, const QByteArray& configIni = {}, const QByteArray& appIni = {})
    {
        // A null array means that the file is not written at all, while an empty but non-null one
        // would create an empty file. The same holds for the other two.
        if (!settingsIni.isNull())
            dir.write(QStringLiteral("Settings.ini"), settingsIni);
        if (!configIni.isNull())
            dir.write(QStringLiteral("Config.ini"), configIni);
        if (!appIni.isNull())
            dir.write(QStringLiteral("App.ini"), appIni);
        settings.Load();
    }
};

TEST(AppSettings, DefaultsWithoutFiles)
{
    // All three arrays are null, so Load finds an empty folder and each value below is a built-in
    // default.
    Loaded l{QByteArray()};
    const CAppSettings& s = l.settings;
    EXPECT_EQ(s.homeUrl(), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.loginUrl(), QStringLiteral("http://127.0.0.1:8080/Ashx/Login.ashx"));
    EXPECT_EQ(s.registerUrl(), QStringLiteral("http://127.0.0.1:8080/Register/Register.aspx"));
    EXPECT_EQ(s.findPasswordUrl(), QStringLiteral("http://127.0.0.1:8080/Register/FindPwd.aspx"));
    EXPECT_EQ(s.updateUrl(), QStringLiteral("http://127.0.0.1:8080/Product/Update/"));
    EXPECT_EQ(s.timeout(), 6);
    EXPECT_EQ(s.logLevel(), 5);
    EXPECT_EQ(s.colorScheme(), 0);
    EXPECT_TRUE(s.disabledCommands().empty());
    EXPECT_TRUE(s.preferServer().isEmpty());
    EXPECT_TRUE(s.provider().isEmpty());
    EXPECT_EQ(s.servers(), std::vector<ServerEntry>{kDefault});
}

TEST(AppSettings, TimeoutIsClamped)
{
    // Values are held between 6 and 30: 3 rises to 6 and 45 drops to 30. Digits at the start
    // count, so "12s" is 12, while text without any, or nothing, ends at 6.
    const std::pair<const char*, int> cases[] = {{"3", 6},   {"45", 30},  {"abc", 6},
                                                 {"12", 12}, {"12s", 12}, {"", 6}};
    for (const auto& [text, expected] : cases) {
        Loaded l{QByteArray("[Server]\nTimeout=") + text + "\n"};
        EXPECT_EQ(l.settings.timeout(), expected) << text;
    }
}

TEST(AppSettings, ServerList)
{
    struct Case
    {
        const char* ini;
        std::vector<ServerEntry> expected;
    };
    const Case cases[] = {
        // The list stops at the first empty entry; the default server is appended.
        {"ServerIP1=a:1\nServerIP2=\nServerIP3=b:2\n", {{QStringLiteral("a"), 1, 0}, kDefault}},
        // The default server listed in the file is not added twice.
        {"ServerIP1=127.0.0.1:9980\nServerIP2=c:3\n", {kDefault, {QStringLiteral("c"), 3, 0}}},
        // The default host with another port is another server.
        {"ServerIP1=127.0.0.1:9981\n", {{QStringLiteral("127.0.0.1"), 9981, 0}, kDefault}},
        // Entries that do not split into exactly two pieces are skipped, not the end of the list.
        {"ServerIP1=nocolon\nServerIP2=a:b:c\nServerIP3=d:4\n", {{QStringLiteral("d"), 4, 0}, kDefault}},
    };
    for (const Case& c : cases) {
        Loaded l{QByteArray("[Server]\n") + c.ini};
        // The order is compared too: the servers of the file come first, in its order. The default
        // goes last unless the file lists it, and then it keeps the place it has there.
        EXPECT_EQ(l.settings.servers(), c.expected) << c.ini;
    }
}

TEST(AppSettings, AnotherBuiltInServerTakesThePlaceOfTheDefault)
{
    // Differs from the usual default only in its port. The expected lists hold no kDefault, so the
    // server given to the constructor replaces it and is not added beside it.
    const ServerEntry other{QStringLiteral("127.0.0.1"), 9, 0};
    const std::pair<const char*, std::vector<ServerEntry>> cases[] = {
        {"ServerIP1=a:1\n", {{QStringLiteral("a"), 1, 0}, other}},
        {"ServerIP1=127.0.0.1:9\n", {other}},
    };
    for (const auto& [ini, expected] : cases) {
        TempDir dir;
        dir.write(QStringLiteral("Settings.ini"), QByteArray("[Server]\n") + ini);
        CAppSettings settings(dir.path(), other);
        settings.Load();
        EXPECT_EQ(settings.servers(), expected) << ini;
    }
}

TEST(AppSettings, LoadServersRestartsFailureCounts)
{
    Loaded l{"[Server]\nServerIP1=a:1\n"};
    // Changes the list held by the settings, not a copy, as the next check shows by reading the 3
    // back.
    l.settings.WithServers([](std::vector<ServerEntry>& list) { list[0].failures = 3; });
    EXPECT_EQ(l.settings.servers()[0].failures, 3);
    l.dir.write(QStringLiteral("Settings.ini"), "[Server]\nServerIP1=a:1\nServerIP2=b:2\n");
    // Rebuilds the list from the file: the new server b appears, and a is expected with 0 failures
    // although it was in the list before with 3.
    l.settings.LoadServers();
    EXPECT_EQ(l.settings.servers(),
              (std::vector<ServerEntry>{{QStringLiteral("a"), 1, 0}, {QStringLiteral("b"), 2, 0}, kDefault}));
}

TEST(AppSettings, ConfigValues)
{
    // The six pieces of DisableCmd give five values: 1e is 0x1e, 16 is 0x16, the space and the 0x
    // before 20 are accepted, zz has no digit and gives 0, the empty piece is dropped, and 7g
    // stops after 7.
    Loaded l{
        QByteArray(),
        "[Server]\nPreferServer=x:5\n[Config]\nDisableCmd=1e,16, 0x20,zz,,7g\nColorSchema=abc\nLogLevel=2\n",
        "[Meta]\nProvider=P1\n"};
    // Each piece is hexadecimal up to its first non-digit; empty pieces disable nothing.
    EXPECT_EQ(l.settings.disabledCommands(), (std::vector<int>{0x1e, 0x16, 0x20, 0, 7}));
    // "abc" would be a valid hexadecimal number, but this value is not read as one and falls back
    // to 0.
    EXPECT_EQ(l.settings.colorScheme(), 0);
    EXPECT_EQ(l.settings.logLevel(), 2);
    EXPECT_EQ(l.settings.preferServer(), QStringLiteral("x:5"));
    EXPECT_EQ(l.settings.provider(), QStringLiteral("P1"));
}

TEST(AppSettings, SetPreferServerWritesConfigWithOneSpace)
{
    Loaded l{QByteArray(), "[Config]\nLogLevel=4\n"};
    l.settings.SetPreferServer(QStringLiteral("10.1.1.1:9980"));
    EXPECT_EQ(l.settings.preferServer(), QStringLiteral("10.1.1.1:9980"));
    // The whole file is compared: the existing line keeps its form without a space, and the
    // missing section is added after a blank line.
    EXPECT_EQ(testsupport::readAll(l.dir.file(QStringLiteral("Config.ini"))),
              QByteArray("[Config]\nLogLevel=4\n\n[Server]\nPreferServer= 10.1.1.1:9980\n"));
    // A new object has only the file to go by, so this shows that the space after the equals sign
    // is not taken as part of the value.
    CAppSettings reread(l.dir.path());
    reread.Load();
    EXPECT_EQ(reread.preferServer(), QStringLiteral("10.1.1.1:9980"));
    EXPECT_EQ(reread.logLevel(), 4);
}

} // namespace
