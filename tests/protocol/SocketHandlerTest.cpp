/*
 * Runs a real CSocketHandler against a ScriptedPeer on the loopback interface and follows a
 * connection from the first connect through handshake, traffic and silence to close, reconnect and
 * stop. The handler works on threads of its own while the peer is driven by the test's event loop,
 * so results are awaited with waitFor, and state shared with callbacks is atomic or under a mutex.
 * Idle time is read from a ManualClock, whereas the timers run in real time with shortened
 * intervals. Window messages end up in RecordingTargets, which the tests search for announcements.
 */
#include "protocol/SocketHandler.h"

#include "foundation/RuntimeLog.h"
#include "protocol/ProtocolConstants.h"
#include "protocol/Requests.h"
#include "tests/platform/RecordingTarget.h"
#include "tests/protocol/ScriptedPeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <mutex>

using namespace protocol;
using foundation::ServerEntry;
using platformtest::RecordingTarget;
using prototest::compressedFrame;
using prototest::frameOf;
using prototest::makeMessage;
using prototest::ScriptedPeer;

namespace {

const QString kLocal = QStringLiteral("127.0.0.1");
constexpr std::uint32_t kUpdateTimerId = 77;

// Ends the connection before the test's own variables, which its threads use, go away.
struct ResetFirst
{
    // A reference to the fixture's pointer, so the reset empties it; the reset in the fixture's
    // destructor then finds nothing left to do.
    std::unique_ptr<CSocketHandler>& handler;
    ~ResetFirst() { handler.reset(); }
};

// Owns what a handler needs and offers start for custom timings and startReady for the usual case.
// Tests that add callbacks with captured locals also declare a ResetFirst after those locals,
// because the fixture outlives the test body.
class SocketHandlerTest : public ::testing::Test
{
protected:
    SocketHandlerTest()
    {
        // Gives the handshake value 93015, which the first test expects.
        clock.setLocal(2026, 3, 2, 9, 30, 15);
        log = std::make_unique<foundation::RuntimeLog>(dir.path(), 5, clock);
        // The log is installed for the whole process before a handler exists, so the first connect
        // line is already caught.
        foundation::RuntimeLog::install(log.get());
    }
    ~SocketHandlerTest() override
    {
        // The handler goes first, since its threads may still write to the log; the log is then
        // uninstalled before its owner deletes it.
        handler.reset();
        foundation::RuntimeLog::install(nullptr);
    }

    // Short intervals keep the tests quick, while the connect wait stays long enough not to
    // interfere with a local connect. Tests that study one timer start from these values and
    // change that one.
    static ConnectionTimings fast()
    {
        ConnectionTimings t;
        t.reconnectTickMs = 50;
        t.connectWaitMs = 5000;
        t.connectWaitStepMs = 1000;
        t.connectWaitMaxMs = 8000;
        // A real-time interval: the watchdog looks every 20 ms, but how long the server has been
        // idle depends on the manual clock.
        t.watchdogMs = 20;
        t.dispatch.workerWaitMs = 50;
        return t;
    }

    void useServers(std::vector<ServerEntry> servers)
    {
        // The list is moved out of the parameter inside the callback, so the callback must not be
        // expected to fill a second list.
        settings.WithServers([&](std::vector<ServerEntry>& list) { list = std::move(servers); });
    }
    void usePeer() { useServers({{kLocal, peer.port(), 0}}); }

    // The first among equal servers is always taken, so that a test knows which one is tried.
    void start(ConnectionTimings timings = fast())
    {
        // With the pick fixed at 0, the order of the list decides between servers with equal
        // failure counts.
        handler = std::make_unique<CSocketHandler>(settings, clock, timings, [](std::size_t) { return 0; });
        // Targets are set before Start, or the first state announcements could be posted with
        // nobody to receive them.
        handler->targets().set(ProtocolTargets::LoginDialog, loginDialog.handle());
        handler->targets().set(ProtocolTargets::StockListHost, stockList.handle());
        handler->targets().set(ProtocolTargets::MainWindow, mainWindow.handle());
        handler->targets().set(ProtocolTargets::UpdateThread, updateThread.handle());
        handler->targets().setUpdateCheckTimerId(kUpdateTimerId);
        handler->Start();
    }

