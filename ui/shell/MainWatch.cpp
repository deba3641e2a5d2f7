/*
 * Keeps one server session alive and up to date by turning login answers, connection states, timer
 * ticks and data messages into requests, reconnects and window actions. Start arms the summary and
 * handshake timers; the others follow from events: a close or an unreachable server arms the
 * reconnect timer, and the trading-date timer waits for both a trading date and a server time. The
 * login state links the parts: the handshake watch marks a dead session for re-login before
 * reconnecting, and the next ready state sends the key login. Window actions go through the host.
 */
#include "ui/shell/MainWatch.h"

#include "foundation/AppSettings.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ServerTime.h"
#include "foundation/Utils.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "protocol/SessionAnswers.h"
#include "protocol/SocketHandler.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"

#include <QByteArray>
#include <QDateTime>

#include <cstring>

namespace shell {

namespace {

constexpr int kDateFlagTradingDate = 0x1;
constexpr int kDateFlagServerTime = 0x2;
constexpr int kDateFlagsBoth = kDateFlagTradingDate | kDateFlagServerTime;
// Packed as hours, minutes, seconds: the requests go out from 09:10:00 to 10:00:00 server time,
// both ends included.
constexpr int kTradingDateWatchFrom = 91000;
constexpr int kTradingDateWatchTo = 100000;
constexpr std::int64_t kTradingDateTickEvery = 3;
constexpr qsizetype kServerTimeSize = 9; // 0: 0; 1: int64 seconds since the epoch

// Differences need plain seconds, as packed times do not subtract: 93015 gives 9 * 3600 + 30 * 60
// + 15 = 34215.
int secondsOfDay(int packedTime)
{
    return packedTime / 10000 * 3600 + packedTime / 100 % 100 * 60 + packedTime % 100;
}

// Qt numbers the days from Monday 1 to Sunday 7, so 5 is Friday. Exchange holidays on a weekday
// still count as weekdays.
bool isWeekday(std::int64_t time)
{
    return QDateTime::fromSecsSinceEpoch(time).date().dayOfWeek() <= 5;
}

} // namespace

CMainWatch::CMainWatch(CMainWatchHost& host, protocol::CSocketHandler& connection, store::MarketStore& store,
                       foundation::CAppSettings& settings, const platform::Clock& clock,
                       MainWatchTimings timings)
    : m_host(host), m_connection(connection), m_store(store), m_settings(settings), m_clock(clock),
      m_timings(timings)
{
}

CMainWatch::~CMainWatch()
{
    Stop();
}

void CMainWatch::Start(platform::TargetHandle mainWindow)
{
    // A second call must not register the notice or restart the timers again; after Stop, Start
    // works anew.
    if (m_started)
        return;
    m_started = true;
    // The server's clock: the trading-date watch needs it to start, and ServerNow its offset.
    m_connection.handlers().Register(protocol::MSG_SERVER_TIME, [mainWindow](QByteArrayView payload) {
        if (payload.size() < kServerTimeSize)
            return;
        // The lambda holds only the window's handle, not the watch, and copies the bytes because a
        // view does not own them and the message is handled later.
        platform::MessageTarget::postTo(mainWindow, protocol::UM_DATA_CHANGED, kDataServerTime, 0,
                                        platform::makePayload(payload.toByteArray()));
    });
    m_host.setTimer(kTimerSummary, m_timings.summaryMs);
    m_host.setTimer(kTimerHandshake, m_timings.handshakeMs);
}

void CMainWatch::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_connection.handlers().Register(protocol::MSG_SERVER_TIME, {});
    // All four are stopped, as the trading-date and reconnect timers may have been started by
    // events since Start. m_dateFlags stays, so after a new Start one date or time answer is
    // enough to start the trading-date timer.
    for (std::uint32_t id : {kTimerSummary, kTimerHandshake, kTimerTradingDate, kTimerReconnect})
        m_host.killTimer(id);
    m_dateTimerOn = false;
}

