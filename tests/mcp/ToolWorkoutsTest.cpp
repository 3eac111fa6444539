/*
 * Exercises the get_workouts and get_workout_heart_rate tools end to end. Each test adds a member
 * to the harness's family root and uploads workouts and heart-rate records through
 * FamilyRoot::upload. It then calls a tool by name with JSON arguments and checks the text answer,
 * the parsed JSON answer, or the error string from toolError. Argument errors come back as the
 * JSON-RPC invalid-params code -32602 followed by a message in the harness's summary language.
 * Fixtures build their data in SetUp, so every test in a fixture sees the same workouts.
 */
#include "McpHarness.h"
#include "control/WorkoutResults.h"
#include "store/HealthStore.h"

#include <gtest/gtest.h>

namespace cindervale::test
{
namespace
{

// Turns a day index counted from 1 March 2024 and an hour into a timestamp in the layout the
// uploads use, so loops can spread workouts over consecutive days.
std::string stamp(int day, int hour)
{
    // Day 1 is 2024-03-01; March and April have 31 and 30 days.
    const int month = day <= 31 ? 3 : day <= 61 ? 4 : 5;
    // Day of month is the index less the days of the earlier months: day 40 gives month 4 and dom
    // 9, so stamp(40, 7) is 2024-04-09 07:00:00 +0000, 25 characters that fit the 40-byte buffer.
    const int dom = day <= 31 ? day : day <= 61 ? day - 31 : day - 61;
    char text[40];
    std::snprintf(text, sizeof text, "2024-%02d-%02d %02d:00:00 +0000", month, dom, hour);
    return text;
}

// Takes workouts before records so most calls can leave the samples out, then hands both to
// upload, which takes records first.
void store(FamilyRoot &root, const Member &member, std::vector<WireWorkout> workouts,
           std::vector<WireRecord> records = {})
{
    root.upload(member, std::move(records), std::move(workouts));
}

// Gives one member twelve daily March workouts; the counts the get_workouts tests expect follow
// from the index pattern in SetUp.
class Workouts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        anna = h.root().addMember("Anna");
        std::vector<WireWorkout> list;
        // Twelve workouts in March: ten with a duration, none with a distance.
        for (int i = 0; i < 12; ++i) {
            // Cycling on i % 3 gives four workouts of each type, the 4/4/4 split that the summary
            // and the activity filters expect.
            const char *type = i % 3 == 0 ? "Walking" : i % 3 == 1 ? "Running" : "TableTennis";
            // Odd indices get the watch source, whose name holds a curly apostrophe and a no-break
            // space, and even ones get Phone, six each. Start day i + 2 runs from 2 to 13 March.
            // Only indices 0 to 9 carry a duration, so the total is 10 × 45.65 = 456.5 min.
            WireWorkout w = FamilyRoot::workout(type, i % 2 ? "Anna’s Apple\u00a0Watch" : "Phone",
                                                stamp(i + 2, 7), stamp(i + 2, 8),
                                                i < 10 ? std::optional(45.65) : std::nullopt);
            // i % 4 marks indices 0, 4 and 8 indoor and 1, 5 and 9 outdoor, leaving six unflagged:
            // the 3/3/6 environment counts.
            if (i % 4 == 0)
                w.indoor = true;
            if (i % 4 == 1)
                w.indoor = false;
            // Only the oldest workout has a humidity, and the answers report it as a legacy value
            // of unverified scale rather than as a percentage.
            if (i == 0)
                w.humidity_pct = 55;
            list.push_back(w);
        }
        store(h.root(), anna, list);
    }

    // Copies the const arguments so it can force the JSON format, then parses the answer so
    // callers can index fields instead of lines.
    json page(const json &arguments)
    {
        json args = arguments;
        args["format"] = "json";
        return json::parse(h.tool("get_workouts", args));
    }

    McpHarness h;
    Member anna;
};

