/*
 * Serves each TCP client on a thread of its own. Bytes read from the socket go through the frame
 * receiver, which calls QueueMessage; the session's answers leave through send and sendRaw.
 * Closing always ends in deleteLater and the thread's quit, and the destructor then takes the
 * connection out of the server's set. The server shares that set and the thread list under m_lock,
 * and reaches connections only by queuing work to their threads.
 */
#include "simulator/QuoteServer.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

namespace sim {

namespace {

// A client that reads nothing while we keep writing is cut off before it costs the server memory.
constexpr qint64 kMaxPendingBytes = 64ll << 20;

} // namespace

// Runs on the server's thread, so the socket is not made yet. The session gets its peer name in
// start.
QuoteConnection::QuoteConnection(qintptr descriptor, Services& services, QuoteServer& server)
    : m_descriptor(descriptor), m_services(services), m_server(server), m_receiver(*this),
      m_session(services, {})
{
}

QuoteConnection::~QuoteConnection()
{
    m_server.forget(this);
}

void QuoteConnection::start()
{
    // A socket belongs to the thread that creates it, so it is created here, on the connection's
    // thread.
    m_socket = new QTcpSocket(this);
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        m_services.log.warn(QStringLiteral("cannot take a connection: %1").arg(m_socket->errorString()));
        // Closes by hand rather than through onDisconnected, which would subtract from an open
        // count this connection was never added to.
        m_closing = true;
        deleteLater();
        thread()->quit();
        return;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString peer =
        QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
    m_session.setPeer(peer);
    m_services.control.connectionsOpened.fetch_add(1);
    m_services.control.connectionsOpen.fetch_add(1);
    m_services.log.info(QStringLiteral("%1: connected").arg(peer));
    connect(m_socket, &QTcpSocket::readyRead, this, &QuoteConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &QuoteConnection::onDisconnected);
    // Handles bytes that were buffered before readyRead was connected and so may raise no signal.
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

void QuoteConnection::onReadyRead()
{
    char chunk[protocol::kReadChunkSize];
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 n = m_socket->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        if (!m_receiver.OnBytes(chunk, std::size_t(n))) {
            m_services.log.warn(QStringLiteral("%1: stream out of step, closing").arg(m_session.peer()));
            drop();
            return;
        }
    }
}

void QuoteConnection::QueueMessage(QByteArray message)
{
    // Ignores messages that still arrive once closing has begun, such as the rest of a chunk whose
    // earlier answer caused a drop.
    if (m_closing)
        return;
    if (m_services.control.silent.load()) {
        // Playing dead: the request is noted, not answered.
        if (message.size() > 4)
            m_services.control.countRequest(std::uint8_t(message[4]));
        return;
    }
    for (const QByteArray& answer : m_session.handle(message))
        send(answer);
}

void QuoteConnection::send(const QByteArray& message)
{
    sendRaw(protocol::EncodeFrame(message));
}

void QuoteConnection::sendRaw(const QByteArray& bytes)
{
    // Broadcast work can be queued before a close and run after it, so the state is checked at
    // every send.
    if (!m_socket || m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(bytes);
    // write only buffers, so a client that stops reading shows up as a growing backlog. The limit
    // is 64 << 20 = 67108864 bytes, tested after the write.
    if (m_socket->bytesToWrite() > kMaxPendingBytes) {
        m_services.log.warn(QStringLiteral("%1: client does not read, closing").arg(m_session.peer()));
        drop();
    }
}

void QuoteConnection::drop()
{
    if (!m_socket || m_closing)
        return;
    m_socket->abort();
    // abort may already have run onDisconnected through the signal. The direct call covers the
    // case where no signal came, and m_closing makes a second run harmless.
    onDisconnected();
}

void QuoteConnection::onDisconnected()
{
    if (m_closing)
        return;
    // Set first so that the open count drops once per connection, whichever path gets here.
    m_closing = true;
    m_services.control.connectionsOpen.fetch_sub(1);
    m_services.log.info(QStringLiteral("%1: disconnected").arg(m_session.peer()));
    deleteLater();
    thread()->quit();
}

QuoteServer::QuoteServer(Services& services, QObject* parent) : QTcpServer(parent), m_services(services) {}

QuoteServer::~QuoteServer()
{
    stopAll();
}

bool QuoteServer::start(const QHostAddress& address, quint16 port)
{
    return listen(address, port);
}

void QuoteServer::incomingConnection(qintptr descriptor)
{
    // Neither object has a parent: Qt refuses to move an object with a parent to another thread,
    // and the server deletes the threads itself.
    auto* thread = new QThread;
    auto* connection = new QuoteConnection(descriptor, m_services, *this);
    connection->moveToThread(thread);
    {
        std::lock_guard lock(m_lock);
        // Registered before the thread starts, so that forget cannot run ahead of the insertion.
        m_connections.insert(connection);
        // Threads that have finished are no longer needed.
        std::erase_if(m_threads, [](QThread* t) {
            if (!t->isFinished())
                return false;
            t->wait();
            delete t;
            return true;
        });
        m_threads.push_back(thread);
    }
    // started is emitted in the new thread before its event loop runs, so start comes before any
    // work queued to the connection.
    connect(thread, &QThread::started, connection, &QuoteConnection::start);
    thread->setObjectName(QStringLiteral("marketsim-conn"));
    thread->start();
}

void QuoteServer::forget(QuoteConnection* connection)
{
    std::lock_guard lock(m_lock);
    m_connections.erase(connection);
}

void QuoteServer::forEachConnection(const std::function<void(QuoteConnection&)>& work)
{
    // Holding the lock keeps the pointers valid, as a connection being destroyed waits in forget.
    // Work is only queued here, and copied, because it runs after this call may have returned.
    std::lock_guard lock(m_lock);
    for (QuoteConnection* c : m_connections)
        QMetaObject::invokeMethod(
            c, [c, work] { work(*c); }, Qt::QueuedConnection);
}

int QuoteServer::connectionCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_connections.size());
}

void QuoteServer::stopAll()
{
    // Stops listening first, so that no connection can join after the drops are queued.
    close();
    forEachConnection([](QuoteConnection& c) { c.drop(); });
    std::vector<QThread*> threads;
    {
        std::lock_guard lock(m_lock);
        // The list is moved out so that the waits below run without the lock. Closing connections
        // need it in forget, and waiting with it held would deadlock.
        threads.swap(m_threads);
    }
    for (QThread* t : threads) {
        if (!t->wait(QDeadlineTimer(5000))) {
            t->quit();
            t->wait(QDeadlineTimer(2000));
        }
        delete t;
    }
}

} // namespace sim
