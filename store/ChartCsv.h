#pragma once
// CSV of K-line bars with indicator lines, shared by tulve-cli and the client's data export so
// that both write the same columns and number formats. Pure functions; any thread.

#include "protocol/Records.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace store {

// A field as CSV writes it: quoted (with inner quotes doubled) when it holds a comma, a quote or
// a line end.
QString CsvField(const QString& text);
// The fields as one CSV line, with its line feed.
QString CsvLine(const QStringList& fields);

// A column beside the bars: values newest bar first, like the bars; a value that is not a
// number (a zero range, say) is written empty.
struct CsvColumn
{
    QString header;
    std::vector<float> values;
};

// The header "date"[,"time"] followed by the bar fields ("open", "high", "low", "close", "volume",
// "amount", or only "close") and the columns' headers; then one row per bar, oldest first.
// bars are newest first; minutes adds the time of day (HH:MM). Prices with 2 decimals,
// indicator values with 4.
enum class BarFields
{
    All,
    CloseOnly
};
std::vector<QStringList> KLineCsvRows(std::span<const protocol::ChartBar> bars, bool minutes,
                                      std::span<const CsvColumn> columns, BarFields fields = BarFields::All);

// Writes the rows as UTF-8 with a byte-order mark, so that spreadsheet programs read Chinese
// names. The file is replaced only when it was written whole. False on failure.
bool WriteCsvFile(const QString& path, const std::vector<QStringList>& rows);

} // namespace store
