/*
 * Tests the store's workout queries: the detailed list, and heart rate matched to a single
 * workout. The list is checked for newest-first order, for humidity read from the JSON table or
 * the older column, and for dropping figures that are not finite. Heart rate is checked for
 * refusal of bad paging and unknown or zero-length workouts, samples kept to the workout's window
 * and unit, stretches split at gaps, pages, and the 200,000-sample cap. It is also checked for
 * finding a workout by its identifier without reading the whole table. The helpers write rows
 * straight into SQL, keyed by the same workoutId the queries take.
 */
#include "ErrorMessage.h"
#include "QueryDb.h"
#include "StatementWork.h"
#include "platform/ReceiverError.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cindervale;
using test::QueryDb;

namespace
{

using test::messageOf;

// Every workout written here is a 30-minute outdoor Watch session, with the day taken from the
// first ten characters of the start; humidity goes only to the older humidity_pct column.
void workout(QueryDb &q, const std::string &type, const std::string &start, const std::string &end,
             std::optional<double> humidity = std::nullopt)
{
    sqlite::Stmt insert(q.db(), "INSERT INTO workouts (activity_type, source_name, start_date, "
                                "start_day, end_date, duration_min, indoor, humidity_pct) "
                                "VALUES (?, 'Watch', ?, ?, ?, 30, 0, ?)");
    insert.bind(1, type);
    insert.bind(2, start);
    insert.bind(3, start.substr(0, 10));
    insert.bind(4, end);
    insert.bind(5, humidity);
    insert.run("insert:");
}

void storeHumidity(QueryDb &q, const std::string &id, const std::string &data)
{
    // INSERT OR REPLACE means a second write for the same identifier replaces the first.
    sqlite::Stmt insert(q.db(), "INSERT OR REPLACE INTO workout_humidity VALUES (?, ?)");
    insert.bind(1, id);
    insert.bind(2, data);
    insert.run("insert:");
}

// `count` heart-rate samples one every `step` seconds from `first` (seconds since 1970).
void heartRates(HealthStore &store, std::int64_t first, int count, int step,
                const std::string &source = "Watch", const std::string &unit = "count/min")
{
    // The recursive CTE counts i from 0 to count − 1. Each sample is stamped first + i × step
    // seconds in UTC and valued 60 + i % 100, so the values cycle 60…159. For example, count 20
    // and step 60 give 00:00:00 through 00:19:00.
    sqlite::Stmt insert(
        store.db(),
        "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < ?3) "
        "INSERT INTO records (type, source_name, unit, start_date, start_day, end_date, "
        "value, value_num) SELECT 'HeartRate', ?4, ?5, s, substr(s, 1, 10), s, "
        "CAST(60 + i % 100 AS TEXT), 60 + i % 100 FROM (SELECT strftime('%Y-%m-%d "
        "%H:%M:%S', ?1 + i * ?2, 'unixepoch') || ' +0000' AS s, i FROM c)");
    insert.bind(1, first);
    insert.bind(2, step);
    insert.bind(3, count);
    insert.bind(4, source);
    insert.bind(5, unit);
    insert.run("insert:");
}

constexpr std::int64_t kStart = 1714521600; // 2024-05-01 00:00:00 UTC
const std::string kStartStamp = "2024-05-01 00:00:00 +0000";
const std::string kEndStamp = "2024-05-01 01:00:00 +0000";

// Identifies the Running workout the heart-rate tests insert from kStartStamp to kEndStamp.
std::string runId()
{
    return workoutId("Running", "Watch", kStartStamp, kEndStamp);
}

} // namespace

