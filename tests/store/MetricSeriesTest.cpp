/*
 * Exercises HealthStore::metricSeries, the per-day series behind each metric, on a QueryDb filled
 * row by row with plain SQL. Each test writes records or rows of the workouts, routes,
 * activity_summary or ecg tables, reads one series and checks its points. The checked fields are
 * the value v, the sample count n, the distinct hour count h, the lo/hi band, ring goals, wear
 * hours w/wf/wl and the newest-first event list. The tests pin how one source is chosen per day,
 * and that the optional since bound applies only to some kinds. They also pin that hours and wear
 * are read from the text of the start stamp.
 */
#include "QueryDb.h"
#include "platform/ReceiverError.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace cindervale;
using test::QueryDb;

namespace
{

// Returns the point for an exact day text. A missing day throws, so gtest reports a failed test
// rather than a read past the vector.
const SeriesPoint &pointOn(const MetricSeries &series, const std::string &day)
{
    for (const SeriesPoint &p : series.points)
        if (p.day == day)
            return p;
    throw std::runtime_error("no point on " + day);
}

// Keeps the days in the order the series gives them, so comparing the vectors also checks that
// order.
std::vector<std::string> daysOf(const std::vector<SeriesPoint> &points)
{
    std::vector<std::string> days;
    for (const SeriesPoint &p : points)
        days.push_back(p.day);
    return days;
}

} // namespace

TEST(MetricSeries, UnknownKeyFails)
{
    QueryDb q;
    try {
        // An unknown key is an error, not an empty series; FAIL() is reached only if metricSeries
        // returns.
        q.store().metricSeries("Nope", std::nullopt);
        FAIL();
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "不认识的项:Nope");
    }
}

TEST(MetricSeries, StepsTakeTheLargerSourceNotTheSum)
{
    QueryDb q;
    // Day one: the first source totals 4000 and Watch 2500 + 2500 + 1000 = 6000. So v is Watch's
    // 6000 with its three samples and its two hours, 08 and 09, not 10000 summed over sources.
    q.record("StepCount", "iPhone", "2024-05-01 08:00:00 +0800", "", 4000);
    q.record("StepCount", "Watch", "2024-05-01 08:00:00 +0800", "", 2500);
    q.record("StepCount", "Watch", "2024-05-01 09:00:00 +0800", "", 2500);
    q.record("StepCount", "Watch", "2024-05-01 09:30:00 +0800", "", 1000);
    // Equal totals: the source read later (GROUP BY orders by name) is kept.
    q.record("StepCount", "A", "2024-05-02 08:00:00 +0800", "", 100);
    q.record("StepCount", "B", "2024-05-02 08:00:00 +0800", "", 50);
    q.record("StepCount", "B", "2024-05-02 09:00:00 +0800", "", 50);

    MetricSeries s = q.store().metricSeries("StepCount", std::nullopt);
    EXPECT_EQ(s.agg, "sum");
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(s.points[0].v, 6000);
    EXPECT_EQ(s.points[0].n, 3);
    EXPECT_EQ(s.points[0].h, 2);
    // Day two reports B's total and B's two samples, not A's single one.
    EXPECT_EQ(s.points[1].v, 100);
    EXPECT_EQ(s.points[1].n, 2);
    // No bound was passed, so since stays unset. Step counts carry no segments, naps or events.
    EXPECT_FALSE(s.since);
    EXPECT_FALSE(s.segments || s.naps || s.events);

    // dailyTotals applies the same larger-source rule over an inclusive day range.
    EXPECT_EQ(q.store().dailyTotals("StepCount", "2024-05-01", "2024-05-01"),
              (std::map<std::string, double>{{"2024-05-01", 6000}}));

    // With a bound, points start at that day and since echoes the bound back.
    MetricSeries bounded = q.store().metricSeries("StepCount", "2024-05-02");
    EXPECT_EQ(daysOf(bounded.points), std::vector<std::string>{"2024-05-02"});
    EXPECT_EQ(bounded.since, "2024-05-02");
}