TEST_F(Workouts, RefusesBadArgumentsWithTheirTexts)
{
    // Each case holds one bad argument and the exact text expected after the code. In the to-only
    // case, 2024-01-31 still fails the ordering check, so the start used when from is absent lies
    // after that day.
    const std::pair<json, const char *> cases[] = {
        {{{"from", "2024-3-5"}}, "from must be a valid YYYY-MM-DD date."},
        {{{"to", 20240305}}, "to must be a string."},
        {{{"from", "2024-04-02"}, {"to", "2024-04-01"}}, "from must not be later than to."},
        {{{"to", "2024-01-31"}}, "from must not be later than to."},
        {{{"activity_type", 5}}, "activity_type must be a string."},
        {{{"source", nullptr}}, "source must be a string."},
        {{{"environment", "Indoor"}}, "environment: all / indoor / outdoor / unspecified"},
        {{{"order", "newest"}}, "order: desc / asc"},
        {{{"format", "xml"}}, "format: text / json"},
        {{{"limit", 0}}, "limit must be an integer in 1...200."},
        {{{"limit", 201}}, "limit must be an integer in 1...200."},
        {{{"limit", 50.5}}, "limit must be an integer in 1...200."},
        {{{"limit", true}}, "limit must be an integer in 1...200."},
        {{{"limit", nullptr}}, "limit must be an integer in 1...200."},
        {{{"limit", "50"}}, "limit must be an integer in 1...200."},
        {{{"offset", -1}}, "offset must be an integer in 0...2147483647."},
        {{{"offset", 2147483648.0}}, "offset must be an integer in 0...2147483647."},
    };
    for (const auto &[arguments, message] : cases)
        EXPECT_EQ(h.toolError("get_workouts", arguments), std::string("-32602 ") + message)
            << arguments.dump();
    // A whole-valued float such as 50.0 passes and is echoed as the integer 50, while 50.5,
    // booleans, null and numeric strings are refused above.
    EXPECT_EQ(page({{"limit", 50.0}})["pagination"]["limit"], 50);

    // A second harness in Chinese, given its own member like the fixture's harness, returns
    // localized texts for the same checks.
    McpHarness zh(SummaryLang::zh);
    zh.root().addMember("Cy");
    EXPECT_EQ(zh.toolError("get_workouts", {{"from", "2024-3-5"}}),
              "-32602 from 要是有效的 YYYY-MM-DD 日期。");
    EXPECT_EQ(zh.toolError("get_workouts", {{"from", "2024-04-02"}, {"to", "2024-04-01"}}),
              "-32602 from 不能晚于 to。");
    // A number given for order fails the string check rather than the check of its allowed values.
    EXPECT_EQ(zh.toolError("get_workouts", {{"order", 1}}), "-32602 order 必须是字符串。");
    EXPECT_EQ(zh.toolError("get_workouts", {{"limit", 0}}),
              "-32602 limit 必须是 1...200 范围内的整数。");
}

