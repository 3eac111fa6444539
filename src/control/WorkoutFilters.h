#pragma once

#include "control/WorkoutResults.h"
#include "wire/WorkoutHumidity.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the app's workout list and the MCP server narrow a member's workouts with. Pure functions
// of their inputs; the receiver needs none of them.
namespace cindervale
{

// Which workouts the environment filter keeps: anything, indoor ones, outdoor ones, or those
// without the indoor flag. A workout without the flag is never taken for an outdoor one.
enum class WorkoutEnvironment
{
    all,
    indoor,
    outdoor,
    unspecified,
};

inline constexpr std::array<WorkoutEnvironment, 4> allWorkoutEnvironments{
    WorkoutEnvironment::all, WorkoutEnvironment::indoor, WorkoutEnvironment::outdoor,
    WorkoutEnvironment::unspecified};

std::string_view rawValue(WorkoutEnvironment environment);
// The case whose raw value is exactly the text (case and spaces matter); none otherwise.
std::optional<WorkoutEnvironment> workoutEnvironment(std::string_view raw);
bool keeps(WorkoutEnvironment environment, std::optional<bool> indoor);

// The workouts whose start day (the first ten characters of the stamp, as written) lies between
// `from` and `through`, both included and each optional, whose activity type is exactly
// `activity` (empty: every type), and that the environment keeps; in their stored order.
std::vector<WorkoutEntry> filtered(const MemberWorkouts &workouts,
                                   const std::optional<std::string> &from,
                                   const std::optional<std::string> &through,
                                   std::string_view activity, WorkoutEnvironment environment);

// The humidity as a percentage, only for a reading whose scale is known to be right ("valid").
std::optional<double> humidityPercent(const WorkoutEntry &workout);

// Whether a reading is to be flagged: anything but a valid reading with a value, or one whose
// scale only needs verification.
bool isAnomaly(const WorkoutHumidity &humidity);

// The day of a workout's start stamp: its first ten characters (the whole text when shorter).
std::string_view workoutDay(std::string_view start);

} // namespace cindervale
