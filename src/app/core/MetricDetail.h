#pragma once

#include "control/SeriesResults.h"
#include "wire/MetricInfo.h"

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cindervale
{

// The number and time texts of a metric's history and the range it opens with; shared by the
// metric cards, the detail sheet and the check-up views. Numbers are written the same whatever
// the locale: "," between thousands, "." as the decimal point.
namespace MetricDetail
{

// The ranges of the detail sheet; the value is the day count (0: the whole history).
enum class Span
{
    d30 = 30,
    d90 = 90,
    y1 = 365,
    all = 0,
};

inline constexpr std::array<Span, 4> allSpans{Span::d30, Span::d90, Span::y1, Span::all};

// 30, 90, 365 and 0; none for any other number.
std::optional<Span> spanFromRawValue(long long raw);

// The first day of the range's window at `now` (the day 29, 89 or 364 days before today); none
// for the whole history. A day belongs to the window when its text is not smaller.
std::optional<std::string> windowStart(Span span, double now);

// The shortest range that holds at least 20 of the points (only a year for weekly charts), else
// the whole history.
Span defaultRange(const std::vector<SeriesPoint> &points, std::optional<MetricInfo::Chart> kind,
                  double now);
Span defaultRange(const std::vector<SeriesPoint> &points, std::optional<MetricInfo::Chart> kind);

// v rounded to a whole number, halves away from zero, with all its digits (also beyond 64 bits),
// grouped by thousands when asked; "—" when v is not finite.
QString wholeNumber(double v, bool grouping);

// v with that many decimals (a point, whatever the locale), trailing zeros and then a bare point
// cut, "-0" written 0.
QString decimals(double v, int digits);

// The short number text: grouped whole numbers from 1000 up, else 0 to 3 decimals by size with
// trailing zeros cut; "—" for a value that is not finite.
QString fmt(double v);

// The sentence that says how a metric's days are formed.
QString aggText(MetricInfo::Agg agg);

// Hours from the local midnight that starts the night's day to `t` on the wall clock (a
// daylight-saving change neither adds nor drops an hour); 0 when the night is no day.
double clockHours(double t, std::string_view night);

// A whole number of minutes split into hours and the rest (truncating, as integer division does);
// none when the minutes are not finite.
std::optional<std::pair<QString, QString>> splitHours(double wholeMinutes);

// The minutes rounded, as "2 hr 5 min" above 59, else "59 min"; "—" when not finite.
QString hoursMinutes(double minutes);

// The list of a list metric's events: the value column ("—" without a value; the ECG duration;
// else the number and its unit), the time column, and whether the rows need a scroll view.
QString eventValue(std::string_view key, const SeriesEvent &event, const QString &unit);
QString eventTime(const SeriesEvent &event);
bool eventListScrolls(std::size_t count);

} // namespace MetricDetail

} // namespace cindervale
