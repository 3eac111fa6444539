/*
 * Checks how a week of sparkline points becomes drawable shapes. days lists the seven calendar
 * days ending today, slots places at most one point in each of those days, and shape turns the
 * slots into bars, a band, a line or dots in a W × H frame, or into nothing when a chart kind
 * cannot draw them. shapeOf fixes today at 2024-05-07 and fails the test when no shape is
 * produced.
 */
#include "app/core/SparklineGeometry.h"

#include "TimeZone.h"

#include <gtest/gtest.h>

using namespace cindervale;
using Chart = MetricInfo::Chart;
using Fill = SparklineShape::Bar::Fill;

namespace
{

// The frame size all expected coordinates are computed from.
constexpr double W = 100;
constexpr double H = 48;

SparkPoint at(const char *day, double v, std::optional<double> lo = {},
              std::optional<double> hi = {})
{
    return {day, v, lo, hi};
}

SparklineShape shapeOf(const std::vector<SparkPoint> &spark, Chart chart)
{
    auto shape =
        SparklineGeometry::shape(SparklineGeometry::slots(spark, "2024-05-07"), chart, W, H);
    // A missing shape fails the test, and the empty shape lets the remaining checks run without
    // crashing.
    EXPECT_TRUE(shape);
    return shape.value_or(SparklineShape{});
}

} // namespace

TEST(SparklineGeometry, SevenSlotsEndingToday)
{
    EXPECT_EQ(SparklineGeometry::days("2024-05-07"),
              (std::vector<std::string>{"2024-05-01", "2024-05-02", "2024-05-03", "2024-05-04",
                                        "2024-05-05", "2024-05-06", "2024-05-07"}));
    // A today that is not zero-padded gives no days, and an unparsable today gives no slots.
    EXPECT_TRUE(SparklineGeometry::days("2024-5-7").empty());
    EXPECT_TRUE(SparklineGeometry::slots({at("2024-05-07", 1)}, "today").empty());

    // Calendar days: the 23-hour day of spring-forward is neither skipped nor repeated.
    test::TimeZone zone("Europe/Berlin");
    EXPECT_EQ(SparklineGeometry::days("2024-04-02"),
              (std::vector<std::string>{"2024-03-27", "2024-03-28", "2024-03-29", "2024-03-30",
                                        "2024-03-31", "2024-04-01", "2024-04-02"}));
    // On the autumn change the 25-hour day appears once, at index 5.
    EXPECT_EQ(SparklineGeometry::days("2024-10-28")[5], "2024-10-27");
}

TEST(SparklineGeometry, SlotsKeepTheFirstPointOfADayAndOnlyTheWeek)
{
    // 30 April is before the week and 8 May is after today, so both are dropped.
    const auto slots =
        SparklineGeometry::slots({at("2024-04-30", 9), at("2024-05-02", 2), at("2024-05-02", 3),
                                  at("2024-05-08", 4), at("2024-05-07", 5)},
                                 "2024-05-07");
    ASSERT_EQ(slots.size(), 7u);
    EXPECT_FALSE(slots[0]);
    // Of the two points on 2 May, the first (2) is kept.
    EXPECT_EQ(slots[1]->v, 2);
    EXPECT_EQ(slots[6]->v, 5);
    EXPECT_EQ(std::count_if(slots.begin(), slots.end(), [](auto &s) { return s.has_value(); }), 2);
}

TEST(SparklineGeometry, WhatIsDrawnForOnePoint)
{
    const auto one = SparklineGeometry::slots({at("2024-05-05", 3)}, "2024-05-07");
    const auto none = SparklineGeometry::slots({at("2024-04-01", 3)}, "2024-05-07");
    // A single point is enough for these kinds.
    for (Chart chart : {Chart::bar, Chart::stacked, Chart::sleep, Chart::band})
        EXPECT_TRUE(SparklineGeometry::drawn(one, chart));
    // These kinds draw nothing from one point.
    for (Chart chart :
         {Chart::smooth, Chart::weekly, Chart::dots, Chart::sparse, Chart::step, Chart::list})
        EXPECT_FALSE(SparklineGeometry::shape(one, chart, W, H));
    // A point outside the week leaves every slot empty, so there is no shape.
    EXPECT_FALSE(SparklineGeometry::shape(none, Chart::bar, W, H));
}

