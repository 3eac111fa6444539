/*
 * Turns moments into local civil dates through localtime_r, and does date arithmetic on day
 * numbers counted from 1970-01-01, which no time zone affects. dayNumber and fromDayNumber are
 * inverses, and weekday builds on dayNumber. parseDay goes through the shared day parser to a
 * moment and then back to a local date.
 */
#include "summary/SummaryCalendar.h"

#include "wire/AppleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace cindervale::SummaryCalendar
{

namespace
{

std::tm localParts(double moment)
{
    // Floored, not truncated, so a moment of -0.5 falls in the last second before 1970.
    auto seconds = static_cast<std::time_t>(std::floor(moment));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

bool leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int year, int month)
{
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects month from 1 to 12.
    return month == 2 && leap(year) ? 29 : lengths[month - 1];
}

} // namespace

Date localDate(double moment)
{
    std::tm parts = localParts(moment);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

std::pair<int, int> localClock(double moment)
{
    std::tm parts = localParts(moment);
    return {parts.tm_hour, parts.tm_min};
}

// Howard Hinnant's days-from-civil and civil-from-days.
std::int64_t dayNumber(const Date &date)
{
    // Years are counted from March, so leap day ends the year. For 1970-01-01: y 1969, era 4, yoe
    // 369, mp 10, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (date.month + 9) % 12;
    std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date fromDayNumber(std::int64_t number)
{
    // Reverses dayNumber: number 0 gives z 719468, which returns 1970-01-01.
    std::int64_t z = number + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

std::string text(const Date &date)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

std::optional<Date> parseDay(std::string_view day)
{
    std::optional<double> start = AppleFormat::dayParser().parse(day);
    if (!start)
        return std::nullopt;
    return localDate(*start);
}

int weekday(const Date &date)
{
    // 1970-01-01 was a Thursday (5).
    std::int64_t n = dayNumber(date);
    // n % 7 is negative for days before 1970, so 7 is added before the last remainder. n = 0 gives
    // 4, which is returned as 5, a Thursday.
    std::int64_t w = ((n % 7) + 7 + 4) % 7; // 0 = Sunday
    return static_cast<int>(w) + 1;
}

Date yearBefore(const Date &date)
{
    Date out{date.year - 1, date.month, date.day};
    // In practice only 29 February is clamped, because every other month has the same length each
    // year.
    out.day = std::min(out.day, monthLength(out.year, out.month));
    return out;
}

} // namespace cindervale::SummaryCalendar
