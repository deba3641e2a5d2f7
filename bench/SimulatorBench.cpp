// Load on marketsim: 20 clients each asking every second for the quotes of 100 securities and
// for a sweep of the whole market, against a marketsim process running in real time. Reports
// the simulator's CPU time per second of simulated trading (from /proc, the simulator alone).

#include "bench/support/MarketsimProcess.h"
#include "protocol/Framing.h"
#include "protocol/Requests.h"
#include "simulator/UserStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A marketsim in real time with 20 load users in a users file of its own.
struct Marketsim : benchsupport::MarketsimProcess
{
    // The directory is deleted together with this object, so the users file exists as long as the
    // Marketsim does.
    QTemporaryDir dir;

    // Writes the users file, then starts the process with its path. Returns false when the file
    // cannot be opened.
    bool start(int securities)
    {
        const QString users = dir.filePath(QStringLiteral("users.txt"));
        QFile f(users);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // One line per user: name, number and password hash, with load0 numbered 2000 and load19
        // numbered 2019. The names and the password must match the logins sent in runLoad.
        for (int i = 0; i < 20; ++i)
            f.write("load" + QByteArray::number(i) + " " + QByteArray::number(2000 + i) + " " +
                    sim::UserStore::hashPassword("loadpass", true) + "\n");
        // Closing flushes the buffered lines, so the process finds a complete file when it starts.
        f.close();
        // Port 0 leaves the choice of a free port open; runLoad connects to the one in quotePort.
        // At speed 1 a second of wall time is a second of simulated trading, which the CPU ratio
        // in runLoad relies on.
        return MarketsimProcess::start(
            {QStringLiteral("--quote-port"), QStringLiteral("0"), QStringLiteral("--web-port"),
             QStringLiteral("0"), QStringLiteral("--securities"), QString::number(securities),
             QStringLiteral("--start-time"), QStringLiteral("10:00"), QStringLiteral("--speed"),
             QStringLiteral("1"), QStringLiteral("--users"), users, QStringLiteral("--log-level"),
             QStringLiteral("warn"), QStringLiteral("--push-interval"), QStringLiteral("0")},
            std::chrono::seconds(60), false);
    }
};

// A blocking client for use by one thread. Bytes read in readUntil go through the receiver, which
// hands complete messages to QueueMessage; that only updates the counters and the list, which the
// caller's condition then tests without a lock.
class LoadClient final : public protocol::MessageSink
{
public:
    explicit LoadClient(quint16 port) : m_receiver(*this)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Once m_ok is false, after a failed connect, send or read, it stays false: send does
        // nothing more and readUntil no longer waits.
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~LoadClient() override { ::close(m_fd); }

