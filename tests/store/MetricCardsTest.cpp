/*
 * Checks the store's metricCards, which turns stored records into one card per metric for a given
 * moment. Each card holds a value, a label, a day, an age in days, a spark series and an optional
 * comparison with earlier days. Fixture tests add rows through QueryDb with the zone fixed to UTC,
 * rebuild the stats, and ask for the cards at now, a Friday at 07:00. The free tests switch to
 * Berlin to check local days and day counting across a clock change. The cases cover steps from
 * two sources, latest-versus-average figures, list, stacked and sleep cards, what the workouts
 * card costs, non-finite values, and records dated after now.
 */
#include "QueryDb.h"
#include "StatementWork.h"
#include "wire/AppleFormat.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace cindervale;
using test::QueryDb;

namespace
{

class MetricCardsTest : public ::testing::Test
{
protected:
    // Fixes the local zone to UTC for the life of each test, so local days equal the dates written
    // in the stamps.
    test::ZoneScope m_zone{"UTC"};
    QueryDb q;
    // Friday 2024-05-10, 07:00 UTC.
    const double now = *AppleFormat::stampParser().parse("2024-05-10 07:00:00 +0000");

    static std::string at(const std::string &day, const std::string &hhmm)
    {
        // Builds a stored stamp with a +0000 offset; a day plus "06:30" gives that day at 06:30:00
        // +0000.
        return day + " " + hhmm + ":00 +0000";
    }

    MetricCards cards()
    {
        // Every call rebuilds the stats first, after all records are in.
        q.rebuildStats();
        return q.store().metricCards(now);
    }

    std::optional<MetricCard> card(const MetricCards &all, const std::string &key)
    {
        // Returns the first card with that key, or nullopt.
        for (const MetricCard &c : all.cards)
            if (c.key == key)
                return c;
        return std::nullopt;
    }
};

} // namespace

TEST_F(MetricCardsTest, StepsTodayComparedAtTheSameTime)
{
    // Phone and watch both count today's steps: the larger total, never the sum.
    q.record("StepCount", "Phone", at("2024-05-10", "06:00"), "", 1000);
    q.record("StepCount", "Watch", at("2024-05-10", "06:30"), "", 1500);
    // 07:01 is after now, so it adds to the day's total but not to the same-time comparison.
    q.record("StepCount", "Watch", at("2024-05-10", "07:01"), "", 99); // after the clock time
    // Earlier days: only records up to 07:00 count; a day with none there is no baseline day.
    q.record("StepCount", "Phone", at("2024-05-09", "07:00"), "", 800);
    q.record("StepCount", "Phone", at("2024-05-09", "12:00"), "", 5000);
    q.record("StepCount", "Phone", at("2024-05-08", "06:00"), "", 400);
    q.record("StepCount", "Phone", at("2024-05-07", "09:00"), "", 3000);
    q.record("StepCount", "Phone", at("2024-04-01", "06:00"), "", 7000); // before the window

    MetricCards all = cards();
    EXPECT_EQ(all.today, "2024-05-10");
    EXPECT_EQ(all.at, now);
    EXPECT_EQ(all.person_id, "");
    ASSERT_EQ(all.cards.size(), 1u);
    const MetricCard &c = all.cards[0];
    EXPECT_EQ(c.key, "StepCount");
    EXPECT_EQ(c.label, "today");
    EXPECT_EQ(c.day, "2024-05-10");
    EXPECT_EQ(c.age, 0);
    // The watch's 1500 + 99 = 1599 beats the phone's 1000; the two sources are not added together.
    EXPECT_EQ(c.v, 1599);
    EXPECT_EQ(c.last, at("2024-05-10", "07:01"));
    // Four days with steps lie inside the window, the oldest three days back; the record outside
    // the window is left out.
    ASSERT_EQ(c.spark.size(), 4u);
    EXPECT_EQ(c.spark.front().day, "2024-05-07");
    // Today up to 07:00 counts 1500. Yesterday counts 800, since 07:00 itself is included. Two
    // days back counts 400. Three days back has nothing before 07:00 and is skipped. So (800 +
    // 400) / 2 = 600, over 2 days.
    EXPECT_EQ(c.cmp, (CardCompare{"sameTime", 1500, 600, 2}));
}

