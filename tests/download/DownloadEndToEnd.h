/*
 * Runs the real download against a simulator in the same process and compares what lands in
 * Stock.DB with the simulator's own data, byte for byte. SetUp brings up the server, then the
 * session, then the download thread, because each is built on the one before it. A test starts a
 * run through the thread, waits with waitIdle and then calls the expect methods, which open
 * Stock.DB on their own. The simulator's events run on the test thread, so waits have to go
 * through session->WaitFor; a plain sleep would stop the server from answering. Derived fixtures
 * change the market or the time-outs by overriding simOptions and options.
 */
#pragma once
// The fixture of the download tests against marketsim: an in-process simulator with a small,
// frozen market, the client's connection (logged in, security lists and trading date loaded), a
// download thread registered with it, and Stock.DB in a temporary app folder. Test thread only.

#include "cli/CliSession.h"
#include "download/DataDownLoadThread.h"
#include "download/DownloadProgress.h"
#include "protocol/MessageTypes.h"
#include "simulator/Answers.h"
#include "tests/download/DownloadTestSupport.h"
#include "tests/simulator/SimTestSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>

namespace downloadtest {

// In milliseconds, and short enough for a test to outwait: the dropped-connection test waits this
// plus 500, 2000 ms, to show that no item times out meanwhile.
constexpr int kKLineTimeoutForTests = 1500;
constexpr std::int32_t kStartDate = 20241216; // a Monday

class DownloadEndToEnd : public simtest::SimFixture
{
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once and TearDown still runs, so session and thread may
        // both be null there.
        server = startSim(simOptions());
        ASSERT_TRUE(server);
        session = std::make_unique<cli::CliSession>(appDir.path());
        session->SetServer(QStringLiteral("127.0.0.1"), server->quotePort());
        // The main window's part: pass the connection states on to the download.
        session->setObserver([this](int target, std::uint32_t m, std::uintptr_t w, std::intptr_t,
                                    const QByteArray*) {
            // thread is still null while SetUp connects and logs in, so connection states that
            // arrive before startThread are dropped here.
            if (target == protocol::ProtocolTargets::LoginDialog && m == protocol::UM_CONN_STATE && thread)
                thread->ConnectionStateChanged(int(w));
        });
        QString error;
        ASSERT_TRUE(session->Connect(error)) << error.toStdString();
        ASSERT_TRUE(session->Login(QStringLiteral("demo"), QStringLiteral("demo123"), error))
            << error.toStdString();
        ASSERT_TRUE(session->LoadBasics(error)) << error.toStdString();
        startThread();
    }
    void TearDown() override
    {
        // The target is cleared first, so that the connection holds no handle of a thread being
        // destroyed. The thread then goes before the session, whose sender and store it was given.
        if (session)
            session->connection().targets().set(protocol::ProtocolTargets::DownloadManager, 0);
        thread.reset();
        session.reset();
    }

    virtual sim::SimulatorOptions simOptions()
    {
        sim::SimulatorOptions o = smallOptions(usersFile());
        // Small figures keep a full run well inside waitIdle's 120 seconds; DownloadCrash raises
        // them to 600 and 8 to have time for its kill.
        o.securities = 40;
        o.historyYears = 2;
        o.startDay = sim::dayFromDate(kStartDate);
        o.startSeconds = 14 * 3600;
        return o;
    }
    virtual download::DownloadOptions options()
    {
        download::DownloadOptions o;
        o.appDir = appDir.path();
        o.klineTimeoutMs = kKLineTimeoutForTests;
        o.abnormalTimeoutMs = 1000;
        o.checkIntervalMs = 100;
        return o;
    }
    void startThread()
    {
        thread =
            std::make_unique<download::CDataDownLoadThread>(options(), session->sender(), session->store());
        // The handle is read only after StartAndWait has returned.
        thread->StartAndWait();
        session->connection().targets().set(protocol::ProtocolTargets::DownloadManager, thread->handle());
    }

