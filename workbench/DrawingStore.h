#pragma once
// The drawings of each chart (security and period) in Stock.DB: one row per chart in a table of
// their own, CHARTDRAWING, created beside the other tables without touching them. Any thread that
// may use the connection (the stock cache worker in the client).

#include "workbench/Drawing.h"

#include <cstdint>
#include <vector>

namespace database {
class StockDatabase;
}

namespace workbench {

// The chart a set of drawings belongs to.
struct ChartKey
{
    std::uint8_t market = 0;
    std::int32_t code = -1;
    int periodCommand = 0;
    friend bool operator==(const ChartKey&, const ChartKey&) = default;
};

// Creates CHARTDRAWING when it is missing; true when it exists afterwards.
bool EnsureDrawingSchema(database::StockDatabase& db);
// The chart's drawings; none when there is no row or it does not decode.
std::vector<Drawing> LoadDrawings(database::StockDatabase& db, const ChartKey& chart);
// Replaces the chart's row (removes it when there are no drawings). True when it was written.
bool SaveDrawings(database::StockDatabase& db, const ChartKey& chart, std::span<const Drawing> drawings);

} // namespace workbench

namespace store {
class CStockCacheHandler;
}

namespace workbench {

// Where a chart's drawings are kept. User-interface thread.
class DrawingPersistence
{
public:
    virtual ~DrawingPersistence() = default;
    virtual std::vector<Drawing> Load(const ChartKey& chart) = 0;
    virtual void Save(const ChartKey& chart, std::span<const Drawing> drawings) = 0;
};

// Reads and writes the table on the stock cache worker (waiting for it, as the watchlist's
// edits do). While the worker is not running nothing is read or written.
class CWorkerDrawingPersistence : public DrawingPersistence
{
public:
    explicit CWorkerDrawingPersistence(store::CStockCacheHandler& worker) : m_worker(worker) {}
    std::vector<Drawing> Load(const ChartKey& chart) override;
    void Save(const ChartKey& chart, std::span<const Drawing> drawings) override;

private:
    store::CStockCacheHandler& m_worker;
};

} // namespace workbench
