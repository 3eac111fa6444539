/*
 * Checks how McpQueries and the day, trend and comparison tools turn stored records into daily
 * values and text. Totals take the largest per-source sum, measurements take a median, sleep is
 * summed per night, and numbers are rounded and grouped. Fixtures upload WireRecords through
 * FamilyRoot, sometimes change the file with raw() so that readers fall back from the stat
 * counters to plain queries, and read either through series() and dayDetail or through McpHarness
 * tool calls. Later tests require that a day read's cost ignores unrelated types, that a database
 * without the stat tables gives the same answers, and that corrupt pages produce -32603 instead of
 * partial text.
 */
#include "McpHarness.h"
#include "StatementWork.h"
#include "mcp/HealthMetric.h"
#include "mcp/McpQueries.h"
#include "mcp/Tools.h"
#include "store/HealthStore.h"
#include "summary/SummaryStrings.h"

#include <gtest/gtest.h>

namespace cindervale::test
{
namespace
{

using Points = std::vector<std::pair<std::string, double>>;

// The end time defaults to the start, so a point reading needs only one timestamp; the unit
// defaults to "count".
WireRecord rec(const std::string &type, const std::string &source, const std::string &start,
               std::optional<double> num, const std::string &unit = "count",
               const std::string &end = "")
{
    return FamilyRoot::record(type, source, start, end.empty() ? start : end, num, unit);
}

// Rows written behind the store's back (values no upload can carry): the counters no longer
// cover them, so the readers take the plain queries.
void raw(const Member &member, const std::string &sql)
{
    // Runs the statement on its own HealthStore. Deleting the 'summary' and 'values' keys
    // afterwards is what marks the counters as stale for this file.
    HealthStore store(member.dbPath, false, nullptr, false);
    store.exec(sql);
    store.exec("DELETE FROM stat_meta WHERE k IN ('summary', 'values')");
}

// Looks the metric up by its raw key and dereferences the result unchecked, so key must name a
// known metric. Returns the (day, value) pairs from McpQueries::series.
Points series(const Member &member, const char *key, const std::string &from, const std::string &to)
{
    HealthStore store(member.dbPath, false, nullptr, true);
    return McpQueries::series(store, *HealthMetric::fromRawValue(key), from, to);
}

class DayData : public ::testing::Test
{
protected:
    // 5 March holds steps and heart rate from two sources each, paired cycling-distance and
    // step-length readings, and single oxygen, BMI and mindful-session samples. 7 March holds one
    // step record, so the stored range is 5–7 March.
    void SetUp() override
    {
        anna = h.root().addMember("Anna");
        std::vector<WireRecord> records;
        // Steps: a phone with 5000 in three records, a watch with 7000 in two.
        for (auto [source, start, n] : {std::tuple{"Phone", "08:00", 1000.0},
                                        {"Phone", "09:00", 1500.0},
                                        {"Phone", "10:00", 2500.0},
                                        {"Watch", "08:00", 3000.0},
                                        {"Watch", "12:00", 4000.0}})
            records.push_back(
                rec("StepCount", source, std::string("2024-03-05 ") + start + ":00 +0000", n));
        // Heart rate from two sources: 60, 70, 80 and 90.
        for (auto [source, start, n] : {std::tuple{"Watch", "08:00", 60.0},
                                        {"Watch", "09:00", 90.0},
                                        {"Strap", "08:30", 70.0},
                                        {"Strap", "09:30", 80.0},
                                        {"Strap", "10:30", 100.0}})
            records.push_back(rec("HeartRate", source,
                                  std::string("2024-03-05 ") + start + ":00 +0000", n,
                                  "count/min"));
        // Two sources report cycling at the same instant; since cycling is a total, the larger
        // source, 5 km, is the day's value.
        records.push_back(rec("DistanceCycling", "Phone", "2024-03-05 08:00:00 +0000", 3, "km"));
        records.push_back(rec("DistanceCycling", "Watch", "2024-03-05 08:00:00 +0000", 5, "km"));
        // Step length is averaged in dayDetail: 0.6 and 0.8 give 0.7.
        records.push_back(rec("WalkingStepLength", "Phone", "2024-03-05 08:00:00 +0000", 0.6, "m"));
        records.push_back(rec("WalkingStepLength", "Watch", "2024-03-05 08:00:00 +0000", 0.8, "m"));
        // Oxygen is stored as the fraction 0.96; get_day and get_trend show it as 96.
        records.push_back(rec("OxygenSaturation", "Watch", "2024-03-05 08:00:00 +0000", 0.96, "%"));
        records.push_back(rec("BodyMassIndex", "Scale", "2024-03-05 07:00:00 +0000", 22.5, ""));
        // A category sample that carries no number; dayDetail leaves it out.
        records.push_back(FamilyRoot::record("MindfulSession", "Phone", "2024-03-05 07:00:00 +0000",
                                             "2024-03-05 07:10:00 +0000", std::nullopt, "",
                                             "HKCategoryValueNotApplicable"));
        // A lone step record on 7 March, after an empty 6 March, so series returns two separate
        // days.
        records.push_back(rec("StepCount", "Phone", "2024-03-07 08:00:00 +0000", 12345));
        h.root().upload(anna, records);
    }