TEST(MetricSeries, BoundIgnoredOutsideThePerDayKinds)
{
    QueryDb q;
    q.record("DistanceSwimming", "Watch", "2024-05-01 08:00:00 +0800", "", 500);
    q.record("DistanceSwimming", "Watch", "2024-05-03 08:00:00 +0800", "", 800);
    // Swimming distance ignores the bound: since stays unset and both days come back. Its events
    // run newest first, so the 2024-05-03 sample leads, valued 800 and with no label.
    MetricSeries s = q.store().metricSeries("DistanceSwimming", "2024-05-02");
    EXPECT_FALSE(s.since);
    EXPECT_EQ(s.points.size(), 2u);
    ASSERT_TRUE(s.events);
    ASSERT_EQ(s.events->size(), 2u);
    EXPECT_EQ((*s.events)[0], (SeriesEvent{"2024-05-03", 800, std::nullopt}));

    // ECG also ignores the bound. With an empty ecg table the event list is present but empty, not
    // unset.
    MetricSeries ecg = q.store().metricSeries("ecg", "2024-05-02");
    EXPECT_FALSE(ecg.since);
    ASSERT_TRUE(ecg.events);
    EXPECT_TRUE(ecg.events->empty());
}

TEST(MetricSeries, MeanBandAndEnergyMean)
{
    QueryDb q;
    // Samples 1..4 at hours 01–04 give a mean of 2.5. The band matches the 10th and 90th
    // percentiles with linear interpolation: 1 + 0.3 = 1.3 and 3 + 0.7 = 3.7.
    for (int i = 1; i <= 4; ++i)
        q.record("HeartRate", "Watch", "2024-05-01 0" + std::to_string(i) + ":00:00 +0800", "", i);
    q.record("HeartRate", "Watch", "2024-05-02 07:00:00 +0800", "", 70);
    MetricSeries hr = q.store().metricSeries("HeartRate", std::nullopt);
    const SeriesPoint &day = pointOn(hr, "2024-05-01");
    EXPECT_DOUBLE_EQ(day.v, 2.5);
    EXPECT_DOUBLE_EQ(*day.lo, 1.3);
    EXPECT_DOUBLE_EQ(*day.hi, 3.7);
    EXPECT_EQ(day.n, 4);
    EXPECT_EQ(day.h, 4);
    // A day with one sample has a zero-width band at that sample.
    const SeriesPoint &one = pointOn(hr, "2024-05-02");
    EXPECT_EQ(*one.lo, 70);
    EXPECT_EQ(*one.hi, 70);

    // Two 30 s samples at 60 and 80 dB are averaged as energy, weighted by seconds:
    // 10·log10((30·10^6 + 30·10^8)/60) ≈ 77.03, well above the plain mean of 70.
    q.record("EnvironmentalAudioExposure", "Watch", "2024-05-01 10:00:00 +0800",
             "2024-05-01 10:00:30 +0800", 60);
    q.record("EnvironmentalAudioExposure", "Watch", "2024-05-01 10:00:30 +0800",
             "2024-05-01 10:01:00 +0800", 80);
    // Without usable stamps a sample weighs 1: 60 dB over 3 s and 80 dB weighing 1.
    q.record("EnvironmentalAudioExposure", "Watch", "2024-05-02 10:00:00 +0800",
             "2024-05-02 10:00:03 +0800", 60);
    q.record("EnvironmentalAudioExposure", "Watch", "2024-05-02 10:00:30 +0800", "soon", 80);
    MetricSeries db = q.store().metricSeries("EnvironmentalAudioExposure", std::nullopt);
    EXPECT_EQ(db.agg, "energyDB");
    EXPECT_NEAR(pointOn(db, "2024-05-01").v, 77.03, 0.005);
    // The two weights, 3 and 1, sum to the divisor 4.
    EXPECT_NEAR(pointOn(db, "2024-05-02").v, 10 * std::log10((3e6 + 1e8) / 4), 1e-9);
}

