/*
 * Checks MetricInfo's per-metric rules against the catalog. entry(key) points into one table for
 * each catalog key and returns nullptr for any other string, with no case folding or trimming.
 * Each entry carries an aggregation (Agg), a chart kind (Chart), a wear rule (Wear), units and
 * explanations in both languages, and a scale of 1 or 100. text(), aggFromText() and
 * chartFromText() convert the enumerations to and from their exact case names, and Agg converts to
 * and from JSON as that same text. The rules and keysWhere helpers walk the catalog, so those
 * assertions cover catalog metrics only.
 */
#include "wire/MetricInfo.h"

#include "wire/MetricCatalog.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

using namespace cindervale;
using MetricInfo::Agg;
using MetricInfo::Chart;
using MetricInfo::Wear;

namespace
{

// Turns a missing entry into an exception that names the key, so a failure reports the key instead
// of dereferencing nullptr.
const MetricInfo::Entry &rules(const std::string &key)
{
    const MetricInfo::Entry *found = MetricInfo::entry(key);
    if (!found)
        throw std::runtime_error("no entry for " + key);
    return *found;
}

// Applies pred to the rules of each catalog key and gathers the matches into a sorted std::set,
// which compares with the expected sets whatever the catalog order.
std::set<std::string> keysWhere(const std::function<bool(const MetricInfo::Entry &)> &pred)
{
    std::set<std::string> keys;
    for (const auto &item : MetricCatalog::all())
        if (pred(rules(item.key)))
            keys.insert(item.key);
    return keys;
}

} // namespace

TEST(MetricInfo, EveryCatalogKeyHasWellFormedRules)
{
    for (const auto &item : MetricCatalog::all()) {
        SCOPED_TRACE(item.key);
        const MetricInfo::Entry *e = MetricInfo::entry(item.key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e, MetricInfo::entry(item.key)); // one table, built once
        // Round-tripping through text checks that each value in use has a name that parses back to
        // the same value.
        EXPECT_EQ(MetricInfo::aggFromText(MetricInfo::text(e->agg)), e->agg);
        EXPECT_EQ(MetricInfo::chartFromText(MetricInfo::text(e->chart)), e->chart);
        EXPECT_TRUE(e->wear == Wear::none || e->wear == Wear::full || e->wear == Wear::presence);
        EXPECT_TRUE(e->scale == 1 || e->scale == 100) << e->scale;
        EXPECT_FALSE(e->zh.empty());
        EXPECT_FALSE(e->en.empty());
        // a unit is given in both languages or in neither; only ECG recordings lack an English one
        if (item.key != "ecg") {
            EXPECT_EQ(e->unitZh.empty(), e->unitEn.empty());
        }
    }
}

TEST(MetricInfo, KeysOutsideTheCatalogHaveNoEntry)
{
    // Leading or trailing spaces, the empty key and a longer prefixed identifier all miss, so
    // lookup is exact.
    for (const char *key : {"BloodGlucose", "stepcount", "STEPCOUNT", "Workouts", "StepCount ",
                            " StepCount", "", "HKQuantityTypeIdentifierStepCount"})
        EXPECT_EQ(MetricInfo::entry(key), nullptr) << '"' << key << '"';
}

TEST(MetricInfo, ChartKindsAreSpreadAsDrawn)
{
    std::map<Chart, int> counts;
    for (const auto &item : MetricCatalog::all())
        ++counts[rules(item.key).chart];
    // The counts sum to 13+4+3+4+9+6+2+6+1+1 = 49, one chart kind per catalog item.
    EXPECT_EQ(counts, (std::map<Chart, int>{{Chart::bar, 13},
                                            {Chart::band, 4},
                                            {Chart::smooth, 3},
                                            {Chart::weekly, 4},
                                            {Chart::dots, 9},
                                            {Chart::sparse, 6},
                                            {Chart::step, 2},
                                            {Chart::list, 6},
                                            {Chart::sleep, 1},
                                            {Chart::stacked, 1}}));
}

TEST(MetricInfo, PercentMetricsAreScaledAndNothingElseIs)
{
    const std::set<std::string> percent = {"OxygenSaturation", "WalkingDoubleSupportPercentage",
                                           "WalkingAsymmetryPercentage", "AppleWalkingSteadiness",
                                           "BodyFatPercentage"};
    // Both queries must give the same five keys: scale is 100 exactly when a percent sign is the
    // unit in either language.
    EXPECT_EQ(keysWhere([](const auto &e) { return e.scale == 100; }), percent);
    EXPECT_EQ(keysWhere([](const auto &e) { return e.unitZh == "%" || e.unitEn == "%"; }), percent);

    // a stored fraction is shown in percent; a count is shown as stored
    EXPECT_DOUBLE_EQ(0.97 * rules("OxygenSaturation").scale, 97);
    EXPECT_DOUBLE_EQ(8432 * rules("StepCount").scale, 8432);
}