TEST_F(MetricCardsTest, OnlyTodayGivesAnEmptyBaseline)
{
    q.record("StepCount", "Phone", at("2024-05-10", "06:00"), "", 1000);
    MetricCards all = cards();
    ASSERT_EQ(all.cards.size(), 1u);
    // With no earlier day, the baseline is 0 over 0 days rather than no comparison at all.
    EXPECT_EQ(all.cards[0].cmp, (CardCompare{"sameTime", 1000, 0, 0}));
    ASSERT_EQ(all.cards[0].spark.size(), 1u);
}

TEST_F(MetricCardsTest, LastDayOldHistoryAndExtraKeys)
{
    q.record("StepCount", "Phone", at("2024-05-07", "10:00"), "", 1234);
    q.record("BodyMass", "Scale", at("2024-03-31", "08:00"), "", 70.5); // 40 days back
    q.record("Unknown", "Phone", at("2024-05-07", "10:00"), "", 1);
    q.record("AUnknownToo", "Phone", at("2024-05-07", "10:00"), "", 1);
    // A row in activity_summary for today, which must not become a card.
    q.db().exec("INSERT INTO activity_summary (date, active_energy) VALUES ('2024-05-10', 300)");

    MetricCards all = cards();
    // Record types that have no card are listed by name, in sorted order.
    EXPECT_EQ(all.extra, (std::vector<std::string>{"AUnknownToo", "Unknown"}));
    ASSERT_EQ(all.cards.size(), 2u); // activity_summary never has a card
    std::optional<MetricCard> steps = card(all, "StepCount");
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->label, "lastDay");
    EXPECT_EQ(steps->day, "2024-05-07");
    EXPECT_EQ(steps->age, 3);
    // A steps card for a day other than today carries no comparison.
    EXPECT_FALSE(steps->cmp);
    std::optional<MetricCard> mass = card(all, "BodyMass");
    ASSERT_TRUE(mass);
    EXPECT_EQ(mass->age, 40);
    EXPECT_EQ(mass->label, "latest");
    EXPECT_EQ(mass->v, 70.5);
    // 40 days back lies outside the spark window, so the series is empty, yet a mean comparison
    // with an empty baseline remains.
    EXPECT_TRUE(mass->spark.empty());
    EXPECT_EQ(mass->cmp, (CardCompare{"mean", 70.5, 0, 0}));
}

TEST_F(MetricCardsTest, HeartRateLatestReadingOrAverage)
{
    q.record("HeartRate", "Watch", at("2024-05-10", "05:00"), "", 60);
    q.record("HeartRate", "Watch", at("2024-05-10", "06:00"), "", 80);
    q.record("HeartRate", "Watch", at("2024-05-10", "06:30"), "", 65);
    q.record("RestingHeartRate", "Watch", at("2024-05-09", "06:00"), "", 50);
    q.record("RestingHeartRate", "Watch", at("2024-05-01", "06:00"), "", 54);
    q.record("RestingHeartRate", "Watch", at("2024-05-02", "06:00"), "", 56);
    MetricCards all = cards();
    std::optional<MetricCard> hr = card(all, "HeartRate");
    ASSERT_TRUE(hr);
    EXPECT_EQ(hr->label, "latest");
    // The 06:30 reading is today's latest; the mean covers all three readings, (60 + 80 + 65) / 3.
    EXPECT_EQ(hr->v, 65);
    EXPECT_DOUBLE_EQ(*hr->mean, 205.0 / 3);
    EXPECT_TRUE(hr->lo && hr->hi);
    EXPECT_FALSE(hr->cmp);
    std::optional<MetricCard> resting = card(all, "RestingHeartRate");
    ASSERT_TRUE(resting);
    EXPECT_EQ(resting->label, "latest");
    EXPECT_EQ(resting->age, 1);
    // The baseline is the mean of the two older readings, (54 + 56) / 2 = 55, set against the
    // latest 50.
    EXPECT_EQ(resting->cmp, (CardCompare{"mean", 50, 55, 2}));

    QueryDb yesterday;
    yesterday.record("HeartRate", "Watch", at("2024-05-09", "05:00"), "", 60);
    yesterday.record("HeartRate", "Watch", at("2024-05-09", "06:00"), "", 70);
    yesterday.rebuildStats();
    std::optional<MetricCard> avg = card(yesterday.store().metricCards(now), "HeartRate");
    ASSERT_TRUE(avg);
    // With no reading today, the card shows yesterday's average, (60 + 70) / 2 = 65.
    EXPECT_EQ(avg->label, "avg");
    EXPECT_EQ(avg->v, 65);
    EXPECT_EQ(avg->mean, 65);
}

