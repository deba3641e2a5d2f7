#pragma once
// The vendor's web server as the client sees it: the web login and the install notice, the
// home page and the pages it links, registration and password pages, the update files, and the
// control interface under /admin (loopback only, or with the token when bound elsewhere). Runs
// its own HTTP threads; start and stop from one thread.
//
// Control interface (POST changes something, GET reads; JSON answers):
//   GET  /admin/stats                       requests by type, connections, logins, pushes
//   POST /admin/drop                        close every quote connection
//   POST /admin/silent?on=1|0               read but answer nothing (keep-alives included)
//   POST /admin/refuse-logins?on=1|0        answer every login with a refusal
//   POST /admin/inject?fault=garbage        a frame that is neither zlib nor a message
//   POST /admin/inject?fault=overrun&type=N a message whose count overruns its payload
//                                           (N: 22, 20, 21, 30 or 34)
//   POST /admin/push?kind=K&count=N[&title=T&body=B]   push messages now
//   POST /admin/trading-date?date=YYYYMMDD  move the market to another trading day
//   POST /admin/clock?time=HHMMSS[&speed=F] move the simulated time of day

#include "simulator/Services.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace sim {

// What the control interface does beyond the switches of ControlState (each thread-safe).
struct AdminHooks
{
    std::function<void()> dropConnections;
    std::function<void(const QByteArray& bytes)> sendRawToAll; // bytes as they go on the wire
    std::function<void(const std::vector<PushMessage>&)> push;
    std::function<void()> refreshMarket; // the engine catches up with the clock before returning
};

struct WebOptions
{
    QString bind = QStringLiteral("127.0.0.1");
    quint16 port = 8080;
    QString adminToken; // required on every control call when bound to a non-loopback address
};

class WebServer
{
public:
    WebServer(Services& services, WebOptions options, AdminHooks hooks);
    ~WebServer();

    bool start(QString* error);
    void stop();
    quint16 port() const { return m_port; }
    // Whether the control interface answers at all.
    bool adminEnabled() const;

    // The frames of the faults a test can inject.
    static QByteArray garbageFrame();
    static QByteArray overrunFrame(std::uint8_t type);

    // Decodes the web login parameter (hex of the scrambled "%d,%s" pairs) into its values.
    static std::vector<QString> decodeLoginParameter(const QByteArray& hex);

private:
    void routes();

    Services& m_services;
    WebOptions m_options;
    AdminHooks m_hooks;
    bool m_loopback = true;
    quint16 m_port = 0;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

} // namespace sim
