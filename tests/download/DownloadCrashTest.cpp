// A client killed with SIGKILL in the middle of a download: Stock.DB stays sound, every security
// it committed is whole, and the next run completes.

#include "tests/download/DownloadEndToEnd.h"

#include <QProcess>

#include <csignal>

namespace {

using namespace download;
using namespace downloadtest;

class DownloadCrash : public DownloadEndToEnd
{
protected:
    sim::SimulatorOptions simOptions() override
    {
        sim::SimulatorOptions o = DownloadEndToEnd::simOptions();
        o.securities = 600; // long enough a run to be killed in its middle
        o.historyYears = 8;
        return o;
    }
    int storedSecurities(database::StockDatabase& db)
    {
        int n = 0;
        for (const char* suffix : {"SH", "SZ"})
            if (database::Statement s =
                    db.Prepare(QString::asprintf("SELECT COUNT(DISTINCT SecCode) FROM KLINE_%s;", suffix));
                s && sqlite3_step(s.get()) == SQLITE_ROW)
                n += sqlite3_column_int(s.get(), 0);
        return n;
    }
};

TEST_F(DownloadCrash, KilledClientLeavesWholeItemsAndTheNextRunCompletes)
{
    QProcess child;
    child.start(QStringLiteral(CRASH_HELPER), {appDir.path(), QString::number(server->quotePort())});
    ASSERT_TRUE(child.waitForStarted());
    // The simulator runs in this thread: keep its events going while the child downloads.
    ASSERT_TRUE(session->WaitFor(
        [&] {
            return child.state() == QProcess::Running && child.readAllStandardOutput().contains("running");
        },
        std::chrono::seconds(60)))
        << child.readAllStandardError().toStdString();
    {
        database::StockDatabase reader(appDir.path());
        ASSERT_TRUE(
            session->WaitFor([&] { return storedSecurities(reader) >= 20; }, std::chrono::seconds(120)));
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    {
        database::StockDatabase db(appDir.path());
        database::Statement check = db.Prepare(QStringLiteral("PRAGMA integrity_check;"));
        ASSERT_TRUE(check && sqlite3_step(check.get()) == SQLITE_ROW);
        EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0))),
                  QStringLiteral("ok"));
    }
    // Every security committed before the kill holds its whole history, not a part of it.
    const auto truth = simulatorHistory();
    database::StockDatabase after(appDir.path());
    const int killedAt = storedSecurities(after);
    EXPECT_GE(killedAt, 20);
    EXPECT_LT(killedAt, int(truth.size())) << "the kill came after the end";
    {
        database::StockDatabase db(appDir.path());
        int whole = 0;
        for (const protocol::SecurityId& id : allSecurities()) {
            const QByteArray stored = column(
                db, QString::asprintf("SELECT KLineData FROM KLINE_%s WHERE SecCode=%d ORDER BY TradeDate;",
                                      id.market == 0 ? "SH" : "SZ", id.code));
            if (stored.isEmpty())
                continue;
            const auto& bars = truth.at(std::int32_t{id.code});
            EXPECT_TRUE(stored == QByteArray(reinterpret_cast<const char*>(bars.data()),
                                             qsizetype(bars.size() * sizeof(protocol::DailyKLine))))
                << id.code;
            ++whole;
        }
        EXPECT_EQ(whole, killedAt);
    }

    // The next start runs to the end over what the killed run left.
    ASSERT_EQ(thread->Start(kTaskKLine | kTaskAbnormal, true), 1);
    ASSERT_TRUE(waitIdle());
    expectStoredEqualsSimulator();
}

} // namespace
