/*
 * Checks the DetailTexts functions that turn series points and chart buckets into stat tiles,
 * notes, legends, tooltips and footnotes, and checks DetailLoad's request sequence for the detail
 * chart. Every expected text is built through the same AppTexts catalog and the fixture's forced
 * language, so the tests fix which key and which arguments are chosen, not the wording. point()
 * builds the series rows and reply() builds StepCount replies counted back from a fixed clock.
 * DetailLoad is driven by start, reply, setRange and failure in that order. Each reply carries the
 * request it answers, so stale or foreign replies can be fed in and shown to be dropped.
 */
#include "app/core/DetailTexts.h"

#include "ForcedLanguage.h"
#include "QtPrinters.h"
#include "app/core/AppTexts.h"
#include "app/core/DetailLoad.h"
#include "wire/AppleFormat.h"

#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::DetailTexts;
using SeriesPipeline::Bucket;
using SeriesPipeline::DayFlag;
using SeriesPipeline::Gran;
using Span = MetricDetail::Span;

namespace
{

// Builds a SeriesPoint with only a day, a value and an optional goal. All other fields keep their
// defaults, so no range or parts reach the code under test.
SeriesPoint point(std::string day, double v, std::optional<double> goal = std::nullopt)
{
    SeriesPoint p;
    p.day = std::move(day);
    p.v = v;
    p.goal = goal;
    return p;
}

// Looks the key up in the catalog with the given arguments. An expectation then differs from the
// result only when the key or an argument differs.
QString t(std::string_view key, const QStringList &args = {})
{
    return AppTexts::text(key, args);
}

using DetailTextsTest = test::EnglishTexts;

} // namespace

TEST_F(DetailTextsTest, StatisticsTiles)
{
    // Steps: a daily average, ties go to the earliest day, no wear rule.
    const std::vector<SeriesPoint> values{point("2024-05-01", 5), point("2024-05-02", 9),
                                          point("2024-05-03", 9), point("2024-05-04", 2),
                                          point("2024-05-05", 2)};
    // The daily average is (5 + 9 + 9 + 2 + 2) / 5 = 27 / 5 = 5.4. Both the maximum 9 and the
    // minimum 2 occur twice, so the earliest day of each is the one expected.
    auto tiles = statTiles(values, 5, "StepCount");
    EXPECT_EQ(tiles[0], (StatTile{t("md.stat.dailyAvg"), "5.4", true, std::nullopt}));
    EXPECT_EQ(tiles[1], (StatTile{t("md.stat.max"), "9", true, QString("2024-05-02")}));
    EXPECT_EQ(tiles[2], (StatTile{t("md.stat.min"), "2", true, QString("2024-05-04")}));
    EXPECT_EQ(tiles[3], (StatTile{t("md.stat.days"), "5", false, std::nullopt}));

    // Goals on 3 days, 2 met (equal counts as met): the goal tile replaces the lowest.
    const std::vector<SeriesPoint> goals{point("2024-05-01", 10000, 10000),
                                         point("2024-05-02", 9999, 10000),
                                         point("2024-05-03", 12000, 10000), point("2024-05-04", 1)};
    // Only the first three points carry a goal. 10000 against 10000 is met, 9999 is not and 12000
    // is, which gives "2" with "of 3". The point without a goal does not count.
    tiles = statTiles(goals, 4, "StepCount");
    EXPECT_EQ(tiles[2], (StatTile{t("md.stat.goalDays"), "2", false, t("md.stat.goalOf", {"3"})}));

    // Heart rate has a wear rule and a band chart: every day flagged leaves dashes and 0 / 30.
    tiles = statTiles({}, 30, "HeartRate");
    // An empty series for a metric with a wear rule gives dashes instead of numbers. The average
    // tile uses the plain "avg" title rather than "dailyAvg".
    EXPECT_EQ(tiles[0], (StatTile{t("md.stat.avg"), "—", true, std::nullopt}));
    EXPECT_EQ(tiles[1].value, "—");
    EXPECT_FALSE(tiles[1].sub);
    EXPECT_EQ(tiles[2].value, "—");
    EXPECT_EQ(tiles[3], (StatTile{t("md.stat.validDays"), "0 / 30", false, std::nullopt}));
    // Day counts are grouped; a key without catalog entry averages like a band chart.
    std::vector<SeriesPoint> many(1200, point("2020-01-01", 1));
    // 1200 valid days of 1300 are shown grouped in thousands on both sides of the slash.
    EXPECT_EQ(statTiles(many, 1300, "HeartRate")[3].value, "1,200 / 1,300");
    EXPECT_EQ(statTiles(many, 1300, "NoSuchKey")[0].title, t("md.stat.avg"));
}