    McpHarness h;
    Member anna;
};

TEST_F(DayData, TotalsTakeTheLargestSourceAndMeasurementsTheMedian)
{
    // Phone steps on 5 March are 1000 + 1500 + 2500 = 5000 and Watch steps are 3000 + 4000 = 7000.
    // The larger source gives 7000, not the 12,000 sum.
    EXPECT_EQ(series(anna, "steps", "2024-03-01", "2024-03-31"),
              (Points{{"2024-03-05", 7000}, {"2024-03-07", 12345}}));
    // Five values: the middle one; without the 100, the mean of the two middle ones.
    EXPECT_EQ(series(anna, "heart_rate", "2024-03-05", "2024-03-05"), (Points{{"2024-03-05", 80}}));
    // Sorted, the readings are 60, 70, 80, 90, 100, whose median is 80. raw() also stales the
    // counters, so the next read runs the plain query over 60, 70, 80, 90.
    raw(anna, "DELETE FROM records WHERE value_num = 100");
    EXPECT_EQ(series(anna, "heart_rate", "2024-03-01", "2024-03-31"), (Points{{"2024-03-05", 75}}));
    // A range whose from is after its to returns nothing; the two ends are not swapped.
    EXPECT_TRUE(series(anna, "steps", "2024-03-31", "2024-03-01").empty());

    HealthStore store(anna.dbPath, false, nullptr, true);
    std::map<std::string, McpQueries::DayRow> rows;
    // Keying the rows by type lets each one be checked by name, whatever order dayDetail returns
    // them in.
    for (const McpQueries::DayRow &row : McpQueries::dayDetail(store, "2024-03-05"))
        rows[row.type] = row;
    EXPECT_EQ(rows.size(), 6u); // the category without a number is left out
    EXPECT_EQ(rows["StepCount"].value, 7000);
    EXPECT_EQ(rows["StepCount"].samples, 5);
    // After the deletion four samples remain: (60 + 70 + 80 + 90) / 4 = 75.
    EXPECT_EQ(rows["HeartRate"].value, 75); // the mean of every sample, across sources
    EXPECT_EQ(rows["HeartRate"].samples, 4);
    // The cycling readings of 3 and 5 km give 5 by the largest-source rule.
    EXPECT_EQ(rows["DistanceCycling"].value, 5);
    // Compared with a floating tolerance because the value comes from averaging 0.6 and 0.8.
    EXPECT_DOUBLE_EQ(rows["WalkingStepLength"].value, 0.7);
    // BMI was uploaded with an empty unit, and the empty unit is kept.
    EXPECT_EQ(rows["BodyMassIndex"].unit, "");
}

TEST_F(DayData, GetDayListsEachTypeAndTheWorkouts)
{
    // Workouts go in through ingestDetailed directly. The Yoga session on 6 March must not appear
    // under 5 March.
    HealthStore(anna.dbPath, false, nullptr, false).ingestDetailed([] {
        IngestPayload p;
        WireWorkout run = FamilyRoot::workout("Running", "Watch", "2024-03-05 07:00:00 +0000",
                                              "2024-03-05 07:30:00 +0000", 30);
        run.active_energy_kcal = 300;
        WireWorkout walk = FamilyRoot::workout("Walking", "Phone", "2024-03-05 18:00:00 +0000",
                                               "2024-03-05 18:45:00 +0000", 45.5);
        walk.distance_km = 3.2;
        walk.active_energy_kcal = 150;
        p.workouts = {run, walk,
                      FamilyRoot::workout("Yoga", "Phone", "2024-03-06 07:00:00 +0000",
                                          "2024-03-06 07:20:00 +0000", 20)};
        return p;
    }());
    // A raw workout row with no type and a NULL duration is listed as "? 0 min".
    raw(anna, "INSERT INTO workouts (start_date, start_day, duration_min) "
              "VALUES ('2024-03-05 20:00:00 +0000', '2024-03-05', NULL)");
    std::vector<std::string> lines =
        linesOf(h.tool("get_day", {{"person", anna.id}, {"date", "2024-03-05"}}));
    // Only the first 14 lines are compared; the coverage text follows them.
    std::vector<std::string> head(lines.begin(), lines.begin() + 14);
    // Types appear in alphabetical order. BodyMassIndex has two spaces where its empty unit would
    // go, oxygen shows 96, and step samples count every record from both sources. The Range line
    // gives the whole stored span, not just the date asked for.
    EXPECT_EQ(head, (std::vector<std::string>{
                        "Member: Anna (person=" + anna.id + ")",
                        "Date: 2024-03-05",
                        "  BodyMassIndex: 22.5  (1 samples)",
                        "  DistanceCycling: 5 km (2 samples)",
                        "  HeartRate: 80 count/min (5 samples)",
                        "  OxygenSaturation: 96 % (1 samples)",
                        "  StepCount: 7,000 count (5 samples)",
                        "  WalkingStepLength: 0.7 m (2 samples)",
                        "Workouts:",
                        "  Running 30 min, 300 kcal",
                        "  Walking 45.5 min, 3.2 km, 150 kcal",
                        "  ? 0 min",
                        "",
                        "Range:2024-03-05 ~ 2024-03-07",
                    }));

    McpHarness zh(SummaryLang::zh);
    Member cy = zh.root().addMember("Cy");
    // Cy has a workout but no records, so the day shows the no-records line followed by the
    // workout under its translated name.
    HealthStore(cy.dbPath, false, nullptr, false).ingestDetailed([] {
        IngestPayload p;
        p.workouts = {FamilyRoot::workout("Walking", "Phone", "2024-03-06 07:00:00 +0000",
                                          "2024-03-06 07:20:00 +0000", 20)};
        return p;
    }());
    // No person is passed; Cy is the only member, so resolution picks Cy.
    lines = linesOf(zh.tool("get_day", {{"date", "2024-03-06"}}));
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"成员:Cy(person=" + cy.id + ")", "日期:2024-03-06",
                                        "这一天没有任何记录。", "训练:", "  步行 20 min", ""}));
}

