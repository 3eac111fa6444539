/*
 * Lays out a metric's seven-day sparkline within a given width and height. days lists the seven
 * day keys ending today, oldest first; slots puts each day's first finite point into its key;
 * drawn decides whether there is enough to show; shape scales the values and produces bars for
 * cumulative charts, whiskers and dots for band charts, or a line through dots otherwise. Y grows
 * downward, so larger values are drawn higher.
 */
#include "app/core/SparklineGeometry.h"

#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace cindervale::SparklineGeometry
{

namespace
{

// The number of days the sparkline covers, ending with today.
constexpr int slotCount = 7;

// These chart kinds draw bars scaled from zero instead of from the lowest value.
bool cumulative(MetricInfo::Chart chart)
{
    return chart == MetricInfo::Chart::bar || chart == MetricInfo::Chart::stacked ||
           chart == MetricInfo::Chart::sleep;
}

// Where a value lies: the bottom line less its share of the span above the lowest value.
struct Scale
{
    double lo = 0;
    double range = 1;
    double bottom = 0;
    double span = 0;

    // With height 40 on a cumulative chart, lo 0, range 10, bottom 37 and span 32: a value of 5
    // lands at 37 - 16 = 21.
    double y(double u) const { return bottom - (u - lo) / range * span; }
};

} // namespace

std::vector<std::string> days(std::string_view today)
{
    // An unparsable today gives no days, so every slot list is empty and nothing is drawn.
    if (!AppleFormat::dayParser().parse(today))
        return {};
    std::vector<std::string> out;
    // Counting i down from 6 lists the days oldest first; a shift that fails drops its day,
    // leaving fewer slots.
    for (int i = slotCount - 1; i >= 0; --i)
        if (auto day = Stamp::dayShifted(today, -i))
            out.push_back(*day);
    return out;
}

Slots slots(const std::vector<SparkPoint> &spark, std::string_view today)
{
    std::map<std::string_view, const SparkPoint *> byDay;
    for (const SparkPoint &point : spark)
        if (std::isfinite(point.v))
            byDay.try_emplace(point.day, &point);
    Slots out;
    for (const std::string &day : days(today)) {
        auto it = byDay.find(day);
        out.push_back(it == byDay.end() ? std::nullopt : std::optional(*it->second));
    }
    return out;
}

bool drawn(const Slots &slots, MetricInfo::Chart chart)
{
    const auto points = std::count_if(slots.begin(), slots.end(),
                                      [](const auto &slot) { return slot.has_value(); });
    if (points == 0)
        return false;
    // Cumulative and band charts draw from a single point; line and dots charts need at least two.
    return cumulative(chart) || chart == MetricInfo::Chart::band || points >= 2;
}

std::optional<SparklineShape> shape(const Slots &slots, MetricInfo::Chart chart, double width,
                                    double height)
{
    if (!drawn(slots, chart))
        return std::nullopt;
    const bool band = chart == MetricInfo::Chart::band;
    std::vector<double> all;
    for (const auto &slot : slots)
        if (slot)
            all.push_back(slot->v);
    if (band) {
        for (const auto &slot : slots)
            if (slot && slot->lo && std::isfinite(*slot->lo))
                all.push_back(*slot->lo);
        for (const auto &slot : slots)
            if (slot && slot->hi && std::isfinite(*slot->hi))
                all.push_back(*slot->hi);
    }
    if (all.empty())
        return std::nullopt;

    const double hi = *std::max_element(all.begin(), all.end());
    Scale scale;
    if (cumulative(chart)) {
        // Scaled from zero: the highest value reaches y = 5 and zero sits on the bottom line at
        // height - 3.
        scale = {0, hi, height - 3, height - 8};
    } else {
        const double lo = *std::min_element(all.begin(), all.end());
        // The lowest value sits at height - 6 and the highest at 6, whatever the height.
        scale = {lo, hi - lo, height - 6, height - 12};
    }
    // A zero range, as when all values are equal, would divide by zero; with 1 every value sits on
    // the bottom line.
    if (scale.range == 0)
        scale.range = 1;

    const auto n = static_cast<double>(slots.size());
    const double step = width / n;
    SparklineShape out;

    if (cumulative(chart)) {
        out.kind = SparklineShape::Kind::bars;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Each bar fills the middle 64% of its slot: width 70 gives step 10, bars 6.4 wide
            // starting at i * 10 + 1.8.
            const double x = static_cast<double>(i) * step + 0.18 * step;
            const double barWidth = 0.64 * step;
            // A day without a value gets a 2-unit stub on the baseline so the slot is not empty.
            if (!slots[i]) {
                out.bars.push_back(
                    {QRectF(x, height - 3, barWidth, 2), 1, SparklineShape::Bar::Fill::stub});
                continue;
            }
            // Capping the top at height - 5 keeps a bar at least 2 units tall even for zero.
            const double top = std::min(height - 5, scale.y(slots[i]->v));
            auto fill = SparklineShape::Bar::Fill::grey;
            // Only the newest slot stands out, solid for sleep and outlined otherwise; the others
            // are grey.
            if (i + 1 == slots.size())
                fill = chart == MetricInfo::Chart::sleep ? SparklineShape::Bar::Fill::solid
                                                         : SparklineShape::Bar::Fill::outlined;
            out.bars.push_back({QRectF(x, top, barWidth, height - 3 - top), 2.5, fill});
        }
        return out;
    }

    // The newest filled slot gets the highlighted dot; drawn has already ensured there is at least
    // one.
    std::size_t last = 0;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i])
            last = i;

    if (band) {
        out.kind = SparklineShape::Kind::band;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i])
                continue;
            const double x = static_cast<double>(i) * step + 0.5 * step;
            const SparkPoint &p = *slots[i];
            // A whisker is drawn only when both bounds are finite; the dot is drawn regardless.
            if (p.lo && p.hi && std::isfinite(*p.lo) && std::isfinite(*p.hi))
                out.ranges.emplace_back(x, scale.y(*p.hi), x, scale.y(*p.lo));
            out.dots.push_back({QPointF(x, scale.y(p.v)), 3, i == last});
        }
        return out;
    }

    out.kind = SparklineShape::Kind::line;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            continue;
        const QPointF point(static_cast<double>(i) * step + 0.5 * step, scale.y(slots[i]->v));
        out.path.push_back(point);
        out.dots.push_back({point, i == last ? 3.4 : 2.8, i == last});
    }
    // Dots charts keep only their dots, and a single point cannot form a path.
    if (chart == MetricInfo::Chart::dots || out.path.size() < 2)
        out.path.clear();
    return out;
}

} // namespace cindervale::SparklineGeometry
