// The login dialog offscreen against the in-process market simulator on loopback: the account
// login through the real connection, the web login through the simulator's web side or a
// scripted web peer, the reports and the remembered settings in a real Stock.DB.

#include "ui/shell/LoginDlg.h"
#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "platform/Autostart.h"
#include "protocol/MessageTypes.h"
#include "protocol/SocketHandler.h"
#include "simulator/WebServer.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui/shell/LoginIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <optional>

namespace {

using shell::CLoginDlg;

template <class W> W* control(QWidget& dialog, int id)
{
    for (W* w : dialog.findChildren<W*>()) {
        if (w->property("controlId").toInt() == id)
            return w;
    }
    return nullptr;
}

// The text of the visible message box, which is then closed; nothing when none shows.
std::optional<QString> takeMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible()) {
            const QString text = box->text();
            box->close();
            return text;
        }
    }
    return std::nullopt;
}

bool messageBoxShown()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    }
    return false;
}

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

class LoginDlgTest : public simtest::SimFixture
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
    void stop()
    {
        dialog.reset();
        if (connection)
            connection->Stop();
        connection.reset();
        database.reset();
        settings.reset();
    }

    // Writes the app folder's files for a quote server and a login address, then builds the
    // settings, the database, the connection and the dialog.
    void start(int quotePort, const QString& loginUrl, bool autoLogin = false,
               shell::LoginTimings timings = {}, bool seedSettings = false)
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
        protocol::ConnectionTimings fast;
        fast.reconnectTickMs = 50;
        fast.connectWaitMs = 300;
        fast.connectWaitStepMs = 100;
        fast.connectWaitMaxMs = 500;
        connection = std::make_unique<protocol::CSocketHandler>(*settings, platform::systemClock(), fast);
        connection->Start();
        dialog = std::make_unique<CLoginDlg>(*settings, database.get(), *connection, autoLogin, app.path(),
                                             platform::systemClock(), timings);
        dialog->InitDialog();
    }
    void seed()
    {
        settings->userName = seedUser;
        settings->password = seedPassword;
        settings->savePassword = 1;
        database->SaveLoginSettings(*settings);
        settings->userName.clear();
        settings->password.clear();
    }
    void login(const QString& user, const QString& password)
    {
        control<QLineEdit>(*dialog, shell::IDC_LOGIN_USER)->setText(user);
        control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->setText(password);
        control<QPushButton>(*dialog, shell::IDC_LOGIN_OK)->click();
    }
    bool controlsEnabled()
    {
        return control<QPushButton>(*dialog, shell::IDC_LOGIN_OK)->isEnabled() &&
               control<QLineEdit>(*dialog, shell::IDC_LOGIN_USER)->isEnabled() &&
               control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->isEnabled();
    }
    std::uint64_t webLogins()
    {
        return server->services().control.webLoginsAccepted.load() +
               server->services().control.webLoginsRefused.load();
    }

    testsupport::TempDir app;
    QString webUrl;
    foundation::ServerEntry builtInServer{foundation::kDefaultQuoteHost, foundation::kDefaultQuotePort, 0};
    QString seedUser = QStringLiteral("demo");
    QString seedPassword = QStringLiteral("demo123");
    std::unique_ptr<foundation::CAppSettings> settings;
    std::unique_ptr<database::StockDatabase> database;
    std::unique_ptr<protocol::CSocketHandler> connection;
    std::unique_ptr<CLoginDlg> dialog;
};