TEST(MetricSeries, FractionsScaledToPercent)
{
    QueryDb q;
    // Saturation is stored as a fraction and reported in percent. The mean 0.97 becomes 97, and
    // the band ends 0.95 + 0.1·0.04 = 0.954 and 0.986 become 95.4 and 98.6.
    q.record("OxygenSaturation", "Watch", "2024-05-01 01:00:00 +0800", "", 0.95);
    q.record("OxygenSaturation", "Watch", "2024-05-01 02:00:00 +0800", "", 0.99);
    MetricSeries s = q.store().metricSeries("OxygenSaturation", std::nullopt);
    ASSERT_EQ(s.points.size(), 1u);
    EXPECT_NEAR(s.points[0].v, 97, 1e-9);
    EXPECT_NEAR(*s.points[0].lo, 95.4, 1e-9);
    EXPECT_NEAR(*s.points[0].hi, 98.6, 1e-9);
}

TEST(MetricSeries, DurationsAndTheirEvents)
{
    QueryDb q;
    q.record("MindfulSession", "Watch", "2024-05-01 10:00:00 +0800", "2024-05-01 10:20:00 +0800",
             std::nullopt, "x");
    q.record("MindfulSession", "Watch", "2024-05-01 10:10:00 +0800", "2024-05-01 10:30:00 +0800",
             std::nullopt, "x"); // overlaps: still counted
    q.record("MindfulSession", "Watch", "2024-05-01 11:00:00 +0800", "2024-05-01 11:00:00 +0800",
             std::nullopt, "x"); // no length
    q.record("MindfulSession", "Phone", "2024-05-01 12:00:00 +0800", "2024-05-01 12:30:00 +0800",
             std::nullopt, "x");
    // With no end stamp there are no minutes, so day two gets no point, though the session still
    // appears among the events.
    q.record("MindfulSession", "Phone", "2024-05-02 12:00:00 +0800", "", std::nullopt, "x");
    MetricSeries s = q.store().metricSeries("MindfulSession", std::nullopt);
    // Watch sums 20 + 20 + 0 = 40 minutes against Phone's 30 and wins. Its n is 2 of three rows,
    // leaving out the zero-length one.
    ASSERT_EQ(s.points.size(), 1u);
    EXPECT_DOUBLE_EQ(s.points[0].v, 40);
    EXPECT_EQ(s.points[0].n, 2);
    ASSERT_TRUE(s.events);
    // All five sessions become events, newest first, valued in minutes. The one without an end has
    // no value, and its value text "x" is not carried as a label.
    ASSERT_EQ(s.events->size(), 5u);
    EXPECT_EQ((*s.events)[0], (SeriesEvent{"2024-05-02 12:00:00 +0800", std::nullopt, {}}));
    EXPECT_EQ((*s.events)[1].v, 30);
    EXPECT_EQ((*s.events)[4].v, 20);
}

