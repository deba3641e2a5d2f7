/*
 * Tests the database layer beneath the stored data: creating the schema, running and binding
 * statements, and behaving when the file cannot be opened. The later tests put it under stress,
 * with two connections that write or open at the same moment and a child process killed in the
 * middle of a batch. A Batch object spans a transaction by its scope, so the inner braces in these
 * tests mark where a batch ends. Results are read back mostly through a connection opened
 * afterwards, which sees what was committed.
 */
#include "tests/database/DatabaseFixture.h"

#include <QFileInfo>
#include <QProcess>

#include <latch>
#include <thread>

using namespace database;
using namespace databasetest;

namespace {

// Makes count records for one security. The dates are plain consecutive integers, so they can
// leave the calendar: 300 records from 20000101 end at 20000400. The tests need them distinct, not
// real.
std::vector<protocol::DailyKLine> klines(int firstDate, int count, float close = 10.0f)
{
    // Value-initialised, so fields other than date and close are zero.
    std::vector<protocol::DailyKLine> out(std::size_t(count), protocol::DailyKLine{});
    for (int i = 0; i < count; ++i) {
        out[std::size_t(i)].date = firstDate + i;
        out[std::size_t(i)].close = close;
    }
    return out;
}

// The schema as SQLite keeps it: type, name, statement.
std::vector<Row> schema(StockDatabase& db)
{
    // The fixed order lets two snapshots be compared with ==.
    return rows(db, QStringLiteral("SELECT type,name,sql FROM sqlite_master ORDER BY type,name"));
}

} // namespace

TEST_F(DatabaseTest, FreshFolderGetsEveryTableAndIndexOnce)
{
    auto db = open();
    ASSERT_TRUE(db->isOpen());
    EXPECT_TRUE(QFileInfo::exists(appDir() + QStringLiteral("/Stock.DB")));

    // SQLite keeps each statement as run, without its semicolon.
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("ABNORMAL_SH"),
         QStringLiteral("CREATE TABLE ABNORMAL_SH(SecCode INTEGER,TradeDate INTEGER,AbnormalData)")},
        {QStringLiteral("ABNORMAL_SH_SecCode_INDEX"),
         QStringLiteral("CREATE INDEX ABNORMAL_SH_SecCode_INDEX ON ABNORMAL_SH(SecCode,TradeDate)")},
        {QStringLiteral("ABNORMAL_SZ"),
         QStringLiteral("CREATE TABLE ABNORMAL_SZ(SecCode INTEGER,TradeDate INTEGER,AbnormalData)")},
        {QStringLiteral("ABNORMAL_SZ_SecCode_INDEX"),
         QStringLiteral("CREATE INDEX ABNORMAL_SZ_SecCode_INDEX ON ABNORMAL_SZ(SecCode,TradeDate)")},
        {QStringLiteral("CUSTOMSTOCK"),
         QStringLiteral("CREATE TABLE CUSTOMSTOCK(MarketCode INTEGER,SecCode INTEGER)")},
        {QStringLiteral("IX_PopMsg_PublishDate"),
         QStringLiteral("CREATE INDEX IX_PopMsg_PublishDate ON PopMsg(PublishDate)")},
        {QStringLiteral("KLINE_SH"),
         QStringLiteral("CREATE TABLE KLINE_SH(SecCode INTEGER,TradeDate INTEGER,KLineData)")},
        {QStringLiteral("KLINE_SH_SecCode_INDEX"),
         QStringLiteral("CREATE INDEX KLINE_SH_SecCode_INDEX ON KLINE_SH(SecCode,TradeDate)")},
        {QStringLiteral("KLINE_SZ"),
         QStringLiteral("CREATE TABLE KLINE_SZ(SecCode INTEGER,TradeDate INTEGER,KLineData)")},
        {QStringLiteral("KLINE_SZ_SecCode_INDEX"),
         QStringLiteral("CREATE INDEX KLINE_SZ_SecCode_INDEX ON KLINE_SZ(SecCode,TradeDate)")},
        {QStringLiteral("LASTUPDATE"),
         QStringLiteral("CREATE TABLE LASTUPDATE(TableName TEXT,Date INTEGER,Time INTEGER)")},
        {QStringLiteral("PopMsg"),
         QStringLiteral(
             "CREATE TABLE PopMsg(Seq INTEGER PRIMARY KEY AUTOINCREMENT,MsgType TEXT,SecCode INTEGER,"
             "PublishDate TEXT,Title TEXT,Abstract TEXT,Link Text)")},
        {QStringLiteral("SETTINGS"),
         QStringLiteral("CREATE TABLE SETTINGS(OptName TEXT PRIMARY KEY,OptValue)")},
    };
    // Keyed by name, so the comparison does not depend on the order in which objects were created.
    std::map<QString, QString> actual;
    int tables = 0, indexes = 0;
    for (const Row& row : schema(*db)) {
        const QString name = row[1].toString();
        if (name.startsWith(QStringLiteral("sqlite_")))
            continue; // the sequence table and SETTINGS' key index come with the statements
        actual[name] = row[2].toString();
        // The comparison adds 1 when it is true and 0 otherwise.
        tables += row[0].toString() == QStringLiteral("table");
        indexes += row[0].toString() == QStringLiteral("index");
    }
    EXPECT_EQ(tables, 8);
    EXPECT_EQ(indexes, 5);
    // The five named indexes plus the automatic one for the text key of SETTINGS. PopMsg adds
    // none, because an INTEGER PRIMARY KEY is the row id itself.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index'")), 6);
    for (const auto& [name, sql] : expected)
        EXPECT_EQ(actual[name], sql) << name.toStdString();
    // Looking up a missing name above adds an empty entry and fails there, so this line is what
    // catches objects that nobody expected.
    EXPECT_EQ(actual.size(), expected.size());

    // A second check, and a second start, create nothing and keep the data.
    const auto before = schema(*db);
    db->WatchlistAdd(0, 600000);
    db->EnsureSchema();
    EXPECT_EQ(schema(*db), before);
    // Closes the first connection, so the next open is a real second start on an existing file.
    db.reset();
    auto again = open();
    EXPECT_EQ(schema(*again), before);
    EXPECT_EQ(scalar(*again, QStringLiteral("SELECT COUNT(*) FROM CUSTOMSTOCK")), 1);
}

