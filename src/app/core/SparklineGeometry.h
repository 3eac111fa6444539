#pragma once

#include "control/SeriesResults.h"
#include "wire/MetricInfo.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// What a card's seven-day sparkline draws, in the coordinates of its W × H frame (y grows
// downwards). Summing kinds draw bars, bands a range stroke and a dot per day, all other kinds a
// grey line through hollow dots.
struct SparklineShape
{
    enum class Kind
    {
        bars,
        band,
        line,
    };

    struct Bar
    {
        enum class Fill
        {
            stub,     // a day without value: a grey sliver on the bottom line
            grey,     // an earlier day
            solid,    // today, of a sleep card: the accent colour
            outlined, // today, of a bar or stacked card: a translucent fill with an outline
        };
        QRectF rect;
        double radius = 0;
        Fill fill = Fill::grey;
    };

    struct Dot
    {
        QPointF center;
        double radius = 0;
        bool newest = false; // the last point: drawn in the accent colour
    };

    Kind kind = Kind::line;
    std::vector<Bar> bars;
    std::vector<QLineF> ranges; // band: from the day's high down to its low
    std::vector<QPointF> path;  // line: through the points in order; empty for dot charts
    std::vector<Dot> dots;      // band: filled dots; line: hollow circles
};

namespace SparklineGeometry
{

// One day text per slot, oldest first, ending with today: today's midnight moved back in steps
// of 86,400 s. Empty when `today` is no day.
std::vector<std::string> days(std::string_view today);

using Slots = std::vector<std::optional<SparkPoint>>;

// The card's points on the seven slots; of two points of one day the first counts. Points
// outside the seven days, and values that are not finite, are left out.
Slots slots(const std::vector<SparkPoint> &spark, std::string_view today);

// Whether anything is drawn: bars and bands from one point, lines from two.
bool drawn(const Slots &slots, MetricInfo::Chart chart);

// The shapes in a frame of the given size; none when nothing is drawn.
std::optional<SparklineShape> shape(const Slots &slots, MetricInfo::Chart chart, double width,
                                    double height);

} // namespace SparklineGeometry

} // namespace cindervale