TEST_F(DayData, DatesAreReadStrictly)
{
    // Each of these is refused with the same message: missing, a number, unpadded parts, an
    // impossible 30 February, a trailing space, and a word.
    for (const json &date : {json(), json(20240305), json("2024-3-5"), json("2024-02-30"),
                             json("2024-03-05 "), json("yesterday")}) {
        json arguments = {{"person", "Anna"}};
        if (!date.is_null())
            arguments["date"] = date;
        EXPECT_EQ(h.toolError("get_day", arguments), "-32602 date must be YYYY-MM-DD");
    }
    McpHarness zh(SummaryLang::zh);
    zh.root().addMember("Cy");
    EXPECT_EQ(zh.toolError("get_day", {{"date", "2024-3-5"}}), "-32602 date 要是 YYYY-MM-DD");

    const json good = {{"metric", "steps"},
                       {"a_from", "2024-03-01"},
                       {"a_to", "2024-03-31"},
                       {"b_from", "2024-02-01"},
                       {"b_to", "2024-02-29"}};
    // Each of the four compare_periods dates is required and read strictly; both a missing key and
    // a loose value are refused with the key's name.
    for (const char *key : {"a_from", "a_to", "b_from", "b_to"}) {
        json missing = good, loose = good;
        missing.erase(key);
        loose[key] = "2024-3-5";
        EXPECT_EQ(h.toolError("compare_periods", missing),
                  std::string("-32602 ") + key + " 要是 YYYY-MM-DD");
        EXPECT_EQ(h.toolError("compare_periods", loose),
                  std::string("-32602 ") + key + " 要是 YYYY-MM-DD");
    }
    // get_trend takes a bad day for no day: the default range.
    std::string text =
        h.tool("get_trend", {{"metric", "steps"}, {"from", "2024-3-5"}, {"to", "yesterday"}});
    // An invalid from or to is replaced by its default. The default range runs from 90 days before
    // now to now: 2024-03-02 ~ 2024-05-31.
    EXPECT_EQ(linesOf(text)[2], "Range: 2024-03-02 ~ 2024-05-31");
}

