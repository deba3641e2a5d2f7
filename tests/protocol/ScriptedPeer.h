/*
 * Supplies the far end of the connection for the socket tests, along with helpers that build its
 * byte stream. A message is wrapped by compressedFrame into a length-prefixed zlib body; in the
 * other direction onRead collects bytes, cuts out complete frames, unpacks them, stores the
 * message with its connection and then calls onMessage, from where a test can answer. Connections
 * are numbered in the order they were accepted, and the numbers stay valid after a close.
 * SilentServer and refusedPort provide the two ways a connect can fail: by waiting and by refusal.
 */
#pragma once
// A quote server for the connection tests: a QTcpServer on 127.0.0.1 (a port of its own) that
// decodes what the client sends with plain zlib and answers what the test tells it. Lives on the
// test thread; it works while the test runs the event loop (testsupport::waitFor).

#include "protocol/MessageTypes.h"

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace prototest {

// A message: header (length, type, flags) and payload.
inline QByteArray makeMessage(std::uint8_t type, std::uint8_t flags, const QByteArray& payload = {})
{
    QByteArray m(6, '\0');
    // The length includes these 6 bytes: one byte of payload gives 7. It is written as
    // little-endian whatever the host uses.
    qToLittleEndian<std::uint32_t>(std::uint32_t(6 + payload.size()), m.data());
    m[4] = char(type);
    m[5] = char(flags);
    return m + payload;
}

// Unlike the message length, the frame length leaves out its own 4 bytes. The body is taken as it
// is, so tests can also frame uncompressed or meaningless data.
inline QByteArray frameOf(const QByteArray& body)
{
    QByteArray f(4, '\0');
    qToLittleEndian<std::uint32_t>(std::uint32_t(body.size()), f.data());
    return f + body;
}

inline QByteArray zlibCompress(const QByteArray& data)
{
    // compress() needs room for the worst case on entry and replaces size with the bytes really
    // written, which the truncate below uses.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
             uLong(data.size()));
    out.truncate(qsizetype(size));
    return out;
}

inline QByteArray compressedFrame(const QByteArray& message)
{
    return frameOf(zlibCompress(message));
}

// A message too short to have a type byte gives 0 instead of a read past its end.
inline std::uint8_t typeOf(const QByteArray& message)
{
    return message.size() > 4 ? std::uint8_t(message[4]) : 0;
}

class ScriptedPeer
{
public:
    struct Connection
    {
        // A QPointer turns null when Qt deletes the socket, so late sends and reads can notice
        // that it has gone.
        QPointer<QTcpSocket> socket;
        // Bytes received but not yet cut into frames; a partial frame stays here until the rest
        // arrives.
        QByteArray pending;
        std::vector<QByteArray> messages; // decoded, in arrival order
        bool closed = false;
    };

    ScriptedPeer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // The record is on the heap, so references handed out by connection() stay valid
                // when the vector grows.
                auto c = std::make_shared<Connection>();
                c->socket = s;
                const std::size_t index = m_connections.size();
                m_connections.push_back(c);
                // Capturing the index works because entries are never removed from m_connections.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, index] { onRead(index); });
                // The lambda shares ownership of the record, so it can still be written if the
                // signal comes after m_connections is gone: that member is destroyed before the
                // server.
                QObject::connect(s, &QTcpSocket::disconnected, s, [c] { c->closed = true; });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    std::size_t connectionCount() const { return m_connections.size(); }
    Connection& connection(std::size_t i) { return *m_connections.at(i); }
    // Needs at least one accepted connection.
    Connection& last() { return *m_connections.back(); }

    std::vector<QByteArray> messagesOfType(std::size_t conn, std::uint8_t type) const
    {
        std::vector<QByteArray> out;
        for (const QByteArray& m : m_connections.at(conn)->messages) {
            if (typeOf(m) == type)
                out.push_back(m);
        }
        return out;
    }
    std::size_t countOfType(std::size_t conn, std::uint8_t type) const
    {
        return messagesOfType(conn, type).size();
    }

    void sendRaw(std::size_t conn, const QByteArray& bytes)
    {
        if (QTcpSocket* s = m_connections.at(conn)->socket) {
            s->write(bytes);
            // Hands the bytes to the system now, as far as it takes them, rather than at the next
            // turn of the event loop.
            s->flush();
        }
    }
    void sendMessage(std::size_t conn, const QByteArray& message) { sendRaw(conn, compressedFrame(message)); }
    void close(std::size_t conn)
    {
        if (QTcpSocket* s = m_connections.at(conn)->socket)
            s->close();
    }
    // Ends accepting; connections already made stay open.
    void stopListening() { m_server.close(); }

    // Answers every handshake with this result (none when unset).
    std::function<void(std::size_t conn, const QByteArray& message)> onMessage;
    // Takes the single onMessage slot, so it replaces a callback set earlier. Set it before the
    // client connects, or the first handshake may go unanswered.
    void answerHandshakes(std::uint8_t result)
    {
        onMessage = [this, result](std::size_t conn, const QByteArray& m) {
            if (typeOf(m) == protocol::MSG_HANDSHAKE)
                sendMessage(conn, makeMessage(protocol::MSG_HANDSHAKE, 1, QByteArray(1, char(result))));
        };
    }

private:
    void onRead(std::size_t index)
    {
        auto c = m_connections.at(index);
        if (!c->socket)
            return;
        c->pending += c->socket->readAll();
        // TCP keeps no frame borders: one read may bring half a frame or several, so this loops
        // until less than a complete frame is left.
        while (c->pending.size() >= 4) {
            const std::uint32_t n = qFromLittleEndian<std::uint32_t>(c->pending.constData());
            if (std::size_t(c->pending.size()) < 4 + n)
                break;
            const QByteArray body = c->pending.mid(4, n);
            // The frame is removed before onMessage runs, so the callback finds the buffer already
            // moved on.
            c->pending.remove(0, 4 + n);
            QByteArray message(protocol::kMaxMessageSize, '\0');
            uLongf size = uLongf(message.size());
            // A body that does not unpack, or that would exceed the buffer, is kept as it came, so
            // a test can still see what was sent.
            if (uncompress(reinterpret_cast<Bytef*>(message.data()), &size,
                           reinterpret_cast<const Bytef*>(body.constData()), uLong(body.size())) == Z_OK)
                message.truncate(qsizetype(size));
            else
                message = body;
            // Stored first, so a callback can already find the message in the list.
            c->messages.push_back(message);
            if (onMessage)
                onMessage(index, message);
        }
    }

    QTcpServer m_server;
    std::vector<std::shared_ptr<Connection>> m_connections;
};

// A listening port that never completes a connect: its one-slot accept queue is full, so the
// kernel drops further connection requests and the connecting side waits.
class SilentServer
{
public:
    SilentServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 0);
        // The port was left at 0 for the kernel to choose, so it has to be asked for; the
        // filled-in address then serves for the connect below.
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~SilentServer()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    // Occupies the accept queue. It must stay open, and nothing may call accept, as long as
    // connects are meant to hang.
    int m_filler = -1;
    quint16 m_port = 0;
};

// A port nobody listens on: connects to it are refused.
inline quint16 refusedPort()
{
    // Listening on port 0 makes the kernel name a free port, and closing the probe leaves it
    // without a listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace prototest