TEST_F(DetailTextsTest, NotesOfExcludedAndFlaggedDays)
{
    // A wear-rule metric gets both notes, each led by " · ". The absent count comes first and the
    // partial-wear count second.
    EXPECT_EQ(excludedNote(3, 2, "HeartRate"),
              " · " + t("md.absentNote", {"3"}) + " · " + t("md.partialWearNote", {"2"}));
    EXPECT_EQ(excludedNote(0, 0, "HeartRate"), "");
    // For a metric without a wear rule, only the first count appears, in the partial note. The 9
    // is not shown.
    EXPECT_EQ(excludedNote(4, 9, "StepCount"), " · " + t("md.partialNote", {"4"}));

    Bucket b;
    b.days = 2;
    // Two days, not thin and without a flag, give no note at all.
    EXPECT_FALSE(flagNote(b, Gran::day));
    b.thin = true;
    EXPECT_EQ(flagNote(b, Gran::week), t("md.tip.thinWeek", {"2"}));
    EXPECT_EQ(flagNote(b, Gran::month), t("md.tip.thinMonth", {"2"}));
    b.flag = DayFlag{DayFlag::Tier::absent, 0, std::nullopt, std::nullopt, std::nullopt};
    // The flag has a tier of absent and 0 hours, which gives the no-wear text. The bucket is still
    // thin here, so the flag takes precedence.
    EXPECT_EQ(flagNote(b, Gran::day), t("md.tip.noWear")); // the flag wins over thin
    b.flag->hours = 2;
    // The same absent tier with 2 hours switches to the text that carries the hour count.
    EXPECT_EQ(flagNote(b, Gran::day), t("md.tip.absent", {"2"}));
    b.flag = DayFlag{DayFlag::Tier::partial, 6, 9, std::nullopt, std::nullopt};
    // A partial tier passes its two numbers and a third argument of "0" to the partial tip.
    EXPECT_EQ(flagNote(b, Gran::day), t("md.tip.partial", {"6", "9", "0"}));
    b.flag = DayFlag{DayFlag::Tier::absent, 2, std::nullopt, std::nullopt, 10};
    // An absent tier whose last field is set uses the partialTip key, with the hours and that
    // field as arguments.
    EXPECT_EQ(flagNote(b, Gran::day), t("md.partialTip", {"2", "10"}));
}

TEST_F(DetailTextsTest, LegendByChartKindAndFlags)
{
    std::vector<Bucket> plain(3);
    // Buckets without goals or flags on a bar metric produce an empty legend.
    EXPECT_TRUE(legend(plain, Gran::day, "StepCount").empty());
    auto withGoal = plain;
    withGoal[1].goal = 10000;
    // A goal on any single bucket is enough to add the bar entry and the dashed goal entry.
    EXPECT_EQ(legend(withGoal, Gran::day, "StepCount"),
              (std::vector<LegendEntry>{{Swatch::bar, t("md.legend.daily")},
                                        {Swatch::dash, t("md.legend.goal")}}));
    EXPECT_EQ(legend(plain, Gran::day, "RestingHeartRate").size(), 2u);
    // The resting heart rate legend has two entries at day granularity and none at week
    // granularity.
    EXPECT_TRUE(legend(plain, Gran::week, "RestingHeartRate").empty());

    auto flagged = plain;
    flagged[0].flag = DayFlag{DayFlag::Tier::absent, 1, {}, {}, {}};
    flagged[2].thin = true;
    // Mean line and band come first. One flagged bucket and one thin bucket add the two dot
    // entries after them.
    EXPECT_EQ(legend(flagged, Gran::day, "HeartRate"),
              (std::vector<LegendEntry>{{Swatch::line, t("md.legend.mean")},
                                        {Swatch::band, t("md.legend.band")},
                                        {Swatch::absentDot, t("md.legend.absent")},
                                        {Swatch::partialDot, t("md.legend.partialWear")}}));
    // A bar chart without a wear rule: the hour rule's days, as bars.
    EXPECT_EQ(legend(flagged, Gran::day, "StepCount"),
              (std::vector<LegendEntry>{{Swatch::absentBar, t("md.legend.partial")},
                                        {Swatch::partialBar, t("md.legend.partialWear")}}));
    // An unknown key gets a two-entry legend, the same count as a band metric.
    EXPECT_EQ(legend(plain, Gran::day, "NoSuchKey").size(), 2u);
}