    // Returns false if the deadline passes first. A manager that never started, or was cancelled,
    // is idle too, so check that Start returned 1 before calling this, and check the tasks' done
    // flags where completion matters. A paused run is not idle and would wait out the deadline.
    bool waitIdle(std::chrono::milliseconds deadline = std::chrono::seconds(120))
    {
        return session->WaitFor(
            [&] {
                const download::DownloadSnapshot s = thread->Instance()->Snapshot();
                return s.state == download::kStateIdle;
            },
            deadline);
    }
    // A running total counted at the server: a request just sent may not show yet, and a test of a
    // second run subtracts the value taken before it.
    std::uint64_t requests(std::uint8_t type) { return server->services().control.requests[type].load(); }

    // Logs in again on the connection that came back, and says so to the download.
    bool relogin()
    {
        if (!session->WaitFor([&] { return session->connection().state() == protocol::CONN_READY; },
                              std::chrono::seconds(20)))
            return false;
        QString error;
        if (!session->Login(QStringLiteral("demo"), QStringLiteral("demo123"), error))
            return false;
        // The observer set in SetUp passes on connection states only, so the login result has to
        // be handed over here.
        thread->AccountLoginResult(true);
        return true;
    }

    // The securities the K-line task downloads: the store's, indexes left out.
    std::vector<protocol::SecurityId> allSecurities()
    {
        std::vector<protocol::SecurityId> out;
        for (std::uint8_t market : {protocol::kMarketShanghai, protocol::kMarketShenzhen}) {
            store::SecuritySeries& table = session->store().Securities(market);
            // The table is its own lock. The ids are copied out under it, one market at a time, so
            // the result can be used without holding it.
            std::lock_guard lock(table);
            for (std::int32_t i = 0; i < table.Count(); ++i)
                if (!(table.At(i)->base.kindBits & protocol::kKindIndex))
                    out.push_back({market, table.At(i)->base.code});
        }
        return out;
    }
    // Each security's daily history as the simulator holds it now, up to the day before the
    // trading day, by code.
    std::map<std::int32_t, std::vector<protocol::DailyKLine>> simulatorHistory()
    {
        const auto snap = server->engine().snapshot();
        // When a test moves the date from 20241216 to 20241223, the last bar becomes that of
        // 20241220, which adds five weekdays.
        const int lastDay = sim::previousTradingDay(snap->day->day);
        std::map<std::int32_t, std::vector<protocol::DailyKLine>> out;
        for (const protocol::SecurityId& id : allSecurities()) {
            const int index = snap->universe->find(id.market, id.code);
            // ASSERT needs a void function, so a security the simulator lacks is only recorded as
            // a failure and left out of the map; truth.at in expectKLines would then throw for it.
            EXPECT_GE(index, 0);
            if (index >= 0)
                out[std::int32_t{id.code}] = sim::dailyBarsOf(*snap, index, lastDay);
        }
        return out;
    }
    // Every security's stored daily history equals the truth, byte for byte.
    void expectKLines(const std::map<std::int32_t, std::vector<protocol::DailyKLine>>& truth)
    {
        database::StockDatabase db(appDir.path());
        const auto securities = allSecurities();
        // With no securities the loop would compare nothing and pass.
        ASSERT_FALSE(securities.empty());
        for (const protocol::SecurityId& id : securities) {
            const std::vector<protocol::DailyKLine>& bars = truth.at(std::int32_t{id.code});
            const QByteArray stored = column(
                db, QString::asprintf("SELECT KLineData FROM KLINE_%s WHERE SecCode=%d ORDER BY TradeDate;",
                                      id.market == 0 ? "SH" : "SZ", id.code));
            const QByteArray expected(reinterpret_cast<const char*>(bars.data()),
                                      qsizetype(bars.size() * sizeof(protocol::DailyKLine)));
            // A wrong size means missing or extra days and ends the check at once; differing bytes
            // are recorded and the loop goes on to the next security.
            ASSERT_EQ(stored.size(), expected.size()) << id.code;
            EXPECT_TRUE(stored == expected) << id.code;
        }
    }
    // The stored abnormal days that `which` picks equal the simulator's events of the day (from
    // 09:30), grouped by code as they are stored. Returns how many days were compared.
    int expectAbnormalDays(const std::function<bool(std::int32_t)>& which = {})
    {
        database::StockDatabase db(appDir.path());
        const auto snap = server->engine().snapshot();
        std::vector<std::int32_t> days;
        if (database::Statement s = db.Prepare(QStringLiteral("SELECT DISTINCT TradeDate FROM ABNORMAL_SH;")))
            while (sqlite3_step(s.get()) == SQLITE_ROW)
                days.push_back(sqlite3_column_int(s.get(), 0));
        // The days come from the table itself, so a day that was not stored is not compared. The
        // count returned is what lets a caller demand enough days.
        int compared = 0;
        for (std::int32_t day : days) {
            if (which && !which(day))
                continue;
            ++compared;
            const QByteArray stored = column(
                db, QString::asprintf(
                        "SELECT AbnormalData FROM ABNORMAL_SH WHERE TradeDate=%d ORDER BY rowid;", day));
            EXPECT_TRUE(stored == simulatorEvents(snap->day->day, day)) << day;
        }
        return compared;
    }
    QByteArray simulatorEvents(int tradeDay, std::int32_t day)
    {
        // This is a copy, so the filter and the sort below leave the simulator's archive as it is.
        std::vector<protocol::AbnormalEvent> truth =
            *server->services().archive.eventsOf(tradeDay, sim::dayFromDate(day));
        // Times read as HHMMSS: 92959 is dropped, 93000 stays.
        std::erase_if(truth, [](const protocol::AbnormalEvent& e) { return std::int32_t(e.time) < 93000; });
        // The sort must be stable: events of one code keep their archive order, and swapping two
        // of them would break the byte comparison.
        std::stable_sort(truth.begin(), truth.end(), [](const auto& a, const auto& b) {
            return std::int32_t(a.code) < std::int32_t(b.code);
        });
        return QByteArray(reinterpret_cast<const char*>(truth.data()),
                          qsizetype(truth.size() * sizeof(protocol::AbnormalEvent)));
    }
    // Pass false after a run of the K-line task alone, since the abnormal table then has no days
    // to reach the count.
    void expectStoredEqualsSimulator(bool abnormal = true)
    {
        expectKLines(simulatorHistory());
        if (abnormal) {
            EXPECT_GT(expectAbnormalDays(), 200);
        }
    }
    int lastUpdateRows()
    {
        database::StockDatabase db(appDir.path());
        database::Statement s = db.Prepare(QStringLiteral("SELECT COUNT(*) FROM LASTUPDATE;"));
        // -1 tells a failed query from an empty table, which gives 0.
        return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : -1;
    }
    static QByteArray column(database::StockDatabase& db, const QString& sql)
    {
        // Joins the first column of all rows into one array. A statement that cannot be prepared
        // gives the same empty result as a query without rows. Each blob is copied before the next
        // step, which would invalidate its pointer.
        QByteArray out;
        if (database::Statement s = db.Prepare(sql))
            while (sqlite3_step(s.get()) == SQLITE_ROW)
                out.append(static_cast<const char*>(sqlite3_column_blob(s.get(), 0)),
                           sqlite3_column_bytes(s.get(), 0));
        return out;
    }

    // Members are destroyed in reverse order, so the folder outlives the session and the thread
    // that use it.
    testsupport::TempDir appDir;
    std::unique_ptr<cli::CliSession> session;
    std::unique_ptr<download::CDataDownLoadThread> thread;
};

} // namespace downloadtest
