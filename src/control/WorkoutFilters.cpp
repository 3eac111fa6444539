/*
 * Maps the environment filter to and from its text, and narrows a member's workouts by day,
 * activity and environment. filtered calls workoutDay and keeps for each workout. The humidity
 * helpers go through WorkoutEntry::humidityReading and the reading's status.
 */
#include "control/WorkoutFilters.h"

#include "platform/Utf8Text.h"

namespace cindervale
{

std::string_view rawValue(WorkoutEnvironment environment)
{
    switch (environment) {
    case WorkoutEnvironment::all:
        return "all";
    case WorkoutEnvironment::indoor:
        return "indoor";
    case WorkoutEnvironment::outdoor:
        return "outdoor";
    case WorkoutEnvironment::unspecified:
        return "unspecified";
    }
    // Reached only for a value outside the four enumerators, which then reads as all.
    return "all";
}

std::optional<WorkoutEnvironment> workoutEnvironment(std::string_view raw)
{
    for (WorkoutEnvironment environment : allWorkoutEnvironments)
        if (rawValue(environment) == raw)
            return environment;
    return std::nullopt;
}

bool keeps(WorkoutEnvironment environment, std::optional<bool> indoor)
{
    switch (environment) {
    case WorkoutEnvironment::all:
        return true;
    case WorkoutEnvironment::indoor:
        return indoor == true;
    case WorkoutEnvironment::outdoor:
        return indoor == false;
    case WorkoutEnvironment::unspecified:
        return !indoor.has_value();
    }
    return false;
}

std::string_view workoutDay(std::string_view start)
{
    return utf8::firstCharacters(start, 10);
}

std::vector<WorkoutEntry> filtered(const MemberWorkouts &workouts,
                                   const std::optional<std::string> &from,
                                   const std::optional<std::string> &through,
                                   std::string_view activity, WorkoutEnvironment environment)
{
    // Day bounds compare as plain text, which orders days only while both sides use the same
    // zero-padded form. An absent from becomes the empty text, which every day passes, and an
    // absent through becomes a fixed far bound.
    const std::string_view lower = from ? std::string_view(*from) : std::string_view();
    const std::string_view upper = through ? std::string_view(*through) : "9999-12-31";
    std::vector<WorkoutEntry> kept;
    for (const WorkoutEntry &workout : workouts.workouts) {
        std::string_view day = workoutDay(workout.start);
        if (day < lower || upper < day)
            continue;
        if (!activity.empty() && workout.activity_type != activity)
            continue;
        if (keeps(environment, workout.indoor))
            kept.push_back(workout);
    }
    return kept;
}

std::optional<double> humidityPercent(const WorkoutEntry &workout)
{
    std::optional<WorkoutHumidity> reading = workout.humidityReading();
    // A reading is dropped unless its status is exactly valid, and a valid reading without a raw
    // value still yields none.
    if (!reading || reading->status() != "valid")
        return std::nullopt;
    return reading->raw_value;
}

bool isAnomaly(const WorkoutHumidity &humidity)
{
    const std::string status = humidity.status();
    // A valid reading is flagged only when its value is missing. Any other status is flagged
    // unless it is one of the two unverified ones.
    if (status == "valid")
        return !humidity.raw_value.has_value();
    return status != "unverified_scale" && status != "legacy_unverified";
}

} // namespace cindervale