TEST(SparklineGeometry, BarsStubsAndToday)
{
    // Each of the seven slots is one seventh of the width.
    const double step = W / 7;
    // Days 1, 3 and today missing; all values equal reach the top line.
    auto bars = shapeOf(
        {at("2024-05-01", 4), at("2024-05-03", 4), at("2024-05-05", 4), at("2024-05-06", 4)},
        Chart::bar);
    ASSERT_EQ(bars.kind, SparklineShape::Kind::bars);
    ASSERT_EQ(bars.bars.size(), 7u);
    EXPECT_EQ(bars.bars[1].fill, Fill::stub);
    // A stub sits 0.18 of a slot in, is 0.64 of a slot wide and 2 high, and rests on the baseline
    // at H - 3.
    EXPECT_EQ(bars.bars[1].rect, QRectF(step + 0.18 * step, H - 3, 0.64 * step, 2));
    EXPECT_EQ(bars.bars[1].radius, 1);
    EXPECT_EQ(bars.bars[0].fill, Fill::grey);
    // Equal values all reach the top line at y = 5.
    EXPECT_DOUBLE_EQ(bars.bars[0].rect.top(), 5);
    EXPECT_DOUBLE_EQ(bars.bars[0].rect.bottom(), H - 3);
    EXPECT_EQ(bars.bars[0].radius, 2.5);
    EXPECT_EQ(bars.bars[6].fill, Fill::stub); // no value today

    // Today's bar by kind; zeros are two points high.
    for (auto [chart, fill] :
         {std::pair{Chart::bar, Fill::outlined}, std::pair{Chart::stacked, Fill::outlined},
          std::pair{Chart::sleep, Fill::solid}}) {
        auto shape = shapeOf({at("2024-05-06", 0), at("2024-05-07", 0)}, chart);
        EXPECT_EQ(shape.bars[6].fill, fill);
        // A zero value still gets the 2-point minimum height.
        EXPECT_DOUBLE_EQ(shape.bars[6].rect.height(), 2);
        EXPECT_DOUBLE_EQ(shape.bars[5].rect.height(), 2);
    }
    // A small value still shows two points; the largest reaches the top line.
    auto scaled = shapeOf({at("2024-05-06", 0.01), at("2024-05-07", 100)}, Chart::bar);
    // 0.01 gets the minimum height, so its top is H - 3 - 2 = H - 5.
    EXPECT_DOUBLE_EQ(scaled.bars[5].rect.top(), H - 5);
    EXPECT_DOUBLE_EQ(scaled.bars[6].rect.top(), 5);
}

TEST(SparklineGeometry, BandsWidenTheScaleWithTheirRange)
{
    const double step = W / 7;
    auto band = shapeOf({at("2024-05-05", 60, 50, 80), at("2024-05-06", 70)}, Chart::band);
    ASSERT_EQ(band.kind, SparklineShape::Kind::band);
    ASSERT_EQ(band.ranges.size(), 1u); // the point without low and high has only its dot
    // Lo 50 and Hi 80 span the frame from H - 6 up to 6.
    EXPECT_EQ(band.ranges[0], QLineF(4.5 * step, 6, 4.5 * step, H - 6));
    ASSERT_EQ(band.dots.size(), 2u);
    // Value 60 on the 50 to 80 scale: 48 - 6 - (10 / 30) × 36 = 30.
    EXPECT_DOUBLE_EQ(band.dots[0].center.y(), H - 6 - 10.0 / 30 * (H - 12));
    EXPECT_EQ(band.dots[0].radius, 3);
    EXPECT_FALSE(band.dots[0].newest);
    EXPECT_TRUE(band.dots[1].newest);

    auto flat = shapeOf({at("2024-05-07", 70)}, Chart::band);
    // With one value the scale has no spread, and the dot sits at the bottom, H - 6.
    EXPECT_DOUBLE_EQ(flat.dots[0].center.y(), H - 6);
}

TEST(SparklineGeometry, LinesBridgeGapsThroughHollowDots)
{
    const double step = W / 7;
    auto line =
        shapeOf({at("2024-05-02", 5), at("2024-05-04", 5), at("2024-05-06", 5)}, Chart::smooth);
    ASSERT_EQ(line.kind, SparklineShape::Kind::line);
    // Empty slots are skipped and the path joins the slot centres; equal values lie on the bottom
    // line H - 6.
    EXPECT_EQ(line.path, (std::vector<QPointF>{
                             {1.5 * step, H - 6}, {3.5 * step, H - 6}, {5.5 * step, H - 6}}));
    ASSERT_EQ(line.dots.size(), 3u);
    EXPECT_EQ(line.dots[0].radius, 2.8);
    // The newest dot is drawn larger, 3.4 against 2.8.
    EXPECT_EQ(line.dots[2].radius, 3.4);
    EXPECT_TRUE(line.dots[2].newest);

    auto dots = shapeOf({at("2024-05-02", 5), at("2024-05-04", 9)}, Chart::dots);
    EXPECT_TRUE(dots.path.empty());
    EXPECT_EQ(dots.dots.size(), 2u);
    // Dots get no path, and the larger of two values reaches the top at y = 6.
    EXPECT_DOUBLE_EQ(dots.dots[1].center.y(), 6);
}
