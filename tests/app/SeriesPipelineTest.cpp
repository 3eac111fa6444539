/*
 * Checks the series pipeline's free functions one by one, then together. dayFlags marks days with
 * too little wear or too few hours. bucket groups points into day, week or month buckets that
 * carry those flags. movingAverage and selected work on those buckets, and granularity and slice
 * work on the points. SeriesView::of runs the whole chain for one metric over a span. The helpers
 * build bare points, and tests that cross a daylight-saving change set a Berlin time zone for
 * their scope.
 */
#include "app/core/SeriesPipeline.h"

#include "ForcedLanguage.h"
#include "QtPrinters.h"
#include "TimeZone.h"
#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"

#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::SeriesPipeline;
using Chart = MetricInfo::Chart;
using Wear = MetricInfo::Wear;
using Tier = DayFlag::Tier;

namespace
{

// Passed to bucket as the locale's first weekday: 1 starts weeks on Monday, 7 on Sunday.
constexpr int monday = 1;
constexpr int sunday = 7;

// Sets only the day and the value, so every optional field stays empty.
SeriesPoint point(std::string day, double v)
{
    SeriesPoint p;
    p.day = std::move(day);
    p.v = v;
    return p;
}

// Wear first is always 8 and wear last is 8 plus the hours, so worn("2024-05-01", 3) becomes the
// DayFlag{absent, 3, 8, 11} that is expected below.
SeriesPoint worn(std::string day, std::int64_t w)
{
    SeriesPoint p = point(std::move(day), 1);
    p.w = w;
    p.wf = 8;
    p.wl = 8 + w;
    return p;
}

// Only the hour count is set; no wear fields, so only the hour rule can flag it.
SeriesPoint hours(std::string day, std::int64_t h)
{
    SeriesPoint p = point(std::move(day), 1);
    p.h = h;
    return p;
}

// Consecutive days from `first` ("yyyy-MM-dd"), one point each with the given values.
std::vector<SeriesPoint> run(const std::string &first, const std::vector<double> &values)
{
    std::vector<SeriesPoint> out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back(point(*Stamp::dayShifted(first, static_cast<int>(i)), values[i]));
    return out;
}

double midnight(const std::string &day)
{
    // The parsed time is in seconds, as the offsets below show (43200 is twelve hours).
    return *AppleFormat::dayParser().parse(day);
}

using SeriesPipelineTest = test::EnglishTexts;

} // namespace

TEST_F(SeriesPipelineTest, WearFlagsAndTheHourRule)
{
    // 2024-05-05 has no wear hours and 2024-05-06 has no point at all; 2024-05-07 is today.
    const std::vector<SeriesPoint> wear{worn("2024-05-01", 3),  worn("2024-05-02", 4),
                                        worn("2024-05-03", 9),  worn("2024-05-04", 10),
                                        point("2024-05-05", 1), worn("2024-05-07", 0)};
    // With a full rule, 3 hours is absent, 4 and 9 are partial and 10 is not flagged.
    auto full = dayFlags(wear, Chart::bar, Wear::full, "2024-05-07");
    EXPECT_EQ(full.size(), 3u); // today and a day without wear hours are never flagged
    EXPECT_EQ(full.at("2024-05-01"), (DayFlag{Tier::absent, 3, 8, 11, std::nullopt}));
    EXPECT_EQ(full.at("2024-05-02").tier, Tier::partial);
    EXPECT_EQ(full.at("2024-05-03").tier, Tier::partial);
    // Under the presence rule only the 3-hour day is flagged; the 4- and 9-hour days are not.
    auto presence = dayFlags(wear, Chart::bar, Wear::presence, "2024-05-07");
    EXPECT_EQ(presence.size(), 1u);
    EXPECT_TRUE(presence.contains("2024-05-01"));

    // Usual hours 10 (the upper median of 1, 2, 4, 10, 12, 12), so under 2.5 is absent; today's
    // hours count towards the usual one but today is never flagged.
    const std::vector<SeriesPoint> h{hours("2024-05-01", 2),  hours("2024-05-02", 4),
                                     hours("2024-05-03", 10), hours("2024-05-04", 12),
                                     hours("2024-05-05", 12), hours("2024-05-06", 1)};
    auto bar = dayFlags(h, Chart::bar, Wear::none, "2024-05-06");
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar.at("2024-05-01"), (DayFlag{Tier::absent, 2, std::nullopt, std::nullopt, 10}));
    // A smooth chart gets no hour flags even with the 2-hour day in range.
    EXPECT_TRUE(dayFlags(h, Chart::smooth, Wear::none, "2024-05-05").empty());
    const std::vector<SeriesPoint> few{hours("2024-05-01", 1), hours("2024-05-02", 7)};
    // Though 1 is under a quarter of the usual 7, this band chart with two points flags nothing.
    EXPECT_TRUE(dayFlags(few, Chart::band, Wear::none, "2024-05-09").empty()); // usual 7
    // With a wear rule the hour rule does not apply.
    EXPECT_TRUE(dayFlags(h, Chart::bar, Wear::full, "2024-05-05").empty());
    // A later point of the same day decides.
    auto twice = dayFlags({worn("2024-05-01", 2), worn("2024-05-01", 5)}, Chart::bar, Wear::full,
                          "2024-05-09");
    // The second point (5 hours) gives partial, where the first alone (2 hours) would give absent.
    EXPECT_EQ(twice.at("2024-05-01").tier, Tier::partial);
}

