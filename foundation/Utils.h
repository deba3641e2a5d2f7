#pragma once
// The small shared utilities the other subsystems call by name. Stateless and thread-safe.
// Calendar times are seconds since the epoch; dates and times of day use the packed forms
// YYYYMMDD and HHMMSS, read in the machine's local time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Json {
class Value;
}

namespace foundation {

// The folder of the running executable, without a trailing separator; empty when it cannot be
// read. Only main() asks for it; everything else is handed the folder.
QString AppDir();

// The pieces between occurrences of the delimiter ("a,,b" gives "a", "", "b"; "" gives one "").
QStringList Split(const QString& text, const QString& delimiter);

// Creates every folder along the path. Returns 1.
int MakeDirectories(const QString& path);

// ReadJsonFile results.
constexpr int kJsonOk = 0;
constexpr int kJsonFailed = -1;
constexpr int kJsonTooLong = -2;
constexpr int kJsonInvalid = -3;
constexpr int kJsonMissing = -4;
constexpr qint64 kJsonMaxFileSize = 511999;
// Reads the whole file and parses it as JSON into value.
int ReadJsonFile(const QString& path, Json::Value& value);

struct UrlParts
{
    QString host;
    int port = 80;
    QString path;
};
// Splits "[http://]*host[:port]path"; the port is 80 when absent or 0.
UrlParts SplitUrl(const QString& url);

// The value of the parameter "url" in a query text ("...?url=x&..."); empty when absent.
QString UrlParameterUrl(const QString& text);

// Two upper-case hexadecimal digits per byte, stopping at the first zero byte.
QString HexUpper(const QByteArray& bytes);

// UTF-8 of the text; empty when the text is not valid UTF-16 (a lone surrogate).
QByteArray ToUtf8(const QString& text);

int PackedDate(std::int64_t time);
int PackedTime(std::int64_t time);
// Local midnight of the date; nothing when the year is below 1900, the month not 1..12, the day
// not 1..31 or the calendar cannot represent it. 31 February passes and becomes a day in March.
std::optional<std::int64_t> TimeFromPackedDate(int date);
// That time of day on 1 January 2013 (a fixed day, so times of day can be formatted and subtracted).
std::int64_t TimeFromPackedTime(int time);

// Starts the program with the argument text as its command line; does not wait and does not
// report a failure to start.
void RunProgram(const QString& program, const QString& arguments);

} // namespace foundation
