#pragma once

#include "control/SeriesResults.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cindervale
{

// The presentation rules of one metric card: its accent colour, big number, dates and the line
// that compares the current value with the usual one. `now` is seconds since 1970; the overloads
// without it read the clock.
namespace MetricCardStyle
{

// The metric's accent colour as 0xRRGGBB: fixed for a few keys, else by catalog group; none (the
// secondary label colour) for a key outside the catalog.
std::optional<std::uint32_t> color(std::string_view key);

// Month and day in the formatting locale's own order, with the year when the instant is not in
// this year.
QString shortDate(double instant, double now);
QString shortDate(double instant);

// How old a receiver stamp is: minutes or hours today, "yesterday", days from 7 to 29, else the
// short date; empty when the stamp does not parse.
QString when(std::string_view stamp, double now);
QString when(std::string_view stamp);

// The big number: whole and grouped from 40 up, else one or two decimals with trailing zeros
// cut; "—" for a value that is not finite.
QString big(double v);

struct Comparison
{
    QString text;
    std::optional<QString> tip;

    bool operator==(const Comparison &) const = default;
};

// The comparison line and its tip; both empty when the card has no comparison, no threshold, or
// numbers that cannot be compared (a zero baseline for a percentage, values that are not finite).
Comparison compare(const MetricCard &card, const QString &unit);

} // namespace MetricCardStyle

} // namespace cindervale
