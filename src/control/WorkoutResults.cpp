#include "control/WorkoutResults.h"

#include "platform/Crypto.h"
#include "wire/StrictJson.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace cindervale
{

namespace
{

using nlohmann::json;
namespace sj = StrictJson;

template <typename T> void read(const json &j, std::string_view key, T &out)
{
    out = sj::required<T>(j, key);
}

template <typename T> void read(const json &j, std::string_view key, std::optional<T> &out)
{
    out = sj::optional<T>(j, key);
}

} // namespace

std::string workoutId(std::string_view activityType, std::string_view source,
                      std::string_view start, std::string_view end)
{
    std::string fed;
    for (std::string_view field : {activityType, source, start, end}) {
        fed += std::to_string(field.size());
        fed += ':';
        fed += field;
    }
    std::string digest = crypto::sha256(fed);
    return "w_" + crypto::hex(digest);
}

std::string WorkoutEntry::workout_id() const
{
    return workoutId(activity_type, source, start, end);
}

std::optional<WorkoutHumidity> WorkoutEntry::humidityReading() const
{
    if (humidity)
        return humidity;
    if (!humidity_pct)
        return std::nullopt;
    WorkoutHumidity reading;
    reading.raw_unit = "%";
    reading.encoding = "legacy_percent";
    double pct = *humidity_pct;
    if (std::isfinite(pct))
        reading.raw_value = pct;
    else
        reading.raw_text = std::isnan(pct) ? "nan" : (pct > 0 ? "inf" : "-inf");
    return reading;
}

void to_json(json &j, const WorkoutEntry &v)
{
    j = json::object();
    sj::put(j, "activity_type", v.activity_type);
    sj::put(j, "start", v.start);
    sj::put(j, "end", v.end);
    sj::put(j, "source", v.source);
    sj::put(j, "duration_min", v.duration_min);
    sj::put(j, "distance_km", v.distance_km);
    sj::put(j, "active_energy_kcal", v.active_energy_kcal);
    sj::put(j, "basal_energy_kcal", v.basal_energy_kcal);
    sj::put(j, "hr_avg", v.hr_avg);
    sj::put(j, "hr_min", v.hr_min);
    sj::put(j, "hr_max", v.hr_max);
    sj::put(j, "elevation_m", v.elevation_m);
    sj::put(j, "avg_mets", v.avg_mets);
    sj::put(j, "indoor", v.indoor);
    sj::put(j, "temp_c", v.temp_c);
    sj::put(j, "humidity_pct", v.humidity_pct);
    sj::put(j, "humidity", v.humidity);
}

void from_json(const json &j, WorkoutEntry &v)
{
    sj::expectObject(j);
    read(j, "activity_type", v.activity_type);
    read(j, "start", v.start);
    read(j, "end", v.end);
    read(j, "source", v.source);
    read(j, "duration_min", v.duration_min);
    read(j, "distance_km", v.distance_km);
    read(j, "active_energy_kcal", v.active_energy_kcal);
    read(j, "basal_energy_kcal", v.basal_energy_kcal);
    read(j, "hr_avg", v.hr_avg);
    read(j, "hr_min", v.hr_min);
    read(j, "hr_max", v.hr_max);
    read(j, "elevation_m", v.elevation_m);
    read(j, "avg_mets", v.avg_mets);
    read(j, "indoor", v.indoor);
    read(j, "temp_c", v.temp_c);
    read(j, "humidity_pct", v.humidity_pct);
    read(j, "humidity", v.humidity);
}

void to_json(json &j, const MemberWorkouts &v)
{
    j = json::object();
    sj::put(j, "person_id", v.person_id);
    sj::put(j, "workouts", v.workouts);
}

void from_json(const json &j, MemberWorkouts &v)
{
    sj::expectObject(j);
    read(j, "person_id", v.person_id);
    read(j, "workouts", v.workouts);
}

void to_json(json &j, const WorkoutHeartRateSummary &v)
{
    j = json::object();
    sj::put(j, "count", v.count);
    sj::put(j, "min_bpm", v.min_bpm);
    sj::put(j, "max_bpm", v.max_bpm);
    sj::put(j, "sample_mean_bpm", v.sample_mean_bpm);
}

void from_json(const json &j, WorkoutHeartRateSummary &v)
{
    sj::expectObject(j);
    read(j, "count", v.count);
    read(j, "min_bpm", v.min_bpm);
    read(j, "max_bpm", v.max_bpm);
    read(j, "sample_mean_bpm", v.sample_mean_bpm);
}

void to_json(json &j, const WorkoutHeartRatePagination &v)
{
    j = json::object();
    sj::put(j, "total_count", v.total_count);
    sj::put(j, "returned_count", v.returned_count);
    sj::put(j, "limit", v.limit);
    sj::put(j, "offset", v.offset);
    sj::put(j, "has_more", v.has_more);
    sj::put(j, "next_offset", v.next_offset);
}

void from_json(const json &j, WorkoutHeartRatePagination &v)
{
    sj::expectObject(j);
    read(j, "total_count", v.total_count);
    read(j, "returned_count", v.returned_count);
    read(j, "limit", v.limit);
    read(j, "offset", v.offset);
    read(j, "has_more", v.has_more);
    read(j, "next_offset", v.next_offset);
}

void to_json(json &j, const WorkoutHeartRatePoint &v)
{
    j = json::object();
    sj::put(j, "record_id", v.record_id);
    sj::put(j, "start", v.start);
    sj::put(j, "source", v.source);
    sj::put(j, "raw_unit", v.raw_unit);
    sj::put(j, "elapsed_seconds", v.elapsed_seconds);
    sj::put(j, "bpm", v.bpm);
    sj::put(j, "segment", v.segment);
    sj::put(j, "end", v.end);
    sj::put(j, "device", v.device);
    sj::put(j, "stored_value", v.stored_value);
}

void from_json(const json &j, WorkoutHeartRatePoint &v)
{
    sj::expectObject(j);
    read(j, "record_id", v.record_id);
    read(j, "start", v.start);
    read(j, "end", v.end);
    read(j, "source", v.source);
    read(j, "device", v.device);
    read(j, "raw_unit", v.raw_unit);
    read(j, "stored_value", v.stored_value);
    read(j, "elapsed_seconds", v.elapsed_seconds);
    read(j, "bpm", v.bpm);
    read(j, "segment", v.segment);
}

void to_json(json &j, const WorkoutHeartRate &v)
{
    j = json::object();
    sj::put(j, "person_id", v.person_id);
    sj::put(j, "workout", v.workout);
    sj::put(j, "source", v.source);
    sj::put(j, "available_sources", v.available_sources);
    sj::put(j, "summary", v.summary);
    sj::put(j, "samples", v.samples);
    sj::put(j, "pagination", v.pagination);
    sj::put(j, "excluded_candidate_count", v.excluded_candidate_count);
}

void from_json(const json &j, WorkoutHeartRate &v)
{
    sj::expectObject(j);
    read(j, "person_id", v.person_id);
    read(j, "workout", v.workout);
    read(j, "source", v.source);
    read(j, "available_sources", v.available_sources);
    read(j, "summary", v.summary);
    read(j, "samples", v.samples);
    read(j, "pagination", v.pagination);
    read(j, "excluded_candidate_count", v.excluded_candidate_count);
}

} // namespace cindervale
