/*
 * Turns a metric's buckets into chart marks and works out the axes they are drawn on. `build`
 * chooses bars, lines, bands, range rules and points by the metric's chart kind and places each
 * bucket's marks at the middle of its calendar span; `valueAxis` then reads every mark's values to
 * choose round ticks, and `domain` takes that axis and the plot size and widens both axes so marks
 * at the edges are drawn whole, sizing points with `pointDiameter`. `monotone` stands apart and
 * samples a curve through given points.
 */
#include "app/core/PlainChartSpec.h"

#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace cindervale::PlainChartSpec
{

namespace
{

using SeriesPipeline::Bucket;
using SeriesPipeline::DayFlag;
using SeriesPipeline::Gran;
using Kind = MetricInfo::Chart;

// A chart of 151 buckets or more is dense and draws its filled points smaller.
constexpr std::size_t denseFrom = 151;

Point hollow(const Bucket &b, double x)
{
    // Only the absent tier turns gray; other flags keep the accent. The size stays 0 because a
    // hollow point has a fixed ring diameter.
    const bool absent = b.flag && b.flag->tier == DayFlag::Tier::absent;
    return {x, b.v, 0, {absent ? Tone::gray : Tone::accent, 1}, true};
}

double middle(const std::pair<double, double> &s)
{
    return (s.first + s.second) / 2;
}

} // namespace

std::pair<double, double> span(const Bucket &bucket, Gran gran)
{
    // The end comes from calendar dates, not added seconds, so a 23- or 25-hour day across a
    // daylight-saving change still ends at the next local midnight; an unreadable date or end
    // falls back to 24 hours.
    auto day = Stamp::localDate(bucket.date);
    if (!day)
        return {bucket.date, bucket.date + 86400};
    using namespace std::chrono;
    year_month_day next = *day;
    switch (gran) {
    case Gran::day:
        next = year_month_day{sys_days{*day} + days{1}};
        break;
    case Gran::week:
        next = year_month_day{sys_days{*day} + days{7}};
        break;
    case Gran::month:
        next = *day + months{1};
        break;
    }
    const auto end = AppleFormat::dayParser().parse(Stamp::dayText(next));
    return {bucket.date, end.value_or(bucket.date + 86400)};
}

std::vector<std::pair<double, double>>
monotone(const std::vector<std::pair<double, double>> &points, int steps)
{
    const std::size_t n = points.size();
    if (n < 3 || steps < 2)
        return points;
    std::vector<double> slope(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double dx = points[i + 1].first - points[i].first;
        slope[i] = dx > 0 ? (points[i + 1].second - points[i].second) / dx : 0;
    }
    std::vector<double> tangent(n);
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i)
        tangent[i] = slope[i - 1] * slope[i] <= 0 ? 0 : (slope[i - 1] + slope[i]) / 2;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (slope[i] == 0) {
            tangent[i] = tangent[i + 1] = 0;
            continue;
        }
        const double a = tangent[i] / slope[i];
        const double b = tangent[i + 1] / slope[i];
        const double h = a * a + b * b;
        // Tangent ratios outside the circle of radius 3 are scaled onto it so the cubic cannot
        // overshoot: secants 1 then 10 give a = 1, b = 5.5, h = 31.25, and both scale by 3/√31.25
        // ≈ 0.54. A change carries into the next interval, so this runs left to right.
        if (h > 9) {
            const double t = 3 / std::sqrt(h);
            tangent[i] = t * a * slope[i];
            tangent[i + 1] = t * b * slope[i];
        }
    }
    std::vector<std::pair<double, double>> out;
    out.reserve((n - 1) * static_cast<std::size_t>(steps) + 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto [x0, y0] = points[i];
        const auto [x1, y1] = points[i + 1];
        const double dx = x1 - x0;
        // Each interval gives `steps` cubic Hermite samples from t = 0 up to but not including 1;
        // the last point is added once at the end, so 3 points at 8 steps give 17.
        for (int k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            const double t2 = t * t;
            const double t3 = t2 * t;
            const double y = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * dx * tangent[i] +
                             (-2 * t3 + 3 * t2) * y1 + (t3 - t2) * dx * tangent[i + 1];
            out.emplace_back(x0 + t * dx, y);
        }
    }
    out.push_back(points.back());
    return out;
}

Paint barPaint(const Bucket &b, bool dim)
{
    if (b.flag && b.flag->tier == DayFlag::Tier::absent)
        return {Tone::gray, 0.35};
    if (b.flag || b.thin || b.isToday)
        return {Tone::accent, dim ? 0.2 : 0.3};
    return {Tone::accent, dim ? 0.45 : 0.85};
}

