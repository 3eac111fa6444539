#include "app/core/PlainChartSpec.h"

#include "QtPrinters.h"
#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"

#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::PlainChartSpec;
using SeriesPipeline::Bucket;
using SeriesPipeline::DayFlag;
using SeriesPipeline::Gran;

namespace
{

// Day buckets from 2024-01-01 with values 1, 2, 3 …, numbered into runs as the pipeline does.
std::vector<Bucket> days(std::size_t n)
{
    std::vector<Bucket> out;
    for (std::size_t i = 0; i < n; ++i) {
        Bucket b;
        b.date = *AppleFormat::dayParser().parse(*Stamp::dayShifted("2024-01-01", int(i)));
        b.v = double(i + 1);
        b.days = 1;
        out.push_back(b);
    }
    return out;
}

void flag(std::vector<Bucket> &buckets, std::size_t i, DayFlag::Tier tier)
{
    buckets[i].flag = DayFlag{tier, 2, {}, {}, {}};
    int run = 0;
    for (Bucket &b : buckets)
        b.seg = b.flag ? (++run, -1) : run;
}

std::size_t hollowCount(const Chart &c)
{
    std::size_t n = 0;
    for (const Point &p : c.points)
        n += p.hollow ? 1 : 0;
    return n;
}

} // namespace

TEST(PlainChartSpec, BarsWithGoalsTodayFlagsAndSelection)
{
    auto buckets = days(5);
    buckets[1].goal = 10000;
    buckets[3].goal = 12000;
    buckets[4].isToday = true;
    flag(buckets, 2, DayFlag::Tier::absent);
    auto chart = build(buckets, Gran::day, std::nullopt, "StepCount");
    EXPECT_TRUE(chart.includeZero);
    ASSERT_EQ(chart.bars.size(), 5u);
    EXPECT_EQ(chart.bars[0].paint, (Paint{Tone::accent, 0.85}));
    EXPECT_EQ(chart.bars[2].paint, (Paint{Tone::gray, 0.35}));
    EXPECT_EQ(chart.bars[4].paint, (Paint{Tone::accent, 0.3}));
    EXPECT_EQ(chart.bars[0].x1 - chart.bars[0].x0, 86400);
    // The dashed goal line bridges the days without a goal.
    ASSERT_EQ(chart.lines.size(), 1u);
    EXPECT_TRUE(chart.lines[0].dashed);
    EXPECT_EQ(chart.lines[0].paint.tone, Tone::secondary);
    EXPECT_EQ(chart.lines[0].points.size(), 2u);

    // A selection dims every other bar; absent days stay gray.
    chart = build(buckets, Gran::day, 0, "StepCount");
    EXPECT_EQ(chart.bars[0].paint, (Paint{Tone::accent, 0.85}));
    EXPECT_EQ(chart.bars[1].paint, (Paint{Tone::accent, 0.45}));
    EXPECT_EQ(chart.bars[2].paint, (Paint{Tone::gray, 0.35}));
    EXPECT_EQ(chart.bars[4].paint, (Paint{Tone::accent, 0.2}));

    // A month bar spans its calendar month.
    std::vector<Bucket> feb(1);
    feb[0].date = *AppleFormat::dayParser().parse("2024-02-01");
    EXPECT_EQ(span(feb[0], Gran::month).second, *AppleFormat::dayParser().parse("2024-03-01"));
}

TEST(PlainChartSpec, BandsBreakAtAFlaggedDay)
{
    auto buckets = days(5);
    for (Bucket &b : buckets) {
        b.lo = b.v - 1;
        b.hi = b.v + 1;
    }
    buckets[4].hi.reset(); // its line, no band
    flag(buckets, 2, DayFlag::Tier::partial);
    const auto chart = build(buckets, Gran::day, std::nullopt, "HeartRate");
    EXPECT_FALSE(chart.includeZero);
    ASSERT_EQ(chart.lines.size(), 2u);
    EXPECT_EQ(chart.lines[0].points.size(), 2u);
    EXPECT_EQ(chart.lines[1].points.size(), 2u);
    EXPECT_EQ(chart.lines[0].curve, Curve::monotone);
    ASSERT_EQ(chart.areas.size(), 2u);
    EXPECT_EQ(chart.areas[1].edges.size(), 1u);
    ASSERT_EQ(chart.points.size(), 1u);
    EXPECT_TRUE(chart.points[0].hollow);
    EXPECT_EQ(chart.points[0].paint.tone, Tone::accent); // partial
    // A key without catalog entry draws bands too.
    EXPECT_EQ(build(buckets, Gran::day, std::nullopt, "NoSuchKey").lines.size(), 2u);
}