TEST_F(MetricCardsTest, ListStackedAndSleepCards)
{
    q.db().exec("INSERT INTO ecg (file, recorded_at, duration_s, classification) VALUES "
                "('e1', '2024-05-08 08:00:00 +0000', 30, 'SinusRhythm')");
    q.db().exec("INSERT INTO workouts (activity_type, duration_min, start_date, start_day) VALUES "
                "('Running', 30, '2024-05-09 07:00:00 +0000', '2024-05-09'),"
                "('Yoga', 45, '2024-05-09 18:00:00 +0000', '2024-05-09')");
    q.record("MindfulSession", "Watch", at("2024-05-09", "10:00"), at("2024-05-09", "10:20"),
             std::nullopt, "x");
    q.record("Height", "Phone", at("2024-01-02", "10:00"), "", 180);
    q.record("Height", "Phone", at("2024-05-02", "10:00"), "", 181);
    q.record("SleepAnalysis", "Watch", at("2024-05-09", "23:00"), at("2024-05-10", "06:00"),
             std::nullopt, "HKCategoryValueSleepAnalysisAsleepCore");

    MetricCards all = cards();
    std::optional<MetricCard> ecg = card(all, "ecg");
    ASSERT_TRUE(ecg);
    EXPECT_EQ(ecg->label, "event");
    EXPECT_EQ(ecg->day, "2024-05-08");
    // An ECG card shows its duration in seconds as the value and its classification as the note.
    EXPECT_EQ(ecg->v, 30);
    EXPECT_EQ(ecg->note, "SinusRhythm");
    EXPECT_TRUE(ecg->spark.empty());

    std::optional<MetricCard> workouts = card(all, "workouts");
    ASSERT_TRUE(workouts);
    EXPECT_EQ(workouts->label, "lastDay");
    // Both workouts on the last day are summed, 30 + 45 minutes, and the note names the later one.
    EXPECT_EQ(workouts->v, 75);
    EXPECT_EQ(workouts->note, "Yoga");

    std::optional<MetricCard> mindful = card(all, "MindfulSession");
    ASSERT_TRUE(mindful);
    EXPECT_EQ(mindful->label, "event");
    EXPECT_EQ(mindful->day, "2024-05-09");
    // The value is the minutes between start and end: 10:00 to 10:20.
    EXPECT_EQ(mindful->v, 20);
    EXPECT_FALSE(mindful->note);

    std::optional<MetricCard> height = card(all, "Height");
    ASSERT_TRUE(height);
    EXPECT_EQ(height->day, "2024-05-02");
    // Only the newer of the two heights is shown.
    EXPECT_EQ(height->v, 181);

    std::optional<MetricCard> sleep = card(all, "SleepAnalysis");
    ASSERT_TRUE(sleep);
    EXPECT_EQ(sleep->label, "night");
    EXPECT_EQ(sleep->day, "2024-05-09");
    // 23:00 to 06:00 is 7 hours, placed on the day the night began.
    EXPECT_EQ(sleep->v, 7);
    EXPECT_EQ(sleep->cmp, (CardCompare{"mean", 7, 0, 0}));
}

TEST_F(MetricCardsTest, TheWorkoutsCardReadsNoWorkoutBeforeItsDays)
{
    // Its last day, or its last seven days: older workouts change neither the card nor its cost.
    for (const char *last : {"2024-05-10", "2024-05-08", "2024-02-01"}) {
        // Each pass gets its own database, so rows from earlier passes cannot leak in.
        QueryDb fresh;
        auto add = [&](const std::string &type, const std::string &start, int minutes) {
            sqlite::Stmt insert(fresh.db(), "INSERT INTO workouts (activity_type, duration_min, "
                                            "start_date, start_day) VALUES (?, ?, ?, ?)");
            insert.bind(1, type);
            insert.bind(2, minutes);
            insert.bind(3, start);
            insert.bind(4, start.substr(0, 10));
            insert.run("insert:");
        };
        add("Running", at(last, "06:00"), 30);
        add("Yoga", at(last, "06:30"), 45);
        // A workout dated before the card's days, which must not change the card.
        add("Walking", at("2024-01-31", "08:00"), 20);
        test::StatementWork work(fresh.db().handle());
        MetricCards before;
        // work.of measures the statement work its callback causes on this database; the figure
        // taken before the extra rows is the reference.
        const std::int64_t few = work.of([&] { before = fresh.store().metricCards(now); });
        // Adds 1000 workouts, all far older than any day the card looks at.
        for (int i = 0; i < 1000; ++i)
            add("Cycling",
                "2023-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) +
                    " 08:00:00 +" + std::to_string(1000 + i),
                60);
        MetricCards after;
        const std::int64_t many = work.of([&] { after = fresh.store().metricCards(now); });
        EXPECT_EQ(nlohmann::json(after).dump(), nlohmann::json(before).dump()) << last;
        // The 1000 extra rows may add less than 200 to the measured work, well below one unit per
        // row.
        EXPECT_LT(many, few + 200) << last;
        std::optional<MetricCard> workouts = card(after, "workouts");
        ASSERT_TRUE(workouts) << last;
        EXPECT_EQ(workouts->day, last);
        EXPECT_EQ(workouts->v, 75);
        EXPECT_EQ(workouts->note, "Yoga");
        EXPECT_EQ(workouts->last, at(last, "06:30"));
    }
}