Axis valueAxis(const Chart &chart)
{
    double lo = INFINITY;
    double hi = -INFINITY;
    const auto see = [&lo, &hi](double v) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    // Only a bar's top counts, not its base; stacked charts reach zero through includeZero
    // instead.
    for (const Bar &b : chart.bars)
        see(b.v);
    for (const Area &a : chart.areas)
        for (const Area::Edge &e : a.edges) {
            see(e.lo);
            see(e.hi);
        }
    for (const Rule &r : chart.rules) {
        see(r.lo);
        see(r.hi);
    }
    for (const Line &l : chart.lines)
        for (const auto &[x, y] : l.points)
            see(y);
    for (const Point &p : chart.points)
        see(p.y);
    if (!std::isfinite(lo))
        lo = hi = 0;
    if (chart.includeZero) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    // A flat range gets a tenth of its size, at least 1, on each side, but a zero-based chart
    // keeps its low end: a lone 50 gives 45 to 55, all zeros with zero included give 0 to 1.
    if (hi - lo < 1e-9) {
        const double pad = std::max(std::fabs(hi) * 0.1, 1.0);
        lo = chart.includeZero && lo >= 0 ? lo : lo - pad;
        hi += pad;
    }
    // A round step (1, 2 or 5 times a power of ten) giving about five intervals.
    const double raw = (hi - lo) / 5;
    // For 0 to 87 the raw step 17.4 gives power 10 and step 20, so the axis runs 0 to 100 with six
    // ticks; an empty chart's −1 to 1 gets step 0.5. The tick loop allows for rounding at the top
    // and stops at 100 ticks.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) {
            step = m * power;
            break;
        }
    Axis axis;
    axis.lo = std::floor(lo / step) * step;
    axis.hi = std::ceil(hi / step) * step;
    for (int i = 0; axis.lo + i * step <= axis.hi + step * 1e-6 && i < 100; ++i)
        axis.ticks.push_back(axis.lo + i * step);
    return axis;
}

double pointDiameter(const Point &point)
{
    // A hollow point is 7 + 1.5 = 8.5 points across; a filled point of size 36 is 6.6.
    return point.hollow ? 7 + ringPen : std::sqrt(point.size) * 1.1;
}

namespace
{

// A mark's value on one axis and how far past it the mark is drawn, in points.
struct Reach
{
    double value;
    double points;
};

// [lo, hi] over `pixels` points, widened until every mark lies inside: the scale and the room
// a mark needs depend on each other, and a few rounds settle them to well under a point.
std::pair<double, double> widened(double lo, double hi, const std::vector<Reach> &marks,
                                  double pixels)
{
    if (!(pixels > 0) || !(hi > lo))
        return {lo, hi};
    double from = lo;
    double to = hi;
    // Each round sizes the reach with the previous round's scale, starting from the unwidened
    // range: a point of radius 5 at the top of 0 to 100 on 200 points gives 102.5, then 102.5625,
    // nearing 100 / (1 − 0.025) ≈ 102.564.
    for (int round = 0; round < 6; ++round) {
        const double perPoint = (to - from) / pixels;
        double nextFrom = lo;
        double nextTo = hi;
        for (const Reach &m : marks) {
            // Marks without reach or a finite value widen nothing, and the ends never move inside
            // lo and hi.
            if (m.points <= 0 || !std::isfinite(m.value))
                continue;
            nextFrom = std::min(nextFrom, m.value - m.points * perPoint);
            nextTo = std::max(nextTo, m.value + m.points * perPoint);
        }
        from = nextFrom;
        to = nextTo;
    }
    return {from, to};
}

} // namespace

Domain domain(const Chart &chart, const Axis &values, double width, double height)
{
    std::vector<Reach> xs;
    std::vector<Reach> ys;
    // Half a point more for the antialiased edge.
    constexpr double edge = 0.5;
    for (const Point &p : chart.points) {
        const double radius = pointDiameter(p) / 2 + edge;
        xs.push_back({p.x, radius});
        ys.push_back({p.y, radius});
    }
    for (const Line &l : chart.lines)
        for (const auto &[x, y] : l.points)
            ys.push_back({y, l.width / 2 + edge});
    for (const Rule &r : chart.rules)
        xs.push_back({r.x, r.width / 2 + edge});
    const auto [x0, x1] = widened(chart.x0, chart.x1, xs, width);
    const auto [y0, y1] = widened(values.lo, values.hi, ys, height);
    return {x0, x1, y0, y1};
}

