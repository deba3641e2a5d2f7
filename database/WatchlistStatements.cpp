/*
 * Moves the watchlist between memory and the CUSTOMSTOCK table. Adding and removing change the
 * table only, saving rewrites it from the list, and reloading refills the list from it and then
 * notifies the host. Saving takes the database lock first and the list's lock second. Code that
 * runs inside Watchlist::With must therefore not start a Batch, or two threads could block each
 * other.
 */
#include "database/StockDatabase.h"
#include "database/Watchlist.h"

#include "protocol/MessageTypes.h"

#include <sqlite3.h>

namespace database {

void StockDatabase::WatchlistAdd(std::uint8_t market, std::int32_t code)
{
    // The table has no unique constraint, so the SELECT yields its one row only when the pair is
    // absent; adding a security twice leaves a single row.
    Execute(QString::asprintf("INSERT INTO CUSTOMSTOCK SELECT %d,%d WHERE NOT EXISTS(\tSELECT * FROM "
                              "CUSTOMSTOCK WHERE MarketCode=%d AND "
                              "SecCode=%d)",
                              int(market), code, int(market), code));
}

void StockDatabase::WatchlistRemove(std::uint8_t market, std::int32_t code)
{
    Execute(
        QString::asprintf("DELETE FROM\tCUSTOMSTOCK WHERE MarketCode=%d AND SecCode=%d", int(market), code));
}

void StockDatabase::WatchlistSaveAll(Watchlist& watchlist)
{
    // One transaction: a crash between the delete and the inserts would lose the user's list.
    Batch batch(*this);
    Execute(QStringLiteral("DELETE FROM CUSTOMSTOCK;"));
    watchlist.With([this](const std::vector<protocol::WatchItem>& items) {
        for (const protocol::WatchItem& item : items)
            Execute(QString::asprintf("INSERT INTO CUSTOMSTOCK VALUES(%d,%d);", int(item.market),
                                      int(item.code)));
    });
}

void StockDatabase::WatchlistReload(Watchlist& watchlist, platform::TargetHandle stockListHost)
{
    watchlist.With([this](std::vector<protocol::WatchItem>& items) {
        // The count only sizes the reservation; if it cannot be read, 0 is used and the rows are
        // still loaded.
        const std::int64_t count = queryInt(QStringLiteral("SELECT COUNT(*) FROM CUSTOMSTOCK")).value_or(0);
        items.clear();
        items.reserve(std::size_t(std::max<std::int64_t>(count, 0)));
        Statement statement = Prepare(QStringLiteral("SELECT * FROM CUSTOMSTOCK"));
        while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
            const auto market = std::uint8_t(sqlite3_column_int(statement.get(), 0));
            const auto code = std::int32_t(sqlite3_column_int(statement.get(), 1));
            items.push_back(protocol::WatchItem{market, code});
        }
    });
    // The message is posted after With has released the list's lock, so the receiver can read the
    // list at once.
    if (stockListHost != 0)
        platform::MessageTarget::postTo(stockListHost, protocol::UM_DATA_CHANGED,
                                        kDataChangedWatchlistReloaded, 0);
}

} // namespace database