TEST(PlainChartSpec, SmoothDotsWeeklySparseAndStep)
{
    auto buckets = days(10);
    flag(buckets, 5, DayFlag::Tier::absent);
    auto smooth = build(buckets, Gran::day, std::nullopt, "RestingHeartRate");
    ASSERT_EQ(smooth.lines.size(), 1u); // the 7-day average over the unflagged days
    EXPECT_EQ(smooth.lines[0].points.size(), 9u);
    EXPECT_EQ(smooth.lines[0].points.back().second, (4 + 5 + 7 + 8 + 9 + 10) / 6.0);
    EXPECT_EQ(hollowCount(smooth), 1u);
    EXPECT_EQ(smooth.points[0], (Point{smooth.points[0].x, 1, 14, {Tone::accent, 0.35}, false}));
    auto weeks = buckets;
    for (Bucket &b : weeks)
        b.flag.reset();
    weeks[3].thin = true;
    auto smoothWeeks = build(weeks, Gran::week, std::nullopt, "RestingHeartRate");
    ASSERT_EQ(smoothWeeks.lines.size(), 1u);
    EXPECT_EQ(smoothWeeks.lines[0].points.size(), 10u);
    EXPECT_EQ(hollowCount(smoothWeeks), 1u);

    // Dense from 151 buckets: smaller points; flags and thin buckets are drawn like any other.
    auto many = days(151);
    flag(many, 7, DayFlag::Tier::absent);
    const auto pointSize = [](const Chart &c) { return c.points.front().size; };
    auto fewer = std::vector(many.begin(), many.begin() + 150);
    const struct
    {
        const char *key;
        double sparse, dense;
    } sizes[] = {{"WalkingSpeed", 24, 10}, {"OxygenSaturation", 30, 14}, {"VO2Max", 36, 14}};
    for (const auto &s : sizes) {
        const auto small = build(many, Gran::day, std::nullopt, s.key);
        EXPECT_TRUE(small.dense);
        EXPECT_EQ(pointSize(small), s.dense) << s.key;
        EXPECT_EQ(pointSize(build(fewer, Gran::day, std::nullopt, s.key)), s.sparse) << s.key;
        EXPECT_EQ(hollowCount(small), 0u) << s.key;
    }

    // A dot bucket draws its range rule only when high is above low.
    auto dots = days(2);
    dots[0].lo = 1;
    dots[0].hi = 3;
    dots[1].lo = 2;
    dots[1].hi = 2;
    EXPECT_EQ(build(dots, Gran::day, std::nullopt, "OxygenSaturation").rules.size(), 1u);
}

TEST(PlainChartSpec, MonotoneCurvesNeverOvershoot)
{
    const std::vector<std::pair<double, double>> zigzag{{0, 0}, {1, 10}, {2, 0}, {3, 10}, {4, 10}};
    const auto curve = monotone(zigzag, 8);
    EXPECT_EQ(curve.size(), 33u);
    EXPECT_EQ(curve.front(), zigzag.front());
    EXPECT_EQ(curve.back(), zigzag.back());
    for (const auto &[x, y] : curve) {
        EXPECT_GE(y, -1e-9) << x;
        EXPECT_LE(y, 10 + 1e-9) << x;
    }
    // A flat stretch stays flat; two points stay a straight line.
    for (std::size_t i = 24; i < curve.size(); ++i)
        EXPECT_NEAR(curve[i].second, 10, 1e-9);
    EXPECT_EQ(monotone({{0, 1}, {1, 2}}).size(), 2u);
}

