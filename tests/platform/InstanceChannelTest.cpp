/*
 * Checks the channel through which a second start of the program reaches the running instance. A
 * client sends a number to the server's local socket, the server hands it to its callback and
 * answers with its process id. InstanceServer needs the event loop of the test's thread, so
 * clients that expect an answer from it run on another thread while the test waits in waitFor.
 * Stale socket files and peers with wrong answers are built from plain Unix sockets. The socket
 * names are paths in temporary folders, apart from the check of the default name.
 */
#include "platform/InstanceChannel.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

constexpr std::uint32_t kShowWindow = 1124;

// A client on another thread: the server answers from this thread's event loop.
std::optional<qint64> sendFromOtherThread(std::uint32_t message, const QString& name)
{
    // The send blocks its thread, so calling it here would keep the server from answering. The
    // references it captures stay valid even after a failed wait, because the destructor of a
    // future from std::async waits for its task.
    auto result = std::async(std::launch::async, [&] { return sendToRunningInstance(message, 5000, name); });
    const bool done = testsupport::waitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(done);
    return done ? result.get() : std::nullopt;
}

int unixSocket(const QString& path, sockaddr_un& addr)
{
    // Cleared first, so a path cut to the size of sun_path still ends in a zero.
    addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray native = path.toLocal8Bit();
    std::memcpy(addr.sun_path, native.constData(),
                std::min<std::size_t>(native.size(), sizeof addr.sun_path - 1));
    // Returns a socket that is neither bound nor connected, or a negative value on failure. The
    // caller checks and closes it.
    return ::socket(AF_UNIX, SOCK_STREAM, 0);
}

// Leaves the socket file of a listener that died without cleaning up.
void makeStaleSocket(const QString& path)
{
    sockaddr_un addr;
    const int fd = unixSocket(path, addr);
    ASSERT_GE(fd, 0);
    // Binding creates the file, and closing the descriptor does not remove it. What stays behind
    // is a name that refuses connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

} // namespace

TEST(InstanceChannel, NameCarriesTheUserId)
{
    EXPECT_EQ(instanceChannelName(), QStringLiteral("Corvane Instance") + QString::number(getuid()));
}

TEST(InstanceChannel, MessageReachesServerAndPidComesBack)
{
    testsupport::TempDir dir;
    const QString name = dir.file(QStringLiteral("channel"));
    std::vector<std::uint32_t> got;
    InstanceServer server([&](std::uint32_t m) { got.push_back(m); });
    ASSERT_TRUE(server.listen(name));

    // Besides an ordinary number this sends both ends of the 32-bit range. The server runs in this
    // process, so the answer must be our own id.
    for (std::uint32_t message : {kShowWindow, 0u, 4294967295u}) {
        const auto pid = sendFromOtherThread(message, name);
        ASSERT_TRUE(pid.has_value());
        EXPECT_EQ(*pid, QCoreApplication::applicationPid());
        ASSERT_TRUE(testsupport::waitFor([&] { return !got.empty(); }));
        EXPECT_EQ(got.back(), message);
        // Emptied so that the next round's wait cannot be satisfied by the old message.
        got.clear();
    }
}

TEST(InstanceChannel, SecondListenFailsWhileFirstLives)
{
    testsupport::TempDir dir;
    const QString name = dir.file(QStringLiteral("channel"));
    int firstGot = 0;
    // Held by pointer so that the test can end the first instance while the second object lives
    // on.
    auto first = std::make_unique<InstanceServer>([&](std::uint32_t) { ++firstGot; });
    ASSERT_TRUE(first->listen(name));
    InstanceServer second([](std::uint32_t) {});
    EXPECT_FALSE(second.listen(name));
    // The failed attempt left the first instance reachable.
    EXPECT_TRUE(sendFromOtherThread(kShowWindow, name).has_value());
    ASSERT_TRUE(testsupport::waitFor([&] { return firstGot == 1; }));

    first.reset();
    // A failed listen does not use up the object: it can take the name once that is free.
    EXPECT_TRUE(second.listen(name));
}