TEST_F(Workouts, TextAnswerShowsTotalsFiltersAndEachWorkout)
{
    // With limit 2 the answer holds 13 header lines, a next_offset line, then four lines per
    // workout.
    std::vector<std::string> lines = linesOf(h.tool("get_workouts", {{"limit", 2}}));
    std::vector<std::string> head(lines.begin(), lines.begin() + 13);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "Member: Anna (person=" + anna.id + ")",
                        "Range: 2024-03-02 ~ 2024-05-31",
                        "activity_type=all, environment=all, source=all",
                        lines[3],
                        "All matching records: 12 workouts",
                        "  Duration: 456.5 min (recorded in 10/12 workouts)",
                        "  Distance: not recorded (recorded in 0/12 workouts)",
                        "  Active energy: not recorded (recorded in 0/12 workouts)",
                        "  Basal energy: not recorded (recorded in 0/12 workouts)",
                        "By activity: Running (activity_type=Running): 4, Table Tennis "
                        "(activity_type=TableTennis): 4, Walking (activity_type=Walking): 4",
                        "available_activities: Running=Running, TableTennis=Table Tennis, "
                        "Walking=Walking",
                        "available_sources: Anna’s Apple\u00a0Watch, Phone",
                        "offset=0, returned_count=2, total_count=12, order=desc, has_more=true",
                    }));
    EXPECT_EQ(lines[3].substr(0, 40), "Totals cover all filtered workout record");
    // has_more is true, so the page names the next offset: 0 plus the 2 returned.
    EXPECT_EQ(lines[13], "next_offset=2");
    // Newest first: the twelfth workout (13 March, no duration, no indoor flag).
    EXPECT_EQ(lines[14], "  2024-03-13  Table Tennis (activity_type=TableTennis), not recorded");
    EXPECT_EQ(lines[15], "    start=2024-03-13 07:00:00 +0000, end=2024-03-13 08:00:00 +0000, "
                         "source=Anna’s Apple\u00a0Watch");
    // Only the id's prefix is pinned, since the rest comes from the workout's fields.
    EXPECT_EQ(lines[16].substr(0, 17), "    workout_id=w_");
    // Every measurement is named even when absent; index 11 has no duration because only indices 0
    // to 9 got one.
    EXPECT_EQ(lines[17], "    Duration: not recorded; Distance: not recorded; Active energy: not "
                         "recorded; Basal energy: not recorded; Average heart rate: not recorded; "
                         "Minimum heart rate: not recorded; Maximum heart rate: not recorded; "
                         "Elevation: not recorded; Average MET: not recorded; Temperature: not "
                         "recorded; Humidity: not recorded");
    // Index 10 starts four lines later. Because 10 % 4 == 2 leaves indoor unset, its environment
    // reads not recorded.
    EXPECT_EQ(lines[18], "  2024-03-12  Running (activity_type=Running), not recorded");

    // The oldest, with the legacy humidity 55: its scale needs verification.
    lines = linesOf(h.tool("get_workouts", {{"order", "asc"}, {"limit", 1}}));
    // Ascending order starts at index 0: day 2, Walking, and indoor because 0 % 4 == 0.
    EXPECT_EQ(lines[14], "  2024-03-02  Walking (activity_type=Walking), indoor");
    EXPECT_NE(lines[17].find("Duration: 45.65 min; "), std::string::npos);
    EXPECT_NE(lines[17].find("; Humidity: scale needs verification"), std::string::npos);
    // A legacy humidity adds a fifth line with the raw fields, null where nothing was stored.
    EXPECT_EQ(lines[18], "    humidity_status=legacy_unverified, raw_value=55.0, raw_text=null, "
                         "encoding=legacy_percent, source_bundle_id=null, source_version=null");
    // The blank line after that fifth line shows the one-workout page has ended.
    EXPECT_EQ(lines[19], "");
}

TEST_F(Workouts, FiltersByActivityEnvironmentAndExactSource)
{
    auto count = [&](const json &arguments) {
        return page(arguments)["summary"]["count"].get<int>();
    };
    // Activity names match after trimming whitespace and ignoring case, and also by the Chinese
    // name or the spaced display name.
    EXPECT_EQ(count({{"activity_type", " walking\n"}}), 4);
    EXPECT_EQ(count({{"activity_type", "步行"}}), 4);
    EXPECT_EQ(count({{"activity_type", "table tennis"}}), 4);
    EXPECT_EQ(count({{"activity_type", "乒乓球"}}), 4);
    // A filter that matches nothing still lists all three activities, so activity_type does not
    // narrow the available list.
    json none = page({{"activity_type", "Swimming"}});
    EXPECT_EQ(none["summary"]["count"], 0);
    EXPECT_EQ(none["available_activities"].size(), 3u);
    EXPECT_EQ(count({{"environment", "indoor"}}), 3);
    EXPECT_EQ(count({{"environment", "outdoor"}}), 3);
    EXPECT_EQ(count({{"environment", "unspecified"}}), 6);
    EXPECT_EQ(count({{"source", "Anna’s Apple\u00a0Watch"}}), 6);
    // Source must match exactly: the same name with an ordinary space in place of the no-break
    // space finds nothing.
    EXPECT_EQ(count({{"source", "Anna’s Apple Watch"}}), 0);
    // Both bounds are inclusive days: 5 and 6 March are indices 3 and 4.
    EXPECT_EQ(count({{"from", "2024-03-05"}, {"to", "2024-03-06"}}), 2);
}

