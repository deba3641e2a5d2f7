// A client that writes one kind of data in a loop until it is killed: "watchlist" rewrites the
// stored watchlist through the cache worker, "messages" stores pushed messages one at a time,
// "ini" rewrites one key of a settings file. Before each write it prints "begin N", after it
// "done N", so the crash tests can kill it in the middle of write N. Given a generation and a row,
// a database write stops inside its transaction once it changed that many rows, says
// "inside N" and waits there to be killed.

#include "database/PopMsg.h"
#include "database/StockDatabase.h"
#include "database/Watchlist.h"
#include "foundation/AppSettings.h"
#include "foundation/IniFile.h"
#include "protocol/Targets.h"
#include "store/StockCacheHandler.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The watchlist of generation n, long enough that its rewrite takes a while.
constexpr int kWatchCount = 300;

void say(const char* what, long long n)
{
    std::printf("%s %lld\n", what, n);
    std::fflush(stdout);
}

// Where to stop: the write under way, and the rows it changed so far.
std::atomic<long long> g_generation{0};
std::atomic<long long> g_rows{0};
long long g_stopGeneration = 0;
long long g_stopRow = 0;

void onRowChanged(void*, int, const char*, const char*, sqlite3_int64)
{
    if (g_generation == g_stopGeneration && ++g_rows == g_stopRow) {
        say("inside", g_generation);
        for (;;)
            ::pause();
    }
}

void begin(database::StockDatabase& db, long long n)
{
    g_generation = n;
    g_rows = 0;
    if (n == 1 && g_stopRow > 0)
        sqlite3_update_hook(db.handle(), onRowChanged, nullptr);
    say("begin", n);
}

int runWatchlist(const QString& appDir, const QString& keyFile)
{
    database::StockDatabase db(appDir, platform::systemClock(), keyFile);
    database::Watchlist watchlist;
    foundation::CAppSettings login(appDir);
    protocol::ProtocolTargets targets;
    store::CStockCacheHandler cache(db, watchlist, login, targets);
    cache.Start();
    for (long long n = 1;; ++n) {
        watchlist.With([n](std::vector<protocol::WatchItem>& items) {
            items.clear();
            for (int i = 0; i < kWatchCount; ++i)
                items.push_back(protocol::WatchItem{std::uint8_t(i % 2), std::int32_t(n * 1000 + i)});
        });
        begin(db, n);
        cache.send(store::UM_WATCHLIST_CHANGE, 0, 0);
        say("done", n);
    }
}

int runMessages(const QString& appDir, const QString& keyFile)
{
    database::StockDatabase db(appDir, platform::systemClock(), keyFile);
    for (long long n = 1;; ++n) {
        database::ST_PopMsg_Cache message;
        message.setKind('A');
        message.setSecCode(std::int32_t(n));
        message.title = QStringLiteral("message %1").arg(n);
        message.abstract = QString(200, QLatin1Char('x'));
        begin(db, n);
        db.InsertPopMessages({&message, 1});
        say("done", n);
    }
}

int runIni(const QString& path)
{
    for (long long n = 1;; ++n) {
        say("begin", n);
        if (!foundation::IniFile::writeValue(path, QStringLiteral("Crash"), QStringLiteral("Generation"),
                                             QString::number(n)))
            return 1;
        say("done", n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    if (argc >= 6) {
        g_stopGeneration = std::atoll(argv[4]);
        g_stopRow = std::atoll(argv[5]);
    }
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QString extra = QString::fromLocal8Bit(argv[3]);
    if (std::strcmp(argv[1], "watchlist") == 0)
        return runWatchlist(target, extra);
    if (std::strcmp(argv[1], "messages") == 0)
        return runMessages(target, extra);
    if (std::strcmp(argv[1], "ini") == 0)
        return runIni(target);
    return 2;
}
