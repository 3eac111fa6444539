/*
 * Checks workout results: the workout id, which is a digest of the workout's length-prefixed
 * fields, and the fallback from a bare humidity percentage to a full reading. It also checks the
 * JSON of workout entries and heart-rate results, which leaves out unset optionals and refuses
 * wrong types with ReceiverError.
 */
#include "control/WorkoutResults.h"

#include "platform/ReceiverError.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace cindervale;
using nlohmann::json;

namespace
{

WorkoutEntry walk()
{
    WorkoutEntry e;
    e.activity_type = "Walking";
    e.source = "Watch";
    e.start = "2024-05-01 07:30:00 +0800";
    e.end = "2024-05-01 08:00:00 +0800";
    return e;
}

} // namespace

TEST(WorkoutId, IsTheDigestOfTheLengthPrefixedFields)
{
    // The id is "w_" followed by 64 hex digits, so any change to the hashed fields changes every
    // stored id.
    EXPECT_EQ(walk().workout_id(),
              "w_2c9df7d6821f36f264e3b49bcfad1d52ee736aaa3cbb895d448fda3d649a4a1e");
    // SHA-256 of "0:0:0:0:", and of "6:跑步5:Watch1:a1:b" (two 3-byte characters)
    EXPECT_EQ(workoutId("", "", "", ""),
              "w_8538098a725acce2a400276987f134753b5125003e70c7d36420d4e1e50a036c");
    EXPECT_EQ(workoutId("跑步", "Watch", "a", "b"),
              "w_84625ed22f54750f7a05c43fcc8166df298d0219fd65b5da0938daa420fde599");

    // Length prefixes and a fixed field order make a swapped start and end, or one added space,
    // give a different id.
    WorkoutEntry swapped = walk();
    std::swap(swapped.start, swapped.end);
    EXPECT_NE(swapped.workout_id(), walk().workout_id());
    WorkoutEntry spaced = walk();
    spaced.source += " ";
    EXPECT_NE(spaced.workout_id(), walk().workout_id());
}

TEST(WorkoutEntry, HumidityReadingFallsBackToTheBarePercentage)
{
    WorkoutEntry e = walk();
    // With neither humidity nor humidity_pct set there is no reading.
    EXPECT_FALSE(e.humidityReading());

    e.humidity_pct = 55;
    // humidity_pct alone is wrapped as a legacy_percent reading in "%" with no raw text.
    auto legacy = e.humidityReading();
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->raw_value, 55);
    EXPECT_EQ(legacy->raw_unit, "%");
    EXPECT_EQ(legacy->encoding, "legacy_percent");
    EXPECT_FALSE(legacy->raw_text);
    EXPECT_EQ(legacy->status(), "legacy_unverified");

    e.humidity_pct = -std::numeric_limits<double>::infinity();
    // A non-finite percentage is kept as text ("-inf", "nan"), and raw_value is cleared.
    EXPECT_EQ(e.humidityReading()->raw_text, "-inf");
    EXPECT_FALSE(e.humidityReading()->raw_value);
    e.humidity_pct = std::nan("");
    EXPECT_EQ(e.humidityReading()->raw_text, "nan");

    WorkoutHumidity own;
    own.encoding = "xml_percent";
    own.raw_text = "63%";
    e.humidity = own;
    // A full humidity reading takes precedence over humidity_pct.
    EXPECT_EQ(e.humidityReading(), own);
}

TEST(WorkoutResultsJson, OptionalFieldsAreLeftOutAndRequiredOnesEnforced)
{
    json written = walk();
    // Only the four set fields are written.
    EXPECT_EQ(written, json::parse(R"({"activity_type":"Walking","source":"Watch",
        "start":"2024-05-01 07:30:00 +0800","end":"2024-05-01 08:00:00 +0800"})"));

    json noSource = written;
    noSource.erase("source");
    // source is required, and indoor must be a boolean, so 1 is refused.
    EXPECT_THROW(noSource.get<WorkoutEntry>(), ReceiverError);
    json badIndoor = written;
    badIndoor["indoor"] = 1;
    EXPECT_THROW(badIndoor.get<WorkoutEntry>(), ReceiverError);
    json nullHumidity = written;
    nullHumidity["humidity"] = nullptr;
    // A null humidity reads as absent.
    EXPECT_FALSE(nullHumidity.get<WorkoutEntry>().humidityReading());

    WorkoutHeartRatePagination last{10, 4, 6, 6, false, std::nullopt};
    // The values are total, returned, limit, offset and has_more; the unset next_offset is left
    // out.
    EXPECT_EQ(json(last).dump(),
              R"({"has_more":false,"limit":6,"offset":6,"returned_count":4,"total_count":10})");
    // A default summary writes only its count of 0.
    EXPECT_EQ(json(WorkoutHeartRateSummary{}).dump(), R"({"count":0})");
}

TEST(WorkoutResultsJson, HeartRateResultRoundTrips)
{
    WorkoutHeartRate hr;
    hr.person_id = "p1";
    hr.workout = walk();
    hr.workout.hr_avg = 120.5;
    hr.workout.indoor = false;
    hr.source = "Watch";
    hr.available_sources = {"Phone", "Watch"};
    hr.summary = {2, 100, 140, 120};
    hr.samples.push_back({7, "2024-05-01 07:31:00 +0800", std::nullopt, "Watch", "Apple Watch",
                          "count/min", "100", 60, 100, 0});
    hr.samples.push_back({9, "2024-05-01 07:32:00 +0800", "2024-05-01 07:32:00 +0800", "Watch",
                          std::nullopt, "bpm", std::nullopt, 120, 140, 1});
    hr.pagination = {2, 2, 2, 0, true, 2};
    hr.excluded_candidate_count = 3;

    json written = hr;
    EXPECT_EQ(written["pagination"]["next_offset"], 2);
    EXPECT_FALSE(written["samples"][0].contains("end"));
    auto back = written.get<WorkoutHeartRate>();
    // Rewriting the value that was read back must give the same JSON, so every set field survives
    // reading.
    EXPECT_EQ(json(back), written);

    MemberWorkouts list{"p1", {walk()}};
    EXPECT_EQ(json(json(list).get<MemberWorkouts>()), json(list));
    written["samples"][1]["segment"] = 1.5; // a fraction is not an integer
    EXPECT_THROW(written.get<WorkoutHeartRate>(), ReceiverError);
}