TEST_F(DayData, TrendTextsShowTheMetricTheRangeAndEveryDay)
{
    // The mean of the two days is (7000 + 12345) / 2 = 9672.5, printed as 9,673. The backfilling
    // and coverage notes follow because the data spans less than 400 days.
    EXPECT_EQ(
        h.tool("get_trend", {{"metric", "steps"}, {"from", "2024-03-01"}, {"to", "2024-03-31"}}),
        "Member: Anna (person=" + anna.id +
            ")\n"
            "Metric: steps (count) · 每日合计(同一天多个来源分别合计后取最大值,不相加)\n"
            "Range: 2024-03-01 ~ 2024-03-31\n"
            "Days with data: 2, mean 9,673, min 7,000, max 12,345\n"
            "\n"
            "Daily:\n"
            "  2024-03-05  7,000\n"
            "  2024-03-07  12,345\n"
            "\n"
            "Range:2024-03-05 ~ 2024-03-07\n"
            "History is still being filled in; older data may be missing\n" +
            std::string(SummaryStrings::en().covWarning));
    std::vector<std::string> lines =
        linesOf(h.tool("get_trend", {{"metric", "oxygen_saturation"}, {"from", "2024-03-05"}}));
    // With only from given, the range runs to now, which covers 5 March; the stored 0.96 appears
    // as 96.
    EXPECT_EQ(lines[3], "Days with data: 1, mean 96, min 96, max 96");
    EXPECT_EQ(lines[6], "  2024-03-05  96");
    EXPECT_EQ(linesOf(h.tool("get_trend", {{"metric", "bmi"}}))[1],
              "Metric: bmi () · 逐次测量,按天取中位数");
    lines = linesOf(
        h.tool("get_trend", {{"metric", "sleep"}, {"from", "2024-03-06"}, {"to", "2024-03-01"}}));
    EXPECT_EQ(lines[1], "Metric: sleep (min) · 按夜合计的睡着时长(不含 InBed)");
    EXPECT_EQ(lines[3].substr(0, 37), "No data in this range. **This does no");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Range:2024-03-05 ~ 2024-03-07");

    McpHarness zh(SummaryLang::zh);
    zh.root().addMember("Cy");
    lines = linesOf(zh.tool("get_trend", {{"metric", "bmi"}}));
    // In Chinese the missing unit is written out as words instead of as empty parentheses.
    EXPECT_EQ(lines[1], "指标:bmi(无单位)· 逐次测量,按天取中位数");
    EXPECT_EQ(lines[2], "区间:2024-03-02 ~ 2024-05-31");
    EXPECT_EQ(lines[3], "这个区间内没有数据。**这不代表数值为 0** —— "
                        "可能是未授权、没有相应设备,或历史还没回填完。先看 get_overview "
                        "的数据覆盖说明。");
}

// Readings each finite whose sum is not: the receiver's series keeps the day the trend lists, and
// the trend writes the number whole, however large.
TEST(Trend, ADayOfHugeReadingsIsKeptAndWrittenWhole)
{
    McpHarness h;
    const Member anna = h.root().addMember("Anna");
    // 1.7e308 is a finite double, but the sum of two of them exceeds the largest double, so the
    // day's value cannot be formed from their sum.
    constexpr double huge = 1.7e308;
    h.root().upload(anna,
                    {rec("HeartRate", "Watch", "2024-03-05 08:00:00 +0000", huge, "count/min"),
                     rec("HeartRate", "Watch", "2024-03-05 09:00:00 +0000", huge, "count/min")});
    HealthStore store(anna.dbPath, false, nullptr, true);
    // The series keeps the day, and its value equals huge exactly.
    const MetricSeries series = store.metricSeries("HeartRate", std::nullopt);
    ASSERT_EQ(series.points.size(), 1u);
    EXPECT_EQ(series.points[0].day, "2024-03-05");
    EXPECT_EQ(series.points[0].v, huge);

    const std::vector<std::string> lines = linesOf(h.tool(
        "get_trend", {{"metric", "heart_rate"}, {"from", "2024-03-01"}, {"to", "2024-03-31"}}));
    // Checked first so that indexing lines[6] cannot run past the end.
    ASSERT_GT(lines.size(), 6u);
    // all 309 digits, grouped
    const std::string whole = "169,999,999,999,999,993,883,079,578,865,998,174,333,346,074,";
    EXPECT_EQ(lines[6].substr(0, 14 + whole.size()), "  2024-03-05  " + whole);
    // 309 digits form 103 groups joined by 102 commas, so the number takes 411 characters.
    EXPECT_EQ(lines[6].size(), 14 + 411u);
    // The text must not contain the largest 64-bit integer, which is what a clamped integer
    // conversion would print.
    EXPECT_EQ(lines[6].find("9,223,372,036,854,775,807"), std::string::npos);
}

