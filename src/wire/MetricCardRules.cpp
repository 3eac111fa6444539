/*
 * Two fixed key tables for the home cards, each built once on first call as a function-local
 * static and returned by reference; every key in both also appears in MetricCatalog.
 */
#include "wire/MetricCardRules.h"

namespace cindervale::MetricCardRules
{

const std::map<std::string, double, std::less<>> &compare()
{
    // std::less<> allows lookup by string_view without building a string.
    static const std::map<std::string, double, std::less<>> thresholds = {
        {"StepCount", 10},
        {"ActiveEnergyBurned", 10},
        {"DistanceWalkingRunning", 10},
        {"AppleStandTime", 10},
        {"AppleStandHour", 10},
        {"RestingHeartRate", 5},
        {"HeartRateVariabilitySDNN", 10},
        {"BodyMass", 2},
        {"OxygenSaturation", 2},
        {"SleepAnalysis", 10},
    };
    return thresholds;
}

const std::set<std::string, std::less<>> &hiddenInCards()
{
    static const std::set<std::string, std::less<>> keys = {"activity_summary"};
    return keys;
}

} // namespace cindervale::MetricCardRules
