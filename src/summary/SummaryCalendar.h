#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Local Gregorian dates for the summary: days of the process's time zone, with plain civil-date
// arithmetic (adding days never lands on another day because of a daylight-saving change).
namespace cindervale::SummaryCalendar
{

struct Date
{
    int year = 1970;
    int month = 1;
    int day = 1;
};

// The local date of a moment (seconds since 1970).
Date localDate(double moment);
// Local hour and minute of a moment.
std::pair<int, int> localClock(double moment);
// Days since 1970-01-01 of a date, and back.
std::int64_t dayNumber(const Date &date);
Date fromDayNumber(std::int64_t number);
// "%04d-%02d-%02d".
std::string text(const Date &date);
// A "yyyy-MM-dd" that the shared day parser accepts (so a day that the zone skips is none).
std::optional<Date> parseDay(std::string_view day);
// 1 = Sunday … 7 = Saturday.
int weekday(const Date &date);
// The same day one year earlier; 29 February becomes 28 February.
Date yearBefore(const Date &date);

} // namespace cindervale::SummaryCalendar