TEST(MetricSeries, WorkoutsRoutesRingsAndEcg)
{
    // The zone holds for the whole test, so the days of UTC route stamps do not depend on the
    // machine's zone.
    test::ZoneScope zone("Europe/Berlin");
    QueryDb q;
    // Day one adds Running 30 and a typeless 12 minutes, filed as Other, for 42. The Yoga row has
    // no start_day and yields no point.
    q.db().exec("INSERT INTO workouts (activity_type, duration_min, start_date, start_day) VALUES "
                "('Running', 30, 'a', '2024-05-01'), (NULL, 12, 'b', '2024-05-01'),"
                "('Running', 5, 'c', '2024-05-02'), ('Yoga', 5, 'd', NULL)");
    MetricSeries w = q.store().metricSeries("workouts", std::nullopt);
    ASSERT_EQ(w.points.size(), 2u);
    EXPECT_EQ(w.points[0].v, 42);
    EXPECT_EQ(w.points[0].n, 2);
    EXPECT_EQ(w.points[0].parts, (std::map<std::string, double>{{"Running", 30}, {"Other", 12}}));

    // r1 at 23:30 UTC falls on 2024-05-02 in Berlin, and so does r3, which has no distance. The
    // unparsable start keeps its first ten characters, "last tuesd", as its day.
    q.db().exec("INSERT INTO routes (file, start_time, distance_m) VALUES "
                "('r1', '2024-05-01T23:30:00Z', 5000), ('r2', 'last tuesday', 1000),"
                "('r3', '2024-05-02T08:00:00+02:00', NULL)");
    MetricSeries r = q.store().metricSeries("routes", std::nullopt);
    EXPECT_EQ(daysOf(r.points), (std::vector<std::string>{"2024-05-02", "last tuesd"}));
    // Distances are reported in kilometres, so 5000 m gives 5. The count n includes r3, which has
    // no distance.
    EXPECT_EQ(r.points[0].v, 5);
    EXPECT_EQ(r.points[0].n, 2);

    // The NULL active_energy drops the 2024-05-03 row, and a goal of 0 is reported as no goal.
    q.db().exec("INSERT INTO activity_summary (date, active_energy, active_energy_goal) VALUES "
                "('2024-05-01', 400, 500), ('2024-05-02', 300, 0), ('2024-05-03', NULL, 500)");
    MetricSeries rings = q.store().metricSeries("activity_summary", std::nullopt);
    ASSERT_EQ(rings.points.size(), 2u);
    EXPECT_EQ(rings.points[0].goal, 500);
    EXPECT_FALSE(rings.points[1].goal);

    // ECG points count recordings per day. Events run newest first, so the later recording, with
    // no duration and no classification, comes first without a value.
    q.db().exec("INSERT INTO ecg (file, recorded_at, duration_s, classification) VALUES "
                "('e1', '2024-05-01 08:00:00 +0200', 30, 'SinusRhythm'),"
                "('e2', '2024-05-01 09:00:00 +0200', NULL, NULL)");
    MetricSeries ecg = q.store().metricSeries("ecg", std::nullopt);
    ASSERT_EQ(ecg.points.size(), 1u);
    EXPECT_EQ(ecg.points[0].v, 2);
    ASSERT_EQ(ecg.events->size(), 2u);
    EXPECT_EQ((*ecg.events)[1], (SeriesEvent{"2024-05-01 08:00:00 +0200", 30, "SinusRhythm"}));
    EXPECT_FALSE((*ecg.events)[0].v);
}

TEST(MetricSeries, StandHourGoalsAndWear)
{
    QueryDb q;
    // Each day gets one stood and one idle hour, plus one step sample at 10:00.
    for (const char *day : {"2024-05-01", "2024-05-02", "2024-05-03"}) {
        q.record("AppleStandHour", "Watch", std::string(day) + " 10:00:00 +0800", "", std::nullopt,
                 "HKCategoryValueAppleStandHourStood");
        q.record("AppleStandHour", "Watch", std::string(day) + " 11:00:00 +0800", "", std::nullopt,
                 "HKCategoryValueAppleStandHourIdle");
        q.record("StepCount", "Watch", std::string(day) + " 10:00:00 +0800", "", 10);
    }
    // Day one has heart rate at 10..18, nine hours. Day two has 06..22 without 10–12, fourteen
    // hours.
    for (int h = 0; h < 9; ++h)
        q.record("HeartRate", "Watch", "2024-05-01 " + std::to_string(10 + h) + ":00:00 +0800", "",
                 60);
    for (int h = 6; h <= 22; ++h)
        if (h < 10 || h > 12)
            q.record("HeartRate", "Watch",
                     (h < 10 ? "2024-05-02 0" : "2024-05-02 ") + std::to_string(h) + ":00:00 +0800",
                     "", 60);
    // Goals come from the summary rows; both 0 and NULL read as no goal.
    q.db().exec("INSERT INTO activity_summary (date, stand_hours_goal) VALUES "
                "('2024-05-01', 12), ('2024-05-02', 0), ('2024-05-03', NULL)");

    MetricSeries stand = q.store().metricSeries("AppleStandHour", std::nullopt);
    ASSERT_EQ(stand.points.size(), 3u);
    EXPECT_EQ(stand.points[0].v, 1); // the idle hour is not counted
    EXPECT_EQ(stand.points[0].goal, 12);
    EXPECT_FALSE(stand.points[1].goal);
    EXPECT_FALSE(stand.points[0].w); // before the first day with 10 hours
    // Wear counts heart-rate hours only, so the stand and step rows at 10 and 11 add nothing to
    // day two's 14. Day three, after the first qualifying day, reports 0 with no first hour.
    EXPECT_EQ(stand.points[1].w, 14);
    EXPECT_EQ(stand.points[1].wf, 6);
    EXPECT_EQ(stand.points[1].wl, 22);
    EXPECT_EQ(stand.points[2].w, 0);
    EXPECT_FALSE(stand.points[2].wf);

    MetricSeries steps = q.store().metricSeries("StepCount", std::nullopt);
    for (const SeriesPoint &p : steps.points)
        EXPECT_FALSE(p.goal || p.w) << p.day; // no ring, no wear rule

    // With a bound past the 14-hour day no day qualifies.
    MetricSeries late = q.store().metricSeries("AppleStandHour", "2024-05-03");
    ASSERT_EQ(late.points.size(), 1u);
    EXPECT_FALSE(late.points[0].w);
}

