#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale::MetricInfo
{

// How a metric's entries become one value per day. The text of each case is its name; it
// travels to the app as a series' "agg".
enum class Agg
{
    sum,
    mean,
    energyDB,
    stood,
    sleep,
    count,
    duration,
    workouts,
    ecg,
    rings,
    routes,
};

// How the app draws a metric; also picks the home card's value rule. Never sent anywhere.
enum class Chart
{
    bar,
    band,
    smooth,
    weekly,
    dots,
    sparse,
    step,
    list,
    sleep,
    stacked,
};

// Whether watch wear bears on a day's value. No text form: never encoded.
enum class Wear
{
    none,     // independent of the watch
    full,     // accumulates while worn, so a day of little wear is incomplete
    presence, // needs the watch to have been worn that day
};

std::string_view text(Agg agg);
std::string_view text(Chart chart);

// Exact, case-sensitive match of the case name; absent for any other text.
std::optional<Agg> aggFromText(std::string_view text);
std::optional<Chart> chartFromText(std::string_view text);

// A JSON string of the case name. Decoding anything else (another text, another JSON kind)
// throws nlohmann::json::type_error, like any other malformed field.
void to_json(nlohmann::json &j, Agg agg);
void from_json(const nlohmann::json &j, Agg &agg);

// One metric's display and aggregation rules.
struct Entry
{
    Agg agg;
    Chart chart;
    Wear wear;
    std::string unitZh; // display unit of the values; empty when the metric has none
    std::string unitEn;
    double scale; // stored value × scale = shown value: 100 for fractions shown in percent, else 1
    std::string zh; // explanation shown to the user
    std::string en;
};

// The rules of a catalog key (exact, case-sensitive), or nullptr for any other key. The entry
// lives in a table built once on first use and kept until the program ends.
const Entry *entry(std::string_view key);

} // namespace cindervale::MetricInfo