TEST_F(MetricCardsTest, NonFiniteFiguresDoNotSpoilTheCards)
{
    const double inf = std::numeric_limits<double>::infinity();
    q.record("HeartRate", "Watch", at("2024-05-10", "05:00"), "", 60);
    q.record("HeartRate", "Watch", at("2024-05-10", "06:00"), "", inf, "inf");
    q.record("StepCount", "Watch", at("2024-05-10", "06:00"), "", inf, "inf");
    q.record("StepCount", "Watch", at("2024-05-09", "06:00"), "", 10);
    q.record("RestingHeartRate", "Watch", at("2024-05-09", "06:00"), "", 50);
    MetricCards all = cards();
    nlohmann::json j;
    // Serializing must not throw, even though infinite values were recorded.
    EXPECT_NO_THROW(to_json(j, all));
    std::optional<MetricCard> steps = card(all, "StepCount");
    ASSERT_TRUE(steps);
    // Today's infinite step total does not count as today's value; the card falls back to lastDay.
    EXPECT_EQ(steps->label, "lastDay");
    EXPECT_TRUE(card(all, "RestingHeartRate"));
}

TEST_F(MetricCardsTest, AgeNeverNegative)
{
    q.record("StepCount", "Phone", at("2024-05-12", "10:00"), "", 5);
    MetricCards all = cards();
    ASSERT_EQ(all.cards.size(), 1u);
    // A record two days after now gives an age of 0, not -2.
    EXPECT_EQ(all.cards[0].age, 0);
}

TEST(MetricCards, LocalDayOfStoredStamps)
{
    test::ZoneScope zone("Europe/Berlin");
    // 23:30 at -0400 is 03:30 UTC on the next day, which is 05:30 in Berlin summer time.
    EXPECT_EQ(HealthStore::localDay("2024-05-01 23:30:00 -0400"), "2024-05-02");
    // 23:30 UTC is 01:30 on the next day in Berlin.
    EXPECT_EQ(HealthStore::localDay("2024-05-01T23:30:00Z"), "2024-05-02");
    // A bare date, or a date followed by an unparseable time, yields the date itself; anything
    // shorter than a full date yields nullopt.
    EXPECT_EQ(HealthStore::localDay("2024-05-01"), "2024-05-01");
    EXPECT_EQ(HealthStore::localDay("2024-05-01Tgarbage"), "2024-05-01");
    EXPECT_EQ(HealthStore::localDay("2024-05"), std::nullopt);
}

TEST(MetricCards, AgeCountsWholeDaysAcrossDaylightSaving)
{
    test::ZoneScope zone("Europe/Berlin");
    QueryDb q;
    // Berlin moves to summer time in the night to 2024-03-31: that day has 23 hours.
    q.record("StepCount", "Phone", "2024-03-30 12:00:00 +0100", "", 5);
    q.record("BodyMass", "Scale", "2024-03-20 12:00:00 +0100", "", 70);
    q.rebuildStats();
    // now is 00:30 local time on the day after the change.
    MetricCards all =
        q.store().metricCards(*AppleFormat::stampParser().parse("2024-04-01 00:30:00 +0200"));
    EXPECT_EQ(all.today, "2024-04-01");
    ASSERT_EQ(all.cards.size(), 2u);
    // Steps recorded two local days back give an age of 2, even though one day in between had only
    // 23 hours; the body mass is 12 days old.
    EXPECT_EQ(all.cards[0].age, 2);
    EXPECT_EQ(all.cards[1].age, 12);
}
