// The main window's session watch without a window: a small target plays the main window (it
// forwards the messages and timers and records what the watch asks of it), the connection is
// real and talks to the in-process market simulator or to a scripted peer where a test needs to
// see the requests in order or to refuse connects.

#include "ui/shell/MainWatch.h"

#include "foundation/RuntimeLog.h"
#include "platform/Gbk.h"
#include "protocol/Requests.h"
#include "protocol/SocketHandler.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/protocol/ScriptedPeer.h"
#include "tests/shell/LoginTestSupport.h"
#include "ui/shell/LoginController.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <chrono>
#include <cstring>
#include <map>
#include <set>

namespace {

using shell::CMainWatch;
using shell::MainWatchTimings;
using Steady = std::chrono::steady_clock;

// The main window as far as the watch sees it.
class WatchWindow final : public platform::MessageTarget, public shell::CMainWatchHost
{
public:
    // Null until registerHandlers() has built the watch and again after stop(). While it is null,
    // onMessage() drops whatever arrives.
    CMainWatch* watch = nullptr;
    // Stays null in the tests that make no web login. sendKeyLogin() then records the request and
    // sends nothing.
    shell::LoginController* controller = nullptr;

    // Notes the interval and still arms the real timer, so a test can check what is armed while
    // the timer goes on expiring by itself. An expiry leaves the entry in armed; killTimer() is
    // what removes it.
    void setTimer(std::uint32_t id, int intervalMs) override
    {
        armed[id] = intervalMs;
        MessageTarget::setTimer(id, intervalMs);
    }
    void killTimer(std::uint32_t id) override
    {
        armed.erase(id);
        MessageTarget::killTimer(id);
    }
    void showMaximized() override { ++maximized; }
    // Records the text and the flag in place of opening a dialog. The tests expect the flag false
    // after a failed first login and true after a failed login on a reconnect.
    void showLoginDialog(const QString& text, bool inPlaceOfMainWindow) override
    {
        loginDialogs.emplace_back(text, inPlaceOfMainWindow);
    }
    // Keeps the user id the watch handed over, then lets the controller do the actual sending, so
    // the reply comes back through the real connection.
    void sendKeyLogin(const QString& userId) override
    {
        keyLogins.push_back(userId);
        if (controller)
            controller->SendKeyLoginOnce();
    }
    void saveLoginSettings() override { ++saves; }

    std::map<std::uint32_t, int> armed;
    int maximized = 0;
    std::vector<std::pair<QString, bool>> loginDialogs;
    std::vector<QString> keyLogins;
    int saves = 0;
    std::vector<Steady::time_point> reconnectAttempts; // expiries of timer 103

protected:
    // Turns the posted messages into direct calls on the watch, as the main window would. A
    // payload that is not a QByteArray reaches the watch as an empty view, which it has to treat
    // as an answer cut short.
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        const QByteArray* bytes = platform::payloadAs<QByteArray>(payload);
        const QByteArrayView view = bytes ? QByteArrayView(*bytes) : QByteArrayView();
        if (!watch)
            return 0;
        switch (message) {
        case protocol::UM_CONN_STATE:
            // wParam carries the new state and lParam the detail that goes with it, such as
            // kQuietClose for a close.
            watch->OnConnState(int(wParam), lParam);
            break;
        case shell::UM_LOGIN_RESULT:
            watch->OnLoginResult(view, lParam);
            break;
        case protocol::UM_DATA_CHANGED:
            watch->OnDataChanged(wParam, view);
            break;
        case platform::WM_TIMER:
            // The time is taken before the watch handles the expiry, so the gaps measured later
            // run from expiry to expiry and do not depend on how long an attempt takes.
            if (wParam == CMainWatch::kTimerReconnect)
                reconnectAttempts.push_back(Steady::now());
            watch->OnTimer(std::uint32_t(wParam));
            break;
        default:
            break;
        }
        return 0;
    }
};

// The account-login answer's payload: result, the user id at 51, the text at 59.
QByteArray loginAnswer(std::uint8_t result, const QString& userId, const QString& text = {})
{
    // The 59 zero bytes cover everything before the text. For "1001" the id fills bytes 51 to 54,
    // and bytes 55 to 58 stay zero and end it.
    QByteArray answer(59, '\0');
    answer[0] = char(result);
    // The id has the eight bytes 51 to 58. Cutting it to seven keeps byte 58 zero, so even a long
    // id is terminated and cannot run into the text.
    const QByteArray id = platform::toGbk(userId).left(7);
    std::memcpy(answer.data() + 51, id.constData(), std::size_t(id.size()));
    return answer + platform::toGbk(text) + QByteArray(1, '\0');
}

