/*
 * Turns the day buckets and sleep segments of a range into the clock chart's layout, its legend
 * and its tooltips. build merges bucket labels and segment nights into sorted, unique columns,
 * places one bar per drawable segment in its night's column, and sizes the clock axis from the
 * bars. selectedTip and tooltip then describe the selected column, matching buckets by label and
 * segments by night. nightAt maps a pointer position back to a night key, which a caller can pass
 * to build as `hovered`.
 */
#include "app/core/SleepChartSpec.h"

#include "app/core/AppTexts.h"
#include "app/core/MetricDetail.h"
#include "app/core/Stamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cindervale::SleepChartSpec
{

namespace
{

using SeriesPipeline::Bucket;
using Style = DetailTexts::TipLine::Style;

// The clock axis is snapped to and ticked in steps of this many hours.
constexpr double hourStep = 2;
// Evening to morning, for a chart without a bar to size its clock axis by.
constexpr double emptyLo = 20;
constexpr double emptyHi = 32;

bool isNap(const SleepSegment &s)
{
    // A segment without a nap field counts as regular sleep.
    return s.nap.value_or(false);
}

// "HH:mm" on the local wall clock; "—" for an instant no calendar holds.
QString clockTime(double t)
{
    // Non-finite values and magnitudes beyond 1e11 seconds never reach Stamp::full.
    if (!std::isfinite(t) || std::fabs(t) > 1e11)
        return QStringLiteral("—");
    const std::string full = Stamp::full(t);
    // Takes the five characters from offset 11 of the stamp Stamp::full returns; a string shorter
    // than 16 gives the dash.
    return full.size() >= 16 ? QString::fromStdString(full.substr(11, 5)) : QStringLiteral("—");
}

} // namespace

std::optional<SleepStage> drawnStage(const SleepSegment &segment)
{
    // An awake segment during a nap keeps its own stage instead of being drawn as a nap.
    if (isNap(segment) && segment.stage != "awake")
        return SleepStage::nap;
    return SleepStages::fromRawValue(segment.stage);
}

std::size_t labelStride(std::size_t nights)
{
    // Integer division: 13 nights give stride 2 and labels at 0, 2 … 12, seven in all; up to 11
    // nights give stride 1.
    return std::max<std::size_t>(1, nights / 6);
}

std::optional<QString> nightLabel(const std::vector<std::string> &nights, std::size_t i)
{
    if (i >= nights.size() || i % labelStride(nights.size()) != 0)
        return std::nullopt;
    const std::string &night = nights[i];
    // Keeps the last five characters of the key; a key of five characters or fewer is used whole.
    return QString::fromStdString(night.size() > 5 ? night.substr(night.size() - 5) : night);
}

std::optional<QString> clockLabel(double hours)
{
    if (!std::isfinite(hours) || std::fabs(hours) > 1e15)
        return std::nullopt;
    // Halves away from zero; the hour of the day is never negative, so -2 reads 22:00.
    const auto whole = static_cast<long long>(std::round(hours));
    // The double modulo keeps the hour in 0–23 for negative input: -2 gives -2 % 24 = -2, then 22;
    // 26 gives 2.
    const long long hour = ((whole % 24) + 24) % 24;
    char text[8];
    // Two digits, ":00" and the terminator fit in the 8-byte buffer, since the hour is always
    // 0–23.
    std::snprintf(text, sizeof text, "%02lld:00", hour);
    return QString::fromLatin1(text);
}

Chart build(const std::vector<Bucket> &buckets, const std::vector<SleepSegment> &segments,
            const std::optional<std::string> &hovered)
{
    Chart chart;
    for (const Bucket &b : buckets)
        chart.nights.push_back(b.label.toStdString());
    for (const SleepSegment &s : segments)
        chart.nights.push_back(s.night);
    // Sorting and deduplicating is required because columnOf relies on lower_bound over a sorted
    // list.
    std::sort(chart.nights.begin(), chart.nights.end());
    chart.nights.erase(std::unique(chart.nights.begin(), chart.nights.end()), chart.nights.end());
    const auto columnOf = [&chart](const std::string &night) -> std::optional<std::size_t> {
        const auto it = std::lower_bound(chart.nights.begin(), chart.nights.end(), night);
        if (it == chart.nights.end() || *it != night)
            return std::nullopt;
        return static_cast<std::size_t>(it - chart.nights.begin());
    };
    // A hovered night that is not among the columns leaves nothing selected.
    if (hovered)
        chart.selected = columnOf(*hovered);

    // Indexed by each stage's underlying value, so every stage's value must lie below
    // allCases.size().
    bool present[SleepStages::allCases.size()] = {};
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const SleepSegment &s : segments) {
        const auto stage = drawnStage(s);
        if (!stage)
            continue;
        present[static_cast<std::size_t>(*stage)] = true;
        Bar bar;
        // Every segment's night was added to the columns above, so this lookup always finds a
        // column.
        bar.column = *columnOf(s.night);
        bar.from = MetricDetail::clockHours(s.start, s.night);
        bar.to = MetricDetail::clockHours(s.end, s.night);
        bar.stage = *stage;
        // With a selection, bars of other nights are dimmed to 0.4; without one, all stay opaque.
        bar.opacity = chart.selected && chart.nights[*chart.selected] != s.night ? 0.4 : 1.0;
        // Non-finite bar ends are still drawn but do not size the axis.
        for (double v : {bar.from, bar.to})
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        chart.bars.push_back(bar);
    }
    for (SleepStage stage : SleepStages::allCases)
        if (present[static_cast<std::size_t>(stage)])
            chart.stages.push_back(stage);

    if (std::isfinite(lo)) {
        // Snaps outward to whole steps: bars spanning 21.5 to 31 give an axis from 20 to 32.
        chart.lo = std::floor(lo / hourStep) * hourStep;
        chart.hi = std::ceil(hi / hourStep) * hourStep;
        // If every bar starts and ends at 22, lo and hi both snap to 22, and hi becomes 24.
        if (chart.hi <= chart.lo)
            chart.hi = chart.lo + hourStep;
    } else {
        chart.lo = emptyLo;
        chart.hi = emptyHi;
    }
    // A bar that wanders over days would make the axis one long ladder of labels: no more than
    // a week of ticks.
    for (double t = chart.lo; t <= chart.hi + 1e-9 && chart.ticks.size() < 85; t += hourStep)
        chart.ticks.push_back(t);
    return chart;
}