TEST(WorkoutQueries, DetailsNewestFirstWithHumidity)
{
    QueryDb q;
    workout(q, "Walk", "2024-04-01 08:00:00 +0000", "2024-04-01 09:00:00 +0000", 40);
    workout(q, "Yoga", "2024-04-01 08:00:00 +0000", "2024-04-01 09:00:00 +0000", 40);
    workout(q, "Swim", "2024-04-02 08:00:00 +0000", "2024-04-02 09:00:00 +0000", 70);
    workout(q, "Bike", "2024-04-03 08:00:00 +0000", "2024-04-03 09:00:00 +0000");
    // A row with no start_day is not listed, which leaves four entries.
    q.db().exec("INSERT INTO workouts (activity_type, start_date) VALUES ('NoDay', '2025')");
    storeHumidity(
        q, workoutId("Walk", "Watch", "2024-04-01 08:00:00 +0000", "2024-04-01 09:00:00 +0000"),
        R"({"raw_value":55,"raw_unit":"%","encoding":"healthkit_percent","source_bundle_id":"com.apple.Workout"})");
    storeHumidity(
        q, workoutId("Yoga", "Watch", "2024-04-01 08:00:00 +0000", "2024-04-01 09:00:00 +0000"),
        R"({"raw_value":5500,"raw_unit":"%","encoding":"healthkit_percent","source_bundle_id":"com.apple.Workout"})");
    storeHumidity(
        q, workoutId("Bike", "Watch", "2024-04-03 08:00:00 +0000", "2024-04-03 09:00:00 +0000"),
        "not json");

    std::vector<WorkoutEntry> all = q.store().workoutDetails(std::nullopt, std::nullopt);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].activity_type, "Bike");
    EXPECT_FALSE(all[0].humidity);
    EXPECT_EQ(all[1].activity_type, "Swim");
    EXPECT_FALSE(all[1].humidity_pct); // only the old column: unverified
    ASSERT_TRUE(all[1].humidity);
    EXPECT_EQ(all[1].humidity->encoding, "legacy_percent");
    EXPECT_EQ(all[1].humidity->raw_value, 70);
    EXPECT_EQ(all[2].activity_type, "Yoga"); // same start: the later row first
    EXPECT_FALSE(all[2].humidity_pct);
    EXPECT_EQ(all[3].activity_type, "Walk");
    EXPECT_EQ(all[3].humidity_pct, 55);
    EXPECT_EQ(all[3].indoor, false);
    EXPECT_EQ(all[3].duration_min, 30);
    EXPECT_FALSE(all[3].distance_km);

    // Both bounds are inclusive days; with only a start day, Swim and Bike remain.
    EXPECT_EQ(q.store().workoutDetails("2024-04-02", "2024-04-02").size(), 1u);
    EXPECT_EQ(q.store().workoutDetails("2024-04-02", std::nullopt).size(), 2u);

    // Without the JSON table the list still loads, and Walk falls back to its older column value
    // of 40.
    q.db().exec("DROP TABLE workout_humidity");
    std::vector<WorkoutEntry> older = q.store().workoutDetails(std::nullopt, std::nullopt);
    ASSERT_EQ(older.size(), 4u);
    EXPECT_EQ(older[3].humidity->encoding, "legacy_percent");
}

TEST(WorkoutQueries, FiguresThatAreNotFiniteAreLeftOutSoTheListStillEncodes)
{
    QueryDb q;
    // SQLite reads 9e999 as infinity and -9e999 as minus infinity, so three of the four figures
    // are not finite.
    q.db().exec("INSERT INTO workouts (activity_type, source_name, start_date, start_day, "
                "end_date, duration_min, distance_km, temp_c, humidity_pct) VALUES ('Run', "
                "'Watch', '2024-04-01 08:00:00 +0000', '2024-04-01', "
                "'2024-04-01 09:00:00 +0000', 9e999, 5, -9e999, 9e999)");
    std::vector<WorkoutEntry> all = q.store().workoutDetails(std::nullopt, std::nullopt);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_FALSE(all[0].duration_min);
    EXPECT_FALSE(all[0].temp_c);
    EXPECT_FALSE(all[0].humidity);
    EXPECT_EQ(all[0].distance_km, 5);
    EXPECT_NO_THROW(nlohmann::json(all[0]).dump());
}

TEST(WorkoutQueries, HeartRateRefusals)
{
    QueryDb q;
    workout(q, "Running", kStartStamp, kEndStamp);
    workout(q, "Zero", kStartStamp, kStartStamp);
    // Gives the message of whatever the call throws, or "no failure" when it throws nothing.
    auto call = [&](const std::string &id, std::int64_t limit, std::int64_t offset) {
        return messageOf([&] { q.store().workoutHeartRate(id, std::nullopt, limit, offset); });
    };
    // A limit of 0 or 5001 and an offset of -1 are refused with one message, while a limit of 5000
    // with the largest 32-bit offset passes.
    EXPECT_EQ(call(runId(), 0, 0), "心率分页参数无效");
    EXPECT_EQ(call(runId(), 5001, 0), "心率分页参数无效");
    EXPECT_EQ(call(runId(), 10, -1), "心率分页参数无效");
    EXPECT_EQ(call(runId(), 5000, 2147483647), "no failure");
    EXPECT_EQ(call("w_nope", 10, 0), "没有这次训练，请从训练清单获取 workout_id");
    EXPECT_EQ(call(workoutId("Zero", "Watch", kStartStamp, kStartStamp), 10, 0),
              "训练起止时间无效，无法匹配心率");
}

