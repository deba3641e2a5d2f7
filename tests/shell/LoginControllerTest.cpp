// The login flow without a window, against the in-process market simulator on loopback: the
// account login through the real connection, the web login through the simulator's web side or a
// scripted web peer, the remembered settings in a real Stock.DB and the logout at exit.

#include "ui/shell/LoginController.h"
#include "protocol/MessageTypes.h"
#include "simulator/WebServer.h"
#include "tests/shell/LoginTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using shell::LoginController;
using shell::LoginFailure;
using shell::LoginState;

// Each start() builds a fresh controller on the base fixture's settings, database and connection,
// and its signals are written into states, failures and successes. The tests drive the controller
// by calls, wait through the helpers below and then compare those records with what the simulator
// counted.
class LoginControllerTest : public logintest::LoginFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the closed port below is the value that stands when a
        // test calls start().
        LoginFixture::SetUp();
        // Only the simulator answers: the server that is always in the list is a closed port.
        builtInServer = {QStringLiteral("127.0.0.1"), logintest::closedPort(), 0};
    }
    void stop() override
    {
        // The controller was built on references to the settings and the connection, so it goes
        // before the services behind them.
        controller.reset();
        stopServices();
    }
    // May be called several times in one test: the table-driven tests call it once for each case.
    // With seedSettings the stored login comes from seedUser and seedPassword, which must be set
    // before the call.
    void start(int quotePort, const QString& loginUrl, shell::LoginTimings timings = {},
               bool seedSettings = false)
    {
        startServices(quotePort, loginUrl, seedSettings);
        // The records belong to the fixture and not to the controller, so without clearing them a
        // later case would see the states and failures of the one before.
        states.clear();
        failures.clear();
        successes = 0;
        controller = std::make_unique<LoginController>(*settings, database.get(), *connection, app.path(),
                                                       platform::systemClock(), timings);
        // The controller is also the context object of these connections, so they end with it.
        // They are made before Start(), so that nothing it reports from there on is missed.
        QObject::connect(controller.get(), &LoginController::stateChanged, controller.get(),
                         [this](LoginState s) { states.push_back(s); });
        QObject::connect(controller.get(), &LoginController::loginFailed, controller.get(),
                         [this](LoginFailure f, const QString& report) { failures.emplace_back(f, report); });
        QObject::connect(controller.get(), &LoginController::webLoginSucceeded, controller.get(),
                         [this] { ++successes; });
        controller->LoadLoginSettings();
        controller->Start();
    }
    // The controller has seen the connection reach a state.
    bool waitConnection(int state)
    {
        // Asks the controller and not the connection, because a test may go on only when the
        // controller has handled the change. A false result means the wait ran out.
        return testsupport::waitFor([&] { return controller->connectionState() == state; });
    }
    // Ends on success and on failure alike, so the caller still has to check which one it was. A
    // retry from Failed relies on Login() leaving that state before it returns; otherwise the wait
    // would end at once on the old result.
    bool waitSettled()
    {
        return testsupport::waitFor([&] {
            return controller->state() == LoginState::LoggedIn || controller->state() == LoginState::Failed;
        });
    }
    // The controller has handled the connection's next CONN_READY: it records the server it got.
    bool waitReadyHandled()
    {
        // Only tells something new if the preferred server held another value before, so a test
        // that waits for a reconnect first overwrites it.
        return testsupport::waitFor([&] {
            return settings->preferServer() == QStringLiteral("127.0.0.1:%1").arg(server->quotePort());
        });
    }

    std::unique_ptr<LoginController> controller;
    // In order of arrival, so that a test can compare the whole path and not just the last state.
    std::vector<LoginState> states;
    // The reason together with the text meant for the user, one entry for each loginFailed.
    std::vector<std::pair<LoginFailure, QString>> failures;
    int successes = 0;
};

