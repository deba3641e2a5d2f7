/*
 * Runs the life of one server connection as a state machine on the socket thread. Other threads
 * only post messages to the notification window or read atomics and the locked server address; the
 * socket and timers are touched by the window alone. UM_CONNECT or a timer leads to onConnect,
 * which picks a server; the socket's signals then lead to onConnectResult, onBytesReceived or
 * closeSocket. State changes pass through onConnState, which adjusts the timers and tells the
 * login dialog and the main window. Received bytes go through the frame receiver to the
 * dispatcher, and outgoing messages are framed on the caller's thread.
 */
#include "protocol/SocketHandler.h"

#include "foundation/RuntimeLog.h"
#include "protocol/Framing.h"
#include "protocol/Requests.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>

namespace protocol {

namespace {

// Close, asked for by another thread; wParam is the reason.
constexpr std::uint32_t UM_CLOSE_SOCKET = 0x0400 + 1;
// Asks whether the timer wParam runs; answers 1 or 0.
constexpr std::uint32_t UM_QUERY_TIMER = 0x0400 + 2;

// The error code a socket notification carries, as the system names it. A close by the peer is
// the orderly end of the stream: code 0.
int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return 0;
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return ECONNRESET;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return EMFILE;
    // Errors not listed must still give a code other than 0, which stands for an orderly end.
    default:
        return EIO;
    }
}

} // namespace

// The notification window: lives on the socket thread with the socket, the receive accumulator
// and the timers 100 to 102. Its construction is the thread's initialisation, its destruction
// the thread's exit.
class CSocketHandler::CNotifyWnd final : public platform::MessageTarget, private MessageSink
{
public:
    explicit CNotifyWnd(CSocketHandler& owner);
    ~CNotifyWnd() override;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override;

private:
    // The receiver was given this window as its sink, so its messages pass from here to the
    // dispatcher's queue.
    void QueueMessage(QByteArray message) override { m_owner.m_dispatcher.QueueMessage(std::move(message)); }

    void onConnect();
    void onConnectResult(int error);
    void onBytesReceived();
    void onSocketError(QTcpSocket* socket, QAbstractSocket::SocketError error);
    void closeSocket(int reason);
    void onConnState(int state, platform::LParam detail);
    void onTimer(std::uint32_t id);
    void killTimers();
    void publishConnectPending();
    void logWithServer(const char* format, std::optional<int> code = std::nullopt);

    CSocketHandler& m_owner;
    // Lives as long as the window, so a grown connect wait lasts until the thread ends; a new
    // start begins with the configured wait.
    CServerChooser m_chooser;
    FrameReceiver m_receiver;
    QTcpSocket* m_socket = nullptr; // a child of this window
    // Set by a successful onConnectResult and cleared by closeSocket; onSocketError uses it to
    // tell a failed connect from a lost connection.
    bool m_socketConnected = false;
    std::int64_t m_aliveNoticeMs = 0; // when the main window was last told of a sign of life
    char m_readBuffer[kReadChunkSize];
};

CSocketHandler::CNotifyWnd::CNotifyWnd(CSocketHandler& owner)
    : m_owner(owner), m_chooser(owner.m_timings.connectWaitMs, owner.m_timings.connectWaitStepMs,
                                owner.m_timings.connectWaitMaxMs, owner.m_clock.nowMs(), owner.m_pick),
      m_receiver(*this)
{
    m_owner.m_connectWaitMs.store(m_chooser.connectWaitMs());
    // Before the first connect: the handshake is sent through it.
    m_owner.m_notifyWindow.store(handle());
    // The dispatcher gets its target before its workers start, so no early sign of life lacks a
    // receiver.
    m_owner.m_dispatcher.setAliveTarget(handle());
    m_owner.m_dispatcher.Start();
    // Posted rather than called, so the window is fully built before the first connect begins.
    post(UM_CONNECT);
}

