#pragma once
// Shared by the login tests: an app folder that points the client at the in-process simulator,
// the settings, Stock.DB and a real connection built from it, and a web peer with a scripted
// answer. Test thread only.

#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "protocol/SocketHandler.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace logintest {

// A web peer that answers every request with a fixed body (or never, when silent), and keeps the
// request lines it saw.
class ScriptedWebPeer : public QObject
{
public:
    ScriptedWebPeer(QByteArray body, bool silent) : m_body(std::move(body)), m_silent(silent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    const QList<QByteArray>& requestLines() const { return m_lines; }

private:
    void onRead(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        m_lines.push_back(buffer.left(buffer.indexOf("\r\n")));
        if (m_silent)
            return;
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_body;
    bool m_silent;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QByteArray> m_lines;
};

// A loopback port on which nothing listens.
inline quint16 closedPort()
{
    QTcpServer closed;
    EXPECT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    return port;
}

class LoginFixture : public simtest::SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The autostart entry and the password key live under the test's own config folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(app.file(QStringLiteral("config"))));
        webUrl = QStringLiteral("http://127.0.0.1:%1/Ashx/Login.ashx").arg(server->webPort());
    }
    void TearDown() override
    {
        stop();
        SimFixture::TearDown();
    }
    // Ends what a test built on the services, then the services.
    virtual void stop() { stopServices(); }
    // The answer handlers a test needs beyond the connection's own.
    virtual void registerHandlers(protocol::CSocketHandler&) {}

    void stopServices()
    {
        if (connection)
            connection->Stop();
        connection.reset();
        database.reset();
        settings.reset();
    }
    // Writes the app folder's files for a quote server and a login address, then builds the
    // settings, the database and the connection, which starts connecting.
    void startServices(int quotePort, const QString& loginUrl, bool seedSettings = false)
    {
        stop();
        app.write(QStringLiteral("Settings.ini"),
                  QStringLiteral("[Server]\nServerIP1=127.0.0.1:%1\nUrl2=%2\n")
                      .arg(quotePort)
                      .arg(loginUrl)
                      .toUtf8());
        app.write(QStringLiteral("Config.ini"),
                  QStringLiteral("[Server]\nPreferServer=127.0.0.1:%1\n").arg(quotePort).toUtf8());
        app.write(QStringLiteral("App.ini"), "[Meta]\nProvider=test\n");
        settings = std::make_unique<foundation::CAppSettings>(app.path(), builtInServer);
        settings->Load();
        database = std::make_unique<database::StockDatabase>(app.path());
        if (seedSettings)
            seed();
        connection = std::make_unique<protocol::CSocketHandler>(*settings, platform::systemClock(), timings);
        registerHandlers(*connection);
        connection->Start();
    }
    // Remembers seedUser and seedPassword in Stock.DB, as a login with remember-password did.
    void seed()
    {
        settings->userName = seedUser;
        settings->password = seedPassword;
        settings->savePassword = 1;
        database->SaveLoginSettings(*settings);
        settings->userName.clear();
        settings->password.clear();
    }
    std::uint64_t webLogins()
    {
        return server->services().control.webLoginsAccepted.load() +
               server->services().control.webLoginsRefused.load();
    }
    std::uint64_t requests(std::uint8_t type) { return server->services().control.requests[type].load(); }

    static protocol::ConnectionTimings fastTimings()
    {
        protocol::ConnectionTimings fast;
        fast.reconnectTickMs = 50;
        fast.connectWaitMs = 300;
        fast.connectWaitStepMs = 100;
        fast.connectWaitMaxMs = 500;
        return fast;
    }

    testsupport::TempDir app;
    QString webUrl;
    protocol::ConnectionTimings timings = fastTimings(); // of the next startServices
    foundation::ServerEntry builtInServer{foundation::kDefaultQuoteHost, foundation::kDefaultQuotePort, 0};
    QString seedUser = QStringLiteral("demo");
    QString seedPassword = QStringLiteral("demo123");
    std::unique_ptr<foundation::CAppSettings> settings;
    std::unique_ptr<database::StockDatabase> database;
    std::unique_ptr<protocol::CSocketHandler> connection;
};

} // namespace logintest
