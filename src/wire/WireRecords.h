#pragma once

#include "wire/WorkoutHumidity.h"

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

// The record kinds of an upload, which the export importer produces as well. Every field is
// optional; field names are the JSON keys. Stamps are "yyyy-MM-dd HH:mm:ss Z" as sent, days
// "yyyy-MM-dd"; texts are kept exactly as received.
namespace cindervale
{

// One health sample.
struct WireRecord
{
    std::optional<std::string> type; // Apple's identifier; stored under AppleFormat::shortType
    std::optional<std::string> source;
    std::optional<std::string> device;
    std::optional<std::string> unit;
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::optional<std::string> created;
    std::optional<std::string> value; // a number or a category value, as text
    std::optional<double> num;        // the value, when it is a number

    bool operator==(const WireRecord &) const = default;
};

// One workout.
struct WireWorkout
{
    std::optional<std::string> activity_type; // without "HKWorkoutActivityType"
    std::optional<double> duration_min;
    std::optional<std::string> source;
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::optional<std::string> created;
    std::optional<double> distance_km;
    std::optional<double> active_energy_kcal;
    std::optional<double> basal_energy_kcal;
    std::optional<double> hr_avg;
    std::optional<double> hr_min;
    std::optional<double> hr_max;
    std::optional<double> elevation_m;
    std::optional<double> avg_mets;
    std::optional<bool> indoor;
    std::optional<double> temp_c;
    std::optional<double> humidity_pct; // the older plain form
    std::optional<WorkoutHumidity> humidity;
};

// One ECG recording.
struct WireECG
{
    std::optional<std::string> recorded_at;
    std::optional<std::string> classification;
    std::optional<std::string> symptoms;
    std::optional<std::string> device;
    std::optional<std::string> sw_version;
    std::optional<double> sample_rate_hz;
    std::optional<std::string> lead;
    std::optional<std::string> unit;
    std::optional<std::vector<double>> samples;
    std::optional<std::string> person;
    std::optional<std::string> birth_date;
};

// One activity-ring day.
struct WireActivitySummary
{
    std::optional<std::string> date;
    std::optional<double> active_energy;
    std::optional<double> active_energy_goal;
    std::optional<std::string> active_energy_unit;
    std::optional<double> move_time;
    std::optional<double> move_time_goal;
    std::optional<double> exercise_time;
    std::optional<double> exercise_time_goal;
    std::optional<double> stand_hours;
    std::optional<double> stand_hours_goal;
};

// One track point of a route.
struct WireRoutePoint
{
    std::optional<std::string> time;
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<double> ele;
    std::optional<double> speed;
    std::optional<double> course;
    std::optional<double> hacc;
    std::optional<double> vacc;
};

// One workout route.
struct WireRoute
{
    std::optional<std::string> file;
    std::optional<std::string> name;
    std::optional<std::vector<WireRoutePoint>> points;
};

// Strict reading (a value of the wrong kind anywhere throws StrictJson::Error); missing fields
// are left out when written.
// For a record kept to be filled again: texts whose storage is larger than `bytes` let it go, so
// that a few long texts do not keep theirs.
void releaseLongTexts(WireRecord &record, std::size_t bytes);

void to_json(nlohmann::json &json, const WireRecord &record);
void from_json(const nlohmann::json &json, WireRecord &record);
void to_json(nlohmann::json &json, const WireWorkout &workout);
void from_json(const nlohmann::json &json, WireWorkout &workout);
void to_json(nlohmann::json &json, const WireECG &ecg);
void from_json(const nlohmann::json &json, WireECG &ecg);
void to_json(nlohmann::json &json, const WireActivitySummary &summary);
void from_json(const nlohmann::json &json, WireActivitySummary &summary);
void to_json(nlohmann::json &json, const WireRoutePoint &point);
void from_json(const nlohmann::json &json, WireRoutePoint &point);
void to_json(nlohmann::json &json, const WireRoute &route);
void from_json(const nlohmann::json &json, WireRoute &route);

} // namespace cindervale