CSocketHandler::CNotifyWnd::~CNotifyWnd()
{
    // Quiet, so that no reconnect timer is started for a window that is going away.
    closeSocket(kQuietClose);
    m_owner.m_dispatcher.setAliveTarget(0);
    m_owner.m_dispatcher.Stop();
}

platform::LResult CSocketHandler::CNotifyWnd::onMessage(std::uint32_t message, platform::WParam wParam,
                                                        platform::LParam lParam, platform::Payload& payload)
{
    switch (message) {
    case UM_CONNECT:
        onConnect();
        break;
    case UM_SEND_FRAME:
        // Tested again here because the connection may have closed after SendMessageToServer
        // queued the frame.
        if (m_socket && m_socketConnected) {
            if (const QByteArray* frame = platform::payloadAs<QByteArray>(payload))
                m_socket->write(*frame);
        }
        break;
    case UM_ALIVE: {
        m_owner.m_dispatcher.aliveTaken();
        const std::int64_t nowMs = m_owner.m_clock.nowMs();
        // Stored in seconds, the unit the watchdog compares: 12345 ms becomes 12. With a notice
        // interval of 250 ms and a notice at 1000, a sign of life at 1200 sends none and one at
        // 1250 does. The notice time moves only when the post succeeds, so a failed one is tried
        // again at the next sign of life.
        m_owner.m_lastActivity.store(nowMs / 1000);
        // The main window's handshake watch counts from the last sign of life.
        if (nowMs - m_aliveNoticeMs >= m_owner.m_timings.aliveNoticeMs &&
            m_owner.m_targets.post(ProtocolTargets::MainWindow, UM_DATA_CHANGED, kDataChangedAlive))
            m_aliveNoticeMs = nowMs;
        break;
    }
    case UM_CONN_STATE:
        onConnState(int(wParam), lParam);
        break;
    case UM_CLOSE_SOCKET:
        closeSocket(int(wParam));
        break;
    case UM_QUERY_TIMER:
        return hasTimer(std::uint32_t(wParam)) ? 1 : 0;
    case platform::WM_TIMER:
        onTimer(std::uint32_t(wParam));
        break;
    default:
        break;
    }
    return 0;
}

// Formats take the host as %1 and the port as %2; a format with %3 needs a code. Nothing is logged
// before a first server was chosen.
void CSocketHandler::CNotifyWnd::logWithServer(const char* format, std::optional<int> code)
{
    const std::optional<ServerAddress> server = m_owner.currentServer();
    if (!server)
        return;
    QString text = QString::fromUtf8(format).arg(server->host).arg(server->port);
    if (code)
        text = text.arg(*code);
    foundation::Log(text);
}

void CSocketHandler::CNotifyWnd::onConnect()
{
    foundation::CAppSettings& settings = m_owner.m_settings;
    const bool empty =
        settings.WithServers([](const std::vector<foundation::ServerEntry>& s) { return s.empty(); });
    // After CONN_NO_SERVER the list is loaded again even if it has entries, because those may all
    // have reached the failure limit.
    if (empty || m_owner.m_state.load() == CONN_NO_SERVER) {
        settings.LoadServers();
        if (settings.WithServers([](const std::vector<foundation::ServerEntry>& s) { return s.empty(); })) {
            onConnState(CONN_NO_SERVER, 0);
            return;
        }
    }

    // Besides dropping the old socket, this moves the state to CONN_CLOSED. The state test at the
    // end of this method therefore no longer sees a CONN_NO_SERVER left from an earlier try.
    closeSocket(kQuietClose);

    const std::optional<foundation::ServerEntry> server = m_chooser.Choose(settings);
    // Choose may just have lengthened the wait, so the published value is refreshed even when it
    // found no server.
    m_owner.m_connectWaitMs.store(m_chooser.connectWaitMs());
    if (!server) {
        onConnState(CONN_NO_SERVER, 0);
    } else {
        m_owner.setCurrentServer(*server);
        logWithServer("开始连接%1:%2...");
        auto* socket = new QTcpSocket(this);
        socket->setProxy(QNetworkProxy::NoProxy); // the quote server is always reached directly
        // Set before connectToHost, because the signal handlers below act only for the socket held
        // here; a signal from a replaced socket is ignored.
        m_socket = socket;
        m_socketConnected = false;
        QObject::connect(socket, &QTcpSocket::connected, this, [this, socket] {
            if (socket == m_socket)
                onConnectResult(0);
        });
        QObject::connect(
            socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) { onSocketError(socket, error); });
        // Covers an end of the connection that onSocketError has not already handled by clearing
        // m_socket. Reason 0 is not quiet, so a reconnect follows.
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_socket && m_socketConnected)
                closeSocket(0);
        });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket == m_socket)
                onBytesReceived();
        });
        socket->connectToHost(server->host, quint16(server->port));
    }

    // Bounds the attempt: if it neither connects nor is replaced in time, onTimer counts a failure
    // and chooses again. With no server there is nothing to wait for.
    if (m_owner.m_state.load() != CONN_NO_SERVER)
        setTimer(kTimerConnectWait, m_chooser.connectWaitMs());
    publishConnectPending();
}