TEST_F(Workouts, JsonAnswerKeepsEveryKeyAndNull)
{
    // A January range matches none of the March workouts, so this checks the shape of an empty
    // answer.
    json doc = page({{"from", "2024-01-01"}, {"to", "2024-01-31"}});
    std::vector<std::string> keys;
    for (const auto &[key, value] : doc.items())
        keys.push_back(key);
    // Every top-level key is present even with no matches, and the keys come back in this
    // alphabetical order.
    EXPECT_EQ(keys, (std::vector<std::string>{"available_activities", "available_sources",
                                              "boundary", "coverage", "filters", "from", "note",
                                              "pagination", "person", "person_id", "summary", "to",
                                              "units", "workouts"}));
    EXPECT_EQ(doc["summary"]["count"], 0);
    // An absent total keeps its key, unit and count, with a null value rather than zero.
    EXPECT_EQ(doc["summary"]["distance_km"],
              (json{{"value", nullptr}, {"unit", "km"}, {"recorded_count", 0}}));
    EXPECT_EQ(doc["workouts"], json::array());
    EXPECT_EQ(doc["available_sources"], json::array());
    // Unset text filters are echoed as empty strings, and the environment as all.
    EXPECT_EQ(doc["filters"],
              (json{{"activity_type", ""}, {"environment", "all"}, {"source", ""}}));
    // There are eleven units, as many as the measurements the text answer names for each workout.
    EXPECT_EQ(doc["units"].size(), 11u);
    EXPECT_EQ(doc["boundary"], "Returns raw measurements, not a diagnosis; a gap means not "
                               "collected.");

    json oldest = page({{"order", "asc"}, {"limit", 2}})["workouts"];
    // The legacy 55 survives only as a raw value; humidity_pct stays null.
    EXPECT_EQ(oldest[0]["humidity_pct"], nullptr);
    EXPECT_EQ(oldest[0]["humidity_status"], "legacy_unverified");
    EXPECT_EQ(oldest[0]["humidity_raw_value"], 55.0);
    EXPECT_EQ(oldest[0]["humidity_encoding"], "legacy_percent");
    EXPECT_EQ(oldest[0]["indoor"], true);
    EXPECT_EQ(oldest[0]["day"], "2024-03-02");
    EXPECT_EQ(oldest[1]["humidity_status"], "not_recorded");
    // For a workout without humidity, every raw humidity field is present as null, and so is the
    // unrecorded distance.
    for (const char *key :
         {"humidity_raw_value", "humidity_raw_unit", "humidity_raw_text", "humidity_encoding",
          "humidity_source_bundle_id", "humidity_source_version", "distance_km"})
        EXPECT_EQ(oldest[1][key], nullptr) << key;
    EXPECT_EQ(oldest[1]["duration_min"], 45.65);
    // Written compactly, "/" escaped.
    std::string text = h.tool("get_workouts", {{"format", "json"}});
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("raw\\/encoding\\/source"), std::string::npos);
}

// A start written partly in other digits: its day is its first ten characters, never a cut
// inside one, in both answers.
TEST(WorkoutDays, AreCutByCharacters)
{
    McpHarness h;
    const Member member = h.root().addMember("Anna");
    // No records, and one workout whose start holds a non-ASCII digit that takes two bytes in
    // UTF-8.
    h.root().upload(member, {},
                    {FamilyRoot::workout("Running", "Phone", "2024-05-0١ 10:00:00 +0300",
                                         "2024-05-0١ 10:30:00 +0300", 30)});
    // The May range still keeps this start, so the date filter does not turn it away.
    const json doc = json::parse(
        h.tool("get_workouts", {{"from", "2024-05-01"}, {"to", "2024-05-31"}, {"format", "json"}}));
    ASSERT_EQ(doc["workouts"].size(), 1u) << doc.dump();
    EXPECT_EQ(doc["workouts"][0]["day"], "2024-05-0١");
    // The text answer prints the same whole-character day after its two-space indent.
    EXPECT_NE(h.tool("get_workouts", {{"from", "2024-05-01"}, {"to", "2024-05-31"}})
                  .find("  2024-05-0١  "),
              std::string::npos);
}