TEST_F(DetailTextsTest, NapsSegmentsAndFootnote)
{
    MetricSeries sleep;
    sleep.key = "SleepAnalysis";
    sleep.naps =
        std::vector{point("2024-04-01", 1), point("2024-05-02", 0.5), point("2024-05-03", 1),
                    point("2024-05-10", 0.5), point("2024-05-20", 1)};
    sleep.segments = std::vector{SleepSegment{"2024-04-01", 0, 1, "core", {}},
                                 SleepSegment{"2024-05-02", 0, 1, "deep", {}}};
    // From 2024-05-02 on, the naps are 0.5, 1, 0.5 and 1. That is 4 naps with a mean of 3 / 4 =
    // 0.75. The April nap is left out.
    EXPECT_EQ(napSummary(sleep, std::string("2024-05-02")),
              t("md.sleep.napSummary", {"4", "0.75"}));
    // Without a start day all five naps count: 4 / 5 = 0.8.
    EXPECT_EQ(napSummary(sleep, std::nullopt), t("md.sleep.napSummary", {"5", "0.8"}));
    // No nap on or after the start day gives no summary rather than a zero.
    EXPECT_FALSE(napSummary(sleep, std::string("2024-06-01")));
    // Only the segment of 2024-05-02 is on or after 2024-05-01. A key other than SleepAnalysis
    // gets no segments at all.
    EXPECT_EQ(sleepSegments(sleep, "SleepAnalysis", std::string("2024-05-01")).size(), 1u);
    EXPECT_EQ(sleepSegments(sleep, "SleepAnalysis", std::nullopt).size(), 2u);
    EXPECT_TRUE(sleepSegments(sleep, "StepCount", std::nullopt).empty());

    MetricSeries steps;
    steps.points = {point("2023-01-01", 1), point("2024-05-01", 2)};
    // The coverage text names the point count and the first and last day. The first count
    // argument, 2, reappears in the partial note.
    EXPECT_EQ(footnote(steps, 2, 0, "StepCount"),
              t("md.coverage", {"2", "2023-01-01", "2024-05-01"}) + " · " + t("md.statsNote") +
                  " · " + t("md.partialNote", {"2"}));
    steps.since = "2023-06-01";
    // With since set and both counts zero, no footnote is produced.
    EXPECT_FALSE(footnote(steps, 0, 0, "StepCount"));
}

namespace
{

// Builds a StepCount reply of `points` days with value 1, oldest first. The newest day lies
// daysBack days before now. For example, reply(5, 0, now, …) holds the five days ending on now's
// day. A set `since` marks the reply as cut at that day.
MetricSeries reply(int points, int daysBack, double now, std::optional<std::string> since)
{
    MetricSeries s;
    s.key = "StepCount";
    for (int i = points - 1; i >= 0; --i)
        s.points.push_back(
            point(AppleFormat::dayParser().format(now - (daysBack + i) * 86400.0), 1));
    s.since = std::move(since);
    return s;
}

} // namespace

