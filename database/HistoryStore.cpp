#include "database/StockDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <vector>

namespace database {

namespace {

// The table suffix of a market index; null for an index without tables.
const char* tableSuffix(int market)
{
    static constexpr const char* kSuffixes[] = {"SH", "SZ"};
    return market >= 0 && market < int(std::size(kSuffixes)) ? kSuffixes[market] : nullptr;
}

} // namespace

// The merge reads the stored days of the batch's date range from the (SecCode, TradeDate) index
// into memory before any insert: the same snapshot as copying the security's stored days into a
// temporary table, without writing and indexing its whole history for every batch (most of the
// cost when the batch holds a few new days). Statements are prepared once per batch, the code and
// the day bound as integers.
void StockDatabase::StoreDailyKLines(int market, std::int32_t code,
                                     std::span<const protocol::DailyKLine> records)
{
    const char* suffix = tableSuffix(market);
    if (!suffix || records.empty())
        return;
    std::int32_t oldest = records.front().date;
    std::int32_t newest = oldest;
    for (const protocol::DailyKLine& record : records) {
        const std::int32_t date = record.date; // by value: the packed field may be misaligned
        oldest = std::min(oldest, date);
        newest = std::max(newest, date);
    }
    // A stored day is never written again, while a day that occurs twice in this batch and was
    // not stored before is stored twice.
    std::vector<std::int32_t> stored;
    {
        Statement select = Prepare(QString::asprintf(
            "SELECT TradeDate FROM KLINE_%s WHERE SecCode=?1 AND TradeDate BETWEEN ?2 AND ?3;", suffix));
        if (!select)
            return; // without the snapshot a stored day could be written twice
        sqlite3_stmt* s = select.get();
        sqlite3_bind_int(s, 1, code);
        sqlite3_bind_int(s, 2, oldest);
        sqlite3_bind_int(s, 3, newest);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            stored.push_back(sqlite3_column_int(s, 0));
        if (rc != SQLITE_DONE)
            return;
    }
    std::sort(stored.begin(), stored.end());
    Statement insert = Prepare(QString::asprintf("INSERT INTO KLINE_%s VALUES(?1,?2,?3);", suffix));
    if (!insert)
        return;
    sqlite3_stmt* s = insert.get();
    sqlite3_bind_int(s, 1, code);
    for (const protocol::DailyKLine& record : records) {
        const std::int32_t date = record.date;
        if (std::binary_search(stored.begin(), stored.end(), date))
            continue;
        sqlite3_reset(s);
        sqlite3_bind_int(s, 2, date);
        sqlite3_bind_blob(s, 3, &record, int(sizeof record), SQLITE_STATIC);
        sqlite3_step(s);
    }
}

void StockDatabase::StoreAbnormalDay(int market, std::int32_t tradingDate,
                                     std::span<const protocol::AbnormalEvent> records)
{
    const char* suffix = tableSuffix(market);
    if (!suffix)
        return;
    std::map<std::int32_t, std::vector<const protocol::AbnormalEvent*>> byCode;
    for (const protocol::AbnormalEvent& record : records)
        byCode[std::int32_t(record.code)].push_back(&record); // by value: the packed field may be misaligned

    Statement remove =
        Prepare(QString::asprintf("DELETE FROM ABNORMAL_%s WHERE SecCode = ?1 AND TradeDate = ?2", suffix));
    Statement insert = Prepare(QString::asprintf("INSERT INTO ABNORMAL_%s VALUES(?1,?2,?3)", suffix));
    for (const auto& [code, events] : byCode) {
        if (remove) {
            sqlite3_reset(remove.get());
            sqlite3_bind_int(remove.get(), 1, code);
            sqlite3_bind_int(remove.get(), 2, tradingDate);
            sqlite3_step(remove.get());
        }
        if (!insert)
            continue;
        for (const protocol::AbnormalEvent* event : events) {
            sqlite3_reset(insert.get());
            sqlite3_bind_int(insert.get(), 1, code);
            sqlite3_bind_int(insert.get(), 2, tradingDate);
            sqlite3_bind_blob(insert.get(), 3, event, int(sizeof *event), SQLITE_STATIC);
            sqlite3_step(insert.get());
        }
    }
}

} // namespace database
