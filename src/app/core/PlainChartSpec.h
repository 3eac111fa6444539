#pragma once

#include "app/core/ChartPalette.h"
#include "app/core/SeriesPipeline.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace cindervale
{

// The marks of the detail sheet's plain chart, decided here and only drawn by the widget: bars,
// lines, bands, range rules and points by the metric's chart kind, with flagged days, thin weeks
// or months and today's bar set apart. x values are seconds since 1970; a bucket spans its day,
// week or month and its points stand in the middle of that span.
namespace PlainChartSpec
{

enum class Tone
{
    accent,
    gray,
    secondary,
};

struct Paint
{
    Tone tone = Tone::accent;
    double opacity = 1;

    bool operator==(const Paint &) const = default;
};

enum class Curve
{
    linear,
    monotone,
    stepCentre, // the step chart's value line: the value changes half way between buckets
    stepEnd,    // the goal line: each value holds until the next bucket starts
};

struct Bar
{
    double x0 = 0;
    double x1 = 0;
    double v = 0; // the top
    Paint paint;
    double base = 0;                    // where a stacked part starts
    std::optional<WorkoutCat> category; // a stacked part takes its category's colour

    bool operator==(const Bar &) const = default;
};

struct Line
{
    std::vector<std::pair<double, double>> points;
    Paint paint;
    double width = 2;
    Curve curve = Curve::linear;
    bool dashed = false; // 4 on, 3 off

    bool operator==(const Line &) const = default;
};

// A band between low and high, one per run of unflagged buckets.
struct Area
{
    struct Edge
    {
        double x = 0;
        double lo = 0;
        double hi = 0;

        bool operator==(const Edge &) const = default;
    };
    std::vector<Edge> edges;
    Paint paint;

    bool operator==(const Area &) const = default;
};

// A vertical range rule of a dot chart.
struct Rule
{
    double x = 0;
    double lo = 0;
    double hi = 0;
    Paint paint;
    double width = 2;

    bool operator==(const Rule &) const = default;
};

struct Point
{
    double x = 0;
    double y = 0;
    double size = 0; // symbol area in square points; a hollow point is a 7-point ring
    Paint paint;
    bool hollow = false;

    bool operator==(const Point &) const = default;
};

struct Chart
{
    std::vector<Area> areas;
    std::vector<Bar> bars;
    std::vector<Rule> rules;
    std::vector<Line> lines;
    std::vector<Point> points;
    bool dense = false;       // 151 buckets or more
    bool includeZero = false; // bar and sleep charts start their value axis at zero
    bool stacked = false;     // workout minutes by category, with the categories' legend on top
    double x0 = 0;            // the span of all buckets
    double x1 = 0;
};

// A monotone curve through the points (a cubic that never overshoots between two values, as
// Fritsch and Carlson give it), as `steps` straight pieces per interval.
std::vector<std::pair<double, double>>
monotone(const std::vector<std::pair<double, double>> &points, int steps = 8);

// The span of a bucket: its start and the start of the next day, week or month.
std::pair<double, double> span(const SeriesPipeline::Bucket &bucket, SeriesPipeline::Gran gran);

// The bar colour of a bucket: flagged, thin and today's bars are paler; with a selection every
// other bar is dimmed (absent days stay gray).
Paint barPaint(const SeriesPipeline::Bucket &bucket, bool dim);

// The value axis: the lowest and highest value drawn (from 0 when the chart includes zero),
// widened to whole steps of a round size, and the ticks at those steps.
struct Axis
{
    double lo = 0;
    double hi = 1;
    std::vector<double> ticks;

    bool operator==(const Axis &) const = default;
};
Axis valueAxis(const Chart &chart);

// The diameter a point is drawn with, in points: a hollow point is a 7-point ring under a
// 1.5-point pen, a filled one a disc of about its symbol area.
double pointDiameter(const Point &point);
constexpr double ringPen = 1.5;

// What the axes span on a plot of `width` × `height` points: the chart's span and the value
// axis, each widened just enough that the marks at their ends are drawn whole inside the plot
// (a point reaches its radius past its value, a line half its width above and below, a range
// rule half its width to the sides). Bars and bands end at their values and widen nothing.
struct Domain
{
    double x0 = 0;
    double x1 = 0;
    double y0 = 0;
    double y1 = 0;

    bool operator==(const Domain &) const = default;
};
Domain domain(const Chart &chart, const Axis &values, double width, double height);

Chart build(const std::vector<SeriesPipeline::Bucket> &buckets, SeriesPipeline::Gran gran,
            std::optional<std::size_t> selected, std::string_view key);

} // namespace PlainChartSpec

} // namespace cindervale