// Lays out a server-time notice: byte 0 stays zero and the eight bytes of the time follow in the
// machine's own byte order. memcpy is used because offset 1 is not aligned for a 64-bit integer.
QByteArray serverTimeNotice(std::int64_t seconds)
{
    QByteArray notice(9, '\0');
    std::memcpy(notice.data() + 1, &seconds, sizeof seconds);
    return notice;
}

// The same layout with a 32-bit date written as YYYYMMDD, for example 20241018, at offset 1.
QByteArray tradingDateAnswer(std::int32_t date)
{
    QByteArray answer(5, '\0');
    std::memcpy(answer.data() + 1, &date, sizeof date);
    return answer;
}

// Timers the test ticks itself never expire on their own.
constexpr int kNever = 3600 * 1000;

// Runs a real CMainWatch against a real connection, with WatchWindow standing in for the main
// window. A test sets watchClock, watchTimings and the connection's timings first and calls
// startServices() afterwards, because the watch is built with them while the services start.
// startController() comes after that, as it needs the connection.
class MainWatchTest : public logintest::LoginFixture
{
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        // Points the built-in server at a port nobody listens on, so falling back to it is refused
        // and cannot reach a real server.
        builtInServer = {QStringLiteral("127.0.0.1"), logintest::closedPort(), 0};
        log = std::make_unique<foundation::RuntimeLog>(app.path(), 5);
        foundation::RuntimeLog::install(log.get());
    }
    // The log is uninstalled after the base teardown, so that lines written during it still find a
    // log, and before the fixture's members are destroyed, so that no pointer to a freed log stays
    // installed.
    void TearDown() override
    {
        LoginFixture::TearDown();
        foundation::RuntimeLog::install(nullptr);
    }
    void stop() override
    {
        // The watch and the controller were both built on the connection, so they go before
        // stopServices() ends it. With the window's pointers cleared, a message that still arrives
        // finds no watch and is ignored.
        watch.reset();
        window.watch = nullptr;
        window.controller = nullptr;
        controller.reset();
        stopServices();
    }
    // The watch is there before the connection announces its first state.
    void registerHandlers(protocol::CSocketHandler& c) override
    {
        // Takes watchClock and watchTimings as they stand at this moment; changing either after
        // startServices() does not swap the clock or rebuild the watch.
        watch = std::make_unique<CMainWatch>(window, c, store, *settings, *watchClock, watchTimings);
        window.watch = watch.get();
        // Connection messages for the main window now go to the recording window. It already has
        // its watch at this point, so the first state notice is forwarded and not dropped.
        c.targets().set(protocol::ProtocolTargets::MainWindow, window.handle());
        store::handlers::RegisterMarketHandlers(c.handlers(), store, c.targets());
        watch->Start(window.handle());
    }
    // The login dialog's controller; a completed web login delivers the first login result to the
    // window, as the application does.
    void startController()
    {
        controller =
            std::make_unique<shell::LoginController>(*settings, database.get(), *connection, app.path());
        window.controller = controller.get();
        // The controller is also the context object of the slot, so the link disappears together
        // with it in stop().
        QObject::connect(
            controller.get(), &shell::LoginController::webLoginSucceeded, controller.get(), [this] {
                // Posted and not called directly, so the watch handles the result from the event
                // loop after the controller's signal has returned. kFirstLogin in lParam sets it
                // apart from the answer to a login on a reconnect.
                platform::MessageTarget::postTo(window.handle(), shell::UM_LOGIN_RESULT, 0,
                                                CMainWatch::kFirstLogin,
                                                platform::makePayload(controller->webLogin().answerHead));
            });
        controller->LoadLoginSettings();
        controller->Start();
    }

    int logCount(const QString& text) const
    {
        // Reads the whole file again on each call and counts substrings, so the result covers
        // everything logged since the test began. A short text also matches inside a longer one:
        // "登录成功" is found in "重登录成功" too.
        return int(QString::fromUtf8(testsupport::readAll(log->path())).count(text));
    }
    bool waitLog(const QString& text, int n = 1)
    {
        return testsupport::waitFor([&] { return logCount(text) >= n; });
    }
    // Everything sent before has reached the simulator: a keep-alive sent last is counted.
    bool simSynced()
    {
        // Relies on the connection keeping its order: once the later keep-alive is counted,
        // requests sent before it have been counted as well. This lets a test state that something
        // was not sent without sleeping for a fixed time.
        const std::uint64_t before = requests(protocol::MSG_KEEPALIVE);
        protocol::SendKeepAlive(*connection);
        return testsupport::waitFor([&] { return requests(protocol::MSG_KEEPALIVE) > before; });
    }
    // The same for a scripted peer's connection conn.
    bool peerSynced(prototest::ScriptedPeer& peer, std::size_t conn)
    {
        // conn must be the connection currently in use. If the keep-alive went out on another one,
        // the count for conn would not move and the wait would fail.
        const std::size_t before = peer.countOfType(conn, protocol::MSG_KEEPALIVE);
        protocol::SendKeepAlive(*connection);
        return testsupport::waitFor([&] { return peer.countOfType(conn, protocol::MSG_KEEPALIVE) > before; });
    }

    std::unique_ptr<foundation::RuntimeLog> log;
    store::MarketStore store;
    // Stands still until a test advances it. It has no effect unless watchClock is pointed at it
    // before startServices().
    platform::ManualClock manualClock;
    const platform::Clock* watchClock = &platform::systemClock();
    MainWatchTimings watchTimings;
    WatchWindow window;
    std::unique_ptr<CMainWatch> watch;
    std::unique_ptr<shell::LoginController> controller;
};

