#pragma once
// The quote server: accepts TCP connections and runs each on a thread of its own (a slow or
// stuck client never holds up another), cuts frames from the stream with the protocol's frame
// receiver, hands messages to the connection's Session and sends its answers framed. Broadcasts
// (pushed messages, dropping connections, injected faults) reach every connection through its
// own thread. The server object lives on the thread that created it.

#include "protocol/Framing.h"
#include "simulator/Services.h"
#include "simulator/Session.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QTcpSocket;
class QThread;

namespace sim {

class QuoteServer;

class QuoteConnection final : public QObject, private protocol::MessageSink
{
    Q_OBJECT
public:
    QuoteConnection(qintptr descriptor, Services& services, QuoteServer& server);
    ~QuoteConnection() override;

    // Connection thread only.
    void start();
    void send(const QByteArray& message);
    void sendRaw(const QByteArray& bytes);
    void drop();
    Session& session() { return m_session; }

private:
    void QueueMessage(QByteArray message) override;
    void onReadyRead();
    void onDisconnected();

    qintptr m_descriptor;
    Services& m_services;
    QuoteServer& m_server;
    QTcpSocket* m_socket = nullptr;
    protocol::FrameReceiver m_receiver;
    Session m_session;
    bool m_closing = false;
};

class QuoteServer final : public QTcpServer
{
    Q_OBJECT
public:
    explicit QuoteServer(Services& services, QObject* parent = nullptr);
    ~QuoteServer() override;

    bool start(const QHostAddress& address, quint16 port);
    // Closes every connection and waits for their threads (up to a few seconds).
    void stopAll();

    // Runs work on every connection's own thread (with the connection).
    void forEachConnection(const std::function<void(QuoteConnection&)>& work);
    int connectionCount() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class QuoteConnection;
    void forget(QuoteConnection* connection);

    Services& m_services;
    mutable std::mutex m_lock;
    std::set<QuoteConnection*> m_connections; // guarded by m_lock
    std::vector<QThread*> m_threads;          // guarded by m_lock
};

} // namespace sim
