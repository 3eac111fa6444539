/*
 * Formats the numbers, durations and times of a metric's history and picks the range its detail
 * sheet opens with. Number texts start from the fixed-point text of `fixed`, which `trimmed`
 * shortens and `groupThousands` punctuates; `fmt`, `hoursMinutes` and `eventValue` build on
 * `wholeNumber` and `decimals`. `defaultRange` counts points against the first day that
 * `windowStart` gives each candidate range, and the overloads without `now` read `nowSeconds`.
 */
#include "app/core/MetricDetail.h"

#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"
#include "wire/NumberText.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace cindervale::MetricDetail
{

namespace
{

constexpr std::size_t eventsWithoutScrolling = 20;

// Trailing zeros of the decimals cut, then a bare point; "-0" is 0.
std::string trimmed(std::string text)
{
    // Only text with a point is cut, so "100" keeps its zeros while "12.50" becomes "12.5" and
    // "3.00" becomes "3".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // Rounding a small negative value can leave "-0": -0.4 at no decimals, or -0.0004 at three
    // once the zeros and point are cut.
    if (text == "-0")
        return "0";
    return text;
}

std::string groupThousands(const std::string &digits)
{
    // A leading minus stays in front and is not counted as a digit: "-1234567" becomes
    // "-1,234,567".
    const std::size_t start = !digits.empty() && digits[0] == '-' ? 1 : 0;
    std::string out = digits.substr(0, start);
    const std::size_t count = digits.size() - start;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            out += ',';
        out += digits[start + i];
    }
    return out;
}

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

std::optional<Span> spanFromRawValue(long long raw)
{
    for (Span span : allSpans)
        if (static_cast<long long>(span) == raw)
            return span;
    return std::nullopt;
}

std::optional<std::string> windowStart(Span span, double now)
{
    if (span == Span::all)
        return std::nullopt;
    // Today's day text goes back one day less than the day count, so d30 holds today and the 29
    // days before it.
    return Stamp::dayShifted(AppleFormat::dayParser().format(now), 1 - static_cast<int>(span));
}

Span defaultRange(const std::vector<SeriesPoint> &points, std::optional<MetricInfo::Chart> kind,
                  double now)
{
    static constexpr std::array weeklyCandidates{Span::y1};
    static constexpr std::array candidates{Span::d30, Span::d90, Span::y1};
    const bool weekly = kind == MetricInfo::Chart::weekly;
    const Span *first = weekly ? weeklyCandidates.data() : candidates.data();
    const std::size_t count = weekly ? weeklyCandidates.size() : candidates.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string start = windowStart(first[i], now).value_or(std::string());
        std::size_t inside = 0;
        for (const SeriesPoint &point : points)
            if (point.day >= start)
                ++inside;
        // At least 20 points decide: 25 points in the last 30 days open on d30; 12 there but 40
        // within 90 days open on d90.
        if (inside > 19)
            return first[i];
    }
    return Span::all;
}

Span defaultRange(const std::vector<SeriesPoint> &points, std::optional<MetricInfo::Chart> kind)
{
    return defaultRange(points, kind, nowSeconds());
}

QString wholeNumber(double v, bool grouping)
{
    if (!std::isfinite(v))
        return QStringLiteral("—");
    // A rounded double is a whole number, so its "%.0f" text is exact at any magnitude.
    const std::string digits = trimmed(fixed(std::round(v), 0));
    return text(grouping ? groupThousands(digits) : digits);
}

QString decimals(double v, int digits)
{
    if (!std::isfinite(v))
        return QStringLiteral("—");
    return text(trimmed(fixed(v, digits)));
}

QString fmt(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("—");
    const double magnitude = std::fabs(v);
    if (magnitude >= 1000)
        return wholeNumber(v, true);
    // For example 1234.6 gives "1,235", 123.4 "123", 12.34 "12.3", 1.234 "1.23", 0.1234 "0.123"
    // and 2.5 "2.5".
    return decimals(v, magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3);
}

QString aggText(MetricInfo::Agg agg)
{
    return AppTexts::text("md.agg." + std::string(MetricInfo::text(agg)));
}

double clockHours(double t, std::string_view night)
{
    auto midnight = AppleFormat::dayParser().parse(night);
    if (!midnight)
        return 0;
    // Read on the wall clock: across a daylight-saving change an instant keeps the hour the clock
    // showed, so a bar ending at 06:30 stands at the 06:30 of the hour labels and the tooltip.
    const auto nightDay = Stamp::calendarDay(night);
    const auto day = Stamp::localDate(t);
    const double whole = std::floor(t);
    std::tm local{};
    // Without both dates, or when the instant does not fit a time_t, plain elapsed hours from
    // midnight are used, which a daylight-saving change can shift by one.
    if (!nightDay || !day || whole < static_cast<double>(std::numeric_limits<std::time_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::time_t>::max()))
        return (t - *midnight) / 3600;
    const auto seconds = static_cast<std::time_t>(whole);
    if (!localtime_r(&seconds, &local))
        return (t - *midnight) / 3600;
    // Each calendar day between counts 24 hours and the local clock time is added: 06:30 on the
    // next day gives 24 + 6 + 0.5 = 30.5, even when 29.5 or 31.5 hours have passed.
    const auto days = (std::chrono::sys_days{*day} - std::chrono::sys_days{*nightDay}).count();
    return static_cast<double>(days) * 24 + local.tm_hour + local.tm_min / 60.0 +
           (local.tm_sec + (t - whole)) / 3600;
}

std::optional<std::pair<QString, QString>> splitHours(double wholeMinutes)
{
    if (!std::isfinite(wholeMinutes))
        return std::nullopt;
    // A negative input keeps its sign in both parts: 125 gives 2 and 5, -125 gives -2 and -5.
    const double hours = std::trunc(wholeMinutes / 60);
    const double rest = std::fmod(wholeMinutes, 60);
    return std::pair{wholeNumber(hours, false), wholeNumber(rest, false)};
}

QString hoursMinutes(double minutes)
{
    if (!std::isfinite(minutes))
        return QStringLiteral("—");
    const double m = std::round(minutes);
    const QString hoursUnit = AppTexts::text("cards.unit.hours");
    const QString minutesUnit = AppTexts::text("cards.unit.minutes");
    if (m > 59) {
        // m is finite here, so the pair is always there; 124.6 rounds to 125 and reads as 2 hours
        // and 5 minutes in the app's unit texts.
        auto [h, r] = *splitHours(m);
        return h + u' ' + hoursUnit + u' ' + r + u' ' + minutesUnit;
    }
    return wholeNumber(m, false) + u' ' + minutesUnit;
}

QString eventValue(std::string_view key, const SeriesEvent &event, const QString &unit)
{
    if (!event.v)
        return QStringLiteral("—");
    if (key == "ecg")
        return AppTexts::text("md.ecgDur", {fmt(*event.v)});
    return unit.isEmpty() ? fmt(*event.v) : fmt(*event.v) + u' ' + unit;
}

QString eventTime(const SeriesEvent &event)
{
    return QString::fromStdString(Stamp::seconds(event.at));
}

bool eventListScrolls(std::size_t count)
{
    return count > eventsWithoutScrolling;
}

} // namespace cindervale::MetricDetail