TEST_F(DetailTextsTest, LoadingTheYearThenTheWholeHistory)
{
    // Noon of 2024-05-31. Whole days subtracted from it stay well inside their calendar day.
    const double now = *AppleFormat::dayParser().parse("2024-05-31") + 43200;
    {
        // A final reply: one request, shown on its own range.
        DetailLoad load("StepCount");
        auto first = load.start("p_mum", now);
        ASSERT_TRUE(first);
        // The first request covers only the one-year window.
        EXPECT_EQ(first->from, MetricDetail::windowStart(Span::y1, now));
        // A reply without since is final, so no follow-up request comes back. Its 25 days are
        // shown on the 30-day range.
        EXPECT_FALSE(load.reply(*first, reply(25, 0, now, std::nullopt), now));
        EXPECT_EQ(load.range(), Span::d30);
        EXPECT_TRUE(load.series());
        // Once a series is shown, start issues no new request.
        EXPECT_FALSE(load.start("p_mum", now)); // shown: no second load
    }
    {
        // A cut reply is shown at once; the user's range survives the whole history.
        DetailLoad load("StepCount");
        auto first = load.start("p_mum", now);
        // The cut reply yields a second request without a start day, that is, the whole history.
        // Its 50 days are shown at once.
        auto second = load.reply(*first, reply(50, 0, now, "2023-06-02"), now);
        ASSERT_TRUE(second);
        EXPECT_FALSE(second->from);
        EXPECT_EQ(load.range(), Span::d30);
        load.setRange(Span::y1);
        // The range the user picked before the whole history arrived is kept, and all 900 points
        // replace the year.
        EXPECT_FALSE(load.reply(*second, reply(900, 0, now, std::nullopt), now));
        EXPECT_EQ(load.range(), Span::y1);
        EXPECT_EQ(load.series()->points.size(), 900u);
    }
    {
        // A year too thin for any range waits for the whole history and takes its range from it.
        DetailLoad load("StepCount");
        auto first = load.start("p_mum", now);
        // Five days are too few to be shown, so no series appears until the second reply.
        auto second = load.reply(*first, reply(5, 0, now, "2023-06-02"), now);
        ASSERT_TRUE(second);
        EXPECT_FALSE(load.series());
        load.reply(*second, reply(30, 500, now, std::nullopt), now);
        // The history of 30 days starting 500 days back is spread out enough that the whole range
        // is picked.
        EXPECT_EQ(load.range(), Span::all);
        EXPECT_TRUE(load.series());
    }
    {
        // Replies of an earlier load, another member or another metric are dropped; a failure
        // of the second request replaces the chart with its text.
        DetailLoad load("StepCount");
        auto old = load.start("p_mum", now);
        // A second start, for another member, supersedes the first request. Replies and failures
        // carrying the old request are then ignored.
        auto current = load.start("p_dad", now);
        EXPECT_FALSE(load.reply(*old, reply(25, 0, now, std::nullopt), now));
        EXPECT_FALSE(load.series());
        auto other = *current;
        other.key = "HeartRate";
        // Same request, different metric key: dropped.
        load.reply(other, reply(25, 0, now, std::nullopt), now);
        EXPECT_FALSE(load.series());
        auto second = load.reply(*current, reply(25, 0, now, "2023-06-02"), now);
        ASSERT_TRUE(second);
        load.failure(*old, "stale");
        EXPECT_FALSE(load.error());
        // Only a failure of the live second request sets the error text.
        load.failure(*second, "no receiver");
        EXPECT_EQ(load.error(), "no receiver");
    }
}

TEST_F(DetailTextsTest, TooltipLines)
{
    using Style = TipLine::Style;
    Bucket day;
    day.label = "2024-05-07";
    day.v = 8421;
    day.lo = 61.5;
    day.hi = 1234;
    day.goal = 10000;
    day.isToday = true;
    day.days = 1;
    // A bar chart: no range line; at day granularity no day count.
    EXPECT_EQ(tooltip(day, Gran::day, "StepCount", "steps"),
              (std::vector<TipLine>{{Style::label, "2024-05-07", {}},
                                    {Style::value, "8,421", "steps"},
                                    {Style::detail, t("md.goal", {"10,000"}), {}},
                                    {Style::warning, t("md.today"), {}}}));
    // A band week: the range through fmt, the valid days, the thin note.
    Bucket week = day;
    week.goal.reset();
    week.isToday = false;
    week.thin = true;
    week.days = 2;
    // A band metric adds the lo–hi range line, then the count of valid days. The thin note from
    // the week flag comes last.
    EXPECT_EQ(tooltip(week, Gran::week, "HeartRate", "bpm"),
              (std::vector<TipLine>{{Style::label, "2024-05-07", {}},
                                    {Style::value, "8,421", "bpm"},
                                    {Style::detail, t("md.band", {"61.5", "1,234"}), {}},
                                    {Style::count, t("md.bucketValid", {"2"}), {}},
                                    {Style::warning, t("md.tip.thinWeek", {"2"}), {}}}));
    // Without a goal or a range line, the count line moves up to index 2. A bar metric counts
    // plain days rather than valid days.
    EXPECT_EQ(tooltip(week, Gran::month, "StepCount", "")[2],
              (TipLine{Style::count, t("md.bucketDays", {"2"}), {}}));
    // Workouts: minutes by category, only those above zero.
    Bucket workouts;
    // Running is 0 and dropped, which leaves label, value and two category lines. Cycling maps to
    // the "other" label.
    workouts.parts = {{"Walking", 30}, {"Running", 0}, {"Cycling", 12.5}};
    auto lines = tooltip(workouts, Gran::day, "workouts", "min");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].text, t("md.wo.walk") + " 30");
    EXPECT_EQ(lines[3].text, t("md.wo.other") + " 12.5");
}
