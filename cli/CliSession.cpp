/*
 * Runs one connection to the quote server and turns its asynchronous answers into calls that wait.
 * The constructor wires the pieces: the market handlers get the store, a counting wrapper goes
 * around the handlers of types 1 to 255, and one CliTarget per protocol target passes window
 * messages on to onMessage. The waits all go through WaitFor, which runs the event loop so that
 * those messages can arrive meanwhile. Connect starts the socket and so comes first; requests
 * follow, and Barrier tells when their answers are in. The counters are atomic because handlers
 * run on worker threads.
 */
#include "cli/CliSession.h"

#include "platform/MessageTarget.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "protocol/SessionAnswers.h"
#include "store/handlers/MarketHandlers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace cli {

// Stands in for one of the desktop client's windows: hands what it gets to the session.
class CliTarget final : public platform::MessageTarget
{
public:
    using Callback =
        std::function<void(std::uint32_t, platform::WParam, platform::LParam, const QByteArray*)>;
    explicit CliTarget(Callback callback) : m_callback(std::move(callback)) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        m_callback(message, wParam, lParam, platform::payloadAs<QByteArray>(payload));
        return 1;
    }

private:
    Callback m_callback;
};

namespace {

protocol::ConnectionTimings cliTimings()
{
    protocol::ConnectionTimings t;
    // A command-line run gives up on a dead server quickly instead of waiting for it.
    t.reconnectTickMs = 300;
    t.connectWaitMs = 3000;
    return t;
}

} // namespace

CliSession::CliSession(const QString& appDir) : m_settings(appDir)
{
    m_settings.Load();
    m_socket = std::make_unique<protocol::CSocketHandler>(m_settings, platform::systemClock(), cliTimings());
    // Registered before the loop below, because the loop wraps what Find returns at that moment; a
    // handler registered later would not be counted.
    store::handlers::RegisterMarketHandlers(m_socket->handlers(), m_store, m_socket->targets());

    // Count the answers and the handlers still running, so that Barrier knows when all is in.
    protocol::HandlerTable& table = m_socket->handlers();
    for (int type = 1; type < 256; ++type) {
        const protocol::MessageHandler* inner = table.Find(std::uint8_t(type));
        table.Register(std::uint8_t(type), [this, inner, type](QByteArrayView payload) {
            // The running count goes up before the handler and down only after the answer is
            // counted, so there is no moment when a handled answer is neither running nor counted.
            // Types without a handler are counted too.
            m_running.fetch_add(1);
            if (inner)
                (*inner)(payload);
            m_answers[std::size_t(type)].fetch_add(1);
            m_running.fetch_sub(1);
        });
    }

    // The target's index is bound into its callback, which lets the one onMessage tell the targets
    // apart.
    const auto make = [this](int target) {
        return std::make_unique<CliTarget>(
            [this, target](std::uint32_t m, platform::WParam w, platform::LParam l, const QByteArray* p) {
                onMessage(target, m, w, l, p);
            });
    };
    for (int t = 0; t < protocol::ProtocolTargets::kTargetCount; ++t) {
        m_targets.push_back(make(t));
        m_socket->targets().set(protocol::ProtocolTargets::Target(t), m_targets.back()->handle());
    }
}

CliSession::~CliSession()
{
    if (m_loggedIn && m_socket->connected()) {
        // Cleared before sending, or an event still set from earlier would end the wait at once. A
        // server that stays silent delays the exit by about three seconds at most.
        m_socket->logoutAnswered().Reset();
        protocol::SendLogout(*m_socket);
        WaitFor([this] { return m_socket->logoutAnswered().isSet(); }, std::chrono::seconds(3));
    }
    // The targets are detached and the socket is stopped while the CliTarget objects still exist;
    // the members are destroyed only after this body.
    protocol::ProtocolTargets& targets = m_socket->targets();
    for (int t = 0; t < protocol::ProtocolTargets::kTargetCount; ++t)
        targets.set(protocol::ProtocolTargets::Target(t), 0);
    m_socket->Stop();
}

void CliSession::SetServer(const QString& host, int port)
{
    m_settings.WithServers([&](std::vector<foundation::ServerEntry>& servers) {
        // The whole list is replaced, so Connect's error names just this server.
        servers = {foundation::ServerEntry{host, port, 0}};
    });
}

// Keeps the few answers the session itself waits for, each recognised by target, message and
// wParam together. The observer is called last and sees the message whether or not it was taken
// here.
void CliSession::onMessage(int target, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           const QByteArray* payload)
{
    if (target == protocol::ProtocolTargets::LoginDialog && message == protocol::UM_LOGIN_ANSWER && payload) {
        m_loginAnswer = *payload;
    } else if (target == protocol::ProtocolTargets::MainWindow && message == protocol::UM_DATA_CHANGED &&
               wParam == store::handlers::kDataChangedTradingDate && payload) {
        // What the main window does with the trading-date answer: keep the date in the store.
        if (const auto date = store::handlers::TradingDateOfAnswer(*payload))
            m_store.area().setTradingDate(*date);
    } else if (target == protocol::ProtocolTargets::StockListHost && message == protocol::UM_DATA_CHANGED) {
        if (wParam == store::handlers::kDataChangedWatchlistUploaded)
            m_uploadResult = int(lParam);
        else if (wParam == store::handlers::kDataChangedWatchlistDownloaded)
            m_watchlistArrived = true;
    }
    if (m_observer)
        m_observer(target, message, wParam, lParam, payload);
}