void CSocketHandler::CNotifyWnd::onSocketError(QTcpSocket* socket, QAbstractSocket::SocketError error)
{
    if (socket != m_socket)
        return;
    const int code = socketErrorCode(error);
    // onConnectResult reads 0 as success, so the 0 of an orderly close must be replaced on this
    // path.
    if (!m_socketConnected) {
        // A connect that failed with an orderly close still failed.
        onConnectResult(code == 0 ? ECONNRESET : code);
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError)
        onBytesReceived(); // what arrived before the end of the stream still counts
    // onBytesReceived may have closed the socket itself, for example with EPROTO; a second close
    // would report another reason.
    if (socket == m_socket)
        closeSocket(code);
}

// Takes 0 for success. A failure is counted against the server and closed quietly, which leaves
// the timers alone, so the connect wait started by onConnect still leads to the next try.
void CSocketHandler::CNotifyWnd::onConnectResult(int error)
{
    if (error != 0) {
        logWithServer("连接到%1:%2失败,代码:%3", error);
        m_owner.m_connected.store(false);
        if (const std::optional<ServerAddress> server = m_owner.currentServer())
            CServerChooser::AddFailure(m_owner.m_settings, server->host, server->port);
        closeSocket(kQuietClose);
        return;
    }
    logWithServer("连接到%1:%2成功");
    // This flag and m_connected must both be true before CONN_CONNECTED is handled: that state
    // sends the handshake, which SendMessageToServer and UM_SEND_FRAME would otherwise drop.
    m_socketConnected = true;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_receiver.Reset();
    m_owner.m_connected.store(true);
    onConnState(CONN_CONNECTED, 0);
}

void CSocketHandler::CNotifyWnd::onBytesReceived()
{
    // Reads until nothing is left, since readyRead announces new bytes and is not repeated for a
    // remainder. A message may span several chunks; the receiver keeps the partial frame between
    // calls.
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 n = m_socket->read(m_readBuffer, qint64(sizeof m_readBuffer));
        if (n <= 0) {
            closeSocket(kQuietClose);
            return;
        }
        if (!m_receiver.OnBytes(m_readBuffer, std::size_t(n))) {
            // A frame no message could fill: the stream is out of step for good.
            closeSocket(EPROTO);
            return;
        }
    }
}

// Works without a socket too: the state still becomes CONN_CLOSED and both windows are told. The
// reason decides what follows, since any value but kQuietClose is logged and starts the reconnect
// timer.
void CSocketHandler::CNotifyWnd::closeSocket(int reason)
{
    if (QTcpSocket* socket = m_socket) {
        // The member is cleared and the signals are cut before abort, which can emit disconnected
        // itself and would lead back into this method.
        m_socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        // abort discards unsent data, so frames already written get a last chance to leave.
        if (m_socketConnected)
            socket->flush();
        socket->abort();
        // Deletion is deferred because this method can run inside a signal of the same socket.
        socket->deleteLater();
    }
    m_socketConnected = false;
    // Bytes of an unfinished frame must not be joined to the start of the next connection's
    // stream.
    m_receiver.Reset();
    if (reason != kQuietClose)
        logWithServer("断开与%1:%2的连接,代码:%3", reason);
    m_owner.m_connected.store(false);
    onConnState(CONN_CLOSED, reason);
}

