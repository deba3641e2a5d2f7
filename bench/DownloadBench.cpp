// The history download against a marketsim process (4500 securities, 8 years of history) on
// loopback, from an empty Stock.DB, in one measured sequence:
//   1. the daily K-line download with storing switched off (the network alone),
//   2. the full daily K-line download into an empty Stock.DB,
//   3. StoreDailyKLines of the same rows, read back from 2, into another empty Stock.DB, one
//      transaction per security (the database alone),
//   4. the abnormal download,
//   5. after a week of trading in the simulator, an incremental run of both tasks on the database
//      of 2 and 4.
// Each reports wall time, securities (or days) per second, rows per second and the peak RSS of
// this process during the phase (the simulator runs apart). Run by hand: build/bench/bench_download.

#include "bench/support/MarketsimProcess.h"
#include "cli/CliSession.h"
#include "download/DataDownLoadThread.h"
#include "protocol/MessageTypes.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace download;

constexpr int kSecurities = 4500;
constexpr int kYears = 8;

// Peak resident set of this process since the last reset, in MiB.
double peakRssMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A marketsim of kSecurities with kYears of history, as fast as it can answer, and its admin
// requests.
struct Marketsim : benchsupport::MarketsimProcess
{
    bool start()
    {
        return MarketsimProcess::start(
            {QStringLiteral("--quote-port"), QStringLiteral("0"), QStringLiteral("--web-port"),
             QStringLiteral("0"), QStringLiteral("--securities"), QString::number(kSecurities),
             QStringLiteral("--history-years"), QString::number(kYears), QStringLiteral("--date"),
             QStringLiteral("20241216"), QStringLiteral("--start-time"), QStringLiteral("14:00"),
             QStringLiteral("--speed"), QStringLiteral("0"), QStringLiteral("--log-level"),
             QStringLiteral("warn"), QStringLiteral("--push-interval"), QStringLiteral("0")},
            std::chrono::seconds(120), true);
    }
    bool admin(const QString& pathAndQuery)
    {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(webPort).arg(pathAndQuery)));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = nam.post(request, QByteArray());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        reply->deleteLater();
        return ok;
    }
};

// What the phases share, in the order they run.
struct Run
{
    QTemporaryDir root;
    std::unique_ptr<Marketsim> sim;
    std::unique_ptr<cli::CliSession> session;
    QString error;

    bool ready()
    {
        if (session)
            return true;
        sim = std::make_unique<Marketsim>();
        if (!sim->start()) {
            error = QStringLiteral("marketsim did not start");
            return false;
        }
        session = std::make_unique<cli::CliSession>(folder("client"));
        session->SetServer(QStringLiteral("127.0.0.1"), sim->quotePort);
        if (!session->Connect(error) ||
            !session->Login(QStringLiteral("demo"), QStringLiteral("demo123"), error) ||
            !session->LoadBasics(error))
            return false;
        return true;
    }
    QString folder(const char* name)
    {
        const QString path = root.filePath(QLatin1String(name));
        QDir().mkpath(path);
        return path;
    }

    struct Result
    {
        double seconds = 0;
        int items = 0;
        std::uint64_t rows = 0;
        int timedOut = 0;
        double simCpuSeconds = 0; // the simulator's CPU time during the run
        double writerSeconds = 0; // the writer thread's time in its transactions
        std::uint64_t transactions = 0;
    };
    // Runs the tasks to their end with a download thread of its own on appDir.
    Result download(const QString& appDir, unsigned tasks, bool incremental, bool store)
    {
        DownloadOptions options;
        options.appDir = appDir;
        options.storeEnabled = store;
        CDataDownLoadThread thread(options, session->sender(), session->store());
        thread.StartAndWait();
        session->connection().targets().set(protocol::ProtocolTargets::DownloadManager, thread.handle());
        const auto start = SteadyClock::now();
        const double cpuBefore = sim->cpuSeconds();
        Result r;
        if (thread.Start(tasks, incremental) == 1)
            session->WaitFor([&] { return thread.Instance()->Snapshot().state == kStateIdle; },
                             std::chrono::hours(2));
        r.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        r.simCpuSeconds = sim->cpuSeconds() - cpuBefore;
        r.writerSeconds = thread.Instance()->writerBusySeconds();
        r.transactions = thread.Instance()->writer().transactions();
        for (const TaskProgress& t : thread.Instance()->Snapshot().tasks) {
            if (!t.inRun)
                continue;
            r.items += t.total;
            r.rows += t.rows;
            r.timedOut += t.timedOut;
        }
        session->connection().targets().set(protocol::ProtocolTargets::DownloadManager, 0);
        return r;
    }
};

