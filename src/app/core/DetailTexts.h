#pragma once

#include "app/core/ChartPalette.h"
#include "app/core/MetricDetail.h"
#include "app/core/SeriesPipeline.h"
#include "control/SeriesResults.h"
#include "wire/MetricInfo.h"

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// The statistics, notes and legend of the metric detail sheet, over the values the series
// pipeline derives.
namespace DetailTexts
{

// One statistics tile: its title, value, whether the metric's unit follows the value, and the line
// under it.
struct StatTile
{
    QString title;
    QString value;
    bool unit = false;
    std::optional<QString> sub;

    bool operator==(const StatTile &) const = default;
};

// The four tiles over the valid points of the range (today and flagged days left out): the
// average, the highest with its day, the days at goal or the lowest with its day, and the days
// that counted (against `total`, the range's days before today, for metrics with a wear rule).
std::array<StatTile, 4> statTiles(const std::vector<SeriesPoint> &valid, std::size_t total,
                                  std::string_view key);

// The footnote's tail about the days the statistics left out: empty, or " · " and each note.
QString excludedNote(int absent, int partial, std::string_view key);

// The tooltip line that says why a day is flagged or a week or month thin; none otherwise.
std::optional<QString> flagNote(const SeriesPipeline::Bucket &bucket, SeriesPipeline::Gran gran);

// One line of the hover tooltip of a selected bucket.
struct TipLine
{
    enum class Style
    {
        label,   // caption 2, secondary
        value,   // the value big, its unit beside it
        detail,  // caption 2, secondary, fixed digits
        count,   // caption 2, tertiary
        warning, // caption 2, orange; wraps
    };

    Style style = Style::detail;
    QString text;
    QString unit; // the value line's unit

    bool operator==(const TipLine &) const = default;
};

// The label, the value with `unit`, the workout minutes by category (stacked charts), the range
// (band and dot charts), the goal, the day count of a week or month, today, and the flag note.
std::vector<TipLine> tooltip(const SeriesPipeline::Bucket &bucket, SeriesPipeline::Gran gran,
                             std::string_view key, const QString &unit);

enum class Swatch
{
    bar,
    dash,
    dot,
    line,
    band,
    absentBar,
    absentDot,
    partialBar,
    partialDot,
};

struct LegendEntry
{
    LegendEntry(Swatch s, QString c, std::optional<LightDark> fixed = std::nullopt)
        : swatch(s), caption(std::move(c)), color(fixed)
    {}

    Swatch swatch;
    QString caption;
    std::optional<LightDark> color; // a bar in a category's or a sleep stage's own colour

    bool operator==(const LegendEntry &) const = default;
};

// The legend under the chart, in order; empty for no legend.
std::vector<LegendEntry> legend(const std::vector<SeriesPipeline::Bucket> &buckets,
                                SeriesPipeline::Gran gran, std::string_view key);

// The stacked workout chart's own legend: the four categories in order, whatever the range holds.
std::vector<LegendEntry> categoryLegend();

// The naps of the range (from its first day on; all for the whole history) as one line; none
// without a nap.
std::optional<QString> napSummary(const MetricSeries &series,
                                  const std::optional<std::string> &from);

// The sleep segments of the range for a sleep metric; none for any other.
std::vector<SleepSegment> sleepSegments(const MetricSeries &series, std::string_view key,
                                        const std::optional<std::string> &from);

// "md.coverage" of the whole series, "md.statsNote" and the excluded-days tail; none while the
// series was cut at a first day or holds no point.
std::optional<QString> footnote(const MetricSeries &series, int absent, int partial,
                                std::string_view key);

} // namespace DetailTexts

} // namespace cindervale
