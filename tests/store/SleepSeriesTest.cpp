/*
 * Checks how the store turns recorded SleepAnalysis intervals into a sleep series of nightly
 * points, naps, per-segment stages and sessions of nearby stretches. Every test runs twice, under
 * UTC and under Europe/Berlin, with stamps written at that zone's May offset. The fixture sets the
 * zone before its QueryDb exists, records intervals through sleep() and reads the result back
 * through series().
 */
#include "QueryDb.h"

#include <gtest/gtest.h>

using namespace cindervale;
using test::QueryDb;

namespace
{

struct Zone
{
    const char *tz;
    const char *offset; // of the stamps, in summer
};

class SleepSeries : public ::testing::TestWithParam<Zone>
{
protected:
    // Declared before q, so the zone is already set when the database is made and for every record
    // and read after it; members are built in declaration order.
    test::ZoneScope m_zone{GetParam().tz};
    QueryDb q;

    std::string at(const std::string &day, const std::string &hhmm)
    {
        // Under Berlin, at("2024-05-01", "23:00") gives "2024-05-01 23:00:00 +0200", so each stamp
        // keeps the wall-clock time written in the test.
        return day + " " + hhmm + ":00 " + GetParam().offset;
    }

    void sleep(const std::string &source, const std::string &fromDay, const std::string &from,
               const std::string &toDay, const std::string &to, const std::string &value)
    {
        // The stage goes after the category prefix, so "InBed" records
        // "HKCategoryValueSleepAnalysisInBed", with no numeric value.
        q.record("SleepAnalysis", source, at(fromDay, from), at(toDay, to), std::nullopt,
                 "HKCategoryValueSleepAnalysis" + value);
    }

    MetricSeries series() { return q.store().metricSeries("SleepAnalysis", std::nullopt); }
};

std::vector<std::string> stagesOf(const std::vector<SleepSegment> &segments,
                                  const std::string &night)
{
    // Keeps segment order and marks naps with a trailing "*", so a napping core stage compares as
    // "core*".
    std::vector<std::string> stages;
    for (const SleepSegment &s : segments)
        if (s.night == night)
            stages.push_back(s.stage + (s.nap ? "*" : ""));
    return stages;
}

} // namespace

TEST_P(SleepSeries, WatchNightWithStagesAndAwakeSpells)
{
    const std::string d1 = "2024-05-01", d2 = "2024-05-02";
    sleep("Watch", d1, "23:00", d2, "07:00", "InBed");
    sleep("Watch", d1, "23:10", d2, "01:00", "AsleepCore");
    sleep("Watch", d2, "01:00", d2, "01:10", "Awake");
    sleep("Watch", d2, "01:10", d2, "03:00", "AsleepDeep");
    sleep("Watch", d2, "03:00", d2, "03:20", "Awake");
    sleep("Watch", d2, "03:20", d2, "06:50", "AsleepREM");
    MetricSeries s = series();
    EXPECT_EQ(s.agg, "sleep");
    ASSERT_EQ(s.points.size(), 1u);
    EXPECT_EQ(s.points[0].day, d1);
    // Asleep time only, in hours: core 23:10–01:00 is 110 min, deep 01:10–03:00 is 110 and REM
    // 03:20–06:50 is 210, 430 in all; in-bed and awake add nothing, yet n counts all six records.
    EXPECT_DOUBLE_EQ(s.points[0].v, 430.0 / 60);
    EXPECT_EQ(s.points[0].n, 6);
    // The in-bed record gives no segment, while the awake spells stay in place between the stages.
    EXPECT_EQ(stagesOf(*s.segments, d1),
              (std::vector<std::string>{"core", "awake", "deep", "awake", "rem"}));
    EXPECT_TRUE(s.naps->empty());
    EXPECT_FALSE(s.events);
}

TEST_P(SleepSeries, BestSourcePerNightNeverMerged)
{
    const std::string d1 = "2024-05-05", d2 = "2024-05-06";
    sleep("Watch", d1, "23:00", d2, "06:00", "AsleepCore");
    sleep("OtherApp", d1, "23:00", d2, "06:30", "AsleepUnspecified");
    sleep("Phone", "2024-05-02", "22:30", "2024-05-03", "07:00", "InBed");
    // Starting after midnight: the night of the day before.
    sleep("Watch", "2024-05-04", "00:40", "2024-05-04", "06:00", "Asleep");
    MetricSeries s = series();
    ASSERT_EQ(s.points.size(), 3u);
    EXPECT_EQ(s.points[0].day, "2024-05-02");
    // The phone's only record that night is in bed from 22:30 to 07:00, and with nothing else it
    // counts: 8.5 hours.
    EXPECT_DOUBLE_EQ(s.points[0].v, 8.5);
    EXPECT_EQ(stagesOf(*s.segments, "2024-05-02"), std::vector<std::string>{"inbed"});
    EXPECT_EQ(s.points[1].day, "2024-05-03");
    EXPECT_EQ(s.points[2].day, d1);
    // Watch has 7 hours of core and OtherApp 7.5 of unspecified sleep; the night takes OtherApp's
    // 7.5 alone, neither a sum nor a mix, and its stages come only from that source.
    EXPECT_DOUBLE_EQ(s.points[2].v, 7.5);
    EXPECT_EQ(stagesOf(*s.segments, d1), std::vector<std::string>{"asleep"});
}

