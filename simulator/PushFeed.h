#pragma once
// The messages the server pushes (type 34): announcements ('A'), news ('N'), research notes
// ('R') and market alerts about a security ('M'), drawn from the seed and the market, plus those
// a test asks for. Keeps the recent ones for the web pages. Thread-safe.

#include "simulator/MarketEngine.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

struct PushMessage
{
    int id = 0;
    char kind = 'N';
    std::int32_t code = 0;
    std::int32_t date = 0; // YYYYMMDD
    std::int32_t time = 0; // HHMMSS
    QString title;
    QString body;
    QString link;
};

class PushFeed
{
public:
    PushFeed(std::uint64_t seed, QString linkBase);
    // Where the links of later messages point (the web server's address).
    void setLinkBase(const QString& linkBase);

    // A message of the feed for the market as it stands; kind 0 lets the feed choose.
    PushMessage next(const MarketSnapshot& snap, char kind = 0);
    // A message with the given texts.
    PushMessage make(const MarketSnapshot& snap, char kind, const QString& title, const QString& body);
    std::vector<PushMessage> recent() const;
    std::optional<PushMessage> find(int id) const;

    // The type-34 messages carrying the messages (GBK texts), as many as keep each within the
    // message size limit.
    static std::vector<QByteArray> packets(const std::vector<PushMessage>& messages);

private:
    PushMessage stamp(const MarketSnapshot& snap, PushMessage m);

    const std::uint64_t m_seed;
    mutable std::mutex m_lock;
    QString m_linkBase;               // guarded by m_lock
    int m_nextId = 1;                 // guarded by m_lock
    std::deque<PushMessage> m_recent; // guarded by m_lock
};

} // namespace sim
