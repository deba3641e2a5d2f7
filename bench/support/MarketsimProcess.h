#pragma once
// What the benchmarks against a marketsim process (bench_simulator, bench_download) share: the
// process started with the given arguments, its ports read from its output, and its CPU time.
// Header only; the benchmark's main thread only.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace benchsupport {

struct MarketsimProcess
{
    QProcess process;
    quint16 quotePort = 0;
    quint16 webPort = 0;

    // Starts TULVE_APP_DIR/marketsim and waits up to `wait` for it to say "ready". True when it
    // did and named its quote port, and its web port if needsWebPort.
    bool start(const QStringList& arguments, std::chrono::seconds wait, bool needsWebPort)
    {
        process.start(QStringLiteral(TULVE_APP_DIR "/marketsim"), arguments);
        if (!process.waitForStarted())
            return false;
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!out.contains("ready") && std::chrono::steady_clock::now() < deadline) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("marketsim: quote port "))
                quotePort = quint16(line.mid(22).toUInt());
            if (line.startsWith("marketsim: web port "))
                webPort = quint16(line.mid(20).toUInt());
        }
        return quotePort != 0 && (webPort != 0 || !needsWebPort);
    }
    ~MarketsimProcess()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    // User plus system CPU seconds of the simulator so far.
    double cpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(process.processId()) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stoul(field);
            if (i == 15)
                stime = std::stoul(field);
        }
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
};

} // namespace benchsupport
