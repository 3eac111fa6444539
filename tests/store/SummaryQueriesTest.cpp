/*
 * Exercises the store's summary queries through the SummaryDataSource interface, first on an empty
 * database and then on a few hand-written rows. Rows go in through record or raw SQL, and the
 * store is read back as daily totals, value lists, sleep segments, workout stats, latest value,
 * yearly counts, present types and coverage. Coverage takes its device list from the records until
 * rebuildStats fills the counters, and from the counters after that. The last test shows that a
 * day too short to carry a year is dropped from the yearly counts but not from coverage.
 */
#include "QueryDb.h"

#include <gtest/gtest.h>

using namespace cindervale;
using test::QueryDb;

TEST(SummaryQueries, EmptyDatabase)
{
    QueryDb q;
    SummaryDataSource &source = q.store();
    // From "" to "9999" spans any day text that starts with a year, so each empty result here
    // comes from the missing rows, not from the range.
    EXPECT_EQ(source.coverage(), SummaryCoverage{});
    EXPECT_TRUE(source.dailyTotals("StepCount", "", "9999").empty());
    EXPECT_TRUE(source.values("HeartRate", "", "9999").empty());
    EXPECT_TRUE(source.sleepSegments("", "9999").empty());
    EXPECT_EQ(source.workoutStats("", "9999"), SummaryDataSource::WorkoutStats{});
    EXPECT_FALSE(source.latestValue("HeartRate"));
    EXPECT_TRUE(source.yearlyCounts().empty());
    EXPECT_TRUE(source.presentTypes().empty());
}

TEST(SummaryQueries, Reads)
{
    QueryDb q;
    q.record("StepCount", "Phone", "2024-05-01 08:00:00 +0800", "", 3000);
    q.record("StepCount", "Watch", "2024-05-01 08:00:00 +0800", "", 5000);
    q.record("StepCount", "Watch", "2024-05-02 08:00:00 +0800", "", -5);
    q.record("StepCount", "Watch", "2024-05-03 08:00:00 +0800", "", std::nullopt, "x");
    q.record("HeartRate", "Watch", "2023-12-31 08:00:00 +0800", "", 60);
    q.record("HeartRate", "Watch", "2024-05-01 08:00:00 +0800", "", 70);
    q.record("HeartRate", "Watch", "2024-05-02 08:00:00 +0800", "", std::nullopt, "newer");
    q.record("HeartRate", "", "xyz", "", 1, "", "", "xyz");
    q.record("SleepAnalysis", "Watch", "2024-05-01 23:00:00 +0800", "2024-05-02 06:00:00 +0800",
             std::nullopt, "HKCategoryValueSleepAnalysisAsleepCore");
    q.db().exec("INSERT INTO workouts (activity_type, duration_min, start_date, start_day) VALUES "
                "('Yoga', 10, 'a', '2024-05-01'), ('Run', 20, 'b', '2024-05-01'),"
                "('Yoga', 10, 'c', '2024-05-02'), ('Run', 5, 'd', '2024-05-02'),"
                "(NULL, 1, 'e', '2024-05-02'), ('Walk', 1, 'f', '2024-05-02'),"
                "('Walk', 1, 'g', '2024-05-02'), ('Walk', 1, 'h', '2024-05-02')");
    SummaryDataSource &source = q.store();

    // 2024-05-01 gives 5,000, the larger of the two sources rather than their 8,000 sum. The -5
    // day comes back as 0, and 2024-05-03, which holds only a text value, has no entry.
    EXPECT_EQ(source.dailyTotals("StepCount", "2024-05-01", "2024-05-03"),
              (std::map<std::string, double>{{"2024-05-01", 5000}, {"2024-05-02", 0}}));
    // A range whose start is after its end gives nothing.
    EXPECT_TRUE(source.dailyTotals("StepCount", "2024-05-03", "2024-05-01").empty());
    std::vector<double> values = source.values("HeartRate", "2024-01-01", "2024-12-31");
    // Only 70 remains: 60 lies before the range, the "newer" row has no number, and the "xyz" day
    // sorts after "2024-12-31".
    EXPECT_EQ(values, std::vector<double>{70});
    // The segment is picked by its start day even though it ends on 2024-05-02.
    EXPECT_EQ(source.sleepSegments("2024-05-01", "2024-05-01"),
              (std::vector<SummaryDataSource::SleepRecord>{
                  {"2024-05-01 23:00:00 +0800", "2024-05-02 06:00:00 +0800",
                   "HKCategoryValueSleepAnalysisAsleepCore"}}));

    SummaryDataSource::WorkoutStats stats = source.workoutStats("2024-05-01", "2024-05-02");
    // All eight rows count, including the one with no activity; the minutes are 10+20+10+5+1+1+1+1
    // = 49.
    EXPECT_EQ(stats.count, 8);
    EXPECT_EQ(stats.minutes, 49);
    // Types are ordered by count, with Run and Yoga tied at 2 and listed in name order, and the
    // NULL activity reported as "?".
    EXPECT_EQ(stats.byType, (std::vector<std::pair<std::string, std::int64_t>>{
                                {"Walk", 3}, {"Run", 2}, {"Yoga", 2}, {"?", 1}}));

    EXPECT_EQ(source.latestValue("HeartRate"),
              (SummaryDataSource::LatestValue{"xyz", 1})); // "xyz" sorts after the digits
    // Eight of the nine records have a four-digit year; the "xyz" row is left out.
    EXPECT_EQ(source.yearlyCounts(),
              (std::map<std::string, std::int64_t>{{"2023", 1}, {"2024", 7}}));
    EXPECT_EQ(source.presentTypes(),
              (std::set<std::string>{"HeartRate", "SleepAnalysis", "StepCount"}));

    SummaryCoverage coverage = source.coverage();
    // All nine rows count here, the valueless ones and the "xyz" one included.
    EXPECT_EQ(coverage.records, 9);
    EXPECT_EQ(coverage.firstDay, "2023-12-31");
    EXPECT_EQ(coverage.lastDay, "xyz");
    EXPECT_EQ(coverage.typeCount, 3);
    // The counters know nothing of these rows yet: the device names come from the records, in
    // the order the counters give them too (most recently seen first).
    EXPECT_EQ(coverage.devices, (std::vector<std::string>{"Watch", "Phone"}));
    // From the counters: most recently seen first.
    q.rebuildStats();
    EXPECT_EQ(source.coverage().devices, (std::vector<std::string>{"Watch", "Phone"}));
    // The text '9' sorts after every date string, so making it Phone's last-seen value moves Phone
    // to the front.
    q.db().exec("UPDATE stat_sources SET last='9' WHERE source_name='Phone'");
    EXPECT_EQ(source.coverage().devices, (std::vector<std::string>{"Phone", "Watch"}));
}

TEST(SummaryQueries, YearlyCountsSkipShortDays)
{
    QueryDb q;
    // A day of "202" is too short to give a year, so only the second row is counted by year, while
    // coverage still counts both.
    q.record("HeartRate", "W", "2024-05-01 08:00:00 +0800", "", 1, "", "", "202");
    q.record("HeartRate", "W", "2024-05-01 09:00:00 +0800", "", 1);
    EXPECT_EQ(q.store().yearlyCounts(), (std::map<std::string, std::int64_t>{{"2024", 1}}));
    EXPECT_EQ(q.store().coverage().records, 2);
}
