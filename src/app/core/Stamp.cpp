/*
 * Reads the stamp texts of the receiver and the phone into seconds since 1970, shows instants as
 * local text, and counts calendar days and ages. date tries three forms in a fixed order, and
 * seconds and full share internetDateTime for display. Day arithmetic goes from a day text through
 * calendarDay to std::chrono::sys_days and back through dayText, while localDate formats an
 * instant with the shared day parser and reads it back with calendarDay. relativeTime and
 * freshness take `now` as an argument, and their short overloads pass nowSeconds, so the same
 * grading can run against a fixed time.
 */
#include "app/core/Stamp.h"

#include "app/core/AppTexts.h"
#include "platform/Utf8Text.h"
#include "wire/AppleFormat.h"
#include "wire/NumberText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace cindervale
{

namespace
{

// The first `count` characters when the text has at least that many.
std::optional<std::string_view> prefixOfLength(std::string_view text, std::size_t count)
{
    // Counts user-perceived characters, not bytes; a text with fewer than `count` of them gives
    // none, so the parsers after it never see a cut-short stamp.
    std::size_t counted = 0;
    const std::string_view prefix = utf8::firstCharacters(text, count, &counted);
    if (counted < count)
        return std::nullopt;
    return prefix;
}

// Reads `count` ASCII digits from `pos` as a decimal number, e.g. "0830" at 0 with count 2 gives
// 8; any other character gives none. Callers check the text's length before calling.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count)
{
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

namespace Stamp
{

std::optional<double> internetDateTime(std::string_view text)
{
    // 2024-05-01T08:30:00Z or 2024-05-01T08:30:00+08:00
    const bool zulu = text.size() == 20 && text[19] == 'Z';
    const bool offset =
        text.size() == 25 && (text[19] == '+' || text[19] == '-') && text[22] == ':';
    // The length and the separators at fixed places pick the form; the date's dashes are checked
    // further down.
    if ((!zulu && !offset) || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    int offsetSeconds = 0;
    if (offset) {
        auto oh = digits(text, 20, 2);
        auto om = digits(text, 23, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        // The sign applies to the whole offset: "-05:30" gives -19800, which the return subtracts,
        // moving the instant 5 h 30 min later to UTC.
        offsetSeconds = (*oh * 3600 + *om * 60) * (text[19] == '-' ? -1 : 1);
    }
    auto y = digits(text, 0, 4);
    auto mo = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    if (!y || !mo || !d || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // ok() rejects days the calendar lacks, such as 2023-02-29 or month 13.
    const std::chrono::year_month_day day{std::chrono::year{*y},
                                          std::chrono::month(static_cast<unsigned>(*mo)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    if (!day.ok())
        return std::nullopt;
    // Days since 1970 times 86,400 s, then the time added and the offset taken off:
    // "2024-05-01T08:30:00+08:00" is midnight + 30,600 − 28,800, i.e. 00:30 UTC.
    const double midnight =
        static_cast<double>(std::chrono::sys_days{day}.time_since_epoch().count()) * 86400.0;
    return midnight + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
}

std::optional<double> date(std::string_view text)
{
    // The order matters: the 25-character phone form first, the internet form only for a text with
    // "T", and last the day of the first 10 characters, whose answer, none included, is final.
    if (auto prefix = prefixOfLength(text, 25))
        if (auto instant = AppleFormat::stampParser().parse(*prefix))
            return instant;
    if (text.find('T') != std::string_view::npos)
        if (auto instant = internetDateTime(text))
            return instant;
    if (auto prefix = prefixOfLength(text, 10))
        return AppleFormat::dayParser().parse(*prefix);
    return std::nullopt;
}

std::string full(double instant)
{
    if (!std::isfinite(instant))
        return {};
    // floor, not truncation, so a negative fraction such as −0.5 lands in the second before, −1.
    const std::time_t t = static_cast<std::time_t>(std::floor(instant));
    std::tm fields{};
    localtime_r(&t, &fields);
    char buffer[32];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &fields);
    return std::string(buffer, length);
}

std::string seconds(const std::optional<std::string> &text)
{
    if (!text || text->empty())
        return "—";
    // Only an internet date-time is moved to local time; another text, e.g. "2024-05-01 08:30:00
    // +0800", keeps its first 19 characters, "2024-05-01 08:30:00".
    if (text->find('T') != std::string::npos)
        if (auto instant = internetDateTime(*text))
            return full(*instant);
    return std::string(utf8::firstCharacters(*text, 19));
}

std::optional<std::chrono::year_month_day> calendarDay(std::string_view day)
{
    // Exactly 10 characters with dashes at 4 and 7; ok() then rejects impossible days.
    if (day.size() != 10 || day[4] != '-' || day[7] != '-')
        return std::nullopt;
    auto y = digits(day, 0, 4);
    auto m = digits(day, 5, 2);
    auto d = digits(day, 8, 2);
    if (!y || !m || !d)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*y},
                                           std::chrono::month(static_cast<unsigned>(*m)),
                                           std::chrono::day(static_cast<unsigned>(*d))};
    return date.ok() ? std::optional(date) : std::nullopt;
}

std::string dayText(std::chrono::year_month_day day)
{
    char buffer[16];
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int(day.year()),
                                     unsigned(day.month()), unsigned(day.day()));
    // snprintf returns a negative length on failure; max turns that into an empty string.
    return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

std::optional<std::string> dayShifted(std::string_view day, int days)
{
    auto date = calendarDay(day);
    if (!date)
        return std::nullopt;
    // Adding days to sys_days counts whole calendar days: "2024-03-01" shifted by −1 gives
    // "2024-02-29".
    return dayText(
        std::chrono::year_month_day{std::chrono::sys_days{*date} + std::chrono::days{days}});
}

std::optional<std::chrono::year_month_day> localDate(double instant)
{
    if (!std::isfinite(instant))
        return std::nullopt;
    // The instant is formatted as a local day text by the shared day parser and read back, so the
    // day follows the local time zone.
    return calendarDay(AppleFormat::dayParser().format(instant));
}

std::optional<std::int64_t> daysBetween(double from, double to)
{
    auto a = localDate(from);
    auto b = localDate(to);
    if (!a || !b)
        return std::nullopt;
    // Counts calendar days, not 24-hour spans: 23:00 one day to 01:00 the next gives 1.
    return (std::chrono::sys_days{*b} - std::chrono::sys_days{*a}).count();
}

} // namespace Stamp

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString relativeTime(double t, double now)
{
    if (!std::isfinite(t) || !std::isfinite(now))
        return QStringLiteral("—");
    // The difference of two finite values can still overflow to infinity, which is caught next.
    const double ago = std::trunc(now - t);
    if (std::isinf(ago))
        return QStringLiteral("—");
    if (ago <= 59) // a time in the future too
        return AppTexts::text("time.justnow");
    // Whole units; a difference beyond any clock's range stays a (very large) number of days.
    const auto whole = [ago](double unit) {
        return QString::fromStdString(fixed(std::floor(ago / unit), 0));
    };
    // Bounds by example: 3,599 s gives 59 minutes, 3,600 s 1 hour, 86,399 s 23 hours, 86,400 s 1
    // day.
    if (ago <= 3599)
        return AppTexts::text("time.minutes", {whole(60)});
    if (ago <= 86399)
        return AppTexts::text("time.hours", {whole(3600)});
    return AppTexts::text("time.days", {whole(86400)});
}

QString relativeTime(double t)
{
    return relativeTime(t, nowSeconds());
}

StatusBadge StatusBadge::freshness(long long count, const std::optional<std::string> &last,
                                   double now)
{
    // No records gives no grade; a stamp that date cannot read gives a warning.
    if (count < 1)
        return {Kind::none, AppTexts::text("home.noData")};
    std::optional<double> when = last ? Stamp::date(*last) : std::nullopt;
    if (!when)
        return {Kind::warning, AppTexts::text("home.unknownTime")};
    const double age = (now - *when) / 86400.0;
    // Ages are cut toward zero, so a stamp in the future counts as fresh; an age that is not
    // finite counts as 0.
    const long long d = std::isfinite(age) ? static_cast<long long>(std::trunc(age)) : 0;
    const QString days = QString::number(d);
    // Thresholds by example: 2 days fresh, 30 still good, 31 to 120 a warning in days, 200 a
    // warning of 6 months, 401 serious with the stamp's first 7 characters, e.g. "2024-05" of a
    // "yyyy-MM-dd" stamp.
    if (d <= 2)
        return {Kind::good, AppTexts::text("home.fresh")};
    if (d <= 30)
        return {Kind::good, AppTexts::text("home.daysAgo", {days})};
    if (d <= 120)
        return {Kind::warning, AppTexts::text("home.daysAgo", {days})};
    if (d <= 400)
        return {Kind::warning, AppTexts::text("home.monthsAgo", {QString::number(d / 30)})};
    return {Kind::serious,
            AppTexts::text("home.stopped", {QString::fromUtf8(utf8::firstCharacters(*last, 7))})};
}

StatusBadge StatusBadge::freshness(long long count, const std::optional<std::string> &last)
{
    return freshness(count, last, nowSeconds());
}

} // namespace cindervale
