#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// Timestamps as the receiver and the phone write them, read and shown.
namespace Stamp
{

// The instant of a stamp: its first 25 characters as "yyyy-MM-dd HH:mm:ss Z"; else, for a text
// with "T", the whole text as an internet date-time ("2024-05-01T08:30:00Z" or "+08:00", no
// fractions); else local midnight of its first 10 characters as a day. Characters are
// user-perceived characters.
std::optional<double> date(std::string_view text);

// "yyyy-MM-dd HH:mm:ss" in local time.
std::string full(double instant);

// The stamp to the second for display: "—" for none or empty; an internet date-time in local
// time; anything else as its first 19 characters (a phone stamp keeps its own wall-clock time).
std::string seconds(const std::optional<std::string> &text);

// The strict internet date-time form alone; none for anything else.
std::optional<double> internetDateTime(std::string_view text);

// The local calendar day of an instant; none for one that is not finite or out of range.
std::optional<std::chrono::year_month_day> localDate(double instant);
// A day text ("yyyy-MM-dd") as a calendar day, and back; none for a text that is no day.
std::optional<std::chrono::year_month_day> calendarDay(std::string_view day);
std::string dayText(std::chrono::year_month_day day);
// The day text `days` calendar days after (negative: before) the given one, counted on the
// calendar so that a daylight-saving change neither repeats nor skips a day; none for no day.
std::optional<std::string> dayShifted(std::string_view day, int days);
// Whole calendar days from the local day of `from` to that of `to` (negative when `to` is
// earlier); none when either has no day.
std::optional<std::int64_t> daysBetween(double from, double to);

} // namespace Stamp

// Seconds since 1970, now.
double nowSeconds();

// How long ago `t` was, against `now`: "time.justnow" up to 59 s and for any later time, else in
// whole minutes, hours or days. A time that is not finite gives "—".
QString relativeTime(double t, double now);
QString relativeTime(double t);

// A small coloured label with a symbol chosen by its kind; the text is shown as given.
struct StatusBadge
{
    enum class Kind
    {
        good,
        warning,
        serious,
        critical,
        none,
    };

    Kind kind = Kind::none;
    QString text;

    // How fresh a series of `count` records is whose newest has the stamp `last`, at `now`
    // (seconds since 1970): ages in whole days graded fresh, days, months or stopped.
    static StatusBadge freshness(long long count, const std::optional<std::string> &last,
                                 double now);
    static StatusBadge freshness(long long count, const std::optional<std::string> &last);
};

} // namespace cindervale