    // Loops because a socket may accept only part of a frame. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return, where a SIGPIPE would otherwise end the whole
    // benchmark.
    void send(const QByteArray& message)
    {
        const QByteArray frame = protocol::EncodeFrame(message);
        qsizetype done = 0;
        while (m_ok && done < frame.size()) {
            const ssize_t n =
                ::send(m_fd, frame.constData() + done, std::size_t(frame.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                m_ok = false;
            else
                done += n;
        }
    }
    // Reads until `enough` holds or the deadline passes.
    template <typename Pred> bool readUntil(Pred enough, Clock::time_point deadline)
    {
        char buffer[65536];
        while (m_ok && !enough()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The rest is cut to whole milliseconds, so less than one millisecond counts as
            // passed.
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            // A timeout or an interrupted wait goes back to the top, where the condition and the
            // deadline are checked again.
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed the connection, a negative value an error; both end the
            // reading.
            if (n <= 0) {
                m_ok = false;
                break;
            }
            m_receiver.OnBytes(buffer, std::size_t(n));
        }
        return enough();
    }
    bool ok() const { return m_ok; }
    // A running total over the life of the connection, so a caller interested in one second must
    // take a difference.
    std::int64_t quotes = 0;
    std::vector<protocol::WatchItem> listed;
    int handshakes = 0;
    int logins = 0;

private:
    // The type is at byte 4 and the payload starts at byte 6. For quotes only the count at the
    // payload's start is read, so the client spends little time on each answer.
    void QueueMessage(QByteArray m) override
    {
        switch (std::uint8_t(m[4])) {
        case protocol::MSG_QUOTES:
            quotes += *reinterpret_cast<const std::int16_t*>(m.constData() + 6);
            break;
        case protocol::MSG_HANDSHAKE:
            ++handshakes;
            break;
        case protocol::MSG_LOGIN:
            // Any other result byte leaves the count alone, and the caller's wait for a login then
            // runs to its deadline.
            logins += m[6] == 1;
            break;
        // The market is at byte 6, the count at byte 11, and records of 20 bytes follow from byte
        // 15, so record 2 starts at 15 + 40 = 55.
        case protocol::MSG_SECURITY_LIST: {
            const std::uint8_t market = std::uint8_t(m[6]);
            const int n = *reinterpret_cast<const std::int16_t*>(m.constData() + 11);
            for (int i = 0; i < n; ++i) {
                protocol::SecurityBase b;
                // Copied because these offsets are not aligned for the record's fields.
                std::memcpy(&b, m.constData() + 15 + 20 * i, sizeof b);
                listed.push_back({market, b.code});
            }
            break;
        }
        default:
            break;
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    protocol::FrameReceiver m_receiver;
};

// Each call starts a simulator of its own, fetches the codes once outside the measurement and then
// measures; zero clients gives the idle cost to compare against.
void runLoad(benchmark::State& state, int clients)
{
    const int securities = 4500;
    const int seconds = 20;
    Marketsim sim;
    if (!sim.start(securities)) {
        state.SkipWithError("marketsim did not start");
        return;
    }
    // The codes of the market, from the security lists as the client gets them.
    std::vector<protocol::WatchItem> all;
    {
        LoadClient c(sim.quotePort);
        c.send(protocol::BuildHandshake(100000));
        // The results of these waits are not tested one by one: a failed login or a missing list
        // shows up as too few codes in the size check below.
        c.send(protocol::BuildLogin(QStringLiteral("load0"), QStringLiteral("loadpass")));
        c.readUntil([&] { return c.logins == 1; }, Clock::now() + std::chrono::seconds(20));
        c.send(protocol::BuildSecurityListRequest(0));
        c.send(protocol::BuildSecurityListRequest(1));
        c.readUntil([&] { return c.listed.size() >= std::size_t(securities); },
                    Clock::now() + std::chrono::seconds(20));
        all = c.listed;
    }
    // Also keeps the arithmetic in the threads valid, which takes a remainder by all.size() - 100
    // and cuts windows of 100 codes.
    if (all.size() < std::size_t(securities)) {
        state.SkipWithError("no security list");
        return;
    }
    for (auto _ : state) {
        // Read before the clients exist and again after they are joined, so the difference
        // includes the cost of their connections and logins.
        const double cpuBefore = sim.cpuSeconds();
        const auto start = Clock::now();
        std::atomic<std::int64_t> quotes{0};
        std::atomic<int> late{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < clients; ++k) {
            // k is captured by value because the loop goes on changing it. The rest is by
            // reference, which holds because the threads are joined within the iteration; the
            // shared list is only read.
            threads.emplace_back([&, k] {
                LoadClient c(sim.quotePort);
                c.send(protocol::BuildHandshake(100000));
                c.send(protocol::BuildLogin(QStringLiteral("load%1").arg(k), QStringLiteral("loadpass")));
                c.readUntil([&] { return c.logins == 1; }, Clock::now() + std::chrono::seconds(20));
                for (int s = 0; s < seconds; ++s) {
                    // Counted from the common start, so a slow second does not shift the later
                    // ones and all clients send at about the same moment.
                    const auto tick = start + std::chrono::seconds(s);
                    std::this_thread::sleep_until(tick);
                    const std::int64_t before = c.quotes;
                    // 100 securities of a page of the list, then the whole market in requests of 1000.
                    const std::size_t first = std::size_t((k * 397 + s * 100) % (all.size() - 100));
                    // The remainder keeps the window inside the list: with 4500 codes, client 19
                    // in second 19 gets 9443 % 4400 = 643 and asks for entries 643 to 742.
                    c.send(protocol::BuildQuotesRequest(std::span(all).subspan(first, 100)));
                    // With 4500 codes this makes four requests of 1000 and a last one of 500.
                    for (std::size_t from = 0; from < all.size(); from += 1000)
                        c.send(protocol::BuildQuotesRequest(
                            std::span(all).subspan(from, std::min<std::size_t>(1000, all.size() - from))));
                    const bool inTime = c.readUntil([&] { return c.quotes - before >= securities; },
                                                    tick + std::chrono::seconds(1));
                    // Adds one for each client and second that missed its deadline, so 20 clients
                    // over 20 seconds can reach 400 at most.
                    late += !inTime;
                }
                quotes += c.quotes;
            });
        }
        // Without clients no thread fills the time, so the idle run waits out the same 20 seconds
        // here.
        if (clients == 0)
            std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
        for (std::thread& t : threads)
            t.join();
        // Measured, not assumed to be 20 seconds: clients finish as soon as their last answers are
        // in, or later if the machine falls behind.
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = sim.cpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        state.counters["sim_cpu_s_per_sim_s"] = cpu / wall;
        state.counters["quote_blocks_per_s"] = double(quotes.load()) / wall;
        state.counters["late_seconds"] = late.load();
        std::printf("%d clients, %d s: simulator CPU %.2f s over %.1f s of simulated trading = %.3f CPU s "
                    "per simulated s; "
                    "%.0f quote blocks/s; %d client-seconds late\n",
                    clients, seconds, cpu, wall, cpu / wall, double(quotes.load()) / wall, late.load());
    }
}

void BM_Marketsim_Idle(benchmark::State& state)
{
    runLoad(state, 0);
}
// Uses every user in the file; a higher client number would try names that have no entry there.
void BM_Marketsim_TwentyClients(benchmark::State& state)
{
    runLoad(state, 20);
}

// One iteration already lasts about 20 seconds, so the library must not repeat it. Manual time
// makes it report the wall time set in runLoad, without the simulator's start.
BENCHMARK(BM_Marketsim_Idle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Marketsim_TwentyClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