void CSocketHandler::CNotifyWnd::killTimers()
{
    killTimer(kTimerReconnect);
    killTimer(kTimerConnectWait);
    killTimer(kTimerWatchdog);
}

void CSocketHandler::CNotifyWnd::publishConnectPending()
{
    // Lets other threads read connectPending without asking the socket thread; it has to be called
    // after each change to either timer.
    m_owner.m_connectPending.store(hasTimer(kTimerReconnect) || hasTimer(kTimerConnectWait));
}

void CSocketHandler::CNotifyWnd::onConnState(int state, platform::LParam detail)
{
    // The exchange publishes the new state and yields the old one, which the login dialog receives
    // below.
    const int previous = m_owner.m_state.exchange(state);
    switch (state) {
    case CONN_CLOSED:
        // A close by the peer has reason 0 and so starts the reconnect tick; a quiet close leaves
        // running timers as they are.
        if (detail != kQuietClose) {
            killTimers();
            setTimer(kTimerReconnect, m_owner.m_timings.reconnectTickMs);
        }
        break;
    case CONN_NO_SERVER:
        // With no timer left, the next try needs another UM_CONNECT or a close with a reason.
        killTimers();
        break;
    case CONN_CONNECTED:
        killTimers();
        // Renewed before the watchdog starts; otherwise its first tick would measure the idle time
        // from the previous connection and could close this one at once.
        m_owner.m_lastActivity.store(m_owner.m_clock.now());
        SendHandshake(m_owner, m_owner.m_clock);
        setTimer(kTimerWatchdog, m_owner.m_timings.watchdogMs);
        break;
    case CONN_READY:
        // The flag belongs to the owner, so the check is posted once even across reconnects and
        // restarts of the thread. It is set only after a successful post, so a later CONN_READY
        // can try again.
        if (!m_owner.m_updateCheckPosted &&
            m_owner.m_targets.post(ProtocolTargets::UpdateThread, platform::WM_TIMER,
                                   m_owner.m_targets.updateCheckTimerId()))
            m_owner.m_updateCheckPosted = true;
        break;
    default:
        break;
    }
    publishConnectPending();
    // The login dialog first: it sends the login of a ready connection, and the main window's
    // re-login goes out only when none did. The main window needs the close reason, not the
    // previous state: a close the client asked for is no cause for its reconnect attempt.
    m_owner.m_targets.post(ProtocolTargets::LoginDialog, UM_CONN_STATE, platform::WParam(state), previous);
    m_owner.m_targets.post(ProtocolTargets::MainWindow, UM_CONN_STATE, platform::WParam(state), detail);
}

void CSocketHandler::CNotifyWnd::onTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerReconnect:
        onConnect();
        break;
    case kTimerConnectWait:
        // The attempt outlasted its wait, so its server is charged before onConnect chooses; the
        // next choice can then fall on another entry.
        if (const std::optional<ServerAddress> server = m_owner.currentServer())
            CServerChooser::AddFailure(m_owner.m_settings, server->host, server->port);
        onConnect();
        break;
    case kTimerWatchdog: {
        const int state = m_owner.m_state.load();
        if (state != CONN_CONNECTED && state != CONN_READY)
            break;
        const std::int64_t idle = m_owner.m_clock.now() - m_owner.m_lastActivity.load();
        // With a timeout of 10 s, ticks at 10 to 13 s of idle time each send a keep-alive, and at
        // 14 s the connection is given up. An answer in between renews m_lastActivity through
        // UM_ALIVE.
        if (idle >= m_owner.deadIdle()) {
            // A quiet close sets no timer, so the reconnect tick is started by hand once the old
            // timers are gone.
            killTimers();
            closeSocket(kQuietClose);
            setTimer(kTimerReconnect, m_owner.m_timings.reconnectTickMs);
        } else if (idle >= m_owner.keepAliveIdle()) {
            SendKeepAlive(m_owner);
        }
        break;
    }
    default:
        break;
    }
    publishConnectPending();
}

