#pragma once
// Dates and the trading clock of the simulated market: days as a running number (days since
// 1970-01-01), packed dates YYYYMMDD, times HHMMSS, the trading calendar (Monday to Friday
// without the exchanges' holiday closures of Holidays.txt) and the 240 one-minute bars of a
// session. Pure functions: any thread (the holiday file is read once, on first use).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Marks a packed date that is not a valid date.
constexpr int kNoDay = -2147483647 - 1;
// Days since 1970-01-01 of a packed date (negative before 1970); kNoDay when it is not valid.
int dayFromDate(std::int32_t yyyymmdd);
std::int32_t dateFromDay(int day);
// A weekday on which the exchanges are not closed for a holiday.
bool isTradingDay(int day);
// Whether the exchanges are closed for a holiday that day (weekend or not).
bool isHoliday(int day);
// The closed days (days since 1970) of a holiday file's text, in file order; every line that is
// not a comment, blank or "FIRST LAST NAME" with valid dates FIRST <= LAST is named in errors.
std::vector<int> parseHolidays(std::string_view text, std::vector<std::string>* errors);
// The trading day on or before day.
int tradingDayOnOrBefore(int day);
int previousTradingDay(int day);
int nextTradingDay(int day);
// Whether a packed time is a valid time of day.
bool validTime(std::int32_t hhmmss);
int secondsOfTime(std::int32_t hhmmss);
std::int32_t timeOfSeconds(int seconds);

// A session has 240 one-minute bars: bar b < 120 covers 9:30 + b minutes, bar b >= 120 covers
// 13:00 + (b - 120) minutes; each bar is stamped with the end of its minute (9:31 ... 11:30,
// 13:01 ... 15:00). The opening trade falls at 9:30:00 in bar 0, the closing trade at 15:00:00
// in bar 239.
constexpr int kBarsPerDay = 240;
// The money-flow minutes of a day: 241, indexed by the minute index of a time.
constexpr int kFlowMinutes = 241;
// Seconds of day at which bar b starts.
int barStartSeconds(int bar);
// HHMM stamp of bar b.
std::int16_t barStamp(int bar);
// The minute index of a time (0 up to 9:30, 120 from 11:30 to 13:00, 240 from 15:00).
int minuteIndexOfTime(std::int32_t hhmmss);
// Number of bars whose minute has fully passed at a time of day (0 to 240).
int barsCompleted(int secondsOfDay);
// Number of money-flow minutes that have fully passed at a time of day (0 to 241).
int flowMinutesCompleted(int secondsOfDay);

constexpr int kOpenSeconds = 9 * 3600 + 30 * 60;
constexpr int kNoonSeconds = 11 * 3600 + 30 * 60;
constexpr int kAfternoonSeconds = 13 * 3600;
constexpr int kCloseSeconds = 15 * 3600;

} // namespace sim