    // Starts with the peer as the only server and waits for CONN_READY.
    void startReady()
    {
        // List and handshake answer must be in place before start, which connects at once.
        usePeer();
        peer.answerHandshakes(1);
        start();
        // An ASSERT in a helper ends only the helper; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(testsupport::waitFor([&] { return handler->state() == CONN_READY; }));
    }

    QString logText() const { return QString::fromUtf8(testsupport::readAll(log->path())); }

    // The (state, previous state) announcements the login dialog received.
    std::vector<std::pair<int, int>> announcements() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& r : loginDialog.received()) {
            // The login dialog receives the previous state in lParam; the main window receives the
            // reason there instead.
            if (r.message == UM_CONN_STATE)
                out.emplace_back(int(r.wParam), int(r.lParam));
        }
        return out;
    }
    bool announced(int state, int previous) const
    {
        const auto all = announcements();
        return std::find(all.begin(), all.end(), std::pair{state, previous}) != all.end();
    }

    // Members are destroyed in reverse order, so the handler, declared last, goes before the peer,
    // targets, settings and clock it uses. The directory is first because the settings take its
    // path when they are built.
    testsupport::TempDir dir;
    platform::ManualClock clock;
    foundation::CAppSettings settings{dir.path()};
    std::unique_ptr<foundation::RuntimeLog> log;
    RecordingTarget loginDialog, stockList, updateThread;
    // Keeps the payloads of the account-login results it receives.
    std::vector<QByteArray> loginResults;
    // Filters by lParam, so other login results do not get into the list.
    RecordingTarget mainWindow{[this](std::uint32_t message, platform::WParam, platform::LParam lParam,
                                      platform::Payload& payload) -> platform::LResult {
        if (message == UM_LOGIN_RESULT && lParam == kLoginResultRelogin)
            if (const QByteArray* bytes = platform::payloadAs<QByteArray>(payload))
                loginResults.push_back(*bytes);
        return 0;
    }};
    ScriptedPeer peer;
    std::unique_ptr<foundation::CAppSettings> configured; // for tests that load their own files
    std::unique_ptr<CSocketHandler> handler;
};

TEST_F(SocketHandlerTest, ConnectsSendsTheHandshakeAndBecomesReady)
{
    usePeer();
    start();
    // Waits for the handshake as well as the accept: the peer sees the connection before it has
    // read anything from it.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return peer.connectionCount() == 1 && peer.countOfType(0, MSG_HANDSHAKE) == 1; }));
    // The peer has not answered yet, so the connection must stop short of ready.
    EXPECT_EQ(handler->state(), CONN_CONNECTED);
    EXPECT_TRUE(handler->connected());

    const QByteArray hs = peer.messagesOfType(0, MSG_HANDSHAKE)[0];
    ASSERT_EQ(hs.size(), 14);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(hs.constData()), 14u);
    EXPECT_EQ(hs[5], 1);
    const std::uint32_t v = qFromLittleEndian<std::uint32_t>(hs.constData() + 6);
    EXPECT_EQ(v, 93015u);
    // For 93015, which is 0x00016B57, the swapped halves are 0x6B570001 before the XOR.
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(hs.constData() + 10),
              ((v << 16) | (v >> 16)) ^ kHandshakeConstant);

    const QString port = QString::number(peer.port());
    EXPECT_TRUE(logText().contains(QStringLiteral("开始连接127.0.0.1:%1...").arg(port)));
    EXPECT_TRUE(logText().contains(QStringLiteral("连接到127.0.0.1:%1成功").arg(port)));
    ASSERT_TRUE(testsupport::waitFor([&] { return announced(CONN_CONNECTED, CONN_CLOSED); }));
    ASSERT_TRUE(handler->currentServer());
    EXPECT_EQ(handler->currentServer()->port, peer.port());

    // A refused handshake changes nothing; an accepted one makes the connection ready.
    std::atomic<int> handshakeAnswers{0};
    // Declared after the counter, so the handler and its threads end before the counter does.
    ResetFirst resetFirst{handler};
    handler->components().Add(kComponentWantsMessages,
                              [&](std::uint32_t, platform::WParam type, platform::LParam) {
                                  if (type == MSG_HANDSHAKE)
                                      ++handshakeAnswers;
                              });
    peer.sendMessage(0, makeMessage(MSG_HANDSHAKE, 1, QByteArray(1, '\0')));
    // Waiting until the refusal has been handled is what gives the next check its meaning; without
    // it, the unchanged state might just be an unread answer.
    ASSERT_TRUE(testsupport::waitFor([&] { return handshakeAnswers.load() == 1; }));
    EXPECT_EQ(handler->state(), CONN_CONNECTED);

    peer.sendMessage(0, makeMessage(MSG_HANDSHAKE, 1, QByteArray(1, '\1')));
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->state() == CONN_READY; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return announced(CONN_READY, CONN_CONNECTED); }));
    ASSERT_TRUE(testsupport::waitFor([&] { return updateThread.count(platform::WM_TIMER) == 1; }));
    // The update thread is triggered by a timer message that carries the id set in start.
    EXPECT_EQ(updateThread.received()[0].wParam, kUpdateTimerId);
}