TEST_F(DatabaseTest, ExistingPopMsgTableGetsNoIndex)
{
    {
        // The table is made through SQLite directly, before the class under test first opens the
        // file, so it finds PopMsg already there.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QString(appDir() + QStringLiteral("/Stock.DB")).toUtf8().constData(), &raw),
                  SQLITE_OK);
        // This table has no PublishDate column, so an attempt to create the index on it would
        // fail.
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TABLE PopMsg(Seq INTEGER PRIMARY KEY AUTOINCREMENT,MsgType TEXT);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    auto db = open();
    EXPECT_EQ(
        scalar(*db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='IX_PopMsg_PublishDate'")),
        0);
    EXPECT_TRUE(db->TableExists(QStringLiteral("ABNORMAL_SZ")));
    // Four SecCode indexes and the automatic one of SETTINGS: the old table costs its own index
    // and nothing else.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index'")), 5);
}

TEST_F(DatabaseTest, StatementLayer)
{
    auto db = open();
    // Neither expected code is -1, so a call that left error unwritten would be noticed.
    int error = -1;
    EXPECT_FALSE(db->Prepare(QStringLiteral("SELEC nonsense"), &error));
    EXPECT_EQ(error, SQLITE_ERROR);
    EXPECT_TRUE(db->Prepare(QStringLiteral("SELECT 1"), &error));
    EXPECT_EQ(error, SQLITE_OK);
    // A statement that returns a row has not finished: Execute reports only SQLITE_DONE.
    EXPECT_FALSE(db->Execute(QStringLiteral("SELECT 1")));
    EXPECT_FALSE(db->Execute(QStringLiteral("INSERT INTO NoSuchTable VALUES(1)")));

    EXPECT_TRUE(db->TableExists(QStringLiteral("KLINE_SH")));
    EXPECT_FALSE(db->TableExists(QStringLiteral("KLINE_XX")));

    // Blobs go to the parameters in list order, byte for byte.
    const QByteArray first("\x01\x00\x02", 3), second("second");
    // A BlobRef is a bare pointer with a length, so first and second must stay alive while it is
    // used. The explicit length also carries the zero byte in the middle of first.
    const BlobRef blobs[] = {{first.constData(), int(first.size())},
                             {second.constData(), int(second.size())}};
    EXPECT_TRUE(db->Execute(QStringLiteral("INSERT INTO LASTUPDATE VALUES(?,?,3)"), blobs));
    const auto stored = rows(*db, QStringLiteral("SELECT TableName,Date,Time FROM LASTUPDATE"));
    ASSERT_EQ(stored.size(), 1u);
    // The columns are declared TEXT and INTEGER, but SQLite's column affinity does not convert
    // blobs, so the bytes come back unchanged.
    EXPECT_EQ(stored[0][0].toByteArray(), first);
    EXPECT_EQ(stored[0][1].toByteArray(), second);

    // More blobs than parameters: the bind fails, nothing runs.
    const BlobRef three[] = {blobs[0], blobs[1], blobs[1]};
    EXPECT_FALSE(db->Prepare(QStringLiteral("INSERT INTO LASTUPDATE VALUES(?,?,3)"), &error, three));
    // The third blob has no parameter to go to, which SQLite reports as an index out of range.
    EXPECT_EQ(error, SQLITE_RANGE);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM LASTUPDATE")), 1);
}

TEST_F(DatabaseTest, UnopenableFileMakesEveryOperationANoOp)
{
    // SQLite creates a missing file but not missing folders, so this open has to fail.
    StockDatabase db(appDir() + QStringLiteral("/missing/folder"), platform::systemClock(), keyFile());
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.Execute(QStringLiteral("SELECT 1")));
    EXPECT_FALSE(db.TableExists(QStringLiteral("KLINE_SH")));
    // Starts as SQLITE_OK, so the check below passes only if Prepare writes a failure code.
    int error = 0;
    EXPECT_FALSE(db.Prepare(QStringLiteral("SELECT 1"), &error));
    EXPECT_NE(error, SQLITE_OK);
    {
        // Beginning, filling and ending a batch must all be harmless without a connection.
        StockDatabase::Batch batch(db);
        const auto k = klines(20240101, 3);
        db.StoreDailyKLines(0, 600000, k);
    }
    EXPECT_EQ(db.QueryPopMessages({1, 10, QStringLiteral("A"), std::nullopt}).totalCount, 0);
}