TEST(WorkoutPages, FollowNextOffsetToTheEnd)
{
    McpHarness h;
    Member anna = h.root().addMember("Anna");
    std::vector<WireWorkout> list;
    // i / 2 + 2 puts two workouts on each of days 2 to 61, at 06:00 and 16:00 from i % 2 * 10. For
    // example, i = 119 gives 2024-04-30 16:00, so all 120 starts differ.
    for (int i = 0; i < 120; ++i)
        list.push_back(FamilyRoot::workout("Walking", "Phone", stamp(i / 2 + 2, 6 + i % 2 * 10),
                                           stamp(i / 2 + 2, 7 + i % 2 * 10), 30));
    store(h.root(), anna, list);
    auto pagination = [&](int offset) {
        return json::parse(
            h.tool("get_workouts", {{"format", "json"}, {"offset", offset}}))["pagination"];
    };
    // With no limit given, pages hold 50 workouts, newest first, and next_offset is the offset
    // plus the count returned.
    EXPECT_EQ(pagination(0), (json{{"total_count", 120},
                                   {"returned_count", 50},
                                   {"limit", 50},
                                   {"offset", 0},
                                   {"order", "desc"},
                                   {"has_more", true},
                                   {"next_offset", 50}}));
    EXPECT_EQ(pagination(50)["next_offset"], 100);
    // The third page takes the last 120 − 100 = 20 workouts, so has_more turns false and
    // next_offset becomes null.
    EXPECT_EQ(pagination(100)["returned_count"], 20);
    EXPECT_EQ(pagination(100)["has_more"], false);
    EXPECT_EQ(pagination(100)["next_offset"], nullptr);
    // An offset equal to the total is accepted and yields an empty page rather than an error.
    EXPECT_EQ(pagination(120)["returned_count"], 0);
    std::vector<std::string> lines = linesOf(h.tool("get_workouts", {{"offset", 120}}));
    // The text answer puts this message where the first workout would start, followed by a blank
    // line.
    EXPECT_EQ(lines[13], "No records on this page; use a smaller offset.");
    EXPECT_EQ(lines[14], "");
    lines = linesOf(h.tool("get_workouts", {{"from", "2024-01-01"}, {"to", "2024-01-02"}}));
    // With nothing in range, the By activity line holds only its label.
    EXPECT_EQ(lines[9], "By activity: ");
    EXPECT_EQ(lines[13], "No workouts match this range and filters.");
}

// Sets up one Running workout from 07:00 to 08:00 with six heart-rate samples inside it, five from
// the workout's own source and one from another, plus the id to ask for.
class HeartRate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        anna = h.root().addMember("Anna");
        std::vector<WireRecord> samples;
        for (int i = 0; i < 5; ++i) {
            char start[40];
            // Samples fall at 07:10, 07:15 and so on to 07:30, at 120 to 124 bpm, with start equal
            // to end.
            std::snprintf(start, sizeof start, "2024-03-05 07:%02d:00 +0000", 10 + i * 5);
            samples.push_back(
                FamilyRoot::record("HeartRate", "Watch", start, start, 120 + i, "count/min"));
        }
        // The Strap sample has 130 bpm, above every Watch sample, so a maximum of 124 shows it was
        // left out.
        samples.push_back(FamilyRoot::record("HeartRate", "Strap", "2024-03-05 07:20:00 +0000",
                                             "2024-03-05 07:20:00 +0000", 130, "count/min"));
        store(h.root(), anna,
              {FamilyRoot::workout("Running", "Watch", "2024-03-05 07:00:00 +0000",
                                   "2024-03-05 08:00:00 +0000", 60)},
              samples);
        // Rebuilds the uploaded workout's type, source, start and end, and takes its workout_id as
        // the id the tool looks up.
        WorkoutEntry w;
        w.activity_type = "Running";
        w.source = "Watch";
        w.start = "2024-03-05 07:00:00 +0000";
        w.end = "2024-03-05 08:00:00 +0000";
        id = w.workout_id();
    }

    McpHarness h;
    Member anna;
    std::string id;
};