TEST_F(SocketHandlerTest, ReconnectsWhenThePeerCloses)
{
    startReady();
    peer.close(0);
    // The second connection comes from the reconnect tick, here 50 ms. Both conditions are needed,
    // because the state is still ready for a moment after the peer closes.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return peer.connectionCount() == 2 && handler->state() == CONN_READY; }));
    // Code 0 marks an orderly close by the other side, as opposed to a socket error.
    EXPECT_TRUE(logText().contains(QStringLiteral("断开与127.0.0.1:%1的连接,代码:0").arg(peer.port())));
    EXPECT_TRUE(announced(CONN_CLOSED, CONN_READY));
    EXPECT_EQ(peer.countOfType(1, MSG_HANDSHAKE), 1u);
    // The first ready of the process alone starts the update check.
    QCoreApplication::processEvents();
    // Two connections have become ready by now, but the count must still be one.
    EXPECT_EQ(updateThread.count(platform::WM_TIMER), 1u);
}

// Time is counted in whole seconds of the manual clock. From 6 idle seconds on, the watchdog sends
// keep-alives; at 6 + 4 = 10 it drops the connection. The test steps to 6, resets the idle time
// with an answer, then checks 9 and 10.
TEST_F(SocketHandlerTest, WatchdogSendsKeepAlivesThenDropsTheSilentServer)
{
    startReady();
    ASSERT_EQ(handler->keepAliveIdle(), 6);
    const std::int64_t connectedAt = handler->lastActivity();
    EXPECT_EQ(connectedAt, clock.now());

    clock.advanceMs(6000);
    // Two or more, because an unanswered keep-alive is repeated while the idle time stays at or
    // above the limit.
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.countOfType(0, MSG_KEEPALIVE) >= 2; }));
    const QByteArray keepAlive = peer.messagesOfType(0, MSG_KEEPALIVE)[0];
    // A keep-alive is 7 bytes: the header and one zero byte.
    EXPECT_EQ(keepAlive, makeMessage(MSG_KEEPALIVE, 1, QByteArray(1, '\0')));

    // The answer is a sign of life.
    peer.sendMessage(0, makeMessage(MSG_KEEPALIVE, 1));
    // The idle time is back at zero from here, so the steps below count from this moment.
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->lastActivity() == clock.now(); }));

    // Nine seconds of silence: still keep-alives on the same connection.
    clock.advanceMs(9000);
    const std::size_t sent = peer.countOfType(0, MSG_KEEPALIVE);
    // Waiting for two further keep-alives shows that the watchdog has run since the clock moved,
    // and still left the connection open.
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.countOfType(0, MSG_KEEPALIVE) > sent + 1; }));
    EXPECT_FALSE(peer.connection(0).closed);
    EXPECT_EQ(handler->state(), CONN_READY);

    // Timeout + 4 seconds: closed quietly, and a new connect follows.
    clock.advanceMs(1000);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return peer.connection(0).closed && peer.connectionCount() == 2; }));
    // The new connection must survive the watchdog, so its idle time has to start afresh instead
    // of carrying over the ten seconds.
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->state() == CONN_READY; }));
    // A quiet close writes no disconnect line, unlike a close by the peer.
    EXPECT_FALSE(logText().contains(QStringLiteral("断开与")));
}