TEST_F(LoginControllerTest, LogsInThroughBothStepsAndRemembersWhenAsked)
{
    // The three situations in which the user can press the login button. Each must lead to the
    // same sequence of states.
    enum class Before
    {
        Connecting, // pressed at once, while the connection is still connecting
        Ready,      // pressed on a ready connection: the account login goes out at once
        Closed,     // pressed on a closed connection: it reconnects first
    };
    // Both values of savePassword occur, so that the stored result is checked for remembering and
    // for not remembering.
    const struct
    {
        const char* name;
        Before before;
        bool savePassword;
    } cases[] = {
        {"while connecting, remembering", Before::Connecting, true},
        {"when ready, not remembering", Before::Ready, false},
        {"when closed, remembering", Before::Closed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(server->quotePort(), webUrl);
        // Taken before the press: the checks below compare differences, so logins counted in
        // earlier cases do not matter.
        const std::uint64_t accountLogins = requests(protocol::MSG_LOGIN);
        const std::uint64_t accepted = server->services().control.webLoginsAccepted.load();
        if (c.before != Before::Connecting) {
            ASSERT_TRUE(waitConnection(protocol::CONN_READY));
        }
        if (c.before == Before::Closed) {
            // A quiet close leaves the connection closed until the press, unlike the Close(1) used
            // in other tests, after which it reconnects on its own.
            connection->Close(protocol::kQuietClose);
            ASSERT_TRUE(waitConnection(protocol::CONN_CLOSED));
        }
        // Set before the login, because what the database holds afterwards depends on it.
        controller->SetSavePassword(c.savePassword);
        ASSERT_TRUE(controller->Login(QStringLiteral("demo"), QStringLiteral("demo123")));
        EXPECT_TRUE(controller->loginRequested());
        // A second press while the first is under way changes nothing.
        EXPECT_FALSE(controller->Login(QStringLiteral("other"), QStringLiteral("secret9")));
        ASSERT_TRUE(waitSettled());

        // The path is the same for all three cases. Even on a ready connection Connecting is
        // recorded before AccountLoginSent.
        EXPECT_EQ(states, (std::vector<LoginState>{LoginState::Connecting, LoginState::AccountLoginSent,
                                                   LoginState::WebLoginSent, LoginState::LoggedIn}));
        EXPECT_EQ(successes, 1);
        EXPECT_TRUE(failures.empty());
        // One more request although Login() was called twice: the second press with the other name
        // sent nothing, and the user checked below is still the first one.
        EXPECT_EQ(requests(protocol::MSG_LOGIN), accountLogins + 1);
        EXPECT_EQ(server->services().control.webLoginsAccepted.load(), accepted + 1);
        EXPECT_TRUE(controller->accountLoggedIn());
        EXPECT_TRUE(controller->loginRequested());
        EXPECT_EQ(controller->LoggedInUser(), QStringLiteral("demo"));
        EXPECT_EQ(controller->webLogin().userId, QStringLiteral("1001"));
        EXPECT_EQ(controller->webLogin().answerHead.size(), 108);
        EXPECT_EQ(controller->webLogin().password, QStringLiteral("demo123"));
        EXPECT_EQ(settings->preferServer(), QStringLiteral("127.0.0.1:%1").arg(server->quotePort()));

        // Remembered through the protected storage: readable again, never in clear in the file.
        foundation::CAppSettings reloaded(app.path());
        // Read into new settings, so the checks see what was written to the database and not what
        // the controller still holds in memory.
        database->LoadLoginSettings(reloaded);
        EXPECT_EQ(reloaded.savePassword, c.savePassword ? 1 : 0);
        // Not remembering leaves the user name empty as well, not only the password.
        EXPECT_EQ(reloaded.userName, c.savePassword ? QStringLiteral("demo") : QString());
        EXPECT_EQ(reloaded.password, c.savePassword ? QStringLiteral("demo123") : QString());
        // Searches the raw bytes of the file, and applies to both cases: the password must not be
        // left there when it is not remembered either.
        EXPECT_FALSE(testsupport::readAll(app.file(QStringLiteral("Stock.DB"))).contains("demo123"));

        // The logout goes out once and is answered.
        const std::uint64_t logouts = requests(protocol::MSG_LOGOUT);
        // Returns only after the answer has come or its wait is over, which is why the answer can
        // be checked on the next line without waiting.
        controller->LogoutAtExit();
        EXPECT_TRUE(connection->logoutAnswered().isSet());
        EXPECT_EQ(requests(protocol::MSG_LOGOUT), logouts + 1);
        controller->LogoutAtExit();
        EXPECT_EQ(requests(protocol::MSG_LOGOUT), logouts + 1);
    }
}

// Follows one controller through a refusal, a reconnect and a successful retry. It calls start()
// once, so the simulator's counts can be checked as absolute numbers.
TEST_F(LoginControllerTest, ARefusedAccountReportsTheServersTextAndIsNotSentAgain)
{
    start(server->quotePort(), webUrl);
    ASSERT_TRUE(waitConnection(protocol::CONN_READY));
    ASSERT_TRUE(controller->Login(QStringLiteral("demo"), QStringLiteral("wrong-password")));
    ASSERT_TRUE(waitSettled());

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, LoginFailure::AccountRefused);
    EXPECT_EQ(failures[0].second, QStringLiteral("用户名或密码错误"));
    EXPECT_EQ(controller->state(), LoginState::Failed);
    EXPECT_FALSE(controller->loginRequested());
    EXPECT_FALSE(controller->accountLoggedIn());
    // The web step follows only an accepted account login, so a refusal must leave the web side
    // untouched.
    EXPECT_EQ(webLogins(), 0u);
    EXPECT_EQ(server->services().control.loginsRefused.load(), 1u);

    // No completed login: nothing to log out, and no wait.
    const std::uint64_t logouts = requests(protocol::MSG_LOGOUT);
    controller->LogoutAtExit();
    EXPECT_EQ(requests(protocol::MSG_LOGOUT), logouts);

    // A reconnect does not send the refused credentials again.
    settings->SetPreferServer(QStringLiteral("127.0.0.1:1"));
    connection->Close(1);
    ASSERT_TRUE(waitReadyHandled());
    EXPECT_EQ(controller->state(), LoginState::Failed);

    // The user retries with the right password: one more account login, no more.
    ASSERT_TRUE(controller->Login(QStringLiteral("demo"), QStringLiteral("demo123")));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(controller->state(), LoginState::LoggedIn);
    // One refused and one accepted login. A third would mean that the reconnect had sent the old
    // credentials.
    EXPECT_EQ(requests(protocol::MSG_LOGIN), 2u);
    EXPECT_EQ(failures.size(), 1u);
}