TEST(MetricArg, NamesTheCatalogOnEveryRefusal)
{
    const std::string catalog = HealthMetric::catalog();
    // Fifteen ", " separators join the catalog entries; no unit shown here contains a comma.
    EXPECT_EQ(std::count(catalog.begin(), catalog.end(), ','), 15);
    EXPECT_EQ(catalog.substr(0, 37), "steps(count), distance(km), flights(c");
    EXPECT_NE(catalog.find(", vo2max(mL/min\u00b7kg), weight(kg), bmi(无单位), "),
              std::string::npos);
    // The raw value "weight" maps to the store type BodyMass.
    EXPECT_EQ(HealthMetric::fromRawValue("weight")->storeType, "BodyMass");
    // Lookup is exact: wrong case, a leading space, a store-style name and unlisted keys all give
    // nullptr.
    for (const char *key : {"Steps", " steps", "stepcount", "exerciseminutes"})
        EXPECT_EQ(HealthMetric::fromRawValue(key), nullptr);

    McpHarness h;
    h.root().addMember("Anna");
    // Every refusal repeats the whole catalog so that the caller can pick a valid metric.
    EXPECT_EQ(h.toolError("get_trend", {{"metric", "Steps"}}),
              "-32602 Unknown metric \"Steps\". One of: " + catalog);
    // A non-string metric counts as missing.
    EXPECT_EQ(h.toolError("compare_periods", {{"metric", 5}}),
              "-32602 metric is required. One of: " + catalog);
    McpHarness zh(SummaryLang::zh);
    zh.root().addMember("Cy");
    EXPECT_EQ(zh.toolError("get_trend", {{"metric", "Steps"}}),
              "-32602 不认识的 metric「Steps」。可用:" + catalog);
    // With no arguments at all, metric is missing and the message comes in the harness's language.
    EXPECT_EQ(zh.toolError("get_trend"), "-32602 metric 必填。可用:" + catalog);
}

TEST(MetricArg, TheStoreCountsTheValuesOfEveryMedianMetric)
{
    // valueCountedType must be true for exactly the store types of median metrics and false for
    // all other metrics.
    for (const HealthMetric &metric : HealthMetric::allCases())
        EXPECT_EQ(HealthStore::valueCountedType(metric.storeType),
                  metric.kind == HealthMetric::Kind::median)
            << metric.rawValue;
}

TEST(ToolRules, NumbersDaysAndRanges)
{
    // 72.456 keeps two decimals, 100.06 keeps one, and from 1000 on values are whole numbers with
    // commas; trailing zeros are dropped. 999.96 rounds to 1000 without a comma, -1234.5 rounds
    // away from zero to -1,235, and ±0.0004 print as 0 with no sign.
    const std::pair<double, const char *> cases[] = {
        {0.5, "0.5"},
        {12.0, "12"},
        {72.456, "72.46"},
        {0.0004, "0"},
        {-0.0004, "0"},
        {999.96, "1000"},
        {1000, "1,000"},
        {-1234.5, "-1,235"},
        {12345.6, "12,346"},
        {100.06, "100.1"},
        {0, "0"},
        {-2.5, "-2.5"},
        {8123.4, "8,123"},
        {1234567, "1,234,567"},
        // past the 64-bit integers
        {9223372036854775808.0, "9,223,372,036,854,775,808"},
        {-1.5e19, "-15,000,000,000,000,000,000"},
        {1e22, "10,000,000,000,000,000,000,000"}};
    for (auto [x, text] : cases)
        EXPECT_EQ(Tools::fmt(x), text) << x;

    // daysBetween counts from the first date to the second: 1 March back to 28 February 2024 is
    // -2, since 29 February lies between them. An unparsable date gives 0.
    EXPECT_EQ(Tools::daysBetween("2024-03-01", "2024-02-28"), -2);
    EXPECT_EQ(Tools::daysBetween("x", "2024-02-28"), 0);
    const double may31 = McpHarness::kNow;
    // With nothing given, the range is the 90 days ending at now.
    EXPECT_EQ(Tools::range(json::object(), may31),
              (std::pair<std::string, std::string>{"2024-03-02", "2024-05-31"}));
    // A valid to is kept even though it falls before the default from; from is not moved to match
    // it.
    EXPECT_EQ(Tools::range({{"to", "2020-01-31"}}, may31),
              (std::pair<std::string, std::string>{"2024-03-02", "2020-01-31"}));
    // A numeric from and the impossible date 31 April are both replaced by their defaults.
    EXPECT_EQ(Tools::range({{"from", 20240101}, {"to", "2024-04-31"}}, may31),
              (std::pair<std::string, std::string>{"2024-03-02", "2024-05-31"}));
}

