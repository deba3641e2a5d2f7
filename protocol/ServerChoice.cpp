/*
 * Picks the server for the next connect from the failure counts stored in the list entries. Choose
 * reads those counts, and AddFailure raises them after a failed try, so repeated failures push an
 * entry out of the choice. The settings overload does its work inside WithServers and returns a
 * copy of the entry. When no entry is left, Choose only lengthens the connect wait, which nothing
 * here shortens again.
 */
#include "protocol/ServerChoice.h"

#include <algorithm>
#include <limits>

namespace protocol {

using foundation::ServerEntry;

CServerChooser::CServerChooser(int connectWaitMs, int connectWaitStepMs, int connectWaitMaxMs,
                               std::int64_t seedMs, Pick pick)
    : m_connectWaitMs(connectWaitMs), m_stepMs(connectWaitStepMs), m_maxMs(connectWaitMaxMs),
      m_pick(std::move(pick)), m_random(std::uint32_t(seedMs))
{
}

std::optional<ServerEntry> CServerChooser::Choose(const std::vector<ServerEntry>& servers,
                                                  const QString& preferServer)
{
    // An empty list leaves this at the largest int, so it takes the same path as a list that is
    // used up.
    int minFail = std::numeric_limits<int>::max();
    for (const ServerEntry& e : servers)
        minFail = std::min(minFail, e.failures);

    std::vector<const ServerEntry*> candidates;
    if (minFail < kMaxServerFailures) {
        for (const ServerEntry& e : servers) {
            if (e.failures == minFail)
                candidates.push_back(&e);
        }
    } else if (m_connectWaitMs < m_maxMs) {
        // With 15000, a step of 5000 and a maximum of 30000, the wait goes 20000, 25000, 30000 and
        // then stays.
        m_connectWaitMs = std::min(m_connectWaitMs + m_stepMs, m_maxMs);
    }
    if (candidates.empty())
        return std::nullopt;

    // The preferred entry need not be among the candidates: with 2 failures it still wins over one
    // with 0.
    for (const ServerEntry& e : servers) {
        if (QStringLiteral("%1:%2").arg(e.host).arg(e.port) == preferServer &&
            e.failures < kMaxServerFailures)
            return e;
    }
    // The remainder keeps any Pick result in range; candidates is not empty here, so count - 1
    // cannot wrap.
    const std::size_t index =
        m_pick ? m_pick(candidates.size()) % candidates.size()
               : std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(m_random);
    return *candidates[index];
}

std::optional<ServerEntry> CServerChooser::Choose(foundation::CAppSettings& settings)
{
    const QString prefer = settings.preferServer();
    return settings.WithServers([&](std::vector<ServerEntry>& servers) { return Choose(servers, prefer); });
}

void CServerChooser::AddFailure(foundation::CAppSettings& settings, const QString& host, int port)
{
    settings.WithServers([&](std::vector<ServerEntry>& servers) {
        for (ServerEntry& e : servers) {
            if (e.host == host && e.port == port) {
                ++e.failures;
                break;
            }
        }
    });
}

} // namespace protocol