// Tests the condition before the deadline, so even a deadline of zero gets one test, and a
// condition that already holds returns without running events.
bool CliSession::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns early when nothing is pending; the short sleep keeps the loop from
        // using a whole core.
        QThread::msleep(2);
    }
    return true;
}

// Having no server left to try also ends the wait, so a failure can be reported before the
// deadline. The state is then read again to tell success from failure.
bool CliSession::Connect(QString& error, std::chrono::milliseconds deadline)
{
    m_socket->Start();
    const bool ready = WaitFor(
        [this] {
            const int s = m_socket->state();
            return s == protocol::CONN_READY || s == protocol::CONN_NO_SERVER;
        },
        deadline);
    if (ready && m_socket->state() == protocol::CONN_READY)
        return true;
    const auto servers = m_settings.servers();
    QString where;
    for (const foundation::ServerEntry& s : servers)
        where +=
            (where.isEmpty() ? QString() : QStringLiteral(", ")) + s.host + u':' + QString::number(s.port);
    error = servers.empty() ? QStringLiteral("Cannot connect: no quote server is configured.")
                            : QStringLiteral("Cannot connect to the quote server %1.").arg(where);
    return false;
}

bool CliSession::Login(const QString& user, const QString& password, QString& error)
{
    // Dropped first, so that an answer to an earlier login cannot be taken for this one.
    m_loginAnswer.reset();
    protocol::SendLogin(*m_socket, user, password);
    if (!WaitFor([this] { return m_loginAnswer.has_value(); }, std::chrono::seconds(15))) {
        error = QStringLiteral("The quote server did not answer the login.");
        return false;
    }
    const std::optional<protocol::LoginAnswer> answer = protocol::ParseLoginAnswer(*m_loginAnswer);
    if (!answer || answer->result != protocol::kLoginSucceeded) {
        const QString reason = answer ? answer->errorText.trimmed() : QString();
        error = reason.isEmpty() ? QStringLiteral("Login refused for user %1.").arg(user)
                                 : QStringLiteral("Login refused for user %1: %2").arg(user, reason);
        return false;
    }
    // Set only after an accepted login; the destructor sends a logout only when it is set.
    m_loggedIn = true;
    return true;
}

bool CliSession::Barrier(std::chrono::milliseconds deadline)
{
    // Read before the marker is sent. If 4 summaries were counted so far, the wait needs a fifth.
    const std::uint64_t before = answers(protocol::MSG_MARKET_SUMMARY);
    protocol::RequestMarketSummary(*m_socket);
    // The marker's answer comes after every earlier answer, so each of those has been taken from
    // the queue by then; one may still sit between the queue and its handler on the other
    // worker, which a short quiet period with nothing queued, running or newly dispatched covers.
    const auto idle = [this, before] {
        return answers(protocol::MSG_MARKET_SUMMARY) > before && m_running.load() == 0 &&
               m_socket->dispatcher().queued() == 0;
    };
    // One timer covers all rounds: if the first takes 15 of 20 seconds, the next may wait only 5.
    QDeadlineTimer timer(deadline);
    for (;;) {
        if (!WaitFor(idle, std::chrono::milliseconds(std::max<qint64>(timer.remainingTime(), 0))))
            return false;
        const std::uint64_t dispatched = m_socket->dispatcher().dispatched();
        // The condition never holds, so this just runs the event loop for 30 ms. Comparing the
        // dispatch count afterwards catches an answer that was both taken and finished within that
        // time, which idle alone would miss.
        WaitFor([] { return false; }, std::chrono::milliseconds(30));
        if (idle() && m_socket->dispatcher().dispatched() == dispatched)
            return true;
    }
}

bool CliSession::LoadBasics(QString& error)
{
    protocol::RequestSecurityList(*m_socket, protocol::kMarketShanghai);
    protocol::RequestSecurityList(*m_socket, protocol::kMarketShenzhen);
    protocol::RequestTradingDate(*m_socket);
    // The trading date reaches the store through onMessage, thus by way of the event loop, and may
    // come after its handler has finished. Hence the second wait, for a date other than 0.
    if (!Barrier() ||
        !WaitFor([this] { return m_store.area().tradingDate() != 0; }, std::chrono::seconds(5))) {
        error = QStringLiteral("The quote server did not send the security lists.");
        return false;
    }
    return true;
}

} // namespace cli