TEST(MetricSeries, NonFiniteValuesAreLeftOut)
{
    QueryDb q;
    // Two maximal doubles sum past the range to infinity, so day one of active energy is dropped,
    // not reported.
    const double huge = std::numeric_limits<double>::max();
    q.record("ActiveEnergyBurned", "Watch", "2024-05-01 08:00:00 +0800", "", huge, "a");
    q.record("ActiveEnergyBurned", "Watch", "2024-05-01 09:00:00 +0800", "", huge, "b");
    q.record("ActiveEnergyBurned", "Watch", "2024-05-02 09:00:00 +0800", "", 300);
    q.record("HeartRate", "Watch", "2024-05-01 09:00:00 +0800", "",
             std::numeric_limits<double>::infinity(), "inf");
    q.record("HeartRate", "Watch", "2024-05-02 09:00:00 +0800", "", 70);
    // 5000 dB taken as energy is 10^500, beyond double range, so this series has no point at all.
    q.record("EnvironmentalAudioExposure", "Watch", "2024-05-01 10:00:00 +0800", "", 5000);

    for (const char *key : {"ActiveEnergyBurned", "HeartRate"}) {
        MetricSeries s = q.store().metricSeries(key, std::nullopt);
        EXPECT_EQ(daysOf(s.points), std::vector<std::string>{"2024-05-02"}) << key;
        EXPECT_NO_THROW(nlohmann::json(s).dump()) << key;
    }
    EXPECT_TRUE(q.store().metricSeries("EnvironmentalAudioExposure", std::nullopt).points.empty());
}

TEST(MetricSeries, EmptyDatabaseGivesNoPointsForEveryKind)
{
    QueryDb q;
    // Every listed kind, whether record-based or table-based, gives an empty point list on an
    // empty database instead of throwing.
    for (const char *key : {"StepCount", "AppleStandHour", "HandwashingEvent", "MindfulSession",
                            "HeartRate", "HeadphoneAudioExposure", "SleepAnalysis", "workouts",
                            "routes", "activity_summary", "ecg"})
        EXPECT_TRUE(q.store().metricSeries(key, std::nullopt).points.empty()) << key;
}