// The web step against a scripted web peer; the account login is real.
TEST_F(LoginControllerTest, WebAnswersGiveTheirReports)
{
    // The table separates two kinds of wrong answer. A JSON array whose first element is not the
    // text "1" is a refusal, which takes in [1] with a number and the empty array. Anything that
    // is not an array, such as an object, HTML or an empty body, is a bad answer. The asterisks in
    // the reports are part of the text: they are compared for equality, not as wildcards.
    const struct
    {
        const char* name;
        QByteArray body;
        bool silent;
        bool closedPort;
        std::optional<LoginFailure> failure; // none: success
        const char* report;
    } cases[] = {
        {"accepted", R"(["1","ok","1001","demo"])", false, false, std::nullopt, ""},
        {"refused", R"(["0","用户名或密码错误"])", false, false, LoginFailure::WebRefused,
         "*用户名或密码错误*"},
        {"number one is not the text one", R"([1])", false, false, LoginFailure::WebRefused,
         "*用户名或密码错误*"},
        {"empty array", "[]", false, false, LoginFailure::WebRefused, "*用户名或密码错误*"},
        {"an object", R"({"0":"1"})", false, false, LoginFailure::WebBadAnswer,
         "连接到服务器时发生错误,请与我们联系"},
        {"not json", "<html>busy</html>", false, false, LoginFailure::WebBadAnswer,
         "连接到服务器时发生错误,请与我们联系"},
        {"empty", "", false, false, LoginFailure::WebBadAnswer, "连接到服务器时发生错误,请与我们联系"},
        {"silent: timed out", "", true, false, LoginFailure::WebUnreachable, "*无法连接到服务器*"},
        {"closed port", "", false, true, LoginFailure::WebUnreachable, "*无法连接到服务器*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logintest::ScriptedWebPeer peer(c.body, c.silent);
        // The peer exists in the closed-port case too, but its port is not used and its request
        // lines are not looked at.
        const quint16 port = c.closedPort ? logintest::closedPort() : peer.port();
        // The silent case can end only through a time limit, so these timings have to stay below
        // what waitSettled() allows.
        start(server->quotePort(), QStringLiteral("http://127.0.0.1:%1/Ashx/Login.ashx").arg(port),
              shell::LoginTimings{500, 3000});
        ASSERT_TRUE(controller->Login(QStringLiteral("demo"), QStringLiteral("demo123")));
        // Waits until the web request is under way, so that the state between the two steps can be
        // checked before the outcome replaces it.
        ASSERT_TRUE(testsupport::waitFor([&] { return controller->webLoginPending(); }));
        EXPECT_EQ(controller->state(), LoginState::WebLoginSent);
        ASSERT_TRUE(waitSettled());
        EXPECT_FALSE(controller->webLoginPending());
        // The account is logged in on the socket whatever the web says: it is logged out at exit.
        EXPECT_TRUE(controller->accountLoggedIn());

        if (!c.closedPort) {
            // One request for each login: neither a bad answer nor a timeout makes the controller
            // ask again.
            ASSERT_EQ(peer.requestLines().size(), 1);
            const QByteArray line = peer.requestLines().front();
            EXPECT_TRUE(line.startsWith("GET /Ashx/Login.ashx?Method=LoginIn&v=")) << line.toStdString();
            // The space after the value ends the address in the request line, so this also checks
            // that the parameter is the last one and that its value is exactly 1.
            EXPECT_TRUE(line.contains("&RememberPwd=1 ")) << line.toStdString();
            // Skips the two characters of "v=". The value then runs up to the next ampersand: from
            // "&v=ABCD&RememberPwd=1" the decoder gets "ABCD".
            const qsizetype v = line.indexOf("v=") + 2;
            const std::vector<QString> values =
                sim::WebServer::decodeLoginParameter(line.mid(v, line.indexOf('&', v) - v));
            ASSERT_EQ(values.size(), 5u);
            EXPECT_EQ(values[0].size(), 6);
            EXPECT_EQ(values[1], QStringLiteral("demo"));
            EXPECT_EQ(values[2], QStringLiteral("demo123"));
            EXPECT_EQ(values[3], QStringLiteral("test"));
            EXPECT_EQ(values[4], QStringLiteral("21"));
        }
        if (!c.failure) {
            EXPECT_EQ(controller->state(), LoginState::LoggedIn);
            EXPECT_EQ(successes, 1);
            EXPECT_TRUE(failures.empty());
        } else {
            EXPECT_EQ(controller->state(), LoginState::Failed);
            EXPECT_FALSE(controller->loginRequested());
            // Empty although accountLoggedIn() is true: the user counts as logged in only after
            // the web step, while the socket login is tracked separately for the logout.
            EXPECT_EQ(controller->LoggedInUser(), QString());
            EXPECT_EQ(successes, 0);
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].first, *c.failure);
            EXPECT_EQ(failures[0].second, QString::fromUtf8(c.report));
        }
    }
}

