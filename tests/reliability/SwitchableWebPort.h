#pragma once
// A web server that goes down and comes back on the same loopback port: while up it forwards
// each connection to the simulator's web server; down closes the port and cuts every connection
// open through it. Test thread only (it works in the thread's event loop).

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace faulttest {

class SwitchableWebPort : public QObject
{
public:
    explicit SwitchableWebPort(quint16 target) : m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        up();
        m_port = m_server.serverPort();
    }
    ~SwitchableWebPort() override { down(); }

    bool up() { return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port); }
    void down()
    {
        m_server.close();
        for (const QPointer<QTcpSocket>& socket : m_sockets)
            if (socket)
                socket->abort();
        m_sockets.clear();
    }
    quint16 port() const { return m_port; }
    QString loginUrl() const { return QStringLiteral("http://127.0.0.1:%1/Ashx/Login.ashx").arg(m_port); }
    int accepted() const { return m_accepted; }

private:
    void accept()
    {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            ++m_accepted;
            auto* upstream = new QTcpSocket(client);
            // Written before the upstream connects: the socket keeps it until then.
            upstream->connectToHost(QHostAddress::LocalHost, m_target);
            connect(client, &QTcpSocket::readyRead, upstream,
                    [client, upstream] { upstream->write(client->readAll()); });
            connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            m_sockets.emplace_back(client);
            m_sockets.emplace_back(upstream);
        }
    }

    quint16 m_target;
    quint16 m_port = 0;
    int m_accepted = 0;
    QTcpServer m_server;
    std::vector<QPointer<QTcpSocket>> m_sockets;
};

} // namespace faulttest