Run& run()
{
    static Run r;
    return r;
}

double g_networkSeconds = 0;
double g_fullSeconds = 0;
double g_databaseSeconds = 0;

void report(benchmark::State& state, const char* what, const Run::Result& r, double peak)
{
    state.SetIterationTime(r.seconds);
    state.counters["items_per_s"] = r.items / r.seconds;
    state.counters["rows_per_s"] = double(r.rows) / r.seconds;
    state.counters["rows"] = double(r.rows);
    state.counters["timed_out"] = r.timedOut;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["sim_cpu_s"] = r.simCpuSeconds;
    state.counters["writer_busy_s"] = r.writerSeconds;
    state.counters["transactions"] = double(r.transactions);
    std::printf("%s: %.2f s, %d items (%.0f/s), %llu rows (%.0f/s), %d timed out, peak RSS %.0f MiB, "
                "simulator CPU %.2f s, writer busy %.2f s in %llu transactions\n",
                what, r.seconds, r.items, r.items / r.seconds, static_cast<unsigned long long>(r.rows),
                double(r.rows) / r.seconds, r.timedOut, peak, r.simCpuSeconds, r.writerSeconds,
                static_cast<unsigned long long>(r.transactions));
    std::fflush(stdout);
}

void BM_1_KLineNetworkOnly(benchmark::State& state)
{
    if (!run().ready()) {
        state.SkipWithError(run().error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        resetPeakRss();
        const Run::Result r = run().download(run().folder("network"), kTaskKLine, false, false);
        g_networkSeconds = r.seconds;
        report(state, "K-lines, network only", r, peakRssMiB());
    }
}

void BM_2_KLineFull(benchmark::State& state)
{
    if (!run().ready()) {
        state.SkipWithError(run().error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        resetPeakRss();
        const Run::Result r = run().download(run().folder("full"), kTaskKLine, false, true);
        g_fullSeconds = r.seconds;
        report(state, "K-lines, full run", r, peakRssMiB());
    }
}

// Stores the rows of 2 again into an empty Stock.DB: securities of at most `rowsPerTransaction`
// records in all in each transaction (0: one security each, the design's shape; the writer's
// queue: what a full run can reach when the database is the slower half).
void databaseOnly(benchmark::State& state, const char* folder, std::size_t rowsPerTransaction)
{
    for (auto _ : state) {
        resetPeakRss();
        database::StockDatabase source(run().folder("full"));
        database::StockDatabase target(run().folder(folder));
        Run::Result r;
        std::vector<std::pair<int, std::vector<protocol::DailyKLine>>> group; // (code, rows)
        std::size_t groupRows = 0;
        const auto storeGroup = [&](const char* suffix) {
            const auto start = SteadyClock::now();
            {
                database::StockDatabase::Batch batch(target);
                for (const auto& [code, rows] : group)
                    target.StoreDailyKLines(suffix[1] == 'H' ? 0 : 1, code, rows);
            }
            r.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
            group.clear();
            groupRows = 0;
        };
        for (const char* suffix : {"SH", "SZ"}) {
            database::Statement codes =
                source.Prepare(QString::asprintf("SELECT DISTINCT SecCode FROM KLINE_%s;", suffix));
            while (codes && sqlite3_step(codes.get()) == SQLITE_ROW) {
                const int code = sqlite3_column_int(codes.get(), 0);
                // Newest first, as the download hands them over.
                std::vector<protocol::DailyKLine> rows;
                database::Statement s = source.Prepare(QString::asprintf(
                    "SELECT KLineData FROM KLINE_%s WHERE SecCode=%d ORDER BY TradeDate DESC;", suffix,
                    code));
                while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
                    protocol::DailyKLine k;
                    std::memcpy(&k, sqlite3_column_blob(s.get(), 0), sizeof k);
                    rows.push_back(k);
                }
                r.rows += rows.size();
                ++r.items;
                if (!group.empty() && groupRows + rows.size() > rowsPerTransaction)
                    storeGroup(suffix);
                groupRows += rows.size();
                group.emplace_back(code, std::move(rows));
            }
            if (!group.empty())
                storeGroup(suffix);
        }
        g_databaseSeconds = r.seconds;
        report(state,
               rowsPerTransaction == 0 ? "K-lines, database only, a transaction per security"
                                       : "K-lines, database only, grouped as the writer may",
               r, peakRssMiB());
        const double larger = std::max(g_networkSeconds, g_databaseSeconds);
        if (larger > 0) {
            state.counters["full_over_larger_half"] = g_fullSeconds / larger;
            std::printf("full run / larger half = %.3f (goal <= 1.15)\n", g_fullSeconds / larger);
        }
    }
}

void BM_3_KLineDatabaseOnly(benchmark::State& state)
{
    databaseOnly(state, "database", 0);
}
void BM_3b_KLineDatabaseOnlyGrouped(benchmark::State& state)
{
    databaseOnly(state, "database-grouped", DownloadOptions{}.writerQueueRows);
}

void BM_4_AbnormalFull(benchmark::State& state)
{
    if (!run().ready()) {
        state.SkipWithError(run().error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        resetPeakRss();
        report(state, "abnormal events, full run",
               run().download(run().folder("full"), kTaskAbnormal, false, true), peakRssMiB());
    }
}

// A week of trading: each day to its close, as a server lives through them, then the last day's
// session. (A date moved at once makes the simulator replay the trades of the recent days for
// every first page instead, about 0.5 ms each: see bench_sim_answers.)
bool liveThroughAWeek(Marketsim& sim)
{
    if (!sim.admin(QStringLiteral("/admin/clock?time=150100")))
        return false;
    for (const char* date : {"20241217", "20241218", "20241219", "20241220", "20241223"})
        if (!sim.admin(QStringLiteral("/admin/trading-date?date=%1").arg(QLatin1String(date))))
            return false;
    return sim.admin(QStringLiteral("/admin/clock?time=140000"));
}

void BM_5_IncrementalAfterAWeek(benchmark::State& state)
{
    if (!run().ready() || !liveThroughAWeek(*run().sim) || !run().session->LoadBasics(run().error)) {
        state.SkipWithError("the simulator's date did not move");
        return;
    }
    for (auto _ : state) {
        resetPeakRss();
        const Run::Result r = run().download(run().folder("full"), kTaskKLine | kTaskAbnormal, true, true);
        report(state, "both tasks, incremental after a week", r, peakRssMiB());
        if (g_fullSeconds > 0) {
            state.counters["over_full_kline_run"] = r.seconds / g_fullSeconds;
            std::printf("incremental / full K-line run = %.3f (goal < 0.10)\n", r.seconds / g_fullSeconds);
        }
    }
}

BENCHMARK(BM_1_KLineNetworkOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_2_KLineFull)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_3_KLineDatabaseOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_3b_KLineDatabaseOnlyGrouped)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_4_AbnormalFull)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_5_IncrementalAfterAWeek)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    run().session.reset();
    run().sim.reset();
    return 0;
}
