/*
 * Checks how workout environments are read from their raw names and how a member's workouts are
 * filtered by day range, activity type and indoor, outdoor or unspecified environment. It also
 * checks which humidity readings count as anomalies, and when a workout yields a usable humidity
 * percentage.
 */
#include "control/WorkoutFilters.h"

#include <gtest/gtest.h>

namespace cindervale
{
namespace
{

// A workout with only its activity type, start and optional indoor flag set.
WorkoutEntry workout(const std::string &type, const std::string &start,
                     std::optional<bool> indoor = std::nullopt)
{
    WorkoutEntry w;
    w.activity_type = type;
    w.start = start;
    w.indoor = indoor;
    return w;
}

std::vector<std::string> startsOf(const std::vector<WorkoutEntry> &workouts)
{
    std::vector<std::string> starts;
    for (const WorkoutEntry &w : workouts)
        starts.push_back(w.start);
    return starts;
}

TEST(WorkoutEnvironment, IsReadFromItsExactRawValue)
{
    // Only the exact raw spelling parses; other case, a leading space or empty text gives nullopt.
    EXPECT_EQ(workoutEnvironment("unspecified"), WorkoutEnvironment::unspecified);
    for (const char *text : {"Outdoor", " all", "INDOOR", ""})
        EXPECT_FALSE(workoutEnvironment(text)) << text;
    // rawValue and workoutEnvironment invert each other for every environment.
    for (WorkoutEnvironment e : allWorkoutEnvironments)
        EXPECT_EQ(workoutEnvironment(rawValue(e)), e);
}

TEST(WorkoutFilters, KeepDaysActivityAndEnvironment)
{
    MemberWorkouts list{"p_1",
                        {workout("Walking", "2024-04-01 00:00:05 +0800", true),
                         workout("Walking", "2024-03-31 23:59:00 +0800", false),
                         workout("Running", "2024-03-15 07:00:00 +0800"), workout("Walking", "")}};
    // Days are taken from the local date in start, so 23:59 on 31 March is kept and 00:00:05 on 1
    // April is not. A workout with no start falls outside any range, and the input order is kept.
    EXPECT_EQ(startsOf(filtered(list, "2024-03-01", "2024-03-31", "", WorkoutEnvironment::all)),
              (std::vector<std::string>{"2024-03-31 23:59:00 +0800", "2024-03-15 07:00:00 +0800"}));
    // With no bounds, no activity and all environments, nothing is dropped, not even the workout
    // without a start.
    EXPECT_EQ(filtered(list, std::nullopt, std::nullopt, "", WorkoutEnvironment::all).size(), 4u);
    // Activity types match case-sensitively.
    EXPECT_TRUE(
        filtered(list, std::nullopt, std::nullopt, "walking", WorkoutEnvironment::all).empty());
    EXPECT_EQ(startsOf(filtered(list, std::nullopt, std::nullopt, "Walking",
                                WorkoutEnvironment::outdoor)),
              (std::vector<std::string>{"2024-03-31 23:59:00 +0800"}));
    // unspecified keeps the workouts whose indoor flag is unset.
    EXPECT_EQ(
        startsOf(filtered(list, std::nullopt, std::nullopt, "", WorkoutEnvironment::unspecified)),
        (std::vector<std::string>{"2024-03-15 07:00:00 +0800", ""}));
    EXPECT_EQ(startsOf(filtered(list, std::nullopt, std::nullopt, "", WorkoutEnvironment::indoor)),
              (std::vector<std::string>{"2024-04-01 00:00:05 +0800"}));
}

TEST(WorkoutFilters, HumidityAnomaliesAndPercentages)
{
    auto reading = [](std::optional<double> value, const char *encoding,
                      std::optional<std::string> bundle) {
        WorkoutHumidity h;
        h.raw_value = value;
        h.raw_unit = "%";
        h.encoding = encoding;
        h.source_bundle_id = std::move(bundle);
        return h;
    };
    const WorkoutHumidity valid = reading(55, "healthkit_percent", "com.apple.health");
    // A healthkit_percent reading of 55 with a source bundle is the baseline valid case.
    ASSERT_EQ(valid.status(), "valid");
    WorkoutHumidity validWithout = valid;
    validWithout.raw_value.reset();
    const WorkoutHumidity legacy = reading(55, "legacy_percent", std::nullopt);
    const WorkoutHumidity unverified = reading(55, "xml_percent", std::nullopt);
    const WorkoutHumidity outOfRange = reading(-3, "healthkit_percent", "com.apple.health");
    EXPECT_FALSE(isAnomaly(valid));
    EXPECT_FALSE(isAnomaly(legacy));
    EXPECT_FALSE(isAnomaly(unverified));
    // Only the out-of-range value is an anomaly; the legacy and xml readings are unverified but
    // not flagged.
    EXPECT_TRUE(isAnomaly(outOfRange));
    EXPECT_TRUE(isAnomaly(validWithout)); // status "invalid_value": no number

    WorkoutEntry w = workout("Walking", "2024-03-01 08:00:00 +0000");
    // A workout with no humidity gives no percentage.
    EXPECT_EQ(humidityPercent(w), std::nullopt);
    w.humidity_pct = 55; // the older plain form: a legacy reading, whose scale is unverified
    EXPECT_EQ(humidityPercent(w), std::nullopt);
    w.humidity = valid;
    // Only a valid reading yields a percentage.
    EXPECT_EQ(humidityPercent(w), 55);
}

} // namespace
} // namespace cindervale