Chart build(const std::vector<Bucket> &buckets, Gran gran, std::optional<std::size_t> selected,
            std::string_view key)
{
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    // A key outside the catalog draws as a band chart, and its axis does not include zero.
    const Kind kind = info ? info->chart : Kind::band;
    Chart chart;
    chart.dense = buckets.size() >= denseFrom;
    chart.includeZero = info && (info->chart == Kind::bar || info->chart == Kind::sleep);
    if (!buckets.empty()) {
        // The x range runs from the first bucket's start to the last bucket's end; with no buckets
        // it stays 0 to 0.
        chart.x0 = span(buckets.front(), gran).first;
        chart.x1 = span(buckets.back(), gran).second;
    }
    const Paint accent{Tone::accent, 1};

    // One value line through every bucket, for the kinds that draw one.
    Line value{{}, accent, 2, Curve::linear, false};
    // The value line is added only when some bucket gave it a point.
    const auto addValueLine = [&chart, &value] {
        if (!value.points.empty())
            chart.lines.push_back(value);
    };

    switch (kind) {
    case Kind::band: {
        // Lines and bands break at flagged days, which show a hollow point only.
        std::map<int, Line> lines;
        std::map<int, Area> areas;
        for (const Bucket &b : buckets) {
            const double x = middle(span(b, gran));
            if (b.flag) {
                chart.points.push_back(hollow(b, x));
                continue;
            }
            if (b.lo && b.hi) {
                Area &area = areas[b.seg];
                area.paint = {Tone::accent, 0.15};
                area.edges.push_back({x, *b.lo, *b.hi});
            }
            Line &line =
                lines.try_emplace(b.seg, Line{{}, accent, 2, Curve::monotone, false}).first->second;
            line.points.emplace_back(x, b.v);
            if (b.thin)
                chart.points.push_back(hollow(b, x));
        }
        for (auto &[seg, area] : areas)
            chart.areas.push_back(std::move(area));
        for (auto &[seg, line] : lines)
            chart.lines.push_back(std::move(line));
        break;
    }
    case Kind::smooth:
        if (gran == Gran::day) {
            std::vector<Bucket> unflagged;
            for (const Bucket &b : buckets)
                if (!b.flag)
                    unflagged.push_back(b);
            // The average of window 7 covers unflagged buckets only and is matched back by date,
            // so flagged days neither feed it nor get an average point.
            const auto ma = SeriesPipeline::movingAverage(unflagged, 7);
            Line average{{}, accent, 2, Curve::monotone, false};
            for (const Bucket &b : buckets) {
                const double x = middle(span(b, gran));
                chart.points.push_back(b.flag ? hollow(b, x)
                                              : Point{x, b.v, 14, {Tone::accent, 0.35}, false});
                if (auto it = ma.find(b.date); it != ma.end() && !b.flag)
                    average.points.emplace_back(x, it->second);
            }
            if (!average.points.empty())
                chart.lines.push_back(std::move(average));
        } else {
            for (const Bucket &b : buckets) {
                const double x = middle(span(b, gran));
                value.points.emplace_back(x, b.v);
                if (b.thin)
                    chart.points.push_back(hollow(b, x));
            }
            addValueLine();
        }
        break;
    case Kind::weekly:
        for (const Bucket &b : buckets) {
            const double x = middle(span(b, gran));
            value.points.emplace_back(x, b.v);
            chart.points.push_back({x, b.v, chart.dense ? 10.0 : 24.0, accent, false});
        }
        addValueLine();
        break;
    case Kind::dots:
        for (const Bucket &b : buckets) {
            const double x = middle(span(b, gran));
            if (b.lo && b.hi && *b.hi > *b.lo)
                chart.rules.push_back({x, *b.lo, *b.hi, {Tone::accent, 0.3}, 2});
            chart.points.push_back({x, b.v, chart.dense ? 14.0 : 30.0, accent, false});
        }
        break;
    case Kind::sparse:
        value.paint = {Tone::accent, 0.35};
        value.width = 1;
        for (const Bucket &b : buckets) {
            const double x = middle(span(b, gran));
            value.points.emplace_back(x, b.v);
            chart.points.push_back({x, b.v, chart.dense ? 14.0 : 36.0, accent, false});
        }
        addValueLine();
        break;
    case Kind::step:
        value.curve = Curve::stepCentre;
        for (const Bucket &b : buckets) {
            const double x = middle(span(b, gran));
            value.points.emplace_back(x, b.v);
            chart.points.push_back({x, b.v, 18, accent, false});
        }
        addValueLine();
        break;
    case Kind::stacked:
        // Minutes by category stacked from the baseline: walk, run, elliptical, other.
        chart.stacked = true;
        chart.includeZero = true;
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            const auto s = span(buckets[i], gran);
            const double opacity = selected && *selected != i ? 0.4 : 1;
            double base = 0;
            for (WorkoutCat cat : WorkoutCats::allCases) {
                const double minutes = WorkoutCats::minutes(cat, buckets[i].parts);
                // Zero, negative or not-a-number minutes add no part, and each part starts where
                // the last ended: walk 20 and run 10 give parts 0–20 and 20–30.
                if (!(minutes > 0))
                    continue;
                chart.bars.push_back(
                    {s.first, s.second, base + minutes, {Tone::accent, opacity}, base, cat});
                base += minutes;
            }
        }
        break;
    case Kind::bar:
    case Kind::list:
    case Kind::sleep: {
        // Goals form a dashed secondary line that holds each value until the next bucket; buckets
        // without a goal add no point to it.
        Line goal{{}, {Tone::secondary, 1}, 1.5, Curve::stepEnd, true};
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            const Bucket &b = buckets[i];
            const auto s = span(b, gran);
            const bool dim = selected && *selected != i;
            chart.bars.push_back({s.first, s.second, b.v, barPaint(b, dim), 0, std::nullopt});
            if (b.goal)
                goal.points.emplace_back(middle(s), *b.goal);
        }
        if (!goal.points.empty())
            chart.lines.push_back(std::move(goal));
        break;
    }
    }
    return chart;
}

} // namespace cindervale::PlainChartSpec