TEST(ToolRules, CoverageCountsAMemberUnder400DaysAsBackfilling)
{
    const std::string backfilling = std::string(SummaryStrings::en().covBackfilling);
    // From 2024-01-01, a last record on 2025-02-03 lies 399 days later (366 + 33) and counts as
    // backfilling; 2025-02-04 lies 400 days later and does not.
    for (auto [last, expected] : {std::pair{"2025-02-03", true}, {"2025-02-04", false}}) {
        FamilyRoot root;
        Member anna = root.addMember("Anna");
        root.upload(anna, {rec("StepCount", "Phone", "2024-01-01 08:00:00 +0000", 1),
                           rec("StepCount", "Phone", std::string(last) + " 08:00:00 +0000", 1)});
        HealthStore store(anna.dbPath, false, nullptr, true);
        EXPECT_EQ(Tools::coverageOf(store, SummaryLang::en).find(backfilling) != std::string::npos,
                  expected)
            << last;
    }
    FamilyRoot root;
    Member empty = root.addMember("Empty");
    HealthStore store(empty.dbPath, false, nullptr, true);
    // A member with no records gets no backfilling note.
    EXPECT_EQ(Tools::coverageOf(store, SummaryLang::en).find(backfilling), std::string::npos);
}

TEST(Sleep, NightsAreSummedWholeAndKeptInTheirRangeOnly)
{
    McpHarness h;
    Member anna = h.root().addMember("Anna");
    // Each sleep record carries its stage in the category value; the default stage is AsleepCore.
    auto asleep = [](const char *start, const char *end, const char *stage = "AsleepCore") {
        return FamilyRoot::record("SleepAnalysis", "Watch", start, end, std::nullopt, "",
                                  std::string("HKCategoryValueSleepAnalysis") + stage);
    };
    // Awake and InBed segments add nothing to the night. The zero-length and the reversed segments
    // on 6 March add nothing either, which leaves that night at 119.5 minutes, below the
    // 120-minute floor that 7 March just reaches.
    h.root().upload(
        anna,
        {// The night of 4 March: 23:00 to 02:00, three hours over two start days.
         asleep("2024-03-04 23:00:00 +0000", "2024-03-05 01:00:00 +0000"),
         asleep("2024-03-05 01:00:00 +0000", "2024-03-05 02:00:00 +0000", "AsleepDeep"),
         asleep("2024-03-05 02:00:00 +0000", "2024-03-05 03:00:00 +0000", "Awake"),
         asleep("2024-03-05 02:00:00 +0000", "2024-03-05 09:00:00 +0000", "InBed"),
         // The night of 5 March, all after midnight: 119.5 minutes, too short to count.
         asleep("2024-03-06 01:00:00 +0000", "2024-03-06 02:59:30 +0000"),
         asleep("2024-03-06 04:00:00 +0000", "2024-03-06 04:00:00 +0000"),
         asleep("2024-03-06 05:00:00 +0000", "2024-03-06 04:00:00 +0000"),
         // The night of 6 March: exactly 120 minutes, starting after midnight.
         asleep("2024-03-07 01:00:00 +0000", "2024-03-07 03:00:00 +0000", "AsleepREM")});
    // A night is keyed by the day it began: the segments after midnight on 5 March join 4 March,
    // and those on 7 March join 6 March.
    EXPECT_EQ(series(anna, "sleep", "2024-03-01", "2024-03-31"),
              (Points{{"2024-03-04", 180}, {"2024-03-06", 120}}));
    // A range that starts the day after a night neither shares nor cuts it; one that ends on the
    // night's day reads it whole, its segments after midnight included.
    EXPECT_EQ(series(anna, "sleep", "2024-03-05", "2024-03-06"), (Points{{"2024-03-06", 120}}));
    EXPECT_EQ(series(anna, "sleep", "2024-03-04", "2024-03-04"), (Points{{"2024-03-04", 180}}));
    EXPECT_EQ(series(anna, "sleep", "2024-03-06", "2024-03-06"), (Points{{"2024-03-06", 120}}));
}

