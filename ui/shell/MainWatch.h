#pragma once
// CMainWatch: the quote main window's session watch, without widgets: the account-login result,
// the connection states with the reconnect attempts and the offline state, the handshake watch,
// the market-summary poll, the trading date, the server time and the trading-date watch. Owned
// by the main window, which forwards its messages and timers 100 to 103 to it; everything that
// touches a window goes through CMainWatchHost. User-interface thread only.

#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "protocol/MessageTypes.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace foundation {
class CAppSettings;
}
namespace protocol {
class CSocketHandler;
}
namespace store {
class MarketStore;
}

namespace shell {

// The account-login result to the main window: payload the login answer (QByteArray), lParam
// CMainWatch::kFirstLogin or kRelogin.
using protocol::UM_LOGIN_RESULT;

// What the watch needs of the window that owns it.
class CMainWatchHost
{
public:
    virtual ~CMainWatchHost() = default;
    // The window's timers, SetTimer semantics: setting a running id restarts it. Expiries come
    // back through CMainWatch::OnTimer.
    virtual void setTimer(std::uint32_t id, int intervalMs) = 0;
    virtual void killTimer(std::uint32_t id) = 0;
    // The first login succeeded: hide the login dialog, show the main window maximised.
    virtual void showMaximized() = 0;
    // The login dialog with its controls enabled and its login request cleared, then text in a
    // message box. inPlaceOfMainWindow: the main window is hidden and the login dialog shown
    // (a failed re-login); otherwise the main window stays as it is (a failed first login).
    virtual void showLoginDialog(const QString& text, bool inPlaceOfMainWindow) = 0;
    // The re-login of userId: the login dialog's key login (with the key it keeps: the server
    // takes no empty key), unless a login already went out on this connection.
    virtual void sendKeyLogin(const QString& userId) = 0;
    // The login was remembered: copy the user name and password just used into the settings
    // and send 15022 (wParam 1) to the stock cache worker, which stores them.
    virtual void saveLoginSettings() = 0;
};

struct MainWatchTimings
{
    int summaryMs = 3000;     // timer 100: RequestMarketSummary
    int handshakeMs = 3000;   // timer 101: the handshake watch
    int tradingDateMs = 1000; // timer 102: the trading-date watch
    int reconnectMs = 3000;   // timer 103, one shot: a reconnect attempt
    // The handshake watch, from CONN_CONNECTED until the answer and then from the last sign of
    // life of the ready session: a keep-alive after this long, a failure after this long.
    int keepAliveAfterMs = 2000;
    int handshakeFailMs = 4000;
};

class CMainWatch
{
public:
    // Timer ids of the main window.
    static constexpr std::uint32_t kTimerSummary = 100;
    static constexpr std::uint32_t kTimerHandshake = 101;
    static constexpr std::uint32_t kTimerTradingDate = 102;
    static constexpr std::uint32_t kTimerReconnect = 103;
    // wParams of UM_DATA_CHANGED to the main window that the watch takes (with 3, the trading
    // date, named by the answer handlers).
    static constexpr platform::WParam kDataReadyTime = protocol::kDataChangedAlive; // a sign of life
    static constexpr platform::WParam kDataServerTime = 4; // payload: the type-35 notice
    // lParam of UM_LOGIN_RESULT.
    static constexpr platform::LParam kFirstLogin = protocol::kLoginResultFirst;
    static constexpr platform::LParam kRelogin = protocol::kLoginResultRelogin;
    // The offline state of connState, after more than kMaxRetries rounds (4, the trading-date
    // notice, is the answer handlers' kConnStateTradingDate).
    static constexpr int kConnOffline = 6;
    // Reconnect rounds ending in CONN_NO_SERVER before the offline state.
    static constexpr int kMaxRetries = 10;

    // loggedIn values.
    static constexpr int kNotLoggedIn = 0;
    static constexpr int kLoggedIn = 1;
    static constexpr int kReloginNeeded = -1;

    // The references outlive the watch. clock is the one the watch reads (ServerNow included).
    CMainWatch(CMainWatchHost& host, protocol::CSocketHandler& connection, store::MarketStore& store,
               foundation::CAppSettings& settings, const platform::Clock& clock = platform::systemClock(),
               MainWatchTimings timings = {});
    ~CMainWatch(); // Stop

    // Starts timers 100 and 101 and registers the server-time notice (type 35), which is posted
    // to mainWindow as UM_DATA_CHANGED kDataServerTime with the notice's payload.
    void Start(platform::TargetHandle mainWindow);
    // Unregisters the notice and stops the timers.
    void Stop();

    // UM_LOGIN_RESULT: payload the login answer, lParam kFirstLogin or kRelogin.
    void OnLoginResult(QByteArrayView answer, platform::LParam kind);
    // UM_CONN_STATE (wParam state, lParam detail), states 4 and 6 included.
    void OnConnState(int state, platform::LParam detail);
    // WM_TIMER: true when id is one of the watch's (100 to 103).
    bool OnTimer(std::uint32_t id);
    // UM_DATA_CHANGED with wParam 2 (ready time), 3 (trading date: the type-31 answer) or 4
    // (server time: the type-35 notice). False for any other wParam, which the window handles.
    bool OnDataChanged(platform::WParam wParam, QByteArrayView payload);

    // State, for the window and tests.
    int loggedIn() const { return m_loggedIn; }
    const QString& userId() const { return m_userId; }
    int connState() const { return m_connState; }
    bool handshakePending() const { return m_handshakePending; }
    std::int64_t readyTimeMs() const { return m_readyTimeMs; }
    int retries() const { return m_retries; }
    int dateFlags() const { return m_dateFlags; }
    bool dateTimerOn() const { return m_dateTimerOn; }
    bool awaitingTradingDate() const { return m_awaitingTradingDate; }

private:
    void onReady();
    void onHandshakeTimer();
    void onReconnectTimer();
    void onTradingDateTimer();
    void onTradingDate(QByteArrayView answer);
    void onServerTime(QByteArrayView notice);
    void startDateTimerWhenDue();
    void scheduleReconnect();

    CMainWatchHost& m_host;
    protocol::CSocketHandler& m_connection;
    store::MarketStore& m_store;
    foundation::CAppSettings& m_settings;
    const platform::Clock& m_clock;
    const MainWatchTimings m_timings;
    bool m_started = false;

    int m_loggedIn = kNotLoggedIn;
    QString m_userId;
    int m_connState = 0;
    bool m_handshakePending = false;
    std::int64_t m_readyTimeMs = 0; // of the last CONN_READY or sign of life (the handshake: CONN_CONNECTED)
    int m_retries = 0;
    int m_dateFlags = 0; // 0x1 trading date received, 0x2 server time received
    bool m_dateTimerOn = false;
    bool m_awaitingTradingDate = false;
    // The trading-date watch's memory: the date and trading date of the last tick, and its count.
    int m_watchDate = 0;
    int m_watchTradingDate = 0;
    std::int64_t m_watchTicks = 0;
};

} // namespace shell
