/*
 * Tests how a server is picked from the configured list and what a failed pick or connect does to
 * later ones. Choose takes candidates by their failure counts, lets a preferred "host:port" go
 * first within limits, and lengthens the connect wait when no candidate is left. AddFailure feeds
 * the counts that Choose reads. Injecting the pick function makes the candidate set visible
 * without depending on chance.
 */
#include "protocol/ServerChoice.h"

#include <gtest/gtest.h>

#include <set>

using foundation::ServerEntry;
using protocol::CServerChooser;

namespace {

const QString kA = QStringLiteral("10.0.0.1");
const QString kB = QStringLiteral("10.0.0.2");
const QString kC = QStringLiteral("10.0.0.3");

// The hosts a chooser can pick, found by letting the pick return every index in turn.
std::set<QString> possibleChoices(const std::vector<ServerEntry>& servers, const QString& prefer)
{
    std::set<QString> hosts;
    // The injected pick ignores the candidate count. With three servers and two candidates, i also
    // reaches 2, so the chooser has to cope with an index past its candidates.
    for (std::size_t i = 0; i < servers.size(); ++i) {
        CServerChooser chooser(15000, 5000, 30000, 0, [i](std::size_t) { return i; });
        if (auto chosen = chooser.Choose(servers, prefer))
            hosts.insert(chosen->host);
    }
    return hosts;
}

struct ChoiceCase
{
    const char* name;
    std::vector<ServerEntry> servers;
    // Empty means no preference; otherwise host and port joined by a colon.
    QString prefer;
    std::set<QString> choices;
};

// Three failures rule a server out. Below that, the lowest count wins, except that a preferred
// server goes first even with two failures against zero. At three it loses that right and the
// usual rule applies to the rest.
TEST(ServerChoice, CandidatesAndThePreferredServer)
{
    const std::vector<ChoiceCase> cases = {
        {"fewest failures", {{kA, 1, 1}, {kB, 2, 0}, {kC, 3, 0}}, {}, {kB, kC}},
        {"preferred among the fewest", {{kA, 1, 0}, {kB, 2, 0}}, QStringLiteral("10.0.0.2:2"), {kB}},
        {"preferred with two failures beats fewer",
         {{kA, 1, 0}, {kB, 2, 2}},
         QStringLiteral("10.0.0.2:2"),
         {kB}},
        {"preferred with three failures is ignored",
         {{kA, 1, 1}, {kB, 2, 3}, {kC, 3, 1}},
         QStringLiteral("10.0.0.2:2"),
         {kA, kC}},
        {"preferred must match host and port", {{kA, 1, 1}, {kB, 2, 0}}, QStringLiteral("10.0.0.1:2"), {kB}},
        {"two failures still tried", {{kA, 1, 2}, {kB, 2, 2}}, {}, {kA, kB}},
        {"all failed three times", {{kA, 1, 3}, {kB, 2, 5}}, QStringLiteral("10.0.0.1:1"), {}},
        {"empty list", {}, {}, {}},
    };
    // Comparing whole sets catches both a missing candidate and one too many; an empty set means
    // Choose gave nothing.
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(possibleChoices(c.servers, c.prefer), c.choices) << c.name;
}

TEST(ServerChoice, NoCandidateGrowsTheConnectWaitUpToItsBound)
{
    // Start, step and bound in milliseconds: 15000 + 5000 gives 20000 after the first failed
    // choice, and the third reaches 30000, where it stays.
    CServerChooser chooser(15000, 5000, 30000, 0);
    const std::vector<ServerEntry> exhausted = {{kA, 1, 3}, {kB, 2, 3}};
    const std::vector<int> expected = {20000, 25000, 30000, 30000, 30000};
    for (int expectedWait : expected) {
        EXPECT_FALSE(chooser.Choose(exhausted, {}));
        EXPECT_EQ(chooser.connectWaitMs(), expectedWait);
    }
    // A successful choice leaves it where it is.
    EXPECT_TRUE(chooser.Choose({{kA, 1, 0}}, {}));
    EXPECT_EQ(chooser.connectWaitMs(), 30000);
}

TEST(ServerChoice, RandomChoiceStaysAmongTheCandidates)
{
    CServerChooser chooser(15000, 5000, 30000, 12345);
    // kA, with two failures, is still usable but must lose to the two servers that have one.
    const std::vector<ServerEntry> servers = {{kA, 1, 2}, {kB, 2, 1}, {kC, 3, 1}};
    std::set<QString> seen;
    // Enough draws to make missing one of two equally likely hosts practically impossible. The
    // result may be dereferenced because no server here has reached three failures.
    for (int i = 0; i < 200; ++i)
        seen.insert(chooser.Choose(servers, {})->host);
    EXPECT_EQ(seen, (std::set<QString>{kB, kC}));
}

TEST(ServerChoice, FailuresAreCountedOnTheEntryOfThatHostAndPort)
{
    foundation::CAppSettings settings(QStringLiteral("/nonexistent"));
    // Two entries with the same host: matching by host alone would count on the wrong one.
    settings.WithServers([](std::vector<ServerEntry>& s) { s = {{kA, 1, 0}, {kA, 2, 0}}; });
    CServerChooser::AddFailure(settings, kA, 2);
    CServerChooser::AddFailure(settings, kA, 2);
    CServerChooser::AddFailure(settings, kB, 1); // not in the list (any more): nothing
    EXPECT_EQ(settings.servers(), (std::vector<ServerEntry>{{kA, 1, 0}, {kA, 2, 2}}));
}

} // namespace