void CMainWatch::OnLoginResult(QByteArrayView answer, platform::LParam kind)
{
    // A key-login answer holds the result only; the account login's holds the id and a text too.
    if (answer.isEmpty())
        return;
    const bool succeeded = std::uint8_t(answer[0]) == protocol::kLoginSucceeded;
    if (kind == kRelogin) {
        if (succeeded) {
            foundation::Log(QStringLiteral("重登录成功,UseID=%1").arg(m_userId));
            m_loggedIn = kLoggedIn;
        } else {
            // m_loggedIn is left as it was: a session still marked kReloginNeeded sends its key
            // login again at the next ready state.
            m_host.showLoginDialog(QStringLiteral("与服务器连接失败,需要重新登陆"), true);
        }
        return;
    }

    // Parsed before the failure is handled, because the text for the dialog comes from the parsed
    // answer.
    const std::optional<protocol::LoginAnswer> parsed = protocol::ParseLoginAnswer(answer);
    if (!parsed)
        return;
    if (!succeeded) {
        m_host.showLoginDialog(parsed->errorText, false);
        return;
    }
    // Kept for the whole run: onReady passes it to the key login after a reconnect, whose answer
    // brings no id.
    m_userId = parsed->userId;
    foundation::Log(QStringLiteral("登录成功,UseID=%1").arg(m_userId));
    m_loggedIn = kLoggedIn;
    // The lists are fetched after a first login only; a re-login has returned above and goes on
    // with what the store holds.
    protocol::RequestSecurityList(m_connection, protocol::kMarketShanghai);
    protocol::RequestSecurityList(m_connection, protocol::kMarketShenzhen);
    protocol::RequestSectors(m_connection, protocol::kSectorList);
    protocol::RequestSectors(m_connection, protocol::kSectorMembers);
    protocol::RequestMarketSummary(m_connection);
    if (m_settings.savePassword)
        m_host.saveLoginSettings();
    m_host.showMaximized();
}

void CMainWatch::OnConnState(int state, platform::LParam detail)
{
    if (state == store::handlers::kConnStateTradingDate) {
        if (detail == 0)
            protocol::RequestTradingDate(m_connection);
        // The notice moves the state only while a connection is being set up; in any other state
        // it is dropped here, after the request above.
        if (m_connState != protocol::CONN_CONNECTED && m_connState != store::handlers::kConnStateTradingDate)
            return;
        // With the trading-date timer already running, the notice counts as CONN_READY, so onReady
        // runs and can send the re-login. Otherwise the notice itself becomes the stored state.
        if (m_dateTimerOn)
            state = protocol::CONN_READY;
    }

    // A repeated state has no second effect here. CONN_NO_SERVER is handled below instead, because
    // each repeat must count as a further round.
    if (state != m_connState) {
        switch (state) {
        case protocol::CONN_CLOSED:
            m_host.killTimer(kTimerReconnect);
            // The mark set by onHandshakeTimer must survive the close, or onReady would not send
            // the key login.
            if (m_loggedIn != kReloginNeeded)
                m_loggedIn = kNotLoggedIn;
            m_handshakePending = false;
            if (detail != protocol::kQuietClose)
                scheduleReconnect();
            break;
        case protocol::CONN_CONNECTED:
            // The handshake is on its way: the watch gives the server as long for its answer as
            // it gives a ready session for a sign of life.
            m_handshakePending = true;
            // Without a fresh start the time of the previous session would count, and the next
            // handshake tick could fail the new connection at once.
            m_readyTimeMs = m_clock.nowMs();
            break;
        case protocol::CONN_READY:
            onReady();
            break;
        default:
            break;
        }
        m_connState = state;
    }

    if (state == protocol::CONN_NO_SERVER) {
        ++m_retries;
        m_host.killTimer(kTimerReconnect);
        // Rounds 1 to 10 each arm another attempt; the 11th enters the offline state and arms
        // none. Only that round is logged, and a later CONN_READY sets the count back to 0.
        if (m_retries > kMaxRetries) {
            m_connState = kConnOffline;
            if (m_retries == kMaxRetries + 1)
                foundation::Log(QStringLiteral("超过重试次数,进入脱机模式"));
        } else {
            scheduleReconnect();
        }
    }
}

void CMainWatch::onReady()
{
    m_host.killTimer(kTimerReconnect);
    m_retries = 0;
    // Stays set although the session is ready: from here the same timer watches for silence, and
    // kDataReadyTime messages push the start time forward.
    m_handshakePending = true;
    m_readyTimeMs = m_clock.nowMs();
    if (m_loggedIn == kReloginNeeded)
        m_host.sendKeyLogin(m_userId);
}

void CMainWatch::scheduleReconnect()
{
    m_host.setTimer(kTimerReconnect, m_timings.reconnectMs);
    // Rounded up to whole seconds: 3000 ms gives 3999 / 1000 = 3, and 2500 ms gives 3499 / 1000 =
    // 3.
    foundation::Log(QStringLiteral("等待%1秒后重新连接...").arg((m_timings.reconnectMs + 999) / 1000));
}

bool CMainWatch::OnTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerSummary:
        protocol::RequestMarketSummary(m_connection);
        return true;
    case kTimerHandshake:
        onHandshakeTimer();
        return true;
    case kTimerTradingDate:
        onTradingDateTimer();
        return true;
    case kTimerReconnect:
        onReconnectTimer();
        return true;
    default:
        return false;
    }
}