// The flags byte decides whether a message counts as activity: 1 moves lastActivity to the current
// time, 0 leaves it alone. The handler for the type runs in both cases.
TEST_F(SocketHandlerTest, MessageWithFlags0IsHandledWithoutSignOfLife)
{
    std::mutex lock;
    std::vector<QByteArray> handled;
    ResetFirst resetFirst{handler};
    startReady();
    // The payload is a view, so it is copied to outlive the call. Handlers do not run on the test
    // thread, hence the mutex.
    handler->handlers().Register(MSG_UPDATE_INFO, [&](QByteArrayView payload) {
        std::lock_guard g(lock);
        handled.push_back(payload.toByteArray());
    });
    const std::int64_t readyAt = handler->lastActivity();
    // Three seconds make a wrong update visible yet stay below the 6 that would bring keep-alives
    // into the traffic.
    clock.advanceMs(3000);

    peer.sendMessage(0, makeMessage(MSG_UPDATE_INFO, 0, "quiet"));
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::lock_guard g(lock);
        return handled.size() == 1;
    }));
    // A round trip through the socket thread: a UM_ALIVE posted before it would have been taken.
    EXPECT_FALSE(handler->timerRunning(kTimerReconnect));
    EXPECT_EQ(handler->lastActivity(), readyAt);

    peer.sendMessage(0, makeMessage(MSG_UPDATE_INFO, 1, "alive"));
    // UM_ALIVE is posted before the handler runs: wait for both.
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::lock_guard g(lock);
        return handler->lastActivity() == readyAt + 3 && handled.size() == 2;
    }));
    // This guard is released before resetFirst ends the handler, so a worker waiting for the mutex
    // can still finish.
    std::lock_guard g(lock);
    // The order is certain although handling is concurrent, because the second message was sent
    // after the first had been handled.
    EXPECT_EQ(handled, (std::vector<QByteArray>{"quiet", "alive"}));
}

TEST_F(SocketHandlerTest, DisabledCommandsAreNeverSent)
{
    testsupport::TempDir appDir;
    // The list holds message types in hexadecimal, and a blank after the equals sign must not
    // matter.
    appDir.write(QStringLiteral("Config.ini"), "[Config]\nDisableCmd= 1e,16\n");
    // Kept in the fixture rather than in the test, so that the settings outlive the handler that
    // uses them.
    configured = std::make_unique<foundation::CAppSettings>(appDir.path());
    configured->Load();
    // Load brings in the disabled commands; the server list is then replaced by the peer.
    configured->WithServers([&](std::vector<ServerEntry>& list) { list = {{kLocal, peer.port(), 0}}; });
    peer.answerHandshakes(1);
    handler = std::make_unique<CSocketHandler>(*configured, clock, fast());
    handler->Start();
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->state() == CONN_READY; }));

    // The refusal happens inside the handler, so callers use the same request functions as ever.
    RequestAbnormalDay(*handler, 20260302); // 0x1E
    const WatchItem item{0, 600000};
    RequestQuotes(*handler, std::span(&item, 1)); // 0x16
    RequestTradingDate(*handler);                 // sent after them, arrives after them
    // The stream keeps its order: once this request has arrived, the two before it would have
    // arrived too. That makes the zero counts below proof and not luck.
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.countOfType(0, MSG_TRADING_DATE) == 1; }));
    EXPECT_EQ(peer.countOfType(0, MSG_ABNORMAL), 0u);
    EXPECT_EQ(peer.countOfType(0, MSG_QUOTES), 0u);
}

