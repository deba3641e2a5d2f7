/*
 * Stores price alerts as rows of the PRICEALERT table and turns the rows back into PriceAlert
 * values. Loading, saving and deleting each make sure that the table exists first, so a caller
 * needs no set-up step. The alert's id decides how it is saved: 0 lets SQLite assign one, which
 * the caller gets back, and another value addresses that row.
 */
#include "database/PriceAlerts.h"

#include "database/StockDatabase.h"

#include <sqlite3.h>

namespace database {

namespace {

bool ensureTable(StockDatabase& db)
{
    return db.TableExists(QStringLiteral("PRICEALERT")) ||
           db.Execute(QStringLiteral("CREATE TABLE PRICEALERT(Id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                     "MarketCode INTEGER,SecCode INTEGER,Kind INTEGER,Threshold REAL,"
                                     "Armed INTEGER,FiredAt INTEGER);"));
}

// The upper bound is the last enumerator, so a kind added after ChangeBeyond must replace it here
// or its rows will be skipped on loading.
bool validKind(std::int64_t kind)
{
    return kind >= 0 && kind <= std::int64_t(AlertKind::ChangeBeyond);
}

} // namespace

std::vector<PriceAlert> LoadPriceAlerts(StockDatabase& db)
{
    std::vector<PriceAlert> alerts;
    if (!ensureTable(db))
        return alerts;
    Statement s = db.Prepare(QStringLiteral(
        "SELECT Id,MarketCode,SecCode,Kind,Threshold,Armed,FiredAt FROM PRICEALERT ORDER BY Id;"));
    while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
        const std::int64_t market = sqlite3_column_int64(s.get(), 1);
        const std::int64_t kind = sqlite3_column_int64(s.get(), 3);
        // The range is checked on the 64-bit values, before narrowing: a market of 256 would
        // otherwise turn into 0 and pass for a real one.
        if (market < 0 || market > 4 || !validKind(kind))
            continue; // not a row this client wrote
        PriceAlert a;
        a.id = sqlite3_column_int64(s.get(), 0);
        a.market = std::uint8_t(market);
        a.code = std::int32_t(sqlite3_column_int64(s.get(), 2));
        a.kind = AlertKind(kind);
        a.threshold = float(sqlite3_column_double(s.get(), 4));
        a.armed = sqlite3_column_int64(s.get(), 5) != 0;
        a.firedAt = sqlite3_column_int64(s.get(), 6);
        alerts.push_back(a);
    }
    return alerts;
}

// The threshold is written with nine significant digits, enough for a float to come back
// unchanged: 0.1f is stored as 0.100000001.
std::optional<std::int64_t> SavePriceAlert(StockDatabase& db, const PriceAlert& a)
{
    if (!ensureTable(db))
        return std::nullopt;
    // Every value is a number of ours, formatted, never text from outside.
    const QString values = QStringLiteral("%1,%2,%3,%4,%5,%6")
                               .arg(int(a.market))
                               .arg(a.code)
                               .arg(int(a.kind))
                               .arg(double(a.threshold), 0, 'g', 9)
                               .arg(a.armed ? 1 : 0)
                               .arg(a.firedAt);
    // Replacing also inserts when the row is gone, so saving an alert that was deleted in the
    // meantime stores it again under its old id.
    if (a.id != 0) {
        if (!db.Execute(
                QStringLiteral("INSERT OR REPLACE INTO PRICEALERT(Id,MarketCode,SecCode,Kind,Threshold,"
                               "Armed,FiredAt) VALUES(%1,%2);")
                    .arg(a.id)
                    .arg(values)))
            return std::nullopt;
        return a.id;
    }
    // RETURNING: another thread's insert on the shared connection cannot change the id read.
    Statement s = db.Prepare(QStringLiteral("INSERT INTO PRICEALERT(MarketCode,SecCode,Kind,Threshold,Armed,"
                                            "FiredAt) VALUES(%1) RETURNING Id;")
                                 .arg(values));
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(s.get(), 0);
}

bool DeletePriceAlert(StockDatabase& db, std::int64_t id)
{
    // Deleting an id that has no row still succeeds; false means that the table or the statement
    // failed.
    return ensureTable(db) && db.Execute(QStringLiteral("DELETE FROM PRICEALERT WHERE Id=%1;").arg(id));
}

} // namespace database