TEST_F(SeriesPipelineTest, DayBucketsKeepFlaggedDaysAndBreakTheirRuns)
{
    // Day buckets are compared with local midnights, so the zone is fixed for the whole test.
    test::TimeZone zone("Europe/Berlin");
    auto points = run("2024-05-01", {1, 2, 3, 4, 5});
    points[2].lo = 1;
    points[2].hi = 5;
    points[2].goal = 10;
    DayFlags flags{{"2024-05-03", DayFlag{Tier::absent, 1, 7, 8, std::nullopt}}};
    // Arguments after the granularity: sum instead of average, the flags, the thin check, today
    // and the first weekday.
    const auto buckets = bucket(points, Gran::day, false, flags, true, "2024-05-05", monday);
    ASSERT_EQ(buckets.size(), 5u);
    EXPECT_EQ(buckets[0].label, "2024-05-01");
    EXPECT_EQ(buckets[0].date, midnight("2024-05-01"));
    // A day bucket's mid is its midnight plus twelve hours.
    EXPECT_EQ(buckets[0].mid, midnight("2024-05-01") + 43200);
    // Flagged days keep their bucket and carry the flag along with the point's lo, hi and goal.
    EXPECT_EQ(buckets[2].flag, flags.at("2024-05-03"));
    EXPECT_EQ(buckets[2].lo, 1);
    EXPECT_EQ(buckets[2].goal, 10);
    EXPECT_FALSE(buckets[1].lo);
    std::vector<int> segs;
    for (const Bucket &b : buckets)
        segs.push_back(b.seg);
    // The flagged day gets segment -1, and the runs before and after it get separate segment
    // numbers, so a line is not drawn across it.
    EXPECT_EQ(segs, (std::vector<int>{0, 0, -1, 1, 1}));
    EXPECT_TRUE(buckets[4].isToday);
    EXPECT_FALSE(buckets[3].isToday);

    // A day that is no day is left out; nothing in, nothing out.
    EXPECT_EQ(bucket({point("2024-5-1", 1)}, Gran::day, false, {}, false, "x", monday).size(), 0u);
    EXPECT_TRUE(bucket({}, Gran::week, false, {}, false, "x", monday).empty());
}