TEST(PlainChartSpec, WorkoutMinutesStackByCategory)
{
    auto buckets = days(3);
    buckets[0].parts = {{"Walking", 30}, {"Hiking", 20}, {"Other", 5}};
    buckets[1].parts = {{"Running", 0}, {"Elliptical", -4}};
    buckets[2].parts = {{"Running", 12}};
    buckets[2].flag = DayFlag{DayFlag::Tier::absent, 0, {}, {}, {}}; // drawn like any other
    auto chart = build(buckets, Gran::day, std::nullopt, "workouts");
    EXPECT_TRUE(chart.stacked);
    ASSERT_EQ(chart.bars.size(), 3u);
    EXPECT_EQ(chart.bars[0].category, WorkoutCat::walk);
    EXPECT_EQ(chart.bars[0].base, 0);
    EXPECT_EQ(chart.bars[0].v, 30);
    EXPECT_EQ(chart.bars[1].category, WorkoutCat::other);
    EXPECT_EQ(chart.bars[1].base, 30);
    EXPECT_EQ(chart.bars[1].v, 55);
    EXPECT_EQ(chart.bars[2].category, WorkoutCat::run);
    EXPECT_EQ(chart.bars[2].paint.opacity, 1);
    // A selected bucket keeps its bars; the others fade to 0.4.
    chart = build(buckets, Gran::day, 2, "workouts");
    EXPECT_EQ(chart.bars[0].paint.opacity, 0.4);
    EXPECT_EQ(chart.bars[2].paint.opacity, 1);
}

TEST(PlainChartSpec, TheDomainLeavesRoomForMarksAtThePlotsEdges)
{
    constexpr double width = 600;
    constexpr double height = 200;
    // Where a value stands on a plot of `points` points over [lo, hi].
    const auto at = [](double v, double lo, double hi, double points) {
        return (v - lo) / (hi - lo) * points;
    };
    // Every point lies its radius, every line half its width inside the plot.
    const auto expectWhole = [&](const Chart &chart, const Domain &d) {
        const auto inside = [&](double v, double lo, double hi, double points, double reach) {
            const double p = at(v, lo, hi, points);
            return p >= reach && points - p >= reach;
        };
        for (const Point &p : chart.points) {
            const double r = pointDiameter(p) / 2;
            EXPECT_TRUE(inside(p.x, d.x0, d.x1, width, r)) << p.x;
            EXPECT_TRUE(inside(p.y, d.y0, d.y1, height, r)) << p.y;
        }
        for (const Line &l : chart.lines)
            for (const auto &[x, y] : l.points)
                EXPECT_TRUE(inside(y, d.y0, d.y1, height, l.width / 2)) << y;
    };

    // A year of blood oxygen at 100 % and 95 %: the value axis ends at 100, and the first and
    // last points stand half a day (under a point) from the span's ends.
    auto buckets = days(365);
    for (std::size_t i = 0; i < buckets.size(); ++i)
        buckets[i].v = i % 2 ? 100 : 95;
    const Chart dots = build(buckets, Gran::day, std::nullopt, "OxygenSaturation");
    ASSERT_EQ(valueAxis(dots).hi, 100);
    const Domain d = domain(dots, valueAxis(dots), width, height);
    expectWhole(dots, d);
    // No more room than the marks need.
    EXPECT_LT(height - at(100, d.y0, d.y1, height), pointDiameter(dots.points.front()) / 2 + 2);

    // The resting heart rate's points and average line, from 60 up to a last week at 70: both
    // ends of the value axis.
    auto rest = days(30);
    for (std::size_t i = 0; i < rest.size(); ++i)
        rest[i].v = i < 23 ? 60 : 70;
    const Chart smooth = build(rest, Gran::day, std::nullopt, "RestingHeartRate");
    ASSERT_FALSE(smooth.lines.empty());
    ASSERT_EQ(valueAxis(smooth).lo, 60);
    ASSERT_EQ(valueAxis(smooth).hi, 70);
    expectWhole(smooth, domain(smooth, valueAxis(smooth), width, height));

    // Bars stand on zero at the plot's floor and reach to the span's ends: nothing widens.
    const Chart bars = build(days(7), Gran::day, std::nullopt, "StepCount");
    const Domain b = domain(bars, valueAxis(bars), width, height);
    EXPECT_EQ(b, (Domain{bars.x0, bars.x1, valueAxis(bars).lo, valueAxis(bars).hi}));
}