TEST(MetricInfo, WearRules)
{
    // Only AppleExerciseTime uses presence and eleven keys use full; since every entry is one of
    // three wear values, the other 37 use none.
    EXPECT_EQ(keysWhere([](const auto &e) { return e.wear == Wear::presence; }),
              std::set<std::string>{"AppleExerciseTime"});
    EXPECT_EQ(keysWhere([](const auto &e) { return e.wear == Wear::full; }),
              (std::set<std::string>{"ActiveEnergyBurned", "BasalEnergyBurned", "PhysicalEffort",
                                     "AppleStandTime", "AppleStandHour", "TimeInDaylight",
                                     "HeartRate", "HeartRateVariabilitySDNN", "RestingHeartRate",
                                     "WalkingHeartRateAverage", "activity_summary"}));
}

TEST(MetricInfo, SeparatelyStoredKindsHaveTheirOwnAggregation)
{
    EXPECT_EQ(rules("workouts").agg, Agg::workouts);
    EXPECT_EQ(rules("workouts").chart, Chart::stacked);
    EXPECT_EQ(rules("ecg").agg, Agg::ecg);
    EXPECT_EQ(rules("activity_summary").agg, Agg::rings);
    EXPECT_EQ(rules("routes").agg, Agg::routes);
    for (const auto &item : MetricCatalog::all()) {
        auto agg = rules(item.key).agg;
        // These four aggregations mark the kinds kept in their own storage, and the loop requires
        // them to coincide exactly with separateKeys().
        bool ownTable =
            agg == Agg::workouts || agg == Agg::ecg || agg == Agg::rings || agg == Agg::routes;
        EXPECT_EQ(ownTable, MetricCatalog::separateKeys().count(item.key) == 1) << item.key;
    }
    EXPECT_EQ(keysWhere([](const auto &e) { return e.agg == Agg::energyDB; }),
              (std::set<std::string>{"EnvironmentalAudioExposure", "HeadphoneAudioExposure"}));
    EXPECT_EQ(rules("AppleStandHour").agg, Agg::stood);
    EXPECT_EQ(rules("HandwashingEvent").agg, Agg::count);
    EXPECT_EQ(rules("MindfulSession").agg, Agg::duration);
}