TEST_F(HeartRate, PagesTheSamplesOfOneSource)
{
    // With no source argument, the answer holds the five samples from Watch, the workout's source,
    // yet available_sources lists both sources, sorted.
    json first = json::parse(h.tool("get_workout_heart_rate", {{"workout_id", id}}));
    EXPECT_EQ(first.size(), 17u);
    EXPECT_EQ(first["pagination"], (json{{"total_count", 5},
                                         {"returned_count", 5},
                                         {"limit", 1000},
                                         {"offset", 0},
                                         {"order", "asc"},
                                         {"has_more", false},
                                         {"next_offset", nullptr}}));
    EXPECT_EQ(first["available_sources"], json::array({"Strap", "Watch"}));
    EXPECT_EQ(first["summary"]["max_bpm"], 124.0);
    EXPECT_EQ(first["samples"][0]["end"], "2024-03-05 07:10:00 +0000");
    // Elapsed time counts from the workout start: 07:10 − 07:00 = 600 s.
    EXPECT_EQ(first["samples"][0]["elapsed_seconds"], 600.0);
    EXPECT_EQ(first["units"], (json{{"bpm", "count/min"}, {"elapsed_seconds", "s"}}));

    // limit 2 with offset 2 returns the 07:20 and 07:25 samples at 122 and 123 bpm; 2 + 2 = 4 < 5
    // leaves more, starting at 4.
    json page = json::parse(
        h.tool("get_workout_heart_rate", {{"workout_id", id}, {"limit", 2}, {"offset", 2}}));
    EXPECT_EQ(page["pagination"]["has_more"], true);
    EXPECT_EQ(page["pagination"]["next_offset"], 4);
    EXPECT_EQ(page["samples"][0]["bpm"], 122.0);
    // 5000 is the largest accepted limit, and Strap has a single sample.
    json strap = json::parse(h.tool("get_workout_heart_rate",
                                    {{"workout_id", id}, {"source", "Strap"}, {"limit", 5000}}));
    EXPECT_EQ(strap["summary"]["count"], 1);
    // An empty source is taken literally and matches no sample, rather than meaning any source.
    EXPECT_EQ(json::parse(h.tool("get_workout_heart_rate",
                                 {{"workout_id", id}, {"source", ""}}))["summary"]["count"],
              0);
    EXPECT_EQ(first["note"].get<std::string>().substr(0, 16), "Stored precision");
}

TEST_F(HeartRate, RefusesWithTheStoresAndItsOwnTexts)
{
    // A missing id, one cut to 65 characters, one with the wrong prefix and a non-string all get
    // one text. A well-formed id with no workout behind it gets the store's own not-found text
    // instead.
    const std::pair<json, std::string> cases[] = {
        {json::object(), "workout_id must come from get_workouts"},
        {{{"workout_id", id.substr(0, 65)}}, "workout_id must come from get_workouts"},
        {{{"workout_id", "x_" + id.substr(2)}}, "workout_id must come from get_workouts"},
        {{{"workout_id", 7}}, "workout_id must come from get_workouts"},
        {{{"workout_id", "w_" + std::string(64, '0')}},
         "没有这次训练，请从训练清单获取 workout_id"},
        {{{"workout_id", id}, {"source", 3}}, "source must be a string"},
        {{{"workout_id", id}, {"limit", 5001}}, "limit must be an integer in 1...5000"},
        {{{"workout_id", id}, {"offset", 0.5}}, "offset must be an integer in 0...2147483647"},
    };
    for (const auto &[arguments, message] : cases)
        EXPECT_EQ(h.toolError("get_workout_heart_rate", arguments), "-32602 " + message)
            << arguments.dump();
}

TEST_F(HeartRate, BothLanguagesGiveTheSameKeys)
{
    McpHarness zh(SummaryLang::zh);
    Member cy = zh.root().addMember("Cy");
    // The Chinese harness stores the same workout for another member with no samples; the id also
    // finds it there.
    store(zh.root(), cy,
          {FamilyRoot::workout("Running", "Watch", "2024-03-05 07:00:00 +0000",
                               "2024-03-05 08:00:00 +0000", 60)});
    json a = json::parse(zh.tool("get_workout_heart_rate", {{"workout_id", id}}));
    json b = json::parse(h.tool("get_workout_heart_rate", {{"workout_id", id}}));
    // The language-dependent texts must differ, and are then dropped from both answers.
    for (const char *key : {"note", "coverage", "boundary"}) {
        EXPECT_NE(a[key], b[key]) << key;
        a.erase(key);
        b.erase(key);
    }
    // Member fields and every sample-derived key differ between the two stores, so they are
    // dropped before the remaining keys must match.
    a.erase("person");
    a.erase("person_id");
    a.erase("samples");
    a.erase("summary");
    a.erase("pagination");
    a.erase("available_sources");
    for (const auto &[key, value] : a.items())
        EXPECT_EQ(value, b[key]) << key;
}

} // namespace
} // namespace cindervale::test