TEST_F(SeriesPipelineTest, WeeksAndMonthsSumOrAverageAndMarkThinOnes)
{
    // 2024-05-06 is a Monday.
    auto points = run("2024-05-06", {10, 20, 30, 40});
    points[0].parts = std::map<std::string, double>{{"Walking", 30}, {"Running", 5}};
    points[1].parts = std::map<std::string, double>{{"Walking", 15}};
    const DayFlags flags{{"2024-05-08", DayFlag{Tier::partial, 5, 8, 13, std::nullopt}},
                         {"2024-05-09", DayFlag{Tier::partial, 5, 8, 13, std::nullopt}}};

    // Points run Monday 6 to Thursday 9 with values 10, 20, 30, 40; the 8th and 9th are flagged.
    auto mean = bucket(points, Gran::week, false, flags, true, "2024-06-01", monday);
    ASSERT_EQ(mean.size(), 1u);
    // Flagged days are left out of the mean: (10 + 20) / 2 = 15 over 2 days, which makes the week
    // thin.
    EXPECT_EQ(mean[0].v, 15);
    EXPECT_EQ(mean[0].days, 2);
    EXPECT_TRUE(mean[0].thin);
    EXPECT_FALSE(mean[0].flag);
    EXPECT_EQ(mean[0].seg, 0);
    EXPECT_FALSE(mean[0].isToday);
    // Parts of the kept days are summed per name: Walking 30 + 15 = 45.
    EXPECT_EQ(mean[0].parts, (std::map<std::string, double>{{"Walking", 45}, {"Running", 5}}));
    EXPECT_EQ(mean[0].label, AppTexts::text("md.weekOf", {"2024-05-06"}));
    // A week's mid is 3.5 days (302400 s) after its start.
    EXPECT_EQ(mean[0].mid, mean[0].date + 302400);

    auto summed = bucket(points, Gran::week, true, {}, true, "2024-06-01", monday);
    // Without flags all four days count: 10 + 20 + 30 + 40 = 100.
    EXPECT_EQ(summed[0].v, 100);
    EXPECT_FALSE(summed[0].thin); // nothing was left out
    // The thin check is off for metrics without a wear rule.
    EXPECT_FALSE(bucket(points, Gran::week, false, flags, false, "x", monday)[0].thin);

    // Weeks start on the locale's first weekday: from Sunday, Monday the 6th opens no week.
    auto sundays = bucket(run("2024-05-04", {1, 1, 1}), Gran::week, false, {}, false, "x", sunday);
    ASSERT_EQ(sundays.size(), 2u);
    // Saturday the 4th falls in the week from 28 April, and Sunday the 5th opens the second week,
    // which also holds Monday the 6th.
    EXPECT_EQ(sundays[1].date, midnight("2024-05-05"));

    // A month: 9 kept days and a flagged one is thin, 10 kept days are not.
    auto march = run("2024-03-01", std::vector<double>(11, 2));
    const DayFlags one{{"2024-03-11", DayFlag{}}};
    auto thin = bucket(std::vector(march.begin(), march.begin() + 10), Gran::month, false,
                       {{"2024-03-10", DayFlag{}}}, true, "x", monday);
    ASSERT_EQ(thin.size(), 1u);
    EXPECT_TRUE(thin[0].thin);
    EXPECT_EQ(thin[0].label, "2024-03");
    // A month's mid is fifteen days (1296000 s) after the 1st.
    EXPECT_EQ(thin[0].mid, midnight("2024-03-01") + 1296000);
    // Eleven days with one flagged leave ten kept days, which is enough to avoid thin.
    EXPECT_FALSE(bucket(march, Gran::month, false, one, true, "x", monday)[0].thin);
    // A week whose every day is flagged has no bucket.
    EXPECT_TRUE(bucket(run("2024-03-11", {1}), Gran::week, false, one, true, "x", monday).empty());
}

TEST_F(SeriesPipelineTest, MovingAverageCountsCalendarDays)
{
    auto points = run("2024-05-01", {1, 2, 3});
    points.push_back(point("2024-05-09", 9));
    const auto days = bucket(points, Gran::day, false, {}, false, "x", monday);
    auto ma = movingAverage(days, 7);
    // Results are keyed by bucket date; the first day averages only itself.
    EXPECT_EQ(ma.at(midnight("2024-05-01")), 1);
    EXPECT_EQ(ma.at(midnight("2024-05-03")), 2);
    // The 7-day window ending on the 9th reaches back to the 3rd, so (3 + 9) / 2 = 6.
    EXPECT_EQ(ma.at(midnight("2024-05-09")), 6); // days 3 and 9
    EXPECT_TRUE(movingAverage({}, 7).empty());
    // A window below one day is refused instead of dividing by zero.
    EXPECT_TRUE(movingAverage(days, 0).empty());
    EXPECT_TRUE(movingAverage(days, -3).empty());

    // The week that lost an hour to daylight saving still holds seven days, not eight.
    test::TimeZone zone("Europe/Berlin");
    const auto spring = bucket(run("2024-03-25", {100, 1, 1, 1, 1, 1, 1, 1}), Gran::day, false, {},
                               false, "x", monday);
    // The window ending 1 April starts on 26 March, so the 100 on the 25th stays out even across
    // the spring change.
    EXPECT_EQ(movingAverage(spring, 7).at(midnight("2024-04-01")), 1);
}