// A bad body costs its own frame and nothing else, because the frame length still tells where the
// next one starts. Good frames are mixed in before, between and after the bad ones to show this.
TEST_F(SocketHandlerTest, BadFramesAreDroppedAndTheStreamStaysInStep)
{
    std::mutex lock;
    std::vector<QByteArray> handled;
    ResetFirst resetFirst{handler};
    startReady();
    handler->handlers().Register(MSG_UPDATE_INFO, [&](QByteArrayView payload) {
        std::lock_guard g(lock);
        handled.push_back(payload.toByteArray());
    });
    auto message = [](const char* text) { return makeMessage(MSG_UPDATE_INFO, 0, text); };
    // Overwrites the length in the header without touching the data, to make a message that
    // contradicts its own size.
    auto lengthSaid = [](QByteArray m, std::uint32_t length) {
        qToLittleEndian<std::uint32_t>(length, m.data());
        return m;
    };
    // 9006 bytes with a correct length field: the frame is in order but the message is too big,
    // compressed or not.
    const QByteArray tooLong = makeMessage(MSG_UPDATE_INFO, 0, QByteArray(9000, 'z'));

    const QByteArray split = compressedFrame(message("split"));
    // Good are "one" and the uncompressed "raw". The wrong lengths are 5, less than a header; 15
    // for "plus one", which has 6 + 8 = 14 bytes; and 14 for "minus one", which has 15. After the
    // oversized and the meaningless frames comes half of "split", which leaves the reader in the
    // middle of a frame.
    QByteArray burst = compressedFrame(message("one")) + frameOf(message("raw")) +
                       compressedFrame(lengthSaid(message("five"), 5)) +
                       compressedFrame(lengthSaid(message("plus one"), 15)) +
                       compressedFrame(lengthSaid(message("minus one"), 14)) + compressedFrame(tooLong) +
                       frameOf(tooLong) + frameOf("junk") + split.first(split.size() / 2);
    peer.sendRaw(0, burst);
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::lock_guard g(lock);
        return handled.size() == 2;
    }));
    // Completes the split frame and adds another in the same write, so the reader must go on in
    // step after a frame that came in two parts.
    peer.sendRaw(0, split.mid(split.size() / 2) + compressedFrame(message("last")));
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::lock_guard g(lock);
        return std::find(handled.begin(), handled.end(), QByteArray("last")) != handled.end();
    }));
    EXPECT_EQ(peer.connectionCount(), 1u);
    EXPECT_EQ(handler->state(), CONN_READY);

    // After Stop no worker runs, so the list can be sorted and read without the mutex, and a bad
    // frame handled late could no longer be missed.
    ASSERT_TRUE(handler->Stop()); // the workers have finished every queued message
    // The workers may finish in any order, so the test compares contents, not order.
    std::sort(handled.begin(), handled.end());
    EXPECT_EQ(handled, (std::vector<QByteArray>{"last", "one", "raw", "split"}));
}

// Here the frame length itself cannot be believed, so there is no way to find the next frame and
// the connection must go.
TEST_F(SocketHandlerTest, ABodyLengthNoMessageCouldHaveClosesTheConnection)
{
    startReady();
    QByteArray header(4, '\0');
    // 2 << 20 is 2097152 bytes, of which 64 follow: the close must come from the number alone,
    // without waiting for the rest.
    qToLittleEndian<std::uint32_t>(2u << 20, header.data());
    peer.sendRaw(0, header + QByteArray(64, 'x'));
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.connection(0).closed; }));
    // The peer may see the close before the socket thread has written its log line.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return logText().contains(
            QStringLiteral("断开与127.0.0.1:%1的连接,代码:%2").arg(peer.port()).arg(EPROTO));
    }));
    // The code EPROTO counts as a socket error, so the reconnect tick brings a new connection.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return peer.connectionCount() == 2 && handler->state() == CONN_READY; }));
}

