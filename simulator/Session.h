#pragma once
// The protocol side of one quote connection: checks the handshake and the logins, answers
// keep-alives, logout and every data request, and ignores (and logs) what is malformed or comes
// out of turn. Socket-free, so tests drive it directly. One thread at a time (its connection's).

#include "simulator/Services.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace sim {

class Session
{
public:
    Session(Services& services, QString peer);

    // Handles one received message (header included); returns the messages to send, in order.
    std::vector<QByteArray> handle(QByteArrayView message);

    bool handshaken() const { return m_handshaken; }
    bool loggedIn() const { return !m_user.isEmpty(); }
    const QString& user() const { return m_user; }
    const QString& peer() const { return m_peer; }
    void setPeer(QString peer) { m_peer = std::move(peer); }

    // The server-time notice for the market's present moment.
    static QByteArray serverTimeNotice(const MarketSnapshot& snap);

private:
    std::vector<QByteArray> login(QByteArrayView message);
    std::vector<QByteArray> keyLogin(QByteArrayView message);
    std::vector<QByteArray> updateInfo(QByteArrayView message);
    std::vector<QByteArray> malformed(std::uint8_t type, const char* why);

    Services& m_services;
    QString m_peer;
    bool m_handshaken = false;
    QString m_user;
};

} // namespace sim
