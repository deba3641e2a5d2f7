/*
 * Checks how the database keeps daily K-lines and abnormal events, whose rules for repeated data
 * are opposite. A K-line day already stored for a security is left untouched, while a batch of
 * events replaces what the securities it names had on that day. Small builders make recognisable
 * records, the fixture writes them inside a batch, and plain SQL reads them back. Blobs are
 * compared as raw bytes, and reading in rowid order makes the order of insertion part of what is
 * checked.
 */
#include "tests/database/DatabaseFixture.h"

#include <cstring>

using namespace database;
using namespace databasetest;
using protocol::AbnormalEvent;
using protocol::DailyKLine;

namespace {

// The same date and close give an equal record again, so expected bytes can be rebuilt in a check.
// The volume varies with the day: 20240105 gives 105.
DailyKLine kline(int date, float close)
{
    DailyKLine k{};
    k.date = date;
    k.close = close;
    k.kline4[0] = 0xAB; // bytes the client does not read are kept too
    k.volume = date % 1000;
    return k;
}

// The percentage follows from the kind, 11 giving 5.5, so events of different kinds differ in more
// than one field.
AbnormalEvent event(int code, int time, std::uint8_t kind)
{
    AbnormalEvent e{};
    e.code = code;
    e.time = time;
    e.kind = kind;
    e.percent = float(kind) / 2;
    return e;
}

// Copies the record's memory, so the result outlives a temporary passed in.
template <class T> QByteArray bytes(const T& record)
{
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

// (date, blob) of a security, in stored order.
std::vector<std::pair<int, QByteArray>> stored(StockDatabase& db, const char* table, int code)
{
    // Rowid order shows the sequence of insertion, which a sort by date would hide. The table name
    // is formatted into the text because SQL can't bind a name as a parameter.
    std::vector<std::pair<int, QByteArray>> out;
    for (const Row& row :
         rows(db, QString::asprintf("SELECT TradeDate,KLineData FROM %s WHERE SecCode=%d ORDER BY rowid",
                                    table, code)))
        out.emplace_back(row[0].toInt(), row[1].toByteArray());
    return out;
}

} // namespace

class HistoryTest : public DatabaseTest
{
protected:
    void storeKLines(int market, int code, const std::vector<DailyKLine>& records)
    {
        // The batch ends with the function, so whatever a test reads afterwards comes from a
        // finished batch.
        StockDatabase::Batch batch(*db);
        db->StoreDailyKLines(market, code, records);
    }
    void storeDay(int date, const std::vector<AbnormalEvent>& records)
    {
        StockDatabase::Batch batch(*db);
        // The market is fixed at 0, which is why abnormal() reads ABNORMAL_SH.
        db->StoreAbnormalDay(0, date, records);
    }
    std::vector<std::pair<int, QByteArray>> abnormal(int code, int date)
    {
        std::vector<std::pair<int, QByteArray>> out;
        for (const Row& row :
             rows(*db, QString::asprintf("SELECT SecCode,AbnormalData FROM ABNORMAL_SH WHERE "
                                         "SecCode=%d AND TradeDate=%d ORDER BY rowid",
                                         code, date)))
            out.emplace_back(row[0].toInt(), row[1].toByteArray());
        return out;
    }

    // The base class, with its folder, is complete before this initialiser runs, and the
    // connection is closed before the folder goes.
    std::unique_ptr<StockDatabase> db = open();
};

TEST_F(HistoryTest, KLinesAreStoredByteForByteOnce)
{
    const std::vector<DailyKLine> batch = {kline(20240105, 11), kline(20240104, 10.5f), kline(20240103, 10)};
    storeKLines(0, 600000, batch);
    // Storing the same days again must add nothing: three rows remain, in the order of the batch.
    storeKLines(0, 600000, batch);
    const auto rowsSH = stored(*db, "KLINE_SH", 600000);
    ASSERT_EQ(rowsSH.size(), 3u);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(rowsSH[i].first, batch[i].date);
        EXPECT_EQ(rowsSH[i].second, bytes(batch[i]));
    }
    // The market picks the table; an index without tables stores nothing.
    storeKLines(1, 1, batch);
    storeKLines(2, 7, batch);
    EXPECT_EQ(stored(*db, "KLINE_SZ", 1).size(), 3u);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM KLINE_SH")), 3);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM KLINE_SZ")), 3);
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT typeof(SecCode),typeof(TradeDate) FROM KLINE_SZ LIMIT 1"))[0],
              (Row{QStringLiteral("integer"), QStringLiteral("integer")}));
}

