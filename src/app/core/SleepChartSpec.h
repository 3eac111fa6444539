#pragma once

#include "app/core/ChartPalette.h"
#include "app/core/DetailTexts.h"
#include "app/core/SeriesPipeline.h"
#include "control/SeriesResults.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// The sleep metric's clock chart at day granularity, decided here and only drawn by the widget:
// one column per night, and in it one floating bar per sleep segment from its start to its end
// on a clock axis (hours from the midnight that starts the night's day, evening above morning),
// coloured by stage; the hovered night stays opaque and gets a rule and a tooltip.
namespace SleepChartSpec
{

// The stage a segment is drawn in: a nap (unless it is awake time), else the stage its text
// names exactly; none for a text that names no stage.
std::optional<SleepStage> drawnStage(const SleepSegment &segment);

struct Bar
{
    std::size_t column = 0; // index into the chart's nights
    double from = 0;        // clock hours
    double to = 0;
    SleepStage stage = SleepStage::asleep;
    double opacity = 1;

    bool operator==(const Bar &) const = default;
};

struct Chart
{
    std::vector<std::string> nights;     // the columns: bucket days and segment nights, sorted
    std::vector<Bar> bars;               // in the segments' order, later ones drawn over earlier
    std::vector<SleepStage> stages;      // the legend: the stages that occur, in the stages' order
    std::optional<std::size_t> selected; // the column with the rule and the tooltip
    double lo = 0;                       // the clock axis, whole 2-hour steps; lo at the top
    double hi = 0;
    std::vector<double> ticks;
};

// Every `labelStride` night gets a label, from the first on: at most about six labels.
std::size_t labelStride(std::size_t nights);
// The month and day of a night at index `i`; none for a night left unlabelled.
std::optional<QString> nightLabel(const std::vector<std::string> &nights, std::size_t i);
// "22:00" for 22, "02:00" for 26 or -22; none for a value that is not a number.
std::optional<QString> clockLabel(double hours);

Chart build(const std::vector<SeriesPipeline::Bucket> &buckets,
            const std::vector<SleepSegment> &segments, const std::optional<std::string> &hovered);

// The legend over the chart: a bar in each present stage's colour with its name.
std::vector<DetailTexts::LegendEntry> legend(const Chart &chart);

// One stage row of the tooltip: the stage's dot and name, and its time.
struct StageRow
{
    SleepStage stage = SleepStage::core;
    QString name;
    QString duration;

    bool operator==(const StageRow &) const = default;
};

// A night's tooltip: its key, and with its value the value, the span from the first start to
// the last end (naps left out), then the minutes of core, deep and REM sleep, then the naps.
struct Tip
{
    std::vector<DetailTexts::TipLine> head;
    std::vector<StageRow> stages;
    std::optional<DetailTexts::TipLine> naps;

    bool operator==(const Tip &) const = default;
};

// `segments` are the night's own, in the series' order; `unit` follows the value.
Tip tooltip(const std::string &night, const SeriesPipeline::Bucket *bucket,
            const std::vector<SleepSegment> &segments, const QString &unit);

// The tooltip of the chart's selected night, from the buckets and all segments of the range.
std::optional<Tip> selectedTip(const Chart &chart,
                               const std::vector<SeriesPipeline::Bucket> &buckets,
                               const std::vector<SleepSegment> &segments, const QString &unit);

// The night of a column position under the pointer (columns stand at 0, 1, 2 …); none off the
// columns.
std::optional<std::string> nightAt(const Chart &chart, double x);

} // namespace SleepChartSpec

} // namespace cindervale