// Refreshes are held back and merged: the first answer opens a period and the later ones join it,
// so the list is told once.
TEST_F(SocketHandlerTest, BurstOfQuotesGivesOneRefreshOfTheStockList)
{
    startReady(); // the real 200 ms coalescing delay
    QByteArray burst;
    for (int i = 0; i < 20; ++i)
        burst += compressedFrame(makeMessage(MSG_QUOTES, 1, QByteArray(2 + 73, char(i))));
    peer.sendRaw(0, burst);
    auto refreshes = [&] {
        std::size_t n = 0;
        // The comparison adds 1 or 0; the exact values of wParam and lParam are part of what is
        // checked.
        for (const auto& r : stockList.received())
            n += r.message == UM_DATA_CHANGED && r.wParam == 1 && r.lParam == 0;
        return n;
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return refreshes() == 1; }));
    // A later answer opens a new period: its refresh is the second, so the burst made one.
    peer.sendMessage(0, makeMessage(MSG_QUOTES, 1, QByteArray(2, '\0')));
    // Waiting for a second refresh avoids a fixed sleep: an extra one from the burst would push
    // the total past two.
    ASSERT_TRUE(testsupport::waitFor([&] { return refreshes() == 2; }));
    // Counts messages of any kind, so a stray one to the stock list would show as well.
    EXPECT_EQ(stockList.count(), 2u);
}

// Covers the answers with and without a registered dialog, one too short to parse, and the logout
// event. The component callback acts as a progress mark: it runs for the type even when the dialog
// gets nothing.
TEST_F(SocketHandlerTest, LoginAndLogoutAnswersReachTheLoginDialog)
{
    QByteArray received;
    RecordingTarget dialog(
        [&](std::uint32_t message, platform::WParam, platform::LParam, platform::Payload& payload) {
            if (message == UM_LOGIN_ANSWER) {
                if (QByteArray* bytes = platform::payloadAs<QByteArray>(payload))
                    received = *bytes;
            }
            return platform::LResult(0);
        });
    startReady();
    // Removes the fixture's dialog, so the first two answers find no receiver.
    handler->targets().set(ProtocolTargets::LoginDialog, 0);
    std::atomic<int> loginAnswers{0}, logoutAnswers{0};
    std::atomic<bool> sentBeforeBroadcast{false};
    // Declared after the dialog and the counters, which the handler's threads use.
    ResetFirst resetFirst{handler};
    handler->components().Add(kComponentWantsMessages,
                              [&](std::uint32_t, platform::WParam type, platform::LParam) {
                                  if (type == MSG_LOGOUT)
                                      ++logoutAnswers;
                                  if (type != MSG_LOGIN)
                                      return;
                                  // The dialog has taken the answer before the handler returned: it was sent,
                                  // not posted.
                                  // Recorded before the count moves, which the test thread waits on.
                                  if (loginAnswers.load() == 1)
                                      sentBeforeBroadcast = dialog.count(UM_LOGIN_ANSWER) == 1;
                                  ++loginAnswers;
                              });

    // Uses the login answer's layout: result at 0, user id at 51, error text at 59. The 80 bytes
    // are longer than the fixed 59.
    QByteArray answer(80, '\0');
    answer[0] = 1;
    std::memcpy(answer.data() + 51, "4711", 4);
    std::memcpy(answer.data() + 59, "ok", 2);

    // No login dialog yet: dropped.
    peer.sendMessage(0, makeMessage(MSG_LOGOUT, 1));
    peer.sendMessage(0, makeMessage(MSG_LOGIN, 1, answer));
    // Two messages may be handled at the same time, so both counts are awaited in one condition.
    ASSERT_TRUE(testsupport::waitFor([&] { return loginAnswers.load() == 1 && logoutAnswers.load() == 1; }));
    // Without a dialog, the logout answer does not set the event, so a later wait cannot be
    // satisfied by an old answer.
    EXPECT_FALSE(handler->logoutAnswered().isSet());
    EXPECT_EQ(dialog.count(), 0u);

    handler->targets().set(ProtocolTargets::LoginDialog, dialog.handle());
    peer.sendMessage(0, makeMessage(MSG_LOGIN, 1, answer));
    ASSERT_TRUE(testsupport::waitFor([&] { return loginAnswers.load() == 2; }));
    EXPECT_TRUE(sentBeforeBroadcast.load());
    EXPECT_EQ(dialog.count(UM_LOGIN_ANSWER), 1u);
    // The dialog gets the payload unchanged, without the message header.
    EXPECT_EQ(received, answer);

    peer.sendMessage(0, makeMessage(MSG_LOGIN, 1, answer.first(40))); // too short for its fields
    ASSERT_TRUE(testsupport::waitFor([&] { return loginAnswers.load() == 3; }));
    // 40 bytes cannot hold the fixed fields. The broadcast still happened, as the count of 3
    // shows, but the dialog received nothing new.
    EXPECT_EQ(dialog.count(UM_LOGIN_ANSWER), 1u);

    peer.sendMessage(0, makeMessage(MSG_LOGOUT, 1));
    // Blocks the test thread without running its event loop; the event is set from the handler's
    // side.
    EXPECT_TRUE(handler->logoutAnswered().Wait(std::chrono::seconds(10)));
}