std::vector<DetailTexts::LegendEntry> legend(const Chart &chart)
{
    std::vector<DetailTexts::LegendEntry> out;
    for (SleepStage stage : chart.stages)
        out.push_back(
            {DetailTexts::Swatch::bar, SleepStages::name(stage), SleepStages::color(stage)});
    return out;
}

Tip tooltip(const std::string &night, const Bucket *bucket,
            const std::vector<SleepSegment> &segments, const QString &unit)
{
    Tip tip;
    tip.head.push_back({Style::label, QString::fromStdString(night), {}});
    // Nap time skips awake and in-bed segments; segment times are seconds, so dividing by 60 gives
    // minutes.
    double napMinutes = 0;
    for (const SleepSegment &s : segments)
        if (isNap(s) && s.stage != "awake" && s.stage != "inbed")
            napMinutes += (s.end - s.start) / 60;
    // Without a bucket the tooltip has only the night key and, if any, the nap line.
    if (bucket) {
        tip.head.push_back({Style::value, MetricDetail::fmt(bucket->v), unit});
        std::optional<double> first;
        std::optional<double> last;
        // The span uses every non-nap segment, awake ones included.
        for (const SleepSegment &s : segments)
            if (!isNap(s)) {
                first = first ? std::min(*first, s.start) : s.start;
                last = last ? std::max(*last, s.end) : s.end;
            }
        if (first)
            tip.head.push_back(
                {Style::detail,
                 AppTexts::text("md.sleep.span", {clockTime(*first), clockTime(*last)}),
                 {}});
        // Only core, deep and REM get rows, in that order, and a stage with no time gets none.
        for (SleepStage stage : {SleepStage::core, SleepStage::deep, SleepStage::rem}) {
            double minutes = 0;
            for (const SleepSegment &s : segments)
                if (!isNap(s) && drawnStage(s) == stage)
                    minutes += (s.end - s.start) / 60;
            if (minutes > 0)
                tip.stages.push_back(
                    {stage, SleepStages::name(stage), MetricDetail::hoursMinutes(minutes)});
        }
    }
    if (napMinutes > 0)
        tip.naps = DetailTexts::TipLine{
            Style::detail, AppTexts::text("md.sleep.napTip", {MetricDetail::fmt(napMinutes)}), {}};
    return tip;
}

std::optional<Tip> selectedTip(const Chart &chart, const std::vector<Bucket> &buckets,
                               const std::vector<SleepSegment> &segments, const QString &unit)
{
    if (!chart.selected)
        return std::nullopt;
    // The selected index comes from columnOf, so it always lies within the nights.
    const std::string &night = chart.nights[*chart.selected];
    const QString label = QString::fromStdString(night);
    // The bucket is found by its label text equal to the night key; none matching passes a null
    // bucket.
    const auto bucket = std::find_if(buckets.begin(), buckets.end(),
                                     [&label](const Bucket &b) { return b.label == label; });
    std::vector<SleepSegment> own;
    for (const SleepSegment &s : segments)
        if (s.night == night)
            own.push_back(s);
    return tooltip(night, bucket == buckets.end() ? nullptr : &*bucket, own, unit);
}

std::optional<std::string> nightAt(const Chart &chart, double x)
{
    if (!std::isfinite(x) || chart.nights.empty())
        return std::nullopt;
    // Columns stand at whole positions: x 1.4 picks column 1, -0.4 rounds to 0 and picks column 0,
    // and -0.6 gives -1 and none.
    const double column = std::round(x);
    if (column < 0 || column >= static_cast<double>(chart.nights.size()))
        return std::nullopt;
    return chart.nights[static_cast<std::size_t>(column)];
}

} // namespace cindervale::SleepChartSpec
