#include "database/StockDatabase.h"

#include <sqlite3.h>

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

// The statements are prepared once per batch with the code and the day bound as integers: the
// same rows as formatting them into the text, without compiling one statement per record.
void StockDatabase::StoreDailyKLines(int market, std::int32_t code,
                                     std::span<const protocol::DailyKLine> records)
{
    const char* suffix = tableSuffix(market);
    if (!suffix || records.empty())
        return;
    // A snapshot of the stored days, so a stored day is never written again while a day that
    // occurs twice in this batch is stored twice.
    Execute(QString::asprintf(
        "CREATE TEMPORARY TABLE KLINE_TEMP AS SELECT TradeDate FROM KLINE_%s WHERE SecCode=%d;", suffix,
        code));
    Execute(QStringLiteral("CREATE INDEX KLINE_TEMP_INDEX ON KLINE_TEMP(TradeDate)"));
    if (Statement insert = Prepare(QString::asprintf("INSERT INTO KLINE_%s SELECT ?1,?2,?3 WHERE NOT "
                                                     "EXISTS(SELECT 0 FROM KLINE_TEMP WHERE TradeDate = ?2);",
                                                     suffix))) {
        sqlite3_stmt* s = insert.get();
        sqlite3_bind_int(s, 1, code);
        for (const protocol::DailyKLine& record : records) {
            sqlite3_reset(s);
            sqlite3_bind_int(s, 2, record.date);
            sqlite3_bind_blob(s, 3, &record, int(sizeof record), SQLITE_STATIC);
            sqlite3_step(s);
        }
    }
    Execute(QStringLiteral("DROP TABLE KLINE_TEMP;"));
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
