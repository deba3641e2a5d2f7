#pragma once
// CliSession: the command-line client's one connection to a quote server, with the market data
// store and the answer handlers of the desktop client. It logs in, sends requests and waits for
// their answers by running the event loop. Created and used on the main thread only.

#include "foundation/AppSettings.h"
#include "protocol/SocketHandler.h"
#include "store/MarketStore.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

class CliTarget;

class CliSession
{
public:
    explicit CliSession(const QString& appDir);
    ~CliSession(); // logs out (when logged in) and closes

    // Uses this server instead of the list of Settings.ini.
    void SetServer(const QString& host, int port);

    // Connects and waits for the handshake. False with a sentence in error.
    bool Connect(QString& error, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Logs in and waits for the answer. False with the server's reason in error.
    bool Login(const QString& user, const QString& password, QString& error);

    // Waits until every answer to the requests sent so far has been handled: sends a market
    // summary request as a marker (the server answers in order) and waits for its answer and for
    // the handlers still running. False when the deadline passed.
    bool Barrier(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Runs the event loop until the condition holds or the deadline passes.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

    // Asks for both security lists and the trading date, and waits for them.
    bool LoadBasics(QString& error);

    protocol::MessageSender& sender() { return *m_socket; }
    protocol::CSocketHandler& connection() { return *m_socket; }
    store::MarketStore& store() { return m_store; }
    std::uint64_t answers(std::uint8_t type) const { return m_answers[type].load(); }
    // The last watchlist upload result, when one arrived.
    std::optional<int> uploadResult() const { return m_uploadResult; }
    bool watchlistArrived() const { return m_watchlistArrived; }

    // Sees every window message the handlers and the connection hand to the client's targets
    // (all of them are registered), after the session has taken what it needs.
    using Observer = std::function<void(int target, std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam, const QByteArray* payload)>;
    void setObserver(Observer observer) { m_observer = std::move(observer); }

private:
    void onMessage(int target, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                   const QByteArray* payload);

    foundation::CAppSettings m_settings;
    store::MarketStore m_store;
    std::unique_ptr<protocol::CSocketHandler> m_socket;
    std::vector<std::unique_ptr<CliTarget>> m_targets; // one per ProtocolTargets::Target
    Observer m_observer;
    std::array<std::atomic<std::uint64_t>, 256> m_answers{};
    std::atomic<int> m_running{0};

    std::optional<QByteArray> m_loginAnswer;
    std::optional<int> m_uploadResult;
    bool m_watchlistArrived = false;
    bool m_loggedIn = false;
};

} // namespace cli
