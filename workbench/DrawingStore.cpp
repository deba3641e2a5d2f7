/*
 * Keeps each chart's drawings as one encoded blob row, creating the table on first use. The free
 * functions work on a connection they are given; the persistence class runs them as jobs on the
 * worker, so its callers never handle the connection. A failed load looks the same as a chart
 * without drawings.
 */
#include "workbench/DrawingStore.h"

#include "database/StockDatabase.h"
#include "store/StockCacheHandler.h"

#include <sqlite3.h>

namespace workbench {

bool EnsureDrawingSchema(database::StockDatabase& db)
{
    if (db.TableExists(QStringLiteral("CHARTDRAWING")))
        return true;
    return db.Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS CHARTDRAWING(MarketCode INTEGER,SecCode "
                                     "INTEGER,Period INTEGER,Drawings BLOB,PRIMARY KEY(MarketCode,SecCode,"
                                     "Period));"));
}

std::vector<Drawing> LoadDrawings(database::StockDatabase& db, const ChartKey& chart)
{
    if (!EnsureDrawingSchema(db))
        return {};
    database::Statement statement =
        db.Prepare(QStringLiteral("SELECT Drawings FROM CHARTDRAWING WHERE MarketCode=%1 AND SecCode=%2 AND "
                                  "Period=%3;")
                       .arg(int(chart.market))
                       .arg(chart.code)
                       .arg(chart.periodCommand));
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return {};
    // The pointer belongs to the statement, so the bytes are copied into a QByteArray while the
    // statement is still alive.
    const void* data = sqlite3_column_blob(statement.get(), 0);
    const int size = sqlite3_column_bytes(statement.get(), 0);
    if (!data || size <= 0)
        return {};
    auto drawings = DecodeDrawings(QByteArray(static_cast<const char*>(data), size));
    return drawings ? std::move(*drawings) : std::vector<Drawing>{};
}

bool SaveDrawings(database::StockDatabase& db, const ChartKey& chart, std::span<const Drawing> drawings)
{
    if (!EnsureDrawingSchema(db))
        return false;
    if (drawings.empty())
        return db.Execute(QStringLiteral("DELETE FROM CHARTDRAWING WHERE MarketCode=%1 AND SecCode=%2 AND "
                                         "Period=%3;")
                              .arg(int(chart.market))
                              .arg(chart.code)
                              .arg(chart.periodCommand));
    const QByteArray blob = EncodeDrawings(drawings);
    // This refers to the blob's own memory, so blob must outlive the Execute call.
    const database::BlobRef ref{blob.constData(), int(blob.size())};
    // The primary key over market, code and period makes this replace the chart's earlier row
    // instead of adding a second one.
    return db.Execute(
        QStringLiteral("INSERT OR REPLACE INTO CHARTDRAWING(MarketCode,SecCode,Period,Drawings) "
                       "VALUES(%1,%2,%3,?);")
            .arg(int(chart.market))
            .arg(chart.code)
            .arg(chart.periodCommand),
        database::BlobList(&ref, 1));
}

} // namespace workbench

namespace workbench {

std::vector<Drawing> CWorkerDrawingPersistence::Load(const ChartKey& chart)
{
    std::vector<Drawing> drawings;
    // The job fills a local variable by reference, so RunJob must not return before the job has
    // finished. If the job does not run, the list stays empty.
    m_worker.RunJob([&](database::StockDatabase& db) { drawings = LoadDrawings(db, chart); });
    return drawings;
}

void CWorkerDrawingPersistence::Save(const ChartKey& chart, std::span<const Drawing> drawings)
{
    // The span does not own its drawings; the caller's storage has to last until the job is done.
    m_worker.RunJob([&](database::StockDatabase& db) { SaveDrawings(db, chart, drawings); });
}

} // namespace workbench
