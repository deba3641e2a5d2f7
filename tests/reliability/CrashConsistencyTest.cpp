// A writing client killed with SIGKILL in the middle of a write: at the next open Stock.DB is
// sound, everything written before the kill is there, and a settings file is the old or the new
// one. Each kind of write is killed at several points of its loop.

#include "database/StockDatabase.h"
#include "foundation/IniFile.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>

namespace {

using testsupport::TempDir;

// Where to kill: in write `generation`, once it changed `row` rows inside its transaction (the
// helper waits there) or, with row 0, once it began; then after spinning `delayUs` more.
struct KillPoint
{
    long long generation;
    int row;
    int delayUs;
};
const KillPoint kWatchlistKills[] = {{2, 1, 0}, {3, 150, 0},  {4, 300, 0},
                                     {6, 0, 0}, {8, 0, 2000}, {11, 0, 6000}};
const KillPoint kMessageKills[] = {{2, 1, 0}, {5, 1, 0}, {7, 0, 150}, {10, 0, 700}, {14, 0, 3000}};
const KillPoint kSettingsKills[] = {{2, 0, 0}, {3, 0, 150}, {5, 0, 700}, {8, 0, 2000}, {11, 0, 6000}};

class CrashConsistency : public ::testing::Test
{
protected:
    // Starts the helper, kills it at the point given and returns the last write it finished.
    long long runAndKill(QStringList args, const KillPoint& point)
    {
        args << QString::number(point.generation) << QString::number(point.row);
        QProcess child;
        child.start(QStringLiteral(CRASH_WRITER), args);
        EXPECT_TRUE(child.waitForStarted(10000));
        const QByteArray marker =
            (point.row > 0 ? "inside " : "begin ") + QByteArray::number(point.generation) + "\n";
        QByteArray out;
        const bool begun = testsupport::waitFor(
            [&] {
                child.waitForReadyRead(20);
                out += child.readAllStandardOutput();
                return out.contains(marker) || child.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60));
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(point.delayUs);
        while (std::chrono::steady_clock::now() < until) {
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        EXPECT_TRUE(child.waitForFinished(10000));
        EXPECT_TRUE(begun && out.contains(marker))
            << out.toStdString() << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        out += child.readAllStandardOutput();
        long long done = 0;
        const QRegularExpression line(QStringLiteral("^done (\\d+)$"), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromLatin1(out)); it.hasNext();)
            done = std::max(done, it.next().captured(1).toLongLong());
        return done;
    }

    static void expectSound(database::StockDatabase& db)
    {
        database::Statement check = db.Prepare(QStringLiteral("PRAGMA integrity_check;"));
        ASSERT_TRUE(check && sqlite3_step(check.get()) == SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)), "ok");
    }

    static std::vector<long long> column(database::StockDatabase& db, const QString& sql)
    {
        std::vector<long long> values;
        database::Statement s = db.Prepare(sql);
        while (s && sqlite3_step(s.get()) == SQLITE_ROW)
            values.push_back(sqlite3_column_int64(s.get(), 0));
        return values;
    }

    TempDir dir;
};

// The watchlist the helper writes in generation n.
std::vector<long long> watchlistOf(long long n)
{
    std::vector<long long> codes;
    for (int i = 0; i < 300; ++i)
        codes.push_back(n * 1000 + i);
    return codes;
}

TEST_F(CrashConsistency, KilledWatchlistSaveLeavesTheOldOrTheNewList)
{
    for (const KillPoint& point : kWatchlistKills) {
        SCOPED_TRACE(testing::Message() << "kill in save " << point.generation << " row " << point.row << " +"
                                        << point.delayUs << "us");
        const long long done =
            runAndKill({QStringLiteral("watchlist"), dir.path(), dir.file(QStringLiteral("key"))}, point);
        ASSERT_GE(done, point.generation - 1);
        database::StockDatabase db(dir.path(), platform::systemClock(), dir.file(QStringLiteral("key")));
        expectSound(db);
        const auto stored = column(db, QStringLiteral("SELECT SecCode FROM CUSTOMSTOCK;"));
        EXPECT_TRUE(stored == watchlistOf(done) || stored == watchlistOf(done + 1))
            << "finished save " << done << ", " << stored.size() << " rows stored, first "
            << (stored.empty() ? 0 : stored.front());
    }
}

TEST_F(CrashConsistency, KilledMessageInsertKeepsEveryStoredMessage)
{
    for (const KillPoint& point : kMessageKills) {
        SCOPED_TRACE(testing::Message() << "kill in insert " << point.generation << " row " << point.row
                                        << " +" << point.delayUs << "us");
        const QString key = dir.file(QStringLiteral("key"));
        {
            // Every run starts over, so the rows are exactly what this run stored.
            database::StockDatabase db(dir.path(), platform::systemClock(), key);
            ASSERT_TRUE(db.Execute(QStringLiteral("DELETE FROM PopMsg;")));
        }
        const long long done = runAndKill({QStringLiteral("messages"), dir.path(), key}, point);
        ASSERT_GE(done, point.generation - 1);
        database::StockDatabase db(dir.path(), platform::systemClock(), key);
        expectSound(db);
        const auto codes = column(db, QStringLiteral("SELECT SecCode FROM PopMsg ORDER BY Seq;"));
        ASSERT_GE(codes.size(), std::size_t(done));
        ASSERT_LE(codes.size(), std::size_t(done + 1));
        for (std::size_t i = 0; i < codes.size(); ++i)
            ASSERT_EQ(codes[i], (long long)(i + 1));
        // The store takes new messages after the kill.
        database::ST_PopMsg_Cache next;
        next.setKind('A');
        next.setSecCode(999999);
        db.InsertPopMessages({&next, 1});
        EXPECT_EQ(column(db, QStringLiteral("SELECT COUNT(*) FROM PopMsg WHERE SecCode=999999;")),
                  std::vector<long long>{1});
    }
}

TEST_F(CrashConsistency, KilledSettingsWriteLeavesTheOldOrTheNewFile)
{
    // A big file, so that its rewrite is under way for a while.
    QByteArray padding;
    for (int i = 0; i < 20000; ++i)
        padding += "Key" + QByteArray::number(i) + "=a value that fills the settings file " +
                   QByteArray::number(i * 7) + "\r\n";
    const QByteArray head = "[Pad]\r\n" + padding;
    const QString path = dir.write(QStringLiteral("Settings.ini"), head + "[Crash]\r\nGeneration=0\r\n");
    for (const KillPoint& point : kSettingsKills) {
        SCOPED_TRACE(testing::Message() << "kill in write " << point.generation << " row " << point.row
                                        << " +" << point.delayUs << "us");
        const long long done = runAndKill({QStringLiteral("ini"), path, QStringLiteral("-")}, point);
        ASSERT_GE(done, point.generation - 1);
        const QByteArray content = testsupport::readAll(path);
        const auto whole = [&](long long n) {
            return content == head + "[Crash]\r\nGeneration=" + QByteArray::number(n) + "\r\n";
        };
        EXPECT_TRUE(whole(done) || whole(done + 1))
            << "finished write " << done << ", file of " << content.size() << " bytes";
        // The next start writes it again from there.
        ASSERT_TRUE(foundation::IniFile::writeValue(path, QStringLiteral("Crash"),
                                                    QStringLiteral("Generation"), QStringLiteral("0")));
    }
}

} // namespace
