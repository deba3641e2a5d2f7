#include "platform/InstanceChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <limits>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

// A request or answer line is a number; anything longer is not our peer.
constexpr qint64 kMaxLine = 32;

// The peer's credentials from the kernel; false when unknown.
bool peerCredentials(const QLocalSocket& socket, ucred& cred)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
    socklen_t length = sizeof cred;
    return getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred;
}

template <class T> std::optional<T> parseLine(QByteArray line)
{
    line = line.trimmed();
    bool ok = false;
    const qulonglong value = line.toULongLong(&ok);
    if (!ok || line.isEmpty() || line.startsWith('+') || value > qulonglong(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(value);
}

} // namespace

QString instanceChannelName()
{
    return u"Corvane Instance"_s + QString::number(getuid());
}

std::optional<qint64> sendToRunningInstance(std::uint32_t message, int timeoutMs, const QString& name)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::nullopt;

    // Only a client of our own user may be asked to quit or be terminated by its answer; the
    // process id comes from the kernel and must match what the peer says.
    ucred cred{};
    if (!peerCredentials(socket, cred) || cred.uid != getuid())
        return std::nullopt;

    socket.write(QByteArray::number(message) + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return std::nullopt;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxLine || deadline.hasExpired() ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    const auto pid = parseLine<qint64>(socket.readLine(kMaxLine + 1));
    if (!pid || *pid != qint64(cred.pid))
        return std::nullopt;
    return pid;
}

InstanceServer::InstanceServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QLocalServer(this))
{
    // No socket options: with them Qt binds elsewhere and renames over the name, which would
    // silently take it from a live instance. Other users are turned away by their credentials.
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::onNewConnection);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& name)
{
    if (m_server->isListening())
        m_server->close();
    if (m_server->listen(name))
        return true;
    if (m_server->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // The name is taken: by a live instance, or by the socket file of one that crashed.
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(1000) || probe.error() == QLocalSocket::SocketTimeoutError)
            return false;
    }
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

void InstanceServer::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        ucred cred{};
        if (!peerCredentials(*socket, cred) || cred.uid != getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLine) {
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
            const auto message = parseLine<std::uint32_t>(socket->readLine(kMaxLine + 1));
            if (!message) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            socket->write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
            socket->disconnectFromServer(); // sends the answer first
            if (m_handler)
                m_handler(*message);
        });
    }
}

} // namespace platform