TEST_F(LoginDlgTest, ShowsTheControlsWithTheirTexts)
{
    start(server->quotePort(), webUrl);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("系统登录"));
    EXPECT_TRUE(dialog->isVisible());

    const struct
    {
        int id;
        const char* text;
    } labels[] = {{shell::IDC_LOGIN_USER_LABEL, "用户名"}, {shell::IDC_LOGIN_PASSWORD_LABEL, "密    码"}};
    for (const auto& c : labels) {
        QLabel* label = control<QLabel>(*dialog, c.id);
        ASSERT_NE(label, nullptr) << c.id;
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
    }
    const struct
    {
        int id;
        const char* text;
    } buttons[] = {{shell::IDC_LOGIN_AUTOSTART, "开机运行"},
                   {shell::IDC_LOGIN_SAVE_PASSWORD, "记住密码"},
                   {shell::IDC_LOGIN_OK, "登录"},
                   {shell::IDC_LOGIN_EXIT, "退出"}};
    for (const auto& c : buttons) {
        QAbstractButton* button = control<QAbstractButton>(*dialog, c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
    }
    const struct
    {
        int id;
        const char* text;
        QString url;
    } links[] = {
        {shell::IDC_LINK_HOME, "访问官网", QStringLiteral("http://127.0.0.1:8080/?PR=test")},
        {shell::IDC_LINK_REGISTER, "免费注册",
         QStringLiteral("http://127.0.0.1:8080/Register/Register.aspx?provider=test&amp;cv=21")},
        {shell::IDC_LINK_FIND_PASSWORD, "忘记密码",
         QStringLiteral("http://127.0.0.1:8080/Register/FindPwd.aspx")},
    };
    for (const auto& c : links) {
        QLabel* link = control<QLabel>(*dialog, c.id);
        ASSERT_NE(link, nullptr) << c.id;
        EXPECT_TRUE(link->text().contains(QString::fromUtf8(c.text))) << link->text().toStdString();
        EXPECT_TRUE(link->text().contains(c.url)) << link->text().toStdString();
    }
    EXPECT_EQ(control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->echoMode(), QLineEdit::Password);

    // Fresh database: remember-password starts checked, the edits empty.
    EXPECT_TRUE(control<QCheckBox>(*dialog, shell::IDC_LOGIN_SAVE_PASSWORD)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(*dialog, shell::IDC_LOGIN_AUTOSTART)->isChecked());

    control<QLineEdit>(*dialog, shell::IDC_LOGIN_USER)->setText(QStringLiteral("demo"));
    control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->setText(QStringLiteral("demo123"));
    const QString png = QDir(testsupport::artifactsDir()).filePath(QStringLiteral("login-dialog.png"));
    QDir().mkpath(testsupport::artifactsDir());
    EXPECT_TRUE(dialog->grab().save(png));
}

TEST_F(LoginDlgTest, LogsInThroughBothStepsRemembersAndLogsOut)
{
    start(server->quotePort(), webUrl);
    int succeeded = 0;
    QObject::connect(dialog.get(), &CLoginDlg::webLoginSucceeded, dialog.get(), [&] { ++succeeded; });
    // Pressed before the connection is ready: the account login follows CONN_READY.
    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    EXPECT_FALSE(controlsEnabled());
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));

    EXPECT_EQ(succeeded, 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(controlsEnabled());
    EXPECT_FALSE(messageBoxShown());
    EXPECT_EQ(server->services().control.loginsAccepted.load(), 1u);
    EXPECT_EQ(server->services().control.webLoginsAccepted.load(), 1u);
    EXPECT_EQ(dialog->webLogin().userId, QStringLiteral("1001"));
    EXPECT_EQ(dialog->webLogin().answerHead.size(), 108);
    EXPECT_EQ(settings->preferServer(), QStringLiteral("127.0.0.1:%1").arg(server->quotePort()));

    // Remembered through the protected storage: readable again, never in clear in the file.
    foundation::CAppSettings reloaded(app.path());
    database->LoadLoginSettings(reloaded);
    EXPECT_EQ(reloaded.savePassword, 1);
    EXPECT_EQ(reloaded.userName, QStringLiteral("demo"));
    EXPECT_EQ(reloaded.password, QStringLiteral("demo123"));
    EXPECT_FALSE(testsupport::readAll(app.file(QStringLiteral("Stock.DB"))).contains("demo123"));

    const auto logoutsBefore = server->services().control.requests[protocol::MSG_LOGOUT].load();
    dialog->LogoutAtExit();
    EXPECT_TRUE(connection->logoutAnswered().isSet());
    EXPECT_EQ(server->services().control.requests[protocol::MSG_LOGOUT].load(), logoutsBefore + 1);
}