TEST_F(MainWatchTest, FirstLoginSendsTheStartupRequestsInOrderAndSavesWhenRemembered)
{
    // With both periodic timers out of the way, neither adds requests of its own to the sequence
    // checked below.
    watchTimings.summaryMs = kNever;
    watchTimings.handshakeMs = kNever;
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered);
        prototest::ScriptedPeer peer;
        peer.answerHandshakes(1);
        // The window outlives both rounds of the loop, so its counters start again from zero here.
        window.maximized = window.saves = 0;
        startServices(peer.port(), webUrl);
        ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_READY; }));
        settings->savePassword = remembered ? 1 : 0;

        platform::MessageTarget::postTo(window.handle(), shell::UM_LOGIN_RESULT, 0, CMainWatch::kFirstLogin,
                                        platform::makePayload(loginAnswer(1, QStringLiteral("1001"))));
        // The market summary is the last request expected, so once it has arrived the ones before
        // it are in the peer's record too.
        ASSERT_TRUE(
            testsupport::waitFor([&] { return peer.countOfType(0, protocol::MSG_MARKET_SUMMARY) == 1; }));

        std::vector<std::pair<int, int>> sent; // type and its first field
        for (const QByteArray& m : peer.connection(0).messages) {
            // Handshakes and keep-alives depend on timing and not on the login, so they are left
            // out. Byte 6 is the first one after the header; a message without it is recorded as
            // -1.
            if (prototest::typeOf(m) != protocol::MSG_HANDSHAKE &&
                prototest::typeOf(m) != protocol::MSG_KEEPALIVE)
                sent.emplace_back(prototest::typeOf(m), m.size() > 6 ? int(m[6]) : -1);
        }
        const std::vector<std::pair<int, int>> expected{{protocol::MSG_SECURITY_LIST, 0},
                                                        {protocol::MSG_SECURITY_LIST, 1},
                                                        {protocol::MSG_SECTORS, 'B'},
                                                        {protocol::MSG_SECTORS, 'S'},
                                                        {protocol::MSG_MARKET_SUMMARY, 0}};
        // Compares the order as well as the contents: two security lists, sectors 'B' before 'S',
        // then the summary.
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(watch->loggedIn(), CMainWatch::kLoggedIn);
        EXPECT_EQ(watch->userId(), QStringLiteral("1001"));
        EXPECT_EQ(window.maximized, 1);
        EXPECT_EQ(window.saves, remembered ? 1 : 0);
        // The log spans both rounds, so the second round finds the first one's line as well; hence
        // at least one and not exactly one.
        EXPECT_GE(logCount(QStringLiteral("登录成功,UseID=1001")), 1);
    }
}

