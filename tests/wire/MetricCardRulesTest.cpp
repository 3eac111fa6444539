/*
 * Pins MetricCardRules. compare() maps exactly ten metric keys to positive thresholds, and each of
 * those keys has MetricInfo display rules. Lookups are case-sensitive and accept a string_view.
 * hiddenInCards() holds only activity_summary.
 */
#include "wire/MetricCardRules.h"

#include "wire/MetricCatalog.h"
#include "wire/MetricInfo.h"

#include <gtest/gtest.h>

using namespace cindervale;

TEST(MetricCardRules, ComparedMetricsAndTheirThresholds)
{
    const std::map<std::string, double, std::less<>> expected = {
        {"StepCount", 10},      {"ActiveEnergyBurned", 10},       {"DistanceWalkingRunning", 10},
        {"AppleStandTime", 10}, {"AppleStandHour", 10},           {"RestingHeartRate", 5},
        {"BodyMass", 2},        {"HeartRateVariabilitySDNN", 10}, {"OxygenSaturation", 2},
        {"SleepAnalysis", 10},
    };
    EXPECT_EQ(MetricCardRules::compare(), expected);
    for (const auto &[key, threshold] : MetricCardRules::compare()) {
        // A threshold must never exist for a key that has no display rules.
        EXPECT_NE(MetricInfo::entry(key), nullptr) << key;
        EXPECT_GT(threshold, 0) << key;
    }
}

TEST(MetricCardRules, MetricsOutsideTheMapGetNoComparison)
{
    const auto &compare = MetricCardRules::compare();
    // Lowercase stepcount is listed to show that keys are matched case-sensitively.
    for (const char *key : {"HeartRate", "BasalEnergyBurned", "AppleExerciseTime", "workouts",
                            "activity_summary", "stepcount", "BloodGlucose"})
        EXPECT_EQ(compare.count(key), 0u) << key;
    // find takes a string_view directly because the map's std::less<> comparator is transparent,
    // so no std::string is built for the lookup.
    EXPECT_EQ(compare.find(std::string_view("StepCount"))->second, 10);
}

TEST(MetricCardRules, OnlyActivityRingsAreHiddenFromTheHomeCards)
{
    EXPECT_EQ(MetricCardRules::hiddenInCards(),
              (std::set<std::string, std::less<>>{"activity_summary"}));
    // hidden although it has display rules; the other separately stored kinds keep their cards
    EXPECT_NE(MetricInfo::entry("activity_summary"), nullptr);
    // The other separately stored kinds must not be hidden, so only the one key is filtered out.
    for (const char *key : {"workouts", "ecg", "routes"})
        EXPECT_EQ(MetricCardRules::hiddenInCards().count(key), 0u) << key;
}
