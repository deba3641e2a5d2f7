#pragma once
// Helpers of the simulator tests: an in-process marketsim on free loopback ports with a small
// market and a users file of its own, and a plain quote client built from the client's own
// framing and request code. Test thread only (they run the event loop while waiting).

#include "protocol/Framing.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "protocol/SessionAnswers.h"
#include "simulator/Calendar.h"
#include "simulator/Simulator.h"
#include "simulator/UserStore.h"
#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace simtest {

inline std::uint8_t typeOf(const QByteArray& m)
{
    return std::uint8_t(m[4]);
}
inline QByteArray payloadOf(const QByteArray& m)
{
    return m.mid(qsizetype(protocol::kHeaderSize));
}
// A value read at an offset; a zeroed one (and a test failure) past the end.
template <typename T> T at(const QByteArray& bytes, qsizetype offset)
{
    T v{};
    if (offset < 0 || offset + qsizetype(sizeof v) > bytes.size()) {
        ADD_FAILURE() << "read past the end: " << offset << " of " << bytes.size();
        return v;
    }
    std::memcpy(&v, bytes.constData() + offset, sizeof v);
    return v;
}

// A quote client: frames what it sends with the client's EncodeFrame and cuts what it receives
// with the client's FrameReceiver.
class QuoteClient : public protocol::MessageSink
{
public:
    QuoteClient() : m_receiver(*this)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { pump(); });
    }

    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return testsupport::waitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray& message)
    {
        m_socket.write(protocol::EncodeFrame(message));
        m_socket.flush();
    }
    void sendRaw(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool waitDisconnected(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        return testsupport::waitFor([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                                    deadline);
    }

    // The next received message of a type (others stay in the inbox).
    std::optional<QByteArray> next(std::uint8_t type,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        std::optional<QByteArray> found;
        testsupport::waitFor(
            [&] {
                for (auto it = m_inbox.begin(); it != m_inbox.end(); ++it) {
                    if (typeOf(*it) == type) {
                        found = *it;
                        m_inbox.erase(it);
                        return true;
                    }
                }
                return false;
            },
            deadline);
        return found;
    }
    // Messages of a type until `done` says the answer is complete.
    std::vector<QByteArray> collect(std::uint8_t type,
                                    const std::function<bool(const std::vector<QByteArray>&)>& done)
    {
        std::vector<QByteArray> got;
        while (!done(got)) {
            std::optional<QByteArray> m = next(type);
            if (!m)
                break;
            got.push_back(*m);
        }
        return got;
    }
    // Everything answered to what was sent before: a keep-alive goes out last and, as a session
    // answers in order, its answer comes after all the others. Returns those others.
    std::vector<QByteArray> sync()
    {
        send(protocol::BuildKeepAlive());
        std::vector<QByteArray> got;
        const bool answered = testsupport::waitFor([&] {
            return std::any_of(m_inbox.begin(), m_inbox.end(),
                               [](const QByteArray& m) { return typeOf(m) == protocol::MSG_KEEPALIVE; });
        });
        EXPECT_TRUE(answered) << "no answer to the keep-alive";
        while (!m_inbox.empty()) {
            QByteArray m = std::move(m_inbox.front());
            m_inbox.pop_front();
            if (typeOf(m) == protocol::MSG_KEEPALIVE)
                break;
            got.push_back(std::move(m));
        }
        return got;
    }

    bool handshake()
    {
        send(protocol::BuildHandshake(103000));
        const auto a = next(protocol::MSG_HANDSHAKE);
        return a && a->size() == 7 && (*a)[6] == 1;
    }
    std::optional<protocol::LoginAnswer> login(const QString& user, const QString& password)
    {
        send(protocol::BuildLogin(user, password));
        const auto a = next(protocol::MSG_LOGIN);
        if (!a)
            return std::nullopt;
        return protocol::ParseLoginAnswer(payloadOf(*a));
    }
    bool ready(const QString& user = QStringLiteral("demo"),
               const QString& password = QStringLiteral("demo123"))
    {
        if (!handshake())
            return false;
        const auto a = login(user, password);
        return a && a->result == 1;
    }
    QTcpSocket& socket() { return m_socket; }

private:
    void QueueMessage(QByteArray message) override { m_inbox.push_back(std::move(message)); }
    void pump()
    {
        const QByteArray bytes = m_socket.readAll();
        m_receiver.OnBytes(bytes.constData(), std::size_t(bytes.size()));
    }

    QTcpSocket m_socket;
    protocol::FrameReceiver m_receiver;
    std::deque<QByteArray> m_inbox;
};

// An in-process simulator with a small, frozen market on free ports.
class SimFixture : public ::testing::Test
{
protected:
    static sim::SimulatorOptions smallOptions(const QString& usersFile, std::uint64_t seed = 7)
    {
        sim::SimulatorOptions o;
        o.quotePort = 0;
        o.webPort = 0;
        o.seed = seed;
        o.securities = 300;
        o.historyYears = 3;
        o.startDay = sim::dayFromDate(20241016); // a Wednesday
        o.startSeconds = 10 * 3600 + 30 * 60;
        o.speed = 0;
        o.usersFile = usersFile;
        o.pushIntervalSeconds = 0;
        o.logLevel = sim::LogLevel::Error;
        return o;
    }
    QString usersFile()
    {
        if (m_users.isEmpty()) {
            const QByteArray line = "demo 1001 " + sim::UserStore::hashPassword("demo123", true) + "\n" +
                                    "other 1002 " + sim::UserStore::hashPassword("secret9", true) + "\n";
            m_users = m_dir.write(QStringLiteral("users.txt"), line);
        }
        return m_users;
    }
    std::unique_ptr<sim::Simulator> startSim(sim::SimulatorOptions o)
    {
        auto s = std::make_unique<sim::Simulator>(o);
        QString error;
        EXPECT_TRUE(s->start(&error)) << error.toStdString();
        return s;
    }
    void SetUp() override { server = startSim(smallOptions(usersFile())); }

    // An HTTP request to the simulator's web side; returns (status, body).
    std::pair<int, QByteArray> http(const QByteArray& method, const QString& pathAndQuery,
                                    const QByteArray& body = {}, const QByteArray& token = {})
    {
        QNetworkAccessManager nam;
        QNetworkRequest req(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->webPort()).arg(pathAndQuery)));
        if (!token.isEmpty())
            req.setRawHeader("X-Admin-Token", token);
        if (method == "POST")
            req.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
        testsupport::waitFor([&] { return reply->isFinished(); }, std::chrono::seconds(20));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray content = reply->readAll();
        reply->deleteLater();
        return {status, content};
    }
    std::pair<int, QByteArray> admin(const QString& pathAndQuery) { return http("POST", pathAndQuery); }

    testsupport::TempDir m_dir;
    QString m_users;
    std::unique_ptr<sim::Simulator> server;
};

} // namespace simtest
