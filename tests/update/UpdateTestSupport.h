#pragma once
// Helpers of the update tests: a scripted HTTP server on a free loopback port, a sender that
// keeps the requests the update thread sends, and file information answers. Test thread only,
// except CaptureSender (any thread).

#include "platform/Gbk.h"
#include "protocol/MessageSender.h"
#include "update/UpdateList.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace updatetest {

// Answers GET requests by the path's last segment (the query stripped) with a scripted raw
// response; unknown names get 404. Keeps every requested path with its query.
class ScriptedHttp
{
public:
    ScriptedHttp()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onRead(s); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/Product/Update/").arg(port()); }

    // A whole file with status 200 and its length.
    void serve(const QByteArray& name, const QByteArray& body)
    {
        raw(name, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
    }
    // Exactly these bytes, then the connection closes.
    void raw(const QByteArray& name, const QByteArray& response) { m_responses[name] = response; }

    std::vector<QByteArray> requests() const { return m_requests; }
    int requestsFor(const QByteArray& name) const
    {
        int n = 0;
        for (const QByteArray& r : m_requests)
            n += r.contains("/" + name + "?");
        return n;
    }

private:
    void onRead(QTcpSocket* s)
    {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
        m_buffers.erase(s);
        const QList<QByteArray> parts = line.split(' ');
        const QByteArray target = parts.value(1);
        m_requests.push_back(target);
        QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        const QByteArray name = QByteArray::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1));
        const auto it = m_responses.find(name);
        s->write(it != m_responses.end() ? it->second
                                         : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                                      "Connection: close\r\n\r\n"));
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QByteArray, QByteArray> m_responses;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    std::vector<QByteArray> m_requests;
};

// Keeps the file names of the file information requests (type 80) it is handed.
class CaptureSender : public protocol::MessageSender
{
public:
    void SendMessageToServer(const QByteArray& message) override
    {
        std::lock_guard lock(m_lock);
        // Header of 6 bytes, then the 64-byte name field.
        const QByteArray field = message.mid(6, 64);
        m_names.push_back(field.left(field.indexOf('\0') < 0 ? field.size() : field.indexOf('\0')));
    }
    std::vector<QByteArray> names() const
    {
        std::lock_guard lock(m_lock);
        return m_names;
    }

private:
    mutable std::mutex m_lock;
    std::vector<QByteArray> m_names;
};

// A file information answer as the type-80 handler passes it on: name field, FILETIME and the
// "describes a file" flag.
inline QByteArray fileInformation(const QByteArray& rawName, std::int64_t unixSeconds)
{
    QByteArray p(76, '\0');
    std::memcpy(p.data(), rawName.constData(), std::size_t(std::min<qsizetype>(rawName.size(), 64)));
    const std::uint64_t fileTime = update::FileTimeFromUnix(unixSeconds);
    std::memcpy(p.data() + 64, &fileTime, 8);
    const std::int32_t present = 1;
    std::memcpy(p.data() + 72, &present, 4);
    return p;
}

} // namespace updatetest