TEST(MetricInfo, SpotChecksOfUnitsAndRules)
{
    struct Expected
    {
        std::string key;
        Agg agg;
        Chart chart;
        Wear wear;
        std::string unitZh, unitEn;
        double scale;
    };
    const std::vector<Expected> cases = {
        {"StepCount", Agg::sum, Chart::bar, Wear::none, "步", "steps", 1},
        {"SleepAnalysis", Agg::sleep, Chart::sleep, Wear::none, "小时", "hr", 1},
        {"HeartRate", Agg::mean, Chart::band, Wear::full, "次/分", "bpm", 1},
        {"RestingHeartRate", Agg::mean, Chart::smooth, Wear::full, "次/分", "bpm", 1},
        {"HeartRateRecoveryOneMinute", Agg::mean, Chart::sparse, Wear::none, "次/分", "bpm", 1},
        // same Chinese unit as heart rate, but breaths in English
        {"RespiratoryRate", Agg::mean, Chart::dots, Wear::none, "次/分", "breaths/min", 1},
        {"ActiveEnergyBurned", Agg::sum, Chart::bar, Wear::full, "千卡", "kcal", 1},
        {"BasalEnergyBurned", Agg::sum, Chart::bar, Wear::full, "千卡", "kcal", 1},
        {"PhysicalEffort", Agg::mean, Chart::band, Wear::full, "kcal/hr\u00b7kg", "kcal/hr\u00b7kg",
         1},
        {"VO2Max", Agg::mean, Chart::sparse, Wear::none, "mL/(kg\u00b7min)", "mL/(kg\u00b7min)", 1},
        {"activity_summary", Agg::rings, Chart::bar, Wear::full, "千卡", "kcal", 1},
        {"AppleStandHour", Agg::stood, Chart::bar, Wear::full, "小时", "hr", 1},
        {"AppleExerciseTime", Agg::sum, Chart::bar, Wear::presence, "分钟", "min", 1},
        {"BodyMassIndex", Agg::mean, Chart::sparse, Wear::none, "", "", 1},
        {"BodyFatPercentage", Agg::mean, Chart::sparse, Wear::none, "%", "%", 100},
        {"ecg", Agg::ecg, Chart::list, Wear::none, "份", "", 1},
        {"routes", Agg::routes, Chart::bar, Wear::none, "公里", "km", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const auto &e = rules(c.key);
        EXPECT_EQ(e.agg, c.agg);
        EXPECT_EQ(e.chart, c.chart);
        EXPECT_EQ(e.wear, c.wear);
        EXPECT_EQ(e.unitZh, c.unitZh);
        EXPECT_EQ(e.unitEn, c.unitEn);
        EXPECT_EQ(e.scale, c.scale);
    }
}

TEST(MetricInfo, ExplanationsKeepTheirOwnPunctuation)
{
    // Chinese texts mix plain commas and colons with full-width stops and corner brackets
    EXPECT_EQ(rules("StepCount").zh, "每天走了多少步。iPhone 靠内置运动传感器计数,戴 Apple Watch "
                                     "时手表也会各记一份;两份不相加,取较多的那份。");
    // find searches the UTF-8 bytes of the std::string, so the corner-bracketed phrase matches as
    // a plain substring.
    EXPECT_NE(rules("SleepAnalysis").zh.find("「在床上」"), std::string::npos);
    EXPECT_NE(rules("HeartRate").en.find("(10th\u201390th percentile)"), std::string::npos);
    EXPECT_EQ(rules("RunningStrideLength").en, "Stride length while running.");
}

TEST(MetricInfo, EnumerationTextsAreTheCaseNamesExactly)
{
    std::set<std::string_view> aggTexts;
    // Walks every enumerator by casting 0 through Agg::routes, which requires Agg to run
    // contiguously from 0 with routes last. Eleven distinct texts confirm that no two values share
    // a name.
    for (int i = 0; i <= static_cast<int>(Agg::routes); ++i)
        aggTexts.insert(MetricInfo::text(static_cast<Agg>(i)));
    EXPECT_EQ(aggTexts,
              (std::set<std::string_view>{"sum", "mean", "energyDB", "stood", "sleep", "count",
                                          "duration", "workouts", "ecg", "rings", "routes"}));
    std::set<std::string_view> chartTexts;
    for (int i = 0; i <= static_cast<int>(Chart::stacked); ++i)
        chartTexts.insert(MetricInfo::text(static_cast<Chart>(i)));
    EXPECT_EQ(chartTexts,
              (std::set<std::string_view>{"bar", "band", "smooth", "weekly", "dots", "sparse",
                                          "step", "list", "sleep", "stacked"}));

    EXPECT_EQ(MetricInfo::aggFromText("energyDB"), Agg::energyDB);
    EXPECT_EQ(MetricInfo::chartFromText("stacked"), Chart::stacked);
    // Parsing is exact and case-sensitive, and a chart name such as band is not accepted as an
    // aggregation.
    for (const char *text : {"Sum", "SUM", "energydb", "EnergyDB", "sum ", "", "band", "none"})
        EXPECT_EQ(MetricInfo::aggFromText(text), std::nullopt) << '"' << text << '"';
    // rings names an aggregation, not a chart, so it is rejected here.
    for (const char *text : {"Bar", "STACKED", "line", "", "rings"})
        EXPECT_EQ(MetricInfo::chartFromText(text), std::nullopt) << '"' << text << '"';
}

TEST(MetricInfo, AggregationTravelsAsItsTextInJson)
{
    // Agg is written to JSON as its text, not as its numeric value.
    EXPECT_EQ(nlohmann::json(Agg::energyDB), nlohmann::json("energyDB"));
    EXPECT_EQ(nlohmann::json::parse(R"({"agg":"rings"})").at("agg").get<Agg>(), Agg::rings);
    for (int i = 0; i <= static_cast<int>(Agg::routes); ++i) {
        auto agg = static_cast<Agg>(i);
        EXPECT_EQ(nlohmann::json(agg).get<Agg>(), agg);
    }
    // An unknown string, an empty string, a number, null, a boolean and an array are all expected
    // to throw type_error specifically, not some other json exception.
    for (const char *bad : {R"("Rings")", R"("")", "3", "null", "true", R"(["sum"])"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<Agg>(), nlohmann::json::type_error) << bad;
}
