/*
 * Wires the simulator together and runs it. start() builds the market and its shared parts, hands
 * references to them to the quote and web servers, then starts the engine thread and two timers.
 * Three flows follow: the engine advances the market on its own thread, while the timers send
 * pushed messages and server-time notices to the connections. stop() ends these in an order that
 * keeps what is still in use alive.
 */
#include "simulator/Simulator.h"

#include "simulator/Calendar.h"
#include "simulator/QuoteServer.h"
#include "simulator/WebServer.h"

#include <QThread>
#include <QTimer>

namespace sim {

Simulator::Simulator(SimulatorOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
}

Simulator::~Simulator()
{
    stop();
}

quint16 Simulator::quotePort() const
{
    return m_quote ? m_quote->serverPort() : 0;
}

quint16 Simulator::webPort() const
{
    return m_web ? m_web->port() : 0;
}

// The order follows the references: parts, then Services, then the servers that use them. On
// failure it returns false and leaves what was built so far in place, for stop() or the destructor
// to clear up.
bool Simulator::start(QString* error)
{
    const platform::Clock& real = m_options.realClock ? *m_options.realClock : platform::systemClock();
    m_log = std::make_unique<SimLog>(m_options.logLevel);
    m_clock = std::make_unique<SimClock>(real, m_options.startDay, m_options.startSeconds, m_options.speed);

    UniverseOptions uo;
    uo.seed = m_options.seed;
    uo.securities = m_options.securities;
    uo.historyYears = m_options.historyYears;
    // The market is anchored on a trading day even if the clock starts on a day without trading;
    // the clock itself keeps the day given.
    uo.anchorDay = tradingDayOnOrBefore(m_options.startDay);
    auto universe = Universe::build(uo);
    m_log->info(QStringLiteral("market of %1 securities from seed %2, trading day %3")
                    .arg(universe->size())
                    .arg(m_options.seed)
                    .arg(dateFromDay(uo.anchorDay)));

    m_users = std::make_unique<UserStore>();
    if (!m_options.usersFile.isEmpty() && !m_users->load(m_options.usersFile, error))
        return false;
    m_engine = std::make_unique<MarketEngine>(universe, *m_clock);
    m_archive = std::make_unique<EventArchive>(universe);
    m_watchlists = std::make_unique<Watchlists>();
    m_updates = std::make_unique<UpdateFolder>(m_options.updatesDir);
    m_control = std::make_unique<ControlState>();
    // The web address as the client reaches it, for the links of pushed messages.
    const QString host =
        QHostAddress(m_options.bind).isLoopback() || m_options.bind == QLatin1String("0.0.0.0")
            ? QStringLiteral("127.0.0.1")
            : m_options.bind;
    // Starts without a link base, because with port 0 the web port is known only once the web
    // server listens. The feed must exist already, since Services refers to it.
    m_feed = std::make_unique<PushFeed>(m_options.seed, QString());
    // Services holds plain references, so the parts must outlive it. The members are declared so
    // that destruction, in reverse order, removes the servers and Services before the parts.
    m_services = std::make_unique<Services>(
        Services{*m_engine, *m_archive, *m_users, *m_watchlists, *m_feed, *m_updates, *m_control, *m_log});

    m_quote = std::make_unique<QuoteServer>(*m_services);
    if (!m_quote->start(QHostAddress(m_options.bind), m_options.quotePort)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(m_options.bind)
                         .arg(m_options.quotePort)
                         .arg(m_quote->errorString());
        return false;
    }

    AdminHooks hooks;
    hooks.dropConnections = [this] { m_quote->forEachConnection([](QuoteConnection& c) { c.drop(); }); };
    hooks.sendRawToAll = [this](const QByteArray& bytes) {
        // The bytes are captured by value, so the callback does not depend on the caller's buffer.
        m_quote->forEachConnection([bytes](QuoteConnection& c) {
            if (c.session().handshaken())
                c.sendRaw(bytes);
        });
    };
    hooks.push = [this](const std::vector<PushMessage>& messages) { push(messages); };
    hooks.refreshMarket = [this] { refreshMarket(); };
    WebOptions wo;
    wo.bind = m_options.bind;
    wo.port = m_options.webPort;
    wo.adminToken = m_options.adminToken;
    m_web = std::make_unique<WebServer>(*m_services, wo, hooks);
    if (!m_web->start(error))
        return false;
    // Now that the web port is known, messages can link to it.
    m_feed->setLinkBase(QStringLiteral("http://%1:%2").arg(host).arg(m_web->port()));

    // The market moves on its own thread.
    m_engineThread = new QThread;
    m_engineThread->setObjectName(QStringLiteral("marketsim-engine"));
    // Has no parent, because Qt cannot move an object with a parent to another thread. The timer
    // is its child and moves along with it.
    m_engineTicker = new QObject;
    auto* tick = new QTimer(m_engineTicker);
    tick->setInterval(m_options.tickMs);
    m_engineTicker->moveToThread(m_engineThread);
    // The ticker as context object makes the lambda run on the engine thread instead of the thread
    // that called start().
    connect(tick, &QTimer::timeout, m_engineTicker, [this] { m_engine->advance(); });
    // A QTimer must be started from the thread it lives in, so the start waits for the thread's
    // own signal.
    connect(m_engineThread, &QThread::started, tick, qOverload<>(&QTimer::start));
    connect(m_engineThread, &QThread::finished, m_engineTicker, &QObject::deleteLater);
    m_engineThread->start();

    m_pushTimer = new QTimer(this);
    connect(m_pushTimer, &QTimer::timeout, this, &Simulator::pushTick);
    // The option is in seconds, so 0.5 gives 500 ms. With 0 the timer exists but is not started.
    if (m_options.pushIntervalSeconds > 0)
        m_pushTimer->start(int(m_options.pushIntervalSeconds * 1000));
    m_timeTimer = new QTimer(this);
    connect(m_timeTimer, &QTimer::timeout, this, &Simulator::timeTick);
    m_timeTimer->start(10000);

    m_log->info(QStringLiteral("quote server on %1:%2, web server on %1:%3")
                    .arg(m_options.bind)
                    .arg(quotePort())
                    .arg(webPort()));
    if (!m_web->adminEnabled())
        m_log->info(
            QStringLiteral("control interface off (bound to %1 without --admin-token)").arg(m_options.bind));
    return true;
}

// Timers go first so that no new sends begin, then the web server, whose hooks reach into the
// connections and the engine thread, then the connections and last the thread. The null tests let
// it run after a failed start and more than once.
void Simulator::stop()
{
    if (m_pushTimer)
        m_pushTimer->stop();
    if (m_timeTimer)
        m_timeTimer->stop();
    if (m_web)
        m_web->stop();
    if (m_quote)
        m_quote->stopAll();
    if (m_engineThread) {
        m_engineThread->quit();
        m_engineThread->wait();
        delete m_engineThread;
        m_engineThread = nullptr;
    }
}

// Returns when the market has advanced, so a caller sees the new state at once. On the engine
// thread it calls directly, since a blocking queued call to one's own thread would deadlock.
void Simulator::refreshMarket()
{
    if (!m_engineTicker)
        return;
    if (QThread::currentThread() == m_engineThread)
        m_engine->advance();
    else
        QMetaObject::invokeMethod(
            m_engineTicker, [this] { m_engine->advance(); }, Qt::BlockingQueuedConnection);
}

void Simulator::push(const std::vector<PushMessage>& messages)
{
    if (messages.empty() || m_control->silent.load())
        return;
    // The packets are built once and shared by all receivers. The counter below grows by the
    // number of messages, whatever the number of connections.
    const std::vector<QByteArray> packets = PushFeed::packets(messages);
    m_control->messagesPushed.fetch_add(messages.size());
    m_log->info(QStringLiteral("pushing %1 message(s), first of kind '%2'")
                    .arg(messages.size())
                    .arg(QLatin1Char(messages.front().kind)));
    m_quote->forEachConnection([packets](QuoteConnection& c) {
        if (!c.session().handshaken())
            return;
        for (const QByteArray& packet : packets)
            c.send(packet);
    });
}

void Simulator::pushTick()
{
    // The message is taken from the feed before push() looks at the silent switch, so a silent
    // period still uses up messages.
    push({m_feed->next(*m_engine->snapshot())});
}

void Simulator::timeTick()
{
    if (m_control->silent.load())
        return;
    // The client's idea of the server's time drifts when the simulated clock runs at another speed.
    m_quote->forEachConnection([this](QuoteConnection& c) {
        // Stricter than push(): a handshake alone is not enough to receive the time.
        if (c.session().loggedIn())
            c.send(Session::serverTimeNotice(*m_engine->snapshot()));
    });
}

} // namespace sim
