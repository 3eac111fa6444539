/*
 * Declares the records of the workout list and of a workout's heart-rate answer, along with the
 * identifier derived from a workout. WorkoutEntry holds one workout's identifying texts and
 * optional measurements, and MemberWorkouts lists them for one person. WorkoutHeartRate pairs one
 * entry with its heart-rate samples, a summary and paging figures. The JSON conversions declared
 * at the end are defined with field lists in WorkoutResults.cpp.
 */
#pragma once

#include "wire/WorkoutHumidity.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// One stored workout as the workout list gives it.
struct WorkoutEntry
{
    // These four texts feed workoutId, so editing any of them changes workout_id.
    std::string activity_type;
    std::string start;
    std::string end;
    std::string source;
    std::optional<double> duration_min;
    std::optional<double> distance_km;
    std::optional<double> active_energy_kcal;
    std::optional<double> basal_energy_kcal;
    std::optional<double> hr_avg;
    std::optional<double> hr_min;
    std::optional<double> hr_max;
    std::optional<double> elevation_m;
    std::optional<double> avg_mets;
    // Absent means unknown; the environment filter keeps such a workout only under unspecified or
    // all, never as outdoor.
    std::optional<bool> indoor;
    std::optional<double> temp_c;
    // humidity_pct is the bare percentage and humidity the reading with provenance.
    // humidityReading prefers humidity and otherwise turns humidity_pct into a legacy reading.
    std::optional<double> humidity_pct;
    std::optional<WorkoutHumidity> humidity;

    // The stable identifier every side derives from the four identifying texts.
    std::string workout_id() const;
    // The reading with provenance, else the bare percentage as a legacy reading.
    std::optional<WorkoutHumidity> humidityReading() const;
};

// "w_" + SHA-256 over length-prefixed activity type, source, start and end, in lowercase hex.
std::string workoutId(std::string_view activityType, std::string_view source,
                      std::string_view start, std::string_view end);

struct MemberWorkouts
{
    std::string person_id;
    // filtered keeps this order in its result.
    std::vector<WorkoutEntry> workouts;
};

struct WorkoutHeartRateSummary
{
    std::int64_t count = 0;
    std::optional<double> min_bpm;
    std::optional<double> max_bpm;
    std::optional<double> sample_mean_bpm;
};

struct WorkoutHeartRatePagination
{
    std::int64_t total_count = 0;
    std::int64_t returned_count = 0;
    std::int64_t limit = 0;
    std::int64_t offset = 0;
    bool has_more = false;
    std::optional<std::int64_t> next_offset;
};

struct WorkoutHeartRatePoint
{
    std::int64_t record_id = 0;
    std::string start;
    std::optional<std::string> end;
    std::string source;
    std::optional<std::string> device;
    std::string raw_unit;
    std::optional<std::string> stored_value;
    double elapsed_seconds = 0;
    double bpm = 0;
    std::int64_t segment = 0;
};

struct WorkoutHeartRate
{
    std::string person_id;
    // The full entry, so its workout_id can be derived from this answer alone.
    WorkoutEntry workout;
    std::string source;
    std::vector<std::string> available_sources;
    WorkoutHeartRateSummary summary;
    std::vector<WorkoutHeartRatePoint> samples;
    WorkoutHeartRatePagination pagination;
    std::int64_t excluded_candidate_count = 0;
};

// Strict readers: a missing or mistyped required key throws StrictJson::Error.
void to_json(nlohmann::json &j, const WorkoutEntry &v);
void from_json(const nlohmann::json &j, WorkoutEntry &v);
void to_json(nlohmann::json &j, const MemberWorkouts &v);
void from_json(const nlohmann::json &j, MemberWorkouts &v);
void to_json(nlohmann::json &j, const WorkoutHeartRateSummary &v);
void from_json(const nlohmann::json &j, WorkoutHeartRateSummary &v);
void to_json(nlohmann::json &j, const WorkoutHeartRatePagination &v);
void from_json(const nlohmann::json &j, WorkoutHeartRatePagination &v);
void to_json(nlohmann::json &j, const WorkoutHeartRatePoint &v);
void from_json(const nlohmann::json &j, WorkoutHeartRatePoint &v);
void to_json(nlohmann::json &j, const WorkoutHeartRate &v);
void from_json(const nlohmann::json &j, WorkoutHeartRate &v);

} // namespace cindervale