// Both connections' batches and single statements land although they meet each other's
// transactions all the time.
TEST_F(DatabaseTest, TwoConnectionsWritingAtOnceBothSucceed)
{
    constexpr int kBatches = 40;
    constexpr int kDays = 300;
    auto first = open();
    auto second = open();
    // Holds both threads until the second arrives, so their writes overlap instead of running one
    // after the other.
    std::latch start(2);
    auto writer = [&](StockDatabase& db, int firstCode) {
        start.arrive_and_wait();
        for (int i = 0; i < kBatches; ++i) {
            const auto records = klines(20000101, kDays);
            {
                // The inner scope ends the batch before WatchlistAdd, which then runs as a single
                // statement outside it. Both kinds of write thus compete with the other
                // connection.
                StockDatabase::Batch batch(db);
                db.StoreDailyKLines(0, firstCode + i, records);
            }
            db.WatchlistAdd(1, firstCode + i);
        }
    };
    // The codes run from 600000 to 600039 and from 700000 to 700039. They do not overlap, so lost
    // writes cannot be hidden by the other thread's rows.
    std::thread a(writer, std::ref(*first), 600000);
    std::thread b(writer, std::ref(*second), 700000);
    a.join();
    b.join();

    auto check = open();
    // 2 writers with 40 batches of 300 days make 24000 rows, for 80 different codes.
    EXPECT_EQ(scalar(*check, QStringLiteral("SELECT COUNT(*) FROM KLINE_SH")), 2 * kBatches * kDays);
    EXPECT_EQ(scalar(*check, QStringLiteral("SELECT COUNT(DISTINCT SecCode) FROM KLINE_SH")), 2 * kBatches);
    EXPECT_EQ(scalar(*check, QStringLiteral("SELECT COUNT(*) FROM CUSTOMSTOCK")), 2 * kBatches);
}