TEST(Compare, ComparesTheMeanDailyValuesOfTwoRanges)
{
    McpHarness h;
    Member anna = h.root().addMember("Anna");
    std::vector<WireRecord> records;
    // March days 1–30 alternate between 8500 on odd days and 8700 on even days, fifteen of each,
    // for a mean of 8600; 31 March has no steps, so A counts 30 days. January has 31 days of 8000.
    // BMI is recorded only in March and resting heart rate, as 0, only in January.
    for (int d = 1; d <= 31; ++d) {
        char a[40], b[40];
        std::snprintf(a, sizeof a, "2024-03-%02d 08:00:00 +0000", d);
        std::snprintf(b, sizeof b, "2024-01-%02d 08:00:00 +0000", d);
        if (d <= 30)
            records.push_back(rec("StepCount", "Phone", a, d % 2 ? 8500 : 8700));
        records.push_back(rec("StepCount", "Phone", b, 8000));
        records.push_back(rec("BodyMassIndex", "Scale", a, 20));
        records.push_back(rec("RestingHeartRate", "Watch", b, 0, "count/min"));
    }
    h.root().upload(anna, records);
    std::vector<std::string> lines = linesOf(h.tool("compare_periods", {{"metric", "steps"},
                                                                        {"a_from", "2024-03-01"},
                                                                        {"a_to", "2024-03-31"},
                                                                        {"b_from", "2024-01-01"},
                                                                        {"b_to", "2024-01-31"}}));
    // 8600 − 8000 = 600, and 600 / 8000 = +7.5%.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{
                  "Member: Anna (person=" + anna.id + ")",
                  "Metric: steps(count)· 每日合计(同一天多个来源分别合计后取最大值,不相加)",
                  "A  2024-03-01 ~ 2024-03-31:mean 8,600 over 30 days",
                  "B  2024-01-01 ~ 2024-01-31:mean 8,000 over 31 days",
                  "A - B = 600 (+7.5%)",
                  "",
              }));
    lines = linesOf(h.tool("compare_periods", {{"metric", "bmi"},
                                               {"a_from", "2024-03-01"},
                                               {"a_to", "2024-03-31"},
                                               {"b_from", "2024-04-01"},
                                               {"b_to", "2024-03-31"}}));
    EXPECT_EQ(lines[1], "Metric: bmi()· 逐次测量,按天取中位数");
    EXPECT_EQ(lines[3], "B  2024-04-01 ~ 2024-03-31:no data (not zero)");
    EXPECT_EQ(lines[4], "");
    // A mean of zero in B: no percentage to take, +0.0; a smaller A: both signs negative.
    auto difference = [&](const char *metric, const char *aFrom, const char *aTo, const char *bFrom,
                          const char *bTo) {
        return linesOf(h.tool("compare_periods", {{"metric", metric},
                                                  {"a_from", aFrom},
                                                  {"a_to", aTo},
                                                  {"b_from", bFrom},
                                                  {"b_to", bTo}}))[4];
    };
    // Both means are 0, so there is nothing to divide by and the percentage prints as +0.0%.
    EXPECT_EQ(
        difference("resting_heart_rate", "2024-01-01", "2024-01-31", "2024-01-01", "2024-01-31"),
        "A - B = 0 (+0.0%)");
    // A is January's 8000; B is 2 March alone, an even day with 8700: 8000 − 8700 = −700, and −700
    // / 8700 ≈ −8.0%.
    EXPECT_EQ(difference("steps", "2024-01-01", "2024-01-31", "2024-03-02", "2024-03-02"),
              "A - B = -700 (-8.0%)");

    McpHarness zh(SummaryLang::zh);
    Member cy = zh.root().addMember("Cy");
    zh.root().upload(cy, {rec("StepCount", "Phone", "2024-03-01 08:00:00 +0000", 1000),
                          rec("StepCount", "Phone", "2024-02-01 08:00:00 +0000", 800)});
    lines = linesOf(zh.tool("compare_periods", {{"metric", "steps"},
                                                {"a_from", "2024-03-01"},
                                                {"a_to", "2024-03-31"},
                                                {"b_from", "2024-02-01"},
                                                {"b_to", "2024-02-29"}}));
    EXPECT_EQ(lines[1], "指标:steps(count)· 每日合计(同一天多个来源分别合计后取最大值,不相加)");
    EXPECT_EQ(lines[2], "A  2024-03-01 ~ 2024-03-31:日均 1,000(1 天)");
    // 1000 − 800 = 200, and 200 / 800 = +25.0%.
    EXPECT_EQ(lines[4], "A - B = 200(+25.0%)");
}

