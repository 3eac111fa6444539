// Workouts of the export XML: the element, its statistics and its metadata as one WireWorkout.
#include "importer/ZipImporter.h"
#include "platform/Numbers.h"

#include <array>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace cindervale
{

namespace
{

using Attributes = ZipImporter::Attributes;

// The view points into the map's own string, so it is valid only while the map entry lives. A
// missing key gives none, which is distinct from a key with an empty value.
std::optional<std::string_view> lookup(const Attributes &map, std::string_view key)
{
    auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    return std::string_view(found->second);
}

// A missing attribute and an empty one both give "".
std::string text(const Attributes &map, std::string_view key)
{
    return std::string(lookup(map, key).value_or(""));
}

// A statistic whose attribute map is empty counts as absent, so whenever stat() found a value,
// entry() for the same key is non-null.
const Attributes *entry(const std::map<std::string, Attributes> &stats, const std::string &key)
{
    auto found = stats.find(key);
    return found == stats.end() || found->second.empty() ? nullptr : &found->second;
}

// Gives none when the statistic is absent or empty, when it lacks the attribute, or when number()
// does not read the text.
std::optional<double> stat(const std::map<std::string, Attributes> &stats, const std::string &key,
                           std::string_view attribute)
{
    const Attributes *e = entry(stats, key);
    if (!e)
        return std::nullopt;
    auto value = lookup(*e, attribute);
    return value ? ZipImporter::number(*value) : std::nullopt;
}

// Every occurrence goes, and every one that a removal forms, as if taken out one at a time from the
// left; in one pass, as the text is copied.
std::string removeAll(std::string_view text, std::string_view what)
{
    // Matches that a removal forms are caught because the check runs on the output: removing "ab"
    // from "aabb" gives a, aa, aab→a, ab→"", which leaves an empty result.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out.push_back(c);
        if (std::string_view(out).ends_with(what))
            out.resize(out.size() - what.size());
    }
    return out;
}

} // namespace

// Skips only ASCII spaces, then takes code points that are '.', '-' or have a Unicode numeric
// type, stops at the first other one, and hands that prefix to number(); "  12.5 m" gives
// number("12.5").
std::optional<double> ZipImporter::numPrefix(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    std::string_view s = *text;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    const std::size_t start = i;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(s.data());
    // U8_NEXT works with 32-bit offsets, hence the int32 copies of the position and length.
    const auto n = static_cast<std::int32_t>(s.size());
    auto at = static_cast<std::int32_t>(i);
    while (at < n) {
        std::int32_t next = at;
        UChar32 c;
        U8_NEXT(bytes, next, n, c);
        const bool numeric = c == '.' || c == '-' ||
                             (c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
        if (!numeric)
            break;
        at = next;
    }
    // With no numeric prefix, the empty text still goes to number().
    return number(s.substr(start, static_cast<std::size_t>(at) - start));
}

WireWorkout ZipImporter::workout(const Attributes &attrs,
                                 const std::map<std::string, Attributes> &stats,
                                 const Attributes &meta)
{
    WireWorkout w;
    // "HKWorkoutActivityTypeRunning" becomes "Running"; a missing attribute gives "".
    w.activity_type =
        removeAll(lookup(attrs, "workoutActivityType").value_or(""), "HKWorkoutActivityType");
    // duration_min is assigned only when the attribute exists; number() can still leave it empty.
    if (auto duration = lookup(attrs, "duration"))
        w.duration_min = number(*duration);
    w.source = text(attrs, "sourceName");
    w.start = text(attrs, "startDate");
    w.end = text(attrs, "endDate");
    w.created = text(attrs, "creationDate");

    // The first of these statistics that has a sum wins, in this order. "m" is scaled by 0.001 and
    // "mi" by 1.609344, so 5000 m gives 5 and 3 mi gives 4.828032; any other unit, or none, is
    // kept as it stands.
    for (const char *key : {"DistanceWalkingRunning", "DistanceCycling", "DistanceSwimming"}) {
        auto sum = stat(stats, key, "sum");
        if (!sum)
            continue;
        // The dereference holds because stat() returned a sum only when entry() found a non-empty
        // map.
        const auto unit = lookup(*entry(stats, key), "unit");
        double factor = 1.0;
        if (unit == "m")
            factor = 0.001;
        else if (unit == "mi")
            factor = 1.609344;
        w.distance_km = *sum * factor;
        break;
    }
    if (auto active = stat(stats, "ActiveEnergyBurned", "sum")) {
        const auto unit = lookup(*entry(stats, "ActiveEnergyBurned"), "unit");
        // 418.4 kJ gives 100 kcal; any other unit, or none, is kept as it stands.
        w.active_energy_kcal = unit == "kJ" ? *active / 4.184 : *active;
    }
    w.basal_energy_kcal = stat(stats, "BasalEnergyBurned", "sum");
    w.hr_avg = stat(stats, "HeartRate", "average");
    w.hr_min = stat(stats, "HeartRate", "minimum");
    w.hr_max = stat(stats, "HeartRate", "maximum");

    // The numeric prefix is divided by 100 whatever text follows it, so 1234 gives 12.34.
    if (auto elevation = numPrefix(lookup(meta, "HKElevationAscended")))
        w.elevation_m = *elevation / 100;
    w.avg_mets = numPrefix(lookup(meta, "HKAverageMETs"));
    // indoor is set only when the value parses as an integer; any non-zero integer counts as true.
    if (auto indoor = lookup(meta, "HKIndoorWorkout"))
        if (auto flag = parseInteger(*indoor))
            w.indoor = *flag != 0;
    // Text containing "degF" is converted: 68 gives (68 - 32) * 5 / 9 = 20; other text keeps its
    // number.
    if (auto temperature = lookup(meta, "HKWeatherTemperature"))
        if (auto t = numPrefix(temperature))
            w.temp_c = temperature->find("degF") != std::string_view::npos ? (*t - 32) * 5 / 9 : *t;
    // The parsed humidity is kept whatever its status, but humidity_pct is copied only when
    // status() is "valid".
    if (auto humidity = lookup(meta, "HKWeatherHumidity")) {
        w.humidity = WorkoutHumidity::fromExportText(*humidity);
        if (w.humidity->status() == "valid")
            w.humidity_pct = w.humidity->raw_value;
    }
    return w;
}

} // namespace cindervale