TEST_F(MainWatchTest, LoginResultsThatFail)
{
    // No connection is needed: nothing is sent on these paths.
    foundation::CAppSettings localSettings(app.path());
    protocol::CSocketHandler idle(localSettings);
    CMainWatch w(window, idle, store, localSettings);
    // Result 0 means refused. The dialog shows the text the answer carries from byte 59 on.
    w.OnLoginResult(loginAnswer(0, QString(), QStringLiteral("密码错误")), CMainWatch::kFirstLogin);
    EXPECT_EQ(w.loggedIn(), CMainWatch::kNotLoggedIn);
    EXPECT_EQ(window.maximized, 0);
    ASSERT_EQ(window.loginDialogs.size(), 1u);
    EXPECT_EQ(window.loginDialogs[0], std::pair(QStringLiteral("密码错误"), false));

    // An answer cut short is dropped without a word.
    w.OnLoginResult(loginAnswer(1, QStringLiteral("1001")).left(40), CMainWatch::kFirstLogin);
    w.OnLoginResult({}, CMainWatch::kRelogin);
    // The answer cut to 40 bytes still begins with result 1 but ends before the id at byte 51.
    // Going by the result byte alone would have logged in without a user id.
    EXPECT_EQ(window.loginDialogs.size(), 1u);
    EXPECT_EQ(w.loggedIn(), CMainWatch::kNotLoggedIn);

    w.OnLoginResult(loginAnswer(1, QStringLiteral("1001")), CMainWatch::kFirstLogin);
    ASSERT_EQ(w.loggedIn(), CMainWatch::kLoggedIn);
    // A key-login answer holds the result and the id only.
    w.OnConnState(protocol::CONN_CLOSED, protocol::kQuietClose);
    // A quiet close takes a logged-in session back to kNotLoggedIn, whereas a failed handshake
    // leaves kReloginNeeded, as the stalled-session test shows.
    EXPECT_EQ(w.loggedIn(), CMainWatch::kNotLoggedIn);
    // Nine bytes: the result and an eight-byte id field. The explicit length keeps the embedded
    // zeros, and the literal is split because the digits of "1001" would otherwise be read as part
    // of the \x01 escape.
    w.OnLoginResult(QByteArray("\x01"
                               "1001\0\0\0\0",
                               9),
                    CMainWatch::kRelogin);
    EXPECT_EQ(w.loggedIn(), CMainWatch::kLoggedIn);
    EXPECT_EQ(logCount(QStringLiteral("重登录成功,UseID=1001")), 1);

    // Split for the same reason: joined together, "\0" and "10" would be read as the single octal
    // escape \010.
    w.OnLoginResult(QByteArray("\0"
                               "1001\0\0\0\0",
                               9),
                    CMainWatch::kRelogin);
    ASSERT_EQ(window.loginDialogs.size(), 2u);
    // This short answer has no room for a text, so the watch supplies its own message and asks for
    // the dialog in place of the main window.
    EXPECT_EQ(window.loginDialogs[1], std::pair(QStringLiteral("与服务器连接失败,需要重新登陆"), true));
    // The successful first login maximized the window once; the successful login on a reconnect
    // did not do it again.
    EXPECT_EQ(window.maximized, 1);
}

TEST_F(MainWatchTest, ADroppedConnectionIsLoggedAndLoggedInAgainOnce)
{
    watchTimings.reconnectMs = 200;
    startServices(server->quotePort(), webUrl);
    startController();
    ASSERT_TRUE(controller->Login(seedUser, seedPassword));
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->loggedIn() == CMainWatch::kLoggedIn; }));
    // Waits until the requests of the first login have been counted, so that the baselines below
    // do not miss any still on their way.
    ASSERT_TRUE(simSynced());
    const std::uint64_t opened = server->services().control.connectionsOpened.load();
    const std::uint64_t keyLogins = requests(protocol::MSG_KEY_LOGIN);

    ASSERT_EQ(admin(QStringLiteral("/admin/drop")).first, 200);
    // The wording says one second whatever interval is set; here the timer runs at 200 ms.
    ASSERT_TRUE(waitLog(QStringLiteral("等待1秒后重新连接...")));
    ASSERT_TRUE(waitLog(QStringLiteral("重登录成功,UseID=1001")));
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_READY; }));
    ASSERT_TRUE(simSynced());
    // Exactly one more connection: the connection's own reconnecting and the watch's timer must
    // not each open one.
    EXPECT_EQ(server->services().control.connectionsOpened.load(), opened + 1);
    EXPECT_EQ(requests(protocol::MSG_KEY_LOGIN), keyLogins + 1);
    EXPECT_EQ(watch->loggedIn(), CMainWatch::kLoggedIn);
    EXPECT_EQ(watch->retries(), 0);
    // The reconnect timer has to be off once the connection is ready, or it would go on attempting
    // on a working session.
    EXPECT_EQ(window.armed.count(CMainWatch::kTimerReconnect), 0u);
    EXPECT_TRUE(window.loginDialogs.empty());
}