TEST_F(LoginDlgTest, AReconnectAfterTheWebLoginLogsInWithTheKey)
{
    start(server->quotePort(), webUrl);
    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));
    const std::uint64_t accepted = server->services().control.loginsAccepted.load();
    const std::uint64_t keyLogins = server->services().control.requests[protocol::MSG_KEY_LOGIN].load();

    connection->Close(1); // a socket error: the connection reconnects on its own
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return server->services().control.loginsAccepted.load() == accepted + 1; }));
    EXPECT_EQ(server->services().control.requests[protocol::MSG_KEY_LOGIN].load(), keyLogins + 1);
    EXPECT_EQ(server->services().control.requests[protocol::MSG_LOGIN].load(), 1u);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(messageBoxShown());
}

TEST_F(LoginDlgTest, TheExitButtonEndsTheApplication)
{
    start(server->quotePort(), webUrl);
    int exits = 0;
    QObject::connect(dialog.get(), &CLoginDlg::exitRequested, dialog.get(), [&] { ++exits; });
    control<QPushButton>(*dialog, shell::IDC_LOGIN_EXIT)->click();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(LoginDlgTest, RefusedAccountLoginShowsTheServersTextAndSkipsTheWeb)
{
    start(server->quotePort(), webUrl);
    ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
    login(QStringLiteral("demo"), QStringLiteral("wrong-password"));
    ASSERT_TRUE(testsupport::waitFor(messageBoxShown));
    EXPECT_EQ(takeMessageBox(), QStringLiteral("用户名或密码错误"));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->loginCompleted());
    EXPECT_EQ(webLogins(), 0u);
    EXPECT_EQ(server->services().control.loginsRefused.load(), 1u);

    // No completed login: nothing to log out, and no wait.
    const auto logouts = server->services().control.requests[protocol::MSG_LOGOUT].load();
    dialog->LogoutAtExit();
    EXPECT_EQ(server->services().control.requests[protocol::MSG_LOGOUT].load(), logouts);

    // The user retries with the right password.
    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));
}

// The web step against a scripted web peer; the account login is real.
TEST_F(LoginDlgTest, WebAnswersGiveTheirReports)
{
    const struct
    {
        const char* name;
        QByteArray body;
        bool silent;
        bool closedPort;
        const char* report; // empty: success
    } cases[] = {
        {"accepted", R"(["1","ok","1001","demo"])", false, false, ""},
        {"refused", R"(["0","用户名或密码错误"])", false, false, "*用户名或密码错误*"},
        {"number one is not the text one", R"([1])", false, false, "*用户名或密码错误*"},
        {"empty array", "[]", false, false, "*用户名或密码错误*"},
        {"not json", "<html>busy</html>", false, false, "连接到服务器时发生错误,请与我们联系"},
        {"empty", "", false, false, "连接到服务器时发生错误,请与我们联系"},
        {"silent", "", true, false, "*无法连接到服务器*"},
        {"closed port", "", false, true, "*无法连接到服务器*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWebPeer peer(c.body, c.silent);
        quint16 port = peer.port();
        if (c.closedPort) {
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
            port = closed.serverPort();
        }
        start(server->quotePort(), QStringLiteral("http://127.0.0.1:%1/Ashx/Login.ashx").arg(port), false,
              shell::LoginTimings{500, 3000});
        login(QStringLiteral("demo"), QStringLiteral("demo123"));
        ASSERT_TRUE(testsupport::waitFor([&] { return dialog->webLoginPending(); }));
        EXPECT_FALSE(controlsEnabled());
        ASSERT_TRUE(testsupport::waitFor([&] { return !dialog->webLoginPending(); }));

        if (!c.closedPort) {
            ASSERT_EQ(peer.requestLines().size(), 1);
            const QByteArray line = peer.requestLines().front();
            EXPECT_TRUE(line.startsWith("GET /Ashx/Login.ashx?Method=LoginIn&v=")) << line.toStdString();
            EXPECT_TRUE(line.contains("&RememberPwd=1 ")) << line.toStdString();
            const qsizetype v = line.indexOf("v=") + 2;
            const std::vector<QString> values =
                sim::WebServer::decodeLoginParameter(line.mid(v, line.indexOf('&', v) - v));
            ASSERT_EQ(values.size(), 5u);
            EXPECT_EQ(values[1], QStringLiteral("demo"));
            EXPECT_EQ(values[2], QStringLiteral("demo123"));
            EXPECT_EQ(values[3], QStringLiteral("test"));
            EXPECT_EQ(values[4], QStringLiteral("21"));
        }
        if (*c.report == 0) {
            EXPECT_EQ(dialog->loginMode(), 1);
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_FALSE(messageBoxShown());
        } else {
            EXPECT_EQ(takeMessageBox(), QString::fromUtf8(c.report));
            EXPECT_EQ(dialog->loginMode(), 0);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(controlsEnabled());
        }
    }
}

TEST_F(LoginDlgTest, NoReachableServerIsReported)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // The server that is always in the list must be unreachable too, whatever runs on this machine.
    builtInServer = {QStringLiteral("127.0.0.1"), port, 0};
    start(port, webUrl);
    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(testsupport::waitFor(messageBoxShown, std::chrono::seconds(30)));
    EXPECT_EQ(takeMessageBox(), QStringLiteral("无法连接到服务器"));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_FALSE(dialog->loginRequested());
}

