#pragma once
// The single-instance channel: a local socket named "Corvane Instance" plus the user id that the
// running client listens on. A second start, or Updater, connects to it to send a message number
// and learn the running client's process id.
// Protocol: the caller writes the message number as decimal text and a newline; the server
// answers with its process id as decimal text and a newline, then hands the number on.
// Local sockets live in the temporary folder (TMPDIR), so tests with their own TMPDIR are apart.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLocalServer;

namespace platform {

QString instanceChannelName(); // "Corvane Instance" + the user id

// Connects to a running instance, sends the message and returns its process id; nothing when no
// instance answers within timeoutMs. Blocking; needs no event loop.
std::optional<qint64> sendToRunningInstance(std::uint32_t message, int timeoutMs = 2000,
                                            const QString& name = instanceChannelName());

// The listening side. Lives on a thread with an event loop (the user-interface thread).
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(std::uint32_t message)>;
    explicit InstanceServer(Handler handler, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Takes the name; a stale socket left by a crashed instance is removed. False when another
    // live instance holds the name.
    bool listen(const QString& name = instanceChannelName());

private:
    void onNewConnection();

    Handler m_handler;
    QLocalServer* m_server;
};

} // namespace platform