TEST_F(MainWatchTest, ALoginRefusedAfterAReconnectAsksForTheLoginAgain)
{
    watchTimings.reconnectMs = 200;
    startServices(server->quotePort(), webUrl);
    startController();
    ASSERT_TRUE(controller->Login(seedUser, seedPassword));
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->loggedIn() == CMainWatch::kLoggedIn; }));
    ASSERT_TRUE(simSynced());
    const std::uint64_t keyLogins = requests(protocol::MSG_KEY_LOGIN);

    // Refusal is switched on before the drop, so the key login sent on the new connection is
    // certain to meet it.
    ASSERT_EQ(admin(QStringLiteral("/admin/refuse-logins?on=1")).first, 200);
    ASSERT_EQ(admin(QStringLiteral("/admin/drop")).first, 200);
    ASSERT_TRUE(testsupport::waitFor([&] { return !window.loginDialogs.empty(); }));
    EXPECT_EQ(requests(protocol::MSG_KEY_LOGIN), keyLogins + 1);
    ASSERT_EQ(window.loginDialogs.size(), 1u);
    EXPECT_EQ(window.loginDialogs[0], std::pair(QStringLiteral("与服务器连接失败,需要重新登陆"), true));
    EXPECT_NE(watch->loggedIn(), CMainWatch::kLoggedIn);
    EXPECT_EQ(logCount(QStringLiteral("重登录成功")), 0);
    // The connection itself is back; only the login waits for the user.
    EXPECT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_READY; }));
    // A second synchronisation after the connection is ready gives a repeated key login the chance
    // to show up before the count is checked again.
    ASSERT_TRUE(simSynced());
    EXPECT_EQ(requests(protocol::MSG_KEY_LOGIN), keyLogins + 1) << "the refused login was tried again";
}

TEST_F(MainWatchTest, TheReconnectAttemptLeavesAConnectionThatIsBackAlone)
{
    watchTimings.reconnectMs = 100;
    prototest::ScriptedPeer peer;
    // The handshake of the second connection waits for the test.
    peer.onMessage = [&](std::size_t conn, const QByteArray& m) {
        // Only connection 0 gets its handshake answered. The next one stays at CONN_CONNECTED,
        // which is the state the watch's attempt has to leave alone.
        if (conn == 0 && prototest::typeOf(m) == protocol::MSG_HANDSHAKE)
            peer.sendMessage(conn, prototest::makeMessage(protocol::MSG_HANDSHAKE, 1, QByteArray(1, '\1')));
    };
    startServices(peer.port(), webUrl);
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_READY; }));

    peer.close(0); // a close with a socket error: the connection reconnects on its own tick
    // Attempts are numbered from 0, so this line marks the first expiry of the watch's timer, by
    // which time the connection has already come back on its own.
    ASSERT_TRUE(waitLog(QStringLiteral("尝试重新连接,第0次")));
    EXPECT_EQ(watch->connState(), protocol::CONN_CONNECTED);
    // Cutting the pending handshake short would have sent this to a third connection.
    ASSERT_TRUE(peerSynced(peer, 1));
    EXPECT_EQ(peer.connectionCount(), 2u);

    peer.sendMessage(1, prototest::makeMessage(protocol::MSG_HANDSHAKE, 1, QByteArray(1, '\1')));
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_READY; }));
    EXPECT_EQ(peer.connectionCount(), 2u);
}