CSocketHandler::CSocketHandler(foundation::CAppSettings& settings, const platform::Clock& clock,
                               ConnectionTimings timings, CServerChooser::Pick pick)
    : m_settings(settings), m_clock(clock), m_timings(timings), m_pick(std::move(pick)),
      m_keepAliveIdle(settings.timeout()), m_disabledCommands(settings.disabledCommands()),
      m_dispatcher(m_targets, m_handlers, m_components, timings.dispatch),
      m_connectWaitMs(timings.connectWaitMs)
{
    // The handlers keep pointers to the two members, not to this temporary context. The window
    // handle is loaded at each call, so an announcement reaches the window of the current thread
    // after a restart.
    RegisterSessionHandlers(m_handlers, SessionContext{m_targets, m_logoutAnswered, [this](int state) {
                                                           platform::MessageTarget::sendTo(
                                                               m_notifyWindow.load(), UM_CONN_STATE,
                                                               platform::WParam(state), 0);
                                                       }});
}

CSocketHandler::~CSocketHandler()
{
    Stop();
}

void CSocketHandler::Start()
{
    // Also true after a Stop that timed out, since the thread object is then kept; Start does
    // nothing until a later Stop succeeds.
    if (m_thread)
        return;
    m_thread = std::make_unique<platform::MessageThread>(
        [this] { return std::make_unique<CNotifyWnd>(*this); }, QStringLiteral("socket"));
    m_thread->startAndWait();
}

bool CSocketHandler::Stop()
{
    if (!m_thread)
        return true;
    // Cleared first, so callers no longer address a window that is being torn down.
    m_notifyWindow.store(0);
    const bool ended = m_thread->stop(m_timings.threadStopMs);
    m_connected.store(false);
    // A thread that has not ended keeps its object, so that Stop can be called again.
    if (ended)
        m_thread.reset();
    return ended;
}

void CSocketHandler::Reconnect()
{
    platform::MessageTarget::postTo(m_notifyWindow.load(), UM_CONNECT);
}

void CSocketHandler::Close(int reason)
{
    platform::MessageTarget::postTo(m_notifyWindow.load(), UM_CLOSE_SOCKET, platform::WParam(reason));
}

void CSocketHandler::SendMessageToServer(const QByteArray& message)
{
    // The length test also guards the read of byte 4 below.
    if (!m_connected.load() || std::size_t(message.size()) < kHeaderSize)
        return;
    // The cast keeps high type values positive: a byte 0xC8 compares as 200, not as -56.
    const int type = std::uint8_t(message[4]);
    if (std::find(m_disabledCommands.begin(), m_disabledCommands.end(), type) != m_disabledCommands.end())
        return;
    // Encoding happens on the calling thread, which leaves the socket thread only the write.
    platform::MessageTarget::postTo(m_notifyWindow.load(), UM_SEND_FRAME, 0, 0,
                                    platform::makePayload(EncodeFrame(message)));
}

bool CSocketHandler::timerRunning(std::uint32_t id) const
{
    // Only the socket thread may look at its timers, so the question is sent there.
    return platform::MessageTarget::sendTo(m_notifyWindow.load(), UM_QUERY_TIMER, id) == 1;
}

std::optional<ServerAddress> CSocketHandler::currentServer() const
{
    // Returns a copy, so the caller can use it while the socket thread moves on to another server.
    std::lock_guard lock(m_serverLock);
    return m_currentServer;
}

void CSocketHandler::setCurrentServer(const foundation::ServerEntry& entry)
{
    std::lock_guard lock(m_serverLock);
    m_currentServer = ServerAddress{entry.host, entry.port};
}

} // namespace protocol