TEST_F(HistoryTest, OverlappingBatchAddsOnlyNewDaysAndNeverUpdates)
{
    storeKLines(0, 600000, {kline(20240104, 10), kline(20240103, 9)});
    // Another security's days do not count as stored for this one.
    storeKLines(0, 600001, {kline(20240106, 1), kline(20240105, 1)});
    // Only the 6th and 5th are new, and they follow the earlier rows in batch order. The close of
    // 99 marks the two known days: had they been updated, the bytes of the first two rows would
    // differ.
    storeKLines(0, 600000,
                {kline(20240106, 12), kline(20240105, 11), kline(20240104, 99), kline(20240103, 99)});
    const auto r = stored(*db, "KLINE_SH", 600000);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].second, bytes(kline(20240104, 10)));
    EXPECT_EQ(r[1].second, bytes(kline(20240103, 9)));
    EXPECT_EQ(r[2].second, bytes(kline(20240106, 12)));
    EXPECT_EQ(r[3].second, bytes(kline(20240105, 11)));
}

TEST_F(HistoryTest, DayTwiceInOneBatchIsStoredTwiceOnlyWhenNew)
{
    // Days are checked against those stored before the batch, not against rows the batch itself
    // adds, so both records of a new day go in. The later batch finds the 5th stored and drops
    // both of its records, leaving four rows.
    storeKLines(0, 600000, {kline(20240105, 1), kline(20240105, 2), kline(20240104, 3), kline(20240104, 4)});
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM KLINE_SH WHERE TradeDate=20240105")), 2);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM KLINE_SH WHERE TradeDate=20240104")), 2);
    storeKLines(0, 600000, {kline(20240105, 5), kline(20240105, 6)});
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM KLINE_SH")), 4);
    // The snapshot of stored days is gone after each batch.
    EXPECT_FALSE(db->TableExists(QStringLiteral("KLINE_TEMP")));
}

TEST_F(HistoryTest, AbnormalDayReplacesTheSecuritiesPresent)
{
    const int day = 20240102, otherDay = 20240101;
    storeDay(otherDay, {event(600000, 93100, 10)});
    storeDay(day, {event(600000, 93000, 10), event(1, 93500, 11), event(600000, 94000, 12)});
    // The second batch of the day names 600000 only: 1 keeps its rows.
    storeDay(day, {event(600000, 100000, 14), event(600000, 100500, 15)});

    EXPECT_EQ(abnormal(600000, day),
              (std::vector<std::pair<int, QByteArray>>{{600000, bytes(event(600000, 100000, 14))},
                                                       {600000, bytes(event(600000, 100500, 15))}}));
    EXPECT_EQ(abnormal(1, day), (std::vector<std::pair<int, QByteArray>>{{1, bytes(event(1, 93500, 11))}}));
    // Replacement is limited to the day given, so the same security's event of the day before
    // survives.
    EXPECT_EQ(abnormal(600000, otherDay).size(), 1u);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM ABNORMAL_SZ")), 0);

    // Securities go in ascending code order, each one's events in batch order.
    storeDay(20240103, {event(600000, 1, 1), event(2, 2, 2), event(600000, 3, 3), event(1, 4, 4)});
    std::vector<int> order;
    for (const Row& row :
         rows(*db, QStringLiteral("SELECT AbnormalData FROM ABNORMAL_SH WHERE TradeDate=20240103 "
                                  "ORDER BY rowid"))) {
        AbnormalEvent e;
        // The blob is copied into a real event because its bytes carry no promise of suitable
        // alignment.
        std::memcpy(&e, row[0].toByteArray().constData(), sizeof e);
        order.push_back(e.time);
    }
    EXPECT_EQ(order, (std::vector<int>{4, 2, 1, 3}));
}