TEST_F(MainWatchTest, RoundsWithoutAServerAreRetriedAtTheIntervalUntilOneAnswers)
{
    watchTimings.reconnectMs = 150;
    // Short connect waits make each failed round end quickly, so that several fit into the time
    // waitFor() allows.
    timings.connectWaitMs = 40;
    timings.connectWaitStepMs = 10;
    timings.connectWaitMaxMs = 60;
    prototest::ScriptedPeer lost;
    lost.answerHandshakes(1);
    startServices(lost.port(), webUrl);
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_READY; }));

    // Listening stops before the close; the other way round, the reconnect could reach this peer
    // again.
    lost.stopListening();
    lost.close(0);
    // Attempt number 2 is the third one, after 0 and 1, and each is preceded by a wait. That is
    // why at least three waiting lines are expected next.
    ASSERT_TRUE(waitLog(QStringLiteral("尝试重新连接,第2次")));
    EXPECT_GE(logCount(QStringLiteral("等待1秒后重新连接...")), 3);
    const std::vector<Steady::time_point> attempts = window.reconnectAttempts;
    // Checks a lower bound only, since a failed round takes time of its own on top of the
    // interval. Starting at 1 also copes with an empty or one-element list.
    for (std::size_t i = 1; i < attempts.size(); ++i)
        EXPECT_GE(attempts[i] - attempts[i - 1], std::chrono::milliseconds(watchTimings.reconnectMs));

    // A server appears in the list: the next round reaches it and the count starts again.
    prototest::ScriptedPeer found;
    found.answerHandshakes(1);
    // Rewrites the server list while the connection is running; the wait below succeeds only if a
    // later round reads the file again.
    app.write(QStringLiteral("Settings.ini"),
              QStringLiteral("[Server]\nServerIP1=127.0.0.1:%1\n").arg(found.port()).toUtf8());
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_READY; }));
    EXPECT_EQ(watch->retries(), 0);
    EXPECT_EQ(window.armed.count(CMainWatch::kTimerReconnect), 0u);
    EXPECT_EQ(found.connectionCount(), 1u);
}

TEST_F(MainWatchTest, MoreThanTenRoundsGoOfflineAndSayItOnce)
{
    watchTimings.reconnectMs = 20;
    timings.connectWaitMs = 30;
    timings.connectWaitStepMs = 10;
    timings.connectWaitMaxMs = 40;
    startServices(builtInServer.port, webUrl); // the list holds the closed port alone

    ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == CMainWatch::kConnOffline; }));
    // Attempts 0 to 10 are logged, eleven in all. When the count reaches 11 it is past ten, so the
    // watch goes offline and there is no attempt number 11.
    EXPECT_EQ(watch->retries(), 11);
    EXPECT_EQ(logCount(QStringLiteral("超过重试次数,进入脱机模式")), 1);
    EXPECT_EQ(logCount(QStringLiteral("尝试重新连接,第10次")), 1);
    EXPECT_EQ(logCount(QStringLiteral("尝试重新连接,第11次")), 0);
    EXPECT_EQ(window.armed.count(CMainWatch::kTimerReconnect), 0u);

    // Someone else (the login button) tries again: still offline, not said again.
    connection->Reconnect();
    // A failed round started from outside still counts, 11 becoming 12, but it neither arms the
    // timer nor logs the offline line a second time.
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->retries() == 12; }));
    EXPECT_EQ(watch->connState(), CMainWatch::kConnOffline);
    EXPECT_EQ(logCount(QStringLiteral("超过重试次数,进入脱机模式")), 1);
    EXPECT_EQ(window.armed.count(CMainWatch::kTimerReconnect), 0u);
}

TEST_F(MainWatchTest, AStalledSessionReconnectsAndLogsInAgainWithTheKeptUserId)
{
    manualClock.setLocal(2024, 10, 16, 10, 30, 0);
    watchClock = &manualClock;
    watchTimings.handshakeMs = kNever; // ticked by the test on the watch's own clock
    startServices(server->quotePort(), webUrl);
    startController();
    ASSERT_TRUE(controller->Login(seedUser, seedPassword));
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->loggedIn() == CMainWatch::kLoggedIn; }));
    ASSERT_TRUE(simSynced());
    const std::uint64_t keyLogins = requests(protocol::MSG_KEY_LOGIN);
    const std::uint64_t opened = server->services().control.connectionsOpened.load();

    ASSERT_EQ(admin(QStringLiteral("/admin/silent?on=1")).first, 200);
    // Ends 100 ms short of the keep-alive limit, so the first tick below has nothing to do. The
    // further 200 ms put the second tick 100 ms past it.
    manualClock.advanceMs(watchTimings.keepAliveAfterMs - 100);
    // Read before the first tick, so the two ticks together have to account for exactly one
    // keep-alive.
    const std::uint64_t keepAlives = requests(protocol::MSG_KEEPALIVE);
    watch->OnTimer(CMainWatch::kTimerHandshake);
    manualClock.advanceMs(200);
    watch->OnTimer(CMainWatch::kTimerHandshake); // past 2 s without a sign of life
    ASSERT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_KEEPALIVE) == keepAlives + 1; }));
    EXPECT_TRUE(watch->handshakePending());
    EXPECT_EQ(logCount(QStringLiteral("HandShake失败")), 0);

    // The simulator has to answer again before the failing tick, because that tick starts the
    // reconnect whose handshake and key login need replies.
    ASSERT_EQ(admin(QStringLiteral("/admin/silent?on=0")).first, 200);
    // Brings the total silence to handshakeFailMs + 200: first keepAliveAfterMs - 100, then 200,
    // then this step. With limits of 2 s and 4 s that is 4200 ms.
    manualClock.advanceMs(watchTimings.handshakeFailMs - watchTimings.keepAliveAfterMs + 100);
    watch->OnTimer(CMainWatch::kTimerHandshake); // past 4 s
    EXPECT_EQ(logCount(QStringLiteral("HandShake失败")), 1);
    EXPECT_EQ(watch->loggedIn(), CMainWatch::kReloginNeeded);

    ASSERT_TRUE(waitLog(QStringLiteral("重登录成功,UseID=1001")));
    EXPECT_EQ(watch->loggedIn(), CMainWatch::kLoggedIn);
    // The watch hands over the id it kept from the first login, once; the request count below
    // confirms that a single key login went out.
    EXPECT_EQ(window.keyLogins, std::vector<QString>{QStringLiteral("1001")});
    ASSERT_TRUE(simSynced());
    EXPECT_EQ(requests(protocol::MSG_KEY_LOGIN), keyLogins + 1); // one key login on the new connection
    EXPECT_EQ(server->services().control.connectionsOpened.load(), opened + 1);
}

