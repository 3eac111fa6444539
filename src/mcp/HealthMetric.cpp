/*
 * Holds the fixed table of sixteen metrics and three lookups over it: the whole table, a search by
 * key, and a text catalog of keys with their units. The table is constexpr with static storage, so
 * the pointers fromRawValue returns stay valid for the whole program.
 */
#include "mcp/HealthMetric.h"

namespace cindervale
{

namespace
{

using Kind = HealthMetric::Kind;

constexpr std::array<HealthMetric, 16> kMetrics{{
    {"steps", "StepCount", "count", Kind::total},
    {"distance", "DistanceWalkingRunning", "km", Kind::total},
    {"flights", "FlightsClimbed", "count", Kind::total},
    {"active_energy", "ActiveEnergyBurned", "kcal", Kind::total},
    {"resting_heart_rate", "RestingHeartRate", "count/min", Kind::median},
    {"heart_rate", "HeartRate", "count/min", Kind::median},
    {"hrv", "HeartRateVariabilitySDNN", "ms", Kind::median},
    {"respiratory_rate", "RespiratoryRate", "count/min", Kind::median},
    {"oxygen_saturation", "OxygenSaturation", "%", Kind::median},
    {"vo2max", "VO2Max", "mL/min\u00b7kg", Kind::median},
    {"weight", "BodyMass", "kg", Kind::median},
    {"bmi", "BodyMassIndex", "", Kind::median},
    {"body_fat", "BodyFatPercentage", "%", Kind::median},
    {"exercise_minutes", "AppleExerciseTime", "min", Kind::total},
    {"stand_minutes", "AppleStandTime", "min", Kind::total},
    {"sleep", "SleepAnalysis", "min", Kind::sleep},
}};

} // namespace

const std::array<HealthMetric, 16> &HealthMetric::allCases()
{
    return kMetrics;
}

const HealthMetric *HealthMetric::fromRawValue(std::string_view key)
{
    // A linear search over the sixteen entries, whose keys are all distinct, so at most one entry
    // can match.
    for (const HealthMetric &metric : kMetrics)
        if (metric.rawValue == key)
            return &metric;
    return nullptr;
}

std::string HealthMetric::catalog()
{
    std::string text;
    for (const HealthMetric &metric : kMetrics) {
        // The separator goes only between entries, so the text neither starts nor ends with ", ".
        if (!text.empty())
            text += ", ";
        text.append(metric.rawValue).append("(");
        // Only "bmi" has an empty unit, so it shows as "bmi(无单位)".
        text.append(metric.unit.empty() ? std::string_view("无单位") : metric.unit).append(")");
    }
    return text;
}

} // namespace cindervale