TEST_F(SocketHandlerTest, ServerThatNeverAnswersIsCountedAfterTheConnectWait)
{
    prototest::SilentServer silent;
    // The silent server stands first and both counts are equal, so it is tried first. After its
    // failure the peer has the lower count and is chosen next.
    useServers({{kLocal, silent.port(), 0}, {kLocal, peer.port(), 0}});
    ConnectionTimings timings = fast();
    // The connect can neither succeed nor be refused, so the end of this wait is the one thing
    // that moves the handler on.
    timings.connectWaitMs = 300;
    start(timings);
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.connectionCount() == 1; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->state() == CONN_CONNECTED; }));
    EXPECT_EQ(settings.servers(),
              (std::vector<ServerEntry>{{kLocal, silent.port(), 1}, {kLocal, peer.port(), 0}}));
    const QString text = logText();
    const auto first = text.indexOf(QStringLiteral("开始连接127.0.0.1:%1...").arg(silent.port()));
    const auto second = text.indexOf(QStringLiteral("开始连接127.0.0.1:%1...").arg(peer.port()));
    // indexOf gives -1 for a missing line, so this check must hold before the comparison of the
    // two positions means anything.
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
}

// Each refused connect raises the count of its server. Once both have reached the limit, Choose
// finds no candidate and the handler gives up instead of trying on.
TEST_F(SocketHandlerTest, WhenEveryServerFailedThreeTimesNoServerIsLeft)
{
    const quint16 a = prototest::refusedPort();
    const quint16 b = prototest::refusedPort();
    useServers({{kLocal, a, 0}, {kLocal, b, 0}});
    ConnectionTimings timings = fast();
    timings.connectWaitMs = 100;
    timings.connectWaitStepMs = 50;
    timings.connectWaitMaxMs = 300;
    start(timings);
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->state() == CONN_NO_SERVER; }));
    for (const ServerEntry& e : settings.servers())
        EXPECT_GE(e.failures, kMaxServerFailures) << e.port;
    // One choice without a candidate has lengthened the wait by one step, 100 + 50. A higher value
    // would mean that it kept choosing.
    EXPECT_EQ(handler->connectWaitMs(), 150);
    EXPECT_TRUE(
        logText().contains(QStringLiteral("连接到127.0.0.1:%1失败,代码:%2").arg(a).arg(ECONNREFUSED)));
    // None of the three timers may be left running, or the handler would leave this state on its
    // own.
    EXPECT_FALSE(handler->timerRunning(kTimerReconnect));
    EXPECT_FALSE(handler->timerRunning(kTimerConnectWait));
    EXPECT_FALSE(handler->timerRunning(kTimerWatchdog));
    // The announcement is posted separately from the state change, so it may arrive a little
    // later.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return !announcements().empty() && announcements().back().first == CONN_NO_SERVER; }));
}

TEST_F(SocketHandlerTest, OnlyACloseWithASocketErrorStartsTheReconnectTick)
{
    ConnectionTimings timings = fast();
    timings.connectWaitMs = 60000; // only the reconnect tick could bring a new connect
    usePeer();
    peer.answerHandshakes(1);
    start(timings);
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->state() == CONN_READY; }));

    // Close takes a reason: kQuietClose writes no log line and starts no reconnect, while a socket
    // error such as ECONNRESET does both.
    handler->Close(kQuietClose);
    EXPECT_FALSE(handler->timerRunning(kTimerReconnect)); // runs after the close on the socket thread
    EXPECT_EQ(handler->state(), CONN_CLOSED);
    EXPECT_FALSE(handler->connected());
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.connection(0).closed; }));

    // After a quiet close an explicit call is needed to get a connection back.
    handler->Reconnect();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return peer.connectionCount() == 2 && handler->state() == CONN_READY; }));
    handler->Close(ECONNRESET);
    EXPECT_TRUE(handler->timerRunning(kTimerReconnect));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return peer.connectionCount() == 3 && handler->state() == CONN_READY; }));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("断开与127.0.0.1:%1的连接,代码:%2").arg(peer.port()).arg(ECONNRESET)));
    // Two closes by now but one line: the quiet one left no trace in the log.
    EXPECT_EQ(logText().count(QStringLiteral("断开与")), 1);
}