TEST_F(MainWatchTest, AHandshakeThatIsNeverAnsweredFailsAfterFourSeconds)
{
    manualClock.setLocal(2024, 10, 16, 10, 30, 0);
    watchClock = &manualClock;
    watchTimings.handshakeMs = kNever;
    prototest::ScriptedPeer peer; // answers nothing
    startServices(peer.port(), webUrl);
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_CONNECTED; }));
    ASSERT_TRUE(watch->handshakePending());
    // One millisecond past the limit is enough; a handshake is already pending from the moment of
    // connecting.
    manualClock.advanceMs(watchTimings.handshakeFailMs + 1);
    watch->OnTimer(CMainWatch::kTimerHandshake);
    EXPECT_EQ(logCount(QStringLiteral("HandShake失败")), 1);
    // Nobody had logged in, so the failure leads to a new connection but does not ask for a login,
    // and no key login follows.
    EXPECT_EQ(watch->loggedIn(), CMainWatch::kNotLoggedIn);
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.connectionCount() == 2; }));
    EXPECT_TRUE(window.keyLogins.empty());
}

TEST_F(MainWatchTest, TheSimulatorsTradingDateAndServerTimeStartTheDateWatch)
{
    // An hour and a half ahead of the simulator's 10:30, so the stored offset must differ from
    // zero. As this clock stands still, the handshake timer sees no time pass.
    manualClock.setLocal(2024, 10, 16, 12, 0, 0);
    watchClock = &manualClock;
    startServices(server->quotePort(), webUrl);
    startController();
    ASSERT_TRUE(controller->Login(seedUser, seedPassword));
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->loggedIn() == CMainWatch::kLoggedIn; }));
    EXPECT_EQ(watch->dateFlags(), 0);

    // The trading-date notice with detail 0 asks for the date; the answer brings the server's
    // clock along (type 35), whose handler the watch registered.
    platform::MessageTarget::postTo(window.handle(), protocol::UM_CONN_STATE,
                                    platform::WParam(store::handlers::kConnStateTradingDate), 0);
    // Both bits are needed, one for the trading date and one for the server's time; the date timer
    // starts when the second of them is set.
    ASSERT_TRUE(testsupport::waitFor([&] { return watch->dateFlags() == 0x3; }));
    EXPECT_EQ(store.area().tradingDate(), 20241016);
    EXPECT_EQ(store.area().serverTimeOffset(), 90 * 60); // 12:00 here, 10:30 at the simulator
    EXPECT_TRUE(watch->dateTimerOn());
    EXPECT_EQ(window.armed.count(CMainWatch::kTimerTradingDate), 1u);
    EXPECT_EQ(watch->connState(), protocol::CONN_READY); // the answer's own notice changes nothing here
}

