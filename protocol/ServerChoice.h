#pragma once
// CServerChooser: picks the quote server to try from the configured list by failure counts and
// the preferred server, and keeps the connect wait that grows while no server is left.
// Owned by the connection; socket thread only (the list itself is read under its own lock).

#include "foundation/AppSettings.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace protocol {

// A server that failed this often is not tried again until the list is reloaded.
constexpr int kMaxServerFailures = 3;

class CServerChooser
{
public:
    // Picks an index below count among equal candidates.
    using Pick = std::function<std::size_t(std::size_t count)>;

    // pick: empty for a generator seeded with seedMs.
    CServerChooser(int connectWaitMs, int connectWaitStepMs, int connectWaitMaxMs, std::int64_t seedMs,
                   Pick pick = {});

    // The choice over a list: the preferred entry ("host:port") while it failed at most twice,
    // else one of the entries with the fewest failures. Nothing when every entry failed three
    // times (or the list is empty); then the connect wait grows by one step, up to its maximum.
    std::optional<foundation::ServerEntry> Choose(const std::vector<foundation::ServerEntry>& servers,
                                                  const QString& preferServer);
    // The same over the settings' list, under its lock.
    std::optional<foundation::ServerEntry> Choose(foundation::CAppSettings& settings);

    int connectWaitMs() const { return m_connectWaitMs; }

    // Adds one failure to the entry with this host and port, if the list still has it.
    static void AddFailure(foundation::CAppSettings& settings, const QString& host, int port);

private:
    int m_connectWaitMs;
    const int m_stepMs;
    const int m_maxMs;
    Pick m_pick;
    std::mt19937 m_random;
};

} // namespace protocol