// The hour of a record is what SQL's substr(start_date, 12, 2) gives, whatever the stamp looks
// like: characters, not bytes, and the empty text for a short stamp.
TEST(MetricSeries, HoursCountTheTwelfthAndThirteenthCharacters)
{
    QueryDb q;
    // The default start_day is the first ten bytes of the stamp. For the wide-digit stamp that
    // cuts into a multi-byte character, so every stamp is filed under 2024-05-01 explicitly.
    for (const char *stamp :
         {"2024-05-01 08:00:00 +0800", "2024-05-01 08:30:00 +0800", "2024-05-01 7:00:00 +0800",
          "2024-05-01", "\uff12\uff10\uff12\uff14-05-01 10:00:00 +0800"})
        q.record("StepCount", "Watch", stamp, "", 1, "", "", "2024-05-01");
    MetricSeries steps = q.store().metricSeries("StepCount", std::nullopt);
    ASSERT_EQ(steps.points.size(), 1u);
    EXPECT_EQ(steps.points[0].n, 5);
    EXPECT_EQ(steps.points[0].h, 4); // "08", "7:", "" and "10"

    // Day 2 reaches 12 hours from 06 to 17, one more at 21 after four wide characters, and one at
    // 22 from a sample without a number, which counts as wear but not as a sample.
    for (int h = 6; h <= 17; ++h)
        q.record("HeartRate", "Watch",
                 "2024-05-02 " + std::string(h < 10 ? "0" : "") + std::to_string(h) +
                     ":00:00 +0800",
                 "", 60 + h);
    // Four wide characters still leave "21" at characters 12 and 13. start_day is given because
    // this stamp's byte prefix is no day.
    q.record("HeartRate", "Watch", "\uff12\uff10\uff12\uff14-05-02 21:00:00 +0800", "", 70, "", "",
             "2024-05-02");
    // This row has no number, so it adds wear hour 22 but not a sample, and n is 12 + 1 = 13.
    q.record("HeartRate", "Watch", "2024-05-02 22:00:00 +0800", "", std::nullopt, "x");
    // Day 3: hour texts "7:", "" and "09"; the smallest and the greatest are no numbers.
    for (const char *stamp :
         {"2024-05-03 7:00:00 +0800", "2024-05-03", "2024-05-03 09:00:00 +0800"})
        q.record("HeartRate", "Watch", stamp, "", 60, "", "", "2024-05-03");
    // Stand rows give the stand series points on both days. Their wear comes from the heart-rate
    // hours, so both series must agree.
    q.record("AppleStandHour", "Watch", "2024-05-02 10:00:00 +0800", "", std::nullopt,
             "HKCategoryValueAppleStandHourStood");
    q.record("AppleStandHour", "Watch", "2024-05-03 10:00:00 +0800", "", std::nullopt,
             "HKCategoryValueAppleStandHourStood");

    MetricSeries hr = q.store().metricSeries("HeartRate", std::nullopt);
    MetricSeries stand = q.store().metricSeries("AppleStandHour", std::nullopt);
    for (const MetricSeries &s : {hr, stand}) {
        const SeriesPoint &two = pointOn(s, "2024-05-02");
        EXPECT_EQ(two.w, 14) << s.key;
        EXPECT_EQ(two.wf, 6) << s.key;
        EXPECT_EQ(two.wl, 22) << s.key;
        const SeriesPoint &three = pointOn(s, "2024-05-03");
        // Day three has three distinct hour texts. As text, "" sorts first and "7:" last, and
        // neither is a number, so the first and last wear hours read 0.
        EXPECT_EQ(three.w, 3) << s.key;
        EXPECT_EQ(three.wf, 0) << s.key;
        EXPECT_EQ(three.wl, 0) << s.key;
    }
    EXPECT_EQ(pointOn(hr, "2024-05-02").n, 13);
    // The wear table starts at the first day with at least 10 heart-rate hours, 2024-05-02, and
    // covers the two days from there.
    std::optional<HealthStore::WearTable> wear = q.store().wearByDay("");
    ASSERT_TRUE(wear);
    EXPECT_EQ(wear->startDay, "2024-05-02");
    EXPECT_EQ(wear->days.size(), 2u);
}