TEST_F(LoginDlgTest, EncodedWebLoginTextDecodesAtThePeer)
{
    const QString text = CLoginDlg::BuildWebLoginText(QStringLiteral("093005"), QStringLiteral("张三"),
                                                      QStringLiteral("pa,ss"), QStringLiteral("test"));
    EXPECT_EQ(text, QStringLiteral("6,0930052,张三5,pa,ss4,test2,21"));
    const QByteArray encoded = CLoginDlg::EncodeWebLoginText(text);
    EXPECT_EQ(encoded, encoded.toUpper());
    const std::vector<QString> values = sim::WebServer::decodeLoginParameter(encoded);
    const std::vector<QString> expected = {QStringLiteral("093005"), QStringLiteral("张三"),
                                           QStringLiteral("pa,ss"), QStringLiteral("test"),
                                           QStringLiteral("21")};
    EXPECT_EQ(values, expected);
    // Beyond 510 bytes only the first 510 are encoded.
    EXPECT_EQ(CLoginDlg::EncodeWebLoginText(QString(600, u'a')).size(), 2 * 510);
}

TEST_F(LoginDlgTest, AutoLoginNeedsARememberedPassword)
{
    const struct
    {
        const char* name;
        const char* password;
        bool loggedIn;
    } cases[] = {{"remembered", "demo123", true}, {"empty password", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seedPassword = QString::fromUtf8(c.password);
        start(server->quotePort(), webUrl, true, {}, true);
        EXPECT_EQ(control<QLineEdit>(*dialog, shell::IDC_LOGIN_USER)->text(), QStringLiteral("demo"));
        EXPECT_EQ(control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->text(), seedPassword);
        if (c.loggedIn) {
            EXPECT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));
        } else {
            EXPECT_FALSE(dialog->loginRequested());
            EXPECT_TRUE(controlsEnabled());
        }
    }
}

TEST_F(LoginDlgTest, ClearingRememberPasswordForgetsAtOnce)
{
    start(server->quotePort(), webUrl, false, {}, true);
    EXPECT_TRUE(control<QCheckBox>(*dialog, shell::IDC_LOGIN_SAVE_PASSWORD)->isChecked());
    EXPECT_EQ(control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->text(), QStringLiteral("demo123"));
    control<QCheckBox>(*dialog, shell::IDC_LOGIN_SAVE_PASSWORD)->click();

    foundation::CAppSettings reloaded(app.path());
    database->LoadLoginSettings(reloaded);
    EXPECT_EQ(reloaded.savePassword, 0);
    EXPECT_TRUE(reloaded.password.isEmpty());
}

TEST_F(LoginDlgTest, StartWithTheDesktopWritesAndRemovesTheEntry)
{
    start(server->quotePort(), webUrl);
    QCheckBox* box = control<QCheckBox>(*dialog, shell::IDC_LOGIN_AUTOSTART);
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(QFile::exists(platform::autostartEntryPath()));
    EXPECT_TRUE(platform::autostartEntryPath().startsWith(app.path()));
    foundation::CAppSettings reloaded(app.path());
    database->LoadLoginSettings(reloaded);
    EXPECT_EQ(reloaded.autoStart, 1);

    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(QFile::exists(platform::autostartEntryPath()));
}

} // namespace