TEST(WorkoutQueries, HeartRateSamplesSegmentsAndPages)
{
    QueryDb q;
    workout(q, "Running", kStartStamp, kEndStamp);
    // With no samples the summary has count 0 and no min, max or mean.
    WorkoutHeartRate none = q.store().workoutHeartRate(runId(), std::nullopt, 10, 0);
    EXPECT_EQ(none.summary.count, 0);
    EXPECT_FALSE(none.summary.min_bpm || none.summary.max_bpm || none.summary.sample_mean_bpm);
    EXPECT_TRUE(none.samples.empty());
    EXPECT_EQ(none.pagination.total_count, 0);

    heartRates(q.store(), kStart, 20, 60);             // 0..1140 s, one stretch
    heartRates(q.store(), kStart + 1201, 5, 1);        // 61 s after the last: a new stretch
    heartRates(q.store(), kStart + 3600, 1, 1);        // at the end: outside
    heartRates(q.store(), kStart - 1, 1, 1);           // before the start: outside
    heartRates(q.store(), kStart + 10, 2, 1, "Phone"); // another source
    heartRates(q.store(), kStart + 20, 1, 1, "Watch", "BPM");
    heartRates(q.store(), kStart + 21, 1, 1, "Watch", "bpm");
    q.record("HeartRate", "Watch", "2024-05-01 00:00:30 +0000", "", std::nullopt, "?");
    q.record("HeartRate", "Watch", "garbage", "", 70, "70", "count/min", "2024-05-01");

    // Watch is 20 + 5 count/min samples plus the "bpm" one, 26 in all. The page at offset 20
    // returns the last 6, ending at 1205 s in the second stretch, because the 61-second gap after
    // 1140 s splits it.
    WorkoutHeartRate page = q.store().workoutHeartRate(runId(), std::nullopt, 10, 20);
    EXPECT_EQ(page.source, "Watch");
    EXPECT_EQ(page.available_sources, (std::vector<std::string>{"Phone", "Watch"}));
    EXPECT_EQ(page.excluded_candidate_count, 3); // "BPM", no number, unparsable stamp
    EXPECT_EQ(page.pagination.total_count, 26);
    EXPECT_EQ(page.summary.count, 26);
    EXPECT_EQ(page.pagination.returned_count, 6);
    EXPECT_FALSE(page.pagination.has_more);
    EXPECT_FALSE(page.pagination.next_offset);
    EXPECT_EQ(page.samples.back().elapsed_seconds, 1205);
    EXPECT_EQ(page.samples.back().segment, 1);
    EXPECT_EQ(page.samples.front().segment, 0);
    EXPECT_EQ(page.workout.activity_type, "Running");

    // The first samples sit at 0 s and 21 s: lowercase "bpm" is kept while "BPM" is excluded, and
    // a 60-second gap does not start a new stretch.
    WorkoutHeartRate first = q.store().workoutHeartRate(runId(), std::nullopt, 10, 0);
    EXPECT_EQ(first.samples.front().elapsed_seconds, 0);
    EXPECT_EQ(first.samples.front().raw_unit, "count/min");
    EXPECT_EQ(first.samples[1].raw_unit, "bpm"); // 0, 21 s, 60 s, ...
    EXPECT_EQ(first.samples[3].segment, 0);      // gaps of 21, 39 and 60 s: one stretch
    EXPECT_TRUE(first.pagination.has_more);
    EXPECT_EQ(first.pagination.next_offset, 10);
    EXPECT_EQ(*first.summary.min_bpm, 60);

    // An offset past the 26 samples gives an empty page with nothing more to fetch.
    WorkoutHeartRate past = q.store().workoutHeartRate(runId(), std::nullopt, 10, 30);
    EXPECT_TRUE(past.samples.empty());
    EXPECT_FALSE(past.pagination.has_more);

    // Every excluded candidate belonged to Watch, so Phone's two samples have none.
    WorkoutHeartRate phone = q.store().workoutHeartRate(runId(), "Phone", 10, 0);
    EXPECT_EQ(phone.summary.count, 2);
    EXPECT_EQ(phone.excluded_candidate_count, 0);
    nlohmann::json j;
    EXPECT_NO_THROW(to_json(j, phone));
}

// The three-day window holds 259,200 seconds, so every sample below falls inside it. 200,000
// samples are accepted, and one more makes the whole request fail rather than be cut.
TEST(WorkoutQueries, HeartRateRefusesMoreThanTwoHundredThousandSamples)
{
    QueryDb q;
    const std::string end = "2024-05-04 00:00:00 +0000";
    workout(q, "Running", kStartStamp, end);
    const std::string id = workoutId("Running", "Watch", kStartStamp, end);
    heartRates(q.store(), kStart, 200000, 1);
    WorkoutHeartRate all = q.store().workoutHeartRate(id, std::nullopt, 5000, 0);
    EXPECT_EQ(all.pagination.total_count, 200000);
    EXPECT_EQ(all.pagination.returned_count, 5000);
    heartRates(q.store(), kStart + 200000, 1, 1);
    EXPECT_EQ(messageOf([&] { q.store().workoutHeartRate(id, std::nullopt, 5000, 0); }),
              "单次训练心率超过 200000 条，拒绝截断，请检查训练时间范围");
}