// With the default timings a tick comes every 3000 ms. If the last sign of life was at 0, the tick
// at 3000 sends a keep-alive and the one at 6000 fails the session, unless a sign of life came in
// between. After a failure the watch rests until the next CONN_CONNECTED or CONN_READY.
void CMainWatch::onHandshakeTimer()
{
    if (!m_handshakePending)
        return;
    const std::int64_t elapsedMs = m_clock.nowMs() - m_readyTimeMs;
    if (elapsedMs > m_timings.handshakeFailMs) {
        m_handshakePending = false;
        foundation::Log(QStringLiteral("HandShake失败"));
        // Set before Reconnect, so that the states that follow find the mark. Only a session that
        // was logged in gets it.
        m_loggedIn = m_loggedIn == kLoggedIn ? kReloginNeeded : kNotLoggedIn;
        m_connection.Reconnect();
    } else if (elapsedMs > m_timings.keepAliveAfterMs) {
        protocol::SendKeepAlive(m_connection);
    }
}

void CMainWatch::onReconnectTimer()
{
    // The host's timers repeat, so stopping it here makes it one shot.
    m_host.killTimer(kTimerReconnect);
    if (m_retries > kMaxRetries)
        return;
    foundation::Log(QStringLiteral("尝试重新连接,第%1次").arg(m_retries));
    // The connection's own reconnect tick may be at it already: a second UM_CONNECT would only
    // cut its connect short.
    if (!m_connection.connected() && !m_connection.connectPending())
        m_connection.Reconnect();
}

void CMainWatch::onTradingDateTimer()
{
    const std::int64_t now = foundation::ServerNow(m_clock, m_store);
    const int today = foundation::PackedDate(now);
    const int tradingDate = m_store.area().tradingDate();
    // 0 means no tick yet: the first one only takes the starting values, so starting the client
    // does not itself count as a new day.
    if (m_watchDate == 0) {
        m_watchDate = today;
        m_watchTradingDate = tradingDate;
    }
    // The dates are followed at the weekend too: a client started on a Sunday still sees Monday
    // as a new day.
    if (today != m_watchDate) {
        m_watchDate = today;
        m_awaitingTradingDate = true;
    }
    // Tested after the day change, so a trading date that arrives in the same tick ends the wait.
    // While the date stays the same the requests go on until the time window closes.
    if (tradingDate != m_watchTradingDate) {
        m_watchTradingDate = tradingDate;
        m_awaitingTradingDate = false;
    }
    if (!isWeekday(now))
        return;
    // Counts weekday ticks only; with the default timing every third one is a request about each 3
    // seconds.
    ++m_watchTicks;
    if (m_watchTicks % kTradingDateTickEvery != 0 || !m_awaitingTradingDate)
        return;
    const int time = foundation::PackedTime(now);
    if (time >= kTradingDateWatchFrom && time <= kTradingDateWatchTo)
        protocol::RequestTradingDate(m_connection);
}

bool CMainWatch::OnDataChanged(platform::WParam wParam, QByteArrayView payload)
{
    switch (wParam) {
    case kDataReadyTime:
        // A sign of life of a ready session; while the handshake is out only CONN_READY counts.
        if (m_connState != protocol::CONN_CONNECTED)
            m_readyTimeMs = m_clock.nowMs();
        return true;
    case store::handlers::kDataChangedTradingDate:
        onTradingDate(payload);
        return true;
    case kDataServerTime:
        onServerTime(payload);
        return true;
    default:
        return false;
    }
}

void CMainWatch::onTradingDate(QByteArrayView answer)
{
    const std::optional<std::int32_t> date = store::handlers::TradingDateOfAnswer(answer);
    // An answer without a date changes neither the store nor the flags.
    if (!date)
        return;
    m_store.area().setTradingDate(*date);
    m_dateFlags |= kDateFlagTradingDate;
    startDateTimerWhenDue();
}

void CMainWatch::onServerTime(QByteArrayView notice)
{
    if (notice.size() < kServerTimeSize)
        return;
    std::int64_t serverTime;
    // The seconds start at byte 1, an unaligned place, so they are copied out rather than read
    // through a pointer.
    std::memcpy(&serverTime, notice.data() + 1, sizeof serverTime);
    const int local = secondsOfDay(foundation::PackedTime(m_clock.now()));
    const int server = secondsOfDay(foundation::PackedTime(serverTime));
    // Local minus server in seconds of the day: 09:30:10 here and 09:30:00 there give 34210 -
    // 34200 = 10.
    m_store.area().setServerTimeOffset(local - server);
    m_dateFlags |= kDateFlagServerTime;
    startDateTimerWhenDue();
}

void CMainWatch::startDateTimerWhenDue()
{
    // The tick compares the stored trading date with the server's day, so it needs both. Each
    // later date or time notice comes through here too and restarts the interval.
    if ((m_dateFlags & kDateFlagsBoth) != kDateFlagsBoth)
        return;
    m_host.setTimer(kTimerTradingDate, m_timings.tradingDateMs);
    m_dateTimerOn = true;
}

} // namespace shell