// Two thousand types recorded on another day: get_day reads none of them, nor the coverage.
TEST_F(DayData, ADayCostsWhatItsOwnTypesCost)
{
    // Measures with StatementWork on the store's handle the work of one dayDetail and one
    // coverageOf read for 5 March.
    auto dayWork = [&] {
        HealthStore store(anna.dbPath, false, nullptr, true);
        StatementWork work(store.db().handle());
        return work.of([&] {
            McpQueries::dayDetail(store, "2024-03-05");
            Tools::coverageOf(store, SummaryLang::en);
        });
    };
    // The text from before the unrelated types are added, for comparison below.
    const std::string before = h.tool("get_day", {{"date", "2024-03-05"}});
    const std::int64_t few = dayWork();
    std::vector<WireRecord> others;
    for (int i = 0; i < 2000; ++i)
        others.push_back(rec("Kind" + std::to_string(i), "Phone", "2024-03-02 08:00:00 +0000", i));
    h.root().upload(anna, others);
    // The allowance of 300 over the first measure means the read must not do any work per added
    // type.
    EXPECT_LT(dayWork(), few + 300) << few;
    const std::string after = h.tool("get_day", {{"date", "2024-03-05"}});
    // Everything before "Range:" must be unchanged; the Range line itself may now start at 2
    // March.
    EXPECT_EQ(after.substr(0, after.find("Range:")), before.substr(0, before.find("Range:")));
}

// A database from before the counters, opened read-only and so never migrated, answers the same.
TEST_F(DayData, DatabasesWithoutCountersAnswerTheSame)
{
    // Gathers trends, days with and without records (including a year-earlier date), list_persons
    // and the overview, all resolved to the single member.
    auto answers = [&] {
        std::vector<std::string> texts;
        for (const char *metric : {"steps", "heart_rate", "oxygen_saturation"})
            texts.push_back(h.tool("get_trend", {{"metric", metric}, {"from", "2024-01-01"}}));
        for (const char *date : {"2024-03-05", "2024-03-06", "2024-03-07", "2023-03-05"})
            texts.push_back(h.tool("get_day", {{"date", date}}));
        texts.push_back(h.tool("list_persons"));
        texts.push_back(h.tool("get_overview"));
        return texts;
    };
    const std::vector<std::string> counted = answers();
    {
        HealthStore store(anna.dbPath, false, nullptr, false);
        // Dropping all five stat tables removes the counters. The enclosing scope ends this
        // HealthStore before the tools run again.
        store.exec("DROP TABLE stat_meta; DROP TABLE stat_types; DROP TABLE stat_sources; "
                   "DROP TABLE stat_years; DROP TABLE stat_daily");
    }
    // Every text must match the answers given while the counters existed.
    EXPECT_EQ(answers(), counted);
}

} // namespace
} // namespace cindervale::test

namespace cindervale::test
{
namespace
{

// A read that fails half-way is an error, never a shorter answer passed off as the whole one.
TEST(Failures, AStepThatFailsIsAnInternalError)
{
    McpHarness h;
    Member anna = h.root().addMember("Anna");
    std::vector<WireRecord> records;
    // 3000 heart-rate readings spread over 1–28 March: the day is 1 + i % 28, the hour i / 60 % 24
    // and the minute i % 60.
    for (int i = 0; i < 3000; ++i) {
        char start[40];
        std::snprintf(start, sizeof start, "2024-03-%02d %02d:%02d:00 +0000", 1 + i % 28,
                      i / 60 % 24, i % 60);
        records.push_back(rec("HeartRate", "Watch", start, 60 + i % 40, "count/min"));
    }
    h.root().upload(anna, records);
    // The reads go through the records themselves, whose pages span the file: the counters
    // would answer from the few pages they hold.
    raw(anna, "DELETE FROM stat_meta");
    {
        // Everything after the first pages (the schema) becomes garbage.
        std::fstream file(anna.dbPath, std::ios::in | std::ios::out | std::ios::binary);
        // The file size is found by seeking to the end; the second half of the file is then
        // overwritten with 0xff bytes.
        file.seekg(0, std::ios::end);
        const auto size = static_cast<std::size_t>(file.tellg());
        file.seekp(static_cast<std::streamoff>(size / 2));
        const std::string garbage(size - size / 2, '\xff');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    // Each read tool must return an error object with code -32603, never a result.
    for (const auto &[tool, arguments] :
         {std::pair<std::string, json>{"get_day", {{"date", "2024-03-05"}}},
          {"get_trend", {{"metric", "heart_rate"}, {"from", "2024-03-01"}}}}) {
        json reply = h.request("tools/call", {{"name", tool}, {"arguments", arguments}});
        // ASSERT stops the check before reply["error"] is indexed when the reply has no error; the
        // dump is trimmed to 300 characters.
        ASSERT_TRUE(reply.contains("error")) << tool << ": " << reply.dump().substr(0, 300);
        EXPECT_EQ(reply["error"]["code"], -32603) << tool;
    }
}

} // namespace
} // namespace cindervale::test