TEST_F(MainWatchTest, TradingDateIsAskedEveryThirdTickAfterADateChangeOnWeekdays)
{
    watchClock = &manualClock;
    watchTimings.handshakeMs = kNever;
    watchTimings.summaryMs = kNever;
    watchTimings.tradingDateMs = kNever;

    // One stretch of consecutive ticks within a scenario. Phases build on each other, because the
    // watch keeps its remembered date and tick count from one to the next.
    struct Phase
    {
        const char* what;
        int date;        // local YYYYMMDD
        int time;        // local HHMMSS of the first tick
        int ticks;       // one a second
        int tradingDate; // delivered before the phase; 0 for none
        // One request per three counted ticks. Server times 09:09:57 to 09:10:02 give three ticks
        // from 09:10:00 on, so 1. Server times 09:59:55 to 10:00:00 give six, so 2; without
        // 10:00:00 itself there would be five and just 1.
        int expected;    // trading-date requests
    };
    struct Scenario
    {
        const char* what;
        int startDate; // local, at 16:00, when both date flags are set
        std::vector<Phase> phases;
    };
    // The server's clock runs an hour behind ours: the watch goes by the server's.
    const Scenario scenarios[] = {
        {"started on a Friday",
         20241018,
         {
             {"Friday afternoon: the first ticks only remember", 20241018, 160000, 3, 0, 0},
             {"Saturday: not counted", 20241019, 101000, 6, 0, 0},
             {"Monday 09:09:57 to 09:10:02 server time", 20241021, 100957, 6, 0, 1},
             {"Monday 09:59:55 to 10:00:00, both ends included", 20241021, 105955, 6, 0, 2},
             {"Monday after 10:00", 20241021, 110100, 6, 0, 0},
             {"the new trading date arrived", 20241021, 103000, 6, 20241021, 0},
             {"Tuesday morning", 20241022, 102000, 6, 0, 2},
         }},
        {"started on a Sunday",
         20241020,
         {
             {"Sunday morning: remembered, not counted", 20241020, 101000, 6, 0, 0},
             {"Monday 09:09:57 to 09:10:02 server time", 20241021, 100957, 6, 0, 1},
         }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        prototest::ScriptedPeer peer;
        peer.answerHandshakes(1);
        const int d = scenario.startDate;
        // Splits YYYYMMDD into its parts: 20241018 gives 2024, then 202410 % 100 = 10, then 18.
        manualClock.setLocal(d / 10000, d / 100 % 100, d % 100, 16, 0, 0);
        startServices(peer.port(), webUrl);
        ASSERT_TRUE(testsupport::waitFor([&] { return watch->connState() == protocol::CONN_READY; }));

        // The notice puts the server 3600 seconds behind the local clock. The offset is local
        // minus server time, hence positive, and this notice alone does not arm the date timer.
        watch->OnDataChanged(CMainWatch::kDataServerTime, serverTimeNotice(manualClock.now() - 3600));
        EXPECT_EQ(store.area().serverTimeOffset(), 3600);
        EXPECT_EQ(window.armed.count(CMainWatch::kTimerTradingDate), 0u);
        // The second of the two facts arrives, and the date timer is armed at once.
        watch->OnDataChanged(store::handlers::kDataChangedTradingDate, tradingDateAnswer(20241018));
        EXPECT_EQ(store.area().tradingDate(), 20241018);
        EXPECT_EQ(window.armed.count(CMainWatch::kTimerTradingDate), 1u);
        EXPECT_TRUE(watch->dateTimerOn());

        for (const Phase& p : scenario.phases) {
            SCOPED_TRACE(p.what);
            // Delivered before the ticks, so the watch already knows the date. With 20241021 on
            // that same Monday, ticks at 09:30 server time ask for nothing.
            if (p.tradingDate)
                watch->OnDataChanged(store::handlers::kDataChangedTradingDate,
                                     tradingDateAnswer(p.tradingDate));
            const std::size_t before = peer.countOfType(0, protocol::MSG_TRADING_DATE);
            manualClock.setLocal(p.date / 10000, p.date / 100 % 100, p.date % 100, p.time / 10000,
                                 p.time / 100 % 100, p.time % 100);
            // Ticks first and advances afterwards, so the first tick falls exactly on p.time and
            // the sixth five seconds later: 10:09:57 to 10:10:02 local time.
            for (int i = 0; i < p.ticks; ++i) {
                watch->OnTimer(CMainWatch::kTimerTradingDate);
                manualClock.advanceMs(1000);
            }
            // Requests may still be on their way after the last tick; without this wait the count
            // could come out too low, and a phase expecting none could pass wrongly.
            ASSERT_TRUE(peerSynced(peer, 0));
            EXPECT_EQ(int(peer.countOfType(0, protocol::MSG_TRADING_DATE) - before), p.expected);
        }
    }
}

} // namespace
