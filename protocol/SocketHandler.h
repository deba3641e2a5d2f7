#pragma once
// CSocketHandler: the client's one connection to a quote server. It owns the socket thread (with
// the socket and the notification window that takes the connection's messages and timers), the
// message dispatcher with its workers, the handler table, the targets it posts to and the
// component listeners. Created once at start-up; Start/Stop from the creating thread; the
// published state, SendMessageToServer and Reconnect/Close from any thread.

#include "foundation/AppSettings.h"
#include "platform/Clock.h"
#include "platform/MessageThread.h"
#include "protocol/ComponentEvents.h"
#include "protocol/Dispatcher.h"
#include "protocol/HandlerTable.h"
#include "protocol/MessageSender.h"
#include "protocol/MessageTypes.h"
#include "protocol/ServerChoice.h"
#include "protocol/SessionHandlers.h"
#include "protocol/Targets.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace protocol {

// Timer ids of the notification window.
constexpr std::uint32_t kTimerReconnect = 100;
constexpr std::uint32_t kTimerConnectWait = 101;
constexpr std::uint32_t kTimerWatchdog = 102;
// The close reason of a close the client asked for: no log line, no reconnect tick.
constexpr int kQuietClose = 100;

struct ConnectionTimings
{
    int reconnectTickMs = 3000;   // timer 100
    int connectWaitMs = 15000;    // timer 101, at first
    int connectWaitStepMs = 5000; // its growth while no server is left
    int connectWaitMaxMs = 30000; // and its bound
    int watchdogMs = 1000;        // timer 102
    int threadStopMs = 3000;      // Stop's wait for the socket thread
    int aliveNoticeMs = 250;      // at most one sign-of-life notice to the main window this often
    DispatchTimings dispatch;
};

struct ServerAddress
{
    QString host;
    int port = 0;
};

class CSocketHandler final : public MessageSender
{
public:
    // The keep-alive idle is settings.timeout() seconds as read now, the dead idle 4 s more; the
    // disabled commands are taken now too. pick chooses among equal servers (tests); empty for
    // a random choice.
    explicit CSocketHandler(foundation::CAppSettings& settings,
                            const platform::Clock& clock = platform::systemClock(),
                            ConnectionTimings timings = {}, CServerChooser::Pick pick = {});
    ~CSocketHandler() override; // Stop

    // Starts the socket thread, which starts the workers and connects on its own.
    void Start();
    // Ends the socket thread: closes quietly, stops the workers, waits up to threadStopMs.
    // True when the thread ended in time.
    bool Stop();
    // Connect now (UM_CONNECT), closing what is there.
    void Reconnect();
    // Closes the connection; a reason other than kQuietClose is a socket error, logged, and a
    // reconnect follows.
    void Close(int reason);

    // Compresses, frames and hands the message to the socket thread, which writes it. Dropped
    // while not connected, when shorter than a header or when its type is disabled.
    void SendMessageToServer(const QByteArray& message) override;

    int state() const { return m_state.load(); }
    bool connected() const { return m_connected.load(); }
    // A connect will follow on its own: the reconnect tick or the connect wait runs. A UM_CONNECT
    // now would only cut it short.
    bool connectPending() const { return m_connectPending.load(); }
    std::optional<ServerAddress> currentServer() const;
    // Seconds (of the clock) of the last sign of life or connect.
    std::int64_t lastActivity() const { return m_lastActivity.load(); }
    int connectWaitMs() const { return m_connectWaitMs.load(); }
    int keepAliveIdle() const { return m_keepAliveIdle; }
    int deadIdle() const { return m_keepAliveIdle + 4; }
    // Whether a timer of the notification window runs (diagnostics, tests); waits for the socket
    // thread.
    bool timerRunning(std::uint32_t id) const;
    // The notification window; 0 while the thread is not running.
    platform::TargetHandle notifyWindow() const { return m_notifyWindow.load(); }

    ProtocolTargets& targets() { return m_targets; }
    HandlerTable& handlers() { return m_handlers; }
    ComponentEvents& components() { return m_components; }
    SessionEvent& logoutAnswered() { return m_logoutAnswered; }
    CMessageDispatcher& dispatcher() { return m_dispatcher; }

private:
    class CNotifyWnd;
    friend class CNotifyWnd;

    void setCurrentServer(const foundation::ServerEntry& entry);

    foundation::CAppSettings& m_settings;
    const platform::Clock& m_clock;
    const ConnectionTimings m_timings;
    const CServerChooser::Pick m_pick;
    const int m_keepAliveIdle;
    const std::vector<int> m_disabledCommands;

    ProtocolTargets m_targets;
    HandlerTable m_handlers;
    ComponentEvents m_components;
    SessionEvent m_logoutAnswered;
    CMessageDispatcher m_dispatcher;

    std::atomic<int> m_state{0};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_connectPending{false};
    std::atomic<std::int64_t> m_lastActivity{0};
    std::atomic<int> m_connectWaitMs;
    std::atomic<platform::TargetHandle> m_notifyWindow{0};
    bool m_updateCheckPosted = false; // socket thread only

    mutable std::mutex m_serverLock;
    std::optional<ServerAddress> m_currentServer; // guarded by m_serverLock

    std::unique_ptr<platform::MessageThread> m_thread;
};

} // namespace protocol