TEST_F(SocketHandlerTest, TheMainWindowHearsStatesWithTheirReasonSignsOfLifeAndKeyLogins)
{
    ConnectionTimings timings = fast();
    timings.connectWaitMs = 60000;
    timings.reconnectTickMs = 60000; // armed, never expiring: the test reads connectPending at ease
    timings.aliveNoticeMs = 0;
    usePeer();
    peer.answerHandshakes(1);
    start(timings);
    // Looks through everything received so far, not just the latest message, so a state that has
    // already passed still counts. For the main window lParam holds the reason: 0 when nothing
    // went wrong, otherwise the value given to Close.
    const auto heard = [&](int state, platform::LParam detail) {
        return testsupport::waitFor([&] {
            for (const auto& r : mainWindow.received()) {
                if (r.message == UM_CONN_STATE && int(r.wParam) == state && r.lParam == detail)
                    return true;
            }
            return false;
        });
    };
    ASSERT_TRUE(heard(CONN_CONNECTED, 0));
    ASSERT_TRUE(heard(CONN_READY, 0));
    EXPECT_FALSE(handler->connectPending());
    // The handshake answer was a sign of life.
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& r : mainWindow.received()) {
            if (r.message == UM_DATA_CHANGED && r.wParam == kDataChangedAlive)
                return true;
        }
        return false;
    }));

    // A result byte and an 8-byte user id padded with zeros; the length is explicit because the
    // literal contains zero bytes.
    const QByteArray keyAnswer = QByteArray(1, '\1') + QByteArray("1001\0\0\0\0", 8);
    peer.sendMessage(0, makeMessage(MSG_KEY_LOGIN, 1, keyAnswer));
    ASSERT_TRUE(testsupport::waitFor([&] { return !loginResults.empty(); }));
    // The main window gets the payload whole, as the answer carried it.
    EXPECT_EQ(loginResults, std::vector<QByteArray>{keyAnswer});

    handler->Close(ECONNRESET);
    // Asked before connectPending so that the close has been carried out on the socket thread by
    // then.
    ASSERT_TRUE(handler->timerRunning(kTimerReconnect));
    EXPECT_TRUE(handler->connectPending()); // the reconnect tick will connect
    ASSERT_TRUE(heard(CONN_CLOSED, ECONNRESET));

    // The tick is 60 seconds away, so the new connection has to be requested; being ready again
    // must clear the pending mark.
    handler->Reconnect();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return peer.connectionCount() == 2 && handler->state() == CONN_READY; }));
    EXPECT_FALSE(handler->connectPending());
    handler->Close(kQuietClose);
    EXPECT_FALSE(handler->timerRunning(kTimerReconnect));
    EXPECT_FALSE(handler->connectPending()); // nothing will connect on its own
    ASSERT_TRUE(heard(CONN_CLOSED, kQuietClose));
}

TEST_F(SocketHandlerTest, StopClosesTheConnection)
{
    startReady();
    // True means that the shutdown completed; the handler object itself still exists and must
    // tolerate further calls.
    EXPECT_TRUE(handler->Stop());
    EXPECT_FALSE(handler->connected());
    // The window that received the socket notifications is gone, so there is no handle left to
    // post to.
    EXPECT_EQ(handler->notifyWindow(), 0u);
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.connection(0).closed; }));
    // Nothing is sent any more.
    RequestTradingDate(*handler);
    // Neither a request nor a reconnect may open a connection after Stop.
    handler->Reconnect();
    EXPECT_EQ(peer.connectionCount(), 1u);
}

} // namespace