TEST(WorkoutQueries, HeartRateFindsItsWorkoutByItsIdentifierAlone)
{
    test::TempDir dir;
    const auto path = dir / "health.db";
    std::optional<HealthStore> store(std::in_place, path, true, nullptr, false);
    // Builds a Watch workout as the ingest payload carries it.
    auto stored = [&](const std::string &type, const std::string &start, const std::string &end) {
        WireWorkout w;
        w.activity_type = type;
        w.source = "Watch";
        w.start = start;
        w.end = end;
        return w;
    };
    IngestPayload run;
    run.workouts = {stored("Running", kStartStamp, kEndStamp)};
    store->ingestDetailed(run);
    heartRates(*store, kStart, 30, 60);
    test::StatementWork work(store->db().handle());
    const std::string alone =
        nlohmann::json(store->workoutHeartRate(runId(), std::nullopt, 10, 0)).dump();
    // The work counted for one lookup while the table holds a single workout; later lookups are
    // compared against it.
    const std::int64_t few =
        work.of([&] { store->workoutHeartRate(runId(), std::nullopt, 10, 0); });

    // Two thousand more workouts change neither the answer nor what finding this one reads.
    IngestPayload others;
    // Each of the 2,000 starts carries a distinct trailing number, 1000 + i, so every workout gets
    // its own identifier.
    others.workouts.emplace();
    for (int i = 0; i < 2000; ++i)
        others.workouts->push_back(stored("Walking",
                                          "2024-0" + std::to_string(1 + i % 4) + "-" +
                                              std::to_string(10 + i % 18) + " 08:00:00 " +
                                              std::to_string(1000 + i),
                                          kEndStamp));
    store->ingestDetailed(others);
    EXPECT_EQ(nlohmann::json(store->workoutHeartRate(runId(), std::nullopt, 10, 0)).dump(), alone);
    const std::int64_t many =
        work.of([&] { store->workoutHeartRate(runId(), std::nullopt, 10, 0); });
    // A lookup among 2,001 workouts costs less than 200 units more than among one, so the workout
    // is not found by reading every row.
    EXPECT_LT(many, few + 200) << few;

    // Rows stored without their identifier (by a build before it) are still found, and a writer
    // opening the database gives them theirs.
    store->exec("UPDATE workouts SET workout_id = NULL");
    EXPECT_EQ(nlohmann::json(store->workoutHeartRate(runId(), std::nullopt, 10, 0)).dump(), alone);
    // Reopening the database gives the Running row an identifier that exactly one row holds, and
    // lookups cost no more than before.
    store.reset();
    store.emplace(path, false, nullptr, false);
    auto ids = store->prepare("SELECT COUNT(*) FROM workouts WHERE workout_id = "
                              "(SELECT workout_id FROM workouts WHERE activity_type = 'Running')");
    ASSERT_TRUE(ids.step());
    EXPECT_EQ(ids.integer(0), 1);
    EXPECT_EQ(nlohmann::json(store->workoutHeartRate(runId(), std::nullopt, 10, 0)).dump(), alone);
    EXPECT_LT(work.of([&] { store->workoutHeartRate(runId(), std::nullopt, 10, 0); }), few + 200);
}

TEST(WorkoutQueries, OfWorkoutsWithOneIdentifierTheListsFirstIsFound)
{
    // No activity and an empty one name the same workout; the unique key tells them apart.
    QueryDb q;
    q.db().exec("INSERT INTO workouts (activity_type, source_name, start_date, start_day, "
                "end_date, duration_min) VALUES (NULL, 'Watch', '2024-05-01 00:00:00 +0000', "
                "'2024-05-01', '2024-05-01 01:00:00 +0000', 10), ('', 'Watch', "
                "'2024-05-01 00:00:00 +0000', '2024-05-01', '2024-05-01 01:00:00 +0000', 20)");
    const std::string id = workoutId("", "Watch", kStartStamp, kEndStamp);
    // Both rows map to the same workoutId; the list's first entry is the 20-minute row, and the
    // heart-rate lookup returns that same one.
    EXPECT_EQ(q.store().workoutDetails(std::nullopt, std::nullopt).front().duration_min, 20);
    EXPECT_EQ(q.store().workoutHeartRate(id, std::nullopt, 10, 0).workout.duration_min, 20);
}