// Per day, sources are met in SQL's grouping order (a missing source first, then by bytes), each a
// group of its own, and on equal figures the one met later wins.
TEST(MetricSeries, SourcesOfADayInGroupingOrder)
{
    QueryDb q;
    q.db().exec(
        "INSERT INTO records (type, source_name, start_date, start_day, value, value_num) VALUES "
        "('StepCount', NULL, '2024-05-01 08:00:00 +0800', '2024-05-01', 'a', 5),"
        "('StepCount', '', '2024-05-01 08:00:00 +0800', '2024-05-01', 'b', 2),"
        "('StepCount', '', '2024-05-01 09:00:00 +0800', '2024-05-01', 'c', 3),"
        "('StepCount', 'a', '2024-05-02 08:00:00 +0800', '2024-05-02', 'd', 5),"
        "('StepCount', 'B', '2024-05-02 08:00:00 +0800', '2024-05-02', 'e', 4),"
        "('StepCount', 'B', '2024-05-02 09:00:00 +0800', '2024-05-02', 'f', 1),"
        "('StepCount', NULL, '2024-05-03 08:00:00 +0800', '2024-05-03', 'g', 4),"
        "('StepCount', NULL, '2024-05-03 09:00:00 +0800', '2024-05-03', 'h', 3),"
        "('StepCount', '', '2024-05-03 08:00:00 +0800', '2024-05-03', 'i', 6),"
        "('HandwashingEvent', 'Z', '2024-05-01 08:00:00 +0800', '2024-05-01', 'j', NULL),"
        "('HandwashingEvent', NULL, '2024-05-01 09:00:00 +0800', '2024-05-01', 'k', NULL),"
        "('HandwashingEvent', NULL, '2024-05-01 10:00:00 +0800', '2024-05-01', 'l', NULL)");
    // Day one: NULL has 5 and the empty name 2 + 3 = 5, a tie. Day two: "a" has 5 and "B" 4 + 1 =
    // 5, a tie, and "B" (0x42) groups before "a" (0x61). Day three: NULL's 4 + 3 = 7 beats the
    // empty name's 6.
    MetricSeries steps = q.store().metricSeries("StepCount", std::nullopt);
    ASSERT_EQ(steps.points.size(), 3u);
    EXPECT_EQ(steps.points[0].v, 5); // the empty name comes after the missing one
    EXPECT_EQ(steps.points[0].n, 2);
    EXPECT_EQ(steps.points[1].v, 5); // "a" comes after "B"
    EXPECT_EQ(steps.points[1].n, 1);
    EXPECT_EQ(steps.points[2].v, 7); // no source is not the same as the empty name
    EXPECT_EQ(steps.points[2].n, 2);
    EXPECT_EQ(steps.points[2].h, 2);

    // Handwashing counts rows: the NULL source has two against one for "Z", so v and n are both 2.
    MetricSeries washing = q.store().metricSeries("HandwashingEvent", std::nullopt);
    ASSERT_EQ(washing.points.size(), 1u);
    EXPECT_EQ(washing.points[0].v, 2);
    EXPECT_EQ(washing.points[0].n, 2);
}

TEST(MetricSeries, BandOfSamplesArrivingInAnyOrder)
{
    QueryDb q;
    int minute = 0;
    // Samples arrive out of order at 08:10..08:19. The band comes from the sorted values 1..10: 1
    // + 0.9 = 1.9 and 9 + 0.1 = 9.1, all within one hour.
    for (int sample : {5, 1, 4, 2, 3, 10, 7, 6, 9, 8})
        q.record("HeartRate", "Watch",
                 "2024-05-01 08:" + std::to_string(10 + minute++) + ":00 +0800", "", sample);
    MetricSeries hr = q.store().metricSeries("HeartRate", std::nullopt);
    ASSERT_EQ(hr.points.size(), 1u);
    EXPECT_DOUBLE_EQ(hr.points[0].v, 5.5);
    EXPECT_DOUBLE_EQ(*hr.points[0].lo, 1.9);
    EXPECT_DOUBLE_EQ(*hr.points[0].hi, 9.1);
    EXPECT_EQ(hr.points[0].n, 10);
    EXPECT_EQ(hr.points[0].h, 1);
}