TEST_F(SeriesPipelineTest, SliceGranularityAndSelection)
{
    const auto points = run("2024-05-01", {1, 2, 3});
    // Keeps points from the given day on; nullopt keeps all.
    EXPECT_EQ(slice(points, std::string("2024-05-02")).size(), 2u);
    EXPECT_EQ(slice(points, std::nullopt).size(), 3u);

    // Two points `days` calendar days apart, so only the span and the chart kind vary.
    const auto span = [](int days) {
        return std::vector{point("2020-01-01", 1),
                           point(*Stamp::dayShifted("2020-01-01", days), 1)};
    };
    const struct
    {
        std::optional<Chart> kind;
        int days;
        Gran expected;
    } cases[] = {
        {std::nullopt, 100, Gran::day},   {std::nullopt, 101, Gran::week},
        {Chart::bar, 740, Gran::week},    {Chart::bar, 741, Gran::month},
        {Chart::smooth, 400, Gran::day},  {Chart::smooth, 401, Gran::week},
        {Chart::weekly, 3, Gran::week},   {Chart::weekly, 741, Gran::month},
        {Chart::sparse, 3000, Gran::day}, {Chart::step, 3000, Gran::day},
        {Chart::sleep, 300, Gran::day}, // two points: at most 60
    };
    for (const auto &c : cases)
        EXPECT_EQ(granularity(span(c.days), c.kind), c.expected) << c.days;
    std::vector<SeriesPoint> nights = run("2024-01-01", std::vector<double>(60, 7));
    nights.push_back(point("2024-06-01", 7));
    // 61 points from January to 1 June give weeks for a sleep chart.
    EXPECT_EQ(granularity(nights, Chart::sleep), Gran::week);
    nights.pop_back();
    nights.push_back(point("2024-02-29", 7));
    // 60 points, with 29 February twice, give days.
    EXPECT_EQ(granularity(std::vector(nights.begin() + 1, nights.end()), Chart::sleep), Gran::day);
    EXPECT_EQ(granularity({point("day", 1)}, Chart::bar), Gran::day);
    EXPECT_EQ(granularity({}, Chart::bar), Gran::day);

    // Daylight saving: 100 calendar days are 100 days, not 100.04.
    test::TimeZone zone("Europe/Berlin");
    // 100 calendar days across spring-forward stay at the 100-day edge that the no-chart cases
    // show.
    EXPECT_EQ(granularity({point("2024-03-01", 1), point("2024-06-09", 1)}, Chart::bar), Gran::day);

    std::vector<Bucket> buckets(3);
    buckets[0].mid = 10;
    buckets[1].mid = 20;
    buckets[2].mid = 30;
    // 15 is 5 from both 10 and 20; the tie goes to the earlier bucket.
    EXPECT_EQ(selected(buckets, 15), 0u); // as near as the next: the earlier
    EXPECT_EQ(selected(buckets, 16), 1u);
    EXPECT_EQ(selected(buckets, 99), 2u);
    EXPECT_FALSE(selected(buckets, std::nullopt));
    // Without a position or without buckets there is no selection.
    EXPECT_FALSE(selected({}, 3));
}

TEST_F(SeriesPipelineTest, TheLoadedViewCountsFlagsOfTheRangeAndLeavesTodayOut)
{
    // Noon of 31 May, so 31 May is today.
    const double now = midnight("2024-05-31") + 12 * 3600;
    // Heart rate: a band chart with a full wear rule.
    MetricSeries series;
    series.key = "HeartRate";
    series.points = {worn("2024-04-01", 2), worn("2024-05-10", 2), worn("2024-05-11", 6),
                     worn("2024-05-12", 16), worn("2024-05-31", 1)};
    const MetricInfo::Entry *info = MetricInfo::entry("HeartRate");
    ASSERT_TRUE(info);
    ASSERT_EQ(info->wear, Wear::full);
    // The 30-day span drops 1 April from pts, but flags are computed before the span is applied.
    const auto view = SeriesView::of(series, "HeartRate", MetricDetail::Span::d30, now, monday);
    EXPECT_EQ(view.kind, info->chart);
    EXPECT_EQ(view.pts.size(), 4u);
    EXPECT_TRUE(view.flags.contains("2024-04-01")); // flags come from the whole series
    // In range, 10 May (2 h) is absent and 11 May (6 h) is partial; the absent 1 April is outside
    // the range and not counted.
    EXPECT_EQ(view.absent, 1);
    EXPECT_EQ(view.partial, 1);
    // Only 12 May is neither flagged nor today.
    EXPECT_EQ(view.valid.size(), 1u);
    EXPECT_EQ(view.notToday.size(), 3u);
    // Flagged days still have buckets, so all four days in range appear.
    EXPECT_EQ(view.buckets.size(), 4u);
    EXPECT_FALSE(view.waiting);
    series.since = "2023-06-01";
    // Per the assertion, a since date together with the all span sets waiting.
    EXPECT_TRUE(SeriesView::of(series, "HeartRate", MetricDetail::Span::all, now, monday).waiting);

    // A key without a catalog entry is a band chart without a wear rule.
    const auto unknown = SeriesView::of(series, "NoSuchKey", MetricDetail::Span::all, now, monday);
    EXPECT_EQ(unknown.kind, Chart::band);
    EXPECT_EQ(unknown.wear, Wear::none);
    // With no wear rule nothing is flagged, so every point except today's counts as valid.
    EXPECT_EQ(unknown.valid.size(), 4u);
}

TEST_F(SeriesPipelineTest, GranularityCaptions)
{
    // The day caption is the same whether values are summed or averaged; weeks and months have a
    // separate summed caption.
    EXPECT_EQ(granCaption(Gran::day, true), AppTexts::text("md.gran.day"));
    EXPECT_EQ(granCaption(Gran::week, false), AppTexts::text("md.gran.week"));
    EXPECT_EQ(granCaption(Gran::week, true), AppTexts::text("md.gran.weekSum"));
    EXPECT_EQ(granCaption(Gran::month, true), AppTexts::text("md.gran.monthSum"));
}
