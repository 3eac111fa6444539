/*
 * Derives the stable workout identifier, turns a bare humidity percentage into a reading, and
 * converts the workout list and heart-rate answers to and from JSON. Each record has a lambda that
 * visits its fields under their JSON keys. That lambda goes to StrictJson::writeRecord for writing
 * and to StrictJson::readRecord for reading, so one list sets the keys both ways.
 */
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

// Every field in reading order, for writing and strict reading alike.
constexpr auto entryFields = [](auto &v, auto &&visit) {
    visit("activity_type", v.activity_type);
    visit("start", v.start);
    visit("end", v.end);
    visit("source", v.source);
    visit("duration_min", v.duration_min);
    visit("distance_km", v.distance_km);
    visit("active_energy_kcal", v.active_energy_kcal);
    visit("basal_energy_kcal", v.basal_energy_kcal);
    visit("hr_avg", v.hr_avg);
    visit("hr_min", v.hr_min);
    visit("hr_max", v.hr_max);
    visit("elevation_m", v.elevation_m);
    visit("avg_mets", v.avg_mets);
    visit("indoor", v.indoor);
    visit("temp_c", v.temp_c);
    visit("humidity_pct", v.humidity_pct);
    visit("humidity", v.humidity);
};

constexpr auto memberWorkoutsFields = [](auto &v, auto &&visit) {
    visit("person_id", v.person_id);
    visit("workouts", v.workouts);
};

constexpr auto hrSummaryFields = [](auto &v, auto &&visit) {
    visit("count", v.count);
    visit("min_bpm", v.min_bpm);
    visit("max_bpm", v.max_bpm);
    visit("sample_mean_bpm", v.sample_mean_bpm);
};

constexpr auto hrPaginationFields = [](auto &v, auto &&visit) {
    visit("total_count", v.total_count);
    visit("returned_count", v.returned_count);
    visit("limit", v.limit);
    visit("offset", v.offset);
    visit("has_more", v.has_more);
    visit("next_offset", v.next_offset);
};

constexpr auto hrPointFields = [](auto &v, auto &&visit) {
    visit("record_id", v.record_id);
    visit("start", v.start);
    visit("end", v.end);
    visit("source", v.source);
    visit("device", v.device);
    visit("raw_unit", v.raw_unit);
    visit("stored_value", v.stored_value);
    visit("elapsed_seconds", v.elapsed_seconds);
    visit("bpm", v.bpm);
    visit("segment", v.segment);
};

constexpr auto heartRateFields = [](auto &v, auto &&visit) {
    visit("person_id", v.person_id);
    visit("workout", v.workout);
    visit("source", v.source);
    visit("available_sources", v.available_sources);
    visit("summary", v.summary);
    visit("samples", v.samples);
    visit("pagination", v.pagination);
    visit("excluded_candidate_count", v.excluded_candidate_count);
};

} // namespace

std::string workoutId(std::string_view activityType, std::string_view source,
                      std::string_view start, std::string_view end)
{
    // Each field is written as its byte length, a colon, then its bytes, so field boundaries
    // cannot shift. Activity "ab" with source "c" feeds 2:ab1:c…, while "a" with "bc" feeds
    // 1:a2:bc…, and the two ids differ.
    std::string fed;
    for (std::string_view field : {activityType, source, start, end}) {
        fed += std::to_string(field.size());
        fed += ':';
        fed += field;
    }
    // The id matches only when all four texts match byte for byte; any difference in spacing or
    // case gives another digest.
    std::string digest = crypto::sha256(fed);
    return "w_" + crypto::hex(digest);
}

std::string WorkoutEntry::workout_id() const
{
    return workoutId(activity_type, source, start, end);
}

std::optional<WorkoutHumidity> WorkoutEntry::humidityReading() const
{
    // A reading with provenance wins even when humidity_pct is also set; the bare percentage is
    // used only without one.
    if (humidity)
        return humidity;
    if (!humidity_pct)
        return std::nullopt;
    WorkoutHumidity reading;
    reading.raw_unit = "%";
    reading.encoding = "legacy_percent";
    double pct = *humidity_pct;
    // A finite percentage becomes raw_value. NaN and infinities keep no number and are spelled in
    // raw_text instead: +infinity yields raw_text inf and no raw_value.
    if (std::isfinite(pct))
        reading.raw_value = pct;
    else
        reading.raw_text = std::isnan(pct) ? "nan" : (pct > 0 ? "inf" : "-inf");
    return reading;
}

void to_json(json &j, const WorkoutEntry &v)
{
    // Both humidity_pct and humidity are in the field list, so the legacy percentage and the
    // reading travel side by side.
    j = StrictJson::writeRecord(v, entryFields);
}
void from_json(const json &j, WorkoutEntry &v)
{
    // Reads straight into v, without a fresh record in between.
    StrictJson::readRecord(j, v, entryFields);
}
void to_json(json &j, const MemberWorkouts &v)
{
    j = StrictJson::writeRecord(v, memberWorkoutsFields);
}
void from_json(const json &j, MemberWorkouts &v)
{
    StrictJson::readRecord(j, v, memberWorkoutsFields);
}
void to_json(json &j, const WorkoutHeartRateSummary &v)
{
    j = StrictJson::writeRecord(v, hrSummaryFields);
}
void from_json(const json &j, WorkoutHeartRateSummary &v)
{
    StrictJson::readRecord(j, v, hrSummaryFields);
}
void to_json(json &j, const WorkoutHeartRatePagination &v)
{
    j = StrictJson::writeRecord(v, hrPaginationFields);
}
void from_json(const json &j, WorkoutHeartRatePagination &v)
{
    StrictJson::readRecord(j, v, hrPaginationFields);
}
void to_json(json &j, const WorkoutHeartRatePoint &v)
{
    j = StrictJson::writeRecord(v, hrPointFields);
}
void from_json(const json &j, WorkoutHeartRatePoint &v)
{
    StrictJson::readRecord(j, v, hrPointFields);
}
void to_json(json &j, const WorkoutHeartRate &v)
{
    j = StrictJson::writeRecord(v, heartRateFields);
}
void from_json(const json &j, WorkoutHeartRate &v)
{
    StrictJson::readRecord(j, v, heartRateFields);
}

} // namespace cindervale
