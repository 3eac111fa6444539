#pragma once

#include <optional>
#include <string>
#include <string_view>

// Apple's own texts as health data keeps them: stamps "yyyy-MM-dd HH:mm:ss Z", days "yyyy-MM-dd",
// type identifiers such as HKQuantityTypeIdentifierHeartRate.
//
// Instants are seconds since 1970 as double. Local time is the process's time zone (TZ); after
// changing TZ at run time call tzset() before the next call.
namespace cindervale::AppleFormat
{

// Stamps "yyyy-MM-dd HH:mm:ss Z" (offset as +HHMM / -HHMM, or +HHMMSS / -HHMMSS for an offset
// with seconds). Parsing is strict: the whole text must have the form and every field must be in
// range; the offset in the text fixes the instant. Writing gives local time with the local offset,
// its seconds only when it has any. Stateless, safe for concurrent use.
class StampFormat
{
public:
    std::optional<double> parse(std::string_view text) const;
    std::string format(double instant) const;
};

// Days "yyyy-MM-dd" in local time. Parsing gives the first instant of that local day (midnight,
// or the end of a daylight-saving gap that swallows midnight); writing gives the local day of an
// instant. Stateless, safe for concurrent use.
class DayFormat
{
public:
    std::optional<double> parse(std::string_view text) const;
    std::string format(double instant) const;
};

// The two process-wide formatters every caller shares.
const StampFormat &stampParser();
const DayFormat &dayParser();

// The metric key of a type identifier: the first known "HK…TypeIdentifier" prefix removed, then a
// leading "HK", then every user-perceived character that is not an ASCII letter, digit or "_"
// turned into one "_". "Unknown" when nothing is left.
std::string shortType(std::optional<std::string_view> type);

// The number at six significant digits (its "%g" text read back); missing stays missing.
std::optional<double> truncated(std::optional<double> value);

// Runs of Unicode white space folded to one ASCII space, none left at either end.
std::string foldWhitespace(std::string_view text);

} // namespace cindervale::AppleFormat
