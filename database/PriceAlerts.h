#pragma once
// Price alerts in Stock.DB: the PRICEALERT table, made on first use beside the client's other
// tables. Plain functions on a StockDatabase; run on the stock cache worker (the user-interface
// thread hands them over as jobs), or anywhere in tests.

#include <cstdint>
#include <optional>
#include <vector>

namespace database {

class StockDatabase;

enum class AlertKind : std::uint8_t
{
    Above = 0,        // the last price reaches the threshold or more
    Below = 1,        // the last price reaches the threshold or less
    ChangeBeyond = 2, // the change percent is the threshold or more away from 0 (either side)
};

struct PriceAlert
{
    std::int64_t id = 0; // 0 until stored
    std::uint8_t market = 0;
    std::int32_t code = 0;
    AlertKind kind = AlertKind::Above;
    float threshold = 0;      // yuan, or percent for ChangeBeyond
    bool armed = true;        // false once fired, until re-armed
    std::int64_t firedAt = 0; // ms since the epoch of the last firing, 0 never
    bool operator==(const PriceAlert&) const = default;
};

// Every stored alert, in the order they were made.
std::vector<PriceAlert> LoadPriceAlerts(StockDatabase& db);
// Inserts (id 0) or replaces the alert; the id it is stored under, nothing on failure.
std::optional<std::int64_t> SavePriceAlert(StockDatabase& db, const PriceAlert& alert);
bool DeletePriceAlert(StockDatabase& db, std::int64_t id);

} // namespace database