TEST_P(SleepSeries, NapsByTheirHoursAndShortNightsDropped)
{
    const std::string d = "2024-05-07";
    sleep("Watch", d, "13:30", d, "13:55", "AsleepCore"); // midday
    sleep("Watch", d, "20:30", d, "23:30", "AsleepCore"); // evening, ends the same day
    sleep("Watch", "2024-05-08", "02:00", "2024-05-08", "02:45", "AsleepCore"); // 45 min night
    sleep("Watch", "2024-05-09", "14:00", "2024-05-09", "14:45", "InBed");      // 45 min nap
    sleep("Watch", "2024-05-10", "03:00", "2024-05-10", "03:30", "Awake");      // nothing
    MetricSeries s = series();
    EXPECT_TRUE(s.points.empty());
    ASSERT_EQ(s.naps->size(), 2u);
    EXPECT_EQ((*s.naps)[0].day, d);
    // Naps are in minutes: the 25-minute midday sleep plus the 180-minute evening one, both on
    // their start day.
    EXPECT_DOUBLE_EQ((*s.naps)[0].v, 25 + 180);
    EXPECT_EQ((*s.naps)[0].n, 2);
    EXPECT_EQ((*s.naps)[1].day, "2024-05-09");
    EXPECT_DOUBLE_EQ((*s.naps)[1].v, 45);
    // The two naps on the 7th and the in-bed nap on the 9th; the 45-minute stretch after 02:00 and
    // the lone awake spell give no segment and no point.
    ASSERT_EQ(s.segments->size(), 3u);
    for (const SleepSegment &segment : *s.segments)
        EXPECT_EQ(segment.nap, true);
}

TEST_P(SleepSeries, StretchesMoreThanAnHourApartAreSessions)
{
    const std::string d1 = "2024-05-11", d2 = "2024-05-12";
    sleep("Watch", d1, "22:00", d1, "23:00", "AsleepCore");
    sleep("Watch", d1, "23:00", d2, "00:00", "AsleepCore"); // contiguous
    sleep("Watch", d2, "01:00", d2, "02:00", "AsleepCore"); // exactly 60 min later: joins
    sleep("Watch", d2, "03:01", d2, "04:00", "AsleepCore"); // 61 min later: a session of its own
    sleep("Watch", d2, "14:00", d2, "15:00", "AsleepCore"); // a nap, apart from both

    std::vector<SleepSegment> segments = *series().segments;
    ASSERT_EQ(segments.size(), 5u);
    // Leaves out the last segment, the afternoon nap, keeping the four night stretches.
    std::vector<SleepSegment> nights(segments.begin(), segments.end() - 1);
    // A gap of up to 3600 s joins: 00:00 to 01:00 is exactly 3600 and joins, 02:00 to 03:01 is
    // 3660 and starts a new session.
    auto sessions = HealthStore::sessions(nights, 3600);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].size(), 3u);
    EXPECT_EQ(sessions[1].size(), 1u);
    // A long segment keeps the later short ones inside its session.
    std::vector<SleepSegment> nested = {
        {"n", 0, 10000, "core", {}}, {"n", 100, 200, "core", {}}, {"n", 9000, 9100, "core", {}}};
    // The gap is measured from the latest end so far: 9000 starts 8800 after the second segment
    // ends but before the first one's 10000, so all three join.
    EXPECT_EQ(HealthStore::sessions(nested, 3600).size(), 1u);
    EXPECT_TRUE(HealthStore::sessions({}, 3600).empty());

    MetricSeries s = series();
    ASSERT_EQ(s.points.size(), 1u); // both sessions fall into the same night
    // Two hours from 22:00 to 00:00, one from 01:00 to 02:00 and 59 minutes from 03:01; the
    // afternoon nap is not part of the night.
    EXPECT_DOUBLE_EQ(s.points[0].v, 3 + 59.0 / 60);
}

INSTANTIATE_TEST_SUITE_P(Zones, SleepSeries,
                         ::testing::Values(Zone{"UTC", "+0000"}, Zone{"Europe/Berlin", "+0200"}),
                         [](const auto &param) {
                             // Names each instance by the zone's first letter: "UTC" gives Utc,
                             // any other zone Berlin.
                             return std::string(param.param.tz[0] == 'U' ? "Utc" : "Berlin");
                         });
