#pragma once
// The whole simulator: builds the market from the options, runs the engine on a thread of its
// own, serves the quote protocol and the web pages, pushes messages on a timer, and exposes the
// chosen ports (ports 0 pick free ones). Create, start and destroy it on one thread with an
// event loop; tests run it in-process, main() as the marketsim program.

#include "platform/Clock.h"
#include "simulator/Services.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class QThread;
class QTimer;

namespace sim {

class QuoteServer;
class WebServer;

struct SimulatorOptions
{
    QString bind = QStringLiteral("127.0.0.1");
    quint16 quotePort = 9980;
    quint16 webPort = 8080;
    std::uint64_t seed = 1;
    int securities = 4500;
    int historyYears = 8;
    int startDay = 0;         // days since 1970; the trading day on or before it is the market's day
    int startSeconds = 36000; // simulated time of day at start
    double speed = 1.0;       // simulated seconds per real second; 0 stands still
    QString usersFile;
    QString updatesDir;
    LogLevel logLevel = LogLevel::Info;
    double pushIntervalSeconds = 60; // 0: no timed pushes
    QString adminToken;
    int tickMs = 250;                           // how often the market moves on (real milliseconds)
    const platform::Clock* realClock = nullptr; // the system clock when null
};

class Simulator : public QObject
{
    Q_OBJECT
public:
    explicit Simulator(SimulatorOptions options, QObject* parent = nullptr);
    ~Simulator() override;

    bool start(QString* error);
    void stop();

    quint16 quotePort() const;
    quint16 webPort() const;
    Services& services() { return *m_services; }
    MarketEngine& engine() { return *m_engine; }
    QuoteServer& quoteServer() { return *m_quote; }

    // Pushes messages to every connection past its handshake now.
    void push(const std::vector<PushMessage>& messages);

private:
    void pushTick();
    void timeTick();
    void refreshMarket();

    SimulatorOptions m_options;
    std::unique_ptr<SimClock> m_clock;
    std::unique_ptr<MarketEngine> m_engine;
    std::unique_ptr<EventArchive> m_archive;
    std::unique_ptr<UserStore> m_users;
    std::unique_ptr<Watchlists> m_watchlists;
    std::unique_ptr<PushFeed> m_feed;
    std::unique_ptr<UpdateFolder> m_updates;
    std::unique_ptr<ControlState> m_control;
    std::unique_ptr<SimLog> m_log;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<QuoteServer> m_quote;
    std::unique_ptr<WebServer> m_web;
    QThread* m_engineThread = nullptr;
    QObject* m_engineTicker = nullptr; // lives on m_engineThread
    QTimer* m_pushTimer = nullptr;
    QTimer* m_timeTimer = nullptr;
};

} // namespace sim