TEST(InstanceChannel, StaleSocketIsTakenOver)
{
    testsupport::TempDir dir;
    const QString name = dir.file(QStringLiteral("channel"));
    makeStaleSocket(name);
    // Called directly on this thread, since no server here has to run for the refusal to arrive.
    EXPECT_FALSE(sendToRunningInstance(kShowWindow, 2000, name).has_value());

    std::uint32_t got = 0;
    InstanceServer server([&](std::uint32_t m) { got = m; });
    ASSERT_TRUE(server.listen(name));
    EXPECT_EQ(sendFromOtherThread(kShowWindow, name), QCoreApplication::applicationPid());
    ASSERT_TRUE(testsupport::waitFor([&] { return got == kShowWindow; }));
}

TEST(InstanceChannel, NoInstanceMeansNoAnswer)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(sendToRunningInstance(kShowWindow, 2000, dir.file(QStringLiteral("nobody"))).has_value());
}

TEST(InstanceChannel, ServerIgnoresMalformedRequests)
{
    testsupport::TempDir dir;
    const QString name = dir.file(QStringLiteral("channel"));
    int calls = 0;
    InstanceServer server([&](std::uint32_t) { ++calls; });
    ASSERT_TRUE(server.listen(name));

    // Not a number, a negative one, 2^32 as the first value too large for the message type, and
    // 100 digits without a line end.
    for (const QByteArray& request :
         {QByteArray("abc\n"), QByteArray("-5\n"), QByteArray("4294967296\n"), QByteArray(100, '1')}) {
        SCOPED_TRACE(request.toStdString());
        // Uses a bare socket, because sendToRunningInstance takes a number and could not send
        // these bytes.
        auto answer = std::async(std::launch::async, [&] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(5000))
                return QByteArray("not connected");
            socket.write(request);
            socket.waitForBytesWritten(5000);
            // The server closes without answering.
            while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000)) {
            }
            return socket.readAll();
        });
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        // A failed connection would return a text, so an empty answer proves that the server was
        // reached and stayed silent.
        EXPECT_EQ(answer.get(), QByteArray());
    }
    EXPECT_EQ(calls, 0);
    // Still serving proper requests.
    EXPECT_TRUE(sendFromOtherThread(kShowWindow, name).has_value());
}

TEST(InstanceChannel, AnswerMustBeThePeersOwnPid)
{
    // A listener that answers with a process id of its choice: only its true id is believed.
    const struct
    {
        QByteArray answer;
        bool believed;
    } cases[] = {
        {QByteArray::number(getpid()) + '\n', true},
        {QByteArray("1\n"), false},
        {QByteArray("12x\n"), false},
        {QByteArray::number(getpid()), false}, // no line end before the close
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        testsupport::TempDir dir;
        const QString name = dir.file(QStringLiteral("fake"));
        sockaddr_un addr;
        const int fd = unixSocket(name, addr);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Listening starts before the thread does, so the client can connect even if accept has
        // not been called yet.
        ASSERT_EQ(::listen(fd, 1), 0);
        std::thread fake([&] {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[64];
            std::size_t got = 0;
            // A request may arrive in pieces, so this reads up to the line end, the end of the
            // stream or a full buffer before answering.
            while (got < sizeof buffer) {
                const ssize_t n = ::read(client, buffer + got, sizeof buffer - got);
                if (n <= 0)
                    break;
                got += std::size_t(n);
                if (std::memchr(buffer, '\n', got))
                    break;
            }
            [[maybe_unused]] const ssize_t w =
                ::write(client, c.answer.constData(), std::size_t(c.answer.size()));
            ::close(client);
        });
        // May block this thread, since the answer comes from the fake listener's own thread.
        const auto pid = sendToRunningInstance(kShowWindow, 5000, name);
        fake.join();
        ::close(fd);
        EXPECT_EQ(pid.has_value(), c.believed);
        if (pid) {
            EXPECT_EQ(*pid, getpid());
        }
    }
}