// After a completed login a lost connection is restored with the key login. The user sees nothing
// of it: no new state, no second success and no failure.
TEST_F(LoginControllerTest, AReconnectAfterTheWebLoginLogsInWithTheKey)
{
    start(server->quotePort(), webUrl);
    ASSERT_TRUE(controller->Login(QStringLiteral("demo"), QStringLiteral("demo123")));
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(controller->state(), LoginState::LoggedIn);
    // This counter also rises for an accepted key login, so it can show the end of the reconnect.
    // The two request counts then tell which kind of login was sent.
    const std::uint64_t accepted = server->services().control.loginsAccepted.load();
    const std::uint64_t keyLogins = requests(protocol::MSG_KEY_LOGIN);

    connection->Close(1); // a socket error: the connection reconnects on its own
    // Waits on the simulator's counter because the controller stays in LoggedIn throughout, so
    // waitSettled() would return at once.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return server->services().control.loginsAccepted.load() == accepted + 1; }));
    EXPECT_EQ(requests(protocol::MSG_KEY_LOGIN), keyLogins + 1);
    EXPECT_EQ(requests(protocol::MSG_LOGIN), 1u);
    EXPECT_EQ(controller->state(), LoginState::LoggedIn);
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(failures.empty());
}

TEST_F(LoginControllerTest, NoReachableServerIsReported)
{
    const struct
    {
        const char* name;
        bool switchUserFirst; // logged in, then the server went away and the user switched
    } cases[] = {{"at the first login", false}, {"after a user switch", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::LoginTimings timings;
        // In the second case nobody answers the logout, so the test sits through this whole wait.
        timings.logoutWaitMs = 200;
        // In the first case the given port and the built-in server are both closed ports, so no
        // server in the list can answer.
        start(c.switchUserFirst ? server->quotePort() : logintest::closedPort(), webUrl, timings);
        if (c.switchUserFirst) {
            ASSERT_TRUE(controller->Login(QStringLiteral("demo"), QStringLiteral("demo123")));
            ASSERT_TRUE(waitSettled());
            ASSERT_EQ(controller->state(), LoginState::LoggedIn);
            // From here on server is null. This case has to stay the last one that needs it,
            // because start() is given server->quotePort().
            server.reset();
            controller->SwitchUser();
            EXPECT_EQ(controller->state(), LoginState::Idle);
            EXPECT_FALSE(controller->loginRequested());
            EXPECT_EQ(controller->LoggedInUser(), QString());
        }
        ASSERT_TRUE(controller->Login(QStringLiteral("demo"), QStringLiteral("demo123")));
        // Waits for the report itself and with a longer limit than the helpers use, because
        // NoServer comes only after the attempts to connect have failed.
        ASSERT_TRUE(testsupport::waitFor([&] { return !failures.empty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(failures[0].first, LoginFailure::NoServer);
        EXPECT_EQ(failures[0].second, QStringLiteral("无法连接到服务器"));
        EXPECT_EQ(controller->state(), LoginState::Failed);
        EXPECT_FALSE(controller->loginRequested());

        // The logout at exit of an account logged in before gives up after its wait.
        EXPECT_EQ(controller->accountLoggedIn(), c.switchUserFirst);
        controller->LogoutAtExit();
        // Unset in both cases for different reasons: in the first there was no login to log out,
        // in the second no server is left to answer.
        EXPECT_FALSE(connection->logoutAnswered().isSet());
    }
}

// Automatic login needs all three: remember-password set, a user name and a password. Each of the
// last three cases takes one of them away.
TEST_F(LoginControllerTest, RememberedCredentials)
{
    const struct
    {
        const char* name;
        const char* user;
        const char* password;
        bool forget; // remember-password cleared after loading
        bool autoLogin;
    } cases[] = {
        {"remembered", "demo", "demo123", false, true},
        {"empty password", "demo", "", false, false},
        {"empty user", "", "demo123", false, false},
        {"forgotten", "demo", "demo123", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before start(), which stores them because its last argument asks for seeded
        // settings.
        seedUser = QString::fromUtf8(c.user);
        seedPassword = QString::fromUtf8(c.password);
        start(server->quotePort(), webUrl, {}, true);
        EXPECT_TRUE(controller->savePassword());
        EXPECT_EQ(settings->userName, seedUser);
        EXPECT_EQ(settings->password, seedPassword);
        if (c.forget)
            controller->SetSavePassword(false);
        EXPECT_EQ(controller->CanAutoLogin(), c.autoLogin);

        // Clearing remember-password forgets at once; keeping it changes nothing stored.
        foundation::CAppSettings reloaded(app.path());
        database->LoadLoginSettings(reloaded);
        // No login takes place in this test, so the change in the forgotten case comes from
        // SetSavePassword(false) alone.
        EXPECT_EQ(reloaded.savePassword, c.forget ? 0 : 1);
        EXPECT_EQ(reloaded.password, c.forget ? QString() : seedPassword);
    }
}

TEST_F(LoginControllerTest, EncodedWebLoginTextDecodesAtThePeer)
{
    const QString text = LoginController::BuildWebLoginText(QStringLiteral("093005"), QStringLiteral("张三"),
                                                            QStringLiteral("pa,ss"), QStringLiteral("test"));
    // Each value is written as its length, a comma and the value itself, with nothing between one
    // value and the next: "6,093005", "2,张三", "5,pa,ss", "4,test", "2,21". The length counts
    // characters, so 张三 gives 2. Because the reader goes by the length, the comma inside the
    // password does no harm.
    EXPECT_EQ(text, QStringLiteral("6,0930052,张三5,pa,ss4,test2,21"));
    const QByteArray encoded = LoginController::EncodeWebLoginText(text);
    EXPECT_EQ(encoded, encoded.toUpper());
    const std::vector<QString> values = sim::WebServer::decodeLoginParameter(encoded);
    const std::vector<QString> expected = {QStringLiteral("093005"), QStringLiteral("张三"),
                                           QStringLiteral("pa,ss"), QStringLiteral("test"),
                                           QStringLiteral("21")};
    EXPECT_EQ(values, expected);
    // Beyond 510 bytes only the first 510 are encoded.
    EXPECT_EQ(LoginController::EncodeWebLoginText(QString(600, u'a')).size(), 2 * 510);
}

} // namespace