// Two connections opening a fresh folder at once: one creates the schema, neither loses it.
TEST_F(DatabaseTest, TwoConnectionsOpeningAFreshFolderAtOnce)
{
    std::latch start(2);
    // Each thread fills its own slot, and the slots are read after both joins, so no lock is
    // needed.
    std::unique_ptr<StockDatabase> dbs[2];
    auto opener = [&](int i) {
        start.arrive_and_wait();
        dbs[i] = open();
    };
    std::thread a(opener, 0);
    std::thread b(opener, 1);
    a.join();
    b.join();
    // Nine tables are the eight of the schema plus sqlite_sequence, which SQLite adds for
    // AUTOINCREMENT.
    for (auto& db : dbs)
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table'")), 9);
}

// A client killed between BEGIN and COMMIT, after part of the batch reached the file: the next
// connection rolls the batch back whole and keeps what was committed before.
TEST_F(DatabaseTest, CrashInTheMiddleOfABatchLeavesTheDatabaseConsistent)
{
    {
        auto db = open();
        // Declared after db and so destroyed first: the batch ends while the connection is still
        // open.
        StockDatabase::Batch batch(*db);
        const auto committed = klines(19900101, 2000);
        db->StoreDailyKLines(0, 600001, committed);
    }
    const qint64 sizeBefore = QFileInfo(appDir() + QStringLiteral("/Stock.DB")).size();

    QProcess child;
    // The helper works on the same folder and key file, so its unfinished batch lands in this
    // test's database.
    child.start(QStringLiteral(CRASH_HELPER), {appDir(), keyFile()});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    // Stops waiting when the helper reports ready or has already exited; the check after the loop
    // tells the two apart.
    ASSERT_TRUE(testsupport::waitFor([&] {
        child.waitForReadyRead(50);
        out += child.readAllStandardOutput();
        return out.contains("ready\n") || child.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(out.contains("ready\n")) << out.toStdString();
    // A kill gives the child no chance to run destructors, so its batch is neither committed nor
    // rolled back by the child.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The killed batch had spilled pages into the file and left its journal behind.
    EXPECT_GT(QFileInfo(appDir() + QStringLiteral("/Stock.DB")).size(), sizeBefore);
    // SQLite removes the journal when a transaction ends normally, so finding it shows that the
    // batch was still open.
    EXPECT_TRUE(QFileInfo::exists(appDir() + QStringLiteral("/Stock.DB-journal")));

    // SQLite finds the leftover journal when the database is next read and uses it to restore the
    // pages the killed batch had changed.
    auto db = open();
    EXPECT_EQ(rows(*db, QStringLiteral("PRAGMA integrity_check"))[0][0].toString(), QStringLiteral("ok"));
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM KLINE_SH WHERE SecCode=600000")), 0);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM KLINE_SH WHERE SecCode=600001")), 2000);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM ABNORMAL_SH")), 0);

    // And the batch can be stored again.
    {
        StockDatabase::Batch batch(*db);
        const auto again = klines(20000101, 4000);
        db->StoreDailyKLines(0, 600000, again);
    }
    // Exactly 4000 rows: the new batch is complete, and nothing of the killed one is mixed in.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM KLINE_SH WHERE SecCode=600000")), 4000);
}
